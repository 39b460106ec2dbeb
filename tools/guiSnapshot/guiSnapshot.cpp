// guiSnapshot: draws a scene description with the GUI renderer offscreen and writes a PNG, or
// shows it in a window.
#include "guiScene.h"

#include <debug/vx_fatal.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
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
  double window_seconds = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first++)
    if (!strcmp(argv[first], "--driver-material"))
      opt.driverMaterial = true;
    else if (!strcmp(argv[first], "--shaders") && first + 1 < argc)
      opt.shaderPrefix = argv[++first];
    else if (!strcmp(argv[first], "--image") && first + 1 < argc)
      opt.launcherImage = argv[++first];
    else if (!strcmp(argv[first], "--window") && first + 1 < argc)
    {
      opt.window = true;
      window_seconds = atof(argv[++first]);
    }
    else
      break;
  int files = argc - first;
  if (files != 2 && !(opt.window && files == 1))
  {
    fprintf(stderr, "usage: guiSnapshot [options] SCENE OUT.png\n"
                    "       guiSnapshot [options] --window SECONDS SCENE [OUT.png]\n"
                    "  SCENE              scene text (see tools/guiSnapshot/guiScene.h; '-' reads standard input)\n"
                    "  --shaders PREFIX   the shader dump PREFIXGL.ps41.shdump.bin (default: the launcher's,\n"
                    "                     built beside this program)\n"
                    "  --driver-material  draw with the driver-level gui_default material instead\n"
                    "  --image FILE       the launcher's image with its fonts (default: the one built\n"
                    "                     beside this program)\n"
                    "  --window SECONDS   show the scene in a window for SECONDS or until it is closed\n"
                    "                     (then OUT.png, when given, gets the offscreen snapshot too)\n"
                    "SDL_VIDEODRIVER=offscreen runs without a display server; a window needs X11.\n");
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
  if (opt.window && !guisnap::scene_size(text.str(), opt.width, opt.height, err))
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  if (!guisnap::start_video(err, opt))
  {
    fprintf(stderr, "guiSnapshot: video: %s\n", err.c_str());
    return 1;
  }
  guisnap::Image img;
  bool ok = true;
  if (opt.window)
    ok = guisnap::show_scene_window(text.str(), window_seconds, err);
  bool snapshot = ok && files == 2;
  if (snapshot)
    ok = guisnap::render_scene(text.str(), img, err);
  guisnap::stop_video();
  if (!ok)
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  if (snapshot && !guisnap::write_png(argv[2], img, err))
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
