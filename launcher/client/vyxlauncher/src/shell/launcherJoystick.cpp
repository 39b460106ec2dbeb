/*
 * Keeps the engine's global joystick driver and the joystickConnected property in step.
 * Registration adds one restart procedure, whose start-up fills the driver and whose shut-down
 * clears both; it has to come before the start-up procedures are run. The main loop later
 * refreshes the property through the same connection query.
 */
#include <shell/launcherJoystick.h>

#include <app/appLayer.h>
#include <native/launcherServices.h>

#include <humanInput/vx_joystick.h>
#include <startup/vx_restart.h>

namespace
{
class LauncherJoystickRestartProc final : public SRestartProc
{
public:
  LauncherJoystickRestartProc() : SRestartProc(5, 100) {}
  const char *getName() override { return "LauncherJoystick"; }
  void onStartUp() override
  {
    using namespace HumanInput;
    if (joystick_class_drv)
      return;
    CompositeJoystickClassDriver *composite = CompositeJoystickClassDriver::create();
    IGenJoystickClassDrv *hid = create_hid_joystick_class_driver();
    if (composite)
      composite->addClassDriver(hid, 1);
    joystick_class_drv = composite ? static_cast<IGenJoystickClassDrv *>(composite) : hid;
    // Set after the driver is stored, because the query reads that global and would answer false
    // before.
    application_services().properties.joystickConnected = launcher_joystick_connected();
  }
  void onShutDown() override
  {
    using namespace HumanInput;
    if (joystick_class_drv)
    {
      joystick_class_drv->destroy();
      // Cleared so that the query answers false and a later start-up makes a new driver.
      joystick_class_drv = nullptr;
    }
    application_services().properties.joystickConnected = false;
  }
};
LauncherJoystickRestartProc *joystick_proc = nullptr;
} // namespace

void register_launcher_joystick_restart_proc()
{
  if (joystick_proc)
    return;
  joystick_proc = new LauncherJoystickRestartProc;
  add_restart_proc(joystick_proc);
}

bool launcher_joystick_connected()
{
  HumanInput::IGenJoystickClassDrv *drv = HumanInput::joystick_class_drv;
  HumanInput::IGenJoystick *joy = drv ? drv->getDefaultJoystick() : nullptr;
  return joy && joy->isConnected();
}
