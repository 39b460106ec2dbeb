#pragma once
// A small HID manager in place of the desktop's: devices with properties and elements, the
// current value of an element, a device set that follows plugging and unplugging, and
// matching and removal callbacks delivered on the main thread. A device source feeds it: the
// platform's (SDL's joystick API) or one a test installs. Objects are reference counted.
// Main thread only, except where a source says otherwise.
#include <stdint.h>

namespace hid
{
// Element types, as the HID manager numbers them.
enum
{
  ELEM_INPUT_MISC = 1,
  ELEM_INPUT_BUTTON = 2,
  ELEM_INPUT_AXIS = 3,
  ELEM_INPUT_SCANCODES = 4,
  ELEM_OUTPUT = 129,
  ELEM_FEATURE = 257,
  ELEM_COLLECTION = 513,
};

// Usage pages and the generic-desktop usages the joystick driver asks about.
enum
{
  PAGE_GENERIC_DESKTOP = 1,
  PAGE_SIMULATION = 2,
  PAGE_GAME = 5,
  PAGE_BUTTON = 9,
  USAGE_JOYSTICK = 4,
  USAGE_GAMEPAD = 5,
  USAGE_MULTI_AXIS = 8,
  USAGE_X = 0x30,
  USAGE_HAT_SWITCH = 0x39,
};

struct ElementInfo
{
  int type = ELEM_INPUT_MISC;
  int usagePage = 0, usage = 0;
  int reportCount = 1;
  int32_t logicalMin = 0, logicalMax = 0;
  int32_t physicalMin = 0, physicalMax = 0;
};

class Object
{
public:
  void retain() { refCount++; }
  void release()
  {
    if (--refCount == 0)
      delete this;
  }
  int getRefCount() const { return refCount; }

protected:
  Object() = default;
  virtual ~Object() = default;

private:
  int refCount = 1;
};

class Element final : public Object
{
public:
  explicit Element(const ElementInfo &i) : info(i) {}
  const ElementInfo info;
  // Index within its device (the source's key for the value).
  int index = -1;
};

class Device;

// Where devices come from. The manager calls it on the main thread.
class IDeviceSource
{
public:
  // Starts watching; false when the source cannot work (the manager then fails to open).
  virtual bool open() = 0;
  virtual void close() = 0;
  // One turn of the main thread's run loop: refresh values, report plugged and unplugged
  // devices through device_added / device_removed.
  virtual void runLoop() = 0;
  // The element's current logical value; false when the device does not deliver it.
  virtual bool readValue(const Device &dev, const Element &elem, int32_t &value) = 0;

protected:
  ~IDeviceSource() = default;
};

class Device final : public Object
{
public:
  Device();
  // Properties: a missing one answers false (or null for the product).
  const char *getProduct() const { return hasProduct ? product : nullptr; }
  bool getVendorId(int &v) const { return hasVendor ? (v = vendorId, true) : false; }
  bool getProductId(int &v) const { return hasProductId ? (v = productId, true) : false; }
  bool getLocationId(int64_t &v) const { return hasLocation ? (v = locationId, true) : false; }
  bool conformsTo(int page, int usage) const;
  int getElementCount() const { return elementCount; }
  // False when the element list cannot be copied.
  bool hasElements() const { return elements != nullptr; }
  Element *getElement(int i) const { return (elements && i >= 0 && i < elementCount) ? elements[i] : nullptr; }
  // The element's current value scaled to its physical range; false when not delivered.
  bool getPhysicalValue(const Element &elem, int32_t &value) const;

  // Filled by the source before the device is handed to the manager.
  void setProduct(const char *name);
  void setVendorId(int v) { vendorId = v, hasVendor = true; }
  void setProductId(int v) { productId = v, hasProductId = true; }
  void setLocationId(int64_t v) { locationId = v, hasLocation = true; }
  void addUsage(int page, int usage);
  // Null info makes a device without an element list.
  Element *addElement(const ElementInfo &info);
  void dropElementList();

  IDeviceSource *source = nullptr;
  intptr_t sourceKey = 0; // the source's handle of the device

private:
  ~Device() override;
  char product[256];
  bool hasProduct = false, hasVendor = false, hasProductId = false, hasLocation = false;
  int vendorId = 0, productId = 0;
  int64_t locationId = 0;
  int usages[8][2];
  int usageCount = 0;
  Element **elements;
  int elementCount = 0, elementCap = 0;
};

// Physical value of a logical one: linear over the logical and physical ranges.
int32_t scale_to_physical(const ElementInfo &info, int32_t logical);

class Manager;
typedef void (*device_callback_t)(void *context, Device *dev);

// Null when the manager cannot be made; one manager at a time.
Manager *manager_create();
bool manager_open(Manager *m);
void manager_close(Manager *m);
void manager_release(Manager *m);
void manager_set_matching_all(Manager *m);
void manager_register_callbacks(Manager *m, device_callback_t matched, device_callback_t removed, void *context);
// Callbacks are delivered only while scheduled.
void manager_schedule(Manager *m);
void manager_unschedule(Manager *m);
// The device set: count devices written to out (retained, the caller releases each) when
// out is not null; -1 when the manager has no device set.
int manager_copy_devices(Manager *m, Device **out, int cap);
// One run-loop turn (main thread): the source refreshes and reports, callbacks run.
void manager_run_loop();

// Called by sources during runLoop (or open): the manager retains the device.
void device_added(Device *dev);
void device_removed(Device *dev);

// The source the next manager uses; null restores the platform's.
void set_device_source(IDeviceSource *src);
IDeviceSource &platform_device_source();
} // namespace hid
