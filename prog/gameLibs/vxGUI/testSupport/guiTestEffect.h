#pragma once
// An effect for tests: registered under a name, it records its calls and answers from a script
// (queues per operation, then a default: start 0 = running, update 0 = go on, copy true).
#include <vxGUI/vxGuiEffect.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace vxgui_test
{
struct EffectCall
{
  std::string op; // "startEffect", "updateEffect", "finishEffect", "copyEffectState"
  vxgui::Object *obj;
  int a = 0, b = 0; // second phase; full and since-last ms; the end code
};

class TestEffect : public vxgui::IEffect
{
public:
  explicit TestEffect(const char *name) : effectName(name) {}
  // register_effect; false when the name is taken.
  bool install() { return vxgui::register_effect(this); }
  void answer(const std::string &op, std::initializer_list<int> values);
  void answerAlways(const std::string &op, int value) { defaults[op] = value; }
  int count(const std::string &op) const;
  std::vector<EffectCall> callsOf(const std::string &op) const;

  int startEffect(vxgui::Object *obj, int second_phase) override;
  int updateEffect(vxgui::Object *obj, int full_time_ms, int since_last_ms) override;
  void finishEffect(vxgui::Object *obj, int code) override;
  bool registerNames() override;
  bool copyEffectState(vxgui::Object *src, vxgui::Object *dst) override;

  std::string effectName;
  std::vector<EffectCall> calls;

private:
  int take(const EffectCall &call, int def);
  std::map<std::string, std::deque<int>> scripted;
  std::map<std::string, int> defaults;
};
} // namespace vxgui_test
