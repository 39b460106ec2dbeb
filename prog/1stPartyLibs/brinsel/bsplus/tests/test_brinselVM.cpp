// The script VM and value handles: references held and dropped, compiling and running,
// bound native functions with their masks, keyed reads and writes, containers, instances
// and iteration.
#include "bsplus_fixture.h"

#include <debug/vx_fatal.h>

using bsplustest::VMTest;

namespace
{
// Drives the script VM from native code through its value handles and checks what comes back, with
// short scripts only where a script has to make the call. The fixture cases get a fresh VM from
// SetUp and must leave its stack empty, since TearDown expects a top of 0. The plain TEST cases
// open the VM themselves, because they are about handles without a VM, start flags or the end of
// the process. count_args is the native bound in the mask cases: its result is the number of
// arguments that got past the mask.
BSInteger count_args(HBRINSELVM v)
{
  // `this` sits below the arguments, so any(1, "x", null) sees a top of 4 and returns 3.
  bs_pushinteger(v, bs_gettop(v) - 1);
  return 1;
}

struct BrinselVMTest : VMTest
{};
} // namespace

TEST_F(BrinselVMTest, HandlesKeepValuesAliveUntilDestroyed)
{
  BrinselObject t = BrinselVM::CreateTable();
  ASSERT_EQ(t.getType(), OT_TABLE);
  // The raw object is taken without adding a reference, so the count of 1 below is the handle's
  // own.
  HBSOBJECT h = t.handle();
  EXPECT_EQ(bs_getrefcount(v, &h), 1u) << "only the handle holds the table";
  bs_collectgarbage(v);
  EXPECT_TRUE(t.setInt("k", 5));
  EXPECT_EQ(t.getInt("k", 0), 5);

  {
    BrinselObject copy(t), assigned;
    // The copy and the assignment each add a reference to the same table: 1 + 2 = 3.
    assigned = t;
    EXPECT_EQ(bs_getrefcount(v, &h), 3u);
    BrinselObject &same = assigned;
    assigned = same; // assigning a handle to itself keeps the value
    EXPECT_EQ(bs_getrefcount(v, &h), 3u);
    EXPECT_EQ(assigned.getInt("k", 0), 5);
  }
  // Leaving the block destroys both extra handles, which brings the count from 3 back to 1.
  EXPECT_EQ(bs_getrefcount(v, &h), 1u);

  BrinselObject s;
  bs_pushstring(v, "text", -1);
  // Reading from the stack does not pop, so the string is popped separately; the handle must still
  // have it afterwards.
  s.setFromStack(-1);
  bs_poptop(v);
  EXPECT_STREQ(s.getStringValue(), "text");
  EXPECT_EQ(s.len(), 4);
  EXPECT_TRUE(s.clone().isNull()) << "only tables and arrays clone";
  EXPECT_EQ(t.clone().getInt("k", 0), 5);
}

TEST(BrinselVMLife, HandlesOutliveTheVM)
{
  // Declared before Init so that t still holds its table when Shutdown has run.
  BrinselObject t, n;
  n.assignInt(7);
  {
    BrinselObject copy_without_vm(n); // no VM needed for values without a count
    EXPECT_EQ(copy_without_vm.toInt(), 7);
  }
  BrinselVM::Init(0);
  t = BrinselVM::CreateTable();
  BrinselVM::Shutdown(0);
  EXPECT_EQ(BrinselVM::GetVMPtr(), nullptr);
  t.reset(); // only forgets the handle
  EXPECT_TRUE(t.isNull());
  BrinselVM::Shutdown(0); // nothing open: nothing to do
}

TEST(BrinselVMLife, InitFlagEightLeavesOutMathAndString)
{
  for (int flags : {0, BrinselVM::INIT_NO_MATH_STRING})
  {
    BrinselVM::Init(flags);
    BrinselObject *root = BrinselVM::GetRootTable();
    // With flags 0 both library functions must exist, with the flag neither; the class type table
    // must be there in both cases.
    bool want = flags == 0;
    EXPECT_EQ(root->exists("sqrt"), want) << flags;
    EXPECT_EQ(root->exists("format"), want) << flags;
    EXPECT_EQ(BrinselVM::GetClassTypeTable()->getType(), OT_TABLE);
    EXPECT_EQ(bs_gettop(BrinselVM::GetVMPtr()), 0);
    BrinselVM::Shutdown(0);
  }
}

TEST_F(BrinselVMTest, CompileAndRun)
{
  BrinselObject closure, result;
  ASSERT_TRUE(BrinselVM::CompileBuffer("return this", closure, "this.brn"));
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, nullptr));
  EXPECT_EQ(result.getType(), OT_TABLE);
  // Comparing the table pointers proves it is the same table and not an equal copy.
  EXPECT_EQ(result.handle()._val.table, BrinselVM::GetRootTable()->handle()._val.table) << "null this: the root table";
  BrinselObject mine = BrinselVM::CreateTable();
  // The same closure runs a second time with another `this`, so `this` belongs to the run and not
  // to the compiled script.
  ASSERT_TRUE(BrinselVM::RunScript(closure, result, &mine));
  EXPECT_EQ(result.handle()._val.table, mine.handle()._val.table);

  EXPECT_FALSE(BrinselVM::CompileBuffer("local a = ", closure, "bad.brn"));
  EXPECT_NE(bsplustest::err().find("bad.brn line = (1)"), std::string::npos) << bsplustest::err();
  ASSERT_TRUE(BrinselVM::CompileBuffer("throw \"stop\"", closure, "throw.brn"));
  EXPECT_FALSE(BrinselVM::RunScript(closure, result, nullptr));
  // A default-made BrinselError picks up the VM's last error, here the thrown string.
  EXPECT_STREQ(BrinselError().description(), "stop");
  // err() still holds the compile error from above, as run does not clear it, so the text is
  // searched for and not compared whole.
  EXPECT_NE(bsplustest::err().find("AN ERROR HAS OCCURRED [stop]"), std::string::npos) << bsplustest::err();
}

TEST_F(BrinselVMTest, CreateFunctionMasks)
{
  // A mask describes the arguments without `this`: "*" takes any number of them, null takes none,
  // "s" exactly one string, and "n" a number, which may be a float such as 2.5.
  BrinselVM::CreateGlobalFunction(count_args, "any", "*");
  BrinselVM::CreateGlobalFunction(count_args, "none", nullptr);
  BrinselVM::CreateGlobalFunction(count_args, "one_string", "s");
  BrinselObject t = BrinselVM::CreateTable();
  BrinselVM::CreateFunctionInTable(t, count_args, "f", "n");
  BrinselVM::GetRootTable()->setValue("t", t);
  EXPECT_EQ(eval("print(any() + \" \" + any(1, \"x\", null))"), "0 3");
  EXPECT_EQ(eval("print(none())"), "0");
  EXPECT_NE(eval("none(1)").find("wrong number of parameters"), std::string::npos);
  EXPECT_EQ(eval("print(one_string(\"a\"))"), "1");
  EXPECT_NE(eval("one_string(1)").find("invalid type"), std::string::npos);
  EXPECT_EQ(eval("print(t.f(2.5))"), "1");
}

TEST(BrinselVMFatal, TooLongMaskAndInstanceOfNonClass)
{
  // A plain TEST has no SetUp, so the handler that prints the message matched below is set here.
  fatal_handler = bsplustest::fatal_to_stderr;
  EXPECT_EXIT(
    {
      BrinselVM::Init(0);
      BrinselVM::CreateGlobalFunction(count_args, "f", std::string(59, 's').c_str());
      exit(0);
    },
    testing::ExitedWithCode(1), "CreateFunction: typeMask string too long");
  // 58 characters is the longest mask that passes, so this process must end in CreateInstance,
  // which is given a table in place of a class. Reaching exit(0) would fail the expected code 1.
  EXPECT_EXIT(
    {
      BrinselVM::Init(0);
      BrinselVM::CreateGlobalFunction(count_args, "f", std::string(58, 's').c_str()); // fits exactly
      BrinselVM::CreateInstance(BrinselVM::CreateTable());
      exit(0);
    },
    testing::ExitedWithCode(1), "exception: BrinselError\\(\\)");
}

TEST_F(BrinselVMTest, KeyedReadsAndWrites)
{
  BrinselObject t = BrinselVM::CreateTable();
  EXPECT_TRUE(t.setString("s", "text"));
  EXPECT_TRUE(t.setFloat("f", 1.5f));
  EXPECT_TRUE(t.setBool("b", true));
  // The value needs more than 32 bits, so a narrowing on the way in or out would show in the read
  // below.
  EXPECT_TRUE(t.setInt64("big", 5000000000LL));
  EXPECT_TRUE(t.setIntByIndex(3, 30));
  EXPECT_TRUE(t.setUserPointer("p", &t));
  EXPECT_EQ(t.getInt("missing", 7), 7);
  EXPECT_TRUE(t.getValue("missing").isNull());
  EXPECT_STREQ(t.getString("s", nullptr), "text");
  EXPECT_EQ(t.getFloat("f", 0), 1.5f);
  EXPECT_TRUE(t.getBool("b", false));
  EXPECT_EQ(t.getInt("big", 0), 5000000000LL);
  EXPECT_EQ(t.getInt(3), 30);
  EXPECT_EQ(t.getInt(4), 0);
  EXPECT_EQ(t.getUserPointer("p"), &t);
  EXPECT_TRUE(t.exists("s"));
  EXPECT_FALSE(t.exists("nope"));
  // The six keys are s, f, b, big, 3 and p; the failed reads above must not have added any.
  EXPECT_EQ(t.len(), 6);

  BrinselObject key;
  key.assignInt(9);
  EXPECT_TRUE(t.setValueByKey(key, t));
  EXPECT_EQ(t.getValue(9).getType(), OT_TABLE);

  BrinselObject n;
  n.assignInt(1);
  EXPECT_FALSE(n.setInt("x", 1)) << "an integer takes no keys";
  // Unlike a table, an array does not grow on a write: with size 2 only the indexes 0 and 1 can be
  // set.
  BrinselObject a = BrinselVM::CreateArray(2);
  EXPECT_FALSE(a.setIntByIndex(5, 1)) << "past the array's end";
  EXPECT_TRUE(a.setIntByIndex(1, 4));
  EXPECT_EQ(a.getInt(1), 4);

  // On success pushSlot leaves two values on the stack, on failure one, so the caller has to pop a
  // different number in each case.
  EXPECT_TRUE(t.pushSlot("s"));
  EXPECT_EQ(bs_gettop(v), 2);
  bs_pop(v, 2);
  EXPECT_FALSE(t.pushSlot("nope"));
  EXPECT_EQ(bs_gettop(v), 1);
  bs_poptop(v);

  EXPECT_TRUE(t.newUserData("ud", 24, nullptr));
  // The tag starts as a non-null pointer, so reading null back proves that the call wrote it.
  BSUserPointer payload = nullptr, tag = &t;
  EXPECT_TRUE(t.getUserData("ud", &payload, &tag));
  EXPECT_NE(payload, nullptr);
  EXPECT_EQ(tag, nullptr);
  EXPECT_TRUE(t.rawGetUserData("ud", &payload, nullptr));
  EXPECT_FALSE(t.getUserData("s", &payload, nullptr));
  EXPECT_FALSE(t.newBlob("blob", 4)) << "no blob class registered";
}

TEST_F(BrinselVMTest, ArraysDelegatesInstancesIteration)
{
  BrinselObject a = BrinselVM::CreateArray(0);
  a.arrayAppend(1);
  // The cast picks the 64-bit overload; the calls around it append one value of each other kind.
  a.arrayAppend(int64_t(2));
  a.arrayAppend(2.5f);
  a.arrayAppend(true);
  a.arrayAppend("x");
  a.arrayAppend(BrinselVM::CreateTable());
  EXPECT_EQ(a.len(), 6);
  // With true the popped element is returned. Five stay: 1, 2, 2.5, true and "x", so the reversal
  // puts "x" first and extending by 2 gives 7.
  EXPECT_EQ(a.arrayPop(true).getType(), OT_TABLE);
  EXPECT_TRUE(a.arrayReverse());
  EXPECT_STREQ(a.getString(0), "x");
  EXPECT_TRUE(a.arrayExtend(2));
  EXPECT_EQ(a.len(), 7);
  EXPECT_TRUE(a.arrayResize(1));
  // One element is there to pop, but with false it is not handed back, so the result is null.
  EXPECT_TRUE(a.arrayPop(false).isNull());
  EXPECT_FALSE(a.arrayResize(-1));

  BrinselObject t = BrinselVM::CreateTable();
  t.arrayAppend(1);
  EXPECT_EQ(t.len(), 0) << "appending to a table does nothing";
  BrinselObject d = BrinselVM::CreateTable();
  d.setInt("inherited", 3);
  EXPECT_TRUE(t.setDelegate(d));
  EXPECT_EQ(t.getInt("inherited", 0), 3) << "reads go through delegates";
  // t already delegates to d, so the reverse link would close a loop for lookups.
  EXPECT_FALSE(d.setDelegate(t)) << "a delegation cycle";
  EXPECT_FALSE(t.setDelegate(a)) << "an array is no delegate";
  // The two refused calls must leave the earlier delegate in place.
  EXPECT_EQ(t.getDelegate().handle()._val.table, d.handle()._val.table);

  ASSERT_TRUE(run("class K {} ; k <- K()"));
  BrinselObject k = BrinselVM::GetRootTable()->getValue("k");
  EXPECT_TRUE(k.setInstanceUP(&t));
  // A null tag skips the class check; &d in the next check serves only as an address that is not
  // the class's tag.
  EXPECT_EQ(k.getInstanceUP(nullptr), &t);
  EXPECT_EQ(k.getInstanceUP(&d), nullptr) << "a tag the class does not carry";
  EXPECT_FALSE(t.setInstanceUP(&t));
  BrinselObject inst = BrinselVM::CreateInstance(BrinselVM::GetRootTable()->getValue("K"));
  EXPECT_EQ(inst.getType(), OT_INSTANCE);

  BrinselObject it = BrinselVM::CreateTable();
  it.setInt("a", 1);
  it.setInt("b", 2);
  ASSERT_TRUE(it.beginIteration());
  BrinselObject key, val;
  BSInteger sum = 0, n = 0;
  // The order of table entries is not relied on: the count and the sum 1 + 2 = 3 hold in either
  // order.
  while (it.next(key, val))
  {
    sum += val.toInt();
    n++;
  }
  it.endIteration();
  EXPECT_EQ(n, 2);
  EXPECT_EQ(sum, 3);
  BrinselObject num;
  EXPECT_FALSE(num.beginIteration());
}

TEST_F(BrinselVMTest, TruthAndNumbers)
{
  ASSERT_TRUE(run("vals <- [null, false, 0, 0.0, 1, 0.5, \"\", [], 2.9]"));
  BrinselObject vals = BrinselVM::GetRootTable()->getValue("vals");
  // Null, false and both zeros are false; an empty array is true, as is any other value listed.
  const bool truth[] = {false, false, false, false, true, true, true, true, true};
  for (int i = 0; i < 9; i++)
    EXPECT_EQ(vals.getValue(i).toBool(), truth[i]) << i;
  // 2.9 is cut to 2, not rounded.
  EXPECT_EQ(vals.getValue(8).toInt(), 2);
  EXPECT_FLOAT_EQ(vals.getValue(4).toFloat(), 1.f);
  EXPECT_TRUE(vals.getValue(8).isNumeric());
  EXPECT_FALSE(vals.getValue(6).isNumeric());
  EXPECT_EQ(vals.getValue(6).toInt(), 0);
  BSUserPointer tag;
  EXPECT_FALSE(vals.getTypeTag(&tag));
}
