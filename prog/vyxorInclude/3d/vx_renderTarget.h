#pragma once
// Where drawing goes: up to eight colour targets (textures, or the back buffer in slot 0) and
// one depth target (a depth texture, the back buffer's depth, or none), the viewport and the
// scissor rectangle. Setters only record the choice; the next draw or clear binds the
// framebuffer and gives GL the viewport (coordinates here have their origin at the top left of
// the target).
//
// Threads: the render thread. The render-target setters and clear_view log
// "mainRenderThreadID = %X != currentThreadID = %X" when called elsewhere and carry on.
#include <3d/vx_drv3d.h>

#include <stdint.h>

class BaseTexture;

struct RenderTargetSlot
{
  BaseTexture *tex = nullptr;
  uint8_t level = 0;
  uint16_t layer = 0; // cube face, array layer or volume slice
};

// The whole choice, saved and restored by callers that draw into textures for a while.
struct RenderTargetState
{
  enum : uint32_t
  {
    COLOR_USED_0 = 0x001, // bit i: colour slot i is used (slot 0 without texture: the back buffer)
    DEPTH_USED = 0x100,   // without texture: the back buffer's depth (the shared depth buffer)
    DEPTH_FLAG = 0x200,   // the flag argument of d3d::set_depth, kept and not consulted
  };
  static constexpr int MAX_COLOR = 8;
  static constexpr int DEPTH_SLOT = 8;

  RenderTargetSlot slots[MAX_COLOR + 1];
  uint32_t flags = 0;

  bool colorUsed(int i) const { return (flags & (COLOR_USED_0 << i)) != 0; }
  bool depthUsed() const { return (flags & DEPTH_USED) != 0; }
};

namespace d3d
{
// A 2D render target at a level into colour slot 0-7 (none empties the slot). For slot 0 with
// a texture the depth target becomes the back buffer's depth when use_backbuffer_depth, else
// none. A depth-format texture becomes the depth target. A texture made without TEXCF_RTARGET
// is refused ("can't set_render_target with non rtarget texture, <name>") and nothing changes.
// Slot 0 resets viewport and scissor to the new target.
bool set_render_target(int slot, BaseTexture *tex, int level, bool use_backbuffer_depth);
// The form for cube faces, array layers and volume slices.
bool set_render_target(int slot, BaseTexture *tex, int layer, int level, bool use_backbuffer_depth);
bool set_depth(BaseTexture *tex, bool flag);
bool set_depth_layer(BaseTexture *tex, int layer, bool flag);
bool set_backbuffer_depth();
void get_render_target_state(RenderTargetState &out);
bool set_render_target_state(const RenderTargetState &state);

// The target's size at its level: colour slot 0, else the depth texture, else the back buffer.
// (set_viewport, get_viewport, get_target_size, set_default_render_target and clear_view are
// declared in 3d/vx_drv3d.h.)
bool set_scissor(int x, int y, int w, int h);
// The scissor test of the render state; false also resets the rectangle to the whole target.
bool enable_scissor(bool on);
// Until cleared, every draw and clear into the back buffer stays inside this rectangle (top
// left origin), whatever the render states ask of the scissor: a frame that redraws one part
// of a kept back buffer. Drawing into textures is not limited.
bool set_draw_limit(int x, int y, int w, int h);
bool clear_draw_limit();
} // namespace d3d
