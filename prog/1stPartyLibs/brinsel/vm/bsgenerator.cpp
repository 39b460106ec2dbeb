// Generators: saving a suspended frame and entering it again.
#include "bsgenerator.h"
#include "bsclosure.h"
#include "bsstate.h"

// Moves a generator's frame off the VM stack at a yield and back onto it at a resume. Yield copies
// the slots, call record and traps into the object, with trap positions made relative to the
// frame; Resume enters a frame at the VM's current top and adds the new base. A new generator
// counts as running, so Yield has to save a frame before Resume will accept it, and after that the
// two alternate until Kill.
BSGenerator::BSGenerator(BSSharedState *ss, BSClosure *closure) :
  BSCollectable(ss), _closure(closure), _stack(ss->_pools), _etraps(ss->_pools)
{}

BSGenerator::~BSGenerator() = default;

BSGenerator *BSGenerator::Create(BSSharedState *ss, BSClosure *closure)
{
  return bs_new<BSGenerator>(ss->_pools, ss, closure);
}

void BSGenerator::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  bs_delete(_sharedstate->_pools, this);
}

bool BSGenerator::Yield(BSVM *v, BSInteger target)
{
  if (_state == eSuspended)
  {
    v->Raise_Error("internal vm error, yielding dead generator");
    return false;
  }
  if (_state == eDead)
  {
    v->Raise_Error("internal vm error, yielding a dead generator");
    return false;
  }
  BSInteger size = v->_top - v->_stackbase;
  // Slots from target up are dropped, yet the saved frame keeps its full size. With size 8 and
  // target 5, slots 1 to 4 are copied and slots 5 to 7 come back null.
  if (target > size)
    target = size;
  _stack.resize(BSUnsignedInteger(size));
  if (size > 0)
  {
    // `this` is held weakly, so a suspended generator does not keep it alive
    BSObjectPtr &self = v->_stack[BSUnsignedInteger(v->_stackbase)];
    if (bs_is_refcounted(self._type))
      _stack[0] = bs_refcounted(self)->GetWeakRef(_sharedstate->_pools, self._type);
    else
      _stack[0] = self;
  }
  for (BSInteger n = 1; n < target; n++)
    _stack[BSUnsignedInteger(n)] = v->_stack[BSUnsignedInteger(v->_stackbase + n)];
  for (BSInteger n = 0; n < size; n++)
    v->_stack[BSUnsignedInteger(v->_stackbase + n)].Null();

  _ci = *v->ci;
  _ci._generator = nullptr;
  // Popping reverses the traps, and Resume pops them again, which restores the nesting order. A
  // trap size of 52 in a frame based at 40 is stored as 12 and becomes 112 at base 100.
  for (int32_t i = 0; i < _ci._etraps; i++)
  {
    BSExceptionTrap t = v->_etraps.top();
    v->_etraps.pop_back();
    t._stackbase -= v->_stackbase;
    t._stacksize -= v->_stackbase;
    _etraps.push_back(t);
  }
  _state = eSuspended;
  return true;
}

bool BSGenerator::Resume(BSVM *v, BSObjectPtr &dest)
{
  if (_state == eDead)
  {
    v->Raise_Error("resuming dead generator");
    return false;
  }
  if (_state == eRunning)
  {
    v->Raise_Error("resuming active generator");
    return false;
  }
  BSInteger size = BSInteger(_stack.size());
  // dest lives in the VM stack, which entering the frame may move
  BSInteger target = BSInteger(&dest - &v->_stack[0]) - v->_stackbase;
  BSInteger newbase = v->_top;
  // Nothing in the generator has changed yet, so if this fails it stays suspended with its frame
  // intact.
  if (!v->EnterFrame(newbase, newbase + size, false))
    return false;
  v->ci->_generator = this;
  v->ci->_target = int32_t(target);
  v->ci->_closure = _ci._closure;
  v->ci->_ip = _ci._ip;
  v->ci->_literals = _ci._literals;
  v->ci->_ncalls = _ci._ncalls;
  v->ci->_etraps = _ci._etraps;
  // A frame saved while it ran as a root frame (resumed from the host) is not one when a
  // script resumes it; the host's resume marks it again itself.
  v->ci->_root = BSFalse;

  for (int32_t i = 0; i < _ci._etraps; i++)
  {
    BSExceptionTrap t = _etraps.back();
    _etraps.pop_back();
    t._stackbase += newbase;
    t._stacksize += newbase;
    v->_etraps.push_back(t);
  }
  if (size > 0)
  {
    v->_stack[BSUnsignedInteger(newbase)] = bs_resolve_weakref(_stack[0]);
  }
  for (BSInteger n = 1; n < size; n++)
  {
    // The saved copy is cleared so that a running generator does not hold a second reference to
    // its locals.
    v->_stack[BSUnsignedInteger(newbase + n)] = _stack[BSUnsignedInteger(n)];
    _stack[BSUnsignedInteger(n)].Null();
  }
  _state = eRunning;
  if (v->_debughook)
    v->CallDebugHook('c');
  return true;
}

void BSGenerator::Mark(BSCollectable **chain)
{
  if (!SetMark())
    return;
  // Slot 0 may hold a weak reference, which MarkObject does not trace, so a suspended generator
  // does not make its `this` reachable.
  for (BSUnsignedInteger i = 0; i < _stack.size(); i++)
    BSSharedState::MarkObject(_stack[i], chain);
  BSSharedState::MarkObject(_closure, chain);
  MoveToChain(chain);
}
