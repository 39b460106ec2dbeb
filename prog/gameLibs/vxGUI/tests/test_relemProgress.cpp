// The progress element: the fill set by element command 18, its rectangle and texture cut in
// both directions, the rounding of the fill, and no fill without a foreground colour.
#include <vxGUI/vxGuiElemProgress.h>

#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;

namespace
{
bool set_fill(IRenderElem *e, int direction, float fx, float fy)
{
  float f[2] = {fx, fy};
  return e->elemCommand(ELEM_CMD_SET_FILL, &direction, f);
}

// The fill's rectangles (the background's first one left out).
std::vector<DrawCall> fill_of(ElemScene &s, IRenderElem *e, size_t background_rects)
{
  s.renderer.clear();
  e->drawBackground(100);
  std::vector<DrawCall> d = s.renderer.of(DrawCall::TEXTURED_RECT);
  d.erase(d.begin(), d.begin() + std::min(background_rects, d.size()));
  return d;
}
std::vector<float> rect_of(const DrawCall &c) { return {c.x0, c.y0, c.x1, c.y1}; }
} // namespace

TEST(GuiElemProgress, FillRectangleAndTexture)
{
  ElemScene s;
  s.pictures.addPicture("ui/bar#fill", 50, 10, false, Point2(0.5f, 0), Point2(1, 1));
  Object *o = s.add({{"re-type", "progress"}, {"size", "200, 30"}, {"padding", "10, 5"}, {"background-color", "#FF000000"},
    {"foreground-image", "ui/bar#fill"}, {"foreground-color", "#FFFFFFFF"}});
  s.layout();
  RendElemProgress *e = s.elem<RendElemProgress>(o);
  ASSERT_NE(e, nullptr);
  float x = float(e->x), y = float(e->y);
  EXPECT_TRUE(fill_of(s, e, 1).empty()) << "nothing filled at first";

  EXPECT_TRUE(set_fill(e, 1, 1, 1));
  std::vector<DrawCall> d = fill_of(s, e, 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({x + 10, y + 5, x + 190, y + 25})) << "the whole inner area";

  // Half of 180 is 90 pixels; in the stretch mode the picture is cut at 90 of the full 200.
  EXPECT_TRUE(set_fill(e, 1, 0.5f, 1));
  d = fill_of(s, e, 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({x + 10, y + 5, x + 100, y + 25}));
  EXPECT_FLOAT_EQ(d[0].uv0[0], 0.5f);
  EXPECT_FLOAT_EQ(d[0].uv1[0], 0.5f + 90 * 0.5f / 200);
  EXPECT_FLOAT_EQ(d[0].uv1[1], 0 + 20 * 1.f / 30);

  // Reverse: from the fill point to the inner bottom-right corner, the rest of the picture.
  EXPECT_TRUE(set_fill(e, 0, 0.5f, 0.5f));
  EXPECT_EQ(e->forward, 0);
  d = fill_of(s, e, 1);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(rect_of(d[0]), std::vector<float>({x + 100, y + 15, x + 190, y + 25}));
  EXPECT_FLOAT_EQ(d[0].uv0[0], 0.5f + 90 * 0.5f / 200);
  EXPECT_FLOAT_EQ(d[0].uv1[0], 1.0f);
  EXPECT_TRUE(set_fill(e, -1, 0.5f, 0.5f));
  EXPECT_EQ(e->forward, 0);

  // Forward with nothing filled draws nothing; other commands are not the element's.
  EXPECT_TRUE(set_fill(e, 1, 0, 0));
  EXPECT_TRUE(fill_of(s, e, 1).empty());
  int in = 1;
  float out[2] = {1, 1};
  EXPECT_FALSE(e->elemCommand(ELEM_CMD_SET_CURSOR, &in, out));
  // Its foreground layer is the fill: nothing more is drawn over the children.
  s.renderer.clear();
  e->drawForeground(100);
  EXPECT_TRUE(s.renderer.calls.empty());
}

TEST(GuiElemProgress, FillRoundsToTheNearestPixel)
{
  ElemScene s;
  Object *o = s.add({{"re-type", "progress"}, {"size", "100, 10"}, {"foreground-color", "#FFFFFFFF"}});
  Object *tiled = s.add({{"re-type", "progress"}, {"size", "100, 10"}, {"foreground-color", "#FFFFFFFF"},
    {"foreground-repeat", "repeat-x"}, {"foreground-image", "ui/bar#tile"}});
  Object *none = s.add({{"re-type", "progress"}, {"size", "100, 10"}, {"background-color", "#FF102030"}});
  s.pictures.addPicture("ui/bar#tile", 10, 10);
  s.layout();
  IRenderElem *e = o->re;
  struct Case
  {
    float fraction;
    float width;
  } cases[] = {{0.333f, 33}, {0.336f, 34}, {0.5f, 50}, {0.004f, 0}};
  for (const Case &c : cases)
  {
    set_fill(e, 1, c.fraction, 1);
    std::vector<DrawCall> d = fill_of(s, e, 0);
    if (!c.width)
    {
      EXPECT_TRUE(d.empty());
      continue;
    }
    ASSERT_EQ(d.size(), 1u) << c.fraction;
    EXPECT_EQ(d[0].width(), c.width) << c.fraction;
    EXPECT_EQ(d[0].texture, -1) << "a plain colour without a picture";
  }

  // In another mode the picture is not cut: whole tiles along the fill.
  set_fill(tiled->re, 1, 0.35f, 1);
  std::vector<DrawCall> d = fill_of(s, tiled->re, 0);
  ASSERT_EQ(d.size(), 4u);
  EXPECT_FLOAT_EQ(d[0].uv1[0], 1.0f);
  EXPECT_FLOAT_EQ(d[3].uv1[0], 0.5f) << "the last of 35 pixels is half a tile";

  // Without a foreground colour there is no fill; the background is drawn all the same.
  set_fill(none->re, 1, 1, 1);
  d = fill_of(s, none->re, 0);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].color, E3DCOLOR(0x10, 0x20, 0x30, 0xFF));
}
