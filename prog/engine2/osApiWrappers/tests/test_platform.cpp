// Platform services: identity tables, sleeping, time, threads, the preferred language from the
// environment, the executable's folder, the standard folders under a temporary HOME and the
// clipboard.
#include <vxTempDir.h>
#include <osApiWrappers/vx_clipboard.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_string.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <chrono>
#include <filesystem>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <map>
#include <optional>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{
// Sets or unsets environment variables for one scope and restores them afterwards.
class EnvScope
{
public:
  // Passing nullptr removes the variable, while "" sets it to an empty value, so a test can tell
  // the two cases apart.
  void set(const char *name, const char *value)
  {
    // Keeps just the value from before the first change. Setting HOME twice in one scope therefore
    // still restores the original, not the first replacement.
    if (saved.find(name) == saved.end())
    {
      // The text is copied into the map before the environment changes, because setenv and
      // unsetenv may invalidate the pointer getenv returned.
      const char *old = getenv(name);
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // A name that was absent before is removed again rather than left behind as an empty string.
  ~EnvScope()
  {
    for (auto &[name, value] : saved)
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
  }

private:
  // Original value by variable name; nullopt records that the variable did not exist.
  std::map<std::string, std::optional<std::string>> saved;
};

} // namespace

// Checks the id, name and variant tables against each other in both directions, so adding or
// renumbering a platform has to be matched in the rows here.
TEST(Platform, IdentityTables)
{
  EXPECT_STREQ(get_platform_name(), "macosx");
  EXPECT_EQ(get_platform_id(), 5);
  struct
  {
    int id;
    const char *name;
    const char *variant;
  } rows[] = {
    {0, "unknown", ""},
    {1, "win32", ""},
    {2, "win64", "PRO"},
    {3, "iOS", ""},
    {4, "android", "S"},
    {5, "macosx", "X"},
    {6, "ps3", ""},
    {7, "ps4", ""},
    {8, "xbox360", ""},
    {9, "linux64", ""},
    {10, "linux32", ""},
    {11, "xboxOne", ""},
    {12, "tvOS", ""},
    {13, "nswitch", ""},
  };
  for (auto &r : rows)
  {
    EXPECT_STREQ(get_platform_name_by_id(r.id), r.name) << r.id;
    EXPECT_STREQ(get_platform_variant_name(r.id), r.variant) << r.id;
    // Row 0 is left out of the reverse lookup, since 0 is also the answer for a name that is not
    // found; "unknown" is looked up on its own below.
    if (r.id > 0)
    {
      EXPECT_EQ(get_platform_id_by_name(r.name), r.id) << r.name;
    }
  }
  // -1 and 14 sit just outside the rows 0 to 13, and 1000 lies far beyond them.
  for (int id : {-1, 14, 1000})
  {
    EXPECT_STREQ(get_platform_name_by_id(id), "unknown");
    EXPECT_STREQ(get_platform_variant_name(id), "");
  }
  // Names match exactly: another letter case or a trailing space gives 0, not 5.
  for (const char *name : {"MacOSX", "MACOSX", "macosx ", "", "unknown"})
    EXPECT_EQ(get_platform_id_by_name(name), 0) << name;
  EXPECT_EQ(get_platform_id_by_name(nullptr), 0);
}

TEST(Platform, SleepAndLocalTime)
{
  auto t0 = Clock::now();
  // Zero and negative times must return promptly. A negative value converted to unsigned would
  // sleep for weeks; the one second limit leaves room for a busy machine.
  sleep_msec(0);
  sleep_msec(-3);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count(), 1000);
  t0 = Clock::now();
  sleep_msec(25);
  // There is no upper limit here because the scheduler may wake the thread late, but waking early
  // is an error.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count(), 25000);

  EXPECT_EQ(get_local_time(nullptr), -1);
  LocalTime lt;
  // Filled with 0xFF so that a field the call leaves unwritten shows up: milliseconds could not
  // equal 0, and month would fall outside 1 to 12.
  memset(&lt, 0xFF, sizeof(lt));
  time_t before = time(nullptr);
  ASSERT_EQ(get_local_time(&lt), 0);
  tm ref;
  localtime_r(&before, &ref);
  // tm_year counts from 1900, so 124 stands for 2024. The smaller fields get range checks because
  // the clock moves on between the two readings.
  EXPECT_EQ(lt.year, ref.tm_year + 1900);
  EXPECT_GE(lt.month, 1);
  EXPECT_LE(lt.month, 12);
  EXPECT_GE(lt.day, 1);
  EXPECT_LE(lt.day, 31);
  EXPECT_LE(lt.hour, 23);
  EXPECT_LE(lt.minute, 59);
  // 60 is allowed for a leap second.
  EXPECT_LE(lt.second, 60);
  EXPECT_EQ(lt.milliseconds, 0u);
  EXPECT_EQ(get_process_id(), int(getpid()));
  EXPECT_FALSE(is_debugger_present());
}

// The signal arrives about 10 ms into an 80 ms sleep. A sleep that gave up on the interruption
// would return after roughly 10 ms and fail the lower limit, so the remaining time has to be slept
// as well.
TEST(Platform, SleepResumesAfterASignal)
{
  // A handler without SA_RESTART makes nanosleep return early with EINTR.
  struct sigaction sa
  {
  }, old{};
  // The handler does nothing but must exist, because the default action of SIGUSR1 ends the
  // process. It is installed before the poking thread starts.
  sa.sa_handler = [](int) {};
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  // pthread_kill aims at this very thread; a signal sent to the whole process could be delivered
  // to the other one and leave the sleep undisturbed.
  pthread_t sleeper = pthread_self();
  std::thread poker([sleeper] {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    pthread_kill(sleeper, SIGUSR1);
  });
  auto t0 = Clock::now();
  sleep_msec(80);
  long us = long(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
  poker.join();
  // The old action comes back after the join, when the signal has already been sent, so it cannot
  // meet the default action.
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_GE(us, 80000);
  EXPECT_LT(us, 10000000);
}

TEST(Platform, MainThreadAndWindowTitle)
{
  // Marks the calling thread as the main one; the checks below depend on this call coming first.
  set_main_thread();
  EXPECT_TRUE(is_main_thread());
  EXPECT_EQ(get_main_thread_id(), get_current_thread_id());
  set_window_title("Kalvorn");
  EXPECT_STREQ(get_window_title(), "Kalvorn");

  // Starts as true so that the false expected below can come only from the worker. The join orders
  // the worker's writes before the reads here.
  bool workerIsMain = true;
  intptr_t workerId = 0;
  std::thread([&] {
    workerIsMain = is_main_thread();
    workerId = get_current_thread_id();
    set_window_title("from a worker");
    set_window_title_utf8("from a worker");
  }).join();
  EXPECT_FALSE(workerIsMain);
  EXPECT_NE(workerId, get_main_thread_id());
  // Title changes from a thread other than the main one have no effect.
  EXPECT_STREQ(get_window_title(), "Kalvorn");

  set_window_title_utf8("Kalvorn \xC3\xA9t\xC3\xA9");
  EXPECT_STREQ(get_window_title(), "Kalvorn \xC3\xA9t\xC3\xA9");
  // The plain setter replaces each byte outside ASCII, not each character: the accented letter
  // takes two bytes and so becomes two question marks.
  set_window_title("caf\xC3\xA9");
  EXPECT_STREQ(get_window_title(), "caf??");

  int marker = 0;
  set_main_window_handle(&marker);
  EXPECT_EQ(get_main_window_handle(), &marker);
  // The handles are process-wide, so they are reset before the local marker they point to goes out
  // of scope.
  set_main_window_handle(nullptr);
  EXPECT_EQ(get_main_window_handle(), nullptr);
  set_app_instance_handle(&marker);
  EXPECT_EQ(get_app_instance_handle(), &marker);
  set_app_instance_handle(nullptr);
}

// The variables are tried in the order of the columns. Unset, empty, "C" and "POSIX" values pass
// the choice on to the next one, and "en" remains when none is left. The chosen value is cut at
// ':', '.' or '@', and '_' becomes '-': "de_AT.UTF-8@euro" gives "de-AT".
TEST(Platform, PreferredLanguageFromTheEnvironment)
{
  struct
  {
    const char *language, *lcAll, *lcMessages, *lang;
    const char *expected;
  } rows[] = {
    {nullptr, nullptr, nullptr, nullptr, "en"},
    {nullptr, nullptr, nullptr, "ru_RU.UTF-8", "ru-RU"},
    {nullptr, nullptr, "de_AT.UTF-8@euro", "ru_RU.UTF-8", "de-AT"},
    {nullptr, "fr_FR", "de_AT.UTF-8", "ru_RU.UTF-8", "fr-FR"},
    {"pt_BR:pt:en", "fr_FR", nullptr, nullptr, "pt-BR"},
    {"", "", "", "ja_JP.eucJP", "ja-JP"},
    {nullptr, "C", nullptr, "C.UTF-8", "en"},
    {nullptr, "POSIX", nullptr, "es", "es"},
    {"sr@latin", nullptr, nullptr, nullptr, "sr"},
    {"abcdefghijklmnopqrstuvwxyz0123456789", nullptr, nullptr, nullptr, "abcdefghijklmnopqrstuvwxyz01234"},
  };
  for (auto &r : rows)
  {
    // Each row sets all four variables, so the settings of the machine running the test cannot
    // leak in, and the scope restores them before the next row.
    EnvScope env;
    env.set("LANGUAGE", r.language);
    env.set("LC_ALL", r.lcAll);
    env.set("LC_MESSAGES", r.lcMessages);
    env.set("LANG", r.lang);
    const char *got = get_locale_language();
    EXPECT_STREQ(got, r.expected) << (r.lang ? r.lang : "(no LANG)");
    // The result holds at most 31 characters: the 36 character row keeps its 26 letters and
    // "01234".
    EXPECT_LE(strlen(got), 31u);
  }
}

TEST(Platform, ExecutableAndCurrentFolders)
{
  char self[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", self, PATH_MAX);
  ASSERT_GT(n, 0);
  // readlink does not terminate the text. The buffer has one byte more than the limit passed, so
  // this index stays inside it even when n equals PATH_MAX.
  self[n] = '\0';
  std::string expected = fs::path(self).parent_path().string() + "/";

  String exe;
  get_executable_path(exe);
  EXPECT_EQ(std::string(exe.str()), expected);
  String again;
  get_executable_path(again);
  EXPECT_STREQ(again.str(), exe.str());

  // The layer's NSGetExecutablePath form: too small a buffer names the size it needs.
  char tiny[4];
  // The size goes in as the buffer's capacity and comes back as the space needed, including the
  // terminator: a path of 20 characters reports 21.
  uint32_t size = sizeof(tiny);
  EXPECT_EQ(vxos::executable_path(tiny, &size), -1);
  EXPECT_EQ(size, uint32_t(n) + 1);
  std::string full(size, '\0');
  EXPECT_EQ(vxos::executable_path(full.data(), &size), 0);
  // Compared through c_str() because the string's own length also counts the terminator written
  // into it.
  EXPECT_STREQ(full.c_str(), self);

  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  String cur, ca, tmp;
  get_current_folder(cur);
  // The current folder comes without a trailing slash, unlike the executable's folder and the
  // temporary folder.
  EXPECT_STREQ(cur.str(), cwd);
  get_cwd_ca_bundle_path(ca);
  EXPECT_EQ(std::string(ca.str()), std::string(cwd) + "/ca-bundle.crt");
  get_temp_folder(tmp);
  EXPECT_STREQ(tmp.str(), "/tmp/");
  EXPECT_NE(get_process_name(), nullptr);
  EXPECT_EQ(std::string(get_process_name()), fs::path(self).filename().string());
}

// One home folder for the process: HOME when set and not empty, else the user database's.
TEST(Platform, HomeFolderRule)
{
  const passwd *pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  // Copied at once, since getpwuid returns static storage that a later call may overwrite.
  const std::string database = pw->pw_dir;
  VxTempDir homeDir;
  const std::string given = homeDir.path();
  struct Case
  {
    const char *home;
    std::string expected;
  } cases[] = {{given.c_str(), given}, {"", database}, {nullptr, database}};
  for (const Case &c : cases)
  {
    EnvScope env;
    env.set("HOME", c.home);
    char buf[512];
    ASSERT_TRUE(vxos::home_folder(buf, sizeof(buf))) << (c.home ? c.home : "(no HOME)");
    EXPECT_EQ(std::string(buf), c.expected) << (c.home ? c.home : "(no HOME)");
    // Done just for the temporary home: get_game_user_folder creates the folder it names, and in
    // the other cases that would happen in the user's real home.
    if (c.home && *c.home)
    {
      // the user's folders follow the same home
      String s;
      set_game_folder_name("Kalvorn");
      get_game_user_folder(s);
      EXPECT_EQ(std::string(s.str()), std::string(c.home) + "/My Games/Kalvorn");
    }
  }
  // A home that does not fit is no home: a cut path would name another folder.
  EnvScope env;
  // 19 characters need 20 bytes with the terminator, so 8 are too few; the call fails and leaves
  // an empty string instead of "/a/rath".
  env.set("HOME", "/a/rather/long/home");
  char tiny[8];
  EXPECT_FALSE(vxos::home_folder(tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "");
}

// The order of steps matters, because the folder name, the overrides and the current folder are
// process-wide and the saves folder is fixed on first use.
TEST(Platform, StandardFoldersUnderHome)
{
  VxTempDir homeDir, workDir;
  fs::path home = homeDir.path(), work = workDir.path();
  EnvScope env;
  env.set("HOME", home.c_str());
  fs::path oldCwd = fs::current_path();
  // The replays folder is made under the current folder, so the test moves to a temporary one
  // first.
  fs::current_path(work);

  String s;
  // Without a game name the path stops at "/My Games/" with its slash; with a name there is no
  // trailing slash.
  set_game_folder_name(nullptr);
  get_game_user_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/");
  EXPECT_TRUE(fs::is_directory(home / "My Games"));

  set_game_folder_name("Kalvorn");
  get_game_user_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/Kalvorn");
  EXPECT_TRUE(fs::is_directory(home / "My Games" / "Kalvorn"));

  // This must be the first request for the saves folder in the process, made after HOME and the
  // name are set; an earlier one would have fixed another path.
  const char *saves = get_saves_folder();
  EXPECT_EQ(std::string(saves), home.string() + "/My Games/Kalvorn/Saves");
  EXPECT_TRUE(fs::is_directory(saves));
  set_game_folder_name("Other");
  EXPECT_STREQ(get_saves_folder(), saves); // computed once and kept
  get_saves_folder(s);
  EXPECT_STREQ(s.str(), saves);
  set_game_folder_name("Kalvorn");

  get_screenshots_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/Kalvorn/Screenshots");
  EXPECT_TRUE(fs::is_directory(s.str()));
  set_screenshots_folder("/somewhere/shots");
  get_screenshots_folder(s);
  EXPECT_STREQ(s.str(), "/somewhere/shots");
  // An empty string lifts the override and brings back the folder under the home.
  set_screenshots_folder("");
  get_screenshots_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/Kalvorn/Screenshots");

  get_game_logs_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/Kalvorn/_game_logs");
  EXPECT_FALSE(fs::exists(s.str())); // named, not created
  set_game_logs_folder("/var/tmp/logs");
  get_game_logs_folder(s);
  EXPECT_STREQ(s.str(), "/var/tmp/logs");
  // Null lifts the logs override in the same way.
  set_game_logs_folder(nullptr);
  get_game_logs_folder(s);
  EXPECT_EQ(std::string(s.str()), home.string() + "/My Games/Kalvorn/_game_logs");

  get_replays_folder(s);
  // Compared with current_path() rather than work, whose spelling may differ if a symbolic link
  // leads to the temporary folder.
  EXPECT_EQ(fs::path(s.str()), fs::current_path() / "Replays");
  EXPECT_TRUE(fs::is_directory(work / "Replays"));

  set_game_folder_name(nullptr);
  fs::current_path(oldCwd);
}

// Follows one process-wide clipboard through the cleared, ASCII, UTF-8, cut and empty states; each
// step relies on what the step before left there.
TEST(Platform, ClipboardRoundTrip)
{
  // Before anything is put on it the clipboard holds no text and buffers stay untouched.
  char buf[16];
  memset(buf, 'x', sizeof(buf));
  vxos::clipboard_clear();
  EXPECT_FALSE(clipboard_get_text(buf, sizeof(buf)));
  EXPECT_FALSE(clipboard_get_utf8_text(buf, sizeof(buf)));
  EXPECT_EQ(buf[0], 'x');

  EXPECT_TRUE(clipboard_set_text("hello"));
  ASSERT_TRUE(clipboard_get_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "hello");
  ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "hello");

  const char *utf8 = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // six two-byte letters
  EXPECT_TRUE(clipboard_set_utf8_text(utf8));
  memset(buf, 'x', sizeof(buf));
  // The plain getter refuses text outside ASCII altogether, whereas the plain title setter puts
  // question marks in its place.
  EXPECT_FALSE(clipboard_get_text(buf, sizeof(buf))); // no ASCII form
  ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, utf8);

  // Cut to size - 1 bytes, never inside a character.
  char small[6];
  ASSERT_TRUE(clipboard_get_utf8_text(small, sizeof(small)));
  // Six bytes leave five for text. Two letters take four, and the third would need bytes five and
  // six, so it is dropped whole.
  EXPECT_STREQ(small, "\xD0\x9F\xD1\x80");
  EXPECT_TRUE(clipboard_set_text("abcdefgh"));
  ASSERT_TRUE(clipboard_get_text(small, sizeof(small)));
  EXPECT_STREQ(small, "abcde");

  // An empty string counts as text: reading it succeeds, while reading a cleared clipboard fails.
  EXPECT_TRUE(clipboard_set_text(""));
  ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "");

  // Shared by all threads of the process.
  std::thread([] { clipboard_set_utf8_text("from a worker"); }).join();
  ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
  EXPECT_STREQ(buf, "from a worker");
}
