// What the scene knows of its changes: the queue of marked objects, the restyle marks of the
// objects whose rules read what changed, the restyle of the listed objects alone, and the
// answer to when the next update and draw are due.
#include <vxGUI/vxGuiScene.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace vxgui
{
namespace
{
void mark_subtree(Object *o)
{
  o->markForApply();
  for (Object *c : o->children)
    mark_subtree(c);
}

// More listed objects than this: the whole-tree walk is the cheaper restyle.
constexpr int64_t MAX_BOUNDED_RESTYLES = 64;
// Rounds of a bounded restyle (a rebuild that marks objects for the next one, as
// "css-hier-invalidate" does): more and the whole-tree walk takes over.
constexpr int MAX_RESTYLE_ROUNDS = 8;
constexpr uint32_t RESTYLE_BITS = OS_APPLY_NEEDED | OS_DERIVED_BITS_NEEDED;

// A listed object and its place: the child indices from the root down, so that sorting by
// them gives the order in which the whole-tree walk meets the objects.
struct Placed
{
  ObjHandle h;
  std::vector<int32_t> path;
};

// What the whole-tree walk from root would do with obj: false when it never reaches it (an
// object outside the tree or below a frozen one); else hidden tells whether it or an ancestor
// is hidden, and path (when asked) holds its place.
bool place_of(const Object *root, const Object *obj, bool &hidden, std::vector<int32_t> *path)
{
  if (path)
    path->clear();
  hidden = false;
  const Object *o = obj;
  for (int depth = 0; o->parent; o = o->parent)
  {
    if ((o->dynProps.stateFlags & OS_FROZEN) || ++depth > MAX_TREE_DEPTH + 1)
      return false;
    hidden |= o->isHidden();
    const int64_t i = o->parent->children.indexOf(const_cast<Object *>(o));
    if (i < 0)
      return false;
    if (path)
      path->push_back(int32_t(i));
  }
  if (o != root || (o->dynProps.stateFlags & OS_FROZEN))
    return false;
  hidden |= o->isHidden();
  if (path)
    std::reverse(path->begin(), path->end());
  return true;
}

// Whether the walk would do anything with obj: rebuild it, or give it the derived bits it
// kept while hidden.
bool restyle_due(const Object *root, const Object *obj, std::vector<int32_t> *path)
{
  const uint32_t sf = obj->dynProps.stateFlags;
  if (!(sf & RESTYLE_BITS))
    return false;
  bool hidden;
  if (!place_of(root, obj, hidden, path))
    return false;
  return (sf & OS_APPLY_NEEDED) || !hidden;
}

bool is_ancestor(const Object *a, const Object *o)
{
  for (const Object *p = o->parent; p; p = p->parent)
    if (p == a)
      return true;
  return false;
}
} // namespace

void ObjScene::compactRestyleList()
{
  int64_t kept = 0;
  for (int64_t i = 0; i < restyleList.size(); i++)
  {
    const ObjHandle h = restyleList[i];
    Object *o = resolve(h);
    if (!o)
      continue;
    if (!(o->dynProps.stateFlags & RESTYLE_BITS))
    {
      o->restyleListed = false;
      continue;
    }
    restyleList[kept++] = h;
  }
  restyleList.resize(kept);
}

bool ObjScene::restyleListed()
{
  // One round: every listed object the walk would rebuild, in the walk's order, each told of
  // its applied style once the objects below it are done, as the walk does on its way back.
  Tab<AttachRecord> records;
  std::vector<Placed> work;
  std::vector<int32_t> path;
  bool finished = false;
  for (int round = 0; round < MAX_RESTYLE_ROUNDS && restyleList.size() <= MAX_BOUNDED_RESTYLES; round++)
  {
    work.clear();
    for (int64_t i = 0; i < restyleList.size(); i++)
      if (const Object *o = resolve(restyleList[i]); o && restyle_due(root, o, &path))
        work.push_back(Placed{restyleList[i], path});
    if (work.empty())
    {
      finished = true;
      break;
    }
    std::sort(work.begin(), work.end(), [](const Placed &a, const Placed &b) { return a.path < b.path; });
    Tab<ObjHandle> open;
    auto close = [&open](const Object *next) {
      while (!open.empty())
      {
        Object *top = resolve(open.back());
        if (top && next && is_ancestor(top, next))
          return;
        open.pop_back();
        if (top)
          top->tellStyleApplied();
      }
    };
    for (const Placed &p : work)
    {
      Object *o = resolve(p.h);
      // An earlier rebuild of the round may have moved, hidden or applied it.
      if (!o || !restyle_due(root, o, nullptr))
        continue;
      close(o);
      bool parent_hidden = false;
      for (const Object *a = o->parent; a; a = a->parent)
        parent_hidden |= a->isHidden();
      bool hidden;
      if (o->applyOwn(records, true, parent_hidden, hidden))
        open.push_back(p.h);
    }
    close(nullptr);
    compactRestyleList();
  }
  if (!finished)
    // Marks that kept coming: the walk finishes what the rounds began.
    root->applyPass(records, true, false, false);
  compactRestyleList();
  bool changed = false;
  processAttach(records, changed);
  return finished;
}

void ObjScene::restyleChanged()
{
  Entry lock(*this);
  if (!root)
    return;
  if (restyleListLost || restyleList.size() > MAX_BOUNDED_RESTYLES)
  {
    wholeTreeRestyles++;
    applyRootProps(true);
  }
  else if (restyleListed())
    boundedRestyles++;
  else
    wholeTreeRestyles++;
}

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

bool ObjScene::siblingMatchMayTurn(const Object *parent, std::span<Object *const> joined,
  std::span<Object *const> left) const
{
  // The matcher asks whether any child of the parent holds a sibling compound (and the rest of
  // the chain from that child's parent): the answer turns only when the children that came or
  // went may hold it and no child that stayed surely does. Where a child stands never counts.
  // A child lent to the list by another parent goes on from that parent: it proves nothing.
  const char *any = anyValue();
  const auto stayed = [parent, joined](const Object *c) {
    return c->parent == parent && !std::binary_search(joined.begin(), joined.end(), c, std::less<const Object *>());
  };
  for (const CssCond *cond : siblingConds)
  {
    // A compound that may also be held by an ancestor of the sibling is not bound to the list.
    if (cond->combinator & CSS_COMB_DESCENDANT)
      return true;
    const auto seen = [&] {
      for (std::span<Object *const> side : {joined, left})
        for (const Object *c : side)
          if (css_compound_may_hold(cond, c, any, ruleDeclared))
            return true;
      return false;
    };
    const auto held = [&] {
      for (const Object *c : parent->children)
        if (stayed(c) && css_compound_holds_settled(cond, c, any, ruleDeclared))
          return true;
      return false;
    };
    // The cheaper question first: a few children that came or went, else a child that stayed
    // (the first holder ends the search).
    const bool few = joined.size() + left.size() <= 4;
    if (few ? seen() && !held() : !held() && seen())
      return true;
  }
  return false;
}

void ObjScene::buildSelectorUse()
{
  selectorUse.clear();
  selectorStateUse = 0;
  selectorUseAny = 0;
  siblingConds.clear();
  ruleDeclared.clear();
  auto note = [this](const CssCond *c, uint8_t use) {
    selectorUseAny |= use;
    if (c->stateMask)
      selectorStateUse |= use;
    if (use == SEL_SIBLING)
      siblingConds.push_back(c);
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
    for (const StProps::Prop &p : r->props.props)
    {
      if (p.id < 0)
        continue;
      while (ruleDeclared.size() <= p.id)
        ruleDeclared.push_back(0);
      ruleDeclared[p.id] = 1;
    }
  }
}

void ObjScene::clearChangeMarks()
{
  // What stays marked for a restyle after the whole update (an object it does not show) keeps
  // its restyle bit for the update that shows it; its mark is no news for the next frame.
  if (updatedObjectsLog)
    updatedObjectsLog->append(changeQueue.data(), changeQueue.size());
  for (ObjHandle h : changeQueue)
    if (Object *o = resolve(h))
    {
      o->changes = 0;
      o->placeMayMove = false;
    }
  changeQueue.clear();
}

bool ObjScene::changesShow() const
{
  for (ObjHandle h : changeQueue)
    if (const Object *o = resolve(h); o && (o->changes & (CHANGE_PAINT | CHANGE_PLACE | CHANGE_LAYOUT)))
      return true;
  return false;
}

void ObjScene::requestUpdateIn(int ms)
{
  const int64_t now = gui_time_msec(*context);
  int64_t at = now + (ms > 0 ? ms : 0);
  if (!at)
    at = 1;
  // A time already due waits for its draw: a request made meanwhile (the next caret blink)
  // follows it rather than being lost under it.
  int64_t &slot = (timedUpdateAt && timedUpdateAt <= now) ? laterUpdateAt : timedUpdateAt;
  if (!slot || at < slot)
    slot = at;
}

void ObjScene::takeDueUpdate()
{
  if (timedUpdateAt && timedUpdateAt <= gui_time_msec(*context))
  {
    timedUpdateAt = laterUpdateAt;
    laterUpdateAt = 0;
  }
}

int ObjScene::nextUpdateDelay() const
{
  // The elements asked for their next frame read the scene's clock.
  GuiContextScope scope(*context);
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
  const int64_t now = gui_time_msec(*context);
  if (timedUpdateAt)
    take(timedUpdateAt - now);
  // A tooltip waiting for its delay shows when the delay has passed.
  if (tooltip && (tooltip->state & 0x4) && tooltip->delay > 0)
    take(int64_t((tooltip->delay - tooltip->elapsed) * 1000.f));
  return int(std::min<int64_t>(best, INT32_MAX));
}
} // namespace vxgui
