#pragma once
// A behaviour for tests: registered under a name with a mask, it records every call it gets and
// answers from a script (per operation a queue of answers, then a default). A hook runs after
// each call is recorded, for tests whose behaviour must act (edit the tree, clear a consent byte).
#include <vxGUI/vxGuiBehaviour.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vxgui_test
{
struct BhvCall
{
  std::string op;          // the operation's name, e.g. "attach", "onEvent", "command"
  vxgui::Object *obj;      // the first argument
  vxgui::Object *other;    // source, sender, child or subject, when the operation has one
  int a = 0, b = 0, c = 0; // the operation's numbers in argument order (event, extra, cmd, type ...)
  void *data = nullptr;    // param or command data
  uint32_t flags = 0;      // the mouse flags word or the layout stage
};

class TestBehaviour : public vxgui::IBehaviour
{
public:
  TestBehaviour(const char *name, uint32_t mask);
  ~TestBehaviour();
  TestBehaviour(const TestBehaviour &) = delete;
  TestBehaviour &operator=(const TestBehaviour &) = delete;

  // Registers the instance (register_behaviour); false when the name is taken.
  bool install();
  // The next answers of op, then the default.
  void answer(const std::string &op, std::initializer_list<int> values);
  void answerAlways(const std::string &op, int value) { defaults[op] = value; }

  int count(const std::string &op) const;
  int count(const std::string &op, const vxgui::Object *obj) const;
  std::vector<BhvCall> callsOf(const std::string &op) const;
  void clearCalls() { calls.clear(); }

  int onMouseLeft(vxgui::Object *o, int x, int y, bool released, uint32_t flags) override;
  int onMouseButton(vxgui::Object *o, int x, int y, int button_bit, bool released, uint32_t flags) override;
  int onMouseWheel(vxgui::Object *o, int x, int y, bool up, uint32_t buttons) override;
  int onMouseMove(vxgui::Object *o, int x, int y, uint32_t flags) override;
  int onMouseHover(vxgui::Object *o, bool over) override;
  int onKey(vxgui::Object *o, int kind, int key) override;
  int onJoystick(vxgui::Object *o, HumanInput::IGenJoystick *, int button, bool released, const uint32_t *buttons) override;
  int attach(vxgui::Object *o) override;
  void detach(vxgui::Object *o) override;
  void onTimer(vxgui::Object *o, float dt) override;
  int onNotify(vxgui::Object *o, int code, vxgui::Object *source, int param) override;
  int onEvent(vxgui::Object *o, int event, vxgui::Object *source, void *param, int extra) override;
  void onLayout(vxgui::Object *o, uint32_t stage) override;
  int activate(vxgui::Object *o, bool released) override;
  int onAccessKey(vxgui::Object *o, int key, bool released) override;
  void unregisterShortcuts(vxgui::Object *o) override;
  void registerShortcuts(vxgui::Object *o) override;
  int onShortcut(vxgui::Object *o, int key, bool pressed) override;
  bool onChildAdded(vxgui::Object *o, vxgui::Object *child, int index) override;
  bool onChildRemoved(vxgui::Object *o, int index) override;
  bool onCommand(vxgui::Object *o, const vxgui::BhvCommand &c) override;
  bool onRender(vxgui::Object *o, int opacity, Tab<vxgui::Object *> &deferred) override;
  int onFocusNotify(vxgui::Object *handler, vxgui::Object *o, uint32_t kind) override;
  void onStyleApplied(vxgui::Object *o) override;
  bool onRegister() override;

  std::string name;
  uint32_t mask;
  std::vector<BhvCall> calls;
  // Runs after each call is recorded, before the answer is taken.
  std::function<void(BhvCall &)> hook;

private:
  int take(BhvCall call);
  std::map<std::string, std::deque<int>> scripted;
  std::map<std::string, int> defaults;
  bool installed = false;
};
} // namespace vxgui_test
