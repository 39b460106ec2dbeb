#pragma once
// Byte classification of the standard library: the C library's under the default locale, so
// bytes of 128 and above are never letters, digits, white space or printable, whatever locale
// the host has set.
#include <ctype.h>

inline bool bsstd_isspace(unsigned char c) { return c < 128 && isspace(c); }
inline bool bsstd_isprint(unsigned char c) { return c < 128 && isprint(c); }
inline bool bsstd_isdigit(unsigned char c) { return c >= '0' && c <= '9'; }
