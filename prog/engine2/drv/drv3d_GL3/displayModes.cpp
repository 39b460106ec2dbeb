// Display modes, the main screen's size and the layer-backed view (not available here).
#include "internal/driverState.h"

#include <3d/vx_platformWindow.h>
#include <generic/vx_tab.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_string.h>

#include <string.h>

using namespace drv3d_gl;

namespace
{
void *layer_view = nullptr;
void *layer_window = nullptr;
} // namespace

// Builds one "W x H" text per distinct size, in the order the modes arrive. The refresh rate is
// left out of the text, so 1920x1080 at 60 and at 144 gives a single entry.
void list_display_modes(Tab<String> &list)
{
  list.clear();
  list.shrink_to_fit();
  vxwnd::DisplayMode modes[256];
  int n = 1;
  if (null_platform_requested())
  {
    // The null platform's display has the virtual screen's one mode.
    virtual_screen_size(settings_root(), modes[0].w, modes[0].h);
    modes[0].refresh = 60;
  }
  else
  {
    vxwnd::init();
    n = vxwnd::get_display_modes(modes, 256);
  }
  // modes has room for 256 entries, so a larger count must not drive the loop past its end.
  if (n > 256)
    n = 256;
  for (int i = 0; i < n; i++)
  {
    String text;
    text.printf(0, "%d x %d", modes[i].w, modes[i].h);
    bool seen = false;
    for (const String &s : list)
      seen = seen || strcmp(s.str(), text.str()) == 0;
    if (seen)
      continue;
    // Grows by half: the capacity goes 2, 3, 4, 6, 9. The floor of 2 is needed because half of 0
    // or 1 rounds to 0 and the list would not grow.
    if (list.size() == list.capacity())
      list.reserve(list.capacity() < 2 ? 2 : list.capacity() + list.capacity() / 2);
    list.push_back(text);
  }
}

void get_main_screen_size(int &w, int &h)
{
  // The null platform takes the size from the settings and leaves the window layer uninitialised.
  if (null_platform_requested())
    return virtual_screen_size(settings_root(), w, h);
  vxwnd::init();
  vxwnd::get_screen_size(w, h);
}

float get_main_screen_physical_size() { return -1.0f; }

bool get_use_retina_setting()
{
  // Without a video block the empty block answers, which gives the default, true.
  const DataBlock *video = settings_root().getBlockByName("video");
  return (video ? *video : DataBlock::emptyBlock).getBool("use_retina", true);
}

bool create_layer_view_window(const char *, bool, int, int)
{
  logwarn("the layer-backed view is not supported on this platform");
  return true;
}

void forget_layer_view_window()
{
  layer_view = nullptr;
  layer_window = nullptr;
}

void *get_layer_view_window() { return layer_window; }
void *get_layer_view() { return layer_view; }

namespace d3d
{
void get_video_modes(Tab<String> &list) { list_display_modes(list); }
} // namespace d3d
