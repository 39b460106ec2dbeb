#pragma once
// Values and heap-object roots: the owning handle BSObjectPtr, the reference-counted root
// BSRefCounted, the collectable and delegable bases, weak references, type names, and the key
// hash and equality shared by tables and the reference table.
//
// Counts are intrusive and not atomic: a VM family is used by one thread at a time.
#include <brinsel.h>
#include <stdint.h>
#include <type_traits>

inline uint32_t bs_raw_type(BSObjectType t) { return uint32_t(t) & BS_RT_MASK; }
inline bool bs_is_refcounted(BSObjectType t) { return (uint32_t(t) & BSOBJECT_REF_COUNTED) != 0; }

// The type name of a tag (its low 24 bits decide), null when they are no type bit.
const BSChar *GetTypeName(BSObjectType type);
const BSChar *GetTypeName(const HBSOBJECT &obj);

// Bit 31 of a count is the collector's mark flag.
constexpr BSUnsignedInteger BS_GC_MARK = 0x80000000u;
// Bit 30: the object's release waits in its shared state's queue.
constexpr BSUnsignedInteger BS_RELEASE_QUEUED = 0x40000000u;

// Root of every heap object. Virtual slot order: 0 destructor, 1 deleting destructor,
// 2 Release.
class BSRefCounted
{
public:
  BSUnsignedInteger _refcount = 0;
  BSWeakRef *_weakref = nullptr; // not owning; null until first asked for

  BSRefCounted() = default;
  BSRefCounted(const BSRefCounted &) = delete;
  BSRefCounted &operator=(const BSRefCounted &) = delete;
  // Clears the weak reference, so it reads null from now on.
  virtual ~BSRefCounted();
  // Destroys the object and returns its memory to the pools with its allocation size.
  virtual void Release() = 0;

  // This object's one weak reference, made on first request from the given pools; the
  // caller takes the reference it keeps.
  BSWeakRef *GetWeakRef(BSAllocPools *pools, BSObjectType type);
};

inline void bs_addref(BSRefCounted *p) { p->_refcount++; }
inline void bs_decref(BSRefCounted *p)
{
  if (--p->_refcount == 0)
    p->Release();
}
inline void bs_addref(const HBSOBJECT &o)
{
  if (bs_is_refcounted(o._type))
    o._val.refCounted->_refcount++;
}
inline void bs_decref(BSObjectType t, BSRefCounted *p)
{
  if (bs_is_refcounted(t))
    bs_decref(p);
}

// Replaces an owning pointer: the new object is referenced first and the old one dropped
// last, so putting back the same object never frees it.
template <class T>
inline void bs_set_owned(T *&field, std::type_identity_t<T> *p)
{
  if (p)
    bs_addref(p);
  T *old = field;
  field = p;
  if (old)
    bs_decref(old);
}

// Maps a heap class to its tag, so BSObjectPtr can be made from any of their pointers.
template <class T>
struct BSTagOf;
#define BS_DECLARE_TAG(cls, tag)               \
  template <>                                  \
  struct BSTagOf<cls>                          \
  {                                            \
    static constexpr BSObjectType value = tag; \
  }
BS_DECLARE_TAG(BSString, OT_STRING);
BS_DECLARE_TAG(BSTable, OT_TABLE);
BS_DECLARE_TAG(BSArray, OT_ARRAY);
BS_DECLARE_TAG(BSUserData, OT_USERDATA);
BS_DECLARE_TAG(BSClosure, OT_CLOSURE);
BS_DECLARE_TAG(BSNativeClosure, OT_NATIVECLOSURE);
BS_DECLARE_TAG(BSGenerator, OT_GENERATOR);
BS_DECLARE_TAG(BSVM, OT_THREAD);
BS_DECLARE_TAG(BSFunctionProto, OT_FUNCPROTO);
BS_DECLARE_TAG(BSClass, OT_CLASS);
BS_DECLARE_TAG(BSInstance, OT_INSTANCE);
BS_DECLARE_TAG(BSWeakRef, OT_WEAKREF);
BS_DECLARE_TAG(BSOuter, OT_OUTER);
#undef BS_DECLARE_TAG

// The owning handle: holds one reference whenever its tag has the reference-counted bit.
struct BSObjectPtr : HBSOBJECT
{
  BSObjectPtr()
  {
    _type = OT_NULL;
    _val.raw = 0;
  }
  BSObjectPtr(const BSObjectPtr &o)
  {
    _type = o._type;
    _val = o._val;
    bs_addref(*this);
  }
  BSObjectPtr(BSObjectPtr &&o) noexcept
  {
    _type = o._type;
    _val = o._val;
    o._type = OT_NULL;
    o._val.raw = 0;
  }
  BSObjectPtr(const HBSOBJECT &o)
  {
    _type = o._type;
    _val = o._val;
    bs_addref(*this);
  }
  explicit BSObjectPtr(BSInteger i)
  {
    _type = OT_INTEGER;
    _val.integer = i;
  }
  explicit BSObjectPtr(int i) : BSObjectPtr(BSInteger(i)) {}
  explicit BSObjectPtr(BSFloat f)
  {
    _type = OT_FLOAT;
    _val.raw = 0;
    _val.flt = f;
  }
  explicit BSObjectPtr(bool b)
  {
    _type = OT_BOOL;
    _val.integer = b ? 1 : 0;
  }
  explicit BSObjectPtr(BSUserPointer p)
  {
    _type = OT_USERPOINTER;
    _val.userPointer = p;
  }
  // Any heap class; a null pointer gives null.
  template <class T, BSObjectType TAG = BSTagOf<T>::value>
  BSObjectPtr(T *p)
  {
    if (!p)
    {
      _type = OT_NULL;
      _val.raw = 0;
      return;
    }
    _type = TAG;
    _val.refCounted = static_cast<BSRefCounted *>(p);
    _val.refCounted->_refcount++;
  }
  ~BSObjectPtr() { bs_decref(_type, _val.refCounted); }

  // New referent first, old one dropped last: assigning an object to a handle that holds the
  // last reference to the same object never frees it.
  BSObjectPtr &operator=(const HBSOBJECT &o)
  {
    BSObjectType oldt = _type;
    BSRefCounted *oldp = _val.refCounted;
    _type = o._type;
    _val = o._val;
    bs_addref(*this);
    bs_decref(oldt, oldp);
    return *this;
  }
  BSObjectPtr &operator=(const BSObjectPtr &o) { return *this = static_cast<const HBSOBJECT &>(o); }
  BSObjectPtr &operator=(BSObjectPtr &&o) noexcept
  {
    if (this == &o)
      return *this;
    BSObjectType oldt = _type;
    BSRefCounted *oldp = _val.refCounted;
    _type = o._type;
    _val = o._val;
    o._type = OT_NULL;
    o._val.raw = 0;
    bs_decref(oldt, oldp);
    return *this;
  }
  BSObjectPtr &operator=(BSInteger i) { return setScalar(OT_INTEGER, BSRawObjectVal(i)); }
  BSObjectPtr &operator=(int i) { return *this = BSInteger(i); }
  BSObjectPtr &operator=(BSFloat f)
  {
    BSObjectValue v;
    v.raw = 0;
    v.flt = f;
    return setScalar(OT_FLOAT, v.raw);
  }
  BSObjectPtr &operator=(bool b) { return setScalar(OT_BOOL, b ? 1 : 0); }
  BSObjectPtr &operator=(BSUserPointer p) { return setScalar(OT_USERPOINTER, BSRawObjectVal(uintptr_t(p))); }
  template <class T, BSObjectType TAG = BSTagOf<T>::value>
  BSObjectPtr &operator=(T *p)
  {
    BSObjectType oldt = _type;
    BSRefCounted *oldp = _val.refCounted;
    if (p)
    {
      _type = TAG;
      _val.refCounted = static_cast<BSRefCounted *>(p);
      _val.refCounted->_refcount++;
    }
    else
    {
      _type = OT_NULL;
      _val.raw = 0;
    }
    bs_decref(oldt, oldp);
    return *this;
  }

  // Drops the reference and leaves null.
  void Null() { setScalar(OT_NULL, 0); }

private:
  BSObjectPtr &setScalar(BSObjectType t, BSRawObjectVal raw)
  {
    BSObjectType oldt = _type;
    BSRefCounted *oldp = _val.refCounted;
    _type = t;
    _val.raw = raw;
    bs_decref(oldt, oldp);
    return *this;
  }
};
static_assert(sizeof(BSObjectPtr) == 16, "owning handles are 16 bytes");

// Accessors: the tag must already have been tested.
inline BSObjectType bs_type(const HBSOBJECT &o) { return o._type; }
inline bool bs_isnull(const HBSOBJECT &o) { return o._type == OT_NULL; }
inline BSInteger bs_integer(const HBSOBJECT &o) { return o._val.integer; }
inline BSFloat bs_float(const HBSOBJECT &o) { return o._val.flt; }
inline bool bs_bool(const HBSOBJECT &o) { return o._val.integer != 0; }
inline BSUserPointer bs_userpointer(const HBSOBJECT &o) { return o._val.userPointer; }
inline BSString *bs_string(const HBSOBJECT &o) { return o._val.string; }
inline BSTable *bs_table(const HBSOBJECT &o) { return o._val.table; }
inline BSArray *bs_array(const HBSOBJECT &o) { return o._val.array; }
inline BSUserData *bs_userdata(const HBSOBJECT &o) { return o._val.userData; }
inline BSClosure *bs_closure(const HBSOBJECT &o) { return o._val.closure; }
inline BSNativeClosure *bs_nativeclosure(const HBSOBJECT &o) { return o._val.nativeClosure; }
inline BSGenerator *bs_generator(const HBSOBJECT &o) { return o._val.generator; }
inline BSVM *bs_thread(const HBSOBJECT &o) { return o._val.thread; }
inline BSFunctionProto *bs_funcproto(const HBSOBJECT &o) { return o._val.proto; }
inline BSClass *bs_class(const HBSOBJECT &o) { return o._val.klass; }
inline BSInstance *bs_instance(const HBSOBJECT &o) { return o._val.instance; }
inline BSWeakRef *bs_weakref(const HBSOBJECT &o) { return o._val.weakRef; }
inline BSOuter *bs_outer(const HBSOBJECT &o) { return o._val.outer; }
inline BSRefCounted *bs_refcounted(const HBSOBJECT &o) { return o._val.refCounted; }

// A null handle that owns nothing, for "no value" results.
extern const HBSOBJECT bs_null_object;

// Metamethod numbers: the order of the shared state's metamethod names and of every class's
// metamethod slots.
enum BSMetaMethod
{
  MT_ADD = 0,
  MT_SUB = 1,
  MT_MUL = 2,
  MT_DIV = 3,
  MT_UNM = 4,
  MT_MODULO = 5,
  MT_SET = 6,
  MT_GET = 7,
  MT_TYPEOF = 8,
  MT_NEXTI = 9,
  MT_CMP = 10,
  MT_CALL = 11,
  MT_CLONED = 12,
  MT_NEWSLOT = 13,
  MT_DELSLOT = 14,
  MT_TOSTRING = 15,
  MT_NEWMEMBER = 16,
  MT_INHERITED = 17,
  MT_LAST = 18
};

// Root of every kind the collector traces. Virtual slots continue: 3 GetType, 4 Mark,
// 5 Finalize. The constructor links the object at the front of its shared state's chain; the
// destructor unlinks it unless it is marked (then it sits on the collector's chain).
class BSCollectable : public BSRefCounted
{
public:
  BSCollectable *_next = nullptr;
  BSCollectable *_prev = nullptr;
  BSSharedState *_sharedstate;

  explicit BSCollectable(BSSharedState *ss);
  ~BSCollectable() override;
  virtual BSObjectType GetType() = 0;
  // Marks this object and what it references, then moves it from the shared state's chain
  // to the given chain.
  virtual void Mark(BSCollectable **chain) = 0;
  // Drops every reference the object holds and leaves a valid empty object.
  virtual void Finalize() = 0;

  bool IsMarked() const { return (_refcount & BS_GC_MARK) != 0; }
  // Sets the mark flag; false when it was set already.
  bool SetMark()
  {
    if (IsMarked())
      return false;
    _refcount |= BS_GC_MARK;
    return true;
  }
  // Clears the mark; also clears bits 32 to 63 of the count.
  void UnMark() { _refcount &= 0x7FFFFFFFu; }
  // Moves a just-marked object from its shared state's chain to the collector's chain.
  void MoveToChain(BSCollectable **chain);

  static void AddToChain(BSCollectable **chain, BSCollectable *c);
  static void RemoveFromChain(BSCollectable **chain, BSCollectable *c);
};

// A collectable with a delegate table; slot 6 GetMetaMethod.
class BSDelegable : public BSCollectable
{
public:
  BSTable *_delegate = nullptr; // owning, may be null

  explicit BSDelegable(BSSharedState *ss) : BSCollectable(ss) {}
  // Looks the metamethod's name up in the delegate itself (not the delegate's delegates).
  virtual bool GetMetaMethod(BSVM *v, BSMetaMethod mm, BSObjectPtr &res);
  // False, with nothing changed, when the table's delegate chain leads back to this object.
  bool SetDelegate(BSTable *t);
};

// The one weak reference of an object: reads the target while it lives, null after.
class BSWeakRef final : public BSRefCounted
{
public:
  HBSOBJECT _obj; // the target's tag and pointer, not owning
  BSAllocPools *_pools;

  explicit BSWeakRef(BSAllocPools *pools) : _pools(pools)
  {
    _obj._type = OT_NULL;
    _obj._val.raw = 0;
  }
  void Release() override;
};

// Reads through a weak reference: the target while it lives, else null; other values as
// they are.
inline const HBSOBJECT &bs_resolve_weakref(const HBSOBJECT &o) { return o._type == OT_WEAKREF ? o._val.weakRef->_obj : o; }

// Key hash of tables and the reference table; the bucket is hash & (buckets - 1).
// Strings use their cached hash, so this needs the string's layout and lives in bsstring.h
// (HashObj); here is everything else.
inline BSHash bs_hash_float_key(BSFloat f)
{
  // Truncated toward zero; NaN and values outside the 64-bit range share INT64_MIN.
  if (f >= -9223372036854775808.0f && f < 9223372036854775808.0f)
    return BSHash(BSInteger(f));
  return BSHash(INT64_MIN);
}

// Two keys are one key when tags and all 64 payload bits are equal.
inline bool bs_same_key(const HBSOBJECT &a, const HBSOBJECT &b) { return a._type == b._type && a._val.raw == b._val.raw; }
