#pragma once
// Script value handles of the binding library: each keeps one value of one VM alive for as
// long as it holds its reference. The module manager and the localization registration hold
// their tables through them. A handle must be destroyed while its VM exists.
#include <brinsel.h>

namespace Bsbind
{
class Object
{
public:
  Object();
  // Takes the value with a reference of its own (nothing for values without a count).
  Object(HBRINSELVM vm, const HBSOBJECT &value);
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  Object(Object &&o) noexcept;
  Object &operator=(Object &&o) noexcept;
  virtual ~Object();

  virtual HBSOBJECT getObject() const { return obj; }
  virtual HBSOBJECT &getObjectRef() { return obj; }

  HBRINSELVM getVM() const { return vm; }
  bool isNull() const { return obj._type == OT_NULL; }
  BSObjectType getType() const { return obj._type; }
  // Pushes the value on its VM's stack.
  void push() const;
  // Drops the reference; the handle becomes empty.
  void release();

protected:
  // Takes the value at the stack top with a reference (the stack is left as it is).
  void takeTop();

  HBRINSELVM vm = nullptr;
  HBSOBJECT obj;
  bool releaseOnDestroy = true;
};

class TableBase : public Object
{
public:
  using Object::Object;
  // The slot's value (bs_tryget, or bs_tryrawget when raw), or an empty handle; no script
  // error either way and the stack is left as found.
  Object getSlot(const char *name, bool raw = false) const;
};

class Table : public TableBase
{
public:
  explicit Table(HBRINSELVM vm);
};

class RootTable : public TableBase
{
public:
  explicit RootTable(HBRINSELVM vm);
};

class ArrayBase : public Object
{
public:
  using Object::Object;
};

class Array : public ArrayBase
{
public:
  Array(HBRINSELVM vm, BSInteger size);
};
} // namespace Bsbind
