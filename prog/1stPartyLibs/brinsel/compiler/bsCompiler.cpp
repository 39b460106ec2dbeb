// Compiler driver: the compile run and its error path, tokens and directives, scopes, and
// block-scoped and global constants.
#include "internal/bsCompiler.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
// Thrown by BSCompiler::Error and caught by the compile run; the message is already in
// compilererror.
struct CompileAbort
{};

// A language switch, applied as (flags | set) & keep, so set turns bits on and keep turns bits
// off. "strict-bool" sets its one bit and keeps all others; "relaxed-bool" sets nothing and clears
// that same bit.
struct Directive
{
  const char *name;
  uint64_t set;
  uint64_t keep;
};

// Names are matched whole, so the order of the rows does not matter. "strict" turns on all 64 bits
// and "relaxed" clears them all, including bits that have no row of their own.
const Directive directives[] = {
  {"strict", ~(uint64_t)0, ~(uint64_t)0},
  {"relaxed", 0, 0},
  {"strict-bool", LF_STRICT_BOOL, ~(uint64_t)0},
  {"relaxed-bool", 0, ~LF_STRICT_BOOL},
  {"no-root-fallback", LF_NO_ROOT_FALLBACK, ~(uint64_t)0},
  {"implicit-root-fallback", 0, ~LF_NO_ROOT_FALLBACK},
  {"no-func-decl-sugar", LF_NO_FUNC_DECL_SUGAR, ~(uint64_t)0},
  {"allow-func-decl-sugar", 0, ~LF_NO_FUNC_DECL_SUGAR},
  {"no-class-decl-sugar", LF_NO_CLASS_DECL_SUGAR, ~(uint64_t)0},
  {"allow-class-decl-sugar", 0, ~LF_NO_CLASS_DECL_SUGAR},
  {"no-plus-concat", LF_NO_PLUS_CONCAT, ~(uint64_t)0},
  {"allow-plus-concat", 0, ~LF_NO_PLUS_CONCAT},
};

// A decimal number at p (at least one digit, checked by the caller); wraps rather than
// overflowing on absurd input.
int64_t read_decimal(const char *&p)
{
  // Unsigned, because overflow of a signed value would be undefined. On return p stands on the
  // first character that is not a digit, which ApplyDirective then checks.
  uint64_t v = 0;
  while (isdigit((unsigned char)*p))
    v = v * 10 + (uint64_t)(*p++ - '0');
  return (int64_t)v;
}
} // namespace

// One BSCompiler serves one run. The result is false on failure, and out is then left as it was.
bool Compile(BSVM *vm, BSLEXREADFUNC rg, BSUserPointer up, const BSChar *sourcename, BSObjectPtr &out, bool raiseerror,
  bool lineinfo)
{
  BSCompiler p(vm, rg, up, sourcename, raiseerror, lineinfo);
  return p.Compile(out);
}

// Bounds the parser's recursion. Expression, ShortCircuitExp and Factor each hold one for their
// whole call, so source with thousands of nested brackets ends in a compile error instead of using
// up the native stack.
BSCompiler::NestingGuard::NestingGuard(BSCompiler &c) : comp(c)
{
  if (++comp.nesting > BS_COMPILER_MAX_NESTING)
    comp.Error("nesting too deep");
}

BSCompiler::BSCompiler(BSVM *v, BSLEXREADFUNC rg, BSUserPointer up, const BSChar *srcname, bool raise, bool lineinf) :
  lex(v->_sharedstate->_pools),
  vm(v),
  scope_consts(v->_sharedstate->_pools),
  _ss(v->_sharedstate),
  lexed_directives(v->_sharedstate->_pools)
{
  // Must come before lex.Init, which can already write a message here through ThrowError.
  compilererror[0] = 0;
  lineinfo = lineinf ? 1 : 0;
  raiseerror = raise ? 1 : 0;
  sourcename = BSObjectPtr(BSString::Create(_ss, srcname ? srcname : "", -1));
  sourcefile = v->InternSourceName(srcname);
  // The lexer reads its first character here, which can already fail.
  try
  {
    // The lexer reports errors through ThrowError with this object as its user data. A failure is
    // swallowed here, but the message stays in compilererror and initialized is not set, so
    // Compile reports it on its usual error path.
    lex.Init(_ss, rg, up, ThrowError, this);
    initialized = true;
  }
  catch (const CompileAbort &)
  {}
}

BSCompiler::~BSCompiler() = default;

// The message goes through "%s" because it may hold percent signs, which Error would otherwise
// read as a format.
void BSCompiler::ThrowError(void *ud, const char *message) { ((BSCompiler *)ud)->Error("%s", message); }

// Does not return: it formats the message, cut to the size of the buffer, and throws. Callers rely
// on that, for instance in switch cases that have no break after an Error call.
void BSCompiler::Error(const char *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vsnprintf(compilererror, sizeof(compilererror), fmt, args);
  va_end(args);
  throw CompileAbort();
}

// Compiles the source as the body of one root function. An Error raised at any depth unwinds to
// the catch below, and the cleanup after it runs on success and failure alike.
bool BSCompiler::Compile(BSObjectPtr &out)
{
  BSFuncState *root = nullptr;
  bool ok = false;
  try
  {
    if (!initialized)
      throw CompileAbort();
    // The outermost constant scope; ScopedConstantTable takes the last entry, so there must be one
    // before the first statement.
    scope_consts.push_back(BSObjectPtr());
    root = bs_new<BSFuncState>(_ss->_pools, _ss, nullptr, ThrowError, this);
    fs = root;
    fs->name = fs->CreateString("__main__");
    // "this" has to be the first parameter: the expression code reads register 0 as the current
    // this.
    fs->AddParameter(fs->CreateString("this"));
    fs->AddParameter(fs->CreateString("vargv"));
    fs->varparams = 1;
    fs->sourcename = sourcename;
    fs->sourcefile = sourcefile;
    int64_t stacksize = fs->GetStackSize();
    // Reads the first token. It must follow the setup of fs, since a directive at the very start
    // writes to fs->lang_features.
    Lex();
    while (token > 0)
    {
      Statement();
      // A statement that ended with ';' or '}' needs no separator; after any other, a ';', a
      // newline or the end of input must follow.
      if (lex.prevtoken != ';' && lex.prevtoken != '}')
        OptionalSemicolon();
    }
    fs->SetStackSize(stacksize);
    fs->AddLineInfos(lex.currentline, lineinfo, true);
    fs->AddInstruction(OP_RETURN, BS_NO_REGISTER);
    fs->SetStackSize(0);
    out = fs->BuildProto();
    ok = true;
  }
  catch (const CompileAbort &)
  {
    BSCOMPILERERROR handler = _ss->_compilererrorhandler;
    if (raiseerror && handler)
    {
      const char *src = bs_type(sourcename) == OT_STRING ? bs_stringval(sourcename) : "unknown";
      handler(vm, compilererror, src, lex.currentline, lex.currentcolumn);
    }
    // Set on each failure, whether or not the handler was called.
    vm->_lasterror = BSString::Create(_ss, compilererror, -1);
  }
  // root is still null when the lexer failed to start. Dropping the constant scopes below also
  // covers those an aborted statement left open.
  if (root)
    bs_delete(_ss->_pools, root);
  fs = nullptr;
  scope_consts.resize(0);
  return ok;
}

// Moves to the next token and carries out directives on the way, so the parser does not see them.
// lexed_directives then holds the directives met in this one step, and features_before_lex the
// flags from before them.
void BSCompiler::Lex()
{
  lexed_directives.resize(0);
  features_before_lex = fs ? fs->lang_features : 0;
  tokens_read++;
  token = lex.Lex();
  while (token == TK_DIRECTIVE)
  {
    // Reading on past the directive replaces prevtoken. A newline seen before the directive is put
    // back, or a statement ending there would seem to run on into the next token.
    int64_t prev = lex.prevtoken;
    ApplyDirective(lex.svalue);
    token = lex.Lex();
    if (prev == BS_TOKEN_NEWLINE)
      lex.prevtoken = BS_TOKEN_NEWLINE;
  }
}

void BSCompiler::ApplyDirective(const char *text)
{
  if (strncmp(text, "pos:", 4) == 0)
  {
    const char *p = text + 4;
    if (!isdigit((unsigned char)*p))
      Error("expected line number after #pos:");
    int64_t line = read_decimal(p);
    if (*p != ':')
      Error("expected ':'");
    p++;
    if (!isdigit((unsigned char)*p))
      Error("expected column number after #pos:<line>:");
    int64_t column = read_decimal(p);
    lex.currentline = line;
    lex.currentcolumn = column;
    return;
  }
  bool is_default = false;
  if (strncmp(text, "default:", 8) == 0)
  {
    is_default = true;
    text += 8;
  }
  for (const Directive &d : directives)
  {
    if (strcmp(text, d.name) != 0)
      continue;
    // The switch takes effect in the current function at once; with "default:" the defaults in the
    // shared state change as well, beyond this compile.
    fs->lang_features = (fs->lang_features | d.set) & d.keep;
    lexed_directives.push_back(d.set);
    lexed_directives.push_back(d.keep);
    if (is_default)
      _ss->_defaultlangfeatures = (_ss->_defaultlangfeatures | d.set) & d.keep;
    return;
  }
  Error("unsupported directive");
}

// Checks the current token, takes its value and moves on. The value is taken before Lex, which
// overwrites the lexer's buffers. Tokens without a value, such as '{', give a null object. The
// keyword constructor is accepted where an identifier is wanted.
BSObjectPtr BSCompiler::Expect(int64_t tok)
{
  if (token != tok && !(tok == TK_IDENTIFIER && token == TK_CONSTRUCTOR))
  {
    // Token codes below 256 are the characters themselves.
    if (tok < 256)
      Error("expected '%c'", (int)tok);
    const char *what;
    switch (tok)
    {
      case TK_IDENTIFIER: what = "IDENTIFIER"; break;
      case TK_STRING_LITERAL: what = "STRING_LITERAL"; break;
      case TK_INTEGER: what = "INTEGER"; break;
      case TK_FLOAT: what = "FLOAT"; break;
      default:
        what = lex.Tok2Str(tok);
        if (!what)
          what = "?";
        break;
    }
    Error("expected '%s'", what);
  }
  BSObjectPtr ret;
  switch (tok)
  {
    case TK_IDENTIFIER: ret = fs->CreateString(lex.svalue); break;
    case TK_STRING_LITERAL: ret = fs->CreateString(lex.svalue, lex.LongStrLen()); break;
    case TK_INTEGER: ret = BSObjectPtr((BSInteger)lex.nvalue); break;
    case TK_FLOAT: ret = BSObjectPtr((BSFloat)lex.fvalue); break;
    default: break;
  }
  Lex();
  return ret;
}

// The newline test looks at what came before the current token; the other three look at the
// current token itself.
bool BSCompiler::IsEndOfStatement() const
{
  return lex.prevtoken == BS_TOKEN_NEWLINE || token == 0 || token == '}' || token == ';';
}

void BSCompiler::OptionalSemicolon()
{
  if (token == ';')
  {
    Lex();
    return;
  }
  if (!IsEndOfStatement())
    Error("end of statement expected (; or lf)");
}

// Starts a block and returns the enclosing one, which the caller hands back to EndScope. Calls
// must pair up in strict nesting, because constants are pushed and popped in the same order.
BSCompiler::Scope BSCompiler::BeginScope()
{
  Scope saved = scope;
  scope.outers = fs->outers;
  scope.stacksize = fs->GetStackSize();
  scope_consts.push_back(BSObjectPtr());
  return saved;
}

void BSCompiler::EndScope(const Scope &saved, bool close)
{
  if (fs->GetStackSize() != scope.stacksize)
  {
    // SetStackSize may change the count of outers, so it is read first. OP_CLOSE is emitted only
    // if dropping the block's locals changed it and the caller asked for closing.
    int64_t outers_before = fs->outers;
    fs->SetStackSize(scope.stacksize);
    if (close && fs->outers != outers_before)
      fs->AddInstruction(OP_CLOSE, 0, scope.stacksize);
  }
  scope = saved;
  scope_consts.pop_back();
}

// Creates the block's table on first use, so blocks without constants cost none;
// FindScopedConstant skips the null entries.
BSObjectPtr &BSCompiler::ScopedConstantTable()
{
  BSObjectPtr &t = scope_consts.back();
  if (bs_isnull(t))
    t = BSObjectPtr(BSTable::Create(_ss, 0));
  return t;
}

void BSCompiler::ConstStatement(bool global)
{
  Lex();
  BSObjectPtr id = Expect(TK_IDENTIFIER);
  // Checked before anything is stored. A global declaration is not compared with existing global
  // constants, only with scoped ones, locals and the function name.
  CheckDuplicateLocalIdentifier(id, "Constant", global);
  Expect('=');
  BSObjectPtr value = ExpectScalar();
  OptionalSemicolon();
  bs_table(global ? _ss->_consts : ScopedConstantTable())->NewSlot(id, value);
}

void BSCompiler::EnumStatement(bool global)
{
  Lex();
  BSObjectPtr id = Expect(TK_IDENTIFIER);
  CheckDuplicateLocalIdentifier(id, "Enum", global);
  Expect('{');
  BSObjectPtr table = fs->CreateTable();
  // Counts only the members without a value of their own: {A, B = 5, C} gives A 0, B 5 and C 1.
  BSInteger next = 0;
  while (token != '}')
  {
    BSObjectPtr key = Expect(TK_IDENTIFIER);
    BSObjectPtr value;
    if (token == '=')
    {
      Lex();
      value = ExpectScalar();
    }
    else
      value = BSObjectPtr(next++);
    bs_table(table)->NewSlot(key, value);
    // The comma is optional. Input that ends before '}' fails in Expect at the top of the loop.
    if (token == ',')
      Lex();
  }
  bs_table(global ? _ss->_consts : ScopedConstantTable())->NewSlot(id, table);
  Lex();
}

// Accepts literals only, with an optional minus before numbers, so a constant's value is known
// without emitting any code.
BSObjectPtr BSCompiler::ExpectScalar()
{
  BSObjectPtr value;
  switch (token)
  {
    case TK_INTEGER: value = BSObjectPtr((BSInteger)lex.nvalue); break;
    case TK_FLOAT: value = BSObjectPtr((BSFloat)lex.fvalue); break;
    case TK_STRING_LITERAL: value = fs->CreateString(lex.svalue, lex.LongStrLen()); break;
    case TK_TRUE:
    case TK_FALSE: value = BSObjectPtr(token == TK_TRUE); break;
    case '-':
      Lex();
      switch (token)
      {
        // Negated as unsigned, which is defined for every value, the smallest integer included.
        case TK_INTEGER: value = BSObjectPtr((BSInteger)(0 - (uint64_t)lex.nvalue)); break;
        case TK_FLOAT: value = BSObjectPtr((BSFloat)-lex.fvalue); break;
        default: Error("scalar expected : integer, float");
      }
      break;
    default: Error("scalar expected : integer, float, or string");
  }
  Lex();
  return value;
}

void BSCompiler::CheckDuplicateLocalIdentifier(const BSObjectPtr &name, const char *desc, bool is_global)
{
  const char *text = bs_stringval(name);
  if (fs->GetLocalVariable(name) != -1)
    Error("%s name '%s' conflicts with existing local variable", desc, text);
  // Comparing pointers is enough because equal strings share one object.
  if (bs_type(fs->name) == OT_STRING && bs_string(fs->name) == bs_string(name))
    Error("%s name '%s' conflicts with function name", desc, text);
  BSObjectPtr constant;
  if (FindScopedConstant(name, constant) || (!is_global && FindGlobalConstant(name, constant)))
    Error("%s name '%s' conflicts with existing constant/enum", desc, text);
}

bool BSCompiler::FindScopedConstant(const BSObjectPtr &name, BSObjectPtr &value)
{
  // Goes from the innermost block outwards, so the nearest declaration is found first. The
  // decrement inside the test lets the unsigned index reach 0 without wrapping into the body.
  for (BSUnsignedInteger i = scope_consts.size(); i-- > 0;)
    if (!bs_isnull(scope_consts[i]) && bs_table(scope_consts[i])->Get(name, value))
      return true;
  return false;
}

bool BSCompiler::FindGlobalConstant(const BSObjectPtr &name, BSObjectPtr &value)
{
  return bs_table(_ss->_consts)->Get(name, value);
}
