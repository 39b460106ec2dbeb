// Scene utilities: cloning objects, stripping a behaviour from every object that uses it, the
// drag object, and the tear-down of every scene.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace
{
// An object of another scene has its texts in that scene's pool: they are interned anew.
void copy_props(StProps &dst, const StProps &src)
{
  if (dst.strTable == src.strTable)
  {
    dst.copyFrom(src);
    return;
  }
  dst.clear();
  for (const StProps::Prop &p : src.props)
    dst.setStr(p.id, p.str);
  dst.bhvIds.reset();
  dst.bhvIds.append(src.bhvIds.data(), src.bhvIds.size());
}
} // namespace

Object *ObjScene::cloneObject(Object *src, Object *parent, int clone_flags)
{
  if (!src)
    return nullptr;
  Object *c = createObject(parent, -1, -1);
  if (clone_flags & CLONE_PROPS)
  {
    copy_props(c->ownProps_, src->ownProps());
    copy_props(c->finalProps_, src->finalProps());
  }
  if (clone_flags & CLONE_DYN_PROPS)
  {
    c->dynProps.copyFrom(src->dynProps);
    // The saved property levels belong to the source alone (sharing them would free them
    // twice), and the copy is in no registry.
    c->dynProps.remove(PROP_LAST_DYN_PROPS_PTR);
    c->dynProps.remove(PROP_LAST_ST_PROPS_PTR);
    c->dynProps.stateFlags &= ~uint32_t(OS_REGISTERED);
    c->keepListedIfPending();
  }
  if ((clone_flags & CLONE_TRANSITION) && (src->dynProps.stateFlags & OS_TRANSITION_RUNNING))
  {
    // Marked as listed, so that destroying the copy takes it off the list.
    c->dynProps.stateFlags |= OS_TRANSITION_REGISTERED;
    transitionObjs.push_back(c);
  }
  if ((clone_flags & CLONE_NOTIFY) && userEventNotify)
    userEventNotify->onObjectCloned(c, src);
  if (clone_flags & CLONE_CHILDREN)
  {
    c->children.resize(src->children.size());
    for (int64_t i = src->children.size() - 1; i >= 0; i--)
      c->children[i] = cloneObject(src->children[i], c, clone_flags);
  }
  c->markForApply();
  flags |= SF_CHANGED;
  return c;
}

int ObjScene::setDragObject(Object *obj)
{
  dragObj = obj;
  dragObjSerial = obj ? obj->serial : -1;
  return dragObjSerial;
}

void ObjScene::removeBehaviourFromTree(Object *obj, IBehaviour *bhv)
{
  if (!obj)
    return;
  for (int64_t i = 0; i < obj->children.size(); i++)
    removeBehaviourFromTree(obj->children[i], bhv);
  if (obj->behaviours.indexOf(bhv) < 0)
    return;
  // An object that used it loses all its behaviours: the next apply attaches the others anew.
  detachBehaviours(obj);
}

void ObjScene::removeBehaviour(IBehaviour *bhv)
{
  for (int64_t i = 0; i < objects.slots.size(); i++)
    removeBehaviourFromTree(objects.slots[i], bhv);
  removeBehaviourFromTree(root, bhv);
}

void shutdown_gui_scenes()
{
  // Each scene leaves the list in its destructor (under the GUI lock).
  for (;;)
  {
    ObjScene *last = nullptr;
    {
      WinAutoLock lock(gui_lock);
      if (get_gui_scenes().empty())
        break;
      last = get_gui_scenes().back();
    }
    delete last;
  }
}
} // namespace vxgui
