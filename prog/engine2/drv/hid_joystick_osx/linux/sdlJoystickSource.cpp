// The HID manager's platform device source over SDL's joystick API: the only file of the
// joystick driver that includes SDL. Every SDL joystick becomes a device with the elements a
// HID game pad or joystick reports:
//   buttons  page 9, usage n + 1, values 0..1;
//   axes     page 1, usages X, Y, Z, Rx, Ry, Rz, Slider, Dial, Wheel, then Vx.., then a vendor
//            further generic-desktop usages; logical and physical range 0..65535 (SDL's
//            -32768..32767 shifted);
//   hats     page 1, hat switch, logical 0..7 clockwise from up with 8 as the null position,
//            physical 0..315 degrees (the null position scales to 360).
// Product name, vendor and product ids come from SDL; the location is SDL's instance id, so
// the device order is the order of plugging. Device arrival and removal are seen by an event
// watch (called by SDL on the thread that pumps SDL's events, or on the thread that attaches a
// virtual device) and handed to the manager on its next run-loop turn on the main thread.
#include <generic/vx_tab.h>
#include <humanInput/vx_hidManager.h>
#include <osApiWrappers/vx_critSec.h>
#include <SDL2/SDL.h>

namespace hid
{
namespace
{
constexpr int AXIS_USAGES[] = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x40, 0x41, 0x42, 0x43, 0x44, 0x45,
  0x46, 0x47, 0x48};
// Past the named ones: generic-desktop usages no table names, read as numbered axes.
constexpr int SPARE_USAGE_BASE = 0x50;

// Hat bits to the clockwise position from up; 8 is the null position.
int hat_position(Uint8 hat)
{
  switch (hat)
  {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 1;
    case SDL_HAT_RIGHT: return 2;
    case SDL_HAT_RIGHTDOWN: return 3;
    case SDL_HAT_DOWN: return 4;
    case SDL_HAT_LEFTDOWN: return 5;
    case SDL_HAT_LEFT: return 6;
    case SDL_HAT_LEFTUP: return 7;
    default: return 8;
  }
}

struct Opened
{
  SDL_JoystickID id;
  SDL_Joystick *joy;
  Device *dev;
  int buttons, axes, hats;
};

class SdlJoystickSource final : public IDeviceSource
{
public:
  bool open() override
  {
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
      return false;
    // Values are read from the joysticks' state; their events would only fill SDL's queue.
    for (Uint32 t : {SDL_JOYAXISMOTION, SDL_JOYBALLMOTION, SDL_JOYHATMOTION, SDL_JOYBUTTONDOWN, SDL_JOYBUTTONUP})
      SDL_EventState(t, SDL_IGNORE);
    SDL_AddEventWatch(&SdlJoystickSource::watch, this);
    SDL_JoystickUpdate();
    for (int i = 0, n = SDL_NumJoysticks(); i < n; i++)
      openIndex(i);
    return true;
  }

  void close() override
  {
    SDL_DelEventWatch(&SdlJoystickSource::watch, this);
    for (Opened &o : opened)
      closeOne(o, false);
    opened.clear();
    {
      WinAutoLock lock(pendingLock);
      pending.clear();
    }
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  }

  void runLoop() override
  {
    SDL_JoystickUpdate();
    Tab<Change> changes;
    {
      WinAutoLock lock(pendingLock);
      changes.swap(pending);
    }
    for (const Change &c : changes)
    {
      if (c.added)
      {
        for (int i = 0, n = SDL_NumJoysticks(); i < n; i++)
          if (SDL_JoystickGetDeviceInstanceID(i) == c.id)
            openIndex(i);
        continue;
      }
      for (int64_t i = 0; i < opened.size(); i++)
        if (opened[i].id == c.id)
        {
          Opened o = opened[i];
          opened.erase(i);
          closeOne(o, true);
          break;
        }
    }
  }

  bool readValue(const Device &dev, const Element &elem, int32_t &value) override
  {
    const Opened *o = find(dev);
    if (!o || !SDL_JoystickGetAttached(o->joy))
      return false;
    int i = elem.index - 1; // element 0 is the application collection
    if (i < 0)
      return false;
    if (i < o->buttons)
    {
      value = SDL_JoystickGetButton(o->joy, i) ? 1 : 0;
      return true;
    }
    i -= o->buttons;
    if (i < o->axes)
    {
      value = int32_t(SDL_JoystickGetAxis(o->joy, i)) + 32768;
      return true;
    }
    i -= o->axes;
    if (i < o->hats)
    {
      value = hat_position(SDL_JoystickGetHat(o->joy, i));
      return true;
    }
    return false;
  }

private:
  struct Change
  {
    SDL_JoystickID id;
    bool added;
  };
  Tab<Opened> opened;
  CriticalSection pendingLock;
  Tab<Change> pending;

  static int SDLCALL watch(void *self, SDL_Event *ev)
  {
    SdlJoystickSource *src = static_cast<SdlJoystickSource *>(self);
    if (ev->type == SDL_JOYDEVICEADDED)
    {
      // The event carries the device index; the instance id stays valid after reordering.
      SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(ev->jdevice.which);
      WinAutoLock lock(src->pendingLock);
      src->pending.push_back(Change{id, true});
    }
    else if (ev->type == SDL_JOYDEVICEREMOVED)
    {
      WinAutoLock lock(src->pendingLock);
      src->pending.push_back(Change{SDL_JoystickID(ev->jdevice.which), false});
    }
    return 0;
  }

  const Opened *find(const Device &dev) const
  {
    for (const Opened &o : opened)
      if (o.dev == &dev)
        return &o;
    return nullptr;
  }

  void openIndex(int index)
  {
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    for (const Opened &o : opened)
      if (o.id == id)
        return;
    SDL_Joystick *joy = SDL_JoystickOpen(index);
    if (!joy)
      return;
    Opened o = {id, joy, new Device, SDL_JoystickNumButtons(joy), SDL_JoystickNumAxes(joy), SDL_JoystickNumHats(joy)};
    Device *d = o.dev;
    d->source = this;
    d->sourceKey = id;
    d->setProduct(SDL_JoystickName(joy));
    d->setVendorId(SDL_JoystickGetVendor(joy));
    d->setProductId(SDL_JoystickGetProduct(joy));
    d->setLocationId(id);
    switch (SDL_JoystickGetType(joy))
    {
      case SDL_JOYSTICK_TYPE_GAMECONTROLLER:
      case SDL_JOYSTICK_TYPE_ARCADE_PAD:
      case SDL_JOYSTICK_TYPE_DANCE_PAD:
      case SDL_JOYSTICK_TYPE_GUITAR:
      case SDL_JOYSTICK_TYPE_DRUM_KIT: d->addUsage(PAGE_GENERIC_DESKTOP, USAGE_GAMEPAD); break;
      default: d->addUsage(PAGE_GENERIC_DESKTOP, USAGE_JOYSTICK); break;
    }
    ElementInfo collection;
    collection.type = ELEM_COLLECTION;
    collection.usagePage = PAGE_GENERIC_DESKTOP;
    collection.usage = USAGE_JOYSTICK;
    d->addElement(collection);
    for (int i = 0; i < o.buttons; i++)
    {
      ElementInfo e;
      e.type = ELEM_INPUT_BUTTON;
      e.usagePage = PAGE_BUTTON;
      e.usage = i + 1;
      e.logicalMax = e.physicalMax = 1;
      d->addElement(e);
    }
    for (int i = 0; i < o.axes; i++)
    {
      ElementInfo e;
      e.type = ELEM_INPUT_AXIS;
      int n = int(sizeof(AXIS_USAGES) / sizeof(AXIS_USAGES[0]));
      e.usagePage = PAGE_GENERIC_DESKTOP;
      e.usage = i < n ? AXIS_USAGES[i] : SPARE_USAGE_BASE + i - n;
      e.logicalMax = e.physicalMax = 65535;
      d->addElement(e);
    }
    for (int i = 0; i < o.hats; i++)
    {
      ElementInfo e;
      e.type = ELEM_INPUT_MISC;
      e.usagePage = PAGE_GENERIC_DESKTOP;
      e.usage = USAGE_HAT_SWITCH;
      e.logicalMax = 7;
      e.physicalMax = 315;
      d->addElement(e);
    }
    opened.push_back(o);
    device_added(d);
  }

  void closeOne(Opened &o, bool report)
  {
    if (report)
      device_removed(o.dev);
    o.dev->source = nullptr;
    o.dev->release();
    SDL_JoystickClose(o.joy);
  }
};
} // namespace

IDeviceSource &platform_device_source()
{
  static SdlJoystickSource src;
  return src;
}
} // namespace hid
