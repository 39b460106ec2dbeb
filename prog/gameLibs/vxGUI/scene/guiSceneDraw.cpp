// The draw pass: the tree in child order, deferred objects after it, rotated subtrees under a
// pushed transform; the transforms recorded for hit tests.
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <gui/vx_guiDrawContext.h>
#include <gui/vx_stdGuiRender.h>

#include <algorithm>
#include <math.h>
#include <stdint.h>
#include <string.h>

namespace vxgui
{
namespace
{
int opacity_of(const Object *o, int dyn_id, int dyn_default, int limit)
{
  int v = o->dynProps.getInt(dyn_id, dyn_default);
  return v < limit ? v : limit;
}

constexpr uint32_t NOT_HIT = OS_ORDER_POPUP | OS_HIDE | OS_NONE | OS_DISABLED;

void unite(int32_t box[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
  box[0] = std::min(box[0], x0);
  box[1] = std::min(box[1], y0);
  box[2] = std::max(box[2], x1);
  box[3] = std::max(box[3], y1);
}

// The box of what this draw made of o's subtree that childAt can reach through o: its element
// (through its transform, with a pixel to spare for the rounding of the point) and its
// children's boxes. A child that childAt would enter without this pass having drawn it (one
// drawn only in the separate pass, or below a behaviour that draws its subtree) leaves the box
// open.
void record_hit_box(Object *o)
{
  ObjScene &s = *o->scene;
  int32_t box[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  if (const IRenderElem *e = o->re)
    if (e->w > 0 && e->h > 0)
    {
      if (o->transformIdx >= 0 && o->transformIdx < s.transforms.size())
      {
        const float *m = s.transforms[o->transformIdx].m;
        float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
        for (int k = 0; k < 4; k++)
        {
          float cx = float(k & 1 ? e->x + e->w + 2 : e->x - 2), cy = float(k & 2 ? e->y + e->h + 2 : e->y - 2);
          float p[2] = {m[0] * cx + m[1] * cy + m[2], m[3] * cx + m[4] * cy + m[5]};
          for (int a = 0; a < 2; a++)
          {
            lo[a] = std::min(lo[a], p[a]);
            hi[a] = std::max(hi[a], p[a]);
          }
        }
        auto clamp = [](float v) { return int32_t(std::max(-1e9f, std::min(1e9f, v))); };
        unite(box, clamp(floorf(lo[0])) - 1, clamp(floorf(lo[1])) - 1, clamp(ceilf(hi[0])) + 1, clamp(ceilf(hi[1])) + 1);
      }
      else
        unite(box, e->x, e->y, e->x + e->w, e->y + e->h);
    }
  for (const Object *c : o->children)
  {
    if (c->dynProps.stateFlags & (OS_ORDER_POPUP | OS_HIDE | OS_NONE))
      continue;
    if (c->hitBoxEpoch != s.hitEpoch)
    {
      unite(box, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
      break;
    }
    unite(box, c->hitBox[0], c->hitBox[1], c->hitBox[2], c->hitBox[3]);
  }
  memcpy(o->hitBox, box, sizeof(box));
  o->hitBoxEpoch = s.hitEpoch;
}

// What an element draws may reach this far past its box (borders, shades).
constexpr int DRAW_SLACK = 8;

// Passes o's subtree by when nothing of it can show inside the viewport v (left, top, right,
// bottom): every element lies wholly outside it, and nothing draws by other means (a
// behaviour's own drawing, a rotation, a popup drawn later, a fading second element). One walk
// tests and leaves what the draw pass leaves on an unseen subtree: the transform, the viewport
// each element keeps for its hit tests (none of them inside it), the list of drawn objects
// input walks, and hit boxes that take no point. False as soon as something can show: the
// caller then draws the subtree, which writes all of that again, after dropping what this walk
// added to the drawn list.
bool pass_if_unseen(Object *o, const float v[4])
{
  const uint32_t sf = o->dynProps.stateFlags;
  if (sf & (OS_HIDE | OS_NONE | OS_SEPARATE_DRAW))
    return true;
  if ((sf & OS_ORDER_POPUP) || (o->eventMask & BM_RENDER) || o->rotCs >= -1 || o->re2)
    return false;
  IRenderElem *e = o->re;
  if (e && float(e->x + e->w + DRAW_SLACK) > v[0] && float(e->x - DRAW_SLACK) < v[2] &&
      float(e->y + e->h + DRAW_SLACK) > v[1] && float(e->y - DRAW_SLACK) < v[3])
    return false;
  ObjScene &s = *o->scene;
  o->transformIdx = s.curTransform;
  if (e)
  {
    e->isSelfVisible();
    if (!(sf & OS_NOT_DRAWN_LISTED))
      s.drawnObjs.push_back(o);
  }
  for (Object *c : o->children)
    if (!pass_if_unseen(c, v))
      return false;
  o->hitBox[0] = o->hitBox[1] = INT32_MAX;
  o->hitBox[2] = o->hitBox[3] = INT32_MIN;
  o->hitBoxEpoch = s.hitEpoch;
  return true;
}

void run_sequence(IRenderElem *e, int opacity)
{
  e->drawBackground(opacity);
  e->beginContentClip();
  if (e->isSelfVisible())
    e->drawContent(opacity);
  e->endContentClip();
  e->drawForeground(opacity);
}
} // namespace

void Object::draw(Tab<Object *> &deferred, int mode)
{
  uint32_t sf = dynProps.stateFlags;
  if (sf & (OS_HIDE | OS_NONE))
    return;
  if ((sf & OS_SEPARATE_DRAW) && mode != 2)
    return;
  if (mode == 0 && (sf & OS_ORDER_POPUP))
  {
    deferred.push_back(this);
    return;
  }
  bool rotated = false;
  float saved[6];
  int saved_cur = scene->curTransform;
  if (rotCs >= -1)
  {
    IPoint2i base;
    if (rotCs == 0)
      base = re ? IPoint2i{re->x, re->y} : IPoint2i{};
    else if (rotCs > 0)
    {
      const Object *a = this;
      for (int i = 0; i < rotCs && a; i++)
        a = a->parent;
      if (a && a->re)
        base = IPoint2i{a->re->x, a->re->y};
    }
    StdGuiRender::get_transform(saved, false);
    StdGuiRender::set_rotation(true, float(base.x) + rotCentreX, float(base.y) + rotCentreY, rotAngle, 0);
    scene->pushTransform();
    rotated = true;
  }
  transformIdx = scene->curTransform;
  auto restore = [&] {
    if (rotated)
    {
      StdGuiRender::set_transform(saved);
      scene->curTransform = saved_cur;
    }
  };

  if (eventMask & BM_RENDER)
  {
    int opacity = opacity_of(this, PROP_TRANSPARENT_NOW, 100, finalProps().getInt(PROP_TRANSPARENT, 100));
    for (int64_t i = 0; i < behaviours.size(); i++)
    {
      IBehaviour *b = behaviours[i];
      if (!(b->eventMask & BM_RENDER))
        continue;
      if (!(sf & OS_NOT_DRAWN_LISTED))
        scene->drawnObjs.push_back(this);
      if (b->onRender(this, opacity, deferred))
      {
        restore();
        return;
      }
      for (int64_t k = scene->drawnObjs.size() - 1; k >= 0; k--)
        if (scene->drawnObjs[k] == this)
          scene->drawnObjs.erase(k);
    }
  }

  int opacity = 100;
  if (re)
  {
    int g = finalProps().getInt(PROP_TRANSPARENT, 100);
    if (re2)
    {
      re2->x = re->x;
      re2->y = re->y;
      re2->w = re->w;
      re2->h = re->h;
      int o2 = opacity_of(this, PROP_TRANSPARENT_NOW_RE2, 0, g);
      run_sequence(re2, o2);
      if (o2 <= 0)
      {
        if (re2 != re)
          re2->delRef();
        re2 = nullptr;
      }
    }
    opacity = opacity_of(this, PROP_TRANSPARENT_NOW, 100, g);
    re->drawBackground(opacity);
    re->beginContentClip();
    if (re->isSelfVisible())
      re->drawContent(opacity);
    if (!(sf & OS_NOT_DRAWN_LISTED))
      scene->drawnObjs.push_back(this);
  }
  // A child wholly outside the viewport is not drawn (nor walked again by hit tests): a long
  // scrolled list costs what shows of it. Under a rotation the viewport is no bound.
  float view[4];
  const bool cull = scene->curTransform < 0 && !children.empty();
  if (cull)
    gui_renderer().get_viewport(view);
  for (int64_t i = 0; i < children.size(); i++)
  {
    const int64_t listed = scene->drawnObjs.size();
    if (cull && pass_if_unseen(children[i], view))
      continue;
    if (scene->drawnObjs.size() > listed)
      scene->drawnObjs.resize(listed);
    children[i]->draw(deferred, 0);
  }
  if (re)
  {
    re->endContentClip();
    re->drawForeground(opacity);
  }
  record_hit_box(this);
  restore();
}

bool Object::drawAt(int dx, int dy)
{
  uint32_t sf = dynProps.stateFlags;
  if (sf & (OS_HIDE | OS_NONE))
    return true;
  if (re)
  {
    int g = finalProps().getInt(PROP_TRANSPARENT, 100);
    if (re2)
    {
      re2->x = re->x + dx;
      re2->y = re->y + dy;
      re2->w = re->w;
      re2->h = re->h;
      int o2 = opacity_of(this, PROP_TRANSPARENT_NOW_RE2, 0, g);
      run_sequence(re2, o2);
      if (o2 <= 0)
      {
        if (re2 != re)
          re2->delRef();
        re2 = nullptr;
      }
    }
    int x0 = re->x + dx, y0 = re->y + dy;
    if (!re->isRectVisible(x0, y0, x0 + re->w, y0 + re->h))
      return false;
    int opacity = opacity_of(this, PROP_TRANSPARENT_NOW, 100, g);
    re->x += dx;
    re->y += dy;
    re->drawBackground(opacity);
    re->beginContentClip();
    re->drawContent(opacity);
    re->endContentClip();
    re->drawForeground(opacity);
    re->x -= dx;
    re->y -= dy;
    if (!(sf & OS_NOT_DRAWN_LISTED))
      scene->drawnObjs.push_back(this);
  }
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->drawAt(dx, dy);
  return true;
}

bool Object::pointInElem(int x, int y)
{
  if (!re || (dynProps.stateFlags & OS_HIDE))
    return false;
  if (transformIdx >= 0 && scene)
    scene->untransformPoint(transformIdx, x, y);
  return re->isPointInside(x, y);
}

bool Object::pointInElemMargin(int x, int y)
{
  if (!re || (dynProps.stateFlags & OS_HIDE))
    return false;
  if (transformIdx >= 0 && scene)
    scene->untransformPoint(transformIdx, x, y);
  return re->isPointNear(x, y, scene ? scene->touchMargin : 0);
}

bool Object::pointInObj(int x, int y, bool skip_elem)
{
  if (!skip_elem && pointInElem(x, y))
    return true;
  if (!(eventMask & BM_POINT_TEST))
    return false;
  for (int64_t i = 0; i < behaviours.size(); i++)
    if (behaviours[i]->eventMask & BM_POINT_TEST)
    {
      IPoint2i point{x, y};
      if (behaviours[i]->onCommand(this, {BhvCmd::PointTest, VT_NONE, &point}))
        return true;
    }
  return false;
}

Object *Object::childAt(int x, int y)
{
  if (modalCounter > 0)
    return nullptr;
  // The last child that yields a match wins, so the walk goes from the last child back and
  // stops at the first match. A subtree drawn in this epoch whose box misses the point holds
  // no match.
  const uint32_t epoch = scene ? scene->hitEpoch : 0;
  Object *const *kids = children.data();
  for (int64_t i = children.size() - 1; i >= 0; i--)
  {
    Object *c = kids[i];
    if (c->hitBoxEpoch == epoch && (x < c->hitBox[0] || y < c->hitBox[1] || x >= c->hitBox[2] || y >= c->hitBox[3]))
      continue;
    if (c->dynProps.stateFlags & NOT_HIT)
      continue;
    if (!c->children.empty())
    {
      Object *d = c->childAt(x, y);
      if (d && d->re && !(d->dynProps.stateFlags & NOT_HIT) && d->modalCounter <= 0 && d->pointInElem(x, y))
        return d;
    }
    if (c->re && c->pointInElem(x, y))
      return c;
  }
  return nullptr;
}

void ObjScene::render()
{
  Entry lock(*this);
  if (!(flags & SF_ACTIVE))
    return;
  drawPasses++;
  paintDue = false;
  takeDueUpdate();
  nextHitEpoch();
  curTransform = -1;
  transforms.clear();
  invTransforms.clear();
  invTransformReady.clear();
  StdGuiRender::reset_transform();
  relem_no_transform = 1;
  deferredDraw.clear();
  drawnObjs.clear();
  if (root)
    root->draw(deferredDraw, 0);
  for (int64_t i = 0; i < deferredDraw.size(); i++)
  {
    Tab<Object *> nested;
    deferredDraw[i]->draw(nested, 1);
    if (!nested.empty())
      deferredDraw.insert(i + 1, nested.data(), nested.size());
  }
  StdGuiRender::set_font_fx(0, 0, 0, E3DCOLOR(0), 0);
  StdGuiRender::reset_transform();
  relem_no_transform = 1;
}

void ObjScene::pushTransform()
{
  if (transforms.size() == transforms.capacity())
    transforms.reserve(((transforms.size() + 4) / 4) * 4);
  Transform t;
  StdGuiRender::get_transform(t.m, true);
  curTransform = int32_t(transforms.size());
  transforms.push_back(t);
}

void ObjScene::untransformPoint(int index, int &x, int &y)
{
  if (index < 0 || index >= transforms.size())
    return;
  if (invTransformReady.size() <= index)
    invTransformReady.resize(index + 1);
  if (!invTransformReady[index])
  {
    invTransforms.resize(invTransformReady.size());
    StdGuiRender::inverse_transform(transforms[index].m, invTransforms[index].m);
    invTransformReady[index] = 1;
  }
  const float *m = invTransforms[index].m;
  float fx = float(x), fy = float(y);
  x = int(m[0] * fx + m[1] * fy + m[2]);
  y = int(m[3] * fx + m[4] * fy + m[5]);
}
} // namespace vxgui
