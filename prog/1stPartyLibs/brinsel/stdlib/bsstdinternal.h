#pragma once
// Helpers the standard library's modules share: registration lists, formatting into the
// scratch pad, integer slots and objects in the VM's pools.
#include <brinsel.h>
#include <new>
#include <stdarg.h>
#include <utility>

// Adds the native closures of a list (ended by a null name), each with its parameter check
// and, when named, its closure name, to the table or class at the stack top.
void bsstd_add_natives(HBRINSELVM v, const BSRegFunction *fns, bool named);

// Formats into the VM's scratch pad: 256 bytes first, then the needed size. The length, or -1
// when the C library cannot format.
BSInteger bsstd_vformat_scratch(HBRINSELVM v, BSChar **out, const BSChar *fmt, va_list args);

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
