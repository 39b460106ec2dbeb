// test labels: tsan
// Four threads profile while the main thread ticks, walks and shuts the profiler down again
// and again: no thread may keep a freed current event, and every node comes back.
#include "profilerTestUtil.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace proftest;

namespace
{
void profile_until(const std::atomic<bool> &stop, std::atomic<int> &rounds)
{
  static const char *names[] = {"alpha", "beta", "gamma", "delta", "epsilon"};
  unsigned i = 0;
  while (!stop.load(std::memory_order_relaxed))
  {
    profiler_begin_event(names[i % 5]);
    profiler_begin_event(names[(i + 1) % 5], 0, false, true);
    profiler_add_event_time(3, names[(i + 2) % 5]);
    profiler_end_event();
    profiler_end_event();
    // Unbalanced ends must be harmless too.
    if (i % 97 == 0)
      profiler_end_event();
    i++;
    rounds.fetch_add(1, std::memory_order_relaxed);
  }
}
} // namespace

TEST_F(ProfilerTest, ShutDownWhileFourThreadsProfile)
{
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back(profile_until, std::cref(stop), std::ref(rounds));

  for (int cycle = 0; cycle < 40; cycle++)
  {
    // Let the workers build trees, then tick, walk and shut down under their feet.
    int target = rounds.load() + 200;
    while (rounds.load() < target)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    profiler_tick_frame(false);
    summaries();
    histories();
    float dev, mean, last;
    profiler_get_frame_stats(dev, mean, last);
    profiler_shutdown();
  }
  stop = true;
  for (std::thread &t : threads)
    t.join();
  // The workers ended with trees registered; the last shut-down frees them and their records.
  profiler_shutdown();
  EXPECT_EQ(profiler::node_pool_stats().used, 0);
  EXPECT_EQ(profiler::registry().records.size(), 0);
}

TEST_F(ProfilerTest, ThreadsThatEndBeforeOrAfterTheShutDownLeaveNothing)
{
  // A thread that profiled and ended before the shut-down: its tree goes with the shut-down.
  std::thread([] { profiler_add_event_time(1, "gone before"); }).join();
  EXPECT_NE(find(summaries(), "gone before"), nullptr);
  profiler_shutdown();
  EXPECT_EQ(profiler::node_pool_stats().used, 0);

  // A thread that outlives the shut-down keeps a record without a tree and may start again.
  std::atomic<int> step{0};
  std::thread t([&] {
    profiler_begin_event("open across");
    step = 1;
    step.notify_all();
    for (int s = step.load(); s != 2; s = step.load())
      step.wait(s);
    profiler_end_event(); // its event was freed: nothing to close
    profiler_add_event_time(1, "again");
    step = 3;
    step.notify_all();
  });
  for (int s = step.load(); s != 1; s = step.load())
    step.wait(s);
  profiler_shutdown();
  step = 2;
  step.notify_all();
  for (int s = step.load(); s != 3; s = step.load())
    step.wait(s);
  t.join();
  auto list = summaries();
  EXPECT_EQ(find(list, "open across"), nullptr);
  ASSERT_NE(find(list, "again"), nullptr);
  EXPECT_EQ(find(list, "again")->s.depth, 2);
}
