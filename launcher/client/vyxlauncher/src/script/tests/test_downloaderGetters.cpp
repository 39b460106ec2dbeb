// test labels: tsan
// The downloader natives read and set the worker's values from a script on the main thread
// while the worker downloads a game on its own threads (a fake package master on HTTPS and an
// HTTP seed on 127.0.0.1): under ThreadSanitizer every shared value must be guarded.
#include <scriptKit.h>

#include <native/statSender.h>

#include <vyxlGameKit.h>
#include <vyxlUdpListener.h>

#include <chrono>

using namespace scripttest;

// The torrent library is Debian's build, not instrumented: ThreadSanitizer cannot see its own
// atomics, so memory its threads last touched looks unguarded when its session is freed. Races
// with one of its frames are left out; every race in our code is still reported.
extern "C" const char *__tsan_default_suppressions() { return "race:libtorrent-rasterbar.so\n"; }

namespace
{
const char *const POLLING = R"(
::maxProgress <- 0
::polls <- 0
function poll() {
  for (local i = 0; i < 20; i++) {
    local p = ::get_progress()
    if (p > ::maxProgress) ::maxProgress = p
    ::get_status(); ::get_error(); ::get_complete(); ::get_version(); ::get_project()
    ::get_download_folder(); ::get_kyp_path(); ::get_packs_folder(); ::get_tag()
    ::get_use_release_candidate(); ::get_check_game_update()
    ::get_down_speed_total(); ::get_down_speed_p2p(); ::get_down_speed_http(); ::get_up_speed_total()
    ::get_p2p_seeds(); ::get_http_seeds(); ::get_seeds_total(); ::get_local_game_version()
    ::set_seeding_on(true)
  }
  ::polls++
}
function pauseAndResume() { return ::pause_download(true) == ::pause_download(false) || true }
)";

struct DownloaderGetters : ScriptTest
{
  UdpListener statsd;
  std::unique_ptr<DownloadEnv> env;

  void SetUp() override
  {
    ScriptTest::SetUp();
    env = std::make_unique<DownloadEnv>(true);
    StatSender &s = get_stat_sender();
    s.configure("KalvornLauncher", "127.0.0.1", statsd.port());
    ASSERT_TRUE(s.init());
    ASSERT_TRUE(wait_until([&] { return s.isInitialized(); }, 5000));
    worker = std::make_unique<DownloaderProject>(env->launcher);
    env->launcher.downloaderProject = worker.get();
  }
  void TearDown() override
  {
    close();
    app_closing_event.set();
    EXPECT_TRUE(worker->stopAndJoin(10000));
    worker->sendShutdownStats();
    env->loader.reset();
    env->launcher.downloaderProject = nullptr;
    worker.reset();
    app_closing_event.reset();
    env.reset();
    get_stat_sender().shutdown();
    ScriptTest::TearDown();
  }
};
} // namespace

TEST_F(DownloaderGetters, GettersWhileTheWorkerDownloads)
{
  const GamePackage g = make_game(env->dir.path() + "/pub", "Game", "game", "1.0",
    {{"Contents/Resources/res/world.grp", game_bytes(400000, 3)}, {"Contents/Info.txt", "Kalvorn"}});
  env->publish(g);
  writeScript(std::string(PRELUDE) + POLLING);
  ASSERT_TRUE(init_script_machine(env->launcher));
  const std::string folder = env->dir.path() + "/inst/Game";
  ASSERT_TRUE(run("::set_project(\"game\"); ::set_download_folder(" + quoted(folder) + "); ::set_seeding_on(false)"));
  EXPECT_EQ(eval("::start_downloader_project()"), "true");

  bool paused = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!worker->getComplete() && std::chrono::steady_clock::now() < end)
  {
    ASSERT_TRUE(script::run_function("poll"));
    if (!paused && worker->getProject())
    {
      bool r = false;
      EXPECT_TRUE(script::run_function("pauseAndResume", r));
      paused = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(worker->getComplete()) << "the download did not complete";
  ASSERT_TRUE(script::run_function("poll"));
  EXPECT_EQ(eval("::maxProgress"), "100");
  EXPECT_EQ(eval("::get_version()"), "\"1.0\"");
  EXPECT_EQ(eval("::get_local_game_version()"), "\"1.0\"");
  EXPECT_NE(eval("::polls"), "1");
}
