// The default delegates of strings and numbers (integers, floats and bools): number parsing
// and conversion, slicing, searching, case conversion, placeholder substitution, replace,
// join, concat and split. Offsets and lengths are in bytes.
#include "bsallocpools.h"
#include "internal/bsbaselib.h"
#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
// A growable text in the VM's pools, freed on every path.
struct WorkBuffer
{
  // The pools are borrowed and must outlive the buffer. data is null as long as cap is 0, len
  // never exceeds cap, and the text has no terminating zero.
  BSAllocPools *pools;
  BSChar *data = nullptr;
  BSInteger len = 0;
  BSInteger cap = 0;

  explicit WorkBuffer(BSAllocPools *p) : pools(p) {}
  WorkBuffer(const WorkBuffer &) = delete;
  WorkBuffer &operator=(const WorkBuffer &) = delete;
  ~WorkBuffer()
  {
    // The pool wants the size of the block back, so cap must always be exactly the size that was
    // allocated.
    if (cap)
      bs_vm_free(pools, data, BSUnsignedInteger(cap));
  }
  void reserve(BSInteger n)
  {
    if (n <= cap)
      return;
    // Doubling keeps repeated appends cheap, and a larger request is met exactly: from a cap of
    // 10, a need of 12 gives 20 and a need of 50 gives 50.
    BSInteger newcap = cap * 2 > n ? cap * 2 : n;
    data = static_cast<BSChar *>(bs_vm_realloc(pools, data, BSUnsignedInteger(cap), BSUnsignedInteger(newcap)));
    cap = newcap;
  }
  void append(const BSChar *p, BSInteger n)
  {
    if (n <= 0)
      return;
    // The block may move here, so p must not point into this buffer's own data.
    reserve(len + n);
    memcpy(data + len, p, size_t(n));
    len += n;
  }
  // The pools are not exchanged, so both buffers must use the same ones; otherwise a block would
  // be returned to pools it did not come from.
  void swap(WorkBuffer &o)
  {
    BSChar *d = data;
    BSInteger l = len, c = cap;
    data = o.data;
    len = o.len;
    cap = o.cap;
    o.data = d;
    o.len = l;
    o.cap = c;
  }
};

// Every occurrence of the pattern, left to right and without overlap, replaced; inserted
// text is never scanned again. Built into a second buffer, so it takes linear time. False
// when the text would grow beyond the longest string.
bool replace_all(WorkBuffer &text, const BSChar *pat, BSInteger plen, const BSChar *rep, BSInteger rlen)
{
  if (plen <= 0 || text.len < plen)
    return true;
  WorkBuffer out(text.pools);
  out.reserve(text.len);
  // i is the scan position and copied the end of the source text already dealt with. Replacing
  // "aa" by "b" in "aaa" matches at 0, sets both to 2, stops because one byte is left, and adds
  // the tail: "ba".
  BSInteger i = 0, copied = 0;
  while (text.len - i >= plen)
  {
    if (memcmp(text.data + i, pat, size_t(plen)) == 0)
    {
      // This is the final length if no further match follows: for 10 bytes with a match of 3 at
      // offset 4 and a replacement of 5, 0 + 4 + 5 + 3 = 12. All replacements change the length by
      // the same amount, so a result that is too long cannot become short enough later. On false
      // the text is unchanged.
      if (out.len + (i - copied) + rlen + (text.len - i - plen) > BS_MAX_STRING_LENGTH)
        return false;
      out.append(text.data + copied, i - copied);
      out.append(rep, rlen);
      i += plen;
      copied = i;
    }
    else
      i++;
  }
  // A match moves copied to at least plen, which is above 0, so 0 means that the text can stay as
  // it is.
  if (copied == 0)
    return true; // nothing matched
  out.append(text.data + copied, text.len - copied);
  text.swap(out);
  return true;
}

BSString *this_string(HBRINSELVM v) { return bs_base_this<BSString>(v, OT_STRING); }

BSInteger push_buffer(HBRINSELVM v, const WorkBuffer &b)
{
  // An empty buffer may have no block at all, hence the literal in place of a null pointer.
  bs_pushstring(v, b.len ? b.data : "", b.len);
  return 1;
}

// The number a text spells: a float when it holds '.', or 'e' / 'E' below base 14; false
// when not even one byte is consumed.
bool parse_number(const BSChar *s, BSInteger base, BSObjectPtr &res)
{
  // In higher bases 'e' can be a digit: "1e3" is 1000.0 in base 10 but the integer 483 in base 16.
  // A text with '.' is read as a decimal float whatever the base.
  bool isfloat = base < 14 ? strpbrk(s, ".eE") != nullptr : strchr(s, '.') != nullptr;
  char *end = nullptr;
  if (isfloat)
  {
    double d = strtod(s, &end);
    if (end == s)
      return false;
    res = BSFloat(d);
    return true;
  }
  // strtoll accepts base 0, where the prefix of the text decides, and bases 2 to 36; others are
  // refused before the call.
  if (base < 0 || base == 1 || base > 36)
    return false;
  // Parsing stops at the first byte that does not fit, so "12abc" gives 12 in base 10. A number
  // out of range ends at the largest or smallest long long without an error.
  long long n = strtoll(s, &end, int(base));
  if (end == s)
    return false;
  res = BSInteger(n);
  return true;
}

// ---- Strings ----

BSInteger string_hash(HBRINSELVM v)
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  BSInteger h = BSInteger(s->_hash);
  // Scripts get a hash that is not negative. The complement is used because negating the smallest
  // integer would overflow, while ~h fits for all values: -1 becomes 0.
  bs_pushinteger(v, h < 0 ? ~h : h);
  return 1;
}

BSInteger string_slice(HBRINSELVM v)
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  BSInteger start, end, len = s->_len;
  bs_base_slice_args(v, start, end);
  bs_base_clamp_slice(len, start, end);
  // A reversed range gives the empty string here, whereas string_case throws for it.
  if (len == 0 || start >= end)
    bs_pushstring(v, "", 0);
  else
    bs_pushstring(v, s->_val + start, end - start);
  return 1;
}

BSInteger string_indexof(HBRINSELVM v)
{
  if (bs_gettop(v) < 2 || bs_gettype(v, 1) != OT_STRING || bs_gettype(v, 2) != OT_STRING)
    return bs_throwerror(v, "invalid param");
  BSString *s = bs_string(bs_api_at(v, 1));
  const BSChar *text = bs_stringval(bs_api_at(v, 2));
  BSInteger start = 0;
  if (bs_gettop(v) > 2)
    bs_getinteger(v, 3, &start);
  // A start at or past the end gives null, even for an empty search text.
  if (start < 0 || start >= s->_len)
    return 0;
  const BSChar *found = strstr(s->_val + start, text);
  if (!found)
    return 0;
  // The offset counts from the beginning of the string, not from start: "banana".indexof("an", 2)
  // is 3.
  bs_pushinteger(v, found - s->_val);
  return 1;
}

BSInteger string_case(HBRINSELVM v, int (*convert)(int))
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  BSInteger start, end, len = s->_len;
  bs_base_slice_args(v, start, end);
  // Negative offsets count from the end: for 5 bytes, -3 and -1 become 2 and 4, so bytes 2 and 3
  // are converted. The checks below then guarantee 0 <= start <= end <= len.
  if (start < 0)
    start += len;
  if (end < 0)
    end += len;
  if (end < start)
    return bs_throwerror(v, "wrong indexes");
  if (end > len || start < 0)
    return bs_throwerror(v, "slice out of range");
  BSChar *buf = bs_getscratchpad(v, len + 1);
  // The whole string is copied, since the bytes outside the range are part of the result.
  memcpy(buf, s->_val, size_t(len));
  for (BSInteger i = start; i < end; i++)
    buf[i] = BSChar(convert((unsigned char)buf[i]));
  bs_pushstring(v, buf, len);
  return 1;
}

BSInteger string_tolower(HBRINSELVM v) { return string_case(v, tolower); }
BSInteger string_toupper(HBRINSELVM v) { return string_case(v, toupper); }

// The VM's string form of a value; false when its _tostring fails.
bool text_of(HBRINSELVM v, const HBSOBJECT &o, BSObjectPtr &text)
{
  // The conversion may run a script's _tostring, so it works on its own copy and not on a
  // reference into the stack.
  BSObjectPtr value(o);
  return v->ToString(value, text);
}

BSInteger string_subst(HBRINSELVM v)
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  static const char *const failed = "subst: Failed to convert key or value to string";
  // The arguments are applied one after another to the same text, so a later one also sees what an
  // earlier one inserted: "{0}".subst("{1}", "x") becomes "{1}" and then "x".
  WorkBuffer work(v->_sharedstate->_pools);
  work.append(s->_val, s->_len);
  WorkBuffer pattern(v->_sharedstate->_pools);
  BSInteger n = bs_gettop(v);
  for (BSInteger i = 2; i <= n; i++)
  {
    // Own reference, which keeps a table alive while the _tostring of its keys and values runs.
    BSObjectPtr arg(bs_api_at(v, i));
    if (arg._type == OT_TABLE)
    {
      BSTable *t = bs_table(arg);
      BSObjectPtr key, val, keytext, valtext;
      BSInteger pos = 0;
      // Next gives the position to continue from, or -1 at the end. An entry name = "Bob" replaces
      // "{name}" by "Bob".
      while ((pos = t->Next(true, BSObjectPtr(pos), key, val)) != -1)
      {
        if (!text_of(v, key, keytext) || !text_of(v, val, valtext))
          return bs_throwerror(v, failed);
        pattern.len = 0;
        pattern.append("{", 1);
        pattern.append(bs_stringval(keytext), bs_string(keytext)->_len);
        pattern.append("}", 1);
        if (!replace_all(work, pattern.data, pattern.len, bs_stringval(valtext), bs_string(valtext)->_len))
          return bs_throwerror(v, "string too long");
      }
      continue;
    }
    BSObjectPtr text;
    if (!text_of(v, arg, text))
      return bs_throwerror(v, failed);
    char placeholder[32];
    // The number comes from the slot, so slot 2 is {0}, and a table uses up its number too: a
    // value after one table is {1}. The longest int with braces and terminator takes 14 bytes.
    int plen = snprintf(placeholder, sizeof(placeholder), "{%d}", int(i - 2));
    if (!replace_all(work, placeholder, plen, bs_stringval(text), bs_string(text)->_len))
      return bs_throwerror(v, "string too long");
  }
  return push_buffer(v, work);
}

BSInteger string_replace(HBRINSELVM v)
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  BSObjectPtr *pat = bs_api_typed(v, 2, OT_STRING);
  if (!pat)
    return BS_ERROR;
  BSObjectPtr *rep = bs_api_typed(v, 3, OT_STRING);
  if (!rep)
    return BS_ERROR;
  // An empty pattern would match nowhere, so the original string is returned without a copy.
  if (bs_string(*pat)->_len == 0)
  {
    bs_push(v, 1);
    return 1;
  }
  WorkBuffer work(v->_sharedstate->_pools);
  work.append(s->_val, s->_len);
  if (!replace_all(work, bs_stringval(*pat), bs_string(*pat)->_len, bs_stringval(*rep), bs_string(*rep)->_len))
    return bs_throwerror(v, "string too long");
  return push_buffer(v, work);
}

// The texts joined with the separator between neighbours, built in one buffer of the exact
// length.
BSInteger push_joined(HBRINSELVM v, const BSString *sep, const BSArray *texts)
{
  BSInteger n = texts->Size(), total = 0;
  for (BSInteger i = 0; i < n; i++)
  {
    // Checking at each step keeps the sum from overflowing. For "a" and "b" with ", " it is 1 + (1
    // + 2) = 4, the length of "a, b". The array must hold nothing but strings, as the type is not
    // tested here; with no texts the result is empty.
    total += bs_string(texts->_values[BSUnsignedInteger(i)])->_len + (i ? sep->_len : 0);
    if (total > BS_MAX_STRING_LENGTH)
      return bs_throwerror(v, "string too long");
  }
  WorkBuffer out(v->_sharedstate->_pools);
  out.reserve(total);
  for (BSInteger i = 0; i < n; i++)
  {
    if (i)
      out.append(sep->_val, sep->_len);
    const BSString *t = bs_string(texts->_values[BSUnsignedInteger(i)]);
    out.append(t->_val, t->_len);
  }
  return push_buffer(v, out);
}

BSInteger string_join(HBRINSELVM v)
{
  BSString *sep = this_string(v);
  if (!sep)
    return BS_ERROR;
  BSInteger top = bs_gettop(v);
  // The delegate table sets just a minimum for join, so the upper bound is checked here.
  if (top > 3)
    return bs_throwerror(v, "Too many arguments");
  BSObjectPtr *arr = bs_api_typed(v, 2, OT_ARRAY);
  if (!arr)
    return BS_ERROR;
  // The filter and _tostring run script code that may change the stack or drop references, so
  // separator, array and filter are held by references of their own.
  BSObjectPtr self(sep), array(*arr), filter;
  if (top == 3)
    filter = bs_api_at(v, 3);
  bool skip_empty = filter._type == OT_BOOL && bs_bool(filter);
  bool call_filter = filter._type == OT_CLOSURE || filter._type == OT_NATIVECLOSURE;
  BSObjectPtr texts(BSArray::Create(v->_sharedstate, 0));
  // The size is read again on each turn because the filter may shrink or extend the array during
  // the loop.
  for (BSInteger i = 0; i < bs_array(array)->Size(); i++)
  {
    BSObjectPtr item(bs_array(array)->_values[BSUnsignedInteger(i)]);
    // The item itself is tested, not its text, so an object whose _tostring gives an empty text is
    // kept.
    if (skip_empty && (item._type == OT_NULL || (item._type == OT_STRING && bs_string(item)->_len == 0)))
      continue;
    if (call_filter)
    {
      if (bs_reservestack(v, 3) < 0)
        return BS_ERROR;
      // The filter is called with the separator string as `this` and the item as its one argument,
      // which makes three slots.
      bs_pushobject(v, filter);
      bs_pushobject(v, self);
      bs_pushobject(v, item);
      if (bs_call(v, 2, BSTrue, BSTrue) < 0)
        return BS_ERROR;
      BSBool keep;
      bs_tobool(v, -1, &keep);
      // Removes the result and the filter, which bs_call leaves on the stack; otherwise the stack
      // would grow with each item.
      bs_pop(v, 2);
      if (!keep)
        continue;
    }
    BSObjectPtr text;
    if (!text_of(v, item, text))
      return bs_throwerror(v, "Failed to convert array item to string");
    bs_array(texts)->Append(text);
  }
  return push_joined(v, sep, bs_array(texts));
}

BSInteger string_concat(HBRINSELVM v)
{
  BSString *sep = this_string(v);
  if (!sep)
    return BS_ERROR;
  // The separator is `this`, so ", ".concat(1, 2) gives "1, 2".
  BSObjectPtr self(sep), texts(BSArray::Create(v->_sharedstate, 0));
  BSInteger n = bs_gettop(v);
  for (BSInteger i = 2; i <= n; i++)
  {
    BSObjectPtr text;
    if (!text_of(v, bs_api_at(v, i), text))
      return bs_throwerror(v, "Failed to convert array item to string");
    bs_array(texts)->Append(text);
  }
  return push_joined(v, sep, bs_array(texts));
}

// Spelled out instead of calling isspace, so the set does not depend on the locale.
bool is_c_space(BSChar c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

BSInteger string_split(HBRINSELVM v)
{
  BSString *s = this_string(v);
  if (!s)
    return BS_ERROR;
  BSObjectPtr self(s), res(BSArray::Create(v->_sharedstate, 0));
  BSArray *pieces = bs_array(res);
  BSSharedState *ss = v->_sharedstate;
  const BSChar *text = s->_val;
  BSInteger len = s->_len;
  if (bs_gettop(v) < 2)
  {
    BSInteger start = 0;
    // The loop runs one step past the last byte so that the final piece is added by the same
    // branch; text[i] is not read there. Runs of white space give no empty pieces: " a  b" becomes
    // ["a", "b"].
    for (BSInteger i = 0; i <= len; i++)
      if (i == len || is_c_space(text[i]))
      {
        if (i > start)
          pieces->Append(BSObjectPtr(BSString::Create(ss, text + start, i - start)));
        start = i + 1;
      }
  }
  else
  {
    BSObjectPtr *sepobj = bs_api_typed(v, 2, OT_STRING);
    if (!sepobj)
      return BS_ERROR;
    const BSString *sep = bs_string(*sepobj);
    if (sep->_len == 0)
      return bs_throwerror(v, "empty separator");
    BSInteger start = 0, i = 0;
    // The condition keeps the comparison inside the text. Unlike the split at white space, empty
    // pieces are kept: "a,,b" split at "," gives "a", "" and "b".
    while (len - i >= sep->_len)
    {
      if (strncmp(text + i, sep->_val, size_t(sep->_len)) == 0)
      {
        pieces->Append(BSObjectPtr(BSString::Create(ss, text + start, i - start)));
        i += sep->_len;
        start = i;
      }
      else
        i++;
    }
    // The rest is added even when empty, so there is one piece more than separators found, and an
    // empty string gives [""].
    pieces->Append(BSObjectPtr(BSString::Create(ss, text + start, len - start)));
  }
  bs_pushobject(v, res);
  return 1;
}

// ---- Numbers ----

BSInteger number_tochar(HBRINSELVM v)
{
  BSObjectPtr o(bs_api_at(v, 1));
  BSInteger n;
  switch (o._type)
  {
    case OT_INTEGER:
    case OT_BOOL: n = o._val.integer; break;
    case OT_FLOAT: n = bs_numeric_index(o); break;
    default: bs_api_typed(v, 1, OT_INTEGER); return BS_ERROR;
  }
  // The low eight bits are kept, so 321 gives the same byte as 65, "A". The length 1 is passed
  // explicitly because c has no terminator and may itself be zero.
  BSChar c = BSChar(n & 0xFF);
  bs_pushstring(v, &c, 1);
  return 1;
}
} // namespace

// tointeger and tofloat: strings are parsed, numbers and bools converted.
BSInteger bs_delegate_tointeger(HBRINSELVM v)
{
  BSObjectPtr o(bs_api_at(v, 1)), res;
  switch (o._type)
  {
    case OT_STRING:
    {
      BSInteger base = 10;
      // The base matters for strings alone; the table for numbers registers tointeger without
      // further arguments.
      if (bs_gettop(v) > 1)
        bs_getinteger(v, 2, &base);
      if (!parse_number(bs_stringval(o), base, res))
        return bs_throwerror(v, "cannot convert the string");
      break;
    }
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: res = o; break;
    default: bs_api_typed(v, 1, OT_INTEGER); return BS_ERROR;
  }
  // A text such as "1e3" was parsed as a float and is converted here like any float. Integers and
  // bools share the integer field, so true gives 1.
  bs_pushinteger(v, res._type == OT_FLOAT ? bs_numeric_index(res) : res._val.integer);
  return 1;
}

BSInteger bs_delegate_tofloat(HBRINSELVM v)
{
  BSObjectPtr o(bs_api_at(v, 1)), res;
  switch (o._type)
  {
    case OT_STRING:
      if (!parse_number(bs_stringval(o), 10, res))
        return bs_throwerror(v, "cannot convert the string");
      break;
    case OT_INTEGER:
    case OT_FLOAT:
    case OT_BOOL: res = o; break;
    default: bs_api_typed(v, 1, OT_FLOAT); return BS_ERROR;
  }
  // A text without '.', 'e' or 'E', such as "42", arrives here as an integer and is converted to
  // 42.0 like integers and bools.
  bs_pushfloat(v, res._type == OT_FLOAT ? res._val.flt : BSFloat(res._val.integer));
  return 1;
}

const BSRegFunction bs_string_delegate_funcz[] = {
  {"len", bs_delegate_len, 1, "s"},
  {"tointeger", bs_delegate_tointeger, -1, "sn"},
  {"tofloat", bs_delegate_tofloat, 1, "s"},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"hash", string_hash, 1, "s"},
  {"slice", string_slice, -1, "s n  n"},
  {"indexof", string_indexof, -2, "s s n"},
  {"tolower", string_tolower, -1, "s n n"},
  {"toupper", string_toupper, -1, "s n n"},
  {"subst", string_subst, -2, "s"},
  {"replace", string_replace, 3, "s s s"},
  {"join", string_join, -2, "s a b|c"},
  {"concat", string_concat, -2, "s"},
  {"split", string_split, -1, "s s"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr},
};

const BSRegFunction bs_number_delegate_funcz[] = {
  {"tointeger", bs_delegate_tointeger, 1, "n|b"},
  {"tofloat", bs_delegate_tofloat, 1, "n|b"},
  {"tostring", bs_delegate_tostring, 1, "."},
  {"tochar", number_tochar, 1, "n|b"},
  {"weakref", bs_delegate_weakref, 1, nullptr},
  {nullptr, nullptr, 0, nullptr},
};
