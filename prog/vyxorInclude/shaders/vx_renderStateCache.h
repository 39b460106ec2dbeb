#pragma once
// The shader layer's render-state cache: a stable handle per distinct 24-byte description
// (bits 0-23 slot index, 24-31 its generation; -1 none), the driver state created once behind
// it, and one derived driver state per (handle, override) pair. Render-state overrides force
// some fields of every state applied while one is current; equal overrides share one
// reference-counted id.
//
// Threads: the render thread.
#include <3d/vx_renderState.h>

#include <stdint.h>

typedef uint32_t CachedRenderStateId;
typedef uint32_t RenderStateOverrideId;
inline constexpr uint32_t BAD_CACHED_RENDER_STATE = 0xFFFFFFFFu;
inline constexpr uint32_t BAD_RENDER_STATE_OVERRIDE = 0xFFFFFFFFu;

// The default description (what an invalid handle answers).
RenderStateDesc default_render_state_desc();

CachedRenderStateId create_cached_render_state(const RenderStateDesc &desc);
void set_cached_render_state(CachedRenderStateId h);
RenderStateDesc get_cached_render_state_desc(CachedRenderStateId h);
CachedRenderStateId get_current_cached_render_state();
int get_cached_render_state_count();
void set_shader_stencil_ref(uint8_t value);
RenderStateId get_driver_render_state(const RenderStateDesc &desc);
void make_override_render_state(const RenderStateDesc &desc, RenderStateOverrideId o);

// Override flags.
enum : uint16_t
{
  RSO_Z_TEST_DISABLE = 0x0001,
  RSO_Z_WRITE_DISABLE = 0x0002,
  RSO_Z_BOUNDS_ENABLE = 0x0004,
  RSO_Z_CLAMP_ENABLE = 0x0008,
  RSO_Z_FUNC = 0x0010,
  RSO_Z_BIAS = 0x0020,
  RSO_STENCIL = 0x0040,
  RSO_BLEND_OP = 0x0080,
  RSO_BLEND_OP_ALPHA = 0x0100,
  RSO_BLEND = 0x0200,
  RSO_BLEND_SEPARATE_ALPHA = 0x0400,
  RSO_CULL_NONE = 0x0800,
  RSO_FLIP_CULL = 0x1000,
  RSO_FORCED_SAMPLE_COUNT = 0x2000,
  RSO_CONSERVATIVE = 0x4000,
  RSO_SCISSOR = 0x8000,
};

struct RenderStateOverride
{
  uint16_t flags = 0;
  uint8_t depth = 0; // low nibble depth compare, high nibble word-1 bits 11-14
  uint8_t blendOp = 0;
  uint8_t blendOpAlpha = 0;
  uint8_t srcBlend = 0, dstBlend = 0;
  uint8_t srcBlendAlpha = 0, dstBlendAlpha = 0;
  uint8_t pad[3] = {};
  uint32_t colorMask = 0xFFFFFFFFu;
  uint32_t stencil = 0; // bits 0-15 function and ops (4 bits each), 16-23 read mask, 24-31 write mask
  float zBias = 0.f, slopeZBias = 0.f;
};
static_assert(sizeof(RenderStateOverride) == 28, "the override record has no hidden padding");

RenderStateDesc apply_render_state_override(const RenderStateOverride &o, const RenderStateDesc &d);

RenderStateOverrideId create_render_state_override(const RenderStateOverride &o);
bool destroy_render_state_override(RenderStateOverrideId &id);
bool set_render_state_override(RenderStateOverrideId id);
RenderStateOverrideId get_current_render_state_override();
RenderStateOverride get_render_state_override(RenderStateOverrideId id);
bool is_render_state_override_valid(RenderStateOverrideId id);
int get_render_state_override_refcount(RenderStateOverrideId id);
