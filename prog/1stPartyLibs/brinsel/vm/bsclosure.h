#pragma once
// Function values: script closures (a prototype with its outer and default values, which
// live in the same block as the closure), native closures (a native function with free
// variables and parameter checks) and outers (a captured local variable).
#include "bsobject.h"
#include "bsvector.h"

class BSClosure final : public BSCollectable
{
public:
  BSWeakRef *_environment = nullptr; // the object bound as `this`, weakly; or null
  BSWeakRef *_root;                  // the root table global names resolve in; always set
  BSClass *_base = nullptr;          // owning: the class whose method this is, for `base` calls
  BSFunctionProto *_function;        // owning
  BSObjectPtr *_outers;              // one per outer variable of the prototype, behind the closure
  BSObjectPtr *_defaults;            // one per default parameter, behind the outer values

  // A closure of the prototype from the shared state's pools; root is referenced.
  static BSClosure *Create(BSSharedState *ss, BSFunctionProto *func, BSWeakRef *root);
  // Same prototype and root; environment, outer and default values copied; base left null.
  BSClosure *Clone();
  void SetRoot(BSWeakRef *r);
  void SetEnv(BSWeakRef *e);
  void SetBase(BSClass *b);

  // Writes and reads the closure stream (prototype inside a head and a tail); false with the
  // error raised on the VM.
  bool Save(BSVM *v, BSUserPointer up, BSWRITEFUNC write);
  static bool Load(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &ret);

  void Release() override;
  BSObjectType GetType() override { return OT_CLOSURE; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  static BSUnsignedInteger AllocSize(BSInteger nouters, BSInteger ndefaults);

  // Made only through Create, in pooled memory.
  BSClosure(BSSharedState *ss, BSFunctionProto *func, BSWeakRef *root);
  ~BSClosure() override;
};

class BSNativeClosure final : public BSCollectable
{
public:
  BSInteger _paramscheck = 0;     // 0 no check, n exactly n, -n at least n (with `this`)
  BSVector<BSInteger> _typemasks; // one raw-type mask per parameter; -1 any type
  BSObjectPtr *_outers;           // the free variables, behind the object
  BSUnsignedInteger _nouters;
  BSWeakRef *_environment = nullptr;
  BSFUNCTION _function;
  BSObjectPtr _name; // a string, or null

  static BSNativeClosure *Create(BSSharedState *ss, BSFUNCTION func, BSInteger nouters);
  // Same function and outer count; environment, name, outer values, masks and check copied.
  BSNativeClosure *Clone();
  void SetEnv(BSWeakRef *e);

  void Release() override;
  BSObjectType GetType() override { return OT_NATIVECLOSURE; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  static BSUnsignedInteger AllocSize(BSInteger nouters)
  {
    return sizeof(BSNativeClosure) + BSUnsignedInteger(nouters) * sizeof(BSObjectPtr);
  }

  // Made only through Create, in pooled memory.
  BSNativeClosure(BSSharedState *ss, BSFUNCTION func, BSInteger nouters);
  ~BSNativeClosure() override;
};

// A captured local: points at its stack slot while open, at its own value once closed.
class BSOuter final : public BSCollectable
{
public:
  BSObjectPtr *_slot;
  BSInteger _index = 0; // the captured slot's stack index while open
  BSObjectPtr _value;
  BSOuter *_next = nullptr; // the VM's next open outer

  static BSOuter *Create(BSSharedState *ss, BSObjectPtr *outer);
  bool IsClosed() const { return _slot == &_value; }
  // Takes the slot's value and points at its own copy.
  void Close()
  {
    _value = *_slot;
    _slot = &_value;
  }

  void Release() override;
  BSObjectType GetType() override { return OT_OUTER; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override { _value.Null(); }

  // Made only through Create, in pooled memory.
  BSOuter(BSSharedState *ss, BSObjectPtr *outer);
  ~BSOuter() override = default;
};
