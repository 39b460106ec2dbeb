#pragma once
// A host for a scene wired as the launcher's GUI viewer is: its scene input client is the
// keyboard, mouse and joystick client of the input drivers, and its frame runs the scene as the
// viewer does (act, recalculation, draw, pointer position).
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiSceneInput.h>

namespace vxgui_test
{
class TestViewer final : public vxgui::SceneInputClient
{
public:
  explicit TestViewer(vxgui::ObjScene &scene) : scene(scene) {}
  ~TestViewer() override { disconnect(); }
  TestViewer(const TestViewer &) = delete;
  TestViewer &operator=(const TestViewer &) = delete;

  // Becomes the client of every class driver there is, names the keys, buttons and pads
  // (pads with the default mapping) and lets a pad that reports become the default one.
  void connect();
  // Leaves the drivers (their client becomes null).
  void disconnect() { disconnectDrivers(); }
  // One frame: a changed joystick list renews the names and hotkeys; then act(dt), the
  // recalculation, the draw pass (between the renderer's start and end with with_renderer,
  // else the bare pass that records the drawn objects) and the pointer position.
  void frame(float dt, bool with_renderer = false);

  vxgui::ObjScene *inputScene() override { return &scene; }
  void inputArrived(Input input) override;

  vxgui::ObjScene &scene;
  // Events forwarded, by kind.
  int keyEvents = 0, mouseEvents = 0, joystickEvents = 0;
};
} // namespace vxgui_test
