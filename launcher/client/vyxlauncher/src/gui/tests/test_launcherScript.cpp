// The launcher's own script driving its own skin in process (the null render driver, the GUI
// set-up with the image's skin, fonts and pictures): the start shows the sign-in panel, a
// finished sign-in the main view with the news request and the download start, a failed one
// its error; the sign-in button passes what was typed; the work cycle moves the progress bar,
// its text and Play; pause and resume, Play and the language choice call their natives. The
// launcher's natives are script stand-ins that record their calls, so the script's own logic
// is what is under test; the sign-in natives are stand-ins too, as their branch gives them.
// test labels: tsan
#include "guiKit.h"

#include <native/fileManager.h>
#include <native/launcherState.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_nullDriver.h>
#include <3d/vx_texMgr.h>
#include <brinselObject.h>
#include <brinselVM.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiDriverMaterial.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>
#include <startup/vx_restart.h>
#include <vxTestSettings.h>

#include <fstream>
#include <sstream>

using namespace vyxl_gui_test;

namespace
{
// The natives the script calls, recording into ::calls; the test sets ::state, ::progress,
// ::complete and ::error.
const char *const STAND_INS = R"(
::calls <- ""
::state <- 0
::progress <- 0
::complete <- false
::error <- ""
::unreachable <- false
::status <- "Downloading"
function note(text) { ::calls = ::calls + text + "|" }
function debug(text) {}
function get_platform() { return "osx" }
function get_current_language() { return "English" }
function set_current_language(l) { note("set_current_language " + l) }
function get_time_diff(reset) { return 0 }
function get_localized_text(key) { return "T:" + key }
function fill_video_modes(id, w, h) { note("fill_video_modes " + id + " " + w + " " + h) }
function get_news(url, id) { note("get_news " + url + " " + id) }
function set_project(p) { note("set_project " + p) }
function set_download_folder(f) { note("set_download_folder " + f) }
function determine_download_folder() { note("determine_download_folder") }
function start_downloader_project() { note("start_downloader_project"); return true }
function get_download_folder() { return "/games/kalvorn" }
function make_full_path(folder, name) { return folder + "/" + name }
function get_progress() { return ::progress }
function get_complete() { return ::complete }
function get_status() { return ::status }
function get_servers_unreachable() { return ::unreachable }
function retry_download() { note("retry_download") }
function get_error() { return ::error }
function get_down_speed_total() { return "2.0 MiB/s" }
function get_up_speed_total() { return "10 KiB/s" }
function pause_download(p) { note("pause_download " + p); return true }
function check_files() { note("check_files") }
function set_execute_on_exit(program, params) { note("set_execute_on_exit " + program + " [" + params + "]") }
function exit_application() { note("exit_application") }
function open_url(u) { note("open_url " + u) }
function get_sign_in_state() { return ::state }
::SIGNED_OUT <- 0
::SIGNING_IN <- 1
::SIGNED_IN <- 2
::SIGN_IN_FAILED <- 3
function has_gui() { return true }
function get_video_mode() { return "" }
function set_video_mode(mode) { return true }
function get_sign_in_error() { return "Wrong login or password" }
function get_user_name() { return "Demo Player" }
function get_remembered_login() { return "" }
function set_remember_login(on) { note("set_remember_login " + on) }
function sign_in(login, password) { note("sign_in " + login + " " + password); ::state = 1; return true }
function sign_out() { note("sign_out"); ::state = 0 }
// The game's config.blk as the script reads it.
::config <- { getStr = function(name, def) {
  local keys = { newsUrl = "https://127.0.0.1:9/news.blk", gameExecutable = "bin/game", project = "kalvorn_demo" }
  return name in keys ? keys[name] : def
} }
)";

std::string content_file(const char *name)
{
  std::ifstream in(std::string(VYXL_CONTENT_DIR) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
} // namespace

struct LauncherScript : ::testing::Test
{
  void SetUp() override
  {
    log = std::make_unique<VxLogCapture>();
    fatal_handler = fatal_to_stderr;
    vxtest::set_test_settings("video{resolution:t=\"900 x 700\"; vsync:b=no}");
    ASSERT_TRUE(null.startVideo("launcher script")) << d3d::get_last_error();
    init_managed_textures();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    get_mounted_vromfs_list(mountedBefore);
    files = std::make_unique<FileManager>((std::string(VYXL_BUNDLE_DIR) + "/Resources/launcher.vromfs.bin").c_str());
    ASSERT_TRUE(files->usesImage());
    set_launcher_file_manager(files.get());
    app_exit_code = LAUNCHER_EXIT_OK;
    BrinselVM::Init(0);
    init_launcher_gui();
    ASSERT_NE(get_launcher_gui_scene(), nullptr);
    ASSERT_EQ(app_exit_code, LAUNCHER_EXIT_OK);
    // The texts of the other languages are drawn whole (they are UTF-8).
    EXPECT_TRUE(StdGuiRender::is_utf8_mode());
    // The stand-ins after the GUI's own functions: get_news is recorded, not fetched.
    ASSERT_TRUE(run(STAND_INS));
    ASSERT_TRUE(run(content_file("script.brn").c_str()));
  }
  void TearDown() override
  {
    shutdown_launcher_gui();
    BrinselVM::Shutdown(0);
    shutdown_restart_procs(0x3FFFFFFF);
    StdGuiRender::release_gui_driver_materials();
    set_launcher_file_manager(nullptr);
    files.reset();
    int count = 0;
    VromfsImage *const *list = get_mounted_vromfs_list(count);
    std::vector<VromfsImage *> images(list + mountedBefore, list + count);
    for (VromfsImage *img : images)
      if (img && !img->isPack())
      {
        remove_vromfs(img);
        default_allocator->free(img);
      }
    log.reset();
  }

  // Compiles and runs text in the root table; false (with the reason logged) when it fails.
  bool run(const char *text)
  {
    BrinselObject closure, result;
    if (!BrinselVM::CompileBuffer(text, closure, "test"))
      return false;
    return BrinselVM::RunScript(closure, result, nullptr);
  }
  // The calls recorded since the last look.
  std::string calls()
  {
    BrinselObject closure, result;
    if (!BrinselVM::CompileBuffer("local c = ::calls; ::calls = \"\"; return c", closure, "calls") ||
        !BrinselVM::RunScript(closure, result, nullptr))
      return "<script failed>";
    const char *s = result.getStringValue();
    return s ? s : "<none>";
  }
  // Frames as the work cycle runs them.
  void frames(int n = 2)
  {
    GuiViewer *viewer = get_launcher_gui_viewer();
    for (int i = 0; i < n; i++)
    {
      viewer->actScene();
      viewer->beforeDrawScene(16000, 1 / 60.f);
      viewer->drawScene();
    }
  }
  static bool shown(const char *id)
  {
    vxgui::Object *o = find_gui_element(id);
    return o && !(o->stateFlags() & (vxgui::OS_HIDE | vxgui::OS_NONE));
  }
  static std::string text(const char *id) { return LauncherGuiTest::prop(find_gui_element(id), "text"); }

  std::unique_ptr<VxLogCapture> log;
  d3d_null::NullDriver null;
  std::unique_ptr<FileManager> files;
  int mountedBefore = 0;
};

TEST_F(LauncherScript, SignInFailureThenSuccessThenTheMainView)
{
  ASSERT_TRUE(run("::started <- onApplicationStart(::config)"));
  frames();
  EXPECT_EQ(calls(), "fill_video_modes videoModeList 900 700|");
  EXPECT_TRUE(shown("signInPanel"));
  EXPECT_FALSE(shown("mainView"));
  EXPECT_EQ(LauncherGuiTest::prop(get_launcher_gui_scene()->selObj, "id"), "loginEdit") << "typing starts in the login";

  // What was typed goes to sign_in; the button waits for the answer.
  ASSERT_TRUE(run("::find_element(\"loginEdit\").text = \"demo\"; ::find_element(\"passwordEdit\").text = \"pa55\";"
                  "::find_element(\"rememberCheck\").setValue(true); onSignInClick(::find_element(\"signInButton\"))"));
  EXPECT_EQ(calls(), "set_remember_login true|sign_in demo pa55|");
  // The window's event lines show neither the login (its length only) nor anything of what
  // the password field holds.
  GuiViewer *viewer = get_launcher_gui_viewer();
  for (const char *id : {"loginEdit", "passwordEdit", "rememberCheck"})
    for (int event : {vxgui::EV_CHANGE_VALUE, vxgui::EV_END_EDIT, vxgui::EV_ACTIVATE, vxgui::EV_CANCEL_EDIT})
      viewer->onUserEvent(event, find_gui_element(id), nullptr, 1);
  EXPECT_EQ(log->count("demo"), 0);
  EXPECT_EQ(log->count("pa55"), 0);
  EXPECT_GE(log->count("[<hidden:4>]"), 4);
  EXPECT_GE(log->count("[<hidden>]"), 4);
  // Neither the fields nor the check box are asked for a value kind they do not have: each such
  // question is a warning a user reads as a fault. The check box's line shows it on.
  EXPECT_EQ(log->count("unsupported cmd"), 0);
  EXPECT_GE(log->count("event: CHANGE VALUE [checkBox][yes][1]"), 1);
  EXPECT_TRUE(find_gui_element("signInButton")->isDisabled());
  EXPECT_EQ(text("signInButton"), "T:signin/busy");
  // A second press while it runs starts nothing.
  ASSERT_TRUE(run("onSignInClick(null)"));
  EXPECT_EQ(calls(), "");

  // A failure: the error under the form, the password emptied, the button back.
  ASSERT_TRUE(run("::state = 3; onSignInDone()"));
  frames();
  EXPECT_EQ(text("signInError"), "Wrong login or password");
  EXPECT_EQ(text("passwordEdit"), "");
  EXPECT_FALSE(find_gui_element("signInButton")->isDisabled());
  EXPECT_EQ(text("signInButton"), "T:signin/button");
  EXPECT_TRUE(shown("signInPanel"));

  // A success: the main view with the user's name, the news asked for once and the download
  // started with the config's project.
  ASSERT_TRUE(run("::state = 2; onSignInDone()"));
  frames();
  EXPECT_FALSE(shown("signInPanel"));
  EXPECT_TRUE(shown("mainView"));
  EXPECT_EQ(text("userName"), "Demo Player");
  EXPECT_EQ(text("signInError"), "");
  EXPECT_EQ(calls(), "get_news https://127.0.0.1:9/news.blk newsList|set_project kalvorn_demo|determine_download_folder|"
                     "start_downloader_project|");

  // Signing out during the download pauses it and the form says so; signing in again resumes
  // it and asks for nothing twice.
  ASSERT_TRUE(run("onSignOutClick(null)"));
  frames();
  EXPECT_EQ(calls(), "pause_download true|sign_out|");
  EXPECT_TRUE(shown("signInPanel"));
  EXPECT_FALSE(shown("mainView"));
  EXPECT_TRUE(shown("downloadNote"));
  EXPECT_EQ(text("downloadNote"), "T:main/paused_signed_out");
  ASSERT_TRUE(run("::state = 2; onSignInDone()"));
  frames();
  EXPECT_EQ(calls(), "pause_download false|");
  EXPECT_TRUE(shown("mainView"));
  EXPECT_FALSE(shown("downloadNote"));
  // A download the player paused, or a complete game, stays as it is.
  ASSERT_TRUE(run("onPauseClick(null)"));
  EXPECT_EQ(calls(), "pause_download true|");
  ASSERT_TRUE(run("onSignOutClick(null)"));
  EXPECT_EQ(calls(), "sign_out|");
  frames();
  EXPECT_FALSE(shown("downloadNote"));
  ASSERT_TRUE(run("::state = 2; onSignInDone(); onPauseClick(null); ::complete = true; onSignOutClick(null)"));
  EXPECT_EQ(calls(), "pause_download false|sign_out|");
}

TEST_F(LauncherScript, WorkCycleProgressPauseAndPlay)
{
  ASSERT_TRUE(run("::state = 2; ::started <- onApplicationStart(::config)"));
  frames();
  EXPECT_TRUE(shown("mainView"));
  calls();

  // An error takes the status line's place in the error colour (statusError).
  struct Step
  {
    int progress;
    bool complete;
    const char *error;
    const char *status;
  } steps[] = {{0, false, "", "Downloading"}, {37, false, "", "Downloading"}, {99, false, "No free space", ""},
    {100, true, "", "Downloading"}};
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.progress);
    ASSERT_TRUE(run(("::progress = " + std::to_string(s.progress) + "; ::complete = " + (s.complete ? "true" : "false") +
                     "; ::error = \"" + s.error + "\"; scriptWorkCycle()")
                      .c_str()));
    frames();
    int value = -1;
    EXPECT_TRUE(find_gui_element("progressBar")->getValue(value));
    EXPECT_EQ(value, s.progress);
    EXPECT_EQ(text("progressText"), std::to_string(s.progress) + "%");
    EXPECT_EQ(text("statusText"), s.status);
    EXPECT_EQ(shown("statusText"), *s.error == 0);
    EXPECT_EQ(shown("statusError"), *s.error != 0);
    EXPECT_EQ(text("statusError"), s.error);
    EXPECT_EQ(text("speedText"), "T:main/speed_down: 2.0 MiB/s    T:main/speed_up: 10 KiB/s");
    EXPECT_EQ(find_gui_element("playButton")->isDisabled(), !s.complete);
  }

  // Pause and resume: the native and the button's text.
  ASSERT_TRUE(run("onPauseClick(null)"));
  EXPECT_EQ(calls(), "pause_download true|");
  EXPECT_EQ(text("pauseButton"), "T:main/resume");
  ASSERT_TRUE(run("onPauseClick(null)"));
  EXPECT_EQ(calls(), "pause_download false|");
  EXPECT_EQ(text("pauseButton"), "T:main/pause");
  ASSERT_TRUE(run("onCheckFilesClick(null)"));
  EXPECT_EQ(calls(), "check_files|");

  // Play: the game below the download folder, then the launcher's exit.
  ASSERT_TRUE(run("onPlayClick(null)"));
  EXPECT_EQ(calls(), "set_execute_on_exit /games/kalvorn/bin/game []|exit_application|");
  // Before the game is complete Play starts nothing.
  ASSERT_TRUE(run("::complete = false; onPlayClick(null)"));
  EXPECT_EQ(calls(), "");

  // The language choice keeps the chosen language; the current one changes nothing.
  ASSERT_TRUE(run("local list = ::find_element(\"languageList\"); onLanguageChange(list.getChild(2)); "
                  "onLanguageChange(list.getChild(0))"));
  EXPECT_EQ(calls(), "set_current_language German|");
  // A news link opens its address.
  ASSERT_TRUE(run("onNewsLinkClick(null)"));
  EXPECT_EQ(calls(), "");
  EXPECT_EQ(log->count("[GUI/F]"), 0);
}

// The work cycle sets the bar, the status texts and the buttons every second: while nothing
// changed (a paused download) the scene is left unmarked and nothing is drawn; a new progress
// or status is drawn.
TEST_F(LauncherScript, AWorkCycleThatChangesNothingMarksNothing)
{
  ASSERT_TRUE(run("::state = 2; ::started <- onApplicationStart(::config)"));
  frames();
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  struct Cycle
  {
    const char *script;
    bool drawn;
  } cycles[] = {
    {"::progress = 37; ::status = \"Paused\"; scriptWorkCycle()", true},
    {"scriptWorkCycle()", false},
    {"scriptWorkCycle()", false},
    {"::progress = 38; scriptWorkCycle()", true},
    {"scriptWorkCycle()", false},
    {"::status = \"Downloading\"; scriptWorkCycle()", true},
    {"scriptWorkCycle()", false},
  };
  for (const Cycle &c : cycles)
  {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(run(c.script));
    EXPECT_EQ(scene->nextUpdateDelay() == 0, c.drawn);
    frames();
    EXPECT_EQ(scene->nextUpdateDelay(), -1) << "drawn: nothing waits";
  }
  int value = -1;
  EXPECT_TRUE(find_gui_element("progressBar")->getValue(value));
  EXPECT_EQ(value, 38);
  EXPECT_EQ(text("statusText"), "Downloading");
}

// While the servers cannot be reached the status line says so in the error colour, Retry takes
// Pause's place and tries at once; when they answer again the line is the status again.
TEST_F(LauncherScript, AnOutageIsToldInTheErrorColourWithRetry)
{
  ASSERT_TRUE(run("::state = 2; ::started <- onApplicationStart(::config)"));
  frames();
  ASSERT_TRUE(shown("mainView"));
  ASSERT_TRUE(run("find_element(\"pauseButton\").show(true)"));
  EXPECT_FALSE(shown("retryButton"));
  ASSERT_TRUE(run("::unreachable = true; ::status = \"The servers cannot be reached\"; scriptWorkCycle()"));
  frames();
  EXPECT_TRUE(shown("statusError"));
  EXPECT_EQ(text("statusError"), "The servers cannot be reached");
  EXPECT_FALSE(shown("statusText"));
  EXPECT_TRUE(shown("retryButton"));
  EXPECT_FALSE(shown("pauseButton"));
  calls();
  ASSERT_TRUE(run("onRetryClick(null)"));
  EXPECT_EQ(calls(), "retry_download|");
  ASSERT_TRUE(run("::unreachable = false; ::status = \"Downloading\"; scriptWorkCycle()"));
  frames();
  EXPECT_FALSE(shown("statusError"));
  EXPECT_TRUE(shown("statusText"));
  EXPECT_EQ(text("statusText"), "Downloading");
  EXPECT_FALSE(shown("retryButton"));
}
