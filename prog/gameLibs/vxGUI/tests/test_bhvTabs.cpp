// Tabs and tab strips: pairing buttons with pages (selected marks, labels without a page, two
// pages of one name), switching by clicks, keys and value commands, manual switching, removing
// a tab, bar-strip placement, and the index error that stops a switch.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Three buttons b0..b2 (b1 selected unless told) in a strip, pages p0..p2 named one..three.
std::string panel(const char *strip_extra = "", const char *b0_extra = "", const char *b2_panel = "three",
  const char *b1_selected = "selected:t=\"yes\";")
{
  // Template and inserts must fit in 2047 characters: snprintf cuts longer text without a sign,
  // and the scene would lose its closing braces.
  char buf[2048];
  snprintf(buf, sizeof(buf), R"(
tabs{ id:t="tabs"; behaviour:t="tabs"; position:t="absolute"; pos:t="0,0"; size:t="300,200";
  tab_strip{ id:t="strip"; %s
    tab{ id:t="b0"; panel:t="one"; %s position:t="absolute"; pos:t="0,0"; size:t="50,20"; input-transparent:t="no"; }
    tab{ id:t="b1"; panel:t="two"; %s position:t="absolute"; pos:t="60,0"; size:t="50,20"; input-transparent:t="no"; }
    tab{ id:t="b2"; panel:t="%s"; position:t="absolute"; pos:t="120,0"; size:t="50,20"; input-transparent:t="no"; }
  }
  page{ id:t="p0"; name:t="one"; size:t="100,50"; value:t="v-one"; }
  page{ id:t="p1"; name:t="two"; size:t="100,50"; }
  page{ id:t="p2"; name:t="three"; size:t="100,50"; }
}
)",
    strip_extra, b0_extra, b1_selected, b2_panel);
  return buf;
}

// "p0 p1 p2" with the display of each ("-" shown).
std::string shown(BhvScene &s)
{
  std::string out;
  for (const char *id : {"p0", "p1", "p2"})
  {
    Object *p = s.find(id);
    // "gone" tells a removed page from one without a display of its own, which prints as "-".
    std::string d = p ? s.own(p, "display") : "gone";
    out += (out.empty() ? "" : " ") + std::string(id) + ":" + (d.empty() ? "-" : d);
  }
  return out;
}

// Two fallbacks keep failures apart: -98 for a null object, -99 for a property that is not set.
// Neither can be mistaken for -1, which a button without a page holds.
int dyn(const Object *o, int id) { return o ? o->dynProps.getInt(id, -99) : -98; }

// Names compare without regard to case, so a test need not match the spelling a behaviour was
// registered with.
bool has_behaviour(const Object *o, const char *name)
{
  for (IBehaviour *b : o->behaviours)
    if (!strcasecmp(get_behaviour_name(b), name))
      return true;
  return false;
}

// One layout may leave work for the next, so results are read after three. The bar-strip test
// shows the difference: its pages move between the first applying of properties and the end of
// these passes.
void settle(BhvScene &s)
{
  for (int i = 0; i < 3; i++)
    s.layout();
}

// Goes from the key's name to its hotkey id and then to that hotkey's main combo, the form
// dispatchShortcut takes.
int combo_of(BhvScene &s, const char *key) { return s.scene->getHotkeyMainCombo(s.scene->getHotkeyId(key)); }
} // namespace

// The steps build on each other, so their order matters. The selection goes 1 at load, 0 by click,
// 0 on Left, 2 on End, 2 on Right, 1 on Left, then 0, 2 and 2 by values.
TEST(GuiBhvTabs, PairsButtonsWithPagesAndSwitches)
{
  BhvScene s;
  ASSERT_TRUE(s.load(panel().c_str()));
  settle(s);
  Object *strip = s.find("strip");
  EXPECT_TRUE(has_behaviour(strip, "tabstrip"));
  EXPECT_TRUE(has_behaviour(s.find("b0"), "button"));
  EXPECT_EQ(dyn(s.find("tabs"), PROP_VAR), 0);
  // PROP_TAB_ID is the page's index among the panel's children, where the strip counts too: strip
  // 0, p0 1, p1 2, p2 3.
  EXPECT_EQ(dyn(s.find("b0"), PROP_TAB_ID), 1);
  // PROP_TAB_ID2 is the button's own index in the strip, so b2 has 2 here while its page is child
  // 3.
  EXPECT_EQ(dyn(s.find("b2"), PROP_TAB_ID2), 2);
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 1);
  EXPECT_EQ(shown(s), "p0:hide p1:- p2:hide");
  EXPECT_TRUE(s.errors.has("attached Tabs to 0x", REPORT_NOTE));
  // Button 0 leads to child 1, which is entry 2 of the page list: p2 is entry 0, p1 entry 1, p0
  // entry 2.
  EXPECT_TRUE(s.errors.has("[Tabs]: child[0] -> 1 (2)", REPORT_NOTE)) << "the page list runs from the last child";

  // A click switches.
  s.click(5, 5);
  // The point 5,5 lies in b0, which covers 0,0 to 50,20.
  EXPECT_EQ(shown(s), "p0:- p1:hide p2:hide");
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 0);
  EXPECT_EQ(s.own(s.find("b0"), "selected"), "yes");
  EXPECT_EQ(s.own(s.find("b1"), "selected"), "");
  EXPECT_EQ(s.takeEvents(), "") << "the strip keeps the button's events";

  // Keys: Left on the first tab and Right on the last are consumed without effect.
  int res = 0;
  EXPECT_TRUE(s.scene->dispatchShortcut(strip, combo_of(s, "Left"), 1, &res));
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 0);
  EXPECT_TRUE(s.scene->dispatchShortcut(strip, combo_of(s, "End"), 1, &res));
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 2);
  EXPECT_EQ(shown(s), "p0:hide p1:hide p2:-");
  EXPECT_TRUE(s.scene->dispatchShortcut(strip, combo_of(s, "Right"), 1, &res));
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 2);
  EXPECT_TRUE(s.scene->dispatchShortcut(strip, combo_of(s, "Left"), 1, &res));
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 1);

  // Values through the tabs object: by the page's value, the button's panel.
  Object *tabs = s.find("tabs");
  // Values match without regard to case: this finds p0 by its "v-one".
  tabs->setValueStr("V-ONE");
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 0);
  const char *v = nullptr;
  EXPECT_TRUE(tabs->getValueStr(v));
  EXPECT_STREQ(v, "v-one") << "the page's value when the button has none";
  tabs->setValueStr("three");
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 2);
  tabs->setValueStr("nothing");
  EXPECT_EQ(dyn(strip, PROP_SELECTED), 2);
  // The command was sent to the tabs object, yet the warning names the strip's behaviour: the
  // panel hands values on to its strip, which refuses one that matches no tab.
  EXPECT_TRUE(s.errors.has("behaviour: 'tabstrip' unsupported cmd: 0, type: 2", REPORT_WARNING));
}

TEST(GuiBhvTabs, PairingFaults)
{
  struct Case
  {
    const char *what;
    std::string scene;
    int selected; // the strip's
    // 3 when b2 is paired with p2, the panel's child 3; -1 when no page has its panel name.
    int b2TabId;
    // Null skips the check; it does not assert that nothing was reported.
    const char *report;
  } cases[] = {
    {"two selected buttons: the lower index wins", panel("", "selected:t=\"yes\";"), 0, 3, nullptr},
    {"a label without a page", panel("", "", "four"), 1, -1, "[Tabs]: not found: 'four'"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    BhvScene s;
    ASSERT_TRUE(s.load(c.scene.c_str()));
    settle(s);
    Object *strip = s.find("strip");
    EXPECT_EQ(dyn(strip, PROP_SELECTED), c.selected);
    EXPECT_EQ(dyn(s.find("b2"), PROP_TAB_ID), c.b2TabId);
    EXPECT_TRUE(has_behaviour(s.find("b2"), "button")) << "still a button";
    if (c.report)
    {
      EXPECT_TRUE(s.errors.has(c.report, REPORT_ERROR));
    }
  }

  // Detaching a panel with two marks clears the one at the strip's selection.
  BhvScene s;
  ASSERT_TRUE(s.load(panel("", "selected:t=\"yes\";").c_str()));
  settle(s);
  Object *tabs = s.find("tabs");
  tabs->setBehaviour(nullptr);
  tabs->markForApply();
  settle(s);
  // Index 0 won over index 1, so the strip's selection is b0 and its mark goes. The mark on b1 is
  // left as the scene gave it.
  EXPECT_EQ(s.own(s.find("b0"), "selected"), "");
  EXPECT_EQ(s.own(s.find("b1"), "selected"), "yes");
  EXPECT_EQ(shown(s), "p0:- p1:- p2:-") << "every page shown again";
}

TEST(GuiBhvTabs, NoStripAndTwoPagesOfOneName)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
tabs{ id:t="tabs"; behaviour:t="tabs"; size:t="300,200";
  page{ id:t="p0"; name:t="one"; size:t="10,10"; }
}
tabs{ id:t="tabs2"; behaviour:t="tabs"; size:t="300,200";
  tab_strip{ id:t="strip2"; tab{ id:t="t0"; panel:t="same"; size:t="50,20"; } }
  page{ id:t="q1"; name:t="same"; size:t="10,10"; }
  page{ id:t="q2"; name:t="SAME"; size:t="10,10"; }
}
)"));
  settle(s);
  EXPECT_TRUE(s.errors.has("[Tabs]: not found 'TabStrip' or 'BarStrip' in obj: 0x", REPORT_ERROR));
  // The value is "none" here, not the "hide" that pages get once they are paired with a strip.
  EXPECT_EQ(s.own(s.find("p0"), "display"), "none") << "a page found before the search failed is hidden";
  EXPECT_FALSE(s.find("tabs")->dynProps.has(PROP_VAR));
  // The strip is child 0, q1 child 1 and q2 child 2. "same" matches both names, since case is
  // ignored, and the later page wins.
  EXPECT_EQ(dyn(s.find("t0"), PROP_TAB_ID), 2) << "the page at the higher index";
}

TEST(GuiBhvTabs, ManualSwitchOnlyReports)
{
  BhvScene s;
  ASSERT_TRUE(s.load(panel("manualSwitch:t=\"yes\";").c_str()));
  settle(s);
  // Drops whatever loading reported, so the next comparison sees the click's event alone.
  s.takeEvents();
  s.click(5, 5);
  EXPECT_EQ(s.takeEvents(), "select@b0");
  EXPECT_EQ(shown(s), "p0:hide p1:- p2:hide");
  int res = 0;
  s.scene->dispatchShortcut(s.find("strip"), combo_of(s, "Right"), 1, &res);
  // Right leads to b2, not b1: the click on b0 reported a selection but left the strip's own at 1.
  EXPECT_EQ(s.takeEvents(), "select@b2");
  EXPECT_EQ(shown(s), "p0:hide p1:- p2:hide");
  s.find("tabs")->setValueStr("one");
  EXPECT_EQ(shown(s), "p0:- p1:hide p2:hide") << "a value command switches";
}

TEST(GuiBhvTabs, RemovingAChildRemovesThatTab)
{
  BhvScene s;
  ASSERT_TRUE(s.load(panel().c_str()));
  settle(s);
  Object *tabs = s.find("tabs");
  // The index counts tabs, not children: child 0 of the panel is the strip, and it must survive.
  EXPECT_TRUE(s.scene->removeChildAt(tabs, 0)) << "tab 0: button b0 and page p0";
  settle(s);
  EXPECT_EQ(s.find("b0"), nullptr);
  EXPECT_EQ(s.find("p0"), nullptr);
  ASSERT_NE(s.find("strip"), nullptr);
  EXPECT_EQ(s.find("strip")->children.size(), 2);
  EXPECT_EQ(tabs->children.size(), 3);
  // With p0 gone, p1 moved from child 2 to child 1. The stored index has to follow, or b1 would
  // open p2.
  EXPECT_EQ(dyn(s.find("b1"), PROP_TAB_ID), 1);
  EXPECT_EQ(shown(s), "p0:gone p1:- p2:hide");
  // Two tabs are left, so 7 names none; the call still returns true and removes nothing.
  EXPECT_TRUE(s.scene->removeChildAt(tabs, 7)) << "beyond the tabs: consumed";
  EXPECT_EQ(tabs->children.size(), 3);
}

TEST(GuiBhvTabs, AnIndexErrorStopsTheSwitch)
{
  BhvScene s;
  ASSERT_TRUE(s.load(panel().c_str()));
  settle(s);
  // Breaks the pairing after it was made: the panel's children are 0 to 3, so 99 points at no
  // page.
  s.find("b0")->dynProps.setInt(PROP_TAB_ID, 99);
  s.click(5, 5);
  EXPECT_TRUE(s.errors.has("TabStrip index error[1]", REPORT_ERROR));
  EXPECT_EQ(shown(s), "p0:hide p1:- p2:hide") << "nothing hidden, nothing shown";
  // The index is checked before anything changes, so selection, marks and pages still agree on tab
  // 1.
  EXPECT_EQ(dyn(s.find("strip"), PROP_SELECTED), 1);
  EXPECT_EQ(s.own(s.find("b1"), "selected"), "yes");
}

TEST(GuiBhvTabs, BarStripPagesPlacedThenUnderTheirButtons)
{
  BhvScene s;
  Object *tabs = s.add({{"id", "tabs"}, {"behaviour", "tabs"}, {"size", "300,300"}, {"padding-tabs", "4"}});
  Object *strip = s.add({{"name", "bar_strip"}}, tabs);
  for (const char *p : {"a", "b", "c"})
    s.add({{"tag", p}, {"size", "100,20"}}, strip);
  Object *pages[3];
  int i = 0;
  for (const char *p : {"a", "b", "c"})
    pages[i++] = s.add({{"name", p}, {"size", "100,40"}}, tabs);
  // Applies properties without a layout, so the first placement can be read before settle replaces
  // it.
  s.scene->applyRootProps(true);
  // The first placement runs from the last page up in steps of 32: c at 32, b at 64, a at 96.
  EXPECT_EQ(s.own(pages[2], "pos"), "0,32");
  EXPECT_EQ(s.own(pages[1], "pos"), "0,64");
  EXPECT_EQ(s.own(pages[0], "pos"), "0,96");
  EXPECT_EQ(s.own(pages[0], "position"), "absolute");
  EXPECT_EQ(s.own(strip->children[0], "tag"), "BarButton");
  settle(s);
  // Under their buttons: from the gap, each button's height + 2 further down.
  EXPECT_EQ(s.own(pages[0], "pos"), "0,26");
  // The gap of 4 plus one button of 20 + 2 gives 26 for the first page; each further button adds
  // 22, hence 48 and 70.
  EXPECT_EQ(s.own(pages[1], "pos"), "0,48");
  EXPECT_EQ(s.own(pages[2], "pos"), "0,70");
  // A page gets what the gap and all three buttons leave of the panel: 300 - 4 - 66 = 230.
  EXPECT_EQ(s.own(pages[0], "height"), std::to_string(300 - 4 - 3 * 22));
  // Detached, the buttons take their pages' tags back.
  tabs->setBehaviour(nullptr);
  tabs->markForApply();
  settle(s);
  // The pages were made with a name and no tag, so the button ends with an empty tag, not the "b"
  // it was created with.
  EXPECT_EQ(s.own(strip->children[1], "tag"), "");
}

TEST(GuiBhvTabs, APageBeforeTheStripAndAnAddedTab)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
tabs{ id:t="tabs"; behaviour:t="tabs"; size:t="300,200";
  page{ id:t="first"; name:t="one"; size:t="10,10"; value:t="v1"; }
  tab_strip{ id:t="strip"; tab{ id:t="t0"; panel:t="one"; selected:t="yes"; size:t="50,20"; } }
}
)"));
  settle(s);
  Object *tabs = s.find("tabs");
  // Here 0 is a valid page index, as the page comes before the strip; a missing page is -1, so a
  // test for zero would lose this tab.
  EXPECT_EQ(dyn(s.find("t0"), PROP_TAB_ID), 0);
  // The page at child index 0 is a page like any other.
  const char *v = nullptr;
  EXPECT_TRUE(tabs->getValueStr(v));
  EXPECT_STREQ(v, "v1");

  // A child added to the panel becomes a page with a button of its tag in the strip.
  Object *page = s.scene->createObject(tabs);
  // The tag has to be in place before the panel is told of the child, as the new button's text and
  // value come from it.
  vxgui_test::set_own(page, {{"tag", "four"}, {"id", "p4"}});
  page->applyProps(true, true);
  s.scene->onChildAdded(tabs, page, -1);
  settle(s);
  Object *strip = s.find("strip");
  // Stops the test if no button was added, since children[1] is read next.
  ASSERT_EQ(strip->children.size(), 2);
  Object *button = strip->children[1];
  EXPECT_EQ(s.own(button, "text"), "four");
  EXPECT_EQ(s.own(button, "value"), "four");
  EXPECT_EQ(s.own(page, "value"), "four");
  // The panel's children are now "first" at 0, the strip at 1 and the added page at 2.
  EXPECT_EQ(dyn(button, PROP_TAB_ID), 2);
  EXPECT_TRUE(has_behaviour(button, "button"));
  tabs->setValueStr("four");
  EXPECT_EQ(s.own(page, "display"), "");
  EXPECT_EQ(s.own(s.find("first"), "display"), "hide");
}
