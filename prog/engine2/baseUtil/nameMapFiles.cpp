// The process-wide file-name map: interned names in chunks that never move, found through
// records sorted by strcmp. Every operation holds the spin lock for its whole run.
#include <util/vx_fnameMap.h>
#include <generic/vx_tabSorted.h>
#include <osApiWrappers/vx_spinLock.h>
#include <string.h>

namespace
{
// Header of one pool block. The characters follow it in the same allocation, which is why chars()
// starts at this + 1.
struct Chunk
{
  Chunk *next;
  uint64_t used;
  char *chars() { return reinterpret_cast<char *>(this + 1); }
};
static_assert(sizeof(Chunk) == 16, "chunk header");

constexpr size_t MIN_CHUNK_CHARS = 2048;
constexpr int64_t RECORD_STEP = 32;
constexpr const char *LOCK_NAME = "fnameMap";

struct FileNameMap
{
  // Insertion may replace this array, so a record pointer is good only until the next insertion
  // and while the lock is held. Name pointers aim into the chunks and outlast that.
  SortedNameRecord *recs = nullptr;
  int64_t count = 0;
  int64_t cap = 0;
  Chunk *pool = nullptr;
  // The last name returned by fname_map_add_name, kept to skip the search when the same name is
  // added again. It points into the pool, so clear() has to null it.
  const char *lastName = nullptr;
  SpinLock lock;

  FileNameMap() { spin_lock_init(&lock); }
  ~FileNameMap()
  {
    clear();
    spin_lock_destroy(&lock);
  }

  IMemAlloc *mem() const { return general_allocator; }

  void clear()
  {
    if (recs)
      mem()->free(recs);
    recs = nullptr;
    count = cap = 0;
    while (pool)
    {
      Chunk *next = pool->next;
      mem()->free(pool);
      pool = next;
    }
    lastName = nullptr;
  }

  Chunk *newChunk(size_t chars)
  {
    Chunk *c = (Chunk *)mem()->alloc(sizeof(Chunk) + chars);
    c->next = nullptr;
    c->used = 0;
    return c;
  }

  // The allocator may hand out more than asked; the room is what the block really holds.
  size_t room(Chunk *c) const { return mem()->getSize(c) - sizeof(Chunk); }

  const SortedNameRecord *findOrAdd(const char *name, bool add)
  {
    if (const SortedNameRecord *r = bsearch_by_name(name, recs, count))
      return r;
    if (!add)
      return nullptr;
    size_t len = strlen(name);
    if (!pool)
      pool = newChunk(MIN_CHUNK_CHARS);
    Chunk *c = pool;
    for (;;)
    {
      // The walk starts at the first chunk for each new name, so short names fill gaps left by
      // longer ones: with 2040 of 2048 characters used, a 3-character name still fits, while a
      // 12-character one moves on.
      if (c->used + len + 1 <= room(c))
        break;
      if (!c->next)
      {
        // A name longer than the minimum gets a chunk of its own size: 3000 characters ask for
        // 3001. The new chunk therefore fits the name without another room test.
        c->next = newChunk(len + 1 > MIN_CHUNK_CHARS ? len + 1 : MIN_CHUNK_CHARS);
        c = c->next;
        break;
      }
      c = c->next;
    }
    char *copy = c->chars() + c->used;
    memcpy(copy, name, len + 1);
    c->used += len + 1;
    // The id is the count before insertion, so ids follow the order of adding (0, 1, 2) while the
    // record's position follows the alphabet.
    SortedNameRecord rec{copy, uint32_t(count)};
    int64_t pos = name_records_insert_sorted(recs, cap, count, mem(), rec, RECORD_STEP);
    return recs + pos;
  }
};

FileNameMap &fname_map()
{
  static FileNameMap map;
  return map;
}
// Built during static initialisation, so the first callers on other threads find it whole.
[[maybe_unused]] FileNameMap &fname_map_init = fname_map();
} // namespace

const char *fname_map_add_name(const char *name)
{
  if (!name)
    return nullptr;
  FileNameMap &m = fname_map();
  SpinLockAutoLock guard(m.lock, LOCK_NAME);
  if (m.lastName && strcmp(m.lastName, name) == 0)
    return m.lastName;
  // Only the name pointer is kept, not the record, because the next insertion can move the
  // records.
  m.lastName = m.findOrAdd(name, true)->name;
  return m.lastName;
}

int fname_map_get_id(const char *name, bool add)
{
  if (!name)
    return -1;
  FileNameMap &m = fname_map();
  SpinLockAutoLock guard(m.lock, LOCK_NAME);
  const SortedNameRecord *r = m.findOrAdd(name, add);
  return r ? int(r->id) : -1;
}

const char *fname_map_get_name(int id)
{
  FileNameMap &m = fname_map();
  SpinLockAutoLock guard(m.lock, LOCK_NAME);
  // Records are ordered by name and not by id, so this has to be a linear scan.
  for (int64_t i = 0; i < m.count; i++)
    if (int(m.recs[i].id) == id)
      return m.recs[i].name;
  return nullptr;
}

int fname_map_get_stats(size_t *out_mem, size_t *out_used)
{
  FileNameMap &m = fname_map();
  SpinLockAutoLock guard(m.lock, LOCK_NAME);
  size_t mem = 0, used = 0;
  for (Chunk *c = m.pool; c; c = c->next)
  {
    // The block size includes the header and unused room, whereas used counts just name characters
    // and their terminators.
    mem += m.mem()->getSize(c);
    used += c->used;
  }
  if (out_mem)
    *out_mem = mem + size_t(m.cap) * sizeof(SortedNameRecord) + 48;
  if (out_used)
    *out_used = used + size_t(m.count) * sizeof(SortedNameRecord);
  return int(m.count);
}

void fname_map_clear()
{
  FileNameMap &m = fname_map();
  SpinLockAutoLock guard(m.lock, LOCK_NAME);
  // Frees the chunks too, so name pointers handed out earlier become invalid, and ids start again
  // at 0.
  m.clear();
}
