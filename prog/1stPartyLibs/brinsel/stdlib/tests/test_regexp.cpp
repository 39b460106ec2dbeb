// The regular-expression engine: compile errors, captures and look-ahead results, the bounds
// that keep hostile patterns and subjects from hanging or overflowing the stack, subjects
// that are not zero-terminated, and the script class's checks of its this.
#include <gtest/gtest.h>

#include <bsstdrex.h>
#include <cstring>
#include <memory>

#include "support/stdvm.h"

namespace
{
struct Rex
{
  BSAllocPools *pools;
  BSRex *rex = nullptr;
  const BSChar *error = nullptr;
  Rex(BSAllocPools *p, const std::string &pattern) : pools(p) { rex = bsstd_rex_compile(p, pattern.c_str(), &error); }
  ~Rex() { bsstd_rex_free(rex); }
  // "b..e" of the first match in text, or "none".
  std::string search(const std::string &text)
  {
    const BSChar *b, *e;
    if (!bsstd_rex_searchrange(rex, text.data(), text.data() + text.size(), &b, &e))
      return "none";
    return std::to_string(b - text.data()) + ".." + std::to_string(e - text.data());
  }
};

struct RexTest : ::testing::Test
{
  StdVM vm;
  BSAllocPools *pools() { return bs_getallocpools(vm.v); }
};

TEST_F(RexTest, CompileErrors)
{
  struct
  {
    std::string pattern;
    const char *message;
  } cases[] = {
    {"[]", "empty class"},
    {"[^]", "empty class"},
    {"a{", "number expected"},
    {"a{x}", "number expected"},
    {"a{2", ", or } expected"},
    {"a{2,", "expected paren"},
    {"a{2,3", "expected paren"},
    {"(a", "expected paren"},
    {"(?a)", "expected paren"},
    {"()", "expected paren"},
    {"a)", "unexpected character"},
    {"a**", "unexpected character"},
    {"a+*", "unexpected character"},
    {"\\m((", "open/close char can't be the same"},
    {"\\m(", "balanced chars expected"},
    {"\\m", "balanced chars expected"},
    {"", "letter expected"},
    {"a|", "letter expected"},
    {"^", "letter expected"},
    {"(", "letter expected"},
    {"\x01", "letter expected"},
    {"\xe9", "letter expected"},
    {"[z-a]", "invalid range"},
    {"[\\d-z]", "invalid range"},
    {"[a-]", "invalid range"},
    {"[ab", "letter expected"},
    {"[a-", "letter expected"},
    {"[a-\\", "letter expected for argument of escape sequence"},
    {"a\\", "letter expected for argument of escape sequence"},
    {"[\\", "letter expected for argument of escape sequence"},
    {"a{1234567890}", "overflow in numeric constant"},
    {"a{1,1234567890}", "overflow in numeric constant"},
    {std::string(201, '(') + "a" + std::string(201, ')'), "pattern nested too deeply"},
    {std::string(100000, '(') + "a", "pattern nested too deeply"},
  };
  for (const auto &c : cases)
  {
    Rex r(pools(), c.pattern);
    EXPECT_EQ(r.rex, nullptr) << c.pattern;
    EXPECT_STREQ(r.error ? r.error : "", c.message) << c.pattern.substr(0, 40);
  }
  // at the bound itself a pattern still compiles and matches
  Rex ok(pools(), std::string(200, '(') + "a" + std::string(200, ')'));
  ASSERT_NE(ok.rex, nullptr);
  EXPECT_EQ(ok.search("xa"), "1..2");
  EXPECT_EQ(bsstd_rex_getsubexpcount(ok.rex), 201);
}

TEST_F(RexTest, MatchesAndCaptures)
{
  struct
  {
    const char *pattern, *text, *found;
  } cases[] = {
    {"a*a", "aaa", "0..2"}, // the repetition stops where the next node can match
    {"a+", "baaa", "1..4"},
    {"x{2,3}", "xxxx", "0..3"},
    {"x{0}", "x", "0..0"},
    {"$", "abc", "none"},
    {"^a", "abc", "0..1"},
    {"\\m()", "f(a(b))c", "1..7"},
    {"\\m<>", "<<>", "1..3"},
    {"a|b|c|d", "xxd", "2..3"},
    {"(ab|cd)+", "xcdab", "1..5"},
    {"[^a-y]", "abz", "2..3"},
    {"\\D\\d", "a1", "0..2"},
    {"\\S+", " \t ab ", "3..5"},
    {"\\W", "ab_c!", "4..5"},
    {"\\A", "ab1", "2..3"},
    {"\\X", "af-", "2..3"},
    {"\\c", "a\x01", "1..2"},
    {"\\C",
      "\x01"
      "a",
      "1..2"},
    {"\\P", ".a", "1..2"},
    {"[\\w.]+", " a.b ", "1..4"},
    {".", "\xe9", "0..1"},
    {"\\a", "\xe9z", "1..2"}, // bytes of 128 and above are in no positive class
    {"\\A", "\xe9", "0..1"},
    {"\\b", "ab", "0..0"},
  };
  for (const auto &c : cases)
  {
    Rex r(pools(), c.pattern);
    ASSERT_NE(r.rex, nullptr) << c.pattern << ": " << r.error;
    EXPECT_EQ(r.search(c.text), c.found) << c.pattern << " in " << c.text;
  }
  Rex r(pools(), "(a)(b)");
  const std::string subject = "xab"; // captures point into it
  ASSERT_EQ(r.search(subject), "1..3");
  BSRexMatch m;
  ASSERT_TRUE(bsstd_rex_getsubexp(r.rex, 2, &m));
  EXPECT_EQ(std::string(m.begin, size_t(m.len)), "b");
  EXPECT_FALSE(bsstd_rex_getsubexp(r.rex, 3, &m));
  EXPECT_FALSE(bsstd_rex_getsubexp(r.rex, -1, &m));
  // a failed search leaves nothing captured from before
  const std::string other = "zzz";
  EXPECT_EQ(r.search(other), "none");
  ASSERT_TRUE(bsstd_rex_getsubexp(r.rex, 1, &m));
  EXPECT_EQ(m.begin, nullptr);
  EXPECT_TRUE(bsstd_rex_match(r.rex, "ab"));
  EXPECT_FALSE(bsstd_rex_match(r.rex, "abc"));
  const BSChar *b, *e;
  const char *text = "..ab";
  ASSERT_TRUE(bsstd_rex_search(r.rex, text, &b, &e));
  EXPECT_EQ(b - text, 2);
  EXPECT_EQ(e - text, 4);
  EXPECT_FALSE(bsstd_rex_search(r.rex, "", &b, &e));
}

// Patterns that would repeat a match of nothing for ever, or take exponential time, give up
// at the step bound with no match.
TEST_F(RexTest, HostilePatternsGiveUp)
{
  const char *hostile[] = {"(a*)*b", "(a*)*", "(x*)*y", "((a*)*)*c", "(a|b*)*c", "(\\b)*x", "(a?){60000}b"};
  std::string subject(2000, 'a');
  for (const char *p : hostile)
  {
    Rex r(pools(), p);
    ASSERT_NE(r.rex, nullptr) << p;
    r.search(subject + "-");
    bsstd_rex_matchrange(r.rex, subject.data(), subject.data() + subject.size());
  }
  Rex zero(pools(), "(x*)*y");
  EXPECT_EQ(zero.search("aaaa"), "none");
  EXPECT_TRUE(bsstd_rex_aborted(zero.rex));
  // balanced pairs that never close: each start scans to the end
  Rex mb(pools(), "\\m()");
  EXPECT_EQ(mb.search(std::string(200000, '(')), "none");
  EXPECT_TRUE(bsstd_rex_aborted(mb.rex));
  // a class of many members tried at every position counts every member
  std::string members = "[";
  for (int i = 0; i < 20000; i++)
    members += "b";
  Rex wide(pools(), members + "]");
  EXPECT_EQ(wide.search(std::string(100000, 'a')), "none");
  EXPECT_TRUE(bsstd_rex_aborted(wide.rex));
  // the bound is per search: the same object matches normally afterwards
  EXPECT_EQ(wide.search("ab"), "1..2");
  EXPECT_FALSE(bsstd_rex_aborted(wide.rex));
}

// Long patterns compile in loops, not by recursion; long chains of look-aheads and of
// alternatives match within the depth bound or give up, without overflowing the stack.
TEST_F(RexTest, LongPatternsAndDeepMatching)
{
  std::string seq(200000, 'a');
  Rex longseq(pools(), seq);
  ASSERT_NE(longseq.rex, nullptr);
  EXPECT_EQ(longseq.search("b" + seq), "1..200001");

  std::string alts;
  for (int i = 0; i < 50000; i++)
    alts += "x" + std::to_string(i) + "|";
  Rex manyalts(pools(), alts + "found");
  ASSERT_NE(manyalts.rex, nullptr);
  EXPECT_EQ(manyalts.search("..found"), "2..7");

  std::string chain;
  for (int i = 0; i < 5000; i++)
    chain += "a+";
  Rex deep(pools(), chain);
  ASSERT_NE(deep.rex, nullptr);
  EXPECT_EQ(deep.search(std::string(6000, 'a')), "none");
  EXPECT_TRUE(bsstd_rex_aborted(deep.rex));
  Rex shallow(pools(), "a+a+a+b");
  EXPECT_EQ(shallow.search("xaaaab"), "1..6");
}

// A subject that is a window of a larger buffer, with nothing readable beyond its end: the
// matcher reads no byte outside it (the sanitizer build checks).
TEST_F(RexTest, SubjectWithoutTerminator)
{
  const char *patterns[] = {"\\b", "\\B", "a\\b", "\\ba", "$", "\\m()", "a*", "[ab]*c", ".$", "\\s\\b"};
  const char *texts[] = {"a", " ", "ab ", "(a", "a a", ""};
  for (const char *p : patterns)
  {
    Rex r(pools(), p);
    ASSERT_NE(r.rex, nullptr) << p;
    for (const char *t : texts)
    {
      size_t n = strlen(t);
      std::unique_ptr<char[]> exact(new char[n ? n : 1]);
      memcpy(exact.get(), t, n);
      const BSChar *b, *e;
      bsstd_rex_searchrange(r.rex, exact.get(), exact.get() + n, &b, &e);
      bsstd_rex_matchrange(r.rex, exact.get(), exact.get() + n);
    }
  }
}

// Random patterns and subjects: compiling, searching and capturing never crash.
TEST_F(RexTest, RandomPatternsNeverCrash)
{
  const char alphabet[] = "ab()[]^$.*+?{}|\\-,0123dwsmbB:x ";
  uint64_t seed = 99;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33);
  };
  int compiled = 0;
  for (int round = 0; round < 30000; round++)
  {
    std::string p, t;
    for (uint32_t n = next() % 16; n > 0; n--)
      p += alphabet[next() % (sizeof(alphabet) - 1)];
    for (uint32_t n = next() % 24; n > 0; n--)
      t += "ab() \\x0"[next() % 8];
    Rex r(pools(), p);
    if (!r.rex)
    {
      ASSERT_NE(r.error, nullptr) << p;
      continue;
    }
    compiled++;
    r.search(t);
    bsstd_rex_matchrange(r.rex, t.data(), t.data() + t.size());
    for (BSInteger g = 0; g < bsstd_rex_getsubexpcount(r.rex); g++)
    {
      BSRexMatch m;
      ASSERT_TRUE(bsstd_rex_getsubexp(r.rex, g, &m));
      if (m.begin)
      {
        ASSERT_GE(m.begin, t.data());
        ASSERT_LE(m.begin + m.len, t.data() + t.size());
      }
    }
  }
  EXPECT_GT(compiled, 3000);
}

TEST_F(RexTest, ScriptClassChecksItsThis)
{
  // a regexp method called on another class's instance never takes its object for a pattern
  bs_pushroottable(vm.v);
  bs_pushstring(vm.v, "regexp", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(vm.v, -2)));
  bs_pushstring(vm.v, "search", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(vm.v, -2)));
  bs_pushroottable(vm.v);
  bs_pushstring(vm.v, "blob", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(vm.v, -2)));
  bs_remove(vm.v, -2);
  bs_pushroottable(vm.v);
  bs_pushinteger(vm.v, 8);
  ASSERT_TRUE(BS_SUCCEEDED(bs_call(vm.v, 2, BSTrue, BSFalse))); // a blob instance
  bs_remove(vm.v, -2);
  bs_pushstring(vm.v, "abc", -1);
  EXPECT_TRUE(BS_FAILED(bs_call(vm.v, 2, BSTrue, BSFalse)));
  EXPECT_EQ(vm.last_error(), "invalid type tag");
  bs_settop(vm.v, 0);

  // a clone has no compiled pattern of its own
  EXPECT_EQ(vm.eval("(clone regexp(\"a\")).search(\"a\")"), "<error: the regexp is invalid>");
  // constructing again replaces the pattern (the sanitizer build checks the first is freed)
  EXPECT_EQ(vm.eval("(function() { local r = regexp(\"a\"); r.constructor(\"b\"); return r.match(\"b\") })()"), "true");
  EXPECT_EQ(vm.eval("regexp(\"a)\")"), "<error: unexpected character>");
  EXPECT_EQ(vm.eval("regexp(\"a\").search(\"abc\", 1.5)"), "null");
  EXPECT_EQ(vm.eval("regexp(\"b\").search(\"abc\", 1.5).begin"), "1");
  EXPECT_EQ(vm.eval("regexp(\"a\").capture(\"ba\", 2)"), "null");
  EXPECT_EQ(vm.eval("regexp(\"a\").search(\"ba\", 3)"), "<error: start offset out of range>");
  // subjects are byte strings with a length: a zero byte inside is a byte like any other
  EXPECT_EQ(vm.eval("regexp(\"b\").search(\"a\\x00b\").begin"), "2");
  EXPECT_EQ(vm.eval("regexp(\"a\").match(\"a\\x00\")"), "false");
}

// A match that gives up at the step bound is a script error, not an answer of no match; the
// same object answers the next subject.
TEST_F(RexTest, ScriptMatchThatGivesUpIsAnError)
{
  const std::string error = "<error: the regexp match gave up at its step bound>";
  // letters a, made by the script
  auto as = [](int n) {
    return "(function() { local s = \"\"; for (local i = 0; i < " + std::to_string(n) + "; i++) s += \"a\"; return s })()";
  };
  const struct
  {
    std::string script;
    const char *result;
  } cases[] = {
    {"regexp(\"(a*)*b\").search(" + as(3000) + " + \"-\")", nullptr},
    {"regexp(\"(a*)*b\").capture(" + as(3000) + " + \"-\", 10)", nullptr},
    {"regexp(\"(x*)*y\").match(\"aaaa\")", nullptr},
    {"regexp(\"(a*)*b\").search(\"aab\").begin", "0"},
    {"regexp(\"(a*)*b\").match(\"aab\")", "true"},
    {"regexp(\"a+b\").search(" + as(300) + ")", "null"},
    {"regexp(\"(a|b*)*c\").match(" + as(3000) + ")", "false"},
    {"(function() { local r = regexp(\"(a*)*b\"); try { r.search(" + as(3000) +
        ") } catch (e) {} return r.search(\"ab\").end })()",
      "2"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(vm.eval(c.script.c_str()), c.result ? std::string(c.result) : error) << c.script;
}
} // namespace
