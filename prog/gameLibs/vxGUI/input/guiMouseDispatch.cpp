// Mouse dispatch: shortcuts first, then the objects under the pointer from the topmost drawn
// down (or the captured object and the notices of the others), their hover and press marks,
// the focus on click, bubbling to ancestors, the wheel, and the right and double clicks the
// application hears about.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiKeys.h>
#include <vxGUI/vxGuiNames.h>

#include <humanInput/vx_humanInput.h>

#include <deque>
#include <unordered_set>
#include <vector>

namespace vxgui
{
namespace
{
// Dispatch flags, one byte shared by the objects of one dispatch.
enum : uint8_t
{
  DF_POPUP_SKIP = 0x01, // hitTest: "order-popup" subtrees give nothing
  DF_HIGHER_HIT = 0x02,
  DF_CURSOR_SET = 0x04,
  DF_STOP = 0x08,
  DF_COVERED = 0x20,
  DF_SEL_CHANGED = 0x40,
};
// Result bits the dispatch adds to the behaviours' answers.
enum : uint32_t
{
  DR_OPAQUE_HIT = 0x80000000u,
  DR_WITH_OPAQUE = 0x40000000u,
  DR_CHANGED = 0x20000000u,
  DR_FOCUS_MOVED = 0x10000000u,
  // A behaviour answered: what it changed is its own, so the scene updates as a whole. The
  // dispatch's own hover and press marks are changes of the objects they mark alone.
  DR_ANSWERED = 0x08000000u,
  DR_HIT = DR_OPAQUE_HIT | DR_WITH_OPAQUE,
  DR_ALL = DR_HIT | DR_CHANGED,
  DR_TAKEN_MASK = DR_ALL | BR_TAKEN,
};

struct MouseCtx
{
  ObjScene &scene;
  int x, y;
  int kind;
  int bit;
  int buttons;
  bool release;
  uint32_t flagsWord;
  int transparentType;
  bool touch;
  bool tooltipTaken = false; // a move's object was accepted by the tooltip

  bool isButton() const { return kind & (BM_MOUSE_LEFT | BM_MOUSE_BUTTON); }
  bool isMove() const { return kind & BM_MOUSE_MOVE; }
};

MouseCtx make_ctx(ObjScene &s, int x, int y, int kind, int bit, int buttons, bool release)
{
  int t = find_rend_elem_type_name("transparent");
  return MouseCtx{s, x, y, kind, bit, buttons, release,
    uint32_t(buttons) | ((kind & BM_DOUBLE_CLICK) ? MF_DOUBLE_CLICK : 0u), t, HumanInput::touch_screen_mode != 0, false};
}

bool is_opaque(const Object *o, int transparent_type)
{
  if (o->dynProps.stateFlags & OS_INPUT_TRANSPARENT)
    return false;
  return !(o->re && transparent_type >= 0 && o->re->typeId == transparent_type);
}

bool pressed(const Object *o) { return o->dynProps.cssState & CS_PUSHED; }
bool hovered(const Object *o) { return o->dynProps.cssState & CS_HOVER; }

void set_css(Object *o, uint32_t bit, bool on)
{
  if (on)
    o->setCssStateBits(bit, 0);
  else
    o->setCssStateBits(0, bit);
}

// Watches an object across calls that may destroy it, as ObjGuard does, without asking the
// table of live objects while nothing at all was destroyed since (a dispatch watches every
// object it passes, and nearly every call destroys nothing).
class Watch
{
public:
  explicit Watch(const Object *o) : h(o ? ObjHandle{o->liveIndex, o->serial} : ObjHandle{}), removals(live_table::removals())
  {}
  bool alive() const
  {
    if (h.serial == 0 || h.index < 0)
      return false;
    return live_table::removals() == removals || resolve(h) != nullptr;
  }

private:
  ObjHandle h;
  uint64_t removals;
};

// A dispatch's copy of drawnObjs: the calls it makes may destroy any of them. The copy holds the
// pointers and when it was last known good: while nothing was destroyed or undrawn since, every
// entry is live and drawn; after a change the entries still to come are checked once against
// drawnObjs (which lists live objects only) and those no longer there are dropped. Copies are
// kept for the next dispatch (a behaviour may start one inside another: each level has its own).
class DrawnCopy
{
public:
  explicit DrawnCopy(const ObjScene &s) : scene(s), removals(live_table::removals()), size(s.drawnObjs.size())
  {
    Pool &p = pool();
    if (p.depth == p.lists.size())
      p.lists.emplace_back();
    list = &p.lists[p.depth++];
    list->assign(s.drawnObjs.begin(), s.drawnObjs.end());
  }
  ~DrawnCopy()
  {
    Pool &p = pool();
    p.depth--;
    // A huge list once is not kept for ever.
    if (list->capacity() > 65536)
      std::vector<Object *>().swap(*list);
  }
  DrawnCopy(const DrawnCopy &) = delete;
  DrawnCopy &operator=(const DrawnCopy &) = delete;

  int64_t count() const { return int64_t(list->size()); }
  // The object of entry i (the walk goes down from the end) while it lives and is still drawn;
  // null otherwise.
  Object *at(int64_t i)
  {
    if (!untouched())
      recheck(i);
    return (*list)[size_t(i)];
  }
  // The walk goes from the end to the start through objects spread over memory: the fields a
  // step reads of the objects a few entries further are fetched ahead, and their elements and
  // behaviour lists once the object itself has arrived. A lean walk (past the hit of a click)
  // reads the event mask and the marks alone.
  void prefetch(int64_t i, bool lean = false) const
  {
    constexpr int64_t FAR = 16, NEAR = 8;
    if (i >= FAR)
      if (const Object *o = (*list)[size_t(i - FAR)])
      {
        __builtin_prefetch(&o->eventMask);
        __builtin_prefetch(&o->dynProps.cssState);
        if (lean)
          return;
        __builtin_prefetch(&o->dynProps.stateFlags);
        __builtin_prefetch(&o->re);
        __builtin_prefetch(&o->behaviours);
      }
    if (lean)
      return;
    if (i >= NEAR && untouched())
      if (const Object *o = (*list)[size_t(i - NEAR)])
      {
        if (o->re)
          __builtin_prefetch(o->re);
        if (!o->behaviours.empty())
          __builtin_prefetch(o->behaviours.data());
      }
  }

private:
  struct Pool
  {
    std::deque<std::vector<Object *>> lists; // a deque: a new level moves no list in use
    size_t depth = 0;
  };
  static Pool &pool()
  {
    static thread_local Pool p;
    return p;
  }
  bool untouched() const { return live_table::removals() == removals && scene.drawnObjs.size() == size; }
  // Entries 0..last that drawnObjs no longer lists become null; the copy is good again.
  void recheck(int64_t last)
  {
    std::unordered_set<const Object *> drawn(scene.drawnObjs.begin(), scene.drawnObjs.end());
    for (int64_t k = 0; k <= last; k++)
      if (!drawn.count((*list)[size_t(k)]))
        (*list)[size_t(k)] = nullptr;
    removals = live_table::removals();
    size = scene.drawnObjs.size();
  }

  const ObjScene &scene;
  std::vector<Object *> *list;
  uint64_t removals;
  int64_t size;
};

// Calls the behaviours of o whose masks have `want` (every bit when all, else any), from the
// last attached to the first, until o dies or an answer has one of `stop`; the OR of answers.
template <typename F>
int call_behaviours(Object *o, uint32_t want, bool all, int stop, const Watch &guard, F call)
{
  int res = 0;
  for (int64_t i = o->behaviours.size() - 1; i >= 0 && guard.alive(); i--)
  {
    if (i >= o->behaviours.size())
      continue;
    IBehaviour *b = o->behaviours[i];
    uint32_t m = b->eventMask & want;
    if (all ? m != want : m == 0)
      continue;
    int r = call(b);
    res |= r;
    if (r & stop)
      break;
  }
  return res;
}

const char *text_of(const Object *o, int id)
{
  const char *t = o->ownProps().getStr(id);
  return t ? t : "";
}

uint32_t bubble(MouseCtx &c, Object *from, bool inside, int kind, uint8_t &df);

// One object's part of a dispatch.
uint32_t object_step(MouseCtx &c, Object *o, uint8_t &df)
{
  ObjScene &s = c.scene;
  if (!o || !o->re)
    return 0;
  const bool inside = o->pointInElem(c.x, c.y);
  const bool near = c.touch && o->pointInElemMargin(c.x, c.y);
  const bool opaque = is_opaque(o, c.transparentType);
  uint32_t res = (opaque && inside) ? uint32_t(DR_OPAQUE_HIT) : 0u;

  if (c.isButton())
  {
    bool own = (inside || near) && ((c.release && pressed(o)) || (!c.release && !pressed(o) && !(df & DF_HIGHER_HIT)));
    if (own)
    {
      Watch guard(o);
      if (o->dynProps.stateFlags & OS_BY_TRANSITION)
        s.regTransitionEffect(o, false);
      if (c.release)
        set_css(o, CS_PUSHED, false);
      else
      {
        if (!s.capturedObj && opaque && (!(df & DF_SEL_CHANGED) || !s.selObj))
        {
          const char *mf = o->finalProps().getStr(PROP_MOUSE_FOCUSABLE);
          bool focusable = mf ? o->finalProps().isStrOfs(PROP_MOUSE_FOCUSABLE, KW_YES) : s.mouseFocusableDefault != 0;
          if (focusable)
          {
            s.selectObject(o, true, true);
            df |= DF_SEL_CHANGED;
            res |= DR_FOCUS_MOVED;
            if (!guard.alive())
              return res;
          }
        }
        set_css(o, CS_PUSHED, true);
      }
      // A button event never keeps a tooltip: the pass hides it after this offer.
      s.showTooltip(o);
      if (!guard.alive())
        return res;
      o->markForApply();
      s.reportError(REPORT_NOTE, "isChanged: [%s][%s]", text_of(o, PROP_TAG), text_of(o, PROP_TEXT));
      if (opaque)
        res |= DR_ALL;
      if (!(df & DF_STOP))
        res |= bubble(c, o, true, c.kind, df);
      return res;
    }
    // Not its own: a notice that the pointer is over it (a higher object owns the press) or
    // outside it.
    int ext = c.kind | (inside ? BM_CAPTURE_INSIDE : BM_CAPTURE_OUTSIDE);
    uint32_t fw = c.flagsWord | (inside ? MF_CAPTURE_INSIDE : MF_CAPTURE_OUTSIDE);
    if ((o->eventMask & uint32_t(ext)) == uint32_t(ext))
    {
      Watch guard(o);
      res |= call_behaviours(o, uint32_t(ext), true, 0, guard, [&](IBehaviour *b) {
        s.reportError(REPORT_NOTE, "EXT: [%s][%s]", text_of(o, PROP_TAG), text_of(o, PROP_TEXT));
        return (c.kind & BM_MOUSE_LEFT) ? b->onMouseLeft(o, c.x, c.y, c.release, fw)
                                        : b->onMouseButton(o, c.x, c.y, c.bit, c.release, fw);
      });
      if (!guard.alive())
        return res;
    }
    s.captureUpdate();
    if (!(df & DF_STOP))
      res |= bubble(c, o, inside, c.kind, df);
    return res;
  }

  if (!c.isMove())
    return res;
  if (!(df & DF_HIGHER_HIT) && (o->eventMask & BM_MOUSE_MOVE))
  {
    Watch guard(o);
    if (inside || o == s.capturedObj)
      res |= call_behaviours(o, BM_MOUSE_MOVE, true, 0, guard,
        [&](IBehaviour *b) { return b->onMouseMove(o, c.x, c.y, c.flagsWord); });
    else if (o->eventMask & BM_CAPTURE_INSIDE)
      res |= call_behaviours(o, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE, true, 0, guard,
        [&](IBehaviour *b) { return b->onMouseMove(o, c.x, c.y, c.flagsWord | MF_MOVE_OUTSIDE); });
    s.captureUpdate();
    if (!guard.alive())
      return res;
  }

  // The hover marks: kept as they are while another object holds the capture.
  const bool other_captured = s.capturedObj && s.capturedObj != o;
  if (!other_captured && bool(o->dynProps.cssState & CS_UNDER_MOUSE) != inside)
  {
    set_css(o, CS_UNDER_MOUSE, inside);
    o->markForApply();
  }
  const bool candidate = (inside && !(df & DF_COVERED)) || (c.touch && near && pressed(o));
  if (opaque && inside)
    res |= DR_HIT;
  if (other_captured || hovered(o) == candidate)
    return res;

  bool changed = false;
  if (candidate)
  {
    res |= DR_HIT;
    if (o->dynProps.stateFlags & OS_BY_TRANSITION)
      s.regTransitionEffect(o, false);
    o->markForApply();
    o->setCssStateBits(CS_FOCUS_ON_HOVER | CS_HOVER, 0);
    s.setHoverChain(o);
    c.tooltipTaken |= s.showTooltip(o);
    if (!(df & DF_HIGHER_HIT))
    {
      if (o == s.capturedObj)
      {
        if (o->dynProps.stateFlags & OS_BY_TRANSITION)
          s.regTransitionEffect(o, false);
        set_css(o, CS_PUSHED, true);
      }
      o->markForApply();
      res |= DR_ALL;
      if (s.cursors && !(df & DF_CURSOR_SET) && opaque)
      {
        s.setCursor(o->finalProps().getStr(PROP_CURSOR), false);
        df |= DF_CURSOR_SET;
      }
    }
    changed = true;
  }
  else if ((df & DF_CURSOR_SET) || !inside)
  {
    if (o->dynProps.stateFlags & OS_BY_TRANSITION)
      s.regTransitionEffect(o, false);
    o->setCssStateBits(0, CS_HOVER | CS_PUSHED);
    o->markForApply();
    res |= DR_CHANGED;
    if (s.cursors && !(df & DF_CURSOR_SET) && opaque)
      s.setCursor(nullptr, false);
    changed = true;
  }
  if (changed && !(df & DF_STOP))
  {
    // "hover" for an object the pointer entered, "unhover" for one it left.
    Watch guard(o);
    if (s.userEventNotify)
      s.userEventNotify->onUserEvent(candidate ? EV_HOVER : EV_UNHOVER, o, nullptr, 1);
    if (guard.alive())
      res |= bubble(c, o, candidate, BM_MOUSE_HOVER, df);
  }
  return res;
}

uint32_t bubble(MouseCtx &c, Object *from, bool inside, int kind, uint8_t &df)
{
  ObjScene &s = c.scene;
  s.selChanged = 0;
  uint32_t res = 0;
  for (Object *o = from; o;)
  {
    Object *parent = o->parent;
    // The calls below may destroy the parent while o lives on elsewhere.
    Watch parent_guard(parent);
    uint32_t sf = o->dynProps.stateFlags;
    bool asked = (o->eventMask & uint32_t(kind)) && !(s.capturedObj && s.capturedObj != o);
    if (asked && ((sf & (OS_DISABLED_BY_ANCESTOR | OS_DISABLED)) || o->modalCounter > 0))
    {
      o = parent;
      continue;
    }
    if (asked)
    {
      Watch guard(o);
      if (!inside)
      {
        uint32_t r = uint32_t(
          call_behaviours(o, uint32_t(kind), false, ~0, guard, [&](IBehaviour *b) { return b->onMouseHover(o, false); }));
        s.captureUpdate();
        if (r)
        {
          res |= r | DR_CHANGED;
          break;
        }
      }
      else
      {
        uint32_t got = 0;
        call_behaviours(o, uint32_t(kind), false, BR_TAKEN | BR_STOP, guard, [&](IBehaviour *b) {
          int r;
          if (kind & BM_MOUSE_MOVE)
            r = b->onMouseMove(o, c.x, c.y, c.flagsWord);
          else if (kind & BM_MOUSE_LEFT)
            r = b->onMouseLeft(o, c.x, c.y, c.release, c.flagsWord);
          else if (kind & BM_MOUSE_BUTTON)
            r = b->onMouseButton(o, c.x, c.y, c.bit, c.release, c.flagsWord);
          else
            r = b->onMouseHover(o, true);
          if (r & (BR_TAKEN | BR_TAKEN_GO_ON))
            df |= DF_STOP;
          if (r & (BR_TAKEN | BR_STOP))
            got |= DR_HIT;
          if (r)
            got |= DR_ALL | DR_ANSWERED | uint32_t(r);
          return r;
        });
        res |= got;
        s.captureUpdate();
        if (got & DR_OPAQUE_HIT)
        {
          df |= DF_STOP;
          break;
        }
      }
      if (!guard.alive())
        break;
    }
    if (is_opaque(o, c.transparentType))
    {
      if (o == from && inside)
        res |= DR_HIT;
      break;
    }
    o = parent_guard.alive() ? parent : nullptr;
  }
  if (s.selChanged)
    df |= DF_SEL_CHANGED;
  return res;
}

// The dispatch-flag updates after an object of the tree pass.
void after_object(const MouseCtx &c, Object *o, uint32_t res, uint8_t &df)
{
  if (res & DR_HIT)
  {
    bool opaque = is_opaque(o, c.transparentType);
    if (opaque)
      df |= DF_COVERED | DF_HIGHER_HIT;
    if ((res & DR_OPAQUE_HIT) && opaque && !(o->dynProps.stateFlags & (OS_INPUT_TRANSPARENT | OS_BHV_CHILD)))
      df |= DF_STOP;
  }
  if (res & DR_FOCUS_MOVED)
    df |= DF_SEL_CHANGED;
}

// Whether, below the topmost opaque hit of a press or release, o's whole part of the tree pass
// is known to change nothing, from its event mask and its pressed mark alone: it cannot own the
// event (a press has a higher hit; a release needs the pressed mark), wants no notice, does not
// bubble (the dispatch stopped), adds no result bit the pass lacks, and the dispatch flags its
// pass would set are set. So a click costs the objects it reaches, not every object drawn.
bool idle_below_hit(const MouseCtx &c, const Object *o, uint32_t res, uint8_t df)
{
  constexpr uint8_t SETTLED = DF_STOP | DF_HIGHER_HIT | DF_COVERED;
  if (!c.isButton() || (df & SETTLED) != SETTLED || !(res & DR_OPAQUE_HIT) || c.scene.captureRequest != c.scene.capturedObj)
    return false;
  const uint32_t inside = uint32_t(c.kind | BM_CAPTURE_INSIDE), outside = uint32_t(c.kind | BM_CAPTURE_OUTSIDE);
  if ((o->eventMask & inside) == inside || (o->eventMask & outside) == outside)
    return false;
  return !c.release || !pressed(o);
}

uint32_t tree_pass(MouseCtx &c, uint8_t &df)
{
  ObjScene &s = c.scene;
  DrawnCopy list(s);
  uint32_t res = 0;
  for (int64_t i = list.count() - 1; i >= 0; i--)
  {
    list.prefetch(i, c.isButton() && (df & DF_STOP));
    Object *o = list.at(i);
    if (!o)
      continue;
    if (idle_below_hit(c, o, res, df))
    {
      if (res & DR_FOCUS_MOVED)
        df |= DF_SEL_CHANGED;
      continue;
    }
    uint32_t sf = o->dynProps.stateFlags;
    if ((sf & OS_DISABLED_BY_ANCESTOR) || o->modalCounter > 0)
      continue;
    if (c.isMove() && !c.tooltipTaken && o->re && (!s.capturedObj || o == s.capturedObj) && o->pointInElem(c.x, c.y))
    {
      c.tooltipTaken = s.showTooltip(o);
      if (!list.at(i))
        continue;
    }
    if (!(sf & OS_DISABLED))
    {
      res |= object_step(c, o, df);
      // An object that died in its step has left drawnObjs and changes no flags.
      if (!list.at(i))
        continue;
    }
    after_object(c, o, res, df);
  }
  if (s.tooltip && !(c.isMove() && c.tooltipTaken))
    s.tooltip->hide();
  return res;
}

// skip: the object that held the capture when the event came (it may let go in its step).
uint32_t captured_pass(MouseCtx &c, ObjHandle skipped)
{
  ObjScene &s = c.scene;
  DrawnCopy list(s);
  Object *const skipped_obj = resolve(skipped);
  // The byte the pass shares across its objects: the pass's own, so a pass that a behaviour
  // starts from inside another leaves the outer one's as it was.
  uint8_t pass_flags = DF_STOP | DF_HIGHER_HIT;
  uint32_t res = 0;
  for (int64_t i = list.count() - 1; i >= 0; i--)
  {
    list.prefetch(i);
    Object *o = list.at(i);
    if (!o || (o == skipped_obj && o->handle() == skipped))
      continue;
    uint32_t sf = o->dynProps.stateFlags;
    if (o->modalCounter > 0)
      continue;
    if (c.isMove() && (sf & (OS_DISABLED_BY_ANCESTOR | OS_DISABLED)))
      continue;
    if (c.isButton() && (sf & (OS_DISABLED_BY_ANCESTOR | OS_DISABLED)))
      continue;
    res |= object_step(c, o, pass_flags);
  }
  if (s.tooltip)
    s.tooltip->hide();
  return res;
}

// The first object from the selection up that contains the point and is opaque.
Object *click_owner(const MouseCtx &c)
{
  for (Object *o = c.scene.selObj; o; o = o->parent)
    if (o->pointInElem(c.x, c.y) && is_opaque(o, c.transparentType))
      return o;
  return nullptr;
}

int wheel_step(ObjScene &s, Object *o, int x, int y, bool up, int buttons)
{
  if (!o)
    return 0;
  uint32_t sf = o->dynProps.stateFlags;
  if ((sf & (OS_DISABLED_BY_ANCESTOR | OS_INPUT_TRANSPARENT | OS_DISABLED | OS_NONE | OS_HIDE)) || o->modalCounter > 0 ||
      !(o->eventMask & BM_MOUSE_WHEEL))
    return 0;
  Watch guard(o);
  int res = call_behaviours(o, BM_MOUSE_WHEEL, true, BR_TAKEN | BR_STOP, guard,
    [&](IBehaviour *b) { return b->onMouseWheel(o, x, y, up, uint32_t(buttons)); });
  s.captureUpdate();
  if (!res)
    return 0;
  // The content moved under the still pointer: the hover follows it.
  s.processMouse(x, y, BM_MOUSE_MOVE, -1, buttons, false);
  return res;
}
} // namespace

bool ObjScene::processMouse(int x, int y, int kind, int button, int buttons, bool release)
{
  if ((kind & (BM_MOUSE_LEFT | BM_MOUSE_BUTTON)) && selObj && button >= 0)
  {
    HotkeyEvent ev{HotkeyEvent::MOUSE, !release, button, -1};
    int combo = match_shortcut(*this, ev);
    if (combo >= 0 && dispatchShortcut(selObj, combo, !release, nullptr))
      return true;
  }
  int bit = button >= 0 && button < 32 ? 1 << button : 0;
  MouseCtx c = make_ctx(*this, x, y, kind, bit, buttons, release);
  uint8_t df = 0;
  uint32_t res;
  if (!capturedObj)
    res = tree_pass(c, df);
  else
  {
    Object *captured = capturedObj;
    const ObjHandle h = captured->handle();
    res = object_step(c, captured, df);
    res |= captured_pass(c, h);
  }
  if (res >= DR_ALL && (res & DR_ANSWERED))
    flags |= SF_CHANGED;
  if (!(res & BR_TAKEN))
  {
    bool r_click = (bit & BM_MOUSE_BUTTON) && (kind & BM_MOUSE_BUTTON);
    bool dbl_click = (kind & BM_DOUBLE_CLICK) && !release;
    if ((r_click || dbl_click) && userEventNotify)
      if (Object *owner = click_owner(c))
      {
        ObjGuard guard(owner);
        bool released = release;
        if (r_click)
          userEventNotify->onUserEvent(EV_R_CLICK, owner, &released, 1);
        if (dbl_click && guard.alive() && userEventNotify)
          userEventNotify->onUserEvent(EV_DBL_CLICK, owner, nullptr, 1);
      }
  }
  return (res & DR_TAKEN_MASK) != 0;
}

bool ObjScene::processWheel(int x, int y, int buttons, bool up)
{
  if (capturedObj)
    return wheel_step(*this, capturedObj, x, y, up, buttons) != 0;
  DrawnCopy list(*this);
  for (int64_t i = list.count() - 1; i >= 0; i--)
  {
    list.prefetch(i);
    Object *o = list.at(i);
    if (!o || !o->pointInElem(x, y))
      continue;
    if (wheel_step(*this, o, x, y, up, buttons))
      return true;
  }
  return selObj && wheel_step(*this, selObj, x, y, up, buttons) != 0;
}

int ObjScene::sendWheelTo(Object *obj, int x, int y, bool up, int buttons)
{
  return wheel_step(*this, obj, x, y, up, buttons);
}

int ObjScene::hitTest(int x, int y, int kind, int button_bit, int buttons, bool release, Object *obj,
  uint8_t &dispatch_flags)
{
  if (!obj)
    return 0;
  uint32_t sf = obj->dynProps.stateFlags;
  if ((sf & (OS_HIDE | OS_NONE)) || obj->modalCounter > 0 || ((sf & OS_ORDER_POPUP) && (dispatch_flags & DF_POPUP_SKIP)))
    return 0;
  MouseCtx c = make_ctx(*this, x, y, kind, button_bit, buttons, release);
  uint32_t res = 0;
  ObjGuard guard(obj);
  for (int64_t i = obj->children.size() - 1; i >= 0 && guard.alive(); i--)
  {
    if (i >= obj->children.size())
      continue;
    Object *child = obj->children[i];
    ObjGuard child_guard(child);
    res |= uint32_t(hitTest(x, y, kind, button_bit, buttons, release, child, dispatch_flags));
    if (child_guard.alive())
      after_object(c, child, res, dispatch_flags);
  }
  if (guard.alive())
    res |= object_step(c, obj, dispatch_flags);
  return int(res);
}

bool ObjScene::isPointInTree(int x, int y, Object *obj)
{
  if (!obj)
    obj = root;
  if (!obj)
    return false;
  if (!(obj->dynProps.stateFlags & OS_INPUT_TRANSPARENT) && obj->pointInObj(x, y, false))
    return true;
  for (int64_t i = obj->children.size() - 1; i >= 0; i--)
  {
    Object *c = obj->children[i];
    if (!c->isHidden() && isPointInTree(x, y, c))
      return true;
  }
  return false;
}
} // namespace vxgui
