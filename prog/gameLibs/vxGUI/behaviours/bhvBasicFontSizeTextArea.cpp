// "basicFontSizeTextArea": the font height of a text area, whose text is set again so that it
// is laid out anew at the new height.
#include "internal/bhvBasicAnim.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <memory/vx_memBase.h>

namespace vxgui
{
bool BasicFontSizeTextAreaBhv::onRegister() { return registerAs("basicFontSizeTextArea"); }

void BasicFontSizeTextAreaBhv::setFontHt(Object *obj, int height)
{
  // A new height is taken up by the element at the restyle; the text is laid out anew for it.
  if (bhv::set_prop_int(obj, PROP_FONT_HT, height))
    bhv::restyle(obj);
  const char *text = nullptr;
  if (!obj->getValueStr(text))
    text = obj->finalProps().getStr(PROP_TEXT);
  // Setting the text interns it, which may move the pool the read text lies in: a copy goes.
  char *copy = str_dup(text ? text : "", string_allocator);
  obj->setValueStr(copy);
  string_allocator->free(copy);
}

namespace
{
BasicFontSizeTextAreaBhv instance;
}
IBehaviour &basic_font_size_text_area_bhv() { return instance; }
} // namespace vxgui
