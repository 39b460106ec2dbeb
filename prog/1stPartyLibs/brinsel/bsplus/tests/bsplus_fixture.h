#pragma once
// The script VM of BrinselVM for one test, with print and error output captured, and
// scripts run from source.
#include <brinselVM.h>
#include <bsplus.h>
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdio.h>
#include <string>

namespace bsplustest
{
inline std::string &out()
{
  static std::string s;
  return s;
}
inline std::string &err()
{
  static std::string s;
  return s;
}
inline void capture(std::string &to, const BSChar *fmt, va_list args)
{
  char buf[4096];
  vsnprintf(buf, sizeof(buf), fmt, args);
  to += buf;
}
inline void print_out(HBRINSELVM, const BSChar *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  capture(out(), fmt, a);
  va_end(a);
}
inline void print_err(HBRINSELVM, const BSChar *fmt, ...)
{
  va_list a;
  va_start(a, fmt);
  capture(err(), fmt, a);
  va_end(a);
}

// Fatal reports on standard error, for the death tests.
inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL<%s>\n", message);
  fflush(stderr);
  return false;
}

struct VMTest : ::testing::Test
{
  void SetUp() override
  {
    out().clear();
    err().clear();
    fatal_handler = fatal_to_stderr;
    BrinselVM::Init(0);
    v = BrinselVM::GetVMPtr();
    bs_setprintfunc(v, print_out, print_err);
  }
  void TearDown() override
  {
    EXPECT_EQ(bs_gettop(v), 0) << "the stack is left as found";
    BrinselVM::Shutdown(0);
  }
  // Runs the source with the root table as this; false on an error (its text in err()).
  bool run(const std::string &src)
  {
    BrinselObject closure, result;
    return BrinselVM::CompileBuffer(src.c_str(), closure, "test.brn") && BrinselVM::RunScript(closure, result, nullptr);
  }
  // The printed output of the source, or "error: <the error>" when it fails.
  std::string eval(const std::string &src)
  {
    out().clear();
    err().clear();
    if (!run(src))
    {
      BrinselError e;
      return std::string("error: ") + e.description();
    }
    return out();
  }
  HBRINSELVM v = nullptr;
};
} // namespace bsplustest
