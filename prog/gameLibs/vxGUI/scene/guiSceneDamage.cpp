// The scene's screen damage: the boxes of the shown objects before and after an update, and
// what no box bounds.
#include <vxGUI/vxGuiSceneDamage.h>
#include <vxGUI/vxGuiScene.h>

#include <algorithm>
#include <stdint.h>
#include <unordered_map>

namespace vxgui
{
namespace
{
// Anti-aliased edges, focus outlines and text that leans past its box.
constexpr int32_t SPARE = 2;

SceneDamage::Box element_box(const Object *o)
{
  SceneDamage::Box b;
  if (const IRenderElem *e = o->re)
    if (e->w > 0 && e->h > 0)
      b = {e->x - SPARE, e->y - SPARE, e->x + e->w + SPARE, e->y + e->h + SPARE};
  return b;
}

// What a leaf draws, where its element can bound it more closely than its box (a text's ink):
// nothing else may draw for it (a behaviour, a second element of a transition). False: its box.
bool ink_box(const Object *o, SceneDamage::Box &out)
{
  IRenderElem *e = o->re;
  if (!e || o->re2 || !o->children.empty() || (o->eventMask & BM_RENDER))
    return false;
  int32_t b[4] = {0, 0, 0, 0};
  if (!e->elemCommand(ELEM_CMD_INK_BOX, nullptr, b))
    return false;
  out = {b[0], b[1], b[2], b[3]};
  return true;
}

// A leaf whose element draws a fill that nothing else of it depends on (a progress bar): the
// fill's box, and what else may change its look (its element's own count of changes and the
// object's paint properties). Same conditions as ink_box: nothing else may draw for it.
bool fill_box(const Object *o, SceneDamage::Box &out, uint64_t &look)
{
  IRenderElem *e = o->re;
  if (!e || o->re2 || !o->children.empty() || (o->eventMask & BM_RENDER))
    return false;
  int32_t b[5] = {0, 0, 0, 0, 0};
  if (!e->elemCommand(ELEM_CMD_FILL_BOX, nullptr, b))
    return false;
  out = {b[0], b[1], b[2], b[3]};
  look = (uint64_t(uint32_t(b[4])) << 32 ^ props_look(*o).paint);
  return true;
}

// Where two fills from one corner differ: between their ends (with room for filtering at the
// end); nothing known when neither fills anything.
SceneDamage::Box fill_change(const SceneDamage::Box &a, const SceneDamage::Box &b)
{
  SceneDamage::Box d;
  if (a.empty() && b.empty())
    return d;
  if (a.empty() || b.empty())
    d = a.empty() ? b : a;
  else if (a.x0 != b.x0 || a.y0 != b.y0)
    d = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  else if (a.y1 == b.y1)
    d = {std::min(a.x1, b.x1), a.y0, std::max(a.x1, b.x1), a.y1};
  else if (a.x1 == b.x1)
    d = {a.x0, std::min(a.y1, b.y1), a.x1, std::max(a.y1, b.y1)};
  else
    d = {a.x0, a.y0, std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
  return {d.x0 - SPARE, d.y0 - SPARE, d.x1 + SPARE, d.y1 + SPARE};
}

void unite(SceneDamage::Box &a, const SceneDamage::Box &b)
{
  if (b.empty())
    return;
  if (a.empty())
  {
    a = b;
    return;
  }
  a.x0 = std::min(a.x0, b.x0);
  a.y0 = std::min(a.y0, b.y0);
  a.x1 = std::max(a.x1, b.x1);
  a.y1 = std::max(a.y1, b.y1);
}

int64_t area_of(const SceneDamage::Box &b) { return b.empty() ? 0 : int64_t(b.x1 - b.x0) * (b.y1 - b.y0); }

SceneDamage::Box united(SceneDamage::Box a, const SceneDamage::Box &b)
{
  unite(a, b);
  return a;
}

// Two boxes are drawn as one where their union costs hardly more than the two: what it adds
// between them is less than the smaller of the two (a pass per box costs a walk of the scene).
bool worth_joining(const SceneDamage::Box &a, const SceneDamage::Box &b)
{
  const int64_t extra = area_of(united(a, b)) - area_of(a) - area_of(b);
  return extra <= std::min(area_of(a), area_of(b));
}

bool same(const SceneDamage::Box &a, const SceneDamage::Box &b)
{
  return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// What the draw pass draws: the tree without hidden subtrees.
template <typename F>
void walk_shown(const Object *o, bool transformed, F &&f)
{
  if (o->dynProps.stateFlags & (OS_HIDE | OS_NONE))
    return;
  transformed |= o->rotCs >= -1;
  f(o, transformed);
  for (const Object *c : o->children)
    walk_shown(c, transformed, f);
}
} // namespace

bool ObjScene::unmarkedChangeDue(bool count_paint) const
{
  if ((count_paint && paintDue) || !transitionObjs.empty() || (flags & SF_HOVER_REFRESH))
    return true;
  return timedUpdateAt && timedUpdateAt <= gui_time_msec(*context);
}

void SceneDamage::snapshot(const ObjScene &scene, std::vector<Shown> &out) const
{
  out.clear();
  if (scene.root)
    walk_shown(scene.root, false, [&out](const Object *o, bool t) { out.push_back(Shown{o, element_box(o), t}); });
}

bool SceneDamage::compareRest(size_t from)
{
  // Objects of the common start cannot come again (each is listed once), so the rest of each
  // list holds the same objects in another order, new ones and gone ones.
  std::unordered_map<const Object *, const Shown *> rest;
  for (size_t k = from; k < was.size(); k++)
    rest[was[k].obj] = &was[k];
  for (size_t k = from; k < now.size(); k++)
  {
    const Shown &s = now[k];
    auto it = rest.find(s.obj);
    const Shown *before = it != rest.end() ? it->second : nullptr;
    if (before)
      rest.erase(it);
    if (before && same(before->box, s.box) && before->transformed == s.transformed)
      continue;
    // Its ink known is no longer where it drew (it moved, came or went).
    forget(s.obj);
    if (s.transformed || (before && before->transformed))
      return false;
    add(s.box);
    if (before)
      add(before->box);
  }
  for (const auto &[o, s] : rest)
  {
    forget(o);
    if (s->transformed)
      return false;
    add(s->box);
  }
  return true;
}

// Whether o is in the drawn tree (it and its ancestors shown, up to the root), and whether it
// or an ancestor is transformed.
static bool shown_in(const ObjScene &scene, const Object *o, bool &transformed)
{
  transformed = false;
  const Object *last = o;
  for (const Object *p = o; p; p = p->parent)
  {
    if (p->dynProps.stateFlags & (OS_HIDE | OS_NONE))
      return false;
    transformed |= p->rotCs >= -1;
    last = p;
  }
  return last == scene.root;
}

void SceneDamage::add(const Box &b)
{
  if (b.empty())
    return;
  unite(area, b);
  Box box = b;
  // Joined boxes may now meet others: join until none is worth it.
  for (bool joined = true; joined;)
  {
    joined = false;
    for (size_t k = 0; k < parts.size(); k++)
      if (worth_joining(parts[k], box))
      {
        box = united(parts[k], box);
        parts.erase(parts.begin() + ptrdiff_t(k));
        joined = true;
        break;
      }
  }
  if (parts.size() < MAX_BOXES)
  {
    parts.push_back(box);
    return;
  }
  // Too many places: the new box joins the one it grows least.
  size_t best = 0;
  int64_t growth = INT64_MAX;
  for (size_t k = 0; k < parts.size(); k++)
  {
    const int64_t g = area_of(united(parts[k], box)) - area_of(parts[k]);
    if (g < growth)
      growth = g, best = k;
  }
  const Box grown = united(parts[best], box);
  parts.erase(parts.begin() + ptrdiff_t(best));
  // The grown box may meet the others now: added again, it joins them.
  add(grown);
}

void SceneDamage::forget(const Object *o)
{
  inkDrawn.erase(o);
  fillDrawn.erase(o);
}

void SceneDamage::noteFocus(const ObjScene &scene)
{
  // The focus moved: what the elements draw for it (a caret, a ring) follows no mark.
  if (scene.selObj != focus)
    whole = true;
  focus = scene.selObj;
}

void SceneDamage::before(ObjScene &scene)
{
  walking = false;
  // An update someone else ran (a dump's, an input script's) took marks this one never saw.
  if (known && scene.fullUpdates != knownUpdates)
    whole = true;
  noteFocus(scene);
  if (whole)
    return;
  if (!scene.root || !(scene.flags & SF_ACTIVE) || scene.unmarkedChangeDue(!pending))
  {
    whole = true;
    return;
  }
  if (scene.markedObjects().empty() && !(scene.flags & SF_CHANGED))
    return; // the update does nothing
  snapshot(scene, was);
  updated.clear();
  scene.updatedObjectsLog = &updated;
  walking = true;
}

void SceneDamage::after(ObjScene &scene)
{
  known = true;
  knownUpdates = scene.fullUpdates;
  noteFocus(scene);
  if (!walking)
    return;
  walking = false;
  scene.updatedObjectsLog = nullptr;
  pending = true;
  snapshot(scene, now);
  // Every box that moved, grew, appeared or went: side by side while the tree kept its shape,
  // object by object from where it did not.
  size_t i = 0;
  for (const size_t common = std::min(was.size(), now.size()); i < common && was[i].obj == now[i].obj; i++)
  {
    const Shown &a = was[i], &b = now[i];
    if (same(a.box, b.box) && a.transformed == b.transformed)
      continue;
    forget(a.obj);
    if (a.transformed || b.transformed)
    {
      whole = true;
      return;
    }
    add(a.box);
    add(b.box);
  }
  if ((i < was.size() || i < now.size()) && !compareRest(i))
  {
    whole = true;
    return;
  }
  // What the marked objects draw now: their subtrees (a behaviour may draw for its children).
  for (ObjHandle h : updated)
  {
    const Object *o = resolve(h);
    bool transformed = false;
    if (!o || !shown_in(scene, o, transformed))
      continue; // not shown (its old box, if it was, is in already)
    // A fill: what lies between its end now and its end when last drawn, while nothing else
    // of its look changed (known when its last change was seen here; else its whole box).
    Box fillNow;
    uint64_t look = 0;
    if (!transformed && fill_box(o, fillNow, look))
    {
      auto then = fillDrawn.find(o);
      const Box d = then != fillDrawn.end() && then->second.look == look ? fill_change(then->second.box, fillNow) : Box{};
      add(d.empty() ? element_box(o) : d);
      if (fillDrawn.size() >= 4096)
        fillDrawn.clear();
      fillDrawn[o] = FillDrawn{fillNow, look};
      continue;
    }
    fillDrawn.erase(o);
    // A leaf whose element bounds its ink: its ink now and the ink it was last drawn with (known
    // when its last change was seen here; else its whole box).
    Box inkNow;
    if (!transformed && ink_box(o, inkNow))
    {
      auto then = inkDrawn.find(o);
      if (then != inkDrawn.end())
        add(then->second);
      else
        walk_shown(o, false, [&](const Object *c, bool) { add(element_box(c)); });
      add(inkNow);
      if (inkDrawn.size() >= 4096)
        inkDrawn.clear(); // objects that came and went; the next change of each draws its box
      inkDrawn[o] = inkNow;
      continue;
    }
    inkDrawn.erase(o);
    walk_shown(o, transformed, [&](const Object *c, bool t) {
      transformed |= t;
      add(element_box(c));
    });
    if (transformed)
    {
      whole = true;
      return;
    }
  }
  was.clear();
}

bool SceneDamage::takeWhole(Box &out)
{
  std::vector<Box> boxes;
  return takeWhole(out, boxes);
}

bool SceneDamage::takeWhole(Box &out, std::vector<Box> &boxes)
{
  const bool w = whole;
  // A whole frame draws what no change here was seen to change: the inks and fills known go
  // with it.
  if (w)
  {
    inkDrawn.clear();
    fillDrawn.clear();
  }
  out = w ? Box{} : area;
  boxes.clear();
  if (!w)
    boxes.swap(parts);
  whole = false;
  pending = false;
  area = Box{};
  parts.clear();
  return w;
}
} // namespace vxgui
