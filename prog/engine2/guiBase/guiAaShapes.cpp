// Anti-aliased shapes drawn as quads with a one-unit fringe fading to colour 0: round caps,
// polylines, ellipses and sectors, rectangle frames, soft rounded rectangles; and two fills
// without fringe: a simple polygon and a rectangle outside a polygon. All are solid colour:
// each unbinds the texture (as fill_rect does) once it knows it draws, so a texture or the font
// texture that text left bound never tints it, and its vertices carry the solid flags.
#include <gui/vx_guiDrawContext.h>
#include <math/vx_geom2d.h>

#include <algorithm>
#include <math.h>
#include <vector>

namespace StdGuiRender
{
namespace
{
constexpr float PI = 3.1415927f;
constexpr float TWO_PI = 6.2831855f;

struct RoundCapTable
{
  Point2 pt[28];
  int count = 0;
  float radius = -9999.f;
};
RoundCapTable round_cap_table;

// (sin a, cos a) for a = 2 pi k / n, k = 0..n; built on first use per n.
std::vector<Point2> ellipse_tables[109];

const std::vector<Point2> &ellipse_table(int n)
{
  std::vector<Point2> &t = ellipse_tables[n];
  if (t.empty())
  {
    t.resize(size_t(n) + 1);
    for (int k = 0; k <= n; k++)
    {
      float a = TWO_PI * float(k) / float(n);
      t[k] = Point2(sinf(a), cosf(a));
    }
  }
  return t;
}

int segments_for(float r_eff)
{
  if (r_eff <= 4)
    return 12;
  if (r_eff >= 110)
    return 108;
  int k = int((96.f * r_eff - 384.f) / 106.f);
  return 12 + (k & ~3);
}
} // namespace

void release_ellipse_tables()
{
  for (std::vector<Point2> &t : ellipse_tables)
    std::vector<Point2>().swap(t);
}

void DrawContext::aa_quad(GuiVertex *q, const Point2 &a, uint32_t ca, const Point2 &b, uint32_t cb, const Point2 &c,
  uint32_t cc, const Point2 &d, uint32_t cd) const
{
  const uint32_t f = GUI_VFLAGS_SOLID;
  make_vertex(q[0], a.x, a.y, 0, 0, ca, f);
  make_vertex(q[1], b.x, b.y, 0, 0, cb, f);
  make_vertex(q[2], c.x, c.y, 0, 0, cc, f);
  make_vertex(q[3], d.x, d.y, 0, 0, cd, f);
}

void DrawContext::draw_round_cap_aa(E3DCOLOR col, const Point2 &p, const Point2 &f, const Point2 &s, float r)
{
  RoundCapTable &t = round_cap_table;
  if (!(fabsf(r - t.radius) < 0.01f))
  {
    int n;
    if (r <= 2)
      n = 4;
    else if (r >= 40)
      n = 24;
    else
      n = (int((21.f * r - 42.f) / 38.f) & ~1) + 4;
    t.count = std::min(n + 1, 28);
    for (int i = 0; i < t.count; i++)
    {
      float a = float(i) * PI / float(n);
      t.pt[i] = Point2(cosf(a), sinf(a));
    }
    t.radius = r;
  }
  if (t.count < 2)
    return;
  use_solid_colour();
  int n = t.count - 1;
  uint32_t c = col.u;
  auto P = [&](int i, float q) { return p + (s * t.pt[i].x + f * t.pt[i].y) * q; };
  for (int i = 0; i + 2 <= n; i += 2)
  {
    GuiVertex *v = alloc_quads(3);
    aa_quad(v, p, c, P(i + 2, r), c, P(i + 1, r), c, P(i, r), c);
    aa_quad(v + 4, P(i + 1, r + 1), 0, P(i + 1, r), c, P(i, r), c, P(i, r + 1), 0);
    aa_quad(v + 8, P(i + 2, r + 1), 0, P(i + 2, r), c, P(i + 1, r), c, P(i + 1, r + 1), 0);
  }
}

void DrawContext::draw_polyline_aa(const Tab<Point2> &pts, bool closed, const Point2 &inset, E3DCOLOR col, float t)
{
  int n = int(pts.size());
  if (col.u == 0 || n < 2)
    return;
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const Point2 &q : pts)
  {
    x0 = fminf(x0, q.x);
    x1 = fmaxf(x1, q.x);
    y0 = fminf(y0, q.y);
    y1 = fmaxf(y1, q.y);
  }
  if (!bbox_visible(x0 - t, y0 - t, x1 + t, y1 + t))
    return;
  use_solid_colour();
  float h = fmaxf(0.f, t * 0.5f - 0.5f), H = h + 1;
  bool insets = inset.x != 0 || inset.y != 0;
  uint32_t c = col.u;
  int nseg = closed ? n : n - 1;
  Point2 d(1, 0), nn(0, 1), last_b;
  bool skipped_last = false;
  for (int i = 0; i < nseg; i++)
  {
    Point2 a = pts[i], b = pts[(i + 1) % n];
    Point2 ab = b - a;
    float len = sqrtf(ab.x * ab.x + ab.y * ab.y);
    d = len > 1e-9f ? ab * (1.f / len) : Point2(1, 0);
    nn = Point2(-d.y, d.x);
    skipped_last = false;
    if (insets)
    {
      if (len < inset.x + inset.y)
      {
        skipped_last = true;
        continue;
      }
      a = a + d * inset.x;
      b = b - d * inset.y;
    }
    last_b = b;
    GuiVertex *v = alloc_quads(4);
    aa_quad(v, b + nn * H, 0, b + nn * h, c, a + nn * h, c, a + nn * H, 0);
    aa_quad(v + 4, b - nn * h, c, b, c, a, c, a - nn * h, c);
    aa_quad(v + 8, b, c, b + nn * h, c, a + nn * h, c, a, c);
    aa_quad(v + 12, b - nn * h, c, b - nn * H, 0, a - nn * H, 0, a - nn * h, c);
    draw_round_cap_aa(col, a, -d, -nn, h);
    if (insets)
      draw_round_cap_aa(col, b, d, nn, h);
  }
  if (!insets && !closed && !skipped_last)
  {
    Point2 e = pts[n - 1] - pts[0];
    bool loops = n > 2 && e.x * e.x + e.y * e.y <= 1e-6f;
    if (!loops)
      draw_round_cap_aa(col, last_b, d, nn, h);
  }
}

void DrawContext::emit_triangles(const Point2 *P, const int *tri, int ntri, uint32_t c)
{
  int cap = quadCapacity > 0 ? quadCapacity : 1;
  for (int done = 0; done < ntri;)
  {
    int k = std::min(cap, ntri - done);
    GuiVertex *v = alloc_quads(k);
    for (int q = 0; q < k; q++)
    {
      const int *t = tri + 3 * (done + q);
      aa_quad(v + 4 * q, P[t[0]], c, P[t[2]], c, P[t[1]], c, P[t[0]], c);
    }
    done += k;
  }
}

void DrawContext::fill_polygon(const Tab<Point2> &pts, E3DCOLOR col)
{
  int n = int(pts.size());
  if (n < 3)
    return;
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const Point2 &q : pts)
  {
    x0 = fminf(x0, q.x);
    x1 = fmaxf(x1, q.x);
    y0 = fminf(y0, q.y);
    y1 = fmaxf(y1, q.y);
  }
  if (!bbox_visible(x0 - 1, y0 - 1, x1 + 1, y1 + 1))
    return;
  use_solid_colour();
  Tab<int> tri;
  triangulate_polygon(pts.data(), n, tri);
  emit_triangles(pts.data(), tri.data(), int(tri.size() / 3), col.u);
}

// The rectangle minus the polygon's inside, as vertical slabs between the x of every point:
// within a slab the edges that span it do not cross (a simple polygon), so sorted by their
// height at the slab's middle they alternate between outside and inside, starting outside at
// the top. Each outside run is one trapezoid. This holds for any winding and any shape.
void DrawContext::fill_outside_polygon(const Tab<Point2> &pts, E3DCOLOR col, const Point2 &A, const Point2 &B)
{
  uint32_t c = col.u;
  int n = int(pts.size());
  use_solid_colour();
  auto whole = [&]() {
    GuiVertex *v = alloc_quads(1);
    aa_quad(v, A, c, Point2(A.x, B.y), c, B, c, Point2(B.x, A.y), c);
  };
  if (n < 3)
  {
    whole();
    return;
  }
  float x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
  for (const Point2 &q : pts)
  {
    x0 = fminf(x0, q.x);
    x1 = fmaxf(x1, q.x);
    y0 = fminf(y0, q.y);
    y1 = fmaxf(y1, q.y);
  }
  if (!bbox_visible(x0 - 1, y0 - 1, x1 + 1, y1 + 1))
  {
    whole();
    return;
  }
  float lx = fminf(A.x, B.x), rx = fmaxf(A.x, B.x), ty = fminf(A.y, B.y), by = fmaxf(A.y, B.y);
  std::vector<float> xs;
  xs.reserve(size_t(n) + 2);
  xs.push_back(lx);
  xs.push_back(rx);
  for (const Point2 &q : pts)
    if (q.x > lx && q.x < rx)
      xs.push_back(q.x);
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());

  struct Cut
  {
    float mid, ya, yb; // height at the slab's middle, left and right
  };
  std::vector<Cut> cuts;
  std::vector<Point2> quads; // 4 points per quad
  auto clampy = [&](float y) { return fminf(fmaxf(y, ty), by); };
  for (size_t si = 0; si + 1 < xs.size(); si++)
  {
    float xa = xs[si], xb = xs[si + 1], xm = (xa + xb) * 0.5f;
    cuts.clear();
    for (int i = 0; i < n; i++)
    {
      const Point2 &p = pts[i], &q = pts[(i + 1) % n];
      float ex0 = fminf(p.x, q.x), ex1 = fmaxf(p.x, q.x);
      if (!(ex0 <= xa && ex1 >= xb) || ex0 == ex1)
        continue;
      float k = (q.y - p.y) / (q.x - p.x);
      cuts.push_back({p.y + (xm - p.x) * k, p.y + (xa - p.x) * k, p.y + (xb - p.x) * k});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut &a, const Cut &b) { return a.mid < b.mid; });
    // Outside runs: top .. cut0, cut1 .. cut2, ..., last .. bottom.
    float ta = ty, tb = ty;
    for (size_t k = 0; k <= cuts.size(); k += 2)
    {
      float ba = k < cuts.size() ? clampy(cuts[k].ya) : by, bb = k < cuts.size() ? clampy(cuts[k].yb) : by;
      if (ba > ta || bb > tb)
      {
        quads.push_back(Point2(xa, ta));
        quads.push_back(Point2(xb, tb));
        quads.push_back(Point2(xb, bb));
        quads.push_back(Point2(xa, ba));
      }
      if (k + 1 < cuts.size())
      {
        ta = clampy(cuts[k + 1].ya);
        tb = clampy(cuts[k + 1].yb);
      }
    }
  }
  int total = int(quads.size() / 4), cap = quadCapacity > 0 ? quadCapacity : 1;
  for (int done = 0; done < total;)
  {
    int k = std::min(cap, total - done);
    GuiVertex *v = alloc_quads(k);
    for (int q = 0; q < k; q++)
    {
      const Point2 *p = &quads[size_t(4) * (done + q)];
      aa_quad(v + 4 * q, p[0], c, p[1], c, p[2], c, p[3], c);
    }
    done += k;
  }
}

namespace
{
struct EllipseRing
{
  // Point of direction k at radii (qx, qy).
  Point2 centre;
  const Point2 *dir; // (sin, cos)
  Point2 at(int k, float qx, float qy) const { return Point2(centre.x + qx * dir[k].x, centre.y + qy * dir[k].y); }
};
} // namespace

// Two direction steps k..k+2 of an ellipse ring between the outer radii r.x, r.y and the inner
// radii r.z, r.w: a filled ring (one colour) is a fan quad to the centre and the outer fringe;
// otherwise the inner fringe, the band, the outer fringe and, with a fill colour, the centre.
void DrawContext::aa_ring_step(Point2 centre, const Point2 *dir, int k, const Point4 &r, uint32_t co, uint32_t ci,
  uint32_t cf, bool filled)
{
  EllipseRing e{centre, dir};
  const float Ox = r.x, Oy = r.y, Ix = r.z, Iy = r.w;
  if (filled)
  {
    GuiVertex *v = alloc_quads(3);
    aa_quad(v, centre, co, e.at(k + 2, Ox, Oy), co, e.at(k + 1, Ox, Oy), co, e.at(k, Ox, Oy), co);
    for (int w = 0; w < 2; w++)
    {
      int a = k + w, b = k + w + 1;
      aa_quad(v + 4 + 4 * w, e.at(b, Ox + 1, Oy + 1), 0, e.at(b, Ox, Oy), co, e.at(a, Ox, Oy), co, e.at(a, Ox + 1, Oy + 1),
        0);
    }
    return;
  }
  GuiVertex *v = alloc_quads(cf ? 7 : 6);
  for (int w = 0; w < 2; w++)
  {
    int a = k + w, b = k + w + 1;
    aa_quad(v, e.at(b, Ix + 1, Iy + 1), ci, e.at(b, Ix, Iy), cf, e.at(a, Ix, Iy), cf, e.at(a, Ix + 1, Iy + 1), ci);
    aa_quad(v + 4, e.at(b, Ox, Oy), co, e.at(b, Ix + 1, Iy + 1), ci, e.at(a, Ix + 1, Iy + 1), ci, e.at(a, Ox, Oy), co);
    aa_quad(v + 8, e.at(b, Ox + 1, Oy + 1), 0, e.at(b, Ox, Oy), co, e.at(a, Ox, Oy), co, e.at(a, Ox + 1, Oy + 1), 0);
    v += 12;
  }
  if (cf)
    aa_quad(v, centre, cf, e.at(k + 2, Ix, Iy), cf, e.at(k + 1, Ix, Iy), cf, e.at(k, Ix, Iy), cf);
}

void DrawContext::draw_ellipse_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 centre, Point2 rad, float t)
{
  if (co.u == 0 && ci.u == 0 && cf.u == 0)
    return;
  t = fmaxf(t, 1.f);
  if (!bbox_visible(centre.x - rad.x - t, centre.y - rad.y - t, centre.x + rad.x + t, centre.y + rad.y + t))
    return;
  use_solid_colour();
  float rx = rad.x - 0.5f, ry = rad.y - 0.5f;
  int n = segments_for(fmaxf(rx, ry) + t * 0.5f);
  const std::vector<Point2> &tab = ellipse_table(n);
  EllipseRing e{centre, tab.data()};
  float Ox = rx + t * 0.5f, Oy = ry + t * 0.5f, Ix = rx - t * 0.5f, Iy = ry - t * 0.5f;
  bool filled = co.u == ci.u && ci.u == cf.u;
  bool cull = !filled && cf.u == 0 && n >= 24;
  int free_steps = 0;
  for (int k = 0; k + 2 <= n; k += 2)
  {
    if (cull)
    {
      if (free_steps > 0)
        free_steps--;
      else
      {
        Point2 q[4] = {e.at(k, Ix - 2, Iy - 2), e.at(k, Ox + 2, Oy + 2), e.at(k + 2, Ix - 2, Iy - 2),
          e.at(k + 2, Ox + 2, Oy + 2)};
        if (!quad_visible(q[0], q[1], q[2], q[3]))
          continue;
        free_steps = 15;
      }
    }
    aa_ring_step(centre, e.dir, k, Point4(Ox, Oy, Ix, Iy), co.u, ci.u, cf.u, filled);
  }
}

void DrawContext::draw_sector_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 centre, Point2 rad, Point2 ang,
  float t)
{
  if (co.u == 0 && ci.u == 0 && cf.u == 0)
    return;
  t = fmaxf(t, 1.f);
  if (!bbox_visible(centre.x - rad.x - t, centre.y - rad.y - t, centre.x + rad.x + t, centre.y + rad.y + t))
    return;
  float s = fmodf(12869.534f - ang.y, TWO_PI), en = fmodf(12869.534f - ang.x, TWO_PI);
  if (s == en)
    return;
  use_solid_colour();
  if (en < s)
    en += TWO_PI;
  float rx = rad.x - 0.5f, ry = rad.y - 0.5f;
  float L = (fmaxf(rx, ry) + t * 0.5f) * (en - s);
  int n;
  if (L / TWO_PI <= 4)
    n = 12;
  else if (L / TWO_PI >= 110)
    n = 108;
  else
    n = 12 + (int((15.278874f * L - 384.f) / 106.f) & ~3);
  std::vector<Point2> dir(size_t(n) + 1);
  float step = (en - s) / float(n);
  for (int k = 0; k <= n; k++)
  {
    float a = s + step * float(k);
    dir[k] = Point2(sinf(a), cosf(a));
  }
  EllipseRing e{centre, dir.data()};
  float Ox = rx + t * 0.5f, Oy = ry + t * 0.5f, Ix = rx - t * 0.5f, Iy = ry - t * 0.5f;
  bool filled = co.u == ci.u && ci.u == cf.u;
  for (int k = 0; k + 2 <= n; k += 2)
  {
    aa_ring_step(centre, e.dir, k, Point4(Ox, Oy, Ix, Iy), co.u, ci.u, cf.u, filled);
  }
}

void DrawContext::draw_rect_aa_gradient(E3DCOLOR co, E3DCOLOR ci, E3DCOLOR cf, Point2 p0, Point2 p1, float t)
{
  if (co.u == 0 && ci.u == 0 && cf.u == 0)
    return;
  t = fmaxf(t, 1.f);
  float h = t * 0.5f;
  Point2 A = p0 + Point2(0.5f, 0.5f), B = p1 - Point2(0.5f, 0.5f);
  use_solid_colour();
  GuiVertex *v = alloc_quads(cf.u ? 13 : 12);
  // A ring of four trapezoids between the rectangles grown by d_out and d_in.
  auto ring = [&](float d_out, uint32_t c_out, float d_in, uint32_t c_in) {
    Point2 o0(A.x - d_out, A.y - d_out), o1(B.x + d_out, B.y + d_out);
    Point2 i0(A.x - d_in, A.y - d_in), i1(B.x + d_in, B.y + d_in);
    aa_quad(v, o0, c_out, Point2(o1.x, o0.y), c_out, Point2(i1.x, i0.y), c_in, i0, c_in);
    aa_quad(v + 4, Point2(o1.x, o0.y), c_out, o1, c_out, i1, c_in, Point2(i1.x, i0.y), c_in);
    aa_quad(v + 8, o1, c_out, Point2(o0.x, o1.y), c_out, Point2(i0.x, i1.y), c_in, i1, c_in);
    aa_quad(v + 12, Point2(o0.x, o1.y), c_out, o0, c_out, i0, c_in, Point2(i0.x, i1.y), c_in);
    v += 16;
  };
  ring(h + 1, 0, h, co.u);
  ring(h, co.u, -(h - 1), ci.u);
  ring(-(h - 1), ci.u, -h, cf.u);
  if (cf.u)
  {
    Point2 i0(A.x + h, A.y + h), i1(B.x - h, B.y - h);
    aa_quad(v, i0, cf.u, Point2(i1.x, i0.y), cf.u, i1, cf.u, Point2(i0.x, i1.y), cf.u);
  }
}

// The mesh: the rectangle as a fan of four around its centre; on each side a solid band of width
// r and a band fading out to R; at each corner a quarter fan of radius r and a fading ring from r
// to R through the n - 1 inner angles. The outer edge of the top band holds its midpoint, where
// the outer loop of the mesh starts. 8n + 14 vertices and 12n + 21 triangles, every point of the
// shape covered once; drawn as one faces command whether or not the caller opened a raw layer.
void DrawContext::fill_round_rect_soft(E3DCOLOR col, Point2 p0, Point2 p1, float r, float big_r)
{
  r = fmaxf(r, 0.f);
  big_r = fmaxf(big_r, r);
  int n = std::clamp(int(big_r * 0.5f) + 2, 4, 32);
  int nv = 8 * n + 14, nf = 12 * n + 21;
  std::vector<GuiVertex> v(static_cast<size_t>(nv));
  std::vector<uint32_t> ix;
  ix.reserve(size_t(3) * nf);
  use_solid_colour();
  uint32_t c = col.u, f = GUI_VFLAGS_SOLID;
  float lx = fminf(p0.x, p1.x), rx = fmaxf(p0.x, p1.x), ty = fminf(p0.y, p1.y), by = fmaxf(p0.y, p1.y);
  const Point2 corner[4] = {Point2(lx, ty), Point2(rx, ty), Point2(rx, by), Point2(lx, by)};
  // Corner k spans the directions from angle base[k] over a quarter turn (y down, clockwise).
  const float base[4] = {PI, 1.5f * PI, 0.f, 0.5f * PI};
  int vi = 0;
  for (int k = 0; k < 4; k++)
    make_vertex(v[vi++], corner[k].x, corner[k].y, 0, 0, c, f);
  const uint32_t centre = uint32_t(vi);
  make_vertex(v[vi++], (lx + rx) * 0.5f, (ty + by) * 0.5f, 0, 0, c, f);
  // Per corner: n + 1 points at r, then n + 1 at R.
  int firstRing = vi;
  for (int k = 0; k < 4; k++)
    for (int ring = 0; ring < 2; ring++)
      for (int j = 0; j <= n; j++)
      {
        float a = base[k] + 0.5f * PI * float(j) / float(n);
        float q = ring ? big_r : r;
        make_vertex(v[vi++], corner[k].x + cosf(a) * q, corner[k].y + sinf(a) * q, 0, 0, ring ? 0u : c, f);
      }
  const uint32_t topMid = uint32_t(vi);
  make_vertex(v[vi++], (lx + rx) * 0.5f, ty - big_r, 0, 0, 0u, f);
  auto P = [&](int k, int ring, int j) { return uint32_t(firstRing + k * 2 * (n + 1) + ring * (n + 1) + j); };
  auto tri = [&](uint32_t a, uint32_t b, uint32_t d) {
    ix.push_back(a);
    ix.push_back(b);
    ix.push_back(d);
  };
  for (int k = 0; k < 4; k++)
    tri(centre, uint32_t(k), uint32_t((k + 1) & 3));
  for (int k = 0; k < 4; k++)
  {
    for (int j = 0; j < n; j++)
    {
      tri(uint32_t(k), P(k, 0, j), P(k, 0, j + 1));
      tri(P(k, 0, j), P(k, 1, j), P(k, 1, j + 1));
      tri(P(k, 0, j), P(k, 1, j + 1), P(k, 0, j + 1));
    }
    // The side from corner k to corner k + 1: its last direction meets the next corner's first.
    int k2 = (k + 1) & 3;
    tri(uint32_t(k), P(k, 0, n), P(k2, 0, 0));
    tri(uint32_t(k), P(k2, 0, 0), uint32_t(k2));
    if (k == 0)
    {
      tri(P(k, 0, n), P(k, 1, n), topMid);
      tri(P(k, 0, n), topMid, P(k2, 0, 0));
      tri(P(k2, 0, 0), topMid, P(k2, 1, 0));
    }
    else
    {
      tri(P(k, 0, n), P(k, 1, n), P(k2, 1, 0));
      tri(P(k, 0, n), P(k2, 1, 0), P(k2, 0, 0));
    }
  }
  draw_faces_anywhere(v.data(), vi, ix.data(), int(ix.size() / 3));
}
} // namespace StdGuiRender
