// The viewer's navigation: the horizontal selector's state and the one-press latches of the
// focus steps (Tab, the pad's buttons 9 and 8).
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiNavigation.h"

#include <string>

namespace
{
bool select_horizontal_active = false;
std::string select_horizontal_value;
bool tab_latch = false, pad_forward_latch = false, pad_backward_latch = false;

constexpr int KEY_TAB = 15;
// The keyboard's modifier bits of the left and right Shift keys.
constexpr int SHIFT_BITS = 0x3;
constexpr int KEY_DOWN_EVENT = 4, KEY_UP_EVENT = 5;
constexpr uint32_t PAD_FORWARD = 0x200, PAD_BACKWARD = 0x100;

// One focus step per press of a held button: the latch stays set until it is let go.
void step_once(bool down, bool &latch, bool backward)
{
  if (down)
  {
    if (!latch)
      if (vxgui::ObjScene *scene = get_launcher_gui_scene())
        scene->moveFocusByTab(backward);
    latch = true;
  }
  else
    latch = false;
}
} // namespace

namespace gui_navigation
{
void begin_select_horizontal(const std::string &value)
{
  select_horizontal_active = true;
  select_horizontal_value = value;
}

bool end_select_horizontal(const std::string &value)
{
  select_horizontal_active = false;
  return value != select_horizontal_value;
}
} // namespace gui_navigation

bool gui_select_horizontal_active() { return select_horizontal_active; }

void reset_gui_navigation_state()
{
  select_horizontal_active = false;
  select_horizontal_value.clear();
  tab_latch = pad_forward_latch = pad_backward_latch = false;
}

void GuiViewer::onKeyboard(int type, int key, int modifiers, int)
{
  // Tab steps the focus where its key-down stands among the scene's input: text typed before it
  // stays in the field it was typed in, text after it goes to the next one. Every press counts,
  // however short and however slow the frames; the repeats of a held Tab do not.
  if (key != KEY_TAB)
    return;
  if (type == KEY_DOWN_EVENT)
    step_once(true, tab_latch, (modifiers & SHIFT_BITS) != 0);
  else if (type == KEY_UP_EVENT)
    step_once(false, tab_latch, false);
}

void GuiViewer::stepFocus(uint32_t pad_buttons)
{
  step_once((pad_buttons & PAD_FORWARD) != 0, pad_forward_latch, false);
  step_once((pad_buttons & PAD_BACKWARD) != 0, pad_backward_latch, true);
}
