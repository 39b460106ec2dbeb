#pragma once
// Helpers of the C API tables: scripts compiled and run from a test, the last error read
// back, and native functions made from plain function pointers.
#include "bs_fixture.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <string>

// Appends the printf-style text of a print-function callback to a string.
inline void bs_test_append(std::string &to, const char *fmt, va_list args)
{
  char buf[16384];
  vsnprintf(buf, sizeof(buf), fmt, args);
  to += buf;
}
// A print-function callback writing into the string named.
#define BS_TEST_PRINTER(fn, target)           \
  void fn(HBRINSELVM, const BSChar *fmt, ...) \
  {                                           \
    va_list args;                             \
    va_start(args, fmt);                      \
    bs_test_append(target, fmt, args);        \
    va_end(args);                             \
  }

class BsApiTest : public BsVMTest
{
protected:
  // Compiles the source; the closure is pushed. False with the compile error.
  bool compile(const char *src, const char *name = "test")
  {
    return bs_compilebuffer(v, src, BSInteger(strlen(src)), name, BSFalse) == BS_OK;
  }
  // Runs the source with the root table as `this`; its result is pushed on success.
  BSRESULT run(const char *src, BSBool raiseerror = BSFalse)
  {
    if (!compile(src))
      return BS_ERROR;
    bs_pushroottable(v);
    BSRESULT r = bs_call(v, 1, BSTrue, raiseerror);
    bs_remove(v, r == BS_OK ? -2 : -1);
    return r;
  }
  // The last error as text ("<null>" for null, "<type>" for another value).
  std::string lastError()
  {
    bs_getlasterror(v);
    std::string s;
    const BSChar *t;
    if (bs_gettype(v, -1) == OT_NULL)
      s = "<null>";
    else if (bs_gettype(v, -1) == OT_STRING && bs_getstring(v, -1, &t) == BS_OK)
      s = t;
    else
      s = "<" + std::string(GetTypeName(bs_gettype(v, -1))) + ">";
    bs_poptop(v);
    return s;
  }
  void setError(const char *text) { bs_throwerror(v, text); }
  // The string form of the value at idx.
  std::string text(BSInteger idx)
  {
    if (bs_tostring(v, idx) != BS_OK)
      return "<tostring failed>";
    const BSChar *t;
    bs_getstring(v, -1, &t);
    std::string s = t;
    bs_poptop(v);
    return s;
  }
  BSInteger integer(BSInteger idx)
  {
    BSInteger i = -12345;
    EXPECT_EQ(bs_getinteger(v, idx, &i), BS_OK);
    return i;
  }
  // Sets the root slot name to the value on top (popped).
  void setRoot(const char *name)
  {
    bs_pushroottable(v);
    bs_pushstring(v, name, -1);
    bs_push(v, -3);
    ASSERT_EQ(bs_newslot(v, -3, BSFalse), BS_OK);
    bs_pop(v, 2);
  }
  // Pushes a native closure over f, named, with the parameter check and mask given.
  void pushNative(BSFUNCTION f, const char *name = nullptr, BSInteger check = 0, const char *mask = nullptr)
  {
    bs_newclosure(v, f, 0);
    if (name)
      bs_setnativeclosurename(v, -1, name);
    if (check || mask)
      bs_setparamscheck(v, check, mask);
  }
};
