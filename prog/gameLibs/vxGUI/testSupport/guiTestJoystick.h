/*
 * The test edits a FakeJoystick's state, then calls report() to notify its client; getters see
 * edits at once, without a report. The driver hands its default client to its devices, both those
 * already listed and those added later, so add() and useDefClient() may come in either order.
 * Neither class owns the pointers it keeps.
 */
#pragma once
// A joystick device and a joystick class driver for tests: the test sets the raw state (axes,
// buttons, hats) and asks the device to report it; the driver lists the devices it is given
// (the test owns them) and keeps a default joystick. install() makes the driver
// HumanInput::joystick_class_drv for its lifetime.
#include <humanInput/vx_humanInput.h>

#include <string>
#include <vector>

namespace vxgui_test
{
class FakeJoystick : public HumanInput::IGenJoystick
{
public:
  FakeJoystick(const char *name, const char *device_id, int buttons, int hats);
  FakeJoystick(const FakeJoystick &) = delete;
  FakeJoystick &operator=(const FakeJoystick &) = delete;
  ~FakeJoystick() = default;

  // Raw state edits; report() then tells the client (stateChanged).
  void press(int bit, bool down = true);
  // Hats 0 to 3 are stored and others ignored, whatever the hat count given to the constructor.
  void setHat(int hat, int angle);
  void setStick(int x, int y);
  void setHoldMs(int bit, int ms);
  void report();

  const char *getName() const override { return name.c_str(); }
  const char *getDeviceID() const override { return deviceId.c_str(); }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return 0; }
  const HumanInput::JoystickRawState &getRawState() const override { return state; }
  void setClient(HumanInput::IGenJoystickClient *cli) override { HumanInput::switch_client(this, client, cli); }
  HumanInput::IGenJoystickClient *getClient() const override { return client; }
  // Only the reported count: press() accepts bits 0 to 255 regardless.
  int getButtonCount() const override { return buttonCount; }
  const char *getButtonName(int) const override { return "Button"; }
  int getAxisCount() const override { return 2; }
  const char *getAxisName(int) const override { return "Axis"; }
  int getPovHatCount() const override { return hatCount; }
  const char *getPovHatName(int) const override { return "POV"; }
  int getButtonId(const char *) const override { return -1; }
  int getAxisId(const char *) const override { return -1; }
  int getPovHatId(const char *) const override { return -1; }
  void setAxisLimits(int, float, float) override {}
  bool getButtonState(int i) const override { return state.getButtonState(i); }
  // Index 0 is x and any other index is y. A raw 16000 gives 0.5; nothing is clamped, so 64000
  // gives 2.0.
  float getAxisPos(int i) const override { return float(i == 0 ? state.x : state.y) / 32000.0f; }
  int getAxisPosRaw(int i) const override { return i == 0 ? state.x : state.y; }
  // The declared count decides: with one hat, setHat(2, 9000) stores the angle but this still
  // returns -1 for hat 2.
  int getPovHatAngle(int i) const override { return i >= 0 && i < hatCount ? state.povValues[i] : -1; }
  bool isConnected() const override { return true; }

  HumanInput::JoystickRawState state;

private:
  std::string name, deviceId;
  int buttonCount, hatCount;
  HumanInput::IGenJoystickClient *client = nullptr;
};

class FakeJoystickDriver : public HumanInput::IGenJoystickClassDrv
{
public:
  FakeJoystickDriver() = default;
  ~FakeJoystickDriver();
  FakeJoystickDriver(const FakeJoystickDriver &) = delete;
  FakeJoystickDriver &operator=(const FakeJoystickDriver &) = delete;

  // Becomes joystick_class_drv until the driver dies (the previous one comes back).
  void install();
  // The device gets the current client at once, even a null one, and the configuration counts as
  // changed until refreshDeviceList(). There is no removal, so the joystick must outlive the
  // driver's use of it.
  void add(FakeJoystick *joy);

  void enable(bool) override {}
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override {}
  // Only acknowledges the change; the device list stays as it is.
  void refreshDeviceList() override { configChanged = false; }
  int getDeviceCount() const override { return int(devices.size()); }
  void updateDevices() override {}
  HumanInput::IGenJoystick *getDevice(int i) const override
  {
    // Indices follow the order of add(); one out of range gives null.
    return i >= 0 && i < int(devices.size()) ? devices[i] : nullptr;
  }
  HumanInput::IGenJoystick *getDeviceByUserId(unsigned short) const override { return nullptr; }
  bool isDeviceConfigChanged() const override { return configChanged; }
  void useDefClient(HumanInput::IGenJoystickClient *cli) override;
  // Null until setDefaultJoystick() is called: add() does not choose a default.
  HumanInput::IGenJoystick *getDefaultJoystick() override { return defaultJoy; }
  void setDefaultJoystick(HumanInput::IGenJoystick *j) override { defaultJoy = j; }
  void enableAutoDefaultJoystick(bool) override {}
  HumanInput::IGenJoystickClassDrv *setSecondaryClassDrv(HumanInput::IGenJoystickClassDrv *) override { return nullptr; }
  bool isStickSettingSupported() override { return false; }
  float getStickSetting(int, bool) override { return 0; }
  void setStickSetting(int, bool, float) override {}
  float getDeviceStickSetting(int, bool, HumanInput::IGenJoystick *) override { return 0; }

  std::vector<FakeJoystick *> devices;
  HumanInput::IGenJoystick *defaultJoy = nullptr;
  HumanInput::IGenJoystickClient *client = nullptr;
  bool configChanged = false;

private:
  // Makes a second install() do nothing; otherwise prev would be overwritten with this driver
  // itself and the earlier one lost.
  bool installed = false;
  HumanInput::IGenJoystickClassDrv *prev = nullptr;
};
} // namespace vxgui_test
