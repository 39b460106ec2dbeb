/*
 * Compiles source strings in a private VM for tests and gathers the result in one outcome object.
 * The error handler takes no user pointer, so it finds that outcome through a file-level pointer
 * set only while a compile runs.
 */
#include "compileFixture.h"

#include "internal/bsCompiler.h"

namespace
{
CompileOutcome *current = nullptr;

void record_error(HBRINSELVM, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column)
{
  if (!current)
    return;
  current->handled = desc;
  current->source = source;
  current->line = line;
  current->column = column;
}
} // namespace

BSInteger StringReader::read(BSUserPointer up)
{
  StringReader *r = (StringReader *)up;
  if (r->pos >= r->text->size())
    return 0;
  // Bytes come back unsigned, 0 to 255; a zero byte in the text looks the same as its end.
  return (unsigned char)(*r->text)[r->pos++];
}

const BSFunctionProto *CompileOutcome::nested(int n) const
{
  const BSFunctionProto *f = main();
  if (!f || n >= f->_nfunctions || f->_functions[n]._type != OT_FUNCPROTO)
    return nullptr;
  return f->_functions[n]._val.proto;
}

CompileFixture::CompileFixture()
{
  vm = bs_open(1024);
  ss = vm->_sharedstate;
  ss->_compilererrorhandler = record_error;
}

CompileFixture::~CompileFixture() { bs_close(vm); }

CompileOutcome CompileFixture::compile(const std::string &src, const char *name, bool lineinfo)
{
  CompileOutcome out;
  StringReader reader{&src};
  current = &out;
  // Cleared so that a message left by an earlier compile cannot be reported for this one.
  vm->_lasterror.Null();
  out.ok = Compile(vm, &StringReader::read, &reader, name, out.proto, true, lineinfo);
  current = nullptr;
  if (!out.ok && vm->_lasterror._type == OT_STRING)
    out.error = bs_stringval(vm->_lasterror);
  return out;
}
