#pragma once
// The one way to keep a scene object across a call or a frame: a handle, the object's index in
// the process's table of live objects together with its serial, which no later object shares.
// A handle resolves to its object while the object lives and to null once it is destroyed,
// whatever is made at the same address later; resolving never reads the object's memory. It
// is eight bytes, so it fits a numeric property slot, an input record or a pointer-sized user
// value.
#include <stdint.h>

#include <atomic>

namespace vxgui
{
struct Object;
struct ObjScene;

struct ObjHandle
{
  int32_t index = -1; // slot in the table of live objects
  int32_t serial = 0; // the object's serial: the slot's generation (0: no object)

  bool empty() const { return serial == 0; }
  // Whether the handle names an object at all (alive or not: resolve tells).
  explicit operator bool() const { return serial != 0; }
  uint64_t bits() const { return uint64_t(uint32_t(index)) | uint64_t(uint32_t(serial)) << 32; }
  static ObjHandle fromBits(uint64_t b) { return ObjHandle{int32_t(uint32_t(b)), int32_t(uint32_t(b >> 32))}; }
  friend bool operator==(ObjHandle a, ObjHandle b) { return a.index == b.index && a.serial == b.serial; }
  friend bool operator!=(ObjHandle a, ObjHandle b) { return !(a == b); }
};

// The object's handle; empty for null.
ObjHandle handle_of(const Object *obj);
// The live object of a handle; null for an empty handle and once the object is destroyed.
Object *resolve(ObjHandle h);
inline Object *resolve_bits(uint64_t bits) { return bits ? resolve(ObjHandle::fromBits(bits)) : nullptr; }

// Watches an object across calls that may destroy it (a behaviour, a script handler): alive()
// turns false once it was destroyed. Costs no allocation.
class ObjGuard
{
public:
  explicit ObjGuard(const Object *o) : h(handle_of(o)) {}
  bool alive() const { return resolve(h) != nullptr; }
  ObjHandle handle() const { return h; }

private:
  ObjHandle h;
};

// Whether p, a pointer of unknown kind handed over just now (event data), is a live object of
// scene. Never a way to keep an object: keep its handle.
bool is_live_object_of(const ObjScene *scene, const void *p);

// The table itself (the object's constructor and destructor use these).
namespace live_table
{
// A slot for obj (of scene, which may be null); -1 when the table is full.
int32_t add(Object *obj, ObjScene *scene, int32_t serial);
void remove(int32_t index);
// The live objects of a scene, in slot order.
template <typename F>
void for_each_of_scene(const ObjScene *scene, F &&visit);
int32_t capacity_hint();
Object *at(int32_t index, const ObjScene *scene);
int live_count();
// Counts every removal: code that sweeps records of dead objects sweeps only after it moved.
// Read inline: the mouse dispatch asks it around every behaviour call of every object it walks.
extern std::atomic<uint64_t> removal_count;
inline uint64_t removals() { return removal_count.load(std::memory_order_relaxed); }
} // namespace live_table

template <typename F>
void live_table::for_each_of_scene(const ObjScene *scene, F &&visit)
{
  for (int32_t i = 0, n = capacity_hint(); i < n; i++)
    if (Object *o = at(i, scene))
      visit(o);
}
} // namespace vxgui
