// Texture tags, load states and priorities, load checks and walks over the managed table.
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMetaData.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>

#include "internal/texMgrTable.h"

#include <string.h>

using namespace texmgr;

std::atomic<int> pendingTexCount[3];
std::atomic<int> texLoadActive[3];

namespace
{
constexpr int TAG_COUNT = 16;
constexpr int TAG_STACK_DEPTH = 16;

// Each thread has its own stack, zeroed at thread start, so a thread that pushed nothing marks
// textures with no tag. saved holds the earlier masks, which lets a pop restore exactly what a
// push changed.
struct TagStack
{
  uint32_t mask;
  int depth;
  uint32_t saved[TAG_STACK_DEPTH];
};
thread_local TagStack tag_stack;

// Per tag, how many textures carry it and how many rises of the load level they had. Tags 16 to 31
// fit in the masks but have no counters.
std::atomic<int> tag_count[TAG_COUNT];
std::atomic<int> tag_loads[TAG_COUNT];

// The loaded level, refreshed from the texture: data the driver dropped counts as none.
int refreshed_ld_state(ManagedTexRec &r)
{
  int st = r.ldState.load();
  if (st >= 0)
    if (BaseTexture *t = as_texture(r.d3dRes.load()))
      if (t->getCurrentQuality() < 0)
      {
        r.ldState.store(-1);
        st = -1;
      }
  return st;
}
} // namespace

void push_tex_tag(int tag)
{
  TagStack &s = tag_stack;
  // A push beyond 16 levels changes neither the mask nor the depth.
  if (s.depth >= TAG_STACK_DEPTH)
    return;
  s.saved[s.depth++] = s.mask;
  s.mask |= 1u << (tag & 31);
}

void pop_tex_tag()
{
  TagStack &s = tag_stack;
  if (s.depth > 0)
    s.mask = s.saved[--s.depth];
}

uint32_t mark_tex_with_cur_tags(int idx)
{
  uint32_t mask = tag_stack.mask;
  if (!mask || !valid_index(idx))
    return mask;
  ManagedTexRec &r = rec(idx);
  // fetch_or returns the mask from before, so when two threads mark one texture only the one that
  // really set the bit counts it. With mask 6 and old 2, added is 4 and only tag 2 is counted.
  uint32_t old = r.tagMask.fetch_or(mask);
  uint32_t added = mask & ~old;
  for (int t = 0; t < TAG_COUNT; t++)
    if (added & (1u << t))
      tag_count[t].fetch_add(1);
  return mask;
}

void clear_tex_tag(int tag)
{
  if (tag < 0 || tag >= 32)
    return;
  uint32_t bit = 1u << tag;
  for (int idx = 0, n = count(); idx < n; idx++)
  {
    ManagedTexRec &r = rec(idx);
    // The count falls only if fetch_and shows that the bit was set, the counterpart of the marking
    // above. Records without a name are left alone.
    if (has_name(r) && (r.tagMask.fetch_and(~bit) & bit) && tag < TAG_COUNT)
      tag_count[tag].fetch_sub(1);
  }
}

TexTagCounters get_tex_tag_counters(int tag)
{
  if (tag < 0 || tag >= TAG_COUNT)
    return TexTagCounters{0, 0};
  return TexTagCounters{tag_count[tag].load(), tag_loads[tag].load()};
}

void get_tex_ids_by_tag(int tag, Tab<TextureId> &out, bool only_referenced)
{
  out.clear();
  if (tag < 0 || tag >= TAG_COUNT)
    return;
  // The counter limits the walk: it ends once that many textures are found, and a tag no texture
  // carries costs no walk at all.
  int want = tag_count[tag].load();
  if (want <= 0)
    return;
  out.reserve(want);
  uint32_t bit = 1u << tag;
  for (int idx = 0, n = count(); idx < n && out.size() < want; idx++)
  {
    ManagedTexRec &r = rec(idx);
    if (!has_name(r) || !(r.tagMask.load() & bit))
      continue;
    if (only_referenced && r.refCount.load() == 0)
      continue;
    if (out.size() >= out.capacity())
      out.reserve(out.capacity() + (out.capacity() ? out.capacity() / 2 : 16));
    // An id is the record index doubled plus a quality bit, so index 5 gives 10 or 11.
    out.push_back(idx * 2 + texmgr_default_quality);
  }
}

void set_managed_texture_ld_state(int idx, int level)
{
  if (!valid_index(idx))
    return;
  ManagedTexRec &r = rec(idx);
  int old = r.ldState.load(std::memory_order_relaxed);
  // An unchanged level moves no counter, but a named texture that is loaded still has its pending
  // mark cleared. A nameless record goes on, so that its tags can be dropped below.
  if (level == old && has_name(r))
  {
    if (level >= 0)
      r.ldPending.store(0, std::memory_order_relaxed);
    return;
  }
  uint32_t mask = r.tagMask.load(std::memory_order_relaxed);
  for (int t = 0; t < TAG_COUNT && mask; t++)
  {
    uint32_t bit = 1u << t;
    if (!(mask & bit))
      continue;
    // Each rise counts as one load for every counted tag: going from -1 to 3 adds one, not four. A
    // nameless record whose level does not rise gives up its tags instead, which keeps tag_count
    // in step with the masks.
    if (old < level)
      tag_loads[t].fetch_add(1);
    else if (!has_name(r))
    {
      if (r.tagMask.fetch_and(~bit) & bit)
        tag_count[t].fetch_sub(1);
    }
  }
  r.ldState.store(int16_t(level), std::memory_order_relaxed);
  if (level >= 0)
    r.ldPending.store(0, std::memory_order_relaxed);
}

// True only if the priority really changed. The factory is asked first, and the record keeps its
// old value when it refuses.
bool set_managed_texture_load_prio(TextureId id, int prio)
{
  if (id < 0 || !valid_index(id >> 1))
    return false;
  ManagedTexRec &r = rec(id >> 1);
  TextureFactory *f = r.factory.load();
  if (!f || prio == r.loadPrio.load())
    return false;
  if (!f->setTexLoadPriority(id, prio))
    return false;
  r.loadPrio.store(int16_t(prio));
  return true;
}

int get_managed_texture_load_prio(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return 0;
  return rec(id >> 1).loadPrio.load();
}

bool check_managed_texture_loaded(TextureId id, int level)
{
  if (id < 0 || !valid_index(id >> 1))
    return false;
  ManagedTexRec &r = rec(id >> 1);
  // The registry lock is held while the resource pointer is read and the texture behind it is
  // asked for its quality.
  RegistryAutoLock g;
  if (!r.d3dRes.load())
    return false;
  return refreshed_ld_state(r) >= level;
}

// An empty list passes. An invalid id fails the check, unless only_referenced is set: then it is
// skipped like a texture nobody holds. One lock covers the whole list.
bool check_managed_textures_loaded(const TextureId *ids, int n, int level, bool only_referenced)
{
  if (n <= 0)
    return true;
  RegistryAutoLock g;
  for (int i = 0; i < n; i++)
  {
    TextureId id = ids[i];
    if (id < 0 || !valid_index(id >> 1))
    {
      if (only_referenced)
        continue;
      return false;
    }
    ManagedTexRec &r = rec(id >> 1);
    if (only_referenced && r.refCount.load() == 0)
      continue;
    if (!r.d3dRes.load() || refreshed_ld_state(r) < level)
      return false;
  }
  return true;
}

void dump_managed_textures(bool skip_free)
{
  RegistryAutoLock g;
  logdbg("======= texture dump start ========");
  int used = 0, freed = 0, failed = 0;
  for (int idx = 0, n = count(); idx < n; idx++)
  {
    ManagedTexRec &r = rec(idx);
    D3dResource *res = r.d3dRes.load();
    int rc = r.refCount.load();
    const char *state;
    // A record with a name is in use. One without a name should have neither references nor a
    // resource; if either is left it is reported as FAIL.
    if (has_name(r))
      state = "USED", used++;
    else if (rc || res)
      state = "FAIL", failed++;
    else
    {
      state = "FREE", freed++;
      if (skip_free)
        continue;
      rc = 0;
    }
    logdbg("#%03d: [%s] Ref=%03d, Ptr=%p, Factory=%p, Name=%s", idx, state, rc, (void *)res, (void *)r.factory.load(),
      r.name ? r.name : "");
  }
  logdbg("=======");
  logdbg("Total: \n  Used: %d\n  Free: %d\n  Errors: %d", used, freed, failed);
  logdbg("=======  texture dump end  ========");
}

void refresh_managed_textures_anisotropy()
{
  RegistryAutoLock g;
  for (int idx = 0, n = count(); idx < n; idx++)
  {
    ManagedTexRec &r = rec(idx);
    BaseTexture *t = as_texture(r.d3dRes.load());
    if (!has_name(r) || !t)
      continue;
    // The name carries the texture's own settings, so they are decoded again and combined with the
    // current anisotropy_base.
    TextureMetaData md;
    md.decodeData(r.name, false);
    t->setAnisotropy(md.anisotropyLevel(anisotropy_base));
  }
}

void adjust_managed_textures_lod_bias(const char *pattern, float bias)
{
  RegistryAutoLock g;
  for (int idx = 0, n = count(); idx < n; idx++)
  {
    ManagedTexRec &r = rec(idx);
    BaseTexture *t = as_texture(r.d3dRes.load());
    // A null pattern matches every named texture; otherwise the pattern may stand anywhere in the
    // name.
    if (!has_name(r) || !t || (pattern && !strstr(r.name, pattern)))
      continue;
    TextureMetaData md;
    md.decodeData(r.name, false);
    // The name holds the bias in thousandths: -500 with a bias of 0.25 sets -0.25. Each call
    // starts from the name's value, so repeated calls do not add up.
    t->setLodBias(md.lodBias / 1000.f + bias);
  }
}

int get_pending_tex_load_count(int prio) { return prio >= 0 && prio < 3 ? pendingTexCount[prio].load() : 0; }

// True when requests of this priority are queued but none is being worked on. The two atomics are
// read one after the other, so the answer is a momentary one.
bool is_tex_load_waiting(int prio)
{
  return prio >= 0 && prio < 3 && pendingTexCount[prio].load() > 0 && !texLoadActive[prio].load();
}
