// The windowed launcher in a real window under a private Xvfb server: the program starts, its
// window appears with the launcher's caption (found by xdotool), and closing it as a window
// manager does (WM_DELETE_WINDOW) ends the launcher with code 0 after its close sequence.
// test labels: window
#include <vyxlTestSupport.h>
#include <xvfbServer.h>

#include <X11/Xlib.h>

#include <filesystem>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

using namespace vyxltest;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

// Asks the window to close, as a window manager's close button does.
bool send_close_request(unsigned long window)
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
  const bool sent = XSendEvent(d, window, False, NoEventMask, &e) != 0;
  XFlush(d);
  XCloseDisplay(d);
  return sent;
}
} // namespace

TEST(LauncherWindow, ShowsItsWindowAndClosingItExitsZero)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  TempDir dir;
  const std::string root = std::filesystem::canonical(dir.path()).string();
  std::filesystem::create_directories(root + "/MacOS");
  std::filesystem::create_directories(root + "/home");
  const std::string program = root + "/MacOS/vyxl_launcher";
  std::filesystem::copy_file(VYXL_LAUNCHER, program);
  const std::string image = "Resources/launcher.vromfs.bin/";
  for (const char *name : {"main.csv", "version.txt"})
    dir.write(image + name, read_file(CONTENT + "/" + name));
  std::string props = read_file(CONTENT + "/app_properties.blk");
  props.erase(props.find("services{"));
  props.replace(props.find("shaders:t=\"rivova/game\""), strlen("shaders:t=\"rivova/game\""),
    "shaders:t=\"" VYXL_SHADER_PREFIX "\"");
  props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n}\n";
  dir.write(image + "app_properties.blk", props);

  setenv("HOME", (root + "/home").c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  Child launcher(program, {"-log_dir", root + "/logs", "-nocheck", "-dontrunstartapp"});
  const std::string found =
    vxtest::run_x_command("timeout 30 xdotool search --sync --onlyvisible --name '^Kalvorn Launcher$' 2>/dev/null");
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const unsigned long window = strtoul(found.c_str(), nullptr, 10);
  ASSERT_NE(window, 0ul) << "no launcher window";
  // The window has the launcher's size.
  const std::string geometry = vxtest::run_x_command("xdotool getwindowgeometry " + std::to_string(window));
  EXPECT_NE(geometry.find("Geometry: 900x700"), std::string::npos) << geometry;

  ASSERT_TRUE(send_close_request(window));
  const int status = launcher.wait(30000);
  std::string log;
  for (const auto &e : std::filesystem::directory_iterator(root + "/logs"))
    log += read_file(e.path().string());
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  const size_t closing = log.find("main window close signal received!");
  ASSERT_NE(closing, std::string::npos) << log;
  EXPECT_LT(closing, log.find("Application layer shutdown finished")) << log;
  EXPECT_NE(log.find("Exit with code 0"), std::string::npos) << log;
}
