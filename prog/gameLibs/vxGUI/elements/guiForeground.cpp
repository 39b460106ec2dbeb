// The foreground picture of the nine-slice and foreground elements.
#include <vxGUI/vxGuiForeground.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

namespace vxgui
{
// Keeps one picture with its colour and insets and draws it over an element's rectangle. read and
// readPosition take these from the object's properties, updateScale turns the insets into texture
// fractions, and draw hands everything to draw_picture. The fractions depend on the picture's
// size, so updateScale has to run again once a deferred load brings the real size.
void ForegroundPicture::read(Object *obj, uint8_t color_factor, uint32_t &flags, int &blend)
{
  color = read_color_prop(obj, PROP_FOREGROUND_COLOR, 0, 0, 0, 0, color_factor);
  // The mode takes the top four bits of flags and leaves the lower 28 alone, so mode values must
  // stay below 16.
  flags = (flags & 0x0FFFFFFFu) | uint32_t(picture_mode_by_keyword(obj->finalProps().getStrOfs(PROP_FOREGROUND_REPEAT)))
                                    << 28;
  blend = 1;
  read_picture_prop(obj, PROP_FOREGROUND_IMAGE, PROP_FOREGROUND_SVG_SIZE, &picture, &blend);
}

void ForegroundPicture::readPosition(Object *obj)
{
  read_sides_prop4(obj, PROP_FOREGROUND_POSITION, PROP_FOREGROUND_POSITION_LEFT, PROP_FOREGROUND_POSITION_TOP,
    PROP_FOREGROUND_POSITION_RIGHT, PROP_FOREGROUND_POSITION_BOTTOM, pos);
  updateScale();
}

void ForegroundPicture::updateScale()
{
  float size[2] = {picture.size[0], picture.size[1]};
  if (picture.pictureId != -1)
  {
    Point2 s;
    // Without a size from the source the former fractions stay.
    if (!gui_picture_source().get_picture_size(picture.pictureId, s))
      return;
    size[0] = s.x;
    size[1] = s.y;
  }
  scale_by_picture_size(size, pos, posUvLt, posUvRb);
}

void ForegroundPicture::draw(const IRenderElem *elem, const float p0[2], const float p1[2], const float size[2], int opacity,
  int mode, int blend, int align) const
{
  if (!elem->w || !elem->h || is_relem_culled(elem, 64))
    return;
  E3DCOLOR c = scale_color(color, opacity);
  // A colour of zero, which is also the default in read, draws nothing.
  if (!c.u)
    return;
  Point2 uv0(0, 0), uv1(1, 1);
  if (picture.pictureId != -1)
    gui_picture_source().get_picture_tex_and_uv(picture.pictureId, uv0, uv1);
  IGuiRenderer &r = gui_renderer();
  r.set_texture(picture.textureId);
  r.set_color(c);
  r.set_blend_mode(blend);
  const float u0[2] = {uv0.x, uv0.y}, u1[2] = {uv1.x, uv1.y};
  draw_picture(mode, p0, p1, pos, u0, u1, posUvRb, posUvLt, size, picture.size, align);
  // Blend mode 1 is put back for whatever is drawn next.
  r.set_blend_mode(1);
}
} // namespace vxgui
