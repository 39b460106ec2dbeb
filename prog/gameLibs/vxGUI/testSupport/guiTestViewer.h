#pragma once
// A host for a scene wired as the launcher's GUI viewer is: it is the keyboard, mouse and
// joystick client of the input drivers and forwards every event to the scene's entries, and
// its frame runs the scene as the viewer does (act, recalculation, draw, pointer position).
#include <vxGuiScene.h>

#include <humanInput/vx_humanInput.h>

namespace vxgui_test
{
class TestViewer final : public HumanInput::IGenKeyboardClient,
                         public HumanInput::IGenPointingClient,
                         public HumanInput::IGenJoystickClient
{
public:
  explicit TestViewer(vxgui::ObjScene &scene) : scene(scene) {}
  ~TestViewer() { disconnect(); }
  TestViewer(const TestViewer &) = delete;
  TestViewer &operator=(const TestViewer &) = delete;

  // Becomes the client of every class driver there is, names the keys, buttons and pads
  // (pads with the default mapping) and lets a pad that reports become the default one.
  void connect();
  // Leaves the drivers (their client becomes null).
  void disconnect();
  // One frame: a changed joystick list renews the names and hotkeys; then act(dt), the
  // recalculation, the draw pass (between the renderer's start and end with with_renderer,
  // else the bare pass that records the drawn objects) and the pointer position.
  void frame(float dt, bool with_renderer = false);

  // The clients' other "attached" operations stay as they are.
  using HumanInput::IGenJoystickClient::attached;
  using HumanInput::IGenKeyboardClient::attached;
  void keyDown(HumanInput::IGenKeyboard *kbd, int key, bool repeat, wchar_t ch) override;
  void keyUp(HumanInput::IGenKeyboard *kbd, int key) override;
  void attached(HumanInput::IGenPointing *mouse) override;
  void mouseMove(HumanInput::IGenPointing *mouse, float dx, float dy) override;
  void mouseButtonDown(HumanInput::IGenPointing *mouse, int button) override;
  void mouseButtonUp(HumanInput::IGenPointing *mouse, int button) override;
  void mouseWheel(HumanInput::IGenPointing *mouse, int amount) override;
  void stateChanged(HumanInput::IGenJoystick *joy, int ordinal) override;

  vxgui::ObjScene &scene;
  // Events forwarded, by kind.
  int keyEvents = 0, mouseEvents = 0, joystickEvents = 0;

private:
  void pointer(HumanInput::IGenPointing *mouse, int type, int button);
  bool connected = false;
};
} // namespace vxgui_test
