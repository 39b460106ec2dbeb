// Emulated state blocks, their pools and the registries of materials and elements.
#include <shaders/vx_shStateBlock.h>

#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_sbuffer.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>

#include <algorithm>
#include <atomic>
#include <string.h>
#include <unordered_set>

namespace
{
// A slice of a data pool: psCount items followed by vsCount items. The position first counts
// items, not floats, so for constants it is multiplied by four. Counts are single bytes, which is
// why the add functions clamp to 255.
struct StateEntry
{
  uint32_t first;
  uint8_t psCount, vsCount, psBase, vsBase;
};

// Blocks refer to texture and constant states by index, and those states refer to the data vectors
// by position. Entries are appended and stay in place until clear_state_block_pools, so an index
// keeps its meaning until then.
struct Pools
{
  std::vector<D3dResource *> texData;
  std::vector<StateEntry> texStates;
  std::vector<float> constData; // four floats per value
  std::vector<StateEntry> constStates;
  // Parallel to constStates but grown on demand; null means no buffer was made for that state. The
  // pool owns the buffers and destroys them when it is cleared.
  std::vector<Sbuffer *> constBuffers;
  std::vector<EmulatedStateBlock> blocks;
  int deleted = 0;
  std::unordered_set<ScriptedShaderMaterial *> materials;
  std::unordered_set<ScriptedShaderElement *> elements;
};
Pools &pools()
{
  // Entry 0 of each pool is the empty one from the start, as after a reset: the empty block
  // (what an illegal instruction gives) must never name another block's textures.
  static Pools *p = [] {
    // Never deleted, so the registries can still be used while other static objects are being
    // destroyed.
    Pools *n = new Pools;
    n->texStates.push_back(StateEntry{0, 0, 0, 0, 0});
    n->constStates.push_back(StateEntry{0, 0, 0, 0, 0});
    n->blocks.push_back({-1, 0, 0, 0});
    return n;
  }();
  return *p;
}
// Index of the current block, or -1 for none. It is atomic because the getter and setter work
// without taking the lock.
std::atomic<int> current_block{-1};
CriticalSection *st_lock = nullptr;

// Holds the lock for a scope, so early returns release it too. Before init_shader_state_block_lock
// has run, it does nothing.
struct Locked
{
  Locked() { lock_shader_state_blocks(); }
  ~Locked() { unlock_shader_state_blocks(); }
};

// Finds a state with the same counts, bases and data, or appends a new one, and returns its index.
// ps and vs must not point into data, because the resize may move that storage before the copy.
template <typename Item>
int add_state(std::vector<Item> &data, std::vector<StateEntry> &states, int itemSize, const Item *ps, int psBase,
  int psCount, const Item *vs, int vsBase, int vsCount)
{
  const size_t n = size_t(itemSize);
  // A null source appends room without copying: such a state is never shared.
  if ((ps || psCount == 0) && (vs || vsCount == 0))
    for (size_t i = 0; i < states.size(); i++)
    {
      const StateEntry &e = states[i];
      // Bases are stored in one byte, so the arguments are narrowed the same way before comparing.
      if (e.psCount != psCount || e.vsCount != vsCount || e.psBase != uint8_t(psBase) || e.vsBase != uint8_t(vsBase))
        continue;
      const Item *p = data.data() + e.first * n;
      // The comparison is bitwise: 0.0 and -0.0 count as different values. The vertex items start
      // right after the pixel items, so with psCount = 2 and n = 4 they begin at p + 8.
      if ((psCount == 0 || memcmp(p, ps, sizeof(Item) * n * size_t(psCount)) == 0) &&
          (vsCount == 0 || memcmp(p + psCount * n, vs, sizeof(Item) * n * size_t(vsCount)) == 0))
        return int(i);
    }
  const uint32_t first = uint32_t(data.size() / n);
  states.push_back({first, uint8_t(psCount), uint8_t(vsCount), uint8_t(psBase), uint8_t(vsBase)});
  data.resize(data.size() + n * size_t(psCount + vsCount));
  // Taken after the resize, since the resize can move the storage. Room without a source stays
  // zero or null.
  Item *dst = data.data() + first * n;
  if (ps && psCount)
    memcpy(dst, ps, sizeof(Item) * n * size_t(psCount));
  if (vs && vsCount)
    memcpy(dst + n * size_t(psCount), vs, sizeof(Item) * n * size_t(vsCount));
  return int(states.size() - 1);
}
} // namespace

// A second call does nothing while the lock exists. Creation itself is not guarded, so it has to
// finish before several threads use the pools.
void init_shader_state_block_lock()
{
  if (st_lock)
    return;
  st_lock = new CriticalSection;
  create_critical_section(st_lock, "shaderStBlockCritSec");
}
void term_shader_state_block_lock()
{
  if (!st_lock)
    return;
  destroy_critical_section(st_lock);
  delete st_lock;
  st_lock = nullptr;
}
void lock_shader_state_blocks()
{
  if (st_lock)
    enter_critical_section(st_lock);
}
void unlock_shader_state_blocks()
{
  if (st_lock)
    leave_critical_section(st_lock);
}

int add_tex_state(D3dResource *const *ps, int psBase, int psCount, D3dResource *const *vs, int vsBase, int vsCount)
{
  Pools &p = pools();
  psCount = std::clamp(psCount, 0, 255);
  vsCount = std::clamp(vsCount, 0, 255);
  return add_state<D3dResource *>(p.texData, p.texStates, 1, ps, psBase, psCount, vs, vsBase, vsCount);
}

// Counts and positions are in values of four floats, so psCount = 2 reads eight floats from ps.
int add_const_state(const float *ps, int psBase, int psCount, const float *vs, int vsBase, int vsCount)
{
  Pools &p = pools();
  psCount = std::clamp(psCount, 0, 255);
  vsCount = std::clamp(vsCount, 0, 255);
  return add_state<float>(p.constData, p.constStates, 4, ps, psBase, psCount, vs, vsBase, vsCount);
}

// Puts the vertex part of constant state i in a buffer, once. A state with no vertex values, or a
// failed creation, is logged and leaves the slot null, so a later call tries again.
void create_static_const_buffer(int i)
{
  Pools &p = pools();
  if (i < 0 || size_t(i) >= p.constStates.size())
    return;
  if (p.constBuffers.size() <= size_t(i))
    p.constBuffers.resize(size_t(i) + 1, nullptr);
  if (p.constBuffers[size_t(i)])
    return;
  const StateEntry &e = p.constStates[size_t(i)];
  Sbuffer *buf = e.vsCount ? d3d::create_sbuffer(16, e.vsCount, 0x44020, 0, "staticCbuf") : nullptr;
  if (!buf)
  {
    logerr("Could not create Sbuffer for const buf.");
    return;
  }
  void *ptr = nullptr;
  if (buf->lock(0, uint32_t(16 * e.vsCount), &ptr, 0x14) && ptr)
  {
    // Skips the pixel values: with first = 3 and psCount = 2 the copy starts at float 20, and
    // vsCount = 5 copies 80 bytes.
    memcpy(ptr, p.constData.data() + (e.first + e.psCount) * 4, size_t(16 * e.vsCount));
    buf->unlock();
  }
  p.constBuffers[size_t(i)] = buf;
}

Sbuffer *get_static_const_buffer(int i)
{
  Pools &p = pools();
  return i >= 0 && size_t(i) < p.constBuffers.size() ? p.constBuffers[size_t(i)] : nullptr;
}

// Returns the block with this exact triple and adds a reference, or appends one with a count of 1.
// A block whose count fell to zero keeps its slot and can be found again here.
int add_emulated_state_block(int32_t rs, int tex, int cst)
{
  Locked g;
  Pools &p = pools();
  for (size_t i = 0; i < p.blocks.size(); i++)
  {
    EmulatedStateBlock &b = p.blocks[i];
    if (b.renderState == rs && b.texState == tex && b.constState == cst)
    {
      // The count stops at 65535 instead of wrapping to zero.
      b.refCount = uint16_t(std::min(int(b.refCount) + 1, 0xFFFF));
      return int(i);
    }
  }
  // Grows by half with a minimum of five: capacity goes from 0 to 5 and from 10 to 15. Growth
  // moves the blocks, so pointers from get_emulated_state_block become stale.
  if (p.blocks.size() == p.blocks.capacity())
    p.blocks.reserve(std::max<size_t>(5, p.blocks.capacity() + p.blocks.capacity() / 2));
  p.blocks.push_back({rs, uint16_t(tex), uint16_t(cst), 1});
  return int(p.blocks.size() - 1);
}

// Drops one reference. The slot is not removed, because removing it would shift the indexes of
// later blocks.
void release_emulated_state_block(int i)
{
  Locked g;
  Pools &p = pools();
  if (i < 0 || size_t(i) >= p.blocks.size())
    return;
  EmulatedStateBlock &b = p.blocks[size_t(i)];
  if (b.refCount > 0)
  {
    b.refCount--;
    if (b.refCount > 0)
      return;
  }
  else
    logwarn("trying to remove deleted/broken state block, refCount = %d", int(b.refCount));
  p.deleted++;
  int expected = i;
  // Clears the current block just when it is still this one, in a single atomic step, so a
  // different index set meanwhile is kept.
  current_block.compare_exchange_strong(expected, -1);
}

void apply_const_state(int i)
{
  Pools &p = pools();
  if (i < 0 || size_t(i) >= p.constStates.size())
    return;
  // A state with a buffer binds it to both stages and skips the separate constants.
  if (Sbuffer *cb = get_static_const_buffer(i))
  {
    d3d::set_const_buffer(STAGE_VS, 1, cb);
    d3d::set_const_buffer(STAGE_PS, 1, cb);
    return;
  }
  const StateEntry &e = p.constStates[size_t(i)];
  const float *v = p.constData.data() + e.first * 4;
  if (e.psCount)
    d3d::set_const(STAGE_PS, e.psBase, v, e.psCount);
  else if (e.psBase == 0xFF && e.vsBase == 0xFF)
    return;
  if (e.vsCount)
    d3d::set_const(STAGE_VS, e.vsBase, v + e.psCount * 4, e.vsCount);
}

// Sends textures, constants and render state to the device, in that order. It does not change the
// current block index; callers that track it use set_current_state_block.
void apply_emulated_state_block(int index)
{
  Pools &p = pools();
  if (index < 0 || size_t(index) >= p.blocks.size())
    return;
  // A copy rather than a reference, so a pool that grows during the calls below cannot leave it
  // dangling.
  const EmulatedStateBlock b = p.blocks[size_t(index)];
  if (b.texState < p.texStates.size())
  {
    const StateEntry &t = p.texStates[b.texState];
    D3dResource *const *tex = p.texData.data() + t.first;
    // Null entries are passed on as well, so a gap in the range still reaches set_tex.
    for (int k = 0; k < t.psCount; k++)
      d3d::set_tex(STAGE_PS, t.psBase + k, tex[k]);
    for (int k = 0; k < t.vsCount; k++)
      d3d::set_tex(STAGE_VS, t.vsBase + k, tex[t.psCount + k]);
  }
  apply_const_state(b.constState);
  set_cached_render_state(CachedRenderStateId(b.renderState));
}

const EmulatedStateBlock *get_emulated_state_block(int index)
{
  Pools &p = pools();
  return index >= 0 && size_t(index) < p.blocks.size() ? &p.blocks[size_t(index)] : nullptr;
}
int get_emulated_state_block_count() { return int(pools().blocks.size()); }
int get_deleted_state_block_count() { return pools().deleted; }
void reserve_emulated_state_blocks(int count)
{
  Locked g;
  if (count > 0 && pools().blocks.capacity() < size_t(count))
    pools().blocks.reserve(size_t(count));
}

// Puts the pools back to their first state with the empty entry at index 0. Indexes and views
// handed out earlier are no longer valid afterwards. The material and element registries are left
// alone.
void clear_state_block_pools()
{
  Pools &p = pools();
  p.texData.clear();
  p.texStates.assign(1, StateEntry{0, 0, 0, 0, 0});
  for (Sbuffer *b : p.constBuffers)
    if (b)
      b->destroy();
  p.constBuffers.clear();
  p.constData.clear();
  p.constStates.assign(1, StateEntry{0, 0, 0, 0, 0});
  p.blocks.clear();
  p.blocks.push_back({-1, 0, 0, 0});
  p.deleted = 0;
  current_block = -1;
}

// The view points into the pool and lasts until the next added texture state or a clear. On a bad
// index, out is untouched.
bool get_tex_state(int i, TexStateView &out)
{
  Pools &p = pools();
  if (i < 0 || size_t(i) >= p.texStates.size())
    return false;
  const StateEntry &e = p.texStates[size_t(i)];
  out = {p.texData.data() + e.first, e.psBase, e.psCount, p.texData.data() + e.first + e.psCount, e.vsBase, e.vsCount};
  return true;
}
bool get_const_state(int i, ConstStateView &out)
{
  Pools &p = pools();
  if (i < 0 || size_t(i) >= p.constStates.size())
    return false;
  const StateEntry &e = p.constStates[size_t(i)];
  const float *v = p.constData.data() + e.first * 4;
  out = {v, e.psBase, e.psCount, v + e.psCount * 4, e.vsBase, e.vsCount};
  return true;
}

int get_current_state_block() { return current_block; }
void set_current_state_block(int index) { current_block = index; }
void reset_cached_state_block() { current_block = -1; }

void register_shader_material(ScriptedShaderMaterial *m)
{
  Locked g;
  pools().materials.insert(m);
}
void unregister_shader_material(ScriptedShaderMaterial *m)
{
  Locked g;
  pools().materials.erase(m);
}
void register_shader_element(ScriptedShaderElement *e)
{
  Locked g;
  pools().elements.insert(e);
}
void unregister_mat_elem(ScriptedShaderElement *e)
{
  Locked g;
  Pools &p = pools();
  // An empty registry is taken as a sign of shutdown: the late call is logged and nothing is
  // erased.
  if (p.elements.empty())
  {
    logmessage(make_log_tag("SHST"), "unregister_mat_elem(%p) called after mat system was shutdown", (const void *)e);
    return;
  }
  p.elements.erase(e);
}
// Returns a copy made under the lock, so the caller can walk it while others register or
// unregister. The order is unspecified, and the pointers are not owned.
std::vector<ScriptedShaderMaterial *> get_registered_shader_materials()
{
  Locked g;
  return {pools().materials.begin(), pools().materials.end()};
}
std::vector<ScriptedShaderElement *> get_registered_shader_elements()
{
  Locked g;
  return {pools().elements.begin(), pools().elements.end()};
}
// Forgets the pointers without deleting the objects behind them.
void clear_shader_registries()
{
  Locked g;
  pools().materials.clear();
  pools().elements.clear();
}
