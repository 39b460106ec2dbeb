/*
 * Gathers the bytecode of one function during compilation and turns it into a BSFunctionProto.
 * Instructions arrive one at a time and are merged with those already emitted where a shorter form
 * exists; the optimization flag and lastunmerged mark where merging has to stop. Stack slots are
 * handed out as a stack of named locals and unnamed temporaries, and targetstack remembers the
 * slots of pending results. Nested functions get child states linked through parent, and captured
 * variables are resolved along that link. BuildProto comes last, since it copies what has been
 * gathered up to then.
 */
#include "internal/bsFuncState.h"

#include <cstdlib>
#include <cstring>

BSFuncState::BSFuncState(BSSharedState *ss, BSFuncState *par, BSCompErrorFunc efunc, void *ed) :
  vlocals(ss->_pools),
  targetstack(ss->_pools),
  unresolvedbreaks(ss->_pools),
  unresolvedcontinues(ss->_pools),
  functions(ss->_pools),
  parameters(ss->_pools),
  outervalues(ss->_pools),
  instructions(ss->_pools),
  localvarinfos(ss->_pools),
  lineinfos(ss->_pools),
  parent(par),
  breaktargets(ss->_pools),
  continuetargets(ss->_pools),
  breakbases(ss->_pools),
  continuebases(ss->_pools),
  defaultparams(ss->_pools),
  sharedstate(ss),
  childstates(ss->_pools),
  errfunc(efunc),
  errtarget(ed)
{
  literals = BSTable::Create(ss, 0);
  strings = BSTable::Create(ss, 0);
  // The flags are taken from the parent at this moment, so a change made to the parent later does
  // not reach a child that already exists.
  lang_features = parent ? parent->lang_features : ss->_defaultlangfeatures;
}

BSFuncState::~BSFuncState()
{
  // Children that were never popped belong to this state and are released with it.
  while (!childstates.empty())
    PopChildState();
}

BSFuncState *BSFuncState::PushChildState(BSSharedState *ss)
{
  // The child reports errors to the same handler and keeps a pointer to this state, which
  // therefore has to outlive it.
  BSFuncState *child = bs_new<BSFuncState>(ss->_pools, ss, this, errfunc, errtarget);
  childstates.push_back(child);
  return child;
}

void BSFuncState::PopChildState()
{
  // Needs at least one child on the stack. The child is destroyed here, so its proto and anything
  // else wanted from it must be taken before the pop.
  BSFuncState *child = childstates.back();
  childstates.pop_back();
  bs_delete(sharedstate->_pools, child);
}

void BSFuncState::Error(const char *message)
{
  errfunc(errtarget, message);
  abort(); // the error function never returns
}

void BSFuncState::AddInstruction(uint8_t op, int64_t a, int64_t b, int64_t c, int64_t d)
{
  // The casts keep only the low 8 bits of a, c and d, so a register number of 256 would become 0.
  // GrowStackSize enforces the slot limit that prevents this.
  AddInstruction(BSInstruction(op, (uint8_t)a, (int32_t)b, (uint8_t)c, (uint8_t)d));
}

static bool is_scalar_load(uint8_t op)
{
  // These loads carry their whole value or literal index in B, so a merge can keep B and change
  // only the other fields.
  return op == OP_LOAD || op == OP_LOADINT || op == OP_LOADFLOAT || op == OP_LOADBOOL;
}

namespace
{
// A number loaded by LOAD_INT or LOAD_FLOAT.
struct ConstNumber
{
  bool isfloat;
  BSInteger i;
  BSFloat f;
  BSFloat asfloat() const { return isfloat ? f : BSFloat(i); }
};

ConstNumber const_number(const BSInstruction &load)
{
  ConstNumber n{load.op == OP_LOADFLOAT, BSInteger(load.B), 0};
  // For a float load, B holds the bit pattern of the number, so the bits are copied; a cast would
  // convert them as an integer.
  if (n.isfloat)
    memcpy(&n.f, &load.B, sizeof(n.f));
  return n;
}

// The value the interpreter computes for an arithmetic or bitwise instruction on two
// numbers, when that is a number too; false where it raises an error (a zero divisor, the
// overflowing division) or where the operands are not folded.
bool fold_numbers(uint8_t op, uint8_t code, const ConstNumber &a, const ConstNumber &b, ConstNumber &r)
{
  if (!a.isfloat && !b.isfloat)
  {
    // Add, subtract, multiply and left shift work on unsigned copies because they wrap, while
    // signed overflow is undefined in C++.
    BSUnsignedInteger x = BSUnsignedInteger(a.i), y = BSUnsignedInteger(b.i);
    r.isfloat = false;
    switch (op)
    {
      case OP_ADD: r.i = BSInteger(x + y); return true;
      case OP_SUB: r.i = BSInteger(x - y); return true;
      case OP_MUL: r.i = BSInteger(x * y); return true;
      case OP_DIV:
        if (b.i == 0 || (b.i == -1 && a.i == INT64_MIN))
          return false;
        // Two integers give an integer, truncated toward zero: -7 / 2 is -3.
        r.i = a.i / b.i;
        return true;
      case OP_MOD:
        if (b.i == 0)
          return false;
        // The remainder by -1 is 0 for every value. Returning it directly avoids INT64_MIN % -1,
        // which is undefined in C++.
        r.i = b.i == -1 ? 0 : a.i % b.i;
        return true;
      case OP_BITW:
        switch (code)
        {
          case BS_BIT_AND: r.i = BSInteger(x & y); return true;
          case BS_BIT_OR: r.i = BSInteger(x | y); return true;
          case BS_BIT_XOR: r.i = BSInteger(x ^ y); return true;
          // The count is masked to 0..63, so a shift by 65 moves by 1. A C++ shift of a 64-bit
          // value by 64 or more would be undefined.
          case BS_BIT_SHIFT_LEFT: r.i = BSInteger(x << (y & 63)); return true;
          // The signed value is shifted here, so -8 >> 1 gives -4; the unsigned shift below fills
          // with zeros instead.
          case BS_BIT_SHIFT_RIGHT: r.i = a.i >> (y & 63); return true;
          case BS_BIT_SHIFT_RIGHT_UNSIGNED: r.i = BSInteger(x >> (y & 63)); return true;
          default: return false;
        }
      default: return false;
    }
  }
  // One float operand is enough to get here: 1 + 0.5 is computed as 1.0 + 0.5 = 1.5.
  BSFloat x = a.asfloat(), y = b.asfloat();
  r.isfloat = true;
  switch (op)
  {
    case OP_ADD: r.f = x + y; return true;
    case OP_SUB: r.f = x - y; return true;
    case OP_MUL: r.f = x * y; return true;
    case OP_DIV:
      // y != y holds only for NaN.
      if (y == 0.0f || y != y)
        return false;
      r.f = x / y;
      return true;
    default: return false; // no float remainder, and a float has no bitwise form
  }
}
} // namespace

bool BSFuncState::FoldConstants(const BSInstruction &i)
{
  // The two loads must be the operands and nothing else: temporaries, back to back, and the
  // right one no jump target (the left one may be: it keeps its place).
  BSInteger size = BSInteger(instructions.size());
  if (size < 2 || lastunmerged == size - 1)
    return false;
  BSInstruction &l = instructions[BSUnsignedInteger(size - 2)];
  const BSInstruction &r = instructions[BSUnsignedInteger(size - 1)];
  bool loads = (l.op == OP_LOADINT || l.op == OP_LOADFLOAT) && (r.op == OP_LOADINT || r.op == OP_LOADFLOAT);
  // The left operand is in C and the right one in B. With the loads at 4 and 5 (size 6), a line
  // entry starting at 5 or 6 blocks the fold, because removing an instruction would leave that
  // entry one too far on; an entry at 4 stays right.
  if (!loads || l.A != i.C || int32_t(r.A) != i.B || l.A == r.A || IsLocal(l.A) || IsLocal(r.A) ||
      (!lineinfos.empty() && lineinfos.back().op > size - 2))
    return false;
  ConstNumber v;
  if (!fold_numbers(i.op, i.D, const_number(l), const_number(r), v))
    return false;
  // 2147483646 + 1 still fits LOADINT, while 2147483647 + 1 = 2147483648 does not fit the 32-bit B
  // and goes to the literal pool. -2147483648 goes there too, as the lower bound excludes it.
  BSInstruction folded;
  if (v.isfloat)
  {
    int32_t bits;
    memcpy(&bits, &v.f, sizeof(bits));
    folded = BSInstruction(OP_LOADFLOAT, i.A, bits);
  }
  else if (v.i >= -2147483647 && v.i <= 2147483647)
    folded = BSInstruction(OP_LOADINT, i.A, int32_t(v.i));
  else
    folded = BSInstruction(OP_LOAD, i.A, int32_t(GetNumericConstant(v.i)));
  // The result takes the left load's place and is a load again, so 1 + 2 + 3 folds to 3 and then
  // to 6.
  instructions.pop_back();
  l = folded;
  return true;
}

void BSFuncState::AddInstruction(const BSInstruction &in)
{
  BSInstruction i = in;
  int64_t size = (int64_t)instructions.size();
  // A case that returns has absorbed the new instruction into what was already emitted; one that
  // breaks lets it be pushed at the end. With optimization at 0 the previous instruction must stay
  // as it is.
  if (size > 0 && optimization)
  {
    BSInstruction &p = instructions.back();
    switch (i.op)
    {
      case OP_LINE:
        if (p.op == OP_LINE)
        {
          instructions.pop_back();
          if (!lineinfos.empty())
            lineinfos.pop_back();
        }
        break;
      case OP_LOAD:
        // A and B keep the first load, C and D take the second. D has 8 bits, so the second
        // literal index may not exceed 255; the first has no such limit.
        if (p.op == OP_LOAD && i.B <= 255)
        {
          p.op = OP_DLOAD;
          p.C = i.A;
          p.D = (uint8_t)i.B;
          return;
        }
        break;
      case OP_PREPCALL:
        // B keeps the literal index where the register number would be, and the temporary is never
        // written. A named local is left alone, because later code may still read it.
        if (p.op == OP_LOAD && p.A == i.B && !IsLocal(p.A))
        {
          p.op = OP_PREPCALLK;
          p.A = i.A;
          p.C = i.C;
          p.D = i.D;
          return;
        }
        break;
      case OP_GET:
        // B already holds the key's literal index, so the object register moves from B to C.
        if (p.op == OP_LOAD && p.A == i.C && !IsLocal(p.A))
        {
          p.op = OP_GETK;
          p.C = (uint8_t)i.B;
          p.A = i.A;
          p.D = i.D;
          return;
        }
        break;
      case OP_MOVE:
        switch (p.op)
        {
          case OP_LOAD:
          case OP_LOADINT:
          case OP_LOADFLOAT:
          case OP_LOADBOOL:
          case OP_GET:
          case OP_ADD:
          case OP_SUB:
          case OP_MUL:
          case OP_DIV:
          case OP_MOD:
          case OP_BITW:
            // Only a temporary result may be redirected: a named local written here must
            // keep its value (local a = 1, b = a).
            if (p.A == i.B && !IsLocal(p.A))
            {
              p.A = i.A;
              // The instruction now writes the slot the move asked for, so the next one must not
              // be merged into it.
              optimization = 0;
              return;
            }
            break;
          case OP_MOVE:
            p.op = OP_DMOVE;
            p.C = i.A;
            p.D = (uint8_t)i.B;
            return;
          default: break;
        }
        break;
      case OP_EQ:
      case OP_NE:
        // In the merged form B is a literal index instead of a register, and D = 0xFF sets it
        // apart.
        if (p.op == OP_LOAD && p.A == i.B && !IsLocal(p.A))
        {
          p.op = i.op;
          p.A = i.A;
          p.C = i.C;
          p.D = 0xFF;
          return;
        }
        break;
      case OP_APPENDARRAY:
        if (is_scalar_load(p.op) && p.A == i.B && !IsLocal(p.A))
        {
          // The kind records which load was absorbed, and so how B is to be read.
          uint8_t kind = p.op == OP_LOAD ? 1 : p.op == OP_LOADINT ? 2 : p.op == OP_LOADFLOAT ? 3 : 4;
          p.op = OP_APPENDARRAY;
          p.A = i.A;
          p.C = kind;
          p.D = 0xFF;
          return;
        }
        break;
      case OP_ADD:
      case OP_SUB:
      case OP_MUL:
      case OP_DIV:
      case OP_MOD:
      case OP_BITW:
        if (FoldConstants(i))
          return;
        break;
      case OP_LOADNULLS:
        // Only adjoining runs are joined: A=3, B=2 covers slots 3 and 4, so a following A=5, B=1
        // turns it into A=3, B=3.
        if (p.op == OP_LOADNULLS && p.A + p.B == i.A)
        {
          p.B += i.B;
          return;
        }
        break;
      case OP_JZ:
        // The jump needs B for its offset, so the comparison's B operand moves to the 8-bit A and
        // has to fit there.
        if (p.op == OP_CMP && p.B <= 254)
        {
          p.op = OP_JCMP;
          p.A = (uint8_t)p.B;
          p.B = i.B;
          return;
        }
        break;
      case OP_RETURN:
        // The call must have been emitted after the position in returnexp. Only its opcode
        // changes; the return is still pushed behind it.
        if (parent && i.A != BS_NO_REGISTER && p.op == OP_CALL && returnexp < size - 1)
          p.op = OP_TAILCALL;
        else if (p.op == OP_CLOSE)
        {
          p = i;
          optimization = 1;
          return;
        }
        break;
      case OP_SET:
      case OP_NEWSLOT:
        if (i.A == i.D)
          i.A = BS_NO_REGISTER;
        break;
      case OP_SETOUTER:
        if (i.A == i.C)
          i.A = BS_NO_REGISTER;
        break;
      default: break;
    }
  }
  // With merging off none of the cases above ran, so size is still the index the new instruction
  // gets.
  if (!optimization)
    lastunmerged = size;
  optimization = 1;
  instructions.push_back(i);
}

void BSFuncState::AppendCompiled(const BSInstruction &i)
{
  // Fences off this instruction on both sides: lastunmerged keeps it from being folded into the
  // one before, and the cleared flag keeps the next one from merging into it.
  lastunmerged = (int64_t)instructions.size();
  instructions.push_back(i);
  optimization = 0;
}

void BSFuncState::SetInstructionParam(int64_t pos, int which, int64_t value)
{
  BSInstruction &i = instructions[(BSUnsignedInteger)pos];
  switch (which)
  {
    case 0: i.A = (uint8_t)value; break;
    case 1:
    case 4: i.B = (int32_t)value; break;
    case 2: i.C = (uint8_t)value; break;
    case 3: i.D = (uint8_t)value; break;
  }
}

void BSFuncState::SetInstructionParams(int64_t pos, int64_t a, int64_t b, int64_t c, int64_t d)
{
  BSInstruction &i = instructions[(BSUnsignedInteger)pos];
  i.A = (uint8_t)a;
  i.B = (int32_t)b;
  i.C = (uint8_t)c;
  i.D = (uint8_t)d;
}

void BSFuncState::AddLineInfos(int64_t line, bool lineop, bool force)
{
  // Repeated calls for one line do nothing unless forced, and a forced repeat adds no second
  // lineinfos entry.
  if (line == lastline && !force)
    return;
  int64_t c = (int64_t)instructions.size();
  if (lineop)
    AddInstruction(OP_LINE, 0, line);
  if (line != lastline)
    lineinfos.push_back({line, c});
  lastline = line;
}

int64_t BSFuncState::AllocStackPos()
{
  // The null name is what marks a slot as a temporary for IsLocal and PopTarget.
  vlocals.push_back(BSLocalVarInfo());
  GrowStackSize();
  return (int64_t)vlocals.size() - 1;
}

int64_t BSFuncState::PushTarget(int64_t n)
{
  // -1 asks for a new temporary; another value is pushed as it is, so a named local can be a
  // target too.
  if (n == -1)
    n = AllocStackPos();
  targetstack.push_back(n);
  return n;
}

int64_t BSFuncState::PopTarget()
{
  int64_t n = targetstack.back();
  targetstack.pop_back();
  // The slot released is the last one, whatever n is, so temporaries have to be popped in the
  // reverse order of their allocation. A named local stays until SetStackSize closes it.
  if (n >= 0 && n < GetStackSize() && bs_isnull(vlocals[(BSUnsignedInteger)n].name))
    vlocals.pop_back();
  return n;
}

void BSFuncState::DiscardTarget()
{
  int64_t discarded = PopTarget();
  int64_t size = (int64_t)instructions.size();
  if (size > 0 && optimization)
  {
    BSInstruction &p = instructions.back();
    switch (p.op)
    {
      case OP_CALL:
      case OP_NULLCALL:
      case OP_NEWSLOT:
      case OP_SET:
      case OP_SETOUTER:
        // The slot has just been given up, so the instruction is told not to store its result.
        if (p.A == discarded)
          p.A = BS_NO_REGISTER;
        break;
      case OP_PINCL:
        // nothing reads the old value: the increment in place does the same
        if (p.A == discarded && !IsLocal(p.A))
        {
          p.op = OP_INCL;
          p.A = p.B;
        }
        break;
      default: break;
    }
  }
}

// Slots are 8-bit operands, so a named local gets the same limit as a temporary; a slot
// above 255 would silently alias a low one.
int64_t BSFuncState::PushLocalVariable(const BSObjectPtr &localname)
{
  int64_t pos = GetStackSize();
  BSLocalVarInfo lv;
  lv.name = localname;
  lv.start_op = (BSUnsignedInteger)(GetCurrentPos() + 1);
  // end_op has three phases: 0 while the local is open, BS_LOCAL_CAPTURED once an inner function
  // uses it, and the real end position when SetStackSize closes it.
  lv.end_op = 0;
  lv.pos = (BSUnsignedInteger)pos;
  vlocals.push_back(lv);
  GrowStackSize();
  return pos;
}

void BSFuncState::GrowStackSize()
{
  if (GetStackSize() > stacksize)
  {
    // The test looks at the old maximum, so growing from 255 to 256 slots passes and the 257th
    // fails. That leaves slots 0 to 255.
    if (stacksize > 255)
      Error("internal compiler error: too many locals");
    stacksize = GetStackSize();
  }
}

void BSFuncState::AddParameter(const BSObjectPtr &paramname)
{
  PushLocalVariable(paramname);
  parameters.push_back(paramname);
}

int64_t BSFuncState::GetLocalVariable(const BSObjectPtr &localname) const
{
  // Searching from the top finds the innermost of several locals with the same name. Names are
  // compared by string pointer, so equal texts must share one BSString.
  for (int64_t i = GetStackSize() - 1; i >= 0; i--)
  {
    const BSObjectPtr &n = vlocals[(BSUnsignedInteger)i].name;
    if (bs_type(n) == OT_STRING && bs_string(n) == bs_string(localname))
      return i;
  }
  return -1;
}

bool BSFuncState::IsLocal(uint64_t pos) const { return pos < vlocals.size() && !bs_isnull(vlocals[pos].name); }

void BSFuncState::SetStackSize(int64_t n)
{
  while (GetStackSize() > n)
  {
    BSLocalVarInfo &lv = vlocals.back();
    if (!bs_isnull(lv.name))
    {
      // The captured mark has to be read before end_op is overwritten, or outers would keep
      // counting a local that is gone.
      if (lv.end_op == BS_LOCAL_CAPTURED)
        outers--;
      lv.end_op = (BSUnsignedInteger)GetCurrentPos();
      localvarinfos.push_back(lv);
    }
    vlocals.pop_back();
  }
}

int64_t BSFuncState::CountOuters(int64_t n) const
{
  int64_t count = 0;
  for (int64_t i = GetStackSize() - 1; i >= n; i--)
    if (vlocals[(BSUnsignedInteger)i].end_op == BS_LOCAL_CAPTURED)
      count++;
  return count;
}

int64_t BSFuncState::GetOuterVariable(const BSObjectPtr &outername)
{
  // A name captured earlier keeps its index, so it gets a single entry however often it is used.
  for (BSUnsignedInteger i = 0; i < outervalues.size(); i++)
    if (bs_string(outervalues[i].name) == bs_string(outername))
      return (int64_t)i;
  if (!parent)
    return -1;
  // Suppose x is slot 2 of A, B is nested in A, and C in B. C does not find x among B's locals and
  // asks B, which records a BS_OUTER_LOCAL with source 2 at, say, index 0; C then records a
  // BS_OUTER_OUTER with source 0. Each function in between thus gets an entry of its own.
  int64_t pos = parent->GetLocalVariable(outername);
  BSOuterVar ov;
  ov.name = outername;
  if (pos >= 0)
  {
    BSLocalVarInfo &lv = parent->vlocals[(BSUnsignedInteger)pos];
    if (lv.end_op != BS_LOCAL_CAPTURED)
    {
      lv.end_op = BS_LOCAL_CAPTURED;
      parent->outers++;
    }
    ov.type = BS_OUTER_LOCAL;
    ov.src = BSObjectPtr((BSInteger)pos);
  }
  else
  {
    int64_t idx = parent->GetOuterVariable(outername);
    if (idx < 0)
      return -1;
    ov.type = BS_OUTER_OUTER;
    ov.src = BSObjectPtr((BSInteger)idx);
  }
  outervalues.push_back(ov);
  return (int64_t)outervalues.size() - 1;
}

int64_t BSFuncState::GetConstant(const BSObjectPtr &value)
{
  BSObjectPtr idx;
  // Equal constants share one index; a new one gets the next free number.
  if (bs_table(literals)->Get(value, idx))
    return bs_integer(idx);
  bs_table(literals)->NewSlot(value, BSObjectPtr((BSInteger)nliterals));
  nliterals++;
  if (nliterals > 0x7FFFFFFF)
    Error("internal compiler error: too many literals");
  return nliterals - 1;
}

BSObjectPtr BSFuncState::CreateString(const char *text, int64_t len)
{
  BSObjectPtr s(BSString::Create(sharedstate, text, len));
  // The entry in strings keeps the object referenced while the compiler still uses it.
  bs_table(strings)->NewSlot(s, BSObjectPtr((BSInteger)1));
  return s;
}

BSObjectPtr BSFuncState::CreateTable()
{
  BSObjectPtr t(BSTable::Create(sharedstate, 0));
  bs_table(strings)->NewSlot(t, BSObjectPtr((BSInteger)1));
  return t;
}

BSFunctionProto *BSFuncState::BuildProto()
{
  // The arrays are sized from these counts, so nothing may be added to the state between here and
  // the copies below.
  BSFunctionProto *f = BSFunctionProto::Create(sharedstate, lang_features, (BSInteger)instructions.size(), nliterals,
    (BSInteger)parameters.size(), (BSInteger)functions.size(), (BSInteger)outervalues.size(), (BSInteger)lineinfos.size(),
    (BSInteger)localvarinfos.size(), (BSInteger)defaultparams.size());
  f->_stacksize = stacksize;
  f->_sourcename = sourcename;
  f->_sourcefile = sourcefile;
  f->_bgenerator = bgenerator != 0;
  f->_name = name;
  f->_docstring = docstring;

  BSObjectPtr refidx, key, val;
  BSInteger idx;
  while ((idx = bs_table(literals)->Next(refidx, key, val)) != -1)
  {
    // The table maps value to index, so it is turned round here: key 3.5 with value 2 becomes
    // _literals[2] = 3.5.
    f->_literals[bs_integer(val)] = key;
    refidx = idx;
  }
  for (BSUnsignedInteger i = 0; i < functions.size(); i++)
    f->_functions[i] = functions[i];
  for (BSUnsignedInteger i = 0; i < parameters.size(); i++)
    f->_parameters[i] = parameters[i];
  for (BSUnsignedInteger i = 0; i < outervalues.size(); i++)
  {
    f->_outervalues[i].type = outervalues[i].type;
    f->_outervalues[i].name = outervalues[i].name;
    f->_outervalues[i].src = outervalues[i].src;
  }
  for (BSUnsignedInteger i = 0; i < localvarinfos.size(); i++)
  {
    f->_localvarinfos[i].name = localvarinfos[i].name;
    f->_localvarinfos[i].start_op = localvarinfos[i].start_op;
    f->_localvarinfos[i].end_op = localvarinfos[i].end_op;
    f->_localvarinfos[i].pos = localvarinfos[i].pos;
  }
  // Taking the address of element 0 needs a non-empty vector, hence the test before each block
  // copy.
  if (!lineinfos.empty())
    memcpy(f->_lineinfos, &lineinfos[0], sizeof(BSLineInfo) * lineinfos.size());
  if (!defaultparams.empty())
    memcpy(f->_defaultparams, &defaultparams[0], sizeof(BSInteger) * defaultparams.size());
  if (!instructions.empty())
    memcpy((void *)f->_instructions, &instructions[0], sizeof(BSInstruction) * instructions.size());
  // A generator's frame lives on between resumptions and cannot be handed to a callee; its
  // returned calls stay plain calls (the value returned is the same).
  if (bgenerator)
    for (BSInteger i = 0; i < f->_ninstructions; i++)
      if (f->_instructions[i].op == OP_TAILCALL)
        f->_instructions[i].op = OP_CALL;
  f->_varparams = varparams;
  return f;
}
