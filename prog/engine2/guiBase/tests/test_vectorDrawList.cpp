// The vector draw list on its own (no GL): vertex and index counts of the kernels, the path
// builders, fringe colours, the command list's clip and texture bookkeeping.
#include <gui/vx_vectorDrawList.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <math.h>
#include <utility>
#include <vector>

using StdGuiRender::VectorDrawList;

namespace
{
const Point2 square[4] = {Point2(10, 10), Point2(40, 10), Point2(40, 40), Point2(10, 40)};
constexpr uint32_t WHITE = 0xFFFFFFFFu, FILL = 0xFF203040u;

struct Counts
{
  int64_t vertices, indices;
};
Counts counts(const VectorDrawList &dl) { return {dl.vertices.size(), dl.indices.size()}; }
} // namespace

TEST(VectorDrawList, StrokeCountsFollowThicknessFillAndMask)
{
  struct Case
  {
    const char *what;
    int points;
    bool closed;
    float t;
    uint32_t fill, mask;
    int64_t vertices, indices;
  } cases[] = {
    {"closed thick square", 4, true, 3, 0, WHITE, 16, 72},
    {"closed thick square with fill", 4, true, 3, FILL, WHITE, 16, 78},
    {"closed thin square", 4, true, 1, 0, WHITE, 12, 48},
    {"closed thin square with fill", 4, true, 1, FILL, WHITE, 12, 54},
    {"open thick line", 2, false, 3, 0, WHITE, 8, 18},
    {"two points closed", 2, true, 3, 0, WHITE, 0, 0},
    {"one point open", 1, false, 3, 0, WHITE, 0, 0},
    {"no fringe closed", 4, true, 3, 0, 0, 16, 24},
    {"no fringe closed with fill", 4, true, 3, FILL, 0, 20, 30},
    {"no fringe open", 3, false, 3, 0, 0, 8, 12},
  };
  for (const Case &c : cases)
  {
    VectorDrawList dl;
    dl.stroke_points(square, c.points, WHITE, c.fill, c.closed, c.t, c.mask);
    Counts n = counts(dl);
    EXPECT_EQ(n.vertices, c.vertices) << c.what;
    EXPECT_EQ(n.indices, c.indices) << c.what;
    EXPECT_EQ(dl.nextVertexIndex, uint32_t(c.vertices)) << c.what;
    EXPECT_EQ(dl.commands.back().elemCount, uint32_t(c.indices)) << c.what;
    for (uint32_t i : dl.indices)
      EXPECT_LT(i, uint32_t(c.vertices)) << c.what;
  }
}

TEST(VectorDrawList, ThickStrokeRingsAndFillColours)
{
  VectorDrawList dl;
  dl.stroke_points(square, 4, WHITE, FILL, true, 3, 0xFF000000u);
  ASSERT_EQ(dl.vertices.size(), 16);
  // Per point: outer fringe (colour with alpha 0), two core vertices, the innermost in the fill.
  for (int p = 0; p < 4; p++)
  {
    EXPECT_EQ(dl.vertices[4 * p + 0].color, 0x00FFFFFFu);
    EXPECT_EQ(dl.vertices[4 * p + 1].color, WHITE);
    EXPECT_EQ(dl.vertices[4 * p + 2].color, WHITE);
    EXPECT_EQ(dl.vertices[4 * p + 3].color, FILL);
  }
  // Mitred corners: the outer fringe of the top-left point sits 2 units out along both axes
  // (t / 2 + 0.5), the inner one 2 units in. The path runs clockwise on screen, so "out" is
  // up and left here.
  EXPECT_NEAR(dl.vertices[0].x, 8, 1e-4);
  EXPECT_NEAR(dl.vertices[0].y, 8, 1e-4);
  EXPECT_NEAR(dl.vertices[3].x, 12, 1e-4);
  EXPECT_NEAR(dl.vertices[3].y, 12, 1e-4);
}

TEST(VectorDrawList, ThinStrokeHasOnlyItsCentreAtFullColour)
{
  VectorDrawList dl;
  dl.stroke_points(square, 3, 0xFF8090A0u, 0, false, 1, WHITE);
  ASSERT_EQ(dl.vertices.size(), 9);
  for (int p = 0; p < 3; p++)
  {
    EXPECT_EQ(dl.vertices[3 * p].color, 0xFF8090A0u);
    EXPECT_EQ(dl.vertices[3 * p + 1].color, 0u);
    EXPECT_EQ(dl.vertices[3 * p + 2].color, 0u);
  }
  EXPECT_EQ(dl.indices.size(), 24);
}

TEST(VectorDrawList, ConvexFillCounts)
{
  struct Case
  {
    int points;
    uint32_t mask;
    int64_t vertices, indices;
  } cases[] = {{4, 0, 4, 6}, {4, WHITE, 8, 30}, {3, WHITE, 6, 21}, {2, WHITE, 0, 0}};
  for (const Case &c : cases)
  {
    VectorDrawList dl;
    dl.fill_convex_points(square, c.points, WHITE, c.mask);
    EXPECT_EQ(dl.vertices.size(), c.vertices) << c.points << " points, mask " << c.mask;
    EXPECT_EQ(dl.indices.size(), c.indices) << c.points << " points, mask " << c.mask;
  }
  // The fringe straddles the outline: inner vertices half a unit in, outer half a unit out.
  VectorDrawList dl;
  dl.fill_convex_points(square, 4, WHITE, WHITE);
  EXPECT_NEAR(dl.vertices[0].x, 10.5f, 1e-4);
  EXPECT_NEAR(dl.vertices[1].x, 9.5f, 1e-4);
  EXPECT_EQ(dl.vertices[1].color, 0u);
}

TEST(VectorDrawList, RoundRectPaths)
{
  struct Case
  {
    const char *what;
    float r[4];
    int64_t points;
  } cases[] = {
    {"no radius: the four corners", {0, 0, 0, 0}, 4},
    {"small radii use the 12-point table", {2, 2, 2, 2}, 16},
    {"one large radius and three corner points", {10, 0, 0, 0}, 23},
    {"every corner large", {10, 10, 10, 10}, 80},
  };
  for (const Case &c : cases)
  {
    VectorDrawList dl;
    dl.path_round_rect(Point2(0, 0), Point2(100, 60), c.r);
    EXPECT_EQ(dl.path.size(), c.points) << c.what;
  }
  // A radius above half the smaller side becomes half of it minus 1: the top-left arc starts
  // on the left edge at y = 29.
  VectorDrawList dl;
  const float big[4] = {500, 0, 0, 0};
  dl.path_round_rect(Point2(0, 0), Point2(100, 60), big);
  EXPECT_NEAR(dl.path[0].x, 0, 1e-3);
  EXPECT_NEAR(dl.path[0].y, 29, 1e-3);
  EXPECT_EQ(dl.path.size(), int64_t(ceilf(29 - 3)) + 12 + 1 + 3);
}

TEST(VectorDrawList, CubicCurvesBySegmentCount)
{
  VectorDrawList adaptive;
  adaptive.draw_cubic_curve(Point2(0, 0), Point2(10, 30), Point2(40, 30), Point2(50, 0), WHITE, 2, WHITE, 0);
  EXPECT_EQ(adaptive.vertices.size(), 0) << "tolerance 0 never flattens: only the first point, nothing drawn";
  VectorDrawList ten;
  ten.draw_cubic_curve(Point2(0, 0), Point2(10, 30), Point2(40, 30), Point2(50, 0), WHITE, 2, WHITE, 10);
  EXPECT_EQ(ten.vertices.size(), 11 * 4);
  EXPECT_EQ(ten.indices.size(), 10 * 18);
  EXPECT_TRUE(ten.path.empty());
}

TEST(VectorDrawList, GradientsAndOutlinesFadeByTheirRules)
{
  VectorDrawList dl;
  dl.fill_rect_gradient4(Point2(0, 0), Point2(10, 10), 0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0x00FFFFFFu);
  EXPECT_EQ(counts(dl).vertices, 0);
  EXPECT_EQ(counts(dl).indices, 0);

  // A half-unit outline with an alpha fringe is drawn one unit wide at half the alpha.
  const float r[4] = {0, 0, 0, 0};
  VectorDrawList half;
  half.draw_rect_outline(Point2(0, 0), Point2(20, 20), 0xFFFFFFFFu, r, 0.5f, 0xFF000000u);
  ASSERT_GT(half.vertices.size(), 0);
  // One unit is a thin stroke: the point itself, then its two fringe vertices.
  EXPECT_EQ(half.vertices[0].color, 0x80FFFFFFu); // alpha 0xFF x 0.5, rounded
  EXPECT_EQ(half.vertices[1].color, 0x00FFFFFFu);
  VectorDrawList hard;
  hard.draw_rect_outline(Point2(0, 0), Point2(20, 20), 0xFFFFFFFFu, r, 0.5f, 0);
  EXPECT_EQ(hard.vertices[0].color, 0xFFFFFFFFu) << "without a fringe the colour stays";

  VectorDrawList shade;
  shade.fill_rect_gradient4(Point2(0, 0), Point2(10, 0), WHITE, WHITE, WHITE, WHITE);
  shade.shade_linear_gradient(0, 4, Point2(0, 0), Point2(10, 0), 0xFF000000u, 0xFFFF8040u, false);
  EXPECT_EQ(shade.vertices[0].color, 0xFF000000u);
  EXPECT_EQ(shade.vertices[1].color, 0xFFFF8040u);
  shade.shade_linear_gradient(0, 4, Point2(5, 5), Point2(5, 5), 0xFF102030u, 0xFFFFFFFFu, false);
  EXPECT_EQ(shade.vertices[2].color, 0xFF102030u) << "equal end points take the first colour";
}

TEST(VectorDrawList, ClipAndTextureCommandsMerge)
{
  const float clip[4] = {1, 2, 30, 40};
  VectorDrawList fresh; // two empty commands
  EXPECT_EQ(fresh.commands.size(), 2);
  fresh.push_clip_rect(clip, false);
  fresh.pop_clip_rect();
  ASSERT_EQ(fresh.commands.size(), 1) << "the second command merges back into the first";
  EXPECT_EQ(fresh.commands[0].clip[2], 8192.f);

  VectorDrawList dl;
  dl.reset();
  dl.push_clip_rect(clip, false);
  dl.pop_clip_rect();
  ASSERT_EQ(dl.commands.size(), 1);
  EXPECT_EQ(dl.commands[0].clip[0], -8192.f);
  EXPECT_EQ(dl.commands[0].elemCount, 0u);

  // Drawn elements keep their command; a later clip opens another; an inverted clip is flattened.
  dl.fill_rect_gradient4(Point2(0, 0), Point2(4, 4), WHITE, WHITE, WHITE, WHITE);
  const float inverted[4] = {50, 50, 10, 10};
  dl.push_clip_rect(inverted, false);
  ASSERT_EQ(dl.commands.size(), 2);
  EXPECT_EQ(dl.commands[1].clip[2], 50.f);
  EXPECT_EQ(dl.commands[1].clip[3], 50.f);
  dl.push_clip_rect(clip, true);
  EXPECT_EQ(dl.commands.back().clip[0], 50.f) << "intersected with the top";

  VectorDrawList tex;
  tex.reset();
  tex.draw_image(7, Point2(0, 0), Point2(4, 4), Point2(0, 0), Point2(1, 1), WHITE);
  ASSERT_EQ(tex.commands.size(), 2);
  EXPECT_EQ(tex.commands[0].texture, 7);
  EXPECT_EQ(tex.commands[0].elemCount, 6u);
  EXPECT_EQ(tex.commands[1].texture, -1);
  EXPECT_TRUE(tex.textureStack.empty());

  VectorDrawList cb;
  cb.reset();
  int data = 0;
  cb.add_user_callback([](void *) {}, &data);
  ASSERT_EQ(cb.commands.size(), 2);
  EXPECT_NE(cb.commands[0].callback, nullptr);
  EXPECT_EQ(cb.commands[0].callbackData, &data);
  EXPECT_EQ(cb.commands[1].callback, nullptr);
}

TEST(VectorDrawList, TexturedRoundRectMapsCoordinatesInsideItsRange)
{
  const float r[4] = {8, 8, 8, 8};
  VectorDrawList dl;
  dl.draw_image_round_rect(3, Point2(10, 20), Point2(50, 60), Point2(0.25f, 0.5f), Point2(0.75f, 1.f), WHITE, r, WHITE);
  ASSERT_GT(dl.vertices.size(), 0);
  for (const StdGuiRender::DrawListVertex &v : dl.vertices)
  {
    EXPECT_GE(v.u, 0.25f);
    EXPECT_LE(v.u, 0.75f);
    EXPECT_GE(v.v, 0.5f);
    EXPECT_LE(v.v, 1.f);
    float expect_u = 0.25f + (v.x - 10) / 40 * 0.5f;
    if (v.x >= 10 && v.x <= 50)
    {
      EXPECT_NEAR(v.u, expect_u, 1e-5);
    }
  }
  VectorDrawList axes;
  const float none[4] = {0, 0, 0, 0};
  axes.draw_image_round_rect_axes(3, Point2(0, 0), Point2(10, 10), Point2(0, 0), Point2(0, 1), Point2(1, 0), WHITE, none,
    WHITE);
  ASSERT_EQ(axes.vertices.size(), 4);
  EXPECT_EQ(axes.vertices[1].u, 0.f); // (c.x, a.y) carries o + U: the axes are exchanged here
  EXPECT_EQ(axes.vertices[1].v, 1.f);
}

namespace
{
// Signed area of a triangle (screen y down: positive for the path's clockwise order).
double tri_area(const StdGuiRender::DrawListVertex &a, const StdGuiRender::DrawListVertex &b,
  const StdGuiRender::DrawListVertex &c)
{
  return 0.5 * ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x));
}

// Area of the convex hull of every vertex (Andrew's monotone chain).
double hull_area(const VectorDrawList &dl)
{
  std::vector<std::pair<double, double>> p;
  for (const StdGuiRender::DrawListVertex &v : dl.vertices)
    p.push_back({v.x, v.y});
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3)
    return 0;
  auto cross = [](const std::pair<double, double> &o, const std::pair<double, double> &a,
                 const std::pair<double, double> &b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
  };
  std::vector<std::pair<double, double>> h(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); h[k++] = p[i++])
    while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0)
      k--;
  for (size_t i = p.size() - 1, lo = k + 1; i > 0; h[k++] = p[--i])
    while (k >= lo && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0)
      k--;
  h.resize(k - 1);
  double a = 0;
  for (size_t i = 0; i < h.size(); i++)
    a += h[i].first * h[(i + 1) % h.size()].second - h[(i + 1) % h.size()].first * h[i].second;
  return fabs(a) * 0.5;
}
} // namespace

// A rounded rectangle, filled, framed or both, covers its outline exactly once: no triangle is
// turned over (a corner radius below half the frame plus the fringe used to fold the inner
// ring, and a translucent fill showed the fold as a seam) and, with a fill, the triangles add
// up to the shape's convex outline, so there is no hole where a corner meets a side either. A
// frame without a fill is the same mesh without the fill's fan.
TEST(VectorDrawList, RoundedRectanglesCoverTheirOutlineOnce)
{
  struct Case
  {
    const char *what;
    float r, t; // t 0: fill_round_rect
    uint32_t mask;
  };
  const Case cases[] = {
    {"no fringe", 5, 3, 0},
    {"no fringe, large radius", 12, 4, 0},
    {"no fringe, radius below half the frame", 1.67f, 4.57f, 0},
    {"alpha fringe, radius below half the frame plus a half", 1.67f, 4.57f, 0xFF000000u},
    {"fringe, radius just above half the frame", 2.4f, 4.57f, WHITE},
    {"thin frame with fringe", 6, 1, WHITE},
    {"sub-unit frame with fringe (faded to one unit)", 6, 0.5f, 0xFF000000u},
    {"small radius from the 12-point table", 2.5f, 3, WHITE},
    {"tiny radius, thick frame", 0.3f, 9, WHITE},
    {"sharp corners", 0, 3, WHITE},
    {"frame thicker than half the rectangle", 4, 30, WHITE},
    {"fill alone with fringe", 8, 0, WHITE},
    {"fill alone, radius below the fringe", 0.2f, 0, WHITE},
    {"fill alone, no fringe", 8, 0, 0},
  };
  for (const Case &c : cases)
    for (uint32_t fill : {FILL, 0u})
    {
      if (c.t == 0 && fill == 0)
        continue;
      SCOPED_TRACE(std::string(c.what) + (fill ? " (filled)" : ""));
      const float r[4] = {c.r, c.r, c.r, c.r};
      VectorDrawList dl;
      if (c.t > 0)
        dl.draw_rect_outline_filled(Point2(10, 20), Point2(60, 56), WHITE, fill, r, c.t, c.mask);
      else
        dl.fill_round_rect(Point2(10, 20), Point2(60, 56), WHITE, r, c.mask);
      ASSERT_GT(dl.indices.size(), 0);
      ASSERT_EQ(dl.indices.size() % 3, 0);
      double sum = 0, worst = 0;
      for (int64_t i = 0; i < dl.indices.size(); i += 3)
      {
        double a = tri_area(dl.vertices[dl.indices[i]], dl.vertices[dl.indices[i + 1]], dl.vertices[dl.indices[i + 2]]);
        sum += a;
        worst = std::min(worst, a);
      }
      EXPECT_GT(worst, -1e-4) << "a triangle is turned over";
      if (fill)
        EXPECT_NEAR(sum, hull_area(dl), 1e-4 * sum) << "holes or overlaps";
      else
        EXPECT_LE(sum, hull_area(dl) * (1 + 1e-4)) << "overlaps";
      EXPECT_TRUE(dl.path.empty());
    }
}
