// Keys and joystick buttons: the target (the focus-on-hover object under the pointer or the
// selection), shortcuts, the walk up the ancestors, access keys; and the Tab walk.
#include "internal/guiInputMatch.h"
#include <vxGUI/vxGuiKeys.h>

#include <string.h>

namespace vxgui
{
namespace
{
bool is_blocked(const Object *o) { return o->modalCounter > 0; }

Object *find_hovered_below(const ObjScene &s, Object *o)
{
  if (!o)
    return nullptr;
  if ((o->dynProps.cssState & CS_HOVER) && s.wantsFocusOnHover(o))
    return o;
  for (int64_t i = 0; i < o->children.size(); i++)
    if (Object *f = find_hovered_below(s, o->children[i]))
      return f;
  return nullptr;
}

// Asks the behaviours of o with mask bit `bit`, last to first, until an answer has 0x02 or
// 0x08 or o dies; the OR of the answers.
template <typename F>
int ask(Object *o, uint32_t bit, ObjGuard &guard, F call)
{
  int res = 0;
  for (int64_t i = o->behaviours.size() - 1; i >= 0 && guard.alive(); i--)
  {
    if (i >= o->behaviours.size() || !(o->behaviours[i]->eventMask & bit))
      continue;
    int r = call(o->behaviours[i]);
    res |= r;
    if (r & (BR_TAKEN | BR_STOP))
      break;
  }
  return res;
}

bool eligible_for_tab(const Object *o) { return !(o->dynProps.stateFlags & (OS_HIDE | OS_NONE | OS_DISABLED)); }

// Whether o is shown and usable: it and every ancestor eligible, nothing blocked by a modal.
bool on_screen_for_focus(const Object *o)
{
  for (const Object *a = o; a; a = a->parent)
    if (!eligible_for_tab(a) || (a->dynProps.stateFlags & OS_DISABLED_BY_ANCESTOR) || is_blocked(a))
      return false;
  return true;
}

Object *first_eligible_child(const Object *o, bool backwards)
{
  int64_t n = o->children.size();
  for (int64_t k = 0; k < n; k++)
  {
    Object *c = o->children[backwards ? n - 1 - k : k];
    if (eligible_for_tab(c))
      return c;
  }
  return nullptr;
}
} // namespace

bool ObjScene::wantsFocusOnHover(const Object *obj) const
{
  if (!obj || !(obj->dynProps.cssState & CS_FOCUS_ON_HOVER) || obj->modalCounter > 0)
    return false;
  const char *v = focusOnHoverId >= 0 ? obj->finalProps().getStr(focusOnHoverId) : nullptr;
  return v && strcmp(v, "yes") == 0;
}

bool ObjScene::isHovered(const Object *obj) const { return obj && (obj->dynProps.cssState & CS_HOVER); }
bool ObjScene::isHoverFocusCandidate(const Object *obj) const { return obj && (obj->dynProps.cssState & CS_FOCUS_ON_HOVER); }

Object *ObjScene::findHoverFocusTarget()
{
  if (!hoverObj)
    return nullptr;
  // The outermost object of the hover chain that wants the focus, else the first hovered one
  // below the hovered object.
  Object *found = nullptr;
  for (Object *o = hoverObj; o; o = o->parent)
    if (wantsFocusOnHover(o))
      found = o;
  return found ? found : find_hovered_below(*this, hoverObj);
}

Object *ObjScene::takeKeyTarget()
{
  if (Object *f = findHoverFocusTarget())
  {
    ObjGuard guard(f);
    selectObject(f, true, true);
    if (!guard.alive())
      return nullptr;
    f->setCssStateBits(0, CS_FOCUS_ON_HOVER);
    return f;
  }
  return selObj;
}

bool ObjScene::processKey(int code, int key)
{
  const bool pressed = code == BM_KEY_DOWN;
  const HotkeyEvent ev{HotkeyEvent::KEYBOARD, pressed, key, -1};
  Object *target = takeKeyTarget();
  const ObjGuard target_guard(target);
  if (target && !is_blocked(target))
  {
    int combo = match_shortcut(*this, ev);
    if (combo >= 0 && dispatchShortcut(target, combo, pressed, nullptr))
      return true;
    for (Object *o = target_guard.alive() ? target : nullptr; o && !(o->dynProps.stateFlags & (OS_HIDE | OS_NONE));)
    {
      Object *parent = o->parent;
      const ObjGuard parent_guard(parent);
      if (o->eventMask & uint32_t(code))
      {
        ObjGuard guard(o);
        int res = ask(o, uint32_t(code), guard, [&](IBehaviour *b) { return b->onKey(o, code, key); });
        if (res & (BR_TAKEN | BR_TAKEN_GO_ON))
        {
          flags |= SF_CHANGED;
          return true;
        }
        if (res || !guard.alive())
          break;
      }
      captureUpdate();
      o = parent_guard.alive() ? parent : nullptr;
    }
  }
  return offer_access_keys(*this, target_guard.alive() ? target : nullptr, ev);
}

bool ObjScene::processJoystick(HumanInput::IGenJoystick *joy, int index, int bit, bool release, const uint32_t *buttons)
{
  auto offer = [&](Object *o, ObjGuard &guard, int &res) {
    res = ask(o, BM_JOYSTICK, guard, [&](IBehaviour *b) { return b->onJoystick(o, joy, bit, release, buttons); });
  };
  // Objects under the pointer first, whatever has the focus.
  {
    // By handle: the behaviours asked may destroy any of them.
    Tab<ObjHandle> list;
    for (const Object *o : drawnObjs)
      list.push_back(o->handle());
    const int64_t n = drawnObjs.size();
    for (int64_t i = list.size() - 1; i >= 0; i--)
    {
      Object *top = resolve(list[i]);
      if (!top || (drawnObjs.size() != n && drawnObjs.indexOf(top) < 0))
        continue;
      if (!top->pointInElem(lastMouseX, lastMouseY))
        continue;
      for (Object *o = top; o;)
      {
        Object *parent = o->parent;
        const ObjGuard parent_guard(parent);
        if (o->eventMask & BM_JOYSTICK)
        {
          ObjGuard guard(o);
          int res;
          offer(o, guard, res);
          if (res & (BR_TAKEN | BR_STOP))
            return true;
          captureUpdate();
          if (res)
            return true;
          if (!guard.alive())
            break;
        }
        o = parent_guard.alive() ? parent : nullptr;
      }
    }
  }
  const HotkeyEvent ev{HotkeyEvent::JOYSTICK, !release, bit, index};
  Object *target = takeKeyTarget();
  if (target && is_blocked(target))
    target = nullptr;
  const ObjGuard target_guard(target);
  if (target)
  {
    int combo = match_shortcut(*this, ev);
    if (combo >= 0 && dispatchShortcut(target, combo, !release, nullptr))
      return true;
    for (Object *o = target_guard.alive() ? target : nullptr; o;)
    {
      Object *parent = o->parent;
      const ObjGuard parent_guard(parent);
      if (o->eventMask & BM_JOYSTICK)
      {
        ObjGuard guard(o);
        int res;
        offer(o, guard, res);
        if (!(res & (BR_TAKEN | BR_STOP)))
          captureUpdate();
        if (res & (BR_TAKEN | BR_TAKEN_GO_ON))
        {
          flags |= SF_CHANGED;
          return true;
        }
        if (res || !guard.alive())
          break;
      }
      o = parent_guard.alive() ? parent : nullptr;
    }
  }
  return offer_access_keys(*this, target_guard.alive() ? target : nullptr, ev);
}

Object *ObjScene::nextTabObject(bool backwards, Object *obj, bool stay_out)
{
  if (!obj)
    return nullptr;
  Object *o = obj;
  bool s = stay_out;
  // A window ends the walk (it wraps inside it), but not a hidden or disabled one: the walk
  // passes such a sibling by and never wraps into what is not shown.
  while (o->parent && (!(o->dynProps.stateFlags & OS_APPLICATION_WINDOW) || !eligible_for_tab(o)))
  {
    Object *p = o->parent;
    if (!s && !is_blocked(o))
      if (Object *c = first_eligible_child(o, backwards))
        return c;
    int at = indexOfChild(p, o);
    if (at < 0)
      return nullptr;
    int next = backwards ? at - 1 : at + 1;
    Object *sib = next >= 0 && next < p->children.size() ? p->children[next] : nullptr;
    if (sib && eligible_for_tab(sib) && !is_blocked(o))
      return sib;
    o = sib ? sib : p;
    s = true;
  }
  // Wrapped at the top or at a window: its first (last) child that can take the focus.
  Object *c = first_eligible_child(o, backwards);
  return c ? c : o;
}

void ObjScene::moveFocusByTab(bool backwards)
{
  if (!root)
    return;
  // A focus left inside a hidden or disabled part (a panel hidden while one of its fields had
  // the focus) is no place to walk from: the walk would wrap inside that part and hand the
  // focus to objects nobody sees. The walk then starts at the root.
  Object *start = selObj && on_screen_for_focus(selObj) ? selObj : root;
  Object *cur = start;
  Object *found = nullptr;
  for (int i = 0; i < 1000; i++)
  {
    Object *next = nextTabObject(backwards, cur, false);
    if (!next || next == cur)
      break;
    cur = next;
    if ((cur->dynProps.stateFlags & OS_TAB_STOP) && on_screen_for_focus(cur))
    {
      found = cur;
      break;
    }
    if (cur == start)
      break; // once round: no other stop is shown
  }
  // Without a shown stop the walk selects where it ended, if that is shown at least.
  if (!found && cur != root && on_screen_for_focus(cur))
    found = cur;
  if (found)
    selectObject(found, true, true);
  else if (selObj && !on_screen_for_focus(selObj))
    selectObject(nullptr, true, true);
}

void ObjScene::moveFocusSteps(bool backwards)
{
  Object *cur = selObj ? selObj : root;
  if (!cur)
    return;
  for (int i = 0; i < 1000; i++)
  {
    Object *next = nextTabObject(backwards, cur, false);
    if (!next || next == cur)
      break;
    cur = next;
  }
  selectObject(cur, true, true);
}
} // namespace vxgui
