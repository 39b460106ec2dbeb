// A window program for the leak check's tests. It starts the video as a program does (the
// video driver from SDL_VIDEODRIVER: x11 or offscreen), presents a frame and shuts the video
// down again, which hands the GL driver and the window system's libraries back to the loader.
// It then prints how many of the shared objects loaded during the video are gone, and with
// --leak N it leaves a block of N bytes that nothing points to, as a leak of ours would.
#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_color.h>
#include <startup/vx_settings.h>

#include <link.h>
#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace
{
DataBlock settings;

int add_name(dl_phdr_info *info, size_t, void *data)
{
  if (info->dlpi_name && info->dlpi_name[0] && strncmp(info->dlpi_name, "linux-vdso", 10) != 0)
    static_cast<std::vector<std::string> *>(data)->push_back(info->dlpi_name);
  return 0;
}

std::vector<std::string> loaded_objects()
{
  std::vector<std::string> names;
  dl_iterate_phdr(add_name, &names);
  return names;
}

// Not inlined, so the leak report names it.
__attribute__((noinline)) void leak_on_purpose(size_t bytes)
{
  void *volatile block = malloc(bytes);
  memset(block, 0x5A, bytes);
  block = nullptr;
}
} // namespace

int main(int argc, char **argv)
{
  size_t leak = 0;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--leak") && i + 1 < argc)
      leak = strtoul(argv[++i], nullptr, 10);
    else
    {
      fprintf(stderr, "usage: leakingWindowProgram [--leak BYTES]\n");
      return 2;
    }
  }
  const char *blk = "video{\n  resolution:t=\"160 x 120\"\n  maxThreads:i=2\n}\n";
  settings.loadFromText(blk, int(strlen(blk)));
  get_settings_blk = [] { return &settings; };
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "leak check", nullptr, nullptr))
  {
    fprintf(stderr, "video start failed: %s\n", d3d::get_last_error());
    return 1;
  }
  printf("video driver: %s\n", vxwnd::video_driver_name());
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  bool presented = d3d::present(true);
  d3d::unlock_main_context();
  if (!presented)
  {
    fprintf(stderr, "present failed: %s\n", d3d::get_last_error());
    return 1;
  }
  std::vector<std::string> during = loaded_objects();
  d3d::release_driver();
  vxwnd::shutdown();
  std::vector<std::string> after = loaded_objects();
  int gone = 0;
  for (const std::string &n : during)
    if (std::find(after.begin(), after.end(), n) == after.end())
    {
      printf("unloaded: %s\n", n.c_str());
      gone++;
    }
  printf("loaded during the video: %d, unloaded at its shutdown: %d\n", int(during.size()), gone);
  if (leak)
    leak_on_purpose(leak);
  return 0;
}
