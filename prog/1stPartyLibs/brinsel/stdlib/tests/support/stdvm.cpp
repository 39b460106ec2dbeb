#include <vxTempDir.h>
#include "stdvm.h"
#include <bsstdlib.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace
{
void append(std::string &to, const BSChar *fmt, va_list args)
{
  va_list copy;
  va_copy(copy, args);
  int n = vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0)
    return;
  std::string text(size_t(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), fmt, args);
  text.resize(size_t(n));
  to += text;
}

void print_out(HBRINSELVM v, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  append(((StdVM *)bs_getforeignptr(v))->out, fmt, args);
  va_end(args);
}

void print_err(HBRINSELVM v, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  append(((StdVM *)bs_getforeignptr(v))->err, fmt, args);
  va_end(args);
}
} // namespace

StdVM::StdVM()
{
  v = bs_open(1024);
  bs_setforeignptr(v, this);
  bs_setprintfunc(v, print_out, print_err);
  bsstd_seterrorhandlers(v);
  bs_pushroottable(v);
  bsstd_register_mathlib(v);
  bsstd_register_stringlib(v);
  bsstd_register_bloblib(v);
  bsstd_register_iolib(v);
  bsstd_register_systemlib(v);
  bs_poptop(v);
}

StdVM::~StdVM() { bs_close(v); }

bool StdVM::run(const std::string &source, const std::string &name)
{
  BSInteger top = bs_gettop(v);
  bool ok = BS_SUCCEEDED(bs_compilebuffer(v, source.data(), BSInteger(source.size()), name.c_str(), BSTrue));
  if (ok)
  {
    bs_pushroottable(v);
    ok = BS_SUCCEEDED(bs_call(v, 1, BSFalse, BSTrue));
  }
  bs_settop(v, top);
  return ok;
}

void StdVM::set_global(const char *name)
{
  bs_pushroottable(v);
  bs_pushstring(v, name, -1);
  bs_push(v, -3);
  bs_newslot(v, -3, BSFalse);
  bs_pop(v, 2);
}

std::string StdVM::last_error()
{
  bs_getlasterror(v);
  std::string msg = "<none>";
  if (bs_gettype(v, -1) == OT_STRING)
  {
    const BSChar *s;
    bs_getstring(v, -1, &s);
    msg = s;
  }
  bs_poptop(v);
  return msg;
}

std::string StdVM::eval(const std::string &expr)
{
  BSInteger top = bs_gettop(v);
  std::string source = "return " + expr;
  std::string result;
  if (BS_FAILED(bs_compilebuffer(v, source.data(), BSInteger(source.size()), "eval", BSFalse)))
    result = "<compile error: " + last_error() + ">";
  else
  {
    bs_pushroottable(v);
    if (BS_FAILED(bs_call(v, 1, BSTrue, BSFalse)))
      result = "<error: " + last_error() + ">";
    else if (BS_FAILED(bs_tostring(v, -1)))
      result = "<no text>";
    else
    {
      const BSChar *s;
      BSInteger len;
      bs_getstringandsize(v, -1, &s, &len);
      result.assign(s, size_t(len));
    }
  }
  bs_settop(v, top);
  return result;
}

std::string temp_dir()
{
  // one for the process, removed at its exit
  static VxTempDir dir;
  return dir.path();
}
