// The flow that wraps children like words (rows and columns, springs, a child's own line break,
// detaching) and the grid's selection of rows and cells by plain, Ctrl and Shift clicks.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Lists the break stored on each child, in order. -1 means that the child follows the one before
// it; 0 or more means that a new row (or column) begins there, and the number is the size given to
// that break, such as 10 for _newline{ size:t="10"; }.
std::string lines_of(const Object *o, bool columns = false)
{
  std::string s;
  for (const Object *c : o->children)
    s += (s.empty() ? "" : " ") + std::to_string(columns ? c->colN : c->lineN);
  return s;
}
} // namespace

TEST(GuiBhvFlow, ChildrenWrapIntoRows)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="p"; behaviour:t="flow"; position:t="absolute"; pos:t="0,0"; width:t="100";
  box{ id:t="a"; size:t="40,20"; margin:t="5"; }
  box{ id:t="b"; size:t="40,20"; margin:t="5"; }
  box{ id:t="c"; size:t="40,20"; margin:t="5"; }
}
)"));
  Object *p = s.find("p"), *a = s.find("a"), *b = s.find("b"), *c = s.find("c");
  // a and b reach 90 (95 with b's right margin); c would reach 135.
  EXPECT_EQ(lines_of(p), "0 -1 0");
  EXPECT_EQ(b->re->y, a->re->y);
  EXPECT_GT(b->re->x, a->re->x);
  EXPECT_EQ(c->re->x, a->re->x) << "c begins the second row";
  EXPECT_GT(c->re->y, a->re->y);

  // Wider, they share one row again.
  vxgui_test::set_own(p, {{"width", "200"}});
  // The new width takes effect through a fresh apply and layout; without them the old breaks would
  // still be read below.
  p->markForApply();
  s.layout();
  // At 200 wide, c's reach of 135 fits, so its break is taken back. The first child keeps its 0,
  // because the flow marks the start of the first row too.
  EXPECT_EQ(lines_of(p), "0 -1 -1");
  EXPECT_EQ(c->re->y, a->re->y);

  // Detached, the breaks it made are gone.
  p->setBehaviour(nullptr);
  vxgui_test::set_own(p, {{"width", "100"}});
  p->markForApply();
  s.layout();
  // The width is back to 100, where the flow would break before c. All three at -1 show both that
  // its marks were removed and that it no longer runs.
  EXPECT_EQ(lines_of(p), "-1 -1 -1");
}

TEST(GuiBhvFlow, SpringsOwnBreaksAndColumns)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
box{ id:t="springs"; behaviour:t="flow"; position:t="absolute"; pos:t="0,0"; width:t="400";
  box{ size:t="60%fw,20"; }
  box{ size:t="60%fw,20"; }
}
box{ id:t="own"; behaviour:t="flow"; position:t="absolute"; pos:t="0,100"; width:t="300";
  box{ id:t="a"; size:t="40,20"; }
  _newline{ size:t="10"; }
  box{ id:t="b"; size:t="40,20"; }
  box{ id:t="c"; size:t="40,20"; }
}
box{ id:t="cols"; behaviour:t="flow"; flow:t="vertical"; position:t="absolute"; pos:t="0,300"; height:t="100";
  box{ size:t="20,40"; margin:t="5"; }
  box{ size:t="20,40"; margin:t="5"; }
  box{ size:t="20,40"; margin:t="5"; }
}
)"));
  // Two shares of 60% make 120%, more than one row holds, even though the box is 400 wide.
  EXPECT_EQ(lines_of(s.find("springs")), "0 0") << "two springs of 60 never share a row";
  // The first 0 comes from the flow and the 10 from the scene's own _newline; the test below tells
  // these two apart once the flow is detached.
  EXPECT_EQ(lines_of(s.find("own")), "0 10 -1") << "b keeps its own break; c follows it";
  EXPECT_EQ(s.find("b")->re->y, s.find("c")->re->y);
  // The same sums as for the rows, now downwards: two children reach 5 + 40 + 5 + 40 = 90 of 100,
  // and the third would reach 135.
  EXPECT_EQ(lines_of(s.find("cols"), true), "0 -1 0") << "a vertical flow breaks columns";

  Object *own = s.find("own");
  own->setBehaviour(nullptr);
  own->markForApply();
  s.layout();
  EXPECT_EQ(lines_of(own), "-1 10 -1") << "only the breaks it made go";
}

namespace
{
// Five rows of two cells, 30 high; the grid is taller than its rows.
std::string grid_scene(bool multiple)
{
  // The rows take 5 * 30 = 150 of the grid's 200, which leaves a strip at the bottom that belongs
  // to no row. The Shift test below clicks there.
  std::string t = std::string("grid{ id:t=\"g\"; behaviour:t=\"grid\"; position:t=\"absolute\"; pos:t=\"0,0\";"
                              " size:t=\"200,200\"; ") +
                  (multiple ? "multiple:t=\"yes\"; " : "");
  for (int r = 0; r < 5; r++)
  {
    // The break goes between rows, so there is none before the first.
    if (r)
      t += "_newline{ size:t=\"0\"; }\n";
    std::string id = "r" + std::to_string(r);
    t += "row{ id:t=\"" + id + "\"; size:t=\"200,30\";";
    for (int c = 0; c < 2; c++)
      t += " cell{ id:t=\"" + id + "c" + std::to_string(c) + "\"; size:t=\"100,30\"; input-transparent:t=\"no\"; }";
    t += " }\n";
  }
  return t + "}\n";
}

// Per row: "-" neither, "s" selected, "c" checked, "sc" both; then its selected cells.
std::string selection(BhvScene &s)
{
  // Selected is read as a property and checked as a style state bit, so the two can differ. A
  // plain click on r1c1 gives "- sc1 - - -".
  std::string out;
  for (int r = 0; r < 5; r++)
  {
    Object *row = s.find(("r" + std::to_string(r)).c_str());
    std::string mark;
    if (!s.own(row, "selected").empty())
      mark += "s";
    if (row->dynProps.cssState & CS_CHECKED)
      mark += "c";
    // The dash is set before the cells are added, so a selected cell in an unmarked row would show
    // as "-0" and not be hidden.
    if (mark.empty())
      mark = "-";
    for (int c = 0; c < 2; c++)
      if (!s.own(row->children[c], "selected").empty())
        mark += std::to_string(c);
    out += (r ? " " : "") + mark;
  }
  return out;
}

void click_cell(BhvScene &s, int row, int cell, const char *key = nullptr)
{
  if (key)
    s.keyDown(key);
  // Aims at the middle of the cell: row 3, cell 0 is (50, 105). The modifier is held around the
  // whole click and let go afterwards, so the next click is plain again unless it names a key.
  s.click(cell * 100 + 50, row * 30 + 15);
  if (key)
    s.keyUp(key);
}
} // namespace

TEST(GuiBhvGrid, PlainCtrlAndShiftClicks)
{
  struct Case
  {
    const char *what;
    bool multiple;
    std::function<void(BhvScene &)> clicks;
    const char *want;
  } cases[] = {
    {"a plain click selects the cell and its row", false, [](BhvScene &s) { click_cell(s, 1, 1); }, "- sc1 - - -"},
    {"another plain click clears the rest", false,
      [](BhvScene &s) {
        click_cell(s, 1, 1);
        click_cell(s, 3, 0);
      },
      "- - - sc0 -"},
    {"Ctrl without \"multiple\" keeps nothing", false,
      [](BhvScene &s) {
        click_cell(s, 1, 1);
        click_cell(s, 3, 0, "LCtrl");
      },
      "- - - sc0 -"},
    {"Ctrl with \"multiple\" keeps the first row, not its cells", true,
      [](BhvScene &s) {
        click_cell(s, 1, 1);
        click_cell(s, 3, 0, "LCtrl");
      },
      "- sc - sc0 -"},
    {"Ctrl on a selected cell clears its whole row", true,
      [](BhvScene &s) {
        click_cell(s, 1, 1);
        click_cell(s, 3, 0, "LCtrl");
        click_cell(s, 3, 0, "LCtrl");
      },
      "- sc - - -"},
    {"Shift after a plain click checks the range from the anchor", true,
      [](BhvScene &s) {
        click_cell(s, 2, 0);
        click_cell(s, 4, 1, "LShift");
      },
      "- - sc c sc1"},
    {"Shift upwards", true,
      [](BhvScene &s) {
        click_cell(s, 3, 1);
        click_cell(s, 0, 0, "LShift");
      },
      "sc0 c c sc -"},
    {"Shift without \"multiple\" is a plain click", false,
      [](BhvScene &s) {
        click_cell(s, 2, 0);
        click_cell(s, 4, 1, "LShift");
      },
      "- - - - sc1"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // Each row of the table gets its own scene, since the selection and the anchor for Shift would
    // otherwise carry over.
    BhvScene s;
    ASSERT_TRUE(s.load(grid_scene(c.multiple).c_str()));
    // Row 4 must start at 4 * 30 = 120, or the coordinates that click_cell computes would hit
    // other cells.
    ASSERT_EQ(s.find("r4c1")->re->y, 120);
    c.clicks(s);
    EXPECT_EQ(selection(s), c.want);
  }
}

TEST(GuiBhvGrid, AShiftClickBesideEveryRow)
{
  BhvScene s;
  ASSERT_TRUE(s.load(grid_scene(true).c_str()));
  IBehaviour *grid = find_behaviour_by_id(BHV_GRID);
  Object *g = s.find("g");
  click_cell(s, 2, 0);
  click_cell(s, 3, 1, "LShift");
  const std::string before = selection(s);
  // The anchor row 2 stays selected and checked but loses the mark on its cell, while the clicked
  // row 3 shows its cell 1.
  EXPECT_EQ(before, "- - sc sc1 -");
  // The calls below go straight to the grid and have no argument for Shift, so the key has to be
  // held down through the scene.
  s.keyDown("LShift");
  // Below the last row, inside the grid: the range has no end; the selection stays.
  EXPECT_EQ(grid->onMouseLeft(g, 100, 180, false, MF_CAPTURE_INSIDE), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(selection(s), before);
  s.keyUp("LShift");
  // Without Shift the same click clears everything.
  grid->onMouseLeft(g, 100, 180, false, MF_CAPTURE_INSIDE);
  // The point (100, 180) lies below the rows, which end at 150, so nothing new is selected in
  // place of what was cleared.
  EXPECT_EQ(selection(s), "- - - - -");
  // Only the notices of a press that a cell owns count.
  EXPECT_EQ(grid->onMouseLeft(g, 50, 15, false, 0), 0);
  EXPECT_EQ(selection(s), "- - - - -");
}
