// "OverflowScroller": an object wider than the inside of its parent scrolls left like a marquee:
// it waits, moves at a fixed speed until its right edge meets the parent's inner right edge,
// rests there (fading out over the end of the rest when asked), then jumps back and begins
// again. An object that fits does not move. The per-object state lives in its numeric values.
#include "internal/bhvStd.h"
#include "internal/bhvTimerEnrol.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <math.h>

namespace vxgui
{
namespace
{
// Kept as an int under directionId. A missing value reads as WAITING, and onTimer steps through
// the phases in this order and back to WAITING.
enum Phase : int
{
  WAITING = 0,
  MOVING = 1,
  RESTING = 2,
};
} // namespace

// One instance serves every object, so what belongs to one object must go into its dynProps;
// scrollingCount is shared by all. onLayout measures the excess and shifts the object, while
// onTimer only changes the stored offset and then calls scene_changed.
class OverflowScroller final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "OverflowScroller"))
      return false;
    eventMask = BM_LAYOUT_BEFORE;
    directionId = add_name_id(":overflow_behaviour_move_direction");
    offsetId = add_name_id(":overflow_behaviour_offset_x");
    excessId = add_name_id(":overflow_behaviour_excess_x");
    speedId = add_name_id("move-pixel-per-sec");
    delayId = add_name_id("move-delay-time");
    restId = add_name_id("move-sleep-time");
    fadeId = add_name_id("fade-out-time");
    return true;
  }

  int attach(Object *obj) override
  {
    bhv::scene_changed(obj);
    return 0;
  }

  void detach(Object *obj) override { stop(obj); }

  // Code 0 restarts the cycle even in mid-scroll, using the excess stored by the last layout.
  int onNotify(Object *obj, int code, Object *, int) override
  {
    if (code == 0)
      start(obj, true);
    bhv::scene_changed(obj);
    return BR_TAKEN;
  }

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (stage != LAYOUT_BEFORE_CHILDREN || !obj->re)
      return;
    if (Object *p = obj->parent; p && p->re)
    {
      const IRenderElem &e = *obj->re, &pe = *p->re;
      // How far the object's right edge lies beyond the parent's inner right edge. With an outer
      // width of 260 at x 110, and a parent at x 100 with padding[0] 10 and inner width 200, it is
      // 260 + 110 - 100 - 10 - 200 = 60. It must be taken before x is shifted below, or the offset
      // would reduce it.
      int excess = e.getOuterSize().x + e.x - pe.x - pe.padding[0] - pe.getInnerSize().x;
      obj->dynProps.setInt(excessId, excess);
      start(obj, false);
    }
    obj->re->x -= obj->dynProps.getInt(offsetId, 0);
  }

  void onTimer(Object *obj, float dt) override
  {
    // An object that stopped while others were scrolling may still have its timer bit; it is
    // dropped here once the shared count is zero.
    if (scrollingCount <= 0)
    {
      removeEventMask(obj, BM_TIMER);
      return;
    }
    if (!bhv::in_motion(obj, this))
      return;
    DynProps &d = obj->dynProps;
    int elapsed = d.getInt(PROP_TIMER_FULL_TIME, 0) + int(dt * 1000);
    d.setInt(PROP_TIMER_FULL_TIME, elapsed);
    int phase = d.getInt(directionId, WAITING);
    if (phase == WAITING)
    {
      if (elapsed > d.getInt(delayId, 300))
      {
        d.setInt(PROP_TIMER_FULL_TIME, 0);
        d.setInt(directionId, MOVING);
      }
      return;
    }
    if (phase == MOVING)
    {
      int delta = d.getInt(PROP_TIMER_DELTA, 0);
      // PROP_TIMER_DELTA is pixels per millisecond times 4096. At speed 20 it is 81, so 1000 ms
      // give 81000 / 4096 = 19 pixels. The 64-bit product keeps a long scroll from overflowing.
      int offset = delta > 0 ? int(int64_t(elapsed) * delta / 4096) : 1000;
      int excess = d.getInt(excessId, 0);
      // The excess is read anew on each tick, so a size change during the scroll moves the end
      // point. The clamp stops a long tick from overshooting it.
      if (offset >= excess)
      {
        d.setInt(directionId, RESTING);
        d.setInt(PROP_TIMER_FULL_TIME, 0);
        offset = excess;
      }
      d.setInt(offsetId, offset);
      bhv::scene_changed(obj);
      return;
    }
    int rest = d.getInt(restId, 1000), fade = d.getInt(fadeId, 0);
    int full = obj->finalProps().getInt(PROP_TRANSPARENT, 100);
    if (elapsed <= rest)
    {
      if (fade > 0)
      {
        // With rest 1000, fade 400 and full 100, opacity stays at 100 until 600 ms, is 50 at 800
        // ms and reaches 0 at 1000 ms.
        float past = float(elapsed + fade - rest);
        float t = (1.0f - (past > 0 ? past : 0.0f) / float(fade)) * float(full);
        d.setInt(PROP_TRANSPARENT_NOW, int(floorf(t)));
      }
      return;
    }
    d.setInt(offsetId, 0);
    d.setInt(PROP_TIMER_FULL_TIME, 0);
    d.setInt(directionId, WAITING);
    if (fade > 0)
      d.setInt(PROP_TRANSPARENT_NOW, full);
    bhv::scene_changed(obj);
  }

private:
  int32_t directionId = -1, offsetId = -1, excessId = -1, speedId = -1, delayId = -1, restId = -1, fadeId = -1;
  int32_t scrollingCount = 0;

  void endScrolling(Object *obj)
  {
    // Only an object in motion is counted, so a repeated call cannot lower the count twice.
    if (bhv::in_motion(obj, this))
    {
      scrollingCount--;
      if (scrollingCount <= 0)
      {
        scrollingCount = 0;
        removeEventMask(obj, BM_TIMER);
      }
    }
    bhv::set_motion(obj, this, false);
  }

  void start(Object *obj, bool force)
  {
    DynProps &d = obj->dynProps;
    if (d.getInt(excessId, 0) <= 0)
    {
      endScrolling(obj);
      return;
    }
    // Every layout calls start, including those that follow a scroll step; without this return
    // each would set the offset back to zero.
    if (!force && bhv::in_motion(obj, this))
      return;
    const StProps &f = obj->finalProps();
    d.setInt(offsetId, 0);
    d.setInt(PROP_TIMER_DELTA, int(int64_t(f.getInt(speedId, 20)) * 4096 / 1000));
    d.setInt(delayId, f.getInt(delayId, 300));
    int rest = f.getInt(restId, 1000), fade = f.getInt(fadeId, 0);
    d.setInt(restId, rest);
    // A fade longer than the rest is cut to it, so that it begins at full opacity: rest 500 with
    // fade 800 gives 500.
    d.setInt(fadeId, fade < rest ? fade : rest);
    d.setInt(directionId, WAITING);
    d.setInt(PROP_TIMER_FULL_TIME, 0);
    // A forced restart finds the object already in motion and must not count it again.
    if (!bhv::in_motion(obj, this))
    {
      bhv::set_motion(obj, this, true);
      scrollingCount++;
    }
    addEventMask(obj, BM_TIMER);
    bhv::enrol_timer(obj, this);
  }

  void stop(Object *obj)
  {
    endScrolling(obj);
    DynProps &d = obj->dynProps;
    d.setInt(offsetId, 0);
    bhv::scene_changed(obj);
    d.remove(PROP_TIMER_FULL_TIME);
    d.remove(PROP_TIMER_DELTA);
    d.remove(directionId);
    d.remove(excessId);
    d.remove(restId);
  }
};

namespace
{
OverflowScroller instance;
}
IBehaviour &overflow_bhv() { return instance; }
} // namespace vxgui
