// The launcher's own content in its real window under a private Xvfb, met as a player meets it:
// the sign-in panel's messages and keys, hover and press looks, the edit keys, the focus walk
// in the main view and after signing out, the drop-down lists, every text inside its box in
// each language at the smallest window, and the window as a window manager sees it. Where an
// element is comes from the scene dump of the same run, its colours from the style sheet,
// texts from FreeType (drawn for the screenshots, measured for the extents).
// test labels: window tsan
#include "launcherGuiHarness.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <functional>
#include <set>

using namespace guitest;
using shots::Rgb;
using shots::Shot;

namespace
{
const std::string CONTENT_SCRIPT = SOURCE_CONTENT + "/script.brn";

// A colour of the sheet that the test needs: fails the test when the rule is missing.
Rgb colour(const std::string &css, const std::string &selector, const std::string &property = "background-color")
{
  const std::optional<Rgb> c = shots::css_colour(css, selector, property);
  EXPECT_TRUE(c.has_value()) << "no " << property << " for " << selector;
  return c.value_or(Rgb{});
}

int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

struct FontOf
{
  int px;
  const char *face;
};
// An element without a "font" of its own draws in the first font of the launcher's set.
FontOf font_of(const char *name)
{
  const std::string n = name ? name : "small";
  if (n == "small")
    return {12, shots::DEJAVU_SANS};
  if (n == "medium")
    return {18, shots::DEJAVU_SANS};
  if (n == "big")
    return {24, shots::DEJAVU_SANS};
  if (n == "bold")
    return {14, shots::DEJAVU_SANS_BOLD};
  return {14, shots::DEJAVU_SANS};
}

// The text of a key of main.csv in a language ("" when missing).
std::string localized(const std::string &key, const std::string &language)
{
  const int column = language == "Russian" ? 2 : language == "German" ? 3 : 1;
  for (const std::string &line : vyxltest::lines_of(vyxltest::read_file(SOURCE_CONTENT + "/main.csv")))
    if (line.rfind(key + ";", 0) == 0)
    {
      size_t from = 0;
      for (int i = 0; i < column; i++)
        from = line.find(';', from) + 1;
      const size_t to = line.find(';', from);
      return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
    }
  return "";
}

// The content's script with a stand-in sign-in at its end: the sign-in button signs in at once
// (the main view follows, as after a real sign-in) and Sign out signs out; nothing is sent.
const char *const STAND_IN_SIGN_IN = R"(
local standInSignedIn = false
function sign_in_state() {
  return standInSignedIn ? ::SIGNED_IN : ::SIGNED_OUT
}
function onSignInClick(obj) {
  standInSignedIn = true
  show_main()
}
function onSignOutClick(obj) {
  standInSignedIn = false
  show_sign_in()
}
)";

// The content started in a language, on a script of the test's own when given.
struct ContentRun
{
  vxtest::XvfbServer x;
  std::unique_ptr<GuiLauncher> l;
  std::string css;
  bool ready = false;

  explicit ContentRun(const std::string &language = "English", const std::string &script = "", int width = 1280,
    int height = 1024)
  {
    if (!x.start(width, height))
    {
      ADD_FAILURE() << x.error();
      return;
    }
    l = std::make_unique<GuiLauncher>("", "  loginHost:t=\"127.0.0.1:9\"\n");
    l->dir.write("Kalvorn.app/Contents/Resources/game/config.blk", "language:t=\"" + language + "\"\n");
    if (!script.empty())
      l->dir.write("Resources/launcher.vromfs.bin/script.brn", script);
    css = l->css();
    l->start();
    // Found by the part of its title that every language keeps (xdotool matches plain bytes).
    if (!l->cameUp(".*Kalvorn.*"))
      return;
    Shot s;
    const Rgb panel = colour(css, "#signInPanel");
    const bool shown =
      l->hasRect("signInPanel")
        ? l->shotUntil(
            "first-frame", [&](const Shot &shot) { return shot.share(l->rect("signInPanel").inset(2), panel) > 0.5; }, 10000,
            s)
        : true;
    if (!shown)
    {
      ADD_FAILURE() << "the sign-in panel is never drawn\n" << l->log();
      return;
    }
    ready = true;
  }
  // The main view through the stand-in sign-in (the script must have it): the button clicked,
  // the scene dumped once the main view is laid out.
  bool signInByStandIn()
  {
    l->click(l->rect("signInButton"));
    return l->requestDumpWith("userName", 10000);
  }
};

std::string with_stand_in(const std::string &extra = "")
{
  return vyxltest::read_file(CONTENT_SCRIPT) + STAND_IN_SIGN_IN + extra;
}

// Region r shows text at px in the colour that stands out most from its background.
shots::TextMatch shows_text(const Shot &s, shots::Rect r, const std::string &text, int px = NORMAL_FONT_PX)
{
  const Rgb background = shots::dominant(s, r), ink = shots::farthest(s, r, background);
  return shots::match_text(s, r, text, px, background, ink);
}
} // namespace

// ---- sign-in feedback

class LauncherContentSignIn : public ::testing::TestWithParam<std::string>
{};
INSTANTIATE_TEST_SUITE_P(Languages, LauncherContentSignIn, ::testing::Values("English", "Russian", "German"));

TEST_P(LauncherContentSignIn, AnEmptyFieldIsNamedAndEnterMovesFromLoginToPasswordToSignIn)
{
  const std::string language = GetParam();
  ContentRun run(language);
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const shots::Rect error = l.rect("signInError");
  const Rgb ring = colour(run.css, "editBox:focus", "border-color");
  const std::string noLogin = localized("signin/err_empty_login", language),
                    noPassword = localized("signin/err_empty_password", language);
  ASSERT_FALSE(noLogin.empty() || noPassword.empty()) << "main.csv has no empty-field messages in " << language;
  Shot s;

  // The button with both fields empty: the login is named, and keeps the focus.
  l.click(l.rect("signInButton"));
  EXPECT_TRUE(l.shotUntil(
    "no-login", [&](const Shot &shot) { return shows_text(shot, error, noLogin).ok; }, 8000, s))
    << "\"" << noLogin << "\": " << shows_text(s, error, noLogin).why() << "\n"
    << l.log();
  EXPECT_GT(s.ringShare(l.rect("loginEdit"), ring), 0.8) << "the login field has the focus";

  // Enter in the login field goes on to the password field.
  l.type("demo");
  l.key("Return");
  EXPECT_TRUE(l.shotUntil(
    "enter-in-login",
    [&](const Shot &shot) {
      return shot.ringShare(l.rect("passwordEdit"), ring) > 0.8 && shot.ringShare(l.rect("loginEdit"), ring) < 0.5;
    },
    5000, s))
    << "Enter in the login field should give the password field the focus";
  // Enter in the empty password field: the password is named.
  l.key("Return");
  EXPECT_TRUE(l.shotUntil(
    "no-password", [&](const Shot &shot) { return shows_text(shot, error, noPassword).ok; }, 8000, s))
    << "\"" << noPassword << "\": " << shows_text(s, error, noPassword).why();
  // With a password Enter signs in: the account service (nothing listens there) cannot be
  // reached, and says so under the panel.
  l.type("Zq9Secret");
  l.key("Return");
  const std::string network = localized("signin/err_network", language);
  EXPECT_TRUE(l.shotUntil(
    "signed-in-by-enter",
    [&](const Shot &shot) {
      return !shows_text(shot, error, noPassword).ok &&
             shots::ink_box(shots::ink_of(shot, error, colour(run.css, "root"), colour(run.css, "#signInError", "color")))
                 .w > 40;
    },
    20000, s))
    << "no sign-in answer under the panel after Enter in the password field\n"
    << l.log();
  EXPECT_EQ(l.logLineWith("Zq9Secret"), "") << "the password reached the log";
}

// ---- hover and press

TEST(LauncherContentLooks, PressedAndHoveredButtonsStandApartFromTheirOwnColour)
{
  const std::string css = vyxltest::read_file(SOURCE_CONTENT + "/css.css");
  for (const std::string button : {"pushButton", "pushButton.primary", "pushButton.play"})
  {
    SCOPED_TRACE(button);
    const Rgb normal = colour(css, button), hover = colour(css, button + ":hover"), pushed = colour(css, button + ":pushed");
    EXPECT_GE(distance(normal, hover), 24) << "hover";
    EXPECT_GE(distance(normal, pushed), 48) << "pressed";
    EXPECT_GE(distance(hover, pushed), 48) << "pressed against hover";
  }
}

// The skin as its authors keep it: colours only as named constants, each defined before its
// first use, and what an element is (its render type, focus, place) said by the sheet's rules,
// not repeated on the elements of the scene.
TEST(LauncherContentLooks, ColoursAreNamedConstantsAndTheSceneLeavesPlacesAndKindsToTheSheet)
{
  const std::string css = shots::without_comments(vyxltest::read_file(SOURCE_CONTENT + "/css.css"));
  auto word_at = [](const std::string &text, size_t at) {
    size_t end = at;
    while (end < text.size() && (isalnum((unsigned char)text[end]) || text[end] == '_'))
      end++;
    return text.substr(at, end - at);
  };
  // "#AARRGGBB" or "#RRGGBB" (an id selector has other letters in its name).
  auto has_colour = [&](const std::string &line) {
    for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at + 1))
    {
      const std::string w = word_at(line, at + 1);
      if ((w.size() == 6 || w.size() == 8) && w.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos)
        return true;
    }
    return false;
  };
  std::set<std::string> constants;
  size_t colours = 0;
  for (const std::string &line : vyxltest::lines_of(css))
  {
    const size_t start = line.find_first_not_of(" \t");
    const bool definition = start != std::string::npos && line.compare(start, 7, "@const ") == 0;
    const size_t colon = definition ? line.find(':', start) : std::string::npos;
    const std::string name = colon != std::string::npos ? shots::trim(line.substr(start + 7, colon - start - 7)) : "";
    const std::string value = definition ? line.substr(colon == std::string::npos ? line.size() : colon + 1) : line;
    for (size_t at = value.find('@'); at != std::string::npos; at = value.find('@', at + 1))
      EXPECT_TRUE(constants.count(word_at(value, at + 1)))
        << "@" << word_at(value, at + 1) << " used before it is defined: " << line;
    const bool colour = has_colour(line);
    colours += colour;
    EXPECT_TRUE(!colour || definition) << "a colour outside a constant: " << line;
    if (definition)
      constants.insert(name);
  }
  EXPECT_GT(colours, 20u);
  const std::string blk = vyxltest::read_file(SOURCE_CONTENT + "/gui.blk");
  auto count = [&](const std::string &what) {
    size_t n = 0;
    for (size_t at = blk.find(what); at != std::string::npos; at = blk.find(what, at + 1))
      n++;
    return n;
  };
  // The root's type is the scene's own; every other kind comes from a rule.
  EXPECT_EQ(count("re-type:t"), 1u);
  for (const char *own : {"tabStop:t", "mouse-focusable:t", "pos:t", "position:t", "size:t"})
    EXPECT_EQ(count(own), 0u) << own;
}

TEST(LauncherContentLooks, ThePointerAloneLightsAButtonAndTakesTheLightAwayAndAPressLooksPressed)
{
  ContentRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const shots::Rect b = l.rect("signInButton"), p = l.rect("signInPanel");
  const Rgb normal = colour(run.css, "pushButton.primary"), hover = colour(run.css, "pushButton.primary:hover"),
            pushed = colour(run.css, "pushButton.primary:pushed");
  auto looks = [&](Rgb c) { return [&, c](const Shot &s) { return s.share(b.inset(3), c, 4) > 0.6; }; };
  Shot s;
  l.focus();
  l.moveTo(p.x + 4, p.y + 4);
  ASSERT_TRUE(l.shotUntil("away", looks(normal), 5000, s)) << "the button in its own colour";
  // Over it: lit, with no click and nothing else changing.
  l.moveTo(b.cx(), b.cy());
  EXPECT_TRUE(l.shotUntil("hover", looks(hover), 3000, s)) << "no hover colour under the pointer";
  // Away again: the light goes.
  l.moveTo(p.x + 4, p.y + 4);
  EXPECT_TRUE(l.shotUntil("left", looks(normal), 3000, s)) << "the hover colour stays after the pointer left";
  // Held down over it: pressed; let go outside it: neither pressed nor lit.
  l.moveTo(b.cx(), b.cy());
  EXPECT_TRUE(l.shotUntil("hover-again", looks(hover), 3000, s));
  l.x("mousedown 1");
  EXPECT_TRUE(l.shotUntil("pressed", looks(pushed), 3000, s)) << "no pressed colour while held";
  l.moveTo(p.x + 4, p.y + 4);
  l.x("mouseup 1");
  EXPECT_TRUE(l.shotUntil("released-outside", looks(normal), 3000, s)) << "released outside, the button looks as before";
}

// ---- edit keys

TEST(LauncherContentEdit, CtrlASelectsAllAndTheClipboardKeysWorkOnTheSelectionAndLongTextStaysInside)
{
  ContentRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const shots::Rect login = l.rect("loginEdit");
  const Rgb field = colour(run.css, "editBox"), text = colour(run.css, "editBox", "color");
  auto shows = [&](const std::string &t) {
    return [&, t](const Shot &s) { return shots::match_text(s, login.inset(2), t, NORMAL_FONT_PX, field, text).ok; };
  };
  // The text is read with the focus elsewhere (no caret beside it), then the focus comes back.
  auto away = [&] { l.key("Tab"); };
  auto back = [&] { l.key("shift+Tab"); };
  Shot s;
  l.type("demo");
  away();
  ASSERT_TRUE(l.shotUntil("typed", shows("demo"), 5000, s)) << shots::match_text(s, login, "demo", 14, field, text).why();
  back();
  // Ctrl+A then a letter: the letter replaces the whole text (no "a" typed by Ctrl+A).
  l.key("ctrl+a");
  const Rgb selection = colour(run.css, "editBox", "selection-color");
  EXPECT_TRUE(l.shotUntil(
    "selected", [&](const Shot &shot) { return shot.share(login.inset(3), selection, 6) > 0.05; }, 3000, s))
    << "the selection is shown";
  l.type("x");
  away();
  EXPECT_TRUE(l.shotUntil("replaced", shows("x"), 5000, s)) << shots::match_text(s, login, "x", 14, field, text).why();
  back();
  // Ctrl+A, Ctrl+C, End, Ctrl+V: the text twice.
  l.key("End");
  l.type("abc");
  l.key("ctrl+a");
  l.key("ctrl+c");
  l.key("End");
  l.key("ctrl+v");
  away();
  EXPECT_TRUE(l.shotUntil("copied-and-pasted", shows("xabcxabc"), 5000, s))
    << shots::match_text(s, login, "xabcxabc", 14, field, text).why();
  back();
  // Ctrl+A, Ctrl+X: empty, and what was cut pastes back.
  l.key("ctrl+a");
  l.key("ctrl+x");
  l.key("ctrl+v");
  l.key("ctrl+v");
  away();
  EXPECT_TRUE(l.shotUntil("cut-and-pasted-twice", shows("xabcxabcxabcxabc"), 5000, s));
  back();

  // A text longer than the field scrolls inside its paddings: nothing of it in the right
  // padding or on the border.
  l.key("ctrl+a");
  l.type(std::string(40, 'W'));
  const int pad = 10;
  const shots::Rect right{login.x + login.w - pad, login.y + 2, pad - 1, login.h - 4};
  EXPECT_TRUE(l.shotUntil(
    "long-text",
    [&](const Shot &shot) { return shot.share(right, text, 40) < 0.02 && shot.share(login.inset(pad), text, 40) > 0.1; },
    5000, s))
    << "text pixels in the right padding: " << s.share(right, text, 40);
}

// ---- focus

TEST(LauncherContentFocus, TabInTheMainViewVisitsOnlyShownStopsAndAfterSignOutTheCaretIsInTheFocusedFieldOnly)
{
  ContentRun run("English", with_stand_in());
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const Rgb buttonRing = colour(run.css, "pushButton:focus", "border-color"),
            choiceRing = colour(run.css, "choice:focus", "border-color"),
            editRing = colour(run.css, "editBox:focus", "border-color");
  // Signed in with Enter in the password field: the focus is left in the panel that is hidden
  // then.
  l.type("demo");
  l.key("Tab");
  l.type("secret");
  l.key("Return");
  ASSERT_TRUE(l.requestDumpWith("userName", 10000)) << l.log();
  const std::vector<std::pair<std::string, Rgb>> stops{{"signOutButton", buttonRing}, {"videoModeList", choiceRing},
    {"languageList", choiceRing}, {"checkFilesButton", buttonRing}};
  for (const auto &[id, ring] : stops)
    ASSERT_FALSE(l.rect(id).empty()) << id;
  // Each Tab moves the focus to exactly one other of the main view's stops (Play is disabled,
  // Pause hidden), and in a cycle they all come. A frame that still shows the stop before the
  // Tab is one drawn before the key arrived, so the wait goes on past it.
  std::set<std::string> seen;
  std::string before;
  Shot s;
  for (int step = 0; step < 8; step++)
  {
    l.key("Tab");
    std::string lit;
    const bool one = l.shotUntil(
      "tab" + std::to_string(step + 1),
      [&](const Shot &shot) {
        int n = 0;
        for (const auto &[id, ring] : stops)
          if (shot.ringShare(l.rect(id), ring) > 0.7)
            n++, lit = id;
        return n == 1 && lit != before;
      },
      4000, s);
    EXPECT_TRUE(one) << "Tab " << step + 1 << " moves the focus to no other shown stop";
    if (one)
      seen.insert(lit);
    before = lit;
  }
  EXPECT_EQ(seen.size(), stops.size()) << "every shown stop is visited";

  // Sign out: the login field has the focus and the caret; the password field shows none.
  l.click(l.rect("signOutButton"));
  ASSERT_TRUE(l.requestDumpWith("passwordEdit", 10000)) << l.log();
  const shots::Rect password = l.rect("passwordEdit"), login = l.rect("loginEdit");
  const Rgb caret = colour(run.css, "editBox", "cursor-color"), field = colour(run.css, "editBox");
  // Over a second of frames (the caret blinks every half second), never a caret in the
  // password field. A frame counts when it is the sign-in panel's at both fields: the login
  // field's focus ring, and the password field's own background over most of it (a grab of the
  // window while a present is half done can hold the main view's text there).
  int caretFrames = 0, frames = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  while (std::chrono::steady_clock::now() < end)
  {
    s = shots::grab(l.window);
    if (!s.valid() || s.ringShare(login, editRing) < 0.8 || s.share(password.inset(3), field, 2) < 0.8)
      continue;
    frames++;
    if (s.share(password.inset(3), caret, 30) > 0.001 && caretFrames++ == 0)
      shots::save_png(s, l.artefacts + "/caret-in-password.png"); // the first such frame, to be seen
  }
  l.shot("signed-out");
  EXPECT_GT(frames, 0) << "the login field never showed the focus after signing out";
  EXPECT_EQ(caretFrames, 0) << "a caret in the password field, which has no focus";

  // A click in the password field takes the focus there, away from the login field.
  l.click(password);
  EXPECT_TRUE(l.shotUntil(
    "password-clicked",
    [&](const Shot &shot) { return shot.ringShare(password, editRing) > 0.8 && shot.ringShare(login, editRing) < 0.5; },
    4000, s))
    << "password ring " << s.ringShare(password, editRing) << ", login ring " << s.ringShare(login, editRing);
}

// ---- drop-down lists

namespace
{
struct Option
{
  shots::Rect r;
  std::string text;
  std::string font;
};
// The options of list `id` that are laid out in the dump: those of the open list (a closed
// list's options are hidden and have no place).
std::vector<Option> open_options(const GuiLauncher &l, const std::string &id)
{
  std::vector<Option> out;
  DataBlock blk;
  if (!blk.load((l.work + "/vxgui-dump.blk").c_str()))
    return out;
  std::function<void(const DataBlock &, bool)> walk = [&](const DataBlock &b, bool inList) {
    for (int i = 0; i < b.blockCount(); i++)
    {
      const DataBlock &c = *b.getBlock(i);
      const bool list = inList || id == c.getStr("id", "");
      const IPoint2 z = c.getIPoint2("re_size", IPoint2(0, 0));
      const std::string display = c.getStr("display", "");
      if (list && strcmp(c.getBlockName(), "option") == 0 && c.paramExists("re_pos") && z.x > 0 && z.y > 0 &&
          display != "hide" && display != "none")
      {
        const IPoint2 p = c.getIPoint2("re_pos", IPoint2(0, 0));
        out.push_back({shots::Rect{p.x, p.y, z.x, z.y}, c.getStr("text", ""), c.getStr("font", "")});
      }
      walk(c, list);
    }
  };
  walk(blk, false);
  return out;
}
} // namespace

TEST(LauncherContentLists, AnOpenListIsDrawnOverEverythingWithAllItsOptions)
{
  ContentRun run("English", with_stand_in());
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  ASSERT_TRUE(run.signInByStandIn()) << l.log();
  const Rgb optionBack = colour(run.css, "option"), optionText = colour(run.css, "option", "color");
  for (const char *list : {"languageList", "videoModeList"})
  {
    SCOPED_TRACE(list);
    ASSERT_TRUE(l.requestDumpWith(list));
    l.click(l.rect(list));
    std::vector<Option> options;
    ASSERT_TRUE(vyxltest::wait_until(
      [&] {
        options = l.requestDump() ? open_options(l, list) : std::vector<Option>{};
        return !options.empty();
      },
      5000))
      << "the list does not open";
    if (std::string(list) == "languageList")
      EXPECT_EQ(options.size(), 3u) << "English, Russian, German";
    else
      EXPECT_GE(options.size(), 2u) << "the automatic mode and the screen's";
    // Every option reads whole in its row, over whatever lies beneath (the hint, a label).
    Shot s;
    const bool all = l.shotUntil(
      std::string(list) + "-open",
      [&](const Shot &shot) {
        for (const Option &o : options)
          if (o.text.empty() ||
              !shots::match_text(shot, o.r.inset(1), o.text, font_of(o.font.empty() ? nullptr : o.font.c_str()).px,
                optionBack, optionText)
                 .ok ||
              shot.share(o.r.inset(1), optionBack) < 0.6)
            return false;
        return true;
      },
      5000, s);
    for (const Option &o : options)
      EXPECT_TRUE(all) << "\"" << o.text << "\" at " << shots::to_string(o.r) << ": "
                       << shots::match_text(s, o.r.inset(1), o.text, font_of(o.font.empty() ? nullptr : o.font.c_str()).px,
                            optionBack, optionText)
                            .why()
                       << ", background " << s.share(o.r.inset(1), optionBack);
    // A click on the box again closes the list.
    l.click(l.rect(list));
    ASSERT_TRUE(vyxltest::wait_until([&] { return l.requestDump() && open_options(l, list).empty(); }, 5000))
      << "a second click on the box closes the list";
  }
}

// ---- long texts

namespace
{
// The ink of text at px relative to its pen on the baseline: left, top (negative: above),
// right, bottom; all 0 for no ink.
struct Ink
{
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Ink ink_of_text(const std::string &text, int px, const char *face_path)
{
  Ink ink;
  bool any = false;
  shots::lay_out_text(text, px, face_path, [&](const FT_GlyphSlot g, int pen) {
    if (g->bitmap.width == 0 || g->bitmap.rows == 0)
      return;
    const int x0 = pen + g->bitmap_left, y0 = -g->bitmap_top;
    const int x1 = x0 + int(g->bitmap.width), y1 = y0 + int(g->bitmap.rows);
    ink = any ? Ink{std::min(ink.x0, x0), std::min(ink.y0, y0), std::max(ink.x1, x1), std::max(ink.y1, y1)}
              : Ink{x0, y0, x1, y1};
    any = true;
  });
  return ink;
}

// Every string drawn in the dump, against the box of its object (and the clip it is drawn in):
// its ink as FreeType lays it out lies inside, give or take a pixel. Each fault is one line.
std::vector<std::string> texts_outside_their_boxes(const DataBlock &blk, std::vector<std::string> &checked)
{
  std::vector<std::string> faults;
  const char *font = blk.getStr("font", nullptr);
  if (blk.paramExists("re_pos"))
  {
    const IPoint2 p = blk.getIPoint2("re_pos", IPoint2(0, 0)), z = blk.getIPoint2("re_size", IPoint2(0, 0));
    const std::string id = blk.getStr("id", "");
    for (int i = 0; i < blk.blockCount(); i++)
    {
      const DataBlock &d = *blk.getBlock(i);
      if (strcmp(d.getBlockName(), "drawn") != 0)
        continue;
      const std::string text = d.getStr("text", "");
      // Masks of a password and tabs of its mask are not the font's letters.
      if (text.find('\t') != std::string::npos)
        continue;
      const Point2 pen = d.getPoint2("pen", Point2(0, 0));
      const Point4 clip = d.getPoint4("clip", Point4(-1e6f, -1e6f, 1e6f, 1e6f));
      const FontOf f = font_of(font);
      const Ink ink = ink_of_text(text, f.px, f.face);
      // What shows of it: the ink within the clip.
      const float l = std::max(pen.x + float(ink.x0), clip.x), r = std::min(pen.x + float(ink.x1), clip.z);
      const float t = std::max(pen.y + float(ink.y0), clip.y), b = std::min(pen.y + float(ink.y1), clip.w);
      checked.push_back(id + ": " + text);
      if (r <= l || b <= t)
        continue;
      if (l < float(p.x) - 1 || r > float(p.x + z.x) + 1 || t < float(p.y) - 1 || b > float(p.y + z.y) + 1)
        faults.push_back("[" + (id.empty() ? std::string(blk.getStr("class", "?")) : id) + "] \"" + text + "\" ink " +
                         std::to_string(int(l)) + ".." + std::to_string(int(r)) + " x " + std::to_string(int(t)) + ".." +
                         std::to_string(int(b)) + " outside its box " + std::to_string(p.x) + ".." +
                         std::to_string(p.x + z.x) + " x " + std::to_string(p.y) + ".." + std::to_string(p.y + z.y));
    }
  }
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock &c = *blk.getBlock(i);
    if (strcmp(c.getBlockName(), "drawn") == 0)
      continue;
    for (std::string &f : texts_outside_their_boxes(c, checked))
      faults.push_back(std::move(f));
  }
  return faults;
}
} // namespace

class LauncherContentLongTexts : public ::testing::TestWithParam<std::string>
{};
INSTANTIATE_TEST_SUITE_P(Languages, LauncherContentLongTexts, ::testing::Values("English", "Russian", "German"));

TEST_P(LauncherContentLongTexts, EveryTextStaysInsideItsBoxAtTheSmallestWindow)
{
  const std::string language = GetParam();
  // The longest texts each place can get: the longest sign-in error under the panel, the
  // downloader's longest error in the status line, a long speed line and a long user name.
  // The first click of the sign-in button shows the error, the second the main view.
  const std::string fill = R"(
local signInClicks = 0
function fill_long_texts() {
  set_text("userName", "a.very.long.player.name.of.the.game@example.org")
  set_text("statusText", loc("kyvane/err_no_sources"))
  set_text("progressText", "100%")
  set_text("speedText", loc("main/speed_down") + ": 1023.99 MiB/s    " + loc("main/speed_up") + ": 1023.99 MiB/s")
  show("pauseButton", true)
}
function scriptWorkCycle() {
  if (shownView == "main")
    fill_long_texts()
}
function onSignInClick(obj) {
  signInClicks = signInClicks + 1
  if (signInClicks == 1)
    set_text("signInError", loc("signin/err_network"))
  else {
    standInSignedIn = true
    show_main()
  }
}
)";
  ContentRun run(language, with_stand_in(fill));
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  // The smallest size the window takes.
  l.x("windowmove --sync " + std::to_string(l.window) + " 0 0");
  l.resize(800, 600);
  Shot s;
  ASSERT_TRUE(l.shotUntil(
    "resized", [&](const Shot &shot) { return shot.width == 800 && shot.height == 600; }, 10000, s));

  auto check = [&](const std::string &view) {
    ASSERT_TRUE(l.requestDump()) << view;
    DataBlock blk;
    ASSERT_TRUE(blk.load((l.work + "/vxgui-dump.blk").c_str()));
    std::vector<std::string> checked;
    const std::vector<std::string> faults = texts_outside_their_boxes(blk, checked);
    l.shot(view);
    EXPECT_GE(checked.size(), 5u) << view << ": the dump names the texts drawn";
    std::string all;
    for (const std::string &f : faults)
      all += "\n  " + f;
    EXPECT_TRUE(faults.empty()) << view << " in " << language << ":" << all;
  };

  // The sign-in panel with the longest error under it.
  l.click(l.rect("signInButton"));
  ASSERT_TRUE(vyxltest::wait_until(
    [&] {
      if (!l.requestDump())
        return false;
      DataBlock blk;
      return blk.load((l.work + "/vxgui-dump.blk").c_str()) &&
             vyxltest::read_file(l.work + "/vxgui-dump.blk").find("drawn") != std::string::npos &&
             !l.rect("signInError").empty();
    },
    5000));
  usleep(300000); // the error's frame
  check("sign-in");

  // The main view with its longest texts (the second click).
  l.click(l.rect("signInButton"));
  ASSERT_TRUE(l.requestDumpWith("userName", 10000)) << l.log();
  usleep(500000); // the filled texts' frame
  check("main");
}

// ---- the window

TEST(LauncherContentWindow, AWindowManagerSeesTheLaunchersClassIconAndAResizableWindowWithAMinimum)
{
  ContentRun run;
  ASSERT_TRUE(run.ready);
  GuiLauncher &l = *run.l;
  const std::string id = std::to_string(l.window);
  auto xprop = [&](
                 const std::string &what) { return vxtest::run_x_command("xprop -id " + id + " " + what + " 2>/dev/null"); };
  const std::string cls = xprop("WM_CLASS");
  EXPECT_NE(cls.find("\"KalvornLauncher\""), std::string::npos) << cls;
  EXPECT_EQ(cls.find("vyxl_launcher"), std::string::npos) << cls;
  const std::string name = xprop("_NET_WM_NAME");
  EXPECT_NE(name.find("Kalvorn Launcher"), std::string::npos) << name;
  // The launcher's mark, 48 x 48, as the icon.
  const std::string icon = vxtest::run_x_command("xprop -id " + id + " _NET_WM_ICON 2>/dev/null | head -c 200");
  EXPECT_TRUE(icon.find("48 x 48") != std::string::npos || icon.find("= 48, 48") != std::string::npos) << icon;
  // A minimum the skin fits, no maximum at the start size.
  const std::string hints = xprop("WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 800 by 600"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("maximum size: 900 by 700"), std::string::npos) << hints;
  // Larger and back: the scene follows.
  l.x("windowmove --sync " + id + " 0 0");
  l.resize(1100, 850);
  Shot s;
  EXPECT_TRUE(l.shotUntil(
    "larger", [&](const Shot &shot) { return shot.width == 1100 && shot.height == 850; }, 10000, s));
  ASSERT_TRUE(l.requestDumpWith("signInPanel"));
  EXPECT_EQ(l.rect("signInPanel").x, (1100 - l.rect("signInPanel").w) / 2) << "the panel centred in the larger window";
}
