// vyx_qsort over every element-width variant, its no-op cases and its fatal size check.
#include <generic/vx_sort.h>
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <stdio.h>
#include <string.h>
#include <vector>

namespace
{
// An element of W bytes: a key in the first byte(s), a tag that tells equal keys apart,
// and a filler that must travel with them.
template <int W>
struct Elem
{
  unsigned char b[W];
};

template <int W>
int key_of(const Elem<W> &e)
{
  if constexpr (W == 1)
    return e.b[0] >> 4; // high nibble key, low nibble tag
  else
    return e.b[0];
}

template <int W>
int cmp_elem(const void *a, const void *b)
{
  return key_of(*(const Elem<W> *)a) - key_of(*(const Elem<W> *)b);
}

template <int W>
void check_width(int n, unsigned seed)
{
  std::vector<Elem<W>> v(n);
  for (int i = 0; i < n; i++)
  {
    seed = seed * 1103515245 + 12345;
    for (int k = 0; k < W; k++)
      v[i].b[k] = (unsigned char)(seed >> (8 + k % 16));
    v[i].b[0] = (unsigned char)((seed >> 16) % (W == 1 ? 256 : 7)); // many equal keys
  }
  std::vector<Elem<W>> sorted = v;
  vyx_qsort(sorted.data(), n, W, cmp_elem<W>);
  for (int i = 1; i < n; i++)
    ASSERT_LE(key_of(sorted[i - 1]), key_of(sorted[i])) << "width " << W << " at " << i;
  // same elements, whole (no torn swaps)
  auto less = [](const Elem<W> &a, const Elem<W> &b) { return memcmp(a.b, b.b, W) < 0; };
  std::sort(v.begin(), v.end(), less);
  std::sort(sorted.begin(), sorted.end(), less);
  for (int i = 0; i < n; i++)
    ASSERT_EQ(memcmp(v[i].b, sorted[i].b, W), 0) << "width " << W;
}

bool print_fatal(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal at %s,%d: %s\n", file, line, message);
  return false;
}

int cmp_int(const void *a, const void *b) { return *(const int *)a - *(const int *)b; }
} // namespace

TEST(VyxQsort, EveryWidthVariantSorts)
{
  for (int n : {2, 3, 7, 64, 1000})
  {
    SCOPED_TRACE(n);
    check_width<1>(n, 1);
    check_width<2>(n, 2);
    check_width<4>(n, 3);
    check_width<8>(n, 4);
    check_width<12>(n, 5);
    check_width<16>(n, 6);
    check_width<20>(n, 7);
    check_width<24>(n, 8);
    check_width<36>(n, 9);
  }
}

TEST(VyxQsort, SmallCasesAndOrderedInput)
{
  int a[] = {3, 1, 2};
  vyx_qsort(a, 3, sizeof(int), cmp_int);
  EXPECT_EQ(std::vector<int>(a, a + 3), (std::vector<int>{1, 2, 3}));

  std::vector<int> asc(300), desc(300), same(300, 4);
  for (int i = 0; i < 300; i++)
    asc[i] = i, desc[i] = 300 - i;
  vyx_qsort(asc.data(), 300, sizeof(int), cmp_int);
  vyx_qsort(desc.data(), 300, sizeof(int), cmp_int);
  vyx_qsort(same.data(), 300, sizeof(int), cmp_int);
  EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
  EXPECT_TRUE(std::is_sorted(desc.begin(), desc.end()));
  EXPECT_EQ(desc.front(), 1);
  EXPECT_EQ(same, std::vector<int>(300, 4));

  // typed form
  int b[] = {9, -4, 0};
  vyx_qsort(
    b, 3, +[](const int *x, const int *y) { return *x - *y; });
  EXPECT_EQ(std::vector<int>(b, b + 3), (std::vector<int>{-4, 0, 9}));
}

TEST(VyxQsort, EqualElementsAreNotKeptInOrder)
{
  struct Tagged
  {
    int key, tag;
  };
  auto by_key = +[](const void *a, const void *b) { return ((const Tagged *)a)->key - ((const Tagged *)b)->key; };
  Tagged two[] = {{1, 'a'}, {1, 'b'}};
  vyx_qsort(two, 2, sizeof(Tagged), by_key);
  EXPECT_EQ(two[0].tag, 'a');
  EXPECT_EQ(two[1].tag, 'b');
  // middle element is the pivot; equal ones end up on its left: c, a, b
  Tagged three[] = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
  vyx_qsort(three, 3, sizeof(Tagged), by_key);
  EXPECT_EQ(three[0].tag, 'c');
  EXPECT_EQ(three[1].tag, 'a');
  EXPECT_EQ(three[2].tag, 'b');
}

TEST(VyxQsort, NothingHappensForDegenerateArguments)
{
  int a[] = {2, 1};
  vyx_qsort(nullptr, 2, 4, cmp_int);
  vyx_qsort(a, 1, 4, cmp_int);
  vyx_qsort(a, 0, 4, cmp_int);
  vyx_qsort(a, -3, 4, cmp_int);
  vyx_qsort(a, 2, 0, cmp_int);
  vyx_qsort(a, 2, 4, nullptr);
  vyx_qsort(a, 2, 3, nullptr); // unsupported size is not checked when there is nothing to do
  EXPECT_EQ(a[0], 2);
  EXPECT_EQ(a[1], 1);
}

TEST(VyxQsort, UnsupportedWidthIsFatal)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fatal_handler = print_fatal;
  char buf[30] = {};
  for (int w : {3, 5, 6, 10})
    EXPECT_EXIT(vyx_qsort(buf, 2, w, cmp_int), testing::ExitedWithCode(1),
      "fatal at prog/engine2/baseUtil/tabSorted,134: vyx_qsort not implemented for w=" + std::to_string(w));
  fatal_handler = nullptr;
}
