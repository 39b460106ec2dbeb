// The text dump for people, and switching the profiler on from the settings: the frame loop's
// events reach the dump written when the profiler shuts down.
#include "profilerTestUtil.h"

#include <ioSys/vx_dataBlock.h>
#include <workCycle/vx_workCycle.h>

#include <fstream>
#include <sstream>
#include <stdlib.h>
#include <string>
#include <unistd.h>

using namespace proftest;

namespace
{
// The buffer is static, so 64 KB stay off the stack, and the returned string is a copy that the
// next call cannot overwrite. A dump that does not fit comes back cut at 65535 characters.
std::string text_dump()
{
  static char buf[1 << 16];
  profiler_format_text_dump(buf, sizeof(buf));
  return buf;
}

// A file that cannot be opened gives an empty string, so a missing dump shows up as a failed
// search in the caller.
std::string read_file(const std::string &path)
{
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string temp_dir()
{
  // mkdtemp replaces the X's in place, so the template must be a writable array; the result points
  // into it and is copied into the string on return.
  char tmpl[] = "/tmp/vx_profiler_test_XXXXXX";
  const char *d = mkdtemp(tmpl);
  return d ? d : "/tmp";
}

// The words of a line against a pattern of words, "#" standing for any number.
bool matches(const std::string &line, const std::vector<std::string> &pattern)
{
  std::vector<std::string> w = words(line);
  if (w.size() != pattern.size())
    return false;
  // "#" accepts a non-empty word made only of digits, dots and minus signs, so "0.010" passes, a
  // lone "-" passes too, and "ms," does not. Other pattern words must match exactly.
  for (size_t i = 0; i < w.size(); i++)
    if (pattern[i] == "#" ? w[i].find_first_not_of("-0123456789.") != std::string::npos || w[i].empty() : w[i] != pattern[i])
      return false;
  return true;
}

// The start must carry the indentation and the space after the name: "  act " finds the act line
// but not "    actScene ". The first match wins, and no match gives an empty string.
std::string line_of(const std::string &text, const std::string &start)
{
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.compare(0, start.size(), start) == 0)
      return l;
  return "";
}

DataBlock blk(const char *text)
{
  DataBlock b;
  std::string t = text;
  // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
  // used in a function that returns one.
  EXPECT_TRUE(b.loadFromText(t.c_str(), int(t.size()))) << text;
  return b;
}

// A frame with known durations: act 1.2 ms, draw with a child gui of 0.25 ms.
void known_frame()
{
  // Times are added in microseconds. gui is added while draw is open, which makes it draw's child,
  // and the closing tick moves the calls from the current count to the total.
  profiler_add_event_time(1200, "act");
  profiler_begin_event("draw");
  profiler_add_event_time(250, "gui");
  profiler_end_event();
  profiler_tick_frame(false);
}
} // namespace

TEST_F(ProfilerTest, TextDumpShowsOneIndentedLinePerEvent)
{
  known_frame();
  std::string t = text_dump();
  std::vector<std::string> lines;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  ASSERT_GE(lines.size(), 6u) << t;
  EXPECT_TRUE(
    matches(lines[0], {"profiler", "dump:", "frame", "mean", "#", "ms,", "deviation", "#", "ms,", "last", "#", "ms"}))
    << lines[0];
  EXPECT_EQ(lines[1], "thread 1");
  EXPECT_TRUE(matches(lines[2], {"event", "avg", "ms", "max", "ms", "last", "ms", "excl", "ms", "gpu", "avg", "gpu", "max",
                                  "calls", "total", "idle", "draws", "prims"}))
    << lines[2];
  struct Row
  {
    // The word patterns say nothing about indentation, so the start of each line is compared
    // separately: two spaces per level below the root.
    size_t line;
    const char *indent;
    std::vector<std::string> words;
  } rows[] = {
    {3, "~", {"~", "#", "#", "#", "#", "-", "-", "0", "1", "0", "-", "-"}},
    // 1.2 ms once in 120 frames: average 0.010 ms, maximum and last 1.200 ms.
    {4, "  act ", {"act", "0.010", "1.200", "1.200", "0.000", "-", "-", "0", "1", "0", "-", "-"}},
    {5, "  draw ", {"draw", "#", "#", "#", "#", "-", "-", "0", "1", "0", "-", "-"}},
    {6, "    gui ", {"gui", "0.002", "0.250", "0.250", "0.000", "-", "-", "0", "1", "0", "-", "-"}},
  };
  for (const Row &r : rows)
  {
    ASSERT_LT(r.line, lines.size());
    EXPECT_EQ(lines[r.line].compare(0, strlen(r.indent), r.indent), 0) << "line " << r.line << ": '" << lines[r.line] << "'";
    EXPECT_TRUE(matches(lines[r.line], r.words)) << "line " << r.line << ": '" << lines[r.line] << "'";
  }
  // Columns line up: every value column ends where the header's does.
  EXPECT_EQ(lines[4].size(), lines[2].size());
  // gui sits one level deeper than act yet its line is as long, so the indentation has to come out
  // of the name column.
  EXPECT_EQ(lines[6].size(), lines[2].size());
}

TEST_F(ProfilerTest, TextDumpCutsAtTheBufferAndNamesEveryThread)
{
  known_frame();
  // Joined before the dump, so the event is complete; it must be listed although its thread has
  // ended and no tick followed.
  std::thread([] { profiler_add_event_time(10, "worker"); }).join();
  std::string t = text_dump();
  EXPECT_NE(t.find("thread 2"), std::string::npos) << t;
  EXPECT_NE(t.find("  worker "), std::string::npos) << t;

  char small[16];
  // Filled with 'x' so that the terminator found at index 15 can only come from the call. The
  // return value leaves the terminator out: 15 for 16 bytes, and 0 for a size of 0.
  memset(small, 'x', sizeof(small));
  EXPECT_EQ(profiler_format_text_dump(small, sizeof(small)), 15);
  EXPECT_EQ(small[15], '\0');
  EXPECT_EQ(std::string(small), t.substr(0, 15));
  EXPECT_EQ(profiler_format_text_dump(small, 0), 0);
}

TEST_F(ProfilerTest, TextDumpFileIsWrittenWholeOrNotAtAll)
{
  known_frame();
  std::string dir = temp_dir(), path = dir + "/dump.txt";
  ASSERT_TRUE(profiler_write_text_dump(path.c_str()));
  std::string written = read_file(path);
  EXPECT_NE(written.find("  act "), std::string::npos) << written;
  // The temporary name beside the target must be gone once the write has succeeded.
  EXPECT_EQ(access((path + ".tmp").c_str(), F_OK), -1);

  std::string missing = dir + "/no such folder/dump.txt";
  EXPECT_FALSE(profiler_write_text_dump(missing.c_str()));
  EXPECT_FALSE(profiler_write_text_dump(""));
  // The file goes first, as rmdir removes only an empty directory.
  unlink(path.c_str());
  rmdir(dir.c_str());
}

TEST(ProfilerSettings, EnabledInstallsIntoTheFrameLoop)
{
  struct Case
  {
    const char *blk;
    bool installed, continuous, gpu;
  } cases[] = {
    {"", false, false, false},
    {"enabled:b=no\n", false, false, false},
    {"enabled:b=yes\n", true, true, false},
    {"enabled:b=yes\ncontinuous:b=no\ngpu:b=yes\n", true, false, true},
  };
  for (const Case &c : cases)
  {
    // Hooks and flags are global, so each case starts from a cleared state; otherwise the
    // continuous mode switched on by the third case could carry into the fourth.
    clear_work_cycle_hooks();
    profiler_set_continuous(false);
    profiler_set_gpu_timing(false);
    EXPECT_EQ(profiler_init_from_settings(blk(c.blk)), c.installed) << c.blk;
    EXPECT_EQ(has_work_cycle_hooks(profiler_work_cycle_hooks()), c.installed) << c.blk;
    EXPECT_EQ(profiler_is_continuous(), c.continuous) << c.blk;
    EXPECT_EQ(profiler_is_gpu_timing(), c.gpu) << c.blk;
  }
  clear_work_cycle_hooks();
}

namespace
{
struct ActingScene : VyxorGameScene
{
  void actScene() override {}
  void drawScene() override {}
  void beforeDrawScene(unsigned, float) override {}
};
} // namespace

// A profiled run: the frame loop's acts under the profiler from the settings; the shut-down
// (as the video start-up procedure calls it) writes the dump.
TEST(ProfilerSettings, AProfiledRunLeavesADumpAtShutDown)
{
  std::string dir = temp_dir(), path = dir + "/run.txt";
  std::string text = "enabled:b=yes\ndumpFile:t=\"" + path + "\"\n";
  application_active = true;
  // Starts from no events and a disabled profiler, because the call counts checked below must come
  // from this run alone.
  profiler_shutdown();
  profiler_set_enabled(false);
  ASSERT_TRUE(profiler_init_from_settings(blk(text.c_str())));
  ActingScene scene;
  select_game_scene(&scene);
  for (int frame = 0; frame < 5; frame++)
  {
    // Each pass's two acts are rolled up by the tick of the next pass. With the tick after the
    // acts, none would be left pending at the end.
    profiler_work_cycle_hooks().profilerTickFrame(true);
    work_cycle_act();
    work_cycle_act();
  }
  profiler_work_cycle_hooks().profilerShutdown();
  // Deselected before the local scene goes out of scope.
  select_game_scene(nullptr);
  clear_work_cycle_hooks();

  std::string dump = read_file(path);
  // The first tick switched profiling on; four frames were rolled up (8 calls) and the fifth
  // holds its 2 calls.
  EXPECT_TRUE(matches(line_of(dump, "  act "), {"act", "#", "#", "#", "#", "-", "-", "2", "8", "0", "-", "-"})) << dump;
  EXPECT_NE(line_of(dump, "    actScene "), "") << dump;
  EXPECT_EQ(profiler::node_pool_stats().used, 0) << "the shut-down freed the trees";
  unlink(path.c_str());
  rmdir(dir.c_str());
}
