// The launcher on its own content as a player meets it, in a real window under a private Xvfb,
// against the demo services on 127.0.0.1 (the account and a swarm held to a rate, so the download
// can be watched): the status line's changes are redrawn in place and the window then matches
// a whole redraw; Pause says "Paused" and shows no speed; signing out pauses the download and the
// sign-in view says so, the next sign-in resumes it; an outage of every service is told in the
// error colour with Retry in Pause's place; a second launcher of the same installation says that
// one is running and ends. Texts are compared with FreeType's drawing; no line of the log is an
// error or a warning of the launcher's own content.
// test labels: window tsan
#include "launcherGuiHarness.h"

#include <signal.h>
#include <sys/wait.h>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
// The last value the content's script logged for the progress (-1 before the first).
int shown_progress(const GuiLauncher &l)
{
  int v = -1;
  const std::string tag = "Launcher script: download progress ";
  for (const std::string &line : vyxltest::lines_of(l.log()))
  {
    const size_t at = line.find(tag);
    if (at != std::string::npos)
      v = atoi(line.c_str() + at + tag.size());
  }
  return v;
}

// The lines of the log a user would read as errors or warnings.
std::vector<std::string> error_lines(const std::string &log)
{
  std::vector<std::string> out;
  for (const std::string &line : vyxltest::lines_of(log))
    if (line.find("[E] ") != std::string::npos || line.find("[W] ") != std::string::npos)
      out.push_back(line);
  return out;
}

// Region r shows text at one of the launcher's font sizes, in colour ink over background.
shots::TextMatch shows(const Shot &s, shots::Rect r, const std::string &text, Rgb background, Rgb ink)
{
  return match_text_any_size(s, r, text, background, ink);
}

struct PlayerRun
{
  vxtest::XvfbServer x;
  DemoServices services;
  std::unique_ptr<GuiLauncher> l;
  std::string css;
  bool ready = false;

  explicit PlayerRun(const std::string &extraServices = "", const std::string &language = "")
  {
    if (!x.start(1280, 1024))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    services.stopWaitMs = 15000;
    // About 12 MiB at 256 KiB/s: the download lasts long enough to be paused and signed out of.
    if (!services.start(
          {"--swarm", "kalvorn_demo=1.0", "--swarm-files", "40", "--swarm-bytes", "12582912", "--swarm-rate", "262144"}))
    {
      ADD_FAILURE() << "the demo services did not start\n" << services.text();
      return;
    }
    const std::string host = "localhost:" + services.port;
    l = std::make_unique<GuiLauncher>("",
      "  loginHost:t=\"" + host + "\"\n  kypmasterHost:t=\"" + host + "\"\n" + LOOPBACK_TORRENTS + extraServices);
    std::filesystem::copy_file(services.ca(), l->root + "/Resources/ca-bundle.crt");
    l->dir.write("Kalvorn.app/Contents/Resources/game/config.blk",
      "project:t=\"kalvorn_demo\"\ndownloadFolder:t=\"" + l->root + "/install/kalvorn_demo\"\n" +
        (language.empty() ? std::string() : "language:t=\"" + language + "\"\n"));
    l->start();
    // The window's title is the launcher's caption in its language ("Лаунчер Kalvorn").
    if (!l->cameUp(".*Kalvorn.*"))
      return;
    css = l->css();
    l->signInPanelDrawn();
    ready = true;
  }
  ~PlayerRun()
  {
    l.reset();
    stopServices();
  }
  void stopServices() { services.stop(); }
  Rgb colour(const std::string &selector, const std::string &property) const
  {
    return shots::css_colour(css, selector, property).value_or(Rgb{});
  }
  // The content's login field has the focus from the start (Tab order: login, password,
  // remember, the button).
  bool signIn()
  {
    l->type(DEMO_LOGIN);
    l->key("Tab");
    l->type(DEMO_PASSWORD);
    l->key("Tab");
    l->key("Tab");
    l->key("space");
    return l->requestDumpWith("userName", 20000);
  }
  // The download runs and shows its pause button.
  bool downloading()
  {
    return vyxltest::wait_until([&] { return shown_progress(*l) > 0 && shown_progress(*l) < 80; }, 90000) &&
           l->requestDumpWith("pauseButton", 20000);
  }
  bool progressHolds(int seconds)
  {
    sleep(2); // what was in flight lands
    const int held = shown_progress(*l);
    sleep(unsigned(seconds));
    return shown_progress(*l) == held;
  }
  bool progressMoves(int ms = 60000)
  {
    const int from = shown_progress(*l);
    return vyxltest::wait_until([&] { return shown_progress(*l) > from; }, ms);
  }
  void close(int expected = 0)
  {
    ASSERT_TRUE(l->requestClose());
    const int status = l->child->wait(30000);
    ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l->log();
    EXPECT_EQ(WEXITSTATUS(status), expected);
  }
};
} // namespace

TEST(LauncherGuiPlayer, PauseSaysPausedWithoutSpeedAndSigningOutPausesUntilTheNextSignIn)
{
  PlayerRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(run.signIn()) << l.log();
  ASSERT_TRUE(run.downloading()) << l.log();
  const Rgb panel = run.colour("panel", "background-color"), text = run.colour("root", "color");
  const shots::Rect status = l.rect("statusText"), speed = l.rect("speedText");

  // Pause: the status line reads "Paused" and the speed line is empty; the download holds.
  l.click(l.rect("pauseButton"));
  Shot s;
  EXPECT_TRUE(l.shotUntil(
    "paused",
    [&](const Shot &shot) { return shows(shot, status, "Paused", panel, text).ok && shot.share(speed, panel) > 0.99; }, 8000,
    s))
    << "status: " << shows(s, status, "Paused", panel, text).why() << "; speed line "
    << int(100 * (1 - s.share(speed, panel))) << "% ink";
  EXPECT_TRUE(run.progressHolds(4)) << "the download went on while paused";
  // Resume: the line says what the download does again, and it goes on.
  l.click(l.rect("pauseButton"));
  EXPECT_TRUE(l.shotUntil(
    "resumed", [&](const Shot &shot) { return !shows(shot, status, "Paused", panel, text).ok; }, 8000, s));
  EXPECT_TRUE(run.progressMoves()) << l.log();

  // Signing out during the download pauses it, and the sign-in view says so under the panel.
  l.click(l.rect("signOutButton"));
  ASSERT_TRUE(l.requestDumpWith("downloadNote", 10000)) << l.log();
  const std::string note = english_text("main/paused_signed_out");
  ASSERT_FALSE(note.empty());
  const Rgb window = run.colour("root", "background-color"), dim = run.colour("#downloadNote", "color");
  const shots::Rect noteRect = l.rect("downloadNote");
  EXPECT_TRUE(l.shotUntil(
    "signed-out", [&](const Shot &shot) { return shows(shot, noteRect, note, window, dim).ok; }, 8000, s))
    << shows(s, noteRect, note, window, dim).why();
  EXPECT_TRUE(run.progressHolds(4)) << "the download went on behind the sign-in panel";
  // The next sign-in (the login field is empty and has the focus again) resumes it; the note
  // is gone.
  ASSERT_TRUE(run.signIn()) << l.log();
  EXPECT_TRUE(l.shotUntil(
    "signed-in-again", [&](const Shot &shot) { return !shows(shot, noteRect, note, window, dim).ok; }, 8000, s))
    << "the note stays over the main view";
  EXPECT_TRUE(run.progressMoves()) << l.log();

  run.close();
  EXPECT_EQ(error_lines(l.log()), std::vector<std::string>{}) << "the content's own steps log no error or warning";
}

namespace
{
// Pixels of a and b (same size) that differ by more than tolerance in a channel; -1 when the
// sizes differ.
long differing_pixels(const Shot &a, const Shot &b, int tolerance)
{
  if (a.width != b.width || a.height != b.height)
    return -1;
  long n = 0;
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      n += !shots::near(a.at(x, y), b.at(x, y), tolerance);
  return n;
}

// The counts the launcher logs at its close ("GUI frames drawn: W whole, P in part").
bool frames_drawn(const std::string &log, int &whole, int &part)
{
  const std::string tag = "GUI frames drawn: ";
  const size_t at = log.rfind(tag);
  return at != std::string::npos && sscanf(log.c_str() + at + tag.size(), "%d whole, %d in part", &whole, &part) == 2;
}
} // namespace

// While it downloads, the window redraws only the places that changed (the status line, the
// bar) over the frame the back buffer kept: what the X server shows after those frames is what
// a whole redraw of the same state shows (a resize there and back draws the window whole
// again), and the status line reads what it should.
TEST(LauncherGuiPlayer, TheStatusLineRedrawsInPlaceAndTheWindowMatchesAWholeRedraw)
{
  PlayerRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(run.signIn()) << l.log();
  ASSERT_TRUE(run.downloading()) << l.log();
  const Rgb panel = run.colour("panel", "background-color"), text = run.colour("root", "color");
  const shots::Rect status = l.rect("statusText");
  // A few seconds of status changes first: each one a frame of its own.
  EXPECT_TRUE(run.progressMoves()) << l.log();
  l.click(l.rect("pauseButton"));
  Shot inPlace;
  ASSERT_TRUE(l.shotUntil(
    "redrawn-in-place", [&](const Shot &shot) { return shows(shot, status, "Paused", panel, text).ok; }, 8000, inPlace))
    << shows(inPlace, status, "Paused", panel, text).why();
  sleep(2); // the pause's last frames land
  inPlace = l.shot("redrawn-in-place");

  const int w = inPlace.width, h = inPlace.height;
  l.resize(w + 40, h + 30);
  Shot s;
  ASSERT_TRUE(l.shotUntil(
    "resized", [&](const Shot &shot) { return shot.width == w + 40; }, 8000, s));
  l.resize(w, h);
  // The whole redraw at the first size: pixel for pixel the picture the frames in place left.
  EXPECT_TRUE(l.shotUntil(
    "redrawn-whole", [&](const Shot &shot) { return differing_pixels(shot, inPlace, 2) == 0; }, 10000, s))
    << differing_pixels(s, inPlace, 2) << " pixels differ between the redraw in place and the whole one";
  EXPECT_TRUE(shows(s, status, "Paused", panel, text).ok);

  run.close();
  int whole = 0, part = 0;
  ASSERT_TRUE(frames_drawn(l.log(), whole, part)) << l.log();
  EXPECT_GE(part, 3) << "the status changes were drawn whole (" << whole << " whole frames)";
}

// The status line in the player's language: paused, it reads the language's word for it
// (Cyrillic included), with no speed.
class LauncherGuiPlayerLanguage : public ::testing::TestWithParam<std::pair<std::string, std::string>>
{};
INSTANTIATE_TEST_SUITE_P(Languages, LauncherGuiPlayerLanguage,
  ::testing::Values(std::make_pair("Russian", "Пауза"), std::make_pair("German", "Pausiert")));

TEST_P(LauncherGuiPlayerLanguage, PausedReadsInTheLanguage)
{
  const std::string language = GetParam().first, word = GetParam().second;
  PlayerRun run("", language);
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(run.signIn()) << l.log();
  ASSERT_TRUE(run.downloading()) << l.log();
  const Rgb panel = run.colour("panel", "background-color"), text = run.colour("root", "color");
  const shots::Rect status = l.rect("statusText"), speed = l.rect("speedText");
  l.click(l.rect("pauseButton"));
  Shot s;
  EXPECT_TRUE(l.shotUntil(
    "paused-" + language,
    [&](const Shot &shot) { return shows(shot, status, word, panel, text).ok && shot.share(speed, panel) > 0.99; }, 8000, s))
    << shows(s, status, word, panel, text).why();
  run.close();
}

TEST(LauncherGuiPlayer, AnOutageIsToldInTheErrorColourWithRetryInPausesPlace)
{
  PlayerRun run("  outageNoSourceSeconds:t=\"3\"\n  outageFirstRetrySeconds:t=\"1\"\n  outageMaxRetrySeconds:t=\"2\"\n");
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(run.signIn()) << l.log();
  ASSERT_TRUE(run.downloading()) << l.log();

  // Every service goes: the account, the package master and the whole swarm.
  run.stopServices();
  const std::string told = english_text("kyvane/servers_unreachable");
  ASSERT_FALSE(told.empty());
  ASSERT_TRUE(vyxltest::wait_until([&] { return l.requestDump() && l.hasRect("retryButton"); }, 60000))
    << "no Retry while the servers are away\n"
    << l.log();
  const shots::Rect line = l.rect("statusError"), retry = l.rect("retryButton");
  const Rgb panel = run.colour("panel", "background-color"), error = run.colour("#statusError", "color");
  EXPECT_FALSE(shots::near(error, run.colour("root", "color"), 16)) << "the error colour is not the text colour";
  // The line alone in its place (the status line hidden, or the two would overlap), and Retry
  // where Pause was (the two are never shown together).
  const Rgb button = run.colour("pushButton", "background-color"), label = run.colour("pushButton", "color");
  Shot s;
  EXPECT_TRUE(l.shotUntil(
    "servers-away",
    [&](const Shot &shot) {
      return shows(shot, line, told, panel, error).ok && shows(shot, retry, english_text("main/retry"), button, label).ok;
    },
    8000, s))
    << "line: " << shows(s, line, told, panel, error).why()
    << "; Retry: " << shows(s, retry, english_text("main/retry"), button, label).why();
  // Retry asks at once (the servers are still away: the line stays).
  l.click(l.rect("retryButton"));
  EXPECT_TRUE(vyxltest::wait_until(
    [&] { return l.log().find("Trying the servers again now, as asked") != std::string::npos; }, 10000));
  EXPECT_TRUE(l.requestDump() && l.hasRect("retryButton"));
  run.close();
  for (const std::string &e : error_lines(l.log()))
    EXPECT_EQ(e.find("behaviour:"), std::string::npos) << e;
}

// A second start of the same installation (no -nocheck) finds the first one running: it says so
// in a notice of its own and ends with 0, and never starts its services, let alone a download.
TEST(LauncherGuiPlayer, ASecondLauncherSaysOneIsRunningAndEnds)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  GuiLauncher l;
  const auto launch = [&](const std::string &logs) {
    const std::string here = std::filesystem::current_path().string();
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::filesystem::current_path(l.work);
    auto c = std::make_unique<vyxltest::Child>(l.program, std::vector<std::string>{"-log_dir", logs, "-dontrunstartapp"});
    std::filesystem::current_path(here);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    return c;
  };
  auto first = launch(l.root + "/logs");
  const auto windows = [&] {
    return vyxltest::lines_of(vxtest::run_x_command("xdotool search --onlyvisible --name '^Kalvorn Launcher$' 2>/dev/null"));
  };
  ASSERT_TRUE(vyxltest::wait_until([&] { return windows().size() == 1; }, 30000)) << l.log();
  const std::string mainWindow = windows()[0];

  auto second = launch(l.root + "/logs-second");
  const auto secondLog = [&] {
    std::string text;
    if (std::filesystem::exists(l.root + "/logs-second"))
      for (const auto &e : std::filesystem::recursive_directory_iterator(l.root + "/logs-second"))
        if (e.is_regular_file())
          text += vyxltest::read_file(e.path().string());
    return text;
  };
  ASSERT_TRUE(vyxltest::wait_until(
    [&] {
      return secondLog().find("Another launcher (process " + std::to_string(first->id()) + ") is running") !=
             std::string::npos;
    },
    30000))
    << secondLog();
  // Its notice is a window of its own with the launcher's caption (not every tool finds it by
  // name: the X server's own tree is asked); confirmed, the second ends.
  const unsigned long mainId = strtoul(mainWindow.c_str(), nullptr, 10);
  std::string notice;
  ASSERT_TRUE(vyxltest::wait_until(
    [&] {
      for (const std::string &line : vyxltest::lines_of(vxtest::run_x_command("xwininfo -root -tree 2>/dev/null")))
      {
        const size_t id = line.find("0x"), name = line.find("\"Kalvorn Launcher\"");
        if (id != std::string::npos && name != std::string::npos && id < name &&
            strtoul(line.c_str() + id, nullptr, 16) != mainId)
          notice = std::to_string(strtoul(line.c_str() + id, nullptr, 16));
      }
      return !notice.empty();
    },
    15000))
    << "no notice of the second launcher\n"
    << vxtest::run_x_command("xwininfo -root -tree 2>&1") << secondLog();
  EXPECT_TRUE(l.x("windowfocus --sync " + notice));
  EXPECT_TRUE(l.x("key --window " + notice + " Return"));
  const int status = second->wait(15000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << secondLog();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = secondLog();
  for (const char *never : {"Launching Kyload", "Download folder is set", "vyxor_init_video"})
    EXPECT_EQ(log.find(never), std::string::npos) << never;
  // The first runs on with its window.
  EXPECT_EQ(first->wait(0), -1);
  EXPECT_EQ(windows(), std::vector<std::string>{mainWindow});
  l.child = std::move(first);
  l.window = strtoul(mainWindow.c_str(), nullptr, 10);
  ASSERT_TRUE(l.requestClose());
  const int firstStatus = l.child->wait(30000);
  ASSERT_TRUE(firstStatus >= 0 && WIFEXITED(firstStatus)) << l.log();
  EXPECT_EQ(WEXITSTATUS(firstStatus), 0);
}
