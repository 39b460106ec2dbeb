// A seeder with nothing to do (release build, not a test): the demo game (64 MiB in 100 files)
// installed from the demo services' swarm (opentracker, an nginx HTTP seed and an aria2c
// seeder on 127.0.0.1), then seeded with no peer asking for anything (the aria2c seeder is
// stopped), measured over a stretch (60 s by default) once the download's end has settled:
//  - the headless launcher seeding the game it installed (its worker, watchdog and main loop
//    beside the download library's threads);
//  - kyDownload seeding the same install (the download library alone);
//  - kyDownload with a download of the game paused a few seconds after its start (a download
//    rate limit keeps it from finishing first), with nothing else to do.
// For each: the wake-ups per second of every thread (its voluntary and involuntary context
// switches, from /proc/<pid>/task/*/status) and of the whole process, and the process's CPU time
// as a share of one core. Goals: at most 5 wake-ups a second and at most 0.1 % of a core.
// Arguments: [-seconds N] [-settle N] (seconds measured, default 60; seconds waited after the
// download before measuring, default 15; a smoke run takes 10 and 5). With SEEDER_BENCH_KEEP
// set, the scratch folder (logs, outputs, the install) is kept and named at the end.
#include <vyxlBenchKit.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;
using vyxlbench::cpu_ticks;
using vyxlbench::Process;
using vyxlbench::read_file;
using vyxlbench::write_file;

const char *const project = "seeder_demo";

// The programs measured are stopped as from a terminal (SIGINT), with time for their own
// shutdown before they are killed.
constexpr int STOP_WAIT_MS = 30000;

// A thread's context switches (voluntary and involuntary) and its name.
struct ThreadCount
{
  std::string name;
  long long switches = 0;
};

std::map<int, ThreadCount> thread_counts(pid_t pid)
{
  std::map<int, ThreadCount> out;
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
  {
    ThreadCount c;
    c.name = read_file(e.path() / "comm");
    while (!c.name.empty() && c.name.back() == '\n')
      c.name.pop_back();
    std::ifstream status(e.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        c.switches += atoll(line.c_str() + line.find(':') + 1);
    out[atoi(e.path().filename().c_str())] = c;
  }
  return out;
}

int missed = 0;

void verdict(const char *what, double value, double goal, const char *unit)
{
  const bool met = value <= goal;
  printf("%s: %.3f%s (goal <= %.3f%s: %s)\n", what, value, unit, goal, unit, met ? "met" : "NOT met");
  if (!met)
    missed++;
}

// The wake-ups of each thread and the CPU of the process over the stretch.
void measure(const char *who, pid_t pid, int seconds, const char *doing = "seeding with nothing to do")
{
  const std::map<int, ThreadCount> before = thread_counts(pid);
  const long long cpu0 = cpu_ticks(pid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const std::map<int, ThreadCount> after = thread_counts(pid);
  const long long cpu1 = cpu_ticks(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  printf("%s, %s, over %.1f s:\n", who, doing, wall);
  double total = 0;
  for (const auto &[tid, c] : after)
  {
    auto it = before.find(tid);
    const long long d = c.switches - (it == before.end() ? 0 : it->second.switches);
    total += double(d);
    printf("  thread %d \"%s\": %.2f wake-ups/s%s\n", tid, c.name.c_str(), double(d) / wall,
      it == before.end() ? " (started meanwhile)" : "");
  }
  for (const auto &[tid, c] : before)
    if (!after.count(tid))
      printf("  thread %d \"%s\": ended meanwhile\n", tid, c.name.c_str());
  const double cpuShare = double(cpu1 - cpu0) / double(sysconf(_SC_CLK_TCK)) / wall * 100.0;
  verdict((std::string(who) + ": wake-ups per second, all threads").c_str(), total / wall, 5.0, "/s");
  verdict((std::string(who) + ": CPU").c_str(), cpuShare, 0.1, " % of a core");
  fflush(stdout);
}

// Stops the swarm's aria2c seeder, a child of the services: as a seed it has nothing to fetch
// from ours, but it connects to it again every two seconds (and is turned away each time).
void stop_aria2c_of(pid_t services)
{
  for (const pid_t pid : vyxlbench::children_named(services, "aria2c"))
    kill(pid, SIGTERM);
}

// What the demo services printed: the value after "  NAME " on its line.
std::string services_value(const std::string &log, const std::string &name)
{
  const size_t at = log.find("  " + name + " ");
  if (at == std::string::npos)
    return std::string();
  const size_t from = at + name.size() + 3;
  return log.substr(from, log.find_first_of(" \n", from) - from);
}
} // namespace

int main(int argc, char **argv)
{
  int seconds = 60, settle = 15;
  // A smoke run (tools/bench-smoke) only shows that every part runs: short stretches.
  if (const char *smoke = getenv("VX_BENCH_SMOKE"); smoke && *smoke && strcmp(smoke, "0") != 0)
    seconds = 10, settle = 5;
  for (int i = 1; i + 1 < argc; i += 2)
  {
    if (!strcmp(argv[i], "-seconds"))
      seconds = std::max(1, atoi(argv[i + 1]));
    else if (!strcmp(argv[i], "-settle"))
      settle = std::max(0, atoi(argv[i + 1]));
  }
  const fs::path root = fs::temp_directory_path() / ("vyxl_seeder_idle_bench_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "services");
  {
    Process services(DEMO_SERVICES,
      {"--dir", (root / "services").string(), "--port-file", (root / "port").string(), "--swarm",
        std::string(project) + "=1.0", "--swarm-files", "100", "--swarm-bytes", std::to_string(64 << 20)},
      root / "services.log", SIGINT, STOP_WAIT_MS);
    int port = 0;
    for (int i = 0; i < 1200 && services.running() && !port; i++)
    {
      port = atoi(read_file(root / "port").c_str());
      if (!port)
        usleep(100000);
    }
    const std::string log = read_file(root / "services.log");
    const std::string seed = services_value(log, "HTTP seed");
    if (!port || seed.empty())
    {
      fprintf(stderr, "the demo services did not start:\n%s\n", log.c_str());
      fs::remove_all(root);
      return 1;
    }
    printf("the demo game: %s",
      log.substr(log.find("swarm: "), log.find('\n', log.find("swarm: ")) + 1 - log.find("swarm: ")).c_str());

    // The headless launcher laid out as it ships, its settings pointing at the services.
    const fs::path launcher = root / "launcher";
    fs::create_directories(launcher / "MacOS");
    fs::copy_file(VYXL_HEADLESS, launcher / "MacOS" / "vyxl_headless");
    const fs::path image = launcher / "Resources" / "launcher.vromfs.bin";
    fs::create_directories(image);
    for (const char *name : {"main.csv", "version.txt"})
      fs::copy_file(fs::path(VYXL_CONTENT) / name, image / name);
    std::string props = read_file(fs::path(VYXL_CONTENT) / "app_properties.blk");
    props.erase(props.find("services{"));
    props +=
      "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n  kypmasterHost:t=\"localhost:" + std::to_string(port) +
      "\"\n  udpTrackerHost:t=\"127.0.0.1\"\n  retrackerHost:t=\"127.0.0.1\"\n  torrentListen:t=\"127.0.0.1\"\n"
      "  torrentDht:t=\"no\"\n  torrentLsd:t=\"no\"\n  packageStoreHome:t=\"" +
      (root / "home").string() + "\"\n}\n";
    write_file(image / "app_properties.blk", props);
    fs::copy_file(root / "services" / "ca" / "ca.pem", launcher / "Resources" / "ca-bundle.crt");
    const fs::path install = root / "install" / project;
    {
      Process headless((launcher / "MacOS" / "vyxl_headless").string(),
        {"-log_dir", (root / "logs").string(), "-nocheck", "-project", project, "-download_folder", install.string(),
          "-run_seconds", std::to_string(seconds + settle + 600)},
        root / "headless.txt", SIGINT, STOP_WAIT_MS);
      if (!headless.waitForOutput("[downloader] complete:", 600 * 1000))
      {
        fprintf(stderr, "the headless launcher did not install the game:\n%s\n", read_file(root / "headless.txt").c_str());
        missed++;
      }
      else
      {
        // no peer asks for anything from here on
        stop_aria2c_of(services.pid);
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        measure("headless launcher", headless.pid, seconds);
      }
    }
    // The same install seeded by the download library alone.
    {
      Process kyd(KY_DOWNLOAD,
        {"--project", project, "--folder", install.string(), "--seed", seed, "--listen", "127.0.0.1", "--utp", "off",
          "--seed-after", std::to_string(seconds + settle + 60), "--log", (root / "kyDownload.log").string()},
        root / "kyDownload.txt", SIGINT, STOP_WAIT_MS);
      if (!kyd.waitForOutput("state Seeding", 600 * 1000))
      {
        fprintf(stderr, "kyDownload did not seed the game:\n%s\n", read_file(root / "kyDownload.txt").c_str());
        missed++;
      }
      else
      {
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        measure("kyDownload", kyd.pid, seconds);
      }
    }
    // A download of the same game into a new folder, paused while it runs.
    {
      const fs::path paused = root / "held" / project;
      fs::create_directories(paused);
      std::error_code ec;
      for (const fs::directory_entry &e : fs::directory_iterator(install, ec))
        if (e.path().extension() == ".kyp")
          fs::copy_file(e.path(), paused / e.path().filename(), ec);
      Process kyd(KY_DOWNLOAD,
        {"--project", project, "--folder", paused.string(), "--seed", seed, "--listen", "127.0.0.1", "--utp", "off",
          "--download-limit", "500000", "--pause-after", "3", "--timeout", std::to_string(seconds + settle + 60), "--log",
          (root / "kyDownloadPaused.log").string()},
        root / "kyDownloadPaused.txt", SIGINT, STOP_WAIT_MS);
      if (!kyd.waitForOutput("paused", 120 * 1000))
      {
        fprintf(stderr, "kyDownload did not pause its download:\n%s\n", read_file(root / "kyDownloadPaused.txt").c_str());
        missed++;
      }
      else
      {
        std::this_thread::sleep_for(std::chrono::seconds(settle));
        measure("kyDownload", kyd.pid, seconds, "its download paused");
      }
    }
  }
  if (getenv("SEEDER_BENCH_KEEP"))
    printf("the logs and outputs are kept in %s\n", root.c_str());
  else
    fs::remove_all(root);
  printf("%s\n", missed ? "some goals NOT met" : "every goal met");
  return 0;
}
