// guiSnapshot: draws a scene description with the GUI renderer offscreen and writes a PNG.
#include "guiScene.h"

#include <debug/vx_fatal.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdio.h>
#include <string.h>

namespace
{
// The engine's fatal errors (a missing or damaged shader dump) are reported here too.
bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "guiSnapshot: %s\n", message);
  return false;
}
} // namespace

int main(int argc, char **argv)
{
  fatal_handler = fatal_to_stderr;
  guisnap::VideoOptions opt;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first++)
    if (!strcmp(argv[first], "--driver-material"))
      opt.driverMaterial = true;
    else if (!strcmp(argv[first], "--shaders") && first + 1 < argc)
      opt.shaderPrefix = argv[++first];
    else
      break;
  if (argc - first != 2)
  {
    fprintf(stderr, "usage: guiSnapshot [--shaders PREFIX | --driver-material] SCENE OUT.png\n"
                    "  SCENE              scene text (see tools/guiSnapshot/guiScene.h; '-' reads standard input)\n"
                    "  --shaders PREFIX   the shader dump PREFIXGL.ps41.shdump.bin (default: the launcher's,\n"
                    "                     built beside this program)\n"
                    "  --driver-material  draw with the driver-level gui_default material instead\n"
                    "SDL_VIDEODRIVER=offscreen runs without a display server.\n");
    return 2;
  }
  argv += first - 1;
  std::stringstream text;
  if (!strcmp(argv[1], "-"))
    text << std::cin.rdbuf();
  else
  {
    std::ifstream f(argv[1]);
    if (!f)
    {
      fprintf(stderr, "guiSnapshot: cannot read %s\n", argv[1]);
      return 1;
    }
    text << f.rdbuf();
  }
  std::string err;
  if (!guisnap::start_video(err, opt))
  {
    fprintf(stderr, "guiSnapshot: video: %s\n", err.c_str());
    return 1;
  }
  guisnap::Image img;
  bool ok = guisnap::render_scene(text.str(), img, err);
  guisnap::stop_video();
  if (!ok)
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  if (!guisnap::write_png(argv[2], img, err))
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
