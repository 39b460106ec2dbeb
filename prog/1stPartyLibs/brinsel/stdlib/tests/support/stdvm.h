#pragma once
// A VM with every module of the standard library in its root table and the default error
// handlers, whose print and error output the test reads back.
#include <brinsel.h>
#include <string>

struct StdVM
{
  HBRINSELVM v;
  std::string out, err;

  StdVM();
  ~StdVM();
  StdVM(const StdVM &) = delete;
  StdVM &operator=(const StdVM &) = delete;

  // Compiles and runs the source with the root table as this; false on a compile or run-time
  // error (reported through the handlers into err).
  bool run(const std::string &source, const std::string &name = "test.brn");
  // The source's value: "return <expr>" run, its result as text ("<error: ...>" on failure).
  std::string eval(const std::string &expr);
  std::string last_error();
  // Pops the value at the stack top into the root table as the slot name.
  void set_global(const char *name);
};

std::string temp_dir(); // a folder of this test process's own, made on first use
