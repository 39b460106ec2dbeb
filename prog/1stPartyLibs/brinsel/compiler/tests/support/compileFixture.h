#pragma once
// A VM to compile against, and compilation of source text held in memory with the error,
// its position and the resulting prototype.
#include <string>

#include <brinsel.h>
#include <bsfuncproto.h>
#include <bsobject.h>
#include <bsstate.h>
#include <bsvm.h>

struct CompileOutcome
{
  bool ok = false;
  std::string error;   // the VM's last error after a failure
  std::string handled; // what the compiler error handler received ("" when not called)
  std::string source;  // the source name it was given
  BSInteger line = -1;
  BSInteger column = -1;
  BSObjectPtr proto;

  const BSFunctionProto *main() const { return proto._type == OT_FUNCPROTO ? proto._val.proto : nullptr; }
  // The n-th nested prototype of the main function.
  const BSFunctionProto *nested(int n) const;
};

class CompileFixture
{
public:
  CompileFixture();
  ~CompileFixture();
  CompileFixture(const CompileFixture &) = delete;
  CompileFixture &operator=(const CompileFixture &) = delete;

  CompileOutcome compile(const std::string &src, const char *name = "test.brn", bool lineinfo = false);

  HBRINSELVM vm;
  BSSharedState *ss;
};

// Reads bytes of a text; the text itself must not hold a zero byte (that ends the source).
struct StringReader
{
  const std::string *text;
  size_t pos = 0;
  static BSInteger read(BSUserPointer up);
};
