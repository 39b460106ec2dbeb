// Statements: blocks, if, loops with break and continue, switch, return and yield, try,
// throw, docstrings, global declarations, declaration sugar, local declarations.
#include "internal/bsCompiler.h"

// Compiles statements in one pass, emitting instructions as tokens are read and patching forward
// jumps once their targets are known. Statement dispatches on the token, and compound statements
// call back into it or into Statements, which stops at '}', case or default without consuming it.
// GetCurrentPos() is the index of the last instruction, and a jump offset counts from the
// instruction after the jump, so a jump at 5 with offset 3 lands on 9. Loops and switch share
// stacks in fs that tell break and continue how many traps to pop and which stack size to return
// to.
void BSCompiler::Statements()
{
  while (token != '}' && token != TK_DEFAULT && token != TK_CASE)
  {
    Statement();
    if (lex.prevtoken != '}' && lex.prevtoken != ';')
      OptionalSemicolon();
  }
}

// closeframe is handed to EndScope for a braced block. CreateFunction passes false for a function
// body, which it follows with a return.
void BSCompiler::Statement(bool closeframe)
{
  NestingGuard guard(*this);
  fs->AddLineInfos(lex.currentline, lineinfo, false);
  switch (token)
  {
    case ';': Lex(); break;
    case TK_IF: IfStatement(); break;
    case TK_WHILE: WhileStatement(); break;
    case TK_DO: DoWhileStatement(); break;
    case TK_FOR: ForStatement(); break;
    case TK_FOREACH: ForEachStatement(); break;
    case TK_SWITCH: SwitchStatement(); break;
    case TK_LOCAL: LocalDeclStatement(); break;
    case TK_RETURN:
    case TK_YIELD: ReturnStatement(); break;
    case TK_BREAK: BreakContinueStatement(true); break;
    case TK_CONTINUE: BreakContinueStatement(false); break;
    case TK_FUNCTION: FunctionStatement(); break;
    case TK_CLASS: ClassStatement(); break;
    case TK_ENUM: EnumStatement(false); break;
    case TK_CONST: ConstStatement(false); break;
    case '{':
    {
      Scope saved = BeginScope();
      Lex();
      Statements();
      Expect('}');
      EndScope(saved, closeframe);
      break;
    }
    case TK_TRY: TryCatchStatement(); break;
    case TK_THROW:
      Lex();
      Expression();
      fs->AddInstruction(OP_THROW, fs->PopTarget());
      break;
    case TK_GLOBAL:
      Lex();
      if (token == TK_CONST)
        ConstStatement(true);
      else if (token == TK_ENUM)
        EnumStatement(true);
      else
        Error("global can be applied to const and enum only");
      break;
    case TK_DOCSTRING:
      // The docstring belongs to the function state, so a second one anywhere in the same function
      // is refused, nested blocks included.
      if (!bs_isnull(fs->docstring))
        Error("function already has a docstring");
      fs->docstring = fs->CreateString(lex.svalue, lex.LongStrLen());
      Lex();
      break;
    default:
      Expression();
      // The expression was evaluated for its effects alone, so its result register is given up.
      fs->DiscardTarget();
      break;
  }
  fs->SnoozeOpt();
}

void BSCompiler::IfBlock()
{
  // The branch gets a scope even without braces, so a local declared as its single statement ends
  // with it.
  Scope saved = BeginScope();
  if (token == '{')
  {
    Lex();
    Statements();
    Expect('}');
  }
  else
  {
    Statement();
    if (lex.prevtoken != '}' && lex.prevtoken != ';')
      OptionalSemicolon();
  }
  EndScope(saved);
}

void BSCompiler::IfStatement()
{
  Lex();
  Expect('(');
  Expression(CTX_IF);
  Expect(')');
  fs->AddInstruction(OP_JZ, fs->PopTarget());
  int64_t jzpos = fs->GetCurrentPos();
  IfBlock();
  int64_t endfirst = fs->GetCurrentPos();
  bool haselse = false;
  if (token == TK_ELSE)
  {
    haselse = true;
    // This jump takes the first branch past the else. It lies beyond endfirst, which is why the
    // OP_JZ offset below gets one more when there is an else.
    fs->AddInstruction(OP_JMP);
    int64_t jmppos = fs->GetCurrentPos();
    Lex();
    IfBlock();
    fs->SetInstructionParam(jmppos, 1, fs->GetCurrentPos() - jmppos);
  }
  // With OP_JZ at 5 and a block at 6 to 8, the offset is 3 and lands on 9. With an else, OP_JMP
  // occupies 9 and the offset 4 lands on 10, the start of the else code.
  fs->SetInstructionParam(jzpos, 1, endfirst - jzpos + (haselse ? 1 : 0));
}

// Records how many unresolved jumps already exist, so EndBreakable patches only those added since
// and leaves the ones of enclosing constructs. The 0 pushed as target counts the try blocks open
// inside this construct. Without with_continue, as for switch, a continue inside goes to the loop
// around it.
BSCompiler::Breakable BSCompiler::BeginBreakable(bool with_continue)
{
  Breakable b{(int64_t)fs->unresolvedbreaks.size(), (int64_t)fs->unresolvedcontinues.size()};
  fs->breaktargets.push_back(0);
  fs->breakbases.push_back(fs->GetStackSize());
  if (with_continue)
  {
    fs->continuetargets.push_back(0);
    fs->continuebases.push_back(fs->GetStackSize());
  }
  return b;
}

void BSCompiler::ResolveJumps(BSVector<int64_t> &jumps, int64_t from, int64_t target)
{
  while ((int64_t)jumps.size() > from)
  {
    int64_t pos = jumps.back();
    jumps.pop_back();
    // Turns an absolute target into a relative offset: a jump at 10 to target 15 gets 4, one at 20
    // to target 12 gets -9.
    fs->SetInstructionParams(pos, 0, target - pos - 1, 0, 0);
  }
}

// Call it once the construct's last instruction, such as the jump back, has been emitted: breaks
// are sent to the next position after it.
void BSCompiler::EndBreakable(const Breakable &b, bool with_continue, int64_t continue_target)
{
  if (with_continue)
  {
    ResolveJumps(fs->unresolvedcontinues, b.ncontinues, continue_target);
    fs->continuetargets.pop_back();
    fs->continuebases.pop_back();
  }
  ResolveJumps(fs->unresolvedbreaks, b.nbreaks, fs->GetCurrentPos() + 1);
  fs->breaktargets.pop_back();
  fs->breakbases.pop_back();
}

void BSCompiler::WhileStatement()
{
  // Index of the first instruction of the condition, which both the jump back and continue go to.
  int64_t jmppos = fs->GetCurrentPos() + 1;
  Lex();
  Expect('(');
  Expression(CTX_LOOP);
  Expect(')');
  fs->AddInstruction(OP_JZ, fs->PopTarget());
  int64_t jzpos = fs->GetCurrentPos();
  // Opened before the body's scope, so the recorded stack size leaves out the body's locals and a
  // break or continue can tell which ones it abandons.
  Breakable loop = BeginBreakable(true);
  Scope saved = BeginScope();
  Statement();
  EndScope(saved);
  // GetCurrentPos() is read before OP_JMP is added, hence the 2. With jmppos 4 and the last
  // instruction at 9, the jump sits at 10 with offset -7 and lands on 4.
  fs->AddInstruction(OP_JMP, 0, jmppos - fs->GetCurrentPos() - 2);
  // Patched after the jump back exists, so a false condition leaves the loop beyond it.
  fs->SetInstructionParam(jzpos, 1, fs->GetCurrentPos() - jzpos);
  EndBreakable(loop, true, jmppos);
}

void BSCompiler::DoWhileStatement()
{
  Lex();
  int64_t jmptrg = fs->GetCurrentPos() + 1;
  Breakable loop = BeginBreakable(true);
  Scope saved = BeginScope();
  Statement();
  EndScope(saved);
  Expect(TK_WHILE);
  // Here continue has to go forward to the condition, not to the start of the body; otherwise the
  // test would be skipped.
  int64_t continuetrg = fs->GetCurrentPos() + 1;
  Expect('(');
  Expression(CTX_LOOP);
  Expect(')');
  // Offset 1 steps over the jump back that follows, so a false condition ends the loop.
  fs->AddInstruction(OP_JZ, fs->PopTarget(), 1);
  fs->AddInstruction(OP_JMP, 0, jmptrg - fs->GetCurrentPos() - 2);
  EndBreakable(loop, true, continuetrg);
}

void BSCompiler::ForStatement()
{
  Lex();
  // This scope spans the whole loop, so a variable declared in the initializer lives through the
  // passes and ends with the loop.
  Scope saved = BeginScope();
  Expect('(');
  if (token == TK_LOCAL)
    LocalDeclStatement();
  else if (token != ';')
  {
    CommaExpr(CTX_NONE);
    fs->PopTarget();
  }
  Expect(';');
  fs->SnoozeOpt();
  int64_t jmppos = fs->GetCurrentPos() + 1;
  // Stays -1 when the condition is empty, as in for (;;), and then there is no exit jump to patch.
  int64_t jzpos = -1;
  if (token != ';')
  {
    Expression(CTX_LOOP);
    fs->AddInstruction(OP_JZ, fs->PopTarget());
    jzpos = fs->GetCurrentPos();
  }
  Expect(';');
  fs->SnoozeOpt();
  int64_t expstart = fs->GetCurrentPos() + 1;
  if (token != ')')
  {
    CommaExpr(CTX_NONE);
    // nothing reads the increment's value (i++ is done in place)
    fs->DiscardTarget();
  }
  Expect(')');
  fs->SnoozeOpt();
  // The increment runs after the body: cut its code out and append it there.
  // Its line entries go along, so the line table stays in instruction order.
  BSVector<BSInstruction> increment(_ss->_pools);
  // With an empty increment expstart equals the instruction count, so nothing is copied or cut.
  for (BSUnsignedInteger i = (BSUnsignedInteger)expstart; i < fs->instructions.size(); i++)
    increment.push_back(fs->instructions[i]);
  fs->instructions.resize((BSUnsignedInteger)expstart);
  BSUnsignedInteger firstline = fs->lineinfos.size();
  // Line entries are in instruction order, so those of the increment form the tail of the table
  // and scanning back finds the first.
  while (firstline > 0 && fs->lineinfos[firstline - 1].op >= expstart)
    firstline--;
  BSVector<BSLineInfo> incrementlines(_ss->_pools);
  for (BSUnsignedInteger i = firstline; i < fs->lineinfos.size(); i++)
    incrementlines.push_back(fs->lineinfos[i]);
  fs->lineinfos.resize(firstline);
  // lastline has to match the last entry still in the table, since the increment's entries no
  // longer come before the body.
  fs->lastline = fs->lineinfos.empty() ? 0 : fs->lineinfos.back().line;
  // Opened after the initializer, so the loop variable lies below the recorded base and a continue
  // does not close it.
  Breakable loop = BeginBreakable(true);
  Statement();
  // The body ends here, so a continue runs the increment first. Without an increment this is the
  // position of the jump back.
  int64_t continuetrg = fs->GetCurrentPos() + 1;
  // As compiled: the optimizer already saw this code, and jumps inside it (a conditional
  // expression) land where they did.
  for (BSUnsignedInteger i = 0; i < increment.size(); i++)
    fs->AppendCompiled(increment[i]);
  for (BSUnsignedInteger i = 0; i < incrementlines.size(); i++)
  {
    BSLineInfo li = incrementlines[i];
    // Moves the entry by as much as its code: cut from 7 and appended at 12, an entry for
    // instruction 8 becomes 13.
    li.op = li.op - expstart + continuetrg;
    fs->lineinfos.push_back(li);
    fs->lastline = li.line;
  }
  fs->AddInstruction(OP_JMP, 0, jmppos - fs->GetCurrentPos() - 2);
  if (jzpos >= 0)
    fs->SetInstructionParam(jzpos, 1, fs->GetCurrentPos() - jzpos);
  // Done before EndScope, so breaks land ahead of anything the scope's end emits.
  EndBreakable(loop, true, continuetrg);
  EndScope(saved);
}

void BSCompiler::ForEachStatement()
{
  Lex();
  Expect('(');
  BSObjectPtr idxname;
  BSObjectPtr valname = Expect(TK_IDENTIFIER);
  CheckDuplicateLocalIdentifier(valname, "Iterator", false);
  if (token == ',')
  {
    // The first name read was the index after all; with a single name it is the value.
    idxname = valname;
    Lex();
    valname = Expect(TK_IDENTIFIER);
    CheckDuplicateLocalIdentifier(valname, "Iterator", false);
  }
  else
    idxname = fs->CreateString("@INDEX@");
  Expect(TK_IN);
  Scope saved = BeginScope();
  Expression();
  Expect(')');
  // The container stays on the target stack until the loop ends, because OP_FOREACH reads its
  // register again on each pass.
  int64_t container = fs->TopTarget();
  // Index, value and iterator must be pushed in this order with nothing in between: the loop
  // instructions are given only indexpos, so the other two are found by their place after it.
  int64_t indexpos = fs->PushLocalVariable(idxname);
  fs->AddInstruction(OP_LOADNULLS, indexpos, 1);
  int64_t valuepos = fs->PushLocalVariable(valname);
  fs->AddInstruction(OP_LOADNULLS, valuepos, 1);
  int64_t itrpos = fs->PushLocalVariable(fs->CreateString("@ITERATOR@"));
  fs->AddInstruction(OP_LOADNULLS, itrpos, 1);
  int64_t jmppos = fs->GetCurrentPos() + 1;
  fs->AddInstruction(OP_FOREACH, container, 0, indexpos);
  int64_t foreachpos = fs->GetCurrentPos();
  fs->AddInstruction(OP_POSTFOREACH, container, 0, indexpos);
  Breakable loop = BeginBreakable(true);
  Statement();
  fs->AddInstruction(OP_JMP, 0, jmppos - fs->GetCurrentPos() - 2);
  fs->SetInstructionParam(foreachpos, 1, fs->GetCurrentPos() - foreachpos);
  // The distance of OP_POSTFOREACH is also counted from foreachpos, not from its own position one
  // further on, so both instructions carry the same number.
  fs->SetInstructionParam(foreachpos + 1, 1, fs->GetCurrentPos() - foreachpos);
  EndBreakable(loop, true, foreachpos);
  fs->PopTarget();
  EndScope(saved);
}

void BSCompiler::SwitchStatement()
{
  Lex();
  Expect('(');
  Expression(CTX_SWITCH);
  Expect(')');
  Expect('{');
  // Left on the target stack until the closing brace, since each case compares against this
  // register.
  int64_t expr = fs->TopTarget();
  bool first = true;
  int64_t tonextcondjmp = -1;
  int64_t skipcondjmp = -1;
  Breakable loop = BeginBreakable(false);
  while (token == TK_CASE)
  {
    if (!first)
    {
      // Lets the previous case fall through: it jumps over the next test into the next body. With
      // this jump at 8 and the next OP_JZ at 11 the offset becomes 3 and lands on 12.
      fs->AddInstruction(OP_JMP, 0, 0);
      skipcondjmp = fs->GetCurrentPos();
      // A failed test goes past the fall-through jump to the next test: OP_JZ at 5 with that jump
      // at 8 gets 3 and lands on 9.
      fs->SetInstructionParam(tonextcondjmp, 1, fs->GetCurrentPos() - tonextcondjmp);
    }
    Lex();
    Expression();
    Expect(':');
    int64_t trg = fs->PopTarget();
    int64_t eqtarget = trg;
    bool local = fs->IsLocal(trg);
    // When the case value is a local variable, the comparison result needs a register of its own,
    // or OP_EQ would overwrite the variable.
    if (local)
      eqtarget = fs->PushTarget();
    fs->AddInstruction(OP_EQ, eqtarget, trg, expr);
    fs->AddInstruction(OP_JZ, eqtarget, 0);
    if (local)
      fs->PopTarget();
    if (skipcondjmp != -1)
      fs->SetInstructionParam(skipcondjmp, 1, fs->GetCurrentPos() - skipcondjmp);
    tonextcondjmp = fs->GetCurrentPos();
    Scope saved = BeginScope();
    Statements();
    EndScope(saved);
    first = false;
  }
  // If the last test fails, control goes to the default body, or to the end when there is none.
  if (tonextcondjmp != -1)
    fs->SetInstructionParam(tonextcondjmp, 1, fs->GetCurrentPos() - tonextcondjmp);
  // default has to come last: a case after it stops Statements and is then refused by Expect('}').
  if (token == TK_DEFAULT)
  {
    Lex();
    Expect(':');
    Scope saved = BeginScope();
    Statements();
    EndScope(saved);
  }
  Expect('}');
  fs->PopTarget();
  EndBreakable(loop, false, 0);
}

void BSCompiler::ReturnStatement()
{
  uint8_t op = OP_RETURN;
  if (token == TK_YIELD)
  {
    op = OP_YIELD;
    fs->bgenerator = 1;
  }
  Lex();
  if (!IsEndOfStatement())
  {
    // Position of the first instruction of the value, which the function state uses for tail
    // calls.
    int64_t retexp = fs->GetCurrentPos() + 1;
    return_pending = op == OP_RETURN;
    Expression();
    if (op == OP_RETURN)
      EmitReturnValue(retexp, fs->PopTarget());
    else
    {
      fs->returnexp = retexp;
      int64_t value = fs->PopTarget();
      fs->AddInstruction(op, 1, value, fs->GetStackSize());
    }
  }
  else
  {
    // Only a return pops the traps. A yield keeps them, as the generator resumes inside the same
    // try.
    if (op == OP_RETURN && fs->traps > 0)
      fs->AddInstruction(OP_POPTRAP, fs->traps, 0);
    // No expression was compiled, so there is no start position to offer for a tail call.
    fs->returnexp = -1;
    fs->AddInstruction(op, BS_NO_REGISTER, 0, fs->GetStackSize());
  }
  fs->SnoozeOpt();
}

void BSCompiler::EmitReturnValue(int64_t exprstart, int64_t value)
{
  // Popped after the value has been computed, so an exception thrown by the expression is still
  // caught by the surrounding try.
  if (fs->traps > 0)
    fs->AddInstruction(OP_POPTRAP, fs->traps, 0);
  // a call that ends the expression becomes a tail call (see the function state)
  fs->returnexp = exprstart;
  fs->AddInstruction(OP_RETURN, 1, value, fs->GetStackSize());
  fs->SnoozeOpt();
}

void BSCompiler::BreakContinueStatement(bool is_break)
{
  BSVector<int64_t> &targets = is_break ? fs->breaktargets : fs->continuetargets;
  BSVector<int64_t> &bases = is_break ? fs->breakbases : fs->continuebases;
  if (targets.empty())
    Error(is_break ? "'break' has to be in a loop block" : "'continue' has to be in a loop block");
  // Pops only the traps opened inside the construct being left; those around it stay active.
  if (targets.back() > 0)
    fs->AddInstruction(OP_POPTRAP, targets.back(), 0);
  int64_t base = bases.back();
  // Skipping the rest of the body also skips the code that closes its captured locals, so they are
  // closed here, and only if there are any above the base.
  if (fs->GetStackSize() != base && fs->CountOuters(base) != 0)
    fs->AddInstruction(OP_CLOSE, 0, base);
  // The offset is a placeholder that ResolveJumps overwrites; the position is queued for that on
  // the next line.
  fs->AddInstruction(OP_JMP, 0, -1234);
  (is_break ? fs->unresolvedbreaks : fs->unresolvedcontinues).push_back(fs->GetCurrentPos());
  Lex();
}

void BSCompiler::FunctionStatement()
{
  if (fs->lang_features & LF_NO_FUNC_DECL_SUGAR)
    Error("Syntactic sugar for declaring functions as fields is disabled");
  Lex();
  BSObjectPtr id = Expect(TK_IDENTIFIER);
  // Target 0 is the slot of "this", so the statement creates a slot on the current object:
  // function f() {} sets this.f.
  fs->PushTarget(0);
  fs->AddInstruction(OP_LOAD, fs->PushTarget(), fs->GetConstant(id));
  Expect('(');
  CreateFunction(id, false);
  fs->AddInstruction(OP_CLOSURE, fs->PushTarget(), (int64_t)fs->functions.size() - 1, 0);
  EmitDerefOp(OP_NEWSLOT);
  fs->PopTarget();
}

void BSCompiler::ClassStatement()
{
  if (fs->lang_features & LF_NO_CLASS_DECL_SUGAR)
    Error("Syntactic sugar for declaring classes as fields is disabled");
  Lex();
  ExpState saved = es;
  // Asks for the object and key to be left on the stack rather than fetched, because OP_NEWSLOT
  // below creates that member.
  es.donot_get = 1;
  PrefixedExpr();
  // A bare 'base' holds one slot, not an object and a key.
  if (es.etype == EXPR || es.etype == BASE)
    Error("invalid class name");
  // A local or outer variable has no object and key to create a slot on.
  if (es.etype == LOCAL || es.etype == OUTER)
    Error("cannot create a class in a local with the syntax(class <local>)");
  ClassExp();
  EmitDerefOp(OP_NEWSLOT);
  fs->PopTarget();
  es = saved;
}

void BSCompiler::TryCatchStatement()
{
  Lex();
  fs->AddInstruction(OP_PUSHTRAP, 0, 0);
  fs->traps++;
  if (!fs->breaktargets.empty())
    fs->breaktargets.back()++;
  if (!fs->continuetargets.empty())
    fs->continuetargets.back()++;
  int64_t trappos = fs->GetCurrentPos();
  {
    Scope saved = BeginScope();
    Statement();
    EndScope(saved);
  }
  // The counts drop before the catch clause is parsed, so a return or break there does not pop a
  // trap that is already gone.
  fs->traps--;
  fs->AddInstruction(OP_POPTRAP, 1, 0);
  if (!fs->breaktargets.empty())
    fs->breaktargets.back()--;
  if (!fs->continuetargets.empty())
    fs->continuetargets.back()--;
  fs->AddInstruction(OP_JMP, 0, 0);
  int64_t jmppos = fs->GetCurrentPos();
  // Sends an exception to the instruction after the jump: OP_PUSHTRAP at 3 and the jump at 9 give
  // 6, which lands on 10, the start of the catch code.
  fs->SetInstructionParam(trappos, 1, jmppos - trappos);
  Expect(TK_CATCH);
  Expect('(');
  BSObjectPtr exid = Expect(TK_IDENTIFIER);
  Expect(')');
  {
    Scope saved = BeginScope();
    int64_t ex_target = fs->PushLocalVariable(exid);
    // The register that receives the exception is known only now, after the catch variable has its
    // slot.
    fs->SetInstructionParam(trappos, 0, ex_target);
    Statement();
    // Patched before EndScope, so the normal path also runs whatever the scope's end emits.
    fs->SetInstructionParams(jmppos, 0, fs->GetCurrentPos() - jmppos, 0, 0);
    EndScope(saved);
  }
}

void BSCompiler::LocalDeclStatement()
{
  Lex();
  if (token == TK_FUNCTION)
  {
    Lex();
    BSObjectPtr varname = Expect(TK_IDENTIFIER);
    CheckDuplicateLocalIdentifier(varname, "Function", false);
    Expect('(');
    // Declared before the body so that closures nested in it reach the function by its name
    // (the body itself refers to its running closure); it is live from the next instruction on.
    int64_t slot = fs->PushLocalVariable(varname);
    CreateFunction(varname, false);
    fs->AddInstruction(OP_CLOSURE, slot, (int64_t)fs->functions.size() - 1, 0);
    fs->vlocals[(BSUnsignedInteger)slot].start_op = (BSUnsignedInteger)(fs->GetCurrentPos() + 1);
    return;
  }
  if (token == TK_CLASS)
  {
    Lex();
    BSObjectPtr varname = Expect(TK_IDENTIFIER);
    CheckDuplicateLocalIdentifier(varname, "Class", false);
    ClassExp();
    // Frees the register holding the class and gives the same one to the variable, so no move is
    // needed. No target may be pushed between the two calls.
    fs->PopTarget();
    fs->PushLocalVariable(varname);
    return;
  }

  int64_t destructurer = 0;
  if (token == '{' || token == '[')
  {
    destructurer = token;
    Lex();
  }
  BSObjectPtrVec names(_ss->_pools);
  BSVector<int64_t> slots(_ss->_pools);
  BSVector<uint8_t> defaults(_ss->_pools);
  for (;;)
  {
    BSObjectPtr varname = Expect(TK_IDENTIFIER);
    CheckDuplicateLocalIdentifier(varname, "Local variable", false);
    bool has_default = false;
    if (token == '=')
    {
      has_default = true;
      Lex();
      Expression();
      int64_t src = fs->PopTarget();
      int64_t dest = fs->PushTarget();
      // A temporary result is already in the right register. In "local b = a" the source is the
      // register of a, so the value has to be copied.
      if (dest != src)
        fs->AddInstruction(OP_MOVE, dest, src);
    }
    else
      fs->AddInstruction(OP_LOADNULLS, fs->PushTarget(), 1);
    // As with a class, the variable takes over the register just freed. It is declared after its
    // initializer, which therefore cannot refer to it.
    fs->PopTarget();
    int64_t slot = fs->PushLocalVariable(varname);
    if (destructurer)
    {
      names.push_back(varname);
      slots.push_back(slot);
      defaults.push_back(has_default ? 1 : 0);
    }
    // A comma must be followed by another name, so a trailing comma is an error, also inside a
    // destructuring list.
    if (token != ',')
      break;
    Lex();
  }
  if (!destructurer)
    return;

  Expect(destructurer == '{' ? '}' : ']');
  Expect('=');
  Expression();
  int64_t src = fs->TopTarget();
  // One key register serves all the names and is reloaded for each.
  int64_t key = fs->PushTarget();
  for (BSUnsignedInteger i = 0; i < names.size(); i++)
  {
    if (destructurer == '{')
      fs->AddInstruction(OP_LOAD, key, fs->GetConstant(names[i]));
    else
      fs->AddInstruction(OP_LOADINT, key, (int64_t)i);
    // The slot already holds the default, or null, when this runs. In "local [a, b = 5] = v" a is
    // read with key 0 and b with key 1; with braces the keys are the names themselves.
    fs->AddInstruction(OP_GET, slots[i], src, key, defaults[i] ? 6 : 0);
  }
  fs->PopTarget();
  fs->PopTarget();
}
