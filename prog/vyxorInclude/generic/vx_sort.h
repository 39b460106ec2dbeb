#pragma once
// The engine's quicksort for arrays of any element size (not stable).
#include <stdint.h>

// Sorts count elements of elem_size bytes in place; cmp returns negative, zero or positive.
// Element sizes that are multiples of 4, or 1 or 2, are supported; any other is fatal.
// Null data, count <= 1, size 0 or a null cmp do nothing.
void vyx_qsort(void *data, int64_t count, int elem_size, int (*cmp)(const void *a, const void *b));

template <typename T>
inline void vyx_qsort(T *data, int64_t count, int (*cmp)(const T *a, const T *b))
{
  vyx_qsort((void *)data, count, (int)sizeof(T), (int (*)(const void *, const void *))cmp);
}

// Sorts a Tab (or anything with data() and size()) with a typed comparator.
template <typename C, typename T>
inline void vyx_qsort_tab(C &tab, int (*cmp)(const T *a, const T *b))
{
  vyx_qsort(tab.data(), (int64_t)tab.size(), cmp);
}
