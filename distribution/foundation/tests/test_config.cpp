#include <foundation/KyConfig.h>

#include <KyLogCapture.h>
#include <KyTempDir.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
using Values = KyConfig::Values;

struct Args
{
  explicit Args(std::vector<std::string> a) : items(std::move(a))
  {
    for (const std::string &s : items)
      ptrs.push_back(s.c_str());
  }
  const char *const *argv() const { return ptrs.data(); }
  int argc() const { return int(ptrs.size()); }
  std::vector<std::string> items;
  std::vector<const char *> ptrs;
};
} // namespace

// One row per text: the parse result, the entries it must leave and the line it must log.
TEST(KyConfigText, Preprocessor)
{
  struct Case
  {
    const char *name;
    std::string text;
    bool ok;
    KyConfig::Map expected;
    std::string logged;
  } cases[] = {
    {"values sort", "a=1\na=0\n", true, {{"a", {"0", "1"}}}, ""},
    {"key then value on next line", "key  \n= 5\n", true, {{"key", {"5"}}}, ""},
    {"empty value takes next line", "k=\nb=1\n", true, {{"k", {"b=1"}}}, ""},
    {"quotes and comment kept", "v = \"x\" ; note \t \r\n", true, {{"v", {"\"x\" ; note"}}}, ""},
    {"last line without end", "a=x y", true, {{"a", {"x y"}}}, ""},
    {"equals at end", "a=", true, {{"a", {""}}}, ""},
    {"comments", "# just words\n; also\na=1\n#define x\n", true, {{"a", {"1"}}}, ""},
    {"comma and underscore keys", "a_b,c=1", true, {{"a_b,c", {"1"}}}, ""},
    {"minus starts a key", "-a=1", false, {}, "Unexpected character - in state 1"},
    {"dot inside a key", "a.b=1", false, {}, "Unexpected character . in state 2"},
    {"garbage after key", "a b=1", false, {}, "Unexpected character b in state 3"},
    {"values before a failure stay", "x=1\na.b=2", false, {{"x", {"1"}}}, "Unexpected character . in state 2"},
    {"end after key", "x=1\nkey", false, {{"x", {"1"}}}, "Unexpected end of buffer in state 2"},
    {"end after blank", "key ", false, {}, "Unexpected end of buffer in state 3"},
    {"ifdef taken", "d=1\n#ifdef d\na=1\n#else\na=2\n#endif\n", true, {{"d", {"1"}}, {"a", {"1"}}}, ""},
    {"ifdef not taken", "#ifdef d\na=1\n#else\na=2\n#endif\n", true, {{"a", {"2"}}}, ""},
    {"ifndef", "#ifndef d\na=1\n#endif", true, {{"a", {"1"}}}, ""},
    {"elif chain", "e=1\n#ifdef d\na=1\n#elif e\na=2\n#elif e\na=3\n#else\na=4\n#endif\n", true,
      {{"e", {"1"}}, {"a", {"2"}}}, ""},
    {"two spaces test the empty key", "d=1\n#ifdef  d\na=1\n#endif\n", true, {{"d", {"1"}}}, ""},
    {"nested ifdef", "#ifdef a\n#ifdef b\n#endif\n#endif\n", false, {}, "Unexpected #ifdef before closing #endif"},
    {"nested ifndef", "#ifdef a\n#ifndef b\n", false, {}, "Unexpected #ifndef before closing #endif"},
    {"endif lost", "#ifdef a\nb=1\n", false, {}, "Closing #endif lost"},
    {"stray endif", "#endif\n", false, {}, "Unexpected #endif"},
    {"stray else", "#else\n", false, {}, "Unexpected #else"},
    {"stray elif", "#elif x\n", false, {}, "Unexpected #elif"},
    {"ifdef without name is a comment", "#ifdef\na=1\n", true, {{"a", {"1"}}}, ""},
    {"undef", "a=1\na=2\nb=1\n#undef a\n#undef nothing\n", true, {{"b", {"1"}}}, ""},
    {"undef in skipped branch", "a=1\n#ifdef x\n#undef a\n#endif\n", true, {{"a", {"1"}}}, ""},
    {"directive on the last line", "a=1\n#undef a", true, {}, ""},
    {"empty", "", true, {}, ""},
  };
  for (const Case &c : cases)
  {
    KyLogCapture log;
    KyConfig cfg;
    EXPECT_EQ(cfg.loadBuffer(c.text, true), c.ok) << c.name;
    EXPECT_EQ(cfg.all(), c.expected) << c.name;
    if (!c.logged.empty())
    {
      EXPECT_TRUE(log.has(c.logged)) << c.name << ": " << (log.lines().empty() ? "" : log.lines()[0]);
    }
    else
    {
      EXPECT_TRUE(log.lines().empty()) << c.name << ": " << log.lines()[0];
    }
  }
}

TEST(KyConfigText, BufferKeepsOrClears)
{
  KyConfig cfg;
  cfg.add("d", "1");
  ASSERT_TRUE(cfg.loadBuffer("#ifdef d\na=1\n#endif\n", false));
  EXPECT_EQ(cfg.getString("a"), "1");
  ASSERT_TRUE(cfg.loadBuffer("#ifdef d\nb=1\n#endif\n", true));
  EXPECT_FALSE(cfg.has("b"));
  EXPECT_FALSE(cfg.has("a"));
}

TEST(KyConfigFile, IncludesAndDefines)
{
  KyTempDir tmp;
  KyLogCapture log;
  tmp.write("conf/inc/common.cfg", "shared=1\n#include 'more.cfg'\n#ifdef\n");
  tmp.write("conf/inc/more.cfg", "more=yes\nbroken.key=1\n");
  tmp.write("conf/self.cfg", "#include self.cfg\nself=1\n");
  const std::string main = tmp.write("conf/main.cfg", "#include \"inc/common.cfg\"\n"
                                                      "#include missing.cfg\n"
                                                      "#ifdef never\n#include absent.cfg\n#endif\n"
                                                      "#ifdef beta\nmode=beta\n#else\nmode=release\n#endif\n"
                                                      "after=1\n");

  KyConfig cfg;
  cfg.add("old", "1");
  ASSERT_TRUE(cfg.loadFile(main));
  EXPECT_FALSE(cfg.has("old"));
  EXPECT_EQ(cfg.getString("shared"), "1");
  // the included file's own includes resolve against its folder; its errors stay its own
  EXPECT_EQ(cfg.getString("more"), "yes");
  EXPECT_EQ(cfg.getString("mode"), "release");
  EXPECT_EQ(cfg.getString("after"), "1");
  EXPECT_TRUE(log.has("Couldn't include config file " + tmp.path() + "/conf/missing.cfg"));
  EXPECT_FALSE(log.has("Couldn't include config file " + tmp.path() + "/conf/absent.cfg"));

  ASSERT_TRUE(cfg.loadFileWithDefines(main, {"beta"}));
  EXPECT_EQ(cfg.getString("mode"), "beta");
  EXPECT_EQ(cfg.getString("beta"), "1");

  // a file that includes itself is not read again: not even twice a line, where a depth limit
  // alone would take 2^32 parses to end
  tmp.write("conf/twice.cfg", "#include twice.cfg\n#include ../conf/twice.cfg\ntwice=1\n");
  tmp.write("conf/ring/a.cfg", "#include b.cfg\na=1\n");
  tmp.write("conf/ring/b.cfg", "#include a.cfg\n#include a.cfg\nb=1\n");
  struct SelfCase
  {
    const char *file;
    const char *key;
    std::vector<std::string> refused;
  } selfCases[] = {
    {"conf/self.cfg", "self", {"conf/self.cfg"}},
    {"conf/twice.cfg", "twice", {"conf/twice.cfg", "conf/../conf/twice.cfg"}},
    {"conf/ring/a.cfg", "b", {"conf/ring/a.cfg", "conf/ring/a.cfg"}},
  };
  for (const SelfCase &c : selfCases)
  {
    KyLogCapture selfLog;
    KyConfig self;
    EXPECT_TRUE(self.loadFile(tmp / c.file)) << c.file;
    EXPECT_EQ(self.getString(c.key), "1") << c.file;
    std::vector<std::string> refused;
    for (const std::string &line : selfLog.lines())
      refused.push_back(line);
    std::vector<std::string> expected;
    for (const std::string &r : c.refused)
      expected.push_back("Couldn't include config file " + tmp.path() + "/" + r + ": it is already being read");
    EXPECT_EQ(refused, expected) << c.file;
  }

  KyConfig kept;
  kept.add("k", "v");
  EXPECT_FALSE(kept.loadFile(tmp / "nope.cfg"));
  EXPECT_EQ(kept.getString("k"), "v");
  EXPECT_FALSE(kept.loadFileWithDefines(tmp / "nope.cfg", {"n"}));
  EXPECT_TRUE(kept.has("n"));
  EXPECT_FALSE(kept.has("k"));
}

TEST(KyConfigFile, IncludeDepthAndFanOutAreBounded)
{
  KyTempDir tmp;
  // a chain of 40 files: 32 nested includes are read, the 33rd is refused
  for (int i = 0; i < 40; i++)
    tmp.write("chain/c" + std::to_string(i) + ".cfg",
      "k" + std::to_string(i) + "=1\n#include c" + std::to_string(i + 1) + ".cfg\n");
  {
    KyLogCapture log;
    KyConfig cfg;
    EXPECT_TRUE(cfg.loadFile(tmp / "chain/c0.cfg"));
    EXPECT_TRUE(cfg.has("k32"));
    EXPECT_FALSE(cfg.has("k33"));
    EXPECT_TRUE(log.has("Couldn't include config file " + tmp.path() + "/chain/c33.cfg: includes nest deeper than 32"));
  }
  // each file includes the next one twice: 2^20 reads of a few bytes without the bound
  for (int i = 0; i < 20; i++)
  {
    const std::string next = "f" + std::to_string(i + 1) + ".cfg";
    tmp.write("fan/f" + std::to_string(i) + ".cfg", "#include " + next + "\n#include " + next + "\n");
  }
  tmp.write("fan/f20.cfg", "leaf=1\n");
  {
    KyLogCapture log;
    KyConfig cfg;
    EXPECT_TRUE(cfg.loadFile(tmp / "fan/f0.cfg"));
    EXPECT_TRUE(cfg.has("leaf"));
    size_t refused = 0;
    for (const std::string &l : log.lines())
      refused += l.find("the includes of one load may read") != std::string::npos;
    // about 4 MiB at 1 KiB an include are read; refused includes are not read and not followed
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, 8000u);
  }
  // repetition within the bound reads: one file included 1000 times
  std::string list;
  for (int i = 0; i < 1000; i++)
    list += "#include item.cfg\n";
  tmp.write("rep/item.cfg", "item=1\n");
  tmp.write("rep/list.cfg", list);
  {
    KyLogCapture log;
    KyConfig cfg;
    EXPECT_TRUE(cfg.loadFile(tmp / "rep/list.cfg"));
    EXPECT_TRUE(cfg.has("item"));
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
  }
}

TEST(KyConfigRead, TypedGetters)
{
  KyConfig cfg;
  ASSERT_TRUE(cfg.loadBuffer("n=42\nneg=-7\nword=abc\nz=1\nz=0\n", true));
  cfg.add("empty", "");
  EXPECT_EQ(cfg.getString("missing"), "");
  EXPECT_EQ(cfg.getStringOr("missing", "def"), "def");
  EXPECT_EQ(cfg.getStringOr("n", "def"), "42");
  EXPECT_EQ(cfg.getValues("z"), (Values{"0", "1"}));
  EXPECT_TRUE(cfg.getValues("missing").empty());
  EXPECT_EQ(cfg.getInt("n"), 42);
  EXPECT_EQ(cfg.getInt("neg"), -7);
  EXPECT_EQ(cfg.getInt("word", 5), 0);
  EXPECT_EQ(cfg.getInt("missing", 5), 5);
  EXPECT_EQ(cfg.getInt("empty", 9), 9);

  struct BoolCase
  {
    const char *value;
    bool expected;
  } bools[] = {{"1", true}, {"TRUE", true}, {"Yes", true}, {"ON", true}, {"true", true}, {"0", false}, {"false", false},
    {"no", false}, {"off", false}, {"2", false}, {"truee", false}, {"tru", false}};
  for (const BoolCase &b : bools)
  {
    KyConfig one;
    one.add("b", b.value);
    EXPECT_EQ(one.getBool("b", !b.expected), b.expected) << b.value;
  }
  EXPECT_TRUE(cfg.getBool("missing", true));
  EXPECT_TRUE(cfg.getBool("empty", true));
  EXPECT_FALSE(cfg.getBool("missing"));

  KyConfig copy(cfg);
  EXPECT_EQ(copy.all(), cfg.all());
  KyLogCapture log;
  copy.dump();
  EXPECT_TRUE(log.has("z = 0"));
  EXPECT_TRUE(log.has("z = 1"));
  EXPECT_TRUE(log.has("n = 42"));

  // Credentials are dumped as their size only.
  KyConfig secrets;
  secrets.add("password", "hunter22");
  secrets.add("onetime_token", "abc");
  secrets.add("access_token", "hunter22-at");
  secrets.add("user_password", "hunter22-up");
  secrets.add("client_secret", "hunter22-cs");
  secrets.add("url", "https://me:hunter22@h/x?token=hunter22-q");
  KyLogCapture masked;
  secrets.dump();
  EXPECT_TRUE(masked.has("password = [8 bytes]"));
  EXPECT_TRUE(masked.has("onetime_token = [3 bytes]"));
  EXPECT_TRUE(masked.has("access_token = [11 bytes]"));
  EXPECT_TRUE(masked.has("user_password = [11 bytes]"));
  EXPECT_TRUE(masked.has("client_secret = [11 bytes]"));
  EXPECT_TRUE(masked.has("url = https://[11 bytes]@h/x?token=[10 bytes]"));
  for (const std::string &line : masked.lines())
  {
    EXPECT_EQ(line.find("hunter22"), std::string::npos) << line;
  }
}

TEST(KyConfigArgs, DashForm)
{
  struct Case
  {
    std::vector<std::string> args;
    int first;
    bool ok;
    KyConfig::Map expected;
    std::string logged;
  } cases[] = {
    {{"-a", "-b", "x", "c"}, 0, false, {{"a", {"1"}}, {"b", {"x"}}}, "Unexpected parameter c"},
    {{"--name", "value", "-name", "other"}, 0, true, {{"name", {"other", "value"}}}, ""},
    {{"-n", "-5"}, 0, true, {{"n", {"1"}}, {"5", {"1"}}}, ""},
    {{"prog", "-log_dir", "/tmp/l", "-nocheck"}, 1, true, {{"log_dir", {"/tmp/l"}}, {"nocheck", {"1"}}}, ""},
    // a stray argument is skipped and the later options are still read
    {{"/viewer_id=5", "-justupdate", "-execute", "x y"}, 0, false, {{"justupdate", {"1"}}, {"execute", {"x y"}}},
      "Unexpected parameter /viewer_id=5"},
    // the launcher's hand-over token is such an argument: its value is not logged
    {{"/onetime_token=T0K3N", "-x"}, 0, false, {{"x", {"1"}}}, "Unexpected parameter /onetime_token=[5 bytes]"},
    {{}, 0, true, {}, ""},
  };
  for (const Case &c : cases)
  {
    KyLogCapture log;
    const Args a(c.args);
    KyConfig cfg;
    EXPECT_EQ(cfg.parseCommandLine(a.argv(), a.argc(), c.first), c.ok);
    EXPECT_EQ(cfg.all(), c.expected);
    if (!c.logged.empty())
    {
      EXPECT_TRUE(log.has(c.logged)) << c.logged;
    }
    for (const std::string &line : log.lines())
      EXPECT_EQ(line.find("T0K3N"), std::string::npos) << line;
  }
  // the configuration is not cleared
  KyConfig cfg;
  cfg.add("keep", "1");
  const Args a({"-x"});
  EXPECT_TRUE(cfg.parseCommandLine(a.argv(), a.argc(), 0));
  EXPECT_TRUE(cfg.has("keep"));
  EXPECT_TRUE(cfg.getBool("x"));
}

TEST(KyConfigArgs, ColonForm)
{
  KyLogCapture log;
  const Args a({"key:value", "-flag", "-key:v:w", "-p", "word", "lone", "-last"});
  KyConfig cfg;
  EXPECT_TRUE(cfg.parseKeyValueArgs(a.argv(), a.argc(), 0));
  EXPECT_EQ(cfg.all(),
    (KyConfig::Map{{"key", {"value"}}, {"flag", {"1"}}, {"-key", {"v:w"}}, {"p", {"word"}}, {"last", {"1"}}}));
  EXPECT_TRUE(log.has("KyConfig: Skipping unexpected parameter 'lone'"));
}
