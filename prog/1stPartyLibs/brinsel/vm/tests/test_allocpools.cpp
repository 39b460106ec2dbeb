// The pooled allocator: size classes, chunk growth and return, resizing, the engine path.
#include "bsallocpools.h"
#include <gtest/gtest.h>
#include <memory/vx_memBase.h>
#include <set>
#include <string.h>
#include <vector>

namespace
{
// Exercises the allocator behind bs_vm_malloc, bs_vm_realloc and bs_vm_free, with a fresh pool set
// for each test. A request's size picks a class of fixed blocks or, from 328 bytes up, the engine
// allocator, and the caller hands the size back when it frees the block. The tests watch two
// things: the chunk records of a class, where a new chunk goes to the front, and the engine's
// live-block count, which has to be back at its starting value at teardown.
class BsPoolsTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Read before the pool set exists, so the comparison in TearDown also covers whatever making
    // the set allocates.
    before = get_mem_ptr_count();
    bs_vm_init_alloc_pools(&pools);
  }
  void TearDown() override
  {
    bs_vm_destroy_alloc_pools(&pools);
    EXPECT_EQ(pools, nullptr);
    EXPECT_EQ(get_mem_ptr_count(), before);
  }
  FixedBlockPool &cls(int k) { return pools->pool(k); }
  // true when the block lies in a chunk of class k
  bool inClass(int k, void *p)
  {
    FixedBlockPool &fp = cls(k);
    // The search relies on the records in use being packed at the front: the first one without
    // data ends it.
    for (int i = 0; i < fp.getChunkRecordCount() && fp.getChunk(i).data; i++)
    {
      const char *d = fp.getChunk(i).data;
      if ((char *)p >= d && (char *)p < d + (size_t)fp.getBlockSize() * fp.getChunk(i).capacity)
        return true;
    }
    return false;
  }
  BSAllocPools *pools = nullptr;
  int before = 0;
};
} // namespace

TEST_F(BsPoolsTest, RecordsStartEmptyWithTheirBlockAndFirstChunkSizes)
{
  for (int k = 0; k < BS_ALLOC_POOL_CLASSES; k++)
  {
    // Class k has blocks of 8 * k bytes, so class 3 has 24; class 0 would come out as zero and has
    // 4-byte blocks instead.
    EXPECT_EQ(cls(k).getBlockSize(), k == 0 ? 4u : uint32_t(8 * k)) << k;
    EXPECT_EQ(cls(k).getChunkRecordCount(), 0) << k;
  }
}

TEST_F(BsPoolsTest, RequestsGoToTheirClassOrToTheEngine)
{
  struct Case
  {
    BSUnsignedInteger size;
    int cls; // -1: the engine allocator
    uint16_t firstChunk;
  } cases[] = {
    {0, 0, 16},
    {1, 1, 16},
    {8, 1, 16},
    {9, 2, 16},
    {16, 2, 16},
    {57, 8, 512},
    {64, 8, 512},
    {80, 10, 512},
    {88, 11, 512},
    {89, 12, 16},
    {327, 41, 16},
    {328, -1, 0},
    {4096, -1, 0},
  };
  for (const Case &c : cases)
  {
    int engine = get_mem_ptr_count();
    void *p = bs_vm_malloc(pools, c.size);
    ASSERT_NE(p, nullptr);
    if (c.cls < 0)
      EXPECT_EQ(get_mem_ptr_count(), engine + 1) << c.size;
    else
    {
      EXPECT_TRUE(inClass(c.cls, p)) << c.size;
      // Each block is freed before the next case, which empties its class and gives the chunk
      // back. Sizes 1 and 8 both land in class 1, and both therefore see a first chunk of 16
      // rather than a doubled one.
      EXPECT_EQ(cls(c.cls).getChunk(0).capacity, c.firstChunk) << c.size;
    }
    memset(p, 0xAB, c.size);
    bs_vm_free(pools, p, c.size);
  }
}

TEST_F(BsPoolsTest, NoPoolSetMeansTheEngineAllocator)
{
  int engine = get_mem_ptr_count();
  void *p = bs_vm_malloc(nullptr, 16);
  EXPECT_EQ(get_mem_ptr_count(), engine + 1);
  p = bs_vm_realloc(nullptr, p, 16, 40);
  bs_vm_free(nullptr, p, 40);
  EXPECT_EQ(get_mem_ptr_count(), engine);
}

TEST_F(BsPoolsTest, ChunksDoubleMoveToFrontAndAreReturnedWhenEmpty)
{
  std::vector<void *> first;
  // Sixteen blocks fill the first chunk exactly, so the next request has to open a second one.
  for (int i = 0; i < 16; i++)
    first.push_back(bs_vm_malloc(pools, 16));
  EXPECT_EQ(cls(2).getChunk(0).capacity, 16);
  void *b17 = bs_vm_malloc(pools, 16);
  EXPECT_EQ(cls(2).getChunk(0).capacity, 32); // the new chunk is record 0
  EXPECT_EQ(cls(2).getChunk(0).used, 1);
  EXPECT_EQ(cls(2).getChunk(1).capacity, 16);
  for (void *p : first)
    bs_vm_free(pools, p, 16);
  EXPECT_EQ(cls(2).getChunk(0).capacity, 32);
  EXPECT_EQ(cls(2).getChunk(1).data, nullptr); // the first chunk's memory went back
  EXPECT_TRUE(inClass(2, b17));
  bs_vm_free(pools, b17, 16);
  EXPECT_EQ(cls(2).getChunk(0).data, nullptr);
}

TEST_F(BsPoolsTest, ChunkSizesGrowUpTo32768Blocks)
{
  std::vector<void *> blocks;
  std::vector<uint16_t> sizes;
  // class 1 (8-byte blocks): 16, 32, ..., 32768, then 32768 again
  for (int chunk = 0; chunk < 13; chunk++)
  {
    void *p = bs_vm_malloc(pools, 8);
    blocks.push_back(p);
    uint16_t cap = cls(1).getChunk(0).capacity;
    sizes.push_back(cap);
    // One block of the new chunk is already taken; the other cap - 1 fill it, so the next pass
    // must open another chunk. The 13 chunks add up to 65520 + 32768 = 98288 blocks.
    for (uint16_t i = 1; i < cap; i++)
      blocks.push_back(bs_vm_malloc(pools, 8));
  }
  std::vector<uint16_t> expected = {16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 32768};
  EXPECT_EQ(sizes, expected);
  std::set<void *> distinct(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), blocks.size());
  for (void *p : blocks)
    bs_vm_free(pools, p, 8);
}

TEST_F(BsPoolsTest, ResizingWithinAClassKeepsTheBlock)
{
  void *p = bs_vm_malloc(pools, 20);
  memset(p, 7, 20);
  EXPECT_EQ(bs_vm_realloc(pools, p, 20, 24), p);
  void *q = bs_vm_realloc(pools, p, 24, 25); // class 3 -> class 4
  EXPECT_NE(q, p);
  EXPECT_TRUE(inClass(4, q));
  // Only the 20 bytes set above have known contents; the rest of the block was never written.
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(((unsigned char *)q)[i], 7);
  EXPECT_EQ(cls(3).getChunk(0).data, nullptr); // the old block went back with its chunk
  bs_vm_free(pools, q, 25);
}

TEST_F(BsPoolsTest, ResizingAcrossThePoolLimitMovesBetweenPoolAndEngine)
{
  // 327 and 328 share a class number but 328 is the engine's: the block must move, so
  // freeing it with its new size stays correct
  void *p = bs_vm_malloc(pools, 327);
  memset(p, 3, 327);
  void *q = bs_vm_realloc(pools, p, 327, 328);
  EXPECT_NE(q, p);
  EXPECT_FALSE(inClass(41, q));
  EXPECT_EQ(cls(41).getChunk(0).data, nullptr); // its chunk went back
  EXPECT_EQ(((unsigned char *)q)[326], 3);
  void *r = bs_vm_realloc(pools, q, 328, 4000); // engine to engine
  void *s = bs_vm_realloc(pools, r, 4000, 100); // back into a pool
  EXPECT_TRUE(inClass(13, s));
  // Shrinking carries over only what the new size holds, so byte 99 is the last one to survive.
  EXPECT_EQ(((unsigned char *)s)[99], 3);
  bs_vm_free(pools, s, 100);
}

TEST_F(BsPoolsTest, GrowingFromNothingIsAnAllocation)
{
  void *p = bs_vm_realloc(pools, nullptr, 0, 48);
  EXPECT_TRUE(inClass(6, p));
  bs_vm_free(pools, p, 48);
}

TEST_F(BsPoolsTest, FreeingNullOrAForeignBlockChangesNothing)
{
  void *p = bs_vm_malloc(pools, 16);
  bs_vm_free(pools, nullptr, 16);
  char foreign[16];
  // Class 2 has a live chunk at this point, so the array's address is tested against a class in
  // use, not an empty one.
  bs_vm_free(pools, foreign, 16);
  bs_vm_free(pools, p, 24); // a size of another class: no chunk of that class holds it
  EXPECT_EQ(cls(2).getChunk(0).used, 1);
  bs_vm_free(pools, p, 16);
  EXPECT_EQ(cls(2).getChunk(0).data, nullptr);
}
