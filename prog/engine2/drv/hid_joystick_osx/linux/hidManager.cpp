/*
 * Keeps the reference-counted HID devices with their elements, and the single manager that lists
 * them. A device source, chosen when the manager is created, reports arrivals and removals through
 * device_added and device_removed and supplies raw values on request. A client creates and opens
 * the manager, sets matching, and then copies the device set or gets callbacks while the manager
 * is scheduled.
 */
#include <generic/vx_tab.h>
#include <humanInput/vx_hidManager.h>
#include <stdlib.h>
#include <string.h>

namespace hid
{
Device::Device() : elements(nullptr) { product[0] = 0; }

Device::~Device() { dropElementList(); }

void Device::dropElementList()
{
  for (int i = 0; i < elementCount; i++)
    elements[i]->release();
  free(elements);
  elements = nullptr;
  elementCount = elementCap = 0;
}

void Device::setProduct(const char *name)
{
  hasProduct = name != nullptr;
  strncpy(product, name ? name : "", sizeof(product) - 1);
  // strncpy leaves no terminator when the name fills the buffer.
  product[sizeof(product) - 1] = 0;
}

void Device::addUsage(int page, int usage)
{
  // Usages past the eighth are dropped.
  if (usageCount < 8)
  {
    usages[usageCount][0] = page;
    usages[usageCount][1] = usage;
    usageCount++;
  }
}

bool Device::conformsTo(int page, int usage) const
{
  for (int i = 0; i < usageCount; i++)
    if (usages[i][0] == page && usages[i][1] == usage)
      return true;
  return false;
}

Element *Device::addElement(const ElementInfo &info)
{
  if (elementCount == elementCap)
  {
    // Growth moves just the pointer array, so Element pointers handed out earlier stay valid.
    elementCap = elementCap ? elementCap * 2 : 16;
    elements = (Element **)realloc(elements, sizeof(Element *) * elementCap);
  }
  Element *e = new Element(info);
  // The index is the position in the list; a source can use it to tell which control to read.
  e->index = elementCount;
  elements[elementCount++] = e;
  return e;
}

int32_t scale_to_physical(const ElementInfo &info, int32_t logical)
{
  int64_t lrange = int64_t(info.logicalMax) - info.logicalMin;
  if (lrange == 0)
    return info.physicalMin;
  int64_t prange = int64_t(info.physicalMax) - info.physicalMin;
  // Values outside the logical range are not clamped, and hats rely on it: with 0..7 mapped to
  // 0..315, position 2 gives 90 and the null position 8 gives 360.
  return int32_t(info.physicalMin + (int64_t(logical) - info.logicalMin) * prange / lrange);
}

bool Device::getPhysicalValue(const Element &elem, int32_t &value) const
{
  int32_t logical = 0;
  // Fails once the source has let go of the device; value is then left untouched.
  if (!source || !source->readValue(*this, elem, logical))
    return false;
  value = scale_to_physical(elem.info, logical);
  return true;
}

class Manager
{
public:
  IDeviceSource *source = nullptr;
  bool opened = false, scheduled = false, matchingSet = false;
  device_callback_t matched = nullptr, removed = nullptr;
  void *context = nullptr;
  Tab<Device *> devices;
};

namespace
{
Manager *the_manager = nullptr;
IDeviceSource *chosen_source = nullptr;
} // namespace

void set_device_source(IDeviceSource *src) { chosen_source = src; }

Manager *manager_create()
{
  // One manager at a time: a second create gives null until the first is released.
  if (the_manager)
    return nullptr;
  the_manager = new Manager;
  the_manager->source = chosen_source ? chosen_source : &platform_device_source();
  return the_manager;
}

bool manager_open(Manager *m)
{
  if (!m || m->opened)
    return m && m->opened;
  // Open first: the source hands over the devices already present from its open().
  m->opened = true;
  if (!m->source->open())
    m->opened = false;
  return m->opened;
}

void manager_close(Manager *m)
{
  if (!m || !m->opened)
    return;
  // Cleared first, so a device reported while the source closes is ignored.
  m->opened = false;
  m->source->close();
  for (Device *d : m->devices)
    d->release();
  m->devices.clear();
}

void manager_release(Manager *m)
{
  if (!m)
    return;
  manager_close(m);
  if (the_manager == m)
    the_manager = nullptr;
  delete m;
}

void manager_set_matching_all(Manager *m)
{
  if (m)
    m->matchingSet = true;
}

void manager_register_callbacks(Manager *m, device_callback_t matched, device_callback_t removed, void *context)
{
  if (!m)
    return;
  m->matched = matched;
  m->removed = removed;
  m->context = context;
}

void manager_schedule(Manager *m)
{
  if (m)
    m->scheduled = true;
}
void manager_unschedule(Manager *m)
{
  if (m)
    m->scheduled = false;
}

int manager_copy_devices(Manager *m, Device **out, int cap)
{
  // -1 means there is no set to read, which differs from 0, an empty set.
  if (!m || !m->opened || !m->matchingSet)
    return -1;
  int n = int(m->devices.size());
  if (!out)
    return n;
  if (n > cap)
    n = cap;
  for (int i = 0; i < n; i++)
  {
    out[i] = m->devices[i];
    // The caller owns a reference to each pointer copied out and must release it.
    out[i]->retain();
  }
  return n;
}

void manager_run_loop()
{
  if (the_manager && the_manager->opened)
    the_manager->source->runLoop();
}

void device_added(Device *dev)
{
  Manager *m = the_manager;
  if (!m || !m->opened || m->devices.indexOf(dev) >= 0)
    return;
  dev->retain();
  m->devices.push_back(dev);
  // A device that arrives before scheduling and matching are set is listed without a callback.
  if (m->scheduled && m->matchingSet && m->matched)
    m->matched(m->context, dev);
}

void device_removed(Device *dev)
{
  Manager *m = the_manager;
  if (!m)
    return;
  int64_t i = m->devices.indexOf(dev);
  if (i < 0)
    return;
  m->devices.erase(i);
  if (m->scheduled && m->removed)
    m->removed(m->context, dev);
  // The list's reference is dropped last, so the device is still alive during the callback.
  dev->release();
}
} // namespace hid
