// Name maps: slot ids and their reuse, sorted and case-insensitive maps, given ids, the
// global map's reference counts and free list, and the file-name map shared by threads.
#include <util/vx_nameMap.h>
#include <util/vx_globNameMap.h>
#include <util/vx_fnameMap.h>
#include <debug/vx_fatal.h>

#include <gtest/gtest.h>

#include <set>
#include <stdio.h>
#include <string.h>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Lists the map slot by slot, showing a deleted slot as "<null>", so that one comparison checks
// both names and holes.
std::vector<std::string> slots(const NameMap &m)
{
  std::vector<std::string> out;
  for (int i = 0; i < m.nameCount(); i++)
    out.push_back(m.getName(i) ? m.getName(i) : "<null>");
  return out;
}

typedef std::vector<std::string> Names;

// Puts the message on stderr, which is where a death test looks for the expected text.
bool print_fatal(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "fatal: %s\n", message);
  return false;
}
} // namespace

TEST(NameMap, IdsAreSlotsAndDeletedSlotsAreReused)
{
  NameMap m;
  EXPECT_EQ(m.addNameId("a"), 0);
  EXPECT_EQ(m.addNameId("b"), 1);
  EXPECT_EQ(m.addNameId("c"), 2);
  EXPECT_EQ(m.addNameId("b"), 1); // present: nothing changes
  EXPECT_EQ(m.liveCount(), 3);
  // Deleting returns the id that was freed. The slot stays as a hole, so "c" keeps id 2.
  EXPECT_EQ(m.delName("b"), 1);
  EXPECT_EQ(m.getName(1), nullptr);
  EXPECT_EQ(m.getNameId("b"), -1);
  EXPECT_EQ(m.addNameId("d"), 1);
  EXPECT_EQ(slots(m), (Names{"a", "d", "c"}));

  // the last live name gone: the map is cleared, ids start again at 0
  EXPECT_EQ(m.delNameId(0), 0);
  EXPECT_EQ(m.delNameId(2), 2);
  EXPECT_EQ(m.delNameId(1), 1);
  // nameCount counts slots, holes included, and falls to 0 only because the whole map was reset.
  EXPECT_EQ(m.nameCount(), 0);
  EXPECT_EQ(m.liveCount(), 0);
  EXPECT_EQ(m.addNameId("e"), 0);
}

TEST(NameMap, HighestFreeSlotIsTakenFirst)
{
  NameMap m;
  for (const char *s : {"n0", "n1", "n2", "n3", "n4"})
    m.addNameId(s);
  m.delNameId(1);
  m.delNameId(3);
  // Of the free slots 1 and 3 the higher is used first. Once both are filled, the next name is
  // appended as slot 5.
  EXPECT_EQ(m.addNameId("x"), 3);
  EXPECT_EQ(m.addNameId("y"), 1);
  EXPECT_EQ(m.addNameId("z"), 5);
  EXPECT_EQ(m.liveCount(), 6);
}

TEST(NameMap, BadIdsAndNullNames)
{
  NameMap m;
  m.addNameId("a");
  m.addNameId("b");
  // Leaves slot 0 as a hole, so the table can tell a deleted id from ids that are out of range.
  m.delNameId(0);
  struct
  {
    int id;
    int del;
  } cases[] = {{-1, -1}, {-100, -1}, {0, -1} /* already deleted */, {2, -1}, {1000, -1}};
  for (auto &c : cases)
  {
    EXPECT_EQ(m.delNameId(c.id), c.del) << c.id;
    EXPECT_EQ(m.getName(c.id), nullptr) << c.id;
  }
  // The rejected deletions must not have lowered the count.
  EXPECT_EQ(m.liveCount(), 1);
  EXPECT_STREQ(m.getName(1), "b");
  EXPECT_EQ(m.addNameId(nullptr), -1);
  EXPECT_EQ(m.getNameId(nullptr), -1);
  EXPECT_EQ(m.delName(nullptr), -1);
  EXPECT_EQ(m.delName("absent"), -1);
}

TEST(NameMap, CopyDuplicatesNamesAndKeepsHoles)
{
  NameMap m;
  for (const char *s : {"a", "b", "c"})
    m.addNameId(s);
  m.delNameId(1);
  NameMap copy(m);
  NameMap assigned;
  // Assigning to a map that already holds a name must drop that name, not merge with it.
  assigned.addNameId("old");
  assigned = m;
  for (NameMap *c : {&copy, &assigned})
  {
    EXPECT_EQ(slots(*c), (Names{"a", "<null>", "c"}));
    EXPECT_EQ(c->liveCount(), 2);
    EXPECT_NE(c->getName(0), m.getName(0)); // its own copies
  }
  // Clearing the source shows that the copies do not point into its storage.
  m.clear();
  EXPECT_STREQ(copy.getName(2), "c");
  // The hole was copied as a free slot, so the copy can reuse it.
  EXPECT_EQ(copy.addNameId("d"), 1);
}

TEST(NameMap, ManyNamesKeepTheirIds)
{
  NameMap m;
  // Enough names to make the storage grow repeatedly. ASSERT stops at the first wrong id, as the
  // later ones would only repeat the failure.
  for (int i = 0; i < 250; i++)
    ASSERT_EQ(m.addNameId(("name" + std::to_string(i)).c_str()), i);
  for (int i = 0; i < 250; i++)
    ASSERT_STREQ(m.getName(i), ("name" + std::to_string(i)).c_str());
  EXPECT_EQ(m.getNameId("name249"), 249);
}

TEST(NameMapNoCase, NamesDifferingInCaseAreOne)
{
  NameMapNoCase m;
  EXPECT_EQ(m.addNameId("abc"), 0);
  EXPECT_EQ(m.addNameId("Abc"), 0);
  EXPECT_EQ(m.addNameId("ABD"), 1);
  EXPECT_EQ(m.getNameId("aBd"), 1);
  // The spelling added first is the one kept; later spellings only find it.
  EXPECT_STREQ(m.getName(0), "abc");
  EXPECT_EQ(m.delName("ABC"), 0);
  EXPECT_EQ(m.getNameId("abc"), -1);

  NameMap cs; // the plain map tells them apart
  EXPECT_EQ(cs.addNameId("abc"), 0);
  EXPECT_EQ(cs.addNameId("Abc"), 1);
}

TEST(SortedNameMap, RecordsStaySortedWithSequentialIds)
{
  // The names are all lower case, so both comparisons give the same order and the strcmp check
  // below holds for both maps.
  for (bool ci : {false, true})
  {
    SortedNameMap m(nullptr, ci);
    const char *in[] = {"delta", "alpha", "echo", "charlie", "bravo", "golf", "foxtrot", "alpha"};
    int expect_id[] = {0, 1, 2, 3, 4, 5, 6, 1};
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(m.addNameId(in[i]), expect_id[i]) << in[i];
    ASSERT_EQ(m.nameCount(), 7);
    for (int i = 1; i < m.nameCount(); i++)
      EXPECT_LT(strcmp(m.getRecord(i - 1).name, m.getRecord(i).name), 0);
    for (int i = 0; i < 7; i++)
      EXPECT_EQ(m.getNameId(in[i]), expect_id[i]) << in[i];
    // getName takes an id, not a position: "charlie" has id 3 but is the third record, at index 2,
    // after "alpha" and "bravo".
    EXPECT_STREQ(m.getName(3), "charlie");
    EXPECT_EQ(m.getNameId("hotel"), -1);
    EXPECT_EQ(m.getNameId(nullptr), -1);
    EXPECT_EQ(m.addNameId(nullptr), -1);
    EXPECT_EQ(m.getName(99), nullptr);
  }
}

TEST(SortedNameMap, CaseFlagDecidesWhetherCaseMatters)
{
  SortedNameMap cs;
  EXPECT_EQ(cs.addNameId("foo"), 0);
  EXPECT_EQ(cs.addNameId("Foo"), 1);
  ASSERT_EQ(cs.nameCount(), 2);
  EXPECT_STREQ(cs.getRecord(0).name, "Foo"); // 'F' < 'f'
  EXPECT_STREQ(cs.getRecord(1).name, "foo");

  SortedNameMap ci(nullptr, true);
  EXPECT_EQ(ci.addNameId("Foo"), 0);
  EXPECT_EQ(ci.addNameId("foo"), 0);
  EXPECT_EQ(ci.nameCount(), 1);
  EXPECT_EQ(ci.getNameId("FOO"), 0);
  // case-insensitive order with more than four records (the binary search path)
  for (const char *s : {"Zeta", "beta", "Alpha", "delta", "Gamma", "epsilon"})
    ci.addNameId(s);
  // Each name is looked up in a spelling other than the stored one, so a search that heeded case
  // would miss it.
  for (const char *s : {"ZETA", "Beta", "alpha", "DELTA", "gamma", "Epsilon", "fOO"})
    EXPECT_NE(ci.getNameId(s), -1) << s;
  for (int i = 1; i < ci.nameCount(); i++)
    EXPECT_LT(strcasecmp(ci.getRecord(i - 1).name, ci.getRecord(i).name), 0);
}

TEST(SortedNameMap, GivenIdsAreKeptOnceStored)
{
  SortedNameMap m;
  EXPECT_EQ(m.addNameWithId("x", 7), 7);
  EXPECT_EQ(m.addNameWithId("x", 7), 7);
  // A name already present keeps its first id; the 9 is ignored.
  EXPECT_EQ(m.addNameWithId("x", 9), 7);
  EXPECT_EQ(m.addNameId("x"), 7);
  EXPECT_EQ(m.addNameWithId("a", 100), 100);
  // The new id is 2 because two records exist, not 101 after the largest id in use.
  EXPECT_EQ(m.addNameId("b"), 2); // the record count before the insert
  EXPECT_STREQ(m.getName(100), "a");
  EXPECT_EQ(m.nameCount(), 3);
}

TEST(SortedNameMap, CapacityGrowsInStepsOf32)
{
  SortedNameMap m;
  m.addNameId("first");
  EXPECT_EQ(m.capacity(), 32);
  // The 33rd record no longer fits in 32 and adds a second step.
  for (int i = 0; i < 32; i++)
    m.addNameId(("n" + std::to_string(i)).c_str());
  EXPECT_EQ(m.capacity(), 64);
  for (int i = 0; i < 32; i++)
    EXPECT_EQ(m.getNameId(("n" + std::to_string(i)).c_str()), i + 1);
}

TEST(GlobalNameMap, ReferenceCountsAndFreeList)
{
  GlobalNameMap m("test map");
  int a = m.addNameRef("alpha");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(m.addNameRef("alpha"), a);
  EXPECT_EQ(m.getRefCount(a), 2);
  int b = m.addNameRef("beta");
  int c = m.addNameRef("gamma");
  EXPECT_EQ(b, 1);
  EXPECT_EQ(c, 2);
  // Finding a name takes a reference as well, so a successful find has to be paired with a delRef.
  EXPECT_EQ(m.findNameRef("beta"), b);
  EXPECT_EQ(m.getRefCount(b), 2);
  EXPECT_EQ(m.findNameRef("delta"), -1);
  EXPECT_EQ(m.idCount(), 3); // findNameRef never adds

  m.delRef(a);
  EXPECT_STREQ(m.getName(a), "alpha");
  m.delRef(a);
  EXPECT_EQ(m.getRefCount(a), 0);
  // A dead id gives an empty string, not null.
  EXPECT_STREQ(m.getName(a), "");
  EXPECT_EQ(m.findNameRef("alpha"), -1); // dead names are not found
  m.addRefById(a);                       // ignored on a dead id
  EXPECT_EQ(m.getRefCount(a), 0);
  m.delRef(c);
  // Ids a and c are free now, with c freed last.
  EXPECT_EQ(m.freeIdCount(), 2);

  // the id freed last is reused first, with the new name
  EXPECT_EQ(m.addNameRef("delta"), c);
  EXPECT_STREQ(m.getName(c), "delta");
  EXPECT_EQ(m.addNameRef("alpha"), a); // revived through the free list, not by its old name
  EXPECT_EQ(m.getRefCount(a), 1);
  EXPECT_EQ(m.freeIdCount(), 0);
  // With the free list empty a new id is created.
  EXPECT_EQ(m.addNameRef("epsilon"), 3);
  m.addRefById(3);
  EXPECT_EQ(m.getRefCount(3), 2);
}

TEST(GlobalNameMap, BadNamesAndIds)
{
  GlobalNameMap m("test map");
  EXPECT_EQ(m.addNameRef(""), -1);
  EXPECT_EQ(m.addNameRef(nullptr), -1);
  EXPECT_EQ(m.findNameRef(""), -1);
  // The map is still empty, so even id 0 is out of range.
  for (int id : {-1, 0, 5})
  {
    EXPECT_STREQ(m.getName(id), "");
    EXPECT_EQ(m.getRefCount(id), 0);
    m.delRef(id); // out of range: ignored
    m.addRefById(id);
  }
  EXPECT_EQ(m.idCount(), 0);
  for (int i = 0; i < 40; i++) // entries and free ids grow past their first capacities
    ASSERT_EQ(m.addNameRef(("n" + std::to_string(i)).c_str()), i);
  for (int i = 0; i < 40; i++)
    m.delRef(i);
  EXPECT_EQ(m.freeIdCount(), 40);
  // Ids were released from 0 to 39, so 39 is the last one freed and the first reused.
  EXPECT_EQ(m.addNameRef("again"), 39);
}

TEST(GlobalNameMap, ReleasingADeadIdIsFatal)
{
  // The "threadsafe" style runs the test binary again for the child process instead of only
  // forking. The handler is set inside the tested statement, so it is replaced in the child alone.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      fatal_handler = print_fatal;
      GlobalNameMap m("EventClassGlobalNameMap");
      int id = m.addNameRef("jump");
      m.delRef(id);
      m.delRef(id);
    },
    testing::ExitedWithCode(1),
    "attempt to decrement refcount 0 of name='jump', id=0 in global name map EventClassGlobalNameMap");
}

// The file-name map is shared by the whole process. Clearing it before each test makes ids start
// at 0, and clearing it afterwards leaves nothing for other tests.
class FileNameMap : public testing::Test
{
protected:
  void SetUp() override { fname_map_clear(); }
  void TearDown() override { fname_map_clear(); }
};

TEST_F(FileNameMap, EqualNamesShareOnePointer)
{
  // Two strings with equal text in separate buffers, so equal results cannot come from equal
  // arguments.
  std::string a = "textures/grass.dds", b = a;
  const char *pa = fname_map_add_name(a.c_str());
  const char *pb = fname_map_add_name(b.c_str());
  EXPECT_EQ(pa, pb);
  EXPECT_NE(pa, a.c_str());
  EXPECT_STREQ(pa, "textures/grass.dds");
  fname_map_add_name("other");
  EXPECT_EQ(fname_map_add_name(b.c_str()), pa); // found again after another name
  EXPECT_EQ(fname_map_add_name(nullptr), nullptr);
}

TEST_F(FileNameMap, IdsInOrderOfFirstAddition)
{
  const char *names[] = {"zeta", "alpha", "mid", "beta"};
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(fname_map_get_id(names[i], true), i);
  EXPECT_EQ(fname_map_get_id("alpha", true), 1);
  EXPECT_EQ(fname_map_get_id("absent", false), -1);
  EXPECT_EQ(fname_map_get_id(nullptr, true), -1);
  for (int i = 0; i < 4; i++)
    EXPECT_STREQ(fname_map_get_name(i), names[i]);
  EXPECT_EQ(fname_map_get_name(4), nullptr);
  EXPECT_EQ(fname_map_get_name(-1), nullptr);
  // Both calls lead to the same stored copy, so the pointers can be compared directly.
  EXPECT_EQ(fname_map_add_name("mid"), fname_map_get_name(2));
  EXPECT_EQ(fname_map_get_stats(nullptr, nullptr), 4);
}

TEST_F(FileNameMap, LongNameGetsAChunkOfItsOwnAndStatsCountIt)
{
  const char *small = fname_map_add_name("a");
  std::string big(5000, 'x');
  const char *pbig = fname_map_add_name(big.c_str());
  EXPECT_EQ(std::string(pbig), big);
  const char *after = fname_map_add_name("b"); // fits the first chunk again
  // "a" takes two bytes with its terminator, so "b" lands right behind it even though the long
  // name was added in between.
  EXPECT_EQ(after, small + 2);
  size_t mem = 0, used = 0;
  EXPECT_EQ(fname_map_get_stats(&mem, &used), 3);
  // Each name counts with its terminator, 2 + 5001 + 2 bytes, plus one record per name.
  EXPECT_EQ(used, 2 + 5001 + 2 + 3 * sizeof(SortedNameRecord));
  // two chunks (at least 16 + 2048 and 16 + 5001 bytes), 32 records, the map itself
  EXPECT_GE(mem, 16 + 2048 + 16 + 5001 + 32 * sizeof(SortedNameRecord) + 48);
  EXPECT_EQ(fname_map_add_name("a"), small);

  fname_map_clear();
  EXPECT_EQ(fname_map_get_stats(&mem, &used), 0);
  EXPECT_EQ(used, 0u);
  // Only the map itself is left: the chunks and the record array are no longer counted.
  EXPECT_EQ(mem, 48u);
  EXPECT_EQ(fname_map_get_id("a", false), -1);
}

TEST_F(FileNameMap, ManyNamesFillSeveralChunks)
{
  std::vector<const char *> ptrs;
  // These names need about 40 KB, far more than one chunk. Every pointer is kept and checked only
  // after all the adds, so growth must not move names already stored.
  for (int i = 0; i < 2000; i++)
    ptrs.push_back(fname_map_add_name(("folder/file_" + std::to_string(i) + ".dds").c_str()));
  for (int i = 0; i < 2000; i++)
  {
    std::string n = "folder/file_" + std::to_string(i) + ".dds";
    ASSERT_STREQ(ptrs[i], n.c_str());
    ASSERT_EQ(fname_map_get_id(n.c_str(), false), i);
  }
}

TEST_F(FileNameMap, ConcurrentAddsOfEqualNamesAgree)
{
  constexpr int THREADS = 8, NAMES = 300;
  // Sized in advance, so each thread writes only to its own row and the test needs no lock.
  std::vector<std::vector<const char *>> got(THREADS, std::vector<const char *>(NAMES));
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; t++)
    threads.emplace_back([t, &got] {
      for (int i = 0; i < NAMES; i++)
      {
        // 7 and 300 have no common factor, so each thread reaches every k exactly once, starting
        // at a different place.
        int k = (i * 7 + t * 13) % NAMES; // every thread in its own order
        std::string n = "shared/" + std::to_string(k);
        got[t][k] = fname_map_add_name(n.c_str());
        // Private names mixed in, one for every third i, make the map grow while other threads are
        // searching it.
        if (i % 3 == 0)
          fname_map_get_id(("thread/" + std::to_string(t) + "/" + std::to_string(i)).c_str(), true);
      }
    });
  for (std::thread &th : threads)
    th.join();
  std::set<int> ids;
  for (int k = 0; k < NAMES; k++)
  {
    std::string n = "shared/" + std::to_string(k);
    for (int t = 0; t < THREADS; t++)
      ASSERT_EQ(got[t][k], got[0][k]) << n;
    ASSERT_STREQ(got[0][k], n.c_str());
    ids.insert(fname_map_get_id(n.c_str(), false));
  }
  // A set of this size means that no two names share an id.
  EXPECT_EQ(int(ids.size()), NAMES);
  // Each thread added (300 + 2) / 3 = 100 private names, for i = 0, 3, ... 297, so the total is
  // 300 + 8 * 100 = 1100.
  const int total = NAMES + THREADS * ((NAMES + 2) / 3);
  EXPECT_EQ(fname_map_get_stats(nullptr, nullptr), total);
  for (int id = 0; id < total; id++) // ids are dense
    ASSERT_NE(fname_map_get_name(id), nullptr) << id;
}
