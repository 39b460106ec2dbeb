#pragma once
// What the launcher's benchmarks share: whole files read and written, a started program (its
// output piped back or kept in a file; stopped with a signal, then killed after a bounded
// wait), and what /proc tells of a process: its CPU time, its children by name.
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace vyxlbench
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline std::string read_file(const fs::path &p)
{
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
inline void write_file(const fs::path &p, const std::string &text)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Starts program (argv[0]) with args, its standard output on out_fd and, with errors_too, its
// standard error as well; close_in_child: a descriptor the program must not keep (-1: none).
// The pid, or -1 when it did not start.
inline pid_t spawn_program(const std::string &program, const std::vector<std::string> &args, int out_fd, bool errors_too,
  int close_in_child = -1)
{
  std::vector<char *> argv;
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const std::string &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  if (errors_too)
    posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
  if (close_in_child >= 0)
    posix_spawn_file_actions_addclose(&fa, close_in_child);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0)
    pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// A process's CPU time (user and system, all its threads) in clock ticks, from /proc; 0 when
// gone.
inline long long cpu_ticks(pid_t pid)
{
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos)
    return 0;
  std::vector<long long> fields;
  for (size_t at = close_paren + 2; at < stat.size();)
  {
    size_t end = stat.find(' ', at);
    if (end == std::string::npos)
      end = stat.size();
    fields.push_back(atoll(stat.substr(at, end - at).c_str()));
    at = end + 1;
  }
  // utime and stime are fields 14 and 15 of the line; the list starts at field 3
  return fields.size() > 12 ? fields[11] + fields[12] : 0;
}
// The same in seconds.
inline double cpu_seconds_of(pid_t pid) { return double(cpu_ticks(pid)) / double(sysconf(_SC_CLK_TCK)); }

// The children of parent whose command name is comm, in /proc's order.
inline std::vector<pid_t> children_named(pid_t parent, const char *comm)
{
  std::vector<pid_t> found;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec))
  {
    const pid_t pid = atoi(e.path().filename().c_str());
    if (pid <= 0)
      continue;
    const std::string stat = read_file(e.path() / "stat");
    const size_t open = stat.find('('), close_paren = stat.rfind(')');
    if (open == std::string::npos || close_paren == std::string::npos || close_paren + 4 >= stat.size())
      continue;
    // "pid (comm) state ppid ...": the parent is field 4, after the state
    if (stat.substr(open + 1, close_paren - open - 1) == comm && atoi(stat.c_str() + close_paren + 4) == parent)
      found.push_back(pid);
  }
  return found;
}

// A started program; stopped (stop_signal, then SIGKILL after stop_wait_ms) and reaped when it
// goes.
struct Process
{
  pid_t pid = -1;
  int out = -1;    // the read end of its output's pipe (-1 with an output file)
  fs::path output; // the file its standard output and error go to (empty: the pipe)
  Clock::time_point started;
  int stopSignal = SIGTERM;
  int stopWaitMs = 5000;

  // With outputFile its standard output and error go to that file (nothing to read back
  // through out), so a program that prints for long never fills a pipe nobody reads.
  Process(const std::string &program, const std::vector<std::string> &args, const fs::path &outputFile = fs::path(),
    int stop_signal = SIGTERM, int stop_wait_ms = 5000) :
    output(outputFile), stopSignal(stop_signal), stopWaitMs(stop_wait_ms)
  {
    int pipefd[2] = {-1, -1};
    if (output.empty() ? pipe(pipefd) != 0
                       : (pipefd[1] = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) < 0)
      return;
    started = Clock::now();
    pid = spawn_program(program, args, pipefd[1], !output.empty(), pipefd[0]);
    close(pipefd[1]);
    out = pipefd[0];
  }
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;
  ~Process()
  {
    stop();
    if (out >= 0)
      close(out);
  }
  // Whether it still runs (one that ended is reaped here).
  bool running()
  {
    if (pid <= 0)
      return false;
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      pid = -1;
    return pid > 0;
  }
  void stop()
  {
    if (pid <= 0)
      return;
    kill(pid, stopSignal);
    for (int i = 0; i < stopWaitMs / 10 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
      usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Everything the program prints through the pipe until it ends (at most ms).
  std::string readAll(int ms)
  {
    std::string all;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end)
    {
      const std::string got = readSome(100000);
      if (got.empty() && pipeClosed)
        break;
      all += got;
    }
    return all;
  }
  // Until the program printed text (true), or it ended or ms passed (false): read from the
  // pipe, or from the output file while the program runs.
  bool waitForOutput(const std::string &text, int ms)
  {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    if (!output.empty())
    {
      while (Clock::now() < end)
      {
        if (read_file(output).find(text) != std::string::npos)
          return true;
        if (!running())
          return false;
        usleep(100000);
      }
      return false;
    }
    std::string seen;
    while (Clock::now() < end)
    {
      const std::string got = readSome(50000);
      if (got.empty() && pipeClosed)
        return false;
      seen += got;
      if (!got.empty() && seen.find(text) != std::string::npos)
        return true;
    }
    return false;
  }
  // CPU time (user and system) in seconds, from /proc.
  double cpuSeconds() const { return cpu_seconds_of(pid); }
  // Resident size in MB.
  double residentMb() const
  {
    const std::string status = read_file("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : atof(status.c_str() + at + 6) / 1024.0;
  }

private:
  bool pipeClosed = false;
  // What the pipe holds within wait_us ("" when nothing came; pipeClosed once it ended).
  std::string readSome(long wait_us)
  {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(out, &set);
    timeval tv = {0, wait_us};
    if (select(out + 1, &set, nullptr, nullptr, &tv) <= 0)
      return std::string();
    char buf[4096];
    const ssize_t n = read(out, buf, sizeof(buf));
    if (n <= 0)
    {
      pipeClosed = true;
      return std::string();
    }
    return std::string(buf, size_t(n));
  }
};
} // namespace vyxlbench
