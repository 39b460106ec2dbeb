// The overflow scroller: the marquee cycle of an object wider than its parent (wait, move, rest,
// fade, jump back) on 100 ms ticks, the count of scrolling objects behind the class's timer bit,
// and the restart by notification.
#include "internal/bhvUtil.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// The line is 40 px wider than the inside of its box.
std::string scene_text(const char *extra)
{
  return std::string(R"(
box{ id:t="box"; position:t="absolute"; pos:t="100,50"; size:t="200,20"; padding:t="10,0,10,0";
  line{ id:t="line"; behaviour:t="OverflowScroller"; size:t="220,20"; )") +
         extra + R"( }
}
)";
}

struct Probe
{
  BhvScene &s;
  Object *o;
  int offset() const { return o->dynProps.getInt(get_name_id(":overflow_behaviour_offset_x"), -1); }
  int phase() const { return o->dynProps.getInt(get_name_id(":overflow_behaviour_move_direction"), -1); }
  int elapsed() const { return o->dynProps.getInt(PROP_TIMER_FULL_TIME, -1); }
  int opacity() const { return o->dynProps.getInt(PROP_TRANSPARENT_NOW, -1); }
  bool timerBit() const { return find_behaviour_by_id(BHV_OVERFLOW_SCROLLER)->eventMask & BM_TIMER; }
  // The behaviour's own record of the object: its scrolling runs.
  bool scrolling() const { return bhv::in_motion(o, find_behaviour_by_id(BHV_OVERFLOW_SCROLLER)); }
};
} // namespace

TEST(GuiBhvOverflowScroller, TheCycleOnTenthSecondTicks)
{
  // Each case runs ticks of 100 ms and checks the state after the named tick.
  struct Check
  {
    int tick;
    int phase, offset, opacity; // -1: not checked
  };
  struct Case
  {
    const char *what;
    const char *props;
    std::vector<Check> checks;
  } cases[] = {
    {"defaults: wait 300 ms, 20 px/s over 40 px, rest 1 s, then back to the start", "",
      {
        {3, 0, 0, -1},                    // elapsed 300 is not past the delay
        {4, 1, 0, -1},                    // 400 > 300: moving from the fourth tick
        {14, 1, 19, -1},                  // 1000 ms of moving: 1000 * 81 / 4096
        {24, 1, 39, -1}, {25, 2, 40, -1}, // 2100 ms (about 2023 needed): the end reached, resting
        {35, 2, 40, -1},                  // 1000 ms of rest is not past the rest
        {36, 0, 0, -1},                   // past it: back at the start, waiting
      }},
    {"a fade of 400 ms over the end of the rest", "fade-out-time:t=\"400\";",
      {
        {25, 2, 40, -1}, {31, 2, 40, 100}, // 600 ms into the rest: the fade has not begun
        {32, 2, 40, 75},                   // 700 ms: a quarter of the fade gone
        {35, 2, 40, 0},                    // 1000 ms: faded out
        {36, 0, 0, 100},                   // the restart gives the full opacity back
      }},
    {"a fade longer than the rest is clamped to it", "fade-out-time:t=\"5000\";",
      {
        {25, 2, 40, -1},
        {26, 2, 40, 90}, // 100 ms of 1000
        {30, 2, 40, 50},
      }},
    {"the final opacity is the fade's full value", "fade-out-time:t=\"400\"; transparent:t=\"80\";",
      {
        {32, 2, 40, 60},
        {36, 0, 0, 80},
      }},
    {"speed 0 jumps: 1000 px at the first moving tick, held at the excess", "move-pixel-per-sec:t=\"0\";",
      {
        {4, 1, 0, -1},
        {5, 2, 40, -1},
      }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(scene_text(c.props).c_str()));
    Probe p{s, s.find("line")};
    EXPECT_EQ(p.o->dynProps.getInt(get_name_id(":overflow_behaviour_excess_x"), -1), 40);
    if (!*c.props)
    {
      EXPECT_EQ(p.o->dynProps.getInt(PROP_TIMER_DELTA, -1), 81);
    }
    EXPECT_TRUE(p.timerBit());
    int tick = 0;
    for (const Check &k : c.checks)
    {
      while (tick < k.tick)
      {
        s.frame(0.1f);
        tick++;
      }
      SCOPED_TRACE("tick " + std::to_string(tick));
      EXPECT_EQ(p.phase(), k.phase);
      EXPECT_EQ(p.offset(), k.offset);
      if (k.opacity >= 0)
      {
        EXPECT_EQ(p.opacity(), k.opacity);
      }
    }
  }
}

TEST(GuiBhvOverflowScroller, TheOffsetMovesTheElementAndItsChildren)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ position:t="absolute"; pos:t="100,50"; size:t="200,20";
  line{ id:t="line"; behaviour:t="OverflowScroller"; size:t="260,20"; move-delay-time:t="0";
    move-pixel-per-sec:t="1000";
    word{ id:t="word"; size:t="30,20"; }
  }
}
)"));
  Object *line = s.find("line"), *word = s.find("word");
  ASSERT_TRUE(line->re && word->re);
  int x0 = line->re->x, w0 = word->re->x;
  s.frame(0.1f); // waiting ends
  s.frame(0.02f);
  s.frame(0); // the layout that applies the offset
  int offset = line->dynProps.getInt(get_name_id(":overflow_behaviour_offset_x"), -1);
  EXPECT_EQ(offset, 20);
  EXPECT_EQ(line->re->x, x0 - offset);
  EXPECT_EQ(word->re->x, w0 - offset) << "the children are placed after the shift";
}

TEST(GuiBhvOverflowScroller, TheTimerBitFollowsTheScrollingObjects)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ position:t="absolute"; pos:t="0,0"; size:t="100,20";
  a{ id:t="a"; behaviour:t="OverflowScroller"; size:t="150,20"; }
  b{ id:t="b"; behaviour:t="OverflowScroller"; size:t="130,20"; }
}
)"));
  Object *a = s.find("a"), *b = s.find("b");
  Probe pa{s, a}, pb{s, b};
  ASSERT_TRUE(pa.timerBit());
  EXPECT_TRUE(pa.scrolling());
  EXPECT_TRUE(pb.scrolling());

  // A restart by notification: the cycle begins again and the object is not counted twice.
  for (int i = 0; i < 6; i++)
    s.frame(0.1f);
  EXPECT_EQ(pa.phase(), 1);
  find_behaviour_by_id(BHV_OVERFLOW_SCROLLER)->onNotify(a, 0, a, 0);
  EXPECT_EQ(pa.phase(), 0);
  EXPECT_EQ(pa.offset(), 0);
  EXPECT_EQ(pa.elapsed(), 0);

  // a stops overflowing: its next layout ends its scrolling; b keeps the bit on.
  vxgui_test::set_own(a, {{"size", "80,20"}});
  a->markForApply();
  s.frame(0.1f);
  s.frame(0.1f);
  EXPECT_FALSE(pa.scrolling());
  EXPECT_TRUE(pb.timerBit()) << "b still scrolls";
  int b_before = pb.elapsed();
  s.frame(0.1f);
  EXPECT_NE(pb.elapsed(), b_before) << "b still gets its ticks";

  // b detached: no object scrolls, the bit goes off and b's values are gone.
  b->setBehaviour(nullptr);
  b->markForApply();
  s.frame(0.1f);
  EXPECT_FALSE(pb.scrolling());
  EXPECT_FALSE(pb.timerBit());
  EXPECT_FALSE(b->dynProps.has(get_name_id(":overflow_behaviour_excess_x")));
  EXPECT_EQ(pb.offset(), 0);
}
