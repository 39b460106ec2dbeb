// Value texts of BLK parameters: conversion by type (matched the way the C scanf family
// matches them) and the typed add and set through the block's operations.
#include "blkReader.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace
{
// A tiny scanf: blanks match any run of blanks, literals must match, conversions must succeed.
struct Scan
{
  // The read position. A failed match leaves it where it was, apart from blanks already skipped,
  // and it cannot pass the terminating zero because no caller asks lit for that character.
  const char *p;
  void ws()
  {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
      p++;
  }
  bool lit(char c)
  {
    if (*p != c)
      return false;
    p++;
    return true;
  }
  bool f(float &out)
  {
    ws();
    char *e;
    float v = strtof(p, &e);
    if (e == p)
      return false;
    out = v;
    p = e;
    return true;
  }
  bool i(int32_t &out, int base)
  {
    ws();
    char *e;
    long long v = strtoll(p, &e, base);
    if (e == p)
      return false;
    // Just the low 32 bits are kept, so unsigned spellings fit as well: 0xFFFFFFFF read in base 0
    // becomes -1.
    out = int32_t(uint32_t((unsigned long long)v));
    p = e;
    return true;
  }
  // "a , b , c": n numbers separated by commas with optional blanks
  bool floats(float *out, int n)
  {
    for (int k = 0; k < n; k++)
    {
      if (k)
      {
        ws();
        if (!lit(','))
          return false;
      }
      if (!f(out[k]))
        return false;
    }
    return true;
  }
  // The result is how many numbers were converted before the first mismatch. Entries past that
  // count keep what the caller put there, which the colour case uses for its default alpha.
  int ints(int32_t *out, int n, int base)
  {
    for (int k = 0; k < n; k++)
    {
      if (k)
      {
        ws();
        if (!lit(','))
          return k;
      }
      if (!i(out[k], base))
        return k;
    }
    return n;
  }
};

// The whole text must be the number: "0x10" gives 16, "12 " fails on its trailing blank, and an
// empty text counts as 0. Leading blanks pass, since strtoll skips them.
bool whole_int(const char *s, int32_t &out)
{
  if (!*s)
  {
    out = 0;
    return true;
  }
  char *e;
  errno = 0;
  long long v = strtoll(s, &e, 0);
  if (e == s || *e)
    return false;
  out = int32_t(uint32_t((unsigned long long)v));
  return true;
}

bool whole_real(const char *s, float &out)
{
  if (!*s)
  {
    out = 0;
    return true;
  }
  char *e;
  double v = strtod(s, &e);
  if (e == s || *e)
    return false;
  out = float(v);
  return true;
}
} // namespace

// v is meaningful just when the result is true, as a failed match can leave it partly filled. A
// string value keeps the text pointer and no copy, so text has to outlive v. The vector types stop
// after their last number and ignore what follows, unlike int and real.
bool blkio::convert_value(int type, const char *text, Value &v)
{
  v.type = type;
  Scan sc{text};
  switch (type)
  {
    case DataBlock::TYPE_STRING: v.str = text; return true;
    case DataBlock::TYPE_INT: return whole_int(text, v.i);
    case DataBlock::TYPE_REAL: return whole_real(text, v.r);
    case DataBlock::TYPE_POINT2: return sc.floats(v.f, 2);
    case DataBlock::TYPE_POINT3: return sc.floats(v.f, 3);
    case DataBlock::TYPE_POINT4: return sc.floats(v.f, 4);
    // Base 0 accepts hex and octal here, while the colour below reads base 10: "010" is 8 in an
    // ipoint2 and 10 in a colour.
    case DataBlock::TYPE_IPOINT2: return sc.ints(v.ip, 2, 0) == 2;
    case DataBlock::TYPE_IPOINT3: return sc.ints(v.ip, 3, 0) == 3;
    case DataBlock::TYPE_BOOL:
      if (!strcasecmp(text, "yes") || !strcasecmp(text, "on") || !strcasecmp(text, "true") || !strcmp(text, "1"))
        v.b = true;
      else if (!strcasecmp(text, "no") || !strcasecmp(text, "off") || !strcasecmp(text, "false") || !strcmp(text, "0"))
        v.b = false;
      else
        return false;
      return true;
    case DataBlock::TYPE_E3DCOLOR:
    {
      // Alpha is optional and starts at 255. "255, 128, 0" converts three numbers and packs to
      // 0xFFFF8000: alpha in the top byte, then red, green and blue.
      int32_t c[4] = {0, 0, 0, 255};
      if (sc.ints(c, 4, 10) < 3)
        return false;
      v.c =
        (uint32_t(c[0] & 0xFF) << 16) | (uint32_t(c[1] & 0xFF) << 8) | uint32_t(c[2] & 0xFF) | (uint32_t(c[3] & 0xFF) << 24);
      return true;
    }
    case DataBlock::TYPE_MATRIX:
      // The two opening brackets must be the very first characters with nothing between them; the
      // later brackets may have blanks before them.
      if (!sc.lit('[') || !sc.lit('['))
        return false;
      for (int r = 0; r < 4; r++)
      {
        if (r)
        {
          sc.ws();
          if (!sc.lit('['))
            return false;
        }
        // Row r fills three floats from r * 3, so row 2 goes to f[6] to f[8], the order in which
        // to_tm copies them.
        if (!sc.floats(v.f + r * 3, 3))
          return false;
        // as scanf matches it: nothing after the twelfth number is checked
        if (r == 3)
          return true;
        sc.ws();
        if (!sc.lit(']'))
          return false;
      }
      return true;
    case DataBlock::TYPE_INT64:
    {
      sc.ws();
      char *e;
      long long x = strtoll(sc.p, &e, 10);
      if (e == sc.p)
        return false;
      v.i64 = x;
      return true;
    }
    default: return false;
  }
}

// The words stand in the order of the type numbers, so a new type needs its word here and a higher
// bound in the check.
const char *blkio::type_word(int type)
{
  static const char *const w[] = {"none", "string", "int", "real", "point2", "point3", "point4", "ipoint2", "ipoint3",
    "boolean", "e3dcolor", "TMatrix", "int64"};
  return type >= 0 && type <= 12 ? w[type] : "unknown";
}

// Reads no more than the len characters given, so the tag need not be zero-terminated. The result
// 0 means that no type has this tag.
int blkio::type_from_tag(const char *t, int len)
{
  switch (len)
  {
    case 1:
      switch (t[0])
      {
        case 't': return DataBlock::TYPE_STRING;
        case 'i': return DataBlock::TYPE_INT;
        case 'r': return DataBlock::TYPE_REAL;
        case 'b': return DataBlock::TYPE_BOOL;
        case 'c': return DataBlock::TYPE_E3DCOLOR;
        case 'm': return DataBlock::TYPE_MATRIX;
      }
      return 0;
    case 2:
      // "p3" gives TYPE_POINT2 + 1, which relies on the three point types having consecutive
      // numbers.
      if (t[0] == 'p' && t[1] >= '2' && t[1] <= '4')
        return DataBlock::TYPE_POINT2 + (t[1] - '2');
      return 0;
    case 3:
      if (t[0] == 'i' && t[1] == 'p' && (t[2] == '2' || t[2] == '3'))
        return t[2] == '2' ? DataBlock::TYPE_IPOINT2 : DataBlock::TYPE_IPOINT3;
      if (t[0] == 'i' && t[1] == '6' && t[2] == '4')
        return DataBlock::TYPE_INT64;
      return 0;
  }
  return 0;
}

static TMatrix to_tm(const float *f)
{
  TMatrix m;
  memcpy(&m.m[0][0], f, sizeof(float) * 12);
  return m;
}

int blkio::add_value_id(DataBlock &b, int name_id, const Value &v, int at)
{
  // the union keeps every value at its start, in the layout the block stores
  const void *raw = v.type == DataBlock::TYPE_STRING ? (const void *)&v.str : (const void *)&v.i64;
  if (v.type == DataBlock::TYPE_BOOL)
    raw = &v.b;
  return DataBlockParser::addRaw(b, name_id, v.type, raw, at);
}

// There is no default case: a type outside the list leaves the block untouched.
void blkio::set_value_at(DataBlock &b, int idx, const Value &v)
{
  switch (v.type)
  {
    case DataBlock::TYPE_STRING: b.setStrAt(idx, v.str); break;
    case DataBlock::TYPE_INT: b.setIntAt(idx, v.i); break;
    case DataBlock::TYPE_REAL: b.setRealAt(idx, v.r); break;
    case DataBlock::TYPE_POINT2: b.setPoint2At(idx, Point2(v.f[0], v.f[1])); break;
    case DataBlock::TYPE_POINT3: b.setPoint3At(idx, Point3(v.f[0], v.f[1], v.f[2])); break;
    case DataBlock::TYPE_POINT4: b.setPoint4At(idx, Point4(v.f[0], v.f[1], v.f[2], v.f[3])); break;
    case DataBlock::TYPE_IPOINT2: b.setIPoint2At(idx, IPoint2(v.ip[0], v.ip[1])); break;
    case DataBlock::TYPE_IPOINT3: b.setIPoint3At(idx, IPoint3(v.ip[0], v.ip[1], v.ip[2])); break;
    case DataBlock::TYPE_BOOL: b.setBoolAt(idx, v.b); break;
    case DataBlock::TYPE_E3DCOLOR: b.setE3dcolorAt(idx, E3DCOLOR(v.c)); break;
    case DataBlock::TYPE_MATRIX: b.setTmAt(idx, to_tm(v.f)); break;
    case DataBlock::TYPE_INT64: b.setInt64At(idx, v.i64); break;
  }
}
