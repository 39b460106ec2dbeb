#pragma once
// The driver started for a test, benchmark or fuzz target: the settings from BLK text, SDL's
// offscreen video unless the environment names another, a window, and the main context held
// by the calling thread. No GoogleTest here.
#include <3d/vx_drv3d.h>
#include <vxTestBlk.h>

#include <stdlib.h>

namespace vxtest
{
// False when the settings do not parse or the video does not start (d3d::get_last_error()
// says why). The driver is initialised once; the video is started by each call.
inline bool start_test_video(const char *settings_text, const char *title)
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!load_test_settings(settings_text))
    return false;
  if (!d3d::is_inited() && !d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, title, nullptr, nullptr))
    return false;
  d3d::lock_main_context();
  return true;
}
} // namespace vxtest
