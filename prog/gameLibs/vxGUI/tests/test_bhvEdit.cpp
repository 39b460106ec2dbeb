// The edit field through its shortcuts and keys: caret moves and deletes over multi-byte text,
// the results that decide whether a key goes further, the length and mask limits, the caret
// clamped after a script shortened the text, paste and copy through the process-local
// clipboard, the caret's blink, the hint, the on-screen keyboard's options and the set-text
// command.
#include <vxGUI/vxGuiBehaviour.h>
#include <vxGUI/vxGuiElemEdit.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiBhvScene.h>

#include <humanInput/vx_joystick.h>
#include <humanInput/vx_keyboard.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_clipboard.h>
#include <osApiWrappers/vx_linuxLayer.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::BhvScene;

namespace
{
// Holds one scene with a single 200 by 20 edit field. The helpers call the edit behaviour
// directly, so a test sees the raw result of onShortcut and onKey, which the scene's own key path
// would swallow.
struct Field
{
  BhvScene s;
  Object *f = nullptr;
  IBehaviour *bhv = nullptr;

  // The extra attributes are pasted inside the field's braces after the fixed ones, so each must
  // end with its own semicolon, as in max-len:t="3";. The checks here are EXPECT because gtest's
  // ASSERT macros return from the function and can't be used in a constructor.
  explicit Field(const char *extra = "")
  {
    std::string text = std::string("edit{ id:t=\"f\"; behaviour:t=\"edit\"; re-type:t=\"edit\"; position:t=\"absolute\";"
                                   " pos:t=\"10,10\"; size:t=\"200,20\"; ") +
                       extra + " }";
    EXPECT_TRUE(s.load(text.c_str()));
    f = s.find("f");
    bhv = find_behaviour_by_id(BHV_EDIT);
    EXPECT_TRUE(f && bhv);
    s.scene->selectObject(f, false, false);
    // Drops whatever loading and selecting raised, so a test's first takeEvents() lists just what
    // its own steps caused.
    s.takeEvents();
  }
  // Writes the text and the caret straight into the properties, past the behaviour. Nothing is
  // clamped here, so a test can leave the caret beyond the end on purpose. The caret is a byte
  // offset, not a character count: after "a" and a euro sign it is 4.
  void setText(const char *t, int caret)
  {
    f->setProp(PROP_TEXT, t);
    f->dynProps.setInt(get_name_id(":behaviour_edit_position_pos"), caret);
  }
  std::string text() const
  {
    const char *t = f->ownProps().getStr(PROP_TEXT);
    // An absent property reads as an empty string, since std::string must not be built from null.
    return t ? t : "";
  }
  int caret() const { return f->dynProps.getInt(get_name_id(":behaviour_edit_position_pos"), 0); }
  // A hotkey text, or "shortcutX": the main combination the field registered for it.
  int combo(const char *hotkey)
  {
    // The two kinds of name are looked up differently. A "shortcutX" name is a property in which
    // the field keeps a hotkey id (-1 if it has none), while other names, such as "Ctrl V", are
    // hotkey texts that the scene itself resolves.
    if (!strncmp(hotkey, "shortcut", 8))
      return s.scene->getHotkeyMainCombo(f->dynProps.getInt(get_name_id(hotkey), -1));
    return s.scene->getHotkeyMainCombo(s.scene->getHotkeyId(hotkey));
  }
  int shortcut(const char *hotkey, bool pressed) { return bhv->onShortcut(f, combo(hotkey), pressed); }
  // A key with the character the input layer recorded for it.
  int key(int code, int ch, bool pressed)
  {
    // The character is recorded before onKey on a press and cleared after onKey on a release. The
    // behaviour therefore still finds the character while it handles the release, which is what
    // the tests for double insertion rely on. On a release the ch argument is not used.
    if (pressed)
      set_key_down(code, 0, ch);
    int res = bhv->onKey(f, pressed ? BM_KEY_DOWN : BM_KEY_UP, code);
    if (!pressed)
      clear_key_char(code);
    return res;
  }
};

// One step of a key sequence: a shortcut by its hotkey text, or a key code with a character.
struct Step
{
  const char *hotkey; // null: a key
  bool pressed;
  int code, ch;
  // What onShortcut or onKey must return. 0 lets the key go further; the non-zero results in the
  // tables mean that the field took it.
  int result;
};
Step sc(const char *hotkey, bool pressed, int result) { return {hotkey, pressed, 0, 0, result}; }
Step key(int code, int ch, bool pressed, int result) { return {nullptr, pressed, code, ch, result}; }
} // namespace

TEST(GuiBhvEdit, KeysAgainstTextCaretResultsAndEvents)
{
  struct Case
  {
    const char *what;
    const char *extra;
    // The first case splits its literal before "b" because a hex escape swallows every hex digit
    // after it: \xACb would be read as one escape.
    const char *text;
    // Byte offsets, as in the first case's five bytes: End puts the caret at 5, Left at 4, and the
    // next Left at 1, stepping over all three bytes of the euro sign. Delete then leaves "ab",
    // Backspace leaves "b" with the caret at 0, and the last Backspace has nothing to remove.
    int caret;
    std::vector<Step> steps;
    const char *endText;
    int endCaret;
    // The events in the order raised, as name@id separated by spaces; an empty string demands that
    // there were none. The first case runs three deleting steps but lists two changes, so a
    // Backspace at 0 must stay silent although its result is still 10.
    const char *events;
  } cases[] = {
    {"moves and deletes over a three-byte character", "",
      "a\xE2\x82\xAC"
      "b",
      0,
      {sc("End", true, 10), sc("Left", true, 10), sc("Left", true, 10), sc("shortcutDelete", true, 10),
        sc("Backspace", true, 10), sc("Backspace", true, 10)},
      "b", 0, "change_value@f change_value@f"},
    {"Left at 0, pressed and released", "", "abc", 0, {sc("Left", true, 10), sc("Left", false, 10)}, "abc", 0, ""},
    {"Left released with the caret above 0: only the press moves", "", "abc", 2,
      {sc("Left", false, 2), sc("Left", true, 10)}, "abc", 1, ""},
    {"Up in a one-line field", "", "abc", 2, {sc("Up", true, 10)}, "abc", 0, "wrap_up@f"},
    {"Enter: the release ends the edit", "", "abc", 1, {sc("shortcutReturn", true, 10), sc("shortcutReturn", false, 10)},
      "abc", 1, "end_edit@f"},
    {"Esc: the release cancels", "", "abc", 1, {sc("Esc", true, 10), sc("Esc", false, 10)}, "abc", 1, "cancel_edit@f"},
    {"Enter in a multi-line field inserts a line break", "multiline:t=\"yes\";", "ab", 1,
      {sc("shortcutReturn", true, 0), key(28, 13, true, 6), sc("shortcutReturn", false, 0), key(28, 0, false, 6)}, "a\nb", 2,
      "change_value@f"},
    {"a printable key: the press inserts, the release does not", "", "ab", 2,
      {key(30, 'x', true, 6), key(30, 'x', false, 6)}, "abx", 3, "change_value@f"},
    {"Space without a character is taken", "", "ab", 2, {key(57, 0, true, 2)}, "ab", 2, ""},
    {"a character-only Backspace, pressed and released, deletes once", "", "abc", 3,
      {key(0, 8, true, 6), key(0, 8, false, 6)}, "ab", 2, "change_value@f"},
    {"a character-only line feed in a one-line field ends the edit once", "", "abc", 3,
      {key(0, 13, true, 2), key(0, 13, false, 2)}, "abc", 3, "end_edit@f"},
    {"a key the field does not know goes on", "", "abc", 3, {key(59, 0, true, 0)}, "abc", 3, ""},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    // A new field for each row, so no caret, selection or pending event carries over from the row
    // before.
    Field fx(c.extra);
    fx.setText(c.text, c.caret);
    for (size_t i = 0; i < c.steps.size(); i++)
    {
      const Step &st = c.steps[i];
      int res = st.hotkey ? fx.shortcut(st.hotkey, st.pressed) : fx.key(st.code, st.ch, st.pressed);
      EXPECT_EQ(res, st.result) << "step " << i;
    }
    EXPECT_EQ(fx.text(), c.endText);
    EXPECT_EQ(fx.caret(), c.endCaret);
    EXPECT_EQ(fx.s.takeEvents(), c.events);
  }
}

// Unlike the table above, this sends the keys through the scene, which has to pass press and
// release on to the selected field by itself.
TEST(GuiBhvEdit, TheScenesOwnKeyPathActsOncePerPress)
{
  Field fx;
  fx.setText("abc", 3);
  // The input layer sends the character with the press and again with the release.
  fx.s.scene->onKbdEvent(4, 0, 0, 8);
  fx.s.frame();
  fx.s.scene->onKbdEvent(5, 0, 0, 8);
  fx.s.frame();
  // One character is gone, not two: the release carried character 8 as well and must not delete
  // again.
  EXPECT_EQ(fx.text(), "ab");
  fx.s.keyDown("A", 'q');
  fx.s.keyUp("A");
  EXPECT_EQ(fx.text(), "abq");
  // From "abq", Backspace leaves "ab", Home moves the caret to 0 and Delete removes the "a", which
  // leaves "b" with the caret still at 0.
  fx.s.tap("Backspace");
  fx.s.tap("Home");
  fx.s.tap("Delete");
  EXPECT_EQ(fx.text(), "b");
  EXPECT_EQ(fx.caret(), 0);
}

TEST(GuiBhvEdit, LengthLimitsMaskAndClampedCaret)
{
  {
    SCOPED_TRACE("max-len 3 holding three characters in five bytes");
    Field fx("max-len:t=\"3\";");
    // Two one-byte letters and a three-byte character: the limit of 3 is reached in characters,
    // while the caret at the end is 5 in bytes.
    fx.setText("ab\xE2\x82\xAC", 5);
    // A refused character still returns 2 and not 0, so the key doesn't go on to anybody else. The
    // mask test below expects the same.
    EXPECT_EQ(fx.key(30, 'x', true), 2);
    EXPECT_EQ(fx.text(), "ab\xE2\x82\xAC");
    EXPECT_EQ(fx.shortcut("Backspace", true), 10);
    EXPECT_EQ(fx.text(), "ab") << "the three bytes of the euro sign";
    EXPECT_EQ(fx.caret(), 2);
  }
  {
    SCOPED_TRACE("char-mask digits");
    Field fx("char-mask:t=\"0123456789\";");
    EXPECT_EQ(fx.key(2, '1', true), 6);
    EXPECT_EQ(fx.key(30, 'a', true), 2);
    EXPECT_EQ(fx.text(), "1");
  }
  {
    SCOPED_TRACE("set text beyond max-len");
    Field fx("max-len:t=\"3\";");
    const char *hello = "hello";
    // Setting passes the string itself as the payload, and the command's pointer is not const,
    // hence the cast. Reading back, further down, passes the address of a pointer to be filled in
    // instead.
    EXPECT_TRUE(fx.bhv->command(fx.f, CMD_SET_VALUE, VT_TEXT, const_cast<char *>(hello)));
    EXPECT_EQ(fx.text(), "hel");
    EXPECT_EQ(fx.caret(), 3);
    const vxgui_test::UserEventLog::Event *e = fx.s.userEvents.last("change_value");
    ASSERT_TRUE(e);
    EXPECT_EQ(e->extra, 2);
    const char *got = nullptr;
    EXPECT_TRUE(fx.bhv->command(fx.f, CMD_GET_VALUE, VT_TEXT, &got));
    EXPECT_STREQ(got, "hel");
    EXPECT_FALSE(fx.bhv->command(fx.f, CMD_SET_SCROLL_Y, VT_INT, nullptr));
    EXPECT_TRUE(fx.bhv->command(fx.f, CMD_REFRESH, VT_BOOL, nullptr));
    EXPECT_FALSE(fx.bhv->command(fx.f, CMD_ADD_VALUE, VT_TEXT, nullptr));
    EXPECT_TRUE(fx.s.errors.has("behaviour: 'edit' unsupported cmd: 2, type: 2", REPORT_WARNING));
  }
  {
    SCOPED_TRACE("a script shortened the text under the caret");
    struct Row
    {
      const char *hotkey;
      int result;
      const char *text;
      int caret;
    } rows[] = {
      {"Backspace", 10, "a", 1},
      {"shortcutDelete", 10, "ab", 2},
      {"Left", 10, "ab", 1},
    };
    for (const Row &r : rows)
    {
      SCOPED_TRACE(r.hotkey);
      Field fx;
      fx.setText("abcdef", 6);
      // The second call shortens the text but leaves the caret at 6, past the end of two bytes.
      // Each key must first pull it back to 2: Backspace then removes "b", Delete finds nothing to
      // its right, and Left goes to 1.
      fx.setText("ab", 6);
      EXPECT_EQ(fx.shortcut(r.hotkey, true), r.result);
      EXPECT_EQ(fx.text(), r.text);
      EXPECT_EQ(fx.caret(), r.caret);
    }
  }
}

TEST(GuiBhvEdit, PasteAndCopyThroughTheClipboard)
{
  // The table below keeps bare pointers into this string, so it has to outlive the loop over the
  // cases.
  const std::string long_text(5000, 'z');
  struct Case
  {
    const char *what;
    const char *extra;
    const char *text;
    int caret;
    const char *clip; // null: the clipboard holds nothing
    const char *endText;
    // The caret ends behind the pasted part, in bytes. With max-len 2 and "a" present there is
    // room for one of the two euro signs, giving 1 + 3 = 4. In the row with 5,000 bytes nothing is
    // inserted, so the caret stays at 10 and the long text is not cut either.
    int endCaret;
  } cases[] = {
    {"max-len 5 takes what fits", "max-len:t=\"5\";", "abc", 3, "de\nfgh", "abcde", 5},
    {"one-line: the line feed becomes a space", "", "abc", 3, "de\nfgh", "abcde fgh", 9},
    {"multi-line keeps the line feed", "multiline:t=\"yes\";", "abc", 3, "de\nfgh", "abcde\nfgh", 9},
    {"one-line: each CR and each LF is a space", "", "abc", 3, "de\r\nf\rg", "abcde  f g", 10},
    {"multi-line keeps CR LF and a lone CR as they are", "multiline:t=\"yes\";", "abc", 3, "de\r\nf\rg", "abcde\r\nf\rg",
      10},
    {"a mask keeps a multi-line field's breaks", "multiline:t=\"yes\"; char-mask:t=\"ab\";", "", 0, "a\r\nxb", "a\r\nb", 4},
    {"a multi-byte character is never split", "max-len:t=\"2\";", "a", 1, "\xE2\x82\xAC\xE2\x82\xAC", "a\xE2\x82\xAC", 4},
    {"in the middle", "", "ad", 1, "bc", "abcd", 3},
    {"an empty clipboard", "", "abc", 1, nullptr, "abc", 1},
    {"letters refused by a digit mask", "char-mask:t=\"0123456789\";", "1", 1, "2a3b", "123", 3},
    {"a script's text of 5,000 bytes keeps its tail", "", long_text.c_str(), 10, "xy", long_text.c_str(), 10},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Field fx(c.extra);
    fx.setText(c.text, c.caret);
    // The clipboard belongs to the process and still holds the text of the previous row, so the
    // row without a clip has to empty it explicitly.
    if (c.clip)
      clipboard_set_utf8_text(c.clip);
    else
      vxos::clipboard_clear();
    EXPECT_EQ(fx.shortcut("Ctrl V", true), 10);
    // The release is not taken, and the text is compared after it, so a paste that ran on both
    // press and release would show up as doubled text.
    EXPECT_EQ(fx.shortcut("Ctrl V", false), 0);
    EXPECT_EQ(fx.text(), c.endText);
    EXPECT_EQ(fx.caret(), c.endCaret);
  }

  struct CopyCase
  {
    const char *what;
    const char *extra;
    // Applied to the loaded field, whose own type property stays unset. This row fails if the copy
    // check looks just at the field's own properties and not at what the style sheet gives it.
    const char *css;
    bool copies;
  } copies[] = {
    {"a plain field", "", nullptr, true},
    {"its own password type", "type:t=\"password\";", nullptr, false},
    {"made a password by a style sheet", "", "edit { type: password; }", false},
  };
  for (const CopyCase &c : copies)
  {
    SCOPED_TRACE(c.what);
    Field fx(c.extra);
    if (c.css)
    {
      ASSERT_TRUE(fx.s.loadCss(c.css));
    }
    fx.setText("secret", 0);
    // A marker: if the copy is refused, this text must still be there afterwards. The shortcut
    // returns 10 in both outcomes, so the result alone can't tell them apart.
    clipboard_set_utf8_text("before");
    EXPECT_EQ(fx.shortcut("Ctrl C", true), 10);
    char buf[64] = "";
    ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
    // With nothing selected, Ctrl+C takes the whole text even though the caret stands at 0.
    EXPECT_STREQ(buf, c.copies ? "secret" : "before");
  }
}

TEST(GuiBhvEdit, SelectAllAndTheClipboardActOnTheSelection)
{
  // Each case: Ctrl+A on "abc" (caret 1), then one step; the text, the caret and the clipboard
  // after it ("before" when nothing was put there).
  struct Case
  {
    const char *what;
    const char *extra;
    std::vector<Step> steps;
    const char *endText;
    int endCaret;
    const char *clip;
  } cases[] = {
    {"a typed character replaces it", "", {key(45, 'x', true, 6)}, "x", 1, "before"},
    {"Backspace deletes it", "", {sc("Backspace", true, 10)}, "", 0, "before"},
    {"Del deletes it", "", {sc("shortcutDelete", true, 10)}, "", 0, "before"},
    {"Ctrl+C copies it", "", {sc("Ctrl C", true, 10)}, "abc", 3, "abc"},
    {"Ctrl+X cuts it", "", {sc("Ctrl X", true, 10)}, "", 0, "abc"},
    {"Ctrl+V replaces it", "", {sc("Ctrl V", true, 10)}, "before", 6, "before"},
    {"Left ends it at its start", "", {sc("Left", true, 10), key(16, 'q', true, 6)}, "qabc", 1, "before"},
    {"Right ends it at its end", "", {sc("Right", true, 10), key(16, 'q', true, 6)}, "abcq", 4, "before"},
    {"a password is neither copied nor cut", "type:t=\"password\";", {sc("Ctrl C", true, 10), sc("Ctrl X", true, 10)}, "abc",
      3, "before"},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.what);
    Field fx(c.extra);
    fx.setText("abc", 1);
    clipboard_set_utf8_text("before");
    EXPECT_EQ(fx.shortcut("Ctrl A", true), 10);
    EXPECT_EQ(fx.text(), "abc") << "Ctrl+A types nothing";
    // Selecting all also moves the caret from 1 to the end.
    EXPECT_EQ(fx.caret(), 3);
    // The selection is read from the render element, which exists in this form because the scene
    // text asks for re-type "edit". The ASSERT below stops the test before a null pointer is used.
    RendElemEdit *e = dynamic_cast<RendElemEdit *>(fx.f->re);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::vector<int>({e->selectFrom, e->selectTo}), std::vector<int>({0, 3})) << "the element draws it";
    // The arrow rows type a letter after the move to show where the caret went. Left must jump to
    // 0, giving "qabc"; one plain step back from 3 would give "abqc". Right stays at 3 and gives
    // "abcq".
    for (const Step &st : c.steps)
      EXPECT_EQ(st.hotkey ? fx.shortcut(st.hotkey, st.pressed) : fx.key(st.code, st.ch, st.pressed), st.result)
        << (st.hotkey ? st.hotkey : "a key");
    EXPECT_EQ(fx.text(), c.endText);
    EXPECT_EQ(fx.caret(), c.endCaret);
    char buf[64] = "";
    ASSERT_TRUE(clipboard_get_utf8_text(buf, sizeof(buf)));
    EXPECT_STREQ(buf, c.clip);
    // Rows that leave "abc" alone, the copy and the password, may keep their selection and are
    // skipped. For the others, a start at or past the end counts as no selection.
    if (fx.text() != "abc")
    {
      EXPECT_GE(e->selectFrom, e->selectTo) << "an edit or a move ends the selection";
    }
  }

  // A letter with Ctrl held is a command, never text (AltGr, Ctrl with Alt, still types).
  Field fx;
  fx.setText("abc", 3);
  set_key_down(30, HumanInput::KBD_CTRL, 'a');
  // The result is 0, so the key stays available to others as a command, and the recorded 'a' must
  // not reach the text.
  EXPECT_EQ(fx.bhv->onKey(fx.f, BM_KEY_DOWN, 30), 0);
  clear_key_char(30);
  EXPECT_EQ(fx.text(), "abc");
  set_key_down(16, HumanInput::KBD_CTRL | HumanInput::KBD_ALT_R, '@');
  EXPECT_EQ(fx.bhv->onKey(fx.f, BM_KEY_DOWN, 16), 6);
  clear_key_char(16);
  EXPECT_EQ(fx.text(), "abc@");
  // Overwrites the Ctrl and right Alt recorded with the last press. The call names no field, so
  // the recorded state is not tied to fx and would not go away with it.
  set_key_down(16, 0, 0);
}

TEST(GuiBhvEdit, CaretBlinksAndTheHintShowsWhileEmpty)
{
  Field fx("edit-hint:t=\"Search\"; color:t=\"#FFFFFFFF\";");
  Object *f = fx.f;
  fx.s.frame(0.016f);
  // Typing starts the blink phase afresh, which gives the two frames below a known start: 300 ms
  // is within the first half second, 600 ms is past it.
  EXPECT_EQ(fx.key(30, 'a', true), 6);
  ASSERT_TRUE(f->stateFlags() & OS_CARET_SHOWN);
  fx.s.frame(0.3f);
  EXPECT_TRUE(f->stateFlags() & OS_CARET_SHOWN) << "300 ms: still on";
  fx.s.frame(0.3f);
  EXPECT_FALSE(f->stateFlags() & OS_CARET_SHOWN) << "past 500 ms: the phase flipped";
  fx.key(30, 'a', true);
  EXPECT_TRUE(f->stateFlags() & OS_CARET_SHOWN) << "typing shows it at once";
  fx.s.frame(0.3f);
  fx.key(30, 'a', true);
  fx.s.frame(0.3f);
  // 600 ms have passed since the first of these two keystrokes but 300 ms since the second, so the
  // phase has to count from the latest one.
  EXPECT_TRUE(f->stateFlags() & OS_CARET_SHOWN) << "visible while typing goes on";

  // The hint in the text colour scaled by 128/255, a transparent back colour fills nothing.
  fx.setText("", 0);
  // Forgets the calls drawn so far, so that the counts below cover a single frame.
  fx.s.renderer.clear();
  fx.s.frame();
  std::vector<vxgui_test::DrawCall> strings = fx.s.renderer.of(vxgui_test::DrawCall::STRING);
  ASSERT_EQ(strings.size(), 1u);
  EXPECT_EQ(strings[0].text, "Search");
  // The field's colour is opaque white, so each of the four channels, alpha included, becomes 255
  // * 128 / 255 = 128, or 0x80.
  EXPECT_EQ(strings[0].color.u, 0x80808080u);
  EXPECT_TRUE(fx.s.renderer.of(vxgui_test::DrawCall::FILL_RECT).empty());

  f->setProp(get_name_id("edit-hint-back-color"), "#FF102030");
  f->markForApply();
  fx.s.renderer.clear();
  fx.s.frame();
  std::vector<vxgui_test::DrawCall> fills = fx.s.renderer.of(vxgui_test::DrawCall::FILL_RECT);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_EQ(fills[0].color.u, 0xFF102030u);
  // The back colour fills the full width of the element, not just the part behind the hint's text.
  EXPECT_EQ(fills[0].x0, float(f->re->x));
  EXPECT_EQ(fills[0].x1, float(f->re->x + f->re->w));

  fx.setText("x", 1);
  fx.s.renderer.clear();
  fx.s.frame();
  for (const auto &d : fx.s.renderer.of(vxgui_test::DrawCall::STRING))
    EXPECT_NE(d.text, "Search") << "gone once the text is not empty";
  Tab<Object *> deferred;
  EXPECT_FALSE(fx.bhv->onRender(f, 100, deferred));
}

namespace
{
// The handler is a plain function without access to the test's locals, so what it receives is kept
// here. These values stay between calls, which is why each block sets keyboard_calls to 0 before
// it triggers the keyboard.
DataBlock last_keyboard_options;
int keyboard_calls = 0;
HumanInput::screen_keyboard_done_t keyboard_done = nullptr;
void *keyboard_user = nullptr;
// Plays a keyboard that opens and then waits: it stores the callback and its user pointer without
// calling them, and the test later finishes the input itself, accepted or cancelled.
int record_keyboard(const DataBlock &params, HumanInput::screen_keyboard_done_t done, void *user)
{
  keyboard_calls++;
  last_keyboard_options.setFrom(&params);
  keyboard_done = done;
  keyboard_user = user;
  return 1;
}
} // namespace

TEST(GuiBhvEdit, TheOnScreenKeyboardGetsTheFieldsOptions)
{
  HumanInput::set_screen_keyboard_handler(record_keyboard);
  {
    Field fx("type:t=\"num\"; max-len:t=\"4\"; multiline:t=\"yes\"; ime-title:t=\"Code\"; char-mask:t=\"0123456789\";");
    fx.setText("12", 2);
    uint8_t on = 1;
    keyboard_calls = 0;
    // A boolean value sent to the field asks for the keyboard, whereas a text value, as in the
    // max-len test, replaces the content.
    EXPECT_TRUE(fx.bhv->command(fx.f, CMD_SET_VALUE, VT_BOOL, &on));
    ASSERT_EQ(keyboard_calls, 1);
    EXPECT_STREQ(last_keyboard_options.getStr("title", ""), "Code");
    EXPECT_STREQ(last_keyboard_options.getStr("str", "?"), "12");
    EXPECT_EQ(last_keyboard_options.getInt("maxChars", 0), 4);
    EXPECT_TRUE(last_keyboard_options.getBool("optMultiLine", false));
    EXPECT_FALSE(last_keyboard_options.getBool("optPassw", false));
    EXPECT_STREQ(last_keyboard_options.getStr("type", ""), "num");
    ASSERT_TRUE(keyboard_done);
    // An accepted text, filtered by the mask; a cancelled one changes nothing.
    keyboard_done(keyboard_user, "9a8", 1);
    // The accepted text replaces the old "12" instead of being added to it. The mask drops the "a"
    // from "9a8", and the caret goes to the end, 2.
    EXPECT_EQ(fx.text(), "98");
    EXPECT_EQ(fx.caret(), 2);
    keyboard_done(keyboard_user, "777", 0);
    EXPECT_EQ(fx.text(), "98");
  }
  {
    // (The default "J:Y" needs a pad; a key stands in for it.)
    Field fx("type:t=\"password\"; shortcutShowIME:t=\"F2\";");
    keyboard_calls = 0;
    // The release is what opens the keyboard here.
    EXPECT_EQ(fx.shortcut("shortcutShowIME", false), 10);
    ASSERT_EQ(keyboard_calls, 1);
    EXPECT_TRUE(last_keyboard_options.getBool("optPassw", false));
    // This field sets no max-len, so the keyboard is given the limit of 512.
    EXPECT_EQ(last_keyboard_options.getInt("maxChars", 0), 512);
  }
  // The handler is shared by the whole process. Removing it keeps later tests from reaching
  // record_keyboard and sets up the last check.
  HumanInput::set_screen_keyboard_handler(nullptr);
  Field fx("shortcutShowIME:t=\"F2\";");
  EXPECT_EQ(fx.shortcut("shortcutShowIME", false), 10) << "without a keyboard: nothing, still taken";
}
