/*
 * Logs effect callbacks and answers them from a per-operation queue, then a standing default, then
 * the fallback each callback passes to take(). Operation names must match exactly for a scripted
 * answer to be found.
 */
#include <guiTestEffect.h>

namespace vxgui_test
{
void TestEffect::answer(const std::string &op, std::initializer_list<int> values)
{
  for (int v : values)
    scripted[op].push_back(v);
}

int TestEffect::count(const std::string &op) const
{
  int n = 0;
  for (const EffectCall &c : calls)
    n += c.op == op;
  return n;
}

std::vector<EffectCall> TestEffect::callsOf(const std::string &op) const
{
  std::vector<EffectCall> out;
  for (const EffectCall &c : calls)
    if (c.op == op)
      out.push_back(c);
  return out;
}

// def is used only when the queue is empty and answerAlways set nothing.
int TestEffect::take(const EffectCall &call, int def)
{
  calls.push_back(call);
  auto q = scripted.find(call.op);
  if (q != scripted.end() && !q->second.empty())
  {
    int v = q->second.front();
    q->second.pop_front();
    return v;
  }
  auto d = defaults.find(call.op);
  return d != defaults.end() ? d->second : def;
}

int TestEffect::startEffect(vxgui::Object *obj, int second_phase) { return take({"startEffect", obj, second_phase}, 0); }
int TestEffect::updateEffect(vxgui::Object *obj, int full, int since) { return take({"updateEffect", obj, full, since}, 0); }
// The end code is logged; a scripted answer would be consumed and dropped.
void TestEffect::finishEffect(vxgui::Object *obj, int code) { take({"finishEffect", obj, code}, 0); }
bool TestEffect::registerNames() { return vxgui::register_effect_name(this, effectName.c_str()); }
// The fallback 1 means true, so a test must script 0 to refuse the copy. Only the source object is
// logged.
bool TestEffect::copyEffectState(vxgui::Object *src, vxgui::Object *) { return take({"copyEffectState", src}, 1) != 0; }
} // namespace vxgui_test
