// Rectangles, frames, free quads, textured rectangles and lines as staged quads; rounded shapes
// through the draw list.
#include <gui/vx_guiDrawContext.h>

#include <math.h>

namespace StdGuiRender
{
// Turns shapes into GUI vertices in two ways. Rectangles, frames, quads and lines are culled, then
// written straight into staged quads with the current colour and flags. Rounded shapes are built
// in drawList, and flush_draw_list() converts that mesh, picks its texture state, draws it and
// empties the list. Plain fills drop the bound texture, so state is settled before vertices are
// added. Culled shapes return before they touch any state.
bool DrawContext::rect_visible(const Point2 &tl, const Point2 &br) const
{
  if (tl.x > br.x || br.y < tl.y)
    return false;
  return !(tl.x > clipBounds[2] || br.x < clipBounds[0] || tl.y > clipBounds[3] || br.y < clipBounds[1]);
}

// Blend mode 0 gives no bits, mode 2 the top byte alone, and other modes all bits. The rounded
// shapes hand this to the draw list with their colours.
uint32_t DrawContext::draw_list_mask() const
{
  int bm = renderState.blendMode;
  return bm == 0 ? 0u : (bm == 2 ? 0xFF000000u : 0xFFFFFFFFu);
}

void DrawContext::fill_rect(float x0, float y0, float x1, float y1)
{
  // Corners may come in any order: (10, 20)-(4, 8) becomes l=4, r=10, t=8, b=20.
  float l = fminf(x0, x1), r = fmaxf(x0, x1), t = fminf(y0, y1), b = fmaxf(y0, y1);
  // NaN is tested on the arguments themselves, because fminf and fmaxf return the other operand
  // and would hide it.
  if (x0 != x0 || x1 != x1 || y0 != y0 || y1 != y1 || !bbox_visible(l, t, r, b))
    return;
  unbind_texture();
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  make_vertex(q[0], l, t, 0, 0, color.u, f);
  make_vertex(q[1], r, t, 0, 0, color.u, f);
  make_vertex(q[2], r, b, 0, 0, color.u, f);
  make_vertex(q[3], l, b, 0, 0, color.u, f);
}

void DrawContext::draw_rect_frame(float x0, float y0, float x1, float y1, float t)
{
  if (fabsf(t) < GUI_EPS)
    return;
  // Top and bottom take the full width and the sides fit between them, so translucent corners are
  // not blended twice. For (0, 0)-(100, 50) with t=2 the sides run from y=2 to y=48. A negative t
  // puts the frame outside: t=-2 puts the top strip at y -2..0.
  fill_rect(x0, y0, x1, y0 + t);
  fill_rect(x0, y1 - t, x1, y1);
  fill_rect(x0, y0 + t, x0 + t, y1 - t);
  fill_rect(x1 - t, y0 + t, x1, y1 - t);
}

void DrawContext::draw_rect_filled_framed(E3DCOLOR fill, const E3DCOLOR &frame, float x0, float y0, float x1, float y1,
  float t)
{
  // The fill is inset by t so it does not show through a translucent frame. At width 10 and t=5
  // the test 5 < 5 fails, and the frame's sides alone cover the width.
  if (x0 + t < x1 - t)
  {
    set_color(fill);
    fill_rect(x0 + t, y0 + t, x1 - t, y1 - t);
  }
  if (t > 0)
  {
    // The current colour is not restored: it stays at frame when t > 0, otherwise at the last
    // colour set.
    set_color(frame);
    if (fabsf(t) >= GUI_EPS)
      draw_rect_frame(x0, y0, x1, y1, t);
  }
}

void DrawContext::draw_quad(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0,
  const Point2 &t1, const Point2 &t2, const Point2 &t3)
{
  draw_quad_colored(p0, p1, p2, p3, t0, t1, t2, t3, color, color, color, color);
}

void DrawContext::draw_quad_colored(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &t0,
  const Point2 &t1, const Point2 &t2, const Point2 &t3, E3DCOLOR c0, E3DCOLOR c1, E3DCOLOR c2, E3DCOLOR c3)
{
  if (!quad_visible(p0, p1, p2, p3))
    return;
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  // Vertices go out as p0, p3, p2, p1, each with its own texture point and colour. Corners given
  // as left-top, left-bottom, right-bottom, right-top thus get the same winding as fill_rect().
  make_vertex(q[0], p0.x, p0.y, t0.x, t0.y, c0.u, f);
  make_vertex(q[1], p3.x, p3.y, t3.x, t3.y, c3.u, f);
  make_vertex(q[2], p2.x, p2.y, t2.x, t2.y, c2.u, f);
  make_vertex(q[3], p1.x, p1.y, t1.x, t1.y, c1.u, f);
}

// Texture corners come from two points: u runs from p0 to p3 and v from p0 to p1, so p0 gets ta
// and p2 gets tb.
void DrawContext::draw_quad_uv2(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3, const Point2 &ta,
  const Point2 &tb)
{
  if (!quad_visible(p0, p1, p2, p3))
    return;
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  make_vertex(q[0], p0.x, p0.y, ta.x, ta.y, color.u, f);
  make_vertex(q[1], p3.x, p3.y, tb.x, ta.y, color.u, f);
  make_vertex(q[2], p2.x, p2.y, tb.x, tb.y, color.u, f);
  make_vertex(q[3], p1.x, p1.y, ta.x, tb.y, color.u, f);
}

void DrawContext::draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1)
{
  if (renderState.texture == -1)
  {
    fill_rect(x0, y0, x1, y1);
    return;
  }
  float u0 = uv0.x, u1 = uv1.x, v0 = uv0.y, v1 = uv1.y;
  // Texture coordinates swap along with the positions, so uv0 stays at the caller's x0. With
  // x0=30, x1=10 and u from 0 to 1, the left edge at x=10 gets u=1 and the image is mirrored.
  if (x0 > x1)
  {
    float t = x0;
    x0 = x1;
    x1 = t;
    t = u0;
    u0 = u1;
    u1 = t;
  }
  if (y0 > y1)
  {
    float t = y0;
    y0 = y1;
    y1 = t;
    t = v0;
    v0 = v1;
    v1 = t;
  }
  if (x0 != x0 || x1 != x1 || y0 != y0 || y1 != y1 || !bbox_visible(x0, y0, x1, y1))
    return;
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  make_vertex(q[0], x0, y0, u0, v0, color.u, f);
  make_vertex(q[1], x1, y0, u1, v0, color.u, f);
  make_vertex(q[2], x1, y1, u1, v1, color.u, f);
  make_vertex(q[3], x0, y1, u0, v1, color.u, f);
}

// Each corner samples o + a * wa + b * wb, so the image can be rotated or sheared inside an
// upright rectangle. At (x1, y1) as given, that is o + a + b.
void DrawContext::draw_textured_rect_axes(const Point2 &o, const Point2 &a, const Point2 &b, float x0, float y0, float x1,
  float y1)
{
  if (renderState.texture == -1)
  {
    fill_rect(x0, y0, x1, y1);
    return;
  }
  // Weights of a and b at the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1) as given.
  float wa[4] = {0, 1, 1, 0}, wb[4] = {0, 0, 1, 1};
  if (x0 > x1)
  {
    float t = x0;
    x0 = x1;
    x1 = t;
    // Flipping the weights keeps o at the caller's x0: wa becomes {1, 0, 0, 1}, so the new left
    // edge samples from o + a.
    for (float &w : wa)
      w = 1 - w;
  }
  if (y0 > y1)
  {
    float t = y0;
    y0 = y1;
    y1 = t;
    for (float &w : wb)
      w = 1 - w;
  }
  if (x0 != x0 || x1 != x1 || y0 != y0 || y1 != y1 || !bbox_visible(x0, y0, x1, y1))
    return;
  GuiVertex *q = alloc_quads(1);
  uint32_t f = vertex_flags_word();
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; i++)
    make_vertex(q[i], xs[i], ys[i], o.x + a.x * wa[i] + b.x * wb[i], o.y + a.y * wa[i] + b.y * wb[i], color.u, f);
}

void DrawContext::draw_line(float x0, float y0, float x1, float y1, float t)
{
  if (fabsf(t) < GUI_EPS)
    return;
  float h = t * 0.5f;
  // Upright and level lines become plain rectangles. This also catches a line whose ends coincide.
  if (fabsf(x0 - x1) < GUI_EPS)
  {
    fill_rect(x0 - h, y0, x0 + h, y1);
    return;
  }
  if (fabsf(y0 - y1) < GUI_EPS)
  {
    fill_rect(x0, y0 - h, x1, y0 + h);
    return;
  }
  unbind_texture();
  float len = sqrtf((x1 - x0) * (x1 - x0) + (y0 - y1) * (y0 - y1));
  float k = len > 4e-19f ? 1.f / len : 0.f;
  // The normal, scaled to half the thickness. For (0, 0)-(30, 40) with t=10, len is 50 and the
  // normal is (-4, 3), so the start corners are (4, -3) and (-4, 3), 10 apart.
  float nx = (y0 - y1) * k * h, ny = (x1 - x0) * k * h;
  Point2 p0(x0 - nx, y0 - ny), p1(x1 - nx, y1 - ny), p2(x1 + nx, y1 + ny), p3(x0 + nx, y0 + ny);
  draw_quad(p0, p1, p2, p3, Point2(0, 0), Point2(0, 1), Point2(1, 1), Point2(1, 0));
}

void DrawContext::draw_round_rect(const Point2 &tl, const Point2 &br, E3DCOLOR fill, E3DCOLOR frame, const float radii[4],
  float t)
{
  if (!rect_visible(tl, br))
    return;
  uint32_t mask = draw_list_mask();
  // A zero frame colour means no outline, except in blend mode 0, where it is still drawn.
  bool outline = t > 0 && (frame.u != 0 || renderState.blendMode == 0);
  use_solid_colour();
  if (outline)
    drawList.draw_rect_outline_filled(tl, br, frame.u, fill.u, radii, t, mask);
  else
    drawList.fill_round_rect(tl, br, fill.u, radii, mask);
  flush_draw_list();
}

void DrawContext::draw_round_rect_frame(const Point2 &tl, const Point2 &br, E3DCOLOR col, const float radii[4], float t)
{
  if (!rect_visible(tl, br))
    return;
  if (!(t > 0))
    return;
  if (renderState.blendMode != 0 && col.u == 0)
    return;
  // The fringe follows the blend mode the caller chose; the outline is solid colour.
  uint32_t mask = draw_list_mask();
  use_solid_colour();
  drawList.draw_rect_outline(tl, br, col.u, radii, t, mask);
  flush_draw_list();
}

void DrawContext::draw_round_textured_rect(const Point2 &tl, const Point2 &br, const Point2 &uv0, const Point2 &uv1,
  E3DCOLOR col, const float radii[4])
{
  if (!rect_visible(tl, br))
    return;
  use_own_texture();
  drawList.draw_image_round_rect(renderState.texture, tl, br, uv0, uv1, col.u, radii, draw_list_mask());
  flush_draw_list();
}

void DrawContext::draw_round_textured_rect_axes(const Point2 &tl, const Point2 &br, const Point2 &o, const Point2 &a,
  const Point2 &b, E3DCOLOR col, const float radii[4])
{
  if (!rect_visible(tl, br))
    return;
  use_own_texture();
  drawList.draw_image_round_rect_axes(renderState.texture, tl, br, o, a, b, col.u, radii, draw_list_mask());
  flush_draw_list();
}

void DrawContext::flush_draw_list()
{
  int nv = int(drawList.vertices.size());
  int ni = int(drawList.indices.size());
  if (nv > 0 && ni > 0)
  {
    // Converted in place: a GuiVertex (16 bytes) never outgrows the DrawListVertex it replaces.
    DrawListVertex *src = drawList.vertices.data();
    GuiVertex *dst = reinterpret_cast<GuiVertex *>(src);
    for (int i = 0; i < nv; i++)
    {
      // The copy is needed because dst[i] may overlap src[i]. Walking upwards is needed too, since
      // each write stays clear of the source vertices not yet read.
      DrawListVertex s = src[i];
      make_vertex(dst[i], s.x, s.y, s.u, s.v, s.color, GUI_VFLAGS_DRAWLIST);
    }
    // The mesh's own state: a texture when its commands name one, else solid colour (a texture
    // or a font texture left bound by an earlier item must not tint it).
    int tex = -1;
    // The first textured command decides for the whole mesh, which is drawn in one call under one
    // state.
    for (const DrawListCommand &cmd : drawList.commands)
      if (cmd.elemCount && cmd.texture != -1)
      {
        tex = cmd.texture;
        break;
      }
    if (tex == -1)
      use_solid_colour();
    else if (tex == renderState.texture)
      use_own_texture();
    else
      set_texture(tex, -1, false);
    draw_faces_anywhere(dst, nv, drawList.indices.data(), ni / 3);
  }
  // Runs even when nothing was drawn, so leftovers do not join the next shape. It must follow the
  // draw, which reads the vertices and indices from the list.
  drawList.reset();
}
} // namespace StdGuiRender
