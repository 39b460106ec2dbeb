#pragma once
// The scene's input client: the keyboard, mouse and joystick client of the input drivers that
// turns every driver event, in the order the drivers deliver them, into one typed event of a
// scene's queue (ObjScene::addKeyEvent, addMouseButtonEvent and the others; a pad's new state
// through on_joystick_state_changed). Its host names the scene (none: the
// event is dropped, the devices not even asked for their state) and hears of each event. The
// launcher's viewer and the tests' viewer are hosts. Main thread.
#include <humanInput/vx_humanInput.h>

namespace vxgui
{
struct ObjScene;

class SceneInputClient : public HumanInput::IGenKeyboardClient,
                         public HumanInput::IGenPointingClient,
                         public HumanInput::IGenJoystickClient
{
public:
  enum class Input
  {
    KEY,
    POINTER,
    JOYSTICK,
  };

  SceneInputClient() = default;
  // Leaves the drivers it joined (a driver never calls a client that is gone).
  virtual ~SceneInputClient();
  SceneInputClient(const SceneInputClient &) = delete;
  SceneInputClient &operator=(const SceneInputClient &) = delete;

  // The scene the events go to; null drops them.
  virtual ObjScene *inputScene() = 0;
  // Each key, button, wheel and pad event as it arrives, before it is forwarded or dropped; a
  // pointer move only when there is a scene for it.
  virtual void inputArrived(Input) {}

  // Becomes the default client of every class driver there is, and lets a pad that reports
  // become the default joystick.
  void connectDrivers();
  // Leaves the drivers joined by connectDrivers (their client becomes null); nothing if none.
  void disconnectDrivers();
  bool driversConnected() const { return connected; }

  // Names the keys, mouse buttons and pads for the scenes (pads with the default mapping).
  static void nameInputDevices();
  // After the joystick list changed (a pad plugged in or out): the list refreshed, the names
  // renewed and every scene's hotkeys registered again. Whether it changed.
  static bool renewChangedDevices();

  // A pointer move shows the pointer again (the launcher's window).
  bool showPointerOnMove = false;

  using HumanInput::IGenJoystickClient::attached;
  using HumanInput::IGenKeyboardClient::attached;
  void keyDown(HumanInput::IGenKeyboard *kbd, int key, bool repeat, wchar_t ch) override;
  void keyUp(HumanInput::IGenKeyboard *kbd, int key) override;
  // A mouse that joins shows its pointer.
  void attached(HumanInput::IGenPointing *mouse) override;
  void mouseMove(HumanInput::IGenPointing *mouse, float dx, float dy) override;
  void mouseButtonDown(HumanInput::IGenPointing *mouse, int button) override;
  void mouseButtonUp(HumanInput::IGenPointing *mouse, int button) override;
  void mouseWheel(HumanInput::IGenPointing *mouse, int amount) override;
  // The pad that reported becomes the default joystick, then its new state goes to the scene.
  void stateChanged(HumanInput::IGenJoystick *joy, int ordinal) override;

private:
  // The scene for a pointer event with the pointer's position and buttons; null: dropped.
  ObjScene *pointerScene(HumanInput::IGenPointing *mouse, int &x, int &y, uint32_t &buttons);
  void pointerButton(HumanInput::IGenPointing *mouse, int button, bool down);
  bool connected = false;
};
} // namespace vxgui
