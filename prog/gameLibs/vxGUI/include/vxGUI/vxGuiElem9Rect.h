#pragma once
// The nine-slice element: a text element that draws its foreground picture over the whole
// rectangle, on top of the text, in one of the picture modes ("foreground-repeat"), one of
// which cuts the picture into nine blocks (corners kept, edges and centre stretched). The
// element of "9rect" and "slider".
#include <vxGUI/vxGuiElemText.h>
#include <vxGUI/vxGuiForeground.h>

namespace vxgui
{
class RendElem9BlockRect : public RendElemText
{
public:
  RendElem9BlockRect();

  void readProps(Object *obj) override;
  void sizeChanged(Object *obj) override;
  void updatePictureScale() override;
  void drawForeground(int opacity) override;
  void *saveState() override;
  void blendStates(Object *obj, const void *from, const void *to, float t) override;
  // The picture covers the whole rectangle.
  bool drawsOnlyText() const override { return false; }

  ForegroundPicture fg;
  int32_t fgBlend = 1;
};

// The saved state of the nine-slice and foreground elements.
struct RendElemFgState
{
  E3DCOLOR textColor, shadeColor;
  FontDrawSetting font;
  uint8_t shadeX, shadeY, strength;
  E3DCOLOR backgroundColor;
  E3DCOLOR foregroundColor;
};
// The state's blend into the element's fields, mirrored into the object's numeric properties.
void blend_fg_state(RendElemText *elem, E3DCOLOR &fg_color, Object *obj, const RendElemFgState &from,
  const RendElemFgState &to, float t);
} // namespace vxgui
