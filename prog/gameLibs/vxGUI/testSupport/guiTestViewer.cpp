/*
 * Counts input events by kind and runs a scene's frame in a fixed order, recalculating after act
 * so that the draw follows its changes.
 */
#include <guiTestViewer.h>

#include <gui/vx_stdGuiRender.h>

namespace vxgui_test
{
using namespace HumanInput;

void TestViewer::connect()
{
  connectDrivers();
  nameInputDevices();
}

void TestViewer::inputArrived(Input input)
{
  switch (input)
  {
    case Input::KEY: keyEvents++; break;
    case Input::POINTER: mouseEvents++; break;
    case Input::JOYSTICK: joystickEvents++; break;
  }
}

void TestViewer::frame(float dt, bool with_renderer)
{
  renewChangedDevices();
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
  // Sent every frame, moved or not, from device 0; without a driver or device it is skipped.
  if (pointing_class_drv)
    if (IGenPointing *m = pointing_class_drv->getDevice(0))
      scene.onMouseMoved(int(m->getRawState().x), int(m->getRawState().y));
}
} // namespace vxgui_test
