#include <gui/launcherGui.h>
#include <gui/newsMarkup.h>
#include "internal/guiSkin.h"

#include <native/launcherPlatform.h>

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_string.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <string.h>
#include <strings.h>

#include <unordered_set>
#include <vector>

namespace
{
using namespace vxgui;

// What a news object may hold, by property id; any other property goes.
enum class Kind : uint8_t
{
  NONE,
  PLAIN,     // any value of a sane length
  TEXT,      // counted against the item's text budget
  ID,        // none of the launcher's own element ids
  RE_TYPE,   // one of news_element_types
  PICTURE,   // an https URL of the news' own origin
  SPACING,   // a margin: never negative, so nothing leaves the list
  DISPLAY,   // "yes", "hide" or "none"
  LINK,      // a link the system opener takes
  STYLE,     // resolved into the inline-style properties, which are checked in turn
  BEHAVIOUR, // one name of news_display_behaviours
};

struct AllowedProp
{
  int id;
  Kind kind;
};

// Display objects, text, pictures and links: their look, their size and their place in the
// list's flow. Positions, handlers, keys, focus, input, effects and behaviours are absent.
const AllowedProp ALLOWED[] = {{PROP_TAG, Kind::PLAIN}, {PROP_ID, Kind::ID}, {PROP_BEHAVIOUR, Kind::BEHAVIOUR},
  {PROP_CLASS, Kind::PLAIN}, {PROP_RE_TYPE, Kind::RE_TYPE}, {PROP_SIZE, Kind::PLAIN}, {PROP_WIDTH, Kind::PLAIN},
  {PROP_MAX_WIDTH, Kind::PLAIN}, {PROP_MIN_WIDTH, Kind::PLAIN}, {PROP_HEIGHT, Kind::PLAIN}, {PROP_MAX_HEIGHT, Kind::PLAIN},
  {PROP_MIN_HEIGHT, Kind::PLAIN}, {PROP_DISPLAY, Kind::DISPLAY}, {PROP_TEXT, Kind::TEXT}, {PROP_FONT, Kind::PLAIN},
  {PROP_FONT_SCALE, Kind::PLAIN}, {PROP_COLOR, Kind::PLAIN}, {PROP_TEXT_SHADE, Kind::PLAIN},
  {PROP_TEXT_SHADE_F, Kind::PLAIN}, {PROP_TEXT_SHADE_X, Kind::PLAIN}, {PROP_TEXT_SHADE_Y, Kind::PLAIN},
  {PROP_TEXT_SHADE_COLOR, Kind::PLAIN}, {PROP_TEXT_ALIGN, Kind::PLAIN}, {PROP_BORDER, Kind::PLAIN},
  {PROP_FOREGROUND_IMAGE, Kind::PICTURE}, {PROP_FOREGROUND_ALIGN, Kind::PLAIN}, {PROP_FOREGROUND_POSITION, Kind::PLAIN},
  {PROP_FOREGROUND_REPEAT, Kind::PLAIN}, {PROP_FOREGROUND_COLOR, Kind::PLAIN}, {PROP_BACKGROUND_IMAGE, Kind::PICTURE},
  {PROP_BACKGROUND_ALIGN, Kind::PLAIN}, {PROP_BACKGROUND_POSITION, Kind::PLAIN}, {PROP_BACKGROUND_REPEAT, Kind::PLAIN},
  {PROP_BACKGROUND_COLOR, Kind::PLAIN}, {PROP_PADDING, Kind::SPACING}, {PROP_PADDING_LEFT, Kind::SPACING},
  {PROP_PADDING_TOP, Kind::SPACING}, {PROP_PADDING_RIGHT, Kind::SPACING}, {PROP_PADDING_BOTTOM, Kind::SPACING},
  {PROP_PADDING_X, Kind::SPACING}, {PROP_PADDING_Y, Kind::SPACING}, {PROP_INTERVAL, Kind::SPACING},
  {PROP_TRANSPARENT, Kind::PLAIN}, {PROP_TOOLTIP, Kind::TEXT}, {PROP_MARGIN, Kind::SPACING},
  {PROP_MARGIN_LEFT, Kind::SPACING}, {PROP_MARGIN_TOP, Kind::SPACING}, {PROP_MARGIN_RIGHT, Kind::SPACING},
  {PROP_MARGIN_BOTTOM, Kind::SPACING}, {PROP_MARGIN_X, Kind::SPACING}, {PROP_MARGIN_Y, Kind::SPACING},
  {PROP_BORDER_COLOR, Kind::PLAIN}, {PROP_STYLE, Kind::STYLE}, {PROP_FLOW, Kind::PLAIN}, {PROP_FLOW_ALIGN, Kind::PLAIN}};

// The one property news may hold that the scene does not know: the item's link.
const char *const LINK_NAME = "link";

// The block names the scene reads as layout steps, not objects.
bool is_layout_step(const char *name)
{
  return name && (strcmp(name, "_newline") == 0 || strcmp(name, "_newcolumn") == 0 || strcmp(name, "_nbsp") == 0);
}

// Registered on first use: the skin's "[link]" rule names it too, but news may come first.
int link_id() { return add_name_id(LINK_NAME); }

int on_click_id() { return get_name_id("on_click"); }

Kind kind_of(int id)
{
  if (id < 0)
    return Kind::NONE;
  for (const AllowedProp &a : ALLOWED)
    if (a.id == id)
      return a.kind;
  return id == link_id() ? Kind::LINK : Kind::NONE;
}

bool starts_with_nocase(const char *s, const char *prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The kind of finding a property outside the list counts as.
int &count_for(NewsCheck &c, const char *name, int id)
{
  if (starts_with_nocase(name, "on_") || starts_with_nocase(name, "_on_"))
    return c.handlers;
  if (id == PROP_ACCESSKEY || starts_with_nocase(name, "shortcut") || starts_with_nocase(name, "accesskey"))
    return c.keys;
  if (id == PROP_BEHAVIOUR)
    return c.behaviours;
  if (id == PROP_POSITION || id == PROP_POS || id == PROP_LEFT || id == PROP_RIGHT || id == PROP_TOP || id == PROP_BOTTOM ||
      id == PROP_CENTER)
    return c.positions;
  return c.props;
}

bool in_list(const std::vector<std::string> &list, const char *name)
{
  for (const std::string &s : list)
    if (strcasecmp(s.c_str(), name) == 0)
      return true;
  return false;
}

// The longest start of text that fits in n bytes and ends at a character boundary.
size_t utf8_cut(const char *text, size_t n)
{
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
    n--;
  return n;
}

// ---- the block tree, before anything reaches the scene

// The refusing include reader: any include of a reply opens a name that cannot be a file (a
// path below /dev/null), so the reader reads nothing and fails the text.
class RefuseIncludes final : public DataBlock::IIncludeFileResolver
{
public:
  bool resolveIncludeFile(String &name) override
  {
    asked = true;
    name = "/dev/null/news-include-refused";
    return true;
  }
  bool asked = false;
};

// Removes the entries whose keep mark is false, last first: what moves behind each removal is
// only what is kept, so a reply of many thousand entries costs one pass, not a square.
template <class Remove>
void remove_unkept(const std::vector<bool> &keep, Remove remove)
{
  for (int i = int(keep.size()) - 1; i >= 0; i--)
    if (!keep[size_t(i)])
      remove(i);
}

struct BlockBounds
{
  NewsCheck &check;
  int objects = 0;

  // The block's parameters and blocks within the bounds; its kept children bounded in turn.
  void bound(DataBlock &blk, int depth)
  {
    std::vector<bool> keep(size_t(blk.paramCount()));
    int kept_params = 0;
    for (int i = 0; i < blk.paramCount(); i++)
    {
      const char *name = blk.getParamName(i);
      const int id = name ? get_name_id(name) : -1;
      const Kind kind = kind_of(id);
      bool k =
        blk.getParamType(i) == DataBlock::TYPE_STRING && kind != Kind::NONE && kept_params < NEWS_MAX_PARAMS_PER_OBJECT;
      // A behaviour is named once per parameter; only display ones reach the scene's registry.
      if (k && kind == Kind::BEHAVIOUR && !in_list(news_display_behaviours(), blk.getStrAt(i)))
        k = false;
      if (!k)
        count_for(check, name ? name : "", id)++;
      else
        kept_params++;
      keep[size_t(i)] = k;
    }
    remove_unkept(keep, [&](int i) { blk.removeParamById(i); });

    // Layout steps take a place of the bound like objects do: each is a layout block the
    // scene evaluates.
    keep.assign(size_t(blk.blockCount()), false);
    for (int i = 0; i < blk.blockCount(); i++)
    {
      const bool k = depth + 1 <= NEWS_MAX_DEPTH && objects < NEWS_MAX_OBJECTS_PER_ITEM;
      if (k)
        objects++;
      else
        check.objects += count(*blk.getBlock(i));
      keep[size_t(i)] = k;
    }
    remove_unkept(keep, [&](int i) { blk.removeBlockById(i); });
    for (int i = 0; i < blk.blockCount(); i++)
      if (!is_layout_step(blk.getBlock(i)->getBlockName()))
        bound(*blk.getBlock(i), depth + 1);
  }
  static int count(const DataBlock &blk)
  {
    int n = 1;
    for (int i = 0; i < blk.blockCount(); i++)
      n += count(*blk.getBlock(i));
    return n;
  }
};

// ---- the objects, after the style is resolved and before they join the scene

// Serials of the items news put in a list (serials are never given twice in a process).
std::unordered_set<int32_t> &news_items()
{
  static std::unordered_set<int32_t> serials;
  return serials;
}

// Whether an object of the launcher's own (one no reply made) below node has that id.
bool launcher_element_with_id(const Object *node, const char *id)
{
  for (const Object *c : node->children)
  {
    if (news_items().count(c->serial))
      continue;
    const char *own = c->finalProps().getStr(PROP_ID);
    if (own && strcasecmp(own, id) == 0)
      return true;
    if (launcher_element_with_id(c, id))
      return true;
  }
  return false;
}

struct ObjectCheck
{
  Object *container;
  NewsCheck &check;
  int textLeft = NEWS_MAX_TEXT_PER_ITEM;

  bool pictureOk(const char *value) const
  {
    const std::string &o = check.origin;
    return !o.empty() && strncmp(value, "https://", 8) == 0 && strncmp(value, o.c_str(), o.size()) == 0 &&
           value[o.size()] == '/' && is_openable_url(value, false);
  }

  // An id no element of the launcher's own has (an element of an earlier reply may): element
  // searches by id must keep finding the launcher's elements.
  bool idOk(const char *value) const
  {
    if (!*value || strcasecmp(value, "edit_visible") == 0)
      return false;
    ObjScene *scene = container->scene;
    return !scene->root || !launcher_element_with_id(scene->root, value);
  }

  void props(Object *obj, bool style)
  {
    const StProps &list = style ? obj->styleProps() : obj->ownProps();
    auto store = [&](int id, const char *text) { style ? obj->setStyleProp(id, text) : obj->setProp(id, text); };
    for (int i = list.count() - 1; i >= 0; i--)
    {
      const int id = list.props[i].id;
      // A copy: storing a property may move the pool the text lies in.
      const std::string value = list.props[i].str ? list.props[i].str : "";
      const char *name = get_name_by_id(id);
      bool keep = true;
      int *counter = &check.props;
      switch (kind_of(id))
      {
        case Kind::NONE:
          keep = false;
          counter = &count_for(check, name ? name : "", id);
          break;
        case Kind::STYLE: keep = false; break; // resolved already; what it gave is checked
        case Kind::BEHAVIOUR: break;           // the ids are checked below
        case Kind::PLAIN: keep = value.size() <= size_t(NEWS_MAX_VALUE_BYTES); break;
        case Kind::SPACING:
          keep = value.size() <= size_t(NEWS_MAX_VALUE_BYTES) && value.find('-') == std::string::npos;
          counter = &check.positions;
          break;
        case Kind::DISPLAY:
          keep = strcasecmp(value.c_str(), "yes") == 0 || strcasecmp(value.c_str(), "hide") == 0 ||
                 strcasecmp(value.c_str(), "none") == 0;
          break;
        case Kind::RE_TYPE: keep = in_list(news_element_types(), value.c_str()); break;
        case Kind::ID:
          keep = value.size() <= size_t(NEWS_MAX_VALUE_BYTES) && idOk(value.c_str());
          counter = &check.ids;
          break;
        case Kind::PICTURE:
          keep = pictureOk(value.c_str());
          counter = &check.pictures;
          break;
        case Kind::LINK:
          keep = is_openable_url(value.c_str(), check.allowHttpLinks);
          counter = &check.links;
          break;
        case Kind::TEXT:
          if (value.size() > size_t(textLeft))
          {
            const size_t n = utf8_cut(value.c_str(), size_t(textLeft));
            textLeft -= int(n);
            check.texts++;
            store(id, value.substr(0, n).c_str());
          }
          else
            textLeft -= int(value.size());
          break;
      }
      if (!keep)
      {
        (*counter)++;
        store(id, nullptr);
      }
    }
    // Behaviours the display list names stay; the link's button comes from the skin's rules.
    Tab<int32_t> ids(list.bhvIds);
    for (int64_t i = ids.size() - 1; i >= 0; i--)
    {
      const char *b = get_behaviour_name_by_id(ids[i]);
      if (!b || !in_list(news_display_behaviours(), b))
      {
        check.behaviours++;
        ids.erase(i);
      }
    }
    obj->setBehaviourIds(ids, style);
  }

  void tree(Object *obj)
  {
    props(obj, false);
    props(obj, true);
    for (Object *c : obj->children)
      tree(c);
  }
};

bool subtree_is_data(Object *obj, std::string *why)
{
  if (!news_object_is_data(obj, why))
    return false;
  for (Object *c : obj->children)
    if (!subtree_is_data(c, why))
      return false;
  return true;
}

// "3 handlers" or "1 handler".
void add_count(std::string &s, int n, const char *what)
{
  if (!n)
    return;
  if (!s.empty())
    s += ", ";
  s += std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}
} // namespace

std::string NewsCheck::summary() const
{
  std::string s;
  add_count(s, items, "item");
  add_count(s, objects, "object");
  add_count(s, texts, "cut text");
  add_count(s, handlers, "handler");
  add_count(s, keys, "key");
  add_count(s, behaviours, "behaviour");
  add_count(s, ids, "id");
  add_count(s, links, "link");
  add_count(s, pictures, "picture");
  add_count(s, positions, "position");
  add_count(s, props, "other property");
  return s;
}

const std::vector<std::string> &news_display_behaviours()
{
  static const std::vector<std::string> names = {"flow", "grid", "progress", "multiLayerImage", "basicSize",
    "basicTransparency", "basicFontSize", "massTransparency", "syncTransparency"};
  return names;
}

const std::vector<std::string> &news_element_types()
{
  static const std::vector<std::string> names = {"text", "9rect", "progress", "fgPict"};
  return names;
}

std::string news_origin(const char *url)
{
  if (!url)
    return std::string();
  const char *rest = strncmp(url, "https://", 8) == 0 ? url + 8 : strncmp(url, "http://", 7) == 0 ? url + 7 : nullptr;
  if (!rest)
    return std::string();
  size_t n = strcspn(rest, "/?#");
  if (!n)
    return std::string();
  return std::string(url, size_t(rest - url) + n);
}

bool read_news_markup(const char *text, DataBlock &out, NewsCheck &check)
{
  if (!text)
    return false;
  // The link's name is known before the parameters are sorted by their names.
  link_id();
  RefuseIncludes refuse;
  bool ok;
  {
    GuiBlkReadMode read_mode;
    DataBlock::IIncludeFileResolver *saved = DataBlock::includeResolver;
    DataBlock::IFileNotify *saved_notify = DataBlock::fileNotify;
    DataBlock::includeResolver = &refuse;
    DataBlock::fileNotify = nullptr;
    ok = out.loadFromText(text, int(strlen(text)), "news");
    DataBlock::includeResolver = saved;
    DataBlock::fileNotify = saved_notify;
  }
  if (refuse.asked)
  {
    check.includeRefused = true;
    out.reset();
    return false;
  }
  if (!ok)
    return false;
  // The root's own parameters are not the container's: only its blocks are items.
  for (int i = out.paramCount() - 1; i >= 0; i--)
    out.removeParamById(i);
  // Items (layout steps between them count as items too) up to the bound.
  std::vector<bool> keep(size_t(out.blockCount()));
  for (int i = 0; i < out.blockCount(); i++)
  {
    keep[size_t(i)] = i < NEWS_MAX_ITEMS;
    if (!keep[size_t(i)])
      check.items++;
  }
  remove_unkept(keep, [&](int i) { out.removeBlockById(i); });
  for (int i = 0; i < out.blockCount(); i++)
    if (!is_layout_step(out.getBlock(i)->getBlockName()))
    {
      BlockBounds b{check, 1};
      b.bound(*out.getBlock(i), 0);
    }
  return true;
}

int put_news_items(Object *container, const DataBlock &markup, NewsCheck &check)
{
  if (!container || !container->scene)
    return 0;
  ObjScene *scene = container->scene;
  Object *tmp;
  {
    WinAutoLock lock(scene->sceneLock);
    tmp = scene->createObject(nullptr, -1, -1);
    // Listed, so a regather of the string pool renews the strings of the tree being built.
    scene->detachedObjs.push_back(tmp);
  }
  scene->buildObjectTreeFromBlk(tmp, markup, nullptr);
  int shown = 0;
  {
    WinAutoLock lock(scene->sceneLock);
    for (Object *item : tmp->children)
    {
      scene->resolveConstRefs(item);
      ObjectCheck oc{container, check};
      oc.tree(item);
    }
    for (int64_t i = 0; i < tmp->children.size(); i++)
      scene->onChildAdded(container, tmp->children[i], int(i < container->children.size() ? i : container->children.size()));
    // Once the skin's rules have made the final properties: an item that holds anything news
    // may not (a rule of the skin that matched it) is taken out again.
    for (Object *item : tmp->children)
    {
      std::string why;
      if (subtree_is_data(item, &why))
      {
        news_items().insert(item->serial);
        shown++;
        continue;
      }
      logdbg("News: an item is dropped: %s", why);
      check.items++;
      scene->deleteChild(container, item, false);
    }
    for (int64_t i = scene->detachedObjs.size() - 1; i >= 0; i--)
      if (scene->detachedObjs[i] == tmp)
      {
        scene->detachedObjs.erase(i);
        break;
      }
    tmp->clearChildren();
    container->markForApply();
    scene->flags |= SF_CHANGED;
    ObjScene::destroyObject(tmp);
  }
  return shown;
}

bool news_object_is_data(Object *obj, std::string *why)
{
  auto fail = [&](const std::string &text) {
    if (why)
      *why = text;
    return false;
  };
  const int lid = link_id();
  const bool has_link = lid >= 0 && obj->finalProps().has(lid);
  for (int i = 0; i < obj->finalProps().count(); i++)
  {
    const int id = obj->finalProps().props[i].id;
    const char *name = get_name_by_id(id);
    if (!name)
      continue;
    const bool handler = starts_with_nocase(name, "on_") || starts_with_nocase(name, "_on_");
    if (handler && (!has_link || id != on_click_id() || strcmp(obj->finalProps().props[i].str, NEWS_LINK_HANDLER) != 0))
      return fail(std::string("a handler in '") + name + "'");
    if (id == PROP_ACCESSKEY || starts_with_nocase(name, "shortcut"))
      return fail(std::string("a key in '") + name + "'");
    if (id == PROP_FOCUS || id == PROP_TAB_STOP || id == PROP_APPLICATION_WINDOW || id == PROP_ORDER_POPUP)
      return fail(std::string("input or order in '") + name + "'");
  }
  const int position = obj->finalProps().getStrOfs(PROP_POSITION);
  if (position == KW_FIXED || position == KW_ROOT)
    return fail("a position outside the list");
  for (int32_t b : obj->finalProps().bhvIds)
  {
    const char *name = get_behaviour_name_by_id(b);
    if (!name)
      continue;
    if (!in_list(news_display_behaviours(), name) && !(has_link && strcasecmp(name, "button") == 0))
      return fail(std::string("the behaviour '") + name + "'");
  }
  if (has_link && !is_openable_url(obj->finalProps().getStr(lid), url_opener_allows_http()))
    return fail("a link the opener refuses");
  return true;
}
