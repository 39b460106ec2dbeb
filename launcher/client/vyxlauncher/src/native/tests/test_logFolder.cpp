// The launcher's log folder: the file name, the log start, the 30-day clean-up that removes
// only the launcher's own files, and the CA bundle registered per host.
#include <native/launcherAddresses.h>
#include <native/logFolder.h>

#include <vyxlTestSupport.h>

#include <foundation/KyConfig.h>
#include <foundation/KyHttpManager.h>

#include <sys/stat.h>
#include <time.h>

using namespace vyxltest;

namespace
{
// Each test starts a new log capture, which the logged_exactly and count_logged checks read, and
// works in its own folder; TearDown takes the hook off again.
struct LogFolderTest : ::testing::Test
{
  TempDir dir;
  void SetUp() override { start_log_capture(); }
  void TearDown() override { set_log_filter_hook(nullptr); }
  // Gives the last status change in whole seconds, or -1 when stat fails. Unlike the modification
  // time, this time cannot be set back by a program, so the clean-up test moves "now" forward
  // instead of ageing its files.
  static int64_t ctime_of(const std::string &p)
  {
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? int64_t(st.st_ctime) : -1;
  }
};

TEST_F(LogFolderTest, FileNamesAndTheLauncherOwnFiles)
{
  // Month, day, hour, minute and second are padded to two digits, so 3, 7, 9, 5, 1 become
  // 03_07_09_05_01; the last number, 4242, goes in as it is.
  EXPECT_EQ(make_log_file_name(2024, 3, 7, 9, 5, 1, 4242, "txt"), "2024_03_07_09_05_01_4242.txt");
  struct Case
  {
    const char *name;
    bool own;
  } cases[] = {
    {"2024_03_07_09_05_01_4242.txt", true},
    {"2024_03_07_09_05_01_4242.txt.fatal", true},
    {"2024_03_07_09_05_01_1.clog", true},
    {"0f1e2d3c-4b5a-4968-8776-655443322110.dmp", true},
    {"2024_03_07_09_05_01_.txt", false},
    {"2024_03_07_09_05_01__4242.txt", false}, // the engine's own form is not the launcher's
    {"2024_03_07_09_05_4242.txt", false},
    {"2024_03_07_09_05_01_4242.log", false},
    {"notes.txt", false},
    {"0F1E2D3C-4B5A-4968-8776-655443322110.dmp", false},
    {"0f1e2d3c-4b5a-4968-8776-655443322110.dmp.tmp", false},
    {"2024_03_07_09_05_01_4242.txt.bak", false},
  };
  // With "txt" as the extension, the same stem passes as .txt, .txt.fatal or .clog but not as
  // .log. A .dmp name needs the lowercase hexadecimal form, and anything after a full match, such
  // as .bak or .tmp, makes the name foreign.
  for (const Case &c : cases)
    EXPECT_EQ(is_launcher_log_file_name(c.name, "txt"), c.own) << c.name;
}

TEST_F(LogFolderTest, OldLauncherFilesAreRemovedAndEverythingElseStays)
{
  // The names say 2020 but the files are written now. Age has to come from the change time, or the
  // first purge below would already remove them.
  const std::string oldLog = dir.write("2020_01_01_10_00_00_100.txt", "old");
  const std::string oldFatal = dir.write("2020_01_01_10_00_00_100.txt.fatal", "old");
  const std::string oldDump = dir.write("0f1e2d3c-4b5a-4968-8776-655443322110.dmp", "dump");
  const std::string notes = dir.write("notes.txt", "a user's own file");
  const std::string other = dir.write("2020_01_01_10_00_00_100.log", "not ours");
  dir.write("sub/2020_01_01_10_00_00_100.txt", "in a subfolder");
  // This is the time of the first file only; the others may have been written a moment later. The
  // second purge therefore adds 2 seconds on top of 30 days and one second (30 * 86400 = 2592000),
  // so that they are past the limit too.
  const int64_t changed = ctime_of(oldLog);

  // Exactly 30 days after the last change: kept.
  purge_old_log_files(dir.path(), "txt", changed + 2592000);
  EXPECT_TRUE(exists(oldLog));
  EXPECT_EQ(count_logged("has been removed"), 0);

  // One second more: every launcher file goes, whatever its extension; nothing else does.
  purge_old_log_files(dir.path(), "txt", changed + 2592001 + 2);
  EXPECT_FALSE(exists(oldLog));
  EXPECT_FALSE(exists(oldFatal));
  EXPECT_FALSE(exists(oldDump));
  EXPECT_TRUE(exists(notes));
  EXPECT_TRUE(exists(other));
  EXPECT_TRUE(exists(dir / "sub/2020_01_01_10_00_00_100.txt"));
  EXPECT_TRUE(logged_exactly("File " + oldLog + " is older than 30 days and has been removed"));
  // One message each for the log, the .fatal file and the dump; a fourth would mean that a foreign
  // file or the one in the subfolder was taken.
  EXPECT_EQ(count_logged("is older than 30 days and has been removed"), 3);
}

TEST_F(LogFolderTest, LogDirMovesTheLogAndItsCleanUp)
{
  // Neither level of this path has been made by the test, so the log start has to create both.
  const std::string logs = dir / "deep/logs";
  KyConfig cmd;
  const char *argv[] = {"launcher", "-log_dir", logs.c_str(), nullptr};
  cmd.parseCommandLine(argv, 3, 1);
  const std::string path = init_log_folder(LAUNCHER_LOG_FOLDER, LAUNCHER_LOG_EXTENSION, cmd);
  ASSERT_FALSE(path.empty());
  // rfind with position 0 can match only at the start, which makes this a "begins with" check. The
  // name after the folder and its slash is then checked alone.
  EXPECT_EQ(path.rfind(logs + "/", 0), 0u) << path;
  const std::string name = path.substr(logs.size() + 1);
  EXPECT_TRUE(is_launcher_log_file_name(name, "txt")) << name;
  EXPECT_TRUE(name.find("_" + std::to_string(getpid()) + ".txt") != std::string::npos) << name;
  EXPECT_TRUE(logged_exactly("Log path " + path));
  EXPECT_EQ(get_launcher_log_path(), path);
  // The hook comes off before the line is logged, and the flush comes before the check, so the
  // file's existence does not hang on buffering.
  set_log_filter_hook(nullptr);
  logdbg("a line for the file");
  flush_log_files();
  EXPECT_TRUE(exists(path));
}

TEST_F(LogFolderTest, AFolderThatCannotBeMadeStartsNoLog)
{
  // A plain file as the parent makes folder creation fail for every user, root included, which
  // missing write rights would not.
  dir.write("file", "a file where the folder would go");
  KyConfig cmd;
  const std::string logs = dir / "file/logs";
  const char *argv[] = {"launcher", "-log_dir", logs.c_str(), nullptr};
  cmd.parseCommandLine(argv, 3, 1);
  EXPECT_EQ(init_log_folder(LAUNCHER_LOG_FOLDER, LAUNCHER_LOG_EXTENSION, cmd), "");
  EXPECT_TRUE(logged_exactly("Couldn't create folder " + logs));
  EXPECT_EQ(get_launcher_log_path(), "");
}

TEST_F(LogFolderTest, TheCaBundleIsRegisteredPerHost)
{
  KyHttp::Manager &http = KyHttp::Manager::instance();
  // A null host list stands for the distribution hosts, but a bundle that does not exist is
  // refused before it is registered for them.
  EXPECT_FALSE(get_ca_bundle_path(nullptr, 0, (dir / "missing.crt").c_str()));
  EXPECT_TRUE(logged_exactly("CA file " + (dir / "missing.crt") + " doesn't exist"));
  EXPECT_EQ(http.getCaFile(DISTRIBUTION_HOSTS[0]), "");

  // This is no complete certificate, and the calls below still succeed: the file has to exist, its
  // content is not checked here.
  const std::string bundle = dir.write("ca-bundle.crt", "-----BEGIN CERTIFICATE-----\n");
  const char *news[] = {"news.kalvorn.example"};
  EXPECT_TRUE(get_ca_bundle_path(news, 0, bundle.c_str()));
  EXPECT_EQ(http.getCaFile("news.kalvorn.example"), "") << "a count of 0 registers nothing";
  EXPECT_TRUE(get_ca_bundle_path(news, 1, bundle.c_str()));
  EXPECT_EQ(http.getCaFile("news.kalvorn.example"), bundle);
  // A caller's own list takes the place of the distribution hosts and is not added to them.
  EXPECT_EQ(http.getCaFile(DISTRIBUTION_HOSTS[0]), "");

  EXPECT_TRUE(get_ca_bundle_path(nullptr, 0, bundle.c_str()));
  int count = 0;
  const char *const *hosts = get_distribution_hosts(count);
  ASSERT_EQ(count, 4);
  for (int i = 0; i < count; i++)
    EXPECT_EQ(http.getCaFile(hosts[i]), bundle) << hosts[i];
  // The manager is shared by the whole process; destroying it keeps these registrations from
  // reaching the next test.
  KyHttp::Manager::destroyInstance();
}

TEST_F(LogFolderTest, TheDefaultBundleIsFoundBesideTheExecutableFolder)
{
  const auto old = std::filesystem::current_path();
  dir.write("Resources/ca-bundle.crt", "pem");
  std::filesystem::create_directories(dir / "MacOS");
  // With no path given, the bundle is looked for in ../Resources, seen from the current folder.
  std::filesystem::current_path(dir / "MacOS");
  EXPECT_TRUE(get_ca_bundle_path(nullptr, 0, nullptr));
  std::filesystem::current_path(old);
  // The folder has been changed back by now, so only an absolute path stored at registration can
  // match. canonical resolves links in the temporary folder's own path.
  EXPECT_EQ(KyHttp::Manager::instance().getCaFile(DISTRIBUTION_HOSTS[3]),
    std::filesystem::canonical(dir.path()).string() + "/Resources/ca-bundle.crt");
  KyHttp::Manager::destroyInstance();
}
} // namespace
