// The binding helpers every native binding uses: a native added by name with its parameter
// check and closure name, and the one argument error.
#include "bsplus_fixture.h"

#include <bsBinding.h>

#include <string>

using namespace bsplustest;

namespace
{
// Returns its number argument doubled; anything else is the argument error.
BSInteger twice(HBRINSELVM v)
{
  BSInteger n = 0;
  if (bs_gettype(v, 2) != OT_INTEGER || BS_FAILED(bs_getinteger(v, 2, &n)))
    return bsplus_bad_argument(v);
  bs_pushinteger(v, n * 2);
  return 1;
}

struct BindingTest : VMTest
{
  void SetUp() override
  {
    VMTest::SetUp();
    bs_pushroottable(v);
    bsplus_add_native(v, "twice", &twice, -2, nullptr); // at least one argument, any type
    bsplus_add_native(v, "twice_int", &twice, 2, ".i"); // exactly an integer
    bs_poptop(v);
  }
};
} // namespace

TEST_F(BindingTest, AddedNativesCheckTheirParametersAndNameTheirClosures)
{
  struct Case
  {
    const char *src;
    const char *expect;
  } cases[] = {
    {"print(twice(21))", "42"},
    {"print(twice(\"x\"))", "error: Incorrect function argument"},
    {"print(twice_int(4))", "8"},
    {"print(twice_int(4, 5))", "error: wrong number of parameters (3 passed, 2 required)"},
    {"print(twice_int(\"x\"))", "error: parameter 1 has an invalid type 'string' ; expected: 'integer'"},
    {"print(twice.getfuncinfos().name)", "twice"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(eval(c.src), c.expect) << c.src;
  EXPECT_STREQ(BSPLUS_BAD_ARGUMENT, "Incorrect function argument");
}
