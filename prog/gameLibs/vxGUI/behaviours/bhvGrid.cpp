// "grid": a container of rows of cells where a click selects the row and the cell under the
// pointer; with "multiple", Shift extends the selection over a range of rows and Ctrl keeps
// the other rows.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>

#include <algorithm>

namespace vxgui
{
namespace
{
bool shift_down() { return is_key_down(0x2A) || is_key_down(0x36); }
bool ctrl_down() { return is_key_down(0x1D) || is_key_down(0x9D); }

void set_selected(Object *o, bool on)
{
  bool changed = on ? bhv::set_prop_kw(o, PROP_SELECTED, KW_YES) : bhv::set_prop(o, PROP_SELECTED, nullptr);
  if (changed)
    bhv::restyle(o);
}
bool own_selected(const Object *o) { return o->ownProps().getStr(PROP_SELECTED) != nullptr; }
bool checked(const Object *o) { return o->dynProps.cssState & CS_CHECKED; }
void set_checked(Object *o, bool on)
{
  if (on == checked(o))
    return;
  if (on)
    o->setCssStateBits(CS_CHECKED, 0);
  else
    o->setCssStateBits(0, CS_CHECKED);
  bhv::restyle(o);
}
// Every cell of the row selected only when it is under the pointer (or none: hit false).
void select_cells(Object *row, int x, int y, bool hit)
{
  for (int64_t k = row->children.size() - 1; k >= 0; k--)
  {
    Object *cell = row->children[k];
    set_selected(cell, hit && cell->pointInObj(x, y, false));
  }
}
} // namespace

class GridBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "grid"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_CAPTURE_INSIDE;
    anchorId = add_name_id("table_grid_elemnt_selected_ind");
    return true;
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t flags) override
  {
    if (!(flags & MF_CAPTURE_INSIDE) || (flags & MF_CAPTURE_OUTSIDE))
      return 0;
    // A click is one selection: the press makes it, the release (delivered as well) would make
    // it again and undo a Ctrl toggle.
    if (released)
      return BR_TAKEN | BR_TAKEN_GO_ON;
    const bool multiple = obj->finalProps().getStr(PROP_MULTIPLE) != nullptr;
    const bool ctrl = ctrl_down();
    if (!(multiple && shift_down() && rangeClick(obj, x, y)))
      plainClick(obj, x, y, multiple, ctrl);
    bhv::scene_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

private:
  // False when there is no anchor to extend from (the click is a plain one then).
  bool rangeClick(Object *obj, int x, int y)
  {
    const Tab<Object *> &rows = obj->children;
    int last = int(rows.size()) - 1;
    int anchor = obj->dynProps.getInt(anchorId, -1);
    anchor = std::min(anchor, last);
    int hit = -1;
    for (int i = last; i >= 0; i--)
      if (rows[i]->pointInObj(x, y, false))
      {
        hit = i;
        break;
      }
    // A range needs its end: a click beside every row leaves the selection as it is.
    if (hit < 0 && anchor >= 0)
      return true;
    for (int i = last; i >= 0; i--)
    {
      Object *row = rows[i];
      if (i == hit)
      {
        set_selected(row, true);
        set_checked(row, true);
      }
      else if (anchor < 0 && own_selected(row))
      {
        set_selected(row, false);
        anchor = i;
      }
      else
        set_checked(row, false);
      select_cells(row, x, y, false);
    }
    if (anchor < 0)
      return false;
    int lo = std::min(anchor, hit), hi = std::max(anchor, hit);
    for (int i = lo; i <= hi; i++)
    {
      set_checked(rows[i], true);
      select_cells(rows[i], x, y, i == hit);
    }
    return true;
  }

  void plainClick(Object *obj, int x, int y, bool multiple, bool ctrl)
  {
    const Tab<Object *> &rows = obj->children;
    for (int64_t i = rows.size() - 1; i >= 0; i--)
    {
      Object *row = rows[i];
      if (!row->pointInObj(x, y, false))
      {
        if (!(multiple && ctrl) && checked(row))
        {
          set_selected(row, false);
          set_checked(row, false);
        }
        select_cells(row, x, y, false);
        continue;
      }
      obj->dynProps.setInt(anchorId, int(i));
      set_selected(row, true);
      set_checked(row, true);
      if (!ctrl)
      {
        select_cells(row, x, y, true);
        continue;
      }
      for (int64_t k = row->children.size() - 1; k >= 0; k--)
      {
        Object *cell = row->children[k];
        bool under = cell->pointInObj(x, y, false);
        if (under && own_selected(cell))
        {
          // Ctrl on a selected cell takes its whole row out of the selection.
          set_selected(row, false);
          set_checked(row, false);
          select_cells(row, x, y, false);
          break;
        }
        set_selected(cell, under);
      }
    }
  }

  int32_t anchorId = -1;
};

namespace
{
GridBhv instance;
}
IBehaviour &grid_bhv() { return instance; }
} // namespace vxgui
