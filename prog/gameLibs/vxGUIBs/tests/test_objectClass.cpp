// The GUI object class as scripts see it: one table of script snippets run through the compiler
// and the VM against a small tree of a host scene, each with the value it gives or the script
// error it raises (then the statement after it never runs and the process goes on); the shared
// handle of one object, the property-id constants and the table vxgui_propid.
#include "guiBsKit.h"

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>

#include <vxGUI/vxGuiIds.h>

#include <functional>
#include <set>

using namespace guibs_test;
using vxgui::Object;

namespace
{
// Deletes the script data of host objects (as the launcher's viewer does) and records events.
struct HostNotify : vxgui_test::UserEventRecorder
{
  // Recording comes first, while customData is still set. The delete then frees the object's user
  // data, and clearing the field keeps the dead pointer from being read or deleted a second time.
  void onCustomDataReleased(Object *obj) override
  {
    UserEventRecorder::onCustomDataReleased(obj);
    delete static_cast<GuiUserData *>(obj->customData);
    obj->customData = nullptr;
  }
};

// The tree is root with children a and b, and a with children A1 and one without an id. Only root,
// a and b get script globals, so snippets reach the children of a through getChild or findObject.
struct ObjectClass : GuiBsTest
{
  void SetUp() override
  {
    GuiBsTest::SetUp();
    vxgui::ObjScene &s = host();
    // The receiver is in place before the tree is built, so user data released later by any of
    // these objects reaches HostNotify and is freed.
    s.userEventNotify = &notify;
    s.resetRoot();
    a = vxgui_test::add_child(s, s.root, "box", {{"id", "a"}, {"text", "hello"}});
    a1 = vxgui_test::add_child(s, a, "box", {{"id", "A1"}});
    a2 = vxgui_test::add_child(s, a, "box");
    b = vxgui_test::add_child(s, s.root, "box", {{"id", "b"}});
    s.applyRootProps(true);
    setGlobal("root", s.root);
    setGlobal("a", a);
    setGlobal("b", b);
  }
  void TearDown() override
  {
    // The host scene goes before the base teardown, so objects that still carry script data give
    // it up while the base fixture's state is still there.
    hostScene.reset();
    GuiBsTest::TearDown();
  }
  // SetUp does not clear this recorder, so in the snippet loop its events and releases add up over
  // the cases. The exact counts expected there (3 events, 1 release) hold only while no earlier
  // row adds its own.
  HostNotify notify;
  Object *a = nullptr, *a1 = nullptr, *a2 = nullptr, *b = nullptr;
};

// One row of the snippet table. The last two members default to null, so a row without native
// steps can stop after the error field, or after the expected value when it should succeed.
struct Snippet
{
  const char *name;
  const char *body;     // a function body; its return value is shown
  // Written as the kit prints values: strings in quotes, arrays in brackets without spaces, so two
  // texts give ["a","b"].
  const char *expected; // the shown value, or empty when the snippet fails
  // A non-null text selects the failure branch of the loop, and expected is then not compared at
  // all.
  const char *error;    // a part of the script error, or null
  // Runs before the snippet (native steps the case needs) and after it (native checks).
  std::function<void(ObjectClass &)> before = nullptr;
  // The hooks take the fixture as a parameter because the lambdas in the table capture nothing.
  // This one also runs for rows that expect a script error.
  std::function<void(ObjectClass &)> after = nullptr;
};
} // namespace

// Each row runs in its own VM and tree: the before hook, the snippet, the check of its value or
// error, then the after hook. Rows that should fail end with "::marker <- 1", which shows whether
// execution went on past the error.
TEST_F(ObjectClass, SnippetsGiveTheirValuesOrTheirScriptErrors)
{
  const Snippet cases[] = {
    {"children", "return [::a.childrenCount(), ::b.childrenCount()]", "[2,0]", nullptr},
    {"getChild inside and outside the range",
      "return [::a.getChild().isEqual(::a.getChild(0)), ::a.getChild(1).isEqual(::a.getChild(0)), ::a.getChild(-1), "
      "::a.getChild(::a.childrenCount())]",
      "[true,false,null,null]", nullptr},
    {"parent", "return [::a.getParent().isEqual(::root), ::root.getParent()]", "[true,null]", nullptr},
    {"an absent own text is a missing slot", "local t = ::b.text\n::marker <- 1", "", "the index 'text' does not exist"},
    {"own and final texts", "return [::a.text, ::a.getFinalProp(\"text\"), ::a.getFinalProp(VXGUI_PROPID_TEXT)]",
      "[\"hello\",\"hello\",\"hello\"]", nullptr},
    {"null removes the property", "::a.text = null\nreturn [::a.getFinalProp(\"text\"), ::a.rawin(\"text\")]",
      "[null,false]", nullptr, nullptr,
      [](ObjectClass &t) {
        // A null assignment must take the property out of the object's own set, not store an empty
        // text there.
        EXPECT_FALSE(t.a->ownProps().has(vxgui::PROP_TEXT));
        // Removing a property counts as a change like setting one does; compare set_prop_latent,
        // which must leave this bit clear.
        EXPECT_TRUE(t.a->stateFlags() & vxgui::OS_APPLY_NEEDED) << "changed marks";
      }},
    {"an integer is stored as its decimal text", "::b.text = 5\nreturn [::b.text, ::b.getFinalProp(\"text\")]",
      "[\"5\",\"5\"]", nullptr},
    {"a float is the invalid value type", "::b.text = 1.5\n::marker <- 1", "",
      "Invalid value type 5000004 for property 'text'"},
    {"set_prop_latent stores without changed marks", "::b.set_prop_latent(\"text\", \"quiet\")\nreturn ::b.text",
      "\"quiet\"", nullptr, [](ObjectClass &t) { t.b->setStateBits(0, vxgui::OS_APPLY_NEEDED); },
      [](ObjectClass &t) { EXPECT_FALSE(t.b->stateFlags() & vxgui::OS_APPLY_NEEDED); }},
    {"set_prop_latent with a name that has no id", "::b.set_prop_latent(\"no_such_prop_q\", \"x\")\n::marker <- 1", "",
      "Invalid property no_such_prop_q"},
    {"show hides, collapses and shows",
      "::a.show(false)\nlocal h = ::a.getFinalProp(\"display\")\n::a.show(false, true)\n"
      "local n = ::a.getFinalProp(\"display\")\n::a.show()\nreturn [h, n, ::a.getFinalProp(\"display\")]",
      "[\"hide\",\"none\",null]", nullptr},
    {"setValue with the value it has changes nothing", "::b.setValue(\"x\")", "null", nullptr,
      [](ObjectClass &t) {
        // Gives b the value the snippet will set again. This native call may itself mark a change,
        // so the marks are cleared after it, not before.
        t.b->setProp(vxgui::PROP_VALUE, "x");
        t.b->setStateBits(0, vxgui::OS_APPLY_NEEDED);
        // The scene has its own changed flag beside the object's bit. Both must start clear, or
        // the checks after the snippet would see marks left from building the tree.
        t.host().flags &= ~uint8_t(vxgui::SF_CHANGED);
      },
      [](ObjectClass &t) {
        // Setting "x" over "x" must return early: neither the object nor the scene may be marked.
        EXPECT_FALSE(t.b->stateFlags() & vxgui::OS_APPLY_NEEDED);
        EXPECT_FALSE(t.host().flags & vxgui::SF_CHANGED);
      }},
    {"numeric properties",
      "::a.setIntProp2x16(200, -1, -2)\n::a.setIntProp(202, 9)\n::a.setFloatProp(203, 1.5)\n"
      "return [::a.getIntProp2x16(200), ::a.getIntProp(201), ::a.getIntProp(201, 7), ::a.getIntProp(202), "
      "::a.getFloatProp(203), ::a.getIntProp2x16(201)]",
      "[[-1,-2],null,7,9,1.5,null]", nullptr},
    {"values without behaviours",
      "::b.setValue(3)\nlocal i = ::b.getFinalProp(\"value\")\n::b.setValue(2.9)\nlocal f = ::b.getFinalProp(\"value\")\n"
      "::b.addValue(\"l1\")\n::b.addValue(\"l2\")\nreturn [i, f, ::b.getFinalProp(\"text\"), ::b.getValue()]",
      "[\"3\",\"2\",\"l1\nl2\",null]", nullptr},
    {"a wrong index type reads nothing", "local x = ::a[1.5]\n::marker <- 1", "", "the index", nullptr,
      [](ObjectClass &t) { EXPECT_EQ(t.logCount("bad propName_type=5000004"), 1); }},
    {"a wrong index type writes nothing", "::a[true] = \"x\"\n::marker <- 1", "", "the index", nullptr,
      [](ObjectClass &t) { EXPECT_EQ(t.logCount("bad propName_type=1000008"), 1); }},
    {"getFinalProp of a wrong type gives null", "return ::a.getFinalProp([])", "null", nullptr, nullptr,
      [](ObjectClass &t) { EXPECT_EQ(t.logCount("bad propName_type=8000040"), 1); }},
    {"the built-in instance functions stay", "return [typeof ::a.tostring(), ::a.getclass() == VxGuiObject]",
      "[\"string\",true]", nullptr},
    {"finding by id, without case, and the division operator",
      "return [::root.findObject(\"a1\").isEqual(::a.getChild(0)), (::root / \"A1\").isEqual(::a.getChild(0)), "
      "::a.findObject(5).isEqual(::a.getChild(1)), ::root.findObject(\"nothing\")]",
      "[true,true,true,null]", nullptr},
    {"user data",
      "::a.setUserData({k = 3})\nlocal k = ::a.getUserData().k\n::a.setUserData(null)\nreturn [k, ::a.getUserData()]",
      "[3,null]", nullptr, nullptr, [](ObjectClass &t) { EXPECT_EQ(t.notify.released.size(), 1u); }},
    {"a clone under the same parent",
      "local c = ::a.getClone()\nreturn [c.getParent().isEqual(::root), c.childrenCount(), c.getFinalProp(\"text\"), "
      "::root.childrenCount()]",
      "[true,2,\"hello\",3]", nullptr},
    {"a clone under another parent", "return ::a.getClone(::b).getParent().isEqual(::b)", "true", nullptr},
    {"the root has no parent to clone under", "return ::root.getClone()", "null", nullptr},
    {"flags", "return [::a.isEnabled(), ::a.isVisible(), ::a.isFocused(), ::a.isHovered(), ::a.getModalCounter()]",
      "[true,true,false,false,0]", nullptr},
    {"enable and select", "::a.enable(false)\n::b.select()\nreturn [::a.isEnabled(), ::b.isFocused()]", "[false,true]",
      nullptr},
    {"geometry without render elements", "return [::a.getPos(), ::a.getPosRC(), ::a.getSize()]", "[[-1,-1],[-1,-1],[-1,-1]]",
      nullptr},
    {"a host scene has no scripted scene", "return ::a.getScene()", "null", nullptr},
    {"isEqual with something else", "return [::a.isEqual(::a), ::a.isEqual(::b), ::a.isEqual(5), ::a.isEqual(null)]",
      "[true,false,false,false]", nullptr},
    {"sendNotify and sendSceneEvent reach the scene's receiver",
      "::a.sendNotify(\"click\")\n::a.sendSceneEvent(\"r_click\")\n::a.sendNotify(6)\nreturn 0", "0", nullptr, nullptr,
      [](ObjectClass &t) {
        // The size is asserted because the next lines index the list. Inside a lambda the assert
        // returns from the lambda only, so the remaining rows still run.
        ASSERT_EQ(t.notify.events.size(), 3u);
        EXPECT_EQ(t.notify.events[0].id, vxgui::EV_CLICK);
        EXPECT_EQ(t.notify.events[1].id, vxgui::EV_R_CLICK);
        // The third call passed the number 6 instead of a name; a number is taken as the event id
        // itself, and 6 is EV_CHANGE_VALUE.
        EXPECT_EQ(t.notify.events[2].id, vxgui::EV_CHANGE_VALUE);
        EXPECT_EQ(t.notify.events[0].obj, t.a);
      }},
    {"deleteChildren", "local n = ::a.deleteChildren()\nreturn [n, ::a.childrenCount()]", "[0,0]", nullptr},
    {"a deleted object's method", "local n = ::a.childrenCount()\n::marker <- 1", "", "trying to use deleted gui object",
      [](ObjectClass &t) { t.host().deleteChild(t.host().root, t.a, false); }},
    {"a deleted object is still valid to ask", "return [::a.isValid(), ::a.isEqual(::a)]", "[false,true]", nullptr,
      [](ObjectClass &t) { t.host().deleteChild(t.host().root, t.a, false); },
      [](ObjectClass &) { EXPECT_TRUE(reports().empty()) << "isValid and isEqual never report"; }},
    {"too few arguments", "::a.setIntProp(5)\n::marker <- 1", "", "Incorrect function argument"},
    {"a `this` of another class", "::a.childrenCount.call({})\n::marker <- 1", "", "Incorrect function argument"},
    {"a `this` of another class for a tolerant method", "::a.isValid.call(DataBlock())\n::marker <- 1", "",
      "Incorrect function argument"},
    {"a missing argument of a raw method", "::a.addValue()\n::marker <- 1", "", "Incorrect function argument"},
  };
  for (const Snippet &c : cases)
  {
    // Adds the row's name to any failure below, since all rows share the same check lines.
    SCOPED_TRACE(c.name);
    if (c.before)
      c.before(*this);
    std::string got = shown(c.body);
    if (c.error)
    {
      EXPECT_EQ(got, "<error>");
      EXPECT_TRUE(errorSaid(c.error)) << out();
      // An absent global reads as null. Because the VM is new for each row, a marker can only come
      // from this snippet.
      EXPECT_TRUE(global("marker").isNull()) << "the statement after the error ran";
    }
    else
      EXPECT_EQ(got, c.expected) << out();
    if (c.after)
      c.after(*this);
    // A fresh VM and tree for the next case.
    TearDown();
    // After the last row this also leaves a complete fixture behind, which the test framework's
    // own TearDown call then takes apart.
    SetUp();
  }
}

// Covers the lifetime of a handle shared by several script instances: dropping one instance,
// deleting the object under both, and dropping the instances last.
TEST_F(ObjectClass, OneObjectPushedTwiceSharesOneHandle)
{
  // Two separate pushes of the same object, so x and y do not come from a script assignment.
  setGlobal("x", a1);
  setGlobal("y", a1);
  EXPECT_EQ(shown("return [::x.isValid(), ::x.isEqual(::y)]"), "[true,true]");
  ASSERT_TRUE(run("::y = null"));
  EXPECT_EQ(shown("return ::x.isValid()"), "true") << "releasing one instance leaves the other";
  // y is filled again from x, a script copy this time instead of a second push, so the deletion
  // below is seen through both names.
  ASSERT_TRUE(run("::y = ::x"));
  host().deleteChild(a, a1, false);
  // Both names see the deletion through the shared handle. They still compare equal to each other,
  // and the dead x does not equal the live a.
  EXPECT_EQ(shown("return [::x.isValid(), ::y.isValid(), ::x.isEqual(::y), ::x.isEqual(::a)]"), "[false,false,true,false]");
  // The last references are dropped after the object is gone, so releasing the handle must not
  // need the object.
  ASSERT_TRUE(run("::x = null; ::y = null"));
}

// Using a dead object does two things: it calls the reporter and it raises a script error.
// Swapping the reporter tells the two apart, because the replacement only stores the text.
TEST_F(ObjectClass, DeletedObjectsAreReportedThenScriptErrors)
{
  // Deletes a natively, behind the script's back; the global ::a keeps its instance.
  host().deleteChild(host().root, a, false);
  EXPECT_EQ(shown("return ::a.findObject(\"A1\")"), "<error>");
  EXPECT_TRUE(reported("trying to use deleted gui object"));
  EXPECT_TRUE(errorSaid("trying to use deleted gui object")) << out();

  // A reporter that only logs: findObject answers null, other methods still raise.
  reports().clear();
  out().clear();
  gui_bs_error_reporter = [](const char *text) { reports().push_back(text); };
  EXPECT_EQ(shown("return ::a.findObject(\"A1\")"), "null");
  EXPECT_EQ(shown("return ::a.getParent()"), "<error>");
  EXPECT_TRUE(errorSaid("BrinselError: trying to use deleted gui object")) << out();
  // One report from findObject and one from getParent: answering null does not make findObject
  // silent. The list was cleared before the reporter was swapped, so the count covers just these
  // two calls.
  EXPECT_EQ(reports().size(), 2u);
  // A deleted parent of getClone is reported like a deleted object.
  out().clear();
  // Here `this` is the live b and only the argument is dead, so the error must come from checking
  // the new parent.
  EXPECT_EQ(shown("return ::b.getClone(::a)"), "<error>");
  EXPECT_TRUE(errorSaid("deleted gui object")) << out();
}

// setValue first asks the object's behaviours for their current text and sends CMD_SET_VALUE only
// when the new text differs. The double always answers "x", so setting "x" sends nothing and
// setting "y" sends one command.
TEST_F(ObjectClass, SetValueTextAskedOfTheBehaviours)
{
  // The behaviour answers the value text "x" and counts the value commands it gets.
  vxgui_test::TestBehaviour bhv("valueHolder", vxgui::BM_COMMAND);
  ASSERT_TRUE(bhv.install());
  b->behaviours.push_back(&bhv);
  // The mask is recomputed after the list is changed by hand, here and at the end of the test.
  b->updateBhvMask();
  // Only a request for the text value gets data written. Other commands are answered with 1 but
  // leave the caller's data as it was.
  bhv.hook = [](vxgui_test::BhvCall &c) {
    if (c.op == "command" && c.a == vxgui::CMD_GET_VALUE && c.b == vxgui::VT_TEXT)
      *static_cast<const char **>(c.data) = "x";
  };
  bhv.answerAlways("command", 1);
  ASSERT_TRUE(run("::b.setValue(\"x\")")) << out();
  int sets = 0;
  for (const vxgui_test::BhvCall &c : bhv.callsOf("command"))
    sets += c.a == vxgui::CMD_SET_VALUE;
  EXPECT_EQ(sets, 0) << "the same text sends no set command";
  ASSERT_TRUE(run("::b.setValue(\"y\")")) << out();
  // callsOf returns the whole record again, including the first setValue. Adding to the same
  // counter is right only because the first pass gave 0.
  for (const vxgui_test::BhvCall &c : bhv.callsOf("command"))
    sets += c.a == vxgui::CMD_SET_VALUE;
  EXPECT_EQ(sets, 1);
  EXPECT_EQ(shown("return [::b.getValue(), ::b.getValueStr()]"), "[0,\"x\"]")
    << "the int value comes first: the double takes every command, writing only the text";
  // bhv is a local while the host scene lives until TearDown, so b must let go of it before the
  // function returns.
  b->behaviours.clear();
  b->updateBhvMask();
}

TEST_F(ObjectClass, PropertyIdConstantsAndNames)
{
  int count = 0;
  const GuiPropIdConstant *consts = gui_propid_constants(count);
  ASSERT_EQ(count, 172);
  std::set<int> values;
  for (int i = 0; i < count; i++)
    values.insert(consts[i].value);
  // A set drops duplicates, so 172 distinct values out of 172 entries means no two constants share
  // an id.
  EXPECT_EQ(values.size(), 172u);
  std::set<int> missing;
  for (int id = 0; id <= 185; id++)
    if (!values.count(id))
      missing.insert(id);
  // The numbers close: 0 to 185 is 186 ids, less these 14 gaps is 172. So every constant lies in
  // that range and none is negative or above 185.
  EXPECT_EQ(missing, (std::set<int>{34, 52, 56, 57, 67, 68, 98, 99, 101, 124, 128, 147, 178, 179}));
  EXPECT_EQ(*values.rbegin(), 185);

  EXPECT_EQ(shown("return [VXGUI_PROPID_TAG, VXGUI_PROPID_TEXT, VXGUI_PROPID_3POINT_SIZE, VXGUI_PROPID_TEXT_SIZE_Y]"),
    "[0,33,177,185]");
  // The names the constants stand for have those ids in the name table.
  EXPECT_EQ(shown("return [::vxgui_propid.get_name_id(\"text\"), ::vxgui_propid.get_name_id(\"tooltip\")]"), "[33,97]");

  // Taken before the calls below, to show that neither adding an existing name nor looking up an
  // unknown one makes the table grow.
  int names = vxgui::prop_name_count();
  EXPECT_EQ(shown("return [::vxgui_propid.add_name_id(\"text\"), ::vxgui_propid.get_name_id(\"no_such_prop_z\")]"),
    "[33,-1]");
  EXPECT_EQ(vxgui::prop_name_count(), names) << "an existing name is not added";
  // New names go at the end of the table, so the fresh id equals the count from before. The name
  // must not have been registered earlier, or a smaller id would come back.
  EXPECT_EQ(shown("return ::vxgui_propid.add_name_id(\"fresh_prop_z\")"), std::to_string(names));
  EXPECT_EQ(shown("return ::vxgui_propid.get_name_id(5)"), "<error>");
  EXPECT_TRUE(errorSaid("Incorrect function argument")) << out();

  // The constants are compile-time constants: a script cannot assign one.
  BrinselObject closure;
  // The previous check left an error text in the output; without this clear, the non-empty check
  // below would pass whatever the compiler printed.
  out().clear();
  // The buffer is only compiled, never run, so the refusal must come from the compiler.
  EXPECT_FALSE(BrinselVM::CompileBuffer("VXGUI_PROPID_TEXT = 5", closure, "const.brn"));
  EXPECT_FALSE(out().empty());
  EXPECT_EQ(shown("return VXGUI_PROPID_TEXT"), "33");
}
