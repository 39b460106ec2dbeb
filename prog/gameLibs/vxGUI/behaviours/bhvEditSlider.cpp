// "edit+slider": a slider child filling the object, joined to an edit field elsewhere in the
// scene (the "buddy", found by its "name"): typing a number moves the slider, the slider
// rewrites the number. Text that is not an integer is undone at once to the last valid text.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <stdio.h>
#include <stdlib.h>

namespace vxgui
{
// The composite owns one slider child and shares its number with a buddy that it only links to.
// The current value sits in the slider's PROP_VAR, its text in the buddy's PROP_TEXT, and the
// rollback text on obj under validTextId. attach links both objects, onEvent carries a change from
// either side to the other, and onCommand reads or sets the value from code.
class EditWithSliderBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "edit+slider"))
      return false;
    eventMask = BM_COMMAND | BM_SHORTCUT;
    buddyId = add_name_id("buddy");
    validTextId = add_name_id(":edit_with_slider_valid_text");
    return true;
  }

  int attach(Object *obj) override
  {
    ObjScene *scene = obj->scene;
    scene->reportError(REPORT_NOTE, "attached EditSlider");
    const char *buddy_name = obj->finalProps().getStr(buddyId);
    if (!buddy_name)
    {
      // Without a name to look for, nothing may be bound: wait for one.
      scene->reportError(REPORT_ERROR, "[edit+slider][error]: 'buddy' is not set");
      // Both retry exits come before the first link and the first child, so a failed attempt
      // leaves nothing to undo.
      return BR_ATTACH_RETRY;
    }
    Object *buddy = scene->root ? scene->root->findById(buddy_name, PROP_NAME, true) : nullptr;
    if (!buddy || !buddy->finalProps().getStr(PROP_NAME))
    {
      scene->reportError(REPORT_ERROR, "[edit+slider][error]: can't find obj with name: '%s'", buddy_name);
      return BR_ATTACH_RETRY;
    }
    bhv::link_object(obj, buddy);
    bhv::link_object(buddy, obj);
    // Old children are deleted before the new slider is inserted, so it ends up at children[0],
    // where onEvent, onShortcut and onCommand look for it.
    Object *slider = scene->createObject(obj);
    bhv::delete_children(obj);
    scene->insertChild(obj, slider, -1);
    int v = obj->finalProps().getInt(PROP_VALUE, 0);
    bhv::set_prop_int(buddy, PROP_TEXT, v);
    buddy->markForApply();
    // The attach text is the first valid one, so a first bad keystroke rolls back to it.
    char num[16];
    // Sixteen bytes hold any 32-bit int: "-2147483648" needs 11 characters and the terminator.
    snprintf(num, sizeof(num), "%d", v);
    obj->setProp(validTextId, num);

    slider->setProp(PROP_POS, "0,0");
    slider->setProp(PROP_TAG, "slider");
    // Seeded here so that an int read through onCommand gives the attach value before the slider
    // has moved.
    slider->dynProps.setInt(PROP_VAR, v);
    slider->setBehaviour("slider");
    slider->setProp(PROP_FONT, obj->finalProps().getStr(PROP_FONT));
    slider->setProp(PROP_COLOR, obj->finalProps().getStr(PROP_COLOR));
    slider->setProp(PROP_NOTIFY, "1");
    slider->setProp(PROP_STEP, obj->finalProps().getStr(PROP_STEP));
    slider->setProp(PROP_VALUE, obj->finalProps().getStr(PROP_VALUE));
    slider->setProp(PROP_MAX, obj->finalProps().getStr(PROP_MAX));
    slider->setProp(PROP_MIN, obj->finalProps().getStr(PROP_MIN));
    slider->setProp(PROP_FLOW, obj->finalProps().getStr(PROP_FLOW));
    slider->setProp(PROP_SIZE, "pw,ph");
    slider->markForApply();
    obj->applyProps(true, false);
    bhv::scene_changed(obj);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    Object *buddy = bhv::linked_object(obj);
    // The buddy lives elsewhere in the scene and can leave it before obj does, so its back link is
    // written only while it is still in the tree.
    if (buddy && obj->scene->isObjInTree(buddy))
      bhv::link_object(buddy, nullptr);
    bhv::link_object(obj, nullptr);
    bhv::delete_children(obj);
  }

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    if (eventGuard)
      return BR_TAKEN | 0x10;
    Object *buddy = bhv::linked_object(obj);
    Object *slider = obj->children.empty() ? nullptr : obj->children[0];
    // Tested ahead of the source check below, so activation is answered even when it comes with no
    // source.
    if (event == EV_ACTIVATE)
      return buddy ? BR_HANDLED : 0;
    if (!source || (source != buddy && source != slider))
      return 0;
    // Unlike the typing branch below, this one takes no guard: if the slider answers the request
    // with EV_CHANGE_VALUE, that event is processed and rewrites the text, so a finished "007" can
    // become "7". Missing or empty text counts as 0.
    if (event == EV_END_EDIT && source == buddy)
    {
      obj->setProp(validTextId, nullptr);
      const char *t = buddy->ownProps().getStr(PROP_TEXT);
      int v = t ? atoi(t) : 0;
      if (slider)
        slider->notifyBehaviours(obj, EV_VALUE_REQUEST, extra, &v);
      obj->dynProps.setInt(PROP_VAR, v);
      return BR_HANDLED;
    }
    if (event == EV_END_EDIT && source == slider)
    {
      // The slider's event is raised again from obj, so listeners see the composite as its origin.
      // The guard must be up before the dispatch, which starts at the very object this behaviour
      // serves.
      Guard g(eventGuard);
      obj->dispatchEvent(EV_END_EDIT, extra, nullptr, nullptr, nullptr, 7);
      return BR_HANDLED;
    }
    if (event == EV_CHANGE_VALUE && source == slider)
    {
      // The slider has already stored its new value, so it is read from there. The buddy's text
      // and obj's PROP_VAR are both updated before the dispatch, so a handler that reads them
      // finds the new number.
      int v = slider->dynProps.getInt(PROP_VAR, 0);
      if (buddy)
        bhv::set_prop_int(buddy, PROP_TEXT, v), bhv::mark_changed(buddy);
      bhv::scene_changed(obj);
      obj->dynProps.setInt(PROP_VAR, v);
      Guard g(eventGuard);
      obj->dispatchEvent(EV_CHANGE_VALUE, extra, nullptr, nullptr, nullptr, 7);
      return BR_HANDLED;
    }
    if (event == EV_CHANGE_VALUE && source == buddy)
    {
      const char *text = buddy->ownProps().getStr(PROP_TEXT);
      // With "12" as the last valid text, typing "12x" fails the test and puts "12" back; the
      // slider is not told. Null, "" and a lone "-" pass, so a field can be emptied or a negative
      // number begun.
      if (!bhv::is_int_text(text))
      {
        bhv::set_prop(buddy, PROP_TEXT, obj->ownProps().getStr(validTextId));
        bhv::mark_changed(buddy);
        return BR_HANDLED;
      }
      obj->setProp(validTextId, text);
      int v = text ? atoi(text) : 0;
      // Holds off a change event from the slider while the user types. Otherwise a lone "-", which
      // atoi reads as 0, could be overwritten with "0" before the digits follow.
      Guard g(eventGuard);
      if (slider)
        slider->notifyBehaviours(obj, EV_VALUE_REQUEST, extra, &v);
      return BR_HANDLED;
    }
    return 0;
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    if (shortcutGuard || obj->children.empty())
      return 0;
    // Keys are passed on to the slider. The guard ends the recursion should that dispatch lead
    // back to obj, and res stays 0 unless the dispatch fills it in.
    Guard g(shortcutGuard);
    int res = 0;
    obj->scene->dispatchShortcut(obj->children[0], key, pressed, &res);
    return res;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    Object *buddy = bhv::linked_object(obj);
    if (!buddy || obj->children.empty())
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' 'edit' not found", get_behaviour_name(this));
      return false;
    }
    Object *slider = obj->children[0];
    if (!slider)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", get_behaviour_name(this));
      return false;
    }
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    // Text is read from the buddy and the int from the slider, so during typing the two can
    // differ: "-" on one side, a number on the other.
    if (const char **out = c.getsText())
      return buddy->getValueStr(*out);
    if (int *out = c.getsInt())
    {
      *out = slider->dynProps.getInt(PROP_VAR, 0);
      return true;
    }
    if (c.is(BhvCmd::SetValue, VT_TEXT))
    {
      buddy->setValueStr(c.textIn());
      return true;
    }
    if (const int *in = c.setsInt())
    {
      int v = *in;
      // Sent as a request and without the guard, so a change event from the slider reaches
      // onEvent, which then updates the buddy's text and obj's PROP_VAR.
      slider->notifyBehaviours(obj, EV_VALUE_REQUEST, bhv::CHANGE_BY_COMMAND, &v);
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

private:
  // Set for the length of a nested dispatch: the composite's own dispatches coming back to it.
  struct Guard
  {
    // The destructor clears the flag instead of restoring its former value, so guards on one flag
    // must not nest. onEvent and onShortcut keep to this by returning early when their flag is
    // already set.
    explicit Guard(bool &f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
    bool &flag;
  };

  // The ids are -1 until onRegister fills them in. One instance serves all objects, so anything
  // that belongs to a single object is kept in that object's properties, not here.
  int32_t buddyId = -1, validTextId = -1;
  bool eventGuard = false, shortcutGuard = false;
};

namespace
{
EditWithSliderBhv instance;
}
IBehaviour &edit_slider_bhv() { return instance; }
} // namespace vxgui
