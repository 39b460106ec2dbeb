// The process's table of live scene objects behind every handle. Slots live in pages that are
// never moved or freed, so a handle resolves without a lock while other threads (a detached
// job building objects) add and remove slots under the table's mutex.
#include <vxGUI/vxGuiHandle.h>
#include <vxGUI/vxGuiObject.h>

#include <debug/vx_log.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace vxgui
{
namespace
{
constexpr int PAGE_BITS = 12;
constexpr int32_t PAGE_SIZE = 1 << PAGE_BITS;
constexpr int MAX_PAGES = 1024; // about four million objects at a time

struct Slot
{
  std::atomic<Object *> obj{nullptr};
  std::atomic<ObjScene *> scene{nullptr};
  std::atomic<int32_t> serial{0};
};

struct Table
{
  std::atomic<Slot *> pages[MAX_PAGES] = {};
  std::atomic<int32_t> used{0}; // slots ever handed out: the end of every scan
  std::atomic<int> live{0};
  std::mutex lock;
  std::vector<int32_t> freeSlots;
  bool fullReported = false;
};

Table &table()
{
  // Never destroyed: objects of static scenes may die after every other static.
  static Table *t = new Table;
  return *t;
}

Slot *slot_at(int32_t index)
{
  if (index < 0 || (index >> PAGE_BITS) >= MAX_PAGES)
    return nullptr;
  Slot *page = table().pages[index >> PAGE_BITS].load(std::memory_order_acquire);
  return page ? &page[index & (PAGE_SIZE - 1)] : nullptr;
}
} // namespace

ObjHandle handle_of(const Object *obj) { return obj ? ObjHandle{obj->liveIndex, obj->serial} : ObjHandle{}; }

Object *resolve(ObjHandle h)
{
  if (h.serial == 0)
    return nullptr;
  Slot *s = slot_at(h.index);
  if (!s || s->serial.load(std::memory_order_acquire) != h.serial)
    return nullptr;
  return s->obj.load(std::memory_order_acquire);
}

bool is_live_object_of(const ObjScene *scene, const void *p)
{
  if (!p || !scene)
    return false;
  for (int32_t i = 0, n = live_table::capacity_hint(); i < n; i++)
    if (live_table::at(i, scene) == p)
      return true;
  return false;
}

namespace live_table
{
// Constant-initialised and never destroyed in effect (trivial destructor): objects of static
// scenes may die after every other static.
std::atomic<uint64_t> removal_count{0};

int32_t add(Object *obj, ObjScene *scene, int32_t serial)
{
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  int32_t index;
  if (!t.freeSlots.empty())
  {
    index = t.freeSlots.back();
    t.freeSlots.pop_back();
  }
  else
  {
    index = t.used.load(std::memory_order_relaxed);
    if ((index >> PAGE_BITS) >= MAX_PAGES)
    {
      if (!t.fullReported)
        logerr("vxgui: more than %d live objects: new objects get no handle", MAX_PAGES * PAGE_SIZE);
      t.fullReported = true;
      return -1;
    }
    if (!t.pages[index >> PAGE_BITS].load(std::memory_order_relaxed))
      t.pages[index >> PAGE_BITS].store(new Slot[PAGE_SIZE], std::memory_order_release);
    t.used.store(index + 1, std::memory_order_release);
  }
  Slot *s = slot_at(index);
  s->obj.store(obj, std::memory_order_relaxed);
  s->scene.store(scene, std::memory_order_relaxed);
  s->serial.store(serial, std::memory_order_release);
  t.live.fetch_add(1, std::memory_order_relaxed);
  return index;
}

void remove(int32_t index)
{
  Slot *s = slot_at(index);
  if (!s)
    return;
  Table &t = table();
  std::lock_guard<std::mutex> g(t.lock);
  s->serial.store(0, std::memory_order_release);
  s->obj.store(nullptr, std::memory_order_release);
  s->scene.store(nullptr, std::memory_order_relaxed);
  t.freeSlots.push_back(index);
  t.live.fetch_sub(1, std::memory_order_relaxed);
  removal_count.fetch_add(1, std::memory_order_relaxed);
}

int32_t capacity_hint() { return table().used.load(std::memory_order_acquire); }

Object *at(int32_t index, const ObjScene *scene)
{
  Slot *s = slot_at(index);
  if (!s || s->serial.load(std::memory_order_acquire) == 0 || s->scene.load(std::memory_order_relaxed) != scene)
    return nullptr;
  return s->obj.load(std::memory_order_acquire);
}

int live_count() { return table().live.load(std::memory_order_relaxed); }
} // namespace live_table
} // namespace vxgui
