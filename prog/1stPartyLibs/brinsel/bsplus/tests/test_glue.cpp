// The binding glue over two small native types: argument tests and fetches (a table of
// calls), results, methods on checked `this`, instance copies, bound variables and
// constants, views that keep their owner alive and can be emptied, and the fatal reports.
#include "bsplus_fixture.h"

#include <debug/vx_fatal.h>
#include <stddef.h>

using bsplustest::VMTest;

namespace
{
// Binds two plain structs and a row of free functions to the script, then runs one-line scripts to
// check how values cross between the two sides. GlueTest registers everything anew for each test,
// after the base SetUp has opened the VM, and eval gives either the printed text or the error, so
// accepted and refused calls are compared in the same way. Vec has one field for each kind of
// bound variable, while Holder contains a Vec by value, which the script sees as a view into the
// Holder. A bad argument is an ordinary script error, but forbidden writes to bound variables end
// the process and are tested in child processes.
struct Vec
{
  float x = 0, y = 0;
  int32_t id = 0;
  bool flag = false;
  // Keeps at most eight characters of text: "a long label" is stored as "a long l".
  ScriptStringVar<8> label;
  BSUserPointer up = nullptr;

  float sum() const { return x + y; }
  void scale(float k)
  {
    x *= k;
    y *= k;
  }
  Vec doubled() const
  {
    Vec r = *this;
    r.scale(2);
    return r;
  }
};

struct Holder
{
  Vec pos;
  int32_t count = 0;
};

// Counts how often int_of was really entered, which shows that a refused argument stops the call
// before the native code.
int calls = 0;
BSInteger int_of(BSInteger n)
{
  calls++;
  return n;
}
bool bool_of(bool b) { return b; }
const char *echo(const char *s) { return s; }
float add(float a, int b) { return a + float(b); }
BrinselObject same(BrinselObject o) { return o; }
// A BrinselObject parameter takes any value, null included, but a missing argument is still
// refused.
const char *type_of(BrinselObject o) { return o.isNull() ? "null" : "value"; }
float x_of(const Vec &p) { return p.x; }
Vec make_vec(float x, float y)
{
  Vec r;
  r.x = x;
  r.y = y;
  return r;
}
Vec *shared_vec()
{
  // One object for all calls. x is set again each time but y is left alone, so a script's write to
  // y can be seen through the next call.
  static Vec shared;
  shared.x = 42;
  return &shared;
}
// A free function that takes the object as its first parameter can be registered as a method; the
// script calls it as p.lengthSq().
float length_sq(Vec &p) { return p.x * p.x + p.y * p.y; }
// Taking the VM, it sees the stack itself: three arguments give 4, as `this` is counted too.
BSInteger native_with_vm(HBRINSELVM v) { return bs_gettop(v); }
// The error text set here must reach the script as it is, and not be replaced by the argument
// error.
BSInteger native_refusing(HBRINSELVM v) { return bs_throwerror(v, "refused"); }

// Every view of the group is emptied.
bool keep_none(void *, void *) { return false; }

struct GlueTest : VMTest
{
  void SetUp() override
  {
    // Has to come first: it opens the VM and sets v, which every registration below uses.
    VMTest::SetUp();
    calls = 0;
    // The functions go into the table on top of the stack, so the root table is pushed for them
    // and popped again to keep the stack empty for TearDown.
    bs_pushroottable(v);
    bsplus_register_global_function(v, "int_of", &int_of);
    bsplus_register_global_function(v, "bool_of", &bool_of);
    bsplus_register_global_function(v, "echo", &echo);
    bsplus_register_global_function(v, "add", &add);
    bsplus_register_global_function(v, "same", &same);
    bsplus_register_global_function(v, "type_of", &type_of);
    bsplus_register_global_function(v, "x_of", &x_of);
    bsplus_register_global_function(v, "make_vec", &make_vec);
    bsplus_register_global_function(v, "shared_vec", &shared_vec);
    bsplus_register_global_function(v, "native_with_vm", &native_with_vm);
    bsplus_register_global_function(v, "native_refusing", &native_refusing);
    bs_poptop(v);

    NativeClassDef<Vec> vec(v, "Vec");
    // With the class on top, the methods are added to Vec and not to the root table.
    bs_pushobject(v, vec.classObj.handle());
    bsplus_register_method<Vec>(v, "sum", &Vec::sum);
    bsplus_register_method<Vec>(v, "scale", &Vec::scale);
    bsplus_register_method<Vec>(v, "doubled", &Vec::doubled);
    bsplus_register_method<Vec>(v, "lengthSq", &length_sq);
    bs_poptop(v);
    ClassTypeTag tag = bsplus_class_tag<Vec>();
    // The template type and the offset together say how the field's bytes are read and written, so
    // they must match the member.
    bsplus_register_instance_variable<float>(vec.classObj, tag, offsetof(Vec, x), "x", 0);
    bsplus_register_instance_variable<float>(vec.classObj, tag, offsetof(Vec, y), "y", 0);
    bsplus_register_instance_variable<int32_t>(vec.classObj, tag, offsetof(Vec, id), "id", 0);
    bsplus_register_instance_variable<bool>(vec.classObj, tag, offsetof(Vec, flag), "flag", 0);
    bsplus_register_instance_variable<ScriptStringVar<8>>(vec.classObj, tag, offsetof(Vec, label), "label", 0);
    bsplus_register_instance_variable<BSUserPointer>(vec.classObj, tag, offsetof(Vec, up), "up", 0);
    // Binds id a second time under a name of 300 characters, for the test of the 255 character
    // limit; both names reach the same field.
    bsplus_register_instance_variable<int32_t>(vec.classObj, tag, offsetof(Vec, id), std::string(300, 'n').c_str(), 0);

    NativeClassDef<Holder> holder(v, "Holder");
    // Bound with a class type, pos is given to the script as a Vec instance over the bytes inside
    // the Holder, not as a copy.
    bsplus_register_instance_variable<Vec>(holder.classObj, bsplus_class_tag<Holder>(), offsetof(Holder, pos), "pos", 0);
    bsplus_register_instance_variable<int32_t>(holder.classObj, bsplus_class_tag<Holder>(), offsetof(Holder, count), "count",
      VAR_ACCESS_READ_ONLY);
    bsplus_register_constant(77, "SEVENTY_SEVEN");
  }
};
} // namespace

// One row per call: the script, what it prints (or the error it raises).
TEST_F(GlueTest, ArgumentsAreTestedBeforeTheCall)
{
  // Surplus arguments are ignored and missing ones refused. An integer parameter takes a float and
  // cuts it, 2.9 to 2, but takes neither a bool nor a numeric string; a bool parameter takes null
  // and numbers, but no string.
  struct Case
  {
    const char *src;
    const char *expect;
  } cases[] = {
    {"print(int_of(5))", "5"},
    {"print(int_of(2.9))", "2"},
    {"print(int_of(\"5\"))", "error: Incorrect function argument"},
    {"print(int_of())", "error: Incorrect function argument"},
    {"print(int_of(true))", "error: Incorrect function argument"},
    {"print(int_of(3, \"extra\", null))", "3"},
    {"print(bool_of(null) + \" \" + bool_of(0) + \" \" + bool_of(1.5) + \" \" + bool_of(true))", "false false true true"},
    {"print(bool_of(\"x\"))", "error: Incorrect function argument"},
    {"print(echo(\"hi\"))", "hi"},
    {"print(echo(1))", "error: Incorrect function argument"},
    {"print(add(1.5, 2))", "3.5"},
    {"print(add(1.5))", "error: Incorrect function argument"},
    {"print(type_of(null) + \" \" + type_of([]))", "null value"},
    {"print(type_of())", "error: Incorrect function argument"},
    {"local t = {}; print(same(t) == t)", "true"},
    {"print(x_of(make_vec(3, 4)))", "3"},
    {"print(x_of({}))", "error: Incorrect function argument"},
    {"print(x_of(Holder()))", "error: Incorrect function argument"},
    {"print(x_of(empty_vec))", "error: Incorrect function argument"},
    {"print(native_with_vm(1, 2, 3))", "4"},
    {"print(native_refusing())", "error: refused"},
  };
  // An instance of the class without a native value.
  BrinselObject *root = BrinselVM::GetRootTable();
  // The class is the right one here, so x_of can only refuse it by noticing that there is no
  // native value to read.
  root->setValue("empty_vec", BrinselVM::CreateInstance(root->getValue("Vec")));
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.src), c.expect) << c.src;
  // The three calls are int_of(5), int_of(2.9) and the one with extra arguments; the refused rows
  // must not add to the count.
  EXPECT_EQ(calls, 3) << "int_of ran only where its arguments passed";
}

TEST_F(GlueTest, MethodsResultsAndCopies)
{
  EXPECT_EQ(eval("local p = Vec(); p.x = 1; p.y = 2; print(p.sum())"), "3");
  // scale changes the native object in place: x goes from 3 to 6, and with y still 0 the squared
  // length is 36.
  EXPECT_EQ(eval("local p = Vec(); p.x = 3; p.scale(2); print(p.x + \" \" + p.lengthSq())"), "6 36");
  EXPECT_EQ(eval("local p = Vec(); p.scale(\"x\")"), "error: Incorrect function argument");
  EXPECT_EQ(eval("local p = Vec(); p.scale()"), "error: Incorrect function argument");
  // Taking the method from the class lets the script pass any `this`, so the native pointer must
  // not be used before its type is checked.
  EXPECT_EQ(eval("Vec.sum.call({})"), "error: Incorrect function argument") << "`this` is checked";
  EXPECT_EQ(eval("Vec.sum.call(Holder())"), "error: Incorrect function argument");
  // A returned value is a new instance: changing it leaves the source alone.
  EXPECT_EQ(eval("local p = Vec(); p.x = 1; local q = p.doubled(); q.x = 10; print(p.x + \" \" + q.x)"), "1 10");
  EXPECT_EQ(eval("local p = make_vec(1, 2); print(typeof p + \" \" + (p instanceof Vec))"), "instance true");
  // A pointer result refers to the native object in place.
  EXPECT_EQ(eval("local s = shared_vec(); s.y = 5; print(shared_vec().y)"), "5");
}

TEST_F(GlueTest, BoundVariables)
{
  // The field's type decides what is read back: the integer 3 was stored, yet a float comes out.
  EXPECT_EQ(eval("local p = Vec(); p.x = 3; print(p.x + \" \" + typeof p.x)"), "3 float");
  EXPECT_EQ(eval("local p = Vec(); p.id = 2.9; print(p.id)"), "2");
  EXPECT_EQ(eval("local p = Vec(); p.id = true; print(p.id)"), "1");
  // Assigning 1 leaves the flag false and only true sets it, unlike a bool argument, where 1.5
  // counts as true.
  EXPECT_EQ(eval("local p = Vec(); p.flag = 1; print(p.flag); p.flag = true; print(\" \" + p.flag)"), "false true");
  EXPECT_EQ(eval("local p = Vec(); p.label = \"a long label\"; print(p.label)"), "a long l") << "cut to the buffer";
  // A number assigned to a string variable is ignored without an error, and the old text stays.
  EXPECT_EQ(eval("local p = Vec(); p.label = \"ab\"; p.label = 5; print(p.label)"), "ab");
  EXPECT_EQ(eval("local p = Vec(); print(typeof p.up)"), "userdata") << "a user pointer";
  EXPECT_NE(eval("local p = Vec(); print(p.nothing)").find("nothing"), std::string::npos);
  // A name past 255 characters is bound under its first 255.
  EXPECT_EQ(eval("local p = Vec(); p.id = 4; print(p." + std::string(255, 'n') + ")"), "4");
  EXPECT_EQ(eval("print(SEVENTY_SEVEN)"), "77");
  EXPECT_EQ(eval("print(::SEVENTY_SEVEN + 1)"), "78");
  BrinselObject cls = BrinselVM::GetRootTable()->getValue("Vec");
  EXPECT_STREQ(cls.getVarTypeName("x"), "float");
  EXPECT_STREQ(cls.getVarTypeName("label"), "string");
  // Type names are kept for bound variables only, so a method gives null.
  EXPECT_EQ(cls.getVarTypeName("sum"), nullptr);
  // A value that is no record of the glue is not read as one.
  EXPECT_NE(eval("local p = Vec(); p._vx = 5; print(p.x)").find("x"), std::string::npos);
}

TEST_F(GlueTest, InstanceVariablesAreViewsThatKeepTheirOwner)
{
  // The write goes through one view and the read through h.pos again, so the 5 must have landed in
  // the holder itself.
  EXPECT_EQ(eval("local h = Holder(); h.pos.x = 5; print(h.pos.x)"), "5");
  EXPECT_EQ(eval("local h = Holder(); print(h.pos == h.pos)"), "true") << "one view per value";
  // The view outlives every script reference to its holder.
  EXPECT_EQ(eval("local p = Holder().pos; ::collectgarbage(); p.y = 3; print(p.y)"), "3");
  // Assigning to pos copies the Vec's value into the holder, and reading it through the view gives
  // the new y.
  EXPECT_EQ(eval("local h = Holder(); h.pos = make_vec(7, 8); print(h.pos.y)"), "8");
  EXPECT_EQ(eval("local h = Holder(); print(h.count)"), "0");
  BrinselObject h;
  // Once h is null, the view in pv is all that keeps the holder alive.
  ASSERT_TRUE(run("h <- Holder(); pv <- h.pos; h = null"));
  BrinselObject view = BrinselVM::GetRootTable()->getValue("pv");
  HBSOBJECT owner;
  const void *group = nullptr;
  // The view is looked up by stack position, so it is pushed first and stays there for both
  // lookups.
  bs_pushobject(v, view.handle());
  EXPECT_TRUE(bsplus_find_view(v, -1, bsplus_class_tag<Vec>(), &owner, &group));
  EXPECT_EQ(owner._type, OT_INSTANCE);
  // keep_none answers false, so the view in pv loses its link to native memory while the script
  // object itself lives on. The same lookup must fail afterwards.
  bsplus_invalidate_views(v, bsplus_class_tag<Vec>(), nullptr, keep_none, nullptr);
  EXPECT_FALSE(bsplus_find_view(v, -1, bsplus_class_tag<Vec>(), &owner, &group));
  bs_poptop(v);
  EXPECT_EQ(eval("pv.sum()"), "error: Incorrect function argument") << "an emptied view is refused";
}

// Registers what the fatal cases need and runs the source; exits 0 when it did not end.
void run_fatal_case(const char *src)
{
  BrinselVM::Init(0);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  NativeClassDef<Vec> vec(v, "Vec");
  bsplus_register_instance_variable<BSUserPointer>(vec.classObj, bsplus_class_tag<Vec>(), offsetof(Vec, up), "up", 0);
  NativeClassDef<Holder> holder(v, "Holder");
  // pos is the first member of Holder, so its offset is 0.
  bsplus_register_instance_variable<Vec>(holder.classObj, bsplus_class_tag<Holder>(), 0, "pos", 0);
  bsplus_register_instance_variable<int32_t>(holder.classObj, bsplus_class_tag<Holder>(), offsetof(Holder, count), "count",
    VAR_ACCESS_READ_ONLY);
  bsplus_register_constant(77, "SEVENTY_SEVEN");
  BrinselObject closure, result;
  // The results of compiling and running are not checked: a script that merely fails goes on to
  // exit(0), and the case then fails because code 1 is expected.
  BrinselVM::CompileBuffer(src, closure, "fatal.brn");
  BrinselVM::RunScript(closure, result, nullptr);
  exit(0);
}

TEST(GlueFatal, MisuseEndsTheProcess)
{
  // The handler prints the report to standard error, which is where EXPECT_EXIT looks for the
  // message pattern.
  fatal_handler = bsplustest::fatal_to_stderr;
  struct Case
  {
    const char *src;
    const char *message;
  } cases[] = {
    {"SEVENTY_SEVEN = 1", "exception: BrinselError\\(setVar\\(\\): Cannot write to constant: SEVENTY_SEVEN\\)"},
    {"Holder().count = 1", "Cannot write to constant: count"},
    {"Vec().up = 1", "Cannot write to a BSUserPointer: up"},
    {"Holder().pos = Holder()", "INSTANCE type assignment mismatch"},
  };
  // Each source runs in a child process of its own, so the VM opened there and its end do not
  // touch the next case.
  for (const Case &c : cases)
    EXPECT_EXIT(run_fatal_case(c.src), testing::ExitedWithCode(1), c.message) << c.src;
}
