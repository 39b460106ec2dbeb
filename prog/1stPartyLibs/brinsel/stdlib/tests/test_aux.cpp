// The call-stack dump (frames, locals by type, the no_dump_ prefix, the ten-level limit,
// growth of the formatted text), the default handlers and printf-style script errors.
#include <gtest/gtest.h>

#include <bsstdaux.h>
#include <cstdlib>
#include <cstring>

#include "support/stdvm.h"

namespace
{
std::string captured;

// dump(): keeps the formatted dump and returns it as bsstd_aux_getcallstack pushes it
BSInteger dump(HBRINSELVM v)
{
  BSInteger r = bsstd_aux_getcallstack(v);
  const BSChar *s = "";
  bs_getstring(v, -1, &s);
  captured = s;
  return r;
}

BSInteger raise_long(HBRINSELVM v)
{
  std::string text(1000, 'x');
  return bsstd_throwerrorf(v, "%s-%d", text.c_str(), 7);
}

struct AuxTest : ::testing::Test
{
  StdVM vm;
  void SetUp() override
  {
    captured.clear();
    bs_pushroottable(vm.v);
    bs_pushstring(vm.v, "dump", -1);
    bs_newclosure(vm.v, dump, 0);
    bs_newslot(vm.v, -3, BSFalse);
    bs_pushstring(vm.v, "raise_long", -1);
    bs_newclosure(vm.v, raise_long, 0);
    bs_newslot(vm.v, -3, BSFalse);
    bs_poptop(vm.v);
  }
  bool has(const std::string &line) const { return captured.find(line) != std::string::npos; }
};

TEST_F(AuxTest, DumpShowsFramesAndLocals)
{
  ASSERT_TRUE(vm.run("local function f(arg) {\n"
                     "  local no_dump_secret = 1\n"
                     "  local no_dum = 2\n"
                     "  local big = 3000000000\n"
                     "  local neg = -5\n"
                     "  local ratio = 0.25\n"
                     "  local yes = false\n"
                     "  local text = \"" +
                       std::string(300, 'q') +
                       "\"\n"
                       "  local gen = (function() { yield 1 })()\n"
                       "  local nothing = null\n"
                       "  return dump()\n"
                       "}\n"
                       "f(\"a\")\n",
    "dump.brn"));
  EXPECT_EQ(captured.rfind(
              "\nCALLSTACK\n*FUNCTION [f()] dump.brn line [11]\n*FUNCTION [__main__()] dump.brn line [13]\n\nLOCALS\n", 0),
    0u)
    << captured;
  EXPECT_FALSE(has("no_dump_secret"));
  for (const char *line :
    {"[no_dum] 2\n", "[big] 3000000000\n", "[neg] -5\n", "[ratio] 0.25\n", "[yes] false\n", "[gen] GENERATOR\n",
      "[nothing] NULL\n", "[arg] STRING (1 bytes)\n", "[f] CLOSURE\n", "[this] TABLE\n", "[vargv] ARRAY\n"})
    EXPECT_TRUE(has(line)) << line << captured;
  // A text shows its kind and length, never its bytes: a local may hold a password.
  EXPECT_TRUE(has("[text] STRING (300 bytes)\n")) << captured;
  EXPECT_FALSE(has("qqq")) << captured;
}

TEST_F(AuxTest, LocalsOfTenLevelsOnly)
{
  std::string source = "local function l0() { local v0 = 0; return dump() }\n";
  for (int i = 1; i < 15; i++)
    source += "local function l" + std::to_string(i) + "() { local v" + std::to_string(i) + " = " + std::to_string(i) +
              "; local r = l" + std::to_string(i - 1) + "(); return r }\n";
  source += "l14()\n";
  ASSERT_TRUE(vm.run(source));
  // level 0 is dump itself, without locals: the nine innermost script frames remain (the
  // calls are no tail calls, so every frame stays)
  for (int i = 0; i < 15; i++)
    EXPECT_EQ(has("[v" + std::to_string(i) + "] "), i < 9) << i;
  EXPECT_TRUE(has("*FUNCTION [l14()]"));
}

// A deep stack lists its 20 innermost and 10 outermost frames and the count between; one
// frame fewer than that bound is listed whole.
TEST_F(AuxTest, DeepStacksListTheirEndsAndTheCountBetween)
{
  struct Case
  {
    int depth; // frames of f below the main function
    int left_out;
  };
  for (const Case &c : {Case{29, 0}, Case{30, 1}, Case{100, 71}, Case{2000, 1971}})
  {
    captured.clear();
    std::string source = "function f(n) {\n  if (n == 1) return dump()\n  local r = f(n - 1)\n  return r\n}\nf(" +
                         std::to_string(c.depth) + ")\n";
    ASSERT_TRUE(vm.run(source, "deep.brn")) << c.depth;
    std::string inner = "*FUNCTION [f()] deep.brn line [2]\n", outer = "*FUNCTION [f()] deep.brn line [3]\n";
    std::string want = "\nCALLSTACK\n" + inner;
    if (c.left_out == 0)
      for (int i = 1; i < c.depth; i++)
        want += outer;
    else
    {
      for (int i = 1; i < 20; i++)
        want += outer;
      want += "*... " + std::to_string(c.left_out) + " frames left out ...\n";
      for (int i = 0; i < 9; i++)
        want += outer;
    }
    want += "*FUNCTION [__main__()] deep.brn line [6]\n\nLOCALS\n";
    EXPECT_EQ(captured.substr(0, want.size()), want) << c.depth;
  }
}

TEST_F(AuxTest, DumpOutsideAnyCall)
{
  BSChar *text = bsstd_formatcallstack(vm.v);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "\nCALLSTACK\n\nLOCALS\n");
  free(text);
  bsstd_printcallstack(vm.v);
  EXPECT_EQ(vm.err, "\nCALLSTACK\n\nLOCALS\n");
  vm.err.clear();
  bs_setprintfunc(vm.v, nullptr, nullptr);
  bsstd_printcallstack(vm.v); // nothing to print through
  EXPECT_EQ(vm.err, "");
}

TEST_F(AuxTest, DefaultHandlers)
{
  EXPECT_FALSE(vm.run("local function g() { local why = \"x\"; throw why }\ng()\n", "h.brn"));
  EXPECT_EQ(vm.err.rfind("\nAN ERROR HAS OCCURRED [x]\n\nCALLSTACK\n*FUNCTION [g()] h.brn line [1]\n", 0), 0u) << vm.err;
  EXPECT_NE(vm.err.find("[why] STRING (1 bytes)\n"), std::string::npos) << vm.err;
  vm.err.clear();
  EXPECT_FALSE(vm.run("throw [1]"));
  EXPECT_EQ(vm.err.rfind("\nAN ERROR HAS OCCURRED [unknown]\n\nCALLSTACK\n", 0), 0u) << vm.err;
  vm.err.clear();
  EXPECT_FALSE(vm.run("local a =\n", "bad.brn"));
  EXPECT_EQ(vm.err, "bad.brn line = (2) column = (1) : error expression expected\n");
  vm.err.clear();
  // without an error print function the handlers stay silent
  bs_setprintfunc(vm.v, nullptr, nullptr);
  EXPECT_FALSE(vm.run("throw \"quiet\""));
  EXPECT_FALSE(vm.run("local a =\n"));
  EXPECT_EQ(vm.err, "");
}

TEST_F(AuxTest, ThrowErrorF)
{
  EXPECT_EQ(vm.eval("raise_long()"), "<error: " + std::string(1000, 'x') + "-7>");
  EXPECT_EQ(bsstd_throwerrorf(vm.v, "%d%s", 12, "ab"), BS_ERROR);
  EXPECT_EQ(vm.last_error(), "12ab");
  // an argument inside the scratch pad survives the pad's resizing
  BSChar *pad = bs_getscratchpad(vm.v, 50000);
  strcpy(pad, "in the pad");
  bsstd_throwerrorf(vm.v, "<%s>", pad);
  EXPECT_EQ(vm.last_error(), "<in the pad>");
}
} // namespace
