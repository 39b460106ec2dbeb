// A news reply through the news path (the markup reader with its bounds, the allow-list before
// the objects join the scene, the skin's rules, the final check) into a list beside the
// launcher's own elements; never a crash or a hang, and whatever it leaves in the list holds no
// handler but a checked link's, no key, no behaviour beyond the display ones and a link's
// button, no position outside the list, no picture from outside its origin, no id of the
// launcher's elements, and stays within the bounds. The checks below are written out here, not
// taken from the code under test.
#include <gui/launcherGui.h>
#include <gui/newsMarkup.h>

#include <native/launcherPlatform.h>

#include <guiTestRenderElem.h>
#include <vxFuzzKernel.h>

#include <ioSys/vx_dataBlock.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <string.h>
#include <strings.h>

#include <string>

namespace
{
// Rules of the kind the launcher's skin has: the link's button and handler, and rules that
// would arm an object that took their tag or class.
const char *const SKIN = R"(
cssText:t="[link] { behaviour: button; on_click: onNewsLinkClick; } ScrollBar { behaviour: scrollbar; } Hotkey { accesskey: Esc; } .armed { on_click: onSignOutClick; } Pop { order-popup: yes; }"
signOutButton { id:t="signOutButton"; on_click:t="onSignOutClick"; }
news { id:t="newsList"; spinner { id:t="newsSpinner"; display:t="yes"; } }
more { id:t="moreNewsLink"; display:t="hide"; }
)";
const char *const ORIGIN = "https://news.example";

bool prefix(const char *s, const char *p) { return strncasecmp(s, p, strlen(p)) == 0; }

const char *const DISPLAY[] = {"flow", "grid", "progress", "multiLayerImage", "basicSize", "basicTransparency",
  "basicFontSize", "massTransparency", "syncTransparency"};

bool is_display(const char *name)
{
  for (const char *d : DISPLAY)
    if (strcasecmp(d, name) == 0)
      return true;
  return false;
}

int objects(const vxgui::Object *o)
{
  int n = 1;
  for (const vxgui::Object *c : o->children)
    n += objects(c);
  return n;
}

void check_object(vxgui::Object *o, int depth, int &text)
{
  fuzzsupport::check(depth <= NEWS_MAX_DEPTH, "an object deeper than the bound");
  const int link = vxgui::get_name_id("link");
  const char *link_text = link >= 0 ? o->finalProps().getStr(link) : nullptr;
  if (link_text)
    fuzzsupport::check(is_openable_url(link_text, false), "a link the opener refuses");
  for (const vxgui::StProps *list : {&o->ownProps(), &o->finalProps()})
    for (const vxgui::StProps::Prop &p : list->props)
    {
      const char *name = vxgui::get_name_by_id(p.id);
      if (!name)
        continue;
      if (prefix(name, "on_") || prefix(name, "_on_"))
      {
        fuzzsupport::check(link_text != nullptr, "a handler on an object without a link");
        fuzzsupport::check(list == &o->finalProps() && strcmp(p.str, "onNewsLinkClick") == 0,
          "a handler other than the skin's link handler");
      }
      fuzzsupport::check(p.id != vxgui::PROP_ACCESSKEY && !prefix(name, "shortcut"), "a key survived");
      fuzzsupport::check(p.id != vxgui::PROP_FOCUS && p.id != vxgui::PROP_TAB_STOP && p.id != vxgui::PROP_ORDER_POPUP &&
                           p.id != vxgui::PROP_APPLICATION_WINDOW && p.id != vxgui::PROP_STYLE,
        "focus, order or a style survived");
      if (p.id == vxgui::PROP_BACKGROUND_IMAGE || p.id == vxgui::PROP_FOREGROUND_IMAGE)
        fuzzsupport::check(strncmp(p.str, ORIGIN, strlen(ORIGIN)) == 0 && p.str[strlen(ORIGIN)] == '/',
          "a picture from outside the news' origin");
      if (p.id == vxgui::PROP_POSITION)
        fuzzsupport::check(list == &o->finalProps(), "a position of the reply's own");
      if (p.id == vxgui::PROP_ID)
      {
        vxgui::Object *found = find_gui_element(p.str);
        fuzzsupport::check(found && found->parent != o->scene->root, "an id of the launcher's elements");
      }
      if (list == &o->ownProps() && (p.id == vxgui::PROP_TEXT || p.id == vxgui::PROP_TOOLTIP))
        text += int(strlen(p.str));
    }
  for (int32_t b : o->finalProps().bhvIds)
  {
    const char *name = vxgui::get_behaviour_name_by_id(b);
    fuzzsupport::check(name && (is_display(name) || (link_text && strcasecmp(name, "button") == 0)),
      "a behaviour beyond the display ones");
  }
  for (vxgui::Object *c : o->children)
    check_object(c, depth + 1, text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static vxgui::ObjScene *scene = nullptr;
  static const bool ready = [] {
    fuzzsupport::init_kernel();
    vxgui::register_prop_names();
    vxgui::register_event_names();
    vxgui::register_std_behaviours();
    vxgui_test::TestElemFactory::install();
    DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnFileMissing = false;
    DataBlock::fatalOnTypeConflict = false;
    DataBlock::fatalOnParamMissing = false;
    return true;
  }();
  (void)ready;
  if (size > NEWS_MAX_REPLY_BYTES)
    return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos)
    text.resize(text.find('\0'));

  delete scene;
  scene = new vxgui::ObjScene(nullptr, 1 << 14);
  set_launcher_gui_scene(scene);
  DataBlock skin;
  DataBlock::allowUntypedParams = true;
  skin.loadFromText(SKIN, int(strlen(SKIN)));
  DataBlock::allowUntypedParams = false;
  scene->loadScene(skin, nullptr, nullptr);
  scene->applyRootProps(true);
  scene->recalcRoot();
  vxgui::Object *list = find_gui_element("newsList");
  fuzzsupport::check(list != nullptr, "the skin has no list");

  NewsCheck check;
  check.origin = ORIGIN;
  DataBlock markup;
  if (read_news_markup(text.c_str(), markup, check))
  {
    const int shown = put_news_items(list, markup, check);
    fuzzsupport::check(shown >= 0 && shown <= NEWS_MAX_ITEMS, "more items than the bound");
    fuzzsupport::check(int(list->children.size()) == shown + 1, "the list holds what was not counted");
  }
  scene->applyRootProps(true);
  scene->recalcRoot();
  for (vxgui::Object *item : list->children)
  {
    if (item == find_gui_element("newsSpinner"))
      continue;
    fuzzsupport::check(objects(item) <= NEWS_MAX_OBJECTS_PER_ITEM, "more objects in an item than the bound");
    int text_bytes = 0;
    check_object(item, 0, text_bytes);
    fuzzsupport::check(text_bytes <= NEWS_MAX_TEXT_PER_ITEM, "more text in an item than the bound");
  }
  // The launcher's own elements are still the ones the skin made.
  fuzzsupport::check(find_gui_element("moreNewsLink")->parent == scene->root, "the link to more news was taken");
  fuzzsupport::check(find_gui_element("signOutButton")->parent == scene->root, "the sign-out button was taken");
  fuzzsupport::check(find_gui_element("newsList") == list, "the list was taken");
  vxgui::Object *spinner = find_gui_element("newsSpinner");
  fuzzsupport::check(spinner->parent == list && spinner->ownProps().isStr(vxgui::PROP_TAG, "spinner"),
    "the spinner was taken");
  return 0;
}
