#pragma once
// Shared pieces of the launcher's tests: every log line (the engine's and, through the
// launcher's sink, the distribution library's) captured as text, scratch folders, files, and
// child processes with their output and exit status.
#include <debug/vx_log.h>
#include <foundation/KyLog.h>
#include <KyTempDir.h>
#include <util/vx_string.h>

#include <gtest/gtest.h>

#include <chrono>
#include <stdarg.h>
#include <stdio.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <signal.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vyxltest
{
inline std::mutex &log_lock()
{
  static std::mutex m;
  return m;
}
inline std::vector<std::string> &log_lines()
{
  static std::vector<std::string> lines;
  return lines;
}
inline int capture_hook(uint32_t, const char *fmt, const SafeFmtArg *args, int count, const char *, int)
{
  std::string text;
  if (count < 0)
  {
    // args points at a C argument list
    va_list copy;
    va_copy(copy, *(va_list *)(void *)args);
    char buf[8192];
    vsnprintf(buf, sizeof(buf), fmt, copy);
    va_end(copy);
    text = buf;
  }
  else
  {
    String s;
    s.setPrintf(0, fmt, args, count);
    text = s.str();
  }
  {
    std::lock_guard<std::mutex> g(log_lock());
    log_lines().push_back(text);
  }
  return getenv("VX_TEST_LOG") ? 1 : 0; // quiet unless asked for
}
inline void forward_distribution_line(const char *text)
{
  if (text && !(text[0] == '\n' && !text[1]))
    logdbg("%s", text);
}
inline void drop_line(const char *) {}

// Starts capturing; the lines logged so far are forgotten.
inline void start_log_capture()
{
  {
    std::lock_guard<std::mutex> g(log_lock());
    log_lines().clear();
  }
  set_log_filter_hook(capture_hook);
  KyLog::setPrimaryCallback(drop_line); // the system log stays out of tests
  KyLog::setCallback(forward_distribution_line);
}
inline std::vector<std::string> logged()
{
  std::lock_guard<std::mutex> g(log_lock());
  return log_lines();
}
// Lines that contain part.
inline int count_logged(const std::string &part)
{
  int n = 0;
  for (const std::string &l : logged())
    if (l.find(part) != std::string::npos)
      n++;
  return n;
}
inline bool logged_exactly(const std::string &line)
{
  for (const std::string &l : logged())
    if (l == line)
      return true;
  return false;
}
// Lines containing part, in order.
inline std::vector<std::string> logged_with(const std::string &part)
{
  std::vector<std::string> out;
  for (const std::string &l : logged())
    if (l.find(part) != std::string::npos)
      out.push_back(l);
  return out;
}

// A fresh folder, removed with everything in it afterwards (the foundation's), whose files may
// be made executable.
class TempDir : public KyTempDir
{
public:
  using KyTempDir::write;
  std::string write(const std::string &name, const std::string &text, bool executable) const
  {
    const std::string p = KyTempDir::write(name, text);
    if (executable)
      std::filesystem::permissions(p,
        std::filesystem::perms::owner_all | std::filesystem::perms::group_read | std::filesystem::perms::group_exec);
    return p;
  }
};

inline std::string read_file(const std::string &p) { return KyTempDir::read(p); }
inline bool exists(const std::string &p) { return std::filesystem::exists(p); }

inline std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); i++)
    if (text[i] == '\n')
    {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  if (start < text.size())
    out.push_back(text.substr(start));
  return out;
}

// Waits until the file exists (at most ms); true when it does.
inline bool wait_for_file(const std::string &p, int ms = 5000)
{
  for (int waited = 0; waited < ms; waited += 10)
  {
    if (exists(p))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exists(p);
}

// Checks cond every 20 ms until it holds (at most ms); whether it held.
template <class Cond>
bool wait_until(Cond cond, int ms)
{
  for (int waited = 0; waited < ms; waited += 20)
  {
    if (cond())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return cond();
}

// A child process started with arguments, its standard output on a pipe.
class Child
{
public:
  Child(const std::string &program, const std::vector<std::string> &args)
  {
    int fds[2];
    if (pipe(fds) != 0)
      return;
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid = fork();
    if (pid == 0)
    {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
  }
  ~Child()
  {
    if (pid > 0 && !reaped)
    {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0)
      close(out);
  }
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;

  // Reads standard output until the line comes (at most ms).
  bool waitForLine(const std::string &line, int ms = 15000)
  {
    return waitFor([&](const std::string &l) { return l == line; }, ms);
  }
  // Reads standard output until a line that begins with prefix comes (at most ms).
  bool waitForPrefix(const std::string &prefix, int ms = 15000)
  {
    return waitFor([&](const std::string &l) { return l.rfind(prefix, 0) == 0; }, ms);
  }
  // Everything read so far; readAll first reads on until the child closes its output (at most ms).
  const std::string &text() const { return output; }
  void readAll(int ms = 5000)
  {
    waitFor([](const std::string &) { return false; }, ms);
  }
  template <class Match>
  bool waitFor(Match match, int ms)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
    {
      for (const std::string &l : lines_of(output))
        if (match(l))
          return true;
      fd_set set;
      FD_ZERO(&set);
      FD_SET(out, &set);
      timeval tv{0, 50000};
      if (select(out + 1, &set, nullptr, nullptr, &tv) > 0)
      {
        char buf[4096];
        ssize_t n = read(out, buf, sizeof(buf));
        if (n <= 0)
          break;
        output.append(buf, size_t(n));
      }
    }
    for (const std::string &l : lines_of(output))
      if (match(l))
        return true;
    return false;
  }
  // The wait status, or -1 when the child has not ended within ms.
  int wait(int ms = 20000)
  {
    for (int waited = 0; waited <= ms; waited += 10)
    {
      int status;
      pid_t r = waitpid(pid, &status, WNOHANG);
      if (r == pid)
      {
        reaped = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  pid_t id() const { return pid; }

private:
  pid_t pid = -1;
  int out = -1;
  bool reaped = false;
  std::string output;
};
// A crash reporter in place of "bpreport": writes the path it was started as and its
// arguments, one per line, to reporter_args.txt beside itself (whole, through a rename).
inline const char *const REPORTER_STUB = R"SH(#!/bin/sh
d="$(dirname "$0")"
: > "$d/reporter_args.tmp"
for a in "$0" "$@"; do printf '%s\n' "$a" >> "$d/reporter_args.tmp"; done
mv "$d/reporter_args.tmp" "$d/reporter_args.txt"
)SH";
} // namespace vyxltest
