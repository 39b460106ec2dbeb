// Drawing with a shader element: the pass of this draw, its program and recorded state block
// made on first use, and the per-draw state code with batched constants.
#include "internal/shStcodeRegs.h"

#include <shaders/vx_shStateBlock.h>
#include <shaders/vx_shaderMaterial.h>
#include <shaders/vx_shaderVariant.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_baseTexture.h>
#include <3d/vx_renderState.h>
#include <3d/vx_sbuffer.h>
#include <3d/vx_texMgr.h>
#include <3d/vx_transforms.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>

#include <atomic>
#include <string.h>
#include <vector>

using namespace shbin;

namespace
{
// Counts how often set_states switched to another block. Relaxed order is enough, as no other data
// depends on the counter.
std::atomic<uint32_t> block_applies{0};

// Constants below register 32 are gathered here during one execution and sent in runs.
constexpr int SHADOW_REGS = 32;
// Shared by all executions and never cleared. The dirty masks, local to one exec_stcode call, tell
// which registers hold values of that call, so two executions must not overlap.
float vs_shadow[SHADOW_REGS * 4];
float ps_shadow[SHADOW_REGS * 4];

void flush_shadow(int stage, const float *shadow, uint32_t dirty)
{
  // Sends each run of neighbouring dirty registers in one call. For 0x33 the first run is
  // registers 0 to 1; clearing it leaves 0x30, which sends registers 4 to 5. The loop condition
  // also keeps zero away from __builtin_ctz, whose result would be undefined.
  while (dirty)
  {
    const int first = __builtin_ctz(dirty);
    int last = first;
    while (last + 1 < SHADOW_REGS && (dirty >> (last + 1) & 1))
      last++;
    d3d::set_const(stage, first, shadow + first * 4, last - first + 1);
    dirty &= ~((2u << last) - 1u); // 2u << 31 wraps to 0: everything cleared
  }
}

void driver_failure()
{
  // A draw that fails while the device is lost is only logged; any other failure is fatal.
  if (d3d::is_device_lost())
    log_driver_error_during_reset("Driver3d error");
  else
    VX_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
}

// Creates the driver's shader on first use and keeps its id in the dump, so passes with the same
// index share it. An index outside either table gives -1, which set_states treats as no shader.
int created_shader(bool vertex, uint32_t index)
{
  ShaderBinDump &d = shBinDump();
  const Table<Table<uint32_t>> &blobs = vertex ? d.vertexShaders : d.pixelShaders;
  const Table<int32_t> &ids = vertex ? d.vsIds : d.psIds;
  if (index >= blobs.count || index >= ids.count)
    return -1;
  int32_t &id = ids[index];
  if (id == -1)
  {
    id = vertex ? d3d::create_vertex_shader(blobs[index].data) : d3d::create_pixel_shader(blobs[index].data);
    if (id == -1)
    {
      if (vertex)
        VX_FATAL("Cant create VS #%d\nDriver3d error:\n%s", int(index), d3d::get_last_error());
      VX_FATAL("Cant create PS #%d\nDriver3d error:\n%s", int(index), d3d::get_last_error());
    }
  }
  return id;
}
} // namespace

uint32_t get_state_block_apply_count() { return block_applies.load(std::memory_order_relaxed); }

void exec_stcode(ScriptedShaderElement &e, const uint32_t *code, int count)
{
  const ShaderBinDump &d = shBinDump();
  // At least 8 registers are provided. Up to 512 floats stay on the stack; a dump that needs 600
  // gets them from the heap.
  const int nregs = d.maxRegSize > 8 ? d.maxRegSize : 8;
  float local[512];
  std::vector<float> heap;
  float *regs = local;
  if (nregs > 512)
  {
    heap.resize(size_t(nregs));
    regs = heap.data();
  }
  uint32_t vsDirty = 0, psDirty = 0;
  // Valid for one execution: each transform is fetched only when the code first asks for it, and
  // then reused for its other rows.
  bool arrayDone = false, lviewRead = false, wtmRead = false;
  TMatrix4 lview, wtm;
  uint8_t *vars = e.storage();

  for (int i = 0; i < count;)
  {
    const uint32_t x = code[i], op = shcod::op(x);
    const uint32_t A = shcod::a(x), B = shcod::b(x);
    const int len = shcod::length(x);
    switch (op)
    {
      case SHCOD_GET_VEC: memcpy(regs + A, vars + B, 16); break;
      case SHCOD_GET_REAL:
      case SHCOD_GET_INT: memcpy(regs + A, vars + B, 4); break;
      case SHCOD_GET_INT_TOREAL:
      {
        // Converts the value, so a stored 3 becomes 3.0f, whereas SHCOD_GET_INT above moves the
        // bits unchanged.
        int32_t v;
        memcpy(&v, vars + B, 4);
        regs[A] = float(v);
        break;
      }
      case SHCOD_GET_TEX: set_reg_ptr(regs, A, static_cast<D3dResource *>(e.get_tex(int(B)))); break;
      case SHCOD_GET_GVEC:
      case SHCOD_GET_GREAL:
      case SHCOD_GET_GINT:
      case SHCOD_GET_GINT_TOREAL:
      case SHCOD_GET_GTEX:
      case SHCOD_GET_GBUF: read_stcode_global(op, A, B, regs); break;
      case SHCOD_VPR_CONST:
        // A low register waits in the shadow, so of several writes to it only the last is sent.
        // Higher ones go to the driver at once and thus arrive before all batched ones.
        if (A < SHADOW_REGS)
        {
          memcpy(vs_shadow + A * 4, regs + B, 16);
          vsDirty |= 1u << A;
        }
        else
          d3d::set_const(STAGE_VS, int(A), regs + B, 1);
        break;
      case SHCOD_FSH_CONST:
        if (A < SHADOW_REGS)
        {
          memcpy(ps_shadow + A * 4, regs + B, 16);
          psDirty |= 1u << A;
        }
        else
          d3d::set_const(STAGE_PS, int(A), regs + B, 1);
        break;
      case SHCOD_CS_CONST: d3d::set_const(STAGE_CS, int(A), regs + B, 1); break;
      case SHCOD_G_TM:
      {
        float m[16];
        const uint32_t first = shcod::h(x);
        make_stcode_gtm(shcod::d(x), m);
        // The matrix fills four registers, so 28 is the last start that fits: 28 to 31.
        if (first < SHADOW_REGS - 3)
        {
          memcpy(vs_shadow + first * 4, m, sizeof(m));
          vsDirty |= 0xFu << first;
        }
        else
          d3d::set_const(STAGE_VS, int(first), m, 4);
        break;
      }
      case SHCOD_VPR_ARRAY:
      {
        uint32_t c = B;
        if (c == 0)
        {
          // A zero count means all registers from A up to the driver's limit: with a limit of 256
          // and A = 10 it becomes 246. As the result is written back, the code must lie in
          // writable memory.
          const int n = d3d::get_driver_desc().maxVsConsts - int(A);
          if (n < 0)
            VX_FATAL("shader '%s' arrayStartIndex is %u, but hardware support only %d VPR constants", e.get_shader_name(), A,
              d3d::get_driver_desc().maxVsConsts);
          c = uint32_t(n) & 0xFFF;
          // The count is computed once: later executions read it from the code.
          const_cast<uint32_t *>(code)[i] = shcod::make_ab(SHCOD_VPR_ARRAY, A, c);
        }
        // Only the first array opcode of an execution uploads anything; later ones are skipped,
        // even if the element has no array.
        if (arrayDone)
          break;
        arrayDone = true;
        if (!e.vprArray || !e.vprArray->data)
          break;
        const uint32_t n = c < uint32_t(e.vprArray->count) ? c : uint32_t(e.vprArray->count);
        // An array that ends within the shadow is batched: A = 30 with 2 vectors fits, with 3 it
        // goes out directly. In the direct case, registers below 32 that are marked dirty are
        // still flushed at the end and overwrite that part of the array.
        if (A + n <= SHADOW_REGS)
        {
          memcpy(vs_shadow + A * 4, e.vprArray->data, n * 16);
          for (uint32_t k = 0; k < n; k++)
            vsDirty |= 1u << (A + k);
        }
        else if (n)
          d3d::set_const(STAGE_VS, int(A), e.vprArray->data, int(n));
        break;
      }
      case SHCOD_LVIEW:
        if (!lviewRead)
          lview = d3d::get_transform_ref(TM_LOCALVIEW), lviewRead = true;
        memcpy(regs + A, lview.m[B & 3], 16);
        break;
      case SHCOD_WTM:
        if (!wtmRead)
          wtm = d3d::get_transform_ref(TM_WORLD), wtmRead = true;
        memcpy(regs + A, wtm.m[B & 3], 16);
        break;
      default:
        // The order matters: bindings are tried first, then render state opcodes are passed over,
        // and what is left must be arithmetic or the execution stops fatally.
        if (exec_stcode_binding(x, regs))
          break;
        if (op >= SHCOD_CULL && op <= SHCOD_STENCIL_ON)
          break; // render state comes from the recorded block
        if (!exec_stcode_arith(code, i, regs, StcodeDivZero::DIVIDEND, e.get_shader_name()))
          VX_FATAL("exec_stcode: illegal instruction %u %s (index=%d)", op, get_stcode_opcode_name(op), i);
        break;
    }
    i += len;
  }
  // Without this step the constants gathered in the shadow would never reach the driver.
  flush_shadow(STAGE_PS, ps_shadow, psDirty);
  flush_shadow(STAGE_VS, vs_shadow, vsDirty);
}

// Picks the pass for this draw, makes what it lacks, then sets program, state block and per-draw
// constants in that order. In both fields of a pass -2 means not made yet. A state block of -1
// means the pass cannot be drawn, and the result is false.
bool ScriptedShaderElement::set_states()
{
  uint32_t key;
  const int p = select_dynamic_variant(*this, key);
  if (p < 0 || p >= passCount)
    return false;
  PassState &ps = passes[p];
  if (ps.stateBlock.load(std::memory_order_relaxed) == -1)
    return false;
  const PassIds &ids = *code.passes[uint32_t(p)].ids.ptr;
  spin_lock(&passLock);
  // Made under the lock, so that two threads drawing the same pass do not both create it. An
  // invalid variant is logged once, because the program then becomes -1 and no longer matches -2.
  if (ps.program == -2)
  {
    const int vs = created_shader(true, ids.vs);
    const int pxs = created_shader(false, ids.ps);
    if (vs == -1)
    {
      logerr("RENDERING INVALID VARIANT shader_class=%s variant=%d", shClass.name, p);
      ps.program = -1;
    }
    else
      ps.program = d3d::create_program(vs, pxs, get_vdecl());
  }
  if (ps.stateBlock.load(std::memory_order_relaxed) == -2)
  {
    // The state block lock is taken inside the pass lock; code that needs both must keep this
    // order.
    lock_shader_state_blocks();
    ps.stateBlock.exchange(record_emulated_state_block(*this, ids));
    unlock_shader_state_blocks();
  }
  const int block = ps.stateBlock.load(std::memory_order_relaxed);
  if (block == -1)
  {
    spin_unlock(&passLock);
    return false;
  }
  d3d::set_program(ps.program);
  // A block that is already current is not applied again. This step comes before the per-draw
  // code, so constants set there win over those recorded in the block.
  if (block != get_current_state_block())
  {
    if (block < get_emulated_state_block_count())
      apply_emulated_state_block(block);
    set_current_state_block(block);
    block_applies.fetch_add(1, std::memory_order_relaxed);
  }
  if (ids.stcode != NO_STCODE)
  {
    const Table<uint32_t> &c = shBinDump().stcode[ids.stcode];
    exec_stcode(*this, c.data, int(c.count));
  }
  // Held until the per-draw code has run, so the program, block and constants of one pass go out
  // together.
  spin_unlock(&passLock);
  return true;
}

// An fi of -1 selects the draw without indices, and vc and bv are then ignored. When set_states
// fails, nothing is drawn and no error is raised.
void ScriptedShaderElement::render(int fv, int vc, int fi, int pc, int bv, int prim)
{
  if (!set_states())
    return;
  const bool ok = fi == -1 ? d3d::draw(prim, fv, pc) : d3d::drawind(prim, fv, vc, fi, pc, bv);
  if (!ok)
    driver_failure();
}
