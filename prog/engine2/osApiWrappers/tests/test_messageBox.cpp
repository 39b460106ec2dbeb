/*
 * Checks message boxes with the display replaced by a function that records its arguments and
 * returns an answer the test chose, so no window opens. The fixture installs that function, clears
 * the shared record and puts the former backend back. A box asked for on the main thread is shown
 * within the call, while one from another thread waits until the main thread performs its delayed
 * actions. The last test removes the backend and checks the answer configured for running without
 * a display.
 */
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_delayedAction.h>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Holds copies of the strings, so a test can look at them after the call that owned the originals
// has returned.
struct Shown
{
  std::string text, caption;
  int flags = 0;
  std::vector<std::string> labels;
  bool on_main = false;
};
Shown last;
int answer = 1;

// Stands in for the real box. It writes the shared record without a lock; in the worker test it
// runs on the main thread, the same one that reads the record afterwards.
int recording_backend(const char *text, const char *caption, int flags, const char *const *labels, int count)
{
  last.text = text;
  last.caption = caption;
  last.flags = flags;
  last.labels.assign(labels, labels + count);
  last.on_main = is_main_thread();
  return answer;
}

struct MessageBox : ::testing::Test
{
  message_box_backend_t old = nullptr;
  void SetUp() override
  {
    old = set_message_box_backend(recording_backend);
    last = Shown();
    answer = 1;
  }
  void TearDown() override { set_message_box_backend(old); }
};
} // namespace

TEST_F(MessageBox, ButtonsByFlags)
{
  struct Case
  {
    // The low four bits choose the buttons: 0x305 gives set 5 and 0x100 gives set 0. Values
    // without a set of their own, such as 7 and 15, fall back to a single "OK".
    int flags;
    std::vector<std::string> labels;
  } cases[] = {
    {0, {"OK"}},
    {1, {"OK", "Cancel"}},
    {2, {"Yes", "No"}},
    {3, {"Retry", "Cancel"}},
    {4, {"Abort", "Retry", "Ignore"}},
    {5, {"Yes", "No", "Cancel"}},
    {6, {"Cancel", "Try", "Continue"}},
    {7, {"OK"}},
    {15, {"OK"}},
    {0x305, {"Yes", "No", "Cancel"}},
    {0x100, {"OK"}},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(os_message_box("text", "caption", c.flags), 1) << c.flags;
    EXPECT_EQ(last.labels, c.labels) << c.flags;
    // The backend gets the flags whole, 0x305 and not just 5.
    EXPECT_EQ(last.flags, c.flags);
  }
  answer = 3; // Escape on "Yes", "No", "Cancel"
  EXPECT_EQ(os_message_box("t", "c", 0x305), 3);
  answer = 2;
  EXPECT_EQ(os_message_box("t", "c", 2), 2);
  answer = 99; // any other answer counts as the third button
  EXPECT_EQ(os_message_box("t", "c", 2), 3);
}

TEST_F(MessageBox, NullTextOrCaptionShowsNothing)
{
  EXPECT_EQ(os_message_box(nullptr, "caption", 0), -1);
  EXPECT_EQ(os_message_box("text", nullptr, 0), -1);
  // SetUp emptied the record, so empty labels prove that the backend was not called.
  EXPECT_TRUE(last.labels.empty());
}

TEST_F(MessageBox, WorkerThreadWaitsForTheMainThread)
{
  ASSERT_TRUE(is_main_thread());
  answer = 2;
  std::atomic<int> result{0};
  std::atomic<bool> done{false};
  std::string long_text(5000, 'x');
  std::thread worker([&] {
    result = os_message_box(long_text.c_str(), "From worker", GUI_MB_YES_NO);
    done = true;
  });
  // The box is not shown until the main thread's pass performs it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline)
  {
    EXPECT_EQ(result.load(), 0);
    // The worker stays inside os_message_box until this pass runs its request, so the loop must
    // keep calling it; joining the worker first would block for good.
    perform_delayed_actions();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  worker.join();
  EXPECT_EQ(result.load(), 2);
  EXPECT_TRUE(last.on_main);
  // The 5000 characters arrive cut to the maximum, while the caption is passed on unchanged.
  EXPECT_EQ(last.text.size(), size_t(MESSAGE_BOX_MAX_TEXT));
  EXPECT_EQ(last.caption, "From worker");
}

// Stands outside the fixture because it needs no backend at all. Both the backend and the
// configured answer are process-wide, so the test ends by restoring them.
TEST(MessageBoxHeadless, AnswersWithTheConfiguredButton)
{
  message_box_backend_t old = set_message_box_backend(nullptr);
  EXPECT_EQ(os_message_box("Video init failed", "Error", 0x400), 1);
  set_headless_message_box_answer(2);
  EXPECT_EQ(os_message_box("Retry?", "Error", GUI_MB_RETRY_CANCEL), 2);
  set_headless_message_box_answer(3); // more than the box has: its first button
  EXPECT_EQ(os_message_box("Retry?", "Error", GUI_MB_RETRY_CANCEL), 1);
  set_headless_message_box_answer(1);
  set_message_box_backend(old);
}
