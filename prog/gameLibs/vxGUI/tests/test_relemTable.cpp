// The table element: the cell layout it is handed, the boundary queries and the grid lines it
// draws between rows and columns.
#include <vxGUI/vxGuiElemTable.h>

#include <guiTestElemScene.h>

#include <gtest/gtest.h>

#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;
using vxgui_test::ElemScene;

namespace
{
void hand_over(IRenderElem &e, int cmd, const std::vector<TableSpan> &spans)
{
  // The list only points into spans, which may be a temporary gone once the call returns, so the
  // element has to take its own copy. An empty vector goes over with a count of 0.
  TableSpanList list{spans.data(), int32_t(spans.size())};
  EXPECT_TRUE(e.elemCommand(cmd, &list, nullptr));
}

// The answer of a query, or -999 when the element refused it.
int ask(IRenderElem &e, int cmd, int index)
{
  int out = -999;
  return e.elemCommand(cmd, &index, &out) ? out : -999;
}
} // namespace

TEST(GuiElemTable, CellsAreStoredAsEndsAndAnswerTheirBoundaries)
{
  ElemScene s;
  Object *o = s.add({{"re-type", "table"}, {"size", "300, 100"}});
  s.layout();
  RendElemTable *t = s.elem<RendElemTable>(o);
  ASSERT_NE(t, nullptr) << "\"table\" makes the table element";

  // Each span is a size and the spacing after it. The ends add up as 100, 100 + 10 + 50 = 160 and
  // 160 + 10 + 80 = 250, so the last spacing, 7, is in none of them.
  hand_over(*t, TABLE_SET_COLUMNS, {{100, 10}, {50, 10}, {80, 7}});
  hand_over(*t, TABLE_SET_ROWS, {{20, 4}, {30, 0}});
  std::vector<int> ends;
  for (const RendElemTable::Cell &c : t->columns)
    ends.push_back(c.end);
  EXPECT_EQ(ends, (std::vector<int>{100, 160, 250}));

  struct Query
  {
    // A boundary lies in the middle of the gap after a cell: 100 + 10 / 2 = 105 for column 0, 20 +
    // 4 / 2 = 22 for row 0.
    int cmd, index, expect;
  };
  const Query queries[] = {
    {TABLE_COLUMN_BOUNDARY, 0, 105},
    {TABLE_COLUMN_BOUNDARY, 1, 165},
    {TABLE_COLUMN_BOUNDARY, 2, 250}, // the last: its end, its spacing not counted
    {TABLE_COLUMN_HALF_SPACING_BEFORE, 0, 0},
    {TABLE_COLUMN_HALF_SPACING_BEFORE, 2, 5},
    {TABLE_COLUMN_SPACING_AFTER, 0, 10},
    {TABLE_COLUMN_SPACING_AFTER, 2, 0}, // the last answers 0 although its spacing is 7
    {TABLE_ROW_BOUNDARY, 0, 22},
    {TABLE_ROW_BOUNDARY, 1, 54},
    {TABLE_ROW_HALF_SPACING_BEFORE, 1, 2},
    {TABLE_ROW_SPACING_AFTER, 0, 4},
    {TABLE_COLUMN_BOUNDARY, 3, -999}, // outside the list
    {TABLE_COLUMN_BOUNDARY, -1, -999},
    {TABLE_ROW_SPACING_AFTER, 2, -999},
  };
  for (const Query &q : queries)
    EXPECT_EQ(ask(*t, q.cmd, q.index), q.expect) << "command " << q.cmd << " of " << q.index;
  // A valid index, so the refusals that follow come from the missing out value and from the
  // foreign command.
  int index = 0;
  EXPECT_FALSE(t->elemCommand(TABLE_COLUMN_BOUNDARY, &index, nullptr)) << "no answer without an out value";
  EXPECT_FALSE(t->elemCommand(ELEM_CMD_SET_CURSOR, &index, &index)) << "not a table command";

  // A new list of another length replaces the old one.
  hand_over(*t, TABLE_SET_COLUMNS, {{40, 2}});
  ASSERT_EQ(t->columns.size(), 1);
  EXPECT_EQ(ask(*t, TABLE_COLUMN_BOUNDARY, 0), 40);
}

TEST(GuiElemTable, GridLinesBetweenRowsAndColumns)
{
  struct Case
  {
    const char *what;
    const char *border;
    // Lines lie on the boundaries between cells, so n rows give n - 1 lines, and both lists must
    // hold something. They run across the paddings: the row line starts at the element's left
    // edge, 10, and ends at 10 + 3 + 5 + 250 = 268, at y 20 + 4 + 22 = 46; column lines start at
    // the top edge, 20, and end at 20 + 4 + 6 + 54 = 84.
    std::vector<TableSpan> columns, rows;
    int opacity;
    // Lines as (x0, y0, x1, y1).
    std::vector<std::vector<float>> lines;
    // Stands for the cases that give no colour of their own. At half opacity each channel is
    // halved and cut, 0xFF to 0x7F and 0x20 to 0x10.
    uint32_t color = 0xFF204060u;
  };
  // The element at (10, 20), paddings left 3, top 4, right 5, bottom 6.
  const Case cases[] = {
    {"two rows and three columns", "yes", {{100, 10}, {50, 10}, {80, 0}}, {{20, 4}, {30, 0}}, 100,
      {{10, 20 + 4 + 20 + 2, 10 + 3 + 5 + 250, 20 + 4 + 20 + 2}, {10 + 3 + 105, 20, 10 + 3 + 105, 20 + 4 + 6 + 54},
        {10 + 3 + 165, 20, 10 + 3 + 165, 20 + 4 + 6 + 54}}},
    {"one row and one column", "yes", {{100, 10}}, {{20, 4}}, 100, {}},
    {"a border other than yes", "no", {{100, 10}, {50, 10}}, {{20, 4}, {30, 0}}, 100, {}},
    {"rows without columns", "yes", {}, {{20, 4}, {30, 0}}, 100, {}},
    {"columns without rows", "yes", {{100, 10}, {50, 10}}, {}, 100, {}},
    {"half opacity", "yes", {{100, 10}, {50, 10}}, {{20, 4}}, 50, {{10 + 3 + 105, 20, 10 + 3 + 105, 20 + 4 + 6 + 20}},
      0x7F102030u},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ElemScene s;
    Object *o = s.add({{"re-type", "table"}, {"size", "300, 100"}, {"border", c.border}, {"border-color", "#FF204060"},
      {"padding-left", "3"}, {"padding-top", "4"}, {"padding-right", "5"}, {"padding-bottom", "6"}});
    s.layout();
    RendElemTable *t = s.elem<RendElemTable>(o);
    ASSERT_NE(t, nullptr);
    t->x = 10, t->y = 20;
    hand_over(*t, TABLE_SET_COLUMNS, c.columns);
    hand_over(*t, TABLE_SET_ROWS, c.rows);
    s.renderer.clear();
    t->drawForeground(c.opacity);
    std::vector<std::vector<float>> lines;
    for (const DrawCall &d : s.renderer.of(DrawCall::LINE))
    {
      lines.push_back({d.x0, d.y0, d.x1, d.y1});
      EXPECT_EQ(d.thickness, 1.0f);
      EXPECT_EQ(d.color.u, c.color);
      EXPECT_EQ(d.blend, 1);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(t->borderColor.u, 0xFF204060u) << "the element's own colour is kept";
  }

  // An element without a size draws nothing.
  ElemScene s;
  Object *o = s.add({{"re-type", "table"}, {"border", "yes"}});
  s.layout();
  RendElemTable *t = s.elem<RendElemTable>(o);
  ASSERT_NE(t, nullptr);
  // With a width these spans would give one line between rows and one between columns, so the
  // empty result is due to the width.
  t->w = 0;
  hand_over(*t, TABLE_SET_COLUMNS, {{100, 10}, {50, 10}});
  hand_over(*t, TABLE_SET_ROWS, {{20, 4}, {30, 0}});
  s.renderer.clear();
  t->drawForeground(100);
  EXPECT_TRUE(s.renderer.draws().empty());
}
