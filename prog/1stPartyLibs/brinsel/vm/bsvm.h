#pragma once
// One script VM, which is also one script thread: a value stack of registers, call-frame
// records, exception traps and a few registers, over a shared state. The interpreter's
// operations (calls, frames, the execute loop) build on this state.
#include "bsclosure.h"
#include "bsobject.h"
#include "bsopcodes.h"
#include "bsvector.h"

class BSGenerator;

// One call frame.
struct CallInfo
{
  const BSInstruction *_ip = nullptr; // next instruction (script frames)
  BSObjectPtr *_literals = nullptr;
  BSObjectPtr _closure;
  BSGenerator *_generator = nullptr;
  int32_t _etraps = 0;
  int32_t _prevstkbase = 0; // this frame's base minus the caller's
  int32_t _prevtop = 0;     // the caller's top minus the caller's base, at entry
  int32_t _target = -1;     // caller register receiving the result; -1 none
  int32_t _ncalls = 0;      // 1, plus one per tail call folded in
  BSBool _root = BSFalse;   // entered from outside the loop
};

// One try block.
struct BSExceptionTrap
{
  BSInteger _stackbase = 0;
  BSInteger _stacksize = 0;
  const BSInstruction *_ip = nullptr; // the handler
  BSInteger _extarget = 0;            // register receiving the error

  BSExceptionTrap() = default;
  BSExceptionTrap(BSInteger stackbase, BSInteger stacksize, const BSInstruction *ip, BSInteger extarget) :
    _stackbase(stackbase), _stacksize(stacksize), _ip(ip), _extarget(extarget)
  {}
};

enum ExecutionType
{
  ET_CALL = 0,
  ET_RESUME_GENERATOR = 1,
  ET_RESUME_VM = 2,
  ET_RESUME_THROW_VM = 3,
};

constexpr BSInteger MAX_NATIVE_CALLS = 100;
constexpr BSInteger MIN_STACK_OVERHEAD = 15;

// Interpreter constants: lookup flags, the self index that disables the root fallback, and
// the answers of the fallback lookups.
constexpr BSUnsignedInteger GET_RAW = 1;
constexpr BSUnsignedInteger GET_NO_ERROR = 2;
constexpr BSUnsignedInteger GET_NO_DEFAULT_DELEGATE = 4;
constexpr BSInteger NO_ROOT_FALLBACK = 666;
enum
{
  FALLBACK_OK = 0,
  FALLBACK_NO_MATCH = 1,
  FALLBACK_ERROR = 2,
};
// A script that recurses deeper than this many stack slots gets "stack overflow".
constexpr BSInteger BS_MAX_STACK_SLOTS = 1000000;
// Slots beyond that bound kept for the error handler, so an overflow is always reported.
constexpr BSInteger BS_ERROR_HANDLER_SLOTS = 10000;
// Nested delegate lookups beyond this depth fail with "stack overflow".
constexpr BSInteger BS_MAX_NESTED_LOOKUPS = 1000;

class BSVM final : public BSCollectable
{
public:
  BSObjectPtrVec _stack;
  BSInteger _top = 0;
  BSInteger _stackbase = 0;
  BSOuter *_openouters = nullptr; // highest stack slot first
  BSObjectPtr _roottable;
  BSObjectPtr _lasterror;
  BSObjectPtr _errorhandler;
  bool _debughook = false;
  BSDEBUGHOOK _debughook_native = nullptr;
  BSObjectPtr _debughook_closure;
  BSObjectPtr temp_reg;
  CallInfo *_callsstack = nullptr;
  BSInteger _callsstacksize = 0;
  BSInteger _alloccallsstacksize = 0;
  BSVector<CallInfo> _callstackdata;
  BSVector<BSExceptionTrap> _etraps;
  CallInfo *ci = nullptr;
  BSUserPointer _foreignptr = nullptr;
  BSInteger _nnativecalls = 0;
  // The depth _nnativecalls may reach. The threads of a family share one native stack: a
  // thread entered from another runs on the levels its caller left (thread calls and
  // wake-ups set it for their duration), so recursion through threads ends in "Native stack
  // overflow" too.
  BSInteger _nativelimit = MAX_NATIVE_CALLS;
  // The slots the stack may grow to; raised by the reserve while the error handler runs.
  BSInteger _maxslots = BS_MAX_STACK_SLOTS;
  BSInteger _nmetamethodscall = 0;
  BSRELEASEHOOK _releasehook = nullptr;
  BSBool _suspended = BSFalse;
  BSBool _suspended_root = BSFalse;
  BSInteger _suspended_target = -1;
  BSInteger _suspended_traps = -1;
  BSVector<BSChar *> _sourcenames;

  explicit BSVM(BSSharedState *ss);
  // A stack of stacksize nulls and four call-frame records; without a friend a new root
  // table, with one (a thread) the friend's root table, error handler and debug hooks.
  bool Init(BSVM *friendvm, BSInteger stacksize);

  // The VM's single copy of a source file name (null counts as empty).
  const BSChar *InternSourceName(const BSChar *name);

  // Stack access by absolute index; Push relies on the spare slots above the top.
  void Push(const HBSOBJECT &o) { _stack[BSUnsignedInteger(_top++)] = o; }
  void PushNull() { _stack[BSUnsignedInteger(_top++)].Null(); }
  void Pop() { _stack[BSUnsignedInteger(--_top)].Null(); }
  void Pop(BSInteger n)
  {
    // Top down, each slot emptied before its value is released.
    BSObjectPtr *p = _stack._data + _top, *end = p - n;
    _top -= n;
    while (p != end)
      (--p)->Null();
  }
  BSObjectPtr &Top() { return _stack[BSUnsignedInteger(_top - 1)]; }
  BSObjectPtr &PopGet() { return _stack[BSUnsignedInteger(--_top)]; }
  BSObjectPtr &GetUp(BSInteger n) { return _stack[BSUnsignedInteger(_top + n)]; }
  BSObjectPtr &GetAt(BSInteger n) { return _stack[BSUnsignedInteger(n)]; }

  // Frames. A tail call reuses the current record. The stack grows geometrically when
  // fewer than MIN_STACK_OVERHEAD slots stay free above the new top; inside a metamethod it
  // may not move, and the entry fails with nothing entered.
  bool EnterFrame(BSInteger newbase, BSInteger newtop, bool tailcall);
  // The common entry: a free frame record and the spare slots already there. False when
  // either is missing, with nothing changed (EnterFrame then does the rest).
  bool EnterFrameInPlace(BSInteger newbase, BSInteger newtop);
  // Takes the next frame record (there must be one) for a fresh frame at newbase.
  void PushFrameRecord(BSInteger newbase);
  // Leaves the current frame: closes its outers and releases the references of the slots
  // above the caller's top. Scalars stay behind; no reader looks above the top before
  // writing, and only references must not outlive a frame.
  void LeaveFrame();
  void GrowCallStack();
  // Closes every open outer at or above the stack index.
  void CloseOuters(BSInteger stackidx);
  // Points the open outers at their slots after the stack storage moved.
  void RelocateOuters();
  // Reports a debug event ('l', 'c', 'r') of the running script frame.
  void CallDebugHook(BSInteger type, BSInteger forcedline = 0);

  // Sets the last error to a formatted message (the text is built in the scratch pad).
  void Raise_Error(const BSChar *fmt, ...);
  void Raise_Error(const HBSOBJECT &desc) { _lasterror = desc; }

  // ---- The interpreter: calls, the execute loop, value and member operations ----
  // Calls. Each answers true on success; on failure _lasterror holds the error.
  bool Call(BSObjectPtr &closure, BSInteger nparams, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror);
  // Inline in bsinterp.h: a plain script call enters its frame there, ExecuteGeneral does
  // every other kind of entry.
  bool Execute(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror,
    ExecutionType et = ET_CALL);
  // Execute for an outres the caller knows lies outside the stack (a local of its own).
  template <bool OUTRES_OFF_STACK>
  bool ExecuteTo(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror,
    ExecutionType et = ET_CALL);
  bool ExecuteGeneral(BSObjectPtr &closure, BSInteger nargs, BSInteger stackbase, BSObjectPtr &outres, BSBool raiseerror,
    ExecutionType et);
  // The loop itself, over the frames Execute entered; traps counts their try blocks.
  bool RunLoop(BSObjectPtr &outres, BSBool raiseerror, BSInteger traps, bool throwfirst);
  // RunLoop for an outres that may lie in the stack, which can move while the loop runs
  // (inline in bsinterp.h; RunLoopToSlot delivers by index then).
  bool RunLoopTo(BSObjectPtr &outres, BSBool raiseerror, BSInteger traps, bool throwfirst);
  bool RunLoopToSlot(BSUnsignedInteger slot, BSBool raiseerror, BSInteger traps, bool throwfirst);
  bool StartCall(BSClosure *closure, BSInteger target, BSInteger nargs, BSInteger stackbase, bool tailcall);
  bool CallNative(BSNativeClosure *nclosure, BSInteger nargs, BSInteger newbase, BSObjectPtr &retval, int32_t target,
    bool &suspend, bool &tailcall, bool rootcall = false);
  // The end of a native call whose function answered a negative value: a tail call, a
  // suspension (its result taken as for a value) or a failure (the frame left).
  bool NativeFlagResult(BSInteger ret, BSObjectPtr &retval, bool &suspend, bool &tailcall);
  bool TailCall(BSClosure *closure, BSInteger parambase, BSInteger nparams);
  // True when the frame left was a root frame.
  bool Return(BSInteger marker, BSInteger reg, BSObjectPtr &retval);
  bool CallMetaMethod(BSObjectPtr &closure, BSInteger nparams, BSObjectPtr &outres);
  void CallErrorHandler(BSObjectPtr &error);
  void FindOuter(BSObjectPtr &target, BSInteger slot);
  bool MakeClosure(BSObjectPtr &target, BSFunctionProto *func);
  BSRESULT Suspend();

  // Arithmetic, comparison and conversion.
  bool ArithOp(BSInteger op, BSObjectPtr &target, const BSObjectPtr &a, const BSObjectPtr &b);
  bool ArithMetaMethod(BSInteger op, const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target);
  bool StringCat(const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target);
  bool BitwiseOp(BSInteger code, BSObjectPtr &target, const BSObjectPtr &a, const BSObjectPtr &b);
  bool NegOp(BSObjectPtr &target, const BSObjectPtr &a);
  bool ObjCmp(const BSObjectPtr &a, const BSObjectPtr &b, BSInteger &result);
  bool CompareOp(BSInteger code, const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target);
  static bool IsEqual(const HBSOBJECT &a, const HBSOBJECT &b, bool &result);
  static bool IsFalse(const HBSOBJECT &o);
  bool ToString(const BSObjectPtr &o, BSObjectPtr &result);
  bool TypeOf(const BSObjectPtr &o, BSObjectPtr &result);

  // Member access, iteration, cloning and classes.
  bool Get(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest, BSUnsignedInteger flags, BSInteger selfidx);
  int FallBackGet(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest);
  bool InvokeDefaultDelegate(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &dest);
  bool Set(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, BSInteger selfidx);
  int FallBackSet(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val);
  bool NewSlot(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, bool bstatic);
  bool NewSlotA(const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &val, bool bstatic, bool raw);
  bool DeleteSlot(const BSObjectPtr &self, const BSObjectPtr &key, BSObjectPtr &res);
  bool Clone(const BSObjectPtr &self, BSObjectPtr &target);
  bool ForeachStep(const BSObjectPtr &o1, BSObjectPtr &o2, BSObjectPtr &o3, BSObjectPtr &o4, BSInteger exitpos, int &jump);
  bool DerefInc(BSInteger op, BSObjectPtr &target, const BSObjectPtr &self, const BSObjectPtr &key, const BSObjectPtr &incr,
    bool postfix, BSInteger selfidx, bool noconcat = false);
  bool MakeClass(BSObjectPtr &target, const BSObjectPtr *base);
  void CreateClassInstance(BSClass *theclass, BSObjectPtr &inst, BSObjectPtr &constructor);
  bool GetVarTrace(const HBSOBJECT &self, const HBSOBJECT &key, BSChar *buf, int bufsize);

  // Run-time error messages.
  void Raise_IdxError(const HBSOBJECT &key);
  void Raise_CompareError(const HBSOBJECT &a, const HBSOBJECT &b);
  void Raise_ParamTypeError(BSInteger nparam, BSInteger typemask, BSInteger type);
  BSObjectPtr PrintObjVal(const HBSOBJECT &o);

  // Depth of delegate lookups in progress: a long delegate chain ends in "stack overflow"
  // rather than exhausting the native stack.
  BSInteger _nlookups = 0;

  void Release() override;
  BSObjectType GetType() override { return OT_THREAD; }
  void Mark(BSCollectable **chain) override;
  // Runs the release hook once, closes the open outers and drops every value it holds.
  void Finalize() override;

  ~BSVM() override;

private:
  void CloseAllOuters();
};

[[gnu::always_inline]] inline void BSVM::PushFrameRecord(BSInteger newbase)
{
  CallInfo *nci = &_callsstack[_callsstacksize++];
  nci->_prevstkbase = int32_t(newbase - _stackbase);
  nci->_prevtop = int32_t(_top - _stackbase);
  nci->_etraps = 0;
  nci->_ncalls = 1;
  nci->_generator = nullptr;
  nci->_root = BSFalse;
  ci = nci;
}

[[gnu::always_inline]] inline bool BSVM::EnterFrameInPlace(BSInteger newbase, BSInteger newtop)
{
  if (_callsstacksize >= _alloccallsstacksize || newtop + MIN_STACK_OVERHEAD > BSInteger(_stack._size))
    return false;
  PushFrameRecord(newbase);
  _stackbase = newbase;
  _top = newtop;
  return true;
}

[[gnu::always_inline]] inline void BSVM::LeaveFrame()
{
  CallInfo *c = ci;
  BSInteger oldtop = _top, oldbase = _stackbase;
  _stackbase = oldbase - c->_prevstkbase;
  _top = _stackbase + c->_prevtop;
  ci = --_callsstacksize ? c - 1 : nullptr;
  // the record holds the frame's closure; dropped here, inline (this is every call's exit)
  BSObjectType clt = c->_closure._type;
  BSRefCounted *cl = c->_closure._val.refCounted;
  c->_closure._type = OT_NULL;
  c->_closure._val.raw = 0;
  if (bs_is_refcounted(clt) && --cl->_refcount == 0)
    cl->Release();
  if (_openouters && _openouters->_index >= oldbase)
    CloseOuters(oldbase);
  if (oldtop >= BSInteger(_stack._size))
    oldtop = BSInteger(_stack._size) - 1;
  for (BSObjectPtr *from = _stack._data + _top, *to = _stack._data + oldtop; from <= to; from++)
    if (bs_is_refcounted(from->_type))
      from->Null();
}
