// guiSnapshot: draws a scene description with the GUI renderer offscreen and writes a PNG, or
// shows it in a window.
#include "guiScene.h"

#include <3d/vx_platformWindow.h>
#include <debug/vx_fatal.h>

#include <cmath>
#include <errno.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// The engine's fatal errors (a missing or damaged shader dump, a video start that failed) are
// reported here too, on one line: their texts may hold line breaks.
bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  std::string line;
  for (const char *c = message; *c; c++)
    if (*c != '\n')
      line += *c;
    else if (c[1])
      line += ": ";
  fprintf(stderr, "guiSnapshot: %s\n", line.c_str());
  return false;
}

const char usage_text[] = "usage: guiSnapshot [options] SCENE OUT.png\n"
                          "       guiSnapshot [options] --window SECONDS SCENE [OUT.png]\n"
                          "  SCENE              scene text (see tools/guiSnapshot/guiScene.h; '-' reads standard input)\n"
                          "  --shaders PREFIX   the shader dump PREFIXGL.ps41.shdump.bin (default: the launcher's,\n"
                          "                     built beside this program)\n"
                          "  --driver-material  draw with the driver-level gui_default material instead\n"
                          "  --image FILE       the launcher's image with its fonts (default: the one built\n"
                          "                     beside this program)\n"
                          "  --window SECONDS   show the scene in a window for SECONDS or until it is closed\n"
                          "                     (then OUT.png, when given, gets the offscreen snapshot too)\n"
                          "  --help             this text\n"
                          "SDL_VIDEODRIVER=offscreen runs without a display server (the default when there is\n"
                          "none); a window needs X11.\n";

int bad_argument(const std::string &why)
{
  fprintf(stderr, "guiSnapshot: %s (--help for the usage)\n", why.c_str());
  return 2;
}

const char *env(const char *name)
{
  const char *v = getenv(name);
  return v && *v ? v : nullptr;
}
} // namespace

int main(int argc, char **argv)
{
  fatal_handler = fatal_to_stderr;
  guisnap::VideoOptions opt;
  double window_seconds = 0;
  int first = 1;
  for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first++)
  {
    const std::string a = argv[first];
    const bool value = a == "--shaders" || a == "--image" || a == "--window";
    if (value && first + 1 >= argc)
      return bad_argument(a + " needs a value");
    if (a == "--help")
      return fputs(usage_text, stdout), 0;
    else if (a == "--driver-material")
      opt.driverMaterial = true;
    else if (a == "--shaders")
      opt.shaderPrefix = argv[++first];
    else if (a == "--image")
      opt.launcherImage = argv[++first];
    else if (a == "--window")
    {
      const char *v = argv[++first];
      char *end = nullptr;
      window_seconds = strtod(v, &end);
      if (end == v || *end || !std::isfinite(window_seconds) || window_seconds <= 0 || window_seconds > 86400)
        return bad_argument(std::string("--window ") + v + ": give the seconds to show the window, above 0");
      opt.window = true;
    }
    else
      return bad_argument("unknown option " + a);
  }
  int files = argc - first;
  if (files != 2 && !(opt.window && files == 1))
  {
    fputs(usage_text, stderr);
    return 2;
  }
  // Without a display server SDL tries every driver it has (Wayland's complains on the
  // terminal) before it ends with the offscreen one: a snapshot starts there, and a window is
  // refused, since nobody would see it.
  const char *driver = env("SDL_VIDEODRIVER");
  const bool display = env("DISPLAY") || env("WAYLAND_DISPLAY");
  if (opt.window && driver && (!strcmp(driver, "offscreen") || !strcmp(driver, "dummy")))
    return fprintf(stderr, "guiSnapshot: --window: SDL_VIDEODRIVER=%s shows no window\n", driver), 1;
  if (opt.window && !driver && !display)
    return fputs("guiSnapshot: --window: no display (DISPLAY is not set); run it on a desktop or under xvfb-run\n", stderr),
           1;
  if (!driver && !display)
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  else if (opt.window && !driver && !env("WAYLAND_DISPLAY"))
    setenv("SDL_VIDEODRIVER", "x11", 1); // an X server that cannot be reached is an error, not a fallback
  argv += first - 1;
  std::stringstream text;
  if (!strcmp(argv[1], "-"))
    text << std::cin.rdbuf();
  else
  {
    std::ifstream f(argv[1]);
    if (!f)
    {
      fprintf(stderr, "guiSnapshot: cannot read %s: %s\n", argv[1], strerror(errno));
      return 1;
    }
    text << f.rdbuf();
  }
  std::string err;
  // The scene is checked whole before any video starts; a window gets the scene's size.
  int scene_w = 0, scene_h = 0;
  if (!guisnap::scene_size(text.str(), scene_w, scene_h, err))
  {
    fprintf(stderr, "guiSnapshot: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  if (opt.window)
    opt.width = scene_w, opt.height = scene_h;
  if (!guisnap::start_video(err, opt))
  {
    fprintf(stderr, "guiSnapshot: video: %s\n", err.c_str());
    return 1;
  }
  if (opt.window && vxwnd::is_headless())
  {
    guisnap::stop_video();
    fprintf(stderr, "guiSnapshot: --window: the video driver %s has no display to show a window on\n",
      vxwnd::video_driver_name());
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
    fprintf(stderr, "guiSnapshot: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  if (snapshot && !guisnap::write_png(argv[2], img, err))
  {
    fprintf(stderr, "guiSnapshot: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
