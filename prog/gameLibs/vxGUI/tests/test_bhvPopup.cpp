// Drop-downs, context menus and popups: the popup child's index kept right while children come
// and go, opening and closing by pointer, key and request, the context menu kept on the screen
// and the selection it takes and gives back.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// The popup sits at index 1 between two labels, so children can be added and removed on both sides
// of it. The numbers carry the later checks: the drop-down covers x 10 to 110 and y 10 to 30, so a
// click at 50,20 lands on it, and the item fills the top 20 of the popup's 60 units of height.
const char *const DROP_DOWN = R"(
dropdown{ id:t="dd"; behaviour:t="dropdown"; position:t="absolute"; pos:t="10,10"; size:t="100,20";
  input-transparent:t="no";
  label{ id:t="first"; size:t="10,10"; }
  list{ id:t="list"; class:t="popup"; behaviour:t="popup"; size:t="100,60";
    item{ id:t="item"; size:t="100,20"; input-transparent:t="no"; }
  }
  label{ id:t="last"; size:t="10,10"; }
}
)";

// An object counts as shown when its final properties hold no display value at all; any value, not
// just "none", makes this false.
bool shown(const Object *o) { return !o->finalProps().getStr(PROP_DISPLAY); }
} // namespace

TEST(GuiBhvPopup, TheStoredIndexFollowsTheChildren)
{
  BhvScene s;
  ASSERT_TRUE(s.load(DROP_DOWN));
  Object *dd = s.find("dd"), *list = s.find("list");
  const int index_id = get_name_id("dropdown_behaviour_popup_obj_index");
  // Reads the property afresh at every call. The fallback -99 can't be mistaken for a child index,
  // so a missing property shows up as such.
  auto index = [&] { return dd->dynProps.getInt(index_id, -99); };
  EXPECT_EQ(index(), 1);
  EXPECT_EQ(s.fin(list, "display"), "none") << "hidden until opened";
  EXPECT_EQ(s.fin(list, "order-popup"), "yes");
  EXPECT_EQ(s.own(list, "position"), "absolute");
  EXPECT_TRUE(s.errors.has("attached dropDown", REPORT_NOTE));

  struct Step
  {
    const char *what;
    int insertAt;  // >= -1: a child inserted there (-1 appended); else one removed
    int removeAt;  // the index removed
    int wantIndex; // -99: none kept
  } steps[] = {
    {"inserted before the popup", 0, 0, 2},
    {"inserted at the popup's index", 2, 0, 3},
    {"appended after it", -1, 0, 3},
    {"removed before it", -2, 0, 2},
    {"removed after it", -2, 4, 2},
    {"the popup itself removed: no index is left", -2, 2, -99},
  };
  // The steps share one drop-down, so their order matters: each starts from the children the last
  // one left. The popup goes from 1 to 2 with the insert at 0, to 3 when a child takes its place
  // at 2, stays at 3 after the append, falls back to 2 when child 0 goes, and stays at 2 when
  // child 4, behind it, is removed.
  for (const Step &st : steps)
  {
    SCOPED_TRACE(st.what);
    int64_t before = dd->children.size();
    if (st.insertAt >= -1)
    {
      Object *c = s.scene->createObject(nullptr);
      s.scene->onChildAdded(dd, c, st.insertAt);
      EXPECT_EQ(dd->children.size(), before + 1);
    }
    else
    {
      EXPECT_TRUE(s.scene->removeChildAt(dd, st.removeAt));
      EXPECT_EQ(dd->children.size(), before - 1);
    }
    EXPECT_EQ(index(), st.wantIndex);
    // The number alone could agree by chance, so the child stored at that index must also be the
    // popup itself. The last step keeps no index and skips this.
    if (st.wantIndex >= 0)
    {
      EXPECT_EQ(dd->children[st.wantIndex], list);
    }
    EXPECT_EQ(dd->behaviours.size(), 1) << "the drop-down did it itself, staying attached";
    s.layout();
  }
  // Nothing is left to open.
  EXPECT_EQ(s.find("list"), nullptr);
  // The click lands on the drop-down while it has no popup index. The three children left are the
  // first label, the child inserted at index 2 and the last label.
  s.click(50, 20);
  EXPECT_EQ(dd->children.size(), 3);
}

TEST(GuiBhvPopup, ARemovalOutsideTheChildren)
{
  BhvScene s;
  ASSERT_TRUE(s.load(DROP_DOWN));
  Object *dd = s.find("dd");
  IBehaviour *drop = find_behaviour_by_id(BHV_DROPDOWN);
  // The behaviour is called directly with index 7 while there are three children. It answers true,
  // so the call counts as dealt with, but it leaves a warning and changes no child.
  EXPECT_TRUE(drop->onChildRemoved(dd, 7));
  EXPECT_TRUE(s.errors.has("behaviour: 'dropdown' error in removing children index", REPORT_WARNING));
  EXPECT_EQ(dd->children.size(), 3);
  EXPECT_FALSE(drop->onChildRemoved(dd, -1)) << "all the children: the scene's";
}

TEST(GuiBhvPopup, TheDropDownOpensAndCloses)
{
  BhvScene s;
  ASSERT_TRUE(s.load(DROP_DOWN));
  Object *list = s.find("list");
  s.click(50, 20);
  EXPECT_TRUE(shown(list));
  // The top is relative to the drop-down, whose height is 20. With the drop-down itself at y 10
  // the element ends up at 10 + 20 = 30.
  EXPECT_EQ(s.own(list, "top"), "20") << "just below the drop-down";
  EXPECT_EQ(list->re->y, 30);

  // The press and release below take no position and act where the pointer is, so it has to be
  // moved first. The open popup's item covers y 30 to 50, and 45 is inside it.
  s.move(50, 45);
  s.press();
  EXPECT_TRUE(shown(list)) << "a press inside the popup keeps it";
  // Its item owns the press: the popup hears of it and asks the drop-down to close.
  s.release();
  EXPECT_FALSE(shown(list));

  s.click(50, 20);
  EXPECT_TRUE(shown(list));
  s.click(600, 400);
  EXPECT_FALSE(shown(list)) << "a release outside closes it";

  // The access key's press opens it; event 30 closes it.
  IBehaviour *drop = find_behaviour_by_id(BHV_DROPDOWN);
  EXPECT_EQ(drop->activate(s.find("dd"), false), BR_HANDLED);
  EXPECT_TRUE(shown(list));
  // The notice starts at the item, so it has to pass the popup on its way up to the drop-down.
  s.scene->notifyAncestors(s.find("item"), 1, false);
  EXPECT_FALSE(shown(list));
}

namespace
{
// The area starts at 0,0 and measures 800 by 600, so the menu positions checked below can be
// compared directly with pointer positions. The menu's 100 by 80 is what gets subtracted near the
// right and bottom edges.
const char *const MENU = R"(
area{ id:t="area"; behaviour:t="contex-menu"; position:t="absolute"; pos:t="0,0"; size:t="800,600";
  input-transparent:t="no";
  target{ id:t="target"; position:t="absolute"; pos:t="200,100"; size:t="50,20"; input-transparent:t="no"; }
  menu{ id:t="menu"; class:t="popup"; shortcutActivate:t="F2"; size:t="100,80"; input-transparent:t="no"; }
}
)";
} // namespace

TEST(GuiBhvPopup, TheContextMenuOpensAtThePointerInsideTheRoot)
{
  struct Case
  {
    const char *what;
    int x, y;
    const char *pos;
  } cases[] = {
    {"in the middle", 300, 200, "300,200"},
    {"near the right edge: to the left of the pointer", 750, 200, "650,200"},
    {"near the bottom: above it", 300, 550, "300,470"},
    {"near both", 790, 590, "690,510"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new scene for each case, so that no open menu or selection is carried over from the one
    // before.
    BhvScene s;
    ASSERT_TRUE(s.load(MENU));
    Object *menu = s.find("menu");
    s.click(c.x, c.y, 1);
    EXPECT_TRUE(shown(menu));
    EXPECT_EQ(s.fin(menu, "pos"), c.pos);
    EXPECT_EQ(s.scene->selObj, menu) << "the menu takes the selection";
    s.frame();
    EXPECT_EQ(s.fin(menu, "pos"), c.pos) << "laid out inside the root, it stays";
  }
}

TEST(GuiBhvPopup, TheContextMenuClosesOnPressesOutsideIt)
{
  BhvScene s;
  ASSERT_TRUE(s.load(MENU));
  Object *menu = s.find("menu");
  s.click(300, 200, 1);
  ASSERT_TRUE(shown(menu));
  // The menu opened at 300,200 covers 300 to 400 by 200 to 280, so 320,220 is inside it. The next
  // click at 600,500 misses the menu but still hits the area.
  s.click(320, 220);
  EXPECT_TRUE(shown(menu)) << "a press inside the menu";
  s.click(600, 500);
  EXPECT_FALSE(shown(menu)) << "a press elsewhere on the object";

  // A menu that grew past the edge after it opened is moved back by the layout.
  s.click(690, 100, 1);
  ASSERT_EQ(s.fin(menu, "pos"), "690,100");
  vxgui_test::set_own(menu, {{"size", "300,80"}});
  menu->markForApply();
  s.frame();
  s.frame();
  EXPECT_EQ(s.fin(menu, "pos"), "390,100");
  EXPECT_EQ(menu->re->x, 390);
}

TEST(GuiBhvPopup, TheContextMenuByHotkeyAndTheSelection)
{
  BhvScene s;
  ASSERT_TRUE(s.load(MENU));
  Object *area = s.find("area"), *menu = s.find("menu"), *target = s.find("target");
  // The selection decides where the hotkey opens the menu: at the target's 200,100, with no
  // pointer involved. It is also what must come back when the same key closes the menu.
  s.scene->selectObject(target, false, false);
  s.tap("F2");
  EXPECT_TRUE(shown(menu));
  EXPECT_EQ(s.fin(menu, "pos"), "200,100") << "at the selected object";
  EXPECT_EQ(s.scene->selObj, menu);
  s.tap("F2");
  EXPECT_FALSE(shown(menu));
  EXPECT_EQ(s.scene->selObj, target) << "closed by key: the selection goes back";

  // Nothing selected: the hotkey (asked directly, no key target) opens it at (0, 0).
  s.scene->selectObject(nullptr, false, false);
  IBehaviour *cm = find_behaviour_by_id(BHV_CONTEX_MENU);
  // The layout text writes shortcutActivate on the menu, yet the hotkey is read from the area, the
  // object that carries the behaviour. The fallback -1 makes the assertion below stop the test if
  // nothing was stored there.
  int hotkey = area->dynProps.getInt(get_name_id("shortcutActivate"), -1);
  ASSERT_GE(hotkey, 0);
  int key = s.scene->getHotkeyMainCombo(hotkey);
  EXPECT_EQ(cm->onShortcut(area, key, true), BR_HANDLED);
  // The shortcut was handed straight to the behaviour with no frame run, so the layout has to be
  // brought up to date before the final position is read.
  s.layout();
  EXPECT_TRUE(shown(menu));
  EXPECT_EQ(s.fin(menu, "pos"), "0,0");
  EXPECT_EQ(cm->onShortcut(area, key, false), BR_TAKEN);
  // Event 30 closes it like a key: the selection before it (none) comes back.
  s.scene->notifyAncestors(menu, 1, false);
  EXPECT_FALSE(shown(menu));
  EXPECT_EQ(s.scene->selObj, nullptr);
}
