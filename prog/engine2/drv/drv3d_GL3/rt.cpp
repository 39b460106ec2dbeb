// The render-target record, its flush into the framebuffer cache, the viewport and the scissor
// rectangle. Setters record only; flush_render_targets gives GL what changed.
#include "internal/driverState.h"
#include "internal/glCore.h"
#include "internal/stateLayer.h"

#include <3d/vx_baseTexture.h>
#include <3d/vx_glApi.h>
#include <3d/vx_renderTarget.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>

#include "internal/glTex.h"

#include <string.h>

namespace drv3d_gl
{
// Keeps three things in step: the targets asked for (rts), those last flushed (applied_rts) and
// the description given to the framebuffer cache (fbo_desc). Setters write rts, mark it changed
// and reset the viewport where the target size may move. At a draw, flush_render_targets compares
// the two records, makes the mips of the targets being left, fills fbo_desc and binds it, then
// sends the viewport. That order matters, because turning the viewport over needs the height of
// the described target. A texture being destroyed has to pass through
// forget_texture_in_render_targets first.
ViewportState vp_state;

void check_state_thread()
{
  if (drv.threadsRecorded)
    check_render_thread();
}

namespace
{
using drv3d_gl3::BaseTex;
using drv3d_gl3::get_tex_gl;

RenderTargetState rts;
// Bit 0 asks the next flush to compare the records. Setters store -1, which has that bit set, and
// a finished flush stores 0.
int changed = -1;
bool bb_srgb_write = false;
// Compared with rts at the flush, so changing a target and changing it back between two draws
// costs no rebind.
RenderTargetState applied_rts;
bool applied_bb_srgb = false;
bool last_flush_result = true;
bool rit = false;          // render into texture
bool gl_srgb_on = false;   // GL_FRAMEBUFFER_SRGB as last set
bool force_rebind = false; // the description or GL's binding went out of step with the record

// A texture pointer no texture has: an applied slot whose texture was destroyed.
BaseTexture *const FORGOTTEN = reinterpret_cast<BaseTexture *>(uintptr_t(1));

bool is_depth_texture(BaseTexture *t)
{
  BaseTex *g = get_tex_gl(t);
  return g && (g->descFlags & drv3d_gl3::DESC_DEPTH);
}

bool is_rtarget(BaseTexture *t)
{
  BaseTex *g = get_tex_gl(t);
  return g && (g->cflg & TEXCF_RTARGET);
}

// Sizes halve per level and stop at 1: a 256 x 64 texture at level 7 gives 2 x 1, as 64 >> 7 is 0.
// t must not be null.
void level_size(BaseTexture *t, int level, int &w, int &h)
{
  BaseTex *g = get_tex_gl(t);
  w = g->width >> level ? g->width >> level : 1;
  h = g->height >> level ? g->height >> level : 1;
}

// A texture on colour slot 0 decides the size, then a depth texture, then the back buffer. Colour
// slots 1 to 7 have no say.
void target_size(int &w, int &h)
{
  const RenderTargetSlot &c0 = rts.slots[0];
  const RenderTargetSlot &ds = rts.slots[RenderTargetState::DEPTH_SLOT];
  if (rts.colorUsed(0) && c0.tex)
    level_size(c0.tex, c0.level, w, h);
  else if (rts.depthUsed() && ds.tex)
    level_size(ds.tex, ds.level, w, h);
  else
    w = drv.width, h = drv.height;
}

void update_rit()
{
  // A used slot 0 with a null texture is the back buffer, so the result is false there even beside
  // a depth texture.
  rit = rts.colorUsed(0) ? rts.slots[0].tex != nullptr : (rts.depthUsed() && rts.slots[RenderTargetState::DEPTH_SLOT].tex);
}

// Viewport and scissor go back to the whole target while minz and maxz stay. Call this after
// changing the record, since the size and rit are both read from rts.
void viewport_reset()
{
  int w = 0, h = 0;
  target_size(w, h);
  vp_state.x = vp_state.y = 0;
  vp_state.w = int16_t(w);
  vp_state.h = int16_t(h);
  vp_state.sx = vp_state.sy = 0;
  vp_state.sw = int16_t(w);
  vp_state.sh = int16_t(h);
  vp_state.viewportApplied = vp_state.scissorApplied = false;
  update_rit();
}

void mark_changed() { changed = -1; }

// ---- the framebuffer description ----

void recompute_range(FboDesc &d)
{
  int first = 8, last = -1;
  for (int i = 0; i < 8; i++)
    if (d.color[i].tex)
    {
      if (i < first)
        first = i;
      last = i;
    }
  // No colour at all gives 0 and -1, so a loop from first to last runs zero times.
  d.first = last >= 0 ? first : 0;
  d.last = last;
}

void set_desc_colour(FboDesc &d, int i, int kind, BaseTex *tex, int layer, int level)
{
  if (tex)
  {
    // last below first means an empty range, so slot i becomes both ends.
    if (d.last < d.first)
      d.first = d.last = i;
    else
    {
      d.first = i < d.first ? i : d.first;
      d.last = i > d.last ? i : d.last;
    }
  }
  FboAttachment &a = d.color[i];
  if (!tex)
    kind = FBO_EMPTY, layer = 0, level = 0;
  if ((tex || a.tex) && (a.tex != tex || a.level != level || a.layer != layer || a.kind != kind))
  {
    a.kind = kind;
    a.tex = tex;
    a.layer = layer;
    a.level = level;
  }
  // Clearing an end slot can shorten the range past other empty slots: with colours on 0 and 2,
  // clearing 2 gives 0 to 0. A gap in the middle moves neither end.
  if (!tex && (i == d.first || i == d.last))
    recompute_range(d);
}

void reset_fbo_desc(FboDesc &d)
{
  // Already the back buffer with the shared depth buffer. Neither this exit nor the full reset
  // below touches written or lastRecord.
  if (d.first > d.last && d.depthKind == FBO_DEPTH_ZBUFFER && d.depthAttached && !d.depthTex)
    return;
  d.first = 0;
  d.last = -1;
  d.depthAttached = true;
  d.depthTex = nullptr;
  d.depthKind = FBO_DEPTH_ZBUFFER;
  d.depthLayer = d.depthLevel = 0;
  for (FboAttachment &a : d.color)
    a = FboAttachment{};
}

int kind_of(BaseTexture *t)
{
  switch (t->restype())
  {
    case RES3D_CUBETEX: return FBO_CUBE_FACE;
    case RES3D_VOLTEX: return FBO_VOLUME_SLICE;
    case RES3D_ARRTEX: return FBO_ARRAY_LAYER;
    default: return FBO_TEX2D;
  }
}

// GL is called when the wanted value differs from gl_srgb_on, so code that switches
// GL_FRAMEBUFFER_SRGB elsewhere would put this record out of step.
void set_gl_srgb(bool on)
{
  if (gl_srgb_on == on)
    return;
  if (on)
    glEnable(GL_FRAMEBUFFER_SRGB);
  else
    glDisable(GL_FRAMEBUFFER_SRGB);
  gl_srgb_on = on;
}

bool states_equal(const RenderTargetState &a, const RenderTargetState &b)
{
  // The low eight bits mark the colour slots in use and 0x100 the depth slot. DEPTH_FLAG lies
  // outside the mask, so changing it alone does not rebind.
  if ((a.flags & 0x1FF) != (b.flags & 0x1FF))
    return false;
  const RenderTargetSlot &da = a.slots[RenderTargetState::DEPTH_SLOT], &db = b.slots[RenderTargetState::DEPTH_SLOT];
  if (a.depthUsed() && da.tex != db.tex)
    return false;
  if (da.layer != db.layer)
    return false;
  if ((a.flags & 0xFF) && (a.slots[0].tex == nullptr) != (b.slots[0].tex == nullptr))
    return false;
  // Textures left on unused slots do not count. The flags are equal by now, so testing a's used
  // bits covers b as well.
  for (int i = 0; i < RenderTargetState::MAX_COLOR; i++)
    if (a.colorUsed(i) &&
        (a.slots[i].tex != b.slots[i].tex || a.slots[i].level != b.slots[i].level || a.slots[i].layer != b.slots[i].layer))
      return false;
  return true;
}

void generate_target_mips()
{
  FboDesc &d = fbo_desc;
  // Cleared at the end, so the same mips are not made again when nothing was drawn in between.
  if (!d.written)
    return;
  for (int i = d.first; i <= d.last && i < 8; i++)
    if (BaseTex *t = d.color[i].tex)
      if (t->cflg & TEXCF_GENERATEMIPS)
        drv3d_gl3::gen_texture_mips(t);
  if (d.depthAttached && d.depthTex && (d.depthTex->cflg & TEXCF_GENERATEMIPS))
    drv3d_gl3::gen_texture_mips(d.depthTex);
  d.written = false;
}

void flush_targets()
{
  // Must come before the description changes: afterwards it names the new targets, and the ones
  // just drawn into would keep stale lower levels.
  generate_target_mips();
  FboDesc &d = fbo_desc;
  if (!(rts.flags & 0x1FF))
    DRV_ERROR("no render target set!");
  else
  {
    if (rts.colorUsed(0) && !rts.slots[0].tex)
    {
      // The reset also drops attachments on slots 1 to 7, which cannot be combined with the back
      // buffer here.
      reset_fbo_desc(d);
      if (drv.srgb)
        set_gl_srgb(bb_srgb_write);
    }
    else
    {
      // Every slot follows the record; set_desc_colour leaves equal attachments alone.
      for (int i = 0; i < RenderTargetState::MAX_COLOR; i++)
      {
        const RenderTargetSlot &s = rts.slots[i];
        if (rts.colorUsed(i) && s.tex)
        {
          BaseTex *g = get_tex_gl(s.tex);
          if (i == 0 && drv.srgb)
            set_gl_srgb((g->cflg & TEXCF_SRGBWRITE) != 0);
          int kind = kind_of(s.tex);
          // A 2D texture has no layers, and passing 0 keeps a leftover layer number from looking
          // like a new attachment.
          set_desc_colour(d, i, kind, g, kind == FBO_TEX2D ? 0 : s.layer, s.level);
        }
        else
        {
          if (rts.colorUsed(i) && gl_srgb_on)
            set_gl_srgb(false);
          set_desc_colour(d, i, FBO_EMPTY, nullptr, 0, 0);
        }
      }
    }
    const RenderTargetSlot &ds = rts.slots[RenderTargetState::DEPTH_SLOT];
    // Set after the colours, because reset_fbo_desc turns depthAttached on even when the record
    // asks for no depth.
    d.depthAttached = rts.depthUsed();
    if (rts.depthUsed() && ds.tex)
    {
      BaseTex *g = get_tex_gl(ds.tex);
      switch (ds.tex->restype())
      {
        case RES3D_ARRTEX:
          d.depthKind = FBO_DEPTH_ARRAY, d.depthTex = g, d.depthLayer = ds.layer, d.depthLevel = ds.level;
          break;
        case RES3D_CUBETEX:
          d.depthKind = FBO_DEPTH_CUBE, d.depthTex = g, d.depthLayer = ds.layer, d.depthLevel = ds.level;
          break;
        case RES3D_VOLTEX: break;
        default: d.depthKind = FBO_DEPTH_TEX2D, d.depthTex = g, d.depthLayer = 0, d.depthLevel = ds.level; break;
      }
    }
    else if (rts.depthUsed())
      d.depthKind = FBO_DEPTH_ZBUFFER, d.depthTex = nullptr, d.depthLayer = d.depthLevel = 0;
  }
  // The record counts as applied even when this fails, so an unchanged record is not tried again
  // at the next draw. last_flush_result keeps reporting the failure until another flush replaces
  // it.
  last_flush_result = find_or_create_fbo(d);
  changed = 0;
  applied_rts = rts;
  applied_bb_srgb = bb_srgb_write;
}

// A colour target on slot 0 takes the place of the depth target: the back buffer's depth
// buffer or none.
void drop_depth_target(bool use_backbuffer_depth)
{
  // An empty slot means the shared depth buffer while DEPTH_USED is set, and no depth once it is
  // clear.
  rts.slots[RenderTargetState::DEPTH_SLOT] = RenderTargetSlot{};
  if (use_backbuffer_depth)
    rts.flags = (rts.flags | RenderTargetState::DEPTH_USED) & ~uint32_t(RenderTargetState::DEPTH_FLAG);
  else
    rts.flags &= ~uint32_t(RenderTargetState::DEPTH_USED);
}

// Puts tex (null: nothing) on a colour slot; slot 0 resets the viewport.
void put_color_target(int slot, BaseTexture *tex, int level, int layer)
{
  if (tex)
  {
    rts.slots[slot] = RenderTargetSlot{tex, uint8_t(level), uint16_t(layer)};
    rts.flags |= RenderTargetState::COLOR_USED_0 << slot;
  }
  else
  {
    // Null switches the slot off. It does not select the back buffer, which is slot 0 with its
    // used bit set and a null texture.
    rts.slots[slot] = RenderTargetSlot{};
    rts.flags &= ~(uint32_t(RenderTargetState::COLOR_USED_0) << slot);
  }
  if (slot == 0)
    viewport_reset();
}

// Height used to turn rows over. It is read from fbo_desc, so it is right once flush_targets has
// filled that in.
int desc_height()
{
  int w = 0, h = 0;
  if (!desc_texture_size(fbo_desc, w, h))
    h = drv.height;
  return h > 0 ? h : 1;
}
} // namespace

void scale_to_view(int &x, int &y, int &w, int &h)
{
  if (drv.width <= 0 || drv.height <= 0 || drv.viewW <= 0 || drv.viewH <= 0)
    return;
  if (drv.viewW != drv.width)
  {
    // The product is made in 64 bits so it cannot overflow, and dividing last keeps precision: x
    // 100 in a back buffer 1280 wide becomes 200 in a view 2560 wide.
    x = int(int64_t(x) * drv.viewW / drv.width);
    w = int(int64_t(w) * drv.viewW / drv.width);
  }
  if (drv.viewH != drv.height)
  {
    y = int(int64_t(y) * drv.viewH / drv.height);
    h = int(int64_t(h) * drv.viewH / drv.height);
  }
}

void back_buffer_resized()
{
  // A texture target does not change size with the back buffer, so its viewport is kept.
  if (!rit)
    viewport_reset();
}

bool render_into_texture() { return rit; }
bool backbuffer_is_color0() { return rts.colorUsed(0) && !rts.slots[0].tex; }
void invalidate_render_target_state() { mark_changed(); }
const RenderTargetState &requested_render_targets() { return rts; }

// Needed when fbo_desc or GL's binding changed without the record: the comparison alone would find
// equal records and skip the bind.
void force_render_target_rebind()
{
  force_rebind = true;
  mark_changed();
}

bool set_backbuffer_srgb_write(bool on)
{
  bool prev = bb_srgb_write;
  if (prev != on)
  {
    bb_srgb_write = on;
    mark_changed();
  }
  // The previous setting, so a caller can put it back.
  return prev;
}

bool flush_render_targets()
{
  if (changed & 1)
  {
    // The back buffer's sRGB setting matters while it is colour 0. With a texture there,
    // TEXCF_SRGBWRITE of that texture decides instead.
    bool same = states_equal(rts, applied_rts) && !(backbuffer_is_color0() && bb_srgb_write != applied_bb_srgb);
    if (same && !force_rebind)
      changed = 0;
    else
    {
      force_rebind = false;
      flush_targets();
    }
  }
  // A draw follows, so the current targets count as written and get their mips at the next target
  // change. It stands after flush_targets, which clears the flag for the old targets.
  fbo_desc.written = true;

  if (!vp_state.viewportApplied)
  {
    int h = desc_height();
    int x = vp_state.x, w = vp_state.w, vh = vp_state.h;
    // GL counts rows from the bottom, so a back buffer viewport is turned over: height 720, y 10
    // and h 100 give 610. In a texture y stays as given.
    int y = rit ? vp_state.y : h - vp_state.y - vp_state.h;
    // Scaling comes after the flip, because the flip works in back buffer units and not in view
    // units.
    if (backbuffer_is_color0())
      scale_to_view(x, y, w, vh);
    GlStateRecord &A = applied_state(state_slot());
    // Compares the final values, after flip and scale. Until viewportKnown is set for this
    // context, the stored ones mean nothing and both calls are made.
    if (!A.viewportKnown || A.glViewport[0] != x || A.glViewport[1] != y || A.glViewport[2] != w || A.glViewport[3] != vh)
    {
      glViewport(x, y, w, vh);
      A.glViewport[0] = x, A.glViewport[1] = y, A.glViewport[2] = w, A.glViewport[3] = vh;
    }
    if (!A.viewportKnown || !(A.glDepthRange[0] == vp_state.minz && A.glDepthRange[1] == vp_state.maxz))
    {
      glDepthRange(vp_state.minz, vp_state.maxz);
      A.glDepthRange[0] = vp_state.minz, A.glDepthRange[1] = vp_state.maxz;
    }
    A.viewportKnown = true;
    vp_state.viewportApplied = true;
  }
  if (!vp_state.clipApplied)
  {
    // Bit i stands for clip distance i: a mask of 0x05 enables 0 and 2 and disables 1, 3, 4 and 5.
    for (int i = 0; i < 6; i++)
      if (vp_state.clipMask & (1 << i))
        glEnable(GL_CLIP_DISTANCE0 + i);
      else
        glDisable(GL_CLIP_DISTANCE0 + i);
    vp_state.clipApplied = true;
  }
  return last_flush_result;
}

void get_texture_level_size(int &w, int &h, BaseTexture *tex, int level)
{
  if (tex)
    level_size(tex, level, w, h);
  else
    w = drv.width, h = drv.height;
}

// Looks at what was last flushed, not at requests made since. The search ends at the first empty
// slot, so a target behind a gap gives -1.
int find_bound_render_target(BaseTex *tex, int level)
{
  for (int i = 0; i < RenderTargetState::MAX_COLOR; i++)
  {
    const RenderTargetSlot &s = applied_rts.slots[i];
    if (!s.tex)
      return -1;
    // FORGOTTEN is ruled out first, since it is no real object for get_tex_gl to work on.
    if (s.tex != FORGOTTEN && get_tex_gl(s.tex) == tex && s.level == level)
      return i;
  }
  return -1;
}

// Call this while tex is still alive, because its driver object is looked up here to find it in
// fbo_desc.
void forget_texture_in_render_targets(BaseTexture *tex)
{
  if (!tex)
    return;
  BaseTex *g = get_tex_gl(tex);
  bool desc_reset = false;
  if (fbo_desc.depthTex == g)
    reset_fbo_desc(fbo_desc), desc_reset = true;
  // Depth falls back to the shared depth buffer, whereas a colour slot holding the texture is
  // switched off below.
  if (rts.depthUsed() && rts.slots[RenderTargetState::DEPTH_SLOT].tex == tex)
    d3d::set_backbuffer_depth();
  for (int i = 0; i < RenderTargetState::MAX_COLOR; i++)
  {
    if (fbo_desc.color[i].tex == g)
      reset_fbo_desc(fbo_desc), desc_reset = true;
    if (rts.colorUsed(i) && rts.slots[i].tex == tex)
      d3d::set_render_target(i, nullptr, 0, true);
    // A later texture may be created at the same address. With the old pointer kept here,
    // states_equal would take the two for one and skip the bind.
    if (applied_rts.colorUsed(i) && applied_rts.slots[i].tex == tex)
      applied_rts.slots[i].tex = FORGOTTEN;
  }
  if (applied_rts.slots[RenderTargetState::DEPTH_SLOT].tex == tex)
    applied_rts.slots[RenderTargetState::DEPTH_SLOT].tex = FORGOTTEN;
  // A reset description must be filled again from the whole record at the next flush.
  if (desc_reset)
    force_render_target_rebind();
}

void reset_render_target_and_state()
{
  // No target is in use after this, so a flush before one is set logs an error.
  rts.flags = 0;
  mark_changed();
  bb_srgb_write = false;
  // Changes the record without a GL call. It matches a new context, where GL_FRAMEBUFFER_SRGB
  // starts off.
  gl_srgb_on = false;
  applied_bb_srgb = false;
  applied_rts = RenderTargetState{};
  reset_render_state_defaults();
}
} // namespace drv3d_gl

using namespace drv3d_gl;

namespace d3d
{
// A depth texture goes to the depth slot whatever slot was given, and the colour slot keeps what
// it had. A null texture switches the colour slot off.
bool set_render_target(int slot, BaseTexture *tex, int level, bool use_backbuffer_depth)
{
  check_state_thread();
  if (slot < 0 || slot >= RenderTargetState::MAX_COLOR)
  {
    DRV_ERROR("invalid render target slot %d", slot);
    return false;
  }
  bool depth_format = tex && is_depth_texture(tex);
  if (tex && !depth_format && !is_rtarget(tex))
  {
    DRV_ERROR("can't set_render_target with non rtarget texture, <%s>", tex->getTexName());
    return false;
  }
  mark_changed();
  // Done before the new target is placed, so that a depth texture passed here overwrites this
  // choice. Clearing slot 0 leaves the depth target alone.
  if (tex && slot == 0)
    drop_depth_target(use_backbuffer_depth);
  if (depth_format)
    return set_depth(tex, false);
  put_color_target(slot, tex, level, 0);
  return true;
}

// Picks one face, slice or layer, so a plain 2D texture is refused. Null is accepted and switches
// the slot off.
bool set_render_target(int slot, BaseTexture *tex, int layer, int level, bool use_backbuffer_depth)
{
  check_state_thread();
  if (slot < 0 || slot >= RenderTargetState::MAX_COLOR)
  {
    DRV_ERROR("invalid render target slot %d", slot);
    return false;
  }
  if (tex)
  {
    int type = tex->restype();
    if ((type != RES3D_CUBETEX && type != RES3D_VOLTEX && type != RES3D_ARRTEX) || !is_rtarget(tex))
    {
      DRV_ERROR("can't set_render_target with non rtarget texture");
      return false;
    }
  }
  mark_changed();
  if (tex && slot == 0)
    drop_depth_target(use_backbuffer_depth);
  put_color_target(slot, tex, level, layer);
  return true;
}

bool set_default_render_target()
{
  check_state_thread();
  rts.slots[0] = RenderTargetSlot{};
  rts.slots[RenderTargetState::DEPTH_SLOT] = RenderTargetSlot{};
  // Drops the eight colour bits and both depth bits, then sets colour 0 (0x001) and depth (0x100).
  // With null textures these mean the back buffer and its depth buffer.
  rts.flags = (rts.flags & ~0x3FFu) | 0x101u;
  mark_changed();
  vp_state.x = vp_state.y = 0;
  vp_state.w = int16_t(drv.width);
  vp_state.h = int16_t(drv.height);
  vp_state.sx = vp_state.sy = 0;
  vp_state.sw = int16_t(drv.width);
  vp_state.sh = int16_t(drv.height);
  vp_state.viewportApplied = vp_state.scissorApplied = false;
  // Set directly because viewport_reset is not called here. Left true, the flush would not turn
  // the back buffer's viewport over.
  rit = false;
  return true;
}

// Attaches level 0 of tex. Null means no depth at all, unlike set_backbuffer_depth, which selects
// the shared buffer.
bool set_depth_layer(BaseTexture *tex, int layer, bool flag)
{
  check_state_thread();
  RenderTargetSlot &ds = rts.slots[RenderTargetState::DEPTH_SLOT];
  if (tex)
  {
    ds = RenderTargetSlot{tex, 0, uint16_t(layer)};
    rts.flags =
      (rts.flags & ~0x300u) | RenderTargetState::DEPTH_USED | (flag ? uint32_t(RenderTargetState::DEPTH_FLAG) : 0u);
  }
  else
  {
    ds = RenderTargetSlot{};
    rts.flags &= ~uint32_t(RenderTargetState::DEPTH_USED);
  }
  mark_changed();
  viewport_reset();
  return true;
}

bool set_depth(BaseTexture *tex, bool flag) { return set_depth_layer(tex, 0, flag); }

bool set_backbuffer_depth()
{
  check_state_thread();
  rts.slots[RenderTargetState::DEPTH_SLOT] = RenderTargetSlot{};
  rts.flags = (rts.flags | RenderTargetState::DEPTH_USED) & ~uint32_t(RenderTargetState::DEPTH_FLAG);
  mark_changed();
  viewport_reset();
  return true;
}

void get_render_target_state(RenderTargetState &out) { out = rts; }

// Viewport and scissor are not part of the record and are reset to the whole target, so a caller
// with its own values sets them after this call.
bool set_render_target_state(const RenderTargetState &state)
{
  check_state_thread();
  mark_changed();
  rts = state;
  mark_changed();
  viewport_reset();
  return true;
}

bool get_target_size(int &w, int &h)
{
  target_size(w, h);
  return true;
}

// Takes y from the top left; the flip waits for the flush, when the target's height is known.
bool set_viewport(int x, int y, int w, int h, float minz, float maxz)
{
  vp_state.x = int16_t(x);
  vp_state.y = int16_t(y);
  vp_state.w = int16_t(w);
  vp_state.h = int16_t(h);
  vp_state.minz = minz;
  vp_state.maxz = maxz;
  vp_state.viewportApplied = vp_state.scissorApplied = false;
  return true;
}

bool get_viewport(int &x, int &y, int &w, int &h, float &minz, float &maxz)
{
  x = vp_state.x, y = vp_state.y, w = vp_state.w, h = vp_state.h;
  minz = vp_state.minz, maxz = vp_state.maxz;
  return true;
}

bool set_scissor(int x, int y, int w, int h)
{
  if (x != vp_state.sx || y != vp_state.sy || w != vp_state.sw || h != vp_state.sh)
  {
    vp_state.sx = int16_t(x);
    vp_state.sy = int16_t(y);
    vp_state.sw = int16_t(w);
    vp_state.sh = int16_t(h);
    vp_state.viewportApplied = vp_state.scissorApplied = false;
  }
  return true;
}

// Separate from the scissor rectangle: changing targets or switching the scissor off leaves it in
// place until clear_draw_limit.
bool set_draw_limit(int x, int y, int w, int h)
{
  vp_state.limited = true;
  vp_state.lx = int16_t(x), vp_state.ly = int16_t(y);
  // A negative size becomes 0, an empty box.
  vp_state.lw = int16_t(w > 0 ? w : 0), vp_state.lh = int16_t(h > 0 ? h : 0);
  vp_state.scissorApplied = false;
  return true;
}

bool clear_draw_limit()
{
  vp_state.limited = false;
  vp_state.scissorApplied = false;
  return true;
}

bool enable_scissor(bool on)
{
  if (on)
    requested_state.switches |= SW_SCISSOR;
  else
  {
    // Switching off also discards the rectangle. Switching on again without a new set_scissor
    // therefore covers the whole target of that moment, not the old box.
    requested_state.switches &= ~SW_SCISSOR;
    int w = 0, h = 0;
    target_size(w, h);
    vp_state.sx = vp_state.sy = 0;
    vp_state.sw = int16_t(w);
    vp_state.sh = int16_t(h);
    vp_state.scissorApplied = false;
  }
  return true;
}
} // namespace d3d
