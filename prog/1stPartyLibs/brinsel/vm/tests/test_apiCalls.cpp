// The C API's calls, tail calls, generators, suspension and wake-up, the last error, strong
// references and the collector, compilation, the closure stream through the API, the
// scratch pad, the family's allocator and the variable-trace query.
#include "bs_apitest.h"
#include "bsarray.h"
#include "bsclosure.h"
#include "bsfuncproto.h"
#include <string>
#include <vector>

namespace
{
// Drives the VM from the host's side: scripts are compiled and run through the API, and the
// results, stack heights and error texts are compared with what each call promises. Small native
// functions, put into the root table before every test, let scripts reach the calls that make
// sense only inside a native frame, such as tail calls and suspension. In-memory streams and a
// character reader stand at the far end of the I/O callbacks. The handler count and the
// compile-error list are globals because their callbacks get no user pointer; the fixture resets
// both around each test.
int handler_calls = 0;
BSInteger count_handler(HBRINSELVM)
{
  handler_calls++;
  return 0;
}

// tc(f, x): tail-calls f(x) with the root table as `this`.
BSInteger tail_caller(HBRINSELVM v)
{
  // Position 1 is the native's own `this`, so f is at 2 and x at 3. The callee goes below its
  // arguments, and the 2 passed to bs_tailcall counts the root table and x but not the callee.
  bs_push(v, 2);
  bs_pushroottable(v);
  bs_push(v, 3);
  return bs_tailcall(v, 2);
}

// susp(value): suspends the VM, handing the value on.
BSInteger suspender(HBRINSELVM v) { return bs_suspendvm(v); }

// callee_of(): pushes the closure that called it.
BSInteger callee_of(HBRINSELVM v) { return bs_getcallee(v) < 0 ? BS_ERROR : 1; }

// fail_with(value): fails with the value as the error.
BSInteger fail_with(HBRINSELVM v)
{
  bs_push(v, 2);
  // The throw takes the copy off the stack and answers BS_ERROR; returning that is what makes the
  // native call fail.
  return bs_throwobject(v);
}

// An in-memory byte stream for both directions: writes append to data, reads go on from pos. A
// stream built from another's data starts reading at its first byte.
struct Stream
{
  std::string data;
  size_t pos = 0;
  BSInteger write_limit = -1; // bytes a write call accepts, -1 all
  static BSInteger write(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    Stream *s = static_cast<Stream *>(up);
    // The limit holds for each call, not for the whole stream. The shortened count is returned,
    // and that is the only sign the writer gets: with a limit of 4, a write of 10 bytes stores 4
    // and answers 4.
    if (s->write_limit >= 0 && size > s->write_limit)
      size = s->write_limit;
    s->data.append(static_cast<const char *>(p), size_t(size));
    return size;
  }
  static BSInteger read(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    Stream *s = static_cast<Stream *>(up);
    size_t n = size_t(size);
    // Near the end a read gives what is left, and after that 0: with 2 bytes remaining, a request
    // for 4 answers 2.
    if (s->data.size() - s->pos < n)
      n = s->data.size() - s->pos;
    memcpy(p, s->data.data() + s->pos, n);
    s->pos += n;
    return BSInteger(n);
  }
};

std::vector<std::string> compile_errors;
void record_compile_error(HBRINSELVM, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column)
{
  compile_errors.push_back(std::string(source) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " + desc);
}

// Feeds a zero-terminated text to bs_compile one character per call. The position does not move
// past the terminator, so further calls go on answering 0.
struct Reader
{
  const char *text;
  static BSInteger next(BSUserPointer up)
  {
    Reader *r = static_cast<Reader *>(up);
    return *r->text ? BSInteger(*r->text++) : 0;
  }
};
} // namespace

class BsCallsTest : public BsApiTest
{
protected:
  void SetUp() override
  {
    // The base has to open the VM first, since the natives below are pushed onto its stack.
    BsApiTest::SetUp();
    handler_calls = 0;
    struct Native
    {
      const char *name;
      BSFUNCTION f;
    } natives[] = {{"tc", tail_caller}, {"susp", suspender}, {"callee_of", callee_of}, {"fail_with", fail_with}};
    for (const Native &n : natives)
    {
      pushNative(n.f, n.name);
      // setRoot pops the closure again, so a test starts with an empty stack.
      setRoot(n.name);
    }
  }
  void TearDown() override
  {
    // Swapping with an empty vector gives up the capacity too, which clear() would keep. It comes
    // before the base teardown, where the live-block count is compared.
    std::vector<std::string>().swap(compile_errors);
    BsApiTest::TearDown();
  }
};

TEST_F(BsCallsTest, CallsLeaveTheCalleeAndPushTheResult)
{
  bs_pushinteger(v, 100); // a value below the call
  ASSERT_TRUE(compile("return 5"));
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  // The three values are the 100, the closure and the result; only the root table passed as `this`
  // is gone.
  EXPECT_EQ(bs_gettop(v), 3);
  EXPECT_EQ(bs_gettype(v, 2), OT_CLOSURE);
  EXPECT_EQ(integer(3), 5);
  EXPECT_EQ(integer(1), 100);
  bs_settop(v, 0);

  // A callee that is not callable: nothing raised, the arguments go.
  bs_pushinteger(v, 3);
  bs_pushroottable(v);
  // Set beforehand so that the check below can tell an error left alone from one raised by the
  // call.
  setError("untouched");
  EXPECT_EQ(bs_call(v, 1, BSTrue, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "untouched");
  EXPECT_EQ(bs_gettop(v), 1);
  bs_settop(v, 0);

  // A class makes an instance and runs its constructor.
  ASSERT_EQ(run("return class { x = 0; constructor(n) { x = n * 2 } }"), BS_OK);
  // The constructor call needs a `this` argument as well; n is the second one, and x becomes 21 *
  // 2 = 42.
  bs_pushroottable(v);
  bs_pushinteger(v, 21);
  ASSERT_EQ(bs_call(v, 2, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_INSTANCE);
  bs_pushstring(v, "x", -1);
  ASSERT_EQ(bs_get(v, -2), BS_OK);
  EXPECT_EQ(integer(-1), 42);
  bs_settop(v, 0);

  // Failure pops the arguments; the error handler runs only when asked.
  pushNative(count_handler);
  // This takes the handler off the stack, which is why the height after the failed call counts
  // only the compiled closure.
  bs_seterrorhandler(v);
  ASSERT_TRUE(compile("throw \"oops\""));
  bs_pushroottable(v);
  EXPECT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(bs_gettop(v), 1);
  EXPECT_EQ(lastError(), "oops");
  EXPECT_EQ(handler_calls, 0);
  // The closure survived the failure, so a new `this` is enough to call it again.
  bs_pushroottable(v);
  EXPECT_EQ(bs_call(v, 1, BSFalse, BSTrue), BS_ERROR);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_EQ(bs_getvmstate(v), BS_VMSTATE_IDLE);
}

TEST_F(BsCallsTest, TailCallsFromNativeFunctions)
{
  ASSERT_EQ(run("return tc(function(x) { return x * 2 }, 21)"), BS_OK) << lastError();
  EXPECT_EQ(integer(-1), 42);
  struct Case
  {
    const char *src;
    const char *error;
  } cases[] = {
    {"return tc(5, 1)", "only closure can be tail called"},
    {"return tc(function(x) { yield x }, 1)", "generators cannot be tail called"},
    {"return tc(print, 1)", "only closure can be tail called"},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(run(c.src), BS_ERROR) << c.src;
    EXPECT_EQ(lastError(), c.error) << c.src;
  }
  // Called by the host, the native function's frame is a root frame.
  bs_settop(v, 0);
  pushNative(tail_caller);
  bs_pushroottable(v);
  // run leaves nothing but its result, so the function lands as the second argument of the call
  // being built: root table, function, 1.
  ASSERT_EQ(run("return function(x) { return x }"), BS_OK);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_call(v, 3, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "root calls cannot invoke tailcalls");
}

TEST_F(BsCallsTest, ResumingGenerators)
{
  ASSERT_EQ(run("local function g() { yield 1; yield 2; return 3 } return g()"), BS_OK);
  // The third value comes from the return statement, not from a yield; the generator is dead only
  // after delivering it.
  for (BSInteger expect = 1; expect <= 3; expect++)
  {
    ASSERT_EQ(bs_resume(v, BSTrue, BSFalse), BS_OK) << lastError();
    EXPECT_EQ(integer(-1), expect);
    // Each result lies above the generator and must go, because the next resume expects the
    // generator on top.
    bs_poptop(v);
  }
  EXPECT_EQ(bs_resume(v, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "resuming dead generator");
  EXPECT_EQ(bs_gettop(v), 1);
  ASSERT_EQ(run("local function g() { yield 1 } return g()"), BS_OK);
  EXPECT_EQ(bs_resume(v, BSFalse, BSFalse), BS_OK);
  EXPECT_EQ(bs_gettop(v), 2) << "without the result the slot goes";
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_resume(v, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "only generators can be resumed");
  bs_settop(v, 0);
  // A generator resumed from the host and then from a script keeps going.
  ASSERT_EQ(run("local function g() { yield 1; yield 2; yield 3 } ::gen <- g(); return ::gen"), BS_OK);
  ASSERT_EQ(bs_resume(v, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(integer(-1), 1);
  bs_settop(v, 0);
  ASSERT_EQ(run("local a = resume ::gen; local b = resume ::gen; return a * 10 + b"), BS_OK) << lastError();
  // The generator keeps its own position: the host took 1, so the script gets 2 and 3, and 2 * 10
  // + 3 = 23.
  EXPECT_EQ(integer(-1), 23);
}

TEST_F(BsCallsTest, SuspendingAndWakingAThread)
{
  HBRINSELVM t = bs_newthread(v, 64);
  ASSERT_NE(t, nullptr);
  const char *src = "local r = susp(5); try { r = susp(r + 1) } catch (e) { return \"caught \" + e } return r";
  ASSERT_EQ(bs_compilebuffer(t, src, BSInteger(strlen(src)), "thread", BSFalse), BS_OK);
  bs_pushroottable(t);
  // A suspension also ends the call with BS_OK; only the VM state tells it from a finished run.
  ASSERT_EQ(bs_call(t, 1, BSTrue, BSFalse), BS_OK) << lastError();
  EXPECT_EQ(bs_getvmstate(t), BS_VMSTATE_SUSPENDED);
  BSInteger i = 0;
  bs_getinteger(t, -1, &i);
  EXPECT_EQ(i, 5) << "the value handed to the suspension";
  bs_poptop(t);
  bs_pushinteger(t, 10);
  // The first flag hands over the 10 on top of the stack as the result of the pending susp. The
  // script adds 1 and suspends again with 11.
  ASSERT_EQ(bs_wakeupvm(t, BSTrue, BSTrue, BSFalse, BSFalse), BS_OK);
  EXPECT_EQ(bs_getvmstate(t), BS_VMSTATE_SUSPENDED);
  bs_getinteger(t, -1, &i);
  EXPECT_EQ(i, 11) << "the wake-up value became the result of the first susp";
  bs_poptop(t);
  bs_throwerror(t, "boom");
  // With the last flag set, the pending susp throws the last error instead of returning. It stands
  // inside the try block, so the script catches "boom" and runs to its end.
  ASSERT_EQ(bs_wakeupvm(t, BSFalse, BSTrue, BSFalse, BSTrue), BS_OK);
  EXPECT_EQ(bs_getvmstate(t), BS_VMSTATE_IDLE);
  const BSChar *s = "";
  bs_getstring(t, -1, &s);
  EXPECT_STREQ(s, "caught boom");
  EXPECT_EQ(bs_wakeupvm(t, BSFalse, BSFalse, BSFalse, BSFalse), BS_ERROR);
  bs_getlasterror(t);
  bs_getstring(t, -1, &s);
  EXPECT_STREQ(s, "cannot resume a vm that is not running any code");

  // Suspending below another native call or inside a metamethod is refused.
  EXPECT_EQ(run("return [1].map(@(x) susp(x))"), BS_ERROR);
  EXPECT_EQ(lastError(), "cannot suspend through native calls/metamethods");
  // The refused suspension left nothing to wake: the script failed, it was not paused.
  EXPECT_EQ(bs_wakeupvm(v, BSFalse, BSFalse, BSFalse, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "cannot resume a vm that is not running any code");
}

TEST_F(BsCallsTest, TheCallee)
{
  ASSERT_EQ(run("local function f() { return callee_of() } return f() == f"), BS_OK);
  BSBool b = 0;
  bs_getbool(v, -1, &b);
  EXPECT_TRUE(b);
  bs_settop(v, 0);
  pushNative(callee_of);
  bs_pushroottable(v);
  // Called straight from the host, the native has no script closure below it to report.
  EXPECT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "no closure in the calls stack");
}

TEST_F(BsCallsTest, Errors)
{
  bs_throwerror(v, "plain");
  EXPECT_EQ(lastError(), "plain");
  bs_newtable(v);
  EXPECT_EQ(bs_throwobject(v), BS_ERROR);
  EXPECT_EQ(bs_gettop(v), 0);
  EXPECT_EQ(lastError(), "<table>");
  bs_reseterror(v);
  EXPECT_EQ(lastError(), "<null>");
  // A native function's thrown object is what the script catches.
  ASSERT_EQ(run("try { fail_with({code = 7}) } catch (e) { return e.code }"), BS_OK);
  EXPECT_EQ(integer(-1), 7);
}

TEST_F(BsCallsTest, ReferencesAndTheCollector)
{
  bs_newtable(v);
  HBSOBJECT t;
  bs_getstackobj(v, -1, &t);
  // The weak reference lets the test look at the table later without keeping it alive.
  bs_weakref(v, -1);
  bs_addref(v, &t);
  bs_addref(v, &t);
  EXPECT_EQ(bs_getrefcount(v, &t), 2u);
  bs_remove(v, 1); // only the host's references keep it now
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_TABLE);
  // The fetched table is a strong reference on the stack; left there, it would keep the table
  // alive past the releases below.
  bs_poptop(v);
  // Release answers false while host references remain and true for the last one, after which the
  // weak reference yields null.
  EXPECT_EQ(bs_release(v, &t), BSFalse);
  EXPECT_EQ(bs_release(v, &t), BSTrue);
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_settop(v, 0);

  HBSOBJECT i;
  bs_pushinteger(v, 5);
  bs_getstackobj(v, -1, &i);
  bs_addref(v, &i);
  // An integer is not reference counted: releasing it answers true at once, and both counts stay
  // 0.
  EXPECT_EQ(bs_release(v, &i), BSTrue);
  EXPECT_EQ(bs_getrefcount(v, &i), 0u);
  EXPECT_EQ(bs_getvmrefcount(v, &i), 0u);
  bs_pushstring(v, "counted", -1);
  HBSOBJECT s;
  bs_getstackobj(v, -1, &s);
  EXPECT_EQ(bs_release(v, &s), BSFalse) << "no entry";
  EXPECT_EQ(bs_getrefcount(v, &s), 0u);
  // The string may have other holders inside the VM, so the test compares against this starting
  // count instead of a fixed number.
  BSUnsignedInteger own = bs_getvmrefcount(v, &s);
  bs_push(v, -1);
  EXPECT_EQ(bs_getvmrefcount(v, &s), own + 1);
  bs_settop(v, 0);

  // A cycle outlives its last outside reference until the collector runs.
  ASSERT_EQ(run("local a = {}; a.self <- a; local b = [a]; a.b <- b; return a.weakref()"), BS_OK);
  EXPECT_EQ(bs_resurrectunreachable(v), BS_OK);
  ASSERT_EQ(bs_gettype(v, -1), OT_ARRAY);
  // The two unreachable objects are the table a and the array b, which hold each other.
  EXPECT_EQ(bs_getsize(v, -1), 2);
  bs_poptop(v); // the array held them; they are unreachable again
  EXPECT_GE(bs_collectgarbage(v), 2);
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  EXPECT_EQ(bs_resurrectunreachable(v), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL) << "nothing left unreachable";
}

TEST_F(BsCallsTest, Compilation)
{
  const char text[] = "return 12345";
  // Nine bytes cover "return 12" and cut off the remaining digits.
  ASSERT_EQ(bs_compilebuffer(v, text, 9, "prefix", BSFalse), BS_OK);
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(integer(-1), 12) << "only the first 9 bytes";
  bs_settop(v, 0);
  const char zero[] = "return 1\0 + 1";
  // All 13 bytes are handed over; had the part behind the zero been compiled too, the result would
  // be 2.
  ASSERT_EQ(bs_compilebuffer(v, zero, sizeof(zero) - 1, "zero", BSFalse), BS_OK);
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(integer(-1), 1) << "a zero byte ends the source";
  bs_settop(v, 0);

  bs_setcompilererrorhandler(v, record_compile_error);
  EXPECT_EQ(bs_compilebuffer(v, "local =", 7, "bad.brn", BSFalse), BS_ERROR);
  EXPECT_FALSE(lastError().empty());
  EXPECT_TRUE(compile_errors.empty());
  // Only a compilation asked to raise errors calls the handler, so the list holds one entry after
  // two failures.
  EXPECT_EQ(bs_compilebuffer(v, "local =", 7, "bad.brn", BSTrue), BS_ERROR);
  ASSERT_EQ(compile_errors.size(), 1u);
  // Finding the text at position 0 makes this a prefix test; the column and the message are left
  // open.
  EXPECT_EQ(compile_errors[0].rfind("bad.brn:1:", 0), 0u) << compile_errors[0];
  EXPECT_EQ(bs_gettop(v), 0);

  Reader r{"return \"read\""};
  ASSERT_EQ(bs_compile(v, Reader::next, &r, "reader", BSFalse), BS_OK);
  HBSOBJECT c;
  bs_getstackobj(v, -1, &c);
  EXPECT_STREQ(bs_stringval(bs_closure(c)->_function->_sourcename), "reader");
  bs_settop(v, 0);

  // The real root table waits on the stack while null takes its place. The last call of the test
  // picks it up from there and puts it back.
  bs_pushroottable(v);
  bs_pushnull(v);
  bs_setroottable(v);
  EXPECT_EQ(bs_compilebuffer(v, "return 1", 8, "noroot", BSFalse), BS_ERROR);
  bs_setroottable(v);
}

TEST_F(BsCallsTest, ClosureStreamsThroughTheApi)
{
  ASSERT_TRUE(compile("local function sq(x) { return x * x } return sq(7) + 1"));
  Stream out;
  ASSERT_EQ(bs_writeclosure(v, Stream::write, &out), BS_OK);
  EXPECT_EQ(bs_gettop(v), 1) << "the closure stays";
  ASSERT_GE(out.data.size(), 2u);
  EXPECT_EQ((unsigned char)out.data[0], 0xFA);
  EXPECT_EQ((unsigned char)out.data[1], 0xFA);
  Stream in{out.data};
  ASSERT_EQ(bs_readclosure(v, Stream::read, &in), BS_OK) << lastError();
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  // The nested function travels inside the stream: 7 * 7 + 1 = 50.
  EXPECT_EQ(integer(-1), 50);
  bs_settop(v, 0);

  struct ReadCase
  {
    const char *what;
    std::string bytes;
    const char *error; // null: any of the loader's own messages
  } reads[] = {
    {"empty", "", "io error"},
    {"one byte", "\xFA", "io error"},
    {"another tag", "\xFA\xFB", "invalid stream"},
    {"tag only", "\xFA\xFA", nullptr},
    {"cut in half", out.data.substr(0, out.data.size() / 2), nullptr},
    {"a damaged count",
      [&] {
        std::string d = out.data;
        // Starting at byte 6 leaves the two tag bytes intact, so the failure has to come from the
        // loading behind the tag. Bytes 6, 13, 20 and so on are overwritten.
        for (size_t i = 6; i < d.size(); i += 7)
          d[i] = char(0x7F);
        return d;
      }(),
      nullptr},
  };
  for (const ReadCase &c : reads)
  {
    Stream s{c.bytes};
    EXPECT_EQ(bs_readclosure(v, Stream::read, &s), BS_ERROR) << c.what;
    EXPECT_EQ(bs_gettop(v), 0) << c.what;
    std::string err = lastError();
    if (c.error)
      EXPECT_EQ(err, c.error) << c.what;
    else
      EXPECT_TRUE(err == "invalid or corrupted closure stream" ||
                  err == "io error, read function failure, the origin stream could be corrupted/trucated")
        << c.what << ": " << err;
  }

  // A closure over an outer variable cannot be written; nothing is.
  ASSERT_EQ(run("local x = 1; return function() { return x }"), BS_OK);
  Stream none;
  EXPECT_EQ(bs_writeclosure(v, Stream::write, &none), BS_ERROR);
  EXPECT_EQ(lastError(), "a closure with free variables bound cannot be serialized");
  // The refusal comes before the first write; not even the tag has gone out.
  EXPECT_TRUE(none.data.empty());
  bs_settop(v, 0);
  // A writer that takes fewer bytes than asked: the tag's own check, then the prototype writer's.
  struct ShortWrite
  {
    BSInteger limit;
    const char *error;
  } shortwrites[] = {
    {0, "io error"},
    {1, "io error"},
    {2, "io error (write function failure)"},
    {4, "io error (write function failure)"},
  };
  for (const ShortWrite &c : shortwrites)
  {
    ASSERT_TRUE(compile("return 1"));
    Stream shortwrite;
    shortwrite.write_limit = c.limit;
    EXPECT_EQ(bs_writeclosure(v, Stream::write, &shortwrite), BS_ERROR) << c.limit;
    EXPECT_EQ(lastError(), c.error) << c.limit;
    EXPECT_EQ(bs_gettop(v), 1) << "the closure stays";
    bs_settop(v, 0);
  }
  pushNative(count_handler);
  EXPECT_EQ(bs_writeclosure(v, Stream::write, &none), BS_ERROR);
  // Script and native closures have different type tags but the same type name, hence the same
  // word twice.
  EXPECT_EQ(lastError(), "wrong argument type, expected 'function' got 'function'");
}

TEST_F(BsCallsTest, ScratchPadMemoryAndTracing)
{
  BSChar *pad = bs_getscratchpad(v, 100);
  ASSERT_NE(pad, nullptr);
  EXPECT_GE(ss->_scratchpadsize, 100);
  memcpy(pad, "kept", 5);
  // A size of 0 asks for the pad as it is, without growing it.
  EXPECT_EQ(bs_getscratchpad(v, 0), pad);
  // Growing may move the pad, so the old pointer is not used after this call.
  BSChar *bigger = bs_getscratchpad(v, 5000);
  EXPECT_STREQ(bigger, "kept") << "growing keeps the contents";

  BSAllocPools *pools = bs_getallocpools(v);
  EXPECT_EQ(pools, ss->_pools);
  char *p = static_cast<char *>(bs_malloc(pools, 24));
  memcpy(p, "0123456789", 11);
  // 24 bytes fit a pool class and 1000 do not, so the contents have to survive a change of
  // allocator. The size passed to the free below is the new one.
  p = static_cast<char *>(bs_realloc(pools, p, 24, 1000));
  EXPECT_STREQ(p, "0123456789");
  bs_free(pools, p, 1000);

  // "vartrace " has 9 characters, so with its terminator it fills these 10 bytes exactly.
  BSChar buf[10];
  bs_newtable(v);
  bs_pushstring(v, "k", -1);
  HBSOBJECT t, k;
  bs_getstackobj(v, -2, &t);
  bs_getstackobj(v, -1, &k);
  EXPECT_EQ(bs_getvartrace(v, &t, &k, buf, sizeof(buf)), BSFalse);
  EXPECT_STREQ(buf, "vartrace ");
}
