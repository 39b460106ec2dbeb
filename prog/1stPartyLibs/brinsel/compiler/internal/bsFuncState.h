#pragma once
// What the compiler collects for one function while its body is parsed: code, literals,
// stack slots (named locals and temporaries), captured values, nested prototypes, line
// information and loop bookkeeping. It ends in an immutable BSFunctionProto.

#include <cstdint>

#include <bsfuncproto.h>
#include <bsstate.h>
#include <bstable.h>
#include <bsvector.h>

// end_op of a local that an inner function has captured.
constexpr BSUnsignedInteger BS_LOCAL_CAPTURED = ~(BSUnsignedInteger)0;

typedef void (*BSCompErrorFunc)(void *target, const char *message);

class BSFuncState
{
public:
  BSFuncState(BSSharedState *ss, BSFuncState *parent, BSCompErrorFunc efunc, void *ed);
  ~BSFuncState();
  BSFuncState(const BSFuncState &) = delete;
  BSFuncState &operator=(const BSFuncState &) = delete;

  BSFuncState *PushChildState(BSSharedState *ss);
  void PopChildState();
  [[noreturn]] void Error(const char *message);

  void AddInstruction(uint8_t op, int64_t a = 0, int64_t b = 0, int64_t c = 0, int64_t d = 0);
  void AddInstruction(const BSInstruction &i);
  // Appends an instruction of code compiled earlier, untouched by the optimizer; nothing is
  // merged into it later either.
  void AppendCompiled(const BSInstruction &i);
  void SetInstructionParam(int64_t pos, int which, int64_t value);
  // Arithmetic on two number constants just loaded becomes one load of the result; false
  // when it stays as it is.
  bool FoldConstants(const BSInstruction &i);
  void SetInstructionParams(int64_t pos, int64_t a, int64_t b, int64_t c, int64_t d);
  int64_t GetCurrentPos() const { return (int64_t)instructions.size() - 1; }
  void SnoozeOpt() { optimization = 0; }
  void AddLineInfos(int64_t line, bool lineop, bool force);

  int64_t PushTarget(int64_t n = -1);
  int64_t PopTarget();
  int64_t TopTarget() const { return targetstack[targetstack.size() - 1]; }
  int64_t GetUpTarget(int64_t n) const { return targetstack[targetstack.size() - 1 - (BSUnsignedInteger)n]; }
  void DiscardTarget();
  int64_t AllocStackPos();
  // Raises stacksize to the slot count; slots are 8-bit operands, so never past 256.
  void GrowStackSize();
  int64_t PushLocalVariable(const BSObjectPtr &name);
  void AddParameter(const BSObjectPtr &name);
  int64_t GetLocalVariable(const BSObjectPtr &name) const;
  bool IsLocal(uint64_t pos) const;
  int64_t GetStackSize() const { return (int64_t)vlocals.size(); }
  void SetStackSize(int64_t n);
  int64_t CountOuters(int64_t n) const;
  int64_t GetOuterVariable(const BSObjectPtr &name);
  void AddDefaultParam(int64_t slot) { defaultparams.push_back(slot); }

  int64_t GetConstant(const BSObjectPtr &value);
  int64_t GetNumericConstant(int64_t value) { return GetConstant(BSObjectPtr((BSInteger)value)); }
  BSObjectPtr CreateString(const char *text, int64_t len = -1);
  BSObjectPtr CreateTable();
  BSFunctionProto *BuildProto();

  uint64_t lang_features = 0;
  int64_t returnexp = 0;
  BSVector<BSLocalVarInfo> vlocals;
  BSVector<int64_t> targetstack;
  int64_t stacksize = 0;
  uint8_t varparams = 0;
  uint8_t bgenerator = 0;
  BSVector<int64_t> unresolvedbreaks;
  BSVector<int64_t> unresolvedcontinues;
  BSVector<BSObjectPtr> functions;
  BSVector<BSObjectPtr> parameters;
  BSVector<BSOuterVar> outervalues;
  BSVector<BSInstruction> instructions;
  BSVector<BSLocalVarInfo> localvarinfos;
  BSObjectPtr literals;
  BSObjectPtr strings;
  BSObjectPtr name;
  BSObjectPtr docstring;
  const char *sourcefile = nullptr;
  BSObjectPtr sourcename;
  int64_t nliterals = 0;
  BSVector<BSLineInfo> lineinfos;
  BSFuncState *parent;
  BSVector<int64_t> breaktargets;
  BSVector<int64_t> continuetargets;
  // Stack size where each breakable construct's body begins: break and continue close the
  // captured slots from there, since they jump over the body's own scope ends.
  BSVector<int64_t> breakbases;
  BSVector<int64_t> continuebases;
  BSVector<BSInteger> defaultparams;
  int64_t lastline = 0;
  int64_t traps = 0;
  int64_t outers = 0;
  uint8_t optimization = 1;
  // The last instruction added while the optimizer was off: a jump may land on it.
  int64_t lastunmerged = -1;
  BSSharedState *sharedstate;
  BSVector<BSFuncState *> childstates;
  BSCompErrorFunc errfunc;
  void *errtarget;
};
