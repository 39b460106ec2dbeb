// The function state on its own: the peephole optimizer's rules, stack slots and their
// limit, captured values through several levels, literals and line information.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "internal/bsFuncState.h"
#include <bsListing.h>

#include "support/compileFixture.h"

namespace
{
// Drives a BSFuncState directly, with no source text: the tests push slots, names, literals and
// instructions, then compare what the state holds with expected text or field values. Errors the
// state reports come back through throw_error as StateError, so a test can expect them. The
// fixture gives each test a new root state, but the rows of the peephole table share one and must
// empty it between them. Nested functions are child states pushed from a parent, and name lookups
// in a child can add entries to the states around it.
struct StateError : std::runtime_error
{
  using std::runtime_error::runtime_error;
};

// Throwing unwinds out of the function state into the test, so the code that reported the error
// does not carry on past the limit it hit.
void throw_error(void *, const char *message) { throw StateError(message); }

class FuncStateTest : public ::testing::Test
{
protected:
  CompileFixture vmf;
  // Must stay below vmf: members are built in declaration order and this one needs vmf.ss, and on
  // destruction the root state goes first, while the shared state still exists.
  BSFuncState root{vmf.ss, nullptr, throw_error, nullptr};

  BSObjectPtr str(const char *s) { return root.CreateString(s); }

  // The code of a state as "NAME A B C D" lines.
  static std::string code(const BSFuncState &fs)
  {
    std::string out;
    for (BSUnsignedInteger i = 0; i < fs.instructions.size(); i++)
    {
      const BSInstruction &ins = fs.instructions[i];
      // All four operands are printed, so one that a row leaves out shows as 0. The printed names
      // differ from the enumerators: OP_LOAD with operands 1 and 256 reads "LOAD_LITERAL 1 256 0
      // 0".
      out += std::string(bs_opcode_name(ins.op)) + " " + std::to_string(ins.A) + " " + std::to_string(ins.B) + " " +
             std::to_string(ins.C) + " " + std::to_string(ins.D) + "\n";
    }
    return out;
  }
};

struct PeepholeCase
{
  const char *what;
  int named_locals; // slots 0 .. n-1 are named locals, the rest temporaries
  bool child;       // in a nested function (tail calls happen only there)
  BSInstruction in[4];
  // Only the first n entries of in are fed to the state. A row with more than four instructions
  // needs a larger array.
  int n;
  const char *out;
};

TEST_F(FuncStateTest, PeepholeRules)
{
  // Most rules have a near miss beside them that must stay unmerged. In the compare row, CMP 1 2 3
  // 3 and JZ 1 5 become COMPARE_JUMP 2 5 3 3: the right operand 2 moves into A, the jump distance
  // 5 into B, and the temporary 1 vanishes. Null runs join when the next one starts where the last
  // ended: 1+1 = 2, then 1+2 = 3, while a run at 3 straight after slot 1 leaves a gap. For array
  // appends, C tells the kind of B: 1 literal, 2 integer, 3 float bits, 4 bool.
  const PeepholeCase cases[] = {
    {"two loads pair up", 1, false, {{OP_LOAD, 1, 3}, {OP_LOAD, 2, 4}}, 2, "LOAD_LITERAL_PAIR 1 3 2 4\n"},
    {"a second literal above 255 does not fit", 1, false, {{OP_LOAD, 1, 3}, {OP_LOAD, 2, 256}}, 2,
      "LOAD_LITERAL 1 3 0 0\nLOAD_LITERAL 2 256 0 0\n"},
    {"key load and get become get-literal with the flags", 1, false, {{OP_LOAD, 1, 7}, {OP_GET, 2, 0, 1, 3}}, 2,
      "GET_LITERAL 2 7 0 3\n"},
    {"a key in a named local stays", 2, false, {{OP_LOAD, 1, 7}, {OP_GET, 2, 0, 1, 0}}, 2,
      "LOAD_LITERAL 1 7 0 0\nGET 2 0 1 0\n"},
    {"key load and prepare-call", 1, false, {{OP_LOAD, 1, 5}, {OP_PREPCALL, 2, 1, 0, 3}}, 2,
      "PREPARE_CALL_LITERAL 2 5 0 3\n"},
    {"a result moved into a local is computed there", 1, false, {{OP_ADD, 1, 2, 3}, {OP_MOVE, 0, 1}}, 2, "ADD 0 2 3 0\n"},
    {"after that merge the next move is kept", 1, false, {{OP_ADD, 1, 2, 3}, {OP_MOVE, 2, 1}, {OP_MOVE, 3, 2}}, 3,
      "ADD 2 2 3 0\nMOVE 3 2 0 0\n"},
    {"a named local's value is never redirected", 2, false, {{OP_LOADINT, 1, 5}, {OP_MOVE, 2, 1}}, 2,
      "LOAD_INT 1 5 0 0\nMOVE 2 1 0 0\n"},
    {"two moves pair up", 1, false, {{OP_MOVE, 1, 0}, {OP_MOVE, 2, 0}}, 2, "MOVE_PAIR 1 0 2 0\n"},
    {"equality with a loaded literal", 1, false, {{OP_LOAD, 1, 9}, {OP_EQ, 2, 1, 0}}, 2, "EQUAL 2 9 0 255\n"},
    {"inequality with a loaded literal", 1, false, {{OP_LOAD, 1, 9}, {OP_NE, 2, 1, 0}}, 2, "NOT_EQUAL 2 9 0 255\n"},
    {"array append of an integer", 2, false, {{OP_LOADINT, 2, -7}, {OP_APPENDARRAY, 1, 2}}, 2, "ARRAY_APPEND 1 -7 2 255\n"},
    {"array append of a literal", 2, false, {{OP_LOAD, 2, 4}, {OP_APPENDARRAY, 1, 2}}, 2, "ARRAY_APPEND 1 4 1 255\n"},
    {"array append of a float", 2, false, {{OP_LOADFLOAT, 2, 0x3F800000}, {OP_APPENDARRAY, 1, 2}}, 2,
      "ARRAY_APPEND 1 1065353216 3 255\n"},
    {"array append of a bool", 2, false, {{OP_LOADBOOL, 2, 1}, {OP_APPENDARRAY, 1, 2}}, 2, "ARRAY_APPEND 1 1 4 255\n"},
    {"null runs join", 1, false, {{OP_LOADNULLS, 1, 1}, {OP_LOADNULLS, 2, 1}, {OP_LOADNULLS, 3, 1}}, 3,
      "LOAD_NULLS 1 3 0 0\n"},
    {"null runs with a gap stay", 1, false, {{OP_LOADNULLS, 1, 1}, {OP_LOADNULLS, 3, 1}}, 2,
      "LOAD_NULLS 1 1 0 0\nLOAD_NULLS 3 1 0 0\n"},
    {"compare and jump", 1, false, {{OP_CMP, 1, 2, 3, 3}, {OP_JZ, 1, 5}}, 2, "COMPARE_JUMP 2 5 3 3\n"},
    {"a right operand in slot 255 does not fit", 1, false, {{OP_CMP, 1, 255, 3, 3}, {OP_JZ, 1, 5}}, 2,
      "COMPARE 1 255 3 3\nJUMP_IF_FALSE 1 5 0 0\n"},
    {"return of a call in a nested function", 1, true, {{OP_CALL, 1, 2, 3, 1}, {OP_RETURN, 1, 1}}, 2,
      "TAIL_CALL 1 2 3 1\nRETURN 1 1 0 0\n"},
    {"no tail call from the script body", 1, false, {{OP_CALL, 1, 2, 3, 1}, {OP_RETURN, 1, 1}}, 2,
      "CALL 1 2 3 1\nRETURN 1 1 0 0\n"},
    {"no tail call for a null return", 1, true, {{OP_CALL, 1, 2, 3, 1}, {OP_RETURN, 255, 0}}, 2,
      "CALL 1 2 3 1\nRETURN 255 0 0 0\n"},
    {"a close before return goes", 1, false, {{OP_CLOSE, 0, 2}, {OP_RETURN, 255, 0}}, 2, "RETURN 255 0 0 0\n"},
    {"a set into its own value slot stores nothing", 1, false, {{OP_LOADNULLS, 1, 1}, {OP_SET, 3, 0, 2, 3}}, 2,
      "LOAD_NULLS 1 1 0 0\nSET 255 0 2 3\n"},
    {"the same for new slots", 1, false, {{OP_LOADNULLS, 1, 1}, {OP_NEWSLOT, 3, 0, 2, 3}}, 2,
      "LOAD_NULLS 1 1 0 0\nNEW_SLOT 255 0 2 3\n"},
    {"and for outer stores", 1, false, {{OP_LOADNULLS, 1, 1}, {OP_SETOUTER, 2, 0, 2}}, 2,
      "LOAD_NULLS 1 1 0 0\nSET_OUTER 255 0 2 0\n"},
  };
  for (const PeepholeCase &c : cases)
  {
    // A child has its own instructions and slots, so named locals start at slot 0 there as well.
    BSFuncState *fs = c.child ? root.PushChildState(vmf.ss) : &root;
    fs->returnexp = -1; // no return expression began inside this code
    // Named locals go in before the temporaries, because the slot number decides which rule
    // applies: slot 1 is a temporary with one local and a protected variable with two.
    for (int i = 0; i < c.named_locals; i++)
      fs->PushLocalVariable(str(("l" + std::to_string(i)).c_str()));
    // With one named local these are slots 1 to 6, which covers the slots that the rows treat as
    // temporaries.
    for (int i = 0; i < 6; i++)
      fs->PushTarget();
    for (int i = 0; i < c.n; i++)
      fs->AddInstruction(c.in[i]);
    // Compared before the child state is popped, since fs points at it.
    EXPECT_EQ(code(*fs), c.out) << c.what;
    if (c.child)
      root.PopChildState();
    else
    {
      // The root outlives the row, so code, targets and locals are emptied by hand. Leftover
      // locals would shift the slot numbers of the next row, and SnoozeOpt makes its first
      // instruction go in as is, with nothing before it to merge with.
      root.instructions.resize(0);
      root.targetstack.resize(0);
      root.vlocals.resize(0);
      root.SnoozeOpt();
    }
  }
}

TEST_F(FuncStateTest, SnoozedOptimizerAppendsAsIs)
{
  root.PushTarget();
  root.PushTarget();
  root.AddInstruction(OP_LOAD, 0, 1);
  // Without this the two loads would join into LOAD_LITERAL_PAIR 0 1 1 2.
  root.SnoozeOpt();
  root.AddInstruction(OP_LOAD, 1, 2);
  EXPECT_EQ(code(root), "LOAD_LITERAL 0 1 0 0\nLOAD_LITERAL 1 2 0 0\n");
  root.AddInstruction(OP_LOAD, 0, 3); // optimizing again once something was appended
  // The third load pairs with the second; the first stays alone because the pause came right after
  // it.
  EXPECT_EQ(code(root), "LOAD_LITERAL 0 1 0 0\nLOAD_LITERAL_PAIR 1 2 0 3\n");
}

TEST_F(FuncStateTest, LineMarkersKeepOnlyTheLast)
{
  root.AddLineInfos(1, true, false);
  root.AddLineInfos(2, true, false);
  root.AddLineInfos(2, true, false); // same line, not forced: nothing
  EXPECT_EQ(code(root), "LINE 0 2 0 0\n");
  ASSERT_EQ(root.lineinfos.size(), 1u);
  EXPECT_EQ(root.lineinfos[0].line, 2);

  // Without line markers only the table is kept, one entry per change.
  BSFuncState plain(vmf.ss, nullptr, throw_error, nullptr);
  plain.AddLineInfos(3, false, false);
  plain.AddInstruction(OP_LOADNULLS, 0, 1);
  // Forced, but with markers off and the line unchanged it adds neither an instruction nor a table
  // entry.
  plain.AddLineInfos(3, false, true);
  plain.AddLineInfos(5, false, false);
  EXPECT_EQ(plain.instructions.size(), 1u);
  ASSERT_EQ(plain.lineinfos.size(), 2u);
  EXPECT_EQ(plain.lineinfos[0].line, 3);
  EXPECT_EQ(plain.lineinfos[0].op, 0);
  EXPECT_EQ(plain.lineinfos[1].line, 5);
  EXPECT_EQ(plain.lineinfos[1].op, 1);
}

TEST_F(FuncStateTest, DiscardedResultsAreNotStored)
{
  root.PushTarget();
  int64_t t = root.PushTarget();
  root.AddInstruction(OP_CALL, t, 0, 0, 1);
  // Rewrites the destination of the call just added from slot 1 to 255, which means no
  // destination.
  root.DiscardTarget();
  EXPECT_EQ(code(root), "CALL 255 0 0 1\n");
}

TEST_F(FuncStateTest, SlotsStopAt256)
{
  // Fills slots 0 to 255, the whole range a slot number may take here.
  for (int i = 0; i < 256; i++)
    root.PushTarget();
  EXPECT_EQ(root.stacksize, 256);
  // EXPECT_THROW checks only the type, so the inner handler compares the message and then
  // rethrows.
  EXPECT_THROW(
    {
      try
      {
        root.PushTarget();
      }
      catch (const StateError &e)
      {
        EXPECT_STREQ(e.what(), "internal compiler error: too many locals");
        throw;
      }
    },
    StateError);

  // Named locals (parameters, catch and loop variables) count against the same limit.
  BSFuncState named(vmf.ss, nullptr, throw_error, nullptr);
  for (int i = 0; i < 256; i++)
    named.PushLocalVariable(named.CreateString(("v" + std::to_string(i)).c_str()));
  EXPECT_THROW(named.PushLocalVariable(named.CreateString("one_too_many")), StateError);
}

TEST_F(FuncStateTest, TemporariesComeAndGoOnTop)
{
  root.PushLocalVariable(str("a"));
  int64_t t1 = root.PushTarget();
  int64_t t2 = root.PushTarget();
  EXPECT_EQ(t1, 1);
  EXPECT_EQ(t2, 2);
  EXPECT_TRUE(root.IsLocal(0));
  EXPECT_FALSE(root.IsLocal(1));
  // A slot above the current stack is simply not a local.
  EXPECT_FALSE(root.IsLocal(7));
  EXPECT_EQ(root.PopTarget(), 2);
  EXPECT_EQ(root.GetStackSize(), 2);
  root.PushTarget(0); // a named slot pushed as a target is not removed when popped
  EXPECT_EQ(root.PopTarget(), 0);
  EXPECT_EQ(root.GetStackSize(), 2);
  EXPECT_EQ(root.GetLocalVariable(str("a")), 0);
  EXPECT_EQ(root.GetLocalVariable(str("b")), -1);
  // stacksize keeps the peak, slots 0 to 2, while GetStackSize follows the pops down to 2.
  EXPECT_EQ(root.stacksize, 3);
}

TEST_F(FuncStateTest, CapturesThroughTwoLevels)
{
  root.PushLocalVariable(str("x"));
  BSFuncState *middle = root.PushChildState(vmf.ss);
  BSFuncState *inner = middle->PushChildState(vmf.ss);
  // One lookup adds an entry at both levels. The middle entry's src is the slot of x in the root;
  // the inner entry's src is an index into the middle state's outervalues. Both happen to be 0.
  EXPECT_EQ(inner->GetOuterVariable(str("x")), 0);
  ASSERT_EQ(middle->outervalues.size(), 1u);
  EXPECT_EQ(middle->outervalues[0].type, BS_OUTER_LOCAL);
  EXPECT_EQ(bs_integer(middle->outervalues[0].src), 0);
  ASSERT_EQ(inner->outervalues.size(), 1u);
  EXPECT_EQ(inner->outervalues[0].type, BS_OUTER_OUTER);
  EXPECT_EQ(bs_integer(inner->outervalues[0].src), 0);
  EXPECT_EQ(inner->GetOuterVariable(str("x")), 0); // found again, not added twice
  EXPECT_EQ(inner->outervalues.size(), 1u);
  EXPECT_EQ(inner->GetOuterVariable(str("nowhere")), -1);

  // The captured local is marked and counted in the root; leaving its block uncounts it.
  EXPECT_EQ(root.outers, 1);
  EXPECT_EQ(root.CountOuters(0), 1);
  // Dropping the slots ends the scope of x, yet its record stays in localvarinfos.
  root.SetStackSize(0);
  EXPECT_EQ(root.outers, 0);
  ASSERT_EQ(root.localvarinfos.size(), 1u);
  EXPECT_EQ(bs_stringval(root.localvarinfos[0].name), std::string("x"));
}

TEST_F(FuncStateTest, LiteralsAreSharedByValue)
{
  int64_t a = root.GetConstant(str("text"));
  int64_t b = root.GetConstant(root.CreateString("text"));
  int64_t i = root.GetNumericConstant(5000000000LL);
  // 5000000000 is 512 * 9765625 and so exact in a float: the two literals differ in type, not in
  // value.
  int64_t f = root.GetConstant(BSObjectPtr(5000000000.f));
  EXPECT_EQ(a, b);
  EXPECT_NE(i, f); // an integer and a float are two literals
  EXPECT_EQ(root.GetNumericConstant(5000000000LL), i);
  // Five requests gave three literals: the text, the integer and the float.
  EXPECT_EQ(root.nliterals, 3);

  root.name = str("f");
  root.AddInstruction(OP_RETURN, 255);
  BSObjectPtr proto(root.BuildProto());
  const BSFunctionProto *p = proto._val.proto;
  ASSERT_EQ(p->_nliterals, 3);
  // The numbers GetConstant returned must still be valid positions in the finished prototype,
  // since instructions carry them as operands.
  EXPECT_EQ(bs_listing_value(p->_literals[a]), "\"text\"");
  EXPECT_EQ(bs_listing_value(p->_literals[i]), "5000000000");
}
} // namespace
