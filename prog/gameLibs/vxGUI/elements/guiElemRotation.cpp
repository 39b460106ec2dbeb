// The rotation element: its angle, the turned drawing, the turned hit test and the blend.
#include <vxGUI/vxGuiElemRotation.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>
#include <new>
#include <stdlib.h>

namespace vxgui
{
float RendElemRotation::readAngle(const Object *obj, int prop_id)
{
  // A blend writes radians; these eight bytes stand for "no value".
  int64_t raw;
  float v;
  if (obj->dynProps.get64(prop_id, raw) && uint64_t(raw) != 0x00000000FFFFFFFFull && obj->dynProps.get(prop_id, v))
    return v;
  if (const char *s = obj->finalProps().getStr(prop_id))
    return float(fmod(atof(s), 360.0)) * 3.1415927f / 180.0f;
  return 0;
}

void RendElemRotation::readProps(Object *obj)
{
  RendElemText::readProps(obj);
  if (obj && !(flags & RE_FROZEN))
    angle = readAngle(obj, PROP_BACKGROUND_ROTATION);
}

void RendElemRotation::drawBackground(int opacity)
{
  if (!w || !h)
    return;
  drawTurned(angle, [&] { RendElemBase::drawBackground(opacity); });
}

void RendElemRotation::drawContent(int opacity)
{
  E3DCOLOR c = opacity != 100 ? scale_color(textColor, opacity) : textColor;
  if (!c.u || !text)
    return;
  drawTurned(angle, [&] { RendElemText::drawContent(opacity); });
}

bool RendElemRotation::isPointInside(int px, int py)
{
  if (px < clipRect[0] || px > clipRect[2] || py < clipRect[1] || py > clipRect[3])
    return false;
  float s = sinf(angle), c = cosf(angle);
  int dx = px - x - w / 2, dy = py - y - h / 2;
  int u = w / 2 + int(s * float(dy) + c * float(dx));
  int v = h / 2 + int(c * float(dy) - s * float(dx));
  return u >= 0 && u < w && v >= 0 && v < h;
}

void RendElemRotation::fillState(RendElemRotationState &s) const
{
  s.text = RendElemTextState{textColor, shadeColor, font, textFx[FX_SHADE_X], textFx[FX_SHADE_Y], textFx[FX_STRENGTH],
    backgroundColor};
  s.angle = angle;
}

void *RendElemRotation::saveState()
{
  auto *s = new (alloc_state_record(sizeof(RendElemRotationState))) RendElemRotationState;
  fillState(*s);
  return s;
}

void RendElemRotation::blendStates(Object *obj, const void *from, const void *to, float t)
{
  const auto *a = static_cast<const RendElemRotationState *>(from);
  const auto *b = static_cast<const RendElemRotationState *>(to);
  if (!a || !b)
    return;
  RendElemText::blendStates(obj, &a->text, &b->text, t);
  angle = a->angle + (b->angle - a->angle) * t;
  if (obj)
    obj->dynProps.setFloat(PROP_BACKGROUND_ROTATION, angle);
}
} // namespace vxgui
