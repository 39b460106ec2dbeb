/*
 * Registers one client with the keyboard, pointing and joystick drivers and passes their callbacks
 * on to the scene that inputScene() returns. Keys and pointer input are added to that scene as
 * events, while a joystick change goes to on_joystick_state_changed. Except for a move with no
 * scene, input is announced through inputArrived before the scene is looked up, so it counts even
 * when no scene takes it. The registration lasts from connectDrivers to disconnectDrivers, which
 * the destructor also runs.
 */
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneInput.h>

namespace vxgui
{
using namespace HumanInput;

namespace
{
// The modifier bits a key event keeps.
constexpr uint32_t RECORDED_SHIFTS = 0xFF;
} // namespace

SceneInputClient::~SceneInputClient() { disconnectDrivers(); }

void SceneInputClient::connectDrivers()
{
  if (keyboard_class_drv)
    keyboard_class_drv->useDefClient(this);
  if (pointing_class_drv)
    pointing_class_drv->useDefClient(this);
  if (joystick_class_drv)
  {
    joystick_class_drv->useDefClient(this);
    joystick_class_drv->enableAutoDefaultJoystick(true);
  }
  // Set even when some driver was null and skipped above; disconnectDrivers tests each driver
  // again.
  connected = true;
}

void SceneInputClient::disconnectDrivers()
{
  // A repeated call, such as the destructor's after an explicit disconnect, must not reset the
  // drivers' default client again: by then it may be another one.
  if (!connected)
    return;
  connected = false;
  if (pointing_class_drv)
    pointing_class_drv->useDefClient(nullptr);
  if (keyboard_class_drv)
    keyboard_class_drv->useDefClient(nullptr);
  if (joystick_class_drv)
    joystick_class_drv->useDefClient(nullptr);
}

void SceneInputClient::nameInputDevices()
{
  init_keyboard_input();
  init_mouse_input();
  init_joystick_input(JOY_INIT_DEFAULT_MAPPING, nullptr);
}

bool SceneInputClient::renewChangedDevices()
{
  if (!joystick_class_drv || !joystick_class_drv->isDeviceConfigChanged())
    return false;
  // The hotkeys hold key and button names: they go before the names do and come back after.
  unregister_all_hotkeys();
  joystick_class_drv->refreshDeviceList();
  // With an empty device list this turns the joystick driver off; a later change that brings a
  // device turns it on again.
  joystick_class_drv->enable(joystick_class_drv->getDeviceCount() > 0);
  nameInputDevices();
  reregister_all_hotkeys();
  return true;
}

void SceneInputClient::keyDown(IGenKeyboard *kbd, int key, bool, wchar_t ch)
{
  inputArrived(Input::KEY);
  if (ObjScene *scene = inputScene())
    scene->addKeyEvent(key, true, int(kbd->getRawState().shifts & RECORDED_SHIFTS), int(ch));
}

void SceneInputClient::keyUp(IGenKeyboard *kbd, int key)
{
  inputArrived(Input::KEY);
  if (ObjScene *scene = inputScene())
    scene->addKeyEvent(key, false, int(kbd->getRawState().shifts & RECORDED_SHIFTS), 0);
}

void SceneInputClient::attached(IGenPointing *mouse) { mouse->hideMouse(false); }

// On a null result x, y and buttons are left unset, so callers read them only inside the check of
// the returned scene.
ObjScene *SceneInputClient::pointerScene(IGenPointing *mouse, int &x, int &y, uint32_t &buttons)
{
  inputArrived(Input::POINTER);
  ObjScene *scene = inputScene();
  if (!scene)
    return nullptr;
  // The scene's events hold the position in 16 bits.
  const PointingRawState &st = mouse->getRawState();
  // The cast wraps instead of clamping: 40000 becomes -25536, while -5 stays -5.
  x = int(int16_t(st.x));
  y = int(int16_t(st.y));
  buttons = st.buttons;
  return scene;
}

void SceneInputClient::mouseMove(IGenPointing *mouse, float, float)
{
  // A move over a window without a scene is nobody's: no input, the pointer as it is.
  if (!inputScene())
    return;
  if (showPointerOnMove)
    mouse->hideMouse(false);
  int x, y;
  uint32_t buttons;
  if (ObjScene *scene = pointerScene(mouse, x, y, buttons))
    scene->addMousePosEvent(x, y, buttons);
}

void SceneInputClient::mouseButtonDown(IGenPointing *mouse, int button) { pointerButton(mouse, button, true); }
void SceneInputClient::mouseButtonUp(IGenPointing *mouse, int button) { pointerButton(mouse, button, false); }

void SceneInputClient::pointerButton(IGenPointing *mouse, int button, bool down)
{
  int x, y;
  uint32_t buttons;
  if (ObjScene *scene = pointerScene(mouse, x, y, buttons))
    scene->addMouseButtonEvent(button, down, x, y, buttons);
}

void SceneInputClient::mouseWheel(IGenPointing *mouse, int amount)
{
  int x, y;
  uint32_t buttons;
  if (ObjScene *scene = pointerScene(mouse, x, y, buttons))
    scene->addMouseWheelEvent(amount, x, y, buttons);
}

void SceneInputClient::stateChanged(IGenJoystick *joy, int)
{
  inputArrived(Input::JOYSTICK);
  ObjScene *scene = inputScene();
  if (!scene)
    return;
  // The joystick that changed becomes the default one before the scene is told, so the last device
  // used wins.
  if (joystick_class_drv && joystick_class_drv->getDefaultJoystick() != joy)
    joystick_class_drv->setDefaultJoystick(joy);
  on_joystick_state_changed(scene, joy);
}
} // namespace vxgui
