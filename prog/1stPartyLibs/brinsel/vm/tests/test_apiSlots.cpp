// The C API's slots, iteration, delegates, weak references, arrays, classes, member handles
// and closures: results, errors and what each function leaves on the stack, including the
// popping contracts on failure.
#include "bs_apitest.h"
#include "bsarray.h"
#include "bsclass.h"
#include "bsclosure.h"

namespace
{
// Pushes key and value given as script expressions (evaluated in the root table).
struct KV
{
  // Both are source text, so a string key carries its own quotes: "\"a\"" is the string a, while a
  // bare a would be looked up as a variable.
  const char *key, *val;
};
} // namespace

// Fixture whose push helpers build stack arguments from script text. Most tests put the container
// in slot 1 and address it by that absolute index, so the stack has to be emptied or trimmed
// between cases.
class BsSlotsTest : public BsApiTest
{
protected:
  // Leaves the value of the expression on top of the stack. The ASSERT returns from this helper
  // alone, so after a script error the calling test carries on with one value fewer than it
  // expects.
  void push(const char *expr)
  {
    // The added return is what makes run leave the value behind, so expr has to be a single
    // expression; table, array, class and function literals all qualify.
    std::string src = std::string("return ") + expr;
    ASSERT_EQ(run(src.c_str()), BS_OK) << expr << ": " << lastError();
  }
  // Key first, value on top: the order in which the slot and member setters expect the pair.
  void push(const KV &kv)
  {
    push(kv.key);
    push(kv.val);
  }
};

TEST_F(BsSlotsTest, NewSlot)
{
  struct Case
  {
    const char *container;
    KV kv;
    BSBool bstatic;
    BSRESULT result;
    // 1 means key and value were both popped, 3 that both are still above the container. The null
    // key row expects 3: the rejected pair stays for the caller to remove.
    BSInteger topafter; // container + what stays
    const char *error;  // null: the last error is untouched
  } cases[] = {
    {"{}", {"\"a\"", "1"}, BSFalse, BS_OK, 1, nullptr},
    {"class {}", {"\"m\"", "5"}, BSTrue, BS_OK, 1, nullptr},
    {"{}", {"null", "1"}, BSFalse, BS_ERROR, 3, "null is not a valid key"},
    // Only tables and classes take new slots: nothing popped, and the failure reported.
    {"7", {"\"a\"", "1"}, BSFalse, BS_ERROR, 3, nullptr},
    {"[]", {"0", "1"}, BSFalse, BS_ERROR, 3, nullptr},
  };
  for (const Case &c : cases)
  {
    push(c.container);
    push(c.kv);
    // A sentinel, set after the pushes because they run scripts. If it is still there after the
    // call, the function did not write the last error, which a plain check of the result could not
    // show.
    setError("untouched");
    EXPECT_EQ(bs_newslot(v, 1, c.bstatic), c.result) << c.container;
    EXPECT_EQ(bs_gettop(v), c.topafter) << c.container;
    EXPECT_EQ(lastError(), c.error ? c.error : "untouched") << c.container;
    // Removes whatever the case left, be it one value or three, so the next container lands in
    // slot 1 again.
    bs_settop(v, 0);
  }
  // A locked class refuses a new field: both values go and the failure is reported.
  push("class {}");
  // Creating an instance is what locks the class. The instance is dropped at once, yet the class
  // in slot 1 stays locked.
  bs_createinstance(v, 1);
  bs_poptop(v);
  push(KV{"\"f\"", "1"});
  EXPECT_EQ(bs_newslot(v, 1, BSFalse), BS_ERROR);
  // Unlike the null key above, this failure consumes the pair, so a caller must not pop again
  // after it.
  EXPECT_EQ(bs_gettop(v), 1);
  EXPECT_EQ(lastError(), "trying to modify a class that has already been instantiated");
  // A frame of fewer than three values.
  bs_settop(v, 0);
  // The table and one integer make two values, one short of container, key and value. The call
  // refuses before popping, so both remain.
  bs_newtable(v);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_newslot(v, 1, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "not enough params in the stack");
  EXPECT_EQ(bs_gettop(v), 2);
}

// The handle lookup: found or not, it never sets the last error, also when the key is
// missed through a delegate chain or through a _get that throws null.
TEST_F(BsSlotsTest, HandleTryGet)
{
  // obj reaches x through one delegate and y through two: a is its own, x is in d, y in d2. quiet
  // and loud have a _get that throws, one null and the other a string, to tell the two kinds of
  // miss apart.
  ASSERT_EQ(run("local d2 = {y = 20}; local d = {x = 10}.setdelegate(d2);"
                "::obj <- {a = 1}.setdelegate(d);"
                "::quiet <- {}.setdelegate({ function _get(k) { throw null } });"
                "::loud <- {}.setdelegate({ function _get(k) { throw \"no \" + k } });"
                "::inst <- (class { f = 3 })();"),
    BS_OK)
    << lastError();
  bs_settop(v, 0);
  struct Case
  {
    const char *self, *key;
    // Nonzero leaves the delegates out: x on obj is found as 10 with 0 and missed with 1. The
    // number's tochar behaves the same way, since it lives in the default delegate.
    BSInteger raw;
    // 0 for found, -1 for not found. An index out of range, a null self and a null key all count
    // as plain misses.
    BSInteger result;
    // A found row may still have null here, as with len, where the result is a function and its
    // text is not compared.
    const char *value; // when found
    const char *error; // null: untouched
  } cases[] = {
    {"obj", "\"a\"", 0, 0, "1", nullptr},
    {"obj", "\"x\"", 0, 0, "10", nullptr},
    {"obj", "\"y\"", 0, 0, "20", nullptr},
    {"obj", "\"zz\"", 0, -1, nullptr, nullptr},
    {"obj", "\"x\"", 1, -1, nullptr, nullptr},
    {"obj", "\"len\"", 0, 0, nullptr, nullptr},
    {"quiet", "\"k\"", 0, -1, nullptr, "<null>"}, // the thrown null is the last error
    {"loud", "\"k\"", 0, -1, nullptr, "no k"},    // the metamethod's own error lands
    {"inst", "\"f\"", 0, 0, "3", nullptr},
    {"inst", "\"g\"", 0, -1, nullptr, nullptr},
    {"[1, 2]", "5", 0, -1, nullptr, nullptr},
    {"\"ab\"", "7", 0, -1, nullptr, nullptr},
    {"null", "\"x\"", 0, -1, nullptr, nullptr},
    {"5", "\"tochar\"", 0, 0, nullptr, nullptr}, // the number delegate
    {"5", "\"tochar\"", 1, -1, nullptr, nullptr},
    {"obj", "null", 0, -1, nullptr, nullptr},
  };
  for (const Case &c : cases)
  {
    push(c.self);
    push(c.key);
    HBSOBJECT self, key, out;
    // self and key stay on the stack during the lookup, so the stack keeps the objects behind
    // these handles alive.
    bs_getstackobj(v, 1, &self);
    bs_getstackobj(v, 2, &key);
    bs_resetobject(&out);
    setError("untouched");
    EXPECT_EQ(bs_obj_tryget(v, &self, &key, &out, c.raw), c.result) << c.self << "[" << c.key << "]";
    EXPECT_EQ(lastError(), c.error ? c.error : "untouched") << c.self << "[" << c.key << "]";
    if (c.value)
    {
      // The result comes back in the handle and not on the stack, so it has to be pushed before
      // text can read it.
      bs_pushobject(v, out);
      EXPECT_EQ(text(-1), c.value) << c.self << "[" << c.key << "]";
    }
    bs_settop(v, 0);
  }
}

TEST_F(BsSlotsTest, GetSetAndTheirRawForms)
{
  // x exists in the delegate alone, which separates bs_get from the raw getters. Creating inst
  // also locks C, and the bs_rawset row on C further down depends on that.
  ASSERT_EQ(run("local t = {a = 1, w = null}; local d = {x = 10}; t.setdelegate(d); ::obj <- t; "
                "::arr <- [0, 10, 20, 30]; class C { f = 1; function m() { return 2 } } ::C <- C; ::inst <- C();"
                "return t"),
    BS_OK);
  bs_settop(v, 0);
  struct Case
  {
    const char *container;
    const char *key;
    // The four getters share one signature, so a single table can compare them on the same
    // container and key.
    BSRESULT (*op)(HBRINSELVM, BSInteger);
    BSRESULT result;
    const char *value; // the value that replaced the key, or null (the key was popped)
    // The try forms keep silent about a missing key or index, but not about a wrong index type:
    // "a" on an array is reported by bs_tryrawget just as by bs_rawget.
    const char *error; // null: untouched
  } cases[] = {
    {"obj", "\"a\"", bs_get, BS_OK, "1", nullptr},
    {"obj", "\"x\"", bs_get, BS_OK, "10", nullptr},                                      // through the delegate
    {"obj", "\"len\"", bs_get, BS_OK, nullptr, nullptr},                                 // the default delegate
    {"obj", "\"print\"", bs_get, BS_ERROR, nullptr, "the index 'print' does not exist"}, // no root fallback
    {"obj", "42", bs_get, BS_ERROR, nullptr, "the index '42' does not exist"},
    {"obj", "1.5", bs_get, BS_ERROR, nullptr, "the index '1.5' does not exist"},
    {"obj", "{}", bs_get, BS_ERROR, nullptr, "the index 'table' does not exist"},
    {"obj", "\"zz\"", bs_tryget, BS_ERROR, nullptr, nullptr},
    {"obj", "\"x\"", bs_rawget, BS_ERROR, nullptr, "the index doesn't exist"},
    {"obj", "\"x\"", bs_tryrawget, BS_ERROR, nullptr, nullptr},
    {"obj", "\"a\"", bs_rawget, BS_OK, "1", nullptr},
    {"arr", "2.7", bs_rawget, BS_OK, "20", nullptr},
    {"arr", "-1", bs_rawget, BS_ERROR, nullptr, "the index doesn't exist"},
    {"arr", "\"a\"", bs_rawget, BS_ERROR, nullptr, "invalid index type for an array"},
    {"arr", "\"a\"", bs_tryrawget, BS_ERROR, nullptr, "invalid index type for an array"},
    {"arr", "9", bs_tryrawget, BS_ERROR, nullptr, nullptr},
    {"C", "\"f\"", bs_rawget, BS_OK, "1", nullptr},
    {"C", "\"m\"", bs_rawget, BS_OK, nullptr, nullptr},
    {"inst", "\"f\"", bs_rawget, BS_OK, "1", nullptr},
    {"inst", "\"nope\"", bs_rawget, BS_ERROR, nullptr, "the index doesn't exist"},
    {"7", "\"a\"", bs_rawget, BS_ERROR, nullptr, "rawget works only on array/table/instance and class"},
  };
  // Array indices may be floats and are cut to integers: 2.7 becomes 2 and yields 20. Negative
  // indices do not count from the end, so -1 is a miss.
  for (const Case &c : cases)
  {
    push(c.container);
    push(c.key);
    setError("untouched");
    EXPECT_EQ(c.op(v, 1), c.result) << c.container << "[" << c.key << "]";
    if (c.result == BS_OK)
    {
      // On success the value takes the key's slot, so the stack holds container and value; on
      // failure the container is alone. A caller therefore pops once after success and not at all
      // after an error.
      EXPECT_EQ(bs_gettop(v), 2) << c.key;
      if (c.value)
      {
        EXPECT_EQ(text(-1), c.value) << c.key;
      }
    }
    else
      EXPECT_EQ(bs_gettop(v), 1) << c.key << ": the key goes on failure";
    EXPECT_EQ(lastError(), c.error ? c.error : "untouched") << c.container << "[" << c.key << "]";
    bs_settop(v, 0);
  }
  // A 60-character key is shown cut to 50.
  push("obj");
  // The length -1 lets the VM measure the terminated string itself.
  bs_pushstring(v, "012345678901234567890123456789012345678901234567890123456789", -1);
  EXPECT_EQ(bs_get(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "the index '01234567890123456789012345678901234567890123456789' does not exist");
  bs_settop(v, 0);

  struct SetCase
  {
    const char *container;
    KV kv;
    BSRESULT (*op)(HBRINSELVM, BSInteger);
    BSRESULT result;
    // Failure does not fix the stack: a missing index or field leaves key and value in place (3),
    // while a null key or an unsupported container pops them (1). Callers have to tell these apart
    // to keep the stack balanced.
    BSInteger topafter;
    const char *error;
  } sets[] = {
    {"obj", {"\"a\"", "5"}, bs_set, BS_OK, 1, nullptr},
    {"obj", {"\"new\"", "5"}, bs_set, BS_ERROR, 3, "the index 'new' does not exist"},
    {"obj", {"\"new\"", "5"}, bs_rawset, BS_OK, 1, nullptr},
    {"obj", {"null", "5"}, bs_rawset, BS_ERROR, 1, "null key"},
    {"arr", {"1", "11"}, bs_rawset, BS_OK, 1, nullptr},
    {"arr", {"9", "11"}, bs_rawset, BS_ERROR, 3, "the index '9' does not exist"},
    {"inst", {"\"f\"", "8"}, bs_rawset, BS_OK, 1, nullptr},
    {"inst", {"\"g\"", "8"}, bs_rawset, BS_ERROR, 3, "the index 'g' does not exist"},
    {"C", {"\"k\"", "3"}, bs_rawset, BS_OK, 1, nullptr}, // refused by the locked class, unreported
    {"7", {"\"a\"", "1"}, bs_rawset, BS_ERROR, 1, "rawset works only on array/table/class and instance"},
  };
  // The rows change the shared obj, arr and inst, and their order counts: bs_set must fail on
  // "new" before bs_rawset creates that slot.
  for (const SetCase &c : sets)
  {
    push(c.container);
    push(c.kv);
    setError("untouched");
    EXPECT_EQ(c.op(v, 1), c.result) << c.container << "[" << c.kv.key << "]";
    EXPECT_EQ(bs_gettop(v), c.topafter) << c.container << "[" << c.kv.key << "]";
    EXPECT_EQ(lastError(), c.error ? c.error : "untouched") << c.container << "[" << c.kv.key << "]";
    bs_settop(v, 0);
  }
  // Reads the effects back by script. The last term would add 100 if the locked class had taken k,
  // so the total of 29 also proves that the BS_OK row on C stored nothing.
  ASSERT_EQ(run("return obj.a + obj.new + arr[1] + inst.f + (\"k\" in C ? 100 : 0)"), BS_OK) << lastError();
  EXPECT_EQ(integer(-1), 5 + 5 + 11 + 8);
}

TEST_F(BsSlotsTest, DeletingSlots)
{
  ASSERT_EQ(run("::t <- {a = 1, b = 2, c = 3}"), BS_OK);
  bs_settop(v, 0);
  push("t");
  push("\"a\"");
  // With BSTrue the deleted value replaces the key, hence two values on the stack; with BSFalse
  // the key is popped and nothing takes its place.
  EXPECT_EQ(bs_deleteslot(v, 1, BSTrue), BS_OK);
  EXPECT_EQ(bs_gettop(v), 2);
  EXPECT_EQ(text(-1), "1");
  bs_poptop(v);
  push("\"b\"");
  EXPECT_EQ(bs_deleteslot(v, 1, BSFalse), BS_OK);
  EXPECT_EQ(bs_gettop(v), 1);
  push("\"zz\"");
  // Even though a value was asked for, a missing key yields none: the key goes and the table is
  // left alone in slot 1.
  EXPECT_EQ(bs_deleteslot(v, 1, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "the index 'zz' does not exist");
  EXPECT_EQ(bs_gettop(v), 1) << "a failed delete pops the key";
  bs_pushnull(v);
  EXPECT_EQ(bs_deleteslot(v, 1, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "null is not a valid key");
  EXPECT_EQ(bs_gettop(v), 2) << "a null key stays";
  bs_poptop(v);
  // The raw form: absent keys give null, nothing is raised.
  push("\"zz\"");
  setError("untouched");
  // Success here does not prove that the key existed, because a null result stands for an absent
  // slot as well.
  EXPECT_EQ(bs_rawdeleteslot(v, 1, BSTrue), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  EXPECT_EQ(lastError(), "untouched");
  bs_poptop(v);
  push("\"c\"");
  EXPECT_EQ(bs_rawdeleteslot(v, 1, BSFalse), BS_OK);
  EXPECT_EQ(bs_gettop(v), 1);
  // a and b went through bs_deleteslot and c through the raw form, so the table is empty now.
  EXPECT_EQ(bs_getsize(v, 1), 0);
  bs_settop(v, 0);
  push("[]");
  push("0");
  EXPECT_EQ(bs_deleteslot(v, 1, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong argument type, expected 'table' got 'array'");
}

TEST_F(BsSlotsTest, IterationWithNext)
{
  struct Case
  {
    const char *container;
    const char *walk; // "key=value;" in iteration order
  } cases[] = {
    {"[10, 20]", "0=10;1=20;"},
    {"{x = 1}", "x=1;"},
    {"\"ab\"", "0=97;1=98;"},
    {"[]", ""},
  };
  for (const Case &c : cases)
  {
    push(c.container);
    // The iterator. Null means start from the beginning, and bs_next keeps its position in this
    // same slot between calls.
    bs_pushnull(v);
    std::string walk;
    while (bs_next(v, 1) == BS_OK)
    {
      // bs_next pushes the key and then the value. For [10, 20] the first round sees 0 and 10,
      // giving "0=10;". Strings yield character codes, so "ab" gives 97 and 98.
      walk += text(-2) + "=" + text(-1) + ";";
      // Key and value must both go so that the iterator is on top again for the next call; popping
      // one would make bs_next take the key as its iterator.
      bs_pop(v, 2);
    }
    EXPECT_EQ(walk, c.walk) << c.container;
    // The call that ends the walk pushes nothing, which leaves the container and the iterator. The
    // empty array gets here on its first call.
    EXPECT_EQ(bs_gettop(v), 2) << c.container;
    bs_settop(v, 0);
  }
  // Calling a function that yields produces a generator. The end of a walk and a type that can't
  // be walked both return BS_ERROR, so the last error is what tells them apart.
  ASSERT_EQ(run("return (function() { yield 1 })()"), BS_OK);
  bs_pushnull(v);
  EXPECT_EQ(bs_next(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "cannot iterate a generator");
}

TEST_F(BsSlotsTest, ClearAndDelegates)
{
  push("[1, 2, 3, 4, 5, 6]");
  EXPECT_EQ(bs_clear(v, 1), BS_OK);
  EXPECT_EQ(bs_getsize(v, 1), 0);
  HBSOBJECT a;
  bs_getstackobj(v, 1, &a);
  // Looks into the array's own storage, since the API's size says nothing about capacity. The
  // literal has six elements, and the room for them outlives the clear.
  EXPECT_EQ(bs_array(a)->_values.capacity(), 6u) << "clearing keeps the capacity";
  push("5");
  EXPECT_EQ(bs_clear(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "clear only works on table and array");
  bs_settop(v, 0);

  push("{}"); // A
  push("{}"); // B
  bs_push(v, 1);
  // Success pops the copy of A, so A and B are back in slots 1 and 2 for the next step.
  EXPECT_EQ(bs_setdelegate(v, 2), BS_OK); // B's delegate is A
  bs_push(v, 2);
  EXPECT_EQ(bs_setdelegate(v, 1), BS_ERROR); // A onto B's chain: a cycle
  EXPECT_EQ(lastError(), "delagate cycle");
  EXPECT_EQ(bs_gettop(v), 3) << "nothing popped";
  // The refused delegate is still on top and has to be removed by hand.
  bs_poptop(v);
  bs_pushinteger(v, 3);
  EXPECT_EQ(bs_setdelegate(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "unexpected type table") << "named after the container, not the delegate";
  bs_poptop(v);
  EXPECT_EQ(bs_getdelegate(v, 2), BS_OK);
  HBSOBJECT d, t;
  bs_getstackobj(v, -1, &d);
  bs_getstackobj(v, 1, &t);
  // Compares the table pointers: the delegate handed back is A itself, not a table with equal
  // contents.
  EXPECT_EQ(d._val.table, t._val.table);
  bs_poptop(v);
  // A null delegate is accepted and detaches the current one, after which bs_getdelegate succeeds
  // and pushes null.
  bs_pushnull(v);
  EXPECT_EQ(bs_setdelegate(v, 2), BS_OK);
  EXPECT_EQ(bs_getdelegate(v, 2), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_settop(v, 0);
  bs_newuserdata(v, 4);
  push("{}");
  // Userdata takes a table as its delegate too. The table is popped, so the integer pushed next
  // lands in slot 2.
  EXPECT_EQ(bs_setdelegate(v, 1), BS_OK);
  bs_pushinteger(v, 3);
  EXPECT_EQ(bs_setdelegate(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "unexpected type userdata");
  // The integer now serves as container as well as delegate, and the message names its type:
  // integers can't be given a delegate of their own.
  EXPECT_EQ(bs_setdelegate(v, 2), BS_ERROR);
  EXPECT_EQ(lastError(), "unexpected type integer");
  EXPECT_EQ(bs_getdelegate(v, 2), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong type");

  struct DD
  {
    BSObjectType type;
    const char *member; // a member its delegate has, or null: none
  } dds[] = {{OT_TABLE, "keys"}, {OT_ARRAY, "sort"}, {OT_STRING, "split"}, {OT_INTEGER, "tochar"}, {OT_FLOAT, "tochar"},
    {OT_GENERATOR, "getstatus"}, {OT_CLOSURE, "acall"}, {OT_NATIVECLOSURE, "acall"}, {OT_THREAD, "wakeup"},
    {OT_CLASS, "instance"}, {OT_INSTANCE, "getclass"}, {OT_WEAKREF, "ref"}, {OT_NULL, nullptr}, {OT_BOOL, nullptr},
    {OT_USERDATA, nullptr}, {OT_USERPOINTER, nullptr}, {OT_FUNCPROTO, nullptr}, {OT_OUTER, nullptr}};
  for (const DD &c : dds)
  {
    // Done at the top of the loop because the failing rows leave early with continue; the delegate
    // must be in slot 1 for the bs_rawget below.
    bs_settop(v, 0);
    if (!c.member)
    {
      EXPECT_EQ(bs_getdefaultdelegate(v, c.type), BS_ERROR) << GetTypeName(c.type);
      EXPECT_EQ(lastError(), "the type doesn't have a default delegate");
      continue;
    }
    ASSERT_EQ(bs_getdefaultdelegate(v, c.type), BS_OK) << GetTypeName(c.type);
    bs_pushstring(v, c.member, -1);
    // A raw lookup, so the member has to be in the default delegate itself and can't come from a
    // further delegate behind it.
    EXPECT_EQ(bs_rawget(v, 1), BS_OK) << c.member;
    EXPECT_EQ(bs_gettype(v, -1), OT_NATIVECLOSURE) << c.member;
  }
}

TEST_F(BsSlotsTest, WeakReferences)
{
  push("{}");
  bs_weakref(v, 1);
  EXPECT_EQ(bs_gettype(v, -1), OT_WEAKREF);
  bs_weakref(v, 1);
  HBSOBJECT w1, w2;
  bs_getstackobj(v, -2, &w1);
  bs_getstackobj(v, -1, &w2);
  // Asking twice for the same table gives the same weak reference object, hence the pointer
  // comparison.
  EXPECT_EQ(w1._val.weakRef, w2._val.weakRef) << "one weak reference per object";
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_TABLE);
  // bs_getweakrefval pushed a strong reference to the table. Without this pop the table would
  // survive the removal of slot 1, and the null check below would fail.
  bs_poptop(v);
  bs_remove(v, 1); // the table dies
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_pushinteger(v, 5);
  bs_weakref(v, -1);
  EXPECT_EQ(bs_gettype(v, -1), OT_INTEGER) << "scalars are pushed as they are";
  // Because a scalar is pushed unchanged, there is no weak reference to resolve here, and the call
  // reports that instead of returning the integer.
  EXPECT_EQ(bs_getweakrefval(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "the object must be a weakref");
}

TEST_F(BsSlotsTest, Arrays)
{
  push("[]");
  for (BSInteger i = 0; i < 20; i++)
  {
    bs_pushinteger(v, i);
    // Each append pops its value, so the array stays alone in slot 1 and ends up holding 0 to 19.
    ASSERT_EQ(bs_arrayappend(v, 1), BS_OK);
  }
  HBSOBJECT a;
  bs_getstackobj(v, 1, &a);
  // A raw pointer that holds no reference: it is good for as long as the array stays in slot 1,
  // and it is not used after the stack is cleared below.
  BSArray *arr = bs_array(a);
  // Fixes the capacity at a known 64, so the shrinking can be checked with exact numbers whatever
  // the growth during the appends was.
  arr->_values.reserve(64);
  EXPECT_EQ(bs_arraypop(v, 1, BSTrue), BS_OK);
  EXPECT_EQ(integer(-1), 19);
  bs_poptop(v);
  EXPECT_EQ(arr->Size(), 19);
  EXPECT_EQ(arr->_values.capacity(), 64u) << "64 / 4 is below 19";
  // The sizes go 18, 17, 16. At 16, a quarter of 64, the storage has shrunk to fit the elements
  // exactly. BSFalse pushes no value, so the stack doesn't grow.
  for (int i = 0; i < 3; i++)
    bs_arraypop(v, 1, BSFalse);
  EXPECT_EQ(arr->Size(), 16);
  EXPECT_EQ(arr->_values.capacity(), 16u);
  EXPECT_EQ(bs_gettop(v), 1);

  // Joins the elements without a separator, which is unambiguous here because every element
  // checked is a single digit. It reads arr on each call and so shows the current state.
  auto contents = [&] {
    std::string s;
    for (BSInteger i = 0; i < arr->Size(); i++)
      s += std::to_string(bs_integer(arr->_values[BSUnsignedInteger(i)]));
    return s;
  };
  // Cuts the 16 elements to the first four, 0 1 2 3, which the reversal turns into 3210.
  EXPECT_EQ(bs_arrayresize(v, 1, 4), BS_OK);
  EXPECT_EQ(bs_arrayreverse(v, 1), BS_OK);
  EXPECT_EQ(contents(), "3210");
  EXPECT_EQ(bs_arrayresize(v, 1, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "negative size");
  // Four elements, so the last index that can be removed is 3. Insertion goes one further and
  // accepts the size itself as the position behind the last element.
  EXPECT_EQ(bs_arrayremove(v, 1, 4), BS_ERROR);
  EXPECT_EQ(lastError(), "index out of range");
  EXPECT_EQ(bs_arrayremove(v, 1, 0), BS_OK); // 2 1 0
  bs_pushinteger(v, 9);
  EXPECT_EQ(bs_arrayinsert(v, 1, 3), BS_OK); // appends: 2 1 0 9
  bs_pushinteger(v, 8);
  // The array has four elements at this point: 4 would still append, 5 would leave a gap and is
  // refused.
  EXPECT_EQ(bs_arrayinsert(v, 1, 5), BS_ERROR);
  EXPECT_EQ(lastError(), "index out of range");
  EXPECT_EQ(bs_gettop(v), 1) << "the value goes in both outcomes";
  bs_pushinteger(v, 7);
  EXPECT_EQ(bs_arrayinsert(v, 1, 0), BS_OK); // 7 2 1 0 9
  EXPECT_EQ(contents(), "72109");

  bs_settop(v, 0);
  push("[]");
  EXPECT_EQ(bs_arraypop(v, 1, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "empty array");
  // The array alone is on the stack, with no value to append, so the count check fails.
  EXPECT_EQ(bs_arrayappend(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "not enough params in the stack");
  bs_settop(v, 0);
  EXPECT_EQ(bs_arraypop(v, 1, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "not enough params in the stack");
  push("{}");
  EXPECT_EQ(bs_arrayreverse(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong argument type, expected 'array' got 'table'");
}

TEST_F(BsSlotsTest, ClassesInstancesAndMemberHandles)
{
  ASSERT_EQ(bs_newclass(v, BSFalse), BS_OK); // 1: Base
  push("\"x\"");
  push("1");
  EXPECT_EQ(bs_newmember(v, 1, BSFalse), BS_OK);
  push("\"m\"");
  push("function() { return \"method\" }");
  EXPECT_EQ(bs_rawnewmember(v, 1, BSFalse), BS_OK);
  EXPECT_EQ(bs_gettop(v), 1);
  bs_push(v, 1);
  // BSTrue takes the base from the top of the stack. A copy of Base is pushed for it because the
  // call pops what it uses, and slot 1 is needed later.
  ASSERT_EQ(bs_newclass(v, BSTrue), BS_OK); // 2: Derived
  EXPECT_EQ(bs_gettop(v), 2) << "the base is popped";
  EXPECT_EQ(bs_getbase(v, 2), BS_OK);
  HBSOBJECT b1, b2;
  bs_getstackobj(v, -1, &b1);
  bs_getstackobj(v, 1, &b2);
  EXPECT_EQ(b1._val.klass, b2._val.klass);
  bs_poptop(v);
  EXPECT_EQ(bs_getbase(v, 1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL);
  bs_poptop(v);
  bs_pushinteger(v, 4);
  EXPECT_EQ(bs_newclass(v, BSTrue), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid base type");
  // The invalid base is not popped: Base, Derived and the integer make three.
  EXPECT_EQ(bs_gettop(v), 3);
  bs_poptop(v);

  // The user data size can be set while the class has no instances. After the next call the same
  // request fails.
  EXPECT_EQ(bs_setclassudsize(v, 2, 16), BS_OK);
  EXPECT_EQ(bs_createinstance(v, 2), BS_OK); // 3: an instance; the classes lock
  EXPECT_EQ(bs_setclassudsize(v, 2, 8), BS_ERROR);
  EXPECT_EQ(lastError(), "the class is locked");
  EXPECT_EQ(bs_setclassudsize(v, 3, 8), BS_ERROR);
  EXPECT_EQ(lastError(), "the object is not a class");
  EXPECT_EQ(bs_getclass(v, 3), BS_OK);
  bs_getstackobj(v, -1, &b1);
  bs_getstackobj(v, 2, &b2);
  EXPECT_EQ(b1._val.klass, b2._val.klass);
  bs_poptop(v);
  // instanceof: instance at -1, class at -2.
  bs_push(v, 1);
  bs_push(v, 3);
  // The object was made from Derived and is tested against Base, so the check follows the
  // inheritance chain and not just the object's own class.
  EXPECT_EQ(bs_instanceof(v), 1);
  bs_pop(v, 2);
  bs_newclass(v, BSFalse);
  bs_push(v, 3);
  EXPECT_EQ(bs_instanceof(v), 0);
  bs_pop(v, 2);
  bs_push(v, 3);
  bs_push(v, 1);
  // Class and instance are swapped here. The result thus has three outcomes, and a caller that
  // treats it as a plain boolean would misread the error.
  EXPECT_EQ(bs_instanceof(v), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid param type");
  bs_pop(v, 2);

  // Member handles: a method is static, a field is not.
  HBSMEMBERHANDLE mh, fh;
  push("\"m\"");
  // Asked of Derived although m was added to Base: inherited members have handles in the derived
  // class. Success pops the key.
  EXPECT_EQ(bs_getmemberhandle(v, 2, &mh), BS_OK);
  EXPECT_EQ(mh._static, BSTrue);
  push("\"x\"");
  EXPECT_EQ(bs_getmemberhandle(v, 2, &fh), BS_OK);
  EXPECT_EQ(fh._static, BSFalse);
  EXPECT_EQ(bs_gettop(v), 3);
  push("\"nope\"");
  // fh is passed again on purpose of a miss: the failed lookup leaves its contents alone, and the
  // reads of x further down still go through it.
  EXPECT_EQ(bs_getmemberhandle(v, 2, &fh), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong index");
  EXPECT_EQ(bs_gettop(v), 4) << "the key stays";
  bs_poptop(v);
  // The handle was obtained from the class but works on its instance, with no lookup by name.
  EXPECT_EQ(bs_getbyhandle(v, 3, &mh), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_CLOSURE) << "an instance's method is its class's";
  bs_poptop(v);
  EXPECT_EQ(bs_getbyhandle(v, 3, &fh), BS_OK);
  EXPECT_EQ(text(-1), "1");
  bs_poptop(v);
  bs_pushinteger(v, 99);
  // Success pops the value. The write goes to the instance's own copy of x, which the read from
  // the class below confirms.
  EXPECT_EQ(bs_setbyhandle(v, 3, &fh), BS_OK);
  EXPECT_EQ(bs_getbyhandle(v, 3, &fh), BS_OK);
  EXPECT_EQ(text(-1), "99");
  bs_poptop(v);
  EXPECT_EQ(bs_getbyhandle(v, 2, &fh), BS_OK);
  EXPECT_EQ(text(-1), "1") << "the class default stays";
  bs_poptop(v);
  bs_pushinteger(v, 5);
  EXPECT_EQ(bs_getbyhandle(v, -1, &fh), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong type(expected class or instance)");
  // The failing set leaves the 5 where it is, and the pop that follows removes it.
  EXPECT_EQ(bs_setbyhandle(v, -1, &fh), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong type(expected class or instance)");
  bs_poptop(v);

  // newmember: not a class, null key.
  push("\"k\"");
  push("1");
  EXPECT_EQ(bs_newmember(v, 3, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "new member only works with classes");
  // Base, Derived and the instance, plus the rejected key and value. The null key below leaves its
  // pair behind in the same way.
  EXPECT_EQ(bs_gettop(v), 5);
  bs_pop(v, 2);
  bs_pushnull(v);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_newmember(v, 1, BSFalse), BS_ERROR);
  EXPECT_EQ(lastError(), "null key");
  EXPECT_EQ(bs_gettop(v), 5);
  bs_pop(v, 2);
  EXPECT_EQ(bs_createinstance(v, 3), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong argument type, expected 'class' got 'instance'");
  EXPECT_EQ(bs_getclass(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "wrong argument type, expected 'instance' got 'class'");
}

TEST_F(BsSlotsTest, NewMemberGoesThroughTheMetamethodUnlessRaw)
{
  // The metamethod records its arguments in the root table and adds nothing to the class, so seen
  // shows whether it was called.
  ASSERT_EQ(run("class C { seen = null; function _newmember(k, v, isstatic) { ::seen <- k + \"/\" + isstatic } }"
                " ::seen <- null; return C"),
    BS_OK);
  push("\"a\"");
  push("1");
  // The call's BSTrue reaches the script as the bool isstatic, which is why the recorded text is
  // "a/true".
  EXPECT_EQ(bs_newmember(v, 1, BSTrue), BS_OK);
  ASSERT_EQ(run("return ::seen"), BS_OK);
  EXPECT_EQ(text(-1), "a/true");
  // Drops the script's result so that slot 1 holds the class and the next pair sits right above
  // it.
  bs_poptop(v);
  push("\"b\"");
  push("2");
  EXPECT_EQ(bs_rawnewmember(v, 1, BSFalse), BS_OK);
  push("\"b\"");
  // Finding 2 under b shows that the raw form stored the member itself instead of handing it to
  // _newmember.
  EXPECT_EQ(bs_rawget(v, 1), BS_OK);
  EXPECT_EQ(text(-1), "2");
}

TEST_F(BsSlotsTest, Closures)
{
  ASSERT_EQ(run("local x = 1; local function f() { return x } ::setx <- function(n) { x = n }; return f"), BS_OK);
  // 1: f, capturing x
  const BSChar *name = bs_getfreevariable(v, 1, 0);
  // The function returns the variable's name and pushes its value as well. An assertion, because
  // the comparison below reads through the pointer.
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "x");
  EXPECT_EQ(text(-1), "1");
  bs_poptop(v);
  // f captures one variable, so index 1 is past the end: the name is null and nothing is pushed,
  // leaving f alone.
  EXPECT_EQ(bs_getfreevariable(v, 1, 1), nullptr);
  EXPECT_EQ(bs_gettop(v), 1);
  bs_pushinteger(v, 42);
  EXPECT_EQ(bs_setfreevariable(v, 1, 0), BS_OK);
  EXPECT_EQ(bs_gettop(v), 1);
  bs_push(v, 1);
  bs_pushroottable(v);
  // The one argument is the root table, passed as `this`. The call pops its arguments but not the
  // closure, so closure and result both have to be popped afterwards.
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(text(-1), "42") << "the captured variable itself changed";
  bs_pop(v, 2);
  bs_pushinteger(v, 1);
  // The value stays on the stack when the index is invalid, which is why a pop follows; on success
  // it was consumed.
  EXPECT_EQ(bs_setfreevariable(v, 1, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid free var index");
  bs_poptop(v);
  bs_pushinteger(v, 1);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_setfreevariable(v, -2, 0), BS_ERROR);
  EXPECT_EQ(lastError(), "unexpected type integer");
  bs_settop(v, 1);

  // Roots: a closure's globals resolve in its root table.
  EXPECT_EQ(bs_getclosureroot(v, 1), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_TABLE);
  bs_poptop(v);
  ASSERT_EQ(run("return function() { return value }"), BS_OK); // 2
  push("{value = \"from the other root\"}");                   // 3, kept alive: roots are weak
  bs_push(v, 3);
  // Pops the copy of the table; the one in slot 3 remains and keeps the weakly held root alive
  // through the call below.
  EXPECT_EQ(bs_setclosureroot(v, 2), BS_OK);
  EXPECT_EQ(bs_gettop(v), 3);
  bs_push(v, 2);
  // The VM's root table is passed as `this`, yet value is found in the table set above: globals
  // are resolved through the closure's root, independently of `this`.
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK) << lastError();
  EXPECT_EQ(text(-1), "from the other root");
  // Cuts off slot 3 and with it the last strong reference to the table.
  bs_settop(v, 2);
  EXPECT_EQ(bs_getclosureroot(v, 2), BS_OK);
  EXPECT_EQ(bs_gettype(v, -1), OT_NULL) << "the root table died with its last reference";
  bs_poptop(v);
  bs_pushinteger(v, 1);
  EXPECT_EQ(bs_setclosureroot(v, 2), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid type");
  EXPECT_EQ(bs_setclosureroot(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "closure expected");
  EXPECT_EQ(bs_getclosureroot(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "closure expected");
  bs_settop(v, 0);

  // bindenv: a copy whose `this` is the environment; the original stays.
  ASSERT_EQ(run("return function() { return this.tag }"), BS_OK);
  push("{tag = \"env\"}"); // kept alive: the environment is held weakly
  bs_push(v, 2);
  // The copy takes the place of the pushed environment, so the stack is original, environment,
  // copy.
  EXPECT_EQ(bs_bindenv(v, 1), BS_OK);
  EXPECT_EQ(bs_gettop(v), 3);
  HBSOBJECT orig, copy;
  bs_getstackobj(v, 1, &orig);
  bs_getstackobj(v, 3, &copy);
  EXPECT_NE(orig._val.closure, copy._val.closure);
  EXPECT_EQ(orig._val.closure->_environment, nullptr);
  bs_push(v, 3);
  // The caller passes the root table as `this`, but the bound environment wins and tag reads
  // "env".
  bs_pushroottable(v);
  ASSERT_EQ(bs_call(v, 1, BSTrue, BSFalse), BS_OK);
  EXPECT_EQ(text(-1), "env");
  bs_settop(v, 1);
  bs_pushinteger(v, 3);
  // The target in slot 1 is a closure, so the integer is rejected as environment. In the next call
  // the integer is the target, and the message changes accordingly.
  EXPECT_EQ(bs_bindenv(v, 1), BS_ERROR);
  EXPECT_EQ(lastError(), "invalid environment");
  EXPECT_EQ(bs_bindenv(v, -1), BS_ERROR);
  EXPECT_EQ(lastError(), "the target is not a closure");
}
