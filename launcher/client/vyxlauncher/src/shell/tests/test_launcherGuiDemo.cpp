// The launcher with its own GUI content against the demo services on 127.0.0.1, in a real
// window under a private Xvfb: a user signs in with the keyboard (a wrong password, then the
// demo account's), and the screenshots show the localized error and the main view. Texts are
// compared with FreeType's drawing of the expected string; no log holds the password. The
// tests wait (skip) while the launcher's content has no skin or its script no sign-in.
// test labels: window tsan
#include "launcherGuiHarness.h"

#include <DemoServices.h>

#include <signal.h>
#include <sys/wait.h>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
const char *const WRONG_PASSWORD = "Wr0ng-Pa55-Xy";

// The launcher on its own content, its services the demo's.
struct DemoRun
{
  vxtest::XvfbServer x;
  DemoServices services;
  std::unique_ptr<GuiLauncher> l;
  bool ready = false, standIn = false;

  // skin: a fixture folder, or "" for the launcher's own content.
  explicit DemoRun(const std::string &skin) : standIn(!skin.empty())
  {
    if (skin.empty() && !vyxltest::exists(SOURCE_CONTENT + "/gui.blk"))
      return; // the caller skips
    if (!x.start(1280, 1024))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    if (!services.start())
    {
      ADD_FAILURE() << "the demo services did not start\n" << services.text();
      return;
    }
    const std::string host = "127.0.0.1:" + services.port;
    l = std::make_unique<GuiLauncher>(skin, "  loginHost:t=\"" + host + "\"\n  kypmasterHost:t=\"" + host + "\"\n");
    std::filesystem::copy_file(services.ca(), l->root + "/Resources/ca-bundle.crt");
    l->start();
    if (!l->cameUp())
      return;
    for (const char *id : {"signInPanel", "loginEdit", "passwordEdit", "rememberCheck", "signInButton", "signInError"})
      if (l->rect(id).empty())
      {
        ADD_FAILURE() << id << " has no rectangle in the scene dump";
        return;
      }
    l->signInPanelDrawn();
    ready = true;
  }

  // Login and password typed into the form, signed in with the button (Tab order: login,
  // password, remember, button). The stand-in skin starts with no focus (Tab gives the login
  // field its focus); the content's login field has it from the start.
  void signIn(const std::string &login, const std::string &password)
  {
    if (standIn)
      l->key("Tab");
    l->type(login);
    l->key("Tab");
    l->type(password);
    l->key("Tab");
    l->key("Tab");
    l->key("space");
  }
  // Whether the script has the sign-in natives (the log names a missing one otherwise).
  bool signInMissing() const
  {
    const std::string log = l->log();
    return log.find("sign_in") != std::string::npos &&
           (log.find("does not exist") != std::string::npos || log.find("not found") != std::string::npos);
  }
};

// Region r shows text at one of the launcher's font sizes, in the colour that stands out most
// from its background.
shots::TextMatch shows_text(const Shot &s, shots::Rect r, const std::string &text)
{
  const Rgb background = shots::dominant(s, r), ink = shots::farthest(s, r, background);
  return match_text_any_size(s, r, text, background, ink);
}
} // namespace

// Each test runs on the stand-in skin and on the launcher's own content.
class LauncherGuiSignIn : public ::testing::TestWithParam<std::string>
{};
INSTANTIATE_TEST_SUITE_P(Skins, LauncherGuiSignIn, ::testing::Values("standIn", "content"));
namespace
{
std::string skin_of(const std::string &name) { return name == "content" ? "" : FIXTURES + "/signInSkin"; }
} // namespace

TEST_P(LauncherGuiSignIn, AWrongPasswordShowsTheLocalizedError)
{
  DemoRun run(skin_of(GetParam()));
  if (!run.l && !HasFailure())
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const std::string expected = english_text("signin/err_credentials");
  ASSERT_FALSE(expected.empty()) << "main.csv has no signin/err_credentials";

  run.signIn(DEMO_LOGIN, WRONG_PASSWORD);
  Shot s;
  const shots::Rect error = l.rect("signInError");
  const bool shown = l.shotUntil(
    "wrong-password", [&](const Shot &shot) { return shows_text(shot, error, expected).ok; }, 15000, s);
  if (!shown && run.signInMissing())
    GTEST_SKIP() << "the launcher's script has no sign-in natives yet";
  EXPECT_TRUE(shown) << "\"" << expected << "\": " << shows_text(s, error, expected).why() << "\n" << l.log();
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(l.logLineWith(WRONG_PASSWORD), "") << "the password reached the log";
}

TEST_P(LauncherGuiSignIn, TheDemoAccountSignsInAndTheMainViewReplacesThePanel)
{
  DemoRun run(skin_of(GetParam()));
  if (!run.l && !HasFailure())
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  EXPECT_FALSE(l.hasRect("mainView")) << "the main view is hidden until signed in";
  const shots::Rect button = l.rect("signInButton");
  Rgb buttonLook = shots::dominant(l.shot("signed-out"), button);

  run.signIn(DEMO_LOGIN, DEMO_PASSWORD);
  // Signed in: the scene as it is then has the main view with the user's name, and the form is
  // gone from the screen (where the sign-in button was, its colour is no more).
  const bool signedIn = l.requestDumpWith("userName", 20000);
  if (!signedIn && run.signInMissing())
    GTEST_SKIP() << "the launcher's script has no sign-in natives yet";
  ASSERT_TRUE(signedIn) << l.log();
  EXPECT_FALSE(l.rect("mainView").empty());
  const shots::Rect name = l.rect("userName");
  Shot s;
  const Rgb gone = buttonLook;
  EXPECT_TRUE(l.shotUntil(
    "signed-in", [&](const Shot &shot) { return shows_text(shot, name, DEMO_LOGIN).ok && shot.share(button, gone) < 0.2; },
    5000, s))
    << "user name: " << shows_text(s, name, DEMO_LOGIN).why() << "; the sign-in button's colour left on "
    << int(100 * s.share(button, gone)) << "% of its place";
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The password never reaches a log.
  EXPECT_EQ(l.logLineWith(DEMO_PASSWORD), "") << "the password reached the log";
}

namespace
{
// The last value the stand-in script says it showed in the bar (-1 before the first).
int last_shown_progress(const GuiLauncher &l)
{
  int v = -1;
  for (const std::string &line : vyxltest::lines_of(l.log()))
  {
    const size_t at = line.find("fixture: progress ");
    if (at != std::string::npos)
      v = atoi(line.c_str() + at + strlen("fixture: progress "));
  }
  return v;
}
} // namespace

// The stand-in main view (fixtures/progressSkin) downloading the demo swarm's game.
struct SwarmRun
{
  vxtest::XvfbServer x;
  DemoServices services;
  std::unique_ptr<GuiLauncher> l;
  bool ready = false;

  SwarmRun(const std::string &bytes, const std::vector<std::string> &args = {})
  {
    if (!x.start(1280, 1024))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    if (!services.start({"--swarm", "kalvorn_demo=1.0", "--swarm-files", "60", "--swarm-bytes", bytes}))
    {
      ADD_FAILURE() << "the demo services did not start\n" << services.text();
      return;
    }
    l = std::make_unique<GuiLauncher>(FIXTURES + "/progressSkin",
      "  kypmasterHost:t=\"localhost:" + services.port + "\"\n" + LOOPBACK_TORRENTS);
    std::filesystem::copy_file(services.ca(), l->root + "/Resources/ca-bundle.crt");
    l->start(args);
    if (!l->cameUp())
      return;
    ready = true;
  }
};

TEST(LauncherGuiDemo, TheProgressBarFollowsTheDownloadAndPauseHoldsIt)
{
  SwarmRun run("20971520");
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const std::string css = l.css();
  const Rgb fill = shots::css_colour(css, "progressBar", "foreground-color").value_or(Rgb{});
  const Rgb button = shots::css_colour(css, "button", "background-color").value_or(Rgb{});
  const Rgb label = shots::css_colour(css, "button", "color").value_or(Rgb{});
  const shots::Rect bar = l.rect("progressBar"), pause = l.rect("pauseButton");
  ASSERT_FALSE(bar.empty());

  // Three screenshots at three values of the running download: the fill is the bar's width
  // times the value shown, within 2 pixels, once the launcher has drawn it (a value counts when
  // it held from its setting to the screenshot).
  std::map<int, int> widths; // value -> fill width seen
  int shot_no = 0;
  vyxltest::wait_until(
    [&] {
      const int value = last_shown_progress(l);
      if (value <= 0 || value >= 100 || widths.count(value))
        return false;
      const int want = int(bar.w * value / 100.0 + 0.5);
      Shot s;
      shots::Rect box;
      // The frame that shows it comes when the launcher draws it, which a slow build (the
      // thread sanitizer's) takes its time over: the wait ends once the fill matches or the
      // value moves on, bounded generously.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      do
      {
        s = shots::grab(l.window);
        box = s.valid() ? s.boxOf(fill) : shots::Rect{};
      } while (std::abs(box.w - want) > 2 && last_shown_progress(l) == value && std::chrono::steady_clock::now() < until);
      if (last_shown_progress(l) != value || !s.valid())
        return false; // the value moved on meanwhile
      widths[value] = box.w;
      shots::save_png(s, l.artefacts + "/progress-" + std::to_string(++shot_no) + "-" + std::to_string(value) + ".png");
      EXPECT_TRUE(box.empty() || (box.x == bar.x && box.y >= bar.y && box.y + box.h <= bar.y + bar.h))
        << "fill at " << shots::to_string(box) << " outside the bar " << shots::to_string(bar);
      return widths.size() >= 3;
    },
    90000);
  ASSERT_GE(widths.size(), 3u) << "the download showed fewer than three values\n" << l.log();
  for (const auto &[value, width] : widths)
    EXPECT_NEAR(width, bar.w * value / 100.0, 2.0) << "at " << value << "% (screenshots in " << l.artefacts << ")";

  // Pause: the button says "Resume" and the value stands still; resume: it moves on.
  if (last_shown_progress(l) < 95)
  {
    l.click(pause);
    Shot s;
    EXPECT_TRUE(l.shotUntil(
      "paused", [&](const Shot &shot) { return shots::match_text(shot, pause, "Resume", NORMAL_FONT_PX, button, label).ok; },
      5000, s))
      << shots::match_text(s, pause, "Resume", NORMAL_FONT_PX, button, label).why();
    ASSERT_TRUE(vyxltest::wait_until([&] { return l.log().find("fixture: paused true") != std::string::npos; }, 5000));
    sleep(2); // what was in flight lands
    const int held = last_shown_progress(l);
    sleep(4);
    EXPECT_EQ(last_shown_progress(l), held) << "the download went on while paused";
    l.click(pause);
    EXPECT_TRUE(l.shotUntil(
      "resumed", [&](const Shot &shot) { return shots::match_text(shot, pause, "Pause", NORMAL_FONT_PX, button, label).ok; },
      5000, s));
    // The label's line sits in the middle of the button: the ink of "Pause" (capital height,
    // nothing below the baseline) is centred on it within two pixels.
    const shots::TextMatch m = shots::match_text(s, pause, "Pause", NORMAL_FONT_PX, button, label);
    EXPECT_NEAR(m.seen.y + m.seen.h / 2.0, pause.y + pause.h / 2.0, 2.0) << m.why() << " in " << shots::to_string(pause);
    EXPECT_TRUE(vyxltest::wait_until([&] { return last_shown_progress(l) > held; }, 30000))
      << "the download did not go on after resume\n"
      << l.log();
  }
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LauncherGuiDemo, PlayWaitsForTheCompleteGameThenStartsItWithTheTokenAndTheLauncherEnds)
{
  const std::string token = "PlayT0k3n-71x";
  SwarmRun run("4194304", {"/viewer_id=4242", "/onetime_token=" + token});
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  // The game's stand-in records its arguments, one a line, whole through a rename.
  const std::string record = l.root + "/game-args.txt";
  l.dir.write("MacOS/game-recorder",
    "#!/bin/sh\n: > '" + record + ".tmp'\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record + ".tmp'; done\nmv '" +
      record + ".tmp' '" + record + "'\n",
    true);
  const std::string css = l.css();
  const Rgb enabled = shots::css_colour(css, "button", "background-color").value_or(Rgb{});
  const Rgb disabled = shots::css_colour(css, "button:disabled", "background-color").value_or(Rgb{});
  const shots::Rect play = l.rect("playButton");

  // Before the game is complete Play looks disabled and a click does nothing.
  Shot s;
  if (l.log().find("fixture: play enabled") == std::string::npos)
  {
    ASSERT_TRUE(l.shotUntil(
      "play-disabled", [&](const Shot &shot) { return shot.share(play.inset(1), disabled) > 0.5; }, 5000, s))
      << l.log();
    if (l.log().find("fixture: play enabled") == std::string::npos)
    {
      l.click(play);
      usleep(500000);
      EXPECT_EQ(l.log().find("fixture: play pressed"), std::string::npos) << "a disabled Play was pressed";
      EXPECT_EQ(l.child->wait(0), -1);
    }
  }
  // Complete: Play looks enabled; pressed, the launcher ends with 0 and the game starts with
  // the viewer id and the token after its own arguments.
  ASSERT_TRUE(vyxltest::wait_until([&] { return l.log().find("fixture: play enabled") != std::string::npos; }, 90000))
    << l.log();
  ASSERT_TRUE(l.shotUntil(
    "play-enabled", [&](const Shot &shot) { return shot.share(play.inset(1), enabled) > 0.5; }, 5000, s));
  l.click(play);
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(vyxltest::wait_for_file(record, 10000)) << l.log();
  EXPECT_EQ(vyxltest::lines_of(vyxltest::read_file(record)),
    (std::vector<std::string>{"-fixture_arg", "-rqx_user_id", "4242", "-rqx_token", token}));
  EXPECT_EQ(l.logLineWith(token), "") << "the token reached the log";
}

TEST(LauncherGuiDemo, NewsArriveInTheListAndTheMoreNewsLinkOpensThroughTheSystemOpener)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  vyxltest::TempDir served;
  demo::Services news;
  ASSERT_TRUE(news.start(served.path() + "/services")) << news.error();
  const std::string headline = "Patch 1.7 is out";
  news.addEndpoint("/news.blk", [&](const demo::Services::Call &) {
    testhttp::Reply r;
    // News flow in their list: a position of their own is not theirs to give.
    r.body = "newsItem { id:t=\"news_item_1\"; re-type:t=\"text\"; text:t=\"" + headline +
             "\"; position:t=\"absolute\"; pos:t=\"10, 10\"; size:t=\"400, 24\"; link:t=\"https://127.0.0.1/news/1\"; }\n";
    return r;
  });
  GuiLauncher l(FIXTURES + "/newsSkin");
  std::filesystem::copy_file(news.caFile(), l.root + "/Resources/ca-bundle.crt");
  l.dir.write("Kalvorn.app/Contents/Resources/game/config.blk",
    "newsUrl:t=\"https://127.0.0.1:" + std::to_string(news.port()) + "/news.blk\"\n");
  // The system's URL opener is a stand-in first on the launcher's PATH that records what it
  // was asked to open.
  const std::string opened = l.root + "/opened.txt";
  l.dir.write("bin/xdg-open",
    "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened + ".tmp'\nmv '" + opened + ".tmp' '" + opened + "'\n", true);
  const std::string path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("PATH", (l.root + "/bin:" + path).c_str(), 1);
  l.start();
  setenv("PATH", path.c_str(), 1);
  ASSERT_NE(l.findWindow(), 0ul) << l.log();
  ASSERT_TRUE(l.readDump()) << l.log();
  const std::string css = l.css();
  const Rgb list = shots::css_colour(css, "newsList", "background-color").value_or(Rgb{});
  const Rgb item = shots::css_colour(css, "newsItem", "color").value_or(Rgb{});
  const Rgb spinner = shots::css_colour(css, "newsSpinner", "background-color").value_or(Rgb{});
  const Rgb link = shots::css_colour(css, "moreNewsLink", "background-color").value_or(Rgb{});
  const Rgb linkText = shots::css_colour(css, "moreNewsLink", "color").value_or(Rgb{});
  const shots::Rect spin = l.rect("newsSpinner");
  EXPECT_FALSE(l.hasRect("moreNewsLink")) << "the link is hidden until the news arrive";
  // The news arrive: the spinner goes. (A frame from before the spinner was first drawn shows
  // none either, so the wait is also for the request.)
  Shot s;
  ASSERT_TRUE(l.shotUntil(
    "news", [&](const Shot &shot) { return !news.requestsTo("/news.blk").empty() && shot.share(spin, spinner) < 0.1; },
    15000, s))
    << l.log();
  EXPECT_EQ(news.requestsTo("/news.blk").size(), 1u);
  // The scene as it is now: the item in the list with its headline as FreeType draws it, the
  // link shown with its text.
  ASSERT_TRUE(l.requestDumpWith("news_item_1")) << "no news item in the dump\n" << l.log();
  const shots::Rect headlineRect = l.rect("news_item_1"), more = l.rect("moreNewsLink"), newsList = l.rect("newsList");
  ASSERT_FALSE(more.empty()) << "the link is not shown";
  EXPECT_EQ(headlineRect.x, newsList.x);
  EXPECT_EQ(headlineRect.y, newsList.y);
  const bool shown = l.shotUntil(
    "news-shown",
    [&](const Shot &shot) {
      return shots::match_text(shot, headlineRect, headline, NORMAL_FONT_PX, list, item).ok &&
             shots::match_text(shot, more, "More news", NORMAL_FONT_PX, link, linkText).ok;
    },
    5000, s);
  EXPECT_TRUE(shown) << "headline: " << shots::match_text(s, headlineRect, headline, NORMAL_FONT_PX, list, item).why()
                     << "; link: " << shots::match_text(s, more, "More news", NORMAL_FONT_PX, link, linkText).why();

  l.click(more);
  ASSERT_TRUE(vyxltest::wait_for_file(opened, 10000)) << l.log();
  EXPECT_EQ(vyxltest::lines_of(vyxltest::read_file(opened)), (std::vector<std::string>{"https://127.0.0.1/more-news"}));
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
