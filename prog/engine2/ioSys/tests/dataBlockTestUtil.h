#pragma once
// Helpers of the DataBlock tests: captured error lines, the global switches set and restored
// around each test, a counting allocator, and death-test expectations on the exact fatal text.
#include <vxLogCapture.h>
#include <ioSys/vx_dataBlock.h>
#include "fatalToStderr.h"
#include <debug/vx_log.h>
#include <util/vx_safeArg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace dbtest
{
// The error and fatal lines (formatted, without the prefix) and their source files, of the
// engine log's one capture while a LogCapture lives.
class LogCapture
{
public:
  const std::vector<std::string> &lines()
  {
    refresh();
    return texts;
  }
  const std::vector<std::string> &files()
  {
    refresh();
    return sources;
  }

private:
  void refresh()
  {
    texts.clear();
    sources.clear();
    for (const CapturedLine &l : capture.lines())
      if (l.value == LOGLEVEL_ERR || l.value == LOGLEVEL_FATAL)
      {
        texts.push_back(l.text);
        sources.push_back(l.file);
      }
  }
  VxLogCapture capture;
  std::vector<std::string> texts, sources;
};

// The switches as the launcher sets them (errors are logged), restored afterwards.
class Switches
{
public:
  explicit Switches(bool fatal, bool allow_type_change = false) :
    saved{DataBlock::fatalOnFileMissing, DataBlock::fatalOnLoadError, DataBlock::fatalOnTypeConflict,
      DataBlock::fatalOnParamMissing, DataBlock::allowTypeChange}
  {
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = fatal;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = fatal;
    DataBlock::allowTypeChange = allow_type_change;
  }
  ~Switches()
  {
    DataBlock::fatalOnFileMissing = saved[0];
    DataBlock::fatalOnLoadError = saved[1];
    DataBlock::fatalOnTypeConflict = saved[2];
    DataBlock::fatalOnParamMissing = saved[3];
    DataBlock::allowTypeChange = saved[4];
  }

private:
  bool saved[5];
};

// Counts its live blocks; everything a tree allocates must come back.
class CountingAlloc : public IMemAlloc
{
public:
  std::atomic<int> live{0}, allocs{0};
  void destroy() override {}
  bool isExhausted() override { return false; }
  size_t getSize(void *) override { return 0; }
  void *alloc(size_t sz) override { return tryAlloc(sz); }
  void *tryAlloc(size_t sz) override
  {
    live++;
    allocs++;
    return malloc(sz ? sz : 1);
  }
  void *allocAligned(size_t, size_t, void **) override { return nullptr; }
  void shrinkInPlace(void *, size_t) override {}
  bool resizeInPlace(void *, size_t) override { return false; }
  void *realloc(void *p, size_t sz) override
  {
    if (!p)
      return tryAlloc(sz);
    allocs++;
    return ::realloc(p, sz ? sz : 1);
  }
  void free(void *p) override
  {
    if (p)
    {
      live--;
      ::free(p);
    }
  }
};

// The fatal handler of a death-test child prints the message between markers.

// A POSIX extended regex matching text literally.
inline std::string literal_regex(const std::string &text)
{
  std::string out;
  for (char c : text)
  {
    if (strchr("\\^$.|?*+()[]{}", c))
      out += '\\';
    out += c;
  }
  return out;
}
inline std::string fatal_regex(const std::string &msg) { return literal_regex("FATAL<" + msg + ">"); }

// The DJB2 hash, written independently of the engine's.
inline uint32_t djb2(const char *s)
{
  uint32_t h = 5381;
  while (*s)
    h = (h << 5) + h + uint8_t(*s++);
  return h;
}

// Values compare by text for strings (null equals only null).
inline bool same(const char *a, const char *b) { return (!a || !b) ? a == b : strcmp(a, b) == 0; }
template <typename T>
inline bool same(const T &a, const T &b)
{
  return a == b;
}
inline TMatrix tm_of(float base)
{
  TMatrix m;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++)
      m.m[c][r] = base + float(c * 3 + r);
  return m;
}

// One row per value type: every operation of the type family, two sample values, the default
// passed to getters and the zero values of the index and strict getters.
#define DBTEST_OPS(N, T, CODE, VA, VB, DEF, ZERO_AT, ZERO_STRICT)                               \
  struct Ops##N                                                                                 \
  {                                                                                             \
    using type = T;                                                                             \
    static constexpr int code = DataBlock::CODE;                                                \
    static constexpr const char *label = #N;                                                    \
    static T a() { return VA; }                                                                 \
    static T b() { return VB; }                                                                 \
    static T def() { return DEF; }                                                              \
    static T zeroAt() { return ZERO_AT; }                                                       \
    static T zeroStrict() { return ZERO_STRICT; }                                               \
    static int add(DataBlock &blk, const char *n, T v) { return blk.add##N(n, v); }             \
    static int set(DataBlock &blk, const char *n, T v) { return blk.set##N(n, v); }             \
    static int setById(DataBlock &blk, int id, T v) { return blk.set##N##ByNameId(id, v); }     \
    static bool setAt(DataBlock &blk, int i, T v) { return blk.set##N##At(i, v); }              \
    static T get(const DataBlock &blk, const char *n, T d) { return blk.get##N(n, d); }         \
    static T getById(const DataBlock &blk, int id, T d) { return blk.get##N##ByNameId(id, d); } \
    static T getAt(const DataBlock &blk, int i) { return blk.get##N##At(i); }                   \
    static T strict(const DataBlock &blk, const char *n) { return blk.get##N##Strict(n); }      \
  };
DBTEST_OPS(Str, const char *, TYPE_STRING, "alpha", "a much longer second text", "def", nullptr, nullptr)
DBTEST_OPS(Int, int, TYPE_INT, -7, 123456, 99, 0, 0)
DBTEST_OPS(Real, float, TYPE_REAL, 1.5f, -2.25f, 9.f, 0.f, 0.f)
DBTEST_OPS(Point2, Point2, TYPE_POINT2, Point2(1, 2), Point2(-3, 4.5f), Point2(9, 9), Point2(), Point2())
DBTEST_OPS(Point3, Point3, TYPE_POINT3, Point3(1, 2, 3), Point3(-4, 5, -6), Point3(9, 9, 9), Point3(), Point3())
DBTEST_OPS(Point4, Point4, TYPE_POINT4, Point4(1, 2, 3, 4), Point4(5, 6, 7, 8), Point4(9, 9, 9, 9), Point4(), Point4())
DBTEST_OPS(IPoint2, IPoint2, TYPE_IPOINT2, IPoint2(1, -2), IPoint2(300000, 4), IPoint2(9, 9), IPoint2(), IPoint2())
DBTEST_OPS(IPoint3, IPoint3, TYPE_IPOINT3, IPoint3(1, 2, -3), IPoint3(7, 8, 9), IPoint3(9, 9, 9), IPoint3(), IPoint3())
DBTEST_OPS(Bool, bool, TYPE_BOOL, true, false, true, false, false)
DBTEST_OPS(E3dcolor, E3DCOLOR, TYPE_E3DCOLOR, E3DCOLOR(1, 2, 3, 4), E3DCOLOR(0xFFFFFFFFu), E3DCOLOR(9, 9, 9), E3DCOLOR(),
  E3DCOLOR())
DBTEST_OPS(Tm, TMatrix, TYPE_MATRIX, tm_of(1), tm_of(100), tm_of(-50), TMatrix::identity(), TMatrix::zero())
DBTEST_OPS(Int64, int64_t, TYPE_INT64, int64_t(1) << 40, -(int64_t(3) << 35), 99, 0, 0)
#undef DBTEST_OPS

typedef testing::Types<OpsStr, OpsInt, OpsReal, OpsPoint2, OpsPoint3, OpsPoint4, OpsIPoint2, OpsIPoint3, OpsBool,
  OpsE3dcolor, OpsTm, OpsInt64>
  AllTypes;

struct TypeLabels
{
  template <typename T>
  static std::string GetName(int)
  {
    return T::label;
  }
};

// A type that conflicts with the type code (INT and INT64 go together).
inline int other_type(int code)
{
  return (code == DataBlock::TYPE_INT || code == DataBlock::TYPE_INT64) ? DataBlock::TYPE_STRING : DataBlock::TYPE_INT;
}
inline int add_other(DataBlock &b, const char *name, int code)
{
  return other_type(code) == DataBlock::TYPE_STRING ? b.addStr(name, "other") : b.addInt(name, 5);
}
} // namespace dbtest

// Runs statement in a child with the fatal switches on and expects the exact fatal message.
#define EXPECT_BLK_FATAL(statement, message)                                  \
  EXPECT_EXIT(                                                                \
    {                                                                         \
      fatal_handler = fatal_to_stderr;                                        \
      DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = true; \
      statement;                                                              \
    },                                                                        \
    testing::ExitedWithCode(1), dbtest::fatal_regex(message))
