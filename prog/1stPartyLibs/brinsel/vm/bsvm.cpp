// The VM's state: construction, initialisation and finalisation, the source-name list,
// frames and outers. The execute loop and the calls build on these.
#include "bsvm.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsstate.h"
#include "bstable.h"
#include <string.h>

// Sets up and tears down one script VM and keeps its value stack, frame records and open outers
// consistent as they grow. Init must run before a frame is entered, since it sizes the stack and
// points _callsstack into _callstackdata. Growing either storage can move it, so GrowCallStack
// derives _callsstack and ci anew, and EnterFrame follows a stack resize with RelocateOuters.
// Finalize drops the values held but keeps the storage and source names, which go with the VM
// itself.
BSVM::BSVM(BSSharedState *ss) :
  BSCollectable(ss), _stack(ss->_pools), _callstackdata(ss->_pools), _etraps(ss->_pools), _sourcenames(ss->_pools)
{}

bool BSVM::Init(BSVM *friendvm, BSInteger stacksize)
{
  _stack.resize(BSUnsignedInteger(stacksize));
  _alloccallsstacksize = 4;
  _callstackdata.resize(BSUnsignedInteger(_alloccallsstacksize));
  _callsstack = _callstackdata._data;
  _callsstacksize = 0;
  ci = nullptr;
  _stackbase = 0;
  _top = 0;
  if (!friendvm)
  {
    _roottable = BSTable::Create(_sharedstate, 0);
    bs_register_baselib(this);
  }
  else
  {
    _roottable = friendvm->_roottable;
    _errorhandler = friendvm->_errorhandler;
    _debughook = friendvm->_debughook;
    _debughook_native = friendvm->_debughook_native;
    _debughook_closure = friendvm->_debughook_closure;
  }
  return true;
}

void BSVM::Finalize()
{
  if (_releasehook)
  {
    // Cleared before the call, so a later Finalize, such as the destructor's, does not run the
    // hook again.
    BSRELEASEHOOK hook = _releasehook;
    _releasehook = nullptr;
    hook(_foreignptr, 0);
  }
  // Comes before the stack is emptied, because open outers still refer to its slots.
  CloseOuters(0);
  _roottable.Null();
  _lasterror.Null();
  _errorhandler.Null();
  _debughook = false;
  _debughook_native = nullptr;
  _debughook_closure.Null();
  temp_reg.Null();
  // the records stay allocated (a VM held from outside may run again); none is active
  for (BSUnsignedInteger i = 0; i < _callstackdata.size(); i++)
    _callstackdata[i]._closure.Null();
  _callsstacksize = 0;
  ci = nullptr;
  for (BSUnsignedInteger i = 0; i < _stack.size(); i++)
    _stack[i].Null();
}

BSVM::~BSVM()
{
  Finalize();
  for (BSUnsignedInteger i = 0; i < _sourcenames.size(); i++)
    delete[] _sourcenames[i];
}

void BSVM::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  bs_delete(_sharedstate->_pools, this);
}

void BSVM::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  BSSharedState::MarkObject(_lasterror, chain);
  BSSharedState::MarkObject(_errorhandler, chain);
  BSSharedState::MarkObject(_debughook_closure, chain);
  BSSharedState::MarkObject(_roottable, chain);
  BSSharedState::MarkObject(temp_reg, chain);
  for (BSUnsignedInteger i = 0; i < _stack.size(); i++)
    BSSharedState::MarkObject(_stack[i], chain);
  // LeaveFrame empties a record's closure, so marking stops at the active count.
  for (BSInteger i = 0; i < _callsstacksize; i++)
    BSSharedState::MarkObject(_callsstack[i]._closure, chain);
  MoveToChain(chain);
}

const BSChar *BSVM::InternSourceName(const BSChar *name)
{
  // Prototypes keep the pointer: the root VM's list lives as long as the family, so a
  // prototype made on a thread keeps a valid name after the thread is gone.
  BSVM *owner = this;
  if (_sharedstate->_rootvm._type == OT_THREAD)
    owner = bs_thread(_sharedstate->_rootvm);
  if (!name)
    name = "";
  // Compares contents, newest first; the test precedes the decrement, so a list of 3 is tried at
  // 2, 1, 0 and an empty one not at all.
  for (BSUnsignedInteger i = owner->_sourcenames.size(); i-- > 0;)
    if (strcmp(owner->_sourcenames[i], name) == 0)
      return owner->_sourcenames[i];
  size_t len = strlen(name);
  BSChar *copy = new BSChar[len + 1];
  memcpy(copy, name, len + 1);
  owner->_sourcenames.push_back(copy);
  return copy;
}

bool BSVM::EnterFrame(BSInteger newbase, BSInteger newtop, bool tailcall)
{
  BSInteger oldbase = _stackbase, oldtop = _top;
  if (!tailcall)
  {
    if (_callsstacksize == _alloccallsstacksize)
      GrowCallStack();
    // Must precede the new _stackbase and _top: the record stores distances from the caller's.
    // With base 10, top 18 and newbase 15 it keeps 5 and 8, from which LeaveFrame restores both.
    PushFrameRecord(newbase);
  }
  else
    ci->_ncalls++;
  _stackbase = newbase;
  _top = newtop;
  if (BSUnsignedInteger(newtop + MIN_STACK_OVERHEAD) > _stack.size())
  {
    if (_nmetamethodscall || newtop + 60 > _maxslots)
    {
      if (_nmetamethodscall)
        Raise_Error("stack overflow, cannot resize stack while in a metamethod");
      else
        Raise_Error("stack overflow");
      // nothing stays entered
      _stackbase = oldbase;
      _top = oldtop;
      if (tailcall)
        ci->_ncalls--;
      else
      {
        _callsstacksize--;
        ci = _callsstacksize ? &_callsstack[_callsstacksize - 1] : nullptr;
      }
      return false;
    }
    // geometric growth keeps deep recursion linear
    BSUnsignedInteger need = BSUnsignedInteger(newtop + 60);
    // With 1024 slots and newtop 1010, need is 1070 and doubling wins with 2048; with 16 slots and
    // newtop 10, need wins with 70.
    BSUnsignedInteger doubled = _stack.size() * 2;
    _stack.resize(need > doubled ? need : doubled);
    RelocateOuters();
  }
  return true;
}

void BSVM::GrowCallStack()
{
  BSInteger newsize = _alloccallsstacksize * 2;
  _callstackdata.resize(BSUnsignedInteger(newsize));
  _callsstack = _callstackdata._data;
  _alloccallsstacksize = newsize;
  ci = _callsstacksize ? &_callsstack[_callsstacksize - 1] : nullptr;
}

void BSVM::CloseOuters(BSInteger stackidx)
{
  // The list runs from the highest slot down, so the first outer below stackidx ends the walk:
  // outers at 9, 6 and 2 with stackidx 6 leave only 2 open.
  while (_openouters && _openouters->_index >= stackidx)
  {
    BSOuter *o = _openouters;
    o->Close();
    // Unlinked before the decref, which may destroy o.
    _openouters = o->_next;
    o->_next = nullptr;
    bs_decref(o);
  }
}

void BSVM::RelocateOuters()
{
  for (BSOuter *o = _openouters; o; o = o->_next)
    o->_slot = &_stack[BSUnsignedInteger(o->_index)];
}

void BSVM::CallDebugHook(BSInteger type, BSInteger forcedline)
{
  if (!ci || ci->_closure._type != OT_CLOSURE)
    return;
  _debughook = false; // the hook's own code is not reported
  if (_debughook_native)
  {
    BSFunctionProto *f = bs_closure(ci->_closure)->_function;
    const BSChar *src = f->_sourcename._type == OT_STRING ? bs_stringval(f->_sourcename) : nullptr;
    const BSChar *fname = f->_name._type == OT_STRING ? bs_stringval(f->_name) : nullptr;
    BSInteger line = forcedline ? forcedline : f->GetLine(ci->_ip);
    _debughook_native(this, type, src, line, fname);
  }
  else if (_debughook_closure._type != OT_NULL)
  {
    BSFunctionProto *f = bs_closure(ci->_closure)->_function;
    // The local handle keeps the closure referenced even if _debughook_closure is replaced during
    // the call.
    BSObjectPtr hook(_debughook_closure);
    BSInteger line = forcedline ? forcedline : f->GetLine(ci->_ip);
    // These five pushes form the argument window: with _top at 20 they fill 20 to 24, Call gets
    // base 25 - 5 = 20, and Pop(5) brings _top back to 20.
    Push(_roottable);
    Push(BSObjectPtr(type));
    Push(f->_sourcename);
    Push(BSObjectPtr(line));
    Push(f->_name);
    BSObjectPtr res;
    Call(hook, 5, _top - 5, res, BSFalse);
    Pop(5);
  }
  _debughook = true;
}
