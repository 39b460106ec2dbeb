// The accordions: "slidinglist" and "SlidingBar". Every child of the object is a section made of
// a caption and a part that opens and closes ("details" in the list, "content" in the bar); at
// most one section is open, and opening another closes the open one in one timed animation of
// the two parts' heights. The list opens its parts to their natural height and can be driven by
// keys; the bar has a fixed height and gives the open part all the height its captions leave.
//
// The animation names its two parts by serial ("var": the part opening, "timer-var": the part
// closing), looked up among the object's sections at every step: a part removed meanwhile is
// simply not found, and the animation ends at once with what is left.
#include "internal/bhvStd.h"
#include "internal/bhvTimerEnrol.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <stdlib.h>
#include <strings.h>

namespace vxgui
{
namespace
{
// Spare state word bits: the running animation opens a part; it opens without touching the
// "selected" marks (the bar's first layout).
constexpr uint32_t OPENING = 0x1;
constexpr uint32_t OPEN_ONLY = 0x2;
constexpr int NO_SERIAL = -1;

bool final_is(const Object *o, int id, const char *text)
{
  const char *s = o->finalProps().getStr(id);
  return s && strcasecmp(s, text) == 0;
}
bool own_is(const Object *o, int id, const char *text)
{
  const char *s = o->ownProps().getStr(id);
  return s && strcasecmp(s, text) == 0;
}

// The last child whose final "class" is cls.
Object *last_of_class(const Object *section, const char *cls)
{
  for (int64_t i = section->children.size() - 1; i >= 0; i--)
    if (final_is(section->children[i], PROP_CLASS, cls))
      return section->children[i];
  return nullptr;
}
Object *caption_of(const Object *section) { return last_of_class(section, "caption"); }

// Own and final "height" and the element's height.
void set_height(Object *o, int h)
{
  o->setPropInt(PROP_HEIGHT, h);
  if (o->re)
    o->re->h = h;
}

void make_input_transparent(Object *o)
{
  for (Object *c : o->children)
  {
    c->setPropKeyword(PROP_INPUT_TRANSPARENT, KW_YES);
    make_input_transparent(c);
  }
}
} // namespace

class AccordionBhv : public IBehaviour
{
public:
  AccordionBhv(const char *name, const char *part, bool fixed) : bhvName(name), partClass(part), isBar(fixed) {}

  bool onRegister() override
  {
    if (!register_behaviour_name(this, bhvName))
      return false;
    eventMask = BM_CHILDREN | BM_COMMAND | (isBar ? 0u : uint32_t(BM_SHORTCUT));
    savedHeightId = add_name_id(isBar ? ":sliding_bar_saved_height" : ":sliding_list_saved_height");
    if (!isBar)
    {
      shortcutUpId = add_name_id("shortcutUp");
      shortcutDownId = add_name_id("shortcutDown");
    }
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, isBar ? "attached SlidingBar" : "attached SlidingList");
    if (isBar)
      obj->dynProps.remove(PROP_SELECTED);
    for (int64_t i = 0; i < obj->children.size(); i++)
    {
      Object *section = obj->children[i];
      section->pushProps();
      if (!isBar)
      {
        section->setPropKeyword(PROP_FLOW, KW_VERTICAL);
        section->setPropKeyword(PROP_OVERFLOW, KW_HIDDEN);
        bhv::restyle(section);
      }
      if (Object *part = partOf(section))
      {
        part->pushProps();
        part->setPropKeyword(PROP_DISPLAY, KW_HIDE);
        bhv::restyle(part);
      }
      Object *caption = caption_of(section);
      if (caption)
        prepareCaption(caption);
      obj->scene->setObjectLine(section, isBar ? int(i) : 0);
      if (caption && section->ownProps().has(PROP_SELECTED))
        obj->dynProps.setInt(PROP_SELECTED, int(i));
    }
    requestLayout(obj);
    bhv::scene_changed(obj);
    return BR_TAKEN | BR_TAKEN_GO_ON;
  }

  void detach(Object *obj) override
  {
    if (!isBar)
      unregisterShortcuts(obj);
    if (pendingLayouts > 0 && bhv::is_pending(obj, this))
      pendingLayouts--;
    // An animation cut short by the detach still gives back its share of the timer calls.
    if (bhv::in_motion(obj, this))
      endCount(obj);
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *section = obj->children[i];
      Object *part = partOf(section), *caption = caption_of(section);
      section->popProps();
      bhv::restyle(section);
      if (part)
      {
        part->popProps();
        bhv::restyle(part);
      }
      if (caption)
      {
        caption->popProps();
        bhv::restyle(caption);
      }
    }
    obj->dynProps.remove(PROP_TIMER_VAR);
    obj->dynProps.remove(PROP_VAR);
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!bhv::is_pending(obj, this) || !obj->re)
      return;
    pendingLayouts = pendingLayouts > 1 ? pendingLayouts - 1 : 0;
    bhv::set_pending(obj, this, false);
    if (pendingLayouts == 0)
      removeEventMask(obj, BM_LAYOUT_AFTER);

    int sel = selected(obj);
    int n = int(obj->children.size());
    if (!isBar && sel >= 0 && sel < n)
      toggleSection(obj, nullptr, sel, true);

    int content_h = 0;
    if (isBar)
    {
      if (sel >= 0 && sel < n)
        if (Object *part = partOf(obj->children[sel]); part && (part->dynProps.stateFlags & OS_HIDE))
          openOnly(obj, part);
      content_h = obj->re->getInnerSize().y;
      for (Object *section : obj->children)
        if (Object *caption = caption_of(section); caption && caption->re)
          content_h -= caption->re->getOuterSize().y;
      obj->dynProps.setInt(savedHeightId, content_h);
    }

    int width = 0;
    if (obj->re->flags & RE_HEIGHT_FIXED)
    {
      const IRenderElem &e = *obj->re;
      width = e.w - e.padding[0] - e.padding[2] - e.margin[0] - e.margin[2];
    }
    else
      for (Object *section : obj->children)
        if (section->re && section->re->w > width)
          width = section->re->w;
    for (Object *section : obj->children)
    {
      bhv::set_prop_int(section, PROP_WIDTH, width);
      bhv::restyle(section);
      if (isBar)
        if (Object *part = partOf(section))
        {
          set_height(part, content_h);
          bhv::restyle(part);
        }
    }
    bhv::scene_changed(obj);
  }

  void onTimer(Object *obj, float dt) override
  {
    if (runningToggles <= 0)
    {
      removeEventMask(obj, BM_TIMER);
      return;
    }
    if (!bhv::in_motion(obj, this))
      return;
    DynProps &d = obj->dynProps;
    int elapsed = d.getInt(PROP_TIMER_FULL_TIME, 0) + int(dt * 1000);
    d.setInt(PROP_TIMER_FULL_TIME, elapsed);
    Object *opening = nullptr, *closing = nullptr;
    animatedParts(obj, opening, closing);
    int saved = d.getInt(savedHeightId, 0);

    bool closing_done = true, opening_done = true;
    if (isBar)
    {
      int delta = d.getInt(PROP_TIMER_DELTA, 0);
      int s = delta > 0 ? int(int32_t(int64_t(delta) * elapsed) / 4096) : 1000;
      if (closing && s > 0)
        closing_done = closeStep(closing, saved - s);
      else if (closing)
        closing_done = false;
      if (opening)
        opening_done = openStep(opening, s, saved);
    }
    else
    {
      int scale = timeScale(obj);
      if (closing)
      {
        int delta2 = d.getInt(PROP_TIMER_DELTA2, 0);
        int64_t dec = int64_t(elapsed) * delta2 / scale;
        // A closing part that has not moved yet: with a speed it waits for the steps that move
        // it, so it always ends hidden after its slide; without one (its part had no element
        // when the animation began) it has nowhere to slide and ends hidden at once.
        if (dec > 0)
          closing_done = closeStep(closing, int(saved - dec));
        else if (delta2 > 0)
          closing_done = false;
        else
          closing_done = closeStep(closing, 0);
      }
      if (opening)
      {
        int speed = d.getInt(PROP_TIMER_DELTA, -1);
        if (speed < 0)
          speed = prepareOpen(obj, opening, -1);
        // A part shown in this act gets its element at the next layout: until then its opening
        // waits with the height untouched (so the element takes its natural height), at most
        // for the animation's duration (a part that never gets one ends then).
        if (speed >= 0)
          opening_done = openStep(opening, int(int32_t(int64_t(speed) * elapsed) / scale), d.getInt(PROP_SIZE, 0));
        else
          opening_done = elapsed > duration(obj);
      }
    }
    if (closing_done && opening_done)
      finish(obj, opening, closing);
    bhv::scene_changed(obj);
  }

  int onEvent(Object *obj, int event, Object *source, void *, int) override
  {
    if (event == EV_CLICK)
    {
      Object *section = source ? source->parent : nullptr;
      if (!section || own_is(section, PROP_TAG, partClass))
        return 0;
      return toggleSection(obj, section, -1, false) ? BR_TAKEN : 0;
    }
    if (event == EV_CLICK_REPEAT || event == EV_PUSHED)
      return !source || !source->parent || own_is(source->parent, PROP_TAG, partClass) ? 0 : BR_HANDLED;
    return 0;
  }

  void registerShortcuts(Object *obj) override
  {
    if (isBar)
      return;
    const char *up = obj->finalProps().getStr(shortcutUpId), *down = obj->finalProps().getStr(shortcutDownId);
    obj->dynProps.setInt(shortcutUpId, obj->scene->getHotkeyId(up ? up : "Up"));
    obj->dynProps.setInt(shortcutDownId, obj->scene->getHotkeyId(down ? down : "Down"));
  }
  void unregisterShortcuts(Object *obj) override
  {
    if (isBar)
      return;
    obj->dynProps.remove(shortcutUpId);
    obj->dynProps.remove(shortcutDownId);
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    if (isBar)
      return 0;
    ObjScene &s = *obj->scene;
    int sel = selected(obj), n = int(obj->children.size());
    if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutUpId, -1), key))
    {
      if (pressed)
        toggleSection(obj, nullptr, sel >= 0 ? sel - 1 : n - 1, false);
      return BR_TAKEN;
    }
    if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutDownId, -1), key))
    {
      if (pressed)
        toggleSection(obj, nullptr, sel >= 0 ? sel + 1 : 0, false);
      return BR_TAKEN;
    }
    return 0;
  }

  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    int n = int(obj->children.size());
    int at = index < n ? index : n - 1;
    if (at < 0)
      at = 0;
    int sel = selected(obj);
    if (sel >= at)
      obj->dynProps.setInt(PROP_SELECTED, sel + 1);
    child->pushProps();
    obj->scene->insertChild(obj, child, at);
    child->setPropKeyword(PROP_FLOW, KW_VERTICAL);
    child->applyProps(true, false);
    if (Object *part = partOf(child))
    {
      part->pushProps();
      part->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      bhv::mark_changed(part);
    }
    if (Object *caption = caption_of(child))
    {
      prepareCaption(caption);
      bhv::mark_changed(caption);
    }
    for (int64_t i = 0; i < obj->children.size(); i++)
      obj->scene->setObjectLine(obj->children[i], isBar ? int(i) : 0);
    requestLayout(obj);
    bhv::mark_changed(child);
    return true;
  }

  bool onChildRemoved(Object *obj, int index) override
  {
    if (index == -1)
    {
      obj->dynProps.remove(PROP_SELECTED);
      Tab<Object *> sections(obj->children);
      obj->clearChildren();
      for (Object *section : sections)
        ObjScene::destroyObject(section);
      obj->dynProps.remove(PROP_TIMER_VAR);
      obj->dynProps.remove(PROP_VAR);
      if (bhv::in_motion(obj, this))
        finish(obj, nullptr, nullptr);
      bhv::scene_changed(obj);
      return true;
    }
    if (index < 0 || index >= obj->children.size())
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", bhvName);
      return true;
    }
    int sel = selected(obj);
    if (sel >= index)
      obj->dynProps.setInt(PROP_SELECTED, sel - 1);
    obj->scene->deleteChild(obj, obj->children[index], true);
    requestLayout(obj);
    // A part of the running animation went with the section: the animation ends now with
    // what is left of it, and never reads the removed part again.
    if (bhv::in_motion(obj, this))
    {
      int open_serial = obj->dynProps.getInt(PROP_VAR, NO_SERIAL),
          close_serial = obj->dynProps.getInt(PROP_TIMER_VAR, NO_SERIAL);
      Object *opening = partBySerial(obj, open_serial), *closing = partBySerial(obj, close_serial);
      if ((open_serial != NO_SERIAL && !opening) || (close_serial != NO_SERIAL && !closing))
      {
        animatedParts(obj, opening, closing);
        int target;
        if (opening && obj->dynProps.get(isBar ? savedHeightId : int32_t(PROP_SIZE), target))
          set_height(opening, target);
        if (closing)
          closeStep(closing, 0);
        finish(obj, opening, closing);
      }
    }
    return true;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (const int *in = c.setsInt())
    {
      toggleSection(obj, nullptr, *in, false);
      return true;
    }
    if (c.cmd == BhvCmd::SetValue && c.type == VT_TEXT && c.data)
    {
      const char *text = static_cast<const char *>(c.data);
      for (Object *section : obj->children)
        if (valueIs(section, text) || valueIs(caption_of(section), text) || valueIs(partOf(section), text))
        {
          toggleSection(obj, section, -1, false);
          return true;
        }
      return bhv::unsupported(this, obj, c);
    }
    if (c.cmd == BhvCmd::GetValue && (c.type == VT_INT || c.type == VT_TEXT) && c.data)
    {
      int sel = selected(obj);
      if (sel < 0 || sel >= obj->children.size())
      {
        obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", bhvName);
        return false;
      }
      if (c.type == VT_INT)
      {
        *static_cast<int *>(c.data) = sel;
        return true;
      }
      Object *section = obj->children[sel];
      const char *value = section->finalProps().getStr(PROP_VALUE);
      Object *caption = caption_of(section), *part = partOf(section);
      if (!value && caption)
        value = caption->finalProps().getStr(PROP_VALUE);
      if (!value)
        value = part ? part->finalProps().getStr(PROP_VALUE) : nullptr;
      *static_cast<const char **>(c.data) = value;
      return true;
    }
    return bhv::unsupported(this, obj, c);
  }

  // Opens the section (given, else the one at index) and closes the open one; true when an
  // animation started.
  bool toggleSection(Object *obj, Object *section, int index, bool forced)
  {
    if (bhv::in_motion(obj, this))
      return false;
    int n = int(obj->children.size());
    int cur = selected(obj);
    if (cur >= n)
      obj->scene->reportError(REPORT_ERROR, "index out of range");
    if (section)
    {
      index = int(obj->children.indexOf(section));
      if (index < 0)
        return false;
    }
    if (index < 0 || index >= n)
      return false;
    if (index == cur && (isBar || (!forced && !final_is(obj, PROP_TYPE, "collapse"))))
      return false;
    Object *part = partOf(obj->children[index]);
    if (!part)
      return false;
    Object *old = cur >= 0 && cur < n ? partOf(obj->children[cur]) : nullptr;
    DynProps &d = obj->dynProps;
    d.setInt(PROP_SELECTED, index);
    d.setInt(PROP_VAR, part->serial);
    d.setInt(PROP_TIMER_VAR, old ? old->serial : NO_SERIAL);
    d.bhvFlags &= ~(OPENING | OPEN_ONLY);
    if (isBar)
    {
      int saved = d.getInt(savedHeightId, 0);
      if (saved > 0)
        d.setInt(PROP_TIMER_DELTA, speedOf(obj, saved, duration(obj)));
      else
        d.remove(PROP_TIMER_DELTA);
      beginOpen(part);
      d.bhvFlags |= OPENING;
    }
    else
    {
      if (old && old->re)
      {
        d.setInt(savedHeightId, old->re->h);
        d.setInt(PROP_TIMER_DELTA2, speedOf(obj, old->re->h, duration(obj)));
      }
      else
      {
        d.remove(savedHeightId);
        d.remove(PROP_TIMER_DELTA2);
      }
      if (index != cur || (part->dynProps.stateFlags & OS_HIDE))
      {
        if (part->re)
          prepareOpen(obj, part, duration(obj));
        part->setProp(PROP_DISPLAY, nullptr);
        bhv::mark_changed(part);
        d.bhvFlags |= OPENING;
      }
    }
    startAnimation(obj);
    return true;
  }

protected:
  const char *bhvName;
  const char *partClass;
  bool isBar;
  int32_t savedHeightId = -1, shortcutUpId = -1, shortcutDownId = -1;
  int32_t pendingLayouts = 0;
  int32_t runningToggles = 0;

  Object *partOf(const Object *section) const { return section ? last_of_class(section, partClass) : nullptr; }
  static int selected(const Object *obj) { return obj->dynProps.getInt(PROP_SELECTED, -1); }

  bool valueIs(const Object *o, const char *text) const
  {
    if (!o)
      return false;
    const char *v = o->finalProps().getStr(PROP_VALUE);
    return v && strcasecmp(v, text) == 0;
  }

  // The part of this object's sections with that serial (parts are found where they are, so a
  // removed one is never reached).
  Object *partBySerial(const Object *obj, int serial) const
  {
    if (serial == NO_SERIAL)
      return nullptr;
    for (Object *section : obj->children)
      if (Object *part = partOf(section); part && part->serial == serial)
        return part;
    return nullptr;
  }

  // What the running animation opens and closes: two different parts switch; one part alone
  // opens when the opening flag is set, else closes.
  void animatedParts(const Object *obj, Object *&opening, Object *&closing) const
  {
    int open_serial = obj->dynProps.getInt(PROP_VAR, NO_SERIAL),
        close_serial = obj->dynProps.getInt(PROP_TIMER_VAR, NO_SERIAL);
    Object *a = partBySerial(obj, open_serial), *b = partBySerial(obj, close_serial);
    if (open_serial != close_serial)
    {
      opening = a;
      closing = b;
    }
    else if (obj->dynProps.bhvFlags & OPENING)
    {
      opening = a;
      closing = nullptr;
    }
    else
    {
      opening = nullptr;
      closing = a;
    }
  }

  void prepareCaption(Object *caption)
  {
    caption->pushProps();
    make_input_transparent(caption);
    caption->setBehaviour("button");
    caption->dynProps.setInt(PROP_NOTIFY, 1);
    bhv::restyle(caption);
  }

  // The pending-layout mark; the counter counts the objects that carry it.
  void requestLayout(Object *obj)
  {
    addEventMask(obj, BM_LAYOUT_AFTER);
    if (!bhv::is_pending(obj, this))
      pendingLayouts++;
    bhv::set_pending(obj, this, true);
  }

  // D: "effect-time" + 1 milliseconds, 501 without one.
  static int duration(const Object *obj)
  {
    int t;
    return obj->dynProps.get(PROP_TIMER_TIME, t) ? t + 1 : 501;
  }
  // F: the list's "timer-time" text in milliseconds when it has one; the bar always 4096.
  int timeScale(const Object *obj) const
  {
    const char *t = isBar ? nullptr : obj->finalProps().getStr(PROP_TIMER_TIME);
    if (!t)
      return 4096;
    int ms = int(atof(t) * 1000);
    return ms < 1 ? 1 : ms;
  }
  int speedOf(Object *obj, int height, int d) const
  {
    if (d <= 0)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s': effect-time <= 0!", bhvName);
      return height * 4096;
    }
    return int(int64_t(height) * 4096 / d);
  }

  // The part starts at height 1; its natural height becomes the target.
  int prepareOpen(Object *obj, Object *part, int d)
  {
    if (!part->re)
      return -1;
    if (d == -1)
      d = duration(obj);
    int h = part->re->h;
    set_height(part, 1);
    obj->dynProps.setInt(PROP_SIZE, h);
    int speed = speedOf(obj, h, d);
    obj->dynProps.setInt(PROP_TIMER_DELTA, speed);
    return speed;
  }

  // The bar's part shown at height 1.
  void beginOpen(Object *part)
  {
    set_height(part, 1);
    part->setProp(PROP_DISPLAY, nullptr);
    bhv::restyle(part);
  }

  void startAnimation(Object *obj)
  {
    obj->dynProps.setInt(PROP_TIMER_FULL_TIME, 0);
    bhv::set_motion(obj, this, true);
    addEventMask(obj, BM_TIMER);
    bhv::enrol_timer(obj, this);
    bhv::scene_changed(obj);
    runningToggles++;
  }

  // The bar's first layout: the marked section opens, with no closing part and its marks kept.
  void openOnly(Object *obj, Object *part)
  {
    DynProps &d = obj->dynProps;
    d.setInt(PROP_VAR, part->serial);
    d.setInt(PROP_TIMER_VAR, NO_SERIAL);
    int saved = d.getInt(savedHeightId, 0);
    if (saved > 0)
      d.setInt(PROP_TIMER_DELTA, speedOf(obj, saved, duration(obj)));
    else
      d.remove(PROP_TIMER_DELTA);
    beginOpen(part);
    d.bhvFlags = (d.bhvFlags & ~(OPENING | OPEN_ONLY)) | OPENING | OPEN_ONLY;
    startAnimation(obj);
  }

  // Height h while above 0 (unfinished); else hidden at height 1 (finished).
  static bool closeStep(Object *part, int h)
  {
    if (h > 0)
    {
      set_height(part, h);
      return false;
    }
    bhv::set_prop_kw(part, PROP_DISPLAY, KW_HIDE);
    part->setStateBits(OS_HIDE, 0);
    set_height(part, 1);
    return true;
  }
  // Height grow (at least 1) while it does not pass the target (unfinished); else the target.
  static bool openStep(Object *part, int grow, int target)
  {
    if (target >= grow)
    {
      set_height(part, grow > 0 ? grow : 1);
      return false;
    }
    set_height(part, target);
    return true;
  }

  void endCount(Object *obj)
  {
    bhv::set_motion(obj, this, false);
    int before = runningToggles;
    runningToggles = runningToggles > 0 ? runningToggles - 1 : 0;
    if (before <= 1)
      removeEventMask(obj, BM_TIMER);
  }

  // The end of the animation (parts given where they still exist).
  void finish(Object *obj, Object *opened, Object *closed)
  {
    DynProps &d = obj->dynProps;
    bool is_switch = d.getInt(PROP_VAR, NO_SERIAL) != d.getInt(PROP_TIMER_VAR, NO_SERIAL);
    bool open_only = d.bhvFlags & OPEN_ONLY;
    d.remove(PROP_TIMER_FULL_TIME);
    d.remove(PROP_TIMER_DELTA);
    d.remove(PROP_TIMER_DELTA2);
    d.bhvFlags &= ~OPEN_ONLY;
    endCount(obj);
    int saved;
    if (closed && d.get(savedHeightId, saved))
      set_height(closed, saved);
    if (is_switch && closed)
    {
      closed->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      bhv::mark_changed(closed);
      if (Object *section = closed->parent)
      {
        section->setProp(PROP_SELECTED, nullptr);
        bhv::mark_changed(section);
        if (Object *caption = caption_of(section))
        {
          caption->setProp(PROP_SELECTED, nullptr);
          bhv::mark_changed(caption);
        }
      }
    }
    if (opened)
    {
      Object *section = opened->parent;
      if (is_switch && !open_only && section)
      {
        section->setPropKeyword(PROP_SELECTED, KW_YES);
        if (Object *caption = caption_of(section))
        {
          caption->setPropKeyword(PROP_SELECTED, KW_YES);
          bhv::mark_changed(caption);
        }
      }
      bhv::mark_changed(opened);
      if (section)
        bhv::mark_changed(section);
    }
    bhv::mark_changed(obj);
  }
};

class SlidingListBhv final : public AccordionBhv
{
public:
  SlidingListBhv() : AccordionBhv("slidinglist", "details", false) {}
};

class SlidingBarBhv final : public AccordionBhv
{
public:
  SlidingBarBhv() : AccordionBhv("SlidingBar", "content", true) {}
};

namespace
{
SlidingListBhv sliding_list;
SlidingBarBhv sliding_bar;
} // namespace
IBehaviour &sliding_list_bhv() { return sliding_list; }
IBehaviour &sliding_bar_bhv() { return sliding_bar; }
} // namespace vxgui
