// The base element: sizes, margins and paddings from the properties, the content clip, the
// visibility and hit tests against the viewport it was drawn in, culling, colours with the
// colour factor and the opacity, and the blend of its background.
#include <vxGUI/vxGuiElemBase.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <guiTestElemScene.h>
#include "internal/guiCoord.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::PropText;

namespace
{
struct Geometry
{
  int w, h;
  uint32_t sizeFlags;
  std::vector<int> padding, margin;
  int outerW;
};
constexpr uint32_t SIZE_FLAGS = RE_WIDTH_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_FIXED | RE_HEIGHT_AUTO;
} // namespace

TEST(GuiElemBase, GeometryFromTheProperties)
{
  struct Case
  {
    const char *what;
    std::initializer_list<PropText> props;
    Geometry want;
  };
  const Case cases[] = {
    {"negative margins count 0 outside", {{"width", "100"}, {"height", "10"}, {"margin-left", "-5"}, {"margin-right", "3"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {-5, 0, 3, 0}, 103}},
    {"two padding values", {{"width", "100"}, {"height", "10"}, {"padding", "4, 8"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {4, 8, 4, 8}, {0, 0, 0, 0}, 100}},
    {"three padding values", {{"width", "100"}, {"height", "10"}, {"padding", "1, 2, 3"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {1, 2, 3, 2}, {0, 0, 0, 0}, 100}},
    {"one value and a side", {{"width", "100"}, {"height", "10"}, {"padding", "5"}, {"padding-left", "2"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {2, 5, 5, 5}, {0, 0, 0, 0}, 100}},
    {"axis values", {{"width", "100"}, {"height", "10"}, {"padding-x", "3, 4"}, {"margin-y", "6"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {3, 0, 4, 0}, {0, 6, 0, 6}, 100}},
    {"size with a zero width", {{"size", "0, 20"}}, {0, 20, RE_WIDTH_AUTO | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
    {"a maximum of 0 is no limit", {{"width", "100"}, {"height", "10"}, {"max-width", "0"}},
      {100, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 100}},
    {"a larger minimum raises a fixed width", {{"width", "100"}, {"height", "10"}, {"min-width", "150"}},
      {150, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 150}},
    {"a maximum lowers it", {{"width", "100"}, {"height", "10"}, {"max-width", "60"}},
      {60, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 60}},
    {"expressions of the parent", {{"width", "pw/4"}, {"height", "ph-590"}},
      {200, 10, RE_WIDTH_FIXED | RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 200}},
    {"both edges of a positioned object", {{"position", "absolute"}, {"left", "10"}, {"right", "30"}, {"height", "10"}},
      {760, 10, RE_HEIGHT_FIXED, {0, 0, 0, 0}, {0, 0, 0, 0}, 760}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o = s.add(c.props);
    s.layout();
    ASSERT_NE(s.elem<RendElemBase>(o), nullptr);
    // The element's own calculation, before the layout adds any content to it.
    o->re->calcSize(o);
    IRenderElem &e = *o->re;
    EXPECT_EQ(e.w, c.want.w);
    EXPECT_EQ(e.h, c.want.h);
    EXPECT_EQ(e.flags & SIZE_FLAGS, c.want.sizeFlags);
    EXPECT_EQ(std::vector<int>(e.padding, e.padding + 4), c.want.padding);
    EXPECT_EQ(std::vector<int>(e.margin, e.margin + 4), c.want.margin);
    EXPECT_EQ(e.getOuterSize().x, c.want.outerW);
  }
}

TEST(GuiElemBase, ContentClipOfThePaddingBox)
{
  ElemScene s;
  Object *o = s.add({{"overflow", "hidden"}, {"size", "50, 40"}, {"padding", "2, 3"}});
  Object *open = s.add({{"size", "50, 40"}});
  s.layout();
  RendElemBase *e = s.elem<RendElemBase>(o);
  ASSERT_NE(e, nullptr);
  e->x = 10, e->y = 20;
  s.renderer.clear();
  e->beginContentClip();
  std::vector<DrawCall> pushed = s.renderer.of(DrawCall::VIEWPORT);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(std::vector<float>({pushed[0].x0, pushed[0].y0, pushed[0].x1, pushed[0].y1}),
    std::vector<float>({11, 22, 59, 58}));
  // What the children are drawn in is what limits the element's hit tests afterwards.
  e->endContentClip();
  EXPECT_EQ(s.renderer.of(DrawCall::RESTORE_VIEWPORT).size(), 1u);
  EXPECT_EQ(e->getClipMin(), (IPoint2i{11, 22}));
  EXPECT_EQ(e->getClipMax(), (IPoint2i{59, 58}));

  // A visible zone clips the same way from its own corner and size.
  o->dynProps.setHiLo16(PROP_VZ_LT, 5, 6);
  o->dynProps.setHiLo16(PROP_VZ_SIZE, 20, 10);
  e->calcSize(o);
  e->x = 10, e->y = 20;
  s.renderer.clear();
  e->beginContentClip();
  pushed = s.renderer.of(DrawCall::VIEWPORT);
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(std::vector<float>({pushed[0].x0, pushed[0].y0, pushed[0].x1, pushed[0].y1}),
    std::vector<float>({17, 29, 39, 41}));
  e->endContentClip();

  // Without clipping nothing is pushed or restored.
  s.renderer.clear();
  open->re->beginContentClip();
  open->re->endContentClip();
  EXPECT_TRUE(s.renderer.of(DrawCall::VIEWPORT).empty());
  EXPECT_TRUE(s.renderer.of(DrawCall::RESTORE_VIEWPORT).empty());
}

TEST(GuiElemBase, VisibilityHitsAndCulling)
{
  ElemScene s;
  Object *o = s.add({{"size", "50, 40"}, {"background-color", "#FF102030"}});
  s.layout();
  RendElemBase *e = s.elem<RendElemBase>(o);
  ASSERT_NE(e, nullptr);

  // Against the viewport (100, 100)-(200, 200): edges of the rectangle tested.
  s.renderer.set_viewport(100, 100, 200, 200);
  struct Rect
  {
    int x0, y0, x1, y1;
    bool visible;
  } rects[] = {
    {200, 120, 250, 150, false},                            // starts on the right edge
    {50, 120, 100, 150, true},                              // ends on the left edge
    {50, 120, 99, 150, false}, {120, 200, 150, 260, false}, // starts on the bottom edge
    {120, 50, 150, 100, true},                              // ends on the top edge
    {50, 50, 250, 250, true},                               // covers it
  };
  for (const Rect &r : rects)
    EXPECT_EQ(e->isRectVisible(r.x0, r.y0, r.x1, r.y1), r.visible) << r.x0 << "," << r.y0 << " " << r.x1 << "," << r.y1;
  s.renderer.restore_viewport();

  // Hit tests: inside the rectangle (its right edge excluded) and inside the clip (its right
  // edge included).
  s.renderer.set_viewport(0, 0, 120, 600);
  e->x = 60, e->y = 10, e->w = 50, e->h = 40;
  e->isSelfVisible();
  EXPECT_EQ(e->getClipMax().x, 120);
  EXPECT_TRUE(e->isPointInside(109, 20));
  EXPECT_FALSE(e->isPointInside(110, 20)) << "x + w is outside";
  s.renderer.restore_viewport();
  s.renderer.set_viewport(0, 0, 100, 600);
  e->isSelfVisible();
  EXPECT_TRUE(e->isPointInside(100, 20)) << "the clip's right edge is inside";
  EXPECT_FALSE(e->isPointInside(101, 20));
  EXPECT_TRUE(e->isPointNear(103, 20, 3));
  EXPECT_FALSE(e->isPointNear(104, 20, 3));
  s.renderer.restore_viewport();

  // Culling with its 64-pixel margin (the viewport is 800 wide).
  struct Cull
  {
    int x;
    bool drawn;
  } culls[] = {{864, true}, {865, false}, {-50 - 64, true}, {-50 - 65, false}};
  for (const Cull &c : culls)
  {
    e->x = c.x;
    s.renderer.clear();
    set_relem_culling(true);
    e->drawBackground(100);
    set_relem_culling(false);
    EXPECT_EQ(s.renderer.of(DrawCall::TEXTURED_RECT).size(), c.drawn ? 1u : 0u) << c.x;
  }
  // Without culling everything is drawn.
  e->x = 2000;
  s.renderer.clear();
  e->drawBackground(100);
  EXPECT_EQ(s.renderer.of(DrawCall::TEXTURED_RECT).size(), 1u);
}

TEST(GuiElemBase, FixedPositionsStartFromTheViewportDrawnIn)
{
  ElemScene s;
  Object *o = s.add({{"size", "20, 20"}, {"position", "fixed"}, {"margin-left", "3"}});
  s.layout();
  RendElemBase *e = s.elem<RendElemBase>(o);
  ASSERT_NE(e, nullptr);
  s.renderer.set_viewport(30, 40, 300, 400);
  e->isSelfVisible();
  s.renderer.restore_viewport();
  struct Case
  {
    int mode;
    int x, y;
  } cases[] = {{POS_FIXED, 33, 40}, {POS_FIXED_COLUMN, 33, 100}, {POS_FIXED_ROW, 103, 40}};
  const int origin[2] = {100, 100};
  for (const Case &c : cases)
  {
    o->dynProps.setInt(PROP_POSITION, c.mode);
    e->updatePos(origin, o, -1, -1);
    EXPECT_EQ(e->x, c.x) << c.mode;
    EXPECT_EQ(e->y, c.y) << c.mode;
  }
}

TEST(GuiElemBase, ColoursFactorOpacityAndBlend)
{
  ElemScene s;
  Object *factor = s.add({{"size", "10, 10"}, {"background-color", "#FF204060"}, {"color-factor", "128"}});
  Object *numeric = s.add({{"size", "10, 10"}, {"background-color", "#FF204060"}, {"color-factor", "128"}});
  Object *plain = s.add({{"size", "10, 10"}, {"background-color", "salmon"}, {"color-factor", "128"}});
  numeric->dynProps.setInt(PROP_BACKGROUND_COLOR, int(0xFF204060u));
  s.layout();
  EXPECT_EQ(s.elem<RendElemBase>(factor)->backgroundColor, E3DCOLOR(16, 32, 48, 128));
  EXPECT_EQ(s.elem<RendElemBase>(numeric)->backgroundColor, E3DCOLOR(0xFF204060u)) << "numbers are used as they are";
  EXPECT_EQ(s.elem<RendElemBase>(plain)->backgroundColor, E3DCOLOR(0)) << "the default, transparent";
  // The focus colour's default (alpha 100, red 255) times the factor.
  EXPECT_EQ(s.elem<RendElemBase>(plain)->focusColor, E3DCOLOR(128, 0, 0, 50));

  // Half opacity halves the fill (integer division, alpha included) and sets blend mode 1;
  // the border keeps its colour.
  Object *o =
    s.add({{"size", "40, 20"}, {"background-color", "#FF8040C8"}, {"border", "yes"}, {"border-color", "#FF00FF00"}});
  s.layout();
  IRenderElem *e = o->re;
  s.renderer.clear();
  e->drawBackground(50);
  std::vector<DrawCall> fills = s.renderer.of(DrawCall::TEXTURED_RECT), frames = s.renderer.of(DrawCall::FRAME);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].color, E3DCOLOR(64, 32, 100, 127));
  EXPECT_EQ(fills[0].blend, 1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].color, E3DCOLOR(0xFF00FF00u));
  EXPECT_EQ(frames[0].thickness, 1.f);
  EXPECT_EQ(std::vector<float>({frames[0].x0, frames[0].x1 - frames[0].x0}), std::vector<float>({float(e->x - 1), 42.f}))
    << "the frame lies one line scale outside";
  EXPECT_EQ(s.renderer.blend, 1) << "the blend mode returns to 1";

  // The blend of two saved states: each channel's change truncated toward zero.
  RendElemBase *b = s.elem<RendElemBase>(o);
  b->backgroundColor = E3DCOLOR(0, 0, 0, 255);
  void *from = b->saveState();
  b->backgroundColor = E3DCOLOR(255, 0, 0, 0);
  void *to = b->saveState();
  b->blendStates(o, from, to, 0.5f);
  EXPECT_EQ(b->backgroundColor, E3DCOLOR(127, 0, 0, 128));
  EXPECT_EQ(uint32_t(o->dynProps.getInt(PROP_BACKGROUND_COLOR, 0)), E3DCOLOR(127, 0, 0, 128).u);
  b->freeState(from);
  b->freeState(to);
  b->freeState(nullptr);
}

TEST(GuiElemBase, FocusFrameAndTheFramesOffsets)
{
  ElemScene s;
  Object *o = s.add(
    {{"size", "40, 20"}, {"selected-border", "yes"}, {"focus-padding", "3"}, {"border", "yes"}, {"border-offset", "-2"}});
  s.layout();
  o->setStateBits(OS_SELECTED, 0);
  o->re->readProps(o);
  IRenderElem *e = o->re;
  s.renderer.clear();
  e->drawBackground(100);
  std::vector<DrawCall> frames = s.renderer.of(DrawCall::FRAME);
  ASSERT_EQ(frames.size(), 2u);
  // Grown by trunc(line scale) - offset: 3 for the border, -2 for the focus frame.
  EXPECT_EQ(frames[0].x0, float(e->x - 3));
  EXPECT_EQ(frames[0].color, E3DCOLOR(0xFF000000u));
  EXPECT_EQ(frames[1].x0, float(e->x + 2));
  EXPECT_EQ(frames[1].color, E3DCOLOR(255, 0, 0, 100));
  // No fill without a background colour.
  EXPECT_TRUE(s.renderer.of(DrawCall::TEXTURED_RECT).empty());
}

// Numbers beyond the scene's range, from a skin or a news reply alike, through the real
// elements' size reader and the layout's position readers: each is a clear error, once per
// object and property, and the value is clamped; no conversion is left undefined.
TEST(GuiElemBase, CoordinatesBeyondTheRangeAreClampedAndReportedOnce)
{
  struct Case
  {
    const char *what;
    std::initializer_list<PropText> props;
    int x, y, w, h;
    const char *report;
  };
  const Case cases[] = {
    {"a size beyond int", {{"id", "c"}, {"size", "3000000000, 1"}}, 0, 0, COORD_RANGE, 1, "'size' of 'c' is 3e+09"},
    {"a width beyond int", {{"id", "c"}, {"width", "5000000000000"}, {"height", "2"}}, 0, 0, COORD_RANGE, 2,
      "'width' of 'c' is 5e+12"},
    {"an absolute position beyond int",
      {{"id", "c"}, {"size", "5, 5"}, {"position", "absolute"}, {"pos", "3000000000, -3000000000"}}, COORD_RANGE,
      -COORD_RANGE, 5, 5, "'pos' of 'c' is 3e+09"},
    {"a left edge beyond int", {{"id", "c"}, {"size", "5, 5"}, {"position", "absolute"}, {"left", "4000000000"}},
      COORD_RANGE, 0, 5, 5, "'left' of 'c' is 4e+09"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o = s.add(c.props);
    s.layout();
    ASSERT_NE(o->re, nullptr);
    EXPECT_EQ(o->re->w, c.w);
    EXPECT_EQ(o->re->h, c.h);
    EXPECT_EQ(o->re->x, c.x);
    EXPECT_EQ(o->re->y, c.y);
    auto all = [&] {
      std::string t;
      for (const auto &e : s.errors.entries)
        t += e.text + "\n";
      return t;
    };
    EXPECT_EQ(s.errors.count(c.report, REPORT_ERROR), 1) << all();
    // Later passes clamp again without saying it again.
    o->markForApply();
    s.layout();
    s.layout();
    EXPECT_EQ(o->re->w, c.w);
    EXPECT_EQ(s.errors.count("coordinate out of range", REPORT_ERROR), 1) << all();
  }

  // A flow offset beyond int moves the next child as far as the range goes, no further.
  {
    ElemScene s;
    Object *p = s.add({{"id", "p"}, {"flow", "horizontal"}});
    s.add({{"id", "a"}, {"size", "5, 5"}, {"pos", "-9000000000, 0"}}, p);
    Object *b = s.add({{"id", "b"}, {"size", "5, 5"}}, p);
    s.layout();
    ASSERT_NE(b->re, nullptr);
    EXPECT_GE(b->re->x, -COORD_RANGE);
    EXPECT_LE(b->re->x, 0);
    EXPECT_EQ(s.errors.count("'pos' of 'a' is -9e+09", REPORT_ERROR), 1);
  }

  // A height that grows with every pass (three times the last one) stops at the range's end.
  ElemScene grow;
  Object *g = grow.add({{"id", "g"}, {"re-type", "text"}, {"text", "x"}, {"size", ",3h"}});
  for (int pass = 0; pass < 40; pass++)
  {
    g->markForApply();
    grow.layout();
  }
  ASSERT_NE(g->re, nullptr);
  EXPECT_GE(g->re->h, 0);
  EXPECT_LE(g->re->h, COORD_RANGE);
  EXPECT_LE(grow.errors.count("coordinate out of range", REPORT_ERROR), 1);
}
