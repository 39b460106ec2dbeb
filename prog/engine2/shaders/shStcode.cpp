// State code: opcode names, the listing, register arithmetic and the block interpreter with
// its recorder of static parts.
#include "internal/shDumpInternal.h"
#include "internal/shStcodeRegs.h"

#include <shaders/vx_shFunc.h>
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_transforms.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>

using namespace shbin;

namespace
{
// Indexed by opcode number, so the order is fixed. Null marks opcodes 48, 50, 54 and 55, which
// have no name; readers must test for it before printing.
const char *const opcode_names[SHCOD_LAST + 1] = {"GET_GVEC", "GET_GREAL", "GET_GTEX", "GET_GINT", "GET_GINT(real)",
  "IMM_REAL1", "IMM_SVEC1", "IMM_REAL", "IMM_VEC", "GET_VEC", "GET_REAL", "GET_TEX", "GET_INT", "GET_INT(real)", "VPR_CONST",
  "FSH_CONST", "TEXTURE", "G_TM", "VPR_ARRAY", "MUL_REAL", "DIV_REAL", "ADD_REAL", "SUB_REAL", "GET_CHANNEL", "COPY_REAL",
  "MUL_VEC", "DIV_VEC", "ADD_VEC", "SUB_VEC", "MAKE_VEC", "COPY_VEC", "LVIEW", "WTM", "SET_GVEC", "SET_GREAL", "SET_GINT",
  "CALL_FUNCTION", "CULL", "COLORWRITE", "ZBIAS", "ZWRITE", "ZWRITE_IMM", "ZTEST", "SLOPEZBIAS", "NOBLEND", "BLEND",
  "NOABLEND", "ABLEND", nullptr, "ATESTFUNC", nullptr, "STENCIL/OFF", "STENCIL/ON", "INVERSE", nullptr, nullptr,
  "STATIC_BLOCK", "BLK_ICODE_LEN", "DIFFUSE", "EMISSIVE", "SPECULAR", "AMBIENT", "RWTEX", "CS_CONST", "TEXTURE_VS", "BUFFER",
  "CONST_BUFFER", "GET_GBUF"};

// Copies the bits without converting the number: 0x3F800000 becomes 1.0. memcpy avoids the
// undefined behaviour of reading through a cast pointer.
float as_float(uint32_t bits)
{
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
uint32_t as_bits(float f)
{
  uint32_t u;
  memcpy(&u, &f, 4);
  return u;
}

// The render-state value operand: immediate, register or indexed form.
uint32_t rs_value(uint32_t w, const float *regs, int &index)
{
  // An index of -1 tells the caller that the operand is not the indexed form.
  index = -1;
  if (w & 0x80000000u)
    return as_bits(regs[(w >> 16) & 0x7FFF]);
  if (w < 0x1000000u)
    return w >> 16;
  // The top byte holds the index plus one, because zero there means a plain immediate. 0x03050000
  // gives index 2 and value 5, while 0x00050000 gives value 5 and no index.
  index = int(w >> 24) - 1;
  return (w >> 16) & 0xF;
}

// True when a used colour slot has a texture, or when colour slot 0 is unused and the depth slot
// has one. make_stcode_gtm uses it to decide on the sign flip.
bool render_into_texture()
{
  RenderTargetState st;
  d3d::get_render_target_state(st);
  for (int i = 0; i < RenderTargetState::MAX_COLOR; i++)
    if (st.colorUsed(i) && st.slots[i].tex)
      return true;
  return !st.colorUsed(0) && st.depthUsed() && st.slots[RenderTargetState::DEPTH_SLOT].tex;
}

} // namespace

// Type 0 takes the global transform, 1 the projection, and other values view times projection. The
// sixteen floats fill four shader constants.
void make_stcode_gtm(uint32_t type, float out[16])
{
  TMatrix4 m;
  if (type == 0)
    d3d::get_global_transform(m);
  else if (type == 1)
    d3d::get_transform(TM_PROJ, m);
  else
  {
    TMatrix4 v, p;
    d3d::get_transform(TM_VIEW, v);
    d3d::get_transform(TM_PROJ, p);
    m = v * p;
  }
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++)
      out[r * 4 + c] = m.m[c][r];
  if (render_into_texture())
    for (int c = 0; c < 4; c++)
      out[4 + c] = -out[4 + c];
}

namespace
{

// Fetches each of the two matrices on first use and keeps it for the life of the cache. Both
// interpreters make one per run, so a transform changed during that run is not picked up after its
// first read.
struct MatrixCache
{
  bool lview = false, wtm = false;
  TMatrix4 lv, w;
  // Any opcode other than SHCOD_LVIEW reads the world matrix. The returned pointer refers to the
  // cache, so it must not outlive it.
  const float *row(uint32_t op, uint32_t r)
  {
    if (op == SHCOD_LVIEW)
    {
      if (!lview)
        lv = d3d::get_transform_ref(TM_LOCALVIEW), lview = true;
      return lv.m[r];
    }
    if (!wtm)
      w = d3d::get_transform_ref(TM_WORLD), wtm = true;
    return w.m[r];
  }
};

int global_var_id(uint32_t g)
{
  const ShaderBinDump &d = shBinDump();
  // Packs the table index into the high half and the name id into the low half: index 3 with name
  // id 0x25 gives 0x00030025.
  return int(g << 16 | d.globals[g].nameId);
}
void write_global(uint32_t op, uint32_t a, uint32_t g, const float *regs)
{
  const int id = global_var_id(g);
  if (op == SHCOD_SET_GVEC)
    set_global_shader_color4_vec(id, regs + a);
  else if (op == SHCOD_SET_GREAL)
    set_global_shader_real(id, regs[a]);
  else
    set_global_shader_int(id, int(regs[a]));
}
// This test and the one for writes depend on the opcode numbers being contiguous: 0 to 4 for
// reads, 33 to 35 for writes.
bool is_global_read(uint32_t op) { return op <= SHCOD_GET_GINT_TOREAL || op == SHCOD_GET_GBUF; }
bool is_global_write(uint32_t op) { return op >= SHCOD_SET_GVEC && op <= SHCOD_SET_GINT; }

constexpr int MAX_REG_FILE = 4096;
} // namespace

const char *get_stcode_opcode_name(uint32_t code)
{
  if (code <= uint32_t(SHCOD_LAST) && opcode_names[code])
    return opcode_names[code];
  logerr("unkonwn <%d>", int(code));
  return "?";
}

// Runs one opcode that works purely on registers and returns true, or returns false so that the
// caller can try its own cases. It does not advance; the caller adds the instruction length. Both
// interpreters here call it before looking at anything else.
bool exec_stcode_arith(const uint32_t *w, int at, float *r, StcodeDivZero mode, const char *who)
{
  const uint32_t x = w[at];
  const uint32_t A = shcod::a(x), B = shcod::b(x), D = shcod::d(x), L = shcod::l(x), R = shcod::r(x), H = shcod::h(x);
  switch (shcod::op(x))
  {
    // The constant sits in the upper half of the word, and the low half is cleared because it
    // holds other fields. Just floats with sixteen zero low bits fit exactly: 1.0 does, 0.1 does
    // not.
    case SHCOD_IMM_REAL1: r[D] = as_float(x & 0xFFFF0000u); return true;
    case SHCOD_IMM_SVEC1: r[D] = r[D + 1] = r[D + 2] = r[D + 3] = as_float(x & 0xFFFF0000u); return true;
    case SHCOD_IMM_REAL: r[H] = as_float(w[at + 1]); return true;
    case SHCOD_IMM_VEC:
      for (int i = 0; i < 4; i++)
        r[H + i] = as_float(w[at + 1 + i]);
      return true;
    case SHCOD_MUL_REAL: r[D] = r[L] * r[R]; return true;
    case SHCOD_ADD_REAL: r[D] = r[L] + r[R]; return true;
    case SHCOD_SUB_REAL: r[D] = r[L] - r[R]; return true;
    case SHCOD_DIV_REAL:
      // On a zero divisor DIVIDEND stores the dividend. Otherwise r[D] keeps its old value, and
      // REPORT also logs.
      if (r[R] == 0.f)
      {
        if (mode == StcodeDivZero::REPORT)
          logerr("%s: divide by zero [real] while exec shader code. stopped at operand #%d", who, at);
        if (mode == StcodeDivZero::DIVIDEND)
          r[D] = r[L];
        return true;
      }
      r[D] = r[L] / r[R];
      return true;
    case SHCOD_GET_CHANNEL: r[D] = r[L + R]; return true;
    case SHCOD_COPY_REAL: r[A] = r[B]; return true;
    case SHCOD_MUL_VEC:
    case SHCOD_ADD_VEC:
    case SHCOD_SUB_VEC:
    {
      // Computed in a local first, so D may overlap L or R. Writing straight to r[D + i] could
      // change an operand before it is read.
      float v[4];
      for (int i = 0; i < 4; i++)
        v[i] = shcod::op(x) == SHCOD_MUL_VEC   ? r[L + i] * r[R + i]
               : shcod::op(x) == SHCOD_ADD_VEC ? r[L + i] + r[R + i]
                                               : r[L + i] - r[R + i];
      memcpy(r + D, v, 16);
      return true;
    }
    case SHCOD_DIV_VEC:
    {
      float v[4];
      int zero = -1;
      for (int i = 0; i < 4; i++)
      {
        float div = r[R + i];
        // Unlike the real case, REPORT still divides by zero here and stores the infinity or NaN.
        // DIVIDEND replaces the zero by 1, which leaves that channel equal to the dividend. The
        // log names the first zero channel.
        if (div == 0.f)
        {
          if (zero < 0)
            zero = i;
          if (mode == StcodeDivZero::DIVIDEND)
            div = 1.f;
        }
        v[i] = r[L + i] / div;
      }
      if (zero >= 0 && mode == StcodeDivZero::REPORT)
        logerr("%s: divide by zero [color4[%d]] while exec shader code. stopped at operand #%d", who, zero, at);
      memcpy(r + D, v, 16);
      return true;
    }
    case SHCOD_MAKE_VEC:
    {
      // The second word carries the last two registers, low half first: 0x00090005 takes r[5] and
      // then r[9].
      const float v[4] = {r[L], r[R], r[w[at + 1] & 0xFFFF], r[w[at + 1] >> 16]};
      memcpy(r + D, v, 16);
      return true;
    }
    // memmove, because the two groups of four registers may overlap.
    case SHCOD_COPY_VEC: memmove(r + A, r + B, 16); return true;
    case SHCOD_INVERSE:
      r[A] = -r[A];
      // A B of 4 negates a whole vector; other values negate one register.
      if (B == 4)
        r[A + 1] = -r[A + 1], r[A + 2] = -r[A + 2], r[A + 3] = -r[A + 3];
      return true;
    // D is the function id and L the first output register. The words after the opcode are
    // argument register numbers, and the results land in r directly.
    case SHCOD_CALL_FUNCTION: run_stcode_function(int(D), int(L), w + at + 1, r); return true;
    default: return false;
  }
}

namespace
{
// Opcodes that exec_block_stcode refuses. The range 54 to 61 contains STATIC_BLOCK and
// BLK_ICODE_LEN, which are valid just in the head handled before its loop.
bool block_illegal(uint32_t op)
{
  return (op >= SHCOD_GET_VEC && op <= SHCOD_GET_INT_TOREAL) || op == SHCOD_VPR_ARRAY || (op >= 54 && op <= 61) ||
         op > uint32_t(SHCOD_LAST);
}
} // namespace

// Interprets the static part of a block into local arrays instead of sending it to the device,
// then stores the outcome in the shared pools. The result is a block index for
// apply_emulated_state_block, with one reference taken.
int record_static_block_stcode(const uint32_t *header, const uint32_t *code, int count, const char *block_name)
{
  const uint32_t h0 = header[0], h1 = header[1];
  // The first word holds the texture, vertex and pixel counts in its upper three bytes, from low
  // to high. The second holds the pixel, vertex and texture bases from its lowest byte up. For h0
  // = 0x02030100 that is 1 texture, 3 vertex values and 2 pixel values.
  const int texCnt = int((h0 >> 8) & 0xFF), vsCnt = int((h0 >> 16) & 0xFF), psCnt = int(h0 >> 24);
  int psBase = int(h1 & 0xFF), vsBase = int((h1 >> 8) & 0xFF);
  const int texBase = int((h1 >> 16) & 0xFF);
  const bool cbuf = psBase == 0xFF && vsBase == 0xFF && psCnt == 0;
  // Constants meant for a buffer are numbered from 0x800, so destination 0x802 lands in local slot
  // 2.
  if (cbuf)
    vsBase = 0x800, psBase = 0;

  RenderStateDesc desc = default_render_state_desc();
  // Zeroed, so slots that the code does not write are stored as null or 0. Destinations minus
  // their base must stay within these arrays, and vertex texture slots below 16.
  D3dResource *tex[256] = {}, *vtex[16] = {};
  float vsc[256 * 4] = {}, psc[256 * 4] = {};
  // An empty range: the first vertex texture sets both ends.
  int vtexLo = 16, vtexHi = -1;
  const int nregs = shBinDump().maxRegSize > 0 ? shBinDump().maxRegSize : 1;
  // Not cleared, so the code must write a register before reading it.
  float regsBuf[MAX_REG_FILE];
  float *regs = regsBuf;
  (void)nregs;
  MatrixCache mats;
  using RD = RenderStateDesc;
  // Replaces one bit field and masks v, so an oversized value cannot spill into its neighbours.
  // With shift 4, two bits and v = 3, the field becomes 0x30. The width must stay below 32 for the
  // shift to be defined.
  auto setField = [](uint32_t &w, int shift, uint32_t bits, uint32_t v) {
    w = (w & ~(((1u << bits) - 1) << shift)) | ((v & ((1u << bits) - 1)) << shift);
  };

  for (int i = 0; i < count;)
  {
    const uint32_t x = code[i], op = shcod::op(x);
    const uint32_t A = shcod::a(x), B = shcod::b(x), D = shcod::d(x), H = shcod::h(x);
    const int len = shcod::length(x);
    int index;
    if (exec_stcode_arith(code, i, regs, StcodeDivZero::REPORT, block_name))
    {
      i += len;
      continue;
    }
    switch (op)
    {
      // Destinations are relative to the base: A = 10 with vsBase = 8 writes floats 8 to 11.
      case SHCOD_VPR_CONST: memcpy(vsc + (int(A) - vsBase) * 4, regs + B, 16); break;
      case SHCOD_FSH_CONST: memcpy(psc + (int(A) - psBase) * 4, regs + B, 16); break;
      case SHCOD_TEXTURE: tex[int(A) - texBase] = static_cast<D3dResource *>(reg_ptr(regs, B)); break;
      case SHCOD_TEXTURE_VS:
        vtex[A] = static_cast<D3dResource *>(reg_ptr(regs, B));
        vtexLo = vtexLo < int(A) ? vtexLo : int(A);
        vtexHi = vtexHi > int(A) ? vtexHi : int(A);
        break;
      // Fills four consecutive vertex constants starting at H.
      case SHCOD_G_TM: make_stcode_gtm(D, vsc + (int(H) - vsBase) * 4); break;
      case SHCOD_LVIEW:
      case SHCOD_WTM: memcpy(regs + A, mats.row(op, B), 16); break;
      case SHCOD_CULL: setField(desc.word1, RD::W1_CULL_SHIFT, 2, rs_value(x, regs, index) & 3); break;
      case SHCOD_COLORWRITE:
      {
        const uint32_t v = rs_value(x, regs, index);
        // A register supplies the whole 32-bit mask. An immediate is repeated for eight targets,
        // so 0x7 becomes 0x77777777. The indexed form changes one target's four bits, such as bits
        // 4 to 7 for index 1.
        if (x & 0x80000000u)
          desc.colorWriteMask = v;
        else if (index < 0)
          desc.colorWriteMask = (v & 0xF) * 0x11111111u;
        else
          desc.colorWriteMask = (desc.colorWriteMask & ~(0xFu << (4 * index))) | ((v & 0xF) << (4 * index));
        break;
      }
      // Scaled down by a thousand with the sign reversed: a register value of 2 gives -0.002.
      case SHCOD_ZBIAS: desc.depthBias = float(regs[H] / -1000.0); break;
      case SHCOD_SLOPEZBIAS: desc.slopeDepthBias = -regs[H]; break;
      case SHCOD_ZWRITE:
      case SHCOD_ZWRITE_IMM:
        desc.word0 = H ? desc.word0 | RD::W0_DEPTH_WRITE : desc.word0 & ~uint32_t(RD::W0_DEPTH_WRITE);
        break;
      case SHCOD_ZTEST:
        desc.word0 = rs_value(x, regs, index) ? desc.word0 | RD::W0_DEPTH_TEST : desc.word0 & ~uint32_t(RD::W0_DEPTH_TEST);
        break;
      case SHCOD_NOBLEND: desc.word1 &= ~uint32_t(RD::W1_BLEND); break;
      case SHCOD_BLEND:
        desc.word1 |= RD::W1_BLEND;
        setField(desc.word0, RD::W0_SRC_BLEND_SHIFT, 4, A);
        setField(desc.word0, RD::W0_DST_BLEND_SHIFT, 4, B);
        break;
      case SHCOD_NOABLEND: desc.word1 &= ~uint32_t(RD::W1_SEPARATE_ALPHA); break;
      case SHCOD_ABLEND:
        desc.word1 |= RD::W1_SEPARATE_ALPHA;
        setField(desc.word0, RD::W0_SRC_ALPHA_BLEND_SHIFT, 4, A);
        setField(desc.word0, RD::W0_DST_ALPHA_BLEND_SHIFT, 4, B);
        break;
      // Clears the low four bits, which STENCIL_ON fills from its D field. The reference value and
      // the three operations stay.
      case SHCOD_STENCIL_OFF: desc.stencil &= ~0xFu; break;
      case SHCOD_STENCIL_ON:
      {
        const uint32_t next = code[i + 1];
        setField(desc.word0, RD::W0_STENCIL_REF_SHIFT, 8, shcod::l(x));
        // The three operations are stored less one, in four bits each. With func 8, fail 1, zfail
        // 1 and pass 3 the result is 0x2008.
        desc.stencil = uint16_t((shcod::d(x) & 0xF) | ((shcod::r(x) - 1) & 0xF) << 4 | (((next & 0xFFFF) - 1) & 0xF) << 8 |
                                (((next >> 16) - 1) & 0xF) << 12);
        break;
      }
      // Accepted and skipped; these opcodes leave no trace in the recorded state.
      case SHCOD_UNUSED48:
      case SHCOD_ATESTFUNC:
      case SHCOD_UNUSED50:
      case SHCOD_RWTEX: break;
      default:
        // GET_GBUF is excluded and ends as an illegal instruction below.
        if (is_global_read(op) && op != SHCOD_GET_GBUF)
        {
          read_stcode_global(op, A, B, regs);
          break;
        }
        if (is_global_write(op))
        {
          // The write happens while recording. Applying the recorded block later does not repeat
          // it.
          write_global(op, A, B, regs);
          break;
        }
        logerr("%s: exec_stcode: illegal instruction %u %s (index=%d)", block_name, op, get_stcode_opcode_name(op), i);
        // Drops what was gathered so far and returns the empty block.
        return add_emulated_state_block(-1, 0, 0);
    }
    i += len;
  }

  // Covers the lowest to the highest slot used, with null in the gaps: slots 2 and 5 give a count
  // of 4 starting at 2.
  const int vtexCount = vtexHi >= vtexLo ? vtexHi - vtexLo + 1 : 0;
  const int ts = add_tex_state(tex, texBase, texCnt, vtexCount ? vtex + vtexLo : nullptr, vtexCount ? vtexLo : 0, vtexCount);
  // The 0xFF marks go back in place of the working bases, because apply_const_state recognises a
  // buffer state by them.
  const int cs = add_const_state(psc, cbuf ? 0xFF : psBase, psCnt, vsc, cbuf ? 0xFF : vsBase, vsCnt);
  if (cbuf)
    create_static_const_buffer(cs);
  const CachedRenderStateId rs = create_cached_render_state(desc);
  return add_emulated_state_block(int32_t(rs), ts, cs);
}

// Runs a block in two parts. The optional head is recorded on first use and afterwards just
// applied; the words behind it are interpreted on each call and set constants and bindings
// directly.
void exec_block_stcode(const uint32_t *code, int count, int block_index)
{
  const char *name = get_block_name_of_code(block_index);
  int i = 0;
  if (count >= 1 && shcod::op(code[0]) == SHCOD_BLK_ICODE_LEN)
  {
    const int n = int(shcod::h(code[0]));
    // STATIC_BLOCK takes two words, so a shorter head cannot contain one.
    if (n >= 2 && shcod::op(code[1]) == SHCOD_STATIC_BLOCK)
    {
      int st = get_block_recorded_state(block_index);
      if (st < 0)
      {
        // With n = 10, words 1 and 2 are the header, words 3 to 10 the eight body words, and the
        // loop below starts at word 11.
        st = record_static_block_stcode(code + 1, code + 3, n - 2, name);
        set_block_recorded_state(block_index, st);
      }
      if (st >= 0)
        apply_emulated_state_block(st);
    }
    i = n + 1;
  }
  // A fresh register file: values computed in the static part do not carry over.
  float regs[MAX_REG_FILE];
  MatrixCache mats;
  for (; i < count;)
  {
    const uint32_t x = code[i], op = shcod::op(x);
    const uint32_t A = shcod::a(x), B = shcod::b(x), D = shcod::d(x), H = shcod::h(x);
    const int len = shcod::length(x);
    if (exec_stcode_arith(code, i, regs, StcodeDivZero::REPORT, name))
    {
      i += len;
      continue;
    }
    // Render-state opcodes, 37 to 52, have no effect here; a block's render state comes from its
    // recorded part.
    if (op >= SHCOD_CULL && op <= SHCOD_STENCIL_ON)
    {
      i += len;
      continue;
    }
    if (block_illegal(op))
      VX_FATAL("%s: exec_stcode: illegal instruction %u %s (index=%d)", name, op, get_stcode_opcode_name(op), i);
    switch (op)
    {
      case SHCOD_VPR_CONST: d3d::set_const(STAGE_VS, int(A), regs + B, 1); break;
      case SHCOD_FSH_CONST: d3d::set_const(STAGE_PS, int(A), regs + B, 1); break;
      case SHCOD_CS_CONST: d3d::set_const(STAGE_CS, int(A), regs + B, 1); break;
      case SHCOD_G_TM:
      {
        float m[16];
        make_stcode_gtm(D, m);
        d3d::set_const(STAGE_VS, int(H), m, 4);
        break;
      }
      case SHCOD_LVIEW:
      case SHCOD_WTM: memcpy(regs + A, mats.row(op, B), 16); break;
      default:
        // Gets the first try, and what it does not handle is then tested as a global read or
        // write.
        if (exec_stcode_binding(x, regs))
          break;
        if (is_global_read(op))
          read_stcode_global(op, A, B, regs);
        else if (is_global_write(op))
          write_global(op, A, B, regs);
        break; // STATIC_BLOCK / BLK_ICODE_LEN outside the head are illegal above; nothing else is left
    }
    i += len;
  }
}

// Sends the listing line by line to the callback. The text lives in one reused buffer, so a
// callback that keeps it must copy it.
void dump_stcode_to(const uint32_t *w, int count, void (*line)(void *ctx, const char *text), void *ctx)
{
  char buf[512];
  snprintf(buf, sizeof(buf), "dump shcode (%p)-----", (const void *)w);
  line(ctx, buf);
  int staticEnd = -1;
  for (int i = 0; i < count;)
  {
    if (i == staticEnd)
      line(ctx, "   ---");
    const uint32_t x = w[i], op = shcod::op(x);
    int len = shcod::length(x);
    const uint32_t A = shcod::a(x), B = shcod::b(x), D = shcod::d(x), L = shcod::l(x), R = shcod::r(x), H = shcod::h(x);
    // Reads the table directly, because get_stcode_opcode_name would log an error for an unknown
    // opcode in the middle of the listing.
    const char *name = op <= uint32_t(SHCOD_LAST) && opcode_names[op] ? opcode_names[op] : "?";
    int n = snprintf(buf, sizeof(buf), "%4d: %s: ", i, name);
    char *p = buf + n;
    const size_t room = sizeof(buf) - size_t(n);
    // An instruction longer than the words left is shown as raw hex and ends the listing, which
    // keeps next() inside the array.
    if (len > count - i)
    {
      snprintf(p, room, " opcode=%08X", x);
      line(ctx, buf);
      break;
    }
    auto next = [&](int k) { return w[i + k]; };
    switch (op)
    {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
      case 33:
      case 34:
      case 35:
      case 67:
      case 9:
      case 10:
      case 11:
      case 12:
      case 13: snprintf(p, room, "reg=%d var_ofs=%d", int(A), int(B)); break;
      case 5: snprintf(p, room, "reg=%d val=%.4f", int(D), as_float(x & 0xFFFF0000u)); break;
      case 6:
      {
        const float f = as_float(x & 0xFFFF0000u);
        snprintf(p, room, "reg=%d val=%.4f %.4f %.4f %.4f", int(D), f, f, f, f);
        break;
      }
      case 7: snprintf(p, room, "reg=%d val=%.4f", int(H), as_float(next(1))); break;
      case 8:
        snprintf(p, room, "reg=%d val=%.4f %.4f %.4f %.4f", int(H), as_float(next(1)), as_float(next(2)), as_float(next(3)),
          as_float(next(4)));
        break;
      case 14:
      case 15:
      case 16:
      case 62:
      case 63:
      case 64: snprintf(p, room, "ind=%d ofs=%d", int(A), int(B)); break;
      case 17: snprintf(p, room, "type=%d  dest vpr_const[%u]", int(D), H); break;
      case 18: snprintf(p, room, "reg=%u count=%u", A, B); break;
      case 19:
      case 20:
      case 21:
      case 22:
      case 25:
      case 26:
      case 27:
      case 28: snprintf(p, room, "dest=%d left=%d right=%d", int(D), int(L), int(R)); break;
      case 23: snprintf(p, room, "dest=%d src=%d cc=%d", int(D), int(L), int(R)); break;
      case 24:
      case 30: snprintf(p, room, "dest=%d src=%d", int(A), int(B)); break;
      case 29:
        snprintf(p, room, "out=%d r=%d %d %d %d", int(D), int(L), int(R), int(next(1) & 0xFFFF), int(next(1) >> 16));
        break;
      case 31:
      case 32:
      case 53: snprintf(p, room, "reg=%u  c=%u", A, B); break;
      case 36:
      {
        int k = snprintf(p, room, "func=%d out=%d", int(D), int(L));
        // snprintf returns the length it wanted, so k can exceed the room. The loop test then
        // stops before the pointer or the remaining size goes wrong.
        for (int a = 0; a < int(R) && size_t(k) < room; a++)
          k += snprintf(p + k, room - size_t(k), " in=%d", int(next(1 + a)));
        break;
      }
      case 37:
      case 38:
      case 41:
      case 42:
      case 50:
        // The same three operand forms that rs_value decodes.
        if (x & 0x80000000u)
          snprintf(p, room, "reg=%d", int((x >> 16) & 0x7FFF));
        else if (x < 0x1000000u)
          snprintf(p, room, "val=0x%X", x >> 16);
        else
          snprintf(p, room, "val[%d]=0x%X", int(x >> 24) - 1, (x >> 16) & 0xF);
        break;
      case 39:
      case 40:
      case 43:
      case 48: snprintf(p, room, "reg=%u", H); break;
      case 44:
      case 46:
      // Ends the line after the name, as these opcodes show no operands.
      case 51: *p = 0; break;
      case 45:
      case 47: snprintf(p, room, "s=%d d=%d", int(A), int(B)); break;
      case 49: snprintf(p, room, "val=%d", int(H)); break;
      case 52:
        snprintf(p, room, "func=%d ref=%d fail=%d zfail=%d pass=%d", int(D), int(L), int(R), int(next(1) & 0xFFFF),
          int(next(1) >> 16));
        break;
      case 56:
        snprintf(p, room, "texCnt=%u vsCnt=%u psCnt=%u texBase=%d vsBase=%d psBase=%d", (x >> 8) & 0xFF, (x >> 16) & 0xFF,
          x >> 24, int((next(1) >> 16) & 0xFF), int((next(1) >> 8) & 0xFF), int(next(1) & 0xFF));
        break;
      case 57:
        snprintf(p, room, " %d opcodes", int(H));
        // The head counts the words after itself, so at i = 0 with H = 10 the separator appears
        // before word 11, where exec_block_stcode starts its loop.
        staticEnd = i + int(H) + 1;
        break;
      case 65:
      case 66:
      {
        const uint32_t st = shcod::stage(x);
        snprintf(p, room, "stage = %s slot=%d ofs=%d",
          st == 0   ? "cs"
          : st == 1 ? "ps"
          : st == 2 ? "vs"
                    : "?",
          int(shcod::slot(x)), int(B));
        break;
      }
      default: snprintf(p, room, " opcode=%08X", x); break;
    }
    line(ctx, buf);
    i += len;
  }
  line(ctx, "dump shcode ok--");
}

void dump_stcode(const uint32_t *words, int count)
{
  // The text is passed through a "%s" format, so percent signs in it are not read as conversions.
  dump_stcode_to(
    words, count, [](void *, const char *text) { logdbg("%s", text); }, nullptr);
}
