// Launcher natives benchmark: a script loop of the launcher's script machine calling the native
// get_progress (through its dispatch thunk, over a worker whose value it reads under the
// worker's lock) against Lua 5.4 calling the same native as a C function from a Lua loop. Both
// sides run in one process, alternating, at several sizes; each line prints the median times
// and the speed ratio (Lua's time over ours, so above 1 is faster) with its goal.
#include "refLuaNatives.h"

#include <script/scriptMachine.h>
#include <script/launcherNatives.h>

#include <native/fileManager.h>
#include <native/launcherServices.h>
#include <worker/downloaderProject.h>

#include <brinselVM.h>

#include "benchCompare.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <vector>

namespace
{
constexpr double GOAL = 0.8;
// The two sides added up different sums: their figures cannot be compared.
bool checksums_differ = false;

double now_ms()
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char *const SCRIPT =
  "function loop(n) { local f = ::get_progress; local s = 0; for (local i = 0; i < n; i++) s += f(); return s }\n";

int64_t ours_loop(int64_t n)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  BrinselObject fn = BrinselVM::GetRootTable()->getValue("loop");
  bs_pushobject(v, fn.handle());
  bs_pushroottable(v);
  bs_pushinteger(v, n);
  BSInteger sum = -1;
  if (BS_SUCCEEDED(bs_call(v, 2, BSTrue, BSTrue)))
    bs_getinteger(v, -1, &sum);
  bs_settop(v, 0);
  return sum;
}

bool run(int64_t n, int rounds)
{
  std::vector<double> ours_ms, lua_ms;
  int64_t sum_ours = 0, sum_lua = 0;
  reflua_natives::State *L = reflua_natives::begin(script::get_progress);
  for (int r = 0; r < rounds; r++)
    for (int side = 0; side < 2; side++)
    {
      // Alternate which side goes first, so neither always runs on a warmer machine.
      if ((side == 0) == (r % 2 == 0))
      {
        const double t0 = now_ms();
        sum_ours = ours_loop(n);
        ours_ms.push_back(now_ms() - t0);
      }
      else
      {
        const double t0 = now_ms();
        sum_lua = reflua_natives::call_loop(L, n);
        lua_ms.push_back(now_ms() - t0);
      }
    }
  reflua_natives::end(L);
  const double ours = median(ours_ms), lua = median(lua_ms), ratio = lua / ours;
  const bool met = ratio >= GOAL;
  checksums_differ |= sum_ours != sum_lua;
  printf("%-34s n=%9lld  ours %9.2f ms  lua %9.2f ms  speed ratio %5.2f (goal >= %.2f) %s%s\n", "get_progress in a loop",
    (long long)n, ours, lua, ratio, GOAL, met ? "met" : "NOT MET", sum_ours == sum_lua ? "" : "  [checksums differ]");
  return met;
}
} // namespace

int main()
{
  // The machine as the launcher opens it, on a script of its own and a worker that runs nothing
  // (its progress set to a value both sides add up).
  char folder[] = "/tmp/nativesBench.XXXXXX";
  if (!mkdtemp(folder))
    return 1;
  std::ofstream(std::string(folder) + "/script.brn") << SCRIPT;
  FileManager files(folder);
  set_launcher_file_manager(&files);
  LauncherServices services;
  DownloaderProject worker;
  worker.setProgress(42);
  services.downloaderProject = &worker;
  if (!init_script_machine(services))
    return 1;
  bool all = true;
  for (int64_t n : bench::sizes<int64_t>({10000, 100000, 1000000}))
    all = run(n, bench::rounds(n >= 1000000 ? 7 : 11)) && all;
  shutdown_script_machine();
  set_launcher_file_manager(nullptr);
  std::filesystem::remove_all(folder);
  // A missed goal ends with status 1 too, but not in a smoke run, whose figures measure nothing.
  return checksums_differ || (!all && !bench::smoke()) ? 1 : 0;
}
