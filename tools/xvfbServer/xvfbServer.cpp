/*
 * Launches Xvfb as a child process, learns its display number through a pipe and exports it as
 * DISPLAY, which later X clients in this process and its children pick up. start() must therefore
 * succeed before the two free functions can reach that server. The child's pid is the shared
 * state: positive while a server is held, -1 once it has been reaped.
 */
#include "xvfbServer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

namespace vxtest
{
bool XvfbServer::start(int width, int height)
{
  if (pid > 0)
    return true;
  int fds[2];
  if (pipe(fds) != 0)
  {
    why = "pipe failed";
    return false;
  }
  char screen[64];
  snprintf(screen, sizeof(screen), "%dx%dx24", width, height);
  // Taken before the fork so the child can tell if the parent died before prctl took effect; no
  // death signal would come then.
  pid_t parent = getpid();
  pid_t child = fork();
  if (child < 0)
  {
    close(fds[0]);
    close(fds[1]);
    why = "fork failed";
    return false;
  }
  if (child == 0)
  {
    // Ends with the test process, whatever way that goes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
      _exit(1);
    close(fds[0]);
    char fd[16];
    snprintf(fd, sizeof(fd), "%d", fds[1]);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0)
    {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "+extension", "GLX",
      (char *)nullptr);
    _exit(127);
  }
  // With the parent's write end closed, read() returns 0 once the child is gone, for example after
  // a failed exec.
  close(fds[1]);
  pid = child;
  // Xvfb writes the display number once it accepts connections.
  std::string got;
  struct pollfd p = {fds[0], POLLIN, 0};
  // Each round counts as a full 200 ms even if poll returns early, so at most 100 rounds, about 20
  // s.
  for (int waited = 0; waited < 20000;)
  {
    int r = poll(&p, 1, 200);
    waited += 200;
    if (r < 0 && errno == EINTR)
      continue;
    if (r > 0)
    {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof(buf));
      if (n <= 0)
        break;
      got.append(buf, size_t(n));
      // The number may arrive in pieces; the newline marks it complete.
      if (got.find('\n') != std::string::npos)
        break;
    }
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      break;
    }
  }
  close(fds[0]);
  while (!got.empty() && (got.back() == '\n' || got.back() == ' '))
    got.pop_back();
  if (pid < 0 || got.empty())
  {
    stop();
    why = "Xvfb did not start (is the xvfb package installed?)";
    return false;
  }
  name = ":" + got;
  setenv("DISPLAY", name.c_str(), 1);
  // Without a session bus, SDL's video start asks D-Bus to launch one for the display, which
  // has hung for longer than the programs' watchdogs on a loaded machine; an address that
  // leads nowhere makes it give up at once.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vx-no-session-bus", 0);
  return true;
}

void XvfbServer::stop()
{
  // kill() with -1 would signal every process it may, and with 0 the whole process group.
  if (pid <= 0)
    return;
  kill(pid, SIGTERM);
  int status;
  // Allows 100 × 20 ms, about 2 s, for a normal exit before SIGKILL.
  for (int i = 0; i < 100; i++)
  {
    if (waitpid(pid, &status, WNOHANG) == pid)
    {
      pid = -1;
      return;
    }
    usleep(20000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  pid = -1;
}

std::string run_x_command(const std::string &command)
{
  FILE *f = popen(command.c_str(), "r");
  if (!f)
    return "";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.append(buf, n);
  // A nonzero exit status discards whatever output was read.
  if (pclose(f) != 0)
    return "";
  return out;
}
bool request_window_close(unsigned long window)
{
  Display *d = XOpenDisplay(nullptr);
  if (!d)
    return false;
  XEvent e;
  memset(&e, 0, sizeof(e));
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the message goes to the client that created the window; true doesn't
  // mean it has closed.
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}

} // namespace vxtest
