// Combo boxes through the scene's input: the options hidden and the selected one shown as a
// clone, the list box that opens below (or above, near the bottom) and gives the options back,
// the open and close keys, the selection kept right while options come and go, the value
// commands, and the free objects held by weak handle.
#include "internal/bhvComboBox.h"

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
// A combo box at (10, y) of 120 x 20 with n options 20 pixels high.
std::string combo_scene(int y = 10, int n = 4, const char *props = "", int selected = 2)
{
  std::string s = "combo{ id:t=\"combo\"; behaviour:t=\"dropdown-select\"; position:t=\"absolute\"; pos:t=\"10," +
                  std::to_string(y) + "\"; size:t=\"120,20\"; input-transparent:t=\"no\"; " + props + "\n";
  for (int i = 0; i < n; i++)
  {
    s += "  option{ id:t=\"o" + std::to_string(i) + "\"; text:t=\"opt" + std::to_string(i) + "\"; height:t=\"20\"; ";
    if (i == selected)
      s += "selected:t=\"yes\"; ";
    s += "}\n";
  }
  s += "}\nother{ id:t=\"other\"; position:t=\"absolute\"; pos:t=\"600,10\"; size:t=\"50,20\"; }\n";
  return s;
}

int sel(const Object *o) { return o->dynProps.getInt(PROP_ITEM_SEL, -99); }

struct ComboFixture
{
  BhvScene s;
  Object *combo = nullptr;
  ComboBoxBhv &cb = ComboBoxBhv::get();
  explicit ComboFixture(const std::string &text)
  {
    EXPECT_TRUE(s.load(text.c_str()));
    combo = s.find("combo");
    s.frame();
    s.frame();
    s.takeEvents();
    s.errors.entries.clear();
  }
  Object *list() const { return cb.listBox(combo); }
  bool open() const { return combo->dynProps.cssState & CS_EXPANDED; }
  // A point inside option k of the open list.
  IPoint2i optionPoint(int k) const
  {
    Object *o = combo->children[k];
    return o->re ? IPoint2i{o->re->x + 5, o->re->y + o->re->h / 2} : IPoint2i{-1, -1};
  }
};
} // namespace

TEST(GuiBhvComboBox, AttachHidesTheOptionsAndShowsTheSelectedOne)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  ASSERT_TRUE(combo && combo->re);
  EXPECT_EQ(sel(combo), 2);
  EXPECT_TRUE(combo->dynProps.cssState & CS_COMBO);
  EXPECT_TRUE(combo->dynProps.cssState & CS_EXPANDABLE);
  EXPECT_FALSE(f.open());
  for (Object *o : combo->children)
  {
    EXPECT_TRUE(o->isHidden());
    EXPECT_EQ(o->parent, combo);
  }
  EXPECT_EQ(f.s.own(combo->children[1], "value"), "opt1") << "the text becomes the value";
  Object *b = f.cb.button(combo), *c = f.cb.clone(combo);
  ASSERT_TRUE(b && c);
  EXPECT_EQ(b->parent, combo);
  EXPECT_EQ(combo->children.indexOf(b), -1) << "a free object, outside the child list";
  EXPECT_TRUE(b->dynProps.stateFlags & OS_REGISTERED);
  EXPECT_EQ(f.s.own(b, "tag"), "button");
  EXPECT_FALSE(b->isDisabled()) << "more than one option";
  EXPECT_EQ(f.s.fin(c, "text"), "opt2");
  EXPECT_EQ(f.s.own(c, "selected"), "");
  ASSERT_TRUE(b->re);
  EXPECT_EQ(b->re->w, 20) << "as high as the box";
  EXPECT_EQ(b->re->x, combo->re->x + 100) << "at the right edge";
}

TEST(GuiBhvComboBox, AClickOpensTheListAndChoosingAnOptionClosesIt)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  f.s.scene->selectObject(f.s.find("other"), false, false);
  f.s.click(50, 20);
  ASSERT_TRUE(f.open());
  Object *lb = f.list();
  ASSERT_TRUE(lb && lb->re);
  EXPECT_EQ(lb->children.size(), 4);
  EXPECT_EQ(combo->children[0]->parent, lb);
  EXPECT_EQ(f.s.scene->selObj, lb) << "the focus moves to the list";
  EXPECT_EQ(f.s.own(lb, "listboxAlign"), "bottom");
  EXPECT_EQ(lb->re->y, combo->re->y + combo->re->h + 1) << "below the box";
  EXPECT_FALSE(combo->children[3]->isHidden());
  f.s.takeEvents();

  IPoint2i p = f.optionPoint(3);
  f.s.click(p.x, p.y);
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.list(), nullptr);
  EXPECT_EQ(sel(combo), 3);
  EXPECT_EQ(f.s.fin(f.cb.clone(combo), "text"), "opt3");
  EXPECT_EQ(f.s.takeEvents(), "select@combo");
  for (Object *o : combo->children)
  {
    EXPECT_EQ(o->parent, combo);
    EXPECT_EQ(f.s.own(o, "display"), "hide");
  }
  EXPECT_EQ(f.s.scene->selObj, f.s.find("other")) << "the focus goes back";
  f.s.frame();
  EXPECT_FALSE(f.s.errors.has("no props to pop"));
}

TEST(GuiBhvComboBox, TheOpenListIsDrawnOverTheObjectsAfterTheBox)
{
  // An object just below the box, later in the tree, where the list opens: the list is drawn in
  // the deferred pass after the whole tree, frame after frame.
  std::string text = combo_scene(10, 3);
  text += "cover{ id:t=\"cover\"; position:t=\"absolute\"; pos:t=\"10,32\"; size:t=\"120,40\"; }\n";
  ComboFixture f(text);
  f.cb.openList(f.combo);
  for (int frame = 0; frame < 3; frame++)
  {
    SCOPED_TRACE(frame);
    f.s.frame();
    Object *lb = f.list();
    ASSERT_TRUE(lb && lb->re);
    EXPECT_TRUE(lb->dynProps.stateFlags & OS_ORDER_POPUP) << "applying the list's properties keeps it on top";
    EXPECT_GE(f.s.scene->deferredDraw.indexOf(lb), 0) << "drawn after the tree";
  }
}

TEST(GuiBhvComboBox, NearTheBottomTheListOpensAbove)
{
  ComboFixture f(combo_scene(560));
  f.cb.openList(f.combo);
  Object *lb = f.list();
  ASSERT_TRUE(lb);
  EXPECT_EQ(f.s.own(lb, "top"), "-h-1");
  EXPECT_EQ(f.s.own(lb, "listboxAlign"), "top");
  EXPECT_EQ(lb->dynProps.getInt(PROP_MAX_HEIGHT, -1), 560) << "the room above";
  f.s.frame();
  ASSERT_TRUE(lb->re);
  EXPECT_EQ(lb->re->y + lb->re->h + 1, f.combo->re->y);

  ComboFixture g(combo_scene(10));
  g.cb.openList(g.combo);
  ASSERT_TRUE(g.list());
  EXPECT_EQ(g.s.own(g.list(), "top"), "ph+1");
  EXPECT_EQ(g.list()->dynProps.getInt(PROP_MAX_HEIGHT, -1), 600 - 10 - 20);
}

TEST(GuiBhvComboBox, KeysOpenAndClose)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  f.s.scene->selectObject(combo, false, false);
  f.s.frame();
  f.s.keyDown("Down");
  EXPECT_TRUE(f.cb.button(combo)->dynProps.cssState & CS_PUSHED) << "pushed while held";
  EXPECT_FALSE(f.open());
  f.s.keyUp("Down");
  EXPECT_TRUE(f.open()) << "the release opens";
  EXPECT_FALSE(f.cb.button(combo)->dynProps.cssState & CS_PUSHED);
  // The list box has the focus: Down moves its selection.
  f.s.tap("Down");
  EXPECT_EQ(f.list()->dynProps.getInt(PROP_ITEM_SEL, -1), 3);
  f.s.keyDown("Esc");
  EXPECT_TRUE(f.open()) << "Esc acts on its release";
  f.s.keyUp("Esc");
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.s.scene->selObj, combo);
  f.s.frame();
  f.s.frame();
  EXPECT_FALSE(f.s.errors.has("no props to pop"));
}

TEST(GuiBhvComboBox, OptionsComingAndGoingKeepTheSelection)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  Object *c = f.s.scene->createObject(nullptr);
  c->setProp(PROP_TEXT, "first");
  f.s.scene->onChildAdded(combo, c, 0);
  EXPECT_EQ(sel(combo), 3) << "inserted at 0 with option 2 selected";
  EXPECT_EQ(f.s.own(c, "value"), "first");
  EXPECT_EQ(f.s.own(c, "display"), "none");
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 0));
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 0));
  EXPECT_EQ(sel(combo), 1) << "removing option 0";
  EXPECT_EQ(combo->children.size(), 3);
  EXPECT_EQ(f.s.fin(f.cb.clone(combo), "text"), "opt2");

  // A new option carrying "selected" takes the selection.
  Object *d = f.s.scene->createObject(nullptr);
  d->setProp(PROP_TEXT, "chosen");
  d->setPropKeyword(PROP_SELECTED, KW_YES);
  f.s.scene->onChildAdded(combo, d, -1);
  EXPECT_EQ(sel(combo), 3);
  f.s.frame();
  EXPECT_EQ(f.s.fin(f.cb.clone(combo), "text"), "chosen");

  // The selected option removed: no selection shown.
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 3));
  EXPECT_EQ(sel(combo), -99);
  EXPECT_EQ(f.cb.clone(combo), nullptr);
  f.s.errors.entries.clear();
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 7));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'dropdown-select' error in removing children index", REPORT_WARNING));

  // Down to one option: the button is disabled and the list never opens.
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 0));
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 0));
  f.s.frame();
  EXPECT_TRUE(f.cb.button(combo)->isDisabled());
  f.cb.openList(combo);
  EXPECT_FALSE(f.open());
  f.s.click(50, 20);
  EXPECT_FALSE(f.open());
  EXPECT_EQ(f.list(), nullptr);
}

TEST(GuiBhvComboBox, AnOptionRemovedWhileTheListIsOpenLeavesTheListToo)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  f.cb.openList(combo);
  f.s.frame();
  Object *lb = f.list();
  ASSERT_TRUE(lb);
  Object *gone = combo->children[1];
  EXPECT_TRUE(f.s.scene->removeChildAt(combo, 1));
  EXPECT_EQ(lb->children.size(), 3);
  EXPECT_EQ(lb->children.indexOf(gone), -1);
  f.s.frame();
  // Chosen by a handler that removes the chosen option: it outlives the list's call.
  f.s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &e, Object *o) {
    if (e.name == "select" && o == combo)
      f.s.scene->removeChildAt(combo, 2);
  };
  IPoint2i p = f.optionPoint(2);
  f.s.click(p.x, p.y);
  f.s.userEvents.hook = nullptr;
  EXPECT_FALSE(f.open());
  EXPECT_EQ(combo->children.size(), 2);
  f.s.frame();
  for (Object *o : combo->children)
    EXPECT_EQ(o->parent, combo);
}

TEST(GuiBhvComboBox, ValueCommands)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  int v = -1;
  EXPECT_TRUE(combo->getValue(v));
  EXPECT_EQ(v, 2);
  const char *text = nullptr;
  EXPECT_TRUE(combo->getValueStr(text));
  EXPECT_STREQ(text, "opt2");
  combo->setValue(1);
  EXPECT_EQ(sel(combo), 1);
  EXPECT_EQ(f.s.takeEvents(), "select@combo");
  EXPECT_EQ(f.s.userEvents.events.size(), 0u);
  combo->setValueStr("OPT3");
  EXPECT_EQ(sel(combo), 3) << "values compare without regard to case";
  combo->setValueStr("nothing");
  EXPECT_EQ(sel(combo), 3) << "an unknown text changes nothing";
  IBehaviour &b = f.cb;
  int bad = 9;
  f.s.errors.entries.clear();
  EXPECT_FALSE(b.command(combo, CMD_SET_VALUE, VT_INT, &bad));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'dropdown-select' error in index of children", REPORT_WARNING));
  EXPECT_FALSE(b.command(combo, 99, VT_INT, &bad));
  EXPECT_TRUE(f.s.errors.has("unsupported cmd: 99, type: 1", REPORT_WARNING));
  Object *clone = nullptr;
  EXPECT_TRUE(b.command(combo, CMD_GET_OBJECT_BY_INDEX, VT_INT, &clone));
  EXPECT_EQ(clone, f.cb.clone(combo));
  IPoint2i outside{500, 500};
  EXPECT_FALSE(b.command(combo, CMD_POINT_TEST, VT_NONE, &outside));

  // An editable combo box: its value as text is its text, with or without a selection.
  ComboFixture e(combo_scene(10, 4, "editable:t=\"yes\";", -1));
  EXPECT_TRUE(e.combo->dynProps.cssState & CS_EDITABLE_COMBO);
  EXPECT_EQ(e.cb.clone(e.combo), nullptr);
  e.combo->setProp(PROP_TEXT, "typed");
  e.combo->markForApply();
  e.s.frame();
  text = nullptr;
  EXPECT_TRUE(e.combo->getValueStr(text));
  EXPECT_STREQ(text, "typed");
  e.combo->setValue(1);
  EXPECT_EQ(e.s.fin(e.combo, "text"), "opt1") << "the option's text, no clone";
  EXPECT_EQ(e.cb.clone(e.combo), nullptr);
  // Typing clears the selection (the box's own "change_value"): the text is still its value.
  e.combo->behaviours[0]->onEvent(e.combo, EV_CHANGE_VALUE, e.combo, nullptr, 1);
  EXPECT_EQ(sel(e.combo), -1);
  EXPECT_EQ(e.s.takeEvents(), "select@combo change_value@combo");
  text = nullptr;
  EXPECT_TRUE(e.combo->getValueStr(text));
  EXPECT_STREQ(text, "opt1");
  int index = 0;
  EXPECT_TRUE(e.combo->getValue(index));
  EXPECT_EQ(index, -1);
}

TEST(GuiBhvComboBox, TheFreeObjectsAreHeldWeaklyAndDetachRestoresEverything)
{
  ComboFixture f(combo_scene());
  Object *combo = f.combo;
  // Opening and closing twice, then detaching: each option keeps exactly its saved levels.
  for (int i = 0; i < 2; i++)
  {
    f.cb.openList(combo);
    f.s.frame();
    ASSERT_TRUE(f.open());
    f.cb.closeList(combo);
    f.s.frame();
  }
  f.cb.openList(combo);
  f.s.frame();
  const ObjGuard lb(f.list());
  const ObjGuard button(f.cb.button(combo));
  combo->setBehaviour(nullptr);
  combo->markForApply();
  f.s.frame();
  f.s.frame();
  EXPECT_TRUE(combo->behaviours.empty());
  EXPECT_FALSE(lb.alive()) << "the list box was freed";
  EXPECT_FALSE(button.alive());
  EXPECT_FALSE(f.s.errors.has("no props to pop"));
  for (Object *o : combo->children)
  {
    EXPECT_EQ(o->parent, combo);
    EXPECT_EQ(f.s.own(o, "display"), "") << "the option's own properties before the box";
    EXPECT_EQ(f.s.own(o, "value"), "");
  }
  EXPECT_EQ(f.s.own(combo->children[2], "selected"), "yes");

  // A button the scene freed behind the box's back is simply gone for it.
  ComboFixture g(combo_scene());
  Object *b = g.cb.button(g.combo);
  g.s.scene->unregisterObject(b);
  g.s.frame();
  EXPECT_EQ(g.cb.button(g.combo), nullptr);
  g.s.click(50, 20);
  EXPECT_TRUE(g.open()) << "a click on the box itself still opens it";
  g.s.tap("Esc");
  EXPECT_FALSE(g.open());
}

TEST(GuiBhvComboBox, TheBoxFitsItsLargestOption)
{
  // The box takes the largest option's size plus its paddings.
  ComboFixture f(R"(
combo{ id:t="combo"; behaviour:t="dropdown-select"; position:t="absolute"; pos:t="10,10"; padding:t="3,2,5,4";
  option{ id:t="a"; text:t="a"; size:t="40,18"; }
  option{ id:t="b"; text:t="b"; size:t="90,16"; selected:t="yes"; }
}
)");
  Object *combo = f.combo;
  EXPECT_EQ(combo->dynProps.getInt(PROP_WIDTH, -1), 90 + 3 + 5);
  EXPECT_EQ(combo->dynProps.getInt(PROP_HEIGHT, -1), 18 + 2 + 4);
  ASSERT_TRUE(combo->re);
  EXPECT_EQ(combo->re->w, 98);
  EXPECT_EQ(combo->re->h, 24);

  // The first pass (its key set to 1) turns the options kept out of the layout into hidden
  // ones; the option drop box passes its own key.
  combo->dynProps.setInt(get_name_id("combo_box_elemnt_first_recalc"), 1);
  f.s.frame();
  EXPECT_EQ(f.s.own(combo->children[0], "display"), "hide");
  EXPECT_FALSE(combo->dynProps.has(get_name_id("combo_box_elemnt_first_recalc")));
  const int key = add_name_id("test_first_recalc_key");
  combo->dynProps.setInt(key, 1);
  combo->children[1]->setPropKeyword(PROP_DISPLAY, KW_NONE);
  combo->children[1]->markForApply();
  f.s.frame();
  ComboBoxBhv::fitToOptions(combo, key);
  EXPECT_FALSE(combo->dynProps.has(key));
  EXPECT_EQ(f.s.own(combo->children[1], "display"), "hide");
}

TEST(GuiBhvComboBox, TheRegisteredClass)
{
  BhvScene s;
  IBehaviour *b = find_behaviour_by_id(lookup_behaviour_id("dropdown-select"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b, &ComboBoxBhv::get());
  EXPECT_EQ(b->id, BHV_DROPDOWN_SELECT);
  EXPECT_EQ(b->eventMask, 0x619940FFu);
}
