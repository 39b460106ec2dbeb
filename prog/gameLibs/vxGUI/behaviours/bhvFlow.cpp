// "flow": after every layout the children wrap like words. The behaviour decides which child
// begins a new row (a new column in a vertical flow) and the scene's row positioning places
// them; a child's own newline gap is kept.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <algorithm>

namespace vxgui
{
// Walks the children once after their layout, adding up sizes and margins along the flow, and
// starts a new row where the space or the spring total runs out. The breaks live in the children's
// lineN or colN; a marker on the child tells them from its own newline gap, so later passes may
// move them and detach can clear them. Until attach has supplied the marker id, layout does
// nothing.
class FlowBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "flow"))
      return false;
    eventMask = BM_LAYOUT_AFTER;
    markerId = -1;
    return true;
  }

  int attach(Object *) override
  {
    markerId = add_name_id("flow_behaviour_break_set");
    return 0;
  }

  void detach(Object *obj) override
  {
    if (markerId < 0)
      return;
    for (Object *c : obj->children)
      if (c->dynProps.has(markerId) && (c->lineN >= 0 || c->colN >= 0))
        c->lineN = c->colN = -1;
  }

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (stage != LAYOUT_AFTER_CHILDREN || !obj->re || markerId < 0)
      return;
    int f = obj->dynProps.getInt(PROP_FLOW, FLOW_NONE);
    const bool vertical = f == FLOW_VERTICAL || f == FLOW_V_FLOW;
    const int a = vertical ? 1 : 0;
    const int16_t *pad = obj->re->padding;
    int limit = (vertical ? obj->getContentHeight() : obj->getContentWidth()) - pad[a] - pad[a + 2];
    const int spring_id = vertical ? PROP_SPRING_Y : PROP_SPRING_X;
    const uint32_t spring_bit = vertical ? OS_HEIGHT_SPRING : OS_WIDTH_SPRING;

    int x = 0, gap = 0, weight = 0, next = 0;
    bool changed = false;
    for (Object *c : obj->children)
    {
      if (!c->re || c->lineN == -2 || c->colN == -2 || !c->isVisible(false))
        continue;
      int16_t &brk = vertical ? c->colN : c->lineN;
      // A gap without the marker is the child's own: it restarts the row here and is not
      // overwritten below.
      const bool managed = c->dynProps.has(markerId);
      if (!managed && brk >= 0)
        x = gap = 0;
      const int size = vertical ? c->re->h : c->re->w;
      const int lead = c->re->margin[a], trail = c->re->margin[a + 2];
      const int spring = c->dynProps.getInt(spring_id, 0);
      weight += spring;
      // Adjoining margins overlap and the larger counts. With a limit of 100 and children 40 wide
      // with margins of 5, x runs 45, 90, 135; the third would reach 140, so it breaks and x
      // restarts at 45.
      x += size + std::max(gap, int(lead));
      int reach = x + ((c->dynProps.stateFlags & spring_bit) ? 0 : trail);
      if (weight > 100 || reach > limit)
      {
        weight = spring;
        x = size + lead;
        next = 0;
      }
      if (managed || brk == -1)
      {
        if (brk != next)
        {
          brk = int16_t(next);
          changed = true;
        }
        if (!managed)
          c->dynProps.setInt(markerId, 1);
      }
      next = -1;
      gap = trail;
    }
    // Reported only when a break moved, so a settled arrangement does not ask for another pass.
    if (changed)
      bhv::scene_changed(obj);
  }

private:
  int32_t markerId = -1;
};

namespace
{
FlowBhv instance;
}
IBehaviour &flow_bhv() { return instance; }
} // namespace vxgui
