// The resource patcher killed (SIGKILL) inside its progress calls, in every stage of a patch:
// whenever it dies, every pack is the old file or the new one, whole, and a second run
// finishes the patch exactly as a run that was never interrupted would have. The kills follow
// the patch's own progress, so they land at the same points on any machine;
// KYD_RELIABILITY_SEED repeats a run's choice of points.
#include "gameResFixture.h"

#include <algorithm>
#include <random>
#include <set>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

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

TEST(GameResPatchKillTest, KilledInEveryStageAndRunAgain)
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

  // One whole run of the driver: it patches as the in-process run does, and names the hook
  // each stage begins at and the number of hooks in all.
  copy_tree(oldRoot, game);
  long stageFrom[4] = {0, 0, 0, 0}, hooks = 0;
  {
    vyxltest::Child whole(GAME_RES_PATCH_DRIVER, {game, cacheFile});
    whole.readAll(120000);
    ASSERT_EQ(whole.wait(120000), 0) << whole.text();
    for (const std::string &line : vyxltest::lines_of(whole.text()))
    {
      int stage = -1, result = 0;
      long hook = 0;
      if (sscanf(line.c_str(), "patch: stage %d from hook %ld", &stage, &hook) == 2 && stage >= 0 && stage < 4)
        stageFrom[stage] = hook;
      sscanf(line.c_str(), "patch: result %d after hook %ld", &result, &hooks);
    }
  }
  for (const Pack &p : newV)
    EXPECT_TRUE(bytes(game + "/res/" + p.file) == want[p.file]) << p.file << " after the driver's run";
  const char *const stageNames[4] = {"start", "resources", "textures", "finishing"};
  for (int s = 0; s < 4; s++)
    ASSERT_GT(stageFrom[s], s ? stageFrom[s - 1] : 0) << stageNames[s] << " is not named in order";
  ASSERT_GE(hooks, stageFrom[3]);
  // The copying stages make a hook at every resource and texture.
  ASSERT_GT(stageFrom[2] - stageFrom[1], 160);
  ASSERT_GT(stageFrom[3] - stageFrom[2], 80);

  // In each stage: its first and its last hook, and three at random between them.
  const char *fixed = getenv("KYD_RELIABILITY_SEED");
  const uint32_t seed = fixed ? uint32_t(strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::mt19937 random(seed);
  std::vector<std::pair<long, int>> kills; // hook, stage
  for (int s = 0; s < 4; s++)
  {
    const long first = stageFrom[s], last = s < 3 ? stageFrom[s + 1] - 1 : hooks;
    std::set<long> at{first, last};
    std::uniform_int_distribution<long> between(first, last);
    for (int i = 0; i < 3; i++)
      at.insert(between(random));
    for (long h : at)
      kills.push_back({h, s});
  }
  printf("seed %u, %d kills\n", seed, int(kills.size()));

  int interrupted = 0;
  int killedIn[4] = {0, 0, 0, 0};
  for (const auto &[hook, stage] : kills)
  {
    const std::string step = std::string(stageNames[stage]) + ", hook " + std::to_string(hook);
    copy_tree(oldRoot, game);
    {
      vyxltest::Child run(GAME_RES_PATCH_DRIVER, {game, cacheFile, std::to_string(hook)});
      run.readAll(120000);
      const int status = run.wait(120000);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << step << ": the run was not killed\n" << run.text();
      ASSERT_NE(run.text().find("patch: killed at hook " + std::to_string(hook) + "\n"), std::string::npos) << step << "\n"
                                                                                                            << run.text();
    }
    killedIn[stage]++;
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
  }
  for (int s = 0; s < 4; s++)
    EXPECT_GT(killedIn[s], 0) << stageNames[s];
  // kills before the packs are replaced leave old packs behind
  EXPECT_GT(interrupted, 0);
}
} // namespace
