// "basicSize" and what every animated behaviour shares: the keys, the common attach, detach
// and timer with the phase's end rules and the "_blink" restart, the approach of a blended
// value, and the size family's parameters and value.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiAnim.h>
#include <vxGUI/vxGuiNames.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

namespace vxgui
{
// Drives an animation phase between 0 and 1 for each object and turns it into width and height;
// other animated behaviours reuse the tick with their own parameters, timer key and output.
// Registration fills the key table, so it has to come before an attach or a tick. Attach seeds the
// phase; each tick then reads the parameters afresh, advances the phase if this behaviour owns it,
// applies the value and stores the phase. The phase lives in the object's properties, not in the
// behaviour.
BasicSizeBhv::Keys BasicSizeBhv::keys;

bool BasicSizeBhv::registerAs(const char *name)
{
  if (!register_behaviour_name(this, name))
    return false;
  eventMask = BM_TIMER;
  Keys &k = keys;
  k.blendTime = add_name_id("blend-time");
  k.selfRemoveOnFinish = add_name_id("selfRemoveOnFinish");
  k.blink = add_name_id("_blink");
  k.widthBase = add_name_id("width-base");
  k.heightBase = add_name_id("height-base");
  k.widthEnd = add_name_id("width-end");
  k.heightEnd = add_name_id("height-end");
  k.sizeTime = add_name_id("size-time");
  k.sizeCycled = add_name_id("size-cycled");
  k.sizeFunc = add_name_id("size-func");
  k.sizeBackFunc = add_name_id("size-backfunc");
  k.sizeScale = add_name_id("size-scale");
  k.leftBase = add_name_id("left-base");
  k.leftEnd = add_name_id("left-end");
  k.topBase = add_name_id("top-base");
  k.topEnd = add_name_id("top-end");
  k.rightBase = add_name_id("right-base");
  k.rightEnd = add_name_id("right-end");
  k.bottomBase = add_name_id("bottom-base");
  k.bottomEnd = add_name_id("bottom-end");
  k.posTime = add_name_id("pos-time");
  k.posCycled = add_name_id("pos-cycled");
  k.posFunc = add_name_id("pos-func");
  k.posBackFunc = add_name_id("pos-backfunc");
  k.posScale = add_name_id("pos-scale");
  k.rotBase = add_name_id("rot-base");
  k.rotEnd = add_name_id("rot-end");
  k.rotTime = add_name_id("rot-time");
  k.rotCycled = add_name_id("rot-cycled");
  k.rotFunc = add_name_id("rot-func");
  k.rotBackFunc = add_name_id("rot-backfunc");
  k.transpBase = add_name_id("transp-base");
  k.transpEnd = add_name_id("transp-end");
  k.transpTime = add_name_id("transp-time");
  k.transpCycled = add_name_id("transp-cycled");
  k.transpFunc = add_name_id("transp-func");
  k.transpBackFunc = add_name_id("transp-backfunc");
  k.fontHtBase = add_name_id("font-ht-base");
  k.fontHtEnd = add_name_id("font-ht-end");
  k.layerSensitivity = add_name_id("layerSensitivity");
  k.rotationSensitivity = add_name_id("rotation-sensitivity");
  k.deviation = add_name_id("deviation");
  k.sizeTimer = add_name_id("_size-timer");
  k.posTimer = add_name_id("_pos-timer");
  k.rotTimer = add_name_id("_rot-timer");
  k.transpTimer = add_name_id("_transp-timer");
  k.lastTransp = add_name_id("_last_transp");
  k.lastMx = add_name_id("last_mx");
  k.rotationBase = add_name_id("_rotation_base");
  return true;
}

bool BasicSizeBhv::onRegister() { return registerAs("basicSize"); }

int BasicSizeBhv::commonAttach(Object *obj)
{
  int timer = getTimerPropId();
  // A phase already present is kept, and detach does not remove it, so attaching again goes on
  // from there. The declared value, or 0, is used when the phase is missing or negative.
  if (obj->dynProps.getFloat(timer, -1.0f) < 0)
    obj->dynProps.setFloat(timer, read_float_prop(obj, timer, 0));
  bhv::raise(obj, EV_ACTIVATE, 1);
  return 0;
}

int BasicSizeBhv::attach(Object *obj) { return commonAttach(obj); }

void BasicSizeBhv::detach(Object *obj)
{
  // An object torn down with its tree hears nothing more.
  if (bhv::in_tree(obj))
    bhv::raise(obj, EV_DEACTIVATE, 1);
}

int BasicSizeBhv::getTimerPropId() { return keys.sizeTimer; }

// Searches from the last behaviour, so the latest one in the list that uses this timer key is the
// owner. If each of two behaviours moved the shared phase, it would run at double speed.
bool BasicSizeBhv::ownsPhase(Object *obj)
{
  const int timer = getTimerPropId();
  for (int64_t i = obj->behaviours.size() - 1; i >= 0; i--)
  {
    BasicSizeBhv *b = dynamic_cast<BasicSizeBhv *>(obj->behaviours[i]);
    // The parallax keeps the size key without moving a phase.
    if (!b || dynamic_cast<MultiLayerImageBhv *>(b) || !(b->eventMask & BM_TIMER) || b->getTimerPropId() != timer)
      continue;
    return b == this;
  }
  // Reached when no listed behaviour qualifies; the caller then moves the phase itself.
  return true;
}

void BasicSizeBhv::onTimer(Object *obj, float dt)
{
  Params p = {};
  readParams(p, obj);
  const int timer = getTimerPropId();
  p.phase = p.prevPhase = obj->dynProps.getFloat(timer, 0);
  // Two behaviours on one key share one phase: the one that owns it moves it once a tick, the
  // others show it.
  if (!ownsPhase(obj))
  {
    applyParams(obj, p, dt);
    return;
  }

  // The zeroed eighth byte keeps the text terminated when the copy is cut at 7 characters.
  char blink[8] = {};
  const char *blink_text = obj->finalProps().getStr(keys.blink);
  if (blink_text)
    strncpy(blink, blink_text, 7);
  // "yes" asks for a restart and becomes "now" while the run lasts. The phase goes back to the end
  // where play begins: 0 forwards, 1 for a negative duration.
  if (!strcmp(blink, "yes"))
  {
    strcpy(blink, "now");
    p.phase = p.duration >= 0 ? 0.0f : 1.0f;
  }
  bhv::WeakSlot alive;
  alive.set(obj);
  p.phase = calcPhase(obj, p, dt);
  // A finish raised "end_edit": its handler may have destroyed the object.
  bool valid = alive.get() != nullptr;
  alive.reset();
  if (!valid)
    return;
  applyParams(obj, p, dt);
  // The text is cleared once the phase reaches the far end in the direction of play, so the
  // restart happens once per request.
  if (!strcmp(blink, "now") && ((p.phase >= 1 && p.duration > 0) || (p.phase <= 0 && p.duration < 0)))
    blink[0] = 0;
  if (blink_text)
    bhv::set_prop(obj, keys.blink, blink);
  obj->dynProps.setFloat(timer, p.phase);
  if (p.phase == p.prevPhase)
    return;
  char text[32];
  // The text form is written just on reaching or leaving an end. With a 1 second duration, 0 to
  // 0.016 writes "0.016000", 0.5 to 0.516 writes nothing, and arriving at 1 writes "1".
  bool at_end = p.phase == 0.0f || p.phase == 1.0f, was_at_end = p.prevPhase == 0.0f || p.prevPhase == 1.0f;
  if (at_end)
    snprintf(text, sizeof(text), "%d", int(p.phase));
  else if (was_at_end)
    snprintf(text, sizeof(text), "%f", double(p.phase));
  else
    return;
  bhv::set_prop(obj, timer, text);
  bhv::mark_changed(obj);
}

void BasicSizeBhv::readTiming(Params &p, Object *obj, int time_id, int cycled_id, int func_id, int back_func_id,
  int scale_id)
{
  // Milliseconds become seconds. The sign is kept, because a negative duration plays the phase
  // from 1 down to 0.
  p.duration = float(read_int_prop(obj, time_id, 1000)) / 1000.0f;
  p.cycled = read_bool_prop(obj, cycled_id, false);
  const char *func = read_str_prop(obj, func_id, nullptr);
  p.func = find_timing_func(func);
  // Without a back function of its own, backward play uses the forward one.
  p.backFunc = find_timing_func(read_str_prop(obj, back_func_id, func));
  p.blendTime = float(read_int_prop(obj, keys.blendTime, 100)) / 1000.0f;
  SizeUnitScale s = scale_id >= 0 ? read_size_unit_prop(obj, scale_id) : SizeUnitScale{1, 1};
  p.scaleX = s.sx;
  p.scaleY = s.sy;
  p.selfRemoveOnFinish = read_int_prop(obj, keys.selfRemoveOnFinish, 0);
}

void BasicSizeBhv::readParams(Params &p, Object *obj)
{
  // A base left at -1 marks the axis as not animated; applyParams skips it.
  p.widthBase = read_float_prop(obj, keys.widthBase, -1);
  p.heightBase = read_float_prop(obj, keys.heightBase, -1);
  p.widthEnd = read_float_prop(obj, keys.widthEnd, 0);
  p.heightEnd = read_float_prop(obj, keys.heightEnd, 0);
  readTiming(p, obj, keys.sizeTime, keys.sizeCycled, keys.sizeFunc, keys.sizeBackFunc, keys.sizeScale);
}

float BasicSizeBhv::calcPhase(Object *obj, Params &p, float dt)
{
  float phase = p.phase;
  // At 500 ms a tick of 0.016 s adds 0.032; at -500 ms it takes 0.032 away. A zero duration leaves
  // the phase where it is.
  if (p.duration != 0)
    phase += dt / (p.duration + 0.0000000000000000004f);
  bool finished = false;
  if (phase < 0)
  {
    // When cycled, -0.2 wraps to 0.8; otherwise the phase stops at 0.
    phase = p.cycled ? fmodf(phase, 1.0f) + 1.0f : 0.0f;
    // The sign of selfRemoveOnFinish picks the end that counts: negative for passing 0, positive
    // for passing 1. A cycled wrap counts too.
    finished |= p.selfRemoveOnFinish < 0;
  }
  if (phase > 1)
  {
    phase = p.cycled ? fmodf(phase, 1.0f) : 1.0f;
    finished |= p.selfRemoveOnFinish > 0;
  }
  if (finished)
  {
    bhv::WeakSlot alive;
    alive.set(obj);
    bhv::raise(obj, EV_END_EDIT, 1);
    // The removal waits for the scene's queue: the object stays whole for this call.
    if (Object *o = alive.get())
      o->scene->queueRemove(o);
    alive.reset();
  }
  return phase;
}

int BasicSizeBhv::timingOf(const Params &p) { return p.duration >= 0 ? p.func : p.backFunc; }
float BasicSizeBhv::timeOf(const Params &p) { return p.duration >= 0 ? p.phase : -p.phase; }

float BasicSizeBhv::approach(float c, float v, float dt, float blend_time)
{
  if (fabsf(v - c) < 1.0f)
    return v;
  float k = float(4.0 * double(dt) / double(blend_time));
  float s = (v - c) * k;
  // Callers store whole numbers and start the next tick from them. A step of 0.4 from 10 would be
  // cut back to 10 each time and never arrive, so a step is at least 1.
  if (fabsf(s) < 1.0f)
    s = s < 0 ? -1.0f : 1.0f;
  return k > 1.0f ? v : c + s;
}

void BasicSizeBhv::applyParams(Object *obj, Params &p, float dt)
{
  if (!obj->re)
    return;
  IPoint2i inner = obj->re->getInnerSize();
  const int func = timingOf(p);
  const float t = timeOf(p);
  for (int a = 0; a < 2; a++)
  {
    float base = a ? p.heightBase : p.widthBase;
    if (base <= -0.5f)
      continue;
    float v = calc_anim_value(func, base, a ? p.heightEnd : p.widthEnd, t, a ? p.scaleY : p.scaleX);
    // Blending starts from the element's actual inner size, not from the width or height property.
    float current = float(a ? inner.y : inner.x);
    if (p.blendTime > 0)
      v = approach(current, v, dt, p.blendTime);
    if (v == current)
      continue;
    if (bhv::set_prop_int(obj, a ? PROP_HEIGHT : PROP_WIDTH, int(v)))
      bhv::mark_changed(obj);
  }
}

namespace
{
BasicSizeBhv instance;
}
IBehaviour &basic_size_bhv() { return instance; }
} // namespace vxgui
