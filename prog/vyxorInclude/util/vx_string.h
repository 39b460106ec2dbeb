#pragma once
// String: a growable text with Tab's layout (data, count, allocator, capacity) on
// string_allocator unless another allocator is given. A non-empty string has
// count = length + 1 and a terminator at data[length]; an empty one has count 0 and its
// text reads as "" (never null).
#include <memory/vx_memBase.h>
#include <stdarg.h>
#include <stdint.h>
#include <string.h>
#include <type_traits>

struct SafeFmtArg;

// The direct-argument forms below step aside for calls that pass a SafeFmtArg array.
template <typename... A>
inline constexpr bool string_fmt_direct_args = (!std::is_convertible_v<const A &, const SafeFmtArg *> && ...);

// SafeFmtArg is complete only at the end of this header (its header needs String): the
// argument arrays below name it through a dependent type, so it is looked at only when a
// call is instantiated.
template <typename T, typename...>
struct string_fmt_dependent
{
  using type = T;
};

class String
{
public:
  String() : mem(string_allocator) {}
  explicit String(IMemAlloc *allocator) : mem(allocator ? allocator : string_allocator) {}
  String(const char *s, IMemAlloc *allocator = nullptr);
  String(const char *s, int len, IMemAlloc *allocator = nullptr);
  String(const String &s); // the copy lives on the source's allocator
  String(String &&s) noexcept;
  ~String();

  String &operator=(const String &s);
  String &operator=(String &&s) noexcept;
  String &operator=(const char *s);

  // The text; "" for an empty string.
  const char *str() const { return dcount ? dptr : ""; }
  const char *c_str() const { return str(); }
  char *data() { return dptr; }
  int length() const { return dcount ? (int)strlen(dptr) : 0; }
  bool empty() const { return dcount <= 1 || !dptr[0]; }
  // count = length + 1 for a non-empty string, 0 for an empty one.
  int64_t size() const { return dcount; }
  int64_t capacity() const { return dcap; }
  IMemAlloc *getAllocator() const { return mem; }
  char &operator[](int i) { return dptr[i]; }
  char operator[](int i) const { return dptr[i]; }

  // Sets the text to len characters of s (len < 0: up to its terminator; null: empty).
  void setStr(const char *s, int len = -1);
  // Empties the string and keeps its storage.
  void clear() { dcount = 0; }
  // Empties the string and frees its storage.
  void reset();
  // Makes room for a text of len characters.
  void reserve(int len);
  // Sets count from the first terminator after writing into data() directly.
  void updateSz();

  // Inserts len characters of src (blanks when null) at position at (clamped to the
  // text); returns the position used. len < 1 changes nothing.
  int insert(int at, const char *src, int len);
  int insert(int at, const char *src) { return insert(at, src, src ? (int)strlen(src) : 0); }
  // Appends; len < 1 changes nothing and returns the length (-1 for an empty string).
  int append(const char *src, int len);
  int append(const char *src) { return append(src, src ? (int)strlen(src) : 0); }

  String &operator+=(const char *s)
  {
    append(s);
    return *this;
  }
  String &operator+=(const String &s)
  {
    append(s.str(), s.length());
    return *this;
  }
  String &operator+=(char c)
  {
    append(&c, 1);
    return *this;
  }
  String operator+(const char *s) const
  {
    String r(*this);
    r += s;
    return r;
  }
  String operator+(const String &s) const { return *this + s.str(); }

  bool operator==(const char *s) const { return strcmp(str(), s ? s : "") == 0; }
  bool operator!=(const char *s) const { return !(*this == s); }
  bool operator==(const String &s) const { return strcmp(str(), s.str()) == 0; }
  bool operator!=(const String &s) const { return !(*this == s); }
  bool operator<(const String &s) const { return strcmp(str(), s.str()) < 0; }

  // printf-style setters over SafeFmtArg arrays (size hints are ignored). printf first moves
  // the string onto string_allocator; setPrintf keeps the string's own allocator.
  int printf(int hint, const char *fmt, const SafeFmtArg *args, int count);
  int setPrintf(int hint, const char *fmt, const SafeFmtArg *args, int count);
  int insertPrintf(int at, int hint, const char *fmt, const SafeFmtArg *args, int count);
  // Appends after the text up to its first terminator.
  int aprintf(int hint, const char *fmt, const SafeFmtArg *args, int count);

  // The same with arguments given directly: s.printf(0, "%s=%d", name, v).
  template <typename... A>
  requires string_fmt_direct_args<A...>
  int printf(int hint, const char *fmt, const A &...a) { return withArgs(hint, fmt, &String::printf, a...); }
  template <typename... A>
  requires string_fmt_direct_args<A...>
  int setPrintf(int hint, const char *fmt, const A &...a) { return withArgs(hint, fmt, &String::setPrintf, a...); }
  template <typename... A>
  requires string_fmt_direct_args<A...>
  int aprintf(int hint, const char *fmt, const A &...a) { return withArgs(hint, fmt, &String::aprintf, a...); }
  template <typename... A>
  requires string_fmt_direct_args<A...>
  int insertPrintf(int at, int hint, const char *fmt, const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      return insertPrintf(at, hint, fmt, (const SafeFmtArg *)nullptr, 0);
    else
    {
      using Arg = typename string_fmt_dependent<SafeFmtArg, A...>::type;
      const Arg args[] = {Arg(a)...};
      return insertPrintf(at, hint, fmt, args, (int)sizeof...(A));
    }
  }

  // The C library's vsnprintf forms.
  int vprintf(int hint, const char *fmt, va_list ap);
  int insertVprintf(int at, int hint, const char *fmt, va_list ap);
  int appendVprintf(int hint, const char *fmt, va_list ap);

  String &toLower();
  String &toUpper();

  bool startsWith(const char *prefix) const;
  bool endsWith(const char *suffix) const;
  // First occurrence at or after start (the text's start when null).
  const char *find(const char *sub, const char *start = nullptr) const;
  char *find(const char *sub, const char *start = nullptr)
  {
    return const_cast<char *>(static_cast<const String *>(this)->find(sub, start));
  }
  // Forward: first occurrence from start to the end; backward: last occurrence before start
  // (the terminator when null).
  const char *findChar(char ch, const char *start = nullptr, bool forward = true) const;
  // Replaces every occurrence of old_text (scanning left to right, without overlap). With an
  // empty old_text, replace puts new_text before every character and at the end, while
  // replaceAll changes nothing.
  String &replace(const char *old_text, const char *new_text);
  String &replaceAll(const char *old_text, const char *new_text);

  // The text of format_call_stack over frames, in a block of 8188 bytes on string_allocator.
  static String fromCallStack(const void *const *frames, int frame_count);

private:
  template <typename... A>
  int withArgs(int hint, const char *fmt, int (String::*fn)(int, const char *, const SafeFmtArg *, int), const A &...a)
  {
    if constexpr (sizeof...(A) == 0)
      return (this->*fn)(hint, fmt, nullptr, 0);
    else
    {
      using Arg = typename string_fmt_dependent<SafeFmtArg, A...>::type;
      const Arg args[] = {Arg(a)...};
      return (this->*fn)(hint, fmt, args, (int)sizeof...(A));
    }
  }
  // Makes the storage hold at least n characters (through the allocator's realloc).
  void grow(int64_t n);
  void replaceImpl(const char *old_text, const char *new_text, bool empty_old_inserts);

  // Layout shared with Tab: keep this order.
  char *dptr = nullptr;
  int64_t dcount = 0;
  IMemAlloc *mem;
  int64_t dcap = 0;
};

#include <util/vx_safeArg.h>
