/*
 * Checks a printf-like formatter that takes typed arguments and also prints points, boxes,
 * matrices and colours. Many tests are tables of format, arguments and expected text, which
 * check_all_outputs runs through the buffer, length and file outputs and through a range of short
 * buffers. SafeFmtArg stores the address of text and of compound values, so whatever an argument
 * is built from must stay alive until the formatting call is done. Later tests cover buffer
 * limits, the choice of argument kind and the va_list entry points.
 */
#include <util/vx_safeArg.h>
#include <math/vx_mathTypes.h>

#include <gtest/gtest.h>

#include <limits.h>
#include <stdarg.h>
#include <string.h>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Args = std::vector<SafeFmtArg>;

std::string cfmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string cfmt(const char *f, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, f);
  // vsnprintf returns the uncut length, so reference texts have to stay below 1024 characters; an
  // error gives a negative value and becomes an empty string.
  int n = vsnprintf(buf, sizeof(buf), f, ap);
  va_end(ap);
  return std::string(buf, n < 0 ? 0 : n);
}

std::string to_buffer(const char *fmt, const Args &a, int count = -1)
{
  if (count < 0)
    count = int(a.size());
  // Measures first, then formats into exactly that much plus the terminator, so a length that is
  // too small shows up as cut text.
  std::vector<char> buf(size_t(format_length(fmt, a.data(), count)) + 1);
  int n = format_to_buffer(buf.data(), int(buf.size()), fmt, a.data(), count);
  EXPECT_EQ(size_t(n), strlen(buf.data())) << fmt;
  return std::string(buf.data(), n);
}

std::pair<std::string, int> to_file(const char *fmt, const Args &a, int count)
{
  FILE *fp = tmpfile();
  EXPECT_NE(fp, nullptr);
  int n = format_to_file(fp, fmt, a.data(), count);
  // The position after writing is the byte count, taken independently of the returned n; the
  // rewind is also what C requires between writing and reading one stream.
  long len = ftell(fp);
  rewind(fp);
  std::string s(size_t(len), '\0');
  EXPECT_EQ(fread(s.data(), 1, s.size(), fp), s.size());
  fclose(fp);
  return {s, n};
}

// Every output of one walk must agree: buffer, length, file; and every smaller buffer holds
// a terminated prefix without writing past its size.
void check_all_outputs(const char *fmt, const Args &a, int count, const std::string &expect)
{
  SCOPED_TRACE(std::string("format \"") + (fmt ? fmt : "(null)") + "\"");
  // count goes on to format_length and to_file as it is, so callers must have replaced the -1 of a
  // Case by the real number.
  std::string full = to_buffer(fmt, a, count);
  EXPECT_EQ(full, expect);
  EXPECT_EQ(format_length(fmt, a.data(), count), int(expect.size()));
  auto [text, n] = to_file(fmt, a, count);
  EXPECT_EQ(text, expect);
  EXPECT_EQ(n, int(expect.size()));
  const int len = int(expect.size());
  // Tries each size up to 80, then jumps to the last three. For 65536 characters that is 1 to 80,
  // then 65535, 65536 and 65537, which keeps the very wide case quick while both sides of the
  // exact fit are still tested.
  for (int size = 1; size <= len + 1; size = size < 80 || size >= len - 1 ? size + 1 : len - 1)
  {
    std::unique_ptr<char[]> buf(new char[size]); // exact size: the sanitizer catches any overrun
    int r = format_to_buffer(buf.get(), size, fmt, a.data(), count);
    ASSERT_LE(r, size - 1);
    ASSERT_EQ(size_t(r), strlen(buf.get()));
    ASSERT_EQ(expect.compare(0, size_t(r), buf.get()), 0) << "size " << size;
  }
}

struct Case
{
  const char *name;
  std::string fmt;
  Args args;
  std::string expect;
  int count = -1; // -1: all of args
};

// Named constants rather than temporaries: arguments point at these objects, and some rows expect
// the address of P3 itself as text.
const Point2 P2{1.5f, -2.f};
const Point3 P3{1.f, 2.f, 3.f};
const Point4 P4{1.f, 2.f, 3.f, 4.f};
const IPoint2 IP2{-1, 2};
const IPoint3 IP3{1, 2, 3};
const IPoint4 IP4{1, 2, 3, -4};
const Color3 C3{0.5f, 0.25f, 1.f};
const Color4 C4{0.5f, 0.25f, 1.f, 0.125f};
const E3DCOLOR E3(1, 2, 3, 255);
const BBox2 B2{{0.f, 1.f}, {2.f, 3.f}};
const BBox3 B3{{0.f, 1.f, 2.f}, {3.f, 4.f, 5.f}};
const IBBox2 IB2{{{1, 2}, {3, 4}}};
const IBBox3 IB3{{{1, 2, 3}, {4, 5, 6}}};
TMatrix tm_counting()
{
  // Each element holds its own position in column order, so column 0 is 0,1,2 and column 3 is
  // 9,10,11. Printing by rows would start 0,3,6 and fail.
  TMatrix m;
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 3; r++)
      m.m[c][r] = float(c * 3 + r);
  return m;
}
const TMatrix TM = tm_counting();

// Sets kind and payload directly, for combinations such as the unknown kind 42 or a Point3 with a
// null address.
SafeFmtArg raw_arg(int32_t kind, uint64_t v)
{
  SafeFmtArg a;
  a.kind = kind;
  a.u = v;
  return a;
}

std::string ptr_text(const void *p) { return cfmt("%p", p); }

// Type mismatches fall back on the argument's own kind instead of reinterpreting its bits: %d of
// "abc" prints the text, and %d of a point prints its address. A double too large for %d is
// clamped to INT_MAX, and NaN becomes 0.
TEST(SafeFormat, SpecialFormsAndMismatches)
{
  const char *hello = "hello";
  // A conversion with no argument left prints as a ~(...)~ marker. Stars take their arguments
  // first: [%*d] with just 5 spends it on the width and leaves none for d. In "% d%d" the blank
  // counts as the type and takes 5, the d stays as text, and 6 goes to the next %d. Integers are
  // cut to the size the modifier names, so 0x100000005 prints 5 with %d and 4294967301 with %lld.
  // A conversion may have 31 characters with its percent sign: 1 + 28 zeros + 2 passes, and one
  // more zero turns it into text.
  const std::vector<Case> cases = {
    {"number then text", "%d items", {5}, "5 items"},
    {"percent pair kept without args", "100%% sure", {}, "100%% sure", 0},
    {"percent pair with args", "100%% sure", {1}, "100% sure"},
    {"trailing percent dropped", "abc%", {1}, "abc"},
    {"string conversion of integer", "%s", {42}, "42"},
    {"integer conversion of string", "[%d]", {"abc"}, "[abc]"},
    {"missing argument marker", "%d %d", {1}, "1 ~(%d)~"},
    {"missing argument keeps flags", "%d|%-08.3lld|", {1}, "1|~(%-08.3lld)~|"},
    {"blank conversion is a marker", "% d%d", {5, 6}, "~(% )~d6"},
    {"percent-ending conversion", "%5%|%d", {1, 2}, "~(%5%)~|2"},
    {"star width", "[%*d]", {5, 42}, "[   42]"},
    {"star width from a string is 0", "[%*d]", {"x", 42}, "[42]"},
    {"star precision", "[%.*f]", {2, 3.14159}, "[3.14]"},
    {"two stars", "[%*.*f]", {7, 1, 2.25}, "[    2.2]"},
    {"star uses up the last argument", "[%*d]", {5}, "[~(%*d)~]"},
    {"more than two stars", "[%*.*.*d]%d", {1, 2, 3, 4}, "[~(%*.*.*d)~]4"},
    {"float conversion of integer", "%f", {3}, "3.000000"},
    {"integer conversion of double truncates", "%d", {3.9}, "3"},
    {"integer conversion of huge double", "%d", {1e300}, cfmt("%d", INT_MAX)},
    {"integer conversion of NaN", "%d", {std::nan("")}, "0"},
    {"plain %d reads the low 32 bits", "%d", {int64_t(0x100000005ll)}, "5"},
    {"%lld reads 64 bits", "%lld", {int64_t(0x100000005ll)}, "4294967301"},
    {"%x of negative reads 32 bits", "%x", {-1}, "ffffffff"},
    {"%llx of negative reads 64 bits", "%llx", {-1}, "ffffffffffffffff"},
    {"%hhd wraps", "%hhd", {300}, "44"},
    {"%c of integer", "%c%c", {'o', 'k'}, "ok"},
    {"%s of pointer reads it as text", "%s", {(const void *)hello}, "hello"},
    {"%s of null text", "[%s]", {(const char *)nullptr}, "[]"},
    {"%p of string", "%p", {hello}, ptr_text(hello)},
    {"%p of integer", "%p", {0x1234}, ptr_text((void *)0x1234)},
    {"%p of point", "%p", {P3}, ptr_text(&P3)},
    {"%p of double uses %g", "%p", {2.5}, "2.5"},
    {"%p of colour prints nothing", "[%p]", {E3}, "[]"},
    {"%f of string uses %s", "%f", {"abc"}, "abc"},
    {"%d of point prints the address", "%d", {P3}, ptr_text(&P3)},
    {"%s of colour prints nothing", "[%s]", {E3}, "[]"},
    {"%g of kind 0 prints nothing", "[%g]", {SafeFmtArg()}, "[]"},
    {"%s of unknown kind prints nothing", "[%s]", {raw_arg(42, 1), raw_arg(-3, 1)}, "[]"},
    {"%@ of kind 0 uses the argument", "[%@]%d", {SafeFmtArg(), 7}, "[]7"},
    {"%@ of unknown kind uses the argument", "[%@]%d", {raw_arg(19, 1), 7}, "[]7"},
    {"%@ without an argument is text", "%d %@", {1}, "1 %@"},
    {"no type character: percent dropped", "a%yyy", {1}, "ayyy"},
    {"conversion of exactly 31 characters", "%" + std::string(28, '0') + "1d", {5}, "5"},
    {"no type character within 30: dropped", "%" + std::string(29, '0') + "1d", {5}, std::string(29, '0') + "1d"},
    {"null text argument", "%s|%@", {(const char *)nullptr, (const char *)nullptr}, "|"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    check_all_outputs(c.fmt.c_str(), c.args, c.count < 0 ? int(c.args.size()) : c.count, c.expect);
  }
}

TEST(SafeFormat, FixedFormsOfEveryKind)
{
  const void *addr = (const void *)0xabc0;
  // %@ picks the layout from the kind: two decimals for float colours, three for float points,
  // boxes and matrices, none for their integer forms. The 0.125 alpha of C4 prints as 0.12 because
  // the exact tie rounds to the even digit.
  const std::vector<Case> cases = {
    {"string", "%@", {"text"}, "text"},
    {"integer", "%@", {int64_t(-9000000000ll)}, "-9000000000"},
    {"double", "%@", {0.1}, "0.1"},
    {"packed colour red green blue alpha", "%@", {E3}, "(1,2,3,255)"},
    {"pointer", "%@", {addr}, ptr_text(addr)},
    {"Color4", "%@", {C4}, "(0.50,0.25,1.00,0.12)"},
    {"Color3", "%@", {C3}, "(0.50,0.25,1.00)"},
    {"Point2", "%@", {P2}, "(1.500,-2.000)"},
    {"Point3", "%@", {P3}, "(1.000,2.000,3.000)"},
    {"Point4", "%@", {P4}, "(1.000,2.000,3.000,4.000)"},
    {"IPoint2", "%@", {IP2}, "(-1,2)"},
    {"IPoint3", "%@", {IP3}, "(1,2,3)"},
    {"IPoint4", "%@", {IP4}, "(1,2,3,-4)"},
    {"TMatrix column by column", "%@", {TM},
      "{(0.000,1.000,2.000) (3.000,4.000,5.000) (6.000,7.000,8.000) (9.000,10.000,11.000)}"},
    {"BBox2", "%@", {B2}, "(0.000,1.000)-(2.000,3.000)"},
    {"BBox3", "%@", {B3}, "(0.000,1.000,2.000)-(3.000,4.000,5.000)"},
    {"IBBox2", "%@", {IB2}, "(1,2)-(3,4)"},
    {"IBBox3", "%@", {IB3}, "(1,2,3)-(4,5,6)"},
    {"several in a row", "a%@b%@c", {P2, 3}, "a(1.500,-2.000)b3c"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    check_all_outputs(c.fmt.c_str(), c.args, int(c.args.size()), c.expect);
  }
}

TEST(SafeFormat, KindSuffixes)
{
  // accepted and printed run in parallel, one expected text per argument; refused is a kind close
  // to the suffix, such as Color4 for c3, that must still be turned down.
  struct Row
  {
    const char *suffix;
    std::vector<SafeFmtArg> accepted;
    std::vector<std::string> printed;
    SafeFmtArg refused;
  };
  const std::vector<Row> rows = {
    {"p2", {P2, IP2}, {"(1.500,-2.000)", "(-1,2)"}, P3},
    {"p3", {P3, IP3}, {"(1.000,2.000,3.000)", "(1,2,3)"}, IP2},
    {"p4", {P4, IP4}, {"(1.000,2.000,3.000,4.000)", "(1,2,3,-4)"}, P3},
    {"bb2", {B2, IB2}, {"(0.000,1.000)-(2.000,3.000)", "(1,2)-(3,4)"}, B3},
    {"bb3", {B3, IB3}, {"(0.000,1.000,2.000)-(3.000,4.000,5.000)", "(1,2,3)-(4,5,6)"}, IB2},
    {"tm", {TM}, {"{(0.000,1.000,2.000) (3.000,4.000,5.000) (6.000,7.000,8.000) (9.000,10.000,11.000)}"}, P3},
    {"c4", {E3, C4}, {"(1,2,3,255)", "(0.50,0.25,1.00,0.12)"}, C3},
    {"c3", {C3}, {"(0.50,0.25,1.00)"}, C4},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.suffix);
    // The closing %d shows how many arguments the suffix used: it prints 7 only if exactly one was
    // taken before it.
    std::string fmt = std::string("<%~") + r.suffix + ">%d";
    for (size_t i = 0; i < r.accepted.size(); i++)
      check_all_outputs(fmt.c_str(), {r.accepted[i], 7}, 2, "<" + r.printed[i] + ">7");
    // A refused kind is used up and the suffix stays as text.
    check_all_outputs(fmt.c_str(), {r.refused, 7}, 2, std::string("<%~") + r.suffix + ">7");
    check_all_outputs(fmt.c_str(), {"s", 7}, 2, std::string("<%~") + r.suffix + ">7");
    // With no argument left nothing is used up and the text stays.
    check_all_outputs(("%d" + fmt).c_str(), {1}, 1, std::string("1<%~") + r.suffix + ">~(%d)~");
  }
  // An unknown suffix uses no argument.
  check_all_outputs("%~zz %d", {7}, 1, "%~zz 7");
  check_all_outputs("%~", {7}, 1, "%~");
}

// Conversions the C library would misread (writes through %n, positional arguments, wide
// strings, absurd field sizes) never reach it as written.
TEST(SafeFormat, MalformedAndOversizedConversions)
{
  // A refused conversion still uses its argument: in [%2$d]%d the marker takes 5 and %d prints 6.
  // Width 65536 is accepted, giving 65535 blanks and the digit, while a precision of 100000 on a
  // float is refused. For a string a huge precision passes, since it can only shorten the text. A
  // null address of a point prints as a pointer, because there are no coordinates to read.
  const std::vector<Case> cases = {
    {"%n is refused", "[%nd]", {5}, "[~(%nd)~]"},
    {"%n with pointer is refused", "[%ns]", {(const void *)&P3}, "[~(%ns)~]"},
    {"positional argument refused", "[%2$d]%d", {5, 6}, "[~(%2$d)~]6"},
    {"junk between flags and type", "[%-5!d]", {5}, "[~(%-5!d)~]"},
    {"wide string modifier dropped", "[%ls]", {"abc"}, "[abc]"},
    {"wide char of integer", "[%lc]", {'A'}, "[A]"},
    {"long double float", "[%Lf]", {1.5}, "[1.500000]"},
    {"length modifier on float ignored", "[%hf]", {1.5}, "[1.500000]"},
    {"length modifier on pointer ignored", "[%llp]", {(const void *)0x10}, "[0x10]"},
    {"huge literal width", "[%99999999999d]", {5}, "[~(%99999999999d)~]"},
    {"huge literal precision on float", "[%.100000f]", {5.0}, "[~(%.100000f)~]"},
    {"huge star width", "[%*d]", {2000000000, 5}, "[~(%*d)~]"},
    {"huge negative star width", "[%*d]", {-2000000000, 5}, "[~(%*d)~]"},
    {"huge star precision on float", "[%.*f]", {2000000000, 5.0}, "[~(%.*f)~]"},
    {"huge precision only bounds a string", "[%.*s|%.99999999999s]", {2000000000, "abc", "de"}, "[abc|de]"},
    {"largest accepted width", "%65536d", {5}, std::string(65535, ' ') + "5"},
    {"negative star width left-aligns", "[%*d]", {-4, 5}, "[5   ]"},
    {"negative star precision is ignored", "[%.*f]", {-1, 0.5}, "[0.500000]"},
    {"null address of a value kind", "%@|%~p3", {raw_arg(SafeFmtArg::KIND_POINT3, 0), raw_arg(SafeFmtArg::KIND_POINT3, 0)},
      ptr_text(nullptr) + "|" + ptr_text(nullptr)},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.name);
    check_all_outputs(c.fmt.c_str(), c.args, int(c.args.size()), c.expect);
  }
}

// Where the engine passes a conversion on, it must print exactly what the C library prints.
TEST(SafeFormat, MatchesSnprintf)
{
  struct Row
  {
    const char *fmt;
    SafeFmtArg arg;
    std::string ref;
  };
  int x = 0;
  // Using the same C library at run time keeps the rows valid whatever it prints for infinity, %a
  // or the digit grouping of %'d. The %ld row needs a 64-bit long, as it shifts 1 by 40.
  const std::vector<Row> rows = {
    {"%d", -123, cfmt("%d", -123)},
    {"%5d|", 42, cfmt("%5d|", 42)},
    {"%-5d|", 42, cfmt("%-5d|", 42)},
    {"%05d", -42, cfmt("%05d", -42)},
    {"%+d", 42, cfmt("%+d", 42)},
    {"%.3d", 7, cfmt("%.3d", 7)},
    {"%i", 17, cfmt("%i", 17)},
    {"%u", -1, cfmt("%u", -1)},
    {"%o", 8, cfmt("%o", 8)},
    {"%#o", 8, cfmt("%#o", 8)},
    {"%x", 255, cfmt("%x", 255)},
    {"%#X", 255, cfmt("%#X", 255)},
    {"%hd", 70000, cfmt("%hd", (short)70000)},
    {"%hhu", 511, cfmt("%hhu", (unsigned char)511)},
    {"%ld", int64_t(1) << 40, cfmt("%ld", long(1) << 40)},
    {"%lld", INT64_MIN, cfmt("%lld", (long long)INT64_MIN)},
    {"%llu", -1, cfmt("%llu", (unsigned long long)-1)},
    {"%jd", int64_t(1) << 50, cfmt("%jd", intmax_t(1) << 50)},
    {"%zu", 12345, cfmt("%zu", size_t(12345))},
    {"%td", -5, cfmt("%td", ptrdiff_t(-5))},
    {"%'d", 1234567, cfmt("%'d", 1234567)},
    {"%3c|", 'z', cfmt("%3c|", 'z')},
    {"%f", 3.14159, cfmt("%f", 3.14159)},
    {"%.2f", 2.675, cfmt("%.2f", 2.675)},
    {"%10.3e", 12345.678, cfmt("%10.3e", 12345.678)},
    {"%E", 1e-10, cfmt("%E", 1e-10)},
    {"%g", 1e20, cfmt("%g", 1e20)},
    {"%G", 1e-20, cfmt("%G", 1e-20)},
    {"%#g", 1.0, cfmt("%#g", 1.0)},
    {"%a", 1.0, cfmt("%a", 1.0)},
    {"%A", -0.5, cfmt("%A", -0.5)},
    {"%F", 1.0 / 0.0, cfmt("%F", 1.0 / 0.0)},
    {"%-8.1f|", -2.25, cfmt("%-8.1f|", -2.25)},
    {"%+.0f", 2.5, cfmt("%+.0f", 2.5)},
    {"%f", 1.25f, cfmt("%f", 1.25f)},
    {"%s", "text", cfmt("%s", "text")},
    {"%10s|", "right", cfmt("%10s|", "right")},
    {"%-10s|", "left", cfmt("%-10s|", "left")},
    {"%.2s", "cut", cfmt("%.2s", "cut")},
    {"%5.1s|", "ab", cfmt("%5.1s|", "ab")},
    {"%p", (const void *)&x, cfmt("%p", (void *)&x)},
    {"%20p|", (const void *)&x, cfmt("%20p|", (void *)&x)},
  };
  for (const Row &r : rows)
    check_all_outputs(r.fmt, {r.arg}, 1, r.ref);

  check_all_outputs("%*.*f|%-*d|", {9, 3, 3.14159, 4, 7}, 5, cfmt("%*.*f|%-*d|", 9, 3, 3.14159, 4, 7));
}

TEST(SafeFormat, BufferBounds)
{
  char buf[8];
  // The fill makes an unwanted write visible: with size 0 even a terminator would change buf[0].
  memset(buf, 'x', sizeof(buf));
  // size 0 writes nothing at all
  EXPECT_EQ(format_to_buffer(buf, 0, "abc", nullptr, 0), 0);
  EXPECT_EQ(buf[0], 'x');
  EXPECT_EQ(format_to_buffer(nullptr, 8, "abc", nullptr, 0), 0);

  // six letters into four bytes, with and without arguments
  SafeFmtArg one(1);
  // A count of 0 copies the format as it stands, while a count of 1 walks it for conversions; both
  // have to cut at the same place.
  EXPECT_EQ(format_to_buffer(buf, 4, "abcdef", nullptr, 0), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(format_to_buffer(buf, 4, "abcdef", &one, 1), 3);
  EXPECT_STREQ(buf, "abc");
  EXPECT_EQ(format_to_buffer(buf, 1, "abcdef", &one, 1), 0);
  EXPECT_STREQ(buf, "");

  // a conversion that does not fit is cut and ends the walk
  Args a = {123456, 7};
  EXPECT_EQ(format_to_buffer(buf, 4, "%d%d", a.data(), 2), 3);
  EXPECT_STREQ(buf, "123");

  // a marker is written whole or not at all
  EXPECT_EQ(format_to_buffer(buf, 7, "%d%dxyz", &one, 1), 1);
  // The digit, the six-character marker and the terminator need 8 bytes, so with 7 the marker is
  // dropped and the walk ends: xyz is left out although it would fit.
  EXPECT_STREQ(buf, "1");
  EXPECT_EQ(format_to_buffer(buf, 8, "%d%dxyz", &one, 1), 7);
  EXPECT_STREQ(buf, "1~(%d)~");

  // null format and null arguments
  EXPECT_EQ(format_to_buffer(buf, 8, nullptr, &one, 1), 0);
  EXPECT_STREQ(buf, "");
  // Without an argument array the count of 3 is disregarded and the format is copied unchanged, %%
  // included.
  EXPECT_EQ(format_to_buffer(buf, 8, "%d%%", nullptr, 3), 4);
  EXPECT_STREQ(buf, "%d%%");
  EXPECT_EQ(format_length(nullptr, nullptr, 0), 0);
}

TEST(SafeFormat, ConstructorsPickKinds)
{
  // Has str() but no conversion to const char *, so its rows show that a str() method alone makes
  // a text argument.
  struct Holder
  {
    const char *p;
    const char *str() const { return p; }
  };
  std::string ss = "std";
  char arr[] = "arr";
  unsigned char bytes[2] = {};
  int i = 0;
  enum E
  {
    E_SEVEN = 7
  };
  struct Row
  {
    SafeFmtArg a;
    int32_t kind;
  };
  const Row rows[] = {
    {"lit", SafeFmtArg::KIND_STR},
    {arr, SafeFmtArg::KIND_STR},
    {(const char *)nullptr, SafeFmtArg::KIND_STR},
    {ss, SafeFmtArg::KIND_STR},
    {Holder{"h"}, SafeFmtArg::KIND_STR},
    {Holder{nullptr}, SafeFmtArg::KIND_STR},
    {(char)'c', SafeFmtArg::KIND_INT},
    {(unsigned short)1, SafeFmtArg::KIND_INT},
    {2u, SafeFmtArg::KIND_INT},
    {3l, SafeFmtArg::KIND_INT},
    {4ull, SafeFmtArg::KIND_INT},
    {true, SafeFmtArg::KIND_INT},
    {E_SEVEN, SafeFmtArg::KIND_INT},
    {1.f, SafeFmtArg::KIND_DOUBLE},
    {2.0, SafeFmtArg::KIND_DOUBLE},
    {E3, SafeFmtArg::KIND_E3DCOLOR},
    {bytes, SafeFmtArg::KIND_PTR},
    {&i, SafeFmtArg::KIND_PTR},
    {nullptr, SafeFmtArg::KIND_PTR},
    {C4, SafeFmtArg::KIND_COLOR4},
    {C3, SafeFmtArg::KIND_COLOR3},
    {P2, SafeFmtArg::KIND_POINT2},
    {P3, SafeFmtArg::KIND_POINT3},
    {P4, SafeFmtArg::KIND_POINT4},
    {IP2, SafeFmtArg::KIND_IPOINT2},
    {IP3, SafeFmtArg::KIND_IPOINT3},
    {IP4, SafeFmtArg::KIND_IPOINT4},
    {TM, SafeFmtArg::KIND_TMATRIX},
    {B2, SafeFmtArg::KIND_BBOX2},
    {B3, SafeFmtArg::KIND_BBOX3},
    {IB2, SafeFmtArg::KIND_IBBOX2},
    {IB3, SafeFmtArg::KIND_IBBOX3},
  };
  for (size_t k = 0; k < sizeof(rows) / sizeof(rows[0]); k++)
    EXPECT_EQ(rows[k].a.kind, rows[k].kind) << "row " << k;

  // Null text is turned into an empty string on construction, which is why %s of it prints
  // nothing.
  EXPECT_STREQ(SafeFmtArg((const char *)nullptr).s, "");
  EXPECT_STREQ(SafeFmtArg(Holder{nullptr}).s, "");
  // The argument points into ss without a copy, so changing or destroying the string can leave the
  // argument stale.
  EXPECT_EQ(SafeFmtArg(ss).s, ss.c_str());
  EXPECT_EQ(SafeFmtArg(-5).i, -5);
  EXPECT_EQ(SafeFmtArg(E3).u, E3.u);
  EXPECT_EQ(SafeFmtArg(P3).p, (const void *)&P3);
  EXPECT_EQ(sizeof(SafeFmtArg), 16u);
}

// Formats the same list twice. The first call has to work on a copy of ap, because reading a
// va_list moves it on and the second call would otherwise start after the last argument.
int vsn_twice(char *buf, int size, std::string *second, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = safe_vsnprintf(buf, size, fmt, ap, -1);
  char again[64];
  safe_vsnprintf(again, sizeof(again), fmt, ap); // the caller's list is still usable
  *second = again;
  va_end(ap);
  return n;
}

// A va_list parameter travels as it is; a local one by its address.
int vsn_param(char *buf, int size, const char *fmt, va_list ap) { return safe_vsnprintf(buf, size, fmt, ap, -1); }
// Where va_list is an array type, as on x86-64 Linux, a parameter of that type has decayed to a
// pointer while a local one is still an array. The two reach the formatter as different types, so
// this function and vsn_via_param cover one each.
int vsn_address(char *buf, int size, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = safe_vsnprintf(buf, size, fmt, &ap, -1);
  va_end(ap);
  return n;
}
int vsn_via_param(char *buf, int size, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = vsn_param(buf, size, fmt, ap);
  va_end(ap);
  return n;
}

int vfp(FILE *fp, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  int n = safe_vfprintf(fp, fmt, ap, -1);
  va_end(ap);
  return n;
}

TEST(SafeFormat, VaListFrontEnds)
{
  char buf[64];
  std::string second;
  EXPECT_EQ(vsn_twice(buf, sizeof(buf), &second, "%s-%d-%.1f", "a", 12, 1.25), 8);
  EXPECT_STREQ(buf, "a-12-1.2");
  EXPECT_EQ(second, "a-12-1.2");

  char small[5];
  // The result is the number of characters written, 4, not the 7 that vsnprintf would report for
  // the whole text.
  EXPECT_EQ(vsn_twice(small, sizeof(small), &second, "%d", 1234567), 4);
  EXPECT_STREQ(small, "1234");
  EXPECT_EQ(second, "1234567");
  EXPECT_EQ(vsn_twice(small, 0, &second, "%d", 1), 0);

  EXPECT_EQ(vsn_address(buf, sizeof(buf), "<%s:%lld>", "x", 1ll << 40), 17);
  EXPECT_STREQ(buf, "<x:1099511627776>");
  EXPECT_EQ(vsn_via_param(buf, sizeof(buf), "<%s:%05.1f>", "y", 2.5), 9);
  EXPECT_STREQ(buf, "<y:002.5>");

  // a non-negative count means an argument array
  SafeFmtArg a[] = {P2, 3};
  EXPECT_EQ(safe_vsnprintf(buf, sizeof(buf), "%@ %d", a, 2), 16);
  EXPECT_STREQ(buf, "(1.500,-2.000) 3");

  FILE *fp = tmpfile();
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(vfp(fp, "%s=%d;", "k", 5), 4);
  EXPECT_EQ(safe_vfprintf(fp, "%@", a, 1), 14);
  // With a count of 0 the two percent signs go to the file unchanged, so it ends up with 4 + 14 +
  // 2 = 20 bytes.
  EXPECT_EQ(safe_vfprintf(fp, "%%", a, 0), 2);
  rewind(fp);
  char back[64] = {};
  EXPECT_EQ(fread(back, 1, sizeof(back) - 1, fp), 20u);
  EXPECT_STREQ(back, "k=5;(1.500,-2.000)%%");
  fclose(fp);
}
} // namespace
