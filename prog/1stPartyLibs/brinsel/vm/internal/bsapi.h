#pragma once
// What the C API's files share: the checked stack slot, the checked push, the typed
// argument check and the invalid-type report.
#include "bsinterp.h"

// The fatal ends of the checks below, out of line.
[[noreturn]] void bs_api_bad_index(HBRINSELVM v, BSInteger idx);
[[noreturn]] void bs_api_stack_full(HBRINSELVM v);

// The slot of a stack index (see bs_stack_at), inline for the API's own use.
inline BSObjectPtr &bs_api_at(HBRINSELVM v, BSInteger idx)
{
  BSInteger slot = idx >= 0 ? v->_stackbase + idx - 1 : v->_top + idx;
  if (__builtin_expect(slot < 0 || slot >= v->_top, 0))
    bs_api_bad_index(v, idx);
  return v->_stack._data[slot];
}

// Pushes onto the VM's stack; a push past the stack's end goes to the fatal path (the host
// must reserve first), never past the storage.
inline void bs_api_push(HBRINSELVM v, const HBSOBJECT &o)
{
  if (__builtin_expect(v->_top >= BSInteger(v->_stack._size), 0))
    bs_api_stack_full(v);
  v->_stack._data[v->_top++] = o;
}
// The same, taking the value over from the handle (no reference changes hands).
inline void bs_api_push_move(HBRINSELVM v, BSObjectPtr &o)
{
  if (__builtin_expect(v->_top >= BSInteger(v->_stack._size), 0))
    bs_api_stack_full(v);
  v->_stack._data[v->_top++] = static_cast<BSObjectPtr &&>(o);
}

// The slot at idx when the value there has exactly the tag t; otherwise raises "wrong
// argument type, expected '%s' got '%.50s'" and answers null.
BSObjectPtr *bs_api_typed(HBRINSELVM v, BSInteger idx, BSObjectType t);

// Raises "unexpected type %s" with the type's name; answers -1.
BSInteger bs_api_unexpected_type(HBRINSELVM v, BSObjectType t);

// "Frame needs n": false with "not enough params in the stack" raised when the current frame
// holds fewer than n values.
bool bs_api_frame_needs(HBRINSELVM v, BSInteger n);
