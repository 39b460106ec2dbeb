// The managed texture table: registration, lookup, acquire and release, eviction and removal.
#include <3d/vx_drv3d.h>
#include <3d/vx_texMetaData.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <util/vx_nameIdTables.h>

#include "internal/nameRwLock.h"
#include "internal/texMgrTable.h"
#include "internal/texNameMap.h"

#include <mutex>
#include <string.h>

int texmgr_default_quality = 1;

namespace texmgr
{
ManagedTexRec *pages[MAX_PAGES];
std::atomic<int> rec_count{0};
SpinLock registry_lock;
} // namespace texmgr

using namespace texmgr;

namespace
{
// Registrations and unregistrations, one at a time (recursive: a factory called while one
// unregisters may release or register another texture).
std::recursive_mutex &reg_mutex()
{
  static std::recursive_mutex m;
  return m;
}
// The name map: lookups share it; only a holder of reg_mutex changes it.
NameRwLock name_lock;
PackedStrings packed_names;
// Frees the packed name block at exit, after the map and the table let go of their names.
struct PackedRelease
{
  ~PackedRelease()
  {
    string_allocator->free(packed_names.data);
    packed_names = PackedStrings();
  }
} packed_release;
TexNameMap name_map;
int free_head = -1;
TextureFactory *default_factory = nullptr;

bool is_packed(const void *p) { return packed_names.contains(p); }

void free_name(char *p)
{
  if (p && !packed_names.contains(p))
    string_allocator->free(p);
}

bool default_release_unref(D3dResource *) { return true; }
int default_pack_bias_group(const char *, bool) { return 0; }
int default_hq_top_level(const DdsxHeader &, int) { return 16; }
void default_hq_header_fixup(DdsxHeader &hdr)
{
  uint8_t *b = reinterpret_cast<uint8_t *>(&hdr);
  int levels = b[16];
  int lq = b[22] & 15;
  int v = (lq > levels ? lq : levels) & 15;
  b[22] = uint8_t((b[22] & 0xF0) | v);
}

// The normalised name and the quality a lookup or an addition uses (-1: the name's own, else
// the default); false for an empty or bad name, or a quality other than 0 and 1.
bool name_and_quality(const char *name, NormName &n, int &quality)
{
  if (!name || !*name || !n.set(name))
    return false;
  if (quality == -1)
    quality = n.quality >= 0 ? n.quality : texmgr_default_quality;
  return quality >= 0 && quality <= 1;
}

// A new record at the end of the table.
int append_record()
{
  int idx = rec_count.load(std::memory_order_relaxed);
  int page = idx >> PAGE_BITS;
  if (page >= MAX_PAGES)
    return -1;
  if (!pages[page])
    pages[page] = new ManagedTexRec[PAGE_SIZE]();
  ManagedTexRec &r = rec(idx);
  r.ldState.store(-1, std::memory_order_relaxed);
  r.nextFree = -1;
  rec_count.store(idx + 1, std::memory_order_release);
  return idx;
}

// Finds the record of a normalised name, adding one when asked (with factory f, and *added
// set). The caller holds reg_mutex when adding.
int find_or_add(const char *file_string, const NormName &n, bool add, TextureFactory *f = nullptr, bool *added = nullptr)
{
  int idx;
  if (add)
    idx = name_map.find(n); // only holders of reg_mutex change the map
  else
  {
    SharedNameLock g(name_lock);
    idx = name_map.find(n);
  }
  if (idx >= 0 || !add)
    return idx;

  // The free list belongs to registration alone (reg_mutex); the record is filled under the
  // registry lock, since the walks over the table read names under it.
  char *name = str_dup(file_string, string_allocator);
  idx = free_head;
  if (idx >= 0)
    free_head = rec(idx).nextFree;
  else
    idx = append_record();
  {
    RegistryAutoLock g;
    if (idx >= 0)
    {
      ManagedTexRec &r = rec(idx);
      r.name = name;
      r.keyHash = n.hash;
      r.factory.store(f, std::memory_order_relaxed);
      r.d3dRes.store(nullptr, std::memory_order_relaxed);
      r.qualityRefs[0].store(0, std::memory_order_relaxed);
      r.qualityRefs[1].store(0, std::memory_order_relaxed);
      r.refCount.store(0, std::memory_order_relaxed);
      r.removed.store(0, std::memory_order_relaxed);
      r.tagMask.store(0, std::memory_order_relaxed);
    }
  }
  if (idx < 0)
  {
    string_allocator->free(name);
    logerr("add_managed_texture(%s): the texture table is full", file_string);
    return -1;
  }
  ExclusiveNameLock g(name_lock);
  name_map.add(n, idx);
  if (added)
    *added = true;
  return idx;
}

int make_id(int idx, int quality) { return idx * 2 + quality; }

// Hands a resource that lost (or was taken from) its record back to whoever made it.
void give_back(TextureFactory *f, D3dResource *res, TextureId id)
{
  if (!res)
    return;
  if (BaseTexture *t = as_texture(res))
  {
    if (f)
      f->releaseTexture(t, id);
    else
      t->destroy();
  }
  else
    res->destroy();
}

void notify_demand(ManagedTexRec &r, TextureId id)
{
  TextureFactory *f = r.factory.load();
  if (!f)
    return;
  int demand = r.refCount.load() < 1 ? -1 : r.qualityRefs[1].load() > 0 ? 1 : r.qualityRefs[0].load() > 0 ? 0 : -1;
  f->scheduleTexLoading(id, demand);
}

// Takes one reference of quality q away when there is one; the previous count.
int take_quality_ref(ManagedTexRec &r, int q)
{
  int c = r.qualityRefs[q].load();
  while (c > 0 && !r.qualityRefs[q].compare_exchange_weak(c, c - 1))
    ;
  return c;
}
// Eviction in two steps: under the registry lock, what goes back (evict_locked); after it,
// the factory call (finish).
struct Eviction
{
  TextureFactory *f = nullptr;
  D3dResource *res = nullptr;
  bool forgotten = false;

  void finish(TextureId id)
  {
    if (!res)
      return;
    if (BaseTexture *t = as_texture(res))
      f->releaseTexture(t, id);
    else if (forgotten)
      res->destroy(); // a buffer: nobody else owns it
  }
};

Eviction evict_locked(int idx)
{
  ManagedTexRec &r = rec(idx);
  Eviction ev;
  TextureFactory *f = r.factory.load();
  D3dResource *res = r.d3dRes.load();
  if (!f || !res || r.refCount.load() != 0)
    return ev;
  BaseTexture *t = as_texture(res);
  if (!t || t->getTID() < 0)
  {
    // Taken first and the count read after: an acquire that raised the count in between
    // either saw the resource gone (and creates it anew under this lock) or is seen here.
    if (!clear_res_if_unreferenced(idx, res))
      return ev;
    ev.forgotten = true;
  }
  ev.f = f;
  ev.res = res;
  return ev;
}
} // namespace

bool (*release_unref_tex_hook)(D3dResource *res) = &default_release_unref;
int (*pack_bias_group_hook)(const char *pack_name, bool patch) = &default_pack_bias_group;
int (*hq_top_level_hook)(const DdsxHeader &hdr, int quality) = &default_hq_top_level;
void (*hq_header_fixup_hook)(DdsxHeader &hdr) = &default_hq_header_fixup;

void set_default_texture_factory(TextureFactory *f)
{
  if (default_factory)
    default_factory->onDefaultFactoryChanged(false);
  default_factory = f;
  if (f)
    f->onDefaultFactoryChanged(true);
}

TextureFactory *get_default_texture_factory() { return default_factory; }

TextureId add_managed_texture(const char *name, TextureFactory *f, int quality)
{
  NormName n;
  if (!name_and_quality(name, n, quality))
    return BAD_TEXTUREID;
  if (!f)
    f = default_factory;
  std::lock_guard<std::recursive_mutex> reg(reg_mutex());
  bool added = false;
  int idx = find_or_add(name, n, true, f, &added);
  if (idx < 0)
    return BAD_TEXTUREID;
  if (added)
    return make_id(idx, quality);
  ManagedTexRec &r = rec(idx);
  {
    RegistryAutoLock g;
    TextureFactory *stored = r.factory.load();
    if (!stored && !r.d3dRes.load())
      r.factory.store(f);
    else if (stored != f)
      logerr("%s(%s), texId=%d: factory already set (%p, %p)", "add_managed_texture", name, idx, (void *)stored, (void *)f);
  }
  if (r.removed.load())
  {
    logerr("adding texture %s that wasnt properly removed", name);
    return BAD_TEXTUREID;
  }
  return make_id(idx, quality);
}

TextureId add_managed_texture_basetex(const char *name, BaseTexture *tex, int quality)
{
  NormName n;
  if (!name_and_quality(name, n, quality))
    return BAD_TEXTUREID;
  std::lock_guard<std::recursive_mutex> reg(reg_mutex());
  int idx = find_or_add(name, n, true);
  if (idx < 0)
    return BAD_TEXTUREID;
  ManagedTexRec &r = rec(idx);
  {
    RegistryAutoLock g;
    if (r.factory.load() || r.d3dRes.load())
      logerr("add_managed_texture_basetex: <%s> texture id already used", name);
    else
    {
      r.d3dRes.store(tex);
      r.ldPending.store(0);
      set_managed_texture_ld_state(idx, 1);
    }
  }
  if (r.removed.load())
  {
    logerr("adding texture %s that wasnt properly removed", name);
    return BAD_TEXTUREID;
  }
  return make_id(idx, quality);
}

TextureId register_managed_texture(const char *name, BaseTexture *tex, int quality)
{
  return add_managed_texture_basetex(name, tex, quality);
}

TextureId get_managed_texture_id(const char *name, int quality)
{
  NormName n;
  if (!name_and_quality(name, n, quality))
    return BAD_TEXTUREID;
  int idx = find_or_add(name, n, false);
  if (idx < 0)
    return BAD_TEXTUREID;
  mark_tex_with_cur_tags(idx);
  return make_id(idx, quality);
}

const char *get_managed_texture_name(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return nullptr;
  ManagedTexRec &r = rec(id >> 1);
  if (!has_name(r) || r.removed.load())
    return nullptr;
  return r.name;
}

int get_managed_texture_refcount(TextureId id, int which)
{
  if (id < 0 || !valid_index(id >> 1))
    return -1;
  ManagedTexRec &r = rec(id >> 1);
  if (!has_name(r))
    return -1;
  if (which >= 2)
    return r.refCount.load();
  return r.qualityRefs[which < 0 ? (id & 1) : which].load();
}

int get_managed_texture_quality(TextureId id) { return id < 0 ? -1 : (id & 1); }

TextureId make_managed_texture_id(TextureId id, int quality)
{
  if (quality == -1)
    quality = texmgr_default_quality;
  if (id < 0 || !valid_index(id >> 1) || quality > 1 || quality < 0)
    return BAD_TEXTUREID;
  return make_id(id >> 1, quality);
}

D3dResource *acquire_managed_res(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return nullptr;
  int idx = id >> 1, q = id & 1;
  ManagedTexRec &r = rec(idx);
  if (r.removed.load())
  {
    logerr("[TEXMGR] trying to get removed tex %d (%s)", idx, r.name ? r.name : "");
    return nullptr;
  }
  r.refCount.fetch_add(1);
  if (D3dResource *res = r.d3dRes.load())
  {
    if (r.qualityRefs[q].fetch_add(1) == 0)
      if (TextureFactory *f = r.factory.load())
        f->scheduleTexLoading(id, r.qualityRefs[1].load() > 0 ? 1 : q);
    return res;
  }
  if (!has_name(r))
  {
    r.refCount.fetch_sub(1);
    return nullptr;
  }
  TextureFactory *f = r.factory.load();
  if (!f)
  {
    r.refCount.fetch_sub(1);
    logerr("cannot get res: d3dRes & factory is NULL!\nname=<%s>", r.name);
    return nullptr;
  }

  D3dResource *existing;
  {
    RegistryAutoLock g;
    // Another acquire may have created it since the test above: keep that one.
    existing = r.d3dRes.load();
    if (!existing)
    {
      r.ldPending.store(0, std::memory_order_relaxed);
      r.ldState.store(-1, std::memory_order_relaxed);
    }
  }
  if (existing)
  {
    if (r.qualityRefs[q].fetch_add(1) == 0)
      f->scheduleTexLoading(id, r.qualityRefs[1].load() > 0 ? 1 : q);
    return existing;
  }

  D3dResource *made = f->createTexture(id);

  D3dResource *lost = nullptr, *result;
  bool same = false;
  {
    RegistryAutoLock g;
    D3dResource *now = r.d3dRes.load();
    if (!now || now == made)
    {
      same = now == made && now;
      r.d3dRes.store(made, std::memory_order_release);
      int st = -1;
      if (made && !r.ldPending.load())
      {
        BaseTexture *t = as_texture(made);
        st = (!t || t->getTargetQuality() >= 0) ? 1 : -1;
      }
      set_managed_texture_ld_state(idx, st);
      result = made;
    }
    else
    {
      lost = made;
      result = now;
    }
  }
  if (lost)
    give_back(f, lost, id);
  if (r.qualityRefs[q].fetch_add(1) == 0 && same)
    f->scheduleTexLoading(id, r.qualityRefs[1].load() > 0 ? 1 : q);
  return result;
}

BaseTexture *acquire_managed_texture(TextureId id) { return as_texture(acquire_managed_res(id)); }

D3dResource *acquire_managed_buffer(TextureId id)
{
  D3dResource *r = acquire_managed_res(id);
  return r && r->restype() == RES3D_SBUF ? r : nullptr;
}

void release_managed_texture(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return;
  int idx = id >> 1, q = id & 1;
  ManagedTexRec &r = rec(idx);

  int had = take_quality_ref(r, q);
  if (had < 1)
  {
    // More releases than acquires of this quality: the counts never go below zero.
    if (!has_name(r))
      logerr("trying to free removed texture %d", idx);
    TextureFactory *f = r.factory.load();
    int total = r.refCount.load();
    if (f)
      logerr("trying to release texture '%s' q%d with refcount = %d/%d!", r.name ? r.name : "", q, had, total);
    else
      logerr("trying to release texture '%s' with refcount = %d!", r.name ? r.name : "", had);
    if (total < 1)
    {
      if (!f)
        return;
      // The record forgets its factory; what it still held goes back to that factory.
      D3dResource *res;
      {
        RegistryAutoLock g;
        r.qualityRefs[q].store(0);
        res = r.d3dRes.exchange(nullptr);
        r.factory.store(nullptr);
        if (res)
          set_managed_texture_ld_state(idx, -1);
      }
      give_back(f, res, id);
      return;
    }
    // A reference of the other quality is released in its place.
    if (take_quality_ref(r, 1 - q) < 1)
      return;
  }

  int left = r.refCount.fetch_sub(1) - 1;
  TextureFactory *f = r.factory.load();
  if (left > 0)
  {
    if (f && had == 1)
      notify_demand(r, id);
    return;
  }
  if (left < 0)
  {
    r.refCount.fetch_add(1);
    return;
  }
  if (f)
  {
    Eviction ev;
    {
      RegistryAutoLock g;
      if (release_unref_tex_hook(as_texture(r.d3dRes.load())) || r.removed.load())
        ev = evict_locked(idx);
    }
    ev.finish(id);
  }
  if (r.removed.load() && r.refCount.load() == 0)
    unregister_managed_texture(id);
}

void evict_managed_texture(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return;
  Eviction ev;
  {
    RegistryAutoLock g;
    ev = evict_locked(id >> 1);
  }
  ev.finish(id);
}

bool texmgr::clear_res_if_unreferenced(int idx, D3dResource *res)
{
  ManagedTexRec &r = rec(idx);
  D3dResource *expected = res;
  if (!r.d3dRes.compare_exchange_strong(expected, nullptr))
    return false;
  if (r.refCount.load() != 0)
  {
    r.d3dRes.store(res);
    return false;
  }
  set_managed_texture_ld_state(idx, -1);
  return true;
}

bool unregister_managed_texture(TextureId id)
{
  if (id < 0 || !valid_index(id >> 1))
    return false;
  int idx = id >> 1;
  std::lock_guard<std::recursive_mutex> reg(reg_mutex());
  ManagedTexRec &r = rec(idx);
  if (!has_name(r))
  {
    logerr("remove already removed texture %d", idx);
    return false;
  }
  int rc = r.refCount.load();
  if (rc > 0)
  {
    r.removed.store(1);
    return false;
  }
  if (rc < 0)
  {
    logerr("trying to unregister texture '%s' with refcount = %d!", r.name, rc);
    return false;
  }
  if (r.d3dRes.load() && r.factory.load())
    evict_managed_texture(id);
  if (TextureFactory *f = r.factory.load())
    f->onTexRemoved(id);
  // A release on another thread may have raised and dropped the count meanwhile.
  if (!has_name(r))
    return false;

  {
    ExclusiveNameLock g(name_lock);
    name_map.remove(r.keyHash, idx);
  }
  char *old_name;
  {
    RegistryAutoLock g;
    old_name = r.name;
    r.name = nullptr;
    r.removed.store(0, std::memory_order_relaxed);
    r.d3dRes.store(nullptr, std::memory_order_relaxed);
    r.factory.store(nullptr, std::memory_order_relaxed);
    set_managed_texture_ld_state(idx, -1);
    r.nextFree = free_head;
    free_head = idx;
  }
  free_name(old_name);
  return true;
}

bool change_managed_texture(TextureId id, D3dResource *res, TextureFactory *f)
{
  if (id < 0 || !valid_index(id >> 1))
    return false;
  int idx = id >> 1;
  ManagedTexRec &r = rec(idx);
  if (!has_name(r))
    return false;
  TextureFactory *old_f;
  BaseTexture *old_t = nullptr;
  {
    RegistryAutoLock g;
    old_f = r.factory.load();
    if (old_f)
      old_t = as_texture(r.d3dRes.load());
    r.d3dRes.store(res);
    r.factory.store(f);
  }
  if (old_f && old_t && old_t != res)
    old_f->releaseTexture(old_t, make_id(idx, texmgr_default_quality));
  return true;
}

void unregister_factory_textures(TextureFactory *f)
{
  std::lock_guard<std::recursive_mutex> reg(reg_mutex());
  if (!count() || !name_map.liveCount())
    return;
  bool inited = d3d::is_inited();
  for (int idx = 0, n = count(); idx < n; idx++)
  {
    ManagedTexRec &r = rec(idx);
    D3dResource *res = r.d3dRes.load();
    if (r.factory.load() != f || !res || !has_name(r))
      continue;
    if (inited && r.refCount.load() > 0)
    {
      unregister_managed_texture(make_id(idx, 0));
      continue;
    }
    if (inited)
      f->releaseTexture(as_texture(res), make_id(idx, 0));
    {
      RegistryAutoLock g;
      if (!inited)
      {
        r.refCount.store(0);
        r.qualityRefs[0].store(0);
        r.qualityRefs[1].store(0);
      }
      r.d3dRes.store(nullptr);
      r.factory.store(nullptr);
    }
    unregister_managed_texture(make_id(idx, 0));
  }
}

void pack_managed_texture_names()
{
  std::lock_guard<std::recursive_mutex> reg(reg_mutex());
  ExclusiveNameLock g(name_lock);
  Tab<char **> slots;
  for (int idx = 0, n = count(); idx < n; idx++)
    if (rec(idx).name)
      slots.push_back(&rec(idx).name);
  name_map.forEachKey([&](char *&k) {
    if (k && *k)
      slots.push_back(&k);
  });
  name_map.isPacked = &is_packed;
  RegistryAutoLock lk;
  pack_string_list(packed_names, slots.data(), slots.size(), string_allocator);
}

// Tables, names and the packed block live until exit.
namespace
{
struct TableRelease
{
  ~TableRelease()
  {
    // An id used by a later exit step is then out of range rather than a freed record.
    int n = count();
    rec_count.store(0);
    for (int idx = 0; idx < n; idx++)
    {
      free_name(rec(idx).name);
      rec(idx).name = nullptr;
    }
    for (ManagedTexRec *&p : pages)
    {
      delete[] p;
      p = nullptr;
    }
  }
} table_release;
} // namespace

// ---- what factories read and change of a record ----
void texmgr::lock_registry() { spin_lock(&registry_lock, "texMgrRex"); }
void texmgr::unlock_registry() { spin_unlock(&registry_lock); }
int texmgr::table_size() { return count(); }
D3dResource *texmgr::get_res(int idx) { return valid_index(idx) ? rec(idx).d3dRes.load() : nullptr; }
int texmgr::get_ld_state(int idx) { return valid_index(idx) ? rec(idx).ldState.load() : -1; }
bool texmgr::get_ld_pending(int idx) { return valid_index(idx) && rec(idx).ldPending.load(); }
void texmgr::set_ld_pending(int idx, bool pending)
{
  if (valid_index(idx))
    rec(idx).ldPending.store(pending ? 1 : 0);
}
int texmgr::get_quality_refs(int idx, int quality)
{
  return valid_index(idx) && (quality == 0 || quality == 1) ? rec(idx).qualityRefs[quality].load() : 0;
}
