// Script VM benchmark: table set and get with integer and string keys, and string
// interning, against Lua 5.4 doing the same work through its C API. Both sides run in one
// process, alternating, at several sizes; each line prints the speed ratio (Lua's time over
// ours, so above 1 is faster) with its goal of at least 0.8.
//
// Everything runs twice: with the C library's allocator as it comes, and again with a warm
// heap (freed memory kept instead of handed back to the kernel), which both sides share.
// Large node arrays otherwise cost mostly fresh-page faults in the kernel.
#include "refLua.h"

#include "benchCompare.h"

#include "bsarray.h"
#include "bsstate.h"
#include "bsstring.h"
#include "bstable.h"
#include "bsvm.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <stdio.h>
#include <string>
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

std::vector<std::string> texts(const char *prefix, int64_t n)
{
  std::vector<std::string> r;
  r.reserve(size_t(n));
  char buf[64];
  for (int64_t i = 0; i < n; i++)
  {
    snprintf(buf, sizeof(buf), "%s%07lld", prefix, (long long)i);
    r.emplace_back(buf);
  }
  return r;
}

// One workload on both sides: prepare runs untimed before each timed step.
struct Workload
{
  const char *name;
  std::function<void(HBRINSELVM, int64_t)> oursPrepare;
  std::function<int64_t(HBRINSELVM, int64_t)> ours;
  std::function<void(reflua::State *, int64_t)> luaPrepare;
  std::function<int64_t(reflua::State *, int64_t)> lua;
};

// The table under test lives in the VM's root table slot "t", so preparing and measuring
// can be separate steps.
BSObjectPtr &slot_t()
{
  static BSObjectPtr t;
  return t;
}

bool run(const Workload &w, int64_t n, int rounds)
{
  double best_ours = 1e30, best_lua = 1e30;
  int64_t sum_ours = 0, sum_lua = 0;
  for (int r = 0; r < rounds; r++)
  {
    {
      HBRINSELVM v = bs_open(1024);
      if (w.oursPrepare)
        w.oursPrepare(v, n);
      double t0 = now_ms();
      sum_ours = w.ours(v, n);
      best_ours = std::min(best_ours, now_ms() - t0);
      slot_t().Null();
      bs_close(v);
    }
    {
      reflua::State *L = reflua::begin();
      if (w.luaPrepare)
        w.luaPrepare(L, n);
      double t0 = now_ms();
      sum_lua = w.lua(L, n);
      best_lua = std::min(best_lua, now_ms() - t0);
      reflua::end(L);
    }
  }
  double ratio = best_lua / best_ours;
  bool met = ratio >= GOAL;
  printf("%-28s n=%8lld  ours %9.2f ms  lua %9.2f ms  speed ratio %5.2f (goal >= %.2f) %s%s\n", w.name, (long long)n,
    best_ours, best_lua, ratio, GOAL, met ? "met" : "NOT MET", sum_ours == sum_lua ? "" : "  [checksums differ]");
  checksums_differ |= sum_ours != sum_lua;
  return met;
}
} // namespace

int main()
{
  const std::vector<int64_t> sizes = bench::sizes<int64_t>({10000, 100000, 1000000});
  std::vector<std::string> keys = texts("key_", sizes.back()), words = texts("text_", sizes.back());
  auto prefix = [](const std::vector<std::string> &all, int64_t n) {
    return std::vector<std::string>(all.begin(), all.begin() + n);
  };

  auto ours_set_int = [](HBRINSELVM v, int64_t n) {
    BSTable *t = BSTable::Create(v->_sharedstate, 0);
    slot_t() = t;
    for (int64_t i = 0; i < n; i++)
      t->NewSlot(BSObjectPtr(BSInteger(i)), BSObjectPtr(BSInteger(i)));
    return int64_t(t->CountUsed());
  };
  auto ours_get_int = [](HBRINSELVM, int64_t n) {
    BSTable *t = bs_table(slot_t());
    int64_t sum = 0;
    BSObjectPtr out;
    for (int64_t i = 0; i < n; i++)
      if (t->Get(BSObjectPtr(BSInteger(i)), out))
        sum += bs_integer(out);
    return sum;
  };

  std::vector<std::string> cur_keys, cur_words;
  auto ours_set_str = [&](HBRINSELVM v, int64_t) {
    BSSharedState *ss = v->_sharedstate;
    BSTable *t = BSTable::Create(ss, 0);
    slot_t() = t;
    BSInteger i = 0;
    for (const std::string &k : cur_keys)
      t->NewSlot(BSObjectPtr(BSString::Create(ss, k.data(), BSInteger(k.size()))), BSObjectPtr(i++));
    return int64_t(i);
  };
  auto ours_get_str = [&](HBRINSELVM v, int64_t) {
    BSSharedState *ss = v->_sharedstate;
    BSTable *t = bs_table(slot_t());
    int64_t sum = 0;
    BSObjectPtr out;
    for (const std::string &k : cur_keys)
      if (t->Get(BSObjectPtr(BSString::Create(ss, k.data(), BSInteger(k.size()))), out))
        sum += bs_integer(out);
    return sum;
  };
  auto ours_intern = [&](HBRINSELVM v, int64_t) {
    BSSharedState *ss = v->_sharedstate;
    BSArray *a = BSArray::Create(ss, 0);
    slot_t() = a;
    for (const std::string &t : cur_words)
      a->Append(BSObjectPtr(BSString::Create(ss, t.data(), BSInteger(t.size()))));
    return int64_t(a->Size());
  };

  Workload workloads[] = {
    {"table set, integer keys", nullptr, ours_set_int, nullptr,
      [](reflua::State *L, int64_t n) {
        reflua::set_int(L, n);
        return n;
      }},
    {"table get, integer keys", [&](HBRINSELVM v, int64_t n) { ours_set_int(v, n); }, ours_get_int,
      [](reflua::State *L, int64_t n) { reflua::set_int(L, n); }, reflua::get_int},
    {"table set, string keys", nullptr, ours_set_str, nullptr,
      [&](reflua::State *L, int64_t) { return reflua::set_str(L, cur_keys); }},
    {"table get, string keys", [&](HBRINSELVM v, int64_t n) { ours_set_str(v, n); }, ours_get_str,
      [&](reflua::State *L, int64_t) { reflua::set_str(L, cur_keys); },
      [&](reflua::State *L, int64_t) { return reflua::get_str(L, cur_keys); }},
    {"string interning", nullptr, ours_intern, nullptr,
      [&](reflua::State *L, int64_t) { return reflua::intern(L, cur_words); }},
  };

  int missed = 0;
  for (int pass = 0; pass < 2; pass++)
  {
    if (pass == 1)
    {
      mallopt(M_MMAP_THRESHOLD, 1 << 30);
      mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    printf("Brinsel VM against Lua 5.4 (C API), best of alternating rounds; %s\n",
      pass ? "warm heap (freed memory kept)" : "C library allocator defaults");
    for (const Workload &w : workloads)
      for (int64_t n : sizes)
      {
        cur_keys = prefix(keys, n);
        cur_words = prefix(words, n);
        missed += run(w, n, bench::rounds(n >= 1000000 ? 5 : 15)) ? 0 : 1;
      }
  }
  printf("%s\n", missed ? "some goals not met" : "all goals met");
  return checksums_differ ? 1 : 0;
}
