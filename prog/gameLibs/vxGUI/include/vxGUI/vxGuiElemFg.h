#pragma once
// The foreground element: a text element with a foreground picture drawn over it, placed by
// "foreground-align". The element of "fgPict" and "sliderButton"; the list, check, tabs and
// progress elements derive from it.
#include <vxGUI/vxGuiElem9Rect.h>

namespace vxgui
{
class RendElemBaseFg : public RendElemText
{
public:
  RendElemBaseFg();

  void readProps(Object *obj) override;
  bool calcSize(Object *obj) override;
  void sizeChanged(Object *obj) override;
  void updatePictureScale() override;
  void drawForeground(int opacity) override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;
  // The foreground picture is drawn over the text.
  bool drawsOnlyText() const override { return false; }

  int fgBlend() const { return blendAlign & 0xF; }
  int fgAlign() const { return blendAlign >> 4; }

  ForegroundPicture fg;
  uint8_t blendAlign = 1 | ALIGN_CENTER << 4; // blend mode (low four bits), alignment (high)
};
} // namespace vxgui
