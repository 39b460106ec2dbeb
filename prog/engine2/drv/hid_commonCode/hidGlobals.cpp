/*
 * Holds the shared class driver pointers, the global raw states and the lock, and fans
 * application-wide events out to the drivers. Polling and acquiring walk the pointers under
 * hid_lock and skip null ones. Losing activation goes through reset_device_states, which releases
 * held input through the clients before wiping it. Host hooks, where set, take the place of the
 * built-in activity flag.
 */
#include <humanInput/vx_humanInput.h>
#include <osApiWrappers/vx_appActive.h>
#include <osApiWrappers/vx_critSec.h>
#include <string.h>

namespace HumanInput
{
IGenKeyboardClassDrv *keyboard_class_drv = nullptr;
IGenPointingClassDrv *pointing_class_drv = nullptr;
IGenJoystickClassDrv *joystick_class_drv = nullptr;

KeyboardRawState global_kbd_state = {};
PointingRawState global_pnt_state = {};
JoystickRawState global_joy_state = {};

uint8_t touch_screen_mode = 0;

CriticalSection hid_lock;

namespace
{
HostServices host;
}

void set_host_services(const HostServices &h) { host = h; }
const HostServices &get_host_services() { return host; }

// Each hook is tested on its own, so a host that sets just one would have reads and writes land in
// different places; supply both or neither.
bool is_app_active() { return host.isAppActive ? host.isAppActive() : application_active; }
void set_app_active(bool on)
{
  if (host.setAppActive)
    host.setAppActive(on);
  else
    application_active = on;
}

void acquire_all_devices()
{
  WinAutoLock lock(hid_lock);
  if (keyboard_class_drv)
    keyboard_class_drv->acquireDevices();
  if (pointing_class_drv)
    pointing_class_drv->acquireDevices();
  if (joystick_class_drv)
    joystick_class_drv->acquireDevices();
}

void update_input_devices()
{
  WinAutoLock lock(hid_lock);
  if (joystick_class_drv)
    joystick_class_drv->updateDevices();
  if (pointing_class_drv)
    pointing_class_drv->updateDevices();
}

static bool is_alt_or_cmd(int key) { return key == 56 || key == 184 || key == 219 || key == 220; }

void reset_device_states(bool report)
{
  if (keyboard_class_drv)
    for (int i = keyboard_class_drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenKeyboard *kbd = keyboard_class_drv->getDevice(i);
      if (!kbd)
        continue;
      KeyboardRawState &st = const_cast<KeyboardRawState &>(kbd->getRawState());
      if (report && kbd->getClient())
        for (int k = 0; k < 256; k++)
        {
          if (!st.isKeyDown(k))
            continue;
          // The bit is cleared before keyUp, so a client that reads the raw state inside the
          // callback already sees the key released.
          st.clrKeyDown(k);
          // The release of a window-switching modifier must not look like a key of an
          // active application.
          bool was_active = is_alt_or_cmd(k) && is_app_active();
          if (was_active)
            set_app_active(false);
          kbd->getClient()->keyUp(kbd, k);
          if (was_active)
            set_app_active(true);
        }
      memset(&st, 0, sizeof(st));
    }
  memset(&global_kbd_state, 0, sizeof(global_kbd_state));

  // Buttons and motion are dropped but the other fields stay, so a stored position does not jump
  // to zero.
  auto clear_pointing = [](PointingRawState &st) {
    st.buttons = 0;
    st.deltaX = st.deltaY = st.deltaZ = 0;
    for (TouchRecord &t : st.touches)
      t.deltaX = t.deltaY = 0;
  };
  if (pointing_class_drv)
    for (int i = pointing_class_drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenPointing *mouse = pointing_class_drv->getDevice(i);
      if (!mouse)
        continue;
      PointingRawState &st = const_cast<PointingRawState &>(mouse->getRawState());
      // With buttons equal to 5, the client hears button 0 go up while 4 remains, then button 2
      // with 0 left.
      if (report && mouse->getClient())
        for (int b = 0; b < 32; b++)
          if (st.buttons & (1u << b))
          {
            st.buttons &= ~(1u << b);
            mouse->getClient()->mouseButtonUp(mouse, b);
          }
      clear_pointing(st);
    }
  clear_pointing(global_pnt_state);

  // Taken only from here on: this function calls keyUp and mouseButtonUp without the lock, but
  // stateChanged with it held.
  WinAutoLock lock(hid_lock);
  if (joystick_class_drv)
    for (int i = joystick_class_drv->getDeviceCount() - 1; i >= 0; i--)
    {
      IGenJoystick *joy = joystick_class_drv->getDevice(i);
      if (!joy)
        continue;
      JoystickRawState &st = const_cast<JoystickRawState &>(joy->getRawState());
      if (report && joy->getClient())
      {
        // Only the buttons are zeroed before the callback, so the client can still read the last
        // axes and hats there; the full wipe follows.
        memset(st.buttons, 0, sizeof(st.buttons));
        joy->getClient()->stateChanged(joy, i);
      }
      memset(&st, 0, sizeof(st));
    }
}

void destroy_all_class_drivers()
{
  if (keyboard_class_drv)
    keyboard_class_drv->destroy();
  if (pointing_class_drv)
    pointing_class_drv->destroy();
  if (joystick_class_drv)
    joystick_class_drv->destroy();
  keyboard_class_drv = nullptr;
  pointing_class_drv = nullptr;
  joystick_class_drv = nullptr;
}

void on_app_activation(bool active)
{
  if (active)
    acquire_all_devices();
  else
    reset_device_states(true);
}
} // namespace HumanInput
