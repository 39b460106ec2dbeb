// "moveobj": a handle (a window's title bar) that drags its parent with the left button; with
// "check-off-screen" the parent stays on the root's area.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

namespace vxgui
{
namespace
{
// These events are wanted during a drag only: the press adds them to the handle and endDrag takes
// them off.
constexpr uint32_t DRAG_BITS = BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;

// One axis of the on-screen rule: t is where the parent's edge would go.
int keep_on_screen(int d, int size, int screen, int cur, int start)
{
  // An edge that was inside stops at the border: start 100, d -150 and cur 30 give t = -50, so d
  // becomes -100 and the edge lands on 0. A parent already past the border may come back but not
  // go further out, so it keeps cur.
  int t = d + start;
  if (t < 0)
  {
    if (cur >= 1)
      d = -start;
    else if (t < cur)
      d = cur - start;
  }
  // The same for the far edge: size 300, screen 1000, start 600, cur 650 and d 200 would end at
  // 1100, so d becomes 100 and the far edge lands on 1000.
  if (t + size > screen)
  {
    if (size + cur < screen)
      d = screen - size - start;
    else if (cur < t)
      d = cur - start;
  }
  return d;
}
} // namespace

class MoveObjBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "moveobj"))
      return false;
    eventMask = BM_MOUSE_LEFT;
    return true;
  }

  int attach(Object *handle) override
  {
    // A parent with static placement becomes relative, ready for the position that the drag
    // writes.
    if (Object *p = handle->parent)
      if (p->dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_STATIC)
      {
        p->setPropKeyword(PROP_POSITION, KW_RELATIVE);
        bhv::restyle(p);
      }
    checkOffScreen = handle->ownProps().isStrOfs(PROP_CHECK_OFF_SCREEN, KW_YES);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *handle) override
  {
    // Only the handle being dragged may end the drag; detaching another leaves it running.
    if (dragged.get() == handle)
      endDrag(handle);
  }

  int onMouseLeft(Object *handle, int x, int y, bool released, uint32_t flags) override
  {
    Object *p = handle->parent;
    // The parent must itself have a parent, so a handle right under the root drags nothing.
    if (!p || !p->parent)
      return 0;
    // Tested before the outside flag, so that letting go anywhere ends the drag.
    if (released)
    {
      endDrag(handle);
      return 0;
    }
    if (flags & MF_MOVE_OUTSIDE)
      return 0;
    if (dragged.handle && !dragged.get())
      endDrag(handle); // the handle of the last drag died meanwhile
    if (dragged.get())
      return 0;
    dragged.set(handle);
    startPointer = {x, y};
    bhv::capture(handle);
    addEventMask(handle, DRAG_BITS);
    // Two starting points are kept: the place on screen, for the border test, and the value of the
    // position property, to which the distance is added.
    startElemPos = p->getPos();
    startPos = p->evalPosition(false, nullptr);
    bhv::set_prop_point(p, PROP_POS, startPos.x, startPos.y);
    return 0;
  }

  int onMouseMove(Object *handle, int x, int y, uint32_t) override
  {
    Object *h = dragged.get();
    if (!h)
    {
      // A drag whose handle was destroyed ends with it.
      if (dragged.handle)
        endDrag(handle);
      return 0;
    }
    Object *p = h->parent;
    if (h != handle || !p)
      return 0;
    // The distance is counted from the press, not from the last event, so rounding and border
    // stops don't add up and the parent meets the pointer again when it returns.
    int dx = x - startPointer.x, dy = y - startPointer.y;
    if (checkOffScreen && p->re)
    {
      IPoint2i outer = p->re->getOuterSize(), root = p->scene->getRootSize(), cur = p->getPos();
      dx = keep_on_screen(dx, outer.x, root.x, cur.x, startElemPos.x);
      dy = keep_on_screen(dy, outer.y, root.y, cur.y, startElemPos.y);
    }
    bhv::set_prop_point(p, PROP_POS, startPos.x + dx, startPos.y + dy);
    bhv::scene_changed(p);
    return 0;
  }

private:
  void endDrag(Object *obj)
  {
    // The capture is released through the slot, which gives null for a dead handle; the event bits
    // come off the object passed in.
    if (Object *h = dragged.get())
      bhv::release_capture(h);
    dragged.reset();
    removeEventMask(obj, DRAG_BITS);
  }

  bhv::WeakSlot dragged;
  IPoint2i startPointer, startElemPos, startPos;
  bool checkOffScreen = false;
};

namespace
{
MoveObjBhv instance;
}
IBehaviour &move_obj_bhv() { return instance; }
} // namespace vxgui
