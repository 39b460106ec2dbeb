// The layout entry points of an object: sizes bottom-up, positions top-down. The flow, table
// and spring layout and the position expressions come with the layout layer; until then every
// child is placed at its parent's content origin and sized by its element alone.
#include <vxGuiObject.h>
#include <vxGuiScene.h>

namespace vxgui
{
IPoint2i Object::evalPosition(bool, const int *) const
{
  // An absolute object a behaviour moves (a drag) keeps its offset as a packed pair.
  int packed;
  if (dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_ABSOLUTE && dynProps.get(PROP_POS, packed))
    return {packed >> 16, int(int16_t(uint16_t(uint32_t(packed) & 0xFFFF)))};
  return {0, 0};
}

IPoint2i Object::contentExtent()
{
  // Every child is sized; the extent of the in-flow ones comes with the flow layout.
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->recalcSize(false);
  return {0, 0};
}

void Object::sizeOutOfFlow()
{
  // The children out of the flow were sized with the others above.
}

void Object::placeFlow(IPoint2i origin)
{
  IPoint2i content{origin.x + re->padding[0], origin.y + re->padding[1]};
  for (int64_t i = 0; i < children.size(); i++)
    children[i]->recalcPos(content, -1, -1, false);
}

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
        if (list.size() == list.capacity())
          list.reserve((list.size() / 32 + 1) * 32);
        list.push_back(ObjScene::ActHandler{this, b, 0});
      }
  if (sf & OS_RECREATE_ELEM)
    createRendElem();
  if (!re)
    return {0, 0};
  sf &= ~uint32_t(OS_FORGOTTEN);
  re->calcSize(this);
  re->flags &= ~uint32_t(RE_FROZEN);
  contentExtent();
  sizeOutOfFlow();
  re->sizeChanged(this);
  if (sf & OS_ORDER_POPUP)
    return {0, 0};
  return re->getOuterSize();
}

IPoint2i Object::recalcPos(IPoint2i origin, int left_margin, int top_margin, bool force)
{
  if (!re || ((dynProps.stateFlags & OS_FROZEN) && !force))
    return {0, 0};
  int o[2] = {origin.x, origin.y};
  if (dynProps.getInt(PROP_POSITION, POS_STATIC) == POS_ROOT)
  {
    IPoint2i rp = scene->getRootPos();
    o[0] = rp.x;
    o[1] = rp.y;
  }
  re->updatePos(o, this, left_margin, top_margin);
  if (eventMask & BM_LAYOUT_BEFORE)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_LAYOUT_BEFORE)
        behaviours[i]->onLayout(this, LAYOUT_BEFORE_CHILDREN);
  placeFlow(IPoint2i{re->x, re->y});
  if (eventMask & BM_LAYOUT_AFTER)
    for (int64_t i = 0; i < behaviours.size(); i++)
      if (behaviours[i]->eventMask & BM_LAYOUT_AFTER)
        behaviours[i]->onLayout(this, LAYOUT_AFTER_CHILDREN);
  if (dynProps.stateFlags & OS_ORDER_POPUP)
    return {0, 0};
  return re->getOuterSize();
}
} // namespace vxgui
