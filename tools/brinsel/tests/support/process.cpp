/*
 * Forks a child with its three standard streams on pipes, writes the whole input, then polls both
 * outputs until each ends or the deadline passes. The child is reaped last, and its wait status
 * fills either the exit code or the signal.
 */
#include "process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Monotonic, so setting the system clock cannot move a deadline.
double now()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}
} // namespace

ProcessResult run_process(const std::vector<std::string> &argv, const std::string &input, double timeout_s,
  const std::vector<std::string> &extra_env)
{
  ProcessResult r;
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err))
    return r;
  pid_t pid = fork();
  if (pid < 0)
    return r;
  if (pid == 0)
  {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A child still holding in[1] would never see the end of its own input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      close(fd);
    // putenv keeps the pointer itself, hence the copy.
    for (const std::string &e : extra_env)
      putenv(strdup(e.c_str()));
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only when execv fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // Small inputs only: the pipe takes them whole before the child reads.
  size_t written = 0;
  while (written < input.size())
  {
    ssize_t n = write(in[1], input.data() + written, input.size() - written);
    if (n <= 0)
      break;
    written += (size_t)n;
  }
  close(in[1]);

  double deadline = now() + timeout_s;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0)
  {
    // Truncated to whole milliseconds: 0.0004 s left gives 0 and counts as timed out.
    int wait_ms = (int)((deadline - now()) * 1000);
    if (wait_ms <= 0)
    {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, wait_ms) < 0 && errno != EINTR)
      break;
    for (pollfd &p : fds)
    {
      if (p.fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
        continue;
      char buf[4096];
      ssize_t n = read(p.fd, buf, sizeof(buf));
      if (n > 0)
        (p.fd == out[0] ? r.out : r.err).append(buf, (size_t)n);
      else
      {
        close(p.fd);
        // poll skips negative descriptors, so the other stream can go on alone.
        p.fd = -1;
        open--;
      }
    }
  }
  for (pollfd &p : fds)
    if (p.fd >= 0)
      close(p.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status))
    r.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    r.signal = WTERMSIG(status);
  return r;
}
