// The draw context: state, clip stack, transform, staging of quads and the hand-over into the
// render cache.
#include "internal/fontsInternal.h"
#include "internal/guiGlobals.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_renderTarget.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <gui/vx_guiDrawContext.h>
#include "internal/guiRenderCache.h"
#include <gui/vx_guiShader.h>
#include <gui/vx_fonts.h>
#include <osApiWrappers/vx_critSec.h>

#include <math.h>
#include <stdint.h>
#include <string.h>

namespace StdGuiRender
{
namespace
{
// Turns drawing calls into vertices and ordered commands in the render cache, and draws the
// recorded batch at the end. Setters change renderState and raise dirtyFlags; quads are staged in
// quadBuffer through alloc_quads, and flush_data hands them on, to the batcher for slot 0 or
// straight to a slot's buffers, before new state is recorded. A pass opens with start_render and
// closes with end_pass, with viewports nested in between. Transforms take pixels to quarter pixels
// on the CPU, and their inverse yields the clip bounds used for culling.
constexpr float EMPTY_BOUND = 8.5070587e37f; // the float with bits 0x7E7FFFFF
constexpr float TINY = 1.0f / 8388608.0f;    // 2^-23

// A capture's runs are (texture id, quad count) pairs of 16-bit values, the form a replay reads.
// An id that does not fit is refused: the capture is marked and keeps no run for it, so a
// replay never binds a truncated id.
void capture_texture_run(QuadCapture &cap, int id)
{
  if (!cap.runs || cap.refused)
    return;
  if (id < INT16_MIN || id > INT16_MAX)
  {
    logerr("captured string: texture id %d does not fit a 16-bit run; the capture is dropped", id);
    cap.refused = true;
    return;
  }
  Tab<int16_t> &runs = *cap.runs;
  // Runs hold id and count side by side, so size - 2 is the id of the last run, and setting the
  // same texture again goes on with that run. Five quads of texture 7 and two untextured ones give
  // 7, 5, -1, 2.
  if (runs.empty() || runs[runs.size() - 2] != int16_t(id))
  {
    runs.push_back(int16_t(id));
    runs.push_back(0);
  }
}

// Adds n quads to the current run; a full run continues in a new run of the same texture.
void count_captured_quads(QuadCapture &cap, int n)
{
  if (!cap.runs || cap.refused || cap.runs->empty())
    return;
  Tab<int16_t> &runs = *cap.runs;
  while (n > 0)
  {
    // 40,000 quads of texture 7 become the runs 7, 32767 and 7, 7233.
    int room = INT16_MAX - runs.back();
    if (room == 0)
    {
      int16_t id = runs[runs.size() - 2];
      runs.push_back(id);
      runs.push_back(0);
      continue;
    }
    int k = n < room ? n : room;
    runs.back() = int16_t(runs.back() + k);
    n -= k;
  }
}

// Compares the edges alone; the empty and emitted flags may differ.
bool same_rect(const ViewportRecord &a, const ViewportRecord &b)
{
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void mul_transform(float m[6], const float g[6])
{
  // m = m x g, both with an implied third row (0, 0, 1).
  float r[6];
  // g acts on a point first and the old m after it. The result is built in r because m is still
  // being read.
  r[0] = m[0] * g[0] + m[1] * g[3];
  r[1] = m[0] * g[1] + m[1] * g[4];
  r[2] = m[0] * g[2] + m[1] * g[5] + m[2];
  r[3] = m[3] * g[0] + m[4] * g[3];
  r[4] = m[3] * g[1] + m[4] * g[4];
  r[5] = m[3] * g[2] + m[4] * g[5] + m[5];
  memcpy(m, r, sizeof(r));
}
} // namespace

// A determinant near zero has no usable inverse and yields zeros, which collapses the clip bounds
// to the origin. Building the result in r allows out to be m itself.
void inverse_transform(const float m[6], float out[6])
{
  float det = m[0] * m[4] - m[1] * m[3];
  float k = (det > 4e-19f || det < -4e-19f) ? 1.f / det : 0.f;
  float r[6] = {m[4] * k, -m[1] * k, (m[1] * m[5] - m[4] * m[2]) * k, -m[3] * k, m[0] * k, (m[3] * m[2] - m[0] * m[5]) * k};
  memcpy(out, r, sizeof(r));
}

// Scales pixels to quarter pixels and adds 0.5, so that the floorf in make_vertex rounds to the
// nearest: x = 10.3 gives 41.7, stored as 41, or 10.25 pixels.
void init_identity_transform(float m[6])
{
  const float id[6] = {4, 0, 0.5f, 0, 4, 0.5f};
  memcpy(m, id, sizeof(id));
}

void make_transform_from_axes(float out[6], const Point2 &ax, const Point2 &ay, const Point2 &o)
{
  out[0] = 4 * ax.x;
  out[1] = 4 * ay.x;
  out[2] = o.x + 0.5f;
  out[3] = 4 * ax.y;
  out[4] = 4 * ay.y;
  out[5] = o.y + 0.5f;
}

// Turns the x axis by angle and the y axis by angle + skew about (cx, cy). The offsets keep the
// centre in place: it comes out at 4 cx + 0.5 and 4 cy + 0.5, as under the identity.
void make_rotation(float out[6], float cx, float cy, float angle, float skew)
{
  float c1 = cosf(angle), s1 = sinf(angle), c2 = cosf(angle + skew), s2 = sinf(angle + skew);
  out[0] = 4 * c1;
  out[1] = -4 * s2;
  out[2] = 4 * cx - 4 * c1 * cx + 4 * s2 * cy + 0.5f;
  out[3] = 4 * s1;
  out[4] = 4 * c2;
  out[5] = 4 * cy - 4 * c2 * cy - 4 * s1 * cx + 0.5f;
}

// Takes the quarter-pixel scale and the rounding offset out, or puts them in. The identity row 4,
// 0, 0.5 becomes 1, 0, 0 in pixels.
void convert_transform(const float in[6], float out[6], bool to_pixels)
{
  if (to_pixels)
  {
    float r[6] = {in[0] * 0.25f, in[1] * 0.25f, in[2] * 0.25f - 0.125f, in[3] * 0.25f, in[4] * 0.25f,
      in[5] * 0.25f - 0.125f};
    memcpy(out, r, sizeof(r));
  }
  else
  {
    float r[6] = {in[0] * 4, in[1] * 4, in[2] * 4 + 0.5f, in[3] * 4, in[4] * 4, in[5] * 4 + 0.5f};
    memcpy(out, r, sizeof(r));
  }
}

static void order_corners(ViewportRecord &r)
{
  if (r.left > r.right)
  {
    float t = r.left;
    r.left = r.right;
    r.right = t;
  }
  if (r.top > r.bottom)
  {
    float t = r.top;
    r.top = r.bottom;
    r.bottom = t;
  }
}

// Intersects r (ordered) with a non-empty overlapping clip; otherwise r becomes empty.
static void intersect_clip(const ViewportRecord &clip, ViewportRecord &r)
{
  // Rectangles that just touch count as overlapping, so the result can have zero width or height
  // without being marked empty; set_viewport checks for that itself.
  if (!clip.empty && clip.left <= r.right && r.bottom >= clip.top && r.left <= clip.right && r.top <= clip.bottom)
  {
    r.left = fmaxf(r.left, clip.left);
    r.top = fmaxf(r.top, clip.top);
    r.right = fminf(r.right, clip.right);
    r.bottom = fminf(r.bottom, clip.bottom);
    r.empty = 0;
  }
  else
    r = ViewportRecord::make_empty();
}

bool clip_rect(const ViewportRecord &clip, ViewportRecord &r)
{
  order_corners(r);
  intersect_clip(clip, r);
  return r.empty != 0;
}

// Compares the fields that matter in the mode at hand: mask rows when a mask is set, effect
// settings when the font effect is on, texture and blend mode when it is off. The z mode and the
// second font texture are not part of the key.
bool GuiRenderState::keyEquals(const GuiRenderState &o) const
{
  if (fontFxEnabled != o.fontFxEnabled || maskTexture != o.maskTexture)
    return false;
  if (maskTexture != -1)
  {
    const Point3 *a = &maskMatrixLine0, *b = &o.maskMatrixLine0;
    const Point3 *c = &maskMatrixLine1, *d = &o.maskMatrixLine1;
    if (!(a->x == b->x && a->y == b->y && a->z == b->z && c->x == d->x && c->y == d->y && c->z == d->z))
      return false;
  }
  if (fontFxEnabled)
    return fontTexture == o.fontTexture && fontFxType == o.fontFxType && fontFxColor == o.fontFxColor &&
           fontFxScale == o.fontFxScale && fontFxOfsX == o.fontFxOfsX && fontFxOfsY == o.fontFxOfsY;
  return texture == o.texture && textureParam == o.textureParam && fontTexture == o.fontTexture && blendMode == o.blendMode;
}

// Copies every field keyEquals can look at, whether or not the current mode uses it. A field added
// to one of the two belongs in the other.
void GuiRenderState::copyKeyFrom(const GuiRenderState &o)
{
  fontFxType = o.fontFxType;
  fontFxColor = o.fontFxColor;
  fontFxScale = o.fontFxScale;
  fontFxOfsX = o.fontFxOfsX;
  fontFxOfsY = o.fontFxOfsY;
  blendMode = o.blendMode;
  texture = o.texture;
  textureParam = o.textureParam;
  fontTexture = o.fontTexture;
  maskTexture = o.maskTexture;
  maskMatrixLine0 = o.maskMatrixLine0;
  maskMatrixLine1 = o.maskMatrixLine1;
  fontFxEnabled = o.fontFxEnabled;
}

DrawContext::DrawContext() { update_clip_bounds(); }

DrawContext::~DrawContext()
{
  delete renderCache;
  renderCache = nullptr;
}

void DrawContext::construct()
{
  delete renderCache;
  renderCache = new GuiRenderCache;
  // The cache holds a pointer to this context's extState, which flush_state reads each time it
  // records the slot's settings.
  renderCache->slotExtState[0] = &extState;
  quadCapture = nullptr;
  logicalWidth = physHeight = physWidth = 0;
  pixelAspect = 1.f;
  targetViewport = {};
  targetSize = Point2();
  targetScale = targetScaleInv = Point2(1, 1);
  renderStarted = false;
  bufferSlot = -1;
  batchIndex = -1;
  currentShader = nullptr;
  penPos = Point2();
  clipRect = defaultClipRect = ViewportRecord::make_empty();
  glyphScaleX = 1.f;
  glyphTexId = -1;
  halfTexelU = halfTexelV = 0.5f / 1024;
  vertexStride = 1;
  quadCapacity = 0;
  quadCount = 0;
  pendingQuads = 0;
  rawLayer = 0;
  viewportStack.clear();
  reset_transform();
  renderState.reset();
  extState.reset();
  dirtyFlags = DIRTY_ALL;
  color = E3DCOLOR(0xFFFFFFFFu);
  vertexFlags[0] = vertexFlags[1] = 1;
  fontId = -1;
  font = nullptr;
  opaqueBlendMode = 0;
  fontTextureMode = 0;
  update_clip_bounds();
}

void DrawContext::destroy()
{
  // Flushes through the cache, so it has to come before the delete.
  select_buffer_slot(-1);
  delete renderCache;
  renderCache = nullptr;
  viewportStack.reset();
  drawList.release();
}

// Unlike destroy, this keeps the viewport stack and the draw list.
void DrawContext::close()
{
  renderStarted = false;
  select_buffer_slot(-1);
  currentShader = nullptr;
  delete renderCache;
  renderCache = nullptr;
}

bool DrawContext::create_buffer_slot(int slot, GuiShader *shader, int quads, int extra, const char *name)
{
  if (!renderCache)
    return false;
  GuiShader *sh = shader ? shader : default_shader_ptr();
  const GuiChannel *ch = nullptr;
  int n = 0;
  if (sh)
    sh->channels(ch, n);
  else
    ch = gui_vertex_channels(n);
  bool ok = renderCache->create_buffers(slot, ch, n, quads, extra, name);
  // A slot whose buffers could not be made is left without a default shader.
  if (slot >= 0 && slot < GuiRenderCache::MAX_SLOTS)
    renderCache->slotDefaultShader[slot] = ok ? sh : nullptr;
  return ok;
}

// Keeps the pointer and reads through it at later flushes, so the object must live as long as the
// slot uses it. Null makes flush_state fall back to the context's extState.
void DrawContext::set_slot_ext_state(int slot, GuiExtState *state)
{
  if (renderCache && slot >= 0 && slot < GuiRenderCache::MAX_SLOTS)
    renderCache->slotExtState[slot] = state;
}

void DrawContext::refresh_screen_metrics()
{
  RenderTargetState rts;
  d3d::get_render_target_state(rts);
  // A colour target that is in use but has no texture is the back buffer, whose pixel aspect comes
  // from the driver.
  bool back_buffer = rts.colorUsed(0) && !rts.slots[0].tex;
  pixelAspect = back_buffer ? d3d::get_pixel_aspect_ratio(true) : get_default_pixel_aspect();
  int x = 0, y = 0, w = 0, h = 0;
  float zn = 0, zf = 1;
  d3d::get_viewport(x, y, w, h, zn, zf);
  targetViewport = {x, y, w, h, zn, zf};
  physWidth = w;
  physHeight = h;
  logicalWidth = int(ceilf(w * pixelAspect));
  // Horizontal values are stretched by the pixel aspect and vertical ones are not: x = 100 and w =
  // 800 at aspect 1.5 give 150 to 1350.
  defaultClipRect.left = x * pixelAspect;
  defaultClipRect.top = float(y);
  defaultClipRect.right = (x + w) * pixelAspect;
  defaultClipRect.bottom = float(y + h);
  defaultClipRect.empty = 0;
  defaultClipRect.emitted = 0;
  if (defaultClipRect.left >= defaultClipRect.right || defaultClipRect.top >= defaultClipRect.bottom)
    defaultClipRect = ViewportRecord::make_empty();
  targetSize = Point2(defaultClipRect.right - defaultClipRect.left, defaultClipRect.bottom - defaultClipRect.top);
  targetScale = targetScaleInv = Point2(1, 1);
}

void DrawContext::set_target(int w, int h, float pa)
{
  pixelAspect = pa;
  physWidth = w;
  physHeight = h;
  logicalWidth = int(ceilf(w * pa));
  targetViewport = {0, 0, w, h, 0.f, 1.f};
  if (w * pa > 0 && h > 0)
  {
    defaultClipRect.left = defaultClipRect.top = 0;
    defaultClipRect.right = w * pa;
    defaultClipRect.bottom = float(h);
    defaultClipRect.empty = 0;
    defaultClipRect.emitted = 0;
  }
  else
    defaultClipRect = ViewportRecord::make_empty();
  // The logical width is rounded up to a whole number and the scale makes up for it: w = 1001 at
  // aspect 1.1 gives 1101.1, a size of 1102 and a scale of about 0.9992. A zero size gets scale 1,
  // which avoids dividing by zero.
  targetSize = Point2(ceilf(w * pa), float(h));
  float sx = fabsf(targetSize.x) < TINY ? 1.f : (defaultClipRect.right - defaultClipRect.left) / targetSize.x;
  float sy = fabsf(targetSize.y) < TINY ? 1.f : (defaultClipRect.bottom - defaultClipRect.top) / targetSize.y;
  targetScale = Point2(sx, sy);
  targetScaleInv = Point2(fabsf(sx) < TINY ? 0.f : 1.f / sx, fabsf(sy) < TINY ? 0.f : 1.f / sy);
}

void DrawContext::reset_state_for_pass()
{
  reset_transform();
  renderState.reset();
  extState.reset();
  rawLayer = 0;
  currentShader = nullptr;
  // Makes the select_buffer_slot(0) that follows in start_render do its work instead of returning
  // early because the slot is unchanged.
  bufferSlot = -1;
  fontId = -1;
  font = nullptr;
  spacing = monoWidth = 0;
  opaqueBlendMode = 0;
  fontTextureMode = 0;
  penPos = Point2();
  color = E3DCOLOR(0xFFFFFFFFu);
  vertexFlags[0] = vertexFlags[1] = 1;
}

int DrawContext::start_render()
{
  if (viewportStack.size() != 0)
    VX_FATAL("you must call StdGuiRender::end_render() before new StdGuiRender::start_render()!");
  glyphScaleX = pixelAspect;
  // Coordinates within a pass start at 0, 0; the target's own position goes to the cache as an
  // offset.
  renderCache->viewportOffset = Point2(defaultClipRect.left, defaultClipRect.top);
  renderCache->viewportScale = targetScale;
  renderCache->viewportPixelAspect = pixelAspect;
  if (0 < targetSize.x && 0 < targetSize.y)
  {
    clipRect.left = clipRect.top = 0;
    clipRect.right = targetSize.x;
    clipRect.bottom = targetSize.y;
    clipRect.empty = 0;
  }
  else
    clipRect = ViewportRecord::make_empty();
  clipRect.emitted = 1;
  viewportStack.push_back(clipRect);
  int batch = renderCache->begin_batch();
  // Leftovers from outside the pass are dropped here, since the flush inside apply_viewport would
  // otherwise record them in the new batch.
  pendingQuads = 0;
  quadCount = 0;
  dirtyFlags = 0;
  apply_viewport(clipRect);
  viewportStack[0] = clipRect;
  reset_state_for_pass();
  select_buffer_slot(0, false);
  spacing = monoWidth = 0;
  fontId = -1;
  font = nullptr;
  if (get_font_count() > 0)
    set_font(0, 0, 0);
  renderCache->batcher.currentState = renderState;
  renderCache->renderStates.push_back(renderState);
  // Makes the first flush record the state again, with whatever setters have changed since the
  // push above.
  dirtyFlags = DIRTY_ALL;
  renderStarted = true;
  return batch;
}

int DrawContext::start_render_keep()
{
  batchIndex = start_render();
  return batchIndex;
}

// Pairs with end_render, which releases the context and then the lock. end_pass_and_draw releases
// neither, so it goes with start_render_keep.
int DrawContext::start_render_locked()
{
  gui_render_lock.lock();
  d3d::lock_main_context();
  return start_render_keep();
}

void DrawContext::end_pass()
{
  // The base viewport pushed by start_render must be the one entry left.
  if (viewportStack.size() != 1)
    VX_FATAL("set_viewport/restore_viewport mismatch! left %d viewports in the stack!", int(viewportStack.size() - 1));
  viewportStack.clear();
  // Flushes the last quads, which has to happen while the batch is still open.
  select_buffer_slot(-1);
  renderStarted = false;
  renderCache->end_batch();
}

void DrawContext::end_pass_and_draw()
{
  end_pass();
  draw_batch_only(batchIndex);
  batchIndex = -1;
}

void DrawContext::end_render()
{
  end_pass();
  draw_batch(batchIndex);
  batchIndex = -1;
  d3d::unlock_main_context();
  // The update comes after the batch is drawn and still under gui_render_lock, so no other locked
  // pass can run meanwhile.
  if (!is_dyn_update_manual())
    update_dyn_fonts_if_requested();
  gui_render_lock.unlock();
}

void DrawContext::draw_batch(int batch)
{
  // The inscription cache draws no pass of its own into a blurred atlas (it has no blur shader),
  // so there is no inscription pre-pass to draw first.
  draw_batch_only(batch);
}

void DrawContext::draw_batch_only(int batch)
{
  int x = 0, y = 0, w = 0, h = 0;
  float zn = 0, zf = 1;
  d3d::get_viewport(x, y, w, h, zn, zf);
  // Read again here because apply_viewport overwrites targetViewport with clip rectangles while a
  // pass is recorded.
  targetViewport = {x, y, w, h, zn, zf};
  int tw = 0, th = 0;
  d3d::get_target_size(tw, th);
  d3d::set_viewport(0, 0, tw, th, 0.f, 1.f);
  const GuiShaderSystem &sys = get_gui_shader_system();
  int saved_block = sys.get_block_of_layer ? sys.get_block_of_layer(2) : -1;
  renderCache->draw_batch(batch, tw, th);
  if (sys.set_block)
    sys.set_block(saved_block, 2, true);
  d3d::set_viewport(targetViewport.x, targetViewport.y, targetViewport.w, targetViewport.h, targetViewport.minz,
    targetViewport.maxz);
}

void DrawContext::select_buffer_slot(int slot, bool force)
{
  if (slot == bufferSlot && !force)
    return;
  // Staged quads go out first, as flush_data picks their route by the old bufferSlot.
  if (renderCache)
    flush_data(true);
  GuiRenderState &rs = renderState;
  if (rs.fontFxType || rs.fontFxColor || rs.fontFxScale || rs.fontFxOfsX || rs.fontFxOfsY)
  {
    rs.fontFxType = 0;
    rs.fontFxColor = 0;
    rs.fontFxScale = 0;
    rs.fontFxOfsX = rs.fontFxOfsY = 0;
    rs.fxGlyphTexIndex = -1;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
  if (rs.fontTex2 != -1)
  {
    if (renderCache)
      flush_data(true);
    rs.fontTex2 = -1;
    rs.fontTex2ScaleU = rs.fontTex2ScaleV = 32;
    rs.fontTex2OfsV = 0;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
  else if (rs.fontTex2OfsV != 0 || rs.fontTex2ScaleU != 32 || rs.fontTex2ScaleV != 32)
  {
    rs.fontTex2ScaleU = rs.fontTex2ScaleV = 32;
    rs.fontTex2OfsV = 0;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
  if (slot >= 0 && renderCache && slot < GuiRenderCache::MAX_SLOTS)
  {
    bufferSlot = slot;
    currentShader = renderCache->slotShader[slot] ? renderCache->slotShader[slot] : renderCache->slotDefaultShader[slot];
    renderState.reset();
    opaqueBlendMode = 0;
    // The colour survives a slot change, so a translucent one needs its blending set again after
    // the reset.
    if (color.a() < 0xFF)
      renderState.blendMode = 1;
    dirtyFlags |= DIRTY_ALL;
    vertexStride = uint8_t(renderCache->slots[slot].stride > 0 ? renderCache->slots[slot].stride : 16);
    // Staging is reckoned as 1024 bytes: with 16-byte vertices a quad takes 64, which leaves room
    // for 16 quads.
    quadCapacity = 1024 / (4 * vertexStride);
    renderCache->select_slot(slot, currentShader);
  }
  else
  {
    bufferSlot = -1;
    currentShader = nullptr;
  }
}

void DrawContext::set_shader(int slot, GuiShader *shader)
{
  if (!renderCache || slot < 0 || slot >= GuiRenderCache::MAX_SLOTS)
    return;
  GuiShader *sh = shader ? shader : renderCache->slotDefaultShader[slot];
  if (sh)
    renderCache->check_shader_channels(slot, sh);
  renderCache->slotShader[slot] = shader;
  // The slot number is unchanged, so force is needed for the new shader to be picked up. This also
  // resets the render state.
  if (slot == bufferSlot)
    select_buffer_slot(slot, true);
}

void DrawContext::set_color(const E3DCOLOR &c)
{
  color = c;
  // Alpha is the top byte, so the test holds just for alpha 0xFF: 0xFF102030 takes
  // opaqueBlendMode, 0xFE102030 takes mode 1.
  int want = c.u > 0xFEFFFFFFu ? opaqueBlendMode : 1;
  if (renderState.blendMode != want)
  {
    renderState.blendMode = want;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
}

// Lasts until the next set_color or change of texture, since those choose a mode themselves.
void DrawContext::set_blend_mode(int mode)
{
  if (renderState.blendMode != mode)
  {
    renderState.blendMode = mode;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
}

void DrawContext::set_texture(int id, int param, bool font_tex)
{
  if (quadCapture)
    capture_texture_run(*quadCapture, id);
  // The pair ends up as 1, 1 without a texture, 0, 1 with an ordinary one and 1, 0 with a font
  // texture.
  vertexFlags[0] = 1;
  vertexFlags[1] = font_tex ? 0 : 1;
  if (!font_tex && id != -1)
    vertexFlags[0] = 0;
  GuiRenderState &rs = renderState;
  bool changed = false;
  if (!font_tex)
  {
    if (id != rs.texture || param != rs.textureParam)
    {
      rs.texture = id;
      rs.textureParam = param;
      // Texels can be translucent themselves, so from here on opaque colours blend as well.
      opaqueBlendMode = 1;
      rs.blendMode = 1;
      changed = true;
    }
  }
  else if (id != rs.fontTexture)
  {
    rs.fontTexture = id;
    rs.textureParam = param;
    opaqueBlendMode = 1;
    rs.blendMode = 1;
    changed = true;
  }
  fontTextureMode = font_tex;
  uint8_t fx = font_tex && rs.fontFxType != 0;
  if (rs.fontFxEnabled != fx)
  {
    rs.fontFxEnabled = fx;
    changed = true;
  }
  // Binding one kind of texture clears the other, so at most one of texture and fontTexture stays
  // set and keyEquals sees no stale difference.
  if (!font_tex)
  {
    if (rs.fontTexture != -1)
    {
      rs.fontTexture = -1;
      changed = true;
    }
  }
  else if (rs.texture != -1 || rs.textureParam != -1)
  {
    rs.texture = -1;
    rs.textureParam = -1;
    changed = true;
  }
  if (changed)
    dirtyFlags |= DIRTY_RENDER_STATE;
}

void DrawContext::unbind_texture()
{
  if (quadCapture)
    capture_texture_run(*quadCapture, -1);
  vertexFlags[0] = vertexFlags[1] = 1;
  GuiRenderState &rs = renderState;
  bool changed = false;
  if (rs.texture != -1 || rs.textureParam != -1)
  {
    rs.texture = -1;
    rs.textureParam = -1;
    opaqueBlendMode = 1;
    rs.blendMode = 1;
    changed = true;
  }
  fontTextureMode = 0;
  if (rs.fontFxEnabled)
  {
    rs.fontFxEnabled = 0;
    changed = true;
  }
  if (rs.fontTexture != -1)
  {
    rs.fontTexture = -1;
    changed = true;
  }
  if (changed)
    dirtyFlags |= DIRTY_RENDER_STATE;
}

void DrawContext::use_solid_colour()
{
  const GuiRenderState &rs = renderState;
  if (rs.texture != -1 || rs.fontTexture != -1 || fontTextureMode || vertex_flags_word() != GUI_VFLAGS_SOLID)
    unbind_texture();
}

void DrawContext::use_own_texture()
{
  const GuiRenderState &rs = renderState;
  // Binding a font texture sets texture to -1, so shapes drawn after text get the solid colour and
  // not an earlier texture.
  if (rs.texture == -1)
    use_solid_colour();
  else if (fontTextureMode || rs.fontTexture != -1 || vertex_flags_word() != GUI_VFLAGS_TEXTURED)
    set_texture(rs.texture, rs.textureParam, false);
}

void DrawContext::set_mask(int mask_tex, const Point3 &r0, const Point3 &r1)
{
  GuiRenderState &rs = renderState;
  const Point3 &a = rs.maskMatrixLine0, &b = rs.maskMatrixLine1;
  if (rs.maskTexture != mask_tex || !(a.x == r0.x && a.y == r0.y && a.z == r0.z) ||
      !(b.x == r1.x && b.y == r1.y && b.z == r1.z))
  {
    rs.maskTexture = mask_tex;
    rs.maskMatrixLine0 = r0;
    rs.maskMatrixLine1 = r1;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
}

void DrawContext::set_z_mode(uint8_t write_to_z, uint8_t test_depth)
{
  if (renderState.writeToZ != write_to_z || renderState.testDepth != test_depth)
  {
    renderState.writeToZ = write_to_z;
    renderState.testDepth = test_depth;
    dirtyFlags |= DIRTY_RENDER_STATE;
  }
}

// Returns the previous id so that a caller can put it back. An unknown id leaves no font selected,
// though the new spacing is kept.
int DrawContext::set_font(int id, int16_t sp, int16_t mono)
{
  int prev = fontId;
  spacing = sp;
  monoWidth = mono;
  FontRecord *f = get_font(id);
  if (!f)
  {
    font = nullptr;
    fontId = -1;
  }
  else
  {
    font = f;
    fontId = id;
  }
  return prev;
}

// Carries the clip rectangle back into the caller's coordinates, so visibility can be tested
// before points are transformed. It must run after a change to clipRect or invTransform. Under a
// rotation the box around the four corners is larger than the clip, so a quad may pass and still
// lie outside. A clip from 0 to 100 under the identity gives -0.125 to 99.875.
void DrawContext::update_clip_bounds()
{
  if (clipRect.empty)
  {
    clipBounds[0] = clipBounds[1] = EMPTY_BOUND;
    clipBounds[2] = clipBounds[3] = -EMPTY_BOUND;
    return;
  }
  const float xs[2] = {clipRect.left * 4, clipRect.right * 4}, ys[2] = {clipRect.top * 4, clipRect.bottom * 4};
  const float *m = invTransform;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (int i = 0; i < 4; i++)
  {
    float x = xs[i & 1], y = ys[i >> 1];
    float tx = m[0] * x + m[1] * y + m[2], ty = m[3] * x + m[4] * y + m[5];
    if (i == 0 || tx < x0)
      x0 = tx;
    if (i == 0 || tx > x1)
      x1 = tx;
    if (i == 0 || ty < y0)
      y0 = ty;
    if (i == 0 || ty > y1)
      y1 = ty;
  }
  clipBounds[0] = x0;
  clipBounds[1] = y0;
  clipBounds[2] = x1;
  clipBounds[3] = y1;
}

void DrawContext::set_viewport(float l, float t, float r, float b)
{
  // clipRect may have been recorded after its copy went on the stack, so the mark is carried over
  // for restore_viewport to find.
  if (clipRect.emitted && viewportStack.size() > 0)
    viewportStack.back().emitted = 1;
  ViewportRecord e;
  e.left = l;
  e.top = t;
  e.right = r;
  e.bottom = b;
  e.empty = 0;
  order_corners(e);
  intersect_clip(clipRect, e);
  if (!e.empty)
  {
    // Edges go down to whole physical pixels: at aspect 1 and scale 1, 10.7 to 20.9 becomes 10 to
    // 20, while 10.2 to 10.8 shrinks to nothing and is made empty.
    e.left = floorf(e.left * targetScale.x / pixelAspect) * pixelAspect * targetScaleInv.x;
    e.right = floorf(e.right * targetScale.x / pixelAspect) * pixelAspect * targetScaleInv.x;
    e.top = floorf(e.top * targetScale.y) * targetScaleInv.y;
    e.bottom = floorf(e.bottom * targetScale.y) * targetScaleInv.y;
    if (e.left >= e.right || e.top >= e.bottom)
      e = ViewportRecord::make_empty();
  }
  e.emitted = 0;
  // Pushed even when the clip does not change, so that a matching restore_viewport has an entry to
  // pop.
  viewportStack.push_back(e);
  if (same_rect(clipRect, e))
    return;
  clipRect = e;
  apply_viewport(clipRect);
}

void DrawContext::apply_viewport(ViewportRecord &r)
{
  if (r.empty)
  {
    clipBounds[0] = clipBounds[1] = EMPTY_BOUND;
    clipBounds[2] = clipBounds[3] = -EMPTY_BOUND;
    return;
  }
  flush_data(true);
  targetViewport = {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top), 0.f, 1.f};
  GuiViewportEntry v = {r.left, r.top, r.right - r.left, r.bottom - r.top};
  Tab<GuiViewportEntry> &vps = renderCache->viewports;
  if (vps.empty() || !(vps.back() == v))
    vps.push_back(v);
  r.emitted = 1;
  update_clip_bounds();
}

void DrawContext::restore_viewport()
{
  if (viewportStack.size() < 2)
    return;
  viewportStack.pop_back();
  // If the clip being left was recorded, the nearest recorded one below it is applied again.
  // clipRect is replaced after that, since the flush inside apply_viewport still has to test the
  // old clip.
  if (clipRect.emitted)
  {
    for (int64_t i = viewportStack.size() - 1; i >= 0; i--)
      if (viewportStack[i].emitted)
      {
        apply_viewport(viewportStack[i]);
        break;
      }
  }
  ViewportRecord &top = viewportStack.back();
  if (!same_rect(top, clipRect))
    clipRect = top;
  // Needed once more because apply_viewport worked out the bounds from the clip being left.
  update_clip_bounds();
}

void DrawContext::update_inverse() { inverse_transform(transform, invTransform); }

void DrawContext::reset_transform()
{
  init_identity_transform(transform);
  // The inverse of the identity written out; it has to follow init_identity_transform if that
  // changes.
  const float inv[6] = {0.25f, 0, -0.125f, 0, 0.25f, -0.125f};
  memcpy(invTransform, inv, sizeof(inv));
  const float rot[4] = {1, 1, 0, 0};
  memcpy(extState.fontTex2Rot, rot, sizeof(rot));
  update_clip_bounds();
}

// m is stored as it is, so it must be in quarter pixels with the 0.5 offset; convert_transform
// brings a pixel matrix into that form.
void DrawContext::set_transform(const float m[6])
{
  memcpy(transform, m, sizeof(transform));
  const float rot[4] = {1, 1, 0, 0};
  memcpy(extState.fontTex2Rot, rot, sizeof(rot));
  update_inverse();
  update_clip_bounds();
}

void DrawContext::set_transform_axes(const Point2 &ax, const Point2 &ay, const Point2 &o, bool multiply)
{
  if (!multiply)
    make_transform_from_axes(transform, ax, ay, o);
  else
  {
    const float g[6] = {ax.x, ay.x, o.x, ax.y, ay.y, o.y};
    mul_transform(transform, g);
  }
  update_inverse();
  update_clip_bounds();
}

void DrawContext::set_rotation(bool multiply, float cx, float cy, float angle, float skew)
{
  float c1 = cosf(angle), s1 = sinf(angle), c2 = cosf(angle + skew), s2 = sinf(angle + skew);
  if (!multiply)
    make_rotation(transform, cx, cy, angle, skew);
  else
  {
    // Leaves out the factor 4 and the 0.5, because the current transform already holds them.
    const float r[6] = {c1, -s2, cx - c1 * cx + s2 * cy, s1, c2, cy - c2 * cy - s1 * cx};
    mul_transform(transform, r);
  }
  // sum equals cos(skew), the determinant of the turn. The four values are the entries of its
  // inverse, the diagonal first; no turn gives 1, 1, 0, 0.
  float sum = s1 * s2 + c1 * c2;
  float k = (sum > 4e-19f || sum < -4e-19f) ? 1.f / sum : 0.f;
  extState.fontTex2Rot[0] = c2 * k;
  extState.fontTex2Rot[1] = c1 * k;
  extState.fontTex2Rot[2] = s2 * k;
  extState.fontTex2Rot[3] = -s1 * k;
  update_inverse();
  update_clip_bounds();
}

void DrawContext::get_transform(float out[6], bool pixel_units) const
{
  if (pixel_units)
    convert_transform(transform, out, true);
  else
    memcpy(out, transform, sizeof(transform));
}

// Returns room for 4n vertices that the caller must fill. The pointer holds until the next call
// that allocates or flushes, and outside a capture n must not exceed quadCapacity.
GuiVertex *DrawContext::alloc_quads(int n)
{
  if (quadCapture && quadCapture->vertices)
  {
    Tab<GuiVertex> &v = *quadCapture->vertices;
    int64_t need = v.size() + 4 * int64_t(n);
    if (need > v.capacity())
    {
      int64_t cap = v.capacity() + v.capacity() / 2;
      v.reserve(cap > need ? cap : (need > 4 ? need : 4));
    }
    GuiVertex *p = v.data() + v.append_default(4 * int64_t(n));
    count_captured_quads(*quadCapture, n);
    return p;
  }
  // Staged quads share one state, so a pending change sends them off before new ones are added.
  if (dirtyFlags || quadCount + n > quadCapacity)
    flush_data(false);
  int old = quadCount;
  quadCount = uint8_t(quadCount + n);
  return reinterpret_cast<GuiVertex *>(quadBuffer + vertexStride * 4 * old);
}

bool DrawContext::write_quads(const GuiVertex *quads, int n)
{
  if (!renderCache || renderCache->curSlot < 0)
    return false;
  GuiRenderCache::BufferSlot &s = renderCache->slots[renderCache->curSlot];
  return s.append_quads(quads, n);
}

void DrawContext::flush_state()
{
  renderCache->batcher.currentState = renderState;
  if (dirtyFlags & DIRTY_RENDER_STATE)
    renderCache->renderStates.push_back(renderState);
  if ((dirtyFlags & DIRTY_EXT_STATE) && bufferSlot >= 0)
  {
    // The settings are copied at this moment, so later changes to the source leave entries already
    // recorded as they were.
    GuiExtState *src = renderCache->slotExtState[bufferSlot];
    renderCache->extStates.push_back(src ? *src : extState);
  }
  dirtyFlags = 0;
}

// Staged quads are handed over first, under the old state; then open commands are closed, and
// flush_state records the new state last. Changing that order would draw quads with the state of
// those after them. With an empty clip the staged quads are dropped.
void DrawContext::flush_data(bool end_batch)
{
  if (!renderCache)
    return;
  if (!clipRect.empty && quadCount > 0)
  {
    const GuiVertex *q = reinterpret_cast<const GuiVertex *>(quadBuffer);
    // Slot 0 goes through the batcher unless a raw layer is on. Other quads are written straight
    // to the buffers and counted until a command covers them.
    if (!rawLayer && bufferSlot == 0)
      renderCache->batcher.add_quads_boxed(q, quadCount);
    else if (write_quads(q, quadCount))
      pendingQuads += quadCount;
  }
  // A full staging buffer alone ends no command, so quads of the same state can gather into one.
  if (!dirtyFlags && !end_batch)
  {
    quadCount = 0;
    return;
  }
  if (pendingQuads > 0)
  {
    renderCache->add_command(GuiRenderCache::ADD_QUADS, pendingQuads);
    pendingQuads = 0;
  }
  if (end_batch && bufferSlot == 0)
    renderCache->batcher.flush();
  flush_state();
  quadCount = 0;
}

void DrawContext::render_quads(const GuiVertex *quads, int n)
{
  // Keeps these quads behind those staged earlier and records any pending state.
  flush_data(true);
  if (n < 1 || clipRect.empty)
    return;
  if (!rawLayer && bufferSlot == 0)
  {
    // The batcher takes at most what fits its pages per call; it splits larger submissions.
    renderCache->batcher.add_quads_boxed(quads, n);
  }
  else if (write_quads(quads, n))
    renderCache->add_command(GuiRenderCache::ADD_QUADS, n);
}

void DrawContext::begin_raw_layer()
{
  // Must precede the switch, since flush_data chooses between batcher and buffers by rawLayer.
  flush_data(true);
  rawLayer = 1;
}

void DrawContext::draw_faces(const GuiVertex *verts, int nv, const uint32_t *indices, int nf)
{
  if (!rawLayer)
  {
    logerr("draw_faces requires raw_layer clause");
    return;
  }
  if (nv <= 0 || clipRect.empty)
    return;
  flush_data(true);
  if (renderCache->curSlot < 0)
    return;
  GuiRenderCache::BufferSlot &s = renderCache->slots[renderCache->curSlot];
  int ni = 3 * nf;
  // Faces go in whole or not at all, so no indices are stored without their vertices.
  if (s.vertexUsed + nv > s.vertexCapacity || s.indexUsed + ni > s.indexCapacity)
  {
    s.report_overflow(nv, ni);
    return;
  }
  if (!s.vertexData || !s.indexData)
    return;
  // verts is read with the slot's stride, so the data must have the slot's vertex layout. The
  // indices are copied unchanged.
  memcpy(s.vertexData + size_t(s.vertexUsed) * s.stride, verts, size_t(nv) * s.stride);
  memcpy(s.indexData + s.indexUsed, indices, size_t(ni) * sizeof(uint32_t));
  s.vertexUsed += nv;
  s.indexUsed += ni;
  renderCache->add_command(GuiRenderCache::ADD_FACES, nf);
}

void DrawContext::draw_faces_anywhere(const GuiVertex *verts, int nv, const uint32_t *indices, int nf)
{
  uint8_t was = rawLayer;
  if (!was)
    begin_raw_layer();
  draw_faces(verts, nv, indices, nf);
  // Nothing is staged at this point, so the flag can go back without another flush.
  rawLayer = was;
}

void DrawContext::draw_prim(int prim_type, int n, const GuiVertex *verts)
{
  if (!rawLayer)
  {
    logerr("draw_prim requires raw_layer clause");
    return;
  }
  if (n < 1 || clipRect.empty)
    return;
  flush_data(true);
  // Type 3, the line strip, is the one kind drawn; others end here after the flush.
  if (prim_type != 3 || renderCache->curSlot < 0)
    return;
  GuiRenderCache::BufferSlot &s = renderCache->slots[renderCache->curSlot];
  // n segments need n + 1 vertices, so n = 4 requires five free places.
  if (s.vertexCapacity - s.vertexUsed <= n)
  {
    s.report_overflow(n + 1, 0);
    return;
  }
  if (!s.vertexData || !s.indexData)
    return;
  memcpy(s.vertexData + size_t(s.vertexUsed) * s.stride, verts, size_t(n + 1) * s.stride);
  s.vertexUsed += n + 1;
  renderCache->add_command(GuiRenderCache::ADD_LINE_STRIP, n);
}

bool DrawContext::bbox_visible(float x0, float y0, float x1, float y1) const
{
  // Written as negations so that NaN is refused along with reversed corners.
  if (!(x0 <= x1) || !(y0 <= y1))
    return false;
  return !(x0 > clipBounds[2] || x1 < clipBounds[0] || y0 > clipBounds[3] || y1 < clipBounds[1]);
}

bool DrawContext::quad_visible(const Point2 &p0, const Point2 &p1, const Point2 &p2, const Point2 &p3) const
{
  float x0 = fminf(fminf(p0.x, p1.x), fminf(p2.x, p3.x)), x1 = fmaxf(fmaxf(p0.x, p1.x), fmaxf(p2.x, p3.x));
  float y0 = fminf(fminf(p0.y, p1.y), fminf(p2.y, p3.y)), y1 = fmaxf(fmaxf(p0.y, p1.y), fmaxf(p2.y, p3.y));
  // fminf and fmaxf skip NaN, so a quad with one such corner would otherwise be judged by the
  // remaining ones.
  if (p0.x != p0.x || p1.x != p1.x || p2.x != p2.x || p3.x != p3.x || p0.y != p0.y || p1.y != p1.y || p2.y != p2.y ||
      p3.y != p3.y)
    return false;
  return bbox_visible(x0, y0, x1, y1);
}

void DrawContext::add_user_command(int value, void *a, void *b)
{
  flush_data(true);
  renderCache->add_user_command(value, a, b);
  flush_data(true);
}

// Stored in the render cache, so the handler is lost when construct, close or destroy deletes that
// cache.
void DrawContext::set_user_command_handler(UserCommandHandler handler, void *data)
{
  if (!renderCache)
    return;
  renderCache->userCommandHandler = handler;
  renderCache->userCommandData = data;
}

// Discards staged and pending quads without drawing them. The clip, the viewport stack, the font
// and dirtyFlags stay as they are.
void DrawContext::clear_draw_state()
{
  reset_transform();
  renderState.reset();
  extState.reset();
  color = E3DCOLOR(0xFFFFFFFFu);
  vertexFlags[0] = vertexFlags[1] = 1;
  opaqueBlendMode = 0;
  fontTextureMode = 0;
  penPos = Point2();
  quadCount = 0;
  pendingQuads = 0;
  rawLayer = 0;
}

void DrawContext::reset_draw_state()
{
  if (renderCache)
    renderCache->reset_frame();
  clear_draw_state();
  dirtyFlags = DIRTY_ALL;
}

void DrawContext::make_vertex(GuiVertex &v, float x, float y, float u, float tv, uint32_t col, uint32_t flags) const
{
  const float *m = transform;
  float px = floorf(m[0] * x + m[1] * y + m[2]);
  float py = floorf(m[3] * x + m[4] * y + m[5]);
  // Positions stop at the ends of the 16-bit range, about 8,191 pixels either way, instead of
  // wrapping to the opposite side.
  v.x = int16_t(px >= 32767.f ? 32767 : (px <= -32768.f ? -32768 : int(px)));
  v.y = int16_t(py >= 32767.f ? 32767 : (py <= -32768.f ? -32768 : int(py)));
  if (px != px)
    v.x = 0;
  if (py != py)
    v.y = 0;
  v.color = col;
  // One unit is 4096 steps, so 0.5 becomes 2048. The range is -8 to just below 8, and values
  // beyond it wrap: 8 turns into -8.
  v.u = int16_t(int32_t(int64_t(floorf(u * 4096.f + 0.5f))));
  v.v = int16_t(int32_t(int64_t(floorf(tv * 4096.f + 0.5f))));
  v.flag0 = int16_t(flags & 0xFFFF);
  v.flag1 = int16_t(flags >> 16);
}
} // namespace StdGuiRender
