/*
 * Passes keyboard, pointer and joystick callbacks from the input drivers on to the scene that
 * inputScene returns. connectDrivers makes the client the default one of each driver present, and
 * disconnectDrivers takes it out again. Handlers note the input with inputArrived and then look up
 * the scene; without one the event goes no further, and a pointer move isn't even noted. When the
 * joystick configuration changes, renewChangedDevices rebuilds device names and hotkeys.
 */
#include <vxGuiKeys.h>
#include <vxGuiScene.h>
#include <vxGuiSceneInput.h>

namespace vxgui
{
using namespace HumanInput;

namespace
{
// The scene's entry kinds (see ObjScene::onMouseEvent, onKbdEvent).
constexpr int MOVE = 0, PRESS = 1, RELEASE = 2, WHEEL = 3, KEY_DOWN = 4, KEY_UP = 5;
// The modifier bits a key record keeps.
constexpr uint32_t RECORDED_SHIFTS = 0xFF;
} // namespace

// The drivers hold a pointer to this client, so it must be withdrawn before the object goes.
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
  connected = true;
}

void SceneInputClient::disconnectDrivers()
{
  // A client that never connected must not clear the drivers' default client, which may be another
  // one. The flag also makes a second call harmless.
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
  // The count is read after the list is refreshed, so the driver is enabled only if a joystick is
  // present now.
  joystick_class_drv->enable(joystick_class_drv->getDeviceCount() > 0);
  nameInputDevices();
  reregister_all_hotkeys();
  return true;
}

void SceneInputClient::keyDown(IGenKeyboard *kbd, int key, bool, wchar_t ch)
{
  inputArrived(Input::KEY);
  // Just the low eight modifier bits are passed on: 0x101 arrives as 0x01. keyUp masks them the
  // same way but sends 0 for the character.
  if (ObjScene *scene = inputScene())
    scene->onKbdEvent(KEY_DOWN, key, int(kbd->getRawState().shifts & RECORDED_SHIFTS), int(ch));
}

void SceneInputClient::keyUp(IGenKeyboard *kbd, int key)
{
  inputArrived(Input::KEY);
  if (ObjScene *scene = inputScene())
    scene->onKbdEvent(KEY_UP, key, int(kbd->getRawState().shifts & RECORDED_SHIFTS), 0);
}

void SceneInputClient::attached(IGenPointing *mouse) { mouse->hideMouse(false); }

// Shared end of the four mouse handlers. The button argument carries the wheel amount for WHEEL
// and is 0 for a move.
void SceneInputClient::pointer(IGenPointing *mouse, int type, int button)
{
  inputArrived(Input::POINTER);
  ObjScene *scene = inputScene();
  if (!scene)
    return;
  // The scene's records hold the position in 16 bits.
  const PointingRawState &st = mouse->getRawState();
  scene->onMouseEvent(type, button, int(int16_t(st.x)), int(int16_t(st.y)), int(st.buttons));
}

void SceneInputClient::mouseMove(IGenPointing *mouse, float, float)
{
  // A move over a window without a scene is nobody's: no input, the pointer as it is.
  if (!inputScene())
    return;
  if (showPointerOnMove)
    mouse->hideMouse(false);
  pointer(mouse, MOVE, 0);
}
void SceneInputClient::mouseButtonDown(IGenPointing *mouse, int button) { pointer(mouse, PRESS, button); }
void SceneInputClient::mouseButtonUp(IGenPointing *mouse, int button) { pointer(mouse, RELEASE, button); }
void SceneInputClient::mouseWheel(IGenPointing *mouse, int amount) { pointer(mouse, WHEEL, amount); }

void SceneInputClient::stateChanged(IGenJoystick *joy, int)
{
  inputArrived(Input::JOYSTICK);
  ObjScene *scene = inputScene();
  if (!scene)
    return;
  // The joystick that reports becomes the default before the scene hears of it. The comparison
  // avoids setting it anew on each state change.
  if (joystick_class_drv && joystick_class_drv->getDefaultJoystick() != joy)
    joystick_class_drv->setDefaultJoystick(joy);
  on_joystick_state_changed(scene, joy);
}
} // namespace vxgui
