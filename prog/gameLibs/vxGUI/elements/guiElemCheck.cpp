// The check element: the box and the mark at their own sizes at the left edge.
#include <vxGUI/vxGuiElemCheck.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>

namespace vxgui
{
namespace
{
// One dimension: cut both pictures to a fixed size, or take the larger picture.
void fit_dimension(int32_t &dim, bool fixed, float &a, float &b)
{
  if (fixed)
  {
    a = fminf(a, float(dim));
    b = fminf(b, float(dim));
  }
  else
    dim = int(fmaxf(a, b));
}
} // namespace

bool RendElemCheck::calcSize(Object *obj)
{
  // After the foreground element's size calculation, which starts an automatic size from 0.
  bool changed = RendElemBaseFg::calcSize(obj);
  fit_dimension(h, flags & RE_HEIGHT_FIXED, background.size[1], fg.picture.size[1]);
  fit_dimension(w, flags & RE_WIDTH_FIXED, background.size[0], fg.picture.size[0]);
  return changed;
}

void RendElemCheck::drawBackground(int opacity)
{
  if (is_relem_culled(this, 64))
    return;
  storeViewport();
  if (!w || !h)
    return;
  if (!(flags & RE_BACKGROUND_OFF))
  {
    IGuiRenderer &r = gui_renderer();
    if (opacity != 100)
      r.set_blend_mode(1);
    E3DCOLOR c = scale_color(backgroundColor, opacity);
    if (c.u)
    {
      Point2 uv0(0, 0), uv1(1, 1);
      if (background.pictureId != -1)
        gui_picture_source().get_picture_tex_and_uv(background.pictureId, uv0, uv1);
      r.set_color(c);
      r.set_texture(background.textureId);
      r.set_blend_mode(backgroundBlend);
      float pw = background.size[0], ph = background.size[1];
      float top = float(y) + (float(h) - ph) * 0.5f;
      const float p0[2] = {float(x), top}, p1[2] = {float(x) + pw, top + ph}, size[2] = {pw, ph};
      const float u0[2] = {uv0.x, uv0.y}, u1[2] = {uv1.x, uv1.y};
      draw_picture(backgroundMode(), p0, p1, backgroundPos, u0, u1, &backgroundPosUv[2], &backgroundPosUv[0], size,
        background.size, backgroundAlign);
      r.set_blend_mode(1);
    }
  }
  const float e0[2] = {float(x), float(y)}, e1[2] = {float(x + w), float(y + h)};
  drawBorders(e0, e1);
}

void RendElemCheck::drawForeground(int opacity)
{
  float pw = fg.picture.size[0], ph = fg.picture.size[1];
  float top = float(y + int((float(h) - ph) * 0.5f));
  const float p0[2] = {float(x), top}, p1[2] = {float(x) + pw, top + ph}, size[2] = {pw, ph};
  fg.draw(this, p0, p1, size, opacity, foreground_mode(flags), fgBlend(), fgAlign());
}
} // namespace vxgui
