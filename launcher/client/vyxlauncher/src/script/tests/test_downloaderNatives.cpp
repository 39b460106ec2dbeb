// The downloader control natives over a worker that runs nothing: its settings and values as
// the script sets and reads them, the start, the pause before a project exists, and the
// installed description's version through a real session.
#include <scriptKit.h>

#include <packages/KydDownloadStats.h>
#include <session/Kyvane2Session.h>

using namespace scripttest;

namespace
{
struct DownloaderNatives : ScriptTest
{
  // The worker is in place before the machine opens, so start_downloader_project() finds it there.
  void SetUp() override
  {
    ScriptTest::SetUp();
    addWorker();
    ASSERT_TRUE(open());
  }
};
} // namespace

TEST_F(DownloaderNatives, SettingsAndValuesRoundTrip)
{
  const std::string inst = dir.path() + "/inst/Game";
  // The calls build on each other, so the order of the table matters: a getter reads what the
  // calls above it left. The description's path follows from folder and project, giving
  // inst/Game/game.kyp, until set_kyp_path() replaces it. Paths come back with forward slashes and
  // no slash at the end: p\q/ reads as p/q.
  struct
  {
    std::string call;
    std::string shown;
  } cases[] = {
    {"::set_download_folder(" + quoted(inst + "/") + ")", "null"},
    {"::get_download_folder()", quoted(inst)},
    {"::set_project(\"game\")", "null"},
    {"::get_project()", "\"game\""},
    {"::get_kyp_path()", quoted(inst + "/game.kyp")},
    {"::set_kyp_path(\"k\\\\game.kyp\")", "null"},
    {"::get_kyp_path()", "\"k/game.kyp\""},
    {"::set_packs_folder(\"p\\\\q/\")", "null"},
    {"::get_packs_folder()", "\"p/q\""},
    {"::set_tag(\"beta\")", "null"},
    {"::get_tag()", "\"beta\""},
    {"::get_use_release_candidate()", "false"},
    {"::set_use_release_candidate(1)", "null"},
    {"::get_use_release_candidate()", "true"},
    {"::get_check_game_update()", "true"},
    {"::set_check_game_update(0)", "null"},
    {"::get_check_game_update()", "false"},
    {"::get_version()", "\"\""},
    {"::get_status()", "\"\""},
    {"::set_error(\"kyvane/some_error\")", "null"},
    {"::get_error()", "\"kyvane/some_error\""},
    {"::set_error(\"\")", "null"},
    {"::get_error()", "\"\""},
    {"::get_progress()", "0"},
    {"::get_complete()", "false"},
    {"::set_seeding_on(false)", "null"},
    // the project's name is a plain name: another is refused and nothing changes
    {"::set_project(\"../evil\")", "null"},
    {"::get_project()", "\"game\""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(eval(c.call), c.shown) << c.call;
  // The table only shows that set_seeding_on() returns null; the worker itself tells that the
  // value arrived.
  EXPECT_FALSE(worker->getSeedingOn());
  EXPECT_EQ(eval("::add_cache_folder(\"cache/../cache2\")"), "null");
  EXPECT_EQ(worker->getCacheFolders().size(), 1u);
}

TEST_F(DownloaderNatives, ProgressAndTransferFigures)
{
  // Progress is held to 0..100: 250 reads as 100, -5 as 0, and 42 passes unchanged.
  worker->setProgress(250);
  EXPECT_EQ(eval("::get_progress()"), "100");
  worker->setProgress(-5);
  EXPECT_EQ(eval("::get_progress()"), "0");
  worker->setProgress(42);
  EXPECT_EQ(eval("::get_progress()"), "42");

  EXPECT_EQ(eval("::get_seeds_total()"), "\"0\"");
  KydDownloadStats s;
  s.p2pPeers = 3;
  s.httpPeers = 2;
  s.p2pDownloadSpeed = 2048;
  s.httpDownloadSpeed = 1024;
  s.uploadSpeed = 0;
  worker->setSpeedInfo(&s);
  EXPECT_EQ(eval("::get_p2p_seeds()"), "\"3\"");
  EXPECT_EQ(eval("::get_http_seeds()"), "\"2\"");
  EXPECT_EQ(eval("::get_seeds_total()"), "\"5\"");
  // The expected texts come from the worker, so these checks pin which figure a native returns,
  // not how it is written.
  const TransferStatsTexts t = worker->getSpeedInfo();
  EXPECT_EQ(eval("::get_down_speed_total()"), quoted(t.downTotal));
  EXPECT_EQ(eval("::get_down_speed_p2p()"), quoted(t.downP2p));
  EXPECT_EQ(eval("::get_down_speed_http()"), quoted(t.downHttp));
  EXPECT_EQ(eval("::get_up_speed_total()"), quoted(t.upTotal));
  // If these two texts were equal, a native that returned the wrong one of them would pass above.
  EXPECT_NE(t.downTotal, t.downP2p);
  worker->setComplete(true);
  EXPECT_EQ(eval("::get_complete()"), "true");
}

TEST_F(DownloaderNatives, PauseBeforeTheWorkerHasAProject)
{
  // The worker was never started, so it holds no project object; pausing and resuming then both
  // answer false instead of raising an error.
  ASSERT_EQ(worker->getProject(), nullptr);
  EXPECT_EQ(eval("::pause_download(true)"), "false");
  EXPECT_EQ(eval("::pause_download(false)"), "false");
}

TEST_F(DownloaderNatives, StartTwiceUsesTheOneWorker)
{
  DownloaderProject *before = services.downloaderProject;
  EXPECT_EQ(eval("::start_downloader_project()"), "true");
  EXPECT_EQ(eval("::start_downloader_project()"), "true");
  EXPECT_EQ(services.downloaderProject, before);
  EXPECT_TRUE(worker->stopAndJoin(10000));
}

TEST_F(DownloaderNatives, StartWithoutAWorkerMakesOneThatTheMachineFrees)
{
  // The machine closes first because its natives reach the worker through services; the pointer is
  // cleared before the worker is freed, so it never dangles.
  close();
  services.downloaderProject = nullptr;
  worker.reset();
  ASSERT_TRUE(open());
  EXPECT_EQ(eval("::get_project()"), "\"\"") << "no worker: empty values";
  EXPECT_EQ(eval("::start_downloader_project()"), "true");
  DownloaderProject *made = services.downloaderProject;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(eval("::start_downloader_project()"), "true");
  EXPECT_EQ(services.downloaderProject, made);
  // The made worker belongs to the machine: closing frees it and clears the pointer, so the test
  // must not delete it or use it afterwards.
  close();
  EXPECT_EQ(services.downloaderProject, nullptr);
}

TEST_F(DownloaderNatives, LocalGameVersion)
{
  IKyvane2Session *session = kyvane2CreateSession(nullptr);
  ASSERT_NE(session, nullptr);
  services.session = session;
  const std::string inst = dir.path() + "/inst";
  std::filesystem::create_directories(inst);
  worker->setFolders(KyPath(inst));
  worker->setProject("game");
  // no description, one without a version, one with
  EXPECT_EQ(eval("::get_local_game_version()"), "\"\"");
  // The file is bencoded: d opens a dictionary, e closes it, and a string carries its length, as
  // in 7:project. A changed value needs its prefix changed too.
  dir.write("inst/game.kyp", "d3:kypd7:project4:gameee");
  EXPECT_EQ(eval("::get_local_game_version()"), "\"\"");
  dir.write("inst/game.kyp", "d3:kypd7:project4:game7:version7:1.2.3.4ee");
  EXPECT_EQ(eval("::get_local_game_version()"), "\"1.2.3.4\"");
  // the result is the VM's own copy: a following native may reuse the buffer
  EXPECT_EQ(eval("::get_local_game_version() + ::get_project()"), "\"1.2.3.4game\"");
  // The pointer is cleared before the release, as the machine is still open and its natives use
  // the session.
  services.session = nullptr;
  session->release();
}
