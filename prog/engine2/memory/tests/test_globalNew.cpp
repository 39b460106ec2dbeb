// A program that uses nothing of the engine's memory library but operator new still gets the
// engine's operators (even with a sanitizer runtime in the link): a failed new goes to the
// engine's fatal path instead of throwing std::bad_alloc.
#include <debug/vx_fatal.h>
#include <gtest/gtest.h>
#include <new>
#include <stdint.h>
#include <stdio.h>

extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace
{
void *volatile sink;
// not a constant: a compiler may refuse a constant array size that large outright
volatile size_t hugeSize = SIZE_MAX / 4;
bool print_fatal(const char *message, const char *, const char *file, int line)
{
  fprintf(stderr, "fatal at %s,%d: %s\n", file, line, message);
  return false;
}
} // namespace

TEST(GlobalNewOnly, FailedNewIsTheEngineFatalPath)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fatal_handler = print_fatal;
  EXPECT_EXIT(sink = new char[hugeSize], testing::ExitedWithCode(1),
    "fatal at prog/engine2/memory/vyxmem,757: Not enough memory to alloc");
  EXPECT_EQ(new (std::nothrow) char[hugeSize], nullptr);
  fatal_handler = nullptr;
  int *p = new int(5);
  EXPECT_EQ(*p, 5);
  delete p;
}
