#pragma once
// The tabs element ("tabs"): its background from where the tab buttons end ("tabPos", which the
// tabs behaviour writes: x in the high half, y in the low one) to the bottom-right corner, and
// its foreground picture stretched over the element.
#include <vxGUI/vxGuiElemFg.h>

namespace vxgui
{
class RendElemTabs : public RendElemBaseFg
{
public:
  bool calcSize(Object *obj) override;
  void drawBackground(int opacity) override;
  void drawForeground(int opacity) override;

  int32_t tabOfs[2] = {0, 0};
};
} // namespace vxgui
