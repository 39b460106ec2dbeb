// The launcher's own skin as it is built into its image: the image holds the content files and
// the pictures the style sheet names; in each language of the window the skin loads without a
// scene or style sheet error, with every element the window tests and the script find by id,
// in its starting state (sign-in panel shown, main view hidden, Play disabled) and with Tab
// walking the sign-in panel in order; every text key has its text in all three languages, and
// every handler the skin names is a function of the script.
// test labels: tsan
#include "guiKit.h"
#include "internal/guiSkin.h"

#include <app/appLayer.h>
#include <native/fileManager.h>
#include <native/launcherState.h>

#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <humanInput/vx_humanInput.h>
#include <humanInput/vx_keyboard.h>
#include <util/vx_localization.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

using namespace vyxl_gui_test;

namespace
{
std::string read_source(const char *name)
{
  std::ifstream in(std::string(LAUNCHER_CONTENT) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string text_of(MemGeneralLoadCB *stream)
{
  return stream ? std::string(reinterpret_cast<const char *>(stream->getData()), size_t(stream->getSize())) : std::string();
}

// Every match of group 1 of the pattern in the text.
std::set<std::string> matches_of(const std::string &text, const char *pattern)
{
  std::set<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1].str());
  return out;
}

const char *const LANGUAGES[] = {"English", "Russian", "German"};

// The table's rows by key: the texts of the three languages (read here, apart from the
// engine's loader).
std::map<std::string, std::vector<std::string>> csv_rows(const std::string &csv)
{
  std::map<std::string, std::vector<std::string>> rows;
  std::istringstream lines(csv);
  std::string line;
  std::getline(lines, line); // the header
  while (std::getline(lines, line))
  {
    std::vector<std::string> fields;
    std::istringstream f(line);
    for (std::string field; std::getline(f, field, ';');)
      fields.push_back(field);
    if (!fields.empty())
      rows[fields[0]] = std::vector<std::string>(fields.begin() + 1, fields.end());
  }
  return rows;
}

// The element ids the window's tests, the script and the news feed find, with the tag of the
// behaviour each must carry ("" for none).
struct Expected
{
  const char *id, *behaviour;
};
const Expected CONTRACT_IDS[] = {
  {"signInPanel", ""},
  {"loginEdit", "edit"},
  {"passwordEdit", "edit"},
  {"rememberCheck", "check"},
  {"signInButton", "button"},
  {"signInError", ""},
  {"mainView", ""},
  {"userName", ""},
  {"signOutButton", "button"},
  {"newsScroll", "ScrollBox"},
  {"newsList", ""},
  {"newsSpinner", ""},
  {"moreNewsLink", "button"},
  {"newsError", ""},
  {"newsRetryLink", "button"},
  {"newsOpenError", ""},
  {"statusText", ""},
  {"progressBar", "progress"},
  {"progressText", ""},
  {"speedText", ""},
  {"pauseButton", "button"},
  {"checkFilesButton", "button"},
  {"playButton", "button"},
  {"videoModeList", "dropdown-select"},
  {"languageList", "dropdown-select"},
};

bool has_behaviour(vxgui::Object *o, const char *name)
{
  for (vxgui::IBehaviour *b : o->behaviours)
    if (vxgui::get_behaviour_name_by_id(b->id) && std::string(vxgui::get_behaviour_name_by_id(b->id)) == name)
      return true;
  return false;
}

bool below(vxgui::Object *o, vxgui::Object *ancestor)
{
  for (vxgui::Object *p = o ? o->parent : nullptr; p; p = p->parent)
    if (p == ancestor)
      return true;
  return false;
}
} // namespace

// The skin with the standard element types and behaviours, as the launcher's viewer loads it
// (the shared GUI test fixture's own element types stand in for them elsewhere).
struct LauncherSkin : ::testing::Test
{
  void SetUp() override
  {
    log = std::make_unique<VxLogCapture>();
    fatal_handler = fatal_to_stderr;
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    DataBlock::allowUntypedParams = true;
    static bool registered = false;
    if (!registered)
    {
      vxgui::register_prop_names();
      vxgui::register_event_names();
      vxgui::register_std_gui_factory();
      vxgui::register_std_behaviours();
      // Key names and hotkeys need a keyboard driver (no device: its state only).
      HumanInput::keyboard_class_drv = HumanInput::create_keyboard_class_driver();
      vxgui::init_keyboard_input();
      registered = true;
    }
    reset_gui_navigation_state();
    viewer = new GuiViewer(true, "gui.blk");
    app_exit_code = LAUNCHER_EXIT_OK;
    files = std::make_unique<FileManager>(LAUNCHER_IMAGE);
    set_launcher_file_manager(files.get());
  }
  void TearDown() override
  {
    delete viewer;
    set_launcher_file_manager(nullptr);
    files.reset();
    application_services().properties.localizationLoaded = false;
    shutdown_localization();
    app_exit_code = LAUNCHER_EXIT_OK;
    log.reset();
  }
  vxgui::ObjScene *scene() { return get_launcher_gui_scene(); }
  static std::string prop(vxgui::Object *o, const char *name) { return LauncherGuiTest::prop(o, name); }
  int logged(const std::string &part) { return log->count(part); }
  void loadIn(const char *language)
  {
    shutdown_localization();
    MemGeneralLoadCB *csv = files->loadFile("main.csv");
    ASSERT_NE(csv, nullptr);
    ASSERT_TRUE(load_localization_csv(*csv, language));
    application_services().properties.localizationLoaded = true;
    log->clear();
    load_gui_skin(*viewer);
  }
  std::string logText()
  {
    std::string all;
    for (const CapturedLine &l : log->lines())
      all += l.text + "\n";
    return all;
  }
  std::unique_ptr<FileManager> files;
  std::unique_ptr<VxLogCapture> log;
  GuiViewer *viewer = nullptr;
};

TEST_F(LauncherSkin, TheImageHoldsTheContentAndEveryPictureTheSheetNames)
{
  ASSERT_TRUE(files->usesImage());
  for (const char *name : {"gui.blk", "css.css", "script.brn", "main.csv", "app_properties.blk", "fonts.blk"})
  {
    SCOPED_TRACE(name);
    MemGeneralLoadCB *f = files->loadFile(name);
    ASSERT_NE(f, nullptr);
    // The packed file is the source file, byte for byte.
    EXPECT_EQ(text_of(f), read_source(name));
  }
  const std::set<std::string> pictures = matches_of(read_source("css.css"), R"(rivova/(pictures/[A-Za-z0-9_]+\.ddsx))");
  EXPECT_GE(pictures.size(), 4u) << "the mark, the check box and its mark, the spinner";
  for (const std::string &p : pictures)
  {
    SCOPED_TRACE(p);
    MemGeneralLoadCB *f = files->loadFile(p.c_str());
    ASSERT_NE(f, nullptr);
    // A DDSx file: its magic, a header and pixels.
    ASSERT_GT(f->getSize(), 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(f->getData()), 4), "DDSx");
  }
}

TEST_F(LauncherSkin, LoadsCleanlyInEveryLanguageWithEveryIdInItsStartingState)
{
  for (const char *language : LANGUAGES)
  {
    SCOPED_TRACE(language);
    loadIn(language);
    ASSERT_NE(scene(), nullptr);
    EXPECT_EQ(app_exit_code, LAUNCHER_EXIT_OK) << logText();
    EXPECT_EQ(viewer->errorReports(), 0) << logText();
    // Warnings too: the skin names no property the GUI does not read and no value of the wrong kind.
    for (const char *bad :
      {"[GUI/W]", "[GUI/E]", "[GUI/F]", "can't find bhv", "failed to load CSS", "failed to create datablock"})
      EXPECT_EQ(logged(bad), 0) << bad << "\n" << logText();

    vxgui::Object *panel = find_gui_element("signInPanel");
    vxgui::Object *main = find_gui_element("mainView");
    ASSERT_TRUE(panel && main);
    for (const Expected &e : CONTRACT_IDS)
    {
      SCOPED_TRACE(e.id);
      vxgui::Object *o = find_gui_element(e.id);
      ASSERT_NE(o, nullptr);
      if (*e.behaviour)
      {
        EXPECT_TRUE(has_behaviour(o, e.behaviour));
      }
      // No key is left unexpanded.
      EXPECT_EQ(prop(o, "text").find("@loc:"), std::string::npos) << prop(o, "text");
    }
    for (const char *id : {"loginEdit", "passwordEdit", "rememberCheck", "signInButton", "signInError"})
      EXPECT_TRUE(below(find_gui_element(id), panel)) << id;
    for (const char *id : {"userName", "signOutButton", "newsScroll", "statusText", "progressBar", "progressText",
           "speedText", "pauseButton", "checkFilesButton", "playButton", "videoModeList", "languageList"})
      EXPECT_TRUE(below(find_gui_element(id), main)) << id;
    // The news list inside the scroll box, the spinner and the failure line in the list it
    // fills; the link to more news and the failed-open line outside the scroll box (in view
    // however long the news are) but in the news panel, below the box.
    vxgui::Object *scroll = find_gui_element("newsScroll");
    vxgui::Object *news_panel = find_gui_element("newsPanel");
    EXPECT_TRUE(below(find_gui_element("newsList"), scroll));
    EXPECT_TRUE(below(find_gui_element("newsSpinner"), find_gui_element("newsList")));
    EXPECT_TRUE(below(find_gui_element("newsError"), find_gui_element("newsList")));
    for (const char *id : {"moreNewsLink", "newsOpenError"})
    {
      vxgui::Object *o = find_gui_element(id);
      EXPECT_FALSE(below(o, scroll)) << id;
      EXPECT_TRUE(below(o, news_panel)) << id;
    }
    // The link to more news in the font of the news items' links.
    EXPECT_EQ(prop(find_gui_element("moreNewsLink"), "font"), "normal");

    // The starting state the script and the news feed build on.
    EXPECT_TRUE(main->stateFlags() & vxgui::OS_HIDE);
    EXPECT_FALSE(panel->stateFlags() & (vxgui::OS_HIDE | vxgui::OS_NONE));
    EXPECT_EQ(prop(find_gui_element("moreNewsLink"), "display"), "hide");
    EXPECT_EQ(prop(find_gui_element("newsSpinner"), "display"), "yes");
    EXPECT_EQ(prop(find_gui_element("newsError"), "display"), "hide");
    EXPECT_EQ(prop(find_gui_element("newsOpenError"), "display"), "hide");
    // The download callbacks show the pause button once a download runs.
    EXPECT_EQ(prop(find_gui_element("pauseButton"), "display"), "hide");
    EXPECT_TRUE(find_gui_element("playButton")->isDisabled());
    EXPECT_EQ(prop(find_gui_element("passwordEdit"), "type"), "password");
    EXPECT_EQ(prop(find_gui_element("signInError"), "text"), "");
    EXPECT_EQ(prop(find_gui_element("signInButton"), "on_click"), "onSignInClick");
    EXPECT_EQ(prop(find_gui_element("progressBar"), "max"), "100");
    // The language choices are the launcher's full translations.
    vxgui::Object *languages = find_gui_element("languageList");
    std::string values;
    for (vxgui::Object *o : languages->children)
      values += prop(o, "value") + " ";
    EXPECT_EQ(values, "English Russian German ");
  }
  // The texts are the language's own.
  loadIn("German");
  EXPECT_EQ(prop(find_gui_element("signInButton"), "text"), "Anmelden");
  loadIn("Russian");
  EXPECT_EQ(prop(find_gui_element("playButton"), "text"), "Играть");
}

TEST_F(LauncherSkin, TabWalksTheSignInPanelInOrder)
{
  loadIn("English");
  ASSERT_NE(scene(), nullptr);
  scene()->recalcChanged();
  std::string walk;
  for (int i = 0; i < 5; i++)
  {
    scene()->moveFocusByTab(false);
    walk += prop(scene()->selObj, "id") + " ";
  }
  // Round the panel and back to the first field; the hidden main view takes no turn.
  EXPECT_EQ(walk, "loginEdit passwordEdit rememberCheck signInButton loginEdit ");
  scene()->moveFocusByTab(true);
  EXPECT_EQ(prop(scene()->selObj, "id"), "signInButton");
}

TEST_F(LauncherSkin, KeysTypedFasterThanFramesGoWhereTheirOrderSends)
{
  // A fast hand: all of it reaches the window before one frame. Tab, "demo", Tab, "pw", Enter
  // through the keyboard driver as the window's messages bring them.
  loadIn("English");
  ASSERT_NE(scene(), nullptr);
  scene()->recalcChanged();
  HumanInput::keyboard_class_drv->useDefClient(viewer);
  std::vector<HandlerCall> calls;
  static std::vector<HandlerCall> *record = nullptr;
  record = &calls;
  GuiHandlerRunner old = set_gui_handler_runner([](const char *f, vxgui::Object *o) {
    record->push_back({f, o});
    return true;
  });
  // As the launcher's script registers it at its start.
  register_gui_handler("onSignInClick");
  // Engine key codes: Tab, Enter and the letters typed.
  constexpr int TAB = 0x0F, ENTER = 0x1C;
  const std::map<char, int> letters{{'d', 0x20}, {'e', 0x12}, {'m', 0x32}, {'o', 0x18}, {'p', 0x19}, {'w', 0x11}};
  auto tap = [](int key, wchar_t ch) {
    const int platform = HumanInput::keyboard_key_to_platform(key);
    intptr_t result = 0;
    process_wnd_proc_components(nullptr, WNDMSG_KEY_DOWN, uintptr_t(platform), intptr_t(ch), result);
    process_wnd_proc_components(nullptr, WNDMSG_KEY_UP, uintptr_t(platform), 0, result);
  };
  auto type = [&](const char *text) {
    for (const char *c = text; *c; c++)
      tap(letters.at(*c), wchar_t(*c));
  };
  tap(TAB, 9);
  type("demo");
  tap(TAB, 9);
  type("pw");
  tap(ENTER, 13);
  viewer->actScene();

  const char *login = nullptr, *password = nullptr;
  ASSERT_TRUE(find_gui_element("loginEdit")->getValueStr(login));
  ASSERT_TRUE(find_gui_element("passwordEdit")->getValueStr(password));
  EXPECT_STREQ(login, "demo");
  EXPECT_STREQ(password, "pw");
  EXPECT_EQ(prop(scene()->selObj, "id"), "passwordEdit");
  // Enter in the password field presses the sign-in button.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, "onSignInClick");
  EXPECT_EQ(calls[0].obj, find_gui_element("signInButton"));
  // Nothing the user typed reaches the log.
  EXPECT_EQ(logText().find("demo"), std::string::npos) << logText();
  set_gui_handler_runner(old);
  clear_gui_handlers();
  HumanInput::keyboard_class_drv->useDefClient(nullptr);
}

TEST(LauncherContent, EveryTextKeyHasItsTextInEveryLanguage)
{
  const auto rows = csv_rows(read_source("main.csv"));
  std::set<std::string> keys = matches_of(read_source("gui.blk"), R"re(@loc:([^@"]+)@)re");
  const std::set<std::string> script_keys = matches_of(read_source("script.brn"), R"re(loc\("([^"]+)"\))re");
  keys.insert(script_keys.begin(), script_keys.end());
  // Keys the script picks by a condition.
  keys.insert({"main/resume", "main/pause", "signin/busy", "signin/button"});
  // The video mode list's first choice, which fill_video_modes names.
  keys.insert("auto");
  EXPECT_GE(keys.size(), 20u);
  for (const std::string &k : keys)
  {
    SCOPED_TRACE(k);
    auto row = rows.find(k);
    ASSERT_NE(row, rows.end());
    ASSERT_GE(row->second.size(), 3u);
    for (int lang = 0; lang < 3; lang++)
      EXPECT_FALSE(row->second[lang].empty()) << LANGUAGES[lang];
  }
  // Each line of the shared table has its four columns after the key.
  std::istringstream lines(read_source("main.csv"));
  int n = 0;
  for (std::string line; std::getline(lines, line); n++)
    EXPECT_EQ(std::count(line.begin(), line.end(), ';'), 4) << "line " << n + 1 << ": " << line;
}

TEST(LauncherContent, EveryHandlerTheSkinNamesIsAScriptFunction)
{
  std::set<std::string> handlers = matches_of(read_source("gui.blk"), R"re(on_(?:click|change):t="([A-Za-z_0-9]+)")re");
  const std::set<std::string> css_handlers =
    matches_of(read_source("css.css"), R"(on_(?:click|change):\s*([A-Za-z_0-9]+)\s*;)");
  handlers.insert(css_handlers.begin(), css_handlers.end());
  const std::set<std::string> functions = matches_of(read_source("script.brn"), R"(function ([A-Za-z_0-9]+)\()");
  for (const char *h : {"onSignInClick", "onSignOutClick", "onPauseClick", "onCheckFilesClick", "onPlayClick",
         "onVideoModeChange", "onLanguageChange"})
    EXPECT_TRUE(handlers.count(h)) << h << " is not named by the skin";
  for (const std::string &h : handlers)
    EXPECT_TRUE(functions.count(h)) << h << " is not in script.brn";
  // Each one is registered as a handler, or a click on its element would call nothing.
  const std::string script = read_source("script.brn");
  const size_t from = script.find("function register_handlers()");
  ASSERT_NE(from, std::string::npos);
  const std::string registration = script.substr(from, script.find("\n}\n", from) - from);
  for (const std::string &h : handlers)
    EXPECT_NE(registration.find("\"" + h + "\""), std::string::npos) << h << " is not registered";
  for (const char *f : {"onApplicationStart", "scriptWorkCycle", "onApplicationClose", "onSignInDone"})
    EXPECT_TRUE(functions.count(f)) << f;
}
