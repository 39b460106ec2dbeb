// The closure stream: a closure's prototype written field by field as the machine holds
// it (little-endian), between a head and a tail tag. Reading trusts none of the stream's
// counts: arrays are read into growing buffers as their bytes arrive, the prototype is
// made from what was actually read, and its code is checked before it is handed out.
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsstate.h"
#include "bsstring.h"
#include "bstable.h"
#include "bsvm.h"
#include <string.h>

namespace
{
// ERR_READ is raised when the callback delivers fewer bytes than asked for; ERR_CORRUPT when the
// bytes arrived but cannot be right, such as a wrong tag, a negative count or a refused prototype.
const char *const ERR_CORRUPT = "invalid or corrupted closure stream";
const char *const ERR_READ = "io error, read function failure, the origin stream could be corrupted/trucated";

// Blocks up to this size are read with one call; larger ones in steps of it, so a lying
// count costs at most one step of memory beyond the bytes really there.
constexpr BSInteger READ_STEP = 1 << 20;
// Nested functions deeper than this are taken as a hostile stream.
constexpr int MAX_NESTING = 200;

// Its methods answer false with the error already raised, so callers chain them with && and simply
// return false at the first failure.
struct Writer
{
  BSVM *v;
  BSUserPointer up;
  BSWRITEFUNC write;

  bool bytes(const void *p, BSInteger size)
  {
    // A partial write counts as a failure and is not resumed. A size of zero is passed on as well,
    // so for an empty block the callback has to answer 0.
    if (write(up, const_cast<void *>(p), size) != size)
    {
      v->Raise_Error("io error (write function failure)");
      return false;
    }
    return true;
  }
  bool u32(uint32_t x) { return bytes(&x, 4); }
  bool i64(BSInteger x) { return bytes(&x, 8); }
  bool part() { return u32(BS_CLOSURESTREAM_PART); }
  bool object(const HBSOBJECT &o) { return WriteObject(v, up, write, o); }
};

struct Reader
{
  BSVM *v;
  BSUserPointer up;
  BSREADFUNC read;

  bool bytes(void *p, BSInteger size)
  {
    // An empty read succeeds without calling the callback, unlike an empty write.
    if (size == 0)
      return true;
    if (read(up, p, size) != size)
    {
      v->Raise_Error(ERR_READ);
      return false;
    }
    return true;
  }
  bool u32(uint32_t &x) { return bytes(&x, 4); }
  bool i64(BSInteger &x) { return bytes(&x, 8); }
  bool tag(uint32_t expected)
  {
    uint32_t t;
    if (!u32(t))
      return false;
    if (t != expected)
      return corrupt();
    return true;
  }
  bool part() { return tag(BS_CLOSURESTREAM_PART); }
  // Refuses negative counts only. A count that is too large shows itself later, when the loop that
  // uses it runs out of bytes.
  bool count(BSInteger &n)
  {
    if (!i64(n))
      return false;
    return n >= 0 || corrupt();
  }
  // Returns false so that callers can raise the error and leave in one expression, as in `return
  // r.corrupt()`.
  bool corrupt()
  {
    v->Raise_Error(ERR_CORRUPT);
    return false;
  }
  // n plain elements, appended to out as they arrive.
  template <class T>
  bool array(BSVector<T> &out, BSInteger n)
  {
    // The step in elements. For 8-byte integers it is 131072, so 300000 of them arrive as 131072,
    // 131072 and 37856.
    const BSInteger step = READ_STEP / BSInteger(sizeof(T));
    BSInteger done = 0;
    while (done < n)
    {
      BSInteger k = n - done < step ? n - done : step;
      BSUnsignedInteger want = BSUnsignedInteger(done + k);
      // Growing to at least double the capacity keeps the copying of earlier elements linear in
      // the total, however many steps a long array takes.
      if (want > out.capacity())
        out.reserve(want > 2 * out.capacity() ? want : 2 * out.capacity());
      // The elements are overwritten bytewise straight after the resize, so T has to be plain
      // data; handles such as BSObjectPtr go through ReadObject instead.
      out.resize(want);
      if (!bytes(&out[BSUnsignedInteger(done)], k * BSInteger(sizeof(T))))
        return false;
      done += k;
    }
    return true;
  }
};

// The prototype's fields as read, before the prototype exists.
struct ProtoParts
{
  BSObjectPtr sourcename, name;
  BSUnsignedInteger features = 0;
  BSObjectPtrVec literals, parameters, functions;
  BSVector<BSOuterVar> outers;
  BSVector<BSLocalVarInfo> locals;
  BSVector<BSLineInfo> lines;
  BSVector<BSInteger> defaults;
  BSVector<BSInstruction> code;
  BSInteger stacksize = 0, varparams = 0;
  uint8_t generator = 0;

  explicit ProtoParts(BSAllocPools *p) :
    literals(p), parameters(p), functions(p), outers(p), locals(p), lines(p), defaults(p), code(p)
  {}
};

// Declared ahead because read_parts and load_proto call each other, once for each level of nested
// functions.
bool load_proto(Reader &r, int depth, BSObjectPtr &ret);

// Reads the fields in exactly the order BSFunctionProto::Save writes them, so a change to one has
// to be made in the other. On failure p is left partly filled and its owner drops it.
bool read_parts(Reader &r, int depth, ProtoParts &p)
{
  if (!r.part() || !ReadObject(r.v, r.up, r.read, p.sourcename) || !ReadObject(r.v, r.up, r.read, p.name) || !r.part())
    return false;
  BSInteger nliterals, nparameters, nouters, nlocals, nlines, ndefaults, ninstructions, nfunctions;
  BSInteger features;
  // The feature bits are read without the sign check of count, since they are a set of flags and
  // not a size.
  if (!r.i64(features) || !r.count(nliterals) || !r.count(nparameters) || !r.count(nouters) || !r.count(nlocals) ||
      !r.count(nlines) || !r.count(ndefaults) || !r.count(ninstructions) || !r.count(nfunctions))
    return false;
  p.features = BSUnsignedInteger(features);

  if (!r.part())
    return false;
  // The new element is read in place. Each object takes at least the four bytes of its type tag,
  // so the vector cannot outgrow the stream by more than one element.
  for (BSInteger i = 0; i < nliterals; i++)
    if (!ReadObject(r.v, r.up, r.read, p.literals.push_back(BSObjectPtr())))
      return false;
  if (!r.part())
    return false;
  for (BSInteger i = 0; i < nparameters; i++)
    if (!ReadObject(r.v, r.up, r.read, p.parameters.push_back(BSObjectPtr())))
      return false;
  if (!r.part())
    return false;
  for (BSInteger i = 0; i < nouters; i++)
  {
    BSOuterVar &o = p.outers.push_back(BSOuterVar());
    BSInteger kind;
    if (!r.i64(kind))
      return false;
    // The kind travels as a 64-bit integer, and only its low 32 bits are kept.
    o.type = BSOuterType(uint32_t(BSUnsignedInteger(kind) & 0xFFFFFFFFu));
    if (!ReadObject(r.v, r.up, r.read, o.src) || !ReadObject(r.v, r.up, r.read, o.name))
      return false;
  }
  if (!r.part())
    return false;
  for (BSInteger i = 0; i < nlocals; i++)
  {
    BSLocalVarInfo &l = p.locals.push_back(BSLocalVarInfo());
    BSInteger pos, start, end;
    if (!ReadObject(r.v, r.up, r.read, l.name) || !r.i64(pos) || !r.i64(start) || !r.i64(end))
      return false;
    l.pos = BSUnsignedInteger(pos);
    l.start_op = BSUnsignedInteger(start);
    l.end_op = BSUnsignedInteger(end);
  }
  // These three arrays are raw images of their structs, so the memory layout of BSLineInfo and
  // BSInstruction is part of the stream format.
  if (!r.part() || !r.array(p.lines, nlines) || !r.part() || !r.array(p.defaults, ndefaults) || !r.part() ||
      !r.array(p.code, ninstructions) || !r.part())
    return false;
  for (BSInteger i = 0; i < nfunctions; i++)
    if (!load_proto(r, depth + 1, p.functions.push_back(BSObjectPtr())))
      return false;
  return r.i64(p.stacksize) && r.bytes(&p.generator, 1) && r.i64(p.varparams);
}

template <class T>
void move_into(T *dst, BSVector<T> &src)
{
  for (BSUnsignedInteger i = 0; i < src.size(); i++)
    dst[i] = static_cast<T &&>(src[i]);
}

// The root function has depth 0, so depths up to 200 load and 201 is refused before any of its
// fields are read. ret is assigned only once the prototype has passed its check.
bool load_proto(Reader &r, int depth, BSObjectPtr &ret)
{
  if (depth > MAX_NESTING)
    return r.corrupt();
  BSSharedState *ss = r.v->_sharedstate;
  ProtoParts p(ss->_pools);
  if (!read_parts(r, depth, p))
    return false;

  // Create takes the sizes in another order than the stream stores them: here code comes first and
  // functions stand before outers. Mixing up the two orders would size the arrays wrongly.
  BSFunctionProto *f = BSFunctionProto::Create(ss, p.features, BSInteger(p.code.size()), BSInteger(p.literals.size()),
    BSInteger(p.parameters.size()), BSInteger(p.functions.size()), BSInteger(p.outers.size()), BSInteger(p.lines.size()),
    BSInteger(p.locals.size()), BSInteger(p.defaults.size()));
  BSObjectPtr holder(f); // released if the checks refuse it
  f->_sourcename = p.sourcename;
  f->_sourcefile = r.v->InternSourceName(p.sourcename._type == OT_STRING ? bs_stringval(p.sourcename) : nullptr);
  f->_name = p.name;
  move_into(f->_literals, p.literals);
  move_into(f->_parameters, p.parameters);
  move_into(f->_functions, p.functions);
  move_into(f->_outervalues, p.outers);
  move_into(f->_localvarinfos, p.locals);
  // The copies are skipped for empty vectors, so memcpy is not handed the data pointer of a vector
  // that may hold no buffer.
  if (p.lines.size())
    memcpy((void *)f->_lineinfos, p.lines._data, sizeof(BSLineInfo) * p.lines.size());
  if (p.defaults.size())
    memcpy((void *)f->_defaultparams, p.defaults._data, sizeof(BSInteger) * p.defaults.size());
  if (p.code.size())
    memcpy((void *)f->_instructions, p.code._data, sizeof(BSInstruction) * p.code.size());
  f->_stacksize = p.stacksize;
  f->_bgenerator = p.generator != 0;
  f->_varparams = p.varparams;
  // The check needs the whole prototype, so it comes after the last field. Nested functions have
  // already passed their own check, because each came out of load_proto.
  if (!CheckFunctionProto(f))
    return r.corrupt();
  ret = static_cast<BSObjectPtr &&>(holder);
  return true;
}

// Only chooses the error text in ReadObject: a real type that has no stream form is named in the
// message, any other tag means a corrupted stream.
bool exact_type_tag(uint32_t t)
{
  switch (t)
  {
    case OT_NULL:
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL:
    case OT_STRING:
    case OT_TABLE:
    case OT_ARRAY:
    case OT_USERDATA:
    case OT_CLOSURE:
    case OT_NATIVECLOSURE:
    case OT_GENERATOR:
    case OT_USERPOINTER:
    case OT_THREAD:
    case OT_FUNCPROTO:
    case OT_CLASS:
    case OT_INSTANCE:
    case OT_WEAKREF:
    case OT_OUTER: return true;
    default: return false;
  }
}
} // namespace

// An object is a 4-byte type tag and its payload: nothing for null, 8 bytes for a bool or integer,
// 4 for a float, a length and the characters for a string. "abc" takes 4 + 8 + 3 = 15 bytes,
// without a terminator.
bool WriteObject(BSVM *v, BSUserPointer up, BSWRITEFUNC write, const HBSOBJECT &o)
{
  Writer w{v, up, write};
  switch (o._type)
  {
    case OT_NULL: return w.u32(o._type);
    case OT_BOOL:
    case OT_INTEGER: return w.u32(o._type) && w.i64(o._val.integer);
    case OT_FLOAT: return w.u32(o._type) && w.bytes(&o._val.flt, 4);
    case OT_STRING: return w.u32(o._type) && w.i64(bs_string(o)->_len) && w.bytes(bs_stringval(o), bs_string(o)->_len);
    default: v->Raise_Error("cannot serialize a %s", GetTypeName(o)); return false;
  }
}

bool ReadObject(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &o)
{
  Reader r{v, up, read};
  uint32_t t;
  if (!r.u32(t))
    return false;
  switch (t)
  {
    case OT_NULL: o.Null(); return true;
    case OT_BOOL:
    case OT_INTEGER:
    {
      BSInteger x;
      if (!r.i64(x))
        return false;
      // Any nonzero payload becomes true, so a loaded bool holds exactly 0 or 1.
      if (t == OT_BOOL)
        o = x != 0;
      else
        o = x;
      return true;
    }
    case OT_FLOAT:
    {
      BSFloat f;
      if (!r.bytes(&f, 4))
        return false;
      o = f;
      return true;
    }
    case OT_STRING:
    {
      BSInteger len;
      if (!r.i64(len))
        return false;
      if (len < 0)
        return r.corrupt();
      BSSharedState *ss = v->_sharedstate;
      // The text gathers in the shared scratch pad, which has to keep its earlier bytes as it
      // grows. A length of 2500000 asks for 1048576, then 2097152, then 2500000 bytes, each time
      // only after the previous step was really read.
      for (BSInteger done = 0; done < len;)
      {
        BSInteger k = len - done < READ_STEP ? len - done : READ_STEP;
        BSChar *pad = ss->GetScratchPad(done + k);
        if (!r.bytes(pad + done, k))
          return false;
        done += k;
      }
      o = BSString::Create(ss, len ? ss->GetScratchPad(0) : "", len);
      return true;
    }
    default:
      if (exact_type_tag(t))
        v->Raise_Error("cannot serialize a %s", GetTypeName(BSObjectType(t)));
      else
        r.corrupt();
      return false;
  }
}

bool BSFunctionProto::Save(BSVM *v, BSUserPointer up, BSWRITEFUNC write)
{
  Writer w{v, up, write};
  if (!w.part() || !w.object(_sourcename) || !w.object(_name) || !w.part())
    return false;
  if (!w.i64(BSInteger(lang_features)) || !w.i64(_nliterals) || !w.i64(_nparameters) || !w.i64(_noutervalues) ||
      !w.i64(_nlocalvarinfos) || !w.i64(_nlineinfos) || !w.i64(_ndefaultparams) || !w.i64(_ninstructions) ||
      !w.i64(_nfunctions))
    return false;
  if (!w.part())
    return false;
  for (BSInteger i = 0; i < _nliterals; i++)
    if (!w.object(_literals[i]))
      return false;
  if (!w.part())
    return false;
  for (BSInteger i = 0; i < _nparameters; i++)
    if (!w.object(_parameters[i]))
      return false;
  if (!w.part())
    return false;
  for (BSInteger i = 0; i < _noutervalues; i++)
    if (!w.i64(BSInteger(_outervalues[i].type)) || !w.object(_outervalues[i].src) || !w.object(_outervalues[i].name))
      return false;
  if (!w.part())
    return false;
  for (BSInteger i = 0; i < _nlocalvarinfos; i++)
  {
    const BSLocalVarInfo &l = _localvarinfos[i];
    if (!w.object(l.name) || !w.i64(BSInteger(l.pos)) || !w.i64(BSInteger(l.start_op)) || !w.i64(BSInteger(l.end_op)))
      return false;
  }
  if (!w.part() || !w.bytes(_lineinfos, BSInteger(sizeof(BSLineInfo)) * _nlineinfos) || !w.part() ||
      !w.bytes(_defaultparams, BSInteger(sizeof(BSInteger)) * _ndefaultparams) || !w.part() ||
      !w.bytes(_instructions, BSInteger(sizeof(BSInstruction)) * _ninstructions) || !w.part())
    return false;
  // Each nested prototype is written whole inside its parent, before the parent's last three
  // fields.
  for (BSInteger i = 0; i < _nfunctions; i++)
    if (!bs_funcproto(_functions[i])->Save(v, up, write))
      return false;
  uint8_t gen = _bgenerator ? 1 : 0;
  return w.i64(_stacksize) && w.bytes(&gen, 1) && w.i64(_varparams);
}

bool BSFunctionProto::Load(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &ret)
{
  Reader r{v, up, read};
  return load_proto(r, 0, ret);
}

bool BSClosure::Save(BSVM *v, BSUserPointer up, BSWRITEFUNC write)
{
  Writer w{v, up, write};
  // Only the prototype is written. The closure's bound environment, default values and captured
  // variables do not go into the stream.
  return w.u32(BS_CLOSURESTREAM_HEAD) && w.u32(sizeof(BSChar)) && w.u32(sizeof(BSInteger)) && w.u32(sizeof(BSFloat)) &&
         _function->Save(v, up, write) && w.u32(BS_CLOSURESTREAM_TAIL);
}

bool BSClosure::Load(BSVM *v, BSUserPointer up, BSREADFUNC read, BSObjectPtr &ret)
{
  Reader r{v, up, read};
  // The three sizes must equal those of the running build, since integers, floats and raw arrays
  // are read without conversion.
  if (!r.tag(BS_CLOSURESTREAM_HEAD) || !r.tag(sizeof(BSChar)) || !r.tag(sizeof(BSInteger)) || !r.tag(sizeof(BSFloat)))
    return false;
  BSObjectPtr proto;
  if (!BSFunctionProto::Load(v, up, read, proto) || !r.tag(BS_CLOSURESTREAM_TAIL))
    return false;
  // a stream never carries bound free variables: the root function captures nothing
  if (bs_funcproto(proto)->_noutervalues != 0)
    return r.corrupt();
  if (v->_roottable._type != OT_TABLE)
  {
    v->Raise_Error("cannot load a closure without a root table");
    return false;
  }
  // The closure refers to the root table weakly. LOAD_ROOT falls back to the VM's current root
  // table once that one is gone.
  BSWeakRef *root = bs_table(v->_roottable)->GetWeakRef(v->_sharedstate->_pools, OT_TABLE);
  ret = BSClosure::Create(v->_sharedstate, bs_funcproto(proto), root);
  return true;
}
