// Debug information of the call stack (which function runs at a level, its source and line,
// its live variables) and the standard run-time error messages with the printed form of a
// value they use.
#include "internal/bsapi.h"
#include <stdio.h>
#include <string.h>

namespace
{
// The frame of a level: 0 is the innermost one.
CallInfo *frame_at(HBRINSELVM v, BSInteger level)
{
  if (level < 0 || level >= v->_callsstacksize)
    return nullptr;
  // Records are stored outermost first, so with three frames level 0 is record 2 and level 2 is
  // record 0.
  return &v->_callsstack[v->_callsstacksize - level - 1];
}

// The pointer is lent by the string object and lasts only as long as that string does.
const BSChar *string_or(const HBSOBJECT &o, const BSChar *fallback)
{
  return o._type == OT_STRING ? bs_stringval(o) : fallback;
}
} // namespace

BSRESULT bs_stackinfos(HBRINSELVM v, BSInteger level, BSStackInfos *si)
{
  CallInfo *ci = frame_at(v, level);
  if (!ci)
    return BS_ERROR;
  si->funcname = nullptr;
  si->source = nullptr;
  si->line = 0;
  switch (ci->_closure._type)
  {
    case OT_NATIVECLOSURE:
      si->source = "NATIVE";
      si->funcname = string_or(bs_nativeclosure(ci->_closure)->_name, "unknown");
      si->line = -1;
      break;
    case OT_CLOSURE:
    {
      BSFunctionProto *f = bs_closure(ci->_closure)->_function;
      si->funcname = string_or(f->_name, nullptr);
      si->source = string_or(f->_sourcename, nullptr);
      // The line comes from the frame's saved instruction pointer, not from the execute loop's
      // local copy.
      si->line = f->GetLine(ci->_ip);
      break;
    }
    default: break;
  }
  return BS_OK;
}

BSRESULT bs_getfunctioninfo(HBRINSELVM v, BSInteger level, BSFunctionInfo *fi)
{
  CallInfo *ci = frame_at(v, level);
  if (!ci || ci->_closure._type != OT_CLOSURE)
  {
    v->Raise_Error("the object is not a closure");
    return BS_ERROR;
  }
  BSFunctionProto *f = bs_closure(ci->_closure)->_function;
  fi->funcid = f;
  fi->name = string_or(f->_name, "unknown");
  fi->source = string_or(f->_sourcename, "unknown");
  fi->line = f->_nlineinfos > 0 ? f->_lineinfos[0].line : 0;
  return BS_OK;
}

const BSChar *bs_getlocal(HBRINSELVM v, BSInteger level, BSUnsignedInteger idx)
{
  CallInfo *ci = frame_at(v, level);
  if (!ci || ci->_closure._type != OT_CLOSURE)
    return nullptr;
  // Each record holds the distance from its caller's base to its own, so the base of an outer
  // level is found by walking inward-out. With the base at 40 and distances 12 and 8, level 2
  // starts at 20.
  BSInteger stackbase = v->_stackbase;
  for (BSInteger l = 0; l < level; l++)
    stackbase -= v->_callsstack[v->_callsstacksize - l - 1]._prevstkbase;
  BSClosure *c = bs_closure(ci->_closure);
  BSFunctionProto *f = c->_function;
  // Indices count the captured variables first and the locals after them: with two captured ones,
  // idx 3 means local 1. The value is pushed and its name returned.
  if (BSUnsignedInteger(f->_noutervalues) > idx)
  {
    const BSObjectPtr &o = c->_outers[idx];
    bs_api_push(v, o._type == OT_OUTER ? *bs_outer(o)->_slot : o);
    return string_or(f->_outervalues[idx].name, nullptr);
  }
  idx -= BSUnsignedInteger(f->_noutervalues);
  // The saved pointer already stands past the running instruction, hence the minus one; a frame
  // that has run nothing yet is clamped to 0.
  BSInteger pc = f->CodeIndex(ci->_ip) - 1;
  if (pc < 0)
    pc = 0;
  return f->GetLocal(v, BSUnsignedInteger(stackbase), idx, BSUnsignedInteger(pc));
}

// A string comes back as itself, uncut, so callers limit its length in their format. Types other
// than strings and numbers print as their type name.
BSObjectPtr BSVM::PrintObjVal(const HBSOBJECT &o)
{
  BSChar buf[51];
  switch (o._type)
  {
    case OT_STRING: return BSObjectPtr(o);
    case OT_INTEGER:
      snprintf(buf, sizeof(buf), "%lld", (long long)o._val.integer);
      return BSObjectPtr(BSString::Create(_sharedstate, buf));
    case OT_FLOAT:
      snprintf(buf, sizeof(buf), "%.14g", double(o._val.flt));
      return BSObjectPtr(BSString::Create(_sharedstate, buf));
    default: return BSObjectPtr(BSString::Create(_sharedstate, bs_type_name(o)));
  }
}

void BSVM::Raise_IdxError(const HBSOBJECT &key)
{
  BSObjectPtr k = PrintObjVal(key);
  Raise_Error("the index '%.50s' does not exist", bs_stringval(k));
}

void BSVM::Raise_CompareError(const HBSOBJECT &a, const HBSOBJECT &b)
{
  // The handles keep both texts alive while they are formatted. Two texts of 50 characters make a
  // message of 128, within the 137 that Raise_Error allows for this format.
  BSObjectPtr x = PrintObjVal(a), y = PrintObjVal(b);
  Raise_Error("comparison between '%.50s' and '%.50s'", bs_stringval(x), bs_stringval(y));
}

void BSVM::Raise_ParamTypeError(BSInteger nparam, BSInteger typemask, BSInteger type)
{
  // Type bits 0 to 15 name the expected types; higher bits are not listed.
  BSChar expected[256];
  size_t len = 0;
  expected[0] = 0;
  for (int i = 0; i < 16; i++)
  {
    BSInteger bit = BSInteger(1) << i;
    if (!(typemask & bit))
      continue;
    const BSChar *name = GetTypeName(BSObjectType(bit));
    if (!name)
      continue;
    // Names after the first get a "|" in front. A name that does not fit ends the list, and
    // snprintf has still terminated the buffer.
    int n = snprintf(expected + len, sizeof(expected) - len, len ? "|%s" : "%s", name);
    if (n < 0 || size_t(n) >= sizeof(expected) - len)
      break;
    len += size_t(n);
  }
  Raise_Error("parameter %d has an invalid type '%s' ; expected: '%s'", int(nparam), bs_type_name(BSObjectType(type)),
    expected);
}
