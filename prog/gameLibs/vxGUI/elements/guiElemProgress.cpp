// The progress element: the foreground picture as a fill of a fraction of the inner area.
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>
#include <string.h>

namespace vxgui
{
void RendElemProgress::drawBackground(int opacity)
{
  RendElemBase::drawBackground(opacity);
  drawFill(opacity);
}

// Whether a call changed any of the element's own state (its colours, pictures, paddings, flags,
// text): a relayout or restyle that read the same values again leaves the look as it was.
template <typename F>
void RendElemProgress::noteLook(F &&f)
{
  unsigned char before[sizeof(RendElemProgress)];
  memcpy(before, static_cast<const void *>(this), sizeof(before));
  f();
  if (memcmp(before, static_cast<const void *>(this), sizeof(before)) != 0)
    lookChanges++;
}

void RendElemProgress::readProps(Object *obj)
{
  noteLook([&] { RendElemBaseFg::readProps(obj); });
}

bool RendElemProgress::calcSize(Object *obj)
{
  bool changed = false;
  noteLook([&] { changed = RendElemBaseFg::calcSize(obj); });
  return changed;
}

void RendElemProgress::sizeChanged(Object *obj)
{
  noteLook([&] { RendElemBaseFg::sizeChanged(obj); });
}

void RendElemProgress::updatePictureScale()
{
  noteLook([&] { RendElemBaseFg::updatePictureScale(); });
}

void RendElemProgress::blendStates(Object *obj, const void *from, const void *to, float t)
{
  RendElemBaseFg::blendStates(obj, from, to, t);
  lookChanges++;
}

void RendElemProgress::fillSize(int &fw, int &fh) const
{
  const int iw = w - padding[0] - padding[2], ih = h - padding[1] - padding[3];
  fw = int(floorf(float(iw) * fill[0] + 0.5f));
  fh = int(floorf(float(ih) * fill[1] + 0.5f));
}

bool RendElemProgress::elemCommand(int id, void *in, void *out)
{
  if (id == ELEM_CMD_FILL_BOX && out)
  {
    // A forward stretched fill maps each pixel by where it lies, whatever the fill: a new fill
    // changes only what lies between the old and the new end. Insets move the picture with
    // the end, and a text is drawn over the fill.
    if (!forward || foreground_mode(flags) != PIC_STRETCH || fg.pos[0] || fg.pos[1] || fg.pos[2] || fg.pos[3] ||
        (text && *text))
      return false;
    int fw = 0, fh = 0;
    fillSize(fw, fh);
    int32_t *box = static_cast<int32_t *>(out);
    box[0] = x + padding[0];
    box[1] = y + padding[1];
    box[2] = box[0] + (fw > 0 ? fw : 0);
    box[3] = box[1] + (fh > 0 ? fh : 0);
    box[4] = int32_t(lookChanges);
    return true;
  }
  if (id != ELEM_CMD_SET_FILL || !in || !out)
    return false;
  forward = *static_cast<const int *>(in) > 0;
  const float *f = static_cast<const float *>(out);
  fill[0] = f[0];
  fill[1] = f[1];
  return true;
}

void RendElemProgress::drawFill(int opacity)
{
  if (!w || !h || is_relem_culled(this, 64))
    return;
  E3DCOLOR c = scale_color(fg.color, opacity);
  if (!c.u)
    return;
  Point2 uv0(0, 0), uv1(1, 1);
  if (fg.picture.pictureId != -1)
    gui_picture_source().get_picture_tex_and_uv(fg.picture.pictureId, uv0, uv1);
  IGuiRenderer &r = gui_renderer();
  r.set_texture(fg.picture.textureId);
  r.set_color(c);
  r.set_blend_mode(fgBlend());
  int iw = w - padding[0] - padding[2], ih = h - padding[1] - padding[3];
  int fw = 0, fh = 0;
  fillSize(fw, fh);
  int mode = foreground_mode(flags);
  float u0[2] = {uv0.x, uv0.y}, u1[2] = {uv1.x, uv1.y};
  if (mode == PIC_STRETCH)
  {
    // The picture is cut where the fill ends (over the whole size, not the inner one).
    float um = uv0.x + float(fw) * (uv1.x - uv0.x) / float(w), vm = uv0.y + float(fh) * (uv1.y - uv0.y) / float(h);
    if (forward)
      u1[0] = um, u1[1] = vm;
    else
      u0[0] = um, u0[1] = vm;
  }
  float l = float(x + padding[0]), t = float(y + padding[1]);
  float p0[2], p1[2], size[2];
  if (forward)
  {
    p0[0] = l, p0[1] = t, p1[0] = l + float(fw), p1[1] = t + float(fh);
    size[0] = float(fw), size[1] = float(fh);
  }
  else
  {
    p0[0] = l + float(fw), p0[1] = t + float(fh);
    p1[0] = float(x + w - padding[2]), p1[1] = float(y + h - padding[3]);
    size[0] = float(iw - fw), size[1] = float(ih - fh);
  }
  draw_picture(mode, p0, p1, fg.pos, u0, u1, fg.posUvRb, fg.posUvLt, size, fg.picture.size, fgAlign());
  r.set_blend_mode(1);
}
} // namespace vxgui
