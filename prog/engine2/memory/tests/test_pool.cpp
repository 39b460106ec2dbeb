// Fixed-block pool and reference-counted objects.
#include <memory/vx_fixedBlockPool.h>
#include <memory/vx_dobject.h>
#include <gtest/gtest.h>
#include <set>
#include <string.h>
#include <vector>

// Checks the block pool through its chunk records, and reference-counted objects through a
// destructor counter. The pool tests rely on a fixed order: a new chunk links its blocks by rising
// address, and the chunk being allocated from sits in record 0. Leaks are caught by comparing the
// global block count before and after, so containers and pools must be destroyed before the second
// reading.
TEST(FixedBlockPool, FirstChunkHandsOutBlocksInAddressOrder)
{
  FixedBlockPool pool(24, 16);
  char *first = (char *)pool.allocate();
  ASSERT_EQ(pool.getChunkRecordCount(), 4); // first record array holds 4
  EXPECT_EQ(pool.getChunk(0).capacity, 16);
  for (int i = 1; i < 16; i++)
    EXPECT_EQ((char *)pool.allocate(), first + 24 * i);
  EXPECT_EQ(pool.getChunk(0).used, 16);
  EXPECT_EQ(pool.getChunk(1).data, nullptr);
}

TEST(FixedBlockPool, FullChunkGrowsDoubleAndMovesToFront)
{
  FixedBlockPool pool(8, 16);
  std::vector<void *> blocks;
  for (int i = 0; i < 16; i++)
    blocks.push_back(pool.allocate());
  const char *old_data = pool.getChunk(0).data;
  // The 17th block finds the only chunk full. The new chunk is built in record 1 and then swapped
  // with record 0, which pushes the old one back.
  void *b = pool.allocate();
  EXPECT_EQ(pool.getChunk(0).capacity, 32);
  EXPECT_EQ(pool.getChunk(0).used, 1);
  EXPECT_EQ(pool.getChunk(0).data, (const char *)b);
  EXPECT_EQ(pool.getChunk(1).data, old_data);
  EXPECT_EQ(pool.getChunk(1).used, 16);
}

TEST(FixedBlockPool, FreedBlocksAreReusedAndEmptyChunksReleased)
{
  int ptrs = get_mem_ptr_count();
  {
    FixedBlockPool pool(2, 4); // raised to 4 bytes
    EXPECT_EQ(pool.getBlockSize(), 4u);
    std::vector<void *> blocks;
    // Each new chunk swaps places with record 0, so the records end up with capacities 16, 4 and
    // 8.
    for (int i = 0; i < 4 + 8 + 16; i++) // chunks of 4, 8, 16
      blocks.push_back(pool.allocate());
    std::set<void *> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());

    // a freed block is the next one handed out from its chunk
    pool.free(blocks[1]);
    // The other two chunks are full with 16 and 8 blocks, so a used count of 3 can only be the
    // chunk of 4.
    int owner = -1;
    for (int i = 0; i < 3; i++)
      if (pool.getChunk(i).data && pool.getChunk(i).used == 3)
        owner = i;
    ASSERT_GE(owner, 0);
    EXPECT_EQ(pool.allocate(), blocks[1]); // the one chunk with room is moved to the front
    EXPECT_EQ(pool.getChunk(0).used, 4);

    // emptying a chunk frees it and keeps records with data at the front
    for (int i = 0; i < 4; i++)
      pool.free(blocks[i]);
    // The emptied chunk was in record 0, so the chunk of 8 moves there from record 2, leaving 8,
    // 16 and an empty record.
    int with_data = 0;
    bool gap = false;
    for (int i = 0; i < pool.getChunkRecordCount(); i++)
    {
      if (pool.getChunk(i).data)
      {
        EXPECT_FALSE(gap) << "record " << i << " after an empty record";
        with_data++;
      }
      else
        gap = true;
    }
    EXPECT_EQ(with_data, 2);

    pool.free(nullptr);
    int foreign;
    pool.free(&foreign); // not the pool's: ignored
    for (size_t i = 4; i < blocks.size(); i++)
      pool.free(blocks[i]);
    EXPECT_EQ(pool.getChunk(0).data, nullptr);
    pool.free(blocks[5]); // double free after release: ignored
  }
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
}

TEST(FixedBlockPool, ChunksStopAt32768Blocks)
{
  FixedBlockPool pool(4, 1);
  // Growing by hand reaches the limit at once, without doubling up from 1.
  pool.grow(100000);
  EXPECT_EQ(pool.getChunk(0).capacity, 32768);
  std::vector<void *> v;
  // The extra block asks for 65536, which would become 0 in the 16-bit capacity if it were not
  // capped.
  for (int i = 0; i < 32768 + 1; i++)
    v.push_back(pool.allocate());
  EXPECT_EQ(pool.getChunk(0).capacity, 32768); // 2 x 32768 capped
  EXPECT_EQ(pool.getChunk(0).used, 1);
}

namespace
{
int destroyed = 0;
struct Thing : DObject
{
  ~Thing() override { destroyed++; }
  const char *getClassName() override { return "Thing"; }
};
} // namespace

TEST(DObject, LastReleaseDeletesAndUncounts)
{
  int ptrs = get_mem_ptr_count();
  // The counter is shared by the whole file, so it is cleared before use.
  destroyed = 0;
  Thing *t = new Thing;
  EXPECT_EQ(get_mem_ptr_count(), ptrs + 1);
  EXPECT_EQ(t->getRefCount(), 0);
  t->addRef();
  t->addRef();
  t->delRef();
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(t->getRefCount(), 1);
  EXPECT_TRUE(t->isSubOf(1));
  EXPECT_FALSE(t->isSubOf(2));
  EXPECT_STREQ(t->getClassName(), "Thing");
  // The qualified call bypasses virtual dispatch and reaches the base version.
  EXPECT_STREQ(t->DObject::getClassName(), "DObject");
  EXPECT_EQ(t->query(), nullptr);
  t->hook();
  // The count drops from 1 to 0 and the object deletes itself, so t must not be used after this.
  t->delRef();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(get_mem_ptr_count(), ptrs);
  report_lost_objects(); // nothing registered: silent
}
