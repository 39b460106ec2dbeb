// The engine's format engine: walks a printf-style format over a SafeFmtArg array. One walk
// serves three outputs (bounded buffer, length count, stdio file) through a small sink type.
#include <util/vx_safeArg.h>
#include <math/vx_mathTypes.h>

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <string.h>
#include <wchar.h>

namespace
{
// Widths and precisions above this are refused: the C library spends seconds padding a
// width of 2e9 even into a 16-byte buffer.
constexpr int MAX_FIELD = 65536;
// A conversion is '%' plus at most 30 characters.
constexpr int MAX_CONV_SCAN = 30;

struct BufferSink
{
  char *buf;
  int size; // > 0
  int pos = 0;

  int room() const { return size - 1 - pos; }
  // Writes what fits; false once the buffer is full and the walk must end.
  bool text(const char *s, size_t n)
  {
    if (n > size_t(room()))
    {
      memcpy(buf + pos, s, room());
      pos = size - 1;
      return false;
    }
    memcpy(buf + pos, s, n);
    pos += int(n);
    return true;
  }
  // The marker is written whole or not at all.
  bool marker(const char *conv, int n)
  {
    if (n + 4 > room())
      return false;
    text("~(", 2);
    text(conv, n);
    return text(")~", 2);
  }
  bool vprint(const char *fmt, va_list ap)
  {
    int avail = size - pos;
    int n = vsnprintf(buf + pos, avail, fmt, ap);
    if (n < 0) // encoding error: nothing counts as written
    {
      buf[pos] = 0;
      return true;
    }
    if (n >= avail)
    {
      pos = size - 1;
      return false;
    }
    pos += n;
    return true;
  }
  int finish()
  {
    buf[pos] = 0;
    return pos;
  }
};

struct LengthSink
{
  int64_t total = 0;
  void add(int64_t n) { total = n > 0 ? (total + n > INT_MAX ? INT_MAX : total + n) : total; }
  bool text(const char *, size_t n)
  {
    add(int64_t(n));
    return true;
  }
  bool marker(const char *, int n)
  {
    add(n + 4);
    return true;
  }
  bool vprint(const char *fmt, va_list ap)
  {
    add(vsnprintf(nullptr, 0, fmt, ap));
    return true;
  }
  int finish() { return int(total); }
};

struct FileSink
{
  FILE *fp;
  int64_t total = 0;
  void add(int64_t n) { total = n > 0 ? (total + n > INT_MAX ? INT_MAX : total + n) : total; }
  bool text(const char *s, size_t n)
  {
    if (n)
      add(int64_t(fwrite(s, 1, n, fp)));
    return true;
  }
  bool marker(const char *conv, int n)
  {
    add(fprintf(fp, "~(%.*s)~", n, conv));
    return true;
  }
  bool vprint(const char *fmt, va_list ap)
  {
    add(vfprintf(fp, fmt, ap));
    return true;
  }
  int finish() { return int(total); }
};

template <typename Sink>
bool print(Sink &out, const char *fmt, ...)
{
  va_list ap;
  va_start(ap, fmt);
  bool r = out.vprint(fmt, ap);
  va_end(ap);
  return r;
}

inline double dbl(float f) { return double(f); }

// The fixed "%@" form of each kind.
template <typename Sink>
bool print_kind(Sink &out, const SafeFmtArg &a)
{
  using A = SafeFmtArg;
  if (a.kind >= A::KIND_COLOR4 && a.kind <= A::KIND_LAST && !a.p)
    return print(out, "%p", a.p); // a hand-made record without a value: never dereference null
  switch (a.kind)
  {
    case A::KIND_STR: return print(out, "%s", a.s ? a.s : "");
    case A::KIND_INT: return print(out, "%lld", (long long)a.i);
    case A::KIND_DOUBLE: return print(out, "%g", a.d);
    case A::KIND_E3DCOLOR:
    {
      E3DCOLOR c(uint32_t(a.u));
      return print(out, "(%hhu,%hhu,%hhu,%hhu)", c.r(), c.g(), c.b(), c.a());
    }
    case A::KIND_PTR: return print(out, "%p", a.p);
    case A::KIND_COLOR4:
    {
      const Color4 &c = *(const Color4 *)a.p;
      return print(out, "(%.2f,%.2f,%.2f,%.2f)", dbl(c.r), dbl(c.g), dbl(c.b), dbl(c.a));
    }
    case A::KIND_COLOR3:
    {
      const Color3 &c = *(const Color3 *)a.p;
      return print(out, "(%.2f,%.2f,%.2f)", dbl(c.r), dbl(c.g), dbl(c.b));
    }
    case A::KIND_POINT2:
    {
      const Point2 &v = *(const Point2 *)a.p;
      return print(out, "(%.3f,%.3f)", dbl(v.x), dbl(v.y));
    }
    case A::KIND_POINT3:
    {
      const Point3 &v = *(const Point3 *)a.p;
      return print(out, "(%.3f,%.3f,%.3f)", dbl(v.x), dbl(v.y), dbl(v.z));
    }
    case A::KIND_POINT4:
    {
      const Point4 &v = *(const Point4 *)a.p;
      return print(out, "(%.3f,%.3f,%.3f,%.3f)", dbl(v.x), dbl(v.y), dbl(v.z), dbl(v.w));
    }
    case A::KIND_IPOINT2:
    {
      const IPoint2 &v = *(const IPoint2 *)a.p;
      return print(out, "(%d,%d)", v.x, v.y);
    }
    case A::KIND_IPOINT3:
    {
      const IPoint3 &v = *(const IPoint3 *)a.p;
      return print(out, "(%d,%d,%d)", v.x, v.y, v.z);
    }
    case A::KIND_IPOINT4:
    {
      const IPoint4 &v = *(const IPoint4 *)a.p;
      return print(out, "(%d,%d,%d,%d)", v.x, v.y, v.z, v.w);
    }
    case A::KIND_TMATRIX:
    {
      const float(*m)[3] = ((const TMatrix *)a.p)->m;
      return print(out, "{(%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f) (%.3f,%.3f,%.3f)}", dbl(m[0][0]), dbl(m[0][1]),
        dbl(m[0][2]), dbl(m[1][0]), dbl(m[1][1]), dbl(m[1][2]), dbl(m[2][0]), dbl(m[2][1]), dbl(m[2][2]), dbl(m[3][0]),
        dbl(m[3][1]), dbl(m[3][2]));
    }
    case A::KIND_BBOX2:
    {
      const BBox2 &b = *(const BBox2 *)a.p;
      return print(out, "(%.3f,%.3f)-(%.3f,%.3f)", dbl(b.lim[0].x), dbl(b.lim[0].y), dbl(b.lim[1].x), dbl(b.lim[1].y));
    }
    case A::KIND_BBOX3:
    {
      const BBox3 &b = *(const BBox3 *)a.p;
      return print(out, "(%.3f,%.3f,%.3f)-(%.3f,%.3f,%.3f)", dbl(b.lim[0].x), dbl(b.lim[0].y), dbl(b.lim[0].z),
        dbl(b.lim[1].x), dbl(b.lim[1].y), dbl(b.lim[1].z));
    }
    case A::KIND_IBBOX2:
    {
      const IBBox2 &b = *(const IBBox2 *)a.p;
      return print(out, "(%d,%d)-(%d,%d)", b.lim[0].x, b.lim[0].y, b.lim[1].x, b.lim[1].y);
    }
    case A::KIND_IBBOX3:
    {
      const IBBox3 &b = *(const IBBox3 *)a.p;
      return print(out, "(%d,%d,%d)-(%d,%d,%d)", b.lim[0].x, b.lim[0].y, b.lim[0].z, b.lim[1].x, b.lim[1].y, b.lim[1].z);
    }
    default: return true; // kind 0 and unknown kinds print nothing
  }
}

// The form used when a kind doesn't suit the conversion.
template <typename Sink>
bool print_default(Sink &out, const SafeFmtArg &a)
{
  using A = SafeFmtArg;
  switch (a.kind)
  {
    case A::KIND_STR: return print(out, "%s", a.s ? a.s : "");
    case A::KIND_INT: return print(out, "%lld", (long long)a.i);
    case A::KIND_DOUBLE: return print(out, "%g", a.d);
    default:
      if (a.kind >= A::KIND_PTR && a.kind <= A::KIND_LAST)
        return print(out, "%p", a.p);
      return true;
  }
}

// A conversion taken apart and rebuilt, so the C library only ever sees a well-formed
// directive whose argument types we pass ourselves ("%n", positional and wide-string forms
// never reach it).
struct Conversion
{
  char spec[48]; // rebuilt directive
  char type = 0;
  enum Len
  {
    LEN_NONE,
    LEN_HH,
    LEN_H,
    LEN_L,
    LEN_LL,
    LEN_J,
    LEN_Z,
    LEN_T,
    LEN_BIGL
  } len = LEN_NONE;
  int stars = 0; // how many '*' the rebuilt directive takes (width first)
  bool starWidth = false, starPrec = false;
  int width = -1, prec = -1;
};

// Parses conv[0..n) ('%' .. type). False when it isn't a directive we can pass on safely.
bool parse_conversion(const char *conv, int n, Conversion &c)
{
  int i = 1, o = 0;
  c.spec[o++] = '%';
  while (i < n - 1 && strchr("-+#0'I", conv[i]))
    c.spec[o++] = conv[i++];
  auto number = [&](int &v) {
    v = 0;
    while (i < n - 1 && conv[i] >= '0' && conv[i] <= '9')
    {
      v = v * 10 + (conv[i++] - '0');
      if (v > MAX_FIELD)
        return false;
    }
    return true;
  };
  if (conv[i] == '*')
  {
    c.starWidth = true;
    c.spec[o++] = conv[i++];
  }
  else if (conv[i] >= '1' && conv[i] <= '9')
  {
    int st = i;
    if (!number(c.width))
      return false;
    memcpy(c.spec + o, conv + st, i - st);
    o += i - st;
  }
  if (conv[i] == '.')
  {
    c.spec[o++] = conv[i++];
    if (conv[i] == '*')
    {
      c.starPrec = true;
      c.spec[o++] = conv[i++];
    }
    else
    {
      int st = i;
      if (number(c.prec))
      {
        memcpy(c.spec + o, conv + st, i - st);
        o += i - st;
      }
      else
      {
        if (conv[n - 1] != 's') // a string precision only bounds what is read
          return false;
        while (i < n - 1 && conv[i] >= '0' && conv[i] <= '9')
          i++;
        c.prec = INT_MAX;
        o--; // no precision at all: the whole text
      }
    }
  }
  const char *lm = conv + i;
  int lmLen = 0;
  if (lm[0] == 'h' && lm[1] == 'h')
    c.len = Conversion::LEN_HH, lmLen = 2;
  else if (lm[0] == 'l' && lm[1] == 'l')
    c.len = Conversion::LEN_LL, lmLen = 2;
  else if (lm[0] == 'h')
    c.len = Conversion::LEN_H, lmLen = 1;
  else if (lm[0] == 'l')
    c.len = Conversion::LEN_L, lmLen = 1;
  else if (lm[0] == 'q')
    c.len = Conversion::LEN_LL, lmLen = 1;
  else if (lm[0] == 'j')
    c.len = Conversion::LEN_J, lmLen = 1;
  else if (lm[0] == 'z')
    c.len = Conversion::LEN_Z, lmLen = 1;
  else if (lm[0] == 't')
    c.len = Conversion::LEN_T, lmLen = 1;
  else if (lm[0] == 'L')
    c.len = Conversion::LEN_BIGL, lmLen = 1;
  i += lmLen;
  if (i != n - 1)
    return false;
  c.type = conv[n - 1];
  // Only integer conversions keep their length modifier; floats keep 'L' (we pass a
  // long double then), and %lc reads a wint_t, which we pass.
  if (strchr("diouxX", c.type))
  {
    memcpy(c.spec + o, lm, lmLen);
    o += lmLen;
  }
  else if (c.type == 'c')
  {
    if (c.len == Conversion::LEN_L)
      c.spec[o++] = 'l';
    else
      c.len = Conversion::LEN_NONE;
  }
  else if (strchr("aAeEfFgG", c.type) && c.len == Conversion::LEN_BIGL)
    c.spec[o++] = 'L';
  else
    c.len = Conversion::LEN_NONE;
  c.spec[o++] = c.type;
  c.spec[o] = 0;
  return true;
}

int clamp_to_int(double d)
{
  if (!(d == d))
    return 0;
  if (d >= double(INT_MAX))
    return INT_MAX;
  if (d <= double(INT_MIN))
    return INT_MIN;
  return int(d);
}

// Passes the star values first, then the value in the type the directive reads.
template <typename Sink, typename V>
bool print_with_stars(Sink &out, const Conversion &c, const int *star, V v)
{
  switch (c.stars)
  {
    case 0: return print(out, c.spec, v);
    case 1: return print(out, c.spec, star[0], v);
    default: return print(out, c.spec, star[0], star[1], v);
  }
}

template <typename Sink>
bool print_int(Sink &out, const Conversion &c, const int *star, int64_t v)
{
  if (c.type == 'c')
  {
    if (c.len == Conversion::LEN_L)
      return print_with_stars(out, c, star, wint_t(v));
    return print_with_stars(out, c, star, int(v));
  }
  switch (c.len)
  {
    case Conversion::LEN_L:
    case Conversion::LEN_Z:
    case Conversion::LEN_T: return print_with_stars(out, c, star, long(v));
    case Conversion::LEN_J: return print_with_stars(out, c, star, intmax_t(v));
    case Conversion::LEN_LL:
    case Conversion::LEN_BIGL: return print_with_stars(out, c, star, (long long)v);
    default: return print_with_stars(out, c, star, int(v)); // hh, h and none read an int
  }
}

template <typename Sink>
bool print_conversion(Sink &out, const Conversion &c, const int *star, const SafeFmtArg &a)
{
  using A = SafeFmtArg;
  if (strchr("aAeEfFgG", c.type))
  {
    if (a.kind != A::KIND_DOUBLE && a.kind != A::KIND_INT)
      return print_default(out, a);
    double d = a.kind == A::KIND_DOUBLE ? a.d : double(a.i);
    if (c.len == Conversion::LEN_BIGL)
      return print_with_stars(out, c, star, (long double)d);
    return print_with_stars(out, c, star, d);
  }
  if (strchr("diouxXc", c.type))
  {
    if (a.kind == A::KIND_INT)
      return print_int(out, c, star, a.i);
    if (a.kind == A::KIND_DOUBLE)
      return print_int(out, c, star, clamp_to_int(a.d));
    return print_default(out, a);
  }
  if (c.type == 'p')
  {
    if (a.kind == A::KIND_STR || a.kind == A::KIND_INT || (a.kind >= A::KIND_PTR && a.kind <= A::KIND_LAST))
      return print_with_stars(out, c, star, (const void *)a.u);
    return print_default(out, a);
  }
  // 's'
  if (a.kind == A::KIND_STR || a.kind == A::KIND_PTR)
    return print_with_stars(out, c, star, a.s ? a.s : "");
  return print_default(out, a);
}

struct SuffixKinds
{
  const char *suffix;
  int len;
  int32_t k1, k2;
};
constexpr SuffixKinds SUFFIXES[] = {
  {"p2", 2, SafeFmtArg::KIND_POINT2, SafeFmtArg::KIND_IPOINT2},
  {"p3", 2, SafeFmtArg::KIND_POINT3, SafeFmtArg::KIND_IPOINT3},
  {"p4", 2, SafeFmtArg::KIND_POINT4, SafeFmtArg::KIND_IPOINT4},
  {"bb2", 3, SafeFmtArg::KIND_BBOX2, SafeFmtArg::KIND_IBBOX2},
  {"bb3", 3, SafeFmtArg::KIND_BBOX3, SafeFmtArg::KIND_IBBOX3},
  {"tm", 2, SafeFmtArg::KIND_TMATRIX, SafeFmtArg::KIND_TMATRIX},
  {"c4", 2, SafeFmtArg::KIND_E3DCOLOR, SafeFmtArg::KIND_COLOR4},
  {"c3", 2, SafeFmtArg::KIND_COLOR3, SafeFmtArg::KIND_COLOR3},
};

template <typename Sink>
int walk(Sink &out, const char *fmt, const SafeFmtArg *args, int count)
{
  if (count <= 0 || !args)
  {
    out.text(fmt, strlen(fmt));
    return out.finish();
  }
  int ai = 0;
  const char *p = fmt;
  for (;;)
  {
    const char *run = p;
    while (*p && *p != '%')
      p++;
    if (p > run && !out.text(run, size_t(p - run)))
      break;
    if (!*p)
      break;
    // p at '%'
    const char next = p[1];
    if (next == 0)
      break; // a trailing '%' is dropped
    if (next == '%')
    {
      if (!out.text(p, 1))
        break;
      p += 2;
      continue;
    }
    if (next == '@')
    {
      if (ai >= count)
      {
        if (!out.text(p, 1))
          break;
        p += 1;
        continue;
      }
      if (!print_kind(out, args[ai++]))
        break;
      p += 2;
      continue;
    }
    if (next == '~')
    {
      const SuffixKinds *sk = nullptr;
      for (const SuffixKinds &s : SUFFIXES)
        if (strncmp(p + 2, s.suffix, s.len) == 0)
        {
          sk = &s;
          break;
        }
      if (sk && ai < count)
      {
        const SafeFmtArg &a = args[ai++];
        if (a.kind == sk->k1 || a.kind == sk->k2)
        {
          if (!print_kind(out, a))
            break;
          p += 2 + sk->len;
          continue;
        }
      }
      if (!out.text(p, 1))
        break;
      p += 1;
      continue;
    }

    // A general conversion: '%' up to the first type character within 30 characters.
    int n = 0;
    for (int k = 1; k <= MAX_CONV_SCAN && p[k]; k++)
      if (strchr("diuoxXfFeEgGaAcsp% ", p[k]))
      {
        n = k + 1;
        break;
      }
    if (!n)
    {
      p += 1; // the '%' is dropped; what follows is text
      continue;
    }
    const char *conv = p;
    p += n;

    int star[2] = {0, 0}, stars = 0;
    for (int k = 0; k < n; k++)
      if (conv[k] == '*' && stars < 2)
      {
        if (ai < count && args[ai].kind == SafeFmtArg::KIND_INT)
          star[stars] = int(args[ai].i);
        stars++;
        ai++;
      }

    const char last = conv[n - 1];
    Conversion c;
    bool ok = ai < count && last != '%' && last != ' ' && parse_conversion(conv, n, c);
    if (ok)
    {
      // Star values only fill the places the parser found; fields beyond the limit are refused.
      c.stars = int(c.starWidth) + int(c.starPrec);
      ok = c.stars == stars;
      if (ok && c.starWidth && (star[0] > MAX_FIELD || star[0] < -MAX_FIELD))
        ok = false;
      if (ok && c.starPrec && c.type != 's' && star[c.starWidth ? 1 : 0] > MAX_FIELD)
        ok = false;
    }
    if (!ok)
    {
      ai++;
      if (!out.marker(conv, n))
        break;
      continue;
    }
    if (!print_conversion(out, c, star, args[ai++]))
      break;
  }
  return out.finish();
}
} // namespace

int format_to_buffer(char *buf, int size, const char *fmt, const SafeFmtArg *args, int count)
{
  if (!buf || size <= 0)
    return 0;
  BufferSink out{buf, size};
  return walk(out, fmt ? fmt : "", args, count);
}

int format_length(const char *fmt, const SafeFmtArg *args, int count)
{
  LengthSink out;
  return walk(out, fmt ? fmt : "", args, count);
}

int format_to_file(FILE *fp, const char *fmt, const SafeFmtArg *args, int count)
{
  if (!fp)
    return 0;
  if (!fmt)
    fmt = "";
  if (count <= 0 || !args)
  {
    int n = fprintf(fp, "%s", fmt);
    return n > 0 ? n : 0;
  }
  FileSink out{fp};
  return walk(out, fmt, args, count);
}

// va_list decays to a pointer on this platform, so it travels through the const void*
// argument of the combined front ends unchanged.
template <typename F>
struct ParamOf;
template <typename A>
struct ParamOf<void(A)>
{
  using type = A;
};
// The type a va_list parameter has after adjustment.
using VaListPtr = ParamOf<void(va_list)>::type;

int safe_vsnprintf(char *buf, int size, const char *fmt, va_list ap)
{
  if (!buf || size <= 0)
    return 0;
  va_list cp;
  va_copy(cp, ap);
  int n = vsnprintf(buf, size_t(size), fmt ? fmt : "", cp);
  va_end(cp);
  if (n < 0) // the C library refused the format: leave an empty text
  {
    buf[0] = 0;
    return 0;
  }
  if (n >= size)
  {
    buf[size - 1] = 0;
    return size - 1;
  }
  return n;
}

int safe_vfprintf(FILE *fp, const char *fmt, va_list ap)
{
  if (!fp)
    return 0;
  va_list cp;
  va_copy(cp, ap);
  int n = vfprintf(fp, fmt ? fmt : "", cp);
  va_end(cp);
  return n;
}

int safe_vsnprintf(char *buf, int size, const char *fmt, const void *args, int count)
{
  if (count < 0)
    return safe_vsnprintf(buf, size, fmt, (VaListPtr) const_cast<void *>(args));
  return format_to_buffer(buf, size, fmt, (const SafeFmtArg *)args, count);
}

int safe_vfprintf(FILE *fp, const char *fmt, const void *args, int count)
{
  if (count < 0)
    return safe_vfprintf(fp, fmt, (VaListPtr) const_cast<void *>(args));
  return format_to_file(fp, fmt, (const SafeFmtArg *)args, count);
}
