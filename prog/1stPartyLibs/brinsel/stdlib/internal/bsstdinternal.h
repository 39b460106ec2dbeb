#pragma once
// Helpers the standard library's modules share: formatting into the scratch pad, integer slots
// and objects in the VM's pools (registration lists: bsstdaux.h).
#include "bsstdaux.h"

#include <brinsel.h>
#include <new>
#include <stdarg.h>
#include <utility>

// Formats into the VM's scratch pad: 256 bytes first, then the needed size. The length, or -1
// when the C library cannot format.
BSInteger bsstd_vformat_scratch(HBRINSELVM v, BSChar **out, const BSChar *fmt, va_list args);

// The native object of the instance at idx, whose class chain must carry the tag: null with
// "invalid type tag" raised when it does not, or with `none` raised when it has no object.
BSUserPointer bsstd_instance_object(HBRINSELVM v, BSInteger idx, BSUserPointer tag, const BSChar *none);

// Gives the instance at index 1, whose class chain must carry the tag, its native object and
// release hook, and releases the object it had (a constructor called again). False when the
// instance is not of such a class: the object stays the caller's.
bool bsstd_attach(HBRINSELVM v, BSUserPointer object, BSUserPointer tag, BSRELEASEHOOK hook);

// table[key] = value for the table at the stack top.
void bsstd_setinteger(HBRINSELVM v, const BSChar *key, BSInteger value);

// The stack index idx as seen from the frame's base (negative indexes count from the top).
inline BSInteger bsstd_absindex(HBRINSELVM v, BSInteger idx) { return idx < 0 ? bs_gettop(v) + idx + 1 : idx; }

// A stream object in the VM's pools; its constructor takes the pools first.
template <class T, class... A>
T *bsstd_new(BSAllocPools *pools, A &&...args)
{
  return new (bs_malloc(pools, sizeof(T))) T(pools, std::forward<A>(args)...);
}

template <class T>
void bsstd_delete(BSAllocPools *pools, T *p)
{
  p->~T();
  bs_free(pools, p, sizeof(T));
}
