#pragma once
// The input object model: class drivers own the devices of one kind, a device keeps the raw
// state of one physical (or merged) device and reports every change to one client. None of
// the interfaces has a virtual destructor: drivers end through destroy(), devices are deleted
// by their driver. Everything runs on the main thread; hid_lock keeps the per-frame poll,
// acquisition and the joystick reset apart.
#include <stddef.h>
#include <stdint.h>

class CriticalSection;
class DataBlock;

namespace HumanInput
{
struct KeyboardRawState
{
  uint32_t bitMask[8]; // bit k of word k/32 while key k is down
  uint32_t shifts;     // one bit per modifier

  bool isKeyDown(int k) const { return k >= 0 && k < 256 && (bitMask[k >> 5] & (1u << (k & 31))); }
  void setKeyDown(int k) { bitMask[(k >> 5) & 7] |= 1u << (k & 31); }
  void clrKeyDown(int k) { bitMask[(k >> 5) & 7] &= ~(1u << (k & 31)); }
};
static_assert(sizeof(KeyboardRawState) == 36);

struct TouchRecord
{
  float x, y;
  uint32_t lastTime; // ms
  float startX, startY;
  uint32_t startTime;   // ms
  float deltaX, deltaY; // movement of the last event
  float maxDistance;
  uint32_t seq;
  uint32_t kind;
};
static_assert(sizeof(TouchRecord) == 44);

inline constexpr int MAX_TOUCHES = 32;

struct PointingRawState
{
  uint32_t buttons;     // bit i while button i is down
  float x, y;           // render pixels
  float deltaX, deltaY; // accumulated movement
  float deltaZ;         // accumulated wheel
  TouchRecord touches[MAX_TOUCHES];
  uint32_t touchMask;
};
static_assert(sizeof(PointingRawState) == 1436);

inline constexpr int JOY_MAX_BUTTONS = 256;
inline constexpr int JOY_MAX_POV = 4;
inline constexpr int JOY_AXIS_MAX = 32000;

struct JoystickRawState
{
  int32_t x, y, z, rx, ry, rz; // -32000..32000 for centred axes
  int32_t slider[2];           // 0..32000
  uint32_t buttons[8];
  uint32_t buttonsPrev[8];
  int32_t povValues[JOY_MAX_POV]; // hundredths of a degree, -1 centred
  int32_t povValuesPrev[JOY_MAX_POV];
  uint8_t reserved[24];
  uint8_t repeatFlag;
  uint16_t buttonHoldMs[JOY_MAX_BUTTONS];

  bool getButtonState(int i) const { return i >= 0 && i < JOY_MAX_BUTTONS && (buttons[i >> 5] & (1u << (i & 31))); }
  void setButton(int i) { buttons[i >> 5] |= 1u << (i & 31); }
};
static_assert(sizeof(JoystickRawState) == 668);
// The part of the state copied into global_joy_state (everything but the tail padding).
inline constexpr size_t JOY_STATE_COPY_SIZE = offsetof(JoystickRawState, buttonHoldMs) + sizeof(uint16_t) * 256;
static_assert(JOY_STATE_COPY_SIZE == 666);

class IGenKeyboard;
class IGenPointing;
class IGenJoystick;
class IGenJoystickClassDrv;

class IGenKeyboardClient
{
public:
  virtual void attached(IGenKeyboard *) {}
  virtual void detached(IGenKeyboard *) {}
  // repeat: the key was already down; ch: the typed UTF-16 unit or 0.
  virtual void keyDown(IGenKeyboard *, int /*key*/, bool /*repeat*/, wchar_t /*ch*/) {}
  virtual void keyUp(IGenKeyboard *, int /*key*/) {}
  virtual void layoutChanged(IGenKeyboard *, const char * /*layout*/) {}
  virtual void locksChanged(IGenKeyboard *, unsigned /*locks*/) {}
  virtual void reservedNotify6(IGenKeyboard *) {}
  virtual void reservedNotify7(IGenKeyboard *) {}

protected:
  ~IGenKeyboardClient() = default;
};

class IGenPointingClient
{
public:
  virtual void attached(IGenPointing *) {}
  virtual void detached(IGenPointing *) {}
  virtual void mouseMove(IGenPointing *, float /*dx*/, float /*dy*/) {}
  virtual void mouseButtonDown(IGenPointing *, int /*button*/) {}
  virtual void mouseButtonUp(IGenPointing *, int /*button*/) {}
  virtual void mouseWheel(IGenPointing *, int /*amount*/) {}
  virtual void touchBegan(IGenPointing *, int /*touch*/, const TouchRecord &) {}
  virtual void touchMoved(IGenPointing *, int /*touch*/, const TouchRecord &) {}
  virtual void touchEnded(IGenPointing *, int /*touch*/, const TouchRecord &) {}

protected:
  ~IGenPointingClient() = default;
};

class IGenJoystickClient
{
public:
  virtual void attached(IGenJoystick *) {}
  virtual void detached(IGenJoystick *) {}
  virtual void stateChanged(IGenJoystick *, int /*ordinal*/) {}

protected:
  ~IGenJoystickClient() = default;
};

class IGenKeyboard
{
public:
  virtual const char *getName() const = 0;
  virtual const KeyboardRawState &getRawState() const = 0;
  virtual void setClient(IGenKeyboardClient *cli) = 0;
  virtual IGenKeyboardClient *getClient() const = 0;
  virtual void update() {}
  virtual bool isAvailable() const { return true; }
  virtual unsigned getLocks() const { return 0; }
  virtual void enableLayoutChange(bool on) = 0;
  virtual void enableLocksChange(bool on) = 0;
  // Zeroes the key and shift bits and global_kbd_state without telling the client.
  virtual void clearState() = 0;
  virtual int getKeyCount() const = 0;
  virtual const char *getKeyName(int key) const = 0;

protected:
  ~IGenKeyboard() = default;
};

class IGenPointing
{
public:
  virtual const char *getName() const = 0;
  virtual const PointingRawState &getRawState() const = 0;
  virtual void setClient(IGenPointingClient *cli) = 0;
  virtual IGenPointingClient *getClient() const = 0;
  virtual void updatePosition() = 0;
  virtual int getButtonCount() const = 0;
  virtual const char *getButtonName(int idx) const = 0;
  virtual void setRelativeMovementMode(bool on) = 0;
  virtual bool getRelativeMovementMode() const = 0;
  virtual void setClipRect(int l, int t, int r, int b) = 0;
  virtual void setPosition(int x, int y) = 0;
  virtual void reservedHook11(int) {}
  virtual void reservedHook12() {}
  virtual bool isPointerOverWindow() const = 0;
  virtual void hideMouse(bool hide) = 0;
  virtual bool isMouseHidden() const = 0;
  virtual bool isLeftRightSwapped() const = 0;

protected:
  ~IGenPointing() = default;
};

class IGenJoystick
{
public:
  virtual const char *getName() const = 0;
  virtual const char *getDeviceID() const = 0;
  // Fills a description block; false (nothing written) when the device has none.
  virtual bool getDeviceDesc(DataBlock &out) const = 0;
  virtual uint16_t getUserId() const = 0;
  virtual const JoystickRawState &getRawState() const = 0;
  virtual void setClient(IGenJoystickClient *cli) = 0;
  virtual IGenJoystickClient *getClient() const = 0;
  virtual int getButtonCount() const = 0;
  virtual const char *getButtonName(int idx) const = 0;
  virtual int getAxisCount() const = 0;
  virtual const char *getAxisName(int idx) const = 0;
  virtual int getPovHatCount() const = 0;
  virtual const char *getPovHatName(int idx) const = 0;
  virtual int getButtonId(const char *name) const = 0;
  virtual int getAxisId(const char *name) const = 0;
  virtual int getPovHatId(const char *name) const = 0;
  virtual void setAxisLimits(int axis, float min_val, float max_val) = 0;
  virtual bool getButtonState(int idx) const = 0;
  virtual float getAxisPos(int idx) const = 0;
  virtual int getAxisPosRaw(int idx) const = 0;
  // Hundredths of a degree; -1 centred or out of range.
  virtual int getPovHatAngle(int idx) const = 0;
  virtual int reservedQuery21() const { return 0; }
  virtual int reservedQuery22() const { return 0; }
  virtual void setStickValue(int /*stick*/, float /*value*/) {}
  virtual float getStickValue(int /*stick*/) const { return 0; }
  virtual int reservedQuery25() const { return 0; }
  virtual int reservedQuery26() const { return 0; }
  virtual void reservedSet27(int) {}
  virtual void reservedSet28(int) {}
  virtual void setOutputPair(float, float) {}
  virtual void reservedHook30() {}
  virtual void setOutputFlags(uint8_t, uint8_t, uint8_t, uint8_t) {}
  virtual bool isConnected() const = 0;
  virtual int reservedDefault33() const { return 0; }
  virtual int reservedDefault34() const { return 0; }
  virtual int reservedDefault35() const { return 0; }

protected:
  ~IGenJoystick() = default;
};

class IGenHidClassDrv
{
public:
  virtual void enable(bool on) = 0;
  // Take the devices again after the application became active.
  virtual void acquireDevices() = 0;
  virtual void unacquireDevices() = 0;
  // Unacquires, deletes every device and frees the driver.
  virtual void destroy() = 0;
  virtual void refreshDeviceList() = 0;
  virtual int getDeviceCount() const = 0;
  // Polls the devices (once a frame for the joystick and mouse drivers).
  virtual void updateDevices() = 0;

protected:
  ~IGenHidClassDrv() = default;
};

class IGenKeyboardClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenKeyboard *getDevice(int idx) const = 0;
  virtual void *reservedQuery8() const { return nullptr; }
  virtual void useDefClient(IGenKeyboardClient *cli) = 0;

protected:
  ~IGenKeyboardClassDrv() = default;
};

class IGenPointingClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenPointing *getDevice(int idx) const = 0;
  virtual void useDefClient(IGenPointingClient *cli) = 0;

protected:
  ~IGenPointingClassDrv() = default;
};

class IGenJoystickClassDrv : public IGenHidClassDrv
{
public:
  virtual IGenJoystick *getDevice(int idx) const = 0;
  virtual IGenJoystick *getDeviceByUserId(unsigned short id) const = 0;
  // The device list changed since the last refreshDeviceList.
  virtual bool isDeviceConfigChanged() const = 0;
  virtual void useDefClient(IGenJoystickClient *cli) = 0;
  virtual IGenJoystick *getDefaultJoystick() = 0;
  virtual void setDefaultJoystick(IGenJoystick *ijoy) = 0;
  virtual void enableAutoDefaultJoystick(bool on) = 0;
  // Answers the previous secondary driver.
  virtual IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) = 0;
  virtual bool isStickSettingSupported() = 0;
  virtual float getStickSetting(int stick, bool main_kind) = 0;
  virtual void setStickSetting(int stick, bool main_kind, float value) = 0;
  virtual float getDeviceStickSetting(int stick, bool main_kind, IGenJoystick *dev) = 0;

protected:
  ~IGenJoystickClassDrv() = default;
};

// The driver pointers (null when a kind has no driver).
extern IGenKeyboardClassDrv *keyboard_class_drv;
extern IGenPointingClassDrv *pointing_class_drv;
extern IGenJoystickClassDrv *joystick_class_drv;

// Copies the drivers keep of the keyboard, the mouse and the default joystick.
extern KeyboardRawState global_kbd_state;
extern PointingRawState global_pnt_state;
extern JoystickRawState global_joy_state;

// From the launcher's "touchScreen" setting; the mouse device reads it.
extern uint8_t touch_screen_mode;

// Recursive; held around the per-frame poll, acquire_all_devices and the joystick reset.
extern CriticalSection hid_lock;

// Under hid_lock: acquireDevices of the keyboard, mouse and joystick drivers, in that order.
void acquire_all_devices();
// The frame loop's poll, under hid_lock: updateDevices of the joystick and then the mouse driver.
void update_input_devices();
// Releases every held key, button and joystick state; with report the clients are told.
// Called with true when the application becomes inactive.
void reset_device_states(bool report);
// destroy() of the three drivers, pointers to null.
void destroy_all_class_drivers();
// The activation message's reaction: acquire when activated, report a reset when not.
void on_app_activation(bool active);

// What the input layer reads from the main window, the render driver and the frame loop. The
// application shell installs the render driver's screen size and code (the mouse driver reads
// those; unset, there is no screen: 0 x 0 and code 0) and the frame loop's per-frame hook list
// for setFrameHook (the shortcuts install theirs through it; unset, nothing is installed).
// Tests set their own. The application-active flag is the main window's unless overridden.
struct HostServices
{
  void (*getScreenSize)(int &w, int &h) = nullptr;
  uint32_t (*getDriverCode)() = nullptr;
  bool (*isAppActive)() = nullptr;
  void (*setAppActive)(bool on) = nullptr;
  void (*setFrameHook)(void (*hook)()) = nullptr;
};
void set_host_services(const HostServices &host);
const HostServices &get_host_services();
bool is_app_active();
void set_app_active(bool on);

// setClient of any device: nothing when cli is the current client; else detached() on the old
// one, store, attached() on the new one.
template <typename Dev, typename Cli>
inline void switch_client(Dev *dev, Cli *&slot, Cli *cli)
{
  if (slot == cli)
    return;
  if (slot)
    slot->detached(dev);
  slot = cli;
  if (slot)
    slot->attached(dev);
}
} // namespace HumanInput
