// Present benchmark: the processor time of a frame that redraws a status line (one box of
// 480 x 18) and presents it, under a private Xvfb at three window sizes, two ways in turn in
// one process: swapping the whole window (what every present did before) and presenting only
// the box the frame drew (d3d::set_present_boxes). Also three boxes apart, as a frame where a
// progress bar, its figure and the status line changed. The figures are medians of several
// runs with their spread. The windowed launcher's goal while downloading (its CPU per MiB at
// most 1.5x the headless launcher's, vyxl_shell_bench download) is where this saving shows;
// this part sets no goal of its own.
#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <3d/vx_renderTarget.h>
#include <benchCompare.h>
#include <ioSys/vx_dataBlock.h>
#include <math/vx_color.h>
#include <startup/vx_settings.h>
#include <xvfbServer.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <vector>

namespace
{
double cpu_ms()
{
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

DataBlock settings;

bool start_window(int w, int h)
{
  char text[256];
  snprintf(text, sizeof(text), "video{\nresolution:t=\"%dx%d\"\nmode:t=\"windowed\"\nvsync:b=no\n}\n", w, h);
  settings.loadFromText(text, int(strlen(text)));
  get_settings_blk = [] { return &settings; };
  if (d3d::is_inited())
    d3d::release_driver();
  if (!d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  return d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "present bench", nullptr, nullptr);
}

// frames frames, each redrawing the boxes (changing colour) and presenting them given or
// swapped; the processor milliseconds of one frame.
double frames_cpu_ms(const std::vector<int> &boxes, bool given, int frames)
{
  d3d::lock_main_context();
  const double c0 = cpu_ms();
  for (int f = 0; f < frames; f++)
  {
    for (size_t i = 0; i + 3 < boxes.size(); i += 4)
    {
      d3d::set_draw_limit(boxes[i], boxes[i + 1], boxes[i + 2], boxes[i + 3]);
      d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(uint8_t(f * 7), 0x80, uint8_t(255 - f * 5), 0xFF), 1.f, 0);
    }
    d3d::clear_draw_limit();
    if (given)
      d3d::set_present_boxes(boxes.data(), int(boxes.size() / 4));
    d3d::present(true);
  }
  const double ms = (cpu_ms() - c0) / frames;
  d3d::unlock_main_context();
  return ms;
}
} // namespace

int main()
{
  vxtest::XvfbServer xvfb;
  if (!xvfb.start(1920, 1080))
  {
    fprintf(stderr, "present bench: %s\n", xvfb.error().c_str());
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  const int all_sizes[][2] = {{900, 700}, {1280, 720}, {1920, 1080}};
  const std::vector<const int *> sizes = bench::sizes<const int *>({all_sizes[0], all_sizes[1], all_sizes[2]});
  const int frames = bench::full_or(60, 5), rounds = 7;
  bench::Goals goals;
  for (const int *size : sizes)
  {
    const int w = size[0], h = size[1];
    if (!start_window(w, h))
    {
      fprintf(stderr, "present bench: no window of %dx%d: %s\n", w, h, d3d::get_last_error());
      return 1;
    }
    if (!vxwnd::can_present_boxes() || !d3d::back_buffer_kept())
    {
      fprintf(stderr, "present bench: this window cannot take boxes (kept back buffer %d)\n", d3d::back_buffer_kept());
      return 1;
    }
    d3d::lock_main_context();
    d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
    d3d::present(true);
    d3d::unlock_main_context();
    struct Shape
    {
      const char *name;
      std::vector<int> boxes;
    } shapes[] = {
      {"status line", {20, h - 30, 480, 18}},
      {"three boxes", {20, h - 30, 480, 18, 20, h - 60, 400, 12, w - 120, h - 60, 100, 18}},
    };
    for (const Shape &s : shapes)
    {
      const bench::Pair p = bench::compare_self_timed(
        rounds, bench::Order::ALTERNATE, [&] { return frames_cpu_ms(s.boxes, true, frames); },
        [&] { return frames_cpu_ms(s.boxes, false, frames); }, 1);
      char what[160];
      snprintf(what, sizeof(what), "present of a frame that redrew its %s, %dx%d window: CPU per frame", s.name, w, h);
      goals.ratioWithRuns(what, "boxes presented", "whole window swapped", p, 0);
    }
  }
  d3d::release_driver();
  vxwnd::shutdown();
  goals.summary();
  return 0;
}
