// Constructs with bodies: nested functions and lambdas, class expressions, the member lists
// of table literals and class bodies, and array literals.
#include "internal/bsCompiler.h"

#include <cstdio>
#include <cstring>

// Compiles function bodies, class bodies, and table and array literals, emitting code into the
// current function state fs as tokens are read. CreateFunction opens a child state but leaves fs
// on the enclosing function until the parameter list ends, so default values are computed by the
// encloser; only the body is compiled with fs switched. The finished prototype is appended to
// fs->functions, and callers then emit OP_CLOSURE with index size() - 1, so no other prototype may
// be added in between. Literals emit OP_NEWOBJ first and keep the new object as the top target
// while members are added to it.
void BSCompiler::CreateFunction(const BSObjectPtr &name, bool lambda)
{
  BSFuncState *funcstate = fs->PushChildState(_ss);
  funcstate->name = name;
  // Added ahead of the declared parameters, so it takes slot 0; FunctionStatement depends on this
  // when it pushes target 0.
  funcstate->AddParameter(fs->CreateString("this"));
  funcstate->sourcename = sourcename;
  funcstate->sourcefile = sourcefile;
  int64_t defparams = 0;
  while (token != ')')
  {
    if (token == TK_VARPARAMS)
    {
      if (defparams > 0)
        Error("function with default parameters cannot have variable number of parameters");
      funcstate->AddParameter(fs->CreateString("vargv"));
      funcstate->varparams = 1;
      Lex();
      if (token != ')')
        Error("expected ')'");
      break;
    }
    BSObjectPtr paramname = Expect(TK_IDENTIFIER);
    funcstate->AddParameter(paramname);
    if (token == '=')
    {
      Lex();
      Expression();
      // TopTarget leaves the value on the encloser's target stack, so a later default cannot reuse
      // its register while the list is still being parsed.
      funcstate->AddDefaultParam(fs->TopTarget());
      defparams++;
    }
    else if (defparams > 0)
      Error("expected '='");
    if (token == ',')
      Lex();
    else if (token != ')')
      Error("expected ')' or ','");
  }
  Expect(')');
  // One pop for each default left on the stack: (a, b = 1, c = 2) gives defparams 2 and two pops.
  for (int64_t n = 0; n < defparams; n++)
    fs->PopTarget();

  BSFuncState *enclosing = fs;
  fs = funcstate;
  if (lambda)
  {
    fs->AddLineInfos(lex.prevtoken == BS_TOKEN_NEWLINE ? lex.lasttokenline : lex.currentline, lineinfo, true);
    Expression();
    fs->AddInstruction(OP_RETURN, 1, fs->PopTarget());
  }
  else
    Statement(false);
  // Directives that came with the token after the body are the enclosing function's (nothing
  // below lexes, so the list stays as it is until they are applied).
  if (!lexed_directives.empty())
    fs->lang_features = features_before_lex;
  fs->AddLineInfos(lex.prevtoken == BS_TOKEN_NEWLINE ? lex.lasttokenline : lex.currentline, lineinfo, true);
  // Covers a body that runs off its end, returning no value. It is emitted even when the body
  // already ended in a return.
  fs->AddInstruction(OP_RETURN, BS_NO_REGISTER);
  fs->SetStackSize(0);
  BSObjectPtr proto = fs->BuildProto();
  fs = enclosing;
  // Entries come in pairs: bits to set, then a mask of bits to keep. Features 0101 with the pair
  // 0010, 1110 become 0110. This has to follow the switch back to the enclosing state.
  for (BSUnsignedInteger i = 0; i < lexed_directives.size(); i += 2)
    fs->lang_features = (fs->lang_features | lexed_directives[i]) & lexed_directives[i + 1];
  fs->functions.push_back(proto);
  fs->PopChildState();
}

void BSCompiler::FunctionExp(bool lambda)
{
  Lex();
  BSObjectPtr name;
  if (token == TK_IDENTIFIER)
    name = Expect(TK_IDENTIFIER);
  else
  {
    // Anonymous: named after the last component of the source path and the line.
    const char *src = bs_type(sourcename) == OT_STRING ? bs_stringval(sourcename) : "unknown";
    const char *slash = strrchr(src, '/');
    const char *backslash = strrchr(src, '\\');
    const char *last = slash > backslash ? slash : backslash;
    char buf[128];
    snprintf(buf, sizeof(buf), "(%s:%d)", last ? last + 1 : src, (int)lex.currentline);
    name = fs->CreateString(buf);
  }
  Expect('(');
  CreateFunction(name, lambda);
  fs->AddInstruction(OP_CLOSURE, fs->PushTarget(), (int64_t)fs->functions.size() - 1, lambda ? 1 : 0);
}

void BSCompiler::ClassExp()
{
  int64_t base = -1;
  if (token == TK_EXTENDS)
  {
    Lex();
    Expression();
    base = fs->TopTarget();
  }
  Expect('{');
  // Popping the base before the push below lets the class take over the register of a temporary
  // base expression.
  if (base != -1)
    fs->PopTarget();
  fs->AddInstruction(OP_NEWOBJ, fs->PushTarget(), base, 0, BS_NEWOBJ_CLASS);
  ParseTableOrClass(';', '}');
}

// The keys seen so far live in a table (same type and value is the same key, strings by
// identity), so a literal with many members is checked in linear time.
void BSCompiler::CheckMemberUniqueness(BSObjectPtr &seen, const BSObjectPtr &key)
{
  BSObjectPtr dummy;
  if (bs_table(seen)->Get(key, dummy))
  {
    if (bs_type(key) == OT_STRING)
      Error("duplicate key '%s'", bs_stringval(key));
    Error("duplicate key");
  }
  // The stored value is a filler; only the presence of the key matters.
  bs_table(seen)->NewSlot(key, BSObjectPtr(true));
}

// Expects the token after the opening brace, with OP_NEWOBJ as the last instruction and its object
// as top target. The separator also selects the kind of literal: ',' for a table, ';' for a class.
void BSCompiler::ParseTableOrClass(int64_t separator, int64_t terminator)
{
  int64_t tpos = fs->GetCurrentPos();
  int64_t nkeys = 0;
  BSObjectPtr seen(BSTable::Create(_ss, 0));
  while (token != terminator)
  {
    NestingGuard guard(*this);
    // Only the first 100 members get line entries of their own, which bounds the line table for
    // long literals.
    if (nkeys < 100)
      fs->AddLineInfos(lex.currentline, false, false);
    bool isstatic = false;
    if (separator == ';' && token == TK_STATIC)
    {
      isstatic = true;
      Lex();
    }
    switch (token)
    {
      case TK_FUNCTION:
      case TK_CONSTRUCTOR:
      {
        int64_t tk = token;
        Lex();
        BSObjectPtr id = tk == TK_FUNCTION ? Expect(TK_IDENTIFIER) : fs->CreateString("constructor");
        CheckMemberUniqueness(seen, id);
        Expect('(');
        // The key is loaded before the function is compiled, so default values and the closure use
        // registers above it. That gives the order table, key, value which the pops below undo.
        fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(id));
        CreateFunction(id, false);
        fs->AddInstruction(OP_CLOSURE, fs->PushTarget(), (int64_t)fs->functions.size() - 1, 0);
        break;
      }
      case '[':
      {
        Lex();
        BSObjectPtr literal_key;
        // The key token is copied before Expression() consumes it. For "[1]" tokens_read then
        // grows by one, for "[1 + 0]" by three.
        if (token == TK_INTEGER)
          literal_key = BSObjectPtr((BSInteger)lex.nvalue);
        else if (token == TK_STRING_LITERAL)
          literal_key = StringFromToken();
        const uint64_t key_first_token = tokens_read;
        Expression();
        // Only a key written as that one literal is checked. A computed key escapes the check,
        // also when folding has made it a constant ("[1 + 0]" and "[1]" are two keys as written).
        if (!bs_isnull(literal_key) && tokens_read == key_first_token + 1 && token == ']')
          CheckMemberUniqueness(seen, literal_key);
        Expect(']');
        Expect('=');
        Expression();
        break;
      }
      case TK_STRING_LITERAL:
        // Quoted keys with ':' belong to tables. In a class the string falls through and is
        // refused by Expect(TK_IDENTIFIER).
        if (separator == ',')
        {
          BSObjectPtr id = Expect(TK_STRING_LITERAL);
          CheckMemberUniqueness(seen, id);
          fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(id));
          Expect(':');
          Expression();
          break;
        }
        [[fallthrough]];
      default:
      {
        BSObjectPtr id = Expect(TK_IDENTIFIER);
        CheckMemberUniqueness(seen, id);
        fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(id));
        Expect('=');
        Expression();
        break;
      }
    }
    // The separator is optional, so members may simply follow one another, and a trailing one is
    // accepted.
    if (token == separator)
      Lex();
    int64_t val = fs->PopTarget();
    int64_t key = fs->PopTarget();
    int64_t table = fs->TopTarget();
    if (separator == ',')
      fs->AddInstruction(OP_NEWSLOT, BS_NO_REGISTER, table, key, val);
    else
      fs->AddInstruction(OP_NEWSLOTA, isstatic ? BS_MEMBER_STATIC : 0, table, key, val);
    nkeys++;
  }
  // Stores the member count in the table's OP_NEWOBJ. A class must be left out, because there the
  // same parameter holds the register of its base.
  if (separator == ',')
    fs->SetInstructionParam(tpos, 1, nkeys);
  Lex();
}

void BSCompiler::ArrayLiteral()
{
  fs->AddInstruction(OP_NEWOBJ, fs->PushTarget(), 0, 0, BS_NEWOBJ_ARRAY);
  // Remembers where OP_NEWOBJ is, so the element count can be filled in once it is known.
  int64_t apos = fs->GetCurrentPos();
  int64_t key = 0;
  Lex();
  while (token != ']')
  {
    if (key < 100)
      fs->AddLineInfos(lex.currentline, false, false);
    Expression();
    // Commas are optional, also after the last element: "[1, 2,]" yields two elements.
    if (token == ',')
      Lex();
    int64_t val = fs->PopTarget();
    int64_t array = fs->TopTarget();
    fs->AddInstruction(OP_APPENDARRAY, array, val, BS_APPEND_REGISTER, 0);
    key++;
  }
  fs->SetInstructionParam(apos, 1, key);
  Lex();
}

void BSCompiler::TableLiteral()
{
  fs->AddInstruction(OP_NEWOBJ, fs->PushTarget(), 0, 0, BS_NEWOBJ_TABLE);
  // Steps over the '{', since the member parser starts at the first key; ClassExp does the same
  // through Expect('{').
  Lex();
  ParseTableOrClass(',', '}');
}
