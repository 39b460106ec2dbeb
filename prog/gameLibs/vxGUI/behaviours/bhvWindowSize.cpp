// "window-size": the object resizes by dragging its borders and corners (a zone of
// "window-size-offset-area" pixels, the borders "window-size-border-mask" allows), within its
// "min-" and "max-" sizes, with the matching resize cursors.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <string.h>

namespace vxgui
{
namespace
{
constexpr uint32_t RESIZE_BITS = BM_MOUSE_BUTTON | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE;
enum : int
{
  BORDER_LEFT = 1,
  BORDER_TOP = 2,
  BORDER_RIGHT = 4,
  BORDER_BOTTOM = 8,
};

const char *cursor_for(int borders)
{
  if ((borders & (BORDER_LEFT | BORDER_TOP)) == (BORDER_LEFT | BORDER_TOP))
    return "resize-left-top";
  if ((borders & (BORDER_LEFT | BORDER_BOTTOM)) == (BORDER_LEFT | BORDER_BOTTOM))
    return "resize-left-bottom";
  if ((borders & (BORDER_RIGHT | BORDER_TOP)) == (BORDER_RIGHT | BORDER_TOP))
    return "resize-right-top";
  if ((borders & (BORDER_RIGHT | BORDER_BOTTOM)) == (BORDER_RIGHT | BORDER_BOTTOM))
    return "resize-right-bottom";
  if (borders & BORDER_LEFT)
    return "resize-left";
  if (borders & BORDER_TOP)
    return "resize-top";
  if (borders & BORDER_RIGHT)
    return "resize-right";
  if (borders & BORDER_BOTTOM)
    return "resize-bottom";
  return nullptr;
}
} // namespace

class WindowSizeBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "window-size"))
      return false;
    offsetAreaId = add_name_id("window-size-offset-area");
    borderMaskId = add_name_id("window-size-border-mask");
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_MOVE | BM_MOUSE_HOVER | BM_DOUBLE_CLICK;
    return true;
  }

  void detach(Object *obj) override
  {
    if (resizingSerial == obj->serial)
      cancel(obj);
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t) override
  {
    if (released)
    {
      if (resizingSerial != obj->serial)
        return 0;
      cancel(obj);
      return BR_TAKEN;
    }
    if (resizingSerial != -1)
      return 0;
    if (!(obj->dynProps.stateFlags & OS_APPLICATION_WINDOW) && !obj->finalProps().getStr(borderMaskId))
      return 0;
    if (obj->scene->capturedObj)
      return 0;
    int res = 0;
    if (hitBorder(obj, x, y))
    {
      bhv::capture(obj);
      resizingSerial = obj->serial;
      lastPointer = {x, y};
      addEventMask(obj, RESIZE_BITS);
      obj->dynProps.setInt(PROP_WIDTH, obj->re->w);
      obj->dynProps.setInt(PROP_HEIGHT, obj->re->h);
      // The numeric size rules from now on.
      for (int id : {PROP_SIZE, PROP_WIDTH, PROP_HEIGHT})
        obj->setProp(id, nullptr);
      bhv::mark_changed(obj);
      res = BR_TAKEN;
    }
    obj->scene->setCursor(cursor_for(borders), true);
    return res;
  }

  int onMouseButton(Object *obj, int, int, int, bool, uint32_t) override
  {
    cancel(obj);
    return 0;
  }

  int onMouseMove(Object *obj, int x, int y, uint32_t) override
  {
    if (resizingSerial != obj->serial)
    {
      if (resizingSerial == -1)
      {
        hitBorder(obj, x, y);
        obj->scene->setCursor(cursor_for(borders), false);
      }
      return 0;
    }
    IPoint2i start = obj->evalPosition(false, nullptr), pos = start;
    IPoint2i pointer{x, y};
    bool changed = resizeAxis(obj, borders & BORDER_LEFT, borders & BORDER_RIGHT, pos.x, x - lastPointer.x, pointer.x,
      PROP_WIDTH, PROP_MIN_WIDTH, PROP_MAX_WIDTH);
    changed |= resizeAxis(obj, borders & BORDER_TOP, borders & BORDER_BOTTOM, pos.y, y - lastPointer.y, pointer.y,
      PROP_HEIGHT, PROP_MIN_HEIGHT, PROP_MAX_HEIGHT);
    if ((borders & (BORDER_LEFT | BORDER_TOP)) && !(pos == start))
    {
      bhv::set_prop_point(obj, PROP_POS, pos.x, pos.y);
      changed = true;
    }
    lastPointer = pointer;
    if (changed)
      bhv::scene_changed(obj);
    return BR_HANDLED;
  }

  int onMouseHover(Object *obj, bool over) override
  {
    if (resizingSerial == -1 && !over)
    {
      borders = 0;
      obj->scene->setCursor(nullptr, false);
    }
    return 0;
  }

  int onKey(Object *, int, int) override { return BR_HANDLED; }

  // Which borders (x, y) is on, of those allowed; false outside the object or on none.
  bool hitBorder(Object *obj, int x, int y)
  {
    borders = 0;
    if (!obj->re)
      return false;
    IPoint2i e = obj->getPos(), size = obj->re->getOuterSize();
    if (x < e.x || x > e.x + size.x || y < e.y || y > e.y + size.y)
      return false;
    int m = obj->finalProps().getInt(offsetAreaId, 10);
    int found = 0;
    if (x <= e.x + m)
      found |= BORDER_LEFT;
    else if (x >= e.x + size.x - m)
      found |= BORDER_RIGHT;
    if (y <= e.y + m)
      found |= BORDER_TOP;
    else if (y >= e.y + size.y - m)
      found |= BORDER_BOTTOM;
    int allowed = BORDER_LEFT | BORDER_TOP | BORDER_RIGHT | BORDER_BOTTOM;
    if (const char *mask = obj->finalProps().getStr(borderMaskId))
    {
      allowed = 0;
      static const struct
      {
        char letter;
        int border;
      } letters[] = {{'L', BORDER_LEFT}, {'T', BORDER_TOP}, {'R', BORDER_RIGHT}, {'B', BORDER_BOTTOM}};
      for (const auto &l : letters)
        if (strchr(mask, l.letter))
          allowed |= l.border;
    }
    borders = found & allowed;
    return borders != 0;
  }

private:
  // Ends a resize (the capture of the object being resized goes, whichever object asks).
  void cancel(Object *obj)
  {
    removeEventMask(obj, RESIZE_BITS);
    ObjScene &s = *obj->scene;
    if (s.captureRequest && s.captureRequest->serial == resizingSerial)
      s.captureRequest = nullptr;
    resizingSerial = -1;
    borders = 0;
    s.setCursor(nullptr, true);
  }

  // One axis of a resize; near: the left (top) edge moves, far: the right (bottom) one. The
  // size stays within the limits and the pointer is shifted by what the limit held back, so
  // the edge keeps its distance to it. True when the size changed.
  static bool resizeAxis(Object *obj, bool near, bool far, int &pos, int delta, int &pointer, int size_id, int min_id,
    int max_id)
  {
    if (!near && !far)
      return false;
    if (near)
    {
      pos += delta;
      delta = -delta;
    }
    int min_v = IRenderElem::calcPropCoord(obj, min_id), max_v = IRenderElem::calcPropCoord(obj, max_id);
    // No limit below 0: a size cannot be negative.
    if (min_v < 0)
      min_v = 0;
    if (max_v <= 0)
      max_v = 99999;
    int current = obj->dynProps.getInt(size_id, 0);
    int size = current + delta;
    if (size >= min_v && size <= max_v)
    {
      obj->dynProps.setInt(size_id, size);
      return size != current;
    }
    int c = size < min_v ? min_v : max_v;
    obj->dynProps.setInt(size_id, c);
    if (near)
    {
      pointer += size - c;
      pos += size - c;
    }
    else
      pointer += c - size;
    return c != current;
  }

  IPoint2i lastPointer;
  int32_t resizingSerial = -1;
  int32_t offsetAreaId = -1, borderMaskId = -1;
  int32_t borders = 0;
};

namespace
{
WindowSizeBhv instance;
}
IBehaviour &window_size_bhv() { return instance; }
} // namespace vxgui
