// What the standard behaviours share (internal/bhvUtil.h).
#include "internal/bhvUtil.h"

namespace vxgui
{
namespace bhv
{
bool set_prop(Object *o, int id, const char *text) { return o->setProp(id, text); }

bool set_prop_kw(Object *o, int id, int keyword_ofs) { return o->setPropKeyword(id, keyword_ofs); }

bool set_prop_int(Object *o, int id, int value) { return o->setPropInt(id, value); }

bool set_prop_point(Object *o, int id, int x, int y) { return o->setPropPoint(id, x, y); }

Object *held(const Object *o, int id) { return held_object(o, id); }

void hold(Object *o, int id, Object *target)
{
  if (target)
    o->dynProps.set(id, int64_t(target->handle().bits()));
  else
    o->dynProps.remove(id);
}

void register_shortcuts(Object *o, const int32_t *ids, const char *const *defaults, int count)
{
  for (int i = 0; i < count; i++)
  {
    const char *t = o->finalProps().getStr(ids[i]);
    o->dynProps.setInt(ids[i], o->scene->getHotkeyId(t ? t : defaults[i]));
  }
}

void unregister_shortcuts(Object *o, const int32_t *ids, int count)
{
  for (int i = 0; i < count; i++)
    o->dynProps.remove(ids[i]);
}

void trace_changed(Object *o)
{
  if (o->scene)
    o->scene->reportError(REPORT_NOTE, "isChanged: [%s][%s]", o->ownProps().getStr(PROP_TAG),
      o->ownProps().getStr(PROP_TEXT));
}

bool unsupported(const IBehaviour *b, Object *o, const BhvCommand &c)
{
  if (o && o->scene)
    o->scene->reportError(REPORT_WARNING, "behaviour: '%s' unsupported cmd: %d, type: %d", get_behaviour_name(b), c.id(),
      int(c.type));
  return false;
}

void raise(Object *o, int event, int data, void *param, int user_event)
{
  o->dispatchEvent(event, data, param, nullptr, nullptr, 7, user_event);
}

bool in_tree(const Object *o)
{
  if (!o || !o->scene)
    return false;
  for (; o->parent; o = o->parent)
    if (o->parent->children.indexOf(const_cast<Object *>(o)) < 0)
      return false;
  return o == o->scene->root;
}
} // namespace bhv
} // namespace vxgui
