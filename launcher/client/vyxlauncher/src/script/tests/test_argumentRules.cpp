// The argument rules of the launcher's natives: one table of script calls against the value
// they give or the error they raise, over the real thunks (launcher natives and natives bound
// through the registration seam).
#include <scriptKit.h>

using namespace scripttest;

namespace
{
int32_t echo_int(int32_t x) { return x; }
bool echo_bool(bool b) { return b; }
const char *echo_text(const char *t) { return script::result_text(t, strlen(t)); }
int32_t sum3(int32_t a, int32_t b, int32_t c) { return a + b + c; }
int native_calls = 0;
void count_call(const char *) { native_calls++; }

void bind_test_natives()
{
  script::bind_native("echo_int", echo_int);
  script::bind_native("echo_bool", echo_bool);
  script::bind_native("echo_text", echo_text);
  script::bind_native("sum3", sum3);
  script::bind_native("count_call", count_call);
}

struct Case
{
  const char *call;
  const char *shown;
};

const char *const WRONG = "error: Incorrect function argument";

const Case CASES[] = {
  // one argument too few: the missing typed parameter fails; one too many is ignored
  {"::make_full_path(\"a\")", WRONG},
  {"::make_full_path(\"a\", \"b\", \"extra\")", "\"a/b\""},
  {"::sum3(1, 2)", WRONG},
  {"::sum3(1, 2, 3, 4)", "6"},
  {"::get_platform(1, 2, 3)", "\"osx\""},
  // bool: the values that can be false, by truth value; other types fail
  {"::echo_bool(0)", "false"},
  {"::echo_bool(0.0)", "false"},
  {"::echo_bool(null)", "false"},
  {"::echo_bool(false)", "false"},
  {"::echo_bool(7)", "true"},
  {"::echo_bool(0.5)", "true"},
  {"::echo_bool(true)", "true"},
  {"::echo_bool(\"true\")", WRONG},
  {"::echo_bool(\"\")", WRONG},
  {"::echo_bool({})", WRONG},
  {"::echo_bool([])", WRONG},
  {"::echo_bool()", WRONG},
  // integer: truncated toward zero, low 32 bits, signed
  {"::echo_int(2.9)", "2"},
  {"::echo_int(-2.9)", "-2"},
  {"::echo_int(4294967297)", "1"},
  {"::echo_int(4294967295)", "-1"},
  {"::echo_int(-7)", "-7"},
  {"::echo_int(true)", WRONG},
  {"::echo_int(null)", WRONG},
  {"::echo_int(\"3\")", WRONG},
  // string: only strings, null too fails
  {"::echo_text(\"x y\")", "\"x y\""},
  {"::echo_text(null)", WRONG},
  {"::echo_text(3)", WRONG},
  {"::echo_text(::echo_text)", WRONG},
  {"::get_localized_text()", WRONG},
  // results are copied into the VM: the second call reuses the buffer the first wrote into
  {"::echo_text(\"first\") + ::echo_text(\"second\")", "\"firstsecond\""},
  {"::make_full_path(\"p\", \"1\") + \"|\" + ::make_full_path(\"q\", \"2\")", "\"p/1|q/2\""},
};

struct ArgumentRules : ScriptTest
{
  void SetUp() override
  {
    ScriptTest::SetUp();
    script::add_native_binder(bind_test_natives);
  }
  void TearDown() override
  {
    ScriptTest::TearDown();
    script::remove_native_binder(bind_test_natives);
  }
};
} // namespace

TEST_F(ArgumentRules, CallsAgainstResultsAndErrors)
{
  ASSERT_TRUE(open());
  for (const Case &c : CASES)
    EXPECT_EQ(eval(c.call), c.shown) << c.call;
}

TEST_F(ArgumentRules, AFailedCheckDoesNotCallTheNative)
{
  ASSERT_TRUE(open());
  native_calls = 0;
  EXPECT_EQ(eval("::count_call(1)"), WRONG);
  EXPECT_EQ(eval("::count_call()"), WRONG);
  EXPECT_EQ(native_calls, 0);
  EXPECT_EQ(eval("::count_call(\"x\")"), "null");
  EXPECT_EQ(native_calls, 1);
}

TEST_F(ArgumentRules, AnUncaughtArgumentErrorIsReportedByTheVmAndTheScriptGoesOn)
{
  ASSERT_TRUE(open("function bad() { ::set_project(5) }\n"));
  EXPECT_FALSE(script::run_function("bad"));
  EXPECT_GE(count_logged("Incorrect function argument"), 1);
  EXPECT_EQ(eval("::get_platform()"), "\"osx\"");
}

TEST_F(ArgumentRules, SaveFileWithoutContentLeavesAnEmptyFileAndFails)
{
  ASSERT_TRUE(open());
  const std::string path = dir.path() + "/out/none.txt";
  EXPECT_EQ(eval("::save_file(" + quoted(path) + ")"), "false");
  EXPECT_TRUE(exists(path));
  EXPECT_EQ(read_file(path), "");
}

TEST_F(ArgumentRules, NativesBoundAfterTheStartReplaceSlotsAndBindersRunOnce)
{
  ASSERT_TRUE(open());
  EXPECT_EQ(eval("::echo_int(5)"), "5");
  // the seam's later form: a native bound while the machine is open replaces one of its name
  script::bind_native(
    "echo_int", +[](int32_t x) -> int32_t { return x * 10; });
  EXPECT_EQ(eval("::echo_int(5)"), "50");
  script::add_native_binder(bind_test_natives); // already there: runs once per start
  close();
  ASSERT_TRUE(open());
  EXPECT_EQ(eval("::echo_int(5)"), "5");
}
