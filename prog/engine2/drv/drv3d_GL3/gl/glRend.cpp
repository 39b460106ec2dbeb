// Render states: the description pool and the requested state, its lazy per-context
// application before each draw, clears, the state cache reset, and the transforms.
#include "internal/driverState.h"
#include "internal/pixelFormats.h"
#include "internal/stateLayer.h"

#include <3d/vx_glApi.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_renderState.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_transforms.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include "internal/glTex.h"

#include <algorithm>
#include <math.h>
#include <string.h>
#include <vector>

namespace drv3d_gl
{
// Setters and pool entries write only the wanted values into requested_state, and mark_dirty tells
// every context slot which groups changed. Before a draw, apply_render_state compares that record
// with the applied record of the current slot, sends the differences to GL and stores what it
// sent. clear_view changes GL directly, so it updates the same applied record and the shared
// vp_state to keep later comparisons true. Depth bounds test and blend colour bypass the records
// and go straight to the current context. Transforms form a separate cache, xf, whose products are
// computed on first read after a change.
GlStateRecord requested_state;

namespace
{
// What each context's GL state is known to be. A GL call made without updating this record makes a
// later comparison skip a call that is needed.
GlStateRecord applied[MAX_GL_CONTEXTS];

// Indexed from 1, so index 4 gives GL_LEQUAL. The record keeps the index, and translation happens
// when the call is made.
const GLenum compare_table[9] = {0, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Also indexed from 1, while pool descriptions count operations from 0; decode_state adds the 1.
const GLenum stencil_op_table[9] = {0, GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
  GL_DECR_WRAP};
// GL_ZERO is itself 0, so an unused index behaves as a factor of zero. Indices 6 and 12 both give
// GL_ONE_MINUS_SRC_ALPHA.
const GLenum blend_table[16] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
  GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
  GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_COLOR, GL_ONE_MINUS_CONSTANT_COLOR, 0};
// Differs from blend_table only at 13 and 14, where the constant's alpha replaces its colour.
const GLenum alpha_blend_table[16] = {0, GL_ZERO, GL_ONE, GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR, GL_SRC_ALPHA,
  GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA_SATURATE,
  GL_ONE_MINUS_SRC_ALPHA, GL_CONSTANT_ALPHA, GL_ONE_MINUS_CONSTANT_ALPHA, 0};
// The field is three bits wide, so the table has eight entries and the last two give 0.
const GLenum blend_op_table[8] = {0, GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX, 0, 0};

// Indices past a table's end give 0 rather than a read past it.
template <size_t N>
GLenum lookup(const GLenum (&t)[N], int i)
{
  // The sign is tested before the cast, because a negative index would turn into a huge size_t.
  return i >= 0 && size_t(i) < N ? t[i] : 0;
}

int my_slot() { return state_slot(); }

// Kept in order and within 0 to 1 by set_depth_bounds; the start values cover the whole range.
float depth_bounds_range[2] = {0.f, 1.f};

bool float_changed(float a, float b) { return !(a == b); } // NaN counts as changed

// Only the low eight flag bits are looked at. When they are all zero, apply_render_state masks out
// every colour write.
bool any_color_used() { return (requested_render_targets().flags & 0xFF) != 0; }

// The depth target's pixel format, 0 for the shared depth buffer.
uint32_t depth_target_format()
{
  // Reads the requested targets, not fbo_desc, so the answer follows a target change as soon as it
  // is requested.
  const RenderTargetState &s = requested_render_targets();
  const RenderTargetSlot &ds = s.slots[RenderTargetState::DEPTH_SLOT];
  if (!s.depthUsed() || !ds.tex)
    return 0;
  drv3d_gl3::BaseTex *g = drv3d_gl3::get_tex_gl(ds.tex);
  return g ? g->pixfmt : 0;
}

// Gives the size of one polygon offset unit, by which the requested bias is divided. Format 0, the
// shared depth buffer, uses the same value as the 24-bit formats. A bias of 0.00001 on
// PIXFMT_D24S8 gives 0.00001 / 5e-8 = 200 units.
float depth_bias_divisor(uint32_t fmt)
{
  using namespace pixfmt;
  switch (fmt)
  {
    case 0: return 5e-8f;
    case PIXFMT_D32:
    case PIXFMT_D32FS8:
    case PIXFMT_D32_LOCKABLE:
    case PIXFMT_D32F_LOCKABLE: return 2e-11f;
    case PIXFMT_D24S8:
    case PIXFMT_D24X8:
    case PIXFMT_D24X4S4: return 5e-8f;
    default: return 1e-6f;
  }
}

bool depth_target_has_stencil()
{
  using namespace pixfmt;
  // Reads fbo_desc, so clear_view calls this only after flush_render_targets has succeeded. With
  // no depth texture the answer is true, which is why the caller tests depthAttached first.
  const FboDesc &d = fbo_desc;
  if (!d.depthTex)
    return true;
  switch (d.depthTex->pixfmt)
  {
    case PIXFMT_D15S1:
    case PIXFMT_D24S8:
    case PIXFMT_D24X4S4:
    case PIXFMT_D32FS8:
    case PIXFMT_S8_LOCKABLE: return true;
    default: return false;
  }
}

// The mask holds four bits per colour target, red lowest, with target i at bits 4i to 4i+3. For
// example 0x0000000F writes all channels of target 0 and none of the other seven.
void apply_color_write_mask(GlStateRecord &A, uint32_t m)
{
  if (m == A.colorWriteMask)
    return;
  A.colorWriteMask = m;
  // When all targets agree on nothing or everything, one call covers them; any other value needs a
  // call per target.
  if (m == 0 || m == 0xFFFFFFFFu)
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  else
    for (int i = 0; i < 8; i++)
    {
      uint32_t b = m >> (4 * i);
      glColorMaski(GLuint(i), (b & 1) != 0, (b & 2) != 0, (b & 4) != 0, (b & 8) != 0);
    }
}

void set_cap(GLenum cap, bool on)
{
  if (on)
    glEnable(cap);
  else
    glDisable(cap);
}

// Runs only while the stencil test is wanted. Values changed while it is off stay different from
// the applied record, and switching it on marks the group dirty, so they are sent then.
void apply_stencil(const GlStateRecord &R, GlStateRecord &A)
{
  bool called = false;
  // One mask serves both comparison and writing, so a change of mask needs glStencilFunc as well
  // as glStencilMask.
  if (R.stencilMask != A.stencilMask || R.stencilFunc != A.stencilFunc || R.stencilRef != A.stencilRef)
  {
    glStencilFunc(lookup(compare_table, int(R.stencilFunc)), GLint(R.stencilRef), R.stencilMask);
    if (R.stencilMask != A.stencilMask)
      glStencilMask(R.stencilMask);
    called = true;
  }
  if (R.stencilFail != A.stencilFail || R.stencilZFail != A.stencilZFail || R.stencilPass != A.stencilPass)
  {
    glStencilOp(lookup(stencil_op_table, int(R.stencilFail)), lookup(stencil_op_table, int(R.stencilZFail)),
      lookup(stencil_op_table, int(R.stencilPass)));
    called = true;
  }
  if (called)
  {
    // Copying all six fields is correct even if one group was sent, because the other group was
    // already equal.
    A.stencilMask = R.stencilMask;
    A.stencilFunc = R.stencilFunc;
    A.stencilRef = R.stencilRef;
    A.stencilFail = R.stencilFail;
    A.stencilZFail = R.stencilZFail;
    A.stencilPass = R.stencilPass;
  }
}

// Factors and equations are compared as two groups, so changing one does not resend the other. The
// record already holds GL enums here, unlike the stencil and depth compare fields.
void apply_blend(const GlStateRecord &R, GlStateRecord &A)
{
  bool called = false;
  if (R.blendSrc != A.blendSrc || R.blendDst != A.blendDst || R.blendSrcA != A.blendSrcA || R.blendDstA != A.blendDstA)
  {
    if (R.blendSrcA == R.blendSrc && R.blendDstA == R.blendDst)
      glBlendFunc(R.blendSrc, R.blendDst);
    else
      glBlendFuncSeparate(R.blendSrc, R.blendDst, R.blendSrcA, R.blendDstA);
    called = true;
  }
  if (R.blendOp != A.blendOp || R.blendOpA != A.blendOpA)
  {
    if (R.blendOp == R.blendOpA)
      glBlendEquation(R.blendOp);
    else
      glBlendEquationSeparate(R.blendOp, R.blendOpA);
    called = true;
  }
  if (called)
  {
    A.blendSrc = R.blendSrc;
    A.blendDst = R.blendDst;
    A.blendSrcA = R.blendSrcA;
    A.blendDstA = R.blendDstA;
    A.blendOp = R.blendOp;
    A.blendOpA = R.blendOpA;
  }
}

// Culling is chosen by changing which winding counts as front, while glCullFace stays at the
// GL_BACK set by reset_gl_state_cache. The parameter f is true while drawing into a texture.
void apply_cull(const GlStateRecord &R, GlStateRecord &A, bool f)
{
  // The two reasons to turn the winding over cancel each other when both hold.
  bool s = f != ((R.switches & SW_CULL_FLIP) != 0);
  // 5 minus the mode swaps 2 and 3, while 1 means no culling and stays. With mode 2, f true and no
  // requested flip, s is true, c becomes 3 and the front face is GL_CW.
  uint32_t c = R.cullMode == 1 ? 1u : s ? 5u - R.cullMode : R.cullMode;
  bool a_s = (A.switches & SW_CULL_FLIP) != 0;
  if (c == A.cullMode && a_s == s)
    return;
  if (c == 1)
  {
    // Winding still matters with culling off, since it decides gl_FrontFacing in shaders.
    glFrontFace(s ? GL_CCW : GL_CW);
    glDisable(GL_CULL_FACE);
  }
  else
  {
    if (A.cullMode == 1)
      glEnable(GL_CULL_FACE);
    glFrontFace(c == 2 ? GL_CCW : GL_CW);
  }
  // The applied record keeps the mode after the swap, and its SW_CULL_FLIP holds the combined s,
  // not the requested flip. The early return above compares against these same meanings.
  A.cullMode = c;
  A.switches = s ? (A.switches | SW_CULL_FLIP) : (A.switches & ~SW_CULL_FLIP);
}

// ---- the description pool ----

struct PoolEntry
{
  RenderStateDesc desc;
  uint32_t inUse;
};
std::vector<PoolEntry> pool;
// Grows and is cleared in step with pool, so both have the same size.
std::vector<uint8_t> pool_generation;
// An id has 24 bits for the index, hence 0x1000000 entries with a highest index of 0xFFFFFF.
constexpr uint32_t MAX_POOL = 0x1000000u;

// Unpacks a description into requested_state, overriding what the single setters left there.
// Nearly everything waits for apply_render_state, but the depth bounds test is sent from here, so
// a context must be current.
void decode_state(const RenderStateDesc &d)
{
  GlStateRecord &R = requested_state;
  // In word0, bit 0 is depth write, bit 1 depth test, bits 2-5 the compare index, 6-13 the stencil
  // reference, and four 4-bit blend factors start at bit 14. A value of 0x13 means write on, test
  // on and compare index 4, GL_LEQUAL.
  uint32_t w0 = d.word0, w1 = d.word1;
  // 1. Cull mode.
  uint32_t cull = (w1 >> 6) & 3;
  if (cull != R.cullMode)
    R.cullMode = cull, mark_dirty(DIRTY_CULL);
  // 2. Depth bias.
  if (float_changed(d.depthBias, R.depthBias))
    R.depthBias = d.depthBias, mark_dirty(DIRTY_DEPTH_BIAS);
  // The depth write, depth test and clamp switches below get no dirty bit, because
  // apply_render_state compares them on each call.
  if (float_changed(d.slopeDepthBias, R.slopeBias))
    R.slopeBias = d.slopeDepthBias, mark_dirty(DIRTY_DEPTH_BIAS);
  // 3. Depth write and test.
  R.switches = (R.switches & ~(SW_DEPTH_WRITE | SW_DEPTH_TEST)) | ((w0 & 1) ? uint32_t(SW_DEPTH_WRITE) : 0u) |
               ((w0 & 2) ? uint32_t(SW_DEPTH_TEST) : 0u);
  // 4. Depth compare.
  uint16_t func = uint16_t((w0 >> 2) & 0xF);
  if (func != R.depthFunc)
    R.depthFunc = func, mark_dirty(DIRTY_DEPTH_FUNC);
  // 5. Blend equations.
  uint16_t op = uint16_t(lookup(blend_op_table, int(w1 & 7))), opa = uint16_t(lookup(blend_op_table, int((w1 >> 3) & 7)));
  if (op != R.blendOp)
    R.blendOp = op, mark_dirty(DIRTY_BLEND);
  if (opa != R.blendOpA)
    R.blendOpA = opa, mark_dirty(DIRTY_BLEND);
  // 6. Depth bounds, sent at once (and only where GL has the test).
  d3d::set_depth_bounds_test((w1 & RenderStateDesc::W1_DEPTH_BOUNDS) != 0);
  // 7. Depth clamp.
  R.switches = (w1 & RenderStateDesc::W1_DEPTH_CLIP) ? (R.switches & ~SW_DEPTH_CLAMP) : (R.switches | SW_DEPTH_CLAMP);
  // 8. Stencil.
  uint32_t st = d.stencil;
  // A compare index of 0 means that the stencil test is off; the other stencil fields then stay as
  // they were.
  if ((st & 0xF) == 0)
  {
    if (R.switches & SW_STENCIL)
      R.switches &= ~SW_STENCIL, mark_dirty(DIRTY_STENCIL);
  }
  else
  {
    R.switches |= SW_STENCIL;
    mark_dirty(DIRTY_STENCIL);
    R.stencilFunc = st & 0xF;
    R.stencilRef = (w0 >> 6) & 0xFF;
    // The record has room for one mask, so differing masks are joined: read 0x0F and write 0xF0
    // give 0xFF for both uses.
    R.stencilMask =
      d.stencilReadMask == d.stencilWriteMask ? d.stencilReadMask : uint32_t(d.stencilReadMask | d.stencilWriteMask);
    // A field of 0 becomes index 1, GL_KEEP.
    R.stencilFail = ((st >> 4) & 0xF) + 1;
    R.stencilZFail = ((st >> 8) & 0xF) + 1;
    R.stencilPass = ((st >> 12) & 0xF) + 1;
  }
  // 9. Blending.
  if (w1 & RenderStateDesc::W1_BLEND)
  {
    mark_dirty(DIRTY_BLEND);
    R.switches |= SW_BLEND;
    R.blendSrc = uint16_t(lookup(blend_table, int((w0 >> 14) & 0xF)));
    R.blendDst = uint16_t(lookup(blend_table, int((w0 >> 18) & 0xF)));
    // With separate alpha still on from before, the alpha pair is left for the separate alpha step
    // below, which either loads new factors or copies the colour ones.
    if (!(R.switches & SW_SEPARATE_ALPHA))
      R.blendSrcA = R.blendSrc, R.blendDstA = R.blendDst;
  }
  else if (R.switches & SW_BLEND)
  {
    R.switches &= ~(SW_BLEND | SW_SEPARATE_ALPHA);
    mark_dirty(DIRTY_BLEND);
  }
  if (w1 & RenderStateDesc::W1_SEPARATE_ALPHA)
  {
    mark_dirty(DIRTY_BLEND);
    // This must follow the colour step, which may just have copied the colour factors into the
    // alpha fields.
    R.blendSrcA = uint16_t(lookup(alpha_blend_table, int((w0 >> 22) & 0xF)));
    R.blendDstA = uint16_t(lookup(alpha_blend_table, int((w0 >> 26) & 0xF)));
  }
  else if (R.switches & SW_SEPARATE_ALPHA)
  {
    mark_dirty(DIRTY_BLEND);
    R.switches &= ~SW_SEPARATE_ALPHA;
    R.blendSrcA = R.blendSrc, R.blendDstA = R.blendDst;
  }
  // 10-11.
  R.colorWriteMask = d.colorWriteMask;
  d3d::enable_scissor((w1 & RenderStateDesc::W1_SCISSOR) != 0);
}

// ---- transforms ----

struct Transforms
{
  // Indexed by the TM_ constants. The first three are inputs; the last two are derived and current
  // only while combinedValid or localValid is set.
  TMatrix4 m[5]; // world, view, projection, world x view, local view
  TMatrix4 global;
  // For each column of global, the sum of the absolute values in rows 0-2: how far that output
  // coordinate can move from the centre of a box reaching from -1 to 1 on each axis.
  float extent[4];
  PerspParams persp;
  // worldIdentity is set only by a reset or by passing the identity constant itself, not by
  // comparing values.
  bool combinedValid, localValid, perspValid, worldIdentity;
} xf;

TMatrix4 mul(const TMatrix4 &a, const TMatrix4 &b) { return a * b; }

// Inverse of an affine row-vector matrix: rows 0-2 the inverse 3x3, row 3 -t x inverse.
TMatrix4 affine_inverse(const TMatrix4 &a)
{
  const float *r0 = a.m[0], *r1 = a.m[1], *r2 = a.m[2];
  // Cofactors from cross products of the rows.
  float c0[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2], r1[0] * r2[1] - r1[1] * r2[0]};
  float c1[3] = {r2[1] * r0[2] - r2[2] * r0[1], r2[2] * r0[0] - r2[0] * r0[2], r2[0] * r0[1] - r2[1] * r0[0]};
  float c2[3] = {r0[1] * r1[2] - r0[2] * r1[1], r0[2] * r1[0] - r0[0] * r1[2], r0[0] * r1[1] - r0[1] * r1[0]};
  // The determinant is row 0 dotted with the cross product of rows 1 and 2, so the cofactors are
  // reused.
  float det = r0[0] * c0[0] + r0[1] * c0[1] + r0[2] * c0[2];
  // A singular matrix gives a reciprocal of 0, so the 3x3 part and translation come out as zeros
  // instead of infinities.
  float r = det != 0.f ? 1.f / det : 0.f;
  r = 2.f * r - r * r * det; // one Newton-Raphson step, as with a hardware reciprocal estimate
  TMatrix4 inv;
  // The cross products become the columns of the inverse. For a scale of 2 with translation (6, 0,
  // 0), det is 8, c0[0] is 4 and the entry is 0.5; the translation row below then starts with -3.
  for (int j = 0; j < 3; j++)
  {
    inv.m[j][0] = c0[j] * r;
    inv.m[j][1] = c1[j] * r;
    inv.m[j][2] = c2[j] * r;
    inv.m[j][3] = 0.f;
  }
  for (int j = 0; j < 3; j++)
    inv.m[3][j] = -(a.m[3][0] * inv.m[0][j] + a.m[3][1] * inv.m[1][j] + a.m[3][2] * inv.m[2][j]);
  inv.m[3][3] = 1.f;
  return inv;
}

void update_combined()
{
  if (xf.combinedValid)
    return;
  // Vectors are rows, so the order is world, then view, then projection. The global product uses
  // the world-view result and must come second.
  xf.m[TM_WORLDVIEW] = mul(xf.m[TM_WORLD], xf.m[TM_VIEW]);
  xf.global = mul(xf.m[TM_WORLDVIEW], xf.m[TM_PROJ]);
  for (int j = 0; j < 4; j++)
    xf.extent[j] = fabsf(xf.global.m[0][j]) + fabsf(xf.global.m[1][j]) + fabsf(xf.global.m[2][j]);
  xf.combinedValid = true;
}

void update_local()
{
  if (xf.localValid)
    return;
  // The inverse of world x view is the product of the inverses in reverse order. Both inputs are
  // taken as affine, so their fourth columns are ignored.
  TMatrix4 lv = mul(affine_inverse(xf.m[TM_VIEW]), affine_inverse(xf.m[TM_WORLD]));
  for (int i = 0; i < 4; i++)
    lv.m[i][3] = 0.f;
  // Column 3 is zero in every row, m[3][3] included: a transformed point gets proper x, y and z
  // but a w of 0.
  xf.m[TM_LOCALVIEW] = lv;
  xf.localValid = true;
}

// World, view and projection are stored directly and need no work before a read.
void update_for(int kind)
{
  if (kind == TM_WORLDVIEW)
    update_combined();
  else if (kind == TM_LOCALVIEW)
    update_local();
}

// Stores an input and marks what depends on it as stale. Kinds other than world, view and
// projection are ignored, so derived matrices cannot be set this way.
void store_transform(int kind, const TMatrix4 &m, bool is_identity_const)
{
  switch (kind)
  {
    case TM_WORLD:
      if (is_identity_const)
      {
        // Setting identity over identity changes nothing, so the cached products survive.
        if (xf.worldIdentity)
          return;
        xf.worldIdentity = true;
      }
      else
        xf.worldIdentity = false;
      xf.combinedValid = xf.localValid = false;
      xf.m[TM_WORLD] = m;
      break;
    case TM_VIEW:
      xf.combinedValid = xf.localValid = false;
      xf.m[TM_VIEW] = m;
      break;
    case TM_PROJ:
      // The local view does not depend on the projection, so it stays valid.
      xf.combinedValid = false;
      xf.perspValid = false;
      xf.m[TM_PROJ] = m;
      break;
    default: break;
  }
}

// Adds the fourth column 0, 0, 0, 1 that a 4x3 matrix implies.
TMatrix4 widen(const TMatrix &t)
{
  TMatrix4 m;
  for (int i = 0; i < 4; i++)
  {
    for (int j = 0; j < 3; j++)
      m.m[i][j] = t.m[i][j];
    m.m[i][3] = i == 3 ? 1.f : 0.f;
  }
  return m;
}
} // namespace

void get_depth_bounds(float &zmin, float &zmax)
{
  zmin = depth_bounds_range[0];
  zmax = depth_bounds_range[1];
}

// Wrapping with a mask is right only if MAX_GL_CONTEXTS is a power of two; with 4 contexts, slot 5
// would mean slot 1.
GlStateRecord &applied_state(int slot) { return applied[slot & (MAX_GL_CONTEXTS - 1)]; }

// Every slot gets the bits because each context has its own GL state and clears its own bits when
// it applies them.
void mark_dirty(uint32_t bits)
{
  for (GlStateRecord &a : applied)
    a.dirty |= bits;
}

GLenum gl_compare_func(int i) { return lookup(compare_table, i); }
GLenum gl_stencil_op(int i) { return lookup(stencil_op_table, i); }
GLenum gl_blend_factor(int i) { return lookup(blend_table, i); }
GLenum gl_alpha_blend_factor(int i) { return lookup(alpha_blend_table, i); }
GLenum gl_blend_op(int i) { return lookup(blend_op_table, i); }

// The limit counts only while the back buffer is colour target 0; other targets are drawn in full.
bool draw_limited() { return vp_state.limited && backbuffer_is_color0(); }

// Cuts the box down to the overlap with the limit. A box at x -10 with width 100 and a limit from
// 0 of width 50 becomes x 0, width 50. Without overlap the size is 0, never negative.
void limit_box(int &x, int &y, int &w, int &h)
{
  const int x0 = std::max(x, int(vp_state.lx)), y0 = std::max(y, int(vp_state.ly));
  const int x1 = std::min(x + w, vp_state.lx + vp_state.lw), y1 = std::min(y + h, vp_state.ly + vp_state.lh);
  x = x0, y = y0;
  w = std::max(0, x1 - x0), h = std::max(0, y1 - y0);
}

// Brings the current context up to requested_state. The cheap switches are compared every time;
// the larger groups are looked at only when this slot's dirty bits name them, and even then values
// are compared before a call.
bool apply_render_state()
{
  const GlStateRecord &R = requested_state;
  GlStateRecord &A = applied[my_slot()];
  uint32_t diff = R.switches ^ A.switches;
  // Without a depth target, write and test are sent as off, but the request is kept and takes
  // effect again once a target is set.
  bool depth_used = requested_render_targets().depthUsed();
  const bool limited = draw_limited();

  // 1. Scissor test (always on under a draw limit).
  const bool scissor_on = (R.switches & SW_SCISSOR) || limited;
  if (scissor_on != ((A.switches & SW_SCISSOR) != 0))
  {
    set_cap(GL_SCISSOR_TEST, scissor_on);
    A.switches ^= SW_SCISSOR;
  }
  // 2-3. Depth write and test, only with a depth target.
  bool want_write = depth_used && (R.switches & SW_DEPTH_WRITE);
  if (want_write != ((A.switches & SW_DEPTH_WRITE) != 0))
  {
    glDepthMask(want_write ? GL_TRUE : GL_FALSE);
    A.switches ^= SW_DEPTH_WRITE;
  }
  bool want_test = depth_used && (R.switches & SW_DEPTH_TEST);
  if (want_test != ((A.switches & SW_DEPTH_TEST) != 0))
  {
    set_cap(GL_DEPTH_TEST, want_test);
    A.switches ^= SW_DEPTH_TEST;
  }
  // 4. Colour write mask (none without a colour target).
  apply_color_write_mask(A, any_color_used() ? R.colorWriteMask : 0u);
  // 5. Depth clamp.
  if (diff & SW_DEPTH_CLAMP)
  {
    set_cap(GL_DEPTH_CLAMP, (R.switches & SW_DEPTH_CLAMP) != 0);
    A.switches ^= SW_DEPTH_CLAMP;
  }
  uint32_t dirty = A.dirty;
  // 6. Stencil.
  if (dirty & DIRTY_STENCIL)
  {
    // Only this slot's bit is cleared; other contexts still have theirs and catch up on their own
    // next call.
    A.dirty &= ~DIRTY_STENCIL;
    if (R.switches & SW_STENCIL)
    {
      if (!(A.switches & SW_STENCIL))
        glEnable(GL_STENCIL_TEST), A.switches |= SW_STENCIL;
      apply_stencil(R, A);
    }
    else if (A.switches & SW_STENCIL)
      glDisable(GL_STENCIL_TEST), A.switches &= ~SW_STENCIL;
  }
  // 7. Blending.
  if (dirty & DIRTY_BLEND)
  {
    A.dirty &= ~DIRTY_BLEND;
    if (R.switches & SW_BLEND)
    {
      if (!(A.switches & SW_BLEND))
        glEnable(GL_BLEND), A.switches |= SW_BLEND;
      apply_blend(R, A);
    }
    else if (A.switches & SW_BLEND)
      glDisable(GL_BLEND), A.switches &= ~SW_BLEND;
  }
  // 8. Depth compare.
  if (dirty & DIRTY_DEPTH_FUNC)
  {
    A.dirty &= ~DIRTY_DEPTH_FUNC;
    if (R.depthFunc != A.depthFunc)
    {
      A.depthFunc = R.depthFunc;
      glDepthFunc(lookup(compare_table, R.depthFunc));
    }
  }
  // 9. Culling, whose winding turns over while drawing into a texture.
  bool f = render_into_texture();
  // DIRTY_CULL_RIT is a memory, not a request: it holds whether the last pass drew into a texture.
  // A difference from f forces the winding to be worked out again.
  if ((dirty & DIRTY_CULL) || ((dirty & DIRTY_CULL_RIT) != 0) != f)
  {
    A.dirty = (A.dirty & ~(DIRTY_CULL | DIRTY_CULL_RIT)) | (f ? DIRTY_CULL_RIT : 0u);
    apply_cull(R, A, f);
  }
  // 10. Depth bias in units of the depth target's format.
  if (dirty & DIRTY_DEPTH_BIAS)
  {
    A.dirty &= ~DIRTY_DEPTH_BIAS;
    if (float_changed(R.slopeBias, A.slopeBias) || float_changed(R.depthBias, A.depthBias))
    {
      if (R.slopeBias == 0.f && R.depthBias == 0.f)
        glDisable(GL_POLYGON_OFFSET_FILL);
      else
      {
        glEnable(GL_POLYGON_OFFSET_FILL);
        // GL takes the constant bias in depth units, so the requested value is divided by the unit
        // for the format; the slope factor goes through unchanged.
        glPolygonOffset(R.slopeBias, R.depthBias / depth_bias_divisor(depth_target_format()));
      }
      A.slopeBias = R.slopeBias;
      A.depthBias = R.depthBias;
    }
  }
  // 11. Scissor rectangle.
  if ((A.switches & SW_SCISSOR) && !vp_state.scissorApplied)
  {
    int w = 0, h = 0;
    d3d::get_target_size(w, h);
    int x = vp_state.sx, sw = vp_state.sw, sh = vp_state.sh, sy = vp_state.sy;
    // Here the test is on only because of the draw limit, so the box starts as the whole target
    // and is cut below.
    if (!(R.switches & SW_SCISSOR))
      x = sy = 0, sw = w, sh = h;
    if (limited)
      limit_box(x, sy, sw, sh);
    // GL counts rows from the bottom. For a back buffer 720 high, a box at 20 with height 100
    // starts at 720 - 20 - 100 = 600. Drawing into a texture keeps the row as it is.
    int y = render_into_texture() ? sy : h - sy - sh;
    int16_t *last = vp_state.glScissor;
    if (x == last[0] && y == last[1] && sw == last[2] && sh == last[3])
      vp_state.scissorApplied = true;
    else
    {
      // The box is remembered before scale_to_view changes it, since the comparison above uses
      // unscaled values.
      last[0] = int16_t(x), last[1] = int16_t(y), last[2] = int16_t(sw), last[3] = int16_t(sh);
      if (backbuffer_is_color0())
        scale_to_view(x, y, sw, sh);
      glScissor(x, y, sw, sh);
      vp_state.scissorApplied = true;
    }
  }
  return true;
}

// Puts the current context and its record into the same known state. Each value sent must equal
// the one a default GlStateRecord holds; a mismatch would make later comparisons skip calls. The
// slot's context must be current.
void reset_gl_state_cache()
{
  GlStateRecord &A = applied[my_slot()];
  A = GlStateRecord{};
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_LEQUAL, 0, 0xFF);
  glStencilMask(0xFF);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_CULL_FACE);
  glFrontFace(GL_CW);
  // apply_cull relies on this staying GL_BACK, since it changes only the winding.
  glCullFace(GL_BACK);
  glDisable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ZERO);
  glBlendEquation(GL_FUNC_ADD);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(0.f, 0.f);
  glDisable(GL_DITHER);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_CLAMP); // the defaults record depth clamp on
  glClearColor(0.f, 0.f, 0.f, 0.f);
  glClearDepth(1.0);
  glClearStencil(0);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void reset_transforms()
{
  for (TMatrix4 &m : xf.m)
    m = TMatrix4::identity();
  xf.global = TMatrix4::identity();
  for (float &e : xf.extent)
    e = 1.f;
  xf.persp = PerspParams{};
  xf.combinedValid = xf.localValid = xf.perspValid = false;
  xf.worldIdentity = true;
}

// Makes no GL call, although it resets the records of all slots. A context matches its record
// again after reset_gl_state_cache has run on it.
void reset_render_state_defaults()
{
  requested_state = GlStateRecord{};
  for (GlStateRecord &a : applied)
    a = GlStateRecord{};
  reset_transforms();
  vp_state.clipMask = 0;
  vp_state.clipApplied = false;
  vp_state.sx = vp_state.sy = vp_state.sw = vp_state.sh = 0;
  for (int16_t &v : vp_state.glScissor)
    v = 0;
}

namespace
{
// Fills the transforms with identity before any caller runs. It must stay below xf, as objects in
// one source file are built in order of definition.
struct StartDefaults
{
  StartDefaults() { reset_transforms(); }
} start_defaults;
} // namespace
} // namespace drv3d_gl

using namespace drv3d_gl;

namespace d3d
{
// Appends a copy and returns its index in the low 24 bits with the generation above them. Equal
// descriptions are not merged, so each call gives a new id. A full pool gives BAD_RENDER_STATE_ID.
RenderStateId create_render_state(const RenderStateDesc &desc)
{
  if (pool.size() >= MAX_POOL)
    return BAD_RENDER_STATE_ID;
  // Capacity goes 1, 2, 4, 8 and so on, so adding many states copies the pool only a few times.
  if (pool.size() == pool.capacity())
    pool.reserve(pool.empty() ? 1 : pool.size() * 2);
  pool.push_back(PoolEntry{desc, 1});
  pool_generation.push_back(0);
  return RenderStateId(pool.size() - 1) | (RenderStateId(pool_generation.back()) << 24);
}

// Only the low 24 bits choose the entry. An unknown id leaves requested_state untouched.
bool set_render_state(RenderStateId id)
{
  uint32_t index = id & 0xFFFFFFu;
  // The id comes from the shader layer's cache; one outside the pool is refused rather than read.
  if (index >= pool.size())
  {
    logerr("set_render_state: unknown render state %u", unsigned(id));
    return false;
  }
  decode_state(pool[index].desc);
  return true;
}

void clear_render_states()
{
  // Numbering starts again from 0 afterwards, so callers must drop the ids they hold.
  pool.clear();
  pool_generation.clear();
}

bool set_cull_mode(int mode)
{
  if (uint32_t(mode) != requested_state.cullMode)
    requested_state.cullMode = uint32_t(mode), mark_dirty(DIRTY_CULL);
  return true;
}

bool set_depth_bias(float bias)
{
  if (float_changed(bias, requested_state.depthBias))
    requested_state.depthBias = bias, mark_dirty(DIRTY_DEPTH_BIAS);
  return true;
}

bool set_slope_depth_bias(float bias)
{
  if (float_changed(bias, requested_state.slopeBias))
    requested_state.slopeBias = bias, mark_dirty(DIRTY_DEPTH_BIAS);
  return true;
}

// No mark_dirty is needed, because apply_render_state compares this switch on each call; the same
// holds for the depth test, depth clip and colour mask setters.
bool set_depth_write(bool on)
{
  requested_state.switches = on ? requested_state.switches | SW_DEPTH_WRITE : requested_state.switches & ~SW_DEPTH_WRITE;
  return true;
}

bool set_depth_test(bool on)
{
  requested_state.switches = on ? requested_state.switches | SW_DEPTH_TEST : requested_state.switches & ~SW_DEPTH_TEST;
  return true;
}

// Takes a compare_table index, not a GL enum.
bool set_depth_func(int cmpf)
{
  if (uint16_t(cmpf) != requested_state.depthFunc)
    requested_state.depthFunc = uint16_t(cmpf), mark_dirty(DIRTY_DEPTH_FUNC);
  return true;
}

// Alpha follows the colour equation unless separate alpha is on. To give alpha its own equation
// with the switch off, call set_alpha_blend_op after this.
bool set_blend_op(int op)
{
  GlStateRecord &R = requested_state;
  uint16_t v = uint16_t(lookup(blend_op_table, op));
  bool ch = v != R.blendOp;
  R.blendOp = v;
  if (!(R.switches & SW_SEPARATE_ALPHA))
    ch |= v != R.blendOpA, R.blendOpA = v;
  if (ch)
    mark_dirty(DIRTY_BLEND);
  return true;
}

bool set_alpha_blend_op(int op)
{
  uint16_t v = uint16_t(lookup(blend_op_table, op));
  if (v != requested_state.blendOpA)
    requested_state.blendOpA = v, mark_dirty(DIRTY_BLEND);
  return true;
}

bool set_depth_clip(bool on)
{
  // Clip and clamp are opposites: turning clipping off turns GL_DEPTH_CLAMP on.
  requested_state.switches = on ? requested_state.switches & ~SW_DEPTH_CLAMP : requested_state.switches | SW_DEPTH_CLAMP;
  return true;
}

bool set_stencil_test(bool on)
{
  GlStateRecord &R = requested_state;
  if (on != ((R.switches & SW_STENCIL) != 0))
  {
    R.switches ^= SW_STENCIL;
    mark_dirty(DIRTY_STENCIL);
  }
  return true;
}

// Also switches the stencil test on. The mask given here replaces the shared one, which
// set_stencil_write_mask can only widen.
bool set_stencil_func(int cmpf, int ref, uint32_t mask)
{
  GlStateRecord &R = requested_state;
  R.switches |= SW_STENCIL;
  R.stencilFunc = uint32_t(cmpf);
  R.stencilRef = uint32_t(ref);
  R.stencilMask = mask;
  mark_dirty(DIRTY_STENCIL);
  return true;
}

bool set_stencil_ref(int ref)
{
  requested_state.switches |= SW_STENCIL;
  requested_state.stencilRef = uint32_t(ref);
  mark_dirty(DIRTY_STENCIL);
  return true;
}

bool set_stencil_write_mask(uint32_t mask)
{
  GlStateRecord &R = requested_state;
  if (mask != R.stencilMask)
  {
    // Bits are only added, as the same mask also limits the comparison: 0x0F with a request for
    // 0xF0 gives 0xFF, and a request for 0x03 changes nothing.
    uint32_t m = R.stencilMask | mask;
    if (m != R.stencilMask)
      R.stencilMask = m, mark_dirty(DIRTY_STENCIL);
  }
  return true;
}

// Takes stencil_op_table indices counted from 1, unlike the fields in a pool description. It does
// not switch the test on.
bool set_stencil_ops(int fail, int depth_fail, int pass)
{
  GlStateRecord &R = requested_state;
  if (R.stencilFail != uint32_t(fail) || R.stencilZFail != uint32_t(depth_fail) || R.stencilPass != uint32_t(pass))
  {
    R.stencilFail = uint32_t(fail), R.stencilZFail = uint32_t(depth_fail), R.stencilPass = uint32_t(pass);
    mark_dirty(DIRTY_STENCIL);
  }
  return true;
}

// Switches blending on. With separate alpha off it overwrites the alpha factors too.
bool set_blend_factors(int src, int dst)
{
  GlStateRecord &R = requested_state;
  R.switches |= SW_BLEND;
  R.blendSrc = uint16_t(lookup(blend_table, src));
  R.blendDst = uint16_t(lookup(blend_table, dst));
  if (!(R.switches & SW_SEPARATE_ALPHA))
    R.blendSrcA = R.blendSrc, R.blendDstA = R.blendDst;
  mark_dirty(DIRTY_BLEND);
  return true;
}

// Does not touch the separate alpha switch. While that is off, a later set_blend_factors replaces
// these values.
bool set_alpha_blend_factors(int src, int dst)
{
  requested_state.blendSrcA = uint16_t(lookup(alpha_blend_table, src));
  requested_state.blendDstA = uint16_t(lookup(alpha_blend_table, dst));
  mark_dirty(DIRTY_BLEND);
  return true;
}

bool set_blend(bool on)
{
  GlStateRecord &R = requested_state;
  if (on != ((R.switches & SW_BLEND) != 0))
  {
    // Turning blending off drops separate alpha too, as decode_state does, so it must be requested
    // again afterwards.
    R.switches = on ? R.switches | SW_BLEND : R.switches & ~(SW_BLEND | SW_SEPARATE_ALPHA);
    mark_dirty(DIRTY_BLEND);
  }
  return true;
}

bool set_separate_alpha_blend(bool on)
{
  GlStateRecord &R = requested_state;
  if (on != ((R.switches & SW_SEPARATE_ALPHA) != 0))
  {
    R.switches ^= SW_SEPARATE_ALPHA;
    // Without this copy, the old alpha factors would stay different and still be sent through
    // glBlendFuncSeparate.
    if (!on)
      R.blendSrcA = R.blendSrc, R.blendDstA = R.blendDst;
    mark_dirty(DIRTY_BLEND);
  }
  return true;
}

bool set_color_write_mask(uint32_t mask)
{
  requested_state.colorWriteMask = mask;
  return true;
}

// The cull mode itself is unchanged, and a second call undoes the first.
bool toggle_cull_flip()
{
  requested_state.switches ^= SW_CULL_FLIP;
  mark_dirty(DIRTY_CULL);
  return true;
}

bool set_depth_bounds_test(bool on)
{
  // Without the extension the enum is invalid: nothing is sent, so no GL error is left behind.
  if (is_depth_bounds_supported())
    set_cap(0x8890 /*GL_DEPTH_BOUNDS_TEST_EXT*/, on);
  return true;
}

bool set_depth_bounds(float zmin, float zmax)
{
  // The lower bound is clamped first because the upper one is then raised to it: 0.8 and 0.5 are
  // stored as 0.8 and 0.8.
  zmin = zmin < 0.f ? 0.f : zmin > 1.f ? 1.f : zmin;
  zmax = zmax < zmin ? zmin : zmax > 1.f ? 1.f : zmax;
  depth_bounds_range[0] = zmin;
  depth_bounds_range[1] = zmax;
  // glDepthBoundsEXT is outside the core-profile function table; no context here offers it.
  return true;
}

// Sent at once and not recorded, so it reaches only the current context. A channel of 51 becomes
// 0.2.
bool set_blend_factor_color(E3DCOLOR c)
{
  glBlendColor(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
  return true;
}

bool is_device_lost() { return false; }
bool set_scene_draw_flag(bool on) { return !on; }

// Clears the chosen buffers within the viewport. glClear obeys write masks and the scissor box, so
// those are opened or set first, and the applied record is updated so that the next draw restores
// them.
bool clear_view(int what, E3DCOLOR c, float z, uint32_t stencil)
{
  check_state_thread();
  if (!(what & 7))
    return true;
  // Must come before the tests below, which read fbo_desc to learn what is attached.
  if (!flush_render_targets())
    return false;
  GlStateRecord &A = applied[state_slot()];
  GLbitfield mask = 0;
  if (what & CLEAR_TARGET)
  {
    if (c.u != A.clearColor)
    {
      A.clearColor = c.u;
      glClearColor(c.r() / 255.f, c.g() / 255.f, c.b() / 255.f, c.a() / 255.f);
    }
    mask |= GL_COLOR_BUFFER_BIT;
    // No dirty bit is needed here or for the depth mask, since the next apply_render_state
    // compares both anyway.
    if (A.colorWriteMask != 0xFFFFFFFFu)
    {
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      A.colorWriteMask = 0xFFFFFFFFu;
    }
  }
  if ((what & CLEAR_ZBUFFER) && fbo_desc.depthAttached)
  {
    if (float_changed(z, A.clearDepth))
    {
      A.clearDepth = z;
      glClearDepth(z);
    }
    mask |= GL_DEPTH_BUFFER_BIT;
    if (!(A.switches & SW_DEPTH_WRITE))
    {
      glDepthMask(GL_TRUE);
      A.switches |= SW_DEPTH_WRITE;
    }
  }
  if ((what & CLEAR_STENCIL) && fbo_desc.depthAttached && depth_target_has_stencil())
  {
    if (stencil != A.clearStencil)
    {
      A.clearStencil = stencil;
      glClearStencil(GLint(stencil));
    }
    mask |= GL_STENCIL_BUFFER_BIT;
    if (A.stencilMask != 0xFF)
    {
      glStencilMask(0xFF);
      A.stencilMask = 0xFF;
      // Stencil values are compared only when dirty, so without this bit the next draw could keep
      // the mask 0xFF.
      A.dirty |= DIRTY_STENCIL;
    }
  }
  // The clear covers the viewport only: a scissor box of it unless it is the whole target.
  int tw = 1, th = 1;
  // When no texture size is found, the size of the back buffer is used.
  if (!desc_texture_size(fbo_desc, tw, th))
    tw = drv.width, th = drv.height;
  const bool limited = draw_limited();
  if (!limited && vp_state.x == 0 && vp_state.y == 0 && vp_state.w == tw && vp_state.h == th)
  {
    if (A.switches & SW_SCISSOR)
    {
      glDisable(GL_SCISSOR_TEST);
      A.switches &= ~SW_SCISSOR;
    }
  }
  else
  {
    if (!(A.switches & SW_SCISSOR))
    {
      glEnable(GL_SCISSOR_TEST);
      A.switches |= SW_SCISSOR;
    }
    int x = vp_state.x, w = vp_state.w, h = vp_state.h, vy = vp_state.y;
    if (limited)
      limit_box(x, vy, w, h);
    int y = render_into_texture() ? vy : th - vy - h;
    // Records the box really in force, before scaling, so that the comparison in
    // apply_render_state is made against it.
    vp_state.glScissor[0] = int16_t(x), vp_state.glScissor[1] = int16_t(y);
    vp_state.glScissor[2] = int16_t(w), vp_state.glScissor[3] = int16_t(h);
    if (backbuffer_is_color0())
      scale_to_view(x, y, w, h);
    glScissor(x, y, w, h);
    // The box now belongs to the clear, so the next draw with the scissor test on must work out
    // its own again.
    vp_state.scissorApplied = false;
  }
  // The mask can be empty, for example when only depth was asked for and none is attached; the
  // call still succeeds.
  if (mask)
  {
    glClear(mask);
    fbo_desc.written = true;
  }
  return true;
}

bool set_transform(int kind, const TMatrix4 &m)
{
  check_state_thread();
  // Identity is recognised by address, so an equal matrix stored elsewhere takes the ordinary
  // path.
  store_transform(kind, m, &m == &identity_matrix_4x4);
  return true;
}

bool set_transform(int kind, const TMatrix &m)
{
  check_state_thread();
  store_transform(kind, widen(m), &m == &identity_tmatrix);
  return true;
}

// Skips the thread check and the identity shortcut, so a world matrix passed here always makes the
// cached products stale.
bool set_transform_fast(int kind, const TMatrix4 &m)
{
  store_transform(kind, m, false);
  return true;
}

bool get_transform(int kind, TMatrix4 &out)
{
  if (kind < 0 || kind > TM_LOCALVIEW)
    return false;
  update_for(kind);
  out = xf.m[kind];
  return true;
}

// Drops the fourth column, so a projection loses the part that produces w.
bool get_transform(int kind, TMatrix &out)
{
  TMatrix4 m;
  if (!get_transform(kind, m))
    return false;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      out.m[i][j] = m.m[i][j];
  return true;
}

// The reference points into the cache, so its contents change with later updates; copy it to keep
// a value. An unknown kind gives the world matrix.
const TMatrix4 &get_transform_ref(int kind)
{
  if (kind < 0 || kind > TM_LOCALVIEW)
    kind = TM_WORLD;
  update_for(kind);
  return xf.m[kind];
}

void get_world_view_transform(TMatrix &out)
{
  update_combined();
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 3; j++)
      out.m[i][j] = xf.m[TM_WORLDVIEW].m[i][j];
}

void get_global_transform(TMatrix4 &out, float *extent4)
{
  update_combined();
  out = xf.global;
  if (extent4)
    memcpy(extent4, xf.extent, sizeof(xf.extent));
}

// Overrides the product directly. Marking it valid stops update_combined from replacing it until
// world, view or projection changes.
void set_global_transform(const TMatrix4 &m)
{
  xf.global = m;
  for (int j = 0; j < 4; j++)
    xf.extent[j] = fabsf(m.m[0][j]) + fabsf(m.m[1][j]) + fabsf(m.m[2][j]);
  xf.combinedValid = true;
  xf.perspValid = false;
}

bool set_persp(const PerspParams &p)
{
  check_state_thread();
  TMatrix4 m;
  m.m[0][0] = p.wk;
  m.m[1][1] = p.hk;
  m.m[2][0] = p.ox;
  m.m[2][1] = p.oy;
  // Depth runs backwards: a point at zn gives 1 after division by w, and one at zf gives 0. The
  // two must differ, because their difference is the divisor.
  m.m[2][2] = p.zn / (p.zn - p.zf);
  m.m[2][3] = 1.f;
  m.m[3][2] = p.zn * p.zf / (p.zf - p.zn);
  xf.m[TM_PROJ] = m;
  xf.persp = p;
  xf.perspValid = true;
  xf.combinedValid = false;
  return true;
}

// Returns the stored parameters if they are current; otherwise it derives them from the projection
// matrix and keeps them for the next call.
bool get_persp(PerspParams &out)
{
  if (xf.perspValid)
  {
    out = xf.persp;
    return true;
  }
  const TMatrix4 &m = xf.m[TM_PROJ];
  float a = m.m[0][0], b = m.m[1][1], c = m.m[2][2], d = m.m[3][2];
  // Only a centred perspective matrix passes. Offsets in m[2][0] or m[2][1] fail here, though
  // parameters given through set_persp are returned with their offsets by the branch above.
  bool shape = m.m[0][1] == 0 && m.m[0][2] == 0 && m.m[0][3] == 0 && m.m[1][0] == 0 && m.m[1][2] == 0 && m.m[1][3] == 0 &&
               m.m[2][0] == 0 && m.m[2][1] == 0 && m.m[2][3] == 1 && m.m[3][0] == 0 && m.m[3][1] == 0 && m.m[3][3] == 0;
  if (!shape || a == 0 || b == 0 || c == 0 || d == 0)
    return false;
  // Undoes the formulas in set_persp. With zn 1 and zf 101, c is -0.01 and d is 1.01, so 1.01 /
  // 1.01 gives 1 and 1.01 / 0.01 gives 101.
  xf.persp = PerspParams{a, b, d / (1.f - c), -d / c, 0.f, 0.f};
  xf.perspValid = true;
  out = xf.persp;
  return true;
}
} // namespace d3d
