// The standard behaviour classes in the order that fixes their ids. A class that is not built
// yet holds its place with an inert instance registered under its name: objects naming it get
// a behaviour that does nothing, and its id stays the same when the class arrives.
#include "internal/bhvStd.h"

namespace vxgui
{
namespace
{
class PlaceholderBhv final : public IBehaviour
{
public:
  explicit PlaceholderBhv(const char *n) : name(n) {}
  bool onRegister() override { return register_behaviour_name(this, name); }

private:
  const char *name;
};

PlaceholderBhv bar_strip("barstrip");
PlaceholderBhv combo_box("dropdown-select");
PlaceholderBhv edit("edit");
PlaceholderBhv edit_with_slider("edit+slider");
PlaceholderBhv edit_with_spin("edit+spin");
PlaceholderBhv list_box("select");
PlaceholderBhv scroll_bar("scrollbar");
IBehaviour &slide_list_box = slide_list_box_bhv();
PlaceholderBhv slider("slider");
PlaceholderBhv sliding_list("slidinglist");
PlaceholderBhv spin("spin");
PlaceholderBhv tabs("tabs");
PlaceholderBhv tab_strip("tabstrip");
PlaceholderBhv text_area("textarea");
PlaceholderBhv draggable("draggable");
PlaceholderBhv drag("drag");
PlaceholderBhv drag_drop("dragDrop");
PlaceholderBhv scroll_box("ScrollBox");
PlaceholderBhv sliding_bar("SlidingBar");
IBehaviour &spinner_list_box = spinner_list_box_bhv();
IBehaviour &option_drop_box = option_drop_box_bhv();
PlaceholderBhv overflow_scroller("OverflowScroller");
PlaceholderBhv menu("menu");
PlaceholderBhv touch_area("touchArea");
PlaceholderBhv screen_stick("screenStick");
} // namespace

void register_basic_behaviours()
{
  IBehaviour *list[] = {&basic_size_bhv(), &basic_pos_bhv(), &basic_rotation_bhv(), &basic_transparency_bhv(),
    &sync_transparency_bhv(), &mass_transparency_bhv(), &basic_font_size_bhv(), &basic_font_size_text_area_bhv(),
    &multi_layer_image_bhv(), &shake_pos_bhv(), &shake_rotation_bhv()};
  for (IBehaviour *b : list)
    register_behaviour(b);
}

void register_std_behaviours()
{
  IBehaviour *list[] = {
    &access_key_bhv(),   // "accesskey"
    &bar_strip,          // "barstrip"
    &button_bhv(),       // "button"
    &check_box_bhv(),    // "check"
    &combo_box,          // "dropdown-select"
    &edit,               // "edit"
    &edit_with_slider,   // "edit+slider"
    &edit_with_spin,     // "edit+spin"
    &list_box,           // "select"
    &move_obj_bhv(),     // "moveobj"
    &size_obj_bhv(),     // "sizeobj"
    &window_size_bhv(),  // "window-size"
    &progress_bar_bhv(), // "progress"
    &radio_button_bhv(), // "radiobutton"
    &scroll_bar,         // "scrollbar"
    &slide_list_box,     // "listbox+slide"
    &slider,             // "slider"
    &sliding_list,       // "slidinglist"
    &spin,               // "spin"
    &tabs,               // "tabs"
    &tab_strip,          // "tabstrip"
    &text_area,          // "textarea"
    &draggable,          // "draggable"
    &drag,               // "drag"
    &drag_drop,          // "dragDrop"
    &scroll_box,         // "ScrollBox"
    &sliding_bar,        // "SlidingBar"
    &flow_bhv(),         // "flow"
    &drop_down_bhv(),    // "dropdown"
    &contex_menu_bhv(),  // "contex-menu"
    &popup_bhv(),        // "popup"
    &grid_bhv(),         // "grid"
    &navigator_bhv(),    // "navigator"
    &spinner_list_box,   // "spinnerListBox"
    &option_drop_box,    // "dropright-select"
    &overflow_scroller,  // "OverflowScroller"
    &increment_bhv(),    // "increment"
    &menu,               // "menu"
    &touch_area,         // "touchArea"
    &screen_stick,       // "screenStick"
  };
  for (IBehaviour *b : list)
    register_behaviour(b);
  register_basic_behaviours();
}
} // namespace vxgui
