// The option drop box: the selection at attach, the copy in the box, the drop button's
// enabling, value commands, options added and removed, the panel opened and closed (modal, the
// root blocked with "root-modal", the focus given back) and the option snapshots kept until
// the detach.
#include "internal/bhvOptionDropBox.h"
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>
#include <guiTestKit.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;
using vxgui_test::set_own;

namespace
{
// Test fixture: one scene holding one box under test. The button, the copy and the panel are
// looked up again on every call instead of being stored, because opening, closing and changes to
// the options make them come and go; null means there is none at the moment.
struct DropBox
{
  BhvScene s;
  Object *box = nullptr;
  IBehaviour *bhv = nullptr;

  // Options "One", "Two" ... ; selected: the indices whose option says "selected".
  DropBox(int options, std::vector<int> selected, const char *props = "")
  {
    // The box covers 10..110 by 10..30, so the tests' click at (20, 15) lands inside it.
    std::string t = "box{ id:t=\"box\"; behaviour:t=\"dropright-select\"; position:t=\"absolute\"; pos:t=\"10,10\";"
                    " size:t=\"100,20\"; ";
    t += props;
    static const char *const names[] = {"One", "Two", "Three", "Four", "Five"};
    for (int i = 0; i < options; i++)
    {
      t += " option{ id:t=\"";
      t += names[i];
      t += "\"; text:t=\"";
      t += names[i];
      t += "\"; size:t=\"60,20\"; ";
      // Goes through the whole list for each option, so several options can carry the mark; an
      // index with no option behind it is ignored.
      for (int k : selected)
        if (k == i)
          t += "selected:t=\"yes\"; ";
      t += "}";
    }
    t += " }";
    EXPECT_TRUE(s.load(t.c_str()));
    box = s.find("box");
    bhv = find_behaviour_by_id(BHV_DROPRIGHT_SELECT);
    s.layout();
  }
  Object *held(const char *name) const { return held_object(box, get_name_id(name)); }
  Object *button() const { return held("option_drop_box_elemnt_button"); }
  Object *copy() const { return held("option_drop_box_elemnt_selected"); }
  Object *panel() const { return held(":option_drop_box_elemnt_billet"); }
  // Looks only at the direct children of the panel's first child and compares their own "id";
  // gives null while the box is closed or when nothing matches.
  Object *panelChild(const char *id) const
  {
    Object *p = panel();
    if (!p || p->children.empty())
      return nullptr;
    for (Object *c : p->children[0]->children)
      if (s.own(c, "id") == id)
        return c;
    return nullptr;
  }
  // The list has no id to search by here, so it is taken by position: the fourth child of the
  // panel's first child. The size check keeps index 3 in range.
  Object *list() const
  {
    Object *p = panel();
    return p && !p->children.empty() && p->children[0]->children.size() >= 4 ? p->children[0]->children[3] : nullptr;
  }
  // -99 stands for a missing property, which keeps "no selection" apart from any index the box
  // could store.
  int sel() const { return box->dynProps.getInt(PROP_ITEM_SEL, -99); }
  bool setOpen(bool on)
  {
    // The boolean travels as the address of a byte; the result is whether the command was
    // accepted, not whether the panel is now open.
    uint8_t b = on ? 1 : 0;
    return box->sendBhvCommand(CMD_SET_VALUE, VT_BOOL, &b);
  }
};
} // namespace

TEST(GuiBhvOptionDropBox, TheBoxAtAttachAndAfterCommands)
{
  struct Row
  {
    const char *what;
    int options;
    std::vector<int> selected;
    int wantSel;          // -99: none
    const char *wantCopy; // the copy's text, null: no copy
    bool buttonOn;
  } rows[] = {
    {"two options, the second selected", 2, {1}, 1, "Two", true},
    {"the first and the third selected: the third wins", 3, {0, 2}, 2, "Three", true},
    {"one option: the button is disabled", 1, {}, -99, nullptr, false},
    {"nothing selected", 3, {}, -99, nullptr, true},
  };
  for (const Row &r : rows)
  {
    SCOPED_TRACE(r.what);
    DropBox t(r.options, r.selected);
    EXPECT_TRUE(t.s.errors.has("attached ComboBox", REPORT_NOTE));
    EXPECT_EQ(t.sel(), r.wantSel);
    if (r.wantCopy)
    {
      // The copy is an object of its own: it carries the option's text but neither its "display"
      // nor its "selected", so it stays visible while the options themselves are hidden.
      ASSERT_NE(t.copy(), nullptr);
      EXPECT_EQ(t.s.own(t.copy(), "text"), r.wantCopy);
      EXPECT_EQ(t.s.own(t.copy(), "display"), "") << "the copy shows";
      EXPECT_EQ(t.s.own(t.copy(), "selected"), "");
    }
    else
      EXPECT_EQ(t.copy(), nullptr);
    for (Object *c : t.box->children)
    {
      EXPECT_EQ(t.s.own(c, "display"), "none");
      EXPECT_EQ(t.s.own(c, "value"), t.s.own(c, "text"));
    }
    // Only the row with options 0 and 2 both marked gets here: the later mark wins and the earlier
    // one is taken off the option.
    if (r.selected.size() == 2)
    {
      EXPECT_EQ(t.s.own(t.box->children[0], "selected"), "") << "the first loses its mark";
    }
    ASSERT_NE(t.button(), nullptr);
    EXPECT_EQ(!t.button()->isDisabled(), r.buttonOn);
    if (!r.buttonOn)
    {
      // Either outcome of the command passes as long as no panel appears; the click below then
      // tries the pointer's way in.
      EXPECT_FALSE(t.setOpen(true) && t.panel()) << "fewer than two options never open";
      t.s.click(20, 15);
      EXPECT_EQ(t.panel(), nullptr);
    }
  }

  DropBox t(3, {1});
  // Drops the events logged so far, so the comparisons below see only what the commands cause.
  t.s.takeEvents();
  // Three options give the indices 0 to 2, so 5 is refused with a warning. An unknown text,
  // further down, is accepted and yet changes nothing.
  int index = 5;
  EXPECT_FALSE(t.box->sendBhvCommand(CMD_SET_VALUE, VT_INT, &index));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'dropright-select' error in index of children", REPORT_WARNING));
  EXPECT_EQ(t.sel(), 1) << "nothing changes";
  const char *unknown = "Nine";
  EXPECT_TRUE(t.box->sendBhvCommand(CMD_SET_VALUE, VT_TEXT, (void *)unknown)) << "result 1";
  EXPECT_EQ(t.sel(), 1);
  EXPECT_EQ(t.s.takeEvents(), "") << "no \"select\"";
  const char *three = "Three";
  EXPECT_TRUE(t.box->sendBhvCommand(CMD_SET_VALUE, VT_TEXT, (void *)three));
  EXPECT_EQ(t.sel(), 2);
  EXPECT_EQ(t.s.takeEvents(), "select@box");
  EXPECT_EQ(t.s.own(t.copy(), "text"), "Three");
  // Reading a text takes the address of the pointer to fill, whereas setting one above passes the
  // text pointer itself.
  const char *value = nullptr;
  EXPECT_TRUE(t.box->sendBhvCommand(CMD_GET_VALUE, VT_TEXT, &value));
  EXPECT_STREQ(value, "Three");
  int out = -1;
  EXPECT_TRUE(t.box->sendBhvCommand(CMD_GET_VALUE, VT_INT, &out));
  EXPECT_EQ(out, 2);
}

TEST(GuiBhvOptionDropBox, OptionsAddedAndRemoved)
{
  DropBox t(3, {1});
  Object *n = t.s.scene->createObject(nullptr);
  set_own(n, {{"text", "New"}});
  // The options become New, One, Two, Three, so "Two" moves from index 1 to 2 and the selection
  // has to follow it.
  t.s.scene->onChildAdded(t.box, n, 0);
  EXPECT_EQ(t.sel(), 2) << "an option added at 0 moves the selection up";
  EXPECT_EQ(t.s.own(n, "display"), "none");
  EXPECT_EQ(t.s.own(n, "value"), "New");

  // The choice where the removal rule is open: an option below the selection moves it down,
  // so it keeps naming the same option.
  EXPECT_TRUE(t.s.scene->removeChildAt(t.box, 0));
  // Back to One, Two, Three: the index drops from 2 to 1 and still names "Two", as does the copy.
  EXPECT_EQ(t.sel(), 1);
  EXPECT_EQ(t.s.own(t.box->children[1], "text"), "Two");
  EXPECT_EQ(t.s.own(t.copy(), "text"), "Two");

  // Removes "Two" itself. The selection is cleared rather than passed to a neighbour; One and
  // Three remain.
  EXPECT_TRUE(t.s.scene->removeChildAt(t.box, 1));
  EXPECT_EQ(t.sel(), -99) << "the selected option removed: no selection";
  EXPECT_EQ(t.copy(), nullptr) << "and no copy";
  // Two options are left at this point, so the second operand is false and the button has to be
  // enabled.
  EXPECT_TRUE(t.button()->isDisabled() == false || t.box->children.size() < 2);
  EXPECT_TRUE(t.s.scene->removeChildAt(t.box, 0));
  EXPECT_TRUE(t.button()->isDisabled()) << "one option left";
  // Index 4 is past the single option left: the call still returns true, and the warning is the
  // only sign of the bad index.
  EXPECT_TRUE(t.bhv->onChildRemoved(t.box, 4));
  EXPECT_TRUE(t.s.errors.has("behaviour: 'dropright-select' error in removing children index", REPORT_WARNING));
  t.s.frame();
}

TEST(GuiBhvOptionDropBox, OpeningAcceptingAndCancelling)
{
  DropBox t(3, {1});
  t.s.takeEvents();
  t.s.click(20, 15);
  ASSERT_NE(t.panel(), nullptr) << "a release inside the box opens it";
  EXPECT_TRUE(option_drop_box_open(t.box)) << "the open mark";
  ASSERT_NE(t.list(), nullptr);
  EXPECT_EQ(t.s.own(t.list(), "tag"), "SlideListBox");
  EXPECT_EQ(t.list()->children.size(), 3);
  // While the panel is open the box's children still name the options, but each option's parent is
  // now on the list's side. Code that walks the box must not expect the parent to be the box.
  for (Object *c : t.box->children)
  {
    // On the list, or on the inner list its own behaviour shows them with.
    EXPECT_TRUE(c->parent == t.list() || (c->parent && c->parent->parent == t.list()));
    EXPECT_EQ(t.s.own(c, "display"), "");
  }
  EXPECT_EQ(t.s.own(t.box->children[1], "selected"), "yes");
  EXPECT_EQ(t.panel()->modalCounter, 0);
  t.s.frame();

  // Cancel: closed, the options hidden and back on the box, "cancel_edit".
  Object *cancel = t.panelChild("cancel");
  ASSERT_NE(cancel, nullptr);
  t.s.takeEvents();
  // The click is handed straight to the behaviour with the panel's button as the source. Cancel
  // answers BR_TAKEN, accept further down BR_HANDLED.
  EXPECT_EQ(t.bhv->onEvent(t.box, EV_CLICK, cancel, nullptr, 1), BR_TAKEN);
  EXPECT_EQ(t.panel(), nullptr);
  EXPECT_FALSE(option_drop_box_open(t.box)) << "the open mark goes with the panel";
  EXPECT_EQ(t.s.takeEvents(), "set_focus@box cancel_edit@box") << "the focus back on the box";
  for (Object *c : t.box->children)
  {
    EXPECT_EQ(c->parent, t.box);
    // After a close the options are hidden with "hide", while the attach hides them with "none"; a
    // check for hidden options has to know both.
    EXPECT_EQ(t.s.own(c, "display"), "hide");
  }
  EXPECT_EQ(t.sel(), 1);
  t.s.frame();

  // Accept takes the list's item: the list opens on the box's selection, and the item it
  // answers after a move is the new selection.
  EXPECT_TRUE(t.setOpen(true));
  ASSERT_NE(t.panel(), nullptr);
  t.s.frame();
  int at = -1;
  EXPECT_TRUE(t.list()->getValue(at));
  EXPECT_EQ(at, 1) << "the list shows the box's selection";
  int third = 2;
  // This moves only the list's own choice. The box's "select" comes with the accept, since the
  // events are emptied between the two.
  t.list()->sendBhvCommandAll(CMD_SET_VALUE, VT_INT, &third);
  t.s.frame();
  Object *accept = t.panelChild("accept");
  ASSERT_NE(accept, nullptr);
  t.s.takeEvents();
  EXPECT_EQ(t.bhv->onEvent(t.box, EV_CLICK, accept, nullptr, 1), BR_HANDLED);
  EXPECT_EQ(t.panel(), nullptr);
  EXPECT_EQ(t.sel(), 2);
  EXPECT_EQ(t.s.own(t.copy(), "text"), "Three");
  EXPECT_EQ(t.s.takeEvents(), "set_focus@box select@box");
  t.s.frame();

  // A button of another box is nobody's here.
  DropBox other(2, {0});
  // A second box in its own scene, also open, supplies an "accept" that looks the same but belongs
  // to another panel. The answer is 0 and this box's panel stays open.
  other.setOpen(true);
  Object *foreign = other.panelChild("accept");
  EXPECT_TRUE(t.setOpen(true));
  EXPECT_EQ(t.bhv->onEvent(t.box, EV_CLICK, foreign, nullptr, 1), 0);
  EXPECT_NE(t.panel(), nullptr);
  EXPECT_TRUE(t.setOpen(false));
  EXPECT_EQ(t.panel(), nullptr);
}

TEST(GuiBhvOptionDropBox, RootModalBlocksAndTheFocusComesBack)
{
  // Measures the root's counter with an ordinary open box, so the check below asks for exactly one
  // more block from "root-modal", whatever a plain opening adds by itself.
  int plain_open = 0;
  {
    DropBox p(2, {0});
    p.setOpen(true);
    plain_open = p.s.scene->root->modalCounter;
  }
  DropBox t(2, {0}, "root-modal:t=\"yes\";");
  Object *root = t.s.scene->root;
  int before = root->modalCounter;
  EXPECT_TRUE(t.setOpen(true));
  ASSERT_NE(t.panel(), nullptr);
  EXPECT_EQ(root->modalCounter, plain_open + 1) << "the root is blocked too";
  t.s.frame();
  EXPECT_TRUE(t.setOpen(false));
  // The count must return to its value before the opening; a block left over would keep the root
  // blocked after the close.
  EXPECT_EQ(root->modalCounter, before);
  EXPECT_EQ(t.s.scene->selObj, t.box) << "the focus is back on the box";
}

// Every close restores the options from a snapshot of their own, so the one taken at attach
// is still there for the detach.
TEST(GuiBhvOptionDropBox, OpenTwiceThenDetachRestoresEveryOption)
{
  DropBox t(3, {2});
  // Two rounds, because a close that used up the snapshot from the attach would leave nothing for
  // the later ones or for the detach.
  for (int round = 0; round < 2; round++)
  {
    EXPECT_TRUE(t.setOpen(true));
    t.s.frame();
    t.s.frame();
    EXPECT_TRUE(t.setOpen(false));
    t.s.frame();
  }
  // Opened a third time, so the detach finds the options on the list and has to bring them back to
  // the box as well as restore their properties.
  EXPECT_TRUE(t.setOpen(true));
  t.s.frame();
  // Detached while open.
  t.box->setBehaviour("");
  t.s.scene->detachBehaviours(t.box);
  EXPECT_FALSE(t.s.errors.has("no props to pop"));
  for (Object *c : t.box->children)
  {
    // The properties are again those of the markup: no "display" or "value" of their own, and
    // "selected" on the third option only.
    EXPECT_EQ(c->parent, t.box);
    EXPECT_EQ(t.s.own(c, "display"), "") << "as before the attach";
    EXPECT_EQ(t.s.own(c, "value"), "");
  }
  EXPECT_EQ(t.s.own(t.box->children[2], "selected"), "yes");
  EXPECT_FALSE(t.box->dynProps.has(get_name_id("option_drop_box_elemnt_button")));
  t.s.frame();
  t.s.frame();
}

TEST(GuiBhvOptionDropBox, TheSizingSeam)
{
  // The box takes its options' size through the pointer; a replacement is called instead.
  static int calls = 0;
  OptionDropBoxFitFn saved = option_drop_box_fit_to_options;
  // The pointer is a plain function pointer, so the lambda cannot capture; the counter is static
  // for that reason.
  option_drop_box_fit_to_options = [](IBehaviour *, Object *) { calls++; };
  {
    DropBox t(2, {0});
    t.s.layout();
  }
  // The pointer is shared by all boxes, so it is put back before the check and before the next box
  // is built, which needs the real sizing.
  option_drop_box_fit_to_options = saved;
  EXPECT_GT(calls, 0);

  BhvScene s;
  // The box has no "size", so it has to come from the options: width 80 + 2 + 2 = 84 from the
  // second, height 20 + 2 + 2 = 24 from the first. Each direction takes its own maximum.
  ASSERT_TRUE(s.load("box{ id:t=\"box\"; behaviour:t=\"dropright-select\"; position:t=\"absolute\"; padding:t=\"2\";"
                     " option{ text:t=\"a\"; size:t=\"60,20\"; } option{ text:t=\"b\"; size:t=\"80,10\"; } }"));
  s.layout();
  Object *box = s.find("box");
  ASSERT_NE(box->re, nullptr);
  EXPECT_EQ(box->re->w, 84) << "the widest option and the paddings";
  EXPECT_EQ(box->re->h, 24);
}
