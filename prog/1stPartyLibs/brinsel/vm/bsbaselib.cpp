// The base library: its root functions and the members of the default delegates. The
// registration lists are filled as the library grows; the shared state builds its eleven
// delegates from them.
#include "bsinterp.h"
#include <string.h>

namespace
{
constexpr BSUnsignedInteger BS_MAX_ARRAY_SIZE = BSUnsignedInteger(1) << 26;

BSInteger base_print_to(HBRINSELVM v, BSPRINTFUNCTION f)
{
  if (bs_tostring(v, 2) < 0)
    return BS_ERROR;
  const BSChar *text;
  bs_getstring(v, -1, &text);
  if (f)
    f(v, "%s", text);
  return 0;
}

BSInteger base_print(HBRINSELVM v) { return base_print_to(v, bs_getprintfunc(v)); }
BSInteger base_error(HBRINSELVM v) { return base_print_to(v, bs_geterrorfunc(v)); }

BSInteger base_assert(HBRINSELVM v)
{
  BSBool b;
  bs_tobool(v, 2, &b);
  if (b)
    return 0;
  if (bs_gettop(v) < 3)
    return bs_throwerror(v, "assertion failed");
  BSObjectType t = bs_gettype(v, 3);
  if (t == OT_CLOSURE || t == OT_NATIVECLOSURE)
  {
    bs_push(v, 3);
    bs_pushroottable(v);
    if (bs_call(v, 1, BSTrue, BSFalse) < 0)
      return bs_throwerror(v, "assertion failed");
  }
  else
    bs_push(v, 3);
  if (bs_tostring(v, -1) < 0)
    return bs_throwerror(v, "assertion failed");
  return bs_throwobject(v);
}

BSInteger base_array(HBRINSELVM v)
{
  BSInteger size;
  bs_getinteger(v, 2, &size);
  if (size < 0)
    return bs_throwerror(v, "negative size");
  // one call may not ask for more than a gigabyte of elements: a larger request would end
  // the process in the allocator instead of failing the script
  if (BSUnsignedInteger(size) > BS_MAX_ARRAY_SIZE)
    return bs_throwerror(v, "array size too large");
  BSArray *a = BSArray::Create(v->_sharedstate, size);
  BSObjectPtr arr(a);
  if (bs_gettop(v) > 2)
  {
    BSObjectPtr &fill = bs_stack_at(v, 3);
    for (BSInteger i = 0; i < size; i++)
      a->_values[BSUnsignedInteger(i)] = fill;
  }
  bs_pushobject(v, arr);
  return 1;
}

BSInteger base_type(HBRINSELVM v)
{
  bs_pushstring(v, bs_type_name(bs_stack_at(v, 2)), -1);
  return 1;
}

BSInteger default_len(HBRINSELVM v)
{
  bs_pushinteger(v, bs_getsize(v, 1));
  return 1;
}

BSInteger array_append(HBRINSELVM v)
{
  bs_arrayappend(v, 1);
  return 0;
}

BSInteger base_compilestring(HBRINSELVM v)
{
  const BSChar *src, *name = "unnamedbuffer";
  BSInteger size;
  bs_getstringandsize(v, 2, &src, &size);
  if (bs_gettop(v) > 2)
    bs_getstring(v, 3, &name);
  if (bs_compilebuffer(v, src, size, name, BSFalse) < 0)
    return BS_ERROR;
  return 1;
}

// concat(value, ...): the arguments' texts with the string `this` between neighbours.
BSInteger string_concat(HBRINSELVM v)
{
  BSInteger n = bs_gettop(v);
  const BSObjectPtr &sep = bs_stack_at(v, 1);
  BSInteger seplen = bs_string(sep)->_len, total = 0;
  BSObjectPtr texts(BSArray::Create(v->_sharedstate, n - 1));
  BSArray *a = bs_array(texts);
  for (BSInteger i = 2; i <= n; i++)
  {
    BSObjectPtr item(bs_stack_at(v, i)), str;
    if (!v->ToString(item, str))
      return bs_throwerror(v, "Failed to convert array item to string");
    total += bs_string(str)->_len + (i > 2 ? seplen : 0);
    if (total > BS_MAX_STRING_LENGTH)
      return bs_throwerror(v, "string too long");
    a->_values[BSUnsignedInteger(i - 2)] = str;
  }
  BSChar *buf = v->_sharedstate->GetScratchPad(total + 1);
  BSInteger pos = 0;
  for (BSInteger i = 0; i < n - 1; i++)
  {
    if (i)
    {
      memcpy(buf + pos, bs_stringval(bs_stack_at(v, 1)), size_t(seplen));
      pos += seplen;
    }
    BSString *t = bs_string(a->_values[BSUnsignedInteger(i)]);
    memcpy(buf + pos, t->_val, size_t(t->_len));
    pos += t->_len;
  }
  bs_pushstring(v, buf, pos);
  return 1;
}

const BSRegFunction base_funcs[] = {
  {"assert", base_assert, -2, nullptr},
  {"print", base_print, 2, nullptr},
  {"error", base_error, 2, nullptr},
  {"compilestring", base_compilestring, -2, ".ss"},
  {"array", base_array, -2, ".n"},
  {"type", base_type, 2, nullptr},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

const BSRegFunction bs_table_delegate_funcz[] = {{"len", default_len, 1, "t"}, {nullptr, nullptr, 0, nullptr}};
const BSRegFunction bs_array_delegate_funcz[] = {
  {"len", default_len, 1, "a"}, {"append", array_append, 2, "a"}, {nullptr, nullptr, 0, nullptr}};
const BSRegFunction bs_string_delegate_funcz[] = {
  {"len", default_len, 1, "s"}, {"concat", string_concat, -2, "s"}, {nullptr, nullptr, 0, nullptr}};

#define BS_EMPTY_LIST(name) const BSRegFunction name[] = {{nullptr, nullptr, 0, nullptr}}
BS_EMPTY_LIST(bs_number_delegate_funcz);
BS_EMPTY_LIST(bs_closure_delegate_funcz);
BS_EMPTY_LIST(bs_generator_delegate_funcz);
BS_EMPTY_LIST(bs_thread_delegate_funcz);
BS_EMPTY_LIST(bs_class_delegate_funcz);
BS_EMPTY_LIST(bs_instance_delegate_funcz);
BS_EMPTY_LIST(bs_weakref_delegate_funcz);
BS_EMPTY_LIST(bs_userdata_delegate_funcz);
#undef BS_EMPTY_LIST

BSRESULT bs_register_baselib(HBRINSELVM v)
{
  if (bs_reservestack(v, 3) < 0)
    return BS_ERROR;
  bs_pushroottable(v);
  for (const BSRegFunction *f = base_funcs; f->name; f++)
  {
    bs_pushstring(v, f->name, -1);
    bs_newclosure(v, f->f, 0);
    bs_setnativeclosurename(v, -1, f->name);
    bs_setparamscheck(v, f->nparamscheck, f->typemask);
    bs_newslot(v, -3, BSFalse);
  }
  bs_pop(v, 1);
  return BS_OK;
}
