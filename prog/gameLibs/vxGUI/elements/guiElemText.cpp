// The text element: font, colours and effect from the properties, the size from the text, the
// place by the alignment, the ellipsis, the drawing and the blend of its looks.
#include <vxGUI/vxGuiElemText.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiPictureSource.h>
#include <vxGUI/vxGuiRenderer.h>
#include <vxGUI/vxGuiScene.h>

#include <memory/vx_memBase.h>

#include <algorithm>
#include <math.h>
#include <new>
#include <string.h>
#include <typeinfo>

namespace vxgui
{
namespace
{
// The ellipsis of the text elements (main thread only).
char ellipsis_buf[2048];

// The first item of a coordinate property, unrounded; false when absent or invalid.
bool coord_value(Object *obj, int prop, float &out)
{
  const char *s = obj->finalProps().getStr(prop);
  float v[4];
  if (!s || parse_coord_list(obj->scene ? obj->scene->calc : nullptr, obj, s, v) < 1 || v[0] == COORD_INVALID)
    return false;
  out = v[0];
  return true;
}

uint32_t first_code(const char *s)
{
  const unsigned char *u = reinterpret_cast<const unsigned char *>(s);
  int n = utf8_char_len(s);
  if (n == 1 || u[0] < 0xC0)
    return u[0];
  uint32_t c = u[0] & (0xFF >> (n + 1));
  for (int i = 1; i < n; i++)
    c = c << 6 | (u[i] & 0x3F);
  return c;
}

uint8_t shade_offset(Object *obj, int prop)
{
  int v;
  if (!obj->dynProps.get(prop, v))
    v = obj->finalProps().getInt(prop, 1);
  return uint8_t(int(float(v) * get_gui_line_scale()));
}
} // namespace

RendElemText::RendElemText()
{
  x = y = 0;
  font.fontId = 0;
}

RendElemText::~RendElemText()
{
  if (fontTexture != -1)
    gui_picture_source().release_managed_texture(fontTexture);
  setText(nullptr);
  if (measuredText)
    string_allocator->free(measuredText);
}

IPoint2i RendElemText::textBox(const char *s)
{
  if (!s || !*s || font.fontId < 0)
    return measure_text(s, font);
  const int spacing = font.spacing > 0 ? font.spacing : gui_renderer().get_font_spacing();
  if (measuredText && !strcmp(measuredText, s) && measuredFont.fontId == font.fontId &&
      measuredFont.spacing == font.spacing && measuredFont.monoWidth == font.monoWidth && measuredFont.scale == font.scale &&
      measuredSpacing == spacing)
    return measuredBox;
  measuredBox = measure_text(s, font);
  if (measuredText)
    string_allocator->free(measuredText);
  measuredText = str_dup(s, string_allocator);
  measuredFont = font;
  measuredSpacing = spacing;
  return measuredBox;
}

int RendElemText::textLength() const { return text ? int(strlen(text)) : 0; }

bool RendElemText::setText(const char *t)
{
  if (t && !*t)
    t = nullptr;
  if (t == text || (t && text && !strcmp(t, text)))
    return false;
  char *copy = t ? str_dup(t, string_allocator) : nullptr;
  if (text)
    string_allocator->free(text);
  text = copy;
  return true;
}

void RendElemText::readProps(Object *obj)
{
  RendElemBase::readProps(obj);
  // A frozen element keeps its looks while the blend that froze it runs.
  if (!obj || (flags & RE_FROZEN))
    return;
  IGuiRenderer &r = gui_renderer();
  const StProps &p = obj->finalProps();
  int fid = -1;
  if (const char *name = p.getStr(PROP_FONT))
    fid = r.get_font_id(name);
  if (fid < 0)
    fid = 0;

  float scale = 1.0f, v;
  float nominal = r.get_font_nominal_height(fid);
  if (obj->dynProps.get(PROP_FONT_HT, v) && v != -1.0f)
    scale = v;
  else if (coord_value(obj, PROP_FONT_HT, v) && nominal > 0)
    scale = v / nominal;
  else if (coord_value(obj, PROP_FONT_SCALE, v))
    scale = v;
  if (fid != font.fontId || scale != font.scale)
  {
    font.fontId = fid;
    font.scale = scale;
    if ((flags & RE_PARE_TEXT) && obj->dynProps.getInt(PROP_TEXT3POINTSIZE, -1) == -1)
      obj->dynProps.setInt(PROP_TEXT3POINTSIZE, measure_text("...", font).x);
  }
  if (obj->dynProps.get(PROP_FONT_ANGLE, v) && v != -1.0f)
    font.angle = v;
  else
    font.angle = coord_value(obj, PROP_FONT_ANGLE, v) ? v : 0;

  if (const char *tex = p.getStr(PROP_FONT_TEX))
    load_texture_by_name(tex, &fontTexture);
  else if (fontTexture != -1)
  {
    gui_picture_source().release_managed_texture(fontTexture);
    fontTexture = -1;
  }
  fontTexScaleU = p.getInt(PROP_FONT_TEX_SCALE_U, 0);
  fontTexScaleV = p.getInt(PROP_FONT_TEX_SCALE_V, 0);
  fontTexOfsV = p.getInt(PROP_FONT_TEX_OFS_V, 0);

  textColor = read_color_prop(obj, PROP_COLOR, 0, 0, 0, 255, colorFactor);
  int strength = 0;
  textFx[FX_TYPE] = uint8_t(parse_text_fx(p.getStr(PROP_TEXT_SHADE), &strength));
  textFx[FX_STRENGTH] = uint8_t(strength);
  textFx[FX_SHADE_X] = shade_offset(obj, PROP_TEXT_SHADE_X);
  textFx[FX_SHADE_Y] = shade_offset(obj, PROP_TEXT_SHADE_Y);
  shadeColor = read_color_prop(obj, PROP_TEXT_SHADE_COLOR, 0, 0, 0, 255, colorFactor);
  font.spacing = int16_t(read_font_spacing(obj));
  const char *mono = p.getStr(PROP_TEXT_MONO_WIDTH);
  font.monoWidth = mono && *mono ? int16_t(r.get_char_advance(first_code(mono), fid)) : 0;

  if (p.isStrOfs(PROP_PARE_TEXT, KW_YES))
    flags |= RE_PARE_TEXT;
  else if (flags & RE_PARE_TEXT)
  {
    flags &= ~uint32_t(RE_PARE_TEXT);
    obj->dynProps.remove(PROP_TEXT3POINTSIZE);
    obj->setProp(PROP_PARED_TEXT, nullptr);
  }
}

bool RendElemText::calcSize(Object *obj)
{
  bool changed = RendElemBase::calcSize(obj);
  if (!obj)
    return changed;
  DynProps &dyn = obj->dynProps;
  const char *source = nullptr;
  if (flags & RE_PARE_TEXT)
  {
    int max_w = calcPropCoord(obj, PROP_MAX_WIDTH);
    if (dyn.getInt(PROP_LAST_WIDTH, -1) == w && dyn.getInt(PROP_LAST_MAX_WIDTH, -1) == max_w)
      source = obj->ownProps().getStr(PROP_PARED_TEXT);
    else
    {
      obj->setProp(PROP_PARED_TEXT, nullptr);
      dyn.setInt(PROP_LAST_MAX_WIDTH, max_w);
    }
  }
  if (!source)
    source = obj->finalProps().getStr(PROP_TEXT);
  if (!source)
  {
    dyn.remove(PROP_TEXT_SIZE_X);
    dyn.remove(PROP_TEXT_SIZE_Y);
    source = "";
  }
  else
  {
    // measure_text_block: the box and the line height
    IPoint2i ts = textBox(source);
    if (font.fontId >= 0)
      ts.y += int(float(gui_renderer().get_font_line_height(font.fontId)) * font.scale);
    dyn.setInt(PROP_TEXT_SIZE_X, ts.x);
    dyn.setInt(PROP_TEXT_SIZE_Y, ts.y);
    if (flags & RE_WIDTH_AUTO)
    {
      w += ts.x + padding[0] + padding[2];
      flags &= ~uint32_t(RE_WIDTH_AUTO);
      int mn = calcPropCoord(obj, PROP_MIN_WIDTH), mx = calcPropCoord(obj, PROP_MAX_WIDTH);
      if (w < mn)
        w = mn;
      if (mx > 0 && mx < w)
        w = mx;
      else if (mx > 0 && (flags & RE_PARE_TEXT) && obj->ownProps().getStr(PROP_PARED_TEXT))
        w = mx;
    }
    if (flags & RE_HEIGHT_AUTO)
    {
      h += ts.y + padding[1] + padding[3] + 2;
      flags &= ~uint32_t(RE_HEIGHT_AUTO);
      int mn = calcPropCoord(obj, PROP_MIN_HEIGHT), mx = calcPropCoord(obj, PROP_MAX_HEIGHT);
      if (h < mn)
        h = mn;
      if (mx > 0 && mx < h)
        h = mx;
    }
  }
  changed |= setText(source);
  dyn.setInt(PROP_TEXT_ALIGN, text_halign_by_name(obj->finalProps().getStr(PROP_TEXT_ALIGN)));
  dyn.setInt(PROP_LAST_WIDTH, w);
  return changed;
}

bool RendElemText::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  bool changed = RendElemBase::updatePos(origin, obj, margin_x, margin_y);
  IPoint2i ts = textBox(text);
  if (obj && (flags & RE_PARE_TEXT))
  {
    // The text is pared once it leaves the box inside the paddings, not only the whole box.
    if (w - padding[0] - padding[2] < ts.x)
    {
      int dots = obj->dynProps.getInt(PROP_TEXT3POINTSIZE, -1);
      if (dots == -1)
      {
        dots = measure_text("...", font).x;
        obj->dynProps.setInt(PROP_TEXT3POINTSIZE, dots);
      }
      make_ellipsis_text(text, textLength(), ts.x, w - padding[0] - padding[2] - dots, font, ellipsis_buf,
        int(sizeof(ellipsis_buf)));
      const char *pared = obj->ownProps().getStr(PROP_PARED_TEXT);
      if (!pared || strcmp(pared, ellipsis_buf))
      {
        obj->setProp(PROP_PARED_TEXT, ellipsis_buf);
        setText(ellipsis_buf);
        ts = textBox(text);
      }
    }
  }
  else if (obj)
    obj->setProp(PROP_PARED_TEXT, nullptr);
  int h_align = obj ? obj->dynProps.getInt(PROP_TEXT_ALIGN, TEXT_ALIGN_DEFAULT) : TEXT_ALIGN_DEFAULT;
  const float size[2] = {float(ts.x), float(ts.y)};
  IPoint2i inner = getInnerSize();
  const int in[2] = {inner.x, inner.y};
  int line_h = int(float(gui_renderer().get_font_line_height(font.fontId)) * font.scale);
  IPoint2i o = calc_text_origin(h_align, size, in, this, line_h);
  if (o.x == textOfs[0] && o.y == textOfs[1])
    return changed;
  textOfs[0] = o.x;
  textOfs[1] = o.y;
  return true;
}

void RendElemText::drawContent(int opacity)
{
  if (!text || !*text)
    return;
  IGuiRenderer &r = gui_renderer();
  E3DCOLOR c = textColor, shade = shadeColor;
  if (opacity != 100)
  {
    c = scale_color(c, opacity);
    shade = scale_color(shade, opacity);
    r.set_blend_mode(1);
  }
  if (!c.u)
    return;
  if (fontTexture != -1)
    r.set_font_tex2(fontTexture, fontTexScaleU, fontTexScaleV, fontTexOfsV);
  const float pos[2] = {float(x + textOfs[0]), float(y + textOfs[1])};
  draw_text(pos, &c, font, textFx[FX_TYPE], textFx[FX_SHADE_X], textFx[FX_SHADE_Y], shade, textFx[FX_STRENGTH], text);
  if (fontTexture != -1)
    r.set_font_tex2(-1, 32, 32, 0);
}

bool RendElemText::elemCommand(int id, void *in, void *out)
{
  if (id != ELEM_CMD_INK_BOX || !out || !drawsOnlyText())
    return RendElemBase::elemCommand(id, in, out);
  if ((!(flags & RE_BACKGROUND_OFF) && backgroundColor.u) || ((flags & RE_BORDER) && borderColor.u) ||
      ((flags & RE_FOCUS_FRAME) && focusColor.u))
    return false;
  int32_t *box = static_cast<int32_t *>(out);
  box[0] = box[1] = box[2] = box[3] = 0;
  if (!text || !*text)
    return true;
  // Across, the text's own width (with room for overhanging glyphs and the shade); down, the
  // whole element and whatever of the line leaves it.
  const IPoint2i ts = textBox(text);
  const int slack = 8 + std::max(textFx[FX_SHADE_X], textFx[FX_SHADE_Y]);
  box[0] = x + textOfs[0] - slack;
  box[2] = x + textOfs[0] + ts.x + slack;
  box[1] = std::min(y, y + textOfs[1] - ts.y) - slack;
  box[3] = std::max(y + h, y + textOfs[1] + ts.y) + slack;
  return true;
}

void *RendElemText::saveState()
{
  return new (alloc_state_record(sizeof(RendElemTextState))) RendElemTextState{textColor, shadeColor, font,
    textFx[FX_SHADE_X], textFx[FX_SHADE_Y], textFx[FX_STRENGTH], backgroundColor};
}

void RendElemText::blendStates(Object *obj, const void *from, const void *to, float t)
{
  const RendElemTextState *a = static_cast<const RendElemTextState *>(from);
  const RendElemTextState *b = static_cast<const RendElemTextState *>(to);
  if (!a || !b)
    return;
  blend_font_setting(&font, obj, a->font, b->font, t);
  textColor = blend_color(a->textColor, b->textColor, t);
  shadeColor = blend_color(a->shadeColor, b->shadeColor, t);
  backgroundColor = blend_color(a->backgroundColor, b->backgroundColor, t);
  textFx[FX_SHADE_X] = uint8_t(blend_int(a->shadeX, b->shadeX, t));
  textFx[FX_SHADE_Y] = uint8_t(blend_int(a->shadeY, b->shadeY, t));
  textFx[FX_STRENGTH] = uint8_t(blend_int(a->strength, b->strength, t));
  if (!obj)
    return;
  DynProps &d = obj->dynProps;
  d.setInt(PROP_COLOR, int(textColor.u));
  d.setInt(PROP_TEXT_SHADE_COLOR, int(shadeColor.u));
  d.setInt(PROP_BACKGROUND_COLOR, int(backgroundColor.u));
  d.setInt(PROP_TEXT_SHADE_X, textFx[FX_SHADE_X]);
  d.setInt(PROP_TEXT_SHADE_Y, textFx[FX_SHADE_Y]);
  d.setInt(PROP_TEXT_SHADE_F, textFx[FX_STRENGTH]);
}
} // namespace vxgui
