#pragma once
// Captures log lines (formatted, without prefixes) through the log's filter hook while in
// scope; waits for a line with a time-out. Used by tests in several kernel folders.
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLine
{
  uint32_t value;
  std::string text;
};

class LogCapture
{
public:
  LogCapture()
  {
    {
      std::lock_guard<std::mutex> g(gate());
      current() = this;
    }
    prevHook = set_log_filter_hook(&LogCapture::hook);
  }
  ~LogCapture()
  {
    set_log_filter_hook(prevHook);
    // A line logged by another thread (a watchdog, a job) may be inside the hook right now:
    // the gate makes the destructor wait for it.
    std::lock_guard<std::mutex> g(gate());
    current() = nullptr;
  }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<CapturedLine> lines()
  {
    std::lock_guard<std::mutex> g(mutex);
    return captured;
  }
  std::vector<std::string> texts(uint32_t value)
  {
    std::vector<std::string> out;
    for (auto &l : lines())
      if (l.value == value)
        out.push_back(l.text);
    return out;
  }
  int count(const std::string &part)
  {
    int n = 0;
    for (auto &l : lines())
      if (l.text.find(part) != std::string::npos)
        n++;
    return n;
  }
  bool has(const std::string &part) { return count(part) > 0; }
  // Waits until at least n lines contain part; false after timeout_ms.
  bool waitFor(const std::string &part, int n = 1, int timeout_ms = 5000)
  {
    std::unique_lock<std::mutex> g(mutex);
    return cond.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] {
      int c = 0;
      for (auto &l : captured)
        if (l.text.find(part) != std::string::npos)
          c++;
      return c >= n;
    });
  }
  void clear()
  {
    std::lock_guard<std::mutex> g(mutex);
    captured.clear();
  }
  // Whether captured lines also go to the log files.
  bool passThrough = false;

private:
  static LogCapture *&current()
  {
    static LogCapture *c = nullptr;
    return c;
  }
  static std::mutex &gate()
  {
    static std::mutex m;
    return m;
  }
  static int hook(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
  {
    std::lock_guard<std::mutex> in(gate());
    LogCapture *self = current();
    if (!self)
      return 1;
    char buf[2048];
    safe_vsnprintf(buf, sizeof(buf), format ? format : "", args, count);
    {
      std::lock_guard<std::mutex> g(self->mutex);
      self->captured.push_back({value, buf});
    }
    self->cond.notify_all();
    return self->passThrough ? 1 : 0;
  }

  std::mutex mutex;
  std::condition_variable cond;
  std::vector<CapturedLine> captured;
  log_filter_hook_t prevHook = nullptr;
};
