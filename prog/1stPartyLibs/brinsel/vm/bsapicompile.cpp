// The C API's compile entry points. They reach the compiler, which lives in its own
// library above the VM, so they sit in a file of their own: a program that never compiles
// links without it.
#include "bsinterp.h"

// The compiler's entry (the compiler library defines it).
bool Compile(BSVM *vm, BSLEXREADFUNC rg, BSUserPointer up, const BSChar *sourcename, BSObjectPtr &out, bool raiseerror,
  bool lineinfo);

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
