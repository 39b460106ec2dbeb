// List boxes through the scene's input: selection by the pointer (the press record shared by
// every list), the keys as one table against the events and the selection they leave, access
// keys and events 31/32, the value commands, children inserted and removed (also from inside
// a handler of the list's own event), the equal extent and the item spreading of the layout.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestBehaviour.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Six items 20 pixels high from y = 10 (item k at 10 + 20k), the list at x 10..110: the items
// have no width of their own, the list's minimum gives them theirs.
std::string list_scene(const char *list_props = "", const char *item6_props = "")
{
  // list_props is spliced into the list's own properties and item6_props into the last item's,
  // index 5, so a test varies one thing and keeps the geometry that item_y() relies on.
  std::string s =
    "list{ id:t=\"list\"; behaviour:t=\"select\"; position:t=\"absolute\"; pos:t=\"10,10\"; min-width:t=\"100\"; ";
  s += list_props;
  s += "\n";
  for (int i = 0; i < 6; i++)
  {
    s += "  item{ id:t=\"i" + std::to_string(i) + "\"; text:t=\"item" + std::to_string(i) + "\"; height:t=\"20\"; ";
    if (i == 5)
      s += item6_props;
    s += "}\n";
  }
  s += "}\n";
  return s;
}

// -99 stands for "no selection stored": it is the default handed to getInt, and it differs from
// every index and from -1.
int sel(const Object *list) { return list->dynProps.getInt(PROP_ITEM_SEL, -99); }

// The indices of the children carrying own "selected".
std::string marks(const Object *list)
{
  // The digits are joined without a separator, which stays readable only while the indices are
  // below ten.
  std::string out;
  for (int64_t i = 0; i < list->children.size(); i++)
    if (list->children[i]->ownProps().getStr(PROP_SELECTED))
      out += std::to_string(i);
  return out;
}

// The vertical centre of item k: for k = 3 it is 10 + 60 + 10 = 80, halfway down the item that
// spans 70 to 90.
int item_y(int k) { return 10 + 20 * k + 10; }

// Loads a scene text, lets it settle for two frames and then empties both logs, so a test sees
// only the events and errors it causes itself.
struct ListFixture
{
  BhvScene s;
  Object *list = nullptr;
  explicit ListFixture(const std::string &text, const std::function<void()> &before_load = nullptr)
  {
    // Runs when the scene already exists but the text is not loaded yet, the moment at which a
    // test can install a behaviour that the text names.
    if (before_load)
      before_load();
    EXPECT_TRUE(s.load(text.c_str()));
    list = s.find("list");
    s.frame();
    s.frame();
    s.takeEvents();
    s.errors.entries.clear();
  }
  void focus()
  {
    // The events raised by gaining the focus are dropped, together with whatever a setup left in
    // the log before.
    s.scene->selectObject(list, false, false);
    s.frame();
    s.takeEvents();
  }
};
} // namespace

// The list hands values down to its items when it attaches and takes them back when it detaches;
// the test follows one list through both.
TEST(GuiBhvListBox, AttachNormalizesAndLinesTheItemsUp)
{
  ListFixture f(list_scene("font:t=\"small\"; color:t=\"#FF112233\"; itemInterval:t=\"4\";"));
  Object *list = f.list;
  ASSERT_TRUE(list && list->re);
  EXPECT_EQ(f.s.own(list, "flow"), "vertical") << "a list without flow becomes vertical";
  EXPECT_EQ(sel(list), -99) << "nothing selected";
  for (int k = 0; k < 6; k++)
  {
    Object *it = list->children[k];
    SCOPED_TRACE(k);
    EXPECT_EQ(f.s.own(it, "value"), "item" + std::to_string(k)) << "the text becomes the value";
    EXPECT_EQ(f.s.own(it, "font"), "small");
    EXPECT_EQ(f.s.own(it, "color"), "#FF112233");
    // The interval is stored on the item that follows the gap, so six items carry five intervals
    // of 4.
    EXPECT_EQ(it->lineN, k == 0 ? 0 : 4) << "the interval before every item but the first";
    EXPECT_TRUE(it->dynProps.stateFlags & OS_BHV_CHILD);
  }

  // The widest item gives every item its width.
  for (Object *it : list->children)
    EXPECT_EQ(it->re->w, 100);
  // Widening one item from 100 to 140 must reach the other five as well, both as their width
  // property and, checked on item 4, as the rectangle laid out.
  list->children[2]->setProp(PROP_WIDTH, "140");
  list->children[2]->markForApply();
  f.s.frame();
  f.s.frame();
  for (Object *it : list->children)
    EXPECT_EQ(it->dynProps.getInt(PROP_WIDTH, -1), 140);
  EXPECT_EQ(list->children[4]->re->w, 140);

  // Detaching gives the items back their own properties.
  list->setBehaviour(nullptr);
  // The behaviour is cleared on the object and the frame after the mark carries out the detach, so
  // the items are inspected only after it.
  list->markForApply();
  f.s.frame();
  EXPECT_EQ(f.s.own(list->children[0], "font"), "");
  EXPECT_EQ(f.s.own(list->children[0], "value"), "");
  EXPECT_FALSE(list->children[0]->dynProps.stateFlags & OS_BHV_CHILD);
  // The items' properties are pushed by the attach and popped by the detach; a pop without its
  // push would log this error.
  EXPECT_FALSE(f.s.errors.has("no props to pop"));
}

TEST(GuiBhvListBox, AStoredSelectionOrAMarkedItemIsKeptAndOwed)
{
  struct Case
  {
    const char *what;
    const char *listProps;
    const char *itemProps; // of the last item
    int want;
    const char *wantMarks;
  } cases[] = {
    {"none", "", "", -99, ""},
    {"the last item marked", "", "selected:t=\"yes\";", 5, "5"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // The fixture has already run its frames when the checks begin, so a select owed from the
    // attach has been delivered and its pending flag is down.
    ListFixture f(list_scene(c.listProps, c.itemProps));
    EXPECT_EQ(sel(f.list), c.want);
    EXPECT_EQ(marks(f.list), c.wantMarks);
    EXPECT_FALSE(f.list->dynProps.stateFlags & OS_PENDING_SELECT) << "delivered by a layout";
  }
}

// Each row works on a new list without a selection, so -99 at the end means that the input
// selected nothing.
TEST(GuiBhvListBox, MouseSelection)
{
  struct Case
  {
    const char *what;
    std::function<void(ListFixture &)> input;
    int wantSel;
    const char *events;
  } cases[] = {
    {"press and release on item 3", [](ListFixture &f) { f.s.click(50, item_y(3)); }, 3, "select@list click@list"},
    {"press on item 1, release on item 2: nothing, the record keeps item 1",
      [](ListFixture &f) {
        // A release selects only over the item the press record names. The first release, over
        // item 2, neither selects nor clears the record, which is why the second one needs no
        // press of its own.
        f.s.move(50, item_y(1));
        f.s.press();
        f.s.move(50, item_y(2));
        f.s.release();
        // The record still names item 1: a release over it now selects it.
        f.s.move(50, item_y(1));
        f.s.release();
      },
      1, "select@list click@list"},
    {"a disabled item",
      [](ListFixture &f) {
        // The frame between disabling and clicking lets the new state take effect before the
        // pointer arrives.
        f.list->children[5]->enable(false);
        f.s.frame();
        f.s.click(50, item_y(5));
      },
      -99, ""},
    {"a double click selects on its press and reports on its release",
      [](ListFixture &f) { f.s.doubleClick(50, item_y(2)); }, 2, "select@list click@list dbl_click@list"},
    {"the right button over an item", [](ListFixture &f) { f.s.click(50, item_y(2), 1); }, -99, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ListFixture f(list_scene());
    c.input(f);
    EXPECT_EQ(sel(f.list), c.wantSel);
    EXPECT_EQ(f.s.takeEvents(), c.events);
  }
}

TEST(GuiBhvListBox, APressOnASecondListReplacesTheSharedRecord)
{
  BhvScene s;
  std::string two = list_scene();
  std::string second = list_scene();
  // The second list to the right, its ids prefixed.
  for (size_t p = second.find("id:t=\""); p != std::string::npos; p = second.find("id:t=\"", p + 7))
    second.insert(p + 6, "b");
  // The search finds the list's own position first. Moved to x = 200 and 100 wide, the second list
  // has x = 250 at its middle and does not overlap the first, which ends at 110.
  second.replace(second.find("10,10"), 5, "200,10");
  two += second;
  ASSERT_TRUE(s.load(two.c_str()));
  s.frame();
  s.frame();
  Object *a = s.find("list"), *b = s.find("blist");
  ASSERT_TRUE(a && b);
  s.takeEvents();
  // Press on A's item 1 and, before its release, on B's item 2 (the list box's press operation
  // as the scene calls it for a second button): the record now names B. A release over A gives
  // nothing, the release over B selects there.
  s.move(50, item_y(1));
  s.press();
  // The one behaviour object is called for both lists below: the list is passed with each call,
  // while the press record is common to them.
  IBehaviour *lb = b->behaviours[0];
  // The fourth argument is false for a press and true for a release.
  EXPECT_EQ(lb->onMouseLeft(b, 250, item_y(2), false, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(lb->onMouseLeft(a, 50, item_y(1), true, 0), 0) << "A's release is not A's any more";
  EXPECT_EQ(sel(a), -99);
  EXPECT_EQ(lb->onMouseLeft(b, 250, item_y(2), true, 0), BR_TAKEN | BR_TAKEN_GO_ON);
  EXPECT_EQ(sel(b), 2);
  EXPECT_EQ(s.takeEvents(), "select@blist click@blist");
  // The direct calls did not move the scene's pointer, so this release still lands on A's item 1.
  // It finds no record for A and leaves the selection empty.
  s.release();
  EXPECT_EQ(sel(a), -99);
}

// Each row lists the exact order of events, since a wrap event must come before the select that
// may follow it. Whether a select follows at all depends on the selection moving, on
// always-send-select or on the activation key.
TEST(GuiBhvListBox, KeysAgainstEventsAndSelection)
{
  struct Case
  {
    const char *what;
    const char *listProps;
    std::function<void(ListFixture &)> setup;
    std::function<void(ListFixture &)> input;
    int wantSel;
    const char *events;
  } cases[] = {
    {"Down over a disabled item", "",
      [](ListFixture &f) {
        // From item 1 the step passes over the disabled item 2 and lands on 3.
        f.list->setValue(1);
        f.list->children[2]->enable(false);
      },
      [](ListFixture &f) { f.s.tap("Down"); }, 3, "select@list"},
    {"Down on the last: the wrap event, the same item again, no select", "", [](ListFixture &f) { f.list->setValue(5); },
      [](ListFixture &f) { f.s.tap("Down"); }, 5, "wrap_down@list"},
    {"Down on the last with always-send-select", "always-send-select:t=\"yes\";",
      [](ListFixture &f) { f.list->setValue(5); }, [](ListFixture &f) { f.s.tap("Down"); }, 5, "wrap_down@list select@list"},
    {"Down without a selection takes the first", "", nullptr, [](ListFixture &f) { f.s.tap("Down"); }, 0, "select@list"},
    {"Up on the first", "", [](ListFixture &f) { f.list->setValue(0); }, [](ListFixture &f) { f.s.tap("Up"); }, 0,
      "wrap_up@list"},
    {"Up without a selection takes the last", "", nullptr, [](ListFixture &f) { f.s.tap("Up"); }, 5, "select@list"},
    {"Left on a vertical list", "", [](ListFixture &f) { f.list->setValue(2); }, [](ListFixture &f) { f.s.tap("Left"); }, 2,
      "wrap_left@list"},
    {"Right on a horizontal list moves on", "flow:t=\"horizontal\";", [](ListFixture &f) { f.list->setValue(2); },
      [](ListFixture &f) { f.s.tap("Right"); }, 3, "select@list"},
    {"Down on a horizontal list", "flow:t=\"horizontal\";", [](ListFixture &f) { f.list->setValue(2); },
      [](ListFixture &f) { f.s.tap("Down"); }, 2, "wrap_down@list"},
    {"Enter: its press does nothing, its release selects and activates", "", [](ListFixture &f) { f.list->setValue(4); },
      [](ListFixture &f) {
        // Split into press and release so that the empty log between them shows which half acts;
        // tap() would hide that.
        f.s.keyDown("Return");
        EXPECT_EQ(f.s.takeEvents(), "");
        f.s.keyUp("Return");
      },
      4, "select@list dbl_click@list"},
    {"Home and End skip disabled items", "",
      [](ListFixture &f) {
        f.list->children[0]->enable(false);
        f.list->children[5]->enable(false);
      },
      [](ListFixture &f) {
        // With both ends disabled, End stops at 4 and Home at 1. The selection after End is
        // checked here because the row's wantSel covers just the last key.
        f.s.tap("End");
        EXPECT_EQ(sel(f.list), 4);
        f.s.tap("Home");
      },
      1, "select@list select@list"},
    {"every item disabled: nothing is selected", "",
      [](ListFixture &f) {
        for (Object *c : f.list->children)
          c->enable(false);
      },
      [](ListFixture &f) {
        // The two arrows still report a wrap when they find no enabled item, whereas Home and End
        // raise nothing, so four keys leave two events.
        f.s.tap("Down");
        f.s.tap("Home");
        f.s.tap("End");
        f.s.tap("Up");
      },
      -99, "wrap_down@list wrap_up@list"},
    {"the cancel key raises cancel_edit on its release", "shortcutCancel:t=\"Esc\";", nullptr,
      [](ListFixture &f) { f.s.tap("Esc"); }, -99, "cancel_edit@list"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    ListFixture f(list_scene(c.listProps));
    if (c.setup)
      c.setup(f);
    f.s.frame();
    // Has to follow the setup: setValue raises a select of its own, and focus() clears it from the
    // log before the key under test.
    f.focus();
    c.input(f);
    EXPECT_EQ(sel(f.list), c.wantSel);
    EXPECT_EQ(f.s.takeEvents(), c.events);
  }
}

// Calls the behaviour directly to see its return codes, which the scene's input path does not
// show. The first half uses a list without children, the second the usual six items.
TEST(GuiBhvListBox, ShortcutResultsAndAnEmptyList)
{
  BhvScene s;
  ASSERT_TRUE(s.load("list{ id:t=\"list\"; behaviour:t=\"select\"; size:t=\"100,100\"; }"));
  Object *list = s.find("list");
  IBehaviour *lb = list->behaviours[0];
  // The list's shortcut property holds a hotkey number, not a key; the scene that issued the
  // number turns it into the combination onShortcut expects.
  auto combo = [&](const char *name) { return s.scene->getHotkeyMainCombo(list->dynProps.getInt(get_name_id(name), -1)); };
  EXPECT_EQ(lb->onShortcut(list, combo("shortcutHome"), true), BR_SHORTCUT_STOP) << "Home on an empty list";
  EXPECT_EQ(lb->onShortcut(list, combo("shortcutActivate"), false), BR_SHORTCUT_STOP);
  EXPECT_EQ(lb->onEvent(list, EV_SELECT_FIRST, nullptr, nullptr, 0), BR_TAKEN);
  // Down finds nothing to select in an empty list but still reports the wrap, as it does when
  // every item is disabled.
  EXPECT_EQ(lb->onShortcut(list, combo("shortcutDown"), true), BR_SHORTCUT_STOP);
  EXPECT_EQ(s.takeEvents(), "wrap_down@list");
  EXPECT_EQ(sel(list), -99);

  ListFixture f(list_scene());
  list = f.list;
  // Fetched again for the new list, because the second fixture's scene registers the standard
  // behaviours anew.
  lb = list->behaviours[0];
  // A second lookup is needed: combo asks the first scene, while list, captured by reference, now
  // points into the second one, whose hotkey numbers belong to its own table.
  auto combo2 = [&](
                  const char *name) { return f.s.scene->getHotkeyMainCombo(list->dynProps.getInt(get_name_id(name), -1)); };
  list->setValue(1);
  f.s.takeEvents();
  EXPECT_EQ(lb->onShortcut(list, combo2("shortcutActivate"), true), BR_TAKEN) << "the press of Enter";
  EXPECT_EQ(f.s.takeEvents(), "");
  EXPECT_EQ(lb->onShortcut(list, combo2("shortcutActivate"), false), BR_SHORTCUT_STOP);
  EXPECT_EQ(f.s.takeEvents(), "select@list dbl_click@list");
  // The release of an arrow is reported as taken although nothing moves, so the selection stays at
  // 1.
  EXPECT_EQ(lb->onShortcut(list, combo2("shortcutDown"), false), BR_TAKEN) << "arrows act on the press";
  EXPECT_EQ(sel(list), 1);
  // Events 31 and 32: the first and the last enabled item.
  list->children[5]->enable(false);
  // Item 5 is disabled, so the last enabled item is 4.
  EXPECT_EQ(lb->onEvent(list, EV_SELECT_LAST, nullptr, nullptr, 0), BR_TAKEN);
  EXPECT_EQ(sel(list), 4);
  EXPECT_EQ(lb->onEvent(list, EV_SELECT_FIRST, nullptr, nullptr, 0), BR_TAKEN);
  EXPECT_EQ(sel(list), 0);
  // A click event sent to the list is not one it handles, and the answer is 0.
  EXPECT_EQ(lb->onEvent(list, EV_CLICK, nullptr, nullptr, 0), 0);
}

TEST(GuiBhvListBox, AccessKeysStepThroughEnabledItems)
{
  // With item 1 disabled the next key walks 0, 2, 3 from an empty selection and the previous key
  // walks back 2, 0. At the first item a further step keeps 0 instead of wrapping to the end.
  ListFixture f(list_scene("accesskeyNext:t=\"N\"; accesskeyPrev:t=\"P\";"));
  f.list->children[1]->enable(false);
  f.s.frame();
  const char *keys[] = {"N", "N", "N", "P", "P", "P"};
  const int want[] = {0, 2, 3, 2, 0, 0};
  for (int i = 0; i < 6; i++)
  {
    SCOPED_TRACE(i);
    f.s.tap(keys[i]);
    EXPECT_EQ(sel(f.list), want[i]);
  }
}

// All rows run on the same list in order, so a refused command is recognised by wantSel repeating
// what the row before left: 2 after the first set, 4 after the one by text.
TEST(GuiBhvListBox, ValueCommands)
{
  ListFixture f(list_scene());
  Object *list = f.list;
  list->children[3]->enable(false);
  // Item 4 now shares its value with item 1, which gives the lookup by text two candidates.
  list->children[4]->setProp(PROP_VALUE, "item1");
  list->children[4]->markForApply();
  f.s.frame();
  f.s.takeEvents();
  IBehaviour *lb = list->behaviours[0];
  struct Case
  {
    const char *what;
    int cmd, type;
    int arg;
    const char *text;
    bool want;
    int wantSel;
    const char *warning;
  } cases[] = {
    {"set an index", CMD_SET_VALUE, VT_INT, 2, nullptr, true, 2, nullptr},
    {"set a disabled index", CMD_SET_VALUE, VT_INT, 3, nullptr, false, 2, nullptr},
    {"set an index out of range", CMD_SET_VALUE, VT_INT, 6, nullptr, false, 2, "error in index of children"},
    {"set -1", CMD_SET_VALUE, VT_INT, -1, nullptr, false, 2, "error in index of children"},
    {"two children of one value: the later", CMD_SET_VALUE, VT_TEXT, 0, "item1", true, 4, nullptr},
    {"a value no child has", CMD_SET_VALUE, VT_TEXT, 0, "nothing", false, 4, nullptr},
    {"a disabled child's value", CMD_SET_VALUE, VT_TEXT, 0, "item3", false, 4, nullptr},
    {"scroll commands are not the list's", CMD_SHOW_CHILD, VT_INT, 0, nullptr, false, 4, nullptr},
    {"a refresh", CMD_REFRESH, VT_BOOL, 1, nullptr, true, 4, nullptr},
    {"an unknown command", 77, VT_INT, 0, nullptr, false, 4, "unsupported cmd: 77, type: 1"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    f.s.errors.entries.clear();
    int v = c.arg;
    // A text is passed as the pointer itself, other types as the address of an int, so v must live
    // until the command returns.
    void *data = c.type == VT_TEXT ? (void *)c.text : (void *)&v;
    EXPECT_EQ(lb->command(list, c.cmd, c.type, data), c.want);
    EXPECT_EQ(sel(list), c.wantSel);
    if (c.warning)
    {
      EXPECT_TRUE(f.s.errors.has(c.warning, REPORT_WARNING));
    }
    else
    {
      // A refusal without an expected warning has to be silent, so a disabled item or an unknown
      // value must not log anything.
      EXPECT_EQ(f.s.errors.count("behaviour:", REPORT_WARNING), 0);
    }
  }
  // Only the two commands that changed the selection raised a select; the refusals and the refresh
  // added none.
  EXPECT_EQ(f.s.takeEvents(), "select@list select@list");
  int got = -5;
  EXPECT_TRUE(list->getValue(got));
  EXPECT_EQ(got, 4);
  const char *text = nullptr;
  EXPECT_TRUE(list->getValueStr(text));
  EXPECT_STREQ(text, "item1");
  // Writes the index straight into the property, past the command that would have refused it, to
  // reach the check on reading: 9 is beyond the six children.
  list->dynProps.setInt(PROP_ITEM_SEL, 9);
  f.s.errors.entries.clear();
  EXPECT_FALSE(lb->command(list, CMD_GET_VALUE, VT_TEXT, &text));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'select' error in children index", REPORT_WARNING));
}

namespace
{
// A holder whose behaviour records the list's "select" and "activate" (parent-first mode).
struct ParentFixture
{
  // Declared before f and therefore destroyed after it, since the scene may still call the probe
  // while it is torn down.
  vxgui_test::TestBehaviour parent{"listParentProbe", BM_COMMAND};
  std::unique_ptr<ListFixture> f;
  explicit ParentFixture(const char *list_props, int answer = 0)
  {
    // The answer is given to every event, so it decides for a whole test whether the holder takes
    // what the list sends (BR_TAKEN) or lets it go on to the scene (0).
    parent.answerAlways("onEvent", answer);
    std::string text =
      "holder{ id:t=\"holder\"; behaviour:t=\"listParentProbe\"; size:t=\"400,400\";\n" + list_scene(list_props) + "}\n";
    // The scene registers the standard behaviours afresh: the probe joins them after that.
    f = std::make_unique<ListFixture>(text, [this] { EXPECT_TRUE(parent.install()); });
    parent.clearCalls();
  }
  ~ParentFixture() { f.reset(); }
  // "event:extra:param-is-source" of each "select" and "activate" the holder got.
  std::string events()
  {
    std::string out;
    for (const vxgui_test::BhvCall &c : parent.callsOf("onEvent"))
    {
      // Other events that reach the holder are left out, so the expected texts hold nothing but
      // selections and activations.
      if (c.a != EV_SELECT && c.a != EV_ACTIVATE)
        continue;
      if (!out.empty())
        out += ' ';
      out += std::to_string(c.a) + ":" + std::to_string(c.b) + (c.data ? ":item" : ":null");
    }
    // Reading also empties the record, so each call reports what came since the previous one; some
    // tests call it just for that.
    parent.clearCalls();
    return out;
  }
};
} // namespace

// Two notify modes with opposite answers: in the first the holder declines and the scene gets its
// events as usual, in the second it takes them and the scene's log must stay empty.
TEST(GuiBhvListBox, ParentFirstRouting)
{
  {
    SCOPED_TRACE("notify ~: the pointer asks the parent first, the keys go to the scene");
    ParentFixture p("notify:t=\"~~\";"); // "~" escapes in scene texts
    ListFixture &f = *p.f;
    f.s.click(50, item_y(2));
    EXPECT_EQ(p.events(), "3:1:item") << "select, reason 1";
    EXPECT_EQ(f.s.takeEvents(), "select@list click@list") << "the parent did not take it";
    f.focus();
    f.s.tap("Down");
    EXPECT_EQ(p.events(), "");
    EXPECT_EQ(f.s.takeEvents(), "select@list");
  }
  {
    SCOPED_TRACE("notify #, the parent takes it: no scene select; activation goes to the parent");
    ParentFixture p("notify:t=\"#\";", BR_TAKEN);
    ListFixture &f = *p.f;
    f.focus();
    f.s.tap("Down");
    EXPECT_EQ(p.events(), "3:1:item");
    EXPECT_EQ(f.s.takeEvents(), "");
    f.s.tap("Return");
    // One Enter gives the holder a select (3) and then an activation (4), the same order the scene
    // sees as select and dbl_click when no parent is involved.
    EXPECT_EQ(p.events(), "3:1:item 4:1:item");
    EXPECT_EQ(f.s.takeEvents(), "");
  }
}

// The selection is an index, so a change before it must shift the number while the item stays the
// same. The steps build on each other: the selection goes 2, 3, 3, 2, 2, 1 and then none.
TEST(GuiBhvListBox, InsertionsAndRemovalsKeepTheSelectedItemAndOweASelect)
{
  ParentFixture p("notify:t=\"#\";", BR_TAKEN);
  ListFixture &f = *p.f;
  Object *list = f.list;
  list->setValue(2);
  // Kept as a pointer, because the index alone could be right by number and still name another
  // item.
  Object *was = list->children[2];
  f.s.frame();
  p.events();
  f.s.takeEvents();

  struct Step
  {
    const char *what;
    // -1 appends, so -2 is the value that marks a step as a removal.
    int insertAt; // >= -1: a new item there; else removeAt is removed
    int removeAt;
    bool newSelected; // the new item carries "selected"
    int wantSel;      // -99 none
    const char *owed; // what the holder hears at the next layout
  } steps[] = {
    {"inserted before the selection", 0, 0, false, 3, "3:3:null"},
    {"appended after it", -1, 0, false, 3, ""},
    {"removed before it", -2, 1, false, 2, "3:3:null"},
    {"removed after it", -2, 5, false, 2, ""},
    {"a selected item inserted takes the selection", 1, 0, true, 1, "3:3:null"},
    {"the selected item removed: none", -2, 1, false, -99, ""},
  };
  for (const Step &st : steps)
  {
    SCOPED_TRACE(st.what);
    int64_t before = list->children.size();
    if (st.insertAt >= -1)
    {
      Object *c = f.s.scene->createObject(nullptr);
      c->setProp(PROP_TEXT, "new");
      c->setProp(PROP_HEIGHT, "20");
      if (st.newSelected)
        c->setPropKeyword(PROP_SELECTED, KW_YES);
      f.s.scene->onChildAdded(list, c, st.insertAt);
      EXPECT_EQ(list->children.size(), before + 1);
      EXPECT_EQ(f.s.own(c, "value"), "new");
    }
    else
    {
      EXPECT_TRUE(f.s.scene->removeChildAt(list, st.removeAt));
      EXPECT_EQ(list->children.size(), before - 1);
    }
    // Checked before the frame: the index is corrected at once, and only the notification waits
    // for the layout.
    EXPECT_EQ(sel(list), st.wantSel);
    if (st.wantSel >= 0 && !st.newSelected)
    {
      EXPECT_EQ(list->children[st.wantSel], was) << "the same item stays selected";
    }
    // From here on the newly inserted item is the one that later steps must keep selected.
    if (st.newSelected)
      was = list->children[st.wantSel];
    f.s.frame();
    // Reason 3 with a null parameter tells the holder of a shifted index. Steps that leave the
    // index alone owe nothing, and neither does removing the selected item.
    EXPECT_EQ(p.events(), st.owed);
    EXPECT_EQ(list->behaviours.size(), 1) << "the list did it itself, staying attached";
  }
  EXPECT_EQ(marks(list), "") << "no item keeps a selected mark";

  f.s.errors.entries.clear();
  // An index beyond the children still returns true; the warning is the only sign that nothing
  // could be removed.
  EXPECT_TRUE(f.s.scene->removeChildAt(list, 17));
  EXPECT_TRUE(f.s.errors.has("behaviour: 'select' error in removing children index", REPORT_WARNING));
  // Emptying the list has to leave no selection behind, or the stored index would point at a
  // missing child.
  EXPECT_TRUE(f.s.scene->deleteChildren(list));
  EXPECT_TRUE(list->children.empty());
  EXPECT_EQ(sel(list), -99);
}

TEST(GuiBhvListBox, AnItemRemovedByAHandlerOfTheListsOwnEventIsFreedAfterTheCall)
{
  // The "select" handler removes the clicked item: the list goes on to ask its behaviours to
  // show the item and raises "click" after it, so the item must outlive the call.
  ListFixture f(list_scene());
  Object *list = f.list;
  // The guard follows the object's lifetime without keeping it alive, so it can tell "out of the
  // list" from "freed".
  const ObjGuard watch(list->children[3]);
  // Runs inside the event, while the list's own click handling is still on the stack; the removal
  // therefore happens in the middle of that call.
  f.s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &e, Object *o) {
    if (e.name == "select" && o == list)
      f.s.scene->removeChildAt(list, 3);
  };
  f.s.click(50, item_y(3));
  // Taken off before the second half, which removes its item by hand.
  f.s.userEvents.hook = nullptr;
  EXPECT_EQ(f.s.takeEvents(), "select@list click@list");
  EXPECT_EQ(list->children.size(), 5) << "out of the list at once";
  EXPECT_EQ(sel(list), -99) << "the selection went with it";
  f.s.frame();
  EXPECT_FALSE(watch.alive()) << "freed by the next act";

  // Removed between its press and its release: the press record does not keep it.
  f.s.move(50, item_y(1));
  f.s.press();
  Object *second = list->children[1];
  const ObjGuard w2(second);
  EXPECT_TRUE(f.s.scene->removeChildAt(list, 1));
  EXPECT_FALSE(w2.alive()) << "outside any list call it goes at once";
  // The press named an item that no longer exists, so the release at the same place neither
  // selects nor raises an event.
  f.s.release();
  EXPECT_EQ(sel(list), -99);
  EXPECT_EQ(f.s.takeEvents(), "");
}

TEST(GuiBhvListBox, FocusNotificationsAndTheRightButton)
{
  ListFixture f(list_scene("disableFocusParent:t=\"yes\";"));
  Object *list = f.list;
  IBehaviour *lb = list->behaviours[0];
  // Gaining and losing the focus by a child both count as handled, and each raises one set_focus
  // on the list.
  EXPECT_EQ(lb->onFocusNotify(list, list->children[0], BM_FOCUS_GOT), BR_HANDLED);
  EXPECT_EQ(lb->onFocusNotify(list, list->children[0], BM_FOCUS_LOST), BR_HANDLED);
  EXPECT_EQ(f.s.takeEvents(), "set_focus@list set_focus@list");
  // A right release while the list holds the capture with the pointer inside: "r_click" on the
  // item under it, with a byte 1 as its parameter.
  int byte = -1;
  f.s.userEvents.hook = [&](const vxgui_test::UserEventLog::Event &e, Object *) {
    if (e.name == "r_click" && e.param)
      byte = *static_cast<const uint8_t *>(e.param); // valid during the event only
  };
  // Without MF_CAPTURE_INSIDE the same call returns 0, as checked further down, so the flag
  // decides and not the position alone.
  EXPECT_EQ(lb->onMouseButton(list, 50, item_y(4), 2, true, MF_CAPTURE_INSIDE), BR_TAKEN);
  f.s.userEvents.hook = nullptr;
  // The event names the item under the pointer, not the list that received the button.
  const vxgui_test::UserEventLog::Event *e = f.s.userEvents.last("r_click");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->obj, "i4");
  EXPECT_EQ(byte, 1);
  EXPECT_EQ(lb->onMouseButton(list, 50, item_y(4), 2, true, 0), 0) << "not through the capture";
  EXPECT_EQ(lb->onMouseMove(list, 50, item_y(4), 0), BR_HANDLED);
  // Once the captured pointer is outside, the move is no longer the list's.
  EXPECT_EQ(lb->onMouseMove(list, 50, item_y(4), MF_CAPTURE_OUTSIDE), 0);
}

TEST(GuiBhvListBox, AHorizontalListGivesItsItemsOneHeight)
{
  // The items state a height of 20, but the list's minimum of 30 wins: the common height is
  // imposed on them just as a vertical list imposes its width.
  ListFixture f(list_scene("flow:t=\"horizontal\"; itemInterval:t=\"3\"; min-height:t=\"30\";"));
  Object *list = f.list;
  for (Object *it : list->children)
  {
    EXPECT_EQ(it->dynProps.getInt(PROP_HEIGHT, -1), 30);
    EXPECT_EQ(it->re->h, 30);
    EXPECT_EQ(f.s.own(it, "font"), "") << "only vertical lists hand their font on";
  }
  // The interval goes into the column offset here, where a vertical list uses the line offset;
  // again the first item gets none.
  EXPECT_EQ(list->children[0]->colN, 0);
  EXPECT_EQ(list->children[1]->colN, 3);
}

TEST(GuiBhvListBox, EverySelectionAsksTheListsBehavioursToShowTheItem)
{
  // A scroll box on the list answers command 17; a recording behaviour stands in for it.
  vxgui_test::TestBehaviour scroller("listScrollProbe", BM_COMMAND);
  // The extra behaviour property gives the list two behaviours, and the probe is installed before
  // the load because the text refers to it by name.
  ListFixture f(list_scene("behaviour:t=\"listScrollProbe\"; accesskeyNext:t=\"N\";"),
    [&] { EXPECT_TRUE(scroller.install()); });
  Object *list = f.list;
  ASSERT_EQ(list->behaviours.size(), 2);
  // The command passes the child itself, so it is looked up among the children to get an index. A
  // second request would add a digit, which means a single digit also proves that the list asked
  // once.
  auto shown = [&] {
    std::string out;
    for (const vxgui_test::BhvCall &c : scroller.callsOf("command"))
      if (c.a == CMD_SHOW_CHILD)
        for (int64_t i = 0; i < list->children.size(); i++)
          if (c.data == list->children[i])
            out += std::to_string(i);
    scroller.clearCalls();
    return out;
  };
  scroller.clearCalls();
  f.s.click(50, item_y(2));
  EXPECT_EQ(shown(), "2") << "the pointer";
  f.focus();
  f.s.tap("Down");
  EXPECT_EQ(shown(), "3") << "a key";
  // The access key moves on from 3, the item the arrow key selected.
  f.s.tap("N");
  EXPECT_EQ(shown(), "4") << "an access key";
  list->setValue(1);
  EXPECT_EQ(shown(), "1") << "a value command";
  IBehaviour *lb = find_behaviour_by_id(BHV_SELECT);
  lb->onEvent(list, EV_SELECT_LAST, nullptr, nullptr, 0);
  EXPECT_EQ(shown(), "5") << "event 32";
  // The request is meant for the other behaviours on the list, so the list box has to refuse it
  // when asked directly.
  EXPECT_FALSE(lb->command(list, CMD_SHOW_CHILD, VT_INT, list->children[0])) << "the list box itself does not answer it";
}

TEST(GuiBhvListBox, TheRegisteredClass)
{
  // Not used further: creating the scene is what registers the standard behaviours, so the lookup
  // below depends on it.
  BhvScene s;
  IBehaviour *b = find_behaviour_by_id(lookup_behaviour_id("select"));
  ASSERT_TRUE(b);
  EXPECT_EQ(b->id, BHV_SELECT);
  // Pins the whole mask at once, so adding or dropping a handled event shows up here and the
  // number has to be changed along with it.
  EXPECT_EQ(b->eventMask, 0x381b20b7u);
}
