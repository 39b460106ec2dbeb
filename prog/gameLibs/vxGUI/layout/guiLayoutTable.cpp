// Tables: rows ("tr") and cells ("td", "th") measured into shared column widths and row heights,
// springs sharing a fixed table's free space, and rows and cells tiled along the boundaries the
// table's element keeps.
#include "internal/guiLayout.h"

#include <memory/vx_memBase.h>

#include <algorithm>
#include <strings.h>

namespace vxgui
{
using namespace layout;

namespace
{
// Tags compare ignoring case; the usual spelling is the pool's own keyword. The keyword is
// read from the scene's table (the one the object's lists intern into), which the pass keeps
// in cache, not through the list's own table pointer, which is on a line of the object that
// nothing else a table's pass reads of its rows and cells is on. (Any other pointer to the
// same text is settled by the comparison below, so the answer is the same either way.)
bool has_tag(const Object *o, int keyword_ofs, const char *a, const char *b = nullptr)
{
  // The tag has the smallest built-in id: when present it is nearly always the first pair,
  // which spares the search.
  const StProps &fp = o->finalProps();
  const char *t = !fp.props.empty() && fp.props[0].id == PROP_TAG ? fp.props[0].str : fp.getStr(PROP_TAG);
  if (!t)
    return false;
  if (o->scene && o->scene->strTable && t == o->scene->strTable->strAtOfs(keyword_ofs))
    return true;
  return strcasecmp(t, a) == 0 || (b && strcasecmp(t, b) == 0);
}
bool is_row(const Object *o) { return has_tag(o, KW_TR, "tr"); }
bool is_cell(const Object *o) { return has_tag(o, KW_TD, "td", "th"); }
bool is_td(const Object *o) { return has_tag(o, KW_TD, "td"); }

void report_no_elem(Object *table, const char *pass, Object *obj, int64_t index)
{
  table->scene->reportError(REPORT_ERROR, "%s trying to access gui object 0x%p (%d) with no re", pass, obj, index);
}

void set_own_and_final(Object *o, int prop, const char *text) { o->setProp(prop, text); }

int query(IRenderElem &e, int cmd, int index)
{
  int out = 0;
  e.elemCommand(cmd, &index, &out);
  return out;
}

int total(const Tab<TableSpan> &spans)
{
  int sum = 0;
  for (const TableSpan &s : spans)
    sum += s.size + s.spacing;
  return sum;
}

// What one size pass of a table gathers: its columns, its rows and the row objects they belong
// to (rows without an element have no entry).
struct TableMeasure
{
  Tab<TableSpan> columns;
  Tab<TableSpan> rows;
  Tab<Object *> rowObjs;
};

// The cells of a row in column order.
template <typename F>
void for_each_cell(Object *row, F f)
{
  int64_t column = 0;
  for (int64_t k = 0; k < row->children.size(); k++)
  {
    prefetch_ahead(row->children, k);
    if (is_cell(row->children[k]))
      f(row->children[k], column++, k);
  }
}

void measure_rows(Object *table, int row_spacing, int column_spacing, const char *cell_padding, TableMeasure &tm)
{
  for (int64_t i = 0; i < table->children.size(); i++)
  {
    prefetch_ahead(table->children, i);
    Object *row = table->children[i];
    if (!is_row(row))
      continue;
    if (row->dynProps.stateFlags & OS_RECREATE_ELEM)
      row->createRendElem();
    if (!row->re)
    {
      report_no_elem(table, "recalcTableSize", row, i);
      continue;
    }
    set_own_and_final(row, PROP_WIDTH, "pw");
    row->re->calcSize(row);
    bool hidden = row->dynProps.stateFlags & OS_HIDE;
    int height = hidden || (row->re->flags & RE_HEIGHT_AUTO) ? 0 : row->re->h;
    tm.rows.push_back(TableSpan{height, eval_prop_int(row, PROP_INCSIZE, row_spacing)});
    tm.rowObjs.push_back(row);
    int tallest = row->measureRow(column_spacing, tm.columns, cell_padding, hidden);
    if (!(row->re->flags & RE_HEIGHT_FIXED))
      tm.rows.back().size = std::max(tm.rows.back().size, tallest);
  }
}

// Rows and cells take their final sizes; the cells' children are measured in them.
void set_table_size(int table_width, TableMeasure &tm)
{
  for (int64_t i = 0; i < tm.rowObjs.size(); i++)
  {
    Object *row = tm.rowObjs[i];
    // A row without an element has no entry: the measurement reported it in this pass already.
    IRenderElem &re = *row->re;
    if (re.flags & RE_WIDTH_AUTO)
      re.w = table_width;
    if (re.flags & RE_HEIGHT_AUTO)
      re.h = tm.rows[i].size;
    re.sizeChanged(row);
    int height = tm.rows[i].size;
    for_each_cell(row, [&](Object *cell, int64_t column, int64_t) {
      if (!cell->re)
        return;
      cell->re->calcSize(cell);
      cell->re->w = column < tm.columns.size() ? tm.columns[column].size : 0;
      cell->re->h = height;
      cell->contentExtent();
      cell->sizeOutOfFlow();
      cell->re->sizeChanged(cell);
    });
  }
}

// Springs: the columns whose cells and the rows whose own heights use the spring units share
// what the fixed ones leave of the table's client area. True when a size changed.
bool distribute_table_springs(Object *table, TableMeasure &tm)
{
  IPoint2i inner = table->re->getInnerSize();
  bool changed = false;

  // Columns: the cells measure in their row's units, so every row gets the same unit.
  Tab<int> weights;
  weights.resize(tm.columns.size());
  for (int &w : weights)
    w = -1;
  auto set_column_unit = [&](int unit) {
    for (Object *row : tm.rowObjs)
      row->dynProps.setInt(PROP_SPRING_WIDTH, unit);
  };
  set_column_unit(100);
  int weight_sum = 0;
  for (Object *row : tm.rowObjs)
    for_each_cell(row, [&](Object *cell, int64_t column, int64_t) {
      if (column >= weights.size() || !(cell->dynProps.stateFlags & OS_WIDTH_SPRING))
        return;
      int v = eval_size_expr(cell, 0);
      cell->dynProps.setInt(PROP_SPRING_X, v);
      weights[column] = std::max(weights[column], v);
    });
  int fixed = 0;
  bool any = false;
  for (int64_t j = 0; j < tm.columns.size(); j++)
  {
    fixed += tm.columns[j].spacing + (weights[j] < 0 ? tm.columns[j].size : 0);
    if (weights[j] >= 0)
    {
      weight_sum += weights[j];
      any = true;
    }
  }
  if (any)
  {
    int free = std::max(0, inner.x - fixed);
    set_column_unit(weight_sum < 100 ? free : free * 100 / weight_sum);
    Tab<int> sizes;
    sizes.resize(tm.columns.size());
    for (int &s : sizes)
      s = 0;
    for (Object *row : tm.rowObjs)
      for_each_cell(row, [&](Object *cell, int64_t column, int64_t) {
        if (column >= weights.size() || weights[column] < 0 || !(cell->dynProps.stateFlags & OS_WIDTH_SPRING))
          return;
        int outer = eval_size_expr(cell, 0);
        if (cell->re)
          outer += std::max<int>(0, cell->re->margin[0]) + std::max<int>(0, cell->re->margin[2]);
        sizes[column] = std::max(sizes[column], outer);
      });
    for (int64_t j = 0; j < tm.columns.size(); j++)
      if (weights[j] >= 0 && tm.columns[j].size != sizes[j])
      {
        tm.columns[j].size = sizes[j];
        changed = true;
      }
  }

  // Rows: their heights are in the table's units.
  table->dynProps.setInt(PROP_SPRING_HEIGHT, 100);
  weight_sum = 0;
  fixed = 0;
  any = false;
  Tab<bool> spring_row;
  spring_row.resize(tm.rowObjs.size());
  for (int64_t i = 0; i < tm.rowObjs.size(); i++)
  {
    Object *row = tm.rowObjs[i];
    mark_springs(row);
    spring_row[i] = row->dynProps.stateFlags & OS_HEIGHT_SPRING;
    fixed += tm.rows[i].spacing;
    if (!spring_row[i])
    {
      fixed += tm.rows[i].size;
      continue;
    }
    int v = eval_size_expr(row, 1);
    row->dynProps.setInt(PROP_SPRING_Y, v);
    weight_sum += v;
    any = true;
  }
  if (any)
  {
    int free = std::max(0, inner.y - fixed);
    table->dynProps.setInt(PROP_SPRING_HEIGHT, weight_sum < 100 ? free : free * 100 / weight_sum);
    for (int64_t i = 0; i < tm.rowObjs.size(); i++)
    {
      if (!spring_row[i])
        continue;
      int h = eval_size_expr(tm.rowObjs[i], 1);
      tm.rowObjs[i]->re->h = h;
      if (tm.rows[i].size != h)
      {
        tm.rows[i].size = h;
        changed = true;
      }
    }
  }
  return changed;
}

// Places a row's element only: its cells are tiled by the table.
void place_row(Object *row, IPoint2i origin)
{
  int o[2] = {origin.x, origin.y};
  row->re->updatePos(o, row, 0, 0);
  if (row->eventMask & BM_LAYOUT_BEFORE)
    for (int64_t i = 0; i < row->behaviours.size(); i++)
      if (row->behaviours[i]->eventMask & BM_LAYOUT_BEFORE)
        row->behaviours[i]->onLayout(row, LAYOUT_BEFORE_CHILDREN);
}

void after_row(Object *row)
{
  if (row->eventMask & BM_LAYOUT_AFTER)
    for (int64_t i = 0; i < row->behaviours.size(); i++)
      if (row->behaviours[i]->eventMask & BM_LAYOUT_AFTER)
        row->behaviours[i]->onLayout(row, LAYOUT_AFTER_CHILDREN);
}
} // namespace

int Object::measureRow(int cell_spacing, Tab<TableSpan> &columns, const char *cell_padding, bool hidden)
{
  int tallest = 0;
  for_each_cell(this, [&](Object *cell, int64_t column, int64_t) {
    if (cell_padding && !cell->finalProps().getStr(PROP_PADDING))
      set_own_and_final(cell, PROP_PADDING, cell_padding);
    IPoint2i outer = cell->recalcSize(false);
    if (hidden || (cell->dynProps.stateFlags & OS_HIDE))
      outer = {0, 0};
    int spacing = eval_prop_int(cell, PROP_INCSIZE, cell_spacing);
    if (column >= columns.size())
      columns.push_back(TableSpan{outer.x, spacing});
    else
    {
      columns[column].size = std::max(columns[column].size, outer.x);
      columns[column].spacing = std::max(columns[column].spacing, spacing);
    }
    tallest = std::max(tallest, outer.y);
  });
  return tallest;
}

namespace layout
{
IPoint2i size_table(Object *table)
{
  IRenderElem &e = *table->re;
  int row_spacing, column_spacing;
  if (table->finalProps().getStr(PROP_CELLSPACING))
    row_spacing = column_spacing = eval_prop_int(table, PROP_CELLSPACING, 0);
  else
  {
    row_spacing = eval_prop_int(table, PROP_TRSPACING, 0);
    column_spacing = eval_prop_int(table, PROP_TDSPACING, 0);
  }
  // Writing the padding into the cells interns texts, which may move the pool: a copy.
  const char *padding_text = table->finalProps().getStr(PROP_CELLPADDING);
  char *cell_padding = padding_text ? str_dup(padding_text, string_allocator) : nullptr;

  TableMeasure tm;
  measure_rows(table, row_spacing, column_spacing, cell_padding, tm);
  if (cell_padding)
    string_allocator->free(cell_padding);

  const uint32_t auto_flag[2] = {RE_WIDTH_AUTO, RE_HEIGHT_AUTO}, wanted_flag[2] = {RE_SCROLL_X, RE_SCROLL_Y};
  const int need_prop[2] = {PROP_NEED_SIZE_X, PROP_NEED_SIZE_Y};
  for (int a = 0; a < 2; a++)
  {
    if (!(e.flags & (auto_flag[a] | wanted_flag[a])))
      continue;
    int sum = total(a ? tm.rows : tm.columns);
    if (e.flags & auto_flag[a])
    {
      (a ? e.h : e.w) = sum + e.padding[a] + e.padding[a + 2];
      e.flags &= ~auto_flag[a];
    }
    table->dynProps.setInt(need_prop[a], sum);
  }

  // A fixed width is shared by the columns that fix none of their cells: the last row's cell
  // of each such column takes the spring width; a fixed height likewise by the rows.
  if (e.flags & RE_WIDTH_FIXED)
    for (int64_t j = 0; j < tm.columns.size(); j++)
    {
      bool fixed = false;
      Object *last = nullptr;
      for (Object *row : tm.rowObjs)
        for_each_cell(row, [&](Object *cell, int64_t column, int64_t) {
          if (column != j || !is_td(cell))
            return;
          if (cell->re && (cell->re->flags & RE_WIDTH_FIXED))
            fixed = true;
          last = cell;
        });
      if (!fixed && last)
        set_own_and_final(last, PROP_WIDTH, "fw");
    }
  if (e.flags & RE_HEIGHT_FIXED)
    for (Object *row : tm.rowObjs)
      if (!(row->re->flags & RE_HEIGHT_FIXED))
        set_own_and_final(row, PROP_HEIGHT, "fh");

  int table_width = e.getInnerSize().x;
  set_table_size(table_width, tm);
  if (distribute_table_springs(table, tm))
    set_table_size(table_width, tm);

  TableSpanList columns{tm.columns.data(), int32_t(tm.columns.size())};
  TableSpanList rows{tm.rows.data(), int32_t(tm.rows.size())};
  e.elemCommand(TABLE_SET_COLUMNS, &columns, nullptr);
  e.elemCommand(TABLE_SET_ROWS, &rows, nullptr);
  e.sizeChanged(table);
  return e.getOuterSize();
}

void place_table(Object *table, IPoint2i origin)
{
  IRenderElem &e = *table->re;
  int fixed_rows = eval_prop_int(table, PROP_FIXED_ROWS, 0), fixed_cols = eval_prop_int(table, PROP_FIXED_COLS, 0);
  int row_index = 0;
  for (int64_t i = 0; i < table->children.size(); i++)
  {
    prefetch_ahead(table->children, i);
    Object *row = table->children[i];
    if (!is_row(row))
      continue;
    if (!row->re)
    {
      report_no_elem(table, "recalcTablePos", row, i);
      continue;
    }
    int offset = row_index > 0 ? query(e, TABLE_ROW_BOUNDARY, row_index - 1) : 0;
    int grow = query(e, TABLE_ROW_SPACING_AFTER, row_index) / 2 + query(e, TABLE_ROW_HALF_SPACING_BEFORE, row_index);
    bool fixed_row = row_index < fixed_rows;
    if (fixed_row)
      row->dynProps.setInt(PROP_POSITION, POS_FIXED_ROW);
    place_row(row, IPoint2i{origin.x, origin.y + offset});
    // A fixed row's element places itself against its view; the row offset goes on top.
    if (fixed_row)
      row->re->y += offset;
    row->re->h += grow;
    const IPoint2i row_pos{row->re->x, row->re->y};
    for_each_cell(row, [&](Object *cell, int64_t column, int64_t k) {
      if (!cell->re)
      {
        report_no_elem(table, "recalcTablePos", cell, k);
        return;
      }
      int cell_offset = column > 0 ? query(e, TABLE_COLUMN_BOUNDARY, int(column - 1)) : 0;
      cell->re->w +=
        query(e, TABLE_COLUMN_SPACING_AFTER, int(column)) / 2 + query(e, TABLE_COLUMN_HALF_SPACING_BEFORE, int(column));
      cell->re->h += grow;
      bool fixed_col = !fixed_row && column < fixed_cols;
      if (fixed_col)
        cell->dynProps.setInt(PROP_POSITION, POS_FIXED_COLUMN);
      cell->recalcPos(IPoint2i{row_pos.x + cell_offset, row_pos.y}, 0, 0, false);
      if (fixed_col)
        cell->moveBy(cell_offset, 0);
    });
    after_row(row);
    row_index++;
  }
}
} // namespace layout
} // namespace vxgui
