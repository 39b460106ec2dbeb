// "ScrollBox": a viewport onto content larger than the object. The children and the object's
// own content are drawn shifted by the values of two scroll bars (free objects of the scene
// that the box lays out, feeds and draws) and clipped to the content box; "overflow" picks
// which bars appear. The box answers the scroll commands other behaviours send it.
#include "internal/bhvEditText.h"
#include "internal/bhvStd.h"
#include "internal/bhvUtil.h"

#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiRenderer.h>

#include <humanInput/vx_humanInput.h>

#include <stdlib.h>

namespace vxgui
{
namespace
{
// Tests OS_HIDE alone. A bar with OS_NONE or a disabled bar still counts as not hidden here; code
// that picks a bar to receive input uses the wider test below.
bool bar_hidden(const Object *b) { return b->stateFlags() & OS_HIDE; }
bool bar_inactive(const Object *b) { return b->stateFlags() & (OS_HIDE | OS_NONE | OS_DISABLED | OS_DISABLED_BY_ANCESTOR); }

// Indexes the two name tables and the two id arrays of the class, so a new move needs an entry in
// both tables at the same position.
enum Move : int
{
  MOVE_UP,
  MOVE_DOWN,
  MOVE_RIGHT,
  MOVE_LEFT,
  MOVE_HOME,
  MOVE_END,
  MOVE_COUNT,
};
const char *const access_names[MOVE_COUNT] = {"accesskeyMoveUp", "accesskeyMoveDown", "accesskeyMoveRight",
  "accesskeyMoveLeft", "accesskeyMoveHome", "accesskeyMoveEnd"};
const char *const shortcut_names[MOVE_COUNT] = {"shortcutMoveUp", "shortcutMoveDown", "shortcutMoveRight",
  "shortcutMoveLeft", "shortcutMoveHome", "shortcutMoveEnd"};

// What command 18 carries: a rectangle to bring into view.
struct ScrollRect
{
  // The rectangle is compared with the box's on-screen content corner. It arrives as an untyped
  // pointer, so the sender must fill exactly this layout.
  int32_t x, y, w, h;
  // alignStart brings the rectangle's start to the edge even if it is visible already. relative
  // says that x and y do not yet include the scroll shift, so the bar's value is subtracted from
  // them first.
  uint8_t alignStart, relative;
};
} // namespace

// A single instance serves the boxes, so what belongs to one box (its bars, reserved margins,
// flags) is kept in that box's dynProps or in its bars' dynProps under the ids below. The plain
// members hold only ids and state that is valid for one gesture, pass or dispatch at a time.
class ScrollBoxBhv final : public IBehaviour
{
public:
  bool onRegister() override
  {
    if (!register_behaviour_name(this, "ScrollBox"))
      return false;
    eventMask = BM_MOUSE_LEFT | BM_MOUSE_WHEEL | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE | BM_JOYSTICK | BM_LAYOUT_AFTER |
                BM_ACCESS_KEY | BM_COMMAND | BM_RENDER | BM_LAYOUT_BEFORE | BM_SHORTCUT | BM_POINT_TEST;
    // Panning by drag starts in onMouseButton, so that event is asked for only in touch screen
    // mode; without it panBox is never set and onMouseMove does nothing.
    if (HumanInput::touch_screen_mode)
      eventMask |= BM_MOUSE_BUTTON;
    firstCalcId = add_name_id(":scroll_box_elemnt_first_calc_flag");
    autoIncId = add_name_id(":scroll_box_elemnt_auto_inc_vert_scroll_flag");
    rightId = add_name_id("scroll_box_elemnt_right_vp");
    bottomId = add_name_id("scroll_box_elemnt_bottom_vp");
    hBarId = add_name_id("scroll_box_elemnt_horizontal");
    vBarId = add_name_id("scroll_box_elemnt_vertical");
    lastExcessId = add_name_id("scroll_box_elemnt_last_excess");
    lastValueId = add_name_id(":scroll_box_elemnt_last_value");
    autoScrollId = add_name_id("scroll_box_elemnt_auto_scroll");
    resendId = add_name_id("scrollBox-resendShortcut");
    followId = add_name_id(":scroll_box_children_follow");
    for (int i = 0; i < MOVE_COUNT; i++)
    {
      accessIds[i] = add_name_id(access_names[i]);
      shortcutIds[i] = add_name_id(shortcut_names[i]);
    }
    return true;
  }

  int attach(Object *box) override
  {
    ObjScene *scene = box->scene;
    scene->reportError(REPORT_NOTE, "attached ScrollBox to %p", static_cast<const void *>(box));
    // Paired with popProps in detach.
    box->pushProps();
    Object *h = scene->createObject(box), *v = scene->createObject(box);
    for (Object *b : {h, v})
    {
      scene->registerObject(b);
      // The box draws the bars itself in onRender, after its children and outside their viewport,
      // so they carry the flag that marks them as not drawn from the scene's list.
      b->setStateBits(OS_NOT_DRAWN_LISTED, 0);
    }
    int scroll_size = 15;
    int size_id = get_name_id("scrollSize");
    // A missing, zero or negative scrollSize keeps the default of 15.
    if (size_id >= 0 && box->ownProps().getInt(size_id, 0) > 0)
      scroll_size = box->ownProps().getInt(size_id, 0);
    char thick[16];
    snprintf(thick, sizeof(thick), "%d", scroll_size);
    struct Bar
    {
      Object *o;
      const char *flow;
      int overflowId;
    } bars[] = {{h, "horizontal", PROP_OVERFLOW_X}, {v, "vertical", PROP_OVERFLOW_Y}};
    for (const Bar &b : bars)
    {
      b.o->setProp(PROP_TAG, "ScrollBar");
      b.o->setPropKeyword(PROP_POSITION, KW_ABSOLUTE);
      // An empty range until updateBars has measured the content and calls setBarRange.
      b.o->setProp(PROP_MIN, "0");
      b.o->setProp(PROP_MAX, "0");
      b.o->setProp(PROP_VALUE, "0");
      b.o->setProp(PROP_FLOW, b.flow);
      b.o->setProp(PROP_ID, b.flow);
      // A direction whose overflow is 0 starts with its bar out of the layout. updateBars later
      // brings a bar back by dropping this display property, and it does so only for
      // OVERFLOW_AUTO.
      if (!box->dynProps.getInt(b.overflowId, 0))
        b.o->setPropKeyword(PROP_DISPLAY, KW_NONE);
    }
    h->setProp(PROP_LEFT, "p.padding.left");
    h->setProp(PROP_BOTTOM, "p.padding.bottom");
    // The bar's own thickness is taken off its length, which leaves the corner free for the other
    // bar. updateBars switches between this form and the one without "-h" as the vertical bar
    // comes and goes.
    h->setProp(PROP_WIDTH, "pw-p.padding.x-h");
    h->setProp(PROP_HEIGHT, thick);
    v->setProp(PROP_RIGHT, "p.padding.right");
    v->setProp(PROP_TOP, "p.padding.top");
    v->setProp(PROP_WIDTH, thick);
    v->setProp(PROP_HEIGHT, "ph-w-p.padding.y");
    h->enable(false);
    v->enable(false);
    // Set on the vertical bar alone, so in setBarRange only that one can stick to the end of
    // growing content.
    v->dynProps.setInt(autoScrollId, bhv::is_yes_prop(box->ownProps(), PROP_AUTO_SCROLL) ? 1 : 0);
    bhv::restyle(h);
    bhv::restyle(v);
    // While this is 1, onRender leaves the bars out, so they do not flash with an unmeasured
    // range. The first updateBars that gets past its checks removes it.
    box->dynProps.setInt(firstCalcId, 1);
    setBar(box, hBarId, h);
    setBar(box, vBarId, v);
    box->applyProps(true, false);
    bhv::mark_changed(box);
    return BR_TAKEN_GO_ON | BR_TAKEN;
  }

  void detach(Object *box) override
  {
    for (int id : {vBarId, hBarId})
    {
      // The bar may be gone already if something else removed it; the slot is cleared either way.
      if (Object *b = bar(box, id))
        box->scene->unregisterObject(b);
      setBar(box, id, nullptr);
    }
    box->popProps();
  }

  int onEvent(Object *box, int event, Object *source, void *, int) override
  {
    if (event == EV_CHANGE_VALUE && source && (source == bar(box, hBarId) || source == bar(box, vBarId)))
    {
      // A scroll step moves the content: a box of a fixed size moves its children by the step
      // (or, where a move cannot give what a placement would, places them again with their
      // sizes kept); one that sizes itself by its content is laid out again.
      const IRenderElem *e = box->re;
      // Both sizes must be fixed: a box sized by its content in either direction could change
      // size, which a plain move of the children cannot show.
      const bool fixed = e && (e->flags & RE_WIDTH_FIXED) && (e->flags & RE_HEIGHT_FIXED);
      if (fixed && !layingOut && translateChildren(box))
      {
        box->markChanged(CHANGE_PAINT);
        // The content moved under a pointer that did not, so what is hovered may be different now.
        box->scene->flags |= SF_HOVER_REFRESH;
        return BR_TAKEN;
      }
      box->markChanged(fixed ? CHANGE_PLACE | CHANGE_PAINT : CHANGE_LAYOUT | CHANGE_PAINT);
      return BR_TAKEN;
    }
    return 0;
  }

  // The two stages bracket the placement of the children. The first shifts the box's origin back
  // by the scroll offsets, so the children are placed already scrolled; the second restores the
  // origin by the same amounts and then measures the bars. In between, e->x and e->y are not the
  // box's real position.
  void onLayout(Object *box, uint32_t stage) override
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    IRenderElem *e = box->re;
    if (!h || !v || !e)
      return;
    int hv = h->dynProps.getInt(PROP_VALUE, 0), vv = v->dynProps.getInt(PROP_VALUE, 0);
    if (stage == LAYOUT_BEFORE_CHILDREN)
    {
      // A counter rather than a flag, because a scroll box inside this one runs its own two stages
      // before this one reaches its second.
      layingOut++;
      // Forgets whether the children can follow a plain move; translateChildren finds it out again
      // at the next scroll step.
      box->dynProps.remove(followId);
      h->applyProps(true, false);
      v->applyProps(true, false);
      // A box without a container is limited by the root.
      Object *c = (box->stateFlags() & OS_ORDER_POPUP) || !box->parent ? box->scene->root : box->parent;
      if (c && c->re && c != box)
      {
        if (!(e->flags & RE_WIDTH_FIXED))
        {
          // A box that sizes itself by its content grows by the vertical bar's margin, so the bar
          // does not cover content. The flag, set through BhvCmd::ScrollBar, turns that growth
          // off.
          if (!box->dynProps.getInt(autoIncId, 0))
            e->w += box->dynProps.getInt(rightId, 0);
          // The space available runs from the box's left edge to the container's inner right edge.
          // With a container at x 100, left padding 10, inner width 300 and a box at x 150, it is
          // 100 + 10 + 300 - 150 = 260.
          e->w = limited(e->w, c->re->x + c->re->padding[0] + c->re->getInnerSize().x - e->x,
            IRenderElem::calcPropCoord(box, PROP_MAX_WIDTH));
        }
        if (!(e->flags & RE_HEIGHT_FIXED))
        {
          e->h += box->dynProps.getInt(bottomId, 0);
          e->h = limited(e->h, c->re->y + c->re->padding[1] + c->re->getInnerSize().y - e->y,
            IRenderElem::calcPropCoord(box, PROP_MAX_HEIGHT));
        }
      }
      // The bars depend on the box's final size, so they are sized after the limits above. They
      // are positioned before the origin is shifted, which keeps them in place while the content
      // scrolls.
      for (Object *b : {h, v})
        b->recalcSize(false);
      for (Object *b : {h, v})
        b->recalcPos({e->x, e->y}, -1, -1, false);
      // From here until the second stage the origin is the scrolled one.
      e->x -= hv;
      e->y -= vv;
      return;
    }
    if (stage != LAYOUT_AFTER_CHILDREN)
      return;
    e->x += hv;
    e->y += vv;
    afterChildren(box, h, v, hv, vv);
    if (layingOut > 0)
      layingOut--;
  }

  // Brings reserved margins and bar ranges up to date once the children's extent is known, then
  // records the offsets the children were placed at, which is where translateChildren starts from.
  void afterChildren(Object *box, Object *h, Object *v, int hv, int vv)
  {
    struct Axis
    {
      Object *b;
      int overflowId, reserveId;
      bool vertical;
    } axes[] = {{h, PROP_OVERFLOW_X, bottomId, false}, {v, PROP_OVERFLOW_Y, rightId, true}};
    for (const Axis &a : axes)
    {
      if (!a.b->re)
        continue;
      // Overflow 0 means no bar in this direction: it is hidden once and its margin is dropped.
      if (!box->dynProps.getInt(a.overflowId, 0) && !bar_hidden(a.b))
      {
        box->dynProps.setInt(a.reserveId, 0);
        a.b->setPropKeyword(PROP_DISPLAY, KW_HIDE);
        bhv::restyle(a.b);
      }
      else
      {
        IPoint2i outer = a.b->re->getOuterSize();
        // The vertical bar takes its width from the right, the horizontal one its height from the
        // bottom, plus a gap of 2: an outer thickness of 15 reserves 17. A hidden bar reserves
        // nothing.
        box->dynProps.setInt(a.reserveId, bar_hidden(a.b) ? 0 : (a.vertical ? outer.x : outer.y) + 2);
      }
    }
    // The step is passed to the vertical bar only. Removing it when it is not positive lets the
    // bar fall back to having none set here.
    int step = box->dynProps.getInt(PROP_STEP, 0);
    if (step > 0)
      v->dynProps.setInt(PROP_STEP, step);
    else
      v->dynProps.remove(PROP_STEP);
    updateBars(box, true);
    // Nothing to record if the children stand where the last pass left them and updateBars did not
    // change a value.
    if (h->dynProps.getInt(lastValueId, 0) == -hv && v->dynProps.getInt(lastValueId, 0) == -vv &&
        h->dynProps.getInt(PROP_VALUE, 0) == hv && v->dynProps.getInt(PROP_VALUE, 0) == vv)
      return;
    // Stored negated, and from the values the pass began with rather than the current ones,
    // because those are where the children really are.
    h->dynProps.setInt(lastValueId, -hv);
    v->dynProps.setInt(lastValueId, -vv);
    box->scene->flags |= SF_HOVER_REFRESH;
    // This pass placed the children at the offsets it began with; only offsets the bar update
    // changed meanwhile need another pass.
    if (h->dynProps.getInt(PROP_VALUE, 0) != hv || v->dynProps.getInt(PROP_VALUE, 0) != vv)
      box->scene->flags |= SF_CHANGED;
  }

  // Works out how far the content exceeds the box in each direction and shows, hides, enables or
  // disables the bars to match. The horizontal direction goes first because its bar takes height
  // from the vertical one; the reverse dependency is settled by one repeat at the end.
  void updateBars(Object *box, bool allow_repeat)
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    IRenderElem *e = box->re;
    if (!e || !h || !v || !h->re || !v->re)
      return;
    int need_w, need_h;
    // Without a measured content size the content is taken to fill the box's padding box exactly.
    if (!box->dynProps.get(PROP_NEED_SIZE_X, need_w))
      need_w = e->w - e->padding[0] - e->padding[2];
    if (!box->dynProps.get(PROP_NEED_SIZE_Y, need_h))
      need_h = e->h - e->padding[1] - e->padding[3];
    // Kept to tell at the end whether the vertical bar's margin changed after the horizontal
    // excess was computed from it.
    int r0 = box->dynProps.getInt(rightId, 0);
    IPoint2i inner = e->getInnerSize();
    int ox = box->dynProps.getInt(PROP_OVERFLOW_X, 0), oy = box->dynProps.getInt(PROP_OVERFLOW_Y, 0);

    if (ox == 0)
    {
      // With no horizontal bar the corner is free, so the vertical bar takes the full height.
      bhv::set_prop(v, PROP_HEIGHT, "ph-p.padding.y");
      box->dynProps.setInt(bottomId, 0);
    }
    else
    {
      // The margin taken by the vertical bar counts as content to scroll past: a need of 500 in an
      // inner width of 400 with a margin of 17 gives an excess of 117. An exact fit gives 0 and
      // needs no bar.
      int ex = r0 + need_w - inner.x;
      if (ex < 1 && ox == OVERFLOW_AUTO)
      {
        if (!bar_hidden(h))
        {
          bhv::set_prop(v, PROP_HEIGHT, "ph-p.padding.y");
          box->dynProps.setInt(bottomId, 0);
          // The range is reset before the bar is hidden, so the content returns to offset 0 and is
          // not left scrolled with no bar to bring it back.
          setBarRange(h, 0, true);
          h->setPropKeyword(PROP_DISPLAY, KW_HIDE);
          bhv::restyle(h);
        }
      }
      else if (ex < 1 && ox == OVERFLOW_SCROLL)
      {
        // OVERFLOW_SCROLL keeps the bar on screen and only disables it, so its margin stays and
        // the content does not jump.
        if (!h->isDisabled())
        {
          setBarRange(h, 0, true);
          h->enable(false);
          bhv::restyle(h);
        }
      }
      else if (ex >= 1)
      {
        bool was_disabled = h->isDisabled();
        if (was_disabled)
          h->enable(true);
        // The bar's own display property exists only while it is kept out of sight, so having one
        // means the bar has to be brought back.
        if (ox == OVERFLOW_AUTO && h->ownProps().has(PROP_DISPLAY))
        {
          h->setProp(PROP_DISPLAY, nullptr);
          h->setStateBits(0, OS_HIDE | OS_NONE);
          bhv::set_prop(v, PROP_HEIGHT, "ph-w-p.padding.y");
          box->dynProps.setInt(bottomId, h->re->getOuterSize().y + 2);
          setBarRange(h, ex, false);
          bhv::restyle(h);
        }
        else
        {
          setBarRange(h, ex, false);
          if (was_disabled)
            bhv::restyle(h);
        }
      }
    }

    // Read after the horizontal part, which may just have changed it: a horizontal bar that has
    // appeared adds its margin to the vertical excess below.
    int b = box->dynProps.getInt(bottomId, 0);
    // Compared again after the vertical bar is restyled, so the notification goes out only if the
    // answer really changed.
    int w0 = box->queryScrollBar(1);
    bool v_changed = false;
    if (oy == 0)
    {
      bhv::set_prop(h, PROP_WIDTH, "pw-p.padding.x");
      box->dynProps.setInt(rightId, 0);
    }
    else
    {
      int ey = need_h + b - inner.y;
      if (ey < 1 && oy == OVERFLOW_AUTO)
      {
        if (!bar_hidden(v))
        {
          bhv::set_prop(h, PROP_WIDTH, "pw-p.padding.x");
          box->dynProps.setInt(rightId, 0);
          setBarRange(v, 0, true);
          v->setPropKeyword(PROP_DISPLAY, KW_HIDE);
          v_changed = true;
        }
      }
      else if (ey < 1 && oy == OVERFLOW_SCROLL)
      {
        if (!v->isDisabled())
        {
          setBarRange(v, 0, true);
          v->enable(false);
          v_changed = true;
        }
      }
      else if (ey >= 1)
      {
        if (v->isDisabled())
        {
          v->enable(true);
          v_changed = true;
        }
        if (oy == OVERFLOW_AUTO && v->ownProps().has(PROP_DISPLAY))
        {
          v->setProp(PROP_DISPLAY, nullptr);
          v->setStateBits(0, OS_HIDE | OS_NONE);
          bhv::set_prop(h, PROP_WIDTH, "pw-p.padding.x-h");
          box->dynProps.setInt(rightId, v->re->getOuterSize().x + 2);
          v_changed = true;
        }
        setBarRange(v, ey, false);
      }
    }
    if (v_changed)
    {
      bhv::restyle(v);
      v->applyProps(true, false);
      if (box->queryScrollBar(1) != w0)
        box->sendNotify(1, 2);
    }
    if (box->dynProps.getInt(firstCalcId, 0) == 1)
      box->dynProps.remove(firstCalcId);
    // A changed right margin makes the horizontal excess out of date. With a need of 395 in 400
    // there is no excess, but a vertical bar reserving 17 makes it 12, and the second run shows
    // the horizontal bar. Passing false limits this to one repeat, since two bars could otherwise
    // keep switching each other.
    if (allow_repeat && box->dynProps.getInt(rightId, 0) != r0)
      updateBars(box, false);
  }

  // Gives a bar its new maximum and picks the value to go with it: the end if the bar sticks
  // there, 0 on a reset, otherwise the old value clamped to the range. A negative excess counts as
  // 0.
  void setBarRange(Object *b, int excess, bool reset)
  {
    int m = excess > 0 ? excess : 0;
    int last;
    // An unchanged excess leaves the value alone, even when a reset is asked for.
    if (b->dynProps.get(lastExcessId, last) && last == m)
      return;
    b->dynProps.setInt(lastExcessId, m);
    int cur = 0;
    b->getValue(cur);
    int old = b->ownProps().getInt(PROP_MAX, 0);
    // Compared with the old maximum, before it is replaced: a bar at 100 of 100 goes to 150 when
    // the range grows to 150, while one at 80 stays at 80. An empty range at 0 counts as being at
    // the end too.
    bool stick = b->dynProps.getInt(autoScrollId, 0) && old == cur;
    if (m != old)
      bhv::set_prop_int(b, PROP_MAX, m);
    if (stick)
      b->setValue(m);
    else if (reset)
      b->setValue(0);
    else if (m < cur)
      b->setValue(m);
    else if (m != old)
      b->sendBhvCommand(BhvCmd::RefreshValue, VT_NONE, nullptr);
  }

  // Scrolls each usable direction by the least that shows the rectangle, or to its start if
  // align_start is set. Returns false only when the bars or the render element are missing, not
  // when no scrolling was needed.
  bool scrollIntoView(Object *box, int x, int y, int w, int h, bool align_start, bool relative)
  {
    Object *hb = bar(box, hBarId), *vb = bar(box, vBarId);
    IRenderElem *e = box->re;
    if (!hb || !vb || !e)
      return false;
    int g = 0, l = 0;
    // A bar that is disabled or hidden has nothing to scroll, so that direction is skipped.
    if (!(hb->stateFlags() & (OS_DISABLED | OS_HIDE)))
    {
      int value = hb->dynProps.getInt(PROP_VALUE, 0);
      // Distance from the visible content's left edge to the rectangle; negative means it begins
      // before that edge.
      int d = x - e->x - e->padding[0] - (relative ? value : 0);
      if (d != 0)
      {
        if (d < 0 || align_start)
          g = d - 1;
        else
        {
          // How far the right edge passes the visible area. In a box 200 wide without padding and
          // with a margin of 17, a rectangle 60 wide at distance 150 gives 150 + 60 + 17 - 200 =
          // 27, so the bar moves by 28, one more than needed.
          int ex = d + w + box->dynProps.getInt(rightId, 0) + e->padding[0] - e->w + e->padding[2];
          g = ex >= 1 ? ex + 1 : 0;
        }
        hb->setScrollX(value + g);
      }
    }
    if (!(vb->stateFlags() & (OS_DISABLED | OS_HIDE)))
    {
      int value = vb->dynProps.getInt(PROP_VALUE, 0);
      int d = y - e->y - e->padding[1] - (relative ? value : 0);
      if (d != 0)
      {
        if (d < 0 || align_start)
          l = d - 1;
        else
        {
          int ex = d + h + box->dynProps.getInt(bottomId, 0) + e->padding[1] - e->h + e->padding[3];
          l = ex >= 1 ? ex + 1 : 0;
        }
        vb->setScrollY(value + l);
      }
    }
    // The bars' value change moved the children already, unless they cannot follow (or the
    // box is in its layout pass): then they move by the step now and are placed again.
    if ((g || l) && (layingOut || !translateChildren(box)))
      for (Object *c : box->children)
        c->moveBy(-g, -l);
    return true;
  }

  bool onRender(Object *box, int opacity, Tab<Object *> &deferred) override
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    IRenderElem *e = box->re;
    if (!h || !v || !e)
      return false;
    int hv = h->dynProps.getInt(PROP_VALUE, 0), vv = v->dynProps.getInt(PROP_VALUE, 0);
    IGuiRenderer &r = gui_renderer();
    float x0 = float(e->x + e->padding[0]), y0 = float(e->y + e->padding[1]);
    // The margins reserved for the bars are cut from the viewport, so content cannot be drawn
    // beneath them.
    float x1 = float(e->x + e->w - e->padding[2] - box->dynProps.getInt(rightId, 0));
    float y1 = float(e->y + e->h - e->padding[3] - box->dynProps.getInt(bottomId, 0));
    e->drawBackground(opacity);
    e->beginContentClip();
    r.set_viewport(x0, y0, x1, y1);
    if (e->isSelfVisible())
    {
      // The box's own content has to be shifted for drawing. The children need no shift, as layout
      // or translateChildren has put them at their scrolled places.
      e->x -= hv, e->y -= vv;
      e->drawContent(opacity);
      e->x += hv, e->y += vv;
    }
    for (int64_t i = 0; i < box->children.size(); i++)
      box->children[i]->draw(deferred, 0);
    // The bars lie outside the content viewport and would be clipped away if drawn before this.
    r.restore_viewport();
    int first;
    if (!box->dynProps.get(firstCalcId, first) || first == -1)
    {
      h->draw(deferred, 0);
      v->draw(deferred, 0);
    }
    e->endContentClip();
    e->x -= hv, e->y -= vv;
    e->drawForeground(opacity);
    e->x += hv, e->y += vv;
    return true;
  }

  bool onCommand(Object *box, const BhvCommand &c) override
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    if (!h || !v)
      return false;
    IRenderElem *e = box->re;
    // Several commands use the same integer both as input and as the place for the answer; the
    // type and null checks must come before any use of it.
    int *io = static_cast<int *>(c.data);
    switch (c.cmd)
    {
      case BhvCmd::Refresh:
        if (c.type != VT_BOOL)
          return false;
        h->invalidateProps();
        v->invalidateProps();
        return true;
      // Both bars take part in the box's modal state; each 1 must be matched by another value
      // later for their counters to return.
      case BhvCmd::ModalChanged:
        if (c.type != VT_INT || !io)
          return false;
        for (Object *b : {h, v})
          if (*io == 1)
            b->incModalCounter();
          else
            b->decModalCounter();
        return true;
      // A point over either bar counts as a hit on the box. The data is a pair of integers, x then
      // y.
      case BhvCmd::PointTest: return io && (h->pointInElem(io[0], io[1]) || v->pointInElem(io[0], io[1]));
      default: break;
    }
    // The child and rectangle commands below also pass this test, so their pointers have to be
    // sent under VT_INT as well.
    if (!c.in(BhvCmdFamily::Scroll) || c.type != VT_INT || !c.data)
      return false;
    switch (c.cmd)
    {
      // The bar's own value command: the bar marks what its value moves (its slider, this
      // box's content), where the object's setter would mark the whole scene changed.
      case BhvCmd::SetScrollX: setBarValue(h, *io); return true;
      case BhvCmd::SetScrollY: setBarValue(v, *io); return true;
      case BhvCmd::GetScrollX: return h->getValue(*io);
      case BhvCmd::GetScrollY: return v->getValue(*io);
      case BhvCmd::GetScrollRangeX: *io = h->getScrollRangeX(); return true;
      case BhvCmd::GetScrollRangeY: *io = v->getScrollRangeY(); return true;
      case BhvCmd::GetContentWidth: *io = (e ? e->w : 0) - box->dynProps.getInt(rightId, 0); return true;
      case BhvCmd::GetContentHeight: *io = (e ? e->h : 0) - box->dynProps.getInt(bottomId, 0); return true;
      case BhvCmd::GetOverflowExtent: *io = 0; return true;
      case BhvCmd::ScrollBar:
        // The value read is the request, 1 to stop the box from widening for its bar, and is then
        // overwritten with the width the vertical bar takes, or 0 if it is out of sight.
        box->dynProps.setInt(autoIncId, *io == 1 ? 1 : 0);
        *io = v->re && !(v->stateFlags() & (OS_HIDE | OS_NONE)) ? v->re->w : 0;
        return true;
      case BhvCmd::ShowChildAligned:
      case BhvCmd::ShowChild:
      {
        Object *child = static_cast<Object *>(c.data);
        if (!child->re || !e)
          return false;
        // The child's position already includes the scroll shift, which is why relative is false
        // in the call.
        IPoint2i size = child->re->getOuterSize();
        return scrollIntoView(box, child->re->x, child->re->y, size.x, size.y, c.cmd == BhvCmd::ShowChildAligned, false);
      }
      case BhvCmd::ShowRect:
      {
        const ScrollRect *r = static_cast<const ScrollRect *>(c.data);
        return scrollIntoView(box, r->x, r->y, r->w, r->h, r->alignStart, r->relative);
      }
      default: return false;
    }
  }

  // Hands the click to the bar under the pointer by calling its behaviours directly. A click
  // elsewhere, or on a disabled bar, returns 0 and is left to others.
  int onMouseLeft(Object *box, int x, int y, bool released, uint32_t flags) override
  {
    for (int id : {hBarId, vBarId})
    {
      Object *b = bar(box, id);
      if (!b || b->isDisabled() || !b->pointInElem(x, y))
        continue;
      // Events that come through a capture are claimed without being forwarded to the bar.
      if (flags & (MF_CAPTURE_INSIDE | MF_CAPTURE_OUTSIDE))
        return BR_HANDLED;
      // Last behaviour first. The size is checked again on each turn because a handler may remove
      // behaviours from the bar.
      for (int64_t i = b->behaviours.size() - 1; i >= 0; i--)
        if (i < b->behaviours.size() && (b->behaviours[i]->eventMask & BM_MOUSE_LEFT) &&
            (b->behaviours[i]->onMouseLeft(b, x, y, released, flags) & (BR_TAKEN | BR_TAKEN_GO_ON | BR_STOP)))
          return BR_HANDLED;
      if (id == vBarId)
        return 0;
    }
    return 0;
  }

  int onMouseWheel(Object *box, int x, int y, bool up, uint32_t buttons) override
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    if (!h || !v)
      return 0;
    // A bar directly under the pointer gets the wheel first, so the horizontal one can be scrolled
    // even while the vertical one is active.
    for (Object *b : {h, v})
      if (!b->isDisabled() && b->pointInElem(x, y))
        if (int res = bhv::offer_wheel(b, x, y, up, buttons))
          return res;
    // Anywhere over the box the wheel scrolls the target bar.
    return bhv::offer_wheel(bar_inactive(v) ? h : v, x, y, up, buttons);
  }

  int onMouseButton(Object *box, int x, int y, int button_bit, bool released, uint32_t) override
  {
    if (button_bit != 0x100000 && !(uint32_t(button_bit) & 0x100000))
      return 0;
    ObjScene *scene = box->scene;
    if (!released)
    {
      // A press outside the box, or a repeated one while this box is already panning with the
      // capture, must not restart the gesture and move its starting point.
      if (!box->pointInElem(x, y) || (panBox.get() == box && scene->capturedObj == box))
        return 0;
      panBox.set(box);
      panMoving = false;
      scene->captureRequest = box;
      panStart = {x, y};
      // Moves are measured from these starting offsets and not from the previous event, so
      // rounding or clamping on the way does not add up.
      panOffsets = {box->getScrollX(), box->getScrollY()};
      // Mouse moves are asked for only while a pan lasts; the release takes the same bits away
      // again.
      addEventMask(box, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE);
      return BR_HANDLED;
    }
    // The capture is given up only if the panned box still holds it, so a capture taken by another
    // object is left alone.
    if (panBox.get() && scene->capturedObj == panBox.get())
      scene->captureRequest = nullptr;
    panBox.reset();
    removeEventMask(box, BM_MOUSE_MOVE | BM_CAPTURE_INSIDE | BM_CAPTURE_OUTSIDE);
    // The release is not claimed, so other handlers see it too.
    return 0;
  }

  int onMouseMove(Object *box, int x, int y, uint32_t) override
  {
    if (panBox.get() != box)
      return 0;
    int dx = x - panStart.x, dy = y - panStart.y;
    // The press already took the capture, so the threshold is kept by a mark of its own.
    if (!panMoving && abs(dx) < touch_drag_threshold && abs(dy) < touch_drag_threshold)
      return 0;
    // Stays set until the next press, so dragging back within the threshold keeps scrolling.
    panMoving = true;
    box->scene->captureRequest = box;
    // The content follows the finger, so the offset goes the opposite way: a pan begun at x 200
    // with offset 50 and now at x 170 has dx -30 and sets 80.
    box->setScrollX(panOffsets.x - dx);
    box->setScrollY(panOffsets.y - dy);
    return BR_HANDLED;
  }

  int onShortcut(Object *box, int key, bool pressed) override
  {
    // Resending is opt-in through the property. The guard stops a shortcut that comes back to a
    // scroll box during the dispatch below from being sent round again.
    if (shortcutGuard || !bhv::is_yes_prop(box->finalProps(), resendId))
      return 0;
    Object *target = targetBar(box);
    if (!target)
      return 0;
    shortcutGuard = true;
    int res = 0;
    box->scene->dispatchShortcut(target, key, pressed, &res);
    shortcutGuard = false;
    return res;
  }

  // Translates an access key bound on the box into the shortcut the target bar has for the same
  // move, and dispatches that. The first move whose key matches decides the result.
  int onAccessKey(Object *box, int key, bool released) override
  {
    if (accessGuard || !bhv::is_yes_prop(box->finalProps(), resendId))
      return 0;
    Object *target = targetBar(box);
    if (!target)
      return 0;
    static const int order[MOVE_COUNT] = {MOVE_UP, MOVE_DOWN, MOVE_RIGHT, MOVE_LEFT, MOVE_HOME, MOVE_END};
    for (int m : order)
      if (box->scene->accessKeyHasKey(box->dynProps.getInt(accessIds[m], -1), key))
      {
        accessGuard = true;
        int res = 0;
        int combo = box->scene->getHotkeyMainCombo(target->dynProps.getInt(shortcutIds[m], -1));
        // The access key reports released while the dispatch expects pressed, hence the negation.
        box->scene->dispatchShortcut(target, combo, !released, &res);
        accessGuard = false;
        return res;
      }
    return 0;
  }

  void unregisterShortcuts(Object *box) override
  {
    for (int id : accessIds)
      box->dynProps.remove(id);
  }

  void registerShortcuts(Object *box) override
  {
    for (int id : accessIds)
    {
      const char *text = box->finalProps().getStr(id);
      // The same id names the key's text in the final properties and its resolved number in
      // dynProps, which is what onAccessKey compares.
      box->dynProps.setInt(id, box->scene->getAccessKeyId(text ? text : ""));
    }
  }

  int onJoystick(Object *, HumanInput::IGenJoystick *, int, bool, const uint32_t *) override { return 0; }

private:
  // Whether moving o's subtree by a scroll step puts every object where a placement from the
  // new offset would: nothing in it is placed from outside the box (the viewport, the root),
  // kept where it is (frozen) or placed by a behaviour's own layout pass.
  static bool moves_with_box(const Object *o)
  {
    const uint32_t sf = o->stateFlags();
    // move_placed skips such an object with its whole subtree, so it cannot stand in the way of a
    // move. The same holds for POS_ROOT below; the two functions must keep agreeing on what is
    // skipped.
    if (!o->re || (sf & OS_HIDE))
      return true;
    const int mode = o->dynProps.getInt(PROP_POSITION, POS_STATIC);
    if (mode == POS_ROOT)
      return true;
    if (mode == POS_FIXED || mode == POS_FIXED_COLUMN || mode == POS_FIXED_ROW || (sf & OS_FROZEN) ||
        (o->eventMask & (BM_LAYOUT_BEFORE | BM_LAYOUT_AFTER)))
      return false;
    for (const Object *c : o->children)
      if (!moves_with_box(c))
        return false;
    return true;
  }
  // Object::moveBy for a scroll step: the same objects move, told the same way, and the
  // origins their placement recorded move along, so that a later placement of a part of the
  // subtree alone starts where the whole pass would. One walk: a step is all this does.
  static void move_placed(Object *o, int dx, int dy)
  {
    if (!o->re || (o->stateFlags() & OS_HIDE) || o->dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_ROOT)
      return;
    o->placedOrigin.x += dx;
    o->placedOrigin.y += dy;
    o->re->x += dx;
    o->re->y += dy;
    // The children move before the object's behaviours are told, so a handler of LAYOUT_MOVED
    // finds the whole subtree at its new place.
    for (Object *c : o->children)
      move_placed(c, dx, dy);
    if (o->eventMask & BM_LAYOUT_MOVED)
      for (int64_t i = 0; i < o->behaviours.size(); i++)
        if (o->behaviours[i]->eventMask & BM_LAYOUT_MOVED)
          o->behaviours[i]->onLayout(o, LAYOUT_MOVED);
  }

  // A scroll step of a laid-out box: the children move from the offsets they were placed at
  // to the bars' values; false when they cannot (a child's place does not follow the box's).
  bool translateChildren(Object *box)
  {
    Object *h = bar(box, hBarId), *v = bar(box, vBarId);
    if (!h || !v || !box->re)
      return false;
    // Kept only once an offset was not 0.
    const int placed_h = h->dynProps.getInt(lastValueId, 0), placed_v = v->dynProps.getInt(lastValueId, 0);
    // Children placed at offset 30 have -30 stored; with the bar now at 50 the step is 30 - 50 =
    // -20, so they move 20 to the left.
    const int hv = h->dynProps.getInt(PROP_VALUE, 0), vv = v->dynProps.getInt(PROP_VALUE, 0);
    // The offsets are kept negated.
    const int dx = -placed_h - hv, dy = -placed_v - vv;
    // Already in place counts as success. scrollIntoView relies on this when the bar's change
    // event has moved the children before it asks.
    if (!dx && !dy)
      return true;
    // Whether the children follow is found once after each layout pass: what could change it
    // (a position kind, a behaviour) marks them for layout, and a layout of anything in the box
    // places all of it again.
    int follow;
    const bool known = box->dynProps.get(followId, follow);
    if (known && !follow)
      return false;
    box->scene->nextHitEpoch();
    // Each child is looked at while it is moved (one walk over memory a layout pass has left
    // cold); the children moved before one that does not follow move back.
    for (int64_t i = 0; i < box->children.size(); i++)
    {
      Object *c = box->children[i];
      if (!known && !moves_with_box(c))
      {
        // The caller falls back to another way of moving or placing, which expects the children
        // where the last placement put them.
        for (int64_t k = 0; k < i; k++)
          move_placed(box->children[k], -dx, -dy);
        box->dynProps.setInt(followId, 0);
        return false;
      }
      move_placed(c, dx, dy);
    }
    if (!known)
      box->dynProps.setInt(followId, 1);
    // Recorded only after every child has moved; otherwise the next step would start from the
    // wrong offsets.
    h->dynProps.setInt(lastValueId, -hv);
    v->dynProps.setInt(lastValueId, -vv);
    return true;
  }

  static void setBarValue(Object *b, int value)
  {
    // Falls back to the object's setter when no behaviour of the bar accepts the command.
    if (!b->sendBhvCommandAll(BhvCmd::SetValue, VT_INT, &value))
      b->setValue(value);
  }

  static int limited(int size, int avail, int max_prop)
  {
    // A max_prop of 0 or less means no maximum. With 260 available and a maximum of 200, a size of
    // 500 becomes 200; smaller sizes are never enlarged.
    int limit = max_prop > 0 && max_prop < avail ? max_prop : avail;
    return size > limit ? limit : size;
  }

  // The bars live as long as the box holds them; a bar someone else removed reads as none.
  Object *bar(const Object *box, int id) const { return bhv::held(box, id); }
  void setBar(Object *box, int id, Object *b) { bhv::hold(box, id, b); }
  // Prefers the vertical bar. The horizontal one is returned without checking that it is active,
  // and the result may be null, so callers must test it.
  Object *targetBar(Object *box)
  {
    Object *v = bar(box, vBarId);
    return v && !bar_inactive(v) ? v : bar(box, hBarId);
  }

  // Valid only after onRegister has run; the ids are the same for all boxes.
  int32_t firstCalcId = -1, autoIncId = -1, rightId = -1, bottomId = -1, hBarId = -1, vBarId = -1, lastExcessId = -1,
          lastValueId = -1, autoScrollId = -1, resendId = -1, followId = -1;
  int32_t accessIds[MOVE_COUNT] = {}, shortcutIds[MOVE_COUNT] = {};
  // Shared by all boxes, so one pan can run at a time; onMouseMove compares it with its own box
  // before using the start point and offsets.
  bhv::WeakSlot panBox;
  IPoint2i panStart, panOffsets;
  bool panMoving = false;
  // Boxes between their layout pass's two stages: a value change there is that pass's own.
  int layingOut = 0;
  // Held only for the length of one dispatch, and shared, so they also block a resend from a
  // scroll box nested in or around the one dispatching.
  bool shortcutGuard = false, accessGuard = false;
};

namespace
{
ScrollBoxBhv instance;
}
IBehaviour &scroll_box_bhv() { return instance; }
} // namespace vxgui
