#pragma once
// The kill loop of the reliability programs: a command started and SIGKILLed at random moments,
// each run's log read for the furthest step it reached. KYD_RELIABILITY_SEED repeats a run's
// moments.

#include "KydSwarmKit.h"

#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kydtest
{
struct KillRuns
{
  uint32_t randomSeed = 0;
  int finished = 0;    // runs that ended before their kill
  std::string reached; // "<ms>ms:<step> " per run
};

// Log markers in the order of the steps; a run's step is the last marker its log holds.
using StepMarkers = std::vector<std::pair<std::string, std::string>>;

// Starts argv `kills` times, each killed after a random number of milliseconds in [minMs, maxMs];
// `describe` may add to the step name from the run's log. False (with error) when a run cannot start.
inline bool killAtRandomMoments(const std::vector<std::string> &argv, const KyTempDir &tmp, int kills, int minMs, int maxMs,
  const StepMarkers &steps, KillRuns &out, std::string &error,
  const std::function<void(const std::string &log, std::string &step)> &describe = {})
{
  const char *fixed = getenv("KYD_RELIABILITY_SEED");
  out.randomSeed = fixed ? uint32_t(strtoul(fixed, nullptr, 10)) : std::random_device{}();
  std::mt19937 random(out.randomSeed);
  std::uniform_int_distribution<int> moment(minMs, maxMs);
  for (int kill = 0; kill < kills; kill++)
  {
    demo::Process run;
    const std::string runLog = tmp / ("run" + std::to_string(kill) + ".log");
    if (!run.start(argv, runLog, error))
      return false;
    const int ms = moment(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (!run.killNow())
      out.finished++;
    const std::string text = KyTempDir::read(runLog);
    std::string step = "start";
    for (const auto &s : steps)
      if (text.find(s.first) != std::string::npos)
        step = s.second;
    if (describe)
      describe(text, step);
    out.reached += std::to_string(ms) + "ms:" + step + " ";
  }
  printf("seed %u, killed at %s\n", out.randomSeed, out.reached.c_str());
  return true;
}
} // namespace kydtest
