// DataBlock parameter and block access: typed getters, adds and setters of every value type,
// first-of-name lookups, type conflicts (logged, quiet and fatal), replacement by setters,
// removal with the value buffer kept in order, sub-blocks, copies, merges and comparison.
#include "dataBlockTestUtil.h"

#include <random>
#include <string>
#include <vector>

using namespace dbtest;

namespace
{
// The type shown is that of the parameter already in the block, not of the value being refused. A
// name map without a source file name reports "unknown".
const char *const CONFLICT = "BLK param '%s' already exists with type: %s in file <%s>";

// Builds the exact log line a conflict must give. Pass type names as DataBlock::typeName spells
// them, because the tests compare whole lines; text beyond 511 characters would be cut.
std::string conflict_text(const char *name, const char *type, const char *file)
{
  char buf[512];
  snprintf(buf, sizeof(buf), CONFLICT, name, type, file);
  return buf;
}
} // namespace

// Each instance receives one operations type, which maps add, get and set onto the DataBlock
// methods of a single value type. Sample values a and b must differ from each other, and def is
// the default handed to getters.
template <typename Ops>
class BlkAccessTyped : public testing::Test
{};
TYPED_TEST_SUITE(BlkAccessTyped, AllTypes, TypeLabels);

TYPED_TEST(BlkAccessTyped, AddAndGetInEveryForm)
{
  using O = TypeParam;
  DataBlock b;
  b.addInt("before", 1); // the values do not start at index 0
  // These two are assertions because every index below depends on them.
  ASSERT_EQ(O::add(b, "v", O::a()), 1);
  ASSERT_EQ(O::add(b, "v", O::b()), 2); // names may repeat
  int id = b.getNameId("v");
  ASSERT_NE(id, -1);
  EXPECT_EQ(b.getParamType(1), O::code);
  EXPECT_EQ(b.getParamNameId(1), id);
  EXPECT_STREQ(b.getParamName(1), "v");
  // the first parameter of a name answers
  EXPECT_TRUE(same(O::get(b, "v", O::def()), O::a()));
  EXPECT_TRUE(same(O::getById(b, id, O::def()), O::a()));
  EXPECT_TRUE(same(O::getAt(b, 1), O::a()));
  EXPECT_TRUE(same(O::getAt(b, 2), O::b()));
  // The second argument is the index to search after, not the first one to look at: after 1 comes
  // 2, and after 2 there is nothing.
  EXPECT_EQ(b.findParam(id), 1);
  EXPECT_EQ(b.findParam(id, 1), 2);
  EXPECT_EQ(b.findParam(id, 2), -1);
  EXPECT_TRUE(b.paramExists("v"));
  // missing names, null names, bad ids and indices
  EXPECT_TRUE(same(O::get(b, "missing", O::def()), O::def()));
  EXPECT_TRUE(same(O::get(b, nullptr, O::def()), O::def()));
  EXPECT_TRUE(same(O::getById(b, -1, O::def()), O::def()));
  // An id far beyond any the map has handed out must miss just as -1 does.
  EXPECT_TRUE(same(O::getById(b, id + 1000000, O::def()), O::def()));
  // Getters by index take no default, so an index out of range yields the type's own zero value.
  // Index 3 is one past the end here.
  EXPECT_TRUE(same(O::getAt(b, 3), O::zeroAt()));
  EXPECT_TRUE(same(O::getAt(b, -1), O::zeroAt()));
  // Index 0 holds the INT with value 1. The two integer types can read it, so only the other types
  // get their zero for the mismatch.
  if (O::code == DataBlock::TYPE_INT || O::code == DataBlock::TYPE_INT64)
    EXPECT_EQ(b.getInt64At(0), 1); // the INT before answers both integer getters
  else
    EXPECT_TRUE(same(O::getAt(b, 0), O::zeroAt()));
  EXPECT_EQ(b.getNameId("missing"), -1) << "lookups never add names";
}

TYPED_TEST(BlkAccessTyped, SetChangesOnlyTheFirstAndAddsWhenMissing)
{
  using O = TypeParam;
  DataBlock b;
  // Both parameters start with the same value, so a setter that touched the second one too would
  // show at index 1.
  O::add(b, "v", O::a());
  O::add(b, "v", O::a());
  EXPECT_EQ(O::set(b, "v", O::b()), 0);
  EXPECT_TRUE(same(O::getAt(b, 0), O::b()));
  EXPECT_TRUE(same(O::getAt(b, 1), O::a()));
  EXPECT_EQ(O::set(b, "v", O::a()), 0);
  EXPECT_TRUE(same(O::getAt(b, 0), O::a()));
  EXPECT_EQ(b.paramCount(), 2);
  // a missing name is added at the end
  EXPECT_EQ(O::set(b, "w", O::b()), 2);
  EXPECT_TRUE(same(O::get(b, "w", O::def()), O::b()));
  // Setting by id finds the existing parameter at index 2 and overwrites it; nothing is appended.
  EXPECT_EQ(O::setById(b, b.getNameId("w"), O::a()), 2);
  EXPECT_TRUE(same(O::getAt(b, 2), O::a()));
  // id -1 always appends a parameter without a name
  EXPECT_EQ(O::setById(b, -1, O::b()), 3);
  EXPECT_EQ(O::setById(b, -1, O::b()), 4);
  EXPECT_EQ(b.getParamNameId(4), -1);
  EXPECT_EQ(b.getParamName(4), nullptr);
  EXPECT_TRUE(same(O::getAt(b, 4), O::b()));
  // Two nameless parameters exist by now, yet -1 finds neither. That is why setting with id -1
  // can't overwrite one and has to append.
  EXPECT_EQ(b.findParam(-1), -1);
}

TYPED_TEST(BlkAccessTyped, ConflictingAddIsRefusedAndLogged)
{
  using O = TypeParam;
  // With the first switch off, a conflict comes back as -1 and a log line instead of ending the
  // process.
  Switches sw(false);
  DataBlock b;
  b.getNameMap()->setSrcFileName("conf.blk");
  // The block first gets a "v" of some other type, one that can't stand in for the type under
  // test.
  ASSERT_EQ(add_other(b, "v", O::code), 0);
  {
    LogCapture log;
    EXPECT_EQ(O::add(b, "v", O::a()), -1);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], conflict_text("v", DataBlock::typeName(other_type(O::code)), "conf.blk"));
  }
  EXPECT_EQ(b.paramCount(), 1);
  // the getters see the first parameter only, even when a later one has the right type
  DataBlock c;
  add_other(c, "v", O::code);
  // A type mismatch is not converted: by name the caller's default comes back, by index the zero
  // value.
  EXPECT_TRUE(same(O::get(c, "v", O::def()), O::def()));
  EXPECT_TRUE(same(O::getAt(c, 0), O::zeroAt()));
  {
    // the name is interned even though the add is refused; a quiet block says nothing
    LogCapture log;
    b.setQuiet(true);
    EXPECT_EQ(O::add(b, "v", O::a()), -1);
    EXPECT_TRUE(log.lines().empty());
  }
}

TYPED_TEST(BlkAccessTyped, SetterMeetingAnotherTypeIsRefusedUnlessTypeChangeIsAllowed)
{
  using O = TypeParam;
  {
    Switches sw(false);
    DataBlock b;
    add_other(b, "v", O::code);
    LogCapture log;
    EXPECT_EQ(O::set(b, "v", O::a()), -1);
    ASSERT_EQ(log.lines().size(), 1u);
    // No source file name was set on this map, hence "unknown" in the text.
    EXPECT_EQ(log.lines()[0], conflict_text("v", DataBlock::typeName(other_type(O::code)), "unknown"));
    EXPECT_EQ(b.paramCount(), 1);
    EXPECT_EQ(b.getParamType(0), other_type(O::code));
  }
  {
    // The second switch lets a setter change the type. The Point2 neighbours live in the value
    // buffer and have distinct values, so a wrongly moved slot shows up in one of them.
    Switches sw(false, true);
    DataBlock b;
    b.addPoint2("p0", Point2(1, 1));
    add_other(b, "v", O::code);
    b.addPoint2("p1", Point2(2, 2));
    add_other(b, "v", O::code);
    b.addPoint2("p2", Point2(3, 3));
    int idx = O::set(b, "v", O::a());
    // every parameter of the name is replaced; inline types keep the first one's place,
    // buffer types go last
    EXPECT_EQ(idx, DataBlock::valueSlotWords(O::code) ? 3 : 1);
    EXPECT_EQ(b.paramCount(), 4);
    // Searching on from the new parameter finds no second "v", so the later duplicate went as
    // well.
    EXPECT_EQ(b.findParam(b.getNameId("v"), idx), -1);
    EXPECT_TRUE(same(O::get(b, "v", O::def()), O::a()));
    EXPECT_EQ(b.getPoint2("p0", Point2()), Point2(1, 1));
    EXPECT_EQ(b.getPoint2("p1", Point2()), Point2(2, 2));
    EXPECT_EQ(b.getPoint2("p2", Point2()), Point2(3, 3));
    // the value buffer stays in parameter order: removing from the front keeps the rest
    b.removeParam("p0");
    EXPECT_EQ(b.getPoint2("p1", Point2()), Point2(2, 2));
    EXPECT_TRUE(same(O::get(b, "v", O::def()), O::a()));
  }
}

TEST(BlkAccess, IntAndInt64GoTogether)
{
  Switches sw(false);
  DataBlock b;
  ASSERT_EQ(b.addInt("n", -5), 0);
  // An INT64 may join an INT of the same name without a conflict, in spite of the different type.
  ASSERT_EQ(b.addInt64("n", int64_t(1) << 40), 1);
  EXPECT_EQ(b.getInt64("n", 0), -5) << "the INT answers, sign-extended";
  EXPECT_EQ(b.getInt64At(0), -5);
  EXPECT_EQ(b.getInt("n", 0), -5);

  DataBlock c;
  c.addInt64("small", -123);
  c.addInt64("big", int64_t(1) << 33);
  EXPECT_EQ(c.getInt("small", 7), -123);
  EXPECT_EQ(c.getIntAt(0), -123);
  EXPECT_EQ(c.getIntByNameId(c.getNameId("small"), 7), -123);
  {
    LogCapture log;
    // 1 << 33 does not fit in an int. The getter by name has a default to fall back on and stays
    // silent, while the getter by index returns 0 and logs the value in hex.
    EXPECT_EQ(c.getInt("big", 7), 7) << "by name: the default, silently";
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(c.getIntAt(1), 0);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], "getInt() for int64=0x200000000");
    c.setQuiet(true);
    EXPECT_EQ(c.getIntAt(1), 0);
    // The count is still 1 from before: the quiet block returned 0 again but added no line.
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // a negative value that does not fit
  DataBlock d;
  d.addInt64("neg", -(int64_t(1) << 40));
  LogCapture log;
  EXPECT_EQ(d.getIntAt(0), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  // The log shows the 64-bit two's complement pattern: 1 << 40 is 0x10000000000, and its negation
  // is 0xFFFFFF0000000000.
  EXPECT_EQ(log.lines()[0], "getInt() for int64=0xFFFFFF0000000000");
}

// The two integer types replace each other without the type change switch. The strings, points and
// further "n" entries around the first one show whether indices and buffer offsets follow the
// move.
TEST(BlkAccess, IntAndInt64SettersReplaceEachOther)
{
  DataBlock b;
  b.addStr("a", "x");
  b.addPoint2("p", Point2(1, 2));
  b.addInt64("n", 10);
  b.addStr("b", "y");
  b.addInt64("n", 20);
  b.addInt("n", 30);
  b.addPoint3("q", Point3(4, 5, 6));
  // INT over a first INT64 at index 2: one INT there, nothing else of that name
  EXPECT_EQ(b.setInt("n", 7), 2);
  // Seven parameters lose three named "n" and gain one INT, which leaves a, p, n, b, q.
  EXPECT_EQ(b.paramCount(), 5);
  EXPECT_EQ(b.getParamType(2), DataBlock::TYPE_INT);
  EXPECT_EQ(b.findParam(b.getNameId("n"), 2), -1);
  EXPECT_EQ(b.getInt("n", 0), 7);
  EXPECT_EQ(b.getPoint2("p", Point2()), Point2(1, 2));
  EXPECT_EQ(b.getPoint3("q", Point3()), Point3(4, 5, 6));
  // The buffer held 2 + 2 + 2 + 4 = 10 words for p, both INT64 values and q. Dropping the INT64
  // slots leaves 2 + 4, a Point3 slot being four words wide.
  EXPECT_EQ(b.getValueBuffer().size(), 6);
  // INT64 over an INT: removed and appended at the end
  EXPECT_EQ(b.setInt64("n", int64_t(1) << 50), 4);
  EXPECT_EQ(b.getParamType(4), DataBlock::TYPE_INT64);
  EXPECT_EQ(b.getInt64("n", 0), int64_t(1) << 50);
  EXPECT_EQ(b.getPoint3At(3), Point3(4, 5, 6));
  EXPECT_STREQ(b.getStrAt(2), "y");
}

TEST(BlkAccess, SetRealOnIntWithoutTypeChangeIsRefused)
{
  Switches sw(false);
  DataBlock b;
  b.addInt("speed", 3);
  LogCapture log;
  // Only INT and INT64 are interchangeable. A real meeting an int counts as a conflict, and the
  // old value stays.
  EXPECT_EQ(b.setReal("speed", 1.f), -1);
  EXPECT_EQ(b.getInt("speed", 0), 3);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], conflict_text("speed", "TYPE_INT", "unknown"));
}

TEST(BlkAccess, TypeChangeOfStringAndPoint3)
{
  Switches sw(false, true);
  DataBlock b;
  b.addStr("v", "one");
  b.addInt("x", 1);
  b.addStr("v", "two");
  b.addInt("y", 2);
  // Both strings named "v" go, which moves x and y to 0 and 1; the Point3 is a buffer type and
  // lands at 2.
  EXPECT_EQ(b.setPoint3("v", Point3(1, 2, 3)), 2);
  EXPECT_EQ(b.paramCount(), 3);
  EXPECT_EQ(b.getParamType(2), DataBlock::TYPE_POINT3);
  DataBlock c;
  c.addInt("x", 1);
  c.addPoint3("v", Point3(1, 2, 3));
  c.addPoint2("w", Point2(7, 8));
  // The reverse case: a string needs no words in the value buffer, so it takes the old place at
  // index 1. The Point3's four words are removed and only w's two remain.
  EXPECT_EQ(c.setStr("v", "text"), 1);
  EXPECT_STREQ(c.getStrAt(1), "text");
  EXPECT_EQ(c.getPoint2("w", Point2()), Point2(7, 8));
  EXPECT_EQ(c.getValueBuffer().size(), 2);
}

TEST(BlkAccess, StringSetterReusesTheSlot)
{
  DataBlock b;
  b.addStr("s", "longer text");
  b.addStr("s", "second");
  // A copy of the entry, not a reference, so that its v can be compared after the setter has run.
  const DataBlock::Param before = b.getParamEntries()[0];
  EXPECT_EQ(b.setStr("s", "short"), 0);
  // The same v means the shorter text was written into the existing slot rather than stored as a
  // new string.
  EXPECT_EQ(b.getParamEntries()[0].v, before.v);
  EXPECT_STREQ(b.getStr("s", nullptr), "short");
  EXPECT_STREQ(b.getStrAt(1), "second");
  // the very pointer changes nothing
  const char *p = b.getStr("s", nullptr);
  EXPECT_EQ(b.setStr("s", p), 0);
  EXPECT_EQ(b.getStr("s", nullptr), p);
  // a text taken from inside the parameter's own slot
  EXPECT_EQ(b.setStr("s", p + 2), 0);
  EXPECT_STREQ(b.getStr("s", nullptr), "ort");
  // empty and null store the empty string without a slot
  b.setStr("s", nullptr);
  EXPECT_EQ(b.getParamEntries()[0].v, 0u);
  EXPECT_STREQ(b.getStr("s", "def"), "");
  // A null text reads back as an empty string, not as null.
  EXPECT_EQ(b.addStr("t", nullptr), 2);
  EXPECT_STREQ(b.getStrAt(2), "");
}

TEST(BlkAccess, BoolUsesTheLowByteOnly)
{
  DataBlock b;
  b.addBool("f", true);
  // The raw entry word is compared, not the getter's result, so leftover bits above the bool would
  // be noticed.
  EXPECT_EQ(b.getParamEntries()[0].v, 1u);
  b.setBool("f", false);
  EXPECT_EQ(b.getParamEntries()[0].v, 0u);
}

// Values in the buffer are packed in parameter order, so removing one must shift the offsets of
// all that follow. The INT in the middle has no slot and must come through untouched.
TEST(BlkAccess, RemovingBufferValuesKeepsTheOthersReadable)
{
  DataBlock b;
  b.addPoint2("a", Point2(1, 2));
  b.addPoint3("mid", Point3(3, 4, 5));
  b.addInt("i", 9);
  b.addPoint2("c", Point2(6, 7));
  b.addTm("m", tm_of(3));
  EXPECT_EQ(b.getValueBuffer().size(), 2 + 4 + 2 + 12);
  EXPECT_TRUE(b.removeParam("mid"));
  // Taking out the Point3 frees its four words: 20 becomes 16. Removing "a" below takes two more,
  // giving 14.
  EXPECT_EQ(b.getValueBuffer().size(), 2 + 2 + 12);
  EXPECT_EQ(b.getPoint2("a", Point2()), Point2(1, 2));
  EXPECT_EQ(b.getPoint2("c", Point2()), Point2(6, 7));
  EXPECT_EQ(b.getTm("m", TMatrix()), tm_of(3));
  EXPECT_EQ(b.getInt("i", 0), 9);
  EXPECT_TRUE(b.removeParamById(0));
  EXPECT_EQ(b.getPoint2("c", Point2()), Point2(6, 7));
  EXPECT_EQ(b.getTm("m", TMatrix()), tm_of(3));
  EXPECT_EQ(b.getValueBuffer().size(), 14);
  // out of range and unknown names
  EXPECT_FALSE(b.removeParamById(3));
  EXPECT_FALSE(b.removeParamById(-1));
  EXPECT_FALSE(b.removeParam(nullptr));
  // The name "mid" is known to the map but has no parameter left, whereas "never" was never added;
  // both must report that nothing was removed.
  EXPECT_FALSE(b.removeParam("mid"));
  EXPECT_FALSE(b.removeParam("never"));
  // every parameter of a name goes
  b.addInt("i", 1);
  b.addInt("i", 2);
  EXPECT_TRUE(b.removeParam("i"));
  EXPECT_EQ(b.paramCount(), 2);
  EXPECT_FALSE(b.paramExists("i"));
}

TEST(BlkAccess, ParamNamesAndRenaming)
{
  DataBlock b;
  b.addPoint2("p", Point2(1, 2));
  b.changeParamName(0, "q");
  EXPECT_STREQ(b.getParamName(0), "q");
  EXPECT_EQ(b.getPoint2("q", Point2()), Point2(1, 2));
  // An empty name, a null name and an index out of range are ignored, and the old name stays.
  b.changeParamName(0, "");
  b.changeParamName(0, nullptr);
  b.changeParamName(5, "z");
  EXPECT_STREQ(b.getParamName(0), "q");
  // A rename that hits no parameter must not leave its name behind in the name map.
  EXPECT_EQ(b.getNameId("z"), -1);
  EXPECT_EQ(b.getParamName(1), nullptr);
  EXPECT_EQ(b.getParamNameId(-1), -1);
  EXPECT_EQ(b.getParamType(1), DataBlock::TYPE_NONE);
  b.changeBlockName("blk");
  EXPECT_STREQ(b.getBlockName(), "blk");
  b.changeBlockName("");
  b.changeBlockName(nullptr);
  EXPECT_STREQ(b.getBlockName(), "blk");
}

// addNewBlock appends even when the name exists, while addBlock returns the first block of that
// name and creates one only if there is none. Blocks are compared by pointer to tell the two
// called "x" apart.
TEST(BlkAccess, SubBlocksInOrderAndByName)
{
  DataBlock b;
  DataBlock *x1 = b.addNewBlock("x");
  DataBlock *y = b.addNewBlock("y");
  DataBlock *x2 = b.addNewBlock("x");
  EXPECT_EQ(b.blockCount(), 3);
  EXPECT_EQ(b.getBlock(0), x1);
  EXPECT_EQ(b.getBlock(2), x2);
  EXPECT_EQ(b.getBlock(3), nullptr);
  EXPECT_EQ(b.getBlock(-1), nullptr);
  int xid = b.getNameId("x");
  EXPECT_EQ(b.getBlockByName("x"), x1);
  // As with findParam, the index argument is the position to search after, so 0 skips x1 and finds
  // x2.
  EXPECT_EQ(b.getBlockByName(xid, 0), x2);
  EXPECT_EQ(b.getBlockByName(xid, 2), nullptr);
  EXPECT_EQ(b.findBlock(xid, -1), 0);
  EXPECT_EQ(b.findBlock(xid, 0), 2);
  EXPECT_EQ(b.findBlock(b.getNameId("y"), 0), 1);
  EXPECT_EQ(b.getBlockByName("none"), nullptr);
  EXPECT_EQ(b.addBlock("y"), y);
  EXPECT_EQ(b.addBlock("x"), x1);
  DataBlock *z = b.addBlock("z");
  EXPECT_EQ(b.blockCount(), 4);
  EXPECT_STREQ(z->getBlockName(), "z");
  EXPECT_TRUE(z->isChild());
  EXPECT_FALSE(z->isRoot());
  // Removal by name takes both "x" blocks and leaves y and z.
  EXPECT_TRUE(b.removeBlock("x"));
  EXPECT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.getBlock(0), y);
  EXPECT_FALSE(b.removeBlock("x"));
  EXPECT_FALSE(b.removeBlock(nullptr));
  EXPECT_FALSE(b.removeBlock("unknown-name"));
  EXPECT_TRUE(b.removeBlockById(1));
  EXPECT_FALSE(b.removeBlockById(1));
  EXPECT_FALSE(b.removeBlockById(-1));
  EXPECT_EQ(b.blockCount(), 1);
}

// Id -1 marks a nameless block and is also what getNameId returns for an unknown name. The two
// meanings must be kept apart, or a lookup of an unknown name would find the nameless block.
TEST(BlkAccess, BlocksWithoutNameAndAddBlockOfAnUnknownName)
{
  DataBlock b;
  DataBlock *anon = b.addNewBlock(nullptr);
  EXPECT_EQ(anon->getBlockNameId(), -1);
  EXPECT_EQ(anon->getBlockName(), nullptr);
  EXPECT_EQ(b.getBlockByName(-1), anon);
  EXPECT_EQ(b.addBlock(nullptr), anon);
  EXPECT_EQ(b.getBlockByName(nullptr), anon);
  EXPECT_EQ(b.getBlockByName("not-a-known-name"), nullptr) << "an unknown name is not the nameless block";
  // a name the map has never seen gets a block of its own, never the nameless one
  DataBlock *fresh = b.addBlock("brand-new");
  EXPECT_NE(fresh, anon);
  EXPECT_STREQ(fresh->getBlockName(), "brand-new");
  EXPECT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.addBlock("brand-new"), fresh);
  b.addInt("p", 1); // a known name without a block of that name
  DataBlock *p = b.addBlock("p");
  EXPECT_NE(p, anon);
  EXPECT_EQ(b.blockCount(), 3);
  // Null finds the nameless block in lookups but never removes it.
  EXPECT_FALSE(b.removeBlock(nullptr));
}

// Capacity grows in steps of 16 for sub-blocks and parameters alike: the first entry reserves 16
// and the seventeenth brings it to 32.
TEST(BlkAccess, SubBlockGrowthStep)
{
  DataBlock b;
  for (int i = 0; i < 17; i++)
  {
    b.addNewBlock("b");
    EXPECT_EQ(b.getBlockList().capacity(), i < 16 ? 16 : 32);
  }
  for (int i = 0; i < 17; i++)
  {
    b.addInt("p", i);
    EXPECT_EQ(b.paramCapacity(), i < 16 ? 16 : 32);
  }
}

// Fills a block with one parameter of each of the twelve types plus a nameless string, and returns
// "sub". Later tests rely on the order: string at 0, matrix at 10, nameless string at 12, block
// "sub" at 0 and the nameless block at 1. New entries in between would break those indices.
static DataBlock *fill_sample(DataBlock &b)
{
  b.addStr("s", "text");
  b.addInt("i", 1);
  b.addReal("r", 2.5f);
  b.addPoint2("p2", Point2(1, 2));
  b.addPoint3("p3", Point3(1, 2, 3));
  b.addPoint4("p4", Point4(1, 2, 3, 4));
  b.addIPoint2("ip2", IPoint2(1, 2));
  b.addIPoint3("ip3", IPoint3(1, 2, 3));
  b.addBool("b", true);
  b.addE3dcolor("c", E3DCOLOR(1, 2, 3, 4));
  b.addTm("m", tm_of(1));
  b.addInt64("l", int64_t(1) << 42);
  b.addStr(nullptr, "nameless");
  DataBlock *sub = b.addNewBlock("sub");
  sub->addStr("inner", "deep");
  sub->addNewBlock("leaf")->addInt("x", 5);
  b.addNewBlock(nullptr)->addBool("nb", false);
  return sub;
}

TEST(BlkAccess, CopiesAcrossTreesGoByText)
{
  DataBlock src(default_allocator, 0); // another bucket count: different ids
  // Padding names shift the ids in src further, so a copy that carried ids over unchanged would
  // show wrong names.
  src.addNameId("pad1");
  src.addNameId("pad2");
  fill_sample(src);
  DataBlock dst;
  DataBlock *copy = dst.addNewBlockFrom(&src, "copy");
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->getBlockName(), "copy");
  // The copy uses the destination's name map, so every name and string has to be carried over as
  // text.
  EXPECT_EQ(copy->getNameMap(), dst.getNameMap());
  EXPECT_EQ(copy->paramCount(), src.paramCount());
  EXPECT_STREQ(copy->getStr("s", nullptr), "text");
  EXPECT_EQ(copy->getTm("m", TMatrix()), tm_of(1));
  EXPECT_EQ(copy->getInt64("l", 0), int64_t(1) << 42);
  EXPECT_EQ(copy->getParamName(12), nullptr);
  EXPECT_STREQ(copy->getStrAt(12), "nameless");
  EXPECT_STREQ(copy->getBlockByName("sub")->getStr("inner", nullptr), "deep");
  EXPECT_EQ(copy->getBlockByName("sub")->getBlockByName("leaf")->getInt("x", 0), 5);
  EXPECT_EQ(copy->getBlock(1)->getBlockName(), nullptr);
  DataBlock tmp;
  // setFrom keeps the receiver's own block name, so the name "copy" stays out of the comparison
  // with src.
  tmp.setFrom(copy);
  EXPECT_TRUE(tmp.isEqual(&src)) << "equal by text, whatever the ids";
  // the copy with src's own name
  DataBlock named;
  named.changeBlockName("srcname");
  // Without a name argument the new block takes the name of its source.
  EXPECT_STREQ(dst.addNewBlockFrom(&named)->getBlockName(), "srcname");
  EXPECT_EQ(dst.addNewBlockFrom(nullptr), nullptr);
}

TEST(BlkAccess, IsEqualComparesDeeplyByText)
{
  // The two blocks get different bucket counts, so equality can't come from matching ids alone.
  DataBlock a, b(default_allocator, 0);
  fill_sample(a);
  fill_sample(b);
  EXPECT_TRUE(a.isEqual(&b));
  EXPECT_TRUE(a.isEqual(&a));
  DataBlock copy(a);
  EXPECT_TRUE(copy.isEqual(&a));
  copy.getBlockByName("sub")->setStr("inner", "changed");
  EXPECT_FALSE(copy.isEqual(&a));
  // Each edit makes one difference, in a value, a name, the number of entries or a nested block.
  // Captureless lambdas convert to the plain function pointer.
  struct Edit
  {
    const char *what;
    void (*edit)(DataBlock &);
  } edits[] = {
    {"string", [](DataBlock &d) { d.setStr("s", "other"); }},
    {"real", [](DataBlock &d) { d.setReal("r", 2.75f); }},
    {"point3", [](DataBlock &d) { d.setPoint3("p3", Point3(1, 2, 4)); }},
    {"matrix", [](DataBlock &d) { d.setTm("m", tm_of(2)); }},
    {"int64", [](DataBlock &d) { d.setInt64("l", 1); }},
    {"bool", [](DataBlock &d) { d.setBool("b", false); }},
    {"param name", [](DataBlock &d) { d.changeParamName(0, "t"); }},
    {"block name", [](DataBlock &d) { d.getBlock(0)->changeBlockName("other"); }},
    {"nameless block", [](DataBlock &d) { d.getBlock(1)->changeBlockName("named"); }},
    {"extra param", [](DataBlock &d) { d.addInt("extra", 1); }},
    {"extra block", [](DataBlock &d) { d.getBlock(0)->addNewBlock("extra"); }},
    {"deep value", [](DataBlock &d) { d.getBlock(0)->getBlock(0)->setInt("x", 6); }},
    {"removed", [](DataBlock &d) { d.removeParam("c"); }},
  };
  for (const Edit &e : edits)
  {
    SCOPED_TRACE(e.what);
    DataBlock c(a);
    // Equality is confirmed before the edit, so the inequality afterwards can only come from the
    // edit.
    ASSERT_TRUE(c.isEqual(&a));
    e.edit(c);
    EXPECT_FALSE(c.isEqual(&a));
    // Both directions are checked, since an extra entry sits on the left in one call and on the
    // right in the other.
    EXPECT_FALSE(a.isEqual(&c));
  }
  EXPECT_FALSE(a.isEqual(nullptr));
}

TEST(BlkAccess, SetFromAndParamMerges)
{
  DataBlock src;
  fill_sample(src);
  DataBlock dst;
  dst.changeBlockName("mine");
  dst.addInt("old", 1);
  dst.addNewBlock("oldblock");
  dst.setFrom(&src);
  EXPECT_STREQ(dst.getBlockName(), "mine");
  EXPECT_FALSE(dst.paramExists("old"));
  EXPECT_EQ(dst.getBlockByName("oldblock"), nullptr);
  dst.changeBlockName(nullptr);
  // Copying from itself must not clear the block before reading it.
  dst.setFrom(&dst);
  EXPECT_EQ(dst.paramCount(), src.paramCount());
  // A null source empties the block and leaves it valid. setParamsFrom below differs: there null
  // changes nothing.
  dst.setFrom(nullptr);
  EXPECT_EQ(dst.paramCount(), 0);
  EXPECT_EQ(dst.blockCount(), 0);
  EXPECT_TRUE(dst.isValid());

  DataBlock p;
  p.addInt("keep", 1);
  p.addNewBlock("child");
  // Only the parameters are replaced; the sub-block "child" remains.
  p.setParamsFrom(&src);
  EXPECT_EQ(p.paramCount(), src.paramCount());
  EXPECT_FALSE(p.paramExists("keep"));
  EXPECT_EQ(p.blockCount(), 1);
  p.setParamsFrom(nullptr);
  p.setParamsFrom(&p);
  EXPECT_EQ(p.paramCount(), src.paramCount());
  p.appendParamsFrom(nullptr);
  // The source grows while it is being read, so the loop has to stop at the count it started with.
  p.appendParamsFrom(&p); // doubles its own parameters
  EXPECT_EQ(p.paramCount(), 2 * src.paramCount());
  for (int i = 0; i < src.paramCount(); i++)
  {
    EXPECT_EQ(p.getParamType(i + src.paramCount()), src.getParamType(i));
    EXPECT_EQ(p.getParamNameId(i + src.paramCount()), p.getParamNameId(i));
  }
  // The sample has 13 parameters, so the second copy of the matrix is at 10 + 13 = 23 and that of
  // the first string at 13.
  EXPECT_EQ(p.getTmAt(10 + src.paramCount()), tm_of(1));
  EXPECT_STREQ(p.getStrAt(src.paramCount()), "text");
}

TEST(BlkAccess, CopyingABlockIntoItsOwnSubtree)
{
  DataBlock root;
  DataBlock *sub = fill_sample(root);
  // A snapshot taken before root changes, used as the reference for what the copy should hold.
  DataBlock before(root);
  // into itself, into a child of itself and a parent into its own descendant
  DataBlock *self = root.addNewBlockFrom(&root, "self");
  EXPECT_TRUE(self->getBlock(0)->isEqual(before.getBlock(0)));
  // The copy has root's two original blocks and not itself as a third. If the new block counted as
  // part of its source, the copying would never come to an end.
  EXPECT_EQ(self->blockCount(), before.blockCount());
  EXPECT_EQ(root.blockCount(), before.blockCount() + 1);
  DataBlock *leaf = sub->getBlock(0);
  DataBlock *up = leaf->addNewBlockFrom(sub);
  EXPECT_STREQ(up->getBlockName(), "sub");
  EXPECT_EQ(up->blockCount(), 1);
  // The copied leaf has no blocks because the source leaf had none before "up" was attached to it.
  EXPECT_EQ(up->getBlock(0)->blockCount(), 0);
  // setFrom with an ancestor or a descendant as the source
  DataBlock t;
  fill_sample(t);
  DataBlock *tsub = t.getBlock(0);
  // The source contains the receiver, so clearing the receiver first would lose part of the
  // source.
  tsub->setFrom(&t);
  EXPECT_EQ(tsub->paramCount(), t.paramCount());
  EXPECT_EQ(tsub->blockCount(), 2);
  // Here the source is among the blocks being replaced, so its content must be taken out before
  // the old blocks are destroyed. After both steps t has its first content again, including "deep"
  // one level down.
  t.setFrom(t.getBlock(0));
  EXPECT_EQ(t.blockCount(), 2);
  EXPECT_STREQ(t.getStr("s", nullptr), "text");
  EXPECT_STREQ(t.getBlock(0)->getStr("inner", nullptr), "deep");
}

TEST(BlkAccess, ClearDataKeepsNameMapAndName)
{
  DataBlock b;
  b.changeBlockName("n");
  fill_sample(b);
  b.setValid(false);
  DataBlockNM *nm = b.getNameMap();
  b.clearData();
  EXPECT_EQ(b.paramCount(), 0);
  EXPECT_EQ(b.blockCount(), 0);
  EXPECT_EQ(b.paramCapacity(), 0);
  // Both capacities are zero, so the storage is released and not merely marked empty.
  EXPECT_EQ(b.getValueBuffer().capacity(), 0);
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(b.getNameMap(), nm);
  EXPECT_STREQ(b.getBlockName(), "n");
  // The names stay interned even though no parameter or block uses them any more.
  EXPECT_NE(b.getNameId("inner"), -1);
}

// Covers a refused add, a refused setter and a quiet block. In the quiet case each refused call
// returns -1, so the printed sum is -2 and the process ends normally with code 0.
TEST(BlkAccessDeath, ConflictsAreFatalWithTheSwitchOn)
{
  // This style runs each death test by starting the test program anew instead of going on from a
  // bare fork, which matters if other threads are running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_BLK_FATAL(
    {
      DataBlock b;
      b.getNameMap()->setSrcFileName("x.blk");
      b.addInt("a", 1);
      b.addStr("a", "s");
    },
    conflict_text("a", "TYPE_INT", "x.blk"));
  EXPECT_BLK_FATAL(
    {
      DataBlock b;
      b.addPoint3("q", Point3());
      b.setTm("q", TMatrix());
    },
    conflict_text("q", "TYPE_POINT3", "unknown"));
  // quiet blocks refuse silently even with the switch on
  EXPECT_EXIT(
    {
      DataBlock::fatalOnTypeConflict = true;
      DataBlock b;
      b.setQuiet(true);
      b.addInt("a", 1);
      int r = b.addStr("a", "s") + b.setReal("a", 1.f);
      fprintf(stderr, "RESULT %d\n", r);
      exit(0);
    },
    testing::ExitedWithCode(0), "RESULT -2");
}

// ---- random edits against a plain model ----

namespace
{
// Strings use s and every other type keeps its raw bits in w, where twelve words are enough for a
// matrix. Unused words stay zero.
struct ModelValue
{
  std::string s;
  uint32_t w[12] = {};
};
// The name is a borrowed pointer into the test's static list; null stands for a nameless
// parameter.
struct ModelParam
{
  const char *name;
  int type;
  ModelValue v;
};

// Counts the words that carry data, which is not the slot width: a Point3 has three here but takes
// four in the value buffer. Strings fall under the default, where the one word compared is zero on
// both sides.
int value_words(int type)
{
  switch (type)
  {
    case DataBlock::TYPE_POINT2:
    case DataBlock::TYPE_IPOINT2:
    case DataBlock::TYPE_INT64: return 2;
    case DataBlock::TYPE_POINT3:
    case DataBlock::TYPE_IPOINT3: return 3;
    case DataBlock::TYPE_POINT4: return 4;
    case DataBlock::TYPE_MATRIX: return 12;
    default: return 1;
  }
}

template <typename T>
T from_words(const ModelValue &v)
{
  T t;
  // Copying the bytes avoids reading the words through a pointer of another type. T must fit in
  // the 48 bytes of w.
  memcpy((void *)&t, v.w, sizeof(T));
  return t;
}

// The block's value at idx in the model's form.
ModelValue read_at(const DataBlock &b, int idx, int type)
{
  ModelValue v;
  auto put = [&](const auto &x) { memcpy(v.w, (const void *)&x, sizeof(x)); };
  switch (type)
  {
    // A null string becomes a marker that random_value never produces, so it can't pass for an
    // empty one.
    case DataBlock::TYPE_STRING: v.s = b.getStrAt(idx) ? b.getStrAt(idx) : "<null>"; break;
    case DataBlock::TYPE_INT: put(b.getIntAt(idx)); break;
    case DataBlock::TYPE_REAL: put(b.getRealAt(idx)); break;
    case DataBlock::TYPE_POINT2: put(b.getPoint2At(idx)); break;
    case DataBlock::TYPE_POINT3: put(b.getPoint3At(idx)); break;
    case DataBlock::TYPE_POINT4: put(b.getPoint4At(idx)); break;
    case DataBlock::TYPE_IPOINT2: put(b.getIPoint2At(idx)); break;
    case DataBlock::TYPE_IPOINT3: put(b.getIPoint3At(idx)); break;
    // A bool is stored as a whole word of 0 or 1, the form random_value gives it.
    case DataBlock::TYPE_BOOL: v.w[0] = b.getBoolAt(idx); break;
    case DataBlock::TYPE_E3DCOLOR: put(b.getE3dcolorAt(idx)); break;
    case DataBlock::TYPE_MATRIX: put(b.getTmAt(idx)); break;
    case DataBlock::TYPE_INT64: put(b.getInt64At(idx)); break;
  }
  return v;
}

// op 0: add, 1: set by name, 2: set at index.
int apply(DataBlock &b, int op, int type, const char *name, int idx, const ModelValue &v)
{
// The macro holds the return itself, so the cases need no break. Add and set return an index or
// -1, while setting at an index gives success as 0 or 1; model_apply follows the same convention.
#define BLK_APPLY(N, T) return op == 0 ? b.add##N(name, T) : op == 1 ? b.set##N(name, T) : int(b.set##N##At(idx, T))
  switch (type)
  {
    case DataBlock::TYPE_STRING: BLK_APPLY(Str, v.s.c_str());
    case DataBlock::TYPE_INT: BLK_APPLY(Int, from_words<int>(v));
    case DataBlock::TYPE_REAL: BLK_APPLY(Real, from_words<float>(v));
    case DataBlock::TYPE_POINT2: BLK_APPLY(Point2, from_words<Point2>(v));
    case DataBlock::TYPE_POINT3: BLK_APPLY(Point3, from_words<Point3>(v));
    case DataBlock::TYPE_POINT4: BLK_APPLY(Point4, from_words<Point4>(v));
    case DataBlock::TYPE_IPOINT2: BLK_APPLY(IPoint2, from_words<IPoint2>(v));
    case DataBlock::TYPE_IPOINT3: BLK_APPLY(IPoint3, from_words<IPoint3>(v));
    case DataBlock::TYPE_BOOL: BLK_APPLY(Bool, v.w[0] != 0);
    case DataBlock::TYPE_E3DCOLOR: BLK_APPLY(E3dcolor, from_words<E3DCOLOR>(v));
    case DataBlock::TYPE_MATRIX: BLK_APPLY(Tm, from_words<TMatrix>(v));
    case DataBlock::TYPE_INT64: BLK_APPLY(Int64, from_words<int64_t>(v));
  }
#undef BLK_APPLY
  // No model result is ever -2, so a type without a case would fail the comparison.
  return -2;
}

// True only for the mixed pair. Two equal types give false, so callers test for equality
// separately.
bool int_pair(int a, int b)
{
  return (a == DataBlock::TYPE_INT && b == DataBlock::TYPE_INT64) ||
         (a == DataBlock::TYPE_INT64 && b == DataBlock::TYPE_INT);
}

bool is_buffer(int type) { return DataBlock::valueSlotWords(type) > 0; }

int first_of(const std::vector<ModelParam> &m, const char *name)
{
  // A nameless parameter is never found by name, so adding or setting with null appends without
  // any conflict.
  if (!name)
    return -1;
  for (size_t i = 0; i < m.size(); i++)
    if (m[i].name && strcmp(m[i].name, name) == 0)
      return int(i);
  return -1;
}

// The expected result of an operation, applied to the model.
int model_apply(std::vector<ModelParam> &m, int op, int type, const char *name, int idx, const ModelValue &v,
  bool type_change)
{
  if (op == 2)
  {
    // Setting at an index fails out of range or on another type, whatever the type change switch
    // says.
    if (idx < 0 || idx >= int(m.size()))
      return 0;
    if (m[idx].type != type && !int_pair(m[idx].type, type))
      return 0;
    // INT and INT64 change type in place here, even towards INT64, unlike the setter by name,
    // which moves an INT64 to the end.
    m[idx].type = type;
    m[idx].v = v;
    return 1;
  }
  int f = first_of(m, name);
  if (op == 0)
  {
    // Only the first parameter of the name decides about a conflict. An INT in front lets an INT64
    // in, but a string is refused.
    if (f >= 0 && m[f].type != type && !int_pair(m[f].type, type))
      return -1;
    m.push_back({name, type, v});
    return int(m.size()) - 1;
  }
  if (f < 0)
  {
    m.push_back({name, type, v});
    return int(m.size()) - 1;
  }
  // With the same type only the first entry changes, and later ones of the name stay as they are.
  if (m[f].type == type)
  {
    m[f].v = v;
    return f;
  }
  if (!int_pair(m[f].type, type) && !type_change)
    return -1;
  // Going backwards keeps the indices still to be visited valid while entries are erased. Nothing
  // before f has the name, so the loop may stop there.
  for (int i = int(m.size()) - 1; i >= f; i--)
    if (m[i].name && strcmp(m[i].name, name) == 0)
      m.erase(m.begin() + i);
  if (is_buffer(type))
  {
    m.push_back({name, type, v});
    return int(m.size()) - 1;
  }
  // Only entries from f onwards were erased, so f is still a valid place to insert, at worst the
  // very end.
  m.insert(m.begin() + f, {name, type, v});
  return f;
}

ModelValue random_value(std::mt19937 &rng, int type)
{
  // The lengths vary from empty to over twenty characters, so setters meet both shorter and longer
  // old texts. The modulus below must match the number of texts.
  static const char *const texts[] = {"", "a", "ab", "abc", "abcd", "a longer string value", "x y z", "0123456789abcdef"};
  ModelValue v;
  if (type == DataBlock::TYPE_STRING)
    v.s = texts[rng() % 8];
  else if (type == DataBlock::TYPE_BOOL)
    v.w[0] = rng() % 2;
  else
    for (int i = 0; i < value_words(type); i++)
    {
      // The range test relies on the point types having consecutive codes from TYPE_POINT2 to
      // TYPE_POINT4.
      bool is_float = type == DataBlock::TYPE_REAL || (type >= DataBlock::TYPE_POINT2 && type <= DataBlock::TYPE_POINT4) ||
                      type == DataBlock::TYPE_MATRIX;
      if (is_float)
      {
        // Gives multiples of 0.25 from -250 to 250, which a float holds exactly; there are no
        // NaNs, so comparing bits is the same as comparing values.
        float f = float(int(rng() % 2001) - 1000) / 4.f;
        memcpy(&v.w[i], &f, 4);
      }
      else
        v.w[i] = uint32_t(rng());
    }
  // In half of the cases the upper word becomes the sign extension of the lower: 0xFFFFFFFE gets
  // 0xFFFFFFFF above it and reads as -2. This takes w[1] as the high word, as on little-endian
  // machines.
  if (type == DataBlock::TYPE_INT64 && rng() % 2)
    v.w[1] = (v.w[0] & 0x80000000u) ? ~0u : 0; // a value that fits in 32 bits
  return v;
}
} // namespace

TEST(BlkAccess, RandomEditsMatchAModel)
{
  // A handful of names makes duplicates and type conflicts frequent; null brings in nameless
  // parameters.
  static const char *const names[] = {"a", "b", "c", "d", nullptr};
  for (bool type_change : {false, true})
    for (uint32_t seed = 1; seed <= 6; seed++)
    {
      SCOPED_TRACE("seed " + std::to_string(seed) + (type_change ? " with type change" : ""));
      Switches sw(false, type_change);
      // A fixed seed repeats the same run, so the seed and step in a failure message are enough to
      // reproduce it.
      std::mt19937 rng(seed);
      DataBlock b;
      // Refusals are expected by the hundred here, and a quiet block keeps them out of the log.
      b.setQuiet(true);
      std::vector<ModelParam> m;
      for (int step = 0; step < 1500; step++)
      {
        // Of ten kinds, 0 to 3 add, 4 to 6 set by name, 7 sets at an index, 8 removes by index and
        // 9 removes by name.
        int kind = int(rng() % 10);
        const char *name = names[rng() % 5];
        // The range includes the size itself, so an index just past the end comes up regularly.
        int idx = m.empty() ? 0 : int(rng() % (m.size() + 1));
        if (kind == 8)
        {
          bool got = b.removeParamById(idx);
          EXPECT_EQ(got, idx < int(m.size()));
          if (idx < int(m.size()))
            m.erase(m.begin() + idx);
        }
        else if (kind == 9)
        {
          bool any = false;
          // The model must drop every parameter of the name, and a null name removes nothing.
          for (int i = int(m.size()) - 1; i >= 0; i--)
            if (name && m[i].name && strcmp(m[i].name, name) == 0)
              m.erase(m.begin() + i), any = true;
          EXPECT_EQ(b.removeParam(name), any);
        }
        else
        {
          int op = kind < 4 ? 0 : kind < 7 ? 1 : 2;
          int type = 1 + int(rng() % 12);
          ModelValue v = random_value(rng, type);
          // The model works out its answer from its own state before the block is touched, and it
          // changes that state only if the operation should succeed.
          int want = model_apply(m, op, type, name, idx, v, type_change);
          ASSERT_EQ(apply(b, op, type, name, idx, v), want) << "step " << step << " op " << op << " type " << type;
        }
        // The whole block is compared after each step, so damage to a parameter the operation did
        // not name is caught at the step that caused it. Assertions stop there, as everything
        // after a first difference would fail too.
        ASSERT_EQ(b.paramCount(), int(m.size())) << "step " << step;
        int64_t words = 0;
        for (int i = 0; i < int(m.size()); i++)
        {
          ASSERT_EQ(b.getParamType(i), m[i].type) << "step " << step << " index " << i;
          ASSERT_TRUE(same(b.getParamName(i), m[i].name)) << "step " << step << " index " << i;
          ModelValue got = read_at(b, i, m[i].type);
          ASSERT_EQ(got.s, m[i].type == DataBlock::TYPE_STRING ? m[i].v.s : std::string()) << "step " << step;
          // Only the words that carry data are compared, bit by bit.
          ASSERT_EQ(memcmp(got.w, m[i].v.w, 4 * value_words(m[i].type)), 0) << "step " << step << " index " << i;
          words += DataBlock::valueSlotWords(m[i].type);
        }
        // only a converted INT64 leaves an unused slot behind
        ASSERT_GE(b.getValueBuffer().size(), words);
      }
    }
}
