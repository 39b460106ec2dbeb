#pragma once
// The opcodes of the running code beyond the instruction set (BSFunctionProto::Prepare
// makes them): each marks the first instruction of a common pair and does both in one step
// of the loop when the operands are the usual ones, or only the first when not (the second
// then runs as it is, in its own place). A few mark one instruction that carries more
// there. Stored code never reaches them: its opcodes 64 and above become PX_NOP.
#include "bsopcodes.h"

enum BSPreparedOp : uint8_t
{
  // LOAD_INT r, k then an operation of R(x) and R(r) (x != r) into any register.
  PX_LOADK_ADD = BS_OPCODE_COUNT,
  PX_LOADK_SUB,
  PX_LOADK_MUL,
  PX_LOADK_DIV, // k is neither 0 nor -1
  PX_LOADK_MOD, // k > 0
  PX_LOADK_AND,
  PX_LOADK_OR,
  PX_LOADK_XOR,
  PX_LOADK_SHL,
  PX_LOADK_SHR,
  PX_LOADK_USHR,
  // LOAD_INT r, k then COMPARE_JUMP of R(x) (x != r) against R(r), by its comparison code.
  PX_LOADK_JGT,
  PX_LOADK_JGE,
  PX_LOADK_JLT,
  PX_LOADK_JLE,
  // LOAD_FLOAT r, f then ADD, SUB, MUL or DIV (f neither 0 nor NaN) of R(x) (x != r) and R(r).
  PX_LOADF_ADD,
  PX_LOADF_SUB,
  PX_LOADF_MUL,
  PX_LOADF_DIV,
  // LOAD_FLOAT r, f then COMPARE_JUMP of R(x) (x != r) against R(r).
  PX_LOADF_JGT,
  PX_LOADF_JGE,
  PX_LOADF_JLT,
  PX_LOADF_JLE,
  // LOAD_CALLEE then MOVE: the callee and the `this` of a call of the running function.
  PX_CALLEE_MOVE,
  // LOCAL_POST_INC (FORLOOP) or LOCAL_INC (INCLOOP) of a counter, then the JUMP back to the
  // loop's condition, which compares that counter: against LOAD_INT u, k just before it (K)
  // or a register (R); _LT: with the code <.
  PX_FORLOOP_K,
  PX_FORLOOP_R,
  PX_INCLOOP_K,
  PX_INCLOOP_R,
  PX_INCLOOP_K_LT,
  PX_INCLOOP_R_LT,
  // GET_LITERAL and PREPARE_CALL_LITERAL with a member cache: B holds the literal index in
  // its low 16 bits and the cache index above them.
  PX_GETK_CACHED,
  PX_PREPCALLK_CACHED,
  // A call of the running function with one integer argument computed from a constant, as
  // the compiler writes f(x + k) and f(x - k) inside f: LOAD_CALLEE r; MOVE r+1, s;
  // LOAD_INT r+2, k; ADD or SUB r+2, r+2 (the constant), x; CALL r, r, r+1, 2. The load, the
  // move, the argument and the frame's entry are one step.
  PX_SELFCALL_ADD,
  PX_SELFCALL_SUB,
  PX_NOP = 255,
};

constexpr int32_t PX_LITERAL_MASK = 0xFFFF;
inline int32_t px_literal(const BSInstruction &i) { return i.B & PX_LITERAL_MASK; }
inline uint32_t px_cache(const BSInstruction &i) { return uint32_t(i.B) >> 16; }
