// "edit+spin": an edit field on the left and a spin on the right, joined: typing a number sets
// the spin when editing ends, the spin rewrites the number; the value is kept in "min".."max".
// Text that is not an integer is undone at once to the last valid text.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiRange.h>
#include <vxGUI/vxGuiNames.h>

#include <stdio.h>
#include <stdlib.h>

namespace vxgui
{
namespace bhv
{
// Accepts digits with an optional minus in first place: "-5" passes, while "5-", "+5" and " 5"
// fail. Null, "" and "-" pass on purpose of the loop finding no bad character, so callers must
// cope with text that has no digits; atoi turns it into 0.
bool is_int_text(const char *t)
{
  if (!t)
    return true;
  for (const char *p = t; *p; p++)
    if (!(*p >= '0' && *p <= '9') && !(p == t && *p == '-'))
      return false;
  return true;
}
} // namespace bhv

// The composite owns two children, the edit at index 0 and the spin at index 1. The spin's
// PROP_VAR is the value and the edit's text is its display. Wheel, hotkey, typing and int commands
// end in the same steps: clamp into the spin, showSpinValue, then toUser. Typing stays in the edit
// until EV_END_EDIT, with the last valid text kept on obj for rollback.
class EditWithSpinBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "edit+spin"))
      return false;
    eventMask = BM_MOUSE_WHEEL | BM_LAYOUT_AFTER | BM_COMMAND | BM_SHORTCUT;
    upId = add_name_id("shortcutUp");
    downId = add_name_id("shortcutDown");
    validTextId = add_name_id(":edit_with_spin_valid_text");
    spinSizeId = add_name_id("spinSize");
    return true;
  }

  int attach(Object *obj) override
  {
    ObjScene *scene = obj->scene;
    scene->reportError(REPORT_NOTE, "attached EditSpin");
    int v = obj->finalProps().getInt(PROP_VALUE, 0);
    obj->dynProps.setInt(PROP_VAR, v);
    Object *edit = scene->createObject(obj), *spin = scene->createObject(obj);
    bhv::delete_children(obj);
    // The insertion order fixes the indices that editOf and spinOf rely on; swapping these two
    // lines would exchange the roles of the children.
    scene->insertChild(obj, edit, -1);
    scene->insertChild(obj, spin, -1);
    char num[16];
    snprintf(num, sizeof(num), "%d", v);
    edit->setProp(PROP_POS, "0,0");
    edit->setPropKeyword(PROP_NOTIFY, KW_HASH);
    edit->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    edit->setProp(PROP_RE_TYPE, "edit");
    edit->setProp(PROP_TAG, "SpinEditBox");
    edit->setProp(PROP_FONT, obj->finalProps().getStr(PROP_FONT));
    edit->setProp(PROP_TEXT, num);
    edit->setProp(PROP_COLOR, obj->finalProps().getStr(PROP_COLOR));
    spin->dynProps.setInt(PROP_VAR, v);
    // Keeps the spin against the right edge whatever width onLayout gives it; the edit gets the
    // rest.
    spin->setProp(PROP_POS, "pw-w,0");
    spin->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
    spin->setProp(PROP_VALUE, num);
    spin->setBehaviour("Spin");
    spin->setProp(PROP_TAG, "Spin");
    spin->setProp(PROP_FONT, obj->finalProps().getStr(PROP_FONT));
    spin->setProp(PROP_COLOR, obj->finalProps().getStr(PROP_COLOR));
    // The attach text is the first valid one, so a first bad keystroke rolls back to it.
    obj->setProp(validTextId, num);
    edit->markForApply();
    spin->markForApply();
    obj->applyProps(true, false);
    bhv::scene_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    // Done while obj still carries the hotkey ids that onShortcut looks up under upId and downId.
    unregisterShortcuts(obj);
    bhv::delete_children(obj);
  }

  void unregisterShortcuts(Object *obj) override
  {
    const int32_t ids[2] = {upId, downId};
    bhv::unregister_shortcuts(obj, ids, 2);
  }

  void registerShortcuts(Object *obj) override
  {
    static const char *const defaults[2] = {"Up", "Down"};
    // Must stay in the same order as defaults, since the two arrays are paired by index.
    const int32_t ids[2] = {upId, downId};
    bhv::register_shortcuts(obj, ids, defaults, 2);
  }

  // Splits the width between the children. For a 200 by 24 object without "spinSize", w becomes 24
  // / 2 = 12, so the spin is 12 by 24 and the edit 188 by 24. With "spinSize" 20,0 the zero height
  // becomes 24, the spin is 20 wide and the edit 180.
  void onLayout(Object *obj, uint32_t) override
  {
    IRenderElem *re = obj->re;
    if (!re || obj->children.size() != 2)
      return;
    int w = 0, h = re->h;
    if (obj->finalProps().getPoint(spinSizeId, w, h))
    {
      if (h == 0)
        h = re->h;
    }
    else
      w = 0, h = re->h;
    // A zero width, given or by default, means half the spin's height, so h has to be settled
    // first.
    if (w == 0)
      w = h / 2;
    bhv::set_prop_point(spinOf(obj), PROP_SIZE, w, h);
    bhv::set_prop_point(editOf(obj), PROP_SIZE, re->w - w, re->h);
  }

  int onMouseWheel(Object *obj, int x, int y, bool up, uint32_t buttons) override
  {
    if (obj->children.size() < 2)
      return 0;
    return bhv::offer_wheel(spinOf(obj), x, y, up, buttons);
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    // Up is tried first, so it wins if both hotkeys contain the key.
    for (int dir : {1, -1})
      if (obj->scene->hotkeyHasKey(obj->dynProps.getInt(dir > 0 ? upId : downId, -1), key))
      {
        if (pressed && obj->children.size() >= 2)
        {
          Object *spin = spinOf(obj);
          // The sum may leave the range for a moment; the onEvent call below clamps it. At a
          // maximum of 10, Up stores 11, which goes back to 10 before the text is rewritten.
          spin->dynProps.setInt(PROP_VAR, spin->dynProps.getInt(PROP_VAR, 0) + dir);
          onEvent(obj, EV_CHANGE_VALUE, spin, nullptr, bhv::CHANGE_BY_USER);
        }
        // The release is taken as well as the press, though only the press changes the value.
        return BR_TAKEN;
      }
    return 0;
  }

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    if (obj->children.size() < 2 || !source)
      return 0;
    Object *edit = editOf(obj), *spin = spinOf(obj);
    if (source == edit && event == EV_END_EDIT)
    {
      obj->setProp(validTextId, nullptr);
      // The range is applied here and not on each keystroke, so with a minimum of 10 the user can
      // pass through "1" on the way to "15". A finished "250" with a maximum of 100 is stored as
      // 100, and showSpinValue then corrects the text.
      spin->dynProps.setInt(PROP_VAR, RangeValue::of(obj).clamp(atoi_text(edit->ownProps().getStr(PROP_TEXT))));
      showSpinValue(obj);
      toUser(obj, extra);
      return BR_HANDLED;
    }
    if (source == edit && event == EV_CHANGE_VALUE)
    {
      const char *text = edit->ownProps().getStr(PROP_TEXT);
      // An accepted text becomes the new rollback point, while a rejected one is replaced by the
      // previous point. The spin is left alone in both cases.
      if (!bhv::is_int_text(text))
        bhv::set_prop(edit, PROP_TEXT, obj->ownProps().getStr(validTextId));
      else
        obj->setProp(validTextId, text);
      bhv::mark_changed(edit);
      return BR_HANDLED;
    }
    if (source == spin && event == EV_CHANGE_VALUE)
    {
      // The spin writes its own PROP_VAR before the event arrives, so the value is clamped in
      // place before it is shown or reported.
      spin->dynProps.setInt(PROP_VAR, RangeValue::of(obj).clamp(spin->dynProps.getInt(PROP_VAR, 0)));
      showSpinValue(obj);
      toUser(obj, extra);
      return BR_HANDLED;
    }
    if (source == edit && event == EV_ACTIVATE)
      return BR_HANDLED;
    return 0;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (obj->children.size() < 2)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", get_behaviour_name(this));
      return false;
    }
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    Object *edit = editOf(obj), *spin = spinOf(obj);
    // Text comes from the edit and the int from the spin. If 20 is being overtyped with "25", the
    // text already reads "25" while the int stays 20 until editing ends.
    if (const char **out = c.getsText())
      return edit->getValueStr(*out);
    if (int *out = c.getsInt())
    {
      *out = spin->dynProps.getInt(PROP_VAR, 0);
      return true;
    }
    if (c.is(BhvCmd::SetValue, VT_TEXT))
    {
      edit->setValueStr(c.textIn());
      toUser(obj, bhv::CHANGE_BY_COMMAND);
      return true;
    }
    if (const int *in = c.setsInt())
    {
      // An out-of-range number is clamped, not refused, and the command still returns true. The
      // handler is told even if the value did not change.
      spin->dynProps.setInt(PROP_VAR, RangeValue::of(obj).clamp(*in));
      showSpinValue(obj);
      toUser(obj, bhv::CHANGE_BY_COMMAND);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

private:
  static Object *editOf(Object *o) { return o->children[0]; }
  static Object *spinOf(Object *o) { return o->children[1]; }
  static int atoi_text(const char *t) { return t ? atoi(t) : 0; }

  // Copies the spin's value into the edit, so callers must store the clamped number in the spin
  // first.
  void showSpinValue(Object *obj)
  {
    bhv::set_prop_int(editOf(obj), PROP_TEXT, spinOf(obj)->dynProps.getInt(PROP_VAR, 0));
    bhv::mark_changed(editOf(obj));
  }
  // Reports obj, not the child, as the source. It calls the scene's handler directly and does
  // nothing if none is set; callers update the text beforehand so that the handler sees the new
  // one.
  void toUser(Object *obj, int data)
  {
    if (obj->scene->userEventNotify)
      obj->scene->userEventNotify->onUserEvent(EV_CHANGE_VALUE, obj, nullptr, data);
  }

  int32_t upId = -1, downId = -1, validTextId = -1, spinSizeId = -1;
};

namespace
{
EditWithSpinBhv instance;
}
IBehaviour &edit_spin_bhv() { return instance; }
} // namespace vxgui
