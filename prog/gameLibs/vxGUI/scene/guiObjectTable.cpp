// Rows and cells of "table" objects: the rows are the table's children, the cells the rows'.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

namespace vxgui
{
namespace
{
bool is_table(const Object *o) { return o->dynProps.stateFlags & OS_TABLE; }

int widest_row(const Object *table)
{
  int64_t widest = 0;
  for (const Object *row : table->children)
    if (row->children.size() > widest)
      widest = row->children.size();
  return int(widest);
}

// A new child with own and final "tag" = the keyword, added as a scene file's child would be.
void append_tagged(Object *parent, int tag_kw)
{
  // The parent must be in a scene, since the scene creates the object and is told of the new
  // child.
  ObjScene *scene = parent->scene;
  Object *o = scene->createObject(parent);
  // Both lists get the tag directly, past the object's setters, so this write itself leaves no
  // change mark.
  ObjectLists::ownOf(o).setStrOfs(PROP_TAG, tag_kw);
  ObjectLists::finalOf(o).setStrOfs(PROP_TAG, tag_kw);
  scene->onChildAdded(parent, o, -1);
}

void give_cells(Object *table, int cells)
{
  for (int64_t r = 0; r < table->children.size(); r++)
  {
    // Rows are only filled up, never cut: a row already as wide as asked is left alone.
    Object *row = table->children[r];
    while (row->children.size() < cells)
      append_tagged(row, KW_TD);
  }
}
} // namespace

// -1 tells an object that is no table from a table without rows, which gives 0.
int Object::getRowCount() const { return is_table(this) ? int(children.size()) : -1; }

int Object::getColumnCount() const { return is_table(this) ? widest_row(this) : -1; }

void Object::addRows(int count)
{
  if (!is_table(this))
    return;
  for (int i = 0; i < count; i++)
    append_tagged(this, KW_TR);
}

void Object::fillRows()
{
  if (is_table(this))
    give_cells(this, widest_row(this));
}

void Object::addColumns(int count)
{
  // The count is added to the widest row: rows of 2 and 3 cells with count 1 both end with 4.
  if (is_table(this))
    give_cells(this, widest_row(this) + count);
}

Object *Object::getCell(int row, int column) const
{
  if (!is_table(this) || row < 0 || row >= children.size())
    return nullptr;
  const Object *r = children[row];
  return column >= 0 && column < r->children.size() ? r->children[column] : nullptr;
}

void Object::clearCells()
{
  if (!is_table(this))
    return;
  // Backwards with the index tested again, since a deletion may have shortened the list.
  for (int64_t r = children.size() - 1; r >= 0; r--)
  {
    if (r >= children.size())
      continue;
    Object *row = children[r];
    for (int64_t c = row->children.size() - 1; c >= 0; c--)
      if (c < row->children.size())
        scene->deleteChildren(row->children[c]);
  }
}
} // namespace vxgui
