// The sector element: its angles and the background cut into quadrant pieces.
#include <vxGUI/vxGuiElemSector.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>

namespace vxgui
{
namespace
{
// Where the direction of an internal angle (a whole number of degrees) leaves the rectangle,
// as (u, v) in -1..1 from the centre: each quarter of the turn between two diagonals meets one
// edge.
Point2 edge_point(int a)
{
  // Exact on the axes and diagonals, where tan would only come near.
  switch (a)
  {
    case -90:
    case 270: return Point2(0, -1);
    case -45: return Point2(1, -1);
    case 0: return Point2(1, 0);
    case 45: return Point2(1, 1);
    case 90: return Point2(0, 1);
    case 135: return Point2(-1, 1);
    case 180: return Point2(-1, 0);
    case 225: return Point2(-1, -1);
    default: break;
  }
  double t = tan(double(a) * 3.14159265358979323846 / 180.0);
  if (a >= -45 && a <= 44)
    return Point2(1, float(t));
  if (a >= 45 && a <= 134)
    return Point2(float(1.0 / t), 1);
  if (a >= 135 && a <= 224)
    return Point2(-1, float(-t));
  return Point2(float(-1.0 / t), -1);
}

// Which edge an internal angle's direction meets: 0 right, 1 bottom, 2 left, 3 top.
int edge_of(int a)
{
  if (a >= -45 && a <= 44)
    return 0;
  if (a >= 45 && a <= 134)
    return 1;
  if (a >= 135 && a <= 224)
    return 2;
  return 3;
}

struct Mapping
{
  float cx, cy, hw, hh;     // the centre and the half sizes
  float ucx, ucy, uhw, uhh; // the same in the texture
  Point2 at(Point2 n) const { return Point2(cx + n.x * hw, cy + n.y * hh); }
  Point2 uvAt(Point2 n) const { return Point2(ucx + n.x * uhw, ucy + n.y * uhh); }
};

// The piece [a0, a1] of the quadrant that starts at q0 (its corner is the diagonal q0 + 45).
void draw_piece(IGuiRenderer &r, const Mapping &m, int q0, int a0, int a1)
{
  Point2 corner = edge_point(q0 + 45);
  if (a0 == q0 && a1 == q0 + 90)
  {
    Point2 p = m.at(corner), uv = m.uvAt(corner);
    Point2 c(m.cx, m.cy), uvc(m.ucx, m.ucy);
    r.draw_textured_rect(Point2(fminf(uvc.x, uv.x), fminf(uvc.y, uv.y)), Point2(fmaxf(uvc.x, uv.x), fmaxf(uvc.y, uv.y)),
      fminf(c.x, p.x), fminf(c.y, p.y), fmaxf(c.x, p.x), fmaxf(c.y, p.y));
    return;
  }
  Point2 s = edge_point(a0), e = edge_point(a1);
  Point2 n[4] = {Point2(0, 0), s, e, e};
  if (edge_of(a0) != edge_of(a1))
    n[2] = corner;
  Point2 p[4], uv[4];
  for (int i = 0; i < 4; i++)
  {
    p[i] = m.at(n[i]);
    uv[i] = m.uvAt(n[i]);
  }
  r.draw_quad(p, uv);
}

// The pieces of [a0, a1] (a0 <= a1, both within -90..270) in the four quadrants.
void draw_span(IGuiRenderer &r, const Mapping &m, int a0, int a1)
{
  for (int q0 = -90; q0 < 270; q0 += 90)
  {
    int lo = a0 > q0 ? a0 : q0, hi = a1 < q0 + 90 ? a1 : q0 + 90;
    if (lo < hi)
      draw_piece(r, m, q0, lo, hi);
  }
}
} // namespace

int16_t RendElemSector::internalAngle(int p)
{
  int64_t a = int64_t(p) - 90;
  if (a > 270)
    a -= 360 * ((a - 270 + 359) / 360);
  else if (a < -90)
    a += 360 * ((-90 - a + 359) / 360);
  return int16_t(a);
}

bool RendElemSector::calcSize(Object *obj)
{
  bool changed = RendElemBase::calcSize(obj);
  if (obj)
  {
    startAngle = internalAngle(obj->finalProps().getInt(PROP_SECTOR_ANGLE_1, -90));
    endAngle = internalAngle(obj->finalProps().getInt(PROP_SECTOR_ANGLE_2, -90));
  }
  return changed;
}

void RendElemSector::drawBackground(int opacity)
{
  if (!w || !h)
    return;
  const float p0[2] = {float(x), float(y)}, p1[2] = {float(x + w), float(y + h)};
  if (!(flags & RE_BACKGROUND_OFF))
  {
    IGuiRenderer &r = gui_renderer();
    E3DCOLOR c = backgroundColor;
    if (opacity != 100)
    {
      r.set_blend_mode(1);
      c = scale_color(c, opacity);
    }
    if (c.u)
    {
      Point2 uv0(0, 0), uv1(1, 1);
      if (background.pictureId != -1)
        gui_picture_source().get_picture_tex_and_uv(background.pictureId, uv0, uv1);
      r.set_color(c);
      r.set_texture(background.textureId);
      r.set_blend_mode(backgroundBlend);
      if (endAngle - startAngle == 360)
        r.draw_textured_rect(uv0, uv1, p0[0], p0[1], p1[0], p1[1]);
      else
      {
        float hw = float(w) * 0.5f, hh = float(h) * 0.5f;
        Mapping m{p0[0] + hw, p0[1] + hh, hw, hh, (uv0.x + uv1.x) * 0.5f, (uv0.y + uv1.y) * 0.5f, (uv1.x - uv0.x) * 0.5f,
          (uv1.y - uv0.y) * 0.5f};
        // Clockwise from the start; an end below the start passes through 270 (= -90).
        if (endAngle >= startAngle)
          draw_span(r, m, startAngle, endAngle);
        else
        {
          draw_span(r, m, startAngle, 270);
          draw_span(r, m, -90, endAngle);
        }
      }
      r.set_blend_mode(1);
    }
  }
  drawBorders(p0, p1);
}
} // namespace vxgui
