// Counting allocator, global operators and plain allocation functions.
#include <memory/vx_memBase.h>
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <new>
#include <stdint.h>
#include <string.h>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define VX_SYSTEM_HEAP_REPLACED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_SYSTEM_HEAP_REPLACED 1
#endif
#endif

// Let the system allocator report a failure instead of stopping the process, so the
// engine's own failure paths can be seen under AddressSanitizer.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace
{
struct Big
{
  char bytes[1000];
};
struct alignas(64) OverAligned
{
  char c[64];
};

// Keeps allocations observable so the compiler cannot drop them.
void *volatile sink;

// The fatal path reports through the application's handler; show what it got.
bool print_fatal(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal at %s,%d: %s\n", file, line, message);
  return false;
}
} // namespace

TEST(GlobalNew, GoesThroughTheCountingAllocator)
{
  int ptrs = get_mem_ptr_count();
  int64_t bytes = get_mem_bytes();
  Big *b = new Big;
  sink = b;
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  EXPECT_GE(get_mem_bytes() - bytes, (int64_t)sizeof(Big));
  EXPECT_EQ((get_mem_bytes() - bytes) % 16, 0);
  EXPECT_EQ(default_allocator->getSize(b) >= sizeof(Big), true);
  delete b;
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
  EXPECT_EQ(get_mem_bytes(), bytes);

  int *arr = new int[300];
  sink = arr;
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  delete[] arr;
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(GlobalNew, AllFormsAreCounted)
{
  int ptrs = get_mem_ptr_count();
  std::vector<void *> blocks;
  blocks.push_back(new (std::nothrow) Big);
  blocks.push_back(new (std::nothrow) Big[2]);
  // stored where the compiler must assume they are read, so it cannot elide the pairs
  OverAligned *oa = new OverAligned;
  sink = oa;
  EXPECT_EQ((uintptr_t)oa % 64, 0u);
  OverAligned *oa2 = new OverAligned[3];
  sink = oa2;
  EXPECT_EQ((uintptr_t)oa2 % 64, 0u);
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 4 + (int)(blocks.capacity() > 0));
  delete (Big *)blocks[0];
  delete[](Big *) blocks[1];
  delete oa;
  delete[] oa2;
  blocks.clear();
  blocks.shrink_to_fit();
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(GlobalNew, DeleteOfNullChangesNoCounter)
{
  int ptrs = get_mem_ptr_count();
  int64_t bytes = get_mem_bytes();
  operator delete(nullptr);
  operator delete[](nullptr);
  free_counted(nullptr);
  default_allocator->free(nullptr);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
  EXPECT_EQ(get_mem_bytes(), bytes);
}

TEST(GlobalNew, CountersStayExactAcrossThreads)
{
  int ptrs = get_mem_ptr_count();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([] {
      for (int i = 0; i < 2000; i++)
      {
        char *p = new char[(i % 64) + 1];
        sink = p;
        delete[] p;
      }
    });
  for (auto &t : threads)
    t.join();
  threads.clear();
  threads.shrink_to_fit();
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(StdAllocator, GlobalsAreDistinctCountingInstances)
{
  IMemAlloc *all[] = {default_allocator, secondary_allocator, general_allocator, string_allocator, gui_allocator,
    mem_stream_allocator, script_allocator};
  for (size_t i = 0; i < std::size(all); i++)
  {
    ASSERT_NE(all[i], nullptr);
    for (size_t j = 0; j < i; j++)
      EXPECT_NE(all[i], all[j]);
    int ptrs = get_mem_ptr_count();
    void *p = all[i]->alloc(40);
    EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
    EXPECT_FALSE(all[i]->isExhausted());
    all[i]->free(p);
    EXPECT_EQ(get_mem_ptr_count(), ptrs);
  }
  init_default_allocators(); // idempotent
  EXPECT_EQ(all[0], default_allocator);
}

TEST(StdAllocator, SizeAndResize)
{
  EXPECT_EQ(default_allocator->getSize(nullptr), 0u);
  void *p = default_allocator->alloc(100);
  size_t usable = default_allocator->getSize(p);
  EXPECT_GE(usable, 100u);
  EXPECT_TRUE(default_allocator->resizeInPlace(p, usable));
  EXPECT_FALSE(default_allocator->resizeInPlace(p, usable + 1));
  memset(p, 7, 100);
  default_allocator->shrinkInPlace(p, 10);
  EXPECT_EQ(((char *)p)[9], 7); // address stays valid
  EXPECT_EQ(((char *)p)[99], 7);
  default_allocator->free(p);
}

TEST(StdAllocator, ReallocKeepsCountsAndData)
{
  int ptrs = get_mem_ptr_count();
  char *p = (char *)default_allocator->realloc(nullptr, 16);
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  strcpy(p, "hello");
  p = (char *)default_allocator->realloc(p, 100000);
  EXPECT_STREQ(p, "hello");
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  EXPECT_EQ(default_allocator->realloc(p, 0), nullptr); // frees the block
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(StdAllocator, AllocAlignedForEveryAlignmentClass)
{
  // alignment -> the multiple the block must start at; above 4096 the block is cut from a
  // larger one (any alignment, also one that is not a power of two)
  struct Case
  {
    size_t alignment, expect_multiple;
  } cases[] = {{0, 4096}, {1, 1}, {8, 8}, {16, 16}, {32, 32}, {4096, 4096}, {8192, 8192}, {12288, 12288}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.alignment);
    int ptrs = get_mem_ptr_count();
    void *base = nullptr;
    char *p = (char *)default_allocator->allocAligned(100, c.alignment, &base);
    ASSERT_NE(p, nullptr);
    size_t want = c.expect_multiple;
    EXPECT_EQ((uintptr_t)p % want, 0u);
    EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
    if (c.alignment <= 4096)
      EXPECT_EQ(base, p);
    else
    {
      // served from a larger block: base is that block, the result lies inside it
      EXPECT_LE((char *)base, p);
      EXPECT_GE(default_allocator->getSize(base), size_t(p - (char *)base) + 100);
    }
    memset(p, 1, 100);
    default_allocator->free(base);
    EXPECT_EQ(get_mem_ptr_count(), ptrs);
  }
}

TEST(StdAllocator, TryAllocFailsWithNullAllocGoesToTheFatalPath)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // not a constant: a compiler may refuse a constant array size that large outright
  static volatile size_t hugeSize = SIZE_MAX / 4;
  const size_t huge = hugeSize;
  int ptrs = get_mem_ptr_count();
  EXPECT_EQ(default_allocator->tryAlloc(huge), nullptr);
  EXPECT_EQ(new (std::nothrow) char[huge], nullptr);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
  fatal_handler = print_fatal;
  EXPECT_EXIT(default_allocator->alloc(huge), testing::ExitedWithCode(1),
    "fatal at prog/engine2/memory/vyxmem,757: Not enough memory to alloc 4611686018427387903 bytes");
  EXPECT_EXIT(
    {
      void *p = default_allocator->alloc(8);
      default_allocator->realloc(p, huge);
    },
    testing::ExitedWithCode(1), "vyxmem,850: Not enough memory in realloc\\(0x[0-9a-f]+,4611686018427387903\\) call");
  EXPECT_EXIT(sink = new char[huge], testing::ExitedWithCode(1), "Not enough memory to alloc");
  // an overflowing count x size must fail, not hand out a small block
  EXPECT_EXIT(mem_calloc_default(SIZE_MAX / 2, 4), testing::ExitedWithCode(1), "Not enough memory");
  // the same for an aligned size whose padding wraps
  EXPECT_EXIT(default_allocator->allocAligned(SIZE_MAX - 100, 8192, nullptr), testing::ExitedWithCode(1),
    "Not enough memory to alloc 18446744073709551615 bytes");
  fatal_handler = nullptr;
}

TEST(PlainFunctions, OverDefaultAllocator)
{
  int ptrs = get_mem_ptr_count();
  char *p = (char *)memalloc_default(10);
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  p = (char *)mem_realloc_default(p, 20);
  memfree_default(p);
  unsigned char *z = (unsigned char *)mem_calloc_default(7, 9);
  for (int i = 0; i < 63; i++)
    ASSERT_EQ(z[i], 0) << i;
  memfree_default(z);
  for (size_t a : {8, 64, 4096})
  {
    void *m = mem_memalign_default(a, 33);
    EXPECT_EQ((uintptr_t)m % a, 0u);
    memfree_default(m);
  }
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(PlainFunctions, StrDupFillAndOwnedPointers)
{
  EXPECT_EQ(str_dup(nullptr, string_allocator), nullptr);
  char *s = str_dup("abc", string_allocator);
  EXPECT_STREQ(s, "abc");
  struct Holder
  {
    char *p;
  } h{s};
  release_string_ptr(&h);
  EXPECT_EQ(h.p, s); // holder unchanged
  Holder h2{new char[5]};
  delete_owned_ptr(&h2);
  Holder none{nullptr};
  delete_owned_ptr(&none);
  release_string_ptr(&none);

  uint32_t buf[6] = {1, 1, 1, 1, 1, 1};
  fill_dwords(buf, 0xDEADBEEF, 5);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(buf[i], 0xDEADBEEFu);
  EXPECT_EQ(buf[5], 1u);
  fill_dwords(buf, 0, 3);
  EXPECT_EQ(buf[2], 0u);
  EXPECT_EQ(buf[3], 0xDEADBEEFu);
}

TEST(Stats, DumpShowsUnitsAndBlocks)
{
  char buf[128];
  dump_mem_stats(buf, sizeof(buf));
  char expect[128];
  snprintf(expect, sizeof(expect), "--- Mem stats ---\n%dK in %d ptrs (CRT: 0K in 0)\n", (int)(get_mem_bytes() / 1024),
    get_mem_ptr_count());
  EXPECT_STREQ(buf, expect);
  EXPECT_EQ(get_mem_ptr_count(true), get_mem_ptr_count(false));
  char tiny[8];
  dump_mem_stats(tiny, sizeof(tiny));
  EXPECT_STREQ(tiny, "--- Mem");
  mem_debug_init();
  mem_debug_mark(1);
  mem_debug_check();
}

// The system heap's own report of every arena goes to a stream opened before the blocks are
// freed, on a fixed buffer and unbuffered, so taking the report allocates nothing (an
// allocation of 1 KB or more would itself merge the fast lists before they are counted).
char heap_report[1 << 18];
struct HeapReport
{
  FILE *f = fmemopen(heap_report, sizeof(heap_report), "w");
  HeapReport()
  {
    if (f)
      setvbuf(f, nullptr, _IONBF, 0);
  }
  ~HeapReport()
  {
    if (f)
      fclose(f);
  }
  // Blocks in the fast lists of all arenas (the report's last fast total is the whole heap's);
  // arenas receives the number of arenas reported.
  size_t fastBlocks(size_t *arenas)
  {
    memset(heap_report, 0, sizeof(heap_report));
    rewind(f);
    malloc_info(0, f);
    *arenas = 0;
    for (const char *p = heap_report; (p = strstr(p, "<heap nr=")) != nullptr; p++)
      (*arenas)++;
    static const char tag[] = "<total type=\"fast\" count=\"";
    size_t blocks = SIZE_MAX;
    for (const char *p = heap_report; (p = strstr(p, tag)) != nullptr;)
    {
      p += strlen(tag);
      blocks = strtoull(p, nullptr, 10);
    }
    return blocks;
  }
};

// A freed tree of small blocks is merged as it is freed: no freed block is left in the system
// heap's fast lists for a later merge pass, which the next large request (whoever makes it)
// would pay for. Every size the fast lists would take, freed in allocation order and in
// reverse, on the main thread and on another thread (whose blocks live in another arena).
TEST(SystemHeap, FreedSmallBlocksAreMergedAtOnce)
{
#ifdef VX_SYSTEM_HEAP_REPLACED
  GTEST_SKIP() << "the sanitizer runtime replaces the system heap";
#else
  struct Case
  {
    const char *name;
    bool reverse, otherThread;
  };
  const Case cases[] = {
    {"in order, main thread", false, false},
    {"in reverse, main thread", true, false},
    {"in order, other thread", false, true},
    {"in reverse, other thread", true, true},
  };
  for (const Case &c : cases)
  {
    size_t fastBlocks = 1, arenas = 0;
    auto run = [&] {
      std::vector<char *> blocks;
      for (int i = 0; i < 20000; i++)
        blocks.push_back(new char[8 + (i % 15) * 8]);
      char *guard = new char[64]; // keeps the freed run off the heap's top
      HeapReport report;
      ASSERT_NE(report.f, nullptr);
      if (c.reverse)
        for (size_t i = blocks.size(); i-- > 0;)
          delete[] blocks[i];
      else
        for (char *b : blocks)
          delete[] b;
      fastBlocks = report.fastBlocks(&arenas);
      delete[] guard;
    };
    if (c.otherThread)
      std::thread(run).join();
    else
      run();
    SCOPED_TRACE(c.name);
    EXPECT_GE(arenas, c.otherThread ? 2u : 1u);
    EXPECT_EQ(fastBlocks, 0u);
  }
#endif
}
