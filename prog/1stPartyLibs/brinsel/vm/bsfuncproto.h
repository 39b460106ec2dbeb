#pragma once
// A compiled function: bytecode, literals, parameter and local names, nested functions,
// captured-variable descriptions, line table, default-parameter registers and the
// language-feature bits, all in one allocation. The compiler fills a prototype made by
// BSFunctionProto::Create; the closure stream writes and reads them.
#include "bsobject.h"
#include "bsopcodes.h"

// How a captured variable is found when a closure is made.
enum BSOuterType : uint32_t
{
  BS_OUTER_LOCAL = 0, // a local of the enclosing frame: src is its register
  BS_OUTER_OUTER = 1, // an outer of the enclosing closure: src is its index
};

struct BSOuterVar
{
  BSOuterType type; // the low 32 bits of a 64-bit field
  BSObjectPtr name;
  BSObjectPtr src; // an integer
};

struct BSLineInfo
{
  BSInteger line;
  BSInteger op; // first instruction of the line
};

// What one member read of an instance found last: the class (by serial, 0 for none) and
// its member index, which stays that name's for the class's whole life.
struct BSMemberCache
{
  BSUnsignedInteger serial;
  BSInteger member;
};

struct BSLocalVarInfo
{
  BSObjectPtr name;
  BSUnsignedInteger start_op;
  BSUnsignedInteger end_op;
  BSUnsignedInteger pos; // stack slot
};

class BSFunctionProto final : public BSCollectable
{
public:
  BSObjectPtr _sourcename;   // a string, or null
  const BSChar *_sourcefile; // owned by a VM's source-name list
  BSObjectPtr _name;
  BSObjectPtr _docstring;
  BSUnsignedInteger lang_features;
  BSInteger _stacksize = 0;
  bool _bgenerator = false;
  BSInteger _varparams = 0;
  BSAllocPools *_pools;

  BSInteger _nlocalvarinfos;
  BSLocalVarInfo *_localvarinfos;
  BSInteger _nlineinfos;
  BSLineInfo *_lineinfos;
  BSInteger _nliterals;
  BSObjectPtr *_literals;
  BSInteger _nparameters;
  BSObjectPtr *_parameters;
  BSInteger _nfunctions;
  BSObjectPtr *_functions;
  BSInteger _noutervalues;
  BSOuterVar *_outervalues;
  BSInteger _ndefaultparams;
  BSInteger *_defaultparams;
  // The code the interpreter runs, made from the instructions on first use (Code): the
  // same instructions at the same places, stored opcodes of 64 and above made inert, and
  // common pairs marked as one step of the loop. _instructions stays as stored.
  BSInstruction *_code = nullptr;
  BSMemberCache *_caches = nullptr; // one per member read of the code that has one
  BSInteger _ncaches = 0;
  // The argument count (`this` included) of a call the loop enters itself, set with the
  // running code; -1 before it and for variable parameters and generators.
  BSInteger _callparams = -1;
  BSInteger _ninstructions;
  BSInstruction _instructions[1]; // inline; the other arrays follow them

  const BSInstruction *Code() { return __builtin_expect(_code != nullptr, 1) ? _code : Prepare(); }
  // Makes the running code from the instructions (they must be complete by then).
  const BSInstruction *Prepare();
  // The index of an instruction of either the instructions or the running code.
  BSInteger CodeIndex(const BSInstruction *at) const;

  // Every handle null, stack size 0, not a generator, local-info numbers 0; instructions,
  // line infos, default parameters, outer kinds and variable parameters are the caller's.
  static BSFunctionProto *Create(BSSharedState *ss, BSUnsignedInteger lang_features, BSInteger ninstructions,
    BSInteger nliterals, BSInteger nparameters, BSInteger nfunctions, BSInteger noutervalues, BSInteger nlineinfos,
    BSInteger nlocalvarinfos, BSInteger ndefaultparams);

  // The line of the instruction before curr (a frame's instruction pointer points past the
  // running one), in the instructions or the running code; 0 when the prototype has no line
  // infos.
  BSInteger GetLine(const BSInstruction *curr) const;
  // The name of the nseq-th local live at instruction nop, pushing its value (stack slot
  // stackbase + position); null and nothing pushed when there is none.
  const BSChar *GetLocal(BSVM *v, BSUnsignedInteger stackbase, BSUnsignedInteger nseq, BSUnsignedInteger nop);

  bool Save(BSVM *v, BSUserPointer up, BSWRITEFUNC write);
  // Reads one prototype (and its nested ones) and checks it before anything uses it.
  static bool Load(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &ret);

  void Release() override;
  BSObjectType GetType() override { return OT_FUNCPROTO; }
  void Mark(BSCollectable **chain) override;
  void Finalize() override;

  static BSUnsignedInteger AllocSize(BSInteger ninstructions, BSInteger nliterals, BSInteger nparameters,
    BSInteger nfunctions, BSInteger noutervalues, BSInteger nlineinfos, BSInteger nlocalvarinfos, BSInteger ndefaultparams);

  // Made only through Create, in pooled memory.
  BSFunctionProto(BSSharedState *ss);
  ~BSFunctionProto() override;
};

// The closure stream's tags.
constexpr uint32_t BS_CLOSURESTREAM_HEAD = 0x42534952; // bytes R I S B
constexpr uint32_t BS_CLOSURESTREAM_PART = 0x50415254; // bytes T R A P
constexpr uint32_t BS_CLOSURESTREAM_TAIL = 0x5441494C; // bytes L I A T
constexpr uint16_t BS_BYTECODE_STREAM_TAG = 0xFAFA;    // written before the head by bs_writeclosure

// One object of the stream: a 4-byte tag and its payload; only null, bool, integer, float
// and string can be written or read.
bool WriteObject(BSVM *v, BSUserPointer up, BSWRITEFUNC write, const HBSOBJECT &o);
bool ReadObject(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &o);

// Load-time checks of a read prototype: every register, literal, outer, function and jump
// index of its code stays inside its own frame and arrays, the code cannot run off its end,
// and its records are of the kinds the VM reads. A nested prototype's captures and default
// registers are checked against the frame of its parent.
bool CheckFunctionProto(const BSFunctionProto *f);
bool CheckNestedFunctionProto(const BSFunctionProto *f, const BSFunctionProto *parent);
