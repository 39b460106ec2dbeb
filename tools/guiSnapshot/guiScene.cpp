// Scene text to GUI renderer calls, drawn into a render-target texture and read back.
#include "guiScene.h"

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_fonts.h>
#include <gui/vx_stdGuiRender.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_platformWindow.h>
#include <appShell/vx_appShell.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <osApiWrappers/vx_basePath.h>
#include <ioSys/vx_dataBlock.h>
#include <shaders/vx_shaders.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <workCycle/vx_workCycle.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace guisnap
{
namespace
{
// Turns a small line-based drawing language into GUI renderer calls, then returns the pixels or
// shows the scene in a window. start_video() comes first and starts either the driver directly or
// the application shell. render_scene() and show_scene_window() then parse the text, load fonts if
// it has a text command, and draw through draw_frame(); stop_video() undoes whichever start was
// used. The variables at file scope record what is running, so that later calls know what to skip
// and what to end. scene_size() just parses and needs no video.
DataBlock settings;
bool video_started = false;
bool renderer_started = false;
bool driver_material = false;
// Kept from start_video() because the fonts are loaded later, when a scene first needs them, and
// their image path is in here.
VideoOptions options;
VromfsImage *launcher_image = nullptr;
bool fonts_loaded = false;
// Raised by the window's close handler and polled by the loop in show_scene_window().
bool window_closed = false;
// Pictures taken by the frame being drawn and not yet given back.
std::vector<PictureId> pictures;
bool pictures_inited = false;
bool shell_started = false;

// Teardown needs both halves: the id to unregister the texture and the object to destroy it.
struct Texture
{
  BaseTexture *tex = nullptr;
  TextureId id = BAD_TEXTUREID;
};
// Checker textures stay here until stop_video(); the current count gives the next one its name.
std::vector<Texture> textures;

// AARRGGBB: one to eight hex digits.
bool parse_color(const std::string &s, E3DCOLOR &c)
{
  // The length limit keeps the value within 32 bits, and the character test refuses the signs,
  // blanks and 0x prefix that strtoul would accept. Short input fills from the right: "FF0000"
  // becomes 0x00FF0000, whose alpha is 0.
  if (s.empty() || s.size() > 8 || s.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  c = E3DCOLOR(uint32_t(strtoul(s.c_str(), nullptr, 16)));
  return true;
}

// Stricter than is_number(): "64" passes, while "64.5", "+64" and "1e2" do not.
bool is_whole(const std::string &s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

TextureId make_checker(int n, E3DCOLOR a, E3DCOLOR b)
{
  // Word 0 holds the width and height as two 16-bit halves, and the pixels follow from word 1. For
  // n = 2, words 1 to 4 are a, b, b, a.
  std::vector<uint32_t> img(2 + size_t(n) * n);
  uint16_t *hdr = reinterpret_cast<uint16_t *>(img.data());
  hdr[0] = uint16_t(n);
  hdr[1] = uint16_t(n);
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      img[1 + size_t(y) * n + x] = ((x + y) & 1) ? b.u : a.u;
  char name[64];
  snprintf(name, sizeof(name), "guisnap_checker_%d", int(textures.size()));
  BaseTexture *t = d3d::create_tex(img.data(), n, n, TEXFMT_A8R8G8B8, 1, name);
  if (!t)
    return BAD_TEXTUREID;
  // Point sampling keeps the edges between cells sharp, and clamping stops the opposite side from
  // showing at the border.
  t->texfilter(TEXFILTER_POINT);
  t->texaddr(TEXADDR_CLAMP);
  TextureId id = add_managed_texture_basetex(name, t);
  textures.push_back({t, id});
  return id;
}
} // namespace

namespace
{
// Creates the material and drops the reference at once: the result wanted is whether the dump has
// it.
bool gui_material_check(const VideoOptions &opt, std::string &err)
{
  StdGuiRender::GuiMaterial *m = StdGuiRender::get_gui_shader_system().new_material("gui_default");
  // The comma expression stores the message and returns false in one statement, a form used in
  // several functions here.
  if (!m)
    return err = "no gui_default material in the shader dump " + opt.shaderPrefix + "GL.*.shdump.bin", false;
  m->delRef();
  return true;
}

// A real window: the graphics road started by the application shell, as a program with a
// window starts it; the frames go through the frame loop.
bool start_window(std::string &err, const VideoOptions &opt)
{
  add_base_path("");
  appshell::Config c;
  c.appId = "guiSnapshot";
  c.windowTitle = "guiSnapshot";
  c.windowMode = 1;
  c.shaderPrefix = opt.shaderPrefix.c_str();
  if (!appshell::startup(c))
    return err = std::string("the application shell did not start: ") + d3d::get_last_error(), false;
  shell_started = true;
  d3d::lock_main_context();
  vxwnd::set_close_handler([](void *) { window_closed = true; });
  // Set before the checks below: select_material_path() refuses to work without video_started, and
  // after a failed check stop_video() still has to see a running shell.
  video_started = renderer_started = true;
  // The shell's GUI base drew its renderer over the dump's materials.
  if (!gui_material_check(opt, err))
    return false;
  // driver_material is false at this point, so asking for the dump's materials returns at once and
  // asking for the driver's makes the swap.
  return select_material_path(opt.driverMaterial, err);
}
} // namespace

bool start_video(std::string &err, const VideoOptions &opt)
{
  // A repeated call succeeds without reading its options; different ones take effect after
  // stop_video().
  if (video_started)
    return true;
  options = opt;
  char blk[128];
  snprintf(blk, sizeof(blk), "video{\nresolution:t=\"%d x %d\"\nvsync:b=no\n}\n", opt.width, opt.height);
  // Size and vsync reach the driver as settings text, so the block and its getter are ready before
  // either way of starting. For 640 by 480 the text holds resolution:t="640 x 480".
  settings.loadFromText(blk, int(strlen(blk)));
  get_settings_blk = [] { return &settings; };
  if (opt.window)
    return start_window(err, opt);
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "guiSnapshot", nullptr, nullptr))
  {
    err = d3d::get_last_error();
    return false;
  }
  // The context stays locked after this function returns; stop_video() unlocks it.
  d3d::lock_main_context();
  init_managed_textures();
  add_base_path("");
  startup_shaders(opt.shaderPrefix.c_str(), 255);
  startup_restart_procs(RESTART_ALL);
  // The chosen source of materials is settled before init_render(): the dump is tested for
  // gui_default, or the driver's own materials are installed.
  if (!opt.driverMaterial)
  {
    StdGuiRender::GuiMaterial *m = StdGuiRender::get_gui_shader_system().new_material("gui_default");
    if (!m)
    {
      err = "no gui_default material in the shader dump " + opt.shaderPrefix + "GL.*.shdump.bin";
      return false;
    }
    m->delRef();
  }
  else if (!StdGuiRender::install_gui_driver_materials())
  {
    err = std::string("GUI material: ") + d3d::get_last_error();
    return false;
  }
  driver_material = opt.driverMaterial;
  StdGuiRender::init_render();
  video_started = renderer_started = true;
  return true;
}

// Swaps the GUI between the shader dump's materials and the driver's. The renderer is ended before
// the swap and started again after it, so that it does not hold materials from the old set; asking
// for the set in use changes nothing.
bool select_material_path(bool driver, std::string &err)
{
  if (!video_started)
    return err = "the video is not started", false;
  if (driver == driver_material)
    return true;
  StdGuiRender::term_render();
  if (driver)
  {
    if (!StdGuiRender::install_gui_driver_materials())
      return err = std::string("GUI material: ") + d3d::get_last_error(), false;
  }
  else
    StdGuiRender::release_gui_driver_materials();
  driver_material = driver;
  StdGuiRender::init_render();
  return true;
}

void stop_video()
{
  if (!video_started)
    return;
  // Pictures go back first, while the picture manager is still there for both branches below.
  for (PictureId pid : pictures)
    PictureManager::free_picture(pid);
  pictures.clear();
  if (shell_started)
  {
    // The shell's shut-down ends the pictures, the renderer, the fonts, the shaders and the
    // video; the renderer goes back to the dump's materials first.
    std::string err;
    // The message can be dropped, since this direction has no failing step once the video is
    // started: it releases the driver's materials or finds nothing to do.
    select_material_path(false, err);
    for (Texture &t : textures)
    {
      // Both calls need the device, so the textures go before the shell shuts the video down.
      unregister_managed_texture(t.id);
      t.tex->destroy();
    }
    textures.clear();
    d3d::unlock_main_context();
    appshell::shutdown();
    shell_started = pictures_inited = fonts_loaded = false;
    StdGuiRender::set_font_screen_size_hook(nullptr);
    if (launcher_image)
    {
      // Unmounted before its memory is freed; the file layer would otherwise keep a pointer to a
      // dead image.
      remove_vromfs(launcher_image);
      default_allocator->free(launcher_image);
      launcher_image = nullptr;
    }
    video_started = renderer_started = false;
    return;
  }
  // Without the shell each part is ended here, users before what they use: pictures, renderer,
  // fonts, the mounted image, textures and materials, and at last the context and the driver.
  if (pictures_inited)
    PictureManager::release();
  pictures_inited = false;
  StdGuiRender::term_render();
  if (fonts_loaded)
    StdGuiRender::term_fonts();
  fonts_loaded = false;
  StdGuiRender::set_font_screen_size_hook(nullptr);
  if (launcher_image)
  {
    remove_vromfs(launcher_image);
    default_allocator->free(launcher_image);
    launcher_image = nullptr;
  }
  for (Texture &t : textures)
  {
    unregister_managed_texture(t.id);
    t.tex->destroy();
  }
  textures.clear();
  if (driver_material)
    StdGuiRender::release_gui_driver_materials();
  driver_material = false;
  d3d::unlock_main_context();
  d3d::release_driver();
  video_started = renderer_started = false;
}

namespace
{
// A parsed scene. cmds, texts and lines run in parallel: entry i of each belongs to the same
// command, and the text is empty for commands other than "text". The size and clear lines are not
// stored as commands but set w, h and clear.
struct Scene
{
  int w = 128, h = 96;
  E3DCOLOR clear = E3DCOLOR(0xFF000000u);
  std::vector<std::vector<std::string>> cmds;
  std::vector<std::string> texts; // the text after the fourth value of a "text" line
  std::vector<int> lines;         // each command's line in the scene text
  bool hasText = false;
};

// What follows each command's name: n a number, c a colour, s a name, P2/P3 pairs of numbers
// (at least 2 or 3 points) to the end of the line, and R the rest of the line (any text).
struct CommandShape
{
  const char *name, *args;
};
// check_command() finds a command's shape here, so a new command needs a row as well as a branch
// in draw_commands(). "ncc" for checker means one number and then two colours.
const CommandShape command_shapes[] = {{"size", "nn"}, {"clear", "c"}, {"color", "c"}, {"blend", "n"}, {"rect", "nnnn"},
  {"frame", "nnnnn"}, {"line", "nnnnn"}, {"roundrect", "nnnnnncc"}, {"roundframe", "nnnnnn"}, {"checker", "ncc"},
  {"notexture", ""}, {"texrect", "nnnnnnnn"}, {"roundtexrect", "nnnnnnnnn"}, {"polygon", "P3"}, {"outside", "nnnnP3"},
  {"viewport", "nnnn"}, {"restore", ""}, {"polyline_aa", "nnP2"}, {"ellipse_aa", "nnnnncc"}, {"rect_aa", "nnnnncc"},
  {"path", "nncP2"}, {"softrect", "nnnnnn"}, {"circle", "nnnn"}, {"text", "snncR"}, {"picture", "snnnn"}};

// strtof has to stop at the terminator, so "12px" fails. The finite test also refuses "inf", "nan"
// and values too large for a float, such as "1e99".
bool is_number(const std::string &s)
{
  char *end = nullptr;
  float v = strtof(s.c_str(), &end);
  return !s.empty() && end && !*end && std::isfinite(v);
}

// The words of a command against its shape; "" when they fit, else what is wrong.
std::string check_command(const std::vector<std::string> &words)
{
  const CommandShape *shape = nullptr;
  for (const CommandShape &c : command_shapes)
    if (words[0] == c.name)
      shape = &c;
  if (!shape)
    return "unknown command " + words[0];
  size_t at = 1;
  // at steps through the words while a steps through the shape. P and R return from inside the
  // loop, so they have to stand last in a shape.
  for (const char *a = shape->args; *a; a++)
  {
    if (*a == 'R')
      return "";
    if (*a == 'P')
    {
      // The digit after P is the least number of points. With "P3", six numbers pass, four are too
      // few, and seven fail because one has no partner.
      size_t left = words.size() - std::min(at, words.size()), least = size_t(a[1] - '0');
      if (left < 2 * least || left % 2)
        return words[0] + " needs pairs of X Y, at least " + std::to_string(least) + ", after its other values";
      for (; at < words.size(); at++)
        if (!is_number(words[at]))
          return words[0] + ": \"" + words[at] + "\" is not a number";
      return "";
    }
    if (at >= words.size())
      return "too few values for " + words[0] + " (it takes " + std::to_string(strlen(shape->args)) + ")";
    const std::string &w = words[at++];
    E3DCOLOR unused;
    if (*a == 'n' && !is_number(w))
      return words[0] + ": \"" + w + "\" is not a number";
    if (*a == 'c' && !parse_color(w, unused))
      return "bad colour " + w + " (give AARRGGBB in hex)";
  }
  if (at < words.size())
    return "too many values for " + words[0] + " (it takes " + std::to_string(strlen(shape->args)) + ")";
  return "";
}

// Stops at the first bad line and puts its number in err; sc may be partly filled by then. No
// drawing call is made, so this works before the video is started.
bool parse_scene(const std::string &text, Scene &sc, std::string &err)
{
  std::istringstream in(text);
  std::string line;
  for (int line_no = 1; std::getline(in, line); line_no++)
  {
    // '#' starts a comment at the line's start or after a blank ("atlas#picture" is a name).
    for (size_t i = 0; i < line.size(); i++)
      if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      {
        line.resize(i);
        break;
      }
    std::istringstream ls(line);
    std::vector<std::string> words;
    for (std::string wd; ls >> wd;)
      words.push_back(wd);
    if (words.empty() || words[0] == "compare") // the reference's comparison rule
      continue;
    const std::string wrong = check_command(words);
    if (!wrong.empty())
      return err = "line " + std::to_string(line_no) + ": " + wrong, false;
    // size and clear hold for the whole scene wherever they stand, and a later line replaces an
    // earlier one.
    if (words[0] == "size")
    {
      sc.w = atoi(words[1].c_str());
      sc.h = atoi(words[2].c_str());
      // The shape check accepts any finite number, and atoi would quietly turn "64.5" into 64;
      // is_whole() catches that.
      if (sc.w < 1 || sc.h < 1 || sc.w > 4096 || sc.h > 4096 || !is_whole(words[1]) || !is_whole(words[2]))
        return err = "line " + std::to_string(line_no) + ": bad size (1 to 4096 a side)", false;
    }
    else if (words[0] == "clear")
      parse_color(words[1], sc.clear);
    else
    {
      std::string rest;
      if (words[0] == "text")
      {
        // The string keeps its own spacing: everything after "text FONT X Y COLOUR ".
        size_t at = 0;
        // The first five turns each skip blanks and one word; the sixth skips just the blanks and
        // stops at the string. "text f 4 20 FFFFFFFF Hi  all" leaves "Hi  all" with both spaces.
        // When nothing follows the colour, at becomes npos and rest stays empty.
        for (int k = 0; k < 6 && at != std::string::npos; k++)
        {
          at = line.find_first_not_of(" \t", at);
          if (k < 5 && at != std::string::npos)
            at = line.find_first_of(" \t", at);
        }
        if (at != std::string::npos)
          rest = line.substr(at);
        sc.hasText = true;
      }
      sc.cmds.push_back(words);
      sc.texts.push_back(rest);
      sc.lines.push_back(line_no);
    }
  }
  return true;
}

// The launcher's fonts: its image mounted and "rivova/fonts.blk" loaded, for a 1080-line
// screen whatever the display, so a scene draws the same text everywhere.
bool load_launcher_fonts(std::string &err)
{
  if (fonts_loaded)
    return true;
  // The image stays mounted if a later step fails, so another attempt does not mount it again.
  if (!launcher_image)
  {
    launcher_image = load_vromfs_dump(options.launcherImage.c_str(), default_allocator);
    if (!launcher_image)
      return err = "cannot read the launcher's image " + options.launcherImage, false;
    add_vromfs(launcher_image);
  }
  DataBlock blk("rivova/fonts.blk");
  if (!blk.isValid())
    return err = "no rivova/fonts.blk in " + options.launcherImage, false;
  // In place before init_fonts(), so that the fixed screen size already counts when the fonts are
  // set up.
  StdGuiRender::set_font_screen_size_hook([](int &w, int &h) { w = 1920, h = 1080; });
  StdGuiRender::init_fonts(blk);
  StdGuiRender::set_utf8_mode(true);
  fonts_loaded = true;
  return true;
}

// The scene's commands on the current draw context, inside an open pass.
bool draw_commands(const Scene &sc, std::string &err)
{
  using namespace StdGuiRender;
  DrawContext &ctx = *get_draw_context();
  bool ok = true;
  const std::vector<std::vector<std::string>> &cmds = sc.cmds;
  for (size_t ci = 0; ci < cmds.size(); ci++)
  {
    const std::vector<std::string> &c = cmds[ci];
    std::vector<float> f;
    // Each word after the name gets a slot, so f[i] is the word c[i + 1]. Names and colours are
    // converted too, which just keeps the positions aligned; their real values are read from c.
    for (size_t i = 1; i < c.size(); i++)
      f.push_back(strtof(c[i].c_str(), nullptr));
    // Guards the reads of f[0] to f[n - 1]. A short command sets err, matches no other branch and
    // reaches the error test after the chain with that message intact.
    auto need = [&](size_t n) {
      if (f.size() >= n)
        return true;
      err = "too few values for " + c[0];
      return false;
    };
    // The index counts words with the command's name as 0, one more than the index into f.
    auto col = [&](size_t i) {
      E3DCOLOR v;
      if (!parse_color(c[i], v))
        err = "bad colour " + c[i];
      return v;
    };
    // Pairs the values from the given index of f to the end; checker and the other fixed shapes do
    // not use it.
    auto points = [&](size_t from) {
      Tab<Point2> p;
      for (size_t i = from; i + 1 < f.size(); i += 2)
        p.push_back(Point2(f[i], f[i + 1]));
      return p;
    };
    const std::string &k = c[0];
    if (k == "color" && need(1))
      set_color(col(1));
    else if (k == "blend" && need(1))
      set_blend_mode(int(f[0]));
    else if (k == "rect" && need(4))
      fill_rect(f[0], f[1], f[2], f[3]);
    else if (k == "frame" && need(5))
      draw_rect_frame(f[0], f[1], f[2], f[3], f[4]);
    else if (k == "line" && need(5))
      draw_line(f[0], f[1], f[2], f[3], f[4]);
    else if (k == "roundrect" && need(8))
    {
      const float r[4] = {f[4], f[4], f[4], f[4]};
      draw_round_rect(Point2(f[0], f[1]), Point2(f[2], f[3]), col(7), col(8), r, f[5]);
    }
    else if (k == "roundframe" && need(6))
    {
      const float r[4] = {f[4], f[4], f[4], f[4]};
      draw_round_rect_frame(Point2(f[0], f[1]), Point2(f[2], f[3]), ctx.get_color(), r, f[5]);
    }
    else if (k == "checker" && need(3))
    {
      // The texture stays selected for the commands that follow, until another one is set or
      // "notexture" clears it.
      TextureId id = make_checker(int(f[0]), col(2), col(3));
      if (id == BAD_TEXTUREID)
        err = std::string("texture: ") + d3d::get_last_error();
      set_texture(id, -1);
    }
    else if (k == "notexture")
      set_texture(-1, -1);
    else if (k == "texrect" && need(8))
      draw_textured_rect(Point2(f[4], f[5]), Point2(f[6], f[7]), f[0], f[1], f[2], f[3]);
    else if (k == "roundtexrect" && need(9))
    {
      const float r[4] = {f[8], f[8], f[8], f[8]};
      draw_round_textured_rect(Point2(f[0], f[1]), Point2(f[2], f[3]), Point2(f[4], f[5]), Point2(f[6], f[7]),
        ctx.get_color(), r);
    }
    else if (k == "polygon" && need(6))
      ctx.fill_polygon(points(0), ctx.get_color());
    else if (k == "outside" && need(10))
      ctx.fill_outside_polygon(points(4), ctx.get_color(), Point2(f[0], f[1]), Point2(f[2], f[3]));
    else if (k == "viewport" && need(4))
      set_viewport(f[0], f[1], f[2], f[3]);
    else if (k == "restore")
      restore_viewport();
    else if (k == "polyline_aa" && need(6))
      ctx.draw_polyline_aa(points(2), f[0] != 0, Point2(0, 0), ctx.get_color(), f[1]);
    else if (k == "ellipse_aa" && need(7))
      ctx.draw_ellipse_aa(col(6), col(7), Point2(f[0], f[1]), Point2(f[2], f[3]), f[4]);
    else if (k == "rect_aa" && need(7))
      ctx.draw_rect_aa(col(6), col(7), Point2(f[0], f[1]), Point2(f[2], f[3]), f[4]);
    else if (k == "path" && need(7))
    {
      // The two 3s mean different words: col(3) is c[3], the third value, while points(3) starts
      // at f[3], the fourth.
      E3DCOLOR fill = col(3);
      Tab<Point2> p = points(3);
      ctx.get_draw_list().reserve(0, 0);
      // Recorded in the draw list and flushed within the same branch, which keeps the stroke in
      // step with commands that draw directly.
      ctx.get_draw_list().stroke_points(p.data(), int(p.size()), ctx.get_color().u, fill.u, f[1] != 0, f[0],
        ctx.draw_list_mask());
      ctx.flush_draw_list();
    }
    else if (k == "softrect" && need(6))
      ctx.fill_round_rect_soft(ctx.get_color(), Point2(f[0], f[1]), Point2(f[2], f[3]), f[4], f[5]);
    else if (k == "circle" && need(4))
    {
      ctx.get_draw_list().fill_circle(Point2(f[0], f[1]), f[2], ctx.get_color().u, int(f[3]), ctx.draw_list_mask());
      ctx.flush_draw_list();
    }
    else if (k == "text" && need(4))
    {
      int id = get_font_id(c[1].c_str());
      if (id < 0)
        err = "no font " + c[1];
      else
      {
        E3DCOLOR keep = ctx.get_color(); // the text's colour is its own
        set_font(id);
        set_color(col(4));
        set_text_pos(f[1], f[2]);
        // Taken from texts, not from the split words, which have lost the spacing between them.
        draw_str(sc.texts[ci].c_str());
        set_color(keep);
      }
    }
    else if (k == "picture" && need(5))
    {
      // The manager starts with the first picture command, so other scenes do without it; the flag
      // tells stop_video() that there is one to release.
      if (!pictures_inited)
        PictureManager::init(nullptr);
      pictures_inited = true;
      PictureId pid = BAD_PICTUREID;
      TextureId tid = BAD_TEXTUREID;
      Point2 uv0(0, 0), uv1(1, 1);
      PictureManager::get_picture(c[1].c_str(), pid, tid, &uv0, &uv1);
      if (pid == BAD_PICTUREID || tid == BAD_TEXTUREID)
        err = "no picture " + c[1];
      else
      {
        // The draw call below uses this picture, so it is held until draw_frame() has ended the
        // pass.
        pictures.push_back(pid);
        set_texture(tid, -1);
        draw_textured_rect(uv0, uv1, f[1], f[2], f[3], f[4]);
        // Unlike checker, picture leaves no texture selected; one chosen earlier has to be set
        // again.
        set_texture(-1, -1);
      }
    }
    else if (err.empty())
      err = "unknown or short command: " + k;
    if (!err.empty())
    {
      err = "line " + std::to_string(sc.lines[ci]) + ": " + err;
      ok = false;
      break;
    }
  }
  // A scene that leaves viewports pushed is closed cleanly rather than ending the process.
  while (ctx.get_viewport_depth() > 1)
    restore_viewport();
  return ok;
}

// One frame of the scene into the bound render target: cleared, drawn, the pass ended.
bool draw_frame(const Scene &sc, std::string &err)
{
  d3d::clear_view(d3d::CLEAR_TARGET, sc.clear, 0.f, 0);
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  // The result is kept instead of returned at once, because the pass has to be ended and the
  // pictures freed after a failed command too.
  bool ok = draw_commands(sc, err);
  StdGuiRender::end_render();
  for (PictureId pid : pictures)
    PictureManager::free_picture(pid);
  pictures.clear();
  return ok;
}
} // namespace

// Draws the scene into a texture of its own size and copies that into out as tightly packed RGBA
// rows. It needs a started video. A scene that fails to parse, or whose fonts do not load, leaves
// out untouched.
bool render_scene(const std::string &text, Image &out, std::string &err)
{
  Scene sc;
  if (!parse_scene(text, sc, err))
    return false;
  if (sc.hasText && !load_launcher_fonts(err))
    return false;
  int w = sc.w, h = sc.h;
  BaseTexture *rt = d3d::create_tex(nullptr, w, h, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "guisnap_rt");
  if (!rt)
    return err = std::string("render target: ") + d3d::get_last_error(), false;
  // Past this point there is no early return: ok carries the result, so the old target is restored
  // and the texture destroyed after a failure as well.
  RenderTargetState saved;
  d3d::get_render_target_state(saved);
  d3d::set_render_target(0, rt, 0, false);
  bool ok = draw_frame(sc, err);
  // Glyphs rasterised on demand appear from the frame after the one that asked for them.
  if (ok && sc.hasText)
    ok = draw_frame(sc, err);
  out.w = w;
  out.h = h;
  // Zeroed first, so a failed read-back leaves a blank image of the right size.
  out.rgba.assign(size_t(w) * h * 4, 0);
  void *data = nullptr;
  int stride = 0;
  if (rt->lockimg(&data, stride, 0, TEXLOCK_READ) && data)
  {
    for (int y = 0; y < h; y++)
    {
      // stride is the length of a locked row in bytes and may be more than w * 4, so source and
      // destination rows are located separately.
      const uint8_t *src = static_cast<const uint8_t *>(data) + size_t(y) * stride;
      uint8_t *dst = &out.rgba[size_t(y) * w * 4];
      for (int x = 0; x < w; x++)
      {
        // A8R8G8B8 lies in memory as B, G, R, A, so bytes 0 and 2 change places: 00 80 FF FF
        // becomes FF 80 00 FF.
        dst[4 * x + 0] = src[4 * x + 2];
        dst[4 * x + 1] = src[4 * x + 1];
        dst[4 * x + 2] = src[4 * x + 0];
        dst[4 * x + 3] = src[4 * x + 3];
      }
    }
    rt->unlockimg();
  }
  else if (ok)
  {
    // Reached just when the drawing succeeded, so that a drawing error is not replaced by this
    // one.
    err = std::string("read-back: ") + d3d::get_last_error();
    ok = false;
  }
  // The old target is bound again before the texture is destroyed, so the device is not left
  // pointing at it.
  d3d::set_render_target_state(saved);
  rt->destroy();
  return ok;
}
} // namespace guisnap

namespace guisnap
{
// The whole text is parsed, so a fault in any command is reported here too. A scene without a size
// line gives 128 x 96.
bool scene_size(const std::string &text, int &w, int &h, std::string &err)
{
  Scene sc;
  if (!parse_scene(text, sc, err))
    return false;
  w = sc.w, h = sc.h;
  return true;
}

// Shows the scene until the time is up, the window is closed or a frame fails; the first two count
// as success. The time is tested after a pass, so even 0 seconds gives one pass of the loop.
bool show_scene_window(const std::string &text, double seconds, std::string &err)
{
  Scene sc;
  if (!parse_scene(text, sc, err))
    return false;
  if (sc.hasText && !load_launcher_fonts(err))
    return false;
  // A close request left from an earlier scene would otherwise end this one before its first pass.
  window_closed = false;
  d3d::set_default_render_target();
  // The scene as the frame loop's game scene: each pass acts, draws it and presents.
  struct SceneOnScreen : VyxorGameScene
  {
    const Scene *scene = nullptr;
    std::string *error = nullptr;
    bool failed = false;
    void actScene() override {}
    void beforeDrawScene(unsigned, float) override {}
    // This interface has no result to return, so the message goes out through the error pointer,
    // and failed stops further drawing and ends the loop.
    void drawScene() override
    {
      if (!failed && !draw_frame(*scene, *error))
        failed = true;
    }
  } on_screen;
  on_screen.scene = &sc;
  on_screen.error = &err;
  select_game_scene(&on_screen);
  set_game_act_rate(-60);
  reset_work_cycle_timers();
  // A steady clock keeps the duration right when the system time is changed.
  auto start = std::chrono::steady_clock::now();
  while (!window_closed && !on_screen.failed)
  {
    work_cycle_frame();
    if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >= seconds)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  // on_screen lives on this function's stack, so the frame loop has to let go of it before the
  // return.
  select_game_scene(nullptr);
  return !on_screen.failed;
}
} // namespace guisnap
