#pragma once
// The standard render-element factory: the 23 standard type names (registered in a fixed order,
// so that with no other factory before it their ids are 0 to 22) and the element class each
// makes. The GUI's start-up registers it once with register_std_gui_factory, after the scene's
// property and event names and before the behaviours and effects.
#include <vxGUI/vxGuiRenderElem.h>

namespace vxgui
{
enum StdElemType : int
{
  STD_ELEM_TEXT,
  STD_ELEM_9RECT,
  STD_ELEM_SELECT,
  STD_ELEM_DROPDOWN_SELECT,
  STD_ELEM_TABLE,
  STD_ELEM_ROOT,
  STD_ELEM_TABS,
  STD_ELEM_TAB_STRIP,
  STD_ELEM_PROGRESS,
  STD_ELEM_CHECK,
  STD_ELEM_SLIDER,
  STD_ELEM_SLIDER_BUTTON,
  STD_ELEM_RADIO_BUTTON,
  STD_ELEM_SLIDE_LIST_BOX,
  STD_ELEM_TEXT_AREA,
  STD_ELEM_EDIT,
  STD_ELEM_MULTI_EDIT,
  STD_ELEM_TRANSPARENT,
  STD_ELEM_FG_PICT,
  STD_ELEM_SECTOR,
  STD_ELEM_ROTATION,
  STD_ELEM_ROTATION_FG,
  STD_ELEM_ANIMATED,
  STD_ELEM_TYPE_COUNT,
};

class StdGuiFactory final : public IRenderElemFactory
{
public:
  void registerTypes() override;
  IRenderElem *createElem(int type_id) override;

  // The type id of each standard type (StdElemType order); -1 before registration.
  int typeIds[STD_ELEM_TYPE_COUNT];
  StdGuiFactory();
};

// Registers the one standard factory (once).
void register_std_gui_factory();
// The standard factory instance (its type ids).
StdGuiFactory &std_gui_factory();
} // namespace vxgui
