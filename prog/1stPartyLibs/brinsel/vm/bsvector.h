#pragma once
// The VM's growable vector over its pools: data, pool set, size, capacity. Elements are
// moved by copying their bytes when the storage is reallocated, so they must not point into
// themselves (handles, frame records and plain numbers all qualify).
#include "bsallocpools.h"
#include "bsobject.h"
#include <string.h>

template <class T>
class BSVector
{
public:
  T *_data = nullptr;
  BSAllocPools *_pools;
  BSUnsignedInteger _size = 0;
  BSUnsignedInteger _capacity = 0;

  explicit BSVector(BSAllocPools *pools) : _pools(pools) {}
  BSVector(const BSVector &) = delete;
  BSVector &operator=(const BSVector &) = delete;
  ~BSVector()
  {
    destroyElements(0, _size);
    if (_capacity)
      bs_vm_free(_pools, _data, _capacity * sizeof(T));
  }

  BSUnsignedInteger size() const { return _size; }
  BSUnsignedInteger capacity() const { return _capacity; }
  bool empty() const { return _size == 0; }
  T &operator[](BSUnsignedInteger i) { return _data[i]; }
  const T &operator[](BSUnsignedInteger i) const { return _data[i]; }
  T &top() { return _data[_size - 1]; }
  T &back() { return _data[_size - 1]; }
  T *begin() { return _data; }
  T *end() { return _data + _size; }

  // A full vector doubles (4 when empty).
  T &push_back(const T &v)
  {
    if (_size == _capacity)
    {
      T copy(v); // v may live in the storage that moves
      realloc_to(_size ? _size * 2 : 4);
      return *new (&_data[_size++]) T(static_cast<T &&>(copy));
    }
    return *new (&_data[_size++]) T(v);
  }
  T &push_back(T &&v)
  {
    if (_size == _capacity)
    {
      T copy(static_cast<T &&>(v));
      realloc_to(_size ? _size * 2 : 4);
      return *new (&_data[_size++]) T(static_cast<T &&>(copy));
    }
    return *new (&_data[_size++]) T(static_cast<T &&>(v));
  }
  void pop_back()
  {
    _size--;
    _data[_size].~T();
  }
  // Grows to exactly n when n exceeds the capacity; never shrinks the capacity.
  void resize(BSUnsignedInteger n, const T &fill = T())
  {
    if (n > _capacity)
    {
      T copy(fill);
      realloc_to(n);
      for (BSUnsignedInteger i = _size; i < n; i++)
        new (&_data[i]) T(copy);
    }
    else if (n > _size)
    {
      for (BSUnsignedInteger i = _size; i < n; i++)
        new (&_data[i]) T(fill);
    }
    else
    {
      // the size shrinks first: a released element may reach this vector again
      BSUnsignedInteger old = _size;
      _size = n;
      destroyElements(n, old);
      return;
    }
    _size = n;
  }
  // Room for n elements without changing the size.
  void reserve(BSUnsignedInteger n)
  {
    if (n > _capacity)
      realloc_to(n);
  }
  // A full vector grows by exactly one here.
  void insert(BSUnsignedInteger idx, const T &v)
  {
    T copy(v);
    resize(_size + 1);
    for (BSUnsignedInteger i = _size - 1; i > idx; i--)
      _data[i] = static_cast<T &&>(_data[i - 1]);
    _data[idx] = static_cast<T &&>(copy);
  }
  // The followers move down as bytes, so their counts are not touched.
  void remove(BSUnsignedInteger idx)
  {
    _data[idx].~T();
    if (idx + 1 < _size)
      memmove((void *)&_data[idx], (const void *)&_data[idx + 1], sizeof(T) * (_size - idx - 1));
    _size--;
  }
  void shrinktofit()
  {
    if (_size == _capacity)
      return;
    if (_size == 0)
    {
      // an empty vector keeps no block (a zero-size block would never be freed)
      bs_vm_free(_pools, _data, _capacity * sizeof(T));
      _data = nullptr;
      _capacity = 0;
      return;
    }
    realloc_to(_size);
  }
  // Becomes a copy of v and takes over its pool set.
  void copy(const BSVector &v)
  {
    if (&v == this)
      return;
    resize(0);
    if (v._size > _capacity || v._pools != _pools)
    {
      if (_capacity)
        bs_vm_free(_pools, _data, _capacity * sizeof(T));
      _data = nullptr;
      _capacity = 0;
      _pools = v._pools;
      if (v._size)
        realloc_to(v._size);
    }
    for (BSUnsignedInteger i = 0; i < v._size; i++)
      new (&_data[i]) T(v._data[i]);
    _size = v._size;
  }

private:
  void realloc_to(BSUnsignedInteger n)
  {
    _data = (T *)bs_vm_realloc(_pools, _data, _capacity * sizeof(T), n * sizeof(T));
    _capacity = n;
  }
  void destroyElements(BSUnsignedInteger from, BSUnsignedInteger to)
  {
    for (BSUnsignedInteger i = from; i < to; i++)
      _data[i].~T();
  }
};

typedef BSVector<BSObjectPtr> BSObjectPtrVec;
