// The scene's update of what changed: the change queue of marked objects, the restyle of them and
// their dependants, the relayout of the marked chains, and the answer to when the next update
// and draw are due.
#include <vxGuiScene.h>

#include <algorithm>

namespace vxgui
{
namespace
{
// Whether o hangs in its scene's tree (a parent chain up to the root, each link a child of the
// next): an object outside it has nothing on the screen to update.
bool shown_in_tree(const Object *o)
{
  const Object *root = o->scene ? o->scene->root : nullptr;
  for (; o->parent; o = o->parent)
    if (o->dynProps.stateFlags & (OS_HIDE | OS_NONE | OS_FROZEN))
      return false;
  return o == root;
}

void mark_subtree(Object *o)
{
  o->markForApply();
  for (Object *c : o->children)
    mark_subtree(c);
}
} // namespace

void ObjScene::queueChange(Object *obj)
{
  if (changeQueue.size() == changeQueue.capacity())
    changeQueue.reserve(changeQueue.size() < 16 ? 16 : changeQueue.size() * 2);
  changeQueue.push_back(obj->handle());
}

void ObjScene::markDependants(Object *obj, uint8_t use)
{
  if (use & SEL_SIBLING)
  {
    if (Object *p = obj->parent)
      for (Object *c : p->children)
        if (c != obj)
          mark_subtree(c);
  }
  if (use & (SEL_ANCESTOR | SEL_SIBLING))
    for (Object *c : obj->children)
      mark_subtree(c);
}

void ObjScene::buildSelectorUse()
{
  selectorUse.clear();
  selectorStateUse = 0;
  auto note = [this](const CssCond *c, uint8_t use) {
    if (c->stateMask)
      selectorStateUse |= use;
    for (const StProps::Prop &p : c->props.props)
    {
      if (p.id < 0)
        continue;
      while (selectorUse.size() <= p.id)
        selectorUse.push_back(0);
      selectorUse[p.id] |= use;
    }
  };
  for (const CssRule *r : css)
  {
    for (const CssCond *head : r->selectors)
    {
      note(head, SEL_SELF);
      // Each compound further left is matched on an ancestor or a sibling of the one before.
      for (const CssCond *c = head->next; c; c = c->next)
        note(c, (c->combinator & CSS_COMB_SIBLING) ? SEL_SIBLING : SEL_ANCESTOR);
    }
  }
  // A head compound's own property decides its object's match alone: no dependants.
  for (int64_t i = 0; i < selectorUse.size(); i++)
    if (selectorUse[i] == SEL_SELF)
      selectorUse[i] = 0;
  if (selectorStateUse == SEL_SELF)
    selectorStateUse = 0;
}

void ObjScene::clearChangeMarks()
{
  // An object marked for a restyle after the whole update applied it (a behaviour's layout
  // reaction) stays queued for the next update.
  int64_t kept = 0;
  for (ObjHandle h : changeQueue)
    if (Object *o = resolve(h))
    {
      if (o->scene == this && (o->dynProps.stateFlags & OS_APPLY_NEEDED))
      {
        o->changes = CHANGE_STYLE;
        changeQueue[kept++] = h;
      }
      else
        o->changes = 0;
    }
  changeQueue.resize(kept);
}

bool ObjScene::relayoutChain(Object *obj)
{
  for (Object *at = obj; at; at = at->parent)
  {
    if (at == root || !at->parent || !at->placed || !at->re || (at->dynProps.stateFlags & OS_RECREATE_ELEM))
      return false;
    // Tables and springs size their members together: the owner lays them out as a whole.
    if ((at->dynProps.stateFlags & (OS_TABLE | OS_WIDTH_SPRING | OS_HEIGHT_SPRING)) ||
        (at->parent->dynProps.stateFlags & OS_TABLE))
      return false;
    const IPoint2i before = at->re->getOuterSize();
    const int w = at->re->w, h = at->re->h;
    at->recalcSize(false);
    if (!at->re)
      return false;
    if (at->re->getOuterSize() == before && at->re->w == w && at->re->h == h)
    {
      at->recalcPos(IPoint2i{at->placedFrom[0], at->placedFrom[1]}, at->placedMargins[0], at->placedMargins[1], false);
      return true;
    }
  }
  return false;
}

bool ObjScene::updateMarked()
{
  // The marks of this update; marks made while it runs (a behaviour's reaction) go into the
  // queue for the next one unless this one takes them in below.
  Tab<ObjHandle> queue;
  queue.swap(changeQueue);
  bool visible = false;

  // Restyle first: a rebuilt property may add a layout mark.
  Tab<Object *> marked;
  marked.reserve(queue.size());
  for (ObjHandle h : queue)
  {
    Object *o = resolve(h);
    if (!o || o->scene != this)
      continue;
    if (!shown_in_tree(o) && !(o->dynProps.stateFlags & (OS_HIDE | OS_NONE) && o->parent && shown_in_tree(o->parent)))
    {
      // Not on the screen: its marks wait for the whole update that shows it (the restyle
      // bit stays set on the object).
      o->changes = 0;
      continue;
    }
    marked.push_back(o);
  }
  for (Object *o : marked)
    if ((o->changes & CHANGE_STYLE) && (o->dynProps.stateFlags & OS_APPLY_NEEDED))
      o->applyProps(true, false);
  // What the restyle marked anew joins this update.
  // (Each object is queued once until its marks are cleared: these are new ones.)
  for (ObjHandle h : changeQueue)
    if (Object *o = resolve(h); o && o->scene == this && shown_in_tree(o))
      marked.push_back(o);
  changeQueue.clear();
  if (flags & SF_CHANGED)
  {
    for (Object *o : marked)
      o->changes = 0;
    return false;
  }

  // Then the sizes and places: each marked chain from its lowest member.
  partialLayout = true;
  bool whole = false;
  for (Object *o : marked)
  {
    const uint8_t m = o->changes;
    if (m & (CHANGE_LAYOUT | CHANGE_PLACE | CHANGE_PAINT))
      visible = true;
    // An object the restyle hid takes its place in its parent's flow away.
    Object *chain = (o->dynProps.stateFlags & (OS_HIDE | OS_NONE)) ? o->parent : o;
    if (m & CHANGE_LAYOUT)
    {
      if (!chain || !relayoutChain(chain))
      {
        whole = true;
        break;
      }
    }
    else if ((m & CHANGE_PLACE) && o->re && o->placed && o != root)
      o->recalcPos(IPoint2i{o->placedFrom[0], o->placedFrom[1]}, o->placedMargins[0], o->placedMargins[1], false);
    else if ((m & CHANGE_PLACE) && o == root)
    {
      whole = true;
      break;
    }
  }
  partialLayout = false;
  for (Object *o : marked)
    o->changes = 0;
  if (whole)
  {
    flags |= SF_CHANGED;
    return false;
  }
  // A layout that asked for the whole scene (a behaviour's second pass) gets it.
  if (flags & SF_CHANGED)
    return false;
  if (visible)
    paintDue = true;
  partialUpdates++;
  return true;
}

void ObjScene::requestUpdateIn(int ms)
{
  const int64_t at = int64_t(gui_time_msec()) + (ms > 0 ? ms : 0);
  if (!timedUpdateAt || at < timedUpdateAt)
    timedUpdateAt = at ? at : 1;
}

int ObjScene::nextUpdateDelay() const
{
  if (!(flags & SF_ACTIVE))
    return -1;
  if (paintDue || (flags & (SF_CHANGED | SF_HOVER_REFRESH)) || !changeQueue.empty())
    return 0;
  // A transition steps every frame.
  if (!transitionObjs.empty())
    return 0;
  int64_t best = -1;
  auto take = [&best](int64_t ms) {
    if (ms < 0)
      ms = 0;
    if (best < 0 || ms < best)
      best = ms;
  };
  const int64_t now = gui_time_msec();
  if (timedUpdateAt)
    take(timedUpdateAt - now);
  // A tooltip waiting for its delay shows when the delay has passed.
  if (tooltip && (tooltip->state & 0x4) && tooltip->delay > 0)
    take(int64_t((tooltip->delay - tooltip->elapsed) * 1000.f));
  return int(std::min<int64_t>(best, INT32_MAX));
}
} // namespace vxgui
