#pragma once
// The tests' one capture of the engine log: the lines (level, format, formatted text without
// prefixes, source file) offered to the log's filter hook while in scope; waits for a line with
// a time-out.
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
  std::string format;
  std::string file;
};

class VxLogCapture
{
public:
  VxLogCapture()
  {
    {
      std::lock_guard<std::mutex> g(gate());
      current() = this;
    }
    prevHook = set_log_filter_hook(&VxLogCapture::hook);
  }
  ~VxLogCapture()
  {
    set_log_filter_hook(prevHook);
    // A line logged by another thread (a watchdog, a job) may be inside the hook right now:
    // the gate makes the destructor wait for it.
    std::lock_guard<std::mutex> g(gate());
    current() = nullptr;
  }
  VxLogCapture(const VxLogCapture &) = delete;
  VxLogCapture &operator=(const VxLogCapture &) = delete;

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
  // A line that is exactly text.
  bool hasExactly(const std::string &text)
  {
    for (auto &l : lines())
      if (l.text == text)
        return true;
    return false;
  }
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
  static VxLogCapture *&current()
  {
    static VxLogCapture *c = nullptr;
    return c;
  }
  static std::mutex &gate()
  {
    static std::mutex m;
    return m;
  }
  static int hook(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *file, int)
  {
    std::lock_guard<std::mutex> in(gate());
    VxLogCapture *self = current();
    if (!self)
      return 1;
    char buf[8192];
    safe_vsnprintf(buf, sizeof(buf), format ? format : "", args, count);
    {
      std::lock_guard<std::mutex> g(self->mutex);
      self->captured.push_back({value, buf, format ? format : "", file ? file : ""});
    }
    self->cond.notify_all();
    return self->passThrough ? 1 : 0;
  }

  std::mutex mutex;
  std::condition_variable cond;
  std::vector<CapturedLine> captured;
  log_filter_hook_t prevHook = nullptr;
};
