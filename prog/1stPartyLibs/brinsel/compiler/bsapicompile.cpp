// The C API's compile entry points. They live with the compiler, above the VM, so a VM that
// only loads closure streams links without the compiler.
#include "internal/bsCompiler.h"

#include <bsinterp.h>

// Named by the compiler library's link options, so every program that links the compiler
// keeps this file, and the VM's compilestring finds bs_compilebuffer.
extern "C" void bs_compiler_link_anchor() {}

namespace
{
struct BufState
{
  const BSChar *buf;
  BSInteger ptr;
  BSInteger size;
};

// The next byte sign-extended, 0 at the end.
BSInteger buf_lexfeed(BSUserPointer file)
{
  BufState *buf = static_cast<BufState *>(file);
  if (buf->ptr >= buf->size)
    return 0;
  return BSInteger(int8_t(buf->buf[buf->ptr++]));
}
} // namespace

BSRESULT bs_compile(HBRINSELVM v, BSLEXREADFUNC read, BSUserPointer p, const BSChar *sourcename, BSBool raiseerror)
{
  BSObjectPtr proto;
  if (!Compile(v, read, p, sourcename, proto, raiseerror != 0, v->_sharedstate->_debuginfo))
    return BS_ERROR;
  if (v->_roottable._type != OT_TABLE)
    return bs_throwerror(v, "cannot compile without a root table");
  BSWeakRef *root = bs_table(v->_roottable)->GetWeakRef(v->_sharedstate->_pools, OT_TABLE);
  bs_pushobject(v, BSObjectPtr(BSClosure::Create(v->_sharedstate, bs_funcproto(proto), root)));
  return BS_OK;
}

BSRESULT bs_compilebuffer(HBRINSELVM v, const BSChar *s, BSInteger size, const BSChar *sourcename, BSBool raiseerror)
{
  BufState buf{s, 0, size};
  return bs_compile(v, buf_lexfeed, &buf, sourcename, raiseerror);
}
