// Typed readers of an object's final properties for the animated behaviours.
#include <vxGUI/vxGuiAnim.h>
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <stdlib.h>
#include <string.h>
#include <strings.h>

namespace vxgui
{
namespace
{
// The final text, null when missing or empty.
const char *text_of(const Object *obj, int prop_id)
{
  if (!obj || prop_id < 0)
    return nullptr;
  const char *s = obj->finalProps().getStr(prop_id);
  return s && *s ? s : nullptr;
}

SizeUnitScale hundredth(const IRenderElem *e, bool swapped)
{
  if (!e)
    return {0, 0};
  float w = 0.01f * float(e->w), h = 0.01f * float(e->h);
  return swapped ? SizeUnitScale{h, w} : SizeUnitScale{w, h};
}
} // namespace

const char *read_str_prop(const Object *obj, int prop_id, const char *def)
{
  const char *s = text_of(obj, prop_id);
  return s ? s : def;
}

float read_float_prop(const Object *obj, int prop_id, float def)
{
  const char *s = text_of(obj, prop_id);
  return s ? float(atof(s)) : def;
}

int read_int_prop(const Object *obj, int prop_id, int def)
{
  const char *s = text_of(obj, prop_id);
  return s ? atoi(s) : def;
}

bool read_bool_prop(const Object *obj, int prop_id, bool def)
{
  const char *s = text_of(obj, prop_id);
  if (!s)
    return def;
  if (!strcmp(s, "yes") || !strcmp(s, "true") || !strcmp(s, "1"))
    return true;
  if (!strcmp(s, "no") || !strcmp(s, "false") || !strcmp(s, "0"))
    return false;
  return def;
}

SizeUnitScale read_size_unit_prop(const Object *obj, int prop_id)
{
  const char *s = text_of(obj, prop_id);
  if (!s)
    return {1, 1};
  if (!strcasecmp(s, "p") || !strcasecmp(s, "parent"))
    return hundredth(obj->parent ? obj->parent->re : nullptr, false);
  if (!strcasecmp(s, "self"))
    return hundredth(obj->re, false);
  if (!strcasecmp(s, "selfsize"))
    return hundredth(obj->re, true);
  bool screen_h = !strcasecmp(s, "sh") || !strcasecmp(s, "screenheight");
  if (screen_h || !strcasecmp(s, "s") || !strcasecmp(s, "screen"))
  {
    const Object *root = obj->scene ? obj->scene->root : nullptr;
    IPoint2i inner = root && root->re ? root->re->getInnerSize() : IPoint2i{0, 0};
    float h = 0.01f * float(inner.y);
    return {screen_h ? h : 0.01f * float(inner.x), h};
  }
  return {1, 1};
}
} // namespace vxgui
