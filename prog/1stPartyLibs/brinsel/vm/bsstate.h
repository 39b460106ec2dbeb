#pragma once
// What a VM and all its threads share: pools, string table, registry and constants,
// metamethod names, default delegates, native references (RefTable), the chain of live
// collectable objects with the tracing collector for cycles, host callbacks and a scratch
// buffer. Used by one thread at a time; nothing is locked.
#include "bsobject.h"
#include "bsstring.h"
#include "bsvector.h"

// References held by native code (bs_addref / bs_release): an owning entry per object with
// a count. Buckets and nodes are one block, buckets first; it never shrinks.
struct RefTable
{
  struct RefNode
  {
    BSObjectPtr obj;
    BSUnsignedInteger refs;
    RefNode *next; // chain, or free list
  };

  BSUnsignedInteger _numofslots = 0;
  BSUnsignedInteger _slotused = 0;
  RefNode *_nodes = nullptr;
  RefNode *_freelist = nullptr;
  RefNode **_buckets = nullptr;
  BSAllocPools *_pools;

  explicit RefTable(BSAllocPools *pools);
  ~RefTable();
  RefTable(const RefTable &) = delete;
  RefTable &operator=(const RefTable &) = delete;

  void AddRef(const HBSOBJECT &obj);
  // True when the count reached 0 and the entry went (the object is then released).
  bool Release(const HBSOBJECT &obj);
  // Enters an absent object with count 0 (which keeps it alive until the family closes).
  BSUnsignedInteger GetRefCount(const HBSOBJECT &obj);
  void Mark(BSCollectable **chain);
  void Finalize();

private:
  RefNode *Get(const HBSOBJECT &obj, bool add);
  void AllocNodes(BSUnsignedInteger size);
  void Resize(BSUnsignedInteger size);
  RefNode *Add(const HBSOBJECT &obj, BSHash mainpos);
};

// Order of the default delegates.
enum BSDefaultDelegate
{
  BS_DELEGATE_TABLE = 0,
  BS_DELEGATE_ARRAY,
  BS_DELEGATE_STRING,
  BS_DELEGATE_NUMBER,
  BS_DELEGATE_GENERATOR,
  BS_DELEGATE_CLOSURE,
  BS_DELEGATE_THREAD,
  BS_DELEGATE_CLASS,
  BS_DELEGATE_INSTANCE,
  BS_DELEGATE_WEAKREF,
  BS_DELEGATE_USERDATA,
  BS_DELEGATE_COUNT
};

constexpr int BS_SYSTEM_STRING_COUNT = 15;

struct BSSharedState
{
  BSAllocPools *_pools;
  BSObjectPtrVec _metamethodnames; // the 18 names by metamethod number
  BSObjectPtr _metamethodmap;      // table: name -> number
  BSObjectPtrVec _systemstrings;   // the 15 type names, kept alive
  BSStringTable *_strings = nullptr;
  RefTable _refs;
  BSObjectPtr _registry;
  BSObjectPtr _consts;
  BSObjectPtr _constructorname;    // "constructor"
  BSCollectable *_chain = nullptr; // every live collectable object
  BSObjectPtr _rootvm;
  BSObjectPtr _delegates[BS_DELEGATE_COUNT];
  BSCOMPILERERROR _compilererrorhandler = nullptr;
  BSPRINTFUNCTION _printfunc = nullptr;
  BSPRINTFUNCTION _errorfunc = nullptr;
  bool _debuginfo = false;
  bool _notifyallexceptions = false;
  bool _exprlineinfo = false;
  BSUnsignedInteger _defaultlangfeatures = 0;
  BSUserPointer _foreignptr = nullptr;
  BSRELEASEHOOK _releasehook = nullptr;
  BSChar *_scratchpad = nullptr;
  BSInteger _scratchpadsize = 0;
  // Releases that wait for the running ones to finish, so freeing a long chain of objects
  // never nests deeper than BS_RELEASE_NESTING on the native stack (BeginRelease,
  // DrainReleases).
  BSVector<BSCollectable *> _releasequeue;
  BSInteger _releasedepth = 0; // releases running, nested in one another
  // The serial of the last class made; member caches know a class by its serial.
  BSUnsignedInteger _classserials = 0;
  // Objects the collector found but has not traced yet, so marking a long chain never
  // nests on the native stack either.
  BSVector<BSCollectable *> _graystack;
#ifdef BS_STEP_BOUND
  // Fuzz builds only: instructions the VMs of this family may still run. At 0 each further
  // instruction raises "step bound reached", so a script that would run on without end stops.
  BSInteger _stepsleft = INT64_MAX;
#endif

  explicit BSSharedState(BSAllocPools *pools);
  // Releases everything the family holds (bs_close), breaking cycles first.
  ~BSSharedState();
  BSSharedState(const BSSharedState &) = delete;
  BSSharedState &operator=(const BSSharedState &) = delete;

  void Init();
  // At least size bytes (size > 0): grows to 1.5 times the request, halves when 32 times
  // larger; the content is kept either way.
  BSChar *GetScratchPad(BSInteger size);
  BSInteger GetMetaMethodIdxByName(const HBSOBJECT &name);
  BSObjectPtr &DefaultDelegate(BSDefaultDelegate d) { return _delegates[d]; }

  // The collector: frees unreachable objects and answers how many its walk visited.
  BSInteger CollectGarbage(BSVM *vm);
  // Pushes an array of the unreachable objects (or null) and answers their number.
  BSInteger ResurrectUnreachable(BSVM *vm);
  // Queues a collectable value for tracing (nothing for other values and marked objects).
  static void MarkObject(const HBSOBJECT &o, BSCollectable **chain);
  static void MarkLater(BSCollectable *c)
  {
    if (!c->IsMarked())
      c->_sharedstate->_graystack.push_back(c);
  }
  // Marks the roots and everything reachable from them.
  void RunMark(BSCollectable **chain);

  // The start of a collectable's release: false when it must wait in the queue. Releases
  // set off by one run nested up to a small depth (most objects hold few others); deeper
  // ones are queued, and the outermost release drains the queue as it ends (EndRelease).
  static constexpr BSInteger BS_RELEASE_NESTING = 32;
  bool BeginRelease(BSCollectable *c)
  {
    if (__builtin_expect(_releasedepth < BS_RELEASE_NESTING, 1))
    {
      _releasedepth++;
      return true;
    }
    // The flag keeps the count from reaching 0 again while the object waits, so a value
    // that takes and drops a reference to it (a release hook) cannot queue it twice.
    c->_refcount |= BS_RELEASE_QUEUED;
    _releasequeue.push_back(c);
    return false;
  }
  void EndRelease()
  {
    if (--_releasedepth == 0 && __builtin_expect(_releasequeue._size != 0, 0))
      DrainReleases();
  }
  void DrainReleases();

private:
  // Finalizes and drops every object of the collector chain; the number visited.
  BSInteger FinalizeChain();
};

// Every collectable's Release opens one: a release queued for later returns at once, and the
// outermost one drains the queue after its object is gone.
class BSReleaseScope
{
public:
  explicit BSReleaseScope(BSCollectable *c) : _ss(c->_sharedstate), _now(_ss->BeginRelease(c)) {}
  ~BSReleaseScope()
  {
    if (_now)
      _ss->EndRelease();
  }
  BSReleaseScope(const BSReleaseScope &) = delete;
  BSReleaseScope &operator=(const BSReleaseScope &) = delete;
  bool Later() const { return !_now; }

private:
  BSSharedState *_ss;
  bool _now;
};

// Appends one raw-type mask per parameter; false on a character outside the mask letters
// or on a text that ends right after a '|'.
bool CompileTypemask(BSVector<BSInteger> &res, const BSChar *typemask);
// A table of native closures made from a registration list; null when a type mask fails.
BSTable *CreateDefaultDelegate(BSSharedState *ss, const BSRegFunction *funcz);

// Registration lists of the default delegates, filled by the base library.
extern const BSRegFunction bs_table_delegate_funcz[];
extern const BSRegFunction bs_array_delegate_funcz[];
extern const BSRegFunction bs_string_delegate_funcz[];
extern const BSRegFunction bs_number_delegate_funcz[];
extern const BSRegFunction bs_closure_delegate_funcz[];
extern const BSRegFunction bs_generator_delegate_funcz[];
extern const BSRegFunction bs_thread_delegate_funcz[];
extern const BSRegFunction bs_class_delegate_funcz[];
extern const BSRegFunction bs_instance_delegate_funcz[];
extern const BSRegFunction bs_weakref_delegate_funcz[];
extern const BSRegFunction bs_userdata_delegate_funcz[];
