// The object's values, texts, children, scrolling, enabling and visibility, asked of its
// behaviours through the command channel, with the property fallbacks where none answers.
#include <vxGUI/vxGuiObject.h>
#include <vxGUI/vxGuiScene.h>

#include <memory/vx_memBase.h>

#include <stdio.h>
#include <string.h>

namespace vxgui
{
namespace
{
// The properties must be applied again before the next layout, and the scene updated.
void mark(Object *o)
{
  o->markForApply();
  if (o->scene)
    o->scene->flags |= SF_CHANGED;
}

// What an object and its scene show of marks, taken before a behaviour handles a value: a
// behaviour changes what is shown through the setters, which mark only a real change, so
// marks (or a new look of the final properties) after the call are the change it made.
struct MarkSnapshot
{
  PropsLook look;
  uint8_t marks = 0;
  bool applyNeeded = false;
  bool scenePending = false;

  explicit MarkSnapshot(const Object &o) :
    look(props_look(o)),
    marks(o.changeMarks()),
    applyNeeded(o.stateFlags() & OS_APPLY_NEEDED),
    scenePending(o.scene && o.scene->paintPending())
  {}
  // Whether an update was due anyway: a mark the call adds elsewhere then cannot be told apart.
  bool pending() const { return marks || scenePending; }
  bool changedBy(const Object &o) const
  {
    if (o.changeMarks() != marks || ((o.stateFlags() & OS_APPLY_NEEDED) && !applyNeeded))
      return true;
    if (!scenePending && o.scene && o.scene->paintPending())
      return true;
    return props_look(o).marksAgainst(look) != 0;
  }
};

// Sends a value command to the behaviours. taken: one took it; the result: the value changed
// what is shown. The behaviours mark a real change themselves; the object is then marked for
// its element to take the new properties up. The same value again marks nothing, so a script
// that sets its bar or texts every cycle draws nothing while they stay.
bool send_value(Object *o, BhvCmd cmd, BhvValueType type, void *data, bool &taken)
{
  const MarkSnapshot before(*o);
  taken = o->sendBhvCommandAll(cmd, type, data);
  if (!taken)
    return false;
  const bool changed = before.changedBy(*o);
  if (changed || before.pending())
    mark(o);
  return changed;
}

bool set_text_value(Object *o, BhvCmd cmd, const char *text)
{
  bool taken = false;
  const bool shown = send_value(o, cmd, VT_TEXT, const_cast<char *>(text), taken);
  if (taken)
    return shown;
  bool changed = o->setProp(PROP_TEXT, text);
  changed |= o->setProp(PROP_VALUE, o->ownProps().getStr(PROP_TEXT));
  if (!changed)
    return false;
  ObjectLists::ownOf(o).setStr(PROP_PARED_TEXT, nullptr);
  o->sendNotify(0, 2);
  mark(o);
  return true;
}

// GetChild and GetObjectByIndex hand the index in and the object out through one pointer.
Object *ask_object_at(Object *o, BhvCmd cmd, int index)
{
  void *io = &index;
  if (!o->sendBhvCommand(cmd, VT_INT, &io))
    return nullptr;
  return static_cast<Object *>(io);
}

int ask_int(Object *o, BhvCmd cmd, int def)
{
  int v = 0;
  return o->sendBhvCommand(cmd, VT_INT, &v) ? v : def;
}
} // namespace

bool Object::setValue(int value)
{
  int v = value;
  bool taken = false;
  const bool changed = send_value(this, BhvCmd::SetValue, VT_INT, &v, taken);
  if (taken)
    return changed;
  if (!setPropInt(PROP_VALUE, value))
    return false;
  mark(this);
  return true;
}

bool Object::setValueBool(bool value)
{
  uint8_t b = value ? 1 : 0;
  bool taken = false;
  const bool changed = send_value(this, BhvCmd::SetValue, VT_BOOL, &b, taken);
  if (taken)
    return changed;
  if (!setPropKeyword(PROP_VALUE, value ? KW_YES : KW_NO))
    return false;
  mark(this);
  return true;
}

bool Object::setValueStr(const char *text) { return set_text_value(this, BhvCmd::SetValue, text); }

bool Object::setText(const char *text) { return set_text_value(this, BhvCmd::SetText, text); }

void Object::appendText(const char *text)
{
  bool taken = false;
  send_value(this, BhvCmd::AddValue, VT_TEXT, const_cast<char *>(text), taken);
  if (taken)
    return;
  const char *old = finalProps().getStr(PROP_TEXT);
  if (old && text)
  {
    // The joined text is built apart: interning it may move the pool the old text lies in.
    size_t a = strlen(old), b = strlen(text);
    char *joined = (char *)string_allocator->alloc(a + b + 2);
    memcpy(joined, old, a);
    joined[a] = '\n';
    memcpy(joined + a + 1, text, b + 1);
    setProp(PROP_TEXT, joined);
    string_allocator->free(joined);
  }
  else if (text)
    setProp(PROP_TEXT, text);
  mark(this);
}

bool Object::setValueAny(int type, void *data)
{
  // The value's type is the caller's and the behaviours' own: they mark what they change.
  bool taken = false;
  return send_value(this, BhvCmd::SetValue, BhvValueType(type), data, taken);
}

bool Object::getValue(int &out)
{
  int v = 0;
  if (!sendBhvCommand(BhvCmd::GetValue, VT_INT, &v))
    return false;
  out = v;
  return true;
}

bool Object::getValueBool(bool &out)
{
  uint8_t b = 0;
  if (!sendBhvCommand(BhvCmd::GetValue, VT_BOOL, &b))
    return false;
  out = b != 0;
  return true;
}

bool Object::getValueStr(const char *&out)
{
  const char *p = nullptr;
  if (!sendBhvCommand(BhvCmd::GetValue, VT_TEXT, &p))
    return false;
  out = p;
  return true;
}

bool Object::getValueAny(int type, void *data) { return sendBhvCommand(BhvCmd::GetValue, BhvValueType(type), data); }

int Object::getChildCount() { return ask_int(this, BhvCmd::GetChildCount, int(children.size())); }

Object *Object::getChild(int index)
{
  if (index < 0)
    return nullptr;
  void *io = &index;
  if (sendBhvCommand(BhvCmd::GetChild, VT_INT, &io))
    return static_cast<Object *>(io);
  return index < children.size() ? children[index] : nullptr;
}

Object *ObjScene::getObjectByIndex(Object *obj, int index)
{
  if (!obj || index < 0)
    return nullptr;
  return ask_object_at(obj, BhvCmd::GetObjectByIndex, index);
}

bool Object::setScrollX(int pos) { return sendBhvCommandAll(BhvCmd::SetScrollX, VT_INT, &pos); }
bool Object::setScrollY(int pos) { return sendBhvCommandAll(BhvCmd::SetScrollY, VT_INT, &pos); }

void Object::resetScroll()
{
  if (!(eventMask & BM_COMMAND))
    return;
  for (int64_t i = behaviours.size() - 1; i >= 0; i--)
  {
    if (i >= behaviours.size() || !(behaviours[i]->eventMask & BM_COMMAND))
      continue;
    int zero = 0;
    behaviours[i]->onCommand(this, {BhvCmd::SetScrollX, VT_INT, &zero});
    zero = 0;
    if (i < behaviours.size())
      behaviours[i]->onCommand(this, {BhvCmd::SetScrollY, VT_INT, &zero});
  }
}

int Object::getScrollX() { return ask_int(this, BhvCmd::GetScrollX, 0); }
int Object::getScrollY() { return ask_int(this, BhvCmd::GetScrollY, 0); }
int Object::getScrollRangeX() { return ask_int(this, BhvCmd::GetScrollRangeX, 0); }
int Object::getScrollRangeY() { return ask_int(this, BhvCmd::GetScrollRangeY, 0); }
int Object::getContentWidth() { return ask_int(this, BhvCmd::GetContentWidth, re ? re->w : 0); }
int Object::getContentHeight() { return ask_int(this, BhvCmd::GetContentHeight, re ? re->h : 0); }

int Object::getOverflowExtent()
{
  if (re && !(re->flags & (RE_SCROLL_X | RE_SCROLL_Y)))
    return 0;
  return ask_int(this, BhvCmd::GetOverflowExtent, 0);
}

int Object::queryScrollBar(int flag)
{
  int v = flag;
  return sendBhvCommand(BhvCmd::ScrollBar, VT_INT, &v) ? v : 0;
}

void Object::showChild(Object *target, bool align)
{
  sendBhvCommandAll(align ? BhvCmd::ShowChildAligned : BhvCmd::ShowChild, VT_INT, target);
}

void Object::scrollIntoView(bool align, bool recursive)
{
  Object *shown = this;
  for (;;)
  {
    Object *container = nullptr;
    for (Object *n = shown->parent; n && !container; n = n->parent)
    {
      if (!(n->eventMask & BM_COMMAND))
        continue;
      int range_x = 0, range_y = 0;
      if ((n->sendBhvCommand(BhvCmd::GetScrollRangeX, VT_INT, &range_x) && range_x > 0) ||
          (n->sendBhvCommand(BhvCmd::GetScrollRangeY, VT_INT, &range_y) && range_y > 0))
        container = n;
    }
    if (!container)
      return;
    container->showChild(shown, align);
    if (!recursive)
      return;
    shown = container;
  }
}

void Object::showRect(void *rect) { sendBhvCommandAll(BhvCmd::ShowRect, VT_INT, rect); }

void Object::enable(bool on)
{
  bool disabled = dynProps.stateFlags & OS_DISABLED;
  if (on != disabled)
    return;
  if (on)
  {
    ownProps_.setStrOfs(PROP_ENABLE, KW_EMPTY);
    scene->setSubtreeDisabled(this, true);
    scene->setObjectDisabled(this, true, false);
  }
  else
  {
    ownProps_.setStrOfs(PROP_ENABLE, KW_NO);
    scene->setSubtreeDisabled(this, false);
    scene->setObjectDisabled(this, false, false);
  }
  mark(this);
}

bool Object::isVisible(bool include_none) const
{
  uint32_t hidden = include_none ? OS_HIDE | OS_NONE : OS_HIDE;
  for (const Object *o = this; o; o = o->parent)
    if (o->dynProps.stateFlags & hidden)
      return false;
  return true;
}

Object *Object::findTextHolder()
{
  if (finalProps().getStr(PROP_TEXT))
    return this;
  for (Object *c : children)
    if (c->finalProps().getStr(PROP_TEXT))
      return c;
  return nullptr;
}

const char *Object::getTextDeep()
{
  if (const char *t = finalProps().getStr(PROP_TEXT))
    return t;
  for (Object *c : children)
    if (const char *t = c->finalProps().getStr(PROP_TEXT))
    {
      if (dynProps.stateFlags & OS_APPLY_NEEDED)
        c->markForApply();
      return t;
    }
  return nullptr;
}

bool Object::setTextDeep(const char *text, bool search_child)
{
  Object *target = this;
  if (search_child)
    if (Object *holder = findTextHolder())
      target = holder;
  target->setProp(PROP_TEXT, text);
  target->ownProps_.setStr(PROP_PARED_TEXT, nullptr);
  mark(target);
  return true;
}
} // namespace vxgui
