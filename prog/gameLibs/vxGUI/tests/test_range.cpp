// The ranged controls' value model (clamping, the grid, ratios both ways, falling and zero
// ranges), the edit+spin composite clamping into a falling range with it, and the integer
// command ids scripts name commands by, turned into typed commands at the boundary.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiBhvCommand.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRange.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

// Table-driven check of the integer operations on a RangeValue. Clamp and snap each get the raw
// value, so neither sees the other's result: for -17 in 0..100 with a grid of 10, clamp gives 0
// while snap gives -20. A caller that needs both has to apply both.
TEST(GuiRange, ClampSnapAndStepDirection)
{
  struct Case
  {
    const char *what;
    int min, max, v;
    int clamped;
    // A grid of 0 means no snapping, so the value comes back as it went in, even outside the
    // range. Otherwise cells are counted from min: with min 3 and grid 10, 15 is 12 past min,
    // which rounds to 10 and gives 13. In 100..0, 93 is 7 from min and rounds to 90.
    int grid, snapped;
    int toward3;
  } cases[] = {
    {"inside a rising range", 0, 100, 40, 40, 0, 40, 3},
    {"below a rising range", 0, 100, -5, 0, 0, -5, 3},
    {"above a rising range", 0, 100, 150, 100, 0, 150, 3},
    {"inside a falling range", 100, 0, 40, 40, 0, 40, -3},
    {"below a falling range", 100, 0, -5, 0, 0, -5, -3},
    {"above a falling range", 100, 0, 150, 100, 0, 150, -3},
    {"a zero range holds every value to its one point", 5, 5, 7, 5, 0, 7, 3},
    {"the grid rounds down below half a cell", 0, 100, 12, 12, 10, 10, 3},
    {"the grid rounds up past half a cell", 0, 100, 17, 17, 10, 20, 3},
    {"half a cell goes back", 0, 100, 15, 15, 10, 10, 3},
    {"the grid counts from min", 3, 100, 15, 15, 10, 13, 3},
    {"a falling range's grid counts from its min", 100, 0, 93, 93, 10, 90, -3},
    {"below min the grid still rounds to the nearer point", 0, 100, -17, 0, 10, -20, 3},
    {"a negative grid is the same cell", 0, 100, 17, 17, -10, 20, 3},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const RangeValue r{c.min, c.max};
    EXPECT_EQ(r.clamp(c.v), c.clamped);
    EXPECT_EQ(r.snap(c.v, c.grid), c.snapped);
    // The step keeps its sign when the range rises or is zero and is negated when it falls, so
    // stepping by toward(3) moves from min towards max.
    EXPECT_EQ(r.toward(3), c.toward3);
    // Equal ends do not count as falling, so 5..5 takes the rising path and steps by +3.
    EXPECT_EQ(r.falling(), c.max < c.min);
    // The length is a distance and does not go negative: 100..0 is 100 long, and 5..5 is 0.
    EXPECT_EQ(r.length(), c.max < c.min ? c.min - c.max : c.max - c.min);
  }
}

// Checks the two ways of expressing a position and the way back. The fraction is (v - min) / (max
// - min) without limits, while the ratio is the same number held to 0..1. In 100..0 the value -20
// gives -120 / -100, a fraction of 1.2 and a ratio of 1.
TEST(GuiRange, RatiosBothWays)
{
  struct Case
  {
    const char *what;
    int min, max, v;
    double fraction, ratio;
    // A zero range has no length to divide by, so both numbers are 0 for any value and the way
    // back gives min: 7 in 5..5 comes back as 5.
    int back; // valueAt(ratio)
  } cases[] = {
    {"the middle", 0, 100, 50, 0.5, 0.5, 50},
    {"below the start", 0, 100, -50, -0.5, 0, 0},
    {"past the end", 0, 100, 150, 1.5, 1, 100},
    {"a third of a range the guard keeps from truncating", 0, 3, 2, 2.0 / 3, 2.0 / 3, 2},
    {"a falling range", 100, 0, 25, 0.75, 0.75, 25},
    {"a falling range's guard", 3, 0, 1, 2.0 / 3, 2.0 / 3, 1},
    {"past a falling range's end", 100, 0, -20, 1.2, 1, 0},
    {"a zero range", 5, 5, 7, 0, 0, 5},
    {"an offset range", -10, 10, 0, 0.5, 0.5, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    const RangeValue r{c.min, c.max};
    EXPECT_DOUBLE_EQ(r.fraction(c.v), c.fraction);
    EXPECT_DOUBLE_EQ(r.ratio(c.v), c.ratio);
    // The trip back goes through the limited ratio, so a value outside the range returns as the
    // nearer end: 150 in 0..100 comes back as 100. Inside the range the value must survive
    // exactly, though a product a hair under a whole number would lose one if it were simply cut
    // to an int.
    EXPECT_EQ(r.valueAt(r.ratio(c.v)), c.back);
  }
  // The ends themselves.
  const RangeValue rising{0, 7}, falling{7, 0};
  // Whatever keeps the conversion from truncating must not push it past an end: ratio 1 gives 7
  // here, not 8.
  EXPECT_EQ(rising.valueAt(0), 0);
  EXPECT_EQ(rising.valueAt(1), 7);
  EXPECT_EQ(falling.valueAt(0), 7);
  EXPECT_EQ(falling.valueAt(1), 0);
}

TEST(GuiRange, ReadFromTheObjectAndUsedByTheEditSpin)
{
  BhvScene s;
  EXPECT_TRUE(s.load(R"(
    box{ id:t="es"; behaviour:t="edit+spin"; position:t="absolute"; pos:t="10,10"; size:t="120,24";
      min:t="10"; max:t="0"; value:t="3"; }
    box{ id:t="plain"; }
  )"));
  EXPECT_TRUE(s.loadCss("SpinEditBox { behaviour: edit; }"));
  s.frame();
  Object *es = s.find("es");
  ASSERT_TRUE(es);
  // The composite must have its two children by now; the commands below are meaningless without
  // them, so the test stops here if they are absent.
  ASSERT_EQ(es->children.size(), 2u);
  const RangeValue r = RangeValue::of(es);
  EXPECT_EQ(r.min, 10);
  EXPECT_EQ(r.max, 0);
  // An object with neither min nor max reads as the zero range 0..0, not as an unlimited one.
  const RangeValue none = RangeValue::of(s.find("plain"));
  EXPECT_EQ(none.min, 0);
  EXPECT_EQ(none.max, 0);

  // A value inside a falling range is kept; one outside goes to the nearer end.
  struct Case
  {
    int set, kept;
  } cases[] = {{5, 5}, {-4, 0}, {12, 10}, {0, 0}, {10, 10}};
  for (const Case &c : cases)
  {
    // No row expects -1, so a GetValue that answers true without writing its result still fails.
    int v = c.set, got = -1;
    // The command succeeds even when the value has to be moved: -4 is accepted and stored as 0, 12
    // as 10.
    EXPECT_TRUE(es->sendBhvCommand(BhvCmd::SetValue, VT_INT, &v)) << c.set;
    EXPECT_TRUE(es->sendBhvCommand(BhvCmd::GetValue, VT_INT, &got));
    EXPECT_EQ(got, c.kept) << c.set;
  }
}

// Each row turns a script's integer id into a typed command and back. The last row takes an id
// with no command: it keeps its number and falls into the Unknown family instead of being refused
// or changed.
TEST(GuiBhvCommandIds, TheScriptIdsNameTheTypedCommands)
{
  struct Case
  {
    int id;
    BhvCmd cmd;
    BhvCmdFamily family;
  } cases[] = {
    {CMD_SET_VALUE, BhvCmd::SetValue, BhvCmdFamily::Value},
    {CMD_GET_VALUE, BhvCmd::GetValue, BhvCmdFamily::Value},
    {CMD_ADD_VALUE, BhvCmd::AddValue, BhvCmdFamily::Value},
    {CMD_REFRESH_VALUE, BhvCmd::RefreshValue, BhvCmdFamily::Value},
    {CMD_SET_TEXT, BhvCmd::SetText, BhvCmdFamily::Value},
    {CMD_GET_CHILD_COUNT, BhvCmd::GetChildCount, BhvCmdFamily::Children},
    {CMD_GET_CHILD, BhvCmd::GetChild, BhvCmdFamily::Children},
    {CMD_ALIGN_POINT, BhvCmd::AlignPoint, BhvCmdFamily::Children},
    {CMD_GET_OBJECT_BY_INDEX, BhvCmd::GetObjectByIndex, BhvCmdFamily::Children},
    {CMD_SET_SCROLL_X, BhvCmd::SetScrollX, BhvCmdFamily::Scroll},
    {CMD_GET_SCROLL_RANGE_Y, BhvCmd::GetScrollRangeY, BhvCmdFamily::Scroll},
    {CMD_GET_OVERFLOW_EXTENT, BhvCmd::GetOverflowExtent, BhvCmdFamily::Scroll},
    {CMD_SCROLL_BAR, BhvCmd::ScrollBar, BhvCmdFamily::Scroll},
    {CMD_SHOW_CHILD_ALIGNED, BhvCmd::ShowChildAligned, BhvCmdFamily::Scroll},
    {CMD_SHOW_RECT, BhvCmd::ShowRect, BhvCmdFamily::Scroll},
    {CMD_REFRESH, BhvCmd::Refresh, BhvCmdFamily::Notice},
    {CMD_MODAL_CHANGED, BhvCmd::ModalChanged, BhvCmdFamily::Notice},
    {CMD_LAYOUT_QUERY, BhvCmd::LayoutQuery, BhvCmdFamily::Query},
    {CMD_POINT_TEST, BhvCmd::PointTest, BhvCmdFamily::Query},
    {99, BhvCmd(99), BhvCmdFamily::Unknown},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.id);
    int v = 0;
    const BhvCommand cmd = BhvCommand::fromId(c.id, VT_INT, &v);
    EXPECT_EQ(cmd.cmd, c.cmd);
    EXPECT_EQ(cmd.family(), c.family);
    EXPECT_EQ(cmd.id(), c.id) << "the id goes back out unchanged, an unknown one too";
  }
  // The behaviours' ShowRect and the elements' set-fill share a number, not a meaning.
  EXPECT_EQ(int(BhvCmd::ShowRect), int(ELEM_CMD_SET_FILL));
  // The family is looked up from the typed command, so sharing a number with an element command
  // does not disturb it.
  EXPECT_NE(bhv_cmd_family(BhvCmd::ShowRect), BhvCmdFamily::Unknown);
}

// Follows integer commands along two routes, through the object and straight to the behaviour's
// own command(), and checks that both end in the same typed handler with id, type and payload
// intact.
TEST(GuiBhvCommandIds, AnIntegerCommandReachesTheBehaviourTyped)
{
  BhvScene s;
  vxgui_test::TestBehaviour probe("probe", BM_COMMAND);
  ASSERT_TRUE(probe.install());
  Object *o = s.add({{"behaviour", "probe"}});
  s.layout();
  // Attaching and layout may have left calls in the record; clearing them lets the checks below
  // index from 0.
  probe.clearCalls();
  // The probe's answer is what makes both sends below return true.
  probe.answerAlways("command", 1);
  int v = 7;
  EXPECT_TRUE(o->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  // A VT_BOOL payload is passed as a single byte here, unlike the int that goes with VT_INT, so
  // the variable's type has to match the tag.
  uint8_t on = 1;
  EXPECT_TRUE(probe.command(o, CMD_REFRESH, VT_BOOL, &on));
  std::vector<vxgui_test::BhvCall> calls = probe.callsOf("command");
  // Stops the test before the indexing below if either command was lost or delivered twice.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].a, CMD_SET_VALUE);
  EXPECT_EQ(calls[0].b, VT_INT);
  EXPECT_EQ(calls[0].c, 7);
  EXPECT_EQ(calls[1].a, CMD_REFRESH);
  EXPECT_EQ(calls[1].b, VT_BOOL);
  EXPECT_EQ(calls[1].c, 1);

  // A real value behaviour answers the integer and the typed form alike.
  Object *p = s.add({{"behaviour", "progress"}, {"re-type", "progress"}, {"size", "200,20"}, {"min", "0"}, {"max", "10"}});
  s.layout();
  IBehaviour *progress = find_behaviour_by_id(BHV_PROGRESS);
  int four = 4, got = -1;
  EXPECT_TRUE(progress->command(p, CMD_SET_VALUE, VT_INT, &four));
  // Reads through the typed form what the integer form wrote, which shows that both work on the
  // same value. 4 lies inside 0..10, so it comes back unchanged.
  EXPECT_TRUE(progress->onCommand(p, {BhvCmd::GetValue, VT_INT, &got}));
  EXPECT_EQ(got, 4);
  // False means the behaviour does not handle the command, while true means it took it, even for a
  // notice that asks for no result.
  EXPECT_FALSE(progress->command(p, CMD_SET_SCROLL_X, VT_INT, &four)) << "a scroll command is not a progress bar's";
  EXPECT_TRUE(progress->command(p, CMD_MODAL_CHANGED, VT_INT, &four)) << "a notice is taken";
}
