// "sizeobj": a handle (a corner grip) that resizes its parent by the pointer's movement.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

namespace vxgui
{
namespace
{
constexpr uint32_t DRAG_BITS = BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;
}

// One drag runs at a time for the class. onMouseLeft claims the slot and the capture, onMouseMove
// adds the pointer's steps to size, and a release or the handle's detach ends it.
class SizeObjBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "sizeobj"))
      return false;
    eventMask = BM_MOUSE_LEFT;
    return true;
  }

  void detach(Object *handle) override
  {
    if (dragged.get() == handle)
      endDrag(handle);
  }

  int onMouseLeft(Object *handle, int x, int y, bool released, uint32_t flags) override
  {
    Object *p = handle->parent;
    if (!p)
      return 0;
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
    lastPointer = {x, y};
    bhv::capture(handle);
    addEventMask(handle, DRAG_BITS);
    // The drag starts from the parent's laid-out size, or from 0 by 0 when it has no element yet.
    size = p->re ? IPoint2i{p->re->w, p->re->h} : IPoint2i{0, 0};
    bhv::set_prop_int(p, PROP_WIDTH, size.x);
    bhv::set_prop_int(p, PROP_HEIGHT, size.y);
    return 0;
  }

  int onMouseMove(Object *handle, int x, int y, uint32_t) override
  {
    Object *h = dragged.get();
    if (!h)
    {
      if (dragged.handle)
        endDrag(handle);
      return 0;
    }
    if (h != handle || !h->parent)
      return 0;
    // size keeps the unclamped sum and only the applied value stops at 1. From width 50, a step of
    // -70 gives -20 and shows 1; a step of +30 then gives 10, so the edge stays with the pointer.
    size.x += x - lastPointer.x;
    size.y += y - lastPointer.y;
    bhv::set_prop_point(h->parent, PROP_SIZE, size.x > 1 ? size.x : 1, size.y > 1 ? size.y : 1);
    lastPointer = {x, y};
    bhv::scene_changed(h);
    return 0;
  }

private:
  void endDrag(Object *obj)
  {
    // The capture goes first, because the slot is the only record of which handle holds it.
    if (Object *h = dragged.get())
      bhv::release_capture(h);
    dragged.reset();
    removeEventMask(obj, DRAG_BITS);
  }

  bhv::WeakSlot dragged;
  IPoint2i lastPointer, size;
};

namespace
{
SizeObjBhv instance;
}
IBehaviour &size_obj_bhv() { return instance; }
} // namespace vxgui
