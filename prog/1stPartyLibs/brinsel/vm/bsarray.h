#pragma once
// The script array: a vector of values that gives memory back only when it falls to a
// quarter of its capacity and still holds more than 4 elements.
#include "bsobject.h"
#include "bsstring.h"
#include "bsvector.h"

class BSArray final : public BSCollectable
{
public:
  BSObjectPtrVec _values;

  BSArray(BSSharedState *ss, BSInteger nsize);
  // An array of nsize nulls, capacity exactly nsize.
  static BSArray *Create(BSSharedState *ss, BSInteger nsize);
  ~BSArray() override = default;

  BSInteger Size() const { return BSInteger(_values.size()); }
  // Out of range: false. A weak reference reads as its target.
  bool Get(BSInteger idx, BSObjectPtr &val) const
  {
    if (idx < 0 || idx >= Size())
      return false;
    val = bs_resolve_weakref(_values[BSUnsignedInteger(idx)]);
    return true;
  }
  bool Set(BSInteger idx, const HBSOBJECT &val)
  {
    if (idx < 0 || idx >= Size())
      return false;
    _values[BSUnsignedInteger(idx)] = val;
    return true;
  }
  void Append(const HBSOBJECT &val) { _values.push_back(BSObjectPtr(val)); }
  void Extend(const BSArray *a);
  // 0 <= idx <= size; inserting at the size appends.
  bool Insert(BSInteger idx, const HBSOBJECT &val);
  bool Remove(BSInteger idx);
  void Pop()
  {
    _values.pop_back();
    ShrinkIfNeeded();
  }
  void Resize(BSInteger size)
  {
    _values.resize(BSUnsignedInteger(size));
    ShrinkIfNeeded();
  }
  void Reserve(BSInteger size) { _values.reserve(BSUnsignedInteger(size)); }
  void ShrinkIfNeeded()
  {
    if (_values.size() > 4 && _values.size() <= _values.capacity() / 4)
      _values.shrinktofit();
  }
  BSInteger Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval);
  BSArray *Clone();

  void Release() override;
  BSObjectType GetType() override { return OT_ARRAY; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override { _values.resize(0); }
};
