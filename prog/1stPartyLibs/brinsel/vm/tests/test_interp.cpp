// The interpreter where scripts alone cannot reach it: native functions nested in script
// calls, the stack growing under captured variables, metamethods that may not move the
// stack, the error handler and the notify-all switch, suspending and waking a VM, the
// call-stack queries, the debug hook, host calls of classes and bad stack indexes.
#include "bs_fixture.h"
#include <bsinterp.h>
#include <debug/vx_fatal.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdarg.h>
#include <string>
#include <vector>

namespace
{
std::string printed;

void capture_print(HBRINSELVM, const BSChar *fmt, ...)
{
  char buf[4096];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  printed += buf;
}

std::string last_error(HBRINSELVM v)
{
  return v->_lasterror._type == OT_STRING ? bs_stringval(v->_lasterror) : std::string("<not a string>");
}

// Registers a native function in the root table.
void register_native(HBRINSELVM v, const char *name, BSFUNCTION f, BSInteger nparams = 0, const char *mask = nullptr)
{
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  bs_newclosure(v, f, 0);
  bs_setnativeclosurename(v, -1, name);
  bs_setparamscheck(v, nparams, mask);
  bs_newslot(v, -3, BSFalse);
  bs_pop(v, 1);
}

// call(f, x): calls the script function f with x from native code.
BSInteger native_call(HBRINSELVM v)
{
  bs_push(v, 2);
  bs_pushroottable(v);
  bs_push(v, 3);
  if (BS_FAILED(bs_call(v, 2, BSTrue, BSFalse)))
    return BS_ERROR;
  return 1;
}

std::set<BSUnsignedInteger> stack_sizes;
BSInteger probe_stack(HBRINSELVM v)
{
  stack_sizes.insert(v->_stack.size());
  return 0;
}

// Suspends the VM, handing "waiting" to whoever resumes it.
BSInteger suspend_here(HBRINSELVM v)
{
  bs_pushstring(v, "waiting", -1);
  return bs_suspendvm(v);
}

std::vector<std::string> infos;
BSInteger record_stack(HBRINSELVM v)
{
  infos.clear();
  BSStackInfos si;
  for (BSInteger level = 0; BS_SUCCEEDED(bs_stackinfos(v, level, &si)); level++)
    infos.push_back(std::string(si.funcname ? si.funcname : "(null)") + "@" + (si.source ? si.source : "(null)") + ":" +
                    std::to_string(si.line));
  BSFunctionInfo fi;
  if (BS_SUCCEEDED(bs_getfunctioninfo(v, 1, &fi)))
    infos.push_back(std::string("info ") + fi.name + "@" + fi.source + ":" + std::to_string(fi.line));
  if (BS_FAILED(bs_getfunctioninfo(v, 0, &fi)))
    infos.push_back("native: " + last_error(v));
  for (BSUnsignedInteger i = 0;; i++)
  {
    const BSChar *name = bs_getlocal(v, 1, i);
    if (!name)
      break;
    BSObjectPtr value = v->Top();
    BSObjectPtr text;
    v->ToString(value, text);
    infos.push_back(std::string("local ") + name + "=" + bs_stringval(text));
    bs_pop(v, 1);
  }
  return 0;
}

std::vector<std::string> handled;
BSInteger record_error(HBRINSELVM v)
{
  const BSChar *msg = "<not a string>";
  bs_getstring(v, 2, &msg);
  // level 0 is the handler itself
  BSStackInfos si;
  std::string where = BS_SUCCEEDED(bs_stackinfos(v, 1, &si)) && si.funcname ? si.funcname : "?";
  handled.push_back(std::string(msg) + " in " + where);
  return 0;
}

std::string hook_events;
void debug_hook(HBRINSELVM, BSInteger type, const BSChar *, BSInteger line, const BSChar *funcname)
{
  hook_events += char(type);
  if (type == 'l')
    hook_events += std::to_string(line);
  else if (funcname && type != 'e')
    hook_events += std::string("(") + funcname + ")";
  hook_events += " ";
}
} // namespace

class ScriptTest : public BsVMTest
{
protected:
  void SetUp() override
  {
    BsVMTest::SetUp();
    printed.clear();
    bs_setprintfunc(v, capture_print, capture_print);
  }
  void TearDown() override
  {
    // the recorders' memory goes back before the base checks that nothing is left
    std::string().swap(printed);
    std::string().swap(hook_events);
    std::vector<std::string>().swap(infos);
    std::vector<std::string>().swap(handled);
    std::set<BSUnsignedInteger>().swap(stack_sizes);
    BsVMTest::TearDown();
  }

  // Compiles and runs the source with the root table as `this`.
  bool run(const std::string &src, HBRINSELVM vm = nullptr)
  {
    if (!vm)
      vm = v;
    BSInteger top = bs_gettop(vm);
    if (BS_FAILED(bs_compilebuffer(vm, src.c_str(), BSInteger(src.size()), "test.brn", BSFalse)))
      return false;
    bs_pushroottable(vm);
    bool ok = BS_SUCCEEDED(bs_call(vm, 1, BSFalse, BSFalse));
    bs_settop(vm, top);
    return ok;
  }
};

TEST_F(ScriptTest, NativeLevelsAreBoundedScriptLevelsAreNot)
{
  register_native(v, "call", native_call, 3);
  // every level passes through a native function and a new Execute
  EXPECT_TRUE(run("function down(n) { return n == 0 ? 0 : 1 + call(down, n - 1) }\n"
                  "local r\n"
                  "try { r = down(200) } catch (e) { r = e }\n"
                  "print(r)"));
  EXPECT_EQ(printed, "Native stack overflow");
  printed.clear();
  EXPECT_TRUE(run("function down(n) { return n == 0 ? 0 : 1 + call(down, n - 1) }\nprint(down(40))"));
  EXPECT_EQ(printed, "40");
  printed.clear();
  EXPECT_TRUE(run("function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1) }\nprint(deep(10000))"));
  EXPECT_EQ(printed, "10000");
}

TEST_F(ScriptTest, TheStackGrowsGeometricallyAndCapturedVariablesFollowIt)
{
  HBRINSELVM small = bs_open(32);
  bs_setprintfunc(small, capture_print, capture_print);
  register_native(small, "probe", probe_stack, 1);
  stack_sizes.clear();
  // the outer x stays open while the recursion moves the stack many times
  EXPECT_TRUE(run("local x = 1\n"
                  "local function setx(val) { x = val }\n"
                  "function deep(n) { probe(); if (n == 0) { setx(42); return x } return deep(n - 1) + 0 }\n"
                  "print(deep(10000) + \" \" + x)",
    small));
  EXPECT_EQ(printed, "42 42");
  // doubling: a handful of sizes, not one per 60 slots
  EXPECT_LT(stack_sizes.size(), 20u);
  EXPECT_GT(*stack_sizes.rbegin(), BSUnsignedInteger(30000));
  bs_close(small);
}

TEST_F(ScriptTest, RunawayRecursionAndRunawayStringsAreScriptErrors)
{
  EXPECT_FALSE(run("function f(n) { return f(n + 1) + 1 }\nf(0)"));
  EXPECT_EQ(last_error(v), "stack overflow");
  EXPECT_LE(BSInteger(v->_stack.size()), BS_MAX_STACK_SLOTS * 2);
  // the VM is usable afterwards
  EXPECT_TRUE(run("print(\"ok\")"));
  EXPECT_EQ(printed, "ok");
  // a string doubled in a loop stops at its limit instead of exhausting memory
  printed.clear();
  EXPECT_TRUE(run("local s = \"x\"\ntry { while (true) s += s } catch (e) { print(e + \" at \" + s.len()) }"));
  EXPECT_EQ(printed, "string too long at 268435456");
}

TEST_F(ScriptTest, AMetamethodCannotMoveTheStackAPlainCallCan)
{
  const char *src = "function deep(n) { return n == 0 ? 0 : 1 + deep(n - 1) }\n"
                    "class T { function _tostring() { return \"depth \" + deep(2000) } }\n"
                    "local r\n"
                    "try { r = \"\" + T() } catch (e) { r = e }\n"
                    "print(r + \";\" + deep(2000))";
  EXPECT_TRUE(run(src));
  EXPECT_EQ(printed, "stack overflow, cannot resize stack while in a metamethod;2000");
  printed.clear();
  // once grown, the same metamethod fits
  EXPECT_TRUE(run(src));
  EXPECT_EQ(printed, "depth 2000;2000");
}

TEST_F(ScriptTest, TheErrorHandlerSeesUncaughtErrorsWithTheirFrames)
{
  handled.clear();
  bs_newclosure(v, record_error, 0);
  bs_seterrorhandler(v);
  auto call_raising = [&](const char *src) {
    ASSERT_TRUE(BS_SUCCEEDED(bs_compilebuffer(v, src, BSInteger(strlen(src)), "test.brn", BSFalse)));
    bs_pushroottable(v);
    bs_call(v, 1, BSFalse, BSTrue);
    bs_pop(v, 1);
  };
  call_raising("function failing() { throw \"uncaught\" }\nfailing()");
  call_raising("try { throw \"caught\" } catch (e) {}");
  call_raising("throw null");
  ASSERT_EQ(handled.size(), 1u);
  // the handler ran before the failing frame was left
  EXPECT_EQ(handled[0], "uncaught in failing");
  handled.clear();
  bs_notifyallexceptions(v, BSTrue);
  call_raising("try { throw \"caught\" } catch (e) {}");
  call_raising("try { throw null } catch (e) {}");
  EXPECT_EQ(handled, std::vector<std::string>{"caught in __main__"});
  bs_notifyallexceptions(v, BSFalse);
  // a call made without raising reports nothing
  handled.clear();
  EXPECT_FALSE(run("throw \"quiet\""));
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(last_error(v), "quiet");
}

TEST_F(ScriptTest, SuspendingAndWakingTheVM)
{
  register_native(v, "wait", suspend_here, 1);
  const char *src = "local r = wait()\nprint(\"woke with \" + r)\n"
                    "try { wait() } catch (e) { print(\"; thrown \" + e) }\n"
                    "return \"finished\"";
  ASSERT_TRUE(BS_SUCCEEDED(bs_compilebuffer(v, src, BSInteger(strlen(src)), "test.brn", BSFalse)));
  bs_pushroottable(v);
  ASSERT_TRUE(BS_SUCCEEDED(bs_call(v, 1, BSTrue, BSFalse)));
  EXPECT_EQ(bs_getvmstate(v), BS_VMSTATE_SUSPENDED);
  const BSChar *s;
  ASSERT_TRUE(BS_SUCCEEDED(bs_getstring(v, -1, &s)));
  EXPECT_STREQ(s, "waiting");
  bs_pop(v, 1);
  EXPECT_EQ(printed, "");
  // the wake-up value becomes the result of the suspending call
  bs_pushinteger(v, 7);
  ASSERT_TRUE(BS_SUCCEEDED(bs_wakeupvm(v, BSTrue, BSFalse, BSFalse, BSFalse)));
  EXPECT_EQ(printed, "woke with 7");
  EXPECT_EQ(bs_getvmstate(v), BS_VMSTATE_SUSPENDED);
  // the throw form raises the last error where the VM stopped
  bs_throwerror(v, "cancelled");
  ASSERT_TRUE(BS_SUCCEEDED(bs_wakeupvm(v, BSFalse, BSTrue, BSFalse, BSTrue)));
  EXPECT_EQ(printed, "woke with 7; thrown cancelled");
  ASSERT_TRUE(BS_SUCCEEDED(bs_getstring(v, -1, &s)));
  EXPECT_STREQ(s, "finished");
  bs_settop(v, 0);
  EXPECT_EQ(bs_getvmstate(v), BS_VMSTATE_IDLE);
  EXPECT_TRUE(BS_FAILED(bs_wakeupvm(v, BSFalse, BSFalse, BSFalse, BSFalse)));
  EXPECT_EQ(last_error(v), "cannot resume a vm that is not running any code");
}

TEST_F(ScriptTest, SuspendingBelowAnotherNativeOrAMetamethodIsRefused)
{
  register_native(v, "wait", suspend_here, 1);
  register_native(v, "call", native_call, 3);
  EXPECT_TRUE(run("local r\ntry { call(@(x) wait(), 0) } catch (e) { r = e }\nprint(r)"));
  EXPECT_EQ(printed, "cannot suspend through native calls/metamethods");
  printed.clear();
  EXPECT_TRUE(run("class T { function _tostring() { return wait() } }\n"
                  "local r\ntry { r = \"\" + T() } catch (e) { r = e }\nprint(r)"));
  EXPECT_EQ(printed, "cannot suspend through native calls/metamethods");
}

TEST_F(ScriptTest, CallStackQueries)
{
  register_native(v, "where", record_stack, 1);
  EXPECT_TRUE(run("local captured = \"cap\"\n"
                  "function outerf(a) {\n"
                  "  local b = a * 2\n"
                  "  local f = function() {\n"
                  "    local inner = captured\n"
                  "    where()\n"
                  "  }\n"
                  "  f()\n"
                  "}\n"
                  "outerf(21)"));
  // level 0 is the native function itself; the compiler names a function literal after its place
  std::vector<std::string> expected = {"where@NATIVE:-1", "(test.brn:4)@test.brn:6", "outerf@test.brn:8",
    "__main__@test.brn:10", "info (test.brn:4)@test.brn:4", "native: the object is not a closure", "local captured=cap"};
  ASSERT_GE(infos.size(), expected.size() + 2);
  for (size_t i = 0; i < expected.size(); i++)
    EXPECT_EQ(infos[i], expected[i]) << i;
  // then the locals alive at the call, in the order of the local-variable table
  std::set<std::string> locals(infos.begin() + long(expected.size()), infos.end());
  EXPECT_EQ(locals.size(), 2u);
  EXPECT_TRUE(locals.count("local inner=cap"));
  EXPECT_EQ(std::count_if(locals.begin(), locals.end(),
              [](const std::string &l) { return l.rfind("local this=(table : ", 0) == 0; }),
    1);
}

TEST_F(ScriptTest, DebugHookEvents)
{
  bs_enabledebuginfo(v, BSTrue);
  const char *src = "function f(x) {\n  return x + 1\n}\nf(1)\n";
  ASSERT_TRUE(BS_SUCCEEDED(bs_compilebuffer(v, src, BSInteger(strlen(src)), "test.brn", BSFalse)));
  hook_events.clear();
  bs_setnativedebughook(v, debug_hook);
  bs_pushroottable(v);
  ASSERT_TRUE(BS_SUCCEEDED(bs_call(v, 1, BSFalse, BSFalse)));
  bs_setnativedebughook(v, nullptr);
  bs_pop(v, 1);
  // the last line event is the line of the main function's closing return
  EXPECT_EQ(hook_events, "c(__main__) l1 l4 c(f) l2 r(f) l5 r(__main__) ");
}

TEST_F(ScriptTest, HostCallsOfClassesAndOfWhatCannotBeCalled)
{
  ASSERT_TRUE(run("class P { v = 0; constructor(x) { v = x } }\nroot_P <- P"));
  bs_pushroottable(v);
  bs_pushstring(v, "root_P", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
  bs_pushroottable(v);
  bs_pushinteger(v, 9);
  ASSERT_TRUE(BS_SUCCEEDED(bs_call(v, 2, BSTrue, BSFalse)));
  ASSERT_EQ(bs_gettype(v, -1), OT_INSTANCE);
  bs_pushstring(v, "v", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
  BSInteger value = 0;
  bs_getinteger(v, -1, &value);
  EXPECT_EQ(value, 9);
  bs_settop(v, 0);
  bs_throwerror(v, "earlier");
  bs_pushinteger(v, 5);
  bs_pushroottable(v);
  EXPECT_TRUE(BS_FAILED(bs_call(v, 1, BSFalse, BSFalse)));
  EXPECT_EQ(last_error(v), "earlier");
  bs_settop(v, 0);
}

TEST_F(ScriptTest, AGeneratorHoldsItsThisWeakly)
{
  EXPECT_TRUE(run("local holder = {function f() { yield typeof this; yield typeof this } }\n"
                  "local g = holder.f()\n"
                  "print(resume g)\n"
                  "holder = null\n"
                  "print(\" \" + resume g)"));
  EXPECT_EQ(printed, "table null");
}

// Without the fixture: a death test's bookkeeping would count as blocks left behind.
TEST(ScriptStack, IndexesOutsideTheStackAreFatal)
{
  HBRINSELVM v = bs_open(1024);
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *message, const char *, const char *, int) {
        fprintf(stderr, "FATAL<%s>\n", message);
        return false;
      };
      bs_gettype(v, 5);
    },
    ::testing::ExitedWithCode(1), "stack index 5 is outside the stack");
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *message, const char *, const char *, int) {
        fprintf(stderr, "FATAL<%s>\n", message);
        return false;
      };
      bs_settop(v, 1024);
      bs_pushnull(v);
    },
    ::testing::ExitedWithCode(1), "push past the end of the stack");
  bs_close(v);
}

// bs_getlocal pushes like every other push: at a full stack it goes to the fatal path instead
// of writing past the stack's storage, for an outer variable (index 0) and a local (index 1).
BSUnsignedInteger full_stack_local;
BSInteger getlocal_at_full_stack(HBRINSELVM v)
{
  bs_settop(v, BSInteger(v->_stack._size) - v->_stackbase);
  bs_getlocal(v, 1, full_stack_local);
  return 0;
}

TEST(ScriptStack, GetLocalAtAFullStackIsFatal)
{
  for (BSUnsignedInteger idx : {0u, 1u})
  {
    HBRINSELVM v = bs_open(1024);
    register_native(v, "full", getlocal_at_full_stack);
    const char *src = "local captured = 1\nfunction f() { local a = captured\n full() }\nf()";
    ASSERT_TRUE(BS_SUCCEEDED(bs_compilebuffer(v, src, BSInteger(strlen(src)), "test.brn", BSFalse)));
    full_stack_local = idx;
    EXPECT_EXIT(
      {
        fatal_handler = [](const char *message, const char *, const char *, int) {
          fprintf(stderr, "FATAL<%s>\n", message);
          return false;
        };
        bs_pushroottable(v);
        bs_call(v, 1, BSFalse, BSFalse);
      },
      ::testing::ExitedWithCode(1), "push past the end of the stack")
      << idx;
    bs_close(v);
  }
}

// Code the compiler never writes, run through a prototype built by hand: the instruction
// rules that only such code reaches.
class HandCodeTest : public ScriptTest
{
protected:
  // A closure over code with the given stack size and literals; `this` is its only
  // parameter and nested function 0 (when given) its only nested prototype.
  BSObjectPtr closure(const std::vector<BSInstruction> &code, BSInteger stacksize,
    const std::vector<BSObjectPtr> &literals = {}, BSFunctionProto *nested = nullptr)
  {
    BSFunctionProto *f =
      BSFunctionProto::Create(ss, 0, BSInteger(code.size()), BSInteger(literals.size()), 1, nested ? 1 : 0, 0, 0, 0, 0);
    BSObjectPtr holder(f);
    f->_stacksize = stacksize;
    f->_parameters[0] = str("this");
    for (size_t i = 0; i < code.size(); i++)
      f->_instructions[i] = code[i];
    for (size_t i = 0; i < literals.size(); i++)
      f->_literals[i] = literals[i];
    if (nested)
      f->_functions[0] = nested;
    return BSObjectPtr(BSClosure::Create(ss, f, bs_table(v->_roottable)->GetWeakRef(ss->_pools, OT_TABLE)));
  }

  // Calls the closure with the root table as `this`; the result, or null on an error.
  BSObjectPtr call(BSObjectPtr c, bool *ok = nullptr)
  {
    bs_pushobject(v, c);
    bs_pushroottable(v);
    bool done = BS_SUCCEEDED(bs_call(v, 1, BSTrue, BSFalse));
    if (ok)
      *ok = done;
    BSObjectPtr res;
    if (done)
      res = v->Top();
    bs_settop(v, 0);
    return res;
  }

  static BSInstruction I(BSOp op, uint8_t a = 0, int32_t b = 0, uint8_t c = 0, uint8_t d = 0)
  {
    return BSInstruction(uint8_t(op), a, b, c, d);
  }
  static BSInstruction Raw(uint8_t op) { return BSInstruction(op, 0, 0, 0, 0); }
};

TEST_F(HandCodeTest, OperandEncodingsAndOpcodesThatDoNothing)
{
  // opcodes 64 and above are skipped; LOAD_FLOAT takes the bits of B
  BSObjectPtr r = call(closure({I(BSOp::LOAD_INT, 1, -1), Raw(64), Raw(200), Raw(255), I(BSOp::RETURN, 1, 1)}, 2));
  ASSERT_EQ(r._type, OT_INTEGER);
  EXPECT_EQ(r._val.integer, -1);
  r = call(closure({I(BSOp::LOAD_FLOAT, 1, 0x3F800000), I(BSOp::RETURN, 1, 1)}, 2));
  ASSERT_EQ(r._type, OT_FLOAT);
  EXPECT_EQ(r._val.flt, 1.0f);
  // RETURN with A = 255 returns null whatever B holds
  r = call(closure({I(BSOp::LOAD_INT, 1, 7), I(BSOp::RETURN, 255, 1)}, 2));
  EXPECT_EQ(r._type, OT_NULL);
  // a NEW_OBJECT kind above 2 does nothing; an array made with no size hint has room for 4
  r = call(closure(
    {I(BSOp::LOAD_INT, 1, 3), I(BSOp::NEW_OBJECT, 1, 0, 0, 9), I(BSOp::NEW_OBJECT, 2, 0, 0, 1), I(BSOp::RETURN, 1, 2)}, 3));
  ASSERT_EQ(r._type, OT_ARRAY);
  EXPECT_EQ(bs_array(r)->Size(), 0);
  EXPECT_EQ(bs_array(r)->_values.capacity(), 4u);
  // COMPARE code 5 stores the three-way integer
  r = call(closure(
    {I(BSOp::LOAD_INT, 1, 2), I(BSOp::LOAD_INT, 2, 9), I(BSOp::COMPARE, 3, 1, 2, BS_CMP_THREE_WAY), I(BSOp::RETURN, 1, 3)},
    4));
  ASSERT_EQ(r._type, OT_INTEGER);
  EXPECT_EQ(r._val.integer, 1);
}

TEST_F(HandCodeTest, NullSafeLookupsKeepOrClearTheTarget)
{
  // GET with flags 2 clears the target on a miss, with 6 keeps it; neither raises
  BSObjectPtr keep = call(closure({I(BSOp::NEW_OBJECT, 1, 0, 0, 0), I(BSOp::LOAD_LITERAL, 2, 0), I(BSOp::LOAD_INT, 3, 5),
                                    I(BSOp::GET, 3, 1, 2, 6), I(BSOp::RETURN, 1, 3)},
    4, {str("missing")}));
  ASSERT_EQ(keep._type, OT_INTEGER);
  EXPECT_EQ(keep._val.integer, 5);
  BSObjectPtr cleared = call(closure({I(BSOp::NEW_OBJECT, 1, 0, 0, 0), I(BSOp::LOAD_LITERAL, 2, 0), I(BSOp::LOAD_INT, 3, 5),
                                       I(BSOp::GET, 3, 1, 2, 2), I(BSOp::RETURN, 1, 3)},
    4, {str("missing")}));
  EXPECT_EQ(cleared._type, OT_NULL);
  // without flag 1 the array default delegate's len is not found; with it, it is
  bool ok = true;
  call(
    closure({I(BSOp::NEW_OBJECT, 1, 0, 0, 1), I(BSOp::LOAD_LITERAL, 2, 0), I(BSOp::GET, 3, 1, 2, 0), I(BSOp::RETURN, 1, 3)},
      4, {str("len")}),
    &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(last_error(v), "the index 'len' does not exist");
  BSObjectPtr len = call(
    closure({I(BSOp::NEW_OBJECT, 1, 0, 0, 1), I(BSOp::LOAD_LITERAL, 2, 0), I(BSOp::GET, 3, 1, 2, 1), I(BSOp::RETURN, 1, 3)},
      4, {str("len")}));
  EXPECT_EQ(len._type, OT_NATIVECLOSURE);
}

TEST_F(HandCodeTest, MalformedCodeFailsAsAScriptError)
{
  bool ok = true;
  // appending to something that is not an array
  call(closure({I(BSOp::LOAD_INT, 1, 1), I(BSOp::ARRAY_APPEND, 1, 1, BS_APPEND_INT), I(BSOp::RETURN, 255)}, 2), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(last_error(v), "internal vm error, appending to a integer");
  // an undefined bitwise code
  call(closure({I(BSOp::LOAD_INT, 1, 1), I(BSOp::BITWISE, 2, 1, 1, 1), I(BSOp::RETURN, 255)}, 3), &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(last_error(v), "internal vm error bitwise op failed");
  // popping more try blocks than were pushed pops what there is
  BSObjectPtr r = call(closure({I(BSOp::POP_TRAP, 5), I(BSOp::LOAD_INT, 1, 3), I(BSOp::RETURN, 1, 1)}, 2), &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(r._val.integer, 3);
  // a nested function that reads an outer of a closure that has none
  BSFunctionProto *inner = BSFunctionProto::Create(ss, 0, 2, 0, 1, 0, 1, 0, 0, 0);
  inner->_stacksize = 2;
  inner->_parameters[0] = str("this");
  inner->_outervalues[0].type = BS_OUTER_OUTER;
  inner->_outervalues[0].src = BSObjectPtr(BSInteger(0));
  inner->_outervalues[0].name = str("x");
  BSInstruction *inner_code = inner->_instructions; // the code runs on past the declared array
  inner_code[0] = I(BSOp::GET_OUTER, 1, 0);
  inner_code[1] = I(BSOp::RETURN, 1, 1);
  BSObjectPtr holder(inner);
  BSFunctionProto *outerless = BSFunctionProto::Create(ss, 0, 3, 0, 1, 1, 1, 0, 0, 0);
  BSObjectPtr holder2(outerless);
  outerless->_stacksize = 3;
  outerless->_parameters[0] = str("this");
  outerless->_functions[0] = inner;
  outerless->_outervalues[0].type = BS_OUTER_LOCAL;
  outerless->_outervalues[0].src = BSObjectPtr(BSInteger(0));
  outerless->_outervalues[0].name = str("y");
  BSInstruction *code = outerless->_instructions;
  code[0] = I(BSOp::MAKE_CLOSURE, 1, 0);
  code[1] = I(BSOp::CALL, 2, 1, 0, 1);
  code[2] = I(BSOp::RETURN, 1, 2);
  BSObjectPtr c(BSClosure::Create(ss, outerless, bs_table(v->_roottable)->GetWeakRef(ss->_pools, OT_TABLE)));
  call(c, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(last_error(v), "the function has no captured variable 0");
}

// The pairs the loop runs as one step give what their two instructions give one by one: the
// same code with an inert opcode between them, which keeps them apart, gives the same value
// (or error) and leaves the same value in the constant's register.
TEST_F(HandCodeTest, CombinedPairsRunAsTheirInstructions)
{
  auto fbits = [](float f) {
    int32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
  };
  std::vector<BSObjectPtr> lits = {str("s"), BSObjectPtr(BSInteger(INT64_MIN))};
  // what R(1) holds, the left operand
  const std::vector<BSInstruction> lefts = {I(BSOp::LOAD_INT, 1, 7), I(BSOp::LOAD_INT, 1, -7),
    I(BSOp::LOAD_FLOAT, 1, fbits(2.5f)), I(BSOp::LOAD_FLOAT, 1, fbits(-0.0f)), I(BSOp::LOAD_FLOAT, 1, fbits(NAN)),
    I(BSOp::LOAD_LITERAL, 1, 0), I(BSOp::LOAD_LITERAL, 1, 1), I(BSOp::LOAD_NULLS, 1, 1)};
  // a constant into R(2), then an operation of R(1) and R(2) into R(3)
  std::vector<std::pair<BSInstruction, BSInstruction>> pairs;
  for (int32_t k : {3, -1, 0, 2, -3})
  {
    for (BSOp op : {BSOp::ADD, BSOp::SUB, BSOp::MUL, BSOp::DIV, BSOp::MOD})
      pairs.push_back({I(BSOp::LOAD_INT, 2, k), I(op, 3, 2, 1)});
    for (uint8_t code : {0, 2, 3, 4, 5, 6})
      pairs.push_back({I(BSOp::LOAD_INT, 2, k), I(BSOp::BITWISE, 3, 2, 1, code)});
  }
  for (float f : {0.5f, -2.0f, 0.0f, float(NAN)})
    for (BSOp op : {BSOp::ADD, BSOp::SUB, BSOp::MUL, BSOp::DIV})
      pairs.push_back({I(BSOp::LOAD_FLOAT, 2, fbits(f)), I(op, 3, 2, 1)});
  // the comparisons jump over a load of 1 into R(3), which starts as 0
  std::vector<std::pair<BSInstruction, BSInstruction>> jumps;
  for (uint8_t code : {0, 2, 3, 4, 5})
  {
    jumps.push_back({I(BSOp::LOAD_INT, 2, 3), I(BSOp::COMPARE_JUMP, 2, 1, 1, code)});
    jumps.push_back({I(BSOp::LOAD_INT, 2, -7), I(BSOp::COMPARE_JUMP, 2, 1, 1, code)});
    jumps.push_back({I(BSOp::LOAD_FLOAT, 2, fbits(2.5f)), I(BSOp::COMPARE_JUMP, 2, 1, 1, code)});
    jumps.push_back({I(BSOp::LOAD_FLOAT, 2, fbits(NAN)), I(BSOp::COMPARE_JUMP, 2, 1, 1, code)});
  }
  auto outcome = [&](const std::vector<BSInstruction> &code) {
    bool ok = false;
    BSObjectPtr r = call(closure(code, 4, lits), &ok);
    if (!ok)
      return "error " + last_error(v);
    if (r._type == OT_STRING)
      return "string " + std::string(bs_stringval(r));
    char buf[64];
    snprintf(buf, sizeof(buf), "%d %llx", int(r._type), (unsigned long long)r._val.raw);
    return std::string(buf);
  };
  const BSInstruction inert = Raw(200);
  for (const BSInstruction &left : lefts)
    for (int reg : {3, 2})
    {
      for (const auto &pr : pairs)
      {
        // R(2) and R(3) start as values no step gives
        std::vector<BSInstruction> together = {left, I(BSOp::LOAD_INT, 3, 999), I(BSOp::LOAD_INT, 2, 998), pr.first,
          pr.second, I(BSOp::RETURN, 1, uint8_t(reg))};
        std::vector<BSInstruction> apart = {left, I(BSOp::LOAD_INT, 3, 999), I(BSOp::LOAD_INT, 2, 998), pr.first, inert,
          pr.second, I(BSOp::RETURN, 1, uint8_t(reg))};
        EXPECT_EQ(outcome(together), outcome(apart))
          << "left op " << int(left.op) << " B " << left.B << ", pair " << int(pr.first.op) << " " << pr.first.B << " / "
          << int(pr.second.op) << " D " << int(pr.second.D) << ", returning R(" << reg << ")";
      }
      for (const auto &pr : jumps)
      {
        std::vector<BSInstruction> together = {left, I(BSOp::LOAD_INT, 2, 998), I(BSOp::LOAD_INT, 3, 0), pr.first, pr.second,
          I(BSOp::LOAD_INT, 3, 1), I(BSOp::RETURN, 1, uint8_t(reg))};
        std::vector<BSInstruction> apart = {left, I(BSOp::LOAD_INT, 2, 998), I(BSOp::LOAD_INT, 3, 0), pr.first, inert,
          pr.second, I(BSOp::LOAD_INT, 3, 1), I(BSOp::RETURN, 1, uint8_t(reg))};
        EXPECT_EQ(outcome(together), outcome(apart))
          << "left op " << int(left.op) << " B " << left.B << ", compare " << int(pr.first.op) << " " << pr.first.B
          << " code " << int(pr.second.D) << ", returning R(" << reg << ")";
      }
    }
  // a jump to the second instruction of a pair runs it alone: R(2) keeps its 10
  EXPECT_EQ(outcome({I(BSOp::LOAD_INT, 2, 10), I(BSOp::LOAD_INT, 1, 5), I(BSOp::JUMP, 0, 1), I(BSOp::LOAD_INT, 2, 3),
              I(BSOp::ADD, 3, 2, 1), I(BSOp::RETURN, 1, 3)}),
    outcome({I(BSOp::LOAD_INT, 3, 15), I(BSOp::RETURN, 1, 3)}));
  // opcodes above the set stay inert, also those the running code uses for its own steps
  EXPECT_EQ(outcome({I(BSOp::LOAD_INT, 1, 4), Raw(64), Raw(80), Raw(89), Raw(90), Raw(91), Raw(92), I(BSOp::RETURN, 1, 1)}),
    outcome({I(BSOp::LOAD_INT, 1, 4), I(BSOp::RETURN, 1, 1)}));
}

// A member read or call at one place of the code keeps finding the right member while the
// instances' classes differ and while their class changes between calls.
TEST_F(ScriptTest, MemberCachesFollowClassesAndTheirChanges)
{
  ASSERT_TRUE(run("class K { v = 1; function m() { return \"m1\" } }\n"
                  "class L { w = 0; v = 2; function m() { return \"L\" } }\n"
                  "function use(o) { return o.m() + o.v }\n"
                  "root_K <- K\n"
                  "print(use(K()) + use(L()) + use(K()) + \" \")\n"));
  // the class changes from the host: a method replaced and one added
  bs_pushroottable(v);
  bs_pushstring(v, "root_K", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
  ASSERT_TRUE(BS_SUCCEEDED(bs_compilebuffer(v, "return \"m2\"", 11, "m2.brn", BSFalse)));
  bs_pushstring(v, "m", -1);
  bs_push(v, -2);
  ASSERT_TRUE(BS_SUCCEEDED(bs_newslot(v, -4, BSFalse)));
  bs_settop(v, 0);
  ASSERT_TRUE(run("print(use(K()) + use(L()) + \" \")\n"
                  // and from a script, while an instance exists
                  "local k = K()\n"
                  "K.m <- function() { return \"m3\" + v }\n"
                  "k.v = 7\n"
                  "print(use(k) + use(L()) + \" \")\n"
                  // classes made and freed in turn at the same place
                  "local t = \"\"\n"
                  "for (local i = 0; i < 20; i++) {\n"
                  "  local C = class { v = i; function m() { return \"c\" } }\n"
                  "  if (i % 5 == 0) t += use(C())\n"
                  "}\n"
                  "print(t)\n"));
  EXPECT_EQ(printed, "m11L2m11 m21L2 m377L2 c0c5c10c15");
}

// A loop's increment, its jump back and its condition, as the compiler writes them (and as
// older compilers wrote them, with the post-increment), give the same sums, counters and
// leftover registers when the steps run one by one (an inert opcode after the increment).
TEST_F(HandCodeTest, LoopStepsRunAsTheirInstructions)
{
  auto fbits = [](float f) {
    int32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
  };
  struct Start
  {
    BSInstruction counter; // into R(1)
    int32_t bound;
    int8_t step;
  };
  const std::vector<Start> starts = {{I(BSOp::LOAD_INT, 1, 0), 5, 1}, {I(BSOp::LOAD_INT, 1, 5), 0, -1},
    {I(BSOp::LOAD_INT, 1, 2), 2, 1}, {I(BSOp::LOAD_FLOAT, 1, fbits(0.5f)), 3, 1}, {I(BSOp::LOAD_LITERAL, 1, 0), 3, 1},
    {I(BSOp::LOAD_INT, 1, 2147483647), 0, 1}};
  auto outcome = [&](const std::vector<BSInstruction> &code) {
    bool ok = false;
    BSObjectPtr r = call(closure(code, 8, {str("s")}), &ok);
    if (!ok)
      return "error " + last_error(v);
    if (r._type == OT_STRING)
      return "string " + std::string(bs_stringval(r));
    char buf[64];
    snprintf(buf, sizeof(buf), "%d %llx", int(r._type), (unsigned long long)r._val.raw);
    return std::string(buf);
  };
  // R(1) counter, R(2) the sum of the counters seen, R(5) turns (at most 8), R(6) the
  // bound's register, R(4) the post-increment's old value, R(7) the turn limit
  auto program = [&](const Start &st, uint8_t cmp, BSOp inc, bool constbound, int reg, bool apart) {
    std::vector<BSInstruction> code = {st.counter, I(BSOp::LOAD_INT, 2, 0), I(BSOp::LOAD_INT, 5, 0),
      I(BSOp::LOAD_INT, 4, 77), I(BSOp::LOAD_INT, 6, st.bound)};
    BSInteger cond = BSInteger(code.size());
    if (constbound)
      code.push_back(I(BSOp::LOAD_INT, 6, st.bound));
    BSInteger exit1 = BSInteger(code.size());
    code.push_back(I(BSOp::COMPARE_JUMP, 6, 0, 1, cmp));
    code.push_back(I(BSOp::ADD, 2, 1, 2));
    code.push_back(I(BSOp::LOAD_INT, 7, 8));
    code.push_back(I(BSOp::LOCAL_INC, 5, 5, 0, 1));
    BSInteger exit2 = BSInteger(code.size());
    code.push_back(I(BSOp::COMPARE_JUMP, 7, 0, 5, BS_CMP_LESS));
    code.push_back(I(inc, 4, 1, 0, uint8_t(st.step)));
    if (apart)
      code.push_back(Raw(200));
    code.push_back(I(BSOp::JUMP, 0, int32_t(cond - BSInteger(code.size()) - 1)));
    BSInteger end = BSInteger(code.size());
    code.push_back(I(BSOp::RETURN, 1, uint8_t(reg)));
    code[size_t(exit1)].B = int32_t(end - exit1 - 1);
    code[size_t(exit2)].B = int32_t(end - exit2 - 1);
    return code;
  };
  for (const Start &st : starts)
    for (uint8_t cmp : {BS_CMP_LESS, BS_CMP_LESS_EQUAL, BS_CMP_GREATER, BS_CMP_GREATER_EQUAL})
      for (BSOp inc : {BSOp::LOCAL_INC, BSOp::LOCAL_POST_INC})
        for (bool constbound : {true, false})
          for (int reg : {2, 1, 4, 6})
            EXPECT_EQ(outcome(program(st, cmp, inc, constbound, reg, false)),
              outcome(program(st, cmp, inc, constbound, reg, true)))
              << "counter op " << int(st.counter.op) << " B " << st.counter.B << ", bound " << st.bound << ", step "
              << int(st.step) << ", code " << int(cmp) << ", increment op " << int(inc)
              << (constbound ? ", constant" : ", register") << " bound, returning R(" << reg << ")";
}

// The loop runs array.append with one value itself: the same array, the value appended, the
// array as result, growth by doubling; the same native closure with another parameter check
// or type mask fails as any native call would.
TEST_F(ScriptTest, AppendRunsAsItsNativeFunction)
{
  ASSERT_TRUE(run("local a = []\n"
                  "for (local i = 0; i < 100; i++) a.append(i)\n"
                  "local b = a.append(7).append(8, 9)\n"
                  "print(a.len() + \" \" + a[99] + \" \" + a[100] + \" \" + a[102] + \" \" + (b == a) + \"\\n\")\n"));
  EXPECT_EQ(printed, "103 99 7 9 true\n");
  bs_getdefaultdelegate(v, OT_ARRAY);
  bs_pushstring(v, "append", -1);
  ASSERT_TRUE(BS_SUCCEEDED(bs_get(v, -2)));
  ASSERT_EQ(bs_gettype(v, -1), OT_NATIVECLOSURE);
  ASSERT_TRUE(BS_SUCCEEDED(bs_setparamscheck(v, 3, "a")));
  printed.clear();
  EXPECT_TRUE(run("local a = []\ntry { a.append(1) } catch (e) { print(e + \" \" + a.len() + \"\\n\") }"));
  ASSERT_TRUE(BS_SUCCEEDED(bs_setparamscheck(v, -2, "t")));
  EXPECT_TRUE(run("local a = []\ntry { a.append(1) } catch (e) { print(e + \" \" + a.len() + \"\\n\") }"));
  bs_settop(v, 0);
  EXPECT_EQ(printed, "wrong number of parameters (2 passed, 3 required) 0\n"
                     "parameter 0 has an invalid type 'array' ; expected: 'table' 0\n");
}

// A function calling itself with one argument computed from a constant runs the five
// instructions as one step; the same code with an inert opcode after the callee's load (no
// step then) gives the same results and errors, for arguments of every kind, for an argument
// register that is a jump target, and for the callee's register a jump can land behind.
TEST_F(HandCodeTest, SelfCallsRunAsTheirInstructions)
{
  auto fbits = [](float f) {
    int32_t b;
    memcpy(&b, &f, sizeof(b));
    return b;
  };
  auto outcome = [&](const std::vector<BSInstruction> &code, const BSInstruction &arg) {
    // the outer function loads the argument and calls the recursive one (nested 0)
    BSFunctionProto *inner = BSFunctionProto::Create(ss, 0, BSInteger(code.size()), 1, 2, 0, 0, 0, 0, 0);
    BSObjectPtr holder(inner);
    inner->_stacksize = 6;
    inner->_parameters[0] = str("this");
    inner->_parameters[1] = str("n");
    inner->_literals[0] = str("s");
    for (size_t i = 0; i < code.size(); i++)
      inner->_instructions[i] = code[i];
    bool ok = false;
    BSObjectPtr r =
      call(closure({I(BSOp::MAKE_CLOSURE, 1, 0), I(BSOp::MOVE, 2, 0), arg, I(BSOp::CALL, 1, 1, 2, 2), I(BSOp::RETURN, 1, 1)},
             4, {str("s")}, inner),
        &ok);
    if (!ok)
      return "error " + last_error(v);
    if (r._type == OT_STRING)
      return "string " + std::string(bs_stringval(r));
    char buf[64];
    snprintf(buf, sizeof(buf), "%d %llx", int(r._type), (unsigned long long)r._val.raw);
    return std::string(buf);
  };
  // f(n): n when n < 2 (or not a number), else f(n op k) + n; op and k vary
  auto recursive = [&](BSOp op, int32_t k, bool apart) {
    std::vector<BSInstruction> code = {I(BSOp::LOAD_INT, 2, 2), I(BSOp::COMPARE_JUMP, 2, 1, 1, BS_CMP_LESS),
      I(BSOp::RETURN, 1, 1), I(BSOp::LOAD_CALLEE, 2)};
    if (apart)
      code.push_back(Raw(200));
    std::vector<BSInstruction> rest = {I(BSOp::MOVE, 3, 0), I(BSOp::LOAD_INT, 4, k), I(op, 4, 4, 1),
      I(BSOp::CALL, 2, 2, 3, 2), I(BSOp::ADD, 2, 1, 2), I(BSOp::RETURN, 1, 2)};
    code.insert(code.end(), rest.begin(), rest.end());
    return code;
  };
  const std::vector<BSInstruction> args = {I(BSOp::LOAD_INT, 3, 1), I(BSOp::LOAD_INT, 3, 2), I(BSOp::LOAD_INT, 3, 30),
    I(BSOp::LOAD_INT, 3, -5), I(BSOp::LOAD_FLOAT, 3, fbits(20.5f)), I(BSOp::LOAD_LITERAL, 3, 0), I(BSOp::LOAD_NULLS, 3, 1)};
  for (const BSInstruction &arg : args)
  {
    EXPECT_EQ(outcome(recursive(BSOp::SUB, 1, false), arg), outcome(recursive(BSOp::SUB, 1, true), arg))
      << "n - 1 from op " << int(arg.op) << " B " << arg.B;
    EXPECT_EQ(outcome(recursive(BSOp::SUB, 3, false), arg), outcome(recursive(BSOp::SUB, 3, true), arg))
      << "n - 3 from op " << int(arg.op) << " B " << arg.B;
    // n + -1 counts down as well; n + 1 from a negative n does not end: the stack runs out
    EXPECT_EQ(outcome(recursive(BSOp::ADD, -1, false), arg), outcome(recursive(BSOp::ADD, -1, true), arg))
      << "n + -1 from op " << int(arg.op) << " B " << arg.B;
  }
  std::string overflow = outcome(recursive(BSOp::ADD, 1, false), I(BSOp::LOAD_INT, 3, 5));
  EXPECT_EQ(overflow, outcome(recursive(BSOp::ADD, 1, true), I(BSOp::LOAD_INT, 3, 5)));
  EXPECT_EQ(overflow, "error stack overflow");
  // a jump that lands on the move skips the callee's load: R(2) holds what the jump left
  // there (here the integer 7), so the call fails as the instructions say
  std::vector<BSInstruction> jumped = {I(BSOp::LOAD_INT, 2, 7), I(BSOp::JUMP, 0, 1), I(BSOp::LOAD_CALLEE, 2),
    I(BSOp::MOVE, 3, 0), I(BSOp::LOAD_INT, 4, 1), I(BSOp::SUB, 4, 4, 1), I(BSOp::CALL, 2, 2, 3, 2), I(BSOp::RETURN, 1, 2)};
  EXPECT_EQ(outcome(jumped, I(BSOp::LOAD_INT, 3, 4)), "error attempt to call 'integer'");
}
