#include <foundation/KyStringUtils.h>

#include <gtest/gtest.h>
#include <cstdio>
#include <string>

using KyStr::Bytes;
using KyStr::Strings;

namespace
{
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
} // namespace

TEST(KyStrParseKeyValues, Lines)
{
  struct Case
  {
    std::string text;
    KyStr::StringMap expected;
  } cases[] = {
    {"a=1\r\nb=x=y\n\nc\nd=", {{"a", "1"}, {"b", "x=y"}, {"d", ""}}},
    {"k=v\n", {{"k", "v"}}},
    {"k=1\nk=2", {{"k", "2"}}},
    {"k=v", {{"k", "v"}}},
    {"x", {}},
    {"", {}},
    // the first byte always belongs to the first key, even when it is '='
    {"=a=b\n", {{"=a", "b"}}},
    {"a=1\n=z\n", {{"a", "1"}, {"", "z"}}},
    {"a= b \r", {{"a", " b "}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyStr::parseKeyValues(bytes(c.text)), c.expected) << c.text;
}

TEST(KyStrParseTable, RowsAndCells)
{
  struct Case
  {
    std::string text;
    KyStr::Table expected;
  } cases[] = {
    {"a;b\n\nc;", {{"a", "b"}, {""}, {"c"}}},
    {"a;b", {{"a", "b"}}},
    {"a;\n", {{"a", ""}}},
    {"", {}},
    {"x\r\ny", {{"x\r"}, {"y"}}},
    {";;", {{"", ""}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyStr::parseTable(bytes(c.text)), c.expected) << c.text;
}

TEST(KyStrStartsWith, BuffersAndStrings)
{
  EXPECT_FALSE(KyStr::startsWith(Bytes(), ""));
  EXPECT_TRUE(KyStr::startsWith(bytes("DONE\n"), "DONE"));
  EXPECT_TRUE(KyStr::startsWith(bytes("x"), ""));
  EXPECT_FALSE(KyStr::startsWith(bytes("DON"), "DONE"));
  EXPECT_FALSE(KyStr::startsWith(bytes("DONE"), nullptr));
  EXPECT_FALSE(KyStr::startsWith(bytes("ERROR"), "DONE"));
  EXPECT_TRUE(KyStr::startsWith("", ""));
  EXPECT_TRUE(KyStr::startsWith("LOGINERROR x", "LOGINERROR"));
  EXPECT_FALSE(KyStr::startsWith("LOG", "LOGINERROR"));
  EXPECT_FALSE(KyStr::startsWith(nullptr, ""));
  EXPECT_FALSE(KyStr::startsWith("a", nullptr));
}

TEST(KyStrSetIndexedValues, StopsAtNull)
{
  KyStr::StringMap m;
  const char *values[] = {"x", "y", nullptr, "z"};
  EXPECT_TRUE(KyStr::setIndexedValues(m, "ids", values, 2));
  EXPECT_EQ(m, (KyStr::StringMap{{"ids[0]", "x"}, {"ids[1]", "y"}}));
  m.clear();
  EXPECT_FALSE(KyStr::setIndexedValues(m, "ids", values, 4));
  EXPECT_EQ(m.size(), 2u);
  EXPECT_TRUE(KyStr::setIndexedValues(m, "n", nullptr, 0));
}

TEST(KyStrSplit, CharacterAndStringSeparators)
{
  struct Case
  {
    std::string text, sep;
    Strings expected;
  } cases[] = {
    {"a,,b", ",", {"a", "", "b"}}, {"k: v", ":", {"k", " v"}}, {"a,b,", ",", {"a", "b"}}, {",a", ",", {"", "a"}},
    {",", ",", {""}}, {"", ",", {}}, {"abc", ",", {"abc"}}, {"a\r\nb\r\n", "\r\n", {"a", "b"}}, {"a::b:", "::", {"a", "b:"}},
    {"aaa", "aa", {"", "a"}}, {std::string("a\0b,c", 5), ",", {"a", "c"}}, // a field ends at its zero byte
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyStr::split(c.text, c.sep), c.expected) << c.text;
    if (c.sep.size() == 1)
    {
      EXPECT_EQ(KyStr::split(c.text, c.sep[0]), c.expected) << c.text;
      EXPECT_EQ(KyStr::split(c.text.data(), c.text.size(), c.sep[0]), c.expected) << c.text;
    }
  }
  // the byte-range form never reads past its length
  const char buf[] = "a,b,c";
  EXPECT_EQ(KyStr::split(buf, 3, ','), (Strings{"a", "b"}));
  // an empty separator must not loop
  EXPECT_EQ(KyStr::split("abc", std::string()), (Strings{"abc"}));
}

TEST(KyStrSplit, ToSet)
{
  EXPECT_EQ(KyStr::splitToSet("b,a,b,", ','), (KyStr::StringSet{"a", "b"}));
  EXPECT_EQ(KyStr::splitToSet("a, b", ", "), (KyStr::StringSet{"a", "b"}));
  EXPECT_EQ(KyStr::splitToSet(",x", ','), (KyStr::StringSet{"", "x"}));
}

TEST(KyStrJoin, AllForms)
{
  const Strings v{"", "a", "", "b"};
  EXPECT_EQ(KyStr::join(v, ","), "a,,b");
  EXPECT_EQ(KyStr::join(Strings{}, ","), "");
  EXPECT_EQ(KyStr::join(Strings{"a", ""}, ", "), "a, ");
  EXPECT_EQ(KyStr::joinWithChar(v, '/'), "a//b");
  EXPECT_EQ(KyStr::join(KyStr::StringList{"x", "y"}, "--"), "x--y");
  EXPECT_EQ(KyStr::joinWithChar(KyStr::StringList{"x", "y"}, ';'), "x;y");
  EXPECT_EQ(KyStr::joinSet(KyStr::StringSet{"b", "a"}, "+"), "a+b");
  EXPECT_EQ(KyStr::joinSetWithChar(KyStr::StringSet{"c", "a", "b"}, ','), "a,b,c");

  const Strings w{"a", "b", "c", "d"};
  struct Case
  {
    uint32_t first, count;
    std::string expected;
  } ranged[] = {
    {0, KyStr::allElements, "a,b,c,d"},
    {1, 2, "b,c"},
    {2, 100, "c,d"},
    {4, 1, ""},
    {9, KyStr::allElements, ""},
    {0, 0, ""},
  };
  for (const Case &c : ranged)
  {
    EXPECT_EQ(KyStr::join(w, ",", c.first, c.count), c.expected) << c.first << " " << c.count;
    EXPECT_EQ(KyStr::joinWithChar(w, ',', c.first, c.count), c.expected) << c.first << " " << c.count;
  }
}

TEST(KyStrTrim, OnlyFourBlanks)
{
  struct Case
  {
    std::string text, expected;
  } cases[] = {
    {" \t\r\nx y\n", "x y"},
    {"\v", "\v"},
    {"\f x", "\f x"},
    {"   ", ""},
    {"", ""},
    {"a", "a"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyStr::trim(c.text), c.expected);
    EXPECT_EQ(KyStr::trim(c.text.data(), c.text.size()), c.expected);
  }
}

TEST(KyStrReplace, BytesAndWide)
{
  struct Case
  {
    std::string text, find, repl, expected;
  } cases[] = {
    {"aaa", "aa", "b", "ba"},
    {"ab", "b", "bb", "abb"},
    {"ab", "abc", "x", "ab"},
    {"abc", "", "x", "abc"},
    {"a.b.c", ".", "", "abc"},
    {"xyz", "q", "r", "xyz"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(KyStr::replaceAll(c.text, c.find, c.repl), c.expected) << c.text;
    const std::wstring wt(c.text.begin(), c.text.end()), wf(c.find.begin(), c.find.end()), wr(c.repl.begin(), c.repl.end()),
      we(c.expected.begin(), c.expected.end());
    EXPECT_EQ(KyStr::replaceAll(wt, wf, wr), we);
  }
  EXPECT_EQ(KyStr::replaceAll("a-b-c", '-', "--"), "a--b--c");
  EXPECT_EQ(KyStr::replaceAll("a-b", '-', ""), "ab");
  EXPECT_EQ(KyStr::replaceChar("1.2.3", '.', '_'), "1_2_3");
  EXPECT_EQ(KyStr::replaceAll(std::wstring(L"\u00e9x\u00e9"), L'\u00e9', L"e"), L"exe");
  EXPECT_EQ(KyStr::replaceChar(std::wstring(L"a\u4e00b"), L'\u4e00', L'-'), L"a-b");
}

TEST(KyStrDigest, HexAndSha1)
{
  const uint8_t b[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(KyStr::toHex(b, 3), "00ab7f");
  EXPECT_EQ(KyStr::toHex(b, 0), "");
  // FIPS 180 examples
  EXPECT_EQ(KyStr::sha1Hex("abc", 3), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(KyStr::sha1Hex("", 0), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  Bytes out(3, 0xff);
  const uint8_t *d = KyStr::sha1("abc", 3, out);
  ASSERT_EQ(d, out.data());
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(KyStr::toHex(out.data(), out.size()), "a9993e364706816aba3e25717850c26c9cd0d89d");
  Bytes big(100, 1);
  KyStr::sha1("", 0, big);
  EXPECT_EQ(big.size(), 20u);
}

TEST(KyStrFormatSize, Units)
{
  struct Case
  {
    int64_t count;
    const char *expected;
  } cases[] = {
    {0, "0.0B"},
    {100, "100.0B"},
    {512, "512.0B"},
    {513, "0.5KB"},
    {1023, "1.0KB"},
    {1024, "1.0KB"},
    {1536, "1.5KB"},
    {512 * 1024, "512.0KB"},
    {513 * 1024, "0.5MB"},
    {600000, "0.6MB"},
    {3221225472LL, "3.0GB"},
    {-5, "-5.0B"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(KyStr::formatSize(c.count), c.expected) << c.count;
  EXPECT_EQ(KyStr::formatSize(2048, "GB/s", "MB/s", "KB/s", "B/s"), "2.0KB/s");
}

TEST(KyStrNoCase, Comparisons)
{
  EXPECT_TRUE(KyStr::lessNoCase("abc", "ABD"));
  EXPECT_FALSE(KyStr::lessNoCase("ab", "AB"));
  EXPECT_FALSE(KyStr::lessNoCase("AB", "ab"));
  EXPECT_TRUE(KyStr::lessNoCase("ab", "ABC"));
  EXPECT_FALSE(KyStr::lessNoCase("abc", "AB"));
  // bytes compare unsigned
  EXPECT_TRUE(KyStr::lessNoCase("a", "\xe9"));
  EXPECT_TRUE(KyStr::equalNoCase("Data", "dATA"));
  EXPECT_FALSE(KyStr::equalNoCase("Data", "Dat"));
  // the second side is normalised as a path
  EXPECT_FALSE(KyStr::differsNoCase("a/b", "A\\B/"));
  EXPECT_TRUE(KyStr::differsNoCase("a/b", "a/c"));
}

TEST(KyStrFormat, Printf)
{
  EXPECT_EQ(KyStr::format("%s-%d", "x", 5), "x-5");
  EXPECT_EQ(KyStr::format("%s", ""), "");
}
