#pragma once
// Small text functions shared by the launcher: cutting a text at a separator and the
// hexadecimal MD5 digest of a text.
#include <util/vx_string.h>

#include <string>
#include <vector>

// Appends the pieces of text cut at every sep (the list is not cleared): two separators in a
// row give an empty piece, a final separator a final empty piece; null or "" appends nothing.
// No quoting or escaping.
void split_text(const char *text, std::vector<std::string> &out, char sep);

// The 32 lower-case hexadecimal digits of the MD5 digest of text; 32 zeros for null or "".
String md5_hex_text(const char *text);
