#pragma once
// The state-code register file as the shader layer's executors use it: a resource pointer kept
// in the registers, a global variable read into them, and the instructions that bind the
// resource held there.
#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_stcode.h>

#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_sbuffer.h>

#include <stdint.h>
#include <string.h>

inline void *reg_ptr(const float *regs, uint32_t r)
{
  void *p;
  memcpy(&p, regs + r, sizeof(p));
  return p;
}

inline void set_reg_ptr(float *regs, uint32_t r, const void *p) { memcpy(regs + r, &p, sizeof(p)); }

// Binds the texture, read-write texture, buffer or constant buffer an instruction names from
// its register; false for any other instruction.
inline bool exec_stcode_binding(uint32_t x, const float *regs)
{
  const uint32_t A = shcod::a(x), B = shcod::b(x);
  switch (shcod::op(x))
  {
    case SHCOD_TEXTURE: d3d::set_tex(STAGE_PS, int(A), static_cast<D3dResource *>(reg_ptr(regs, B))); return true;
    case SHCOD_TEXTURE_VS: d3d::set_tex(STAGE_VS, int(A), static_cast<D3dResource *>(reg_ptr(regs, B))); return true;
    case SHCOD_RWTEX: d3d::set_rwbuffer(STAGE_PS, 7 - int(A), static_cast<D3dResource *>(reg_ptr(regs, B))); return true;
    case SHCOD_BUFFER:
      d3d::set_tex(int(shcod::stage(x)), int(shcod::slot(x)), static_cast<D3dResource *>(reg_ptr(regs, B)));
      return true;
    case SHCOD_CONST_BUFFER:
      d3d::set_const_buffer(int(shcod::stage(x)), int(shcod::slot(x)), static_cast<Sbuffer *>(reg_ptr(regs, B)));
      return true;
    default: return false;
  }
}

// A global variable's value (vector, real, integer, integer as real, or its texture or buffer)
// into the registers at a.
inline void read_stcode_global(uint32_t op, uint32_t a, uint32_t g, float *regs)
{
  const shbin::VariableRec &v = shBinDump().globals[g];
  switch (op)
  {
    case SHCOD_GET_GVEC: memcpy(regs + a, v.value.ptr, 16); break;
    case SHCOD_GET_GREAL:
    case SHCOD_GET_GINT: memcpy(regs + a, v.value.ptr, 4); break;
    case SHCOD_GET_GINT_TOREAL: regs[a] = float(*static_cast<int32_t *>(v.value.ptr)); break;
    case SHCOD_GET_GTEX:
    case SHCOD_GET_GBUF: set_reg_ptr(regs, a, static_cast<shbin::TexVarValue *>(v.value.ptr)->res); break;
  }
}
