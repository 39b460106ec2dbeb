// Purify and uninstall on a real install folder: exactly the extra files and folders go (with
// and without masks), descriptions, pack requests and version files stay; uninstall removes
// the package's files, what its archives unpacked and the folders left empty. A link to a
// folder outside survives both, and so does everything it leads to.

#include "KydUpdateKit.h"

using namespace kydtest;

namespace
{
class KydPurify : public ::testing::Test
{
protected:
  void SetUp() override
  {
    makeZip(tmp / "ui.zip", zipItems);
    p = makeTimedPackage(tmp / "pub", "game", "1.0",
      {{"a.txt", {"a", 1600000000}}, {"data/b.bin", {bytes(5000, 1), 1600000000}},
        {"packs/ui.zip", {KyTempDir::read(tmp / "ui.zip"), 1600000000}}},
      "--piece-length 16384 --tag bin=packs/*.zip");
    build(0);
  }

  // A fresh install n with its extras and links, the folder outside it outside/n.
  void build(int n)
  {
    const std::string install = "install" + std::to_string(n);
    outside = tmp / ("outside" + std::to_string(n));
    folder = tmp / (install + "/game");
    installCopy(p, folder, "game");
    for (const ZipItem &z : zipItems)
      tmp.write(install + "/game/packs/" + z.name, z.data);
    std::filesystem::copy_file(p.kyp, folder + "/game_old.kyp");
    // what does not belong to the package
    for (const char *f : {"extra.txt", "logs/x.log", "logs/keep1.log", "olddir/sub/f.dat", "saves/keep.dat",
           "requests/ui.rq2", "requests/ui.ver", "requests/note.txt", ".hidden", "game.kyp.resume"})
      tmp.write(install + "/game/" + f, f);
    std::filesystem::create_directories(folder + "/emptydir/inner");
    // a folder outside, reached through links inside
    std::filesystem::create_directories(outside + "/deep");
    std::ofstream(outside + "/o.txt") << "outside";
    std::ofstream(outside + "/deep/d.log") << "outside";
    std::filesystem::create_directory_symlink(outside, folder + "/outside");
    std::filesystem::create_directory_symlink(outside, folder + "/olddir/link.log");
    std::filesystem::create_symlink(outside + "/o.txt", folder + "/o.log");
  }

  void TearDown() override
  {
    if (HasFailure())
      for (const std::string &l : log.lines())
        fprintf(stderr, "log: %s\n", l.c_str());
  }

  // Runs one action on a fresh project of the folder and returns its completion event.
  std::string runAction(const std::function<void(IKyvane2DownloaderProject &)> &start,
    const std::function<void(IKyvane2DownloaderProject &)> &setUp = nullptr)
  {
    Recorder cb;
    LoaderPtr loader = makeSwarmLoader();
    IKyvane2DownloaderProject *project = loader->createProject("game", folder.c_str(), &cb);
    EXPECT_NE(project, nullptr);
    if (!project)
      return "";
    project->loadPackRequests((folder + "/requests").c_str());
    if (setUp)
      setUp(*project);
    start(*project);
    EXPECT_TRUE(cb.waitFor("terminated", 20000));
    for (const std::string &e : cb.milestones())
      if (e == "purifyDone" || e == "uninstallDone" || e.rfind("checkDone", 0) == 0)
        return e;
    return "none";
  }

  // Every file and folder left below the folder (links as themselves, never followed).
  std::set<std::string> left()
  {
    std::set<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder);
         it != std::filesystem::recursive_directory_iterator(); ++it)
      out.insert(it->path().lexically_relative(folder).string() + (it->is_symlink() ? "@" : it->is_directory() ? "/" : ""));
    return out;
  }

  void expectOutsideWhole()
  {
    EXPECT_EQ(KyTempDir::read(outside + "/o.txt"), "outside");
    EXPECT_EQ(KyTempDir::read(outside + "/deep/d.log"), "outside");
  }

  KyTempDir tmp;
  KyLogCapture log;
  Package p;
  std::string folder, outside;
  const std::vector<ZipItem> zipItems = {{"ui/menu.txt", "menu"}, {"ui/deep/logo.bin", bytes(3000, 9)}};
  const std::set<std::string> package = {"a.txt", "data/", "data/b.bin", "packs/", "packs/ui.zip", "packs/ui/",
    "packs/ui/menu.txt", "packs/ui/deep/", "packs/ui/deep/logo.bin", "game.kyp", "game_old.kyp"};
};

std::set<std::string> with(std::set<std::string> a, const std::set<std::string> &b)
{
  a.insert(b.begin(), b.end());
  return a;
}

TEST_F(KydPurify, KeepListRemovesEverythingElse)
{
  const char *keep[] = {"saves/keep.dat"};
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startPurify(keep, 1); }), "purifyDone");
  EXPECT_EQ(left(), with(package, {"saves/", "saves/keep.dat", "requests/", "requests/ui.rq2", "requests/ui.ver", ".hidden",
                                    "outside@", "o.log@", "olddir/", "olddir/link.log@"}));
  EXPECT_TRUE(log.has("File to clean: " + folder + "/extra.txt"));
  EXPECT_TRUE(log.has("Folder to clean: " + folder + "/emptydir/inner"));
  expectOutsideWhole();
}

TEST_F(KydPurify, EmptyMaskListIsTheFullMode)
{
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startPurify(nullptr, 0, nullptr, 0); }), "purifyDone");
  EXPECT_EQ(left(), with(package, {"requests/", "requests/ui.rq2", "requests/ui.ver", ".hidden", "outside@", "o.log@",
                                    "olddir/", "olddir/link.log@"}));
  expectOutsideWhole();
}

TEST_F(KydPurify, MasksRemoveOnlyWhatTheyMatch)
{
  struct Case
  {
    std::vector<const char *> masks, keepNames;
    std::set<std::string> gone;
    bool nothing;
  } cases[] = {
    // the descriptions match *.kyp and stay; keep names win over masks
    {{"*.log", "*.kyp"}, {"keep*.log"}, {"logs/x.log"}, false},
    {{"olddir*"}, {}, {"olddir/sub/f.dat", "olddir/sub/"}, false},
    {{"*.zip", "packs/ui/*"}, {}, {}, true}, // package files and archive contents are never candidates
    {{"nomatch*"}, {}, {}, true},
  };
  int n = 0;
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.masks[0]);
    build(++n);
    const std::set<std::string> before = left();
    log.clear();
    EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) {
      pr.startPurify(c.masks.data(), uint32_t(c.masks.size()), c.keepNames.data(), uint32_t(c.keepNames.size()));
    }),
      "purifyDone");
    std::set<std::string> want = before;
    for (const std::string &g : c.gone)
      want.erase(g);
    EXPECT_EQ(left(), want);
    EXPECT_EQ(log.has("Nothing to delete"), c.nothing);
    expectOutsideWhole();
  }
}

TEST_F(KydPurify, UninstallRemovesThePackageAndItsEmptyFolders)
{
  tmp.write("install0/game/data/user.txt", "the player's own");
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startUninstall(); }), "uninstallDone");
  EXPECT_EQ(left(), (std::set<std::string>{"data/", "data/user.txt", "game.kyp", "game_old.kyp", "extra.txt", "logs/",
                      "logs/x.log", "logs/keep1.log", "olddir/", "olddir/sub/", "olddir/sub/f.dat", "saves/",
                      "saves/keep.dat", "requests/", "requests/ui.rq2", "requests/ui.ver", "requests/note.txt", ".hidden",
                      "game.kyp.resume", "emptydir/", "emptydir/inner/", "outside@", "olddir/link.log@", "o.log@"}));
  EXPECT_TRUE(log.has("Removed file " + folder + "/packs/ui/menu.txt"));
  EXPECT_TRUE(log.has("Couldn't remove folder " + folder + "/data"));
  expectOutsideWhole();

  // again: everything is gone already
  log.clear();
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startUninstall(); }), "uninstallDone");
  for (const std::string &l : log.lines())
    EXPECT_EQ(l.rfind("Removed file", 0), std::string::npos) << l;
}

TEST_F(KydPurify, NeitherFollowsALinkThatLeadsOutside)
{
  // the package's folder "packs" is a link to a folder outside holding the same files
  std::filesystem::rename(folder + "/packs", tmp / "elsewhere");
  std::filesystem::create_directory_symlink(tmp / "elsewhere", folder + "/packs");
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startUninstall(); }), "uninstallDone");
  EXPECT_TRUE(exists(tmp / "elsewhere/ui.zip"));
  EXPECT_TRUE(exists(tmp / "elsewhere/ui/menu.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "/packs"));
  EXPECT_FALSE(exists(folder + "/a.txt"));
  const char *masks[] = {"*"};
  EXPECT_EQ(runAction([&](IKyvane2DownloaderProject &pr) { pr.startPurify(masks, 1, nullptr, 0); }), "purifyDone");
  EXPECT_TRUE(exists(tmp / "elsewhere/ui.zip"));
  EXPECT_TRUE(exists(tmp / "elsewhere/ui/deep/logo.bin"));
  EXPECT_TRUE(exists(folder + "/game.kyp"));
  EXPECT_TRUE(exists(folder + "/game_old.kyp"));
  expectOutsideWhole();
}
} // namespace
