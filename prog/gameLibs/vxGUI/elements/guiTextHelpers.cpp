// Text for the elements: measuring with a font setting, drawing, the ellipsis, placement by an
// alignment, alignment keywords, the text effect keyword and font spacing blends.
#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiProps.h>
#include <vxGUI/vxGuiRenderer.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace vxgui
{
namespace
{
// Measures, shortens, places and draws text for the elements, and turns property keywords into
// alignment and effect values. The measuring functions share box_size, which takes the unscaled
// box from the current renderer, applies the font's scale and cuts the result to whole units.
// Those sizes then feed make_ellipsis_text and calc_text_origin. draw_text sets the font before
// the rest of the state and puts the spacing back afterwards, while colour, blend mode and effect
// stay as it set them.
IPoint2i box_size(const char *text, int len, const FontDrawSetting &f, bool visible)
{
  if (!text || !*text || len == 0 || f.fontId < 0)
    return {0, 0};
  IGuiRenderer &r = gui_renderer();
  float b[4];
  r.get_str_bbox(text, len, f.fontId, f.spacing > 0 ? f.spacing : r.get_font_spacing(), f.monoWidth, visible, b);
  return {int((b[2] - b[0]) * f.scale), int((b[3] - b[1]) * f.scale)};
}

int scaled_line_height(const FontDrawSetting &f)
{
  return f.fontId < 0 ? 0 : int(float(gui_renderer().get_font_line_height(f.fontId)) * f.scale);
}
} // namespace

IPoint2i measure_text(const char *text, const FontDrawSetting &font, bool visible_only)
{
  return box_size(text, -1, font, visible_only);
}

// Adds a whole line height to the box: a box 14 high in a font with line height 20 gives 34. An
// empty text still gets the line height.
IPoint2i measure_text_block(const char *text, const FontDrawSetting &font)
{
  IPoint2i s = box_size(text, -1, font, false);
  s.y += scaled_line_height(font);
  return s;
}

IPoint2i measure_text_line(const char *text, const FontDrawSetting &font, int *line_height)
{
  if (line_height)
    *line_height = scaled_line_height(font);
  return box_size(text, -1, font, false);
}

int measure_text_width(int len, const char *text, const FontDrawSetting &font)
{
  if (!text || len <= 0)
    return 0;
  // len may reach past the end of the text; the terminating zero cuts it.
  int n = int(strnlen(text, size_t(len)));
  return n ? box_size(text, n, font, false).x : 0;
}

// Adds up characters measured one by one, each cut to a whole number, so the sum can fall short of
// the run measured at once: three characters 7.6 wide give 21, not 22.
int measure_chars_width(int len, const char *text, const FontDrawSetting &font, int *bytes)
{
  int used = 0, width = 0;
  if (text && len > 0)
  {
    bool utf8 = gui_renderer().is_utf8_mode();
    while (used < len && text[used])
    {
      int n = utf8 ? utf8_char_len(text + used) : 1;
      // A character that len would split is left out whole, so the byte count ends between
      // characters.
      if (used + n > len)
        break;
      width += box_size(text + used, n, font, false).x;
      used += n;
    }
  }
  if (bytes)
    *bytes = used;
  return width;
}

Point2 draw_text(const float pos[2], const E3DCOLOR *color, const FontDrawSetting &font, int fx_type, int fx_x, int fx_y,
  E3DCOLOR fx_color, int fx_strength, const char *text)
{
  if (!text || !*text)
    return Point2(pos[0], pos[1]);
  IGuiRenderer &r = gui_renderer();
  r.set_font(font.fontId);
  int prev_spacing = r.get_spacing();
  if (font.spacing > 0)
    r.set_spacing(font.spacing);
  if (font.monoWidth)
    r.set_mono_width(font.monoWidth);
  r.set_blend_mode(1);
  // Without an effect its other values mean nothing; zeros keep the text's state equal to
  // that of the pictures and fills around it, so the renderer can batch them together.
  if (!fx_type)
    r.set_font_fx(0, 0, 0, E3DCOLOR(0), 0);
  else
    r.set_font_fx(fx_type, fx_x, fx_y, fx_color, fx_strength);
  r.set_color(color ? *color : E3DCOLOR(0xFFFFFFFFu));
  r.set_text_pos(pos[0], pos[1]);
  r.draw_str(text, -1, font.scale);
  Point2 end = r.get_text_pos();
  if (font.spacing > 0)
    r.set_spacing(prev_spacing);
  if (font.monoWidth)
    r.set_mono_width(0);
  return end;
}

// Takes each dropped character's width off text_width instead of measuring the rest again: 100
// against a limit of 70 with characters 12 wide goes 88, 76, 64. The width of the dots is not
// counted, so the caller takes it off max_width beforehand.
void make_ellipsis_text(const char *text, int len, int text_width, int max_width, const FontDrawSetting &font, char *buf,
  int buf_size)
{
  if (!buf || buf_size <= 0)
    return;
  int keep = text ? len : 0, width = text_width;
  while (keep > 0 && width > max_width)
  {
    int n = utf8_prev_char_len(text + keep - 1, keep);
    width -= measure_text_width(n, text + keep - n, font);
    keep -= n;
  }
  if (keep <= 0)
    snprintf(buf, size_t(buf_size), "...");
  else
    snprintf(buf, size_t(buf_size), "%.*s...", keep, text);
}

// text_size[1] serves as the ascent and the returned y is the baseline: top padding 4, inner
// height 40, line height 20 and ascent 14 give 28.
IPoint2i calc_text_origin(int h_align, const float text_size[2], const int inner[2], const IRenderElem *elem,
  int line_height)
{
  int pl = elem ? elem->padding[0] : 0, pt = elem ? elem->padding[1] : 0;
  float fx;
  if (h_align == TEXT_ALIGN_LEFT)
    fx = float(pl);
  else if (h_align == TEXT_ALIGN_RIGHT)
    fx = float(pl) + (float(inner[0]) - text_size[0]);
  else
    fx = float(pl) + (float(inner[0]) - text_size[0]) * 0.5f;
  int x = int(fx);
  // Text too wide for its box would begin left of the element: inner width 100, text 160 and
  // padding 8 centre at -22, so it starts at 8 and overflows to the right.
  if (h_align != TEXT_ALIGN_LEFT && x < 0)
    x = pl;
  // The line (its ascent above the baseline, the rest of its height below) in the middle of the
  // padding box: the baseline is half the room left over below the top, plus the ascent.
  int y = int(floorf(float(pt) + float(inner[1] - line_height) * 0.5f + text_size[1] + 0.5f));
  return {x, y};
}

int text_halign_by_name(const char *name)
{
  if (name)
  {
    if (!strcasecmp(name, "left"))
      return TEXT_ALIGN_LEFT;
    if (!strcasecmp(name, "center"))
      return TEXT_ALIGN_CENTER;
    if (!strcasecmp(name, "right"))
      return TEXT_ALIGN_RIGHT;
  }
  return TEXT_ALIGN_DEFAULT;
}

// The result is the index into names, so their order matters: index / 3 is the column and index %
// 3 the row, which makes "bottom" 5. A null or unknown name gives the centre.
int align_by_name(const char *name)
{
  static const char *const names[9] = {"left-top", "left", "left-bottom", "top", "center", "bottom", "right-top", "right",
    "right-bottom"};
  if (name)
    for (int i = 0; i < 9; i++)
      if (!strcasecmp(name, names[i]))
        return i;
  return ALIGN_CENTER;
}

// "glow:20" gives type 2 with strength 20 times the line scale; without a colon the amount is 48.
// An unknown word counts as smooth at 48, and only null or "none" turns the effect off.
int parse_text_fx(const char *value, int *strength)
{
  struct Fx
  {
    const char *name;
    int type;
  };
  static const Fx effects[] = {{"smooth", 1}, {"glow", 2}, {"blur", 3}, {"outline", 4}};
  auto scaled = [](int n) {
    int s = int(float(n) * get_gui_line_scale());
    // The limit applies after scaling: 48 at a line scale of 2 is 96 and becomes 64.
    return s < 0 ? 0 : s > 64 ? 64 : s;
  };
  if (!value || !strcasecmp(value, "none"))
  {
    if (strength)
      *strength = 0;
    return 0;
  }
  for (const Fx &fx : effects)
  {
    size_t n = strlen(fx.name);
    if (strncmp(value, fx.name, n))
      continue;
    int amount = value[n] == ':' ? atoi(value + n + 1) : 48;
    if (strength)
      *strength = scaled(amount);
    return fx.type;
  }
  if (strength)
    *strength = scaled(48);
  return 1;
}

// A non-negative dynamic value, such as blend_font_setting stores, wins over the styled property.
int read_font_spacing(const Object *obj)
{
  if (!obj)
    return 0;
  int v;
  if (obj->dynProps.get(PROP_FONT_KERNING, v) && v >= 0)
    return v;
  return obj->finalProps().getInt(PROP_FONT_KERNING, 0);
}

// Spacing moves in whole steps: from 2 to 5 at t 0.5 gives 3. The font id and mono width of out
// are left alone, so the caller fills them in.
void blend_font_setting(FontDrawSetting *out, Object *obj, const FontDrawSetting &from, const FontDrawSetting &to, float t)
{
  out->spacing = int16_t(from.spacing + int(float(to.spacing - from.spacing) * t));
  out->scale = from.scale + (to.scale - from.scale) * t;
  out->angle = from.angle + (to.angle - from.angle) * t;
  if (obj)
  {
    obj->dynProps.setInt(PROP_FONT_KERNING, out->spacing);
    obj->dynProps.setFloat(PROP_FONT_SCALE, out->scale);
    obj->dynProps.setFloat(PROP_FONT_ANGLE, out->angle);
  }
}
} // namespace vxgui
