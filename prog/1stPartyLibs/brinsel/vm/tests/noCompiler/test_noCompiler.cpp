// A program made of the VM without the compiler: it links, runs native calls into the base
// library, and compilestring fails as a script error the caller sees.
#include <brinsel.h>
#include <gtest/gtest.h>
#include <string>

#include "internal/bscompilerentry.h"

TEST(BsVmWithoutCompiler, CompileStringIsAScriptError)
{
  EXPECT_FALSE(bs_compiler_present());
  HBRINSELVM v = bs_open(1024);
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(bs_register_baselib(v), BS_OK);

  struct Case
  {
    const char *function;
    const char *argument;
    bool ok;
  };
  const Case cases[] = {
    {"type", "text", true}, // the base library itself works
    {"compilestring", "return 1", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.function);
    BSInteger top = bs_gettop(v);
    bs_pushroottable(v);
    bs_pushstring(v, c.function, -1);
    ASSERT_EQ(bs_get(v, -2), BS_OK);
    bs_pushroottable(v);
    bs_pushstring(v, c.argument, -1);
    EXPECT_EQ(bs_call(v, 2, BSTrue, BSFalse), c.ok ? BS_OK : BS_ERROR);
    if (!c.ok)
    {
      bs_getlasterror(v);
      const BSChar *msg = nullptr;
      ASSERT_EQ(bs_getstring(v, -1, &msg), BS_OK);
      EXPECT_EQ(std::string(msg), "compilestring: this program has no compiler");
    }
    bs_settop(v, top);
  }
  bs_close(v);
}
