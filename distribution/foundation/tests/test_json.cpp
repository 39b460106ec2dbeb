#include <foundation/KyJson.h>

#include <KyValDescribe.h>
#include <KyValTestUtil.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

using namespace kyval_test;

namespace
{
struct ReadCase
{
  const char *name;
  std::string input;
  bool ok;
  const char *tree; // describe() of the result; "null" also when nothing was parsed
};

std::string read(const std::string &input, bool *ok)
{
  KyJson j;
  *ok = j.parseText(input);
  return describe(j.result);
}
} // namespace

TEST(KyJson, ReadsStandardAndLenientForms)
{
  const ReadCase cases[] = {
    {"empty body", "", false, "null"},
    {"only spaces", "   \t\r\n", true, "null"},
    {"only stray bytes", "x,:]}", true, "null"},
    {"object", R"({"a":1,"b":"x","c":[true,false,null],"d":{}})", true, R"({a=i:1,b=s:"x",c=[true,false,null],d={}})"},
    {"space instead of comma, doubled comma", R"({"a":1 "b":2,,})", true, "{a=i:1,b=i:2}"},
    {"missing colon", R"({"a" 1})", true, "{a=i:1}"},
    {"many colons", R"({"a"::: 1})", true, "{a=i:1}"},
    {"trailing comma", "[1,2,]", true, "[i:1,i:2]"},
    {"exponent is not a number part", "[1e5]", true, "[i:1,i:5]"},
    {"second dot ends a number", "[1.2.3]", true, "[f:1.2,i:3]"},
    {"repeated key keeps the later", R"({"a":1,"a":true})", true, "{a=true}"},
    {"stray bytes before a value", "  ;;  42", true, "i:42"},
    {"leading zeros", "007", true, "i:7"},
    {"lone minus", "-", true, "i:0"},
    {"negative fraction", "-.5", true, "f:-0.5"},
    {"float", "1.5", true, "f:1.5"},
    {"integer", "15", true, "i:15"},
    {"integer limits", "[-9223372036854775808,9223372036854775807]", true, "[i:-9223372036854775808,i:9223372036854775807]"},
    {"integer overflow saturates", "[99999999999999999999,-99999999999999999999]", true,
      "[i:9223372036854775807,i:-9223372036854775808]"},
    {"float overflow is infinite", "1" + std::string(60, '0') + ".5", true, "f:inf"},
    // narrowed as a C cast rounds: within half a step above FLT_MAX it is FLT_MAX
    {"3.4028235e38 is FLT_MAX", "[340282350" + std::string(30, '0') + ".0,-340282350" + std::string(30, '0') + ".0]", true,
      "[f:3.40282e+38,f:-3.40282e+38]"},
    {"past half a step is infinite", "[340282357" + std::string(30, '0') + ".0,-340282357" + std::string(30, '0') + ".0]",
      true, "[f:inf,f:-inf]"},
    {"literal followed by bytes", "trueabc", true, "true"},
    {"short literal", "nul", false, "null"},
    {"wrong literal", "fals", false, "null"},
    {"null literal", "null", true, "null"},
    {"unicode escape", R"("\u00e9abc")", true, R"(s:"\xc3\xa9abc")"},
    {"unicode widths", R"("\u0041\u07FF\uffff")", true, R"(s:"A\xdf\xbf\xef\xbf\xbf")"},
    {"surrogates stay apart", R"("\ud83d\ude00")", true, R"(s:"\xed\xa0\xbd\xed\xb8\x80")"},
    {"short unicode escape", R"("\u12")", false, "null"},
    {"bad hex in escape", R"("\u12g4")", false, "null"},
    {"unknown escape vanishes", R"("a\xb")", true, R"(s:"ab")"},
    {"simple escapes", R"("\"\\\/\'\b\f\n\r\t\v")", true, R"(s:"\x22\x5c/'\x08\x0c\x0a\x0d\x09\x0b")"},
    {"raw control and high bytes", "\"a\x01\x7f\xff\"", true, R"(s:"a\x01\x7f\xff")"},
    {"zero byte in string", std::string("\"a\0b\"", 5), true, R"(s:"a\x00b")"},
    {"backslash at the end", "\"abc\\", false, "null"},
    {"unterminated string", "\"OK", true, R"(s:"OK")"},
    {"object cut inside a string", R"({"a":"OK)", false, "null"},
    {"number key", "{1:2}", false, "null"},
    {"object key", R"({{}:2})", false, "null"},
    {"empty object", "{}", true, "{}"},
    {"empty array", "[ ]", true, "[]"},
    {"bytes after the value", R"({"a":1}garbage{)", true, "{a=i:1}"},
    {"nested", R"({"a":[1,{"b":null}],"c":{"d":[[]]}})", true, "{a=[i:1,{b=null}],c={d=[[]]}}"},
    {"open array", "[", false, "null"},
    {"open object", "{ ", false, "null"},
    {"array without end", "[1 2", false, "null"},
    {"object without value", R"({"a":)", false, "null"},
    {"object ending after key", R"({"a")", false, "null"},
    {"object ending after value", R"({"a":1)", false, "null"},
    {"closing brace in array is skipped", "[1}]", false, "null"},
    {"key byte order", R"({"b":1,"B":2,"a":3})", true, "{B=i:2,a=i:3,b=i:1}"},
  };
  for (const ReadCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(read(c.input, &ok), c.tree);
    EXPECT_EQ(ok, c.ok);
  }
}

TEST(KyJson, ParseValueConsumesExactlyTheValue)
{
  const struct
  {
    std::string input;
    uint32_t left;
  } cases[] = {{"true,1", 2}, {"[1] x", 2}, {"\"ab\"cd", 2}, {"12.5e3", 2}, {"  {}", 0}, {"   ", 0}};
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.input);
    KyJson j;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(c.input.data());
    uint32_t r = static_cast<uint32_t>(c.input.size());
    KyParserVal out;
    ASSERT_TRUE(j.parseValue(p, r, out));
    EXPECT_EQ(r, c.left);
    EXPECT_EQ(p, reinterpret_cast<const uint8_t *>(c.input.data()) + c.input.size() - c.left);
  }
}

TEST(KyJson, FailedOrEmptyParseKeepsTheOldResult)
{
  KyJson j;
  ASSERT_TRUE(j.parseText(R"({"a":1})"));
  for (const char *bad : {"", "{\"a\":", "   ", "[1,"})
  {
    j.parseText(bad);
    EXPECT_EQ(describe(j.result), "{a=i:1}") << bad;
  }
  ASSERT_TRUE(j.parseText("\"first\""));
  KyParserVal kept = j.result;
  ASSERT_TRUE(j.parseText("\"second\""));
  EXPECT_EQ(kept.toString(), "first"); // a new parse never rewrites text another handle holds
  EXPECT_EQ(j.result.toString(), "second");
}

TEST(KyJson, NestingDepthIsBounded)
{
  const int maxDepth = KyParser::maxDepth;
  struct Case
  {
    const char *name;
    std::string open, close, leaf;
  };
  const Case shapes[] = {{"arrays", "[", "]", "1"}, {"objects", "{\"k\":", "}", "1"}, {"mixed", "[{\"k\":", "}]", "1"}};
  for (const Case &c : shapes)
  {
    SCOPED_TRACE(c.name);
    int perLevel = c.open == "[{\"k\":" ? 2 : 1;
    auto nest = [&](int n) {
      std::string s;
      for (int i = 0; i < n; ++i)
        s += c.open;
      s += c.leaf;
      for (int i = 0; i < n; ++i)
        s += c.close;
      return s;
    };
    bool ok = false;
    read(nest(maxDepth / perLevel), &ok);
    EXPECT_TRUE(ok);
    read(nest(maxDepth / perLevel + 1), &ok);
    EXPECT_FALSE(ok);
    // Far past the bound: refused without exhausting the stack.
    read(std::string(1000000, c.open[0]), &ok);
    EXPECT_FALSE(ok);
  }
}

TEST(KyJson, TruncatedAndMutatedInputNeverCrashes)
{
  const std::string doc = R"({"status":"OK","items":[{"id":12,"price":1.5,"name":"a\u00e9\"b","on":true},)"
                          R"({"id":-3,"tags":["x","y"],"n":null}],"more":{"k":[[],{}]}})";
  bool ok = false;
  ASSERT_EQ(read(doc, &ok), R"({items=[{id=i:12,name=s:"a\xc3\xa9\x22b",on=true,price=f:1.5},)"
                            R"({id=i:-3,n=null,tags=[s:"x",s:"y"]}],more={k=[[],{}]},status=s:"OK"})");
  ASSERT_TRUE(ok);
  // Every proper prefix is cut inside the top-level object.
  for (size_t n = 1; n < doc.size(); ++n)
  {
    read(doc.substr(0, n), &ok);
    EXPECT_FALSE(ok) << n;
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i)
  {
    std::string m = doc;
    for (int k = 0; k < 3; ++k)
      m[rng() % m.size()] = static_cast<char>(rng() % 256);
    read(m.substr(0, rng() % (m.size() + 1)), &ok);
  }
}

namespace
{
struct WriteCase
{
  const char *name;
  std::function<void(KyParserVal &)> build;
  bool ok;
  std::string text;   // exact output, also the partial text of a failed write
  const char *python; // json.dumps(sort_keys, compact, ensure_ascii) of what python reads; null: not JSON
};

KyParserVal built(const std::function<void(KyParserVal &)> &f)
{
  KyParserVal v;
  f(v);
  return v;
}
} // namespace

TEST(KyJson, WritesCompactTextThatPythonReads)
{
  const WriteCase cases[] = {
    {"array of two",
      [](KyParserVal &v) {
        v.setArray(KyParserVal::Array(2));
        v.getArray()[0].setInt(1);
        v.getArray()[1].setInt(2);
      },
      true, "[1,2]", "[1, 2]"},
    {"true", [](KyParserVal &v) { v.setBool(true); }, true, "true", "true"},
    {"false", [](KyParserVal &v) { v.setBool(false); }, true, "false", "false"},
    {"tab and slash", [](KyParserVal &v) { v.setString("a\tb/c"); }, true, R"("a\tb\/c")", R"("a\tb/c")"},
    {"every escape", [](KyParserVal &v) { v.setString("\b\t\n\f\r\"/\\"); }, true, R"("\b\t\n\f\r\"\/\\")",
      R"("\b\t\n\f\r\"/\\")"},
    {"utf-8 kept", [](KyParserVal &v) { v.setString("\xC3\xA9"); }, true, "\"\xC3\xA9\"", R"("\u00e9")"},
    {"other control bytes raw", [](KyParserVal &v) { v.setString("\x01\x0b"); }, true, "\"\x01\x0b\"", nullptr},
    {"integer limits",
      [](KyParserVal &v) {
        v["min"].setInt(INT64_MIN);
        v["max"].setInt(INT64_MAX);
      },
      true, R"({"max":9223372036854775807,"min":-9223372036854775808})",
      R"({"max": 9223372036854775807, "min": -9223372036854775808})"},
    {"key order and empties",
      [](KyParserVal &v) {
        v["b"].setArray(KyParserVal::Array());
        v["a"].setDict(KyParserVal::Dict());
        v["B"].setString("");
      },
      true, R"({"B":"","a":{},"b":[]})", R"({"B": "", "a": {}, "b": []})"},
    {"escaped key", [](KyParserVal &v) { v["q\"k"].setInt(1); }, true, R"({"q\"k":1})", R"({"q\"k": 1})"},
    {"float fails", [](KyParserVal &v) { v.setFloat(1.5f); }, false, "", nullptr},
    {"float inside array",
      [](KyParserVal &v) {
        v.setArray(KyParserVal::Array(3));
        v.getArray()[0].setInt(1);
        v.getArray()[1].setFloat(2.5f);
        v.getArray()[2].setInt(3);
      },
      false, "[1,", nullptr},
    {"null entry",
      [](KyParserVal &v) {
        v["a"].setInt(1);
        v["status"];
      },
      false, R"({"a":1,"status":)", nullptr},
    {"null handle", [](KyParserVal &) {}, false, "", nullptr},
  };
  TempDir tmp;
  ASSERT_TRUE(tmp.ok());
  std::string expected;
  std::ofstream lines(tmp.path("out.jsonl"), std::ios::binary);
  for (const WriteCase &c : cases)
  {
    SCOPED_TRACE(c.name);
    LogCapture log;
    KyParserVal v = built(c.build);
    std::string out = "";
    EXPECT_EQ(KyJson::writeValue(out, v), c.ok);
    EXPECT_EQ(out, c.text);
    if (c.ok)
    {
      EXPECT_TRUE(log.lines().empty());
      KyJson back; // what the writer wrote reads back as the same tree
      ASSERT_TRUE(back.parseText(out));
      EXPECT_EQ(describe(back.result), describe(v));
    }
    else
      EXPECT_EQ(log.lines(), std::vector<std::string>{"Value type incompatible with JSON"});
    if (c.python)
    {
      lines << out << "\n";
      expected += std::string(c.python) + "\n";
    }
  }
  lines.close();
  std::string got;
  int rc = run("python3 -c 'import json,sys\nfor l in open(sys.argv[1], encoding=\"utf-8\"):\n"
               "  print(json.dumps(json.loads(l), sort_keys=True))' " +
                 quote(tmp.path("out.jsonl")),
    &got);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(got, expected);
}

TEST(KyJson, WriteAppendsAndRefusesCycles)
{
  KyJson j;
  ASSERT_TRUE(j.parseText(R"({"a":[1,"x"]})"));
  std::string out = "prefix:";
  ASSERT_TRUE(j.write(out));
  EXPECT_EQ(out, R"(prefix:{"a":[1,"x"]})");

  KyParserVal loop;
  loop["self"] = loop; // the child shares its parent's map
  LogCapture log;
  out.clear();
  EXPECT_FALSE(KyJson::writeValue(out, loop));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Value nesting too deep for JSON"});
  loop.removeKey("self");
}

TEST(KyJson, DumpLogsOneLinePerScalarAndBracket)
{
  KyJson j;
  ASSERT_TRUE(j.parseText(R"({"a":1,"b":[true,"x",{}],"c":null,"f":1.5})"));
  LogCapture log;
  j.dump();
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"{", "  a:", "   [i] 1", "  b:", "  [", "     [b] 1", "     [s] x",
                           "    {", "    }", "  ]", "  c:", "  f:", "   [f] 1.5", "}"}));

  // credentials show only their kind and size, however deep they sit
  ASSERT_TRUE(j.parseText(R"({"Token":"abcdef","login":{"name":"bob","code":4711},"n":[{"password":"pw"}]})"));
  LogCapture hidden;
  j.dump();
  EXPECT_EQ(hidden.lines(), (std::vector<std::string>{"{", "  Token:", "   [s] [6 bytes]", "  login:", "  {",
                              "    code:", "     [i] [4 bytes]", "    name:", "     [s] [3 bytes]", "  }", "  n:", "  [",
                              "    {", "      password:", "       [s] [2 bytes]", "    }", "  ]", "}"}));
}
