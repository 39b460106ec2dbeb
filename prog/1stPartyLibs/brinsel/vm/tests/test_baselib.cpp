// The base library where the host sees more than a script does: which errors reach the VM's
// error handler on their way (callbacks and calls with the raise flag on, and those without),
// errors copied out of threads, the print and error routes, thread stack sizes and the
// registration itself. The script-visible results are in the script corpus.
#include "bs_apitest.h"
#include "internal/bsapi.h"
#include "bsarray.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsvm.h"
#include <string>
#include <vector>

namespace
{
std::vector<std::string> handled; // errors the VM's error handler saw
BSInteger record_handler(HBRINSELVM v)
{
  const BSChar *s = nullptr;
  handled.push_back(bs_gettop(v) >= 2 && bs_getstring(v, 2, &s) == BS_OK ? s : "<not a string>");
  return 0;
}

std::string out, err;
BS_TEST_PRINTER(print_out, out)
BS_TEST_PRINTER(print_err, err)
} // namespace

class BsBaseLibTest : public BsApiTest
{
protected:
  void SetUp() override
  {
    BsApiTest::SetUp();
    handled.clear();
    pushNative(record_handler);
    bs_seterrorhandler(v);
  }
  void TearDown() override
  {
    std::vector<std::string>().swap(handled);
    std::string().swap(out);
    std::string().swap(err);
    BsApiTest::TearDown();
  }
  // Runs a script that catches its error and returns the message.
  std::string caught(const char *body)
  {
    std::string src = std::string("try { ") + body +
                      " } catch (e) { return type(e) == \"string\" ? e : \"<\" + type(e) + \">\" } return \"no error\"";
    if (run(src.c_str()) != BS_OK)
      return "<run failed: " + lastError() + ">";
    std::string s = text(-1);
    bs_poptop(v);
    return s;
  }
};

TEST_F(BsBaseLibTest, WhichErrorsReachTheErrorHandler)
{
  struct Case
  {
    const char *body;
    const char *error;   // what the script catches
    const char *handler; // what the handler saw first, or null: it was not called
  } cases[] = {
    // Callbacks and comparators run with the raise flag on.
    {"[1].map(function(v) { throw \"from the callback\" })", "from the callback", "from the callback"},
    {"({a = 1}).each(function(v) { throw \"each\" })", "each", "each"},
    {"[3, 1, 2].sort(function(a, b) { throw \"x\" })", "x", "x"},
    {"[3, 1, 2].sort(function(a, b) { throw {} })", "compare func failed", "<not a string>"},
    {"\",\".join([1], function(v) { throw \"filter\" })", "filter", "filter"},
    // call of a script function is a tail call: its error travels like the caller's own.
    {"(function() { throw \"via call\" }).call(null)", "via call", nullptr},
    {"class Boom { constructor() { throw \"in ctor\" } } Boom.call(null)", "in ctor", "in ctor"},
    {"(function() { throw \"via acall\" }).acall([null])", "via acall", "via acall"},
    // pcall and pacall do not invoke it inside the call.
    {"(function() { throw \"via pcall\" }).pcall(null)", "via pcall", nullptr},
    {"(function() { throw \"via pacall\" }).pacall([null])", "via pacall", nullptr},
    // Errors the natives raise themselves, and parameter checks.
    {"[].pop()", "empty array", nullptr},
    {"[1].map(function() { return 1 })", "wrong number of parameters (2 passed, 1 required)", nullptr},
    {"[1].map(suspend)", "cannot suspend through native calls/metamethods", nullptr},
    {"assert(false, function() { throw \"quiet\" })", "assertion failed", nullptr},
  };
  for (const Case &c : cases)
  {
    handled.clear();
    EXPECT_EQ(caught(c.body), c.error) << c.body;
    if (c.handler)
    {
      ASSERT_FALSE(handled.empty()) << c.body;
      EXPECT_EQ(handled[0], c.handler) << c.body;
    }
    else
      EXPECT_TRUE(handled.empty()) << c.body << ": " << (handled.empty() ? "" : handled[0]);
  }
}

TEST_F(BsBaseLibTest, ThreadErrorsAreCopiedOut)
{
  EXPECT_EQ(caught("local t = newthread(function() { throw \"in the thread\" }); t.call()"), "in the thread");
  EXPECT_EQ(caught("local t = newthread(function(me) { return me.wakeup() }); t.call(t)"), "cannot wakeup a running thread");
  // An error woken into a thread that does not catch it: propagated, or dropped.
  EXPECT_EQ(caught("local t = newthread(function() { suspend(1) }); t.call(); t.wakeupthrow(\"thrown in\")"), "thrown in");
  ASSERT_EQ(run("::t <- newthread(function() { suspend(1); return 2 }); t.call(); return t.wakeupthrow(\"dropped\", false)"),
    BS_OK)
    << lastError();
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_poptop(v);
  ASSERT_EQ(run("return t.getstatus()"), BS_OK);
  EXPECT_EQ(text(-1), "idle");
  bs_poptop(v);
  bs_pushroottable(v);
  bs_pushstring(v, "t", -1);
  ASSERT_EQ(bs_get(v, -2), BS_OK);
  HBRINSELVM t = nullptr;
  ASSERT_EQ(bs_getthread(v, -1, &t), BS_OK);
  EXPECT_EQ(bs_gettop(t), 1) << "the thread is back to its function only";
  EXPECT_EQ(bs_gettype(t, 1), OT_CLOSURE);
  // A failed wake-up also cuts the thread back to its function.
  bs_settop(v, 0);
  EXPECT_EQ(caught("::u <- newthread(function() { suspend(1); throw \"after wake-up\" }); u.call(); u.wakeup()"),
    "after wake-up");
  ASSERT_EQ(run("return u.getstatus()"), BS_OK);
  EXPECT_EQ(text(-1), "idle");
}

// The threads of a family share the native stack: recursion that enters a new thread at
// each level ends in the native-depth error (it overflowed the native stack before), and a
// thread entered from a shallow caller still nests as deep as ever.
TEST_F(BsBaseLibTest, RecursionThroughThreadsIsBounded)
{
  struct Case
  {
    const char *body;
    const char *result;
  } cases[] = {
    {"function f() { local t = newthread(f); t.call() } f()", "Native stack overflow"},
    {"function g(n) { if (n == 0) return 0; return newthread(g).call(n - 1) + 1 } return g(10) + \"\"", "10"},
    {"function w() { local t = newthread(function() { suspend(1); w() }); t.call(); t.wakeup() } w()",
      "Native stack overflow"},
    // the limits in force before a failed run are back: native calls nest 99 deep again
    {"local function n(k) { return k == 0 ? 0 : [k - 1].map(n)[0] + 1 } return newthread(n).call(45) + \"\"", "45"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(caught(c.body), c.result) << c.body;
    EXPECT_EQ(v->_nativelimit, MAX_NATIVE_CALLS) << c.body;
  }
}

// Both forms of a recursion that fills the stack reach the error handler: it runs on a
// reserve of slots kept above the bound (it was refused at the bound before, leaving the
// error unreported).
TEST_F(BsBaseLibTest, StackOverflowReachesTheErrorHandler)
{
  for (const char *src : {"function f() { return f() + 1 } f()", "function f() { return 1 + f() } f()",
         "function f(a, b, c) { local x = a; return f(x, b, c) * 2 } f(1, 2, 3)"})
  {
    handled.clear();
    EXPECT_EQ(run(src, BSTrue), BS_ERROR) << src;
    EXPECT_EQ(lastError(), "stack overflow") << src;
    ASSERT_EQ(handled.size(), 1u) << src;
    EXPECT_EQ(handled[0], "stack overflow") << src;
    EXPECT_EQ(v->_maxslots, BS_MAX_STACK_SLOTS) << src;
  }
}

// Appending to a full array doubles its capacity, also through the append member with one
// value at a time (which grew it by exactly the values added); several values at once make
// room for all of them.
TEST_F(BsBaseLibTest, ArrayAppendDoublesTheCapacity)
{
  struct Case
  {
    const char *src;
    BSUnsignedInteger size, capacity;
  } cases[] = {
    {"local a = []; for (local i = 0; i < 5; i++) a.append(i); return a", 5, 8},
    {"local a = []; for (local i = 0; i < 9; i++) a.append(i); return a", 9, 16},
    {"local a = []; for (local i = 0; i < 1000; i++) a.append(i); return a", 1000, 1024},
    {"local a = []; for (local i = 0; i < 30000; i++) a.append(i); return a", 30000, 32768},
    {"local a = [1, 2, 3]; a.append(4, 5, 6); return a", 6, 6},
    {"local a = [1, 2, 3, 4]; a.append(5, 6); return a", 6, 8},
    {"local a = [1, 2, 3, 4]; a.append(5, 6, 7, 8, 9, 10, 11, 12, 13); return a", 13, 13},
  };
  for (const Case &c : cases)
  {
    ASSERT_EQ(run(c.src), BS_OK) << c.src << ": " << lastError();
    ASSERT_EQ(bs_gettype(v, -1), OT_ARRAY) << c.src;
    BSArray *a = bs_array(bs_api_at(v, -1));
    EXPECT_EQ(BSUnsignedInteger(a->Size()), c.size) << c.src;
    EXPECT_EQ(a->_values.capacity(), c.capacity) << c.src;
    bs_poptop(v);
  }
}

TEST_F(BsBaseLibTest, PrintAndErrorRoutes)
{
  ASSERT_EQ(run("print(\"nowhere\"); error(\"nowhere either\")"), BS_OK) << "no print function: nothing happens";
  bs_setprintfunc(v, print_out, print_err);
  ASSERT_EQ(run("print(\"to out \"); print(12); error(\"to err \"); error([].len())"), BS_OK);
  EXPECT_EQ(out, "to out 12");
  EXPECT_EQ(err, "to err 0");
  EXPECT_EQ(caught("class B { function _tostring() { throw \"no text\" } } print(B())"), "no text");
}

TEST_F(BsBaseLibTest, ThreadStackSizes)
{
  ASSERT_EQ(run("local function small() {} return small"), BS_OK);
  HBSOBJECT f;
  bs_getstackobj(v, -1, &f);
  BSInteger small = bs_closure(f)->_function->_stacksize;
  ASSERT_EQ(run("local function big(a, b, c, d, e, f, g, h, i, j) { local k = 1, l = 2, m = 3, n = 4, o = 5, p = 6, q = 7, "
                "r = 8, s = 9, t = 10 } return big"),
    BS_OK);
  bs_getstackobj(v, -1, &f);
  BSInteger big = bs_closure(f)->_function->_stacksize;
  ASSERT_LT(2 * small + 2, 17);
  ASSERT_GT(2 * big + 2, 17);
  bs_settop(v, 0);
  struct Case
  {
    const char *src;
    BSUnsignedInteger size;
  } cases[] = {
    {"local function small() {} return newthread(small)", 17u},
    {"local function big(a, b, c, d, e, f, g, h, i, j) { local k = 1, l = 2, m = 3, n = 4, o = 5, p = 6, q = 7, r = 8, s = "
     "9, t = 10 } return newthread(big)",
      BSUnsignedInteger(2 * big + 2)},
    {"return newthread(print)", 17u},
  };
  for (const Case &c : cases)
  {
    ASSERT_EQ(run(c.src), BS_OK) << lastError();
    HBRINSELVM t = nullptr;
    ASSERT_EQ(bs_getthread(v, -1, &t), BS_OK);
    EXPECT_EQ(t->_stack.size(), c.size) << c.src;
    EXPECT_EQ(bs_gettop(t), 1) << "the function waits at the bottom";
    bs_settop(v, 0);
  }
}

TEST_F(BsBaseLibTest, RootFunctionsAreRegisteredInOrderAsNamedNativeClosures)
{
  const char *names[] = {"seterrorhandler", "setdebughook", "enabledebuginfo", "getstackinfos", "getroottable",
    "setroottable", "getconsttable", "setconsttable", "assert", "print", "error", "compilestring", "newthread", "suspend",
    "array", "type", "callee", "collectgarbage", "resurrectunreachable", "min", "max", "clamp"};
  bs_pushroottable(v);
  for (const char *n : names)
  {
    bs_pushstring(v, n, -1);
    ASSERT_EQ(bs_rawget(v, 1), BS_OK) << n;
    EXPECT_EQ(bs_gettype(v, -1), OT_NATIVECLOSURE) << n;
    ASSERT_EQ(bs_getclosurename(v, -1), BS_OK);
    EXPECT_EQ(text(-1), n);
    bs_pop(v, 2);
  }
  // callee called straight from the host has no frame below its own.
  bs_pushstring(v, "callee", -1);
  bs_rawget(v, 1);
  bs_pushroottable(v);
  EXPECT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "no closure in the calls stack");
  // A native function's callee() is that native function.
  bs_settop(v, 0);
  pushNative(
    [](HBRINSELVM v) -> BSInteger {
      bs_pushroottable(v);
      bs_pushstring(v, "callee", -1);
      bs_rawget(v, -2);
      bs_pushroottable(v);
      if (bs_call(v, 1, BSTrue, BSFalse) < 0)
        return BS_ERROR;
      return 1;
    },
    "asks");
  setRoot("asks");
  ASSERT_EQ(run("return asks()"), BS_OK) << lastError();
  ASSERT_EQ(bs_getclosurename(v, -1), BS_OK);
  EXPECT_EQ(text(-1), "asks");
}
