// The object's setters: every list that must agree written in one place, a change mark only
// for a real change, and the mark's kind chosen by what the property does.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <algorithm>
#include <functional>
#include <stdio.h>
#include <vector>

namespace vxgui
{
namespace
{
// Properties that only change how an object looks, never its size or its place.
bool is_paint_only(int id)
{
  switch (id)
  {
    case PROP_COLOR:
    case PROP_COLOR_FACTOR:
    case PROP_TEXT_SHADE:
    case PROP_TEXT_SHADE_F:
    case PROP_TEXT_SHADE_COLOR:
    case PROP_FOREGROUND_COLOR:
    case PROP_FOREGROUND_ROTATION:
    case PROP_BACKGROUND_COLOR:
    case PROP_BACKGROUND_ROTATION:
    case PROP_TRANSPARENT:
    case PROP_FOCUS_COLOR:
    case PROP_BORDER_COLOR:
    case PROP_CURSOR_COLOR:
    case PROP_SECTOR_ANGLE_1:
    case PROP_SECTOR_ANGLE_2: return true;
    default: return false;
  }
}

// Properties nothing draws or lays out: what a pointer or a timer reads when it comes.
bool is_unseen(int id)
{
  switch (id)
  {
    case PROP_TOOLTIP:
    case PROP_TOOLTIP_FLOAT:
    case PROP_TOOLTIP_SCREEN_OFFSET:
    case PROP_TIMEOUT:
    case PROP_TOOLTIP_TIMEOUT:
    case PROP_CURSOR:
    case PROP_NOTIFY:
    case PROP_DRAG_SUPPORT:
    case PROP_DRAG_CLONE:
    case PROP_PARED_TEXT: return true;
    default: return false;
  }
}

// The state bits a draw shows (the rest are bookkeeping).
constexpr uint32_t SHOWN_STATE = OS_SELECTED | OS_SELECTED_BORDER | OS_DISABLED | OS_DISABLED_BY_ANCESTOR | OS_CARET_SHOWN;
constexpr uint32_t LAID_OUT_STATE = OS_HIDE | OS_NONE | OS_ORDER_POPUP | OS_TABLE;
} // namespace

PropsLook props_look(const Object &obj)
{
  // A word at a time over (id, interned pointer) pairs: the pool keeps one copy of each text,
  // so equal pointers are equal values. Each step is one-to-one in the state and in the word,
  // so a list that differs in a single word always gives another fingerprint.
  PropsLook look;
  uint64_t h[2] = {1469598103934665603ull, 1469598103934665603ull};
  auto mix = [](uint64_t &v, uint64_t x) {
    v = (v ^ x) * 0x9E3779B97F4A7C15ull;
    v ^= v >> 32;
  };
  for (const StProps::Prop &p : obj.finalProps().props)
  {
    uint64_t &v = h[is_paint_only(p.id) ? 1 : 0];
    mix(v, uint64_t(uint32_t(p.id)));
    mix(v, uint64_t(uintptr_t(p.str)));
  }
  for (int32_t id : obj.finalProps().bhvIds)
    mix(h[0], uint64_t(uint32_t(id)));
  mix(h[0], obj.dynProps.stateFlags & LAID_OUT_STATE);
  mix(h[1], obj.dynProps.stateFlags & SHOWN_STATE);
  look.layout = h[0];
  look.paint = h[1];
  return look;
}

BhvData *Object::findBhvDataRaw(const IBehaviour *b) const
{
  for (const BhvSlot &s : bhvSlots)
    if (s.bhv == b)
      return s.data;
  return nullptr;
}

void Object::addBhvData(const IBehaviour *b, BhvData *d) { bhvSlots.push_back(BhvSlot{b, d}); }

void Object::dropBhvData(const IBehaviour *b)
{
  for (int64_t i = 0; i < bhvSlots.size(); i++)
    if (bhvSlots[i].bhv == b)
    {
      BhvData *d = bhvSlots[i].data;
      bhvSlots.erase(i);
      delete d;
      return;
    }
}

void Object::freeBhvData()
{
  while (!bhvSlots.empty())
  {
    BhvData *d = bhvSlots.back().data;
    bhvSlots.pop_back();
    delete d;
  }
}

uint8_t Object::marks_for_prop(int id)
{
  if (is_unseen(id))
    return 0;
  if (is_paint_only(id))
    return CHANGE_PAINT;
  return CHANGE_LAYOUT | CHANGE_PAINT;
}

void Object::markPropChanged(int id)
{
  // A new text or font changes what the object measures, nothing of how its parent places it.
  markChangedReach(marks_for_prop(id), id == PROP_TEXT || id == PROP_FONT);
  // A property the style rules test can turn their match: this object is restyled, and the
  // objects matched through it when a rule tests it on an ancestor or a sibling.
  if (!scene || id < 0 || id >= scene->selectorUse.size() || !scene->selectorUse[id])
    return;
  markForApply();
  scene->markDependants(this, scene->selectorUse[id]);
}

void Object::markChanged(uint8_t what) { markChangedReach(what, false); }

void Object::listForRestyle()
{
  if (!scene || restyleListed)
    return;
  if (liveIndex < 0)
  {
    // Without a handle the list cannot hold it: the scene restyles by whole-tree walks.
    scene->restyleListLost = true;
    return;
  }
  restyleListed = true;
  scene->restyleList.push_back(handle());
}

void Object::keepListedIfPending()
{
  if (!restyleListed && (dynProps.stateFlags & (OS_APPLY_NEEDED | OS_DERIVED_BITS_NEEDED)))
    listForRestyle();
}

void Object::markChangedReach(uint8_t what, bool own_size_only)
{
  if (!what)
    return;
  if ((what & CHANGE_LAYOUT) && !own_size_only)
    placeMayMove = true;
  const uint8_t was = changes;
  changes |= what;
  if (!was && scene)
    scene->queueChange(this);
}

bool Object::setProp(int id, const char *text)
{
  // The own list interns (a text already in the pool is kept as it is, anything else is
  // copied, the pool regathered first when it is full); the final list takes the interned
  // pointer, so no second copy is made and nothing is read from a pool a regather retired.
  bool changed = ownProps_.setStr(id, text);
  changed |= finalProps_.setStr(id, ownProps().getStr(id));
  if (changed)
    markPropChanged(id);
  return changed;
}

bool Object::setPropLatent(int id, const char *text)
{
  bool changed = ownProps_.setStr(id, text);
  changed |= finalProps_.setStr(id, ownProps().getStr(id));
  return changed;
}

bool Object::setPropKeyword(int id, int keyword_ofs)
{
  bool changed = ownProps_.setStrOfs(id, keyword_ofs);
  changed |= finalProps_.setStrOfs(id, keyword_ofs);
  if (changed)
    markPropChanged(id);
  return changed;
}

bool Object::setPropInt(int id, int value)
{
  char buf[16];
  snprintf(buf, sizeof(buf), "%d", value);
  return setProp(id, buf);
}

bool Object::setPropPoint(int id, int x, int y)
{
  char buf[32];
  snprintf(buf, sizeof(buf), "%d,%d", x, y);
  return setProp(id, buf);
}

bool Object::setStyleProp(int id, const char *text)
{
  bool changed = styleProps_.setStr(id, text);
  if (text)
    changed |= finalProps_.setStr(id, styleProps().getStr(id));
  if (changed)
    markPropChanged(id);
  return changed;
}

bool Object::setStateBits(uint32_t set, uint32_t clear)
{
  const uint32_t was = dynProps.stateFlags;
  const uint32_t now = (was | set) & ~clear;
  if (now == was)
    return false;
  dynProps.stateFlags = now;
  const uint32_t diff = now ^ was;
  markChanged(uint8_t((diff & LAID_OUT_STATE ? CHANGE_LAYOUT | CHANGE_PAINT : 0) | (diff & SHOWN_STATE ? CHANGE_PAINT : 0)));
  return true;
}

bool Object::setCssStateBits(uint32_t set, uint32_t clear)
{
  const uint32_t was = dynProps.cssState;
  const uint32_t now = (was | set) & ~clear;
  if (now == was)
    return false;
  dynProps.cssState = now;
  markForApply();
  if (scene && scene->selectorStateUse & (ObjScene::SEL_ANCESTOR | ObjScene::SEL_SIBLING))
    scene->markDependants(this, scene->selectorStateUse & (ObjScene::SEL_ANCESTOR | ObjScene::SEL_SIBLING));
  return true;
}

bool Object::setPropText(int id, const char *text)
{
  if (!ownProps_.setPropText(id, text))
    return false;
  markForApplyLatent();
  return true;
}

bool Object::clearProps()
{
  if (!ownProps().count() && !styleProps().count() && !finalProps().count() && ownProps().bhvIds.empty() &&
      styleProps().bhvIds.empty() && finalProps().bhvIds.empty())
    return false;
  ownProps_.clear();
  styleProps_.clear();
  finalProps_.clear();
  markForApply();
  markChanged(CHANGE_LAYOUT | CHANGE_PAINT);
  return true;
}

bool Object::setBehaviour(const char *name)
{
  Tab<int32_t> ids;
  int id = lookup_behaviour_id(name);
  if (id >= 0 && find_behaviour_by_id(id))
    ids.push_back(id);
  return setBehaviourIds(ids);
}

bool Object::setBehaviourIds(const Tab<int32_t> &ids, bool style)
{
  Tab<int32_t> &list = style ? styleProps_.bhvIds : ownProps_.bhvIds;
  bool same = ids.size() == list.size();
  for (int64_t i = 0; same && i < ids.size(); i++)
    same = ids[i] == list[i];
  if (same)
    return false;
  list = ids;
  markForApply();
  return true;
}

void Object::markChildListChanged(std::span<Object *const> joined, std::span<Object *const> left,
  std::span<Object *const> adopted)
{
  // Its size and its place in its parent's flow follow its content.
  markChanged(CHANGE_LAYOUT | CHANGE_PAINT);
  if (!scene)
    return;
  const uint8_t use = scene->selectorUseAny;
  if ((use & ObjScene::SEL_SIBLING) && !children.empty())
  {
    // A child that joined has other siblings to match through: it and its subtree match anew.
    for (Object *c : joined)
    {
      c->markForApply();
      scene->markDependants(c, ObjScene::SEL_ANCESTOR);
    }
    // A compound matched on a sibling may be held by any child of the parent: every child's
    // match (and that of the objects below it) can turn, but only where a child that came or
    // went may hold the compound and no child that stayed surely does. So taking children one
    // by one restyles the rest only for those a sibling rule sees.
    if (scene->siblingMatchMayTurn(this, joined, left))
    {
      children[0]->markForApply();
      scene->markDependants(children[0], ObjScene::SEL_SIBLING);
    }
  }
  // A child under a new parent matches its rules anew, and so does its subtree where the rules
  // test ancestors.
  for (Object *c : adopted)
  {
    c->markForApply();
    if (use & ObjScene::SEL_ANCESTOR)
      scene->markDependants(c, ObjScene::SEL_ANCESTOR);
  }
}

void Object::insertChildAt(int index, Object *child)
{
  if (!child)
    return;
  const int64_t n = children.size();
  children.insert(index < 0 || index > n ? n : index, child);
  const bool adopted = child->parent != this;
  child->parent = this;
  Object *const one[] = {child};
  markChildListChanged(one, {}, adopted ? std::span<Object *const>(one) : std::span<Object *const>());
}

Object *Object::takeChildAt(int index)
{
  if (index < 0 || index >= children.size())
    return nullptr;
  Object *child = children[index];
  children.erase(index);
  Object *const one[] = {child};
  markChildListChanged({}, one, {});
  return child;
}

Object *Object::takeChild(Object *child)
{
  const int64_t at = child ? children.indexOf(child) : -1;
  return at < 0 ? nullptr : takeChildAt(int(at));
}

bool Object::clearChildren()
{
  if (children.empty())
    return false;
  // No child is left whose match could turn: the list alone is marked.
  children.clear();
  markChildListChanged({}, {}, {});
  return true;
}

bool Object::setChildren(const Tab<Object *> &list)
{
  bool same = list.size() == children.size();
  for (int64_t i = 0; same && i < list.size(); i++)
    same = list[i] == children[i] && list[i]->parent == this;
  if (same)
    return false;
  std::vector<Object *> adopted;
  for (Object *c : list)
    if (c->parent != this)
      adopted.push_back(c);
  // Who joined and who left, in one pass over each list; only sibling rules ask.
  std::vector<Object *> joined, left;
  if (scene && (scene->selectorUseAny & ObjScene::SEL_SIBLING))
  {
    for (Object *c : children)
      c->listSide = 1;
    for (Object *c : list)
    {
      if (!c->listSide)
        joined.push_back(c);
      c->listSide |= 2;
    }
    for (Object *c : children)
      if (c->listSide == 1)
        left.push_back(c);
    for (Object *c : children)
      c->listSide = 0;
    for (Object *c : list)
      c->listSide = 0;
    std::sort(joined.begin(), joined.end(), std::less<const Object *>());
  }
  // Copied before the list changes: list may be this object's own.
  Tab<Object *> copy(list);
  children.swap(copy);
  for (Object *c : children)
    c->parent = this;
  markChildListChanged(joined, left, adopted);
  return true;
}

bool Object::setElemPos(int x, int y)
{
  if (!re || (re->x == x && re->y == y))
    return false;
  moveBy(x - re->x, y - re->y);
  markChanged(CHANGE_PAINT);
  return true;
}
} // namespace vxgui
