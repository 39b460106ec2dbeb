// test labels: tsan
// The log under threads: the filter hook and the channel tables change while other threads log
// through them.
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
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

TEST(LogThreads, ChannelTablesChangeWhileOtherThreadsAsk)
{
  const uint32_t lag = make_log_tag("LAG "), rsrt = make_log_tag("RSRT");
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0}, wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; t++)
    readers.emplace_back([&] {
      while (!stop)
      {
        // RSRT is in no table the writer sets: whatever the moment, it stays enabled.
        if (!log_channel_enabled(rsrt))
          wrong++;
        log_channel_enabled(lag);
        asked++;
      }
    });
  Tab<int> one, many;
  one.push_back(int(lag));
  for (int i = 0; i < 32; i++)
    many.push_back(i % 2 ? -1 : int(lag) + 1 + i);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int round = 0; (round < 2000 || asked < 1000) && std::chrono::steady_clock::now() < give_up; round++)
    set_log_channel_filters(nullptr, round % 2 ? &one : &many, nullptr);
  stop = true;
  for (std::thread &r : readers)
    r.join();
  set_log_channel_filters(nullptr, nullptr, nullptr);
  EXPECT_GT(asked.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(log_channel_enabled(lag));
}
} // namespace
