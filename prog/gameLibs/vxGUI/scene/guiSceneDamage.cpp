// The scene's screen damage: the boxes of the shown objects before and after an update, and
// what no box bounds.
#include <vxGUI/vxGuiSceneDamage.h>
#include <vxGUI/vxGuiScene.h>

#include <algorithm>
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
    if (s.transformed || (before && before->transformed))
      return false;
    add(s.box);
    if (before)
      add(before->box);
  }
  for (const auto &[o, s] : rest)
  {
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

void SceneDamage::add(const Box &b) { unite(area, b); }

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
  const bool w = whole;
  out = w ? Box{} : area;
  whole = false;
  pending = false;
  area = Box{};
  return w;
}
} // namespace vxgui
