// The launcher's GUI in its real window under a private Xvfb, driven as a user drives it
// (xdotool: keys, text, pointer, window size) and judged by screenshots: where an element is
// comes from the scene dump of the same skin load, its colours from the style sheet's rules,
// its text from FreeType drawing the expected string. A stand-in skin with the launcher's
// element ids (fixtures/signInSkin) shows the window's own behaviour; the screenshots are kept
// in the build tree's artefact folder.
// test labels: window tsan
#include "launcherGuiHarness.h"

#include <sys/wait.h>

#include <functional>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
const std::string SIGN_IN_SKIN = FIXTURES + "/signInSkin";

// A colour of the sheet that the test needs: fails the test when the rule is missing.
Rgb colour(const std::string &css, const std::string &selector, const std::string &property = "background-color")
{
  const std::optional<Rgb> c = shots::css_colour(css, selector, property);
  EXPECT_TRUE(c.has_value()) << "no " << property << " for " << selector;
  return c.value_or(Rgb{});
}

// The launcher started on the stand-in skin, its window found and its dump read.
struct SkinRun
{
  vxtest::XvfbServer x;
  std::unique_ptr<GuiLauncher> l;
  std::string css;
  bool ready = false;

  // script: a script of the test's own in the stand-in's place (empty: the stand-in's).
  explicit SkinRun(int width = 1280, int height = 1024, const std::string &script = "")
  {
    if (!x.start(width, height))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    l = std::make_unique<GuiLauncher>(SIGN_IN_SKIN);
    if (!script.empty())
      l->dir.write("Resources/launcher.vromfs.bin/script.brn", script);
    css = l->css();
    l->start();
    if (!l->cameUp())
      return;
    // Input counts from the first frame that shows the panel.
    const std::optional<Rgb> panel = shots::css_colour(css, "signInPanel", "background-color");
    Shot s;
    if (!panel || !l->shotUntil(
                    "first-frame", [&](const Shot &shot) { return !shot.boxOf(*panel).empty(); }, 10000, s))
    {
      ADD_FAILURE() << "the panel is never drawn\n" << l->log();
      return;
    }
    ready = true;
  }
  // Ends the launcher as the window manager's close button does; its exit status.
  int close()
  {
    l->requestClose();
    return l->child->wait(30000);
  }
};

const char *const FORM[] = {"loginEdit", "passwordEdit", "rememberCheck", "signInButton"};

// Which stop of the stand-in's form shows its focus: each stop's own colour, and the colour its
// rule gives it while it has the focus.
struct FormFocus
{
  FormFocus(const SkinRun &run) : l(*run.l)
  {
    looks = {{"loginEdit", {colour(run.css, "edit"), colour(run.css, "edit:focus")}},
      {"passwordEdit", {colour(run.css, "edit"), colour(run.css, "edit:focus")}},
      {"rememberCheck", {colour(run.css, "check"), colour(run.css, "check:focus")}},
      {"signInButton", {colour(run.css, "button"), colour(run.css, "button:focus")}}};
  }
  // Whether exactly the stop `focused` shows its focus colour (the others their own).
  std::function<bool(const Shot &)> on(const std::string &focused) const
  {
    return [this, focused](const Shot &s) {
      for (const auto &[id, look] : looks)
      {
        const Rect r = l.rect(id).inset(1);
        const double own = s.share(r, look.first), lit = s.share(r, look.second);
        if (id == focused ? lit < 0.5 : own < 0.5)
          return false;
      }
      return true;
    };
  }
  const GuiLauncher &l;
  std::map<std::string, std::pair<Rgb, Rgb>> looks;
};
} // namespace

TEST(LauncherGuiWindow, SignInPanelIsDrawnAtTheStart)
{
  SkinRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  for (const char *id : {"signInPanel", "loginEdit", "passwordEdit", "rememberCheck", "signInButton", "signInError"})
    EXPECT_FALSE(l.rect(id).empty()) << id << " has no rectangle in the dump";
  const Rgb panel = colour(run.css, "signInPanel"), page = colour(run.css, "page");
  const Rgb button = colour(run.css, "button"), label = colour(run.css, "button", "color");
  const Rect p = l.rect("signInPanel");

  // The panel where the dump puts it, in its colour, on the page's: the first frame that
  // shows it counts.
  Shot s;
  const bool shown = l.shotUntil(
    "signInPanel",
    [&](const Shot &shot) {
      const Rect box = shot.boxOf(panel);
      return std::abs(box.x - p.x) <= 2 && std::abs(box.y - p.y) <= 2 && std::abs(box.w - p.w) <= 2 &&
             std::abs(box.h - p.h) <= 2;
    },
    10000, s);
  const long ms = l.elapsed();
  ASSERT_TRUE(shown) << "panel seen at " << shots::to_string(s.boxOf(panel)) << ", dump " << shots::to_string(p) << "\n"
                     << l.log();
  // How soon is a speed figure, for the launcher benchmark's start-up part (release build, an
  // idle machine); here, a debug build among other tests, it is only shown.
  std::printf("the sign-in panel was drawn %ld ms after the start\n", ms);
  EXPECT_GE(s.share(p.inset(2), panel), 0.5) << "the panel's inside is mostly its own colour";
  EXPECT_GE(s.share(Rect{0, 0, s.width, p.y - 2}, page), 0.99) << "above the panel is the page";
  // The button in its colour with its label as FreeType draws "Sign in".
  const Rect b = l.rect("signInButton");
  EXPECT_GE(s.share(b.inset(1), button, 8) + s.share(b.inset(1), label, 100), 0.9);
  const shots::TextMatch m = shots::match_text(s, b, "Sign in", NORMAL_FONT_PX, button, label);
  EXPECT_TRUE(m.ok) << m.why();
  // The panel's form is inside the panel.
  for (const char *id : FORM)
  {
    const Rect r = l.rect(id);
    EXPECT_TRUE(r.x >= p.x && r.y >= p.y && r.x + r.w <= p.x + p.w && r.y + r.h <= p.y + p.h) << id;
  }
}

TEST(LauncherGuiWindow, TabMovesThroughLoginPasswordRememberAndTheButton)
{
  SkinRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const FormFocus form(run);
  auto focus_on = [&](const std::string &focused) { return form.on(focused); };
  Shot s;
  ASSERT_TRUE(l.shotUntil("start", focus_on(""), 10000, s)) << "no stop has the focus at the start\n" << l.log();

  // Tab, Tab, Tab, Tab: login, password, remember, the button; Shift+Tab goes back.
  const std::vector<std::pair<std::string, std::string>> steps{{"Tab", "loginEdit"}, {"Tab", "passwordEdit"},
    {"Tab", "rememberCheck"}, {"Tab", "signInButton"}, {"shift+Tab", "rememberCheck"}, {"Tab", "signInButton"}};
  for (size_t i = 0; i < steps.size(); i++)
  {
    l.key(steps[i].first);
    EXPECT_TRUE(l.shotUntil("tab" + std::to_string(i + 1) + "-" + steps[i].second, focus_on(steps[i].second), 5000, s))
      << steps[i].first << " should give " << steps[i].second << " the focus";
  }
  // Space on the focused button presses it.
  l.key("space");
  EXPECT_TRUE(
    vyxltest::wait_until([&] { return l.log().find("fixture: sign-in button pressed") != std::string::npos; }, 5000))
    << l.log();
}

TEST(LauncherGuiWindow, TapsQuickerThanAFrameEachStepOnceFromWhereTheScriptPutTheFocus)
{
  // The script gives the login field the focus at the start, as the launcher's own does.
  std::string script = vyxltest::read_file(SIGN_IN_SKIN + "/script.brn");
  const std::string start = "function onApplicationStart(config) {\n";
  ASSERT_NE(script.find(start), std::string::npos);
  script.replace(script.find(start), start.size(), start + "  ::set_focus_to(\"loginEdit\")\n");
  SkinRun run(1280, 1024, script);
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const FormFocus form(run);
  Shot s;
  ASSERT_TRUE(l.shotUntil("start", form.on("loginEdit"), 5000, s)) << "the script's focus is not shown\n" << l.log();
  // Each step is one tap, or two taps at once (no wait between them): every tap counts.
  struct Step
  {
    std::vector<std::string> taps;
    const char *focused;
  } steps[] = {{{"Tab"}, "passwordEdit"}, {{"Tab"}, "rememberCheck"}, {{"Tab"}, "signInButton"}, {{"Tab"}, "loginEdit"},
    {{"Tab", "Tab"}, "rememberCheck"}, {{"shift+Tab", "shift+Tab"}, "loginEdit"}, {{"shift+Tab"}, "signInButton"}};
  int n = 0;
  for (const Step &step : steps)
  {
    for (const std::string &tap : step.taps)
      l.key(tap);
    n++;
    EXPECT_TRUE(l.shotUntil("step" + std::to_string(n) + "-" + step.focused, form.on(step.focused), 5000, s))
      << "step " << n << " should give " << step.focused << " the focus";
  }
}

TEST(LauncherGuiWindow, TypedTextShowsInTheFieldsAndThePasswordIsMasked)
{
  SkinRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const Rgb field = colour(run.css, "edit"), text = colour(run.css, "edit", "color");
  const std::string secret = "Zq9Secret";
  l.key("Tab");
  l.type("demo");
  l.key("Tab");
  l.type(secret);
  l.key("Tab"); // the focus leaves the fields: no caret, their own colour
  Shot s;
  const Rect login = l.rect("loginEdit"), password = l.rect("passwordEdit");
  const std::string mask(secret.size(), '*');
  const Rect remember = l.rect("rememberCheck").inset(1);
  const Rgb rememberLit = colour(run.css, "check:focus");
  const bool typed = l.shotUntil(
    "typed",
    [&](const Shot &shot) {
      return shots::match_text(shot, login, "demo", NORMAL_FONT_PX, field, text).ok &&
             shots::match_text(shot, password, mask, NORMAL_FONT_PX, field, text).ok &&
             shot.share(remember, rememberLit) >= 0.5;
    },
    8000, s);
  const shots::TextMatch m = shots::match_text(s, login, "demo", NORMAL_FONT_PX, field, text);
  EXPECT_TRUE(typed) << "login field: " << m.why();
  // The password field shows a mask of the secret's length, never the secret itself.
  const shots::TextMatch plain = shots::match_text(s, password, secret, NORMAL_FONT_PX, field, text);
  EXPECT_FALSE(plain.ok) << plain.why();
  EXPECT_GE(s.share(remember, rememberLit), 0.5) << "the third Tab gives the remember box the focus";
  const shots::TextMatch masked = shots::match_text(s, password, mask, NORMAL_FONT_PX, field, text);
  EXPECT_TRUE(masked.ok) << masked.why();
  const int status = run.close();
  ASSERT_TRUE(status >= 0 && WIFEXITED(status)) << l.log();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(l.logLineWith(secret), "") << "the password reached the log";
}

TEST(LauncherGuiWindow, AResizeRelaysTheSceneOut)
{
  SkinRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const Rgb panel = colour(run.css, "signInPanel"), page = colour(run.css, "page");
  const Rect p = l.rect("signInPanel"), root = l.rect("page");
  Shot s;
  ASSERT_TRUE(l.shotUntil(
    "before", [&](const Shot &shot) { return !shot.boxOf(panel).empty(); }, 10000, s));
  EXPECT_EQ(s.width, root.w);
  EXPECT_EQ(s.height, root.h);

  // The skin centres the panel in the page, which fills the window: at the new size the
  // panel keeps its size from the dump and moves to the new centre.
  const int w = 1100, h = 820;
  l.x("windowmove --sync " + std::to_string(l.window) + " 0 0"); // wholly on the screen at the new size
  l.resize(w, h);
  const Rect want{(w - p.w) / 2, (h - p.h) / 2, p.w, p.h};
  auto relaid = [&](const Shot &shot) {
    const Rect box = shot.boxOf(panel);
    return shot.width == w && shot.height == h && std::abs(box.x - want.x) <= 2 && std::abs(box.y - want.y) <= 2 &&
           std::abs(box.w - want.w) <= 2 && std::abs(box.h - want.h) <= 2;
  };
  const bool ok = l.shotUntil("after", relaid, 10000, s);
  EXPECT_TRUE(ok) << "panel at " << shots::to_string(s.boxOf(panel)) << " in " << s.width << "x" << s.height << ", want "
                  << shots::to_string(want) << "\n"
                  << l.log();
  // The page reaches the new corners.
  if (s.width == w && s.height == h)
  {
    for (const Rect corner : {Rect{0, 0, 8, 8}, Rect{w - 8, 0, 8, 8}, Rect{0, h - 8, 8, 8}, Rect{w - 8, h - 8, 8, 8}})
      EXPECT_GE(s.share(corner, page), 0.99) << shots::to_string(corner);
  }
}

TEST(LauncherGuiWindow, AResizeKeepsARootTheSettingsFix)
{
  // A root rectangle the settings give stays as it is in a resized window: the page keeps its
  // size, the panel its place, and the rest of the window is the frame's clear colour.
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  GuiLauncher l(SIGN_IN_SKIN);
  const std::string props = "Resources/launcher.vromfs.bin/app_properties.blk";
  l.dir.write(props, vyxltest::read_file(l.root + "/" + props) + "gui-settings{\n  rootW:i=600\n  rootH:i=450\n}\n");
  const std::string css = l.css();
  l.start();
  ASSERT_NE(l.findWindow(), 0ul) << l.log();
  ASSERT_TRUE(l.readDump()) << l.log();
  const Rgb panel = colour(css, "signInPanel"), page = colour(css, "page"), clear{0xD4, 0xD0, 0xC8};
  const Rect p = l.rect("signInPanel");
  EXPECT_EQ(l.rect("page").w, 600);
  EXPECT_EQ(l.rect("page").h, 450);
  Shot s;
  ASSERT_TRUE(l.shotUntil(
    "before", [&](const Shot &shot) { return !shot.boxOf(panel).empty(); }, 10000, s))
    << l.log();

  const int w = 1100, h = 820;
  l.x("windowmove --sync " + std::to_string(l.window) + " 0 0");
  l.resize(w, h);
  // A frame drawn at the new size shows the clear colour in the new corner.
  const bool drawn = l.shotUntil(
    "after",
    [&](const Shot &shot) {
      return shot.width == w && shot.height == h && shot.share(Rect{w - 8, h - 8, 8, 8}, clear) >= 0.99;
    },
    10000, s);
  ASSERT_TRUE(drawn) << l.log();
  const Rect box = s.boxOf(panel), pageBox = s.boxOf(page);
  EXPECT_TRUE(
    std::abs(box.x - p.x) <= 2 && std::abs(box.y - p.y) <= 2 && std::abs(box.w - p.w) <= 2 && std::abs(box.h - p.h) <= 2)
    << "panel at " << shots::to_string(box) << ", dump " << shots::to_string(p);
  EXPECT_EQ(pageBox.x, 0);
  EXPECT_EQ(pageBox.y, 0);
  EXPECT_EQ(pageBox.w, 600);
  EXPECT_EQ(pageBox.h, 450);
}

TEST(LauncherGuiWindow, TheContentsSignInPanelIsDrawnAtTheStart)
{
  if (!vyxltest::exists(SOURCE_CONTENT + "/gui.blk"))
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  GuiLauncher l;
  const std::string css = l.css();
  l.start();
  ASSERT_NE(l.findWindow(), 0ul) << l.log();
  ASSERT_TRUE(l.readDump()) << l.log();
  for (const char *id : {"signInPanel", "loginEdit", "passwordEdit", "rememberCheck", "signInButton", "signInError"})
    EXPECT_TRUE(l.hasRect(id)) << id << " has no rectangle in the dump";
  EXPECT_FALSE(l.hasRect("mainView")) << "the main view is hidden at the start";
  const Rgb panel = colour(css, "#signInPanel"), button = colour(css, "pushButton.primary");
  const Rgb label = colour(css, "pushButton", "color");
  const Rect p = l.rect("signInPanel"), b = l.rect("signInButton");
  // The first frame that shows the panel inside its place in its colour, with its button.
  Shot s;
  const bool shown = l.shotUntil(
    "signInPanel",
    [&](const Shot &shot) { return shot.share(p.inset(2), panel) > 0.5 && shot.share(b.inset(2), button) > 0.5; }, 10000, s);
  const long ms = l.elapsed();
  ASSERT_TRUE(shown) << l.log();
  // How soon is a speed figure, for the launcher benchmark's start-up part (release build, an
  // idle machine); here, a debug build among other tests, it is only shown.
  std::printf("the sign-in panel was drawn %ld ms after the start\n", ms);
  // The button's label, its localized text, in the bold face of its rule.
  const std::string text = english_text("signin/button");
  ASSERT_FALSE(text.empty());
  const shots::TextMatch m = shots::match_text(s, b, text, NORMAL_FONT_PX, button, label, 0.7, shots::DEJAVU_SANS_BOLD);
  EXPECT_TRUE(m.ok) << m.why();
}

TEST(LauncherGuiWindow, TheContentsTabOrderIsLoginPasswordRememberAndTheButton)
{
  if (!vyxltest::exists(SOURCE_CONTENT + "/gui.blk"))
    GTEST_SKIP() << "the launcher's content has no gui.blk yet";
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start(1280, 1024)) << x.error();
  GuiLauncher l("", "  loginHost:t=\"127.0.0.1:9\"\n"); // an account service named (nothing signs in here)
  const std::string css = l.css();
  l.start();
  ASSERT_NE(l.findWindow(), 0ul) << l.log();
  ASSERT_TRUE(l.readDump()) << l.log();
  // The focus shows as a ring in the colour of the stop's ":focus" rule; the remember box
  // shows it otherwise, so there no field and not the button has its ring.
  const Rgb editRing = colour(css, "editBox:focus", "border-color"),
            buttonRing = colour(css, "pushButton:focus", "border-color");
  const std::vector<std::pair<std::string, Rgb>> rings{{"loginEdit", editRing}, {"passwordEdit", editRing},
    {"signInButton", buttonRing}};
  auto focus_on = [&](const std::string &focused) {
    return [&, focused](const Shot &s) {
      for (const auto &[id, ring] : rings)
        if ((s.ringShare(l.rect(id), ring) > 0.8) != (id == focused))
          return false;
      return true;
    };
  };
  Shot s;
  auto rings_seen = [&](const Shot &shot) {
    std::string t;
    for (const auto &[id, ring] : rings)
    {
      const Rect r = l.rect(id);
      t += " " + id + " " + shots::to_string(r) + " ring " + std::to_string(shot.ringShare(r, ring)) + " edge " +
           shots::to_string(shot.at(r.x, r.cy())) + "/" + shots::to_string(shot.at(r.x + 1, r.cy()));
    }
    return t + " want " + shots::to_string(editRing) + ", " + shots::to_string(buttonRing);
  };
  ASSERT_TRUE(l.shotUntil(
    "start", [&](const Shot &shot) { return shot.share(l.rect("signInPanel").inset(2), colour(css, "#signInPanel")) > 0.5; },
    10000, s));
  // Typing starts in the login field: it has the focus from the start; Tab walks on from there.
  ASSERT_TRUE(l.shotUntil("start-focus", focus_on("loginEdit"), 5000, s))
    << "the login field has no focus at the start:" << rings_seen(s) << "\n"
    << l.log();
  const std::vector<std::pair<std::string, std::string>> steps{{"Tab", "passwordEdit"}, {"Tab", "rememberCheck"},
    {"Tab", "signInButton"}, {"shift+Tab", "rememberCheck"}, {"shift+Tab", "passwordEdit"}, {"shift+Tab", "loginEdit"}};
  for (size_t i = 0; i < steps.size(); i++)
  {
    l.key(steps[i].first);
    EXPECT_TRUE(l.shotUntil("tab" + std::to_string(i + 1) + "-" + steps[i].second, focus_on(steps[i].second), 5000, s))
      << steps[i].first << " should give " << steps[i].second << " the focus:" << rings_seen(s);
  }
}
