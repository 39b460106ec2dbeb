#pragma once
// A private X server for tests that need a real window: starts Xvfb on a display number the
// server picks itself (-displayfd, so parallel tests never collide), points DISPLAY at it and
// stops it again. The server dies with the test process even when the test crashes. It is
// started in the caller's network namespace, where its abstract socket lives.
#include <string>

namespace vxtest
{
class XvfbServer
{
public:
  // width x height x 24 screen; false (with the reason in error()) when Xvfb does not start.
  bool start(int width = 1280, int height = 1024);
  void stop();
  ~XvfbServer() { stop(); }

  bool running() const { return pid > 0; }
  const std::string &display() const { return name; } // ":N"
  const std::string &error() const { return why; }

private:
  int pid = -1;
  std::string name, why;
};

// Runs a command with DISPLAY set; its standard output, or "" on failure.
std::string run_x_command(const std::string &command);

// Asks a window to close, as a window manager's close button does (WM_DELETE_WINDOW); false
// when the display cannot be opened or the message not sent.
bool request_window_close(unsigned long window);
} // namespace vxtest
