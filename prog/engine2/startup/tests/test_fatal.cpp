// The fatal path (death tests), quit and restart, fatal context, assertions, crash signals.
#include "logTestUtil.h"

#include <debug/vx_assert.h>
#include <debug/vx_fatal.h>
#include <ioSys/vx_genIo.h>
#include <util/vx_safeArg.h>

#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <thread>

using testing::ExitedWithCode;
using testing::KilledBySignal;

namespace
{
// Hooks note their calls in the log, which the parent reads after the child ended.
bool handler_keep = false;
// The result is handler_keep, which a test sets in its child before the error. Only the first 12
// characters of the stack text are compared, the length of "Call stack (", since the frames that
// follow differ from run to run.
bool mark_handler(const char *msg, const char *stack, const char *file, int line)
{
  logdbg("HOOK handler msg=[%s] file=%s line=%d stack=%s", msg, file, line,
    strncmp(stack, "Call stack (", 12) == 0 ? "yes" : "no");
  return handler_keep;
}
void mark_quit() { logdbg("HOOK quit"); }
void mark_post(const char *title, const char *msg, const char *) { logdbg("HOOK post %s [%s]", title, msg); }
bool nested_fatal_handler(const char *, const char *, const char *, int)
{
  logdbg("HOOK nested handler");
  VX_FATAL("inside handler");
}
} // namespace

// The log is started inside the EXPECT_EXIT statement and so in the child process, while the
// parent only knows mainPath and reads that file once the child has ended. hookLines depends on
// this: it sees what the child left on disk.
class FatalTest : public LogFolderTest
{
protected:
  std::string mainPath;
  void SetUp() override
  {
    LogFolderTest::SetUp();
    // The "fast" style forks the running test, so parent and child share one folder name. The
    // "threadsafe" style would run the test again from its start, SetUp included, and the child
    // would write to a folder the parent does not look at.
    GTEST_FLAG_SET(death_test_style, "fast");
    mainPath = dir + "/main.txt";
  }
  void startLog() { start_log_files(mainPath.c_str(), true, false, 0, false); }
  // Adding 5 skips "HOOK " itself, so the time and tag before it drop out and the rest can be
  // compared exactly, in the order the hooks ran.
  std::vector<std::string> hookLines()
  {
    std::vector<std::string> out;
    for (const std::string &l : split_lines(read_file(mainPath)))
      if (size_t p = l.find("HOOK "); p != std::string::npos)
        out.push_back(l.substr(p + 5));
    return out;
  }
};

TEST_F(FatalTest, FatalTextInMainAndFatalFilesAndExitCode)
{
  EXPECT_EXIT(
    {
      startLog();
      fatal_at("../../../../prog/engine2/memory/vyxmem", 42, "out of memory: %d bytes", 4096);
    },
    ExitedWithCode(1), "");
  std::string main = read_file(mainPath), fatal = read_file(mainPath + ".fatal");
  const std::string block = "[F]  FATAL ERROR:\nprog/engine2/memory/vyxmem,42:\n    out of memory: 4096 bytes\nCall stack (";
  EXPECT_EQ(count_of(main, block), 1) << main;
  EXPECT_EQ(count_of(fatal, block), 1) << fatal;
  EXPECT_EQ(fatal.find("BUILD TIMESTAMP"), std::string::npos);
  EXPECT_EQ(count_of(fatal, "Exit with code"), 0);
  // The exit line's own "\n" leaves an empty line after it.
  EXPECT_EQ(count_of(main, "[D]  Exit with code 1\n\n"), 1) << main;
  // The call stack has at least one symbolic frame line.
  size_t cs = main.find("Call stack (");
  ASSERT_NE(cs, std::string::npos);
  EXPECT_NE(main.find("\n  ", cs), std::string::npos);
}

TEST_F(FatalTest, HooksRunInOrderAndQuitHookTwice)
{
  EXPECT_EXIT(
    {
      startLog();
      fatal_handler = mark_handler;
      quit_hook = mark_quit;
      post_fatal_hook = mark_post;
      fatal_at("x.cpp", 7, "boom %s", "now");
    },
    ExitedWithCode(1), "");
  std::vector<std::string> hooks = hookLines();
  // The handler gets the formatted message, "boom now", and a stack text. The quit hook runs both
  // before and after the post hook, so a quit hook has to bear a second call.
  std::vector<std::string> expected = {"handler msg=[boom now] file=x.cpp line=7 stack=yes", "quit",
    "post FATAL ERROR [boom now]", "quit"};
  EXPECT_EQ(hooks, expected);
}

TEST_F(FatalTest, FatalInsideHandlerIsNotReentered)
{
  EXPECT_EXIT(
    {
      startLog();
      fatal_handler = nested_fatal_handler;
      quit_hook = mark_quit;
      fatal_at("outer.cpp", 1, "outer");
    },
    ExitedWithCode(1), "");
  std::string main = read_file(mainPath);
  // Both errors are reported, but the handler is entered once; a second entry would raise the
  // error again and recurse.
  EXPECT_EQ(count_of(main, "FATAL ERROR:\n"), 2) << main;
  EXPECT_EQ(count_of(main, "    inside handler\n"), 1);
  std::vector<std::string> hooks = hookLines();
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), "nested handler"), 1);
}

TEST_F(FatalTest, NoHooksFormExitsWithMinusOne)
{
  // An exit status keeps only the low eight bits, so -1 reaches the parent as 255, while the log
  // line shows the number before that cut.
  EXPECT_EXIT(
    {
      startLog();
      fatal_handler = mark_handler;
      quit_hook = mark_quit;
      fatal_error_no_hooks("plain %d", 3);
    },
    ExitedWithCode(255), "");
  std::vector<std::string> hooks = hookLines();
  // One line means that this call still runs fatal_handler but not quit_hook.
  ASSERT_EQ(hooks.size(), 1u);
  EXPECT_EQ(hooks[0].rfind("handler msg=[plain 3]", 0), 0u);
  EXPECT_EQ(count_of(read_file(mainPath), "Exit with code -1"), 1);
}

TEST_F(FatalTest, FatalContextIsAppended)
{
  EXPECT_EXIT(
    {
      startLog();
      push_fatal_context("loading a.dds");
      push_fatal_context("mip 3");
      fatal_at("tex.cpp", 9, "bad data");
    },
    ExitedWithCode(1), "");
  std::string main = read_file(mainPath);
  EXPECT_EQ(count_of(main, "    bad data\n---fatal context---\nloading a.dds\nmip 3\n~~~~~~~~~~~~~~~~~~~\n\nCall stack ("),
    1)
    << main;
}

namespace
{
// A second thread's "enter_quit_critsec" line tells the first one that it waits for the quit
// lock (each death test runs in its own child, so the state starts fresh).
std::mutex quit_wait_m;
std::condition_variable quit_wait_cv;
bool quit_waiting = false;
// The hook sees a line before it is written, and the process may end before the waiting
// thread's line reaches the log file: the hook also records it in a file of its own.
std::string quit_waiter_marker;

// The hook looks for a line with a single string argument and compares that argument, not the
// format. It returns 1 for every line, which lets them all through to the log.
void watch_for_quit_lock_waiter()
{
  set_log_filter_hook([](uint32_t, const char *, const SafeFmtArg *args, int count, const char *, int) -> int {
    if (count == 1 && args[0].kind == SafeFmtArg::KIND_STR && strcmp(args[0].s, "enter_quit_critsec") == 0)
    {
      // The marker file is closed before quit_waiting is set. Once the first thread wakes up it
      // may end the process, and text still in the stdio buffer could be lost.
      if (FILE *f = fopen(quit_waiter_marker.c_str(), "ab"))
      {
        fputs("enter_quit_critsec\n", f);
        fclose(f);
      }
      // The flag changes under the mutex, so the waiting thread cannot miss the notification
      // between testing the flag and going to sleep.
      std::lock_guard<std::mutex> l(quit_wait_m);
      quit_waiting = true;
      quit_wait_cv.notify_all();
    }
    return 1;
  });
}

// The predicate covers a notification that came before the wait began. After 20 seconds the wait
// gives up, so without a waiter the child still ends and the parent's check of the marker file
// fails.
void wait_for_quit_lock_waiter()
{
  std::unique_lock<std::mutex> l(quit_wait_m);
  quit_wait_cv.wait_for(l, std::chrono::seconds(20), [] { return quit_waiting; });
}
} // namespace

TEST_F(FatalTest, SecondThreadWaitsForTheQuitLock)
{
  quit_waiter_marker = mainPath + ".waiter";
  EXPECT_EXIT(
    {
      startLog();
      create_quit_critical_section();
      watch_for_quit_lock_waiter();
      handler_keep = true;
      fatal_handler = [](const char *msg, const char *, const char *, int) -> bool {
        if (strcmp(msg, "first") == 0)
        {
          // The thread is detached because a join here would deadlock: it waits for the quit lock
          // that this thread holds while its handler runs. The test for "first" keeps a further
          // handler call from starting another thread.
          std::thread([] { fatal_at("second.cpp", 2, "second"); }).detach();
          wait_for_quit_lock_waiter();
        }
        return true;
      };
      fatal_at("first.cpp", 1, "first");
    },
    ExitedWithCode(1), "");
  std::string main = read_file(mainPath);
  EXPECT_EQ(count_of(read_file(quit_waiter_marker), "enter_quit_critsec"), 1) << main;
  EXPECT_EQ(count_of(main, "FATAL ERROR:\n"), 1) << main;
  EXPECT_EQ(count_of(main, "    second\n"), 0);
}

// A second thread's fatal error while the first one formats its report must not put its
// position under the first one's message: it records nothing until it holds the quit lock.
TEST_F(FatalTest, SecondThreadDoesNotOverwriteTheFirstPosition)
{
  quit_waiter_marker = mainPath + ".waiter";
  EXPECT_EXIT(
    {
      startLog();
      create_quit_critical_section();
      watch_for_quit_lock_waiter();
      fatal_handler = nullptr;
      // The appender runs after the first position is recorded and before it is logged.
      fatal_context_appender = [](char *, int, bool) -> int {
        std::thread([] { fatal_at("second.cpp", 2, "second"); }).detach();
        wait_for_quit_lock_waiter();
        return 0;
      };
      fatal_at("first.cpp", 1, "first");
    },
    ExitedWithCode(1), "");
  std::string main = read_file(mainPath);
  EXPECT_EQ(count_of(read_file(quit_waiter_marker), "enter_quit_critsec"), 1) << main;
  EXPECT_EQ(count_of(main, "FATAL ERROR:\nfirst.cpp,1:\n    first\n"), 1) << main;
  EXPECT_EQ(count_of(main, "second.cpp"), 0) << main;
}

TEST_F(FatalTest, RestartPassesAtMost31Arguments)
{
  std::string out = dir + "/argv.txt";
  auto restart = [&] {
    static std::vector<std::string> args = {"/usr/bin/python3", "-c",
      "import sys; open(sys.argv[1], 'w').write('\\n'.join(sys.argv[1:]))", out};
    // Four fixed entries and a4 to a39 make 40, nine more than the limit.
    for (int i = 4; i < 40; i++)
      args.push_back("a" + std::to_string(i));
    static std::vector<char *> argv;
    // The pointers are taken after the last push_back, because growth of args may move the
    // strings. Static storage keeps them valid until the program is replaced.
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    set_quit_command_line(40, argv.data());
    static char extra[] = "--extra";
    static char *extras[] = {extra, nullptr};
    quit_application(0, true, extras);
  };
  EXPECT_EXIT(restart(), ExitedWithCode(0), "");
  std::vector<std::string> got = split_lines(read_file(out));
  // Entries 0 to 30 are passed on. Python's sys.argv[1:] starts at entry 3, the output path, so 3
  // to 30 gives 28 lines; "--extra" finds no room.
  ASSERT_EQ(got.size(), 28u); // 31 entries less the program and the two python arguments
  EXPECT_EQ(got.front(), out);
  EXPECT_EQ(got.back(), "a30");
}

TEST_F(FatalTest, RestartAppendsExtrasWhileRoomRemains)
{
  std::string out = dir + "/argv.txt";
  auto restart = [&] {
    static std::string prog = "/usr/bin/python3", c = "-c",
                       script = "import sys; open(sys.argv[1], 'w').write(' '.join(sys.argv[1:]))", o = out;
    static char *argv[] = {prog.data(), c.data(), script.data(), o.data(), nullptr};
    set_quit_command_line(4, argv);
    static char e1[] = "-x", e2[] = "-y";
    static char *extras[] = {e1, e2, nullptr};
    // Status 3 would be the exit code if the restart failed, so the 0 expected below comes from
    // the new program.
    quit_application(3, true, extras);
  };
  EXPECT_EXIT(restart(), ExitedWithCode(0), "");
  EXPECT_EQ(read_file(out), out + " -x -y");
}

TEST_F(FatalTest, FailedRestartExitsWithStatus)
{
  auto restart = [&] {
    startLog();
    static char prog[] = "/nonexistent/program";
    static char *argv[] = {prog, nullptr};
    set_quit_command_line(1, argv);
    quit_hook = mark_quit;
    quit_application(5, true, nullptr);
  };
  EXPECT_EXIT(restart(), ExitedWithCode(5), "");
  EXPECT_EQ(hookLines(), std::vector<std::string>{"quit"});
  EXPECT_EQ(count_of(read_file(mainPath), "Exit with code 5"), 1);
}

namespace
{
volatile int recursion_limit = 1 << 30; // never reached: the stack ends first
// The volatile frame is read again after the inner call returns, so the compiler cannot turn the
// recursion into a loop, and each level takes at least 256 bytes of stack.
__attribute__((noinline)) int recurse_until_the_stack_ends(int depth)
{
  if (depth >= recursion_limit)
    return 0;
  volatile char frame[256];
  frame[depth % 256] = char(depth);
  return recurse_until_the_stack_ends(depth + 1) + frame[(depth * 7) % 256];
}
} // namespace

TEST_F(FatalTest, CrashSignalIsCaughtAndLogged)
{
  struct Case
  {
    const char *name;
    void (*crash)();
  } cases[] = {
    {"raise", [] { raise(SIGSEGV); }},
    {"fault",
      [] {
        // A page without access rights: a real fault that no sanitizer intercepts first.
        void *page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *(volatile int *)page = 1;
      }},
    // The handler has no stack left to run on but the alternate one.
    {"stack overflow", [] { recurse_until_the_stack_ends(1); }},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    unlink(mainPath.c_str());
    EXPECT_EXIT(
      {
        startLog();
        set_log_always_flush(true);
        logdbg("before crash");
        install_crash_signal_handlers();
        c.crash();
        logdbg("after crash");
        _exit(0);
      },
      KilledBySignal(SIGSEGV), "see crash log in ~/Library/Logs/CrashReporter/");
    std::string main = read_file(mainPath);
    EXPECT_EQ(count_of(main, "[E] see crash log in ~/Library/Logs/CrashReporter/"), 1) << main;
    // The signal still ends the process, as KilledBySignal demands, so neither the later line nor
    // _exit is reached.
    EXPECT_EQ(count_of(main, "after crash"), 0);
  }
}

namespace
{
// A sink that blocks inside its write, that is, while its thread holds the log lock.
std::mutex block_m;
std::condition_variable block_cv;
bool writer_inside = false;
// Only the first non-empty write from a thread other than the main one blocks; the main thread's
// writes pass, so it can open the log and later crash.
struct BlockingSave : IGenSave
{
  void write(const void *p, int n) override { tryWrite(p, n); }
  int tryWrite(const void *, int n) override
  {
    if (n > 0 && !writer_inside && !is_main_thread())
    {
      std::unique_lock<std::mutex> l(block_m);
      writer_inside = true;
      block_cv.notify_all();
      // Waiting releases block_m, so the main thread can take it and see writer_inside; the log
      // lock stays held.
      block_cv.wait(l, [] { return false; }); // until the process ends
    }
    return n;
  }
  int tell() override { return 0; }
  void seekTo(int) override {}
  void seekToEnd(int) override {}
  const char *getTargetName() override { return "blocking"; }
  void beginBlock() override {}
  void endBlock(unsigned) override {}
  int getBlockLevel() override { return 0; }
  void flush() override {}
};
} // namespace

TEST_F(FatalTest, CrashHandlerDoesNotWaitForTheLogLock)
{
  auto crash = [&] {
    set_log_async_writer_factory([](const char *, int, bool) -> IGenSave * { return new BlockingSave; });
    startLog();
    logdbg("opened"); // the main thread opens the sink and writes its header
    install_crash_signal_handlers();
    std::thread([] { logdbg("stuck in the sink"); }).detach();
    {
      std::unique_lock<std::mutex> l(block_m);
      block_cv.wait_for(l, std::chrono::seconds(20), [] { return writer_inside; });
    }
    // The worker does not leave the sink, so a crash handler that took the log lock would hang
    // here.
    raise(SIGSEGV);
  };
  EXPECT_EXIT(crash(), KilledBySignal(SIGSEGV), "see crash log");
  // The installed sink discards its input, so this line can only have reached the file by another
  // way than the sink.
  EXPECT_EQ(count_of(read_file(mainPath), "[E] see crash log in ~/Library/Logs/CrashReporter/"), 1);
}

TEST_F(LogFolderTest, FatalContextStack)
{
  char buf[256];
  EXPECT_EQ(append_fatal_context(buf, sizeof(buf), false), 0);
  push_fatal_context("a");
  push_fatal_context("b");
  // The flag picks the form: true gives the short one without a final newline, false the framed
  // block. Both return the length without the terminator.
  int n = append_fatal_context(buf, sizeof(buf), true);
  EXPECT_STREQ(buf, ", context:\na\nb");
  EXPECT_EQ(n, int(strlen(buf)));
  n = append_fatal_context(buf, sizeof(buf), false);
  EXPECT_STREQ(buf, "\n---fatal context---\na\nb\n~~~~~~~~~~~~~~~~~~~\n");
  EXPECT_EQ(n, int(strlen(buf)));
  // A small buffer is cut and stays terminated.
  char small[8];
  n = append_fatal_context(small, sizeof(small), true);
  EXPECT_STREQ(small, ", conte");
  // Seven characters and the terminator fill the 8 bytes; the result counts what was written, not
  // what was wanted.
  EXPECT_EQ(n, 7);

  // With "a" and "b" in place, c2 to c15 fill the 16 entries, and c16 to c19 are ignored.
  for (int i = 2; i < 20; i++)
    push_fatal_context(("c" + std::to_string(i)).c_str());
  std::string longText(300, 'z');
  append_fatal_context(buf, sizeof(buf), true);
  static char big[8192];
  append_fatal_context(big, sizeof(big), true);
  std::string all = big;
  EXPECT_EQ(count_of(all, "c15"), 1);
  EXPECT_EQ(count_of(all, "c16"), 0); // the seventeenth push is ignored
  for (int i = 0; i < 20; i++)
    pop_fatal_context();
  EXPECT_EQ(append_fatal_context(buf, sizeof(buf), false), 0);
  push_fatal_context(longText.c_str());
  append_fatal_context(big, sizeof(big), true);
  EXPECT_EQ(std::string(big), ", context:\n" + std::string(255, 'z'));
  pop_fatal_context();
  // The result is the depth in force afterwards: 40 is cut to 16, and 1 is taken as given.
  EXPECT_EQ(set_fatal_context_max_depth(40), 16);
  EXPECT_EQ(set_fatal_context_max_depth(1), 1);
  push_fatal_context("one");
  push_fatal_context("two");
  append_fatal_context(big, sizeof(big), true);
  EXPECT_EQ(std::string(big), ", context:\none");
  pop_fatal_context();
  set_fatal_context_max_depth(16);
}

TEST_F(LogFolderTest, AssertionsLogAndContinue)
{
  start_log_files((dir + "/main.txt").c_str(), true, false, 0, false);
  int evaluated = 0;
  G_ASSERT(1 + 1 == 3);
  G_ASSERTF(evaluated == 5, "evaluated is %d, want %s", evaluated, "five");
  // G_VERIFY evaluates its expression once and returns its truth: evaluated becomes 1, then 2, and
  // only the second comparison holds.
  EXPECT_FALSE(G_VERIFY(++evaluated == 7));
  EXPECT_TRUE(G_VERIFY(++evaluated == 2));
  EXPECT_EQ(evaluated, 2);
  int reached = 0;
  for (int i = 0; i < 3; i++)
  {
    G_ASSERT_CONTINUE(i != 1);
    reached++;
  }
  EXPECT_EQ(reached, 2);
  std::string b = body();
  const std::string file = __FILE__;
  // The three are G_ASSERT, G_ASSERTF and the G_ASSERT_CONTINUE that fails for i of 1 and skips
  // that round, which leaves reached at 2.
  EXPECT_EQ(count_of(b, "[E]  assert failed in " + file + ":"), 3) << b;
  EXPECT_EQ(count_of(b, ",TestBody() :\n\"1 + 1 == 3\"\n\n"), 1) << b;
  EXPECT_EQ(count_of(b, "\"evaluated == 5\"\n\nevaluated is 0, want five\n\n"), 1) << b;
  EXPECT_EQ(count_of(b, "[E]  verify failed in "), 1);
  EXPECT_EQ(count_of(b, "\"++evaluated == 7\""), 1);
  EXPECT_FALSE(report_assert_failure(false, "f.cpp", 1, "fn", "c", nullptr, nullptr, 0));
}

TEST(FatalMisc, CallStackFormatting)
{
  void *frames[8];
  clear_call_stack(frames, 8);
  char buf[4096];
  EXPECT_STREQ(format_call_stack(buf, sizeof(buf), frames, 8), "Call stack (0 frames):\n");
  capture_call_stack(frames, 8);
  format_call_stack(buf, sizeof(buf), frames, 8);
  EXPECT_EQ(std::string(buf).rfind("Call stack (", 0), 0u);
  EXPECT_GT(count_of(buf, "\n  "), 0);
  frames[0] = nullptr;
  // An entry with all bits set ends the list, so the frames left from the capture are not shown; a
  // null entry counts and prints as "n/a".
  frames[1] = (void *)~uintptr_t(0);
  EXPECT_STREQ(format_call_stack(buf, sizeof(buf), frames, 8), "Call stack (1 frames):\n  n/a\n");
  // A small buffer is cut silently and stays terminated.
  char small[30];
  capture_call_stack(frames, 8);
  format_call_stack(small, sizeof(small), frames, 8);
  EXPECT_LT(strlen(small), sizeof(small));
}

TEST(FatalMisc, ReportExceptionTerminates)
{
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(report_exception(ExceptionRecord{7, "bad thing"}, true), ExitedWithCode(2), "");
  report_exception(ExceptionRecord{8, "went on"}, false);
}
