// The C API's VM life cycle and configuration, the stack, pushing and reading values, raw
// handles, type tags, instance pointers, release hooks and native closures: a table per
// family, each row a stack effect, a result or an error the API promises.
#include "bs_apitest.h"
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"
#include "bstable.h"
#include "bsuserdata.h"
#include <memory/vx_memBase.h>
#include <vector>

namespace
{
// Release hooks append here in the order they run, as "text:size". The life-cycle test and the
// type-tag test share the record, so both clear it before the release they watch and swap it with
// an empty vector afterwards, because clear() would keep the capacity allocated.
std::vector<std::string> hook_calls;
// Reads p as NUL-terminated text, so whatever carries this hook needs a user pointer to a string
// by the time it is released. A null or binary payload would make the std::string constructor read
// bad memory.
BSInteger record_release(BSUserPointer p, BSInteger size)
{
  hook_calls.push_back(std::string(static_cast<const char *>(p)) + ":" + std::to_string(size));
  return 0;
}

BSInteger noop(HBRINSELVM) { return 0; }
void native_hook(HBRINSELVM, BSInteger, const BSChar *, BSInteger, const BSChar *) {}
void print_nothing(HBRINSELVM, const BSChar *, ...) {}
void compile_error_nothing(HBRINSELVM, const BSChar *, const BSChar *, BSInteger, BSInteger) {}
} // namespace

using ::testing::ExitedWithCode;

TEST(BsApiLifeCycle, ThreadsShareTheFamilyAndClosingAnyVmClosesIt)
{
  // Taken before the VM exists, so that the comparison at the end covers every block the family
  // allocated in between.
  int before = get_mem_ptr_count();
  HBRINSELVM v = bs_open(64);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(bs_getversion(), 400);
  EXPECT_EQ(bs_getvmstate(v), BS_VMSTATE_IDLE);
  // The handler is installed before the thread is created and on v alone. Finding it on t below
  // therefore shows that a new thread starts with its creator's handler. Setting it also pops the
  // closure, which is why the top is 1 once the thread has been pushed.
  bs_newclosure(v, noop, 0);
  bs_seterrorhandler(v);
  HBRINSELVM t = bs_newthread(v, 30);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(bs_gettop(v), 1);
  EXPECT_EQ(bs_gettype(v, -1), OT_THREAD);
  HBRINSELVM got = nullptr;
  EXPECT_EQ(bs_getthread(v, -1, &got), BS_OK);
  EXPECT_EQ(got, t);
  EXPECT_EQ(t->_stack.size(), 30u);
  EXPECT_EQ(t->_sharedstate, v->_sharedstate);
  HBSOBJECT hr = bs_geterrorhandler(t);
  EXPECT_EQ(hr._type, OT_NATIVECLOSURE);
  // The thread sees the root table (and so the base library) of its creator.
  bs_pushroottable(t);
  bs_pushroottable(v);
  // The two handles are compared by table address: the thread has to share the very same root
  // table, not hold an equal copy.
  HBSOBJECT a, b;
  bs_getstackobj(t, -1, &a);
  bs_getstackobj(v, -1, &b);
  EXPECT_EQ(a._val.table, b._val.table);
  bs_poptop(v);
  // bs_move pushes the source's value onto the destination.
  bs_pushinteger(v, 77);
  bs_move(t, v, -1);
  // Two values: the root table pushed onto t earlier and the 77 that has just arrived.
  EXPECT_EQ(bs_gettop(t), 2);
  BSInteger i = 0;
  bs_getinteger(t, -1, &i);
  EXPECT_EQ(i, 77);

  hook_calls.clear();
  // The VM's own pointer and hook are set through v, the shared pair through t and read back
  // through v, which works because both point at one shared state. The literals serve as the text
  // that record_release reads.
  bs_setforeignptr(v, (BSUserPointer) "root");
  bs_setvmreleasehook(v, record_release);
  bs_setsharedforeignptr(t, (BSUserPointer) "shared");
  bs_setsharedreleasehook(t, record_release);
  EXPECT_EQ(bs_getvmreleasehook(v), record_release);
  EXPECT_EQ(bs_getsharedreleasehook(v), record_release);
  EXPECT_STREQ((const char *)bs_getsharedforeignptr(v), "shared");
  bs_close(t); // a thread closes the whole family
  // Closing through t runs the hook of v first and the shared hook after it, both with size 0.
  // Neither v nor t may be used from here on.
  EXPECT_EQ(hook_calls, (std::vector<std::string>{"root:0", "shared:0"}));
  std::vector<std::string>().swap(hook_calls); // the record's own blocks count too
  EXPECT_EQ(get_mem_ptr_count(), before);
}

TEST_F(BsApiTest, ConfigurationSlots)
{
  // An unsuitable error handler is ignored and stays on the stack.
  bs_pushinteger(v, 5);
  bs_seterrorhandler(v);
  // A refused value has to be popped by the caller, while an accepted closure is consumed, as the
  // top of 0 further down shows.
  EXPECT_EQ(bs_gettop(v), 1);
  EXPECT_EQ(bs_geterrorhandler(v)._type, OT_NULL);
  bs_poptop(v);
  bs_newclosure(v, noop, 0);
  bs_seterrorhandler(v);
  EXPECT_EQ(bs_gettop(v), 0);
  EXPECT_EQ(bs_geterrorhandler(v)._type, OT_NATIVECLOSURE);
  // Null is an accepted value here and removes the handler.
  bs_pushnull(v);
  bs_seterrorhandler(v);
  EXPECT_EQ(bs_geterrorhandler(v)._type, OT_NULL);

  // Debug hooks: the script hook and the native hook replace each other.
  bs_setnativedebughook(v, native_hook);
  // _debughook is the common flag: it is true while either kind of hook is installed and goes
  // false when the current one is replaced by null.
  EXPECT_TRUE(v->_debughook);
  bs_newclosure(v, noop, 0);
  bs_setdebughook(v);
  EXPECT_EQ(v->_debughook_native, nullptr);
  EXPECT_EQ(v->_debughook_closure._type, OT_NATIVECLOSURE);
  EXPECT_TRUE(v->_debughook);
  bs_pushnull(v);
  bs_setdebughook(v);
  EXPECT_FALSE(v->_debughook);
  bs_pushinteger(v, 1);
  bs_setdebughook(v); // ignored
  // The single value is the refused integer. It also proves that the closures and nulls handed
  // over before it were popped.
  EXPECT_EQ(bs_gettop(v), 1);
  bs_poptop(v);
  bs_setnativedebughook(v, native_hook);
  EXPECT_EQ(v->_debughook_closure._type, OT_NULL);
  bs_setnativedebughook(v, nullptr);
  EXPECT_FALSE(v->_debughook);

  // A value other than 1 counts as on as well; 7 sets the flag just as 1 does for the two calls
  // below.
  bs_enabledebuginfo(v, 7);
  bs_notifyallexceptions(v, 1);
  bs_enableexprlineinfo(v, 1);
  EXPECT_TRUE(ss->_debuginfo && ss->_notifyallexceptions && ss->_exprlineinfo);
  bs_enabledebuginfo(v, 0);
  EXPECT_FALSE(ss->_debuginfo);

  bs_setprintfunc(v, print_nothing, nullptr);
  EXPECT_EQ(bs_getprintfunc(v), print_nothing);
  EXPECT_EQ(bs_geterrorfunc(v), nullptr);
  bs_setcompilererrorhandler(v, compile_error_nothing);
  EXPECT_EQ(bs_getcompilererrorhandler(v), compile_error_nothing);
  int x;
  bs_setforeignptr(v, &x);
  EXPECT_EQ(bs_getforeignptr(v), &x);
}

TEST_F(BsApiTest, StackOperations)
{
  // Raising the top fills the new slots with null, so a script value left over from earlier use
  // can't show through.
  bs_settop(v, 3);
  EXPECT_EQ(bs_gettop(v), 3);
  for (int i = 1; i <= 3; i++)
    EXPECT_EQ(bs_gettype(v, i), OT_NULL);
  bs_settop(v, 0);
  EXPECT_EQ(bs_gettop(v), 0);
  for (BSInteger i = 1; i <= 4; i++)
    bs_pushinteger(v, i);
  bs_remove(v, 2); // 1 3 4
  EXPECT_EQ(integer(2), 3);
  EXPECT_EQ(bs_gettop(v), 3);
  bs_push(v, 1); // 1 3 4 1
  EXPECT_EQ(integer(-1), 1);
  // From 1 3 4 1, dropping two leaves 1 3, and dropping one more leaves just the 1 that the
  // comparisons below start from.
  bs_pop(v, 2);
  bs_poptop(v);
  EXPECT_EQ(bs_gettop(v), 1);
  // bs_cmp: -1 against -2.
  bs_pushinteger(v, 5);
  // The operands stay on the stack, so the values pile up as 1 5 2 2 and each comparison looks at
  // the two uppermost: 5 against 1, 2 against 5, 2 against 2.
  EXPECT_GT(bs_cmp(v), 0) << "5 above 1";
  bs_pushinteger(v, 2);
  EXPECT_LT(bs_cmp(v), 0);
  bs_pushinteger(v, 2);
  EXPECT_EQ(bs_cmp(v), 0);
  bs_settop(v, 0);
  // Reserving grows to exactly top + count.
  EXPECT_EQ(bs_reservestack(v, 10), BS_OK);
  // Ten slots above an empty stack already fit, so the size doesn't change. With the top at 0, the
  // next request for 2000 gives exactly 2000.
  EXPECT_EQ(v->_stack.size(), 1024u);
  EXPECT_EQ(bs_reservestack(v, 2000), BS_OK);
  EXPECT_EQ(v->_stack.size(), 2000u);
}

namespace
{
// The metamethod runs inside a script, so it leaves its findings in these two variables for the
// test to check after the run. If it were not called, the error text would stay empty and the
// comparison would fail.
BSRESULT reserve_result = 0;
char reserve_error[64];
// A _get metamethod that asks for more stack than is there.
BSInteger greedy_get(HBRINSELVM v)
{
  // 1 << 20 is 1048576 slots, far beyond the stack's size, so the request can't be met without a
  // resize. The refusal is just a return code: the metamethod carries on and the script's lookup
  // still succeeds.
  reserve_result = bs_reservestack(v, 1 << 20);
  bs_getlasterror(v);
  const BSChar *t = "";
  bs_getstring(v, -1, &t);
  // Copied out because the string belongs to the VM, and the pointer should not be relied on after
  // the call. The expected message has 41 characters and fits the buffer; longer text would be
  // cut, not overrun it.
  snprintf(reserve_error, sizeof(reserve_error), "%s", t);
  bs_pushinteger(v, 1);
  return 1;
}
} // namespace

TEST_F(BsApiTest, ReservingStackInsideAMetamethodIsRefused)
{
  bs_newtable(v);
  // This second table becomes the delegate. With the key and closure above it, it sits at -3 for
  // bs_newslot. bs_setdelegate then takes it off, leaving the first table on top for setRoot.
  bs_newtable(v);
  bs_pushstring(v, "_get", -1);
  pushNative(greedy_get);
  bs_newslot(v, -3, BSFalse);
  bs_setdelegate(v, -2);
  setRoot("obj");
  ASSERT_EQ(run("return obj.missing"), BS_OK) << lastError();
  EXPECT_EQ(reserve_result, BS_ERROR);
  EXPECT_STREQ(reserve_error, "cannot resize stack while in a metamethod");
}

TEST_F(BsApiTest, PushingValues)
{
  struct Case
  {
    const char *what;
    void (*push)(HBRINSELVM);
    BSObjectType type;
    // The value's printed form, or null for rows where just the type is compared. Note the two
    // null-text rows: length 0 pushes an empty string, whereas length 5 pushes a null value.
    const char *text;
  } cases[] = {
    {"null text, length 0", [](HBRINSELVM v) { bs_pushstring(v, nullptr, 0); }, OT_STRING, ""},
    {"null text, length 5", [](HBRINSELVM v) { bs_pushstring(v, nullptr, 5); }, OT_NULL, "null"},
    {"text to its NUL", [](HBRINSELVM v) { bs_pushstring(v, "abc\0def", -1); }, OT_STRING, "abc"},
    {"exact length", [](HBRINSELVM v) { bs_pushstring(v, "abcdef", 4); }, OT_STRING, "abcd"},
    {"bool from 5", [](HBRINSELVM v) { bs_pushbool(v, 5); }, OT_BOOL, "true"},
    {"bool from 0", [](HBRINSELVM v) { bs_pushbool(v, 0); }, OT_BOOL, "false"},
    {"integer", [](HBRINSELVM v) { bs_pushinteger(v, -42); }, OT_INTEGER, "-42"},
    {"float", [](HBRINSELVM v) { bs_pushfloat(v, 2.5f); }, OT_FLOAT, "2.5"},
    {"user pointer", [](HBRINSELVM v) { bs_pushuserpointer(v, nullptr); }, OT_USERPOINTER, nullptr},
    {"table", [](HBRINSELVM v) { bs_newtableex(v, 100); }, OT_TABLE, nullptr},
    {"array", [](HBRINSELVM v) { bs_newarray(v, 3); }, OT_ARRAY, nullptr},
    {"registry", [](HBRINSELVM v) { bs_pushregistrytable(v); }, OT_TABLE, nullptr},
    {"constants", [](HBRINSELVM v) { bs_pushconsttable(v); }, OT_TABLE, nullptr},
    {"root", [](HBRINSELVM v) { bs_pushroottable(v); }, OT_TABLE, nullptr},
  };
  for (const Case &c : cases)
  {
    c.push(v);
    EXPECT_EQ(bs_gettop(v), 1) << c.what;
    EXPECT_EQ(bs_gettype(v, -1), c.type) << c.what;
    if (c.text)
    {
      EXPECT_EQ(text(-1), c.text) << c.what;
    }
    bs_settop(v, 0);
  }
  bs_newarray(v, 3);
  EXPECT_EQ(bs_getsize(v, -1), 3);
  bs_newtableex(v, 100);
  HBSOBJECT t;
  bs_getstackobj(v, -1, &t);
  // The requested size is a minimum for the node count, not an exact figure.
  EXPECT_GE(bs_table(t)->_nodecount, 100);
  BSUserPointer p = bs_newuserdata(v, 10);
  // The reported size is 8 bytes more than the payload asked for: 10 + 8 = 18. The release hook
  // test sees the same surplus as 4 + 8 = 12.
  EXPECT_EQ(bs_getsize(v, -1), 18);
  EXPECT_EQ(uintptr_t(p) % 8, 0u);
  // The tag starts as a non-null value, so finding null afterwards proves that the call wrote it.
  BSUserPointer q = nullptr, tag = (BSUserPointer)1;
  EXPECT_EQ(bs_getuserdata(v, -1, &q, &tag), BS_OK);
  EXPECT_EQ(p, q);
  EXPECT_EQ(tag, nullptr);
  // pushobject takes a reference of its own.
  HBSOBJECT ud;
  bs_getstackobj(v, -1, &ud);
  BSUnsignedInteger before = bs_getvmrefcount(v, &ud);
  bs_pushobject(v, ud);
  EXPECT_EQ(bs_getvmrefcount(v, &ud), before + 1);
}

TEST_F(BsApiTest, RootAndConstantTables)
{
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_setroottable(v), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid type");
  // A failed setter leaves its argument on the stack; a successful one pops it.
  EXPECT_EQ(bs_gettop(v), 1);
  bs_settop(v, 0);
  bs_pushnull(v);
  EXPECT_EQ(bs_setconsttable(v), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid type, expected table");
  bs_settop(v, 0);
  bs_newtable(v);
  EXPECT_EQ(bs_setconsttable(v), BS_OK);
  EXPECT_EQ(bs_gettop(v), 0);
  // The stack slot keeps the old root table referenced while the root is null. After the poptop
  // below it is on top again, ready for the second bs_setroottable. Unlike the constant table, the
  // root accepts null.
  bs_pushroottable(v); // kept, to put back
  bs_pushnull(v);
  EXPECT_EQ(bs_setroottable(v), BS_OK);
  bs_pushroottable(v);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_poptop(v);
  EXPECT_EQ(bs_setroottable(v), BS_OK);
  bs_pushroottable(v);
  EXPECT_EQ(bs_gettype(v, -1), OT_TABLE);
}

TEST_F(BsApiTest, ReadingValues)
{
  struct Case
  {
    const char *src; // pushed by running "return <src>"
    BSRESULT intres;
    // The value expected in the output variable, which starts at -1. A row with an error and -1
    // therefore states that the getter left the variable alone. Floats are cut towards zero: 2.9
    // gives 2 and -2.9 gives -2.
    BSInteger intval;
    BSRESULT floatres;
    BSFloat floatval;
    BSRESULT boolres;
    // What bs_tobool reports for any type: null, false, 0 and 0.0 are false, while the text "7"
    // and an empty array are true. bs_getbool, by contrast, accepts real booleans alone.
    BSBool truth;
  } cases[] = {
    {"2.9", BS_OK, 2, BS_OK, 2.9f, BS_ERROR, 1},
    {"-2.9", BS_OK, -2, BS_OK, -2.9f, BS_ERROR, 1},
    {"true", BS_OK, 1, BS_ERROR, -1, BS_OK, 1},
    {"false", BS_OK, 0, BS_ERROR, -1, BS_OK, 0},
    {"7", BS_OK, 7, BS_OK, 7.0f, BS_ERROR, 1},
    {"0", BS_OK, 0, BS_OK, 0, BS_ERROR, 0},
    {"0.0", BS_OK, 0, BS_OK, 0, BS_ERROR, 0},
    {"\"7\"", BS_ERROR, -1, BS_ERROR, -1, BS_ERROR, 1},
    {"null", BS_ERROR, -1, BS_ERROR, -1, BS_ERROR, 0},
    {"[]", BS_ERROR, -1, BS_ERROR, -1, BS_ERROR, 1},
  };
  for (const Case &c : cases)
  {
    std::string src = std::string("return ") + c.src;
    ASSERT_EQ(run(src.c_str()), BS_OK) << c.src;
    setError("untouched");
    BSInteger i = -1;
    BSFloat f = -1;
    // 7 is neither truth value, so a call that wrote nothing would be noticed.
    BSBool b = 7, t = 7;
    EXPECT_EQ(bs_getinteger(v, -1, &i), c.intres) << c.src;
    EXPECT_EQ(i, c.intval) << c.src;
    EXPECT_EQ(bs_getfloat(v, -1, &f), c.floatres) << c.src;
    EXPECT_FLOAT_EQ(f, c.floatval) << c.src;
    EXPECT_EQ(bs_getbool(v, -1, &b), c.boolres) << c.src;
    if (c.boolres == BS_OK)
    {
      EXPECT_EQ(b, c.truth) << c.src;
    }
    bs_tobool(v, -1, &t);
    EXPECT_EQ(t, c.truth) << c.src;
    EXPECT_EQ(lastError(), "untouched") << c.src << ": the numeric getters fail silently";
    bs_settop(v, 0);
  }
}

TEST_F(BsApiTest, TypedChecksRaiseWithThePrintedValue)
{
  struct Case
  {
    const char *src;
    BSRESULT (*get)(HBRINSELVM);
    // The message quotes the value as printed, not its type: 42 appears as '42'. A table appears
    // as 'table', and the long text in the last row is cut to its first 50 characters.
    const char *error;
  } cases[] = {
    {"42",
      [](HBRINSELVM v) {
        const BSChar *s;
        return bs_getstring(v, -1, &s);
      },
      "wrong argument type, expected 'string' got '42'"},
    {"1.5",
      [](HBRINSELVM v) {
        const BSChar *s;
        return bs_getstring(v, -1, &s);
      },
      "wrong argument type, expected 'string' got '1.5'"},
    {"{}",
      [](HBRINSELVM v) {
        const BSChar *s;
        return bs_getstring(v, -1, &s);
      },
      "wrong argument type, expected 'string' got 'table'"},
    {"\"text\"",
      [](HBRINSELVM v) {
        HBRINSELVM t;
        return bs_getthread(v, -1, &t);
      },
      "wrong argument type, expected 'thread' got 'text'"},
    {"7",
      [](HBRINSELVM v) {
        BSUserPointer p;
        return bs_getuserpointer(v, -1, &p);
      },
      "wrong argument type, expected 'userdata' got '7'"},
    {"null",
      [](HBRINSELVM v) {
        BSUserPointer p;
        return bs_getuserdata(v, -1, &p, nullptr);
      },
      "wrong argument type, expected 'userdata' got 'null'"},
    {"\""
     "0123456789012345678901234567890123456789012345678901234567890123456789"
     "\"",
      [](HBRINSELVM v) {
        HBRINSELVM t;
        return bs_getthread(v, -1, &t);
      },
      "wrong argument type, expected 'thread' got '01234567890123456789012345678901234567890123456789'"},
  };
  for (const Case &c : cases)
  {
    std::string src = std::string("return ") + c.src;
    ASSERT_EQ(run(src.c_str()), BS_OK) << c.src;
    EXPECT_EQ(c.get(v), BS_ERROR) << c.src;
    EXPECT_EQ(lastError(), c.error) << c.src;
    bs_settop(v, 0);
  }
  const BSChar *s;
  BSInteger len;
  bs_pushstring(v, "ab\0c", 4);
  ASSERT_EQ(bs_getstringandsize(v, -1, &s, &len), BS_OK);
  EXPECT_EQ(len, 4);
  // Compared by bytes, since a string comparison would stop at the NUL and miss the final c.
  EXPECT_EQ(memcmp(s, "ab\0c", 4), 0);
}

TEST_F(BsApiTest, SizesHashesTypeNamesAndClones)
{
  struct Case
  {
    const char *src;
    BSInteger size;
    // Null means the call must leave the planted message in place. Failing rows expect both the -1
    // result and a new message.
    const char *error;
  } sizes[] = {
    {"\"hello\"", 5, nullptr},
    {"{a = 1, b = 2}", 2, nullptr},
    {"[1, 2, 3]", 3, nullptr},
    {"class {}", 0, nullptr},
    {"42", -1, "unexpected type integer"},
    {"null", -1, "unexpected type null"},
    {"function() {}", -1, "unexpected type function"},
  };
  for (const Case &c : sizes)
  {
    std::string src = std::string("return ") + c.src;
    ASSERT_EQ(run(src.c_str()), BS_OK) << c.src;
    setError("untouched");
    EXPECT_EQ(bs_getsize(v, -1), c.size) << c.src;
    EXPECT_EQ(lastError(), c.error ? c.error : "untouched") << c.src;
    bs_settop(v, 0);
  }
  // Classes and their instances report the class's user-data size.
  ASSERT_EQ(run("return class {}"), BS_OK);
  EXPECT_EQ(bs_setclassudsize(v, -1, 24), BS_OK);
  EXPECT_EQ(bs_createinstance(v, -1), BS_OK);
  EXPECT_EQ(bs_getsize(v, -1), 24);
  EXPECT_EQ(bs_getsize(v, -2), 24);
  bs_settop(v, 0);

  bs_pushinteger(v, -5);
  // An integer hashes to itself, so the unsigned result is cast back to compare with -5. A float
  // is truncated first (-2.7 gives -2), a string uses its stored hash, and a table uses its
  // address shifted right by four bits.
  EXPECT_EQ(BSInteger(bs_gethash(v, -1)), -5);
  bs_pushfloat(v, -2.7f);
  EXPECT_EQ(BSInteger(bs_gethash(v, -1)), -2);
  bs_pushbool(v, 1);
  EXPECT_EQ(bs_gethash(v, -1), 1u);
  bs_pushstring(v, "key", -1);
  HBSOBJECT o;
  bs_getstackobj(v, -1, &o);
  EXPECT_EQ(bs_gethash(v, -1), bs_string(o)->_hash);
  bs_newtable(v);
  bs_getstackobj(v, -1, &o);
  EXPECT_EQ(bs_gethash(v, -1), BSHash(BSInteger(o._val.raw) >> 4));
  bs_pushnull(v);
  EXPECT_EQ(bs_gethash(v, -1), 0u);
  bs_settop(v, 0);

  ASSERT_EQ(run("return { _typeof = @() \"point\", _tostring = @() \"P(1)\" }"), BS_OK);
  ASSERT_EQ(run("return {}"), BS_OK);
  // Copies the delegate above the new table, where bs_setdelegate expects it and pops it.
  // bs_typeof then pushes its answer without removing the table, so -1 is the _typeof result and
  // -2 the table printed through _tostring.
  bs_push(v, -2);
  ASSERT_EQ(bs_setdelegate(v, -2), BS_OK);
  EXPECT_EQ(bs_typeof(v, -1), BS_OK);
  EXPECT_EQ(text(-1), "point");
  EXPECT_EQ(text(-2), "P(1)");
  bs_settop(v, 0);

  ASSERT_EQ(run("return {a = 1}"), BS_OK);
  EXPECT_EQ(bs_clone(v, -1), BS_OK);
  EXPECT_EQ(bs_gettop(v), 2);
  HBSOBJECT a, b;
  bs_getstackobj(v, -1, &a);
  bs_getstackobj(v, -2, &b);
  EXPECT_NE(a._val.table, b._val.table);
  EXPECT_EQ(bs_getsize(v, -1), 1);
  ASSERT_EQ(run("return class {}"), BS_OK);
  EXPECT_EQ(bs_clone(v, -1), BS_ERROR);
  EXPECT_EQ(bs_gettop(v), 3) << "the null placeholder goes again";
}

TEST_F(BsApiTest, RawHandles)
{
  bs_pushstring(v, "txt", -1);
  bs_pushinteger(v, 9);
  bs_pushfloat(v, -3.75f);
  bs_pushbool(v, 1);
  int x;
  bs_pushuserpointer(v, &x);
  HBSOBJECT s, i, f, b, p;
  bs_getstackobj(v, 1, &s);
  bs_getstackobj(v, 2, &i);
  bs_getstackobj(v, 3, &f);
  bs_getstackobj(v, 4, &b);
  bs_getstackobj(v, 5, &p);
  EXPECT_STREQ(bs_objtostring(&s), "txt");
  EXPECT_EQ(bs_objtostring(&i), nullptr);
  EXPECT_EQ(bs_objtointeger(&i), 9);
  // These conversions take no VM and raise nothing; a type they don't handle yields 0 or null.
  // Numbers convert between each other (-3.75 to -3), but a true bool gives 0.0 as a float, and
  // the integer 9 gives 0 as a bool.
  EXPECT_EQ(bs_objtointeger(&f), -3);
  EXPECT_EQ(bs_objtointeger(&s), 0);
  EXPECT_FLOAT_EQ(bs_objtofloat(&i), 9.0f);
  EXPECT_FLOAT_EQ(bs_objtofloat(&f), -3.75f);
  EXPECT_EQ(bs_objtofloat(&b), 0.0f);
  EXPECT_EQ(bs_objtobool(&b), 1u);
  EXPECT_EQ(bs_objtobool(&i), 0u);
  EXPECT_EQ(bs_objtouserpointer(&p), &x);
  EXPECT_EQ(bs_objtouserpointer(&i), nullptr);
  bs_resetobject(&s);
  EXPECT_EQ(s._type, OT_NULL);
  EXPECT_EQ(bs_gettype(v, 1), OT_STRING) << "resetting a handle drops no reference";
}

TEST_F(BsApiTest, TypeTagsInstancePointersAndReleaseHooks)
{
  // Tags are matched by address, so these variables need no values.
  int tagA, tagB, tagC, payload;
  ASSERT_EQ(run("class A {} class B extends A {} return [A, B]"), BS_OK);
  bs_pushinteger(v, 0);
  bs_rawget(v, -2); // A
  bs_pushinteger(v, 1);
  // The array has moved down to -3 because A and the new key lie above it. bs_rawget replaces the
  // key with the value found, leaving array, A, B.
  bs_rawget(v, -3); // B
  EXPECT_EQ(bs_settypetag(v, -2, &tagA), BS_OK);
  EXPECT_EQ(bs_settypetag(v, -1, &tagB), BS_OK);
  EXPECT_EQ(bs_createinstance(v, -1), BS_OK); // a B
  BSUserPointer tag = nullptr, up = nullptr;
  EXPECT_EQ(bs_gettypetag(v, -1, &tag), BS_OK);
  EXPECT_EQ(tag, &tagB) << "an instance reports its class's tag";
  EXPECT_EQ(bs_setinstanceup(v, -1, &payload), BS_OK);
  EXPECT_EQ(bs_getinstanceup(v, -1, &up, nullptr), BS_OK);
  EXPECT_EQ(up, &payload);
  up = nullptr;
  // The instance is of B, tagged tagB, so tagA matches through the parent class. tagC is on
  // neither class and fails, yet the pointer is filled in even then: callers must go by the
  // result, not by the pointer.
  EXPECT_EQ(bs_getinstanceup(v, -1, &up, &tagA), BS_OK) << "a tag of a base class matches";
  up = nullptr;
  EXPECT_EQ(bs_getinstanceup(v, -1, &up, &tagC), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid type tag");
  EXPECT_EQ(up, &payload) << "the pointer is written before the tag test";

  bs_pushinteger(v, 3);
  EXPECT_EQ(bs_settypetag(v, -1, &tagA), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid object type");
  setError("untouched");
  EXPECT_EQ(bs_gettypetag(v, -1, &tag), BS_ERROR);
  EXPECT_EQ(lastError(), "untouched");
  EXPECT_EQ(bs_setinstanceup(v, -1, &payload), BS_ERROR);
  EXPECT_EQ(lastError(), "the object is not a class instance");
  EXPECT_EQ(bs_getinstanceup(v, -1, &up, nullptr), BS_ERROR);
  EXPECT_EQ(lastError(), "the object is not a class instance");
  bs_setreleasehook(v, -1, record_release); // ignored
  EXPECT_EQ(bs_getreleasehook(v, -1), nullptr);
  bs_poptop(v);

  HBSOBJECT inst;
  bs_getstackobj(v, -1, &inst);
  BSUserPointer itag = nullptr;
  EXPECT_EQ(bs_getobjtypetag(&inst, &itag), BS_OK);
  EXPECT_EQ(itag, &tagB);
  bs_setreleasehook(v, -1, record_release);
  EXPECT_EQ(bs_getreleasehook(v, -1), record_release);
  // The instance's hook runs with its user pointer when it goes.
  static char label[] = "inst";
  // Replaces &payload, which points to an int, with text that record_release can read. The handle
  // inst holds no reference, so popping the stack slot frees the instance and runs the hook at
  // once.
  bs_setinstanceup(v, -1, label);
  hook_calls.clear();
  bs_poptop(v);
  EXPECT_EQ(hook_calls, std::vector<std::string>{"inst:0"});
  std::vector<std::string>().swap(hook_calls);

  BSUserPointer ud = bs_newuserdata(v, 4);
  // Four bytes include the terminating NUL that the hook's string conversion depends on.
  memcpy(ud, "udx", 4);
  bs_settypetag(v, -1, &tagC);
  bs_setreleasehook(v, -1, record_release);
  EXPECT_EQ(bs_getreleasehook(v, -1), record_release);
  EXPECT_EQ(bs_gettypetag(v, -1, &tag), BS_OK);
  EXPECT_EQ(tag, &tagC);
  hook_calls.clear();
  bs_poptop(v);
  EXPECT_EQ(hook_calls, std::vector<std::string>{"udx:12"});
  std::vector<std::string>().swap(hook_calls);
}

namespace
{
BSInteger returns_free_var_0(HBRINSELVM v)
{
  // For fv(1) the stack holds this, 1, then the free variables c, b, a, so the top is 5 and 5 - 2
  // = 3 is free variable 0. The closure must be created with exactly three.
  bs_push(v, bs_gettop(v) - 2); // the three free variables follow the arguments
  return 1;
}
} // namespace

TEST_F(BsApiTest, NativeClosuresAndParameterChecks)
{
  bs_pushstring(v, "a", -1);
  bs_pushstring(v, "b", -1);
  bs_pushstring(v, "c", -1);
  bs_newclosure(v, returns_free_var_0, 3);
  EXPECT_EQ(bs_gettop(v), 1);
  // Free variables are taken from the top of the stack down, so index 0 is the last one pushed.
  const char *expect[] = {"c", "b", "a"};
  for (BSUnsignedInteger i = 0; i < 3; i++)
  {
    // Returns the name and pushes the value, hence the pop in each round. Past the last variable
    // it returns null and pushes nothing.
    EXPECT_STREQ(bs_getfreevariable(v, -1, i), "@NATIVE");
    EXPECT_EQ(text(-1), expect[i]);
    bs_poptop(v);
  }
  EXPECT_EQ(bs_getfreevariable(v, -1, 3), nullptr);
  EXPECT_EQ(bs_gettop(v), 1);
  BSInteger np = -1, nf = -1;
  EXPECT_EQ(bs_getclosureinfo(v, -1, &np, &nf), BS_OK);
  EXPECT_EQ(np, 0);
  EXPECT_EQ(nf, 3);
  EXPECT_EQ(bs_getclosurename(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL) << "an unnamed native closure";
  bs_poptop(v);
  EXPECT_EQ(bs_setnativeclosurename(v, -1, "fv"), BS_OK);
  EXPECT_EQ(bs_getclosurename(v, -1), BS_OK);
  EXPECT_EQ(text(-1), "fv");
  bs_poptop(v);

  // The count is derived from the mask text: ".", "s|n" and "i" make three parameters, and the
  // space is skipped.
  EXPECT_EQ(bs_setparamscheck(v, BS_MATCHTYPEMASKSTRING, ".s|n i"), BS_OK);
  bs_getclosureinfo(v, -1, &np, &nf);
  EXPECT_EQ(np, 3);
  HBSOBJECT nc;
  bs_getstackobj(v, -1, &nc);
  ASSERT_EQ(bs_nativeclosure(nc)->_typemasks.size(), 3u);
  EXPECT_EQ(bs_setparamscheck(v, -2, "x?"), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid typemask");
  bs_getclosureinfo(v, -1, &np, &nf);
  EXPECT_EQ(np, -2) << "the new check stays";
  EXPECT_EQ(bs_nativeclosure(nc)->_typemasks.size(), 3u) << "the old masks stay";
  EXPECT_EQ(bs_setparamscheck(v, 2, nullptr), BS_OK);
  EXPECT_EQ(bs_nativeclosure(nc)->_typemasks.size(), 0u);
  setRoot("fv");
  // Parameter counts include this, so fv(1) passes 2 and meets the check, while fv() passes 1. For
  // the same reason the script function with a and b reports 3.
  ASSERT_EQ(run("return fv(1)"), BS_OK) << lastError();
  EXPECT_EQ(text(-1), "c");
  EXPECT_EQ(run("return fv()"), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong number of parameters (1 passed, 2 required)");
  bs_settop(v, 0);

  ASSERT_EQ(run("return function(a, b) { return a }"), BS_OK);
  EXPECT_EQ(bs_getclosureinfo(v, -1, &np, &nf), BS_OK);
  EXPECT_EQ(np, 3);
  EXPECT_EQ(nf, 0);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_getclosureinfo(v, -1, &np, &nf), BS_ERROR);
  EXPECT_EQ(lastError(), "the object is not a closure");
  EXPECT_EQ(bs_getclosurename(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "the target is not a closure");
  EXPECT_EQ(bs_setnativeclosurename(v, -1, "x"), BS_ERROR);
  EXPECT_EQ(lastError(), "the object is not a nativeclosure");
  EXPECT_EQ(bs_setparamscheck(v, 1, nullptr), BS_ERROR);
  EXPECT_EQ(lastError(), "native closure expected");
}

// Indexes and pushes outside the stack end the process through the engine's fatal path
// instead of touching memory that is not the stack's.
TEST(BsApiFatal, BadStackIndexesGoToTheFatalPath)
{
  struct Case
  {
    const char *what;
    void (*use)(HBRINSELVM);
  } cases[] = {
    {"index past the top", [](HBRINSELVM v) { bs_gettype(v, 3); }},
    {"negative index below the stack", [](HBRINSELVM v) { bs_remove(v, -5); }},
    {"index 0 of the outermost frame", [](HBRINSELVM v) { bs_push(v, 0); }},
    {"popping more than there is", [](HBRINSELVM v) { bs_pop(v, 9); }},
    {"push past the stack's end",
      [](HBRINSELVM v) {
        for (int i = 0; i < 100; i++)
          bs_pushnull(v);
      }},
    {"a call below the stack", [](HBRINSELVM v) { bs_call(v, 5, BSFalse, BSFalse); }},
  };
  // The body runs in a child process with a VM of its own: a small stack holding two integers. If
  // the bad call returned, the child would go on to exit(0) and miss the expected code 1. The
  // empty pattern accepts whatever is printed to stderr.
  for (const Case &c : cases)
    EXPECT_EXIT(
      {
        HBRINSELVM v = bs_open(20);
        bs_pushinteger(v, 1);
        bs_pushinteger(v, 2);
        c.use(v);
        bs_close(v);
        exit(0);
      },
      ExitedWithCode(1), "")
      << c.what;
}
