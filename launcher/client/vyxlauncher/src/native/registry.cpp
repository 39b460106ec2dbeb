/*
 * Keeps a small key and value store in one DataBlock and writes it back to its file after each set
 * or remove. Public functions take the lock in the shared Registry, then reach the data through
 * loaded_block, which fixes the path and loads the file on the first call. Setters share store,
 * and number getters share get_number. The helpers that touch the block take no lock themselves,
 * so a new entry point must take it first.
 */
#include <native/registry.h>

#include <debug/vx_log.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyPath.h>
#include <ioSys/vx_dataBlock.h>

#include <memory>
#include <mutex>

namespace
{
struct Registry
{
  std::recursive_mutex lock;
  std::unique_ptr<DataBlock> blk;
  // True once a load has been tried, even when the file was missing or unreadable; registry_reset
  // clears it.
  bool loaded = false;
  std::string path;
};

Registry &reg()
{
  // Built on the first call; the language makes that first construction happen once even when
  // threads race for it.
  static Registry r;
  return r;
}

std::string absolute_path(const std::string &path)
{
  return KyPath(KyPath::resolve(KyFile::getCurrentFolder(), path)).resolveDots().str();
}

// Under the lock.
DataBlock &loaded_block()
{
  // The block is made before the file is looked for, so a first run without a file simply starts
  // with no values.
  Registry &r = reg();
  if (!r.blk)
    r.blk = std::make_unique<DataBlock>(default_allocator);
  if (r.loaded)
    return *r.blk;
  // An empty path means none was set. It is fixed before the first load, so that load and the
  // later saves use the same file.
  if (r.path.empty())
    r.path = absolute_path(REGISTRY_FILE_RELATIVE);
  if (KyFile::exists(r.path) && !r.blk->load(r.path.c_str()))
    logdbg("Failed to load registry.blk");
  r.loaded = true;
  return *r.blk;
}

DataBlock *key_block(const char *key) { return loaded_block().addBlock(key ? key : ""); }

void save()
{
  // Needs loaded_block to have run under the same lock: it is what makes the block and the path
  // used here.
  Registry &r = reg();
  // The old file stays whole when the new one cannot be written; the values stay in memory.
  if (!r.blk->saveToTextFile(r.path.c_str()))
    logdbg("Couldn't save registry to %s", r.path);
}

// The first parameter of name in the key when it has the type, else -1.
int find_typed(const DataBlock &b, const char *name, int type)
{
  // Only the first parameter of that name is looked at. If it is a string and an int is asked for,
  // the answer is -1, even if an int of the same name follows.
  int id = b.getNameId(name ? name : "");
  int idx = id < 0 ? -1 : b.findParam(id);
  return idx >= 0 && b.getParamType(idx) == type ? idx : -1;
}

template <typename Set, typename Add>
bool store(const char *key, const char *name, Set setAt, Add add)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  DataBlock *b = key_block(key);
  int id = b->getNameId(name ? name : "");
  // The type isn't checked here: an existing parameter goes to the setter whatever it holds, and
  // the setter's answer is returned. A missing one is added, where a negative index means failure.
  // The result tells about the change in memory, not about the save.
  int idx = id < 0 ? -1 : b->findParam(id);
  bool ok = idx >= 0 ? setAt(*b, idx) : add(*b) >= 0;
  save();
  return ok;
}
} // namespace

void registry_set_file_path(const std::string &path)
{
  // Meant to come before the first operation. Once the values are loaded, a new path doesn't load
  // them again; it only moves where the next save writes.
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  reg().path = absolute_path(path);
}

std::string registry_get_file_path()
{
  // Empty until a path has been set or a first operation has fixed the default one.
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  return reg().path;
}

bool registry_key_exists(const char *key)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  return loaded_block().getBlockByName(key ? key : "") != nullptr;
}

bool registry_value_exists(const char *key, const char *name)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  const DataBlock *b = loaded_block().getBlockByName(key ? key : "");
  return b && b->paramExists(name ? name : "");
}

std::string registry_get_string(const char *key, const char *name, const char *def)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  const DataBlock *b = key_block(key);
  int idx = find_typed(*b, name, DataBlock::TYPE_STRING);
  return idx >= 0 ? std::string(b->getStrAt(idx) ? b->getStrAt(idx) : "") : std::string(def ? def : "");
}

namespace
{
// A stored 0 reads as the default too: it means the value is not set.
template <typename T>
T get_number(const char *key, const char *name, T def, int type, T (DataBlock::*at)(int) const)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  const DataBlock *b = key_block(key);
  int idx = find_typed(*b, name, type);
  // With a default of 5, a missing value, a value of another type and a stored 0 all give 5, while
  // a stored 7 gives 7. Use registry_value_exists to tell a stored 0 from a missing value.
  T v = idx >= 0 ? (b->*at)(idx) : 0;
  return v != 0 ? v : def;
}
} // namespace

int32_t registry_get_int(const char *key, const char *name, int32_t def)
{
  return get_number<int32_t>(key, name, def, DataBlock::TYPE_INT, &DataBlock::getIntAt);
}

int64_t registry_get_int64(const char *key, const char *name, int64_t def)
{
  return get_number<int64_t>(key, name, def, DataBlock::TYPE_INT64, &DataBlock::getInt64At);
}

bool registry_set_string(const char *key, const char *name, const char *text)
{
  return store(
    key, name, [&](DataBlock &b, int idx) { return b.setStrAt(idx, text ? text : ""); },
    [&](DataBlock &b) { return b.addStr(name ? name : "", text ? text : ""); });
}

bool registry_set_int(const char *key, const char *name, int32_t value)
{
  return store(
    key, name, [&](DataBlock &b, int idx) { return b.setIntAt(idx, value); },
    [&](DataBlock &b) { return b.addInt(name ? name : "", value); });
}

bool registry_set_int64(const char *key, const char *name, int64_t value)
{
  return store(
    key, name, [&](DataBlock &b, int idx) { return b.setInt64At(idx, value); },
    [&](DataBlock &b) { return b.addInt64(name ? name : "", value); });
}

bool registry_remove_key(const char *key)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  bool ok = loaded_block().removeBlock(key ? key : "");
  // Saved even when there was nothing to remove; the result tells whether the block was removed,
  // not whether the file was written.
  save();
  return ok;
}

bool registry_remove_value(const char *key, const char *name)
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  bool ok = key_block(key)->removeParam(name ? name : "");
  save();
  return ok;
}

void registry_reset()
{
  std::lock_guard<std::recursive_mutex> g(reg().lock);
  // Nothing is saved here, since each change has already tried to write the file. Clearing the
  // path means a custom one must be set again before the next operation, or the default is used.
  reg().blk.reset();
  reg().loaded = false;
  reg().path.clear();
}
