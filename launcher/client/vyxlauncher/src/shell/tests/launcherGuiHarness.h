#pragma once
// The real launcher in a real window for tests: a launcher layout in a scratch folder (the
// built content, with a skin of the test's own laid over it when given), started under the
// caller's private Xvfb with "-guidump=3" so each skin load leaves the scene's rectangles in
// "vxgui-dump.blk" of its root folder (and SIGUSR1 asks for one of the scene as it is); its window found and driven with
// xdotool (pointer, keys, text, wheel) and photographed into the build tree's artefact folder.
#include <vyxlTestSupport.h>
#include <xvfbServer.h>

#include <ioSys/vx_dataBlock.h>

#include "windowShots.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <signal.h>
#include <string.h>
#include <string>
#include <unistd.h>

namespace guitest
{
namespace fs = std::filesystem;
using shots::Rect;

inline const std::string SOURCE_CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";
inline const std::string FIXTURES = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/src/shell/tests/fixtures";

// The launcher's font for "normal" text, in pixels (its font binaries are made at this size).
constexpr int NORMAL_FONT_PX = 14;

// The English text of a key of the launcher's "main.csv" ("" when missing).
inline std::string english_text(const std::string &key)
{
  for (const std::string &line : vyxltest::lines_of(vyxltest::read_file(SOURCE_CONTENT + "/main.csv")))
    if (line.rfind(key + ";", 0) == 0)
    {
      const size_t from = key.size() + 1, to = line.find(';', from);
      return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
  return "";
}

// Region r of the shot shows text in ink over background at one of the launcher's font sizes:
// the first size that matches, else the closest.
inline shots::TextMatch match_text_any_size(const shots::Shot &s, Rect r, const std::string &text, shots::Rgb background,
  shots::Rgb ink)
{
  shots::TextMatch best;
  for (int px : {12, 14, 18})
  {
    const shots::TextMatch m = shots::match_text(s, r, text, px, background, ink);
    if (m.ok || m.correlation > best.correlation)
      best = m;
    if (m.ok)
      break;
  }
  return best;
}

inline std::string shell_quote(const std::string &s)
{
  std::string out = "'";
  for (char c : s)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string test_name()
{
  const ::testing::TestInfo *t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = t ? std::string(t->test_suite_name()) + "." + t->name() : "unknown";
  for (char &c : name)
    if (c == '/')
      c = '_'; // one folder a test, parameterised ones too
  return name;
}

// The demo services' account, for the tests that sign in.
inline const char *const DEMO_LOGIN = "demo";
inline const char *const DEMO_PASSWORD = "Kv71-Dem0-Pass";

// The lines of a "services" block that keep a launcher's torrents on 127.0.0.1 with the demo
// services' tracker: no DHT, no local discovery.
inline const std::string LOOPBACK_TORRENTS =
  "  udpTrackerHost:t=\"127.0.0.1\"\n  retrackerHost:t=\"127.0.0.1\"\n"
  "  torrentListen:t=\"127.0.0.1\"\n  torrentDht:t=\"no\"\n  torrentLsd:t=\"no\"\n";

// The demo services (account and package master, a swarm when the extra arguments ask for one)
// on 127.0.0.1 in a scratch folder, with the demo account; stopped when they go.
struct DemoServices
{
  vyxltest::TempDir dir;
  std::unique_ptr<vyxltest::Child> child;
  std::string port;
  int stopWaitMs = 10000;

  bool start(const std::vector<std::string> &extra = {})
  {
    // The account's password reaches them by the environment, never by the command line.
    setenv("DEMO_PASSWORD", DEMO_PASSWORD, 1);
    const std::string portFile = dir.path() + "/port";
    std::vector<std::string> args{"--dir", dir.path() + "/services", "--port-file", portFile, "--account", DEMO_LOGIN};
    args.insert(args.end(), extra.begin(), extra.end());
    child = std::make_unique<vyxltest::Child>(VYXL_DEMO_SERVICES, args);
    unsetenv("DEMO_PASSWORD");
    if (!vyxltest::wait_until([&] { return vyxltest::exists(portFile) && !vyxltest::read_file(portFile).empty(); }, 60000))
      return false;
    port = vyxltest::read_file(portFile);
    port.erase(port.find_last_not_of("\r\n ") + 1);
    return true;
  }
  // Their output so far, for a failure's message.
  std::string text() const { return child ? child->text() : std::string(); }
  // Their certificate authority, for the launcher's "ca-bundle.crt".
  std::string ca() const { return dir.path() + "/services/ca/ca.pem"; }
  void stop()
  {
    if (child && child->id() > 0)
    {
      kill(child->id(), SIGTERM);
      child->wait(stopWaitMs);
    }
    child.reset();
  }
  ~DemoServices() { stop(); }
};

class GuiLauncher
{
public:
  // skin: a fixture folder whose files replace the built content's (empty: the content as
  // built). services: the lines of the "services" block.
  explicit GuiLauncher(const std::string &skin = "", const std::string &services = "")
  {
    root = fs::canonical(dir.path()).string();
    work = root + "/MacOS"; // the launcher's root folder: the folder of its program
    fs::create_directories(root + "/MacOS");
    fs::create_directories(root + "/home");
    program = root + "/MacOS/vyxl_launcher";
    fs::copy_file(VYXL_LAUNCHER, program);
    // The launcher's own files come from its image (here a folder in its place); the fonts
    // and pictures the engine opens by their "rivova/" names, from the working folder.
    image = root + "/Resources/launcher.vromfs.bin";
    fs::create_directories(image);
    fs::copy(VYXL_CONTENT_STAGE, image, fs::copy_options::recursive);
    fs::create_directory_symlink(VYXL_CONTENT_STAGE, work + "/rivova");
    if (!skin.empty())
      for (const auto &e : fs::directory_iterator(skin))
        fs::copy_file(e.path(), image + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    std::string props = vyxltest::read_file(SOURCE_CONTENT + "/app_properties.blk");
    props.erase(props.find("services{"));
    const std::string shaders = "shaders:t=\"rivova/game\"";
    props.replace(props.find(shaders), shaders.size(), "shaders:t=\"" VYXL_SHADER_PREFIX "\"");
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n" + services + "}\n";
    dir.write("Resources/launcher.vromfs.bin/app_properties.blk", props);
    setenv("HOME", (root + "/home").c_str(), 1);
    artefacts = std::string(VYXL_SCREENSHOT_DIR) + "/" + test_name();
    std::error_code ec;
    fs::remove_all(artefacts, ec); // only this run's screenshots
  }
  ~GuiLauncher() { child.reset(); }

  // Starts the launcher with the given extra arguments (after the test's own).
  void start(const std::vector<std::string> &extra = {})
  {
    std::vector<std::string> args{"-log_dir", root + "/logs", "-nocheck", "-dontrunstartapp", "-guidump=3"};
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string here = fs::current_path().string();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    fs::current_path(work);
    started = std::chrono::steady_clock::now();
    child = std::make_unique<vyxltest::Child>(program, args);
    fs::current_path(here);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }

  // Milliseconds since start().
  long elapsed() const
  {
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  }

  // The launcher's window (waits up to ms), by its title; 0 when none came.
  unsigned long findWindow(int ms = 30000, const std::string &title = "Kalvorn Launcher")
  {
    vyxltest::wait_until(
      [&] {
        window = strtoul(
          vxtest::run_x_command("xdotool search --onlyvisible --name " + shell_quote("^" + title + "$") + " 2>/dev/null")
            .c_str(),
          nullptr, 10);
        return window != 0;
      },
      ms);
    return window;
  }

  // The scene's rectangles of the last skin load, read once the file is whole (up to ms).
  bool readDump(int ms = 20000)
  {
    const std::string path = work + "/vxgui-dump.blk";
    return vyxltest::wait_until(
      [&] {
        if (!fs::exists(path))
          return false;
        rects.clear();
        DataBlock blk;
        if (!blk.load(path.c_str()))
          return false;
        collect(blk);
        return !rects.empty();
      },
      ms);
  }
  // A dump of the scene as it is now (the launcher's SIGUSR1 under "-guidump"), read whole.
  bool requestDump(int ms = 20000)
  {
    std::error_code ec;
    fs::remove(work + "/vxgui-dump.blk", ec);
    if (!child || kill(child->id(), SIGUSR1) != 0)
      return false;
    return readDump(ms);
  }
  // Dumps until the element is laid out in one (at most ms): a change shows a frame later.
  bool requestDumpWith(const std::string &id, int ms = 5000)
  {
    return vyxltest::wait_until([&] { return requestDump() && !rect(id).empty(); }, ms);
  }
  // The window found (by title, a regular expression for the whole title) and the first skin
  // load's dump read; a failure of the test names what did not come, with the log.
  bool cameUp(const std::string &title = "Kalvorn Launcher")
  {
    if (!findWindow(30000, title))
    {
      ADD_FAILURE() << "no launcher window\n" << log();
      return false;
    }
    if (!readDump())
    {
      ADD_FAILURE() << "no scene dump\n" << log();
      return false;
    }
    return true;
  }
  // Screenshots until the sign-in panel is drawn (its pixels no longer black; at most 10 s):
  // input counts from that frame on. Kept as "first-frame".
  bool signInPanelDrawn()
  {
    shots::Shot s;
    return shotUntil(
      "first-frame",
      [&](const shots::Shot &shot) {
        return shot.share(rect("signInPanel"), shots::Rgb{0, 0, 0}, 0) < 0.9;
      },
      10000, s);
  }
  bool hasRect(const std::string &id) const { return rects.count(id) != 0; }
  Rect rect(const std::string &id) const
  {
    auto it = rects.find(id);
    return it == rects.end() ? Rect{} : it->second;
  }

  // ---- input, as a user gives it (the X server's test extension)
  bool x(const std::string &command) const
  {
    return system(("DISPLAY=" + display() + " xdotool " + command + " >/dev/null 2>&1").c_str()) == 0;
  }
  void focus() const { x("windowfocus --sync " + std::to_string(window)); }
  void moveTo(int px, int py) const
  {
    x("mousemove --window " + std::to_string(window) + " " + std::to_string(px) + " " + std::to_string(py));
  }
  void click(Rect r) const
  {
    focus();
    moveTo(r.cx(), r.cy());
    usleep(100000);
    x("click 1");
  }
  // A quick tap as a fast hand gives it (held 10 ms, often shorter than a frame) and nothing
  // waited after it: the launcher counts each press, and what comes next follows it in order.
  void key(const std::string &name) const
  {
    focus();
    x("keydown " + name);
    usleep(10000);
    x("keyup " + name);
  }
  void type(const std::string &text) const
  {
    focus();
    x("type --delay 60 " + shell_quote(text));
  }
  // Wheel notches at the point: up (button 4) when notches > 0, down (5) otherwise.
  void wheel(Rect at, int notches) const
  {
    focus();
    moveTo(at.cx(), at.cy());
    x("click --repeat " + std::to_string(std::abs(notches)) + " --delay 80 " + (notches > 0 ? "4" : "5"));
  }
  // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
  bool requestClose() const { return vxtest::request_window_close(window); }
  // The first line of the log that holds part ("" when none).
  std::string logLineWith(const std::string &part) const
  {
    for (const std::string &line : vyxltest::lines_of(log()))
      if (line.find(part) != std::string::npos)
        return line;
    return "";
  }
  void resize(int w, int h) const
  {
    x("windowsize --sync " + std::to_string(window) + " " + std::to_string(w) + " " + std::to_string(h));
  }

  // ---- screenshots: each one taken is kept as <artefacts>/<test>/<name>.png
  shots::Shot shot(const std::string &name)
  {
    shots::Shot s = shots::grab(window);
    if (s.valid())
      shots::save_png(s, artefacts + "/" + name + ".png");
    return s;
  }
  // Screenshots until pass(shot) holds (at most ms); the last one is kept under name.
  template <class Pass>
  bool shotUntil(const std::string &name, Pass pass, int ms, shots::Shot &last)
  {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    bool ok = false;
    do
    {
      last = shots::grab(window);
      ok = last.valid() && pass(last);
      if (!ok)
        usleep(50000);
    } while (!ok && std::chrono::steady_clock::now() < end);
    if (last.valid())
      shots::save_png(last, artefacts + "/" + name + ".png");
    return ok;
  }

  std::string log() const
  {
    std::string text;
    if (fs::exists(root + "/logs"))
      for (const auto &e : fs::recursive_directory_iterator(root + "/logs"))
        if (e.is_regular_file())
          text += vyxltest::read_file(e.path().string());
    return text;
  }
  std::string css() const { return vyxltest::read_file(image + "/css.css"); }
  std::string display() const
  {
    const char *d = getenv("DISPLAY");
    return d ? d : "";
  }

  vyxltest::TempDir dir;
  std::string root, work, image, program, artefacts;
  std::unique_ptr<vyxltest::Child> child;
  unsigned long window = 0;
  std::map<std::string, Rect> rects;

private:
  void collect(const DataBlock &blk)
  {
    const char *id = blk.getStr("id", nullptr);
    if (id && *id && blk.paramExists("re_pos") && blk.paramExists("re_size"))
    {
      const IPoint2 p = blk.getIPoint2("re_pos", IPoint2(0, 0)), s = blk.getIPoint2("re_size", IPoint2(0, 0));
      rects[id] = Rect{p.x, p.y, s.x, s.y};
    }
    for (int i = 0; i < blk.blockCount(); i++)
      collect(*blk.getBlock(i));
  }
  std::chrono::steady_clock::time_point started;
};
} // namespace guitest
