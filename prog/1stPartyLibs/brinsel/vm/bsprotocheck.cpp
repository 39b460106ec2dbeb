// What a closure stream may contain before anything runs it. A stream comes from outside
// (files, caches), so its code is checked against the prototype that holds it: the
// interpreter then never addresses a register outside the frame, a literal, outer or nested
// function that is not there, or an instruction outside the array.
#include "bsfuncproto.h"

namespace
{
// Stack size above which a stream is taken as corrupt: registers are bytes, and no
// compiled function comes near this many parameters.
constexpr BSInteger MAX_STACK_SIZE = 0x10000;

struct CodeCheck
{
  const BSFunctionProto *f;
  BSInteger pc = 0;

  bool reg(BSInteger r) const { return r >= 0 && r < f->_stacksize; }
  bool target(BSInteger r) const { return r == BS_NO_REGISTER || reg(r); }
  // r .. r + n - 1 inside the frame (n may be 0)
  bool regs(BSInteger r, BSInteger n) const { return n <= 0 || (reg(r) && r + n <= f->_stacksize); }
  bool literal(BSInteger k) const { return k >= 0 && k < f->_nliterals; }
  bool outer(BSInteger k) const { return k >= 0 && k < f->_noutervalues; }
  bool function(BSInteger k) const { return k >= 0 && k < f->_nfunctions; }
  // a jump lands on an instruction of the array
  bool jump(BSInteger from, BSInteger off) const
  {
    BSInteger to = from + off;
    return to >= 0 && to < f->_ninstructions;
  }
  bool next(BSInteger off) const { return jump(pc + 1, off); }

  bool instruction(const BSInstruction &i) const
  {
    const BSInteger a = i.A, b = i.B, c = i.C, d = i.D;
    switch (BSOp(i.op))
    {
      case BSOp::LINE: return true;
      case BSOp::LOAD_LITERAL: return reg(a) && literal(b);
      case BSOp::LOAD_INT:
      case BSOp::LOAD_FLOAT:
      case BSOp::LOAD_ROOT:
      case BSOp::LOAD_BOOL:
      case BSOp::GET_BASE:
      case BSOp::LOAD_CALLEE: return reg(a);
      case BSOp::LOAD_LITERAL_PAIR: return reg(a) && literal(b) && reg(c) && literal(d);
      case BSOp::TAIL_CALL:
      case BSOp::CALL:
      case BSOp::NULL_SAFE_CALL: return target(a) && reg(b) && regs(c, d);
      case BSOp::PREPARE_CALL: return reg(a) && reg(b) && reg(c) && reg(d);
      case BSOp::PREPARE_CALL_LITERAL: return reg(a) && literal(b) && reg(c) && reg(d);
      case BSOp::GET_LITERAL: return reg(a) && literal(b) && reg(c);
      case BSOp::MOVE:
      case BSOp::NEGATE:
      case BSOp::NOT:
      case BSOp::BITWISE_NOT:
      case BSOp::CLONE:
      case BSOp::TYPEOF:
      case BSOp::RESUME:
      case BSOp::LOCAL_POST_INC: return reg(a) && reg(b);
      case BSOp::NEW_SLOT:
      case BSOp::SET: return target(a) && reg(b) && reg(c) && reg(d);
      case BSOp::DELETE_SLOT:
      case BSOp::GET:
      case BSOp::ADD:
      case BSOp::SUB:
      case BSOp::MUL:
      case BSOp::DIV:
      case BSOp::MOD:
      case BSOp::BITWISE:
      case BSOp::MEMBER_INC:
      case BSOp::MEMBER_POST_INC:
      case BSOp::COMPARE:
      case BSOp::EXISTS:
      case BSOp::INSTANCEOF: return reg(a) && reg(b) && reg(c);
      case BSOp::EQUAL:
      case BSOp::NOT_EQUAL: return reg(a) && (d ? literal(b) : reg(b)) && reg(c);
      case BSOp::RETURN: return a == BS_NO_REGISTER || reg(b);
      case BSOp::LOAD_NULLS: return regs(a, b);
      case BSOp::MOVE_PAIR: return reg(a) && reg(b) && reg(c) && reg(d);
      case BSOp::JUMP: return next(b);
      case BSOp::COMPARE_JUMP:
      case BSOp::AND_JUMP:
      case BSOp::OR_JUMP:
      case BSOp::NULL_COALESCE_JUMP: return reg(a) && next(b) && reg(c);
      case BSOp::JUMP_IF_FALSE:
      case BSOp::PUSH_TRAP: return reg(a) && next(b);
      case BSOp::SET_OUTER: return target(a) && outer(b) && reg(c);
      case BSOp::GET_OUTER: return reg(a) && outer(b);
      case BSOp::NEW_OBJECT:
        if (!reg(a))
          return false;
        if (d == BS_NEWOBJ_CLASS)
          return b == -1 || reg(b);
        // a literal's size hint counts its members, each at least one instruction
        return b >= 0 && b <= f->_ninstructions;
      case BSOp::ARRAY_APPEND:
        if (!reg(a))
          return false;
        if (c == BS_APPEND_REGISTER)
          return reg(b);
        if (c == BS_APPEND_LITERAL)
          return literal(b);
        return true;
      case BSOp::MEMBER_ARITH: return reg(a) && b >= 0 && reg(b >> 16) && reg(b & 0xFFFF) && reg(c);
      case BSOp::LOCAL_INC: return reg(a) && reg(b);
      // only compared with slot addresses: the frame's own size is a valid bound
      case BSOp::CLOSE_OUTERS: return b >= 0 && b <= f->_stacksize;
      case BSOp::MAKE_CLOSURE: return reg(a) && function(b);
      case BSOp::YIELD: return (a == BS_NO_REGISTER || target(b)) && c <= f->_stacksize;
      // the body starts past the FOREACH_END that follows
      case BSOp::FOREACH: return reg(a) && regs(c, 3) && pc + 2 < f->_ninstructions && next(b);
      case BSOp::FOREACH_END: return reg(a) && jump(pc, b);
      case BSOp::POP_TRAP: return true;
      case BSOp::THROW: return reg(a);
      case BSOp::NEW_MEMBER: return reg(b) && reg(c) && reg(d);
    }
    return true; // 64 and above do nothing
  }
};

bool is_string_or_null(const HBSOBJECT &o) { return o._type == OT_STRING || o._type == OT_NULL; }
} // namespace

bool CheckFunctionProto(const BSFunctionProto *f)
{
  if (f->_stacksize < 0 || f->_stacksize > MAX_STACK_SIZE)
    return false;
  // `this` always comes first, and every parameter lives in the frame
  if (f->_nparameters < 1 || f->_nparameters > f->_stacksize || f->_ndefaultparams > f->_nparameters)
    return false;
  if (!is_string_or_null(f->_sourcename) || !is_string_or_null(f->_name))
    return false;
  for (BSInteger i = 0; i < f->_nparameters; i++)
    if (f->_parameters[i]._type != OT_STRING)
      return false;
  for (BSInteger i = 0; i < f->_nlocalvarinfos; i++)
  {
    const BSLocalVarInfo &l = f->_localvarinfos[i];
    if (l.name._type != OT_STRING || l.pos >= BSUnsignedInteger(f->_stacksize))
      return false;
  }
  for (BSInteger i = 0; i < f->_noutervalues; i++)
  {
    const BSOuterVar &o = f->_outervalues[i];
    if ((o.type != BS_OUTER_LOCAL && o.type != BS_OUTER_OUTER) || o.src._type != OT_INTEGER || o.name._type != OT_STRING)
      return false;
  }
  for (BSInteger i = 0; i < f->_nfunctions; i++)
    if (f->_functions[i]._type != OT_FUNCPROTO || !CheckNestedFunctionProto(bs_funcproto(f->_functions[i]), f))
      return false;

  // the code must end in a transfer, never run off the end of the array
  if (f->_ninstructions < 1)
    return false;
  BSOp last = BSOp(f->_instructions[f->_ninstructions - 1].op);
  if (last != BSOp::RETURN && last != BSOp::JUMP && last != BSOp::THROW)
    return false;
  CodeCheck check{f};
  for (check.pc = 0; check.pc < f->_ninstructions; check.pc++)
    if (!check.instruction(f->_instructions[check.pc]))
      return false;
  return true;
}

bool CheckNestedFunctionProto(const BSFunctionProto *f, const BSFunctionProto *parent)
{
  // captures and default values are read from the parent's frame when the closure is made
  for (BSInteger i = 0; i < f->_noutervalues; i++)
  {
    const BSOuterVar &o = f->_outervalues[i];
    BSInteger src = bs_integer(o.src);
    BSInteger limit = o.type == BS_OUTER_LOCAL ? parent->_stacksize : parent->_noutervalues;
    if (src < 0 || src >= limit)
      return false;
  }
  for (BSInteger i = 0; i < f->_ndefaultparams; i++)
    if (f->_defaultparams[i] < 0 || f->_defaultparams[i] >= parent->_stacksize)
      return false;
  return true;
}
