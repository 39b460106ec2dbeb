// The navigator: hotkeys that move the focus to named objects and along the tree, unusable
// objects skipped or followed, a container that gives the focus back to the descendant that had
// it, keys that pass on, the script event, and chains of targets that come back on themselves.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::TestBehaviour;

namespace
{
// Every object navigates with the arrows, Return (activate) and Esc (back).
const char *const KEYS = R"(behaviour:t="navigator"; shortcutLeft:t="Left"; shortcutRight:t="Right";
  shortcutUp:t="Up"; shortcutDown:t="Down"; shortcutActivate:t="Return"; shortcutBack:t="Esc";)";

std::string scene_text()
{
  std::string k = KEYS;
  return "panel{ id:t=\"top\"; behaviour:t=\"nav-ancestor\";\n"
         "panel{ id:t=\"bar\";\n"
         "  item{ id:t=\"a\"; " +
         k +
         " navRight:t=\"#next\"; navLeft:t=\"#prev:wrap\"; navDown:t=\"d2\"; navUp:t=\"loop1\";"
         "    navActivate:t=\"#event\"; navBack:t=\"#parent\"; }\n"
         "  item{ id:t=\"b\"; " +
         k +
         " enable:t=\"no\"; }\n"
         "  item{ id:t=\"c\"; " +
         k +
         " display:t=\"hide\"; }\n"
         "  item{ id:t=\"d\"; " +
         k +
         " navRight:t=\"#next\"; navLeft:t=\"#prev\"; navDown:t=\"#next:wrap\";"
         "    navUp:t=\"#bogus\"; }\n"
         "}\n"
         "panel{ id:t=\"group\"; " +
         k +
         " navRight:t=\"a\";\n"
         "  item{ id:t=\"g1\"; " +
         k +
         " }\n"
         "  item{ id:t=\"g2\"; " +
         k +
         " }\n"
         "}\n"
         "item{ id:t=\"d2\"; " +
         k +
         " enable:t=\"no\"; navDown:t=\"d3\"; }\n"
         "item{ id:t=\"d3\"; " +
         k +
         " navLeft:t=\"group\"; }\n"
         "item{ id:t=\"loop1\"; " +
         k +
         " enable:t=\"no\"; navUp:t=\"loop2\"; }\n"
         "item{ id:t=\"loop2\"; " +
         k +
         " display:t=\"hide\"; navUp:t=\"loop1\"; }\n"
         "}\n";
}

struct NavScene
{
  NavScene()
  {
    EXPECT_TRUE(ancestor.install());
    EXPECT_TRUE(s.load(scene_text().c_str()));
    ancestor.clearCalls();
  }
  std::string focus() const
  {
    const char *id = s.scene->selObj ? s.scene->selObj->finalProps().getStr(PROP_ID) : nullptr;
    return id ? id : "-";
  }
  // The shortcut offers that reached the ancestor (keys the navigator let pass).
  int passed() { return ancestor.count("onShortcut"); }

  BhvScene s;
  TestBehaviour ancestor{"nav-ancestor", BM_SHORTCUT};
};
} // namespace

TEST(GuiBhvNavigator, MovesByKeys)
{
  struct Case
  {
    const char *what;
    const char *from;
    const char *key;
    bool press; // else the release
    const char *focus;
    bool passed;
  } cases[] = {
    {"#next on the last usable child does nothing, the key is used", "d", "Right", true, "d", false},
    {"#next skips the disabled and the hidden", "a", "Right", true, "d", false},
    {"#prev the same way back", "d", "Left", true, "a", false},
    {"#prev at the first child", "a", "Left", true, "d", false},
    {"#next:wrap goes round to the first usable", "d", "Down", true, "a", false},
    {"a disabled target follows its own property of the move", "a", "Down", true, "d3", false},
    {"#parent", "a", "Esc", false, "bar", false},
    {"Back acts on the release: its press passes", "a", "Esc", true, "a", true},
    {"Activate on the release: #event moves nothing", "a", "Return", false, "a", false},
    {"an unknown command is not processed", "d", "Up", true, "d", true},
    {"an object without the move's property lets the key pass", "d3", "Right", true, "d3", true},
    {"a chain of unusable targets that comes back ends, the key used", "a", "Up", true, "a", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    NavScene n;
    n.s.scene->selectObject(n.s.find(c.from), false, false);
    if (c.press)
      n.s.keyDown(c.key);
    else
    {
      n.s.keyDown(c.key);
      n.ancestor.clearCalls();
      n.s.keyUp(c.key);
    }
    EXPECT_EQ(n.focus(), c.focus);
    EXPECT_EQ(n.passed() > 0, c.passed);
  }
}

TEST(GuiBhvNavigator, ResultsEventAndLog)
{
  NavScene n;
  Object *a = n.s.find("a"), *d = n.s.find("d");
  IBehaviour *nav = find_behaviour_by_id(BHV_NAVIGATOR);
  auto key = [&](Object *o, const char *prop) {
    return n.s.scene->getHotkeyMainCombo(o->dynProps.getInt(get_name_id(prop), -1));
  };
  n.s.scene->selectObject(d, false, false);
  EXPECT_EQ(nav->onShortcut(d, key(d, "shortcutRight"), true), BR_HANDLED);
  EXPECT_EQ(nav->onShortcut(d, key(d, "shortcutRight"), false), 0) << "directions act on the press only";

  VxLogCapture log;
  EXPECT_EQ(nav->onShortcut(d, key(d, "shortcutUp"), true), 0);
  EXPECT_TRUE(log.has("unknown command: #bogus"));

  n.s.takeEvents();
  EXPECT_EQ(nav->onShortcut(a, key(a, "shortcutActivate"), false), BR_HANDLED);
  const vxgui_test::UserEventLog::Event *e = n.s.userEvents.last("navEvent");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, EV_NAV);
  EXPECT_EQ(e->obj, "a");
  EXPECT_EQ(reinterpret_cast<intptr_t>(e->param), get_name_id("navActivate"));
  EXPECT_EQ(e->extra, 1);
  EXPECT_EQ(n.s.takeEvents(), "navEvent@a") << "for the scripts only";

  // Unregistered, the hotkeys are gone from the object.
  a->setBehaviour(nullptr);
  a->markForApply();
  n.s.layout();
  EXPECT_FALSE(a->dynProps.has(get_name_id("shortcutRight")));
}

TEST(GuiBhvNavigator, AContainerGivesTheFocusBackToTheDescendantThatHadIt)
{
  NavScene n;
  // From g2 the key climbs to the group (g2 has no "navRight"), whose move goes to a; the group
  // remembers g2.
  n.s.scene->selectObject(n.s.find("g2"), false, false);
  n.s.takeEvents();
  n.s.tap("Right");
  EXPECT_EQ(n.focus(), "a");
  EXPECT_EQ(n.s.takeEvents(), "set_focus@a");
  EXPECT_EQ(n.s.find("group")->dynProps.getInt(get_name_id(":nav_last_obj"), -1), n.s.find("g2")->serial);
  // d3's "navLeft" names the group: the focus goes to g2 in it.
  n.s.scene->selectObject(n.s.find("d3"), false, false);
  n.s.tap("Left");
  EXPECT_EQ(n.focus(), "g2");
  EXPECT_FALSE(n.s.find("d3")->dynProps.has(get_name_id(":nav_last_obj"))) << "d3 moved from itself";

  // A remembered object that is gone: the container itself.
  n.s.scene->deleteChild(n.s.find("group"), n.s.find("g2"), true);
  n.s.scene->selectObject(n.s.find("d3"), false, false);
  n.s.tap("Left");
  EXPECT_EQ(n.focus(), "group");
}
