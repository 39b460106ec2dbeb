// The standard types whose classes live beside the factory: table, sector, rotation (with and
// without a foreground) and animated.
#include "internal/guiStdElemClasses.h"

#include <vxGUI/vxGuiElemAnimated.h>
#include <vxGUI/vxGuiElemRotationFg.h>
#include <vxGUI/vxGuiElemSector.h>
#include <vxGUI/vxGuiElemTable.h>

namespace vxgui
{
IRenderElem *make_std_elem_class(StdElemType type)
{
  switch (type)
  {
    case STD_ELEM_TABLE: return new RendElemTable;
    case STD_ELEM_SECTOR: return new RendElemSector;
    case STD_ELEM_ROTATION: return new RendElemRotation;
    case STD_ELEM_ROTATION_FG: return new RendElemRotationFg;
    case STD_ELEM_ANIMATED: return new RendElemAnimated;
    default: return nullptr;
  }
}
} // namespace vxgui
