// Script arrays.
#include "bsarray.h"
#include "bsstate.h"

// Creates, edits, copies and walks the value vector behind a script array. Insert and Remove
// answer false on a bad index before anything changes. Iteration keeps no state here: the position
// travels between Next and its caller.
BSArray::BSArray(BSSharedState *ss, BSInteger nsize) : BSCollectable(ss), _values(ss->_pools)
{
  _values.resize(BSUnsignedInteger(nsize));
}

BSArray *BSArray::Create(BSSharedState *ss, BSInteger nsize) { return bs_new<BSArray>(ss->_pools, ss, nsize); }

void BSArray::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  bs_delete(_values._pools, this);
}

void BSArray::Extend(const BSArray *a)
{
  // The count is taken before the first append, so extending [1, 2] by itself stops at [1, 2, 1,
  // 2].
  BSInteger n = a->Size(); // a may be this array
  for (BSInteger i = 0; i < n; i++)
    Append(a->_values[BSUnsignedInteger(i)]);
}

bool BSArray::Insert(BSInteger idx, const HBSOBJECT &val)
{
  if (idx < 0 || idx > Size())
    return false;
  _values.insert(BSUnsignedInteger(idx), BSObjectPtr(val));
  return true;
}

bool BSArray::Remove(BSInteger idx)
{
  if (idx < 0 || idx >= Size())
    return false;
  _values.remove(BSUnsignedInteger(idx));
  ShrinkIfNeeded();
  return true;
}

// Returns the position to resume from, or -1 at the end: position 0 yields key 0 and returns 1.
BSInteger BSArray::Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval)
{
  BSInteger idx = TranslateIndex(refpos);
  if (idx < 0)
    idx = 0;
  if (idx >= Size())
    return -1;
  outkey = idx;
  outval = bs_resolve_weakref(_values[BSUnsignedInteger(idx)]);
  return idx + 1;
}

BSArray *BSArray::Clone()
{
  BSArray *a = Create(_sharedstate, 0);
  a->_values.copy(_values);
  return a;
}

void BSArray::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  for (BSUnsignedInteger i = 0; i < _values.size(); i++)
    BSSharedState::MarkObject(_values[i], chain);
  MoveToChain(chain);
}
