// Script API benchmark: a script function called from C++ through bs_call, a native function
// called from a script loop, and the array sort delegate on integers, against Lua 5.4 doing
// the same through its C API (lua_call, a C function in a Lua loop, table.sort). Both sides
// run in one process, alternating, at several sizes; each line prints the median times and
// the speed ratio (Lua's time over ours, so above 1 is faster) with its goal.
#include "refLua.h"

#include "benchCompare.h"

#include <brinsel.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdio.h>
#include <string.h>
#include <vector>

namespace
{
constexpr double GOAL = 0.8;
// The two sides computed different results: their figures cannot be compared.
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

// The same pseudo-random integers for both sides.
std::vector<int64_t> random_ints(int64_t n)
{
  std::vector<int64_t> r(static_cast<size_t>(n));
  uint64_t x = 88172645463325252ull;
  for (int64_t &e : r)
  {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    e = int64_t(x % 1000000007ull);
  }
  return r;
}

// Compiles a chunk that returns a value and pushes that value.
bool push_chunk(HBRINSELVM v, const char *src)
{
  if (bs_compilebuffer(v, src, BSInteger(strlen(src)), "bench", BSTrue) < 0)
    return false;
  bs_pushroottable(v);
  if (bs_call(v, 1, BSTrue, BSTrue) < 0)
    return false;
  bs_remove(v, -2);
  return true;
}

BSInteger plus_one(HBRINSELVM v)
{
  BSInteger x = 0;
  bs_getinteger(v, 2, &x);
  bs_pushinteger(v, x + 1);
  return 1;
}

int64_t ours_call_script(HBRINSELVM v, int64_t n)
{
  push_chunk(v, "return function(x) { return x + 1 }");
  BSInteger fn = bs_gettop(v), sum = 0, r;
  for (int64_t i = 0; i < n; i++)
  {
    bs_push(v, fn);
    bs_pushroottable(v);
    bs_pushinteger(v, i);
    bs_call(v, 2, BSTrue, BSFalse);
    bs_getinteger(v, -1, &r);
    sum += r;
    bs_pop(v, 2);
  }
  return sum;
}

int64_t ours_call_native(HBRINSELVM v, int64_t n)
{
  push_chunk(v, "return function(n, f) { local s = 0; for (local i = 0; i < n; i++) s += f(i); return s }");
  bs_pushroottable(v);
  bs_pushinteger(v, n);
  bs_newclosure(v, plus_one, 0);
  bs_call(v, 3, BSTrue, BSFalse);
  BSInteger sum = 0;
  bs_getinteger(v, -1, &sum);
  return sum;
}

// The array stays at stack index 1 between preparing and sorting.
void ours_make_array(HBRINSELVM v, const std::vector<int64_t> &values)
{
  bs_settop(v, 0);
  bs_newarray(v, 0);
  for (int64_t x : values)
  {
    bs_pushinteger(v, x);
    bs_arrayappend(v, 1);
  }
}

int64_t ours_sort(HBRINSELVM v)
{
  bs_pushstring(v, "sort", -1);
  bs_get(v, 1);
  bs_push(v, 1);
  bs_call(v, 1, BSFalse, BSFalse);
  bs_poptop(v);
  int64_t sum = 0;
  BSInteger n = bs_getsize(v, 1), x;
  for (BSInteger i = 0; i < n && i < 1000; i++)
  {
    bs_pushinteger(v, i);
    bs_rawget(v, 1);
    bs_getinteger(v, -1, &x);
    sum += i * x;
    bs_poptop(v);
  }
  return sum;
}

struct Workload
{
  const char *name;
  std::function<void(HBRINSELVM, int64_t)> oursPrepare;
  std::function<int64_t(HBRINSELVM, int64_t)> ours;
  std::function<void(reflua::State *, int64_t)> luaPrepare;
  std::function<int64_t(reflua::State *, int64_t)> lua;
};

bool run(const Workload &w, int64_t n, int rounds)
{
  std::vector<double> ours_ms, lua_ms;
  int64_t sum_ours = 0, sum_lua = 0;
  for (int r = 0; r < rounds; r++)
  {
    // Alternate which side goes first, so neither always runs on a warmer machine.
    for (int side = 0; side < 2; side++)
    {
      if ((side == 0) == (r % 2 == 0))
      {
        HBRINSELVM v = bs_open(1024);
        if (w.oursPrepare)
          w.oursPrepare(v, n);
        double t0 = now_ms();
        sum_ours = w.ours(v, n);
        ours_ms.push_back(now_ms() - t0);
        bs_close(v);
      }
      else
      {
        reflua::State *L = reflua::begin();
        if (w.luaPrepare)
          w.luaPrepare(L, n);
        double t0 = now_ms();
        sum_lua = w.lua(L, n);
        lua_ms.push_back(now_ms() - t0);
        reflua::end(L);
      }
    }
  }
  double ours = median(ours_ms), lua = median(lua_ms), ratio = lua / ours;
  bool met = ratio >= GOAL;
  printf("%-34s n=%9lld  ours %9.2f ms  lua %9.2f ms  speed ratio %5.2f (goal >= %.2f) %s%s\n", w.name, (long long)n, ours,
    lua, ratio, GOAL, met ? "met" : "NOT MET", sum_ours == sum_lua ? "" : "  [checksums differ]");
  checksums_differ |= sum_ours != sum_lua;
  return met;
}
} // namespace

int main()
{
  std::vector<int64_t> data;
  Workload workloads[] = {
    {"script function called from C++", nullptr, ours_call_script, nullptr, reflua::call_script},
    {"native function called from script", nullptr, ours_call_native, nullptr, reflua::call_native},
    {"sort of integers", [&](HBRINSELVM v, int64_t) { ours_make_array(v, data); },
      [](HBRINSELVM v, int64_t) { return ours_sort(v); },
      [&](reflua::State *L, int64_t) { reflua::make_int_table(L, data); },
      [](reflua::State *L, int64_t) { return reflua::sort_table(L); }},
  };
  const std::vector<int64_t> call_sizes = bench::sizes<int64_t>({100000, 1000000, 10000000});
  const std::vector<int64_t> sort_sizes = bench::sizes<int64_t>({10000, 100000, 1000000});
  printf("Brinsel C API against Lua 5.4 (C API), medians of alternating rounds\n");
  int missed = 0;
  for (int k = 0; k < 2; k++)
    for (int64_t n : call_sizes)
      missed += run(workloads[k], n, bench::rounds(n >= 10000000 ? 5 : 9)) ? 0 : 1;
  for (int64_t n : sort_sizes)
  {
    data = random_ints(n);
    missed += run(workloads[2], n, bench::rounds(n >= 1000000 ? 5 : 9)) ? 0 : 1;
  }
  printf("%s\n", missed ? "some goals not met" : "all goals met");
  return checksums_differ ? 1 : 0;
}
