// printf-style formatting of script values and the byte-string helpers. Every conversion is
// checked before it reaches the C library's formatter, which only ever sees a '%', the flags,
// width and precision as written and one of the conversions below.
#include "bsstdstring.h"
#include "internal/bsstdctype.h"
#include "internal/bsstdinternal.h"
#include <stdio.h>
#include <string.h>
#include <string>

// The regexp class's methods (bsstdregexp.cpp).
BSRESULT bsstd_register_regexpclass(HBRINSELVM v);

namespace
{
bool is_flag(BSChar c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// Reads up to two digits; false at a third.
bool read_digits(const BSChar *format, BSInteger len, BSInteger &i, BSInteger &value)
{
  value = 0;
  for (int n = 0; i < len && bsstd_isdigit((unsigned char)format[i]); n++, i++)
  {
    if (n == 2)
      return false;
    value = value * 10 + (format[i] - '0');
  }
  return true;
}

BSInteger base_format(HBRINSELVM v)
{
  BSChar *dest;
  BSInteger length;
  if (BS_FAILED(bsstd_format(v, 2, &length, &dest)))
    return BS_ERROR;
  bs_pushstring(v, dest, length);
  return 1;
}

BSInteger base_printf(HBRINSELVM v)
{
  BSChar *dest;
  BSInteger length;
  if (BS_FAILED(bsstd_format(v, 2, &length, &dest)))
    return BS_ERROR;
  if (BSPRINTFUNCTION pf = bs_getprintfunc(v))
  {
    std::string text(dest, size_t(length)); // the print function may use the pad itself
    pf(v, "%s", text.c_str());
  }
  return 0;
}

void string_arg(HBRINSELVM v, BSInteger idx, const BSChar *&s, BSInteger &len)
{
  s = "";
  len = 0;
  bs_getstringandsize(v, idx, &s, &len);
}

BSInteger strip_ends(HBRINSELVM v, bool leading, bool trailing)
{
  const BSChar *s;
  BSInteger len;
  string_arg(v, 2, s, len);
  const BSChar *begin = s, *end = s + len;
  if (leading)
    while (begin < end && bsstd_isspace((unsigned char)*begin))
      begin++;
  if (trailing)
    while (end > begin && bsstd_isspace((unsigned char)end[-1]))
      end--;
  bs_pushstring(v, begin, end - begin);
  return 1;
}

BSInteger base_strip(HBRINSELVM v) { return strip_ends(v, true, true); }
BSInteger base_lstrip(HBRINSELVM v) { return strip_ends(v, true, false); }
BSInteger base_rstrip(HBRINSELVM v) { return strip_ends(v, false, true); }

// Pieces between separator bytes, scanning up to the first zero byte.
BSInteger base_split(HBRINSELVM v)
{
  const BSChar *s, *seps;
  BSInteger len, nseps;
  string_arg(v, 2, s, len);
  string_arg(v, 3, seps, nseps);
  if (nseps == 0)
    return bs_throwerror(v, "empty separators string");
  const BSChar *end = (const BSChar *)memchr(s, 0, size_t(len));
  if (!end)
    end = s + len;
  bs_newarray(v, 0);
  const BSChar *start = s;
  for (const BSChar *p = s; p < end; p++)
    if (memchr(seps, *p, size_t(nseps)))
    {
      bs_pushstring(v, start, p - start);
      bs_arrayappend(v, -2);
      start = p + 1;
    }
  if (end > start)
  {
    bs_pushstring(v, start, end - start);
    bs_arrayappend(v, -2);
  }
  return 1;
}

BSInteger base_escape(HBRINSELVM v)
{
  const BSChar *s;
  BSInteger len;
  string_arg(v, 2, s, len);
  if (len == 0)
  {
    bs_push(v, 2);
    return 1;
  }
  static const char hex[] = "0123456789abcdef";
  BSChar *dest = bs_getscratchpad(v, len * 4), *out = dest;
  bool escaped = false;
  for (BSInteger i = 0; i < len; i++)
  {
    unsigned char c = (unsigned char)s[i];
    if (c == 0)
    {
      *out++ = '\\';
      *out++ = '0';
      escaped = true;
    }
    else if (bsstd_isprint(c))
    {
      if (c == '"' || c == '\'' || c == '\\')
      {
        *out++ = '\\';
        escaped = true;
      }
      *out++ = BSChar(c);
    }
    else
    {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = hex[c >> 4];
      *out++ = hex[c & 15];
      escaped = true;
    }
  }
  if (escaped)
    bs_pushstring(v, dest, out - dest);
  else
    bs_push(v, 2);
  return 1;
}

BSInteger affix_test(HBRINSELVM v, bool at_end)
{
  const BSChar *s, *affix;
  BSInteger len, n;
  string_arg(v, 2, s, len);
  string_arg(v, 3, affix, n);
  bool yes = len >= n && memcmp(at_end ? s + len - n : s, affix, size_t(n)) == 0;
  bs_pushbool(v, yes ? BSTrue : BSFalse);
  return 1;
}

BSInteger base_startswith(HBRINSELVM v) { return affix_test(v, false); }
BSInteger base_endswith(HBRINSELVM v) { return affix_test(v, true); }

const BSRegFunction stringlib_funcs[] = {
  {"format", base_format, -2, ".s"},
  {"printf", base_printf, -2, ".s"},
  {"strip", base_strip, 2, ".s"},
  {"lstrip", base_lstrip, 2, ".s"},
  {"rstrip", base_rstrip, 2, ".s"},
  {"split", base_split, 3, ".ss"},
  {"escape", base_escape, 2, ".s"},
  {"startswith", base_startswith, 3, ".ss"},
  {"endswith", base_endswith, 3, ".ss"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bsstd_format(HBRINSELVM v, BSInteger nformatstringidx, BSInteger *outlen, BSChar **output)
{
  nformatstringidx = bsstd_absindex(v, nformatstringidx);
  const BSChar *format;
  BSInteger len;
  BSRESULT r = bs_getstringandsize(v, nformatstringidx, &format, &len);
  if (BS_FAILED(r))
    return r;
  BSInteger allocated = len + 2, n = 0, nparam = nformatstringidx + 1, top = bs_gettop(v);
  BSChar *dest = bs_getscratchpad(v, allocated);
  for (BSInteger i = 0; i < len;)
  {
    if (format[i] != '%')
    {
      dest[n++] = format[i++];
      continue;
    }
    if (i + 1 < len && format[i + 1] == '%')
    {
      dest[n++] = '%';
      i += 2;
      continue;
    }
    i++;
    if (nparam > top)
      return bs_throwerror(v, "not enough parameters for the given format string");
    BSInteger flagsAt = i, width = 0, precision = 0;
    while (i < len && is_flag(format[i]))
      i++;
    if (!read_digits(format, len, i, width))
      return bs_throwerror(v, "width format too long");
    if (i < len && format[i] == '.')
    {
      i++;
      if (!read_digits(format, len, i, precision))
        return bs_throwerror(v, "precision format too long");
    }
    if (i - flagsAt > 20)
      return bs_throwerror(v, "format too long");
    BSChar conv = i < len ? format[i] : 0;
    // '%', the flags, width and precision as written, a 64-bit length for integers, the conversion
    char cfmt[32];
    int c = 0;
    cfmt[c++] = '%';
    memcpy(cfmt + c, format + flagsAt, size_t(i - flagsAt));
    c += int(i - flagsAt);
    BSInteger w = width + precision, addlen;
    const BSChar *str = nullptr;
    BSInteger slen = 0, ival = 0;
    BSFloat fval = 0;
    switch (conv)
    {
      case 's':
        if (bs_gettype(v, nparam) != OT_STRING)
          return bs_throwerror(v, "string expected for the specified format");
        bs_getstringandsize(v, nparam, &str, &slen);
        addlen = slen + w + 2;
        break;
      case 'd':
      case 'i':
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        cfmt[c++] = 'l';
        cfmt[c++] = 'l';
        [[fallthrough]];
      case 'c':
        if (BS_FAILED(bs_getinteger(v, nparam, &ival)))
          return bs_throwerror(v, "integer expected for the specified format");
        addlen = w + 102;
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'g':
      case 'G':
        if (BS_FAILED(bs_getfloat(v, nparam, &fval)))
          return bs_throwerror(v, "float expected for the specified format");
        addlen = w + 102;
        break;
      default: return bs_throwerror(v, "invalid format");
    }
    cfmt[c++] = conv;
    cfmt[c] = 0;
    i++;
    allocated += addlen;
    dest = bs_getscratchpad(v, allocated);
    for (;;)
    {
      size_t room = size_t(allocated - n);
      int written;
      switch (conv)
      {
        case 's': written = snprintf(dest + n, room, cfmt, str); break;
        case 'c': written = snprintf(dest + n, room, cfmt, int(ival)); break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': written = snprintf(dest + n, room, cfmt, double(fval)); break;
        default: written = snprintf(dest + n, room, cfmt, (long long)ival); break;
      }
      if (written < 0)
        return bs_throwerror(v, "invalid format");
      // the room reserved always suffices; this only keeps a surprise from being cut
      if (size_t(written) + 2 > room)
      {
        allocated = n + written + 2 + (len - i);
        dest = bs_getscratchpad(v, allocated);
        continue;
      }
      n += written;
      break;
    }
    nparam++;
  }
  dest[n] = 0;
  *outlen = n;
  *output = dest;
  return BS_OK;
}

void bsstd_pushstringf(HBRINSELVM v, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  BSChar *pad = nullptr;
  BSInteger n = bsstd_vformat_scratch(v, &pad, fmt, args);
  va_end(args);
  if (n < 0)
    bs_pushnull(v);
  else
    bs_pushstring(v, pad, n);
}

BSRESULT bsstd_register_stringlib(HBRINSELVM v)
{
  bsstd_register_regexpclass(v);
  bsstd_add_natives(v, stringlib_funcs, true);
  return BS_OK;
}
