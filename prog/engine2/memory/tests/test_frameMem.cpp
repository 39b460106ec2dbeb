// Frame allocator: bump allocation in the 0xA00000-byte arena, last-block free, overflow to
// default_allocator, and default_allocator for threads other than the main thread.
#include <memory/vx_frameMem.h>
#include <generic/vx_tab.h>
#include <osApiWrappers/vx_miscApi.h>
#include <gtest/gtest.h>
#include <string.h>
#include <thread>

namespace
{
// Checks the frame allocator through its top and last pointers and through the global block count,
// which rises when a request overflows to default_allocator. The fixture makes the test thread the
// main one and empties the arena before and after each test, because the arena is static and its
// state would otherwise carry over. Tests that need a nearly full arena first take one large block
// and then work in the few bytes left.
class FrameMem : public testing::Test
{
protected:
  void SetUp() override
  {
    // This has to come first: off the main thread, get_frame_mem_allocator() returns
    // default_allocator, and the static_cast below would then be invalid.
    set_main_thread();
    reset_frame_mem();
    fm = static_cast<FrameMemAlloc *>(get_frame_mem_allocator());
    begin = FrameMemAlloc::arenaBegin();
    end = FrameMemAlloc::arenaEnd();
  }
  void TearDown() override { reset_frame_mem(); }

  FrameMemAlloc *fm = nullptr;
  char *begin = nullptr, *end = nullptr;
};
} // namespace

TEST_F(FrameMem, ArenaIsTenMebibytesAndStartsEmpty)
{
  EXPECT_EQ(end - begin, 0xA00000);
  EXPECT_EQ((uintptr_t)begin % 16, 0u);
  EXPECT_NE((IMemAlloc *)fm, default_allocator);
  EXPECT_EQ(fm->getTop(), begin);
  EXPECT_EQ(fm->getLast(), nullptr);
  EXPECT_FALSE(fm->isExhausted());
}

TEST_F(FrameMem, RequestsRoundUpToSixteenBytes)
{
  struct
  {
    size_t n, taken;
  } cases[] = {{0, 16}, {1, 16}, {15, 16}, {16, 16}, {17, 32}, {100, 112}};
  for (auto &c : cases)
  {
    // The cases share one arena, so each is measured from the top that the previous one left.
    SCOPED_TRACE(c.n);
    char *top = fm->getTop();
    char *p = (char *)fm->alloc(c.n);
    EXPECT_EQ(p, top);
    EXPECT_EQ(fm->getLast(), p);
    EXPECT_EQ(size_t(fm->getTop() - top), c.taken);
    EXPECT_EQ(fm->getSize(p), c.taken);
  }
}

TEST_F(FrameMem, ExactEndIsArenaForAllocButOverflowForTryAlloc)
{
  // Exactly 32 bytes remain. tryAlloc() needs the rounded size to be strictly less than the room
  // left, while alloc() also accepts an equal size.
  fm->alloc(0xA00000 - 32);
  int ptrs = get_mem_ptr_count();
  void *t = fm->tryAlloc(32); // would end exactly at the end: not from the arena
  EXPECT_FALSE(FrameMemAlloc::inArena(t));
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  fm->free(t); // forwarded
  EXPECT_EQ(get_mem_ptr_count(), ptrs);

  void *a = fm->alloc(32);
  EXPECT_TRUE(FrameMemAlloc::inArena(a));
  EXPECT_EQ(fm->getTop(), end);
  EXPECT_TRUE(fm->isExhausted());

  void *o = fm->alloc(1); // full: served by default_allocator
  EXPECT_FALSE(FrameMemAlloc::inArena(o));
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  EXPECT_GE(fm->getSize(o), 1u);
  fm->free(o);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST_F(FrameMem, HugeRequestsGoToDefaultAllocator)
{
  int ptrs = get_mem_ptr_count();
  // One byte more than the arena maps to a rounded size that cannot fit even when the arena is
  // empty, so top does not move.
  void *p = fm->alloc(0xA00000 + 1);
  EXPECT_FALSE(FrameMemAlloc::inArena(p));
  EXPECT_EQ(fm->getTop(), begin);
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  EXPECT_TRUE(fm->resizeInPlace(p, 0xA00000 + 1));
  fm->shrinkInPlace(p, 10);
  fm->free(p);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST_F(FrameMem, OnlyTheLastBlockIsFreed)
{
  char *a = (char *)fm->alloc(40);
  char *b = (char *)fm->alloc(40);
  char *top = fm->getTop();
  EXPECT_EQ(fm->getSize(a), 0u); // not the last block: size unknown
  fm->free(a);
  EXPECT_EQ(fm->getTop(), top);
  EXPECT_EQ(fm->getLast(), b);
  // Freeing the last block moves top back to its start and clears last. The allocator does not
  // remember the block before it, so a cannot be freed next even though it now ends at top.
  fm->free(b);
  EXPECT_EQ(fm->getTop(), b);
  EXPECT_EQ(fm->getLast(), nullptr);
  fm->free(a); // a is still not "last": nothing happens
  EXPECT_EQ(fm->getTop(), b);
  fm->free(nullptr);
  EXPECT_EQ(fm->getSize(nullptr), 0u);
  char *c = (char *)fm->alloc(1); // the freed space is reused
  EXPECT_EQ(c, b);
}

TEST_F(FrameMem, ReallocInPlaceWhenLastOtherwiseCopies)
{
  char *p = (char *)fm->alloc(64);
  memcpy(p, "frame data", 11);
  char *top = fm->getTop();
  EXPECT_EQ(fm->realloc(p, 10), p); // smaller: same address, top kept
  EXPECT_EQ(fm->getTop(), top);
  // 200 rounds up to 208, and top is set from the start of the block, not added to its old end.
  EXPECT_EQ(fm->realloc(p, 200), p); // grows where it is
  EXPECT_EQ(fm->getTop(), p + 208);

  char *q = (char *)fm->alloc(16);
  // The 64-byte size of p is no longer known, so 300 bytes are copied from its start, running
  // through q and into the new block itself. Only the leading text is meaningful afterwards.
  char *moved = (char *)fm->realloc(p, 300); // p is no longer last: copied to a new block
  EXPECT_EQ(moved, q + 16);
  EXPECT_STREQ(moved, "frame data");

  char *n = (char *)fm->realloc(nullptr, 5);
  EXPECT_TRUE(FrameMemAlloc::inArena(n));
  EXPECT_EQ(fm->getLast(), n);
}

TEST_F(FrameMem, ReallocBeyondTheArenaMovesToDefaultAllocator)
{
  fm->alloc(0xA00000 - 64);
  char *p = (char *)fm->alloc(32);
  strcpy(p, "tail");
  int ptrs = get_mem_ptr_count();
  // p starts 64 bytes before the arena's end, too little to grow in place or to take a new block.
  // The copy is cut from 4096 to those 64 bytes so that it does not read past the arena.
  char *q = (char *)fm->realloc(p, 4096); // copies only what lies inside the arena
  EXPECT_FALSE(FrameMemAlloc::inArena(q));
  EXPECT_STREQ(q, "tail");
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  q = (char *)fm->realloc(q, 8192); // an overflow block is reallocated by its owner
  EXPECT_STREQ(q, "tail");
  fm->free(q);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST_F(FrameMem, AlignedBlocks)
{
  fm->alloc(1);
  void *base = nullptr;
  // top is 16 bytes into the arena here; the start is rounded up to a multiple of 256, and the
  // skipped bytes stay unused until top moves back below them.
  char *p = (char *)fm->allocAligned(10, 256, &base);
  EXPECT_EQ((uintptr_t)p % 256, 0u);
  EXPECT_EQ(base, p);
  EXPECT_EQ(fm->getLast(), p);
  EXPECT_EQ(fm->getTop(), p + 16);
  char *q = (char *)fm->allocAligned(10, 4, &base); // at least 16
  EXPECT_EQ((uintptr_t)q % 16, 0u);
  EXPECT_EQ(q, p + 16);

  int ptrs = get_mem_ptr_count();
  char *big = (char *)fm->allocAligned(0xA00000, 64, &base); // does not fit
  EXPECT_FALSE(FrameMemAlloc::inArena(big));
  EXPECT_EQ((uintptr_t)big % 64, 0u);
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  // An overflow block is freed through base, since the aligned address may lie inside a larger
  // block.
  fm->free(base);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST_F(FrameMem, ResetDropsEverything)
{
  fm->alloc(1000);
  fm->alloc(1000);
  // In-place resizing is refused for arena blocks, even for the last one and for a smaller size.
  EXPECT_FALSE(fm->resizeInPlace(fm->getLast(), 1));
  EXPECT_FALSE(fm->resizeInPlace(nullptr, 1));
  reset_frame_mem();
  EXPECT_EQ(fm->getTop(), begin);
  EXPECT_EQ(fm->getLast(), nullptr);
}

TEST_F(FrameMem, OtherThreadsGetDefaultAllocator)
{
  fm->alloc(100);
  char *top = fm->getTop();
  IMemAlloc *seen = nullptr;
  void *proxy_block = nullptr;
  std::thread t([&] {
    seen = get_frame_mem_allocator();
    reset_frame_mem(); // ignored off the main thread
    proxy_block = frame_mem_proxy->alloc(24);
  });
  t.join();
  EXPECT_EQ(seen, default_allocator);
  EXPECT_EQ(fm->getTop(), top);
  EXPECT_FALSE(FrameMemAlloc::inArena(proxy_block));
  // The block lies outside the arena, so the proxy sends it to default_allocator although this is
  // now the main thread.
  frame_mem_proxy->free(proxy_block);

  void *p = frame_mem_proxy->alloc(24); // main thread: the frame arena
  EXPECT_EQ(p, top);
  EXPECT_EQ(frame_mem_proxy->getSize(p), 32u);
  frame_mem_proxy->free(p);
  EXPECT_EQ(fm->getTop(), top);
}

TEST_F(FrameMem, TabOnFrameMemory)
{
  // The array is destroyed when the test body ends, before TearDown() resets the arena that its
  // buffer lives in.
  Tab<int> t(get_frame_mem_allocator());
  for (int i = 0; i < 1000; i++)
    t.push_back(i);
  for (int i = 0; i < 1000; i++)
    ASSERT_EQ(t[i], i);
  EXPECT_TRUE(FrameMemAlloc::inArena(t.data()));
}
