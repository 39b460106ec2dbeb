#pragma once
// The rotation element with a foreground: a foreground picture ("foreground-image" in
// "foreground-color", placed by "foreground-position" inside the paddings) turned about the
// element's centre by its own "foreground-rotation", over the turned background and text. The
// element of "rotationFg".
#include <vxGUI/vxGuiElemRotation.h>
#include <vxGUI/vxGuiForeground.h>

namespace vxgui
{
class RendElemRotationFg : public RendElemRotation
{
public:
  RendElemRotationFg();

  void readProps(Object *obj) override;
  void sizeChanged(Object *obj) override;
  void updatePictureScale() override;
  void drawForeground(int opacity) override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;

  float fgAngle = 0; // radians
  ForegroundPicture fg;
  int32_t fgBlend = 1;
};

// The saved state of a RendElemRotationFg: the rotation element's, then the foreground angle.
struct RendElemRotationFgState
{
  RendElemRotationState rotation;
  float fgAngle;
};
} // namespace vxgui
