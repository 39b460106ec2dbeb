#include "shGlEnv.h"

#include <3d/vx_drv3d.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

#include <stdlib.h>
#include <string.h>
#include <string>

namespace shtest
{
namespace
{
DataBlock settings_blk;
bool started = false;
} // namespace

bool start_offscreen_video(int w, int h)
{
  if (started)
    return true;
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  const std::string text = "video{\nresolution:t=\"" + std::to_string(w) + "x" + std::to_string(h) + "\"\n}\n";
  settings_blk.loadFromText(text.c_str(), int(text.size()), "settings");
  get_settings_blk = [] { return &settings_blk; };
  if (!d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "shader test", nullptr, nullptr))
    return false;
  d3d::lock_main_context();
  started = true;
  return true;
}

void stop_offscreen_video()
{
  if (!started)
    return;
  d3d::unlock_main_context();
  d3d::release_driver();
  started = false;
}
} // namespace shtest
