// The layout of what changed only: each object marked for layout is sized again from the
// lowest object whose own sizing reads nothing outside its subtree, and that subtree is placed
// again where its parent's flow put it as long as the new size cannot move anything else; what
// cannot be proved so goes up to the parent, and what cannot be bounded at all goes back to
// the whole-tree pass (which redoes everything, so a refusal midway loses nothing).
#include "internal/guiLayout.h"

#include <vector>

namespace vxgui
{
using namespace layout;

namespace
{
// More marked objects than this in one update: the whole-tree pass is the cheaper walk.
constexpr int64_t MAX_BOUNDED_MARKS = 64;

constexpr uint32_t LAYOUT_BHV_BITS = BM_LAYOUT_BEFORE | BM_LAYOUT_AFTER | BM_LAYOUT_MOVED | BM_LAYOUT_FILTER;

bool is_vertical(const Object *o)
{
  int f = dyn_int(o->dynProps, PROP_FLOW, FLOW_NONE);
  return f == FLOW_VERTICAL || f == FLOW_V_FLOW;
}

// The geometry a parent's passes read of a child.
struct Geometry
{
  int32_t w, h;
  int16_t margin[4];
  bool operator==(const Geometry &o) const
  {
    return w == o.w && h == o.h && margin[0] == o.margin[0] && margin[1] == o.margin[1] && margin[2] == o.margin[2] &&
           margin[3] == o.margin[3];
  }
};
Geometry geometry_of(const IRenderElem &e) { return {e.w, e.h, {e.margin[0], e.margin[1], e.margin[2], e.margin[3]}}; }

// The subtrees this update sized and placed again whole: a later mark inside one of them was
// laid out with it (marks made meanwhile are not in the update's count). Per thread: an update
// runs under its scene's lock, and one scene's update does not run another's.
thread_local std::vector<const Object *> laid_out;

// An object a scrolling box holds apart from its children (a bar): the box's layout pass
// sizes and places it from the box's unscrolled origin once the box's own size is final, so
// it can be laid out again alone at the origin it was placed at while its geometry is kept.
bool held_apart(const Object *o)
{
  const Object *p = o->parent;
  return p && p->re && (p->re->flags & (RE_SCROLL_X | RE_SCROLL_Y)) && p->children.indexOf(const_cast<Object *>(o)) < 0;
}

bool within(const Object *o, const Object *top)
{
  for (; o; o = o->parent)
    if (o == top)
      return true;
  return false;
}

// A parent whose own passes place its other children and size itself alike whatever the
// child's extent across its flow is: one line, no springs, the cross size fixed, no scroll
// range to measure.
bool cross_change_is_contained(Object *p, int cross_axis)
{
  const IRenderElem &pe = *p->re;
  if (!(pe.flags & (cross_axis ? RE_HEIGHT_FIXED : RE_WIDTH_FIXED)) || (pe.flags & (RE_SCROLL_X | RE_SCROLL_Y)))
    return false;
  const bool vertical = is_vertical(p);
  bool first = true;
  for (const Object *c : p->children)
  {
    if (c->dynProps.stateFlags & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING))
      return false;
    if ((c->dynProps.stateFlags & OS_HIDE) || is_out_of_flow(position_mode(c)))
      continue;
    const int brk = vertical ? c->colN : c->lineN, other = vertical ? c->lineN : c->colN;
    if (!first && brk != -1 && brk != -2 && other != -2)
      return false;
    first = false;
  }
  return true;
}
// A parent whose size is final before its pass sizes any child, and stays so: both sizes
// given by its own expressions (never by its content), room left in both, no scroll range, not
// a table, not a spring itself. What a child that is no spring reads of such a parent's size in
// the whole-tree pass is what it reads of it now (the spring units the pass sets are read by
// springs alone, and a unit that is or becomes a spring goes to the parent anyway).
bool size_final_before_children(const Object *p)
{
  const IRenderElem *pe = p->re;
  return pe && pe->w > 0 && pe->h > 0 && !(pe->flags & (RE_WIDTH_AUTO | RE_HEIGHT_AUTO | RE_SCROLL_X | RE_SCROLL_Y)) &&
         (pe->flags & (RE_WIDTH_FIXED | RE_HEIGHT_FIXED)) == (RE_WIDTH_FIXED | RE_HEIGHT_FIXED) &&
         !(p->dynProps.stateFlags & (OS_TABLE | OS_WIDTH_SPRING | OS_HEIGHT_SPRING));
}
} // namespace

bool ObjScene::relayoutOne(Object *obj)
{
  // The chain up to the root: an object outside the tree or under a hidden ancestor is not laid
  // out by the whole-tree pass either; a frozen one keeps what it has only in that pass's way.
  // Below an ancestor that moves its children after placing them (flow alignment, tables,
  // behaviours that take part in layout) the subtree is that ancestor's.
  // Above an object held apart the holder's pass is no floor: it places that object alone.
  Object *floor = nullptr;
  const Object *top = obj;
  bool above_held = false;
  for (Object *a = obj->parent; a; a = a->parent)
  {
    above_held |= held_apart(top);
    top = a;
    const uint32_t sf = a->dynProps.stateFlags;
    if (sf & OS_FROZEN)
      return false;
    if (sf & OS_HIDE)
      return true;
    if (!above_held && (!a->re || (sf & (OS_TABLE | OS_ORDER_POPUP)) || (a->eventMask & LAYOUT_BHV_BITS) ||
                         dyn_int(a->dynProps, PROP_FLOW_ALIGN, FLOW_ALIGN_START) != FLOW_ALIGN_START))
      floor = a;
  }
  if (top != root || (obj->dynProps.stateFlags & OS_FROZEN))
    return top != root;
  for (const Object *done : laid_out)
    if (within(obj, done))
      return true;

  Object *unit = floor ? floor : obj;
  // A mark that may move the object in its parent's flow, or one of a hidden object (which left
  // the flow, or came back to it), is its parent's to lay out.
  // (An object held apart is in no flow.)
  if (unit == obj && (!obj->re || ((obj->changes & CHANGE_LAYOUT) &&
                                    ((obj->placeMayMove && !held_apart(obj)) || (obj->dynProps.stateFlags & OS_HIDE)))))
    unit = obj->parent;
  const bool size_again = unit != obj || (obj->changes & CHANGE_LAYOUT);

  while (unit && unit != root && unit->re)
  {
    Object *p = unit->parent;
    const uint32_t sf = unit->dynProps.stateFlags;
    const int mode = position_mode(unit);
    const bool was_spring = sf & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING);
    if (was_spring || (sf & (OS_ORDER_POPUP | OS_HIDE)) || !p->re || p->re->w == 0 || p->re->h == 0 ||
        (p->dynProps.stateFlags & OS_TABLE))
    {
      unit = p;
      continue;
    }
    const Geometry before = geometry_of(*unit->re);
    const bool apart = held_apart(unit);
    if (apart && before.w == 0 && before.h == 0)
    {
      // Not laid out yet (or hidden until now): the holder decides what room it takes.
      unit = p;
      continue;
    }
    if (size_again || unit != obj)
    {
      // The timer records the sizing makes again.
      for (int64_t i = actHandlers.size() - 1; i >= 0; i--)
        if (within(actHandlers[i].obj, unit))
          actHandlers.erase(i);
      const uint32_t reads = contextReads;
      // Under a parent whose size is final its size is no read of a state between two values:
      // only the reads past the parent (an ancestor chain) count then.
      layoutScope = !was_spring && size_final_before_children(p) ? nullptr : unit;
      mark_springs(unit);
      unit->recalcSize(false);
      layoutScope = nullptr;
      // A size that read the parent's state (sized by the parent's own pass, which leaves that
      // state between two values) or became a spring is the parent's to give.
      // (What is held apart is sized in the holder's placement, where every size is final
      // in the whole-tree pass too: what it reads outside reads the same.)
      if ((contextReads != reads && !apart) || (unit->dynProps.stateFlags & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING)) ||
          !unit->re)
      {
        unit = p;
        continue;
      }
    }
    const Geometry after = geometry_of(*unit->re);
    // What the holder keeps apart it measures (a bar's room): only the same geometry is contained.
    bool contained = before == after || (!apart && (is_out_of_flow(mode) || mode == POS_FIXED));
    if (!contained && !apart && mode == POS_STATIC)
    {
      // A change across the parent's flow alone, in a parent that such a change cannot move.
      const int m = is_vertical(p) ? 1 : 0, c = 1 - m;
      const IPoint2i ob = {before.w + (before.margin[0] > 0 ? before.margin[0] : 0) +
                             (before.margin[2] > 0 ? before.margin[2] : 0),
        before.h + (before.margin[1] > 0 ? before.margin[1] : 0) + (before.margin[3] > 0 ? before.margin[3] : 0)};
      const IPoint2i oa = unit->re->getOuterSize();
      const bool margins_kept = before.margin[m] == after.margin[m] && before.margin[m + 2] == after.margin[m + 2];
      contained = margins_kept && axis_of(ob, m) == axis_of(oa, m) && cross_change_is_contained(p, c);
    }
    if (!contained)
    {
      unit = p;
      continue;
    }
    const IPoint2i origin = unit->placedOrigin;
    unit->recalcPos(origin, unit->placedMargin[0], unit->placedMargin[1], false);
    if (size_again || unit != obj)
      laid_out.push_back(unit);
    return true;
  }
  return false;
}

bool ObjScene::relayoutMarked()
{
  if (!root || !root->re || changeQueue.size() > MAX_BOUNDED_MARKS)
    return false;
  // The queue grows while the layout runs (a table writes its cells' sizes): the marks made
  // before it are the ones to lay out.
  const int64_t count = changeQueue.size();
  laid_out.clear();
  bool bounded = true;
  for (int64_t i = 0; i < count && bounded; i++)
  {
    Object *o = resolve(changeQueue[i]);
    if (!o || !(o->changes & (CHANGE_LAYOUT | CHANGE_PLACE)))
      continue;
    bounded = o != root && relayoutOne(o);
  }
  laid_out.clear();
  return bounded;
}
} // namespace vxgui
