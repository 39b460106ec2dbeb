#pragma once
// The GUI vertex: 16 bytes, the format of every GUI buffer and of the "gui_default" shader's
// four channels (position as two shorts, colour, texture coordinate 0 and 1 as two shorts).
//
// Positions are screen quarter pixels (floor of the transformed GUI position, clamped to the
// 16-bit range); texture coordinates are u, v times 4096, rounded. The two flag shorts (the
// shader's texture coordinate 1) say how the pixel shader colours the vertex:
//   (1, 1) solid: the vertex colour alone;
//   (0, 1) textured: the vertex colour times the bound texture;
//   (1, 0) glyph alpha: the vertex colour, its alpha times the font texture's coverage;
//   (0, 0) draw list (vector shapes): the vertex colour, times the texture when one is bound.
#include <math/vx_color.h>

#include <stdint.h>

namespace StdGuiRender
{
struct GuiVertex
{
  int16_t x, y;   // quarter pixels
  uint32_t color; // E3DCOLOR, 0xAARRGGBB
  int16_t u, v;   // texture coordinate x 4096
  int16_t flag0;  // first vertex flag
  int16_t flag1;  // second vertex flag
};
static_assert(sizeof(GuiVertex) == 16, "the GUI vertex is 16 bytes");

enum
{
  GUI_VFLAGS_SOLID = 0x00010001,    // (1, 1)
  GUI_VFLAGS_TEXTURED = 0x00010000, // (0, 1)
  GUI_VFLAGS_GLYPH = 0x00000001,    // (1, 0)
  GUI_VFLAGS_DRAWLIST = 0,          // (0, 0)
};

// A shader channel as the shader set describes one: type, usage, usage index.
struct GuiChannel
{
  int type;
  int usage;
  int usageIndex;
};
inline constexpr int GUI_CHANNEL_SHORT2 = 0x60000;
inline constexpr int GUI_CHANNEL_E3DCOLOR = 0x40000;
inline constexpr int GUI_USAGE_POSITION = 0;
inline constexpr int GUI_USAGE_COLOR = 2;
inline constexpr int GUI_USAGE_TEXCOORD = 3;

// Bytes per vertex of a channel list (0x60000 and 0x40000 take 4 bytes; other types 4 per
// component word they name, as far as the GUI uses them).
int calc_gui_vertex_stride(const GuiChannel *channels, int count);

// The four channels of GuiVertex.
const GuiChannel *gui_vertex_channels(int &count);
} // namespace StdGuiRender
