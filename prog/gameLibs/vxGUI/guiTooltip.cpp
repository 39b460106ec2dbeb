// The tooltip's object and its hide and forget steps (the tooltip layer shows and places it).
#include <vxGuiScene.h>

#include <memory/vx_memBase.h>

namespace vxgui
{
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

void ToolTip::hide()
{
  state = (state | 1) & ~4;
  string_allocator->free(text);
  text = nullptr;
  placement = 0;
  ownerSerial = textSerial = 0;
  ownerSize = ownerPos = IPoint2i{};
  if (Object *c = customObject)
  {
    c->ownProps.setStrOfs(PROP_DISPLAY, KW_HIDE);
    c->ownProps.setStrOfs(PROP_ORDER_POPUP, KW_EMPTY);
    c->finalProps.setStrOfs(PROP_ORDER_POPUP, KW_EMPTY);
    c->dynProps.stateFlags &= ~uint32_t(OS_ORDER_POPUP);
    c->markForApply();
    scene->flags |= SF_CHANGED;
    if (scene->userEventNotify)
      scene->userEventNotify->onUserEvent(EV_TOOLTIP_CLOSE, c, nullptr, 1);
  }
  customObject = nullptr;
  state &= ~2;
}

void ToolTip::forget(Object *obj)
{
  if (obj && (obj->serial == ownerSerial || obj->serial == textSerial))
    hide();
}

ToolTip *ObjScene::createTooltipObject()
{
  ToolTip *t = new ToolTip(this);
  t->hide();
  t->elapsed = 0;
  Object *o = createObject(nullptr, -1, -1);
  o->ownProps.setStr(PROP_RE_TYPE, "textarea");
  o->ownProps.setStr(PROP_TAG, "tooltip");
  o->ownProps.setPropText(PROP_BEHAVIOUR, "textarea");
  o->ownProps.setStrOfs(PROP_BORDER, KW_YES);
  o->ownProps.setStr(PROP_BACKGROUND_COLOR, "#FFFFFFFF");
  t->object = o;
  return t;
}
} // namespace vxgui
