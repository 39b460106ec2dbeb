// The sector element: its angles as kept, and the background cut into rectangles, quads and
// triangles between the centre and the edges.
#include <vxGUI/vxGuiElemSector.h>

#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <math.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::PropText;

namespace
{
// One drawn piece: a rectangle ('r', two corners) or a quad ('q', four points; a triangle
// repeats its last point), with its texture coordinates.
struct Piece
{
  char kind;
  std::vector<float> points;
  std::vector<float> uvs;
};

// Keeps the order of drawing, so the expected lists fix the order of the pieces too; calls of
// other kinds, such as the border's FRAME, are left out.
std::vector<Piece> pieces_of(const vxgui_test::RecordingRenderer &r)
{
  std::vector<Piece> out;
  for (const DrawCall &d : r.draws())
    if (d.kind == DrawCall::TEXTURED_RECT)
      out.push_back({'r', {d.x0, d.y0, d.x1, d.y1}, {d.uv0[0], d.uv0[1], d.uv1[0], d.uv1[1]}});
    else if (d.kind == DrawCall::QUAD)
    {
      Piece p{'q', {}, {}};
      for (int i = 0; i < 4; i++)
      {
        p.points.insert(p.points.end(), {d.quad[i].x, d.quad[i].y});
        p.uvs.insert(p.uvs.end(), {d.quadUv[i].x, d.quadUv[i].y});
      }
      out.push_back(p);
    }
  return out;
}

void expect_near(const std::vector<float> &got, const std::vector<float> &want, const char *what)
{
  // A failed ASSERT leaves this helper, not the test that called it; here it keeps the loop from
  // reading past the shorter list.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); i++)
    EXPECT_NEAR(got[i], want[i], 0.01f) << what << " " << i;
}

const float TAN10 = 0.17632698f; // tan(10°): where -80 (internal) meets the top edge
const float TAN30 = 0.57735027f;
} // namespace

TEST(GuiElemSector, PropertyAnglesAreKeptTurnedAndInRange)
{
  struct Case
  {
    int property;
    int16_t internal;
  };
  // The kept angle is the property less 90, brought into -90 to 270 by whole turns: 361 gives 271,
  // then -89. Both ends of the range occur, so 0 (-90) and 360 (270) stay apart and a whole turn
  // is not taken for equal angles. For 1000000000 the remainder by 360 is 280, hence 190; the
  // turns must come off before the value is narrowed to int16_t.
  const Case cases[] = {{0, -90}, {90, 0}, {360, 270}, {361, -89}, {720, 270}, {-90, 180}, {-450, 180}, {1000000000, 190}};
  for (const Case &c : cases)
    EXPECT_EQ(RendElemSector::internalAngle(c.property), c.internal) << c.property;
}

TEST(GuiElemSector, TheBackgroundIsCutIntoQuadrantPieces)
{
  struct Case
  {
    const char *what;
    // Degrees clockwise from twelve o'clock, from the first angle to the second; a first angle
    // above the second runs through twelve o'clock.
    const char *angle1, *angle2;
    // On an element that is not square, 45 still points at the corner: at 200 x 100 the centre is
    // (200, 150) and the cut goes to (300, 100), where a true 45 degrees would meet the top edge
    // at x 250.
    const char *size;
    // Texture coordinates run from 0 to 1 over the element. A cut at 10 degrees meets the top edge
    // 100 * tan(10°) = 17.63 right of the centre, at x 217.63, and u is 117.63 / 200 = 0.588.
    std::vector<Piece> pieces;
  };
  // The element at (100, 100); a square of 200 has its centre at (200, 200).
  const Case cases[] = {
    {"a whole turn: one rectangle", "0", "360", "200, 200", {{'r', {100, 100, 300, 300}, {0, 0, 1, 1}}}},
    {"0 to 90: the top-right quarter", "0", "90", "200, 200", {{'r', {200, 100, 300, 200}, {0.5f, 0, 1, 0.5f}}}},
    {"10 to 90: a quad through the corner", "10", "90", "200, 200",
      {{'q', {200, 200, 200 + TAN10 * 100, 100, 300, 100, 300, 200}, {0.5f, 0.5f, 0.5f + TAN10 * 0.5f, 0, 1, 0, 1, 0.5f}}}},
    {"0 to 30: a triangle on the top edge", "0", "30", "200, 200",
      {{'q', {200, 200, 200, 100, 200 + TAN30 * 100, 100, 200 + TAN30 * 100, 100},
        {0.5f, 0.5f, 0.5f, 0, 0.5f + TAN30 * 0.5f, 0, 0.5f + TAN30 * 0.5f, 0}}}},
    {"270 to 90: the top half, through twelve o'clock", "270", "90", "200, 200",
      {{'r', {100, 100, 200, 200}, {0, 0, 0.5f, 0.5f}}, {'r', {200, 100, 300, 200}, {0.5f, 0, 1, 0.5f}}}},
    {"300 to 60: two quads across twelve o'clock", "300", "60", "200, 200",
      {{'q', {200, 200, 100, 200 - TAN30 * 100, 100, 100, 200, 100}, {0.5f, 0.5f, 0, 0.5f - TAN30 * 0.5f, 0, 0, 0.5f, 0}},
        {'q', {200, 200, 200, 100, 300, 100, 300, 200 - TAN30 * 100}, {0.5f, 0.5f, 0.5f, 0, 1, 0, 1, 0.5f - TAN30 * 0.5f}}}},
    {"45 to 90 on a 2:1 element: from the corner", "45", "90", "200, 100",
      {{'q', {200, 150, 300, 100, 300, 150, 300, 150}, {0.5f, 0.5f, 1, 0, 1, 0.5f, 1, 0.5f}}}},
    {"equal angles: nothing", "40", "40", "200, 200", {}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o = s.add({{"re-type", "sector"}, {"size", c.size}, {"background-color", "#FF808080"},
      {"sector-angle-1", c.angle1}, {"sector-angle-2", c.angle2}});
    s.layout();
    RendElemSector *e = s.elem<RendElemSector>(o);
    ASSERT_NE(e, nullptr) << "\"sector\" makes the sector element";
    e->x = 100, e->y = 100;
    s.renderer.clear();
    e->drawBackground(100);
    std::vector<Piece> got = pieces_of(s.renderer);
    ASSERT_EQ(got.size(), c.pieces.size());
    for (size_t i = 0; i < got.size(); i++)
    {
      EXPECT_EQ(got[i].kind, c.pieces[i].kind) << i;
      expect_near(got[i].points, c.pieces[i].points, "points");
      expect_near(got[i].uvs, c.pieces[i].uvs, "uvs");
    }
  }
}

TEST(GuiElemSector, ColourPictureAndBorders)
{
  ElemScene s;
  s.pictures.addPicture("ui/dial", 64, 64, false, Point2(0.5f, 0.5f), Point2(1, 1));
  Object *o =
    s.add({{"re-type", "sector"}, {"size", "200, 200"}, {"background-color", "#FF808080"}, {"background-image", "ui/dial"},
      {"sector-angle-1", "0"}, {"sector-angle-2", "90"}, {"border", "yes"}, {"border-color", "#FF0000FF"}});
  Object *bare = s.add({{"re-type", "sector"}, {"size", "200, 200"}, {"background-color", "#FF808080"}, {"border", "yes"}});
  s.layout();
  RendElemSector *e = s.elem<RendElemSector>(o);
  ASSERT_NE(e, nullptr);
  e->x = 100, e->y = 100;

  // The pieces map onto the picture's corners in its texture.
  s.renderer.clear();
  e->drawBackground(50);
  std::vector<Piece> got = pieces_of(s.renderer);
  ASSERT_EQ(got.size(), 1u);
  // The picture takes up (0.5, 0.5) to (1, 1) of its texture. The top-right quarter is u 0.5 to 1
  // and v 0 to 0.5 of the picture, so in the texture u starts at 0.5 + 0.5 * 0.5 = 0.75 and v ends
  // there.
  expect_near(got[0].uvs, {0.75f, 0.5f, 1, 0.75f}, "uvs");
  std::vector<DrawCall> rects = s.renderer.of(DrawCall::TEXTURED_RECT);
  EXPECT_EQ(rects[0].color.u, 0x7F404040u) << "scaled by the opacity";
  EXPECT_EQ(rects[0].texture, s.pictures.textureId("ui/dial"));
  EXPECT_EQ(s.renderer.of(DrawCall::FRAME).size(), 1u) << "then the borders";
  EXPECT_EQ(s.renderer.blend, 1);

  // Without either angle nothing but the borders.
  s.renderer.clear();
  bare->re->drawBackground(100);
  EXPECT_TRUE(pieces_of(s.renderer).empty());
  EXPECT_EQ(s.renderer.of(DrawCall::FRAME).size(), 1u);

  // Without a size, nothing at all.
  e->w = 0;
  s.renderer.clear();
  e->drawBackground(100);
  EXPECT_TRUE(s.renderer.draws().empty());
}
