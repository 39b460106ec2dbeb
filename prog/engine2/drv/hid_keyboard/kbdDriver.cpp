/*
 * Turns window messages into keyboard state and client calls. Key messages go through the key
 * table into the device's own state and the global one, then to the client if there is one. Layout
 * tracking, once enabled, compares a two character layout id on key presses and window activation.
 * The driver creation function must build the key tables before a device handles messages, and a
 * restart procedure ties the driver's life to startup and shutdown.
 */
#include "internal/keyTable.h"
#include <debug/vx_log.h>
#include <humanInput/vx_keyboard.h>
#include <humanInput/vx_singleDeviceClassDrv.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <startup/vx_restart.h>
#include <string.h>

namespace HumanInput
{
namespace
{
keyboard_layout_source_t layout_source = nullptr;
// Shared by every keyboard device: the two characters of the layout name after "keylayout.".
char layout_buf[3] = "";

class GenericKeyboardDevice : public IGenKeyboard
{
public:
  const KeyboardRawState &getRawState() const override { return state; }
  void setClient(IGenKeyboardClient *cli) override { switch_client<IGenKeyboard>(this, client, cli); }
  IGenKeyboardClient *getClient() const override { return client; }
  unsigned getLocks() const override { return locks; }
  void clearState() override
  {
    memset(&state, 0, sizeof(state));
    memset(&global_kbd_state, 0, sizeof(global_kbd_state));
  }
  int getKeyCount() const override { return 238; }
  const char *getKeyName(int key) const override { return key_name(key); }

protected:
  IGenKeyboardClient *client = nullptr;
  KeyboardRawState state = {};
  const char *layoutName = "";
  unsigned locks = 0;

  ~GenericKeyboardDevice() = default;
};

class WinKeyboardDevice final : public GenericKeyboardDevice, public IWndProcComponent
{
public:
  WinKeyboardDevice()
  {
    add_wnd_proc_component(this);
    logdbg("init start");
    logdbg("init done");
  }
  ~WinKeyboardDevice()
  {
    // Leaves the window's component list first, so no message can reach a device that is being
    // destroyed, then tells the client that its keyboard is gone.
    del_wnd_proc_component(this);
    if (client)
      client->detached(this);
    client = nullptr;
  }

  const char *getName() const override { return "Keyboard@RawInput"; }
  void enableLayoutChange(bool on) override
  {
    trackLayout = on;
    // Forced, so the client is called at once even if the layout id has not changed.
    if (on)
      checkLayout(true);
  }
  void enableLocksChange(bool on) override { reportLocks = on; }

  int processMessage(void *, unsigned msg, uintptr_t p1, intptr_t p2, intptr_t &) override
  {
    switch (msg)
    {
      case WNDMSG_KEY_DOWN:
        keyPress(platform_to_key(int(p1 & 255)), typed(uint32_t(p2)));
        if (trackLayout)
          checkLayout(false);
        break;
      case WNDMSG_KEY_UP: keyRelease(platform_to_key(int(p1 & 255))); break;
      case WNDMSG_CHAR: keyPress(0, typed(uint32_t(p1))); break;
      case WNDMSG_ACTIVATE:
        // Activation values live in the low 32 bits.
        if (uint32_t(p1) != WNDMSG_INACTIVE && trackLayout)
          checkLayout(false);
        break;
    }
    return PROCEED_OTHER_COMPONENTS;
  }

private:
  bool trackLayout = false;
  bool reportLocks = false;

  // Keeps 16 bits and turns control characters into 0, which means no text: 13 gives 0, 65 gives
  // 'A'.
  static wchar_t typed(uint32_t ch)
  {
    ch &= 0xFFFF;
    return (ch < 32 || ch == 127) ? 0 : wchar_t(ch);
  }

  void keyPress(int k, wchar_t ch)
  {
    // Read before the key is marked down; afterwards every press would look like a repeat.
    bool repeat = state.isKeyDown(k);
    state.setKeyDown(k);
    global_kbd_state.setKeyDown(k);
    // A key without a modifier works on bit 31, so the real modifier bits 0 to 5 stay as they are.
    state.shifts |= 1u << key_modifier_bit(k);
    global_kbd_state.shifts |= 1u << key_modifier_bit(k);
    if (client)
      client->keyDown(this, k, repeat, ch);
  }
  void keyRelease(int k)
  {
    state.clrKeyDown(k);
    global_kbd_state.clrKeyDown(k);
    state.shifts &= ~(1u << key_modifier_bit(k));
    global_kbd_state.shifts &= ~(1u << key_modifier_bit(k));
    if (client)
      client->keyUp(this, k);
  }

  void checkLayout(bool force)
  {
    char id[256];
    keyboard_layout_source_t src = layout_source ? layout_source : platform_keyboard_layout_id;
    if (!src(id, sizeof(id)))
      return;
    // Ends the string even if the source filled the whole buffer, since strstr() needs a
    // terminator.
    id[sizeof(id) - 1] = 0;
    const char *at = strstr(id, "keylayout.");
    if (!at)
      return;
    at += strlen("keylayout.");
    // Only two characters are kept, so only two are compared: a longer name would otherwise
    // look changed on every check.
    char next[3] = {};
    // For "keylayout.German" next is "Ge". At most two of the three zeroed bytes are written, so
    // it stays terminated.
    strncpy(next, at, 2);
    if (strcmp(next, layout_buf) != 0)
    {
      memcpy(layout_buf, next, sizeof(layout_buf));
      layoutName = layout_buf;
    }
    else if (!force)
      return;
    if (client)
      client->layoutChanged(this, layoutName);
  }
};

using WinKeyboardClassDriver = SingleDeviceClassDrv<IGenKeyboardClassDrv, WinKeyboardDevice, IGenKeyboardClient>;

class KeybRestartProcWnd final : public SRestartProc
{
public:
  KeybRestartProcWnd() : SRestartProc(5, 100) {}
  const char *getName() override { return "keyboard@WindMsg"; }
  void onStartUp() override { keyboard_class_drv = create_keyboard_class_driver(); }
  void onShutDown() override
  {
    if (keyboard_class_drv)
      keyboard_class_drv->destroy();
    // Cleared so that a later shutdown does not destroy the same driver twice.
    keyboard_class_drv = nullptr;
  }
};
} // namespace

IGenKeyboardClassDrv *create_keyboard_class_driver()
{
  build_key_tables();
  memset(&global_kbd_state, 0, sizeof(global_kbd_state));
  WinKeyboardClassDriver *drv = new WinKeyboardClassDriver;
  drv->refreshDeviceList();
  if (drv->getDeviceCount())
    drv->enable(true);
  return drv;
}

void set_keyboard_layout_source(keyboard_layout_source_t source) { layout_source = source; }

void register_keyboard_restart_proc()
{
  // The static pointer makes a second call do nothing, so the procedure is registered once.
  static KeybRestartProcWnd *proc = nullptr;
  if (proc)
    return;
  proc = new KeybRestartProcWnd;
  add_restart_proc(proc);
}
} // namespace HumanInput
