// A real window under a private Xvfb server: the colour a present shows on the screen (read by
// ImageMagick from the server, not by us), restarts that leave one window, and real input from
// xdotool reaching the window procedure as window messages.
// test labels: window tsan
#include <3d/vx_drv3d.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_glApi.h>
#include <3d/vx_platformWindow.h>
#include <math/vx_color.h>
#include <osApiWrappers/vx_wndMessages.h>

#include "driverTestUtil.h"
#include "xvfbServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdint.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
vxtest::XvfbServer xserver;

class XvfbEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ASSERT_TRUE(xserver.start(1280, 1024)) << xserver.error();
    setenv("SDL_VIDEODRIVER", "x11", 1);
  }
  void TearDown() override
  {
    vxwnd::shutdown();
    xserver.stop();
  }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

void xdo(const std::string &args) { vxtest::run_x_command("xdotool " + args + " 2>&1"); }

// "#2080C0" of the screen pixel at (x, y), read by ImageMagick from the X server ("srgb(32,128,192)"
// in its text output).
std::string screen_pixel(int x, int y)
{
  std::string out = vxtest::run_x_command(
    "import -window root -crop 1x1+" + std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null");
  size_t p = out.find("srgb(");
  int r, g, b;
  if (p == std::string::npos || sscanf(out.c_str() + p, "srgb(%d,%d,%d)", &r, &g, &b) != 3)
    return "";
  char buf[8];
  snprintf(buf, sizeof(buf), "#%02X%02X%02X", r, g, b);
  return buf;
}

struct Msg
{
  unsigned msg;
  uintptr_t w;
  intptr_t l;
};
std::vector<Msg> received;
intptr_t record_proc(void *, unsigned msg, uintptr_t w, intptr_t l)
{
  received.push_back(Msg{msg, w, l});
  return 0;
}

bool start_window(const char *title, int w, int h)
{
  char blk[128];
  snprintf(blk, sizeof(blk), "video{resolution:t=\"%dx%d\"; maxThreads:i=2}", w, h);
  drvtest::set_settings(blk);
  if (d3d::is_inited())
    d3d::release_driver();
  if (!d3d::init_driver())
    return false;
  bool windowed = true;
  void *wnd = nullptr;
  return d3d::init_video(nullptr, record_proc, &windowed, "", 0, &wnd, nullptr, nullptr, title, nullptr, nullptr);
}

// Pumps until the window procedure has seen a message matching pred (bounded).
template <typename P>
bool pump_until(P pred)
{
  for (int i = 0; i < 250; i++)
  {
    vxwnd::pump_events();
    for (const Msg &m : received)
      if (pred(m))
        return true;
    usleep(20000);
  }
  return false;
}
} // namespace

TEST(X11Window, PresentShowsTheColourOnTheScreen)
{
  // The server draws its cursor into the screen (and into what the window reads back): keep
  // it in a corner, away from the pixels compared.
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window("vx present", 200, 150)) << d3d::get_last_error();
  EXPECT_STREQ(vxwnd::video_driver_name(), "x11");
  EXPECT_FALSE(vxwnd::is_headless());
  int sw = 0, sh = 0;
  get_main_screen_size(sw, sh);
  EXPECT_EQ(sw, 1280);
  EXPECT_EQ(sh, 1024);
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  EXPECT_EQ(drvtest::read_pixel(100, 75), 0x2080C0FFu);
  ASSERT_TRUE(d3d::present(true));
  d3d::unlock_main_context();
  // The window is centred: the screen's centre lies inside it, its corner outside.
  std::string centre;
  for (int i = 0; i < 100 && centre != "#2080C0"; i++)
  {
    centre = screen_pixel(640, 512);
    if (centre != "#2080C0")
      usleep(20000);
  }
  EXPECT_EQ(centre, "#2080C0");
  EXPECT_NE(screen_pixel(5, 5), "#2080C0");
  EXPECT_EQ(screen_pixel(640 + 99, 512 + 74), "#2080C0"); // bottom-right pixel of the window
  EXPECT_NE(screen_pixel(640 + 100, 512 + 75), "#2080C0");
  EXPECT_EQ(screen_pixel(640 - 100, 512 - 75), "#2080C0"); // top-left pixel of the window
  EXPECT_NE(screen_pixel(640 - 101, 512 - 76), "#2080C0");
}

namespace
{
// The window's map state as the X server sees it ("IsViewable", "IsUnMapped").
std::string map_state()
{
  const std::string id = std::to_string(vxwnd::native_window_id());
  std::string out = vxtest::run_x_command("xwininfo -id " + id + " | sed -n 's/.*Map State: *\\([A-Za-z]*\\).*/\\1/p'");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
    out.pop_back();
  return out;
}
} // namespace

TEST(X11Window, AProgramThatShowsTheWindowItselfFindsItHidden)
{
  struct Case
  {
    bool byProgram;
    const char *before; // the map state after the start-up
  } cases[] = {{false, "IsViewable"}, {true, "IsUnMapped"}};
  for (const Case &c : cases)
  {
    // A window of its own each time (a restart reuses the one there is, shown).
    if (d3d::is_inited())
      d3d::release_driver();
    vxwnd::shutdown();
    vxwnd::set_window_shown_by_program(c.byProgram);
    ASSERT_TRUE(start_window("vx shown", 120, 90)) << d3d::get_last_error();
    EXPECT_EQ(vxwnd::window_shown(), !c.byProgram) << c.byProgram;
    EXPECT_EQ(map_state(), c.before) << c.byProgram;
    vxwnd::show_window();
    EXPECT_TRUE(vxwnd::window_shown());
    EXPECT_EQ(map_state(), "IsViewable") << c.byProgram;
  }
  vxwnd::set_window_shown_by_program(false);
}

TEST(X11Window, RestartsLeaveOneWindow)
{
  ASSERT_TRUE(start_window("vx restart", 160, 120)) << d3d::get_last_error();
  int fds = drvtest::open_fd_count();
  int contexts = d3d::get_context_count(); // waits for the shared ones
  EXPECT_EQ(vxwnd::context_count(), contexts);
  for (int i = 0; i < 20; i++)
  {
    d3d::release_driver();
    ASSERT_TRUE(start_window("vx restart", 160 + i, 120)) << d3d::get_last_error();
  }
  EXPECT_EQ(vxwnd::window_count(), 1);
  EXPECT_EQ(d3d::get_context_count(), contexts);
  EXPECT_EQ(vxwnd::context_count(), contexts);
  EXPECT_EQ(drvtest::open_fd_count(), fds);
  std::string tree = vxtest::run_x_command("xwininfo -root -children");
  int named = 0;
  for (size_t p = 0; (p = tree.find("\"vx restart\"", p)) != std::string::npos; p++)
    named++;
  EXPECT_EQ(named, 1) << tree;
  int w = 0, h = 0;
  vxwnd::get_window_size(w, h);
  EXPECT_EQ(w, 179);
}

namespace
{
// The messages (without moves) since the last call, as "msg:wparam:lparam".
std::vector<std::string> take_messages()
{
  std::vector<std::string> out;
  for (const Msg &m : received)
    if (m.msg != WNDMSG_MOUSE_MOVE)
      out.push_back(std::to_string(m.msg) + ":" + std::to_string(intptr_t(m.w)) + ":" + std::to_string(m.l));
  received.clear();
  return out;
}
bool has(const std::vector<std::string> &v, const char *s) { return std::find(v.begin(), v.end(), s) != v.end(); }
} // namespace

TEST(X11Window, RealInputBecomesWindowMessages)
{
  ASSERT_TRUE(start_window("vx input", 320, 240)) << d3d::get_last_error();
  std::string id = std::to_string(vxwnd::native_window_id());
  ASSERT_NE(id, "0");
  std::string root = vxtest::run_x_command("xwininfo -root | sed -n 's/.*Window id: \\(0x[0-9a-f]*\\).*/\\1/p'");
  ASSERT_FALSE(root.empty());
  xdo("mousemove 640 512");
  for (int i = 0; i < 10; i++) // settles what the start queued
  {
    vxwnd::pump_events();
    usleep(20000);
  }
  received.clear();

  // Focus away and back: deactivation, then activation.
  xdo("windowfocus --sync " + root);
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_ACTIVATE && m.w == WNDMSG_INACTIVE; }));
  xdo("windowfocus --sync " + id);
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_ACTIVATE && m.w == WNDMSG_ACTIVE; }));
  EXPECT_EQ(take_messages(), (std::vector<std::string>{"6:0:0", "6:1:0"}));

  // A typed key: its key-down carries the character.
  xdo("key a");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_KEY_UP && m.w == 0x00; }));
  EXPECT_EQ(take_messages(), (std::vector<std::string>{"12:0:97", "13:0:0"}));

  // Shift and B: the character is the shifted one.
  xdo("key shift+b");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_KEY_UP && m.w == 0x0B; }));
  std::vector<std::string> shifted = take_messages();
  EXPECT_TRUE(has(shifted, "12:56:0")) << ::testing::PrintToString(shifted);
  EXPECT_TRUE(has(shifted, "12:11:66")) << ::testing::PrintToString(shifted);

  // Right Control has its own code (xdotool may press left Control with it).
  xdo("key Control_R");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_KEY_UP && m.w == 0x3E; }));
  std::vector<std::string> ctrl = take_messages();
  EXPECT_TRUE(has(ctrl, "12:62:0")) << ::testing::PrintToString(ctrl);
  EXPECT_TRUE(has(ctrl, "13:62:0")) << ::testing::PrintToString(ctrl);

  // Buttons in the platform's numbering, and one wheel notch away from the user (+100, "up")
  // and one toward.
  xdo("mousemove 650 520 click 1");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_BUTTON_UP && m.w == 0; }));
  xdo("click 3");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_BUTTON_UP && m.w == 1; }));
  xdo("click 2");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_BUTTON_UP && m.w == 2; }));
  xdo("click 4");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_WHEEL; }));
  xdo("click 5");
  EXPECT_TRUE(pump_until([](const Msg &m) { return m.msg == WNDMSG_WHEEL && intptr_t(m.w) == -100; }));
  EXPECT_EQ(take_messages(),
    (std::vector<std::string>{"9:0:0", "10:0:0", "9:1:0", "10:1:0", "9:2:0", "10:2:0", "11:100:0", "11:-100:0"}));

  int x = -1, y = -1;
  EXPECT_TRUE(vxwnd::get_pointer_position(x, y));
  EXPECT_EQ(x, 650 - (640 - 160));
  EXPECT_EQ(y, 520 - (512 - 120));
}

TEST(X11Window, AResizedWindowIsDrawnAtItsNewSize)
{
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window("vx resize", 200, 150)) << d3d::get_last_error();
  const std::string id = std::to_string(vxwnd::native_window_id());
  ASSERT_NE(id, "0");
  // Resized as a window manager or a user does it, at the screen's corner so the whole of the
  // new size is on the screen.
  xdo("windowmove --sync " + id + " 0 0");
  xdo("windowsize --sync " + id + " 330 210");
  int w = 0, h = 0;
  for (int i = 0; i < 250 && !(w == 330 && h == 210); i++)
  {
    vxwnd::pump_events();
    d3d::get_screen_size(w, h);
    if (!(w == 330 && h == 210))
      usleep(20000);
  }
  ASSERT_EQ(w, 330);
  ASSERT_EQ(h, 210);
  int tw = 0, th = 0;
  d3d::get_target_size(tw, th);
  EXPECT_EQ(tw, 330);
  EXPECT_EQ(th, 210);
  int vx = -1, vy = -1, vw = 0, vh = 0;
  float zn = 0, zf = 0;
  d3d::get_viewport(vx, vy, vw, vh, zn, zf);
  EXPECT_EQ(std::vector<int>({vx, vy, vw, vh}), std::vector<int>({0, 0, 330, 210}));

  // A frame fills the new size. The platform's GL (Mesa) gives the window's buffer its new
  // size at the swap after the change, so the first frame after it may still be cut to the old
  // size: the second one is compared, as the screen shows it.
  for (int frame = 0; frame < 2; frame++)
  {
    d3d::lock_main_context();
    d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
    ASSERT_TRUE(d3d::present(true));
    d3d::unlock_main_context();
  }
  std::string corner;
  for (int i = 0; i < 100 && corner != "#2080C0"; i++)
  {
    corner = screen_pixel(329, 209);
    if (corner != "#2080C0")
      usleep(20000);
  }
  EXPECT_EQ(corner, "#2080C0");
  EXPECT_EQ(screen_pixel(0, 0), "#2080C0");
  EXPECT_EQ(screen_pixel(329, 0), "#2080C0");
  EXPECT_EQ(screen_pixel(0, 209), "#2080C0");
  EXPECT_NE(screen_pixel(330, 210), "#2080C0");
}

namespace
{
// A box of the window (window coordinates, from the top left) drawn anew, and its colour.
struct KeptBox
{
  int x, y, w, h;
  E3DCOLOR colour;
  const char *hex;
};

// A place of the window and the colour it should show.
struct Place
{
  int x, y;
  const char *colour;
};

// Opens a 200x150 window, presents it blue, then draws each box inside its own draw limit and
// presents once more; waits until the server shows the last box, then checks the places there.
void expect_kept_frame(const char *title, const std::vector<KeptBox> &boxes, const std::vector<Place> &places)
{
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window(title, 200, 150)) << d3d::get_last_error();
  ASSERT_TRUE(d3d::back_buffer_kept()) << "the window surface does not keep its back buffer";
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  ASSERT_TRUE(d3d::present(true));
  for (const KeptBox &b : boxes)
  {
    d3d::set_draw_limit(b.x, b.y, b.w, b.h);
    d3d::clear_view(d3d::CLEAR_TARGET, b.colour, 1.f, 0);
  }
  d3d::clear_draw_limit();
  ASSERT_TRUE(d3d::present(true));
  d3d::unlock_main_context();
  const int left = 640 - 100, top = 512 - 75;
  const KeptBox &last = boxes.back();
  std::string shown;
  for (int i = 0; i < 100 && shown != last.hex; i++)
  {
    shown = screen_pixel(left + last.x + last.w / 2, top + last.y + last.h / 2);
    if (shown != last.hex)
      usleep(20000);
  }
  EXPECT_EQ(shown, last.hex);
  for (const Place &p : places)
    EXPECT_EQ(screen_pixel(left + p.x, top + p.y), p.colour) << "at " << p.x << "," << p.y;
}
} // namespace

// The window's back buffer keeps the last frame across a present, so a frame may redraw one box
// of it (scissored) and the rest of the window still shows the frame before: read from the server.
TEST(X11Window, AFrameThatRedrawsOneBoxKeepsTheRestOfTheLastFrame)
{
  expect_kept_frame("vx kept", {{10, 20, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), "#E04010"}},
    {{15, 25, "#E04010"}, {29, 39, "#E04010"}, {9, 25, "#2080C0"}, {30, 25, "#2080C0"}, {15, 19, "#2080C0"},
      {15, 40, "#2080C0"}, {150, 100, "#2080C0"}, {0, 0, "#2080C0"}});
}

// A frame may redraw several boxes, each inside its own draw limit, before one present: each
// box shows its drawing and what lies between and around them keeps the frame before.
TEST(X11Window, AFrameThatRedrawsSeveralBoxesKeepsWhatLiesBetweenThem)
{
  expect_kept_frame("vx kept boxes",
    {{10, 20, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), "#E04010"},
      {150, 100, 30, 30, E3DCOLOR(0x30, 0xD0, 0x50, 0xFF), "#30D050"}},
    {
      {10, 20, "#E04010"},
      {29, 39, "#E04010"},
      {150, 100, "#30D050"},
      {179, 129, "#30D050"}, // the boxes' corners
      {80, 70, "#2080C0"},
      {30, 39, "#2080C0"},
      {29, 40, "#2080C0"}, // between them, beside the first
      {149, 110, "#2080C0"},
      {180, 110, "#2080C0"},
      {160, 99, "#2080C0"},
      {160, 130, "#2080C0"}, // around the second
      {0, 0, "#2080C0"},
      {199, 149, "#2080C0"},
    });
}

namespace
{
// The window's pixels as the X server holds them, read by ImageMagick (rows from the top,
// R, G, B); empty when the read failed.
struct WindowImage
{
  int w = 0, h = 0;
  std::string rgb;
  std::string at(int x, int y) const
  {
    if (x < 0 || y < 0 || x >= w || y >= h || rgb.size() != size_t(w) * size_t(h) * 3)
      return "";
    const unsigned char *p = (const unsigned char *)rgb.data() + (size_t(y) * size_t(w) + size_t(x)) * 3;
    char buf[8];
    snprintf(buf, sizeof(buf), "#%02X%02X%02X", p[0], p[1], p[2]);
    return buf;
  }
};
WindowImage read_window(int w, int h)
{
  WindowImage img;
  img.w = w;
  img.h = h;
  img.rgb =
    vxtest::run_x_command("import -window " + std::to_string(vxwnd::native_window_id()) + " -depth 8 rgb:- 2>/dev/null");
  return img;
}
// Reads the window until the place shows the colour (the server takes the requests in its own
// time), bounded.
WindowImage read_window_showing(int w, int h, int x, int y, const char *colour)
{
  WindowImage img;
  for (int i = 0; i < 100; i++)
  {
    img = read_window(w, h);
    if (img.at(x, y) == colour)
      break;
    usleep(20000);
  }
  return img;
}

int frame_ends = 0;
void count_frame_end() { frame_ends++; }

// A box of the back buffer drawn anew (window coordinates, from the top left).
void draw_box(const KeptBox &b)
{
  d3d::set_draw_limit(b.x, b.y, b.w, b.h);
  d3d::clear_view(d3d::CLEAR_TARGET, b.colour, 1.f, 0);
  d3d::clear_draw_limit();
}

void expect_places(const WindowImage &img, const std::vector<Place> &places, const char *step)
{
  for (const Place &p : places)
    EXPECT_EQ(img.at(p.x, p.y), p.colour) << step << ", at " << p.x << "," << p.y;
}
} // namespace

// A part frame's present puts only the boxes it was given into the window: they show the new
// pixels, the rest of the window the frame before, and a box drawn but not given stays off the
// screen (no swap carried it there). The back buffer still holds the whole frame, so the next
// swap shows everything drawn, and boxes put after that swap land on top of it.
TEST(X11Window, APartFramePresentsOnlyTheBoxesItWasGiven)
{
  const char *blue = "#2080C0", *red = "#E04010", *green = "#30D050", *yellow = "#F0E020", *grey = "#707070";
  const KeptBox a{10, 20, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), red};
  const KeptBox b{150, 100, 30, 30, E3DCOLOR(0x30, 0xD0, 0x50, 0xFF), green};
  // The top rows of b differ from the rest: rows that went in upside down would show.
  const KeptBox bTop{150, 100, 30, 10, E3DCOLOR(0xF8, 0xF8, 0xF8, 0xFF), "#F8F8F8"};
  const KeptBox hidden{80, 60, 20, 20, E3DCOLOR(0xF0, 0xE0, 0x20, 0xFF), yellow};
  const KeptBox late{100, 5, 40, 10, E3DCOLOR(0x70, 0x70, 0x70, 0xFF), grey};
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window("vx part present", 200, 150)) << d3d::get_last_error();
  ASSERT_TRUE(d3d::back_buffer_kept()) << "the window surface does not keep its back buffer";
  ASSERT_TRUE(vxwnd::can_present_boxes());
  frame_ends = 0;
  d3d::set_frame_end_callback(count_frame_end);
  const uint32_t frames = driver_frame_stats.frames;
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  ASSERT_TRUE(d3d::present(true));
  ASSERT_EQ(read_window_showing(200, 150, 100, 75, blue).at(100, 75), blue);

  draw_box(a);
  draw_box(b);
  draw_box(bTop);
  draw_box(hidden);
  const int given[] = {a.x, a.y, a.w, a.h, b.x, b.y, b.w, b.h};
  d3d::set_present_boxes(given, 2);
  ASSERT_TRUE(d3d::present(true));
  EXPECT_EQ(driver_frame_stats.frames, frames + 2);
  EXPECT_EQ(frame_ends, 2);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  WindowImage img = read_window_showing(200, 150, b.x + b.w - 1, b.y + b.h - 1, green);
  expect_places(img,
    {
      {10, 20, red},
      {29, 39, red},
      {150, 110, green},
      {179, 129, green}, // the boxes' corners
      {150, 100, bTop.hex},
      {179, 109, bTop.hex},
      {165, 120, green}, // b's top rows on top
      {9, 20, blue},
      {30, 39, blue},
      {29, 40, blue},
      {10, 19, blue}, // beside the first
      {149, 110, blue},
      {180, 110, blue},
      {160, 99, blue},
      {160, 130, blue}, // around the second
      {80, 60, blue},
      {99, 79, blue}, // drawn, not given
      {0, 0, blue},
      {199, 149, blue},
    },
    "after the part frame");

  // A present nothing was said for swaps: the whole kept frame, the box never given included.
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  draw_box(a);
  draw_box(hidden);
  ASSERT_TRUE(d3d::present(true));
  img = read_window_showing(200, 150, 90, 70, yellow);
  expect_places(img, {{90, 70, yellow}, {80, 60, yellow}, {99, 79, yellow}, {20, 30, red}, {160, 110, blue}, {0, 0, blue}},
    "after the whole frame");

  // A box put right after that swap is not overtaken by it.
  draw_box(late);
  const int lateBox[] = {late.x, late.y, late.w, late.h};
  d3d::set_present_boxes(lateBox, 1);
  ASSERT_TRUE(d3d::present(true));
  d3d::unlock_main_context();
  d3d::set_frame_end_callback(nullptr);
  EXPECT_EQ(driver_frame_stats.frames, frames + 4);
  EXPECT_EQ(frame_ends, 4);
  img = read_window_showing(200, 150, 139, 14, grey);
  expect_places(img, {{100, 5, grey}, {139, 14, grey}, {99, 5, blue}, {140, 14, blue}, {90, 70, yellow}, {20, 30, red}},
    "after the late box");
}

// Whatever else was said, a present is a swap once a whole frame was asked for since the last
// one, or the boxes given were more than the driver keeps: a box drawn but not given then shows.
TEST(X11Window, APresentAskedWholeSwapsWhateverBoxesCameWithIt)
{
  struct Case
  {
    const char *name;
    bool wholeFirst; // a call without boxes before the box
    int extraBoxes;  // more one-pixel boxes given (beyond the driver's 32 a swap)
  } cases[] = {
    {"whole, then a box", true, 0},
    {"33 boxes", false, 32},
  };
  const KeptBox given{10, 10, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), "#E04010"};
  const KeptBox hidden{120, 90, 20, 20, E3DCOLOR(0xF0, 0xE0, 0x20, 0xFF), "#F0E020"};
  for (const Case &c : cases)
  {
    xdo("mousemove 1279 1023");
    ASSERT_TRUE(start_window("vx whole present", 200, 150)) << d3d::get_last_error();
    d3d::lock_main_context();
    d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
    ASSERT_TRUE(d3d::present(true));
    ASSERT_EQ(read_window_showing(200, 150, 100, 75, "#2080C0").at(100, 75), "#2080C0") << c.name;
    draw_box(given);
    draw_box(hidden);
    if (c.wholeFirst)
      d3d::set_present_boxes(nullptr, 0);
    std::vector<int> boxes = {given.x, given.y, given.w, given.h};
    for (int i = 0; i < c.extraBoxes; i++)
      boxes.insert(boxes.end(), {2 * i, 140, 1, 1});
    d3d::set_present_boxes(boxes.data(), int(boxes.size() / 4));
    ASSERT_TRUE(d3d::present(true));
    d3d::unlock_main_context();
    WindowImage img = read_window_showing(200, 150, 130, 100, hidden.hex);
    EXPECT_EQ(img.at(130, 100), hidden.hex) << c.name;
    EXPECT_EQ(img.at(20, 20), given.hex) << c.name;
  }
}

// The platform refuses boxes that do not lie inside the window, putting nothing.
TEST(X11Window, BoxesOutsideTheWindowAreRefused)
{
  ASSERT_TRUE(start_window("vx refused boxes", 200, 150)) << d3d::get_last_error();
  ASSERT_TRUE(vxwnd::can_present_boxes());
  const std::vector<uint8_t> pixels(200 * 150 * 4, 0x80);
  struct Case
  {
    int xywh[4];
    bool taken;
  } cases[] = {
    {{0, 0, 200, 150}, true},
    {{190, 140, 10, 10}, true},
    {{-1, 0, 10, 10}, false},
    {{0, -1, 10, 10}, false},
    {{191, 0, 10, 10}, false},
    {{0, 141, 10, 10}, false},
    {{0, 0, 0, 10}, false},
    {{0, 0, 10, -3}, false},
    {{2147483600, 0, 100, 10}, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(vxwnd::present_boxes(c.xywh, 1, pixels.data()), c.taken)
      << c.xywh[0] << "," << c.xywh[1] << " " << c.xywh[2] << "x" << c.xywh[3];
  const int box[] = {0, 0, 10, 10};
  EXPECT_FALSE(vxwnd::present_boxes(box, 1, nullptr));
  EXPECT_FALSE(vxwnd::present_boxes(nullptr, 1, pixels.data()));
  EXPECT_FALSE(vxwnd::present_boxes(box, -1, pixels.data()));
}

// Boxes given at one size of the back buffer and presented after the window took another are
// swapped: they were cut to a buffer that is no more.
TEST(X11Window, BoxesGivenBeforeAResizeAreSwapped)
{
  const KeptBox given{10, 10, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), "#E04010"};
  const KeptBox hidden{120, 90, 20, 20, E3DCOLOR(0xF0, 0xE0, 0x20, 0xFF), "#F0E020"};
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window("vx boxes resized", 200, 150)) << d3d::get_last_error();
  const std::string id = std::to_string(vxwnd::native_window_id());
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  ASSERT_TRUE(d3d::present(true));
  draw_box(given);
  draw_box(hidden);
  const int box[] = {given.x, given.y, given.w, given.h};
  d3d::set_present_boxes(box, 1);
  d3d::unlock_main_context();
  xdo("windowsize --sync " + id + " 220 160");
  int w = 0, h = 0;
  for (int i = 0; i < 250 && !(w == 220 && h == 160); i++)
  {
    vxwnd::pump_events();
    d3d::get_screen_size(w, h);
    if (!(w == 220 && h == 160))
      usleep(20000);
  }
  ASSERT_EQ(w, 220);
  ASSERT_EQ(h, 160);
  d3d::lock_main_context();
  ASSERT_TRUE(d3d::present(true));
  d3d::unlock_main_context();
  const WindowImage img = read_window_showing(220, 160, 130, 100, hidden.hex);
  EXPECT_EQ(img.at(130, 100), hidden.hex);
  EXPECT_EQ(img.at(20, 20), given.hex);
}

// Boxes that reach out of the back buffer are cut to it and still presented as boxes (no swap:
// a box drawn but not given stays off the screen).
TEST(X11Window, BoxesReachingOutOfTheBackBufferArePresentedCut)
{
  const char *blue = "#2080C0", *red = "#E04010", *green = "#30D050";
  const KeptBox corner{180, 130, 20, 20, E3DCOLOR(0xE0, 0x40, 0x10, 0xFF), red};
  const KeptBox origin{0, 0, 5, 5, E3DCOLOR(0x30, 0xD0, 0x50, 0xFF), green};
  const KeptBox hidden{80, 60, 20, 20, E3DCOLOR(0xF0, 0xE0, 0x20, 0xFF), "#F0E020"};
  xdo("mousemove 1279 1023");
  ASSERT_TRUE(start_window("vx cut boxes", 200, 150)) << d3d::get_last_error();
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0x20, 0x80, 0xC0, 0xFF), 1.f, 0);
  ASSERT_TRUE(d3d::present(true));
  ASSERT_EQ(read_window_showing(200, 150, 100, 75, blue).at(100, 75), blue);
  draw_box(corner);
  draw_box(origin);
  draw_box(hidden);
  // The last box lies wholly outside: it is dropped, not a reason to swap.
  const int given[] = {180, 130, 40, 40, -5, -5, 10, 10, 300, 10, 10, 10};
  d3d::set_present_boxes(given, 3);
  ASSERT_TRUE(d3d::present(true));
  d3d::unlock_main_context();
  const WindowImage img = read_window_showing(200, 150, 199, 149, red);
  expect_places(img,
    {{199, 149, red}, {180, 130, red}, {179, 140, blue}, {0, 0, green}, {4, 4, green}, {5, 5, blue}, {90, 70, blue}},
    "after the cut boxes");
}
