#include <guiTestViewer.h>
#include <vxGuiKeys.h>

#include <gui/vx_stdGuiRender.h>

namespace vxgui_test
{
using namespace HumanInput;

void TestViewer::connect()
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
  vxgui::init_keyboard_input();
  vxgui::init_mouse_input();
  vxgui::init_joystick_input(vxgui::JOY_INIT_DEFAULT_MAPPING, nullptr);
  connected = true;
}

void TestViewer::disconnect()
{
  if (!connected)
    return;
  connected = false;
  if (keyboard_class_drv)
    keyboard_class_drv->useDefClient(nullptr);
  if (pointing_class_drv)
    pointing_class_drv->useDefClient(nullptr);
  if (joystick_class_drv)
    joystick_class_drv->useDefClient(nullptr);
}

void TestViewer::frame(float dt, bool with_renderer)
{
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
  scene.act(dt);
  scene.recalcChanged();
  if (with_renderer)
  {
    StdGuiRender::start_render();
    scene.render();
    StdGuiRender::end_render();
  }
  else
    scene.render();
  if (pointing_class_drv)
    if (IGenPointing *m = pointing_class_drv->getDevice(0))
      scene.onMouseMoved(int(m->getRawState().x), int(m->getRawState().y));
}

void TestViewer::keyDown(IGenKeyboard *kbd, int key, bool, wchar_t ch)
{
  keyEvents++;
  scene.onKbdEvent(4, key, int(kbd->getRawState().shifts & 0xFF), int(ch));
}

void TestViewer::keyUp(IGenKeyboard *kbd, int key)
{
  keyEvents++;
  scene.onKbdEvent(5, key, int(kbd->getRawState().shifts & 0xFF), 0);
}

void TestViewer::attached(IGenPointing *mouse) { mouse->hideMouse(false); }

void TestViewer::pointer(IGenPointing *mouse, int type, int button)
{
  mouseEvents++;
  const PointingRawState &st = mouse->getRawState();
  scene.onMouseEvent(type, button, int(int16_t(st.x)), int(int16_t(st.y)), int(st.buttons));
}

void TestViewer::mouseMove(IGenPointing *mouse, float, float) { pointer(mouse, 0, 0); }
void TestViewer::mouseButtonDown(IGenPointing *mouse, int button) { pointer(mouse, 1, button); }
void TestViewer::mouseButtonUp(IGenPointing *mouse, int button) { pointer(mouse, 2, button); }
void TestViewer::mouseWheel(IGenPointing *mouse, int amount) { pointer(mouse, 3, amount); }

void TestViewer::stateChanged(IGenJoystick *joy, int)
{
  joystickEvents++;
  if (joystick_class_drv && joystick_class_drv->getDefaultJoystick() != joy)
    joystick_class_drv->setDefaultJoystick(joy);
  vxgui::on_joystick_state_changed(&scene, joy);
}
} // namespace vxgui_test
