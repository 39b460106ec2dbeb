// The launcher with its own GUI content against the demo services on 127.0.0.1, in a real
// window under a private Xvfb: a user signs in with the keyboard (a wrong password, then the
// demo account's), and the screenshots show the localized error and the main view. Texts are
// compared with FreeType's drawing of the expected string; no log holds the password. The
// tests wait (skip) while the launcher's content has no skin or its script no sign-in.
// test labels: window
#include "launcherGuiHarness.h"

#include <signal.h>
#include <sys/wait.h>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
const char *const DEMO_LOGIN = "demo";
const char *const DEMO_PASSWORD = "Kv71-Dem0-Pass";
const char *const WRONG_PASSWORD = "Wr0ng-Pa55-Xy";

// The English text of a key of the launcher's "main.csv" ("" when missing).
std::string english_text(const std::string &key)
{
  for (const std::string &line : vyxltest::lines_of(vyxltest::read_file(SOURCE_CONTENT + "/main.csv")))
    if (line.rfind(key + ";", 0) == 0)
    {
      const size_t from = key.size() + 1, to = line.find(';', from);
      return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
  return "";
}

// The demo services (account and package master) with the demo account.
struct DemoServices
{
  vyxltest::TempDir dir;
  std::unique_ptr<vyxltest::Child> child;
  std::string port;

  bool start()
  {
    setenv("DEMO_PASSWORD", DEMO_PASSWORD, 1);
    const std::string portFile = dir.path() + "/port";
    child = std::make_unique<vyxltest::Child>(VYXL_DEMO_SERVICES, std::vector<std::string>{"--dir", dir.path() + "/services",
                                                                    "--port-file", portFile, "--account", DEMO_LOGIN});
    unsetenv("DEMO_PASSWORD");
    if (!vyxltest::wait_until(
          [&] { return vyxltest::exists(portFile) && !vyxltest::read_file(portFile).empty(); }, 30000))
      return false;
    port = vyxltest::read_file(portFile);
    port.erase(port.find_last_not_of("\r\n ") + 1);
    return true;
  }
  std::string ca() const { return dir.path() + "/services/ca/ca.pem"; }
  ~DemoServices()
  {
    if (child && child->id() > 0)
    {
      kill(child->id(), SIGTERM);
      child->wait(10000);
    }
  }
};

// The launcher on its own content, its services the demo's.
struct DemoRun
{
  vxtest::XvfbServer x;
  DemoServices services;
  std::unique_ptr<GuiLauncher> l;
  bool ready = false;

  DemoRun()
  {
    if (!vyxltest::exists(SOURCE_CONTENT + "/gui.blk"))
      return; // the caller skips
    if (!x.start(1280, 1024))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    if (!services.start())
    {
      ADD_FAILURE() << "the demo services did not start\n" << services.child->text();
      return;
    }
    const std::string host = "127.0.0.1:" + services.port;
    l = std::make_unique<GuiLauncher>("", "  loginHost:t=\"" + host + "\"\n  kypmasterHost:t=\"" + host + "\"\n");
    std::filesystem::copy_file(services.ca(), l->root + "/Resources/ca-bundle.crt");
    l->start();
    if (!l->findWindow())
    {
      ADD_FAILURE() << "no launcher window\n" << l->log();
      return;
    }
    if (!l->readDump())
    {
      ADD_FAILURE() << "no scene dump\n" << l->log();
      return;
    }
    for (const char *id : {"signInPanel", "loginEdit", "passwordEdit", "rememberCheck", "signInButton", "signInError"})
      if (l->rect(id).empty())
      {
        ADD_FAILURE() << id << " has no rectangle in the scene dump";
        return;
      }
    // Input counts from the first frame that shows the form: the panel's pixels settle.
    Shot s;
    l->shotUntil("first-frame", [&](const Shot &shot) { return shot.share(l->rect("signInPanel"), Rgb{0, 0, 0}, 0) < 0.9; },
      10000, s);
    ready = true;
  }

  // Login and password typed into the form, signed in with Enter in the password field.
  void signIn(const std::string &login, const std::string &password)
  {
    l->click(l->rect("loginEdit"));
    l->type(login);
    l->key("Tab");
    l->type(password);
    l->key("Return");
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
} // namespace

TEST(LauncherGuiDemo, AWrongPasswordShowsTheLocalizedError)
{
  DemoRun run;
  if (!run.l && !HasFailure())
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const std::string expected = english_text("signin/err_credentials");
  ASSERT_FALSE(expected.empty()) << "main.csv has no signin/err_credentials";

  run.signIn(DEMO_LOGIN, WRONG_PASSWORD);
  Shot s;
  const shots::Rect error = l.rect("signInError");
  const bool shown =
    l.shotUntil("wrong-password", [&](const Shot &shot) { return shows_text(shot, error, expected).ok; }, 15000, s);
  if (!shown && run.signInMissing())
    GTEST_SKIP() << "the launcher's script has no sign-in natives yet";
  EXPECT_TRUE(shown) << "\"" << expected << "\": " << shows_text(s, error, expected).why() << "\n" << l.log();
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(l.logLineWith(WRONG_PASSWORD), "") << "the password reached the log";
}

TEST(LauncherGuiDemo, TheDemoAccountSignsInAndTheMainViewReplacesThePanel)
{
  DemoRun run;
  if (!run.l && !HasFailure())
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  Shot before = l.shot("signed-out");
  const shots::Rect login = l.rect("loginEdit"), button = l.rect("signInButton");
  const Rgb buttonLook = shots::dominant(before, button);

  run.signIn(DEMO_LOGIN, DEMO_PASSWORD);
  // Signed in, the form is gone: where the sign-in button was, its colour no longer fills
  // the place, and the login field no longer shows the login.
  Shot s;
  const bool replaced = l.shotUntil(
    "signed-in",
    [&](const Shot &shot) { return shot.share(button, buttonLook, 4) < 0.3 && !shows_text(shot, login, DEMO_LOGIN).ok; },
    20000, s);
  if (!replaced && run.signInMissing())
    GTEST_SKIP() << "the launcher's script has no sign-in natives yet";
  EXPECT_TRUE(replaced) << l.log();
  ASSERT_TRUE(l.requestClose());
  const int status = l.child->wait(30000);
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The password never reaches a log.
  EXPECT_EQ(l.logLineWith(DEMO_PASSWORD), "") << "the password reached the log";
}
