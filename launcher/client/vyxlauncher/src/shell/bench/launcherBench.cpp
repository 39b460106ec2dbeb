// The windowed launcher against its references, each pair measured in one run, in turn, under
// a private X server (Mesa's llvmpipe draws), with a skin of the launcher's main view (news
// items, a progress bar, status, speeds and buttons):
// - start-up: from the process start to its first drawn frame (the window's pixels no longer
//   black), the launcher against the bare SDL2 program that opens the same window and clears
//   it once, at two window sizes (goal: at most 1.5x the bare program's time);
// - idle: the launcher's CPU time over a stretch with nothing changing, as a share of one core
//   (goal at most 1%), printed beside the bare program's over the same stretch;
// - memory: the launcher's resident size with the main view shown against the headless
//   launcher's plus the bare program's (goal at most 1.5x their sum).
// - frame: a full launcher frame of the main view with a running progress bar against the bare
//   2D renderer drawing the quads and strings recorded from that frame, at 1280x720 (goal: at
//   least 0.8 of its rate) and 900x700, offscreen (vyxl_shell_frame_bench, run as the launcher).
// - download: the CPU time per second of wall time while the launcher downloads the demo game
//   from the demo services' swarm (its seeder held to a rate, so a run lasts about 15 s), the
//   windowed launcher (signed in by the hand-over arguments, so its script starts the download)
//   printed beside the headless launcher for the same download, each into a fresh folder
//   against freshly started services, in turn; the status line changes once a second meanwhile
//   (goal: the windowed launcher's CPU per MiB downloaded at most 1.5x the headless one's).
// - input: pointer moves over empty background and presses of a key with no binding, given to
//   the launcher and to the bare program in turn: the frames each presents meanwhile, counted by
//   the X server's damage reports on its window (goal: the launcher draws 0 frames).
// - paused: the windowed launcher downloading, its download paused by a click on its pause
//   button: the frames it presents and its CPU over -paused_seconds (default 60; goals 0 frames
//   and at most 0.1% of one core).
// The skin is the launcher's own when its content has one (the run signed in by the hand-over
// arguments, so the main view shows), else the benchmark's (bench/skin), or that one with
// "-bench_skin". Arguments: "startup", "idle", "memory", "download", "input", "paused" or "frame"
// run only that part; "-idle_seconds N" (default 30), "-paused_seconds N" (default 60),
// "-startup_runs N" (the start-up's runs of each program, default 5).
#include <benchCompare.h>
#include <vyxlBenchKit.h>
#include <xvfbServer.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <map>
#include <memory>
#include <fstream>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;
using vyxlbench::cpu_seconds_of;
using vyxlbench::Process;
using vyxlbench::read_file;
using vyxlbench::write_file;
bool use_bench_skin = false;
// A part that could not measure (a program that drew nothing, a download that did not end):
// the program ends with status 1.
bool failed = false;

// A launcher laid out in a scratch folder: the programs in MacOS, the image packed from the
// built content with the benchmark's skin and a window of the given size.
struct Layout
{
  fs::path root;
  std::string launcher, headless, frameBench;

  // services: the app properties' services block; a stats address that goes nowhere when empty.
  Layout(int w, int h, const std::string &services = std::string())
  {
    root = fs::temp_directory_path() / ("vyxl_shell_bench_" + std::to_string(getpid()) + "_" + std::to_string(w));
    fs::remove_all(root);
    fs::create_directories(root / "MacOS");
    fs::create_directories(root / "home");
    launcher = (root / "MacOS" / "vyxl_launcher").string();
    headless = (root / "MacOS" / "vyxl_headless").string();
    fs::copy_file(VYXL_LAUNCHER, launcher);
    fs::copy_file(VYXL_HEADLESS, headless);
    frameBench = (root / "MacOS" / "vyxl_shell_frame_bench").string();
    fs::copy_file(VYXL_FRAME_BENCH, frameBench);
    const fs::path stage = root / "stage";
    fs::copy(VYXL_CONTENT_STAGE, stage, fs::copy_options::recursive);
    // The launcher's own skin when its content has one (shown signed in, so the main view is
    // up), else the benchmark's skin of the same view.
    if (!fs::exists(stage / "rivova" / "gui.blk") || use_bench_skin)
      for (const char *name : {"gui.blk", "css.css"})
        fs::copy_file(fs::path(VYXL_BENCH_SKIN) / name, stage / "rivova" / name, fs::copy_options::overwrite_existing);
    std::string props = read_file(stage / "rivova" / "app_properties.blk");
    props.erase(props.find("services{"));
    auto replace = [&](const std::string &from, const std::string &to) {
      const size_t at = props.find(from);
      if (at != std::string::npos)
        props.replace(at, props.find('\n', at) - at, to);
    };
    replace("size:ip2=", "size:ip2=" + std::to_string(w) + ", " + std::to_string(h));
    replace("resolution:t=", "resolution:t=\"" + std::to_string(w) + " x " + std::to_string(h) + "\"");
    props += services.empty() ? "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n}\n" : services;
    write_file(stage / "rivova" / "app_properties.blk", props);
    fs::create_directories(root / "Resources");
    const std::string pack = std::string(VROMFS_PACKER) + " -zstd " + stage.string() + " " +
                             (root / "Resources" / "launcher.vromfs.bin").string() + " >/dev/null";
    if (system(pack.c_str()) != 0)
      fprintf(stderr, "packing the image failed: %s\n", pack.c_str());
  }
  ~Layout() { fs::remove_all(root); }
  std::vector<std::string> launcherArgs(const char *tag) const
  {
    return {"-log_dir", (root / ("logs_" + std::string(tag))).string(), "-nocheck", "-dontrunstartapp", "/viewer_id=1",
      "/onetime_token=bench"};
  }
};

// The child of this program whose command name is comm (the private X server); -1 when none.
pid_t child_named(const char *comm)
{
  const std::vector<pid_t> found = vyxlbench::children_named(getpid(), comm);
  return found.empty() ? -1 : found.front();
}

// The X server's view of a program's window: the mapped top-level window that names the pid.
class WindowProbe
{
public:
  WindowProbe() : d(XOpenDisplay(nullptr)) { pidAtom = d ? XInternAtom(d, "_NET_WM_PID", False) : 0; }
  ~WindowProbe()
  {
    if (d)
      XCloseDisplay(d);
  }
  bool ok() const { return d != nullptr; }

  Window windowOf(pid_t pid)
  {
    Window root_ret, parent;
    Window *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n))
      return 0;
    for (unsigned i = 0; i < n && !found; i++)
    {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      if (XGetWindowProperty(d, kids[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
          data && count == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid)
      {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, kids[i], &a) && a.map_state == IsViewable)
          found = kids[i];
      }
      if (data)
        XFree(data);
    }
    if (kids)
      XFree(kids);
    return found;
  }
  // Whether any of a few points of the window is no longer black. Only those pixels are read:
  // a whole window's image each millisecond would keep the X server, which the measured
  // program needs too, busy.
  bool drawn(Window w)
  {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.width < 4 || a.height < 4)
      return false;
    bool any = false;
    for (int k = 1; k < 4 && !any; k++)
    {
      XImage *img = XGetImage(d, w, a.width * k / 4, a.height * k / 4, 1, 1, AllPlanes, ZPixmap);
      if (!img)
        return false;
      any = (XGetPixel(img, 0, 0) & 0xFFFFFF) != 0;
      XDestroyImage(img);
    }
    return any;
  }
  // Milliseconds from the process's start to its first drawn frame; -1 after 60 s.
  double firstFrameMs(const Process &p)
  {
    const auto end = p.started + std::chrono::seconds(60);
    Window w = 0;
    while (Clock::now() < end)
    {
      if (!w)
        w = windowOf(p.pid);
      if (w && drawn(w))
        return std::chrono::duration<double, std::milli>(Clock::now() - p.started).count();
      usleep(1000);
    }
    return -1;
  }

private:
  Display *d;
  Atom pidAtom;
};

// The frames a program presents on its window, as the X server sees them: every put of the
// window's pixels (a buffer swap under Xvfb) is a damage report. The damage extension's client
// library is loaded at run time (only its shared object is installed); without it there is no
// count.
class FrameCounter
{
public:
  FrameCounter() : d(XOpenDisplay(nullptr))
  {
    lib = dlopen("libXdamage.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!d || !lib)
      return;
    query = reinterpret_cast<Bool (*)(Display *, int *, int *)>(dlsym(lib, "XDamageQueryExtension"));
    create = reinterpret_cast<XID (*)(Display *, Drawable, int)>(dlsym(lib, "XDamageCreate"));
    destroy = reinterpret_cast<void (*)(Display *, XID)>(dlsym(lib, "XDamageDestroy"));
    int errors = 0;
    usable = query && create && destroy && query(d, &eventBase, &errors);
    // A window that went with its program takes its damage record along: the destroy of that
    // record afterwards fails, harmlessly.
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
  }
  ~FrameCounter()
  {
    if (damage)
      destroy(d, damage);
    if (d)
      XCloseDisplay(d);
    if (lib)
      dlclose(lib);
  }
  bool ok() const { return usable; }
  // Counts the window's presents from now on.
  void watch(Window w)
  {
    if (!usable)
      return;
    if (damage)
      destroy(d, damage);
    damage = create(d, w, 0 /* every rectangle reported */);
    XSync(d, False);
    // A new damage record reports the window's whole contents once: not a frame it presented.
    take();
    frames = 0;
  }
  // The presents since watch() or the last reset().
  int count()
  {
    take();
    return frames;
  }
  void reset() { take(), frames = 0; }

private:
  // The layout of the extension's notify event (XDamageNotifyEvent).
  struct Notify
  {
    int type;
    unsigned long serial;
    Bool send_event;
    Display *display;
    Drawable drawable;
    XID damage;
    int level;
    Bool more; // more rectangles of the same put follow
    Time timestamp;
    XRectangle area, geometry;
  };
  void take()
  {
    if (!usable)
      return;
    XSync(d, False);
    while (XPending(d))
    {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == eventBase)
        frames += !reinterpret_cast<const Notify &>(e).more;
    }
  }
  Display *d;
  void *lib = nullptr;
  Bool (*query)(Display *, int *, int *) = nullptr;
  XID (*create)(Display *, Drawable, int) = nullptr;
  void (*destroy)(Display *, XID) = nullptr;
  bool usable = false;
  int eventBase = 0;
  XID damage = 0;
  int frames = 0;
};

// "xdotool ARGS" on the private X server; false when it failed.
bool xdotool(const std::string &args) { return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }

// An object of the launcher's scene as its dump ("-guidump=3", SIGUSR1) lays it out.
struct DumpedObject
{
  std::string id, text;
  int x = 0, y = 0, w = 0, h = 0;
  bool inside(int px, int py, int margin) const
  {
    return px >= x - margin && py >= y - margin && px < x + w + margin && py < y + h + margin;
  }
};

// The scene as the launcher dumps it on SIGUSR1 into its working folder, the folder of its
// program (up to 20 s); empty when no dump came.
std::vector<DumpedObject> dump_scene(const Process &p, const fs::path &folder)
{
  const fs::path file = folder / "vxgui-dump.blk";
  std::error_code ec;
  fs::remove(file, ec);
  kill(p.pid, SIGUSR1);
  std::vector<DumpedObject> found;
  for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end; usleep(100000))
  {
    const std::string text = read_file(file);
    if (text.empty())
      continue;
    usleep(200000);
    if (read_file(file) != text)
      continue; // still being written
    // One object a block: its parameters come before its children's blocks.
    std::vector<DumpedObject> open;
    std::vector<bool> rects;
    for (size_t at = 0; at < text.size();)
    {
      size_t eol = text.find('\n', at);
      if (eol == std::string::npos)
        eol = text.size();
      std::string line = text.substr(at, eol - at);
      at = eol + 1;
      line.erase(0, line.find_first_not_of(" \t"));
      while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
        line.pop_back(); // the dump's lines end in CR LF
      auto value = [&](const char *name) -> const char * {
        return line.rfind(name, 0) == 0 ? line.c_str() + strlen(name) : nullptr;
      };
      if (!line.empty() && line.back() == '{')
        open.emplace_back(), rects.push_back(false);
      else if (line == "}" && !open.empty())
      {
        if (rects.back())
          found.push_back(open.back());
        open.pop_back(), rects.pop_back();
      }
      else if (open.empty())
        continue;
      else if (const char *v = value("id:t=\""))
        open.back().id.assign(v, strcspn(v, "\""));
      else if (const char *v = value("text:t=\""))
        open.back().text.assign(v, strcspn(v, "\""));
      else if (const char *v = value("re_pos:ip2="))
        sscanf(v, "%d, %d", &open.back().x, &open.back().y);
      else if (const char *v = value("re_size:ip2="))
        sscanf(v, "%d, %d", &open.back().w, &open.back().h), rects.back() = true;
    }
    if (!found.empty())
      return found;
  }
  return found;
}

const DumpedObject *object_named(const std::vector<DumpedObject> &scene, const std::string &id)
{
  for (const DumpedObject &o : scene)
    if (o.id == id)
      return &o;
  return nullptr;
}

// A point of the window over empty background: clear by 12 pixels of every object smaller than
// a quarter of the window (the containers that fill it are background); false when none.
bool empty_point(const std::vector<DumpedObject> &scene, int w, int h, int &px, int &py)
{
  for (int y = h - 16; y > 16; y -= 8)
    for (int x = 16; x < w - 16; x += 8)
    {
      bool clear = true;
      for (const DumpedObject &o : scene)
        if (double(o.w) * o.h < 0.25 * w * h && o.inside(x, y, 12))
          clear = false;
      if (clear)
        return px = x, py = y, true;
    }
  return false;
}

// The frames drawn while a program gets input that changes nothing visible: pointer moves by a
// few pixels about (px, py) and presses of a key bound to nothing. -1 when not counted.
int frames_under_idle_input(FrameCounter &frames, Window w, int px, int py, int moves, int keys)
{
  const std::string win = std::to_string(w);
  xdotool("mousemove --window " + win + " " + std::to_string(px) + " " + std::to_string(py));
  xdotool("windowfocus --sync " + win);
  // entering the window and taking the focus may change what it shows: that settles first
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  frames.reset();
  for (int i = 0; i < moves; i++)
  {
    xdotool(
      "mousemove --window " + win + " " + std::to_string(px + (i % 2 ? 3 : -3)) + " " + std::to_string(py + (i % 3) - 1));
    usleep(50000);
  }
  for (int i = 0; i < keys; i++)
  {
    xdotool("key Scroll_Lock");
    usleep(50000);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  return frames.ok() ? frames.count() : -1;
}

// A figure that must be 0 frames: printed with its goal, counted in goals.
void zero_frames_goal(bench::Goals &goals, const char *what, int frames)
{
  if (frames < 0)
  {
    printf("%s: no figure (no frame count)\n", what);
    goals.missed++;
    failed = true;
    return;
  }
  printf("%s: %d frames drawn  (goal 0 frames: %s)\n", what, frames, frames == 0 ? "met" : "MISSED");
  (frames == 0 ? goals.met : goals.missed)++;
}

bool shown(WindowProbe &screen, const Process &p);

void bench_input(bench::Goals &goals, WindowProbe &screen)
{
  const int W = 900, H = 700;
  Layout l(W, H);
  FrameCounter frames;
  if (!frames.ok())
    printf("input: the X server's damage reports are not available (no frame count)\n");
  const int moves = bench::full_or(40, 10), keys = bench::full_or(10, 3);
  int px = 0, py = 0, ours = -1, bare = -1;
  {
    std::vector<std::string> args = l.launcherArgs("input");
    args.push_back("-guidump=3");
    auto p = std::make_unique<Process>(l.launcher, args);
    const bool up = shown(screen, *p);
    const std::vector<DumpedObject> scene = up ? dump_scene(*p, l.root / "MacOS") : std::vector<DumpedObject>();
    if (scene.empty() || !empty_point(scene, W, H, px, py))
    {
      printf("input: %s\n", scene.empty() ? "the launcher drew no frame or dumped no scene" : "no empty background");
      failed = true;
      goals.missed++;
      return;
    }
    const Window w = screen.windowOf(p->pid);
    frames.watch(w);
    ours = frames_under_idle_input(frames, w, px, py, moves, keys);
  }
  {
    Process p(VYXL_BARE_SDL, {std::to_string(W), std::to_string(H)});
    if (shown(screen, p))
    {
      const Window w = screen.windowOf(p.pid);
      frames.watch(w);
      bare = frames_under_idle_input(frames, w, px, py, moves, keys);
    }
  }
  printf("input that changes nothing visible (%d pointer moves over empty background at %d,%d, %d presses of an "
         "unbound key), %dx%d: bare SDL2 program %d frames drawn\n",
    moves, px, py, keys, W, H, bare);
  zero_frames_goal(goals, "input that changes nothing visible: launcher", ours);
}

void bench_frame(bench::Goals &goals)
{
  struct Size
  {
    int w, h;
    const char *goal;
  } sizes[] = {{1280, 720, "0.8"}, {900, 700, "0.8"}};
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  for (const Size &s : bench::sizes({sizes[0], sizes[1]}))
  {
    Layout l(s.w, s.h);
    std::vector<std::string> args = l.launcherArgs("frame");
    args.insert(args.end(), {"-bench_goal", s.goal});
    Process p(l.frameBench, args);
    const std::string out = p.readAll(600000);
    bool printed = false;
    for (size_t at = 0; at < out.size();)
    {
      size_t end = out.find('\n', at);
      if (end == std::string::npos)
        end = out.size();
      const std::string line = out.substr(at, end - at);
      if (line.rfind("launcher frame", 0) == 0 || line.rfind("  runs:", 0) == 0 || line.rfind("  rates:", 0) == 0 ||
          line.rfind("frame:", 0) == 0)
      {
        printf("%s\n", line.c_str());
        printed = true;
        if (line.find(": met)") != std::string::npos)
          goals.met++;
        if (line.find(": MISSED)") != std::string::npos)
          goals.missed++;
      }
      at = end + 1;
    }
    if (!printed)
      printf("launcher frame at %dx%d: no figure (the frame benchmark printed nothing)\n", s.w, s.h), goals.missed++,
        failed = true;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
}

bool wants(int argc, char **argv, const char *part)
{
  bool any = false;
  for (int i = 1; i < argc; i++)
  {
    if (!strcmp(argv[i], "-idle_seconds") || !strcmp(argv[i], "-paused_seconds") || !strcmp(argv[i], "-startup_runs"))
      i++;
    else if (argv[i][0] != '-')
    {
      any = true;
      if (!strcmp(argv[i], part))
        return true;
    }
  }
  return !any;
}

int startup_runs = 5;

void bench_startup(bench::Goals &goals, WindowProbe &screen)
{
  const int all_sizes[][2] = {{900, 700}, {1280, 720}};
  for (const int *size : bench::sizes<const int *>({all_sizes[0], all_sizes[1]}))
  {
    Layout l(size[0], size[1]);
    const std::string w = std::to_string(size[0]), h = std::to_string(size[1]);
    int failed_runs = 0;
    auto ours = [&] {
      Process p(l.launcher, l.launcherArgs("startup"));
      const double ms = screen.firstFrameMs(p);
      failed_runs += ms < 0;
      return ms;
    };
    auto bare = [&] {
      Process p(VYXL_BARE_SDL, {w, h});
      const double ms = screen.firstFrameMs(p);
      failed_runs += ms < 0;
      return ms;
    };
    const bench::Pair p = bench::compare_self_timed(startup_runs, bench::Order::ALTERNATE, ours, bare, 1);
    char what[160];
    snprintf(what, sizeof(what), "start to first drawn frame, %sx%s window (at most 1.5x: speed >= 0.67)%s", w.c_str(),
      h.c_str(), failed_runs ? " (SOME RUNS DREW NOTHING)" : "");
    goals.ratioWithRuns(what, "launcher", "bare SDL2", p, 1 / 1.5);
    failed |= failed_runs > 0;
  }
}

// Waits for the program's first frame and then lets it settle.
bool shown(WindowProbe &screen, const Process &p)
{
  if (screen.firstFrameMs(p) < 0)
    return false;
  std::this_thread::sleep_for(std::chrono::seconds(bench::full_or(3, 1)));
  return true;
}

void bench_idle(bench::Goals &goals, WindowProbe &screen, int seconds)
{
  Layout l(1280, 720);
  auto share = [&](Process &p) {
    if (!shown(screen, p))
      return -1.0;
    const double c0 = p.cpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    return (p.cpuSeconds() - c0) / wall * 100.0;
  };
  double bare_share, ours_share;
  {
    Process bare(VYXL_BARE_SDL, {"1280", "720"});
    bare_share = share(bare);
  }
  {
    Process ours(l.launcher, l.launcherArgs("idle"));
    ours_share = share(ours);
  }
  if (bare_share < 0 || ours_share < 0)
  {
    printf("idle: the %s drew no frame\n", ours_share < 0 ? "launcher" : "bare SDL2 program");
    failed = true;
  }
  printf("idle over %d s, nothing changing: bare SDL2 program %.3f%% of one core\n", seconds, bare_share);
  char what[160];
  snprintf(what, sizeof(what), "idle over %d s, nothing changing: launcher CPU (%% of one core)", seconds);
  goals.atMost(what, ours_share, "%", 1.0);
}

void bench_memory(bench::Goals &goals, WindowProbe &screen)
{
  Layout l(1280, 720);
  double ours = 0, headless = 0, bare = 0;
  {
    Process p(l.launcher, l.launcherArgs("memory"));
    if (shown(screen, p))
      ours = p.residentMb();
  }
  {
    Process p(l.headless, {"-log_dir", (l.root / "logs_headless").string(), "-nocheck", "-run_seconds", "30"});
    if (p.waitForOutput("ready", 30000))
    {
      std::this_thread::sleep_for(std::chrono::seconds(2));
      headless = p.residentMb();
    }
  }
  {
    Process p(VYXL_BARE_SDL, {"1280", "720"});
    if (shown(screen, p))
      bare = p.residentMb();
  }
  if (ours <= 0 || headless <= 0 || bare <= 0)
  {
    printf("resident memory: a program did not come up (no figure for it)\n");
    failed = true;
  }
  printf("resident memory: launcher with the main view %.1f MB, headless launcher %.1f MB, bare SDL2 program %.1f MB\n",
    ours, headless, bare);
  goals.atMost("resident memory: launcher / (headless + bare SDL2)", headless + bare > 0 ? ours / (headless + bare) : 0, "x",
    1.5);
}

// The download both launchers make: the demo game (about 16 MiB) from the swarm of the demo
// services, whose seeder alone serves it, held to 1.5 MiB/s: a download of about 15 s (a
// smoke run: 4 MiB at 4 MiB/s).
const char *const download_project = "kalvorn_demo";
const char *const swarm_bytes = bench::full_or<const char *>("16777216", "4194304");
const char *const swarm_rate = bench::full_or<const char *>("1572864", "4194304");

// The demo services on 127.0.0.1 with the swarm, in a scratch folder of their own; stopped
// (with the tracker, seeds and seeder they started) when they go.
struct SwarmServices
{
  fs::path dir;
  std::unique_ptr<Process> p;
  int port = 0;
  std::string sizeLine;

  explicit SwarmServices(const std::string &tag, const char *rate = swarm_rate)
  {
    dir = fs::temp_directory_path() / ("vyxl_shell_bench_" + std::to_string(getpid()) + "_services_" + tag);
    fs::remove_all(dir);
    fs::create_directories(dir);
    p = std::make_unique<Process>(VYXL_DEMO_SERVICES,
      std::vector<std::string>{"--dir", dir.string(), "--port-file", (dir / "port").string(), "--swarm",
        std::string(download_project) + "=1.0", "--swarm-files", "120", "--swarm-bytes", swarm_bytes, "--swarm-rate", rate},
      (dir / "services.log").string());
    const auto end = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < end && p->running() && !port)
    {
      port = atoi(read_file(dir / "port").c_str());
      if (!port)
        usleep(100000);
    }
    // "swarm: 121 files, 16.9 MiB (...) in DIR": the game's size for the figure's line
    const std::string out = read_file(dir / "services.log");
    const size_t at = out.find("swarm: ");
    if (at != std::string::npos)
    {
      const size_t comma = out.find(", ", at), open = out.find(" (", at);
      if (comma != std::string::npos && open != std::string::npos && comma < open)
        sizeLine = out.substr(comma + 2, open - comma - 2);
    }
  }
  ~SwarmServices()
  {
    p.reset();
    fs::remove_all(dir);
  }
  std::string error() const { return "the demo services did not start; their output:\n" + read_file(dir / "services.log"); }
  std::string caFile() const { return (dir / "ca" / "ca.pem").string(); }
  // The app properties' services block of a launcher that downloads from them.
  std::string servicesBlock(const fs::path &home) const
  {
    const std::string host = "localhost:" + std::to_string(port);
    return "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n  loginHost:t=\"" + host +
           "\"\n  kypmasterHost:t=\"" + host +
           "\"\n  udpTrackerHost:t=\"127.0.0.1\"\n  retrackerHost:t=\"127.0.0.1\"\n  torrentListen:t=\"127.0.0.1\"\n"
           "  torrentDht:t=\"no\"\n  torrentLsd:t=\"no\"\n  packageStoreHome:t=\"" +
           home.string() + "\"\n}\n";
  }
};

// One launcher's download: its CPU time and the wall time from the start of the transfer to
// its end.
struct DownloadRun
{
  double cpu = 0, wall = 0;
  double xServerCpu = 0; // the private X server's over the same stretch
  std::string failure;   // empty when measured
  double perSecond() const { return wall > 0 ? cpu / wall : 0; }
};

// Follows the program's log (every file in its log folder) until its download ends: from the
// worker's "Will download" (the transfer begins) to its "Download complete", the process's CPU
// time and the wall time, sampled every 50 ms (and the private X server's CPU time, which the
// windowed launcher's frames cost as well).
DownloadRun follow_download(Process &p, const fs::path &logDir, int timeoutSeconds)
{
  DownloadRun r;
  std::map<fs::path, std::string> logs;
  bool begun = false;
  double cpu0 = 0, xCpu0 = 0;
  Clock::time_point t0;
  const pid_t xServer = child_named("Xvfb");
  const auto end = Clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;)
  {
    const double cpu = p.cpuSeconds(), xCpu = cpu_seconds_of(xServer);
    const Clock::time_point now = Clock::now();
    bool begins = false, ends = false;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(logDir, ec))
      if (e.is_regular_file(ec))
      {
        std::string &text = logs[e.path()];
        std::ifstream f(e.path(), std::ios::binary);
        f.seekg(std::streamoff(text.size()));
        text.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        begins = begins || text.find("Will download ") != std::string::npos;
        ends = ends || text.find("Download complete") != std::string::npos;
      }
    if (begins && !begun)
      begun = true, cpu0 = cpu, xCpu0 = xCpu, t0 = now;
    if (begun && ends)
    {
      r.cpu = cpu - cpu0;
      r.xServerCpu = xCpu - xCpu0;
      r.wall = std::chrono::duration<double>(now - t0).count();
      return r;
    }
    if (!p.running())
      r.failure = begun ? "it ended before its download did" : "it ended before its download began";
    else if (now >= end)
      r.failure = std::string(begun ? "its download did not end" : "its download did not begin") + " within " +
                  std::to_string(timeoutSeconds) + " s";
    if (!r.failure.empty())
      return r;
    usleep(50000);
  }
}

// The layout's launcher set to download the demo game from services (their certificate
// trusted, the game's config.blk naming it): the folder it downloads into.
fs::path set_up_download(const Layout &l, const SwarmServices &services)
{
  fs::copy_file(services.caFile(), l.root / "Resources" / "ca-bundle.crt", fs::copy_options::overwrite_existing);
  const fs::path folder = l.root / "install" / download_project;
  write_file(l.root / "Kalvorn.app" / "Contents" / "Resources" / "game" / "config.blk",
    "project:t=\"" + std::string(download_project) + "\"\ndownloadFolder:t=\"" + folder.string() + "\"\n");
  return folder;
}

// The download of the headless launcher or of the windowed one (under the private X server,
// signed in by the hand-over arguments: its script starts the download from the game's
// config.blk), each against services of its own, into a fresh folder. size gets the game's.
DownloadRun download_with(bool windowed, std::string &size)
{
  const std::string tag = windowed ? "window" : "headless";
  DownloadRun r;
  SwarmServices services(tag);
  if (!services.port)
  {
    fprintf(stderr, "%s\n", services.error().c_str());
    r.failure = "the demo services did not start";
    return r;
  }
  size = services.sizeLine;
  Layout l(1280, 720, services.servicesBlock(services.dir / "store"));
  const fs::path folder = set_up_download(l, services);
  const fs::path logs = l.root / ("logs_download_" + tag);
  fs::create_directories(logs);
  // the windowed launcher logs into the same folder: launcherArgs names it after the tag
  const std::vector<std::string> args =
    windowed ? l.launcherArgs(("download_" + tag).c_str())
             : std::vector<std::string>{"-log_dir", logs.string(), "-nocheck", "-project", download_project,
                 "-download_folder", folder.string(), "-seed_seconds", "0", "-run_seconds", "300"};
  Process p(windowed ? l.launcher : l.headless, args, (l.root / ("output_" + tag + ".txt")).string());
  r = follow_download(p, logs, 180);
  if (!r.failure.empty() || getenv("VYXL_BENCH_KEEP_LOGS"))
  {
    if (r.failure.empty())
      p.stop();
    // the layout goes with the run: its log and output are kept for a look at what went wrong
    // (or, with VYXL_BENCH_KEEP_LOGS set, at what a measured run did)
    const fs::path kept = fs::temp_directory_path() / ("vyxl_shell_bench_download_" + tag);
    std::error_code ec;
    fs::remove_all(kept, ec);
    fs::create_directories(kept, ec);
    fs::copy(logs, kept, fs::copy_options::recursive, ec);
    fs::copy_file(l.root / ("output_" + tag + ".txt"), kept / "output.txt", ec);
    fprintf(stderr, "the %s launcher's log and output are kept in %s\n", tag.c_str(), kept.c_str());
  }
  return r;
}

void bench_download(bench::Goals &goals)
{
  std::string size;
  const DownloadRun headless = download_with(false, size);
  const DownloadRun window = download_with(true, size);
  printf("while downloading %s 1.0 (%s) from one seeder held to %.1f MiB/s, in turn:\n", download_project,
    size.empty() ? "the demo game" : size.c_str(), atof(swarm_rate) / 1048576.0);
  bool measured = true;
  for (const auto &[name, run] : {std::pair<const char *, const DownloadRun &>{"headless launcher", headless},
         std::pair<const char *, const DownloadRun &>{"windowed launcher", window}})
  {
    if (!run.failure.empty())
    {
      printf("  %s: no figure (%s)\n", name, run.failure.c_str());
      measured = false;
      continue;
    }
    printf("  %s: %.3f CPU s over %.2f s of download = %.4f CPU s per s (%.2f%% of one core); the X server meanwhile "
           "%.3f CPU s\n",
      name, run.cpu, run.wall, run.perSecond(), run.perSecond() * 100.0, run.xServerCpu);
  }
  if (!measured)
  {
    printf("while downloading: windowed / headless launcher CPU per second: no figure\n");
    goals.missed++;
    failed = true;
    return;
  }
  printf("while downloading: windowed / headless launcher CPU per second: %.2fx",
    headless.perSecond() > 0 ? window.perSecond() / headless.perSecond() : 0.0);
  goals.verdict(true, 0, "<=", "x");
  // Both download the same game: the size measured by the services, else the one asked for.
  double mib = atof(swarm_bytes) / 1048576.0;
  if (size.find(" MiB") != std::string::npos && atof(size.c_str()) > 0)
    mib = atof(size.c_str());
  printf("while downloading, the status line changing once a second: CPU per MiB downloaded: headless launcher %.2f ms, "
         "windowed launcher %.2f ms\n",
    headless.cpu * 1000.0 / mib, window.cpu * 1000.0 / mib);
  goals.atMost("while downloading: windowed / headless launcher CPU per MiB",
    headless.cpu > 0 ? window.cpu / headless.cpu : 0, "x", 1.5);
}

// Whether any file of the log folder holds text (looked for up to seconds).
bool log_shows(const fs::path &logDir, const char *text, int seconds)
{
  for (const auto end = Clock::now() + std::chrono::seconds(seconds); Clock::now() < end; usleep(100000))
  {
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(logDir, ec))
      if (e.is_regular_file(ec) && read_file(e.path()).find(text) != std::string::npos)
        return true;
  }
  return false;
}

// The windowed launcher downloading, paused by a click on its pause button (its seeder slow
// enough that the download is far from its end), then left alone: the frames it presents and
// its CPU time.
void bench_paused(bench::Goals &goals, WindowProbe &screen, int seconds)
{
  auto no_figure = [&](const std::string &why) {
    printf("idle with the download paused: no figure (%s)\n", why.c_str());
    goals.missed += 2;
    failed = true;
  };
  SwarmServices services("paused", "262144");
  if (!services.port)
  {
    fprintf(stderr, "%s\n", services.error().c_str());
    return no_figure("the demo services did not start");
  }
  const int W = 900, H = 700;
  Layout l(W, H, services.servicesBlock(services.dir / "store"));
  set_up_download(l, services);
  std::vector<std::string> args = l.launcherArgs("paused");
  args.push_back("-guidump=3");
  auto p = std::make_unique<Process>(l.launcher, args, (l.root / "output_paused.txt").string());
  if (screen.firstFrameMs(*p) < 0)
    return no_figure("the launcher drew no frame");
  if (!log_shows(l.root / "logs_paused", "Will download ", 120))
    return no_figure("its download did not begin");
  // the pause button shows once the download can be paused
  const DumpedObject *button = nullptr;
  std::vector<DumpedObject> scene;
  for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && !button; usleep(200000))
  {
    scene = dump_scene(*p, l.root / "MacOS");
    button = object_named(scene, "pauseButton");
    if (button && (button->w <= 0 || button->h <= 0))
      button = nullptr;
  }
  if (!button)
    return no_figure("no pause button shown");
  const std::string before = button->text;
  const Window w = screen.windowOf(p->pid);
  const std::string win = std::to_string(w);
  xdotool("mousemove --window " + win + " " + std::to_string(button->x + button->w / 2) + " " +
          std::to_string(button->y + button->h / 2));
  usleep(200000);
  xdotool("click 1");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  scene = dump_scene(*p, l.root / "MacOS");
  button = object_named(scene, "pauseButton");
  if (!button || button->text == before)
    return no_figure("the pause button's click did not pause the download");
  // the pointer leaves the button for the background, and what that changes settles
  int px = 0, py = 0;
  if (empty_point(scene, W, H, px, py))
    xdotool("mousemove --window " + win + " " + std::to_string(px) + " " + std::to_string(py));
  std::this_thread::sleep_for(std::chrono::seconds(bench::full_or(5, 2)));
  FrameCounter frames;
  frames.watch(w);
  const double c0 = p->cpuSeconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const int drawn = frames.ok() ? frames.count() : -1;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double share = (p->cpuSeconds() - c0) / wall * 100.0;
  char what[160];
  snprintf(what, sizeof(what), "idle over %d s with the download paused: launcher", seconds);
  zero_frames_goal(goals, what, drawn);
  snprintf(what, sizeof(what), "idle over %d s with the download paused: launcher CPU (%% of one core)", seconds);
  goals.atMost(what, share, "%", 0.1);
}
} // namespace

int main(int argc, char **argv)
{
  int idle_seconds = bench::full_or(30, 2), paused_seconds = bench::full_or(60, 3);
  for (int i = 1; i < argc; i++)
  {
    if (i + 1 < argc && !strcmp(argv[i], "-idle_seconds"))
      idle_seconds = atoi(argv[i + 1]);
    if (i + 1 < argc && !strcmp(argv[i], "-paused_seconds"))
      paused_seconds = atoi(argv[i + 1]);
    if (i + 1 < argc && !strcmp(argv[i], "-startup_runs"))
      startup_runs = std::max(1, atoi(argv[i + 1]));
    if (!strcmp(argv[i], "-bench_skin"))
      use_bench_skin = true;
  }
  printf("skin: %s\n", use_bench_skin || !fs::exists(fs::path(VYXL_CONTENT_STAGE) / "rivova" / "gui.blk")
                         ? "the benchmark's main view"
                         : "the launcher's own (signed in)");
  vxtest::XvfbServer x;
  if (!x.start(1920, 1080))
  {
    fprintf(stderr, "no X server: %s\n", x.error().c_str());
    return 1;
  }
  setenv("SDL_VIDEODRIVER", "x11", 1);
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  // No session bus: SDL's start would otherwise wait on one being launched for the display.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  const fs::path home = fs::temp_directory_path() / ("vyxl_shell_bench_home_" + std::to_string(getpid()));
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  WindowProbe screen;
  if (!screen.ok())
  {
    fprintf(stderr, "cannot open the X display %s\n", x.display().c_str());
    return 1;
  }
  bench::Goals goals;
  if (wants(argc, argv, "startup"))
    bench_startup(goals, screen);
  if (wants(argc, argv, "idle"))
    bench_idle(goals, screen, idle_seconds);
  if (wants(argc, argv, "memory"))
    bench_memory(goals, screen);
  if (wants(argc, argv, "download"))
    bench_download(goals);
  if (wants(argc, argv, "input"))
    bench_input(goals, screen);
  if (wants(argc, argv, "paused"))
    bench_paused(goals, screen, paused_seconds);
  if (wants(argc, argv, "frame"))
    bench_frame(goals);
  goals.summary();
  fs::remove_all(home);
  return failed ? 1 : 0;
}
