#pragma once
// Effects: timed changes of how an object looks, one static instance per class, registered by
// name. The scene's transition runner starts, steps and ends them (vxGuiIds.h EffectStart and
// EffectEnd); everything an effect keeps about one object lives in the object's properties.
#include <vxGUI/vxGuiIds.h>

namespace vxgui
{
struct Object;
struct StProps;
struct DynProps;

class IEffectEventHandler
{};

class IEffect : public IEffectEventHandler
{
public:
  int32_t id = -1;

  // second_phase: 0 on the first call, 1 when called again after EFFECT_CALL_AGAIN.
  virtual int startEffect(Object *obj, int second_phase) = 0;
  // 0 goes on; anything else ends the effect with that code.
  virtual int updateEffect(Object *obj, int full_time_ms, int since_last_ms) = 0;
  virtual void finishEffect(Object *obj, int code) = 0;
  // register_effect_name with the class's name (and its private property names).
  virtual bool registerNames() = 0;
  // Copies the running state to another object; false when it cannot be copied.
  virtual bool copyEffectState(Object *src, Object *dst) = 0;

protected:
  ~IEffect() = default;
};

bool register_effect(IEffect *effect);
// False (silently) when the name is taken; else the next id, logged "register effect: ...".
bool register_effect_name(IEffect *effect, const char *name);
// -1 for null, "none" (any case, silently) and unknown names (logged "can't find effect: <%s>").
int find_effect_id(const char *name);
IEffect *get_effect_by_id(int id);
const char *get_effect_name(const IEffect *effect);
int add_effect_name(const char *name);
int find_effect_name_id(const char *name);
void release_effects();

// The seven standard effects, in this order: "fade", "blend", "pblend", "flash", "expand",
// "move", "sector" (ids 0 to 6 in an empty registry).
void register_std_effects();
// "effectDelta" = amount / the numeric "effect-time"; without a positive time the whole amount
// per millisecond, reported to the object's scene as "effect: '%s': effect-time <= 0!".
void set_effect_delta(IEffect *effect, Object *obj, float amount);
} // namespace vxgui
