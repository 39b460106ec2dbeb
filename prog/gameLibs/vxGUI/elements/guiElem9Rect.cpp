// The nine-slice element: its foreground picture over the whole rectangle.
#include <vxGUI/vxGuiElem9Rect.h>
#include <vxGUI/vxGuiObject.h>

#include <new>

namespace vxgui
{
// On top of the text element this adds a foreground picture, which is read with the properties,
// refitted on a size change and drawn between the rectangle's corners. For the property blend,
// saveState records the current looks and blendStates sets a mix of two such records through
// blend_fg_state. The mix goes to the element's own fields and, as numeric overrides, to the
// object's dynProps.
RendElem9BlockRect::RendElem9BlockRect() { fg.picture.owner = this; }

void RendElem9BlockRect::readProps(Object *obj)
{
  RendElemText::readProps(obj);
  // A frozen element keeps its present foreground.
  if (!obj || (flags & RE_FROZEN))
    return;
  int blend = 1;
  fg.read(obj, colorFactor, flags, blend);
  fgBlend = blend;
}

void RendElem9BlockRect::sizeChanged(Object *obj)
{
  RendElemBase::sizeChanged(obj);
  if (obj)
    fg.readPosition(obj);
}

void RendElem9BlockRect::updatePictureScale()
{
  RendElemBase::updatePictureScale();
  fg.updateScale();
}

void RendElem9BlockRect::drawForeground(int opacity)
{
  const float p0[2] = {float(x), float(y)}, p1[2] = {float(x + w), float(y + h)}, size[2] = {float(w), float(h)};
  fg.draw(this, p0, p1, size, opacity, foreground_mode(flags), fgBlend, ALIGN_CENTER);
}

void *RendElem9BlockRect::saveState()
{
  // The values are matched to the record's fields by position, so their order must follow its
  // declaration.
  return new (alloc_state_record(sizeof(RendElemFgState))) RendElemFgState{textColor, shadeColor, font, textFx[FX_SHADE_X],
    textFx[FX_SHADE_Y], textFx[FX_STRENGTH], backgroundColor, fg.color};
}

void RendElem9BlockRect::blendStates(Object *obj, const void *from, const void *to, float t)
{
  if (from && to)
    blend_fg_state(this, fg.color, obj, *static_cast<const RendElemFgState *>(from),
      *static_cast<const RendElemFgState *>(to), t);
}

// The foreground colour comes as a separate reference because it belongs to the picture and not to
// the text element.
void blend_fg_state(RendElemText *e, E3DCOLOR &fg_color, Object *obj, const RendElemFgState &a, const RendElemFgState &b,
  float t)
{
  blend_font_setting(&e->font, obj, a.font, b.font, t);
  e->textColor = blend_color(a.textColor, b.textColor, t);
  e->shadeColor = blend_color(a.shadeColor, b.shadeColor, t);
  e->backgroundColor = blend_color(a.backgroundColor, b.backgroundColor, t);
  fg_color = blend_color(a.foregroundColor, b.foregroundColor, t);
  e->textFx[RendElemText::FX_SHADE_X] = uint8_t(blend_int(a.shadeX, b.shadeX, t));
  e->textFx[RendElemText::FX_SHADE_Y] = uint8_t(blend_int(a.shadeY, b.shadeY, t));
  e->textFx[RendElemText::FX_STRENGTH] = uint8_t(blend_int(a.strength, b.strength, t));
  // Without an object just the element changes.
  if (!obj)
    return;
  DynProps &d = obj->dynProps;
  // PblendEffect::finishEffect removes these overrides by its BLENDED_PROPS list. A property added
  // here must be added there too, or its last blended value would stay on the object after the
  // effect.
  d.setInt(PROP_COLOR, int(e->textColor.u));
  d.setInt(PROP_TEXT_SHADE_X, e->textFx[RendElemText::FX_SHADE_X]);
  d.setInt(PROP_TEXT_SHADE_Y, e->textFx[RendElemText::FX_SHADE_Y]);
  d.setInt(PROP_TEXT_SHADE_F, e->textFx[RendElemText::FX_STRENGTH]);
  d.setInt(PROP_TEXT_SHADE_COLOR, int(e->shadeColor.u));
  d.setInt(PROP_BACKGROUND_COLOR, int(e->backgroundColor.u));
  d.setInt(PROP_FOREGROUND_COLOR, int(fg_color.u));
}
} // namespace vxgui
