#pragma once
// Runs a test body in a child process, for what changes the whole process (a file size limit,
// a mount namespace) or may end it: the body's text comes back, and a child that did not end
// normally says how it ended.
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

inline std::string run_in_child(const std::function<std::string()> &body)
{
  int fds[2];
  if (pipe(fds) != 0)
    return "no pipe";
  pid_t pid = fork();
  if (pid == 0)
  {
    close(fds[0]);
    std::string r = body();
    (void)!::write(fds[1], r.data(), r.size());
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof(buf))) > 0;)
    out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    out += " [child ended with status " + std::to_string(status) + "]";
  return out;
}
