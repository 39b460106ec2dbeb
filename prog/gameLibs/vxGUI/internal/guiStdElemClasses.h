#pragma once
// The element classes of the standard "table", "sector", "rotation", "rotationFg" and
// "animated" types, which the standard factory asks before its own list.
#include <vxGUI/vxGuiStdFactory.h>

namespace vxgui
{
// A new element (no reference taken yet) for one of those types; null for any other.
IRenderElem *make_std_elem_class(StdElemType type);
} // namespace vxgui
