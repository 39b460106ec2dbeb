// BLK text reader: value texts of every type, quoting and escapes, comments, syntax errors with
// their messages, directives with ordinals, includes (relative, ":/", '#', cycles, depth).
#include "blkioTestUtil.h"

#include "fatalToStderr.h"

#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_basePath.h>

#include <random>

using namespace blktest;

namespace
{
class BlkText : public BlkTest
{};

// ---- values ----

struct IntCase
{
  const char *text;
  int64_t value;
};

TEST_F(BlkText, IntegerForms)
{
  // An INT follows the C prefixes: 010 is octal 8, 0x10 is 16. Too large a number keeps its low 32
  // bits, so 4294967297, which is 2^32 + 1, gives 1. An empty quoted value is 0.
  const IntCase ints[] = {{"a:i=010", 8}, {"a:i=0x10", 16}, {"a:i=-12", -12}, {"a:i=''", 0}, {"a:i=   7  ", 7},
    {"a:i=4294967297", 1}, {"a:i=0", 0}, {"a:i=\" 5\"", 5}};
  for (const IntCase &c : ints)
  {
    DataBlock b;
    ASSERT_TRUE(parse(b, c.text)) << c.text << "\n" << logText();
    ASSERT_EQ(b.paramCount(), 1) << c.text;
    EXPECT_EQ(b.getParamType(0), DataBlock::TYPE_INT) << c.text;
    EXPECT_EQ(b.getIntAt(0), c.value) << c.text;
  }
  // An INT64 is read as decimal, so 010 is 10 here. Text after the digits is ignored, while the
  // INT reader refuses the same 12abc; a value without any digit is refused by both, as the
  // invalid cases below show.
  const IntCase i64s[] = {{"a:i64=010", 10}, {"a:i64=-9223372036854775807", -9223372036854775807LL}, {"a:i64=12abc", 12},
    {"a:i64= 42", 42}};
  for (const IntCase &c : i64s)
  {
    DataBlock b;
    ASSERT_TRUE(parse(b, c.text)) << c.text;
    EXPECT_EQ(b.getParamType(0), DataBlock::TYPE_INT64) << c.text;
    EXPECT_EQ(b.getInt64At(0), c.value) << c.text;
  }
}

TEST_F(BlkText, VectorBoolColourMatrixForms)
{
  DataBlock b;
  ASSERT_TRUE(parse(b, "p:p2=1.5, -2\n"
                       "q:p3= 1 ,2,3\n"
                       "r:p4=1,2,3,4.25\n"
                       "s:ip2=0x10, 010\n"
                       "t:ip3=-1,2,3\n"
                       "u:b=YES\nv:b=off\nw:b=1\nx:b=False\n"
                       "c1:c=255, 0, 0\nc2:c=1,2,3,4\nc3:c=256, 257, -1, 128\n"
                       "m:m=[[1, 0, 0] [0, 1, 0] [0, 0, 1] [10, 20, 30]]\n"
                       "r1:r=1e3\nr2:r=-.5\nr3:r=''\n"
                       "s1:t=plain text here\n"))
    << logText();
  EXPECT_EQ(b.getPoint2("p", Point2()).x, 1.5f);
  EXPECT_EQ(b.getPoint2("p", Point2()).y, -2.f);
  EXPECT_EQ(b.getPoint3("q", Point3()).z, 3.f);
  EXPECT_EQ(b.getPoint4("r", Point4()).w, 4.25f);
  EXPECT_EQ(b.getIPoint2("s", IPoint2()).x, 16);
  // The components of integer vectors follow the same prefixes as a single INT: 010 is 8.
  EXPECT_EQ(b.getIPoint2("s", IPoint2()).y, 8);
  EXPECT_EQ(b.getIPoint3("t", IPoint3()).x, -1);
  EXPECT_TRUE(b.getBool("u", false));
  EXPECT_FALSE(b.getBool("v", true));
  EXPECT_TRUE(b.getBool("w", false));
  EXPECT_FALSE(b.getBool("x", true));
  EXPECT_EQ(b.getE3dcolor("c1", E3DCOLOR()).u, 0xFFFF0000u); // opaque red
  // The fourth number is alpha and lands in the top byte, followed by red, green and blue. With
  // three numbers, as in c1, alpha is 255.
  EXPECT_EQ(b.getE3dcolor("c2", E3DCOLOR()).u, 0x04010203u);
  // 256 becomes 00, 257 becomes 01, -1 becomes FF and the alpha 128 becomes 80.
  EXPECT_EQ(b.getE3dcolor("c3", E3DCOLOR()).u, 0x800001FFu); // low 8 bits of each number
  TMatrix m = b.getTm("m", TMatrix());
  // The first index is the bracket group, so m[3] is the fourth one, 10, 20, 30.
  EXPECT_EQ(m.m[3][0], 10.f);
  EXPECT_EQ(m.m[3][2], 30.f);
  EXPECT_EQ(m.m[1][1], 1.f);
  EXPECT_EQ(b.getReal("r1", 0), 1000.f);
  EXPECT_EQ(b.getReal("r2", 0), -0.5f);

  // as scanf matches the pattern, nothing after the twelfth number is looked at; the rows'
  // brackets before it are
  DataBlock open;
  ASSERT_TRUE(parse(open, "a:m=[[1,0,0] [0,1,0] [0,0,1] [10,20,30\n"
                          "b:m=[[1,0,0][0,1,0][0,0,1][4,5,6]x\n"
                          "c:m=[[1,0,0] [0,1,0] [0,0,1] [7,8,9]\n"))
    << logText();
  EXPECT_EQ(open.getTm("a", TMatrix()).m[3][2], 30.f);
  EXPECT_EQ(open.getTm("b", TMatrix()).m[3][0], 4.f);
  EXPECT_EQ(open.getTm("c", TMatrix()).m[3][1], 8.f);
  DataBlock shut;
  // The second group lacks its closing bracket. That lies before the twelfth number, so the
  // pattern fails and the parse with it.
  EXPECT_FALSE(parse(shut, "a:m=[[1,0,0] [0,1,0 [0,0,1] [10,20,30]]\n"));
  // The default is 1, so the 0 must come from the empty quoted value of r3.
  EXPECT_EQ(b.getReal("r3", 1), 0.f);
  EXPECT_STREQ(b.getStr("s1", nullptr), "plain text here");
}

struct BadValue
{
  const char *text, *message;
};

TEST_F(BlkText, InvalidValuesNameTypeLineAndFile)
{
  const BadValue cases[] = {
    {"a:i=12abc", "invalid int value in line 1 of 'f.blk': '12abc'"},
    {"\na:r=1.5x", "invalid real value in line 2 of 'f.blk': '1.5x'"},
    {"a:b=maybe", "invalid boolean value in line 1 of 'f.blk': 'maybe'"},
    {"c:c=1, 2", "invalid e3dcolor value in line 1 of 'f.blk': '1, 2'"},
    {"p:p3=1,2", "invalid point3 value in line 1 of 'f.blk': '1,2'"},
    {"p:ip2=x,2", "invalid ipoint2 value in line 1 of 'f.blk': 'x,2'"},
    {"m:m=[[1,2,3] [4,5,6]]", "invalid TMatrix value in line 1 of 'f.blk': '[[1,2,3] [4,5,6]]'"},
    {"a:i64=x", "invalid int64 value in line 1 of 'f.blk': 'x'"},
  };
  for (const BadValue &c : cases)
  {
    // The log gathers over the whole test. Without clearing it, a message from an earlier case
    // could satisfy the check of a later one, above all the general "invalid value" line, which is
    // the same for each.
    captured().clear();
    DataBlock b;
    EXPECT_FALSE(parse(b, c.text, "f.blk")) << c.text;
    EXPECT_FALSE(b.isValid());
    EXPECT_TRUE(logged(c.message)) << c.text << "\n" << logText();
    EXPECT_TRUE(logged("DataBlockParser: invalid value")) << c.text;
  }
}

TEST_F(BlkText, TypeConflictRefusedButIntAndInt64Coexist)
{
  DataBlock b;
  EXPECT_FALSE(parse(b, "a:i=1\na:r=2\n", "f.blk"));
  EXPECT_TRUE(logged("BLK param 'a' already exists with type: TYPE_INT in file <f.blk>")) << logText();
  EXPECT_EQ(b.paramCount(), 1); // a root keeps what was parsed before the error

  DataBlock c;
  // Repeated names stay separate parameters in text order, and an INT64 may follow INTs of the
  // same name. Both keep their own type, so the third is read with the INT64 getter.
  ASSERT_TRUE(parse(c, "a:i=1\na:i=2\na:i64=3\n"));
  ASSERT_EQ(c.paramCount(), 3);
  EXPECT_EQ(c.getIntAt(1), 2);
  EXPECT_EQ(c.getInt64At(2), 3);
}

// ---- strings, quoting, comments ----

TEST_F(BlkText, QuotingAndEscapes)
{
  // The tilde is the escape sign: ~t, ~n and ~r give control characters, and before another
  // character it just drops out, so ~x is x and ~~ is one tilde. A bare value ends at a semicolon
  // or line comment and loses its trailing blanks, while a block comment inside it is cut out and
  // the two halves join.
  struct Case
  {
    const char *text, *value;
  } cases[] = {
    {"a:t='it~'s'", "it's"},
    {"a:t='~t~n'", "\t\n"},
    {"a:t=\"~~ ~r ~x\"", "~ \r x"},
    {"a:t=\"it's\"", "it's"},
    {"a:t='say \"hi\"'", "say \"hi\""},
    {"a:t=bare value with spaces   ", "bare value with spaces"},
    {"a:t=bare; b:i=1", "bare"},
    {"a:t=bare // comment", "bare"},
    {"a:t=ba/*x*/re", "bare"},
    {"a:t=''", ""},
    {"\"quoted name\":t=x", "x"},
  };
  for (const Case &c : cases)
  {
    DataBlock b;
    ASSERT_TRUE(parse(b, c.text)) << c.text << "\n" << logText();
    EXPECT_STREQ(b.getStrAt(0), c.value) << c.text;
  }
  DataBlock q;
  ASSERT_TRUE(parse(q, "\"quoted name\":t=x"));
  EXPECT_STREQ(q.getParamName(0), "quoted name");
}

TEST_F(BlkText, TripleQuotedStrings)
{
  DataBlock b;
  // The line break after the opening quotes, with any blanks before it, and the one before the
  // closing quotes are not part of the value; CR LF inside becomes a plain line feed. One or two
  // quotes inside are text, and ~""" puts three of them into the value.
  ASSERT_TRUE(parse(b, "a:t=\"\"\"\r\none\r\ntwo\r\n\"\"\"\n"
                       "b:t='''inline ''' c:t='''x'y''z'''\n"
                       "d:t=\"\"\"  \n  keep ~\"\"\" \"\"\"\n"))
    << logText();
  EXPECT_STREQ(b.getStr("a", nullptr), "one\ntwo");
  EXPECT_STREQ(b.getStr("b", nullptr), "inline ");
  EXPECT_STREQ(b.getStr("c", nullptr), "x'y''z");
  EXPECT_STREQ(b.getStr("d", nullptr), "  keep \"\"\" ");

  DataBlock::multiLineStrings = false;
  DataBlock off;
  EXPECT_FALSE(parse(off, "a:t=\"\"\"x\"\"\"\n")); // empty value, then a stray quote
}

TEST_F(BlkText, CommentsNestAndCountLines)
{
  DataBlock b;
  ASSERT_TRUE(parse(b, "/* a /* b */ c */ x:i=1 // tail\r\n"
                       "// whole line\n"
                       "/* multi\nline */ y:i=2\n"));
  EXPECT_EQ(b.getInt("x", 0), 1);
  EXPECT_EQ(b.getInt("y", 0), 2);

  DataBlock e;
  EXPECT_FALSE(parse(e, "x:i=1\n/* open /* */\n", "c.blk"));
  EXPECT_TRUE(logged("BLK error 'c.blk',4: unexpected EOF inside comment")) << logText();

  // the line counter runs through comments and triple-quoted strings
  captured().clear();
  DataBlock l;
  EXPECT_FALSE(parse(l, "/*\n\n*/ a:t='''\n\n'''\nb:i=zz\n", "l.blk"));
  EXPECT_TRUE(logged("invalid int value in line 6 of 'l.blk'")) << logText();
}

TEST_F(BlkText, BlanksAndLineEnds)
{
  DataBlock b;
  // a lone CR is a blank and no line break; 0x1A and tabs are blanks; CR LF counts once
  EXPECT_FALSE(parse(b, "a:i=1\rb:i=2\r\n\x1A\tc:i=3\r\nd:i=zz\n", "e.blk"));
  EXPECT_EQ(b.getInt("b", 0), 2);
  EXPECT_EQ(b.getInt("c", 0), 3);
  EXPECT_TRUE(logged("invalid int value in line 3 of 'e.blk': 'zz'")) << logText();
  // a zero byte ends the text
  DataBlock z;
  // The length 14 takes in the zero byte and the seven characters after it. Had the reader gone on
  // past the zero, the bad value zz would have failed the load.
  ASSERT_TRUE(z.loadFromText("a:i=1\n\0b:i=zz\n", 14, "z.blk"));
  EXPECT_EQ(z.paramCount(), 1);
}

TEST_F(BlkText, EmptyTexts)
{
  DataBlock b;
  // Put in beforehand to show that loading an empty text still replaces the old contents.
  b.addInt("old", 1);
  EXPECT_TRUE(b.loadFromText("", 0, "e.blk"));
  EXPECT_TRUE(b.isValid());
  EXPECT_EQ(b.paramCount(), 0);
  DataBlock c;
  EXPECT_TRUE(parse(c, "  \t\r\n// nothing\n/* at all */\n"));
  EXPECT_EQ(c.paramCount() + c.blockCount(), 0);
}

TEST_F(BlkText, BareValueRunsToLineEnd)
{
  DataBlock b;
  EXPECT_FALSE(parse(b, "x{a:i=1}"));
  EXPECT_TRUE(logged("invalid int value in line 1 of 'test.blk': '1}'")) << logText();
  DataBlock c;
  // A semicolon or a closing quote ends the value, so the brace after it is seen as a brace again.
  ASSERT_TRUE(parse(c, "x{a:i=1;} y{a:t='v'}"));
  EXPECT_EQ(c.getBlockByName("x")->getInt("a", 0), 1);
  EXPECT_STREQ(c.getBlockByName("y")->getStr("a", nullptr), "v");
}

struct SyntaxCase
{
  const char *text, *message;
  int line;
};

TEST_F(BlkText, SyntaxErrorsWithFileAndLine)
{
  const SyntaxCase cases[] = {
    {"x{\na:i=1\n", "unexpected EOF", 4},
    {"a:i=1\n}\n", "unexpected '}' in top block", 2},
    {"a:i=1\n=\n", "expected identifier", 2},
    {"a: =1", "expected type identifier", 1},
    {"a:q=1", "unknown type", 1},
    {"a:I=1", "unknown type", 1},
    {"a:i 1", "expected '='", 1},
    {"a:i=\nb:i=2", "unexpected CR/LF", 1},
    {"a:i= // c\nb:i=2", "unexpected CR/LF", 1},
    {"a:t='abc\n'", "unclosed string", 1},
    {"\n\na:t='''abc", "unexpected EOF", 4},
    {"name=value", "syntax error", 1},
    {"word 'x'", "syntax error", 1},
  };
  for (const SyntaxCase &c : cases)
  {
    captured().clear();
    DataBlock b;
    EXPECT_FALSE(parse(b, c.text, "s.blk")) << c.text;
    char want[128];
    // The pattern stops at the colon, because the message goes on with the quoted source line,
    // which has a test of its own.
    snprintf(want, sizeof(want), "BLK error 's.blk',%d: %s:", c.line, c.message);
    EXPECT_TRUE(logged(want)) << c.text << "\nwant: " << want << "\n" << logText();
    EXPECT_FALSE(b.isValid());
  }
}

TEST_F(BlkText, SyntaxErrorQuotesTheLine)
{
  DataBlock b;
  EXPECT_FALSE(parse(b, "a:i=1\nbad line here\nc:i=3\n", "q.blk"));
  EXPECT_TRUE(logged("BLK error 'q.blk',2: syntax error:\n\nbad line here\n")) << logText();
  // the line is cut at its line feed; a CR before it is part of the line
  captured().clear();
  EXPECT_FALSE(parse(b, "a:i=1\r\nbad line\rhere\r\nc:i=3\r\n", "q.blk"));
  EXPECT_TRUE(logged("BLK error 'q.blk',2: syntax error:\n\nbad line\rhere\r\n")) << logText();
}

TEST_F(BlkText, OneSyntaxErrorIsReportedOnce)
{
  // a lexer failure inside a name or a type tag is the one report: parsing ends with it
  const SyntaxCase cases[] = {
    {"a:i=1\n'unclosed name\n", "unclosed string", 2},
    {"a:'i\n=1", "unclosed string", 1},
    {"\"@override:x\n{}", "unclosed string", 1},
    {"a:i=1\n/* never closed", "unexpected EOF inside comment", 3},
  };
  for (const SyntaxCase &c : cases)
  {
    captured().clear();
    DataBlock b;
    EXPECT_FALSE(parse(b, c.text, "s.blk")) << c.text;
    int reports = 0;
    // Counts the lines that begin with the prefix, so one that merely contains it further on is
    // not taken for a second report.
    for (const LogLine &l : captured())
      reports += l.text.rfind("BLK error", 0) == 0;
    EXPECT_EQ(reports, 1) << c.text << "\n" << logText();
    char want[128];
    snprintf(want, sizeof(want), "BLK error 's.blk',%d: %s:", c.line, c.message);
    EXPECT_TRUE(logged(want)) << c.text << "\nwant: " << want << "\n" << logText();
  }
}

TEST_F(BlkText, QuietBlockMakesNoSyntaxReport)
{
  DataBlock b;
  b.setQuiet(true);
  EXPECT_FALSE(parse(b, "a:q=1"));
  EXPECT_FALSE(logged("BLK error"));
  DataBlock bin;
  bin.setBinaryOnly(true);
  // The block has something to lose: a parse refused only after the block was cleared would drop
  // this value.
  bin.addInt("keep", 1);
  EXPECT_FALSE(parse(bin, "a:i=1"));
  EXPECT_EQ(bin.getInt("keep", 0), 1); // refused before touching the block
}

TEST_F(BlkText, FailedLoadIntoSubBlockEmptiesIt)
{
  DataBlock root;
  DataBlock *sub = root.addNewBlock("sub");
  sub->addInt("old", 1);
  // The first statement is good, yet nothing of it stays: a failed load leaves a sub-block empty,
  // whereas a root keeps what was read before the error.
  EXPECT_FALSE(parse(*sub, "a:i=1\nb:i=zz\n", nullptr));
  EXPECT_EQ(sub->paramCount(), 0);
  EXPECT_FALSE(sub->isValid());
  // the sub-block still names through the tree's map
  sub->addInt("n", 1);
  EXPECT_GE(root.getNameId("n"), 0);
}

TEST_F(BlkText, DeepNestingIsAnErrorNotACrash)
{
  // A parser calling itself once a level without a bound would use up the stack on this input. The
  // test expects an ordinary error instead, and 100 levels must still work.
  std::string deep;
  for (int i = 0; i < 100000; i++)
    deep += "a{";
  DataBlock b;
  EXPECT_FALSE(parse(b, deep));
  EXPECT_TRUE(logged("nested too deep")) << logText().substr(0, 200);
  std::string ok;
  for (int i = 0; i < 100; i++)
    ok += "a{";
  // The semicolon is needed: a bare value runs on to the line end and would swallow the closing
  // braces.
  ok += "v:i=1;";
  for (int i = 0; i < 100; i++)
    ok += "}";
  DataBlock c;
  EXPECT_TRUE(parse(c, ok));
}

TEST_F(BlkText, TextNestsAsDeepAsTheBinaryForm)
{
  // 256 levels of sub-blocks below the root: the binary reader takes them, so the text a
  // binary file converts to must read back; one level more is refused by both
  for (int levels : {256, 257})
  {
    SCOPED_TRACE(levels);
    DataBlock tree;
    DataBlock *b = &tree;
    for (int i = 0; i < levels; i++)
      b = b->addNewBlock("a");
    b->addInt("v", 1);
    DataBlock fromBinary;
    const bool binaryOk = from_bytes(fromBinary, to_binary(tree));
    DataBlock fromText;
    const bool textOk = parse(fromText, to_text(tree));
    EXPECT_EQ(binaryOk, levels == 256);
    EXPECT_EQ(textOk, levels == 256);
    if (textOk)
    {
      EXPECT_TRUE(fromText.isEqual(&tree));
    }
  }
}

TEST_F(BlkText, UntypedParams)
{
  DataBlock b;
  EXPECT_FALSE(parse(b, "name=value"));
  DataBlock::allowUntypedParams = true;
  DataBlock c;
  // An untyped value may stand on the line after its '=', which for a typed one is an error. The
  // parameter with an unknown '@' name is read and dropped, so two remain.
  ASSERT_TRUE(parse(c, "name=value\nother=\n  'next line'\n\"@ignored\"=x\n")) << logText();
  EXPECT_EQ(c.paramCount(), 2);
  EXPECT_STREQ(c.getStr("name", nullptr), "value");
  EXPECT_STREQ(c.getStr("other", nullptr), "next line");
  ASSERT_TRUE(parse(c, "v=a\n\"@override:v\"=b\n\"@delete:w\"=q\n"));
  EXPECT_STREQ(c.getStr("v", nullptr), "b");
  EXPECT_TRUE(logged("cannot find param w (ordinal 1) for deletion in file test.blk"));
  captured().clear();
  // An untyped value counts as a string, type 1, and so conflicts with the INT, type 2. The
  // override is skipped with a log line and the parse still succeeds.
  ASSERT_TRUE(parse(c, "v:i=1\n\"@override:v\"=b\n"));
  EXPECT_TRUE(logged("different types (1 != 2) of param <v> (ordinal 1) for override in file test.blk")) << logText();
}

// ---- directives ----

TEST_F(BlkText, BlockDirectivesWithOrdinals)
{
  // Each parse into b starts afresh, so every directive below meets the same two blocks named x.
  const char *base = "x{v:i=1;} x{v:i=2;}\n";
  DataBlock b;
  // Ordinals count from 1, so x[2] is the block at index 1. An override opens the found block and
  // adds to it: a plain v comes beside the old one, and replacing it takes a directive of its own,
  // as in the next case.
  ASSERT_TRUE(parse(b, std::string(base) + "\"@override:x[2]\"{v:i=5;}"));
  ASSERT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.getBlock(1)->paramCount(), 2); // a second v was added
  EXPECT_EQ(b.getBlock(1)->getIntAt(1), 5);

  ASSERT_TRUE(parse(b, std::string(base) + "\"@override:x[2]\"{\"@override:v\":i=5;}"));
  EXPECT_EQ(b.getBlock(1)->paramCount(), 1);
  EXPECT_EQ(b.getBlock(1)->getInt("v", 0), 5);
  EXPECT_EQ(b.getBlock(0)->getInt("v", 0), 1);

  // Without an ordinal the first match is meant, so the x holding 2 is the one left.
  ASSERT_TRUE(parse(b, std::string(base) + "\"@delete:x\"{}"));
  ASSERT_EQ(b.blockCount(), 1);
  EXPECT_EQ(b.getBlock(0)->getInt("v", 0), 2);

  ASSERT_TRUE(parse(b, std::string(base) + "\"@delete-all:x\"{ ignored:i=1; }"));
  EXPECT_EQ(b.blockCount(), 0);
  EXPECT_EQ(b.paramCount(), 0);

  // Copies the last block, here the second x, under the new name y, and then reads the body into
  // the copy: v comes from the original, w from the body.
  ASSERT_TRUE(parse(b, std::string(base) + "\"@clone-last:y\"{w:i=7;}"));
  ASSERT_EQ(b.blockCount(), 3);
  EXPECT_STREQ(b.getBlock(2)->getBlockName(), "y");
  EXPECT_EQ(b.getBlock(2)->getInt("v", 0), 2);
  EXPECT_EQ(b.getBlock(2)->getInt("w", 0), 7);

  // With no block to copy the directive just starts an empty y.
  ASSERT_TRUE(parse(b, "\"@clone-last:y\"{w:i=7;}"));
  ASSERT_EQ(b.blockCount(), 1);
  EXPECT_EQ(b.getBlock(0)->paramCount(), 1);

  // The body of an unknown directive is parsed but kept nowhere, neither as a block nor as
  // parameters of the root.
  ASSERT_TRUE(parse(b, std::string(base) + "\"@unknown\"{z:i=1;}"));
  EXPECT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.paramCount(), 0);
}

TEST_F(BlkText, DirectiveMissesAreLoggedAndParsingGoesOn)
{
  DataBlock b;
  // Only one x exists, so ordinal 3 finds nothing, and 0 never matches as counting starts at 1. A
  // directive without an ordinal is reported as ordinal 1.
  ASSERT_TRUE(parse(b,
    "x{v:i=1;}\n\"@override:x[3]\"{a:i=1;}\n\"@delete:x[0]\"{}\n\"@override:q\":i=1\n"
    "\"@delete:q[2]\":i=0\nafter:i=1\n",
    "d.blk"));
  EXPECT_TRUE(logged("cannot find block <x> (ordinal 3) for override in file d.blk")) << logText();
  EXPECT_TRUE(logged("cannot find block x (ordinal 0) for deletion in file d.blk"));
  EXPECT_TRUE(logged("cannot find param <q> (ordinal 1) for override in file d.blk"));
  EXPECT_TRUE(logged("cannot find param q (ordinal 2) for deletion in file d.blk"));
  // Stands after all the misses, so reading it proves that none of them ended the parse.
  EXPECT_EQ(b.getInt("after", 0), 1);
  EXPECT_EQ(b.blockCount(), 1);
  // a syntax error inside a scratch body still fails the parse
  EXPECT_FALSE(parse(b, "\"@override:nothing\"{ a:q=1 }"));
}

TEST_F(BlkText, ParamDirectives)
{
  DataBlock b;
  // The v's are at indexes 0, 2 and 3 with w between them. v[2] is therefore the one at index 2,
  // which becomes 20, and v[3] at index 3 is removed, leaving three parameters.
  ASSERT_TRUE(parse(b, "v:i=1\nw:t=a\nv:i=2\nv:i=3\n\"@override:v[2]\":i=20\n\"@delete:v[3]\":i=0\n"));
  ASSERT_EQ(b.paramCount(), 3);
  EXPECT_EQ(b.getIntAt(0), 1);
  EXPECT_EQ(b.getIntAt(2), 20);

  ASSERT_TRUE(parse(b, "v:p3=1,2,3\nk:p2=5,6\n\"@override:v\":p3=7,8,9\n"));
  EXPECT_EQ(b.getPoint3("v", Point3()).y, 8.f);
  EXPECT_EQ(b.getPoint2("k", Point2()).y, 6.f);
  EXPECT_EQ(b.getValueBuffer().size(), 6); // the temporary value is gone again

  ASSERT_TRUE(parse(b, "v:i=1\nv:i=2\nw:i=3\n\"@delete-all:v\":i=0\n\"@delete-all:none\":i=0\n"));
  ASSERT_EQ(b.paramCount(), 1);
  EXPECT_STREQ(b.getParamName(0), "w");

  // These two '@' names are kept as ordinary parameters, the '@' being part of the name; a name
  // such as @other is dropped silently.
  ASSERT_TRUE(parse(b, "\"@include\":t=kept\n\"@commentC\":t=c\n\"@other\":t=dropped\n"));
  EXPECT_EQ(b.paramCount(), 2);
  EXPECT_STREQ(b.getStr("@include", nullptr), "kept");

  // a same-type override whose value is bad is skipped, parsing goes on
  captured().clear();
  ASSERT_TRUE(parse(b, "v:i=1\n\"@override:v\":i=zz\nw:i=2\n", "o.blk"));
  EXPECT_EQ(b.getInt("v", 0), 1);
  EXPECT_EQ(b.getInt("w", 0), 2);
  EXPECT_TRUE(logged("invalid int value in line 2 of 'o.blk': 'zz'"));
}

TEST_F(BlkText, OverrideChangingType)
{
  DataBlock b;
  // The new type 3, REAL, is named before the stored 2, INT. While type changes are not allowed,
  // the override is skipped and v keeps its value.
  ASSERT_TRUE(parse(b, "a:i=0\nv:i=1\nz:i=9\n\"@override:v\":r=1.5\n", "t.blk"));
  EXPECT_TRUE(logged("different types (3 != 2) of param <v> (ordinal 1) for override in file t.blk")) << logText();
  EXPECT_EQ(b.getInt("v", 0), 1);

  DataBlock::allowTypeChange = true;
  // The override replaces the v at index 1, and the second v at index 3 goes as well, so four
  // parameters become three.
  ASSERT_TRUE(parse(b, "a:i=0\nv:i=1\nz:i=9\nv:i=2\n\"@override:v\":r=1.5\n"));
  ASSERT_EQ(b.paramCount(), 3);
  EXPECT_STREQ(b.getParamName(1), "v"); // an inline type takes the found place
  EXPECT_EQ(b.getParamType(1), DataBlock::TYPE_REAL);
  EXPECT_EQ(b.getRealAt(1), 1.5f);
  EXPECT_STREQ(b.getParamName(2), "z");

  ASSERT_TRUE(parse(b, "v:i=1\nz:i=9\n\"@override:v\":p2=1,2\n"));
  ASSERT_EQ(b.paramCount(), 2);
  EXPECT_STREQ(b.getParamName(1), "v"); // a buffer type goes last
  EXPECT_EQ(b.getParamType(1), DataBlock::TYPE_POINT2);

  // Here a bad value fails the whole parse, unlike a bad value in an override of the same type,
  // which is only skipped.
  EXPECT_FALSE(parse(b, "v:i=1\n\"@override:v\":r=bad\n"));
}

// ---- includes ----

TEST_F(BlkText, IncludesRelativeRootAndAbsolute)
{
  writeFile("cfg/sub/b.blk", "fromSub:i=1\n");
  writeFile("b.blk", "fromTop:i=2\n");
  writeFile("abs.blk", "fromAbs:i=3\n");
  writeFile("cfg/a.blk", "include 'sub/b.blk'\ninclude \"/" + path("abs.blk").substr(1) + "\"\nlast:i=4\n");
  DataBlock b;
  ASSERT_TRUE(b.load(path("cfg/a.blk").c_str())) << logText();
  EXPECT_EQ(b.getInt("fromSub", 0), 1);
  EXPECT_EQ(b.getInt("fromAbs", 0), 3);
  EXPECT_EQ(b.getInt("last", 0), 4);

  // ":/" drops the prefix and opens the rest as it is (relative to the working folder)
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  bool added = add_base_path("");
  DataBlock c;
  // The result is kept and asserted only after the base path and the working folder are restored.
  // Both belong to the process, and an ASSERT leaves the test at once, so later tests would run in
  // the wrong folder.
  bool ok = parse(c, "include ':/b.blk'\n", "cfg/a.blk");
  // Removed only if this test added it; an entry that was there before stays.
  if (added)
    remove_base_path("");
  EXPECT_EQ(chdir(cwd), 0);
  ASSERT_TRUE(ok) << logText();
  EXPECT_EQ(c.getInt("fromTop", 0), 2);
}

TEST_F(BlkText, IncludeSplicesTextIntoTheCurrentBlock)
{
  // The file starts with a UTF-8 byte order mark, which must not become part of the name inner.
  // Its text closes the block of the including file and opens another, so x ends up in next and
  // the including file's own brace closes that one.
  writeFile("open.blk", "\xEF\xBB\xBF"
                        "inner:i=1\n}\nnext{\n");
  // The length 14 covers the zero byte in the middle and the one at the end. In an included file a
  // zero does not end the text, unlike in loadFromText: w after it is still read.
  writeFile("zeros.blk", std::string("z:i=5;\0w:i=6\n", 14));
  std::string main = "outer{\ninclude 'open.blk'\nx:i=2\n}\ninclude zeros.blk\n";
  writeFile("main.blk", main);
  DataBlock b;
  ASSERT_TRUE(b.load(path("main.blk").c_str())) << logText();
  ASSERT_EQ(b.blockCount(), 2);
  EXPECT_EQ(b.getBlock(0)->getInt("inner", 0), 1);
  EXPECT_EQ(b.getBlock(1)->getInt("x", 0), 2);
  EXPECT_STREQ(b.getBlock(1)->getBlockName(), "next");
  EXPECT_EQ(b.getInt("z", 0), 5);
  EXPECT_EQ(b.getInt("w", 0), 6);
}

TEST_F(BlkText, IncludeFailures)
{
  DataBlock b;
  // Parses from memory, and the given name alone decides where includes are looked for:
  // missing.blk is sought in the folder of m.blk.
  EXPECT_FALSE(parse(b, "include 'missing.blk'\n", path("m.blk").c_str()));
  EXPECT_TRUE(logged("can't open include file '" + path("missing.blk") + "' for '" + path("m.blk") + "'")) << logText();
  EXPECT_TRUE(logged("can't open include file:"));

  captured().clear();
  writeFile("self.blk", "a:i=1\ninclude self.blk\n");
  DataBlock c;
  EXPECT_FALSE(c.load(path("self.blk").c_str()));
  EXPECT_TRUE(logged("error loading include file")) << logText();

  captured().clear();
  writeFile("cut.bin", std::string("\0BBF\3\0\1\0\x40\0\0\0\0\1\0\0", 16));
  writeFile("usesCut.blk", "include cut.bin\n");
  DataBlock cut;
  // An included file that the binary reader takes up and cannot finish gives two messages: its own
  // read error with the file's name, and the general include error of the text that asked for it.
  EXPECT_FALSE(cut.load(path("usesCut.blk").c_str()));
  EXPECT_TRUE(logged("BLK read error: '" + path("cut.bin") + "'")) << logText();
  EXPECT_TRUE(logged("error loading include file"));

  captured().clear();
  // A cycle through two files, so comparing a file with its direct includer would not be enough to
  // notice it.
  writeFile("p.blk", "include q.blk\n");
  writeFile("q.blk", "include p.blk\n");
  DataBlock d;
  EXPECT_FALSE(d.load(path("p.blk").c_str()));
  EXPECT_TRUE(logged("error loading include file")) << logText();
}

TEST_F(BlkText, IncludeDepthBound)
{
  // a chain of 32 includes is fine, 33 is refused
  for (int i = 0; i <= 33; i++)
    writeFile("n" + std::to_string(i) + ".blk", i < 33 ? "include n" + std::to_string(i + 1) + ".blk\n" : "end:i=1\n");
  DataBlock deep;
  EXPECT_FALSE(deep.load(path("n0.blk").c_str()));
  EXPECT_TRUE(logged("error loading include file")) << logText().substr(0, 300);

  // 32 levels: n1 .. n32 with n33 the leaf -> from n1 that is 32 includes
  captured().clear();
  DataBlock ok;
  EXPECT_TRUE(ok.load(path("n1.blk").c_str())) << logText().substr(0, 300);
  EXPECT_EQ(ok.getInt("end", 0), 1);
}

TEST_F(BlkText, IncludeFanOutIsBounded)
{
  // each file includes the next one twice: 2^20 includes of a few hundred bytes in all
  for (int i = 0; i < 20; i++)
  {
    const std::string next = "f" + std::to_string(i + 1) + ".blk";
    writeFile("f" + std::to_string(i) + ".blk", "include " + next + "\ninclude " + next + "\n");
  }
  writeFile("f20.blk", "v:i=1\n");
  struct Count : DataBlock::IFileNotify
  {
    int n = 0;
    void onFileLoaded(const char *) override { n++; }
  } count;
  // The notifier is a local object behind a global pointer, so it must be taken away before the
  // test returns. The check between is an EXPECT, which does not leave the test early.
  DataBlock::setFileNotify(&count);
  DataBlock b;
  EXPECT_FALSE(b.load(path("f0.blk").c_str()));
  DataBlock::setFileNotify(nullptr);
  EXPECT_TRUE(logged("the includes of one load may splice in")) << logText().substr(0, 300);
  EXPECT_TRUE(logged("error loading include file"));
  // 4 MiB at 1 KiB an include, and 64 times the few hundred bytes read: about 4100 includes
  EXPECT_GT(count.n, 4000);
  EXPECT_LT(count.n, 4300);

  // repetition within the bound loads: one small file included 1000 times
  writeFile("item.blk", "item{ v:i=1; }\n");
  std::string list;
  for (int i = 0; i < 1000; i++)
    list += "include item.blk\n";
  writeFile("list.blk", list);
  DataBlock l;
  // 1000 includes at 1 KiB each stay far below 4 MiB.
  ASSERT_TRUE(l.load(path("list.blk").c_str())) << logText().substr(0, 300);
  EXPECT_EQ(l.blockCount(), 1000);
  // and so does a distinct file larger than the floor, included once
  writeFile("big.blk", "s:t='" + std::string(6 << 20, 'x') + "'\n");
  writeFile("usesBig.blk", "include big.blk\n");
  DataBlock big;
  // 6 MiB are more than the fixed 4 MiB, but the bound grows with the bytes read from distinct
  // files, so a large file included once fits.
  ASSERT_TRUE(big.load(path("usesBig.blk").c_str())) << logText().substr(0, 300);
  EXPECT_EQ(strlen(big.getStr("s", "")), size_t(6 << 20));
}

TEST_F(BlkText, IncludeResolverAndRoot)
{
  writeFile("game/cfg/a.blk", "rooted:i=1\n");
  DataBlock::setIncludeRoot((dir + "/game").c_str());
  DataBlock b;
  // A name with '#' is looked for below the include root, so the folder elsewhere of the including
  // text plays no part.
  ASSERT_TRUE(parse(b, "include '#cfg/a.blk'\n", "elsewhere/x.blk")) << logText();
  EXPECT_EQ(b.getInt("rooted", 0), 1);
  DataBlock::installIncludeResolver(nullptr);

  struct Notify : DataBlock::IFileNotify
  {
    std::vector<std::string> names;
    void onFileLoaded(const char *f) override { names.push_back(f); }
  } notify;
  DataBlock::setFileNotify(&notify);
  writeFile("inc.blk", "v:i=1\n");
  writeFile("top.blk", "include inc.blk\n");
  DataBlock c;
  ASSERT_TRUE(c.load(path("top.blk").c_str()));
  // Cleared before the ASSERT below, which may leave the test while the pointer still refers to
  // this local object.
  DataBlock::setFileNotify(nullptr);
  ASSERT_EQ(notify.names.size(), 2u);
  // The loaded file is reported before the one it includes.
  EXPECT_EQ(notify.names[0], path("top.blk"));
  EXPECT_EQ(notify.names[1], path("inc.blk"));
}

TEST_F(BlkText, IncludedBinaryFileGivesTheSameTree)
{
  DataBlock src;
  ASSERT_TRUE(parse(src, "a:i=1\ns:t='x y'\nsub{p:p3=1,2,3;}\n"));
  ASSERT_TRUE(src.saveToBinaryFile(path("bin.blk").c_str()));
  writeFile("top.blk", "include bin.blk\n");
  DataBlock b;
  ASSERT_TRUE(b.load(path("top.blk").c_str())) << logText();
  EXPECT_TRUE(b.isEqual(&src));
  EXPECT_TRUE(logged("including binary file '" + path("bin.blk") + "', not fastest codepath"));
}

TEST_F(BlkText, ErrorsInsideIncludesNameTheIncludedFile)
{
  writeFile("bad.blk", "ok:i=1\nbroken:i=x\n");
  writeFile("top.blk", "include bad.blk\n");
  DataBlock b;
  EXPECT_FALSE(b.load(path("top.blk").c_str()));
  // The message has to carry the included file's name, not that of top.blk, which was the one
  // loaded.
  EXPECT_TRUE(logged("of '" + path("bad.blk") + "': 'x'")) << logText();
}

TEST_F(BlkText, LargeFlatBlock)
{
  std::string text;
  // 50000 names come up four times each, all as INT, so repeats are accepted and every parameter
  // is kept. The getter by name answers the first of the four, which is why p49999 reads 49999.
  for (int i = 0; i < 200000; i++)
    text += "p" + std::to_string(i % 50000) + ":i=" + std::to_string(i) + "\n";
  text += "p7:r=1\n"; // a conflict found through the index of first parameters
  DataBlock b;
  EXPECT_FALSE(parse(b, text));
  EXPECT_TRUE(logged("BLK param 'p7' already exists with type: TYPE_INT")) << logText().substr(0, 300);
  EXPECT_EQ(b.paramCount(), 200000);
  EXPECT_EQ(b.getInt("p49999", 0), 49999);
  // after a deletion the index follows the new positions
  EXPECT_FALSE(parse(b, text.substr(0, text.size() - 7) + "\"@delete:p0\":i=0\np0:i=-1\np0:r=2\n"));
  EXPECT_TRUE(logged("BLK param 'p0' already exists")) << logText().substr(0, 300);
}

TEST_F(BlkText, LongValuesParseInLinearTime)
{
  // Token storage grows by doubling: growing in small steps copied a long value over and
  // over, so a value of some megabytes kept the reader busy for minutes.
  const std::string longText(8 << 20, 'x');
  const std::string texts[] = {"s:t=\"" + longText + "\"\n", "s:t=" + longText + "\n", "s:t='''" + longText + "'''\n",
    "\"" + longText + "\":t=v\n"};
  for (const std::string &text : texts)
  {
    DataBlock b;
    ASSERT_TRUE(parse(b, text)) << text.substr(0, 8);
    ASSERT_EQ(b.paramCount(), 1);
    // In the last text, which begins with a quote, the long string is the parameter's name and not
    // its value.
    const char *got = text[0] == '"' ? b.getParamName(0) : b.getStr("s", "");
    EXPECT_EQ(strlen(got), longText.size()) << text.substr(0, 8);
  }
}

TEST_F(BlkText, ManySubBlocks)
{
  std::string text;
  for (int i = 0; i < 100000; i++)
    text += "b{v:i=" + std::to_string(i) + ";}\n";
  DataBlock b;
  ASSERT_TRUE(parse(b, text));
  ASSERT_EQ(b.blockCount(), 100000);
  EXPECT_EQ(b.getBlock(99999)->getInt("v", 0), 99999);
  // the binary form holds at most 65535 sub-blocks per block: refused, nothing written
  DynamicMemGeneralSaveCB cb(default_allocator);
  EXPECT_FALSE(b.saveToBinaryStream(cb));
  // The refusal has to come before the first byte is written, or the stream would be left with
  // half a tree.
  EXPECT_EQ(cb.getSize(), 0);
  b.removeBlockById(0);
  // Takes blocks from the end until exactly the largest allowed number is left, which must then
  // survive the round trip.
  while (b.blockCount() > 65535)
    b.removeBlockById(b.blockCount() - 1);
  DataBlock back;
  ASSERT_TRUE(from_bytes(back, to_binary(b)));
  EXPECT_TRUE(back.isEqual(&b));
}

TEST_F(BlkText, MutatedTextsNeverCrash)
{
  // Uses nested comments, escapes, a triple-quoted string, nested blocks, directives and many
  // value types, so that small edits reach many paths of the parser.
  const std::string base = "/* head /* nested */ */ a:i=0x10; b:t='q~'x' c:t=\"\"\"\nl1\nl2\n\"\"\"\n"
                           "x{ v:p3=1,2,3; w:m=[[1,0,0] [0,1,0] [0,0,1] [0,0,0]]; y{ z:b=yes; } }\n"
                           "\"@override:x\"{ \"@delete:v\":p3=0,0,0; n:c=1,2,3; } \"@clone-last:k\"{}\n"
                           "// tail\r\nq:i64=-5 r:r=1.5e3 s:ip2=1,2\n";
  DataBlock::allowUntypedParams = true;
  DataBlock::allowTypeChange = true;
  // A fixed seed gives the same texts on each run, so a crash can be repeated.
  std::mt19937 rng(99);
  const char alphabet[] = "{}:=;'\"~/*\n\r\t @[]0123456789abcitmp";
  int ok = 0;
  for (int iter = 0; iter < 3000; iter++)
  {
    std::string t = base;
    for (int k = 1 + int(rng() % 3); k > 0; k--)
    {
      size_t at = rng() % t.size();
      switch (rng() % 3)
      {
        // One less than the array size, as the closing zero of the literal is not part of the
        // alphabet.
        case 0: t[at] = alphabet[rng() % (sizeof(alphabet) - 1)]; break;
        case 1: t.erase(at, 1 + rng() % 4); break;
        default: t.insert(at, 1, alphabet[rng() % (sizeof(alphabet) - 1)]); break;
      }
    }
    if (t.find("include") != std::string::npos)
      continue;
    DataBlock b;
    ok += parse(b, t);
    // Also parses a prefix of random length, possibly empty, so that texts breaking off in the
    // middle of a token or block are covered.
    ok += parse(b, t.substr(0, rng() % t.size()));
  }
  // Whether a single text parses does not matter. Some must, though, or the edits would only be
  // testing early failures.
  EXPECT_GT(ok, 0);
}

TEST_F(BlkText, FatalSwitchEndsTheProcess)
{
  DataBlock::fatalOnLoadError = true;
  // The hook and the handler are changed inside the statement, which runs in the child process, so
  // the parent's stay as they are. The child must end with code 1 and show the syntax error's
  // message on stderr.
  EXPECT_EXIT(
    {
      set_log_filter_hook(nullptr);
      fatal_handler = fatal_to_stderr;
      DataBlock b;
      parse(b, "a:q=1");
    },
    ::testing::ExitedWithCode(1), "unknown type");
}
} // namespace
