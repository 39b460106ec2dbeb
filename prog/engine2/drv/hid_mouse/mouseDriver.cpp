/*
 * Turns window messages and touch events into pointer state, mirrored in global_pnt_state, and
 * into calls on one client. The device joins the window message chain in its constructor; a mouse
 * message first goes through movementStep, which refreshes the position and the inside flag, and
 * only then is handled as a button or wheel event. Positions come from the pointer host and are
 * multiplied by get_mouse_coord_scale, while warps divide by it. Touches enter through the
 * mouse_touch functions instead. Two restart procedures create the driver and fit its clip
 * rectangle to the screen.
 */
#include <debug/vx_log.h>
#include <humanInput/vx_mouse.h>
#include <humanInput/vx_singleDeviceClassDrv.h>
#include <math.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <perfMon/vx_perfTimer.h>
#include <startup/vx_restart.h>
#include <string.h>

namespace HumanInput
{
namespace
{
// Null selects the platform's host. The pointer is not owned.
IPointerHost *pointer_host = nullptr;
bool fixed_res = false;
int fixed_w = 0, fixed_h = 0;

// The Metal driver's code: bytes 0, 'M', 'T', 'L' from the lowest.
constexpr uint32_t METAL_DRIVER_CODE = (uint32_t('M') << 8) | (uint32_t('T') << 16) | (uint32_t('L') << 24);

// The index is the touch slot, shared with state.touches and the bits of touchMask. A null entry
// marks a free slot, so null can't serve as a handle.
const void *touch_handles[MAX_TOUCHES];
uint32_t touch_counter = 0;

class GenericMouseDevice : public IGenPointing
{
public:
  const PointingRawState &getRawState() const override { return state; }
  void setClient(IGenPointingClient *cli) override { switch_client<IGenPointing>(this, client, cli); }
  IGenPointingClient *getClient() const override { return client; }
  int getButtonCount() const override { return 7; }
  const char *getButtonName(int idx) const override
  {
    static const char *const names[7] = {"LMB", "RMB", "MMB", "M4B", "M5B", "MWUp", "MWDown"};
    if (idx < 0 || idx > 6)
      return nullptr;
    // XOR with 1 exchanges indices 0 and 1 and is limited to them, so the other names keep their
    // places.
    if (swapLR && idx < 2)
      idx ^= 1;
    return names[idx];
  }
  bool isMouseHidden() const override { return hidden; }
  bool isLeftRightSwapped() const override { return swapLR; }

  bool hidden = true;
  bool swapLR = false;
  IGenPointingClient *client = nullptr;
  PointingRawState state = {};
  int wheelAccum = 0;
  int clipL = 0, clipT = 0, clipR = 1024, clipB = 1024;

protected:
  // Protected, so a device can't be deleted through this base from outside.
  ~GenericMouseDevice() = default;
};

class WinMouseDevice final : public GenericMouseDevice, public IWndProcComponent
{
public:
  WinMouseDevice()
  {
    add_wnd_proc_component(this);
    logdbg("init start");
    logdbg("init done");
    int x, y;
    // Sets inside as well, which warpTo later compares with to decide whether the cursor must be
    // shown or hidden.
    readPointer(x, y, inside);
    state.x = global_pnt_state.x = float(x);
    state.y = global_pnt_state.y = float(y);
    get_pointer_host().showCursor(false);
    setRelativeMovementMode(false);
  }
  ~WinMouseDevice()
  {
    // Leaves the message chain first, so no message reaches a device that is being torn down.
    del_wnd_proc_component(this);
    if (client)
      client->detached(this);
    client = nullptr;
  }

  const char *getName() const override { return "Mouse@RawInput"; }
  void updatePosition() override
  {
    int x, y;
    readPointer(x, y, inside);
    state.x = float(x);
    state.y = float(y);
  }
  void setRelativeMovementMode(bool on) override
  {
    relative = on;
    IPointerHost &host = get_pointer_host();
    if (!on)
    {
      host.associateCursor(true);
      return;
    }
    host.associateCursor(false);
    int x, y;
    // Kept apart from the member on purpose of order: setPosition ends in warpTo, which needs the
    // old inside value to see that the pointer has entered the window.
    bool in;
    readPointer(x, y, in);
    if (in || touch_screen_mode)
      return;
    wrapIntoClip(x, y);
    setPosition(x, y);
  }
  bool getRelativeMovementMode() const override { return relative; }
  void setClipRect(int l, int t, int r, int b) override
  {
    clipL = l, clipT = t, clipR = r, clipB = b;
    float x = state.x, y = state.y;
    clampToClip(x, y);
    // Skipped when the position already fits, which spares a warp and a mouseMove call.
    if (x != state.x || y != state.y)
      setPosition(int(x), int(y));
  }
  void setPosition(int x, int y) override
  {
    state.x = float(x);
    state.y = float(y);
    clampToClip(state.x, state.y);
    global_pnt_state.x = state.x;
    global_pnt_state.y = state.y;
    // The warp reads the pointer back, so the final state is what the host reports and may differ
    // from the request. The client then gets a move with zero deltas.
    warpTo(int(state.x), int(state.y));
    if (client)
      client->mouseMove(this, 0, 0);
  }
  bool isPointerOverWindow() const override { return inside || relative; }
  void hideMouse(bool hide) override
  {
    get_pointer_host().showCursor(!hide);
    hidden = hide;
  }

  int processMessage(void *, unsigned msg, uintptr_t p1, intptr_t, intptr_t &) override
  {
    if (msg == WNDMSG_ACTIVATE)
    {
      onActivation(uint32_t(p1) == WNDMSG_ACTIVE || uint32_t(p1) == WNDMSG_CLICK_ACTIVE);
      return PROCEED_OTHER_COMPONENTS;
    }
    // Relies on the mouse message codes forming one unbroken range from WNDMSG_MOUSE_MOVE to
    // WNDMSG_WHEEL.
    if (msg < WNDMSG_MOUSE_MOVE || msg > WNDMSG_WHEEL)
      return PROCEED_OTHER_COMPONENTS;
    // Must precede the switch: the button and wheel branches test inside, and clients may read the
    // position during their calls.
    movementStep(msg);
    int n = int(p1);
    switch (msg)
    {
      case WNDMSG_BUTTON_DOWN:
        if (n >= 0 && n < 32)
        {
          state.buttons |= 1u << n;
          global_pnt_state.buttons = state.buttons;
          // A press outside the window sets the bit but isn't reported. Releases are reported
          // wherever they happen, so a button pressed inside and let go outside doesn't stay down
          // for the client.
          if (client && inside)
            client->mouseButtonDown(this, n);
        }
        break;
      case WNDMSG_BUTTON_UP:
        if (n >= 0 && n < 32)
        {
          state.buttons &= ~(1u << n);
          global_pnt_state.buttons = state.buttons;
          if (client)
            client->mouseButtonUp(this, n);
        }
        break;
      case WNDMSG_WHEEL: onWheel(wndmsg_wheel_amount(p1)); break;
    }
    return PROCEED_OTHER_COMPONENTS;
  }

  // Touch entry points keyed by the platform's touch handle.
  bool touchBegan(const void *handle, uint32_t kind, float x, float y)
  {
    // A handle that is already known restarts its own slot; otherwise the first free one is taken.
    // With all slots in use the touch is dropped.
    int slot = findTouch(handle);
    if (slot < 0)
      slot = findTouch(nullptr);
    if (slot < 0)
      return false;
    // Read before the bit is set, so the result is true only if no touch was down.
    bool first = state.touchMask == 0;
    touch_handles[slot] = handle;
    state.touchMask |= 1u << slot;
    global_pnt_state.touchMask = state.touchMask;
    TouchRecord &t = state.touches[slot];
    t.kind = kind;
    t.seq = ++touch_counter;
    t.lastTime = t.startTime = uint32_t(get_time_msec());
    t.x = t.startX = x;
    t.y = t.startY = y;
    t.deltaX = t.deltaY = t.maxDistance = 0;
    // Copies the whole record, which also zeroes the global deltas that copyTouch adds up.
    global_pnt_state.touches[slot] = t;
    if (client)
      client->touchBegan(this, slot, t);
    return first;
  }
  void touchMoved(const void *handle, float x, float y)
  {
    int slot = findTouch(handle);
    // A null handle would match a free slot, so it is refused separately.
    if (slot < 0 || !handle)
      return;
    TouchRecord &t = state.touches[slot];
    t.lastTime = uint32_t(get_time_msec());
    moveTouch(slot, x, y);
    if (client && (t.deltaX != 0 || t.deltaY != 0))
      client->touchMoved(this, slot, t);
  }
  void touchEnded(const void *handle, bool cancelled, float x, float y)
  {
    int slot = findTouch(handle);
    if (slot < 0 || !handle)
      return;
    state.touchMask &= ~(1u << slot);
    global_pnt_state.touchMask = state.touchMask;
    TouchRecord &t = state.touches[slot];
    t.lastTime = uint32_t(get_time_msec());
    // A cancelled touch stays at its last known position; x and y are ignored.
    if (!cancelled)
      moveTouch(slot, x, y);
    else
      copyTouch(slot);
    if (client)
      client->touchEnded(this, slot, t);
    // Freed after the client call, so a touch begun from within that call can't take over the slot
    // still being reported.
    touch_handles[slot] = nullptr;
  }

private:
  bool relative = false;
  bool inside = false;

  static int findTouch(const void *handle)
  {
    for (int i = 0; i < MAX_TOUCHES; i++)
      if (touch_handles[i] == handle)
        return i;
    return -1;
  }
  void moveTouch(int slot, float x, float y)
  {
    TouchRecord &t = state.touches[slot];
    t.deltaX = x - t.x;
    t.deltaY = y - t.y;
    t.x = x;
    t.y = y;
    // Distance from the start, not path length, and it never falls: going from 0, 0 to 3, 4 and
    // back leaves 5.
    float d = hypotf(x - t.startX, y - t.startY);
    if (d > t.maxDistance)
      t.maxDistance = d;
    copyTouch(slot);
  }
  void copyTouch(int slot)
  {
    const TouchRecord &t = state.touches[slot];
    TouchRecord &g = global_pnt_state.touches[slot];
    // The device record holds the last step while the global one sums the steps: moves of 3 and 4
    // leave 4 here and 7 there.
    float gdx = g.deltaX, gdy = g.deltaY;
    g = t;
    g.deltaX = gdx + t.deltaX;
    g.deltaY = gdy + t.deltaY;
  }

  static void readPointer(int &x, int &y, bool &in)
  {
    float sx, sy;
    get_mouse_coord_scale(sx, sy);
    IPointerHost &host = get_pointer_host();
    // Zeros stand in when the host has no window. Position and size are then both 0, and since the
    // edges count as inside, so does the pointer.
    int px = 0, py = 0, w = 0, h = 0;
    host.getPointer(px, py);
    host.getContentSize(w, h);
    x = int(float(px) * sx);
    y = int(float(py) * sy);
    int right = int(float(w) * sx), bottom = int(float(h) * sy);
    in = x >= 0 && y >= 0 && x <= right && y <= bottom;
  }
  void clampToClip(float &x, float &y) const
  {
    // Both edges are allowed values. The right and bottom tests come last, so they win if the
    // rectangle is reversed.
    if (x < float(clipL))
      x = float(clipL);
    if (y < float(clipT))
      y = float(clipT);
    if (x > float(clipR))
      x = float(clipR);
    if (y > float(clipB))
      y = float(clipB);
  }
  void wrapIntoClip(int &x, int &y) const
  {
    // For a clip of 0 to 1024 the span is 1023: x = 1030 becomes 7, and x = -5 is first raised to
    // 1018. Raising comes first because % keeps the sign of a negative number. A span below 1 is
    // replaced by 1 as divisor, which yields the left or top edge.
    int span_x = clipR - 1 - clipL, span_y = clipB - 1 - clipT;
    if (x < clipL && span_x > 0)
      x = x + ((clipL - x) / span_x + 1) * span_x;
    if (y < clipT && span_y > 0)
      y = y + ((clipT - y) / span_y + 1) * span_y;
    x = clipL + (x - clipL) % (span_x > 1 ? span_x : 1);
    y = clipT + (y - clipT) % (span_y > 1 ? span_y : 1);
  }
  void warpTo(int x, int y)
  {
    float sx, sy;
    get_mouse_coord_scale(sx, sy);
    IPointerHost &host = get_pointer_host();
    // Truncation can lose a unit: at scale 1.5, x = 100 warps to 66, which reads back as 99.
    host.warp(int(float(x) / sx), int(float(y) / sy));
    int nx, ny;
    bool in;
    readPointer(nx, ny, in);
    if (in != inside)
      host.showCursor(!in);
    inside = in;
    state.x = global_pnt_state.x = float(nx);
    state.y = global_pnt_state.y = float(ny);
  }

  void movementStep(unsigned msg)
  {
    float sx, sy;
    get_mouse_coord_scale(sx, sy);
    int dx = 0, dy = 0;
    // Asked once per message, because a host may count movement from the previous request, as
    // SDL's relative state does.
    get_pointer_host().getLastDelta(dx, dy);
    dx = int(float(dx) * sx);
    dy = int(float(dy) * sy);
    if (msg != WNDMSG_MOUSE_MOVE && dx == 0 && dy == 0)
      return;
    // The global deltas add up over messages, while the client receives just this step.
    global_pnt_state.deltaX += float(dx);
    global_pnt_state.deltaY += float(dy);
    int x, y;
    readPointer(x, y, inside);
    bool warped = false;
    if (relative && !touch_screen_mode && !(x >= clipL && x < clipR && y >= clipT && y < clipB))
    {
      wrapIntoClip(x, y);
      warpTo(x, y); // takes the inside test from the warp
      warped = true;
    }
    if (!warped)
    {
      // After a warp the state already holds the position read back, so x and y must not overwrite
      // it.
      state.x = float(x);
      state.y = float(y);
    }
    if (inside)
      clampToClip(state.x, state.y);
    global_pnt_state.x = state.x;
    global_pnt_state.y = state.y;
    if (client)
      client->mouseMove(this, float(dx), float(dy));
  }

  void onWheel(int amount)
  {
    // Saturated: a fast wheel must not turn the accumulated amount round.
    auto sat16 = [](int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); };
    // An example of the limit: a deltaZ of 32760 plus a step of 100 stays at 32767.
    int step = sat16(amount);
    state.deltaZ = float(sat16(int(state.deltaZ) + step));
    global_pnt_state.deltaZ = float(sat16(int(global_pnt_state.deltaZ) + step));
    wheelAccum += amount;
    // Small amounts are gathered: 4, 4 and 4 give one call with 12. Without a client the sum is
    // discarded; with the pointer outside it is kept for a later wheel message.
    if (wheelAccum >= 10 || wheelAccum <= -10)
    {
      if (!client)
        wheelAccum = 0;
      else if (inside)
      {
        int a = wheelAccum;
        wheelAccum = 0;
        client->mouseWheel(this, a);
      }
    }
  }

  void onActivation(bool active)
  {
    IPointerHost &host = get_pointer_host();
    if (active)
    {
      // Applied before the cursor call, since it may warp the pointer and warpTo can change the
      // cursor's visibility. Deactivation leaves relative untouched, so the mode returns here.
      setRelativeMovementMode(relative);
      host.showCursor(!hidden);
    }
    else
    {
      host.associateCursor(true);
      host.showCursor(true);
    }
  }
};

using WinMouseClassDriver = SingleDeviceClassDrv<IGenPointingClassDrv, WinMouseDevice, IGenPointingClient>;

// The render driver's screen size and code, as the host installs them (the application shell:
// d3d::get_screen_size and d3d::get_driver_code); unset, no screen and no driver.
void screen_size(int &w, int &h)
{
  w = h = 0;
  if (get_host_services().getScreenSize)
    get_host_services().getScreenSize(w, h);
}

uint32_t driver_code() { return get_host_services().getDriverCode ? get_host_services().getDriverCode() : 0; }

void clip_mouse_to_screen()
{
  int w, h;
  screen_size(w, h);
  // Without a usable screen size the previous clip rectangle stays in force.
  if (!pointing_class_drv || w <= 0 || h <= 0)
    return;
  if (IGenPointing *m = pointing_class_drv->getDevice(0))
    m->setClipRect(0, 0, w, h);
}

class MouseRestartProcWnd final : public SRestartProc
{
public:
  MouseRestartProcWnd() : SRestartProc(5, 100) {}
  const char *getName() override { return "mouse@Windows"; }
  void onStartUp() override
  {
    // Stored before the next call, which finds the device through this pointer.
    pointing_class_drv = create_mouse_class_driver();
    clip_mouse_to_screen();
  }
  void onShutDown() override
  {
    if (pointing_class_drv)
      pointing_class_drv->destroy();
    pointing_class_drv = nullptr;
  }
};

// Creates and destroys nothing; it only fits the clip rectangle again when its start-up runs.
class MouseRestartModeProcWnd final : public SRestartProc
{
public:
  MouseRestartModeProcWnd() : SRestartProc(768, 100) {}
  const char *getName() override { return "mouseMode@Windows"; }
  void onStartUp() override { clip_mouse_to_screen(); }
  void onShutDown() override {}
};
} // namespace

void set_pointer_host(IPointerHost *host) { pointer_host = host; }
IPointerHost &get_pointer_host() { return pointer_host ? *pointer_host : platform_pointer_host(); }

void set_mouse_coord_resolution(int w, int h)
{
  fixed_res = true;
  fixed_w = w;
  fixed_h = h;
}
void clear_mouse_coord_resolution() { fixed_res = false; }

void get_mouse_coord_scale(float &sx, float &sy)
{
  // A fixed resolution takes precedence over the Metal scale: 1920 over a screen 1280 wide gives
  // 1.5. An axis whose screen size is unknown keeps 1.
  sx = sy = 1;
  if (fixed_res)
  {
    int sw = 0, shh = 0;
    get_pointer_host().getMainScreenSize(sw, shh);
    if (sw > 0)
      sx = float(fixed_w) / float(sw);
    if (shh > 0)
      sy = float(fixed_h) / float(shh);
    return;
  }
  if (driver_code() == METAL_DRIVER_CODE)
    sx = sy = get_pointer_host().getBackingScale();
}

IGenPointingClassDrv *create_mouse_class_driver()
{
  // Must come before the device is made, because its constructor writes the pointer position here.
  memset(&global_pnt_state, 0, sizeof(global_pnt_state));
  WinMouseClassDriver *drv = new WinMouseClassDriver;
  drv->device = new WinMouseDevice;
  drv->enable(false);
  drv->useDefClient(drv->defClient);
  drv->acquireDevices();
  if (drv->device)
    drv->enable(true);
  return drv;
}

bool mouse_touch_began(IGenPointing *mouse, const void *handle, uint32_t kind, float x, float y)
{
  // The cast is unchecked, so mouse has to be a device made by this driver.
  return mouse && handle && static_cast<WinMouseDevice *>(mouse)->touchBegan(handle, kind, x, y);
}
void mouse_touch_moved(IGenPointing *mouse, const void *handle, float x, float y)
{
  if (mouse)
    static_cast<WinMouseDevice *>(mouse)->touchMoved(handle, x, y);
}
void mouse_touch_ended(IGenPointing *mouse, const void *handle, bool cancelled, float x, float y)
{
  if (mouse)
    static_cast<WinMouseDevice *>(mouse)->touchEnded(handle, cancelled, x, y);
}

void register_mouse_restart_procs()
{
  static MouseRestartProcWnd *proc = nullptr;
  static MouseRestartModeProcWnd *mode_proc = nullptr;
  // Both procedures are made together, so testing one is enough to make repeated calls harmless.
  if (proc)
    return;
  proc = new MouseRestartProcWnd;
  mode_proc = new MouseRestartModeProcWnd;
  add_restart_proc(proc);
  add_restart_proc(mode_proc);
}
} // namespace HumanInput
