// String: storage rules, insert/append, the printf families, searches and replacement.
#include <util/vx_string.h>
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <string.h>

namespace
{
// A va_list can only be made inside a variadic function and is used up by one call, so this
// wrapper and the two below build a fresh one each time.
int vset(String &s, int hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = s.vprintf(hint, fmt, ap);
  va_end(ap);
  return n;
}
int vinsert(String &s, int at, int hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = s.insertVprintf(at, hint, fmt, ap);
  va_end(ap);
  return n;
}
int vappend(String &s, int hint, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = s.appendVprintf(hint, fmt, ap);
  va_end(ap);
  return n;
}
} // namespace

TEST(String, EmptyAndStorageInvariants)
{
  String e;
  EXPECT_EQ(e.getAllocator(), string_allocator);
  EXPECT_STREQ(e.str(), "");
  EXPECT_EQ(e.size(), 0);
  EXPECT_EQ(e.length(), 0);
  EXPECT_TRUE(e.empty());

  String s("abc");
  // size() counts the terminator, so "abc" gives 4 with the zero at index 3, but a string with no
  // text gives 0, not 1. Code that computes a length as size() - 1 has to treat empty on its own.
  EXPECT_EQ(s.size(), 4);
  EXPECT_EQ(s.str()[3], 0);
  s.clear();
  EXPECT_STREQ(s.str(), "");
  EXPECT_GT(s.capacity(), 0);

  String g("xyz", general_allocator);
  EXPECT_EQ(g.getAllocator(), general_allocator);
  String part("abcdef", 3);
  EXPECT_STREQ(part.str(), "abc");
  String n((const char *)nullptr);
  EXPECT_EQ(n.size(), 0);

  String c(g), m(std::move(part));
  EXPECT_STREQ(c.str(), "xyz");
  EXPECT_STREQ(m.str(), "abc");
  EXPECT_EQ(part.size(), 0);
  c = m;
  EXPECT_TRUE(c == "abc");
  c = "longer text";
  EXPECT_TRUE(c == String("longer text"));
  EXPECT_TRUE(c != "x");
  EXPECT_TRUE(String("a") < String("b"));
  // "longer " is 7 characters, so the source is the tail "text" inside the string being assigned
  // to. The assignment has to pick those bytes up before it overwrites or frees them.
  c = c.str() + 7; // from its own text
  EXPECT_STREQ(c.str(), "text");
  EXPECT_STREQ((c + "!" + String("?")).str(), "text!?");
  c += '.';
  c += String("x");
  EXPECT_STREQ(c.str(), "text.x");
  c.reset();
  EXPECT_EQ(c.capacity(), 0);
  EXPECT_STREQ(c.str(), "");
}

TEST(String, InsertAndAppend)
{
  struct Case
  {
    const char *start;
    int at;
    const char *src;
    int len;
    int want_pos;
    const char *want;
  } cases[] = {
    {"abc", 99, "XY", 2, 3, "abcXY"}, // clamped before the terminator
    {"abc", -4, "XY", 2, 0, "XYabc"},
    {"abc", 1, "XY", 2, 1, "aXYbc"},
    {"abc", 1, nullptr, 3, 1, "a   bc"}, // null source inserts blanks
    {"abc", 1, "XY", 0, 1, "abc"},
    {"", 5, "XY", 2, 0, "XY"}, // empty: becomes the text, position 0
    {"", 0, nullptr, 2, 0, "  "},
    {"", 0, "XY", 0, 0, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << '"' << c.start << "\" at " << c.at);
    String s(c.start);
    EXPECT_EQ(s.insert(c.at, c.src, c.len), c.want_pos);
    EXPECT_STREQ(s.str(), c.want);
    // The terminator is counted only when there is text: "abcXY" must give 6, while the last row,
    // with nothing inserted into an empty string, must give 0.
    EXPECT_EQ(s.size(), strlen(c.want) ? (int64_t)strlen(c.want) + 1 : 0);
  }

  String two("ab");
  // append returns where the new text starts, here the old length 2, not how much was added.
  EXPECT_EQ(two.append("cde", 3), 2);
  EXPECT_EQ(two.size(), 6);
  EXPECT_STREQ(two.str(), "abcde");
  EXPECT_EQ(two.append("zz", 0), 5); // nothing appended: the length
  String empty;
  // With no text and nothing to add there is no position to report, so the result is -1.
  EXPECT_EQ(empty.append("zz", 0), -1);
  EXPECT_EQ(empty.append("q"), 0);
  EXPECT_STREQ(empty.str(), "q");

  // a source inside the string itself survives the move of its text
  String self("0123456789");
  // Moving the ten characters right by 5 puts "01234" where the source pointer saw "56789". A
  // plain copy after the move would insert the wrong digits, so insert must allow for the shift.
  self.insert(0, self.str() + 5, 5);
  EXPECT_STREQ(self.str(), "567890123456789");
  String grow("ab");
  for (int i = 0; i < 6; i++)
    grow.append(grow.str(), grow.length());
  // Each pass doubles the text, 2 * 2^6 = 128. strspn then shows that no stray byte or early
  // terminator sits inside it.
  EXPECT_EQ(grow.length(), 128);
  EXPECT_EQ(strspn(grow.str(), "ab"), 128u);
}

TEST(String, PrintfFamily)
{
  String s(general_allocator);
  s.append("old");
  EXPECT_EQ(s.setPrintf(0, "%d items", 5), 7);
  EXPECT_STREQ(s.str(), "5 items");
  EXPECT_EQ(s.size(), 8);
  EXPECT_EQ(s.getAllocator(), general_allocator); // setPrintf keeps the allocator
  // Counted while s holds a block from general_allocator. printf replaces it with one from
  // string_allocator, so an equal count means one block gained and one released.
  int ptrs = get_mem_ptr_count();
  EXPECT_EQ(s.printf(0, "%s=%d", "k", 42), 4);
  EXPECT_STREQ(s.str(), "k=42");
  EXPECT_EQ(s.getAllocator(), string_allocator); // printf moves onto string_allocator
  EXPECT_EQ(get_mem_ptr_count(), ptrs);          // old block freed

  // The printf forms return the number of characters formatted, here 3 for "[x]", whereas insert
  // and append return a position.
  EXPECT_EQ(s.insertPrintf(1, 0, "[%s]", "x"), 3);
  EXPECT_STREQ(s.str(), "k[x]=42");
  EXPECT_EQ(s.insertPrintf(99, 0, "%c", 'Z'), 1);
  EXPECT_STREQ(s.str(), "k[x]=42Z");
  EXPECT_EQ(s.aprintf(0, "+%d", 1), 2);
  EXPECT_STREQ(s.str(), "k[x]=42Z+1");

  String e;
  EXPECT_EQ(e.insertPrintf(3, 0, "%d", 7), 1);
  EXPECT_STREQ(e.str(), "7");
  String a;
  EXPECT_EQ(a.aprintf(0, "%s", "first"), 5);
  EXPECT_STREQ(a.str(), "first");
  EXPECT_EQ(a.size(), 6);

  // a count that runs past an early terminator: append after the text, not the count
  String early;
  early.setPrintf(0, "%s", "123456789");
  // The text now ends at 3 although size() still says 10. Appending at size() - 1 would hide "ab"
  // behind the early zero; starting at 3 gives a size of 3 + 2 + 1 = 6.
  early.data()[3] = 0;
  ASSERT_EQ(early.size(), 10);
  early.aprintf(0, "%s", "ab");
  EXPECT_STREQ(early.str(), "123ab");
  EXPECT_EQ(early.size(), 6);

  // missing arguments are marked, never read
  String m;
  m.printf(0, "%d and %s", 1);
  EXPECT_STREQ(m.str(), "1 and ~(%s)~");
  m.setPrintf(0, "100%%");
  EXPECT_STREQ(m.str(), "100%%"); // no arguments: the format is copied
  SafeFmtArg args[] = {SafeFmtArg(3), SafeFmtArg("z")};
  m.setPrintf(0, "%d%s", args, 2); // the array form, not two direct arguments
  EXPECT_STREQ(m.str(), "3z");
  m.printf(0, "%s%d", args + 1, 1);
  EXPECT_STREQ(m.str(), "z~(%d)~");
  m.aprintf(0, "%d", args, 1);
  EXPECT_STREQ(m.str(), "z~(%d)~3");
}

TEST(String, VprintfFamily)
{
  String s;
  // The hint is tried at zero, below and above the 8 characters needed, because it must not change
  // the result.
  for (int hint : {0, 2, 64})
  {
    SCOPED_TRACE(hint);
    EXPECT_EQ(vset(s, hint, "%s-%05d", "id", 42), 8);
    EXPECT_STREQ(s.str(), "id-00042");
    EXPECT_EQ(s.size(), 9);
  }
  EXPECT_EQ(vinsert(s, 2, 0, "<%d>", 9), 3);
  EXPECT_STREQ(s.str(), "id<9>-00042");
  EXPECT_EQ(vinsert(s, -1, 4, "%s", "long text"), 9);
  EXPECT_STREQ(s.str(), "long textid<9>-00042");
  EXPECT_EQ(vappend(s, 1, "%c", '!'), 1);
  EXPECT_EQ(s.str()[s.length() - 1], '!');
  String e;
  EXPECT_EQ(vappend(e, 0, "%d", 12), 2);
  EXPECT_STREQ(e.str(), "12");
  int ptrs = get_mem_ptr_count();
  EXPECT_EQ(vinsert(e, 0, 0, "%s", ""), 0);
  EXPECT_STREQ(e.str(), "12");
  EXPECT_EQ(get_mem_ptr_count(), ptrs); // the temporary block is freed
}

TEST(String, SearchesAndCase)
{
  String s("Hello, World");
  EXPECT_TRUE(s.startsWith(""));
  EXPECT_TRUE(s.startsWith("Hell"));
  EXPECT_FALSE(s.startsWith("hell"));
  EXPECT_TRUE(s.endsWith("World"));
  EXPECT_TRUE(s.endsWith(""));
  EXPECT_FALSE(s.endsWith("A much longer suffix"));
  EXPECT_FALSE(String().endsWith("x"));
  EXPECT_TRUE(String().startsWith(""));

  EXPECT_EQ(s.find("o"), s.str() + 4);
  EXPECT_EQ(s.find("o", s.str() + 5), s.str() + 8);
  EXPECT_EQ(s.find("xyz"), nullptr);
  EXPECT_EQ(String().find("a"), nullptr);

  EXPECT_EQ(s.findChar('o'), s.str() + 4);
  EXPECT_EQ(s.findChar('o', s.str() + 5), s.str() + 8);
  EXPECT_EQ(s.findChar('o', nullptr, false), s.str() + 8); // last occurrence
  // A backward search excludes its start: from index 8 it skips the 'o' there and finds the one at
  // 4. From index 0 nothing is left, so 'H' is not found.
  EXPECT_EQ(s.findChar('o', s.str() + 8, false), s.str() + 4);
  EXPECT_EQ(s.findChar('H', s.str(), false), nullptr);
  EXPECT_EQ(s.findChar('q'), nullptr);
  EXPECT_EQ(String().findChar('a'), nullptr);

  EXPECT_STREQ(s.toUpper().str(), "HELLO, WORLD");
  EXPECT_STREQ(s.toLower().str(), "hello, world");
  String().toLower(); // empty: nothing to do
}

TEST(String, ReplaceAndReplaceAll)
{
  struct Case
  {
    // The two result columns differ only for an empty old text: replace puts "-" around every
    // character of "abc", while replaceAll leaves it alone. Matches are taken from the left, so
    // "..." loses its first two dots to "..".
    const char *text, *old_text, *new_text, *want_replace, *want_replace_all;
  } cases[] = {
    {"{a}{a}", "{a}", "x", "xx", "xx"},
    {"{{a}", "{a}", "x", "{x", "{x"},
    {"a..b...c", "..", "", "ab.c", "ab.c"},
    {"aaa", "aa", "b", "ba", "ba"},     // no overlapping matches
    {"ab", "a", "aa", "aab", "aab"},    // produced text is not scanned again
    {"abc", "", "-", "-a-b-c-", "abc"}, // empty old text
    {"xx", "x", "", "", ""},            // result empty
    {"short", "or", "0123456789abcdefghijklmnop", "sh0123456789abcdefghijklmnopt", "sh0123456789abcdefghijklmnopt"},
    {"none", "zz", "y", "none", "none"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.text << " / " << c.old_text << " -> " << c.new_text);
    String r(c.text), ra(c.text, general_allocator);
    EXPECT_STREQ(r.replace(c.old_text, c.new_text).str(), c.want_replace);
    EXPECT_STREQ(ra.replaceAll(c.old_text, c.new_text).str(), c.want_replace_all);
    EXPECT_EQ(ra.getAllocator(), general_allocator);
    EXPECT_EQ(r.size(), *c.want_replace ? (int64_t)strlen(c.want_replace) + 1 : 0);
  }
}

TEST(String, FromCallStack)
{
  void *frames[FATAL_CALL_STACK_DEPTH];
  capture_call_stack(frames, FATAL_CALL_STACK_DEPTH);
  String s = String::fromCallStack(frames, FATAL_CALL_STACK_DEPTH);
  // Size and capacity are both expected to be a fixed 8188, so size() is no measure of the text
  // here as it is elsewhere.
  EXPECT_EQ(s.size(), 8188);
  EXPECT_EQ(s.capacity(), 8188);
  EXPECT_EQ(s.getAllocator(), string_allocator);
  EXPECT_TRUE(s.startsWith("Call stack ("));
}
