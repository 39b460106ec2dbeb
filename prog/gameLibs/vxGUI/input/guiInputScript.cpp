// The input-script runner: commands read line by line and fed to the scene's input entries as
// the viewer would, frames run with the script's clock, and the scene's events printed.
#include <vxGUI/vxGuiInputScript.h>
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace vxgui
{
namespace
{
// Replays a text of commands against a live scene and reports the outcome as lines of text. A host
// object sits in the scene's event, input and error slots for the length of the run, while the
// runner keeps the pointer position, held buttons and modifiers from one command to the next, so
// an event carries the state built up so far. Input commands hand events to the scene; a frame
// then moves the clock, updates, lays out and draws. The first bad line ends the run with an error
// line and a false result. The clock is one variable for the whole file, so runs must not overlap.
int script_clock_ms = 0;
int read_script_clock() { return script_clock_ms; }

// The keyboard driver's modifier bits of the keys that have one.
uint32_t modifier_bit(int key)
{
  switch (key)
  {
    case 42: return 1u << 0;
    case 54: return 1u << 1;
    case 29:
    case 157: return 1u << 2;
    case 56: return 1u << 4;
    case 184: return 1u << 5;
    // Keys without a modifier get a bit above the low byte; keyEvent masks it off, so they leave
    // the reported modifiers unchanged.
    default: return 1u << 31;
  }
}

// Returns buf or a literal, so the text lives no longer than the caller's buffer. Tag button with
// id ok gives "button#ok", a missing tag gives "#ok", and neither gives "object".
const char *describe(const Object *o, char *buf, int size)
{
  if (!o)
    return "null";
  const char *tag = o->ownProps().getStr(PROP_TAG);
  const char *id = o->ownProps().getStr(PROP_ID);
  if (id)
    snprintf(buf, size_t(size), "%s#%s", tag ? tag : "", id);
  else
    snprintf(buf, size_t(size), "%s", tag ? tag : "object");
  return buf;
}

// Takes over three scene slots and chains to whoever held them: a callback prints its line, if it
// has one, then calls the previous handler. The scene, output and options are held by reference
// and must outlive it.
class ScriptHost : public ObjScene::IUserEventNotify, public ObjScene::IInputCallback, public ObjScene::IErrorHandler
{
public:
  ScriptHost(ObjScene &s, IInputScriptOutput &o, const InputScriptOptions &opt) : scene(s), out(o), options(opt)
  {
    prevEvents = s.userEventNotify;
    prevInput = s.inputCallback;
    prevErrors = s.errorHandler;
    s.userEventNotify = this;
    s.inputCallback = this;
    s.errorHandler = this;
  }
  ~ScriptHost()
  {
    // Restored unconditionally, so a handler installed during the run is dropped here.
    scene.userEventNotify = prevEvents;
    scene.inputCallback = prevInput;
    scene.errorHandler = prevErrors;
  }
  // A copy would put the old handlers back when it died, while the first host was still in use.
  ScriptHost(const ScriptHost &) = delete;
  ScriptHost &operator=(const ScriptHost &) = delete;

  void onUserEvent(int event, Object *obj, void *param, int extra) override
  {
    char name[128], obj_text[160];
    const char *n = get_event_name(event);
    if (!n)
      snprintf(name, sizeof(name), "%d", event);
    print("event %s %s", n ? n : name, describe(obj, obj_text, sizeof(obj_text)));
    if (prevEvents)
      prevEvents->onUserEvent(event, obj, param, extra);
  }
  void onObjectCloned(Object *clone, Object *source) override
  {
    if (prevEvents)
      prevEvents->onObjectCloned(clone, source);
  }
  void onCustomDataReleased(Object *obj) override
  {
    if (prevEvents)
      prevEvents->onCustomDataReleased(obj);
  }
  void onMouse(int type, int button, int x, int y, int buttons) override
  {
    print("unhandled mouse %d %d %d %d %d", type, button, x, y, buttons);
    if (prevInput)
      prevInput->onMouse(type, button, x, y, buttons);
  }
  void onKeyboard(int type, int key, int modifiers, int character) override
  {
    print("unhandled key %s %d %d", type == 4 ? "down" : "up", key, character);
    if (prevInput)
      prevInput->onKeyboard(type, key, modifiers, character);
  }
  void onJoystick(HumanInput::IGenJoystick *joy, int index, int kind, int button, const uint32_t *buttons,
    bool is_default) override
  {
    print("unhandled joystick %d %s %d", index, kind == 9 ? "down" : "up", button);
    if (prevInput)
      prevInput->onJoystick(joy, index, kind, button, buttons, is_default);
  }
  void onError(const char *text, int kind) override
  {
    // Kinds of 0 and below are printed on request; the previous handler gets them either way.
    if (kind > 0 || options.printNotes)
      print("report %d %s", kind, text ? text : "");
    if (prevErrors)
      prevErrors->onError(text, kind);
  }

  template <typename... A>
  void print(const char *fmt, A... a)
  {
    char buf[512];
    // Text past 511 characters is cut. The arguments go straight to snprintf, so their types must
    // fit the format.
    snprintf(buf, sizeof(buf), fmt, a...);
    out.line(buf);
  }

  ObjScene &scene;
  IInputScriptOutput &out;
  const InputScriptOptions &options;

private:
  ObjScene::IUserEventNotify *prevEvents;
  ObjScene::IInputCallback *prevInput;
  ObjScene::IErrorHandler *prevErrors;
};

struct Runner
{
  ScriptHost &host;
  ObjScene &scene;
  const InputScriptOptions &opt;
  int x = 0, y = 0;
  uint32_t buttons = 0, shifts = 0;
  // Set by input since the last frame; tells run_input_script whether a closing frame is due.
  bool queued = false;

  void frame(int ms)
  {
    // The clock moves before act, so code reading it during the update sees the new time; 16 ms
    // reaches act as 0.016 s.
    script_clock_ms += ms;
    scene.act(float(ms) / 1000.0f);
    scene.recalcChanged();
    if (opt.draw)
      opt.draw(scene, opt.drawCtx);
    else
      scene.render();
    // Repeated after layout and drawing, because objects may have shifted under a pointer that did
    // not move.
    scene.onMouseMoved(x, y);
    queued = false;
  }
  void mouseMove()
  {
    scene.addMousePosEvent(x, y, buttons);
    queued = true;
  }
  void mouseButton(int button, bool down)
  {
    scene.addMouseButtonEvent(button, down, x, y, buttons);
    queued = true;
  }
  void mouseWheel(int amount)
  {
    scene.addMouseWheelEvent(amount, x, y, buttons);
    queued = true;
  }
  void keyEvent(bool down, int key, int ch)
  {
    // Updated before the event is sent: pressing key 42 reports bit 0 already set, releasing it
    // reports the bit cleared.
    if (down)
      shifts |= modifier_bit(key);
    else
      shifts &= ~modifier_bit(key);
    scene.addKeyEvent(key, down, int(shifts & 0xFF), down ? ch : 0);
    queued = true;
  }
};

bool parse_int(const char *s, int &v)
{
  if (!s || !*s)
    return false;
  char *end = nullptr;
  // Base 0 accepts 0x1F as 31 and reads 010 as octal 8; trailing characters, as in 12px, refuse
  // the word.
  long n = strtol(s, &end, 0);
  if (*end)
    return false;
  v = int(n);
  return true;
}

// A key name of the table (a combined name means its first key) or a key number.
bool parse_key(const char *s, int &key)
{
  // Numbers win over names, and one outside 0 to 255 fails without a name lookup.
  if (parse_int(s, key))
    return key >= 0 && key < 256;
  int id = find_key_id(s);
  if (id < 0 || (id & 0xFF00) != KEY_ID_KEYBOARD)
    return false;
  key = id & 0xFF;
  // Enter has id 496, so code 240, whose pair is 28 and 156: the script presses 28. An empty pair
  // keeps the code as it is.
  if (key >= COMBINED_KEY_FIRST)
  {
    int a, b;
    get_combined_key_pair(key, a, b);
    if (a || b)
      key = a;
  }
  return true;
}

// 'x' (its first UTF-16 unit) or a number.
bool parse_char(const char *s, int &ch)
{
  size_t n = strlen(s);
  if (n >= 3 && s[0] == '\'' && s[n - 1] == '\'')
  {
    const unsigned char *p = (const unsigned char *)s + 1;
    uint32_t c = p[0];
    int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
    c &= extra == 0 ? 0x7F : extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07;
    // Two quotes, the lead byte and its continuation bytes must make up the whole word, which
    // refuses 'ab' and keeps the loop below inside the string.
    if (size_t(extra) + 3 != n)
      return false;
    for (int i = 1; i <= extra; i++)
    {
      if ((p[i] & 0xC0) != 0x80)
        return false;
      c = c << 6 | (p[i] & 0x3F);
    }
    // Past 0xFFFF the high surrogate is returned: 0x1F600 gives 0xD800 + 0x3D = 0xD83D.
    ch = c < 0x10000 ? int(c) : int(0xD800 + ((c - 0x10000) >> 10));
    return true;
  }
  return parse_int(s, ch) && ch >= 0 && ch < 0x10000;
}

// Runs one command line; false (with why) when it does not parse.
bool run_line(Runner &r, char *line, const char *&why)
{
  char *tok[8];
  int n = 0;
  char *save = nullptr;
  // Splits the line in place, so the words point into the caller's buffer. A # ends the command
  // when it starts a word; inside a word it is kept.
  for (char *p = strtok_r(line, " \t\r", &save); p && p[0] != '#'; p = strtok_r(nullptr, " \t\r", &save))
  {
    if (n == 8)
      return why = "too many words", false;
    tok[n++] = p;
  }
  if (n == 0)
    return true;
  const char *cmd = tok[0];
  int a = 0, b = 0;
  auto button_arg = [&](int &out) {
    out = 0;
    return n == 1 || (n == 2 && parse_int(tok[1], out) && out >= 0 && out < 8);
  };
  if (!strcmp(cmd, "move"))
  {
    if (n != 3 || !parse_int(tok[1], a) || !parse_int(tok[2], b))
      return why = "move X Y", false;
    r.x = a, r.y = b;
    r.mouseMove();
  }
  else if (!strcmp(cmd, "press") || !strcmp(cmd, "release") || !strcmp(cmd, "click"))
  {
    if (!button_arg(a))
      return why = "a button 0 to 7", false;
    // The first letter picks the halves: press skips the second, release the first, click does
    // both. The mask changes before each event, so a press includes its own button and a release
    // does not.
    if (cmd[0] != 'r')
    {
      r.buttons |= 1u << a;
      r.mouseButton(a, true);
    }
    if (cmd[0] != 'p')
    {
      r.buttons &= ~(1u << a);
      r.mouseButton(a, false);
    }
  }
  else if (!strcmp(cmd, "wheel"))
  {
    if (n != 2 || !parse_int(tok[1], a) || a < -32768 || a > 32767)
      return why = "wheel AMOUNT", false;
    r.mouseWheel(a);
  }
  else if (!strcmp(cmd, "keydown") || !strcmp(cmd, "key") || !strcmp(cmd, "keyup"))
  {
    bool up = !strcmp(cmd, "keyup");
    int key = 0, ch = 0;
    if (n < 2 || n > (up ? 2 : 3) || !parse_key(tok[1], key))
      return why = "a key name or number 0 to 255", false;
    if (n == 3 && !parse_char(tok[2], ch))
      return why = "a character 'x' or a number", false;
    if (!up)
      r.keyEvent(true, key, ch);
    if (strcmp(cmd, "keydown"))
      r.keyEvent(false, key, 0);
  }
  else if (!strcmp(cmd, "frame"))
  {
    a = r.opt.frameMs;
    if (n > 2 || (n == 2 && (!parse_int(tok[1], a) || a < 0)))
      return why = "frame [MS]", false;
    r.frame(a);
  }
  else if (!strcmp(cmd, "frames"))
  {
    b = r.opt.frameMs;
    if (n < 2 || n > 3 || !parse_int(tok[1], a) || a < 0 || a > 100000 || (n == 3 && (!parse_int(tok[2], b) || b < 0)))
      return why = "frames N [MS]", false;
    for (int i = 0; i < a; i++)
      r.frame(b);
  }
  else
    return why = "unknown command", false;
  return true;
}
} // namespace

bool run_input_script(ObjScene &scene, const char *text, IInputScriptOutput &out, const InputScriptOptions &opt)
{
  ScriptHost host(scene, out, opt);
  script_clock_ms = 100000;
  gui_msec_clock_t prev_clock = set_gui_msec_clock(&read_script_clock);
  Runner r{host, scene, opt};
  // Layout and drawing come before the first command, with the host and clock already in place, so
  // early events are printed and pointer commands meet a laid-out scene.
  scene.recalcChanged();
  if (opt.draw)
    opt.draw(scene, opt.drawCtx);
  else
    scene.render();
  bool ok = true;
  int line_no = 0;
  for (const char *p = text ? text : ""; *p && ok;)
  {
    const char *e = strchr(p, '\n');
    size_t len = e ? size_t(e - p) : strlen(p);
    line_no++;
    char line[512];
    // 511 characters still fit beside the terminator; 512 are refused.
    if (len >= sizeof(line))
    {
      host.print("error: line %d: longer than %d characters", line_no, int(sizeof(line) - 1));
      ok = false;
      break;
    }
    memcpy(line, p, len);
    line[len] = 0;
    const char *why = nullptr;
    if (!run_line(r, line, why))
    {
      host.print("error: line %d: %s", line_no, why);
      ok = false;
    }
    p = e ? e + 1 : p + len;
  }
  // Lets trailing input take effect: a script of just "click" still gets one frame, one ending in
  // "frame" gets no extra. A failed script skips this.
  if (ok && r.queued)
    r.frame(opt.frameMs);
  set_gui_msec_clock(prev_clock);
  return ok;
}
} // namespace vxgui
