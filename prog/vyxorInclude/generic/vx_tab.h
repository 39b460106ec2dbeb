#pragma once
// Tab: the engine's dynamic array. Storage comes from an IMemAlloc; elements are relocated
// as raw bytes when storage moves (no constructor runs then), so T must be trivially
// relocatable (every engine type is; don't store self-referencing objects).
#include <memory/vx_memBase.h>
#include <algorithm>
#include <new>
#include <string.h>
#include <type_traits>
#include <utility>

// Inserts n elements of elem_size bytes at position at (clamped to count) and returns the
// possibly new data pointer. Growth: with step > 0 the needed count rounded up to a multiple
// of step, else the larger of the needed count and 1.5 x capacity (first capacity: 64 bytes'
// worth of elements). A null src leaves the new elements uninitialised. *out_at (when given)
// receives the position used. n <= 0 changes nothing.
void *tab_insert_items(void *data, int64_t &capacity, int64_t &count, IMemAlloc *allocator, int64_t at, int64_t n,
  int64_t elem_size, const void *src, int64_t step, int64_t *out_at = nullptr);

// The destructor body shared by all Tab types: frees data through the Tab's own allocator
// when it is not null; the fields are left as they are. tab points at a Tab of any type.
void tab_release_storage(void *tab);

template <typename T>
class Tab
{
public:
  typedef T value_type;
  typedef T *iterator;
  typedef const T *const_iterator;

  Tab() : mem(default_allocator) {}
  explicit Tab(IMemAlloc *allocator) : mem(allocator ? allocator : default_allocator) {}
  Tab(const Tab &other) : mem(other.mem) { append(other.dptr, other.dcount); }
  Tab(Tab &&other) noexcept : dptr(other.dptr), dcount(other.dcount), mem(other.mem), dcap(other.dcap)
  {
    other.dptr = nullptr;
    other.dcount = other.dcap = 0;
  }
  Tab(const T *src, int64_t n, IMemAlloc *allocator = nullptr) : Tab(allocator) { append(src, n); }
  ~Tab()
  {
    destroyRange(0, dcount);
    tab_release_storage(this);
  }

  Tab &operator=(const Tab &other)
  {
    if (this != &other)
    {
      clear();
      append(other.dptr, other.dcount);
    }
    return *this;
  }
  Tab &operator=(Tab &&other) noexcept
  {
    if (this != &other)
    {
      destroyRange(0, dcount);
      tab_release_storage(this);
      dptr = other.dptr, dcount = other.dcount, mem = other.mem, dcap = other.dcap;
      other.dptr = nullptr;
      other.dcount = other.dcap = 0;
    }
    return *this;
  }

  int64_t size() const { return dcount; }
  int64_t capacity() const { return dcap; }
  bool empty() const { return dcount == 0; }
  T *data() { return dptr; }
  const T *data() const { return dptr; }
  IMemAlloc *getAllocator() const { return mem; }
  // Only an empty Tab without storage may change its allocator.
  bool setAllocator(IMemAlloc *allocator)
  {
    if (dptr)
      return false;
    mem = allocator ? allocator : default_allocator;
    return true;
  }

  T &operator[](int64_t i) { return dptr[i]; }
  const T &operator[](int64_t i) const { return dptr[i]; }
  T &front() { return dptr[0]; }
  const T &front() const { return dptr[0]; }
  T &back() { return dptr[dcount - 1]; }
  const T &back() const { return dptr[dcount - 1]; }
  T *begin() { return dptr; }
  T *end() { return dptr + dcount; }
  const T *begin() const { return dptr; }
  const T *end() const { return dptr + dcount; }

  // Copies n elements from src before position at; returns the position used.
  int64_t insert(int64_t at, const T *src, int64_t n)
  {
    if (n > 0 && src >= dptr && src < dptr + dcount) // our own elements move with the gap
    {
      Tab copy(src, n, mem);
      return insert(at, copy.dptr, n);
    }
    int64_t pos = insertGap(at, n);
    for (int64_t i = 0; i < n; i++)
      new (dptr + pos + i) T(src[i]);
    return pos;
  }
  int64_t insert(int64_t at, const T &v)
  {
    T copy(v);
    int64_t pos = insertGap(at, 1);
    new (dptr + pos) T(std::move(copy));
    return pos;
  }
  // Inserts n value-initialised elements.
  int64_t insert_default(int64_t at, int64_t n)
  {
    int64_t pos = insertGap(at, n);
    // Numbers and pointers value-initialise to zero bytes: one memset, not a loop per element.
    if constexpr (std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_enum_v<T>)
      std::fill(dptr + pos, dptr + pos + (n > 0 ? n : 0), T());
    else
      for (int64_t i = 0; i < n; i++)
        new (dptr + pos + i) T();
    return pos;
  }
  int64_t append(const T *src, int64_t n) { return insert(dcount, src, n); }
  // n more numbers left unset, for a buffer that is about to be filled; returns the first.
  T *append_uninitialized(int64_t n)
  {
    static_assert(std::is_arithmetic_v<T>, "only numbers may be left unset");
    return dptr + insertGap(dcount, n);
  }
  int64_t append_default(int64_t n) { return insert_default(dcount, n); }

  // Appends are inline while capacity is left (the common case: a construction in place and a
  // count); only growth leaves the caller. With room left nothing moves, so the value may be
  // one of the elements.
  T &push_back(const T &v)
  {
    if (dcount < dcap) [[likely]]
      return placeLast(v);
    return appendGrown(v);
  }
  T &push_back(T &&v)
  {
    if (dcount < dcap) [[likely]]
      return placeLast(std::move(v));
    return appendGrown(std::move(v));
  }
  template <typename... A>
  T &emplace_back(A &&...args)
  {
    if (dcount < dcap) [[likely]]
      return placeLast(std::forward<A>(args)...);
    return appendGrown(std::forward<A>(args)...);
  }
  void pop_back()
  {
    if (dcount > 0)
      erase(dcount - 1, 1);
  }

  // Removes n elements from position at (both clamped to the array).
  void erase(int64_t at, int64_t n = 1)
  {
    if (at < 0)
      n += at, at = 0;
    if (at >= dcount || n <= 0)
      return;
    if (n > dcount - at)
      n = dcount - at;
    destroyRange(at, at + n);
    memmove((void *)(dptr + at), (const void *)(dptr + at + n), (size_t)(dcount - at - n) * sizeof(T));
    dcount -= n;
  }
  // Removes one element by moving the last one into its place (order not kept).
  void erase_unsorted(int64_t at)
  {
    if (at < 0 || at >= dcount)
      return;
    dptr[at].~T();
    if (at != dcount - 1)
      memcpy((void *)(dptr + at), (const void *)(dptr + dcount - 1), sizeof(T));
    dcount--;
  }

  void resize(int64_t n)
  {
    if (n < 0)
      n = 0;
    if (n > dcount)
      append_default(n - dcount);
    else
      erase(n, dcount - n);
  }
  void reserve(int64_t n)
  {
    if (n <= dcap)
      return;
    int64_t cnt = dcount;
    // growth to exactly n: a step of n rounds the needed count n up to n
    dptr = (T *)tab_insert_items(dptr, dcap, dcount, mem, dcount, n - dcount, sizeof(T), nullptr, n);
    dcount = cnt;
  }
  // Drops the elements and keeps the storage.
  void clear() { resize(0); }
  // Drops the elements and frees the storage.
  void reset()
  {
    destroyRange(0, dcount);
    tab_release_storage(this);
    dptr = nullptr;
    dcount = dcap = 0;
  }
  void shrink_to_fit()
  {
    if (dcount == dcap)
      return;
    if (dcount == 0)
      return reset();
    T *p = (T *)mem->alloc((size_t)dcount * sizeof(T));
    memcpy((void *)p, (const void *)dptr, (size_t)dcount * sizeof(T));
    mem->free(dptr);
    dptr = p;
    dcap = dcount;
  }
  void swap(Tab &o)
  {
    std::swap(dptr, o.dptr);
    std::swap(dcount, o.dcount);
    std::swap(mem, o.mem);
    std::swap(dcap, o.dcap);
  }
  // Index of the first element equal to v, -1 when none.
  int64_t indexOf(const T &v) const
  {
    for (int64_t i = 0; i < dcount; i++)
      if (dptr[i] == v)
        return i;
    return -1;
  }

private:
  template <typename... A>
  T &placeLast(A &&...args)
  {
    T *p = new (dptr + dcount) T(std::forward<A>(args)...);
    dcount++;
    return *p;
  }
  // The append that grows the storage: the new element is made first, since the arguments may
  // refer to elements that are about to move.
  template <typename... A>
  __attribute__((noinline)) T &appendGrown(A &&...args)
  {
    T tmp(std::forward<A>(args)...);
    int64_t pos = insertGap(dcount, 1);
    return *new (dptr + pos) T(std::move(tmp));
  }
  // Opens a gap of n uninitialised elements; returns its position.
  int64_t insertGap(int64_t at, int64_t n)
  {
    if (at < 0)
      at = 0;
    int64_t pos = at;
    dptr = (T *)tab_insert_items(dptr, dcap, dcount, mem, at, n, sizeof(T), nullptr, 0, &pos);
    return pos;
  }
  void destroyRange(int64_t from, int64_t to)
  {
    if constexpr (!std::is_trivially_destructible_v<T>)
      for (int64_t i = from; i < to; i++)
        dptr[i].~T();
  }

  // Layout shared with tab_release_storage and the untyped routines: keep this order.
  T *dptr = nullptr;
  int64_t dcount = 0;
  IMemAlloc *mem;
  int64_t dcap = 0;
};
