/*
 * Merges the joysticks of up to four class drivers into one virtual device, and passes screen
 * keyboard requests to an installed handler. A rebuild places the buttons, axes and hats of the
 * connected devices in one common numbering and names them. Each poll updates the member drivers,
 * rebuilds if their devices changed, combines the raw states and tells the client about a change.
 * Entries borrow their device pointers from the drivers, so a rebuild has to follow a change in a
 * driver's device list. Entries of absent devices are kept, so a returning device can get its old
 * index back.
 */
#include <debug/vx_log.h>
#include <generic/vx_tab.h>
#include <humanInput/vx_joystick.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <util/vx_fileName.h>

namespace HumanInput
{
namespace
{
constexpr int MAX_MEMBERS = 4;
// Sizes of the name table. Controls beyond them still count in the totals, but looking up their
// name gives "?".
constexpr int NAME_BUTTONS = 256, NAME_AXES = 64, NAME_POVS = 4;

// Null is copied as an empty string, so an entry's devId can go to str_icmp unchecked. The caller
// owns the copy and releases it with free().
char *dup_text(const char *s)
{
  if (!s)
    s = "";
  size_t n = strlen(s) + 1;
  char *c = (char *)malloc(n);
  memcpy(c, s, n);
  return c;
}
bool is_x360(const char *id) { return id && str_icmp(id, "x360") == 0; }
bool is_main_kind(const char *id) { return id && (str_icmp(id, "x360") == 0 || str_icmp(id, "ds4") == 0); }

struct Entry
{
  // Borrowed from the member driver, and null while the device is absent. The texts, counts and
  // offsets then keep their last values.
  IGenJoystick *dev;
  bool useNames;
  char *name;
  char *devId;
  int16_t buttonCount, povCount, axisCount;
  // Where the device's controls begin in the merged numbering: with firstButton 16, its button 4
  // is merged button 20.
  int16_t firstButton, firstPov, firstAxis;
};

class CompositeJoystickDevice final : public IGenJoystick
{
public:
  CompositeJoystickDevice()
  {
    // All slots get a text here, so setName and the destructor can free whichever they meet. A
    // slot that no device covers after a rebuild keeps its last name.
    char text[32];
    for (int i = 0; i < NAME_BUTTONS; i++)
      snprintf(text, sizeof(text), "Button%d", i + 1), names[i] = dup_text(text);
    for (int i = 0; i < NAME_AXES; i++)
      snprintf(text, sizeof(text), "Axis%d", i + 1), names[NAME_BUTTONS + i] = dup_text(text);
    for (int i = 0; i < NAME_POVS; i++)
      snprintf(text, sizeof(text), "POV%d", i + 1), names[NAME_BUTTONS + NAME_AXES + i] = dup_text(text);
    for (int &p : state.povValues)
      p = -1;
  }
  ~CompositeJoystickDevice()
  {
    freeEntries();
    for (char *n : names)
      free(n);
    if (client)
      client->detached(this);
  }

  const char *getName() const override { return "CompositeJoystick"; }
  const char *getDeviceID() const override { return "composite"; }
  bool getDeviceDesc(DataBlock &) const override { return false; }
  uint16_t getUserId() const override { return 0; }
  const JoystickRawState &getRawState() const override { return state; }
  void setClient(IGenJoystickClient *cli) override { switch_client<IGenJoystick>(this, client, cli); }
  IGenJoystickClient *getClient() const override { return client; }
  int getButtonCount() const override { return totalButtons; }
  const char *getButtonName(int i) const override { return i >= 0 && i < NAME_BUTTONS ? names[i] : "?"; }
  int getAxisCount() const override { return totalAxes; }
  const char *getAxisName(int i) const override { return i >= 0 && i < NAME_AXES ? names[NAME_BUTTONS + i] : "?"; }
  int getPovHatCount() const override { return totalPovs; }
  const char *getPovHatName(int i) const override
  {
    return i >= 0 && i < NAME_POVS ? names[NAME_BUTTONS + NAME_AXES + i] : "?";
  }
  // The search ignores case and covers the whole name block, not just the controls present, so the
  // id can lie at or above the current count. Among equal names the lowest index is returned.
  int getButtonId(const char *n) const override { return findName(n, 0, NAME_BUTTONS); }
  int getAxisId(const char *n) const override { return findName(n, NAME_BUTTONS, NAME_AXES); }
  int getPovHatId(const char *n) const override { return findName(n, NAME_BUTTONS + NAME_AXES, NAME_POVS); }
  void setAxisLimits(int i, float lo, float hi) override
  {
    // Pads of the x360 kind share one range, so several entries can cover the index and all of
    // them get the limits.
    for (Entry &e : entries)
      if (e.dev && i >= e.firstAxis && i < e.firstAxis + e.axisCount)
        e.dev->setAxisLimits(i - e.firstAxis, lo, hi);
  }
  bool getButtonState(int i) const override
  {
    // Asks the devices directly, not the merged state, so the answer can differ from the last
    // mergeStates. One device holding a shared button is enough.
    for (const Entry &e : entries)
      if (e.dev && i >= e.firstButton && i < e.firstButton + e.buttonCount && e.dev->getButtonState(i - e.firstButton))
        return true;
    return false;
  }
  float getAxisPos(int i) const override
  {
    float sum = 0;
    // Devices that share the axis are added up without clamping: 0.75 and 0.5 give 1.25.
    for (const Entry &e : entries)
      if (e.dev && i >= e.firstAxis && i < e.firstAxis + e.axisCount)
        sum += e.dev->getAxisPos(i - e.firstAxis);
    return sum;
  }
  int getAxisPosRaw(int i) const override
  {
    int sum = 0;
    for (const Entry &e : entries)
      if (e.dev && i >= e.firstAxis && i < e.firstAxis + e.axisCount)
        sum += e.dev->getAxisPosRaw(i - e.firstAxis);
    return sum;
  }
  int getPovHatAngle(int i) const override { return i >= 0 && i < NAME_POVS ? state.povValues[i] : -1; }
  void setOutputPair(float a, float b) override
  {
    forOutput([&](IGenJoystick *d) { d->setOutputPair(a, b); });
  }
  void setOutputFlags(uint8_t a, uint8_t b, uint8_t c, uint8_t d) override
  {
    forOutput([&](IGenJoystick *j) { j->setOutputFlags(a, b, c, d); });
  }
  bool isConnected() const override
  {
    for (const Entry &e : entries)
      if (e.dev && e.dev->isConnected())
        return true;
    return false;
  }

  // Frees the texts alone, as the devices belong to their drivers. Absent devices are forgotten
  // too, and with them the indices they would have got back.
  void freeEntries()
  {
    for (Entry &e : entries)
    {
      free(e.name);
      free(e.devId);
    }
    entries.clear();
  }

  // Has to run before the merge() calls of a rebuild. Clearing dev marks an entry as unclaimed,
  // while its texts stay for merge() to match against.
  void beginRebuild()
  {
    for (Entry &e : entries)
      e.dev = nullptr;
    totalButtons = totalAxes = totalPovs = 0;
    x360Entry = -1;
  }

  void merge(IGenJoystick *dev, bool use_names)
  {
    const char *id = dev->getDeviceID();
    int at = -1;
    for (int i = 0; i < entries.size() && at < 0; i++)
    {
      const Entry &e = entries[i];
      // An entry claimed earlier in this rebuild has dev set and is passed over, so two pads with
      // the same id get two entries. A device with useNames also takes an unclaimed entry with
      // useNames whatever its id.
      if (!e.dev && ((id && str_icmp(e.devId, id) == 0) || (use_names && e.useNames)))
        at = i;
    }
    if (at < 0)
    {
      entries.push_back(Entry{});
      at = int(entries.size()) - 1;
    }
    Entry &e = entries[at];
    e.buttonCount = int16_t(dev->getButtonCount());
    e.povCount = int16_t(dev->getPovHatCount());
    e.axisCount = int16_t(dev->getAxisCount());
    if (x360Entry < 0 && is_x360(id))
      x360Entry = at;
    // For a 16-button x360 pad, a 12-button stick and a second x360 pad, firstButton becomes 0, 16
    // and 0, and totalButtons ends at 28 because the second pad adds nothing.
    if (x360Entry >= 0 && at != x360Entry && is_x360(id))
    {
      // Every such pad shares the first one's range.
      e.firstButton = entries[x360Entry].firstButton;
      e.firstPov = entries[x360Entry].firstPov;
      e.firstAxis = entries[x360Entry].firstAxis;
    }
    else
    {
      e.firstButton = int16_t(totalButtons);
      e.firstPov = int16_t(totalPovs);
      e.firstAxis = int16_t(totalAxes);
      totalButtons += e.buttonCount;
      totalPovs += e.povCount;
      totalAxes += e.axisCount;
    }
    e.dev = dev;
    free(e.name);
    free(e.devId);
    // Both texts are copied because the entry can outlive the device.
    e.name = dup_text(dev->getName());
    e.devId = dup_text(id);
    e.useNames = use_names;
  }

  // Runs after the last merge(), since both the entry count and x360Entry affect the names.
  void buildNames()
  {
    for (int n = 0; n < entries.size(); n++)
    {
      const Entry &e = entries[n];
      // A later x360 pad has the first one's numbers, so naming its controls would overwrite the
      // names already given.
      if (!e.dev || (n != x360Entry && is_x360(e.devId)))
        continue;
      // The entry count includes absent devices, so a single connected pad can still get a prefix
      // while another one is remembered.
      bool bare = (e.useNames && n == 0) || entries.size() == 1;
      for (int i = 0; i < e.buttonCount && e.firstButton + i <= 255; i++)
        nameControl(e.firstButton + i, e, bare, n + 1, false, &IGenJoystick::getButtonName, "Button", i);
      for (int i = 0; i < e.axisCount && e.firstAxis + i <= 63; i++)
        nameControl(NAME_BUTTONS + e.firstAxis + i, e, bare, n + 1, true, &IGenJoystick::getAxisName, "Axis ", i);
      for (int i = 0; i < e.povCount && e.firstPov + i <= 3; i++)
        nameControl(NAME_BUTTONS + NAME_AXES + e.firstPov + i, e, bare, n + 1, false, &IGenJoystick::getPovHatName, "POV",
          i);
    }
  }

  // Control i of an entry: the device's own name for it or the generic one numbered from 1,
  // after "C<num>:" (and, for axes, the device's name) unless the entry stands alone.
  void nameControl(int slot, const Entry &e, bool bare, int num, bool with_dev_name,
    const char *(IGenJoystick::*own_name)(int) const, const char *generic, int i)
  {
    char local[256], text[512];
    // Without useNames, the second entry, called Pad, gets "C2:Button1" for its button 0 and
    // "C2:Pad:Axis 1" for its axis 0.
    if (e.useNames)
    {
      const char *own = (e.dev->*own_name)(i);
      snprintf(local, sizeof(local), "%s", own ? own : "");
    }
    else
      snprintf(local, sizeof(local), "%s%d", generic, i + 1);
    if (bare)
      snprintf(text, sizeof(text), "%s", local);
    else if (with_dev_name)
      snprintf(text, sizeof(text), "C%d:%s:%s", num, e.name, local);
    else
      snprintf(text, sizeof(text), "C%d:%s", num, local);
    setName(slot, text);
  }

  void mergeStates(int ms)
  {
    // The old values are saved before the state is rebuilt; the press detection and the change
    // test below compare against them.
    memcpy(state.buttonsPrev, state.buttons, sizeof(state.buttons));
    memcpy(state.povValuesPrev, state.povValues, sizeof(state.povValues));
    int32_t axes_before[8] = {state.x, state.y, state.z, state.rx, state.ry, state.rz, state.slider[0], state.slider[1]};
    for (int &p : state.povValues)
      p = -1;
    int32_t axes[8] = {};
    memset(state.buttons, 0, sizeof(state.buttons));
    for (const Entry &e : entries)
    {
      if (!e.dev)
        continue;
      const JoystickRawState &s = e.dev->getRawState();
      for (int b = 0; b < e.buttonCount && e.firstButton + b <= 255; b++)
        if (s.getButtonState(b))
          state.setButton(e.firstButton + b);
      for (int p = 0; p < e.povCount && p < JOY_MAX_POV && e.firstPov + p < JOY_MAX_POV; p++)
        state.povValues[e.firstPov + p] = s.povValues[p];
      // Axes are added by their fixed place in the raw state, not by firstAxis. The x values of
      // all devices meet in state.x even where getAxisPos keeps those axes apart. The order here
      // has to match axes_before, or the change test would compare different axes.
      const int32_t src[8] = {s.x, s.y, s.z, s.rx, s.ry, s.rz, s.slider[0], s.slider[1]};
      for (int a = 0; a < 8; a++)
        axes[a] += src[a];
    }
    state.x = axes[0], state.y = axes[1], state.z = axes[2];
    state.rx = axes[3], state.ry = axes[4], state.rz = axes[5];
    state.slider[0] = axes[6], state.slider[1] = axes[7];

    for (int i = 0; i < JOY_MAX_BUTTONS; i++)
    {
      uint32_t bit = 1u << (i & 31);
      bool now_down = state.buttons[i >> 5] & bit;
      // A press restarts the time, and the current poll already counts: polls 16 ms apart give 16,
      // 32, 48. After release the last time stays until the next press.
      if (now_down && !(state.buttonsPrev[i >> 5] & bit))
        state.buttonHoldMs[i] = 0;
      if (now_down)
        state.buttonHoldMs[i] = uint16_t(state.buttonHoldMs[i] + ms);
    }

    // A hat moved alone is a change too: a client that waits for one would miss it.
    bool changed = memcmp(state.buttons, state.buttonsPrev, sizeof(state.buttons)) != 0 ||
                   memcmp(axes, axes_before, sizeof(axes)) != 0 ||
                   memcmp(state.povValues, state.povValuesPrev, sizeof(state.povValues)) != 0;
    // Without a change the client is not called, and just the hold times are copied, since they
    // grow while a button stays down.
    if (changed)
    {
      memcpy(&global_joy_state, &state, JOY_STATE_COPY_SIZE);
      if (client)
        client->stateChanged(this, 0);
    }
    else
      memcpy(global_joy_state.buttonHoldMs, state.buttonHoldMs, sizeof(state.buttonHoldMs));
  }

  Tab<Entry> entries;
  JoystickRawState state = {};
  IGenJoystickClient *client = nullptr;
  char *names[NAME_BUTTONS + NAME_AXES + NAME_POVS];
  int totalButtons = 0, totalAxes = 0, totalPovs = 0;
  // The first x360 pad merged in the current rebuild, whose range the later ones share, or -1 if
  // there is none.
  int x360Entry = -1;
  int selectedOutput = -1;

private:
  int findName(const char *n, int from, int count) const
  {
    if (!n)
      return -1;
    for (int i = 0; i < count; i++)
      if (str_icmp(names[from + i], n) == 0)
        return i;
    return -1;
  }
  void setName(int idx, const char *text)
  {
    free(names[idx]);
    names[idx] = dup_text(text);
  }
  template <typename F>
  void forOutput(F f)
  {
    // With no selection, an index out of range or an absent device, the output goes to all
    // connected devices.
    if (selectedOutput >= 0 && selectedOutput < entries.size() && entries[selectedOutput].dev)
    {
      f(entries[selectedOutput].dev);
      return;
    }
    for (Entry &e : entries)
      if (e.dev)
        f(e.dev);
  }
};

screen_keyboard_handler_t screen_keyboard = nullptr;

class CompositeJoystickClassDriverImpl final : public CompositeJoystickClassDriver
{
public:
  CompositeJoystickClassDriverImpl() { lastPollMs = get_time_msec(); }

  // A null driver or one already present is ignored, the latter even if use_names differs. A fifth
  // driver is logged and dropped. An accepted driver belongs to this object from here on, and
  // destroy() destroys it.
  void addClassDriver(IGenJoystickClassDrv *drv, int use_names) override
  {
    if (!drv)
      return;
    int free_slot = -1;
    for (int i = 0; i < MAX_MEMBERS; i++)
    {
      if (members[i].drv == drv)
        return;
      if (!members[i].drv && free_slot < 0)
        free_slot = i;
    }
    if (free_slot < 0)
    {
      logdbg("[ERROR] CompositeJoystickClassDriver: Too many class drivers.");
      return;
    }
    members[free_slot] = Member{drv, use_names};
    configChanged = true;
    rebuild();
  }

  void enable(bool on) override
  {
    enabled = on;
    // Restarts the clock, so the time before this call is not added to the hold times at the next
    // poll.
    lastPollMs = get_time_msec();
  }
  void acquireDevices() override
  {
    for (Member &m : members)
      if (m.drv)
        m.drv->acquireDevices();
    rebuild();
  }
  void unacquireDevices() override
  {
    for (Member &m : members)
      if (m.drv)
        m.drv->unacquireDevices();
    rebuild();
  }
  // Destroying the members can leave stale device pointers in the entries; the device's destructor
  // frees the entries' texts and does not follow those pointers. The object deletes itself last,
  // so it must not be used after this call.
  void destroy() override
  {
    unacquireDevices();
    for (Member &m : members)
      if (m.drv)
      {
        m.drv->destroy();
        m = Member{};
      }
    delete device;
    device = nullptr;
    delete this;
  }
  void refreshDeviceList() override {}
  // The merged device is reported even when no joystick is connected.
  int getDeviceCount() const override { return 1; }
  void updateDevices() override
  {
    int now = get_time_msec();
    int ms = now - lastPollMs;
    lastPollMs = now;
    // The flag covers a single poll, so a change noted by addClassDriver shows until the next call
    // of this method.
    configChanged = false;
    bool main = is_main_thread();
    for (Member &m : members)
    {
      if (!m.drv)
        continue;
      m.drv->updateDevices();
      // Device lists are refreshed on the main thread alone. A poll from another thread updates
      // the drivers and merges states without a rebuild.
      if (m.drv->isDeviceConfigChanged() && main)
      {
        m.drv->refreshDeviceList();
        if (m.drv->getDeviceCount() > 0)
          m.drv->enable(true);
        // The refreshed devices may be new, so the driver gets the stored values again. The index
        // is the stick number, plus 2 for pads outside the main kind: stick 1 of those uses
        // settings[3].
        m.drv->setStickSetting(0, true, settings[0]);
        m.drv->setStickSetting(0, false, settings[2]);
        m.drv->setStickSetting(1, true, settings[1]);
        m.drv->setStickSetting(1, false, settings[3]);
        configChanged = true;
      }
    }
    // Comes before mergeStates, which reads through the entries' device pointers, and a refresh
    // may have replaced those devices.
    if (configChanged && main)
      rebuild();
    device->mergeStates(ms);
  }
  IGenJoystick *getDevice(int idx) const override { return idx == 0 ? device : nullptr; }
  IGenJoystick *getDeviceByUserId(unsigned short) const override { return device; }
  bool isDeviceConfigChanged() const override { return configChanged; }
  void useDefClient(IGenJoystickClient *cli) override
  {
    defClient = cli;
    device->setClient(cli);
  }
  IGenJoystick *getDefaultJoystick() override { return device; }
  void setDefaultJoystick(IGenJoystick *) override {}
  void enableAutoDefaultJoystick(bool) override {}
  IGenJoystickClassDrv *setSecondaryClassDrv(IGenJoystickClassDrv *) override { return nullptr; }
  bool isStickSettingSupported() override { return true; }
  float getStickSetting(int stick, bool main_kind) override
  {
    return (stick == 0 || stick == 1) ? settings[stick + (main_kind ? 0 : 2)] : 0;
  }
  void setStickSetting(int stick, bool main_kind, float value) override
  {
    // The stored value is what updateDevices hands to a driver after a later device change; the
    // loop below applies it to the devices already present. The main kind covers x360 and ds4
    // pads.
    if (stick == 0 || stick == 1)
      settings[stick + (main_kind ? 0 : 2)] = value;
    for (Member &m : members)
    {
      if (!m.drv || !m.drv->isStickSettingSupported() || m.drv->getDeviceCount() == 0)
        continue;
      for (int i = 0; i < m.drv->getDeviceCount(); i++)
        if (IGenJoystick *d = m.drv->getDevice(i))
          if (is_main_kind(d->getDeviceID()) == main_kind)
            d->setStickValue(stick, value);
    }
  }
  float getDeviceStickSetting(int stick, bool main_kind, IGenJoystick *dev) override
  {
    // With a null dev, the first device of the requested kind answers; otherwise that very device
    // has to be found and be of that kind.
    for (Member &m : members)
    {
      if (!m.drv || !m.drv->isStickSettingSupported())
        continue;
      for (int i = 0; i < m.drv->getDeviceCount(); i++)
      {
        IGenJoystick *d = m.drv->getDevice(i);
        if (d && (!dev || d == dev) && is_main_kind(d->getDeviceID()) == main_kind)
          return d->getStickValue(stick);
      }
    }
    // A driver without devices has none to ask, so the driver itself is asked for its setting.
    for (Member &m : members)
      if (m.drv && m.drv->isStickSettingSupported() && m.drv->getDeviceCount() == 0)
        return m.drv->getDeviceStickSetting(stick, main_kind, dev);
    return 0;
  }

  // With all_entries the absent devices count too, which gives the range of valid entry indices.
  // Otherwise it is the number of devices the drivers list now.
  int getJoyCount(bool all_entries) const override
  {
    if (all_entries)
      return int(device->entries.size());
    int n = 0;
    for (const Member &m : members)
      if (m.drv)
        n += m.drv->getDeviceCount();
    return n;
  }
  const char *getJoyName(int entry) const override
  {
    return validEntry(entry) && device->entries[entry].name ? device->entries[entry].name : "";
  }
  const char *getJoyDevId(int entry) const override
  {
    return validEntry(entry) && device->entries[entry].devId ? device->entries[entry].devId : "";
  }
  // Returns true in all cases. An unknown entry yields just the disconnected mark, while an absent
  // device also reports its name, id and last known ranges.
  bool getJoyDesc(int entry, DataBlock &out) const override
  {
    if (!validEntry(entry))
    {
      out.clearData();
      out.setBool("disconnected", true);
      return true;
    }
    const Entry &e = device->entries[entry];
    if (!e.dev)
    {
      out.clearData();
      out.setBool("disconnected", true);
    }
    else if (!e.dev->getDeviceDesc(out))
      out.clearData();
    out.setStr("name", e.name ? e.name : "");
    out.setStr("devId", e.devId ? e.devId : "");
    out.setInt("btnOfs", e.firstButton);
    out.setInt("btnCnt", e.buttonCount);
    out.setInt("axesOfs", e.firstAxis);
    out.setInt("axesCnt", e.axisCount);
    return true;
  }
  const char *getJoyButtonName(int merged) const override
  {
    int entry;
    int local = getButtonEntry(merged, entry);
    // findOwner passes over absent devices, so dev is set here. The result is the device's own
    // name without the "C2:" style prefix, or null if no entry covers the button.
    return local >= 0 ? device->entries[entry].dev->getButtonName(local) : nullptr;
  }
  const char *getJoyAxisName(int merged) const override
  {
    int entry;
    int local = getAxisEntry(merged, entry);
    return local >= 0 ? device->entries[entry].dev->getAxisName(local) : nullptr;
  }
  int getButtonEntry(int merged, int &entry) const override
  {
    return findOwner(merged, &Entry::firstButton, &Entry::buttonCount, entry);
  }
  int getAxisEntry(int merged, int &entry) const override
  {
    return findOwner(merged, &Entry::firstAxis, &Entry::axisCount, entry);
  }
  int getPovEntry(int merged, int &entry) const override
  {
    return findOwner(merged, &Entry::firstPov, &Entry::povCount, entry);
  }
  // Adds the offset without checking local against the count. For an absent device the offset is
  // the one from its last connection.
  int getButtonGlobal(int local, int entry) const override
  {
    return validEntry(entry) ? device->entries[entry].firstButton + local : -1;
  }
  int getAxisGlobal(int local, int entry) const override
  {
    return validEntry(entry) ? device->entries[entry].firstAxis + local : -1;
  }
  int getPovGlobal(int local, int entry) const override
  {
    return validEntry(entry) ? device->entries[entry].firstPov + local : -1;
  }
  void selectOutputEntry(int entry) override { device->selectedOutput = entry; }
  bool isAxisFromPov(int merged) const override
  {
    int entry;
    int local = getAxisEntry(merged, entry);
    if (local < 0)
      return false;
    const Entry &e = device->entries[entry];
    // Counts the last two axes per hat as coming from hats: with 8 axes and 1 hat, local axes 6
    // and 7 give true.
    return local >= e.axisCount - 2 * e.povCount;
  }
  void clearEntries() override
  {
    // Drops the remembered devices, after which the rebuild numbers the connected ones from 0
    // again.
    device->freeEntries();
    rebuild();
  }

  // The order of the members, then of the devices within each, decides which numbers a device
  // gets, so a change near the front can shift the ranges after it.
  void rebuild()
  {
    device->beginRebuild();
    namedHasDevices = false;
    for (Member &m : members)
    {
      if (!m.drv)
        continue;
      int n = m.drv->getDeviceCount();
      for (int i = 0; i < n; i++)
        if (IGenJoystick *d = m.drv->getDevice(i))
          device->merge(d, m.useNames != 0);
      if (m.useNames && n > 0)
        namedHasDevices = true;
    }
    device->buildNames();
  }

  CompositeJoystickDevice *device = new CompositeJoystickDevice;

private:
  struct Member
  {
    IGenJoystickClassDrv *drv = nullptr;
    int useNames = 0;
  };
  Member members[MAX_MEMBERS];
  IGenJoystickClient *defClient = nullptr;
  int lastPollMs = 0;
  bool enabled = false;
  bool configChanged = false;
  bool namedHasDevices = false;
  float settings[4] = {1, 1, 0, 0};

  // Private, so outside code has to end the object through destroy().
  ~CompositeJoystickClassDriverImpl() = default;

  bool validEntry(int entry) const { return entry >= 0 && entry < device->entries.size(); }
  int findOwner(int merged, int16_t Entry::*first, int16_t Entry::*count, int &entry) const
  {
    // The first connected entry that covers the number wins, which matters for the shared x360
    // range. With ranges 0 to 15 and 16 to 27, merged 20 gives entry 1 and returns 4.
    for (int i = 0; i < device->entries.size(); i++)
    {
      const Entry &e = device->entries[i];
      if (e.dev && merged >= e.*first && merged < e.*first + e.*count)
      {
        entry = i;
        return merged - e.*first;
      }
    }
    entry = -1;
    return -1;
  }
};
} // namespace

CompositeJoystickClassDriver *CompositeJoystickClassDriver::create() { return new CompositeJoystickClassDriverImpl; }

void set_screen_keyboard_handler(screen_keyboard_handler_t handler) { screen_keyboard = handler; }
bool is_screen_keyboard_available() { return screen_keyboard != nullptr; }
// Without a handler this returns 0 and done is not called.
int show_screen_keyboard(const DataBlock &params, screen_keyboard_done_t done, void *user)
{
  return screen_keyboard ? screen_keyboard(params, done, user) : 0;
}
} // namespace HumanInput
