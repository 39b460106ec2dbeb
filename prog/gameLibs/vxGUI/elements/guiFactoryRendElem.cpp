// The render-element factories and the type-name map: names to ids (case ignored, ids in the
// order of addition), ids to elements through the factories, the last registered asked first.
#include <vxGUI/vxGuiRenderElem.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <util/vx_nameMap.h>

namespace vxgui
{
namespace
{
Tab<IRenderElemFactory *> &factories()
{
  static Tab<IRenderElemFactory *> list;
  return list;
}
SortedNameMap &type_names()
{
  static SortedNameMap map(nullptr, true);
  return map;
}
} // namespace

void add_create_gui_factory(IRenderElemFactory *factory)
{
  Tab<IRenderElemFactory *> &list = factories();
  if (!factory || list.indexOf(factory) >= 0)
    return;
  factory->registerTypes();
  if (list.size() == list.capacity())
    list.reserve(list.capacity() ? list.capacity() + list.capacity() / 2 : 8);
  list.push_back(factory);
}

int add_rend_elem_type_name(const char *name) { return name ? type_names().addNameId(name) : -1; }

int find_rend_elem_type_name(const char *name) { return name ? type_names().getNameId(name) : -1; }

int find_rend_elem_type(const char *name)
{
  if (!name)
    return type_names().getNameId("root");
  // A skin naming a type nobody knows is data: the object gets no element and its scene says
  // so with the object's place ("not exist element", "not 're' created"), the program goes on.
  return type_names().getNameId(name);
}

IRenderElem *create_rend_elem(int type_id)
{
  Tab<IRenderElemFactory *> &list = factories();
  if (list.empty())
    VX_FATAL("can't create GUI control element: use add_create_gui_factory(...) before");
  if (type_id != -1)
    for (int64_t i = list.size() - 1; i >= 0; i--)
      if (IRenderElem *e = list[i]->createElem(type_id))
        return e;
  const char *name = type_id >= 0 ? type_names().getName(type_id) : nullptr;
  logdbg("can't create GUI control element: %s", name ? name : "");
  return nullptr;
}

int rend_elem_factory_count() { return int(factories().size()); }
} // namespace vxgui
