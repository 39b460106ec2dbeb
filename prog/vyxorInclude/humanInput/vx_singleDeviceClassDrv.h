#pragma once
// A class driver that owns at most one device (the keyboard and the mouse drivers): the device
// is made anew by refreshDeviceList and keeps the driver's default client; enable only records
// the state. ClassDrv is the driver interface, Device the concrete device (new-able, with
// setClient(Client *)), Client the device's client interface.
namespace HumanInput
{
template <class ClassDrv, class Device, class Client>
class SingleDeviceClassDrv final : public ClassDrv
{
public:
  void enable(bool on) override { enabled = on; }
  void acquireDevices() override {}
  void unacquireDevices() override {}
  void destroy() override
  {
    unacquireDevices();
    delete device;
    device = nullptr;
    delete this;
  }
  void refreshDeviceList() override
  {
    unacquireDevices();
    delete device;
    device = nullptr;
    bool was = enabled;
    enable(false);
    device = new Device;
    enable(was);
    useDefClient(defClient);
    acquireDevices();
  }
  int getDeviceCount() const override { return device ? 1 : 0; }
  void updateDevices() override {}
  Device *getDevice(int idx) const override { return idx == 0 ? device : nullptr; }
  void useDefClient(Client *cli) override
  {
    defClient = cli;
    if (device)
      device->setClient(cli);
  }

  Device *device = nullptr;
  Client *defClient = nullptr;
  bool enabled = false;

private:
  ~SingleDeviceClassDrv() = default; // ends through destroy()
};
} // namespace HumanInput
