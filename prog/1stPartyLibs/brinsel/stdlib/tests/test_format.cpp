// format against the C library's snprintf on the same arguments: every conversion under
// combinations of flags, widths and precisions, inside text and with several arguments;
// then the format errors, and hostile format strings that must only ever fail cleanly.
#include <gtest/gtest.h>

#include <bsstdstring.h>
#include <cmath>
#include <cstring>
#include <set>

#include "support/stdvm.h"

namespace
{
struct Arg
{
  char kind; // i integer, f float, s string
  long long i = 0;
  float f = 0;
  std::string s;
};

Arg I(long long i) { return Arg{'i', i}; }
Arg F(float f) { return Arg{'f', 0, f}; }
Arg S(const std::string &s) { return Arg{'s', 0, 0, s}; }

void push(HBRINSELVM v, const Arg &a)
{
  switch (a.kind)
  {
    case 'i': bs_pushinteger(v, a.i); break;
    case 'f': bs_pushfloat(v, a.f); break;
    default: bs_pushstring(v, a.s.data(), BSInteger(a.s.size())); break;
  }
}

// The Brinsel result, or "!" and the error message.
std::string brinsel_format(HBRINSELVM v, const std::string &fmt, const std::vector<Arg> &args)
{
  BSInteger top = bs_gettop(v);
  bs_pushstring(v, fmt.data(), BSInteger(fmt.size()));
  BSInteger at = bs_gettop(v);
  for (const Arg &a : args)
    push(v, a);
  BSChar *out = nullptr;
  BSInteger len = 0;
  std::string result;
  if (BS_SUCCEEDED(bsstd_format(v, at, &len, &out)))
    result.assign(out, size_t(len));
  else
  {
    bs_getlasterror(v);
    const BSChar *msg = "?";
    bs_getstring(v, -1, &msg);
    result = std::string("!") + msg;
  }
  bs_settop(v, top);
  return result;
}

// snprintf of one directive (flags, width, precision) with the argument as the C library
// takes it: integers as long long (a length modifier before the conversion), floats widened
// to double.
std::string c_format(const std::string &directive, char conv, const Arg &a)
{
  std::string cfmt = "%" + directive + (strchr("diouxX", conv) ? "ll" : "") + conv;
  char buf[1024];
  int n;
  switch (conv)
  {
    case 's': n = snprintf(buf, sizeof(buf), cfmt.c_str(), a.s.c_str()); break;
    case 'c': n = snprintf(buf, sizeof(buf), cfmt.c_str(), int(a.i)); break;
    case 'e':
    case 'E':
    case 'f':
    case 'g':
    case 'G': n = snprintf(buf, sizeof(buf), cfmt.c_str(), double(a.f)); break;
    default: n = snprintf(buf, sizeof(buf), cfmt.c_str(), a.i); break;
  }
  return std::string(buf, size_t(n));
}

TEST(Format, EveryConversionMatchesPrintf)
{
  StdVM vm;
  const char *flags[] = {"", "-", "+", " ", "#", "0", "-+", "+0", "#0", "- #", "0-"};
  const char *widths[] = {"", "1", "7", "42", "99"};
  const char *precisions[] = {"", ".", ".0", ".3", ".17", ".99"};
  std::vector<Arg> integers = {I(0), I(1), I(-1), I(255), I(123456789), I(INT64_MIN), I(INT64_MAX)};
  std::vector<Arg> floats = {F(0), F(-0.0f), F(1.5f), F(-3.25f), F(1e-10f), F(3.4028235e38f), F(1e20f), F(0.1f), F(INFINITY),
    F(-INFINITY), F(NAN)};
  std::vector<Arg> strings = {S(""), S("a"), S("hello world")};
  std::vector<Arg> chars = {I(65), I(0), I(255), I(300)};
  int compared = 0;
  for (const char *conv = "diouxXcseEfgG"; *conv; conv++)
  {
    const std::vector<Arg> &values = *conv == 's'             ? strings
                                     : *conv == 'c'           ? chars
                                     : strchr("eEfgG", *conv) ? floats
                                                              : integers;
    for (const char *fl : flags)
      for (const char *w : widths)
        for (const char *p : precisions)
          for (const Arg &a : values)
          {
            std::string directive = std::string(fl) + w + p;
            std::string fmt = "<%" + directive + *conv + ">";
            std::string expected = "<" + c_format(directive, *conv, a) + ">";
            ASSERT_EQ(brinsel_format(vm.v, fmt, {a}), expected) << fmt;
            compared++;
          }
  }
  EXPECT_GT(compared, 10000);
}

TEST(Format, TextAroundAndSeveralArguments)
{
  StdVM vm;
  EXPECT_EQ(brinsel_format(vm.v, "%d%%", {I(5)}), "5%");
  EXPECT_EQ(brinsel_format(vm.v, "%5.2f", {I(1)}), " 1.00");
  EXPECT_EQ(brinsel_format(vm.v, "%x", {I(-1)}), "ffffffffffffffff");
  EXPECT_EQ(brinsel_format(vm.v, "%c", {I(65)}), "A");
  EXPECT_EQ(brinsel_format(vm.v, "%s=%d (%.1f%%)", {S("x"), I(3), F(12.5f)}), "x=3 (12.5%)");
  // a float read as an integer is truncated; an integer read as a float is converted
  EXPECT_EQ(brinsel_format(vm.v, "%d %f", {F(-2.7f), I(3)}), "-2 3.000000");
  // embedded zero bytes of the format are copied; %c of 0 gives a zero byte
  EXPECT_EQ(brinsel_format(vm.v, std::string("a\0b%c", 5), {I(0)}), std::string("a\0b\0", 4));
  EXPECT_EQ(brinsel_format(vm.v, "", {}), "");
  EXPECT_EQ(brinsel_format(vm.v, "100%%", {}), "100%");
  // a string argument is text, never a format
  EXPECT_EQ(brinsel_format(vm.v, "%s", {S("%n%s%d")}), "%n%s%d");
  // long strings and many conversions grow the pad as they go
  std::string big(5000, 'z');
  EXPECT_EQ(brinsel_format(vm.v, "%s|%s", {S(big), S(big)}), big + "|" + big);
  std::string many, expected;
  std::vector<Arg> args;
  for (int i = 0; i < 200; i++)
  {
    many += "%99d";
    args.push_back(I(i));
    char buf[128];
    snprintf(buf, sizeof(buf), "%99d", i);
    expected += buf;
  }
  EXPECT_EQ(brinsel_format(vm.v, many, args), expected);
}

TEST(Format, Errors)
{
  StdVM vm;
  struct Case
  {
    std::string fmt;
    std::vector<Arg> args;
    const char *message;
  } cases[] = {
    {"%d", {}, "not enough parameters for the given format string"},
    {"a%", {}, "not enough parameters for the given format string"},
    {"%d %d", {I(1)}, "not enough parameters for the given format string"},
    {"%d", {S("x")}, "integer expected for the specified format"},
    {"%c", {S("x")}, "integer expected for the specified format"},
    {"%s", {I(1)}, "string expected for the specified format"},
    {"%f", {S("x")}, "float expected for the specified format"},
    {"%123d", {I(1)}, "width format too long"},
    {"%.123f", {F(1)}, "precision format too long"},
    {"%y", {I(1)}, "invalid format"},
    {"a%", {I(1)}, "invalid format"},
    {"%n", {I(1)}, "invalid format"},
    {"%ld", {I(1)}, "invalid format"},
    {"%hhd", {I(1)}, "invalid format"},
    {"%*d", {I(1), I(1)}, "invalid format"},
    {"%.*f", {I(1), F(1)}, "invalid format"},
    {"%'d", {I(1)}, "invalid format"},
    {"%1$d", {I(1)}, "invalid format"},
    {"%---------------------d", {I(1)}, "format too long"},
    {std::string(100000, '-').insert(0, "%") + "d", {I(1)}, "format too long"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(brinsel_format(vm.v, c.fmt, c.args), std::string("!") + c.message) << c.fmt;
  // a format that is not a string: the typed read's own error
  bs_pushinteger(vm.v, 1);
  BSChar *out;
  BSInteger len;
  EXPECT_TRUE(BS_FAILED(bsstd_format(vm.v, -1, &len, &out)));
  bs_poptop(vm.v);
}

// Random format strings over the letters that matter: each either formats or fails with one
// of the messages above, never anything else.
TEST(Format, HostileFormatsOnlyFailCleanly)
{
  StdVM vm;
  const std::set<std::string> messages = {"not enough parameters for the given format string",
    "integer expected for the specified format", "string expected for the specified format",
    "float expected for the specified format", "width format too long", "precision format too long", "format too long",
    "invalid format"};
  const char alphabet[] = "%%%-+ #0123456789..diouxXcseEfgGyznl*$'hq";
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(seed >> 33);
  };
  for (int round = 0; round < 20000; round++)
  {
    std::string fmt;
    for (uint32_t n = next() % 24; n > 0; n--)
      fmt += alphabet[next() % (sizeof(alphabet) - 1)];
    std::vector<Arg> args;
    for (uint32_t n = next() % 4; n > 0; n--)
      switch (next() % 3)
      {
        case 0: args.push_back(I(int64_t(next()) - 2000000000)); break;
        case 1: args.push_back(F(float(next()) / 7.0f)); break;
        default: args.push_back(S(std::string(next() % 40, 'q'))); break;
      }
    std::string r = brinsel_format(vm.v, fmt, args);
    if (!r.empty() && r[0] == '!')
    {
      ASSERT_TRUE(messages.count(r.substr(1))) << fmt << " -> " << r;
    }
  }
}

TEST(Format, PrintfPrintsTheTextUnchanged)
{
  StdVM vm;
  ASSERT_TRUE(vm.run("printf(\"100%%\\n\"); printf(\"%s|%d\\n\", \"50% %s %n\", 7)"));
  EXPECT_EQ(vm.out, "100%\n50% %s %n|7\n");
  EXPECT_EQ(vm.eval("printf(\"x\")"), "null");
  // without a print function nothing is printed and nothing fails
  bs_setprintfunc(vm.v, nullptr, nullptr);
  EXPECT_EQ(vm.eval("printf(\"%d\", 1)"), "null");
}

TEST(Format, PushStringF)
{
  StdVM vm;
  std::string big(3000, 'w');
  bsstd_pushstringf(vm.v, "%s-%d", big.c_str(), 42);
  const BSChar *s;
  BSInteger len;
  ASSERT_TRUE(BS_SUCCEEDED(bs_getstringandsize(vm.v, -1, &s, &len)));
  EXPECT_EQ(std::string(s, size_t(len)), big + "-42");
  bs_poptop(vm.v);
  // an argument that lies in the scratch pad itself survives the pad's resizing
  BSChar *pad = bs_getscratchpad(vm.v, 100000);
  strcpy(pad, "from the pad");
  bsstd_pushstringf(vm.v, "[%s]", pad);
  bs_getstringandsize(vm.v, -1, &s, &len);
  EXPECT_EQ(std::string(s, size_t(len)), "[from the pad]");
  bs_poptop(vm.v);
}
} // namespace
