// The emulated registry over a real registry.blk: round trips, the BLK file it writes, the
// rules for missing and zero values, failed loads and saves, and the fixed absolute path.
#include <native/launcherState.h>
#include <native/registry.h>

#include <vyxlTestSupport.h>

#include <ioSys/vx_dataBlock.h>

#include <filesystem>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

using namespace vyxltest;

namespace
{
// The doubled backslashes are C++ escapes; the key itself has single ones.
const char *const KEY = "Software\\Morvex\\Default";

struct RegistryTest : ::testing::Test
{
  TempDir dir;
  std::string file;
  // The registry is shared by the process, so whatever an earlier test left is dropped before this
  // test's path is set. The folder is made but not the file, so each test begins with no
  // registry.blk.
  void SetUp() override
  {
    start_log_capture();
    set_launcher_blk_switches();
    registry_reset();
    file = dir / "Resources/registry.blk";
    std::filesystem::create_directories(dir / "Resources");
    registry_set_file_path(file);
  }
  void TearDown() override
  {
    registry_reset();
    set_log_filter_hook(nullptr);
  }
  // What a fresh process would read back from the file.
  void reload()
  {
    // The reset drops the values held in memory and the path with them, which is why the path is
    // set again. Reads after this can succeed only from what was saved.
    registry_reset();
    registry_set_file_path(file);
  }
};

TEST_F(RegistryTest, ValuesSurviveInTheFileUnderQuotedKeyBlocks)
{
  const std::string deployKey = std::string(KEY) + "\\0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(registry_set_string(KEY, "language", "Russian"));
  EXPECT_TRUE(registry_set_int(KEY, "UpdateCookie", 42));
  // 5000000000 does not fit in 32 bits; cut to them it would read back as 705032704.
  EXPECT_TRUE(registry_set_int64(deployKey.c_str(), "gameDownloadTraffic", 5000000000LL));
  EXPECT_TRUE(registry_set_int(deployKey.c_str(), "gameDownloadTime", -7));
  EXPECT_TRUE(registry_set_string(deployKey.c_str(), "gameDeployType", "update"));
  EXPECT_TRUE(registry_set_string(KEY, "language", "German")); // overwrites in place

  // The raw text is checked as well as the round trip: the key is one quoted block name with its
  // backslashes, lines end in CR LF, and the 64-bit value keeps its i64 type.
  const std::string text = read_file(file);
  EXPECT_NE(text.find("\"Software\\Morvex\\Default\"{"), std::string::npos) << text;
  EXPECT_NE(text.find("\r\n"), std::string::npos);
  EXPECT_NE(text.find("gameDownloadTraffic:i64=5000000000"), std::string::npos) << text;

  reload();
  EXPECT_TRUE(registry_key_exists(KEY));
  EXPECT_EQ(registry_get_string(KEY, "language", "x"), "German");
  EXPECT_EQ(registry_get_int(KEY, "UpdateCookie", -1), 42);
  EXPECT_EQ(registry_get_int64(deployKey.c_str(), "gameDownloadTraffic", -1), 5000000000LL);
  EXPECT_EQ(registry_get_int(deployKey.c_str(), "gameDownloadTime", 0), -7);
  EXPECT_EQ(registry_get_string(deployKey.c_str(), "gameDeployType", "unknown"), "update");
  EXPECT_TRUE(registry_value_exists(deployKey.c_str(), "gameDeployType"));

  // One parameter per name, whatever was written before.
  DataBlock blk;
  ASSERT_TRUE(blk.load(file.c_str()));
  const DataBlock *k = blk.getBlockByName(KEY);
  ASSERT_NE(k, nullptr);
  // The two are language and UpdateCookie. Writing language twice left one parameter, and the
  // values of the longer deploy key are not counted here.
  EXPECT_EQ(k->paramCount(), 2);
}

TEST_F(RegistryTest, MissingWrongTypeAndZeroReadAsTheDefault)
{
  EXPECT_EQ(registry_get_string(KEY, "language", "English"), "English");
  EXPECT_FALSE(exists(file)) << "reads never write the file";
  EXPECT_FALSE(registry_value_exists(KEY, "language"));

  registry_set_int(KEY, "zero", 0);
  // A stored 0 reads as the caller's default, here -1. Code that must tell 0 from a missing value
  // has to ask registry_value_exists, as the next line does.
  EXPECT_EQ(registry_get_int(KEY, "zero", -1), -1);
  EXPECT_TRUE(registry_value_exists(KEY, "zero"));
  registry_set_int64(KEY, "zero64", 0);
  EXPECT_EQ(registry_get_int64(KEY, "zero64", -1), -1);

  // Nothing is converted between types: the text "12" is not parsed as a number, and below the int
  // 3 is not printed as text.
  registry_set_string(KEY, "text", "12");
  EXPECT_EQ(registry_get_int(KEY, "text", -5), -5);
  EXPECT_EQ(registry_get_int64(KEY, "text", -5), -5);
  registry_set_int(KEY, "number", 3);
  EXPECT_EQ(registry_get_string(KEY, "number", "d"), "d");
  EXPECT_EQ(registry_get_int64(KEY, "number", -9), -9); // an int is not an int64
  // An empty string, unlike a zero, is a value of its own and does not give way to the default.
  registry_set_string(KEY, "empty", "");
  EXPECT_EQ(registry_get_string(KEY, "empty", "d"), "");
}

TEST_F(RegistryTest, RemovalsRewriteTheFile)
{
  registry_set_int(KEY, "StartupWithWindows", 1);
  registry_set_string("Other\\Key", "v", "1");
  EXPECT_TRUE(registry_remove_value(KEY, "StartupWithWindows"));
  EXPECT_FALSE(registry_value_exists(KEY, "StartupWithWindows"));

  // The file is deleted behind the registry's back; the next save writes it again from memory, so
  // the keys are still there for the steps below.
  std::filesystem::remove(file);
  registry_remove_value(KEY, "never-there");
  EXPECT_TRUE(exists(file)) << "a removal of a missing value still saves";

  EXPECT_TRUE(registry_remove_key("Other\\Key"));
  reload();
  EXPECT_FALSE(registry_key_exists("Other\\Key"));
  // The only value of this key was removed above, yet the key is found after the reload: an
  // emptied key stays until it is removed itself.
  EXPECT_TRUE(registry_key_exists(KEY));
}

TEST_F(RegistryTest, AnUnreadableFileIsLoggedAndTheRegistryStartsEmpty)
{
  // The text breaks off inside a string, so it cannot be parsed. The unnamed stream closes at the
  // end of this statement, before the first read loads the file.
  std::ofstream(file) << "\"Software\\Morvex\\Default\"{ language:t=\"Ru";
  EXPECT_EQ(registry_get_string(KEY, "language", "English"), "English");
  EXPECT_EQ(count_logged("Failed to load registry.blk"), 1);
  EXPECT_TRUE(registry_set_string(KEY, "language", "French"));
  reload();
  EXPECT_EQ(registry_get_string(KEY, "language", "English"), "French");
}

TEST_F(RegistryTest, AFailedSaveLeavesTheOldFileWholeAndKeepsTheValueInMemory)
{
  // A good file has to be on disk first, to be compared byte for byte after the failed save.
  registry_set_string(KEY, "language", "Russian");
  const std::string before = read_file(file);
  // A child whose files may not grow past 64 bytes: its save fails as on a full disk.
  pid_t pid = fork();
  if (pid == 0)
  {
    // By default this signal would kill the child at the size limit. Ignored, it lets the write
    // fail with an error that the save can handle.
    signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the process that sets it, so it is set in the child and the test runner
    // can still write its files.
    rlimit lim{64, 64};
    setrlimit(RLIMIT_FSIZE, &lim);
    const std::string longText(200, 'x');
    // The call returns true although the save fails: its result speaks for the value in memory,
    // and the log alone tells of the file.
    bool stored = registry_set_string(KEY, "language", longText.c_str());
    bool inMemory = registry_get_string(KEY, "language", "") == longText;
    bool logged = count_logged("Couldn't save registry to " + file) == 1;
    // _exit leaves at once, without the fixture's TearDown or the rest of the test run being
    // repeated in the child. Status 0 needs all three checks to hold.
    _exit(stored && inMemory && logged ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the value stays in memory and the failure is logged";
  EXPECT_EQ(read_file(file), before);
  for (const auto &e : std::filesystem::directory_iterator(dir / "Resources"))
    EXPECT_EQ(e.path().filename(), "registry.blk") << "no temporary left behind";
}

TEST_F(RegistryTest, ThePathIsFixedWhateverTheCurrentFolderBecomes)
{
  TempDir elsewhere;
  // This drops the path given in SetUp, so that the default relative one comes into play.
  registry_reset();
  const auto old = std::filesystem::current_path();
  std::filesystem::create_directories(elsewhere / "bin");
  std::filesystem::create_directories(elsewhere / "Resources");
  std::filesystem::current_path(elsewhere / "bin");
  registry_get_string(KEY, "x", ""); // the first use fixes ../Resources/registry.blk here
  std::filesystem::current_path(dir.path());
  registry_set_string(KEY, "language", "Czech");
  std::filesystem::current_path(old);
  EXPECT_TRUE(exists(elsewhere / "Resources/registry.blk"));
  // This is where the file would be if the relative path were resolved again at the time of the
  // save.
  EXPECT_FALSE(exists(dir / "../Resources/registry.blk"));
  EXPECT_EQ(registry_get_file_path(), std::filesystem::canonical(elsewhere.path()).string() + "/Resources/registry.blk");
}

TEST_F(RegistryTest, ThreadsWritingAtOnceLoseNothing)
{
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++)
    threads.emplace_back([t] {
      // Values start at 1 because a 0 would read back as the default and could not be told from a
      // lost write.
      for (int i = 1; i <= 25; i++)
        registry_set_int(KEY, ("v" + std::to_string(t) + "_" + std::to_string(i)).c_str(), i);
    });
  for (std::thread &t : threads)
    t.join();
  // The 100 values (4 threads with 25 each) are read from the file, so a save that wrote an older
  // state over a newer one would show.
  reload();
  for (int t = 0; t < 4; t++)
    for (int i = 1; i <= 25; i++)
      EXPECT_EQ(registry_get_int(KEY, ("v" + std::to_string(t) + "_" + std::to_string(i)).c_str(), 0), i);
}
} // namespace
