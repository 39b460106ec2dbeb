// The resource patcher killed (SIGKILL) at random moments: whenever it dies, every pack is the
// old file or the new one, whole, and a second run finishes the patch exactly as a run that
// was never interrupted would have. KYD_RELIABILITY_SEED repeats a run's moments.
#include "gameResFixture.h"

#include <KydKillKit.h>

#include <algorithm>
#include <chrono>

#include <worker/gameResPatcher.h>

using namespace grtest;

namespace
{
// The common fixture and packs of many small resources and textures, a third of them grown in
// the new version (so their directories change and the packs are rebuilt), so both phases of
// a patch have many steps to be killed between.
Version with_bulk(Version v, bool fresh)
{
  Pack bulk{"bulk.grp", false, {}};
  for (int i = 0; i < 160; i++)
    bulk.items.push_back({"b" + std::to_string(i), uint32_t(500 + 37 * i + (fresh && i % 3 == 0 ? 16 : 0)), uint32_t(i)});
  v.push_back(bulk);
  Pack bulkTex{"bulk.dxp.bin", true, {}};
  for (int i = 0; i < 80; i++)
    bulkTex.items.push_back(
      {"bt" + std::to_string(i) + "*", uint32_t(400 + 24 * i + (fresh && i % 3 == 0 ? 8 : 0)), uint32_t(i), "DXT1", 32, 32});
  v.push_back(bulkTex);
  return v;
}

TEST(GameResPatchKillTest, KilledAtRandomMomentsAndRunAgain)
{
  quiet_blk();
  vyxltest::start_log_capture();
  vyxltest::TempDir tmp;
  const std::string oldRoot = tmp / "old", newRoot = tmp / "new", game = tmp / "game", ref = tmp / "ref";
  const Version oldV = with_bulk(old_version(), false), newV = with_bulk(new_version(), true);
  write_version(oldRoot, oldV);
  write_version(newRoot, newV);
  const std::string cacheFile = newRoot + "/res/grp_hdr.vromfs.bin";
  const std::vector<uint8_t> newCache = bytes(cacheFile);

  // what an uninterrupted run leaves
  copy_tree(oldRoot, ref);
  ASSERT_GT(patch_update_game_resources_from_vromfs(ref.c_str(), cacheFile.c_str(), "res", nullptr, false,
              GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME),
    0);
  std::map<std::string, std::vector<uint8_t>> want;
  for (const Pack &p : newV)
    want[p.file] = bytes(ref + "/res/" + p.file);
  EXPECT_TRUE(want["a.grp"] == expected_pack(oldRoot, newRoot, newV[0]));

  copy_tree(oldRoot, game);
  // one whole run of the driver: it patches as the in-process run does, and its length sets
  // the window of the kills, so they land inside the patch on a fast or a loaded machine
  copy_tree(oldRoot, game);
  const auto started = std::chrono::steady_clock::now();
  {
    vyxltest::Child whole(GAME_RES_PATCH_DRIVER, {game, cacheFile, "1500"});
    ASSERT_EQ(whole.wait(120000), 0);
  }
  const int wholeMs =
    int(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  for (const Pack &p : newV)
    EXPECT_TRUE(bytes(game + "/res/" + p.file) == want[p.file]) << p.file << " after the driver's run";
  copy_tree(oldRoot, game);
  int interrupted = 0, checked = 0;
  auto check = [&](const std::string &, std::string &step) {
    checked++;
    // at the kill: old or new, whole
    for (const Pack &p : newV)
    {
      const std::string path = game + "/res/" + p.file, oldPath = oldRoot + "/res/" + p.file;
      const bool hadOld = vyxltest::exists(oldPath);
      if (!vyxltest::exists(path))
      {
        EXPECT_FALSE(hadOld) << step << ": " << p.file << " vanished";
        continue;
      }
      const std::vector<uint8_t> now = bytes(path);
      const bool isOld = hadOld && now == bytes(oldPath), isNew = now == want[p.file];
      EXPECT_TRUE(isOld || isNew) << step << ": " << p.file << " is neither old nor new";
      if (!isNew)
        interrupted++;
    }
    // the second run finishes it
    int r = patch_update_game_resources_from_vromfs(game.c_str(), cacheFile.c_str(), "res", nullptr, false,
      GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME);
    EXPECT_GE(r, 0) << step;
    for (const Pack &p : newV)
    {
      EXPECT_TRUE(bytes(game + "/res/" + p.file) == want[p.file]) << step << ": " << p.file << " after the rerun";
      EXPECT_FALSE(vyxltest::exists(game + "/res/" + p.file + ".1")) << step;
    }
    EXPECT_TRUE(bytes(game + "/res/grp_hdr.vromfs.bin") == newCache) << step;
    copy_tree(oldRoot, game);
  };
  kydtest::KillRuns runs;
  std::string error;
  const kydtest::StepMarkers steps = {{"patch: start", "start"}, {"patch: stage 1", "resources"},
    {"patch: stage 2", "textures"}, {"patch: stage 3", "finishing"}, {"patch: result", "done"}};
  ASSERT_TRUE(kydtest::killAtRandomMoments({GAME_RES_PATCH_DRIVER, game, cacheFile, "1500"}, tmp, 20, 5,
    std::max(50, wholeMs), steps, runs, error, check))
    << error;
  EXPECT_EQ(checked, 20);
  // most kills must land inside the patch, or the test shows nothing
  EXPECT_LT(runs.finished, 10) << runs.reached;
  EXPECT_GT(interrupted, 0) << runs.reached;
}
} // namespace
