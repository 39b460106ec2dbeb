/*
 * Checks the 2D geometry routines against small shapes whose answers can be worked out by hand.
 * Triangulation goes through two helpers, one that turns the result into a standard vector and one
 * that sums the triangle areas, so that a test can check coverage without fixing the order of the
 * triangles. The other tests cover line and segment intersection, containment in a convex polygon
 * and the nearest point, with emphasis on parallel, touching and degenerate input. Tables of named
 * cases drive the repetitive parts.
 */
#include <math/vx_geom2d.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <math.h>
#include <vector>

namespace
{
std::vector<int> triangulate(const std::vector<Point2> &pts)
{
  Tab<int> out;
  // Three indices per point is more than enough, as a polygon of n points gives at most n - 2
  // triangles.
  out.reserve(pts.size() * 3);
  triangulate_polygon(pts.data(), (int)pts.size(), out);
  return std::vector<int>(out.begin(), out.end());
}

// The cross product of two consecutive edges is twice the signed area. Taking the absolute value
// makes the sum independent of winding.
float tri_area(const std::vector<Point2> &pts, const std::vector<int> &idx)
{
  float a = 0;
  for (size_t t = 0; t + 2 < idx.size(); t += 3)
    a += fabsf(cross(pts[idx[t + 1]] - pts[idx[t]], pts[idx[t + 2]] - pts[idx[t + 1]])) * 0.5f;
  return a;
}
} // namespace

TEST(Triangulate, PolygonsOfBothWindings)
{
  // A polygon of n useful corners gives n - 2 triangles: the L has 6 and gives 4, with area 2 + 1
  // = 3. In "straight corner" point 1 lies on the edge from 0 to 2, so 4 corners remain and give 2
  // triangles.
  struct Case
  {
    const char *name;
    std::vector<Point2> pts;
    size_t triangles;
    float area;
    int never_used; // index that must not appear, or -1
  } cases[] = {
    {"square ccw", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 2, 1.0f, -1},
    {"square cw", {{0, 1}, {1, 1}, {1, 0}, {0, 0}}, 2, 1.0f, -1},
    {"straight corner", {{0, 0}, {1, 0}, {2, 0}, {2, 2}, {0, 2}}, 2, 4.0f, 1},
    {"doubled point", {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}}, 1, 0.5f, 1},
    {"concave L", {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 4, 3.0f, -1},
    {"one point", {{0, 0}}, 0, 0, -1},
    {"two points", {{0, 0}, {1, 1}}, 0, 0, -1},
    {"collinear", {{0, 0}, {1, 1}, {2, 2}}, 0, 0, -1},
  };
  for (const Case &c : cases)
  {
    std::vector<int> idx = triangulate(c.pts);
    ASSERT_EQ(idx.size(), c.triangles * 3) << c.name;
    EXPECT_NEAR(tri_area(c.pts, idx), c.area, 1e-5f) << c.name;
    // Output triangles have the same winding whichever way the input runs: the cross product of
    // their edges is never positive.
    for (size_t t = 0; t < idx.size(); t += 3)
      EXPECT_LE(cross(c.pts[idx[t + 1]] - c.pts[idx[t]], c.pts[idx[t + 2]] - c.pts[idx[t + 1]]), 0.0f) << c.name;
    if (c.never_used >= 0)
    {
      EXPECT_EQ(std::count(idx.begin(), idx.end(), c.never_used), 0) << c.name;
    }
  }
  // The doubled point case leaves exactly the triangle (0,0), (1,1), (0,1).
  std::vector<int> idx = triangulate({{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}});
  // Sorted because only the set of corners matters here, not which one comes first.
  std::sort(idx.begin(), idx.end());
  EXPECT_EQ(idx, (std::vector<int>{0, 3, 4}));
}

TEST(Triangulate, AppendsAfterExistingEntriesAndStopsWithoutEar)
{
  Tab<int> out;
  out.push_back(42);
  const Point2 sq[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  triangulate_polygon(sq, 4, out);
  // One entry from before plus two triangles of three indices.
  ASSERT_EQ(out.size(), 7);
  EXPECT_EQ(out[0], 42);

  // A bow tie has zero signed area: no corner matches its sign, nothing is appended.
  const Point2 bow[] = {{0, 0}, {2, 2}, {2, 0}, {0, 2}};
  Tab<int> none;
  triangulate_polygon(bow, 4, none);
  EXPECT_EQ(none.size(), 0);
}

TEST(Geom2d, LineAndSegmentIntersections)
{
  // The -7 values are a marker: a failed intersection must leave them in place.
  Point2 out(-7, -7);
  EXPECT_TRUE(intersect_lines_2d({0, 0}, {1, 0}, {2, -1}, {2, 5}, out));
  EXPECT_FLOAT_EQ(out.x, 2);
  EXPECT_FLOAT_EQ(out.y, 0);
  out = Point2(-7, -7);
  EXPECT_FALSE(intersect_lines_2d({0, 0}, {1, 0}, {0, 1}, {1, 1}, out));
  EXPECT_EQ(out.x, -7);

  // A Line2 holds the points where norm * p + d is 0, so these are x = 2 and y = 3.
  EXPECT_TRUE(intersect_line2(Line2({1, 0}, -2), Line2({0, 1}, -3), out));
  EXPECT_NEAR(out.x, 2, 1e-6f);
  EXPECT_NEAR(out.y, 3, 1e-6f);
  EXPECT_FALSE(intersect_line2(Line2({0, 1}, -1), Line2({0, 1}, -3), out));

  EXPECT_TRUE(intersect_segments_2d({0, 0}, {2, 2}, {0, 2}, {2, 0}, &out));
  EXPECT_FLOAT_EQ(out.x, 1);
  EXPECT_FLOAT_EQ(out.y, 1);
  // The output pointer is optional.
  EXPECT_TRUE(intersect_segments_2d({0, 0}, {2, 2}, {0, 2}, {2, 0}));

  // "proper" expects one crossing inside both segments, "meet" expects a shared point of whatever
  // kind, ends and overlaps included. In the last row the second segment runs along y = x - 1.5,
  // parallel to the first, although their bounding boxes overlap.
  struct Seg
  {
    const char *name;
    Point2 a, b, c, d;
    bool proper, meet;
  } segs[] = {
    {"crossing", {0, 0}, {2, 2}, {0, 2}, {2, 0}, true, true},
    {"touching ends", {0, 0}, {1, 0}, {1, 0}, {1, 1}, false, true},
    {"collinear overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, false, true},
    {"apart", {0, 0}, {1, 0}, {0, 1}, {1, 1}, false, false},
    {"boxes overlap, no meet", {0, 0}, {2, 2}, {1.5f, 0}, {2, 0.5f}, false, false},
  };
  for (const Seg &s : segs)
  {
    EXPECT_EQ(intersect_segments_2d(s.a, s.b, s.c, s.d), s.proper) << s.name;
    EXPECT_EQ(segments_intersect_2d(s.a, s.b, s.c, s.d), s.meet) << s.name;
  }
}

TEST(Geom2d, ConvexContainmentAndNearest)
{
  const Point2 sq[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  // The same square the other way round: containment must not depend on winding.
  const Point2 sq_cw[] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
  struct Case
  {
    Point2 p;
    bool inside;
  } cases[] = {{{0.5f, 0.5f}, true}, {{1, 0.5f}, true}, {{0, 0}, true}, {{1.5f, 0.5f}, false}, {{-0.1f, 0.5f}, false}};
  for (const Case &c : cases)
  {
    EXPECT_EQ(point_in_convex_polygon(c.p, sq, 4), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_EQ(point_in_convex_polygon(c.p, sq_cw, 4), c.inside) << c.p.x << "," << c.p.y;
  }
  // Two points make no polygon, so even a point equal to a vertex is outside.
  EXPECT_FALSE(point_in_convex_polygon({0, 0}, sq, 2));

  EXPECT_EQ(nearest_point_index({0, 0}, sq, 0), -1);
  const Point2 twins[] = {{5, 5}, {1, 0}, {0, 1}};
  // Points 1 and 2 are both at distance 1, and the lower index wins the tie.
  EXPECT_EQ(nearest_point_index({0, 0}, twins, 3), 1);
  EXPECT_EQ(nearest_point_index({4, 4}, twins, 3), 0);
}
