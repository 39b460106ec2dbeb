// Recording the static part of a pass into an emulated state block, against an element's
// storage.
#include "internal/shStcodeRegs.h"

#include <shaders/vx_renderStateCache.h>
#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_renderState.h>
#include <debug/vx_log.h>

#include <string.h>
#include <vector>

using namespace shbin;

namespace
{

// The range tests depend on the numeric order of the opcodes: a new one placed inside a range is
// taken for arithmetic.
bool is_arith(uint32_t op)
{
  return (op >= SHCOD_IMM_REAL1 && op <= SHCOD_IMM_VEC) || (op >= SHCOD_MUL_REAL && op <= SHCOD_COPY_VEC) ||
         op == SHCOD_INVERSE || op == SHCOD_CALL_FUNCTION;
}
bool is_render_state(uint32_t op) { return (op >= SHCOD_CULL && op <= SHCOD_STENCIL_ON) || op == SHCOD_RWTEX; }
} // namespace

int record_emulated_state_block(ScriptedShaderElement &e, const PassIds &ids)
{
  const ShaderBinDump &d = shBinDump();
  const Table<uint32_t> &c = d.stcode[ids.stblkcode];
  // Code shorter than the two header words counts as an empty header: all lists are empty and the
  // loop below does not run.
  const uint32_t h0 = c.count >= 2 ? c[0] : 0, h1 = c.count >= 2 ? c[1] : 0;
  // For h0 = 0x02030100 there are 1 texture, 3 vertex and 2 pixel constants; the low byte is not
  // read here.
  const int texCnt = int((h0 >> 8) & 0xFF), vsCnt = int((h0 >> 16) & 0xFF), psCnt = int(h0 >> 24);
  int psBase = int(h1 & 0xFF), vsBase = int((h1 >> 8) & 0xFF);
  const int texBase = int((h1 >> 16) & 0xFF);
  // Both bases at 0xFF with no pixel constants select a static constant buffer. Vertex constants
  // are then numbered from 2048, so operand 2050 lands in entry 2 of vsc.
  const bool cbuf = psBase == 0xFF && vsBase == 0xFF && psCnt == 0;
  if (cbuf)
    psBase = 0, vsBase = 2048;

  const int nregs = d.maxRegSize > 8 ? d.maxRegSize : 8;
  // Registers and lists start at zero or null, so an entry the code never writes is recorded as
  // such.
  std::vector<float> regs(size_t(nregs), 0.f);
  std::vector<D3dResource *> tex(size_t(texCnt), nullptr);
  std::vector<float> vsc(size_t(vsCnt) * 4, 0.f), psc(size_t(psCnt) * 4, 0.f);
  D3dResource *vtex[16] = {};
  int vtexLo = 16, vtexHi = -1;
  uint8_t *vars = e.storage();

  // The loader checked every operand against the header's lists and the storage; the list
  // indices are checked here again, as they pick the recording buffers.
  for (uint32_t i = 2; i < c.count;)
  {
    const uint32_t x = c[i], op = shcod::op(x), A = shcod::a(x), B = shcod::b(x);
    const int len = shcod::length(x);
    if (is_arith(op))
      exec_stcode_arith(c.data, int(i), regs.data(), StcodeDivZero::AS_IS, e.get_shader_name());
    else
      switch (op)
      {
        case SHCOD_GET_VEC: memcpy(regs.data() + A, vars + B, 16); break;
        case SHCOD_GET_REAL:
        case SHCOD_GET_INT: memcpy(regs.data() + A, vars + B, 4); break;
        case SHCOD_GET_INT_TOREAL:
        {
          int32_t v;
          memcpy(&v, vars + B, 4);
          regs[A] = float(v);
          break;
        }
        case SHCOD_GET_TEX: set_reg_ptr(regs.data(), A, static_cast<D3dResource *>(e.get_tex(int(B)))); break;
        case SHCOD_VPR_CONST:
          // One unsigned comparison checks both ends, since a value below the base wraps to a huge
          // number. With base 10 and count 4, 10 to 13 pass, while 9 and 14 are ignored.
          if (unsigned(int(A) - vsBase) < unsigned(vsCnt))
            memcpy(vsc.data() + (int(A) - vsBase) * 4, regs.data() + B, 16);
          break;
        case SHCOD_FSH_CONST:
          if (unsigned(int(A) - psBase) < unsigned(psCnt))
            memcpy(psc.data() + (int(A) - psBase) * 4, regs.data() + B, 16);
          break;
        case SHCOD_TEXTURE:
          if (unsigned(int(A) - texBase) < unsigned(texCnt))
            tex[size_t(int(A) - texBase)] = static_cast<D3dResource *>(reg_ptr(regs.data(), B));
          break;
        case SHCOD_TEXTURE_VS:
          vtex[A & 15] = static_cast<D3dResource *>(reg_ptr(regs.data(), B));
          // Tracks the lowest and highest slot used. Slots 2 and 5 give a range of 4 entries, with
          // 3 and 4 null unless set; the starting values 16 and -1 stand for none.
          vtexLo = vtexLo < int(A & 15) ? vtexLo : int(A & 15);
          vtexHi = vtexHi > int(A & 15) ? vtexHi : int(A & 15);
          break;
        default:
          if (is_render_state(op))
            break; // the pass's render state is its precompiled one
          // Recording stops here, before any texture, constant or render state has been added, so
          // there is nothing to undo.
          logerr("recordEmulatedStateBlock: illegal instruction %u %s (index=%d)", op, get_stcode_opcode_name(op), int(i));
          // The empty block, with the reference the pass will give back.
          return add_emulated_state_block(-1, 0, 0);
      }
    i += uint32_t(len);
  }

  const int vtexCount = vtexHi >= vtexLo ? vtexHi - vtexLo + 1 : 0;
  const int ts =
    add_tex_state(tex.data(), texBase, texCnt, vtexCount ? vtex + vtexLo : nullptr, vtexCount ? vtexLo : 0, vtexCount);
  // The bases were replaced above for indexing, so the 0xFF mark is put back for the constant
  // state.
  const int cs = add_const_state(psc.data(), cbuf ? 0xFF : psBase, psCnt, vsc.data(), cbuf ? 0xFF : vsBase, vsCnt);
  // Needs the id from add_const_state, hence the order.
  if (cbuf)
    create_static_const_buffer(cs);
  // Serves as the fallback: when the pass's index lies outside the table, the default state is
  // used unchanged.
  RenderStateDesc desc = default_render_state_desc();
  if (ids.renderState < d.renderStates.count)
    memcpy(static_cast<void *>(&desc), &d.renderStates[ids.renderState], sizeof(desc));
  const CachedRenderStateId rs = create_cached_render_state(desc);
  // Joins the render, texture and constant states into one block, whose index set_states stores in
  // the pass.
  return add_emulated_state_block(int32_t(rs), ts, cs);
}
