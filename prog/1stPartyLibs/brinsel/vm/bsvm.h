#pragma once
// One script VM, which is also one script thread: a value stack of registers, call-frame
// records, exception traps and a few registers, over a shared state. The interpreter's
// operations (calls, frames, the execute loop) build on this state.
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
    for (BSInteger i = 0; i < n; i++)
      Pop();
  }
  BSObjectPtr &Top() { return _stack[BSUnsignedInteger(_top - 1)]; }
  BSObjectPtr &PopGet() { return _stack[BSUnsignedInteger(--_top)]; }
  BSObjectPtr &GetUp(BSInteger n) { return _stack[BSUnsignedInteger(_top + n)]; }
  BSObjectPtr &GetAt(BSInteger n) { return _stack[BSUnsignedInteger(n)]; }

  // Frames. A tail call reuses the current record. The stack grows geometrically when
  // fewer than MIN_STACK_OVERHEAD slots stay free above the new top; inside a metamethod it
  // may not move, and the entry fails with nothing entered.
  bool EnterFrame(BSInteger newbase, BSInteger newtop, bool tailcall);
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

  void Release() override;
  BSObjectType GetType() override { return OT_THREAD; }
  void Mark(BSCollectable **chain) override;
  // Runs the release hook once, closes the open outers and drops every value it holds.
  void Finalize() override;

  ~BSVM() override;

private:
  void CloseAllOuters();
};
