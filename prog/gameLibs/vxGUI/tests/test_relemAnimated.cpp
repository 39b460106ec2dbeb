// The animated element: the frames a "#" name holds, the frame of the moment on the GUI's clock
// (also after an hour and across the clock's wrap), the size of the largest frame, and names,
// counts and rates it refuses or clamps.
#include <vxGUI/vxGuiElemAnimated.h>

#include <guiTestClock.h>
#include <guiTestElemScene.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <limits.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;
using vxgui_test::PropText;

namespace
{
// Eight frames "ui/f0" .. "ui/f7"; the texture of frame i is frameTex[i].
struct FrameScene : ElemScene
{
  FrameScene()
  {
    // Pushing the textures in name order keeps index and frame number equal, which lets shownFrame
    // return the index it finds as the frame.
    for (int i = 0; i < 8; i++)
    {
      pictures.addPicture("ui/f" + std::to_string(i), 32, 16);
      frameTex.push_back(pictures.textureId("ui/f" + std::to_string(i)));
    }
  }
  // The frame the element draws now (-1: nothing drawn).
  int shownFrame(Object *o)
  {
    // Calls recorded by earlier draws would otherwise be read as this one's, since only the first
    // textured rectangle is looked at.
    renderer.clear();
    o->re->drawBackground(100);
    std::vector<DrawCall> rects = renderer.of(DrawCall::TEXTURED_RECT);
    if (rects.empty())
      return -1;
    for (size_t i = 0; i < frameTex.size(); i++)
      if (rects[0].texture == frameTex[i])
        return int(i);
    // Something was drawn, but with a texture that is none of the frames; -2 keeps that apart from
    // -1, so a test expecting an empty draw still fails.
    return -2;
  }
  std::vector<int> frameTex;
};
} // namespace

TEST(GuiElemAnimated, FramesFollowTheClock)
{
  // The nonzero start shows that frames count from the element's own beginning: counted from the
  // clock's zero, 5000 ms at 4 fps would be step 20 and show frame 4, not 0.
  vxgui_test::ManualClock clock(5000);
  FrameScene s;
  Object *o = s.add({{"re-type", "animated"}, {"background-image", "#ui/f%d"}, {"background-frames", "8"},
    {"background-fps", "4"}, {"background-color", "#FFFFFFFF"}});
  s.layout();
  RendElemAnimated *e = s.elem<RendElemAnimated>(o);
  ASSERT_NE(e, nullptr) << "\"animated\" makes the animated element";
  EXPECT_EQ(e->frameCount, 8);
  EXPECT_EQ(e->fps, 4);
  struct Moment
  {
    int ms, frame;
  };
  // At 4 fps a frame lasts 250 ms and the eight take 2000 ms. The pairs sit on both sides of a
  // change: 249 is still frame 0, 1999 is frame 7, and 2300 is step 9, so frame 1 of the second
  // round.
  for (Moment m : {Moment{0, 0}, Moment{100, 0}, Moment{249, 0}, Moment{250, 1}, Moment{300, 1}, Moment{1999, 7},
         Moment{2000, 0}, Moment{2300, 1}})
  {
    clock.set(5000 + m.ms);
    EXPECT_EQ(s.shownFrame(o), m.frame) << "at " << m.ms << " ms";
  }
  EXPECT_EQ(e->background.textureId, -1) << "the frame is the background only while drawing";
  EXPECT_EQ(e->background.pictureId, -1);
}

TEST(GuiElemAnimated, TheSequenceStaysContinuousForHours)
{
  // Started near the end of the clock's range, so the hour also crosses its wrap.
  for (int start : {1000, INT_MAX - 1800000})
  {
    SCOPED_TRACE(start);
    vxgui_test::ManualClock clock(start);
    FrameScene s;
    Object *o = s.add({{"re-type", "animated"}, {"background-image", "#ui/f%d"}, {"background-frames", "8"},
      {"background-fps", "30"}, {"background-color", "#FFFFFFFF"}});
    s.layout();
    ASSERT_NE(s.elem<RendElemAnimated>(o), nullptr);
    // No previous frame exists at the first sample, so -1 keeps it from counting as a step.
    int prev = -1, steps = 0;
    // A frame lasts about 33 ms, so samples 10 ms apart cannot miss one. The window runs from step
    // 107985 to step 108015, hence the 30 changes expected below.
    for (int64_t ms = 3600000 - 500; ms <= 3600000 + 500; ms += 10)
    {
      // The sum is made in 64 bits and wrapped by hand, because overflowing a signed int is
      // undefined. With the later start, one hour gives 2149283647, which becomes -2145683649.
      clock.set(int(int64_t(start) + ms - (int64_t(start) + ms > INT_MAX ? int64_t(1) << 32 : 0)));
      int f = s.shownFrame(o);
      ASSERT_EQ(f, int(ms * 30 / 1000 % 8)) << "at " << ms << " ms";
      if (prev >= 0 && f != prev)
      {
        EXPECT_EQ(f, (prev + 1) % 8) << "no frame skipped at " << ms << " ms";
        steps++;
      }
      prev = f;
    }
    EXPECT_EQ(steps, 30);
  }
}

TEST(GuiElemAnimated, SizedByTheLargestFrameAndDefaults)
{
  vxgui_test::ManualClock clock;
  ElemScene s;
  s.pictures.addPicture("ui/g0", 10, 20);
  // The widest frame is not the tallest, so the expected 30 by 20 takes its width from this
  // picture and its height from ui/g0.
  s.pictures.addPicture("ui/g1", 30.4f, 5);
  s.pictures.addPicture("ui/g2", 16, 16);
  Object *free_size = s.add({{"re-type", "animated"}, {"background-image", "#ui/g%d"}, {"background-frames", "3"}});
  Object *fixed =
    s.add({{"re-type", "animated"}, {"background-image", "#ui/g%d"}, {"background-frames", "3"}, {"width", "50"}});
  Object *defaults = s.add({{"re-type", "animated"}, {"background-image", "#ui/g%d"}});
  s.layout();
  EXPECT_EQ(free_size->re->w, 30);
  EXPECT_EQ(free_size->re->h, 20);
  EXPECT_EQ(fixed->re->w, 50);
  EXPECT_EQ(fixed->re->h, 20);
  auto *d = s.elem<RendElemAnimated>(defaults);
  ASSERT_NE(d, nullptr);
  // The default count stands although only three of the pictures were added.
  EXPECT_EQ(d->frameCount, 24);
  EXPECT_EQ(d->fps, 24);
  EXPECT_EQ(d->saveState(), nullptr) << "nothing to blend";
}

TEST(GuiElemAnimated, WithoutFramesNothingIsDrawn)
{
  vxgui_test::ManualClock clock;
  FrameScene s;
  // The name lacks the leading "#", so it holds no frames; size, colour and border are set so that
  // there would be something to draw.
  Object *plain = s.add({{"re-type", "animated"}, {"background-image", "ui/f0"}, {"size", "40, 40"},
    {"background-color", "#FFFFFFFF"}, {"border", "yes"}});
  s.layout();
  auto *e = s.elem<RendElemAnimated>(plain);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->frameCount, 0);
  s.renderer.clear();
  s.draw(plain);
  EXPECT_TRUE(s.renderer.draws().empty()) << "not even the background colour or the border";
}

TEST(GuiElemAnimated, NamesCountsAndRatesAreChecked)
{
  vxgui_test::ManualClock clock;
  struct Case
  {
    const char *image, *frames, *fps;
    int count, rate;
    int logLines;
  };
  // A refused name gives zero for both count and rate and logs one line; numbers out of range are
  // clamped silently, the count to 1..1024 and the rate to 1..240. "%%" prints a percent sign and
  // takes no number, so alone it is refused but beside one "%02d" it is accepted.
  const Case cases[] = {
    {"#ui/f%s", "8", "4", 0, 0, 1},
    {"#ui/f%n", "8", "4", 0, 0, 1},
    {"#ui/f%d%d", "8", "4", 0, 0, 1},
    {"#ui/f%", "8", "4", 0, 0, 1},
    {"#ui/%%f", "8", "4", 0, 0, 1},
    {"#ui/f%02d%%", "8", "4", 8, 4, 0},
    {"#ui/f%d", "-5", "4", 1, 4, 0},
    {"#ui/f%d", "1000000000", "4", 1024, 4, 0},
    {"#ui/f%d", "8", "0", 8, 1, 0},
    {"#ui/f%d", "8", "100000", 8, 240, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::string(c.image) + " " + c.frames + " " + c.fps);
    FrameScene s;
    // A new capture for each case keeps the line count below from including earlier cases.
    VxLogCapture log;
    Object *o = s.add({{"re-type", "animated"}, {"background-image", c.image}, {"background-frames", c.frames},
      {"background-fps", c.fps}, {"background-color", "#FFFFFFFF"}});
    s.layout();
    auto *e = s.elem<RendElemAnimated>(o);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->frameCount, c.count);
    EXPECT_EQ(e->fps, c.rate);
    EXPECT_EQ(e->framePictures.size(), c.count);
    EXPECT_EQ(log.count("animation frames"), c.logLines);
    if (!c.count)
    {
      EXPECT_EQ(s.shownFrame(o), -1);
    }
  }
}
