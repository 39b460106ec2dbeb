#pragma once
// The table element: the base element's background and borders, the column and row layout the
// scene's table layout hands it (each cell's far edge from the content origin and the spacing
// after it), answers about cell boundaries (TableElemCommand), and grid lines between the rows
// and columns when the element has a border. The element of "table".
#include <generic/vx_tab.h>
#include <vxGUI/vxGuiElemBase.h>

namespace vxgui
{
class RendElemTable : public RendElemBase
{
public:
  struct Cell
  {
    int32_t end; // the far edge, from the content origin
    int32_t gap; // the spacing after the cell
  };

  bool elemCommand(int id, void *in, void *out) override;
  void drawForeground(int opacity) override;

  Tab<Cell> columns;
  Tab<Cell> rows;
};
} // namespace vxgui
