// The base path list: up to 48 texts in one 4096-byte pool, read without a lock (it changes
// only during start-up).
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_fileName.h>
#include <debug/vx_log.h>

#include <string.h>

namespace
{
constexpr int POOL_SIZE = 4096;

// Entries are packed from slot 0 in search order, and the first null ends the list.
const char *base_paths[VX_MAX_BASE_PATHS];
char pool[POOL_SIZE];
int pool_used = 0;
// Counts removals whose text still takes up pool space; without one, compacting could gain
// nothing.
int removed_since_compaction = 0;

// A full list has no null at its end, so the bound is tested before the slot.
int listed_count()
{
  int n = 0;
  while (n < VX_MAX_BASE_PATHS && base_paths[n])
    n++;
  return n;
}

// Copies the listed texts afresh from the start of the pool, in list order.
void compact_pool()
{
  // The copy goes through tmp because a prepended path comes first in the list but later in the
  // pool, so copying in place could overwrite a text still to be read.
  char tmp[POOL_SIZE];
  int used = 0, n = listed_count();
  int offsets[VX_MAX_BASE_PATHS];
  for (int i = 0; i < n; i++)
  {
    size_t len = strlen(base_paths[i]) + 1;
    memcpy(tmp + used, base_paths[i], len);
    offsets[i] = used;
    used += int(len);
  }
  memcpy(pool, tmp, size_t(used));
  for (int i = 0; i < n; i++)
    base_paths[i] = pool + offsets[i];
  pool_used = used;
  removed_since_compaction = 0;
}

const char *pool_copy(const char *path)
{
  int len = int(strlen(path));
  // With 4090 bytes used, a 10-character path needs 11 with its terminator; 4101 exceeds 4096, so
  // the pool is compacted if anything was removed, which moves the texts under pointers handed out
  // earlier.
  if (pool_used + len + 1 > POOL_SIZE && removed_since_compaction > 0)
    compact_pool();
  if (pool_used + len + 1 > POOL_SIZE)
    return nullptr;
  char *copy = pool + pool_used;
  memcpy(copy, path, size_t(len) + 1);
  pool_used += len + 1;
  return copy;
}
} // namespace

bool add_base_path(const char *path, bool prepend)
{
  if (!path)
    return false;
  int n = listed_count();
  for (int i = 0; i < n; i++)
    if (str_icmp(base_paths[i], path) == 0)
      return false;
  if (n >= VX_MAX_BASE_PATHS)
    return false;

  const char *copy = pool_copy(path);
  if (!copy)
    return false;
  if (prepend)
  {
    // The check above left a free slot, so three entries can move from slots 0-2 to 1-3.
    memmove(base_paths + 1, base_paths, sizeof(base_paths[0]) * size_t(n));
    base_paths[0] = copy;
  }
  else
    base_paths[n] = copy;
  update_vromfs_base_path_flags();
  return true;
}

const char *remove_base_path(const char *path)
{
  if (!path)
    return nullptr;
  int n = listed_count();
  for (int i = 0; i < n; i++)
    if (str_icmp(base_paths[i], path) == 0)
    {
      // The text stays in the pool, so the returned pointer reads correctly until a later add
      // compacts the pool or a reset lets it be overwritten.
      const char *text = base_paths[i];
      memmove(base_paths + i, base_paths + i + 1, sizeof(base_paths[0]) * size_t(n - i - 1));
      base_paths[n - 1] = nullptr;
      removed_since_compaction++;
      update_vromfs_base_path_flags();
      return text;
    }
  return nullptr;
}

void reset_base_paths()
{
  memset(base_paths, 0, sizeof(base_paths));
  pool_used = 0;
  removed_since_compaction = 0;
  update_vromfs_base_path_flags();
}

// Start with *index at 0 or below; it then holds the next slot to read, and after the end it is
// parked at the maximum.
const char *get_next_base_path(int *index)
{
  if (!index)
    return nullptr;
  int i = *index < 0 ? 0 : *index;
  if (i < VX_MAX_BASE_PATHS && base_paths[i])
  {
    *index = i + 1;
    return base_paths[i];
  }
  *index = VX_MAX_BASE_PATHS;
  return nullptr;
}

void dump_base_paths()
{
  logdbg("Base path list:");
  for (int i = 0; i < VX_MAX_BASE_PATHS && base_paths[i]; i++)
    logdbg("%i: '%s'", i, base_paths[i]);
  logdbg("End of base path list");
}
