// The stored command line: copies, option lookup, repeated options, the title area, the
// environment copy, the restart command line and the random seed.
#include <util/vx_commandLine.h>

#include <debug/vx_fatal.h>
#include <startup/vx_initBase.h>
#include <osApiWrappers/vx_miscApi.h>

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

extern char **environ;

namespace
{
// Arguments laid out back to back in one buffer, as the system lays them out at start.
struct Args
{
  std::vector<char> buf;
  std::vector<char *> argv;
  explicit Args(const std::vector<std::string> &a)
  {
    for (auto &s : a)
      buf.insert(buf.end(), s.c_str(), s.c_str() + s.size() + 1);
    size_t off = 0;
    for (auto &s : a)
    {
      argv.push_back(buf.data() + off);
      off += s.size() + 1;
    }
    argv.push_back(nullptr);
  }
  void store() { store_command_line(int(argv.size() - 1), argv.data()); }
};

void store(const std::vector<std::string> &a)
{
  static Args *keep = nullptr; // the title area must stay valid after the call
  delete keep;
  keep = new Args(a);
  keep->store();
}

// Collects every value of name from start until the default comes back.
std::vector<std::string> all_values(const char *name, int start)
{
  std::vector<std::string> out;
  int pos = start;
  for (int guard = 0; guard < 20; guard++)
  {
    const char *v = find_command_line_arg(name, pos, "<def>");
    out.push_back(v ? v : "<null>");
    if (v && !strcmp(v, "<def>"))
      break;
  }
  return out;
}
} // namespace

TEST(CommandLine, LookupTable)
{
  struct Row
  {
    std::vector<std::string> args;
    const char *name;
    int start;
    std::vector<std::string> values; // ends with the default
    int endPos;                      // position after the last lookup
  } rows[] = {
    {{"prog", "-addpath:a", "/addpath=b", "--addpath", "c"}, "addpath", 1, {"a", "b", "c", "<def>"}, 5},
    {{"prog", "-nocheck", "-justupdate"}, "nocheck", 1, {"", "<def>"}, 3},
    {{"prog", "-x", "/usr/lib"}, "x", 1, {"/usr/lib", "<def>"}, 3},
    {{"prog", "/usr/lib"}, "usr", 1, {"<def>"}, 2},
    {{"prog", "/config:a/b=1"}, "config", 0, {"a/b=1", "<def>"}, 2},
    {{"prog", "-rootdirx:1"}, "rootdir", 1, {"<def>"}, 2},
    {{"prog", "-rootdir"}, "rootdir", 1, {"", "<def>"}, 3},
    {{"prog", "-x", "-"}, "x", 1, {"-", "<def>"}, 3},
    {{"prog", "-x", "--"}, "x", 1, {"--", "<def>"}, 3},
    {{"prog", "-x", "/y"}, "x", 1, {"", "<def>"}, 3},
    {{"prog", "-x", "/a:b/c"}, "x", 1, {"", "<def>"}, 3},
    {{"prog", "-x", "/"}, "x", 1, {"/", "<def>"}, 3},
    {{"prog", "-x", ""}, "x", 1, {"", "<def>"}, 3},
    {{"prog", "-x=", "-x:=v"}, "x", 1, {"", "=v", "<def>"}, 3},
    {{"prog", "", "-", "--", "x"}, "", 1, {"<def>"}, 5},
    {{"prog", "-X:1"}, "x", 1, {"<def>"}, 2},         // case-sensitive
    {{"prog", "---x:1"}, "-x", 1, {"1", "<def>"}, 2}, // two dashes, then the text "-x:1"
    {{"prog", "-a", "1", "-a", "2"}, "a", 1, {"1", "2", "<def>"}, 5},
    {{"-prog:0"}, "prog", 0, {"0", "<def>"}, 1}, // position 0 looks at argv[0] too
    {{"-prog:0"}, "prog", 1, {"<def>"}, 1},
  };
  for (const Row &r : rows)
  {
    store(r.args);
    std::string label = r.args.size() > 1 ? r.args[1] : r.args[0];
    EXPECT_EQ(all_values(r.name, r.start), r.values) << label;
    int pos = r.start;
    while (strcmp(find_command_line_arg(r.name, pos, "<def>"), "<def>") != 0)
    {}
    EXPECT_EQ(pos, r.endPos) << label;
  }
}

TEST(CommandLine, PositionBeyondTheEndStaysAndNullDefault)
{
  store({"prog", "-a:1"});
  int pos = 7;
  EXPECT_EQ(find_command_line_arg("a", pos, "d"), std::string("d"));
  EXPECT_EQ(pos, 7);
  pos = -3;
  EXPECT_STREQ(find_command_line_arg("a", pos), "1");
  EXPECT_EQ(pos, 2);
  EXPECT_EQ(find_command_line_arg("a", pos), nullptr);
  pos = 1;
  EXPECT_EQ(find_command_line_arg(nullptr, pos, "d"), std::string("d"));
}

TEST(CommandLine, OptionTextRules)
{
  struct Row
  {
    const char *arg;
    const char *text; // null: not an option
  } rows[] = {
    {"-a", "a"},
    {"--a", "a"},
    {"/a", "a"},
    {"-", nullptr},
    {"--", nullptr},
    {"/", nullptr},
    {"", nullptr},
    {"/usr/lib", nullptr},
    {"/x:a/b", "x:a/b"},
    {"/x=a/b", "x=a/b"},
    {"/x/y:1", nullptr},
    {"plain", nullptr},
  };
  for (const Row &r : rows)
  {
    const char *t = command_line_option_text(r.arg);
    if (r.text)
      EXPECT_STREQ(t, r.text) << r.arg;
    else
      EXPECT_EQ(t, nullptr) << r.arg;
  }
}

TEST(CommandLine, CopiesTitleAreaAndBlanking)
{
  Args a({"prog", "-a", "", "value"});
  char *arg0 = a.argv[0];
  a.store();
  ASSERT_EQ(get_command_line_argc(), 4);
  char **copy = get_command_line_argv();
  EXPECT_STREQ(copy[0], "prog");
  EXPECT_STREQ(copy[1], "-a");
  EXPECT_STREQ(copy[2], ""); // an empty argument stays empty and is never an option
  EXPECT_STREQ(copy[3], "value");
  EXPECT_EQ(copy[4], nullptr);
  EXPECT_NE(copy[1], a.argv[1]);
  // The original array: argv[0] keeps its text, the others read as empty strings.
  EXPECT_EQ(a.argv[0], arg0);
  EXPECT_STREQ(a.argv[0], "prog");
  for (int i = 1; i < 4; i++)
    EXPECT_STREQ(a.argv[i], "") << i;
  // The title area runs over all four strings (without the last terminator).
  EXPECT_EQ(get_process_title(), arg0);
  EXPECT_EQ(get_process_title_size(), int(strlen("prog") + 1 + 2 + 1 + 0 + 1 + 5));
  EXPECT_EQ(set_process_title("renamed"), 7);
  EXPECT_STREQ(get_process_title(), "renamed");
  EXPECT_EQ(set_process_title("x"), 1);
  for (int i = 1; i < 8; i++)
    EXPECT_EQ(arg0[i], 0) << i; // the rest of the previous title is cleared
  std::string longText(100, 'z');
  EXPECT_EQ(set_process_title(longText.c_str()), get_process_title_size() - 1);
  // The copies live on: a second store from the copy itself keeps the same strings.
  char *kept = copy[3];
  store_command_line(get_command_line_argc(), get_command_line_argv());
  EXPECT_EQ(get_command_line_argv()[3], kept);
  EXPECT_STREQ(get_command_line_argv()[3], "value");
  EXPECT_EQ(get_process_title(), arg0); // the title area is not re-measured from the copy
  EXPECT_EQ(get_command_line_argc(), 4);
  int pos = 1;
  EXPECT_STREQ(find_command_line_arg("a", pos), "");
}

TEST(CommandLine, GapInTheArgumentsEndsTheTitleArea)
{
  std::string first = "prog", second = "-b";
  char *argv[] = {first.data(), second.data(), nullptr};
  store_command_line(2, argv);
  EXPECT_EQ(get_process_title_size(), 4);
  EXPECT_STREQ(argv[1], ""); // points at the area's terminator
  EXPECT_EQ(argv[1], first.data() + 4);
  int pos = 1;
  EXPECT_STREQ(find_command_line_arg("b", pos), "");
}

TEST(CommandLine, EnvironmentIsCopiedAndUsable)
{
  setenv("VX_CMDLINE_TEST", "before", 1);
  store({"prog"});
  EXPECT_STREQ(getenv("VX_CMDLINE_TEST"), "before");
  // The process now reads its environment from the copy.
  bool found = false;
  for (char **e = environ; *e; e++)
    found |= strcmp(*e, "VX_CMDLINE_TEST=before") == 0;
  EXPECT_TRUE(found);
  setenv("VX_CMDLINE_TEST", "after", 1);
  EXPECT_STREQ(getenv("VX_CMDLINE_TEST"), "after");
  store({"prog"}); // a second store replaces the copies
  EXPECT_STREQ(getenv("VX_CMDLINE_TEST"), "after");
  unsetenv("VX_CMDLINE_TEST");
}

TEST(CommandLine, RestartUsesTheStoredCopy)
{
  EXPECT_EXIT(
    {
      Args a({"/bin/sh", "-c", "exit 7"});
      a.store();
      quit_application(0, true, nullptr);
    },
    ::testing::ExitedWithCode(7), "");
}

TEST(RandomSeed, MixAndSeeding)
{
  // The mix of zero inputs, worked by hand: 0 * k = 0; 0 ^ 0 = 0; + 0xB5297A4D; ...
  uint32_t x = 0xB5297A4Du;
  x ^= x << 8;
  x *= 0x1B56C4E9u;
  x ^= x >> 8;
  EXPECT_EQ(mix_random_seed(0, 0), x);
  EXPECT_EQ(mix_random_seed(5, 7), mix_random_seed(12, 0)); // the inputs are summed first
  EXPECT_NE(mix_random_seed(1, 0), mix_random_seed(2, 0));
  EXPECT_EQ(engine_random_seed, 1234567u);
  uint32_t s = engine_random_seed;
  int v = engine_rand();
  EXPECT_EQ(engine_random_seed, s * 1103515245u + 12345u);
  EXPECT_EQ(v, int((engine_random_seed >> 16) & 0x7FFF));
  init_random_seed();
  EXPECT_NE(engine_random_seed, s * 1103515245u + 12345u);
}

TEST(InitBase, RecordsTheMainThread)
{
  init_engine_base();
  init_engine_base(); // again: harmless
  EXPECT_TRUE(is_main_thread());
}
