#pragma once
// The drop-down element ("dropdown-select"): drawn as the nine-slice element; its size
// calculation reloads a second copy of the foreground colour and picture, which is never
// drawn, so that a change of "foreground-image" counts as a change of its content.
#include <vxGUI/vxGuiElem9Rect.h>

namespace vxgui
{
class RendElemCombo : public RendElem9BlockRect
{
public:
  RendElemCombo();
  ~RendElemCombo() override;

  bool calcSize(Object *obj) override;

  E3DCOLOR fgColor2;
  PictureRef fgPicture2;
};
} // namespace vxgui
