// Log lines, log files, filters and the sinks' failure reports.
#include "logTestUtil.h"

#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <ioSys/vx_genIo.h>
#include <util/vx_safeArg.h>

#include <iterator>
#include <thread>

using namespace std::string_literals;

TEST_F(LogFolderTest, DatedFileNameFromFolderForm)
{
  struct Case
  {
    const char *suffix;
    const char *ext;
  } cases[] = {{"/", "txt"}, {"/#", "clog"}};
  for (const Case &c : cases)
  {
    // A path that ends in "/" asks for a dated name inside that folder, and "/#" for the same with
    // the extension "clog", the scrambled form that ScrambledLogReadsBackThroughTail reads.
    std::string arg = dir + c.suffix;
    start_log_files(arg.c_str(), true, false, 0, false);
    std::string path = get_main_log_file_path();
    ASSERT_TRUE(full_match(path,
      re_quote(dir) + "/\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d__" + std::to_string(getpid()) + "\\." + c.ext))
      << path;
    LocalTime lt{};
    get_local_time(&lt);
    // The year starts after the folder and its slash. The finer fields are checked by pattern
    // only, since the clock may have moved on since the log started.
    EXPECT_EQ(std::stoi(path.substr(dir.size() + 1, 4)), lt.year);
    EXPECT_EQ(get_fatal_log_file_path(), path + ".fatal");
    EXPECT_EQ(get_log_directory(), dir + "/");
    EXPECT_EQ(get_crash_dump_path(), path);
  }
}

TEST_F(LogFolderTest, HeaderThenLinesWithTimePrefixAndTags)
{
  startAt("main.txt");
  logdbg("hello %d", 5);
  logerr("bad %s", "thing");
  logwarn("careful");
  logremark("remark");
  logmessage(make_log_tag("LAG "), "lagging");
  // The zero byte in the fourth place shows as a space, and another space ends the tag, hence the
  // two spaces in "ABC  short tag".
  logmessage(make_log_tag('A', 'B', 'C', 0), "short tag");
  // The position is used up by the next line: "with position" carries it, with the leading "../"
  // steps removed, and "after position" does not.
  set_log_context_file_line("../../../../prog/engine2/ioSys/datablk", 77, 0, true);
  logerr("with position");
  logdbg("after position");

  std::string t = mainText();
  std::string header = "BUILD TIMESTAMP:   "s + __DATE__ + " ";
  ASSERT_EQ(t.compare(0, header.size(), header), 0) << t;
  std::vector<std::string> lines = split_lines(body());
  const char *expected[] = {
    R"(^ +\d+\.\d\d \[D\]  hello 5$)",
    R"(^ +\d+\.\d\d \[E\]  bad thing$)",
    R"(^ +\d+\.\d\d \[W\]  careful$)",
    R"(^ +\d+\.\d\d \[R\]  remark$)",
    R"(^ +\d+\.\d\d LAG  lagging$)",
    R"(^ +\d+\.\d\d ABC  short tag$)",
    R"(^ +\d+\.\d\d \[E\]  \. prog/engine2/ioSys/datablk,77: with position$)",
    R"(^ +\d+\.\d\d \[D\]  after position$)",
  };
  ASSERT_EQ(lines.size(), std::size(expected)) << t;
  for (size_t i = 0; i < lines.size(); i++)
    EXPECT_TRUE(full_match(lines[i], expected[i])) << lines[i];
  // Seconds are at least three characters wide and keep the hundredths.
  EXPECT_TRUE(full_match(lines[0], R"(^ {1,2}\d{1,2}\.\d\d .*|^\d{3,}\.\d\d .*)")) << lines[0];
}

TEST_F(LogFolderTest, NoNewlineAndContinuation)
{
  startAt("main.txt");
  debug_printf_no_newline("abc");
  logdbg("def");
  // This holds for one line: "first" stays open, and " second" ends the line, so the switch does
  // not have to be turned back on.
  set_log_newline(false);
  logerr("first");
  logerr(" second");
  // The last argument, false, leaves the next line open, so "ghi" and "jkl" share one line and one
  // position.
  set_log_context_file_line("x.cpp", 3, 0, false);
  logdbg("ghi");
  logdbg("jkl");
  logdbg("end");
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(full_match(lines[0], R"(^ +\d+\.\d\d \[D\]  abcdef$)")) << lines[0];
  // A continuation line of level 1 still shows its tag, but no time.
  EXPECT_TRUE(full_match(lines[1], R"(^ +\d+\.\d\d \[E\]  first\[E\]   second$)")) << lines[1];
  EXPECT_TRUE(full_match(lines[2], R"(^ +\d+\.\d\d \[D\]  \. x\.cpp,3: ghijkl$)")) << lines[2];
  EXPECT_TRUE(full_match(lines[3], R"(^ +\d+\.\d\d \[D\]  end$)")) << lines[3];
}

TEST_F(LogFolderTest, TimestampsOffAndWallClock)
{
  startAt("main.txt");
  // Without time stamps a debug line loses its tag too and is the bare text; a warning keeps its
  // tag.
  setup_log_timestamps(false, false, 0);
  logdbg("plain");
  logwarn("tagged");
  // The last argument is the number of decimals after the seconds: 2 gives "12:34:56.78", 0 gives
  // "12:34:56".
  setup_log_timestamps(true, true, 2);
  logdbg("clock");
  setup_log_timestamps(true, true, 0);
  logdbg("clock0");
  log_check_point("./a/b.cpp", 9);
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "plain");
  EXPECT_EQ(lines[1], "[W]  tagged");
  EXPECT_TRUE(full_match(lines[2], R"(^[ 12]\d:[0-5]\d:[0-5]\d\.\d\d \[D\]  clock$)")) << lines[2];
  EXPECT_TRUE(full_match(lines[3], R"(^[ 12]\d:[0-5]\d:[0-5]\d \[D\]  clock0$)")) << lines[3];
  EXPECT_TRUE(full_match(lines[4], R"(^[ 12]\d:[0-5]\d:[0-5]\d \[D\]  cp: a/b\.cpp,9$)")) << lines[4];
}

TEST_F(LogFolderTest, ThreadIndicesAnnounceWorkers)
{
  startAt("main.txt");
  set_log_thread_ids(true);
  logdbg("from main");
  auto worker = [](const char *name) {
    set_thread_log_name(name);
    logdbg("hi from %s", name);
    logdbg("again");
    set_thread_log_name(nullptr);
  };
  // Each worker is joined before the next one starts, which fixes both the order of the lines and
  // the indices 01 and 02.
  std::thread(worker, "first").join();
  std::thread(worker, "second").join();
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), 7u) << body();
  EXPECT_TRUE(full_match(lines[0], R"(^ +\d+\.\d\d \[D\]  from main$)")) << lines[0];
  EXPECT_EQ(lines[1], "---$01 first ---");
  EXPECT_TRUE(full_match(lines[2], R"(^ +\d+\.\d\d \[D\]  \$01 hi from first$)")) << lines[2];
  EXPECT_TRUE(full_match(lines[3], R"(^ +\d+\.\d\d \[D\]  \$01 again$)")) << lines[3];
  EXPECT_EQ(lines[4], "---$02 second ---");
  EXPECT_TRUE(full_match(lines[5], R"(^ +\d+\.\d\d \[D\]  \$02 hi from second$)")) << lines[5];
}

// A thread name or a source position longer than a line cuts the prefix, never the buffer.
TEST_F(LogFolderTest, OverlongThreadNameAndSourcePositionAreCut)
{
  startAt("main.txt");
  set_log_thread_ids(true);
  std::string name(9000, 'n');
  std::string file(9000, 'f');
  std::thread([&] {
    set_thread_log_name(name.c_str());
    logdbg("after a long name");
    // The name and the file are both longer than the 8192-byte line buffer, so writing the head
    // without a limit would run past it.
    set_log_context_file_line(file.c_str(), 7, 0, true);
    logdbg("after a long file");
    set_thread_log_name(nullptr);
  }).join();
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), 3u) << body().size();
  // The announcement keeps 255 characters of the name (indices count on across tests).
  EXPECT_TRUE(full_match(lines[0], "^---\\$[0-9A-F]{2} " + name.substr(0, 255) + " ---$")) << lines[0].substr(0, 80);
  EXPECT_TRUE(full_match(lines[1], R"(^ +\d+\.\d\d \[D\]  \$[0-9A-F]{2} after a long name$)")) << lines[1].substr(0, 80);
  EXPECT_LT(lines[2].size(), 8192u);
  // "after a long file" has 17 characters: the cut falls in the line's head, and the message after
  // it stays whole.
  EXPECT_EQ(lines[2].compare(lines[2].size() - 17, 17, "after a long file"), 0) << lines[2].substr(0, 80);
}

TEST_F(LogFolderTest, LinesOfManyThreadsNeverInterleave)
{
  startAt("main.txt");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; i++)
        logdbg("thread %d line %d %s", t, i, "payload-payload-payload-payload");
    });
  for (auto &th : threads)
    th.join();
  std::vector<std::string> lines = split_lines(body());
  // Four threads of 200 lines. A line torn by another thread would break the pattern or the count;
  // the order between threads is left open.
  ASSERT_EQ(lines.size(), 800u);
  for (const std::string &l : lines)
    ASSERT_TRUE(full_match(l, R"(^ +\d+\.\d\d \[D\]  thread \d line \d+ payload-payload-payload-payload$)")) << l;
}

TEST_F(LogFolderTest, FatalLineIsCopiedToFatalFileOnly)
{
  std::string path = startAt("main.txt");
  logfatal_line("fatal %d", 1);
  logerr("error line");
  logwarn("warning line");
  // No flush comes before this read, so a fatal line must have reached its file when logfatal_line
  // returns, while the main file is read through body, which flushes.
  std::string fatal = read_file(path + ".fatal");
  ASSERT_FALSE(fatal.empty());
  EXPECT_EQ(fatal.back(), '\n');
  EXPECT_TRUE(full_match(fatal.substr(0, fatal.size() - 1), R"(^ +\d+\.\d\d \[F\]  fatal 1$)")) << fatal;
  EXPECT_EQ(count_of(body(), "[F]  fatal 1"), 1);
  // The launcher's form has no error or warning files.
  EXPECT_FALSE(file_present(dir + "/logerr"));
  set_log_copy_to_level_files(false);
  logfatal_line("not copied");
  EXPECT_EQ(read_file(path + ".fatal"), fatal);
}

TEST_F(LogFolderTest, FolderFormWritesLevelFilesAndMarker)
{
  start_log_files_in_folder("some/app", (dir + "/logs").c_str(), false);
  std::string base = dir + "/logs/app";
  EXPECT_EQ(get_main_log_file_path(), base + "/debug");
  EXPECT_EQ(get_log_directory(), base + "/");
  logdbg("debug line");
  logerr("error line");
  logwarn("warning line");
  logmessage(make_log_tag("RSRT"), "channel line");
  logfatal_line("fatal line");
  flush_log_files();
  std::string main = read_file(base + "/debug"), err = read_file(base + "/logerr"), warn = read_file(base + "/logwarn");
  for (const char *l : {"debug line", "error line", "warning line", "channel line", "fatal line"})
    EXPECT_EQ(count_of(main, l), 1) << l;
  EXPECT_EQ(count_of(err, "[E]  error line"), 1);
  // Every message above contains "line" once, so a count of 1 shows that no other level got into
  // this file.
  EXPECT_EQ(count_of(err, "line"), 1) << err;
  EXPECT_EQ(count_of(warn, "[W]  warning line"), 1);
  EXPECT_EQ(count_of(warn, "line"), 1) << warn;
  EXPECT_EQ(count_of(read_file(base + "/fatalerr"), "[F]  fatal line"), 1);
  EXPECT_EQ(read_file(dir + "/logs/last_debug"), base + "/");
}

TEST_F(LogFolderTest, DatedFolderForm)
{
  start_log_files_in_folder("app", (dir + "/").c_str(), true);
  std::string p = get_main_log_file_path();
  // The folder was given with its own slash and another is added, hence "//" in the path.
  EXPECT_TRUE(full_match(p, re_quote(dir) + R"(//app-\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d/debug)")) << p;
}

TEST_F(LogFolderTest, ReopenAfterCloseAppendsSeparatorWithoutHeader)
{
  startAt("main.txt");
  logdbg("before");
  close_log_files();
  // Logging after a close opens the same file again by itself; the earlier lines stay, and the
  // separator stands in place of a second header.
  logdbg("after");
  std::string t = mainText();
  EXPECT_EQ(count_of(t, "BUILD TIMESTAMP"), 1);
  size_t before = t.find("before\n"), sep = t.find("\n-------\n\n"), after = t.find("after\n");
  ASSERT_NE(sep, std::string::npos) << t;
  EXPECT_LT(before, sep);
  EXPECT_LT(sep, after);
}

TEST_F(LogFolderTest, AppendModeKeepsOldContent)
{
  std::string path = dir + "/main.txt";
  {
    std::ofstream f(path);
    f << "old content\n";
  }
  startAt("main.txt", true);
  logdbg("new");
  std::string t = mainText();
  // rfind with position 0 is a test for a prefix. A fresh start in append mode writes the
  // separator and a header, unlike a reopen after a close, which writes the separator alone.
  EXPECT_EQ(t.rfind("old content\n\n-------\n\nBUILD TIMESTAMP:   ", 0), 0u) << t;
  EXPECT_EQ(count_of(t, "[D]  new"), 1);
  // Without append the old file goes.
  close_log_files();
  startAt("main.txt", false);
  logdbg("fresh");
  t = mainText();
  EXPECT_EQ(count_of(t, "old content"), 0);
  EXPECT_EQ(t.rfind("BUILD TIMESTAMP", 0), 0u);
}

TEST_F(LogFolderTest, StarPathWritesToStandardOutput)
{
  testing::internal::CaptureStdout();
  // The log starts after the capture has begun, and it is flushed and closed before the capture
  // ends, or the line could miss the captured text.
  start_log_files("*", true, false, 0, false);
  logdbg("to stdout");
  flush_log_files();
  close_log_files();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(count_of(out, "[D]  to stdout\n"), 1) << out;
}

TEST_F(LogFolderTest, NullPathSetsUpOnlyTheFatalFile)
{
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  // With a null path the fatal file is created in the current folder, so the test moves into its
  // own first. It goes back before the checks on the paths, so a failed one cannot leave later
  // tests in a folder that is gone.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  start_log_files(nullptr, true, false, 0, false);
  logdbg("dropped");
  logfatal_line("kept");
  ASSERT_EQ(chdir(cwd), 0);
  EXPECT_STREQ(get_main_log_file_path(), "");
  char real[1024];
  // The log reports the resolved folder, while dir may contain a symbolic link, so dir is resolved
  // before the comparison.
  ASSERT_NE(realpath(dir.c_str(), real), nullptr);
  EXPECT_EQ(get_fatal_log_file_path(), std::string(real) + "/fatalerr");
  EXPECT_EQ(count_of(read_file(get_fatal_log_file_path()), "[F]  kept"), 1);
}

TEST_F(LogFolderTest, ChannelFiltersAndHook)
{
  startAt("main.txt");
  const int lag = int(make_log_tag("LAG ")), rsrt = int(make_log_tag("RSRT"));
  Tab<int> disabled;
  disabled.push_back(lag);
  set_log_channel_filters(nullptr, &disabled, nullptr);
  EXPECT_FALSE(log_channel_enabled(uint32_t(lag)));
  EXPECT_TRUE(log_channel_enabled(uint32_t(rsrt)));
  EXPECT_FALSE(log_channel_enabled(LOG_NEVER));
  logmessage(uint32_t(lag), "lag hidden");
  logmessage(uint32_t(rsrt), "rsrt shown 1");

  // A non-empty enabled list wins: only its values are logged, levels included.
  Tab<int> enabled;
  enabled.push_back(rsrt);
  set_log_channel_filters(&enabled, &disabled, nullptr);
  logdbg("debug hidden");
  logmessage(uint32_t(rsrt), "rsrt shown 2");

  // Empty tables clear.
  Tab<int> empty;
  set_log_channel_filters(&empty, &empty, nullptr);
  logmessage(uint32_t(lag), "lag shown");

  // The hook replaces the lists' answer and sees the source position.
  static std::string seen;
  // The hook has no captures, since only then does a lambda convert to the plain function pointer
  // that set_log_filter_hook takes; that is why seen is static.
  auto hook = [](uint32_t v, const char *format, const SafeFmtArg *, int count, const char *file, int line) -> int {
    seen += std::to_string(v) + ":" + format + ":" + std::to_string(count) + ":" + (file ? file : "-") + ":" +
            std::to_string(line) + ";";
    return v == LOGLEVEL_WARN ? 1 : 0;
  };
  set_log_channel_filters(nullptr, &disabled, nullptr);
  EXPECT_EQ(set_log_filter_hook(hook), nullptr);
  set_log_context_file_line("f.cpp", 5, 0, true);
  logwarn("warn %d", 1);
  logerr("err hidden");
  logmessage(LOG_NEVER, "never");
  // Setting a hook returns the one before it. The plus turns the lambda into a function pointer
  // for the comparison.
  EXPECT_EQ(set_log_filter_hook(nullptr), +hook);
  logdbg("plain again");

  std::string b = body();
  for (const char *l : {"rsrt shown 1", "rsrt shown 2", "lag shown", "warn 1", "plain again"})
    EXPECT_EQ(count_of(b, l), 1) << l;
  for (const char *l : {"lag hidden", "debug hidden", "err hidden", "never"})
    EXPECT_EQ(count_of(b, l), 0) << l;
  // Value 2 with one argument and the position, then value 1 with none: the position went with the
  // first line. LOG_NEVER is turned down before the hook is asked.
  EXPECT_EQ(seen, "2:warn %d:1:f.cpp:5;1:err hidden:0:-:5;");
  // The filtered line did not leave its position to the next one.
  EXPECT_EQ(count_of(b, "f.cpp"), 1);
}

TEST_F(LogFolderTest, LineMayBeWrittenAnswersBeforeAnyWorkForTheLine)
{
  char cwd[1024];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  start_log_files(nullptr, true, false, 0, false); // no main file: debug lines go nowhere
  EXPECT_FALSE(log_line_may_be_written(LOGLEVEL_DEBUG));
  // The answer depends on the files as well as the filters: without a main file neither debug
  // lines nor this tag have anywhere to go, so a caller can skip formatting them.
  EXPECT_FALSE(log_line_may_be_written(make_log_tag("RSRT")));
  EXPECT_TRUE(log_line_may_be_written(LOGLEVEL_ERR)); // the level files take it
  ASSERT_EQ(chdir(cwd), 0);

  startAt("main.txt");
  EXPECT_TRUE(log_line_may_be_written(LOGLEVEL_DEBUG));
  EXPECT_FALSE(log_line_may_be_written(LOG_NEVER));
  Tab<int> disabled;
  disabled.push_back(LOGLEVEL_DEBUG);
  set_log_channel_filters(nullptr, &disabled, nullptr);
  EXPECT_FALSE(log_line_may_be_written(LOGLEVEL_DEBUG));
  // A hook decides from the line itself, so the answer is yes, and the hook is not asked.
  static int asked = 0;
  set_log_filter_hook([](uint32_t, const char *, const SafeFmtArg *, int, const char *, int) -> int { return ++asked, 1; });
  EXPECT_TRUE(log_line_may_be_written(LOGLEVEL_DEBUG));
  EXPECT_EQ(asked, 0);
}

TEST_F(LogFolderTest, LongMessagesUseTheHeap)
{
  startAt("main.txt");
  std::string big(20000, 'x');
  logdbg("%s!", big.c_str());
  debug_printf("%s?", big.c_str());
  // This is longer than the limit of 1,048,576, so the tail is lost: 1,100,000 less 1,048,576
  // leaves 51,424 characters unwritten. The 20,000 of big only pass the line buffer and stay
  // whole.
  std::string huge(1100000, 'y');
  logdbg("%s", huge.c_str());
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(count_of(lines[0], big + "!"), 1);
  EXPECT_EQ(count_of(lines[1], big + "?"), 1);
  // Cut at the heap limit of one mebibyte.
  size_t ys = lines[2].size() - lines[2].find('y');
  EXPECT_EQ(ys, 1048576u);
}

// A ready-made text logged as ("%s", text) takes a shortcut past the formatter: its line must be
// the one the formatter writes for the same text ("%s%s" with an empty second part), at every
// length around the line buffer's end and with every kind of line head.
TEST_F(LogFolderTest, ReadyMadeTextLinesEqualFormattedLines)
{
  struct Case
  {
    const char *what;
    bool timestamps, position;
    uint32_t value;
  };
  const Case heads[] = {
    {"bare debug line", false, false, LOGLEVEL_DEBUG},
    {"tag without a time", false, false, LOGLEVEL_WARN},
    {"time and tag", true, false, LOGLEVEL_DEBUG},
    {"source position", false, true, make_log_tag("RSRT")},
    {"time, tag and source position", true, true, LOGLEVEL_ERR},
  };
  // 8192 bytes a line, one kept for the newline: the edge lies near 8190 less the head.
  const int lengths[] = {0, 1, 17, 8000, 8150, 8170, 8175, 8176, 8177, 8178, 8179, 8180, 8181, 8182, 8183, 8184, 8185, 8186,
    8187, 8188, 8189, 8190, 8191, 8192, 8193, 9000, 20000};
  auto text_of = [](int len) {
    std::string text(size_t(len), 'a');
    // Neighbouring letters differ, and the first letter depends on the length, so a shifted, lost
    // or repeated piece shows up: length 17 starts with 'a' + 17, an 'r'.
    for (int i = 0; i < len; i++)
      text[i] = char('a' + (i * 7 + len) % 26);
    return text;
  };
  set_log_copy_to_level_files(false);
  int n = 0;
  for (const Case &h : heads)
  {
    const std::string path = dir + "/heads" + std::to_string(n++) + ".txt";
    start_log_files(path.c_str(), h.timestamps, false, 0, false);
    for (int len : lengths)
      for (int way = 0; way < 2; way++)
      {
        const std::string text = text_of(len);
        if (h.position)
          set_log_context_file_line("./src/some/file.cpp", 1234, 0, true);
        if (way == 0)
          logmessage(h.value, "%s", text.c_str());
        else
          logmessage(h.value, "%s%s", text.c_str(), "");
      }
    close_log_files();
    std::string t = read_file(path);
    std::vector<std::string> lines = split_lines(t.substr(t.find("\n\n") + 2));
    // Two lines for each length, at 2i and 2i + 1. Length 0 without a head gives empty lines, and
    // the pairs stay in step because split_lines keeps those.
    ASSERT_EQ(lines.size(), 2 * std::size(lengths)) << h.what;
    for (size_t i = 0; i < std::size(lengths); i++)
    {
      std::string a = lines[2 * i], b = lines[2 * i + 1];
      // The cut removes everything up to the decimal point and its two digits: "  0.12 [E]  ..."
      // becomes " [E]  ...".
      if (h.timestamps) // the two lines may lie a hundredth of a second apart
        for (std::string *l : {&a, &b})
          l->erase(0, l->find('.') + 3);
      EXPECT_EQ(a, b) << h.what << ", length " << lengths[i];
      // Lines too long for the buffer are built on the heap, never cut.
      const std::string &l = lines[2 * i];
      EXPECT_TRUE(l.size() >= size_t(lengths[i]) && l.compare(l.size() - lengths[i], lengths[i], text_of(lengths[i])) == 0)
        << h.what << ", length " << lengths[i];
    }
  }
}

// Without a time stamp a line's head is its tag (none for debug lines) and its source position,
// as printf writes "%c%c%c%c " and ". %s,%d: ", the whole head cut at 8127 bytes.
TEST_F(LogFolderTest, LineHeadsWithoutTimeAreWhatPrintfWrites)
{
  const std::string long_name = "dir/" + std::string(9000, 'n') + ".cpp";
  // Returns the last len characters of long_name. The lengths used with it start among the "n"s,
  // so no leading dot or slash gets stripped and the head's size can be worked out.
  auto suffix = [&](size_t len) { return long_name.c_str() + long_name.size() - len; };
  struct Case
  {
    uint32_t value;
    const char *file; // as given to set_log_context_file_line; null for none
    int line;
  };
  const uint32_t odd_tag = make_log_tag('A', 'B', 0, 'D');
  // A debug head is ". ", the name and ",5: ", so a name of 8120 gives 2 + 8120 + 4 = 8126. The
  // warning tag adds 5 bytes: 5 + 2 + 8116 + 4 = 8127 just fits.
  const Case cases[] = {
    {LOGLEVEL_DEBUG, nullptr, 0},
    {LOGLEVEL_WARN, nullptr, 0},
    {LOGLEVEL_ERR, "src/a.cpp", 12},
    {odd_tag, "./../x\\y.cpp", -7},
    {LOGLEVEL_DEBUG, "./", 2147483647},
    {make_log_tag("RSRT"), "b.cpp", -2147483647 - 1},
    // heads of 8126, 8127 and 8128 bytes: the last one loses a byte
    {LOGLEVEL_DEBUG, suffix(8120), 5},
    {LOGLEVEL_DEBUG, suffix(8121), 5},
    {LOGLEVEL_DEBUG, suffix(8122), 5},
    {LOGLEVEL_WARN, suffix(8116), 5},
    {LOGLEVEL_REMARK, suffix(8200), 123},
    {LOGLEVEL_WARN, long_name.c_str(), 5},
  };
  auto expected_head = [](const Case &c) {
    std::string head;
    if (c.value != LOGLEVEL_DEBUG)
    {
      static const char *const levels[] = {"[F] ", "[E] ", "[W] ", "[D] ", "[R] "};
      char t[8];
      if (c.value <= LOGLEVEL_REMARK)
        snprintf(t, sizeof(t), "%s ", levels[c.value]);
      else // a zero byte of a tag shows as a space
      {
        // The lowest byte comes first; odd_tag's zero third byte gives "AB D ".
        auto ch = [&](int i) { return char(c.value >> (8 * i)) ? char(c.value >> (8 * i)) : ' '; };
        snprintf(t, sizeof(t), "%c%c%c%c ", ch(0), ch(1), ch(2), ch(3));
      }
      head += t;
    }
    if (c.file)
    {
      const char *f = c.file;
      // The whole run of leading dots and slashes goes: "./" becomes an empty name, whose head is
      // ". ,2147483647: ", while a backslash further inside a name stays.
      while (*f == '.' || *f == '/' || *f == '\\')
        f++;
      std::vector<char> b(strlen(f) + 40);
      snprintf(b.data(), b.size(), ". %s,%d: ", f, c.line);
      head += b.data();
    }
    return head.substr(0, 8127);
  };
  start_log_files((dir + "/heads.txt").c_str(), false, false, 0, false);
  set_log_copy_to_level_files(false);
  for (const Case &c : cases)
  {
    // A position is set only for the cases that have one; the line before has used up its own, so
    // none carries over.
    if (c.file)
      set_log_context_file_line(c.file, c.line, 0, true);
    logmessage(c.value, "the text");
  }
  std::vector<std::string> lines = split_lines(body());
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); i++)
    EXPECT_TRUE(lines[i] == expected_head(cases[i]) + "the text")
      << "case " << i << ": " << lines[i].substr(0, 60) << "... (" << lines[i].size() << " bytes)";
}

TEST_F(LogFolderTest, ChannelListsSkipEmptyEntriesAndKeepTheirFirst32)
{
  startAt("main.txt");
  const int lag = int(make_log_tag("LAG ")), rsrt = int(make_log_tag("RSRT")), late = int(make_log_tag("LATE"));
  Tab<int> disabled;
  disabled.push_back(-1);
  disabled.push_back(lag);
  // The -1 entries are skipped but still take up places: one, then lag, then 30 more make 32,
  // which puts late just outside.
  for (int i = 0; i < 30; i++)
    disabled.push_back(-1);
  disabled.push_back(late); // the 33rd entry: beyond the table
  set_log_channel_filters(nullptr, &disabled, nullptr);
  EXPECT_FALSE(log_channel_enabled(uint32_t(lag)));
  EXPECT_TRUE(log_channel_enabled(uint32_t(late)));
  EXPECT_TRUE(log_channel_enabled(uint32_t(rsrt)));

  // An enabled table of empty entries only is an empty one: the disabled table decides.
  Tab<int> blanks;
  blanks.push_back(-1);
  blanks.push_back(-1);
  set_log_channel_filters(&blanks, &disabled, nullptr);
  EXPECT_TRUE(log_channel_enabled(LOGLEVEL_DEBUG));
  EXPECT_FALSE(log_channel_enabled(uint32_t(lag)));

  Tab<int> enabled;
  enabled.push_back(-1);
  enabled.push_back(rsrt);
  set_log_channel_filters(&enabled, &disabled, nullptr);
  EXPECT_TRUE(log_channel_enabled(uint32_t(rsrt)));
  // An enabled list with a real entry decides alone: debug lines are not in it and are off, though
  // the disabled list does not name them.
  EXPECT_FALSE(log_channel_enabled(LOGLEVEL_DEBUG));
  EXPECT_FALSE(log_channel_enabled(LOG_NEVER));

  set_log_channel_filters(nullptr, nullptr, nullptr);
  EXPECT_TRUE(log_channel_enabled(uint32_t(lag)));
  EXPECT_TRUE(log_channel_enabled(LOGLEVEL_DEBUG));
}

TEST_F(LogFolderTest, ScrambledLogReadsBackThroughTail)
{
  start_log_files((dir + "/#").c_str(), true, false, 0, false);
  logdbg("secret-ish line");
  std::string raw = mainText();
  // Neither the message nor the header can be found in the raw file, so the line is checked
  // through read_log_tail, which descrambles it.
  EXPECT_EQ(count_of(raw, "secret-ish"), 0);
  EXPECT_EQ(count_of(raw, "BUILD TIMESTAMP"), 0);
  char tail[4096];
  int n = read_log_tail(tail, sizeof(tail));
  ASSERT_GT(n, 0);
  std::string t(tail, size_t(n));
  EXPECT_EQ(count_of(t, "[D]  secret-ish line\n"), 1) << t;
  // The tail starts on a key boundary, so a short read still descrambles.
  n = read_log_tail(tail, 30);
  EXPECT_LE(n, 30);
}

TEST_F(LogFolderTest, PlainTailReturnsTheLastBytes)
{
  startAt("main.txt");
  logdbg("line one");
  logdbg("line two");
  char tail[100];
  // 9 is the length of "line two" with its newline, so the tail starts exactly at that line. Lines
  // still buffered count too: no flush is asked for before the call.
  int n = read_log_tail(tail, 9);
  EXPECT_EQ(std::string(tail, size_t(n)), "line two\n");
  close_log_files();
  start_log_files(nullptr, true, false, 0, false);
  EXPECT_EQ(read_log_tail(tail, 100), 0);
}

TEST_F(LogFolderTest, CrashDumpName)
{
  std::string path = startAt("main.txt");
  // Until this call the dump path is the main log's path, as DatedFileNameFromFolderForm checks;
  // the call appends a time and ".dmp" and logs the new name with the fatal tag.
  setupCrashDumpFileName();
  std::string dump = get_crash_dump_path();
  EXPECT_TRUE(full_match(dump, re_quote(path) + R"(-\d\d\.\d\d\.\d\d\.dmp)")) << dump;
  EXPECT_EQ(count_of(body(), "[F]  setupCrashDumpFileName dbgCrashDumpPath = '" + dump + "'"), 1);
}

TEST_F(LogFolderTest, UnopenableFileIsReportedAndDropped)
{
  {
    // A plain file stands where the log path needs a folder, so the folder cannot be made and the
    // open fails.
    std::ofstream f(dir + "/file");
    f << "x";
  }
  testing::internal::CaptureStderr();
  start_log_files((dir + "/file/sub/main.txt").c_str(), true, false, 0, false);
  logdbg("one");
  logdbg("two");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "log: cannot open log file '" + dir + "/file/sub/main.txt'"), 1) << err;
}

TEST_F(LogFolderTest, FullDiskIsReportedOnceAndLoggingGoesOn)
{
  testing::internal::CaptureStderr();
  start_log_files("/dev/full", true, false, 0, true); // append: never delete the device
  // Writing to /dev/full fails with a "no space" error. Flushing each line brings that failure up
  // during the loop, where buffered lines would meet it only later, and still one report is
  // allowed.
  set_log_always_flush(true);
  for (int i = 0; i < 5; i++)
    logdbg("line %d", i);
  set_log_always_flush(false);
  close_log_files();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "log: cannot write log file '/dev/full'"), 1) << err;
}

TEST(LogMisc, GlobalFlagSuspend)
{
  EXPECT_FALSE(get_global_flag());
  set_global_flag(true);
  {
    GlobalFlagSuspend s;
    EXPECT_FALSE(get_global_flag());
  }
  EXPECT_TRUE(get_global_flag());
  // The second round starts from false: the object has to put back the value it found, not simply
  // set true.
  set_global_flag(false);
  {
    GlobalFlagSuspend s;
    EXPECT_FALSE(get_global_flag());
  }
  EXPECT_FALSE(get_global_flag());
}

TEST(LogMisc, ConsoleMirror)
{
  // (FILE *)-1 is the start value, and it is put back before f is closed, so that the mirror is
  // not left with a closed stream.
  EXPECT_EQ(get_console_mirror_file(), (FILE *)-1);
  // mkstemp writes the final name over the X characters, so path has to be a writable array.
  char path[] = "/tmp/vx_console_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  FILE *f = fdopen(fd, "w");
  set_console_mirror_file(f);
  console_printf("value=%d;", 42);
  console_write("text;");
  set_console_mirror_file((FILE *)-1);
  fclose(f);
  EXPECT_EQ(read_file(path), "value=42;text;");
  unlink(path);
}

TEST_F(LogFolderTest, AlwaysAndTemporaryFlush)
{
  std::string path = startAt("main.txt");
  logdbg("buffered");
  EXPECT_EQ(count_of(read_file(path), "buffered"), 0); // the stdio sink batches
  set_log_always_flush(true);
  // Turning the switch on also writes out what was already waiting: "buffered" reaches the file
  // with no further line logged.
  EXPECT_EQ(count_of(read_file(path), "buffered"), 1);
  logdbg("flushed at once");
  EXPECT_EQ(count_of(read_file(path), "flushed at once"), 1);
  set_log_always_flush(false);
  set_log_flush_temporarily(true);
  logdbg("temporarily");
  EXPECT_EQ(count_of(read_file(path), "temporarily"), 1);
  set_log_flush_temporarily(false);
  logdbg("batched again");
  // Ending the temporary mode brings batching back, so the short line stays in the buffer and the
  // file does not show it yet.
  EXPECT_EQ(count_of(read_file(path), "batched again"), 0);
}

namespace
{
// A stand-in for the asynchronous writer the stream layer installs.
struct RecordingSave : IGenSave
{
  // The log creates the writer through the factory and deletes it, so the test sees it only
  // through these statics. text must point to a living string before the first write.
  static inline std::string *text = nullptr;
  static inline int flushes = 0, deleted = 0;
  ~RecordingSave() override { deleted++; }
  void write(const void *p, int n) override { tryWrite(p, n); }
  int tryWrite(const void *p, int n) override
  {
    text->append((const char *)p, size_t(n));
    return n;
  }
  int tell() override { return int(text->size()); }
  void seekTo(int) override {}
  void seekToEnd(int) override {}
  const char *getTargetName() override { return "recording"; }
  void beginBlock() override {}
  void endBlock(unsigned) override {}
  int getBlockLevel() override { return 0; }
  void flush() override { flushes++; }
};
} // namespace

TEST_F(LogFolderTest, AsyncWriterFactoryIsUsedWhenInstalled)
{
  std::string text;
  RecordingSave::text = &text;
  static std::string factoryPath;
  static int factoryBuf = 0;
  set_log_async_writer_factory([](const char *path, int buf, bool) -> IGenSave * {
    factoryPath = path;
    factoryBuf = buf;
    return new RecordingSave;
  });
  std::string path = startAt("main.txt");
  logdbg("through the writer");
  flush_log_files();
  // Closing deletes the writer, which the count of 1 below confirms, and it has to happen while
  // the local text still exists.
  close_log_files();
  // TearDown does not reset the factory, so without this line later tests would get a
  // RecordingSave that points at a destroyed string.
  set_log_async_writer_factory(nullptr);
  EXPECT_EQ(factoryPath, path);
  EXPECT_EQ(factoryBuf, 131072);
  EXPECT_EQ(count_of(text, "BUILD TIMESTAMP"), 1);
  EXPECT_EQ(count_of(text, "[D]  through the writer\n"), 1);
  EXPECT_GE(RecordingSave::flushes, 1);
  EXPECT_EQ(RecordingSave::deleted, 1);
}

TEST_F(LogFolderTest, ContextMacrosRecordTheCallSite)
{
  startAt("main.txt");
  // logerr_ctx must stay on the very next line, or the expected number no longer matches.
  int line = __LINE__ + 1;
  logerr_ctx("at %s", "site");
  logdbg("no site");
  std::string b = body();
  std::string file = __FILE__;
  // The log drops leading dots and slashes from the path, so the expected text drops them too.
  while (!file.empty() && (file[0] == '/' || file[0] == '.'))
    file.erase(0, 1);
  EXPECT_EQ(count_of(b, "[E]  . " + file + "," + std::to_string(line) + ": at site\n"), 1) << b;
  EXPECT_EQ(count_of(b, "[D]  no site\n"), 1);
}
