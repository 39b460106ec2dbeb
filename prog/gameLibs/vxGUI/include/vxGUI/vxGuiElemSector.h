#pragma once
// The sector element: the base element's background (colour and picture) drawn only inside an
// angular sector around the element's centre, from "sector-angle-1" clockwise to
// "sector-angle-2" (degrees, 0 at twelve o'clock), then the borders. The rectangle counts as a
// stretched square: the diagonals always pass through its corners. The element of "sector";
// the sector effect turns its angles.
#include <vxGUI/vxGuiElemBase.h>

namespace vxgui
{
class RendElemSector : public RendElemBase
{
public:
  bool calcSize(Object *obj) override;
  void drawBackground(int opacity) override;

  // A property angle as kept: p - 90 (0 points right, 90 down), brought into -90..270.
  static int16_t internalAngle(int property_degrees);

  int16_t startAngle = 180; // internal degrees
  int16_t endAngle = 180;
};
} // namespace vxgui
