// The transition runner: registered objects start, step and end their effect.
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiEffect.h>

namespace vxgui
{
namespace
{
// ObjScene::regTransitionEffect puts an object on the scene's list and calls begin;
// TransitionMgr::update then steps the listed objects. While OS_TRANSITION_BEGIN is set, a step
// tries begin again; afterwards it passes the running time to updateEffect. A step result of 0
// takes the object off the list. Progress lives in the object's state flags and its two time
// values, and the effect is looked up by id on each use.
IEffect *effect_of(const Object *obj) { return get_effect_by_id(obj->dynProps.getInt(PROP_EFFECT, -1)); }
} // namespace

// Does not call the effect, so its stored values stay; end() is the way that lets it clean up. The
// object remains listed until an update finds it not running.
void TransitionMgr::reset(Object *obj)
{
  obj->setStateBits(0, OS_TRANSITION_PAUSED | OS_TRANSITION_BEGIN | OS_TRANSITION_REVERSE);
  obj->dynProps.setInt(PROP_EFFECT_FULL_TIME, 0);
  obj->dynProps.setInt(PROP_EFFECT_ACT_TIME, 0);
  obj->setStateBits(0, OS_TRANSITION_RUNNING);
}

void TransitionMgr::end(Object *obj, int code)
{
  obj->setStateBits(0, OS_TRANSITION_PAUSED);
  if (IEffect *e = effect_of(obj))
    e->finishEffect(obj, code);
  reset(obj);
}

int TransitionMgr::begin(ObjScene *scene, Object *obj)
{
  uint32_t &sf = obj->dynProps.stateFlags;
  if (obj->dynProps.cssState & CS_CANCEL_BEGIN)
  {
    reset(obj);
    return 0;
  }
  // While properties are applied, regTransitionEffect turns registrations away and marks the
  // object for a later apply, so begin cannot be entered again through it.
  accepting = 0;
  obj->applyProps(true, false);
  accepting = 1;
  if (obj->isHidden())
    return 0;
  if (sf & OS_RECREATE_ELEM)
    scene->flags |= SF_CHANGED;
  IEffect *e = effect_of(obj);
  if (!e)
    return 0;
  int r = e->startEffect(obj, (sf & OS_TRANSITION_REVERSE) ? 1 : 0);
  if (r == EFFECT_CANNOT_RUN)
    return 0;
  // The flag tells the next attempt to pass 1 as the second phase. OS_TRANSITION_BEGIN stays set,
  // so the next step that is not paused comes back here.
  if (r == EFFECT_CALL_AGAIN)
    sf |= OS_TRANSITION_REVERSE;
  else if (r == EFFECT_RUNNING)
  {
    sf &= ~uint32_t(OS_TRANSITION_BEGIN | OS_TRANSITION_REVERSE);
    // Time spent waiting for a second phase does not count towards the effect.
    obj->dynProps.setInt(PROP_EFFECT_FULL_TIME, 0);
    obj->dynProps.setInt(PROP_EFFECT_ACT_TIME, 0);
  }
  obj->markForApplyLatent();
  scene->flags |= SF_CHANGED;
  return 1;
}

int TransitionMgr::step(ObjScene *scene, Object *obj, int ms)
{
  uint32_t &sf = obj->dynProps.stateFlags;
  if (!(sf & OS_TRANSITION_RUNNING))
    return 0;
  if (sf & OS_TRANSITION_PAUSED)
    return 1;
  int64_t act = obj->dynProps.add(PROP_EFFECT_ACT_TIME, ms);
  obj->dynProps.add(PROP_EFFECT_FULL_TIME, ms);
  if (sf & OS_TRANSITION_BEGIN)
    return begin(scene, obj);
  if (act < 1)
    return 1;
  if (IEffect *e = effect_of(obj))
  {
    int code =
      e->updateEffect(obj, obj->dynProps.getInt(PROP_EFFECT_FULL_TIME, 0), obj->dynProps.getInt(PROP_EFFECT_ACT_TIME, 0));
    if (code)
    {
      e->finishEffect(obj, code);
      // The object stays listed for now; the next step sees the cleared flag and returns 0.
      sf &= ~uint32_t(OS_TRANSITION_RUNNING);
    }
    obj->dynProps.setInt(PROP_EFFECT_ACT_TIME, 0);
    return 1;
  }
  reset(obj);
  return 0;
}

bool TransitionMgr::update(ObjScene *scene, float dt)
{
  // The fraction is cut off: 0.0167 s counts as 16 ms.
  int ms = int(dt * 1000.0f);
  Tab<Object *> &list = scene->transitionObjs;
  for (int64_t i = list.size() - 1; i >= 0; i--)
  {
    // A step may shorten the list, so the index is checked here and the object's place is looked
    // up again before the erase.
    if (i >= list.size())
      continue;
    Object *o = list[i];
    if (step(scene, o, ms) == 0)
    {
      o->setStateBits(0, OS_TRANSITION_RUNNING | OS_TRANSITION_REGISTERED);
      int64_t at = list.indexOf(o);
      if (at >= 0)
        list.erase(at);
    }
  }
  return !list.empty();
}

bool TransitionMgr::transferEffect(Object *src, Object *dst)
{
  IEffect *e = effect_of(src);
  // The move effect and the property blend refuse here, and the target then keeps its own effect
  // values.
  if (!e || !e->copyEffectState(src, dst))
    return false;
  DynProps &dst_dyn = dst->dynProps;
  dst_dyn.setInt(PROP_EFFECT, e->id);
  for (int id : {PROP_EFFECT_ACT_TIME, PROP_EFFECT_FULL_TIME, PROP_EFFECT_TIME, PROP_EFFECT_DELTA, PROP_EFFECT_DIRECTION})
  {
    int64_t v;
    if (src->dynProps.get64(id, v))
      dst_dyn.set(id, v);
    else
      dst_dyn.remove(id);
  }
  dst->setProp(PROP_EFFECT_START, src->ownProps().getStr(PROP_EFFECT_START));
  dst_dyn.stateFlags |= src->dynProps.stateFlags & (OS_TRANSITION_PAUSED | OS_TRANSITION_REGISTERED | OS_TRANSITION_BEGIN |
                                                     OS_TRANSITION_REVERSE | OS_TRANSITION_RUNNING | OS_BY_TRANSITION);
  return true;
}

bool ObjScene::regTransitionEffect(Object *obj, bool restart)
{
  if (!transitionMgr)
    return false;
  if (!transitionMgr->accepting)
  {
    obj->markForApply();
    return false;
  }
  uint32_t &sf = obj->dynProps.stateFlags;
  bool was_registered = sf & OS_TRANSITION_REGISTERED;
  if (!was_registered)
  {
    sf |= OS_TRANSITION_REGISTERED;
    transitionObjs.push_back(obj);
  }
  // A restart first brings back the start values, so the new run does not build on a half-done
  // one. Otherwise a run in progress is abandoned where it stands.
  if (restart)
    transitionMgr->end(obj, EFFECT_END_RESTORE);
  else if (was_registered)
    transitionMgr->end(obj, EFFECT_END_ABANDON);
  // Set after end(), whose reset clears these same flags.
  sf |= OS_TRANSITION_RUNNING | OS_TRANSITION_BEGIN;
  sf &= ~uint32_t(OS_TRANSITION_REVERSE);
  transitionMgr->begin(this, obj);
  return true;
}

void ObjScene::stopTransition(Object *obj, bool drop)
{
  uint32_t &sf = obj->dynProps.stateFlags;
  if (!(sf & OS_TRANSITION_REGISTERED))
    return;
  int64_t at = transitionObjs.indexOf(obj);
  if (at < 0)
    return;
  if (transitionMgr)
  {
    // With OS_BY_TRANSITION the effect jumps to its final values; otherwise its finishEffect is
    // not called.
    if (sf & OS_BY_TRANSITION)
      transitionMgr->end(obj, EFFECT_END_FINISH);
    else
      transitionMgr->reset(obj);
  }
  if (drop)
  {
    sf &= ~uint32_t(OS_TRANSITION_REGISTERED);
    transitionObjs.erase(at);
  }
  else
    sf &= ~uint32_t(OS_TRANSITION_RUNNING);
}

void ObjScene::endTransition(Object *obj, int code)
{
  if (transitionMgr)
    transitionMgr->end(obj, code);
}

void ObjScene::resetTransition(Object *obj)
{
  if (transitionMgr)
    transitionMgr->reset(obj);
}

void ObjScene::setTransitionPaused(Object *obj, bool paused)
{
  if (paused)
    obj->setStateBits(OS_TRANSITION_PAUSED, 0);
  else
    obj->setStateBits(0, OS_TRANSITION_PAUSED);
}
} // namespace vxgui
