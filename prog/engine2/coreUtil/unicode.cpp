// Unicode conversions after the consortium's reference routines: the same result codes,
// cursor positions and strict/lenient rules, so callers can resume or report exactly.
#include <util/vx_unicode.h>
#include <util/vx_string.h>
#include <osApiWrappers/vx_miscApi.h>
#include <string.h>

namespace
{
constexpr uint32_t REPLACEMENT_CHAR = 0xFFFD;
constexpr uint32_t MAX_BMP = 0xFFFF;
constexpr uint32_t MAX_LEGAL_UTF32 = 0x10FFFF;
constexpr uint32_t SUR_HIGH_START = 0xD800, SUR_HIGH_END = 0xDBFF;
constexpr uint32_t SUR_LOW_START = 0xDC00, SUR_LOW_END = 0xDFFF;

// Trailing bytes by lead byte: 0 for 00-BF, 1 for C0-DF, 2 for E0-EF, 3 for F0-F7,
// 4 for F8-FB, 5 for FC-FF.
int trailing_bytes(uint8_t lead)
{
  if (lead < 0xC0)
    return 0;
  if (lead < 0xE0)
    return 1;
  if (lead < 0xF0)
    return 2;
  if (lead < 0xF8)
    return 3;
  if (lead < 0xFC)
    return 4;
  return 5;
}

// Sum of the marker bits that decode_utf8 leaves in its total, by number of trailing bytes. For
// one trailing byte it is (0xC0 << 6) + 0x80 = 0x3080.
const uint32_t utf8_offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
// Lead byte marker, indexed by the total length of the sequence and not by the trailing count as
// above.
const uint8_t first_byte_mark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

int utf8_encoded_length(uint32_t ch)
{
  if (ch < 0x80)
    return 1;
  if (ch < 0x800)
    return 2;
  if (ch < 0x10000)
    return 3;
  if (ch <= MAX_LEGAL_UTF32)
    return 4;
  // Three is the length of the replacement character, which stands in for values beyond the legal
  // range.
  return 3;
}

// Fills the sequence from its last byte to its first, taking six bits at a time. The caller must
// have checked that n bytes fit. U+20AC with n = 3 gives 0xAC, then 0x82, and the remaining 2
// joins 0xE0 as 0xE2.
void write_utf8(uint8_t *at, uint32_t ch, int n)
{
  for (int i = n - 1; i > 0; i--)
  {
    // Forces the top two bits to 10 and keeps the low six; the cast drops everything above.
    at[i] = (uint8_t)((ch | 0x80) & 0xBF);
    ch >>= 6;
  }
  at[0] = (uint8_t)(ch | first_byte_mark[n]);
}

// Decodes one UTF-8 character; returns a result code and leaves *src before the sequence
// unless it succeeded. Ill-formed UTF-8 stops in both modes.
int decode_utf8(const uint8_t *&s, const uint8_t *end, uint32_t &ch, int)
{
  // Reads a byte at once, so s must be before end; the loop in convert guarantees that.
  int extra = trailing_bytes(*s);
  // This has to come before the legality check, which reads the whole sequence. A sequence cut
  // short is therefore reported as exhausted even if its bytes are also ill-formed.
  if (extra >= end - s)
    return UNICONV_SOURCE_EXHAUSTED;
  // Leads from 0xF8 up ask for five or six bytes and are refused here by length, so the sum below
  // covers at most four.
  if (!is_legal_utf8(s, extra + 1))
    return UNICONV_SOURCE_ILLEGAL;
  uint32_t v = 0;
  for (int i = 0; i <= extra; i++)
  {
    // Whole bytes are added, markers included, and the offset removes the markers in one step. C3
    // A9 gives (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 is 0xE9.
    v += s[i];
    if (i < extra)
      v <<= 6;
  }
  ch = v - utf8_offsets[extra];
  s += extra + 1;
  return UNICONV_OK;
}

// Decodes one UTF-16 character. In lenient mode an unpaired surrogate is its own value.
int decode_utf16(const uint16_t *&s, const uint16_t *end, uint32_t &ch, int mode)
{
  // Works on a copy so that an error return leaves the caller's cursor on the first unit.
  const uint16_t *p = s;
  uint32_t c = *p++;
  if (c >= SUR_HIGH_START && c <= SUR_HIGH_END)
  {
    // Lenient mode stops here too, because the missing half may come with the next block of input.
    if (p >= end)
      return UNICONV_SOURCE_EXHAUSTED;
    uint32_t c2 = *p;
    if (c2 >= SUR_LOW_START && c2 <= SUR_LOW_END)
    {
      // Each half carries ten bits. D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 = 0x1F600. When
      // the second unit is no low surrogate, lenient mode consumes the first alone and the next
      // round decodes the second.
      c = ((c - SUR_HIGH_START) << 10) + (c2 - SUR_LOW_START) + 0x10000;
      p++;
    }
    else if (mode == UNICONV_STRICT)
      return UNICONV_SOURCE_ILLEGAL;
  }
  else if (mode == UNICONV_STRICT && c >= SUR_LOW_START && c <= SUR_LOW_END)
    return UNICONV_SOURCE_ILLEGAL;
  ch = c;
  s = p;
  return UNICONV_OK;
}

// Encodes one code point as UTF-8. Returns a result code; *illegal is set when a value above
// the legal range was replaced and conversion continues. From a wide source a surrogate value
// is illegal in strict mode (from UTF-16 the decoder has already judged it).
template <bool FROM_WIDE>
int put_utf8(uint32_t ch, uint8_t *&d, uint8_t *end, int mode, bool &illegal)
{
  if (FROM_WIDE && mode == UNICONV_STRICT && ch >= SUR_HIGH_START && ch <= SUR_LOW_END)
    return UNICONV_SOURCE_ILLEGAL;
  if (ch > MAX_LEGAL_UTF32)
  {
    ch = REPLACEMENT_CHAR;
    illegal = true;
  }
  int n = utf8_encoded_length(ch);
  // Room is checked for the whole sequence before the first byte is written, so output never ends
  // inside a character.
  if (end - d < n)
    return UNICONV_TARGET_EXHAUSTED;
  write_utf8(d, ch, n);
  d += n;
  return UNICONV_OK;
}

// Encodes one code point as UTF-16 (wide-source rules).
int put_utf16(uint32_t ch, uint16_t *&d, uint16_t *end, int mode, bool &illegal)
{
  if (ch <= MAX_BMP)
  {
    // The UTF-8 decoder already refuses surrogates, so this branch acts on wide sources. Strict
    // mode stops on the value; lenient mode writes U+FFFD.
    if (ch >= SUR_HIGH_START && ch <= SUR_LOW_END)
    {
      if (mode == UNICONV_STRICT)
        return UNICONV_SOURCE_ILLEGAL;
      ch = REPLACEMENT_CHAR;
    }
    if (d >= end)
      return UNICONV_TARGET_EXHAUSTED;
    *d++ = (uint16_t)ch;
    return UNICONV_OK;
  }
  // Unlike a surrogate, a value that is too big does not stop strict conversion. Lenient mode
  // replaces it without setting the flag, so the result stays OK, whereas put_utf8 sets the flag
  // in both modes.
  if (ch > MAX_LEGAL_UTF32)
  {
    if (mode == UNICONV_STRICT)
    {
      illegal = true;
      return UNICONV_OK; // skipped; reported at the end
    }
    if (d >= end)
      return UNICONV_TARGET_EXHAUSTED;
    *d++ = (uint16_t)REPLACEMENT_CHAR;
    return UNICONV_OK;
  }
  if (end - d < 2)
    return UNICONV_TARGET_EXHAUSTED;
  // The inverse of decode_utf16: 0x1F600 less 0x10000 is 0xF600, which splits into 0x3D and 0x200
  // and gives D83D DE00.
  ch -= 0x10000;
  d[0] = (uint16_t)((ch >> 10) + SUR_HIGH_START);
  d[1] = (uint16_t)((ch & 0x3FF) + SUR_LOW_START);
  d += 2;
  return UNICONV_OK;
}

// A replaced or skipped value turns only a completed conversion into "illegal". If the loop
// stopped early, its own code wins, since the caller needs it to resume.
int finish(int res, bool illegal) { return res == UNICONV_OK && illegal ? UNICONV_SOURCE_ILLEGAL : res; }
} // namespace

// Checks one sequence from its last byte back to the lead, falling through from case to case. All
// length bytes must be readable, and length must be the one the lead byte calls for.
bool is_legal_utf8(const uint8_t *s, int length)
{
  if (length < 1 || length > 4)
    return false;
  uint8_t a;
  const uint8_t *p = s + length;
  switch (length)
  {
    case 4:
      if ((a = *--p) < 0x80 || a > 0xBF)
        return false;
      [[fallthrough]];
    case 3:
      if ((a = *--p) < 0x80 || a > 0xBF)
        return false;
      [[fallthrough]];
    case 2:
      // The second byte has an upper limit here and a lower limit that depends on the lead. E0 and
      // F0 need a higher minimum to exclude overlong forms. ED has a lower maximum to exclude
      // surrogates, and F4 one to exclude values above U+10FFFF.
      if ((a = *--p) > 0xBF)
        return false;
      switch (*s)
      {
        case 0xE0:
          if (a < 0xA0)
            return false;
          break;
        case 0xED:
          if (a > 0x9F)
            return false;
          break;
        case 0xF0:
          if (a < 0x90)
            return false;
          break;
        case 0xF4:
          if (a > 0x8F)
            return false;
          break;
        default:
          if (a < 0x80)
            return false;
      }
      [[fallthrough]];
    case 1:
      // 80 to BF are continuation bytes and cannot lead; C0 and C1 could only begin overlong forms
      // of ASCII.
      if (*s >= 0x80 && *s < 0xC2)
        return false;
  }
  return *s <= 0xF4;
}

namespace
{
// Never fails: a wide value is passed on unjudged, and the put function applies the surrogate and
// range rules.
int decode_utf32(const uint32_t *&s, const uint32_t *, uint32_t &ch, int)
{
  ch = *s++;
  return UNICONV_OK;
}

// Stores the value as it is, because the UTF-8 and UTF-16 decoders paired with it have already
// applied their rules.
int put_utf32(uint32_t ch, uint32_t *&d, uint32_t *end, int, bool &)
{
  if (d >= end)
    return UNICONV_TARGET_EXHAUSTED;
  *d++ = ch;
  return UNICONV_OK;
}

// Every converter is this loop: decode a character from the source, put it into the target.
// A put that fails leaves the source cursor before the character it could not place.
template <typename S, typename D>
int convert(const S **src, const S *src_end, D **dst, D *dst_end, int mode,
  int (*decode)(const S *&, const S *, uint32_t &, int), int (*put)(uint32_t, D *&, D *, int, bool &))
{
  const S *s = *src;
  D *d = *dst;
  int res = UNICONV_OK;
  bool illegal = false;
  while (s < src_end)
  {
    // Remembered because decode moves s before it is known whether the character fits. A failed
    // decode needs no such reset, as the decoders leave s alone on error.
    const S *at = s;
    uint32_t ch;
    if ((res = decode(s, src_end, ch, mode)) != UNICONV_OK)
      break;
    if ((res = put(ch, d, dst_end, mode, illegal)) != UNICONV_OK)
    {
      s = at;
      break;
    }
  }
  *src = s;
  *dst = d;
  // Both cursors have been stored by now, on failure as well, so callers can see how far the
  // conversion got.
  return finish(res, illegal);
}
} // namespace

int convert_utf8_to_utf32(const uint8_t **src, const uint8_t *src_end, uint32_t **dst, uint32_t *dst_end, int mode)
{
  return convert(src, src_end, dst, dst_end, mode, decode_utf8, put_utf32);
}

int convert_utf8_to_utf16(const uint8_t **src, const uint8_t *src_end, uint16_t **dst, uint16_t *dst_end, int mode)
{
  return convert(src, src_end, dst, dst_end, mode, decode_utf8, put_utf16);
}

int convert_utf32_to_utf8(const uint32_t **src, const uint32_t *src_end, uint8_t **dst, uint8_t *dst_end, int mode)
{
  // The true argument turns on the strict surrogate check, which decode_utf32 does not make.
  return convert(src, src_end, dst, dst_end, mode, decode_utf32, put_utf8<true>);
}

int convert_utf16_to_utf8(const uint16_t **src, const uint16_t *src_end, uint8_t **dst, uint8_t *dst_end, int mode)
{
  // Here decode_utf16 has judged surrogates already. One that lenient mode lets through is written
  // in three-byte form: DC00 becomes ED B0 80.
  return convert(src, src_end, dst, dst_end, mode, decode_utf16, put_utf8<false>);
}

int convert_utf16_to_utf32(const uint16_t **src, const uint16_t *src_end, uint32_t **dst, uint32_t *dst_end, int mode)
{
  return convert(src, src_end, dst, dst_end, mode, decode_utf16, put_utf32);
}

int convert_utf32_to_utf16(const uint32_t **src, const uint32_t *src_end, uint16_t **dst, uint16_t *dst_end, int mode)
{
  return convert(src, src_end, dst, dst_end, mode, decode_utf32, put_utf16);
}

// The wrappers below cast wchar_t pointers to uint32_t pointers, which needs equal sizes.
static_assert(sizeof(wchar_t) == sizeof(uint32_t), "wide characters are 32-bit code points here");

// Returns the number of characters without the terminator. Zero can mean empty input, invalid
// input or no room, so callers that must tell these apart need another check.
int utf8_to_wcs(const char *src, int len, wchar_t *dst, int capacity)
{
  if (!dst || capacity <= 0)
    return 0;
  const uint8_t *s = (const uint8_t *)src;
  uint32_t *d = (uint32_t *)dst;
  // One element is held back for the terminator. Null or empty input skips the conversion and
  // leaves d at the start, so an empty string is written.
  int res = src && len > 0 ? convert_utf8_to_utf32(&s, s + len, &d, d + capacity - 1, UNICONV_STRICT) : UNICONV_OK;
  // Running out of room counts as success with shortened text; other errors discard what was
  // converted.
  if (res != UNICONV_OK && res != UNICONV_TARGET_EXHAUSTED)
  {
    dst[0] = 0;
    return 0;
  }
  *d = 0;
  return int(d - (uint32_t *)dst);
}

// Differs from utf8_to_wcs in returning null for invalid text, so an empty string remains a valid
// result.
wchar_t *utf8_to_wcs_z(const char *src, wchar_t *dst, int capacity)
{
  if (!dst || capacity <= 0)
    return nullptr;
  const uint8_t *s = (const uint8_t *)(src ? src : "");
  uint32_t *d = (uint32_t *)dst;
  int res = convert_utf8_to_utf32(&s, s + strlen((const char *)s), &d, d + capacity - 1, UNICONV_STRICT);
  *d = 0;
  if (res != UNICONV_OK && res != UNICONV_TARGET_EXHAUSTED)
  {
    dst[0] = 0;
    return nullptr;
  }
  return dst;
}

// Capacity and result count 16-bit units, so a character above U+FFFF takes two.
int utf8_to_utf16(const char *src, int len, uint16_t *dst, int capacity)
{
  if (!dst || capacity <= 0)
    return 0;
  const uint8_t *s = (const uint8_t *)src;
  uint16_t *d = dst;
  int res = src && len > 0 ? convert_utf8_to_utf16(&s, s + len, &d, d + capacity - 1, UNICONV_STRICT) : UNICONV_OK;
  if (res != UNICONV_OK && res != UNICONV_TARGET_EXHAUSTED)
  {
    dst[0] = 0;
    return 0;
  }
  *d = 0;
  return int(d - dst);
}

char *wcs_to_utf8(const wchar_t *src, char *dst, int size)
{
  if (!dst || size <= 0)
    return nullptr;
  const uint32_t *s = (const uint32_t *)(src ? src : L"");
  uint8_t *d = (uint8_t *)dst;
  int res = convert_utf32_to_utf8(&s, s + wcslen((const wchar_t *)s), &d, d + size - 1, UNICONV_STRICT);
  *d = 0;
  // Only the return value signals the error: dst then holds the terminated text that came before
  // the bad character.
  if (res != UNICONV_OK && res != UNICONV_TARGET_EXHAUSTED)
    return nullptr;
  return dst;
}

char *wchar_to_utf8(uint32_t ch, char *dst, int size)
{
  if (!dst || size <= 0)
    return nullptr;
  const uint32_t *s = &ch;
  uint8_t *d = (uint8_t *)dst;
  int res = convert_utf32_to_utf8(&s, s + 1, &d, d + size - 1, UNICONV_STRICT);
  *d = 0;
  if (res != UNICONV_OK && res != UNICONV_TARGET_EXHAUSTED)
    return nullptr;
  return dst;
}

// Requires room for two bytes at dst; neither the pointer nor the size is checked.
char *wchar_to_ascii_char(uint32_t ch, char *dst)
{
  dst[0] = ch < 128 ? (char)ch : '?';
  dst[1] = 0;
  return dst;
}

int utf8_strlen(const char *s)
{
  if (!s)
    return 0;
  int n = 0;
  // Counts the bytes that are not continuation bytes, one for each character. The text is not
  // validated, so on ill-formed input this is only a count of such bytes.
  for (; *s; s++)
    if ((*s & 0xC0) != 0x80)
      n++;
  return n;
}

// A negative len means that src is zero-terminated. Otherwise len is a limit, and memchr finds an
// earlier end without reading past it.
static int text_length(const char *src, int len)
{
  if (!src)
    return 0;
  if (len < 0)
    return (int)strlen(src);
  const void *z = memchr(src, 0, len);
  return z ? int((const char *)z - src) : len;
}

wchar_t *convert_utf8_to_wide_tab(Tab<wchar_t> &tab, const char *src, int len)
{
  len = text_length(src, len);
  // Returns before touching the table, so its previous contents survive empty input. Invalid text
  // instead gives a non-null empty string.
  if (len == 0)
    return nullptr;
  if (tab.capacity() < len + 1)
    tab.reserve(len + 1);
  tab.resize(len + 1);
  int n = utf8_to_wcs(src, len, tab.data(), len + 1);
  tab[n] = 0;
  return tab.data();
}

const wchar_t *convert_utf8_to_wide_main_thread(const char *src, int len)
{
  // The buffer below is shared by all callers, so other threads get a fixed text instead of racing
  // for it. On the main thread each conversion overwrites the previous result.
  if (!is_main_thread())
    return L"???";
  static Tab<wchar_t> shared;
  return convert_utf8_to_wide_tab(shared, src, len);
}

wchar_t *utf8_to_wide_tab_exact(Tab<wchar_t> &tab, const char *src, int len)
{
  if (len < 0)
    len = src ? (int)strlen(src) : 0;
  // Room for the terminator that utf8_to_wcs writes; the second resize drops it from the size
  // again, so users must rely on the size.
  tab.resize(len + 1);
  int n = utf8_to_wcs(src, len, tab.data(), len + 1);
  tab.resize(n);
  return tab.data();
}

wchar_t *utf8_to_wcs_buf(wchar_t *dst, int capacity, const char *src, int len)
{
  if (len < 0)
    len = src ? (int)strlen(src) : 0;
  // Empty text is handled first because the conversion below returns 0 for it, which would look
  // like a failure.
  if (len == 0 && capacity > 0)
  {
    dst[0] = 0;
    return dst;
  }
  return utf8_to_wcs(src, len, dst, capacity) ? dst : nullptr;
}

char *convert_wcs_to_utf8_str(Tab<char> &str, const wchar_t *src, int len)
{
  if (len < 0)
    len = src ? (int)wcslen(src) : 0;
  int64_t size = (int64_t)len * 6 + 1;
  str.resize(size);
  if (!wcs_to_utf8(src, str.data(), (int)size))
  {
    // Replaces the partial text that wcs_to_utf8 leaves behind, so after a failure the table holds
    // an empty string.
    str.resize(1);
    str[0] = 0;
    return nullptr;
  }
  // Shrinks the worst-case buffer to the bytes in use plus the terminator.
  str.resize((int64_t)strlen(str.data()) + 1);
  return str.data();
}

char *str_set_text(const char *text, Tab<char> &str)
{
  if (!text)
    text = "";
  // The terminator is part of the count, so it is copied too and the table's size is one more than
  // the text length.
  int64_t n = (int64_t)strlen(text) + 1;
  str.resize(n);
  memcpy(str.data(), text, n);
  return str.data();
}

const char *str_cut_query(const char *text, String *str)
{
  const char *q = text ? strrchr(text, '?') : nullptr;
  if (!q)
    return text;
  // Used when the caller passes no string; the result then lasts only until the next such call.
  static String shared;
  String &out = str ? *str : shared;
  // The length is the distance to the last question mark, so the mark itself is dropped too.
  out.setStr(text, int(q - text));
  return out.str();
}
