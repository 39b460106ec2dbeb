// The foreground element: its foreground picture over the text, placed by its alignment.
#include <vxGUI/vxGuiElemFg.h>
#include <vxGUI/vxGuiObject.h>

#include <new>

namespace vxgui
{
// Adds a foreground picture to the text element, following the same course of reading properties,
// sizing, scaling and drawing. The picture's blend mode and alignment share the byte blendAlign
// and are written at different stages, so each writer must preserve the other's half. Saved states
// extend the background colour with text look and foreground colour.
RendElemBaseFg::RendElemBaseFg() { fg.picture.owner = this; }

void RendElemBaseFg::readProps(Object *obj)
{
  RendElemText::readProps(obj);
  if (!obj || (flags & RE_FROZEN))
    return;
  int blend = 1;
  fg.read(obj, colorFactor, flags, blend);
  // The blend mode takes the low four bits; calcSize puts the alignment in the high four. Blend 1
  // with alignment 2 is 0x21.
  blendAlign = uint8_t((blendAlign & 0xF0) | (blend & 0xF));
}

bool RendElemBaseFg::calcSize(Object *obj)
{
  bool changed = RendElemText::calcSize(obj);
  if (obj)
    blendAlign = uint8_t((blendAlign & 0xF) | align_by_name(obj->finalProps().getStr(PROP_FOREGROUND_ALIGN)) << 4);
  return changed;
}

void RendElemBaseFg::sizeChanged(Object *obj)
{
  RendElemBase::sizeChanged(obj);
  if (obj)
    fg.readPosition(obj);
}

void RendElemBaseFg::updatePictureScale()
{
  RendElemBase::updatePictureScale();
  fg.updateScale();
}

void RendElemBaseFg::drawForeground(int opacity)
{
  const float p0[2] = {float(x), float(y)}, p1[2] = {float(x + w), float(y + h)}, size[2] = {float(w), float(h)};
  fg.draw(this, p0, p1, size, opacity, foreground_mode(flags), fgBlend(), fgAlign());
}

void *RendElemBaseFg::saveState()
{
  // The text effect strength is not part of what a foreground element blends.
  return new (alloc_state_record(sizeof(RendElemFgState)))
    RendElemFgState{textColor, shadeColor, font, textFx[FX_SHADE_X], textFx[FX_SHADE_Y], 0, backgroundColor, fg.color};
}

void RendElemBaseFg::blendStates(Object *obj, const void *from, const void *to, float t)
{
  if (from && to)
    blend_fg_state(this, fg.color, obj, *static_cast<const RendElemFgState *>(from),
      *static_cast<const RendElemFgState *>(to), t);
}
} // namespace vxgui
