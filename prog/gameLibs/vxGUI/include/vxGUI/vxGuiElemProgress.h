#pragma once
// The progress element ("progress"): the background and borders, and over them the foreground
// picture as a fill of a fraction of the inner width and height, growing from the top-left
// corner (forward) or covering the rest up to the bottom-right one (reverse). The behaviours
// set the fill with element command 18 (in: int > 0 forward; out: two floats, x and y).
// Command 20 tells the damage where the fill lies, where nothing else of it depends on the fill.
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
  // What else the element draws may change here: each counts in lookChanges.
  void readProps(Object *obj) override;
  bool calcSize(Object *obj) override;
  void sizeChanged(Object *obj) override;
  void updatePictureScale() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;

  // The fill's width and height in pixels, as drawn.
  void fillSize(int &fw, int &fh) const;

  float fill[2] = {0, 0};
  uint8_t forward = 1;
  uint32_t lookChanges = 0;

private:
  template <typename F>
  void noteLook(F &&f);
};
} // namespace vxgui
