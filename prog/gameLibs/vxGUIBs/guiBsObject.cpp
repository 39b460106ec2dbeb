// The script class VxGuiObject: instances over the objects' handles, the 47 methods, the
// property-id constants and the table vxgui_propid.
#include <vxGUIBs/vxGuiBsErrors.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include <vxGUIBs/vxGuiBsScene.h>
#include "internal/guiBsBind.h"
#include "internal/guiBsCall.h"

#include <brinselVM.h>
#include <bsBinding.h>
#include <bsplus.h>
#include <debug/vx_log.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <inttypes.h>
#include <stdio.h>
#include <string.h>

using vxgui::Object;
using vxgui::ObjScene;

namespace vxguibs
{
namespace
{
// The address of this byte is the class's identity and its value is never read: gui_object_tag()
// returns it, the instance checks compare it, and as an integer it is the key of the class in the
// class type table.
const char tag_gui_object = 0;
const char *const CLASS_NAME = "VxGuiObject";
// ScriptCall::raise keeps the first text it is given. The default reporter raises too, so under it
// a script sees this text, and DELETED_ERROR reaches the script when the installed reporter
// returns without raising.
const char *const DELETED_REPORT = "trying to use deleted gui object";
const char *const DELETED_ERROR = "BrinselError: trying to use deleted gui object";

// The instance's value is the handle's bits; nothing to free.
BSInteger release_gui_object(BSUserPointer, BSInteger) { return 0; }

// The instance's user pointer carries the handle's bits as a number. It points at no memory and
// must not be dereferenced; resolve() turns the handle into an object.
GuiObjectHandle handle_from_up(BSUserPointer p) { return GuiObjectHandle::fromBits(uint64_t(uintptr_t(p))); }

// The frame of a method call. `this` must be a VxGuiObject instance (another value is the
// argument error); a deleted object is reported unless the method tolerates it.
enum class Deleted
{
  REPORT_AND_RAISE, // the reporter, then the script error
  REPORT_ONLY,      // the reporter; the method answers null
  TOLERATE,
};

// The base constructor makes this call the current one before the checks below run, so an error
// raised by the reporter lands in this frame. Errors are stored here and thrown by finish(), which
// is why each method leaves through it.
struct ObjCall : ScriptCall
{
  ObjCall(HBRINSELVM v, Deleted mode) : ScriptCall(v)
  {
    BSUserPointer p = nullptr;
    // The order matters: the stack must hold a value before its type is read, and it must be an
    // instance before its pointer is asked for. The tag makes an instance of another class fail
    // here as well.
    if (bs_gettop(v) < 1 || bs_gettype(v, 1) != OT_INSTANCE || BS_FAILED(bs_getinstanceup(v, 1, &p, gui_object_tag())))
    {
      raise(BSPLUS_BAD_ARGUMENT);
      return;
    }
    handle = handle_from_up(p);
    // The handle is resolved anew on each call, so a script may keep an instance after its object
    // is gone and gets the deleted case instead of a stale pointer.
    obj = vxgui::resolve(handle);
    if (!obj && mode != Deleted::TOLERATE)
    {
      gui_bs_error_reporter(DELETED_REPORT);
      if (mode == Deleted::REPORT_AND_RAISE)
        raise(DELETED_ERROR);
      // Kept apart from the script error: with REPORT_ONLY and a reporter that does not raise,
      // failed() stays false although obj is null, and ok() must still stop the method.
      deleted = true;
    }
  }
  // The method may go on with obj (TOLERATE: obj may be null).
  bool ok() const { return !failed() && !deleted; }

  GuiObjectHandle handle;
  Object *obj = nullptr;
  // Stays false for a tolerated deleted object; there a null obj is the sign.
  bool deleted = false;
};

// Every property-name lookup of the methods takes the GUI lock through get_name_id.
const char *prop_name_text(int id, char (&buf)[32])
{
  // The result is either the registered name or buf, so buf has to live as long as the text is
  // used.
  if (const char *n = vxgui::get_name_by_id(id))
    return n;
  snprintf(buf, sizeof(buf), "%d", id);
  return buf;
}

// The value of a property write: null (remove), a string, or an integer as decimal text.
// False for other types, with the script error naming the type and the property.
bool prop_value_text(ScriptCall &c, HBRINSELVM v, BSInteger idx, int id, const char *&text, char (&num)[32])
{
  // On success text may point into the script's string or into num. The caller therefore owns num
  // and uses text while the argument is still on the stack. Floats and bools are refused like
  // tables.
  BSObjectType t = arg_type(v, idx);
  if (t == OT_NULL)
  {
    text = nullptr;
    return true;
  }
  if (t == OT_STRING)
  {
    text = string_arg(v, idx);
    return true;
  }
  if (t == OT_INTEGER)
  {
    int64_t n = 0;
    int_arg(v, idx, n);
    // The longest result, "-9223372036854775808", takes 21 bytes with its terminator and fits num.
    snprintf(num, sizeof(num), "%" PRId64, n);
    text = num;
    return true;
  }
  char name_buf[32], msg[300];
  snprintf(msg, sizeof(msg), "Invalid value type %X for property '%s'", uint32_t(t), prop_name_text(id, name_buf));
  logerr("%s", msg);
  c.raise(msg);
  return false;
}

// Throws a null object instead of a message, for a property that cannot be found. An error already
// recorded in the call goes first, so its text is not replaced by the null.
BSInteger throw_missing_slot(ScriptCall &c, HBRINSELVM v)
{
  if (c.failed())
    return c.finish(0);
  bs_pushnull(v);
  return bs_throwobject(v);
}

// ---- methods (registration order) -------------------------------------------------------

BSInteger m_children_count(HBRINSELVM v)
{
  // The frame the methods share: build the call, leave with finish(0) if it is not ok, push one
  // value and return finish(1). If an error was recorded meanwhile, finish throws it and the
  // pushed value is not returned.
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bs_pushinteger(v, BSInteger(c.obj->children.size()));
  return c.finish(1);
}

BSInteger m_get_child(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t index = 0;
  // A missing index means child 0, while an index that is present but not a number is an argument
  // error.
  if (has_arg(v, 2) && !int_arg(v, 2, index))
    return c.badArgument();
  // An index outside the list gives null, not an error: with three children, 2 is the last one,
  // and 3 and -1 both answer null.
  Object *child = index >= 0 && index < c.obj->children.size() ? c.obj->children[index] : nullptr;
  push_gui_object(v, child);
  return c.finish(1);
}

BSInteger m_delete_children(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  ObjScene *scene = c.obj->scene;
  // The handlers go first, while the child pointers are still valid; after deleteChildren there
  // would be nothing left to look them up by. The cast relies on ownerScene, when set, being a
  // ScriptedGuiScene; without an owner there are no handlers to remove.
  if (ScriptedGuiScene *owner = static_cast<ScriptedGuiScene *>(scene->ownerScene))
    for (int64_t i = 0; i < c.obj->children.size(); i++)
      owner->removeHandlers(c.obj->children[i]);
  scene->deleteChildren(c.obj);
  bs_pushinteger(v, 0);
  return c.finish(1);
}

BSInteger m_get_parent(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  push_gui_object(v, c.obj->parent);
  return c.finish(1);
}

BSInteger m_get_scene(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  push_scripted_scene_view(v, static_cast<ScriptedGuiScene *>(c.obj->scene->ownerScene));
  return c.finish(1);
}

BSInteger m_get_modal_counter(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bs_pushinteger(v, c.obj->modalCounter);
  return c.finish(1);
}

BSInteger m_is_valid(HBRINSELVM v)
{
  // With TOLERATE, ok() fails just for a wrong `this`, so a deleted object gets as far as the
  // answer false.
  ObjCall c(v, Deleted::TOLERATE);
  if (!c.ok())
    return c.finish(0);
  bs_pushbool(v, c.obj ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_get_final_prop(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  // A property may be given by name or by number; a number that does not fit 32 bits becomes -1
  // and reads as null, like an unknown name.
  int id = prop_arg(v, 2);
  const char *s = id >= 0 ? c.obj->finalProps().getStr(id) : nullptr;
  if (s)
    bs_pushstring(v, s, -1);
  else
    bs_pushnull(v);
  return c.finish(1);
}

// getIntProp and getFloatProp: the numeric property, else the default when one is given,
// else null.
template <bool AS_FLOAT>
BSInteger m_get_num_prop(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t id = 0;
  // Unlike getFinalProp, this takes the numeric id alone; a property name here is an argument
  // error.
  if (!int_arg(v, 2, id))
    return c.badArgument();
  if (AS_FLOAT)
  {
    float f = 0;
    if (c.obj->dynProps.get(int(id), f))
    {
      bs_pushfloat(v, f);
      return c.finish(1);
    }
  }
  else
  {
    int n = 0;
    if (c.obj->dynProps.get(int(id), n))
    {
      bs_pushinteger(v, n);
      return c.finish(1);
    }
  }
  // The default is pushed back as it came, with no conversion, so its type need not be numeric:
  // getIntProp(id, "none") answers "none" when the property is missing.
  if (has_arg(v, 3))
    bs_push(v, 3);
  else
    bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_get_int_prop_2x16(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t id = 0;
  if (!int_arg(v, 2, id))
    return c.badArgument();
  int hi = 0, lo = 0;
  // The two halves come back as a new array [hi, lo], or null when the property cannot be read as
  // a pair.
  if (c.obj->dynProps.getHiLo16(int(id), hi, lo))
    push_int_pair(v, hi, lo);
  else
    bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_set_int_prop(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t id = 0, value = 0;
  if (!int_arg(v, 2, id) || !int_arg(v, 3, value))
    return c.badArgument();
  // Writes the numeric store directly. Unlike the _set path, this method does not call
  // mark_changed itself; a script can use markObjChanged or markSceneChanged for that.
  c.obj->dynProps.setInt(int(id), int(value));
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_set_float_prop(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t id = 0;
  float value = 0;
  if (!int_arg(v, 2, id) || !float_arg(v, 3, value))
    return c.badArgument();
  c.obj->dynProps.setFloat(int(id), value);
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_set_int_prop_2x16(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t id = 0, hi = 0, lo = 0;
  if (!int_arg(v, 2, id) || !int_arg(v, 3, hi) || !int_arg(v, 4, lo))
    return c.badArgument();
  c.obj->dynProps.setHiLo16(int(id), int(hi), int(lo));
  bs_pushnull(v);
  return c.finish(1);
}

// An event by name (get_event_id) or by number.
bool event_arg(HBRINSELVM v, BSInteger idx, int &id)
{
  // The string form is tried first. Its id is passed on as get_event_id gives it, so an unknown
  // name is not turned into an argument error here.
  if (const char *name = string_arg(v, idx))
  {
    id = vxgui::get_event_id(name);
    return true;
  }
  BSObjectType t = arg_type(v, idx);
  if (!has_arg(v, idx) || !(t & BSOBJECT_NUMERIC || t == OT_BOOL))
    return false;
  // Bools are let through as numbers too; n starts at 0, which is the id used if the conversion
  // fails.
  BSInteger n = 0;
  bs_getinteger(v, idx, &n);
  id = int(n);
  return true;
}

BSInteger m_send_notify(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int id = -1;
  if (!event_arg(v, 2, id))
    return c.badArgument();
  // Own behaviours, the ancestors' behaviours and the user-event receiver.
  c.obj->dispatchEvent(id, 1, nullptr, nullptr, nullptr, 4 | 1 | 2);
  // Handlers run inside the dispatch and may delete the object, so c.obj must not be used after
  // it.
  return c.finish(0);
}

BSInteger m_send_scene_event(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int id = -1;
  if (!event_arg(v, 2, id))
    return c.badArgument();
  // Goes straight to the scene's user-event receiver and skips the behaviours that sendNotify
  // would reach; without a receiver nothing happens.
  if (ObjScene::IUserEventNotify *n = c.obj->scene->userEventNotify)
    n->onUserEvent(id, c.obj, nullptr, 1);
  return c.finish(0);
}

BSInteger m_get_value(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int n = 0;
  bool b = false;
  const char *s = nullptr;
  // The first reader that answers decides the script type: integer, then bool, then string. A
  // string reader that succeeds with a null text counts as no answer, and the result is null.
  if (c.obj->getValue(n))
    bs_pushinteger(v, n);
  else if (c.obj->getValueBool(b))
    bs_pushbool(v, b ? BSTrue : BSFalse);
  else if (c.obj->getValueStr(s) && s)
    bs_pushstring(v, s, -1);
  else
    bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_get_value_str(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  const char *s = nullptr;
  if (c.obj->getValueStr(s) && s)
    bs_pushstring(v, s, -1);
  else
    bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_set_value(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  if (!has_arg(v, 2))
    return c.badArgument();
  switch (bs_gettype(v, 2))
  {
    // Both number types share the integer path, so a float loses its fraction before it reaches
    // setValue.
    case OT_INTEGER:
    case OT_FLOAT:
    {
      int64_t n = 0;
      int_arg(v, 2, n);
      c.obj->setValue(int(n));
      break;
    }
    case OT_BOOL:
    {
      bool b = false;
      bool_arg(v, 2, b);
      c.obj->setValueBool(b);
      break;
    }
    case OT_STRING:
    {
      const char *text = string_arg(v, 2);
      // The value text now: the behaviours' answer, else the final "value".
      const char *cur = nullptr;
      if (!c.obj->getValueStr(cur))
        cur = c.obj->finalProps().getStr(vxgui::PROP_VALUE);
      // An equal text is not written again, which spares the object a needless setValueStr. The
      // comparison is case-sensitive, and an object with no current text takes the write even for
      // "".
      if (!cur || strcmp(cur, text) != 0)
        c.obj->setValueStr(text);
      break;
    }
    // Null, tables and other types are ignored without an error; only a missing argument is one.
    default: break;
  }
  return c.finish(0);
}

BSInteger m_add_value(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  const char *text = string_arg(v, 2);
  // Only a string can be appended; a number is an argument error here, though setValue accepts it.
  if (!text)
    return c.badArgument();
  c.obj->appendText(text);
  return c.finish(0);
}

BSInteger m_meta_set(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int id = prop_arg(v, 2);
  // The key is checked before the value, so an unknown property throws the null object even when
  // the value is of a wrong type too.
  if (id < 0)
    return throw_missing_slot(c, v);
  const char *text = nullptr;
  char num[32];
  if (!prop_value_text(c, v, 3, id, text, num))
    return c.finish(0);
  // The setter marks what the property changes, only when it changes; the object's element
  // takes the new value up at the update.
  if (set_own_and_final(c.obj, id, text))
    mark_changed(c.obj);
  return c.finish(0);
}

BSInteger m_meta_get(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  // The built-in instance functions stay reachable although _get is defined.
  if (const char *key = string_arg(v, 2))
    if (!strcmp(key, "getclass") || !strcmp(key, "rawin") || !strcmp(key, "weakref") || !strcmp(key, "tostring"))
    {
      // The key pushed onto the instance delegate is replaced by the function found; removing the
      // delegate below it leaves the function as the result. If the lookup fails, the stack is
      // restored and the key is read as an ordinary property. These four names therefore hide
      // properties of the same name.
      BSInteger top = bs_gettop(v);
      if (BS_SUCCEEDED(bs_getdefaultdelegate(v, OT_INSTANCE)))
      {
        bs_pushstring(v, key, -1);
        if (BS_SUCCEEDED(bs_rawget(v, -2)))
        {
          bs_remove(v, -2);
          return c.finish(1);
        }
      }
      bs_settop(v, top);
    }
  int id = prop_arg(v, 2);
  // Reads the object's own list, not the final one: a value that comes from a style alone counts
  // as missing here and throws, while getFinalProp returns it.
  const char *s = id >= 0 ? c.obj->ownProps().getStr(id) : nullptr;
  if (!s)
    return throw_missing_slot(c, v);
  bs_pushstring(v, s, -1);
  return c.finish(1);
}

BSInteger m_set_prop_latent(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  BSObjectType t = arg_type(v, 2);
  int id = -1;
  char msg[300];
  // Null is caught before prop_arg, which would log it as a bad type and leave this method with no
  // script error to raise.
  if (t == OT_NULL)
  {
    snprintf(msg, sizeof(msg), "Invalid property %s", "(null)");
    c.raise(msg);
    return c.finish(0);
  }
  id = prop_arg(v, 2);
  // prop_arg has already logged the type; the call ends without a script error.
  if (id == PROP_ARG_BAD_TYPE)
    return c.finish(0);
  // The message needs the text as the script gave it: 4294967296 does not fit 32 bits, so its id
  // is -1, but the error still says "Invalid property 4294967296".
  if (id < 0)
  {
    const char *name = string_arg(v, 2);
    int64_t n = 0;
    if (!name)
      int_arg(v, 2, n);
    char num[32];
    snprintf(num, sizeof(num), "%" PRId64, n);
    snprintf(msg, sizeof(msg), "Invalid property %s", name ? name : num);
    logerr("%s", msg);
    c.raise(msg);
    return c.finish(0);
  }
  const char *text = nullptr;
  char num[32];
  if (!prop_value_text(c, v, 3, id, text, num))
    return c.finish(0);
  // Latent: stored without a change mark; the next update that applies the object shows it.
  c.obj->setPropLatent(id, text);
  return c.finish(0);
}

BSInteger m_select(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  c.obj->scene->selectObject(c.obj, false, true);
  return c.finish(0);
}

BSInteger m_do_modal(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  c.obj->scene->beginModal(c.obj, nullptr);
  return c.finish(0);
}

// findObject and the division operator: a descendant by "id" (without case); a non-string
// finds the first descendant that has no "id".
BSInteger m_find_object(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_ONLY);
  // Tests failed() and not ok(): when a deleted object was reported without a script error, the
  // method goes on and answers null. That is why c.obj is checked again below.
  if (c.failed())
    return c.finish(0);
  Object *found = c.obj ? c.obj->findById(string_arg(v, 2), vxgui::PROP_ID, true) : nullptr;
  push_gui_object(v, found);
  return c.finish(1);
}

BSInteger m_point_in_obj(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  int64_t x = 0, y = 0;
  bool flag = false;
  // The coordinates are required and the flag is optional, but a flag that is given must be a
  // bool. The point is narrowed to 16 bits afterwards, so its range is -32768 to 32767.
  if (!int_arg(v, 2, x) || !int_arg(v, 3, y) || (has_arg(v, 4) && !bool_arg(v, 4, flag)))
    return c.badArgument();
  bool in = c.obj->pointInObj(int16_t(x), int16_t(y), flag);
  bs_pushbool(v, in ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_get_pos(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  vxgui::IRenderElem *re = c.obj->re;
  // An object without a render element has no geometry yet and answers [-1, -1].
  push_int_pair(v, re ? re->x : -1, re ? re->y : -1);
  return c.finish(1);
}

BSInteger m_get_pos_rc(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  vxgui::IRenderElem *re = c.obj->re;
  if (!re)
    push_int_pair(v, -1, -1);
  else
  {
    Object *root = c.obj->scene->root;
    vxgui::IRenderElem *rre = root ? root->re : nullptr;
    // The position is taken relative to the root's element: an element at (110, 60) under a root
    // at (10, 20) gives [100, 40]. A root without an element counts as (0, 0).
    push_int_pair(v, re->x - (rre ? rre->x : 0), re->y - (rre ? rre->y : 0));
  }
  return c.finish(1);
}

BSInteger m_get_size(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  vxgui::IRenderElem *re = c.obj->re;
  push_int_pair(v, re ? re->w : -1, re ? re->h : -1);
  return c.finish(1);
}

BSInteger m_is_equal(HBRINSELVM v)
{
  ObjCall c(v, Deleted::TOLERATE);
  if (!c.ok())
    return c.finish(0);
  // Resolved objects are compared, not instances, since two instances may stand for one object.
  // Two deleted objects both resolve to null and so compare equal.
  Object *other_obj = vxgui::resolve(get_gui_object_handle(v, 2));
  bs_pushbool(v, other_obj == c.obj ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_show(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bool visible = true, collapse = false;
  if ((has_arg(v, 2) && !bool_arg(v, 2, visible)) || (has_arg(v, 3) && !bool_arg(v, 3, collapse)))
    return c.badArgument();
  // Showing removes the object's own "display", so a style's value applies again and may still
  // hide it. Hiding writes a keyword: show(false) gives KW_HIDE and show(false, true) gives
  // KW_NONE.
  bool changed = visible ? set_own_and_final(c.obj, vxgui::PROP_DISPLAY, nullptr)
                         : set_own_and_final_keyword(c.obj, vxgui::PROP_DISPLAY, collapse ? vxgui::KW_NONE : vxgui::KW_HIDE);
  if (changed)
    mark_changed(c.obj);
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_enable(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bool on = false;
  // The argument is required here; show() by contrast defaults to true.
  if (!bool_arg(v, 2, on))
    return c.badArgument();
  c.obj->enable(on);
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_scroll_to_view(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bool a = false, b = true;
  if ((has_arg(v, 2) && !bool_arg(v, 2, a)) || (has_arg(v, 3) && !bool_arg(v, 3, b)))
    return c.badArgument();
  c.obj->scrollIntoView(a, b);
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_set_user_data(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  if (!has_arg(v, 2))
    return c.badArgument();
  // Null clears the data. Any other value is wrapped in a new GuiUserData that is handed to the
  // object; this method keeps no pointer to it.
  if (bs_gettype(v, 2) == OT_NULL)
    c.obj->setCustomData(nullptr);
  else
    c.obj->setCustomData(new GuiUserData(value_arg(v, 2)));
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_get_user_data(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  // The cast is unchecked: it holds as long as custom data is stored as GuiUserData, the way
  // setUserData stores it.
  if (GuiUserData *d = static_cast<GuiUserData *>(c.obj->customData))
    bs_pushobject(v, d->value.handle());
  else
    bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_is_focused(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bs_pushbool(v, c.obj->scene->selObj == c.obj ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_is_visible(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bool flag = true;
  if (has_arg(v, 2) && !bool_arg(v, 2, flag))
    return c.badArgument();
  bs_pushbool(v, c.obj->isVisible(flag) ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_is_hovered(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bs_pushbool(v, c.obj->scene->isHovered(c.obj) ? BSTrue : BSFalse);
  return c.finish(1);
}

BSInteger m_is_enabled(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  bs_pushbool(v, c.obj->isDisabled() ? BSFalse : BSTrue);
  return c.finish(1);
}

BSInteger m_get_clone(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  // Without an argument the copy becomes a sibling of the original.
  Object *parent = c.obj->parent;
  if (arg_type(v, 2) != OT_NULL)
  {
    // The type is tested apart from the handle, because get_gui_object_handle gives an empty
    // handle for a wrong type, which would look like a deleted parent.
    if (!is_gui_object_instance(v, 2))
      return c.badArgument();
    Object *p = vxgui::resolve(get_gui_object_handle(v, 2));
    if (!p)
    {
      gui_bs_error_reporter(DELETED_REPORT);
      c.raise(DELETED_ERROR);
      return c.finish(0);
    }
    parent = p;
  }
  // The copy is made in the object's scene: a parent of another scene would mix two string
  // tables in one tree.
  if (parent && parent->scene != c.obj->scene)
    return c.badArgument();
  // Reached when the object has no parent and none was given, as for the root: there is no place
  // for a copy, so the answer is null.
  if (!parent)
  {
    bs_pushnull(v);
    return c.finish(1);
  }
  ObjScene *scene = c.obj->scene;
  Object *clone = scene->cloneObject(c.obj, parent, vxgui::CLONE_PROPS | vxgui::CLONE_CHILDREN);
  scene->onChildAdded(parent, clone, -1);
  // cloneObject only makes the copy for its parent; onChildAdded puts it in the tree and may
  // refuse it at the depth limit. A refused copy belongs to nobody, so it is destroyed here and
  // the script gets null.
  if (ObjScene::refusedAsTooDeep(clone))
  {
    ObjScene::destroyObject(clone);
    bs_pushnull(v);
    return c.finish(1);
  }
  // Handlers are bound once the copy is known to stay, so a refused one leaves no bindings behind.
  // Without a third argument the copy gets none from this call.
  if (ScriptedGuiScene *owner = static_cast<ScriptedGuiScene *>(scene->ownerScene))
    if (arg_type(v, 3) != OT_NULL)
      owner->bindHandlers(clone, value_arg(v, 3));
  push_gui_object(v, clone);
  return c.finish(1);
}

BSInteger m_mark_scene_changed(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  c.obj->scene->flags |= vxgui::SF_CHANGED;
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_mark_obj_changed(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  c.obj->markForApply();
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_update_rend_elem(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  // With an element the properties are taken up at once; without one the work is left to the
  // scene's next update through the flag.
  if (c.obj->re)
    c.obj->re->updateProps(c.obj);
  else
    c.obj->scene->flags |= vxgui::SF_CHANGED;
  bs_pushnull(v);
  return c.finish(1);
}

// The test for recalculating one object on the spot: it needs an element and absolute positioning.
// For others recalcSize and recalcPos set SF_CHANGED and leave the geometry to the scene update.
bool absolute_with_elem(const Object *o)
{
  return o->re && o->dynProps.getInt(vxgui::PROP_POSITION, 0) == vxgui::POS_ABSOLUTE;
}

BSInteger m_recalc_size(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  if (absolute_with_elem(c.obj))
    c.obj->recalcSize(false);
  else
    c.obj->scene->flags |= vxgui::SF_CHANGED;
  bs_pushnull(v);
  return c.finish(1);
}

BSInteger m_recalc_pos(HBRINSELVM v)
{
  ObjCall c(v, Deleted::REPORT_AND_RAISE);
  if (!c.ok())
    return c.finish(0);
  if (absolute_with_elem(c.obj))
  {
    // The origin is the top left corner of the parent's element, or (0, 0) when there is no parent
    // or it has no element.
    vxgui::IRenderElem *pre = c.obj->parent ? c.obj->parent->re : nullptr;
    vxgui::IPoint2i origin{pre ? pre->x : 0, pre ? pre->y : 0};
    c.obj->recalcPos(origin, -1, -1, false);
  }
  else
    c.obj->scene->flags |= vxgui::SF_CHANGED;
  bs_pushnull(v);
  return c.finish(1);
}

struct Method
{
  const char *name;
  BSFUNCTION fn;
};
// Registered in this order by register_gui_object_bindings. One function may serve two names, as
// m_find_object does for findObject and the division operator; a new entry also changes the count
// asserted below.
const Method METHODS[] = {
  {"childrenCount", m_children_count},
  {"getChild", m_get_child},
  {"deleteChildren", m_delete_children},
  {"getParent", m_get_parent},
  {"getScene", m_get_scene},
  {"getModalCounter", m_get_modal_counter},
  {"isValid", m_is_valid},
  {"getFinalProp", m_get_final_prop},
  {"getIntProp", m_get_num_prop<false>},
  {"getFloatProp", m_get_num_prop<true>},
  {"getIntProp2x16", m_get_int_prop_2x16},
  {"setIntProp", m_set_int_prop},
  {"setFloatProp", m_set_float_prop},
  {"setIntProp2x16", m_set_int_prop_2x16},
  {"sendNotify", m_send_notify},
  {"sendSceneEvent", m_send_scene_event},
  {"getValue", m_get_value},
  {"getValueStr", m_get_value_str},
  {"setValue", m_set_value},
  {"addValue", m_add_value},
  {"_set", m_meta_set},
  {"_get", m_meta_get},
  {"set_prop_latent", m_set_prop_latent},
  {"select", m_select},
  {"doModal", m_do_modal},
  {"findObject", m_find_object},
  {"_div", m_find_object},
  {"pointInObj", m_point_in_obj},
  {"getPos", m_get_pos},
  {"getPosRC", m_get_pos_rc},
  {"getSize", m_get_size},
  {"isEqual", m_is_equal},
  {"show", m_show},
  {"enable", m_enable},
  {"scrollToView", m_scroll_to_view},
  {"setUserData", m_set_user_data},
  {"getUserData", m_get_user_data},
  {"isFocused", m_is_focused},
  {"isVisible", m_is_visible},
  {"isHovered", m_is_hovered},
  {"isEnabled", m_is_enabled},
  {"getClone", m_get_clone},
  {"markSceneChanged", m_mark_scene_changed},
  {"markObjChanged", m_mark_obj_changed},
  {"updateRendElem", m_update_rend_elem},
  {"recalcSize", m_recalc_size},
  {"recalcPos", m_recalc_pos},
};
static_assert(sizeof(METHODS) / sizeof(METHODS[0]) == 47, "the class has 47 methods");

// vxgui_propid.add_name_id and get_name_id: a string name only.
BSInteger propid_add(HBRINSELVM v)
{
  // A plain ScriptCall is enough because `this` is the vxgui_propid table, not an object; the name
  // is the second stack value.
  ScriptCall c(v);
  const char *name = string_arg(v, 2);
  if (!name)
    return c.badArgument();
  bs_pushinteger(v, vxgui::add_name_id(name));
  return c.finish(1);
}

BSInteger propid_get(HBRINSELVM v)
{
  ScriptCall c(v);
  const char *name = string_arg(v, 2);
  if (!name)
    return c.badArgument();
  bs_pushinteger(v, vxgui::get_name_id(name));
  return c.finish(1);
}
} // namespace

void *gui_object_tag() { return (void *)&tag_gui_object; }

// Pushes exactly one instance on success and leaves the stack as it was on failure. The class must
// already be registered in the class type table under the tag's address.
bool push_tagged_instance(HBRINSELVM v, void *tag, void *p, BSRELEASEHOOK hook)
{
  BrinselObject *types = BrinselVM::GetClassTypeTable();
  if (!types)
    return false;
  BSInteger top = bs_gettop(v);
  bs_pushobject(v, types->handle());
  bs_pushinteger(v, BSInteger(intptr_t(tag)));
  // The stack grows from [types, key] to [types, class] as the lookup replaces the key, then to
  // [types, class, instance]. Any failing step drops all of it.
  if (BS_FAILED(bs_rawget(v, -2)) || bs_gettype(v, -1) != OT_CLASS || BS_FAILED(bs_createinstance(v, -1)) ||
      BS_FAILED(bs_setinstanceup(v, -1, p)))
  {
    bs_settop(v, top);
    return false;
  }
  // The hook is set last, so a failed push never calls it and p stays with the caller. The two
  // removals then take out the class and the table from under the instance.
  bs_setreleasehook(v, -1, hook);
  bs_remove(v, -2);
  bs_remove(v, -2);
  return true;
}

bool set_own_and_final(Object *obj, int id, const char *text) { return obj->setProp(id, text); }

bool set_own_and_final_keyword(Object *obj, int id, int keyword_ofs) { return obj->setPropKeyword(id, keyword_ofs); }

// Sets both marks: the object's, so that its properties are applied, and the scene's SF_CHANGED
// flag. Objects without a scene get the first alone.
void mark_changed(Object *obj)
{
  obj->markForApply();
  if (obj->scene)
    obj->scene->flags |= vxgui::SF_CHANGED;
}
} // namespace vxguibs

using namespace vxguibs;

void push_gui_object(HBRINSELVM v, Object *obj)
{
  if (!obj)
  {
    bs_pushnull(v);
    return;
  }
  // A new instance is made on each push, holding the handle and no reference to the object, so it
  // does not keep the object alive.
  void *up = reinterpret_cast<void *>(uintptr_t(obj->handle().bits()));
  if (!push_tagged_instance(v, gui_object_tag(), up, &release_gui_object))
    bsplus_push_instance_failed(CLASS_NAME);
}

bool is_gui_object_instance(HBRINSELVM v, BSInteger idx)
{
  return has_arg(v, idx) && bsplus_is_instance_of(v, idx, gui_object_tag());
}

// Any value that is not a VxGuiObject instance gives an empty handle without raising an error;
// callers that must tell this from a deleted object check the type first.
GuiObjectHandle get_gui_object_handle(HBRINSELVM v, BSInteger idx)
{
  if (!is_gui_object_instance(v, idx))
    return GuiObjectHandle{};
  return handle_from_up(bsplus_get_instance_ptr(v, idx));
}

Object *get_gui_object(HBRINSELVM v, BSInteger idx) { return vxgui::resolve(get_gui_object_handle(v, idx)); }

// Needs an initialised VM, and must run before the first push_gui_object, which finds the class
// through the table filled here.
void register_gui_object_bindings()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  BSInteger top = bs_gettop(v);
  BrinselObject cls;
  if (!bsplus_create_class(v, cls, gui_object_tag(), CLASS_NAME, nullptr))
    VX_FATAL("exception: BrinselError(_T(\"could not create class \" \"%s\"))", CLASS_NAME);
  BrinselObject key;
  // The same integer that push_tagged_instance builds from the tag; the two must match or
  // instances cannot be created.
  key.assignInt(BSInteger(intptr_t(gui_object_tag())));
  BrinselVM::GetClassTypeTable()->setValueByKey(key, cls);
  for (const Method &m : METHODS)
    BrinselVM::CreateFunctionInTable(cls, m.fn, m.name, "*");

  int count = 0;
  const GuiPropIdConstant *consts = gui_propid_constants(count);
  bs_pushconsttable(v);
  char name[64];
  for (int i = 0; i < count; i++)
  {
    // The suffix "TEXT" becomes the constant VXGUI_PROPID_TEXT, which scripts use as in
    // obj[VXGUI_PROPID_TEXT].
    snprintf(name, sizeof(name), "VXGUI_PROPID_%s", consts[i].suffix);
    bs_pushstring(v, name, -1);
    bs_pushinteger(v, consts[i].value);
    // With the name and the value on top, the constant table is third from the top, hence -3.
    bs_newslot(v, -3, BSFalse);
  }
  // Drops the constant table, which stayed on the stack through the loop.
  bs_settop(v, top);

  BrinselObject table = BrinselVM::CreateTable();
  BrinselVM::CreateFunctionInTable(table, propid_add, "add_name_id", "*");
  BrinselVM::CreateFunctionInTable(table, propid_get, "get_name_id", "*");
  BrinselVM::GetRootTable()->setValue("vxgui_propid", table);
  bs_settop(v, top);
}
