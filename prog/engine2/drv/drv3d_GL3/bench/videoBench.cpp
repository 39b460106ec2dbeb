// Video benchmark: start-up to the first presented frame and the processor time of an idle
// frame loop at the launcher's act rate (variable, 30 frames a second, 30 ms sleep per pass),
// ours beside a bare SDL2 program that opens the same window and swaps the same way; both
// offscreen and under Xvfb, at two window sizes. Each measurement is a fresh child process of
// this program, the two sides alternated; the figures are medians with their min and max.
// Goals: start-up at most 1.2 times the bare program's; idle processor time within 1.2 times.
#include "videoBench.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <benchCompare.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_settings.h>
#include <workCycle/vx_initVideo.h>
#include <workCycle/vx_workCycle.h>
#include <xvfbServer.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <time.h>
#include <vector>

namespace
{
double mono_ms()
{
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double cpu_ms()
{
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

DataBlock settings;

bool ours_start(int w, int h)
{
  char text[256];
  snprintf(text, sizeof(text), "video{\nresolution:t=\"%dx%d\"\nmode:t=\"windowed\"\n}\n", w, h);
  settings.loadFromText(text, int(strlen(text)));
  get_settings_blk = [] { return &settings; };
  vyxor_init_video("", 0, nullptr, "bench", -1, nullptr);
  start_registered_subsystems(); // creates the driver and window and presents the first frame
  return d3d::is_inited();
}

// Child: prints one number (milliseconds) and exits.
int child(const char *what, const char *side, int w, int h, int frames)
{
  double t0 = mono_ms();
  bool ours = !strcmp(side, "ours");
  bool ok = ours ? ours_start(w, h) : videobench::bare_start(w, h);
  if (!ok)
  {
    fprintf(stderr, "%s start failed\n", side);
    return 1;
  }
  if (!strcmp(what, "startup"))
  {
    printf("%.3f\n", mono_ms() - t0);
    return 0;
  }
  if (ours)
  {
    set_game_act_rate(-30);
    reset_work_cycle_timers();
  }
  for (int i = 0; i < 5; i++) // settle
    ours ? (work_cycle_frame(), sleep_msec(30)) : (videobench::bare_frame(), videobench::bare_sleep(30));
  double c0 = cpu_ms();
  for (int i = 0; i < frames; i++)
    ours ? (work_cycle_frame(), sleep_msec(30)) : (videobench::bare_frame(), videobench::bare_sleep(30));
  printf("%.5f\n", (cpu_ms() - c0) / frames);
  return 0;
}

double run_child(const char *self, const char *what, const char *side, int w, int h, int frames)
{
  char cmd[1024];
  snprintf(cmd, sizeof(cmd), "'%s' --child %s %s %d %d %d", self, what, side, w, h, frames);
  FILE *f = popen(cmd, "r");
  if (!f)
    return -1;
  double v = -1;
  if (fscanf(f, "%lf", &v) != 1)
    v = -1;
  pclose(f);
  return v;
}

struct Row
{
  std::string display, metric;
  int w, h;
  bench::Pair p;
  double goal;
};
} // namespace

int main(int argc, char **argv)
{
  if (argc == 7 && !strcmp(argv[1], "--child"))
    return child(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]), atoi(argv[6]));

  // The idle figure is a few tens of microseconds on a shared machine: more rounds for its median.
  int startupRounds = bench::rounds(11), idleRounds = bench::rounds(7), idleFrames = bench::full_or(50, 5);
  const int all_sizes[][2] = {{640, 480}, {1280, 720}};
  const std::vector<const int *> sizes = bench::sizes<const int *>({all_sizes[0], all_sizes[1]});
  bool failed = false;
  std::vector<Row> rows;
  vxtest::XvfbServer xvfb;
  for (const char *display : {"offscreen", "xvfb"})
  {
    if (!strcmp(display, "offscreen"))
      setenv("SDL_VIDEODRIVER", "offscreen", 1);
    else
    {
      if (!xvfb.start(1920, 1080))
      {
        printf("xvfb: %s (skipped)\n", xvfb.error().c_str());
        continue;
      }
      setenv("SDL_VIDEODRIVER", "x11", 1);
    }
    for (const int *sz : sizes)
    {
      for (const char *metric : {"startup", "idle"})
      {
        bool startup = !strcmp(metric, "startup");
        int rounds = startup ? startupRounds : idleRounds;
        std::vector<double> ours, bare;
        if (!bench::smoke())
        {
          run_child(argv[0], metric, "ours", sz[0], sz[1], 5); // warm the file cache
          run_child(argv[0], metric, "bare", sz[0], sz[1], 5);
        }
        for (int i = 0; i < rounds; i++)
        {
          ours.push_back(run_child(argv[0], metric, "ours", sz[0], sz[1], idleFrames));
          bare.push_back(run_child(argv[0], metric, "bare", sz[0], sz[1], idleFrames));
          if (ours.back() < 0 || bare.back() < 0)
          {
            printf("%s %s at %dx%d on %s: a run failed\n", metric, ours.back() < 0 ? "ours" : "bare", sz[0], sz[1], display);
            failed = true;
          }
        }
        rows.push_back(Row{display, startup ? "start-up to first frame (ms)" : "idle loop CPU per pass (ms)", sz[0], sz[1],
          bench::pair_of(ours, bare), 1.2});
      }
    }
    xvfb.stop();
  }
  printf("%-10s %-30s %-10s %28s %28s %8s %s\n", "display", "measure", "window", "ours median [min, max]",
    "bare SDL2 median [min, max]", "ratio", "goal");
  for (const Row &r : rows)
  {
    double ratio = r.p.b_ms > 0 ? r.p.a_ms / r.p.b_ms : 0;
    char size[32], a[64], b[64];
    snprintf(size, sizeof(size), "%dx%d", r.w, r.h);
    snprintf(a, sizeof(a), "%.3f [%.3f, %.3f]", r.p.a_ms, r.p.a_min, r.p.a_max);
    snprintf(b, sizeof(b), "%.3f [%.3f, %.3f]", r.p.b_ms, r.p.b_min, r.p.b_max);
    printf("%-10s %-30s %-10s %28s %28s %8.3f <= %.1f %s\n", r.display.c_str(), r.metric.c_str(), size, a, b, ratio, r.goal,
      ratio <= r.goal ? "met" : "NOT MET");
  }
  return failed ? 1 : 0;
}
