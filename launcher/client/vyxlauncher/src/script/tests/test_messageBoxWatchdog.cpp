// A message box that a native shows stops the watchdog's count while it is open: a box left
// open for 40 watchdog ticks (40 s in the launcher) does not end a process whose watchdog ends
// it after 30. The watchdog's tick is shortened, so the box stays open 0.8 s instead of 40 s.
#include <scriptKit.h>

#include <foundation/KyWatchdog.h>
#include <native/launcherPlatform.h>

#include <chrono>
#include <thread>

using namespace scripttest;

namespace
{
constexpr uint32_t TICK_MS = 20;
constexpr uint32_t TIMEOUT_TICKS = 30;
constexpr uint32_t BOX_OPEN_TICKS = 40;

// The box test mode: the box waits as a user would before pressing No.
int slow_box(const char *, const char *, int, const char *const *, int)
{
  std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS * BOX_OPEN_TICKS));
  return 2;
}

struct MessageBoxWatchdog : ScriptTest
{
  void SetUp() override
  {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ScriptTest::SetUp();
  }
};

// In the child: a watchdog of the launcher's kind, the box shown by a native of the script
// (or, for the control, directly), then a normal end.
[[noreturn]] void box_under_watchdog(ScriptTest &t, bool through_native)
{
  set_message_box_backend(slow_box);
  KyWatchdog watchdog(TIMEOUT_TICKS, TICK_MS);
  t.services.watchdog = &watchdog;
  if (!watchdog.start())
    _exit(3);
  if (!t.open("function ask() { return ::question_message(\"ask\", \"caption\") }\n"))
    _exit(4);
  bool yes = true;
  if (through_native)
  {
    if (!script::run_function("ask", yes) || yes)
      _exit(5);
  }
  else if (ask_question_message("ask", "caption"))
    _exit(5);
  // the count goes on after the box: a few ticks without pings stay under the time-out
  std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS * 5));
  _exit(watchdog.getSecondsWithoutPing() < TIMEOUT_TICKS ? 0 : 6);
}
} // namespace

TEST_F(MessageBoxWatchdog, ABoxOfANativeDoesNotEndTheProcess)
{
  EXPECT_EXIT(box_under_watchdog(*this, true), ::testing::ExitedWithCode(0), "");
}

TEST_F(MessageBoxWatchdog, TheSameBoxShownWithTheWatchdogCountingEndsIt)
{
  // the control: the watchdog is real, so without the pause the process ends
  EXPECT_EXIT(box_under_watchdog(*this, false), ::testing::KilledBySignal(SIGABRT), "");
}
