#pragma once
// Helpers of the profiler's tests: a clean profiler per test and the summary and history walks
// collected into plain records, and the words of a dump line.
#include "internal/profilerNodePool.h"
#include "internal/profilerTypes.h"

#include <osApiWrappers/vx_appActive.h>
#include <perfMon/vx_profiler.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace proftest
{
struct Summary
{
  std::string name;
  ProfilerEventSummary s;
};

inline std::vector<Summary> summaries()
{
  std::vector<Summary> out;
  profiler_dump_summaries(
    [](void *user, const ProfilerEvent *, const ProfilerEvent *, const char *name, const ProfilerEventSummary *s) {
      static_cast<std::vector<Summary> *>(user)->push_back({name, *s});
    },
    &out);
  return out;
}

// The words of a line of the text dump, white space between them dropped.
inline std::vector<std::string> words(const std::string &line)
{
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string x; in >> x;)
    w.push_back(x);
  return w;
}

inline const Summary *find(const std::vector<Summary> &list, const std::string &name)
{
  for (const Summary &s : list)
    if (s.name == name)
      return &s;
  return nullptr;
}

struct History
{
  int thread;
  std::string name;
  int depth;
  std::vector<float> cpu, gpu;
};

inline std::vector<History> &history_sink()
{
  static std::vector<History> h;
  return h;
}

inline std::vector<History> histories()
{
  history_sink().clear();
  profiler_dump_histories([](int thread, const ProfilerEvent *, const ProfilerEvent *, const char *name, int depth,
                            const float *cpu, const float *gpu, const DriverFrameStats *, int count) {
    History h{thread, name, depth, std::vector<float>(cpu, cpu + count), {}};
    if (gpu)
      h.gpu.assign(gpu, gpu + count);
    history_sink().push_back(h);
  });
  return history_sink();
}

// Every test starts with no trees, profiling on for every frame and an active application.
class ProfilerTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    profiler_shutdown();
    application_active = true;
    profiler_set_continuous(true);
    profiler_set_enabled(true);
    profiler_set_gpu_timing(false);
    profiler_set_gpu_timers_allowed(true);
    profiler_set_end_frame_callback(nullptr);
  }
  void TearDown() override
  {
    profiler_shutdown();
    EXPECT_EQ(profiler::node_pool_stats().used, 0) << "event nodes left after the shut-down";
  }
};
} // namespace proftest
