// The blend effect: a new render element fades in over the outgoing one, which the object keeps
// beside it (re2) until the scene has drawn it with an opacity of 0.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>

#include <utility>

namespace vxgui
{
class BlendEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int second_phase) override
  {
    if (second_phase == 0)
    {
      if (!obj->re2)
        beginBlend(obj);
      else
        interruptBlend(obj);
    }
    set_effect_delta(this, obj, float(obj->finalProps().getInt(PROP_TRANSPARENT, 100)));
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    DynProps &d = obj->dynProps;
    int v = d.getInt(startVal1Id, 0) + amount_at(d.getFloat(PROP_EFFECT_DELTA, 0.0f), full_time_ms);
    if (v >= obj->finalProps().getInt(PROP_TRANSPARENT, 100))
      return EFFECT_END_FINISH;
    d.setInt(PROP_TRANSPARENT_NOW, v);
    d.setInt(PROP_TRANSPARENT_NOW_RE2, 100);
    mark_scene_changed(obj);
    return 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    DynProps &d = obj->dynProps;
    if (code == EFFECT_END_RESTORE || code == EFFECT_END_FINISH)
    {
      // The outgoing element is now drawn with opacity 0, and the scene lets it go then.
      d.remove(PROP_TRANSPARENT_NOW);
      d.remove(PROP_TRANSPARENT_NOW_RE2);
      d.remove(startVal1Id);
      d.remove(startVal2Id);
      mark_scene_changed(obj);
    }
    else if (code == EFFECT_END_ABANDON)
    {
      if (obj->re2 && obj->re2 != obj->re)
        obj->re2->delRef();
      obj->re2 = nullptr;
      d.remove(PROP_TRANSPARENT_NOW);
      d.remove(PROP_TRANSPARENT_NOW_RE2);
    }
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "blend"))
      return false;
    startVal1Id = add_name_id("effectBlendStartVal1");
    startVal2Id = add_name_id("effectBlendStartVal2");
    return true;
  }

  bool copyEffectState(Object *src, Object *dst) override
  {
    copy_effect_values(src->dynProps, dst->dynProps,
      {PROP_TRANSPARENT_NOW, PROP_TRANSPARENT_NOW_RE2, startVal1Id, startVal2Id});
    return true;
  }

private:
  // The current element freezes and becomes the outgoing one; a new one is made in its place.
  void beginBlend(Object *obj)
  {
    DynProps &d = obj->dynProps;
    if (IRenderElem *cur = obj->re)
    {
      cur->flags |= RE_FROZEN;
      cur->flags &= ~uint32_t(RE_FOCUS_FRAME);
    }
    // re2 takes the current element's reference over: creating the new element drops re
    // without releasing it.
    obj->re2 = obj->re;
    d.setInt(PROP_TRANSPARENT_NOW, 1);
    d.setInt(PROP_TRANSPARENT_NOW_RE2, 99);
    d.setInt(startVal1Id, 0);
    d.setInt(startVal2Id, 99);
    d.stateFlags |= OS_RECREATE_ELEM;
    obj->createRendElem();
    if (obj->re && obj->re2)
    {
      obj->re->x = obj->re2->x;
      obj->re->y = obj->re2->y;
      obj->re->w = obj->re2->w;
      obj->re->h = obj->re2->h;
    }
    obj->markForApply();
  }

  // A blend during a blend: the more visible of the two elements goes out.
  void interruptBlend(Object *obj)
  {
    DynProps &d = obj->dynProps;
    int e = d.getInt(PROP_TRANSPARENT_NOW, 100);
    int b = d.getInt(PROP_TRANSPARENT_NOW_RE2, 0);
    if (e >= b)
    {
      std::swap(obj->re, obj->re2);
      if (obj->re2)
        obj->re2->flags &= ~uint32_t(RE_FOCUS_FRAME);
      d.setInt(PROP_TRANSPARENT_NOW_RE2, e);
      d.setInt(startVal2Id, e);
    }
    else
      d.setInt(startVal2Id, b);
    d.setInt(PROP_TRANSPARENT_NOW, 1);
    d.setInt(startVal1Id, 0);
  }

  int32_t startVal1Id = -1;
  int32_t startVal2Id = -1;
};

namespace
{
BlendEffect blend_effect;
}
bool register_blend_effect() { return register_effect(&blend_effect); }
} // namespace vxgui
