// DataBlock data model: construction and flags, the shared name map (ids, buckets, string
// slots, arena chunks), copies, reset, compaction, source file names and include roots.
#include "dataBlockTestUtil.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <vector>

using dbtest::CountingAlloc;
using dbtest::djb2;

namespace
{
// Two different names that fall into the same bucket of a map with bucket_count buckets.
std::pair<std::string, std::string> colliding_names(uint32_t bucket_count)
{
  // One entry per bucket, where an empty string means no name has landed there yet; generated
  // names are never empty. By the pigeonhole principle the loop ends after at most bucket_count +
  // 1 names.
  std::vector<std::string> seen(bucket_count);
  for (int i = 0;; i++)
  {
    std::string n = "n" + std::to_string(i);
    uint32_t b = djb2(n.c_str()) % bucket_count;
    if (!seen[b].empty())
      return {seen[b], n};
    seen[b] = n;
  }
}

// A slot id keeps the byte offset in its low 14 bits and the chunk number, counted from 1, above
// them. For example, (1 << 14) | 8 is offset 8 in chunk index 0. Counting from 1 leaves id 0 free
// for the empty string.
int chunk_index(uint32_t slot_id) { return int(slot_id >> 14) - 1; }
} // namespace

TEST(BlkModel, FreshRootDefaults)
{
  DataBlock b;
  EXPECT_EQ(b.paramCount(), 0);
  EXPECT_EQ(b.blockCount(), 0);
  EXPECT_EQ(b.getBlockNameId(), -1);
  EXPECT_EQ(b.getBlockName(), nullptr);
  // The hash bits sit in the flags from bit 11 up. The default of 2 goes with 256 buckets, while
  // the block built with 0 below has 64 buckets and only 0x403 left in its flags.
  EXPECT_EQ(b.getFlags(), uint32_t(2 << 11 | 0x403));
  EXPECT_TRUE(b.isValid());
  EXPECT_TRUE(b.isRoot());
  EXPECT_FALSE(b.isChild());
  EXPECT_EQ(b.growthStep(), 16);
  EXPECT_EQ(b.hashBits(), 2);
  ASSERT_NE(b.getNameMap(), nullptr);
  EXPECT_EQ(b.getNameMap()->bucketCount(), 256);
  EXPECT_EQ(b.getNameMap()->chunkCount(), 1);
  EXPECT_EQ(b.getNameMap()->firstChunk()->cap, 1024u);
  EXPECT_EQ(b.getNameMap()->getRefCount(), 1);
  EXPECT_STREQ(b.getNameMap()->getClassName(), "HashNameMapT");
  EXPECT_STREQ(b.sourceFileName(), "empty");

  DataBlock small(default_allocator, 0);
  EXPECT_EQ(small.getNameMap()->bucketCount(), 64);
  EXPECT_EQ(small.getFlags(), uint32_t(0x403));
}

TEST(BlkModel, EmptyBlockAndItsCopy)
{
  EXPECT_EQ(DataBlock::emptyBlock.paramCount(), 0);
  // The static empty block has no arena chunk at all, so its copy cannot share the map as copies
  // of ordinary blocks do. The copy gets a map and a first chunk of its own, and names added to it
  // stay out of the static block.
  EXPECT_EQ(DataBlock::emptyBlock.getNameMap()->chunkCount(), 0);
  EXPECT_EQ(DataBlock::emptyBlock.getNameMap()->bucketCount(), 64);
  DataBlock copy(DataBlock::emptyBlock);
  EXPECT_NE(copy.getNameMap(), DataBlock::emptyBlock.getNameMap());
  EXPECT_EQ(copy.getNameMap()->chunkCount(), 1);
  copy.addInt("x", 1);
  EXPECT_EQ(DataBlock::emptyBlock.getNameId("x"), -1);
  EXPECT_EQ(DataBlock::emptyBlock.getNameMap()->nameCountTotal(), 0);
}

TEST(BlkModel, NameIdsFollowBuckets)
{
  DataBlock b;
  DataBlockNM *nm = b.getNameMap();
  auto [first, second] = colliding_names(256);
  // An id is the bucket plus the position in that bucket times the bucket count. The first name of
  // the pair gets bucket + 0 and the second bucket + 256, and adding a name again returns the id
  // it already has.
  uint32_t bucket = djb2(first.c_str()) % 256;
  EXPECT_EQ(nm->addNameId(first.c_str()), int(bucket));
  EXPECT_EQ(nm->addNameId(second.c_str()), int(bucket + 256));
  EXPECT_EQ(nm->addNameId(first.c_str()), int(bucket));
  EXPECT_EQ(b.getNameId(second.c_str()), int(bucket + 256));
  EXPECT_STREQ(b.getName(int(bucket + 256)), second.c_str());
  // a position beyond the bucket, negative ids, null and unknown names
  EXPECT_EQ(b.getName(int(bucket + 512)), nullptr);
  EXPECT_EQ(b.getName(-1), nullptr);
  EXPECT_EQ(b.getNameId(nullptr), -1);
  EXPECT_EQ(b.addNameId(nullptr), -1);
  EXPECT_EQ(b.getNameId("never-added"), -1);
  EXPECT_EQ(nm->nameCountTotal(), 2);

  // The empty string is a real name, unlike null. Its hash is the bare djb2 seed, so it lands in
  // bucket 5381 % 256 = 5.
  int empty = b.addNameId("");
  EXPECT_EQ(empty, int(5381 % 256));
  EXPECT_EQ(b.getNameId(""), empty);
  EXPECT_STREQ(b.getName(empty), "");
  EXPECT_EQ(nm->nameCountTotal(), 3);
  // names are copies in the arena
  std::string text = "transient";
  int id = b.addNameId(text.c_str());
  text = "changed!!";
  EXPECT_STREQ(b.getName(id), "transient");
}

TEST(BlkModel, BucketListsGrowInStepsOfEight)
{
  DataBlock b(default_allocator, 0);
  DataBlockNM *nm = b.getNameMap();
  // names of one bucket of 64
  std::vector<std::string> same;
  // Nine names of one bucket are needed, because a list holds eight before it has to grow. The
  // ninth, at position 8, gets the id want + 512 and takes the capacity from 8 to 16.
  uint32_t want = djb2("n0") % 64;
  for (int i = 0; same.size() < 9; i++)
    if (std::string n = "n" + std::to_string(i); djb2(n.c_str()) % 64 == want)
      same.push_back(n);
  for (size_t i = 0; i < same.size(); i++)
  {
    EXPECT_EQ(nm->addNameId(same[i].c_str()), int(want + i * 64));
    EXPECT_EQ(nm->bucket(want).capacity(), i < 8 ? 8 : 16);
  }
}

// One overwrite to try: first is stored, a neighbour goes in after it, then second is offered the
// slot of first. same_id tells whether that slot must be reused.
struct SlotCase
{
  const char *first, *second;
  bool same_id;
  const char *expect_neighbour; // the string stored after the slot must survive
};

TEST(BlkModel, StringSlotsReuseWhenTheTextFits)
{
  DataBlock b;
  DataBlockNM *nm = b.getNameMap();
  const SlotCase cases[] = {
    {"abc", "ab", true, "next"},          // shorter: same slot, the rest zeroed
    {"abc", "xyz", true, "next"},         // same length
    {"abcdefg", "abcdefg", true, "next"}, // equal text
    {"ab", "abc", true, "next"},          // fits in the slot's padding
    {"abc", "abcd", false, "next"},       // needs a fifth byte: a new slot
    {"abc", "abcdefgh", false, "next"},   // a 12-byte slot elsewhere
    {"abcdefg", "ab", true, "next"},
  };
  for (const SlotCase &c : cases)
  {
    SCOPED_TRACE(std::string(c.first) + " -> " + c.second);
    // The second argument is the slot to reuse if the text fits, and 0 asks for a new one. The
    // neighbour is stored before the overwrite, so a write past the end of the slot would damage
    // it and show up below.
    uint32_t id = nm->setString(c.first, 0);
    uint32_t neighbour = nm->setString(c.expect_neighbour, 0);
    uint32_t id2 = nm->setString(c.second, id);
    EXPECT_EQ(id2 == id, c.same_id);
    EXPECT_STREQ(nm->getString(id2), c.second);
    EXPECT_STREQ(nm->getString(neighbour), c.expect_neighbour);
    EXPECT_EQ(id % 4, 0u);
    if (c.same_id && strlen(c.second) < strlen(c.first))
    {
      // The bytes the shorter text no longer covers must be zero: after "abcdefg" becomes "ab",
      // positions 2 to 6 are checked.
      for (size_t i = strlen(c.second); i < strlen(c.first); i++)
        EXPECT_EQ(nm->getString(id)[i], 0) << i;
    }
  }
  // slot sizes: text, terminator and padding to a multiple of 4
  uint32_t a = nm->setString("abc", 0), c = nm->setString("q", 0);
  // Offsets are compared within one chunk, where each "q" starts right after the slot measured.
  // "abc" takes 3 + 1 = 4 bytes; "abcdefgh" takes 9, rounded up to 12.
  EXPECT_EQ((c & 0x3FFF) - (a & 0x3FFF), 4u);
  uint32_t d = nm->setString("abcdefgh", 0), e = nm->setString("q", 0);
  EXPECT_EQ((e & 0x3FFF) - (d & 0x3FFF), 12u);
  // Empty and null texts are both the reserved id 0, and no slot is used for them.
  EXPECT_EQ(nm->setString("", a), 0u);
  EXPECT_EQ(nm->setString(nullptr, a), 0u);
  EXPECT_STREQ(nm->getString(a), "abc"); // the old slot stays as it was
  EXPECT_STREQ(nm->getString(0), "");
  EXPECT_STREQ(nm->getString((77u << 14) | 4), ""); // a chunk that does not exist
}

TEST(BlkModel, EmptyNameAfterAStringSlotIsNotTakenForPadding)
{
  DataBlock b;
  DataBlockNM *nm = b.getNameMap();
  uint32_t id = nm->setString("ab", 0); // a 4-byte slot: 'a' 'b' 0 0
  // The bytes are now 'a' 'b' 0 0 and the name's own 0. A reuse check that merely counted zeros
  // would find five bytes and wrongly accept "abcd" with its terminator.
  int empty = nm->addNameId("");        // one zero byte right after the slot
  int other = nm->addNameId("zz");
  uint32_t id2 = nm->setString("abcd", id); // would need 5 bytes: the slot has 4
  EXPECT_NE(id2, id);
  EXPECT_STREQ(nm->getName(empty), "");
  EXPECT_STREQ(nm->getName(other), "zz");
  EXPECT_STREQ(nm->getString(id2), "abcd");
}

TEST(BlkModel, ManySmallStringsFillChunksOf16K)
{
  DataBlock b;
  DataBlockNM *nm = b.getNameMap();
  std::vector<uint32_t> ids;
  for (int i = 0; i < 20000; i++)
  {
    char s[2] = {char('a' + i % 26), 0};
    ids.push_back(nm->setString(s, 0));
  }
  // first chunk 1024 bytes: slots at 0, 4, ... while pos + 4 < 1024
  EXPECT_EQ(chunk_index(ids[0]), 0);
  // Slot 254 starts at 1016, and 1016 + 4 is below 1024. Slot 255 would start at 1020 and end
  // exactly at 1024, which the strict comparison refuses, so it opens the next chunk at offset 0.
  EXPECT_EQ(chunk_index(ids[254]), 0);
  EXPECT_EQ(chunk_index(ids[255]), 1);
  EXPECT_EQ(ids[255] & 0x3FFF, 0u);
  std::set<int> chunks;
  for (size_t i = 0; i < ids.size(); i++)
  {
    chunks.insert(chunk_index(ids[i]));
    ASSERT_LT(ids[i] & 0x3FFF, 16384u);
    ASSERT_EQ(nm->getString(ids[i])[0], char('a' + i % 26)) << i;
  }
  // The ids must name every chunk in the list, so no chunk was opened and left without a string.
  EXPECT_EQ(int(chunks.size()), nm->chunkCount());
  int i = 0;
  for (const DataBlockNM::Chunk *c = nm->firstChunk(); c; c = c->next, i++)
    EXPECT_EQ(c->cap, i == 0 ? 1024u : 16384u);
  // 255 in the first chunk, 4095 per 16K chunk (pos + 4 < 16384)
  EXPECT_EQ(nm->chunkCount(), 1 + (20000 - 255 + 4094) / 4095);
}

// The arena's placement rule walked as written: each request takes the first chunk in list
// order that has room, else a new chunk at the end. The map must give the same ids however
// it finds that chunk.
struct ArenaModel
{
  // Only the capacity and the fill level matter for placement, so the model keeps no text.
  struct Chunk
  {
    uint32_t cap, used;
  };
  std::vector<Chunk> chunks;
  // Names are packed without alignment, so they can leave the fill level at an odd offset for the
  // next string. A chunk is skipped once its fill level passes 16383, the largest offset 14 bits
  // can hold. A new chunk gets at least n + 1 bytes because the fit test is strict.
  uint32_t add_name(size_t len) // names: n = len + 1 bytes at the used offset
  {
    uint32_t n = uint32_t(len + 1);
    for (Chunk &c : chunks)
      if (c.used <= 16383 && uint64_t(c.used) + n < c.cap)
        return c.used += n;
    chunks.push_back({std::max<uint32_t>(n + 1, 16384), n});
    return n;
  }
  uint32_t add_string(size_t len) // string slots: 4-aligned, len + 1 rounded up to 4
  {
    // Adding 4 and clearing the low two bits rounds len + 1 up to a multiple of 4: length 3 gives
    // 4, length 4 gives 8.
    uint32_t l = uint32_t(len + 4) & ~3u;
    for (size_t i = 0;; i++)
    {
      // The walk always ends at an added chunk: the slot is at most len + 4 bytes and the capacity
      // at least len + 5, so the strict test passes at offset 0.
      if (i == chunks.size())
        chunks.push_back({std::max<uint32_t>(uint32_t(len + 5), 16384), 0});
      Chunk &c = chunks[i];
      // A name may have ended off the 4-byte grid; a fill level of 5 puts the next string at 8,
      // and the bytes between are lost.
      uint32_t pos = (c.used + 3) & ~3u;
      if (pos <= 16383 && uint64_t(pos) + l < c.cap)
      {
        c.used = pos + l;
        return uint32_t(i + 1) << 14 | pos;
      }
    }
  }
};

TEST(BlkModel, ArenaPlacementMatchesTheFirstFitWalk)
{
  // Sizes that leave gaps: long values close chunks early, so later short values and names
  // must go back into the first chunk that still has room for them.
  const size_t string_lens[] = {1, 3, 700, 9, 16000, 2, 40, 15000, 5, 11, 300, 16379, 7, 0, 1, 60, 9000};
  const size_t name_lens[] = {3, 900, 1, 30, 14000, 2};
  // The second pass starts with six empty chunks, five of 16384 bytes and one of 100, so the
  // first-fit search has several candidates from the first round on.
  for (int presized : {0, 5 * 16384 + 100})
  {
    DataBlock b;
    DataBlockNM *nm = b.getNameMap();
    ArenaModel model;
    if (presized)
    {
      nm->reset(presized);
      // The model splits the requested size as the map is expected to: full 16K chunks, then one
      // for the remainder.
      for (int left = presized; left > 0; left -= 16384)
        model.chunks.push_back({uint32_t(std::min(left, 16384)), 0});
    }
    else
      model.chunks.push_back({1024, 0});
    std::vector<std::pair<uint32_t, std::string>> stored;
    for (int round = 0; round < 40; round++)
    {
      // The added 0 to 2 bytes vary the rounding and the limits. Round 11 gives 16381, whose chunk
      // must be 16386 bytes instead of 16384. Round 30 gives an empty text, which must return id 0
      // and take no space.
      size_t len = string_lens[round % std::size(string_lens)] + size_t(round % 3);
      std::string text(len, char('a' + round % 26));
      uint32_t id = nm->setString(text.c_str(), 0);
      ASSERT_EQ(id, text.empty() ? 0u : model.add_string(len)) << "round " << round << " presized " << presized;
      stored.emplace_back(id, text);
      if (round % 4 == 1)
      {
        // The round number keeps each name unique. A repeated name would return its old id and use
        // no arena bytes, while the model would still count them.
        std::string name = "n" + std::to_string(round) + std::string(name_lens[round % std::size(name_lens)], 'q');
        b.addNameId(name.c_str());
        model.add_name(name.size());
      }
      // Checked every round, so a wrongly placed name shows up even though its id says nothing
      // about its position in the arena.
      ASSERT_EQ(nm->chunkCount(), int(model.chunks.size()));
    }
    for (auto &[id, text] : stored)
      EXPECT_EQ(nm->getString(id), text);
    // compaction trims the chunks; ids and texts stay, and new values find room as before
    b.compact();
    for (auto &[id, text] : stored)
      EXPECT_EQ(nm->getString(id), text);
    int i = 0;
    // The model repeats the trimming: a chunk with more than 16 spare bytes is cut to its fill
    // level plus 1, for example from 1024 to 101 at a fill level of 100. The strict fit test then
    // refuses even a one-byte name there, so later values go to untrimmed chunks or a new one.
    for (const DataBlockNM::Chunk *c = nm->firstChunk(); c; c = c->next, i++)
      if (model.chunks[i].cap > model.chunks[i].used + 16)
        model.chunks[i].cap = model.chunks[i].used + 1;
    for (size_t len : {1, 2, 33, 500})
      EXPECT_EQ(nm->setString(std::string(len, 'z').c_str(), 0), model.add_string(len)) << len;
  }
}

TEST(BlkModel, LongStringGetsAChunkOfItsOwn)
{
  DataBlock b;
  std::string big(20000, 'x');
  int idx = b.addStr("big", big.c_str());
  EXPECT_EQ(b.getStrAt(idx), big);
  const DataBlockNM::Chunk *c = b.getNameMap()->firstChunk();
  while (c->next)
    c = c->next;
  // 20000 characters need a 20004-byte slot, and the strict fit test asks for one byte more, so
  // the usual 16384 gives way to 20005.
  EXPECT_EQ(c->cap, 20005u);
  EXPECT_EQ(c->used, 20004u);
}

TEST(BlkModel, SubBlockAndCopyFlags)
{
  DataBlock root;
  root.setQuiet(true);
  root.setBinaryOnly(true);
  DataBlock *sub = root.addNewBlock("sub");
  // A sub-block takes over the parent's settings, here quiet and binary-only, and differs only in
  // having the child flag in place of the root flag.
  EXPECT_EQ(sub->getFlags(), (root.getFlags() & ~uint32_t(DataBlock::FLG_ROOT)) | DataBlock::FLG_CHILD);
  EXPECT_EQ(sub->getNameMap(), root.getNameMap());
  // Each block holds its own reference to the shared map: root and sub make 2, and the copy below
  // makes 3.
  EXPECT_EQ(root.getNameMap()->getRefCount(), 2);
  DataBlock copy(*sub);
  // The copy stands alone but still carries the child flag and the name of its source.
  EXPECT_EQ(copy.getFlags(), sub->getFlags());
  EXPECT_EQ(copy.getNameMap(), root.getNameMap());
  EXPECT_STREQ(copy.getBlockName(), "sub");
  EXPECT_EQ(root.getNameMap()->getRefCount(), 3);
}

TEST(BlkModel, CopySharesTheNameMapAndOutlivesItsSource)
{
  CountingAlloc counter;
  {
    // The source is on the heap so that it can be destroyed while the copy is still in use.
    DataBlock *src = new DataBlock(&counter, 2);
    src->addStr("s", "text");
    src->addNewBlock("child")->addPoint3("p", Point3(1, 2, 3));
    DataBlock copy(*src);
    EXPECT_EQ(copy.getNameMap(), src->getNameMap());
    EXPECT_TRUE(copy.isEqual(src));
    // a name interned through the copy is known to the source tree
    copy.addInt("fresh", 1);
    EXPECT_NE(src->getNameId("fresh"), -1);
    // From here the copy's reference alone keeps the map alive. Its strings and child names are
    // stored there, so the reads below would touch freed memory if the source had taken the map
    // along.
    delete src;
    EXPECT_STREQ(copy.getStr("s", nullptr), "text");
    EXPECT_EQ(copy.getBlockByName("child")->getPoint3("p", Point3()), Point3(1, 2, 3));
    EXPECT_GT(counter.live.load(), 0);
  }
  EXPECT_EQ(counter.live.load(), 0);
}

TEST(BlkModel, ResetEmptiesASoleMapInPlaceAndLeavesASharedOneToItsHolders)
{
  DataBlock root;
  root.addStr("a", "alpha");
  // The pointer is kept to tell a map emptied in place from one that was replaced.
  DataBlockNM *nm = root.getNameMap();
  root.reset();
  EXPECT_EQ(root.getNameMap(), nm);
  EXPECT_EQ(nm->nameCountTotal(), 0);
  EXPECT_EQ(root.getNameId("a"), -1);
  EXPECT_EQ(nm->chunkCount(), 1);
  EXPECT_EQ(nm->firstChunk()->cap, 1024u);
  EXPECT_TRUE(root.isValid());

  root.addStr("a", "alpha");
  root.changeBlockName("named");
  // This second holder changes what reset does: emptying the map in place would wipe the copy's
  // names and texts, so root has to leave it and take a new one.
  DataBlock copy(root);
  root.reset();
  EXPECT_NE(root.getNameMap(), nm);
  EXPECT_EQ(root.getNameMap()->nameCountTotal(), 0);
  EXPECT_EQ(root.getBlockNameId(), -1);
  // Only the copy still refers to the old map.
  EXPECT_EQ(nm->getRefCount(), 1);
  EXPECT_STREQ(copy.getStr("a", nullptr), "alpha");
  EXPECT_NE(copy.getNameId("a"), -1);
}

TEST(BlkModel, ResetSharedUsesAnotherTreesMap)
{
  DataBlock owner, user;
  owner.addInt("known", 1);
  // The user drops its own map and joins the owner's, so ids are interchangeable between the two
  // trees.
  user.resetShared(&owner);
  EXPECT_EQ(user.getNameMap(), owner.getNameMap());
  EXPECT_TRUE(user.isSharedNameMap());
  EXPECT_EQ(user.getNameId("known"), owner.getNameId("known"));
  user.addInt("mine", 2);
  // reset keeps a shared map and its names
  user.reset();
  EXPECT_EQ(user.getNameMap(), owner.getNameMap());
  // The user's parameters are gone, but the name it interned stays, because the owner may be using
  // the same map.
  EXPECT_NE(owner.getNameId("mine"), -1);
  // compaction of the user leaves the shared map alone
  const DataBlockNM::Chunk *before = owner.getNameMap()->firstChunk();
  uint32_t cap = before->cap;
  user.compact();
  EXPECT_EQ(owner.getNameMap()->firstChunk()->cap, cap);
  // Passing null ends the sharing and gives the user a private map again, which brings the owner's
  // count back to 1.
  user.resetShared(nullptr);
  EXPECT_NE(user.getNameMap(), owner.getNameMap());
  EXPECT_FALSE(user.isSharedNameMap());
  EXPECT_EQ(owner.getNameMap()->getRefCount(), 1);
}

TEST(BlkModel, ReleaseSharedNameMapDropsTheReference)
{
  CountingAlloc counter;
  {
    DataBlock a(&counter, 2);
    a.addStr("s", "v");
    DataBlock b;
    b.resetShared(&a);
    b.addStr("t", "w");
    EXPECT_EQ(a.getNameMap()->getRefCount(), 2);
    b.releaseSharedNameMap();
    // A block without a map must still answer calls: lookups give -1 or null, and adding a
    // parameter is refused with -1.
    EXPECT_EQ(b.getNameMap(), nullptr);
    EXPECT_EQ(b.paramCount(), 0);
    EXPECT_EQ(b.getNameId("s"), -1);
    EXPECT_EQ(b.getName(0), nullptr);
    EXPECT_EQ(b.addStr("x", "y"), -1);
    EXPECT_EQ(a.getNameMap()->getRefCount(), 1);
    a.releaseSharedNameMap();
    // Checked while the block is still in scope, so the zero comes from the release itself and not
    // from the destructor.
    EXPECT_EQ(counter.live.load(), 0) << "the map goes when its last reference does";
  }
  EXPECT_EQ(counter.live.load(), 0);
}

TEST(BlkModel, CompactTrimsEveryArrayAndChunkAndKeepsTheTexts)
{
  CountingAlloc counter;
  {
    DataBlock root(&counter, 2);
    root.getNameMap()->setSrcFileName("cfg/settings.blk");
    std::vector<std::string> texts;
    for (int i = 0; i < 300; i++)
    {
      texts.push_back("value number " + std::to_string(i));
      root.addStr(("name" + std::to_string(i)).c_str(), texts.back().c_str());
    }
    DataBlock *sub = root.addNewBlock("sub");
    sub->addPoint2("p", Point2(1, 2));
    sub->addTm("m", TMatrix::identity());
    sub->addNewBlock("leaf")->addBool("b", true);
    root.compact();

    EXPECT_EQ(root.paramCapacity(), root.paramCount());
    EXPECT_EQ(root.getBlockList().capacity(), 1);
    EXPECT_EQ(sub->paramCapacity(), 2);
    // The buffer counts 32-bit values: 2 floats for the Point2 and 12 for the matrix make 14.
    EXPECT_EQ(sub->getValueBuffer().capacity(), 14);
    const DataBlock *leaf = sub->getBlock(0);
    EXPECT_EQ(leaf->paramCapacity(), 1);
    EXPECT_EQ(leaf->getBlockList().capacity(), 0);
    // An empty list gives its storage back completely instead of keeping a zero-length allocation.
    EXPECT_EQ(leaf->getBlockList().data(), nullptr);
    for (const DataBlockNM::Chunk *c = root.getNameMap()->firstChunk(); c; c = c->next)
      EXPECT_LE(c->cap, c->used + 16);
    for (int b = 0; b < root.getNameMap()->bucketCount(); b++)
      EXPECT_EQ(root.getNameMap()->bucket(b).capacity(), root.getNameMap()->bucket(b).size());
    for (int i = 0; i < 300; i++)
    {
      EXPECT_STREQ(root.getParamName(i), ("name" + std::to_string(i)).c_str());
      EXPECT_EQ(root.getStrAt(i), texts[i]);
    }
    EXPECT_STREQ(root.sourceFileName(), "cfg/settings.blk");
    EXPECT_EQ(sub->getPoint2("p", Point2()), Point2(1, 2));
    EXPECT_TRUE(leaf->getBool("b", false));
    // still editable afterwards
    EXPECT_EQ(root.addStr("late", "after compaction"), 300);
    EXPECT_STREQ(root.getStr("late", nullptr), "after compaction");
    EXPECT_STREQ(root.getStr("name7", nullptr), "value number 7");
  }
  EXPECT_EQ(counter.live.load(), 0);
}

TEST(BlkModel, EveryBlockOfEveryOperationIsFreed)
{
  CountingAlloc counter;
  {
    DataBlock root(&counter, 2);
    for (int i = 0; i < 40; i++)
    {
      DataBlock *b = root.addNewBlock("b");
      b->addTm("m", TMatrix::identity());
      b->addStr("s", "some text value");
      b->addNewBlock("inner")->addInt64("i", i);
    }
    // The source is also the parent receiving the new block, so the copy must not chase the block
    // it is adding.
    root.addNewBlockFrom(&root, "self");
    root.removeBlock("b");
    // The source is a child owned by the block being overwritten, so its content must be taken
    // before the old children are destroyed.
    root.setFrom(root.getBlock(0));
    DataBlock copy(root);
    root.reset();
    root.compact();
  }
  EXPECT_EQ(counter.live.load(), 0);
}

TEST(BlkModel, SourceFileName)
{
  // The answer depends on the name map: "empty" while it has no names, "unknown" once it has some
  // but no file name is set, and otherwise the file name.
  DataBlock b;
  EXPECT_STREQ(b.sourceFileName(), "empty");
  b.addNameId("x");
  EXPECT_STREQ(b.sourceFileName(), "unknown");
  b.getNameMap()->setSrcFileName("a.blk");
  EXPECT_STREQ(b.sourceFileName(), "a.blk");
  // The file name is kept in the shared map, so a sub-block reports the same one.
  EXPECT_STREQ(b.addNewBlock("sub")->sourceFileName(), "a.blk");
  // An empty file name counts as none.
  b.getNameMap()->setSrcFileName("");
  EXPECT_STREQ(b.sourceFileName(), "unknown");
}

TEST(BlkModel, IncludeRoot)
{
  // A leading "#" is replaced by the root and a slash, and the resolver returns true. Other names,
  // the empty one included, stay as they are and give false.
  struct Case
  {
    const char *root, *name, *expect;
    bool resolved;
  } cases[] = {
    {"game", "#cfg/a.blk", "game/cfg/a.blk", true},
    {"", "#cfg/a.blk", "./cfg/a.blk", true}, // setIncludeRoot turns an empty root into "."
    {nullptr, "#x", "./x", true},
    {"game", "cfg/a.blk", "cfg/a.blk", false},
    {"game", "", "", false},
  };
  // The resolver is a process-wide setting, so the one found here is installed again at the end
  // for the other tests.
  DataBlock::IIncludeFileResolver *saved = DataBlock::includeResolver;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    DataBlock::setIncludeRoot(c.root);
    ASSERT_NE(DataBlock::includeResolver, nullptr);
    String n(c.name);
    EXPECT_EQ(DataBlock::includeResolver->resolveIncludeFile(n), c.resolved);
    EXPECT_STREQ(n.str(), c.expect);
  }
  // the resolver itself with an empty root
  GenericRootIncludeFileResolver r;
  // Used directly, the resolver does not turn its empty root into ".", so the name comes out
  // starting with a slash.
  String n("#cfg/a.blk");
  EXPECT_TRUE(r.resolveIncludeFile(n));
  EXPECT_STREQ(n.str(), "/cfg/a.blk");
  DataBlock::installIncludeResolver(saved);
}

TEST(BlkModel, Switches)
{
  // the start values of the process (tests that change them restore them)
  EXPECT_TRUE(DataBlock::multiLineStrings);
  EXPECT_TRUE(DataBlock::fatalOnFileMissing);
  EXPECT_TRUE(DataBlock::fatalOnLoadError);
  EXPECT_TRUE(DataBlock::fatalOnTypeConflict);
  EXPECT_TRUE(DataBlock::fatalOnParamMissing);
  EXPECT_FALSE(DataBlock::allowTypeChange);
  EXPECT_FALSE(DataBlock::allowUntypedParams);
  EXPECT_EQ(DataBlock::defaultNameMapBits, 2);
  EXPECT_STREQ(DataBlock::typeName(0), "TYPE_NONE");
  EXPECT_STREQ(DataBlock::typeName(12), "TYPE_INT64");
  // Type numbers run from 0 to 12, and a number on either side must give "unknown" rather than
  // read outside the table.
  EXPECT_STREQ(DataBlock::typeName(13), "unknown");
  EXPECT_STREQ(DataBlock::typeName(-1), "unknown");
}

TEST(BlkModel, LookupsAndInPlaceOverwritesAllocateNothing)
{
  CountingAlloc counter;
  DataBlock b(&counter, 2);
  b.addStr("s", "a text of some length");
  b.addInt("i", 1);
  b.addTm("m", TMatrix::identity());
  b.addPoint3("p", Point3(1, 2, 3));
  b.addNewBlock("sub")->addBool("f", true);
  // Taken once every name, slot and array entry exists, so any later allocation comes from the
  // loop.
  int before = counter.allocs.load();
  int sid = b.getNameId("s");
  for (int k = 0; k < 100; k++)
  {
    // Round 0 sees the original values; later rounds see what the previous round wrote. "short"
    // fits the slot of the longer text, so setStr needs no new arena space.
    EXPECT_STREQ(b.getStr("s", nullptr), k ? "short" : "a text of some length");
    // This compares pointers, not texts: both ways of reading must return the same stored string,
    // not a copy.
    EXPECT_EQ(b.getStrByNameId(sid, nullptr), b.getStrAt(0));
    EXPECT_EQ(b.getInt("missing", 5), 5);
    EXPECT_EQ(b.getTm("m", TMatrix()), k ? TMatrix::zero() : TMatrix::identity());
    EXPECT_NE(b.getBlockByName("sub"), nullptr);
    EXPECT_TRUE(b.getBlockByName("sub")->getBool("f", false));
    b.setStr("s", "short");
    b.setInt("i", k);
    b.setTm("m", TMatrix::zero());
    // Index 3 is the Point3, after s, i and m.
    b.setPoint3At(3, Point3(float(k), 0, 0));
  }
  EXPECT_EQ(counter.allocs.load(), before);
}
