#pragma once
// Single-pass recursive-descent compiler of Brinsel: pulls tokens from the lexer and emits
// instructions through the function state while it parses; there is no syntax tree. One
// compiler object serves one compilation.

#include <cstdint>

#include <bsstate.h>
#include <bsvm.h>

#include "internal/bsFuncState.h"
#include "internal/bsLexer.h"

// Compiles the source the reader delivers into out (the main function's prototype). On an
// error: false, the VM's last error holds the message, and with raiseerror the shared
// compiler error handler (if any) got it with the position.
bool Compile(BSVM *vm, BSLEXREADFUNC rg, BSUserPointer up, const BSChar *sourcename, BSObjectPtr &out, bool raiseerror,
  bool lineinfo);

// Deepest nesting of statements and expressions the compiler follows; deeper input is a
// compile error rather than a stack overflow of the compiling thread.
constexpr int BS_COMPILER_MAX_NESTING = 400;

class BSCompiler
{
public:
  enum ExprType : int64_t
  {
    EXPR = 1,
    OBJECT = 2,
    BASE = 3,
    LOCAL = 4,
    OUTER = 5,
  };
  enum ExprContext : int32_t
  {
    CTX_NONE = 0,
    CTX_IF = 1,
    CTX_SWITCH = 2,
    CTX_LOOP = 3,
    CTX_ARGUMENT = 4,
  };
  struct ExpState
  {
    int64_t etype = EXPR;
    int64_t epos = -1;
    uint8_t donot_get = 0;
  };
  struct Scope
  {
    int64_t outers = 0;
    int64_t stacksize = 0;
  };

  BSCompiler(BSVM *v, BSLEXREADFUNC rg, BSUserPointer up, const BSChar *sourcename, bool raiseerror, bool lineinfo);
  ~BSCompiler();
  BSCompiler(const BSCompiler &) = delete;
  BSCompiler &operator=(const BSCompiler &) = delete;

  bool Compile(BSObjectPtr &out);
  [[noreturn]] void Error(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
  static void ThrowError(void *ud, const char *message);

  const char *sourcefile = nullptr;
  int64_t token = 0;
  // Tokens read so far: tells a key written as one literal from an expression that folds to one.
  uint64_t tokens_read = 0;
  BSFuncState *fs = nullptr;
  BSObjectPtr sourcename;
  BSLexer lex;
  uint8_t lineinfo = 0;
  uint8_t raiseerror = 0;
  ExpState es;
  Scope scope;
  int32_t expr_context = CTX_NONE;
  // Set by a return statement for its expression: a conditional expression there returns
  // from each branch.
  bool return_pending = false;
  char compilererror[256];
  BSVM *vm;
  BSObjectPtrVec scope_consts;

private:
  friend struct NestingGuard;
  struct NestingGuard
  {
    explicit NestingGuard(BSCompiler &c);
    ~NestingGuard() { comp.nesting--; }
    BSCompiler &comp;
  };

  BSSharedState *ss() const { return _ss; }

  // Tokens and directives.
  void Lex();
  void ApplyDirective(const char *text);
  BSObjectPtr Expect(int64_t tok);
  bool IsEndOfStatement() const;
  void OptionalSemicolon();

  // Scopes and constants.
  Scope BeginScope();
  void EndScope(const Scope &saved, bool close = true);
  void ConstStatement(bool global);
  void EnumStatement(bool global);
  BSObjectPtr ExpectScalar();
  void CheckDuplicateLocalIdentifier(const BSObjectPtr &name, const char *desc, bool is_global);
  bool FindScopedConstant(const BSObjectPtr &name, BSObjectPtr &value);
  bool FindGlobalConstant(const BSObjectPtr &name, BSObjectPtr &value);
  BSObjectPtr &ScopedConstantTable();

  // Statements.
  void Statements();
  void Statement(bool closeframe = true);
  void IfBlock();
  void IfStatement();
  void WhileStatement();
  void DoWhileStatement();
  void ForStatement();
  void ForEachStatement();
  void SwitchStatement();
  void LocalDeclStatement();
  void FunctionStatement();
  void ClassStatement();
  void TryCatchStatement();
  void ReturnStatement();
  // The return of a value: leaves the try blocks it is in and returns the register; a call
  // ending the code from exprstart on becomes a tail call.
  void EmitReturnValue(int64_t exprstart, int64_t value);
  void BreakContinueStatement(bool is_break);
  struct Breakable
  {
    int64_t nbreaks; // unresolved breaks and continues before the construct began
    int64_t ncontinues;
  };
  Breakable BeginBreakable(bool with_continue);
  void EndBreakable(const Breakable &b, bool with_continue, int64_t continue_target);
  void ResolveJumps(BSVector<int64_t> &jumps, int64_t from, int64_t target);

  // Expressions.
  void Expression(int32_t context = CTX_NONE);
  void CommaExpr(int32_t context);
  void NullCoalesceExp();
  void LogicalOrExp();
  void LogicalAndExp();
  void BitwiseOrExp();
  void BitwiseXorExp();
  void BitwiseAndExp();
  void EqExp();
  void CompExp();
  void ShiftExp();
  void PlusExp();
  void MultExp();
  void PrefixedExpr();
  void MemberAccess(int64_t flags);
  void Factor();
  void ShortCircuitExp(uint8_t op, void (BSCompiler::*level)());
  void BinaryOp(uint8_t op, void (BSCompiler::*level)(), int64_t d = 0);
  void LeftAssocLevel(void (BSCompiler::*operand)(), const void *operators);
  void UnaryOp(uint8_t op);
  void RefuseOuterTarget();
  void ResolveName();
  void FunctionCallArgs(bool rawcall, bool nullsafe);
  void PrefixIncDec(int64_t tok);
  void DeleteExpr();
  void EmitCompoundArith(int64_t tok, int64_t etype, int64_t pos);
  void EmitDerefOp(uint8_t op);
  void Emit2ArgsOp(uint8_t op, int64_t d = 0);
  void EmitLoadConstInt(int64_t value, int64_t target = -1);
  void EmitLoadConstFloat(float value, int64_t target = -1);
  void EmitLoadScalar(const BSObjectPtr &value, int64_t target);
  bool NeedGet() const;
  bool IsDefaultDelegateMember(const BSObjectPtr &key) const;
  BSObjectPtr StringFromToken();

  // Functions, classes and literals.
  void CreateFunction(const BSObjectPtr &name, bool lambda);
  void FunctionExp(bool lambda);
  void ClassExp();
  void ParseTableOrClass(int64_t separator, int64_t terminator);
  void CheckMemberUniqueness(BSObjectPtr &seen, const BSObjectPtr &key);
  void ArrayLiteral();
  void TableLiteral();

  BSSharedState *_ss;
  int nesting = 0;
  bool initialized = false; // the lexer read its first character
  // Feature directives met by the latest Lex, as (set, keep) pairs, and the current
  // function's word before them. The token after a function's body is lexed while the body
  // is still current; directives lexed with it belong to the enclosing function.
  BSVector<BSUnsignedInteger> lexed_directives;
  BSUnsignedInteger features_before_lex = 0;
};
