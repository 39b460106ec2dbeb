// The interpreter against Lua 5.4 on the same programs: each workload is written once in
// each language, run as a fresh process by the script runner and by lua5.4 in alternation,
// at several sizes, and timed by the CPU time the process used (less sensitive to a busy
// machine than the wall clock). Both sides must print the same result. The ratio is Lua's
// median time over Brinsel's: 1.0 is Lua's speed, the goal is at least 0.9. The spread is
// the lowest and highest ratio of one round (the runs of a round are back to back).
// Peak memory is each process's maximum resident set; for the table workloads the goal is
// at most 1.5 times Lua's. Both sides run pinned to one CPU (the one the benchmark starts
// on, or --cpu N), so neither gains from a second core or from moving between cores.
// --runner names another script runner than the one built beside the benchmark; --before
// names an earlier build of it, run as a third side in the same rounds, and adds the median
// of its time over the runner's ("gain": above 1.0 the runner got faster).
//
// --rounds sets the runs of each side per size (7), --quick runs only the first size of each
// workload, --last only the size of the goal. A smoke run (VX_BENCH_SMOKE) is --quick --rounds 1.
//
//   brinsel_exec_bench [--rounds N] [--quick | --last] [--cpu N] [--runner PATH]
//                      [--before PATH] [workload...]
#include "benchCompare.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Workload
{
  const char *name;
  const char *brinsel;
  const char *lua;
  std::vector<long> sizes; // the last one is the size the goal is stated for
  double memory_goal = 0;  // the highest peak-memory ratio to Lua allowed; 0: none
};

const Workload workloads[] = {
  {"fib", R"(function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }
print(fib(@N@) + "\n")
)",
    R"(function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(@N@))
)",
    {24, 28, 32}},
  // The forms script authors write: recursion through a local function (an upvalue in Lua),
  // once with the conditional expression and once with an if.
  {"fib-local", R"(local function fib(n) { return n < 2 ? n : fib(n - 1) + fib(n - 2) }
print(fib(@N@) + "\n")
)",
    R"(local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(@N@))
)",
    {24, 28, 32}},
  {"fib-local-if", R"(local function fib(n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2) }
print(fib(@N@) + "\n")
)",
    R"(local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
print(fib(@N@))
)",
    {24, 28, 32}},
  {"arith-loop", R"(local sum = 0
for (local i = 0; i < @N@; i++)
  sum = sum + i * 3 % 7 - (i & 5)
print(sum + "\n")
)",
    R"(local sum = 0
for i = 0, @N@ - 1 do
  sum = sum + i * 3 % 7 - (i & 5)
end
print(sum)
)",
    {2000000, 10000000, 50000000}},
  // Integers and floats mixed, with constant operands and a constant expression. The float
  // values are exact in 32 bits, so both languages print the same.
  {"arith-mixed", R"(local sum = 0, hits = 0
for (local i = 0; i < @N@; i++) {
  local x = (i & 255) * 0.5 + 1
  if (x > 64) hits++
  sum = sum + i % (4 * 2) * 3 - 1
}
print(sum + hits + "\n")
)",
    R"(local sum, hits = 0, 0
for i = 0, @N@ - 1 do
  local x = (i & 255) * 0.5 + 1
  if x > 64 then hits = hits + 1 end
  sum = sum + i % (4 * 2) * 3 - 1
end
print(sum + hits)
)",
    {2000000, 10000000, 50000000}},
  // Spread keys, so that Lua keeps them in its hash part as Brinsel does (dense keys from 1
  // would go to Lua's array part, which the array workload measures).
  {"table", R"(local t = {}
for (local i = 0; i < @N@; i++)
  t[i * 1031] <- i
local s = 0
for (local r = 0; r < 4; r++)
  for (local i = 0; i < @N@; i++)
    s += t[i * 1031]
print(s + "\n")
)",
    R"(local t = {}
for i = 0, @N@ - 1 do
  t[i * 1031] = i
end
local s = 0
for r = 0, 3 do
  for i = 0, @N@ - 1 do
    s = s + t[i * 1031]
  end
end
print(s)
)",
    {100000, 500000, 2000000}, 1.5},
  // Dense integer keys from 0, which Lua keeps in its array part.
  {"table-dense", R"(local t = {}
for (local i = 0; i < @N@; i++)
  t[i] <- i
local s = 0
for (local r = 0; r < 4; r++)
  for (local i = 0; i < @N@; i++)
    s += t[i]
print(s + "\n")
)",
    R"(local t = {}
for i = 0, @N@ - 1 do
  t[i] = i
end
local s = 0
for r = 0, 3 do
  for i = 0, @N@ - 1 do
    s = s + t[i]
  end
end
print(s)
)",
    {100000, 1000000, 2000000}, 1.5},
  {"array", R"(local a = []
for (local i = 0; i < @N@; i++)
  a.append(i)
local s = 0
for (local r = 0; r < 4; r++)
  for (local i = 0; i < @N@; i++)
    s += a[i]
print(s + "\n")
)",
    R"(local a = {}
for i = 0, @N@ - 1 do
  a[#a + 1] = i
end
local s = 0
for r = 0, 3 do
  for i = 1, @N@ do
    s = s + a[i]
  end
end
print(s)
)",
    {100000, 500000, 2000000}},
  {"string-build", R"(local total = 0
for (local i = 0; i < @N@; i++) {
  local s = "key" + i + "=" + (i * 2)
  total += s.len()
}
print(total + "\n")
)",
    R"(local total = 0
for i = 0, @N@ - 1 do
  local s = "key" .. i .. "=" .. (i * 2)
  total = total + #s
end
print(total)
)",
    {100000, 500000, 2000000}},
  {"method-call", R"(class Counter {
  n = 0
  function add(x) { n += x; return n }
}
local c = Counter()
for (local i = 0; i < @N@; i++)
  c.add(i & 7)
print(c.n + "\n")
)",
    R"(local Counter = {}
Counter.__index = Counter
function Counter.new() return setmetatable({n = 0}, Counter) end
function Counter:add(x) self.n = self.n + x; return self.n end
local c = Counter.new()
for i = 0, @N@ - 1 do
  c:add(i & 7)
end
print(c.n)
)",
    {500000, 2000000, 10000000}},
  // Instances of a class with a constructor: field writes from outside, methods that read
  // fields by their bare names and a method that calls another on `this`.
  {"method-class", R"(class Vec {
  x = 0; y = 0
  constructor(ax, ay) { x = ax; y = ay }
  function dot(o) { return x * o.x + y * o.y }
  function len2() { return dot(this) }
}
local a = Vec(1, 2), b = Vec(3, 4)
local s = 0
for (local i = 0; i < @N@; i++) {
  a.x = i & 15
  s += a.dot(b) + b.len2()
}
print(s + "\n")
)",
    R"(local Vec = {}
Vec.__index = Vec
function Vec.new(ax, ay) return setmetatable({x = ax, y = ay}, Vec) end
function Vec:dot(o) return self.x * o.x + self.y * o.y end
function Vec:len2() return self:dot(self) end
local a, b = Vec.new(1, 2), Vec.new(3, 4)
local s = 0
for i = 0, @N@ - 1 do
  a.x = i & 15
  s = s + a:dot(b) + b:len2()
end
print(s)
)",
    {500000, 2000000, 5000000}},
  {"closure-loop", R"(local function make(k) { return function(x) { return (x + k) % 1000003 } }
local s = 0
for (local i = 0; i < @N@; i++) {
  local f = make(i)
  s = f(s)
}
print(s + "\n")
)",
    R"(local function make(k) return function(x) return (x + k) % 1000003 end end
local s = 0
for i = 0, @N@ - 1 do
  local f = make(i)
  s = f(s)
end
print(s)
)",
    {200000, 1000000, 5000000}},
};

std::string substitute(const char *text, long n)
{
  std::string s = text, num = std::to_string(n);
  for (size_t p; (p = s.find("@N@")) != std::string::npos;)
    s.replace(p, 3, num);
  return s;
}

std::string temp_file(const std::string &name, const std::string &content)
{
  const char *tmp = getenv("TMPDIR");
  std::string path = std::string(tmp ? tmp : "/tmp") + "/brinsel_exec_bench_" + std::to_string(getpid()) + "_" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f || fwrite(content.data(), 1, content.size(), f) != content.size() || fclose(f) != 0)
  {
    fprintf(stderr, "cannot write %s\n", path.c_str());
    exit(2);
  }
  return path;
}

struct Run
{
  double cpu = 0;     // seconds of user and system time
  double peak_mb = 0; // maximum resident set, MiB
  std::string out;
  int status = -1;
};

// Runs a program on a script file and waits for it; its output is captured through a pipe.
Run run(const char *program, const std::string &script)
{
  Run r;
  int fds[2];
  if (pipe(fds) != 0)
    return r;
  pid_t pid = fork();
  if (pid == 0)
  {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    execlp(program, program, script.c_str(), (char *)nullptr);
    _exit(127);
  }
  close(fds[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof(buf))) > 0)
    r.out.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) == pid)
  {
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    r.peak_mb = double(ru.ru_maxrss) / 1024.0;
  }
  return r;
}

constexpr double speed_goal = 0.9;

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

// Pins this process, and so every program it starts, to one CPU; -1 when that fails.
int pin_to_cpu(int cpu)
{
  if (cpu < 0)
    cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  return cpu >= 0 && sched_setaffinity(0, sizeof(set), &set) == 0 ? cpu : -1;
}

int main(int argc, char **argv)
{
  int rounds = bench::rounds(7), cpu = -1;
  bool quick = bench::smoke(), lastonly = false;
  const char *runner = BRINSEL_RUNNER, *before = nullptr;
  std::vector<std::string> only;
  for (int i = 1; i < argc; i++)
  {
    if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
      rounds = atoi(argv[++i]);
    else if (strcmp(argv[i], "--cpu") == 0 && i + 1 < argc)
      cpu = atoi(argv[++i]);
    else if (strcmp(argv[i], "--runner") == 0 && i + 1 < argc)
      runner = argv[++i];
    else if (strcmp(argv[i], "--before") == 0 && i + 1 < argc)
      before = argv[++i];
    else if (strcmp(argv[i], "--quick") == 0)
      quick = true;
    else if (strcmp(argv[i], "--last") == 0)
      lastonly = true;
    else
      only.push_back(argv[i]);
  }
  if (rounds < 1)
    rounds = 1;
  const char *lua = "lua5.4";
  int pinned = pin_to_cpu(cpu);
  printf("Brinsel interpreter against %s: CPU-time medians of %d alternating runs per size, ", lua, rounds);
  if (pinned >= 0)
    printf("both pinned to CPU %d\n", pinned);
  else
    printf("not pinned (setting the CPU affinity failed)\n");
  printf("runner %s\n", runner);
  if (before)
    printf("before %s\n", before);
  printf("speed ratio = Lua time / Brinsel time (goal >= %.1f at the last size); memory ratio = Brinsel peak / Lua peak\n",
    speed_goal);
  printf("%-12s %8s %9s %9s %6s %5s %11s %8s %9s %9s %6s %6s  %s", "workload", "size", "brinsel s", "lua s", "ratio", "goal",
    "spread", "speed", "bs MiB", "lua MiB", "mem", "goal", "memory");
  if (before)
    printf(" %9s %6s", "before s", "gain");
  printf("\n");
  int failed = 0, missed = 0;
  for (const Workload &w : workloads)
  {
    if (!only.empty() && std::find(only.begin(), only.end(), w.name) == only.end())
      continue;
    std::vector<long> sizes = w.sizes;
    if (quick)
      sizes.resize(1);
    else if (lastonly)
      sizes.erase(sizes.begin(), sizes.end() - 1);
    for (size_t si = 0; si < sizes.size(); si++)
    {
      long n = sizes[si];
      std::string bs = temp_file(std::string(w.name) + ".brn", substitute(w.brinsel, n));
      std::string ls = temp_file(std::string(w.name) + ".lua", substitute(w.lua, n));
      std::vector<double> tb, tl, tp, ratios, mb_bs, mb_lua;
      bool same = true;
      for (int r = 0; r < rounds; r++)
      {
        // alternate which side goes first, so neither always runs on a warmer machine
        Run a, b, p;
        if (r % 2 == 0)
        {
          a = run(runner, bs);
          b = run(lua, ls);
          if (before)
            p = run(before, bs);
        }
        else
        {
          if (before)
            p = run(before, bs);
          b = run(lua, ls);
          a = run(runner, bs);
        }
        if (a.status != 0 || b.status != 0 || a.out != b.out || (before && (p.status != 0 || p.out != a.out)))
          same = false;
        tp.push_back(p.cpu);
        tb.push_back(a.cpu);
        tl.push_back(b.cpu);
        ratios.push_back(a.cpu > 0 ? b.cpu / a.cpu : 0);
        mb_bs.push_back(a.peak_mb);
        mb_lua.push_back(b.peak_mb);
      }
      unlink(bs.c_str());
      unlink(ls.c_str());
      double mb = median(tb), ml = median(tl);
      double ratio = mb > 0 ? ml / mb : 0;
      double lo = *std::min_element(ratios.begin(), ratios.end()), hi = *std::max_element(ratios.begin(), ratios.end());
      double pbs = median(mb_bs), plua = median(mb_lua), mratio = plua > 0 ? pbs / plua : 0;
      bool last = si + 1 == sizes.size();
      const char *speed = !same ? "WRONG" : ratio >= speed_goal ? "met" : last ? "NOT MET" : "below";
      const char *memory = "-";
      char goal[16] = "-";
      if (w.memory_goal > 0)
      {
        snprintf(goal, sizeof(goal), "%.1f", w.memory_goal);
        memory = mratio <= w.memory_goal ? "met" : last ? "NOT MET" : "above";
        if (last && mratio > w.memory_goal)
          missed++;
      }
      if (!same)
        failed++;
      else if (last && ratio < speed_goal)
        missed++;
      char spread[32];
      snprintf(spread, sizeof(spread), "%.2f-%.2f", lo, hi);
      printf("%-12s %8ld %9.3f %9.3f %6.2f %5.1f %11s %8s %9.1f %9.1f %6.2f %6s  %-7s", w.name, n, mb, ml, ratio, speed_goal,
        spread, speed, pbs, plua, mratio, goal, memory);
      if (before)
      {
        double mp = median(tp);
        printf(" %9.3f %6.2f", mp, mb > 0 ? mp / mb : 0);
      }
      printf("\n");
      fflush(stdout);
    }
  }
  printf("%s\n", failed   ? "some results differ from Lua's"
                 : missed ? "goals not met at the last size of every workload"
                          : "goals met at the last size of every workload");
  return failed ? 1 : 0;
}
