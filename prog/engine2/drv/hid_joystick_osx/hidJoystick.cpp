/*
 * Turns HID devices into joysticks that the engine can poll. The creation function opens the
 * shared manager, registers the plug callbacks and builds the first list of joystick-like devices,
 * whose elements become buttons, axes and hats. After that, updateDevices turns the manager's run
 * loop and polls the devices into their own raw states. A plug event just sets flags; joystick
 * objects come and go in refreshDeviceList, until destroy ends them. The default joystick's state
 * is mirrored in global_joy_state, and an optional secondary driver is chained behind this one.
 */
#include "internal/joyClock.h"
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <humanInput/vx_hidManager.h>
#include <humanInput/vx_joystick.h>
#include <math.h>
#include <osApiWrappers/vx_critSec.h>
#include <perfMon/vx_perfTimer.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace HumanInput
{
namespace
{
joy_clock_t clock_fn = nullptr;

hid::Manager *hid_manager = nullptr;
// The manager's devices, sorted by location (retained).
Tab<hid::Device *> device_array;
// Time base of the button repeat, shared by all devices: a new press on one puts off the next
// repeat of the others too.
int last_repeat_ms = 0;
// Scratch of poll(): one bit for each button that went down in this poll, 8 words of 32 bits for
// 256 buttons.
uint32_t new_pressed[8];

struct KnownAxis
{
  int page, usage;
  const char *name;
  int field; // 0..5 x..rz, 6 slider[0]
  // True gives values in -32000..32000 around the middle, false gives 0..32000.
  bool centred;
};
// Rows may share a field, as Slider and Throttle share 6. The first such element of a device takes
// the field; later ones keep their name but get a slot in extraValues.
const KnownAxis known_axes[] = {{1, 0x30, "X axis", 0, true}, {1, 0x31, "Y axis", 1, true}, {1, 0x32, "Z axis", 2, true},
  {1, 0x33, "Rx axis", 3, true}, {1, 0x34, "Ry axis", 4, true}, {1, 0x35, "Rz axis", 5, true}, {1, 0x36, "Slider", 6, false},
  {2, 0xB0, "Ailerons", 0, true}, {2, 0xB8, "Elevators", 1, true}, {2, 0xBA, "Rudder", 2, true},
  {2, 0xBB, "Throttle", 6, false}, {5, 0x21, "Rx axis", 3, true}, {5, 0x22, "Ry axis", 4, true},
  {5, 0x23, "Rz axis", 5, true}, {5, 0x24, "X axis", 0, true}, {5, 0x25, "Y axis", 1, true}, {5, 0x26, "Z axis", 2, true}};

bool is_joystick_kind(const hid::Device *d)
{
  return d->conformsTo(hid::PAGE_GENERIC_DESKTOP, hid::USAGE_JOYSTICK) ||
         d->conformsTo(hid::PAGE_GENERIC_DESKTOP, hid::USAGE_GAMEPAD) ||
         d->conformsTo(hid::PAGE_GENERIC_DESKTOP, hid::USAGE_MULTI_AXIS);
}

// The copy comes from malloc and must go to free(); s must not be null.
char *dup_text(const char *s)
{
  size_t n = strlen(s) + 1;
  char *c = (char *)malloc(n);
  memcpy(c, s, n);
  return c;
}

// Holds a reference to its device and to the elements it uses for its whole life. Axis targets
// point into the object's own state, so it must not be copied or moved; the driver keeps it by
// pointer.
class HidJoystickDevice final : public IGenJoystick
{
public:
  explicit HidJoystickDevice(hid::Device *d) : dev(d)
  {
    dev->retain();
    char name_buf[256];
    const char *product = dev->getProduct();
    snprintf(name_buf, sizeof(name_buf), "%s", product ? product : "???");
    size_t n = strlen(name_buf);
    while (n && strchr(" \t\r\n", name_buf[n - 1]))
      name_buf[--n] = 0;
    name = dup_text(name_buf);
    int vid = 0, pid = 0;
    dev->getVendorId(vid);
    dev->getProductId(pid);
    // Ids 0x12 and 0x345 give "0012:0345": nine characters and the terminator, which fill devId
    // exactly. The masks keep each part at four digits.
    snprintf(devId, sizeof(devId), "%04X:%04X", unsigned(vid) & 0xFFFF, unsigned(pid) & 0xFFFF);
    logdbg("added joystick: dev=%p <%s> %04lX:%04lX", (const void *)dev, name, long(vid), long(pid));
    logdbg("joy device name: <%s>", name);
    // Needs name to be set already, since its warnings print it.
    buildElements();
    connected = true;
  }
  ~HidJoystickDevice()
  {
    for (Button &b : buttons)
    {
      b.elem->release();
      free(b.name);
    }
    for (Axis &a : axes)
    {
      a.elem->release();
      free(a.name);
    }
    for (Pov &p : povs)
    {
      p.elem->release();
      free(p.name);
      free(p.nameH);
      free(p.nameV);
    }
    free(extraValues);
    dev->release();
    // The client hears of the end while name is still allocated, so getName() works inside
    // detached().
    if (client)
      client->detached(this);
    client = nullptr;
    free(name);
  }

  const char *getName() const override { return name ? name : ""; }
  const char *getDeviceID() const override { return devId; }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return userId; }
  const JoystickRawState &getRawState() const override { return state; }
  void setClient(IGenJoystickClient *cli) override { switch_client<IGenJoystick>(this, client, cli); }
  IGenJoystickClient *getClient() const override { return client; }
  int getButtonCount() const override { return int(buttons.size()); }
  const char *getButtonName(int i) const override { return i >= 0 && i < buttons.size() ? buttons[i].name : nullptr; }
  // Each hat adds two virtual axes after the real ones: with 3 axes and 1 hat, index 3 is POV1_H
  // and index 4 is POV1_V.
  int getAxisCount() const override { return int(axes.size() + 2 * povs.size()); }
  const char *getAxisName(int i) const override
  {
    if (i < 0)
      return nullptr;
    if (i < axes.size())
      return axes[i].name ? axes[i].name : "";
    i -= int(axes.size());
    if (i >= 2 * povs.size())
      return nullptr;
    const Pov &p = povs[i / 2];
    const char *n = (i & 1) ? p.nameV : p.nameH;
    return n ? n : "";
  }
  int getPovHatCount() const override { return int(povs.size()); }
  const char *getPovHatName(int i) const override { return i >= 0 && i < povs.size() ? povs[i].name : nullptr; }
  int getButtonId(const char *n) const override
  {
    for (int i = 0; n && i < getButtonCount(); i++)
      if (strcmp(getButtonName(i), n) == 0)
        return i;
    return -1;
  }
  int getAxisId(const char *n) const override
  {
    for (int i = 0; n && i < getAxisCount(); i++)
      if (strcmp(getAxisName(i), n) == 0)
        return i;
    return -1;
  }
  int getPovHatId(const char *n) const override
  {
    for (int i = 0; n && i < getPovHatCount(); i++)
      if (strcmp(getPovHatName(i), n) == 0)
        return i;
    return -1;
  }
  void setAxisLimits(int i, float lo, float hi) override
  {
    if (i < 0 || i >= axes.size())
      return;
    // Maps raw -32000..32000 to lo..hi. Limits of -1 and 1 give scale 1/32000 and offset 0, so raw
    // 16000 reads as 0.5.
    axes[i].scale = (hi - lo) / 64000.f;
    axes[i].offset = lo + (hi - lo) / 2;
  }
  bool getButtonState(int i) const override { return state.getButtonState(i); }
  float getAxisPos(int i) const override
  {
    if (i >= 0 && i < axes.size())
      return float(*axes[i].target) * axes[i].scale + axes[i].offset;
    // Hat axes have no limits of their own and come back in raw units.
    return float(getAxisPosRaw(i));
  }
  int getAxisPosRaw(int i) const override
  {
    if (i < 0)
      return 0;
    if (i < axes.size())
      return *axes[i].target;
    i -= int(axes.size());
    if (i >= 2 * povs.size())
      return 0;
    int a = state.povValues[i / 2];
    if (a < 0)
      return 0;
    // Hat angles run clockwise from up in hundredths of a degree, while sin and cos want them
    // counter-clockwise from the right. Right is 9000, so theta is 0, H is 32000 and V is 0; up is
    // 0, so V is 32000.
    double theta = M_PI / 2 - a * M_PI / 18000;
    return int((i & 1) ? sin(theta) * 32000 : cos(theta) * 32000);
  }
  int getPovHatAngle(int i) const override { return i >= 0 && i < povs.size() ? state.povValues[i] : -1; }
  bool isConnected() const override { return connected; }

  // One poll; answers whether the buttons changed.
  bool poll(int ms, bool is_default)
  {
    int now = joystick_clock_ms();
    bool any_down = false;
    // These are still the buttons of the previous poll, so a repeat needs a button that was
    // already down before this one.
    for (uint32_t w : state.buttons)
      any_down |= w != 0;
    if (any_down && last_repeat_ms + JOY_REPEAT_INTERVAL_MS < now)
    {
      last_repeat_ms = now;
      state.repeatFlag = 1;
    }
    else
      state.repeatFlag = 0;
    // Copied here because a poll without changes passes nothing but the hold times to the global
    // state below.
    if (is_default)
      global_joy_state.repeatFlag = state.repeatFlag;

    bool changed = false;
    for (Axis &a : axes)
    {
      int32_t c;
      // An axis or hat that can't be read keeps its last value, while a button that can't be read
      // counts as up.
      if (!dev->getPhysicalValue(*a.elem, c))
        continue;
      // With a physical maximum of 65535, a centred axis gives -32000 for 0, 0 for 32768 and 32000
      // for 65535; an uncentred one gives 0..32000. The product is taken in 64 bits because 65535
      // * 64000 doesn't fit in 32.
      int64_t v = a.centred ? int64_t(c) * 64000 / a.physicalMax - 32000 : int64_t(c) * 32000 / a.physicalMax;
      if (*a.target != int32_t(v))
      {
        *a.target = int32_t(v);
        changed = true;
      }
    }

    // The old buttons must be saved before the clear: presses and releases are found below by
    // comparing the two sets.
    memcpy(state.buttonsPrev, state.buttons, sizeof(state.buttons));
    memset(state.buttons, 0, sizeof(state.buttons));
    for (int i = 0; i < buttons.size(); i++)
    {
      int32_t v;
      if (dev->getPhysicalValue(*buttons[i].elem, v) && v != 0)
        state.setButton(i);
    }

    for (int i = 0; i < povs.size(); i++)
    {
      state.povValuesPrev[i] = state.povValues[i];
      int32_t v;
      if (!dev->getPhysicalValue(*povs[i].elem, v))
        continue;
      // The null position of a hat scales to 360 degrees and is stored as -1; 90 degrees becomes
      // 9000.
      int32_t angle = v == 360 ? -1 : v * 100;
      if (angle != state.povValues[i])
      {
        state.povValues[i] = angle;
        changed = true;
      }
    }

    bool any_new = false;
    for (int w = 0; w < 8; w++)
    {
      new_pressed[w] = state.buttons[w] & ~state.buttonsPrev[w];
      any_new |= new_pressed[w] != 0;
    }
    // Shifts the time base so that the test at the top first passes more than JOY_REPEAT_DELAY_MS
    // after the press. Later repeats then follow at the shorter interval.
    if (any_new)
      last_repeat_ms = now + JOY_REPEAT_DELAY_MS - JOY_REPEAT_INTERVAL_MS;
    for (int i = 0; i < JOY_MAX_BUTTONS; i++)
    {
      // A new press restarts the count, and the time of this poll is added to it straight away.
      if (new_pressed[i >> 5] & (1u << (i & 31)))
        state.buttonHoldMs[i] = 0;
      if (state.getButtonState(i))
        state.buttonHoldMs[i] = uint16_t(state.buttonHoldMs[i] + ms);
    }

    bool buttons_changed = memcmp(state.buttons, state.buttonsPrev, sizeof(state.buttons)) != 0;
    changed |= buttons_changed;
    if (is_default)
    {
      // Hold times grow without counting as a change, so they are copied even when the rest of the
      // state stayed the same.
      if (changed)
        memcpy(&global_joy_state, &state, JOY_STATE_COPY_SIZE);
      else
        memcpy(global_joy_state.buttonHoldMs, state.buttonHoldMs, sizeof(state.buttonHoldMs));
    }
    // Neither a repeat nor a longer hold time reaches the client by itself; a button, axis or hat
    // must have changed.
    if (changed && client)
      client->stateChanged(this, ordinal);
    return buttons_changed;
  }

  // refreshDeviceList recognises a device by this pointer. The reference held here keeps the
  // address from being reused by another device meanwhile.
  hid::Device *dev;
  bool connected = false;
  int ordinal = 0;
  uint16_t userId = 0;

private:
  struct Button
  {
    hid::Element *elem;
    char *name;
  };
  struct Axis
  {
    hid::Element *elem;
    int32_t physicalMax;
    // Used as a flag: 32000 for a centred axis, 0 for others; poll() tests just for nonzero.
    int32_t centred;
    float offset, scale;
    // Where poll() stores the value: a field of state or a slot in extraValues, neither of which
    // this axis owns.
    int32_t *target;
    char *name;
    int extraSlot; // -1 for a raw-state field
  };
  struct Pov
  {
    hid::Element *elem;
    char *name, *nameH, *nameV;
  };

  IGenJoystickClient *client = nullptr;
  JoystickRawState state = {};
  Tab<Button> buttons;
  Tab<Axis> axes;
  Tab<Pov> povs;
  char *name = nullptr;
  char devId[10];
  int32_t *extraValues = nullptr;
  int extraCount = 0;

  // f must be 0..6, the range used by the field column of known_axes.
  int32_t *field(int f)
  {
    int32_t *fields[7] = {&state.x, &state.y, &state.z, &state.rx, &state.ry, &state.rz, &state.slider[0]};
    return fields[f];
  }

  // Sorts the device's elements into buttons, hats and axes in list order, which sets their
  // indices. Hats are tested before axes, as they would otherwise pass the axis test too. Elements
  // that are kept are retained here and released in the destructor.
  void buildElements()
  {
    int count = dev->getElementCount();
    bool used[7] = {};
    bool buttons_capped = false, povs_capped = false;
    char text[64];
    for (int i = 0; i < count; i++)
    {
      hid::Element *e = dev->getElement(i);
      const hid::ElementInfo &in = e->info;
      logdbg("%d/%d %p  %d %X.%X", i, count, (const void *)e, in.type, in.usagePage, in.usage);
      if (in.type != hid::ELEM_INPUT_MISC && in.type != hid::ELEM_INPUT_BUTTON && in.type != hid::ELEM_INPUT_AXIS)
        continue;
      if (in.usagePage == hid::PAGE_BUTTON && in.usage > 0)
      {
        // The raw state holds 256 buttons; the rest of an odd device is left out.
        if (buttons.size() >= JOY_MAX_BUTTONS)
        {
          if (!buttons_capped)
            logwarn("joystick <%s>: buttons past %d ignored", name, JOY_MAX_BUTTONS);
          buttons_capped = true;
          continue;
        }
        snprintf(text, sizeof(text), "Button%d", in.usage);
        e->retain();
        buttons.push_back(Button{e, dup_text(text)});
        logdbg("add button: %s", text);
        continue;
      }
      if (in.usagePage == hid::PAGE_GENERIC_DESKTOP && in.usage == hid::USAGE_HAT_SWITCH &&
          in.type != hid::ELEM_INPUT_BUTTON)
      {
        if (povs.size() >= JOY_MAX_POV)
        {
          if (!povs_capped)
            logwarn("joystick <%s>: POV hats past %d ignored", name, JOY_MAX_POV);
          povs_capped = true;
          continue;
        }
        int n = int(povs.size()) + 1;
        Pov p;
        p.elem = e;
        snprintf(text, sizeof(text), "POV%d", n);
        p.name = dup_text(text);
        snprintf(text, sizeof(text), "POV%d_H", n);
        p.nameH = dup_text(text);
        snprintf(text, sizeof(text), "POV%d_V", n);
        p.nameV = dup_text(text);
        e->retain();
        povs.push_back(p);
        logdbg("add pov: %s", p.name);
        continue;
      }
      // Buttons outside the button page and elements that report several values at once can't
      // serve as one axis.
      if (in.type == hid::ELEM_INPUT_BUTTON || in.reportCount > 1)
        continue;
      const KnownAxis *known = nullptr;
      for (const KnownAxis &k : known_axes)
        if (k.page == in.usagePage && k.usage == in.usage)
          known = &k;
      // An unknown usage is still taken as a numbered axis if its page is at most 0xFEFF and its
      // logical maximum is at least 2, which leaves out on/off values.
      if (!known && !(in.usagePage >= 1 && in.usagePage <= 0xFEFF && in.logicalMax >= 2))
      {
        logerr("skip %X:%X", in.usagePage, in.usage);
        continue;
      }
      // Values are divided by the physical maximum; an axis without one has no scale.
      if (in.physicalMax == 0)
      {
        logwarn("skip axis %X:%X without a physical maximum", in.usagePage, in.usage);
        continue;
      }
      Axis a = {e, in.physicalMax, 0, 0.f, 1.f, nullptr, nullptr, -1};
      if (known)
      {
        a.centred = known->centred ? 32000 : 0;
        a.name = dup_text(known->name);
        // The first element to claim a field keeps it, so two axes don't overwrite each other in
        // the raw state.
        if (!used[known->field])
        {
          used[known->field] = true;
          a.target = field(known->field);
        }
      }
      else
      {
        snprintf(text, sizeof(text), "Axis%d", int(axes.size()) + 1);
        a.name = dup_text(text);
      }
      if (!a.target)
        a.extraSlot = extraCount++;
      e->retain();
      axes.push_back(a);
      logdbg("add axis: %s", a.name);
    }
    // The number of extra axes is known only after the loop. One allocation at this point means
    // that the target pointers set next stay valid.
    if (extraCount)
      extraValues = (int32_t *)calloc(extraCount, sizeof(int32_t));
    for (Axis &a : axes)
      if (a.extraSlot >= 0)
        a.target = extraValues + a.extraSlot;
  }
};

int64_t location_of(hid::Device *d)
{
  int64_t v = 0;
  // Devices without a location sort as 0; the stable sort keeps the manager's order among equal
  // ones.
  return d->getLocationId(v) ? v : 0;
}

// Copies the manager's device set, sorted by location; the previous array stays when the
// manager has no set.
void rebuild_device_array()
{
  // The first call asks for the count, the second fills the array with retained pointers.
  int n = hid::manager_copy_devices(hid_manager, nullptr, 0);
  if (n < 0)
    return;
  Tab<hid::Device *> fresh;
  fresh.resize(n);
  n = hid::manager_copy_devices(hid_manager, fresh.data(), n);
  fresh.resize(n);
  std::stable_sort(fresh.begin(), fresh.end(),
    [](hid::Device *a, hid::Device *b) { return location_of(a) < location_of(b); });
  // The old references go after the new ones are taken, so a device in both sets keeps at least
  // one throughout.
  for (hid::Device *d : device_array)
    d->release();
  device_array.swap(fresh);
}

bool HIDBuildMultiDeviceList()
{
  if (hid_manager)
  {
    // Must come before the copy: the manager reports no device set until matching is set.
    hid::manager_set_matching_all(hid_manager);
    rebuild_device_array();
    return true;
  }
  hid_manager = hid::manager_create();
  if (!hid_manager)
  {
    logerr("%s: Couldn't create a IOHIDManager.", "Boolean HIDBuildMultiDeviceList()");
    return false;
  }
  if (!hid::manager_open(hid_manager))
  {
    logerr("%s: Couldn't open IOHIDManager.", "Boolean HIDBuildMultiDeviceList()");
    hid::manager_release(hid_manager);
    hid_manager = nullptr;
    return false;
  }
  hid::manager_set_matching_all(hid_manager);
  rebuild_device_array();
  return true;
}

class HidJoystickClassDriver final : public IGenJoystickClassDrv
{
public:
  HidJoystickClassDriver() { lastPollMs = joystick_clock_ms(); }

  void enable(bool on) override
  {
    enabled = on;
    // Restarts the poll clock, so the time spent disabled isn't added to the hold times at the
    // next poll.
    lastPollMs = joystick_clock_ms();
    if (secondary)
      secondary->enable(on);
  }
  void acquireDevices() override
  {
    if (secondary)
      secondary->acquireDevices();
  }
  void unacquireDevices() override
  {
    if (secondary)
      secondary->unacquireDevices();
  }
  void destroy() override
  {
    // Clears the default before its joystick is deleted; this also zeroes global_joy_state.
    setDefaultJoystick(nullptr);
    unacquireDevices();
    for (HidJoystickDevice *d : devices)
      delete d;
    devices.clear();
    if (secondary)
      secondary->destroy();
    secondary = nullptr;
    if (hid_manager)
    {
      // The manager holds this driver as callback context, so the callbacks must go before the
      // driver does.
      hid::manager_register_callbacks(hid_manager, nullptr, nullptr, nullptr);
      hid::manager_unschedule(hid_manager);
      for (hid::Device *d : device_array)
        d->release();
      device_array.reset();
      hid::manager_release(hid_manager);
      hid_manager = nullptr;
    }
    // The destructor is private, so a driver is ended through destroy() and must come from new.
    delete this;
  }
  void refreshDeviceList() override
  {
    configChanged = false;
    rebuild_device_array();
    for (hid::Device *hd : device_array)
    {
      if (!is_joystick_kind(hd))
        continue;
      HidJoystickDevice *found = nullptr;
      for (HidJoystickDevice *d : devices)
        if (d->dev == hd)
          found = d;
      if (found)
        found->connected = true;
      else
        devices.push_back(new HidJoystickDevice(hd));
    }
    // Goes backwards because erase() moves the later entries down.
    for (int64_t i = devices.size() - 1; i >= 0; i--)
    {
      if (device_array.indexOf(devices[i]->dev) >= 0)
        continue;
      // A gone default must not stay behind as a dangling pointer.
      if (devices[i] == defaultJoy)
        setDefaultJoystick(nullptr);
      delete devices[i];
      devices.erase(i);
    }
    // Ordinals and user ids are list positions: if the first of three joysticks goes, the second
    // becomes 0 and the third 1.
    for (int i = 0; i < devices.size(); i++)
    {
      devices[i]->ordinal = i;
      devices[i]->userId = uint16_t(i);
    }
  }
  int getDeviceCount() const override { return int(devices.size()) + (secondary ? secondary->getDeviceCount() : 0); }
  void updateDevices() override
  {
    // The HID manager's run loop turns here, on the main thread, once a frame.
    hid::manager_run_loop();
    // The run loop above turns even when the driver is disabled, so plug events are still noticed.
    if (!enabled)
      return;
    int now = joystick_clock_ms();
    int ms = now - lastPollMs;
    lastPollMs = now;
    if (!defaultJoy && autoDefault)
    {
      // No default yet: the first device whose buttons change becomes it; moving an axis isn't
      // enough. poll() stands first in the test so that the remaining devices are polled as well.
      // The client is then called again, now with the default and the global state in place.
      for (HidJoystickDevice *d : devices)
        if (d->poll(ms, false) && !defaultJoy)
        {
          setDefaultJoystick(d);
          if (d->getClient())
            d->getClient()->stateChanged(d, d->ordinal);
        }
    }
    else
      for (HidJoystickDevice *d : devices)
        d->poll(ms, d == defaultJoy);
    if (secondary)
    {
      secondary->updateDevices();
      if (!defaultJoy)
        setDefaultJoystick(secondary->getDefaultJoystick());
    }
  }
  IGenJoystick *getDevice(int idx) const override
  {
    if (idx >= 0 && idx < devices.size())
      return devices[idx];
    // The secondary's devices follow this driver's own: with 2 here, index 3 is the secondary's
    // device 1.
    if (idx >= devices.size() && secondary)
      return secondary->getDevice(idx - int(devices.size()));
    return nullptr;
  }
  IGenJoystick *getDeviceByUserId(unsigned short id) const override
  {
    for (HidJoystickDevice *d : devices)
      if (d->getUserId() == id)
        return d;
    return secondary ? secondary->getDeviceByUserId(id) : nullptr;
  }
  bool isDeviceConfigChanged() const override { return configChanged || (secondary && secondary->isDeviceConfigChanged()); }
  void useDefClient(IGenJoystickClient *cli) override
  {
    defClient = cli;
    for (HidJoystickDevice *d : devices)
      d->setClient(cli);
    if (secondary)
      secondary->useDefClient(cli);
  }
  IGenJoystick *getDefaultJoystick() override { return defaultJoy; }
  void setDefaultJoystick(IGenJoystick *j) override
  {
    if (j != defaultJoy)
    {
      // Brings the whole global state over at once, since poll() copies it in full only when
      // something changes.
      if (j)
        memcpy(&global_joy_state, &j->getRawState(), JOY_STATE_COPY_SIZE);
      else
        memset(&global_joy_state, 0, sizeof(global_joy_state));
      defaultJoy = j;
    }
    if (secondary)
      secondary->setDefaultJoystick(j);
  }
  void enableAutoDefaultJoystick(bool on) override
  {
    autoDefault = on;
    if (secondary)
      secondary->enableAutoDefaultJoystick(on);
  }
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *drv) override
  {
    // The previous driver is handed back to the caller, not destroyed.
    IGenJoystickClassDrv *prev = secondary;
    secondary = drv;
    if (secondary)
      secondary->setDefaultJoystick(defaultJoy);
    return prev;
  }
  bool isStickSettingSupported() override { return false; }
  float getStickSetting(int, bool) override { return 0; }
  void setStickSetting(int, bool, float) override {}
  float getDeviceStickSetting(int, bool, IGenJoystick *) override { return 0; }

  static void onMatched(void *ctx, hid::Device *d)
  {
    if (is_joystick_kind(d))
      static_cast<HidJoystickClassDriver *>(ctx)->configChanged = true;
  }
  static void onRemoved(void *ctx, hid::Device *d)
  {
    HidJoystickClassDriver *drv = static_cast<HidJoystickClassDriver *>(ctx);
    // The joystick is just marked; it stays in the list, and pointers to it stay valid, until
    // refreshDeviceList deletes it.
    for (HidJoystickDevice *j : drv->devices)
      if (j->dev == d)
        j->connected = false;
    drv->configChanged = true;
  }

private:
  Tab<HidJoystickDevice *> devices;
  IGenJoystickClient *defClient = nullptr;
  IGenJoystickClassDrv *secondary = nullptr;
  IGenJoystick *defaultJoy = nullptr;
  int lastPollMs = 0;
  bool enabled = false;
  bool configChanged = false;
  bool autoDefault = true;

  ~HidJoystickClassDriver() = default;
};
} // namespace

void set_joystick_clock(joy_clock_t clock) { clock_fn = clock; }
// A null clock means the engine timer.
int joystick_clock_ms() { return clock_fn ? clock_fn() : get_time_msec(); }

IGenJoystickClassDrv *create_hid_joystick_class_driver()
{
  HidJoystickClassDriver *drv = new HidJoystickClassDriver;
  if (!hid_manager)
  {
    hid_manager = hid::manager_create();
    if (!hid_manager)
      logdbg("Couldn't create a IOHIDManager.");
    else if (!hid::manager_open(hid_manager))
    {
      logdbg("Couldn't open IOHIDManager.");
      hid::manager_release(hid_manager);
      hid_manager = nullptr;
    }
    else
      logdbg("IOHIDManager (%p) created and opened!\n", (const void *)hid_manager);
  }
  if (hid_manager)
  {
    hid::manager_schedule(hid_manager);
    hid::manager_register_callbacks(hid_manager, &HidJoystickClassDriver::onMatched, &HidJoystickClassDriver::onRemoved,
      drv);
  }
  HIDBuildMultiDeviceList();
  // Devices that were present when the manager opened raised no callback, so they are picked up
  // here.
  drv->refreshDeviceList();
  drv->refreshDeviceList();
  if (drv->getDeviceCount() > 0)
    drv->enable(true);
  return drv;
}
} // namespace HumanInput
