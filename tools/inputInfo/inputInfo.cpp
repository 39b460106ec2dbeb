// Lists the joysticks the HID joystick driver finds and the keyboard layout identifier; with
// --watch <seconds>, polls once a frame and prints each state change.
#include <humanInput/vx_joystick.h>
#include <humanInput/vx_keyboard.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace HumanInput;

namespace
{
void print_device(int index, IGenJoystick *j)
{
  printf("joystick %d: \"%s\" id %s, %d buttons, %d axes, %d hats%s\n", index, j->getName(), j->getDeviceID(),
    j->getButtonCount(), j->getAxisCount(), j->getPovHatCount(), j->isConnected() ? "" : " (disconnected)");
  for (int i = 0; i < j->getAxisCount(); i++)
    printf("  axis %d: %s\n", i, j->getAxisName(i));
  for (int i = 0; i < j->getPovHatCount(); i++)
    printf("  hat %d: %s\n", i, j->getPovHatName(i));
  // Names only the first and last button; the test keeps the last index from being -1 on a device
  // without buttons.
  if (j->getButtonCount())
    printf("  buttons: %s .. %s\n", j->getButtonName(0), j->getButtonName(j->getButtonCount() - 1));
}

struct Printer : IGenJoystickClient
{
  void stateChanged(IGenJoystick *j, int ordinal) override
  {
    const JoystickRawState &s = j->getRawState();
    // The second word of buttons is printed first, so the two read as one 64-bit hex number.
    printf("[%d] x %d y %d z %d rx %d ry %d rz %d slider %d hat %d buttons %08X%08X\n", ordinal, s.x, s.y, s.z, s.rx, s.ry,
      s.rz, s.slider[0], s.povValues[0], s.buttons[1], s.buttons[0]);
    // Flushes per event so changes show at once when the output goes to a pipe or file.
    fflush(stdout);
  }
};
} // namespace

int main(int argc, char **argv)
{
  // Zero, also what atoi gives for text that isn't a number, ends the polling loop at once, so
  // only the listing is printed.
  int watch_s = 0;
  // A --watch with no value after it falls through to the usage text and status 2.
  for (int i = 1; i < argc; i++)
    if (strcmp(argv[i], "--watch") == 0 && i + 1 < argc)
      watch_s = atoi(argv[++i]);
    else
    {
      bool help = strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0;
      fprintf(help ? stdout : stderr, "usage: inputInfo [--watch seconds]\n       inputInfo --help\n");
      return help ? 0 : 2;
    }
  init_timers();
  set_main_thread();

  char layout[256];
  printf("keyboard layout: %s\n", platform_keyboard_layout_id(layout, sizeof(layout)) ? layout : "(none: no X display)");

  IGenJoystickClassDrv *drv = create_hid_joystick_class_driver();
  printf("%d joystick(s)\n", drv->getDeviceCount());
  for (int i = 0; i < drv->getDeviceCount(); i++)
    print_device(i, drv->getDevice(i));

  Printer printer;
  drv->useDefClient(&printer);
  drv->enable(true);
  int end = get_time_msec() + watch_s * 1000;
  while (get_time_msec() < end)
  {
    drv->updateDevices();
    if (drv->isDeviceConfigChanged())
    {
      // The client is set again after the refresh, and the count and indexes are read afresh,
      // since those printed earlier describe the old list.
      drv->refreshDeviceList();
      drv->useDefClient(&printer);
      printf("devices changed: %d joystick(s)\n", drv->getDeviceCount());
      for (int i = 0; i < drv->getDeviceCount(); i++)
        print_device(i, drv->getDevice(i));
    }
    // Limits polling to about 60 times a second.
    sleep_msec(16);
  }
  // printer lives on this stack, so it is detached before the driver is destroyed and main
  // returns.
  drv->useDefClient(nullptr);
  drv->destroy();
  return 0;
}
