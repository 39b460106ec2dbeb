// The object's life, its property stack, tree searches and behaviour commands.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiCss.h>
#include <vxGUI/vxGuiScene.h>

#include <memory/vx_memBase.h>

#include <atomic>
#include <new>
#include <string.h>

#include <string>

namespace vxgui
{
namespace
{
// Carries an object from construction to destruction and serves its tree and behaviours in
// between. The constructor draws a serial, enters the live table and asks for a restyle; the
// destructor undoes this step by step, calling behaviours and the scene while the object is still
// in the live table. pushProps and popProps keep a stack of saved property lists, linked through
// two pointers stored in the dynamic properties themselves. The remaining methods search the
// subtree, reorder siblings and pass commands to behaviours, whose combined eventMask decides
// whether a command is tried at all.
std::atomic<int32_t> serial_counter{0};

// The StProps pointer lies under PROP_LAST_DYN_PROPS_PTR and the DynProps pointer under
// PROP_LAST_ST_PROPS_PTR. pushProps stores them the same way; changing one side alone would read a
// pointer as the wrong type.
StProps *saved_st(const DynProps &d) { return d.getPtr<StProps>(PROP_LAST_DYN_PROPS_PTR); }
DynProps *saved_dyn(const DynProps &d) { return d.getPtr<DynProps>(PROP_LAST_ST_PROPS_PTR); }
} // namespace

// 0 until the first object is made: the constructor increments before it takes the value, so
// serials start at 1.
int32_t last_object_serial() { return serial_counter.load(); }

namespace
{
// Two nulls select the global operator new and delete.
ObjectAllocator object_allocator = {nullptr, nullptr};
} // namespace

// Both functions must be given, else the pair falls back to the global operators. Memory is
// released by whichever pair is set at that time, so change it only while no object is alive. The
// previous pair is returned for restoring.
ObjectAllocator set_object_allocator(ObjectAllocator a)
{
  ObjectAllocator prev = object_allocator;
  object_allocator = a.alloc && a.free ? a : ObjectAllocator{nullptr, nullptr};
  return prev;
}

void *Object::operator new(size_t size)
{
  void *p = object_allocator.alloc ? object_allocator.alloc(size) : ::operator new(size);
  // The allocator's null becomes an exception, because a throwing operator new must not return
  // null: the constructor would run on it.
  if (!p)
    throw std::bad_alloc();
  return p;
}

void Object::operator delete(void *p)
{
  if (!p)
    return;
  if (object_allocator.free)
    object_allocator.free(p);
  else
    ::operator delete(p);
}

// The property holds 64 bits that resolve_bits turns into an object, not a pointer to use
// directly. A null holder or a missing property gives null.
Object *held_object(const Object *holder, int id)
{
  int64_t bits;
  return holder && holder->dynProps.get64(id, bits) ? resolve_bits(uint64_t(bits)) : nullptr;
}

int Object::depth() const
{
  int d = 0;
  for (const Object *p = parent; p; p = p->parent)
    d++;
  return d;
}

// Sets the parent link only; adding the object to the parent's children is left to the caller. A
// null scene is accepted and leaves the three lists without a string table.
Object::Object(ObjScene *s, Object *p, int16_t line_n, int16_t col_n) :
  scene(s),
  parent(p),
  finalProps_(s ? s->strTable : nullptr),
  lineN(line_n),
  colN(col_n),
  styleProps_(s ? s->strTable : nullptr),
  ownProps_(s ? s->strTable : nullptr)
{
  // Must come before live_table::add, which is given the serial. The atomic increment keeps
  // serials distinct across threads.
  serial = ++serial_counter;
  dynProps.stateFlags = OS_APPLY_NEEDED;
  liveIndex = live_table::add(this, scene, serial);
  listForRestyle();
}

Object::~Object()
{
  // When re and re2 are the same element, this only clears re, and the delRef below gives up the
  // one shared reference.
  releaseCurrentElem();
  if (re2)
  {
    re2->delRef();
    re2 = nullptr;
  }
  int64_t n = behaviours.size();
  // The list is bounded by both its old and its current size, since detach may shrink it or add to
  // it.
  for (int64_t i = 0; i < n && i < behaviours.size(); i++)
    behaviours[i]->detach(this);
  freeBhvData();
  if (customData)
  {
    // The listener is told while customData is still set, so it can read the pointer from the
    // object.
    if (scene && scene->userEventNotify)
      scene->userEventNotify->onCustomDataReleased(this);
    customData = nullptr;
  }
  if (scene)
    scene->forgetObject(this, true);
  while (!children.empty())
  {
    Object *c = children.back();
    // The child leaves the list before it is destroyed, so the loop moves on and code run
    // meanwhile does not find it among the children.
    children.pop_back();
    ObjScene::destroyObject(c);
  }
  freePropStack();
  live_table::remove(liveIndex);
  liveIndex = -1;
  tag = uint32_t(-1);
  scene = nullptr;
}

void Object::releaseCurrentElem()
{
  if (!re)
    return;
  // re2 being the same element holds no reference of its own: it takes this one over, so the
  // previous look stays alive while it fades.
  if (re != re2)
    re->delRef();
  re = nullptr;
}

void Object::freePropStack()
{
  StProps *sp = saved_st(dynProps);
  DynProps *dp = saved_dyn(dynProps);
  // Nothing saved: the dying object's list goes as a whole, the two ids with it.
  if (!sp && !dp)
    return;
  while (sp || dp)
  {
    // Each saved DynProps holds the pointers to the pair below it, so they are read before it is
    // deleted. After two pushes the walk frees the second pair, then the first, then stops on
    // nulls.
    StProps *next_sp = dp ? saved_st(*dp) : nullptr;
    DynProps *next_dp = dp ? saved_dyn(*dp) : nullptr;
    delete sp;
    delete dp;
    sp = next_sp;
    dp = next_dp;
  }
  dynProps.remove(PROP_LAST_DYN_PROPS_PTR);
  dynProps.remove(PROP_LAST_ST_PROPS_PTR);
}

bool Object::createRendElem()
{
  // Cleared before the attempt, so a failed creation is not repeated until recomputeProps sets the
  // bit again.
  dynProps.stateFlags &= ~uint32_t(OS_RECREATE_ELEM);
  int type = find_rend_elem_type(finalProps().getStr(PROP_RE_TYPE));
  releaseCurrentElem();
  IRenderElem *e = create_rend_elem(type);
  markForApplyLatent();
  if (!e)
  {
    const char *name = ownProps().getStr(PROP_RE_TYPE);
    if (!name)
      name = finalProps().getStr(PROP_RE_TYPE);
    if (scene && scene->firstReport(this, (std::string("re-type ") + (name ? name : "")).c_str()))
      scene->reportAt(source, REPORT_FATAL, "not 're' created: %s | %d", ownProps().getStr(PROP_RE_TYPE), type);
    return false;
  }
  // recomputeProps compares this with the type the properties name to decide whether the element
  // must be replaced.
  e->typeId = type;
  re = e;
  e->attach(this);
  return true;
}

void Object::invalidateProps()
{
  // A behaviour may write 0 here to refuse, which spares the whole subtree, as the children are
  // then not visited.
  uint8_t consent = 1;
  sendBhvCommand(BhvCmd::Refresh, VT_BOOL, &consent);
  if (!consent)
    return;
  markForApply();
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->invalidateProps();
}

// Leaves the final lists with the own values alone; what style rules added is missing until the
// next apply.
void Object::resetFinalProps()
{
  finalProps_.copyFrom(ownProps());
  for (Object *c : children)
    c->resetFinalProps();
}

void Object::pushProps()
{
  StProps *sp = new StProps(ownProps().strTable);
  sp->copyFrom(ownProps());
  DynProps *dp = new DynProps;
  // Copied before the two pointers are overwritten below, so the saved list still points to the
  // previous pair. That is the stack's link.
  dp->copyFrom(dynProps);
  // The line and column are plain fields, not properties, so they travel inside the saved copy;
  // popProps takes them out again.
  dp->setInt(PROP_LINE_N, lineN);
  dp->setInt(PROP_COL_N, colN);
  dynProps.setPtr(PROP_LAST_DYN_PROPS_PTR, sp);
  dynProps.setPtr(PROP_LAST_ST_PROPS_PTR, dp);
}

void Object::popProps()
{
  StProps *sp = saved_st(dynProps);
  if (!sp)
  {
    if (scene)
      scene->reportError(REPORT_ERROR, "no props to pop: %p", this);
    return;
  }
  ownProps_.copyFrom(*sp);
  delete sp;
  dynProps.remove(PROP_LAST_DYN_PROPS_PTR);
  if (scene)
    scene->stopTransition(this, false);
  DynProps *dp = saved_dyn(dynProps);
  if (!dp)
    return;
  int v;
  if (dp->get(PROP_LINE_N, v))
    lineN = int16_t(v);
  if (dp->get(PROP_COL_N, v))
    colN = int16_t(v);
  dp->remove(PROP_LINE_N);
  dp->remove(PROP_COL_N);
  // Selection is not rolled back: an object pushed while unselected and selected since stays
  // selected after the pop.
  dp->stateFlags = (dp->stateFlags & ~uint32_t(OS_SELECTED)) | (dynProps.stateFlags & OS_SELECTED);
  // Also brings back the pointers to the next older pair, so another popProps finds it.
  dynProps.copyFrom(*dp);
  delete dp;
  // The restored flags may carry an apply that was pending at the time of the push.
  keepListedIfPending();
}

bool Object::reinternOwnLists()
{
  if (!styleProps_.reintern() || !ownProps_.reintern() || !finalProps_.reintern())
    return false;
  // Goes down the property stack, as the saved lists refer to the string table too. A false result
  // stops at once, with the lists after the failing one left undone.
  for (DynProps *d = &dynProps; d; d = saved_dyn(*d))
    if (StProps *sp = saved_st(*d))
      if (!sp->reintern())
        return false;
  return true;
}

bool Object::reintern()
{
  if (!reinternOwnLists())
    return false;
  for (Object *c : children)
    if (!c->reintern())
      return false;
  return true;
}

// Direct children are all tested before any subtree is entered, but then subtrees are searched one
// after another: a deep match under the first child wins over a grandchild under the second. The
// object itself is not tested.
Object *Object::findById(const char *text, int prop_id, bool recursive) const
{
  for (Object *c : children)
    if (c->finalProps().isStrNoCase(prop_id, text))
      return c;
  if (recursive)
    for (Object *c : children)
      if (Object *found = c->findById(text, prop_id, true))
        return found;
  return nullptr;
}

Object *Object::findBySerial(int s) const
{
  for (Object *c : children)
    if (c->serial == s)
      return c;
  for (Object *c : children)
    if (Object *found = c->findBySerial(s))
      return found;
  return nullptr;
}

// An object is not its own descendant.
bool Object::hasDescendant(const Object *obj) const
{
  for (Object *c : children)
    if (c == obj)
      return true;
  for (Object *c : children)
    if (c->hasDescendant(obj))
      return true;
  return false;
}

// The old data is reported before the pointer changes, also when the same pointer is set again.
void Object::setCustomData(void *data)
{
  if (customData && scene && scene->userEventNotify)
    scene->userEventNotify->onCustomDataReleased(this);
  customData = data;
}

// To be called after the behaviour list changes: sendBhvCommand gives up early when BM_COMMAND is
// missing here.
void Object::updateBhvMask()
{
  uint32_t m = 0;
  for (IBehaviour *b : behaviours)
    m |= b->eventMask;
  eventMask = m;
}

void Object::detachBehaviours()
{
  if (behaviours.empty())
    return;
  for (int64_t i = 0; i < behaviours.size(); i++)
  {
    behaviours[i]->detach(this);
    dropBhvData(behaviours[i]);
  }
  behaviours.clear();
  // The next apply attaches again whatever behaviours the final properties still name.
  markForApply();
  if (scene)
    scene->flags |= SF_CHANGED;
}

// The last sibling counts as the front: bringing b forward in a, b, c gives a, c, b. An object
// already last is left alone.
void Object::bringToFront()
{
  if (!parent)
    return;
  Tab<Object *> &sib = parent->children;
  for (int64_t i = sib.size() - 1; i >= 0; i--)
    if (sib[i] == this)
    {
      if (i != sib.size() - 1)
      {
        sib.erase(i);
        sib.push_back(this);
      }
      return;
    }
}

void Object::swapWith(Object *other)
{
  if (!other || !parent || !other->parent)
    return;
  // Both positions are found before anything is written, so the swap also works when the two share
  // a parent.
  int64_t a = parent->children.indexOf(this), b = other->parent->children.indexOf(other);
  if (a < 0 || b < 0)
    return;
  Object *pa = parent, *pb = other->parent;
  pa->children[a] = other;
  pb->children[b] = this;
  parent = pb;
  other->parent = pa;
  for (Object *o : {this, other})
    if (!o->behaviours.empty())
    {
      o->behaviours.clear();
      o->markForApply();
      if (o->scene)
        o->scene->flags |= SF_CHANGED;
    }
}

void Object::queryBhvRefresh()
{
  // Only the call matters here; the answer the behaviours write is dropped.
  uint8_t flag = 1;
  sendBhvCommand(BhvCmd::Refresh, VT_BOOL, &flag);
}

void Object::applyStyleProp()
{
  const char *style = ownProps().getStr(PROP_STYLE);
  if (!style)
    return;
  // The parse interns every value it reads, and interning may move the pool the style text
  // lies in: it reads a copy.
  char *text = str_dup(style, string_allocator);
  CssErrorInformer informer(scene);
  ParserCssStyle parser(&informer, &styleProps_);
  parse_css_string(&parser, text);
  string_allocator->free(text);
  // The text is parsed once; its values stay in styleProps_, which each rebuild merges last.
  ownProps_.setStr(PROP_STYLE, nullptr);
}

bool Object::sendBhvCommand(const BhvCommand &c, int bhv_id)
{
  if (bhv_id == BHV_NONE || !(eventMask & BM_COMMAND))
    return false;
  for (int64_t i = behaviours.size() - 1; i >= 0; i--)
  {
    // A handler may drop behaviours. If three shrink to one during the call for index 2, index 1
    // is skipped and index 0 still gets the command.
    if (i >= behaviours.size())
      continue;
    IBehaviour *b = behaviours[i];
    if (!(b->eventMask & BM_COMMAND) || (bhv_id != BHV_ALL && b->id != bhv_id))
      continue;
    if (b->onCommand(this, c))
      return true;
  }
  return false;
}

bool Object::sendBhvCommandAll(const BhvCommand &c)
{
  if (!(eventMask & BM_COMMAND))
    return false;
  bool any = false;
  for (int64_t i = behaviours.size() - 1; i >= 0; i--)
  {
    if (i >= behaviours.size())
      continue;
    IBehaviour *b = behaviours[i];
    // The |= does not short-circuit, so later behaviours get the command even after one has
    // returned true.
    if (b->eventMask & BM_COMMAND)
      any |= b->onCommand(this, c);
  }
  return any;
}
} // namespace vxgui
