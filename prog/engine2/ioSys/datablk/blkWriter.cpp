// BLK text writer: a fixed layout (two spaces per level, CR LF line ends, parameters before
// sub-blocks, one empty line between groups) that the text reader reads back.
#include "blkReader.h"
#include "blkWriterOut.h"

#include <string.h>

using blkio::OutBuf;

// Null and empty names are not bare, so put_name writes them in quotes. Bytes outside ASCII match
// none of the ranges and are quoted too.
bool blkio::is_bare_name(const char *s)
{
  if (!s || !*s)
    return false;
  for (; *s; s++)
  {
    unsigned char c = *s;
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' ||
          c == '~'))
      return false;
  }
  return true;
}

static void put_string(OutBuf &o, const char *s)
{
  if (!s)
    s = "";
  bool nl = strpbrk(s, "\r\n") != nullptr;
  bool hasQ = strchr(s, '"') != nullptr, hasA = strchr(s, '\'') != nullptr;
  // The double quote is the delimiter unless the text holds double quotes and no single ones: say
  // "hi" goes out as 'say "hi"' with nothing escaped, while a text with both kinds gets its double
  // quotes escaped as ~".
  char d = (hasQ && !hasA) ? '\'' : '"';
  if (!nl)
  {
    o.put(d);
    for (const char *p = s; *p; p++)
    {
      char c = *p;
      if (c == '~')
        o.put("~~", 2);
      else if (c == '\t')
        o.put("~t", 2);
      else if (c == '\n')
        o.put("~n", 2);
      else if (c == '\r')
        o.put("~r", 2);
      else if (c == d)
      {
        o.put('~');
        o.put(c);
      }
      else
        o.put(c);
    }
    o.put(d);
    return;
  }
  o.put(d);
  o.put(d);
  o.put(d);
  o.put('\n');
  for (const char *p = s; *p; p++)
  {
    char c = *p;
    if (c == '~')
      o.put("~~", 2);
    else if (c == '\t')
      o.put("~t", 2);
    else if (c == d && p[1] == d)
    {
      // A delimiter is escaped when another one follows, so three in a row can never appear inside
      // the text and end it early. Three double quotes in a row come out as ~"~"" with the last
      // one plain.
      o.put('~');
      o.put(c);
    }
    else
      o.put(c);
  }
  o.put('\n');
  o.put(d);
  o.put(d);
  o.put(d);
}

static void put_name(OutBuf &o, const char *nm)
{
  if (blkio::is_bare_name(nm))
    o.put(nm);
  else
    put_string(o, nm);
}

static void put_param(OutBuf &o, const DataBlock &b, int i, int level)
{
  const char *nm = b.getParamName(i);
  int type = b.getParamType(i);
  // The three string names tested here stand for source constructs and not for values, so they
  // become an include line or a comment. A parameter with such a name but another type is written
  // like any other.
  if (type == DataBlock::TYPE_STRING && nm)
  {
    if (strcmp(nm, "@include") == 0)
    {
      o.put("include ", 8);
      put_string(o, b.getStrAt(i));
      return;
    }
    if (strcmp(nm, "@commentC") == 0)
    {
      o.put("/*\r\n", 4);
      o.spaces(level * 2);
      o.put(b.getStrAt(i));
      o.put("\r\n", 2);
      o.spaces(level * 2);
      o.put("*/", 2);
      return;
    }
    if (strcmp(nm, "@commentCPP") == 0)
    {
      o.put("//", 2);
      o.put(b.getStrAt(i));
      return;
    }
  }
  put_name(o, nm ? nm : "");
  switch (type)
  {
    case DataBlock::TYPE_STRING:
      o.put(":t=", 3);
      put_string(o, b.getStrAt(i));
      break;
    case DataBlock::TYPE_INT: o.fmt(":i=%d", b.getIntAt(i)); break;
    case DataBlock::TYPE_REAL: o.fmt(":r=%g", double(b.getRealAt(i))); break;
    case DataBlock::TYPE_POINT2:
    {
      Point2 p = b.getPoint2At(i);
      o.fmt(":p2=%g, %g", double(p.x), double(p.y));
      break;
    }
    case DataBlock::TYPE_POINT3:
    {
      Point3 p = b.getPoint3At(i);
      o.fmt(":p3=%g, %g, %g", double(p.x), double(p.y), double(p.z));
      break;
    }
    case DataBlock::TYPE_POINT4:
    {
      Point4 p = b.getPoint4At(i);
      o.fmt(":p4=%g, %g, %g, %g", double(p.x), double(p.y), double(p.z), double(p.w));
      break;
    }
    case DataBlock::TYPE_IPOINT2:
    {
      IPoint2 p = b.getIPoint2At(i);
      o.fmt(":ip2=%d, %d", p.x, p.y);
      break;
    }
    case DataBlock::TYPE_IPOINT3:
    {
      IPoint3 p = b.getIPoint3At(i);
      o.fmt(":ip3=%d, %d, %d", p.x, p.y, p.z);
      break;
    }
    case DataBlock::TYPE_BOOL: o.put(b.getBoolAt(i) ? ":b=yes" : ":b=no"); break;
    case DataBlock::TYPE_E3DCOLOR:
    {
      E3DCOLOR c = b.getE3dcolorAt(i);
      o.fmt(":c=%d, %d, %d, %d", int(c.r()), int(c.g()), int(c.b()), int(c.a()));
      break;
    }
    case DataBlock::TYPE_MATRIX:
    {
      TMatrix m = b.getTmAt(i);
      const float *f = &m.m[0][0];
      // fmt cuts each call at 255 characters; with the matrix split in halves, six short numbers
      // per call stay far below that.
      o.fmt(":m=[[%g, %g, %g] [%g, %g, %g] ", double(f[0]), double(f[1]), double(f[2]), double(f[3]), double(f[4]),
        double(f[5]));
      o.fmt("[%g, %g, %g] [%g, %g, %g]]", double(f[6]), double(f[7]), double(f[8]), double(f[9]), double(f[10]),
        double(f[11]));
      break;
    }
    case DataBlock::TYPE_INT64: o.fmt(":i64=%lld", (long long)b.getInt64At(i)); break;
    default: break;
  }
}

// Writes just the contents of b. Its name and braces come from the caller's level, so the root
// block has neither in the output. Each recursion goes one level, or two spaces, deeper.
static void write_block(OutBuf &o, const DataBlock &b, int level)
{
  int pc = b.paramCount(), bc = b.blockCount();
  for (int i = 0; i < pc; i++)
  {
    o.spaces(level * 2);
    put_param(o, b, i, level);
    o.put("\r\n", 2);
  }
  if (pc && bc)
    o.put("\r\n", 2);
  for (int i = 0; i < bc; i++)
  {
    const DataBlock *sb = b.getBlock(i);
    o.spaces(level * 2);
    const char *nm = sb->getBlockName();
    put_name(o, nm ? nm : "");
    o.put("{\r\n", 3);
    write_block(o, *sb, level + 1);
    o.spaces(level * 2);
    o.put("}\r\n", 3);
    if (i + 1 < bc)
      o.put("\r\n", 2);
  }
}

// The destructor of o hands over the buffered rest, so all text has reached cb by the time this
// returns. The file save depends on that, since it checks for failed writes right afterwards.
void blkio::write_text_block(const DataBlock &b, IGenSave &cb, int level)
{
  OutBuf o(cb);
  write_block(o, b, level);
}

void blkio::write_text_string(IGenSave &cb, const char *s)
{
  OutBuf o(cb);
  put_string(o, s);
}

bool DataBlock::saveToTextStream(IGenSave &cb) const
{
  blkio::write_text_block(*this, cb, 0);
  return true;
}

// The lambda's true is not the final answer: save_replacing still answers false for a null or
// empty fname, a failed write or a failed commit.
bool DataBlock::saveToTextFile(const char *fname) const
{
  return blkio::save_replacing(fname, [this](IGenSave &cb) {
    blkio::write_text_block(*this, cb, 0);
    return true;
  });
}

// level sets the indentation of the outermost lines; a level of 2 begins them with four spaces.
void DataBlock::saveToTextStream(IGenSave &cwr, int level) const { blkio::write_text_block(*this, cwr, level); }
