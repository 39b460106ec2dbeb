/*
 * Feeds window messages to the mouse device and checks what comes out: the calls its client
 * receives, the device's raw state and the global pointer state. A scripted host replaces the real
 * window and cursor, so a test places the pointer, sends a message and reads back any warps the
 * device asked for. The fixture installs the host before creating the driver and removes it after
 * destroying the driver. The last test uses no fixture and creates and destroys the driver through
 * the restart procedures instead.
 */
#include <gtest/gtest.h>
#include <humanInput/vx_mouse.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <startup/vx_restart.h>
#include <string>
#include <vector>

using namespace HumanInput;

namespace
{
// The window and cursor as the mouse device sees them, set by each test.
struct ScriptedHost final : IPointerHost
{
  // Position relative to the window's top-left corner. Values below 0 or above w and h put the
  // pointer outside the window.
  int x = 0, y = 0, w = 1024, h = 768;
  int dx = 0, dy = 0;
  int screenW = 1920, screenH = 1080;
  bool cursorShown = true, associated = true;
  std::vector<std::string> warps;

  bool getPointer(int &ox, int &oy) override { return ox = x, oy = y, true; }
  bool getContentSize(int &ow, int &oh) override { return ow = w, oh = h, true; }
  // Reading consumes the delta, so a second message sent without setting dx and dy again reports a
  // movement of 0.
  void getLastDelta(int &odx, int &ody) override
  {
    odx = dx, ody = dy;
    dx = dy = 0;
  }
  // Moves the scripted pointer as well as recording the request, so the device reads the new place
  // afterwards and tests can compare its state with x and y.
  void warp(int nx, int ny) override
  {
    warps.push_back(std::to_string(nx) + "," + std::to_string(ny));
    x = nx, y = ny;
  }
  void showCursor(bool show) override { cursorShown = show; }
  void associateCursor(bool on) override { associated = on; }
  bool getMainScreenSize(int &ow, int &oh) override { return ow = screenW, oh = screenH, true; }
  float getBackingScale() override { return 2; }
};

// Turns each call into a short string, so a test can compare the whole sequence, order included,
// with one vector.
struct Recorder : IGenPointingClient
{
  std::vector<std::string> calls;
  void attached(IGenPointing *) override { calls.push_back("attached"); }
  void detached(IGenPointing *) override { calls.push_back("detached"); }
  void mouseMove(IGenPointing *, float dx, float dy) override
  {
    calls.push_back("move " + std::to_string(int(dx)) + " " + std::to_string(int(dy)));
  }
  void mouseButtonDown(IGenPointing *, int b) override { calls.push_back("down " + std::to_string(b)); }
  void mouseButtonUp(IGenPointing *, int b) override { calls.push_back("up " + std::to_string(b)); }
  void mouseWheel(IGenPointing *, int a) override { calls.push_back("wheel " + std::to_string(a)); }
  void touchBegan(IGenPointing *, int t, const TouchRecord &) override { calls.push_back("tbegin " + std::to_string(t)); }
  // Only the horizontal delta is recorded: a touch going from x 10 to x 13 in slot 0 gives "tmove
  // 0 3".
  void touchMoved(IGenPointing *, int t, const TouchRecord &r) override
  {
    calls.push_back("tmove " + std::to_string(t) + " " + std::to_string(int(r.deltaX)));
  }
  void touchEnded(IGenPointing *, int t, const TouchRecord &) override { calls.push_back("tend " + std::to_string(t)); }
};

// Sends one message through the window procedure components. In these tests 6 is activation, 8 a
// move, 9 and 10 a button press and release, and 11 the wheel; p1 carries the button index or the
// signed wheel amount. The components must return false, that is, observe the message without
// consuming it.
void send(unsigned msg, intptr_t p1)
{
  intptr_t result = 0;
  EXPECT_FALSE(process_wnd_proc_components(nullptr, msg, uintptr_t(p1), 0, result));
}

class Mouse : public ::testing::Test
{
protected:
  void SetUp() override
  {
    set_pointer_host(&host);
    // Must precede the driver's creation, because the device takes its starting position from the
    // host.
    host.x = 500, host.y = 300;
    pointing_class_drv = create_mouse_class_driver();
    mouse = pointing_class_drv->getDevice(0);
    pointing_class_drv->useDefClient(&rec);
    // Drops whatever attaching the client reported, so tests see only their own calls.
    rec.calls.clear();
  }
  void TearDown() override
  {
    // The driver goes first, while the host it uses is still installed. The coordinate resolution
    // and the touch screen mode are global and would otherwise carry over into the next test.
    pointing_class_drv->destroy();
    pointing_class_drv = nullptr;
    set_pointer_host(nullptr);
    clear_mouse_coord_resolution();
    touch_screen_mode = 0;
  }
  ScriptedHost host;
  Recorder rec;
  IGenPointing *mouse = nullptr;
};
} // namespace

TEST_F(Mouse, DeviceStartsWithThePointerAndHidesTheCursor)
{
  EXPECT_STREQ(mouse->getName(), "Mouse@RawInput");
  EXPECT_EQ(mouse->getRawState().x, 500);
  EXPECT_EQ(global_pnt_state.y, 300);
  EXPECT_TRUE(mouse->isMouseHidden());
  EXPECT_FALSE(host.cursorShown);
  // Hiding the cursor does not detach it from the mouse; relative mode does that.
  EXPECT_TRUE(host.associated);
  EXPECT_TRUE(mouse->isPointerOverWindow());
  mouse->hideMouse(false);
  EXPECT_TRUE(host.cursorShown);
  EXPECT_FALSE(mouse->isMouseHidden());
}

TEST_F(Mouse, ButtonNames)
{
  EXPECT_EQ(mouse->getButtonCount(), 7);
  const char *names[] = {"LMB", "RMB", "MMB", "M4B", "M5B", "MWUp", "MWDown"};
  for (int i = 0; i < 7; i++)
    EXPECT_STREQ(mouse->getButtonName(i), names[i]);
  EXPECT_EQ(mouse->getButtonName(7), nullptr);
  EXPECT_EQ(mouse->getButtonName(-1), nullptr);
  EXPECT_FALSE(mouse->isLeftRightSwapped());
}

// Messages with the pointer where the host puts it: moves, clicks and wheel steps.
TEST_F(Mouse, MessagesToClientCalls)
{
  struct Msg
  {
    unsigned code;
    intptr_t p1;
    // Pointer position and delta given to the host just before the message is sent.
    int x, y, dx, dy;
  };
  // Wheel amounts collect until they reach a threshold: 4 + 4 = 8 is still silent, the third 4
  // makes 12 and the whole sum is reported. Outside the window the sum is held, so two steps of
  // -100 arrive as one -200 once the pointer is back, triggered by a message whose own amount is
  // 0.
  struct Case
  {
    const char *what;
    std::vector<Msg> msgs;
    std::vector<std::string> calls;
    // Expected mask after the last message, with bit 1 << b for button b: button 1 gives 2, button
    // 2 gives 4.
    uint32_t buttons;
  } cases[] = {
    {"move", {{8, 0, 510, 305, 10, 5}}, {"move 10 5"}, 0},
    {"move without delta is still a move", {{8, 0, 510, 305, 0, 0}}, {"move 0 0"}, 0},
    {"click", {{9, 0, 500, 300, 0, 0}, {10, 0, 500, 300, 0, 0}}, {"down 0", "up 0"}, 0},
    {"click after a move applies the move", {{9, 1, 520, 300, 20, 0}}, {"move 20 0", "down 1"}, 2},
    // The pointer is read again only after a movement: here the move to the title bar.
    {"press outside is silent, the release is reported", {{9, 0, 500, -20, 0, -320}, {10, 0, 500, -20, 0, 0}},
      {"move 0 -320", "up 0"}, 0},
    {"press outside sets the bit", {{8, 0, -5, 300, -505, 0}, {9, 2, -5, 300, 0, 0}}, {"move -505 0"}, 4},
    {"no movement, no new inside test", {{9, 0, -5, 300, 0, 0}}, {"down 0"}, 1},
    {"wheel notch up", {{11, -100, 500, 300, 0, 0}}, {"wheel -100"}, 0},
    {"wheel notch down", {{11, 100, 500, 300, 0, 0}}, {"wheel 100"}, 0},
    {"small wheel steps add up", {{11, 4, 500, 300, 0, 0}, {11, 4, 500, 300, 0, 0}, {11, 4, 500, 300, 0, 0}}, {"wheel 12"},
      0},
    {"wheel outside waits for the pointer",
      {{11, -100, 1100, 300, 600, 0}, {11, -100, 1100, 300, 0, 0}, {11, 0, 500, 300, -600, 0}},
      {"move 600 0", "move -600 0", "wheel -200"}, 0},
    {"the right edge is inside", {{9, 0, 1024, 768, 0, 0}}, {"down 0"}, 1},
  };
  // Button bits, the inside test's last result and held wheel amounts outlive a message, so cases
  // sharing one device would affect each other.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A fresh device per case, pointer inside.
    pointing_class_drv->destroy();
    host.x = 500, host.y = 300;
    pointing_class_drv = create_mouse_class_driver();
    mouse = pointing_class_drv->getDevice(0);
    pointing_class_drv->useDefClient(&rec);
    rec.calls.clear();
    for (const Msg &m : c.msgs)
    {
      host.x = m.x, host.y = m.y, host.dx = m.dx, host.dy = m.dy;
      send(m.code, m.p1);
    }
    EXPECT_EQ(rec.calls, c.calls);
    EXPECT_EQ(mouse->getRawState().buttons, c.buttons);
    EXPECT_EQ(global_pnt_state.buttons, c.buttons);
  }
}

TEST_F(Mouse, MovesKeepPositionAndDeltas)
{
  pointing_class_drv->getDevice(0)->setClipRect(0, 0, 800, 600);
  // x = 900 lies within the window's 1024 but beyond the clip rectangle's 800.
  host.x = 900, host.y = 100, host.dx = 3, host.dy = -4;
  send(8, 0);
  // Inside the window but outside the clip rectangle: clamped into it.
  EXPECT_EQ(mouse->getRawState().x, 800);
  EXPECT_EQ(global_pnt_state.x, 800);
  EXPECT_EQ(global_pnt_state.deltaX, 3);
  EXPECT_EQ(global_pnt_state.deltaY, -4);
  EXPECT_EQ(mouse->getRawState().deltaX, 0) << "the device's own deltas stay 0";
  host.x = 1200, host.y = 100;
  send(8, 0);
  EXPECT_EQ(mouse->getRawState().x, 1200) << "outside the window nothing is clamped";
  EXPECT_FALSE(mouse->isPointerOverWindow());
}

TEST_F(Mouse, WheelAmountSaturates)
{
  // 400 * 100 = 40000 exceeds the signed 16-bit range, so the sum stops at 32767.
  for (int i = 0; i < 400; i++)
    send(11, 100);
  EXPECT_EQ(mouse->getRawState().deltaZ, 32767);
  EXPECT_EQ(global_pnt_state.deltaZ, 32767);
  // Starting from 32767, 400 steps would only reach -7233; 800 are enough to pass the lower limit.
  for (int i = 0; i < 800; i++)
    send(11, -100);
  EXPECT_EQ(mouse->getRawState().deltaZ, -32768);
  // Clears the sum. Added to -32768, the next 40000 would end at 7232 and never reach the upper
  // limit.
  reset_device_states(false);
  send(11, 40000);
  EXPECT_EQ(mouse->getRawState().deltaZ, 32767);
  EXPECT_EQ(rec.calls.back(), "wheel 40000") << "the report carries the whole amount";
}

TEST_F(Mouse, WheelWithoutClientIsDropped)
{
  mouse->setClient(nullptr);
  send(11, -100);
  mouse->setClient(&rec);
  rec.calls.clear();
  // Had the -100 been kept, the sum of -96 would be large enough to be reported here.
  send(11, 4);
  EXPECT_TRUE(rec.calls.empty()) << "the earlier amount was dropped, 4 alone is below 10";
}

TEST_F(Mouse, RelativeModeWrapsIntoTheClipRectangle)
{
  mouse->setClipRect(0, 0, 1024, 768);
  host.warps.clear();
  mouse->setRelativeMovementMode(true);
  EXPECT_FALSE(host.associated);
  EXPECT_TRUE(host.warps.empty()) << "pointer inside: no wrap";
  // Wrapping shifts by the clip size less one, 1023 across and 767 down, as often as needed: -10 +
  // 1023 = 1013, 2100 - 2 * 1023 = 54 and 800 - 767 = 33. x = 1024 wraps to 1 although the button
  // test still counts that edge as inside.
  struct Case
  {
    int x, y;
    const char *warp;
  } cases[] = {
    {500, 300, nullptr},
    {-10, 300, "1013,300"},
    {1024, 300, "1,300"},
    {500, -1, "500,766"},
    {2100, 800, "54,33"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    host.warps.clear();
    host.x = c.x, host.y = c.y, host.dx = 1;
    send(8, 0);
    if (c.warp)
    {
      ASSERT_EQ(host.warps.size(), 1u);
      EXPECT_EQ(host.warps[0], c.warp);
    }
    else
      EXPECT_TRUE(host.warps.empty());
    // A warp has changed host.x and host.y by now, so this checks that the state holds the wrapped
    // position, not the one sent.
    EXPECT_EQ(mouse->getRawState().x, host.x);
    EXPECT_EQ(global_pnt_state.y, host.y);
  }
  touch_screen_mode = 1;
  host.warps.clear();
  // The same x wrapped to 1013 above; only the touch screen mode differs.
  host.x = -10;
  send(8, 0);
  EXPECT_TRUE(host.warps.empty()) << "touch screens never wrap";
  mouse->setRelativeMovementMode(false);
  EXPECT_TRUE(host.associated);
}

TEST_F(Mouse, RelativeModeFromOutsideWarpsIn)
{
  mouse->setClipRect(0, 0, 1024, 768);
  host.x = -10, host.y = 300;
  // Lets the device learn that the pointer is outside before the mode changes.
  mouse->updatePosition();
  rec.calls.clear();
  host.warps.clear();
  mouse->setRelativeMovementMode(true);
  EXPECT_EQ(host.warps, std::vector<std::string>{"1013,300"});
  // The warp reaches the client as a move with zero deltas, so the jump does not look like mouse
  // movement.
  EXPECT_EQ(rec.calls, std::vector<std::string>{"move 0 0"});
}

TEST_F(Mouse, ClipRectMovesThePointerIn)
{
  host.x = 150, host.y = 50;
  mouse->updatePosition();
  rec.calls.clear();
  host.warps.clear();
  // Only x is out of range: 150 is pulled to the edge, 100 itself, and y stays 50.
  mouse->setClipRect(0, 0, 100, 100);
  EXPECT_EQ(host.warps, std::vector<std::string>{"100,50"});
  EXPECT_EQ(rec.calls, std::vector<std::string>{"move 0 0"});
  EXPECT_EQ(mouse->getRawState().x, 100);
  rec.calls.clear();
  mouse->setClipRect(0, 0, 200, 200);
  EXPECT_TRUE(rec.calls.empty()) << "nothing to move";
}

TEST_F(Mouse, CoordinateScale)
{
  float sx, sy;
  get_mouse_coord_scale(sx, sy);
  EXPECT_EQ(sx, 1);
  EXPECT_EQ(sy, 1);
  // Against the 1920 x 1080 screen this gives 960 / 1920 = 0.5 and 270 / 1080 = 0.25, so the
  // pointer at 800, 400 is stored as 400, 100.
  set_mouse_coord_resolution(960, 270);
  get_mouse_coord_scale(sx, sy);
  EXPECT_FLOAT_EQ(sx, 0.5f);
  EXPECT_FLOAT_EQ(sy, 0.25f);
  host.x = 800, host.y = 400;
  mouse->updatePosition();
  EXPECT_EQ(mouse->getRawState().x, 400);
  EXPECT_EQ(mouse->getRawState().y, 100);
  host.screenW = 0;
  get_mouse_coord_scale(sx, sy);
  EXPECT_EQ(sx, 1) << "no screen size, no scale";
  // With no resolution set, the Metal driver's scale comes from the host's backing scale. The
  // screen width is still 0 here, so that path does not depend on it.
  clear_mouse_coord_resolution();
  HostServices metal;
  metal.getDriverCode = [] { return (uint32_t('M') << 8) | (uint32_t('T') << 16) | (uint32_t('L') << 24); };
  set_host_services(metal);
  get_mouse_coord_scale(sx, sy);
  EXPECT_EQ(sx, 2) << "the backing scale under the Metal driver";
  set_host_services(HostServices{});
}

TEST_F(Mouse, ActivationRestoresTheCursor)
{
  send(6, 0);
  EXPECT_TRUE(host.cursorShown);
  EXPECT_TRUE(host.associated);
  send(6, 1);
  EXPECT_FALSE(host.cursorShown) << "hidden again";
  // From here on the cursor is meant to be visible, so the next activation must leave it shown;
  // reactivating restores the last choice, it does not simply hide.
  mouse->hideMouse(false);
  send(6, 0);
  send(6, 2);
  EXPECT_TRUE(host.cursorShown);
}

TEST_F(Mouse, DeactivationReleasesButtons)
{
  send(9, 0);
  send(9, 1);
  // Beyond the right edge, so the wheel amount that follows is held and not reported.
  host.x = 2000, host.dx = 1500;
  send(11, -100); // outside: kept back
  rec.calls.clear();
  on_app_activation(false);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"up 0", "up 1"}));
  EXPECT_EQ(mouse->getRawState().buttons, 0u);
  EXPECT_EQ(mouse->getRawState().deltaZ, 0);
  EXPECT_EQ(global_pnt_state.deltaZ, 0);
  rec.calls.clear();
  host.x = 500, host.dx = -1500;
  // Adds no amount of its own; the move back inside releases the held -100. Deactivation cleared
  // deltaZ but not this separate sum.
  send(11, 0);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"move -1500 0", "wheel -100"})) << "the unreported amount stays";
}

TEST_F(Mouse, Touches)
{
  // Touches are told apart by the address passed in: both variables hold 0, yet they take slots 0
  // and 1, which makes the mask 3.
  int h1 = 0, h2 = 0;
  EXPECT_TRUE(mouse_touch_began(mouse, &h1, 7, 10, 10));
  EXPECT_FALSE(mouse_touch_began(mouse, &h2, 7, 50, 50)) << "a second touch";
  EXPECT_EQ(mouse->getRawState().touchMask, 3u);
  mouse_touch_moved(mouse, &h1, 13, 14);
  // Repeating the same position reports nothing, hence the single "tmove" below. The distance from
  // 10, 10 to 13, 14 is 5, from 3 across and 4 down.
  mouse_touch_moved(mouse, &h1, 13, 14);
  EXPECT_FLOAT_EQ(mouse->getRawState().touches[0].maxDistance, 5);
  mouse_touch_ended(mouse, &h1, false, 13, 14);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"tbegin 0", "tbegin 1", "tmove 0 3", "tend 0"}));
  EXPECT_EQ(mouse->getRawState().touchMask, 2u);
  EXPECT_EQ(mouse->getRawState().touches[1].kind, 7u);
  EXPECT_GT(mouse->getRawState().touches[1].seq, mouse->getRawState().touches[0].seq);
  // Slot 1 is still taken, so 31 of these 40 touches find a slot and the last nine do not.
  int many[40];
  for (int &h : many)
    mouse_touch_began(mouse, &h, 0, 0, 0);
  EXPECT_EQ(mouse->getRawState().touchMask, 0xFFFFFFFFu) << "32 slots at most";
  rec.calls.clear();
  mouse_touch_moved(mouse, &many[39], 5, 5);
  EXPECT_TRUE(rec.calls.empty()) << "a touch that found no slot is unknown";
}

TEST(MouseLifecycle, RestartProceduresClipToTheScreen)
{
  ScriptedHost host;
  host.x = 1500, host.y = 900;
  set_pointer_host(&host);
  HostServices hs;
  hs.getScreenSize = [](int &w, int &h) { w = 1280, h = 720; };
  set_host_services(hs);
  register_mouse_restart_procs();
  // Registering again must add nothing: the count stays at 2.
  register_mouse_restart_procs();
  EXPECT_EQ(get_restart_proc_count(), 2);
  startup_restart_procs(5);
  ASSERT_NE(pointing_class_drv, nullptr);
  // The start position of 1500, 900 is pulled to the edge of the 1280 x 720 screen.
  EXPECT_EQ(pointing_class_drv->getDevice(0)->getRawState().x, 1280);
  EXPECT_EQ(pointing_class_drv->getDevice(0)->getRawState().y, 720);
  hs.getScreenSize = [](int &w, int &h) { w = 640, h = 480; };
  set_host_services(hs);
  // Running the procedures again picks up the new screen size and clips the pointer to it.
  startup_restart_procs(256);
  EXPECT_EQ(pointing_class_drv->getDevice(0)->getRawState().x, 640);
  shutdown_restart_procs(5 | 768);
  EXPECT_EQ(pointing_class_drv, nullptr);
  set_host_services(HostServices{});
  // The host is a local of this test, so it must be uninstalled before it goes out of scope.
  set_pointer_host(nullptr);
}
