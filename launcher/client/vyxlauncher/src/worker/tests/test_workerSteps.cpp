// The downloader worker's steps one by one: folders and the game bundle, the cache folders, the
// package status file, the unpack hook, the CDN configuration against the fake package
// master, the channel versions, the description renewal, and the statistics against a statsd
// listener.
#include <worker/downloaderProject.h>
#include <native/launcherState.h>
#include <native/statSender.h>
#include <native/textUtils.h>

#include <foundation/KyBencode.h>
#include <ioSys/vx_memIo.h>
#include <packages/KydFiles.h>
#include <util/vx_localization.h>

#include <vyxlFakeProject.h>
#include <vyxlGameKit.h>
#include <vyxlTestSupport.h>
#include <vyxlUdpListener.h>

#include <sys/stat.h>

using namespace vyxltest;
namespace fs = std::filesystem;

namespace
{
// Modification time in nanoseconds, or -1 when the file cannot be read by stat. Two failed calls
// compare equal, so a caller checking for "unchanged" must first know that the file exists.
int64_t mtime_of(const std::string &p)
{
  struct stat st;
  return stat(p.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
}

// The description path and the packs folder are derived from the download folder, so one
// setFolders call has to move the three of them. Relative folders are resolved against the
// launcher's base folder, which must therefore be set before the downloader is made.
TEST(WorkerFolders, DownloadFolderDescriptionAndPacksFolderMoveTogether)
{
  start_log_capture();
  set_launcher_base_folder(KyPath("/Apps/L"));
  DownloaderProject w;
  EXPECT_EQ(w.getDownloadFolder().str(), "/Apps/L");
  EXPECT_EQ(w.getPacksFolder().str(), "/Apps/L/content");
  w.setProject("game");
  // The ".." takes back "Game" before the path is stored: /Apps/L/Game/../Bundle.app becomes
  // /Apps/L/Bundle.app.
  w.setFolders(KyPath("Game/../Bundle.app"));
  EXPECT_EQ(w.getDownloadFolder().str(), "/Apps/L/Bundle.app");
  EXPECT_EQ(w.getKypPath().str(), "/Apps/L/Bundle.app/game.kyp");
  EXPECT_EQ(w.getPacksFolder().str(), "/Apps/L/Bundle.app/content");
  EXPECT_TRUE(logged_exactly("Packs folder is set to /Apps/L/Bundle.app/content"));
  // The same folder in other letter case: logged, nothing changes.
  start_log_capture();
  w.setFolders(KyPath("/APPS/l/bundle.APP"));
  EXPECT_EQ(w.getDownloadFolder().str(), "/Apps/L/Bundle.app");
  // The whole log is compared, so a second "Packs folder" line would fail here: it shows that the
  // packs folder was not set again.
  EXPECT_EQ(logged(), std::vector<std::string>{"Download folder is set to /APPS/l/bundle.APP"});
  // The base folder is global; an empty path keeps it from reaching later tests.
  set_launcher_base_folder(KyPath());
  set_log_filter_hook(nullptr);
}

// setupBundle makes the download folder and copies the information list and the icon into the
// bundle. A source left empty is logged and skipped, but a source that is named and missing makes
// the step fail.
TEST(WorkerFolders, GameBundleGetsItsInfoListAndIcon)
{
  start_log_capture();
  TempDir d;
  DownloaderProject w;
  w.setFolders(KyPath(d.path() + "/Game.app"));
  w.services().setGameBundlePath((d.path() + "/Game.app").c_str());
  w.services().setGameInfoPlistPath("");
  w.services().setGameIcnsPath("");
  EXPECT_TRUE(w.setupBundle());
  EXPECT_TRUE(KyFile::isFolder(d.path() + "/Game.app"));
  EXPECT_TRUE(logged_exactly("launcher.gameInfoPlist not specified"));
  EXPECT_TRUE(logged_exactly("launcher.gameIcns not specified"));

  const std::string plist = d.write("src/Info.plist", "<plist/>");
  const std::string icon = d.write("src/kalvorn.icns", "icon");
  w.services().setGameInfoPlistPath(plist.c_str());
  w.services().setGameIcnsPath(icon.c_str());
  ASSERT_TRUE(w.setupBundle());
  const std::string target = d.path() + "/Game.app/Contents/Info.plist";
  EXPECT_EQ(read_file(target), "<plist/>");
  EXPECT_EQ(read_file(d.path() + "/Game.app/Contents/Resources/kalvorn.icns"), "icon");
  // Unchanged: not written again.
  const int64_t before = mtime_of(target);
  // A pause of 20 ms, so that a rewritten file would get a visibly different modification time.
  usleep(20000);
  ASSERT_TRUE(w.setupBundle());
  EXPECT_EQ(mtime_of(target), before);

  // The bundle is complete by now, yet the missing source still fails the step: it is looked for
  // even when a copy is already in place.
  w.services().setGameIcnsPath((d.path() + "/src/missing.icns").c_str());
  EXPECT_FALSE(w.setupBundle());
  EXPECT_TRUE(logged_exactly("File " + d.path() + "/src/missing.icns doesn't exist"));
  // A download folder that cannot be made.
  d.write("blocker", "a file");
  // "blocker" is a regular file, so no folder can be made below it. This forces the failure
  // without depending on the permissions of the user who runs the test.
  w.setFolders(KyPath(d.path() + "/blocker/Game.app"));
  EXPECT_FALSE(w.setupBundle());
  EXPECT_TRUE(logged_exactly("Couldn't create download folder " + d.path() + "/blocker/Game.app"));
  // The settings still name the temporary folder, which goes away at the end of the test, so they
  // are emptied.
  w.services().setGameBundlePath("");
  w.services().setGameInfoPlistPath("");
  w.services().setGameIcnsPath("");
  set_log_filter_hook(nullptr);
}

// The same obstacle as above, met by the worker's own thread: the failed folder step ends the run,
// sets the status and the error text and leaves the run incomplete. The downloader has no loader
// here, so the run must stop before it would need one.
TEST(WorkerFolders, RunWithAFolderItCannotMakeReportsTheAccessError)
{
  start_log_capture();
  TempDir d;
  d.write("blocker", "a file");
  DownloaderProject w;
  w.setProject("game");
  w.setFolders(KyPath(d.path() + "/blocker/Game.app"));
  ASSERT_TRUE(w.start());
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(w.getStatusText(), "kyvane/error");
  // With no language table loaded the two keys stand for their texts, joined by a line break.
  EXPECT_EQ(w.getErrorText(), "kyvane/err_access_rights\nkyvane/err_access_rights_mac");
  EXPECT_TRUE(logged_exactly("Couldn't complete all nested actions"));
  EXPECT_FALSE(w.getComplete());
  set_log_filter_hook(nullptr);
}

// The tree holds a nested file, a top-level file, a hidden file and a link to a folder outside.
// Clearing must go down into real folders but remove the link itself, since following it would
// delete files that do not belong to the cache.
TEST(WorkerFolders, CacheFoldersAreEmptiedButStay)
{
  start_log_capture();
  TempDir d;
  TempDir outside;
  outside.write("precious.txt", "keep");
  d.write("cache/a/b/c.txt", "c");
  d.write("cache/top.txt", "t");
  d.write("cache/.hidden", "h");
  fs::create_symlink(outside.path(), d.path() + "/cache/a/link");
  DownloaderProject w;
  w.addCacheFolder((d.path() + "/cache").c_str());
  // A folder that does not exist is no error: the count of "Couldn't remove" lines stays 0 below.
  w.addCacheFolder((d.path() + "/missing").c_str());
  w.clearCacheFolders();
  EXPECT_TRUE(KyFile::isFolder(d.path() + "/cache"));
  // is_empty counts hidden entries too, so this also covers .hidden.
  EXPECT_TRUE(fs::is_empty(d.path() + "/cache"));
  // The link went, never what it leads to.
  EXPECT_EQ(read_file(outside.path() + "/precious.txt"), "keep");
  EXPECT_EQ(count_logged("Couldn't remove"), 0);
  set_log_filter_hook(nullptr);
}

// saveKypStatus writes one "file" block with path and size for each file of the attached project,
// into <project>.blk in the packs folder. It needs an attached project and an existing download
// folder; without either it logs the failure and goes on.
TEST(WorkerFiles, PackageStatusFile)
{
  start_log_capture();
  DownloadEnv env;
  // The second path is given with a backslash on purpose: the status file must hold forward
  // slashes, which the loop below checks.
  const GamePackage g = make_game(env.dir.path() + "/pub", "Game", "game", "1.0",
    {{"bin/game.exe", "exe"}, {"res\\pack.grp", "pack"}, {"readme.txt", "hello"}});
  DownloaderProject w(env.launcher);
  const std::string folder = env.dir.path() + "/inst/Game";
  w.setProject("game");
  w.setFolders(KyPath(folder));
  // No project yet: nothing written.
  w.saveKypStatus();
  EXPECT_TRUE(logged_exactly("Couldn't get .kyp status for loadProject game"));
  // The description has to lie in the download folder before the project is created from that
  // folder.
  fs::create_directories(folder);
  fs::copy_file(g.kypPath, folder + "/game.kyp");
  IKyvane2DownloaderProject *p = env.loader->createProject("game", folder.c_str(), &w.cbProxy);
  ASSERT_NE(p, nullptr);
  // From here the downloader has a project to take the file list from, so the same call that
  // failed above now writes the file.
  w.attachProject(p);
  w.saveKypStatus();
  const std::string blkPath = folder + "/content/game.blk";
  ASSERT_TRUE(exists(blkPath));
  EXPECT_TRUE(logged_exactly(blkPath + " saved"));
  DataBlock blk;
  ASSERT_TRUE(blk.load(blkPath.c_str()));
  std::map<std::string, int64_t> sizes;
  for (int i = 0; i < blk.blockCount(); i++)
  {
    const DataBlock *f = blk.getBlock(i);
    EXPECT_STREQ(f->getBlockName(), "file");
    const std::string path = f->getStr("path", "");
    EXPECT_EQ(path.find('\\'), std::string::npos) << path;
    sizes[path] = f->getInt64("size", -1);
    EXPECT_EQ(f->getBlockByName("tags"), nullptr) << "no tags, no block";
  }
  // The path may or may not begin with the package name; exactly one of the two forms must be
  // there.
  EXPECT_EQ(sizes.count("Game/bin/game.exe") + sizes.count("bin/game.exe"), 1u) << read_file(blkPath);
  // Three files in the package, three blocks: no block is doubled and nothing else is written.
  EXPECT_EQ(blk.blockCount(), 3);

  // A missing download folder: the content folder cannot be made, the save fails.
  w.setFolders(KyPath(env.dir.path() + "/nowhere/Game"));
  w.saveKypStatus();
  EXPECT_EQ(count_logged("Couldn't save " + env.dir.path() + "/nowhere/Game/content/game.blk"), 1);
  set_log_filter_hook(nullptr);
}

// The kind passed with an entry picks its folder in the bundle: 1 is Frameworks, 2 is MacOS, 3 is
// _CodeSignature, and 0 or an unknown kind such as 7 is Resources. Before the first entry placed
// in Frameworks the files of earlier installs are removed there, once for each callback object.
TEST(WorkerFiles, UnpackHookPlacesBundleFilesAndCleansOnce)
{
  start_log_capture();
  TempDir d;
  const std::string bundle = d.path() + "/Game.app";
  DownloaderProject w;
  w.services().setGameBundlePath(bundle.c_str());
  d.write("Game.app/Contents/Frameworks/old.dylib", "old");
  d.write("Game.app/Contents/Frameworks/sub/old2.dylib", "old");
  d.write("Game.app/Contents/Resources/keep.png", "keep");
  // The text is copied by its length before the string is released, because the caller owns the
  // returned reference. A null answer becomes "(none)", which no valid path can equal.
  auto translate = [](DownProjectCb &cb, const char *entry, int kind) {
    IKyvane2String *s = cb.translateUnpackPath("unused", entry, kind);
    std::string out = s ? std::string(s->getText(), s->getLength()) : std::string("(none)");
    kyRelease(s);
    return out;
  };
  {
    // One object stands for one step. It remembers which folders it has cleaned, so the order of
    // the calls in this block matters.
    DownProjectCb cb(w);
    EXPECT_EQ(translate(cb, "a.dylib", 1), bundle + "/Contents/Frameworks/a.dylib");
    EXPECT_FALSE(exists(bundle + "/Contents/Frameworks/old.dylib"));
    EXPECT_FALSE(exists(bundle + "/Contents/Frameworks/sub/old2.dylib"));
    EXPECT_TRUE(KyFile::isFolder(bundle + "/Contents/Frameworks/sub")); // folders stay
    // old.dylib and sub/old2.dylib: the cleaning goes into subfolders but removes files alone.
    EXPECT_EQ(count_logged("Removed obsolete file "), 2);
    // The first file placed is not removed when the second comes.
    d.write("Game.app/Contents/Frameworks/a.dylib", "new");
    EXPECT_EQ(translate(cb, "b.dylib", 1), bundle + "/Contents/Frameworks/b.dylib");
    EXPECT_EQ(read_file(bundle + "/Contents/Frameworks/a.dylib"), "new");
    // A first install: MacOS is made, nothing to clean, and what lands there stays.
    EXPECT_EQ(translate(cb, "Kalvorn", 2), bundle + "/Contents/MacOS/Kalvorn");
    // The hook makes the MacOS folder itself, before any file is written there.
    EXPECT_TRUE(KyFile::isFolder(bundle + "/Contents/MacOS"));
    d.write("Game.app/Contents/MacOS/Kalvorn", "exe");
    EXPECT_EQ(translate(cb, "helper", 2), bundle + "/Contents/MacOS/helper");
    EXPECT_EQ(read_file(bundle + "/Contents/MacOS/Kalvorn"), "exe");
    EXPECT_EQ(translate(cb, "a/b/c", 0), bundle + "/Contents/Resources/a/b/c");
    // For a nested entry the hook gives the path but does not make the folders in between.
    EXPECT_FALSE(exists(bundle + "/Contents/Resources/a"));
    EXPECT_EQ(translate(cb, "x.png", 7), bundle + "/Contents/Resources/x.png");
    EXPECT_EQ(translate(cb, "CodeResources", 3), bundle + "/Contents/_CodeSignature/CodeResources");
    // Resources is not cleaned, although several entries have been placed there by now.
    EXPECT_EQ(read_file(bundle + "/Contents/Resources/keep.png"), "keep");
    EXPECT_EQ(translate(cb, nullptr, 0), "(none)");
    EXPECT_TRUE(logged_exactly("In-archive path is NULL"));
    // Four ways out of the bundle: a leading "..", an absolute path, a home folder, and a ".."
    // that climbs out later. In the last one "a/.." cancels itself and the second ".." leaves the
    // root. Each gets no path at all, not a corrected one.
    for (const char *bad : {"../evil", "/etc/passwd", "~root/x", "a/../../b"})
      EXPECT_EQ(translate(cb, bad, 0), "(none)") << bad;
  }
  // The next step's object cleans again before its first framework.
  DownProjectCb next(w);
  EXPECT_EQ(translate(next, "c.dylib", 1), bundle + "/Contents/Frameworks/c.dylib");
  // The file the earlier object kept is removed now, which shows that the memory of what was
  // cleaned belongs to the object and not to the downloader.
  EXPECT_FALSE(exists(bundle + "/Contents/Frameworks/a.dylib"));
  // With no step attached the proxy answers none.
  IKyvane2String *none = w.cbProxy.translateUnpackPath("x", "a", 0);
  EXPECT_EQ(none, nullptr);
  w.services().setGameBundlePath("");
  set_log_filter_hook(nullptr);
}

// ---- the CDN configuration

struct CdnCase
{
  // Shown in the failure messages to tell which row failed.
  const char *name;
  const char *reply; // null: the service answers HTTP 500
  // False when the reply must be ignored as a whole and the defaults stay.
  bool parsed;
  std::set<std::string> trackers;
  std::vector<std::pair<std::string, int32_t>> seeds; // url, tier
  // Seeds that must be marked as highband; they count in the loader's seed list together with the
  // ordinary ones.
  std::set<std::string> highSeeds;
  // The two speed limits the loader ends up with. Rows whose reply does not name them expect
  // 1024000 and 2097152.
  uint32_t minSpeed, goodSpeed;
};

// Each row answers the configuration request in its own way and checks what reaches the loader. A
// field that is absent, or an empty tracker list, keeps its default; a reply without the exact
// status "OK" changes nothing.
TEST(CdnConfig, RepliesAndWhatTheLoaderGets)
{
  const std::set<std::string> builtIn = built_in_trackers(LauncherServices());
  EXPECT_EQ(builtIn,
    (std::set<std::string>{"http://retracker.kalvorn.example/announce", "udp://tracker.kalvorn.example:27022/announce"}));
  // In "everything" the trackers replace the built-in ones and the doubled t1 is taken once. Tiers
  // below 1 are raised to 1, so 0 and -2 both give 1 while 3 stays, and the seed with an empty
  // address is dropped: three ordinary seeds and one high seed make four.
  const CdnCase cases[] = {
    {"ok alone", "{\"status\":\"OK\"}", true, builtIn, {}, {}, 1024000, 2097152},
    {"everything",
      "{\"status\":\"OK\",\"trackers\":[\"http://t2/announce\",\"http://t1/announce\",\"http://t1/announce\"],"
      "\"high_seeds\":[\"http://h/\"],\"seeds\":[{\"tier\":0,\"url\":\"http://u1/\"},{\"tier\":3,\"url\":\"http://u2/\"},"
      "{\"tier\":-2,\"url\":\"http://u3/\"},{\"tier\":2,\"url\":\"\"}],\"speed_min\":100,\"speed_good\":200}",
      true, {"http://t1/announce", "http://t2/announce"}, {{"http://u1/", 1}, {"http://u3/", 1}, {"http://u2/", 3}},
      {"http://h/"}, 100, 200},
    {"empty trackers", "{\"status\":\"OK\",\"trackers\":[],\"speed_min\":5}", true, builtIn, {}, {}, 5, 2097152},
    {"lower case ok", "{\"status\":\"ok\",\"seeds\":[{\"tier\":1,\"url\":\"http://x/\"}]}", false, builtIn, {}, {}, 1024000,
      2097152},
    {"not json", "<html>", false, builtIn, {}, {}, 1024000, 2097152},
    {"server down", nullptr, false, builtIn, {}, {}, 1024000, 2097152},
  };
  for (const CdnCase &c : cases)
  {
    // The log and the whole environment start again for each row, so trackers, seeds and counts of
    // an earlier row cannot satisfy a later one.
    start_log_capture();
    DownloadEnv env;
    DownloaderProject w(env.launcher);
    w.setProject("game");
    w.setTag("beta");
    if (c.reply)
    {
      testhttp::Reply r;
      r.body = c.reply;
      env.services.answer("/launcher/cdn_conf.php", r);
    }
    else
      env.services.answerHttpStatus("/launcher/cdn_conf.php", 500);
    // Even a failed or unreadable reply lets the setup succeed: the download can go on with the
    // defaults. Closing the launcher is the case that returns false, tested further down.
    EXPECT_TRUE(w.setupKyload()) << c.name;
    const std::vector<testhttp::Request> asked = env.services.requestsTo("/launcher/cdn_conf.php");
    // One request for one setup: an error reply is not followed by a second try.
    ASSERT_EQ(asked.size(), 1u) << c.name;
    EXPECT_EQ(asked[0].method, "POST");
    EXPECT_TRUE(asked[0].tls) << "the package master's scheme, https";
    EXPECT_NE(asked[0].body.find("project=game"), std::string::npos);
    EXPECT_NE(asked[0].body.find("tag=beta"), std::string::npos);
    KydLoader &l = env.kydLoader();
    EXPECT_EQ(l.getGlobalTrackers(), c.trackers) << c.name;
    // The total catches seeds that should have been dropped, which the lookups below would not
    // notice.
    EXPECT_EQ(l.getSeeds().size(), c.seeds.size() + c.highSeeds.size()) << c.name;
    for (const auto &s : c.seeds)
    {
      // -1 is no tier a row expects, so a lookup that fails to fill it in is seen.
      int32_t tier = -1;
      EXPECT_TRUE(l.getSeeds().findTier(s.first, tier)) << c.name << " " << s.first;
      EXPECT_EQ(tier, s.second) << c.name << " " << s.first;
    }
    for (const std::string &h : c.highSeeds)
      EXPECT_TRUE(l.getSeeds().isHighband(h)) << c.name;
    EXPECT_EQ(l.getMinSpeed(), c.minSpeed) << c.name;
    EXPECT_EQ(l.getDesiredSpeed(), c.goodSpeed) << c.name;
    // Of the rows that are not taken, this picks the one whose reply is valid JSON with the wrong
    // status. Its status text "ok" is repeated in the log line, with nothing between the brackets.
    if (!c.parsed && c.reply && c.reply[0] == '{')
    {
      EXPECT_EQ(count_logged("CDN config error: ok ()"), 1) << c.name;
    }
    // Error 22 is curl's code for an HTTP status of 400 or more, here the 500.
    if (!c.reply)
    {
      EXPECT_EQ(count_logged("A curl error 22 occured"), 1);
    }
  }
  set_log_filter_hook(nullptr);
}

// A bare host gets https; a scheme and a port that are given stay. Whatever path the address has
// is replaced, so "/x/y" does not appear in the result.
TEST(CdnConfig, AddressAndNoTagField)
{
  EXPECT_EQ(cdn_config_url("kypmaster.kalvorn.example"), "https://kypmaster.kalvorn.example/launcher/cdn_conf.php");
  EXPECT_EQ(cdn_config_url("localhost:8443"), "https://localhost:8443/launcher/cdn_conf.php");
  EXPECT_EQ(cdn_config_url("http://h:80/x/y"), "http://h:80/launcher/cdn_conf.php");
  EXPECT_EQ(cdn_config_url("https://h/"), "https://h/launcher/cdn_conf.php");
  DownloadEnv env;
  DownloaderProject w(env.launcher);
  w.setProject("game");
  env.services.answer("/launcher/cdn_conf.php", testhttp::Reply{200, {}, "{\"status\":\"OK\"}"});
  EXPECT_TRUE(w.setupKyload());
  const std::vector<testhttp::Request> asked = env.services.requestsTo("/launcher/cdn_conf.php");
  ASSERT_EQ(asked.size(), 1u);
  // No tag was set, so the field is left out instead of being sent empty. The search is for the
  // bare letters, so the project name used here must not contain them.
  EXPECT_EQ(asked[0].body.find("tag"), std::string::npos);
}

// The reply would arrive after 3 s and the closing event comes after 0.3 s, so the request is
// still waiting when the launcher closes. setupKyload must then return false, with the loader left
// on its defaults.
TEST(CdnConfig, ClosingDuringTheRequestCancelsItAndKeepsTheDefaults)
{
  start_log_capture();
  DownloadEnv env;
  DownloaderProject w(env.launcher);
  w.setProject("game");
  testhttp::Reply slow{200, {}, "{\"status\":\"OK\",\"trackers\":[\"http://late/announce\"]}"};
  slow.delayMs = 3000;
  env.services.answer("/launcher/cdn_conf.php", slow);
  std::thread closer([] {
    usleep(300000);
    app_closing_event.set();
  });
  EXPECT_FALSE(w.setupKyload());
  // The thread must have ended before the event is reset; otherwise it could set the event
  // afterwards and every later wait for closing would see it.
  closer.join();
  app_closing_event.reset();
  KydLoader &l = env.kydLoader();
  // The tracker named in the slow reply must not be here.
  EXPECT_EQ(l.getGlobalTrackers(), built_in_trackers(env.launcher));
  EXPECT_EQ(l.getMinSpeed(), 1024000u);
  EXPECT_EQ(l.getDesiredSpeed(), 2097152u);
  set_log_filter_hook(nullptr);
}

// ---- channel versions and the description renewal

TEST(PackageMaster, ReleaseCandidateAgainstProduction)
{
  // compareTagVersions gives 1 when the first tag is newer, 0 when the versions are equal and -1
  // when it is older. -1 also covers no project, equal tags and an unknown first version, so a
  // caller choosing the first tag on 0 or more stays on the second in those cases.
  start_log_capture();
  DownloadEnv env;
  DownloaderProject w(env.launcher);
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), -1); // no project
  w.setProject("game");
  // An empty tag and a null tag are the same one, the production channel.
  EXPECT_EQ(w.compareTagVersions("", nullptr), -1);
  EXPECT_TRUE(logged_exactly("Tags are equal for project game, nothing to compare"));
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), -1); // rc unknown
  EXPECT_TRUE(logged_exactly("Couldn't get version for project game tag production-rc"));
  env.services.addPackage("game", "production-rc", "1.2.10");
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), 0); // production unknown: the rc is taken
  env.services.addPackage("game", "", "1.2.9");
  // Versions are compared part by part as numbers: 10 is more than 9, although as text "1.2.10"
  // would come before "1.2.9".
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), 1);
  EXPECT_TRUE(logged_exactly("Project game tag production-rc version 1.2.10"));
  // The empty production tag leaves two spaces in the line.
  EXPECT_TRUE(logged_exactly("Project game tag  version 1.2.9"));
  env.services.addPackage("game", "", "1.2.10");
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), 0);
  env.services.addPackage("game", "", "1.3");
  // The second part decides: 3 is more than 2, so the longer 1.2.10 is the older one.
  EXPECT_EQ(w.compareTagVersions("production-rc", ""), -1);

  // The run's choice: an equal or newer release candidate becomes the tag.
  struct Case
  {
    // The release candidate stays at 1.2.10 from above; the production version alone changes.
    const char *production;
    const char *line;
    const char *tag;
  } cases[] = {{"1.2.10", "Release candidate is same as production", "production-rc"},
    {"1.2.9", "Release candidate is newer than production", "production-rc"},
    {"1.3", "Release candidate is older than production", ""}};
  for (const Case &c : cases)
  {
    start_log_capture();
    // Publishing again under the same project and tag replaces the earlier version.
    env.services.addPackage("game", "", c.production);
    DownloaderProject run(env.session.get(), nullptr); // no loader: the run ends after the choice
    run.setProject("game");
    run.setFolders(KyPath(env.dir.path() + "/inst/Game"));
    // Without this switch the run would have no reason to compare the channels. It must be set
    // before start, since the worker reads it in its own thread.
    run.setUseReleaseCandidate(true);
    ASSERT_TRUE(run.start());
    // The tag is read after the run has ended, so the worker can no longer be changing it.
    ASSERT_TRUE(run.wait(10000));
    EXPECT_TRUE(logged_exactly(c.line)) << c.production;
    EXPECT_EQ(run.getTag(), c.tag);
    EXPECT_TRUE(logged_exactly(std::string("Tag is set to \"") + c.tag + "\""));
  }
  set_log_filter_hook(nullptr);
}

// updateKyp fetches the description, checks it, and then puts it in place, keeping the previous
// one as game_old.kyp. The stages below build on each other: each starts from the files the one
// before it left in the folder.
TEST(PackageMaster, DescriptionRenewal)
{
  start_log_capture();
  DownloadEnv env;
  const GamePackage v1 = make_game(env.dir.path() + "/pub1", "Game", "game", "1.0", {{"a.txt", "one"}});
  const GamePackage v2 = make_game(env.dir.path() + "/pub2", "Game", "game", "2.0", {{"a.txt", "two"}});
  DownloaderProject w(env.launcher);
  const std::string folder = env.dir.path() + "/inst/Game";
  w.setProject("game");
  w.setFolders(KyPath(folder));
  const std::string kyp = folder + "/game.kyp", old = folder + "/game_old.kyp";

  // Nothing published: the fetch fails and nothing is written.
  EXPECT_FALSE(w.isUpdateAvailable());
  EXPECT_FALSE(w.updateKyp());
  EXPECT_EQ(w.getStatusText(), "kyvane/error");
  EXPECT_EQ(w.getErrorText(), "kyvane/err_kyp_error");
  // A failed fetch must not leave an empty or partial description, which a later run would take
  // for an installed one.
  EXPECT_FALSE(exists(kyp));

  // A clean install.
  env.services.addPackageKyp("game", "", "1.0", v1.kyp);
  // Here the test makes the download folder itself, since updateKyp is called without the bundle
  // step that comes before it in a run.
  fs::create_directories(folder);
  ASSERT_TRUE(w.updateKyp());
  EXPECT_TRUE(logged_exactly("No previous .kyp file found, assuming it is a clean install"));
  EXPECT_EQ(read_file(kyp), v1.kyp);
  EXPECT_FALSE(exists(old));
  EXPECT_TRUE(logged_exactly("Downloader status: kyvane/downloading_kyp"));
  // The version is read again from the file on disk, so this also checks that the stored
  // description can be parsed.
  w.readInstalledVersion();
  EXPECT_EQ(w.getVersion(), "1.0");
  EXPECT_FALSE(w.isUpdateAvailable());

  // A damaged new description: the installed one stays, whole.
  env.services.addPackageKyp("game", "", "2.0", "d4:kypd7:project4:gameee");
  // The damaged text begins like bencode but breaks off: "4:kypd" is a four-letter key, its value
  // is the string "project", and the key "game" is left without a value. The version announced is
  // newer all the same, so the update is offered and the fetch has to refuse it.
  EXPECT_TRUE(w.isUpdateAvailable());
  EXPECT_FALSE(w.updateKyp());
  EXPECT_EQ(w.getErrorText(), "kyvane/err_kyp_format");
  EXPECT_EQ(read_file(kyp), v1.kyp);
  // The second kind of damage: text that fails at its first byte.
  env.services.addPackageKyp("game", "", "2.0", "not bencode at all");
  EXPECT_FALSE(w.updateKyp());
  EXPECT_EQ(read_file(kyp), v1.kyp);

  // The new one: the previous one is kept beside it.
  env.services.addPackageKyp("game", "", "2.0", v2.kyp);
  ASSERT_TRUE(w.updateKyp());
  EXPECT_EQ(read_file(kyp), v2.kyp);
  // Failed attempts in between have not disturbed the copy: what is kept is the last good
  // description.
  EXPECT_EQ(read_file(old), v1.kyp);
  EXPECT_EQ(old, KydFiles::getOldFileName(kyp).str());
  w.readInstalledVersion();
  EXPECT_EQ(w.getVersion(), "2.0");
  // The patcher finds nothing to patch: no respatch in the description.
  EXPECT_EQ(count_logged("Resource patcher"), 0);
  EXPECT_EQ(count_logged("Couldn't patch resources"), 0);

  // A description whose resource patch is no header cache: the patcher's own code and text are
  // logged, and the renewal still succeeds.
  const GamePackage v3 = make_game(env.dir.path() + "/pub3", "Game", "game", "3.0", {{"a.txt", "three"}});
  std::string patched = v3.kyp;
  // "3:kypd" is the three-letter key "kyp" followed by the d that opens its dictionary.
  const size_t at = patched.find("3:kypd");
  ASSERT_NE(at, std::string::npos);
  // The mark found above is 6 characters long, so the new key lands directly behind the opening d,
  // inside the dictionary. Its value "junk" has the 4 bytes that the log line reports as sz=4.
  patched.insert(at + 6, "8:respatch4:junk");
  env.services.addPackageKyp("game", "", "3.0", patched);
  ASSERT_TRUE(w.updateKyp());
  EXPECT_TRUE(logged_exactly("Couldn't patch resources: 1 failed to load new VROMFS sz=4"));
  // The description is stored byte for byte as it was fetched, with the unusable patch still in
  // it.
  EXPECT_EQ(read_file(kyp), patched);
  set_log_filter_hook(nullptr);
}

// ---- statistics

struct StatsFixture : ::testing::Test
{
  // Takes the datagrams the sender would send to a statistics server; the port is its own choice
  // and is handed to the sender in SetUp.
  UdpListener listener;
  // Held by pointer so that TearDown can end it at a fixed moment, after the sender has been shut
  // down.
  std::unique_ptr<DownloadEnv> env;
  void SetUp() override
  {
    start_log_capture();
    env = std::make_unique<DownloadEnv>();
    StatSender &s = get_stat_sender();
    s.configure("KalvornLauncher", "127.0.0.1", listener.port());
    ASSERT_TRUE(s.init());
    // The sender becomes ready some time after init returns. The loop waits up to 500 * 10 ms = 5
    // s; figures sent earlier could be lost and fail the tests at random.
    for (int i = 0; i < 500 && !s.isInitialized(); i++)
      usleep(10000);
    ASSERT_TRUE(s.isInitialized());
  }
  void TearDown() override
  {
    get_stat_sender().shutdown();
    env.reset();
    set_log_filter_hook(nullptr);
  }
  // Takes the datagrams received since the last call, so a bare sent() throws away what the next
  // check must not see. The common prefix is cut by length without being compared, and a datagram
  // shorter than it would make substr throw.
  std::vector<std::string> sent()
  {
    std::vector<std::string> out;
    for (const std::string &d : listener.receiveAll())
      out.push_back(d.substr(strlen("production.launcher.osx.")));
    return out;
  }
};

// Progress figures go out when the tick count is a multiple of 60, and what is sent depends on the
// project's state at that moment. The test sets the counter by hand instead of waiting.
TEST_F(StatsFixture, ProgressEverySixtiethTick)
{
  DownloaderProject w(env->launcher);
  w.setProject("game");
  FakeProject p;
  p.set(KydState::Downloading, nullptr);
  w.attachProject(&p);
  for (int i = 0; i < 10; i++)
    w.speedHistory.push(2048 * (i + 1), 1024);
  w.progressTicks = 59;
  w.sendProgressStats();
  EXPECT_TRUE(sent().empty());
  w.progressTicks = 60;
  w.sendProgressStats();
  // The 10 samples held: p2p (2 .. 20 KiB/s) averages 11 KiB/s.
  EXPECT_EQ(sent(),
    (std::vector<std::string>{"game.production.on_progress.download.speed.p2p.avg:+11|g",
      "game.production.on_progress.download.speed.http.avg:+1|g", "game.production.on_progress.download.occurences:1|c"}));
  p.set(KydState::Seeding, nullptr);
  // sendProgressStats does not advance the counter: it stays at 120 for the next calls, so each of
  // them is a tick that may send.
  w.progressTicks = 120;
  w.sendProgressStats();
  EXPECT_EQ(sent(), std::vector<std::string>{"game.production.on_progress.seed.occurences:1|c"});
  // The state is still Seeding, so this shows that a pause is counted in place of the state.
  p.paused = true;
  w.sendProgressStats();
  EXPECT_EQ(sent(), std::vector<std::string>{"game.production.on_progress.paused.occurences:1|c"});
  p.paused = false;
  p.set(KydState::Checking, nullptr);
  w.sendProgressStats();
  // Checking has no figure of its own, although the tick would allow one.
  EXPECT_TRUE(sent().empty());
  // The fake project is declared after w and is destroyed first, so it is detached while it still
  // exists.
  w.attachProject(nullptr);
}

// A deploy is recorded in the registry when it starts and removed when it is done, so that time,
// traffic and type survive a launcher that is closed halfway. The first part goes through the
// types, the second through an interrupted deploy.
TEST_F(StatsFixture, DeployRecordAcrossTwoSessions)
{
  DownloaderProject w(env->launcher);
  w.setProject("game");
  // The project's record is kept under the MD5 of its name in hexadecimal.
  EXPECT_EQ(w.getDeployKeyName(), md5_hex_text("game").str());
  const std::string key = std::string(DEFAULT_REGISTRY_KEY) + "\\" + w.getDeployKeyName();

  struct Kind
  {
    // The three flags decide the type: an update wins with a new description, a download with a
    // new description is a clean install, a download without one is a repair, and none of them is
    // unknown.
    bool download, update, updateKyp;
    const char *type;
  } kinds[] = {{false, true, true, "update"}, {true, false, true, "clean_install"}, {true, false, false, "repair"},
    {false, false, false, "unknown"}};
  for (const Kind &k : kinds)
  {
    w.sendDeployStartStats(k.download, k.update, k.updateKyp);
    EXPECT_EQ(registry_get_string(key.c_str(), "gameDeployType", ""), k.type);
    EXPECT_EQ(sent(),
      std::vector<std::string>{std::string("game.production.on_start.deploy.") + k.type + ".occurences:1|c"});
    w.sendDeployDoneStats();
    EXPECT_FALSE(registry_value_exists(key.c_str(), "gameDownloadTime"));
    // Drops the figures of the finished deploy, so the next round compares its own start alone.
    sent();
  }

  // Interrupted after 3 MiB, finished in the next session with 2 MiB more.
  w.sendDeployStartStats(true, false, true);
  EXPECT_TRUE(logged_exactly("This is a new deploy"));
  sent();
  // The running total comes back: 3 << 20 = 3145728 bytes, the figure the continued deploy logs
  // below.
  EXPECT_EQ(w.addDeployTraffic(3 << 20), 3 << 20);
  registry_reset(); // the next launcher run reads the file again
  registry_set_file_path(env->dir.path() + "/registry.blk");
  // These flags would mean "update", but the record found wins: an interrupted clean install is
  // still one when it is continued.
  w.sendDeployStartStats(false, true, true);
  EXPECT_EQ(count_logged("Continuing previously aborted deploy. Restored values are downloadTime: "), 1);
  EXPECT_EQ(count_logged("downloadTraffic: 3145728, deployType: clean_install"), 1);
  EXPECT_EQ(sent(), std::vector<std::string>{"game.production.on_start.deploy.clean_install.occurences:1|c"});
  w.addDeployTraffic(2 << 20);
  // 3 MiB from the record and 2 MiB added now are 5 MiB, sent as 5120 KiB.
  w.sendDeployDoneStats(); // the session of this loader downloaded nothing
  const std::vector<std::string> done = sent();
  ASSERT_EQ(done.size(), 2u);
  // The time depends on how long the test took, so the name is compared without the figure.
  EXPECT_EQ(done[0].rfind("game.production.on_done.deploy.clean_install.time:", 0), 0u) << done[0];
  EXPECT_EQ(done[1], "game.production.on_done.deploy.clean_install.size:+5120|g");
  EXPECT_TRUE(logged_exactly("game done"));
  EXPECT_FALSE(registry_value_exists(key.c_str(), "gameDeployType"));

  // A deploy done without a record sends nothing but still logs.
  w.sendDeployDoneStats();
  EXPECT_TRUE(sent().empty());
  // Four rounds above, the continued deploy and this last call make six.
  EXPECT_EQ(count_logged("game done"), 6);
}

// Figures for a finished download and for the end of the session. The nine datagrams of the first
// part are the count, the time, the size and six speeds, in that order.
TEST_F(StatsFixture, CompletionAndShutdown)
{
  DownloaderProject w(env->launcher);
  w.setProject("game");
  // A start 7 s ago gives the session a length; the exact figure is not checked, as a second may
  // pass in between.
  set_download_start_time(int64_t(time(nullptr)) - 7);
  w.sendDownloadDoneStats("repair");
  std::vector<std::string> s = sent();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[0], "game.production.on_done.deploy.repair.occurences:1|c");
  EXPECT_EQ(s[1].rfind("game.production.on_done.session.download.time:", 0), 0u);
  EXPECT_EQ(s[2], "game.production.on_done.session.download.size:+0|g");
  for (size_t i = 3; i < 9; i++)
    EXPECT_NE(s[i].find(".session.download.speed."), std::string::npos);
  EXPECT_EQ(s[3], "game.production.on_done.session.download.speed.p2p.avg:+0|g"); // empty history: 0

  // Shutdown with no project: nothing.
  w.sendShutdownStats();
  EXPECT_TRUE(sent().empty());
  // With one, once it reports Idle, and no torrent session yet: nothing either.
  FakeProject p;
  w.attachProject(&p);
  // The shutdown figures wait for the project to become idle. The fake one reports no states, so
  // the event is set by hand to let the call through.
  w.idleEvent.set();
  w.sendShutdownStats();
  EXPECT_TRUE(sent().empty());
  // With a torrent session: its totals.
  ASSERT_NE(env->kydLoader().getSession(), nullptr);
  w.sendShutdownStats();
  s = sent();
  ASSERT_EQ(s.size(), 4u);
  // Shutdown concerns the launcher and not one game, so these names carry neither project nor
  // channel.
  EXPECT_EQ(s[0], "on_shutdown.occurences:1|c");
  EXPECT_EQ(s[1], "on_shutdown.session.upload.size:+0|g");
  EXPECT_EQ(s[2], "on_shutdown.session.download.size:+0|g");
  EXPECT_EQ(s[3].rfind("on_shutdown.session.time:", 0), 0u);
  EXPECT_TRUE(logged_exactly("Total download (KiB): 0; Total upload: 0"));
  // A second shutdown (the launcher's exit after a run without seeding): nothing more.
  w.sendShutdownStats();
  EXPECT_TRUE(sent().empty());
  w.attachProject(nullptr);

  // With no project set the buckets begin with the empty prefix.
  set_stat_bucket_prefix("");
  DownloaderProject none(env->launcher);
  // The empty prefix is set on both sides of the construction, so the name expected below does not
  // depend on what making a downloader does to it.
  set_stat_bucket_prefix("");
  none.sendDownloadDoneStats("unknown");
  s = sent();
  ASSERT_FALSE(s.empty());
  // The dot that follows the prefix is kept even when the prefix is empty.
  EXPECT_EQ(s[0], ".on_done.deploy.unknown.occurences:1|c");
}
} // namespace

namespace
{
// ---- the proxy and the update callback

class RecordingCb final : public DownProjectCb
{
public:
  using DownProjectCb::DownProjectCb;
  // The first argument is the new state and the second the previous one, recorded in that order.
  void onStateChanged(int32_t n, int32_t p) override
  {
    events.push_back("state " + std::to_string(n) + " " + std::to_string(p));
  }
  void onProgress(float) override { events.push_back("progress"); }
  void onError(int32_t code) override { events.push_back("error " + std::to_string(code)); }
  void onTorrentPause(bool) override { events.push_back("pause"); }
  // Recorded so that the test can show that this event does not come through the proxy.
  void onCompareDone(const IKyvane2Strings *) override { events.push_back("compare"); }
  std::vector<std::string> events;
};

TEST(ProjectCallbacks, ProxyForwardsToTheAttachedStepOnly)
{
  start_log_capture();
  DownloaderProject w;
  ProjectCbProxy &proxy = w.cbProxy;
  // With no step attached there is nobody to poll for.
  EXPECT_FALSE(proxy.wantsPolling());
  // Nothing attached: events are dropped, the idle event still follows the state.
  proxy.onStateChanged(4, 0);
  EXPECT_FALSE(w.idleEvent.isSet());
  // State 0 is Idle: entering it sets the event and leaving it clears the event, with or without a
  // step attached.
  proxy.onStateChanged(0, 4);
  EXPECT_TRUE(w.idleEvent.isSet());
  RecordingCb cb(w);
  w.attachCallback(&cb);
  proxy.onStateChanged(1, 0);
  EXPECT_FALSE(w.idleEvent.isSet());
  proxy.onProgress(5.f);
  proxy.onError(8);
  proxy.onTorrentPause(true); // the window's pause button, not the step
  proxy.onTorrentPause(false);
  proxy.onCompareDone(nullptr);
  // Detached before cb goes away; the error sent next must not reach it.
  w.attachCallback(nullptr);
  proxy.onError(9);
  // The pause and compare events are missing because the proxy does not pass them on, and error 9
  // because the step was detached by then.
  EXPECT_EQ(cb.events, (std::vector<std::string>{"state 1 0", "progress", "error 8"}));
  // Both calls log the button as enabled: once the pause or the resume has taken effect, it can be
  // pressed again.
  EXPECT_EQ(count_logged("GUI element \"pauseButton\": enable = yes"), 2);
  set_log_filter_hook(nullptr);
}

TEST(ProjectCallbacks, UpdateStepStatesAndErrors)
{
  start_log_capture();
  TempDir d;
  registry_reset();
  // Starting a download writes a deploy record, so the registry is pointed at a file in the
  // temporary folder.
  registry_set_file_path(d.path() + "/registry.blk");
  DownloaderProject w;
  w.setProject("game");
  w.setFolders(KyPath(d.path() + "/Game.app"));
  {
    UpdateCb cb(w, true, false, true);
    // Starting the step's action stops the one before (a seeding run's): its end, and its way
    // to idle, come first and are not this step's end.
    cb.onTerminated();
    cb.onStateChanged(0, 6);
    cb.onStateChanged(2, 0);
    cb.onStateChanged(1, 2);
    // The early onTerminated was ignored: the step had not yet begun its own work, and setting the
    // event here would end it at once.
    EXPECT_FALSE(cb.terminatedEvent.isSet());
    EXPECT_EQ(w.getStatusText(), "kyvane/checking_files");
    EXPECT_TRUE(logged_exactly("Project state changed from 2 to 1"));
    // One for each of the three state changes above: the button is hidden outside a download.
    EXPECT_EQ(count_logged("GUI element \"pauseButton\": display = hide"), 3);
    // A check of a complete game says so and stays at 100: its percentages are no download's.
    w.setProgress(100);
    // The progress of 100 set just before marks the game as complete; that is what makes this
    // check keep its progress and ignore the 30 below.
    cb.onStateChanged(1, 6);
    cb.onProgress(30.f);
    EXPECT_EQ(w.getStatusText(), "kyvane/checking_files");
    EXPECT_EQ(w.getProgress(), 100u);
    cb.onStateChanged(4, 1);
    EXPECT_EQ(w.getProgress(), 0u) << "a download after the check starts from 0";
    cb.onProgress(30.f);
    EXPECT_EQ(w.getProgress(), 30u);
    EXPECT_EQ(w.getStatusText(), "kyvane/downloading");
    EXPECT_EQ(count_logged("GUI element \"pauseButton\": display = yes"), 1);
    EXPECT_EQ(count_logged("This is a new deploy"), 1);
    // Terminated: a later state change is only logged.
    cb.onTerminated();
    w.setStatusText("before");
    cb.onStateChanged(4, 0);
    EXPECT_EQ(w.getStatusText(), "before");
    // The count is still 1, so the late change to Downloading did not open a second deploy.
    EXPECT_EQ(count_logged("This is a new deploy"), 1);
    // Network figures: the status line with speed and time left, and the speed texts.
    KydDownloadStats s;
    // The status line shows the sum: 600000 / 1048576 = 0.57, written as 0.6 MiB/s.
    s.p2pDownloadSpeed = 300000;
    s.httpDownloadSpeed = 300000;
    s.eta = 93784;
    cb.onNetStatus(s);
    EXPECT_EQ(w.getStatusText(), "kyvane/downloading 0.6 MiB/s, ETA: 1 d 2 h");
    EXPECT_EQ(w.getSpeedInfo().downTotal, "0.6 MiB/s");
  }
  struct Case
  {
    // Codes 3 and 0 have no text of their own: the earlier error stays, but the status still
    // changes and the step still fails.
    int32_t code;
    const char *error;
  } cases[] = {{1, "kyvane/err_access_rights\nkyvane/err_access_rights_mac"}, {2, "kyvane/err_free_space"},
    {5, "kyvane/err_disk_msg"}, {3, "unchanged"}, {8, "kyvane/err_no_sources"}, {0, "unchanged"}};
  for (const Case &c : cases)
  {
    w.setError("unchanged");
    w.setStatusText("");
    // A new step for each code, because the first error finishes a step for good.
    UpdateCb cb(w, false, true, true);
    cb.onError(c.code);
    EXPECT_EQ(w.getErrorText(), c.error) << c.code;
    EXPECT_EQ(w.getStatusText(), "kyvane/error");
    EXPECT_FALSE(cb.getResult());
    EXPECT_TRUE(cb.wait()) << "the step is finished";
    EXPECT_TRUE(logged_exactly("An error " + std::to_string(c.code) + " occured"));
  }
  // The access error names the folder, which is never read as a pattern.
  const char csv[] = "<ID|readonly|noverify>;<English>\nkyvane/err_access_rights;No access to %s.\n";
  MemGeneralLoadCB stream(csv, int(sizeof(csv) - 1));
  ASSERT_TRUE(load_localization_csv(stream, "English"));
  // The folder name holds %s and %n. If the filled text were used as a pattern again, they would
  // be replaced or read as a format.
  w.setFolders(KyPath(d.path() + "/100%s%n"));
  UpdateCb cb(w, true, false, false);
  cb.onError(1);
  // The second key is not in this small table, so it stands for itself.
  EXPECT_EQ(w.getErrorText(), "No access to " + d.path() + "/100%s%n.\nkyvane/err_access_rights_mac");
  shutdown_localization();
  registry_reset();
  set_log_filter_hook(nullptr);
}
} // namespace
