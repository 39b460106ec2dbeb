// The draw pass: the tree in child order, deferred objects after it, rotated subtrees under a
// pushed transform; the transforms recorded for hit tests.
#include <vxGuiScene.h>

#include <gui/vx_guiDrawContext.h>
#include <gui/vx_stdGuiRender.h>

namespace vxgui
{
namespace
{
// The limit caps the dynamic value but doesn't raise it: with a limit of 50, 80 gives 50 and 30
// stays 30.
int opacity_of(const Object *o, int dyn_id, int dyn_default, int limit)
{
  int v = o->dynProps.getInt(dyn_id, dyn_default);
  return v < limit ? v : limit;
}

// Draws an element in one go, with nothing between content and foreground. An element that is not
// self-visible loses just its content; background and foreground are still drawn.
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

// Mode 0 is the walk through the tree and mode 1 the later draw of a deferred object. A hidden
// object returns at once and takes its whole subtree with it.
void Object::draw(Tab<Object *> &deferred, int mode)
{
  uint32_t sf = dynProps.stateFlags;
  if (sf & (OS_HIDE | OS_NONE))
    return;
  if ((sf & OS_SEPARATE_DRAW) && mode != 2)
    return;
  // A popup puts itself in the list instead of drawing, so it later comes out above the tree and
  // outside its ancestors' clip and rotation. Mode 1 passes this test, or it would be queued
  // again.
  if (mode == 0 && (sf & OS_ORDER_POPUP))
  {
    deferred.push_back(this);
    return;
  }
  bool rotated = false;
  float saved[6];
  int saved_cur = scene->curTransform;
  // rotCs picks the corner the rotation centre is measured from: 0 is the object's own element, 2
  // its grandparent's, and -1 leaves base at its default. Values below -1 mean no rotation.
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
    // The old transform has to be saved before set_rotation, and pushTransform has to follow it,
    // because it records the transform then in force.
    StdGuiRender::get_transform(saved, false);
    StdGuiRender::set_rotation(true, float(base.x) + rotCentreX, float(base.y) + rotCentreY, rotAngle, 0);
    scene->pushTransform();
    rotated = true;
  }
  // An object without a rotation of its own takes the index of its nearest rotated ancestor, or
  // -1, which untransformPoint ignores.
  transformIdx = scene->curTransform;
  // Must run on each way out below. It resets the index but leaves the recorded transform in the
  // list, where hit tests need it after the draw.
  auto restore = [&] {
    if (rotated)
    {
      StdGuiRender::set_transform(saved);
      scene->curTransform = saved_cur;
    }
  };

  if (eventMask & BM_RENDER)
  {
    int opacity = opacity_of(this, PROP_TRANSPARENT_NOW, 100, finalProps.getInt(PROP_TRANSPARENT, 100));
    for (int64_t i = 0; i < behaviours.size(); i++)
    {
      IBehaviour *b = behaviours[i];
      if (!(b->eventMask & BM_RENDER))
        continue;
      if (!(sf & OS_NOT_DRAWN_LISTED))
        scene->drawnObjs.push_back(this);
      // True means the behaviour has drawn the object, so the usual drawing and the children are
      // skipped. On false the entry just listed is taken out again, since the usual path below
      // adds its own.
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
    int g = finalProps.getInt(PROP_TRANSPARENT, 100);
    if (re2)
    {
      // The second element follows the place of re and is drawn beneath it. Its opacity defaults
      // to 0, so without the dynamic property it is drawn once and then let go.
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
  // Children are drawn inside this element's content clip and before its foreground. They get mode
  // 0 even under a deferred object, so a popup inside a popup is queued in turn.
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->draw(deferred, 0);
  if (re)
  {
    re->endContentClip();
    re->drawForeground(opacity);
  }
  restore();
}

void ObjScene::render()
{
  if (!(flags & SF_ACTIVE))
    return;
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
  // The list grows during the loop, hence the index. Nested popups go right after the one that
  // queued them: if A in [A, B] yields C, the order becomes A, C, B.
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

// The inverse is computed for the first point that needs it and kept until render clears the
// lists. An index out of range leaves the point unchanged.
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
  // Both inputs are copied because x is overwritten before y is computed. The casts then cut
  // toward zero, so 3.9 becomes 3.
  float fx = float(x), fy = float(y);
  x = int(m[0] * fx + m[1] * fy + m[2]);
  y = int(m[3] * fx + m[4] * fy + m[5]);
}
} // namespace vxgui
