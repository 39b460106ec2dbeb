// The game resource patcher on real game folders written by texPackMaker: what a run leaves in
// every pack, what a dry run leaves (nothing), identical packs, names that would lead out of
// the game folder, damaged directories and data ranges, cancellation and skipping.
#include "gameResFixture.h"

#include <worker/gameResPatcher.h>
#include "internal/gameResPacks.h"

#include <sys/stat.h>

using namespace grtest;

namespace
{
class Progress final : public IGameResPatchProgressBar
{
public:
  std::vector<int> stages;
  int lastProgress = -1, progressCalls = 0;
  int cancelAfterChecks = -1; // isCancelled turns true at this call
  int checks = 0;
  std::vector<std::string> skip;
  void setStage(int s) override { stages.push_back(s); }
  void setProgress(int p) override
  {
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 1000);
    lastProgress = p;
    progressCalls++;
  }
  bool isCancelled() override { return cancelAfterChecks >= 0 && checks++ >= cancelAfterChecks; }
  bool shouldSkipPack(const char *name) override
  {
    for (const std::string &s : skip)
      if (std::string(name).find(s) != std::string::npos)
        return true;
    return false;
  }
};

class GameResPatcherTest : public ::testing::Test
{
protected:
  vyxltest::TempDir tmp;
  std::string oldRoot, newRoot, game;
  std::vector<uint8_t> newCache;

  void SetUp() override
  {
    quiet_blk();
    vyxltest::start_log_capture();
    oldRoot = tmp / "old";
    newRoot = tmp / "new";
    game = tmp / "game";
    write_version(oldRoot, old_version());
    write_version(newRoot, new_version());
    newCache = bytes(newRoot + "/res/grp_hdr.vromfs.bin");
    copy_tree(oldRoot, game);
  }

  int patch(IGameResPatchProgressBar *progress, bool dry_run, const std::vector<uint8_t> *cache = nullptr)
  {
    const std::vector<uint8_t> &c = cache ? *cache : newCache;
    return patch_update_game_resources(game.c_str(), c.data(), uint32_t(c.size()), "res", progress, dry_run,
      GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME);
  }

  // The percentage the run must report, from the new packs' layouts and what each entry reuses.
  int expected_reuse()
  {
    int64_t total = 0, kept = 0;
    for (const Pack &p : new_version())
    {
      const std::vector<uint8_t> fresh = bytes(newRoot + "/res/" + p.file);
      total += int64_t(fresh.size());
      if (p.file == "same.grp")
      {
        kept += int64_t(fresh.size());
        continue;
      }
      kept += int64_t(head_size(fresh, p.tex));
      std::map<std::string, Region> r = regions(fresh, p.tex);
      for (const Expect &e : expectations())
        if (e.pack == p.file && e.want != ZERO)
        {
          int64_t end = r[e.entry].offset + r[e.entry].size, next = int64_t(fresh.size());
          if (p.tex) // textures count their padding up to the next one
            for (auto &o : r)
              if (o.second.offset >= end && o.second.offset < next)
                next = o.second.offset;
          kept += (p.tex ? next : end) - r[e.entry].offset;
        }
    }
    return int(kept * 100 / total);
  }
};

TEST_F(GameResPatcherTest, RealRunRebuildsEveryPack)
{
  struct stat sameBefore;
  ASSERT_EQ(stat((game + "/res/same.grp").c_str(), &sameBefore), 0);
  Progress progress;
  const int r = patch(&progress, false);
  EXPECT_EQ(r, expected_reuse());
  EXPECT_EQ(progress.stages, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(progress.lastProgress, 1000);
  for (const Pack &p : new_version())
  {
    SCOPED_TRACE(p.file);
    EXPECT_TRUE(bytes(game + "/res/" + p.file) == expected_pack(oldRoot, newRoot, p));
    EXPECT_FALSE(vyxltest::exists(game + "/res/" + p.file + ".1"));
  }
  // the packs the new version drops stay; the identical one was never rewritten
  EXPECT_TRUE(bytes(game + "/res/oldOnly.grp") == bytes(oldRoot + "/res/oldOnly.grp"));
  struct stat sameAfter;
  ASSERT_EQ(stat((game + "/res/same.grp").c_str(), &sameAfter), 0);
  EXPECT_EQ(sameAfter.st_ino, sameBefore.st_ino);
  EXPECT_EQ(sameAfter.st_mtime, sameBefore.st_mtime);
  EXPECT_EQ(vyxltest::count_logged("skipping identical"), 1);
  EXPECT_EQ(vyxltest::count_logged("moved res: m1  sz=64"), 1);
  EXPECT_EQ(vyxltest::count_logged("moved tex: v1*  sz=96"), 1);
  // sizes are the distances between offsets: 77 bytes padded to 80 by the pack writer
  EXPECT_EQ(vyxltest::count_logged("new res: new1  sz=80"), 1);
  EXPECT_EQ(vyxltest::count_logged("FILES UPDATED"), 1);
  // the new header cache is the old one of the next run, which finds every pack in place
  EXPECT_TRUE(bytes(game + "/res/grp_hdr.vromfs.bin") == newCache);
  vyxltest::start_log_capture();
  EXPECT_EQ(patch(nullptr, false), 100);
  EXPECT_EQ(vyxltest::count_logged("skipping identical"), int(new_version().size()));
}

TEST_F(GameResPatcherTest, DryRunWritesNothing)
{
  // leftovers of an earlier run are not touched either
  std::ofstream(game + "/res/same.grp.1") << "leftover";
  const auto before = snapshot(game);
  Progress progress;
  const int r = patch(&progress, true);
  EXPECT_EQ(snapshot(game), before);
  EXPECT_EQ(r, expected_reuse()); // what a real run reaches
  EXPECT_EQ(vyxltest::count_logged("NO DATA CHANGED"), 1);
  EXPECT_EQ(vyxltest::count_logged("[DRY RUN]"), 1);
  EXPECT_EQ(progress.stages, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(GameResPatcherTest, IdenticalPackLosesItsLeftoverTemporary)
{
  std::ofstream(game + "/res/same.grp.1") << "leftover";
  EXPECT_GT(patch(nullptr, false), 0);
  EXPECT_FALSE(vyxltest::exists(game + "/res/same.grp.1"));
}

TEST_F(GameResPatcherTest, FirstRunWithoutOldCacheChangesNothing)
{
  fs::remove(game + "/res/grp_hdr.vromfs.bin");
  const auto before = snapshot(game);
  EXPECT_EQ(patch(nullptr, false), 0);
  EXPECT_EQ(snapshot(game), before);
  EXPECT_EQ(vyxltest::count_logged("failed to load old VROMFS"), 1);
}

TEST_F(GameResPatcherTest, BadNewCacheFails)
{
  const auto before = snapshot(game);
  std::vector<uint8_t> junk(100, 0x5A);
  EXPECT_EQ(patch(nullptr, false, &junk), -1);
  EXPECT_EQ(
    patch_update_game_resources(game.c_str(), nullptr, 0, "res", nullptr, false, GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME),
    -1);
  EXPECT_EQ(snapshot(game), before);
  EXPECT_GE(vyxltest::count_logged("failed to load new VROMFS"), 2);
}

// A failed run says why: its own code and text, for the caller's log line.
TEST_F(GameResPatcherTest, AFailureCarriesItsCodeAndText)
{
  std::vector<uint8_t> junk(100, 0x5A);
  struct Case
  {
    const char *what;
    int cancelAt;   // -1: never
    bool junkCache; // a new header cache that is no image
    int result, code;
    std::string text;
  } cases[] = {
    {"a good run", -1, false, 0, GAME_RES_PATCH_OK, ""},
    {"no image", -1, true, -1, GAME_RES_PATCH_BAD_NEW_CACHE, "failed to load new VROMFS sz=100"},
    {"cancelled while loading the lists", 0, false, -1, GAME_RES_PATCH_CANCELLED, "cancelled"},
    {"cancelled among the packs", 8, false, -1, GAME_RES_PATCH_CANCELLED, "cancelled"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    copy_tree(oldRoot, game);
    Progress progress;
    progress.cancelAfterChecks = c.cancelAt;
    GameResPatchError error;
    error.code = 99;
    const std::vector<uint8_t> &cache = c.junkCache ? junk : newCache;
    const int r = patch_update_game_resources(game.c_str(), cache.data(), uint32_t(cache.size()), "res", &progress, false,
      GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME, &error);
    if (c.result == 0)
      EXPECT_GT(r, 0);
    else
      EXPECT_EQ(r, c.result);
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(std::string(error.text), c.text);
  }
  GameResPatchError error;
  EXPECT_EQ(patch_update_game_resources_from_vromfs(game.c_str(), (tmp / "nothing").c_str(), "res", nullptr, false,
              GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME, &error),
    -1);
  EXPECT_EQ(error.code, GAME_RES_PATCH_CACHE_FILE);
  EXPECT_EQ(std::string(error.text), "cannot read the header cache " + (tmp / "nothing"));
}

TEST_F(GameResPatcherTest, CancellationLeavesPacksWhole)
{
  // cancelled while the lists load, then at every later check of one run
  const auto before = snapshot(game);
  for (int at : {0, 3, 8, 12, 20})
  {
    SCOPED_TRACE(at);
    copy_tree(oldRoot, game);
    Progress progress;
    progress.cancelAfterChecks = at;
    EXPECT_EQ(patch(&progress, false), -1);
    // every pack is old or new and whole, no temporary is left, the old cache stays
    for (const Pack &p : new_version())
    {
      const std::string path = game + "/res/" + p.file;
      EXPECT_FALSE(vyxltest::exists(path + ".1"));
      if (!vyxltest::exists(path))
        continue;
      const std::vector<uint8_t> now = bytes(path);
      const bool wasOld = vyxltest::exists(oldRoot + "/res/" + p.file) && now == bytes(oldRoot + "/res/" + p.file);
      EXPECT_TRUE(wasOld || now == expected_pack(oldRoot, newRoot, p)) << p.file;
    }
    EXPECT_TRUE(bytes(game + "/res/grp_hdr.vromfs.bin") == bytes(oldRoot + "/res/grp_hdr.vromfs.bin"));
  }
  // cancelled before the first pack: not a file changed
  copy_tree(oldRoot, game);
  Progress first;
  first.cancelAfterChecks = 0;
  EXPECT_EQ(patch(&first, false), -1);
  EXPECT_EQ(snapshot(game), before);
}

TEST_F(GameResPatcherTest, SkippedPackIsLeftOut)
{
  Progress progress;
  progress.skip = {"n.grp"};
  EXPECT_GE(patch(&progress, false), 0);
  EXPECT_FALSE(vyxltest::exists(game + "/res/n.grp"));
  EXPECT_EQ(vyxltest::count_logged("skipped " + game + "/res/n.grp"), 1);
  EXPECT_TRUE(bytes(game + "/res/a.grp") == expected_pack(oldRoot, newRoot, new_version()[0]));
}

// Pack names that would lead out of the game folder, in the new list and in the old one.
TEST_F(GameResPatcherTest, UnsafePackNamesAreRefused)
{
  fs::create_directories(tmp / "outside");
  fs::create_symlink(tmp / "outside", game + "/res/link");
  const char *names[] = {"../escape.grp", "/abs.grp", "~home.grp", "sub/../../up.grp", "link/x.grp"};
  // a cache that lists them, each with a cache file that would make a pack
  const std::string evil = tmp / "evil";
  copy_tree(newRoot, evil);
  std::string list = vyxltest::read_file(evil + "/res/resPacks.blk");
  std::string extra;
  for (const char *n : names)
    extra += "  pack:t=" + blk_quoted(n) + "\n";
  list.insert(list.rfind('}'), extra);
  std::ofstream(evil + "/res/resPacks.blk") << list;
  // the tool reads every listed pack: put one where each name leads when joined to res/
  fs::create_directories(evil + "/res/sub");
  fs::create_directories(evil + "/res/link");
  for (const char *n : {"../escape.grp", "abs.grp", "~home.grp", "sub/../../up.grp", "link/x.grp"})
    write_pack(evil + "/res/" + n, {n, false, {{"e", 10, 1}}});
  ASSERT_TRUE(run_tool({"cache", evil, "res", tmp / "evil.vromfs.bin"}));
  std::vector<uint8_t> cache = bytes(tmp / "evil.vromfs.bin");
  const auto outsideBefore = snapshot(tmp / "outside");
  EXPECT_GE(patch(nullptr, false, &cache), 0);
  for (const char *n : names)
    if (std::string(n) != "link/x.grp")
    {
      EXPECT_EQ(vyxltest::count_logged(std::string("refused pack name <") + n + ">"), 1) << n;
    }
  EXPECT_EQ(vyxltest::count_logged("refused to write " + game + "/res/link/x.grp"), 1);
  EXPECT_FALSE(vyxltest::exists(tmp / "escape.grp"));
  EXPECT_FALSE(vyxltest::exists(tmp / "up.grp"));
  EXPECT_FALSE(vyxltest::exists("/abs.grp"));
  EXPECT_EQ(snapshot(tmp / "outside"), outsideBefore);
  // the safe packs were patched all the same
  EXPECT_TRUE(bytes(game + "/res/a.grp") == expected_pack(oldRoot, newRoot, new_version()[0]));
}

TEST(GameResPackNamesTest, OutsideNames)
{
  struct
  {
    const char *name;
    bool safe;
  } cases[] = {{"a.grp", true}, {"sub/a.grp", true}, {"a..b.grp", true}, {"..a.grp", true}, {"", false}, {"../a.grp", false},
    {"sub/../a.grp", false}, {"sub/..", false}, {"..", false}, {"/a.grp", false}, {"\\a.grp", false}, {"~/a.grp", false},
    {"~a.grp", false}, {"sub\\..\\a.grp", false}};
  for (const auto &c : cases)
    EXPECT_EQ(gameres::is_safe_pack_name(c.name), c.safe) << c.name;
  EXPECT_FALSE(gameres::is_safe_pack_name(nullptr));
}

// Damaged directories of packs on disk: each check has its number in the message.
class GameResPackLoadTest : public ::testing::Test
{
protected:
  vyxltest::TempDir tmp;
  void SetUp() override
  {
    quiet_blk();
    vyxltest::start_log_capture();
  }
  // Loads one pack through a list; the count of packs loaded.
  int load(const std::string &file, bool tex, gameres::PackList &out)
  {
    std::ofstream(tmp / "res/list.blk") << list_text({{file, tex, {}}});
    gameres::PackList other;
    EXPECT_TRUE(gameres::load_res_pack_list((tmp / "res/list.blk").c_str(), (tmp / "res").c_str(), tex ? other : out,
      tex ? out : other, false, nullptr));
    return int(out.size());
  }
};

void put32(std::vector<uint8_t> &b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
void put16(std::vector<uint8_t> &b, size_t at, uint16_t v) { memcpy(b.data() + at, &v, 2); }

TEST_F(GameResPackLoadTest, DamagedDirectoriesAreLeftOut)
{
  using Mutate = std::function<void(std::vector<uint8_t> &)>;
  // GRP2 written by the tool: names at 64, entries after them, descriptors with value tables
  struct
  {
    const char *what;
    bool tex;
    Mutate mutate;
    int check; // 0: loads; -1: left out without a message
  } cases[] = {
    {"grp intact", false, [](auto &) {}, 0},
    {"grp magic", false, [](auto &b) { b[0] = 'X'; }, -1},
    {"grp length", false, [](auto &b) { b.push_back(0); }, -1},
    {"grp directory past the end", false, [](auto &b) { put32(b, 8, uint32_t(b.size())); }, -1},
    {"grp names table", false, [](auto &b) { put32(b, 16, get32(b, 8) + 12); }, 229},
    {"grp names table before the directory", false, [](auto &b) { put32(b, 16, 4); }, 229},
    {"grp name offset", false, [](auto &b) { put32(b, get32(b, 16), 0xFFFFFFFF); }, 232},
    {"grp name unterminated", false,
      [](auto &b) {
        uint32_t end = 16 + get32(b, 8);
        put32(b, get32(b, 16), end - 2);
        b[end - 2] = 'x', b[end - 1] = 'y';
      },
      232},
    {"grp entries table", false, [](auto &b) { put32(b, 36, 0x10000); }, 235},
    {"grp entry name index", false, [](auto &b) { put16(b, get32(b, 32) + 8, 7); }, 238},
    {"grp entry without name", false, [](auto &b) { put16(b, get32(b, 32) + 8, 0xFFFF); }, 0},
    {"grp descriptors table", false, [](auto &b) { put32(b, 52, 0x7FFFFFFF); }, 242},
    {"grp descriptor first index", false, [](auto &b) { put16(b, get32(b, 48) + 4, 9); }, 246},
    {"grp descriptor second index", false, [](auto &b) { put16(b, get32(b, 48) + 6, 0x8000); }, 248},
    {"grp descriptor values", false, [](auto &b) { put32(b, get32(b, 48) + 8, 4); }, 251},
    {"dxp intact", true, [](auto &) {}, 0},
    {"dxp version", true, [](auto &b) { put32(b, 4, 3); }, -1},
    {"dxp names table", true, [](auto &b) { put32(b, 16, get32(b, 12)); }, 372},
    {"dxp name", true, [](auto &b) { put32(b, 16 + get32(b, 16), 0x7FFFFFFF); }, 375},
    {"dxp headers table", true, [](auto &b) { put32(b, 36, 0x7FFFFFFF); }, 379},
    {"dxp records table", true, [](auto &b) { put32(b, 48, get32(b, 12) - 8); }, 382},
  };
  for (const auto &c : cases)
  {
    SCOPED_TRACE(c.what);
    vyxltest::start_log_capture();
    const std::string file = c.tex ? "p.dxp.bin" : "p.grp";
    const std::string path = tmp / ("res/" + file);
    write_pack(path, c.tex ? Pack{file, true, {{"a*", 64, 1, "DXT1", 8, 8}, {"b*", 32, 2, "DXT1", 8, 8}}}
                           : Pack{file, false, {{"a", 64, 1}, {"b", 32, 2}}});
    std::vector<uint8_t> b = bytes(path);
    c.mutate(b);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(b.data()), b.size());
    gameres::PackList packs;
    EXPECT_EQ(load(file, c.tex, packs), c.check == 0 ? 1 : 0);
    if (c.check > 0)
    {
      EXPECT_EQ(vyxltest::count_logged("file is corrupted: " + path + " (" + std::to_string(c.check) + ")"), 1);
    }
    else
    {
      EXPECT_EQ(vyxltest::count_logged("file is corrupted"), 0);
    }
  }
}

TEST_F(GameResPackLoadTest, DamagedDataRangesBecomeEmpty)
{
  const std::string path = tmp / "res/p.grp";
  write_pack(path, {"p.grp", false, {{"a", 64, 1}, {"b", 32, 2}, {"c", 16, 3}}});
  std::vector<uint8_t> b = bytes(path);
  const uint32_t entries = get32(b, 32);
  put32(b, entries + 12 + 4, 20); // b's data inside the directory
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(b.data()), b.size());
  gameres::PackList packs;
  ASSERT_EQ(load("p.grp", false, packs), 1);
  // b points into the directory, and a now seems to end before it starts
  EXPECT_EQ(packs[0]->res[1].size, 0);
  EXPECT_EQ(packs[0]->res[1].offset, 0);
  EXPECT_EQ(packs[0]->res[0].size, 0);
  EXPECT_EQ(packs[0]->res[2].size, 16);
  EXPECT_EQ(vyxltest::count_logged("corrupted res 1 <b>"), 1);
  EXPECT_EQ(vyxltest::count_logged("corrupted res 0 <a>"), 1);

  const std::string tpath = tmp / "res/p.dxp.bin";
  write_pack(tpath, {"p.dxp.bin", true, {{"a*", 64, 1, "DXT1", 8, 8}, {"b*", 32, 2, "DXT1", 8, 8}}});
  b = bytes(tpath);
  b.resize(b.size() - 1); // b* now ends past the file
  std::ofstream(tpath, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(b.data()), b.size());
  gameres::PackList tex;
  ASSERT_EQ(load("p.dxp.bin", true, tex), 1);
  EXPECT_EQ(tex[0]->texData[1].size, 0);
  EXPECT_EQ(tex[0]->texData[0].size, 64);
  EXPECT_EQ(vyxltest::count_logged("corrupted tex 1 <b*>"), 1);
}

TEST_F(GameResPackLoadTest, ListProblems)
{
  gameres::PackList g, t;
  EXPECT_FALSE(gameres::load_res_pack_list((tmp / "none.blk").c_str(), nullptr, g, t, false, nullptr));
  EXPECT_EQ(vyxltest::count_logged("cannot load res pack list: " + (tmp / "none.blk")), 1);
  // a missing pack is logged and left out; other parameters are ignored; no blocks is empty
  std::ofstream(tmp / "l.blk")
    << "ddsxTexPacks{\n  pack:i=3\n}\ngameResPacks{\n  pack:t=\"missing.grp\"\n  other:t=\"x.grp\"\n}\n";
  EXPECT_TRUE(gameres::load_res_pack_list((tmp / "l.blk").c_str(), nullptr, g, t, false, nullptr));
  EXPECT_EQ(vyxltest::count_logged("failed to open " + (tmp / "missing.grp")), 1);
  EXPECT_EQ(vyxltest::count_logged("x.grp"), 0);
  std::ofstream(tmp / "e.blk") << "x:i=1\n";
  EXPECT_TRUE(gameres::load_res_pack_list((tmp / "e.blk").c_str(), nullptr, g, t, false, nullptr));
  EXPECT_EQ(vyxltest::count_logged("loaded 0 grp(s) and 0 dxp(s) from " + (tmp / "e.blk")), 1);
}

TEST_F(GameResPackLoadTest, CacheFileGivenAsFile)
{
  const std::string oldRoot = tmp / "old", newRoot = tmp / "new", game = tmp / "game";
  write_version(oldRoot, old_version());
  write_version(newRoot, new_version());
  copy_tree(oldRoot, game);
  const std::string cacheFile = newRoot + "/res/grp_hdr.vromfs.bin";
  EXPECT_GT(patch_update_game_resources_from_vromfs(game.c_str(), cacheFile.c_str(), "res", nullptr, false,
              GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME),
    0);
  EXPECT_TRUE(bytes(game + "/res/a.grp") == expected_pack(oldRoot, newRoot, new_version()[0]));
  EXPECT_EQ(vyxltest::count_logged("new_vromfs_fn=" + cacheFile), 1);
  EXPECT_EQ(patch_update_game_resources_from_vromfs(game.c_str(), (tmp / "nothing").c_str(), "res", nullptr, false,
              GAME_RES_CACHE_NAME, GAME_RES_LIST_NAME),
    -1);
}
} // namespace
