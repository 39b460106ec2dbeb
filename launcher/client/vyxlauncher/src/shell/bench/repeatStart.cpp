// Starts the windowed launcher many times in a row under one private X server and closes each
// start as a window manager does, to show that no start stalls (a rare hang needs many starts):
//   vyxl_repeat_start [-starts N] [-stall_seconds S] [-out FOLDER] [-session_bus inherit]
//                     [-launcher PROGRAM]
// PROGRAM defaults to this build's vyxl_launcher (another build's, a sanitizer one, may be
// named; the shaders stay this build's). N defaults to 1000, S to 30 (a start whose window is not up, or whose close has not
// ended, within S seconds is a stall), FOLDER to "repeat-start" beside this program. The private X server names a session
// bus that leads nowhere (as for the window tests); "-session_bus inherit" keeps this program's own setting instead (none:
// D-Bus may try to launch one). A stall's thread stacks (gdb) and its log go to FOLDER/stall-<i>-stacks.txt and -log.txt
// before the process is killed; the run goes on. The last line counts the starts, the stalls and the other failures (a close
// that did not end with code 0); the exit code is 1 when any happened.
#include <vyxlBenchKit.h>
#include <xvfbServer.h>

#include <X11/Xlib.h>

#include <chrono>
#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
using vyxlbench::read_file;
using vyxlbench::write_file;

const char *const WINDOW_NAME = "Kalvorn Launcher";

// The launcher laid out as the window tests lay it out: the program in MacOS, its files loose
// in the image's folder, the shaders of the build, statistics to a port that takes nothing.
struct Layout
{
  fs::path root;
  std::string program;

  explicit Layout(const std::string &built)
  {
    root = fs::temp_directory_path() / ("vyxl_repeat_start_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "MacOS");
    fs::create_directories(root / "home");
    program = (root / "MacOS" / "vyxl_launcher").string();
    fs::copy_file(built, program);
    // The whole built content (skin, sheet, fonts, pictures) packed into the image as the
    // launcher ships: a start whose content does not load shows a message box that waits for
    // the user, which this count would take for a stall.
    const fs::path stage = root / "stage";
    fs::copy(VYXL_CONTENT_STAGE, stage, fs::copy_options::recursive);
    std::string props = read_file(stage / "rivova" / "app_properties.blk");
    props.erase(props.find("services{"));
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n}\n";
    write_file(stage / "rivova" / "app_properties.blk", props);
    fs::create_directories(root / "Resources");
    const std::string pack = std::string(VROMFS_PACKER) + " -zstd " + stage.string() + " " +
                             (root / "Resources" / "launcher.vromfs.bin").string() + " >/dev/null";
    if (system(pack.c_str()) != 0)
      fprintf(stderr, "repeat-start: packing the image failed: %s\n", pack.c_str());
    setenv("HOME", (root / "home").c_str(), 1);
  }
  ~Layout() { fs::remove_all(root); }
  fs::path logs() const { return root / "logs"; }
  std::string log() const
  {
    std::string text;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(logs(), ec))
      text += read_file(e.path());
    return text;
  }
};

// A viewable top-level window named name on the display; 0 when there is none.
Window find_window(Display *d, const char *name)
{
  Window root_return, parent, *children = nullptr;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n))
    return 0;
  for (unsigned int i = 0; i < n && !found; i++)
  {
    char *title = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &title) && title && !strcmp(title, name) && XGetWindowAttributes(d, children[i], &a) &&
        a.map_state == IsViewable)
      found = children[i];
    if (title)
      XFree(title);
  }
  if (children)
    XFree(children);
  return found;
}

// The exit status once the process has ended, -1 while it runs.
int reap(pid_t pid)
{
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid ? status : -1;
}

void take_stacks(pid_t pid, const fs::path &file)
{
  const std::string command = "gdb -p " + std::to_string(pid) +
                              " -batch -nx -ex 'set pagination off' -ex 'info threads' -ex 'thread apply all bt' > '" +
                              file.string() + "' 2>&1";
  if (system(command.c_str()) != 0)
    fprintf(stderr, "repeat-start: gdb failed on %d (see %s)\n", int(pid), file.c_str());
}
} // namespace

int main(int argc, char **argv)
{
  int starts = 1000, stall_seconds = 30;
  fs::path out = fs::path(argv[0]).parent_path() / "repeat-start";
  bool inherit_bus = false;
  std::string launcher = VYXL_LAUNCHER;
  const char *bus = getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string own_bus = bus ? bus : "";
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (!strcmp(argv[i], "-starts"))
      starts = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-stall_seconds"))
      stall_seconds = atoi(argv[i + 1]);
    else if (!strcmp(argv[i], "-out"))
      out = argv[i + 1];
    else if (!strcmp(argv[i], "-session_bus") && !strcmp(argv[i + 1], "inherit"))
      inherit_bus = true;
    else if (!strcmp(argv[i], "-launcher"))
      launcher = argv[i + 1];
    else
    {
      fprintf(stderr, "usage: %s [-starts N] [-stall_seconds S] [-out FOLDER] [-session_bus inherit] [-launcher PROGRAM]\n",
        argv[0]);
      return 2;
    }
  }
  fs::create_directories(out);
  vxtest::XvfbServer x;
  if (!x.start(1280, 1024))
  {
    fprintf(stderr, "repeat-start: no X server: %s\n", x.error().c_str());
    return 2;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  if (inherit_bus && own_bus.empty())
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  else if (inherit_bus)
    setenv("DBUS_SESSION_BUS_ADDRESS", own_bus.c_str(), 1);
  Display *display = XOpenDisplay(nullptr);
  if (!display)
  {
    fprintf(stderr, "repeat-start: cannot open the display %s\n", x.display().c_str());
    return 2;
  }
  Layout layout(launcher);
  // The launcher's standard output is not kept (its log is); its errors show here.
  const int null_out = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto limit = std::chrono::seconds(stall_seconds);
  int stalls = 0, failures = 0;
  double slowest = 0;
  for (int i = 1; i <= starts; i++)
  {
    fs::remove_all(layout.logs());
    const std::string logs = layout.logs().string();
    const Clock::time_point t0 = Clock::now();
    const pid_t pid =
      vyxlbench::spawn_program(layout.program, {"-log_dir", logs, "-nocheck", "-dontrunstartapp"}, null_out, false);
    if (pid < 0)
    {
      fprintf(stderr, "repeat-start: cannot start %s\n", layout.program.c_str());
      return 2;
    }
    // Up: its window is shown. Then closed: it has ended.
    Window window = 0;
    int status = -1;
    while (!(window = find_window(display, WINDOW_NAME)) && (status = reap(pid)) < 0 && Clock::now() - t0 < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double up = std::chrono::duration<double>(Clock::now() - t0).count();
    const char *stalled = nullptr;
    if (window)
    {
      slowest = std::max(slowest, up);
      vxtest::request_window_close(window);
      const Clock::time_point t1 = Clock::now();
      while ((status = reap(pid)) < 0 && Clock::now() - t1 < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (status < 0)
        stalled = "its close";
    }
    else if (status < 0)
      stalled = "its start";
    if (stalled)
    {
      stalls++;
      const fs::path stacks = out / ("stall-" + std::to_string(i) + "-stacks.txt");
      take_stacks(pid, stacks);
      write_file(out / ("stall-" + std::to_string(i) + "-log.txt"), layout.log());
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      printf("start %d: %s stalled; stacks in %s\n", i, stalled, stacks.c_str());
    }
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    {
      failures++;
      write_file(out / ("failure-" + std::to_string(i) + "-log.txt"), layout.log());
      printf("start %d: ended with status %d%s\n", i, status, window ? "" : " before its window was up");
    }
    if (i % 50 == 0)
      printf("repeat-start: %d starts, %d stalls, %d failures, slowest window %.1f s\n", i, stalls, failures, slowest);
    fflush(stdout);
  }
  XCloseDisplay(display);
  close(null_out);
  printf("repeat-start: %d starts, %d stalls, %d failures\n", starts, stalls, failures);
  return stalls || failures ? 1 : 0;
}
