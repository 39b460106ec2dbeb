// The mouse device's window services against a real X server: an SDL window under a private
// Xvfb, the pointer moved by xdotool.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <humanInput/vx_mouse.h>
#include <string>
#include <unistd.h>
#include <xvfbServer.h>

using namespace HumanInput;

// SDL's video start-up keeps a session-bus connection whose buffers the bus library never
// frees; not ours to fix.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace
{
class PointerX11 : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(x.start("800x600x24"));
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    win = SDL_CreateWindow("pointer", 100, 100, 400, 300, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
    ASSERT_NE(win, nullptr) << SDL_GetError();
    ASSERT_TRUE(waitFor([&] {
      int wx, wy;
      SDL_GetWindowPosition(win, &wx, &wy);
      return wx == 100 && wy == 100;
    }));
  }
  void TearDown() override
  {
    if (win)
      SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // Pumps SDL's events until the condition holds; false after about 5 s.
  template <typename F>
  static bool waitFor(F cond)
  {
    for (int i = 0; i < 500; i++)
    {
      SDL_PumpEvents();
      if (cond())
        return true;
      usleep(10000);
    }
    return false;
  }
  bool pointerAt(int px, int py)
  {
    return waitFor([&] {
      int x = 0, y = 0;
      return platform_pointer_host().getPointer(x, y) && x == px && y == py;
    });
  }
  XvfbServer x;
  SDL_Window *win = nullptr;
};
} // namespace

TEST_F(PointerX11, PointerInsideAndOutsideTheWindow)
{
  IPointerHost &host = platform_pointer_host();
  int w = 0, h = 0;
  ASSERT_TRUE(host.getContentSize(w, h));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);
  // Relative moves go through the server's input path like a real mouse (absolute ones are
  // warps, which SDL's outside-the-window tracking does not see).
  ASSERT_TRUE(x.run("xdotool mousemove 150 160"));
  ASSERT_TRUE(pointerAt(50, 60));
  struct Case
  {
    int dx, dy, x, y;
  } cases[] = {
    {349, 239, 399, 299},
    {-479, -369, -80, -70}, // left of and above the window
    {680, 470, 600, 400},   // right of and below it, without passing through
    {-600, -400, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    ASSERT_TRUE(x.run("xdotool mousemove_relative -- " + std::to_string(c.dx) + " " + std::to_string(c.dy)));
    EXPECT_TRUE(pointerAt(c.x, c.y));
  }
}

TEST_F(PointerX11, DeltasAndWarps)
{
  IPointerHost &host = platform_pointer_host();
  ASSERT_TRUE(x.run("xdotool mousemove 200 200"));
  ASSERT_TRUE(pointerAt(100, 100));
  int dx, dy;
  host.getLastDelta(dx, dy); // forget what came before
  ASSERT_TRUE(x.run("xdotool mousemove 230 190"));
  ASSERT_TRUE(pointerAt(130, 90));
  host.getLastDelta(dx, dy);
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, -10);
  host.getLastDelta(dx, dy);
  EXPECT_EQ(dx, 0) << "a delta is reported once";

  host.warp(10, 20);
  EXPECT_TRUE(pointerAt(10, 20));
  host.showCursor(false);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
  host.showCursor(true);
  EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  int sw = 0, sh = 0;
  ASSERT_TRUE(host.getMainScreenSize(sw, sh));
  EXPECT_EQ(sw, 800);
  EXPECT_EQ(sh, 600);
}

// The mouse device over the real window follows the pointer in and out.
TEST_F(PointerX11, DeviceOverTheRealWindow)
{
  struct Rec : IGenPointingClient
  {
  } rec;
  ASSERT_TRUE(x.run("xdotool mousemove 150 150"));
  ASSERT_TRUE(pointerAt(50, 50));
  IGenPointingClassDrv *drv = create_mouse_class_driver();
  IGenPointing *m = drv->getDevice(0);
  drv->useDefClient(&rec);
  EXPECT_TRUE(m->isPointerOverWindow());
  EXPECT_EQ(m->getRawState().x, 50);

  ASSERT_TRUE(x.run("xdotool mousemove_relative -- -100 -100"));
  ASSERT_TRUE(pointerAt(-50, -50));
  m->updatePosition();
  EXPECT_FALSE(m->isPointerOverWindow());
  drv->destroy();
}
