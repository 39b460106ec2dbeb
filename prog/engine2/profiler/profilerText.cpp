// The summary walk as text for people. Layout:
//
// clang-format off
//   profiler dump: frame mean 16.68 ms, deviation 0.05 ms, last 16.71 ms
//   thread 1
//   event                               avg ms    max ms   last ms   excl ms   gpu avg   gpu max  calls  total   idle  draws      prims
//   ~                                   16.680    17.100    16.710     0.000         -         -      1    120      0      -          -
//     act                                0.051     0.090     0.050     0.000         -         -      1    120      0      -          -
//     drawScene                          1.200     1.500     1.180     0.000     0.950     1.100      1    120      0     12       2400
// clang-format on
//
// One block per thread tree; events are indented two spaces per level below the thread root
// "~". Times are milliseconds: average and maximum over the last 120 frames (the maximum also
// over the last six dumps), the last frame's time and the time not spent in children; GPU
// columns, draws and primitives only for events timed on the GPU ("-" otherwise). calls is
// this frame's count, total the calls since the count last restarted, idle the frames since
// the event was last called.
#include <perfMon/vx_profiler.h>

#include <stdio.h>
#include <string>

#include <stdarg.h>
#include <unistd.h>

namespace
{
struct TextDump
{
  std::string text;
  int threads = 0;
  void add(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    if (n > 0)
      text.append(line, size_t(n) < sizeof(line) ? size_t(n) : sizeof(line) - 1);
  }
};

constexpr int NAME_WIDTH = 34;

void on_event(void *user, const ProfilerEvent *, const ProfilerEvent *, const char *name, const ProfilerEventSummary *s)
{
  TextDump &d = *static_cast<TextDump *>(user);
  if (s->depth == 1)
  {
    d.add("thread %d\n", ++d.threads);
    d.add("%-*s %9s %9s %9s %9s %9s %9s %6s %6s %6s %6s %10s\n", NAME_WIDTH, "event", "avg ms", "max ms", "last ms",
      "excl ms", "gpu avg", "gpu max", "calls", "total", "idle", "draws", "prims");
  }
  int indent = 2 * (s->depth - 1);
  if (indent > NAME_WIDTH - 4)
    indent = NAME_WIDTH - 4;
  d.add("%*s%-*.*s %9.3f %9.3f %9.3f %9.3f", indent, "", NAME_WIDTH - indent, NAME_WIDTH - indent, name ? name : "",
    s->averageMs, s->maxMs, s->lastMs, s->exclusiveMs);
  if (s->hasGpu)
    d.add(" %9.3f %9.3f", s->gpuAverageMs, s->gpuMaxMs);
  else
    d.add(" %9s %9s", "-", "-");
  d.add(" %6u %6u %6u", s->callsThisFrame, s->totalCalls, s->idleFrames);
  if (s->hasGpu)
    d.add(" %6u %10llu\n", s->stats.drawCalls, (unsigned long long)s->stats.primitives);
  else
    d.add(" %6s %10s\n", "-", "-");
}

std::string make_text_dump()
{
  TextDump d;
  float dev = 0, mean = 0, last = 0;
  if (profiler_get_frame_stats(dev, mean, last))
    d.add("profiler dump: frame mean %.2f ms, deviation %.2f ms, last %.2f ms\n", mean, dev, last);
  else
    d.add("profiler dump\n");
  profiler_dump_summaries(on_event, &d);
  if (!d.threads)
    d.add("(no profiled thread)\n");
  return d.text;
}
} // namespace

int profiler_format_text_dump(char *buf, int size)
{
  if (!buf || size <= 0)
    return 0;
  std::string t = make_text_dump();
  int n = int(t.size()) < size - 1 ? int(t.size()) : size - 1;
  t.copy(buf, size_t(n));
  buf[n] = '\0';
  return n;
}

bool profiler_write_text_dump(const char *path)
{
  if (!path || !*path)
    return false;
  std::string t = make_text_dump();
  // Written beside the target and renamed over it, so a failed write leaves the old dump whole.
  std::string tmp = std::string(path) + ".tmp";
  FILE *f = fopen(tmp.c_str(), "wb");
  if (!f)
    return false;
  bool ok = fwrite(t.data(), 1, t.size(), f) == t.size();
  ok = fclose(f) == 0 && ok;
  if (!ok || rename(tmp.c_str(), path) != 0)
  {
    unlink(tmp.c_str());
    return false;
  }
  return true;
}
