// String: text storage with Tab's layout and growth, printf-style setters over SafeFmtArg
// arrays and the C library's vsnprintf.
#include <util/vx_string.h>
#include <generic/vx_tab.h>
#include <limits.h>
#include <stdio.h>

namespace
{
// Keeps a zero-terminated text in one block from the string's allocator. dcount includes the
// terminator, so "abc" has dcount 4, and dcap is the block's size in bytes. Setters and formatters
// call grow for room, then store the text and its dcount, while insertion into existing text goes
// through tab_insert_items. Emptying through setStr keeps the block with dcount 0, so code must
// test dcount, not dptr, before reading the text.
inline bool points_into(const char *p, const char *buf, int64_t size) { return buf && p >= buf && p < buf + size; }
} // namespace

String::String(const char *s, IMemAlloc *allocator) : mem(allocator ? allocator : string_allocator) { setStr(s); }
String::String(const char *s, int len, IMemAlloc *allocator) : mem(allocator ? allocator : string_allocator)
{
  setStr(s, len);
}
String::String(const String &s) : mem(s.mem) { setStr(s.str(), s.length()); }
String::String(String &&s) noexcept : dptr(s.dptr), dcount(s.dcount), mem(s.mem), dcap(s.dcap)
{
  s.dptr = nullptr;
  s.dcount = s.dcap = 0;
}
String::~String() { tab_release_storage(this); }

String &String::operator=(const String &s)
{
  if (this != &s)
    setStr(s.str(), s.length());
  return *this;
}
String &String::operator=(String &&s) noexcept
{
  if (this != &s)
  {
    tab_release_storage(this);
    // The allocator moves along with the block, because the block must later be freed by the one
    // that made it.
    dptr = s.dptr, dcount = s.dcount, mem = s.mem, dcap = s.dcap;
    s.dptr = nullptr;
    s.dcount = s.dcap = 0;
  }
  return *this;
}
String &String::operator=(const char *s)
{
  setStr(s);
  return *this;
}

void String::grow(int64_t n)
{
  if (n <= dcap)
    return;
  dptr = (char *)mem->realloc(dptr, (size_t)n);
  dcap = n;
}

void String::setStr(const char *s, int len)
{
  if (!s)
    len = 0;
  else if (len < 0)
    len = (int)strlen(s);
  if (len == 0)
  {
    dcount = 0;
    return;
  }
  // the source may be part of this string's own text
  int64_t ofs = points_into(s, dptr, dcap) ? s - dptr : -1;
  // grow may move the block, so a source inside it is found again by its offset: for "abcdef" and
  // a source at offset 2 with len 3, memmove brings "cde" to the front and dcount becomes 4.
  grow(len + 1);
  if (ofs >= 0)
    s = dptr + ofs;
  memmove(dptr, s, (size_t)len);
  dptr[len] = 0;
  dcount = len + 1;
}

void String::reset()
{
  tab_release_storage(this);
  dptr = nullptr;
  dcount = dcap = 0;
}

void String::reserve(int len) { grow((int64_t)len + 1); }

// Derives dcount from the first zero byte in the storage; with dcap 8 and no zero, byte 7 is cut
// and dcount becomes 8.
void String::updateSz()
{
  size_t len = dptr && dcap > 0 ? strnlen(dptr, (size_t)dcap) : 0;
  if (len == (size_t)dcap && len > 0) // no terminator in the storage: cut the last byte
    dptr[--len] = 0;
  dcount = len ? (int64_t)len + 1 : 0;
}

int String::insert(int at, const char *src, int len)
{
  if (len < 1)
    return dcount ? (at < 0 ? 0 : (at > dcount - 1 ? (int)dcount - 1 : at)) : 0;
  if (dcount == 0)
  {
    if (src)
      setStr(src, len);
    else
    {
      grow(len + 1);
      memset(dptr, ' ', (size_t)len);
      dptr[len] = 0;
      dcount = len + 1;
    }
    return 0;
  }
  int64_t text_len = dcount - 1;
  // Clamping to text_len keeps the terminator behind the gap: inserting 2 bytes at 2 in "abcd"
  // moves "cd" and the zero, and dcount goes from 5 to 7.
  int64_t pos = at < 0 ? 0 : (at > text_len ? text_len : at);
  // a source inside our own text would move under the gap; take a copy first
  char *tmp = nullptr;
  if (src && points_into(src, dptr, dcap))
  {
    tmp = (char *)string_allocator->alloc((size_t)len);
    memcpy(tmp, src, (size_t)len);
    src = tmp;
  }
  dptr = (char *)tab_insert_items(dptr, dcap, dcount, mem, pos, len, 1, src, 0, &pos);
  if (!src)
    memset(dptr + pos, ' ', (size_t)len);
  if (tmp)
    string_allocator->free(tmp);
  return (int)pos;
}

int String::append(const char *src, int len)
{
  if (len < 1)
    return (int)dcount - 1;
  return insert(INT_MAX, src, len);
}

// Measures, grows, then formats, so arguments must not point into this string's own storage: it
// may move, and the second pass overwrites it.
int String::setPrintf(int, const char *fmt, const SafeFmtArg *args, int count)
{
  int len = format_length(fmt, args, count);
  grow((int64_t)len + 1);
  dcount = len + 1;
  format_to_buffer(dptr, len + 1, fmt, args, count);
  return len;
}

int String::printf(int hint, const char *fmt, const SafeFmtArg *args, int count)
{
  if (mem != string_allocator)
  {
    if (dptr)
    {
      // The old block goes back to its own allocator before mem changes; only dcount bytes are
      // copied, so the capacity becomes dcount.
      char *p = (char *)string_allocator->alloc((size_t)dcount);
      memcpy(p, dptr, (size_t)dcount);
      mem->free(dptr);
      dptr = p;
      dcap = dcount;
    }
    mem = string_allocator;
  }
  return setPrintf(hint, fmt, args, count);
}

// Formats into a separate block before touching the text, so arguments may point into this string.
int String::insertPrintf(int at, int, const char *fmt, const SafeFmtArg *args, int count)
{
  int len = format_length(fmt, args, count);
  char *tmp = (char *)string_allocator->alloc((size_t)len + 1);
  format_to_buffer(tmp, len + 1, fmt, args, count);
  insert(at, tmp, len);
  string_allocator->free(tmp);
  return len;
}

int String::aprintf(int, const char *fmt, const SafeFmtArg *args, int count)
{
  int len = format_length(fmt, args, count);
  // strlen rather than dcount sets the joint, so a text cut short by an earlier zero byte is
  // continued from that zero.
  int64_t pos = dcount <= 1 ? 0 : (int64_t)strlen(dptr);
  grow(pos + len + 1);
  dcount = pos + len + 1;
  format_to_buffer(dptr + pos, len + 1, fmt, args, count);
  return len;
}

int String::vprintf(int hint, const char *fmt, va_list ap)
{
  grow(hint);
  char probe[1]; // measures when there is no storage yet
  va_list cp;
  va_copy(cp, ap);
  int n = dptr && dcap > 0 ? vsnprintf(dptr, (size_t)dcap, fmt, cp) : vsnprintf(probe, 1, fmt, cp);
  va_end(cp);
  if (n < 0)
  {
    dcount = 0; // the C library refused the format: leave an empty text, not a broken one
    return n;
  }
  // n leaves out the terminator, so n equal to dcap is already too long: 8 characters need 9
  // bytes. Each pass uses up its list, hence the fresh va_copy.
  if (n >= dcap)
  {
    grow((int64_t)n + 1);
    va_copy(cp, ap);
    vsnprintf(dptr, (size_t)dcap, fmt, cp);
    va_end(cp);
  }
  dcount = (int64_t)n + 1;
  return n;
}

int String::insertVprintf(int at, int hint, const char *fmt, va_list ap)
{
  int64_t size = hint > 0 ? hint : 0;
  char *tmp = size ? (char *)mem->alloc((size_t)size) : nullptr;
  char probe[1];
  va_list cp;
  va_copy(cp, ap);
  int n = tmp ? vsnprintf(tmp, (size_t)size, fmt, cp) : vsnprintf(probe, 1, fmt, cp);
  va_end(cp);
  if (n >= 0 && n >= size)
  {
    size = (int64_t)n + 1;
    tmp = (char *)mem->realloc(tmp, (size_t)size);
    va_copy(cp, ap);
    vsnprintf(tmp, (size_t)size, fmt, cp);
    va_end(cp);
  }
  if (n >= 0)
    insert(at, tmp, n);
  if (tmp)
    mem->free(tmp);
  return n;
}

int String::appendVprintf(int hint, const char *fmt, va_list ap) { return insertVprintf(INT_MAX, hint, fmt, ap); }

bool String::startsWith(const char *prefix) const
{
  if (!prefix)
    return true;
  size_t n = strlen(prefix);
  return strncmp(str(), prefix, n) == 0;
}

bool String::endsWith(const char *suffix) const
{
  if (!suffix)
    return true;
  size_t n = strlen(suffix), len = (size_t)length();
  return len >= n && memcmp(str() + len - n, suffix, n) == 0;
}

const char *String::find(const char *sub, const char *start) const
{
  if (!sub || !dcount)
    return nullptr;
  return strstr(start ? start : dptr, sub);
}

const char *String::findChar(char ch, const char *start, bool forward) const
{
  if (!dcount)
    return nullptr;
  const char *end = dptr + strlen(dptr);
  if (forward)
  {
    for (const char *p = start ? start : dptr; p < end; p++)
      if (*p == ch)
        return p;
    return nullptr;
  }
  // The backward scan leaves out start itself, so a hit can be passed back to get the one before
  // it: in "a/b/c" the '/' is found at 3, then at 1.
  for (const char *p = (start ? start : end) - 1; p >= dptr; p--)
    if (*p == ch)
      return p;
  return nullptr;
}

// Builds the result in res, so both arguments may point into this string's text. An empty old_text
// either changes nothing or puts new_text before each character and at the end: "ab" with "-"
// gives "-a-b-".
void String::replaceImpl(const char *old_text, const char *new_text, bool empty_old_inserts)
{
  if (!old_text)
    old_text = "";
  if (!new_text)
    new_text = "";
  size_t old_len = strlen(old_text), new_len = strlen(new_text);
  if (!old_len && !empty_old_inserts)
    return;
  const char *text = str();
  String res(string_allocator);
  if (!old_len)
  {
    for (const char *p = text; *p; p++)
    {
      res.append(new_text, (int)new_len);
      res.append(p, 1);
    }
    res.append(new_text, (int)new_len);
  }
  else
  {
    const char *p = text;
    while (const char *hit = strstr(p, old_text))
    {
      res.append(p, (int)(hit - p));
      res.append(new_text, (int)new_len);
      // The search resumes after the hit, so inserted text is not replaced again: in "aaa",
      // replacing "aa" with "b" gives "ba".
      p = hit + old_len;
    }
    res.append(p, (int)strlen(p));
  }
  int len = res.length();
  if (!len)
  {
    dcount = 0;
    return;
  }
  grow((int64_t)len + 1);
  memcpy(dptr, res.str(), (size_t)len + 1);
  dcount = len + 1;
}

String &String::replace(const char *old_text, const char *new_text)
{
  replaceImpl(old_text, new_text, true);
  return *this;
}

String &String::replaceAll(const char *old_text, const char *new_text)
{
  replaceImpl(old_text, new_text, false);
  return *this;
}
