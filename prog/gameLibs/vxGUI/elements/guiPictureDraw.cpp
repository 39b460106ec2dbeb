// A picture drawn into a rectangle in one of the picture modes (stretched, at its own size,
// nine-slice, tiled, along one axis, fitted by aspect ratio, a per-mille part), and frames.
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>

namespace vxgui
{
namespace
{
// Cuts a picture into textured rectangles according to a mode and sends them to the current GUI
// renderer. draw_picture picks the mode and works out screen and texture corners together, so a
// piece cut short on screen is cut by the same share in the texture. Texture, colour and blend
// mode must be set before draw_picture is called, as it sets none of them. Insets run left, top,
// right, bottom; they are lengths, except in the part mode, where they are thousandths.
void rect(IGuiRenderer &r, float u0, float v0, float u1, float v1, float x0, float y0, float x1, float y1)
{
  r.draw_textured_rect(Point2(u0, v0), Point2(u1, v1), x0, y0, x1, y1);
}

// Tiles of tw x th from (l, t) up to (r, b), the last column and row cut with their uv.
void draw_tiles(IGuiRenderer &g, const float uv0[2], const float uv1[2], float l, float t, float r, float b, float tw,
  float th)
{
  float du = uv1[0] - uv0[0], dv = uv1[1] - uv0[1];
  for (float ty = t; ty < b; ty += th)
  {
    float y1 = fminf(ty + th, b);
    // The share of the tile that fits also cuts the texture: with tiles 100 high in a rectangle
    // 250 high, the third row is 50 high and ends halfway down the picture.
    float v1 = uv0[1] + dv * ((y1 - ty) / th);
    for (float tx = l; tx < r; tx += tw)
    {
      float x1 = fminf(tx + tw, r);
      rect(g, uv0[0], uv0[1], uv0[0] + du * ((x1 - tx) / tw), v1, tx, ty, x1, y1);
    }
  }
}
} // namespace

// Opacity is a percentage applied to all four channels, alpha included, and fractions are dropped:
// 255 at 50 gives 127.
E3DCOLOR scale_color(E3DCOLOR c, int opacity)
{
  if (opacity == 100 || !c.u)
    return c;
  return E3DCOLOR(uint8_t(c.r() * opacity / 100), uint8_t(c.g() * opacity / 100), uint8_t(c.b() * opacity / 100),
    uint8_t(c.a() * opacity / 100));
}

void draw_frame(const float p0[2], const float p1[2], int offset, E3DCOLOR color)
{
  IGuiRenderer &r = gui_renderer();
  float ls = get_gui_line_scale();
  // The frame moves outwards by the whole part of the line scale less the offset: scale 2 and
  // offset 0 widen the rectangle by 2 on each side, scale 1 and offset 1 leave it in place.
  float d = float(int(ls) - offset);
  r.set_color(color);
  r.draw_rect_frame(p0[0] - d, p0[1] - d, p1[0] + d, p1[1] + d, ls);
}

void draw_picture(int mode, const float p0[2], const float p1[2], const int16_t insets[4], const float uv0[2],
  const float uv1[2], const float inset_uv_rb[2], const float inset_uv_lt[2], const float size[2],
  const float picture_size[2], int align)
{
  // An empty rectangle ends here, before the modes divide by lengths derived from it.
  if (p1[0] - p0[0] == 0 || p1[1] - p0[1] == 0)
    return;
  IGuiRenderer &g = gui_renderer();
  float l = p0[0] + insets[0], t = p0[1] + insets[1], r = p1[0] - insets[2], b = p1[1] - insets[3];
  float pw = picture_size[0], ph = picture_size[1];
  switch (mode)
  {
    case PIC_NO_REPEAT:
    {
      if (pw <= 0 || ph <= 0)
        return;
      // The picture keeps its own size from the top left corner and is cropped where it runs past
      // the right or bottom edge: 100 wide in a space of 60, it shows the left 60 percent of its
      // texture.
      float x1 = l + pw, y1 = t + ph, u1 = uv1[0], v1 = uv1[1];
      if (x1 > r)
      {
        u1 = uv0[0] + (uv1[0] - uv0[0]) * ((r - l) / pw);
        x1 = r;
      }
      if (y1 > b)
      {
        v1 = uv0[1] + (uv1[1] - uv0[1]) * ((b - t) / ph);
        y1 = b;
      }
      rect(g, uv0[0], uv0[1], u1, v1, l, t, x1, y1);
      return;
    }
    case PIC_EXPAND:
    case PIC_EXPAND_SVG:
    {
      // Only the plain mode scales its borders with the line scale; an inset of 8 at scale 1.5
      // gives a border of 12, while the SVG mode keeps 8.
      float f = mode == PIC_EXPAND ? get_gui_line_scale() : 1.0f;
      float xs[4] = {p0[0], p0[0] + float(int(insets[0] * f)), p0[0] + size[0] - float(int(insets[2] * f)), p0[0] + size[0]};
      float ys[4] = {p0[1], p0[1] + float(int(insets[1] * f)), p0[1] + size[1] - float(int(insets[3] * f)), p0[1] + size[1]};
      // The texture cuts come from the separate uv insets, so the corners keep their part of the
      // picture whatever the border's size on screen.
      float us[4] = {uv0[0], uv0[0] + inset_uv_lt[0], uv1[0] - inset_uv_rb[0], uv1[0]};
      float vs[4] = {uv0[1], uv0[1] + inset_uv_lt[1], uv1[1] - inset_uv_rb[1], uv1[1]};
      // Column by column: the top, middle and bottom piece of each.
      for (int c = 0; c < 3; c++)
        for (int k = 0; k < 3; k++)
          rect(g, us[c], vs[k], us[c + 1], vs[k + 1], xs[c], ys[k], xs[c + 1], ys[k + 1]);
      return;
    }
    case PIC_REPEAT:
    case PIC_REPEAT_SVG:
    {
      float f = mode == PIC_REPEAT ? get_gui_line_scale() : 1.0f;
      float tw = pw * f, th = ph * f;
      // A tile without size would never move the loops of draw_tiles forward.
      if (tw <= 0 || th <= 0)
        return;
      draw_tiles(g, uv0, uv1, l, t, r, b, tw, th);
      return;
    }
    case PIC_REPEAT_X:
    case PIC_REPEAT_Y:
    {
      if (pw <= 0 || ph <= 0)
        return;
      bool along_x = mode == PIC_REPEAT_X;
      float span = along_x ? b - t : r - l;
      if (span <= 0)
        return;
      // The tile fills the cross axis and keeps the picture's proportions: a 64 by 32 picture in a
      // strip 48 high gets tiles 96 wide. At least one pixel is needed for the loop below to
      // advance.
      float tile = along_x ? fmaxf(1.f, float(int(pw * span / ph + 0.5f))) : fmaxf(1.f, float(int(ph * span / pw + 0.5f)));
      float from = along_x ? l : t, to = along_x ? r : b, at = from;
      for (; at + tile <= to; at += tile)
        if (along_x)
          rect(g, uv0[0], uv0[1], uv1[0], uv1[1], at, t, at + tile, b);
        else
          rect(g, uv0[0], uv0[1], uv1[0], uv1[1], l, at, r, at + tile);
      // What is left after the whole tiles gets one piece, cut in the texture by the same share.
      if (at < to)
      {
        float part = (to - at) / tile;
        if (along_x)
          rect(g, uv0[0], uv0[1], uv0[0] + (uv1[0] - uv0[0]) * part, uv1[1], at, t, to, b);
        else
          rect(g, uv0[0], uv0[1], uv1[0], uv0[1] + (uv1[1] - uv0[1]) * part, l, at, r, to);
      }
      return;
    }
    case PIC_ASPECT_RATIO:
    {
      if (pw <= 0 || ph <= 0)
        return;
      float iw = r - l, ih = b - t, dx = l, dy = t, dw, dh;
      // The axis with less room sets the scale. A 200 by 100 picture in a 300 by 100 space
      // compares 1.5 with 1, so the height fills, the width is 200 and 100 pixels remain for the
      // alignment.
      if (iw / pw > ih / ph)
      {
        dw = float(int(pw * ih / ph + 0.5f));
        dh = ih;
        // align counts down the columns: align / 3 is the column and align % 3 the row, so 3 means
        // centre column, top row. Only the axis with room to spare uses it.
        int column = align / 3;
        dx = column == 0 ? l : column == 1 ? l + (iw - dw) * 0.5f : r - dw;
      }
      else
      {
        dh = float(int(ph * iw / pw + 0.5f));
        dw = iw;
        int row = align % 3;
        dy = row == 0 ? t : row == 1 ? t + (ih - dh) * 0.5f : b - dh;
      }
      if (dw <= 0 || dh <= 0)
        return;
      rect(g, uv0[0], uv0[1], uv1[0], uv1[1], dx, dy, dx + dw, dy + dh);
      return;
    }
    case PIC_PART:
    {
      float x0 = p0[0], y0 = p0[1], x1 = p1[0], y1 = p1[1];
      float w = x1 - x0, h = y1 - y0, du = uv1[0] - uv0[0], dv = uv1[1] - uv0[1];
      float u0 = uv0[0], v0 = uv0[1], u1 = uv1[0], v1 = uv1[1];
      // A positive inset crops the texture and leaves the rectangle alone, a negative one shrinks
      // the rectangle and leaves the texture alone: 250 skips the left quarter of the picture,
      // -250 starts drawing a quarter of the width further right.
      if (insets[0] > 0)
        u0 += du * insets[0] / 1000.f;
      else if (insets[0] < 0)
        x0 += -insets[0] / 1000.f * w;
      if (insets[2] > 0)
        u1 -= du * insets[2] / 1000.f;
      else if (insets[2] < 0)
        x1 -= -insets[2] / 1000.f * w;
      if (insets[1] > 0)
        v0 += dv * insets[1] / 1000.f;
      else if (insets[1] < 0)
        y0 += -insets[1] / 1000.f * h;
      if (insets[3] > 0)
        v1 -= dv * insets[3] / 1000.f;
      else if (insets[3] < 0)
        y1 -= -insets[3] / 1000.f * h;
      rect(g, u0, v0, u1, v1, x0, y0, x1, y1);
      return;
    }
    default: rect(g, uv0[0], uv0[1], uv1[0], uv1[1], l, t, r, b); return;
  }
}
} // namespace vxgui
