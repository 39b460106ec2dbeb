// The glue's code that is not per type or signature: classes and instances, the callee of a
// bound closure, variable records and their handlers, and the view registry.
#include "bsplus.h"
#include <map>
#include <stdio.h>
#include <vector>

namespace
{
// Tags the userdata of variable records, so a handler only ever reads records the glue made
// (scripts can put other values under "_v" names).
const char var_record_tag = 0;

// Raises null as the error value, so the failure carries no text. The variable handlers use it for
// a key without a record and for a variable without a location.
BSInteger error_without_message(HBRINSELVM v)
{
  bs_pushnull(v);
  return bs_throwobject(v);
}

// The key "_v" + name, the name cut to its first 255 characters.
struct VarKey
{
  // Room for the prefix, 255 characters and the terminator: "hp" becomes "_vhp". Two names that
  // agree in their first 255 characters share one key, and so one record.
  char text[2 + 255 + 1];
  explicit VarKey(const char *name) { snprintf(text, sizeof(text), "_v%.255s", name ? name : ""); }
};

[[noreturn]] void fatal_formatted(const char *format, const char *arg)
{
  char message[256];
  snprintf(message, sizeof(message), format, arg ? arg : "");
  VX_FATAL("exception: BrinselError(%s)", message);
}
} // namespace

void bsplus_fetch_failed() { VX_FATAL("%s", "exception: BrinselError(_T(\"bs_get*() failed (type error)\"))"); }

void bsplus_push_copy_failed(const char *class_name)
{
  VX_FATAL("exception: BrinselError(_T(\"Push(): could not create INSTANCE copy of \" \"%s\"))", class_name);
}

void bsplus_push_instance_failed(const char *class_name)
{
  VX_FATAL("exception: BrinselError(_T(\"Push(): could not create INSTANCE of \" \"%s\"))", class_name);
}

// Leaves the stack as found on each path. The base is looked up raw, and a missing name or a value
// that is no class fails before anything is created.
bool bsplus_create_class(HBRINSELVM v, BrinselObject &cls, ClassTypeTag tag, const char *class_name, const char *base_name)
{
  BSInteger top = bs_gettop(v);
  if (base_name)
  {
    bs_pushroottable(v);
    bs_pushstring(v, base_name, -1);
    if (BS_FAILED(bs_rawget(v, -2)) || bs_gettype(v, -1) != OT_CLASS)
    {
      bs_settop(v, top);
      return false;
    }
  }
  if (BS_FAILED(bs_newclass(v, base_name ? BSTrue : BSFalse)))
  {
    bs_settop(v, top);
    return false;
  }
  bs_settypetag(v, -1, tag);
  // cls takes the class while it is still on the stack; the bs_settop below drops that slot.
  cls.setFromStack(-1);
  bs_pushroottable(v);
  bs_pushstring(v, class_name, -1);
  bs_pushobject(v, cls.handle());
  BSRESULT r = bs_newslot(v, -3, BSFalse);
  bs_settop(v, top);
  return BS_SUCCEEDED(r);
}

// Stack on success: root table, class, instance; the two removals take out the class and then the
// root table. The hook is set only after the pointer is stored, so on failure ptr still belongs to
// the caller. A null hook makes an instance that frees nothing.
bool bsplus_create_instance(HBRINSELVM v, const char *class_name, void *ptr, BSRELEASEHOOK hook)
{
  BSInteger top = bs_gettop(v);
  bs_pushroottable(v);
  bs_pushstring(v, class_name ? class_name : "", -1);
  if (!class_name || BS_FAILED(bs_rawget(v, -2)) || bs_gettype(v, -1) != OT_CLASS || BS_FAILED(bs_createinstance(v, -1)) ||
      BS_FAILED(bs_setinstanceup(v, -1, ptr)))
  {
    bs_settop(v, top);
    return false;
  }
  bs_setreleasehook(v, -1, hook);
  bs_remove(v, -2);
  bs_remove(v, -2);
  return true;
}

void *bsplus_get_instance_ptr(HBRINSELVM v, BSInteger idx)
{
  BSUserPointer p = nullptr;
  if (bs_gettype(v, idx) != OT_INSTANCE || BS_FAILED(bs_getinstanceup(v, idx, &p, nullptr)))
    return nullptr;
  return p;
}

// Null has two meanings here: the wrong class, or the right class with no native pointer, such as
// a view emptied by bsplus_invalidate_views.
void *bsplus_get_checked_ptr(HBRINSELVM v, BSInteger idx, ClassTypeTag tag)
{
  BSUserPointer p = nullptr;
  if (bs_gettype(v, idx) != OT_INSTANCE || BS_FAILED(bs_getinstanceup(v, idx, &p, tag)))
    return nullptr;
  return p;
}

// Unlike bsplus_get_checked_ptr, this is true for an instance whose pointer is still null.
// bsplus_default_construct needs that to accept a fresh instance.
bool bsplus_is_instance_of(HBRINSELVM v, BSInteger idx, ClassTypeTag tag)
{
  BSUserPointer p = nullptr;
  return bs_gettype(v, idx) == OT_INSTANCE && BS_SUCCEEDED(bs_getinstanceup(v, idx, &p, tag));
}

// The free variable lies above the arguments: with `this` and two arguments top is 4, and the
// thunks pass 3 as the last argument slot. The userdata must be untagged, which rules out variable
// records, and hold at least the size bytes that the thunk copies out.
void *bsplus_callee_payload(HBRINSELVM v, BSInteger top, BSInteger size)
{
  BSUserPointer p = nullptr, tag = nullptr;
  if (top < 1 || bs_gettype(v, top) != OT_USERDATA || BS_FAILED(bs_getuserdata(v, top, &p, &tag)) || tag ||
      bs_getsize(v, top) < size)
    VX_FATAL("%s", "exception: BrinselError(_T(\"bound function called without its native function\"))");
  return p;
}

// Expects the table or class at the stack top. The callee's bytes are copied into the userdata, so
// the caller's variable may go out of scope. The closure takes the userdata as its one free
// variable, which leaves name and closure above the container at -3.
void bsplus_register_callee(HBRINSELVM v, const char *name, const void *callee, BSInteger size, BSFUNCTION thunk)
{
  bs_pushstring(v, name, -1);
  memcpy(bs_newuserdata(v, BSUnsignedInteger(size)), callee, size_t(size));
  bs_newclosure(v, thunk, 1);
  bs_setnativeclosurename(v, -1, name);
  bs_newslot(v, -3, BSFalse);
}

// ---- Views ------------------------------------------------------------------------------

namespace
{
// The registry holds the view weakly, so an entry does not keep its own view alive, while the
// owner is held strongly. The group is only compared, never followed.
struct ViewEntry
{
  HBSOBJECT weak;  // weak reference to the view instance
  HBSOBJECT owner; // kept alive while the view lives
  const void *group;
};
// The tag is part of the key because an object and its first member can share one address and
// still need separate views.
typedef std::pair<const void *, const void *> ViewKey; // tag, native pointer

std::map<ViewKey, ViewEntry> &views()
{
  static std::map<ViewKey, ViewEntry> m;
  return m;
}
struct ViewClass
{
  BSRELEASEHOOK hook;
  // A pointer to the slot rather than the name itself: a variable record can set the hook before
  // the class is registered, and the name is read only when a view is made.
  const char *const *name; // the class's name slot, set when the class is registered
};
std::map<const void *, ViewClass> &view_hooks()
{
  static std::map<const void *, ViewClass> m;
  return m;
}
// References to drop once no release hook is running: hooks run inside the VM's freeing and
// must not call back into it.
std::vector<HBSOBJECT> &pending()
{
  static std::vector<HBSOBJECT> p;
  return p;
}

void hold(HBRINSELVM v, HBSOBJECT &h)
{
  if (h._type & BSOBJECT_REF_COUNTED)
    bs_addref(v, &h);
}

// Hands both of the entry's references to the queue. The caller must then remove the entry from
// the map, or they would be dropped twice.
void drop_later(const ViewEntry &e)
{
  pending().push_back(e.weak);
  pending().push_back(e.owner);
}

void flush_pending(HBRINSELVM v)
{
  // A release may free an object whose hook queues more.
  while (!pending().empty())
  {
    // Copied and popped before the release, since a hook run by it may append to the same vector.
    HBSOBJECT h = pending().back();
    pending().pop_back();
    if (h._type & BSOBJECT_REF_COUNTED)
      bs_release(v, &h);
  }
}

// Pushes the instance the entry's weak reference still reaches, or nothing (false).
bool push_view_instance(HBRINSELVM v, const ViewEntry &e)
{
  // A weak reference whose target is gone does not yield an instance, so the type test below also
  // detects a dead view.
  bs_pushobject(v, e.weak);
  if (BS_FAILED(bs_getweakrefval(v, -1)) || bs_gettype(v, -1) != OT_INSTANCE)
  {
    bs_settop(v, bs_gettop(v) - 2);
    return false;
  }
  bs_remove(v, -2);
  return true;
}
} // namespace

void bsplus_set_view_hook(ClassTypeTag tag, BSRELEASEHOOK hook, const char *const *name)
{
  view_hooks()[tag] = ViewClass{hook, name};
}

// Runs from the release hook, so it only queues references and makes no VM call. A pointer without
// an entry is ignored, as happens once bsplus_release_views has emptied the registry.
void bsplus_view_released(ClassTypeTag tag, void *ptr)
{
  auto it = views().find(ViewKey(tag, ptr));
  if (it == views().end())
    return;
  drop_later(it->second);
  views().erase(it);
}

// A second push of the same tag and pointer gives the same script instance; the owner and group
// recorded the first time stay, and the new ones are ignored.
bool bsplus_push_view(HBRINSELVM v, ClassTypeTag tag, void *ptr, const HBSOBJECT &owner, const void *group)
{
  flush_pending(v);
  auto it = views().find(ViewKey(tag, ptr));
  if (it != views().end())
  {
    if (push_view_instance(v, it->second))
      return true;
    // The entry is stale: its instance is gone but the entry was still in the map. It is cleared
    // before a new view takes the key.
    drop_later(it->second);
    views().erase(it);
    flush_pending(v);
  }
  auto hook = view_hooks().find(tag);
  if (hook == view_hooks().end() || !bsplus_create_instance(v, *hook->second.name, ptr, hook->second.hook))
    return false;
  ViewEntry e;
  // The weak reference gets its own count before it is popped from the stack. The instance stays
  // at the top as the result.
  bs_weakref(v, -1);
  bs_getstackobj(v, -1, &e.weak);
  hold(v, e.weak);
  bs_poptop(v);
  e.owner = owner;
  hold(v, e.owner);
  e.group = group;
  views()[ViewKey(tag, ptr)] = e;
  return true;
}

// The owner handed out carries no extra reference; it is the entry's own, so a caller that keeps
// it longer than the view must add one.
bool bsplus_find_view(HBRINSELVM v, BSInteger idx, ClassTypeTag tag, HBSOBJECT *owner, const void **group)
{
  flush_pending(v);
  if (bs_gettype(v, idx) != OT_INSTANCE)
    return false;
  HBSOBJECT self;
  bs_getstackobj(v, idx, &self);
  auto it = views().find(ViewKey(tag, bsplus_get_instance_ptr(v, idx)));
  if (it == views().end() || !push_view_instance(v, it->second))
    return false;
  HBSOBJECT live;
  bs_getstackobj(v, -1, &live);
  bs_poptop(v);
  // An equal pointer is not enough: another instance, such as one made by bsplus_create_instance
  // for the same object, may carry it too. Only the registered instance counts as the view.
  if (live._val.instance != self._val.instance)
    return false;
  if (owner)
    *owner = it->second.owner;
  if (group)
    *group = it->second.group;
  return true;
}

// keep is called during the walk over the map, so it must not erase entries, for example through a
// call that flushes the queue. Removal waits until the walk is over.
void bsplus_invalidate_views(HBRINSELVM v, ClassTypeTag tag, const void *group, bool (*keep)(void *ptr, void *ctx),
  void *ctx)
{
  flush_pending(v);
  std::vector<ViewKey> doomed;
  for (auto &kv : views())
    if (kv.first.first == tag && kv.second.group == group && !keep(const_cast<void *>(kv.first.second), ctx))
      doomed.push_back(kv.first);
  for (const ViewKey &k : doomed)
  {
    // Looked up again for each key, because VM calls made for an earlier one may have run hooks
    // that removed this entry.
    auto it = views().find(k);
    if (it == views().end())
      continue;
    if (push_view_instance(v, it->second))
    {
      // Scripts may still hold the instance after its entry is gone; with a null pointer,
      // bsplus_get_checked_ptr refuses it from now on.
      bs_setinstanceup(v, -1, nullptr);
      bs_poptop(v);
    }
    drop_later(it->second);
    views().erase(it);
  }
  flush_pending(v);
}

void bsplus_release_views()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  std::map<ViewKey, ViewEntry> all;
  // The registry is emptied first, so hooks that run during the flush find no entry and cannot
  // queue a reference a second time. Without a VM the references are forgotten, not released.
  all.swap(views());
  for (auto &kv : all)
    drop_later(kv.second);
  if (v)
    flush_pending(v);
  pending().clear();
}

// ---- Variables ----------------------------------------------------------------------------

void bsplus_store_var_record(const BrinselObject &container, const char *name, const ScriptVarRecord &record)
{
  // Binding a name again overwrites the record in the existing userdata. A value under the key
  // without the glue's tag is replaced by a new userdata.
  VarKey key(name);
  BSUserPointer payload = nullptr, tag = nullptr;
  if (!container.rawGetUserData(key.text, &payload, &tag) || tag != &var_record_tag)
  {
    BrinselObject c(container);
    c.newUserData(key.text, sizeof(ScriptVarRecord), (BSUserPointer)&var_record_tag);
    if (!container.rawGetUserData(key.text, &payload, &tag) || tag != &var_record_tag)
      VX_FATAL("%s", "exception: BrinselError(_T(\"Could not create UserData.\"))");
  }
  memcpy(payload, &record, sizeof(record));
}

const ScriptVarRecord *bsplus_lookup_var_record(const BrinselObject &container, const char *name, bool raw)
{
  VarKey key(name);
  BSUserPointer payload = nullptr, tag = nullptr;
  bool found = raw ? container.rawGetUserData(key.text, &payload, &tag) : container.getUserData(key.text, &payload, &tag);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // A miss is an ordinary answer here, so the error it may have left in the VM is cleared. The
  // returned pointer leads into the userdata and is good only while the container keeps that.
  if (v)
    bs_reseterror(v);
  return found && tag == &var_record_tag ? static_cast<const ScriptVarRecord *>(payload) : nullptr;
}

void bsplus_install_instance_var_handlers(const BrinselObject &cls)
{
  // "_set" stands for both handlers, as they are bound as a pair; a class's second variable
  // therefore adds nothing.
  if (cls.exists("_set"))
    return;
  BrinselVM::CreateFunctionInTable(cls, &bsplus_instance_var_set, "_set", "sn|b|s|x");
  BrinselVM::CreateFunctionInTable(cls, &bsplus_instance_var_get, "_get", "s");
}

void bsplus_install_table_var_handlers(const BrinselObject &table)
{
  BrinselObject d = table.getDelegate();
  if (!d.isNull() && d.exists("_set"))
    return;
  // The variable's own name is no slot of the table, only "_v" + name is, so access to it falls to
  // the delegate's handlers.
  BrinselObject nd = BrinselVM::CreateTable();
  BrinselVM::CreateFunctionInTable(nd, &bsplus_table_var_set, "_set", "sn|b|s");
  BrinselVM::CreateFunctionInTable(nd, &bsplus_table_var_get, "_get", "s");
  BrinselObject(table).setDelegate(nd);
}

void bsplus_register_constant(BSInteger value, const char *name)
{
  ScriptVarRecord r{};
  // The value itself is the location. A negative one survives the trip: -1 is stored with all bits
  // set, and getVar casts it back through int64_t to -1.
  r.location = uint64_t(value);
  r.valueTag = bsplus_class_tag<int32_t>();
  r.typeName = "int";
  r.varType = SCRIPT_VAR_INT;
  r.size = 4;
  r.access = VAR_ACCESS_CONSTANT;
  BrinselObject *root = BrinselVM::GetRootTable();
  bsplus_store_var_record(*root, name, r);
  bsplus_install_table_var_handlers(*root);
}

// A constant is decoded from the record and needs no loc. For other numbers, bools and string
// buffers a null loc, as with an instance that has no native pointer, is a script error.
BSInteger getVar(HBRINSELVM v, const ScriptVarRecord &r, void *loc)
{
  const bool constant = (r.access & VAR_ACCESS_CONSTANT) != 0;
  switch (r.varType)
  {
    case SCRIPT_VAR_INT:
      if (constant)
        bs_pushinteger(v, BSInteger(int64_t(r.location)));
      else if (loc)
        bs_pushinteger(v, *static_cast<const int32_t *>(loc));
      else
        return error_without_message(v);
      return 1;
    case SCRIPT_VAR_FLOAT:
      if (constant)
      {
        // A float constant is kept as its bit pattern in the low 32 bits: 1.0 is stored as
        // 0x3F800000, so it is copied bit by bit, not converted.
        uint32_t bits = uint32_t(r.location);
        float f;
        memcpy(&f, &bits, sizeof(f));
        bs_pushfloat(v, f);
      }
      else if (loc)
        bs_pushfloat(v, *static_cast<const float *>(loc));
      else
        return error_without_message(v);
      return 1;
    case SCRIPT_VAR_BOOL:
      if (constant)
        bs_pushbool(v, BSBool(r.location & 1));
      else if (loc)
        bs_pushbool(v, *static_cast<const uint8_t *>(loc) ? BSTrue : BSFalse);
      else
        return error_without_message(v);
      return 1;
    case SCRIPT_VAR_CONST_CHARS:
      if (!constant)
        VX_FATAL("%s", "exception: BrinselError(_T(\"getVar(): Invalid type+access: 'const BSChar *' without "
                       "VAR_ACCESS_CONSTANT\"))");
      if (const char *s = (const char *)uintptr_t(r.location))
        bs_pushstring(v, s, -1);
      else
        bs_pushnull(v);
      return 1;
    case SCRIPT_VAR_STRING_BUFFER:
    {
      if (constant)
        VX_FATAL("%s", "exception: BrinselError(_T(\"getVar(): Invalid type+access: 'ScriptStringVarBase' with "
                       "VAR_ACCESS_CONSTANT (use VAR_ACCESS_READ_ONLY instead)\"))");
      if (!loc)
        return error_without_message(v);
      const ScriptStringVarBase *s = static_cast<const ScriptStringVarBase *>(loc);
      // The length is bounded by maxLen, so a text that fills the buffer is not read past its end.
      bs_pushstring(v, s->text, BSInteger(strnlen(s->text, s->maxLen)));
      return 1;
    }
    // For a variable that is no constant, the script gets the address of the variable, not a
    // pointer read from it.
    case SCRIPT_VAR_USER_POINTER: bs_pushuserpointer(v, constant ? (BSUserPointer)uintptr_t(r.location) : loc); return 1;
    case SCRIPT_VAR_INSTANCE:
    {
      void *p = constant ? (void *)uintptr_t(r.location) : loc;
      HBSOBJECT owner;
      // Slot 1 is the container being read. As the view's owner it stays alive while a script
      // holds the member, since the view points into its memory.
      bs_getstackobj(v, 1, &owner);
      if (!p || !bsplus_push_view(v, r.valueTag, p, owner, nullptr))
        fatal_formatted("getVar(): Could not create instance: %s", r.typeName);
      return 1;
    }
    default: return error_without_message(v);
  }
}

// Writing to a read-only or constant variable ends in the fatal path, not in a script error. The
// number, bool and string cases push the value now stored, so an assignment yields what was really
// kept.
BSInteger setVar(HBRINSELVM v, const ScriptVarRecord &r, void *loc, const char *key)
{
  if (r.access & (VAR_ACCESS_READ_ONLY | VAR_ACCESS_CONSTANT))
    fatal_formatted("setVar(): Cannot write to constant: %s", key);
  const bool given = bs_gettop(v) >= 3;
  const BSObjectType t = given ? bs_gettype(v, 3) : OT_NULL;
  switch (r.varType)
  {
    case SCRIPT_VAR_INT:
    {
      if (!loc)
        return error_without_message(v);
      // Other types store 0: a bool gives 1 or 0, but the string "5" gives 0, as does a missing
      // value.
      BSInteger n = 0;
      if (t & BSOBJECT_NUMERIC)
        bs_getinteger(v, 3, &n);
      else if (t == OT_BOOL)
      {
        BSBool b = BSFalse;
        bs_getbool(v, 3, &b);
        n = b ? 1 : 0;
      }
      *static_cast<int32_t *>(loc) = int32_t(n);
      bs_pushinteger(v, int32_t(n));
      return 1;
    }
    case SCRIPT_VAR_FLOAT:
    {
      if (!loc)
        return error_without_message(v);
      BSFloat f = 0;
      if (t & BSOBJECT_NUMERIC)
        bs_getfloat(v, 3, &f);
      *static_cast<float *>(loc) = f;
      bs_pushfloat(v, f);
      return 1;
    }
    case SCRIPT_VAR_BOOL:
    {
      if (!loc)
        return error_without_message(v);
      // Only a real bool can set it; the integer 1 stores false.
      BSBool b = BSFalse;
      if (t == OT_BOOL)
        bs_getbool(v, 3, &b);
      *static_cast<uint8_t *>(loc) = b ? 1 : 0;
      bs_pushbool(v, b);
      return 1;
    }
    case SCRIPT_VAR_STRING_BUFFER:
    {
      if (!loc)
        return error_without_message(v);
      ScriptStringVarBase *s = static_cast<ScriptStringVarBase *>(loc);
      const BSChar *text = nullptr;
      BSInteger len = 0;
      if (t == OT_STRING && BS_SUCCEEDED(bs_getstringandsize(v, 3, &text, &len)))
      {
        // Cut to maxLen: with maxLen 4, "abcdef" is stored as "abcd" and the terminator goes to
        // text[4], the extra byte of ScriptStringVar. A value that is no string leaves the buffer
        // unchanged.
        size_t n = size_t(len) < s->maxLen ? size_t(len) : s->maxLen;
        memcpy(s->text, text, n);
        s->text[n] = 0;
      }
      bs_pushstring(v, s->text, BSInteger(strnlen(s->text, s->maxLen)));
      return 1;
    }
    case SCRIPT_VAR_USER_POINTER: fatal_formatted("setVar(): Cannot write to a BSUserPointer: %s", key);
    case SCRIPT_VAR_INSTANCE:
    {
      // The tag test also accepts an instance of a derived class; copy then assigns only the part
      // that has the variable's own type.
      void *src = given ? bsplus_get_checked_ptr(v, 3, r.valueTag) : nullptr;
      if (!src || !loc || !r.copy)
        VX_FATAL("%s", "exception: BrinselError(_T(\"INSTANCE type assignment mismatch\"))");
      r.copy(loc, src);
      return 0;
    }
    default: return error_without_message(v);
  }
}

namespace
{
// The record for the key in slot 2 of the container in slot 1 (an instance for a member
// variable, a table for a table variable) and the variable's location.
bool find_var(HBRINSELVM v, bool member, ScriptVarRecord &r, void *&loc, const BSChar *&key)
{
  if (bs_gettop(v) < 2 || bs_gettype(v, 1) != (member ? OT_INSTANCE : OT_TABLE) || BS_FAILED(bs_getstring(v, 2, &key)))
    return false;
  BrinselObject self;
  self.setFromStack(1);
  // The raw lookup keeps a missing "_v" key from calling the "_get" handler again from within
  // itself. A record of the other kind, member against table, counts as a miss.
  const ScriptVarRecord *rec = bsplus_lookup_var_record(self, key, true);
  if (!rec || (rec->ownerTag != nullptr) != member)
    return false;
  // Copied out, so the handlers do not depend on the userdata staying in place while they run.
  r = *rec;
  loc = nullptr;
  if (r.access & VAR_ACCESS_CONSTANT)
    return true;
  // A table variable's location is its address, a member's is an offset: 16 in an object at 0x1000
  // gives 0x1010. An instance without a matching native pointer leaves loc null but still returns
  // true, so getVar or setVar decides what that means.
  if (!member)
    loc = (void *)uintptr_t(r.location);
  else if (char *base = static_cast<char *>(bsplus_get_checked_ptr(v, 1, r.ownerTag)))
    loc = base + r.location;
  return true;
}

// Fixes the member flag, so that the lookup can be a template argument of var_handler.
bool bsplus_find_instance_var(HBRINSELVM v, ScriptVarRecord &r, void *&loc, const BSChar *&key)
{
  return find_var(v, true, r, loc, key);
}

bool bsplus_find_table_var(HBRINSELVM v, ScriptVarRecord &r, void *&loc, const BSChar *&key)
{
  return find_var(v, false, r, loc, key);
}

// A "_get" or "_set" handler over a lookup; a key without a record is the ordinary miss.
template <bool (*find)(HBRINSELVM, ScriptVarRecord &, void *&, const BSChar *&), bool write>
BSInteger var_handler(HBRINSELVM v)
{
  ScriptVarRecord r;
  void *loc;
  const BSChar *key;
  if (!find(v, r, loc, key))
    return error_without_message(v);
  return write ? setVar(v, r, loc, key) : getVar(v, r, loc);
}
} // namespace

BSInteger bsplus_instance_var_get(HBRINSELVM v) { return var_handler<bsplus_find_instance_var, false>(v); }
BSInteger bsplus_instance_var_set(HBRINSELVM v) { return var_handler<bsplus_find_instance_var, true>(v); }
BSInteger bsplus_table_var_get(HBRINSELVM v) { return var_handler<bsplus_find_table_var, false>(v); }
BSInteger bsplus_table_var_set(HBRINSELVM v) { return var_handler<bsplus_find_table_var, true>(v); }
