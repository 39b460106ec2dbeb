// "textarea": a block of rich text. The object's "text" (with its markup) is formatted into the
// lines of its text area element, which sizes the object to its text; setting the value formats
// again, adding a value appends lines (keeping at most "max-lines"), and clicks on links reach
// the scripts as "link_click" and "link_rclick" with the link target.
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"
#include "internal/guiTextMarkup.h"

#include <vxGUI/vxGuiNames.h>

#include <memory/vx_memBase.h>

#include <string>

namespace vxgui
{
namespace
{
// The object waits for its first formatting.
} // namespace

class TextAreaBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "textarea"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_BUTTON | BM_COMMAND;
    lastWidthId = add_name_id(":behaviour_text_area_last_width");
    lastMaxWidthId = add_name_id(":behaviour_text_area_last_max_width");
    recalcCounterId = add_name_id(":behaviour_text_area_recalc_counter");
    TextAreaPropIds ids;
    ids.maxLines = add_name_id("max-lines");
    ids.wrapIndent = add_name_id("wrap-indent");
    ids.paragraphIndent = add_name_id("paragraph-indent");
    ids.wordWrap = add_name_id("word-wrap");
    ids.fontBold = add_name_id("font-bold");
    add_name_id("punctuation-exception");
    set_text_area_prop_ids(ids);
    pending = 0;
    return true;
  }

  int attach(Object *obj) override
  {
    obj->scene->reportError(REPORT_NOTE, "attached TextArea");
    obj->pushProps();
    obj->dynProps.add(PROP_NEED_SIZE_Y, 0);
    obj->dynProps.add(PROP_HEIGHT, 0);
    bhv::set_pending(obj, this, true);
    pending++;
    addEventMask(obj, BM_LAYOUT_AFTER);
    bhv::scene_changed(obj);
    return BR_TAKEN;
  }

  void detach(Object *obj) override
  {
    if (bhv::is_pending(obj, this))
      dropPending(obj);
    obj->popProps();
  }

  void onLayout(Object *obj, uint32_t stage) override
  {
    if (stage != LAYOUT_AFTER_CHILDREN || !obj->re)
      return;
    DynProps &dyn = obj->dynProps;
    bool marked = bhv::is_pending(obj, this);
    int max_w = IRenderElem::calcPropCoord(obj, PROP_MAX_WIDTH);
    if (!marked && obj->re->getInnerSize().x == dyn.getInt(lastWidthId, INT32_MIN) &&
        max_w == dyn.getInt(lastMaxWidthId, INT32_MIN))
      return;
    const char *own = obj->ownProps().getStr(PROP_TEXT);
    std::string text = own ? own : "";
    obj->scene->reportError(REPORT_NOTE, "formatting TextArea text: \"%s\"", text.c_str());
    format_text_area(obj, text.c_str(), 0, false);
    dyn.setInt(recalcCounterId, 0);
    bhv::scene_changed(obj);
    dyn.setInt(lastWidthId, obj->re ? obj->re->getInnerSize().x : 0);
    dyn.setInt(lastMaxWidthId, IRenderElem::calcPropCoord(obj, PROP_MAX_WIDTH));
    if (bhv::is_pending(obj, this))
      dropPending(obj);
  }

  int onNotify(Object *obj, int code, Object *, int) override
  {
    if (code != 1)
      return 0;
    const char *fin = obj->finalProps().getStr(PROP_TEXT);
    std::string text = fin ? fin : "";
    settle(obj, format_text_area(obj, fin ? text.c_str() : nullptr, 0, false));
    return BR_TAKEN;
  }

  int onMouseLeft(Object *obj, int x, int y, bool released, uint32_t) override
  {
    if (!released)
      return 0;
    return linkHit(obj, x, y, EV_LINK_CLICK) ? BR_TAKEN : 0;
  }

  int onMouseButton(Object *obj, int x, int y, int button_bit, bool released, uint32_t) override
  {
    if (button_bit != 2 || !released)
      return 0;
    return linkHit(obj, x, y, EV_LINK_RCLICK) ? BR_TAKEN : 0;
  }

  bool onCommand(Object *obj, const BhvCommand &c) override
  {
    if (c.in(BhvCmdFamily::Scroll))
      return false;
    if (c.in(BhvCmdFamily::Notice))
      return true;
    if (c.type != VT_TEXT)
      return bhv::unsupported(this, obj, c);
    switch (c.cmd)
    {
      case BhvCmd::GetValue:
        if (!c.data)
          return false;
        *static_cast<const char **>(c.data) = obj->ownProps().getStr(PROP_TEXT);
        return true;
      case BhvCmd::SetValue:
      case BhvCmd::SetText: setText(obj, static_cast<const char *>(c.data), c.cmd == BhvCmd::SetValue); return true;
      case BhvCmd::AddValue:
      {
        const char *add = static_cast<const char *>(c.data);
        if (!add || !*add)
          return true;
        TextAreaLines *lines = nullptr;
        if (!obj->re || !obj->re->elemCommand(TEXTAREA_GET_LINES, nullptr, &lines) || !lines || lines->empty())
        {
          setText(obj, add, true);
          return true;
        }
        std::string text = add;
        settle(obj, format_text_area(obj, text.c_str(), 0, true));
        const char *old = obj->finalProps().getStr(PROP_TEXT);
        std::string joined = old ? std::string(old) + "\n" + text : text;
        bhv::set_prop(obj, PROP_TEXT, joined.c_str());
        bhv::restyle(obj);
        return true;
      }
      default: return bhv::unsupported(this, obj, c);
    }
  }

private:
  void setText(Object *obj, const char *value, bool reset_scroll)
  {
    // The text is formatted again even when it is the one shown (a caller that changed the
    // font sets it again for that); only a new text is a change the object is restyled for.
    std::string text = value ? value : "";
    const bool changed = bhv::set_prop(obj, PROP_TEXT, value ? text.c_str() : nullptr);
    settle(obj, format_text_area(obj, value ? text.c_str() : nullptr, 0, false));
    if (reset_scroll)
      obj->resetScroll();
    if (changed)
      bhv::restyle(obj);
  }

  // The pending mark after a formatting: set again when it had to wait for the element.
  void settle(Object *obj, int result)
  {
    bool marked = bhv::is_pending(obj, this);
    if (result == TEXTAREA_POSTPONED)
    {
      if (marked)
        return;
      bhv::set_pending(obj, this, true);
      pending++;
      addEventMask(obj, BM_LAYOUT_AFTER);
      bhv::scene_changed(obj);
    }
    else if (marked)
      dropPending(obj);
  }

  void dropPending(Object *obj)
  {
    bhv::set_pending(obj, this, false);
    int before = pending;
    if (pending > 0)
      pending--;
    if (before <= 1)
      removeEventMask(obj, BM_LAYOUT_AFTER);
  }

  // The link under (x, y), reported to the scripts; true when one was.
  bool linkHit(Object *obj, int x, int y, int event)
  {
    IRenderElem *e = obj->re;
    TextAreaLines *lines = nullptr;
    if (!e || !e->elemCommand(TEXTAREA_GET_LINES, nullptr, &lines) || !lines || lines->empty())
      return false;
    int lx = x + obj->getScrollX() - e->x;
    int ly = y + obj->getScrollY() - e->y - e->padding[1];
    if (lx < 0 || ly < 0)
      return false;
    int top = 0;
    for (const TextAreaLine *l : *lines)
    {
      int bottom = top + l->height;
      if (ly >= top && ly <= bottom)
      {
        int left = l->xOffset;
        for (const TextAreaRun *r : l->runs)
        {
          if (lx >= left && lx <= left + r->width)
          {
            if (!r->link || !*r->link || !obj->scene->userEventNotify)
              return false;
            char *target = str_dup(r->link, string_allocator);
            obj->scene->userEventNotify->onUserEvent(event, obj, target, 1);
            string_allocator->free(target);
            return true;
          }
          left += r->width;
        }
        return false;
      }
      top = bottom + 2;
    }
    return false;
  }

  int32_t lastWidthId = -1, lastMaxWidthId = -1, recalcCounterId = -1;
  int32_t pending = 0;
};

namespace
{
TextAreaBhv instance;
}
IBehaviour &text_area_bhv() { return instance; }
} // namespace vxgui
