#pragma once
// The instructions' out-of-line paths: what the execute loop does not handle inline (mixed
// or object operands, metamethods, calls that are not the plain script call, generators).
// Kept out of the loop so that the loop itself holds no owning handles and its state stays
// in registers.
#include "bsinterp.h"

namespace bsexec
{
// What the loop does after an out-of-line path.
enum Step
{
  STEP_FAIL = 0,   // unwind with the last error
  STEP_NEXT = 1,   // the same frame goes on
  STEP_FRAME = 2,  // another frame runs now: reload the loop's state
  STEP_RETURN = 3, // the loop's root frame has finished: outres holds the result
};

// The registers of the running frame.
inline BSObjectPtr *regs(BSVM *v) { return v->_stack._data + v->_stackbase; }

bool arith(BSVM *v, const BSInstruction &i, BSInteger op);
bool bitwise(BSVM *v, const BSInstruction &i);
bool compare(BSVM *v, const BSInstruction &i);
// COMPARE_JUMP through ObjCmp; isfalse receives the truth of the result.
bool compare_jump(BSVM *v, const BSInstruction &i, bool &isfalse);
bool local_inc(BSVM *v, const BSInstruction &i, bool post);
bool negate(BSVM *v, const BSInstruction &i);
bool get(BSVM *v, const BSInstruction &i);
bool prepare_call(BSVM *v, const BSInstruction &i);
bool set(BSVM *v, const BSInstruction &i);
bool new_slot(BSVM *v, const BSInstruction &i);
bool delete_slot(BSVM *v, const BSInstruction &i);
bool exists(BSVM *v, const BSInstruction &i);
bool clone(BSVM *v, const BSInstruction &i);
bool type_of(BSVM *v, const BSInstruction &i);
bool new_member(BSVM *v, const BSInstruction &i);
bool member_arith(BSVM *v, const BSInstruction &i);
bool member_inc(BSVM *v, const BSInstruction &i);
bool make_closure(BSVM *v, const BSInstruction &i);
bool new_class(BSVM *v, const BSInstruction &i);
bool array_append(BSVM *v, const BSInstruction &i);
// Every call the loop does not enter inline, TAIL_CALL included.
Step call(BSVM *v, const BSInstruction &i, BSInteger traps, BSObjectPtr &outres);
// RETURN of a root frame, a generator frame or under a debug hook.
Step ret(BSVM *v, const BSInstruction &i, BSObjectPtr &outres);
Step yield(BSVM *v, const BSInstruction &i, BSInteger &traps, BSObjectPtr &outres);
Step resume(BSVM *v, const BSInstruction &i, BSInteger &traps);
// One FOREACH step; jump receives the step of the running frame's instruction pointer.
Step foreach_step(BSVM *v, const BSInstruction &i, BSInteger &traps, int &jump);
} // namespace bsexec
