// The application, language, file and platform natives as the script calls them.
#include <scriptKit.h>

#include <foundation/KyFileUtils.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_miscApi.h>
#include <packages/KydLoader.h>
#include <util/vx_localization.h>

#include <stdlib.h>

using namespace scripttest;

namespace
{
// The time natives read this instead of a real clock, so a test moves time by an exact amount and
// compares exact results. SetUp puts it back to 1000.
int64_t fake_now = 1000;
int64_t fake_clock() { return fake_now; }

// Opens a prelude-only script machine with a hand-driven clock and four lines of English text in
// place. It adds no downloader worker, so the natives called here have to do without one.
struct AppNatives : ScriptTest
{
  void SetUp() override
  {
    ScriptTest::SetUp();
    fake_now = 1000;
    script::set_time_diff_clock(fake_clock);
    // The start time outlives a machine, so it is dropped here. Otherwise the first get_time_diff
    // of a test could measure from an earlier test's start.
    script::reset_time_diff();
    const char csv[] = "<ID|readonly|noverify>;<English>;<Comments>\n"
                       "ask_text;Download now?;\n"
                       "ask_caption;Question;\n"
                       "auto;Automatic;\n";
    MemGeneralLoadCB stream(csv, int(strlen(csv)));
    // The texts are loaded before the machine opens, and strlen keeps the array's closing zero out
    // of the stream.
    ASSERT_TRUE(load_localization_csv(stream, "English"));
    ASSERT_TRUE(open());
  }
  void TearDown() override
  {
    // The base class closes the machine first, so no script can call a native while the clock and
    // the texts are taken away below.
    ScriptTest::TearDown();
    script::set_time_diff_clock(nullptr);
    script::reset_time_diff();
    shutdown_localization();
  }
};
} // namespace

TEST_F(AppNatives, TimeDiff)
{
  EXPECT_EQ(eval("::get_time_diff(false)"), "0") << "the first call starts the clock";
  // The clock goes 1000, 1005, 1007, 1010. The call at 1007 with true makes that the new start, so
  // the last one gives 1010 - 1007 = 3. It also shows that null is accepted as the argument and
  // does not reset.
  fake_now += 5;
  EXPECT_EQ(eval("::get_time_diff(false)"), "5");
  fake_now += 2;
  EXPECT_EQ(eval("::get_time_diff(true)"), "0") << "a reset always gives 0";
  fake_now += 3;
  EXPECT_EQ(eval("::get_time_diff(null)"), "3");
}

TEST_F(AppNatives, LanguageChangesShowAtTheNextStart)
{
  EXPECT_EQ(eval("::get_current_language()"), "\"English\"");
  // The choice goes to the registry only. The getter reads the running launcher's properties,
  // which stay "English" until a restart.
  EXPECT_EQ(eval("::set_current_language(\"Deutsch\")"), "null");
  EXPECT_EQ(eval("::get_current_language()"), "\"English\"");
  EXPECT_EQ(registry_get_string(TEST_KEY, "language", ""), "Deutsch");
  // saved at once: a registry read from the file sees it
  registry_reset();
  registry_set_file_path(dir.path() + "/registry.blk");
  EXPECT_EQ(registry_get_string(TEST_KEY, "language", ""), "Deutsch");
  // An empty property is reported as it is, with no fallback to the "Deutsch" still in the
  // registry.
  services.properties.language.clear();
  EXPECT_EQ(eval("::get_current_language()"), "\"\"");
}

TEST_F(AppNatives, PathsAndFiles)
{
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  struct
  {
    // Script source, so backslashes are escaped twice: four in C++ are two in the script and one
    // in the string. a\b/ joined with c thus gives a/b/c. Expected strings carry quotes because
    // ::show adds them.
    const char *call;
    std::string shown;
  } cases[] = {
    {"::make_full_path(\"a\\\\b/\", \"c\")", "\"a/b/c\""},
    {"::make_full_path(\"~\", \"x\")", "\"" + home + "/x\""},
    {"::make_full_path(\"\", \"x\")", "\"/x\""},
    {"::get_platform()", "\"osx\""},
    {"::is_nvidia()", "false"},
    {"::is_steamos()", "false"},
    {"::is_windows_xp()", "false"},
    {"::is_windows_64bit()", "false"},
    {"::is_windows_sse41()", "false"},
    {"::is_joystick_active()", "false"},
    {"::minimize()", "null"},
    {"::get_localized_text(\"auto\")", "\"Automatic\""},
    {"::get_localized_text(\"no_such_key\")", "\"no_such_key\""},
    {"::remove_file(\"\")", "false"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(eval(c.call), c.shown) << c.call;

  // a folder with a trailing slash is no file; a file is
  const std::string file = dir.write("there/file.txt", "x");
  EXPECT_EQ(eval("::file_exists(" + quoted(dir.path() + "/there/") + ")"), "false");
  // The single backslash here is doubled by quoted() for the script, so the native sees a path
  // ending in a backslash and must treat it like the slash above.
  EXPECT_EQ(eval("::file_exists(" + quoted(dir.path() + "/there\\") + ")"), "false");
  EXPECT_EQ(eval("::file_exists(" + quoted(file) + ")"), "true");
  EXPECT_EQ(eval("::file_exists(" + quoted(dir.path() + "/missing") + ")"), "false");
  EXPECT_EQ(eval("::remove_file(" + quoted(file) + ")"), "true");
  EXPECT_FALSE(exists(file));
  // The file is already gone, so removing it again reports failure.
  EXPECT_EQ(eval("::remove_file(" + quoted(file) + ")"), "false");
}

TEST_F(AppNatives, SaveFile)
{
  // a string: exactly its bytes, the folders made first
  const std::string text = "line 1\nzwei \xc3\xa4\n%s %n\n";
  const std::string path = dir.path() + "/made/here/file.txt";
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ", " + quoted(text) + ")"), "true");
  EXPECT_EQ(read_file(path), text);
  EXPECT_EQ(count_logged("Trying to create folder " + dir.path() + "/made/here/"), 1);
  // a zero inside the string is written too
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ", \"a\\x00b\")"), "true");
  // The length is given because a std::string made from the bare literal would end at the zero.
  EXPECT_EQ(read_file(path), std::string("a\0b", 3));
  // an existing file is replaced
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ", \"short\")"), "true");
  EXPECT_EQ(read_file(path), "short");
  // anything else: the file is made empty and the call fails
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ", 42)"), "false");
  EXPECT_TRUE(exists(path));
  // The earlier content "short" is lost even though the call reports failure.
  EXPECT_EQ(read_file(path), "");
  // a file that cannot be opened
  dir.write("blocker", "x");
  // The parent "blocker" is a regular file, so no folder can be made there and the open fails.
  EXPECT_EQ(eval("::save_file(" + quoted(dir.path() + "/blocker/f.txt") + ", \"x\")"), "false");
  EXPECT_EQ(count_logged("Couldn't open " + dir.path() + "/blocker/f.txt for writing"), 1);
}

TEST_F(AppNatives, SaveFileRefusesAPathLongerThanTheLimit)
{
  // The folder comes to 4993 characters whatever the scratch path's length, and "/f.txt" brings
  // the whole path to 4999.
  const std::string folder = dir.path() + "/" + std::string(5000 - dir.path().size() - 8, 'a');
  const std::string path = folder + "/f.txt";
  ASSERT_GE(path.size(), 4990u);
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ", \"data\")"), "false");
  // nothing was made: the scratch folder holds what it held
  int entries = 0;
  // Counts entries other than the two the fixture itself may put there: the launcher's files and
  // the registry.
  for (const auto &e : std::filesystem::directory_iterator(dir.path()))
    entries += e.path().filename() != "files" && e.path().filename() != "registry.blk";
  EXPECT_EQ(entries, 0);
  // The file system could also reject so long a name, so the missing log line is what shows that
  // the path was refused before any folder was tried.
  EXPECT_EQ(count_logged("Trying to create folder"), 0);
}

TEST_F(AppNatives, LauncherIdAndTheProgramAfterExit)
{
  // An empty ID is ignored: the old one stays and nothing is logged.
  EXPECT_EQ(eval("::set_launcher_id(\"\")"), "null");
  EXPECT_STREQ(services.properties.appId.str(), "KalvornLauncher");
  EXPECT_EQ(count_logged("Launcher application ID was set to"), 0);
  EXPECT_EQ(eval("::set_launcher_id(\"Other\")"), "null");
  EXPECT_STREQ(services.properties.appId.str(), "Other");
  EXPECT_EQ(count_logged("Launcher application ID was set to: Other"), 1);

  EXPECT_EQ(eval("::set_execute_on_exit(\"/opt/game/run\", \"-a  -b \")"), "null");
  EXPECT_STREQ(services.properties.afterExitExecutable.str(), "/opt/game/run");
  // The parameters are kept character for character, with the double space and the trailing one.
  EXPECT_EQ(services.properties.afterExitParameters, "-a  -b ");
  // Unlike the launcher ID, an empty program is stored and so clears the earlier one, while the
  // parameters are still replaced.
  EXPECT_EQ(eval("::set_execute_on_exit(\"\", \"-c\")"), "null");
  EXPECT_TRUE(services.properties.afterExitExecutable.empty());
  EXPECT_EQ(services.properties.afterExitParameters, "-c");
}

// The headless machine has no GUI; the GUI set-up's natives make one, a script function of the
// same name does not.
TEST_F(AppNatives, HasGuiOnceTheGuiNativesAreBound)
{
  EXPECT_EQ(eval("::has_gui()"), "false");
  ASSERT_TRUE(run("::find_element <- function(id) { return null }"));
  EXPECT_EQ(eval("::has_gui()"), "false") << "a script's own find_element";
  // The unary plus turns the lambda into a function pointer, which bind_native needs to deduce the
  // result and argument types. The binding replaces the script's own find_element in the root
  // table.
  script::bind_native(
    "find_element", +[](const char *) { return false; });
  EXPECT_EQ(eval("::has_gui()"), "true");
  // Only the "error: " prefix is compared, so the machine may word the error as it likes.
  EXPECT_EQ(eval("::has_guii()").rfind("error: ", 0), 0u) << "a misspelt name is an error, not \"headless\"";
}

TEST_F(AppNatives, GameBundlePathsAreNormalised)
{
  // The native receives /Games\Kalvorn.app/ and both changes show below: the backslash becomes a
  // slash and the trailing slash is dropped.
  EXPECT_EQ(eval("::set_game_bundle_path(\"/Games\\\\Kalvorn.app/\")"), "null");
  EXPECT_EQ(eval("::set_game_icns_path(\"a\\\\icon.icns\")"), "null");
  EXPECT_EQ(eval("::set_game_info_plist_path(\"b/Info.plist\")"), "null");
  EXPECT_EQ(eval("::get_game_bundle_path()"), "\"/Games/Kalvorn.app\"");
  EXPECT_EQ(eval("::get_game_icns_path()"), "\"a/icon.icns\"");
  EXPECT_EQ(eval("::get_game_info_plist_path()"), "\"b/Info.plist\"");
  // Native code reads the same normalised path from the services as the script does from the
  // getter.
  EXPECT_EQ(services.gameBundlePath().str(), "/Games/Kalvorn.app");
}

TEST_F(AppNatives, QuitAndRestart)
{
  EXPECT_EQ(eval("::exit_application()"), "null");
  EXPECT_TRUE(quit_requested);
  EXPECT_FALSE(restart_requested);
  // Cleared by hand, so that the check below proves restart_application asks for the quit itself.
  quit_requested = false;
  EXPECT_EQ(eval("::restart_application()"), "null");
  EXPECT_TRUE(quit_requested);
  EXPECT_TRUE(restart_requested);
}

TEST_F(AppNatives, MessageBoxes)
{
  // Answer 2 stands for No and 1 for the agreeing button, which the log calls OK for the
  // information and error boxes.
  set_headless_message_box_answer(2);
  EXPECT_EQ(eval("::question_message(\"ask_text\", \"ask_caption\")"), "false");
  // Both arguments are text keys, and the log shows the box got their localized texts.
  EXPECT_EQ(count_logged("message box (headless) caption=\"Question\" text=\"Download now?\" flags=0x302 answer=No"), 1);
  set_headless_message_box_answer(1);
  EXPECT_EQ(eval("::question_message(\"ask_text\", \"ask_caption\")"), "true");
  EXPECT_EQ(eval("::info_message(\"unknown_text\", \"ask_caption\")"), "null");
  // A key without a text is shown as the key itself.
  EXPECT_EQ(count_logged("caption=\"Question\" text=\"unknown_text\" flags=0x400 answer=OK"), 1);
  EXPECT_EQ(eval("::error_message(\"ask_text\", \"ask_caption\")"), "null");
  EXPECT_EQ(count_logged("flags=0x100 answer=OK"), 1);
}

TEST_F(AppNatives, DebugLogsItsTextAsWritten)
{
  EXPECT_EQ(eval("::debug(\"50%s done %n %d%%\")"), "null");
  // The percent signs come out unchanged, "%%" still as two, so the script's text is never used as
  // a format string.
  EXPECT_TRUE(logged_exactly("50%s done %n %d%%"));
  EXPECT_EQ(eval("::debug(\"\")"), "null");
}

// One home folder for the process: the script's "~", the download service's package store
// registry and the engine's user folders all follow HOME (the user database's entry only
// when HOME is unset), so a launcher started with HOME pointing elsewhere never writes to two.
TEST_F(AppNatives, OneHomeFolderForTheWholeProcess)
{
  const char *old = getenv("HOME");
  // Copied before setenv, which may invalidate the text getenv points to. Afterwards the pointer
  // only tells whether HOME was set at all.
  const std::string saved = old ? old : "";
  const std::string home = dir.path() + "/player-home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(eval("::make_full_path(\"~\", \"x\")"), "\"" + home + "/x\"");
  // Built after HOME has changed, since the loader gets its home folder at construction.
  KydLoader *loader = new KydLoader(KyFile::getHomeFolder().str());
  EXPECT_EQ(count_logged(".kyp DB folder " + home + "/My Games/Morvex/downloads"), 1);
  loader->release();
  EXPECT_TRUE(std::filesystem::is_directory(home + "/My Games/Morvex/downloads"));
  String user;
  set_game_folder_name("Kalvorn");
  get_game_user_folder(user);
  EXPECT_EQ(std::string(user.str()), home + "/My Games/Kalvorn");
  // HOME belongs to the whole process, and later tests must not inherit a scratch folder. The
  // checks above are EXPECTs, which carry on after a failure, so this point is still reached; a
  // failing ASSERT would leave the function before it.
  if (old)
    setenv("HOME", saved.c_str(), 1);
  else
    unsetenv("HOME");
}
