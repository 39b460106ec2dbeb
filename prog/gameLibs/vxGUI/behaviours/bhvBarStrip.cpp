// "barstrip": a vertical strip of bars (an accordion). The strip's children are the bars, stacked
// across the width of the strip's parent; the page of the selected bar (the parent's child at
// the bar's "tabId") shows in the room below it. Choosing another bar hides the current page
// and slides the bars between the two selections 10 pixels a step until the new bar has room,
// then shows its page.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

namespace vxgui
{
class BarStripBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "barstrip"))
      return false;
    eventMask = BM_COMMAND | BM_SHORTCUT;
    shortcutUpId = add_name_id("shortcutUp");
    shortcutDownId = add_name_id("shortcutDown");
    paddingTabsId = add_name_id("padding-tabs");
    msCarryId = add_name_id(":barstrip_ms");
    layoutPending = 0;
    animCount = 0;
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached BarStrip");
    if (obj->children.empty())
      return 0;
    for (Object *bar : obj->children)
      bar->pushProps();
    bhv::scene_changed(obj);
    addEventMask(obj, BM_LAYOUT_AFTER);
    layoutPending++;
    bhv::set_pending(obj, this, true);
    return BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    unregisterShortcuts(obj);
    for (Object *bar : obj->children)
    {
      bar->popProps();
      bhv::restyle(bar);
    }
    // A strip detached before its first layout or while sliding no longer counts.
    if (bhv::is_pending(obj, this))
    {
      bhv::set_pending(obj, this, false);
      if (layoutPending > 0)
        layoutPending--;
    }
    if (bhv::in_motion(obj, this))
    {
      bhv::set_motion(obj, this, false);
      if (animCount > 0)
        animCount--;
    }
  }

  void onLayout(Object *obj, uint32_t) override
  {
    if (!bhv::is_pending(obj, this) || !obj->re)
      return;
    layoutBars(obj);
    bhv::set_pending(obj, this, false);
    int was = layoutPending;
    if (layoutPending > 0)
      layoutPending--;
    if (was <= 1)
      removeEventMask(obj, BM_LAYOUT_AFTER);
  }

  int onEvent(Object *obj, int event, Object *source, void *, int) override
  {
    if (event == EV_CLICK_REPEAT || event == EV_PUSHED)
      return BR_HANDLED;
    if (event != EV_CLICK)
      return 0;
    int64_t i = obj->children.size() - 1;
    for (; i >= 0; i--)
      if (obj->children[i] == source)
        break;
    if (i >= 0)
      select(obj, int(i));
    else
      obj->scene->reportError(REPORT_ERROR, "element not found");
    return BR_TAKEN;
  }

  void registerShortcuts(Object *obj) override
  {
    const char *up = obj->finalProps().getStr(shortcutUpId);
    obj->dynProps.setInt(shortcutUpId, obj->scene->getHotkeyId(up ? up : "Up"));
    const char *down = obj->finalProps().getStr(shortcutDownId);
    obj->dynProps.setInt(shortcutDownId, obj->scene->getHotkeyId(down ? down : "Down"));
  }

  void unregisterShortcuts(Object *obj) override
  {
    obj->dynProps.remove(shortcutUpId);
    obj->dynProps.remove(shortcutDownId);
  }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    ObjScene &s = *obj->scene;
    int sel;
    bool has_sel = obj->dynProps.get(PROP_SELECTED, sel);
    if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutUpId, -1), key))
    {
      if (pressed)
        select(obj, has_sel ? sel - 1 : int(obj->children.size()) - 1);
      return BR_TAKEN;
    }
    if (s.hotkeyHasKey(obj->dynProps.getInt(shortcutDownId, -1), key))
    {
      if (pressed)
        select(obj, has_sel ? sel + 1 : 0);
      return BR_TAKEN;
    }
    return 0;
  }

  void onTimer(Object *obj, float dt) override
  {
    if (animCount <= 0)
    {
      removeEventMask(obj, BM_TIMER);
      return;
    }
    if (!bhv::in_motion(obj, this))
      return;
    // Whole milliseconds, the part below a hundredth carried to the next frame: truncating
    // every frame's hundredths would drop 40% of the time at 60 frames a second.
    int ms = obj->dynProps.getInt(msCarryId, 0) + int(dt * 1000);
    int now = obj->dynProps.getInt(PROP_TIMER_TIMENOW, 0) + ms / 10;
    obj->dynProps.setInt(msCarryId, ms % 10);
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, now);
    int interval;
    if (obj->dynProps.get(PROP_TIMER_TIME, interval) ? interval >= now : now <= 0)
      return;
    int l = obj->dynProps.getInt(PROP_TIMER_VAR, 0), m = obj->dynProps.getInt(PROP_VAR, 0);
    if (l == m)
    {
      endSlide(obj);
      return;
    }
    int n = int(obj->children.size());
    if (n == 0)
    {
      obj->scene->reportError(REPORT_ERROR, "children count = 0");
      return;
    }
    // A bar index the strip no longer has ends the slide where it is.
    if (l < 0 || l >= n || m < 0 || m >= n || !obj->re)
    {
      endSlide(obj);
      return;
    }
    bool arrived = m < l ? slideDown(obj, l, m) : slideUp(obj, l, m);
    if (!arrived)
    {
      obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
      bhv::scene_changed(obj);
      return;
    }
    arrive(obj, l, m);
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    int n = int(obj->children.size());
    if (c.cmd == BhvCmd::GetValue)
    {
      int sel;
      if (!obj->dynProps.get(PROP_SELECTED, sel) || sel < 0 || sel >= n)
      {
        obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' index error", get_behaviour_name(this));
        return false;
      }
      if (c.type == VT_INT && c.data)
      {
        *static_cast<int *>(c.data) = sel;
        return true;
      }
      if (c.type == VT_TEXT && c.data)
      {
        Object *bar = obj->children[sel];
        const char *v = bar->finalProps().getStr(PROP_VALUE);
        if (!v)
          if (Object *page = pageOf(obj, bar, 1))
            v = page->finalProps().getStr(PROP_VALUE);
        *static_cast<const char **>(c.data) = v;
        return true;
      }
      return bhv::unsupported(this, obj, c);
    }
    if (c.cmd == BhvCmd::SetValue)
    {
      if (c.type == VT_INT && c.data)
      {
        select(obj, *static_cast<const int *>(c.data));
        return true;
      }
      if (c.type == VT_TEXT)
      {
        const char *text = static_cast<const char *>(c.data);
        for (int i = n - 1; i >= 0; i--)
        {
          Object *bar = obj->children[i];
          Object *page = obj->parent ? pageOf(obj, bar, 1) : nullptr;
          if (bar->finalProps().isStrNoCase(PROP_VALUE, text) || (page && page->finalProps().isStrNoCase(PROP_VALUE, text)))
          {
            select(obj, i);
            return true;
          }
        }
      }
      return bhv::unsupported(this, obj, c);
    }
    return bhv::unsupported(this, obj, c);
  }

  void select(Object *obj, int target)
  {
    if (!obj->ownProps().isStrNoCase(PROP_TAG, "bar_strip"))
      return;
    int n = int(obj->children.size());
    int cur;
    if (!obj->dynProps.get(PROP_SELECTED, cur) || cur < 0)
    {
      obj->scene->reportError(REPORT_ERROR, "element 'BarStrip' not flag selected");
      return;
    }
    if (cur >= n)
    {
      obj->scene->reportError(REPORT_ERROR, "BarStrip index error");
      return;
    }
    if (target < 0 || target == cur || target >= n)
      return;
    obj->dynProps.setInt(PROP_VAR, target);
    obj->dynProps.setInt(PROP_TIMER_VAR, cur);
    // A second choice while sliding retargets the running slide: it is counted once.
    if (!bhv::in_motion(obj, this))
      animCount++;
    bhv::set_motion(obj, this, true);
    addEventMask(obj, BM_TIMER);
    bhv::scene_changed(obj);
    if (Object *page = pageOf(obj, obj->children[cur], 0))
    {
      page->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      bhv::restyle(page);
    }
  }

private:
  // The parent's child at the bar's "tabId" (from min_index on), null when there is none.
  static Object *pageOf(const Object *obj, const Object *bar, int min_index)
  {
    int tab = bar->dynProps.getInt(PROP_TAB_ID, 0);
    if (!obj->parent || tab < min_index || tab >= obj->parent->children.size())
      return nullptr;
    return obj->parent->children[tab];
  }

  static void place(Object *bar, int x, int y)
  {
    bhv::set_prop_point(bar, PROP_POS, x, y);
    bhv::restyle(bar);
  }

  void layoutBars(Object *obj)
  {
    if (!obj->parent || !obj->parent->re)
      return;
    IPoint2i inner = obj->parent->re->getInnerSize();
    int n = int(obj->children.size());
    int sel = -1;
    for (int i = 0; i < n && sel < 0; i++)
      if (obj->children[i]->ownProps().getStr(PROP_SELECTED))
        sel = i;
    // The bars after the selected one stand at the bottom, "padding-tabs" plus the outer
    // heights of the bars from the selected one to the last above the parent's inner bottom
    // (each bar's own height: with bars of one height this is the selected bar's height taken
    // once for every one of them).
    int tail = obj->finalProps().getInt(paddingTabsId, 5);
    if (sel >= 0)
      for (int i = sel; i < n; i++)
        if (obj->children[i]->re)
          tail += obj->children[i]->re->getOuterSize().y;
    int w = 0;
    for (int i = 0; i < n; i++)
    {
      Object *bar = obj->children[i];
      bar->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      bhv::set_prop_point(bar, PROP_POS, 0, w);
      bhv::set_prop_int(bar, PROP_WIDTH, inner.x);
      bhv::restyle(bar);
      w += bar->re ? bar->re->getOuterSize().y : 0;
      if (i == sel)
        w = inner.y - tail;
    }
  }

  static int rel(const Object *obj, const Object *bar) { return bar->re->y - obj->re->y; }

  // Bars m+1 .. l move down; true when they have arrived.
  bool slideDown(Object *obj, int l, int m)
  {
    Object *bl = obj->children[l];
    if (!bl->re)
      return true;
    const IRenderElem &el = *bl->re;
    int u;
    if (l + 1 < obj->children.size() && obj->children[l + 1]->re)
      u = rel(obj, obj->children[l + 1]) - el.h - el.margin[3] - el.margin[1];
    else
    {
      const IRenderElem *p = obj->parent && obj->parent->re ? obj->parent->re : obj->re;
      const Object *last = obj->children.back();
      const IRenderElem *lr = last->re ? last->re : &el;
      u = p->h - p->padding[1] - p->padding[3] - lr->h - lr->margin[3] - lr->margin[1];
    }
    u -= 2;
    int v = rel(obj, bl) - el.margin[1] + 10;
    int w = u < v ? u : v;
    int x = el.x - obj->re->x - el.margin[0];
    for (int i = l; i > m; i--)
    {
      Object *bar = obj->children[i];
      place(bar, x, w);
      Object *up = obj->children[i - 1];
      if (up->re)
        w -= up->re->h + up->re->margin[3] + 2;
    }
    return u < v;
  }

  // Bars l+1 .. m move up; true when they have arrived.
  bool slideUp(Object *obj, int l, int m)
  {
    Object *bl = obj->children[l], *next = obj->children[l + 1];
    if (!bl->re || !next->re)
      return true;
    int u = rel(obj, next) - next->re->margin[1] - 10;
    int o = rel(obj, bl) + bl->re->h + 2;
    int v = u > o ? u : o;
    int x = next->re->x - obj->re->x - next->re->margin[0];
    for (int i = l + 1; i <= m; i++)
    {
      Object *bar = obj->children[i];
      place(bar, x, v);
      if (bar->re)
        v += bar->re->h + 2;
    }
    return u < o;
  }

  void endSlide(Object *obj)
  {
    bhv::set_motion(obj, this, false);
    int was = animCount;
    if (animCount > 0)
      animCount--;
    if (was <= 1)
      removeEventMask(obj, BM_TIMER);
  }

  void arrive(Object *obj, int l, int m)
  {
    endSlide(obj);
    Object *to = obj->children[m], *from = obj->children[l];
    if (Object *page = pageOf(obj, to, 0))
    {
      page->setStateBits(0, OS_HIDE);
      page->setProp(PROP_DISPLAY, nullptr);
      bhv::restyle(page);
    }
    from->setProp(PROP_SELECTED, nullptr);
    to->setPropKeyword(PROP_SELECTED, KW_YES);
    obj->dynProps.setInt(PROP_SELECTED, m);
    bhv::restyle(from);
    bhv::restyle(to);
    bhv::restyle(obj);
    obj->dynProps.setInt(PROP_TIMER_TIMENOW, 0);
    bhv::scene_changed(obj);
  }

  int32_t shortcutUpId = -1, shortcutDownId = -1, paddingTabsId = -1, msCarryId = -1;
  // Strips attached and not laid out yet, and strips sliding (the mask is the class's).
  int32_t layoutPending = 0;
  int32_t animCount = 0;
};

namespace
{
BarStripBhv instance;
}
IBehaviour &bar_strip_bhv() { return instance; }
} // namespace vxgui
