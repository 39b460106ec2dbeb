#pragma once
// The element of "Transparent": it draws nothing; it sizes itself from the object's properties,
// is placed and answers hit tests as every element does.
#include <vxGUI/vxGuiRenderElem.h>

namespace vxgui
{
class RendElemTransparent final : public IRenderElem
{
public:
  bool calcSize(Object *obj) override { return calcSizeFromProps(obj); }
};
} // namespace vxgui
