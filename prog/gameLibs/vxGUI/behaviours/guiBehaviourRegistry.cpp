// The behaviour registry: names to ids (case ignored), ids to the registered instances.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiScene.h>

#include <debug/vx_log.h>
#include <generic/vx_tabSorted.h>
#include <util/vx_nameMap.h>

namespace vxgui
{
namespace
{
Tab<IBehaviour *> &registered()
{
  static Tab<IBehaviour *> list;
  return list;
}
SortedNameMap &names()
{
  static SortedNameMap map(nullptr, true);
  return map;
}
} // namespace

bool register_behaviour(IBehaviour *bhv)
{
  if (!bhv || !bhv->onRegister())
    return false;
  Tab<IBehaviour *> &list = registered();
  // 8 entries the first time, then half as many again.
  if (list.size() == list.capacity())
  {
    int64_t cap = list.capacity() ? list.capacity() + list.capacity() / 2 : 8;
    list.reserve(cap > list.size() ? cap : list.size() + 1);
  }
  list.push_back(bhv);
  return true;
}

bool register_behaviour_name(IBehaviour *bhv, const char *name)
{
  if (!bhv || !name)
    return false;
  int id = names().getNameId(name);
  if (id >= 0 && find_behaviour_by_id(id))
    return false;
  if (id < 0)
    id = names().addNameId(name);
  bhv->id = id;
  logmessage(make_log_tag('V', 'X', 'U', 'I'), "register bhv: %s as #%d", name, id);
  return true;
}

bool unregister_behaviour(IBehaviour *bhv)
{
  int64_t i = registered().indexOf(bhv);
  if (i < 0)
    return false;
  registered().erase(i);
  remove_behaviour_from_all_scenes(bhv);
  return true;
}

void unregister_all_behaviours()
{
  registered().reset();
  names().clear();
}

int find_behaviour_id(const char *name) { return name ? names().addNameId(name) : -1; }

int add_behaviour_name(const char *name) { return names().addNameId(name); }

int lookup_behaviour_id(const char *name) { return name ? names().getNameId(name) : -1; }

IBehaviour *find_behaviour_by_id(int id)
{
  if (id < 0)
    return nullptr;
  Tab<IBehaviour *> &list = registered();
  for (int64_t i = list.size() - 1; i >= 0; i--)
    if (list[i]->id == id)
      return list[i];
  return nullptr;
}

const char *get_behaviour_name_by_id(int id) { return id < 0 ? nullptr : names().getName(id); }

const char *get_behaviour_name(const IBehaviour *bhv) { return bhv ? get_behaviour_name_by_id(bhv->id) : nullptr; }

void IBehaviour::addEventMask(Object *obj, uint32_t bits)
{
  bool had_timer = eventMask & BM_TIMER;
  eventMask |= bits;
  if (!obj)
    return;
  obj->eventMask |= eventMask;
  if (!(bits & BM_TIMER) || had_timer || (obj->dynProps.stateFlags & OS_NO_TIMER) || !obj->scene)
    return;
  Tab<ObjScene::ActHandler> &list = obj->scene->actHandlers;
  if (list.size() == list.capacity())
    list.reserve((list.size() / 32 + 1) * 32);
  list.push_back(ObjScene::ActHandler{obj, this, 0});
}

void IBehaviour::removeEventMask(Object *obj, uint32_t bits)
{
  eventMask &= ~bits;
  if (obj)
    obj->updateBhvMask();
}
} // namespace vxgui
