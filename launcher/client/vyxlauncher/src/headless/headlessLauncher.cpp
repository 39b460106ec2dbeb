// vyxl_headless: the launcher's start-up, its native layer and its shutdown, without a window.
// It runs what the windowed launcher runs before video start-up, keeps the watchdog pinged
// until it is asked to quit (SIGINT, SIGTERM, or -run_seconds N), then closes as the launcher
// does. Laid out like the launcher: the program in <bundle>/MacOS, its image in
// <bundle>/Resources.
//
//   vyxl_headless [launcher options] [-run_seconds N] [-test_crash segv|stack|abort|fatal|locked]
//                 [-project NAME -download_folder DIR [-game_bundle DIR] [-seeding no] [-seed_seconds N]
//                  [-download_limit BYTES_PER_SECOND] [-stall_seconds N]]
//
// -test_crash makes the named failure once start-up is done, for the crash reporting tests
// ("locked": a segmentation fault while another thread holds the log's lock).
// "ready" is printed on standard output once the native layer runs and the stat sender is set up.
// With -project it does what the launcher's script does before the window exists: it names the
// project, sets the download folder (and the game bundle), starts the downloader worker and
// prints the status page's address once, then the worker's status, progress, sizes and speeds
// once a second while they change, then seeds (unless -seeding no) until it is asked to quit, or
// for N seconds after the run completed. At the end it says what state the install is in. The
// exit status is 0 when the game was ready, 1 when the run gave up with an error or ended
// without the game, and 128 + the signal when SIGINT or SIGTERM ended it before the game was
// ready (so a calling script stops too).
#include <app/appLayer.h>
#include <app/appServices.h>
#include <native/crashReport.h>
#include <worker/downloaderProject.h>

#include <packages/IKyvane2Downloader.h>
#include <packages/KydLoader.h>
#include <native/launcherState.h>
#include <native/logFolder.h>
#include <native/statSender.h>
#include <native/fileManager.h>
#include <script/scriptMachine.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <foundation/KyConfig.h>
#include <foundation/KyFileUtils.h>
#include <foundation/KyStringUtils.h>
#include <foundation/KyWatchdog.h>
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <startup/vx_initBase.h>
#include <startup/vx_settings.h>
#include <util/vx_commandLine.h>
#include <util/vx_delayedAction.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <unistd.h>
#include <chrono>
#include <stdint.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace
{
volatile sig_atomic_t quit_signal = 0;
void on_quit_signal(int sig)
{
  quit_signal = sig;
  quit_requested = true;
}

// Binary units with their names, as the worker's texts show sizes: "23.9 MiB".
std::string size_text(int64_t bytes)
{
  if (bytes < 1024)
    return std::to_string(bytes < 0 ? 0 : bytes) + " B";
  return KyStr::formatSize(bytes, " GiB", " MiB", " KiB", " B");
}

// The project's figures now (what the status page's snapshot reads too); false when it has none
// yet (no download has run).
bool install_stats(DownloaderProject &w, KydDownloadStats &s)
{
  IKyvane2DownloaderProject *p = w.getProject();
  return p && p->getStats(&s) && s.wanted > 0;
}

// The bytes of the package the install holds and wants; false when there are no figures yet.
bool install_sizes(DownloaderProject &w, int64_t &done, int64_t &total)
{
  KydDownloadStats s;
  if (!install_stats(w, s))
    return false;
  total = s.wanted;
  done = std::max<int64_t>(s.wanted - s.bytesLeft, 0);
  return true;
}

// The share of the install in place, as the status page shows it: one figure from the same
// record as the sizes beside it (the worker's own progress arrives through its message queue
// and may be seconds behind), full once the download is done, one decimal.
std::string progress_text(DownloaderProject &w, const KydDownloadStats *s)
{
  char text[32];
  if (!s)
  {
    snprintf(text, sizeof(text), "%u%%", w.getProgress());
    return text;
  }
  IKyvane2DownloaderProject *p = w.getProject();
  const int32_t st = p ? p->getState() : KydState::Idle;
  const double percent =
    st == KydState::Finished || st == KydState::Seeding ? 100.0 : std::max(0.0, std::min(100.0, s->progress * 100.0));
  snprintf(text, sizeof(text), "%.1f%%", percent);
  return text;
}

// What the script would show: one line when the worker's texts change.
void print_worker_status(DownloaderProject &w, std::string &last)
{
  const TransferStatsTexts t = w.getSpeedInfo();
  KydDownloadStats s;
  const bool known = install_stats(w, s);
  const std::string sizes =
    known ? " | " + size_text(std::max<int64_t>(s.wanted - s.bytesLeft, 0)) + " of " + size_text(s.wanted) : std::string();
  char line[1024];
  snprintf(line, sizeof(line), "[downloader] %s | %s%s | down %s (peers %s, HTTP %s) | up %s | seeds %d + %d HTTP%s%s",
    w.getStatusText().c_str(), progress_text(w, known ? &s : nullptr).c_str(), sizes.c_str(), t.downTotal.c_str(),
    t.downP2p.c_str(), t.downHttp.c_str(), t.upTotal.c_str(), t.p2pSeeds, t.httpSeeds,
    w.getErrorText().empty() ? "" : " | error: ", w.getErrorText().c_str());
  if (last != line)
  {
    printf("%s\n", line);
    fflush(stdout);
    last = line;
  }
}

// The script's part of a download: configure the worker as the script does, and start it.
bool start_worker(LauncherServices &services, const KyConfig &config)
{
  DownloaderProject *w = services.downloaderProject;
  const std::string project = config.getString("project");
  if (!w || project.empty())
    return false;
  if (!w->setProject(project.c_str()))
    return false;
  const std::string folder = config.getString("download_folder");
  if (!folder.empty())
    w->setFolders(KyPath(folder));
  const std::string bundle = config.getString("game_bundle");
  services.setGameBundlePath(bundle.empty() ? w->getDownloadFolder().c_str() : bundle.c_str());
  const int limit = config.getInt("download_limit", 0);
  if (limit > 0 && services.downloadLoader)
    services.downloadLoader->setDownloadLimit(uint32_t(limit));
  // tests make a download without sources end sooner than the launcher's 30 s bounds
  const int stall = config.getInt("stall_seconds", 0);
  if (stall > 0 && services.downloadLoader)
    static_cast<KydLoader *>(services.downloadLoader)->setStallTimeoutMs(uint32_t(stall) * 1000);
  const std::string seeding = config.getString("seeding");
  w->setSeedingOn(seeding != "no" && seeding != "0" && seeding != "false");
  // an install that has a description is checked (and repaired or updated when it must be)
  printf(w->kypExists() ? "[downloader] checking %s in %s\n" : "[downloader] installing %s into %s\n", project.c_str(),
    w->getDownloadFolder().c_str());
  fflush(stdout);
  return w->start();
}

// The last line: what the install holds now, so the user knows what a next run finds.
std::string install_state_line(DownloaderProject &w, bool interrupted)
{
  const std::string folder = w.getDownloadFolder().str();
  if (w.getComplete())
    return "[downloader] the game " + w.getProjectName() + " " + w.getVersion() + " is installed in " + folder;
  int64_t done = 0, total = 0;
  const bool known = install_sizes(w, done, total);
  std::string state;
  if (!w.kypExists())
    state = "nothing is installed in " + folder + " yet";
  else if (known && done > 0)
    state = "the install in " + folder + " is incomplete: " + size_text(done) + " of " + size_text(total) + " are in place";
  else if (known)
    state = "the install in " + folder + " has none of its " + size_text(total) + " yet";
  else
    state = "the install in " + folder + " is not checked yet";
  const std::string error = w.getErrorText();
  return std::string("[downloader] ") + (interrupted ? "stopped" : "gave up") + ": " + state +
         (error.empty() ? "" : "; error: " + error) + "; the next run " +
         (interrupted ? "continues from there" : "tries again");
}

// The fatal path's quit hook closes without the script: it may run inside a script call.
void close_launcher(bool with_script = true)
{
  if (app_closing_event.isSet())
    return;
  app_closing_event.set();
  if (with_script && is_script_machine_open())
  {
    bool closed = false;
    script::run_function("onApplicationClose", closed);
    shutdown_script_machine();
  }
  shutdown_application_layer(true);
  finish_crash_handling();
}

// Runs off the stack; the frames cannot be folded away. The limit is never reached (it only
// keeps the recursion finite for the compiler).
volatile int stack_depth_limit = 1 << 30;
int overflow_stack(int depth)
{
  volatile char frame[4096];
  frame[0] = char(depth);
  if (depth >= stack_depth_limit)
    return frame[0];
  return overflow_stack(depth + 1) + frame[0];
}

// A log sink that writes through to the log file, except on the thread that asks it to hold:
// there a write never returns, so that thread keeps the log's lock for good.
class HoldingLogSink : public IGenSave
{
public:
  static inline thread_local bool holdHere = false;
  static inline std::atomic<bool> holding{false};

  explicit HoldingLogSink(const char *path) : f(fopen(path, "ab")) {}
  ~HoldingLogSink() override
  {
    if (f)
      fclose(f);
  }
  void write(const void *p, int n) override { tryWrite(p, n); }
  int tryWrite(const void *p, int n) override
  {
    if (holdHere)
    {
      holding = true;
      for (;;)
        pause();
    }
    return f && n > 0 ? int(fwrite(p, 1, size_t(n), f)) : 0;
  }
  int tell() override { return f ? int(ftell(f)) : 0; }
  void seekTo(int) override {}
  void seekToEnd(int) override {}
  const char *getTargetName() override { return "holding log sink"; }
  void beginBlock() override {}
  void endBlock(unsigned) override {}
  int getBlockLevel() override { return 0; }
  void flush() override
  {
    if (f)
      fflush(f);
  }

private:
  FILE *f;
};

void hold_the_log_lock()
{
  const std::string path = get_main_log_file_path() ? get_main_log_file_path() : "";
  close_log_files();
  set_log_async_writer_factory([](const char *p, int, bool) -> IGenSave * { return new HoldingLogSink(p); });
  start_log_files(path.c_str(), true, false, 0, true);
  std::thread([] {
    HoldingLogSink::holdHere = true;
    logdbg("this line never ends: its thread keeps the log locked");
  }).detach();
  while (!HoldingLogSink::holding)
    sleep_msec(1);
}

void make_test_crash(const std::string &kind)
{
  logdbg("Making a test crash: %s", kind);
  flush_log_files();
  if (kind == "locked")
    hold_the_log_lock();
  if (kind == "segv" || kind == "locked")
  {
    // An address no mapping ever holds, read from a variable so the compiler cannot see it.
    static volatile uintptr_t unmapped = 16;
    *reinterpret_cast<volatile int *>(unmapped) = 1;
  }
  else if (kind == "stack")
    overflow_stack(0);
  else if (kind == "abort")
    abort();
  else if (kind == "fatal")
    VX_FATAL("headless test fatal error %d", 7);
}
} // namespace

int main(int argc, char **argv)
{
  init_timers();
  store_command_line(argc, argv);
  install_crash_signal_handlers();
  init_engine_base();
  init_log_folder(LAUNCHER_LOG_FOLDER, LAUNCHER_LOG_EXTENSION);
  init_settings_blk_accessors();

  install_distribution_log_sink();
  setup_crash_handling();
  set_launcher_blk_switches();
  const int cargc = get_command_line_argc();
  char **cargv = get_command_line_argv();
  read_login_handover_arguments(cargc, cargv);
  add_base_path("");
  set_log_always_flush(true);
  KyConfig config;
  read_launcher_config(cargc, cargv, config);
  const KyPath base = get_running_executable_path().getFolder();
  KyFile::setCurrentFolder(base);
  set_launcher_base_folder(base);
  quit_hook = [] { close_launcher(false); };
  signal(SIGINT, on_quit_signal);
  signal(SIGTERM, on_quit_signal);

  if (!native_init_application(config))
  {
    logdbg("Native init application failed");
    logdbg("Exit app with code %d", int(app_exit_code));
    close_launcher();
    return app_exit_code;
  }
  LauncherServices &services = application_services();
  get_settings_blk = [] { return application_services().appPropertiesBlk; };

  // The set-up runs on a thread of its own; tests count on the sender being ready.
  for (int i = 0; i < 300 && !get_stat_sender().isInitialized(); i++)
    sleep_msec(10);
  // The launcher's script, when its image has one, as the windowed launcher runs it.
  if (load_launcher_file("script.brn"))
  {
    bool started = false;
    if (!init_script_machine(services))
    {
      logdbg("Init script machine failed");
      close_launcher();
      return app_exit_code;
    }
    if (!script::run_function("onApplicationStart", started, services.configBlk) || !started)
    {
      logdbg("Script function onApplicationStart() failed");
      app_exit_code = LAUNCHER_EXIT_FAILED;
      close_launcher();
      return app_exit_code;
    }
  }
  auto lastScriptCycle = std::chrono::steady_clock::now();
  const bool project_run = !config.getString("project").empty();
  if (!project_run)
    printf("ready\n");
  if (status_web_server_port() > 0)
    printf(project_run ? "[launcher] download status page: http://127.0.0.1:%d/ (open it while the launcher runs)\n"
                       : "status page: http://127.0.0.1:%d/\n",
      status_web_server_port());
  fflush(stdout);
  const bool driving = start_worker(services, config);
  std::string lastStatus;
  bool completeShown = false;
  auto lastPrint = std::chrono::steady_clock::now();
  const int seedSeconds = config.getInt("seed_seconds", -1);
  auto completedAt = std::chrono::steady_clock::now();

  const int runSeconds = config.getInt("run_seconds", -1);
  const std::string crash = config.getString("test_crash");
  const auto start = std::chrono::steady_clock::now();
  while (!quit_requested)
  {
    if (KyWatchdog *w = services.watchdog)
      w->ping();
    // Message boxes of other threads are shown here.
    perform_delayed_actions();
    if (!crash.empty())
      make_test_crash(crash);
    if (runSeconds >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(runSeconds))
      break;
    if (is_script_machine_open() && std::chrono::steady_clock::now() - lastScriptCycle >= std::chrono::seconds(1))
    {
      lastScriptCycle = std::chrono::steady_clock::now();
      script::run_function("scriptWorkCycle");
    }
    if (DownloaderProject *w = driving ? services.downloaderProject : nullptr)
      if (std::chrono::steady_clock::now() - lastPrint >= std::chrono::seconds(1))
      {
        lastPrint = std::chrono::steady_clock::now();
        print_worker_status(*w, lastStatus);
        if (completeShown && seedSeconds >= 0 &&
            std::chrono::steady_clock::now() - completedAt >= std::chrono::seconds(seedSeconds))
          break;
        if (w->getComplete() && !completeShown)
        {
          completeShown = true;
          completedAt = std::chrono::steady_clock::now();
          std::string seeding;
          if (w->getSeedingOn())
            seeding = seedSeconds >= 0 ? "; seeding for " + std::to_string(seedSeconds) + " seconds"
                                       : std::string("; seeding until Ctrl-C");
          printf("[downloader] complete: %s %s is installed%s\n", w->getProjectName().c_str(), w->getVersion().c_str(),
            seeding.c_str());
          fflush(stdout);
        }
        // the run gave up (an error), ended without the game, or made the game ready and does not
        // seed: nothing more will happen
        if ((!w->getComplete() || !w->getSeedingOn()) && w->getRunEnded() && !w->isRunning())
        {
          print_worker_status(*w, lastStatus);
          break;
        }
      }
    // Asleep until the next thing due (the script's cycle, the status line, the end of the run),
    // at most a second: a launcher that seeds with nothing to do wakes once a second. A quit
    // signal is seen at the next wake-up.
    const auto now = std::chrono::steady_clock::now();
    auto due = now + std::chrono::seconds(1);
    if (is_script_machine_open())
      due = std::min(due, lastScriptCycle + std::chrono::seconds(1));
    if (driving)
      due = std::min(due, lastPrint + std::chrono::seconds(1));
    if (runSeconds >= 0)
      due = std::min(due, start + std::chrono::seconds(runSeconds));
    // rounded up, so the wake-up finds the thing due
    sleep_msec(int(std::max<int64_t>(1, std::chrono::ceil<std::chrono::milliseconds>(due - now).count())));
  }
  // read before closing: the worker goes with the application layer
  DownloaderProject *w = driving ? services.downloaderProject : nullptr;
  const bool ready = w && w->getComplete();
  const int signal_number = int(quit_signal);
  const std::string last = w ? install_state_line(*w, signal_number != 0) : std::string();
  close_launcher();
  int code = int(app_exit_code);
  if (w)
  {
    printf("%s\n", last.c_str());
    fflush(stdout);
    if (code == 0 && !ready)
      code = signal_number != 0 ? 128 + signal_number : 1;
  }
  else if (config.getString("project").size() && code == 0)
    code = 1; // the worker could not be started
  logdbg("Will exit with code %d", code);
  flush_log_files();
  return code;
}
