#include <gui/guiDump.h>
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include <gui/newsFeed.h>
#include "internal/guiSkin.h"

#include <native/launcherPlatform.h>
#include <native/launcherState.h>
#include <worker/projectCallbacks.h>

#include <3d/vx_picMgr.h>
#include <3d/vx_texPackMgr2.h>
#include <brinselVM.h>
#include <bsBinding.h>
#include <debug/vx_log.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiBaseStartup.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_files.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <util/vx_commandLine.h>
#include <util/vx_delayedAction.h>
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsNatives.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiSceneFiles.h>
#include <workCycle/vx_workCycle.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <ctype.h>

#include <string>
#include <unordered_map>

namespace
{
GuiViewer *launcher_viewer = nullptr;
vxgui::ObjScene *launcher_scene = nullptr;
int dump_after_load = -1;
volatile sig_atomic_t dump_requested = 0;
void request_gui_dump(int) { dump_requested = 1; }

constexpr int DEFAULT_GUI_BUF_QUADS = 8192;

bool matches(vxgui::Object *obj, const char *text, int prop_id)
{
  const char *v = obj->finalProps().getStr(prop_id);
  return v && strcasecmp(v, text) == 0;
}

// Every child of node first, then each child's subtree in order.
vxgui::Object *search_below(vxgui::Object *node, const char *text, int prop_id)
{
  for (vxgui::Object *c : node->children)
    if (matches(c, text, prop_id))
      return c;
  for (vxgui::Object *c : node->children)
    if (vxgui::Object *hit = search_below(c, text, prop_id))
      return hit;
  return nullptr;
}

// The elements found by a text before, by (property, text folded to lower case): the frame's
// own updates look up the same few elements every time, and a walk of the tree grows with the
// news list. An entry is taken only while its object lives, is still in the scene's tree and
// still has the text; anything else walks the tree again (so an element added, removed,
// renamed or moved since is found as the walk finds it).
struct FoundKey
{
  int prop;
  std::string text;
  bool operator==(const FoundKey &o) const { return prop == o.prop && text == o.text; }
};
struct FoundKeyHash
{
  size_t operator()(const FoundKey &k) const { return std::hash<std::string>()(k.text) * 31 + size_t(k.prop); }
};
std::unordered_map<FoundKey, vxgui::ObjHandle, FoundKeyHash> found_elements;
const vxgui::ObjScene *found_in = nullptr;
constexpr size_t MAX_FOUND_ELEMENTS = 256;

FoundKey found_key(const char *text, int prop_id)
{
  FoundKey k{prop_id, text};
  for (char &c : k.text)
    c = char(tolower((unsigned char)c));
  return k;
}

// Whether obj is in the tree under root: every step up is a child its parent holds.
bool in_tree(const vxgui::Object *obj, const vxgui::Object *root)
{
  const vxgui::Object *o = obj;
  for (int depth = 0; o->parent; o = o->parent)
    if (++depth > vxgui::MAX_TREE_DEPTH + 1 || o->parent->children.indexOf(const_cast<vxgui::Object *>(o)) < 0)
      return false;
  return o == root;
}

// Property texts the scene interns; a string property through the same path everywhere.
void set_str_prop(vxgui::Object *obj, int id, const char *value) { obj->setProp(id, value); }

// ---- script functions (typed natives: the binding library's thunks check the arguments)

vxgui::Object *script_find_element(const char *id) { return find_gui_element(id); }
void script_set_focus_to(const char *id) { set_focus_to_element(id); }
void script_get_news(const char *url, const char *container) { get_news(url, container); }

// register_gui_handler(name): element events may call that script function from now on.
void script_register_gui_handler(const char *name)
{
  if (!register_gui_handler(name))
    bsnative::raise_error("register_gui_handler: not a function of the script");
}

// A link that did not open, told from any thread: the news panel's line says so.
void on_url_open_failed(const char *) { post_element_property("newsOpenError", "display", "yes"); }

// A property change another thread asked for, carried to the main thread.
class ElementPropertyAction final : public DelayedAction
{
public:
  ElementPropertyAction(const char *i, const char *n, const char *v) :
    id(i ? i : ""), name(n ? n : ""), value(v ? v : ""), hasValue(v != nullptr)
  {}
  void performAction() override { setElementProperty(id.c_str(), name.c_str(), hasValue ? value.c_str() : nullptr); }

private:
  std::string id, name, value;
  bool hasValue;
};

constexpr const char *FONTS_BLK = "rivova/fonts.blk";
} // namespace

// Without its fonts the window shows no text (or another font than the skin names), so what is
// missing is told by name before the GUI base reads them.
bool check_launcher_fonts(const char *fonts_blk)
{
  DataBlock blk;
  vxgui::BlkSourceMap places;
  bool read;
  {
    GuiBlkReadMode mode;
    vxgui::BlkSourceMap::Scope listen(places);
    read = blk.load(fonts_blk);
  }
  std::string missing;
  int line = 0, column = 0;
  if (!read)
  {
    if (const vxgui::BlkSourceMap::SyntaxError *e = places.syntaxError())
    {
      missing = e->message;
      line = e->line;
      column = e->column;
    }
    else
      missing = "the file is missing";
  }
  else if (const DataBlock *bins = blk.getBlockByName("fontbins"))
    for (int i = 0; i < bins->paramCount() && missing.empty(); i++)
    {
      if (bins->getParamType(i) != DataBlock::TYPE_STRING)
        continue;
      // Every font has its plain form: the one read for any screen height without its own.
      const std::string file = std::string(bins->getStrAt(i)) + ".bin";
      file_ptr_t f = df_open(file.c_str(), DF_READ | DF_IGNORE_MISSING);
      if (f)
      {
        df_close(f);
        continue;
      }
      missing = "its font file " + file + " is missing";
      if (const vxgui::BlkSourceMap::Place *p = places.paramPlace(bins, i))
      {
        line = p->line;
        column = p->column;
      }
    }
  if (missing.empty())
    return true;
  report_content_error(fonts_blk, line, column, missing.c_str());
  app_exit_code = LAUNCHER_EXIT_FAILED;
  return false;
}

GuiViewer *get_launcher_gui_viewer() { return launcher_viewer; }
vxgui::ObjScene *get_launcher_gui_scene() { return launcher_scene; }
void set_launcher_gui_scene(vxgui::ObjScene *scene) { launcher_scene = scene; }
void set_gui_dump_after_load(int mode) { dump_after_load = mode; }
int get_gui_dump_after_load() { return dump_after_load; }
void run_requested_gui_dump()
{
  if (!dump_requested)
    return;
  dump_requested = 0;
  dump_gui_scene(dump_after_load);
}

vxgui::Object *find_gui_element_by(const char *text, int prop_id)
{
  vxgui::ObjScene *scene = launcher_scene;
  if (!scene || !scene->root || !text)
    return nullptr;
  if (found_in != scene)
  {
    found_elements.clear();
    found_in = scene;
  }
  FoundKey key = found_key(text, prop_id);
  auto at = found_elements.find(key);
  if (at != found_elements.end())
  {
    vxgui::Object *obj = vxgui::resolve(at->second);
    if (obj && obj->scene == scene && matches(obj, text, prop_id) && in_tree(obj, scene->root))
      return obj;
    found_elements.erase(at);
  }
  vxgui::Object *obj = search_below(scene->root, text, prop_id);
  if (obj && obj->liveIndex >= 0)
  {
    if (found_elements.size() >= MAX_FOUND_ELEMENTS)
      found_elements.clear();
    found_elements.emplace(std::move(key), obj->handle());
  }
  return obj;
}

vxgui::Object *find_gui_element(const char *id) { return find_gui_element_by(id, vxgui::PROP_ID); }

void set_focus_to_element(const char *id)
{
  if (vxgui::Object *obj = find_gui_element(id))
    obj->scene->selectObject(obj, true, true);
}

void set_element_content(const char *id, const char *text, int mode)
{
  vxgui::Object *obj = find_gui_element(id);
  if (!obj || !text)
    return;
  logdbg("Setting element %s content: %s", id, text);
  vxgui::ObjScene *scene = obj->scene;
  DataBlock parsed;
  bool ok;
  {
    GuiBlkReadMode read_mode;
    ok = parsed.loadFromText(text, int(strlen(text)), "element content");
  }
  if (!ok)
  {
    scene->reportError(vxgui::REPORT_FATAL, "can't load blk from text!");
    return;
  }
  // Only the children of the text's root are taken over: its own properties are not the
  // element's.
  DataBlock children;
  for (int i = 0; i < parsed.blockCount(); i++)
    children.addNewBlockFrom(parsed.getBlock(i));
  scene->loadBlkInto(obj, children, nullptr, mode == ELEMENT_CONTENT_REPLACE, false, mode == ELEMENT_CONTENT_PREPEND);
  scene->flags |= vxgui::SF_CHANGED;
}

void fill_news_list(const char *container_id)
{
  vxgui::ObjScene *scene = launcher_scene;
  if (!scene || !scene->root)
    return;
  vxgui::Object *container = find_gui_element(container_id);
  if (!container)
  {
    logdbg("Warning: cannot find news container by id \"%s\"", container_id ? container_id : "");
    return;
  }
  const int n = int(container->children.size());
  const int link_id = vxgui::get_name_id("link");
  for (int k = 1; k < n; k++)
  {
    char item_id[32], news_link[32];
    snprintf(item_id, sizeof(item_id), "news_item_%d", k);
    snprintf(news_link, sizeof(news_link), "news_link_%d", k);
    vxgui::Object *item = find_gui_element(item_id);
    if (!item || link_id < 0)
      continue;
    for (vxgui::Object *c : item->children)
      if (c->finalProps().has(link_id))
      {
        set_str_prop(c, vxgui::PROP_ID, news_link);
        c->markForApply();
        c->scene->flags |= vxgui::SF_CHANGED;
      }
  }
}

void setElementProperty(const char *id, const char *name, const char *value)
{
  if (!id || !*id || !name || !*name || !value)
  {
    logdbg("Gui: Warning: setElementProperty() empty params");
    return;
  }
  vxgui::Object *obj = find_gui_element(id);
  if (!obj)
    return;
  const int prop = vxgui::get_name_id(name);
  if (prop < 0)
  {
    logdbg("Gui: Warning: element '%s' has no property named '%s'", id, name);
    return;
  }
  if (obj->setProp(prop, value))
    obj->markForApply();
}

void post_element_property(const char *id, const char *name, const char *value)
{
  add_delayed_action(new ElementPropertyAction(id, name, value), "setElementProperty");
}

void register_gui_natives(HBRINSELVM vm)
{
  bsnative::bind_native(vm, "find_element", script_find_element);
  bsnative::bind_native(vm, "set_focus_to", script_set_focus_to);
  bsnative::bind_native(vm, "get_news", script_get_news);
  bsnative::bind_native(vm, "register_gui_handler", script_register_gui_handler);
}

void init_launcher_gui()
{
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const int quads = settings ? settings->getInt("guiBufQuads", DEFAULT_GUI_BUF_QUADS) : DEFAULT_GUI_BUF_QUADS;
  logdbg("GUI buffers: %d quads", quads);
  StdGuiRender::set_buffer_sizes(quads, 1024);
  check_launcher_fonts(FONTS_BLK);
  startup_gui_base(FONTS_BLK);
  // The skin and the texts are UTF-8: without this only their ASCII characters are drawn.
  StdGuiRender::set_utf8_mode(true);
  startup_restart_procs(0x3FFFFFFF);
  register_gui_object_bindings();
  // GUI scripts and skins are data: misuse is a script error, not the end of the process.
  gui_bs_error_reporter = gui_bs_script_error_reporter;
  if (HBRINSELVM vm = BrinselVM::GetVMPtr())
    register_gui_natives(vm);
  workcycle::limit_fps = true;
  int pos = 0;
  if (const char *dump = find_command_line_arg("guidump", pos))
  {
    set_gui_dump_after_load(atoi(dump));
    if (get_gui_dump_after_load() >= 0)
      signal(SIGUSR1, request_gui_dump);
  }
  const char *pre = settings ? settings->getStr("preincludeCss", nullptr) : nullptr;
  vxgui::set_pre_include_css(pre && *pre ? pre : nullptr);
  // Requests of the download callbacks come from other threads: they reach the scene through
  // the main thread's delayed actions.
  set_gui_element_property_sink(setElementProperty);
  // Links open as https only, unless the settings allow plain http; one that fails says so.
  set_url_opener_allows_http(settings && settings->getBool("openHttpLinks", false));
  set_url_open_failure_sink(on_url_open_failed);
  launcher_viewer = new GuiViewer(true, "gui.blk");
  select_game_scene(launcher_viewer);
}

void shutdown_launcher_gui()
{
  logdbg("Gui shutdown started");
  set_gui_element_property_sink(nullptr);
  set_url_open_failure_sink(nullptr);
  clear_gui_handlers();
  select_game_scene(nullptr);
  delete launcher_viewer;
  launcher_viewer = nullptr;
  launcher_scene = nullptr;
  logdbg("Gui shutdown finished");
  PictureManager::release();
  ddsx::release_all_tex_packs();
}
