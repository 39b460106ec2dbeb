/*
 * Gives callers each behaviour as a plain IBehaviour reference, so they can register it or call
 * its virtual methods without including the concrete class; operations outside that interface need
 * the class's own header.
 */
#pragma once
// The static instances of the standard behaviour classes, each defined in its class's file;
// register_std_behaviours hands them to the registry in their fixed order.
#include <vxGUI/vxGuiBehaviour.h>

namespace vxgui
{
IBehaviour &access_key_bhv();
IBehaviour &button_bhv();
IBehaviour &check_box_bhv();
IBehaviour &radio_button_bhv();
IBehaviour &move_obj_bhv();
IBehaviour &size_obj_bhv();
IBehaviour &window_size_bhv();
IBehaviour &progress_bar_bhv();
IBehaviour &flow_bhv();
IBehaviour &drop_down_bhv();
IBehaviour &contex_menu_bhv();
IBehaviour &popup_bhv();
IBehaviour &grid_bhv();
IBehaviour &navigator_bhv();
IBehaviour &increment_bhv();
IBehaviour &edit_bhv();
IBehaviour &slider_bhv();
IBehaviour &spin_bhv();
IBehaviour &edit_spin_bhv();
IBehaviour &edit_slider_bhv();
IBehaviour &scroll_bar_bhv();
IBehaviour &scroll_box_bhv();
// Callers that need selectItem or layoutItems use ListBoxBhv::get() instead, since this reference
// exposes only the base interface.
IBehaviour &list_box_bhv();
IBehaviour &combo_box_bhv();
IBehaviour &bar_strip_bhv();
IBehaviour &sliding_list_bhv();
IBehaviour &sliding_bar_bhv();
IBehaviour &overflow_bhv();
IBehaviour &menu_bhv();
IBehaviour &draggable_bhv();
IBehaviour &drag_bhv();
IBehaviour &drag_drop_bhv();
IBehaviour &tabs_bhv();
IBehaviour &tab_strip_bhv();
IBehaviour &text_area_bhv();
IBehaviour &touch_area_bhv();
IBehaviour &screen_stick_bhv();
IBehaviour &slide_list_box_bhv();
IBehaviour &spinner_list_box_bhv();
IBehaviour &option_drop_box_bhv();

IBehaviour &basic_size_bhv();
IBehaviour &basic_pos_bhv();
IBehaviour &basic_rotation_bhv();
IBehaviour &basic_transparency_bhv();
IBehaviour &sync_transparency_bhv();
IBehaviour &mass_transparency_bhv();
// The font-size class inherits getTimerPropId from BasicSizeBhv, so on an object carrying both,
// they share one stored phase, which only the one attached last moves.
IBehaviour &basic_font_size_bhv();
IBehaviour &basic_font_size_text_area_bhv();
IBehaviour &multi_layer_image_bhv();
// Overrides calcValue but keeps BasicPosBhv's timer key, so it shares the position phase.
IBehaviour &shake_pos_bhv();
IBehaviour &shake_rotation_bhv();
} // namespace vxgui
