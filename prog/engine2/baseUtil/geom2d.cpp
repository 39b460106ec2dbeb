/*
 * Triangulates polygons by clipping ears, intersects lines and segments, tests a point against a
 * convex polygon and finds the nearest of a set of points. Nearly every decision rests on the sign
 * of a 2D cross product, that is, on which side of an edge a point lies. No state is kept between
 * calls, and the triangulation alone takes memory, which it gives back before it returns. The
 * intersection functions write their output point only when they return true.
 */
#include <math/vx_geom2d.h>
#include <memory/vx_frameMem.h>
#include <math.h>

namespace
{
// The index is the vertex's place in the caller's array; it survives the removal of neighbours, so
// the triangles refer to the input points.
struct PolyVertex
{
  Point2 pos;
  int index;
};

int sign_of(float v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// Unit normal of the edge a->b on the polygon's inner side for the triangle's winding; a
// degenerate edge gets a zero normal so that nothing lies strictly inside it.
Point2 edge_normal(const Point2 &a, const Point2 &b)
{
  Point2 e = b - a;
  float len = sqrtf(e.x * e.x + e.y * e.y);
  if (len < 4e-19f)
    return Point2(0, 0);
  return Point2(-e.y / len, e.x / len);
}

// A point on an edge has side 0 and counts as outside, so a vertex that coincides with a corner of
// the ear does not block it.
bool strictly_inside(const Point2 &p, const Point2 &a, const Point2 &b, const Point2 &c, float winding)
{
  const Point2 *v[3] = {&a, &b, &c};
  for (int i = 0; i < 3; i++)
  {
    const Point2 &s = *v[i], &e = *v[(i + 1) % 3];
    Point2 n = edge_normal(s, e);
    float side = ((p.x - s.x) * n.x + (p.y - s.y) * n.y) * winding;
    if (!(side > 0))
      return false;
  }
  return true;
}
} // namespace

void triangulate_polygon(const Point2 *v, int count, Tab<int> &out)
{
  if (count <= 0)
    return;
  // The shoelace sum is twice the signed area, and only its sign is used. The square (0,0), (1,0),
  // (1,1), (0,1) gives 0 + 1 + 1 + 0 = 2, so its convex corners turn positive.
  float area = 0;
  for (int i = 0; i < count; i++)
    area += cross(v[i], v[(i + 1) % count]);
  int area_sign = sign_of(area);

  // Taken first and released last, so the frame allocator can give it back.
  IMemAlloc *mem = get_frame_mem_allocator();
  PolyVertex *list = (PolyVertex *)mem->alloc(sizeof(PolyVertex) * (size_t)count);
  int n = 0;
  for (int j = 0; j < count; j++)
  {
    const Point2 &prev = v[(j - 1 + count) % count], &next = v[(j + 1) % count];
    // Drops repeated points and those on a straight run, measured against the neighbours in the
    // input. The limit is absolute: a right-angled corner with both edges 0.003 long gives 9e-6
    // and is dropped too.
    if (fabsf(cross(next - v[j], v[j] - prev)) >= 1e-5f)
      list[n++] = PolyVertex{v[j], j};
  }

  while (n >= 3)
  {
    bool clipped = false;
    for (int k = 0; k < n; k++)
    {
      int ia = k, ib = (k + 1) % n, ic = (k + 2) % n;
      const Point2 &a = list[ia].pos, &b = list[ib].pos, &c = list[ic].pos;
      float turn = cross(b - a, c - b);
      // A corner that turns against the polygon's winding is reflex and cannot be an ear; a flat
      // one has sign 0 and is skipped as well.
      if (sign_of(turn) != area_sign)
        continue;
      // Inner side of each edge for this corner's winding.
      float winding = turn > 0 ? 1.0f : -1.0f;
      bool rejected = false;
      for (int m = 0; m < n && !rejected; m++)
        if (m != ia && m != ib && m != ic && strictly_inside(list[m].pos, a, b, c, winding))
          rejected = true;
      if (rejected)
        continue;
      int tri[3];
      // Positive turns are written in reverse, so the triangles come out with the same winding
      // whichever way the polygon runs.
      if (turn > 0)
        tri[0] = list[ic].index, tri[1] = list[ib].index, tri[2] = list[ia].index;
      else
        tri[0] = list[ia].index, tri[1] = list[ib].index, tri[2] = list[ic].index;
      out.append(tri, 3);
      // Only the ear's middle vertex leaves the ring; the others keep their order, and the scan
      // starts again at the first corner. The last triangle takes n from 3 to 2, which ends the
      // loop.
      for (int m = ib; m + 1 < n; m++)
        list[m] = list[m + 1];
      n--;
      clipped = true;
      break;
    }
    // Without an ear n would never shrink and the loop would not end. Triangles already appended
    // stay in the output.
    if (!clipped)
      break;
  }
  mem->free(list);
}

bool intersect_lines_2d(const Point2 &p0, const Point2 &p1, const Point2 &q0, const Point2 &q1, Point2 &out)
{
  float den = cross(p1 - p0, q1 - q0);
  if (fabsf(den) < 1.1920929e-7f)
    return false;
  // The lines are endless, so t may fall outside 0..1. For (0,0)-(2,0) and (3,-1)-(3,1), den is 4
  // and t is 6 / 4 = 1.5, which gives (3,0).
  float t = cross(q0 - p0, q1 - q0) / den;
  out = p0 + (p1 - p0) * t;
  return true;
}

bool intersect_line2(const Line2 &l1, const Line2 &l2, Point2 &out)
{
  float s = l1.norm.x * l2.norm.x + l1.norm.y * l2.norm.y;
  if (!(s < 1 && s > -1))
    return false;
  // With a unit normal, -d * norm is the point of the line nearest the origin; a second point
  // comes from turning the normal a quarter turn.
  Point2 p = l1.norm * -l1.d, q = l2.norm * -l2.d;
  return intersect_lines_2d(p, p + Point2(l1.norm.y, -l1.norm.x), q, q + Point2(l2.norm.y, -l2.norm.x), out);
}

bool intersect_segments_2d(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d, Point2 *out)
{
  float la = cross(d - c, a - c), lb = cross(d - c, b - c);
  // A product of 0 means that an end touches the other line, which does not count as a crossing
  // here; segments_intersect_2d() does accept touching.
  if (la * lb >= 0)
    return false;
  float lc = cross(b - a, c - a), ld = cross(b - a, d - a);
  if (lc * ld >= 0)
    return false;
  // The two values are signed distances to the line c-d, up to a common scale. With la = 1 and lb
  // = -3 the crossing lies 1 / 4 of the way from a to b.
  if (out)
    *out = a + (b - a) * (la / (la - lb));
  return true;
}

bool segments_intersect_2d(const Point2 &a, const Point2 &b, const Point2 &c, const Point2 &d)
{
  // Segments on one line make all the cross products below 0 and would pass; this box test is what
  // tells separate ones apart.
  if (fmaxf(c.y, d.y) < fminf(a.y, b.y) || fmaxf(a.x, b.x) < fminf(c.x, d.x) || fmaxf(c.x, d.x) < fminf(a.x, b.x) ||
      fmaxf(a.y, b.y) < fminf(c.y, d.y))
    return false;
  if (cross(b - a, c - a) * cross(b - a, d - a) > 0)
    return false;
  return cross(c - d, b - d) * cross(c - d, a - d) <= 0;
}

bool point_in_convex_polygon(const Point2 &p, const Point2 *pts, unsigned count)
{
  if (count < 3)
    return false;
  float prev = cross(pts[1] - pts[0], p - pts[0]);
  // Compares signs between successive edges only, so either winding of the polygon will do.
  auto check = [&](float e) {
    bool opposite = (e > 0 && prev < 0) || (e < 0 && prev > 0);
    prev = e;
    return !opposite;
  };
  for (unsigned i = 1; i + 1 < count; i++)
    if (!check(cross(pts[i + 1] - pts[i], p - pts[i])))
      return false;
  return check(cross(pts[0] - pts[count - 1], p - pts[count - 1]));
}

// Squared distances suffice for the comparison. The first of equally near points wins, and an
// empty set gives -1.
int nearest_point_index(const Point2 &p, const Point2 *pts, int count)
{
  int best = -1;
  float best_d = 3.4028235e38f;
  for (int i = 0; i < count; i++)
  {
    Point2 e = pts[i] - p;
    float d = e.x * e.x + e.y * e.y;
    if (d < best_d)
      best_d = d, best = i;
  }
  return best;
}
