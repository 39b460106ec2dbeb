/*
 * Runs patterns through compile, test and replace of RegExp and compares match positions,
 * replacement text and logged messages with literal expectations. The fixture installs a log hook,
 * so an error that RegExp reports only through the log lands in two vectors that the tests can
 * read. Most tests are tables whose rows each build a fresh RegExp, which keeps one pattern's
 * state away from the next. The last groups check that runaway backtracking is cut off by a step
 * budget while long plain searches still finish.
 */
#include <util/vx_regExp.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
// Filled by the capture hook and emptied in SetUp. A test that counts messages per row must also
// clear the vector itself before each row.
std::vector<std::string> logged, gaveUp;

// Log hook that recognizes a message by the start of its format string and stores one argument of
// it: the error text for compile, the pattern for test. The argument positions and the wording are
// thus tied to the log calls in RegExp, and rewording those leaves the vectors empty.
int capture(uint32_t level, const char *fmt, const SafeFmtArg *args, int count, const char *, int)
{
  // 22 is the length of the literal, so this is a prefix comparison; the count and pointer checks
  // must pass before args[0] is read.
  if (strncmp(fmt, "RegExp.compile() error", 22) == 0 && count >= 1 && args)
    logged.push_back(args[0].s ? args[0].s : "");
  // The message counts only at error level, so the tests also pin down its severity. The pattern
  // is the second argument, hence at least two are needed.
  if (strncmp(fmt, "RegExp.test() gave up", 21) == 0 && level == LOGLEVEL_ERR && count >= 2 && args)
    gaveUp.push_back(args[1].s ? args[1].s : "");
  return 0; // keep the log quiet
}

struct RegExpTest : ::testing::Test
{
  void SetUp() override
  {
    logged.clear();
    gaveUp.clear();
    set_log_filter_hook(capture);
  }
  // The hook writes to this file's vectors, so it is removed before other tests log anything.
  void TearDown() override { set_log_filter_hook(nullptr); }
};

// Formats a record as "start,end" with the end exclusive: "1,5" covers four bytes. A group that
// took no part in the match reads "-1,-1", unlike an empty match such as "4,4".
std::string span(const RegExp &re, unsigned i)
{
  const RegExp::Match &m = re.getMatch(i);
  return std::to_string(m.start) + "," + std::to_string(m.end);
}

// Takes ownership of a string returned by the replace functions. The text is copied before the
// buffer goes back to string_allocator, the allocator it has to be released with.
std::string take(char *s)
{
  std::string r = s ? s : "(null)";
  string_allocator->free(s);
  return r;
}
} // namespace

TEST_F(RegExpTest, MatchTable)
{
  // Some rows need working out. "(a)|b\1" matches "b" because a reference to an unset group
  // matches empty text. "\0101" reads three octal digits, 010, and then a plain '1'. "[\400]"
  // would exceed a byte, so it is \40, a space, plus the character '0'.
  struct Case
  {
    const char *pattern, *attrs, *subject;
    // Offset at which the search begins; reported positions still count from the start of the
    // subject, as in "7,10" for a search from 3. A negative offset or one past the end gives no
    // match, while one equal to the length can still match empty text.
    int start;
    bool match;
    std::vector<std::string> spans; // record 0, then groups
  } cases[] = {
    {"a(b|c)*d", "", "xacbd", 0, true, {"1,5", "3,4"}},
    {"ab{2,3}", "", "abbbb", 0, true, {"0,4"}},
    {"ab{2,3}?", "", "abbbb", 0, true, {"0,3"}},
    {"ab{2}", "", "abbbb", 0, true, {"0,3"}},
    {"ab{2,}", "", "abbbbc", 0, true, {"0,5"}},
    {"^b", "", "a\nb", 0, false, {}},
    {"^b", "m", "a\nb", 0, true, {"2,3"}},
    {"x$", "m", "x\ny", 0, true, {"0,2"}},
    {"x$", "", "x\ny", 0, false, {}},
    {"\\bfoo\\b", "", "a foo b", 0, true, {"2,5"}},
    {"\\b", "", " a", 0, true, {"0,0"}},
    {"\\B", "", "ab", 0, true, {"1,1"}},
    {"(a)|b\\1", "", "b", 0, true, {"0,1", "-1,-1"}},
    {"(a+)b\\1", "", "xaabaa", 0, true, {"1,6", "1,3"}},
    {"(A)\\1", "i", "aA", 0, true, {"0,2", "0,1"}},
    {"HeLLo", "i", "say hello", 0, true, {"4,9"}},
    {"h[a-c]t", "i", "HBT", 0, true, {"0,3"}},
    {"a.c", "", "a\nc abc", 0, true, {"4,7"}},
    {".*c", "", "aaac", 0, true, {"0,4"}},
    {".*", "", "ab\ncd", 0, true, {"0,2"}},
    {".*d", "m", "ab\ncd", 0, true, {"3,5"}},
    {"[^a]", "", "aaa", 0, false, {}},
    {"\\d+", "", "ab123c", 0, true, {"2,5"}},
    {"\\D\\s\\S\\w\\W", "", "x y_!", 0, true, {"0,5"}},
    {"colou?r", "", "the color", 0, true, {"4,9"}},
    {"(a|ab)(c|bcd)(d*)", "", "abcd", 0, true, {"0,4", "0,1", "1,4", "4,4"}},
    {"(x|y)z", "", "ayz", 0, true, {"1,3", "1,2"}},
    {"(a*)b", "", "b", 0, true, {"0,1", "0,0"}},
    {"(a|b)?c", "", "zc", 0, true, {"1,2", "-1,-1"}},
    {"abc", "", "xxabcxxabc", 3, true, {"7,10"}},
    {"a", "", "abc", 4, false, {}},
    {"a", "", "abc", -1, false, {}},
    {"", "", "abc", 3, true, {"3,3"}},
    {"\\x41\\u0042\\x43", "", "ABC", 0, true, {"0,3"}},
    {"\\x4", "", "\x04", 0, true, {"0,1"}},
    {"\\x", "", "x", 0, true, {"0,1"}},
    {"\\u12", "", "u12", 0, true, {"0,3"}},
    {"\\012", "", "\n", 0, true, {"0,1"}},
    {"\\0101", "", "\b1", 0, true, {"0,2"}},
    {"[\\101]", "", "A", 0, true, {"0,1"}},
    {"[\\400]+", "", " 0 ", 0, true, {"0,3"}},
    {"\\cJ", "", "\n", 0, true, {"0,1"}},
    {"[]-a]+", "", "]-a", 0, true, {"0,3"}},
    {"[]-a]", "", "^", 0, false, {}},
    {"[a-c-e]+", "", "ab-ce", 0, true, {"0,5"}},
    {"[a-c-e]", "", "d", 0, false, {}},
    {"[\\d.]+", "", "v1.25x", 0, true, {"1,5"}},
    {"[\\b]", "", "\b", 0, true, {"0,1"}},
    {"\\u4e2d", "", "abc", 0, false, {}},
  };
  for (const Case &c : cases)
  {
    RegExp re;
    ASSERT_TRUE(re.compile(c.pattern, c.attrs)) << c.pattern;
    EXPECT_EQ(re.test(c.subject, c.start), c.match) << c.pattern << " on " << c.subject;
    if (!c.match)
      continue;
    for (size_t i = 0; i < c.spans.size(); i++)
      EXPECT_EQ(span(re, (unsigned)i), c.spans[i]) << c.pattern << " record " << i;
  }
  // Odd but accepted forms such as "\x" or "[]-a]" must not log a compile error either.
  EXPECT_TRUE(logged.empty());
}

TEST_F(RegExpTest, CompileErrors)
{
  struct Case
  {
    const char *pattern;
    const char *message;
  } cases[] = {
    {"a)", "unmatched ')'"},
    {"(a", "')' expected"},
    {"[a", "']' expected"},
    {"[z-a]", "inverted range in character class"},
    {"a{2", "badly formed {n,m}"},
    {"a{x}", "badly formed {n,m}"},
    {"a{2,x}", "badly formed {n,m}"},
    {"*a", "*+? not allowed in atom"},
    {"\\c1", "letter expected following \\c"},
    {"a\\", "no character past '\\'"},
    {"(a)\\2", "no matching back reference"},
    {"\\1(a)", "no matching back reference"},
  };
  for (const Case &c : cases)
  {
    logged.clear();
    RegExp re;
    EXPECT_FALSE(re.compile(c.pattern, "")) << c.pattern;
    // One bad pattern reports exactly one error, and the assertion also guards the logged[0]
    // access below.
    ASSERT_EQ(logged.size(), 1u) << c.pattern;
    EXPECT_EQ(logged[0], c.message) << c.pattern;
    EXPECT_GT(re.getErrorCount(), 0);
    // After a failed compile the object must answer false, even for a subject that contains pieces
    // of the bad patterns.
    EXPECT_FALSE(re.test("anything a) (a [a")) << c.pattern;
  }
}

TEST_F(RegExpTest, Attributes)
{
  RegExp re;
  EXPECT_TRUE(re.compile("a", "ig"));
  EXPECT_EQ(re.getAttributes(), RegExp::ATTR_IGNORE_CASE | RegExp::ATTR_GLOBAL);
  EXPECT_TRUE(re.test("A"));
  // A repeated attribute and an unknown one both fail the compile, but without the logged pattern
  // error, as the empty vector confirms.
  EXPECT_FALSE(re.compile("a", "ii"));
  EXPECT_FALSE(re.compile("a", "x"));
  EXPECT_TRUE(logged.empty());
  EXPECT_FALSE(re.compile(nullptr, ""));

  // A borrowed pattern is the caller's text.
  static const char text[] = "b+";
  RegExp b;
  // With 1 as the third argument the pattern is not copied, so getPattern returns the very same
  // pointer. The text has to outlive its use by the RegExp, which the static array ensures.
  ASSERT_TRUE(b.compile(text, nullptr, 1));
  EXPECT_EQ(b.getPattern(), text);
  EXPECT_TRUE(b.test("abbc"));
  EXPECT_EQ(span(b, 0), "1,3");
  b.clear();
  EXPECT_EQ(b.getPattern(), nullptr);
}

TEST_F(RegExpTest, FirstByteTestNeverChangesMatches)
{
  // Branching programs get a first-byte test; every case must match as without it.
  struct Case
  {
    const char *pattern, *subject;
    bool match;
  } cases[] = {
    {"(a*)b", "b", true},
    {"(a|b)+c", "xxbac", true},
    {"(\\d|x)y", "7y", true},
    {"(\\D)y", "\xe9y", true},
    {"([^a])y", "\xe9y", true},
    {"(a|)b", "b", true},
    {"(ab|cd)", "xcd", true},
    {"(ab|cd)", "xce", false},
    {"(a|[\\xe9])", "\xe9", true},
    {"(?:)", "x", false},
  };
  for (const Case &c : cases)
  {
    RegExp re;
    // A row may fail to compile only if it expects no match, so "(?:)" passes whether it is
    // refused or simply does not match.
    bool ok = re.compile(c.pattern, "");
    if (!ok)
    {
      EXPECT_FALSE(c.match) << c.pattern;
      continue;
    }
    EXPECT_EQ(re.test(c.subject), c.match) << c.pattern << " on " << c.subject;
  }
}

TEST_F(RegExpTest, HostilePatternIsBounded)
{
  // Nested unbounded repetition against a long non-matching subject backtracks
  // exponentially; the step budget ends the test with false.
  RegExp re;
  // Eight nested repetitions can divide the twelve 'a's in a huge number of ways, and the missing
  // 'b' makes each of them fail.
  ASSERT_TRUE(re.compile("(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*b", ""));
  std::string subject(12, 'a');
  EXPECT_FALSE(re.test(subject.c_str()));
  EXPECT_TRUE(re.lastTestGaveUp());
  // Giving up is a result of one test, not a state of the object: the same RegExp answers the next
  // subject and resets the flag.
  EXPECT_TRUE(re.test("aab"));
  EXPECT_FALSE(re.lastTestGaveUp());

  ASSERT_EQ(gaveUp.size(), 1u) << "the test that gave up is logged, the one that answered is not";
  EXPECT_EQ(gaveUp[0], "(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*(a*)*b");

  std::string deep(RegExp::MAX_NESTING + 10, '(');
  EXPECT_FALSE(re.compile(deep.c_str(), ""));
  ASSERT_FALSE(logged.empty());
}

// The budget ends what backtracks without end, on any subject length, and still lets a search
// walk a long text to its end.
TEST_F(RegExpTest, StepBudgetEndsBacktrackingButNotLongSearches)
{
  std::string line; // what a fuzzer found: a line of 0xFF and "i" bytes
  // Repeats 'i', 0xFF, 0xFF, so every third byte is a word character.
  for (int i = 0; i < 170; i++)
    line += i % 3 == 0 ? 'i' : '\xFF';
  const std::string longText = std::string(3'000'000, 'a') + "b";
  // The hundred literal characters make the pattern longer than the 64 that the log shows. The
  // subject repeats them, so matching gets past the prefix and into the costly groups.
  const std::string longPattern = std::string(100, 'x') + "(a|b*)*(a|b*)*(a|b*)*(a|b*)*c";
  const struct
  {
    std::string pattern, attrs, subject;
    bool match, gaveUp;
  } cases[] = {
    {"^*?(.*?)*?(.*?)\\s*\\s\\s*\\s*(\\w+)\\s*\\f\\s*$", "", line, false, true},
    {"^*?(.*?)*?(.*?)\\s*\\s\\s*\\s*(\\w+)\\s*\\f\\s*$", "im", line + "\n" + line, false, true},
    {"(a|b*)*(a|b*)*(a|b*)*(a|b*)*c", "", std::string(60'000, 'a'), false, true},
    {longPattern, "", longPattern.substr(0, 100) + std::string(40, 'a'), false, true},
    // a search that tries every start position of a long text is not a hostile one
    {"a?b", "", longText, true, false},
    {"[ab]b", "", longText, true, false},
    {"(a|b)\\b", "", longText, true, false},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    gaveUp.clear();
    RegExp re;
    ASSERT_TRUE(re.compile(c.pattern.c_str(), c.attrs.c_str()));
    EXPECT_EQ(re.test(c.subject.c_str()), c.match);
    EXPECT_EQ(re.lastTestGaveUp(), c.gaveUp);
    ASSERT_EQ(gaveUp.size(), c.gaveUp ? 1u : 0u);
    if (c.gaveUp)
    {
      // the log names the pattern by its start
      EXPECT_EQ(gaveUp[0], c.pattern.size() > 64 ? c.pattern.substr(0, 64) + "..." : c.pattern);
    }
  }
}

TEST_F(RegExpTest, Replacements)
{
  RegExp re;
  ASSERT_TRUE(re.compile("(\\w+)@(\\w+)", ""));
  ASSERT_TRUE(re.test("mail bob@host now"));
  // Here & is the whole match and \2 a group. \9 names no group and yields nothing, \x yields the
  // bare x, and a trailing backslash vanishes.
  EXPECT_EQ(take(re.replace("<&> \\2 at \\1 \\9 \\x\\")), "<bob@host> host at bob  x");
  // $` and $' are the text before and after the match. $3 is beyond the two groups and yields
  // nothing, whereas $0, $x and a final $ stay as written.
  EXPECT_EQ(take(re.replaceDollar("$$ $& [$`] [$'] $2$1 $3 $0 $x $")), "$ bob@host [mail ] [ now] hostbob  $0 $x $");
  EXPECT_EQ(take(RegExp::splice("mail bob@host now", re.getMatch(0), "X")), "mail X now");

  // Two digits name a group when the number is within the count, else one digit does.
  RegExp many;
  ASSERT_TRUE(many.compile("(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", ""));
  ASSERT_TRUE(many.test("abcdefghijkl"));
  // With twelve groups, $12 is "l", but $13 is too high and becomes group 1 followed by a literal
  // 3, giving "a3".
  EXPECT_EQ(take(many.replaceDollar("$12|$13|$1")), "l|a3|a");
}
