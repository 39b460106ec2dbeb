// A seeder with nothing to do (release build, not a test): the demo game (64 MiB in 100 files)
// installed from the demo services' swarm (opentracker, an nginx HTTP seed and an aria2c
// seeder on 127.0.0.1), then seeded with no peer asking for anything (the aria2c seeder is
// stopped), measured over a stretch (60 s by default) once the download's end has settled:
//  - the headless launcher seeding the game it installed (its worker, watchdog and main loop
//    beside the download library's threads);
//  - kyDownload seeding the same install (the download library alone).
// For each: the wake-ups per second of every thread (its voluntary and involuntary context
// switches, from /proc/<pid>/task/*/status) and of the whole process, and the process's CPU time
// as a share of one core. Goals: at most 5 wake-ups a second and at most 0.1 % of a core.
// Arguments: [-seconds N] [-settle N] (seconds measured, default 60; seconds waited after the
// download before measuring, default 15). With SEEDER_BENCH_KEEP set, the scratch folder (logs,
// outputs, the install) is kept and named at the end.
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;
namespace fs = std::filesystem;

namespace
{
using Clock = std::chrono::steady_clock;

const char *const project = "seeder_demo";

std::string read_file(const fs::path &p)
{
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path &p, const std::string &text)
{
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A program run with its standard output and error in a file; stopped with SIGINT (then
// SIGKILL after a bounded wait) when it goes.
struct Process
{
  pid_t pid = -1;
  fs::path output;

  Process(const std::string &program, const std::vector<std::string> &args, const fs::path &outputFile) : output(outputFile)
  {
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
      argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
      return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    posix_spawn_file_actions_adddup2(&fa, fd, 2);
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ) != 0)
      pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
  }
  ~Process() { stop(); }
  bool running()
  {
    if (pid <= 0)
      return false;
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      pid = -1;
    return pid > 0;
  }
  void stop()
  {
    if (pid <= 0)
      return;
    kill(pid, SIGINT);
    for (int i = 0; i < 3000 && waitpid(pid, nullptr, WNOHANG) == 0; i++)
      usleep(10000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  // Until its output holds text (true) or it ended or the seconds passed (false).
  bool waitFor(const std::string &text, int seconds)
  {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end)
    {
      if (read_file(output).find(text) != std::string::npos)
        return true;
      if (!running())
        return false;
      usleep(100000);
    }
    return false;
  }
};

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

// The process's CPU time (user and system, every thread) in clock ticks.
long long cpu_ticks(pid_t pid)
{
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos)
    return 0;
  std::vector<long long> fields;
  for (size_t at = close_paren + 2; at < stat.size();)
  {
    size_t end = stat.find(' ', at);
    if (end == std::string::npos)
      end = stat.size();
    fields.push_back(atoll(stat.substr(at, end - at).c_str()));
    at = end + 1;
  }
  // utime and stime are fields 14 and 15 of the line; the list starts at field 3
  return fields.size() > 12 ? fields[11] + fields[12] : 0;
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
void measure(const char *who, pid_t pid, int seconds)
{
  const std::map<int, ThreadCount> before = thread_counts(pid);
  const long long cpu0 = cpu_ticks(pid);
  const Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const std::map<int, ThreadCount> after = thread_counts(pid);
  const long long cpu1 = cpu_ticks(pid);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  printf("%s, seeding with nothing to do, over %.1f s:\n", who, wall);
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
  std::error_code ec;
  for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec))
  {
    const pid_t pid = atoi(e.path().filename().c_str());
    if (pid <= 0)
      continue;
    const std::string stat = read_file(e.path() / "stat");
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || stat.substr(open + 1, close - open - 1) != "aria2c")
      continue;
    // the parent is field 4: after the state
    if (atoi(stat.c_str() + close + 4) == services)
      kill(pid, SIGTERM);
  }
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
      root / "services.log");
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
        root / "headless.txt");
      if (!headless.waitFor("[downloader] complete:", 600))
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
        root / "kyDownload.txt");
      if (!kyd.waitFor("state Seeding", 600))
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
  }
  if (getenv("SEEDER_BENCH_KEEP"))
    printf("the logs and outputs are kept in %s\n", root.c_str());
  else
    fs::remove_all(root);
  printf("%s\n", missed ? "some goals NOT met" : "every goal met");
  return 0;
}
