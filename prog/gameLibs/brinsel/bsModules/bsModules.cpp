// The module manager: resolving and loading module files, the environment each module body
// runs in, require and its optional form, persist and keepref, reloads and native modules.
#include "bsModules.h"
#include <bsBinding.h>

#include <brinsel/bindBrinsel/bsBindLocalization.h>
#include <bsstdaux.h>
#include <bsstdblob.h>
#include <bsstdio.h>
#include <bsstdmath.h>
#include <bsstdstring.h>
#include <bsstdsystem.h>
#include <debug/vx_fatal.h>
#include <memory/vx_frameMem.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <stdio.h>
#include <string.h>
#include <util/vx_fileName.h>

const char *const BsModules::fileNameMarker = "<file name>";

namespace
{
bool ends_with_brn(const char *name)
{
  size_t n = strlen(name);
  return n > 3 && strcmp(name + n - 4, ".brn") == 0;
}

std::string simplified(const std::string &path)
{
  std::string s = path;
  simplify_file_name(s.data());
  s.resize(strlen(s.c_str()));
  return s;
}

std::string formatted(const char *fmt, const char *a, const char *b)
{
  char buf[2 * VX_MAX_PATH + 128];
  snprintf(buf, sizeof(buf), fmt, a, b);
  return buf;
}

// The value at the stack top, held.
Bsbind::Object take_top(HBRINSELVM v)
{
  HBSOBJECT h;
  bs_getstackobj(v, -1, &h);
  return Bsbind::Object(v, h);
}

// Creates key in the table on top of the stack (raw) with the closure on top, bound to env.
void set_bound_closure(HBRINSELVM v, const char *key, const Bsbind::Object &env)
{
  // stack: table, closure
  env.push();
  bs_bindenv(v, -2);
  bs_remove(v, -2);
  bs_pushstring(v, key, -1);
  bs_push(v, -2);
  bs_remove(v, -3);
  bs_rawset(v, -3);
}

BsModules *manager_of(HBRINSELVM v)
{
  BSUserPointer p = nullptr;
  BSInteger top = bs_gettop(v);
  if (bs_gettype(v, top) != OT_USERPOINTER || BS_FAILED(bs_getuserpointer(v, top, &p)))
    return nullptr;
  return static_cast<BsModules *>(p);
}
} // namespace

BsModules::BsModules(HBRINSELVM v) : vm(v) {}

BsModules::~BsModules()
{
  previousModules.clear();
  modules.clear();
  natives.clear();
  runningStack.clear();
}

std::string BsModules::resolveFileName(const char *name) const
{
  if (!runningStack.empty() && (tryFilesForAnyName || ends_with_brn(name)))
  {
    char dir[VX_MAX_PATH + 1];
    get_file_location(dir, runningStack.back().c_str());
    std::string candidate = dir;
    if (!candidate.empty() && candidate.back() != '/')
      candidate += '/';
    candidate = simplified(candidate + name);
    if (file_exists(candidate.c_str()) && (ends_with_brn(name) || !dir_exists(candidate.c_str())))
      return candidate;
  }
  return simplified(name);
}

const BsModules::Module *BsModules::findLoadedModule(const char *file_name) const
{
  for (const auto &m : modules)
    if (file_names_equal(m->fileName.c_str(), file_name))
      return m.get();
  return nullptr;
}

void BsModules::circularRequire(const char *requested, const std::string &resolved) const
{
  std::string stack;
  for (const std::string &s : runningStack)
    stack += "\n * " + s;
  VX_FATAL("Required script %s (%s) is currently being executed, possible circular require() call.\nrequire() stack:%s",
    requested, resolved.c_str(), stack.c_str());
}

BsModules::Compiled BsModules::compileModuleFile(const char *requested, const std::string &resolved, Bsbind::Object &closure,
  std::string &error)
{
  file_ptr_t f = df_open(resolved.c_str(), DF_READ | DF_IGNORE_MISSING);
  int len = f ? df_length(f) : -1;
  if (!f || len < 0)
  {
    if (f)
      df_close(f);
    error = formatted("Script file %s (%s) not found", requested, resolved.c_str());
    return Compiled::not_found;
  }
  IMemAlloc *mem = get_frame_mem_allocator();
  char *text = static_cast<char *>(mem->alloc(size_t(len) + 1));
  int got = df_read(f, text, len);
  df_close(f);
  text[got > 0 ? got : 0] = 0;
  const char *src = text;
  if (got >= 3 && (unsigned char)src[0] == 0xEF && (unsigned char)src[1] == 0xBB && (unsigned char)src[2] == 0xBF)
    src += 3;
  bool ok = BS_SUCCEEDED(bs_compilebuffer(vm, src, BSInteger(strlen(src)), resolved.c_str(), BSTrue));
  mem->free(text);
  if (!ok)
  {
    error = formatted("Failed to compile file %s (%s)", requested, resolved.c_str());
    return Compiled::failed;
  }
  closure = take_top(vm);
  bs_poptop(vm);
  return Compiled::ok;
}

Bsbind::Object BsModules::findStateStorage(const std::string &file_name)
{
  for (const auto &m : previousModules)
    if (file_names_equal(m->fileName.c_str(), file_name.c_str()))
    {
      HBSOBJECT h = m->stateStorage.getObject();
      return Bsbind::Object(vm, h);
    }
  Bsbind::Table t(vm);
  HBSOBJECT h = t.getObject();
  return Bsbind::Object(vm, h);
}

void BsModules::bindModuleFunctions(const Bsbind::Object &module_this, const Bsbind::Object &state,
  const Bsbind::Object &holder, const std::string &name)
{
  BSInteger top = bs_gettop(vm);
  module_this.push();
  state.push();
  bs_newclosure(vm, modules_persist, 1);
  bs_setnativeclosurename(vm, -1, "persist");
  bs_setparamscheck(vm, 3, ".sc");
  set_bound_closure(vm, "persist", module_this);
  holder.push();
  bs_newclosure(vm, modules_keepref, 1);
  bs_setnativeclosurename(vm, -1, "keepref");
  set_bound_closure(vm, "keepref", module_this);
  bs_pushstring(vm, "__name__", -1);
  bs_pushstring(vm, name.c_str(), BSInteger(name.size()));
  bs_rawset(vm, -3);
  bs_settop(vm, top);
  bindRequireFunctions(module_this);
}

void BsModules::bindRequireFunctions(const Bsbind::Object &table)
{
  BSInteger top = bs_gettop(vm);
  table.push();
  static const struct
  {
    const char *name;
    BSFUNCTION f;
  } fns[] = {{"require", modules_require}, {"require_optional", modules_require_optional}};
  for (const auto &fn : fns)
  {
    bs_pushuserpointer(vm, this);
    bs_newclosure(vm, fn.f, 1);
    bs_setnativeclosurename(vm, -1, fn.name);
    bs_setparamscheck(vm, 2, ".s");
    set_bound_closure(vm, fn.name, table);
  }
  bs_settop(vm, top);
}

bool BsModules::requireModule(const char *name, bool must_exist, bool root_table_as_this, const char *__name__,
  Bsbind::Object &exports, std::string &error)
{
  error.clear();
  exports.release();
  std::string resolved = resolveFileName(name);
  for (const std::string &running : runningStack)
    if (running == resolved)
      circularRequire(name, resolved);
  if (const Module *loaded = findLoadedModule(resolved.c_str()))
  {
    HBSOBJECT h = loaded->exports.getObject();
    exports = Bsbind::Object(vm, h);
    return true;
  }
  Bsbind::Object closure;
  switch (compileModuleFile(name, resolved, closure, error))
  {
    case Compiled::ok: break;
    case Compiled::not_found:
      if (must_exist)
        return false;
      error.clear();
      return true;
    case Compiled::failed: return false;
  }

  auto m = std::make_unique<Module>();
  BSInteger top = bs_gettop(vm);
  closure.push();
  if (root_table_as_this)
    bs_pushroottable(vm);
  else
    bs_newtable(vm);
  m->moduleThis = take_top(vm);
  m->stateStorage = findStateStorage(resolved);
  Bsbind::Array holder(vm, 0);
  m->refHolder = Bsbind::Object(vm, holder.getObject());
  m->name = __name__ == fileNameMarker || !__name__ ? resolved : std::string(__name__);
  bindModuleFunctions(m->moduleThis, m->stateStorage, m->refHolder, m->name);

  runningStack.push_back(resolved);
  BSRESULT r = bs_call(vm, 1, BSTrue, BSTrue);
  runningStack.pop_back();
  if (BS_FAILED(r))
  {
    error = formatted("Failed to run script %s (%s)", name, resolved.c_str());
    bs_settop(vm, top);
    return false;
  }
  m->exports = take_top(vm);
  bs_settop(vm, top);
  HBSOBJECT h = m->exports.getObject();
  exports = Bsbind::Object(vm, h);
  m->fileName = resolved;
  m->rootTableAsThis = root_table_as_this;
  modules.push_back(std::move(m));
  return true;
}

bool BsModules::reloadModule(const char *name, bool must_exist, const char *__name__, Bsbind::Object &exports,
  std::string &error)
{
  std::string resolved = resolveFileName(name);
  const Module *old = findLoadedModule(resolved.c_str());
  bool root_as_this = old && old->rootTableAsThis;
  previousModules = std::move(modules);
  modules.clear();
  bool ok = requireModule(name, must_exist, root_as_this, __name__, exports, error);
  previousModules.clear();
  return ok;
}

bool BsModules::reloadAll(std::string &error)
{
  error.clear();
  previousModules = std::move(modules);
  modules.clear();
  bool all = true;
  for (const auto &prev : previousModules)
  {
    Bsbind::Object exports;
    std::string err;
    if (!requireModule(prev->fileName.c_str(), true, prev->rootTableAsThis, prev->name.c_str(), exports, err))
    {
      error += prev->fileName + ": " + err + "\n";
      all = false;
    }
  }
  previousModules.clear();
  return all;
}

bool BsModules::addNativeModule(const char *name, int len, const HBSOBJECT &module)
{
  if (!name)
    return false;
  std::string n(name, len < 0 ? strlen(name) : size_t(len));
  if (n.empty() || ends_with_brn(n.c_str()) || natives.count(n))
    return false;
  natives.emplace(n, Bsbind::Object(vm, module));
  return true;
}

void BsModules::addStdLibModule(const char *name, BSRESULT (*register_fn)(HBRINSELVM))
{
  bs_newtable(vm);
  register_fn(vm);
  HBSOBJECT h;
  bs_getstackobj(vm, -1, &h);
  addNativeModule(name, -1, h);
  bs_poptop(vm);
}

void BsModules::registerStdLibNativeModules()
{
  addStdLibModule("math", bsstd_register_mathlib);
  addStdLibModule("string", bsstd_register_stringlib);
  addStdLibModule("blob", bsstd_register_bloblib);
}

void BsModules::registerSystemLib() { addStdLibModule("system", bsstd_register_systemlib); }
void BsModules::registerIoLib() { addStdLibModule("io", bsstd_register_iolib); }

BSInteger BsModules::require_impl(HBRINSELVM v, bool must_exist)
{
  BsModules *self = manager_of(v);
  if (!self)
    return bs_throwerror(v, "No module manager");
  const BSChar *name = nullptr;
  if (bs_gettop(v) < 3 || BS_FAILED(bs_getstring(v, 2, &name)))
    return bsplus_bad_argument(v);
  if (strcmp(name, "brinsel.native_modules") == 0)
  {
    bs_newarray(v, 0);
    for (const auto &kv : self->natives)
    {
      bs_pushstring(v, kv.first.c_str(), BSInteger(kv.first.size()));
      bs_arrayappend(v, -2);
    }
    return 1;
  }
  const bool brn = ends_with_brn(name);
  const bool try_file = self->tryFilesForAnyName || brn;
  if (!brn)
  {
    auto it = self->natives.find(name);
    if (it != self->natives.end())
    {
      it->second.push();
      return 1;
    }
  }
  if (!try_file)
  {
    if (!must_exist)
    {
      bs_pushnull(v);
      return 1;
    }
    char msg[VX_MAX_PATH + 64];
    snprintf(msg, sizeof(msg), "Script module '%s' not found", name);
    return bs_throwerror(v, msg);
  }
  // The name lives in the VM's string, which the stack holds across the load.
  std::string requested = name;
  Bsbind::Object exports;
  std::string error;
  if (!self->requireModule(requested.c_str(), must_exist, false, fileNameMarker, exports, error))
    return bs_throwerror(v, error.c_str());
  bs_pushobject(v, exports.getObject());
  return 1;
}

BSInteger BsModules::modules_require(HBRINSELVM v) { return require_impl(v, true); }
BSInteger BsModules::modules_require_optional(HBRINSELVM v) { return require_impl(v, false); }

BSInteger BsModules::modules_persist(HBRINSELVM v)
{
  // 1 module this, 2 key, 3 initializer, 4 the state storage
  HBSOBJECT storage, key, found;
  bs_getstackobj(v, 4, &storage);
  bs_getstackobj(v, 2, &key);
  if (bs_obj_tryget(v, &storage, &key, &found, 1) == 0)
  {
    bs_pushobject(v, found);
    return 1;
  }
  bs_push(v, 3);
  bs_push(v, 1);
  if (BS_FAILED(bs_call(v, 1, BSTrue, BSTrue)))
  {
    const BSChar *fname = "unknown";
    if (BS_SUCCEEDED(bs_getclosurename(v, 3)))
      bs_getstring(v, -1, &fname);
    if (BSPRINTFUNCTION ef = bs_geterrorfunc(v))
      ef(v, "Failed to call brinsel function %s\n", fname ? fname : "unknown");
    return bs_throwerror(v, "Failed to call initializer");
  }
  switch (bs_gettype(v, -1))
  {
    case OT_ARRAY:
    case OT_CLASS:
    case OT_TABLE:
    case OT_USERDATA:
    case OT_INSTANCE:
      bs_push(v, 4);
      bs_push(v, 2);
      bs_push(v, -3);
      bs_newslot(v, -3, BSFalse);
      bs_poptop(v);
      return 1;
    default:
    {
      const BSChar *k = nullptr;
      if (BS_SUCCEEDED(bs_getstring(v, 2, &k)))
      {
        char msg[512];
        snprintf(msg, sizeof(msg), "Persist '%s' is not mutable, probably an error", k);
        return bs_throwerror(v, msg);
      }
      return bs_throwerror(v, "Persist is not mutable, probably an error");
    }
  }
}

// keepref(value): exactly one value (the closure has no parameter check).
BSInteger BsModules::modules_keepref(HBRINSELVM v)
{
  const BSInteger top = bs_gettop(v);
  if (top != 3 || bs_gettype(v, top) != OT_ARRAY)
    return bs_throwerror(v, "keepref() takes one value");
  bs_push(v, 2);
  bs_arrayappend(v, 3);
  bs_push(v, 2);
  return 1;
}

void register_localize_module(BsModules &modules)
{
  HBRINSELVM v = modules.getVM();
  Bsbind::Table t(v);
  add_localization_functions(v, t, t);
  modules.addNativeModule("vyxor.localize", -1, t.getObject());
}
