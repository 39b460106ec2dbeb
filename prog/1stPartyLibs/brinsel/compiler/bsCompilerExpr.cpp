// Expressions: assignment forms, the conditional operator, short-circuit and binary
// operators, member access and calls (also null-safe), increments, delete, unary operators,
// literals and name resolution.
#include "internal/bsCompiler.h"

#include <cstring>

void BSCompiler::Expression(int32_t context)
{
  NestingGuard guard(*this);
  int32_t saved_context = expr_context;
  expr_context = context;
  // Only this expression itself is returned, none nested in it.
  bool returned = return_pending;
  return_pending = false;
  if (fs && _ss->_exprlineinfo)
    fs->AddLineInfos(lex.prevtoken == BS_TOKEN_NEWLINE ? lex.lasttokenline : lex.currentline, lineinfo, false);
  // The caller may be in the middle of its own operand, so its state is put aside and restored at
  // the end.
  ExpState saved = es;
  es = ExpState();
  NullCoalesceExp();
  switch (token)
  {
    case '=':
    case TK_NEWSLOT:
    case TK_MINUSEQ:
    case TK_PLUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ:
    {
      // Saved before Lex replaces the token; ds and pos describe the left side, which was parsed
      // without being fetched.
      int64_t op = token;
      int64_t ds = es.etype;
      int64_t pos = es.epos;
      if (ds == EXPR)
        Error("can't assign expression");
      if (ds == BASE)
        Error("'base' cannot be modified");
      Lex();
      // The right side is a full expression, so a = b = c groups as a = (b = c). It gets the same
      // context, which makes an inner '=' subject to the same bans.
      Expression(context);
      switch (op)
      {
        case TK_NEWSLOT:
          if (ds != OBJECT && ds != BASE)
            Error("can't 'create' a local slot");
          EmitDerefOp(OP_NEWSLOT);
          break;
        case '=':
          // Only plain '=' is banned by context: if (a = b) is refused, while a compound form such
          // as a += b does not come through here. Each Error throws, so the cases do not run into
          // one another.
          switch (context)
          {
            case CTX_IF: Error("'=' inside 'if' is forbidden");
            case CTX_SWITCH: Error("'=' inside switch is forbidden");
            case CTX_LOOP: Error("'=' inside loop condition is forbidden");
            case CTX_ARGUMENT: Error("'=' inside function argument is forbidden");
            default: break;
          }
          switch (ds)
          {
            case LOCAL:
            {
              int64_t src = fs->PopTarget();
              // The local's own register stays on the stack as the value of the assignment.
              int64_t dst = fs->TopTarget();
              fs->AddInstruction(OP_MOVE, dst, src);
              break;
            }
            case OBJECT:
            case BASE: EmitDerefOp(OP_SET); break;
            case OUTER:
            {
              // An outer variable left no target of its own, so the new value is the only thing to
              // pop.
              int64_t src = fs->PopTarget();
              int64_t dst = fs->PushTarget();
              fs->AddInstruction(OP_SETOUTER, dst, pos, src);
              break;
            }
          }
          break;
        default: EmitCompoundArith(op, ds, pos); break;
      }
      break;
    }
    case '?':
    {
      Lex();
      // The jump distance is unknown here and is filled in through jzpos once the first branch has
      // been emitted.
      fs->AddInstruction(OP_JZ, fs->PopTarget());
      int64_t jzpos = fs->GetCurrentPos();
      if (returned)
      {
        // The value of each branch is returned where it is computed, as an if with a return
        // in each branch would be: no move into a common register and no jump to one return.
        int64_t firststart = fs->GetCurrentPos() + 1;
        return_pending = true;
        Expression(context);
        EmitReturnValue(firststart, fs->PopTarget());
        // The first branch ends in its own return, so no jump over the second is needed; a false
        // condition lands right behind that return.
        fs->SetInstructionParam(jzpos, 1, fs->GetCurrentPos() - jzpos);
        Expect(':');
        // the second branch's value is left for the return statement
        return_pending = true;
        Expression(context);
        break;
      }
      // Reserved before either branch so that both can put their value in it; it stays on the
      // stack as the result.
      int64_t trg = fs->PushTarget();
      Expression(context);
      int64_t first = fs->PopTarget();
      if (trg != first)
        fs->AddInstruction(OP_MOVE, trg, first);
      int64_t endfirst = fs->GetCurrentPos();
      fs->AddInstruction(OP_JMP, 0, 0);
      int64_t jmppos = fs->GetCurrentPos();
      Expect(':');
      Expression(context);
      int64_t second = fs->PopTarget();
      if (trg != second)
        fs->AddInstruction(OP_MOVE, trg, second);
      // Distances count from the instruction after the jump. With JZ at 10, the first branch
      // ending at 14 and JMP at 15, the JZ distance is 14 - 10 + 1 = 5, which lands on 16, the
      // start of the second branch. If that branch ends at 18, the JMP distance is 3 and lands on
      // 19.
      fs->SetInstructionParam(jmppos, 1, fs->GetCurrentPos() - jmppos);
      fs->SetInstructionParam(jzpos, 1, endfirst - jzpos + 1);
      fs->SnoozeOpt();
      break;
    }
    default: break;
  }
  es = saved;
  expr_context = saved_context;
}

// Every value but the last is dropped from the target stack; the last one is the result.
void BSCompiler::CommaExpr(int32_t context)
{
  for (Expression(context); token == ','; Expression(context))
  {
    fs->PopTarget();
    Lex();
  }
}

// Emits op, which either settles the result from the left operand and jumps, or lets the right
// operand run. Both sides end up in trg. The level passed in is the caller itself, so a || b || c
// groups as a || (b || c) and the callers need only an if, not a loop.
void BSCompiler::ShortCircuitExp(uint8_t op, void (BSCompiler::*level)())
{
  NestingGuard guard(*this);
  int64_t first = fs->PopTarget();
  int64_t trg = fs->PushTarget();
  fs->AddInstruction(op, trg, 0, first, 0);
  int64_t jpos = fs->GetCurrentPos();
  // Happens when the left operand is a local, whose register must not be overwritten by the
  // result.
  if (trg != first)
    fs->AddInstruction(OP_MOVE, trg, first);
  Lex();
  ExpState saved = es;
  es = ExpState();
  (this->*level)();
  // Has to run before es is restored, because it inspects the state of the right operand.
  RefuseOuterTarget();
  es = saved;
  fs->SnoozeOpt();
  int64_t second = fs->PopTarget();
  if (trg != second)
    fs->AddInstruction(OP_MOVE, trg, second);
  fs->SnoozeOpt();
  // The jump skips all code of the right operand: with op at 20 and the last instruction at 24 the
  // distance is 4.
  fs->SetInstructionParam(jpos, 1, fs->GetCurrentPos() - jpos);
  es.etype = EXPR;
}

void BSCompiler::NullCoalesceExp()
{
  LogicalOrExp();
  if (token == TK_NULL_COALESCE)
    ShortCircuitExp(OP_NULLCOALESCE, &BSCompiler::NullCoalesceExp);
}

void BSCompiler::LogicalOrExp()
{
  LogicalAndExp();
  if (token == TK_OR)
    ShortCircuitExp(OP_OR, &BSCompiler::LogicalOrExp);
}

void BSCompiler::LogicalAndExp()
{
  BitwiseOrExp();
  if (token == TK_AND)
    ShortCircuitExp(OP_AND, &BSCompiler::LogicalAndExp);
}

// Expects the left operand on the target stack and the operator as the current token. The right
// operand is pushed last and so popped first; the instruction takes right before left.
void BSCompiler::BinaryOp(uint8_t op, void (BSCompiler::*level)(), int64_t d)
{
  Lex();
  ExpState saved = es;
  es = ExpState();
  (this->*level)();
  RefuseOuterTarget();
  es = saved;
  int64_t right = fs->PopTarget();
  int64_t left = fs->PopTarget();
  fs->AddInstruction(op, fs->PushTarget(), right, left, d);
  es.etype = EXPR;
}

namespace
{
// One operator of a level. A row with token 0 ends each table, and d picks the variant where
// several operators share an opcode, as '<' and '>' share OP_CMP.
struct BinaryOperator
{
  int64_t token;
  uint8_t op;
  int64_t d;
};

const BinaryOperator bitwise_or_ops[] = {{'|', OP_BITW, BS_BIT_OR}, {0, 0, 0}};
const BinaryOperator bitwise_xor_ops[] = {{'^', OP_BITW, BS_BIT_XOR}, {0, 0, 0}};
const BinaryOperator bitwise_and_ops[] = {{'&', OP_BITW, BS_BIT_AND}, {0, 0, 0}};
const BinaryOperator equality_ops[] = {{TK_EQ, OP_EQ, 0}, {TK_NE, OP_NE, 0}, {TK_3WAYSCMP, OP_CMP, BS_CMP_THREE_WAY},
  {0, 0, 0}};
// The operators in and instanceof bind exactly as tightly as '<'.
const BinaryOperator comparison_ops[] = {{'>', OP_CMP, BS_CMP_GREATER}, {'<', OP_CMP, BS_CMP_LESS},
  {TK_GE, OP_CMP, BS_CMP_GREATER_EQUAL}, {TK_LE, OP_CMP, BS_CMP_LESS_EQUAL}, {TK_IN, OP_EXISTS, 0},
  {TK_INSTANCEOF, OP_INSTANCEOF, 0}, {0, 0, 0}};
const BinaryOperator shift_ops[] = {{TK_USHIFTR, OP_BITW, BS_BIT_SHIFT_RIGHT_UNSIGNED},
  {TK_SHIFTL, OP_BITW, BS_BIT_SHIFT_LEFT}, {TK_SHIFTR, OP_BITW, BS_BIT_SHIFT_RIGHT}, {0, 0, 0}};
const BinaryOperator additive_ops[] = {{'+', OP_ADD, 0}, {'-', OP_SUB, 0}, {0, 0, 0}};
const BinaryOperator multiplicative_ops[] = {{'*', OP_MUL, 0}, {'/', OP_DIV, 0}, {'%', OP_MOD, 0}, {0, 0, 0}};
} // namespace

// One left-associative level: an operand of the tighter level, then as long as one of the
// level's operators follows, that operator and the next operand.
void BSCompiler::LeftAssocLevel(void (BSCompiler::*operand)(), const void *operators)
{
  (this->*operand)();
  // Each round's result becomes the left operand of the next, so a - b - c is (a - b) - c. At the
  // end of input the token is 0, which stops at the closing row like any unknown token.
  for (;;)
  {
    const BinaryOperator *o = (const BinaryOperator *)operators;
    while (o->token && o->token != token)
      o++;
    if (!o->token)
      return;
    BinaryOp(o->op, operand, o->d);
  }
}

// Each level names the next tighter one as its operand, which is what fixes the precedence, from
// '|' here down to '*'. Thus a & b == c groups as a & (b == c). A new operator goes into the table
// of its level.
void BSCompiler::BitwiseOrExp() { LeftAssocLevel(&BSCompiler::BitwiseXorExp, bitwise_or_ops); }
void BSCompiler::BitwiseXorExp() { LeftAssocLevel(&BSCompiler::BitwiseAndExp, bitwise_xor_ops); }
void BSCompiler::BitwiseAndExp() { LeftAssocLevel(&BSCompiler::EqExp, bitwise_and_ops); }
void BSCompiler::EqExp() { LeftAssocLevel(&BSCompiler::CompExp, equality_ops); }
void BSCompiler::CompExp() { LeftAssocLevel(&BSCompiler::ShiftExp, comparison_ops); }
void BSCompiler::ShiftExp() { LeftAssocLevel(&BSCompiler::PlusExp, shift_ops); }
void BSCompiler::PlusExp() { LeftAssocLevel(&BSCompiler::MultExp, additive_ops); }
void BSCompiler::MultExp() { LeftAssocLevel(&BSCompiler::PrefixedExpr, multiplicative_ops); }

// Tells, from the token that follows, whether a member or outer variable must be read now.
// Assignments, calls and ++ or -- need the place itself, not its value, so for them it stays
// unread.
bool BSCompiler::NeedGet() const
{
  switch (token)
  {
    case '=':
    case '(':
    case TK_SAFE_CALL:
    case TK_NEWSLOT:
    case TK_MODEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MINUSEQ:
    case TK_PLUSEQ: return false;
    case TK_PLUSPLUS:
    case TK_MINUSMINUS:
      // After a newline ++ belongs to the next statement, so the value is needed here after all.
      if (lex.prevtoken != BS_TOKEN_NEWLINE)
        return false;
      break;
    default: break;
  }
  // A chain that goes on (also null-safely) needs the intermediate object even where the
  // caller wants the last member left unfetched.
  return !es.donot_get || token == '.' || token == '[' || token == TK_SAFE_DOT || token == TK_SAFE_INDEX;
}

// Expects object, key and value on the stack in that order, and replaces the three with one
// result.
void BSCompiler::EmitDerefOp(uint8_t op)
{
  int64_t val = fs->PopTarget();
  int64_t key = fs->PopTarget();
  int64_t src = fs->PopTarget();
  fs->AddInstruction(op, fs->PushTarget(), src, key, val);
}

// Like EmitDerefOp but with object and key only. The extra argument goes straight into the
// instruction: lookup flags for a get, the step for an increment.
void BSCompiler::Emit2ArgsOp(uint8_t op, int64_t d)
{
  int64_t key = fs->PopTarget();
  int64_t src = fs->PopTarget();
  fs->AddInstruction(op, fs->PushTarget(), src, key, d);
}

// A negative target means a new one is pushed.
void BSCompiler::EmitLoadConstInt(int64_t value, int64_t target)
{
  if (target < 0)
    target = fs->PushTarget();
  // Values within 32 bits travel in the instruction itself; 3000000000, for instance, goes through
  // the constant table, and so does -2147483648.
  if (value >= -2147483647 && value <= 2147483647)
    fs->AddInstruction(OP_LOADINT, target, value);
  else
    fs->AddInstruction(OP_LOAD, target, fs->GetNumericConstant(value));
}

void BSCompiler::EmitLoadConstFloat(float value, int64_t target)
{
  if (target < 0)
    target = fs->PushTarget();
  int32_t bits;
  // Copies the bit pattern, not the number, so the float reaches the instruction unrounded.
  memcpy(&bits, &value, sizeof(bits));
  fs->AddInstruction(OP_LOADFLOAT, target, bits);
}

// The target must be a real register: only the integer and float helpers can push one themselves.
void BSCompiler::EmitLoadScalar(const BSObjectPtr &value, int64_t target)
{
  switch (bs_type(value))
  {
    case OT_INTEGER: EmitLoadConstInt(bs_integer(value), target); break;
    case OT_FLOAT: EmitLoadConstFloat(bs_float(value), target); break;
    case OT_BOOL: fs->AddInstruction(OP_LOADBOOL, target, bs_integer(value)); break;
    default: fs->AddInstruction(OP_LOAD, target, fs->GetConstant(value)); break;
  }
}

void BSCompiler::EmitCompoundArith(int64_t tok, int64_t etype, int64_t pos)
{
  int64_t oper;
  uint8_t op;
  switch (tok)
  {
    case TK_MINUSEQ:
      oper = '-';
      op = OP_SUB;
      break;
    case TK_PLUSEQ:
      oper = '+';
      op = OP_ADD;
      break;
    case TK_MULEQ:
      oper = '*';
      op = OP_MUL;
      break;
    case TK_DIVEQ:
      oper = '/';
      op = OP_DIV;
      break;
    default:
      oper = '%';
      op = OP_MOD;
      break;
  }
  switch (etype)
  {
    case LOCAL:
    {
      // The stack holds the local and then the operand. The local's register is pushed back, since
      // it is both the destination and the value of the expression.
      int64_t val = fs->PopTarget();
      int64_t src = fs->PopTarget();
      fs->PushTarget(src);
      fs->AddInstruction(op, src, val, src);
      fs->SnoozeOpt();
      break;
    }
    case OBJECT:
    case BASE:
    {
      int64_t val = fs->PopTarget();
      int64_t key = fs->PopTarget();
      int64_t src = fs->PopTarget();
      // The instruction lacks room for five separate operands, so two registers share one: object
      // 3 and value 5 give (3 << 16) | 5 = 196613. The value's register must therefore stay below
      // 65536.
      fs->AddInstruction(OP_COMPARITH, fs->PushTarget(), (src << 16) | val, key, oper);
      break;
    }
    case OUTER:
    {
      // Only the operand is on the stack. The variable is read into tmp, combined there and
      // written back; popping tmp merely releases its register, so its value is still there for
      // OP_SETOUTER.
      int64_t val = fs->TopTarget();
      int64_t tmp = fs->PushTarget();
      fs->AddInstruction(OP_GETOUTER, tmp, pos);
      fs->AddInstruction(op, tmp, val, tmp);
      fs->PopTarget();
      fs->PopTarget();
      fs->AddInstruction(OP_SETOUTER, fs->PushTarget(), pos, tmp);
      break;
    }
  }
}

// True if any of the default delegate tables has this key. It only decides whether a lookup
// carries BS_GET_DEFAULT_DELEGATE.
bool BSCompiler::IsDefaultDelegateMember(const BSObjectPtr &key) const
{
  if (bs_type(key) != OT_STRING)
    return false;
  BSObjectPtr member;
  for (const BSObjectPtr &d : _ss->_delegates)
    if (bs_type(d) == OT_TABLE && bs_table(d)->Get(key, member))
      return true;
  return false;
}

// The key is on top of the object: the member of a base class is fetched at once, any
// other one only when the need-get test says so (else it stays object and key).
void BSCompiler::MemberAccess(int64_t flags)
{
  // Becoming a plain value has two effects: base.x = 1 is refused, and base.f() is called with the
  // current this rather than with the base class.
  if (es.etype == BASE)
  {
    Emit2ArgsOp(OP_GET, flags);
    es.etype = EXPR;
    es.epos = fs->TopTarget();
    return;
  }
  if (NeedGet())
    Emit2ArgsOp(OP_GET, flags);
  // Set whether or not the member was fetched. An assignment, call or increment that relies on
  // object and key being there is a token for which NeedGet said no.
  es.etype = OBJECT;
}

void BSCompiler::PrefixedExpr()
{
  Factor();
  // Once set it holds for the rest of the chain: in a?.b.c the lookup of c is null-safe too.
  bool nullsafe = false;
  for (;;)
  {
    switch (token)
    {
      case '.':
      case TK_SAFE_DOT:
      {
        if (token == TK_SAFE_DOT)
          nullsafe = true;
        Lex();
        BSObjectPtr key = Expect(TK_IDENTIFIER);
        int64_t flags = (IsDefaultDelegateMember(key) ? BS_GET_DEFAULT_DELEGATE : 0) | (nullsafe ? BS_GET_NULL_SAFE : 0);
        fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(key));
        MemberAccess(flags);
        break;
      }
      case '[':
      case TK_SAFE_INDEX:
      {
        // A '[' on a new line could also begin an array literal, so it is an error rather than a
        // guess.
        if (lex.prevtoken == BS_TOKEN_NEWLINE)
          Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
        if (token == TK_SAFE_INDEX)
          nullsafe = true;
        Lex();
        Expression();
        Expect(']');
        int64_t flags = nullsafe ? BS_GET_NULL_SAFE : 0;
        MemberAccess(flags);
        break;
      }
      case TK_MINUSMINUS:
      case TK_PLUSPLUS:
      {
        if (lex.prevtoken == BS_TOKEN_NEWLINE)
          return;
        int64_t diff = token == TK_MINUSMINUS ? -1 : 1;
        Lex();
        switch (es.etype)
        {
          case EXPR: Error("can't '++' or '--' an expression");
          case BASE: Error("'base' cannot be modified");
          case OBJECT:
            // Set by prefix ++ or -- and by delete, so a form like ++a.b++ is refused.
            if (es.donot_get)
              Error("can't '++' or '--' an expression");
            Emit2ArgsOp(OP_PINC, diff);
            break;
          case LOCAL:
          {
            int64_t src = fs->PopTarget();
            // The result gets a new register for the old value, while the local is changed in its
            // own.
            fs->AddInstruction(OP_PINCL, fs->PushTarget(), src, 0, diff);
            break;
          }
          case OUTER:
          {
            // With the variable at 5, tmp2 reads 5, tmp1 receives the old 5 and tmp2 becomes 6,
            // which is stored. Popping tmp2 leaves tmp1 as the result.
            int64_t tmp1 = fs->PushTarget();
            int64_t tmp2 = fs->PushTarget();
            fs->AddInstruction(OP_GETOUTER, tmp2, es.epos);
            fs->AddInstruction(OP_PINCL, tmp1, tmp2, 0, diff);
            fs->AddInstruction(OP_SETOUTER, tmp2, es.epos, tmp2);
            fs->PopTarget();
            break;
          }
        }
        es.etype = EXPR;
        return;
      }
      case '(':
      case TK_SAFE_CALL:
      {
        if (token == TK_SAFE_CALL)
          nullsafe = true;
        // Each case must leave two targets for FunctionCallArgs: the callee and, above it, the
        // this of the call.
        switch (es.etype)
        {
          case OBJECT:
            if (nullsafe)
            {
              // The callee replaces the object's slot, so keep the object for `this`.
              int64_t obj = fs->GetUpTarget(1);
              int64_t copy = fs->PushTarget();
              fs->AddInstruction(OP_MOVE, copy, obj);
              // Popped at once, but its register keeps the object. With object, key and copy in 4,
              // 5 and 6, the callee goes to 4 and this to 5, moved there from the untouched 6.
              fs->PopTarget();
              Emit2ArgsOp(OP_GET, BS_GET_DEFAULT_DELEGATE | BS_GET_NULL_SAFE);
              fs->AddInstruction(OP_MOVE, fs->PushTarget(), copy);
            }
            else
            {
              int64_t key = fs->PopTarget();
              int64_t table = fs->PopTarget();
              int64_t closure = fs->PushTarget();
              int64_t ttarget = fs->PushTarget();
              // Fetches the callee and sets up its this in one instruction, so both registers are
              // pushed beforehand.
              fs->AddInstruction(OP_PREPCALL, closure, key, table, ttarget);
            }
            break;
          // The variable was left unread and has to be loaded first; as with any plain value, the
          // call then gets the current this from register 0.
          case OUTER:
            fs->AddInstruction(OP_GETOUTER, fs->PushTarget(), es.epos);
            fs->AddInstruction(OP_MOVE, fs->PushTarget(), 0);
            break;
          default: fs->AddInstruction(OP_MOVE, fs->PushTarget(), 0); break;
        }
        es.etype = EXPR;
        Lex();
        FunctionCallArgs(false, nullsafe);
        break;
      }
      default: return;
    }
  }
}

// Expects '(' to be consumed already. Arguments are separated by optional commas, but a comma
// right before ')' is an error.
void BSCompiler::FunctionCallArgs(bool rawcall, bool nullsafe)
{
  int64_t nargs = 1; // this
  while (token != ')')
  {
    Expression(CTX_ARGUMENT);
    // A local is pushed as its own register, while the call needs its arguments in a row above
    // this, so it is copied.
    if (fs->IsLocal(fs->TopTarget()))
    {
      int64_t src = fs->PopTarget();
      fs->AddInstruction(OP_MOVE, fs->PushTarget(), src);
    }
    nargs++;
    if (token == ',')
    {
      Lex();
      if (token == ')')
        Error("expression expected, found ')'");
    }
  }
  Lex();
  if (rawcall)
  {
    // Here callee and this are themselves the first two arguments. For rawcall(f, t, 1) nargs is 4
    // and becomes 2, counting t and 1; the pops below then take 1, t as the stack base and f as
    // the callee.
    if (nargs < 3)
      Error("rawcall requires at least 2 parameters (callee and this)");
    nargs -= 2;
  }
  for (int64_t i = 0; i < nargs - 1; i++)
    fs->PopTarget();
  int64_t stackbase = fs->PopTarget();
  int64_t closure = fs->PopTarget();
  fs->AddInstruction(nullsafe ? OP_NULLCALL : OP_CALL, fs->PushTarget(), closure, stackbase, nargs);
}

// An outer variable followed by an assignment is left unread (no target) for the assignment
// to store into; as an operator's operand it must be a value, and it cannot be assigned.
void BSCompiler::RefuseOuterTarget()
{
  if (es.etype == OUTER)
    Error("can't assign expression");
}

// The operand includes its member accesses and calls but no binary operator: -a.b negates the
// member, and -a * b is (-a) * b.
void BSCompiler::UnaryOp(uint8_t op)
{
  PrefixedExpr();
  RefuseOuterTarget();
  int64_t src = fs->PopTarget();
  fs->AddInstruction(op, fs->PushTarget(), src);
  es.etype = EXPR;
}

void BSCompiler::PrefixIncDec(int64_t tok)
{
  Lex();
  ExpState saved = es;
  // Keeps the last member as object and key, so that it can be changed in place; the members
  // before it are still fetched.
  es.donot_get = 1;
  PrefixedExpr();
  int64_t diff = tok == TK_MINUSMINUS ? -1 : 1;
  switch (es.etype)
  {
    case EXPR: Error("can't '++' or '--' an expression");
    case BASE: Error("'base' cannot be modified");
    case OBJECT: Emit2ArgsOp(OP_INC, diff); break;
    case LOCAL:
    {
      // The local is changed in its own register, which stays on the stack, so the result is the
      // new value.
      int64_t src = fs->TopTarget();
      fs->AddInstruction(OP_INCL, src, src, 0, diff);
      break;
    }
    case OUTER:
    {
      int64_t tmp = fs->PushTarget();
      fs->AddInstruction(OP_GETOUTER, tmp, es.epos);
      fs->AddInstruction(OP_INCL, tmp, tmp, 0, diff);
      fs->AddInstruction(OP_SETOUTER, tmp, es.epos, tmp);
      break;
    }
  }
  // Factor set the saved state to EXPR, so the result counts as a value and cannot be assigned to.
  es = saved;
}

void BSCompiler::DeleteExpr()
{
  Lex();
  ExpState saved = es;
  es.donot_get = 1;
  PrefixedExpr();
  // Only a member can be deleted, and after the errors above that is the one kind left.
  switch (es.etype)
  {
    case EXPR: Error("can't delete an expression");
    case BASE: Error("'base' cannot be modified");
    case LOCAL:
    case OUTER: Error("cannot delete an (outer) local");
    default: Emit2ArgsOp(OP_DELETE); break;
  }
  es = saved;
}

BSObjectPtr BSCompiler::StringFromToken() { return fs->CreateString(lex.svalue, lex.LongStrLen()); }

// Parses one operand without its postfix part. It counts as a plain value unless a case changes
// es. Literals are emitted before Lex, which would overwrite their value.
void BSCompiler::Factor()
{
  NestingGuard guard(*this);
  es.etype = EXPR;
  switch (token)
  {
    case TK_STRING_LITERAL:
      fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(StringFromToken()));
      Lex();
      break;
    case TK_BASE:
      Lex();
      fs->AddInstruction(OP_GETBASE, fs->PushTarget());
      es.etype = BASE;
      es.epos = fs->TopTarget();
      break;
    case TK_IDENTIFIER:
    case TK_CONSTRUCTOR:
    case TK_THIS: ResolveName(); break;
    case TK_DOUBLE_COLON:
      fs->AddInstruction(OP_LOADROOT, fs->PushTarget());
      es.etype = OBJECT;
      es.epos = -1;
      // No token is read: '::' is turned into a '.', and PrefixedExpr then handles the name after
      // it as an ordinary member access.
      token = '.'; // the member of the root table follows
      break;
    case TK_NULL:
      fs->AddInstruction(OP_LOADNULLS, fs->PushTarget(), 1);
      Lex();
      break;
    case TK_INTEGER:
      EmitLoadConstInt(lex.nvalue);
      Lex();
      break;
    case TK_FLOAT:
      EmitLoadConstFloat(lex.fvalue);
      Lex();
      break;
    case TK_TRUE:
    case TK_FALSE:
      fs->AddInstruction(OP_LOADBOOL, fs->PushTarget(), token == TK_TRUE ? 1 : 0);
      Lex();
      break;
    case '[': ArrayLiteral(); break;
    case '{': TableLiteral(); break;
    case TK_FUNCTION: FunctionExp(false); break;
    case '@': FunctionExp(true); break;
    case TK_CLASS:
      Lex();
      ClassExp();
      break;
    case '-':
      Lex();
      switch (token)
      {
        // A minus before a number is folded into the constant, so no OP_NEG runs. The unsigned
        // subtraction keeps the smallest integer defined.
        case TK_INTEGER:
          EmitLoadConstInt((int64_t)(0 - (uint64_t)lex.nvalue));
          Lex();
          break;
        case TK_FLOAT:
          EmitLoadConstFloat(-lex.fvalue);
          Lex();
          break;
        default: UnaryOp(OP_NEG); break;
      }
      break;
    case '~':
      Lex();
      if (token == TK_INTEGER)
      {
        EmitLoadConstInt(~lex.nvalue);
        Lex();
      }
      else
        UnaryOp(OP_BWNOT);
      break;
    case '!':
      Lex();
      UnaryOp(OP_NOT);
      break;
    case TK_TYPEOF:
      Lex();
      UnaryOp(OP_TYPEOF);
      break;
    case TK_RESUME:
      Lex();
      UnaryOp(OP_RESUME);
      break;
    case TK_CLONE:
      Lex();
      UnaryOp(OP_CLONE);
      break;
    case TK_RAWCALL:
      Lex();
      Expect('(');
      FunctionCallArgs(true, false);
      break;
    case TK_MINUSMINUS:
    case TK_PLUSPLUS: PrefixIncDec(token); break;
    case TK_DELETE: DeleteExpr(); break;
    case '(':
      Lex();
      // Passing the context on means if ((a = b)) is refused as well. The inner state is dropped
      // on return, so (a) = 1 is refused, and (a.b)() is called with the current this.
      Expression(expr_context);
      Expect(')');
      break;
    case TK___LINE__:
      // Must precede Lex, which may move the lexer to a later line.
      EmitLoadConstInt(lex.currentline);
      Lex();
      break;
    case TK___FILE__:
      fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(sourcename));
      Lex();
      break;
    default: Error("expression expected");
  }
}

// Looks a name up in a fixed order: the function's own name, locals, outer variables, constants,
// then members of this. The first match wins, so a local hides a constant of the same name.
void BSCompiler::ResolveName()
{
  // Inside a function, its own name (when no local hides it) is the running closure.
  if (token == TK_IDENTIFIER && bs_type(fs->name) == OT_STRING)
  {
    // Compares the text directly, length first, so no string object is needed for the test.
    size_t len = strlen(lex.svalue);
    if ((int64_t)len == bs_string(fs->name)->_len && memcmp(lex.svalue, bs_stringval(fs->name), len) == 0 &&
        fs->GetLocalVariable(fs->name) == -1)
    {
      fs->AddInstruction(OP_LOADCALLEE, fs->PushTarget(), 0);
      Lex();
      return;
    }
  }
  BSObjectPtr id;
  switch (token)
  {
    case TK_IDENTIFIER: id = fs->CreateString(lex.svalue); break;
    case TK_THIS: id = fs->CreateString("this"); break;
    default: id = fs->CreateString("constructor"); break;
  }
  if (bs_type(fs->name) == OT_STRING && bs_string(fs->name) == bs_string(id))
    Error("Variable name %s conflicts with function name", bs_stringval(id));
  Lex();

  int64_t pos = fs->GetLocalVariable(id);
  if (pos != -1)
  {
    // No copy is made: whoever uses this target works on the local itself.
    fs->PushTarget(pos);
    es.etype = LOCAL;
    es.epos = pos;
    return;
  }
  pos = fs->GetOuterVariable(id);
  if (pos != -1)
  {
    // When read, the variable becomes a plain value in a new register. Otherwise nothing is pushed
    // and es.epos holds its index, for the assignment, call or increment to use.
    if (NeedGet())
    {
      es.epos = fs->PushTarget();
      fs->AddInstruction(OP_GETOUTER, es.epos, pos);
    }
    else
    {
      es.etype = OUTER;
      es.epos = pos;
    }
    return;
  }
  BSObjectPtr constant;
  if (FindScopedConstant(id, constant) || FindGlobalConstant(id, constant))
  {
    // A table here is an enum, which cannot be used as a value: a member must follow, and an
    // unknown one is a compile error rather than a null at run time.
    if (bs_type(constant) == OT_TABLE)
    {
      Expect('.');
      BSObjectPtr member = Expect(TK_IDENTIFIER);
      BSObjectPtr value;
      if (!bs_table(constant)->Get(member, value))
        Error("invalid constant [%s.%s]", bs_stringval(id), bs_stringval(member));
      constant = value;
    }
    es.epos = fs->PushTarget();
    // Only the value itself is emitted, as a plain value, so constants cannot be assigned to.
    EmitLoadScalar(constant, es.epos);
    es.etype = EXPR;
    return;
  }
  // A member of this; the VM falls back to the root table for names nothing defines.
  fs->PushTarget(0);
  fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(id));
  if (NeedGet())
    Emit2ArgsOp(OP_GET);
  es.etype = OBJECT;
}
