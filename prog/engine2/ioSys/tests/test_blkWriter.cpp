// BLK text writer: the exact layout, the string writer's delimiters and escapes, name quoting,
// the special parameters, and text -> tree -> text round trips.
#include "blkioTestUtil.h"

#include <random>

using namespace blktest;

namespace
{
class BlkWriter : public BlkTest
{};

// Parameters come out before sub-blocks, each group in the order it was added. Parsing the
// expected text back must give an equal tree, so the type letters and the printed digits have to
// carry everything.
TEST_F(BlkWriter, ExactLayoutOfEveryType)
{
  DataBlock b;
  b.addStr("s", "text");
  b.addInt("i", -5);
  b.addReal("r", 0.1f);
  b.addPoint2("p2", Point2(1, 2.5f));
  b.addPoint3("p3", Point3(1, 2, 3));
  b.addPoint4("p4", Point4(1, 2, 3, 4));
  b.addIPoint2("ip2", IPoint2(-1, 2));
  b.addIPoint3("ip3", IPoint3(1, 2, 3));
  b.addBool("b", true);
  b.addBool("n", false);
  b.addE3dcolor("c", E3DCOLOR(255, 0, 0, 128));
  TMatrix m = TMatrix::identity();
  // Row 3 of the matrix is the last bracket in the text, so this 10 appears as [10, 0, 0].
  m.m[3][0] = 10;
  b.addTm("m", m);
  // Too large for 32 bits, so it also shows that the i64 form isn't narrowed on the way out or
  // back.
  b.addInt64("l", -1234567890123LL);
  DataBlock *x = b.addNewBlock("x");
  x->addInt("v", 1);
  x->addNewBlock("empty");
  b.addNewBlock("y")->addNewBlock("z")->addStr("deep", "d");
  const char *want = "s:t=\"text\"\r\n"
                     "i:i=-5\r\n"
                     "r:r=0.1\r\n"
                     "p2:p2=1, 2.5\r\n"
                     "p3:p3=1, 2, 3\r\n"
                     "p4:p4=1, 2, 3, 4\r\n"
                     "ip2:ip2=-1, 2\r\n"
                     "ip3:ip3=1, 2, 3\r\n"
                     "b:b=yes\r\n"
                     "n:b=no\r\n"
                     "c:c=255, 0, 0, 128\r\n"
                     "m:m=[[1, 0, 0] [0, 1, 0] [0, 0, 1] [10, 0, 0]]\r\n"
                     "l:i64=-1234567890123\r\n"
                     "\r\n"
                     "x{\r\n"
                     "  v:i=1\r\n"
                     "\r\n"
                     "  empty{\r\n"
                     "  }\r\n"
                     "}\r\n"
                     "\r\n"
                     "y{\r\n"
                     "  z{\r\n"
                     "    deep:t=\"d\"\r\n"
                     "  }\r\n"
                     "}\r\n";
  EXPECT_EQ(to_text(b), want);

  DataBlock back;
  ASSERT_TRUE(parse(back, want)) << logText();
  EXPECT_TRUE(back.isEqual(&b));
}

// The blank line is a separator: it stands between the parameters and the first block and between
// sibling blocks, never at the start or end of a group.
TEST_F(BlkWriter, EmptyLinesOnlyBetweenGroups)
{
  DataBlock onlyParams;
  onlyParams.addInt("a", 1);
  onlyParams.addInt("b", 2);
  EXPECT_EQ(to_text(onlyParams), "a:i=1\r\nb:i=2\r\n");
  DataBlock empty;
  EXPECT_EQ(to_text(empty), "");
  DataBlock blocks;
  blocks.addNewBlock("a");
  blocks.addNewBlock("b");
  EXPECT_EQ(to_text(blocks), "a{\r\n}\r\n\r\nb{\r\n}\r\n");
}

TEST_F(BlkWriter, StringDelimitersAndEscapes)
{
  // Double quotes are the default, and a value holding only double quotes switches to single ones.
  // With both kinds present, the double quotes are escaped with ~. A tab becomes ~t, so "~there"
  // is a tab followed by "here". A line break or \r selects triple quotes, whose first and last
  // line breaks belong to the layout and not to the value. In the last row two of the three inner
  // quotes are escaped, which is enough to stop them closing the string.
  struct Case
  {
    const char *value, *text;
  } cases[] = {
    {"", "\"\""},
    {"plain", "\"plain\""},
    {"it's", "\"it's\""},
    {"say \"hi\"", "'say \"hi\"'"},
    {"both ' and \"", "\"both ' and ~\"\""},
    {"tab\there ~", "\"tab~there ~~\""},
    {"line\nbreak", "\"\"\"\nline\nbreak\n\"\"\""},
    {"cr\rhere", "\"\"\"\ncr\rhere\n\"\"\""},
    {"q\"\n\"\"\"", "'''\nq\"\n\"\"\"\n'''"},
    {"a\n'''b\"", "\"\"\"\na\n'''b\"\n\"\"\""},
    {"a\n\"\"\"b'", "\"\"\"\na\n~\"~\"\"b'\n\"\"\""},
  };
  for (const Case &c : cases)
  {
    DataBlock b;
    b.addStr("s", c.value);
    EXPECT_EQ(to_text(b), std::string("s:t=") + c.text + "\r\n") << c.value;
    DataBlock back;
    ASSERT_TRUE(parse(back, to_text(b))) << c.value << "\n" << logText();
    // A value with \r has to parse, but it isn't required to come back unchanged.
    if (!strchr(c.value, '\r'))
    {
      EXPECT_STREQ(back.getStr("s", nullptr), c.value);
    }
  }
}

TEST_F(BlkWriter, NamesQuotedWhenNeeded)
{
  // Spaces, a leading @ and the empty name force quotes, while _ - . ~ and digits stay bare. A ~
  // in a bare name isn't doubled as it is in a string value.
  DataBlock b;
  b.addInt("with space", 1);
  b.addInt("@dir", 2);
  b.addInt("", 3);
  b.addInt("ok_-.~9", 4);
  b.addNewBlock("blk name");
  EXPECT_EQ(to_text(b), "\"with space\":i=1\r\n\"@dir\":i=2\r\n\"\":i=3\r\nok_-.~9:i=4\r\n\r\n\"blk name\"{\r\n}\r\n");
}

TEST_F(BlkWriter, SpecialParameters)
{
  DataBlock b;
  // These names turn into syntax instead of name:type=value lines. The text after // is written as
  // is, so the space there comes from the value itself.
  b.addStr("@include", "other.blk");
  b.addStr("@commentCPP", " a note");
  DataBlock *s = b.addNewBlock("s");
  s->addStr("@commentC", "block note");
  s->addInt("v", 1);
  EXPECT_EQ(to_text(b), "include \"other.blk\"\r\n// a note\r\n\r\ns{\r\n  /*\r\n  block note\r\n  */\r\n  v:i=1\r\n}\r\n");
}

TEST_F(BlkWriter, SixSignificantDigitsAndRoundTrip)
{
  // These numbers already fit six digits, so reading and writing them again changes nothing. A
  // longer value such as 3.14159265 is cut to 3.14159.
  const char *text = "r:r=3.14159\r\nbig:r=1e+20\r\np:p2=0.333333, -1e-05\r\n";
  DataBlock b;
  ASSERT_TRUE(parse(b, text));
  EXPECT_EQ(to_text(b), text);
  DataBlock c;
  c.addReal("r", 3.14159265f);
  EXPECT_EQ(to_text(c), "r:r=3.14159\r\n");
}

TEST_F(BlkWriter, SaveToTextFileReplacesWhole)
{
  DataBlock b;
  b.addInt("v", 7);
  std::string p = path("out.blk");
  // Longer than the new text, so a write without truncation would leave a tail behind it for load
  // to trip over.
  writeFile("out.blk", "old contents that are longer than the new ones\n");
  ASSERT_TRUE(b.saveToTextFile(p.c_str()));
  DataBlock back;
  ASSERT_TRUE(back.load(p.c_str()));
  EXPECT_EQ(back.getInt("v", 0), 7);
  EXPECT_EQ(back.paramCount(), 1);
  // Missing parent directories aren't created; the save just reports failure.
  EXPECT_FALSE(b.saveToTextFile(path("no/such/dir/x.blk").c_str()));
}

// Random trees with awkward names and strings survive text and binary round trips.
void random_tree(DataBlock &b, std::mt19937 &rng, int depth)
{
  // The list sizes, 10 and 15, are repeated in the rng() % 10 and % 15 below and must change with
  // them.
  static const char *const names[] = {"a", "b", "with space", "@x", "", "q\"uote", "ap'os", "t~l", "tab\tname",
    "long_name.x-1"};
  static const char *const pieces[] = {"x", "\"", "'", "~", "\t", "\n", "''", "\"\"", " ", "//", "/*", ";", "}", "{", "\\"};
  int np = int(rng() % 8);
  for (int i = 0; i < np; i++)
  {
    const char *nm = names[rng() % 10];
    if (nm[0] == '@')
      continue; // read back as directives
    switch (rng() % 6)
    {
      case 0:
      {
        // Zero to five pieces, so empty values and runs of three or more quotes both turn up.
        std::string v;
        for (int k = int(rng() % 6); k > 0; k--)
          v += pieces[rng() % 15];
        b.addStr(nm, v.c_str());
        break;
      }
      case 1: b.addInt(nm, int(rng())); break;
      // Multiples of 0.25 from -500 to 499.75 need at most five digits, so the six-digit text
      // loses nothing and the trees can compare equal.
      case 2: b.addReal(nm, float(int(rng() % 4000) - 2000) / 4.f); break;
      case 3: b.addBool(nm, rng() & 1); break;
      case 4: b.addE3dcolor(nm, E3DCOLOR(uint32_t(rng()))); break;
      default: b.addInt64(nm, (int64_t(rng()) << 31) ^ int64_t(rng())); break;
    }
  }
  // Blocks at depth 3 get parameters only, which bounds a tree to 15 blocks with the root.
  if (depth < 3)
    for (int i = int(rng() % 3); i > 0; i--)
    {
      const char *nm = names[rng() % 10];
      random_tree(*b.addNewBlock(nm[0] == '@' ? "at" : nm), rng, depth + 1);
    }
}

TEST_F(BlkWriter, RandomTreesRoundTrip)
{
  // The fixed seed gives the same trees on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int iter = 0; iter < 300; iter++)
  {
    DataBlock b;
    random_tree(b, rng, 0);
    std::string text = to_text(b);
    DataBlock back;
    ASSERT_TRUE(parse(back, text)) << text << "\n" << logText();
    ASSERT_TRUE(back.isEqual(&b)) << text;
    EXPECT_EQ(to_text(back), text);
    for (bool native : {true, false})
    {
      DataBlock bin;
      ASSERT_TRUE(from_bytes(bin, to_binary(b, native)));
      ASSERT_TRUE(bin.isEqual(&b)) << text;
    }
  }
}

TEST_F(BlkWriter, LevelForm)
{
  DataBlock b;
  b.addInt("v", 1);
  b.addNewBlock("s")->addInt("w", 2);
  DynamicMemGeneralSaveCB cb(default_allocator);
  // Level 1 shifts every line with text by two spaces, top-level parameters included; the
  // separator line stays empty.
  b.saveToTextStream(cb, 1);
  EXPECT_EQ(std::string((const char *)cb.getData(), cb.getSize()), "  v:i=1\r\n\r\n  s{\r\n    w:i=2\r\n  }\r\n");
}
} // namespace
