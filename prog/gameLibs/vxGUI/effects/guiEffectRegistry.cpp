// The effect registry: names to ids (case ignored), ids to the registered instances.
#include <vxGUI/vxGuiEffect.h>

#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <generic/vx_tabSorted.h>
#include <util/vx_fileName.h>
#include <util/vx_nameMap.h>

namespace vxgui
{
namespace
{
Tab<IEffect *> &instances()
{
  static Tab<IEffect *> list;
  return list;
}
SortedNameMap &names()
{
  static SortedNameMap map(nullptr, true);
  return map;
}
} // namespace

bool register_effect(IEffect *effect)
{
  if (!effect || !effect->registerNames())
    return false;
  instances().push_back(effect);
  return true;
}

bool register_effect_name(IEffect *effect, const char *name)
{
  if (!effect || !name || names().getNameId(name) >= 0)
    return false;
  effect->id = names().addNameId(name);
  logmessage(make_log_tag('V', 'X', 'U', 'I'), "register effect: \"%s\" as #%d", name, effect->id);
  return true;
}

int find_effect_id(const char *name)
{
  // An object without an effect asks with null: that is no error. An unknown name is reported
  // by the object's scene, with the object's place.
  if (!name)
    return -1;
  return names().getNameId(name);
}

IEffect *get_effect_by_id(int id)
{
  if (id == -1)
    return nullptr;
  Tab<IEffect *> &list = instances();
  for (int64_t i = list.size() - 1; i >= 0; i--)
    if (list[i]->id == id)
      return list[i];
  return nullptr;
}

const char *get_effect_name(const IEffect *effect)
{
  if (!effect || effect->id < 0 || effect->id >= names().nameCount())
    return nullptr;
  return names().getName(effect->id);
}

int add_effect_name(const char *name) { return name ? names().addNameId(name) : -1; }

int find_effect_name_id(const char *name) { return name ? names().getNameId(name) : -1; }

void release_effects()
{
  instances().reset();
  names().clear();
}
} // namespace vxgui
