// The base render element, the factory list with its type-name map, and the picture loader hook.
#include <vxGuiRenderElem.h>
#include <vxGuiObject.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <generic/vx_tabSorted.h>
#include <util/vx_nameMap.h>

namespace vxgui
{
int relem_no_transform = 0;
float relem_pattern_scale = 1.0f;

namespace
{
// A static local is built on first use, so factories can register during static initialisation of
// other files whatever the order.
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
IGuiPictureLoader *picture_loader = nullptr;
} // namespace

// A margin of 0 or more is used as given, -1 means the element's own, and other negatives mean
// none. From origin 10 with an own margin of 3, the arguments 4, -1 and -2 give 14, 13 and 10.
// Returns whether the position changed.
bool IRenderElem::updatePos(const int origin[2], Object *obj, int margin_x, int margin_y)
{
  IPoint2i ofs = obj ? obj->evalPosition(false, origin) : IPoint2i{};
  int nx = origin[0] + ofs.x, ny = origin[1] + ofs.y;
  nx += margin_x >= 0 ? margin_x : (margin_x == -1 ? margin[0] : 0);
  ny += margin_y >= 0 ? margin_y : (margin_y == -1 ? margin[1] : 0);
  if (nx == x && ny == y)
    return false;
  x = nx;
  y = ny;
  return true;
}

// The flags are cleared as well as set, so a property that was removed takes effect on the next
// read.
void IRenderElem::readProps(Object *obj)
{
  if (!obj)
    return;
  if (obj->finalProps.isStrOfs(PROP_OVERFLOW, KW_HIDDEN))
    flags |= RE_CLIP_CONTENT;
  else
    flags &= ~uint32_t(RE_CLIP_CONTENT);
  int v;
  if (obj->dynProps.get(PROP_OVERFLOW_X, v) && v)
    flags |= RE_SCROLL_X;
  else
    flags &= ~uint32_t(RE_SCROLL_X);
  if (obj->dynProps.get(PROP_OVERFLOW_Y, v) && v)
    flags |= RE_SCROLL_Y;
  else
    flags &= ~uint32_t(RE_SCROLL_Y);
}

// A factory already listed is ignored, so its types are not registered twice. The list keeps the
// bare pointer and does not delete it, so the factory has to outlive its use.
void add_create_gui_factory(IRenderElemFactory *factory)
{
  if (!factory || factories().indexOf(factory) >= 0)
    return;
  factory->registerTypes();
  factories().push_back(factory);
}

int add_rend_elem_type_name(const char *name) { return name ? type_names().addNameId(name) : -1; }

int find_rend_elem_type_name(const char *name) { return name ? type_names().getNameId(name) : -1; }

// Unlike find_rend_elem_type_name, a null name means "root" and an unknown one is logged.
int find_rend_elem_type(const char *name)
{
  if (!name)
    return type_names().getNameId("root");
  int id = type_names().getNameId(name);
  if (id < 0)
    logerr("not exist element: '%s'", name);
  return id;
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
  logdbg("can't create GUI control element: %s", name);
  return nullptr;
}

int rend_elem_factory_count() { return int(factories().size()); }

// Returns the previous loader so that the caller can put it back.
IGuiPictureLoader *set_gui_picture_loader(IGuiPictureLoader *loader)
{
  IGuiPictureLoader *prev = picture_loader;
  picture_loader = loader;
  return prev;
}

bool load_gui_picture(const char *name, GuiPicture &out, int &draw_mode, int &extra)
{
  return picture_loader && name && picture_loader->loadPicture(name, out, draw_mode, extra);
}

void release_gui_picture(GuiPicture &pic)
{
  if (picture_loader)
    picture_loader->releasePicture(pic);
  // The picture is reset even when no loader is set, so the caller never keeps a released handle.
  pic = GuiPicture();
}
} // namespace vxgui
