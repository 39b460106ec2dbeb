// The downloader's texts and figures: speeds, time left, the status line, localized patterns,
// the speed history, the speed texts and the progress of the worker, and the resource
// patcher's progress.
#include <worker/downloaderProject.h>
#include <native/launcherState.h>
#include "internal/statusTexts.h"

#include <ioSys/vx_memIo.h>
#include <util/vx_localization.h>

#include <vyxlTestSupport.h>

#include <limits.h>

using namespace vyxltest;

namespace
{
// Figures up to 512 of a unit stay in that unit and the next value moves up: 512 is still "512
// B/s", while 513 / 1024 = 0.501 gives "0.5 KiB/s". The same step separates 524288 (512 KiB) from
// 524289. MiB is the largest unit here, so 5 GiB a second reads 5120 MiB, and a negative speed
// reads as zero.
TEST(StatusTexts, Speed)
{
  struct Case
  {
    int64_t speed;
    const char *text;
  } cases[] = {{0, "0 B/s"}, {-5, "0 B/s"}, {1, "1 B/s"}, {500, "500 B/s"}, {512, "512 B/s"}, {513, "0.5 KiB/s"},
    {600, "0.6 KiB/s"}, {524288, "512.0 KiB/s"}, {524289, "0.5 MiB/s"}, {600000, "0.6 MiB/s"}, {1048576, "1.0 MiB/s"},
    {int64_t(5) << 30, "5120.0 MiB/s"}};
  for (const Case &c : cases)
    EXPECT_EQ(format_speed(c.speed), c.text) << c.speed;
}

// Sizes change unit at a full 1024, unlike speeds: 1023 stays in bytes and 1024 becomes "1.0 KiB".
// 25048396 / 1048576 = 23.89, shown as 23.9. TiB is the last unit, so larger sizes just grow in
// front of it.
TEST(StatusTexts, Size)
{
  struct Case
  {
    int64_t bytes;
    const char *text;
  } cases[] = {{-3, "0 B"}, {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {25048396, "23.9 MiB"}, {25165824, "24.0 MiB"},
    {int64_t(3) << 30, "3.0 GiB"}, {int64_t(5) << 40, "5.0 TiB"}, {int64_t(5000) << 40, "5000.0 TiB"}};
  for (const Case &c : cases)
    EXPECT_EQ(format_size(c.bytes), c.text) << c.bytes;
}

// A negative time means unknown and gives the infinity sign. Otherwise at most two neighbouring
// units are shown and a zero second part is left out: 93784 s is 1 d 2 h 3 min 4 s and reads "1 d
// 2 h", and 3661 loses its odd second.
TEST(StatusTexts, TimeLeft)
{
  struct Case
  {
    int64_t seconds;
    const char *text;
  } cases[] = {{-1, "\xE2\x88\x9E"}, {-100, "\xE2\x88\x9E"}, {0, "0 s"}, {59, "59 s"}, {60, "1 min"}, {125, "2 min 5 s"},
    {3600, "1 h"}, {3660, "1 h 1 min"}, {3661, "1 h 1 min"}, {7200, "2 h"}, {86400, "1 d"}, {93784, "1 d 2 h"},
    {86400 * 400 + 3600, "400 d 1 h"}};
  for (const Case &c : cases)
    EXPECT_EQ(format_eta(c.seconds), c.text) << c.seconds;
}

TEST(StatusTexts, DownloadLineAndPatterns)
{
  // Without a table the key stands for its text.
  EXPECT_EQ(download_status_text(600000, 125), "kyvane/downloading 0.6 MiB/s, ETA: 2 min 5 s");
  // The last row mixes %%, %d, %s and %x, so a single call shows which of them the pattern code
  // touches.
  const char csv[] = "<ID|readonly|noverify>;<English>\nkyvane/downloading;Downloading\n"
                     "kyvane/err_rename_file;Could not rename %s to %s.\nodd;100%% of %d %s %x\n";
  // The size leaves out the terminating zero, which is no part of the table.
  MemGeneralLoadCB stream(csv, int(sizeof(csv) - 1));
  ASSERT_TRUE(load_localization_csv(stream, "English"));
  EXPECT_EQ(download_status_text(0, -1), "Downloading 0 B/s, ETA: \xE2\x88\x9E");
  EXPECT_EQ(localized_pattern("kyvane/err_rename_file", {"/a/b.kyp", "/a/b_old.kyp"}),
    "Could not rename /a/b.kyp to /a/b_old.kyp.");
  // Only %s takes arguments: other specifiers stay as they are and names are never formats.
  EXPECT_EQ(localized_pattern("odd", {"%n%s"}), "100% of %d %n%s %x");
  // A %s without an argument becomes empty, a lone % at the end stays, and a null pattern gives an
  // empty text.
  EXPECT_EQ(fill_text_pattern("%s and %s", {"one"}), "one and ");
  EXPECT_EQ(fill_text_pattern("trailing %", {}), "trailing %");
  EXPECT_EQ(fill_text_pattern(nullptr, {"x"}), "");
  // Later tests expect keys in place of texts, so the table must be gone before they run.
  shutdown_localization();
}

// The whole status line in each language of the launcher's own table: its decimal sign, its
// units and its times, no English left in Russian or German.
TEST(StatusTexts, EveryLanguageOfTheLaunchersTable)
{
  const std::string csv = read_file(VYXL_CONTENT_DIR "/main.csv");
  struct Case
  {
    const char *language;
    const char *speeds[4]; // 0, 500, 600, 600000 bytes a second
    const char *sizes[3];  // 512 B, 23.9 MiB, 3 GiB
    const char *times[5];  // -1, 59, 66, 3660, 93784 seconds
    const char *line;      // 1258291 bytes a second, 2976 s left
  } cases[] = {
    {"English", {"0 B/s", "500 B/s", "0.6 KiB/s", "0.6 MiB/s"}, {"512 B", "23.9 MiB", "3.0 GiB"},
      {"\xE2\x88\x9E", "59 s", "1 min 6 s", "1 h 1 min", "1 d 2 h"}, "Downloading at 1.2 MiB/s, time left: 49 min 36 s"},
    {"Russian", {"0 Б/с", "500 Б/с", "0,6 КиБ/с", "0,6 МиБ/с"}, {"512 Б", "23,9 МиБ", "3,0 ГиБ"},
      {"\xE2\x88\x9E", "59 с", "1 мин 6 с", "1 ч 1 мин", "1 д 2 ч"}, "Загрузка: 1,2 МиБ/с, осталось 49 мин 36 с"},
    {"German", {"0 B/s", "500 B/s", "0,6 KiB/s", "0,6 MiB/s"}, {"512 B", "23,9 MiB", "3,0 GiB"},
      {"\xE2\x88\x9E", "59 Sek.", "1 Min. 6 Sek.", "1 Std. 1 Min.", "1 Tg. 2 Std."},
      "Download: 1,2 MiB/s, noch 49 Min. 36 Sek."},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.language);
    // A new stream for each language reads the table from its start; the csv text behind it
    // outlives the loop.
    MemGeneralLoadCB stream(csv.data(), int(csv.size()));
    ASSERT_TRUE(load_localization_csv(stream, c.language));
    const int64_t speeds[] = {0, 500, 600, 600000};
    for (size_t i = 0; i < 4; i++)
      EXPECT_EQ(format_speed(speeds[i]), c.speeds[i]) << speeds[i];
    const int64_t sizes[] = {512, 25048396, int64_t(3) << 30};
    for (size_t i = 0; i < 3; i++)
      EXPECT_EQ(format_size(sizes[i]), c.sizes[i]) << sizes[i];
    const int64_t times[] = {-1, 59, 66, 3660, 93784};
    for (size_t i = 0; i < 5; i++)
      EXPECT_EQ(format_eta(times[i]), c.times[i]) << times[i];
    // 1258291 / 1048576 = 1.2, and 2976 s = 49 * 60 + 36.
    EXPECT_EQ(download_status_text(1258291, 2976), c.line);
    // The worker's speed texts before any figure arrives are the language's too.
    DownloaderProject w;
    EXPECT_EQ(w.getSpeedInfo().downTotal, c.speeds[0]);
    shutdown_localization();
  }
}

// push takes the p2p speed first and the HTTP speed second; totals are their sums. The samples 100
// to 1000 and 1 to 10 give totals 101, 202 and so on to 1010, and a window of n looks at the last
// n samples.
TEST(SpeedHistory, WindowsAndBounds)
{
  SpeedHistory h;
  // An empty history answers 0 instead of dividing by a count of zero.
  EXPECT_EQ(h.avgP2p(0), 0);
  EXPECT_EQ(h.maxHttp(60), 0);
  EXPECT_EQ(h.minTotal(-1), 0);
  for (int i = 1; i <= 10; i++)
    h.push(i * 100, i);
  // A window larger than the samples held, or none, takes them all.
  EXPECT_EQ(h.avgP2p(60), 550);
  EXPECT_EQ(h.avgP2p(0), 550);
  EXPECT_EQ(h.avgHttp(-3), 5); // 5.5 truncated
  EXPECT_EQ(h.avgP2p(2), 950);
  EXPECT_EQ(h.minP2p(3), 800);
  EXPECT_EQ(h.maxP2p(3), 1000);
  EXPECT_EQ(h.minHttp(0), 1);
  EXPECT_EQ(h.maxTotal(1), 1010);
  EXPECT_EQ(h.avgTotal(2), 959); // (909 + 1010) / 2 truncated
  // Full: the oldest sample goes first.
  SpeedHistory full;
  // Five pushes beyond the limit drop the samples 0 to 4, which leaves 5 as the minimum and
  // MAX_SAMPLES + 4 as the maximum.
  for (size_t i = 0; i < SpeedHistory::MAX_SAMPLES + 5; i++)
    full.push(int32_t(i), 0);
  EXPECT_EQ(full.size(), SpeedHistory::MAX_SAMPLES);
  EXPECT_EQ(full.minP2p(0), 5);
  EXPECT_EQ(full.maxP2p(0), int32_t(SpeedHistory::MAX_SAMPLES + 4));
  // Sums beyond 32 bits saturate instead of wrapping.
  SpeedHistory big;
  big.push(INT_MAX, INT_MAX);
  EXPECT_EQ(big.maxTotal(0), INT_MAX);
  EXPECT_EQ(big.avgTotal(0), INT_MAX);
}

TEST(DownloaderValues, SpeedTextsProgressAndCompletion)
{
  start_log_capture();
  DownloaderProject w;
  TransferStatsTexts t = w.getSpeedInfo();
  EXPECT_EQ(t.downTotal, "0 B/s");
  EXPECT_EQ(t.upTotal, "0 B/s");
  EXPECT_EQ(t.p2pSeeds, 0);
  KydDownloadStats s;
  // Each half is exactly 512 KiB and stays in KiB, while their sum of 1048576 is past that limit
  // and reads 1.0 MiB/s.
  s.p2pDownloadSpeed = 524288;
  s.httpDownloadSpeed = 524288;
  s.uploadSpeed = 600;
  s.p2pPeers = 3;
  s.httpPeers = 2;
  w.setSpeedInfo(&s);
  t = w.getSpeedInfo();
  EXPECT_EQ(t.downTotal, "1.0 MiB/s");
  EXPECT_EQ(t.downP2p, "512.0 KiB/s");
  EXPECT_EQ(t.downHttp, "512.0 KiB/s");
  EXPECT_EQ(t.upTotal, "0.6 KiB/s");
  // Only the sum is checked, not which field each peer count lands in.
  EXPECT_EQ(t.p2pSeeds + t.httpSeeds, 5);
  // Null figures put the texts back to zero.
  w.setSpeedInfo(nullptr);
  EXPECT_EQ(w.getSpeedInfo().downP2p, "0 B/s");

  for (int64_t v : {-3, 0, 42, 100, 101, 1000})
  {
    w.setProgress(v);
    EXPECT_EQ(w.getProgress(), uint32_t(v < 0 ? 0 : v > 100 ? 100 : v));
  }
  // A low value first, so that the 100 below can come from setComplete alone.
  w.setProgress(3);
  w.setComplete(true);
  EXPECT_TRUE(w.getComplete());
  EXPECT_EQ(w.getProgress(), 100u);
  EXPECT_EQ(w.getStatusText(), "kyvane/download_complete");
  EXPECT_TRUE(logged_exactly("Downloader status: kyvane/download_complete"));
  w.setComplete(false);
  EXPECT_FALSE(w.getComplete());
  // A finished message goes in as it is, percent signs and all.
  w.reportError("50% of %s");
  EXPECT_EQ(w.getErrorText(), "50% of %s");
  EXPECT_TRUE(logged_exactly("Downloader error: 50% of %s"));
  w.setError("");
  EXPECT_EQ(w.getErrorText(), "");
  set_log_filter_hook(nullptr);
}

TEST(DownloaderValues, UpdateCallbackProgressAndPatcherProgress)
{
  DownloaderProject w;
  UpdateCb cb(w, true, false, true);
  struct Case
  {
    // Percentages are cut, not rounded, and kept within 0 to 100: 42.9 is stored as 42 and 100.7
    // as 100.
    float percent;
    uint32_t stored;
  } cases[] = {{100.7f, 100}, {-3.f, 0}, {42.9f, 42}, {0.5f, 0}};
  for (const Case &c : cases)
  {
    cb.onProgress(c.percent);
    EXPECT_EQ(w.getProgress(), c.stored) << c.percent;
  }
  // The 0 checked below is left from the 0.5 case. The event is global, so it has to be reset
  // before the checks that follow.
  app_closing_event.set();
  cb.onProgress(77.f); // closing: nothing stored
  EXPECT_EQ(w.getProgress(), 0u);
  app_closing_event.reset();

  DownloadKyp patch(w);
  struct Tenths
  {
    // The patcher counts in tenths of a percent: 555 / 10 = 55, 9 gives 0, and 1005 / 10 is cut to
    // 100.
    int value;
    uint32_t stored;
  } tenths[] = {{1005, 100}, {9, 0}, {-20, 0}, {555, 55}};
  for (const Tenths &c : tenths)
  {
    patch.setProgress(c.value);
    EXPECT_EQ(w.getProgress(), c.stored) << c.value;
  }
  const char *stages[] = {"kyvane/patch_preparing", "kyvane/patch_gameres", "kyvane/patch_tex", "kyvane/patch_finishing",
    "kyvane/patch_preparing"};
  for (int stage = 0; stage < 5; stage++)
  {
    // Fifty percent first, so that the 0 afterwards shows each new stage starting the progress
    // again. Stage 4 shares its text with stage 0.
    patch.setProgress(500);
    patch.setStage(stage);
    EXPECT_EQ(w.getStatusText(), stages[stage]);
    EXPECT_EQ(w.getProgress(), 0u);
  }
  EXPECT_FALSE(patch.isCancelled());
  EXPECT_FALSE(patch.shouldSkipPack("x.grp"));
  app_closing_event.set();
  EXPECT_TRUE(patch.isCancelled());
  app_closing_event.reset();
}
} // namespace
