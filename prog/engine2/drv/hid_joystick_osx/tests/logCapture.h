/*
 * Replaces the log filter hook while an instance lives, formatting each message into one static
 * list, and restores the previous hook on destruction.
 */
#pragma once
// Collects the log lines written while it lives (formatted), instead of writing them.
#include <debug/vx_log.h>
#include <string>
#include <util/vx_safeArg.h>
#include <vector>

class LogCapture
{
public:
  LogCapture()
  {
    lines().clear();
    prev = set_log_filter_hook(&hook);
  }
  ~LogCapture() { set_log_filter_hook(prev); }
  int count(const std::string &part) const
  {
    int n = 0;
    for (const std::string &l : lines())
      n += l.find(part) != std::string::npos;
    return n;
  }
  static std::vector<std::string> &lines()
  {
    static std::vector<std::string> v;
    return v;
  }

private:
  log_filter_hook_t prev;
  static int hook(uint32_t value, const char *format, const SafeFmtArg *args, int count, const char *, int)
  {
    char buf[1024];
    format_to_buffer(buf, sizeof(buf), format, args, count);
    // The hook's number leads the text, so counting "1 skip 1:40" checks both the number and the
    // message.
    lines().push_back(std::to_string(value) + " " + buf);
    return 0;
  }
};
