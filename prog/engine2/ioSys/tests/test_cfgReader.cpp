/*
 * Checks how CfgReader splits text into sections and entries and how its getters convert the
 * stored strings. A read parses the whole text and then selects the named section, and the getters
 * answer from the selected section alone. A false result can therefore mean just that no section
 * was selected, and selectSection can still reach the parsed data. Later tests follow INCLUDE
 * entries across files in a temporary directory and read a very large text.
 */
#include <vxTempDir.h>
#include <ioSys/vx_cfgReader.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

namespace
{
struct TempDir
{
  // Must stay declared before path, whose initializer calls it; members are initialized in
  // declaration order.
  VxTempDir dir;
  std::string path = dir.path();
  std::string write(const char *name, const std::string &text) const
  {
    std::string f = path + "/" + name;
    FILE *fp = fopen(f.c_str(), "wb");
    fwrite(text.data(), 1, text.size(), fp);
    fclose(fp);
    return f;
  }
};
} // namespace

TEST(CfgReader, LineForms)
{
  // The key ends at the first blank or =, except that a leading = belongs to it, and the whole run
  // of blanks and = after it is skipped. "key =" stores an empty value while a bare "key" stores
  // nothing. Quotes keep trailing spaces only when closed, and a ; after the value is part of it.
  struct Case
  {
    const char *line;
    const char *key;
    const char *value; // null: not stored
  } cases[] = {
    {"key = value", "key", "value"},
    {"key=value", "key", "value"},
    {"key value", "key", "value"},
    {"key==value", "key", "value"},
    {"  \tkey =\t= value  \x1A", "key", "value"},
    {"key", "key", nullptr},
    {"key = \"in side \"   ", "key", "in side "},
    {"key = 'never closed  ", "key", "never closed"},
    {"key = v ; note", "key", "v ; note"},
    {"key =", "key", ""},
    {"key = ''", "key", ""},
    {"=x = y", "=x", "y"},
    {"# key = v", "key", nullptr},
    {"; key = v", "key", nullptr},
    {"// key = v", "key", nullptr},
    {"' key = v", "key", nullptr},
  };
  for (const Case &c : cases)
  {
    CfgReader r;
    std::string text = std::string("[s]\n") + c.line + "\n";
    ASSERT_TRUE(r.readSection(text.c_str(), "s")) << c.line;
    // EXPECT_STREQ takes two null pointers as equal, so a null value here means getStr fell back
    // to its null default.
    EXPECT_STREQ(r.getStr(c.key, nullptr), c.value) << c.line;
  }
}

TEST(CfgReader, SectionsMergeAndIncludesAreNumbered)
{
  CfgReader r;
  // Mixes \r\n, \r and \n, which all end a line. INCLUDE numbers run through the whole text and
  // not per section, so [two] gets INCLUDE1.
  const char *text = "orphan = 1\r\n"
                     "[ One ]  trailing\r"
                     "a = 1\n"
                     "INCLUDE = x.cfg\n"
                     "[two]\n"
                     "b = 2\n"
                     "INCLUDE = y.cfg\n"
                     "[ONE]\n"
                     "A = 10\n"
                     "c = 3\n"
                     "[  ]\n"
                     "lost = 1\n";
  ASSERT_TRUE(r.readSection(text, "one"));
  // [ONE] merges into [ One ], and the blank header makes no section of its own.
  EXPECT_EQ(r.getSectionCount(), 2);
  EXPECT_EQ(r.getInt("a", -1), 10); // the last value wins, merged in any letter case
  EXPECT_EQ(r.getInt("C", -1), 3);
  EXPECT_STREQ(r.getStr("INCLUDE0", nullptr), "x.cfg");
  EXPECT_EQ(r.getStr("orphan", nullptr), nullptr);
  EXPECT_STREQ(r.getCurrentSection().getEntries()[0].key, "a"); // first spelling kept
  ASSERT_TRUE(r.selectSection("TWO"));
  EXPECT_STREQ(r.getStr("INCLUDE1", nullptr), "y.cfg");
  EXPECT_EQ(r.getStr("lost", nullptr), nullptr);

  std::string longline = "[s]\nk = " + std::string(600, 'v') + "\n";
  ASSERT_TRUE(r.readSection(longline.c_str(), "s"));
  // A line keeps 511 characters; "k = " uses 4 of them, leaving 507 of the 600.
  EXPECT_EQ(strlen(r.getStr("k", "")), size_t(511 - 4));

  EXPECT_FALSE(r.readSection(nullptr, "s"));
  EXPECT_FALSE(r.readSection("[s]\nk=1\n", nullptr)); // parsed, but no section chosen
  EXPECT_EQ(r.getInt("k", 77), 77);
  EXPECT_TRUE(r.selectSection("s"));
  EXPECT_EQ(r.getInt("k", 77), 1);
}

TEST(CfgReader, Conversions)
{
  CfgReader r;
  ASSERT_TRUE(r.readSection("[q]\r\n"
                            "b1 = Yes\nb2 = 2\nb3 = abc\nb4 = off\n"
                            "i1 = 0x10\ni2 = 010\ni3 = abc\n"
                            "f = 2.5\n"
                            "p2 = 1,2\np4 = 1,2,3,4\nip = 0x10, 8\n"
                            "c1 = 255, 0, 0\nc2 = 300, -5, 0, 7\nc3 = 1, 2\n",
    "q"));
  EXPECT_TRUE(r.getBool("b1", false));
  EXPECT_TRUE(r.getBool("b2", false));
  // The default serves only for a missing key: text that isn't a number or a known word gives
  // false here, and 0 for i3 below.
  EXPECT_FALSE(r.getBool("b3", true));
  EXPECT_FALSE(r.getBool("b4", true));
  EXPECT_TRUE(r.getBool("missing", true));
  EXPECT_EQ(r.getInt("i1", 0), 16);
  EXPECT_EQ(r.getInt("i2", 0), 8);
  EXPECT_EQ(r.getInt("i3", 5), 0);
  EXPECT_FLOAT_EQ(r.getReal("f", 0), 2.5f);

  const Point3 def3(9, 9, 9);
  // Too few components give the whole default, with no partial fill; extra ones are ignored, as p4
  // shows.
  EXPECT_EQ(r.getPoint3("p2", def3), def3);
  EXPECT_EQ(r.getPoint3("p4", def3), Point3(1, 2, 3));
  EXPECT_EQ(r.getPoint2("p2", Point2()), Point2(1, 2));
  EXPECT_EQ(r.getPoint4("p4", Point4()), Point4(1, 2, 3, 4));
  EXPECT_EQ(r.getIPoint2("ip", IPoint2()), IPoint2(16, 8));
  EXPECT_EQ(r.getIPoint3("ip", IPoint3(1, 1, 1)), IPoint3(1, 1, 1));

  EXPECT_EQ(r.getE3dcolor("c1", E3DCOLOR(0)).u, 0xFFFF0000u);
  // Components are clamped, 300 to 255 and -5 to 0, and the fourth goes into the top byte. Without
  // a fourth, as in c1, alpha is 255.
  EXPECT_EQ(r.getE3dcolor("c2", E3DCOLOR(0)).u, 0x07FF0000u);
  EXPECT_EQ(r.getE3dcolor("c3", E3DCOLOR(0x12345678)).u, 0x12345678u);

  CfgReader empty;
  EXPECT_EQ(empty.getInt("x", 42), 42);
  EXPECT_STREQ(empty.getStr("x", "d"), "d");
}

TEST(CfgReader, FilesAndIncludes)
{
  TempDir dir;
  std::string a = dir.write("a.cfg", "[main]\nv = 1\nINCLUDE = " + dir.path + "/b.cfg\n");
  dir.write("b.cfg", "[main]\nw = 2\n[extra]\nINCLUDE = " + dir.path + "/a.cfg\nz = 3\n");

  CfgReader r;
  EXPECT_FALSE(r.readFile(a.c_str(), nullptr)); // read, but no section chosen
  EXPECT_STREQ(r.getFileName(), a.c_str());
  EXPECT_TRUE(r.selectSection("main"));
  r.processIncludes(); // a -> b -> a: ends
  EXPECT_EQ(r.getInt("v", 0), 1);
  // w comes from the [main] of b.cfg, merged into the section that was already selected.
  EXPECT_EQ(r.getInt("w", 0), 2);
  ASSERT_TRUE(r.selectSection("extra"));
  EXPECT_EQ(r.getInt("z", 0), 3);

  CfgReader missing;
  EXPECT_FALSE(missing.readFile((dir.path + "/none.cfg").c_str(), "main"));
  CfgReader ctor(a.c_str(), "main");
  EXPECT_EQ(ctor.getInt("v", 0), 1);
}

TEST(CfgReader, LongTextsReadInLinearTime)
{
  // Sections and keys are looked up through indexes while reading: a search per line took
  // minutes for a text of a few megabytes.
  std::string text;
  // Each section name returns every 50000 lines, so it collects four keys: sec49999 gets key49999,
  // key99999, key149999 and key199999.
  for (int i = 0; i < 200000; i++)
    text += "[sec" + std::to_string(i % 50000) + "]\nkey" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  // INCLUDE is stored as INCLUDE0, and the plain include0 line then overwrites that entry, since
  // names match in any letter case.
  text += "[SEC7]\nKEY7 = replaced\nINCLUDE = more.cfg\ninclude0 = not the include\n";
  CfgReader r;
  ASSERT_TRUE(r.readSection(text.c_str(), "sec49999"));
  EXPECT_EQ(r.getSectionCount(), 50000);
  EXPECT_EQ(r.getCurrentSection().getEntries().size(), 4);
  EXPECT_EQ(r.getInt("key199999", 0), 199999);
  ASSERT_TRUE(r.selectSection("sec7"));
  EXPECT_STREQ(r.getStr("key7", nullptr), "replaced"); // the first of a name is replaced
  EXPECT_STREQ(r.getStr("key50007", nullptr), "50007");
  EXPECT_STREQ(r.getStr("INCLUDE0", nullptr), "not the include");
  // Four numbered keys plus INCLUDE0; KEY7 and include0 replaced entries and added none.
  EXPECT_EQ(r.getCurrentSection().getEntries().size(), 5);
}
