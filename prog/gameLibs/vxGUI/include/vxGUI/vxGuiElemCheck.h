#pragma once
// The check element ("check", "radioButton"): the box (background picture) and the mark
// (foreground picture) at their own sizes at the left edge, centred vertically; it takes the
// larger picture's size unless its own is fixed, which cuts the pictures instead.
#include <vxGUI/vxGuiElemFg.h>

namespace vxgui
{
class RendElemCheck : public RendElemBaseFg
{
public:
  bool calcSize(Object *obj) override;
  void drawBackground(int opacity) override;
  void drawForeground(int opacity) override;
};
} // namespace vxgui
