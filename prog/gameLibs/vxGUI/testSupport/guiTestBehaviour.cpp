/*
 * Turns each behaviour callback into a BhvCall and passes it to take(), which logs it, runs the
 * hook and picks the answer. The answer comes from the operation's queue, then its default, then
 * 0, so bool callbacks answer false until a test scripts them. Operations are matched by their
 * text: an answer filed under a misspelt name is never used.
 */
#include <guiTestBehaviour.h>

namespace vxgui_test
{
using vxgui::Object;

TestBehaviour::TestBehaviour(const char *n, uint32_t m) : name(n), mask(m) {}

TestBehaviour::~TestBehaviour()
{
  // Only a behaviour whose install() succeeded is taken out of the registry.
  if (installed)
    vxgui::unregister_behaviour(this);
}

bool TestBehaviour::install()
{
  installed = vxgui::register_behaviour(this);
  return installed;
}

bool TestBehaviour::onRegister()
{
  // When the name is refused, eventMask keeps its earlier value.
  if (!vxgui::register_behaviour_name(this, name.c_str()))
    return false;
  eventMask = mask;
  return true;
}

void TestBehaviour::answer(const std::string &op, std::initializer_list<int> values)
{
  // Values go behind those still queued, so repeated calls extend the script.
  for (int v : values)
    scripted[op].push_back(v);
}

int TestBehaviour::count(const std::string &op) const
{
  int n = 0;
  for (const BhvCall &c : calls)
    n += c.op == op;
  return n;
}

int TestBehaviour::count(const std::string &op, const Object *obj) const
{
  int n = 0;
  // Compares pointers without dereferencing them, so counting still works after the object is
  // gone. For "onFocusNotify", obj is the handler.
  for (const BhvCall &c : calls)
    n += c.op == op && c.obj == obj;
  return n;
}

std::vector<BhvCall> TestBehaviour::callsOf(const std::string &op) const
{
  std::vector<BhvCall> out;
  for (const BhvCall &c : calls)
    if (c.op == op)
      out.push_back(c);
  return out;
}

// With answer("onKey", {1, 2}) and answerAlways("onKey", 5), successive calls return 1, 2, 5, 5.
int TestBehaviour::take(BhvCall call)
{
  calls.push_back(call);
  // The hook runs before the lookup, so an answer it scripts can serve this same call. Its
  // reference points into calls and dies when that vector grows or is cleared; the lookup below
  // uses the separate copy in call.
  if (hook)
    hook(calls.back());
  auto q = scripted.find(call.op);
  if (q != scripted.end() && !q->second.empty())
  {
    int v = q->second.front();
    q->second.pop_front();
    return v;
  }
  auto d = defaults.find(call.op);
  return d != defaults.end() ? d->second : 0;
}

int TestBehaviour::onMouseLeft(Object *o, int x, int y, bool released, uint32_t flags)
{
  return take({"onMouseLeft", o, nullptr, x, y, released, nullptr, flags});
}
int TestBehaviour::onMouseButton(Object *o, int x, int y, int button_bit, bool released, uint32_t flags)
{
  // c packs both facts: releasing button bit 2 is recorded as 0x10002, pressing it as 2.
  return take({"onMouseButton", o, nullptr, x, y, button_bit | (released ? 0x10000 : 0), nullptr, flags});
}
int TestBehaviour::onMouseWheel(Object *o, int x, int y, bool up, uint32_t)
{
  return take({"onMouseWheel", o, nullptr, x, y, up});
}
int TestBehaviour::onMouseMove(Object *o, int x, int y, uint32_t flags)
{
  return take({"onMouseMove", o, nullptr, x, y, 0, nullptr, flags});
}
int TestBehaviour::onMouseHover(Object *o, bool over) { return take({"onMouseHover", o, nullptr, over}); }
int TestBehaviour::onKey(Object *o, int kind, int key) { return take({"onKey", o, nullptr, kind, key}); }
int TestBehaviour::onJoystick(Object *o, HumanInput::IGenJoystick *, int button, bool released, const uint32_t *)
{
  return take({"onJoystick", o, nullptr, button, released});
}
int TestBehaviour::attach(Object *o) { return take({"attach", o, nullptr}); }
void TestBehaviour::detach(Object *o) { take({"detach", o, nullptr}); }
// Seconds become whole milliseconds, cut toward zero: 0.25 is recorded as 250, 0.0005 as 0.
void TestBehaviour::onTimer(Object *o, float dt) { take({"onTimer", o, nullptr, int(dt * 1000.0f)}); }
int TestBehaviour::onNotify(Object *o, int code, Object *source, int param)
{
  return take({"onNotify", o, source, code, param});
}
int TestBehaviour::onEvent(Object *o, int event, Object *source, void *param, int extra)
{
  return take({"onEvent", o, source, event, extra, 0, param});
}
void TestBehaviour::onLayout(Object *o, uint32_t stage) { take({"onLayout", o, nullptr, 0, 0, 0, nullptr, stage}); }
int TestBehaviour::activate(Object *o, bool released) { return take({"activate", o, nullptr, released}); }
int TestBehaviour::onAccessKey(Object *o, int key, bool released)
{
  return take({"onAccessKey", o, nullptr, key, released});
}
void TestBehaviour::unregisterShortcuts(Object *o) { take({"unregisterShortcuts", o, nullptr}); }
void TestBehaviour::registerShortcuts(Object *o) { take({"registerShortcuts", o, nullptr}); }
int TestBehaviour::onShortcut(Object *o, int key, bool pressed) { return take({"onShortcut", o, nullptr, key, pressed}); }
bool TestBehaviour::onChildAdded(Object *o, Object *child, int index)
{
  return take({"onChildAdded", o, child, index}) != 0;
}
bool TestBehaviour::onChildRemoved(Object *o, int index) { return take({"onChildRemoved", o, nullptr, index}) != 0; }
// Logged as "command", with a the id, b the type and c the integer or bool argument, or 0 when it
// has neither.
bool TestBehaviour::onCommand(Object *o, const vxgui::BhvCommand &c)
{
  // Recorded by the integer ids the tests name commands with.
  int value = 0;
  if (const int *i = c.intArg())
    value = *i;
  else if (const uint8_t *b = c.boolArg())
    value = *b;
  return take({"command", o, nullptr, c.id(), int(c.type), value, c.data}) != 0;
}
bool TestBehaviour::onRender(Object *o, int opacity, Tab<Object *> &deferred)
{
  // data points at the caller's list, so a hook can append to it, but only during the call.
  return take({"onRender", o, nullptr, opacity, 0, 0, &deferred}) != 0;
}
int TestBehaviour::onFocusNotify(Object *handler, Object *o, uint32_t kind)
{
  return take({"onFocusNotify", handler, o, int(kind)});
}
void TestBehaviour::onStyleApplied(Object *o) { take({"onStyleApplied", o, nullptr}); }
} // namespace vxgui_test
