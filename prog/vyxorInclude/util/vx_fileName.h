#pragma once
// Case-insensitive compares and file-name texts. Only ASCII letters change case; bytes of
// 128 and more compare as themselves, so UTF-8 names pass through untouched.
#include <stddef.h>

// The case tables are complete from static initialisation on (built at compile time), so
// init_case_tables, kept for the engine's base initialisation, has nothing left to do.
void init_case_tables();
extern const unsigned char *const upper_case_table; // 256 entries
extern const unsigned char *const lower_case_table; // 256 entries

// The table entry as a signed byte widened to int.
int to_upper_char(int ch);
int to_lower_char(int ch);
// In place; null is passed through.
char *str_to_upper(char *s);
char *str_to_lower(char *s);

// Difference of the first differing upper-case bytes (each 0..255), 0 when equal.
int str_icmp(const char *a, const char *b);
int str_nicmp(const char *a, const char *b, int n); // at most n characters; 0 for n <= 0
int mem_icmp(const void *a, const void *b, int n);  // exactly n bytes; 0 for n <= 0

// Longest path the file layer handles (a buffer of VX_MAX_PATH + 1 bytes).
constexpr int VX_MAX_PATH = 515;

// Canonical form in place: blanks and paired quotes trimmed, "/" separators, no "//", "./"
// or "." components, "x/.." pairs resolved; a "scheme://" prefix stays. Null is ignored.
void simplify_file_name(char *path);
// Both simplified (copies), then compared with str_icmp; both null is true.
bool file_names_equal(const char *a, const char *b);
// Appends "/" to a non-empty path not ending in a separator; the caller provides the room.
void append_slash(char *path);

// The dot of the last component's extension; null for null, empty or no dot.
const char *get_file_ext(const char *path);
inline char *get_file_ext(char *path) { return const_cast<char *>(get_file_ext(static_cast<const char *>(path))); }
// The last path component; null for null or empty.
const char *get_file_name(const char *path);
inline char *get_file_name(char *path) { return const_cast<char *>(get_file_name(static_cast<const char *>(path))); }
// dest = the simplified folder part with its "/" (or up to the first ":"), else "".
// dest holds at least VX_MAX_PATH + 1 bytes; returns dest.
char *get_file_location(char *dest, const char *path);
// Copies at most size - 1 characters, simplifies, drops the extension; returns the last
// component inside dest. Null for null or empty paths.
char *get_file_name_no_ext(char *dest, int size, const char *path);
