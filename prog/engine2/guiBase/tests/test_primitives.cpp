// The vertices primitives and anti-aliased shapes write (captured from the draw context): corner
// order, quarter-pixel positions and clamping, texture coordinates, visibility against the clip,
// quad counts of caps, ellipses, sectors, frames and polygon fills.
#include "guiTestUtil.h"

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
