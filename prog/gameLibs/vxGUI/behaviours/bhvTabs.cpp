// "tabs" and "tabstrip": a tabbed panel. The tabs object finds its strip child (a tab strip or a
// bar strip) and treats its other named children as pages; each button of the strip is paired
// with the page of its label, the pages are placed, and the first layout shows the selected
// page and sizes the panel. The tab strip switches pages on clicks of its buttons and on the
// Left, Right, Home and End keys (or, with "manualSwitch", only reports "select" and leaves the
// switch to the scripts), and answers the value commands with the selected tab.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>

#include <string.h>
#include <strings.h>
#include <string>
#include <vector>

namespace vxgui
{
namespace
{
// The tabs object's first layout is still to come.

enum StripKind : int
{
  // The kinds start at 1 because onLayout reads the stored kind with a default of 0, and 0 then
  // means that attach has not classified a strip.
  STRIP_TAB = 1,
  STRIP_BAR = 2,
};

// Ignores case and treats null as an empty text. Page names are collected only when non-empty, so
// a button without a label matches no page.
bool same_text(const char *a, const char *b) { return !strcasecmp(a ? a : "", b ? b : ""); }

// The own "name", else the own "tag"; null when neither is set or both are empty.
const char *label_of(const Object *o)
{
  const char *n = o->ownProps().getStr(PROP_NAME);
  if (n && *n)
    return n;
  n = o->ownProps().getStr(PROP_TAG);
  return n && *n ? n : nullptr;
}

// The strip of a tabs object by its "var", null when the index is missing or bad.
Object *strip_of(const Object *tabs)
{
  // The index is a plain position among the children, so inserting or removing a child ahead of
  // the strip makes it stale. That is why the child handlers detach before they change the list
  // and attach again afterwards.
  int v;
  if (!tabs->dynProps.get(PROP_VAR, v) || v < 0 || v >= tabs->children.size())
    return nullptr;
  return tabs->children[v];
}

// The page of a button: its "tabId" when that is a child index of the tabs object.
Object *page_of(const Object *tabs, const Object *button)
{
  // The -1 that attach stores on an unpaired button fails the range test, so callers get null for
  // it. A null tabs object is accepted too, which lets a strip pass its parent unchecked.
  int g;
  if (!tabs || !button->dynProps.get(PROP_TAB_ID, g) || g < 0 || g >= tabs->children.size())
    return nullptr;
  return tabs->children[g];
}
} // namespace

// One instance serves all tabs objects, so the pairing lives in dynamic properties: PROP_VAR on
// the panel is the strip's child index, PROP_TAB_ID on a button is its page's child index, and
// PROP_TAB_ID2 is the button's own position in the strip. These are positions, not pointers, and
// hold only while both child lists stay unchanged.
class TabsBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "tabs"))
      return false;
    // BM_LAYOUT_AFTER is left out on purpose of this list: attach adds it per object when there
    // are buttons to lay out, and onLayout takes it off again.
    eventMask = BM_MOUSE_LEFT | BM_CHILDREN | BM_COMMAND;
    paddingTabsId = add_name_id("padding-tabs");
    tabTypeId = add_name_id("tab-type");
    panelId = add_name_id("panel");
    add_name_id("name");
    pending = 0;
    return true;
  }

  // Classifies the labelled children first and pairs the buttons second, because a button can only
  // be matched once the whole page list exists. Sizes are not known yet, so final placement and
  // visibility are left to onLayout. The child handlers call this again after each change to
  // rebuild the indices.
  int attach(Object *obj) override
  {
    ObjScene *scene = obj->scene;
    scene->reportError(REPORT_NOTE, "attached Tabs to %p", obj);
    // The name is a copy because property writes made before the matching may move the pooled
    // text. The index is the page's position among the panel's children, not its position in this
    // list.
    struct Page
    {
      int index;
      std::string name;
    };
    std::vector<Page> pages;
    Object *strip = nullptr;
    int kind = 0;
    // Runs from the last child to the first, which decides ties. With children strip, "a", "a" the
    // list becomes index 2, then index 1, so a button labelled "a" is paired with child 2. Of
    // several strips, the one with the lowest index is kept.
    for (int64_t i = obj->children.size() - 1; i >= 0; i--)
    {
      Object *c = obj->children[i];
      const char *label = label_of(c);
      if (!label)
        continue;
      // A child also counts as a tab strip when one of its own children has a "panel" property, so
      // the strip needs no particular name.
      bool tab_strip = same_text(label, "tab_strip");
      for (int64_t k = 0; k < c->children.size() && !tab_strip; k++)
        tab_strip = c->children[k]->finalProps().has(panelId);
      if (!tab_strip && !same_text(label, "bar_strip"))
      {
        // onLayout later replaces this display value for pages that have a button; a page that no
        // button names keeps it.
        c->setPropKeyword(PROP_DISPLAY, KW_NONE);
        bhv::restyle(c);
        pages.push_back({int(i), label});
        continue;
      }
      kind = tab_strip ? STRIP_TAB : STRIP_BAR;
      obj->dynProps.setInt(PROP_VAR, int(i));
      strip = c;
    }
    // Without a strip nothing is paired and no layout pass is requested, so the labelled children
    // keep the display value set above.
    if (!strip)
    {
      scene->reportError(REPORT_ERROR, "[Tabs]: not found 'TabStrip' or 'BarStrip' in obj: %p", obj);
      return BR_TAKEN;
    }
    // A bar strip gets its behaviour only in onLayout, after the pages have received their initial
    // display.
    if (kind == STRIP_TAB)
      strip->setBehaviour("TabStrip");
    obj->dynProps.setInt(tabTypeId, kind);
    bhv::restyle(strip);

    // An unset "padding-tabs" counts as 0 for this first placement, while onLayout falls back to 5
    // for the gap.
    int padding = obj->finalProps().getInt(paddingTabsId, 0);
    int bar_y = 0;
    for (int64_t j = strip->children.size() - 1; j >= 0; j--)
    {
      Object *b = strip->children[j];
      const char *label = b->ownProps().getStr(panelId);
      if (!label)
        label = b->ownProps().getStr(PROP_TAG);
      // selectTab copies this position into the strip's PROP_SELECTED, so it has to equal the
      // button's place in the strip.
      b->dynProps.setInt(PROP_TAB_ID2, int(j));
      int found = -1;
      for (size_t k = 0; k < pages.size(); k++)
        if (same_text(pages[k].name.c_str(), label))
        {
          found = int(k);
          break;
        }
      if (found >= 0)
      {
        Object *page = obj->children[pages[found].index];
        b->dynProps.setInt(PROP_TAB_ID, pages[found].index);
        scene->reportError(REPORT_NOTE, "[Tabs]: child[%d] -> %d (%d)", int(j), pages[found].index, found);
        // The loop runs downwards, so the lowest selected button wins: with buttons 1 and 3
        // selected, 3 is written first and then replaced by 1.
        if (b->ownProps().has(PROP_SELECTED))
          strip->dynProps.setInt(PROP_SELECTED, int(j));
        if (kind == STRIP_TAB)
        {
          bhv::set_prop_point(page, PROP_POS, 0, padding);
          page->setPropKeyword(PROP_POSITION, KW_RELATIVE);
          scene->setObjectLine(page, 0);
        }
        else
        {
          // A provisional offset until the button heights are known. With three paired buttons the
          // last one's page lands at 32 and the first one's at 96; onLayout then computes the real
          // positions.
          bar_y += 32;
          page->setPropPoint(PROP_POS, 0, bar_y);
          page->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
        }
      }
      else
      {
        b->dynProps.setInt(PROP_TAB_ID, -1);
        scene->reportError(REPORT_ERROR, "[Tabs]: not found: '%s'", label);
      }
      b->setBehaviour("button");
      // This overwrites the tag a bar button may have been matched by. detach copies the page's
      // own tag back, which a later attach needs to find the same pair again.
      if (kind == STRIP_BAR)
        b->setProp(PROP_TAG, "BarButton");
      bhv::restyle(b);
      addEventMask(obj, BM_LAYOUT_AFTER);
    }
    // The flag on the object keeps it from being counted twice if attach runs again before its
    // layout has come.
    if (!strip->children.empty() && !bhv::is_pending(obj, this))
    {
      bhv::set_pending(obj, this, true);
      pending++;
    }
    return BR_TAKEN;
  }

  // Undoes the pairing while the stored indices are still valid, so it has to run before any child
  // is inserted or deleted. Paired pages lose their display override, and bar buttons get back a
  // tag that attach can match.
  void detach(Object *obj) override
  {
    if (bhv::is_pending(obj, this))
    {
      if (pending > 0)
        pending--;
      bhv::set_pending(obj, this, false);
    }
    Object *strip = strip_of(obj);
    if (!strip)
      return;
    obj->scene->detachBehaviours(strip);
    strip->setProp(PROP_HEIGHT, nullptr);
    bhv::restyle(strip);

    // When more than one button is marked, the mark at the strip's current position is dropped.
    // With buttons 0 and 2 marked and position 2 stored, button 2 is cleared and 0 remains for the
    // next attach.
    int selected = 0;
    for (Object *b : strip->children)
      if (b->finalProps().has(PROP_SELECTED) || b->ownProps().has(PROP_SELECTED))
        selected++;
    if (selected > 1)
    {
      int at = strip->dynProps.getInt(PROP_SELECTED, 0);
      if (at >= 0 && at < strip->children.size())
      {
        strip->children[at]->setProp(PROP_SELECTED, nullptr);
        bhv::restyle(strip->children[at]);
      }
    }
    bool bar = obj->dynProps.getInt(tabTypeId, 0) == STRIP_BAR;
    for (Object *b : strip->children)
      if (Object *page = page_of(obj, b))
      {
        page->setProp(PROP_DISPLAY, nullptr);
        bhv::restyle(page);
        if (bar)
        {
          // The page's tag may live in the pool the next write regathers: copied first.
          const char *tag = page->ownProps().getStr(PROP_TAG);
          std::string copy = tag ? tag : "";
          bhv::set_prop(b, PROP_TAG, tag ? copy.c_str() : nullptr);
        }
      }
  }

  // Does its work once per attach: the pending flag is cleared at the end, and later layouts
  // return at the first test. It sets visibility, then the width, then the heights, since each
  // later step uses the results of the earlier ones. The element's own size fields are written
  // beside the properties so that the rest of this pass sees the new size.
  void onLayout(Object *obj, uint32_t stage) override
  {
    if (stage != LAYOUT_AFTER_CHILDREN || !bhv::is_pending(obj, this) || !obj->re)
      return;
    IRenderElem *e = obj->re;
    Object *strip = strip_of(obj);
    // Initial visibility.
    if (strip)
      for (int64_t j = strip->children.size() - 1; j >= 0; j--)
      {
        Object *b = strip->children[j];
        Object *page = page_of(obj, b);
        if (!page)
        {
          obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in tab[%d] index[%d]", get_behaviour_name(this),
            int(j), b->dynProps.getInt(PROP_TAB_ID, -1));
          continue;
        }
        // With no button marked as selected, all paired pages end up hidden.
        if (b->ownProps().has(PROP_SELECTED))
          page->setProp(PROP_DISPLAY, nullptr);
        else
          page->setPropKeyword(PROP_DISPLAY, KW_HIDE);
        bhv::restyle(page);
      }
    if (!strip)
      return;
    int kind = obj->dynProps.getInt(tabTypeId, 0);
    if (kind == STRIP_BAR)
      strip->setBehaviour("BarStrip");
    else if (kind == STRIP_TAB)
    {
      bhv::set_prop_point(obj, PROP_TAB_POS, 0, strip->re ? strip->re->getOuterSize().y : 0);
      bhv::restyle(obj);
    }
    else
      return;

    // The order is left, top, right, bottom. The button margins used further down follow it too,
    // so entries 1 and 3 are the vertical ones.
    int pl = e->padding[0], pt = e->padding[1], pr = e->padding[2], pb = e->padding[3];
    int w = e->getInnerSize().x;
    // Without a fixed width the panel grows to its widest child, strip included, but does not
    // shrink. An inner width of 200, a child of 260 and paddings of 10 and 10 give 280.
    if (!(e->flags & RE_WIDTH_FIXED))
    {
      for (Object *c : obj->children)
        if (c->re && c->re->getOuterSize().x > w)
          w = c->re->getOuterSize().x;
      bhv::set_prop_int(obj, PROP_WIDTH, w + pl + pr);
      e->w = w + pl + pr;
    }
    int gap = obj->finalProps().getInt(paddingTabsId, 5);
    // The sum is the height of the buttons stacked with 2 units after each, as a bar strip shows
    // them: three buttons of 30 give 96. The page indices are gathered in strip order, so entry j
    // belongs to button j.
    int sum = 0, tallest = 0;
    std::vector<int> page_ids;
    for (Object *b : strip->children)
    {
      if (b->re)
      {
        sum += b->re->h + 2;
        tallest = b->re->h > tallest ? b->re->h : tallest;
      }
      page_ids.push_back(b->dynProps.getInt(PROP_TAB_ID, 0));
    }
    int t = 0, page_h = 0;
    bool height_fixed = e->flags & RE_HEIGHT_FIXED;
    if (height_fixed)
    {
      // A bar page gets what the stacked buttons leave over: height 400, gap 5, buttons 96 and
      // paddings of 10 and 10 leave 279.
      if (kind == STRIP_BAR)
        page_h = e->h - gap - sum - pt - pb;
    }
    else
    {
      int u = 0;
      for (Object *c : obj->children)
        if (c != strip && c->re && c->re->getOuterSize().y > u)
          u = c->re->getOuterSize().y;
      // For a tab strip the stacked button height is taken out again below, and the strip's
      // measured height is added later instead. A tallest page of 200 with paddings of 10 and 10
      // leaves 220.
      t = sum + u + pt + pb;
      if (kind == STRIP_BAR)
      {
        bhv::set_prop_int(obj, PROP_HEIGHT, t);
        e->h = t;
        page_h = t - gap - sum - pt - pb;
      }
      else
        t -= sum;
    }
    // Each bar page starts just below its own button. With gap 5, top padding 10 and buttons of 30
    // without margins, the first page is placed at 47 and the second at 79.
    int y = gap + pt;
    for (int64_t j = 0; j < strip->children.size(); j++)
    {
      Object *b = strip->children[j];
      int g = page_ids[j];
      if (g < 0 || g >= obj->children.size())
        continue;
      if (kind == STRIP_TAB)
      {
        // Paired tab buttons all take the height of the tallest one.
        bhv::set_prop_int(b, PROP_HEIGHT, tallest);
        continue;
      }
      if (b->re)
        y += b->re->h + b->re->margin[1] + b->re->margin[3] + 2;
      Object *page = obj->children[g];
      bhv::set_prop_point(page, PROP_POS, pl, y);
      bhv::set_prop_int(page, PROP_WIDTH, w);
      bhv::set_prop_int(page, PROP_HEIGHT, page_h);
      page->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      bhv::restyle(page);
    }
    if (kind == STRIP_TAB)
    {
      int strip_h = strip->re ? strip->re->getOuterSize().y : 0;
      if (!height_fixed)
      {
        // The button heights have just been changed, so the strip is measured again rather than
        // read from its old element. With gap 5, 220 from above and a strip of 34, the panel
        // becomes 259 high.
        strip_h = strip->recalcSize(true).y;
        bhv::set_prop_int(obj, PROP_HEIGHT, gap + t + strip_h);
        e->h = gap + t + strip_h;
      }
      IPoint2i inner = e->getInnerSize();
      for (int g : page_ids)
        if (g >= 0 && g < obj->children.size() && obj->children[g] != strip)
        {
          bhv::set_prop_int(obj->children[g], PROP_WIDTH, inner.x);
          bhv::set_prop_int(obj->children[g], PROP_HEIGHT, inner.y - strip_h - gap);
          bhv::restyle(obj->children[g]);
        }
    }
    else
    {
      // A bar strip covers the panel's whole inner area, and the pages are positioned absolutely
      // over it.
      bhv::set_prop_int(strip, PROP_WIDTH, e->w - pl - pr);
      bhv::set_prop_int(strip, PROP_HEIGHT, e->h - pt - pb);
    }
    int before = pending;
    if (pending > 0)
      pending--;
    bhv::set_pending(obj, this, false);
    // The counter spans all tabs objects. While others are still waiting the mask is kept, and
    // further calls for this object end at the pending test.
    if (before < 2)
      removeEventMask(obj, BM_LAYOUT_AFTER);
    bhv::restyle(strip);
    bhv::scene_changed(obj);
  }

  // The index is the wanted tab position in the strip; the page itself is inserted with -1. If the
  // new child holds an element tagged "strip", that element is moved out to become the button,
  // otherwise a button is created. Either way the button receives the page's tag, which lets the
  // final attach pair the two unless a name or panel says otherwise.
  bool onChildAdded(Object *obj, Object *child, int index) override
  {
    Object *strip = strip_of(obj);
    if (!strip)
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' error in strip index", get_behaviour_name(this));
      return false;
    }
    ObjScene *scene = obj->scene;
    Object *grand = nullptr;
    for (Object *c : child->children)
      if (c->finalProps().isStrNoCase(PROP_TAG, "strip"))
      {
        grand = c;
        break;
      }
    // Has to come before the insertion, because detach finds the strip and the pages by their old
    // positions.
    detach(obj);
    scene->insertChild(obj, child, -1);
    // Copies: the writes below may regather the pool the texts live in.
    const char *t = child->finalProps().getStr(PROP_TAG);
    std::string tag = t ? t : "";
    if (!grand)
    {
      // Page and button end up with the same value, the tag standing in when the page has none, so
      // the tab can be found by it in value commands.
      const char *v = child->finalProps().getStr(PROP_VALUE);
      std::string value = v ? v : tag;
      if (!v)
        bhv::set_prop(child, PROP_VALUE, tag.c_str());
      Object *button = scene->createObject(strip);
      bhv::set_prop(button, PROP_TAG, tag.c_str());
      bhv::set_prop(button, PROP_TEXT, tag.c_str());
      bhv::set_prop(button, PROP_VALUE, value.c_str());
      scene->onChildAdded(strip, button, index);
    }
    else
    {
      bhv::set_prop(grand, PROP_TAG, tag.c_str());
      scene->moveChild(grand, strip, index);
    }
    attach(obj);
    bhv::mark_changed(obj);
    return true;
  }

  // The index counts tabs in the strip, not children of the panel. A result of false leaves the
  // removal to the caller; true claims it, even when the index is out of range or the button has
  // no page and nothing is removed.
  bool onChildRemoved(Object *obj, int index) override
  {
    if (index == -1)
      return false;
    Object *strip = strip_of(obj);
    if (!strip)
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in strip index", get_behaviour_name(this));
      return false;
    }
    if (index < 0)
    {
      obj->scene->reportError(REPORT_WARNING, "behaviour: '%s' error in removing children index", get_behaviour_name(this));
      return true;
    }
    if (index >= strip->children.size())
      return true;
    Object *button = strip->children[index];
    Object *page = page_of(obj, button);
    if (!page || page == strip)
      return true;
    ObjScene *scene = obj->scene;
    // Button and page were looked up beforehand, since deleting the page shifts the positions
    // their pairing rests on.
    detach(obj);
    // The removal asked of this object: done here and now (a queued one would come back to this
    // slot as a tab index).
    scene->deleteChild(obj, page, true);
    int at = int(strip->children.indexOf(button));
    if (at >= 0)
      scene->removeChildAt(strip, at);
    // The strip's index may have moved with the page.
    int var = int(obj->children.indexOf(strip));
    obj->dynProps.setInt(PROP_VAR, var);
    attach(obj);
    bhv::mark_changed(obj);
    return true;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.cmd != BhvCmd::SetValue && c.cmd != BhvCmd::GetValue)
      return bhv::unsupported(this, obj, c);
    // PROP_VAR is written only when attach finds a strip, so its absence means there is nothing to
    // forward the command to.
    if (!obj->dynProps.has(PROP_VAR))
    {
      obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", get_behaviour_name(this));
      return false;
    }
    Object *strip = strip_of(obj);
    if (!strip)
      return false;
    return c.is(BhvCmd::SetValue) ? strip->sendBhvCommandAll(c) : strip->sendBhvCommand(c);
  }

private:
  int32_t paddingTabsId = -1, tabTypeId = -1, panelId = -1;
  // The number of tabs objects still waiting for their first layout. attach raises it; onLayout or
  // detach lowers it, whichever comes first, and the pending flag on each object keeps the two
  // from both doing so.
  int32_t pending = 0;
};

// The selection is kept twice: as PROP_SELECTED in the strip's dynamic properties, holding a
// button position, and as PROP_SELECTED on the button itself for styling. Clicks, keys and value
// commands go through selectTab, which updates both together.
class TabStripBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "tabstrip"))
      return false;
    eventMask = BM_SHORTCUT | BM_COMMAND;
    manualSwitchId = add_name_id("manualSwitch");
    keyIds[0] = add_name_id("shortcutLeft");
    keyIds[1] = add_name_id("shortcutRight");
    keyIds[2] = add_name_id("shortcutHome");
    keyIds[3] = add_name_id("shortcutEnd");
    panelId = add_name_id("panel");
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached TabStrip to %p", obj);
    // Read once here; a later change of the property takes effect only after a new attach.
    obj->dynProps.setInt(manualSwitchId, obj->finalProps().isStrOfs(manualSwitchId, KW_YES) ? 1 : 0);
    return BR_TAKEN;
  }

  void detach(Object *obj) override { unregisterShortcuts(obj); }

  void registerShortcuts(Object *obj) override
  {
    // The order must match keyIds and the cases in onShortcut, which identify a key by its
    // position: 0 is Left and 3 is End.
    static const char *const defaults[4] = {"Left", "Right", "Home", "End"};
    bhv::register_shortcuts(obj, keyIds, defaults, 4);
  }

  void unregisterShortcuts(Object *obj) override { bhv::unregister_shortcuts(obj, keyIds, 4); }

  int onShortcut(Object *obj, int key, bool pressed) override
  {
    int which = -1;
    for (int i = 0; i < 4 && which < 0; i++)
      if (obj->scene->hotkeyHasKey(obj->dynProps.getInt(keyIds[i], -1), key))
        which = i;
    if (which < 0)
      return 0;
    // The release is claimed without acting, so one key stroke moves one tab.
    if (!pressed)
      return BR_TAKEN;
    int n = int(obj->children.size());
    int sel;
    bool has_sel = obj->dynProps.get(PROP_SELECTED, sel);
    int target = -1;
    switch (which)
    {
      // With nothing selected yet, Left goes to the last tab and Right to the first.
      case 0: target = has_sel ? sel - 1 : n - 1; break;
      case 1: target = has_sel ? sel + 1 : 0; break;
      case 2: target = n ? 0 : -1; break;
      default: target = n ? n - 1 : -1; break;
    }
    // There is no wrapping: Left on tab 0 gives -1 and Right on tab 3 of 4 gives 4, and both are
    // dropped here. The key still counts as taken. An empty strip ends here too.
    if (target < 0 || target >= n)
      return BR_TAKEN;
    if (obj->dynProps.getInt(manualSwitchId, 0))
    {
      if (obj->scene->userEventNotify)
        obj->scene->userEventNotify->onUserEvent(EV_SELECT, obj->children[target], nullptr, 1);
    }
    else
      selectTab(obj, target);
    return BR_TAKEN;
  }

  int onEvent(Object *obj, int event, Object *source, void *, int extra) override
  {
    if (event == EV_CLICK_REPEAT || event == EV_PUSHED)
      return BR_HANDLED;
    if (event != EV_CLICK)
      return 0;
    // Only a direct child of the strip counts as a tab; a click from any other source is passed
    // on.
    int at = -1;
    for (int64_t i = obj->children.size() - 1; i >= 0 && at < 0; i--)
      if (obj->children[i] == source)
        at = int(i);
    if (at < 0)
      return 0;
    if (obj->dynProps.getInt(manualSwitchId, 0))
    {
      if (obj->scene->userEventNotify)
        obj->scene->userEventNotify->onUserEvent(EV_SELECT, source, nullptr, extra);
    }
    else
      selectTab(obj, at);
    return BR_HANDLED;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.cmd == BhvCmd::GetValue && c.type == VT_TEXT && c.data)
    {
      int sel;
      if (!obj->dynProps.get(PROP_SELECTED, sel))
      {
        obj->scene->reportError(REPORT_ERROR, "behaviour: '%s' has to be attached first", get_behaviour_name(this));
        return false;
      }
      // Stays null, with the command still answered, when neither button nor page has a value or
      // the position is out of range. The caller receives a pointer to the property text, not a
      // copy.
      const char *value = nullptr;
      if (sel >= 0 && sel < obj->children.size())
      {
        Object *b = obj->children[sel];
        value = b->finalProps().getStr(PROP_VALUE);
        if (!value)
          if (Object *page = page_of(obj->parent, b))
            value = page->finalProps().getStr(PROP_VALUE);
      }
      *static_cast<const char **>(c.data) = value;
      return true;
    }
    if (c.cmd == BhvCmd::SetValue && c.type == VT_TEXT && c.data)
    {
      // The text may be an interned value the switch's writes move: copied first.
      std::string text = static_cast<const char *>(c.data);
      // Searches from the last button, so among several matches the one furthest to the end wins.
      // A page's value is tried only when the button's own panel, value and name do not match.
      for (int64_t j = obj->children.size() - 1; j >= 0; j--)
      {
        Object *b = obj->children[j];
        bool match = b->finalProps().isStrNoCase(panelId, text.c_str()) ||
                     b->finalProps().isStrNoCase(PROP_VALUE, text.c_str()) ||
                     b->finalProps().isStrNoCase(PROP_NAME, text.c_str());
        if (!match)
          if (Object *page = page_of(obj->parent, b))
            match = page->finalProps().isStrNoCase(PROP_VALUE, text.c_str());
        if (match)
        {
          // Switches directly even with "manualSwitch" set; that option governs only clicks and
          // keys.
          selectTab(obj, int(j));
          return true;
        }
      }
    }
    return bhv::unsupported(this, obj, c);
  }

  // Checks everything before the first write, so a button without a page or a strip without a
  // parent leaves the old tab showing.
  void selectTab(Object *strip, int a)
  {
    int n = int(strip->children.size());
    Object *tabs = strip->parent;
    if (a < 0 || a >= n || !tabs)
      return;
    Object *button = strip->children[a];
    int e = button->dynProps.getInt(PROP_TAB_ID, -1);
    if (e < 0)
      return;
    // A page index the panel does not have stops the switch: nothing is hidden or shown.
    if (e >= tabs->children.size())
    {
      strip->scene->reportError(REPORT_ERROR, "TabStrip index error[1]");
      return;
    }
    int c;
    // The old tab must be cleared before the new one is set. When the selected tab is chosen again
    // both are the same button and page, and the reverse order would leave that page hidden.
    if (strip->dynProps.get(PROP_SELECTED, c) && c >= 0 && c < n)
    {
      Object *old = strip->children[c];
      old->setProp(PROP_SELECTED, nullptr);
      bhv::restyle(old);
      bhv::trace_changed(old);
      int g = old->dynProps.getInt(PROP_TAB_ID, 0);
      if (g >= 0 && g < tabs->children.size())
      {
        Object *old_page = tabs->children[g];
        old_page->setPropKeyword(PROP_DISPLAY, KW_HIDE);
        bhv::restyle(old_page);
        bhv::trace_changed(old_page);
      }
    }
    Object *page = tabs->children[e];
    bhv::restyle(page);
    button->setPropKeyword(PROP_SELECTED, KW_YES);
    bhv::restyle(button);
    page->setProp(PROP_DISPLAY, nullptr);
    strip->dynProps.setInt(PROP_SELECTED, button->dynProps.getInt(PROP_TAB_ID2, 0));
    bhv::scene_changed(strip);
    bhv::trace_changed(button);
    bhv::trace_changed(page);
  }

private:
  int32_t manualSwitchId = -1, panelId = -1;
  int32_t keyIds[4] = {-1, -1, -1, -1};
};

namespace
{
TabsBhv tabs_instance;
TabStripBhv tab_strip_instance;
} // namespace
IBehaviour &tabs_bhv() { return tabs_instance; }
IBehaviour &tab_strip_bhv() { return tab_strip_instance; }
} // namespace vxgui
