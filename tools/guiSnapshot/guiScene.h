#pragma once
// A small scene description for the GUI renderer, drawn offscreen into an RGBA image. One
// command a line, numbers separated by blanks, '#' at the start or after a blank starts a
// comment; colours are E3DCOLOR hex
// (AARRGGBB):
//
//   size W H                    image size (first; default 128 96)
//   clear AARRGGBB              background (default ff000000)
//   color AARRGGBB              current colour
//   blend MODE                  blend mode (0 opaque, 1 alpha; 2 draw-list fringe alpha only)
//   rect X0 Y0 X1 Y1            fill_rect
//   frame X0 Y0 X1 Y1 T         draw_rect_frame
//   line X0 Y0 X1 Y1 T          draw_line
//   roundrect X0 Y0 X1 Y1 R T FILL FRAME      draw_round_rect (four equal radii)
//   roundframe X0 Y0 X1 Y1 R T                draw_round_rect_frame in the current colour
//   checker N A B               binds an N x N texture of 1-texel checks of colours A and B
//   notexture                   unbinds the texture
//   texrect X0 Y0 X1 Y1 U0 V0 U1 V1           draw_textured_rect
//   roundtexrect X0 Y0 X1 Y1 U0 V0 U1 V1 R    draw_round_textured_rect
//   polygon X Y X Y ...         fill_polygon (at least 3 points)
//   outside X0 Y0 X1 Y1 X Y X Y ...           fill_outside_polygon of the rectangle
//   viewport L T R B / restore  set_viewport / restore_viewport
//   polyline_aa CLOSED T X Y X Y ...          draw_polyline_aa
//   ellipse_aa CX CY RX RY T BORDER FILL      draw_ellipse_aa
//   rect_aa X0 Y0 X1 Y1 T BORDER FILL         draw_rect_aa
//   path T CLOSED FILL X Y X Y ...            a draw-list path (stroke_points) drawn at once
//   softrect X0 Y0 X1 Y1 R FADE fill_round_rect_soft in the current colour
//   circle CX CY R N            a draw-list circle (fill_circle) in the current colour
//   text FONT X Y AARRGGBB STRING...          draw_str of the rest of the line (UTF-8)
//                               with the launcher's font FONT (a name or alias of its
//                               rivova/fonts.blk, for a 1080-line screen), the pen on the
//                               baseline at X Y; the launcher's image is mounted on first use
//   picture NAME X0 Y0 X1 Y1    the picture NAME (the picture manager's: a texture file or
//                               "atlas#picture", e.g. a ".ta.bin" atlas from ddsxMaker) drawn
//                               as a textured rectangle in the current colour
//   compare ...                 read by guiReference.py only (how its image is compared)
//
// A line that does not fit its command (an unknown command, too few or too many values, a
// value that is not a number or a colour) is an error that names the line, and so is a
// failure to draw it.
#include <stdint.h>
#include <string>
#include <vector>

namespace guisnap
{
struct Image
{
  int w = 0, h = 0;
  std::vector<uint8_t> rgba; // rows from the top
};

struct VideoOptions
{
  // Draw through the driver-level gui_default material instead of the shader dump's.
  bool driverMaterial = false;
  // The shader dump "<prefix>GL.ps41.shdump.bin" (the launcher's, built beside the tool).
  std::string shaderPrefix = GUI_SHADER_DUMP_PREFIX;
  // The launcher's image, where "text" finds rivova/fonts.blk and the font binaries.
  std::string launcherImage = GUI_LAUNCHER_IMAGE;
  // The video's resolution; with window, a real window of that size (under X11).
  int width = 320, height = 240;
  bool window = false;
};

// Starts the video on the offscreen (or any) SDL driver, the shaders and the renderer, once
// per process; false with the reason in err.
bool start_video(std::string &err, const VideoOptions &opt = VideoOptions());
void stop_video();
// Starts the renderer again on the other material path (the dump's or the driver-level one).
bool select_material_path(bool driver, std::string &err);
// Draws the scene text; false with the line's error in err.
bool render_scene(const std::string &text, Image &out, std::string &err);
// The scene's image size (its "size" line).
bool scene_size(const std::string &text, int &w, int &h, std::string &err);
// Draws the scene into the window every frame for the given seconds or until it is closed.
bool show_scene_window(const std::string &text, double seconds, std::string &err);
// libpng boundary.
bool write_png(const char *path, const Image &img, std::string &err);
bool read_png(const char *path, Image &img, std::string &err);
} // namespace guisnap
