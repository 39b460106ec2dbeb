// The state-code assembler.
#include "shdumpAsm.h"

#include <shaders/vx_shFunc.h>
#include <shaders/vx_stcode.h>

#include <ioSys/vx_dataBlock.h>

#include <algorithm>
#include <stdlib.h>
#include <string.h>
#include <sstream>

namespace
{
// Operand shape of an instruction. It selects the case in assemble_line, which fixes how many
// operands are required, which of them count as registers and how many words are emitted.
enum Form
{
  F_AB,      // a b
  F_DLR,     // d l r
  F_IMM1,    // d float (IMM_REAL1, IMM_SVEC1)
  F_IMMREAL, // h float (two words)
  F_IMMVEC,  // h f f f f (five words)
  F_GTM,     // type reg
  F_MAKEVEC, // d l r r2 r3
  F_CALL,    // function out args...
  F_VALUE,   // v | rN | [i]v
  F_H,       // h
  F_NONE,
  F_STENCIL, // func ref fail zfail pass
  F_S,       // stage slot b
  F_BLEND,   // a b (factors)
};
// One row of the instruction table. The code ends up in the emitted word, and a width of 0 marks
// an operand that adds nothing to the register count.
struct OpInfo
{
  int code;
  Form form;
  // Register widths of operands a/b (or d/l/r), for the register count.
  int w1, w2, w3;
};

// Exact, case-sensitive lookup by linear search; out is left untouched when the name is unknown.
bool op_info(const std::string &name, OpInfo &out)
{
  struct Row
  {
    const char *name;
    OpInfo info;
  };
  // Codes are spelled out per row and are not contiguous (53 is followed by 62), so row order
  // carries no meaning. INVERSE and GET_CHANNEL get their register use from special cases in
  // assemble_line, not from the widths here.
  static const Row rows[] = {{"GET_GVEC", {0, F_AB, 4, 0, 0}}, {"GET_GREAL", {1, F_AB, 1, 0, 0}},
    {"GET_GTEX", {2, F_AB, 2, 0, 0}}, {"GET_GINT", {3, F_AB, 1, 0, 0}}, {"GET_GINT(real)", {4, F_AB, 1, 0, 0}},
    {"IMM_REAL1", {5, F_IMM1, 1, 0, 0}}, {"IMM_SVEC1", {6, F_IMM1, 4, 0, 0}}, {"IMM_REAL", {7, F_IMMREAL, 1, 0, 0}},
    {"IMM_VEC", {8, F_IMMVEC, 4, 0, 0}}, {"GET_VEC", {9, F_AB, 4, 0, 0}}, {"GET_REAL", {10, F_AB, 1, 0, 0}},
    {"GET_TEX", {11, F_AB, 2, 0, 0}}, {"GET_INT", {12, F_AB, 1, 0, 0}}, {"GET_INT(real)", {13, F_AB, 1, 0, 0}},
    {"VPR_CONST", {14, F_AB, 0, 4, 0}}, {"FSH_CONST", {15, F_AB, 0, 4, 0}}, {"TEXTURE", {16, F_AB, 0, 2, 0}},
    {"G_TM", {17, F_GTM, 0, 0, 0}}, {"VPR_ARRAY", {18, F_AB, 0, 0, 0}}, {"MUL_REAL", {19, F_DLR, 1, 1, 1}},
    {"DIV_REAL", {20, F_DLR, 1, 1, 1}}, {"ADD_REAL", {21, F_DLR, 1, 1, 1}}, {"SUB_REAL", {22, F_DLR, 1, 1, 1}},
    {"GET_CHANNEL", {23, F_DLR, 1, 4, 0}}, {"COPY_REAL", {24, F_AB, 1, 1, 0}}, {"MUL_VEC", {25, F_DLR, 4, 4, 4}},
    {"DIV_VEC", {26, F_DLR, 4, 4, 4}}, {"ADD_VEC", {27, F_DLR, 4, 4, 4}}, {"SUB_VEC", {28, F_DLR, 4, 4, 4}},
    {"MAKE_VEC", {29, F_MAKEVEC, 4, 1, 1}}, {"COPY_VEC", {30, F_AB, 4, 4, 0}}, {"LVIEW", {31, F_AB, 4, 0, 0}},
    {"WTM", {32, F_AB, 4, 0, 0}}, {"SET_GVEC", {33, F_AB, 4, 0, 0}}, {"SET_GREAL", {34, F_AB, 1, 0, 0}},
    {"SET_GINT", {35, F_AB, 1, 0, 0}}, {"CALL_FUNCTION", {36, F_CALL, 0, 0, 0}}, {"CULL", {37, F_VALUE, 0, 0, 0}},
    {"COLORWRITE", {38, F_VALUE, 0, 0, 0}}, {"ZBIAS", {39, F_H, 1, 0, 0}}, {"ZWRITE", {40, F_H, 0, 0, 0}},
    {"ZWRITE_IMM", {41, F_VALUE, 0, 0, 0}}, {"ZTEST", {42, F_VALUE, 0, 0, 0}}, {"SLOPEZBIAS", {43, F_H, 1, 0, 0}},
    {"NOBLEND", {44, F_NONE, 0, 0, 0}}, {"BLEND", {45, F_BLEND, 0, 0, 0}}, {"NOABLEND", {46, F_NONE, 0, 0, 0}},
    {"ABLEND", {47, F_BLEND, 0, 0, 0}}, {"OP48", {48, F_H, 0, 0, 0}}, {"ATESTFUNC", {49, F_H, 0, 0, 0}},
    {"OP50", {50, F_VALUE, 0, 0, 0}}, {"STENCIL/OFF", {51, F_NONE, 0, 0, 0}}, {"STENCIL/ON", {52, F_STENCIL, 0, 0, 0}},
    {"INVERSE", {53, F_AB, 0, 0, 0}}, {"RWTEX", {62, F_AB, 0, 2, 0}}, {"CS_CONST", {63, F_AB, 0, 4, 0}},
    {"TEXTURE_VS", {64, F_AB, 0, 2, 0}}, {"BUFFER", {65, F_S, 0, 0, 0}}, {"CONST_BUFFER", {66, F_S, 0, 0, 0}},
    {"GET_GBUF", {67, F_AB, 2, 0, 0}}};
  for (const Row &r : rows)
    if (name == r.name)
    {
      out = r.info;
      return true;
    }
  return false;
}

// Turns operand tokens into numbers for one line. It holds references to the caller's context and
// error string, so it must not outlive them.
struct Parser
{
  const AsmContext &ctx;
  std::string &err;
  // Keeps only the first message, so a precise inner error survives a broader one raised further
  // out. The string therefore has to be empty when assembly starts. Returning false lets callers
  // write "return fail(...)".
  bool fail(const std::string &m)
  {
    if (err.empty())
      err = m;
    return false;
  }
  // Accepts "@name" for a layout offset, "$name" for a global variable index, or a plain number. A
  // context without a layout or a lookup function reports the name as not found.
  bool integer(const std::string &t, uint32_t &v)
  {
    if (t.empty())
      return fail("a missing operand");
    if (t[0] == '@')
    {
      const int o = ctx.layout ? ctx.layout->offset(t.substr(1)) : -1;
      if (o < 0)
        return fail("no storage named '" + t.substr(1) + "' here");
      v = uint32_t(o);
      return true;
    }
    if (t[0] == '$')
    {
      const int g = ctx.globalIndex ? ctx.globalIndex(t.substr(1)) : -1;
      if (g < 0)
        return fail("no global variable named '" + t.substr(1) + "'");
      v = uint32_t(g);
      return true;
    }
    char *end = nullptr;
    // Base 0 follows C prefixes: "0x10" is 16 and "010" is 8.
    const long long x = strtoll(t.c_str(), &end, 0);
    if (*end)
      return fail("'" + t + "' is not a number");
    // Keeps the low 32 bits, so "-1" becomes 0xFFFFFFFF.
    v = uint32_t(x);
    return true;
  }
  bool real(const std::string &t, float &f)
  {
    char *end = nullptr;
    f = strtof(t.c_str(), &end);
    // An empty string also leaves end at the terminator, so it needs its own test.
    if (t.empty() || *end)
      return fail("'" + t + "' is not a number");
    return true;
  }
};

// Copies the bytes because reading a float through an integer pointer would break the aliasing
// rules; 1.0 gives 0x3F800000.
uint32_t float_bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}
} // namespace

// Appends the words of one line to out and raises regs where needed, never lowering it, so one
// counter can serve many lines. After a failure out and regs may already have changed, as
// CALL_FUNCTION emits its first word before parsing its arguments.
bool assemble_line(const std::string &line, const AsmContext &ctx, std::vector<uint32_t> &out, int &regs, std::string &err)
{
  std::istringstream in(line);
  std::string mnem;
  in >> mnem;
  std::vector<std::string> t;
  for (std::string s; in >> s;)
    t.push_back(s);
  Parser p{ctx, err};
  // regs is a count, one past the highest register touched: a four-wide operand at register 6
  // makes it at least 10.
  auto use = [&](uint32_t r, int width) {
    if (width)
      regs = std::max(regs, int(r) + width);
  };
  auto need = [&](
                size_t n) { return t.size() == n || p.fail("'" + line + "': " + std::to_string(n) + " operands expected"); };
  // Emits a raw word without consulting the table. Registers that such a word refers to are not
  // counted.
  if (mnem == "WORD")
  {
    uint32_t v;
    if (!need(1) || !p.integer(t[0], v))
      return false;
    out.push_back(v);
    return true;
  }
  OpInfo op;
  if (!op_info(mnem, op))
    return p.fail("unknown instruction '" + mnem + "'");
  const uint32_t code = uint32_t(op.code);
  uint32_t a = 0, b = 0, c = 0, d = 0, e = 0;
  switch (op.form)
  {
    case F_AB:
      if (!need(2) || !p.integer(t[0], a) || !p.integer(t[1], b))
        return false;
      // For INVERSE the second operand is a size, not a register: 4 covers four registers starting
      // at a, anything else one.
      use(a, code == 53 ? (b == 4 ? 4 : 1) : op.w1);
      use(b, op.w2);
      out.push_back(shcod::make_ab(code, a, b));
      return true;
    case F_BLEND:
      if (!need(2) || !p.integer(t[0], a) || !p.integer(t[1], b))
        return false;
      out.push_back(shcod::make_ab(code, a, b));
      return true;
    case F_DLR:
      if (!need(3) || !p.integer(t[0], a) || !p.integer(t[1], b) || !p.integer(t[2], c))
        return false;
      use(a, op.w1);
      // GET_CHANNEL reads a single component, so only register b + c counts: base 4 with channel 2
      // touches register 6, not all of 4 to 7.
      if (code == 23)
        use(b + c, 1);
      else
        use(b, op.w2), use(c, op.w3);
      out.push_back(shcod::make_dlr(code, a, b, c));
      return true;
    case F_IMM1:
    {
      float f;
      if (!need(2) || !p.integer(t[0], a) || !p.real(t[1], f))
        return false;
      // The one-word form has room only for the upper half of the float. 1.5 (0x3FC00000) fits,
      // while 0.1 (0x3DCCCCCD) is refused rather than rounded; IMM_REAL and IMM_VEC carry full
      // floats.
      if (float_bits(f) & 0xFFFF)
        return p.fail("'" + t[1] + "' has more precision than a one-word immediate holds");
      use(a, op.w1);
      // Code in bits 0-7, register in 8-15, float on top: "IMM_REAL1 3 1.5" gives 0x3FC00305.
      out.push_back(code | (a & 0xFF) << 8 | (float_bits(f) & 0xFFFF0000u));
      return true;
    }
    case F_IMMREAL:
    {
      float f;
      if (!need(2) || !p.integer(t[0], a) || !p.real(t[1], f))
        return false;
      use(a, 1);
      out.push_back(shcod::make_dh(code, 0, a));
      out.push_back(float_bits(f));
      return true;
    }
    case F_IMMVEC:
    {
      float f[4];
      if (!need(5) || !p.integer(t[0], a) || !p.real(t[1], f[0]) || !p.real(t[2], f[1]) || !p.real(t[3], f[2]) ||
          !p.real(t[4], f[3]))
        return false;
      use(a, 4);
      out.push_back(shcod::make_dh(code, 0, a));
      for (float x : f)
        out.push_back(float_bits(x));
      return true;
    }
    case F_GTM:
      if (!need(2) || !p.integer(t[0], a) || !p.integer(t[1], b))
        return false;
      out.push_back(shcod::make_dh(code, a, b));
      return true;
    case F_MAKEVEC:
      if (!need(5) || !p.integer(t[0], a) || !p.integer(t[1], b) || !p.integer(t[2], c) || !p.integer(t[3], d) ||
          !p.integer(t[4], e))
        return false;
      use(a, 4), use(b, 1), use(c, 1), use(d, 1), use(e, 1);
      out.push_back(shcod::make_dlr(code, a, b, c));
      // The last two source registers share a second word, low half first: 7 and 9 give
      // 0x00090007.
      out.push_back((d & 0xFFFF) | (e & 0xFFFF) << 16);
      return true;
    case F_CALL:
    {
      if (t.size() < 2)
        return p.fail("'" + line + "': a function and an output register expected");
      int id = -1;
      // A name is tried first; a token the lookup rejects must parse as a numeric id.
      if (!get_stcode_function_id(t[0].c_str(), id))
      {
        uint32_t v;
        if (!p.integer(t[0], v))
          return false;
        id = int(v);
      }
      if (!p.integer(t[1], b))
        return false;
      const size_t n = t.size() - 2;
      use(b, get_stcode_function_result_type(id) == 1 ? 4 : 1);
      // The argument count goes into the first word, and one word per argument follows it.
      out.push_back(shcod::make_dlr(code, uint32_t(id), b, uint32_t(n)));
      for (size_t k = 0; k < n; k++)
      {
        uint32_t r;
        if (!p.integer(t[2 + k], r))
          return false;
        use(r, get_stcode_function_arg_kind(id, int(k)) == STCODE_ARG_VECTOR ? 4 : 1);
        out.push_back(r);
      }
      return true;
    }
    // Three spellings share one word. Bit 31 marks a register, a nonzero top byte below it marks
    // an indexed value, and otherwise bits 16-23 hold a plain immediate.
    case F_VALUE:
    {
      if (!need(1))
        return false;
      const std::string &s = t[0];
      if (s[0] == 'r')
      {
        if (!p.integer(s.substr(1), a))
          return false;
        use(a, 1);
        // "CULL r3" gives 0x80030025.
        out.push_back(code | 0x80000000u | (a & 0x7FFF) << 16);
        return true;
      }
      if (s[0] == '[')
      {
        const size_t close = s.find(']');
        // The general message shows only when the bracket is missing, since a failed number has
        // already set its own.
        if (close == std::string::npos || !p.integer(s.substr(1, close - 1), a) || !p.integer(s.substr(close + 1), b))
          return p.fail("'" + s + "': [index]value expected");
        // The index is stored plus one so that index 0 differs from the plain form: "COLORWRITE
        // [1]15" gives 0x020F0026.
        out.push_back(code | (a + 1) << 24 | (b & 0xF) << 16);
        return true;
      }
      if (!p.integer(s, a))
        return false;
      // A larger value would spill into the bits that mark the indexed and register forms.
      if (a > 0xFF)
        return p.fail("an immediate render-state value is below 256");
      out.push_back(code | a << 16);
      return true;
    }
    case F_H:
      if (!need(1) || !p.integer(t[0], a))
        return false;
      // The width is 1 for ZBIAS and SLOPEZBIAS, whose operand is a register, and 0 for the others
      // of this form.
      use(a, op.w1);
      out.push_back(shcod::make_dh(code, 0, a));
      return true;
    case F_NONE:
      if (!need(0))
        return false;
      out.push_back(code);
      return true;
    case F_STENCIL:
      if (!need(5) || !p.integer(t[0], a) || !p.integer(t[1], b) || !p.integer(t[2], c) || !p.integer(t[3], d) ||
          !p.integer(t[4], e))
        return false;
      out.push_back(shcod::make_dlr(code, a, b, c));
      out.push_back((d & 0xFFFF) | (e & 0xFFFF) << 16);
      return true;
    case F_S:
      if (!need(3) || !p.integer(t[0], a) || !p.integer(t[1], b) || !p.integer(t[2], c))
        return false;
      // Only the third operand is a register, the first of a pair.
      use(c, 2);
      out.push_back(shcod::make_s(code, a, b, c));
      return true;
  }
  // Every current form returns inside the switch. A new one without a case would end here with no
  // message set.
  return false;
}

// Assembles the "op" and "static" lines into separate lists, so their interleaving in the block
// does not matter but the order within each kind does. The result replaces out, while regs
// accumulates over both kinds.
bool assemble_code(const DataBlock &code, const AsmContext &ctx, std::vector<uint32_t> &out, int &regs, std::string &err)
{
  std::vector<uint32_t> st, dyn;
  for (int i = 0; i < code.paramCount(); i++)
  {
    const char *n = code.getParamName(i);
    if (!strcmp(n, "op") && !assemble_line(code.getStrAt(i), ctx, dyn, regs, err))
      return false;
    if (!strcmp(n, "static") && !assemble_line(code.getStrAt(i), ctx, st, regs, err))
      return false;
  }
  const std::string layout = code.getStr("layout", "");
  if (layout.empty())
  {
    // Static words are placed only behind the header, which is written only when there is a
    // layout.
    if (!st.empty())
      return err = "static lines need a layout (block or pass)", false;
    out = dyn;
    return true;
  }
  std::istringstream h(code.getStr("header", "0 0 0 0 0 0"));
  uint32_t v[6] = {};
  // Stream extraction reads decimal here, unlike instruction operands, so "0x10" fails. Numbers
  // after the sixth are ignored.
  for (uint32_t &x : v)
    if (!(h >> x))
      return err = "a header of six numbers expected", false;
  const uint32_t h0 = SHCOD_STATIC_BLOCK | (v[0] & 0xFF) << 8 | (v[1] & 0xFF) << 16 | (v[2] & 0xFF) << 24;
  // The second word takes its bytes in reverse: a header of "1 2 3 4 5 6" puts 0x03020100 into the
  // first word and makes this one 0x00040506.
  const uint32_t h1 = (v[5] & 0xFF) | (v[4] & 0xFF) << 8 | (v[3] & 0xFF) << 16;
  out.clear();
  if (layout == "block")
    out.push_back(SHCOD_BLK_ICODE_LEN | uint32_t(st.size() + 2) << 16);
  else if (layout != "pass")
    return err = "layout '" + layout + "' (block or pass expected)", false;
  out.push_back(h0);
  out.push_back(h1);
  out.insert(out.end(), st.begin(), st.end());
  // A pass gets no length word, so nothing would mark where its static part ends.
  if (layout == "pass" && !dyn.empty())
    return err = "a pass's static code has no dynamic lines", false;
  out.insert(out.end(), dyn.begin(), dyn.end());
  return true;
}

// Encodes a one-word initialisation entry. A missing slot reads as 0, and an unrecognised word is
// taken as a raw number, giving 0 if it is not numeric.
uint32_t assemble_init_op(const std::string &text)
{
  std::istringstream in(text);
  std::string m;
  uint32_t slot = 0;
  in >> m >> slot;
  if (m == "TEXTURE")
    return SHCOD_TEXTURE | (slot & 0xFFF) << 8;
  if (m == "DIFFUSE")
    return SHCOD_DIFFUSE;
  if (m == "EMISSIVE")
    return SHCOD_EMISSIVE;
  if (m == "SPECULAR")
    return SHCOD_SPECULAR;
  if (m == "AMBIENT")
    return SHCOD_AMBIENT;
  return uint32_t(strtoul(m.c_str(), nullptr, 0));
}

// The code is the name's position in the table shifted to bit 16, so "float3" gives 0x20000.
// Inserting or reordering names changes the codes, and the loop bound must match the table's
// length.
bool channel_type_code(const std::string &name, int &code)
{
  static const char *const names[] = {"float1", "float2", "float3", "float4", "e3dcolor", "ubyte4", "short2", "short4", "",
    "short2n", "short4n", "ushort2n", "ushort4n", "udec3", "dec3n", "half2", "half4"};
  for (int i = 0; i < 17; i++)
    if (names[i][0] && name == names[i])
    {
      code = i << 16;
      return true;
    }
  return false;
}

// Here the position is the code itself, unshifted ("tc" is 3), which keeps it clear of the bits
// used by channel_type_code. On an unknown name code is left as it was.
bool channel_usage_code(const std::string &name, int &code)
{
  static const char *const names[] = {"pos", "norm", "vcol", "tc", "lightmap", "extra"};
  for (int i = 0; i < 6; i++)
    if (name == names[i])
    {
      code = i;
      return true;
    }
  return false;
}
