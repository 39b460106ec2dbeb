// Function prototypes: one block holding the fixed part, the instructions and then the
// literals, parameters, nested functions, outer variables, line infos, local infos and
// default-parameter registers.
#include "bsfuncproto.h"
#include "internal/bsapi.h"
#include "bsstate.h"
#include "bsvm.h"
#include <string.h>

namespace
{
// Builds n elements in place at the cursor and moves the cursor past them, so the next array
// starts exactly where this one ends. No padding goes between arrays, which is why the plain sum
// in AllocSize covers them all. With n of 0 the result still points at the cursor but must not be
// read.
template <class T>
T *construct_array(char *&cursor, BSInteger n)
{
  T *a = reinterpret_cast<T *>(cursor);
  for (BSInteger i = 0; i < n; i++)
    new (&a[i]) T();
  cursor += sizeof(T) * BSUnsignedInteger(n);
  return a;
}

// Runs destructors only; the memory is part of the prototype's single block, which Release frees
// as a whole.
template <class T>
void destroy_array(T *a, BSInteger n)
{
  for (BSInteger i = 0; i < n; i++)
    a[i].~T();
}
} // namespace

// Has to count the same arrays that Create lays out, because Release calls it again to tell the
// pool how many bytes to free. For 5 instructions extra is 4; for 0 it is 0 and the inline slot
// still exists.
BSUnsignedInteger BSFunctionProto::AllocSize(BSInteger ninstructions, BSInteger nliterals, BSInteger nparameters,
  BSInteger nfunctions, BSInteger noutervalues, BSInteger nlineinfos, BSInteger nlocalvarinfos, BSInteger ndefaultparams)
{
  // the fixed part already holds one instruction
  BSUnsignedInteger extra = ninstructions > 0 ? BSUnsignedInteger(ninstructions - 1) : 0;
  return sizeof(BSFunctionProto) + extra * sizeof(BSInstruction) +
         BSUnsignedInteger(nliterals + nparameters + nfunctions) * sizeof(BSObjectPtr) +
         BSUnsignedInteger(noutervalues) * sizeof(BSOuterVar) + BSUnsignedInteger(nlineinfos) * sizeof(BSLineInfo) +
         BSUnsignedInteger(nlocalvarinfos) * sizeof(BSLocalVarInfo) + BSUnsignedInteger(ndefaultparams) * sizeof(BSInteger);
}

// Leaves the counts and array pointers unset. Create fills them straight afterwards, and Release
// relies on them.
BSFunctionProto::BSFunctionProto(BSSharedState *ss) : BSCollectable(ss), _sourcefile(nullptr), _pools(ss->_pools) {}

BSFunctionProto *BSFunctionProto::Create(BSSharedState *ss, BSUnsignedInteger lang_features, BSInteger ninstructions,
  BSInteger nliterals, BSInteger nparameters, BSInteger nfunctions, BSInteger noutervalues, BSInteger nlineinfos,
  BSInteger nlocalvarinfos, BSInteger ndefaultparams)
{
  BSUnsignedInteger size =
    AllocSize(ninstructions, nliterals, nparameters, nfunctions, noutervalues, nlineinfos, nlocalvarinfos, ndefaultparams);
  BSFunctionProto *f = bs_new_sized<BSFunctionProto>(ss->_pools, size, ss);
  f->lang_features = lang_features;
  // These counts must keep their values for the object's life: Release derives both the destructor
  // loops and the block size from them.
  f->_ninstructions = ninstructions;
  f->_nliterals = nliterals;
  f->_nparameters = nparameters;
  f->_nfunctions = nfunctions;
  f->_noutervalues = noutervalues;
  f->_nlineinfos = nlineinfos;
  f->_nlocalvarinfos = nlocalvarinfos;
  f->_ndefaultparams = ndefaultparams;

  BSInstruction *code = f->_instructions;
  memset((void *)code, 0, sizeof(BSInstruction) * BSUnsignedInteger(ninstructions > 0 ? ninstructions : 1));
  char *cursor = reinterpret_cast<char *>(code + (ninstructions > 0 ? ninstructions : 1));
  f->_literals = construct_array<BSObjectPtr>(cursor, nliterals);
  f->_parameters = construct_array<BSObjectPtr>(cursor, nparameters);
  f->_functions = construct_array<BSObjectPtr>(cursor, nfunctions);
  f->_outervalues = construct_array<BSOuterVar>(cursor, noutervalues);
  f->_lineinfos = construct_array<BSLineInfo>(cursor, nlineinfos);
  f->_localvarinfos = construct_array<BSLocalVarInfo>(cursor, nlocalvarinfos);
  f->_defaultparams = construct_array<BSInteger>(cursor, ndefaultparams);
  for (BSInteger i = 0; i < noutervalues; i++)
    f->_outervalues[i].type = BS_OUTER_LOCAL;
  for (BSInteger i = 0; i < nlocalvarinfos; i++)
  {
    f->_localvarinfos[i].start_op = 0;
    f->_localvarinfos[i].end_op = 0;
    f->_localvarinfos[i].pos = 0;
  }
  return f;
}

BSFunctionProto::~BSFunctionProto() = default;

void BSFunctionProto::Release()
{
  BSReleaseScope scope(this);
  if (scope.Later())
    return;
  // Line infos and default registers are plain integers, so they need no destructor call.
  destroy_array(_literals, _nliterals);
  destroy_array(_parameters, _nparameters);
  destroy_array(_functions, _nfunctions);
  destroy_array(_outervalues, _noutervalues);
  destroy_array(_localvarinfos, _nlocalvarinfos);
  if (_code)
    bs_vm_free(_pools, _code, sizeof(BSInstruction) * BSUnsignedInteger(_ninstructions > 0 ? _ninstructions : 1));
  if (_caches)
    bs_vm_free(_pools, _caches, sizeof(BSMemberCache) * BSUnsignedInteger(_ncaches));
  // The size and the pool pointer are copied out first, since no member may be read once the
  // destructor has run.
  BSUnsignedInteger size = AllocSize(_ninstructions, _nliterals, _nparameters, _nfunctions, _noutervalues, _nlineinfos,
    _nlocalvarinfos, _ndefaultparams);
  BSAllocPools *pools = _pools;
  this->~BSFunctionProto();
  bs_vm_free(pools, this, size);
}

// Finds the last entry whose op is strictly below curr's index, because curr is already one past
// the running instruction. Entries must be sorted by op. With ops 0, 3, 7, index 5 gives the
// second entry, while index 3 gives the first, as instruction 2 is the one running.
BSInteger BSFunctionProto::GetLine(const BSInstruction *curr) const
{
  BSInteger n = _nlineinfos;
  if (n == 0)
    return 0;
  BSInteger op = CodeIndex(curr);
  BSInteger low = 0, high = n - 1, mid = 0;
  while (low <= high)
  {
    mid = low + (high - low) / 2;
    BSInteger cop = _lineinfos[mid].op;
    if (cop > op)
      high = mid - 1;
    else if (cop < op)
    {
      if (mid < n - 1 && _lineinfos[mid + 1].op >= op)
        break;
      low = mid + 1;
    }
    else
      break;
  }
  // Steps back over an exact match and over entries sharing its op; index 0 ends at the first
  // entry.
  while (mid > 0 && _lineinfos[mid].op >= op)
    mid--;
  return _lineinfos[mid].line;
}

BSInteger BSFunctionProto::CodeIndex(const BSInstruction *at) const
{
  // Compared as integers because the pointer may belong to either of two separate arrays. The end
  // is included, since an instruction pointer may stand one past the last instruction.
  uintptr_t p = uintptr_t(at), code = uintptr_t(_code);
  BSUnsignedInteger bytes = sizeof(BSInstruction) * BSUnsignedInteger(_ninstructions > 0 ? _ninstructions : 1);
  if (_code && p >= code && p <= code + bytes)
    return BSInteger((p - code) / sizeof(BSInstruction));
  return BSInteger(at - _instructions);
}

// Counts only records live at nop, in record order, with both range ends included. For ranges 0-9,
// 3-5 and 4-8, nop 6 and nseq 1 select the third. When a name is returned the caller must pop the
// pushed value.
const BSChar *BSFunctionProto::GetLocal(BSVM *v, BSUnsignedInteger stackbase, BSUnsignedInteger nseq, BSUnsignedInteger nop)
{
  if (_nlocalvarinfos == 0 || BSUnsignedInteger(_nlocalvarinfos) < nseq)
    return nullptr;
  for (BSInteger i = 0; i < _nlocalvarinfos; i++)
  {
    const BSLocalVarInfo &lvi = _localvarinfos[i];
    if (lvi.start_op > nop || lvi.end_op < nop)
      continue;
    if (nseq == 0)
    {
      if (lvi.name._type != OT_STRING)
        return nullptr;
      bs_api_push(v, v->_stack[stackbase + lvi.pos]);
      return bs_stringval(lvi.name);
    }
    nseq--;
  }
  return nullptr;
}

// The nulled handles stay constructed, so a later Release can still destroy them.
void BSFunctionProto::Finalize()
{
  for (BSInteger i = 0; i < _nliterals; i++)
    _literals[i].Null();
}

void BSFunctionProto::Mark(BSCollectable **chain)
{
  // An object already marked stops here, which ends the walk on shared or cyclic references.
  if (!SetMark())
    return;
  for (BSInteger i = 0; i < _nliterals; i++)
    BSSharedState::MarkObject(_literals[i], chain);
  for (BSInteger i = 0; i < _nfunctions; i++)
    BSSharedState::MarkObject(_functions[i], chain);
  MoveToChain(chain);
}
