// The tabs element: the background from the end of the tab buttons, the foreground over the
// element.
#include <vxGUI/vxGuiElemTabs.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

namespace vxgui
{
bool RendElemTabs::calcSize(Object *obj)
{
  bool changed = RendElemBaseFg::calcSize(obj);
  int hi = 0, lo = 0;
  if (!obj || !obj->dynProps.getHiLo16(PROP_TAB_POS, hi, lo))
    hi = lo = 0;
  tabOfs[0] = hi;
  tabOfs[1] = lo;
  return changed;
}

void RendElemTabs::drawBackground(int opacity)
{
  if (!w || !h || is_relem_culled(this, 64))
    return;
  const float p0[2] = {float(x + tabOfs[0]), float(y + tabOfs[1])}, p1[2] = {float(x + w), float(y + h)};
  if ((flags & RE_BORDER) && borderColor.u)
    draw_frame(p0, p1, borderOffset, borderColor);
  IGuiRenderer &r = gui_renderer();
  if (opacity != 100)
    r.set_blend_mode(1);
  E3DCOLOR c = scale_color(backgroundColor, opacity);
  if (!c.u)
    return;
  Point2 uv0(0, 0), uv1(1, 1);
  if (background.pictureId != -1)
    gui_picture_source().get_picture_tex_and_uv(background.pictureId, uv0, uv1);
  r.set_color(c);
  r.set_texture(background.textureId);
  r.set_blend_mode(backgroundBlend);
  r.draw_textured_rect(uv0, uv1, p0[0], p0[1], p1[0], p1[1]);
  r.set_blend_mode(1);
}

void RendElemTabs::drawForeground(int opacity)
{
  // Over the element itself (the tab strip's frame lies on the tabs and their page).
  if (!w || !h || is_relem_culled(this, 64))
    return;
  IGuiRenderer &r = gui_renderer();
  if (opacity != 100)
    r.set_blend_mode(1);
  E3DCOLOR c = scale_color(fg.color, opacity);
  if (!c.u)
    return;
  Point2 uv0(0, 0), uv1(1, 1);
  if (fg.picture.pictureId != -1)
    gui_picture_source().get_picture_tex_and_uv(fg.picture.pictureId, uv0, uv1);
  r.set_texture(fg.picture.textureId);
  r.set_color(c);
  r.set_blend_mode(1);
  r.draw_textured_rect(uv0, uv1, float(x), float(y), float(x + w), float(y + h));
}
} // namespace vxgui
