#pragma once
// What the base library's files share: the frame- and function-information tables, the
// slice arguments, `this` read with its type checked, the callback calls of the iteration
// members, and the members that several default delegates have in common.
//
// A member's `this` is checked again inside it although its type mask checks it too: a
// native closure bound to an environment gets the environment as `this` after the mask
// has been tested.
#include "internal/bsapi.h"

// Pushes the frame-information table of the level; false (nothing pushed) when there is no
// frame at that level.
bool bs_base_push_frame_infos(HBRINSELVM v, BSInteger level);
// Pushes the function-information table of a closure or native closure.
void bs_base_push_func_infos(HBRINSELVM v, const HBSOBJECT &func);
// The function-information table of a `_call` metamethod found (a function) or null; 1.
BSInteger bs_base_push_call_infos(HBRINSELVM v, bool found, const HBSOBJECT &mm);

// start and end of a slice call; the object is at position 1.
void bs_base_slice_args(HBRINSELVM v, BSInteger &start, BSInteger &end);
// A slice of a sequence of the given length: negative bounds count from the end, both are
// clamped to it, and start is never above end.
void bs_base_clamp_slice(BSInteger len, BSInteger &start, BSInteger &end);

// An array size argument: a number, not negative (raising the given text) and not too big.
bool bs_base_array_size(HBRINSELVM v, BSInteger idx, const char *negative, BSInteger &size);

// `this` when its tag is t, else null with the typed-check error raised.
// array.append(values...): the interpreter runs a call of it with one value itself, as this
// function would (the array, the value appended, the array as result).
BSInteger bs_array_append(HBRINSELVM v);

template <class T>
T *bs_base_this(HBRINSELVM v, BSObjectType t)
{
  // the common case without the checked lookup
  if (__builtin_expect(v->_top > v->_stackbase, 1))
  {
    BSObjectPtr &self = v->_stack._data[v->_stackbase];
    if (__builtin_expect(self._type == t, 1))
      return reinterpret_cast<T *>(self._val.refCounted);
  }
  BSObjectPtr *o = bs_api_typed(v, 1, t);
  return o ? reinterpret_cast<T *>(o->_val.refCounted) : nullptr;
}

// The number of values an iteration member passes its callback: the callback's declared
// count decides, 2 to 4 values (reduce: 3 to 5).
BSInteger bs_base_callback_values(const HBSOBJECT &fn, bool reduce);
// Calls fn with `this` = container, then acc (when given), val, key and the container
// again as nvalues allows; the result in res. False with the callback's error.
bool bs_base_call_callback(HBRINSELVM v, const HBSOBJECT &fn, BSInteger nvalues, const HBSOBJECT &container,
  const HBSOBJECT *acc, const HBSOBJECT &val, const HBSOBJECT &key, BSObjectPtr &res);

// Members shared by several delegates.
BSInteger bs_delegate_len(HBRINSELVM v);
BSInteger bs_delegate_weakref(HBRINSELVM v);
BSInteger bs_delegate_tostring(HBRINSELVM v);
BSInteger bs_delegate_clear(HBRINSELVM v);
BSInteger bs_delegate_rawget(HBRINSELVM v);
BSInteger bs_delegate_rawset(HBRINSELVM v);
BSInteger bs_delegate_rawin(HBRINSELVM v);
BSInteger bs_delegate_each(HBRINSELVM v);
BSInteger bs_delegate_findindex(HBRINSELVM v);
BSInteger bs_delegate_findvalue(HBRINSELVM v);
BSInteger bs_delegate_update(HBRINSELVM v);
BSInteger bs_delegate_merge(HBRINSELVM v);
BSInteger bs_delegate_tointeger(HBRINSELVM v);
BSInteger bs_delegate_tofloat(HBRINSELVM v);
BSInteger bs_delegate_call(HBRINSELVM v);
BSInteger bs_delegate_pcall(HBRINSELVM v);
BSInteger bs_delegate_acall(HBRINSELVM v);
BSInteger bs_delegate_pacall(HBRINSELVM v);

// The largest array one call may ask for (a gigabyte of elements): a larger request would end
// the process in the allocator instead of failing the script.
constexpr BSInteger BS_MAX_ARRAY_SIZE = BSInteger(1) << 26;
