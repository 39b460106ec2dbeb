// The property blend: the element's blendable looks (colours, scales, angles, shades) move from
// the state saved before a property change to the state after it.
#include "internal/guiEffectHelpers.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace
{
// The saved states live here, not in the object: the object's numeric value is a handle (slot
// index and generation), so a copy of the object's values (a drag clone) can neither use nor
// free a state of another object, and a handle that outlived its state finds nothing. Each
// slot holds a reference of the element that made its state (freed by its own class) and a
// handle of its object; slots of objects that died are freed at the next save.
struct StateSlot
{
  uint32_t generation;
  ObjHandle owner; // empty: the slot is free
  IRenderElem *elem;
  void *state;
};

Tab<StateSlot> &state_slots()
{
  // Never destroyed: states of objects alive at exit stay reachable.
  static Tab<StateSlot> *slots = new Tab<StateSlot>;
  return *slots;
}

void free_slot(StateSlot &s)
{
  s.elem->freeState(s.state);
  s.elem->delRef();
  s.owner = ObjHandle{};
  s.elem = nullptr;
  s.state = nullptr;
  s.generation++;
}

int64_t save_slot(Object *obj, IRenderElem *e, void *state)
{
  Tab<StateSlot> &slots = state_slots();
  int64_t free_index = -1;
  for (int64_t i = 0; i < slots.size(); i++)
  {
    if (!slots[i].owner.empty() && !resolve(slots[i].owner))
      free_slot(slots[i]);
    if (slots[i].owner.empty() && free_index < 0)
      free_index = i;
  }
  if (free_index < 0)
  {
    free_index = slots.size();
    slots.push_back(StateSlot{1, ObjHandle{}, nullptr, nullptr});
  }
  StateSlot &s = slots[free_index];
  e->addRef();
  s.owner = obj->handle();
  s.elem = e;
  s.state = state;
  return int64_t(uint64_t(s.generation) << 32 | uint64_t(free_index));
}

StateSlot *find_slot(const Object *obj, int id)
{
  int64_t h;
  if (!obj->dynProps.get64(id, h))
    return nullptr;
  Tab<StateSlot> &slots = state_slots();
  int64_t index = int64_t(uint64_t(h) & 0xFFFFFFFFu);
  if (index >= slots.size())
    return nullptr;
  StateSlot &s = slots[index];
  bool mine = !s.owner.empty() && s.owner == obj->handle() && s.generation == uint32_t(uint64_t(h) >> 32);
  return mine ? &s : nullptr;
}

// The numeric overrides blendStates writes.
const int BLENDED_PROPS[] = {PROP_FONT_KERNING, PROP_FONT_SCALE, PROP_FONT_ANGLE, PROP_COLOR, PROP_BACKGROUND_COLOR,
  PROP_FOREGROUND_COLOR, PROP_TEXT_SHADE_X, PROP_TEXT_SHADE_Y, PROP_TEXT_SHADE_F, PROP_TEXT_SHADE_COLOR,
  PROP_BACKGROUND_ROTATION, PROP_FOREGROUND_ROTATION};
} // namespace

class PblendEffect final : public IEffect
{
public:
  int startEffect(Object *obj, int second_phase) override
  {
    IRenderElem *e = obj->re;
    if (!e)
      return EFFECT_CANNOT_RUN;
    if (second_phase == 0)
    {
      void *state = e->saveState();
      if (!state)
        return EFFECT_CANNOT_RUN;
      drop(obj, beginId);
      drop(obj, endId);
      obj->dynProps.set(beginId, save_slot(obj, e, state));
      return EFFECT_CALL_AGAIN;
    }
    // Only states this element saved blend into it.
    StateSlot *begin = find_slot(obj, beginId);
    if (!begin || begin->elem != e)
      return EFFECT_CANNOT_RUN;
    void *state = e->saveState();
    if (!state)
      return EFFECT_CANNOT_RUN;
    drop(obj, endId);
    obj->dynProps.set(endId, save_slot(obj, e, state));
    begin = find_slot(obj, beginId);
    e->blendStates(obj, begin->state, state, 0.0f);
    return EFFECT_RUNNING;
  }

  int updateEffect(Object *obj, int full_time_ms, int) override
  {
    int time_ms;
    bool timed = positive_effect_time(obj, time_ms);
    float f = 1.0f;
    if (timed)
      f = float(full_time_ms) / float(time_ms);
    else
      report_bad_effect_time(this, obj);
    IRenderElem *e = obj->re;
    if (!e)
      return EFFECT_END_ABANDON;
    StateSlot *begin = find_slot(obj, beginId), *end = find_slot(obj, endId);
    if (!begin || !end || begin->elem != e || end->elem != e)
      return EFFECT_END_ABANDON;
    // The last step lands on the new look, never beyond it.
    if (f > 1.0f)
      f = 1.0f;
    e->blendStates(obj, begin->state, end->state, f);
    return !timed || full_time_ms >= time_ms ? EFFECT_END_FINISH : 0;
  }

  void finishEffect(Object *obj, int code) override
  {
    if (code == EFFECT_END_RESTORE || code == EFFECT_END_FINISH)
    {
      for (int id : BLENDED_PROPS)
        obj->dynProps.remove(id);
      obj->markForApply();
      mark_scene_changed(obj);
    }
    drop(obj, beginId);
    drop(obj, endId);
  }

  bool registerNames() override
  {
    if (!register_effect_name(this, "pblend"))
      return false;
    beginId = add_name_id(":effect_pblend_begin_buffer");
    endId = add_name_id(":effect_pblend_end_buffer");
    return true;
  }

  bool copyEffectState(Object *, Object *) override { return false; }

private:
  // Frees the object's own state and forgets the value either way.
  static void drop(Object *obj, int id)
  {
    if (StateSlot *s = find_slot(obj, id))
      free_slot(*s);
    obj->dynProps.remove(id);
  }

  int32_t beginId = -1;
  int32_t endId = -1;
};

namespace
{
PblendEffect pblend_effect;
}
bool register_pblend_effect() { return register_effect(&pblend_effect); }
} // namespace vxgui
