// The base element: background, frames, content clip, visibility and hit tests.
#include <vxGUI/vxGuiElemBase.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>
#include "internal/guiCoord.h"

#include <memory/vx_memBase.h>

#include <math.h>
#include <new>

namespace vxgui
{
namespace
{
// Draws an element's background picture and frames, and remembers the clip rectangle it was last
// drawn in. Properties are read into flags, colours and pictures, a size change turns the
// background insets into texture scales, and drawing uses the results. The shared state is
// clipRect, refreshed from the renderer's viewport while drawing; the hit tests and fixed
// positioning read it later, so they reflect the last draw. beginContentClip and endContentClip
// must be called as a pair, with the clip settings unchanged in between.
int16_t clamp16(float v)
{
  // Written as a negated comparison so that NaN also lands here; converting NaN or an out-of-range
  // float to int16_t is undefined.
  if (!(v > -32768.f))
    return -32768;
  if (v > 32767.f)
    return 32767;
  return int16_t(v);
}

// A coordinate property rounded: absent and invalid give their own values.
int rounded_coord(Object *obj, int prop, int absent, int invalid)
{
  const char *s = obj->finalProps().getStr(prop);
  if (!s)
    return absent;
  float v[4];
  // An empty list and an invalid first coordinate are treated alike; only the first value counts.
  if (parse_coord_list(obj->scene ? obj->scene->calc : nullptr, obj, s, v) < 1 || v[0] == COORD_INVALID)
    return invalid;
  return checked_coord(v[0], obj, prop);
}
} // namespace

// The step is truncated toward zero, so 10 to 20 at 0.55 gives 10 + int(5.5) = 15, and 20 to 10
// gives 20 - 5 = 15.
int blend_int(int from, int to, float t) { return from + int(float(to - from) * t); }

E3DCOLOR blend_color(E3DCOLOR from, E3DCOLOR to, float t)
{
  return E3DCOLOR(uint8_t(blend_int(from.r(), to.r(), t)), uint8_t(blend_int(from.g(), to.g(), t)),
    uint8_t(blend_int(from.b(), to.b(), t)), uint8_t(blend_int(from.a(), to.a(), t)));
}

// Raw memory for a saved state, which callers fill by placement new. It is released without
// running a destructor, so a record must not own anything.
void *alloc_state_record(size_t size) { return memalloc_default(size); }
void free_state_record(void *state)
{
  if (state)
    memfree_default(state);
}

RendElemBase::RendElemBase() : backgroundBlend(1), backgroundAlign(ALIGN_CENTER)
{
  x = y = -777;
  background.owner = this;
}

RendElemBase::~RendElemBase() { release_gui_picture(&background); }

// Keeps the viewport as left, top, right, bottom, clamped because clipRect holds 16-bit values.
void RendElemBase::storeViewport()
{
  float v[4];
  gui_renderer().get_viewport(v);
  for (int i = 0; i < 4; i++)
    clipRect[i] = clamp16(v[i]);
}

// Refreshes clipRect as a side effect, so asking about visibility also updates what the hit tests
// use.
bool RendElemBase::isRectVisible(int x0, int y0, int x1, int y1)
{
  storeViewport();
  int l = clipRect[0], t = clipRect[1], r = clipRect[2], b = clipRect[3];
  // Either end lies inside, or the span covers the whole viewport. With a viewport of 0 to 100, a
  // span of -10 to 110 has both ends outside and passes only by the last test; one starting at 100
  // fails, as the right edge is exclusive.
  bool in_x = (l <= x0 && x0 < r) || (l <= x1 && x1 < r) || (x0 <= l && x1 >= r);
  bool in_y = (t <= y0 && y0 < b) || (t <= y1 && y1 < b) || (y0 <= t && y1 >= b);
  return in_x && in_y;
}

bool RendElemBase::isSelfVisible() { return isRectVisible(x, y, x + w, y + h); }

void *RendElemBase::saveState()
{
  return new (alloc_state_record(sizeof(RendElemBaseState))) RendElemBaseState{backgroundColor};
}

void RendElemBase::blendStates(Object *obj, const void *from, const void *to, float t)
{
  const RendElemBaseState *a = static_cast<const RendElemBaseState *>(from);
  const RendElemBaseState *b = static_cast<const RendElemBaseState *>(to);
  // A blend needs both ends; with one record absent the current colour stays.
  if (!a || !b)
    return;
  backgroundColor = blend_color(a->backgroundColor, b->backgroundColor, t);
  if (obj)
    obj->dynProps.setInt(PROP_BACKGROUND_COLOR, int(backgroundColor.u));
}

void RendElemBase::freeState(void *state) { free_state_record(state); }

void RendElemBase::drawBackground(int opacity)
{
  if (!w || !h || is_relem_culled(this, 64))
    return;
  const float p0[2] = {float(x), float(y)}, p1[2] = {float(x + w), float(y + h)};
  if (!(flags & RE_BACKGROUND_OFF))
  {
    IGuiRenderer &r = gui_renderer();
    E3DCOLOR c = backgroundColor;
    if (opacity != 100)
    {
      r.set_blend_mode(1);
      c = scale_color(c, opacity);
    }
    // A colour whose packed value is zero skips the picture only; the frames below are still
    // drawn.
    if (c.u)
    {
      Point2 uv0(0, 0), uv1(1, 1);
      // Without a picture id the texture coordinates stay 0 to 1, the whole texture.
      if (background.pictureId != -1)
        gui_picture_source().get_picture_tex_and_uv(background.pictureId, uv0, uv1);
      r.set_color(c);
      r.set_texture(background.textureId);
      r.set_blend_mode(backgroundBlend);
      const float u0[2] = {uv0.x, uv0.y}, u1[2] = {uv1.x, uv1.y}, size[2] = {float(w), float(h)};
      // backgroundPosUv holds the left and top scales first, then right and bottom; here the
      // second pair is passed first.
      draw_picture(backgroundMode(), p0, p1, backgroundPos, u0, u1, &backgroundPosUv[2], &backgroundPosUv[0], size,
        background.size, backgroundAlign);
      // Back to mode 1, so the background's own blend mode does not carry over to the frames.
      r.set_blend_mode(1);
    }
  }
  drawBorders(p0, p1);
}

// The focus frame comes second and so lies over the border where they overlap.
void RendElemBase::drawBorders(const float p0[2], const float p1[2])
{
  if ((flags & RE_BORDER) && borderColor.u)
    draw_frame(p0, p1, borderOffset, borderColor);
  if ((flags & RE_FOCUS_FRAME) && focusColor.u)
    draw_frame(p0, p1, focusPadding, focusColor);
}

void RendElemBase::updatePictureScale()
{
  float size[2] = {background.size[0], background.size[1]};
  if (background.pictureId != -1)
  {
    Point2 s;
    // When the source can't give a size, the previous scales are kept.
    if (!gui_picture_source().get_picture_size(background.pictureId, s))
      return;
    size[0] = s.x;
    size[1] = s.y;
  }
  scale_by_picture_size(size, backgroundPos, &backgroundPosUv[0], &backgroundPosUv[2]);
}

// A visible zone dimension of -1 means unset; setting just one is enough to clip.
bool RendElemBase::clipsContent() const
{
  return (flags & RE_CLIP_CONTENT) || visibleZoneSize[0] != -1 || visibleZoneSize[1] != -1;
}

void RendElemBase::beginContentClip()
{
  if (!clipsContent())
    return;
  IPoint2i inner = getInnerSize();
  float l = float(visibleZoneLt[0] + x + padding[0]);
  float t = float(visibleZoneLt[1] + y + padding[1]);
  // With no visible zone its left offset is -1, so the extra 2 widens the clip by one pixel on
  // both sides: x 10, padding 5 and inner width 100 give 14 to 116 around content at 15 to 115.
  float r = l + float(visibleZoneSize[0] != -1 ? visibleZoneSize[0] : inner.x) + 2;
  float b = t + float(visibleZoneSize[1] != -1 ? visibleZoneSize[1] : inner.y) + 2;
  // Sorting the edges keeps the rectangle ordered even when a size is negative.
  gui_renderer().set_viewport(fminf(l, r), fminf(t, b), fmaxf(l, r), fmaxf(t, b));
}

void RendElemBase::endContentClip()
{
  // Must precede the restore: clipRect then holds the area the content was clipped to, not the
  // outer viewport.
  storeViewport();
  if (clipsContent())
    gui_renderer().restore_viewport();
}

bool RendElemBase::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  int kind = obj ? obj->dynProps.getInt(PROP_POSITION, POS_STATIC) : POS_STATIC;
  if (kind != POS_FIXED && kind != POS_FIXED_COLUMN && kind != POS_FIXED_ROW)
    return IRenderElem::updatePos(origin, obj, margin_x, margin_y);
  // Fixed kinds start from the viewport the element was last drawn in (its parent's content),
  // or from the parent's own one when this element clips its content.
  IPoint2i ref{0, 0};
  // An element that clips its content has its own content area in clipRect after drawing, so using
  // it here would place the element relative to itself. Without a parent element the reference
  // stays 0, 0.
  if (!(flags & RE_CLIP_CONTENT))
    ref = getClipMin();
  else if (obj->parent && obj->parent->re)
    ref = obj->parent->re->getClipMin();
  int o[2] = {ref.x, ref.y};
  // A fixed column holds its x and follows the layout in y; a fixed row does the opposite.
  if (kind == POS_FIXED_COLUMN)
    o[1] = origin[1];
  else if (kind == POS_FIXED_ROW)
    o[0] = origin[0];
  return IRenderElem::updatePos(o, obj, margin_x, margin_y);
}

bool RendElemBase::calcSize(Object *obj)
{
  bool changed = calcSizeFromProps(obj);
  if (!obj)
    return changed;
  int hi, lo;
  // The high half is the horizontal value and the low half the vertical one. Absent properties
  // reset to -1, so a zone that was removed stops clipping.
  if (obj->dynProps.getHiLo16(PROP_VZ_SIZE, hi, lo))
    visibleZoneSize[0] = hi, visibleZoneSize[1] = lo;
  else
    visibleZoneSize[0] = visibleZoneSize[1] = -1;
  if (obj->dynProps.getHiLo16(PROP_VZ_LT, hi, lo))
    visibleZoneLt[0] = hi, visibleZoneLt[1] = lo;
  else
    visibleZoneLt[0] = visibleZoneLt[1] = -1;
  borderOffset = rounded_coord(obj, PROP_BORDER_OFFSET, 0, 0);
  // An absent padding gives 1, but one that can't be parsed gives 0.
  focusPadding = uint8_t(rounded_coord(obj, PROP_FOCUS_PADDING, 1, 0));
  backgroundAlign = uint8_t(align_by_name(obj->finalProps().getStr(PROP_BACKGROUND_ALIGN)));
  return changed;
}

void RendElemBase::attach(Object *obj)
{
  // A second element takes over the clip rectangle of the object's other one, so hit tests and
  // fixed positions have a usable area before its first draw.
  if (obj && obj->re2 && obj->re2 != this)
  {
    IPoint2i mn = obj->re2->getClipMin(), mx = obj->re2->getClipMax();
    clipRect[0] = int16_t(mn.x), clipRect[1] = int16_t(mn.y), clipRect[2] = int16_t(mx.x), clipRect[3] = int16_t(mx.y);
  }
  readProps(obj);
}

void RendElemBase::sizeChanged(Object *obj)
{
  if (obj)
    read_sides_prop4(obj, PROP_BACKGROUND_POSITION, PROP_BACKGROUND_POSITION_LEFT, PROP_BACKGROUND_POSITION_TOP,
      PROP_BACKGROUND_POSITION_RIGHT, PROP_BACKGROUND_POSITION_BOTTOM, backgroundPos);
  // Runs after the insets are read, because the scales are computed from them.
  updatePictureScale();
}

// The point must also lie in the last drawn clip area, so scrolled-out parts don't react. Unlike
// in isRectVisible, the right and bottom edges count as inside.
bool RendElemBase::isPointInside(int px, int py)
{
  return IRenderElem::isPointInside(px, py) && px >= clipRect[0] && px <= clipRect[2] && py >= clipRect[1] &&
         py <= clipRect[3];
}

bool RendElemBase::isPointNear(int px, int py, int tol)
{
  return px >= clipRect[0] - tol && px <= clipRect[2] + tol && py >= clipRect[1] - tol && py <= clipRect[3] + tol &&
         IRenderElem::isPointNear(px, py, tol);
}

void RendElemBase::readProps(Object *obj)
{
  IRenderElem::readProps(obj);
  // A frozen element keeps its present colours, flags and picture.
  if (!obj || (flags & RE_FROZEN))
    return;
  const StProps &p = obj->finalProps();
  if (p.isStrOfs(PROP_BORDER, KW_YES))
    flags |= RE_BORDER;
  else
    flags &= ~uint32_t(RE_BORDER);
  int cf = p.getInt(PROP_COLOR_FACTOR, 255);
  // Clamped before narrowing, so 300 becomes 255 rather than wrapping to 44. It must be set before
  // the colour reads below, which all take it.
  colorFactor = uint8_t(cf < 0 ? 0 : cf > 255 ? 255 : cf);
  backgroundColor = read_color_prop(obj, PROP_BACKGROUND_COLOR, 0, 0, 0, 0, colorFactor);
  focusColor = read_color_prop(obj, PROP_FOCUS_COLOR, 255, 0, 0, 100, colorFactor);
  // The focus frame needs both the selected state and the property, so it goes away once
  // properties are read again after deselection.
  if ((obj->stateFlags() & OS_SELECTED) && p.isStrOfs(PROP_SELECTED_BORDER, KW_YES))
    flags |= RE_FOCUS_FRAME;
  else
    flags &= ~uint32_t(RE_FOCUS_FRAME);
  borderColor = read_color_prop(obj, PROP_BORDER_COLOR, 0, 0, 0, 255, colorFactor);
  // The picture mode lives in bits 24 to 27 of flags; mode 2 is stored as 0x02000000 and the other
  // bits are kept.
  flags = (flags & ~0x0F000000u) | uint32_t(picture_mode_by_keyword(p.getStrOfs(PROP_BACKGROUND_REPEAT))) << 24;
  int blend = 1;
  read_picture_prop(obj, PROP_BACKGROUND_IMAGE, PROP_BACKGROUND_SVG_SIZE, &background, &blend);
  backgroundBlend = uint8_t(blend);
}
} // namespace vxgui
