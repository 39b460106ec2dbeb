// The layout entry points of an object: sizes bottom-up from size expressions, content and
// children; positions top-down from position expressions and the flow. The flow itself is in
// guiLayoutFlow.cpp, tables in guiLayoutTable.cpp.
#include "internal/guiLayout.h"

namespace vxgui
{
using namespace layout;

// Both expressions are evaluated with this object as the context and subtracted per axis; the
// rounding comes once, after the subtraction. Without a scene or a calculator both sides stay
// zero, and so does the result.
IPoint2i Object::exprDiff(const char *a, const char *b)
{
  float va[2] = {0, 0}, vb[2] = {0, 0};
  if (scene && scene->calc)
  {
    scene->calc->evalText(a, this, va, 2);
    scene->calc->evalText(b, this, vb, 2);
  }
  return {round_coord(va[0] - vb[0]), round_coord(va[1] - vb[1])};
}

// The first source that applies wins: the packed pair of an absolute object, the position pair,
// the centre, then the sides axis by axis. An object that is not positioned gets a zero offset
// unless the caller forces the evaluation.
IPoint2i Object::evalPosition(bool forced, const int *origin) const
{
  // Evaluation marks spring dependencies on the object; the position itself is not changed.
  Object *self = const_cast<Object *>(this);
  int mode = position_mode(this);
  // An absolute object a behaviour moves (a drag) keeps its offset as a packed pair.
  int packed;
  // x sits in the high 16 bits and y in the low 16, both signed: 0x000AFFFB gives {10, -5}. The
  // cast through int16_t restores the sign of y, which the mask alone would lose.
  if (mode == POS_ABSOLUTE && dynProps.get(PROP_POS, packed))
    return {packed >> 16, int(int16_t(uint16_t(uint32_t(packed) & 0xFFFF)))};
  bool positioned = mode >= POS_RELATIVE && mode <= POS_FIXED;
  if ((!positioned && !forced) || !scene || !scene->calc)
    return {0, 0};

  IPoint2i pos;
  if (eval_prop_pair(self, PROP_POS, pos))
    return pos;
  // Without an origin (the content measurement) only the offset the properties give counts.
  const IRenderElem *pe = parent ? parent->re : nullptr;
  if (const char *center = finalProps().getStr(PROP_CENTER))
  {
    const char *base = scene->strTable->strAtOfs(mode == POS_ROOT ? KW_SCREEN_CENTER : KW_PARENT_CENTER);
    IPoint2i d = self->exprDiff(base, center);
    // The flow origin is taken off here, so that origin plus offset lands at the parent's corner
    // plus d: with the parent at 100 and the origin at 130, x changes by -30.
    if (mode == POS_RELATIVE && pe && origin)
    {
      d.x += pe->x - origin[0];
      d.y += pe->y - origin[1];
    }
    return d;
  }
  int out[2] = {0, 0};
  static const struct
  {
    int lead, trail, screenKeyword, parentKeyword;
  } axes[2] = {{PROP_LEFT, PROP_RIGHT, KW_SW_MINUS_W, KW_PW_MINUS_W}, {PROP_TOP, PROP_BOTTOM, KW_SH_MINUS_H, KW_PH_MINUS_H}};
  for (int a = 0; a < 2; a++)
  {
    bool given = true;
    // The leading side wins: right and bottom are read only when left or top is absent. An object
    // with both sides gets its extent from stretchSize().
    if (finalProps().getStr(axes[a].lead))
      out[a] = eval_prop_int(self, axes[a].lead, 0);
    else if (const char *trail = finalProps().getStr(axes[a].trail))
    {
      const char *base = scene->strTable->strAtOfs(mode == POS_ROOT ? axes[a].screenKeyword : axes[a].parentKeyword);
      // The value of a single side lies in the first component, for bottom as well as for right,
      // hence x on both axes.
      out[a] = self->exprDiff(base, trail).x;
    }
    else
      given = false;
    // An axis with neither side keeps 0 and so stays where the flow puts it. Otherwise the offset
    // counts from inside the parent's padding: left 5, padding 8, parent at 100 and origin 130
    // give -17, which is 113 on screen.
    if (given && mode == POS_RELATIVE && pe && origin)
      out[a] += pe->padding[a] + (a ? pe->y : pe->x) - origin[a];
  }
  return {out[0], out[1]};
}

// An axis counts only when both of its sides are given; otherwise it returns 0. With a base of
// 200, a trailing side of 10 and a leading side of 30 the result is 160.
IPoint2i Object::stretchSize()
{
  int mode = position_mode(this);
  if (mode < POS_RELATIVE || mode > POS_FIXED || !scene || !scene->calc)
    return {0, 0};
  static const struct
  {
    int lead, trail, screenKeyword, parentKeyword;
  } axes[2] = {{PROP_LEFT, PROP_RIGHT, KW_SW_MINUS_W, KW_PW_MINUS_W}, {PROP_TOP, PROP_BOTTOM, KW_SH_MINUS_H, KW_PH_MINUS_H}};
  int out[2] = {0, 0};
  for (int a = 0; a < 2; a++)
  {
    if (!finalProps().getStr(axes[a].lead) || !finalProps().getStr(axes[a].trail))
      continue;
    float base[2];
    eval_keyword(this, mode == POS_ROOT ? axes[a].screenKeyword : axes[a].parentKeyword, base);
    float trail = 0, lead = 0;
    eval_prop(this, axes[a].trail, &trail, 1);
    eval_prop(this, axes[a].lead, &lead, 1);
    // The two edges are rounded separately, so the result is the distance between two rounded
    // edges and not a rounded distance.
    out[a] = round_coord(base[0] - trail) - round_coord(lead);
  }
  return {out[0], out[1]};
}

int Object::totalInterval()
{
  int sum = 0;
  for (Object *c : children)
    sum += eval_prop_int(c, PROP_INTERVAL, 0);
  return sum;
}

// Shifts an already placed subtree without evaluating any expression. The early return also keeps
// the descendants of a skipped object in place; a root-positioned one takes its origin from the
// scene in recalcPos(), so a parent's shift does not concern it.
void Object::moveBy(int dx, int dy)
{
  if (!re || (dynProps.stateFlags & OS_HIDE) || position_mode(this) == POS_ROOT)
    return;
  scene->nextHitEpoch();
  re->x += dx;
  re->y += dy;
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->moveBy(dx, dy);
  if (eventMask & BM_LAYOUT_MOVED)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_LAYOUT_MOVED)
        behaviours[i]->onLayout(this, LAYOUT_MOVED);
}

// Runs once the object's own size is set, because these children may be sized relative to it.
// Their returned sizes are dropped: they never enlarge the parent.
void Object::sizeOutOfFlow()
{
  if (children.empty())
    return;
  IBehaviour *filter = layout_filter(this);
  for (int64_t i = 0; i < children.size(); i++)
  {
    Object *c = children[i];
    if (!is_out_of_flow(position_mode(c)) || (c->dynProps.stateFlags & OS_HIDE) || !filter_accepts(this, filter, c))
      continue;
    mark_springs(c);
    c->recalcSize(false);
  }
}

// Returns the outer size the object asks of its parent, or zero when it is frozen, has no element
// or is a popup. Content is measured first, then the auto axes are resolved, then the scroll
// extents are stored.
IPoint2i Object::recalcSize(bool force)
{
  uint32_t &sf = dynProps.stateFlags;
  if ((sf & OS_FROZEN) && !force)
    return {0, 0};
  if (!(sf & OS_NO_TIMER) && (eventMask & BM_TIMER))
    for (IBehaviour *b : behaviours)
      if (b->eventMask & BM_TIMER)
      {
        Tab<ObjScene::ActHandler> &list = scene->actHandlers;
        // Room grows in steps of 32 entries: a full list of 32 reserves 64.
        if (list.size() == list.capacity())
          list.reserve((list.size() / 32 + 1) * 32);
        list.push_back(ObjScene::ActHandler{this, b, 0});
      }
  // Has to come before the test of re, so that an element made here is sized in this same pass.
  if (sf & OS_RECREATE_ELEM)
    createRendElem();
  if (!re)
    return {0, 0};
  // Geometry changes: the boxes of the last draw no longer hold.
  scene->nextHitEpoch();
  sf &= ~uint32_t(OS_FORGOTTEN);
  re->calcSize(this);
  re->flags &= ~uint32_t(RE_FROZEN);
  if ((sf & OS_TABLE) && !children.empty())
    return size_table(this);

  IRenderElem &e = *re;
  // Children with sizes relative to this one see its minimum while it has no size yet.
  bool w_was_zero = e.w == 0, h_was_zero = e.h == 0;
  int min_w = eval_prop_int(this, PROP_MIN_WIDTH, 0), min_h = eval_prop_int(this, PROP_MIN_HEIGHT, 0);
  if (w_was_zero)
    e.w = min_w;
  if (h_was_zero)
    e.h = min_h;
  IPoint2i content = contentExtent();
  int extra = 0;
  if ((e.flags & (RE_SCROLL_X | RE_SCROLL_Y)) && (eventMask & BM_COMMAND))
    sendBhvCommand(BhvCmd::GetOverflowExtent, VT_INT, &extra);
  // The borrowed minimum must go before the auto axes are resolved, since a non-negative size is
  // added to the content there. With a minimum of 50 and content of 30, leaving it in would give
  // 100 instead of 50.
  if (w_was_zero)
    e.w = 0;
  if (h_was_zero)
    e.h = 0;

  int size[2] = {content.x + extra, content.y + extra};
  const uint32_t fixed_flag[2] = {RE_WIDTH_FIXED, RE_HEIGHT_FIXED}, auto_flag[2] = {RE_WIDTH_AUTO, RE_HEIGHT_AUTO};
  const int min_v[2] = {min_w, min_h};
  const int max_prop[2] = {PROP_MAX_WIDTH, PROP_MAX_HEIGHT};
  bool was_auto[2];
  for (int a = 0; a < 2; a++)
  {
    bool raised = false;
    if (!(e.flags & fixed_flag[a]) && size[a] < min_v[a])
    {
      size[a] = min_v[a];
      raised = true;
    }
    was_auto[a] = e.flags & auto_flag[a];
    if (!was_auto[a])
      continue;
    // A minimum that took over is the whole size: the paddings are inside it.
    if (!raised)
      size[a] += e.padding[a] + e.padding[a + 2];
    int32_t &dim = a ? e.h : e.w;
    // A negative size is ignored and a non-negative one is added: content 80, paddings 10 and a
    // size of 5 give 95. The maximum is applied last, so it beats the minimum; zero or less means
    // no limit.
    int v = dim < 0 ? size[a] : size[a] + dim;
    int max_v = eval_prop_int(this, max_prop[a], 0);
    if (max_v > 0 && max_v < v)
      v = max_v;
    dim = v;
    e.flags &= ~auto_flag[a];
  }
  const uint32_t wanted_flag[2] = {RE_SCROLL_X, RE_SCROLL_Y};
  const int need_prop[2] = {PROP_NEED_SIZE_X, PROP_NEED_SIZE_Y}, text_prop[2] = {PROP_TEXT_SIZE_X, PROP_TEXT_SIZE_Y};
  for (int a = 0; a < 2; a++)
  {
    if (!(e.flags & wanted_flag[a]))
    {
      // The pairs are sorted by id: when the last one is below it, the wanted size is absent
      // without a search (nearly every object, and no scroll range is asked of it).
      if (!dynProps.props.empty() && dynProps.props.back().id >= need_prop[a] && dynProps.find(need_prop[a]) >= 0)
        dynProps.remove(need_prop[a]);
      continue;
    }
    // Without children the extent comes from the measured text.
    if (children.empty())
    {
      int t;
      if (a == 0)
        dynProps.setInt(need_prop[a], dynProps.getInt(text_prop[a], 0));
      else if (dynProps.get(text_prop[a], t) && t != -1)
        dynProps.setInt(need_prop[a], t);
      continue;
    }
    int paddings = (e.flags & fixed_flag[a]) ? 0 : e.padding[a] + e.padding[a + 2];
    // Takes back what was added above, so the scroll range covers the content alone: 300 with an
    // extra of 20 and paddings of 10 became 330 and returns to 300. Paddings are not added on a
    // fixed axis.
    dynProps.setInt(need_prop[a], size[a] - extra - paddings);
  }
  sizeOutOfFlow();
  // A popup is sized like any other object but reports zero, so it takes no room in its parent.
  if (sf & OS_ORDER_POPUP)
  {
    e.sizeChanged(this);
    return {0, 0};
  }
  if (was_auto[0])
    e.w += totalInterval();
  e.sizeChanged(this);
  return e.getOuterSize();
}

IPoint2i Object::recalcPos(IPoint2i origin, int left_margin, int top_margin, bool force)
{
  if (!re || ((dynProps.stateFlags & OS_FROZEN) && !force))
    return {0, 0};
  scene->nextHitEpoch();
  placedOrigin = origin;
  // Margins below -1 are stored as 0, while -1 itself is kept: -5 becomes 0. updatePos() still
  // gets the values as passed.
  placedMargin[0] = int16_t(left_margin < -1 ? 0 : left_margin);
  placedMargin[1] = int16_t(top_margin < -1 ? 0 : top_margin);
  int o[2] = {origin.x, origin.y};
  // Only the local origin is replaced; placedOrigin keeps what the caller gave.
  if (position_mode(this) == POS_ROOT)
  {
    IPoint2i rp = scene->getRootPos();
    o[0] = rp.x;
    o[1] = rp.y;
  }
  re->updatePos(o, this, left_margin, top_margin);
  if (rotCs >= -1 && scene && scene->calc)
  {
    const char *centre = finalProps().getStr(PROP_ROTATION_CENTRE);
    float v[2] = {0, 0};
    scene->calc->evalText(centre ? centre : scene->strTable->strAtOfs(KW_HALF_SIZE), this, v, 2);
    rotCentreX = float(round_coord(v[0]));
    rotCentreY = float(round_coord(v[1]));
  }
  // These handlers see the object's own new position while its children still have the old one;
  // the later set runs when the subtree is placed. Looping by index rereads the size, so no
  // iterator is left dangling if a handler changes the list.
  if (eventMask & BM_LAYOUT_BEFORE)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_LAYOUT_BEFORE)
        behaviours[i]->onLayout(this, LAYOUT_BEFORE_CHILDREN);
  // A table without children is laid out as a plain flow. place_table() gets the corner inside the
  // paddings, placeFlow() the outer corner.
  bool table = (dynProps.stateFlags & OS_TABLE) && !children.empty();
  if (table)
    place_table(this, IPoint2i{re->x + re->padding[0], re->y + re->padding[1]});
  else
    placeFlow(IPoint2i{re->x, re->y});
  if (eventMask & BM_LAYOUT_AFTER)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_LAYOUT_AFTER)
        behaviours[i]->onLayout(this, LAYOUT_AFTER_CHILDREN);
  if (table)
    return {re->w, re->h};
  if (dynProps.stateFlags & OS_ORDER_POPUP)
    return {0, 0};
  return re->getOuterSize();
}
} // namespace vxgui
