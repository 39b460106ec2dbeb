// The handle classes: each made from a fresh value on the VM stack, or from a slot.
#include "bsbind.h"
#include <utility>

namespace Bsbind
{
Object::Object() { bs_resetobject(&obj); }

// A copy of the raw value shares the object with whoever else holds it, so the handle adds its own
// count here for release() to drop later.
Object::Object(HBRINSELVM v, const HBSOBJECT &value) : vm(v), obj(value)
{
  if (vm)
    bs_addref(vm, &obj);
}

Object::Object(Object &&o) noexcept : vm(o.vm), obj(o.obj), releaseOnDestroy(o.releaseOnDestroy)
{
  bs_resetobject(&o.obj);
  o.vm = nullptr;
}

Object &Object::operator=(Object &&o) noexcept
{
  // Without this check a self-move would release the value and then copy back the emptied handle.
  if (this != &o)
  {
    release();
    vm = o.vm;
    obj = o.obj;
    releaseOnDestroy = o.releaseOnDestroy;
    bs_resetobject(&o.obj);
    o.vm = nullptr;
  }
  return *this;
}

Object::~Object() { release(); }

void Object::release()
{
  if (releaseOnDestroy && vm)
    bs_release(vm, &obj);
  // Clearing the value and the flag makes a second release() do nothing; a later move assignment
  // brings the source's flag with it.
  bs_resetobject(&obj);
  releaseOnDestroy = false;
}

void Object::push() const { bs_pushobject(vm, obj); }

void Object::takeTop()
{
  // Overwrites obj without releasing it, so the handle must be empty; the reference is taken
  // before the callers pop the value.
  bs_getstackobj(vm, -1, &obj);
  bs_addref(vm, &obj);
  releaseOnDestroy = true;
}

Object TableBase::getSlot(const char *name, bool raw) const
{
  BSInteger top = bs_gettop(vm);
  bs_pushobject(vm, obj);
  bs_pushstring(vm, name, -1);
  Object r;
  if (BS_SUCCEEDED(raw ? bs_tryrawget(vm, -2) : bs_tryget(vm, -2)))
  {
    HBSOBJECT h;
    bs_getstackobj(vm, -1, &h);
    // The handle takes its reference while the value is still on the stack, before bs_settop drops
    // it.
    r = Object(vm, h);
  }
  bs_settop(vm, top);
  return r;
}

Table::Table(HBRINSELVM v)
{
  vm = v;
  bs_newtable(vm);
  takeTop();
  bs_poptop(vm);
}

RootTable::RootTable(HBRINSELVM v)
{
  vm = v;
  bs_pushroottable(vm);
  takeTop();
  bs_poptop(vm);
}

Array::Array(HBRINSELVM v, BSInteger size)
{
  vm = v;
  bs_newarray(vm, size);
  takeTop();
  bs_poptop(vm);
}
} // namespace Bsbind
