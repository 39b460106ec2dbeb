// JSON-style export: one-line and multi-line layouts, grouping of repeated names, keys and
// escapes, and python3's json module as an independent reader of the strict subset.
#include "blkioTestUtil.h"

#include <stdio.h>

using namespace blktest;

namespace
{
// Trees are exported by to_json and the result is compared with the exact text expected. The flag
// picks quoted or bare keys, and the two numbers limit how many parameters and sub-blocks may stay
// on one line before the layout becomes multi-line. The last test writes the quoted form to a file
// and has python3 parse it, so the check does not rest on this library's own reader.
class BlkJson : public BlkTest
{};

TEST_F(BlkJson, SmallBlockOnOneLine)
{
  DataBlock b;
  b.addInt("a", 1);
  b.addInt("b", 2);
  b.addNewBlock("e");
  // The closing brace has a space before it when a sub-block comes last, but not after a
  // parameter, as in "w:9}" further down. An empty root gives "{ }", while an empty sub-block
  // gives "{}".
  EXPECT_EQ(to_json(b, false, 4, 4), "{ \"a\":1, \"b\":2, \"e\":{} }");
  EXPECT_EQ(to_json(b, true, 4, 4), "{ a:1, b:2, e:{} }");
  DataBlock empty;
  EXPECT_EQ(to_json(empty, true, 4, 4), "{ }");
}

TEST_F(BlkJson, ValueTextsOfEveryType)
{
  DataBlock b;
  ASSERT_TRUE(parse(b, "s:t='q\"b\\'\ni:i=-3\nr:r=0.5\np2:p2=1,2\np3:p3=1,2,3\np4:p4=1,2,3,4\nip2:ip2=1,2\n"
                       "ip3:ip3=1,2,3\nb:b=no\nc:c=10,20,30,40\nl:i64=-9000000000\n"));
  EXPECT_EQ(to_json(b, true, 100, 100),
    "{ s:\"q\\\"b\\\\\", i:-3, r:0.5, p2:[1, 2], p3:[1, 2, 3], p4:[1, 2, 3, 4], ip2:[1, 2], ip3:[1, 2, 3], b:false, "
    "c:[10, 20, 30, 40], l:-9000000000}");
  DataBlock m;
  ASSERT_TRUE(parse(m, "m:m=[[1,2,3] [4,5,6] [7,8,9] [10,11,12]]\n"));
  // A matrix becomes one flat array of 12 numbers, with a double space marking where each row of
  // three ends.
  EXPECT_EQ(to_json(m, true, 4, 0), "{ m:[1, 2, 3,  4, 5, 6,  7, 8, 9,  10, 11, 12]}");
}

TEST_F(BlkJson, MatrixWeighsFourParameters)
{
  DataBlock m;
  m.addTm("m", TMatrix::identity());
  EXPECT_EQ(to_json(m, true, 4, 0).rfind("{ ", 0), 0u);
  // Only the parameter limit changes, from 4 to 3, so a single matrix goes over the limit just as
  // four plain parameters would.
  std::string multi = to_json(m, true, 3, 0);
  EXPECT_EQ(multi.rfind("{\n", 0), 0u) << multi;
  EXPECT_EQ(multi, "{\nm:[1, 0, 0,  0, 1, 0,  0, 0, 1,  0, 0, 0]\n}");
}

TEST_F(BlkJson, RepeatedNamesBecomeArrays)
{
  DataBlock g;
  ASSERT_TRUE(parse(g, "v:i=1\nw:i=9\nv:i=2\nv:i64=3\n"));
  // The third v is a 64-bit integer, yet it joins the same array: grouping goes by name and not by
  // type. The array stands where the first v was, ahead of w.
  EXPECT_EQ(to_json(g, true, 8, 8), "{ v:[1, 2, 3], w:9}");
  DataBlock blocks;
  ASSERT_TRUE(parse(blocks, "x{a:i=1;} y{} x{a:i=2;}\n"));
  EXPECT_EQ(to_json(blocks, true, 8, 8), "{ x:[{ a:1}, { a:2}], y:{} }");
}

TEST_F(BlkJson, MultiLineLayout)
{
  DataBlock b;
  ASSERT_TRUE(parse(b, "a:i=1\nb:i=2\nc:i=3\nv:i=1\nv:i=2\nsub{x:i=1;}\nsub{y:i=2;}\n"));
  // Five parameters exceed the limit of 2, so the root is split over lines with a blank line
  // between parameters and blocks. Each sub has one parameter and fits the limits, so it stays on
  // one line inside its array.
  EXPECT_EQ(to_json(b, true, 2, 1), "{\n"
                                    "a:1,\n"
                                    "b:2,\n"
                                    "c:3,\n"
                                    "v:[\n"
                                    " 1,\n"
                                    " 2\n"
                                    "],\n"
                                    "\n"
                                    "sub:[\n"
                                    " { x:1},\n"
                                    " { y:2}\n"
                                    "]\n"
                                    "}");
}

TEST_F(BlkJson, KeysAndEscapes)
{
  DataBlock b;
  b.addInt("null", 1);
  b.addInt("9lives", 2);
  b.addInt("ok_9", 3);
  b.addInt("has space", 4);
  b.addStr("nl", "a\nb");
  // A key stays bare only if it reads as an identifier and not as a reserved word, hence the
  // quotes around null and 9lives. The line break in the value is written as a backslash followed
  // by a real line break, which strict JSON does not accept.
  EXPECT_EQ(to_json(b, true, 10, 10), "{ \"null\":1, \"9lives\":2, ok_9:3, \"has space\":4, nl:\"a\\\nb\"}");
}

std::string run_python(const std::string &json_path)
{
  // Python's error output is merged into the result, so a parse failure shows up in the comparison
  // as a traceback. The path stands in single quotes and must not contain one itself.
  std::string cmd = "python3 -c \"import json,sys; d=json.load(open(sys.argv[1])); "
                    "print(d['name'], d['n'], d['v'], d['sub'][1]['k'], d['deep']['a']['b']['c'], d['m'][9])\" '" +
                    json_path + "' 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p)
    return "popen failed";
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof(buf), p))
    out += buf;
  pclose(p);
  return out;
}

TEST_F(BlkJson, PythonReadsQuotedKeyExport)
{
  DataBlock b;
  ASSERT_TRUE(parse(b, "name:t='quote \" and \\ slash'\nn:i=-5\nv:r=1\nv:r=2.5\ntrue:b=yes\n"
                       "m:m=[[1,0,0] [0,1,0] [0,0,1] [7,8,9]]\nc:c=1,2,3,4\nl:i64=123456789012\n"
                       "sub{k:i=1;} sub{k:i=2; q:p3=1,2,3;}\ndeep{a{b{c:t=bottom;}}}\nempty{}\n"));
  // Limit 0 forces the multi-line layout and 100 allows a single line, yet Python must see the
  // same data each time. m[9] is the first number of the fourth matrix row, 7.
  for (int limits : {0, 2, 100})
  {
    std::string js = to_json(b, false, limits, limits);
    writeFile("out.json", js);
    EXPECT_EQ(run_python(path("out.json")), "quote \" and \\ slash -5 [1, 2.5] 2 bottom 7\n") << js;
  }
}
} // namespace
