// NameMap and NameMapNoCase: owned names whose ids are slot indices.
#include <util/vx_nameMap.h>
#include <util/vx_fileName.h>
#include <string.h>

namespace
{
// Both map forms share one scan and one insertion and differ in the comparison passed in: strcmp
// or str_icmp. A null slot marks a removed name, so removing one name leaves the ids of the others
// alone.
typedef int (*name_cmp_t)(const char *a, const char *b);

int find_slot(const Tab<char *> &names, const char *name, name_cmp_t cmp)
{
  if (!name)
    return -1;
  for (int64_t i = 0; i < names.size(); i++)
    if (names[i] && cmp(names[i], name) == 0)
      return int(i);
  return -1;
}
} // namespace

// Shared by both forms: the scan stops at an equal name; otherwise the copy takes the
// highest free slot or is appended, the slot array growing in steps of 100.
static int add_slot(Tab<char *> &names, int &live, const char *name, name_cmp_t cmp)
{
  if (!name)
    return -1;
  int64_t free_slot = -1;
  for (int64_t i = 0; i < names.size(); i++)
  {
    if (!names[i])
      free_slot = i;
    else if (cmp(names[i], name) == 0)
      return int(i);
  }
  live++;
  char *copy = str_dup(name, string_allocator);
  if (free_slot >= 0)
  {
    names[free_slot] = copy;
    return int(free_slot);
  }
  // With size and capacity both 37, (37 + 100) / 100 * 100 gives 100; at 100 it gives 200, so
  // there is room for the push below.
  if (names.size() == names.capacity())
    names.reserve((names.size() + 100) / 100 * 100);
  names.push_back(copy);
  return int(names.size() - 1);
}

NameMap::NameMap(IMemAlloc *allocator) : names(allocator) {}

// The slot array uses the other map's allocator, while the copied strings come from
// string_allocator. Assignment does the rest, including setting the live count.
NameMap::NameMap(const NameMap &other) : names(other.names.getAllocator()) { *this = other; }

NameMap::~NameMap() { clear(); }

NameMap &NameMap::operator=(const NameMap &other)
{
  if (this == &other)
    return *this;
  clear();
  names.reserve(other.names.size());
  // Free slots are copied as nulls, because skipping them would shift every later id.
  for (const char *s : other.names)
    names.push_back(s ? str_dup(s, string_allocator) : nullptr);
  live = other.live;
  return *this;
}

void NameMap::clear()
{
  // Goes by the slots and not by the live count, so it frees whatever the array holds.
  for (char *s : names)
    if (s)
      string_allocator->free(s);
  names.reset();
  live = 0;
}

int NameMap::getNameId(const char *name) const { return find_slot(names, name, strcmp); }

int NameMap::addNameId(const char *name) { return add_slot(names, live, name, strcmp); }

const char *NameMap::getName(int id) const { return id >= 0 && id < names.size() ? names[id] : nullptr; }

int NameMap::delNameId(int id)
{
  // The cast turns a negative id into a huge one, -1 into 4294967295, so one comparison rejects
  // both ends. delName relies on this when the lookup returns -1.
  if (uint64_t(uint32_t(id)) >= uint64_t(names.size()) || !names[id])
    return -1;
  string_allocator->free(names[id]);
  names[id] = nullptr;
  // Removing the last live name also drops the free slots, so the next name added starts again at
  // id 0.
  if (--live <= 0)
    clear();
  return id;
}

int NameMap::delName(const char *name) { return delNameId(getNameId(name)); }

int NameMapNoCase::getNameId(const char *name) const { return find_slot(names, name, str_icmp); }

int NameMapNoCase::addNameId(const char *name) { return add_slot(names, live, name, str_icmp); }

int NameMapNoCase::delName(const char *name) { return delNameId(getNameId(name)); }
