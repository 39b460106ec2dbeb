// The "vyxor" table and the engine's root functions for scripts.
#include <brinsel/bindBrinsel/bsScriptManagement.h>
#include <bsBinding.h>
#include <brinsel/bindBrinsel/bsVyxorApi.h>
#include <bsplus.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_frameMem.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_findFile.h>
#include <perfMon/vx_perfTimer.h>
#include <string.h>
#include <util/vx_string.h>

namespace
{
constexpr uint32_t BSRL = make_log_tag("BSRL");

bool script_run(const char *path) { return run_script_file(path); }
void script_include_once(const char *name) { include_script_once(name); }
void script_debug(const char *msg) { logmessage(BSRL, "BS: %s", msg); }
void script_logerr(const char *msg) { logmessage(LOGLEVEL_ERR, "BS: %s", msg); }
void script_fatal(const char *msg) { VX_FATAL("BS fatal error:\n%s\n", msg); }
void script_assert(bool) {}
int script_cur_time() { return get_time_msec(); }

void script_assertf(bool condition, const char *msg)
{
  if (condition)
    return;
  char stack[1024] = {};
  bs_print_call_stack(BrinselVM::GetVMPtr(), stack, int(sizeof(stack)), BSFalse);
  String text;
  text.printf(0, "%s\n%s", msg, stack);
  logmessage(BSRL, "BS: %s", text.str());
}

BSInteger debug_dump_stack(HBRINSELVM v)
{
  bs_print_call_stack(v, nullptr, 0, BSFalse);
  return 0;
}

bool dd_file_exist(const char *path) { return file_exists(path); }

BrinselObject find_files(const char *mask)
{
  BrinselObject list = BrinselVM::CreateArray(0);
  FindFileData ff;
  for (bool ok = find_first_file(mask, 0, &ff); ok; ok = find_next_file(&ff))
    list.arrayAppend(ff.name);
  find_close(&ff);
  return list;
}

// find_files_ex(mask, max count = -1): a table per file and folder.
BSInteger find_files_ex(HBRINSELVM v)
{
  const BSChar *mask = nullptr;
  if (bs_gettop(v) < 2 || BS_FAILED(bs_getstring(v, 2, &mask)))
    return bsplus_bad_argument(v);
  BSInteger limit = -1;
  if (bs_gettop(v) >= 3 && BS_FAILED(bs_getinteger(v, 3, &limit)))
    return bsplus_bad_argument(v);
  BrinselObject list = BrinselVM::CreateArray(0);
  FindFileData ff;
  BSInteger added = 0;
  for (bool ok = limit != 0 && find_first_file(mask, FIND_ATTR_DIR, &ff); ok && (limit < 0 || added < limit);
       ok = find_next_file(&ff))
  {
    BrinselObject entry = BrinselVM::CreateTable();
    entry.setString("name", ff.name);
    entry.setInt("isDirectory", int32_t(ff.attr & 0x10));
    entry.setInt("isReadOnly", int32_t(ff.attr & 0x01));
    entry.setInt("isHidden", int32_t(ff.attr & 0x02));
    entry.setInt("isSystem", int32_t(ff.attr & 0x04));
    if (!(ff.attr & 0x10))
      entry.setInt64("size", ff.size);
    if (ff.atime != -1)
      entry.setInt64("accessTime", ff.atime);
    if (ff.mtime != -1)
      entry.setInt64("modifyTime", ff.mtime);
    if (ff.ctime != -1)
      entry.setInt64("metadataTime", ff.ctime);
    list.arrayAppend(entry);
    added++;
  }
  find_close(&ff);
  bs_pushobject(v, list.handle());
  return 1;
}

// The template "<name>.tpl" from the mounted images only, without ":" and ".." in its name.
BrinselObject load_template_text(const char *name)
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  BrinselObject text;
  const char *bytes = "";
  int len = 0;
  char *buf = nullptr;
  IMemAlloc *mem = get_frame_mem_allocator();
  if (name[0])
  {
    String fname;
    fname.printf(0, "%s.tpl", name);
    fname.replaceAll(":", "");
    fname.replaceAll("..", "");
    if (file_ptr_t f = df_open(fname.str(), DF_READ | DF_VROMFS_ONLY))
    {
      int n = df_length(f);
      if (n >= 0)
      {
        buf = static_cast<char *>(mem->alloc(size_t(n) + 1));
        memset(buf, 0, size_t(n) + 1);
        int got = df_read(f, buf, n);
        bytes = buf;
        len = got > 0 ? got : 0;
      }
      df_close(f);
    }
  }
  bs_pushstring(v, bytes, len);
  text.setFromStack(-1);
  bs_poptop(v);
  if (buf)
    mem->free(buf);
  return text;
}

BSInteger tracevar(HBRINSELVM v)
{
  HBSOBJECT container, key;
  bs_getstackobj(v, 2, &container);
  bs_getstackobj(v, 3, &key);
  char buf[4000];
  buf[0] = 0;
  bs_getvartrace(v, &container, &key, buf, int(sizeof(buf)));
  buf[sizeof(buf) - 1] = 0;
  bs_pushstring(v, buf, -1);
  return 1;
}
} // namespace

void register_vyxor_api_bindings()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  BrinselObject *root = BrinselVM::GetRootTable();
  BrinselObject vyxor = root->getValue("vyxor");
  bs_reseterror(v);
  if (vyxor.isNull())
  {
    vyxor = BrinselVM::CreateTable();
    root->setValue("vyxor", vyxor);
  }
  bs_pushobject(v, vyxor.handle());
  bsplus_register_global_function(v, "runScript", &script_run);
  bsplus_register_global_function(v, "includeOnce", &script_include_once);
  bsplus_register_global_function(v, "debug", &script_debug);
  bsplus_register_global_function(v, "logerr", &script_logerr);
  bsplus_register_global_function(v, "fatal", &script_fatal);
  bsplus_register_global_function(v, "assert", &script_assert);
  bsplus_register_global_function(v, "assertf", &script_assertf);
  bsplus_register_global_function(v, "getCurTime", &script_cur_time);
  bs_poptop(v);
  BrinselVM::CreateFunctionInTable(vyxor, &debug_dump_stack, "debug_dump_stack", nullptr);

  bs_pushroottable(v);
  bsplus_register_global_function(v, "dd_file_exist", &dd_file_exist);
  bsplus_register_global_function(v, "find_files", &find_files);
  bsplus_register_global_function(v, "load_template_text", &load_template_text);
  bs_poptop(v);
  BrinselVM::CreateGlobalFunction(&find_files_ex, "find_files_ex", "*");
  bs_pushroottable(v);
  bsplus_add_native(v, "tracevar", &tracevar, -3, nullptr);
  bs_poptop(v);
}
