// Brinsel against Lua 5.4: the same work on both sides, run in turns in one process, each
// ratio printed with its goal. Usage: brinsel_bench [scratch folder]
#include "brinselBench.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
  const char *tmp = getenv("TMPDIR");
  std::string dir = argc > 1 ? argv[1] : (tmp ? tmp : "/tmp");
  bool met = compile_speed_bench(BRINSEL_RUNNER, dir);
  printf("%s\n", met ? "all goals met" : "some goals NOT met");
  return 0;
}
