// The downloader project's names, cache folders and version comparison.
#include <worker/downloaderProject.h>
#include <native/launcherState.h>
#include <native/launcherCrypto.h>

#include <vyxlTestSupport.h>

using namespace vyxltest;

namespace
{
TEST(CompareVersions, DottedNumbersFromTheFirst)
{
  struct Case
  {
    const char *a, *b;
    int result;
  } cases[] = {
    {"1.2.3", "1.2.10", -1},
    {"2.0", "1.99.99", 1},
    {"1.2", "1.2.0", -1},
    {"1.2.0", "1.2", 1},
    {"1.2.3.4", "1.2.3.4", 0},
    {"rev1.b2", "1.2", 0}, // characters before the digits are skipped
    {"1..2", "1.2", 0},    // parts without a digit give nothing
    {"abc", "", 0},
    {nullptr, "", 0},
    {nullptr, "1", -1},
    {"1.2rc3", "1.2", 0}, // only the first run of digits of a part
    {"1.02", "1.2", 0},
    {"10", "9", 1},
    {"99999999999999.1", "99999999999999.2", -1},
    // numbers past any fixed width compare by their digits, never wrapped
    {"18446744073709551616", "1", 1},
    {"18446744073709551616", "18446744073709551615", 1},
    {"1.99999999999999999999999", "1.100000000000000000000000", -1},
    {"0018446744073709551616", "18446744073709551616", 0},
    {"1.000", "1.0", 0},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(DownloaderProject::compareVersions(c.a, c.b), c.result)
      << (c.a ? c.a : "(null)") << " vs " << (c.b ? c.b : "(null)");
    // Swapping the arguments must flip the sign, so each row checks both orders and equal pairs
    // stay 0.
    EXPECT_EQ(DownloaderProject::compareVersions(c.b, c.a), -c.result);
  }
  EXPECT_EQ(DownloaderProject::versionNumbers("v1.x.22b.3"), (std::vector<std::string>{"1", "22", "3"}));
  // Leading zeros go, but a part made of zeros keeps one digit and still counts as a part. That is
  // how 1.2 comes out lower than 1.2.0.
  EXPECT_EQ(DownloaderProject::versionNumbers("007.000"), (std::vector<std::string>{"7", "0"}));
}

TEST(DownloaderProjectNames, ProjectDescriptionAndStatisticsPrefix)
{
  start_log_capture();
  DownloaderProject p;
  p.setDownloadFolder(KyPath("/G"));
  struct Case
  {
    const char *name;
    // The suffix .kyp takes the place of .old, so game and game.old share one description path
    // while the project name stays whole.
    const char *kyp;
  } cases[] = {{"game", "/G/game.kyp"}, {"game.old", "/G/game.kyp"}, {"kalvorn_mac", "/G/kalvorn_mac.kyp"}};
  for (const Case &c : cases)
  {
    EXPECT_TRUE(p.setProject(c.name));
    EXPECT_EQ(p.getKypPath().str(), c.kyp);
    EXPECT_EQ(p.getProjectName(), c.name);
    // Without a config.blk the circuit is "production".
    EXPECT_EQ(get_stat_bucket_prefix(), std::string(c.name) + ".production");
  }
  // Names that would put the description elsewhere are refused and change nothing.
  for (const char *bad : {"../game", "a/b", "a\\b", ".hidden", "", static_cast<const char *>(nullptr)})
  {
    EXPECT_FALSE(p.setProject(bad)) << (bad ? bad : "(null)");
    // kalvorn_mac is the last name accepted by the loop above; a refusal must leave both the name
    // and the path from that call.
    EXPECT_EQ(p.getProjectName(), "kalvorn_mac");
    EXPECT_EQ(p.getKypPath().str(), "/G/kalvorn_mac.kyp");
  }
  EXPECT_EQ(count_logged("Refused project name"), 6);
  set_log_filter_hook(nullptr);
}

TEST(DownloaderProjectNames, CacheFolders)
{
  // Relative cache folders resolve against this base, which is shared beyond the project object,
  // so the test clears it at the end.
  set_launcher_base_folder(KyPath("/Apps/L"));
  DownloaderProject p;
  p.addCacheFolder("cache/../tmp");
  p.addCacheFolder("/Abs/Cache");
  p.addCacheFolder("/A/b");
  p.addCacheFolder("/a/B"); // the same folder without regard to case
  p.addCacheFolder("./x/./y/..");
  KyFile::PathSet got = p.getCacheFolders();
  std::vector<std::string> names;
  for (const KyPath &f : got)
    names.push_back(f.str());
  // Five calls give four folders: /A/b and /a/B are one entry, which keeps the spelling added
  // first.
  EXPECT_EQ(names, (std::vector<std::string>{"/A/b", "/Abs/Cache", "/Apps/L/tmp", "/Apps/L/x"}));
  set_launcher_base_folder(KyPath());
}

// The bucket is the draw divided by 42949672, not its remainder by 100: 42949671 gives 0 and
// 85899344 gives 2. The top 96 of the 2^32 values would give 100, so they are drawn again, which
// leaves exactly 42949672 values for each bucket.
TEST(UpdateBucket, UniformFrom0To99)
{
  struct Case
  {
    std::vector<uint32_t> draws;
    int bucket;
  } cases[] = {
    {{0}, 0}, {{42949671}, 0}, {{42949672}, 1}, {{4294967199u}, 99},
    {{4294967200u, 4294967295u, 85899344}, 2}, // values above 4294967199 are drawn again
  };
  for (const Case &c : cases)
  {
    // Static, so the lambda can use it without a capture. It is initialised only once, hence the
    // separate assignment for each case.
    static std::vector<uint32_t> pending;
    pending = c.draws;
    int bucket = -1;
    ASSERT_TRUE(draw_update_bucket(bucket, [](uint32_t &v) {
      // A draw beyond the listed values fails the assertion instead of reading from an empty
      // vector.
      if (pending.empty())
        return false;
      v = pending.front();
      pending.erase(pending.begin());
      return true;
    }));
    EXPECT_EQ(bucket, c.bucket);
    // Every listed value must have been used; in the last case this proves that both high draws
    // were taken and rejected.
    EXPECT_TRUE(pending.empty());
  }
  int bucket = -1;
  EXPECT_FALSE(draw_update_bucket(bucket, [](uint32_t &) { return false; }));
  // A failing source leaves the caller's value untouched.
  EXPECT_EQ(bucket, -1);
  for (int i = 0; i < 50; i++)
  {
    // Called without a source, the function draws its own numbers, so only the range can be
    // checked.
    ASSERT_TRUE(draw_update_bucket(bucket));
    EXPECT_GE(bucket, 0);
    EXPECT_LE(bucket, 99);
  }
}
} // namespace
