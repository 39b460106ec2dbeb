// The layout identifier from a real X server: layouts switched with setxkbmap.
// test labels: window tsan
#include <gtest/gtest.h>
#include <humanInput/vx_keyboard.h>
#include <osApiWrappers/vx_wndMessages.h>
#include <osApiWrappers/vx_wndProcComponent.h>
#include <string>
#include <vector>
#include <xvfbServer.h>

using namespace HumanInput;

namespace
{
struct LayoutRecorder : IGenKeyboardClient
{
  std::vector<std::string> layouts;
  void layoutChanged(IGenKeyboard *, const char *layout) override { layouts.push_back(layout); }
};

// The comparison is exact, so the command must both succeed, or echo never runs, and add no output
// of its own.
bool x_run(const std::string &cmd) { return vxtest::run_x_command(cmd + " && echo ok") == "ok\n"; }

std::string current_id()
{
  char buf[256];
  return platform_keyboard_layout_id(buf, sizeof(buf)) ? buf : "<none>";
}
} // namespace

TEST(LayoutX11, NoDisplayNoSource)
{
  // Without the variable the lookup gives up before it tries to open a connection.
  unsetenv("DISPLAY");
  EXPECT_EQ(current_id(), "<none>");
}

TEST(LayoutX11, IdentifierFollowsTheServersLayout)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  struct Case
  {
    const char *cmd, *id;
  } cases[] = {
    {"setxkbmap -layout us", "org.xkb.keylayout.us"},
    {"setxkbmap -layout de", "org.xkb.keylayout.de"},
    {"setxkbmap -layout us -variant dvorak", "org.xkb.keylayout.us.dvorak"},
    // The first group is the one in force after a new map.
    {"setxkbmap -layout fr,us", "org.xkb.keylayout.fr"},
  };
  // The identifier is read from the server anew for each case. For "fr,us" the current group is 0,
  // which picks "fr"; a non-empty variant is appended after a dot.
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.cmd);
    ASSERT_TRUE(x_run(c.cmd));
    EXPECT_EQ(current_id(), c.id);
  }
}

TEST(LayoutX11, KeyboardReportsOnlyRealChanges)
{
  vxtest::XvfbServer x;
  ASSERT_TRUE(x.start()) << x.error();
  ASSERT_TRUE(x_run("setxkbmap -layout us"));
  IGenKeyboardClassDrv *drv = create_keyboard_class_driver();
  LayoutRecorder rec;
  drv->useDefClient(&rec);
  drv->getDevice(0)->enableLayoutChange(true);
  EXPECT_EQ(rec.layouts, std::vector<std::string>{"us"});

  // The log is never cleared, so want holds the whole history. Only two characters of the layout
  // name count: de to us.dvorak is reported as "us", but dropping the variant afterwards is no
  // change.
  struct Step
  {
    const char *cmd;
    std::vector<std::string> want;
  } steps[] = {
    {nullptr, {"us"}},
    {"setxkbmap -layout de", {"us", "de"}},
    {"setxkbmap -layout de", {"us", "de"}},
    {"setxkbmap -layout us -variant dvorak", {"us", "de", "us"}},
    {"setxkbmap -layout us", {"us", "de", "us"}},
  };
  for (const Step &s : steps)
  {
    SCOPED_TRACE(s.cmd ? s.cmd : "no change");
    if (s.cmd)
    {
      ASSERT_TRUE(x_run(s.cmd));
    }
    intptr_t result = 0;
    // A full key stroke gives the driver its occasion to look at the layout.
    process_wnd_proc_components(nullptr, WNDMSG_KEY_DOWN, 0x00, 'a', result);
    process_wnd_proc_components(nullptr, WNDMSG_KEY_UP, 0x00, 0, result);
    EXPECT_EQ(rec.layouts, s.want);
  }
  // The driver still refers to rec, so it is destroyed before rec goes out of scope.
  drv->destroy();
}
