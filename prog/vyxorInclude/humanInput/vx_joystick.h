#pragma once
// Joystick class drivers: the HID joystick driver over the HID manager, and the composite
// driver that merges up to four joystick drivers into one device.
#include <humanInput/vx_humanInput.h>

namespace HumanInput
{
// A new HID joystick driver; enabled when devices were found. Always a driver, also when the
// HID manager could not be made or opened (it then has no devices).
IGenJoystickClassDrv *create_hid_joystick_class_driver();

// Button repeat of held joystick buttons.
inline constexpr int JOY_REPEAT_DELAY_MS = 500;
inline constexpr int JOY_REPEAT_INTERVAL_MS = 200;

class CompositeJoystickClassDriver : public IGenJoystickClassDrv
{
public:
  static CompositeJoystickClassDriver *create();

  // Adds a member driver (null and duplicates ignored; at most four).
  virtual void addClassDriver(IGenJoystickClassDrv *drv, int use_names) = 0;

  virtual int getJoyCount(bool all_entries) const = 0;
  virtual const char *getJoyName(int entry) const = 0;
  virtual const char *getJoyDevId(int entry) const = 0;
  virtual bool getJoyDesc(int entry, DataBlock &out) const = 0;
  virtual const char *getJoyButtonName(int merged) const = 0;
  virtual const char *getJoyAxisName(int merged) const = 0;
  virtual int getButtonEntry(int merged, int &entry) const = 0;
  virtual int getAxisEntry(int merged, int &entry) const = 0;
  virtual int getPovEntry(int merged, int &entry) const = 0;
  virtual int getButtonGlobal(int local, int entry) const = 0;
  virtual int getAxisGlobal(int local, int entry) const = 0;
  virtual int getPovGlobal(int local, int entry) const = 0;
  virtual void selectOutputEntry(int entry) = 0;
  virtual bool isAxisFromPov(int merged) const = 0;
  virtual void clearEntries() = 0;

protected:
  ~CompositeJoystickClassDriver() = default;
};

// The on-screen keyboard hook (none is installed in this program, so it never shows).
typedef void (*screen_keyboard_done_t)(void *user, const char *text, int status);
typedef int (*screen_keyboard_handler_t)(const DataBlock &params, screen_keyboard_done_t done, void *user);
void set_screen_keyboard_handler(screen_keyboard_handler_t handler);
bool is_screen_keyboard_available();
int show_screen_keyboard(const DataBlock &params, screen_keyboard_done_t done, void *user);
} // namespace HumanInput
