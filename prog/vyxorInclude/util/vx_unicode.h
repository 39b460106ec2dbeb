#pragma once
// Conversions between UTF-8, UTF-16 and wide (32-bit) text. The engine keeps text in UTF-8;
// fonts and the GUI convert to wide characters for glyph lookup and back for typed input.
#include <generic/vx_tab.h>
#include <stdint.h>
#include <wchar.h>

class String;

enum UnicodeConvResult
{
  UNICONV_OK = 0,               // the whole source was converted
  UNICONV_SOURCE_EXHAUSTED = 1, // the source ends inside a sequence; cursors stop before it
  UNICONV_TARGET_EXHAUSTED = 2, // the next character does not fit; cursors stop before it
  UNICONV_SOURCE_ILLEGAL = 3,   // ill-formed sequence or a value that is no character
};

enum UnicodeConvMode
{
  UNICONV_STRICT = 0,
  UNICONV_LENIENT = 1,
};

// Range-checked converters: both cursors advance; ends are exclusive.
int convert_utf8_to_utf32(const uint8_t **src, const uint8_t *src_end, uint32_t **dst, uint32_t *dst_end, int mode);
int convert_utf32_to_utf8(const uint32_t **src, const uint32_t *src_end, uint8_t **dst, uint8_t *dst_end, int mode);
int convert_utf8_to_utf16(const uint8_t **src, const uint8_t *src_end, uint16_t **dst, uint16_t *dst_end, int mode);
int convert_utf16_to_utf8(const uint16_t **src, const uint16_t *src_end, uint8_t **dst, uint8_t *dst_end, int mode);
int convert_utf16_to_utf32(const uint16_t **src, const uint16_t *src_end, uint32_t **dst, uint32_t *dst_end, int mode);
int convert_utf32_to_utf16(const uint32_t **src, const uint32_t *src_end, uint16_t **dst, uint16_t *dst_end, int mode);
// Validity of one UTF-8 sequence of length 1 to 4 bytes.
bool is_legal_utf8(const uint8_t *bytes, int length);

// Wrappers: strict mode; output that does not fit is cut at a character boundary, and one
// unit of the target is always kept for the terminating zero.
int utf8_to_wcs(const char *src, int len, wchar_t *dst, int capacity);
wchar_t *utf8_to_wcs_z(const char *src, wchar_t *dst, int capacity);
int utf8_to_utf16(const char *src, int len, uint16_t *dst, int capacity);
char *wcs_to_utf8(const wchar_t *src, char *dst, int size);
char *wchar_to_utf8(uint32_t ch, char *dst, int size);
char *wchar_to_ascii_char(uint32_t ch, char *dst);
int utf8_strlen(const char *s);

wchar_t *convert_utf8_to_wide_tab(Tab<wchar_t> &tab, const char *src, int len = -1);
// The process-wide result array belongs to the main thread; other threads get "???".
const wchar_t *convert_utf8_to_wide_main_thread(const char *src, int len = -1);
wchar_t *utf8_to_wide_tab_exact(Tab<wchar_t> &tab, const char *src, int len = -1);
wchar_t *utf8_to_wcs_buf(wchar_t *dst, int capacity, const char *src, int len = -1);
char *convert_wcs_to_utf8_str(Tab<char> &str, const wchar_t *src, int len = -1);

char *str_set_text(const char *text, Tab<char> &str);
// The text before its last '?' (a URL without its query); text itself when it has none.
const char *str_cut_query(const char *text, String *str);
