// The engine's quicksort. One algorithm; the variants differ only in the word width they swap
// elements with, so common sizes avoid byte loops.
#include <generic/vx_sort.h>
#include <debug/vx_fatal.h>
#include <util/vx_safeArg.h>
#include <string.h>

namespace
{
// Sorts a raw array in place with the caller's comparator, moving elements as whole machine words.
// The entry point picks a word type from the element size and hands the array to a partition loop,
// which recurses into the left part and loops on the right. Elements that compare equal may change
// their relative order.
typedef int (*cmp_t)(const void *, const void *);

template <typename W>
inline void swap_words(char *a, char *b, int words)
{
  if (a == b)
    return;
  for (int i = 0; i < words; i++)
  {
    W x, y;
    memcpy(&x, a + i * sizeof(W), sizeof(W));
    memcpy(&y, b + i * sizeof(W), sizeof(W));
    memcpy(a + i * sizeof(W), &y, sizeof(W));
    memcpy(b + i * sizeof(W), &x, sizeof(W));
  }
}

template <typename W>
void sort_range(char *base, int64_t n, int w, cmp_t cmp)
{
  const int words = w / (int)sizeof(W);
  while (n > 1)
  {
    swap_words<W>(base, base + (n / 2) * w, words);
    int64_t i = 1, j = n;
    while (i < j)
    {
      if (cmp(base + i * w, base) <= 0)
        i++;
      else
      {
        // Elements before i compare <= the pivot at base, those from j on >= it. If j comes down
        // to i, the swap does nothing and the scan ends.
        do
          j--;
        while (j != i && cmp(base + j * w, base) >= 0);
        swap_words<W>(base + i * w, base + j * w, words);
      }
    }
    swap_words<W>(base, base + (i - 1) * w, words);
    if (i > 2)
      sort_range<W>(base, i - 1, w, cmp);
    base += i * w;
    n -= i;
  }
}
} // namespace

void vyx_qsort(void *data, int64_t count, int elem_size, int (*cmp)(const void *a, const void *b))
{
  if (!data || count <= 1 || elem_size == 0 || !cmp)
    return;
  char *base = (char *)data;
  if (elem_size == 4)
    sort_range<uint32_t>(base, count, 4, cmp);
  else if (elem_size > 0 && elem_size % 8 == 0)
    sort_range<uint64_t>(base, count, elem_size, cmp);
  else if (elem_size > 0 && elem_size % 4 == 0)
    sort_range<uint32_t>(base, count, elem_size, cmp);
  else if (elem_size == 1)
    sort_range<uint8_t>(base, count, 1, cmp);
  else if (elem_size == 2)
    sort_range<uint16_t>(base, count, 2, cmp);
  else
  {
    // Sizes such as 3 or 6 and negative ones end here; 12 is swapped as three 4-byte words, 16 as
    // two 8-byte ones.
    SafeFmtArg a[] = {SafeFmtArg(elem_size)};
    fatal_error_at("../../../../prog/engine2/baseUtil/tabSorted", 134, true, "vyx_qsort not implemented for w=%d", a, 1);
  }
}
