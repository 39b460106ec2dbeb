// Compile speed: the script runner compiling generated Brinsel source (brinsel -p) against
// luac5.4 -p parsing Lua source of the same size and shape, as whole processes. Each size is
// measured in turns, both sides alternating, and the medians of their CPU times compared;
// the goal is at least half of luac's speed. Usage: brinsel_compile_bench [scratch folder]

#include "benchCompare.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
// One generated unit in each language: a function with locals, a counted loop, a
// condition, a table and an array literal, calls and string literals.
std::string brinsel_unit(int n)
{
  std::string id = std::to_string(n);
  return "function f" + id +
         "(a, b, c) {\n"
         "  local s = 0, name = \"item" +
         id +
         "\"\n"
         "  for (local i = 0; i < a; i++) {\n"
         "    if (i % 3 == 0) s += i * b\n"
         "    else s -= c\n"
         "  }\n"
         "  local t = {name = name, value = s, list = [1, 2, 3, " +
         id +
         "], ok = true}\n"
         "  while (s > 100) s = s / 2\n"
         "  return t.value + helper(s, \"text " +
         id +
         "\", t.list[1])\n"
         "}\n";
}

std::string lua_unit(int n)
{
  std::string id = std::to_string(n);
  return "function f" + id +
         "(a, b, c)\n"
         "  local s, name = 0, \"item" +
         id +
         "\"\n"
         "  for i = 0, a - 1 do\n"
         "    if i % 3 == 0 then s = s + i * b\n"
         "    else s = s - c end\n"
         "  end\n"
         "  local t = {name = name, value = s, list = {1, 2, 3, " +
         id +
         "}, ok = true}\n"
         "  while s > 100 do s = s / 2 end\n"
         "  return t.value + helper(s, \"text " +
         id +
         "\", t.list[1])\n"
         "end\n";
}

std::string generate(size_t bytes, std::string (*unit)(int))
{
  std::string out;
  for (int n = 0; out.size() < bytes; n++)
    out += unit(n);
  return out;
}

bool write_file(const std::string &path, const std::string &text)
{
  FILE *f = fopen(path.c_str(), "wb");
  bool ok = f && fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f && fclose(f) != 0)
    ok = false;
  return ok;
}

// CPU seconds (user + system) the command took, or -1 when it failed.
double cpu_seconds(const std::vector<std::string> &argv)
{
  pid_t pid = fork();
  if (pid == 0)
  {
    std::vector<char *> args;
    for (const std::string &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return (double)ru.ru_utime.tv_sec + (double)ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
         (double)ru.ru_stime.tv_usec / 1e6;
}

double median(std::vector<double> v)
{
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
  const char *tmp = getenv("TMPDIR");
  const std::string dir = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
  const std::string runner = BRINSEL_RUNNER;
  const double goal = 0.5; // at least half as fast as luac5.4 -p
  const std::vector<size_t> sizes = bench::sizes<size_t>({1 << 20, 4 << 20, 10 << 20});
  const int rounds = bench::rounds(7);
  bool all_met = true;
  printf("Compile speed: brinsel -p against luac5.4 -p on source of the same size and shape\n");
  printf("%10s %14s %14s %8s %6s %s\n", "size", "brinsel (s)", "luac5.4 (s)", "ratio", "goal", "met");
  for (size_t size : sizes)
  {
    std::string bpath = dir + "/compile_bench.brn", lpath = dir + "/compile_bench.lua";
    if (!write_file(bpath, generate(size, brinsel_unit)) || !write_file(lpath, generate(size, lua_unit)))
    {
      fprintf(stderr, "cannot write the generated sources in %s\n", dir.c_str());
      return 1;
    }
    std::vector<double> ours, theirs;
    for (int r = 0; r < rounds; r++)
    {
      ours.push_back(cpu_seconds({runner, "-p", bpath}));
      theirs.push_back(cpu_seconds({"luac5.4", "-p", lpath}));
      if (ours.back() < 0 || theirs.back() < 0)
      {
        fprintf(stderr, "a compile failed (brinsel %.3f, luac5.4 %.3f)\n", ours.back(), theirs.back());
        return 1;
      }
    }
    double b = median(ours), l = median(theirs);
    // Speed relative to luac: its time over ours (1 means as fast, 0.5 half as fast).
    double ratio = b > 0 ? l / b : 0;
    bool met = ratio >= goal;
    all_met = all_met && met;
    printf("%8zuMB %14.3f %14.3f %8.2f %6.2f %s\n", size >> 20, b, l, ratio, goal, met ? "yes" : "NO");
    unlink(bpath.c_str());
    unlink(lpath.c_str());
  }
  printf("%s\n", all_met ? "all goals met" : "some goals NOT met");
  return 0;
}
