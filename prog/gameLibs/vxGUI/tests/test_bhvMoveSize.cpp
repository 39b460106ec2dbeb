// Moving and resizing with the pointer: a title bar that drags its window (kept on the screen
// or not), a destroyed handle ending its drag, a grip that resizes its window, and window
// borders with their limits, permitted borders and a second button that cancels.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// A window at (x, y) with a title bar "<id>-title" (moveobj) and a grip "<id>-grip" (sizeobj).
std::string window(const char *id, int x, int y, bool on_screen)
{
  char buf[1024];
  snprintf(buf, sizeof(buf), R"(
window{ id:t="%s"; position:t="absolute"; pos:t="%d,%d"; size:t="100,80";
  bar{ id:t="%s-title"; behaviour:t="moveobj"; %s position:t="absolute"; pos:t="0,0"; size:t="100,20";
    input-transparent:t="no"; }
  grip{ id:t="%s-grip"; behaviour:t="sizeobj"; position:t="absolute"; pos:t="90,70"; size:t="10,10";
    input-transparent:t="no"; }
}
)",
    id, x, y, id, on_screen ? "check-off-screen:t=\"yes\";" : "", id);
  return buf;
}

struct Rect
{
  int x, y, w, h;
};
Rect rect_of(const Object *o) { return o && o->re ? Rect{o->re->x, o->re->y, o->re->w, o->re->h} : Rect{-1, -1, -1, -1}; }

void drag(BhvScene &s, int x0, int y0, int x1, int y1)
{
  s.move(x0, y0);
  s.press();
  s.move(x1, y1);
  s.release();
}
} // namespace

TEST(GuiBhvMoveSize, TheTitleBarDragsItsWindow)
{
  struct Case
  {
    const char *what;
    bool onScreen;
    int startX, dx, dy;
    int wantX, wantY;
  } cases[] = {
    {"free", false, 100, 150, 30, 250, 130},
    {"free past the right edge", false, 650, 100, 0, 750, 100},
    {"on screen: the right edge stops at the root's width", true, 650, 100, 0, 700, 100},
    {"on screen: the left edge stops at 0", true, 100, -150, 0, 0, 100},
    {"on screen: the bottom edge stops at the root's height", true, 100, 0, 500, 100, 520},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s(800, 600);
    ASSERT_TRUE(s.load(window("w", c.startX, 100, c.onScreen).c_str()));
    Object *w = s.find("w");
    EXPECT_EQ(rect_of(w).x, c.startX);
    drag(s, c.startX + 10, 110, c.startX + 10 + c.dx, 110 + c.dy);
    s.frame();
    EXPECT_EQ(rect_of(w).x, c.wantX);
    EXPECT_EQ(rect_of(w).y, c.wantY);
    // Released: the pointer moves on without the window.
    s.move(10, 10);
    s.frame();
    EXPECT_EQ(rect_of(w).x, c.wantX);
  }
}

TEST(GuiBhvMoveSize, ADestroyedHandleEndsItsDrag)
{
  BhvScene s;
  ASSERT_TRUE(s.load((window("a", 100, 100, false) + window("b", 400, 300, false)).c_str()));
  Object *a_title = s.find("a-title");
  s.move(110, 110);
  s.press();
  s.move(130, 110);
  EXPECT_EQ(rect_of(s.find("a")).x, 120);
  // The title bar goes while its button is held.
  s.scene->deleteChild(a_title->parent, a_title, true);
  s.move(160, 110);
  s.release();
  EXPECT_EQ(rect_of(s.find("a")).x, 120) << "the drag ended with its handle";

  drag(s, 410, 310, 450, 350);
  s.frame();
  EXPECT_EQ(rect_of(s.find("b")).x, 440) << "the next drag starts";
  EXPECT_EQ(rect_of(s.find("b")).y, 340);
}

TEST(GuiBhvMoveSize, TheGripResizesItsWindow)
{
  BhvScene s;
  ASSERT_TRUE(s.load(window("w", 100, 100, false).c_str()));
  Object *w = s.find("w");
  drag(s, 195, 175, 225, 195);
  s.frame();
  EXPECT_EQ(rect_of(w).w, 130);
  EXPECT_EQ(rect_of(w).h, 100);
  EXPECT_EQ(s.fin(w, "size"), "130,100");
  // Dragged past the window's corner: never below one pixel. (The grip stays where its "pos"
  // puts it, not at the window's new corner.)
  drag(s, 195, 175, 0, 0);
  EXPECT_EQ(s.fin(w, "size"), "1,1");
}

namespace
{
const char *const RESIZABLE = R"(
window{ id:t="w"; behaviour:t="window-size"; application-window:t="yes"; position:t="absolute"; pos:t="100,100";
  size:t="200,100"; min-width:t="150"; max-height:t="150"; input-transparent:t="no"; }
)";
} // namespace

TEST(GuiBhvMoveSize, WindowBordersResizeWithinTheLimits)
{
  struct Case
  {
    const char *what;
    const char *mask; // window-size-border-mask
    int x0, y0, x1, y1;
    Rect want;
  } cases[] = {
    {"the right border", nullptr, 298, 150, 348, 170, {100, 100, 250, 100}},
    {"the bottom border stops at max-height", nullptr, 200, 198, 200, 298, {100, 100, 200, 150}},
    {"the left border moves the window", nullptr, 102, 150, 72, 150, {70, 100, 230, 100}},
    {"the left border stops at min-width", nullptr, 102, 150, 182, 150, {150, 100, 150, 100}},
    {"the left border past min-width and on", nullptr, 102, 150, 260, 150, {150, 100, 150, 100}},
    {"the top-left corner", nullptr, 102, 102, 92, 82, {90, 80, 210, 120}},
    {"\"RB\" refuses the left border", "RB", 102, 150, 72, 150, {100, 100, 200, 100}},
    {"\"RB\" refuses the top border", "RB", 200, 102, 200, 82, {100, 100, 200, 100}},
    {"\"RB\" takes the bottom-right corner", "RB", 298, 198, 318, 218, {100, 100, 220, 120}},
    {"inside, away from the borders", nullptr, 200, 150, 250, 170, {100, 100, 200, 100}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(RESIZABLE));
    Object *w = s.find("w");
    if (c.mask)
    {
      vxgui_test::set_own(w, {{"window-size-border-mask", c.mask}});
      w->markForApply();
      s.layout();
    }
    ASSERT_EQ(rect_of(w).w, 200);
    s.move(c.x0, c.y0);
    s.press();
    // In two steps: the second one starts from where the first left the pointer.
    s.move((c.x0 + c.x1) / 2, (c.y0 + c.y1) / 2);
    s.move(c.x1, c.y1);
    s.release();
    s.frame();
    Rect r = rect_of(w);
    EXPECT_EQ(r.x, c.want.x);
    EXPECT_EQ(r.y, c.want.y);
    EXPECT_EQ(r.w, c.want.w);
    EXPECT_EQ(r.h, c.want.h);
  }
}

TEST(GuiBhvMoveSize, ASecondButtonCancelsAResize)
{
  BhvScene s;
  ASSERT_TRUE(s.load(RESIZABLE));
  Object *w = s.find("w");
  s.move(298, 150);
  s.press();
  s.move(318, 150);
  EXPECT_EQ(rect_of(w).w, 220);
  s.press(1);
  s.move(348, 150);
  s.release(1);
  s.release();
  s.frame();
  EXPECT_EQ(rect_of(w).w, 220) << "cancelled where it was";
  EXPECT_EQ(s.scene->capturedObj, nullptr);

  // Without "application-window" only an object that names its borders resizes.
  BhvScene t;
  ASSERT_TRUE(t.load(R"(
window{ id:t="w"; behaviour:t="window-size"; position:t="absolute"; pos:t="100,100"; size:t="200,100";
  input-transparent:t="no"; }
)"));
  drag(t, 298, 150, 348, 150);
  t.frame();
  EXPECT_EQ(rect_of(t.find("w")).w, 200);
}
