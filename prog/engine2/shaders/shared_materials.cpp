// The shared-material cache: materials of equal properties kept once per key.
#include <shaders/vx_sharedMaterials.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>

#include <strings.h>
#include <vector>

namespace
{
struct Entry
{
  int key;
  std::vector<ScriptedShaderMaterial *> mats; // one reference each
};

struct Cache
{
  // Null until init() and again after term(); while it is null, Locked does no locking.
  CriticalSection *lock = nullptr;
  std::vector<Entry> entries;
};
// Never destroyed: materials left at exit would release textures and state blocks after the
// texture table and the driver are gone. The shader shut-down empties the cache.
Cache &cache()
{
  static Cache *c = new Cache;
  return *c;
}

// Scope guard for the cache. The destructor reads the lock pointer again, so init() and term()
// must not run while a guard is alive.
struct Locked
{
  Locked()
  {
    if (cache().lock)
      enter_critical_section(cache().lock);
  }
  ~Locked()
  {
    if (cache().lock)
      leave_critical_section(cache().lock);
  }
};

// Linear search; the caller holds the lock. The pointer goes into the entries vector, so adding or
// erasing an entry invalidates it.
Entry *find(int key)
{
  for (Entry &e : cache().entries)
    if (e.key == key)
      return &e;
  return nullptr;
}

ScriptedShaderMaterial *get_locked(const MaterialProperties &p, int key)
{
  Entry *e = find(key);
  if (!e)
  {
    cache().entries.push_back({key, {}});
    e = &cache().entries.back();
  }
  // Newest first; an equal material under another key is not considered, so the same properties
  // can exist once per key.
  for (size_t i = e->mats.size(); i-- > 0;)
    if (e->mats[i]->get_props().isEqual(p))
      return e->mats[i];
  ScriptedShaderMaterial *m = ScriptedShaderMaterial::create(p);
  // This reference belongs to the cache and none is added for the caller, who must take one to
  // keep the material past release_unused(), remove() or clear().
  m->addRef(); // the cache's
  e->mats.push_back(m);
  return m;
}
} // namespace

ScriptedShaderMaterial *SharedMaterials::get_mat(const MaterialData &data, int key)
{
  if (!data.className || !*data.className)
  {
    logerr("empty material in SharedMaterials::get_mat()");
    return nullptr;
  }
  const shbin::Class *c = find_shader_class(shBinDump(), data.className);
  if (!c)
    return nullptr;
  // Names that differ only in case are accepted; any other class returned by the lookup is a fatal
  // error.
  if (strcasecmp(c->name, data.className) != 0)
    VX_FATAL("Shader '%s' not found", data.className);
  std::vector<ShaderVarValue> slots(c->localVars.count);
  MaterialProperties p;
  build_material_props(*c, data, p, slots.data());
  // The properties are built before locking, so the lock covers just the search and a possible
  // creation.
  Locked g;
  return get_locked(p, key);
}

ScriptedShaderMaterial *SharedMaterials::get_mat_from_props(const MaterialProperties &props, int key)
{
  if (!props.sclass)
    return nullptr;
  Locked g;
  return get_locked(props, key);
}

void SharedMaterials::release_unused(int key, bool drop_empty)
{
  Locked g;
  Entry *e = find(key);
  if (!e)
    return;
  // A count of 1 is the cache's own reference, so nobody else holds the material. Walking
  // backwards keeps the indexes still to be visited valid after an erase.
  for (size_t i = e->mats.size(); i-- > 0;)
    if (e->mats[i]->getRefCount() <= 1)
    {
      ScriptedShaderMaterial *m = e->mats[i];
      e->mats.erase(e->mats.begin() + std::ptrdiff_t(i));
      m->delRef();
    }
  if (e->mats.empty() && drop_empty)
    cache().entries.erase(cache().entries.begin() + (e - cache().entries.data()));
}

void SharedMaterials::remove(int key)
{
  Locked g;
  Entry *e = find(key);
  if (!e)
    return;
  // Gives up the cache's references whatever the count; materials held elsewhere live on but are
  // no longer found here.
  for (ScriptedShaderMaterial *m : e->mats)
    m->delRef();
  cache().entries.erase(cache().entries.begin() + (e - cache().entries.data()));
}

void SharedMaterials::clear()
{
  Locked g;
  std::vector<Entry> gone;
  // The swap empties the cache before the first delRef().
  gone.swap(cache().entries);
  for (Entry &e : gone)
    for (ScriptedShaderMaterial *m : e.mats)
      m->delRef();
}

void SharedMaterials::init()
{
  if (cache().lock)
    return;
  cache().lock = new CriticalSection;
  create_critical_section(cache().lock, "SharedMaterials");
}

void SharedMaterials::term()
{
  // Frees the lock only; entries stay until clear() is called.
  if (!cache().lock)
    return;
  destroy_critical_section(cache().lock);
  delete cache().lock;
  cache().lock = nullptr;
}

int SharedMaterials::count(int key)
{
  Locked g;
  const Entry *e = find(key);
  return e ? int(e->mats.size()) : 0;
}
