// DataBlock strict getters and setters by index: values of every type, missing parameters
// and type errors (logged, quiet and fatal, with their exact messages), the INT/INT64
// conversions and the value buffer order they must keep.
#include "dataBlockTestUtil.h"

#include <string>

using namespace dbtest;

namespace
{
// The expected lines are put together here and not taken from the library, so a change of wording
// there shows up as a failed test. Texts longer than 511 characters would be cut.
std::string missing_text(const char *block, const char *param, const char *file)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "BLK param missing: block='%s', param='%s' in file <%s>", block, param, file);
  return buf;
}
std::string type_error_text(const char *block, const char *param, const char *type, const char *file)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "BLK type error: block='%s', param='%s' (%s expected) in file <%s>", block, param, type, file);
  return buf;
}
// The stored type comes first and the setter's type second; swapped arguments would still give a
// plausible line.
std::string set_conflict_text(int idx, const char *name, int have, int want, const char *file)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "BLK param #%d (%s) conflicting type %d (%s) != %d (%s) in file <%s>", idx, name, have,
    DataBlock::typeName(have), want, DataBlock::typeName(want), file);
  return buf;
}
} // namespace

template <typename Ops>
class BlkStrictTyped : public testing::Test
{};
TYPED_TEST_SUITE(BlkStrictTyped, AllTypes, TypeLabels);

// Runs once for each type in the list, with O supplying that type's calls and sample values. Every
// failed lookup must answer the type's strict zero value and add exactly one log line, which is
// why the line counts below go up one by one.
TYPED_TEST(BlkStrictTyped, StrictGetterAnswersItsOwnTypeOnly)
{
  using O = TypeParam;
  Switches sw(false);
  DataBlock root;
  DataBlock *b = root.addNewBlock("section");
  root.getNameMap()->setSrcFileName("game/cfg.blk");
  O::add(*b, "v", O::a());
  add_other(*b, "w", O::code);
  // an INT64 never answers the INT strict getter and an INT never the INT64 one
  if (O::code == DataBlock::TYPE_INT)
    b->addInt64("w64", 5);
  if (O::code == DataBlock::TYPE_INT64)
    b->addInt("w64", 5);
  LogCapture log;
  EXPECT_TRUE(same(O::strict(*b, "v"), O::a()));
  EXPECT_TRUE(log.lines().empty());

  // Counted before the lookups, so that a getter which registered the unknown name "absent" would
  // be noticed.
  int names = b->getNameMap()->nameCountTotal();
  EXPECT_TRUE(same(O::strict(*b, "absent"), O::zeroStrict()));
  // A null name is treated as a missing parameter and is reported with an empty name.
  EXPECT_TRUE(same(O::strict(*b, nullptr), O::zeroStrict()));
  EXPECT_EQ(b->getNameMap()->nameCountTotal(), names) << "nothing is added to the name map";
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], missing_text("section", "absent", "game/cfg.blk"));
  EXPECT_EQ(log.lines()[1], missing_text("section", "", "game/cfg.blk"));

  EXPECT_TRUE(same(O::strict(*b, "w"), O::zeroStrict()));
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[2], type_error_text("section", "w", DataBlock::typeName(O::code), "game/cfg.blk"));
  // Only the INT and INT64 runs have this third parameter. Their log reaches four lines, the
  // others' stays at three, so the quiet part below measures from the current count.
  if (b->paramExists("w64"))
  {
    EXPECT_TRUE(same(O::strict(*b, "w64"), O::zeroStrict()));
    ASSERT_EQ(log.lines().size(), 4u);
    EXPECT_EQ(log.lines()[3], type_error_text("section", "w64", DataBlock::typeName(O::code), "game/cfg.blk"));
  }
  // quiet: zero values without a word
  b->setQuiet(true);
  size_t n = log.lines().size();
  EXPECT_TRUE(same(O::strict(*b, "absent"), O::zeroStrict()));
  EXPECT_TRUE(same(O::strict(*b, "w"), O::zeroStrict()));
  EXPECT_TRUE(same(O::strict(*b, "v"), O::a()));
  EXPECT_EQ(log.lines().size(), n);
  // Neither failed nor quiet lookups may add a parameter: v and w remain, plus w64 in the two
  // integer runs.
  EXPECT_EQ(b->paramCount(), b->paramExists("w64") ? 3 : 2);
}

// The two points around v act as guards: a setter writing too many words, or moving the slot,
// would damage one of them or change the size of the value buffer.
TYPED_TEST(BlkStrictTyped, SetAtOverwritesInPlace)
{
  using O = TypeParam;
  Switches sw(false);
  DataBlock b;
  b.addPoint2("before", Point2(1, 2));
  O::add(b, "v", O::a());
  b.addPoint3("after", Point3(3, 4, 5));
  int64_t words = b.getValueBuffer().size();
  LogCapture log;
  EXPECT_TRUE(O::setAt(b, 1, O::b()));
  EXPECT_TRUE(same(O::getAt(b, 1), O::b()));
  EXPECT_TRUE(O::setAt(b, 1, O::a()));
  EXPECT_TRUE(same(O::get(b, "v", O::def()), O::a()));
  EXPECT_EQ(b.getValueBuffer().size(), words);
  EXPECT_EQ(b.getPoint2At(0), Point2(1, 2));
  EXPECT_EQ(b.getPoint3At(2), Point3(3, 4, 5));
  // out of range: false without a message
  EXPECT_FALSE(O::setAt(b, 3, O::b()));
  EXPECT_FALSE(O::setAt(b, -1, O::b()));
  EXPECT_TRUE(log.lines().empty());
  // another type: the conflict message
  b.getNameMap()->setSrcFileName("r.blk");
  int other = other_type(O::code);
  // The helper picks the stored type itself; other_type gives the same choice for the expected
  // message, and the type check after the refused set confirms that they agree.
  int idx = add_other(b, "o", O::code);
  EXPECT_FALSE(O::setAt(b, idx, O::b()));
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], set_conflict_text(idx, "o", other, O::code, "r.blk"));
  EXPECT_EQ(b.getParamType(idx), other);
  b.setQuiet(true);
  EXPECT_FALSE(O::setAt(b, idx, O::b()));
  EXPECT_EQ(log.lines().size(), 1u);
  // a setter by index never adds
  EXPECT_EQ(b.paramCount(), 4);
}

TEST(BlkStrict, TmStrictOfAMissingMatrixIsAllZeros)
{
  Switches sw(false);
  DataBlock b;
  LogCapture log;
  EXPECT_EQ(b.getTmStrict("m"), TMatrix::zero());
  // The getter by index answers identity where the strict one answers zeros, and it logs nothing:
  // the single line counted next belongs to getTmStrict.
  EXPECT_EQ(b.getTmAt(0), TMatrix::identity());
  EXPECT_EQ(log.lines().size(), 1u);
  // A block with no parameters and no source name gives its file as "empty". The death tests below
  // add a parameter first and get "unknown".
  EXPECT_EQ(log.lines()[0], missing_text("", "m", "empty"));
}

TEST(BlkStrict, SetRealAtOnAnIntNamedSpeed)
{
  Switches sw(false);
  DataBlock b;
  b.getNameMap()->setSrcFileName("units/tank.blk");
  b.addInt("speed", 3);
  LogCapture log;
  EXPECT_FALSE(b.setRealAt(0, 2.5f));
  ASSERT_EQ(log.lines().size(), 1u);
  // Written out in full, not built by set_conflict_text, so the type numbers 2 and 3 and their
  // names are themselves under test.
  EXPECT_EQ(log.lines()[0], "BLK param #0 (speed) conflicting type 2 (TYPE_INT) != 3 (TYPE_REAL) in file <units/tank.blk>");
  // the line carries the data block module's source position
  EXPECT_NE(log.files()[0].find("ioSys/datablk/"), std::string::npos) << log.files()[0];
  EXPECT_EQ(b.getInt("speed", 0), 3);
}

// The two integer setters accept each other's parameters and change the stored type, where any
// other mismatch is refused. The name and the neighbouring values must survive the change.
TEST(BlkStrict, IntAndInt64SettersConvert)
{
  DataBlock b;
  b.addInt64("big", int64_t(1) << 40);
  b.addPoint2("p", Point2(1, 2));
  EXPECT_TRUE(b.setIntAt(0, 17));
  EXPECT_EQ(b.getParamType(0), DataBlock::TYPE_INT);
  EXPECT_EQ(b.getIntAt(0), 17);
  EXPECT_EQ(b.getPoint2At(1), Point2(1, 2));
  EXPECT_STREQ(b.getParamName(0), "big");

  DataBlock c;
  c.addInt("n", 4);
  EXPECT_TRUE(c.setInt64At(0, -(int64_t(1) << 45)));
  EXPECT_EQ(c.getParamType(0), DataBlock::TYPE_INT64);
  EXPECT_EQ(c.getInt64At(0), -(int64_t(1) << 45));
  EXPECT_EQ(c.getInt64Strict("n"), -(int64_t(1) << 45));
  EXPECT_STREQ(c.getParamName(0), "n");
  // An INT lives in the parameter entry and takes no buffer words, an INT64 takes two. The buffer
  // therefore grows from 0 to 2 here.
  EXPECT_EQ(c.getValueBuffer().size(), 2);
}

TEST(BlkStrict, SetInt64AtKeepsTheValueBufferInParameterOrder)
{
  DataBlock b;
  b.addPoint2("a", Point2(1, 2));
  b.addInt("n", 4);
  b.addPoint3("c", Point3(3, 4, 5));
  b.addTm("m", tm_of(7));
  // The INT at index 1 had no slot, so turning it into an INT64 needs two words between those of a
  // and c. Appending them at the end would break the order checked below.
  ASSERT_TRUE(b.setInt64At(1, int64_t(9) << 36));
  EXPECT_EQ(b.getInt64At(1), int64_t(9) << 36);
  EXPECT_EQ(b.getPoint3At(2), Point3(3, 4, 5));
  EXPECT_EQ(b.getTmAt(3), tm_of(7));
  // slots lie in parameter order
  const DataBlock::Param *e = b.getParamEntries();
  EXPECT_LT(e[0].v, e[1].v);
  EXPECT_LT(e[1].v, e[2].v);
  EXPECT_LT(e[2].v, e[3].v);
  // so removals keep every other value right
  EXPECT_TRUE(b.removeParamById(1));
  EXPECT_EQ(b.getPoint2At(0), Point2(1, 2));
  EXPECT_EQ(b.getPoint3At(1), Point3(3, 4, 5));
  EXPECT_EQ(b.getTmAt(2), tm_of(7));
  // With n gone, index 1 is now the Point3 c, and the matrix moves down to index 1 in turn.
  EXPECT_TRUE(b.removeParamById(1));
  EXPECT_EQ(b.getTmAt(1), tm_of(7));
  EXPECT_EQ(b.getPoint2At(0), Point2(1, 2));
  // Two words for the Point2 and twelve for the matrix; those of the removed INT64 and Point3 are
  // gone.
  EXPECT_EQ(b.getValueBuffer().size(), 14);
}

TEST(BlkStrict, ConvertedInt64SlotIsLeftUnusedAndHarmless)
{
  DataBlock b;
  b.addInt64("l", 5);
  b.addPoint2("p", Point2(1, 2));
  ASSERT_TRUE(b.setIntAt(0, 3));
  // Two words of the former INT64 and two of the point: the conversion to INT does not shrink the
  // buffer.
  EXPECT_EQ(b.getValueBuffer().size(), 4); // the old slot stays
  ASSERT_TRUE(b.setInt64At(0, 6));         // and a new one is taken
  EXPECT_EQ(b.getInt64At(0), 6);
  EXPECT_EQ(b.getPoint2At(1), Point2(1, 2));
  EXPECT_TRUE(b.removeParamById(0));
  EXPECT_EQ(b.getPoint2At(0), Point2(1, 2));
  EXPECT_TRUE(b.removeParamById(0));
  EXPECT_EQ(b.paramCount(), 0);
}

TEST(BlkStrict, SetBoolAtAndSetStrAt)
{
  DataBlock b;
  b.addBool("f", false);
  b.addStr("s", "abcdef");
  EXPECT_TRUE(b.setBoolAt(0, true));
  // A bool is kept in the entry itself, so v is the value 1. For the string below v is a position
  // instead, and comparing it shows whether the text has moved.
  EXPECT_EQ(b.getParamEntries()[0].v, 1u);
  EXPECT_TRUE(b.getBoolStrict("f"));
  const char *p = b.getStrAt(1);
  uint32_t slot = b.getParamEntries()[1].v;
  // The source is the parameter's own text. Storing it must leave both pointer and slot as they
  // are; a shorter text then reuses the slot, and a longer one has to move.
  EXPECT_TRUE(b.setStrAt(1, p));
  EXPECT_EQ(b.getStrAt(1), p);
  EXPECT_EQ(b.getParamEntries()[1].v, slot);
  EXPECT_TRUE(b.setStrAt(1, "xy"));
  EXPECT_EQ(b.getParamEntries()[1].v, slot);
  EXPECT_STREQ(b.getStrStrict("s"), "xy");
  EXPECT_TRUE(b.setStrAt(1, "a longer text than before"));
  EXPECT_NE(b.getParamEntries()[1].v, slot);
  EXPECT_STREQ(b.getStrAt(1), "a longer text than before");
  EXPECT_TRUE(b.setStrAt(1, ""));
  EXPECT_STREQ(b.getStrStrict("s"), "");
}

TEST(BlkStrictDeath, ReportsAreFatalWithTheSwitchesOn)
{
  // In this style the child starts the test program anew and runs up to the statement, so it does
  // not depend on threads or state of the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_BLK_FATAL(
    {
      DataBlock b;
      b.getNameMap()->setSrcFileName("lang.blk");
      b.changeBlockName("loc");
      b.getStrStrict("key");
    },
    missing_text("loc", "key", "lang.blk"));
  EXPECT_BLK_FATAL(
    {
      DataBlock b;
      b.addInt64("i", 1);
      b.getIntStrict("i");
    },
    type_error_text("", "i", "TYPE_INT", "unknown"));
  // The string's type is 1 and the matrix's 11: stored type first, wanted type second.
  EXPECT_BLK_FATAL(
    {
      DataBlock b;
      b.addStr("s", "x");
      b.setTmAt(0, TMatrix());
    },
    set_conflict_text(0, "s", 1, 11, "unknown"));
  // each switch governs its own report
  EXPECT_EXIT(
    {
      fatal_handler = fatal_to_stderr;
      DataBlock::fatalOnParamMissing = false;
      DataBlock::fatalOnTypeConflict = true;
      set_log_filter_hook([](uint32_t, const char *, const SafeFmtArg *, int, const char *, int) { return 0; });
      DataBlock b;
      b.addInt("i", 1);
      b.getBoolStrict("missing"); // logged
      b.getBoolStrict("i");       // fatal
    },
    testing::ExitedWithCode(1), fatal_regex(type_error_text("", "i", "TYPE_BOOL", "unknown")));
  // Quiet wins over both switches. The three calls are joined with ||, so the next one runs only
  // because the one before returned false; RESULT 0 shows that all three ran and failed without
  // ending the process.
  EXPECT_EXIT(
    {
      DataBlock::fatalOnParamMissing = DataBlock::fatalOnTypeConflict = true;
      DataBlock b;
      b.setQuiet(true);
      b.addInt("i", 1);
      bool r = b.getBoolStrict("missing") || b.getBoolStrict("i") || b.setRealAt(0, 1.f);
      fprintf(stderr, "RESULT %d\n", int(r));
      exit(0);
    },
    testing::ExitedWithCode(0), "RESULT 0");
}
