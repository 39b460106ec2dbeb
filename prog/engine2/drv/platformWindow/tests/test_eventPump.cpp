// The event pump: the scancode table, the translation of events into window messages (key-down
// with its text, further characters, buttons, wheel, activation), and the way through SDL's
// real event queue to the window procedure.
// test labels: tsan
#include <3d/vx_platformWindow.h>
#include <osApiWrappers/vx_wndMessages.h>

#include "driverTestUtil.h"
#include "internal/platformState.h"

#include <gtest/gtest.h>

#include <string.h>
#include <vector>

namespace
{
// SDL scancodes are the USB keyboard usage numbers.
enum
{
  SC_A = 4,
  SC_B = 5,
  SC_Q = 20,
  SC_1 = 30,
  SC_RETURN = 40,
  SC_ESCAPE = 41,
  SC_GRAVE = 53,
  SC_F1 = 58,
  SC_PRINTSCREEN = 70,
  SC_SCROLLLOCK = 71,
  SC_PAUSE = 72,
  SC_INSERT = 73,
  SC_DELETE = 76,
  SC_UP = 82,
  SC_KP_ENTER = 88,
  SC_NONUSBACKSLASH = 100,
  SC_APPLICATION = 101,
  SC_LCTRL = 224,
  SC_LSHIFT = 225,
  SC_LALT = 226,
  SC_LGUI = 227,
  SC_RCTRL = 228,
  SC_RSHIFT = 229,
  SC_RALT = 230,
  SC_RGUI = 231,
};

// Comparing all three fields makes a test fail on a wrong argument as well as on a wrong message.
// In the tables below 12 is a key-down with the key code in w and its first character in l, 13 a
// key-up, 14 a further character in w, 8 a mouse move, 9 and 10 a button down and up, 11 the
// wheel, 6 activation.
struct Msg
{
  unsigned msg;
  uintptr_t w;
  intptr_t l;
  bool operator==(const Msg &o) const { return msg == o.msg && w == o.w && l == o.l; }
};
// GoogleTest picks this up by the argument's type, so a failed comparison prints readable numbers.
std::ostream &operator<<(std::ostream &os, const Msg &m) { return os << "{" << m.msg << ", " << m.w << ", " << m.l << "}"; }

vxwnd::InputEvent key(vxwnd::InputEvent::Kind k, int sc)
{
  vxwnd::InputEvent e{};
  e.kind = k;
  e.scancode = sc;
  return e;
}
// Text longer than the event's buffer is cut at a byte, which may fall inside a UTF-8 character;
// keep test strings short.
vxwnd::InputEvent text(const char *t)
{
  vxwnd::InputEvent e{};
  e.kind = vxwnd::InputEvent::TEXT;
  snprintf(e.text, sizeof(e.text), "%s", t);
  return e;
}
// The button also matters for a mouse move, where it ends up in w: 1 gives {8, 1, 0}.
vxwnd::InputEvent simple(vxwnd::InputEvent::Kind k, unsigned button = 0)
{
  vxwnd::InputEvent e{};
  e.kind = k;
  e.button = button;
  return e;
}
vxwnd::InputEvent wheel(float x, float y)
{
  vxwnd::InputEvent e{};
  e.kind = vxwnd::InputEvent::WHEEL;
  e.wheel_x = x;
  e.wheel_y = y;
  return e;
}

// Each call has a translator of its own, so a key-down still held in one case can't leak into the
// next.
std::vector<Msg> translate(const std::vector<vxwnd::InputEvent> &events)
{
  std::vector<Msg> out;
  auto sink = [&](unsigned m, uintptr_t w, intptr_t l) { out.push_back(Msg{m, w, l}); };
  vxwnd::MessageTranslator tr;
  for (const auto &e : events)
    tr.feed(e, sink);
  // A key-down is held until the next event shows whether text belongs to it. With no next event
  // only the flush sends it, as for a lone right Ctrl: {12, 0x3E, 0}.
  tr.flush(sink);
  return out;
}

// Global because the window procedure is a plain function; a test clears it before posting the
// events it wants to check.
std::vector<Msg> received;
intptr_t record_proc(void *, unsigned msg, uintptr_t w, intptr_t l)
{
  received.push_back(Msg{msg, w, l});
  return 0;
}
} // namespace

TEST(EventPump, ScancodeTable)
{
  struct Row
  {
    // The expected platform key code, or -1 for a scancode that has none (0) or lies beyond the
    // table (1000).
    int sc, mac;
  } rows[] = {{SC_A, 0x00}, {SC_B, 0x0B}, {SC_Q, 0x0C}, {SC_1, 0x12}, {SC_RETURN, 0x24}, {SC_ESCAPE, 0x35}, {SC_GRAVE, 0x32},
    {SC_F1, 0x7A}, {SC_UP, 0x7E}, {SC_KP_ENTER, 0x4C}, {SC_DELETE, 0x75}, {SC_INSERT, 0x72}, {SC_PRINTSCREEN, 0x69},
    {SC_SCROLLLOCK, 0x6B}, {SC_PAUSE, 0x71}, {SC_APPLICATION, 0x6E}, {SC_NONUSBACKSLASH, 0x0A}, {SC_LCTRL, 0x3B},
    {SC_RCTRL, 0x3E}, {SC_LSHIFT, 0x38}, {SC_RSHIFT, 0x3C}, {SC_LALT, 0x3A}, {SC_RALT, 0x3D}, {SC_LGUI, 0x37},
    {SC_RGUI, 0x36}, {0, -1}, {1000, -1}};
  for (const Row &r : rows)
    EXPECT_EQ(vxwnd::mac_key_code(r.sc), r.mac) << "scancode " << r.sc;
  EXPECT_EQ(vxwnd::sdl_scancode_of_mac_key(0x3E), SC_RCTRL);
  EXPECT_EQ(vxwnd::sdl_scancode_of_mac_key(0x69), SC_PRINTSCREEN); // the first of its keys
  // Every key of the keyboard driver's table has a scancode that reaches it.
  const int driver_keys[] = {0x35, 0x12, 0x13, 0x14, 0x15, 0x17, 0x16, 0x1A, 0x1C, 0x19, 0x1D, 0x1B, 0x18, 0x33, 0x30, 0x0C,
    0x0D, 0x0E, 0x0F, 0x11, 0x10, 0x20, 0x22, 0x1F, 0x23, 0x21, 0x1E, 0x24, 0x3B, 0x00, 0x01, 0x02, 0x03, 0x05, 0x04, 0x26,
    0x28, 0x25, 0x29, 0x27, 0x32, 0x38, 0x2A, 0x06, 0x07, 0x08, 0x09, 0x0B, 0x2D, 0x2E, 0x2B, 0x2F, 0x2C, 0x3C, 0x43, 0x3A,
    0x31, 0x39, 0x7A, 0x78, 0x63, 0x76, 0x60, 0x61, 0x62, 0x64, 0x65, 0x6D, 0x47, 0x6B, 0x59, 0x5B, 0x5C, 0x4E, 0x56, 0x57,
    0x58, 0x45, 0x53, 0x54, 0x55, 0x52, 0x41, 0x67, 0x6F, 0x4C, 0x4B, 0x69, 0x3D, 0x71, 0x73, 0x7E, 0x74, 0x7B, 0x7C, 0x77,
    0x7D, 0x79, 0x72, 0x75, 0x37, 0x36, 0x6E, 0x0A};
  for (int mac : driver_keys)
  {
    // The round trip starts from the platform code because several scancodes may share one code,
    // and the reverse lookup gives just the first. The assertion stops the test before a missing
    // key's negative result is looked up as a scancode.
    int sc = vxwnd::sdl_scancode_of_mac_key(mac);
    ASSERT_GE(sc, 0) << "platform key " << mac;
    EXPECT_EQ(vxwnd::mac_key_code(sc), mac);
  }
}

TEST(EventPump, Translation)
{
  using K = vxwnd::InputEvent;
  struct Case
  {
    const char *what;
    std::vector<vxwnd::InputEvent> in;
    // Characters are UTF-16 units: F0 9F 98 80 is U+1F600, less 0x10000 leaves 0xF600, so the pair
    // is 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00. The wheel counts 100 per step and
    // drops the fraction: 0.019 gives 1.9, sent as 1.
    std::vector<Msg> out;
  } cases[] = {
    {"key with its text", {key(K::KEY_DOWN, SC_A), text("a"), key(K::KEY_UP, SC_A)}, {{12, 0x00, 'a'}, {13, 0x00, 0}}},
    {"key without text", {key(K::KEY_DOWN, SC_LSHIFT), key(K::KEY_DOWN, SC_A), text("A")}, {{12, 0x38, 0}, {12, 0x00, 'A'}}},
    {"pending key at the end of the queue", {key(K::KEY_DOWN, SC_RCTRL)}, {{12, 0x3E, 0}}},
    {"two characters of one key", {key(K::KEY_DOWN, SC_B), text("ab")}, {{12, 0x0B, 'a'}, {14, 'b', 0}}},
    {"a character outside the basic plane", {key(K::KEY_DOWN, SC_Q), text("\xF0\x9F\x98\x80")},
      {{12, 0x0C, 0xD83D}, {14, 0xDE00, 0}}},
    {"two-byte and three-byte characters", {key(K::KEY_DOWN, SC_1), text("\xC3\xA9\xE2\x82\xAC")},
      {{12, 0x12, 0xE9}, {14, 0x20AC, 0}}},
    {"text without a key", {text("xy")}, {{14, 'x', 0}, {14, 'y', 0}}},
    {"invalid bytes", {text("\xFF")}, {{14, 0xFFFD, 0}}},
    {"key repeat", {key(K::KEY_DOWN, SC_A), text("a"), key(K::KEY_DOWN, SC_A), text("a")}, {{12, 0, 'a'}, {12, 0, 'a'}}},
    {"key without a platform code", {key(K::KEY_DOWN, 0), text("z"), key(K::KEY_UP, 0)}, {{14, 'z', 0}}},
    {"key-down before a mouse event", {key(K::KEY_DOWN, SC_ESCAPE), simple(K::MOUSE_MOVE)}, {{12, 0x35, 0}, {8, 0, 0}}},
    {"buttons", {simple(K::BUTTON_DOWN, 0), simple(K::BUTTON_UP, 0), simple(K::BUTTON_DOWN, 1), simple(K::BUTTON_DOWN, 2)},
      {{9, 0, 0}, {10, 0, 0}, {9, 1, 0}, {9, 2, 0}}},
    {"drag", {simple(K::MOUSE_MOVE, 1)}, {{8, 1, 0}}},
    {"wheel away and toward", {wheel(0, 1), wheel(0, -1), wheel(0, 0.5f)},
      {{11, 100, 0}, {11, uintptr_t(intptr_t(-100)), 0}, {11, 50, 0}}},
    {"horizontal wheel only when there is no vertical delta", {wheel(2, 0), wheel(2, 1)}, {{11, 200, 0}, {11, 100, 0}}},
    {"wheel truncates", {wheel(0, 0.019f)}, {{11, 1, 0}}},
    {"activation", {simple(K::FOCUS_LOST), simple(K::FOCUS_GAINED)}, {{6, 0, 0}, {6, 1, 0}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(translate(c.in), c.out) << c.what;
  // The amount travels in an unsigned argument, so a turn toward the user arrives as a huge
  // number; the helper has to bring back the sign.
  EXPECT_EQ(wndmsg_wheel_amount(uintptr_t(intptr_t(-100))), -100);
}

TEST(EventPump, ThroughThePlatformQueue)
{
  drvtest::set_settings("video{resolution:t=\"64x64\"}");
  bool windowed = true;
  ASSERT_TRUE(d3d::init_driver());
  void *wnd = nullptr;
  ASSERT_TRUE(d3d::init_video(nullptr, record_proc, &windowed, "", 0, &wnd, nullptr, nullptr, "pump", nullptr, nullptr));
  // Drains whatever the new window's start has queued, so that the count and the list below hold
  // the posted events alone.
  vxwnd::pump_events();
  received.clear();
  using K = vxwnd::InputEvent;
  ASSERT_TRUE(vxwnd::post_event(key(K::KEY_DOWN, SC_RCTRL)));
  ASSERT_TRUE(vxwnd::post_event(key(K::KEY_DOWN, SC_A)));
  ASSERT_TRUE(vxwnd::post_event(text("a")));
  ASSERT_TRUE(vxwnd::post_event(key(K::KEY_UP, SC_A)));
  ASSERT_TRUE(vxwnd::post_event(key(K::KEY_UP, SC_RCTRL)));
  ASSERT_TRUE(vxwnd::post_event(simple(K::BUTTON_DOWN, 1)));
  ASSERT_TRUE(vxwnd::post_event(wheel(0, 1)));
  ASSERT_TRUE(vxwnd::post_event(simple(K::FOCUS_LOST)));
  // Eight events make seven messages, since the key-down of A and its text go out as one. The
  // right Ctrl before it is followed by another key, not by text, and goes out with character 0.
  EXPECT_EQ(vxwnd::pump_events(), 7);
  std::vector<Msg> want = {{12, 0x3E, 0}, {12, 0x00, 'a'}, {13, 0x00, 0}, {13, 0x3E, 0}, {9, 1, 0}, {11, 100, 0}, {6, 0, 0}};
  EXPECT_EQ(received, want);
  EXPECT_EQ(vxwnd::pump_events(), 0); // the queue is empty; nothing waits

  // A close request goes to the close handler, not to the window procedure.
  static int closes = 0;
  // Counts a call only if it names the current window. The counter is static, so it outlives the
  // test while the handler stays set.
  vxwnd::set_close_handler([](void *w) { closes += w == vxwnd::window_handle(); });
  received.clear();
  ASSERT_TRUE(vxwnd::post_event(simple(K::CLOSE)));
  vxwnd::pump_events();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(received.empty());
}

TEST(EventPump, SizeChangesGoToTheSizeHandlerWithTheSizeOfNow)
{
  drvtest::set_settings("video{resolution:t=\"64x64\"}");
  bool windowed = true;
  // An earlier test in the same process may have left the driver running; this one needs a window
  // made with its own settings.
  if (d3d::is_inited())
    d3d::release_driver();
  ASSERT_TRUE(d3d::init_driver());
  void *wnd = nullptr;
  ASSERT_TRUE(d3d::init_video(nullptr, record_proc, &windowed, "", 0, &wnd, nullptr, nullptr, "size", nullptr, nullptr));
  vxwnd::pump_events();
  static std::vector<std::pair<int, int>> sizes;
  sizes.clear();
  vxwnd::set_size_handler([](void *w, int width, int height) {
    EXPECT_EQ(w, vxwnd::window_handle());
    sizes.emplace_back(width, height);
  });
  received.clear();
  // Two changes before the pump: each one reports the size the window has now, so a late
  // older change never undoes a newer one.
  ASSERT_TRUE(vxwnd::create_window(vxwnd::WindowDesc{"size", true, 0, 0, 80, 48}));
  // With a window already open, this call changes its size.
  ASSERT_TRUE(vxwnd::create_window(vxwnd::WindowDesc{"size", true, 0, 0, 96, 72}));
  vxwnd::pump_events();
  // Without a single report the loop below would pass having checked nothing. How many reports
  // come is left open, but even the one for the first change must not say 80x48.
  ASSERT_FALSE(sizes.empty());
  for (const auto &s : sizes)
    EXPECT_EQ(s, std::make_pair(96, 72));
  EXPECT_TRUE(received.empty()) << "a size change is no window message";
  // Without a handler the pump goes on as before.
  vxwnd::set_size_handler(nullptr);
  sizes.clear();
  // Differs from the current 96x72, so there is a real change that a handler still set would
  // report.
  ASSERT_TRUE(vxwnd::create_window(vxwnd::WindowDesc{"size", true, 0, 0, 64, 64}));
  vxwnd::pump_events();
  EXPECT_TRUE(sizes.empty());
  d3d::release_driver();
}
