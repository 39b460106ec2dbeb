// The plain render element (sizes, positions, overflow flags) and the property readers every
// element class shares: coordinates, four-side values, colours, picture modes, culling.
#include <vxGUI/vxGuiRenderElem.h>
#include <vxGUI/vxGuiPropTable.h>
#include <vxGUI/vxGuiCalc.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>
#include "internal/guiCoord.h"

#include <math.h>

namespace vxgui
{
// Turns an object's properties into the numbers an element is laid out and drawn with. Property
// text goes through parse_coord_list, which evaluates up to four coordinates for the object, and
// the readers above it spread them over sides, sizes or limits. calcSizeFromProps uses these to
// fill margins, padding, size and the fixed and auto flags, and updatePos then adds the margin to
// the origin. The culling switch and the line scale are globals that apply to every element until
// they are set again.
int relem_no_transform = 0;
// Scales frame lines, nine-slice borders and repeated tiles in the picture drawing, except in the
// SVG modes.
float relem_pattern_scale = 1.0f;

void set_gui_line_scale(float scale) { relem_pattern_scale = scale; }
float get_gui_line_scale() { return relem_pattern_scale; }

void set_relem_culling(bool on) { relem_no_transform = on ? 1 : 0; }

// An element is culled only if it lies wholly outside the viewport even when grown by margin on
// each side. With a viewport starting at 0 and margin 64, an element 100 wide is culled at x -200
// (right edge -36) but drawn at -150 (right edge 14). With culling off nothing is culled.
bool is_relem_culled(const IRenderElem *e, int margin)
{
  if (!relem_no_transform)
    return false;
  float v[4];
  gui_renderer().get_viewport(v);
  return float(e->x - margin) > v[2] || float(e->y - margin) > v[3] || float(e->x + e->w + margin) < v[0] ||
         float(e->y + e->h + margin) < v[1];
}

namespace
{
int16_t round16(float v)
{
  // Halves round upwards, so 2.5 gives 3 and -2.5 gives -2; values outside the 16-bit range are
  // clamped instead of wrapping.
  float r = floorf(v + 0.5f);
  return int16_t(r < -32768.f ? -32768.f : r > 32767.f ? 32767.f : r);
}

// Null for an object outside a scene; parse_coord_list then reports no values.
Calculator *calc_of(const Object *obj) { return obj && obj->scene ? obj->scene->calc : nullptr; }

// The main value of a four-side property into side (true when the text had a valid one).
bool read_main_sides(Object *obj, int main, float side[4])
{
  const char *s = obj->finalProps().getStr(main);
  if (!s)
    return false;
  float v[4];
  int n = parse_coord_list(calc_of(obj), obj, s, v);
  if (n < 1)
    return false;
  // An item that does not compile counts 0, as a side of its own that does not.
  for (int i = 0; i < n; i++)
    if (v[i] == COORD_INVALID)
      v[i] = 0;
  // Sides run left, top, right, bottom. Two values 10 and 20 give 10 to left and right and 20 to
  // top and bottom; with three, the bottom repeats the top.
  switch (n)
  {
    case 1: side[0] = side[1] = side[2] = side[3] = v[0]; break;
    case 2:
      side[0] = side[2] = v[0];
      side[1] = side[3] = v[1];
      break;
    case 3:
      side[0] = v[0], side[1] = v[1], side[2] = v[2];
      side[3] = v[1];
      break;
    default: side[0] = v[0], side[1] = v[1], side[2] = v[2], side[3] = v[3];
  }
  return true;
}

// An axis property: one value for both sides, two for the first and the second.
void read_axis_sides(Object *obj, int prop, float &first, float &second)
{
  const char *s = obj->finalProps().getStr(prop);
  // An axis that is not given keeps what the main property put there.
  if (!s)
    return;
  float v[4];
  int n = parse_coord_list(calc_of(obj), obj, s, v);
  if (n < 1)
    return;
  first = v[0] == COORD_INVALID ? 0 : v[0];
  second = n >= 2 ? (v[1] == COORD_INVALID ? 0 : v[1]) : first;
}

// A side property that is present always decides its side: text without a valid value sets it to 0
// and does not fall back to the main or axis value.
void read_one_side(Object *obj, int prop, float &side)
{
  if (const char *s = obj->finalProps().getStr(prop))
  {
    float v[4];
    side = parse_coord_list(calc_of(obj), obj, s, v) >= 1 && v[0] != COORD_INVALID ? v[0] : 0;
  }
}

// (width, height) from "size", or from "width" and "height": the value and whether it is
// fixed (given and above 0).
void read_dimension(Object *obj, int prop, float v, bool given, int32_t &dim, uint32_t &flags, uint32_t fixed_bit,
  uint32_t auto_bit)
{
  // Zero and negative results count as not given, so the dimension becomes 0 and is marked auto.
  int d = given ? checked_coord(v, obj, prop) : 0;
  dim = d > 0 ? d : 0;
  flags |= d > 0 ? fixed_bit : auto_bit;
}
} // namespace

// The first value of a property as a coordinate, text before a dynamic value. -1 means there is
// none, 0 that the text is invalid; a dynamic value of 0 or less also counts as none.
int IRenderElem::calcPropCoord(Object *obj, int prop_id)
{
  if (!obj)
    return -1;
  if (const char *s = obj->finalProps().getStr(prop_id))
  {
    float v[4];
    if (parse_coord_list(calc_of(obj), obj, s, v) < 1 || v[0] == COORD_INVALID)
      return 0;
    return checked_coord(v[0], obj, prop_id);
  }
  int n;
  if (obj->dynProps.get(prop_id, n))
    return n > 0 ? n : -1;
  return -1;
}

// Fills out with up to four values and returns the place of the last one that compiled, not how
// many did: if only the first and third compile, the result is 3 and out[1] is COORD_INVALID.
// Callers therefore have to check each item as well as the count.
int parse_coord_list(Calculator *calc, Object *obj, const char *text, float out[4])
{
  for (int i = 0; i < 4; i++)
    out[i] = COORD_INVALID;
  if (!calc || !text || !*text)
    return 0;
  Calculator::CacheEntry e = calc->getCoord(text);
  int count = 0;
  for (int i = 0; i < 4; i++)
    if (const CalcCoord *c = calc->coord(e.ids[i]))
    {
      out[i] = c->eval(obj);
      count = i + 1;
    }
  return count;
}

// Reads from the general to the specific, each step overwriting the one before: main 10, x axis 4
// and left 1 give left 1, right 4, top and bottom 10. A null object gives four zeros.
void read_sides_prop(Object *obj, int main, int left, int top, int right, int bottom, int x, int y, int16_t out[4])
{
  float side[4] = {0, 0, 0, 0};
  if (obj)
  {
    read_main_sides(obj, main, side);
    read_axis_sides(obj, x, side[0], side[2]);
    read_axis_sides(obj, y, side[1], side[3]);
    read_one_side(obj, left, side[0]);
    read_one_side(obj, top, side[1]);
    read_one_side(obj, right, side[2]);
    read_one_side(obj, bottom, side[3]);
  }
  for (int i = 0; i < 4; i++)
    out[i] = round16(side[i]);
}

// Like read_sides_prop without the axis properties, but it also compares with the former contents
// of out, which must therefore be set before the call, and returns true if a side changed.
bool read_sides_prop4(Object *obj, int main, int left, int top, int right, int bottom, int16_t out[4])
{
  float side[4] = {0, 0, 0, 0};
  if (obj)
  {
    read_main_sides(obj, main, side);
    read_one_side(obj, left, side[0]);
    read_one_side(obj, top, side[1]);
    read_one_side(obj, right, side[2]);
    read_one_side(obj, bottom, side[3]);
  }
  bool changed = false;
  for (int i = 0; i < 4; i++)
  {
    int16_t v = round16(side[i]);
    changed |= v != out[i];
    out[i] = v;
  }
  return changed;
}

// A dynamic colour wins and is returned as it is, without the factor. Otherwise the text, or the
// given default when the text is missing or does not parse, is scaled by factor out of 255 in all
// four channels.
E3DCOLOR read_color_prop(Object *obj, int prop_id, int r, int g, int b, int a, int factor)
{
  int64_t v;
  if (obj && obj->dynProps.get64(prop_id, v))
    return E3DCOLOR(uint32_t(v));
  if (!factor)
    return E3DCOLOR(0);
  E3DCOLOR c = E3DCOLOR(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
  // The property table's parser: what a sheet's check accepts is what is drawn.
  E3DCOLOR parsed;
  if (const char *s = obj ? obj->finalProps().getStr(prop_id) : nullptr; s && parse_gui_color(s, parsed))
    c = parsed;
  // Fractions are dropped: 200 at factor 128 gives 100.
  if (factor != 255)
    c = E3DCOLOR(uint8_t(c.r() * factor / 255), uint8_t(c.g() * factor / 255), uint8_t(c.b() * factor / 255),
      uint8_t(c.a() * factor / 255));
  return c;
}

// ForegroundPicture::read packs this number into four bits, so new modes must not go above 15. A
// missing or unknown keyword gives 2.
int picture_mode_by_keyword(int ofs)
{
  switch (ofs)
  {
    case KW_NO_REPEAT: return 0;
    case KW_EXPAND: return 1;
    case KW_REPEAT: return 3;
    case KW_REPEAT_X: return 4;
    case KW_REPEAT_Y: return 5;
    case KW_ASPECT_RATIO: return 6;
    case KW_PART: return 7;
    case KW_EXPAND_SVG: return 8;
    case KW_REPEAT_SVG: return 9;
    default: return 2;
  }
}

void scale_by_picture_size(const float size[2], const int16_t pos[4], float lt[2], float rb[2])
{
  // A size not known yet would divide by zero; the fractions stay 0 until the scale is computed
  // again.
  if (size[0] == 0 || size[1] == 0)
  {
    lt[0] = lt[1] = rb[0] = rb[1] = 0;
    return;
  }
  // An inset of 8 on a size of 64 gives 0.125. The left and top pair comes first here, while
  // draw_picture takes the right and bottom pair first.
  lt[0] = pos[0] / size[0];
  lt[1] = pos[1] / size[1];
  rb[0] = pos[2] / size[0];
  rb[1] = pos[3] / size[1];
}

// Places the element at the origin plus the object's own offset and a margin, and returns whether
// it moved. A margin argument of 0 or more is used as it is, -1 means the element's own left or
// top margin, and other negative values mean none.
bool IRenderElem::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  IPoint2i ofs = obj ? obj->evalPosition(false, origin) : IPoint2i{};
  int nx = origin[0] + ofs.x, ny = origin[1] + ofs.y;
  nx += margin_x >= 0 ? margin_x : (margin_x == -1 ? margin[0] : 0);
  ny += margin_y >= 0 ? margin_y : (margin_y == -1 ? margin[1] : 0);
  if (nx == x && ny == y)
    return false;
  x = nx;
  y = ny;
  return true;
}

// Works out margins, padding and size, with the sources in a fixed order: positive sizes from
// text, then the stretch between edges, then dynamic sizes, then the limits. It returns false on
// every path, so the result tells the caller nothing.
bool IRenderElem::calcSizeFromProps(Object *obj)
{
  if (!obj)
    return false;
  read_sides_prop(obj, PROP_MARGIN, PROP_MARGIN_LEFT, PROP_MARGIN_TOP, PROP_MARGIN_RIGHT, PROP_MARGIN_BOTTOM, PROP_MARGIN_X,
    PROP_MARGIN_Y, margin);
  read_sides_prop(obj, PROP_PADDING, PROP_PADDING_LEFT, PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM,
    PROP_PADDING_X, PROP_PADDING_Y, padding);

  // Both bits of each axis are cleared first, because read_dimension only ever adds one. An axis
  // sized later by stretch or a dynamic value ends with neither bit.
  flags &= ~uint32_t(RE_WIDTH_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_FIXED | RE_HEIGHT_AUTO);
  Calculator *calc = calc_of(obj);
  float v[4];
  if (const char *s = obj->finalProps().getStr(PROP_SIZE))
  {
    int n = parse_coord_list(calc, obj, s, v);
    read_dimension(obj, PROP_SIZE, v[0], n >= 1 && v[0] != COORD_INVALID, w, flags, RE_WIDTH_FIXED, RE_WIDTH_AUTO);
    // A size with a single value fixes the width and leaves the height auto.
    read_dimension(obj, PROP_SIZE, v[1], n >= 2 && v[1] != COORD_INVALID, h, flags, RE_HEIGHT_FIXED, RE_HEIGHT_AUTO);
  }
  else
  {
    const char *hs = obj->finalProps().getStr(PROP_HEIGHT);
    bool ok = hs && parse_coord_list(calc, obj, hs, v) >= 1 && v[0] != COORD_INVALID;
    read_dimension(obj, PROP_HEIGHT, v[0], ok, h, flags, RE_HEIGHT_FIXED, RE_HEIGHT_AUTO);
    const char *ws = obj->finalProps().getStr(PROP_WIDTH);
    ok = ws && parse_coord_list(calc, obj, ws, v) >= 1 && v[0] != COORD_INVALID;
    read_dimension(obj, PROP_WIDTH, v[0], ok, w, flags, RE_WIDTH_FIXED, RE_WIDTH_AUTO);
  }

  // A positioned object given both edges of an axis takes the size between them.
  if (flags & (RE_WIDTH_AUTO | RE_HEIGHT_AUTO))
  {
    IPoint2i a = obj->stretchSize();
    // A zero from stretchSize means no size on that axis, which then stays auto.
    if ((flags & RE_WIDTH_AUTO) && a.x)
    {
      w = a.x;
      flags &= ~uint32_t(RE_WIDTH_AUTO);
    }
    if ((flags & RE_HEIGHT_AUTO) && a.y)
    {
      h = a.y;
      flags &= ~uint32_t(RE_HEIGHT_AUTO);
    }
  }

  int n;
  // A dynamic size gives way only to a fixed one, so it replaces a stretched size. Zero is
  // accepted and ends auto as well.
  if (!(flags & RE_WIDTH_FIXED) && obj->dynProps.get(PROP_WIDTH, n) && n >= 0)
  {
    w = n;
    flags &= ~uint32_t(RE_WIDTH_AUTO);
  }
  if (!(flags & RE_HEIGHT_FIXED) && obj->dynProps.get(PROP_HEIGHT, n) && n >= 0)
  {
    h = n;
    flags &= ~uint32_t(RE_HEIGHT_AUTO);
  }

  // Limits apply only once the size is known. The maximum comes last and wins: width 50 with
  // minimum 100 and maximum 80 becomes 100, then 80. A missing limit comes back as -1 and changes
  // nothing.
  if (!(flags & RE_WIDTH_AUTO))
  {
    int mn = calcPropCoord(obj, PROP_MIN_WIDTH), mx = calcPropCoord(obj, PROP_MAX_WIDTH);
    if (w < mn)
      w = mn;
    if (mx > 0 && w > mx)
      w = mx;
  }
  if (!(flags & RE_HEIGHT_AUTO))
  {
    int mn = calcPropCoord(obj, PROP_MIN_HEIGHT), mx = calcPropCoord(obj, PROP_MAX_HEIGHT);
    if (h < mn)
      h = mn;
    if (mx > 0 && h > mx)
      h = mx;
  }

  // The expressions may depend on the size just taken.
  read_sides_prop(obj, PROP_MARGIN, PROP_MARGIN_LEFT, PROP_MARGIN_TOP, PROP_MARGIN_RIGHT, PROP_MARGIN_BOTTOM, PROP_MARGIN_X,
    PROP_MARGIN_Y, margin);
  read_sides_prop(obj, PROP_PADDING, PROP_PADDING_LEFT, PROP_PADDING_TOP, PROP_PADDING_RIGHT, PROP_PADDING_BOTTOM,
    PROP_PADDING_X, PROP_PADDING_Y, padding);
  return false;
}

// Each flag is either set or cleared, so a property that was removed does not leave its old flag
// behind. Clipping comes from the style text, the two scroll flags from dynamic values other than
// zero.
void IRenderElem::readProps(Object *obj)
{
  if (!obj)
    return;
  if (obj->finalProps().isStrOfs(PROP_OVERFLOW, KW_HIDDEN))
    flags |= RE_CLIP_CONTENT;
  else
    flags &= ~uint32_t(RE_CLIP_CONTENT);
  int v;
  if (obj->dynProps.get(PROP_OVERFLOW_X, v) && v)
    flags |= RE_SCROLL_X;
  else
    flags &= ~uint32_t(RE_SCROLL_X);
  if (obj->dynProps.get(PROP_OVERFLOW_Y, v) && v)
    flags |= RE_SCROLL_Y;
  else
    flags &= ~uint32_t(RE_SCROLL_Y);
}
} // namespace vxgui
