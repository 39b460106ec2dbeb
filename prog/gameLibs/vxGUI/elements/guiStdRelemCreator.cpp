// The standard element types: their names, registered in a fixed order, and the class that
// each creates.
#include <vxGUI/vxGuiStdFactory.h>
#include <vxGUI/vxGuiElemCheck.h>
#include <vxGUI/vxGuiElemCombo.h>
#include <vxGUI/vxGuiElemList.h>
#include <vxGUI/vxGuiElemMultiEdit.h>
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiElemTabs.h>
#include <vxGUI/vxGuiElemTextArea.h>
#include <vxGUI/vxGuiElemTransparent.h>

#include "internal/guiStdElemClasses.h"

#include <debug/vx_fatal.h>

namespace vxgui
{
namespace
{
// The registration order (which gives the ids when this factory comes first).
struct TypeName
{
  const char *name;
  StdElemType type;
};
const TypeName registration_order[] = {{"root", STD_ELEM_ROOT}, {"text", STD_ELEM_TEXT}, {"9rect", STD_ELEM_9RECT},
  {"select", STD_ELEM_SELECT}, {"dropdown-select", STD_ELEM_DROPDOWN_SELECT}, {"table", STD_ELEM_TABLE},
  {"tabs", STD_ELEM_TABS}, {"tabStrip", STD_ELEM_TAB_STRIP}, {"check", STD_ELEM_CHECK}, {"slider", STD_ELEM_SLIDER},
  {"sliderButton", STD_ELEM_SLIDER_BUTTON}, {"radioButton", STD_ELEM_RADIO_BUTTON}, {"progress", STD_ELEM_PROGRESS},
  {"SlideListBox", STD_ELEM_SLIDE_LIST_BOX}, {"TextArea", STD_ELEM_TEXT_AREA}, {"edit", STD_ELEM_EDIT},
  {"multiEdit", STD_ELEM_MULTI_EDIT}, {"Transparent", STD_ELEM_TRANSPARENT}, {"fgPict", STD_ELEM_FG_PICT},
  {"sector", STD_ELEM_SECTOR}, {"rotation", STD_ELEM_ROTATION}, {"rotationFg", STD_ELEM_ROTATION_FG},
  {"animated", STD_ELEM_ANIMATED}};
static_assert(sizeof(registration_order) / sizeof(registration_order[0]) == STD_ELEM_TYPE_COUNT);

IRenderElem *make(StdElemType t)
{
  if (IRenderElem *e = make_std_elem_class(t))
    return e;
  switch (t)
  {
    case STD_ELEM_TEXT: return new RendElemText;
    case STD_ELEM_9RECT:
    case STD_ELEM_SLIDER: return new RendElem9BlockRect;
    case STD_ELEM_SELECT:
    case STD_ELEM_SLIDE_LIST_BOX: return new RendElemList;
    case STD_ELEM_DROPDOWN_SELECT: return new RendElemCombo;
    case STD_ELEM_TABS: return new RendElemTabs;
    case STD_ELEM_PROGRESS: return new RendElemProgress;
    case STD_ELEM_CHECK:
    case STD_ELEM_RADIO_BUTTON: return new RendElemCheck;
    case STD_ELEM_SLIDER_BUTTON:
    case STD_ELEM_FG_PICT: return new RendElemBaseFg;
    case STD_ELEM_EDIT: return new RendElemEdit;
    case STD_ELEM_MULTI_EDIT: return new RendElemMultiEdit;
    case STD_ELEM_TRANSPARENT: return new RendElemTransparent;
    case STD_ELEM_TEXT_AREA: return new RendElemTextArea;
    // Until their own classes are there, the table, sector and animated types draw as the base
    // element and the rotation type as the text element (their sizes, frames
    // and backgrounds hold; what is special to them is not drawn).
    case STD_ELEM_ROTATION: return new RendElemText;
    case STD_ELEM_ROTATION_FG: return new RendElem9BlockRect;
    case STD_ELEM_ROOT:
    case STD_ELEM_TAB_STRIP:
    case STD_ELEM_TABLE:
    case STD_ELEM_SECTOR:
    case STD_ELEM_ANIMATED:
    default: return new RendElemBase;
  }
}
} // namespace

StdGuiFactory::StdGuiFactory()
{
  for (int &id : typeIds)
    id = -1;
}

void StdGuiFactory::registerTypes()
{
  for (const TypeName &t : registration_order)
  {
    if (find_rend_elem_type_name(t.name) >= 0)
      VX_FATAL("class %s already defined in NameMapCI!", t.name);
    typeIds[t.type] = add_rend_elem_type_name(t.name);
  }
}

IRenderElem *StdGuiFactory::createElem(int type_id)
{
  if (type_id < 0)
    return nullptr;
  for (int t = 0; t < STD_ELEM_TYPE_COUNT; t++)
    if (typeIds[t] == type_id)
    {
      IRenderElem *e = make(StdElemType(t));
      e->typeId = type_id;
      e->addRef();
      return e;
    }
  return nullptr;
}

StdGuiFactory &std_gui_factory()
{
  static StdGuiFactory factory;
  return factory;
}

void register_std_gui_factory() { add_create_gui_factory(&std_gui_factory()); }
} // namespace vxgui
