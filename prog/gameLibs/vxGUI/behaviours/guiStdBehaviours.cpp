// The standard behaviour classes in the order that fixes their ids.
#include "internal/bhvStd.h"

namespace vxgui
{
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
    &access_key_bhv(),       // "accesskey"
    &bar_strip_bhv(),        // "barstrip"
    &button_bhv(),           // "button"
    &check_box_bhv(),        // "check"
    &combo_box_bhv(),        // "dropdown-select"
    &edit_bhv(),             // "edit"
    &edit_slider_bhv(),      // "edit+slider"
    &edit_spin_bhv(),        // "edit+spin"
    &list_box_bhv(),         // "select"
    &move_obj_bhv(),         // "moveobj"
    &size_obj_bhv(),         // "sizeobj"
    &window_size_bhv(),      // "window-size"
    &progress_bar_bhv(),     // "progress"
    &radio_button_bhv(),     // "radiobutton"
    &scroll_bar_bhv(),       // "scrollbar"
    &slide_list_box_bhv(),   // "listbox+slide"
    &slider_bhv(),           // "slider"
    &sliding_list_bhv(),     // "slidinglist"
    &spin_bhv(),             // "spin"
    &tabs_bhv(),             // "tabs"
    &tab_strip_bhv(),        // "tabstrip"
    &text_area_bhv(),        // "textarea"
    &draggable_bhv(),        // "draggable"
    &drag_bhv(),             // "drag"
    &drag_drop_bhv(),        // "dragDrop"
    &scroll_box_bhv(),       // "ScrollBox"
    &sliding_bar_bhv(),      // "SlidingBar"
    &flow_bhv(),             // "flow"
    &drop_down_bhv(),        // "dropdown"
    &contex_menu_bhv(),      // "contex-menu"
    &popup_bhv(),            // "popup"
    &grid_bhv(),             // "grid"
    &navigator_bhv(),        // "navigator"
    &spinner_list_box_bhv(), // "spinnerListBox"
    &option_drop_box_bhv(),  // "dropright-select"
    &overflow_bhv(),         // "OverflowScroller"
    &increment_bhv(),        // "increment"
    &menu_bhv(),             // "menu"
    &touch_area_bhv(),       // "touchArea"
    &screen_stick_bhv(),     // "screenStick"
  };
  for (IBehaviour *b : list)
    register_behaviour(b);
  register_basic_behaviours();
}
} // namespace vxgui
