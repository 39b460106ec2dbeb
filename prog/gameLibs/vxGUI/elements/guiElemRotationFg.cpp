// The rotation element with a foreground: the foreground picture turned on its own.
#include <vxGUI/vxGuiElemRotationFg.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

#include <new>

namespace vxgui
{
RendElemRotationFg::RendElemRotationFg() { fg.picture.owner = this; }

void RendElemRotationFg::readProps(Object *obj)
{
  RendElemRotation::readProps(obj);
  if (!obj || (flags & RE_FROZEN))
    return;
  int blend = 1;
  fg.read(obj, colorFactor, flags, blend);
  fgBlend = blend;
  fgAngle = readAngle(obj, PROP_FOREGROUND_ROTATION);
}

void RendElemRotationFg::sizeChanged(Object *obj)
{
  RendElemRotation::sizeChanged(obj);
  if (obj)
    fg.readPosition(obj);
}

void RendElemRotationFg::updatePictureScale()
{
  RendElemRotation::updatePictureScale();
  fg.updateScale();
}

void RendElemRotationFg::drawForeground(int opacity)
{
  if (!w || !h)
    return;
  E3DCOLOR c = opacity != 100 ? scale_color(fg.color, opacity) : fg.color;
  if (!c.u)
    return;
  Point2 uv0(0, 0), uv1(1, 1);
  if (fg.picture.pictureId != -1)
    gui_picture_source().get_picture_tex_and_uv(fg.picture.pictureId, uv0, uv1);
  IGuiRenderer &r = gui_renderer();
  r.set_texture(fg.picture.textureId);
  r.set_color(c);
  r.set_blend_mode(fgBlend);
  drawTurned(fgAngle, [&] {
    const float p0[2] = {float(x + padding[0]), float(y + padding[1])};
    const float p1[2] = {float(x + w - padding[2]), float(y + h - padding[3])};
    const float u0[2] = {uv0.x, uv0.y}, u1[2] = {uv1.x, uv1.y}, size[2] = {float(w), float(h)};
    draw_picture(foreground_mode(flags), p0, p1, fg.pos, u0, u1, fg.posUvRb, fg.posUvLt, size, fg.picture.size,
      ALIGN_CENTER);
  });
  r.set_blend_mode(1);
}

void *RendElemRotationFg::saveState()
{
  auto *s = new (alloc_state_record(sizeof(RendElemRotationFgState))) RendElemRotationFgState;
  fillState(s->rotation);
  s->fgAngle = fgAngle;
  return s;
}

void RendElemRotationFg::blendStates(Object *obj, const void *from, const void *to, float t)
{
  const auto *a = static_cast<const RendElemRotationFgState *>(from);
  const auto *b = static_cast<const RendElemRotationFgState *>(to);
  if (!a || !b)
    return;
  RendElemRotation::blendStates(obj, &a->rotation, &b->rotation, t);
  fgAngle = a->fgAngle + (b->fgAngle - a->fgAngle) * t;
  if (obj)
    obj->dynProps.setFloat(PROP_FOREGROUND_ROTATION, fgAngle);
}
} // namespace vxgui
