// GPU timers on the real GL driver (Mesa offscreen): timestamps of a frame that draws, nested
// events, the driver counters of each sample, releasing the queries, and the cases without
// GPU samples (other threads, no timestamps, timers not allowed).
#include "profilerTestUtil.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_glApi.h>
#include <math/vx_color.h>

#include <thread>

using namespace proftest;

namespace
{
bool start_video()
{
  if (!d3d::is_inited() && !d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  return d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "profiler test", nullptr, nullptr);
}

ProfilerEvent *child_of(ProfilerEvent *e, const char *name) { return e ? e->findChild(profiler_name_hash(name)) : nullptr; }

// One frame: "drawScene" around two full-screen clears, "drawGui" nested inside around one.
void draw_frame()
{
  profiler_tick_frame(false);
  profiler_begin_event("drawScene", 0, true);
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(0xFF204080), 1.f, 0);
  profiler_begin_event("drawGui", 0, true);
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0xFF806040), 1.f, 0);
  profiler_end_event();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0xFF102030), 1.f, 0);
  profiler_end_event();
  d3d::present(true);
}

class GpuTimingTest : public ProfilerTest
{
protected:
  void SetUp() override
  {
    ProfilerTest::SetUp();
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    d3d::lock_main_context();
    profiler_set_gpu_timing(true);
  }
  void TearDown() override
  {
    profiler_set_stats_reader(nullptr);
    ProfilerTest::TearDown();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  // Frames until the results are read back (glFinish makes every query ready).
  void run_frames(int n)
  {
    for (int i = 0; i < n; i++)
      draw_frame();
    glFinish();
    profiler_tick_frame(false);
  }
};
} // namespace

TEST_F(GpuTimingTest, TimestampsOfADrawingFrameAreNonZeroAndOrdered)
{
  int64_t freq = 0;
  ASSERT_EQ(d3d::driver_command(27, &freq), 1);
  EXPECT_EQ(freq, 1000000000);
  run_frames(3);
  EXPECT_EQ(profiler::gpu_frequency, 1000000000);
  ProfilerEvent *scene = child_of(profiler::own_record()->root, "drawScene");
  ProfilerEvent *gui = child_of(scene, "drawGui");
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(gui, nullptr);
  ASSERT_NE(scene->gpu, nullptr);
  ASSERT_NE(gui->gpu, nullptr);
  const profiler::GpuEventTimer &s = *scene->gpu, &g = *gui->gpu;
  EXPECT_NE(s.lastBeginTs, 0u);
  EXPECT_NE(g.lastBeginTs, 0u);
  // The nested event lies inside its parent on the GPU's clock.
  EXPECT_LE(s.lastBeginTs, g.lastBeginTs);
  EXPECT_LT(g.lastBeginTs, g.lastEndTs);
  EXPECT_LE(g.lastEndTs, s.lastEndTs);
  EXPECT_GT(s.lastGpuTime(), 0.f);
  EXPECT_GE(s.lastGpuTime(), g.lastGpuTime());

  auto list = summaries();
  const Summary *sum = find(list, "drawScene");
  ASSERT_NE(sum, nullptr);
  EXPECT_TRUE(sum->s.hasGpu);
  EXPECT_GT(sum->s.gpuAverageMs, 0.0);
  EXPECT_DOUBLE_EQ(sum->s.gpuAverageMs, sum->s.gpuAverageMs2);
  EXPECT_GE(sum->s.gpuMaxMs, sum->s.gpuAverageMs);
  EXPECT_NEAR(sum->s.gpuLastSec, s.lastGpuTime() / 1000.0, 1e-9);
  EXPECT_FALSE(find(list, "~")->s.hasGpu);

  // The history walk puts each frame's GPU time beside its CPU time.
  bool seen = false;
  for (const History &h : histories())
    if (h.name == "drawScene")
    {
      seen = true;
      ASSERT_EQ(h.gpu.size(), 120u);
      int frames = 0;
      for (int i = 0; i < 120; i++)
        if (h.cpu[size_t(i)] != 0.f)
        {
          frames++;
          EXPECT_GT(h.gpu[size_t(i)], 0.f) << "frame " << i;
        }
      EXPECT_EQ(frames, 3);
    }
  EXPECT_TRUE(seen);
}

TEST_F(GpuTimingTest, EachSampleKeepsTheDriverCountersItSaw)
{
  static uint32_t draws;
  draws = 0;
  // Every read of the counters sees 5 more draws and 100 more primitives.
  profiler_set_stats_reader([](DriverFrameStats &out) {
    draws += 5;
    out.drawCalls = draws;
    out.primitives = uint64_t(draws) * 20;
  });
  run_frames(2);
  auto list = summaries();
  const Summary *sum = find(list, "drawScene");
  ASSERT_NE(sum, nullptr);
  EXPECT_EQ(sum->s.stats.drawCalls, 0u) << "collected: nothing is queued any more";
  // Reads in a frame: scene begin, gui begin, gui end, scene end.
  ProfilerEvent *scene = child_of(profiler::own_record()->root, "drawScene");
  ProfilerEvent *gui = child_of(scene, "drawGui");
  ASSERT_NE(gui, nullptr);
  const DriverFrameStats &sd = scene->gpu->stats[(scene->gpu->writePos + 119) % 120];
  const DriverFrameStats &gd = gui->gpu->stats[(gui->gpu->writePos + 119) % 120];
  EXPECT_EQ(sd.drawCalls, 15u);
  EXPECT_EQ(sd.primitives, 300u);
  EXPECT_EQ(gd.drawCalls, 5u);
  EXPECT_EQ(gd.primitives, 100u);
  // A sample still queued reports its counters in the summary.
  draw_frame();
  EXPECT_EQ(find(summaries(), "drawScene")->s.stats.drawCalls, 15u);
  EXPECT_EQ(find(summaries(), "drawGui")->s.stats.primitives, 100u);
}

TEST_F(GpuTimingTest, ReleasedQueriesAreMadeAgainOnTheNextSample)
{
  run_frames(2);
  profiler_release_gpu_queries();
  ProfilerEvent *scene = child_of(profiler::own_record()->root, "drawScene");
  ASSERT_NE(scene, nullptr);
  uint64_t before = scene->gpu->lastEndTs;
  run_frames(2);
  EXPECT_GT(scene->gpu->lastBeginTs, before);
  EXPECT_GT(scene->gpu->lastGpuTime(), 0.f);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GpuTimingTest, NoGpuSamplesOffTheMainThreadOrWhenNotAllowed)
{
  std::thread([] {
    profiler_begin_event("worker draw", 0, true);
    profiler_end_event();
  }).join();
  profiler_set_gpu_timers_allowed(false);
  profiler_begin_event("not allowed", 0, true);
  profiler_end_event();
  profiler_set_gpu_timers_allowed(true);
  run_frames(1);
  auto list = summaries();
  for (const char *name : {"worker draw", "not allowed"})
  {
    ASSERT_NE(find(list, name), nullptr) << name;
    EXPECT_FALSE(find(list, name)->s.hasGpu) << name;
  }
  EXPECT_TRUE(find(list, "drawScene")->s.hasGpu);
}

TEST_F(GpuTimingTest, WithoutTimestampsNothingIsSampled)
{
  profiler::gpu_frequency = -1;
  run_frames(2);
  ProfilerEvent *scene = child_of(profiler::own_record()->root, "drawScene");
  ASSERT_NE(scene, nullptr);
  ASSERT_NE(scene->gpu, nullptr);
  EXPECT_FALSE(scene->gpu->hasPool());
  EXPECT_FALSE(scene->gpu->inFlight());
  EXPECT_EQ(scene->gpu->lastGpuTime(), 0.f);
  EXPECT_FALSE(find(summaries(), "drawScene")->s.hasGpu);
  profiler::gpu_frequency = 0;
}

TEST_F(GpuTimingTest, SamplesReadTheDriversOwnCounters)
{
  // A present counts one frame in the driver's counters; a sample around it sees that.
  for (int i = 0; i < 2; i++)
  {
    profiler_tick_frame(false);
    profiler_begin_event("present", 0, true);
    d3d::present(true);
    profiler_end_event();
  }
  glFinish();
  profiler_tick_frame(false);
  ProfilerEvent *present = child_of(profiler::own_record()->root, "present");
  ASSERT_NE(present, nullptr);
  ASSERT_NE(present->gpu, nullptr);
  EXPECT_EQ(present->gpu->stats[(present->gpu->writePos + 119) % 120].frames, 1u);
  EXPECT_EQ(present->gpu->stats[(present->gpu->writePos + 118) % 120].frames, 1u);
}
