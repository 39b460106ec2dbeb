// The script class regexp over the engine of bsstdrex.cpp. The class carries a type tag of
// its own, so a method called with another class's instance as this never takes that
// instance's native object for a compiled pattern.
#include "internal/bsstdinternal.h"
#include "bsstdrex.h"

namespace
{
const int regexp_tag_anchor = 0;
BSUserPointer regexp_tag() { return (BSUserPointer)&regexp_tag_anchor; }

BSInteger rex_release(BSUserPointer p, BSInteger)
{
  bsstd_rex_free((BSRex *)p);
  return 1;
}

// The compiled pattern of this; a clone of a regexp instance has none.
BSRESULT self_rex(HBRINSELVM v, BSRex **out)
{
  *out = (BSRex *)bsstd_instance_object(v, 1, regexp_tag(), "the regexp is invalid");
  return *out ? BS_OK : BS_ERROR;
}

BSInteger rex_constructor(HBRINSELVM v)
{
  const BSChar *pattern = "";
  bs_getstring(v, 2, &pattern);
  const BSChar *error = "unknown error";
  BSRex *rex = bsstd_rex_compile(bs_getallocpools(v), pattern, &error);
  if (!rex)
    return bs_throwerror(v, error);
  if (bsstd_attach(v, rex, regexp_tag(), rex_release))
    return 0;
  bsstd_rex_free(rex);
  return BS_ERROR;
}

// A match that ran out of steps has no answer: the script learns so, rather than taking it for
// no match (patterns and subjects may come from outside).
const BSChar *const gave_up_error = "the regexp match gave up at its step bound";

// The subject and the start offset of search and capture.
BSRESULT subject(HBRINSELVM v, const BSChar *&text, BSInteger &len, BSInteger &start)
{
  bs_getstringandsize(v, 2, &text, &len);
  start = 0;
  if (bs_gettop(v) > 2)
    bs_getinteger(v, 3, &start);
  if (start < 0 || start > len)
    return bs_throwerror(v, "start offset out of range");
  return BS_OK;
}

void push_range(HBRINSELVM v, BSInteger begin, BSInteger end)
{
  bs_newtable(v);
  bsstd_setinteger(v, "begin", begin);
  bsstd_setinteger(v, "end", end);
}

// search and capture: null when nothing matches, else the match's range or every group's.
BSInteger search_subject(HBRINSELVM v, bool groups)
{
  BSRex *rex;
  const BSChar *text, *begin, *end;
  BSInteger len, start;
  if (BS_FAILED(self_rex(v, &rex)) || BS_FAILED(subject(v, text, len, start)))
    return BS_ERROR;
  if (!bsstd_rex_searchrange(rex, text + start, text + len, &begin, &end))
  {
    if (bsstd_rex_aborted(rex))
      return bs_throwerror(v, gave_up_error);
    bs_pushnull(v);
  }
  else if (!groups)
    push_range(v, begin - text, end - text);
  else
  {
    bs_newarray(v, 0);
    for (BSInteger i = 0, n = bsstd_rex_getsubexpcount(rex); i < n; i++)
    {
      BSRexMatch m;
      bsstd_rex_getsubexp(rex, i, &m);
      if (m.begin && m.len > 0)
        push_range(v, m.begin - text, m.begin - text + m.len);
      else
        push_range(v, 0, 0);
      bs_arrayappend(v, -2);
    }
  }
  return 1;
}

BSInteger rex_search(HBRINSELVM v) { return search_subject(v, false); }
BSInteger rex_capture(HBRINSELVM v) { return search_subject(v, true); }

BSInteger rex_match(HBRINSELVM v)
{
  BSRex *rex;
  if (BS_FAILED(self_rex(v, &rex)))
    return BS_ERROR;
  const BSChar *text = "";
  BSInteger len = 0;
  bs_getstringandsize(v, 2, &text, &len);
  const BSBool matched = bsstd_rex_matchrange(rex, text, text + len);
  if (bsstd_rex_aborted(rex))
    return bs_throwerror(v, gave_up_error);
  bs_pushbool(v, matched);
  return 1;
}

BSInteger rex_subexpcount(HBRINSELVM v)
{
  BSRex *rex;
  if (BS_FAILED(self_rex(v, &rex)))
    return BS_ERROR;
  bs_pushinteger(v, bsstd_rex_getsubexpcount(rex));
  return 1;
}

BSInteger rex_typeof(HBRINSELVM v)
{
  bs_pushstring(v, "regexp", -1);
  return 1;
}

const BSRegFunction rexobj_funcs[] = {
  {"constructor", rex_constructor, 2, ".s"},
  {"search", rex_search, -2, "xsn"},
  {"match", rex_match, 2, "xs"},
  {"capture", rex_capture, -2, "xsn"},
  {"subexpcount", rex_subexpcount, 1, "x"},
  {"_typeof", rex_typeof, 1, "x"},
  {nullptr, nullptr, 0, nullptr},
};
} // namespace

BSRESULT bsstd_register_regexpclass(HBRINSELVM v)
{
  bs_pushstring(v, "regexp", -1);
  if (BS_FAILED(bs_newclass(v, BSFalse)))
  {
    bs_pop(v, 1);
    return BS_ERROR;
  }
  bs_settypetag(v, -1, regexp_tag());
  bsstd_add_natives(v, rexobj_funcs, true);
  return bs_newslot(v, -3, BSFalse);
}
