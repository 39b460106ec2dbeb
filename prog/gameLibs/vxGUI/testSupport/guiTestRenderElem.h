#pragma once
// A render-element factory for tests and the element it makes.
//
// The factory registers the types "root", "box" and "label" (in that order, so with no other
// factory before it their ids are 0, 1 and 2) and makes a TestElem for each. install() registers
// the one process-wide instance (registering twice changes nothing).
//
// TestElem's size from the object's properties (calcSize), the whole rule (every text is a
// coordinate expression evaluated by the scene's calculator and rounded to nearest):
// - margins, then paddings: "margin" gives one value to all four sides, two values to left and
//   right then top and bottom, three to left, top, right (bottom takes the second), four to
//   left, top, right, bottom; "margin-x" and "margin-y" (one value or two) set left and right,
//   top and bottom; "margin-left" ... "margin-bottom" replace their side. "padding" the same;
// - "size" gives the width and the height (a missing second value is 0); otherwise "width" and
//   "height" (absent: 0). Above 0 a dimension is fixed (RE_WIDTH_FIXED, RE_HEIGHT_FIXED),
//   otherwise automatic (RE_WIDTH_AUTO, RE_HEIGHT_AUTO);
// - an automatic dimension takes the object's stretch size ("left" with "right", "top" with
//   "bottom") when that is not 0, and then is neither fixed nor automatic; so does one that is
//   not fixed while the object has a numeric "width" ("height") of 0 or more, which it takes;
// - a dimension that is not automatic is raised to "min-width" ("min-height") and lowered to
//   "max-width" ("max-height") when that is above 0;
// - margins and paddings are read again (they may use the size); it returns false.
// A number written alone is its own value, so "width" "40" is 40 wide and fixed.
// TestElem also answers the table element's commands (TABLE_SET_COLUMNS ... vxGuiIds.h): the
// spans it was handed, with their ends accumulated, and the boundary and spacing queries.
// Every other operation is the base element's. The element records the names of the
// operations called on it and counts the live elements, so tests see releases.
#include <vxGUI/vxGuiRenderElem.h>

#include <string>
#include <vector>

namespace vxgui_test
{
class TestElem : public vxgui::IRenderElem
{
public:
  TestElem();
  ~TestElem() override;

  bool calcSize(vxgui::Object *obj) override;
  void updateProps(vxgui::Object *obj) override;
  void attach(vxgui::Object *obj) override;
  void sizeChanged(vxgui::Object *obj) override;
  bool updatePos(const int origin[2], vxgui::Object *obj, int margin_x, int margin_y) override;
  void drawBackground(int opacity) override;
  void drawContent(int opacity) override;
  void drawForeground(int opacity) override;
  bool elemCommand(int id, void *in, void *out) override;

  int count(const std::string &op) const;
  // A rectangle of its own that sizing and placing keep (the input tests set the rectangles
  // they hit); the calls are still recorded.
  void pin(int px, int py, int pw, int ph);

  std::vector<std::string> calls;
  int lastOpacity = -1;
  // Where the element was when its background was last drawn.
  vxgui::IPoint2i lastDrawPos{-1, -1};
  // The table spans handed in: (accumulated end, spacing after).
  std::vector<std::pair<int, int>> columns, rows;
  bool pinned = false;

  static int live;
};

class TestElemFactory : public vxgui::IRenderElemFactory
{
public:
  static TestElemFactory &install();

  void registerTypes() override;
  vxgui::IRenderElem *createElem(int type_id) override;

  int rootType = -1, boxType = -1, labelType = -1;
  int created = 0;
};
} // namespace vxgui_test
