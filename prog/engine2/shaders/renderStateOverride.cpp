// The pool of render-state overrides and the current override.
#include <shaders/vx_renderStateCache.h>
#include <shaders/vx_shStateBlock.h>

#include <debug/vx_log.h>

#include <deque>
#include <string.h>
#include <unordered_map>
#include <vector>

namespace
{
// Compares the whole record as bytes, so it must have been through normalised first; otherwise
// leftover padding would separate equal overrides.
struct Key
{
  RenderStateOverride o;
  bool operator==(const Key &k) const { return memcmp(&o, &k.o, sizeof(o)) == 0; }
};
struct KeyHash
{
  size_t operator()(const Key &k) const
  {
    // Same arithmetic as desc_hash in the render-state cache, with the multiplication placed after
    // each byte but the last.
    const auto *b = reinterpret_cast<const int8_t *>(&k.o);
    uint32_t h = 0x050C5D1Fu;
    for (size_t i = 0; i + 1 < sizeof(k.o); i++)
      h = (h ^ uint32_t(int32_t(b[i]))) * 16777619u;
    h ^= uint32_t(int32_t(b[sizeof(k.o) - 1]));
    return size_t((uint64_t(h) * 0x9E3779B97F4A7C15ull) >> 32);
  }
};
// While used is true, refs is at least 1. The generation moves on when the last reference goes,
// which makes copies of the old id fail in slot_of.
struct Slot
{
  RenderStateOverride rec;
  uint32_t refs = 0;
  bool used = false;
  uint8_t generation = 0;
};
struct Pool
{
  std::vector<Slot> slots;
  std::deque<uint32_t> freeQueue;
  std::unordered_map<Key, RenderStateOverrideId, KeyHash> map;
  RenderStateOverrideId current = BAD_RENDER_STATE_OVERRIDE;
};
Pool &pool()
{
  static Pool *p = new Pool;
  return *p;
}
constexpr uint32_t MAX_SLOTS = 0x1000000u;
// A freed slot waits until at least 257 are queued, and the oldest goes first. This spreads reuse
// over many slots, so the 8-bit generation of any one of them advances slowly.
constexpr size_t FREE_QUEUE_REUSE = 257;

// Clears the padding and the values whose flags are off, so that records differing only there
// share one id. The depth byte is handled by halves: 0x43 without RSO_Z_FUNC becomes 0x40.
RenderStateOverride normalised(RenderStateOverride o)
{
  memset(o.pad, 0, sizeof(o.pad));
  if (!(o.flags & RSO_Z_BIAS))
    o.zBias = o.slopeZBias = 0.f;
  if (!(o.flags & RSO_FORCED_SAMPLE_COUNT))
    o.depth &= 0x0F;
  if (!(o.flags & RSO_Z_FUNC))
    o.depth &= 0xF0;
  if (!(o.flags & RSO_BLEND_OP))
    o.blendOp = 0;
  if (!(o.flags & RSO_STENCIL))
    o.stencil = 0;
  return o;
}
// Resolves an id to its live slot, or null for a bad, out-of-range or destroyed one. The pointer
// holds only until the slot vector grows.
Slot *slot_of(RenderStateOverrideId id)
{
  Pool &p = pool();
  const uint32_t i = id & 0xFFFFFF;
  if (id == BAD_RENDER_STATE_OVERRIDE || i >= p.slots.size() || !p.slots[i].used || p.slots[i].generation != (id >> 24))
    return nullptr;
  return &p.slots[i];
}
} // namespace

bool is_render_state_override_valid(RenderStateOverrideId id) { return slot_of(id) != nullptr; }

// An equal live override gains a reference and returns its existing id, so each successful create
// needs its own destroy.
RenderStateOverrideId create_render_state_override(const RenderStateOverride &src)
{
  Pool &p = pool();
  const RenderStateOverride o = normalised(src);
  // Destroying an override leaves its map entry behind. slot_of rejects that old id, and the new
  // id then overwrites the entry below.
  auto it = p.map.find(Key{o});
  if (it != p.map.end())
    if (Slot *s = slot_of(it->second))
    {
      s->refs++;
      return it->second;
    }
  uint32_t index;
  if (p.freeQueue.size() >= FREE_QUEUE_REUSE)
  {
    index = p.freeQueue.front();
    p.freeQueue.pop_front();
  }
  else
  {
    if (p.slots.size() >= MAX_SLOTS)
      return BAD_RENDER_STATE_OVERRIDE;
    index = uint32_t(p.slots.size());
    p.slots.emplace_back();
  }
  Slot &s = p.slots[index];
  s.rec = o;
  s.refs = 1;
  s.used = true;
  const RenderStateOverrideId id = uint32_t(s.generation) << 24 | index;
  p.map[Key{o}] = id;
  return id;
}

// Drops one reference and clears the caller's id, also when the call fails. True means a reference
// was dropped, not that the override is gone; false means the id was no longer live.
bool destroy_render_state_override(RenderStateOverrideId &id)
{
  const RenderStateOverrideId was = id;
  id = BAD_RENDER_STATE_OVERRIDE;
  Slot *s = slot_of(was);
  if (!s || s->refs == 0)
    return false;
  if (--s->refs > 0)
    return true;
  s->used = false;
  s->generation++;
  pool().freeQueue.push_back(was & 0xFFFFFF);
  return true;
}

// Makes id current; BAD_RENDER_STATE_OVERRIDE goes back to none. A destroyed id is refused and the
// current one stays. Setting one override over another is logged but still done.
bool set_render_state_override(RenderStateOverrideId id)
{
  Pool &p = pool();
  const bool valid = is_render_state_override_valid(id);
  if (!valid && id != BAD_RENDER_STATE_OVERRIDE)
  {
    logerr("override <%d> already destroyed", int(id));
    return false;
  }
  const bool curValid = is_render_state_override_valid(p.current);
  if (curValid && valid)
    logerr("override already set %d and not reset, resetting!, setting = %d", int(p.current), int(id));
  if (!curValid && p.current != BAD_RENDER_STATE_OVERRIDE)
    logerr("override <%d> already destroyed, without being reset", int(p.current));
  p.current = id;
  // Comes after the new id is stored, so whatever is set from here on reads the new override.
  reset_cached_state_block();
  return true;
}

RenderStateOverrideId get_current_render_state_override() { return pool().current; }

// A dead id gives a default-constructed record, not an error.
RenderStateOverride get_render_state_override(RenderStateOverrideId id)
{
  const Slot *s = slot_of(id);
  return s ? s->rec : RenderStateOverride{};
}

int get_render_state_override_refcount(RenderStateOverrideId id)
{
  const Slot *s = slot_of(id);
  return s ? int(s->refs) : -1;
}
