// The drop-down element: the nine-slice element with a second foreground copy its size
// calculation reloads.
#include <vxGUI/vxGuiElemCombo.h>
#include <vxGUI/vxGuiObject.h>

namespace vxgui
{
RendElemCombo::RendElemCombo() { fgPicture2.owner = this; }

RendElemCombo::~RendElemCombo() { release_gui_picture(&fgPicture2); }

bool RendElemCombo::calcSize(Object *obj)
{
  bool changed = RendElemText::calcSize(obj);
  if (!obj)
    return changed;
  E3DCOLOR c = read_color_prop(obj, PROP_FOREGROUND_COLOR, 0, 0, 0, 0, colorFactor);
  if (c != fgColor2)
  {
    fgColor2 = c;
    changed = true;
  }
  int blend = 1;
  changed |= read_picture_prop(obj, PROP_FOREGROUND_IMAGE, PROP_FOREGROUND_SVG_SIZE, &fgPicture2, &blend);
  fgBlend = blend;
  return changed;
}
} // namespace vxgui
