// A message box that a native shows stops the watchdog's count while it is open: a box left
// open longer than the watchdog's time-out does not end the process. How long "longer" is comes
// from the program's state, not from a sleep: the box stays open until a second watchdog of the
// same timing, which counts all along, has given up (its tick is shortened for the test).
// test labels: tsan
#include <scriptKit.h>

#include <foundation/KyWatchdog.h>
#include <native/launcherPlatform.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unistd.h>

using namespace scripttest;

namespace
{
constexpr uint32_t TICK_MS = 20;
constexpr uint32_t TIMEOUT_TICKS = 100;
// Bounds of the waits on state; far above what any machine takes.
constexpr auto STATE_WAIT = std::chrono::seconds(120);

std::mutex state_lock;
std::condition_variable state_changed;
bool reference_gave_up = false;

// The reference watchdog's end: it tells the box and stays in its callback (the watchdog would
// abort the process when the callback returned).
void on_reference_gave_up()
{
  {
    std::lock_guard<std::mutex> g(state_lock);
    reference_gave_up = true;
  }
  state_changed.notify_all();
  for (;;)
    pause();
}

// The box test mode: open until a watchdog that counts from the box's opening has given up,
// then the user presses No. The reference is never freed: its thread stays in the callback.
int box_open_past_the_time_out(const char *, const char *, int, const char *const *, int)
{
  auto *reference = new KyWatchdog(TIMEOUT_TICKS, TICK_MS);
  reference->setFallbackCallback(on_reference_gave_up);
  if (!reference->start())
    _exit(7);
  std::unique_lock<std::mutex> g(state_lock);
  if (!state_changed.wait_for(g, STATE_WAIT, [] { return reference_gave_up; }))
    _exit(8);
  return 2;
}

// The control's box: open until the process ends (the launcher's watchdog ends it).
int box_open_until_the_end(const char *, const char *, int, const char *const *, int)
{
  std::unique_lock<std::mutex> g(state_lock);
  state_changed.wait_for(g, STATE_WAIT, [] { return false; });
  _exit(9);
}

struct MessageBoxWatchdog : ScriptTest
{
  void SetUp() override
  {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ScriptTest::SetUp();
  }
};

// In the child: a watchdog of the launcher's kind, started once the machine is open (its
// compilation is no part of what is timed), the box shown by a native of the script (or, for the
// control, directly), then a normal end.
[[noreturn]] void box_under_watchdog(ScriptTest &t, bool through_native)
{
  set_message_box_backend(through_native ? box_open_past_the_time_out : box_open_until_the_end);
  if (!t.open("function ask() { return ::question_message(\"ask\", \"caption\") }\n"))
    _exit(4);
  KyWatchdog watchdog(TIMEOUT_TICKS, TICK_MS);
  t.services.watchdog = &watchdog;
  if (!watchdog.start())
    _exit(3);
  bool yes = true;
  if (through_native)
  {
    if (!script::run_function("ask", yes) || yes)
      _exit(5);
  }
  else
    ask_question_message("ask", "caption");
  // The count goes on after the box, from the ping the box's end gave: it counts again, and is
  // far below the time-out.
  const auto until = std::chrono::steady_clock::now() + STATE_WAIT;
  while (watchdog.getSecondsWithoutPing() == 0)
  {
    if (std::chrono::steady_clock::now() > until)
      _exit(6);
    usleep(1000);
  }
  _exit(watchdog.getSecondsWithoutPing() < TIMEOUT_TICKS ? 0 : 10);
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
