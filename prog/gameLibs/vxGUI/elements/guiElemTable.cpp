// The table element: the cell layout it is handed, the boundary queries and the grid.
#include <vxGUI/vxGuiElemTable.h>
#include <vxGUI/vxGuiRenderer.h>

namespace vxgui
{
namespace
{
void store_spans(Tab<RendElemTable::Cell> &cells, const TableSpanList *list)
{
  int n = list && list->spans && list->count > 0 ? list->count : 0;
  if (cells.size() != n)
    cells.resize(n);
  int32_t end = 0;
  for (int i = 0; i < n; i++)
  {
    end = i ? end + list->spans[i - 1].spacing + list->spans[i].size : list->spans[i].size;
    cells[i] = RendElemTable::Cell{end, list->spans[i].spacing};
  }
}

// kind 0: the boundary after the cell, 1: half the spacing before it, 2: the spacing after it.
bool answer(const Tab<RendElemTable::Cell> &cells, int kind, const void *in, void *out)
{
  if (!in || !out)
    return false;
  int i = *static_cast<const int *>(in);
  int64_t n = cells.size();
  if (i < 0 || i >= n)
    return false;
  bool last = i == n - 1;
  int v = 0;
  if (kind == 0)
    v = last ? cells[i].end : cells[i].end + cells[i].gap / 2;
  else if (kind == 1)
    v = i ? cells[i - 1].gap / 2 : 0;
  else
    v = last ? 0 : cells[i].gap;
  *static_cast<int *>(out) = v;
  return true;
}
} // namespace

bool RendElemTable::elemCommand(int id, void *in, void *out)
{
  switch (id)
  {
    case TABLE_SET_COLUMNS: store_spans(columns, static_cast<const TableSpanList *>(in)); return true;
    case TABLE_SET_ROWS: store_spans(rows, static_cast<const TableSpanList *>(in)); return true;
    case TABLE_COLUMN_BOUNDARY:
    case TABLE_COLUMN_HALF_SPACING_BEFORE:
    case TABLE_COLUMN_SPACING_AFTER: return answer(columns, id - TABLE_COLUMN_BOUNDARY, in, out);
    case TABLE_ROW_BOUNDARY:
    case TABLE_ROW_HALF_SPACING_BEFORE:
    case TABLE_ROW_SPACING_AFTER: return answer(rows, id - TABLE_ROW_BOUNDARY, in, out);
    default: return false;
  }
}

void RendElemTable::drawForeground(int opacity)
{
  if (!w || !h)
    return;
  E3DCOLOR c = opacity != 100 ? scale_color(borderColor, opacity) : borderColor;
  if (!(flags & RE_BORDER) || !c.u)
    return;
  IGuiRenderer &r = gui_renderer();
  r.set_blend_mode(1);
  r.set_color(c);
  // Row lines run to the last column's end and column lines to the last row's: a table that
  // lacks one of the two lists has nothing to end those lines at and draws none of them.
  if (!columns.empty())
  {
    float x0 = float(x), x1 = float(x + padding[0] + padding[2] + columns.back().end);
    for (int64_t i = 0; i + 1 < rows.size(); i++)
    {
      float ly = float(y + padding[1] + rows[i].end + rows[i].gap / 2);
      r.draw_line(x0, ly, x1, ly, 1.0f);
    }
  }
  if (!rows.empty())
  {
    float y0 = float(y), y1 = float(y + padding[1] + padding[3] + rows.back().end);
    for (int64_t i = 0; i + 1 < columns.size(); i++)
    {
      float lx = float(x + padding[0] + columns[i].end + columns[i].gap / 2);
      r.draw_line(lx, y0, lx, y1, 1.0f);
    }
  }
}
} // namespace vxgui
