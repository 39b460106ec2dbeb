// The viewer's event and navigation rules: focus stepping, handler calls of select, change and
// click events, the two-step horizontal selectors and edit boxes, error kinds and input that
// comes before the skin.
// test labels: tsan
#include "guiKit.h"

#include <vxGUI/vxGuiBehaviour.h>

using namespace vyxl_gui_test;

namespace
{
// Answers the value text of the objects it serves: what the test set in `value`.
struct ValueBhv final : vxgui::IBehaviour
{
  ValueBhv() { eventMask = vxgui::BM_COMMAND; }
  bool onCommand(vxgui::Object *, const vxgui::BhvCommand &c) override
  {
    const char **out = c.textOut();
    if (!c.is(vxgui::BhvCmd::GetValue) || !out)
      return false;
    *out = value.c_str();
    return true;
  }
  std::string value;
};

constexpr int TAB = 15, KEY_A = 30, KEY_DOWN = 4, KEY_UP = 5;
constexpr int LSHIFT_BIT = 1, RSHIFT_BIT = 2;
} // namespace

struct ViewerRules : LauncherGuiTest
{
  void SetUp() override
  {
    LauncherGuiTest::SetUp();
    navEvent = vxgui::add_event_name("navEvent");
    navActivate = vxgui::add_name_id("navActivate");
  }
  void attachValue(vxgui::Object *o, ValueBhv &b)
  {
    o->behaviours.push_back(&b);
    o->eventMask |= vxgui::BM_COMMAND;
  }
  void detachValue(vxgui::Object *o)
  {
    o->behaviours.clear();
    o->eventMask &= ~vxgui::BM_COMMAND;
  }
  std::string focused()
  {
    vxgui::Object *s = scene()->selObj;
    return s ? prop(s, "id") : "<none>";
  }
  int navEvent = -1, navActivate = -1;
};

TEST_F(ViewerRules, EveryTabPressStepsTheFocusOnceWhereItStandsInTheInput)
{
  load(R"(a { id:t="a"; tabStop:t="yes"; } b { id:t="b"; tabStop:t="yes"; } c { id:t="c"; tabStop:t="yes"; }
    d { id:t="d"; tabStop:t="yes"; })");
  struct Key
  {
    int type, key, mods;
  };
  const Key down{KEY_DOWN, TAB, 0}, up{KEY_UP, TAB, 0};
  struct Case
  {
    const char *what, *start;
    std::vector<std::vector<Key>> frames; // the keys that reach the scene before each of its acts
    const char *focused;
  } cases[] = {
    {"a tap within one frame", nullptr, {{down, up}}, "a"},
    {"two taps within one frame", nullptr, {{down, up, down, up}}, "b"},
    {"three taps, one a frame", nullptr, {{down, up}, {down, up}, {down, up}}, "c"},
    {"a held Tab's repeats", nullptr, {{down, down}, {down}, {down, up}}, "a"},
    {"a press released in a later frame, then a tap", nullptr, {{down}, {}, {up}, {down, up}}, "b"},
    {"a release with no press before it", nullptr, {{up, down, up}}, "a"},
    {"left Shift: backward", "c", {{{KEY_DOWN, TAB, LSHIFT_BIT}, up}}, "b"},
    {"right Shift: backward", "c", {{{KEY_DOWN, TAB, RSHIFT_BIT}, up}}, "b"},
    {"Tab, then Shift+Tab in one frame", "b", {{down, up, {KEY_DOWN, TAB, LSHIFT_BIT}, up}}, "b"},
    {"other keys step nothing", "b", {{{KEY_DOWN, KEY_A, 0}, {KEY_UP, KEY_A, 0}}}, "b"},
  };
  for (const Case &c : cases)
  {
    reset_gui_navigation_state();
    scene()->selectObject(c.start ? find_gui_element(c.start) : nullptr, true, true);
    for (const std::vector<Key> &frame : c.frames)
    {
      for (const Key &k : frame)
        scene()->onKbdEvent(k.type, k.key, k.mods, 0);
      scene()->act(0.016f);
    }
    EXPECT_EQ(focused(), c.focused) << c.what;
  }
}

TEST_F(ViewerRules, PadButtonsStepTheFocusOncePerPress)
{
  load(R"(a { id:t="a"; tabStop:t="yes"; } b { id:t="b"; tabStop:t="yes"; } c { id:t="c"; tabStop:t="yes"; })");
  viewer->stepFocus(0x200);
  EXPECT_EQ(focused(), "a");
  viewer->stepFocus(0x200); // button 9 held
  EXPECT_EQ(focused(), "a");
  viewer->stepFocus(0);
  viewer->stepFocus(0x200);
  EXPECT_EQ(focused(), "b");
  // Button 8 steps backward; both in one act: one step each.
  viewer->stepFocus(0x100);
  EXPECT_EQ(focused(), "a");
  viewer->stepFocus(0);
  viewer->stepFocus(0x300);
  EXPECT_EQ(focused(), "a");
}

TEST_F(ViewerRules, SelectCallsOnChangeWithTheSelectedItem)
{
  load(R"(list { id:t="list"; value:t="v"; on_change:t="onPick"; item { id:t="item"; value:t="iv"; } })");
  vxgui::Object *list = find_gui_element("list"), *item = find_gui_element("item");
  viewer->onUserEvent(vxgui::EV_SELECT, list, item, 1);
  ASSERT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(handler_calls()[0].function, "onPick");
  EXPECT_EQ(handler_calls()[0].obj, item);
  EXPECT_EQ(logged("event: EVENT_SELECT [list][v] data: [item][iv]"), 1);
  // Parameter 0 only logs; data that is no object of the scene is not read.
  viewer->onUserEvent(vxgui::EV_SELECT, list, item, 0);
  int not_an_object = 0;
  viewer->onUserEvent(vxgui::EV_SELECT, list, &not_an_object, 0);
  EXPECT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(logged("event: EVENT_SELECT [list][v]"), 3);
}

TEST_F(ViewerRules, HorizontalSelectorTwoStepUse)
{
  load(R"(selectHorizontal { id:t="sel"; on_change:t="onSel"; }
    list { id:t="list"; on_change:t="onList"; item { id:t="item"; } })");
  vxgui::Object *sel = find_gui_element("sel"), *list = find_gui_element("list"), *item = find_gui_element("item");
  ValueBhv value;
  value.value = "1";
  attachValue(sel, value);

  viewer->onUserEvent(navEvent, sel, reinterpret_cast<void *>(intptr_t(navActivate)), 1);
  EXPECT_TRUE(gui_select_horizontal_active());
  EXPECT_EQ(prop(sel, "border-color"), "#FFD12C00");
  EXPECT_EQ(prop(sel, "border-color", true), "#FFD12C00");
  EXPECT_EQ(prop(sel, "is_active"), "yes");
  EXPECT_TRUE(value.shortcutsSuspended);
  // While active, no element's select calls a handler.
  viewer->onUserEvent(vxgui::EV_SELECT, list, item, 1);
  viewer->onUserEvent(vxgui::EV_SELECT, sel, item, 1);
  EXPECT_TRUE(handler_calls().empty());

  // Cancel with the value unchanged: look restored, no handler.
  viewer->onUserEvent(vxgui::EV_CANCEL_EDIT, sel, nullptr, 1);
  EXPECT_FALSE(gui_select_horizontal_active());
  EXPECT_EQ(prop(sel, "border-color"), "#FF777777");
  EXPECT_EQ(prop(sel, "is_active"), "no");
  EXPECT_FALSE(value.shortcutsSuspended);
  EXPECT_TRUE(handler_calls().empty());
  viewer->onUserEvent(vxgui::EV_SELECT, list, item, 1);
  EXPECT_EQ(handler_calls().size(), 1u);
  handler_calls().clear();

  // Cancel with the value changed since activation: one on_change with the element.
  viewer->onUserEvent(navEvent, sel, reinterpret_cast<void *>(intptr_t(navActivate)), 1);
  value.value = "2";
  viewer->onUserEvent(vxgui::EV_CANCEL_EDIT, sel, nullptr, 1);
  ASSERT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(handler_calls()[0].function, "onSel");
  EXPECT_EQ(handler_calls()[0].obj, sel);
  detachValue(sel);
}

TEST_F(ViewerRules, EditBoxHoldersMoveTheFocusInAndOut)
{
  load(R"(editboxHolder { id:t="holder"; editbox_id:t="box"; }
    editbox { id:t="box"; holder_id:t="holder"; }
    editboxHolder { id:t="lost"; editbox_id:t="nothing"; }
    editbox { id:t="lostBox"; holder_id:t="nothing"; }
    other { id:t="other"; })");
  vxgui::Object *holder = find_gui_element("holder"), *box = find_gui_element("box");
  // Any navigation action on the holder enters its edit box.
  viewer->onUserEvent(navEvent, holder, reinterpret_cast<void *>(intptr_t(12345)), 1);
  EXPECT_EQ(scene()->selObj, box);
  viewer->onUserEvent(vxgui::EV_CANCEL_EDIT, box, nullptr, 1);
  EXPECT_EQ(scene()->selObj, holder);
  // On other elements a navigation action that is no activation does nothing.
  viewer->onUserEvent(navEvent, find_gui_element("other"), reinterpret_cast<void *>(intptr_t(12345)), 1);
  EXPECT_EQ(scene()->selObj, holder);
  EXPECT_EQ(prop(find_gui_element("other"), "is_active"), "<none>");
  // A holder or edit box naming no element leaves the focus where it is.
  viewer->onUserEvent(navEvent, find_gui_element("lost"), nullptr, 1);
  EXPECT_EQ(scene()->selObj, holder);
  viewer->onUserEvent(vxgui::EV_CANCEL_EDIT, find_gui_element("lostBox"), nullptr, 1);
  EXPECT_EQ(scene()->selObj, holder);
}

TEST_F(ViewerRules, ClickChangeAndMirrorEdit)
{
  load(R"(button { id:t="ok"; on_click:t="onOk"; }
    edit { id:t="edit_visible"; text:t="typed"; on_change:t="onEdit"; }
    shown { id:t="shownText"; name:t="visible_text"; })");
  vxgui::Object *ok = find_gui_element("ok"), *edit = find_gui_element("edit_visible");
  viewer->onUserEvent(vxgui::EV_CLICK, ok, nullptr, 0);
  ASSERT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(handler_calls()[0].function, "onOk");
  EXPECT_EQ(handler_calls()[0].obj, ok);
  EXPECT_EQ(logged("mouse: click on [ok][onOk]"), 1);
  handler_calls().clear();
  // The change with parameter 0 logs only; the mirror takes the edit's own text.
  scene()->flags &= ~vxgui::SF_CHANGED;
  viewer->onUserEvent(vxgui::EV_CHANGE_VALUE, edit, nullptr, 0);
  EXPECT_TRUE(handler_calls().empty());
  EXPECT_EQ(logged("event: CHANGE VALUE [edit][][0][typed]"), 1);
  EXPECT_EQ(prop(find_gui_element("shownText"), "text"), "typed");
  EXPECT_TRUE(scene()->flags & vxgui::SF_CHANGED);
  viewer->onUserEvent(vxgui::EV_CHANGE_VALUE, edit, nullptr, 1);
  ASSERT_EQ(handler_calls().size(), 1u);
  EXPECT_EQ(handler_calls()[0].obj, edit);
  // Activate and end edit are only logged.
  viewer->onUserEvent(vxgui::EV_ACTIVATE, ok, nullptr, 1);
  viewer->onUserEvent(vxgui::EV_END_EDIT, edit, nullptr, 1);
  EXPECT_EQ(logged("event: ACTIVATE [button][][]"), 1);
  EXPECT_EQ(logged("event: END EDIT [edit][][typed]"), 1);
  EXPECT_EQ(handler_calls().size(), 1u);
}

TEST_F(ViewerRules, EventLinesShowNothingOfWhatEditFieldsHold)
{
  // A login name is as secret for the log as a password: an edit field's text shows as its
  // length in characters, a password field's not even as that.
  load(R"(login { id:t="login"; re-type:t="edit"; text:t="demo user"; value:t="demo user"; on_change:t="onLogin"; }
    editbox { id:t="box"; text:t="alice"; }
    notes { id:t="notes"; re-type:t="multiEdit"; text:t="Zürich 42"; }
    pass { id:t="pass"; type:t="password"; text:t="pa55"; value:t="pa55"; }
    label { id:t="label"; re-type:t="text"; text:t="Sign in"; value:t="7"; })");
  struct Case
  {
    const char *id;
    std::string text, value; // as the lines show them
    int number;
  } cases[] = {
    {"login", "<hidden:9>", "<hidden:0>", 0}, // no behaviour answers its value here
    {"box", "<hidden:5>", "<hidden:0>", 0},
    {"notes", "<hidden:9>", "<hidden:0>", 0},
    {"pass", "<hidden>", "<hidden>", 0},
    {"label", "Sign in", "", 0},
  };
  for (const Case &c : cases)
  {
    log->clear();
    vxgui::Object *o = find_gui_element(c.id);
    ASSERT_NE(o, nullptr) << c.id;
    const std::string tag = prop(o, "tag");
    for (int event : {vxgui::EV_CHANGE_VALUE, vxgui::EV_ACTIVATE, vxgui::EV_END_EDIT, vxgui::EV_CANCEL_EDIT})
      viewer->onUserEvent(event, o, nullptr, 0);
    const std::string shown = "[" + tag + "][" + c.value + "]";
    EXPECT_EQ(logged("event: CHANGE VALUE " + shown + "[" + std::to_string(c.number) + "][" + c.text + "]"), 1) << c.id;
    EXPECT_EQ(logged("event: ACTIVATE " + shown + "[" + c.text + "]"), 1) << c.id;
    EXPECT_EQ(logged("event: END EDIT " + shown + "[" + c.text + "]"), 1) << c.id;
    EXPECT_EQ(logged("event: CANCEL EDIT " + shown + "[" + c.text + "]"), 1) << c.id;
  }
  // The selection line masks an edit field's value, its own and the data's.
  log->clear();
  viewer->onUserEvent(vxgui::EV_SELECT, find_gui_element("label"), find_gui_element("login"), 0);
  EXPECT_EQ(logged("event: EVENT_SELECT [label][7] data: [login][<hidden:9>]"), 1);
  for (const char *secret : {"demo", "alice", "rich", "pa55"})
    EXPECT_EQ(logged(secret), 0) << secret;
}

TEST_F(ViewerRules, SceneErrorKindsGoToWarningAndErrorLines)
{
  struct Case
  {
    int kind;
    uint32_t level; // 0: not logged
    const char *line;
  } cases[] = {{0, 0, nullptr}, {1, LOGLEVEL_WARN, "[GUI/W] text"}, {2, LOGLEVEL_ERR, "[GUI/E] text"},
    {3, LOGLEVEL_ERR, "[GUI/F] text"}, {4, 0, nullptr}};
  for (const Case &c : cases)
  {
    log->clear();
    viewer->onError("text", c.kind);
    const std::vector<CapturedLine> lines = log->lines();
    if (!c.level)
      EXPECT_TRUE(lines.empty()) << c.kind;
    else
    {
      ASSERT_EQ(lines.size(), 1u) << c.kind;
      EXPECT_EQ(lines[0].value & 7, c.level) << c.kind;
      EXPECT_EQ(lines[0].text, c.line);
    }
  }
  // A report with a place names it, and the first error is kept for the content error box.
  log->clear();
  viewer->clearFirstError();
  vxgui::Diagnostic d;
  d.kind = 2;
  d.file = "css.css";
  d.line = 12;
  d.column = 3;
  d.text = "[CSS] block 'a' has no closing '}'";
  viewer->onDiagnostic(d);
  d.line = 20;
  viewer->onDiagnostic(d);
  const std::vector<CapturedLine> lines = log->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "[GUI/E] css.css:12:3: [CSS] block 'a' has no closing '}'");
  EXPECT_EQ(viewer->firstError().file, "css.css");
  EXPECT_EQ(viewer->firstError().line, 12);
  EXPECT_EQ(viewer->firstError().text, "[CSS] block 'a' has no closing '}'");
}

TEST_F(ViewerRules, InputBeforeTheSkinIsDropped)
{
  ASSERT_EQ(scene(), nullptr);
  // No scene: the devices are not even asked for their state.
  viewer->keyDown(nullptr, 30, false, L'a');
  viewer->keyUp(nullptr, 30);
  viewer->mouseMove(nullptr, 1, 1);
  viewer->mouseButtonDown(nullptr, 0);
  viewer->mouseButtonUp(nullptr, 0);
  viewer->mouseWheel(nullptr, 1);
  viewer->stateChanged(nullptr, 0);
  viewer->onKeyboard(4, TAB, 0, 0);
  viewer->stepFocus(0x300);
  viewer->actScene();
  viewer->beforeDrawScene(0, 0);
  EXPECT_EQ(scene(), nullptr);
}
