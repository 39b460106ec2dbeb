// The handler table: handler texts resolved to script functions, the call with the declared
// parameters and its reports, and the calls raised under a scene's lock, run after it.
#include <vxGUIBs/vxGuiBsHandlers.h>
#include <vxGUIBs/vxGuiBsObject.h>
#include "internal/guiBsCall.h"
#include "internal/guiBsScene.h"

#include <brinselVM.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_critSec.h>
#include <vxGUI/vxGuiIds.h>
#include <vxGUI/vxGuiScene.h>

#include <stdio.h>
#include <string.h>

using vxgui::Object;
using vxgui::ObjGuard;

namespace
{
// The id text of an object for the log, "<null>" without one.
const char *id_of(const Object *obj)
{
  const char *id = obj ? obj->finalProps().getStr(vxgui::PROP_ID) : nullptr;
  return id ? id : "<null>";
}
} // namespace

namespace vxguibs
{
bool holds_scene_lock(vxgui::ObjScene &scene)
{
  // A recursive lock: taking it again succeeds at once for its owner, and the depth then tells
  // whether it was held before. Another thread's lock is not ours.
  if (!try_enter_critical_section(&scene.sceneLock))
    return false;
  const bool held = scene.sceneLock.getLockCount() > 1;
  leave_critical_section(&scene.sceneLock);
  return held;
}

bool HandlerTable::resolve(const char *text, const BrinselObject &handlers, BrinselFunction &out)
{
  if (!text)
    return false;
  BrinselObject table;
  const char *name = text;
  std::string head;
  if (text[0] == ':' && text[1] == ':')
  {
    BrinselObject *root = BrinselVM::GetRootTable();
    if (!root)
      return false;
    table = *root;
    name = text + 2;
    if (const char *dot = strchr(name, '.'))
    {
      head.assign(name, size_t(dot - name));
      table = root->getValue(head.c_str());
      name = dot + 1;
    }
  }
  else
    table = handlers;
  if (table.isNull())
    return false;
  BrinselObject fn = table.getValue(name);
  if (HBRINSELVM v = BrinselVM::GetVMPtr())
    bs_reseterror(v);
  if (fn.isNull())
    return false;
  out.vm = BrinselVM::GetVMPtr();
  out.thisObject = table;
  out.function = fn;
  return true;
}

bool HandlerTable::resolveOrReport(const char *text, const BrinselObject &handlers, BrinselFunction &out)
{
  if (resolve(text, handlers, out))
    return true;
  char msg[600];
  snprintf(msg, sizeof(msg), "Missing function '%s'", text ? text : "");
  report(msg);
  return false;
}

void HandlerTable::call(const BrinselFunction &func, Object *obj, int initializer, const char *text,
  const char *handler_text)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  if (!v)
  {
    logerr("BrinselVM::GetVMPtr()=NULL in callHandlerFunc(%s, %s)", handler_text, text);
    return;
  }
  BSInteger top = bs_gettop(v);
  bs_pushobject(v, func.function.handle());
  bs_pushobject(v, func.thisObject.handle());
  BSInteger nparams = 0, nfree = 0;
  if (bs_gettype(v, -2) != OT_CLOSURE || BS_FAILED(bs_getclosureinfo(v, -2, &nparams, &nfree)))
  {
    logdbg("incorrect type of call handler func %s, object = %p, id = %s", handler_text, obj, id_of(obj));
    bs_settop(v, top);
    return;
  }
  if (nparams < 1 || nparams > 4)
  {
    char msg[600];
    snprintf(msg, sizeof(msg), "Callback function must have not more than 3 parameters. callHandlerFunc(%s, %s)",
      handler_text, text);
    bs_settop(v, top);
    report(msg);
    return;
  }
  // The handler may destroy the object: the messages after the call look at it through its
  // handle.
  const ObjGuard guard(obj);
  if (nparams >= 2)
    push_gui_object(v, obj);
  if (nparams >= 3)
    bs_pushinteger(v, initializer);
  if (nparams >= 4)
    bs_pushstring(v, text ? text : "", -1);
  GuiBusy busy;
  if (BS_FAILED(bs_call(v, nparams, BSFalse, BSTrue)))
  {
    Object *alive = guard.alive() ? obj : nullptr;
    logdbg("failed to call handler func %s, object = %p, id = %s", handler_text, obj, id_of(alive));
  }
  bs_settop(v, top);
}

void HandlerTable::bind(const char *name, const BrinselFunction &func)
{
  if (name)
    names[name] = func;
}

const BrinselFunction *HandlerTable::find(const char *name) const
{
  if (!name)
    return nullptr;
  auto it = names.find(name);
  return it == names.end() ? nullptr : &it->second;
}

void HandlerTable::clear()
{
  names.clear();
  raised.clear();
}

void HandlerTable::raise(vxgui::ObjScene *scene, Object *obj, Call call)
{
  if (!scene && obj)
    scene = obj->scene;
  if (!scene || !holds_scene_lock(*scene))
  {
    call(obj);
    return;
  }
  raised.push_back(Raised{vxgui::handle_of(obj), obj != nullptr, std::move(call)});
}

void HandlerTable::runRaised()
{
  // One at a time from the front: a call may raise more, run a nested runRaised or clear the
  // table, and the order stays the order raised.
  while (!raised.empty())
  {
    Raised r = std::move(raised.front());
    raised.pop_front();
    Object *obj = r.hasObject ? vxgui::resolve(r.object) : nullptr;
    if (r.hasObject && !obj)
      continue;
    r.call(obj);
  }
}
} // namespace vxguibs
