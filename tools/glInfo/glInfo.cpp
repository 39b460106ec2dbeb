// glInfo: starts the video as the engine does, from a settings file, and prints what the
// driver found: the video driver and screen, vendor, renderer and version, the limits and
// features the engine relies on, the display modes and the contexts made. The first thing to
// run on a new machine. A start-up failure prints the driver's reason and ends with status 1.
#include <3d/vx_drv3d.h>
#include <3d/vx_glApi.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_platformWindow.h>
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>
#include <util/vx_string.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace
{
// Parses the command line, starts the video driver from optional settings and prints the driver's
// answers to standard output. The settings block and the verbose flag sit at file scope because
// the settings getter and the log hook receive no context and read them from here. The SDL
// variable, the log hook and the settings are in place before the driver starts, and the report is
// complete before it is released. The status is 0 for a report or the help text, 1 for unreadable
// settings or a failed video start, and 2 for bad arguments.
DataBlock settings;
bool verbose = false;

int log_to_stderr(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
{
  // Values up to LOGLEVEL_WARN are printed without --verbose; the flag lets the rest through as
  // well.
  if (value <= LOGLEVEL_WARN || verbose)
  {
    String s;
    s.printf(0, format, args, count);
    fprintf(stderr, "%s\n", s.str());
  }
  return 0;
}

// The caller picks the stream: requested help goes to standard output, a usage error to standard
// error.
void usage(FILE *to)
{
  fprintf(to, "usage: glInfo [options] [SETTINGS.blk]\n"
              "  SETTINGS.blk   settings with the \"video\" and \"openGL\" blocks (default: none)\n"
              "  --fullscreen   start full screen (default: windowed)\n"
              "  --extensions   list every extension of the context\n"
              "  --verbose      show the driver's log on standard error\n"
              "  --help         this text\n"
              "SDL_VIDEODRIVER=offscreen runs without a display server.\n");
}

const char *yes_no(bool b) { return b ? "yes" : "no"; }
} // namespace

int main(int argc, char **argv)
{
  const char *file = nullptr;
  bool windowed = true, listExtensions = false;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "--fullscreen"))
      windowed = false;
    else if (!strcmp(argv[i], "--extensions"))
      listExtensions = true;
    else if (!strcmp(argv[i], "--verbose"))
      verbose = true;
    else if (!strcmp(argv[i], "-h") || !strcmp(argv[i], "--help"))
    {
      usage(stdout);
      return 0;
    }
    else if (argv[i][0] == '-' || file)
    {
      // Reached by an unknown option and by a second file name, since one settings file is taken.
      usage(stderr);
      return 2;
    }
    else
      file = argv[i];
  }
  // Without a display server SDL tries every driver it has (Wayland's complains on the
  // terminal) before it ends with the offscreen one: such a run starts there.
  const char *driver = getenv("SDL_VIDEODRIVER"), *x11 = getenv("DISPLAY"), *wayland = getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset. The last argument of setenv allows overwriting, without
  // which an empty SDL_VIDEODRIVER would stay empty.
  if ((!driver || !*driver) && (!x11 || !*x11) && (!wayland || !*wayland))
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  // Installed ahead of the settings load and the video start, so that what they log passes through
  // the filter.
  set_log_filter_hook(log_to_stderr);
  DataBlock::fatalOnParamMissing = false;
  DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnLoadError = false;
  // The engine's file layer reads relative names along its base paths: a name given here is
  // the user's, relative to the current folder.
  std::string path = file ? file : "";
  // Run from /work, "my.blk" becomes "/work/my.blk". An absolute name is used as given, and so is
  // a relative one if getcwd fails.
  if (file && file[0] != '/')
  {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd)))
      path = std::string(cwd) + "/" + file;
  }
  if (file && !settings.load(path.c_str()))
  {
    fprintf(stderr, "glInfo: cannot read settings '%s'\n", file);
    return 1;
  }
  // Without a file argument the block handed over is simply empty.
  get_settings_blk = [] { return &settings; };

  void *wnd = nullptr;
  // The short circuit keeps init_video from running after init_driver has failed. windowed is
  // passed by address, and the report prints its value as it stands after the call.
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "glInfo", nullptr, nullptr))
  {
    fprintf(stderr, "glInfo: video start failed: %s\n", d3d::get_last_error());
    return 1;
  }

  // These two sizes can differ: a 640 x 480 window may stand on a 1280 x 720 screen.
  int sw = 0, sh = 0, bw = 0, bh = 0;
  get_main_screen_size(sw, sh);
  d3d::get_screen_size(bw, bh);
  printf("video driver: %s%s\n", vxwnd::video_driver_name(), vxwnd::is_headless() ? " (headless, virtual screen)" : "");
  printf("screen: %d x %d\n", sw, sh);
  printf("back buffer: %d x %d, %s, vsync %s\n", bw, bh, windowed ? "windowed" : "full screen",
    d3d::get_vsync() ? "on" : "off");
  printf("vendor: %s (%s)\n", gl_info.vendorText, get_gpu_vendor_name(gl_info.vendor));
  printf("renderer: %s\n", gl_info.renderer);
  printf("version: %s\n", gl_info.version);
  printf("version word: 0x%08X (%d.%d)\n", gl_info.versionWord, gl_info.major, gl_info.minor);
  printf("shading language: %s\n", gl_info.shadingLanguage);
  printf("driver: %s, code 0x%08X\n", d3d::get_driver_name(), d3d::get_driver_code());
  printf("limits: texture %d, 3D texture %d, cube %d, array layers %d\n", gl_info.maxTextureSize, gl_info.max3dTextureSize,
    gl_info.maxCubeTextureSize, gl_info.maxArrayLayers);
  printf("limits: fragment samplers %d, vertex samplers %d, combined %d, vertex attributes %d\n",
    gl_info.maxFragmentSamplers, gl_info.maxVertexTextureImageUnits, gl_info.maxCombinedTextureImageUnits,
    gl_info.maxVertexAttribs);
  printf("limits: colour attachments %d, draw buffers %d, samples %d, image units %d\n", gl_info.maxColorAttachments,
    gl_info.maxDrawBuffers, gl_info.maxSamples, gl_info.maxImageUnits);
  printf("limits: uniform components vertex %d, fragment %d, uniform block %d bytes, anisotropy %g\n",
    gl_info.maxVertexUniformComponents, gl_info.maxFragmentUniformComponents, gl_info.maxUniformBlockSize,
    double(gl_info.maxAnisotropy));
  // Pairs the printed label with the extension name looked up for it; a new row is enough to add a
  // line to the report.
  struct Feature
  {
    const char *label, *ext;
  } features[] = {{"anisotropic filtering", "GL_EXT_texture_filter_anisotropic"},
    {"S3TC", "GL_EXT_texture_compression_s3tc"}, {"RGTC", "GL_ARB_texture_compression_rgtc"},
    {"BPTC", "GL_ARB_texture_compression_bptc"}, {"depth bounds", "GL_EXT_depth_bounds_test"},
    {"volume texture compression", "GL_NV_texture_compression_vtc"}, {"direct state access", "GL_ARB_direct_state_access"},
    {"buffer storage", "GL_ARB_buffer_storage"}, {"separate shader objects", "GL_ARB_separate_shader_objects"},
    {"debug output", "GL_KHR_debug"}, {"clip control", "GL_ARB_clip_control"}, {"copy image", "GL_ARB_copy_image"}};
  printf("extensions: %d\n", gl_info.extensionCount);
  for (const Feature &f : features)
    printf("  %s: %s\n", f.label, yes_no(gl_has_extension(f.ext)));
  if (listExtensions)
    for (int i = 0; i < gl_info.extensionCount; i++)
      printf("  %s\n", gl_extension_name(i));
  Tab<String> modes;
  d3d::get_video_modes(modes);
  printf("display modes: %d\n", int(modes.size()));
  for (const String &m : modes)
    printf("  %s\n", m.str());
  int contexts = d3d::get_context_count();
  // One context counts as the main one, so 3 prints as 2 shared, and a count of 0 prints 0 shared
  // instead of -1.
  printf("contexts: %d (the main one and %d shared)\n", contexts, contexts > 0 ? contexts - 1 : 0);
  printf("gpu memory: %d KB%s\n", d3d::get_gpu_memory_kb(), d3d::get_gpu_memory_kb() ? "" : " (not known)");
  // Nothing below asks the driver or the window layer any more; the driver goes first, then the
  // window layer.
  d3d::release_driver();
  vxwnd::shutdown();
  return 0;
}
