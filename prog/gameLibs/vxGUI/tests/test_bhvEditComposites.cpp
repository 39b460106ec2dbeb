// The edit+spin and edit+slider composites: the number check and its rollback (to the attach
// text on the first bad keystroke), clamping when editing ends, keys and the wheel over the
// edit part, the children's sizes, the buddy found on a retry, and a composite without a buddy
// name that binds nothing.
#include "internal/bhvEditText.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <gtest/gtest.h>

#include <string>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Types one character into an edit field through the edit behaviour.
void type(Object *edit, int ch)
{
  set_key_down(30, 0, ch);
  find_behaviour_by_id(BHV_EDIT)->onKey(edit, BM_KEY_DOWN, 30);
  clear_key_char(30);
}
void set_text(Object *o, const char *t, int caret)
{
  bhv::set_prop(o, PROP_TEXT, t);
  o->dynProps.setInt(get_name_id(":behaviour_edit_position_pos"), caret);
}
std::string text_of(const Object *o)
{
  const char *t = o->ownProps().getStr(PROP_TEXT);
  return t ? t : "";
}
int combo_of(BhvScene &s, Object *o, const char *name)
{
  return s.scene->getHotkeyMainCombo(o->dynProps.getInt(get_name_id(name), -1));
}

const char *const SPIN_SCENE = R"(
  box{ id:t="es"; behaviour:t="edit+spin"; position:t="absolute"; pos:t="10,10"; size:t="120,24"; min:t="0";
    input-transparent:t="no";
    max:t="10"; value:t="3"; }
)";

struct SpinComposite
{
  BhvScene s;
  Object *es = nullptr, *edit = nullptr, *spin = nullptr;
  SpinComposite()
  {
    EXPECT_TRUE(s.load(SPIN_SCENE));
    // The style sheet gives the edit part its behaviour, as a skin does.
    EXPECT_TRUE(s.loadCss("SpinEditBox { behaviour: edit; }"));
    s.frame();
    es = s.find("es");
    EXPECT_TRUE(es);
    if (es && es->children.size() == 2)
      edit = es->children[0], spin = es->children[1];
    s.takeEvents();
  }
  int value() const { return spin->dynProps.getInt(PROP_VAR, -999); }
};
} // namespace

TEST(GuiBhvEditComposites, TheNumberCheck)
{
  struct Case
  {
    const char *text;
    bool passes;
  } cases[] = {{nullptr, true}, {"", true}, {"-", true}, {"12", true}, {"-12", true}, {"1-", false}, {"12a", false},
    {"--1", false}, {" 1", false}};
  for (const Case &c : cases)
    EXPECT_EQ(bhv::is_int_text(c.text), c.passes) << (c.text ? c.text : "(absent)");
}

TEST(GuiBhvEditComposites, EditWithSpin)
{
  SpinComposite c;
  ASSERT_TRUE(c.edit && c.spin);
  EXPECT_EQ(c.s.own(c.edit, "tag"), "SpinEditBox");
  EXPECT_EQ(c.s.own(c.spin, "tag"), "Spin");
  ASSERT_FALSE(c.edit->behaviours.empty()) << "the sheet's edit behaviour";
  EXPECT_EQ(c.s.own(c.edit, "size"), "108,24");
  EXPECT_EQ(c.s.own(c.spin, "size"), "12,24");
  EXPECT_EQ(text_of(c.edit), "3");

  // A first bad keystroke after attach rolls back to the attach text.
  set_text(c.edit, "3", 1);
  type(c.edit, 'x');
  EXPECT_EQ(text_of(c.edit), "3");
  // "12a" rolls back to "12".
  set_text(c.edit, "", 0);
  type(c.edit, '1');
  type(c.edit, '2');
  type(c.edit, 'a');
  EXPECT_EQ(text_of(c.edit), "12");
  EXPECT_EQ(c.value(), 3) << "the value is taken when editing ends";
  EXPECT_EQ(c.s.takeEvents(), "") << "the composite keeps the edit's own events";

  // Editing ends with 15 in 0..10.
  set_text(c.edit, "15", 2);
  IBehaviour *edit_bhv = find_behaviour_by_id(BHV_EDIT);
  edit_bhv->onShortcut(c.edit, combo_of(c.s, c.edit, "shortcutReturn"), false);
  EXPECT_EQ(c.value(), 10);
  EXPECT_EQ(text_of(c.edit), "10");
  EXPECT_EQ(c.s.takeEvents(), "change_value@es");

  // Up adds 1 (clamped), Down takes 1.
  IBehaviour *comp = find_behaviour_by_id(BHV_EDIT_SPIN);
  EXPECT_EQ(comp->onShortcut(c.es, combo_of(c.s, c.es, "shortcutDown"), true), 2);
  EXPECT_EQ(c.value(), 9);
  EXPECT_EQ(comp->onShortcut(c.es, combo_of(c.s, c.es, "shortcutUp"), true), 2);
  EXPECT_EQ(comp->onShortcut(c.es, combo_of(c.s, c.es, "shortcutUp"), true), 2);
  EXPECT_EQ(c.value(), 10);
  EXPECT_EQ(comp->onShortcut(c.es, combo_of(c.s, c.es, "shortcutUp"), false), 2);
  EXPECT_EQ(text_of(c.edit), "10");

  // The wheel over the edit part moves the spin.
  c.s.takeEvents();
  c.s.move(30, 20);
  c.s.wheel(-1);
  EXPECT_EQ(c.value(), 9);
  EXPECT_EQ(text_of(c.edit), "9");

  // Commands.
  int v = 42, got = 0;
  EXPECT_TRUE(c.es->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  EXPECT_EQ(c.value(), 10);
  EXPECT_TRUE(c.es->sendBhvCommand(CMD_GET_VALUE, VT_INT, &got));
  EXPECT_EQ(got, 10);
  const vxgui_test::UserEventLog::Event *e = c.s.userEvents.last("change_value");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->extra, 2);
}

TEST(GuiBhvEditComposites, EditWithSliderFindsItsBuddyLaterAndRollsBack)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
    box{ id:t="es"; behaviour:t="edit+slider"; buddy:t="amount"; position:t="absolute"; pos:t="0,50"; size:t="100,10";
      min:t="0"; max:t="100"; value:t="20"; }
  )"));
  Object *es = s.find("es");
  ASSERT_TRUE(es);
  EXPECT_TRUE(s.errors.has("[edit+slider][error]: can't find obj with name: 'amount'", REPORT_ERROR));
  EXPECT_TRUE(es->children.empty());

  // The buddy arrives later: the postponed attach finds it.
  Object *buddy = s.add({{"id", "amount"}, {"name", "Amount"}, {"behaviour", "edit"}, {"re-type", "edit"},
    {"position", "absolute"}, {"pos", "0,0"}, {"size", "100,20"}});
  s.frame();
  s.frame();
  ASSERT_EQ(es->children.size(), 1);
  Object *slider = es->children[0];
  EXPECT_EQ(bhv::linked_object(es), buddy);
  EXPECT_EQ(bhv::linked_object(buddy), es);
  EXPECT_EQ(text_of(buddy), "20");
  EXPECT_EQ(slider->dynProps.getInt(PROP_VAR, 0), 20);

  // A bad first keystroke rolls back to the attach text; "12a" to "12".
  set_text(buddy, "20", 2);
  type(buddy, 'x');
  EXPECT_EQ(text_of(buddy), "20");
  set_text(buddy, "", 0);
  type(buddy, '1');
  type(buddy, '2');
  EXPECT_EQ(slider->dynProps.getInt(PROP_VAR, 0), 12) << "typing moves the slider";
  type(buddy, 'a');
  EXPECT_EQ(text_of(buddy), "12");

  // The slider moves: the buddy's number follows, the composite re-raises.
  s.takeEvents();
  int v = 70;
  EXPECT_TRUE(es->sendBhvCommand(CMD_SET_VALUE, VT_INT, &v));
  EXPECT_EQ(text_of(buddy), "70");
  EXPECT_EQ(s.takeEvents(), "change_value@es");
  int got = 0;
  EXPECT_TRUE(es->sendBhvCommand(CMD_GET_VALUE, VT_INT, &got));
  EXPECT_EQ(got, 70);

  // Editing ends with a value past the range: the slider clamps it.
  set_text(buddy, "150", 3);
  find_behaviour_by_id(BHV_EDIT)->onShortcut(buddy, combo_of(s, buddy, "shortcutReturn"), false);
  EXPECT_EQ(slider->dynProps.getInt(PROP_VAR, 0), 100);
  EXPECT_EQ(text_of(buddy), "100");
}

TEST(GuiBhvEditComposites, WithoutABuddyNameNothingIsBound)
{
  BhvScene s;
  ASSERT_TRUE(s.load(R"(
    edit{ id:t="anon"; behaviour:t="edit"; re-type:t="edit"; position:t="absolute"; size:t="50,20"; }
    box{ id:t="es"; behaviour:t="edit+slider"; position:t="absolute"; pos:t="0,50"; size:t="100,10"; }
  )"));
  s.frame();
  Object *es = s.find("es");
  ASSERT_TRUE(es);
  EXPECT_TRUE(s.errors.has("[edit+slider][error]: 'buddy' is not set", REPORT_ERROR));
  EXPECT_EQ(bhv::linked_object(es), nullptr);
  EXPECT_EQ(bhv::linked_object(s.find("anon")), nullptr) << "an object without a name is never taken";
  EXPECT_TRUE(es->children.empty());
  int got = 0;
  EXPECT_FALSE(find_behaviour_by_id(BHV_EDIT_SLIDER)->command(es, CMD_GET_VALUE, VT_INT, &got));
  EXPECT_TRUE(s.errors.has("behaviour: 'edit+slider' 'edit' not found", REPORT_ERROR));
}
