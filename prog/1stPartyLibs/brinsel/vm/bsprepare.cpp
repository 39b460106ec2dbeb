// The running code of a prototype: its instructions as stored, with the pairs the loop does
// in one step marked (internal/bsprepared.h). Only the opcode of the pair's first
// instruction changes (and, for the member reads with a cache, the high bits of B), so
// every instruction keeps its place and a jump to the second one of a pair runs it alone.
#include <string.h>

#include "bsfuncproto.h"
#include "bsstate.h"
#include "internal/bsprepared.h"

namespace
{
bool is_compare_code(uint8_t code)
{
  return code == BS_CMP_GREATER || code == BS_CMP_GREATER_EQUAL || code == BS_CMP_LESS || code == BS_CMP_LESS_EQUAL;
}

uint8_t compare_op(uint8_t first, uint8_t code)
{
  // the four codes in the order of the prepared opcodes: >, >=, <, <=
  uint8_t n = code == BS_CMP_GREATER ? 0 : code == BS_CMP_GREATER_EQUAL ? 1 : code == BS_CMP_LESS ? 2 : 3;
  return uint8_t(first + n);
}

// The prepared opcode of LOAD_INT r, k followed by n; 0 for none.
uint8_t int_constant_pair(const BSInstruction &load, const BSInstruction &n)
{
  int32_t r = load.A, k = load.B;
  if (n.op == OP_JCMP)
    return n.A == r && n.C != r && is_compare_code(n.D) ? compare_op(PX_LOADK_JGT, n.D) : 0;
  if (n.B != r || n.C == r)
    return 0;
  switch (n.op)
  {
    case OP_ADD: return PX_LOADK_ADD;
    case OP_SUB: return PX_LOADK_SUB;
    case OP_MUL: return PX_LOADK_MUL;
    case OP_DIV: return k != 0 && k != -1 ? PX_LOADK_DIV : 0;
    case OP_MOD: return k > 0 ? PX_LOADK_MOD : 0;
    case OP_BITW:
      switch (n.D)
      {
        case BS_BIT_AND: return PX_LOADK_AND;
        case BS_BIT_OR: return PX_LOADK_OR;
        case BS_BIT_XOR: return PX_LOADK_XOR;
        case BS_BIT_SHIFT_LEFT: return PX_LOADK_SHL;
        case BS_BIT_SHIFT_RIGHT: return PX_LOADK_SHR;
        case BS_BIT_SHIFT_RIGHT_UNSIGNED: return PX_LOADK_USHR;
        default: return 0;
      }
    default: return 0;
  }
}

// The prepared opcode of LOAD_FLOAT r, f followed by n; 0 for none.
uint8_t float_constant_pair(const BSInstruction &load, const BSInstruction &n)
{
  int32_t r = load.A;
  BSFloat f;
  memcpy(&f, &load.B, sizeof(f));
  if (n.op == OP_JCMP)
    return n.A == r && n.C != r && is_compare_code(n.D) ? compare_op(PX_LOADF_JGT, n.D) : 0;
  if (n.B != r || n.C == r)
    return 0;
  switch (n.op)
  {
    case OP_ADD: return PX_LOADF_ADD;
    case OP_SUB: return PX_LOADF_SUB;
    case OP_MUL: return PX_LOADF_MUL;
    case OP_DIV: return f != 0.0f && f == f ? PX_LOADF_DIV : 0;
    default: return 0;
  }
}

// The prepared opcode of LOCAL_POST_INC or LOCAL_INC at j followed by the JUMP at j + 1; 0
// for none.
uint8_t loop_step(const BSInstruction *in, BSInteger n, BSInteger j)
{
  const BSInstruction &inc = in[j];
  bool post = inc.op == OP_PINCL;
  BSInteger t = j + 2 + BSInteger(in[j + 1].B);
  if (t < 0 || t >= n)
    return 0;
  const BSInstruction &c = in[t];
  if (c.op == OP_JCMP && c.C == inc.B && is_compare_code(c.D))
    return post ? PX_FORLOOP_R : c.D == BS_CMP_LESS ? PX_INCLOOP_R_LT : PX_INCLOOP_R;
  if (c.op != OP_LOADINT || t + 1 >= n)
    return 0;
  const BSInstruction &cmp = in[t + 1];
  if (!(cmp.op == OP_JCMP && cmp.A == c.A && c.A != inc.B && cmp.C == inc.B && is_compare_code(cmp.D)))
    return 0;
  return post ? PX_FORLOOP_K : cmp.D == BS_CMP_LESS ? PX_INCLOOP_K_LT : PX_INCLOOP_K;
}
} // namespace

namespace
{
// Whether the five instructions from j are a call of the running function with one argument
// computed from a constant (internal/bsprepared.h). A jump into them runs them as stored.
uint8_t self_call(const BSInstruction *in, BSInteger n, BSInteger j)
{
  if (j + 4 >= n)
    return 0;
  const BSInstruction &ld = in[j], &mv = in[j + 1], &k = in[j + 2], &ar = in[j + 3], &cl = in[j + 4];
  int32_t r = ld.A;
  bool shape = mv.op == OP_MOVE && mv.A == r + 1 && mv.B != r && k.op == OP_LOADINT && k.A == r + 2 &&
               (ar.op == OP_ADD || ar.op == OP_SUB) && ar.A == r + 2 && ar.B == r + 2 && ar.C != r && ar.C != r + 1 &&
               ar.C != r + 2 && cl.op == OP_CALL && cl.A == r && cl.B == r && cl.C == r + 1 && cl.D == 2;
  return shape ? (ar.op == OP_ADD ? PX_SELFCALL_ADD : PX_SELFCALL_SUB) : 0;
}

// What an opcode may start: most start nothing and are copied as they are.
enum Start : uint8_t
{
  PLAIN = 0,
  INERT,   // 64 and above
  LOADINT, // a constant pair
  LOADFLOAT,
  CALLEE,    // the callee and its this
  INCREMENT, // a loop step
  CACHED,    // a member read with a cache
};

struct StartTable
{
  uint8_t kind[256];
  constexpr StartTable() : kind()
  {
    for (int op = BS_OPCODE_COUNT; op < 256; op++)
      kind[op] = INERT;
    kind[OP_LOADINT] = LOADINT;
    kind[OP_LOADFLOAT] = LOADFLOAT;
    kind[OP_LOADCALLEE] = CALLEE;
    kind[OP_PINCL] = INCREMENT;
    kind[OP_INCL] = INCREMENT;
    kind[OP_GETK] = CACHED;
    kind[OP_PREPCALLK] = CACHED;
  }
};
constexpr StartTable starts;
} // namespace

const BSInstruction *BSFunctionProto::Prepare()
{
  BSInteger n = _ninstructions > 0 ? _ninstructions : 1;
  const BSInstruction *in = _instructions;
  BSInstruction *code = static_cast<BSInstruction *>(bs_vm_malloc(_pools, sizeof(BSInstruction) * BSUnsignedInteger(n)));
  BSInteger ncaches = 0;
  for (BSInteger j = 0; j < n; j++)
  {
    BSInstruction &c = code[j];
    c = in[j];
    uint8_t kind = starts.kind[c.op];
    if (__builtin_expect(kind == PLAIN, 1))
      continue;
    uint8_t px = 0;
    bool pair = j + 1 < n;
    switch (kind)
    {
      case INERT: px = PX_NOP; break;
      case LOADINT: px = pair ? int_constant_pair(c, in[j + 1]) : 0; break;
      case LOADFLOAT: px = pair ? float_constant_pair(c, in[j + 1]) : 0; break;
      case CALLEE:
        if (!pair || in[j + 1].op != OP_MOVE)
          break;
        px = self_call(in, n, j);
        if (!px)
          px = PX_CALLEE_MOVE;
        break;
      case INCREMENT: px = pair && in[j + 1].op == OP_JMP ? loop_step(in, n, j) : 0; break;
      case CACHED:
        if (c.B >= 0 && c.B <= PX_LITERAL_MASK && ncaches < PX_LITERAL_MASK)
        {
          px = c.op == OP_GETK ? PX_GETK_CACHED : PX_PREPCALLK_CACHED;
          c.B |= int32_t(uint32_t(ncaches++) << 16);
        }
        break;
      default: break;
    }
    if (px)
      c.op = px;
  }
  if (ncaches)
  {
    BSUnsignedInteger bytes = sizeof(BSMemberCache) * BSUnsignedInteger(ncaches);
    _caches = static_cast<BSMemberCache *>(bs_vm_malloc(_pools, bytes));
    memset((void *)_caches, 0, bytes);
    _ncaches = ncaches;
  }
  _callparams = _varparams || _bgenerator ? -1 : _nparameters;
  _code = code;
  return code;
}
