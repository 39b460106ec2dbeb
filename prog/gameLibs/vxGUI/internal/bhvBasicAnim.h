#pragma once
// The animated behaviours: each moves a phase between 0 and 1 by the frame time, maps it
// through a timing function onto a value between a base and an end and writes the value into
// one of the object's properties (size, position, rotation, colour factor, font height), all
// read afresh from the final properties at every tick. One instance serves every object; the
// phase lives in the object under the class's timer key.
#include <vxGUI/vxGuiBehaviour.h>

#include <stdint.h>

namespace vxgui
{
struct Object;

class BasicSizeBhv : public IBehaviour
{
public:
  // Built afresh at every tick.
  struct Params
  {
    float widthBase, heightBase; // below -0.5: that dimension is not animated
    float widthEnd, heightEnd;
    float xBase, yBase;
    float xEnd, yEnd;
    float scaleX, scaleY;
    int32_t func, backFunc;
    float duration; // seconds from 0 to 1; negative runs back, 0 stops
    float blendTime;
    float phase;
    float prevPhase;
    float transpBase, transpEnd, colorFactor;
    float rotBase, rotEnd, rotation;
    float fontHtBase, fontHtEnd, fontHt;
    int32_t selfRemoveOnFinish; // positive: past 1 ends it; negative: past 0
    bool cycled;
    uint8_t xMode, yMode; // 1 from the left (top), 2 from the right (bottom)
  };

  bool onRegister() override;
  int attach(Object *obj) override;
  void detach(Object *obj) override;
  void onTimer(Object *obj, float dt) override;

  virtual int getTimerPropId();
  virtual void readParams(Params &p, Object *obj);
  virtual float calcPhase(Object *obj, Params &p, float dt);
  virtual void applyParams(Object *obj, Params &p, float dt);

  // The timing function and the t the value is taken at for the record's phase and direction.
  static int timingOf(const Params &p);
  static float timeOf(const Params &p);
  // The current value c moves to the target v over blend_time seconds (k = 4 dt / blend time,
  // at least one unit a tick); a gap below 1 or k above 1 jumps.
  static float approach(float c, float v, float dt, float blend_time);

  // Ids of every key the classes read or write (shared by name).
  struct Keys
  {
    int blendTime, selfRemoveOnFinish, blink;
    int widthBase, heightBase, widthEnd, heightEnd, sizeTime, sizeCycled, sizeFunc, sizeBackFunc, sizeScale;
    int leftBase, leftEnd, topBase, topEnd, rightBase, rightEnd, bottomBase, bottomEnd;
    int posTime, posCycled, posFunc, posBackFunc, posScale;
    int rotBase, rotEnd, rotTime, rotCycled, rotFunc, rotBackFunc;
    int transpBase, transpEnd, transpTime, transpCycled, transpFunc, transpBackFunc;
    int fontHtBase, fontHtEnd;
    int layerSensitivity, rotationSensitivity, deviation;
    int sizeTimer, posTimer, rotTimer, transpTimer;
    int lastTransp, lastMx, rotationBase;
  };
  static Keys keys;

protected:
  // Registers the name and the keys, sets the timer bit.
  bool registerAs(const char *name);
  // The common attach: the phase from the style when the object has none, then "activate".
  int commonAttach(Object *obj);
  // The timing keys of one family ("size-time", "size-cycled" ... with its scale key, -1 none).
  static void readTiming(Params &p, Object *obj, int time_id, int cycled_id, int func_id, int back_func_id, int scale_id);
  // Whether this instance moves the shared phase of obj: of the animated behaviours on obj with
  // the same timer key, the one attached last (the scene's timer walk reaches it first).
  bool ownsPhase(Object *obj);
};

class BasicPosBhv : public BasicSizeBhv
{
public:
  bool onRegister() override;
  int getTimerPropId() override;
  void readParams(Params &p, Object *obj) override;
  void applyParams(Object *obj, Params &p, float dt) override;
  virtual float calcValue(Object *obj, int func, float base, float end, float t, float scale);
};

class BasicRotationBhv : public BasicSizeBhv
{
public:
  bool onRegister() override;
  int getTimerPropId() override;
  void readParams(Params &p, Object *obj) override;
  void applyParams(Object *obj, Params &p, float dt) override;
  virtual float calcValue(Object *obj, int func, float base, float end, float t, float scale);
};

class BasicTransparencyBhv : public BasicSizeBhv
{
public:
  bool onRegister() override;
  int getTimerPropId() override;
  void readParams(Params &p, Object *obj) override;
  void applyParams(Object *obj, Params &p, float dt) override;
};

class SyncTransparencyBhv : public BasicTransparencyBhv
{
public:
  bool onRegister() override;
  float calcPhase(Object *obj, Params &p, float dt) override;
};

class MassTransparencyBhv : public BasicTransparencyBhv
{
public:
  bool onRegister() override;
  int attach(Object *obj) override;
  void applyParams(Object *obj, Params &p, float dt) override;
};

class BasicFontSizeBhv : public BasicSizeBhv
{
public:
  bool onRegister() override;
  int attach(Object *obj) override;
  void readParams(Params &p, Object *obj) override;
  void applyParams(Object *obj, Params &p, float dt) override;
  virtual void setFontHt(Object *obj, int height);
};

class BasicFontSizeTextAreaBhv : public BasicFontSizeBhv
{
public:
  bool onRegister() override;
  void setFontHt(Object *obj, int height) override;
};

class MultiLayerImageBhv : public BasicFontSizeBhv
{
public:
  bool onRegister() override;
  void onTimer(Object *obj, float dt) override;
  virtual void applyMouseX(Object *obj, int mx);
};

class ShakePosBhv : public BasicPosBhv
{
public:
  bool onRegister() override;
  float calcValue(Object *obj, int func, float base, float end, float t, float scale) override;
};

class ShakeRotationBhv : public BasicRotationBhv
{
public:
  bool onRegister() override;
  float calcValue(Object *obj, int func, float base, float end, float t, float scale) override;
};

// The shake's value: the eased one at t 0 and 1, else a jitter of up to "deviation" per cent
// of the range around the base (one step of the engine's shared generator).
float shake_value(Object *obj, int func, float base, float end, float t, float scale);
} // namespace vxgui
