// What the scene knows of its changes: the queue of marked objects, the restyle marks of the
// objects whose rules read what changed, and the answer to when the next update and draw are
// due.
#include <vxGuiScene.h>

#include <algorithm>

namespace vxgui
{
namespace
{
void mark_subtree(Object *o)
{
  o->markForApply();
  for (Object *c : o->children)
    mark_subtree(c);
}
} // namespace

void ObjScene::queueChange(Object *obj)
{
  if (changeQueue.size() == changeQueue.capacity())
    changeQueue.reserve(changeQueue.size() < 16 ? 16 : changeQueue.size() * 2);
  changeQueue.push_back(obj->handle());
}

void ObjScene::markDependants(Object *obj, uint8_t use)
{
  if (use & SEL_SIBLING)
  {
    if (Object *p = obj->parent)
      for (Object *c : p->children)
        if (c != obj)
          mark_subtree(c);
  }
  if (use & (SEL_ANCESTOR | SEL_SIBLING))
    for (Object *c : obj->children)
      mark_subtree(c);
}

void ObjScene::buildSelectorUse()
{
  selectorUse.clear();
  selectorStateUse = 0;
  auto note = [this](const CssCond *c, uint8_t use) {
    if (c->stateMask)
      selectorStateUse |= use;
    for (const StProps::Prop &p : c->props.props)
    {
      if (p.id < 0)
        continue;
      while (selectorUse.size() <= p.id)
        selectorUse.push_back(0);
      selectorUse[p.id] |= use;
    }
  };
  for (const CssRule *r : css)
  {
    for (const CssCond *head : r->selectors)
    {
      note(head, SEL_SELF);
      // Each compound further left is matched on an ancestor or a sibling of the one before.
      for (const CssCond *c = head->next; c; c = c->next)
        note(c, (c->combinator & CSS_COMB_SIBLING) ? SEL_SIBLING : SEL_ANCESTOR);
    }
  }
}

void ObjScene::clearChangeMarks()
{
  // What stays marked for a restyle after the whole update (an object it does not show) keeps
  // its restyle bit for the update that shows it; its mark is no news for the next frame.
  for (ObjHandle h : changeQueue)
    if (Object *o = resolve(h))
    {
      o->changes = 0;
      o->placeMayMove = false;
    }
  changeQueue.clear();
}

bool ObjScene::changesShow() const
{
  for (ObjHandle h : changeQueue)
    if (const Object *o = resolve(h); o && (o->changes & (CHANGE_PAINT | CHANGE_PLACE | CHANGE_LAYOUT)))
      return true;
  return false;
}

void ObjScene::requestUpdateIn(int ms)
{
  const int64_t now = gui_time_msec(*context);
  int64_t at = now + (ms > 0 ? ms : 0);
  if (!at)
    at = 1;
  // A time already due waits for its draw: a request made meanwhile (the next caret blink)
  // follows it rather than being lost under it.
  int64_t &slot = (timedUpdateAt && timedUpdateAt <= now) ? laterUpdateAt : timedUpdateAt;
  if (!slot || at < slot)
    slot = at;
}

void ObjScene::takeDueUpdate()
{
  if (timedUpdateAt && timedUpdateAt <= gui_time_msec(*context))
  {
    timedUpdateAt = laterUpdateAt;
    laterUpdateAt = 0;
  }
}

int ObjScene::nextUpdateDelay() const
{
  // The elements asked for their next frame read the scene's clock.
  GuiContextScope scope(*context);
  if (!(flags & SF_ACTIVE))
    return -1;
  if (paintDue || (flags & (SF_CHANGED | SF_HOVER_REFRESH)) || !changeQueue.empty())
    return 0;
  // A transition steps every frame.
  if (!transitionObjs.empty())
    return 0;
  int64_t best = -1;
  auto take = [&best](int64_t ms) {
    if (ms < 0)
      ms = 0;
    if (best < 0 || ms < best)
      best = ms;
  };
  const int64_t now = gui_time_msec(*context);
  if (timedUpdateAt)
    take(timedUpdateAt - now);
  // A tooltip waiting for its delay shows when the delay has passed.
  if (tooltip && (tooltip->state & 0x4) && tooltip->delay > 0)
    take(int64_t((tooltip->delay - tooltip->elapsed) * 1000.f));
  return int(std::min<int64_t>(best, INT32_MAX));
}
} // namespace vxgui
