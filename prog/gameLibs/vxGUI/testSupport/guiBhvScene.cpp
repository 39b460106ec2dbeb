#include <guiBhvScene.h>
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiInputEvent.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>

#include <map>
#include <string.h>

namespace vxgui_test
{
using namespace vxgui;

// One keyboard device whose driver names only the letters (the GUI adds its fixed names).
class BhvKeyboard final : public HumanInput::IGenKeyboard, public HumanInput::IGenKeyboardClassDrv
{
public:
  BhvKeyboard()
  {
    // The keyboard's key numbers of A to Z.
    static const int letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50, 49, 24, 25, 16, 19, 31, 20, 22, 47,
      17, 45, 21, 44};
    for (int i = 0; i < 26; i++)
    {
      letterNames[i][0] = char('A' + i);
      letterNames[i][1] = 0;
      names[letters[i]] = letterNames[i];
    }
  }
  const char *getName() const override { return "behaviour tests"; }
  const HumanInput::KeyboardRawState &getRawState() const override { return st; }
  void setClient(HumanInput::IGenKeyboardClient *) override {}
  HumanInput::IGenKeyboardClient *getClient() const override { return nullptr; }
  void enableLayoutChange(bool) override {}
  void enableLocksChange(bool) override {}
  void clearState() override {}
  int getKeyCount() const override { return 238; }
  const char *getKeyName(int key) const override
  {
    auto it = names.find(key);
    return it == names.end() ? nullptr : it->second;
  }
  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override {}
  void refreshDeviceList() override {}
  int getDeviceCount() const override { return 1; }
  void updateDevices() override {}
  HumanInput::IGenKeyboard *getDevice(int i) const override { return i == 0 ? const_cast<BhvKeyboard *>(this) : nullptr; }
  void useDefClient(HumanInput::IGenKeyboardClient *) override {}

  HumanInput::IGenKeyboardClassDrv *previous = nullptr;

private:
  HumanInput::KeyboardRawState st = {};
  std::map<int, const char *> names;
  char letterNames[26][2];
};

void UserEventLog::onUserEvent(int event, Object *obj, void *param, int extra)
{
  Event e{event, "", "", param, extra};
  const char *name = get_event_name(event);
  e.name = name ? name : std::to_string(event);
  if (obj)
  {
    const char *id = obj->finalProps().getStr(PROP_ID);
    const char *tag = obj->finalProps().getStr(PROP_TAG);
    e.obj = id ? id : tag ? tag : "?";
  }
  events.push_back(e);
  if (hook)
    hook(events.back(), obj);
}

std::string UserEventLog::take(bool with_hover)
{
  std::string out;
  for (const Event &e : events)
  {
    if (!with_hover && (e.id == EV_HOVER || e.id == EV_UNHOVER))
      continue;
    if (!out.empty())
      out += ' ';
    out += e.name + "@" + e.obj;
  }
  events.clear();
  return out;
}

const UserEventLog::Event *UserEventLog::last(const char *name) const
{
  for (auto it = events.rbegin(); it != events.rend(); ++it)
    if (it->name == name)
      return &*it;
  return nullptr;
}

BhvScene::BhvScene(int root_w, int root_h)
{
  register_prop_names();
  register_event_names();
  register_std_gui_factory();
  // The names were registered afresh: the behaviours take their ids (and their property ids)
  // again, as at the GUI's start-up.
  unregister_all_behaviours();
  register_std_behaviours();
  keyboard = new BhvKeyboard;
  keyboard->previous = HumanInput::keyboard_class_drv;
  HumanInput::keyboard_class_drv = keyboard;
  release_key_names();
  init_keyboard_input();
  renderer.screenW = float(root_w);
  renderer.screenH = float(root_h);
  DataBlock settings;
  settings.setInt("rootW", root_w);
  settings.setInt("rootH", root_h);
  scene = new ObjScene(&settings, 1 << 16);
  scene->errorHandler = &errors;
  scene->userEventNotify = &userEvents;
  scene->resetRoot();
}

BhvScene::~BhvScene()
{
  delete scene;
  release_key_names();
  HumanInput::keyboard_class_drv = keyboard->previous;
  delete keyboard;
}

Object *BhvScene::add(std::initializer_list<PropText> props, Object *parent)
{
  Object *p = parent ? parent : scene->root;
  Object *o = scene->createObject(p);
  set_own(o, props);
  scene->onChildAdded(p, o, -1);
  return o;
}

bool BhvScene::load(const char *scene_text)
{
  DataBlock blk;
  if (!blk.loadFromText(scene_text, int(strlen(scene_text))))
    return false;
  bool ok = scene->loadScene(blk, nullptr, nullptr);
  layout();
  return ok;
}

bool BhvScene::loadCss(const char *css_text)
{
  bool ok = scene->loadCssText(css_text, nullptr);
  scene->applyCssToTree();
  layout();
  return ok;
}

Object *BhvScene::find(const char *id) const { return scene->findObject(id); }

void BhvScene::frame(float dt)
{
  scene->act(dt);
  layout();
  scene->onMouseMoved(pointerX, pointerY);
}

void BhvScene::layout()
{
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  scene->render();
}

void BhvScene::move(int x, int y)
{
  pointerX = x;
  pointerY = y;
  scene->addMousePosEvent(x, y, buttons);
  frame();
}

void BhvScene::press(int button)
{
  clock.advance(1000);
  buttons |= 1u << button;
  set_mouse_buttons(buttons);
  scene->addMouseButtonEvent(button, true, pointerX, pointerY, buttons);
  frame();
}

void BhvScene::release(int button)
{
  buttons &= ~(1u << button);
  set_mouse_buttons(buttons);
  scene->addMouseButtonEvent(button, false, pointerX, pointerY, buttons);
  frame();
}

void BhvScene::click(int x, int y, int button)
{
  move(x, y);
  press(button);
  release(button);
}

void BhvScene::doubleClick(int x, int y)
{
  click(x, y);
  for (bool down : {true, false})
  {
    buttons = down ? 1u : 0u;
    set_mouse_buttons(buttons);
    scene->addMouseButtonEvent(GUI_MB_LEFT, down, x, y, buttons);
    frame();
  }
}

void BhvScene::wheel(int amount)
{
  scene->addMouseWheelEvent(amount, pointerX, pointerY, buttons);
  frame();
}

int BhvScene::keyCode(const char *name) const
{
  int id = find_key_id(name);
  return id >= 0 && (id & 0xFF00) == KEY_ID_KEYBOARD ? id & 0xFF : -1;
}

void BhvScene::keyDown(const char *name, int character)
{
  scene->addKeyEvent(keyCode(name), true, 0, character);
  frame();
}

void BhvScene::keyUp(const char *name)
{
  scene->addKeyEvent(keyCode(name), false, 0, 0);
  frame();
}

void BhvScene::tap(const char *name)
{
  keyDown(name);
  keyUp(name);
}

std::string BhvScene::own(const Object *o, const char *name) const
{
  const char *v = o ? o->ownProps().getStr(get_name_id(name)) : nullptr;
  return v ? v : "";
}

std::string BhvScene::fin(const Object *o, const char *name) const
{
  const char *v = o ? o->finalProps().getStr(get_name_id(name)) : nullptr;
  return v ? v : "";
}
} // namespace vxgui_test
