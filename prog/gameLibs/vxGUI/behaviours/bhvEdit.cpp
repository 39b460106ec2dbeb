// "edit": a one-line or multi-line text entry field. The caret is a byte offset kept in the
// object's numeric list; every key event copies the object's text into one shared buffer, edits
// it and writes it back when it changed. The edit element draws the text and the caret; the
// behaviour draws only the hint of an empty field.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiDrawHelpers.h>
#include <vxGUI/vxGuiElemEdit.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>

#include <humanInput/vx_joystick.h>
#include <humanInput/vx_keyboard.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_clipboard.h>

#include <string.h>

#include <string>

namespace vxgui
{
namespace
{
// The longest text typing grows and a paste may leave.
constexpr int MAX_TEXT_BYTES = 4095;
// The caret shows and hides in turn, each for this long.
constexpr int CARET_BLINK_MS = 501;
// Keyboard key codes the field knows without a character.
constexpr int KEY_CODE_ENTER = 28;
constexpr int KEY_CODE_SPACE = 57;

enum Shortcut : int
{
  SC_BACK,
  SC_DELETE,
  SC_LEFT,
  SC_RIGHT,
  SC_HOME,
  SC_END,
  SC_RETURN,
  SC_CANCEL,
  SC_ACTIVATE,
  SC_SHOW_IME,
  SC_COPY_ALL,
  SC_PASTE,
  SC_UP,
  SC_DOWN,
  SC_WRAP_LEFT,
  SC_WRAP_RIGHT,
  SC_WRAP_UP,
  SC_WRAP_DOWN,
  SC_SELECT_ALL,
  SC_CUT,
  SC_COUNT,
};
const char *const shortcut_names[SC_COUNT] = {"shortcutBack", "shortcutDelete", "shortcutLeft", "shortcutRight",
  "shortcutHome", "shortcutEnd", "shortcutReturn", "shortcutCancel", "shortcutActivate", "shortcutShowIME",
  "shortcutCopyAll", "shortcutPaste", "shortcutUp", "shortcutDown", "shortcutWrapLeft", "shortcutWrapRight",
  "shortcutWrapUp", "shortcutWrapDown", "shortcutSelectAll", "shortcutCut"};
const char *const shortcut_defaults[SC_COUNT] = {"Backspace", "Del", "Left", "Right", "Home", "End", "Enter", "Esc", nullptr,
  "J:Y", "Ctrl C | LWin C", "Ctrl V | LWin V", "Up", "Down", nullptr, nullptr, nullptr, nullptr, "Ctrl A | LWin A",
  "Ctrl X | LWin X"};

// The one buffer every edit object's key event works in.
std::string &edit_buffer()
{
  static std::string buf;
  return buf;
}

bool is_yes(const StProps &p, int id) { return p.isStrOfs(id, KW_YES) || p.isStrNoCase(id, "yes"); }

bool is_password(const Object *obj)
{
  return obj->ownProps().isStrNoCase(PROP_TYPE, "password") || obj->finalProps().isStrNoCase(PROP_TYPE, "password");
}

// Ctrl (without Alt, which with Ctrl is AltGr on many layouts) makes a key a command, not text.
bool command_modifiers()
{
  const uint32_t m = get_key_modifiers();
  return (m & HumanInput::KBD_CTRL) && !(m & (HumanInput::KBD_ALT_L | HumanInput::KBD_ALT_R));
}

// A keyboard character as UTF-8 (characters below 32 give nothing).
int encode_utf8(int c, char out[5])
{
  if (c < 32)
    return 0;
  int n;
  if (c < 0x80)
    out[0] = char(c), n = 1;
  else if (c < 0x800)
    out[0] = char(0xC0 | (c >> 6)), out[1] = char(0x80 | (c & 0x3F)), n = 2;
  else if (c < 0x10000)
    out[0] = char(0xE0 | (c >> 12)), out[1] = char(0x80 | ((c >> 6) & 0x3F)), out[2] = char(0x80 | (c & 0x3F)), n = 3;
  else
    out[0] = char(0xF0 | (c >> 18)), out[1] = char(0x80 | ((c >> 12) & 0x3F)), out[2] = char(0x80 | ((c >> 6) & 0x3F)),
    out[3] = char(0x80 | (c & 0x3F)), n = 4;
  out[n] = 0;
  return n;
}
} // namespace

namespace bhv
{
int utf8_len_at(const char *s, int avail)
{
  if (avail <= 0)
    return 0;
  unsigned char c = static_cast<unsigned char>(*s);
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (n > avail)
    return avail;
  for (int i = 1; i < n; i++)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
      return i;
  return n;
}

int utf8_len_before(const char *s, int pos)
{
  int i = pos;
  while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80)
    i--;
  if (i > 0)
    i--;
  return pos - i;
}

int utf8_count(const char *s, int len)
{
  int n = 0;
  for (int i = 0; i < len; i++)
    n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return n;
}

int utf8_prefix_bytes(const char *s, int len, int chars)
{
  int i = 0;
  for (; i < len && chars > 0; chars--)
    i += utf8_len_at(s + i, len - i);
  return i;
}

std::string edit_paste_text(const char *clip, bool multiline, const char *char_mask, int room_bytes, int room_chars)
{
  std::string out;
  const int len = int(strlen(clip));
  for (int i = 0; i < len;)
  {
    int n = utf8_len_at(clip + i, len - i);
    std::string ch(clip + i, size_t(n));
    i += n;
    // A multi-line field keeps the clipboard's line breaks as they are (CR LF, CR, LF); a
    // one-line field turns each CR and each LF into a space of its own.
    const bool lineBreak = ch[0] == '\r' || ch[0] == '\n';
    if (lineBreak && !multiline)
      ch = " ";
    if (char_mask && !(lineBreak && multiline) && !strstr(char_mask, ch.c_str()))
      continue;
    if (room_chars == 0 || int(ch.size()) > room_bytes)
      break;
    out += ch;
    room_bytes -= int(ch.size());
    if (room_chars > 0)
      room_chars--;
  }
  return out;
}
} // namespace bhv

class EditBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "edit"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_KEY_UP | BM_KEY_DOWN | BM_TIMER | BM_LAYOUT_AFTER | BM_COMMAND | BM_RENDER |
                BM_FOCUS_LOST | BM_FOCUS_GOT | BM_SHORTCUT;
    for (int i = 0; i < SC_COUNT; i++)
      shortcutIds[i] = add_name_id(shortcut_names[i]);
    charMaskId = add_name_id("char-mask");
    maxLenId = add_name_id("max-len");
    posId = add_name_id(":behaviour_edit_position_pos");
    needSendId = add_name_id(":behaiour_edit_need_send_cursor_pos");
    multilineId = add_name_id("multiline");
    hintColorId = add_name_id("edit-hint-color");
    hintBackColorId = add_name_id("edit-hint-back-color");
    imeTitleId = add_name_id("ime-title");
    imeHintId = add_name_id("ime-hint");
    imeNoAutoCapId = add_name_id("ime-noautocap");
    imeNoCopyId = add_name_id("ime-nocopy");
    overflowYId = add_name_id("overflow-y");
    selFromId = add_name_id(":behaviour_edit_select_from");
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached EditBox");
    obj->setProp(overflowYId, is_yes(obj->finalProps(), multilineId) ? "auto" : "hidden");
    bhv::restyle(obj);
    obj->dynProps.setInt(PROP_FONT, -2);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    unregisterShortcuts(obj);
    if (HumanInput::is_screen_keyboard_available())
    {
      DataBlock empty;
      HumanInput::show_screen_keyboard(empty, nullptr, nullptr);
    }
    // The keyboard's text-input switch is an empty operation on this platform.
  }

  void unregisterShortcuts(Object *obj) override
  {
    for (int id : shortcutIds)
      obj->dynProps.remove(id);
  }

  void registerShortcuts(Object *obj) override
  {
    for (int i = 0; i < SC_COUNT; i++)
    {
      const char *text = obj->finalProps().getStr(shortcutIds[i]);
      if (!text)
        text = shortcut_defaults[i];
      obj->dynProps.setInt(shortcutIds[i], text ? obj->scene->getHotkeyId(text) : -1);
    }
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t) override
  {
    if (!released)
      return 0;
    int h = 0, v = 0;
    askOwn(obj, BhvCmd::GetScrollX, h);
    askOwn(obj, BhvCmd::GetScrollY, v);
    int point[2] = {x + h, y + v};
    int pos = 0;
    if (obj->re && obj->re->elemCommand(ELEM_CMD_CHAR_AT_POINT, point, point))
      pos = point[0];
    obj->setStateBits(OS_CARET_SHOWN, 0);
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
    obj->dynProps.setInt(needSendId, 1);
    if (obj->re)
    {
      obj->re->elemCommand(ELEM_CMD_SET_CURSOR, &pos, nullptr);
      pos = elemCursor(obj, pos);
    }
    obj->dynProps.setInt(posId, pos);
    setSelection(obj, -1, -1);
    bhv::mark_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  int onKey(Object *obj, int kind, int key) override
  {
    std::string &buf = loadText(obj);
    int pos = caret(obj, buf);
    char enc[5];
    int ch = get_key_char(key);
    int enc_len = encode_utf8(ch, enc);
    const bool pressed = kind == BM_KEY_DOWN;
    const bool multiline = is_yes(obj->finalProps(), multilineId);

    // A character that came without a key acts once per press, also when the input layer sends
    // it with the release too.
    if (key == 0 && ch == 8)
    {
      if (!pressed)
        return BR_TAKEN_GO_ON | BR_TAKEN;
      bool changed = false;
      if (pos > 0 && !buf.empty())
      {
        int n = bhv::utf8_len_before(buf.data(), pos);
        buf.erase(size_t(pos - n), size_t(n));
        pos -= n;
        changed = true;
      }
      return caretUpdate(obj, pos, changed, false);
    }
    if (key == 0 && (ch == 13 || ch == 10))
    {
      if (multiline)
        return insertText(obj, buf, pos, "\n", pressed, false);
      if (pressed)
        route(obj, EV_END_EDIT, 1);
      return BR_TAKEN;
    }
    if (enc_len > 0 && command_modifiers())
      return 0;
    if (enc_len > 0)
      return insertText(obj, buf, pos, enc, pressed, true);
    if (key == KEY_CODE_SPACE)
      return BR_TAKEN;
    if (key == KEY_CODE_ENTER && multiline)
      return insertText(obj, buf, pos, "\n", pressed, false);
    return 0;
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    int r = wrapShortcut(obj, key, pressed);
    if (r != NOT_MINE)
      return r;
    ShortcutText t{loadText(obj)};
    t.len = int(t.buf.size());
    t.pos = caret(obj, t.buf);
    t.selected = selection(obj, t.buf, t.pos, t.lo, t.hi);
    r = editShortcut(obj, key, pressed, t);
    if (r != NOT_MINE)
      return r;
    return fieldShortcut(obj, key, pressed, t);
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (const char **out = c.getsText())
    {
      *out = obj->ownProps().getStr(PROP_TEXT);
      return true;
    }
    if (c.is(BhvCmd::SetValue, VT_TEXT))
    {
      setText(obj, c.textIn(), true);
      return true;
    }
    if (c.cmd == BhvCmd::SetValue && c.type == VT_BOOL && c.data)
    {
      if (HumanInput::is_screen_keyboard_available())
      {
        if (*static_cast<const uint8_t *>(c.data))
          showKeyboard(obj);
        else
        {
          DataBlock empty;
          HumanInput::show_screen_keyboard(empty, nullptr, nullptr);
        }
      }
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  void onTimer(Object *obj, float dt) override
  {
    if (obj->scene->selObj != obj)
    {
      hideCaret(obj);
      return;
    }
    int ms = obj->dynProps.getInt(PROP_TIMER_TIMENOW, 0) + int(dt * 1000.f);
    if (ms >= CARET_BLINK_MS)
    {
      // A blink is a change of the field's look, drawn by the next frame.
      const bool shown = obj->stateFlags() & OS_CARET_SHOWN;
      obj->setStateBits(shown ? 0u : uint32_t(OS_CARET_SHOWN), shown ? uint32_t(OS_CARET_SHOWN) : 0u);
      if (obj->re)
        obj->re->calcSize(obj);
      ms = 0;
    }
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, ms);
    // The next blink is a timed change: the window wakes for it.
    obj->scene->requestUpdateIn(CARET_BLINK_MS - ms);
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!obj->dynProps.getInt(needSendId, 0) || !obj->re)
      return;
    int pos = obj->dynProps.getInt(posId, 0);
    obj->re->elemCommand(ELEM_CMD_SET_CURSOR, &pos, nullptr);
    obj->dynProps.setInt(needSendId, 0);
  }

  int onFocusNotify(Object *handler, Object *obj, uint32_t kind) override
  {
    // Only the field's own focus: a field holding focusable children does not edit for them.
    if (handler != obj)
      return 0;
    // The keyboard's text-input switch is an empty operation on this platform.
    obj->dispatchEvent(EV_SET_FOCUS, 1, nullptr, nullptr, nullptr, 7);
    if (kind == BM_FOCUS_LOST)
    {
      hideCaret(obj);
      route(obj, EV_END_EDIT, 1);
    }
    return 0;
  }

  bool onRender(Object *obj, int opacity, Tab<Object *> &) override
  {
    IRenderElem *e = obj->re;
    const char *text = obj->ownProps().getStr(PROP_TEXT);
    const char *hint = obj->finalProps().getStr(PROP_EDIT_HINT);
    if (!e || obj->re2 || (text && *text) || !hint || !*hint)
      return false;
    e->drawBackground(opacity);
    e->beginContentClip();
    if (e->isSelfVisible())
    {
      IGuiRenderer &r = gui_renderer();
      E3DCOLOR back = read_color_prop(obj, hintBackColorId, 0, 0, 0, 0, 255);
      if (back.u >= 0x1000000u)
      {
        r.set_color(back);
        r.set_blend_mode(1);
        r.fill_rect(float(e->x), float(e->y), float(e->x + e->w), float(e->y + e->h));
      }
      int font_id = obj->dynProps.getInt(PROP_FONT, 0);
      if (font_id == -2)
      {
        const char *name = obj->finalProps().getStr(PROP_FONT);
        font_id = name ? r.get_font_id(name) : 0;
        obj->dynProps.setInt(PROP_FONT, font_id);
      }
      FontDrawSetting font;
      font.fontId = font_id;
      IPoint2i size = measure_text(hint, font, false);
      float text_size[2] = {float(size.x), float(size.y)};
      IPoint2i inner = e->getInnerSize();
      int inner_size[2] = {inner.x, inner.y};
      IPoint2i origin = calc_text_origin(TEXT_ALIGN_LEFT, text_size, inner_size, e, r.get_font_line_height(font_id));
      E3DCOLOR base = read_color_prop(obj, PROP_COLOR, 0, 0, 0, 255, 128);
      E3DCOLOR color = read_color_prop(obj, hintColorId, base.r(), base.g(), base.b(), base.a(), 255);
      float pos[2] = {float(e->x + origin.x), float(e->y + origin.y)};
      draw_text(pos, &color, font, 0, 0, 0, E3DCOLOR(0u), 0, hint);
      e->drawForeground(opacity);
    }
    e->endContentClip();
    return true;
  }

  // The text from the on-screen keyboard: only an accepted one, filtered by "char-mask".
  void keyboardDone(Object *obj, const char *text, int status)
  {
    if (status != 1 || !obj)
      return;
    std::string filtered;
    const char *mask = obj->finalProps().getStr(charMaskId);
    const int len = text ? int(strlen(text)) : 0;
    for (int i = 0; i < len;)
    {
      int n = bhv::utf8_len_at(text + i, len - i);
      std::string ch(text + i, size_t(n));
      i += n;
      if (!mask || strstr(mask, ch.c_str()))
        filtered += ch;
    }
    setText(obj, filtered.c_str(), false);
  }

private:
  // A shortcut step's answer when the key is none of the step's shortcuts.
  static constexpr int NOT_MINE = -1;

  // The field's text as a shortcut finds it: the caret and the selection (lo..hi).
  struct ShortcutText
  {
    std::string &buf;
    int len = 0, pos = 0, lo = 0, hi = 0;
    bool selected = false;
  };

  bool isShortcut(Object *obj, int sc, int key) const
  {
    return obj->scene->hotkeyHasKey(obj->dynProps.getInt(shortcutIds[sc], -1), key);
  }

  // The wrap shortcuts tell the user that the caret left the field that way.
  int wrapShortcut(Object *obj, int key, bool pressed)
  {
    static const int wraps[4][2] = {{SC_WRAP_LEFT, EV_WRAP_LEFT}, {SC_WRAP_RIGHT, EV_WRAP_RIGHT}, {SC_WRAP_UP, EV_WRAP_UP},
      {SC_WRAP_DOWN, EV_WRAP_DOWN}};
    for (const auto &w : wraps)
      if (isShortcut(obj, w[0], key))
      {
        if (!pressed)
          return BR_TAKEN;
        toUser(obj, w[1]);
        return BR_HANDLED;
      }
    return NOT_MINE;
  }

  // Selecting, deleting, cutting and moving the caret.
  int editShortcut(Object *obj, int key, bool pressed, ShortcutText &t)
  {
    auto matches = [&](int sc) { return isShortcut(obj, sc, key); };
    std::string &buf = t.buf;
    const int len = t.len, pos = t.pos, lo = t.lo, hi = t.hi;
    const bool selected = t.selected;
    if (matches(SC_SELECT_ALL))
    {
      if (pressed && len > 0)
      {
        caretUpdate(obj, len, false, true);
        setSelection(obj, 0, len);
      }
      return BR_HANDLED;
    }
    if (selected && (matches(SC_BACK) || matches(SC_DELETE)))
    {
      if (!pressed)
        return BR_TAKEN;
      buf.erase(size_t(lo), size_t(hi - lo));
      return caretUpdate(obj, lo, true, true);
    }
    if (selected && (matches(SC_LEFT) || matches(SC_RIGHT)))
      return pressed ? caretUpdate(obj, matches(SC_LEFT) ? lo : hi, false, true) : BR_TAKEN;
    if (matches(SC_CUT))
    {
      // A password is never put on the clipboard, so it is not cut either.
      if (!pressed || !selected || is_password(obj))
        return BR_HANDLED;
      clipboard_set_utf8_text(buf.substr(size_t(lo), size_t(hi - lo)).c_str());
      buf.erase(size_t(lo), size_t(hi - lo));
      return caretUpdate(obj, lo, true, true);
    }
    if (matches(SC_BACK))
    {
      if (pos == 0 || buf.empty())
        return BR_HANDLED;
      if (!pressed)
        return BR_TAKEN;
      int n = bhv::utf8_len_before(buf.data(), pos);
      buf.erase(size_t(pos - n), size_t(n));
      return caretUpdate(obj, pos - n, true, true);
    }
    if (matches(SC_DELETE))
    {
      if (pos >= len)
        return BR_HANDLED;
      if (!pressed)
        return BR_TAKEN;
      buf.erase(size_t(pos), size_t(bhv::utf8_len_at(buf.data() + pos, len - pos)));
      return caretUpdate(obj, pos, true, true);
    }
    if (matches(SC_LEFT))
    {
      if (pos == 0)
        return BR_HANDLED;
      if (!pressed)
        return BR_TAKEN;
      return caretUpdate(obj, pos - bhv::utf8_len_before(buf.data(), pos), false, true);
    }
    if (matches(SC_RIGHT))
    {
      if (pos >= len)
        return BR_HANDLED;
      if (!pressed)
        return BR_TAKEN;
      return caretUpdate(obj, pos + bhv::utf8_len_at(buf.data() + pos, len - pos), false, true);
    }
    if (matches(SC_UP) || matches(SC_DOWN))
      return lineShortcut(obj, pressed, pos, matches(SC_UP));
    if (matches(SC_HOME))
      return pressed ? caretUpdate(obj, 0, false, true) : BR_TAKEN;
    if (matches(SC_END))
      return pressed ? caretUpdate(obj, len, false, true) : BR_TAKEN;
    return NOT_MINE;
  }

  // A line up or down; at the first or last line the caret leaves the field that way.
  int lineShortcut(Object *obj, bool pressed, int pos, bool up)
  {
    if (!pressed)
      return BR_TAKEN;
    int out[2] = {pos, 0};
    if (obj->re && obj->re->elemCommand(up ? ELEM_CMD_LINE_UP : ELEM_CMD_LINE_DOWN, nullptr, out))
    {
      if (out[0] == pos)
      {
        toUser(obj, up ? EV_WRAP_UP : EV_WRAP_DOWN);
        return BR_HANDLED;
      }
      return caretUpdate(obj, out[0], false, true);
    }
    toUser(obj, up ? EV_WRAP_UP : EV_WRAP_DOWN);
    return caretUpdate(obj, 0, false, true);
  }

  // Ending or cancelling the edit, the on-screen keyboard and the clipboard; 0 for any other key.
  int fieldShortcut(Object *obj, int key, bool pressed, ShortcutText &t)
  {
    auto matches = [&](int sc) { return isShortcut(obj, sc, key); };
    if (matches(SC_ACTIVATE))
    {
      if (!pressed)
      {
        route(obj, EV_END_EDIT, 1);
        route(obj, EV_ACTIVATE, 1);
      }
      return BR_HANDLED;
    }
    if (matches(SC_SHOW_IME))
    {
      if (!pressed)
        showKeyboard(obj);
      return BR_HANDLED;
    }
    if (matches(SC_RETURN))
    {
      if (is_yes(obj->finalProps(), multilineId))
        return 0;
      if (!pressed)
        route(obj, EV_END_EDIT, 1);
      return BR_HANDLED;
    }
    if (matches(SC_CANCEL))
    {
      if (!pressed)
        toUser(obj, EV_CANCEL_EDIT);
      return BR_HANDLED;
    }
    if (pressed && matches(SC_COPY_ALL))
    {
      // A password leaves the clipboard alone, whether the field or a style sheet made it one.
      // A selection is copied; without one, the whole text.
      if (!is_password(obj))
        clipboard_set_utf8_text(t.selected ? t.buf.substr(size_t(t.lo), size_t(t.hi - t.lo)).c_str() : t.buf.c_str());
      return BR_HANDLED;
    }
    if (matches(SC_PASTE))
    {
      if (!pressed)
        return 0;
      int pos = t.pos;
      if (t.selected)
      {
        t.buf.erase(size_t(t.lo), size_t(t.hi - t.lo));
        pos = t.lo;
      }
      return paste(obj, t.buf, pos);
    }
    return 0;
  }

  // Clears the caret mark and lets the element see it at once: a field that lost the focus
  // never keeps a caret on the screen.
  void hideCaret(Object *obj)
  {
    if (!obj->setStateBits(0, OS_CARET_SHOWN))
      return;
    if (obj->re)
      obj->re->calcSize(obj);
    bhv::restyle(obj);
  }

  // The selection runs from its anchor (":behaviour_edit_select_from") to the caret; lo < hi
  // when there is one inside the text.
  bool selection(Object *obj, const std::string &buf, int pos, int &lo, int &hi)
  {
    int from;
    if (!obj->dynProps.get(selFromId, from) || from < 0)
      return false;
    from = from > int(buf.size()) ? int(buf.size()) : from;
    lo = from < pos ? from : pos;
    hi = from < pos ? pos : from;
    return lo < hi;
  }

  // Sets (from < to) or clears the selection, and hands it to the element that draws it.
  void setSelection(Object *obj, int from, int to)
  {
    const bool on = from >= 0 && from < to;
    int was;
    const bool had = obj->dynProps.get(selFromId, was);
    if (on)
      obj->dynProps.setInt(selFromId, from);
    else if (had)
      obj->dynProps.remove(selFromId);
    if (RendElemEdit *edit = dynamic_cast<RendElemEdit *>(obj->re))
    {
      const int a = on ? from : 0, b = on ? to : 0;
      if (edit->selectFrom != a || edit->selectTo != b)
      {
        edit->selectFrom = a;
        edit->selectTo = b;
        bhv::mark_changed(obj);
      }
    }
  }

  std::string &loadText(Object *obj)
  {
    std::string &buf = edit_buffer();
    const char *t = obj->ownProps().getStr(PROP_TEXT);
    buf.assign(t ? t : "");
    return buf;
  }

  // The caret, clamped to the text first: a script may have shortened it since.
  int caret(Object *obj, const std::string &buf)
  {
    int pos = obj->dynProps.getInt(posId, 0);
    int clamped = pos < 0 ? 0 : pos > int(buf.size()) ? int(buf.size()) : pos;
    if (clamped != pos)
      obj->dynProps.setInt(posId, clamped);
    return clamped;
  }

  int elemCursor(Object *obj, int fallback)
  {
    // The one-line and multi-line elements keep the cursor where the command put it (they may
    // correct it at their next layout).
    if (RendElemEdit *edit = dynamic_cast<RendElemEdit *>(obj->re))
      return edit->cursorIndex;
    return fallback;
  }

  int caretUpdate(Object *obj, int p, bool changed, bool shortcut)
  {
    std::string &buf = edit_buffer();
    p = p < 0 ? 0 : p > int(buf.size()) ? int(buf.size()) : p;
    obj->dynProps.setInt(needSendId, 1);
    if (obj->re)
    {
      obj->re->elemCommand(ELEM_CMD_SET_CURSOR, &p, nullptr);
      p = elemCursor(obj, p);
    }
    obj->dynProps.setInt(posId, p);
    obj->setStateBits(OS_CARET_SHOWN, 0);
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
    setSelection(obj, -1, -1);
    if (changed)
    {
      bhv::set_prop(obj, PROP_TEXT, buf.c_str());
      route(obj, EV_CHANGE_VALUE, bhv::CHANGE_BY_USER);
    }
    bhv::mark_changed(obj);
    return shortcut ? BR_HANDLED : BR_TAKEN_GO_ON | BR_TAKEN;
  }

  // Typing one character (or a line break): the length limits, nothing on a release, the mask.
  int insertText(Object *obj, std::string &buf, int pos, const char *enc, bool pressed, bool masked)
  {
    int max_len = obj->finalProps().getInt(maxLenId, 0);
    if (max_len > 0 && bhv::utf8_count(buf.data(), int(buf.size())) >= max_len)
      return BR_TAKEN;
    if (int(buf.size()) > MAX_TEXT_BYTES)
      return BR_TAKEN;
    if (!pressed)
      return BR_TAKEN_GO_ON | BR_TAKEN;
    const char *mask = obj->finalProps().getStr(charMaskId);
    if (masked && mask && !strstr(mask, enc))
      return BR_TAKEN;
    int lo = 0, hi = 0;
    if (selection(obj, buf, pos, lo, hi))
    {
      buf.erase(size_t(lo), size_t(hi - lo));
      pos = lo;
    }
    size_t n = strlen(enc);
    buf.insert(size_t(pos), enc, n);
    return caretUpdate(obj, pos + int(n), true, false);
  }

  // Only whole characters that fit the room left go in (the text already there is never cut),
  // and those "char-mask" refuses are dropped.
  int paste(Object *obj, std::string &buf, int pos)
  {
    char clip[MAX_TEXT_BYTES + 1];
    if (!clipboard_get_utf8_text(clip, sizeof(clip)))
      return BR_HANDLED;
    int max_len = obj->finalProps().getInt(maxLenId, 0);
    int room_bytes = MAX_TEXT_BYTES - int(buf.size());
    int room_chars = max_len > 0 ? max_len - bhv::utf8_count(buf.data(), int(buf.size())) : -1;
    if (room_chars < -1)
      room_chars = 0;
    std::string add = bhv::edit_paste_text(clip, is_yes(obj->finalProps(), multilineId),
      obj->finalProps().getStr(charMaskId), room_bytes < 0 ? 0 : room_bytes, room_chars);
    buf.insert(size_t(pos), add);
    return caretUpdate(obj, pos + int(add.size()), true, true);
  }

  void setText(Object *obj, const char *text, bool by_command)
  {
    std::string t = text ? text : "";
    int max_len = obj->finalProps().getInt(maxLenId, 0);
    if (by_command && max_len > 0)
      t.resize(size_t(bhv::utf8_prefix_bytes(t.data(), int(t.size()), max_len)));
    // The same text with the cursor already at its end is no change: nothing is marked (a
    // selection the set clears marks itself).
    bool changed = bhv::set_prop(obj, PROP_TEXT, t.c_str());
    int p = int(t.size());
    obj->dynProps.setInt(needSendId, 1);
    if (obj->re)
      obj->re->elemCommand(ELEM_CMD_SET_CURSOR, &p, nullptr);
    changed |= obj->dynProps.getInt(posId, -1) != p;
    obj->dynProps.setInt(posId, p);
    setSelection(obj, -1, -1);
    if (changed)
      bhv::mark_changed(obj);
    route(obj, EV_CHANGE_VALUE, bhv::CHANGE_BY_COMMAND);
  }

  // "change_value", "end_edit" and "activate": the full routing with "notify" "#", else the
  // linked object's behaviours first, else the scene's user-event handler.
  void route(Object *obj, int event, int data)
  {
    if (obj->ownProps().isStrOfs(PROP_NOTIFY, KW_HASH) || obj->ownProps().isStr(PROP_NOTIFY, "#"))
    {
      obj->dispatchEvent(event, data, nullptr, nullptr, nullptr, 7);
      return;
    }
    const ObjGuard guard(obj);
    if (Object *linked = bhv::linked_object(obj))
      if (linked->notifyBehaviours(obj, event, data, nullptr))
        return;
    if (guard.alive() && obj->scene->userEventNotify)
      obj->scene->userEventNotify->onUserEvent(event, obj, nullptr, data);
  }

  void toUser(Object *obj, int event)
  {
    if (obj->scene->userEventNotify)
      obj->scene->userEventNotify->onUserEvent(event, obj, nullptr, 1);
  }

  void askOwn(Object *obj, BhvCmd cmd, int &out)
  {
    for (int64_t i = obj->behaviours.size() - 1; i >= 0; i--)
      if (obj->behaviours[i] != this && (obj->behaviours[i]->eventMask & BM_COMMAND) &&
          obj->behaviours[i]->onCommand(obj, {cmd, VT_INT, &out}))
        return;
  }

  void showKeyboard(Object *obj)
  {
    if (!HumanInput::is_screen_keyboard_available())
      return;
    DataBlock blk;
    if (const char *t = obj->ownProps().getStr(imeTitleId))
      blk.setStr("title", t);
    if (const char *h = obj->ownProps().getStr(imeHintId))
      blk.setStr("hint", h);
    const char *text = obj->ownProps().getStr(PROP_TEXT);
    blk.setStr("str", text ? text : "");
    blk.setInt("maxChars", obj->finalProps().has(maxLenId) ? obj->finalProps().getInt(maxLenId, 0) : 512);
    if (is_yes(obj->finalProps(), multilineId))
      blk.setBool("optMultiLine", true);
    if (is_yes(obj->finalProps(), imeNoAutoCapId))
      blk.setBool("optNoAutoCap", true);
    if (is_yes(obj->finalProps(), imeNoCopyId))
      blk.setBool("optNoCopy", true);
    if (obj->ownProps().isStrNoCase(PROP_TYPE, "password"))
      blk.setBool("optPassw", true);
    for (const char *kind : {"url", "mail", "num", "lat"})
      if (obj->ownProps().isStrNoCase(PROP_TYPE, kind))
        blk.setStr("type", kind);
    // The completion may come later: the object travels as its handle.
    HumanInput::show_screen_keyboard(blk, keyboard_done, reinterpret_cast<void *>(uintptr_t(obj->handle().bits())));
  }

  static void keyboard_done(void *user, const char *text, int status);

  int32_t shortcutIds[SC_COUNT];
  int32_t charMaskId = -1, maxLenId = -1, posId = -1, needSendId = -1, multilineId = -1, hintColorId = -1,
          hintBackColorId = -1, imeTitleId = -1, imeHintId = -1, imeNoAutoCapId = -1, imeNoCopyId = -1, overflowYId = -1,
          selFromId = -1;
};

namespace
{
EditBhv instance;
}

void EditBhv::keyboard_done(void *user, const char *text, int status)
{
  if (Object *obj = resolve_bits(uint64_t(uintptr_t(user))))
    instance.keyboardDone(obj, text, status);
}

IBehaviour &edit_bhv() { return instance; }
} // namespace vxgui
