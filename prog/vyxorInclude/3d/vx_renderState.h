#pragma once
// Depth, stencil, blending, culling and colour-write state. Two ways in: prepared 24-byte
// descriptions (d3d::create_render_state once, d3d::set_render_state per use; what the shader
// layer's render-state cache does), and single setters. Both change only the requested state;
// GL is written lazily before the next draw, and only what differs from what the calling
// context last received.
//
// Threads: the render thread (and workers drawing on their own shared context).
#include <math/vx_color.h>

#include <stdint.h>

// Compare functions (depth and stencil).
enum
{
  CMPF_NEVER = 1,
  CMPF_LESS = 2,
  CMPF_EQUAL = 3,
  CMPF_LESSEQUAL = 4,
  CMPF_GREATER = 5,
  CMPF_NOTEQUAL = 6,
  CMPF_GREATEREQUAL = 7,
  CMPF_ALWAYS = 8,
};

// Stencil operations.
enum
{
  STNCLOP_KEEP = 1,
  STNCLOP_ZERO = 2,
  STNCLOP_REPLACE = 3,
  STNCLOP_INCRSAT = 4,
  STNCLOP_DECRSAT = 5,
  STNCLOP_INVERT = 6,
  STNCLOP_INCR = 7,
  STNCLOP_DECR = 8,
};

// Blend factors (13 and 14 are the constant colour; for alpha factors the constant alpha).
enum
{
  BLEND_ZERO = 1,
  BLEND_ONE = 2,
  BLEND_SRCCOLOR = 3,
  BLEND_INVSRCCOLOR = 4,
  BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6,
  BLEND_DESTALPHA = 7,
  BLEND_INVDESTALPHA = 8,
  BLEND_DESTCOLOR = 9,
  BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11,
  BLEND_BOTHINVSRCALPHA = 12,
  BLEND_BLENDFACTOR = 13,
  BLEND_INVBLENDFACTOR = 14,
};

// Blend operations.
enum
{
  BLENDOP_ADD = 1,
  BLENDOP_SUBTRACT = 2,
  BLENDOP_REVSUBTRACT = 3,
  BLENDOP_MIN = 4,
  BLENDOP_MAX = 5,
};

// Cull modes; 2 and 3 swap while drawing into a texture or with the cull flip on.
enum
{
  CULL_NONE = 1,
  CULL_CW = 2,
  CULL_CCW = 3,
};

// The 24-byte description, little-endian, as the shader layer stores and hashes it.
struct RenderStateDesc
{
  // word0
  enum : uint32_t
  {
    W0_DEPTH_WRITE = 1u << 0,
    W0_DEPTH_TEST = 1u << 1,
    W0_DEPTH_FUNC_SHIFT = 2,  // 4 bits, CMPF_*
    W0_STENCIL_REF_SHIFT = 6, // 8 bits
    W0_SRC_BLEND_SHIFT = 14,  // 4 bits each, BLEND_*
    W0_DST_BLEND_SHIFT = 18,
    W0_SRC_ALPHA_BLEND_SHIFT = 22,
    W0_DST_ALPHA_BLEND_SHIFT = 26,
  };
  // word1
  enum : uint32_t
  {
    W1_BLEND_OP_SHIFT = 0,       // 3 bits, BLENDOP_*
    W1_ALPHA_BLEND_OP_SHIFT = 3, // 3 bits
    W1_CULL_SHIFT = 6,           // 2 bits, CULL_*
    W1_BLEND = 1u << 8,
    W1_SEPARATE_ALPHA = 1u << 9,
    W1_DEPTH_BOUNDS = 1u << 10,
    W1_DEPTH_CLIP = 1u << 16, // clear: depth clamp
    W1_SCISSOR = 1u << 17,
  };
  // stencil: bits 0-3 compare (0 = test off), 4-7 fail op - 1, 8-11 depth-fail op - 1,
  // 12-15 pass op - 1.
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  uint32_t colorWriteMask = 0xFFFFFFFFu; // 4 bits per colour target (r, g, b, a from bit 0)
  float depthBias = 0.f;                 // constant, as a fraction of the depth range
  float slopeDepthBias = 0.f;
  uint16_t stencil = 0;
  uint8_t stencilReadMask = 0xFF;
  uint8_t stencilWriteMask = 0xFF;
};
static_assert(sizeof(RenderStateDesc) == 24, "the description is 24 bytes");

// Bits 0-23 the pool index, 24-31 its generation; -1 (as unsigned) when creation failed.
typedef uint32_t RenderStateId;
inline constexpr RenderStateId BAD_RENDER_STATE_ID = 0xFFFFFFFFu;

namespace d3d
{
// A new id for a copy of the description (equal descriptions are not merged).
RenderStateId create_render_state(const RenderStateDesc &desc);
// Makes a created state the requested one (the id is not validated). True.
bool set_render_state(RenderStateId id);
void clear_render_states();

// Single setters of the requested state; each returns true.
bool set_cull_mode(int mode);
bool set_depth_bias(float bias);
bool set_slope_depth_bias(float bias);
bool set_depth_write(bool on);
bool set_depth_test(bool on);
bool set_depth_func(int cmpf);
bool set_blend_op(int op);
bool set_alpha_blend_op(int op);
bool set_depth_clip(bool on);
bool set_stencil_test(bool on);
bool set_stencil_func(int cmpf, int ref, uint32_t mask);
bool set_stencil_ref(int ref);
// The stencil mask only gains bits: it becomes the old mask OR the argument.
bool set_stencil_write_mask(uint32_t mask);
bool set_stencil_ops(int fail, int depth_fail, int pass);
bool set_blend_factors(int src, int dst);
bool set_alpha_blend_factors(int src, int dst);
bool set_blend(bool on);
bool set_separate_alpha_blend(bool on);
bool set_color_write_mask(uint32_t mask);
bool toggle_cull_flip();

// Sent to GL at once. The depth-bounds calls do nothing where the test is not supported.
bool set_depth_bounds_test(bool on);
bool set_depth_bounds(float zmin, float zmax);
bool set_blend_factor_color(E3DCOLOR c);
bool is_depth_bounds_supported();
// This driver never loses its device: false.
bool is_device_lost();
// Returns the negation of its argument (the frame loop's scene mark).
bool set_scene_draw_flag(bool on);
} // namespace d3d
