// Untyped insert with the growth rule, sorted insert and search, name-record search, and the
// Tab container built on them.
#include <generic/vx_tabSorted.h>
#include <debug/vx_fatal.h>
#include <util/vx_string.h>
#include <gtest/gtest.h>
#include <string.h>
#include <vector>

// Let the system allocator report a failure instead of stopping the process, so the
// engine's own failure path can be seen under AddressSanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace
{
int cmp_int(const void *a, const void *b)
{
  int x = *(const int *)a, y = *(const int *)b;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Elements compare by key only, so equal keys can be told apart by tag.
struct Tagged
{
  int key, tag;
};
int cmp_tagged(const void *a, const void *b) { return ((const Tagged *)a)->key - ((const Tagged *)b)->key; }

std::vector<int> to_vec(const int *p, int64_t n) { return std::vector<int>(p, p + n); }

struct RawTab
{
  int *data = nullptr;
  int64_t cap = 0, count = 0;
  ~RawTab() { default_allocator->free(data); }
  int64_t insert(int64_t at, std::vector<int> src, int64_t step, bool with_src = true)
  {
    int64_t pos = -1;
    data = (int *)tab_insert_items(data, cap, count, default_allocator, at, (int64_t)src.size(), sizeof(int),
      with_src ? src.data() : nullptr, step, &pos);
    return pos;
  }
};
} // namespace

TEST(TabInsertItems, GrowthRule)
{
  struct Case
  {
    const char *name;
    int64_t start_count, start_cap, at, n, step;
    int64_t want_cap, want_pos;
  } cases[] = {
    {"first capacity is 64 bytes of elements", 0, 0, 10, 3, 0, 16, 0},
    {"one and a half times", 16, 16, 16, 1, 0, 24, 16},
    {"needed beats 1.5x", 16, 16, 0, 20, 0, 36, 0},
    {"step rounds needed up", 16, 16, 3, 1, 32, 32, 3},
    {"step 5", 16, 16, 16, 1, 5, 20, 16},
    {"no growth when room", 4, 10, 2, 3, 0, 10, 2},
    {"negative position clamps to 0", 4, 10, -5, 1, 0, 10, 0},
    {"nothing for n=0", 4, 10, 2, 0, 0, 10, 2},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    RawTab t;
    std::vector<int> base;
    for (int i = 0; i < c.start_count; i++)
      base.push_back(100 + i);
    if (c.start_cap)
    {
      t.insert(0, base, c.start_cap); // exact capacity through the step
      ASSERT_EQ(t.cap, c.start_cap);
    }
    std::vector<int> src;
    for (int i = 0; i < c.n; i++)
      src.push_back(-1 - i);
    int64_t pos = t.insert(c.at, src, c.step);
    EXPECT_EQ(pos, c.want_pos);
    EXPECT_EQ(t.cap, c.want_cap);
    EXPECT_EQ(t.count, c.start_count + c.n);
    std::vector<int> want = base;
    want.insert(want.begin() + c.want_pos, src.begin(), src.end());
    EXPECT_EQ(to_vec(t.data, t.count), want);
  }
}

bool print_fatal(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "fatal: %s\n", message);
  return false;
}

// A count whose sum with the elements already held overflows goes to the fatal path like any
// allocation that cannot be served; it never wraps into a count with no storage behind it.
TEST(TabInsertItems, OverflowingCountIsAnAllocationFailure)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fatal_handler = print_fatal;
  EXPECT_EXIT(
    {
      Tab<int> t;
      t.push_back(1);
      t.insert_default(1, INT64_MAX);
    },
    testing::ExitedWithCode(1), "Not enough memory to alloc 18446744073709551615 bytes");
  EXPECT_EXIT(
    {
      RawTab t;
      t.insert(0, {1, 2}, 0);
      t.data = (int *)tab_insert_items(t.data, t.cap, t.count, default_allocator, 0, INT64_MAX - 1, sizeof(int), nullptr, 8);
    },
    testing::ExitedWithCode(1), "Not enough memory to alloc");
  fatal_handler = nullptr;
}

TEST(TabInsertItems, NullSourceLeavesAGapAndKeepsNeighbours)
{
  for (bool grow : {false, true})
  {
    SCOPED_TRACE(grow);
    RawTab t;
    t.insert(0, {1, 2, 3, 4}, grow ? 4 : 8);
    t.insert(2, {0, 0, 0}, 0, false);
    ASSERT_EQ(t.count, 7);
    EXPECT_EQ(t.data[0], 1);
    EXPECT_EQ(t.data[1], 2);
    EXPECT_EQ(t.data[5], 3);
    EXPECT_EQ(t.data[6], 4);
    EXPECT_EQ(t.cap, grow ? 7 : 8);
  }
}

TEST(TabInsertSorted, PositionRules)
{
  Tagged abc[] = {{1, 0}, {2, 0}, {3, 0}};
  struct Case
  {
    int key;
    int64_t count;
    int64_t want;
  } cases[] = {
    {2, 3, 1}, // equal to a middle element: before it
    {1, 3, 0}, // equal to the first: before it
    {3, 3, 3}, // equal to the last: after it
    {0, 3, 0},
    {4, 3, 3},
    {5, 1, 1},
    {0, 1, 0},
    {7, 0, 0},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.key << " into " << c.count);
    Tagged elem{c.key, 9};
    EXPECT_EQ(tab_sorted_insert_pos(abc, c.count, sizeof(Tagged), &elem, cmp_tagged), c.want);

    Tagged *data = (Tagged *)default_allocator->alloc(sizeof(abc));
    memcpy(data, abc, sizeof(abc));
    int64_t cap = 3, count = c.count, pos = -1;
    data = (Tagged *)tab_insert_sorted(data, cap, count, default_allocator, sizeof(Tagged), &elem, 0, cmp_tagged, &pos);
    EXPECT_EQ(pos, c.want);
    EXPECT_EQ(count, c.count + 1);
    EXPECT_EQ(data[pos].tag, 9);
    default_allocator->free(data);
  }
  // a null comparator or element appends at the end
  Tagged elem{0, 1};
  EXPECT_EQ(tab_sorted_insert_pos(abc, 3, sizeof(Tagged), &elem, nullptr), 3);
  EXPECT_EQ(tab_sorted_insert_pos(abc, 3, sizeof(Tagged), nullptr, cmp_tagged), 3);
}

TEST(TabInsertSorted, ManyInsertsStaySorted)
{
  Tab<int> t;
  unsigned seed = 12345;
  std::vector<int> ref;
  for (int i = 0; i < 500; i++)
  {
    seed = seed * 1103515245 + 12345;
    int v = (int)(seed >> 16) % 100;
    tab_insert_sorted(
      t, v, +[](const int *a, const int *b) { return *a - *b; });
    ref.push_back(v);
  }
  std::sort(ref.begin(), ref.end());
  EXPECT_EQ(std::vector<int>(t.begin(), t.end()), ref);
}

TEST(TabFindSorted, FoundAndAbsent)
{
  const int odd[] = {1, 3, 5, 7, 9};
  struct Case
  {
    int key;
    int64_t count;
    int want_index; // -1: absent
  } cases[] = {{7, 5, 3}, {1, 5, 0}, {9, 5, 4}, {5, 5, 2}, {3, 5, 1}, {4, 5, -1}, {10, 5, -1}, {0, 5, -1}, {1, 1, 0},
    {2, 1, -1}, {3, 2, 1}, {2, 2, -1}, {1, 0, -1}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.key << " in " << c.count);
    const int *p = (const int *)tab_find_sorted(&c.key, odd, c.count, sizeof(int), cmp_int);
    if (c.want_index < 0)
      EXPECT_EQ(p, nullptr);
    else
      EXPECT_EQ(p, odd + c.want_index);
  }
  EXPECT_EQ(tab_find_sorted(nullptr, odd, 5, sizeof(int), cmp_int), nullptr);
  EXPECT_EQ(tab_find_sorted(&odd[0], nullptr, 5, sizeof(int), cmp_int), nullptr);
  // without a comparator: first byte-equal element, sorted or not
  const int unsorted[] = {8, 2, 6, 2};
  int two = 2, five = 5;
  EXPECT_EQ(tab_find_sorted(&two, unsorted, 4, sizeof(int), nullptr), unsorted + 1);
  EXPECT_EQ(tab_find_sorted(&five, unsorted, 4, sizeof(int), nullptr), nullptr);

  // every element of a longer array, and the gaps between them
  std::vector<int> even;
  for (int i = 0; i < 101; i++)
    even.push_back(2 * i);
  for (int k = -1; k <= 202; k++)
  {
    const int *p = (const int *)tab_find_sorted(&k, even.data(), (int64_t)even.size(), sizeof(int), cmp_int);
    if (k >= 0 && k <= 200 && k % 2 == 0)
      ASSERT_TRUE(p && *p == k) << k;
    else
      ASSERT_EQ(p, nullptr) << k;
  }
}

TEST(BsearchByName, ExactAndCaseInsensitive)
{
  char n[][8] = {"alpha", "beta", "delta", "gamma", "omega", "zeta"};
  SortedNameRecord recs[6];
  for (int i = 0; i < 6; i++)
    recs[i] = {n[i], (uint32_t)i};
  for (int64_t count : {3, 4, 6}) // short tables are scanned, longer ones bisected
  {
    SCOPED_TRACE(count);
    for (int i = 0; i < count; i++)
    {
      EXPECT_EQ(bsearch_by_name(n[i], recs, count), recs + i);
      char upper[8];
      strcpy(upper, n[i]);
      upper[0] -= 32;
      EXPECT_EQ(bsearch_by_name(upper, recs, count), nullptr);
      EXPECT_EQ(bsearch_by_name_ci(upper, recs, count), recs + i);
    }
    EXPECT_EQ(bsearch_by_name("carrot", recs, count), nullptr);
    EXPECT_EQ(bsearch_by_name_ci("ZZZ", recs, count), nullptr);
    EXPECT_EQ(bsearch_by_name_ci("Alpha", recs, count), recs);
  }
  EXPECT_EQ(bsearch_by_name(nullptr, recs, 6), nullptr);
  EXPECT_EQ(bsearch_by_name("alpha", recs, 0), nullptr);
}

TEST(NameRecordsInsertSorted, KeepsOrderWithStep32)
{
  const char *names[] = {"m", "c", "x", "a", "M", "c", "b"};
  SortedNameRecord *recs = nullptr;
  int64_t cap = 0, count = 0;
  for (int i = 0; i < 7; i++)
  {
    int64_t pos = name_records_insert_sorted(recs, cap, count, default_allocator, {(char *)names[i], (uint32_t)i}, 32);
    EXPECT_EQ(recs[pos].id, (uint32_t)i);
  }
  EXPECT_EQ(cap, 32);
  const char *want[] = {"M", "a", "b", "c", "c", "m", "x"};
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(recs[i].name, want[i]) << i;
  EXPECT_EQ(recs[3].id, 5u); // the equal name went before the older one
  default_allocator->free(recs);

  recs = nullptr, cap = count = 0;
  for (int i = 0; i < 7; i++)
    name_records_insert_sorted_ci(recs, cap, count, default_allocator, {(char *)names[i], (uint32_t)i}, 32);
  EXPECT_EQ(strcasecmp(recs[0].name, "a"), 0);
  EXPECT_EQ(strcasecmp(recs[6].name, "x"), 0);
  EXPECT_EQ(strcasecmp(recs[4].name, "m"), 0);
  EXPECT_EQ(strcasecmp(recs[5].name, "m"), 0);
  default_allocator->free(recs);
}

TEST(Tab, GrowthInsertEraseAtEdges)
{
  int ptrs = get_mem_ptr_count();
  {
    Tab<int> t;
    EXPECT_EQ(t.data(), nullptr);
    EXPECT_EQ(t.capacity(), 0);
    t.push_back(5);
    EXPECT_EQ(t.capacity(), 16);
    for (int i = 0; i < 16; i++)
      t.push_back(i);
    EXPECT_EQ(t.capacity(), 24);

    int front[] = {-2, -1};
    EXPECT_EQ(t.insert(0, front, 2), 0);
    int64_t end_pos = t.insert(1000, front, 1); // clamped to the end
    EXPECT_EQ(end_pos, t.size() - 1);
    EXPECT_EQ(t.front(), -2);
    EXPECT_EQ(t.back(), -2);
    t.erase(0, 2);            // front
    t.erase(t.size() - 1, 5); // past the end: clamped
    EXPECT_EQ(t.size(), 17);
    EXPECT_EQ(t[0], 5);
    t.erase(-1, 2); // starts before 0: removes the first element only
    EXPECT_EQ(t[0], 0);
    t.erase(99, 1); // nothing
    t.erase_unsorted(0);
    EXPECT_EQ(t[0], 15);
    EXPECT_EQ(t.size(), 15);
    t.pop_back();
    EXPECT_EQ(t.back(), 13);
    EXPECT_EQ(t.indexOf(7), 7);
    EXPECT_EQ(t.indexOf(99), -1);

    t.resize(40);
    EXPECT_EQ(t[39], 0); // value-initialised
    t.clear();
    EXPECT_TRUE(t.empty());
    EXPECT_GT(t.capacity(), 0);
    t.reserve(100);
    EXPECT_EQ(t.capacity(), 100);
    t.push_back(1);
    t.shrink_to_fit();
    EXPECT_EQ(t.capacity(), 1);
    t.reset();
    EXPECT_EQ(t.data(), nullptr);
    EXPECT_EQ(t.capacity(), 0);
  }
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(Tab, OwnsItsElementsAndAllocator)
{
  int ptrs = get_mem_ptr_count();
  {
    Tab<String> t(general_allocator);
    EXPECT_EQ(t.getAllocator(), general_allocator);
    for (int i = 0; i < 50; i++) // several relocations of non-trivial elements
      t.push_back(String(i % 2 ? "odd" : "even"));
    t.emplace_back("last");
    t.insert(0, String("first"));
    EXPECT_STREQ(t[0].str(), "first");
    EXPECT_STREQ(t[1].str(), "even");
    EXPECT_STREQ(t.back().str(), "last");

    Tab<String> copy(t);
    Tab<String> moved(std::move(t));
    EXPECT_EQ(t.size(), 0);
    EXPECT_EQ(moved.size(), 52);
    EXPECT_EQ(copy.size(), 52);
    EXPECT_EQ(copy.getAllocator(), general_allocator);
    copy.erase(1, 50);
    EXPECT_STREQ(copy[1].str(), "last");
    copy = moved;
    EXPECT_EQ(copy.size(), 52);
    EXPECT_FALSE(copy.setAllocator(default_allocator)); // has storage
    Tab<int> e;
    EXPECT_TRUE(e.setAllocator(gui_allocator));
    e.push_back(1);
    EXPECT_EQ(e.getAllocator(), gui_allocator);
    copy.swap(moved);
    int n = 0;
    for (const String &s : copy)
      n += s.length();
    EXPECT_GT(n, 0);
  }
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(Tab, ReleaseStorageFreesThroughOwnAllocator)
{
  int ptrs = get_mem_ptr_count();
  struct Raw
  {
    void *data;
    int64_t count;
    IMemAlloc *mem;
    int64_t cap;
  } r{secondary_allocator->alloc(64), 0, secondary_allocator, 16};
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  tab_release_storage(&r);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
  EXPECT_NE(r.data, nullptr); // fields untouched
  Raw none{nullptr, 0, secondary_allocator, 0};
  tab_release_storage(&none);
}

TEST(Tab, InsertFromItsOwnElements)
{
  Tab<int> t;
  for (int i = 0; i < 16; i++) // full: the next insert moves the storage
    t.push_back(i);
  ASSERT_EQ(t.capacity(), t.size());
  t.append(t.data(), t.size());
  t.insert(0, t.data() + 30, 2);
  ASSERT_EQ(t.size(), 34);
  EXPECT_EQ(t[0], 14);
  EXPECT_EQ(t[1], 15);
  for (int i = 0; i < 16; i++)
  {
    EXPECT_EQ(t[2 + i], i);
    EXPECT_EQ(t[18 + i], i);
  }
  t.push_back(t[0]); // a reference into the storage, while it grows
  EXPECT_EQ(t.back(), 14);
  t.erase(0);
  EXPECT_EQ(t[0], 15);
}

namespace
{
// An element that counts the live copies of itself, so that every construction an append makes
// is matched by one destruction.
struct Counted
{
  static int live;
  int value;
  explicit Counted(int v) : value(v) { live++; }
  Counted(const Counted &o) : value(o.value) { live++; }
  Counted(Counted &&o) noexcept : value(o.value)
  {
    o.value = -1;
    live++;
  }
  Counted &operator=(const Counted &) = default;
  ~Counted() { live--; }
};
int Counted::live = 0;
} // namespace

// Appends with capacity left build the element in place: the storage stays, nothing is allocated
// and the element is made once. The append into the last free slot is one of them; the next one
// grows the storage by the rule and keeps every element, also when the value appended is one of
// the elements, which move as the storage grows.
TEST(Tab, AppendAtTheCapacityBoundary)
{
  const struct
  {
    const char *name;
    void (*append)(Tab<Counted> &t, int v);
    void (*appendOwn)(Tab<Counted> &t, int64_t i); // appends a copy of element i
  } kinds[] = {
    {"push_back of a copy", [](Tab<Counted> &t, int v) { t.push_back(Counted(v)); },
      [](Tab<Counted> &t, int64_t i) { t.push_back(t[i]); }},
    {"push_back of a moved value",
      [](Tab<Counted> &t, int v) {
        Counted c(v);
        t.push_back(std::move(c));
      },
      [](Tab<Counted> &t, int64_t i) { t.push_back(Counted(t[i])); }},
    {"emplace_back", [](Tab<Counted> &t, int v) { t.emplace_back(v); },
      [](Tab<Counted> &t, int64_t i) { t.emplace_back(t[i]); }},
  };
  for (const auto &k : kinds)
  {
    SCOPED_TRACE(k.name);
    const int ptrs = get_mem_ptr_count();
    {
      Tab<Counted> t;
      t.reserve(8);
      const Counted *storage = t.data();
      for (int i = 0; i < 8; i++)
      {
        k.append(t, 10 + i);
        ASSERT_EQ(t.data(), storage) << i;
        ASSERT_EQ(t.capacity(), 8) << i;
        ASSERT_EQ(get_mem_ptr_count(), ptrs + 1) << i;
        ASSERT_EQ(t.back().value, 10 + i);
      }
      EXPECT_EQ(Counted::live, 8);
      // Full: the next append grows to one and a half times and keeps the elements.
      k.appendOwn(t, 3);
      EXPECT_EQ(t.capacity(), 12);
      EXPECT_EQ(get_mem_ptr_count(), ptrs + 1) << "the old storage is freed";
      ASSERT_EQ(t.size(), 9);
      for (int i = 0; i < 8; i++)
        EXPECT_EQ(t[i].value, 10 + i) << i;
      EXPECT_EQ(t[8].value, 13) << "the element appended from the moving storage";
      // Room again: an element appended from the storage that stays.
      storage = t.data();
      k.appendOwn(t, 8);
      EXPECT_EQ(t.data(), storage);
      EXPECT_EQ(t[9].value, 13);
      EXPECT_EQ(Counted::live, 10);
    }
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(get_mem_ptr_count(), ptrs);
  }

  // Plain numbers the same way, from an empty Tab: the first append takes 64 bytes of them, the
  // sixteenth fills them in place, the seventeenth grows.
  Tab<int> n;
  n.push_back(0);
  const int *storage = n.data();
  for (int i = 1; i < 16; i++)
    n.push_back(n[i - 1] + 1);
  EXPECT_EQ(n.data(), storage);
  EXPECT_EQ(n.capacity(), 16);
  n.emplace_back(n.back() + 1);
  EXPECT_EQ(n.capacity(), 24);
  for (int i = 0; i < 17; i++)
    EXPECT_EQ(n[i], i) << i;
}
