#pragma once
// A generator: the frame of a suspended generator function (its live slots, its call
// record and its try blocks) kept between a yield and the next resume. `this` is held
// weakly while suspended.
#include "bsobject.h"
#include "bsvector.h"
#include "bsvm.h"

class BSGenerator final : public BSCollectable
{
public:
  enum State
  {
    eRunning = 0,
    eSuspended = 1,
    eDead = 2
  };

  BSObjectPtr _closure;
  BSObjectPtrVec _stack;
  CallInfo _ci; // its closure handle owns; its generator field stays null
  BSVector<BSExceptionTrap> _etraps;
  State _state = eRunning;

  static BSGenerator *Create(BSSharedState *ss, BSClosure *closure);
  // Saves the running frame (target size slots; slot 0 weakly) and suspends.
  bool Yield(BSVM *v, BSInteger target);
  // Enters a new frame at the VM's top holding the saved slots and traps.
  bool Resume(BSVM *v, BSObjectPtr &dest);
  void Kill()
  {
    _state = eDead;
    _stack.resize(0);
    _closure.Null();
  }

  void Release() override;
  BSObjectType GetType() override { return OT_GENERATOR; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override
  {
    _stack.resize(0);
    _closure.Null();
  }

  // Made only through Create, in pooled memory.
  BSGenerator(BSSharedState *ss, BSClosure *closure);
  ~BSGenerator() override;
};
