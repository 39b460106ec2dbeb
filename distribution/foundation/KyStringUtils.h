#pragma once
// Free functions over byte strings and byte buffers: key=value and ';' table parsers, prefix
// tests, splitting and joining, trimming, replacing, SHA-1 and human-readable sizes.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KyStr
{
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;
using StringList = std::list<std::string>;
using StringSet = std::set<std::string>;
using StringMap = std::map<std::string, std::string>;
using Table = std::vector<Strings>;

// A count with all 32 bits set joins every element from the first index on.
constexpr uint32_t allElements = 0xffffffffu;

// printf into a new string; empty when the format fails.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string formatV(const char *fmt, va_list args) __attribute__((format(printf, 1, 0)));

// Lines of key=value; the first '=' splits, one trailing '\r' goes, a later key replaces an earlier.
StringMap parseKeyValues(const Bytes &buf);
// Rows ended by '\n', cells by ';'; no quoting, no trimming.
Table parseTable(const Bytes &buf);

bool startsWith(const Bytes &buf, const char *prefix);
bool startsWith(const char *text, const char *prefix);

// Sets map["name[i]"] for each entry; stops with false at the first null entry.
bool setIndexedValues(StringMap &map, const char *name, const char *const *values, uint32_t count);

// A separator at the very end gives no empty last field; each field ends at its first zero byte.
// An empty separator string gives the whole input as one field.
Strings split(const std::string &text, char sep);
Strings split(const std::string &text, const std::string &sep);
Strings split(const char *data, size_t len, char sep);
StringSet splitToSet(const std::string &text, char sep);
StringSet splitToSet(const std::string &text, const std::string &sep);

// The separator goes before an element only when the text built so far is not empty.
std::string join(const Strings &items, const std::string &sep);
std::string join(const Strings &items, const std::string &sep, uint32_t first, uint32_t count);
std::string join(const StringList &items, const std::string &sep);
std::string joinWithChar(const Strings &items, char sep);
std::string joinWithChar(const Strings &items, char sep, uint32_t first, uint32_t count);
std::string joinWithChar(const StringList &items, char sep);
std::string joinSet(const StringSet &items, const std::string &sep);
std::string joinSetWithChar(const StringSet &items, char sep);

// Strips space, tab, LF and CR only.
std::string trim(const std::string &text);
std::string trim(const char *data, size_t len);

// Left to right, never searching inserted text again; an empty text to find changes nothing.
std::string replaceAll(const std::string &text, const std::string &find, const std::string &repl);
std::string replaceAll(const std::string &text, char find, const std::string &repl);
std::string replaceChar(const std::string &text, char find, char repl);
std::wstring replaceAll(const std::wstring &text, const std::wstring &find, const std::wstring &repl);
std::wstring replaceAll(const std::wstring &text, wchar_t find, const std::wstring &repl);
std::wstring replaceChar(const std::wstring &text, wchar_t find, wchar_t repl);

// out becomes the 20-byte digest; returns out.data(), or null when the digest fails.
const uint8_t *sha1(const void *data, size_t len, Bytes &out);
std::string toHex(const void *data, size_t len);
std::string sha1Hex(const void *data, size_t len);

// "%.1f%s" in the largest unit of which the count is more than half; units largest first.
std::string formatSize(int64_t count, const char *gb = "GB", const char *mb = "MB", const char *kb = "KB",
  const char *b = "B");

// Byte-wise comparisons with each byte folded by tolower.
bool equalNoCase(const std::string &a, const std::string &b);
bool lessNoCase(const std::string &a, const std::string &b);
// b is normalised as a path first (see KyPath).
bool differsNoCase(const std::string &a, const std::string &b);

// Ordering for sets and maps of file names.
struct LessNoCase
{
  bool operator()(const std::string &a, const std::string &b) const { return lessNoCase(a, b); }
};
} // namespace KyStr
