#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include "internal/guiSkin.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texPackMgr2.h>
#include <debug/vx_log.h>
#include <gui/vx_stdGuiRender.h>
#include <osApiWrappers/vx_miscApi.h>
#include <startup/vx_settings.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGuiBehaviour.h>
#include <vxGuiEffect.h>
#include <vxGuiIds.h>
#include <vxGuiKeys.h>
#include <vxGuiNames.h>
#include <vxGuiRenderer.h>
#include <vxGuiStdFactory.h>

#include <brinselVM.h>

#include <string.h>

#include <set>
#include <string>

using namespace HumanInput;

namespace
{
GuiHandlerRunner handler_runner = brinsel_gui_handler_runner;

// The navigation state of the event rules and the one-press latches.
bool select_horizontal_active = false;
std::string select_horizontal_value;
bool tab_latch = false, pad_forward_latch = false, pad_backward_latch = false;

constexpr int KEY_TAB = 15;
// The keyboard's modifier bits of the left and right Shift keys.
constexpr int SHIFT_BITS = 0x3;
constexpr int KEY_DOWN_EVENT = 4, KEY_UP_EVENT = 5;
constexpr uint32_t PAD_FORWARD = 0x200, PAD_BACKWARD = 0x100;

const char *str_or_empty(const char *s) { return s ? s : ""; }
const char *final_prop(vxgui::Object *obj, const char *name)
{
  const int id = vxgui::get_name_id(name);
  return id < 0 ? nullptr : obj->finalProps.getStr(id);
}
const char *tag_of(vxgui::Object *obj) { return str_or_empty(obj->finalProps.getStr(vxgui::PROP_TAG)); }
bool has_behaviour(vxgui::Object *obj, const char *name)
{
  for (const vxgui::IBehaviour *b : obj->behaviours)
    if (const char *n = vxgui::get_behaviour_name(b); n && strcmp(n, name) == 0)
      return true;
  return false;
}
// A check box has no text value to ask for (the question is a warning): its own "value".
std::string value_text(vxgui::Object *obj)
{
  const char *s = nullptr;
  if (has_behaviour(obj, "check"))
    return str_or_empty(obj->ownProps.getStr(vxgui::PROP_VALUE));
  return obj->getValueStr(s) && s ? std::string(s) : std::string();
}

// What the event lines show of an object's value and text. What a user types is a secret for
// the log (a login name as much as a password): a password field shows nothing of it, any other
// edit field only its length in characters.
bool is_password(vxgui::Object *obj) { return obj->finalProps.isStrNoCase(vxgui::PROP_TYPE, "password"); }

bool is_edit_field(vxgui::Object *obj)
{
  if (is_password(obj) || obj->finalProps.isStrNoCase(vxgui::PROP_RE_TYPE, "edit") ||
      obj->finalProps.isStrNoCase(vxgui::PROP_RE_TYPE, "multiEdit") || strcasecmp(tag_of(obj), "editbox") == 0)
    return true;
  for (const vxgui::IBehaviour *b : obj->behaviours)
    if (const char *name = vxgui::get_behaviour_name(b); name && strcmp(name, "edit") == 0)
      return true;
  return false;
}
std::string masked(vxgui::Object *obj, const char *text)
{
  if (is_password(obj))
    return "<hidden>";
  size_t chars = 0;
  for (const char *c = str_or_empty(text); *c; c++)
    chars += (static_cast<unsigned char>(*c) & 0xC0) != 0x80;
  return "<hidden:" + std::to_string(chars) + ">";
}
std::string shown_value(vxgui::Object *obj)
{
  std::string v = value_text(obj);
  return is_edit_field(obj) ? masked(obj, v.c_str()) : v;
}
std::string shown_prop(vxgui::Object *obj, const char *name)
{
  const char *t = final_prop(obj, name);
  return is_edit_field(obj) ? masked(obj, t) : std::string(str_or_empty(t));
}
std::string shown_text(vxgui::Object *obj) { return shown_prop(obj, "text"); }

// The root's own width or height as the scene gave it (its old size in digits), set to the new
// size; a size the skin gave the root itself stays.
void follow_root_side(vxgui::Object &root, int id, int was, int now)
{
  const char *own = root.ownProps.getStr(id);
  if (own && std::to_string(was) == own)
    root.setPropInt(id, now);
}

// A root made from the screen's size fills the screen: after a resize of the window it takes
// the new size and the next recalculation lays the scene out for it (the root's "sw" and "sh"
// included). A root rectangle the settings fix ("gui-settings" "rootW", "rootH") stays.
// Whether the root changed.
bool follow_screen_size(vxgui::ObjScene &scene, int w, int h)
{
  if (w <= 0 || h <= 0 || (w == scene.rootW && h == scene.rootH))
    return false;
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *gui = settings ? settings->getBlockByName("gui-settings") : nullptr;
  if (gui && (gui->paramExists("rootW") || gui->paramExists("rootH")))
    return false;
  if (scene.root)
  {
    follow_root_side(*scene.root, vxgui::PROP_WIDTH, scene.rootW, w);
    follow_root_side(*scene.root, vxgui::PROP_HEIGHT, scene.rootH, h);
  }
  scene.rootW = w;
  scene.rootH = h;
  scene.flags |= vxgui::SF_CHANGED;
  return true;
}

// Whether p is an object of the scene (event data may be any pointer).
bool is_scene_object(vxgui::ObjScene *scene, void *p) { return vxgui::is_live_object_of(scene, p); }
} // namespace

GuiHandlerRunner set_gui_handler_runner(GuiHandlerRunner runner)
{
  GuiHandlerRunner old = handler_runner;
  handler_runner = runner;
  return old;
}

namespace
{
std::set<std::string> &gui_handlers()
{
  static std::set<std::string> names;
  return names;
}

// Whether the current VM's root table holds a script function (not a native) of that name; true
// without a VM (the runner then decides).
bool is_script_function(const char *function)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
    return true;
  const BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, function, -1);
  const bool ok = BS_SUCCEEDED(bs_rawget(v, -2)) && bs_gettype(v, -1) == OT_CLOSURE;
  bs_settop(v, top);
  return ok;
}

// An element text shown in the log: printable ASCII only, at most 64 bytes.
std::string loggable_name(const char *s)
{
  std::string out;
  for (; *s && out.size() < 64; s++)
    out += (*s >= ' ' && *s <= '~') ? *s : '?';
  return out;
}
} // namespace

bool register_gui_handler(const char *function)
{
  if (!function || !*function || !is_script_function(function))
    return false;
  gui_handlers().insert(function);
  return true;
}

bool is_gui_handler(const char *function) { return function && gui_handlers().count(function) != 0; }
void clear_gui_handlers() { gui_handlers().clear(); }

bool run_gui_handler(const char *function, vxgui::Object *obj)
{
  if (!function || !*function || !handler_runner)
    return false;
  // A copy: the name may lie in the scene's string pool, which the call can move.
  const std::string name = function;
  if (!is_gui_handler(name.c_str()) || !is_script_function(name.c_str()))
  {
    logdbg("Gui: '%s' is no handler of the launcher's script: nothing is called", loggable_name(name.c_str()));
    return false;
  }
  return handler_runner(name.c_str(), obj);
}

bool brinsel_gui_handler_runner(const char *function, vxgui::Object *obj)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v || !function || !*function)
    return false;
  const BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, function, -1);
  // Script functions only: a native is never called by a name an element gives.
  if (BS_FAILED(bs_rawget(v, -2)) || bs_gettype(v, -1) != OT_CLOSURE)
  {
    bs_settop(v, top);
    return false;
  }
  bs_pushroottable(v);
  push_gui_object(v, obj);
  const bool ok = BS_SUCCEEDED(bs_call(v, 2, BSFalse, BSTrue));
  bs_settop(v, top);
  return ok;
}

bool gui_select_horizontal_active() { return select_horizontal_active; }
void reset_gui_navigation_state()
{
  select_horizontal_active = false;
  select_horizontal_value.clear();
  tab_latch = pad_forward_latch = pad_backward_latch = false;
}

GuiViewer::GuiViewer(bool utf8_text, const char *skin_file) : skin(skin_file ? skin_file : ""), utf8(utf8_text)
{
  if (pointing_class_drv)
  {
    pointing_class_drv->useDefClient(this);
    if (IGenPointing *mouse = pointing_class_drv->getDevice(0))
      mouse->setClipRect(0, 0, int(StdGuiRender::screen_width()), int(StdGuiRender::screen_height()));
    if (keyboard_class_drv)
      keyboard_class_drv->useDefClient(this);
  }
  if (joystick_class_drv)
  {
    joystick_class_drv->useDefClient(this);
    joystick_class_drv->enableAutoDefaultJoystick(true);
  }
}

GuiViewer::~GuiViewer()
{
  delete get_launcher_gui_scene();
  set_launcher_gui_scene(nullptr);
  if (pointing_class_drv)
    pointing_class_drv->useDefClient(nullptr);
  if (keyboard_class_drv)
    keyboard_class_drv->useDefClient(nullptr);
  if (joystick_class_drv)
    joystick_class_drv->useDefClient(nullptr);
}

void GuiViewer::sceneSelected(VyxorGameScene *)
{
  vxgui::init_keyboard_input();
  vxgui::init_mouse_input();
  vxgui::init_joystick_input(vxgui::JOY_INIT_DEFAULT_MAPPING, nullptr);
  vxgui::register_prop_names();
  vxgui::register_event_names();
  vxgui::register_std_gui_factory();
  vxgui::register_std_behaviours();
  vxgui::register_std_effects();
  load_gui_skin(*this);
  newFrame = true;
}

void GuiViewer::actScene()
{
  PictureManager::discard_unused_pictures();
  if (joystick_class_drv && joystick_class_drv->isDeviceConfigChanged())
  {
    vxgui::unregister_all_hotkeys();
    joystick_class_drv->refreshDeviceList();
    joystick_class_drv->enable(joystick_class_drv->getDeviceCount() > 0);
    vxgui::init_keyboard_input();
    vxgui::init_mouse_input();
    vxgui::init_joystick_input(vxgui::JOY_INIT_DEFAULT_MAPPING, nullptr);
    vxgui::reregister_all_hotkeys();
  }
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
    scene->act(workcycle::act_time);
  // The input queued so far is the scene's now: its marks say what it changed.
  inputQueued = false;
  stepFocus(global_joy_state.buttons[0]);
  run_requested_gui_dump();
}

void GuiViewer::onKeyboard(int type, int key, int modifiers, int)
{
  // Tab steps the focus where its key-down stands among the scene's input: text typed before it
  // stays in the field it was typed in, text after it goes to the next one. Every press counts,
  // however short and however slow the frames; the repeats of a held Tab do not.
  if (key != KEY_TAB)
    return;
  if (type == KEY_DOWN_EVENT)
  {
    vxgui::ObjScene *scene = get_launcher_gui_scene();
    if (!tab_latch && scene)
      scene->moveFocusByTab((modifiers & SHIFT_BITS) != 0);
    tab_latch = true;
  }
  else if (type == KEY_UP_EVENT)
    tab_latch = false;
}

void GuiViewer::stepFocus(uint32_t pad_buttons)
{
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  if (pad_buttons & PAD_FORWARD)
  {
    if (!pad_forward_latch && scene)
      scene->moveFocusByTab(false);
    pad_forward_latch = true;
  }
  else
    pad_forward_latch = false;
  if (pad_buttons & PAD_BACKWARD)
  {
    if (!pad_backward_latch && scene)
      scene->moveFocusByTab(true);
    pad_backward_latch = true;
  }
  else
    pad_backward_latch = false;
}

void GuiViewer::beforeDrawScene(unsigned, float)
{
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
  {
    int w = 0, h = 0;
    d3d::get_screen_size(w, h);
    if (follow_screen_size(*scene, w, h) && pointing_class_drv)
      if (IGenPointing *mouse = pointing_class_drv->getDevice(0))
        mouse->setClipRect(0, 0, w, h);
    // The marked objects alone (nothing when nothing is marked).
    scene->recalcChanged();
  }
}

void GuiViewer::drawScene()
{
  tex_pack2_perform_delayed_data_loading(0);
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, E3DCOLOR(0xD4D0C8), 1.f, 0);
  drawBeforeGui();
  drawGui();
  newFrame = false;
}

bool GuiViewer::wantsFrame()
{
  // Input the scene has not taken yet (it queues until its act): a pass is due, so that the
  // loop does not wait with a key or a move unread.
  if (newFrame || inputQueued)
    return true;
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  if (!scene || !(scene->flags & vxgui::SF_ACTIVE))
    return false;
  // The scene's own answer once its marked changes are applied: a change that shows nothing
  // (a text set to the text it has, a pointer over an element with no hover look) draws
  // nothing.
  if (scene->nextUpdateDelay() != 0)
    return false;
  beforeDrawScene(0, 0);
  return scene->nextUpdateDelay() == 0;
}

bool GuiViewer::hasNewFrame() const
{
  if (newFrame || inputQueued)
    return true;
  const vxgui::ObjScene *scene = get_launcher_gui_scene();
  return scene && (scene->flags & vxgui::SF_ACTIVE) && scene->nextUpdateDelay() == 0;
}

void GuiViewer::drawGui()
{
  StdGuiRender::reset_render_state();
  const bool opened = !StdGuiRender::is_render_started();
  if (opened)
    StdGuiRender::start_render();
  // Strings are drawn as UTF-8: the GUI set-up switched the 2D renderer's mode on.
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
  {
    StdGuiRender::flush();
    scene->render();
    StdGuiRender::flush();
  }
  StdGuiRender::set_font(0, 0, 0);
  StdGuiRender::set_color(E3DCOLOR(0xFF000000));
  StdGuiRender::set_blend_mode(1);
  StdGuiRender::flush();
  if (opened)
    StdGuiRender::end_render();
  const DataBlock *settings = get_settings_blk ? get_settings_blk() : nullptr;
  const int ms = settings ? settings->getInt("perFrameSleep", 0) : 0;
  sleep_msec(ms > 0 ? ms : 0);
}

// ---- input: dropped while there is no scene

void GuiViewer::attached(IGenPointing *mouse) { mouse->hideMouse(false); }

void GuiViewer::pointer(IGenPointing *mouse, int type, int button)
{
  // Input is a change like any other: the scene marks what it changed once it took it.
  inputQueued = true;
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  if (!scene)
    return;
  const PointingRawState &st = mouse->getRawState();
  scene->onMouseEvent(type, button, int(int16_t(st.x)), int(int16_t(st.y)), int(st.buttons));
}

void GuiViewer::mouseMove(IGenPointing *mouse, float, float)
{
  if (!get_launcher_gui_scene())
    return;
  mouse->hideMouse(false);
  pointer(mouse, 0, 0);
}
void GuiViewer::mouseButtonDown(IGenPointing *mouse, int button) { pointer(mouse, 1, button); }
void GuiViewer::mouseButtonUp(IGenPointing *mouse, int button) { pointer(mouse, 2, button); }
void GuiViewer::mouseWheel(IGenPointing *mouse, int amount) { pointer(mouse, 3, amount); }

void GuiViewer::keyDown(IGenKeyboard *kbd, int key, bool, wchar_t ch)
{
  inputQueued = true;
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
    scene->onKbdEvent(4, key, int(kbd->getRawState().shifts), int(ch));
}

void GuiViewer::keyUp(IGenKeyboard *kbd, int key)
{
  inputQueued = true;
  if (vxgui::ObjScene *scene = get_launcher_gui_scene())
    scene->onKbdEvent(5, key, int(kbd->getRawState().shifts), 0);
}

void GuiViewer::stateChanged(IGenJoystick *joy, int)
{
  inputQueued = true;
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  if (!scene)
    return;
  if (joystick_class_drv && joystick_class_drv->getDefaultJoystick() != joy)
    joystick_class_drv->setDefaultJoystick(joy);
  vxgui::on_joystick_state_changed(scene, joy);
}

void GuiViewer::onJoystick(IGenJoystick *, int index, int kind, int button, const uint32_t *buttons, bool is_default)
{
  logdbg("[CALLBACK]: joystick: [%d] ev=%d | btn=%08X | btns=%08X %s", index, kind, button, buttons ? buttons[0] : 0u,
    is_default ? "[default]" : "");
}

// ---- the scene's callbacks

void GuiViewer::onFileLoaded(const char *path) { loaded.emplace_back(str_or_empty(path)); }

void GuiViewer::onError(const char *text, int kind)
{
  vxgui::Diagnostic d;
  d.kind = kind;
  d.text = str_or_empty(text);
  onDiagnostic(d);
}

void GuiViewer::onDiagnostic(const vxgui::Diagnostic &d)
{
  const int kind = d.kind;
  if (kind == 2 || kind == 3)
  {
    errors++;
    if (first.text.empty())
      first = Report{d.file ? d.file : "", str_or_empty(d.text), d.line, d.column};
  }
  if (kind < 1 || kind > 3)
    return;
  const std::string line = vxgui::format_diagnostic(d);
  if (kind == 1)
    logwarn("[GUI/W] %s", line);
  else if (kind == 2)
    logerr("[GUI/E] %s", line);
  else
    logerr("[GUI/F] %s", line);
}

void GuiViewer::onCustomDataReleased(vxgui::Object *obj)
{
  delete static_cast<GuiUserData *>(obj->customData);
  obj->customData = nullptr;
}

void GuiViewer::focusElement(const char *id)
{
  // A holder or edit box naming no element leaves the focus where it is.
  vxgui::Object *target = find_gui_element(id);
  if (!target)
    return;
  target->scene->selectObject(target, true, true);
  target->scrollIntoView(false, true);
}

void GuiViewer::setNavigationActive(vxgui::Object *obj, bool active)
{
  if (!obj->behaviours.empty())
    obj->behaviours.back()->shortcutsSuspended = active;
  obj->setProp(vxgui::PROP_BORDER_COLOR, active ? "#FFD12C00" : "#FF777777");
  obj->setPropKeyword(vxgui::PROP_IS_ACTIVE, active ? vxgui::KW_YES : vxgui::KW_NO);
  obj->markForApply();
}

void GuiViewer::onUserEvent(int event, vxgui::Object *obj, void *param, int extra)
{
  if (!obj)
    return;
  vxgui::ObjScene *scene = obj->scene;
  const std::string tag = tag_of(obj);
  const int nav_event = vxgui::get_event_id("navEvent");

  if (nav_event >= 0 && event == nav_event)
  {
    if (tag == "editboxHolder")
      focusElement(final_prop(obj, "editbox_id"));
    else if (intptr_t(param) == vxgui::get_name_id("navActivate"))
    {
      if (tag == "selectHorizontal")
      {
        select_horizontal_active = true;
        select_horizontal_value = value_text(obj);
      }
      setNavigationActive(obj, true);
    }
    // Without a navigator the event id matches nothing else below.
    return;
  }

  if (event == vxgui::EV_SELECT)
  {
    std::string text = "[" + tag + "][" + shown_prop(obj, "value") + "]";
    vxgui::Object *data = is_scene_object(scene, param) ? static_cast<vxgui::Object *>(param) : nullptr;
    if (data)
      text += std::string(" data: [") + tag_of(data) + "][" + shown_prop(data, "value") + "]";
    logdbg("event: EVENT_SELECT %s", text);
    if (extra == 1 && !select_horizontal_active)
      run_gui_handler(final_prop(obj, "on_change"), data);
  }
  if (event == vxgui::EV_CHANGE_VALUE)
  {
    // Edit fields and check boxes have no number value: asked for one they report a warning
    // that a user reads as a fault, so a check box gives its on state and an edit field 0.
    int v = 0;
    bool on = false;
    if (is_edit_field(obj))
      v = 0;
    else if (has_behaviour(obj, "check") || has_behaviour(obj, "radiobutton"))
      v = obj->getValueBool(on) && on ? 1 : 0;
    else if (!obj->getValue(v))
      v = 0;
    logdbg("event: CHANGE VALUE [%s][%s][%d][%s]", tag, shown_value(obj), v, shown_text(obj));
    if (extra == 1)
      run_gui_handler(final_prop(obj, "on_change"), obj);
  }
  switch (event)
  {
    case vxgui::EV_CLICK:
      obj->markForApply();
      logdbg("mouse: click on [%s][%s]", str_or_empty(final_prop(obj, "id")), str_or_empty(final_prop(obj, "on_click")));
      run_gui_handler(final_prop(obj, "on_click"), obj);
      break;
    case vxgui::EV_ACTIVATE:
      logdbg("event: ACTIVATE [%s][%s][%s]", tag, shown_value(obj), shown_text(obj));
      // A field's "shortcutActivate" (Enter in the login field): the skin's handler, if any.
      run_gui_handler(final_prop(obj, "on_activate"), obj);
      break;
    case vxgui::EV_END_EDIT: logdbg("event: END EDIT [%s][%s][%s]", tag, shown_value(obj), shown_text(obj)); break;
    case vxgui::EV_CANCEL_EDIT:
      logdbg("event: CANCEL EDIT [%s][%s][%s]", tag, shown_value(obj), shown_text(obj));
      if (tag == "editbox")
        focusElement(final_prop(obj, "holder_id"));
      else
      {
        setNavigationActive(obj, false);
        if (tag == "selectHorizontal")
        {
          select_horizontal_active = false;
          if (value_text(obj) != select_horizontal_value)
            run_gui_handler(final_prop(obj, "on_change"), obj);
        }
      }
      break;
    default: break;
  }
  if (event == vxgui::EV_CHANGE_VALUE)
  {
    const char *own_id = obj->ownProps.getStr(vxgui::PROP_ID);
    if (own_id && strcasecmp(own_id, "edit_visible") == 0 && scene->root)
    {
      if (vxgui::Object *mirror = find_gui_element_by("visible_text", vxgui::PROP_NAME))
        mirror->setValueStr(obj->ownProps.getStr(vxgui::PROP_TEXT));
      scene->flags |= vxgui::SF_CHANGED;
    }
  }
}
