#pragma once
// BrinselVM: the one script VM of the process, with the two objects that live as long as it
// (the root table and the class-type table of the binding glue). Main thread only; every
// operation works on the current VM. BrinselError is the binding layer's error record.
#include "brinselObject.h"

// The VM's last error as text ("unknown error" when it is not a string). The record keeps
// its own copy, so the VM stack is left as it was.
class BrinselError
{
public:
  BrinselError();
  const char *description() const { return desc; }

private:
  char desc[512];
};

class BrinselVM
{
public:
  // Init flag: leave out the standard library's math and string functions.
  static constexpr int INIT_NO_MATH_STRING = 8;

  static void Init(int flags);
  static void Shutdown(int flag);
  static HBRINSELVM GetVMPtr();
  static BrinselObject *GetRootTable();
  static BrinselObject *GetClassTypeTable();
  static void PushRootTable();
  static void ClearRootTable();

  static BrinselObject CreateTable();
  static BrinselObject CreateArray(BSInteger size);
  static BrinselObject CreateUserData(BSInteger size);
  // A new instance of the class without running its constructor; a non-class is fatal.
  static BrinselObject CreateInstance(const BrinselObject &cls);
  static BrinselObject CreateClosureObject(BSFUNCTION f);

  // Compiles NUL-terminated source; compile errors go to the VM's compiler error handler.
  static bool CompileBuffer(const char *text, BrinselObject &closure, const char *source_name);
  // Calls the closure with this (the root table when null); run-time errors go to the VM's
  // error handler.
  static bool RunScript(const BrinselObject &closure, BrinselObject &result, const BrinselObject *this_obj);

  // Binds a native function under the name in the table, class or instance on top of the
  // stack (which stays there). Type mask: null = only `this` (a table, class or instance);
  // "*" = no check; otherwise the parameters after that `this`.
  static BrinselObject CreateFunction(BSFUNCTION f, const char *name, const char *type_mask);
  static BrinselObject CreateFunctionInTable(const BrinselObject &table, BSFUNCTION f, const char *name,
    const char *type_mask);
  static BrinselObject CreateGlobalFunction(BSFUNCTION f, const char *name, const char *type_mask);

  static bool Poll() { return true; }
  // The default print and error function: standard output, one line per call.
  static void defaultPrint(HBRINSELVM v, const BSChar *fmt, ...) __attribute__((format(printf, 2, 3)));
};
