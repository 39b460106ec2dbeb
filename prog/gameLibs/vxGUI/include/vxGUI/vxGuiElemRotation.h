#pragma once
// The rotation element: a text element whose background and text turn about the element's
// centre by "background-rotation" (degrees in the string property, radians in the numeric one a
// blend writes), and whose hit test uses the turned rectangle. The element of "rotation"; the
// base of the rotation element with a foreground.
#include <vxGUI/vxGuiElemText.h>
#include <vxGUI/vxGuiRenderer.h>

namespace vxgui
{
// The saved state of a RendElemRotation: the text element's, then the angle.
struct RendElemRotationState
{
  RendElemTextState text;
  float angle;
};

class RendElemRotation : public RendElemText
{
public:
  void readProps(Object *obj) override;
  void drawBackground(int opacity) override;
  void drawContent(int opacity) override;
  bool isPointInside(int px, int py) override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;
  // The text is turned: its ink is not where the plain text element measures it.
  bool drawsOnlyText() const override { return false; }

  // A rotation property: the numeric value (radians) unless absent, else the string (degrees,
  // reduced by 360), else 0.
  static float readAngle(const Object *obj, int prop_id);

  float angle = 0; // radians

protected:
  // Runs draw with a rotation by a about the element's centre multiplied into the GUI
  // transform, which is restored afterwards.
  template <typename F>
  void drawTurned(float a, F &&draw)
  {
    IGuiRenderer &r = gui_renderer();
    float saved[6];
    r.get_transform(saved);
    r.set_rotation(true, float(x) + float(w) * 0.5f, float(y) + float(h) * 0.5f, a, 0);
    draw();
    r.set_transform(saved);
  }
  void fillState(RendElemRotationState &s) const;
};
} // namespace vxgui
