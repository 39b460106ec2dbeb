// Tree edits (insert, move, remove, delete, queue for removal) and the behaviour attach passes.
#include <vxGUI/vxGuiScene.h>

#include <stdio.h>

namespace vxgui
{
namespace
{
int64_t find_record(const Tab<AttachRecord> &list, const Object *o, const IBehaviour *b)
{
  for (int64_t i = list.size() - 1; i >= 0; i--)
    if (list[i].obj == o && list[i].bhv == b)
      return i;
  return -1;
}

// Levels below obj (0 for a leaf), walked without recursion; stops counting past limit.
int subtree_height(const Object *obj, int limit)
{
  struct Step
  {
    const Object *o;
    int depth;
  };
  Tab<Step> stack;
  stack.push_back({obj, 0});
  int height = 0;
  while (!stack.empty())
  {
    Step s = stack.back();
    stack.pop_back();
    if (s.depth > height)
      height = s.depth;
    if (height > limit)
      return height;
    for (const Object *c : s.o->children)
      stack.push_back({c, s.depth + 1});
  }
  return height;
}
} // namespace

void ObjScene::describeObject(const Object *obj, char *buf, int size)
{
  if (!obj)
  {
    snprintf(buf, size_t(size), "<null>");
    return;
  }
  const char *id = obj->ownProps().getStr(PROP_ID);
  const char *tag = obj->ownProps().getStr(PROP_TAG);
  if (obj->lineN >= 0)
    snprintf(buf, size_t(size), "'%s' (%s, line %d)", id ? id : "", tag ? tag : "", int(obj->lineN));
  else
    snprintf(buf, size_t(size), "'%s' (%s)", id ? id : "", tag ? tag : "");
}

bool ObjScene::fitsBelow(const Object *parent, const Object *child)
{
  if (parent->dynProps.stateFlags & OS_TOO_DEEP)
    return false;
  int d = parent->depth() + 1;
  return d <= MAX_TREE_DEPTH && d + subtree_height(child, MAX_TREE_DEPTH) <= MAX_TREE_DEPTH;
}

void ObjScene::reportTooDeep(const Object *parent, const Object *child)
{
  char p[128], c[128];
  describeObject(parent, p, sizeof(p));
  describeObject(child, c, sizeof(c));
  reportError(REPORT_ERROR, "object tree deeper than %d levels: %s not added below %s", MAX_TREE_DEPTH, c, p);
}

bool ObjScene::admitChild(Object *parent, Object *child)
{
  if (!parent || !child)
    return false;
  if (fitsBelow(parent, child))
  {
    child->dynProps.stateFlags &= ~uint32_t(OS_TOO_DEEP);
    return true;
  }
  if (!(parent->dynProps.stateFlags & OS_TOO_DEEP))
    reportTooDeep(parent, child);
  // What the caller then adds below the refused child is refused too, without a report.
  child->dynProps.stateFlags |= OS_TOO_DEEP;
  child->parent = nullptr;
  return false;
}

void ObjScene::insertChild(Object *parent, Object *child, int index)
{
  Entry lock(*this);
  if (!admitChild(parent, child))
    return;
  child->parent = parent;
  if (parent->dynProps.stateFlags & OS_ANY_DISABLED)
    child->dynProps.stateFlags |= OS_DISABLED_BY_ANCESTOR;
  while (child->modalCounter < parent->modalCounter)
    child->incModalCounter();
  if (index >= 0)
    parent->children.insert(index, child);
  else
    parent->children.push_back(child);
}

void ObjScene::onChildAdded(Object *parent, Object *child, int index)
{
  Entry lock(*this);
  if (!admitChild(parent, child))
    return;
  if (parent->pendingLineN != -1 && child->lineN != -2)
  {
    child->lineN = child->lineN == -1 ? parent->pendingLineN : int16_t(child->lineN + parent->pendingLineN);
    parent->pendingLineN = -1;
  }
  if (parent->pendingColN != -1 && child->colN != -2)
  {
    child->colN = child->colN == -1 ? parent->pendingColN : int16_t(child->colN + parent->pendingColN);
    parent->pendingColN = -1;
  }
  child->applyStyleProp();
  resolveConstRefs(child);
  if (parent->eventMask & BM_CHILDREN)
  {
    for (int64_t i = parent->behaviours.size() - 1; i >= 0; i--)
    {
      if (i >= parent->behaviours.size() || !(parent->behaviours[i]->eventMask & BM_CHILDREN))
        continue;
      if (parent->behaviours[i]->onChildAdded(parent, child, index))
      {
        captureUpdate();
        child->markForApply();
        child->applyProps(true, false);
        flags |= SF_CHANGED;
        return;
      }
    }
    captureUpdate();
  }
  detachBehaviours(parent);
  insertChild(parent, child, index);
  parent->markForApply();
  child->markForApply();
  flags |= SF_CHANGED;
  child->applyProps(true, false);
  flags |= SF_CHANGED;
}

void ObjScene::insertChildAfter(Object *parent, Object *child, Object *sibling)
{
  int64_t i = parent->children.indexOf(sibling);
  onChildAdded(parent, child, i >= 0 ? int(i + 1) : 0);
}

bool ObjScene::moveChild(Object *child, Object *new_parent, int index)
{
  Entry lock(*this);
  // Refused before anything moves: the child stays where it is.
  if (new_parent && child && !fitsBelow(new_parent, child))
  {
    reportTooDeep(new_parent, child);
    return false;
  }
  forgetSubtree(child, true);
  if (Object *old = child->parent)
  {
    detachBehaviours(old);
    int64_t i = old->children.indexOf(child);
    if (i < 0)
      return false;
    old->children.erase(i);
  }
  onChildAdded(new_parent, child, index);
  return true;
}

void ObjScene::notifyRemoval(Object *obj)
{
  obj->notifyBehaviours(obj, EV_NAV, EV_NAV_DATA_REMOVAL, nullptr);
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    if (i < obj->children.size())
      notifyRemoval(obj->children[i]);
}

bool ObjScene::removeChildAt(Object *parent, int index)
{
  Entry lock(*this);
  if (parent->eventMask & BM_CHILDREN)
  {
    for (int64_t i = parent->behaviours.size() - 1; i >= 0; i--)
    {
      if (i >= parent->behaviours.size() || !(parent->behaviours[i]->eventMask & BM_CHILDREN))
        continue;
      if (parent->behaviours[i]->onChildRemoved(parent, index))
        return true;
    }
    captureUpdate();
  }
  if (index < 0 || index >= parent->children.size())
    return false;
  detachBehaviours(parent);
  Object *child = parent->children[index];
  notifyRemoval(child);
  for (int64_t i = 0; i < child->behaviours.size(); i++)
    child->behaviours[i]->detach(child);
  // Detached once here: the destructor must not detach them again.
  child->behaviours.clear();
  child->eventMask = 0;
  int64_t at = parent->children.indexOf(child);
  if (at >= 0)
    parent->children.erase(at);
  destroyObject(child);
  return true;
}

bool ObjScene::deleteChildren(Object *parent)
{
  Entry lock(*this);
  if (parent->eventMask & BM_CHILDREN)
  {
    for (int64_t i = parent->behaviours.size() - 1; i >= 0; i--)
    {
      if (i >= parent->behaviours.size() || !(parent->behaviours[i]->eventMask & BM_CHILDREN))
        continue;
      if (parent->behaviours[i]->onChildRemoved(parent, -1))
        return true;
    }
    captureUpdate();
  }
  detachBehaviours(parent);
  while (!parent->children.empty())
  {
    Object *c = parent->children.back();
    parent->children.pop_back();
    destroyObject(c);
  }
  return true;
}

bool ObjScene::deleteChild(Object *parent, Object *child, bool immediate)
{
  Entry lock(*this);
  if (!parent || !child || !(child == parent || parent->hasDescendant(child)))
    return false;
  if (immediate)
  {
    int64_t i = parent->children.indexOf(child);
    flags |= SF_CHANGED;
    if (i < 0)
      return false;
    parent->children.erase(i);
    destroyObject(child);
    return true;
  }
  int i = indexOfChild(parent, child);
  return i >= 0 && removeChildAt(parent, i);
}

bool ObjScene::queueRemove(Object *obj)
{
  Entry lock(*this);
  if (!obj || !obj->parent)
    return false;
  if (removeQueue.indexOf(obj->handle()) < 0)
    removeQueue.push_back(obj->handle());
  return true;
}

void ObjScene::processRemoveQueue()
{
  Entry lock(*this);
  if (removeQueue.empty())
    return;
  Tab<ObjHandle> queue;
  queue.swap(removeQueue);
  if (customObjectRemover)
    customObjectRemover->removeObjects(queue);
  else
    for (int64_t i = queue.size() - 1; i >= 0; i--)
    {
      // Objects that died since they were queued (or with an earlier removal of this pass) are
      // left out, and only objects still in the tree are touched.
      Object *o = resolve(queue[i]);
      if (!o || !root || !o->parent || !isObjInTree(o, root))
        continue;
      flags |= SF_CHANGED;
      int at = indexOfChild(o->parent, o);
      if (at >= 0)
        removeChildAt(o->parent, at);
    }
  removeQueue.reset();
}

void ObjScene::detachBehaviours(Object *obj)
{
  dropAttachRecords(obj);
  for (int64_t i = 0; i < obj->behaviours.size(); i++)
    obj->behaviours[i]->detach(obj);
  obj->behaviours.clear();
  obj->eventMask = 0;
  obj->markForApply();
  flags |= SF_CHANGED;
}

void ObjScene::forgetSubtree(Object *obj, bool drop_transitions)
{
  forgetObject(obj, drop_transitions);
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    if (i < obj->children.size())
      forgetSubtree(obj->children[i], drop_transitions);
}

void ObjScene::applyStyleTree(Object *obj)
{
  obj->applyStyleProp();
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    applyStyleTree(obj->children[i]);
}

void ObjScene::notifyAncestors(Object *obj, int value, bool to_all)
{
  for (Object *o = obj; o; o = o->parent)
    for (int64_t i = o->behaviours.size() - 1; i >= 0; i--)
    {
      if (i >= o->behaviours.size())
        continue;
      int r = o->behaviours[i]->onEvent(o, EV_CLOSE_POPUP, obj, nullptr, value);
      if (!to_all && (r & BR_TAKEN))
        return;
    }
}

int ObjScene::processAttach(Tab<AttachRecord> &list, bool &changed)
{
  if (list.empty())
    return 0;
  flags |= SF_CHANGED;
  const bool is_pending = &list == &pendingAttach;
  int results = 0;
  for (int64_t i = list.size() - 1; i >= 0; i--)
  {
    if (i >= list.size())
    {
      i = list.size();
      continue;
    }
    AttachRecord rec = list[i];
    int r = rec.bhv->attach(rec.obj);
    results |= r;
    // The call may have edited the lists (a behaviour that builds children): find the record.
    if (i >= list.size() || list[i].obj != rec.obj || list[i].bhv != rec.bhv)
    {
      int64_t at = find_record(list, rec.obj, rec.bhv);
      if (at < 0)
      {
        // Dropped meanwhile: go on below where it was.
        if (i > list.size())
          i = list.size();
        continue;
      }
      i = at;
    }
    if ((r & BR_ATTACH_ABORT) == BR_ATTACH_ABORT)
    {
      // Every record of the object leaves, the pending ones and those of this pass (this one
      // too): none of them is asked again in this pass, so an object whose behaviour always
      // aborts ends the pass. Retries are reported once, from the pending list (a record of
      // this pass that was retried has its copy there).
      int64_t below = 0;
      for (int64_t j = list.size() - 1; j >= 0; j--)
        if (list[j].obj == rec.obj)
        {
          if (is_pending)
            reportAttach(list, j);
          list.erase(j);
          if (j < i)
            below++;
        }
      if (!is_pending)
        dropAttachRecords(rec.obj);
      i -= below;
      continue;
    }
    if ((r & BR_ATTACH_RETRY) == BR_ATTACH_RETRY)
    {
      if (list[i].retries < 255)
        list[i].retries++;
      if (!is_pending && find_record(pendingAttach, rec.obj, rec.bhv) < 0)
      {
        if (pendingAttach.size() == pendingAttach.capacity())
          pendingAttach.reserve((pendingAttach.size() / 32 + 1) * 32);
        pendingAttach.push_back(list[i]);
      }
      continue;
    }
    if ((r & BR_ATTACH_KEEP) == BR_ATTACH_KEEP)
      continue;
    rec.bhv->registerShortcuts(rec.obj);
    rec.obj->eventMask |= rec.bhv->eventMask;
    reportAttach(list, i);
    list.erase(i);
    changed = true;
  }
  return results;
}

void ObjScene::reportAttach(Tab<AttachRecord> &list, int64_t index)
{
  if (!errorHandler || index < 0 || index >= list.size())
    return;
  const AttachRecord &r = list[index];
  if (r.retries == 255)
    reportError(REPORT_WARNING, "[beh] error attaching behaviour[%d]:'%s' for object:[%p] more than 255 times", r.bhv->id,
      get_behaviour_name(r.bhv), r.obj);
  else if (r.retries >= 1)
    reportError(REPORT_WARNING, "[beh] error attaching behaviour[%d]:'%s' for object:[%p] %d times", r.bhv->id,
      get_behaviour_name(r.bhv), r.obj, int(r.retries));
}

void ObjScene::dropAttachRecords(Object *obj)
{
  for (int64_t i = pendingAttach.size() - 1; i >= 0; i--)
    if (pendingAttach[i].obj == obj)
    {
      reportAttach(pendingAttach, i);
      pendingAttach.erase(i);
    }
}

int ObjScene::indexOfChild(const Object *parent, const Object *child) const
{
  for (int64_t i = parent->children.size() - 1; i >= 0; i--)
    if (parent->children[i] == child)
      return int(i);
  return -1;
}

void ObjScene::setObjectLine(Object *obj, int line)
{
  if (obj && obj->lineN != -2 && obj->colN != -2)
    obj->lineN = int16_t(line);
}
} // namespace vxgui
