#pragma once
// A private X server for one test: Xvfb picks a free display itself (-displayfd), dies with
// the test process, and is stopped when the object goes (also when the test fails). Under
// `unshare --net` the server and its clients share the test's network namespace.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XvfbServer
{
public:
  XvfbServer() = default;
  XvfbServer(const XvfbServer &) = delete;
  XvfbServer &operator=(const XvfbServer &) = delete;
  ~XvfbServer() { stop(); }

  // False when Xvfb is missing or did not come up within 20 s.
  bool start(const char *screen = "1024x768x24")
  {
    if (access("/usr/bin/Xvfb", X_OK) != 0)
      return false;
    int fds[2];
    if (pipe(fds) != 0)
      return false;
    pid = fork();
    if (pid == 0)
    {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(fds[0]);
      char fd_text[16];
      snprintf(fd_text, sizeof(fd_text), "%d", fds[1]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd_text, "-nolisten", "tcp", "-noreset", "-screen", "0", screen,
        (char *)nullptr);
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0)
    {
      close(fds[0]);
      return false;
    }
    char buf[32] = {};
    size_t got = 0;
    pollfd p = {fds[0], POLLIN, 0};
    while (got < sizeof(buf) - 1 && poll(&p, 1, 20000) > 0)
    {
      ssize_t n = read(fds[0], buf + got, sizeof(buf) - 1 - got);
      if (n <= 0)
        break;
      got += size_t(n);
      if (memchr(buf, '\n', got))
        break;
    }
    close(fds[0]);
    if (!got || !memchr(buf, '\n', got))
    {
      stop();
      return false;
    }
    name = std::string(":") + std::to_string(atoi(buf));
    setenv("DISPLAY", name.c_str(), 1);
    return true;
  }

  void stop()
  {
    if (pid > 0)
    {
      kill(pid, SIGTERM);
      int st;
      waitpid(pid, &st, 0);
    }
    pid = -1;
  }

  const std::string &display() const { return name; }

  // Runs a command line with DISPLAY set to this server; true on exit status 0.
  bool run(const std::string &cmd) const
  {
    std::string line = "DISPLAY=" + name + " " + cmd + " >/dev/null 2>&1";
    return system(line.c_str()) == 0;
  }

private:
  pid_t pid = -1;
  std::string name;
};
