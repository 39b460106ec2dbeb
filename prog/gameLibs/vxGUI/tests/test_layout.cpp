// Layout: small trees against the rectangles the scene's recalculation leaves in the objects'
// elements (sizes, the flow and its margins, line breaks, alignment, springs, positions out of
// the flow, tables), then the table's reports and the per-pass marks.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <guiTestTree.h>
#include <vxTestBlk.h>

#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <memory>
#include <strings.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::build_tree;
using vxgui_test::TestTree;

namespace
{
// An expected rectangle for the object with this id, in scene coordinates rather than relative to
// the parent: a cell at the start of a row at 3,3 is itself expected at 3,3.
struct Rect
{
  const char *id;
  int x, y, w, h;
};

// A scene whose root is 640 x 480 at the origin, with the test elements.
struct LayoutScene
{
  // The recorder outlives the scene, which reports to it as it goes.
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
  TestTree tree;

  // Builds the tree and runs the first layout, so a test sees finished rectangles as soon as the
  // constructor returns. Names and the element factory come first because the tree's properties
  // and elements depend on them. The checks are EXPECT since ASSERT returns from the function,
  // which a constructor does not allow; after a failed one construction goes on.
  explicit LayoutScene(const char *text)
  {
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    DataBlock b;
    std::string t = vxtest::spaced_blk("rootW:i=640; rootH:i=480");
    EXPECT_TRUE(b.loadFromText(t.c_str(), int(t.size())));
    scene = std::make_unique<ObjScene>(&b, 1 << 16);
    // Attached before the root and the tree are made, so errors raised while building them are
    // recorded along with those of the layout.
    scene->errorHandler = &errors;
    scene->resetRoot();
    tree = build_tree(*scene, scene->root, text);
    EXPECT_EQ(tree.error, "") << text;
    scene->recalcChanged();
  }
  Object *operator[](const char *id) const { return tree[id]; }
};

// Gives the geometry as text, for example "5,5 100x10", so that a mismatch prints both rectangles
// whole. A missing object or element becomes a phrase no expected rectangle can equal, and the
// check fails instead of dereferencing null.
std::string rect_of(const Object *o)
{
  if (!o)
    return "no object";
  if (!o->re)
    return "no element";
  return std::to_string(o->re->x) + "," + std::to_string(o->re->y) + " " + std::to_string(o->re->w) + "x" +
         std::to_string(o->re->h);
}
// Must keep the same format as the overload for objects, since the two strings are compared
// directly.
std::string rect_of(const Rect &r)
{
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}
} // namespace

// Each case is one tree with the rectangles wanted from it. To work one out, take the last
// vertical spring case: 100 less two paddings of 4 leaves 92; the boxes f and b take 20, the gap
// above the spring is max(8, 3) = 8 and the one below max(5, 6) = 6, so the spring gets 58 and
// starts at 4 + 10 + 8 = 22.
TEST(GuiLayout, TreesAgainstRectangles)
{
  struct Case
  {
    const char *what;
    const char *tree;
    // Only the objects listed here are compared. Where a case leaves some of its ids out, their
    // geometry is not checked.
    std::vector<Rect> want;
  } cases[] = {
    // Sizes from content: paddings around the content unless a minimum takes over.
    {"auto width is content plus paddings", "box id=p padding=5 { box id=c width=100 height=10 }",
      {{"p", 0, 0, 110, 20}, {"c", 5, 5, 100, 10}}},
    {"max-width limits it", "box id=p padding=5 max-width=80 { box id=c width=100 height=10 }",
      {{"p", 0, 0, 80, 20}, {"c", 5, 5, 100, 10}}},
    {"a min-width that takes over holds the paddings", "box id=p padding=5 min-width=200 { box id=c width=100 height=10 }",
      {{"p", 0, 0, 200, 20}, {"c", 5, 5, 100, 10}}},
    {"pw for a child in the flow is the parent's content less its own margins",
      "box id=p width=300 height=20 padding=5 { box id=c width=pw-20 height=10 margin-left=2 margin-right=3 }",
      {{"c", 7, 5, 265, 10}}},
    // Margins between neighbours overlap: the larger one counts.
    {"right margin 10 then left margin 4",
      "box id=p width=300 height=50 { box id=a width=50 height=10 margin-right=10 ; box id=b width=50 height=10 "
      "margin-left=4 }",
      {{"a", 0, 0, 50, 10}, {"b", 60, 0, 50, 10}}},
    {"right margin 4 then left margin 10",
      "box id=p width=300 height=50 { box id=a width=50 height=10 margin-right=4 ; box id=b width=50 height=10 "
      "margin-left=10 }",
      {{"b", 60, 0, 50, 10}}},
    {"children of one line share their top margin; the next line overlaps it",
      "box id=p { box id=a width=50 height=10 margin=10; box id=b width=50 height=10 margin=10; "
      "box id=c width=20 height=10 margin=4 lineN=0 }",
      {{"p", 0, 0, 130, 44}, {"a", 10, 10, 50, 10}, {"b", 70, 10, 50, 10}, {"c", 4, 30, 20, 10}}},
    // Line breaks.
    {"lineN 0 starts a line right below",
      "box id=p width=300 { box id=a width=50 height=20; box id=b width=50 height=10 lineN=0 }",
      {{"p", 0, 0, 300, 30}, {"b", 0, 20, 50, 10}}},
    {"lineN 12 starts it 12 lower",
      "box id=p width=300 { box id=a width=50 height=20; box id=b width=50 height=10 lineN=12 }",
      {{"p", 0, 0, 300, 42}, {"b", 0, 32, 50, 10}}},
    {"interval widens an auto parent and goes before each child",
      "box id=p { box id=a width=30 height=10 interval=5; box id=b width=20 height=10 interval=5 }",
      {{"p", 0, 0, 60, 10}, {"a", 5, 0, 30, 10}, {"b", 40, 0, 20, 10}}},
    // Alignment of each line.
    {"flow-align center",
      "box id=p width=100 height=20 flow-align=center { box id=a width=30 height=10; box id=b width=30 height=10 }",
      {{"a", 20, 0, 30, 10}, {"b", 50, 0, 30, 10}}},
    {"flow-align right",
      "box id=p width=100 height=20 flow-align=right { box id=a width=30 height=10; box id=b width=30 height=10 }",
      {{"a", 40, 0, 30, 10}, {"b", 70, 0, 30, 10}}},
    {"flow-align aligns each line on its own",
      "box id=p width=100 padding=2 flow-align=right { box id=a width=30 height=10; box id=b width=50 height=10 lineN=0 }",
      {{"a", 68, 2, 30, 10}, {"b", 48, 12, 50, 10}}},
    // Vertical flow: columns.
    {"vertical flow stacks and breaks into columns",
      "box id=p flow=vertical { box id=a width=30 height=10; box id=b width=20 height=15; box id=c width=10 height=5 colN=0 "
      "}",
      {{"p", 0, 0, 40, 25}, {"a", 0, 0, 30, 10}, {"b", 0, 10, 20, 15}, {"c", 30, 0, 10, 5}}},
    // Hidden against not drawn.
    {"display hide takes no room", "box id=p { box id=a width=30 height=10 display=hide; box id=b width=50 height=10 }",
      {{"p", 0, 0, 50, 10}, {"b", 0, 0, 50, 10}}},
    {"display none keeps its room", "box id=p { box id=a width=30 height=10 display=none; box id=b width=50 height=10 }",
      {{"p", 0, 0, 80, 10}, {"b", 30, 0, 50, 10}}},
    // Springs share what the others leave.
    {"springs 1 : 2", "box id=p width=240 height=30 { box id=a width=fw height=10; box id=b width=2fw height=10 }",
      {{"a", 0, 0, 80, 10}, {"b", 80, 0, 160, 10}}},
    {"a spring beside a fixed child",
      "box id=p width=240 height=30 { box id=f width=40 height=10; box id=a width=fw height=10 }", {{"a", 40, 0, 200, 10}}},
    {"half a spring takes half", "box id=p width=200 height=30 { box id=a width=50%fw height=10 }", {{"a", 0, 0, 100, 10}}},
    {"vertical springs",
      "box id=p width=50 height=100 flow=vertical { box id=a height=fh width=10; box id=b height=3fh width=10 }",
      {{"a", 0, 0, 10, 25}, {"b", 0, 25, 10, 75}}},
    {"a vertical spring inside paddings leaves the bottom padding",
      "box id=p width=50 height=100 padding=5 flow=vertical { box id=a height=fh width=10 }", {{"a", 5, 5, 10, 90}}},
    {"a vertical spring between margins keeps both, the one before it overlapping none",
      "box id=p width=50 height=100 flow=vertical { box id=f height=10 width=10 margin-bottom=8; box id=a height=fh "
      "width=10; box id=b height=10 width=10 margin-top=6 }",
      {{"f", 0, 0, 10, 10}, {"a", 0, 18, 10, 66}, {"b", 0, 90, 10, 10}}},
    {"a vertical spring with margins of its own overlapping its neighbours' inside paddings",
      "box id=p width=50 height=100 padding=4 flow=vertical { box id=f height=10 width=10 margin-bottom=8; box id=a "
      "height=fh width=10 margin-top=3 margin-bottom=5; box id=b height=10 width=10 margin-top=6 }",
      {{"f", 4, 4, 10, 10}, {"a", 4, 22, 10, 58}, {"b", 4, 86, 10, 10}}},
    {"a horizontal spring keeps the next child's left margin",
      "box id=p width=100 height=20 { box id=f width=10 height=10 margin-right=8; box id=a width=fw height=10; box id=b "
      "width=10 height=10 margin-left=6 }",
      {{"a", 18, 0, 66, 10}, {"b", 90, 0, 10, 10}}},
    // Out of the flow: from the parent's content origin, taking no room.
    {"an absolute child does not widen its parent",
      "box id=p padding=5 { box id=a width=40 height=10; box id=c position=absolute left=7 top=3 width=500 height=10 }",
      {{"p", 0, 0, 50, 20}, {"a", 5, 5, 40, 10}, {"c", 12, 8, 500, 10}}},
    {"a fixed child likewise",
      "box id=p padding=5 { box id=a width=40 height=10; box id=c position=fixed left=7 top=3 width=500 height=10 }",
      {{"p", 0, 0, 50, 20}, {"c", 12, 8, 500, 10}}},
    {"left and right stretch an absolute child",
      "box id=p width=300 height=100 { box id=c position=absolute left=10 right=20 height=10 }", {{"c", 10, 0, 270, 10}}},
    {"right alone places from the right",
      "box id=p width=300 height=100 { box id=c position=absolute right=20 bottom=5 width=50 height=10 }",
      {{"c", 230, 85, 50, 10}}},
    {"center 0,0 centres", "box id=p width=300 height=200 { box id=c position=absolute center=0,0 width=100 height=50 }",
      {{"c", 100, 75, 100, 50}}},
    {"center 10,0 goes 10 left of centre",
      "box id=p width=300 height=200 { box id=c position=absolute center=10,0 width=100 height=50 }",
      {{"c", 90, 75, 100, 50}}},
    {"root position ignores the parent",
      "box id=p width=300 height=200 padding=20 { box id=c position=root left=3 top=4 width=10 height=10 }",
      {{"c", 3, 4, 10, 10}}},
    {"relative pos moves the child in its place",
      "box id=p width=300 height=100 padding=5 { box id=a width=30 height=10; box id=r position=relative pos=10,5 width=20 "
      "height=10 }",
      {{"r", 45, 10, 20, 10}}},
    // Tables.
    {"columns 50 and 70 with cellspacing 4",
      "box { table id=t padding=3 cellspacing=4 { tr id=r { td id=c0 width=50 height=10; td id=c1 width=70 height=12 } } }",
      {{"t", 0, 0, 134, 22}, {"r", 3, 3, 128, 12}, {"c0", 3, 3, 52, 12}, {"c1", 55, 3, 72, 12}}},
    {"rows tile along their boundaries",
      "box { table id=t cellspacing=4 { tr id=r0 { td id=a width=20 height=12 } tr id=r1 { td id=b width=30 height=8 } } }",
      {{"t", 0, 0, 34, 28}, {"r0", 0, 0, 34, 14}, {"r1", 0, 14, 34, 10}, {"a", 0, 0, 30, 14}, {"b", 0, 14, 30, 10}}},
    {"a fixed table shares its width among the columns that fix none",
      "box { table id=t width=200 height=40 { tr id=r { td id=a width=50 height=10; td id=b height=10 } } }",
      {{"t", 0, 0, 200, 40}, {"a", 0, 0, 50, 40}, {"b", 50, 0, 150, 40}}},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new scene for every case, so no property, mark or recorded error carries over from the one
    // before.
    LayoutScene s(c.tree);
    for (const Rect &r : c.want)
      EXPECT_EQ(rect_of(s[r.id]), rect_of(r)) << r.id;
  }
}

// Follows the numbers from which spring sizes are derived. The share of one whole spring is stored
// on the parent, and each child's own weight in hundredths on the child: 100 for fw, 200 for 2fw.
TEST(GuiLayout, SpringUnitsAndMarksAreLeftOnTheObjects)
{
  // Widths: 230 * 100 / 300 is cut to 76, so a gets 76 and b gets 152. The fixed c then starts at
  // 228 and ends at 238, and the 2 pixels lost to rounding stay empty at the right.
  LayoutScene s("box id=p width=240 height=30 { box id=a width=fw height=10; box id=b width=2fw height=fh; "
                "box id=c width=10 height=10 }");
  // The fixed child's 10 pixels are not shared: (240 - 10) * 100 / 300 per mille.
  EXPECT_EQ(s["p"]->dynProps.getInt(PROP_SPRING_WIDTH, -1), 76);
  // The tallest fixed child of the line is 10 high, which leaves 30 - 10 = 20 for a whole height
  // spring.
  EXPECT_EQ(s["p"]->dynProps.getInt(PROP_SPRING_HEIGHT, -1), 20);
  EXPECT_EQ(s["a"]->dynProps.getInt(PROP_SPRING_X, -1), 100);
  EXPECT_EQ(s["b"]->dynProps.getInt(PROP_SPRING_X, -1), 200);
  // The marks are kept per axis: a springs in width only, b in both, and the fixed c must have
  // neither.
  EXPECT_TRUE(s["a"]->stateFlags() & OS_WIDTH_SPRING);
  EXPECT_FALSE(s["a"]->stateFlags() & OS_HEIGHT_SPRING);
  EXPECT_TRUE(s["b"]->stateFlags() & OS_HEIGHT_SPRING);
  EXPECT_FALSE(s["c"]->stateFlags() & (OS_WIDTH_SPRING | OS_HEIGHT_SPRING));
  EXPECT_EQ(rect_of(s["a"]), "0,0 76x10");
  EXPECT_EQ(rect_of(s["b"]), "76,0 152x20") << "the height spring takes what the line leaves";
  EXPECT_EQ(rect_of(s["c"]), "228,0 10x10");
  // The lists used during a pass have to be empty once it is over.
  EXPECT_TRUE(s["p"]->layoutList.empty());
  EXPECT_TRUE(s["p"]->layoutList2.empty());
}

// The wanted size is recorded per axis, and on p only for the axis whose overflow is set. The
// default of -1 in the reads tells a property that is absent from one that holds 0, which matters
// for the leaf below.
TEST(GuiLayout, ContentSizesWantedAreRecorded)
{
  // The two children give 30 + 40 = 70; the paddings would make it 80. With no overflow-y on p,
  // nothing is expected for its height.
  LayoutScene s("box id=p padding=5 overflow-x=auto { box width=30 height=10; box width=40 height=10 } "
                "box id=leaf overflow-x=auto overflow-y=auto");
  EXPECT_EQ(s["p"]->dynProps.getInt(PROP_NEED_SIZE_X, -1), 70) << "the content without paddings";
  EXPECT_FALSE(s["p"]->dynProps.has(PROP_NEED_SIZE_Y));
  EXPECT_EQ(s["leaf"]->dynProps.getInt(PROP_NEED_SIZE_X, -1), 0) << "a childless object without text size";
  EXPECT_FALSE(s["leaf"]->dynProps.has(PROP_NEED_SIZE_Y)) << "left as it was";

  // A second scene in which the leaf has text sizes. They are written by hand after the first
  // layout, so the sizes have to be computed again before the wanted ones can follow them.
  LayoutScene t("box id=leaf overflow-x=auto overflow-y=auto");
  t["leaf"]->dynProps.setInt(PROP_TEXT_SIZE_X, 33);
  t["leaf"]->dynProps.setInt(PROP_TEXT_SIZE_Y, 12);
  // Called directly on the root because writing the text sizes is not followed here by SF_CHANGED
  // or recalcChanged.
  t.scene->root->recalcSize(false);
  EXPECT_EQ(t["leaf"]->dynProps.getInt(PROP_NEED_SIZE_X, -1), 33);
  EXPECT_EQ(t["leaf"]->dynProps.getInt(PROP_NEED_SIZE_Y, -1), 12);
}

TEST(GuiLayout, ATableRowWithoutAnElementIsReportedOncePerPass)
{
  // The unknown element type leaves the first row without an element, while its tag still makes it
  // a row of the table. The passes therefore meet it and have to step over it.
  LayoutScene s("box { table id=t cellspacing=2 { tr id=bad re-type=no-such-element { td id=lost width=10 height=10 } "
                "tr id=ok { td id=c width=20 height=10 } } }");
  // Counts the reports that begin with the name of one pass. The searched text stops at "0x"
  // because the address after it differs from run to run. The constructor ran a single layout, so
  // a count of 1 means once per pass.
  auto count = [&](const char *pass) {
    std::string part = std::string(pass) + " trying to access gui object 0x";
    return s.errors.count(part, REPORT_ERROR);
  };
  EXPECT_EQ(count("recalcTableSize"), 1);
  EXPECT_EQ(count("setTableSize"), 0) << "the size pass reported it once";
  EXPECT_EQ(count("recalcTablePos"), 1);
  EXPECT_TRUE(s.errors.has("with no re", REPORT_ERROR));
  EXPECT_EQ(s["lost"]->re, nullptr) << "its cells are left untouched";
  EXPECT_EQ(rect_of(s["c"]), "0,0 20x10") << "the other row is laid out as the first";
  // Only the good row counts: 20 + 2 wide and 10 + 2 high. The row without an element adds neither
  // height nor spacing.
  EXPECT_EQ(rect_of(s["t"]), "0,0 22x12");
}

// Compares tables with each other, so one absolute size is checked as well; otherwise two equally
// wrong layouts would agree.
TEST(GuiLayout, TableRowsAndCellsGoByTheirTagInAnySpellingAndAsItChanges)
{
  // The same table with its tags spelt in lower case (the pool's keywords) and otherwise.
  const char *lower = "box { table id=t cellspacing=4 { tr id=r0 { td id=a width=20 height=12; td id=b width=30 "
                      "height=8 } tr id=r1 { th id=c width=40 height=10; td id=d width=10 height=6 } } }";
  const char *mixed = "box { table id=t cellspacing=4 { TR id=r0 { Td id=a width=20 height=12; tD id=b width=30 "
                      "height=8 } tR id=r1 { TH id=c width=40 height=10; TD id=d width=10 height=6 } } }";
  const char *ids[] = {"t", "r0", "r1", "a", "b", "c", "d"};
  LayoutScene low(lower), mix(mixed);
  // The columns are max(20, 40) = 40 and max(30, 10) = 30, plus 4 for each: 78. The rows are 12
  // and 10, plus 4 for each: 30.
  EXPECT_EQ(rect_of(low["t"]), "0,0 78x30");
  for (const char *id : ids)
    EXPECT_EQ(rect_of(mix[id]), rect_of(low[id])) << id;

  // A cell whose tag changes leaves the columns, comes back, and leaves them again when its
  // tag goes: the layout after each change is that of a table built so.
  LayoutScene live(lower);
  // The steps run in order on the same live scene, each starting from the state the last one left.
  // The tag is what b is given, null taking it away, and the tree is a table built from scratch
  // that must have the same layout.
  struct Step
  {
    const char *tag, *tree;
  } steps[] = {
    {"box", "box { table id=t cellspacing=4 { tr id=r0 { td id=a width=20 height=12; box id=b width=30 height=8 } "
            "tr id=r1 { th id=c width=40 height=10; td id=d width=10 height=6 } } }"},
    {"TD", mixed},
    {nullptr, "box { table id=t cellspacing=4 { tr id=r0 { td id=a width=20 height=12; box id=b width=30 height=8 } "
              "tr id=r1 { th id=c width=40 height=10; td id=d width=10 height=6 } } }"},
    {"td", lower},
  };
  for (const Step &st : steps)
  {
    SCOPED_TRACE(st.tag ? st.tag : "no tag");
    live["b"]->setProp(PROP_TAG, st.tag);
    // No flag is raised by hand here, so the test also relies on the tag change itself making the
    // scene lay the table out again.
    live.scene->recalcChanged();
    LayoutScene want(st.tree);
    // Without b the second column is only as wide as d: 40 + 10 + 8 = 58. The height stays 30
    // because a still makes its row 12 high. The test for null comes first since strcasecmp must
    // not be given one.
    EXPECT_EQ(rect_of(want["t"]), st.tag && strcasecmp(st.tag, "td") == 0 ? "0,0 78x30" : "0,0 58x30");
    // The cell b is left out of this comparison; it is compared again at the end, once all the
    // tags are back.
    for (const char *id : {"t", "r0", "r1", "a", "c", "d"})
      EXPECT_EQ(rect_of(live[id]), rect_of(want[id])) << id;
  }
  // A row likewise: without its tag its cells take no part in the table.
  live["r1"]->setProp(PROP_TAG, "div");
  live.scene->recalcChanged();
  LayoutScene one_row("box { table id=t cellspacing=4 { tr id=r0 { td id=a width=20 height=12; td id=b width=30 "
                      "height=8 } } }");
  for (const char *id : {"t", "r0", "a", "b"})
    EXPECT_EQ(rect_of(live[id]), rect_of(one_row[id])) << id;
  live["r1"]->setProp(PROP_TAG, "Tr");
  live.scene->recalcChanged();
  for (const char *id : ids)
    EXPECT_EQ(rect_of(live[id]), rect_of(low[id])) << id;
}

TEST(GuiLayout, BehavioursSeeTheLayoutStagesAndTheFilter)
{
  // Declared and installed before the scene, since the tree refers to both behaviours by name, and
  // so that they outlive the scene whose objects use them.
  vxgui_test::TestBehaviour watch("layout-watch", BM_LAYOUT_BEFORE | BM_LAYOUT_AFTER | BM_LAYOUT_MOVED | BM_TIMER);
  vxgui_test::TestBehaviour filter("layout-filter", BM_LAYOUT_FILTER | BM_COMMAND);
  ASSERT_TRUE(watch.install());
  ASSERT_TRUE(filter.install());
  // Null during the first layout, so the filter accepts every child then. The hook holds it by
  // reference, and setting it later changes the filter's answer without installing anything again.
  Object *skipped = nullptr;
  filter.hook = [&](vxgui_test::BhvCall &call) {
    if (call.op == "command" && call.a == CMD_LAYOUT_QUERY)
      filter.answer("command", {static_cast<LayoutQuery *>(call.data)->child != skipped});
  };
  LayoutScene s("box id=p width=100 height=20 flow-align=right behaviour=layout-filter { box id=a width=30 height=10 "
                "behaviour=layout-watch; box id=x width=20 height=10; box id=b width=30 height=10 }");
  skipped = s["x"];
  // Only the filter's answer has changed, which the scene cannot notice, so the layout has to be
  // asked for.
  s.scene->flags |= SF_CHANGED;
  s.scene->recalcChanged();
  // With x the line is 80 wide and a starts at 20; without it the line is 60 wide and a starts at
  // 40. The box b lands on 70 either way, so it is a's place that proves the refusal.
  EXPECT_EQ(rect_of(s["a"]), "40,0 30x10") << "the refused child takes no room";
  EXPECT_EQ(rect_of(s["b"]), "70,0 30x10");
  // The stages that a went through, in call order. They include those of the first layout, which
  // is why only the last three are compared.
  std::vector<uint32_t> stages;
  for (const vxgui_test::BhvCall &c : watch.callsOf("onLayout"))
    if (c.obj == s["a"])
      stages.push_back(c.flags);
  // ASSERT, because stepping back three from the end of a shorter vector would be undefined.
  ASSERT_GE(stages.size(), 3u);
  EXPECT_EQ(std::vector<uint32_t>(stages.end() - 3, stages.end()),
    (std::vector<uint32_t>{LAYOUT_BEFORE_CHILDREN, LAYOUT_AFTER_CHILDREN, LAYOUT_MOVED}));
  // Still one entry after two layouts: the second pass must not register the same object again.
  ASSERT_EQ(s.scene->actHandlers.size(), 1) << "the timer behaviour is registered by the size pass";
  EXPECT_EQ(s.scene->actHandlers[0].obj, s["a"]);
}

// The width is changed behind the frozen mark, first through the ordinary pass, which must keep
// 30, then through calls on the object itself.
TEST(GuiLayout, FrozenSubtreesKeepTheirGeometryUnlessForced)
{
  LayoutScene s("box id=p width=100 height=20 { box id=a width=30 height=10 }");
  s["a"]->setStateBits(OS_FROZEN, 0);
  s["a"]->setProp(PROP_WIDTH, "60");
  s["a"]->markForApply();
  s.scene->flags |= SF_CHANGED;
  s.scene->recalcChanged();
  EXPECT_EQ(rect_of(s["a"]), "0,0 30x10");
  // The frozen bit is still set here. It is the forced apply followed by the forced size pass that
  // brings in the width of 60, in that order, since the size is computed from the applied
  // property.
  s["a"]->applyProps(true, true);
  s["a"]->recalcSize(true);
  EXPECT_EQ(rect_of(s["a"]), "0,0 60x10");
}
