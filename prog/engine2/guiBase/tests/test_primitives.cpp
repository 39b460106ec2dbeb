// The vertices primitives and anti-aliased shapes write (captured from the draw context): corner
// order, quarter-pixel positions and clamping, texture coordinates, visibility against the clip,
// quad counts of caps, ellipses, sectors, frames and polygon fills.
#include "guiTestUtil.h"

#include <algorithm>
#include <math.h>
#include <vector>

using namespace StdGuiRender;
using guitest::Capture;
using guitest::Gui;

namespace
{
std::vector<int> xy(const Capture &c)
{
  std::vector<int> out;
  for (const GuiVertex &v : c.verts)
  {
    out.push_back(v.x);
    out.push_back(v.y);
  }
  return out;
}

class Prims : public Gui
{
protected:
  void SetUp() override
  {
    Gui::SetUp();
    reset_render_state();
    start_render();
  }
  void TearDown() override
  {
    if (ctx && ctx->is_render_started())
      end_render();
    Gui::TearDown();
  }
};
} // namespace

TEST_F(Prims, RectanglesAndLinesInQuarterPixels)
{
  struct Case
  {
    const char *what;
    void (*draw)();
    std::vector<int> xy;
  } cases[] = {
    {"fill_rect", [] { fill_rect(0, 0, 10, 10); }, {0, 0, 40, 0, 40, 40, 0, 40}},
    {"fill_rect with reversed corners", [] { fill_rect(10, 10, 0, 0); }, {0, 0, 40, 0, 40, 40, 0, 40}},
    {"quarter pixels round to nearest", [] { fill_rect(1.1f, 2.2f, 3.3f, 4.4f); }, {4, 9, 13, 9, 13, 18, 4, 18}},
    {"vertical line is a rectangle", [] { draw_line(0, 0, 0, 10, 2); }, {-4, 0, 4, 0, 4, 40, -4, 40}},
    {"horizontal line", [] { draw_line(0, 5, 10, 5, 1); }, {0, 18, 40, 18, 40, 22, 0, 22}},
    {"zero thickness draws nothing", [] { draw_line(0, 0, 10, 10, 0); }, {}},
    {"frame: four bands inside the bounds", [] { draw_rect_frame(0, 0, 10, 10, 1); },
      {0, 0, 40, 0, 40, 4, 0, 4, 0, 36, 40, 36, 40, 40, 0, 40, 0, 4, 4, 4, 4, 36, 0, 36, 36, 4, 40, 4, 40, 36, 36, 36}},
    {"NaN coordinates draw nothing", [] { fill_rect(NAN, 0, 10, 10); }, {}},
  };
  for (const Case &c : cases)
  {
    Capture cap(*ctx);
    c.draw();
    EXPECT_EQ(xy(cap), c.xy) << c.what;
  }
  // The slanted line: a quad of width 2 centred on the diagonal (corners 1 unit off it).
  Capture cap(*ctx);
  draw_line(0, 0, 10, 10, 2);
  ASSERT_EQ(cap.quads(), 1);
  for (const GuiVertex &v : cap.verts)
  {
    float x = (v.x + 0.5f) / 4, y = (v.y + 0.5f) / 4;
    EXPECT_NEAR(fabsf(x - y) / sqrtf(2.f), 1.f, 0.2f);
  }
}

TEST_F(Prims, VisibilityTouchesTheClipAndClampsFarPoints)
{
  float right = probe::clip_bounds(*ctx)[2];
  Capture cap(*ctx);
  fill_rect(right, 0, right + 5, 5);
  EXPECT_EQ(cap.quads(), 1) << "touching the clip at an edge is drawn";
  cap.clear();
  fill_rect(right + 0.001f, 0, right + 5, 5);
  EXPECT_EQ(cap.quads(), 0) << "0.001 outside is not";
  cap.clear();
  const float stretch[6] = {4000, 0, 0.5f, 0, 4, 0.5f};
  set_transform(stretch);
  fill_rect(0, 0, 10, 1);
  ASSERT_EQ(cap.quads(), 1);
  EXPECT_EQ(cap.verts[1].x, 32767) << "clamped to 16 bits";
  EXPECT_EQ(cap.verts[0].x, 0);
  reset_transform();
}

TEST_F(Prims, TexturedRectanglesCarryTheirCoordinates)
{
  TextureId t = make_tex("prim_tex");
  Capture cap(*ctx);
  set_texture(t);
  draw_textured_rect(Point2(0, 0), Point2(1, 0.5f), 10, 0, 0, 10); // x0 > x1: mirrored
  ASSERT_EQ(cap.quads(), 1);
  // Top-left, top-right, bottom-right, bottom-left after ordering; u follows the given corners.
  std::vector<int> uv;
  for (const GuiVertex &v : cap.verts)
    uv.push_back(v.u), uv.push_back(v.v);
  EXPECT_EQ(uv, (std::vector<int>{4096, 0, 0, 0, 0, 2048, 4096, 2048}));
  EXPECT_EQ(cap.verts[0].flag0, 0);
  EXPECT_EQ(cap.verts[0].flag1, 1) << "textured vertices carry (0, 1)";
  cap.clear();
  draw_textured_rect_axes(Point2(0.5f, 0.5f), Point2(0.25f, 0), Point2(0, 0.25f), 0, 0, 10, 10);
  ASSERT_EQ(cap.quads(), 1);
  EXPECT_EQ(cap.verts[2].u, 3072);
  EXPECT_EQ(cap.verts[2].v, 3072);
  cap.clear();
  set_texture(-1);
  draw_textured_rect(Point2(0, 0), Point2(1, 1), 0, 0, 10, 10);
  ASSERT_EQ(cap.quads(), 1);
  EXPECT_EQ(probe::render_state(*ctx).texture, -1);
  EXPECT_EQ(cap.verts[0].flag0, 1) << "no texture: a solid rectangle";
  EXPECT_EQ(cap.verts[0].u, 0);
  // Free quads: vertex order p0, p3, p2, p1 and the two-coordinate spread.
  cap.clear();
  set_texture(t);
  draw_quad_uv2(Point2(0, 0), Point2(0, 10), Point2(10, 10), Point2(10, 0), Point2(0, 0), Point2(1, 1));
  std::vector<int> q;
  for (const GuiVertex &v : cap.verts)
    q.push_back(v.x), q.push_back(v.y), q.push_back(v.u), q.push_back(v.v);
  EXPECT_EQ(q, (std::vector<int>{0, 0, 0, 0, 40, 0, 4096, 0, 40, 40, 4096, 4096, 0, 40, 0, 4096}));
  EXPECT_EQ((std::vector<int>(cap.runs.begin(), cap.runs.end())), (std::vector<int>{t, 1}))
    << "a run of the texture with its one quad";
}

TEST_F(Prims, FilledFramedRectangles)
{
  struct Case
  {
    float t;
    int quads;
    E3DCOLOR last;
  } cases[] = {{0, 1, E3DCOLOR(255, 0, 0)}, {2, 5, E3DCOLOR(0, 0, 255)}, {5, 4, E3DCOLOR(0, 0, 255)},
    {8, 4, E3DCOLOR(0, 0, 255)}};
  for (const Case &c : cases)
  {
    Capture cap(*ctx);
    draw_rect_filled_framed(E3DCOLOR(255, 0, 0), E3DCOLOR(0, 0, 255), 0, 0, 10, 10, c.t);
    EXPECT_EQ(cap.quads(), c.quads) << "thickness " << c.t;
    EXPECT_EQ(ctx->get_color(), c.last) << "thickness " << c.t;
  }
}

TEST_F(Prims, AntiAliasedQuadCounts)
{
  struct Case
  {
    const char *what;
    void (*draw)(DrawContext &);
    int quads;
  } cases[] = {
    {"round cap radius 1.5: 4 steps",
      [](DrawContext &c) { c.draw_round_cap_aa(E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(1, 0), Point2(0, 1), 1.5f); },
      6},
    {"round cap radius 1.505 reuses the table",
      [](DrawContext &c) {
        c.draw_round_cap_aa(E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(1, 0), Point2(0, 1), 1.505f);
      },
      6},
    {"round cap radius 50: 24 steps",
      [](DrawContext &c) { c.draw_round_cap_aa(E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(1, 0), Point2(0, 1), 50); },
      36},
    {"ellipse of radius 4: 12 segments",
      [](DrawContext &c) {
        c.draw_ellipse_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(4, 4), 1);
      },
      18},
    {"ellipse of radius 20: 24 segments",
      [](DrawContext &c) {
        c.draw_ellipse_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(20, 20), 1);
      },
      36},
    {"ellipse of radius 200: 108 segments",
      [](DrawContext &c) {
        c.draw_ellipse_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(150, 120), Point2(200, 200), 1);
      },
      162},
    {"ring without fill: 6 quads a step",
      [](DrawContext &c) { c.draw_ellipse_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(0u), Point2(50, 50), Point2(4, 4), 2); }, 36},
    {"ring with fill: 7",
      [](DrawContext &c) {
        c.draw_ellipse_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 0, 0), Point2(50, 50), Point2(4, 4), 2);
      },
      42},
    {"all colours 0", [](DrawContext &c) { c.draw_ellipse_aa(E3DCOLOR(0u), E3DCOLOR(0u), Point2(50, 50), Point2(4, 4), 2); },
      0},
    {"rect frame without fill",
      [](DrawContext &c) { c.draw_rect_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(0u), Point2(10, 10), Point2(40, 30), 2); }, 12},
    {"rect frame with fill",
      [](
        DrawContext &c) { c.draw_rect_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 0, 0), Point2(10, 10), Point2(40, 30), 2); },
      13},
    {"equal sector angles draw nothing",
      [](DrawContext &c) {
        c.draw_sector_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(50, 50), Point2(10, 10), Point2(1, 1), 1);
      },
      0},
  };
  for (const Case &c : cases)
  {
    Capture cap(*ctx);
    c.draw(*ctx);
    EXPECT_EQ(cap.quads(), c.quads) << c.what;
  }
}

TEST_F(Prims, SectorsCoverTheirAngles)
{
  Capture cap(*ctx);
  ctx->draw_sector_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(100, 100), Point2(40, 40),
    Point2(0, float(M_PI / 2)), 1);
  ASSERT_GT(cap.quads(), 0);
  for (const GuiVertex &v : cap.verts)
  {
    EXPECT_GE(v.x, 4 * 100 - 1) << "from 0 to pi/2: the lower-right quarter";
    EXPECT_GE(v.y, 4 * 100 - 1);
  }
  cap.clear();
  ctx->draw_sector_aa(E3DCOLOR(255, 255, 255), E3DCOLOR(255, 255, 255), Point2(100, 100), Point2(40, 40),
    Point2(float(M_PI / 2), 0), 1);
  int upper_left = 0;
  for (const GuiVertex &v : cap.verts)
    upper_left += v.x < 4 * 90 && v.y < 4 * 90;
  EXPECT_GT(upper_left, 0) << "from pi/2 to 0: the other three quarters";
}

TEST_F(Prims, PolylinesCapsAndInsets)
{
  auto pts = [](std::initializer_list<Point2> l) {
    Tab<Point2> t;
    for (const Point2 &p : l)
      t.push_back(p);
    return t;
  };
  struct Case
  {
    const char *what;
    Tab<Point2> points;
    Point2 inset;
    int quads;
  } cases[] = {
    {"two points: a segment, its start cap and the end cap", pts({Point2(10, 10), Point2(60, 10)}), Point2(0, 0), 4 + 6 + 6},
    {"an open loop ends without a cap", pts({Point2(10, 10), Point2(60, 10), Point2(10, 10)}), Point2(0, 0), 2 * (4 + 6)},
    {"a segment shorter than its insets is skipped", pts({Point2(10, 10), Point2(15, 10)}), Point2(3, 3), 0},
    {"insets cap both ends of each segment", pts({Point2(10, 10), Point2(60, 10)}), Point2(3, 3), 4 + 6 + 6},
  };
  for (const Case &c : cases)
  {
    Capture cap(*ctx);
    ctx->draw_polyline_aa(c.points, false, c.inset, E3DCOLOR(255, 255, 255), 1);
    EXPECT_EQ(cap.quads(), c.quads) << c.what;
  }
  // Thickness 1: a core of width 0, two one-unit fringes meeting on the centre line.
  Capture cap(*ctx);
  ctx->draw_polyline_aa(pts({Point2(10, 10), Point2(60, 10)}), false, Point2(0, 0), E3DCOLOR(255, 255, 255), 1);
  EXPECT_EQ(cap.verts[1].y, cap.verts[2].y) << "the core's edge is the centre line";
  EXPECT_EQ(cap.verts[0].color, 0u);
}

TEST_F(Prims, PolygonFills)
{
  Tab<Point2> tri;
  tri.push_back(Point2(10, 10));
  tri.push_back(Point2(50, 10));
  tri.push_back(Point2(30, 40));
  Capture cap(*ctx);
  ctx->fill_polygon(tri, E3DCOLOR(255, 0, 0));
  ASSERT_EQ(cap.quads(), 1);
  EXPECT_EQ(cap.verts[0].x, cap.verts[3].x) << "a triangle as a quad with its first point twice";
  cap.clear();
  Tab<Point2> two;
  two.push_back(Point2(10, 10));
  two.push_back(Point2(50, 10));
  ctx->fill_outside_polygon(two, E3DCOLOR(255, 0, 0), Point2(0, 0), Point2(100, 80));
  ASSERT_EQ(cap.quads(), 1) << "fewer than three points: the whole rectangle";
  EXPECT_EQ(xy(cap), (std::vector<int>{0, 0, 0, 320, 400, 320, 400, 0}));
  cap.clear();
  // A triangle whose points are not on the rectangle's middle line: every part of the
  // rectangle outside it is covered once (areas add up).
  ctx->fill_outside_polygon(tri, E3DCOLOR(255, 0, 0), Point2(0, 0), Point2(100, 80));
  double area = 0;
  for (int q = 0; q < cap.quads(); q++)
  {
    const GuiVertex *v = &cap.verts[4 * q];
    double a = 0;
    for (int i = 0; i < 4; i++)
      a += double(v[i].x) * v[(i + 1) % 4].y - double(v[(i + 1) % 4].x) * v[i].y;
    area += fabs(a) / 2 / 16;
  }
  EXPECT_NEAR(area, 100 * 80 - 40 * 30 / 2, 2);
}

// Every shape sets the texture state it needs whatever the item before it left bound (a texture,
// or the font texture text binds), and changes nothing when that state is already in effect:
// solid shapes draw with no texture and solid vertex flags, textured rounded rectangles with the
// context's own texture.
TEST_F(Prims, ShapesSetTheTextureStateTheyNeed)
{
  TextureId tex = make_tex("state_tex"), font = make_tex("state_font");
  struct Case
  {
    const char *what;
    void (*draw)(DrawContext &c);
    bool textured; // draws with the context's own texture when one is bound
  } cases[] = {
    {"ellipse_aa",
      [](DrawContext &c) { c.draw_ellipse_aa(E3DCOLOR(255, 0, 0), E3DCOLOR(255, 0, 0), Point2(40, 40), Point2(8, 8), 1); }},
    {"sector_aa",
      [](DrawContext &c) {
        c.draw_sector_aa(E3DCOLOR(255, 0, 0), E3DCOLOR(0u), Point2(40, 40), Point2(8, 8), Point2(0, 1.5f), 1);
      }},
    {"rect_aa",
      [](DrawContext &c) { c.draw_rect_aa(E3DCOLOR(255, 0, 0), E3DCOLOR(0u), Point2(10, 10), Point2(30, 30), 2); }},
    {"polyline_aa",
      [](DrawContext &c) {
        Tab<Point2> p;
        p.push_back(Point2(10, 10));
        p.push_back(Point2(50, 30));
        c.draw_polyline_aa(p, false, Point2(0, 0), E3DCOLOR(255, 0, 0), 3);
      }},
    {"fill_polygon",
      [](DrawContext &c) {
        Tab<Point2> p;
        p.push_back(Point2(10, 10));
        p.push_back(Point2(50, 10));
        p.push_back(Point2(30, 40));
        c.fill_polygon(p, E3DCOLOR(255, 0, 0));
      }},
    {"fill_outside_polygon",
      [](DrawContext &c) {
        Tab<Point2> p;
        p.push_back(Point2(20, 20));
        p.push_back(Point2(30, 30));
        p.push_back(Point2(40, 20));
        c.fill_outside_polygon(p, E3DCOLOR(255, 0, 0), Point2(10, 10), Point2(50, 50));
      }},
    {"fill_round_rect_soft",
      [](DrawContext &c) { c.fill_round_rect_soft(E3DCOLOR(255, 0, 0), Point2(20, 20), Point2(40, 40), 2, 6); }},
    {"draw_round_rect",
      [](DrawContext &c) {
        const float rr[4] = {4, 4, 4, 4};
        c.draw_round_rect(Point2(10, 10), Point2(50, 40), E3DCOLOR(0, 255, 0), E3DCOLOR(255, 0, 0), rr, 2);
      }},
    {"draw_round_rect_frame",
      [](DrawContext &c) {
        const float rr[4] = {4, 4, 4, 4};
        c.draw_round_rect_frame(Point2(10, 10), Point2(50, 40), E3DCOLOR(255, 0, 0), rr, 2);
      }},
    {"draw list circle",
      [](DrawContext &c) {
        c.get_draw_list().fill_circle(Point2(30, 30), 8, 0xFFFF0000u, 24, c.draw_list_mask());
        c.flush_draw_list();
      }},
    {"draw_round_textured_rect",
      [](DrawContext &c) {
        const float rr[4] = {4, 4, 4, 4};
        c.draw_round_textured_rect(Point2(10, 10), Point2(50, 40), Point2(0, 0), Point2(1, 1), E3DCOLOR(255, 255, 255), rr);
      },
      true},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // After text: the font texture bound in font mode with the glyph flags.
    set_texture(tex, -1);
    ctx->set_texture(font, -1, true);
    c.draw(*ctx);
    EXPECT_EQ(probe::render_state(*ctx).fontTexture, -1);
    EXPECT_FALSE(probe::font_texture_mode(*ctx));
    EXPECT_EQ(probe::render_state(*ctx).texture, -1) << "text left no texture of the context's own";
    EXPECT_EQ(ctx->vertex_flags_word(), uint32_t(GUI_VFLAGS_SOLID));
    // After a textured item: solid shapes unbind it, textured ones keep drawing with it.
    set_texture(tex, -1);
    c.draw(*ctx);
    EXPECT_EQ(probe::render_state(*ctx).texture, c.textured ? int(tex) : -1);
    EXPECT_EQ(ctx->vertex_flags_word(), uint32_t(c.textured ? GUI_VFLAGS_TEXTURED : GUI_VFLAGS_SOLID));
    // Already in effect: nothing changes, the blend mode the caller chose included.
    ctx->select_buffer_slot(0, true);
    set_color(E3DCOLOR(255, 255, 255));
    ASSERT_EQ(get_blend_mode(), 0);
    if (c.textured)
      continue;
    GuiRenderState before = probe::render_state(*ctx);
    c.draw(*ctx);
    EXPECT_EQ(get_blend_mode(), 0);
    EXPECT_EQ(probe::render_state(*ctx).textureParam, before.textureParam);
    EXPECT_EQ(probe::render_state(*ctx).texture, -1);
  }
  // The anti-aliased shapes' vertices carry the solid flags.
  ctx->set_texture(font, -1, true);
  Capture cap(*ctx);
  ctx->draw_ellipse_aa(E3DCOLOR(255, 0, 0), E3DCOLOR(255, 0, 0), Point2(40, 40), Point2(8, 8), 1);
  ASSERT_GT(cap.quads(), 0);
  for (const GuiVertex &v : cap.verts)
    EXPECT_EQ(uint32_t(uint16_t(v.flag0)) | uint32_t(uint16_t(v.flag1)) << 16, uint32_t(GUI_VFLAGS_SOLID));
}

namespace
{
// The faces of the last command, read back from the buffer slot it was written to.
struct Mesh
{
  std::vector<GuiVertex> verts;
  std::vector<uint32_t> indices;
};

Mesh last_faces(GuiRenderCache &cache)
{
  Mesh m;
  const GuiRenderCache::Command &c = cache.commands.back();
  const GuiRenderCache::BufferSlot &s = cache.slots[c.shaderAndSlot & 3];
  for (int i = c.baseVertex; i < s.vertexUsed; i++)
    m.verts.push_back(*reinterpret_cast<const GuiVertex *>(s.vertexData + size_t(i) * s.stride));
  m.indices.assign(s.indexData + c.startIndex, s.indexData + c.startIndex + 3 * c.count);
  return m;
}

// Each sample (the centre of a quarter-pixel cell) inside a triangle, with the top-left rule on
// edges, so a mesh without cracks and overlaps covers every sample once; the alpha interpolated
// at the sample by the last triangle that covered it.
struct Coverage
{
  int w, h; // in quarter pixels
  std::vector<int> count;
  std::vector<float> alpha;
  Coverage(int w_, int h_) : w(w_), h(h_), count(size_t(w_) * h_), alpha(size_t(w_) * h_) {}

  void add(const GuiVertex &a, const GuiVertex &b, const GuiVertex &c)
  {
    // Doubled coordinates: vertices even, samples odd.
    int64_t ax = 2 * a.x, ay = 2 * a.y, bx = 2 * b.x, by = 2 * b.y, cx = 2 * c.x, cy = 2 * c.y;
    int64_t area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0)
      return;
    const GuiVertex *V[3] = {&a, &b, &c};
    if (area < 0)
    {
      std::swap(bx, cx);
      std::swap(by, cy);
      std::swap(V[1], V[2]);
      area = -area;
    }
    const int64_t X[3] = {ax, bx, cx}, Y[3] = {ay, by, cy};
    const int64_t lo_x = std::min({ax, bx, cx}) / 2 - 1, hi_x = std::max({ax, bx, cx}) / 2 + 1;
    const int64_t lo_y = std::min({ay, by, cy}) / 2 - 1, hi_y = std::max({ay, by, cy}) / 2 + 1;
    for (int py = int(std::max<int64_t>(lo_y, 0)); py < int(std::min<int64_t>(hi_y, h)); py++)
      for (int px = int(std::max<int64_t>(lo_x, 0)); px < int(std::min<int64_t>(hi_x, w)); px++)
      {
        int64_t sx = 2 * px + 1, sy = 2 * py + 1;
        int64_t e[3];
        bool in = true;
        for (int k = 0; k < 3 && in; k++)
        {
          int64_t x0 = X[k], y0 = Y[k], x1 = X[(k + 1) % 3], y1 = Y[(k + 1) % 3];
          // Edge from vertex k to k + 1, opposite vertex k + 2.
          e[(k + 2) % 3] = (x1 - x0) * (sy - y0) - (y1 - y0) * (sx - x0);
          int64_t v = e[(k + 2) % 3];
          // With y down and positive area, a top edge runs towards +x, a left edge towards -y.
          bool topLeft = (y0 == y1 && x1 > x0) || (y1 < y0);
          in = v > 0 || (v == 0 && topLeft);
        }
        if (!in)
          continue;
        size_t i = size_t(py) * w + px;
        count[i]++;
        float al = 0;
        for (int k = 0; k < 3; k++)
          al += float(e[k]) / float(area) * float(V[k]->color >> 24);
        alpha[i] = al;
      }
  }
};

// Distance from (x, y) to the rectangle [x0, x1] x [y0, y1].
float rect_distance(float x, float y, float x0, float y0, float x1, float y1)
{
  float dx = fmaxf(fmaxf(x0 - x, 0.f), x - x1), dy = fmaxf(fmaxf(y0 - y, 0.f), y - y1);
  return sqrtf(dx * dx + dy * dy);
}
} // namespace

TEST_F(Prims, SoftRoundedRectangleCoversItsShapeOnce)
{
  struct Case
  {
    Point2 p0, p1;
    float r, fade;
  } cases[] = {
    {Point2(20, 16), Point2(52, 30), 3, 9},    // n = 6
    {Point2(52, 30), Point2(20, 16), 3, 9},    // reversed corners
    {Point2(24, 24), Point2(40, 48), 5, 5},    // no fading band
    {Point2(30, 30), Point2(40, 36), 0, 14.5}, // fades from the rectangle's edge, n = 9
    {Point2(70, 70), Point2(74, 72), 2, 66},   // n clamped to 32
    {Point2(30, 20), Point2(50, 20), 2, 7},    // a rectangle of no height
  };
  begin_raw_layer();
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.p0.x << "," << c.p0.y << " " << c.r << "/" << c.fade);
    const int n = std::min(std::max(int(c.fade / 2) + 2, 4), 32);
    const size_t before = cache().commands.size();
    ctx->fill_round_rect_soft(E3DCOLOR(10, 20, 30, 255), c.p0, c.p1, c.r, c.fade);
    ASSERT_EQ(cache().commands.size(), before + 1);
    const Mesh m = last_faces(cache());
    EXPECT_EQ(m.verts.size(), size_t(8 * n + 14));
    ASSERT_EQ(m.indices.size(), size_t(3 * (12 * n + 21)));
    for (uint32_t i : m.indices)
      ASSERT_LT(i, m.verts.size());
    for (const GuiVertex &v : m.verts)
      EXPECT_TRUE((v.color & 0xFFFFFFu) == 0x0A141Eu || v.color == 0) << std::hex << v.color;

    const int W = 4 * 160, H = 4 * 160;
    Coverage cov(W, H);
    for (size_t t = 0; t < m.indices.size(); t += 3)
      cov.add(m.verts[m.indices[t]], m.verts[m.indices[t + 1]], m.verts[m.indices[t + 2]]);
    const float x0 = fminf(c.p0.x, c.p1.x), x1 = fmaxf(c.p0.x, c.p1.x);
    const float y0 = fminf(c.p0.y, c.p1.y), y1 = fmaxf(c.p0.y, c.p1.y);
    // The chords of the corner arcs and the quarter-pixel grid move the outline by well under
    // half a pixel.
    const float tol = 0.5f;
    int overlaps = 0, holes = 0, outside = 0, badAlpha = 0;
    for (int py = 0; py < H; py++)
      for (int px = 0; px < W; px++)
      {
        const size_t i = size_t(py) * W + px;
        const float d = rect_distance((px + 0.5f) / 4, (py + 0.5f) / 4, x0, y0, x1, y1);
        overlaps += cov.count[i] > 1;
        if (d < c.fade - tol)
          holes += cov.count[i] == 0;
        else if (d > c.fade + tol)
          outside += cov.count[i] != 0;
        if (cov.count[i] != 1)
          continue;
        // Full colour up to r, then a linear fade to 0 at the outer edge.
        float want = d <= c.r || c.fade - c.r < tol ? 255.f : 255.f * (c.fade - d) / (c.fade - c.r);
        float slack = d <= c.r - tol ? 1.f : 255.f * tol / fmaxf(c.fade - c.r, tol) + 1.f;
        badAlpha += fabsf(cov.alpha[i] - std::clamp(want, 0.f, 255.f)) > slack;
      }
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(badAlpha, 0);
  }
  end_raw_layer();
}
