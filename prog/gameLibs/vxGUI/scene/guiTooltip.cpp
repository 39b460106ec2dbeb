// The tooltip: which text the hovered object (or its nearest ancestor) offers, the delay before
// it shows, where it goes beside the pointer, and the built-in visual or a custom object of the
// tree ("$id") that shows it.
#include <vxGUI/vxGuiCalc.h>
#include <vxGUI/vxGuiScene.h>
#include "internal/guiCoord.h"

#include <memory/vx_memBase.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace vxgui
{
namespace
{
// The bits combine: hidden with waiting means a text is taken and its delay is running.
// ObjScene::nextUpdateDelay() tests the waiting bit as a plain 0x4, so that value must not change
// here alone.
enum : uint8_t
{
  TT_HIDDEN = 0x1,
  TT_PREPARED = 0x2,
  TT_WAITING = 0x4,
};
enum : int
{
  PLACE_TOP = 1,
  PLACE_BOTTOM = 2,
  PLACE_LEFT = 4,
  PLACE_RIGHT = 8,
};

const struct
{
  const char *word;
  int bits;
} placement_words[] = {
  {"none", 0},
  {"all", PLACE_TOP | PLACE_BOTTOM | PLACE_LEFT | PLACE_RIGHT},
  {"horisontal", PLACE_LEFT | PLACE_RIGHT},
  {"vertical", PLACE_TOP | PLACE_BOTTOM},
  {"top", PLACE_TOP},
  {"bottom", PLACE_BOTTOM},
  {"left", PLACE_LEFT},
  {"right", PLACE_RIGHT},
};

// The bits of a known placement word, -1 for any other.
int placement_of(const char *word)
{
  if (word)
    for (const auto &w : placement_words)
      if (strcmp(word, w.word) == 0)
        return w.bits;
  // Not the same as the 0 of "none": 0 switches placement beside the owner off, while -1 makes
  // showTooltip() leave the current placement alone.
  return -1;
}

float seconds_of(int ms) { return float(ms) / 1000.0f; }

// The leading number of a coordinate item (for items the calculator gives no coordinate).
float item_number(const char *p) { return p ? strtof(p, nullptr) : 0.0f; }

// The (x, y) of obj's "tooltip-screen-offset", each to the nearest integer (halves up).
IPoint2i screen_offset(Object *obj)
{
  const char *text = obj->finalProps().getStr(PROP_TOOLTIP_SCREEN_OFFSET);
  if (!text || !*text)
    return {0, 0};
  Calculator *calc = obj->scene->calc;
  int16_t ids[2] = {-1, -1};
  if (calc)
  {
    const Calculator::CacheEntry &e = calc->getCoord(text);
    ids[0] = e.ids[0];
    ids[1] = e.ids[1];
  }
  const char *item[2] = {text, nullptr};
  const char *sep = strpbrk(text, ",:;");
  // For "10,20" the first item is the whole text, where strtof stops at the comma and gives 10,
  // and the second starts at "20". Without a separator the second item is null and counts as 0.
  if (sep)
    item[1] = sep + 1;
  int v[2];
  for (int i = 0; i < 2; i++)
  {
    const CalcCoord *c = calc ? calc->coord(ids[i]) : nullptr;
    float f = c ? c->eval(obj) : item_number(item[i]);
    v[i] = checked_coord(f, obj, PROP_TOOLTIP_SCREEN_OFFSET);
  }
  return {v[0], v[1]};
}

// A custom visual goes back to hiding in the tree.
void take_down(ObjScene *scene, Object *c)
{
  c->setPropKeyword(PROP_DISPLAY, KW_HIDE);
  c->setPropKeyword(PROP_ORDER_POPUP, KW_EMPTY);
  c->setStateBits(0, OS_ORDER_POPUP);
  c->markForApply();
  scene->flags |= SF_CHANGED;
  if (scene->userEventNotify)
    scene->userEventNotify->onUserEvent(EV_TOOLTIP_CLOSE, c, nullptr, 1);
}

void draw_elem(IRenderElem *e, int opacity)
{
  e->drawBackground(opacity);
  e->beginContentClip();
  if (e->isSelfVisible())
    e->drawContent(opacity);
  e->endContentClip();
  e->drawForeground(opacity);
}

// The taken text shows from now on: the tooltip object gets it and is placed; a custom object is
// told and laid out by the next update.
void show_now(ToolTip &t)
{
  // Clearing the prepared bit makes the next update() lay the custom object out, even if it was
  // laid out for an earlier showing.
  t.state &= ~(TT_HIDDEN | TT_PREPARED | TT_WAITING);
  t.scene->markPaint();
  t.object->setValueStr(t.text ? t.text : "");
  t.object->setStateBits(OS_NO_TIMER, 0);
  if (Object *c = t.customObject)
  {
    if (t.scene->userEventNotify)
      t.scene->userEventNotify->onUserEvent(EV_TOOLTIP_OPEN, c, nullptr, 1);
    c->setPropKeyword(PROP_DISPLAY, KW_HIDE);
  }
  // Laid out from the origin, the element's position is the bare offset from the pointer. It is
  // saved in offset because update() later overwrites the element's x and y.
  t.object->recalcPos(IPoint2i{0, 0}, -1, -1, false);
  // Without an element the tooltip object keeps its offset: nothing of it is drawn then.
  if (t.object->re)
    t.offset = IPoint2i{t.object->re->x, t.object->re->y};
}

void draw_custom(Object *visual)
{
  Tab<Object *> deferred;
  visual->draw(deferred, 2);
  // The list grows while it is walked, so the size is read again each round. Nested objects go in
  // right after the one that deferred them: with A and B listed, an N deferred by A gives A, N, B.
  for (int64_t i = 0; i < deferred.size(); i++)
  {
    Tab<Object *> nested;
    deferred[i]->draw(nested, 1);
    if (!nested.empty())
      deferred.insert(i + 1, nested.data(), nested.size());
  }
}
} // namespace

ToolTip::ToolTip(ObjScene *s) : scene(s) {}

ToolTip::~ToolTip()
{
  if (Object *o = object)
  {
    object = nullptr;
    ObjScene::destroyObject(o);
  }
  string_allocator->free(text);
  text = nullptr;
}

// Ends the showing or the wait and drops everything taken from the owner. With both serials at 0,
// showTooltip() takes the same hovered object up afresh instead of returning early. A repaint is
// asked for only if the tooltip was not hidden already.
void ToolTip::hide()
{
  if (!(state & TT_HIDDEN))
    scene->markPaint();
  state = (state | TT_HIDDEN) & ~TT_WAITING;
  string_allocator->free(text);
  text = nullptr;
  placement = 0;
  ownerSerial = textSerial = 0;
  ownerSize = ownerPos = IPoint2i{};
  if (Object *c = customObject)
    take_down(scene, c);
  customObject = nullptr;
  state &= ~TT_PREPARED;
}

// Owner and text source are remembered by serial, not by pointer, so either one going away is
// enough to end the tooltip.
void ToolTip::forget(Object *obj)
{
  if (obj && (obj->serial == ownerSerial || obj->serial == textSerial))
    hide();
}

ToolTip *ObjScene::createTooltipObject()
{
  ToolTip *t = new ToolTip(this);
  // hide() does not touch object, so it can set the resting state before the object is made.
  t->hide();
  t->elapsed = 0;
  Object *o = createObject(nullptr, -1, -1);
  // The scene's own object: what it names is the program's, not a skin author's.
  o->source.file = SOURCE_SCENE_OWN;
  o->setProp(PROP_RE_TYPE, "textarea");
  o->setProp(PROP_TAG, "tooltip");
  o->setBehaviour("textarea");
  o->setPropKeyword(PROP_BORDER, KW_YES);
  o->setProp(PROP_BACKGROUND_COLOR, "#FFFFFFFF");
  t->object = o;
  return t;
}

// The allowed area is the root's rectangle drawn in by the offset on every side: a root of 1920 by
// 1080 at 0,0 with offset 10,20 allows 10,20 to 1910,1060. The maximum is an edge position, not a
// size. Without a root element the size counts as zero.
void ToolTip::setScreenRect(Object *obj)
{
  IPoint2i size{0, 0};
  rootPos = IPoint2i{0, 0};
  if (scene->root && scene->root->re)
  {
    IRenderElem *r = scene->root->re;
    rootPos = IPoint2i{r->x, r->y};
    size = IPoint2i{r->w, r->h};
  }
  IPoint2i ofs = obj ? screen_offset(obj) : IPoint2i{0, 0};
  allowedMin = IPoint2i{rootPos.x + ofs.x, rootPos.y + ofs.y};
  allowedMax = IPoint2i{rootPos.x + size.x - ofs.x, rootPos.y + size.y - ofs.y};
}

// Needs object to be set. It also fixes defaultDelay, which setDelayFrom() falls back on, so it
// has to run before that fallback means anything. Property values are milliseconds and delays are
// seconds: the default 150 becomes 0.15.
void ToolTip::initTiming()
{
  defaultDelay = seconds_of(object->finalProps().getInt(PROP_TIMEOUT, 150));
  delay = defaultDelay;
  Object *c = customObject ? customObject : object;
  int ms = c->finalProps().getInt(PROP_TOOLTIP_TIMEOUT, 0);
  if (ms > 0)
    delay = seconds_of(ms);
  if (!object->finalProps().getStr(PROP_MAX_WIDTH))
    object->setProp(PROP_MAX_WIDTH, "sw");
  setScreenRect(c);
}

void ToolTip::setDelayFrom(Object *obj)
{
  int ms = obj ? obj->finalProps().getInt(PROP_TOOLTIP_TIMEOUT, 0) : 0;
  delay = ms > 0 ? seconds_of(ms) : defaultDelay;
}

void ToolTip::setCustomObject(Object *obj)
{
  if (customObject)
    take_down(scene, customObject);
  customObject = obj;
  state &= ~TT_PREPARED;
}

// Walks up from the hovered object to the first one that has a tooltip property and takes its
// text, but does not show it: act() does so once the delay has passed. True means the search ended
// at a tooltip property, even an empty one.
bool ObjScene::showTooltip(Object *hovered)
{
  ToolTip *t = tooltip;
  if (!t || !hovered)
    return false;
  if (hovered->serial == t->ownerSerial)
    return true;
  for (Object *q = hovered; q; q = q->parent)
  {
    // Only a null goes on to the parent. An empty text stops the walk, so an object can mask the
    // tooltip of its ancestors.
    const char *tip = q->finalProps().getStr(PROP_TOOLTIP);
    if (!tip)
      continue;
    Object *custom = nullptr;
    bool has_text = true;
    if (tip[0] == '$')
    {
      custom = q->findById(tip + 1, PROP_ID, true);
      if (!custom)
      {
        reportError(REPORT_ERROR, "[ToolTip]: can't find tooltip object '%s'", tip + 1);
        has_text = false;
      }
    }
    const char *word = q->finalProps().getStr(PROP_TOOLTIP_FLOAT);
    if (q->re)
    {
      t->ownerSize = IPoint2i{q->re->w, q->re->h};
      t->ownerPos = IPoint2i{q->re->x, q->re->y};
    }
    t->setDelayFrom(q);
    // ownerSerial is not updated on this path, so a later call for the same object looks for the
    // id again.
    if (!has_text)
      return false;
    t->ownerSerial = hovered->serial;
    // The pointer moved between objects that share one text source: the text and the elapsed time
    // carry on, and only the owner, its rectangle and the delay were refreshed.
    if (q->serial == t->textSerial)
      return true;

    string_allocator->free(t->text);
    t->text = *tip ? str_dup(tip, string_allocator) : nullptr;
    t->textSerial = q->serial;
    if (!t->text)
    {
      // This also resets the ownerSerial set above. The caller still gets true, which is why
      // refresh() checks text as well.
      t->hide();
      return true;
    }
    if (t->customObject)
    {
      take_down(this, t->customObject);
      t->customObject = nullptr;
    }
    t->customObject = custom;
    t->elapsed = 0;
    t->state = (t->state | TT_HIDDEN | TT_WAITING) & ~TT_PREPARED;
    // A missing or unknown word keeps the earlier bits, which are 0 after a hide().
    int bits = placement_of(word);
    if (bits >= 0)
      t->placement = bits;

    Object *visual = t->object;
    if (custom)
    {
      custom->setStateBits(OS_SEPARATE_DRAW | OS_NOT_DRAWN_LISTED, 0);
      custom->setPropKeyword(PROP_POSITION, KW_ROOT);
      custom->setPropKeyword(PROP_DISPLAY, KW_HIDE);
      visual = custom;
    }
    visual->setProp(PROP_MIN_WIDTH, nullptr);
    visual->dynProps.remove(PROP_MIN_WIDTH);
    visual->dynProps.remove(PROP_MAX_WIDTH);
    t->setScreenRect(visual);
    return true;
  }
  return false;
}

void ToolTip::act(float dt)
{
  // Time adds up even when nothing waits; showTooltip() sets it back to 0 for each new text. The
  // test is strict: with a delay of 0.15 and steps of 0.1, the second step shows the tooltip.
  elapsed += dt;
  if (elapsed > delay && (state & TT_WAITING))
    show_now(*this);
}

void ToolTip::refresh(Object *obj)
{
  if (!obj || (obj->serial != ownerSerial && obj->serial != textSerial))
    return;
  // Without this, showTooltip() would find the old serials and return with the old text kept. The
  // new text then shows at once, without its delay.
  hide();
  // A tooltip whose text is gone stays hidden rather than showing an empty box.
  if (scene->showTooltip(obj) && text)
    show_now(*this);
}

IPoint2i ToolTip::place(int w, int h, IPoint2i m) const
{
  const int min_x = allowedMin.x, min_y = allowedMin.y, max_x = allowedMax.x, max_y = allowedMax.y;
  int x = m.x + offset.x, y = m.y + offset.y;
  const int ox = ownerPos.x, oy = ownerPos.y, ow = ownerSize.x, oh = ownerSize.y;

  // The owner's sides matter only when the tooltip would reach past the owner's right edge. With
  // an owner from 100 to 300 and x at 160, a width of 100 ends at 260 and stays by the pointer; a
  // width of 150 ends at 310 and moves to x = 300 if right is allowed and fits.
  if (placement != 0 && x + w > ox + ow)
  {
    // Right, left, bottom, top: the first that fits decides; with none, the last one's fallback.
    static const int order[] = {PLACE_RIGHT, PLACE_LEFT, PLACE_BOTTOM, PLACE_TOP};
    int last = 0;
    bool fitted = false;
    for (int bit : order)
    {
      if (!(placement & bit))
        continue;
      last = bit;
      if (bit == PLACE_RIGHT && ox + ow + w < max_x)
        x = ox + ow, fitted = true;
      else if (bit == PLACE_LEFT && ox - w > min_x)
        x = ox - w, fitted = true;
      else if (bit == PLACE_BOTTOM && oy + oh + h < max_y)
        y = oy + oh, fitted = true;
      else if (bit == PLACE_TOP && oy - h > min_y)
        y = oy - h, fitted = true;
      if (fitted)
        break;
    }
    // For "vertical" the last side tried is the top, so a tooltip that fits neither below nor
    // above starts at min_y. The other axis keeps its pointer position.
    if (!fitted)
      switch (last)
      {
        case PLACE_RIGHT: x = max_x - w; break;
        case PLACE_LEFT: x = min_x; break;
        case PLACE_BOTTOM: y = max_y - h; break;
        case PLACE_TOP: y = min_y; break;
        default: break;
      }
  }

  // The x pulled back to the right edge: with max_x 1920 and a width of 300, an x of 1700 becomes
  // 1620.
  int x1 = x + w > max_x ? max_x - w : x;
  if (y + h <= max_y)
    x = x1;
  else if (x + w <= max_x)
    y = max_y - h;
  else
  {
    // Both edges overflow: left of and above the pointer where there is room.
    int left = m.x - offset.x - w, above = m.y - offset.y - h;
    // With the pointer at 1900,1070, offset 10,10, size 300 by 100 and an area of 0,0 to
    // 1920,1080, left is 1590 and fits, so the result is 1590,980: beside the pointer, resting on
    // the bottom edge.
    if (left < min_x && x1 > min_x)
      x = max_x - w, y = above;
    else
      x = left, y = max_y - h;
    if (max_x > w && x < min_x)
      x = m.x < max_x / 2 ? max_x - w : min_x;
    else if (max_y > h && y < min_y)
      y = m.y < max_y / 2 ? max_y - h : min_y;
  }
  // The minimum is applied last and wins, so a tooltip larger than the area keeps its top left
  // corner inside and runs over at the right or bottom.
  return {x > min_x ? x : min_x, y > min_y ? y : min_y};
}

// Lays a custom object out once per showing, then places and draws the visual at the pointer on
// each call. The delay is not handled here: until show_now() clears the hidden bit, nothing is
// drawn.
void ToolTip::update(IPoint2i pointer)
{
  bool prepared_now = false;
  if (!(state & TT_HIDDEN) && !(state & TT_PREPARED))
  {
    if (Object *c = customObject)
    {
      // Lifts the hide that show_now() set. It must come before applyProps(), so that the element
      // is created and sized from a style that is no longer hidden.
      c->setProp(PROP_DISPLAY, nullptr);
      c->markForApply();
      c->applyProps(true, false);
      c->createRendElem();
      c->recalcSize(false);
      c->recalcPos(IPoint2i{0, 0}, -1, -1, false);
      c->recalcSize(false);
      prepared_now = true;
    }
    state |= TT_PREPARED;
  }
  if (state & TT_HIDDEN)
    return;

  Object *visual = nullptr;
  // A custom object without an element gives no visual at all, rather than falling back to the
  // built-in one, whose text would be the "$id" itself.
  if (object->re)
    visual = customObject ? (customObject->re ? customObject : nullptr) : object;
  else if (customObject && customObject->re)
    visual = customObject;
  if (!visual)
    return;
  if ((visual->dynProps.stateFlags & (OS_HIDE | OS_NONE | OS_DISABLED)) || visual->modalCounter > 0)
  {
    hide();
    return;
  }

  IPoint2i p = place(visual->re->w, visual->re->h, pointer);
  if (visual == object)
  {
    object->re->x = p.x;
    object->re->y = p.y;
    draw_elem(object->re, 100);
    return;
  }
  // place() works in screen coordinates, while a visual that is not absolute is positioned from
  // the root: with the root at 0,40, the point 500,300 becomes 500,260.
  if (visual->dynProps.getInt(PROP_POSITION, POS_STATIC) != POS_ABSOLUTE)
    p = IPoint2i{p.x - rootPos.x, p.y - rootPos.y};
  // An unmoved pointer costs no new layout. A visual just prepared was laid out from the origin,
  // so it must be positioned even if the point equals the last one.
  if (!(p == lastCustomPos) || prepared_now)
  {
    visual->setPropPoint(PROP_POS, p.x, p.y);
    lastCustomPos = p;
    visual->recalcPos(p, -1, -1, false);
  }
  draw_custom(visual);
}
} // namespace vxgui
