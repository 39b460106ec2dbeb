/*
 * Edits a raw joystick state that reaches the client only through report(), and swaps a driver in
 * and out of the global class driver pointer.
 */
#include <guiTestJoystick.h>

#include <string.h>

namespace vxgui_test
{
FakeJoystick::FakeJoystick(const char *n, const char *id, int buttons, int hats) :
  name(n), deviceId(id), buttonCount(buttons), hatCount(hats)
{
  memset(&state, 0, sizeof(state));
  // Done after the memset, which would leave the hats at angle 0 instead of -1.
  for (int &p : state.povValues)
    p = -1;
}

void FakeJoystick::press(int bit, bool down)
{
  if (bit < 0 || bit >= 256)
    return;
  if (down)
    state.buttons[bit >> 5] |= 1u << (bit & 31);
  else
    state.buttons[bit >> 5] &= ~(1u << (bit & 31));
}

void FakeJoystick::setHat(int hat, int angle)
{
  if (hat >= 0 && hat < 4)
    state.povValues[hat] = angle;
}

void FakeJoystick::setStick(int x, int y)
{
  state.x = x;
  state.y = y;
}

void FakeJoystick::setHoldMs(int bit, int ms)
{
  if (bit >= 0 && bit < 256)
    state.buttonHoldMs[bit] = uint16_t(ms);
}

void FakeJoystick::report()
{
  if (client)
    client->stateChanged(this, 0);
}

FakeJoystickDriver::~FakeJoystickDriver()
{
  // Restores only while this driver is still the current one, so a driver set later is not
  // displaced.
  if (installed && HumanInput::joystick_class_drv == this)
    HumanInput::joystick_class_drv = prev;
}

void FakeJoystickDriver::install()
{
  if (installed)
    return;
  prev = HumanInput::joystick_class_drv;
  HumanInput::joystick_class_drv = this;
  installed = true;
}

void FakeJoystickDriver::add(FakeJoystick *joy)
{
  devices.push_back(joy);
  joy->setClient(client);
  configChanged = true;
}

void FakeJoystickDriver::useDefClient(HumanInput::IGenJoystickClient *cli)
{
  client = cli;
  for (FakeJoystick *j : devices)
    j->setClient(cli);
}
} // namespace vxgui_test
