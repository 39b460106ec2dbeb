// Render-state cache: handles for descriptions, driver states per override.
#include <shaders/vx_renderStateCache.h>
#include <shaders/vx_shStateBlock.h>

#include <string.h>
#include <unordered_map>
#include <vector>

namespace
{
// Hashes n raw bytes by multiplying and then xoring byte by byte. Each byte is sign-extended
// first, so 0xFF enters as 0xFFFFFFFF. The first byte is read before the loop, so n must be at
// least 1. The last multiplication wraps at 64 bits and its upper half is returned.
uint32_t desc_hash(const void *p, size_t n)
{
  const auto *b = static_cast<const int8_t *>(p);
  uint32_t h = 0x050C5D1Fu ^ uint32_t(int32_t(b[0]));
  for (size_t i = 1; i < n; i++)
    h = (h * 16777619u) ^ uint32_t(int32_t(b[i]));
  return uint32_t((uint64_t(h) * 0x9E3779B97F4A7C15ull) >> 32);
}
// Equality is over the raw bytes, as is the hash, so padding and the sign of a zero count: a bias
// of -0.0 and one of 0.0 make two keys.
struct DescKey
{
  RenderStateDesc d;
  bool operator==(const DescKey &o) const { return memcmp(&d, &o.d, sizeof(d)) == 0; }
};
struct DescHash
{
  size_t operator()(const DescKey &k) const { return desc_hash(&k.d, sizeof(k.d)); }
};
struct OverrideHash
{
  size_t operator()(int32_t id) const { return desc_hash(&id, 4); }
};
struct Entry
{
  RenderStateDesc desc;
  RenderStateId driver;
};
// One base description with its variants. Key -1 holds the base itself and is filled as soon as
// the slot is made; other keys are override ids, whose top byte is a generation, so 0x00000005 and
// 0x01000005 have separate entries.
struct Slot
{
  std::unordered_map<int32_t, Entry, OverrideHash> byOverride;
  uint8_t generation = 0;
};

// Created on first use, kept until exit.
struct Cache
{
  std::vector<Slot> slots;
  std::unordered_map<DescKey, CachedRenderStateId, DescHash> handles;
  // Driver states made for overridden descriptions. They take no slot and no handle, and two base
  // and override pairs that end in the same description share one driver state.
  std::unordered_map<DescKey, RenderStateId, DescHash> derived;
  CachedRenderStateId current = BAD_CACHED_RENDER_STATE;
  uint8_t stencilRef = 0;
};
Cache &cache()
{
  static Cache *c = new Cache;
  return *c;
}
// 2^24, the number of indices that fit below the generation byte of a handle.
constexpr uint32_t MAX_SLOTS = 0x1000000u;

// A handle is the slot index in the low 24 bits and the slot's generation in the top 8; both must
// match a slot that exists.
bool valid(const Cache &c, CachedRenderStateId h)
{
  const uint32_t i = h & 0xFFFFFF;
  return h != BAD_CACHED_RENDER_STATE && i < c.slots.size() && c.slots[i].generation == (h >> 24);
}
} // namespace

RenderStateDesc default_render_state_desc()
{
  RenderStateDesc d;
  d.word0 = 0x0484801Fu;
  d.word1 = 0x00010049u;
  d.colorWriteMask = 0xFFFFFFFFu;
  d.depthBias = d.slopeDepthBias = 0.f;
  d.stencil = 0;
  d.stencilReadMask = d.stencilWriteMask = 0;
  return d;
}

// Equal descriptions get the same handle, so a driver state is created only for a description not
// seen before. Returns BAD_CACHED_RENDER_STATE when the slot indices run out.
CachedRenderStateId create_cached_render_state(const RenderStateDesc &desc)
{
  Cache &c = cache();
  auto it = c.handles.find(DescKey{desc});
  if (it != c.handles.end() && valid(c, it->second))
    return it->second;
  if (c.slots.size() >= MAX_SLOTS)
    return BAD_CACHED_RENDER_STATE;
  const uint32_t index = uint32_t(c.slots.size());
  c.slots.emplace_back();
  c.slots.back().byOverride.emplace(-1, Entry{desc, d3d::create_render_state(desc)});
  const CachedRenderStateId h = index | uint32_t(c.slots.back().generation) << 24;
  c.handles[DescKey{desc}] = h;
  return h;
}

// Sends the driver state for h under the override current at this moment, deriving it on first
// use. The handle is remembered as current even when it is invalid, but then the driver is left as
// it was.
void set_cached_render_state(CachedRenderStateId h)
{
  Cache &c = cache();
  c.current = h;
  if (!valid(c, h))
    return;
  const int32_t o = int32_t(get_current_render_state_override());
  Slot *s = &c.slots[h & 0xFFFFFF];
  auto it = s->byOverride.find(o);
  if (it == s->byOverride.end())
  {
    // Copied, not referenced: the call below goes through create_cached_render_state, which can
    // grow the slot vector, and it adds to this slot's map. The slot pointer and the iterator are
    // both looked up again afterwards for the same reason.
    const RenderStateDesc base = s->byOverride.at(-1).desc;
    make_override_render_state(base, RenderStateOverrideId(o));
    s = &c.slots[h & 0xFFFFFF];
    it = s->byOverride.find(o);
    if (it == s->byOverride.end())
      return;
  }
  d3d::set_render_state(it->second.driver);
}

RenderStateDesc get_cached_render_state_desc(CachedRenderStateId h)
{
  Cache &c = cache();
  if (!valid(c, h))
    return default_render_state_desc();
  return c.slots[h & 0xFFFFFF].byOverride.at(-1).desc;
}

CachedRenderStateId get_current_cached_render_state() { return cache().current; }
int get_cached_render_state_count() { return int(cache().slots.size()); }

void set_shader_stencil_ref(uint8_t value)
{
  cache().stencilRef = value;
  d3d::set_stencil_ref(value);
}

// Looks only among the derived states; the base states in the slots are kept apart and are not
// found here.
RenderStateId get_driver_render_state(const RenderStateDesc &desc)
{
  Cache &c = cache();
  auto it = c.derived.find(DescKey{desc});
  if (it != c.derived.end())
    return it->second;
  const RenderStateId id = d3d::create_render_state(desc);
  c.derived.emplace(DescKey{desc}, id);
  return id;
}

// Prepares the variant of desc for override o, so that a later set_cached_render_state finds it
// ready. The base gets its slot first if it has none. With o of -1 only that base is made, and an
// existing variant for o is replaced.
void make_override_render_state(const RenderStateDesc &desc, RenderStateOverrideId o)
{
  const CachedRenderStateId h = create_cached_render_state(desc);
  Cache &c = cache();
  if (int32_t(o) == -1 || !valid(c, h))
    return;
  const RenderStateDesc d2 = apply_render_state_override(get_render_state_override(o), desc);
  const RenderStateId id = get_driver_render_state(d2);
  c.slots[h & 0xFFFFFF].byOverride[int32_t(o)] = Entry{d2, id};
}

// Works on a copy of src and changes just the fields whose flags are set, except for the colour
// mask, which is combined every time. The order of the steps matters where two flags touch one
// field.
RenderStateDesc apply_render_state_override(const RenderStateOverride &o, const RenderStateDesc &src)
{
  RenderStateDesc d = src;
  using D = RenderStateDesc;
  auto setField = [](uint32_t &w, int shift, uint32_t bits, uint32_t v) {
    // Clears the field and writes the low bits of v, so a value that is too wide cannot spill into
    // its neighbours: w 0xABCD, shift 4, 4 bits and v 0x12 give 0xAB2D.
    w = (w & ~(((1u << bits) - 1) << shift)) | ((v & ((1u << bits) - 1)) << shift);
  };
  if (o.flags & RSO_BLEND)
  {
    d.word1 |= D::W1_BLEND;
    setField(d.word0, D::W0_SRC_BLEND_SHIFT, 4, o.srcBlend);
    setField(d.word0, D::W0_DST_BLEND_SHIFT, 4, o.dstBlend);
  }
  if (o.flags & RSO_FLIP_CULL)
  {
    const uint32_t cull = (d.word1 >> D::W1_CULL_SHIFT) & 3;
    // Swaps 2 and 3 and keeps 1; 0 becomes 2. The CULL_NONE step comes later, so it wins when both
    // flags are set.
    setField(d.word1, D::W1_CULL_SHIFT, 2, cull == 2 ? 3 : cull == 1 ? 1 : 2);
  }
  if (o.flags & RSO_CULL_NONE)
    setField(d.word1, D::W1_CULL_SHIFT, 2, CULL_NONE);
  if (o.flags & RSO_Z_BIAS)
  {
    d.depthBias = o.zBias;
    d.slopeDepthBias = o.slopeZBias;
  }
  // The depth byte carries two values: 0x43 means a sample count field of 4 here and a depth
  // function of 3 in the next step.
  if (o.flags & RSO_FORCED_SAMPLE_COUNT)
    setField(d.word1, 11, 4, o.depth >> 4);
  if (o.flags & RSO_Z_FUNC)
    setField(d.word0, D::W0_DEPTH_FUNC_SHIFT, 4, o.depth & 0xF);
  if (o.flags & RSO_BLEND_OP)
    setField(d.word1, D::W1_BLEND_OP_SHIFT, 3, o.blendOp & 7);
  if (o.flags & RSO_BLEND_OP_ALPHA)
    setField(d.word1, D::W1_ALPHA_BLEND_OP_SHIFT, 3, o.blendOpAlpha & 7);
  if (o.flags & RSO_BLEND_SEPARATE_ALPHA)
  {
    d.word1 |= D::W1_SEPARATE_ALPHA;
    setField(d.word0, D::W0_SRC_ALPHA_BLEND_SHIFT, 4, o.srcBlendAlpha);
    setField(d.word0, D::W0_DST_ALPHA_BLEND_SHIFT, 4, o.dstBlendAlpha);
  }
  if (o.flags & RSO_Z_TEST_DISABLE)
    d.word0 &= ~uint32_t(D::W0_DEPTH_TEST);
  if (o.flags & RSO_CONSERVATIVE)
    d.word1 |= 1u << 15;
  if (o.flags & RSO_Z_BOUNDS_ENABLE)
    d.word1 |= D::W1_DEPTH_BOUNDS;
  if (o.flags & RSO_Z_WRITE_DISABLE)
    d.word0 &= ~uint32_t(D::W0_DEPTH_WRITE);
  if (o.flags & RSO_Z_CLAMP_ENABLE)
    d.word1 &= ~uint32_t(D::W1_DEPTH_CLIP);
  if (o.flags & RSO_STENCIL)
  {
    // The three upper nibbles go down by one and the lowest stays: 0x4321 becomes 0x3211. A nibble
    // of 0 wraps to 0xF, as setField keeps four bits.
    uint32_t s = o.stencil & 0xFFFF;
    for (int shift = 4; shift <= 12; shift += 4)
      setField(s, shift, 4, ((s >> shift) & 0xF) - 1);
    d.stencil = uint16_t(s);
    d.stencilReadMask = uint8_t(o.stencil >> 16);
    d.stencilWriteMask = uint8_t(o.stencil >> 24);
    setField(d.word0, D::W0_STENCIL_REF_SHIFT, 8, cache().stencilRef);
  }
  // No flag guards this, so an override can only take colour channels away, and a mask of 0 turns
  // all colour writes off.
  d.colorWriteMask = src.colorWriteMask & o.colorMask;
  if (o.flags & RSO_SCISSOR)
    d.word1 |= D::W1_SCISSOR;
  return d;
}
