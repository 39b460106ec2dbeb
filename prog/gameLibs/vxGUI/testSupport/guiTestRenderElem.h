#pragma once
// A render-element factory for tests and the element it makes.
//
// The factory registers the types "root", "box" and "label" (in that order, so with no other
// factory before it their ids are 0, 1 and 2) and makes a TestElem for each. install() registers
// the one process-wide instance (registering twice changes nothing).
//
// TestElem's size from the object's properties (calcSize), the whole rule:
// - "width": atoi of the final text; above 0 the width is that and fixed (flag
//   RE_WIDTH_FIXED), otherwise the width is 0 and automatic (RE_WIDTH_AUTO); "height" the same;
// - "margin" and "padding": atoi of the final text on all four sides (0 when absent);
// - it returns false (no content change).
// Every other operation is the base element's. The element records the names of the
// operations called on it and counts the live elements, so tests see releases.
#include <vxGuiRenderElem.h>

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

  int count(const std::string &op) const;
  // A rectangle of its own that sizing and placing keep (the input tests set the rectangles
  // they hit); the calls are still recorded.
  void pin(int px, int py, int pw, int ph);

  std::vector<std::string> calls;
  int lastOpacity = -1;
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
