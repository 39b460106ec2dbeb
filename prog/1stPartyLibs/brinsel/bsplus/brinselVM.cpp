// The process's script VM: opening and closing, the root and class-type tables, compiling
// and running buffers, and native functions bound under a name with a parameter check.
#include "brinselVM.h"
#include "bsplus.h"
#include <bsstdaux.h>
#include <bsstdmath.h>
#include <bsstdstring.h>
#include <debug/vx_fatal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
// These three are set between Init and Shutdown and null outside. The tables are heap handles so
// that Shutdown can release them while the VM still exists, not at process exit.
HBRINSELVM current_vm = nullptr;
BrinselObject *root_table = nullptr;
BrinselObject *class_type_table = nullptr;
} // namespace

BrinselError::BrinselError()
{
  // This text stays when there is no VM or the last error is not a string.
  snprintf(desc, sizeof(desc), "unknown error");
  HBRINSELVM v = current_vm;
  if (!v)
    return;
  bs_getlasterror(v);
  const BSChar *s = nullptr;
  // The message goes through "%s", so percent signs in it are not read as formats; a long one is
  // cut to fit desc.
  if (BS_SUCCEEDED(bs_getstring(v, -1, &s)) && s)
    snprintf(desc, sizeof(desc), "%s", s);
  bs_poptop(v);
}

void BrinselVM::Init(int flags)
{
  // Must be set before the handles below are filled, since setFromStack finds the VM through
  // GetVMPtr.
  current_vm = bs_open(1024);
  HBRINSELVM v = current_vm;
  bs_setprintfunc(v, defaultPrint, defaultPrint);
  // The root table stays on top while the libraries register, so that -1 is still the root when
  // its handle is taken.
  bs_pushroottable(v);
  if (!(flags & INIT_NO_MATH_STRING))
  {
    bsstd_register_mathlib(v);
    bsstd_register_stringlib(v);
  }
  bsstd_seterrorhandlers(v);
  root_table = new BrinselObject();
  root_table->setFromStack(-1);
  bs_newtable(v);
  class_type_table = new BrinselObject();
  class_type_table->setFromStack(-1);
  bs_pop(v, 2);
}

void BrinselVM::Shutdown(int)
{
  HBRINSELVM v = current_vm;
  if (!v)
    return;
  // The order matters: views and handles are released while current_vm is still set, because their
  // release goes through it. It is cleared before bs_close, so handles destroyed during or after
  // the close no longer touch the VM.
  ClearRootTable();
  bsplus_release_views();
  delete root_table;
  delete class_type_table;
  root_table = class_type_table = nullptr;
  current_vm = nullptr;
  bs_close(v);
}

HBRINSELVM BrinselVM::GetVMPtr() { return current_vm; }
BrinselObject *BrinselVM::GetRootTable() { return root_table; }
BrinselObject *BrinselVM::GetClassTypeTable() { return class_type_table; }

void BrinselVM::PushRootTable() { bs_pushroottable(current_vm); }

void BrinselVM::ClearRootTable()
{
  bs_pushnull(current_vm);
  bs_setroottable(current_vm);
}

namespace
{
// Runs make (which pushes one value) and takes the value into a handle.
template <typename Make>
BrinselObject made(Make make)
{
  BrinselObject r;
  make(current_vm);
  // The reference is taken before the pop, which could otherwise free a value that only the stack
  // holds.
  r.setFromStack(-1);
  bs_poptop(current_vm);
  return r;
}
} // namespace

BrinselObject BrinselVM::CreateTable()
{
  return made([](HBRINSELVM v) { bs_newtable(v); });
}
BrinselObject BrinselVM::CreateArray(BSInteger size)
{
  return made([&](HBRINSELVM v) { bs_newarray(v, size); });
}

BrinselObject BrinselVM::CreateUserData(BSInteger size)
{
  return made([&](HBRINSELVM v) { bs_newuserdata(v, BSUnsignedInteger(size < 0 ? 0 : size)); });
}

BrinselObject BrinselVM::CreateInstance(const BrinselObject &cls)
{
  HBRINSELVM v = current_vm;
  BSInteger top = bs_gettop(v);
  bs_pushobject(v, cls.handle());
  if (cls.getType() != OT_CLASS || BS_FAILED(bs_createinstance(v, -1)))
  {
    // The stack is restored before the fatal report.
    bs_settop(v, top);
    VX_FATAL("%s", "exception: BrinselError()");
  }
  BrinselObject r;
  r.setFromStack(-1);
  bs_settop(v, top);
  return r;
}

BrinselObject BrinselVM::CreateClosureObject(BSFUNCTION f)
{
  return made([&](HBRINSELVM v) { bs_newclosure(v, f, 0); });
}

bool BrinselVM::CompileBuffer(const char *text, BrinselObject &closure, const char *source_name)
{
  HBRINSELVM v = current_vm;
  // On failure the closure handle keeps its earlier value.
  if (BS_FAILED(bs_compilebuffer(v, text, BSInteger(strlen(text)), source_name, BSTrue)))
    return false;
  closure.setFromStack(-1);
  bs_poptop(v);
  return true;
}

bool BrinselVM::RunScript(const BrinselObject &closure, BrinselObject &result, const BrinselObject *this_obj)
{
  HBRINSELVM v = current_vm;
  bs_pushobject(v, closure.handle());
  if (this_obj)
    bs_pushobject(v, this_obj->handle());
  else
    bs_pushroottable(v);
  // The single argument is the call's this. The closure stays below the result, so success pops
  // two values and failure one.
  if (BS_FAILED(bs_call(v, 1, BSTrue, BSTrue)))
  {
    bs_poptop(v);
    return false;
  }
  result.setFromStack(-1);
  bs_pop(v, 2);
  return true;
}

BrinselObject BrinselVM::CreateFunction(BSFUNCTION f, const char *name, const char *type_mask)
{
  HBRINSELVM v = current_vm;
  // The target table must be on top on entry; the name and closure pushed over it put it at -3 for
  // bs_newslot, which consumes both.
  bs_pushstring(v, name, -1);
  bs_newclosure(v, f, 0);
  BrinselObject fn;
  fn.setFromStack(-1);
  bs_setnativeclosurename(v, -1, name);
  // Three cases: a null mask checks only this, a mask starting with '*' sets no check, and any
  // other is appended to the part for this, so ".s" becomes "t|y|x.s".
  if (!type_mask)
    bs_setparamscheck(v, BS_MATCHTYPEMASKSTRING, "t|y|x");
  else if (type_mask[0] != '*')
  {
    char mask[64];
    // The fixed part takes 5 characters, so 58 more fit with the terminator; 59 make snprintf
    // return 64 and end in the fatal report.
    if (snprintf(mask, sizeof(mask), "t|y|x%s", type_mask) >= int(sizeof(mask)))
      VX_FATAL("%s", "exception: BrinselError(_T(\"CreateFunction: typeMask string too long.\"))");
    bs_setparamscheck(v, BS_MATCHTYPEMASKSTRING, mask);
  }
  bs_newslot(v, -3, BSFalse);
  return fn;
}

BrinselObject BrinselVM::CreateFunctionInTable(const BrinselObject &table, BSFUNCTION f, const char *name,
  const char *type_mask)
{
  // Puts the table where CreateFunction expects it; the pop afterwards balances this push.
  bs_pushobject(current_vm, table.handle());
  BrinselObject fn = CreateFunction(f, name, type_mask);
  bs_poptop(current_vm);
  return fn;
}

BrinselObject BrinselVM::CreateGlobalFunction(BSFUNCTION f, const char *name, const char *type_mask)
{
  bs_pushroottable(current_vm);
  BrinselObject fn = CreateFunction(f, name, type_mask);
  bs_poptop(current_vm);
  return fn;
}

void BrinselVM::defaultPrint(HBRINSELVM, const BSChar *fmt, ...)
{
  static char buffer[2048];
  va_list args;
  va_start(args, fmt);
  // Output beyond 2047 characters is cut; the newline is added separately, so even a cut line ends
  // properly.
  vsnprintf(buffer, sizeof(buffer), fmt, args);
  va_end(args);
  fputs(buffer, stdout);
  fputc('\n', stdout);
}
