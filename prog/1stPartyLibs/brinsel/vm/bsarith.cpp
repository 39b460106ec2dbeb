// Value operations of the interpreter that are not member access: arithmetic with the
// arithmetic metamethods, string concatenation, bitwise operations, negation, the three-way
// comparison with _cmp, equality, truth, the string form of a value and its type name.
#include "bsinterp.h"
#include <math.h>
#include <stdio.h>
#include <string.h>

namespace
{
// Text of a scalar for concatenation and ToString, written into buf (51 bytes suffice).
int scalar_text(const HBSOBJECT &o, BSChar *buf, size_t size)
{
  switch (o._type)
  {
    case OT_INTEGER: return bs_format_integer(buf, o._val.integer);
    case OT_FLOAT: return snprintf(buf, size, "%g", double(o._val.flt));
    case OT_BOOL: return snprintf(buf, size, "%s", o._val.integer ? "true" : "false");
    case OT_NULL: return snprintf(buf, size, "null");
    default: return -1;
  }
}
} // namespace

int bs_format_integer(BSChar *buf, BSInteger v)
{
  // Digits from the end; the magnitude is taken unsigned so the minimum integer works too.
  BSChar tmp[24];
  int n = 0;
  BSUnsignedInteger u = v < 0 ? BSUnsignedInteger(0) - BSUnsignedInteger(v) : BSUnsignedInteger(v);
  do
  {
    tmp[n++] = BSChar('0' + u % 10);
    u /= 10;
  } while (u);
  int len = 0;
  if (v < 0)
    buf[len++] = '-';
  while (n)
    buf[len++] = tmp[--n];
  buf[len] = 0;
  return len;
}

bool bs_get_metamethod(BSVM *v, const HBSOBJECT &o, BSMetaMethod mm, BSObjectPtr &closure)
{
  if (!(o._type & BSOBJECT_DELEGABLE))
    return false;
  BSDelegable *d = static_cast<BSDelegable *>(o._val.refCounted);
  return d->_delegate && d->GetMetaMethod(v, mm, closure);
}

bool BSVM::ArithOp(BSInteger op, BSObjectPtr &target, const BSObjectPtr &a, const BSObjectPtr &b)
{
  uint32_t mask = bs_raw_type(a._type) | bs_raw_type(b._type);
  if (mask == BS_RT_INTEGER)
  {
    BSInteger x = a._val.integer, y = b._val.integer, r;
    switch (op)
    {
      case '+': r = BSInteger(BSUnsignedInteger(x) + BSUnsignedInteger(y)); break;
      case '-': r = BSInteger(BSUnsignedInteger(x) - BSUnsignedInteger(y)); break;
      case '*': r = BSInteger(BSUnsignedInteger(x) * BSUnsignedInteger(y)); break;
      case '/':
        if (y == 0)
        {
          Raise_Error("integer division by zero");
          return false;
        }
        if (y == -1 && x == INT64_MIN)
        {
          Raise_Error("integer overflow");
          return false;
        }
        r = x / y;
        break;
      case '%':
        if (y == 0)
        {
          Raise_Error("integer modulo by zero");
          return false;
        }
        r = y == -1 ? 0 : x % y;
        break;
      default: Raise_Error("internal vm error arith op failed"); return false;
    }
    target = r;
    return true;
  }
  if (mask == BS_RT_FLOAT || mask == (BS_RT_INTEGER | BS_RT_FLOAT))
  {
    BSFloat x = bs_num_as_float(a), y = bs_num_as_float(b), r;
    switch (op)
    {
      case '+': r = x + y; break;
      case '-': r = x - y; break;
      case '*': r = x * y; break;
      case '/':
        if (y == 0.0f || y != y)
        {
          Raise_Error("float division by zero");
          return false;
        }
        r = x / y;
        break;
      case '%':
        if (y == 0.0f || y != y)
        {
          Raise_Error("float modulo by zero");
          return false;
        }
        r = fmodf(x, y);
        break;
      default: Raise_Error("internal vm error arith op failed"); return false;
    }
    target = r;
    return true;
  }
  if (op == '+' && (mask & BS_RT_STRING))
    return StringCat(a, b, target);
  return ArithMetaMethod(op, a, b, target);
}

bool BSVM::ArithMetaMethod(BSInteger op, const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target)
{
  BSMetaMethod mm;
  switch (op)
  {
    case '+': mm = MT_ADD; break;
    case '-': mm = MT_SUB; break;
    case '*': mm = MT_MUL; break;
    case '/': mm = MT_DIV; break;
    default: mm = MT_MODULO; break;
  }
  BSObjectPtr closure;
  if (bs_get_metamethod(this, a, mm, closure))
  {
    return bs_call_metamethod(this, closure, target, a, b);
  }
  Raise_Error("arith op %c on between '%s' and '%s'", int(op), bs_type_name(a), bs_type_name(b));
  return false;
}

namespace
{
// The text of one operand of a concatenation: strings and scalars in place (a scalar's
// digits in buf), anything else through ToString into holder. False when that fails.
bool concat_text(BSVM *v, const BSObjectPtr &o, BSChar (&buf)[64], BSObjectPtr &holder, const BSChar *&text, BSInteger &len)
{
  if (o._type == OT_STRING)
  {
    text = bs_stringval(o);
    len = bs_string(o)->_len;
    return true;
  }
  if ((len = scalar_text(o, buf, sizeof(buf))) >= 0)
  {
    text = buf;
    return true;
  }
  if (!v->ToString(o, holder))
    return false;
  text = bs_stringval(holder);
  len = bs_string(holder)->_len;
  return true;
}
} // namespace

bool BSVM::StringCat(const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target)
{
  BSChar numa[64], numb[64];
  BSObjectPtr stra, strb;
  const BSChar *ta, *tb;
  BSInteger la, lb;
  if (!concat_text(this, a, numa, stra, ta, la) || !concat_text(this, b, numb, strb, tb, lb))
    return false;
  if (la + lb > BS_MAX_STRING_LENGTH)
  {
    Raise_Error("string too long");
    return false;
  }
  BSChar *s = _sharedstate->GetScratchPad(la + lb + 1);
  memcpy(s, ta, size_t(la));
  memcpy(s + la, tb, size_t(lb));
  s[la + lb] = 0;
  target = BSString::Create(_sharedstate, s, la + lb);
  return true;
}

bool BSVM::BitwiseOp(BSInteger code, BSObjectPtr &target, const BSObjectPtr &a, const BSObjectPtr &b)
{
  if (a._type != OT_INTEGER || b._type != OT_INTEGER)
  {
    Raise_Error("bitwise op between '%s' and '%s'", bs_type_name(a), bs_type_name(b));
    return false;
  }
  BSUnsignedInteger x = BSUnsignedInteger(a._val.integer);
  BSUnsignedInteger y = BSUnsignedInteger(b._val.integer);
  unsigned shift = unsigned(y & 63);
  BSInteger r;
  switch (code)
  {
    case BS_BIT_AND: r = BSInteger(x & y); break;
    case BS_BIT_OR: r = BSInteger(x | y); break;
    case BS_BIT_XOR: r = BSInteger(x ^ y); break;
    case BS_BIT_SHIFT_LEFT: r = BSInteger(x << shift); break;
    case BS_BIT_SHIFT_RIGHT: r = a._val.integer >> shift; break;
    case BS_BIT_SHIFT_RIGHT_UNSIGNED: r = BSInteger(x >> shift); break;
    default: Raise_Error("internal vm error bitwise op failed"); return false;
  }
  target = r;
  return true;
}

bool BSVM::NegOp(BSObjectPtr &target, const BSObjectPtr &a)
{
  switch (a._type)
  {
    case OT_INTEGER: target = BSInteger(BSUnsignedInteger(0) - BSUnsignedInteger(a._val.integer)); return true;
    case OT_FLOAT:
    {
      BSObjectValue v;
      v.raw = a._val.raw ^ 0x80000000u; // the sign bit only: 0.0 becomes -0.0
      BSFloat f = v.flt;
      target = f;
      return true;
    }
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
    {
      BSObjectPtr closure;
      if (bs_get_metamethod(this, a, MT_UNM, closure))
      {
        BSObjectPtr res;
        if (!bs_call_metamethod(this, closure, res, a))
          return false;
        target = static_cast<BSObjectPtr &&>(res);
        return true;
      }
      break;
    }
    default: break;
  }
  Raise_Error("attempt to negate a %s", bs_type_name(a));
  return false;
}

bool BSVM::ObjCmp(const BSObjectPtr &a, const BSObjectPtr &b, BSInteger &result)
{
  if (a._type == b._type)
  {
    if (a._val.raw == b._val.raw)
    {
      result = 0;
      return true;
    }
    switch (a._type)
    {
      case OT_INTEGER: result = a._val.integer >= b._val.integer ? 1 : -1; return true;
      // 0.0 and -0.0 differ in their bits but compare equal; a NaN on either side gives -1
      case OT_FLOAT: result = a._val.flt == b._val.flt ? 0 : a._val.flt > b._val.flt ? 1 : -1; return true;
      case OT_STRING: result = BSInteger(strcmp(bs_stringval(a), bs_stringval(b))); return true;
      case OT_TABLE:
      case OT_USERDATA:
      case OT_INSTANCE:
      {
        BSObjectPtr closure;
        if (bs_get_metamethod(this, a, MT_CMP, closure))
        {
          BSObjectPtr res;
          if (!bs_call_metamethod(this, closure, res, a, b))
            return false;
          if (res._type != OT_INTEGER)
          {
            Raise_Error("_cmp must return an integer");
            return false;
          }
          result = res._val.integer;
          return true;
        }
        break;
      }
      default: break;
    }
    result = a._val.raw >= b._val.raw ? 1 : -1;
    return true;
  }
  if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))
  {
    BSFloat x = bs_num_as_float(a), y = bs_num_as_float(b);
    result = x < y ? -1 : x > y ? 1 : 0;
    return true;
  }
  if (a._type == OT_NULL)
  {
    result = -1;
    return true;
  }
  if (b._type == OT_NULL)
  {
    result = 1;
    return true;
  }
  Raise_CompareError(a, b);
  return false;
}

bool BSVM::CompareOp(BSInteger code, const BSObjectPtr &a, const BSObjectPtr &b, BSObjectPtr &target)
{
  BSInteger r;
  if (!ObjCmp(a, b, r))
    return false;
  bool res;
  if (bs_compare_code(code, r, res))
  {
    target = res;
    return true;
  }
  if (code != BS_CMP_THREE_WAY)
    return false;
  target = r;
  return true;
}

bool BSVM::IsEqual(const HBSOBJECT &a, const HBSOBJECT &b, bool &result)
{
  if (a._type == b._type)
  {
    if (a._type == OT_FLOAT)
    {
      BSFloat x = a._val.flt, y = b._val.flt;
      result = !(x < y || x > y); // equal or unordered
    }
    else
      result = a._val.raw == b._val.raw;
  }
  else if ((a._type & BSOBJECT_NUMERIC) && (b._type & BSOBJECT_NUMERIC))
  {
    BSFloat x = bs_num_as_float(a), y = bs_num_as_float(b);
    result = !(x < y || x > y);
  }
  else
    result = false;
  return true;
}

bool BSVM::IsFalse(const HBSOBJECT &o) { return bs_is_false(o); }

bool BSVM::ToString(const BSObjectPtr &o, BSObjectPtr &result)
{
  BSChar buf[66];
  int len = scalar_text(o, buf, sizeof(buf));
  if (len >= 0)
  {
    result = BSString::Create(_sharedstate, buf, len);
    return true;
  }
  switch (o._type)
  {
    case OT_STRING: result = o; return true;
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
    {
      BSObjectPtr closure;
      if (bs_get_metamethod(this, o, MT_TOSTRING, closure))
      {
        BSObjectPtr res;
        if (!bs_call_metamethod(this, closure, res, o))
          return false;
        if (res._type == OT_STRING)
        {
          result = static_cast<BSObjectPtr &&>(res);
          return true;
        }
      }
      break;
    }
    default: break;
  }
  len = snprintf(buf, sizeof(buf), "(%s : 0x%p)", bs_type_name(o), o._val.userPointer);
  if (len >= int(sizeof(buf)))
    len = int(sizeof(buf)) - 1;
  result = BSString::Create(_sharedstate, buf, len);
  return true;
}

bool BSVM::TypeOf(const BSObjectPtr &o, BSObjectPtr &result)
{
  BSObjectPtr closure;
  if (bs_get_metamethod(this, o, MT_TYPEOF, closure))
  {
    return bs_call_metamethod(this, closure, result, o);
  }
  result = BSString::Create(_sharedstate, bs_type_name(o));
  return true;
}

bool bs_obj_trycompare(HBRINSELVM v, const HBSOBJECT *a, const HBSOBJECT *b, BSInteger *result)
{
  if (a->_type != OT_NULL && b->_type != OT_NULL && a->_type != b->_type &&
      !((a->_type & BSOBJECT_NUMERIC) && (b->_type & BSOBJECT_NUMERIC)))
    return false;
  BSObjectPtr x(*a), y(*b);
  return v->ObjCmp(x, y, *result);
}
