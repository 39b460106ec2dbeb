// "spin": two arrow buttons stacked on each other that count an unbounded integer up and down
// on their clicks, the wheel and two keys.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
// The count lives in PROP_VAR of the object, and the arrows are its children: up at index 0, down
// at index 1. onEvent tells them apart by that index alone. Wheel, clicks and keys go through
// step, while commands write the value directly.
class SpinBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "spin"))
      return false;
    eventMask = BM_MOUSE_WHEEL | BM_LAYOUT_AFTER | BM_COMMAND | BM_SHORTCUT;
    upId = add_name_id("shortcutUp");
    downId = add_name_id("shortcutDown");
    return true;
  }

  int attach(Object *obj) override
  {
    ObjScene *scene = obj->scene;
    scene->reportError(REPORT_NOTE, "attached Spin");
    obj->dynProps.setInt(PROP_VAR, obj->finalProps().getInt(PROP_VALUE, 0));
    Object *up = scene->createObject(obj), *down = scene->createObject(obj);
    // Earlier children go before the arrows are inserted; with one left in front, the indexes that
    // onEvent and onLayout count on would be wrong.
    bhv::delete_children(obj);
    scene->insertChild(obj, up, -1);
    scene->insertChild(obj, down, -1);
    // Names no sheet used count as absent.
    int fg = get_name_id("buttonForegroundTex"), bg = get_name_id("buttonbackground-image");
    struct Part
    {
      Object *o;
      const char *pos, *tag;
    } parts[] = {{up, "0,0", "SpinButtonUp"}, {down, "0, ph-h", "SpinButtonDown"}};
    for (const Part &p : parts)
    {
      p.o->setProp(PROP_POS, p.pos);
      p.o->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      p.o->setProp(PROP_RE_TYPE, "9rect");
      p.o->setProp(PROP_TAG, p.tag);
      p.o->setProp(PROP_FONT, obj->finalProps().getStr(PROP_FONT));
      p.o->setProp(PROP_COLOR, obj->finalProps().getStr(PROP_COLOR));
      // An id below 0 means that the name is not known, so null is set and no property is looked
      // up with it.
      p.o->setProp(PROP_FOREGROUND_IMAGE, fg >= 0 ? obj->finalProps().getStr(fg) : nullptr);
      p.o->setProp(PROP_BACKGROUND_IMAGE, bg >= 0 ? obj->finalProps().getStr(bg) : nullptr);
      p.o->markForApply();
    }
    obj->applyProps(true, false);
    bhv::scene_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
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
    const int32_t ids[2] = {upId, downId};
    bhv::register_shortcuts(obj, ids, defaults, 2);
  }

  int onMouseWheel(Object *obj, int, int, bool up, uint32_t) override
  {
    if (bhv::is_yes_prop(obj->finalProps(), PROP_DISABLE_WHEEL))
      return 0;
    step(obj, up ? 1 : -1, bhv::CHANGE_BY_USER);
    return BR_TAKEN;
  }

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    if (obj->children.size() < 2 || (source != obj->children[0] && source != obj->children[1]))
      return 0;
    // EV_CLICK_REPEAT counts like a click, and the extra that came with the event is passed on as
    // the data of the change.
    if (event == EV_CLICK || event == EV_CLICK_REPEAT)
    {
      step(obj, source == obj->children[0] ? 1 : -1, extra);
      return BR_HANDLED;
    }
    // A push from an arrow is handled without counting, as the step comes with the click.
    return event == EV_PUSHED ? BR_HANDLED : 0;
  }

  void onLayout(Object *obj, uint32_t) override
  {
    IRenderElem *e = obj->re;
    if (!e || obj->children.size() != 2)
      return;
    // Integer halves: a height of 21 gives two arrows of 10, with one pixel left over.
    for (Object *c : obj->children)
      bhv::set_prop_point(c, PROP_SIZE, e->w, e->h / 2);
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    for (int dir : {1, -1})
      if (obj->scene->hotkeyHasKey(obj->dynProps.getInt(dir > 0 ? upId : downId, -1), key))
      {
        // The release is taken without a step, so pressing and letting go counts once.
        if (!pressed)
          return BR_TAKEN;
        step(obj, dir, bhv::CHANGE_BY_USER);
        return BR_HANDLED;
      }
    return 0;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (int *out = c.getsInt())
    {
      *out = obj->dynProps.getInt(PROP_VAR, 0);
      return true;
    }
    if (const int *in = c.setsInt())
    {
      // Only a new value is a change the object is marked for.
      if (obj->dynProps.getInt(PROP_VAR, 0) == *in && obj->dynProps.has(PROP_VAR))
        return true;
      // Unlike step, a command raises no EV_CHANGE_VALUE. The test of has above lets a first 0 be
      // stored, though an absent value also reads as 0.
      obj->dynProps.setInt(PROP_VAR, *in);
      bhv::mark_changed(obj);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

private:
  // No limits apply here. The new value is stored before the event, so a listener that asks for it
  // gets the new one: 4 with a delta of -1 is already 3 when EV_CHANGE_VALUE is raised.
  void step(Object *obj, int delta, int data)
  {
    obj->dynProps.setInt(PROP_VAR, obj->dynProps.getInt(PROP_VAR, 0) + delta);
    bhv::raise(obj, EV_CHANGE_VALUE, data);
  }

  int32_t upId = -1, downId = -1;
};

namespace
{
SpinBhv instance;
}
IBehaviour &spin_bhv() { return instance; }
} // namespace vxgui
