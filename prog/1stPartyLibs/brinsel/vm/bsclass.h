#pragma once
// Classes and instances. A class keeps its members in one name table that its instances
// also use as their delegate; each name maps to a member index saying field (a default
// value copied into every instance) or method (shared). Metamethods have 18 slots of their
// own. The first instance locks the class and its bases against new fields.
#include "bsobject.h"
#include "bsvector.h"

// Member indices: the index in bits 0..23, and one kind bit.
constexpr BSInteger BS_MEMBER_METHOD = 0x01000000;
constexpr BSInteger BS_MEMBER_FIELD = 0x02000000;
constexpr BSInteger BS_MEMBER_INDEX_MASK = 0x00FFFFFF;

inline bool bs_ismethod(const HBSOBJECT &o) { return (o._val.integer & BS_MEMBER_METHOD) != 0; }
inline bool bs_isfield(const HBSOBJECT &o) { return (o._val.integer & BS_MEMBER_FIELD) != 0; }
inline BSInteger bs_member_idx(const HBSOBJECT &o) { return o._val.integer & BS_MEMBER_INDEX_MASK; }
inline HBSOBJECT bs_make_method_idx(BSInteger i)
{
  HBSOBJECT o;
  o._type = OT_INTEGER;
  o._val.integer = i | BS_MEMBER_METHOD;
  return o;
}
inline HBSOBJECT bs_make_field_idx(BSInteger i)
{
  HBSOBJECT o;
  o._type = OT_INTEGER;
  o._val.integer = i | BS_MEMBER_FIELD;
  return o;
}

class BSClass final : public BSCollectable
{
public:
  BSTable *_members;        // owning: name -> member index
  BSClass *_base;           // owning, or null
  BSObjectPtrVec _defaults; // one per field
  BSObjectPtrVec _methods;  // one per method or static member
  BSObjectPtr _metamethods[MT_LAST];
  BSUserPointer _typetag = nullptr;
  BSRELEASEHOOK _hook = nullptr; // called with (type tag, 0) when the class is freed
  bool _locked = false;
  BSInteger _constructoridx = -1;
  BSInteger _udsize = 0; // native bytes appended to every instance
  // Unique in the shared state and never 0, so a member cache that names it stays right
  // for as long as the class lives (a member's index never changes); no cache matches a
  // finalized class.
  BSUnsignedInteger _serial;
  static constexpr BSUnsignedInteger FINALIZED_SERIAL = ~BSUnsignedInteger(0);

  // A new class; with a base, a copy of everything the base has (not its tag or hook).
  static BSClass *Create(BSSharedState *ss, BSClass *base);
  // False for a new field on a locked class.
  bool NewSlot(BSSharedState *ss, const HBSOBJECT &key, const HBSOBJECT &val, bool bstatic);
  bool Get(const HBSOBJECT &key, BSObjectPtr &val);
  BSInteger Next(const HBSOBJECT &refpos, BSObjectPtr &outkey, BSObjectPtr &outval);
  // A new instance; the constructor is not called. Locks the class and its bases.
  BSInstance *CreateInstance();
  void Lock();

  void Release() override;
  BSObjectType GetType() override { return OT_CLASS; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  // Made only through Create, in pooled memory.
  BSClass(BSSharedState *ss, BSClass *base);
  ~BSClass() override;
};

class BSInstance final : public BSDelegable
{
public:
  // _delegate is the class's member table, not owned (the class keeps it alive).
  BSClass *_class;                      // owning
  BSUserPointer _userpointer = nullptr; // the user-data area when the class has one
  BSRELEASEHOOK _hook = nullptr;        // called with (user pointer, 0) before freeing
  BSAllocPools *_pools;
  BSUnsignedInteger _memsize;
  BSObjectPtr _values[1]; // one per field of the class at creation; more follow inline

  static BSUnsignedInteger AllocSize(BSUnsignedInteger nfields, BSInteger udsize);
  // A copy with the same class and field values (the user-data bytes are not copied).
  BSInstance *Clone(BSSharedState *ss);
  bool Get(const HBSOBJECT &key, BSObjectPtr &val);
  bool InstanceOf(BSClass *cls) const;
  BSUserPointer UserDataArea() { return reinterpret_cast<char *>(this) + _memsize - BSUnsignedInteger(_class->_udsize); }

  // The class's metamethod slot; the member table is not consulted.
  bool GetMetaMethod(BSVM *v, BSMetaMethod mm, BSObjectPtr &res) override;
  // May survive: a release hook that stores a new reference keeps the instance alive.
  void Release() override;
  BSObjectType GetType() override { return OT_INSTANCE; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  // Made only through Create (or CreateInstance and Clone), in pooled memory.
  BSInstance(BSSharedState *ss, BSClass *c, BSUnsignedInteger memsize);
  BSInstance(BSSharedState *ss, BSInstance *c, BSUnsignedInteger memsize);
  ~BSInstance() override;
};
