/*
 * Checks the UTF-8, UTF-16 and UTF-32 converters and the string helpers built on them. Random
 * valid text is converted and compared with the output of python3, run as a child process over
 * files in a temporary directory, and then decoded back. Table tests cover ill-formed input,
 * surrogates and values out of range, looking at the result code as well as at what was written
 * before a stop. The remaining tests fix buffer limits, terminators and return values of the
 * wrappers.
 */
#include <vxTempDir.h>
#include <util/vx_unicode.h>
#include <util/vx_string.h>
#include <gtest/gtest.h>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>
#include <unistd.h>

namespace
{
// Decodes a whole byte string and returns the code points produced, including those before an
// error. Pass res to learn the result code; without it a failure shows only as a shorter vector.
std::vector<uint32_t> to_utf32(const std::string &s, int *res = nullptr, int mode = UNICONV_STRICT)
{
  // Each code point takes at least one byte of UTF-8, so this size cannot run out and any error
  // code comes from the source.
  std::vector<uint32_t> out(s.size() + 1);
  const uint8_t *src = (const uint8_t *)s.data();
  uint32_t *dst = out.data();
  int r = convert_utf8_to_utf32(&src, src + s.size(), &dst, out.data() + out.size(), mode);
  if (res)
    *res = r;
  // The converter moves dst past the last value written, so the pointer difference is the count.
  out.resize(dst - out.data());
  return out;
}

// A file that cannot be opened reads as an empty string, which then fails the comparison in the
// caller.
std::string read_file(const std::string &path)
{
  std::string data;
  if (FILE *f = fopen(path.c_str(), "rb"))
  {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
      data.append(buf, n);
    fclose(f);
  }
  return data;
}

// Returns void because ASSERT_NE needs it. A failed assertion leaves only this function, not the
// calling test.
void write_file(const std::string &path, const void *data, size_t size)
{
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(data, 1, size, f);
  fclose(f);
}
} // namespace

// Random valid text converted by us must match python3's codecs byte for byte in all
// three encodings, and decode back to the same code points.
TEST(Unicode, RandomTextMatchesPythonCodecs)
{
  // The fixed seed gives the same text on each run, so a failure can be repeated.
  std::mt19937 rng(12345);
  std::vector<uint32_t> cps;
  for (int i = 0; i < 20000; i++)
  {
    uint32_t range = rng() % 4;
    // The four ranges are 1 to 0x7F, 0x80 to 0x7FF, 0x800 to 0xFFFF and 0x10000 to 0x10FFFF, one
    // for each UTF-8 length, so long and short forms are equally frequent.
    uint32_t cp = range == 0   ? 1 + rng() % 0x7F
                  : range == 1 ? 0x80 + rng() % 0x780
                  : range == 2 ? 0x800 + rng() % 0xF800
                               : 0x10000 + rng() % 0x100000;
    // Surrogates are not characters: strict conversion would stop on them and python3 would refuse
    // the file.
    if (cp >= 0xD800 && cp <= 0xDFFF)
      cp = 0xE000;
    cps.push_back(cp);
  }
  // Four bytes per code point is the UTF-8 maximum, as two units are for UTF-16 below; both
  // buffers are then trimmed to the distance the cursor moved.
  std::vector<uint8_t> utf8(cps.size() * 4);
  const uint32_t *s32 = cps.data();
  uint8_t *d8 = utf8.data();
  ASSERT_EQ(convert_utf32_to_utf8(&s32, s32 + cps.size(), &d8, d8 + utf8.size(), UNICONV_STRICT), UNICONV_OK);
  utf8.resize(d8 - utf8.data());

  std::vector<uint16_t> utf16(cps.size() * 2);
  const uint8_t *s8 = utf8.data();
  uint16_t *d16 = utf16.data();
  ASSERT_EQ(convert_utf8_to_utf16(&s8, s8 + utf8.size(), &d16, d16 + utf16.size(), UNICONV_STRICT), UNICONV_OK);
  utf16.resize(d16 - utf16.data());

  VxTempDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string base = dir.path();
  // Writes the values as they lie in memory. The script reads them as utf-32-le, so the comparison
  // relies on a little-endian host.
  write_file(base + "/u32", cps.data(), cps.size() * 4);
  std::string cmd = "python3 -c \"import sys; d=open(sys.argv[1]+'/u32','rb').read().decode('utf-32-le'); "
                    "open(sys.argv[1]+'/py8','wb').write(d.encode('utf-8')); "
                    "open(sys.argv[1]+'/py16','wb').write(d.encode('utf-16-le'))\" " +
                    base;
  // Needs python3 on the path; a decoding error in the script also gives a nonzero status and ends
  // the test.
  ASSERT_EQ(system(cmd.c_str()), 0);
  std::string py8 = read_file(base + "/py8"), py16 = read_file(base + "/py16");
  EXPECT_EQ(py8, std::string((const char *)utf8.data(), utf8.size()));
  EXPECT_EQ(py16, std::string((const char *)utf16.data(), utf16.size() * 2));

  // Back again: UTF-16 to wide and UTF-8 to wide.
  std::vector<uint32_t> back(cps.size());
  const uint16_t *b16 = utf16.data();
  uint32_t *db = back.data();
  ASSERT_EQ(convert_utf16_to_utf32(&b16, b16 + utf16.size(), &db, db + back.size(), UNICONV_STRICT), UNICONV_OK);
  EXPECT_EQ(back, cps);
  EXPECT_EQ(to_utf32(std::string((const char *)utf8.data(), utf8.size())), cps);
}

// Invalid UTF-8 forms: each stops with the given code, before the bad sequence, in both
// modes; python3 refuses the same bytes.
TEST(Unicode, InvalidUtf8Forms)
{
  struct Case
  {
    const char *name;
    std::string bytes;
    int code;
    // Number of code points written before the stop, so "ab\x80" gives 2.
    size_t converted;
  } cases[] = {
    {"overlong two-byte NUL", "\xC0\x80", UNICONV_SOURCE_ILLEGAL, 0},
    {"overlong three-byte", "a\xE0\x80\xAF", UNICONV_SOURCE_ILLEGAL, 1},
    {"surrogate D800", "\xED\xA0\x80", UNICONV_SOURCE_ILLEGAL, 0},
    {"above U+10FFFF", "\xF4\x90\x80\x80", UNICONV_SOURCE_ILLEGAL, 0},
    {"lead F5", "\xF5\x80\x80\x80", UNICONV_SOURCE_ILLEGAL, 0},
    {"five-byte lead", "\xF8\x88\x80\x80\x80", UNICONV_SOURCE_ILLEGAL, 0},
    {"lone continuation", "ab\x80", UNICONV_SOURCE_ILLEGAL, 2},
    {"bad continuation", "\xC3\x28", UNICONV_SOURCE_ILLEGAL, 0},
    {"cut three-byte", "x\xE2\x82", UNICONV_SOURCE_EXHAUSTED, 1},
    {"cut four-byte", "\xF0\x9F\x98", UNICONV_SOURCE_EXHAUSTED, 0},
  };
  for (const Case &c : cases)
    for (int mode : {UNICONV_STRICT, UNICONV_LENIENT})
    {
      int res = -1;
      std::vector<uint32_t> out = to_utf32(c.bytes, &res, mode);
      EXPECT_EQ(res, c.code) << c.name;
      EXPECT_EQ(out.size(), c.converted) << c.name;
      wchar_t buf[8];
      // The wrapper is all or nothing on bad input: it returns 0 even for "ab\x80", where the
      // converter had already produced two characters.
      EXPECT_EQ(utf8_to_wcs(c.bytes.data(), (int)c.bytes.size(), buf, 8), 0) << c.name;
    }
}

TEST(Unicode, WrapperEdgeCases)
{
  wchar_t w[8];
  EXPECT_EQ(utf8_to_wcs("\xC3\xA9", 2, w, 8), 1);
  EXPECT_EQ((uint32_t)w[0], 0xE9u);
  EXPECT_EQ(w[1], 0);

  // A capacity of 1 holds just the terminator, so the result is an empty string. With 2 the
  // character fits.
  EXPECT_EQ(utf8_to_wcs("\xE2\x82\xAC", 3, w, 1), 0);
  EXPECT_EQ(w[0], 0);
  EXPECT_EQ(utf8_to_wcs("\xE2\x82\xAC", 3, w, 2), 1);
  EXPECT_EQ((uint32_t)w[0], 0x20ACu);

  char b[8];
  // U+1F600 takes four bytes and the terminator a fifth, so 5 is the smallest size that holds it.
  ASSERT_EQ(wchar_to_utf8(0x1F600, b, 5), b);
  EXPECT_STREQ(b, "\xF0\x9F\x98\x80");
  ASSERT_EQ(wchar_to_utf8(0x1F600, b, 4), b); // does not fit: empty text, still returned
  EXPECT_STREQ(b, "");
  // Null means the value itself is invalid; lack of room is reported by empty text instead.
  EXPECT_EQ(wchar_to_utf8(0xD800, b, 8), nullptr);
  EXPECT_STREQ(wchar_to_ascii_char(0xE9, b), "?");
  EXPECT_STREQ(wchar_to_ascii_char('A', b), "A");

  // Six bytes but five characters, since the continuation byte is not counted.
  EXPECT_EQ(utf8_strlen("h\xC3\xA9llo"), 5);
  EXPECT_EQ(utf8_strlen(nullptr), 0);

  // Output cut at a character boundary, never inside a sequence.
  EXPECT_STREQ(wcs_to_utf8(L"a\u00e9\u20ac", b, 4), "a\xC3\xA9");
  EXPECT_EQ(wcs_to_utf8(L"a\xD800", b, 8), nullptr);
  EXPECT_EQ(utf8_to_wcs_z("ok\xC0\x80", w, 8), nullptr);
  EXPECT_EQ(utf8_to_wcs_z("ok", w, 8), w);
  uint16_t u16[4];
  // The capacity includes the terminator: two units for the pair and one for the zero.
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80", 4, u16, 3), 2); // one surrogate pair
  EXPECT_EQ(utf8_to_utf16("\xF0\x9F\x98\x80", 4, u16, 2), 0); // a pair is written whole or not at all
}

// Wide and UTF-16 sources: strict and lenient differ exactly where the rules say.
TEST(Unicode, SurrogateAndRangeRules)
{
  struct Case
  {
    const char *name;
    std::vector<uint32_t> wide;
    int mode;
    int code8;
    std::string utf8;
    // UTF-8 and UTF-16 have separate expectations because they treat a value above 0x10FFFF
    // differently. UTF-8 writes the replacement character and reports the error in both modes.
    // UTF-16 drops the value and reports it in strict mode, but replaces it and reports success in
    // lenient mode.
    int code16;
    std::vector<uint16_t> utf16;
  } cases[] = {
    {"surrogate strict", {'a', 0xD800, 'b'}, UNICONV_STRICT, UNICONV_SOURCE_ILLEGAL, "a", UNICONV_SOURCE_ILLEGAL, {'a'}},
    {"surrogate lenient", {'a', 0xD800, 'b'}, UNICONV_LENIENT, UNICONV_OK,
      "a\xED\xA0\x80"
      "b",
      UNICONV_OK, {'a', 0xFFFD, 'b'}},
    {"too big strict", {'a', 0x110000, 'b'}, UNICONV_STRICT, UNICONV_SOURCE_ILLEGAL,
      "a\xEF\xBF\xBD"
      "b",
      UNICONV_SOURCE_ILLEGAL, {'a', 'b'}},
    {"too big lenient", {'a', 0x110000, 'b'}, UNICONV_LENIENT, UNICONV_SOURCE_ILLEGAL,
      "a\xEF\xBF\xBD"
      "b",
      UNICONV_OK, {'a', 0xFFFD, 'b'}},
  };
  for (const Case &c : cases)
  {
    uint8_t out8[32];
    const uint32_t *s = c.wide.data();
    uint8_t *d = out8;
    EXPECT_EQ(convert_utf32_to_utf8(&s, s + c.wide.size(), &d, out8 + sizeof(out8), c.mode), c.code8) << c.name;
    EXPECT_EQ(std::string((char *)out8, d - out8), c.utf8) << c.name;
    uint16_t out16[16];
    s = c.wide.data();
    uint16_t *d16 = out16;
    EXPECT_EQ(convert_utf32_to_utf16(&s, s + c.wide.size(), &d16, out16 + 16, c.mode), c.code16) << c.name;
    EXPECT_EQ(std::vector<uint16_t>(out16, d16), c.utf16) << c.name;
  }

  // UTF-16 sources: a high surrogate at the end is "source exhausted"; an unpaired one is
  // illegal in strict mode and passed on in lenient mode.
  const uint16_t cut[] = {'x', 0xD83D};
  const uint16_t unpaired[] = {'x', 0xDC00, 'y'};
  for (int mode : {UNICONV_STRICT, UNICONV_LENIENT})
  {
    uint32_t out[4];
    const uint16_t *s = cut;
    uint32_t *d = out;
    EXPECT_EQ(convert_utf16_to_utf32(&s, cut + 2, &d, out + 4, mode), UNICONV_SOURCE_EXHAUSTED);
    // The 'x' before the cut surrogate is kept, so a caller can go on once more input arrives.
    EXPECT_EQ(d - out, 1);
    s = unpaired, d = out;
    int res = convert_utf16_to_utf32(&s, unpaired + 3, &d, out + 4, mode);
    if (mode == UNICONV_STRICT)
    {
      EXPECT_EQ(res, UNICONV_SOURCE_ILLEGAL);
      // The source cursor rests on the offending unit, not after it.
      EXPECT_EQ(s, unpaired + 1);
    }
    else
    {
      EXPECT_EQ(res, UNICONV_OK);
      ASSERT_EQ(d - out, 3);
      EXPECT_EQ(out[1], 0xDC00u);
    }
    uint8_t o8[16];
    const uint16_t *s16 = unpaired;
    uint8_t *d8 = o8;
    res = convert_utf16_to_utf8(&s16, unpaired + 3, &d8, o8 + 16, mode);
    if (mode == UNICONV_LENIENT)
      EXPECT_EQ(std::string((char *)o8, d8 - o8), "x\xED\xB0\x80y");
    else
      EXPECT_EQ(res, UNICONV_SOURCE_ILLEGAL);
  }
}

TEST(Unicode, TabAndStringHelpers)
{
  Tab<wchar_t> tab;
  // Empty text returns null and leaves the table as it was, here with no elements.
  EXPECT_EQ(convert_utf8_to_wide_tab(tab, "", -1), nullptr);
  EXPECT_EQ(tab.size(), 0);
  wchar_t *w = convert_utf8_to_wide_tab(tab, "h\xC3\xA9!", -1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::wstring(w), std::wstring(L"h\u00e9!"));
  // The table is sized from the four source bytes, not from the three characters they decode to.
  EXPECT_EQ(tab.size(), 5); // text length in bytes + 1
  // An explicit length is only an upper bound: the text ends at the zero byte inside it.
  w = convert_utf8_to_wide_tab(tab, "ab\0cd", 5);
  EXPECT_EQ(std::wstring(w), std::wstring(L"ab"));

  w = utf8_to_wide_tab_exact(tab, "h\xC3\xA9", -1);
  // The exact variant counts characters and no terminator, so the string below is built with an
  // explicit length.
  EXPECT_EQ(tab.size(), 2);
  EXPECT_EQ(std::wstring(w, 2), std::wstring(L"h\u00e9"));

  wchar_t buf[4];
  // Empty text is a success here and returns the buffer; null is kept for invalid input.
  EXPECT_EQ(utf8_to_wcs_buf(buf, 4, "", -1), buf);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(utf8_to_wcs_buf(buf, 4, "\xC0\x80", -1), nullptr);

  Tab<char> str;
  const char *u = convert_wcs_to_utf8_str(str, L"\u20acx", -1);
  EXPECT_STREQ(u, "\xE2\x82\xAC"
                  "x");
  // Three bytes for the euro sign, one for 'x' and one for the terminator.
  EXPECT_EQ(str.size(), 5);

  EXPECT_STREQ(str_set_text("abc", str), "abc");
  EXPECT_EQ(str.size(), 4);
  EXPECT_STREQ(str_set_text(nullptr, str), "");

  String s;
  // The cut is at the last question mark, so an earlier one stays in the result.
  EXPECT_STREQ(str_cut_query("http://h/p?a=1?b", &s), "http://h/p?a=1");
  const char *plain = "no/query";
  // Without a question mark the caller's own pointer comes back and nothing is copied.
  EXPECT_EQ(str_cut_query(plain, &s), plain);
}
