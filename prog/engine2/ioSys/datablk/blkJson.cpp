// JSON-style export of a block: members for parameters and sub-blocks, arrays for repeated
// names, small blocks on one line.
#include "blkReader.h"
#include "blkWriterOut.h"

#include <string.h>
#include <unordered_map>
#include <vector>

using blkio::OutBuf;

namespace
{
// Prints a block tree recursively: write_obj() measures a block with weight() and fits() to choose
// its layout, then prints the parameters and after them the sub-blocks. Both go in the order
// group_order() gives, so a repeated name becomes one key with an array. The context carries the
// output, the key style and the two limits unchanged through the recursion, while the indent and
// the one-line decision travel as arguments.
struct JsonCtx
{
  OutBuf &o;
  bool bare;
  int paramLimit, blockLimit;
};

// A matrix prints twelve numbers and so counts as four parameters: one integer and one matrix
// weigh 5.
int weight(const DataBlock &b)
{
  int w = b.paramCount();
  for (int i = 0, n = b.paramCount(); i < n; i++)
    if (b.getParamType(i) == DataBlock::TYPE_MATRIX)
      w += 3;
  return w;
}

// Each level takes its own weight and block count off the limits and hands the rest to every child
// separately, so the limits bound each path down the tree, not the sum over siblings. With limits
// 4 and 2, a root of 2 parameters and 1 child leaves that child 2 and 1.
bool fits(const DataBlock &b, int pl, int bl)
{
  int w = weight(b), bc = b.blockCount();
  if (w > pl || bc > bl)
    return false;
  for (int i = 0; i < bc; i++)
    if (!fits(*b.getBlock(i), pl - w, bl - bc))
      return false;
  return true;
}

void put_escaped(OutBuf &o, const char *s)
{
  o.put('"');
  for (; *s; s++)
  {
    char c = *s;
    if (c == '"')
      o.put("\\\"", 2);
    else if (c == '\\')
      o.put("\\\\", 2);
    else if (c == '\n')
      o.put("\\\n", 2);
    else
      o.put(c);
  }
  o.put('"');
}

// Accepts ASCII identifiers; an empty string fails at its first character, and the three JSON
// literals stay quoted so that a key can't read as a value.
bool bare_key(const char *s)
{
  auto alpha = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (!alpha(s[0]))
    return false;
  for (const char *p = s + 1; *p; p++)
    if (!alpha(*p) && !(*p >= '0' && *p <= '9'))
      return false;
  return strcmp(s, "true") && strcmp(s, "false") && strcmp(s, "null");
}

void put_key(JsonCtx &c, const char *k)
{
  if (!k)
    k = "";
  if (c.bare && bare_key(k))
    c.o.put(k);
  else
    put_escaped(c.o, k);
}

void put_value(OutBuf &o, const DataBlock &b, int i)
{
  switch (b.getParamType(i))
  {
    case DataBlock::TYPE_STRING: put_escaped(o, b.getStrAt(i)); break;
    case DataBlock::TYPE_INT: o.fmt("%d", b.getIntAt(i)); break;
    case DataBlock::TYPE_REAL: o.fmt("%g", double(b.getRealAt(i))); break;
    case DataBlock::TYPE_POINT2:
    {
      Point2 p = b.getPoint2At(i);
      o.fmt("[%g, %g]", double(p.x), double(p.y));
      break;
    }
    case DataBlock::TYPE_POINT3:
    {
      Point3 p = b.getPoint3At(i);
      o.fmt("[%g, %g, %g]", double(p.x), double(p.y), double(p.z));
      break;
    }
    case DataBlock::TYPE_POINT4:
    {
      Point4 p = b.getPoint4At(i);
      o.fmt("[%g, %g, %g, %g]", double(p.x), double(p.y), double(p.z), double(p.w));
      break;
    }
    case DataBlock::TYPE_IPOINT2:
    {
      IPoint2 p = b.getIPoint2At(i);
      o.fmt("[%d, %d]", p.x, p.y);
      break;
    }
    case DataBlock::TYPE_IPOINT3:
    {
      IPoint3 p = b.getIPoint3At(i);
      o.fmt("[%d, %d, %d]", p.x, p.y, p.z);
      break;
    }
    case DataBlock::TYPE_BOOL: o.put(b.getBoolAt(i) ? "true" : "false"); break;
    case DataBlock::TYPE_E3DCOLOR:
    {
      E3DCOLOR col = b.getE3dcolorAt(i);
      o.fmt("[%d, %d, %d, %d]", int(col.r()), int(col.g()), int(col.b()), int(col.a()));
      break;
    }
    case DataBlock::TYPE_MATRIX:
    {
      TMatrix m = b.getTmAt(i);
      const float *f = &m.m[0][0];
      o.fmt("[%g, %g, %g,  %g, %g, %g,  ", double(f[0]), double(f[1]), double(f[2]), double(f[3]), double(f[4]),
        double(f[5]));
      o.fmt("%g, %g, %g,  %g, %g, %g]", double(f[6]), double(f[7]), double(f[8]), double(f[9]), double(f[10]),
        double(f[11]));
      break;
    }
    case DataBlock::TYPE_INT64: o.fmt("%lld", (long long)b.getInt64At(i)); break;
    default: o.put("null"); break;
  }
}

// Members grouped by name id in the order of first occurrence; a group's members keep order.
template <typename IdOf>
void group_order(int n, IdOf id_of, Tab<int> &order, Tab<int> &groupEnd)
{
  order.clear();
  groupEnd.clear();
  std::unordered_map<int, int> groupOf;
  std::vector<std::vector<int>> groups;
  for (int i = 0; i < n; i++)
  {
    // emplace() keeps the entry of a known id, so a group is opened just at the first occurrence.
    // Ids 5, 7, 5 give order 0, 2, 1 and groupEnd 2, 3.
    auto ins = groupOf.emplace(id_of(i), int(groups.size()));
    if (ins.second)
      groups.emplace_back();
    groups[ins.first->second].push_back(i);
  }
  for (const std::vector<int> &g : groups)
  {
    for (int i : g)
      order.push_back(i);
    groupEnd.push_back(int(order.size()));
  }
}

void write_obj(JsonCtx &c, const DataBlock &b, int indent, bool inOneLine)
{
  OutBuf &o = c.o;
  int w = weight(b);
  // Inside a one-line parent no line break may appear, so the flag is inherited and the limits
  // aren't tested again.
  bool oneLine = inOneLine || fits(b, c.paramLimit, c.blockLimit);
  // Parameters can share a line even when the sub-blocks make the block itself span several.
  bool inl = oneLine || w <= c.paramLimit;
  int pc = b.paramCount(), bc = b.blockCount();
  // Counted across both loops, so the last parameter still gets its comma when sub-blocks follow.
  int totalMembers = pc + bc, written = 0;

  if (oneLine)
    o.put("{ ", 2);
  else
    o.put("{\n", 2);

  Tab<int> order, ends;
  group_order(
    pc, [&](int i) { return b.getParamNameId(i); }, order, ends);
  int gs = 0;
  for (int g = 0; g < ends.size(); g++)
  {
    int ge = ends[g];
    bool group = ge - gs > 1;
    for (int k = gs; k < ge; k++)
    {
      int i = order[k];
      if (!oneLine && (written == 0 || !inl))
        o.spaces(indent);
      if (k == gs)
      {
        put_key(c, b.getParamName(i));
        o.put(':');
        if (group)
        {
          if (inl)
            o.put('[');
          else
          {
            o.put("[\n", 2);
            indent++;
            o.spaces(indent);
          }
        }
      }
      put_value(o, b, i);
      if (group && k == ge - 1)
      {
        if (!inl)
        {
          indent--;
          o.put('\n');
          o.spaces(indent);
        }
        o.put(']');
      }
      if (++written < totalMembers)
      {
        if (inl)
          o.put(", ", 2);
        else
          o.put(",\n", 2);
      }
    }
    gs = ge;
  }
  // Without inl the last comma has already broken the line if sub-blocks follow, so this break
  // leaves an empty line before them. With inl it just ends the shared line, and the second break
  // adds the gap for two or more sub-blocks.
  if (pc && !oneLine)
  {
    o.put('\n');
    if (inl && bc > 1)
      o.put('\n');
  }

  group_order(
    bc, [&](int i) { return b.getBlock(i)->getBlockNameId(); }, order, ends);
  gs = 0;
  for (int g = 0; g < ends.size(); g++)
  {
    int ge = ends[g];
    bool group = ge - gs > 1;
    for (int k = gs; k < ge; k++)
    {
      const DataBlock &sb = *b.getBlock(order[k]);
      if (!oneLine)
        o.spaces(indent);
      if (k == gs)
      {
        put_key(c, sb.getBlockName());
        o.put(':');
        if (group)
        {
          if (oneLine)
            o.put('[');
          else
          {
            o.put("[\n", 2);
            indent++;
            o.spaces(indent);
          }
        }
      }
      if (!sb.paramCount() && !sb.blockCount())
        o.put("{}", 2);
      else
        write_obj(c, sb, indent + 1, oneLine);
      if (group && k == ge - 1)
      {
        if (!oneLine)
        {
          indent--;
          o.put('\n');
          o.spaces(indent);
        }
        o.put(']');
      }
      if (++written < totalMembers)
        o.put(',');
      // With bare keys, a one-line block of a = 1 and a sub-block b holding c = 2 comes out as {
      // a:1, b:{ c:2} }, this space being the one before the last brace.
      o.put(oneLine ? ' ' : '\n');
    }
    gs = ge;
  }
  // The brace goes one step left of the members; the root has indent 0 and a child outside an
  // array has 1, so neither needs spaces.
  if (!oneLine && indent > 1)
    o.spaces(indent - 1);
  o.put('}');
}
} // namespace

bool DataBlock::writeJsonText(IGenSave &cwr, bool bare_keys, int inline_param_limit, int inline_block_limit) const
{
  OutBuf o(cwr);
  JsonCtx c{o, bare_keys, inline_param_limit, inline_block_limit};
  write_obj(c, *this, 0, false);
  return true;
}
