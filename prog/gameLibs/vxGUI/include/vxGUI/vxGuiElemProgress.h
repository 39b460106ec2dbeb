#pragma once
// The progress element ("progress"): the background and borders, and over them the foreground
// picture as a fill of a fraction of the inner width and height, growing from the top-left
// corner (forward) or covering the rest up to the bottom-right one (reverse). The behaviours
// set the fill with element command 18 (in: int > 0 forward; out: two floats, x and y).
#include <vxGUI/vxGuiElemFg.h>

namespace vxgui
{
class RendElemProgress : public RendElemBaseFg
{
public:
  void drawBackground(int opacity) override;
  // No foreground layer of its own: the fill is the foreground picture.
  void drawForeground(int) override {}
  bool elemCommand(int id, void *in, void *out) override;
  virtual void drawFill(int opacity);

  float fill[2] = {0, 0};
  uint8_t forward = 1;
};
} // namespace vxgui
