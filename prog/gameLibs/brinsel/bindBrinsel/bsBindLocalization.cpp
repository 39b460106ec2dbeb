// Localization for scripts: loc with parameter substitution and plural forms, and the four
// plain lookups.
#include <brinsel/bindBrinsel/bsBindLocalization.h>
#include <bsBinding.h>
#include <bsbind.h>
#include <debug/vx_log.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>
#include <util/vx_localization.h>

namespace
{
// A loc result past this length is refused: parameters whose values name other parameters
// could otherwise multiply the text without bound.
constexpr size_t MAX_LOC_RESULT = 1 << 20;

// Replaces every occurrence of what in text by with (the inserted text is not searched).
void replace_all(std::string &text, const std::string &what, const std::string &with, size_t from = 0)
{
  // An empty pattern would match at every position, and the loop below would never end.
  if (what.empty())
    return;
  // The search resumes after the inserted text, so a value that contains its own pattern cannot
  // loop: replacing "{a}" by "x{a}" happens once per original occurrence.
  for (size_t at = text.find(what, from); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The form of a plural token "{name=a/b/c}" for form index k (-1 or past the last: the last).
std::string plural_choice(const std::string &token, int k)
{
  // The token must still have its closing brace, because end is the index of that brace. For
  // "{n=apple/apples}", eq is 2 and forms becomes "apple/apples"; k = 0 gives "apple", while k =
  // 1, k = 5 and k = -1 give "apples".
  size_t eq = token.find('='), end = token.size() - 1;
  std::string forms = token.substr(eq + 1, end - eq - 1);
  std::vector<std::string> list;
  size_t start = 0;
  for (;;)
  {
    // The piece is pushed before the exit test, so list holds at least one entry even for "{n=}",
    // and list.back() below is valid.
    size_t slash = forms.find('/', start);
    list.push_back(forms.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos)
      break;
    start = slash + 1;
  }
  if (k < 0 || size_t(k) >= list.size())
    return list.back();
  return list[size_t(k)];
}

// The container's string keys with their values, pushed one pair at a time to visit.
template <typename Visit>
bool for_each_string_key(HBRINSELVM v, BSInteger container, Visit visit)
{
  // The null is the iterator that bs_next advances. It stays under each pair and has to be popped
  // on both exits. The container index must be absolute, since the stack grows during the walk.
  bs_pushnull(v);
  while (BS_SUCCEEDED(bs_next(v, container)))
  {
    const BSChar *key = nullptr;
    // While visit runs, the key is at -2 and the value at -1, and visit must leave the stack as it
    // found it because two slots are popped next. Keys that are not strings are skipped without
    // stopping the walk; a false from visit stops it.
    bool ok = bs_gettype(v, -2) != OT_STRING || BS_FAILED(bs_getstring(v, -2, &key)) || visit(std::string(key));
    bs_pop(v, 2);
    if (!ok)
    {
      bs_poptop(v);
      return false;
    }
  }
  bs_poptop(v);
  return true;
}

// Arguments after the key are told apart by type and not by position: a bool sets ignore_case, a
// string is the default text and a table, class or instance holds the parameters. If a kind is
// repeated, the last one wins.
BSInteger loc(HBRINSELVM v)
{
  const BSChar *key = nullptr;
  if (BS_FAILED(bs_getstring(v, 2, &key)))
    return 0;
  bool ignore_case = false;
  const BSChar *def = nullptr;
  BSInteger container = 0;
  const BSInteger top = bs_gettop(v);
  for (BSInteger i = 3; i <= top; i++)
    switch (bs_gettype(v, i))
    {
      case OT_NULL: break;
      case OT_BOOL:
      {
        BSBool b = BSFalse;
        bs_getbool(v, i, &b);
        ignore_case = b != 0;
        break;
      }
      case OT_STRING: bs_getstring(v, i, &def); break;
      case OT_TABLE:
      case OT_CLASS:
      case OT_INSTANCE: container = i; break;
      default:
      {
        char msg[512];
        snprintf(msg, sizeof(msg), "Unexpected argument #%d type %X for loc(%s)", int(i), unsigned(bs_gettype(v, i)), key);
        return bs_throwerror(v, msg);
      }
    }
  // The fallback order is the localized text, then the default, then the key itself, so the script
  // gets some text even for an unknown key.
  const char *text = key;
  if (LocTextHandle h = find_localized_text_handle(key, ignore_case))
    text = get_localized_text_by_handle(h);
  else if (def)
    text = def;
  if (!container)
  {
    bs_pushstring(v, text, -1);
    return 1;
  }

  // Two passes run over one copy of the text. With "{n} {n=item/items}" and n = 3, the first pass
  // turns "{n}" into "3", and the second replaces the plural token by the form get_plural_form
  // picks for 3. Plural tokens brought in by a parameter's value are expanded too, because the
  // second pass reads the result of the first.
  std::string result = text;
  bool too_long = false;
  for_each_string_key(v, container, [&](const std::string &name) {
    // The string form is pushed above the value, hence the extra pop below. A value that cannot be
    // converted has its error cleared and its placeholder stays in the text.
    if (BS_FAILED(bs_tostring(v, -1)))
    {
      bs_reseterror(v);
      return true;
    }
    const BSChar *s = nullptr;
    if (BS_SUCCEEDED(bs_getstring(v, -1, &s)))
      replace_all(result, "{" + name + "}", s);
    bs_poptop(v);
    too_long = result.size() > MAX_LOC_RESULT;
    return !too_long;
  });
  if (!too_long)
    for_each_string_key(v, container, [&](const std::string &name) {
      BSObjectType t = bs_gettype(v, -1);
      BSInteger count = 0;
      if (t == OT_BOOL)
      {
        BSBool b = BSFalse;
        bs_getbool(v, -1, &b);
        count = b ? 1 : 0;
      }
      else if (!(t & BSOBJECT_NUMERIC) || BS_FAILED(bs_getinteger(v, -1, &count)))
        return true;
      const std::string pattern = "{" + name + "=";
      // The search restarts at the same position, as the chosen form now stands there. This ends
      // because a form is always shorter than its token, which also means this pass needs no
      // length check.
      for (size_t at = result.find(pattern); at != std::string::npos; at = result.find(pattern, at))
      {
        size_t close = result.find('}', at);
        if (close == std::string::npos)
          break;
        std::string token = result.substr(at, close - at + 1);
        replace_all(result, token, plural_choice(token, get_plural_form(int32_t(count))));
      }
      return true;
    });
  if (too_long)
    return bs_throwerror(v, "loc(): the text grows too long");
  bs_pushstring(v, result.c_str(), BSInteger(result.size()));
  return 1;
}

template <bool ignore_case>
BSInteger get_loc_text_ex(HBRINSELVM v)
{
  const BSChar *key = nullptr;
  if (BS_FAILED(bs_getstring(v, 2, &key)))
    return 0;
  // The mere presence of a third argument, even null, selects the find lookup. A default that is
  // not a string is ignored, and the key is returned when nothing is found.
  const bool has_default = bs_gettop(v) > 2;
  LocTextHandle h = has_default ? find_localized_text_handle(key, ignore_case) : get_localized_text_handle(key, ignore_case);
  const BSChar *text = key;
  if (h)
    text = get_localized_text_by_handle(h);
  else if (has_default && bs_gettype(v, 3) == OT_STRING)
    bs_getstring(v, 3, &text);
  bs_pushstring(v, text, -1);
  return 1;
}

// A C function of N strings behind the closure's free variable: every argument must be a
// string, held while the function runs.
const char *call_with_strings(const char *(*f)(const char *), const char *const *a) { return f(a[0]); }
const char *call_with_strings(const char *(*f)(const char *, const char *), const char *const *a) { return f(a[0], a[1]); }

// N must match the number of parameters of F, since the overload of call_with_strings chosen by F
// reads that many entries of args.
template <typename F, int N>
BSInteger c_function(HBRINSELVM v)
{
  // The closure's free variable lies above the arguments, so the top slot is the userdata and a
  // slot at or past it is a missing argument. For getLocText("a"), `this` is 1, "a" is 2 and the
  // userdata is 3.
  const BSInteger top = bs_gettop(v);
  BSUserPointer payload = nullptr;
  if (BS_FAILED(bs_getuserdata(v, top, &payload, nullptr)))
    return bsplus_bad_argument(v);
  F f;
  memcpy(&f, payload, sizeof(f));
  const char *args[N];
  for (int i = 0; i < N; i++)
  {
    BSInteger slot = 2 + i;
    if (slot >= top || bs_gettype(v, slot) != OT_STRING)
    {
      std::string got = "unknown";
      if (slot < top && BS_SUCCEEDED(bs_typeof(v, slot)))
      {
        const BSChar *t = nullptr;
        if (BS_SUCCEEDED(bs_getstring(v, -1, &t)))
          got = t;
      }
      // Drops whatever bs_typeof pushed; got already owns its copy of the type name.
      bs_settop(v, top);
      char msg[256];
      snprintf(msg, sizeof(msg), "Wrong argument type, expected '%s', got '%s'", "string", got.c_str());
      return bs_throwerror(v, msg);
    }
    bs_getstring(v, slot, &args[i]);
  }
  const char *r = call_with_strings(f, args);
  if (r)
    bs_pushstring(v, r, -1);
  else
    bs_pushnull(v);
  return 1;
}

BSInteger release_nothing(BSUserPointer, BSInteger) { return 0; }

// The target table must be on top of the stack. The function pointer is stored as bytes in a
// userdata, which bs_newclosure takes as its one free variable, leaving table, name, closure for
// bs_newslot at -3.
template <typename F, int N>
void new_c_function_slot(HBRINSELVM v, const char *name, F f)
{
  bs_pushstring(v, name, -1);
  memcpy(bs_newuserdata(v, sizeof(f)), &f, sizeof(f));
  bs_setreleasehook(v, -1, release_nothing);
  bs_newclosure(v, &c_function<F, N>, 1);
  bs_setnativeclosurename(v, -1, name);
  bs_setparamscheck(v, 1 + N, nullptr);
  bs_newslot(v, -3, BSFalse);
}

typedef const char *(*LocText1)(const char *);
typedef const char *(*LocText2)(const char *, const char *);
} // namespace

void add_localization_functions(HBRINSELVM v, const Bsbind::Object &loc_table, const Bsbind::Object &table)
{
  loc_table.push();
  bsplus_add_native(v, "loc", loc, -2, ".s|o");
  bs_poptop(v);
  table.push();
  new_c_function_slot<LocText1, 1>(v, "getLocText", &get_localized_text);
  new_c_function_slot<LocText2, 2>(v, "getLocTextForLang", &get_localized_text_for_language);
  bsplus_add_native(v, "getLocTextEx", get_loc_text_ex<false>, -2, ".s");
  bsplus_add_native(v, "getLocTextExCI", get_loc_text_ex<true>, -2, ".s");
  bs_poptop(v);
}

void register_localization_bindings(HBRINSELVM v)
{
  Bsbind::RootTable root(v);
  Bsbind::Object vyxor = root.getSlot("vyxor");
  // An existing table is reused so that its entries survive; a new one is made when the slot is
  // absent.
  if (vyxor.isNull())
  {
    Bsbind::Table made(v);
    root.push();
    bs_pushstring(v, "vyxor", -1);
    made.push();
    bs_newslot(v, -3, BSFalse);
    bs_poptop(v);
    vyxor = root.getSlot("vyxor");
  }
  add_localization_functions(v, root, vyxor);
}
