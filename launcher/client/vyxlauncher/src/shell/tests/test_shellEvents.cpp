// The shell's window messages: events put into the platform's real queue (SDL, offscreen) go
// through the event pump and the shell's message procedure to the engine, whose keyboard driver
// reads them; after the fatal alert nothing reaches the engine.
// test labels: tsan
#include <shell/launcherShell.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_platformWindow.h>
#include <appShell/vx_appShell.h>
#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <startup/vx_settings.h>

#include <vyxlTestSupport.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string.h>
#include <vector>

namespace
{
// SDL scancodes (the USB keyboard usage numbers).
enum
{
  // A scancode is what goes in; the messages carry another key code: A is posted as 4 and arrives
  // as 0x00, B as 5 and arrives as 0x0B.
  SC_A = 4,
  SC_B = 5,
  SC_RCTRL = 228,
  SC_LSHIFT = 225,
};

// One call of the window procedure without its window, compared field by field; the stream
// operator lets a failed comparison print the values.
struct Msg
{
  unsigned msg;
  uintptr_t w;
  intptr_t l;
  bool operator==(const Msg &o) const { return msg == o.msg && w == o.w && l == o.l; }
};
std::ostream &operator<<(std::ostream &os, const Msg &m) { return os << "{" << m.msg << ", " << m.w << ", " << m.l << "}"; }

std::vector<Msg> received;
// Records before it forwards, so a message is listed even when the shell's procedure keeps it from
// the engine.
intptr_t recording_proc(void *wnd, unsigned msg, uintptr_t w, intptr_t l)
{
  received.push_back(Msg{msg, w, l});
  return shell_window_proc(wnd, msg, w, l);
}

using K = vxwnd::InputEvent;
// Fields not passed here are zeroed; text() and wheel() fill in theirs afterwards.
K ev(K::Kind kind, int scancode = 0, unsigned button = 0)
{
  K e{};
  e.kind = kind;
  e.scancode = scancode;
  e.button = button;
  return e;
}
K text(const char *t)
{
  K e = ev(K::TEXT);
  snprintf(e.text, sizeof(e.text), "%s", t);
  return e;
}
K wheel(float x, float y)
{
  K e = ev(K::WHEEL);
  e.wheel_x = x;
  e.wheel_y = y;
  return e;
}
// A negative amount wraps to the unsigned type: with 64-bit pointers -100 becomes 2^64 - 100.
uintptr_t wheel_amount(int n) { return uintptr_t(intptr_t(n)); }

// Also false when there is no keyboard driver or no first device.
bool key_down(int key)
{
  HumanInput::IGenKeyboard *kbd = HumanInput::keyboard_class_drv ? HumanInput::keyboard_class_drv->getDevice(0) : nullptr;
  return kbd && kbd->getRawState().isKeyDown(key);
}

// At namespace scope because the settings hook is a lambda without captures and returns this
// object's address.
DataBlock settings;

// One start-up serves the whole suite, so held keys and the fatal alert carry over from one test
// to the next.
class ShellWindow : public ::testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    vyxltest::start_log_capture();
    const char blk[] = "video{resolution:t=\"320 x 200\"; fatalOnInitFailure:b=no\n}";
    settings.loadFromText(blk, int(strlen(blk)));
    get_settings_blk = [] { return &settings; };
    add_base_path("");
    appshell::Config c;
    c.appId = "shellEvents";
    c.windowTitle = "shell events";
    c.shaderPrefix = VYXL_SHADER_PREFIX;
    c.guiBase = false;
    started = appshell::startup(c);
    if (started)
    {
      attach_shell_to_main_window();
      // Set after the attach, so the recording procedure is the one left in place.
      vxwnd::set_window_proc(recording_proc);
    }
  }
  static void TearDownTestSuite()
  {
    detach_shell_from_main_window();
    appshell::shutdown();
  }
  // The first pump drains events already queued and the clear drops their messages; what is
  // returned then comes from the second pump.
  std::vector<Msg> pump(const std::vector<K> &events)
  {
    vxwnd::pump_events();
    received.clear();
    for (const K &e : events)
      EXPECT_TRUE(vxwnd::post_event(e));
    vxwnd::pump_events();
    return received;
  }
  static bool started;
};
bool ShellWindow::started = false;
} // namespace

TEST_F(ShellWindow, EventsBecomeWindowMessages)
{
  ASSERT_TRUE(started) << d3d::get_last_error();
  // The first character of a text travels in its key-down's l, later ones as WNDMSG_CHAR in w:
  // "b\xC3\xA9" is UTF-8 for b and U+00E9, so 'b' goes with the key and 0xE9 follows. Wheel deltas
  // are multiplied by 100, so -2 gives -200.
  struct Case
  {
    const char *what;
    std::vector<K> in;
    std::vector<Msg> out;
  } cases[] = {
    // First: going inactive releases every held key.
    {"activation", {ev(K::FOCUS_LOST), ev(K::FOCUS_GAINED)},
      {{WNDMSG_ACTIVATE, WNDMSG_INACTIVE, 0}, {WNDMSG_ACTIVATE, WNDMSG_ACTIVE, 0}}},
    {"a key with its text, then up", {ev(K::KEY_DOWN, SC_A), text("a"), ev(K::KEY_UP, SC_A)},
      {{WNDMSG_KEY_DOWN, 0x00, 'a'}, {WNDMSG_KEY_UP, 0x00, 0}}},
    {"the text's further characters follow its key-down", {ev(K::KEY_DOWN, SC_B), text("b\xC3\xA9")},
      {{WNDMSG_KEY_DOWN, 0x0B, 'b'}, {WNDMSG_CHAR, 0xE9, 0}}},
    {"a modifier without text", {ev(K::KEY_DOWN, SC_LSHIFT), ev(K::KEY_UP, SC_LSHIFT)},
      {{WNDMSG_KEY_DOWN, MAC_KEY_LEFT_SHIFT, 0}, {WNDMSG_KEY_UP, MAC_KEY_LEFT_SHIFT, 0}}},
    {"right Control", {ev(K::KEY_DOWN, SC_RCTRL)}, {{WNDMSG_KEY_DOWN, MAC_KEY_RIGHT_CONTROL, 0}}},
    {"one wheel notch away from the user, one toward", {wheel(0, 1), wheel(0, -1)},
      {{WNDMSG_WHEEL, wheel_amount(100), 0}, {WNDMSG_WHEEL, wheel_amount(-100), 0}}},
    {"only a horizontal delta", {wheel(-2, 0)}, {{WNDMSG_WHEEL, wheel_amount(-200), 0}}},
    {"buttons", {ev(K::BUTTON_DOWN, 0, 0), ev(K::BUTTON_UP, 0, 0), ev(K::BUTTON_DOWN, 0, 1), ev(K::BUTTON_UP, 0, 2)},
      {{WNDMSG_BUTTON_DOWN, 0, 0}, {WNDMSG_BUTTON_UP, 0, 0}, {WNDMSG_BUTTON_DOWN, 1, 0}, {WNDMSG_BUTTON_UP, 2, 0}}},
    {"a drag", {ev(K::MOUSE_MOVE, 0, 1)}, {{WNDMSG_MOUSE_MOVE, 1, 0}}},
  };
  // The cases run in order on the same window. Right Control is pressed without a release, and no
  // later case loses the focus, so it is still held after the loop.
  for (const Case &c : cases)
    EXPECT_EQ(pump(c.in), c.out) << c.what;
  // The engine's keyboard read right Control as its own key.
  EXPECT_TRUE(key_down(157));
  // The release also leaves the key up for the next test, which expects it up after a press.
  pump({ev(K::KEY_UP, SC_RCTRL)});
  EXPECT_FALSE(key_down(157));
  // Closing the window is no message: it goes to the shell's close handler.
  EXPECT_TRUE(pump({}).empty());
}

// Last: the alert stays for the rest of the process.
TEST_F(ShellWindow, AfterTheFatalAlertNothingReachesTheEngine)
{
  ASSERT_TRUE(started) << d3d::get_last_error();
  messagebox_win_report_fatal_error("FATAL ERROR", "test fatal", "(no stack)");
  EXPECT_TRUE(shell_fatal_alert_shown());
  // The press is still recorded, which shows that it got as far as the window procedure; the key
  // state below shows that it went no further.
  EXPECT_EQ(pump({ev(K::KEY_DOWN, SC_RCTRL)}), (std::vector<Msg>{{WNDMSG_KEY_DOWN, MAC_KEY_RIGHT_CONTROL, 0}}));
  EXPECT_FALSE(key_down(157));
}
