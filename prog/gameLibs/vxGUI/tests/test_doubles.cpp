// The test doubles other GUI layers rely on: the picture loader through the scene's picture
// hooks, and the controllable clock through the GUI's clock.
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestClock.h>
#include <guiTestPictures.h>

#include <gtest/gtest.h>

using namespace vxgui;

// The loader double answers through the scene's picture hooks, so load_gui_picture succeeds only
// while a TestPictureLoader is alive. The inner scope ends its life before the last check.
TEST(GuiDoubles, PictureLoaderThroughThePictureHooks)
{
  GuiPicture pic;
  int mode = 1, extra = 0;
  EXPECT_FALSE(load_gui_picture("ui/a.png", pic, mode, extra)) << "no loader installed";
  {
    vxgui_test::TestPictureLoader loader;
    loader.sizes["ui/a.png"] = {32, 16};
    loader.sizes["!ui/b.png"] = {8, 8};
    loader.failing.insert("ui/broken.png");
    // A size comes from the loader's table or, as with "ui/cursor.svg:48:24:K", from the name
    // itself: 48 by 24 with no table entry. The leading "!" turns mode 1 into 2.
    struct Case
    {
      const char *name;
      bool ok;
      float w, h;
      int mode;
    } cases[] = {
      {"ui/a.png", true, 32, 16, 1},
      {"!ui/b.png", true, 8, 8, 2},
      {"ui/cursor.svg:48:24:K", true, 48, 24, 1},
      {"ui/broken.png", false, 0, 0, 1},
      {"ui/unknown.png", false, 0, 0, 1},
    };
    for (const Case &c : cases)
    {
      SCOPED_TRACE(c.name);
      GuiPicture p;
      // Starts at 1 for each row, so the 2 left by "!ui/b.png" can't leak into the next.
      int m = 1;
      ASSERT_EQ(load_gui_picture(c.name, p, m, extra), c.ok);
      if (!c.ok)
        continue;
      EXPECT_EQ(p.size[0], c.w);
      EXPECT_EQ(p.size[1], c.h);
      EXPECT_EQ(m, c.mode);
      EXPECT_GE(p.picId, 100);
      release_gui_picture(p);
      EXPECT_EQ(p.picId, -1);
    }
    // Failed requests count as loads, but only the three successes have a picture to release.
    EXPECT_EQ(loader.loads.size(), 5u);
    EXPECT_EQ(loader.releasedPictures.size(), 3u);
    EXPECT_EQ(loader.live, 0);
  }
  EXPECT_FALSE(load_gui_picture("ui/a.png", pic, mode, extra)) << "the loader is gone with its scope";
}

TEST(GuiDoubles, ManualClock)
{
  int real = gui_time_msec();
  {
    vxgui_test::ManualClock clock(5000);
    EXPECT_EQ(gui_time_msec(), 5000);
    clock.advance(200);
    EXPECT_EQ(gui_time_msec(), 5200);
    clock.set(10);
    EXPECT_EQ(gui_time_msec(), 10);
  }
  // Real time is back once the clock's scope ends.
  EXPECT_GE(gui_time_msec(), real);
}
