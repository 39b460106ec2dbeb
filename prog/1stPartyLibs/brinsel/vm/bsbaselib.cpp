// The base library: the root functions and constants every root VM gets, and the routines
// the default delegates share (frame and function information, slice arguments, callback
// calls). The delegates' members live in the bsbaselib*.cpp files beside this one.
#include "internal/bsbaselib.h"
#include "internal/bscompilerentry.h"
#include <string.h>

// ---- Shared routines ----

namespace
{
// Expects the table directly below the value, and leaves the table on top again.
void newslot_string(HBRINSELVM v, const char *key)
{
  // the value is on top: the key goes below it
  bs_pushstring(v, key, -1);
  bs_push(v, -2);
  // Turns table, value, key, value into table, key, value, the order bs_newslot needs with the
  // table at -3.
  bs_remove(v, -3);
  bs_newslot(v, -3, BSFalse);
}

void push_text_or(HBRINSELVM v, const BSChar *s, const BSChar *fallback) { bs_pushstring(v, s ? s : fallback, -1); }
} // namespace

// On true exactly one table has been pushed; on false nothing has, so the caller can simply return
// no value.
bool bs_base_push_frame_infos(HBRINSELVM v, BSInteger level)
{
  BSStackInfos si;
  if (level < 0 || bs_stackinfos(v, level, &si) < 0)
    return false;
  // The locals loop is the deepest point, with five values up: the result, the locals table, a
  // local's value, its name and the second copy of the value.
  if (bs_reservestack(v, 6) < 0)
    return false;
  bs_newtable(v);
  push_text_or(v, si.funcname, "unknown");
  newslot_string(v, "func");
  push_text_or(v, si.source, "unknown");
  newslot_string(v, "src");
  bs_pushinteger(v, si.line);
  newslot_string(v, "line");
  bs_newtable(v);
  for (BSUnsignedInteger idx = 0;; idx++)
  {
    // A returned name means the local's value has been pushed; the lines below put the name under
    // it. A null name ends the list.
    const BSChar *name = bs_getlocal(v, level, idx);
    if (!name)
      break;
    bs_pushstring(v, name, -1);
    bs_push(v, -2);
    bs_remove(v, -3);
    bs_rawset(v, -3);
  }
  newslot_string(v, "locals");
  return true;
}

// Builds the table off the stack, held by res until the final push. A value that is neither kind
// of closure gives an empty table.
void bs_base_push_func_infos(HBRINSELVM v, const HBSOBJECT &func)
{
  BSSharedState *ss = v->_sharedstate;
  BSObjectPtr res(BSTable::Create(ss, 4));
  BSTable *t = bs_table(res);
  auto slot = [&](const char *key, const HBSOBJECT &val) { t->NewSlot(BSObjectPtr(BSString::Create(ss, key)), val); };
  if (func._type == OT_CLOSURE)
  {
    BSClosure *c = bs_closure(func);
    BSFunctionProto *f = c->_function;
    slot("native", BSObjectPtr(false));
    slot("name", f->_name);
    slot("src", f->_sourcename);
    BSObjectPtr params(BSArray::Create(ss, 0));
    for (BSInteger i = 0; i < f->_nparameters; i++)
      bs_array(params)->Append(f->_parameters[i]);
    if (f->_varparams)
      bs_array(params)->Append(BSObjectPtr(BSString::Create(ss, "...")));
    slot("parameters", params);
    slot("varargs", BSObjectPtr(BSInteger(f->_varparams ? 1 : 0)));
    BSObjectPtr defaults(BSArray::Create(ss, 0));
    // The prototype knows how many defaults there are, but the values belong to the closure.
    for (BSInteger i = 0; i < f->_ndefaultparams; i++)
      bs_array(defaults)->Append(c->_defaults[i]);
    slot("defparams", defaults);
    slot("freevars", BSObjectPtr(f->_noutervalues));
    slot("docstring", f->_docstring);
  }
  else if (func._type == OT_NATIVECLOSURE)
  {
    BSNativeClosure *nc = bs_nativeclosure(func);
    slot("native", BSObjectPtr(true));
    slot("name", nc->_name);
    slot("paramscheck", BSObjectPtr(nc->_paramscheck));
    slot("freevars", BSObjectPtr(BSInteger(nc->_nouters)));
    // Without type masks this stays null, so typecheck reads as null and not as an empty array.
    BSObjectPtr masks;
    if (nc->_typemasks.size())
    {
      masks = BSArray::Create(ss, 0);
      for (BSUnsignedInteger i = 0; i < nc->_typemasks.size(); i++)
        bs_array(masks)->Append(BSObjectPtr(nc->_typemasks[i]));
    }
    slot("typecheck", masks);
  }
  bs_api_push(v, res);
}

// One value is pushed in either case, hence the fixed result of 1. A handler that is not a
// function is reported as null, like a missing one.
BSInteger bs_base_push_call_infos(HBRINSELVM v, bool found, const HBSOBJECT &mm)
{
  if (found && (mm._type == OT_CLOSURE || mm._type == OT_NATIVECLOSURE))
    bs_base_push_func_infos(v, mm);
  else
    bs_pushnull(v);
  return 1;
}

// False means an error has been raised and the caller must return BS_ERROR. On true size lies from
// 0 to BS_MAX_ARRAY_SIZE inclusive, so the callers' cast to unsigned keeps its value.
bool bs_base_array_size(HBRINSELVM v, BSInteger idx, const char *negative, BSInteger &size)
{
  size = 0;
  if (bs_getinteger(v, idx, &size) < 0 || !(bs_gettype(v, idx) & BSOBJECT_NUMERIC))
  {
    bs_throwerror(v, "size must be a number");
    return false;
  }
  if (size < 0)
    bs_throwerror(v, negative);
  else if (size > BS_MAX_ARRAY_SIZE)
    bs_throwerror(v, "array size too large");
  else
    return true;
  return false;
}

// Negative positions count from the end. With len 5, -3 and -1 become 2 and 4, while -10 becomes
// -5 and then 0. For a len of 0 or more the result satisfies 0 <= start <= end <= len.
void bs_base_clamp_slice(BSInteger len, BSInteger &start, BSInteger &end)
{
  if (start < 0)
    start += len;
  if (end < 0)
    end += len;
  start = start < 0 ? 0 : start > len ? len : start;
  end = end < 0 ? 0 : end > len ? len : end;
  // A reversed range becomes an empty one: 4 and 2 turn into 2 and 2, so end - start cannot be
  // negative.
  if (start > end)
    start = end;
}

// The positions come back raw and still need bs_base_clamp_slice. A missing end means the
// container's size, but a third argument that is not a number gives 0.
void bs_base_slice_args(HBRINSELVM v, BSInteger &start, BSInteger &end)
{
  start = 0;
  end = 0;
  BSInteger top = bs_gettop(v);
  if (top >= 2 && (bs_gettype(v, 2) & BSOBJECT_NUMERIC))
    bs_getinteger(v, 2, &start);
  if (top >= 3)
  {
    if (bs_gettype(v, 3) & BSOBJECT_NUMERIC)
      bs_getinteger(v, 3, &end);
  }
  else
    end = bs_getsize(v, 1);
}

// The count includes `this`. Plain callbacks get 2 to 4 values and reducers 3 to 5: for a plain
// callback, a closure declaring 1 parameter is still passed 2, and one declaring 6 is passed 4.
BSInteger bs_base_callback_values(const HBSOBJECT &fn, bool reduce)
{
  BSInteger declared;
  if (fn._type == OT_NATIVECLOSURE)
    declared = bs_nativeclosure(fn)->_paramscheck > 0 ? bs_nativeclosure(fn)->_paramscheck : (reduce ? 5 : 4);
  else if (fn._type == OT_CLOSURE)
    declared = bs_closure(fn)->_function->_nparameters;
  else
    declared = 2;
  BSInteger least = reduce ? 3 : 2;
  if (declared < least)
    return least;
  return declared > least + 2 ? least + 2 : declared;
}

// nvalues must come from bs_base_callback_values, with reduce true exactly when acc is given, or
// the pushes would not match the count passed to bs_call. On true the stack is back at its earlier
// height.
bool bs_base_call_callback(HBRINSELVM v, const HBSOBJECT &fn, BSInteger nvalues, const HBSOBJECT &container,
  const HBSOBJECT *acc, const HBSOBJECT &val, const HBSOBJECT &key, BSObjectPtr &res)
{
  if (bs_reservestack(v, 6) < 0)
    return false;
  bs_pushobject(v, fn);
  bs_pushobject(v, container);
  // Counts `this` and the element, plus the accumulator for a reducer. A reducer with nvalues 4
  // therefore gets the key but not the container.
  BSInteger fixed = 2;
  if (acc)
  {
    bs_pushobject(v, *acc);
    fixed = 3;
  }
  bs_pushobject(v, val);
  if (nvalues > fixed)
    bs_pushobject(v, key);
  if (nvalues > fixed + 1)
    bs_pushobject(v, container);
  if (bs_call(v, nvalues, BSTrue, BSTrue) < 0)
  {
    bs_poptop(v);
    return false;
  }
  // The result is copied out before the pop, which drops both it and the function.
  res = bs_api_at(v, -1);
  bs_pop(v, 2);
  return true;
}

// ---- Root functions ----

namespace
{
BSInteger base_seterrorhandler(HBRINSELVM v)
{
  bs_push(v, 2);
  bs_seterrorhandler(v);
  return 0;
}

BSInteger base_setdebughook(HBRINSELVM v)
{
  bs_push(v, 2);
  bs_setdebughook(v);
  return 0;
}

BSInteger base_enabledebuginfo(HBRINSELVM v)
{
  BSBool b;
  bs_tobool(v, 2, &b);
  bs_enabledebuginfo(v, b);
  return 0;
}

BSInteger base_getstackinfos(HBRINSELVM v)
{
  BSInteger level = 0;
  bs_getinteger(v, 2, &level);
  return bs_base_push_frame_infos(v, level) ? 1 : 0;
}

// The root and constant table functions: get pushes the table; set pushes the old one and
// installs the argument with the API's own check.
BSInteger base_getroottable(HBRINSELVM v)
{
  bs_pushroottable(v);
  return 1;
}

BSInteger base_getconsttable(HBRINSELVM v)
{
  bs_pushconsttable(v);
  return 1;
}

BSInteger replace_table(HBRINSELVM v, BSInteger (*get)(HBRINSELVM), BSRESULT (*set)(HBRINSELVM))
{
  get(v);
  // The old table was pushed first because it is the return value: set takes the argument's copy
  // from above it.
  bs_push(v, 2);
  return set(v) < 0 ? BS_ERROR : 1;
}

BSInteger base_setroottable(HBRINSELVM v) { return replace_table(v, base_getroottable, bs_setroottable); }
BSInteger base_setconsttable(HBRINSELVM v) { return replace_table(v, base_getconsttable, bs_setconsttable); }

BSInteger base_assert(HBRINSELVM v)
{
  BSBool b;
  bs_tobool(v, 2, &b);
  if (b)
    return 0;
  if (bs_gettop(v) < 3)
    return bs_throwerror(v, "assertion failed");
  BSObjectType t = bs_gettype(v, 3);
  bs_push(v, 3);
  if (t == OT_CLOSURE || t == OT_NATIVECLOSURE)
  {
    bs_pushroottable(v);
    // The message function runs with the root table as its `this`. If it fails, the plain text
    // replaces its error.
    if (bs_call(v, 1, BSTrue, BSFalse) < 0)
      return bs_throwerror(v, "assertion failed");
  }
  if (bs_tostring(v, -1) < 0)
    return bs_throwerror(v, "assertion failed");
  return bs_throwobject(v);
}

BSInteger print_to(HBRINSELVM v, BSPRINTFUNCTION f)
{
  if (bs_tostring(v, 2) < 0)
    return BS_ERROR;
  const BSChar *text;
  bs_getstring(v, -1, &text);
  // The text goes in as an argument, so a percent sign in it is not read as a format.
  if (f)
    f(v, "%s", text);
  return 0;
}

BSInteger base_print(HBRINSELVM v) { return print_to(v, bs_getprintfunc(v)); }
BSInteger base_error(HBRINSELVM v) { return print_to(v, bs_geterrorfunc(v)); }

BSInteger base_compilestring(HBRINSELVM v)
{
  const BSChar *src, *name = "unnamedbuffer";
  BSInteger size;
  bs_getstringandsize(v, 2, &src, &size);
  if (bs_gettop(v) > 2)
    bs_getstring(v, 3, &name);
  if (!bs_compiler_present())
    return bs_throwerror(v, "compilestring: this program has no compiler");
  if (bs_compilebuffer(v, src, size, name, BSFalse) < 0)
    return BS_ERROR;
  return 1;
}

BSInteger base_newthread(HBRINSELVM v)
{
  const BSObjectPtr &fn = bs_api_at(v, 2);
  // A native function has no prototype stack size; it gets the smallest stack.
  BSInteger size = fn._type == OT_CLOSURE ? 2 * bs_closure(fn)->_function->_stacksize + 2 : 0;
  // A closure with stack size 5 asks for 12 and gets 17; one with 20 gets 42.
  if (size < 17)
    size = 17;
  HBRINSELVM thread = bs_newthread(v, size);
  if (!thread)
    return BS_ERROR;
  // The function goes onto the new thread's stack, while the thread stays on top of v as the
  // result.
  bs_move(thread, v, 2);
  return 1;
}

BSInteger base_suspend(HBRINSELVM v) { return bs_suspendvm(v); }

BSInteger base_array(HBRINSELVM v)
{
  BSInteger size;
  if (!bs_base_array_size(v, 2, "negative size", size))
    return BS_ERROR;
  BSObjectPtr arr(BSArray::Create(v->_sharedstate, 0));
  // The fill value is shared: array(3, t) holds three references to the one table t.
  bs_array(arr)->_values.resize(BSUnsignedInteger(size), bs_gettop(v) > 2 ? bs_api_at(v, 3) : BSObjectPtr());
  bs_pushobject(v, arr);
  return 1;
}

BSInteger base_type(HBRINSELVM v)
{
  bs_pushstring(v, bs_type_name(bs_api_at(v, 2)), -1);
  return 1;
}

BSInteger base_callee(HBRINSELVM v) { return bs_getcallee(v) < 0 ? BS_ERROR : 1; }

BSInteger base_collectgarbage(HBRINSELVM v)
{
  bs_pushinteger(v, bs_collectgarbage(v));
  return 1;
}

BSInteger base_resurrectunreachable(HBRINSELVM v)
{
  bs_resurrectunreachable(v);
  return 1;
}

// The VM's three-way comparison of two arguments; false with the internal error raised.
bool compare_args(HBRINSELVM v, BSInteger a, BSInteger b, BSInteger &r)
{
  BSObjectPtr x(bs_api_at(v, a)), y(bs_api_at(v, b));
  if (!v->ObjCmp(x, y, r))
  {
    bs_throwerror(v, "Internal error, comparison failed");
    return false;
  }
  return true;
}

// min (want -1) and max (want +1): the first of the best arguments, unchanged.
BSInteger pick_extreme(HBRINSELVM v, BSInteger want)
{
  // Position 1 is `this`, so the first candidate is 2. The mask in base_funcs has checked its
  // type; the loop's own check matters for arguments past the eight that mask covers.
  BSInteger n = bs_gettop(v), best = 2;
  for (BSInteger i = 3; i <= n; i++)
  {
    BSObjectType t = bs_gettype(v, i);
    if (!(t & BSOBJECT_NUMERIC))
    {
      v->Raise_ParamTypeError(i, BS_RT_INTEGER | BS_RT_FLOAT, t);
      return BS_ERROR;
    }
    BSInteger r;
    if (!compare_args(v, i, best, r))
      return BS_ERROR;
    // A tie keeps the earlier argument: in max(3, 7, 7) the first 7 is returned.
    if (r == want)
      best = i;
  }
  bs_push(v, best);
  return 1;
}

BSInteger base_min(HBRINSELVM v) { return pick_extreme(v, -1); }
BSInteger base_max(HBRINSELVM v) { return pick_extreme(v, 1); }

// Position 2 is the value, 3 the lower bound and 4 the upper. clamp(12, 0, 10) passes the first
// two tests, compares above 10 and returns argument 4.
BSInteger base_clamp(HBRINSELVM v)
{
  BSInteger r;
  if (!compare_args(v, 3, 4, r))
    return BS_ERROR;
  if (r >= 1)
    return bs_throwerror(v, "Invalid clamp range: min>max");
  if (!compare_args(v, 2, 3, r))
    return BS_ERROR;
  if (r < 0)
  {
    bs_push(v, 3);
    return 1;
  }
  if (!compare_args(v, 2, 4, r))
    return BS_ERROR;
  bs_push(v, r <= 0 ? 2 : 4);
  return 1;
}

// Counts include `this`: a positive one is exact, a negative one a minimum, and 0 asks for no
// check. The entry with the null name ends the loop in bs_register_baselib, so it must stay last.
const BSRegFunction base_funcs[] = {
  {"seterrorhandler", base_seterrorhandler, 2, nullptr},
  {"setdebughook", base_setdebughook, 2, nullptr},
  {"enabledebuginfo", base_enabledebuginfo, 2, nullptr},
  {"getstackinfos", base_getstackinfos, 2, ".n"},
  {"getroottable", base_getroottable, 1, nullptr},
  {"setroottable", base_setroottable, 2, nullptr},
  {"getconsttable", base_getconsttable, 1, nullptr},
  {"setconsttable", base_setconsttable, 2, nullptr},
  {"assert", base_assert, -2, nullptr},
  {"print", base_print, 2, nullptr},
  {"error", base_error, 2, nullptr},
  {"compilestring", base_compilestring, -2, ".ss"},
  {"newthread", base_newthread, 2, ".c"},
  {"suspend", base_suspend, -1, nullptr},
  {"array", base_array, -2, ".n"},
  {"type", base_type, 2, nullptr},
  {"callee", base_callee, 0, nullptr},
  {"collectgarbage", base_collectgarbage, 0, nullptr},
  {"resurrectunreachable", base_resurrectunreachable, 0, nullptr},
  {"min", base_min, -3, ".nnnnnnnn"},
  {"max", base_max, -3, ".nnnnnnnn"},
  {"clamp", base_clamp, 4, ".nnn"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bs_register_baselib(HBRINSELVM v)
{
  // The deepest use is inside newslot_string: root table, value, key and the value's copy.
  if (bs_reservestack(v, 4) < 0)
    return BS_ERROR;
  bs_pushroottable(v);
  for (const BSRegFunction *f = base_funcs; f->name; f++)
  {
    bs_pushstring(v, f->name, -1);
    bs_newclosure(v, f->f, 0);
    // The closure gets its name and checks while it is on top, before bs_newslot takes it off the
    // stack.
    bs_setnativeclosurename(v, -1, f->name);
    bs_setparamscheck(v, f->nparamscheck, f->typemask);
    bs_newslot(v, -3, BSFalse);
  }
  bs_pushinteger(v, 400);
  newslot_string(v, "_versionnumber_");
  bs_pushstring(v, "Brinsel 4.0.0 stable", -1);
  newslot_string(v, "_version_");
  bs_pushinteger(v, sizeof(BSChar));
  newslot_string(v, "_charsize_");
  bs_pushinteger(v, sizeof(BSInteger));
  newslot_string(v, "_intsize_");
  bs_pushinteger(v, sizeof(BSFloat));
  newslot_string(v, "_floatsize_");
  bs_pop(v, 1);
  return BS_OK;
}
