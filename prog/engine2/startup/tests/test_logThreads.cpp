// test labels: tsan
// The log under threads: the filter hook changes while other threads log through it.
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
std::atomic<int> first_calls{0}, second_calls{0};

int first_hook(uint32_t, const char *, const SafeFmtArg *, int, const char *, int)
{
  first_calls++;
  return 0; // the line is dropped: the test's output stays clean
}

int second_hook(uint32_t, const char *, const SafeFmtArg *, int, const char *, int)
{
  second_calls++;
  return 0;
}

TEST(LogThreads, TheFilterHookChangesWhileOtherThreadsLog)
{
  const log_filter_hook_t before = set_log_filter_hook(&first_hook);
  std::atomic<bool> stop{false};
  std::atomic<int> lines{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; t++)
    writers.emplace_back([&, t] {
      while (!stop)
      {
        logdbg("writer %d line %d", t, lines.load());
        lines++;
      }
    });
  // each hook in turn, until lines went through both (bounded: writers may start late on a busy machine)
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; (first_calls < 100 || second_calls < 100) && std::chrono::steady_clock::now() < give_up; round++)
  {
    set_log_filter_hook(round % 2 ? &first_hook : &second_hook);
    std::this_thread::yield();
  }
  set_log_filter_hook(&first_hook);
  stop = true;
  for (std::thread &w : writers)
    w.join();
  EXPECT_EQ(set_log_filter_hook(before), &first_hook) << "the last hook set is the one in place";
  EXPECT_GT(lines.load(), 0);
  EXPECT_GT(first_calls.load() + second_calls.load(), 0) << "the lines went through the hooks";
}
} // namespace
