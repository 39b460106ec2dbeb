// Running script files and buffers on the script VM, the list of files that have run, and
// the VM's output on the engine log.
#include <brinsel/bindBrinsel/bsScriptManagement.h>
#include <brinselVM.h>
#include <bsstdaux.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_files.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <util/vx_fileName.h>
#include <util/vx_string.h>

namespace
{
// Names of the files that have run, each a copy from the string allocator.
struct LoadedScripts
{
  Tab<char *> names{default_allocator};
  ~LoadedScripts() { clear(); }
  void clear()
  {
    for (char *n : names)
      string_allocator->free(n);
    names.reset();
  }
  bool has(const char *name) const
  {
    for (const char *n : names)
      if (file_names_equal(n, name))
        return true;
    return false;
  }
  void add(const char *name)
  {
    if (!has(name))
      names.push_back(str_dup(name, string_allocator));
  }
};
LoadedScripts loaded;

char include_folder[VX_MAX_PATH + 1] = "";
char buffer_error[512];

// The whole file, with a terminating zero; null when it cannot be read.
char *read_whole(file_ptr_t f, int len)
{
  char *text = static_cast<char *>(default_allocator->alloc(size_t(len) + 1));
  int got = df_read(f, text, len);
  if (got != len)
  {
    default_allocator->free(text);
    return nullptr;
  }
  text[len] = 0;
  return text;
}

const char *skip_bom(const char *text)
{
  return (unsigned char)text[0] == 0xEF && (unsigned char)text[1] == 0xBB && (unsigned char)text[2] == 0xBF ? text + 3
                                                                                                            : text;
}
} // namespace

void script_print_handler(HBRINSELVM, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  log_message_va(make_log_tag("BSRL"), fmt, args);
  va_end(args);
}

void init_script_vm(int flags)
{
  BrinselVM::Init(flags);
  bs_setprintfunc(BrinselVM::GetVMPtr(), script_print_handler, script_print_handler);
}

HBRINSELVM get_script_vm() { return BrinselVM::GetVMPtr(); }

void shutdown_script_vm(int flag)
{
  loaded.clear();
  BrinselVM::Shutdown(flag);
}

bool run_script_file(const char *path)
{
  String name(path);
  file_ptr_t f = df_open(name.str(), DF_READ | DF_IGNORE_MISSING);
  if (!f)
  {
    name += ".brn";
    f = df_open(name.str(), DF_READ | DF_IGNORE_MISSING);
  }
  if (!f)
  {
    logerr_ctx("failed to open script file %s", path);
    return false;
  }
  int len = df_length(f);
  if (len == 0)
  {
    df_close(f);
    return true;
  }
  char *text = len > 0 ? read_whole(f, len) : nullptr;
  df_close(f);
  if (!text)
  {
    logerr_ctx("failed to open script file %s", path);
    return false;
  }
  BrinselObject closure, result;
  bool ok = BrinselVM::CompileBuffer(skip_bom(text), closure, path) && BrinselVM::RunScript(closure, result, nullptr);
  default_allocator->free(text);
  if (!ok)
  {
    BrinselError err;
    bsstd_printcallstack(BrinselVM::GetVMPtr());
    VX_FATAL("Error in script '%s': %s", name.str(), err.description());
  }
  loaded.add(name.str());
  return true;
}

void include_script_once(const char *name)
{
  char full[2 * VX_MAX_PATH + 2];
  snprintf(full, sizeof(full), "%s%s", include_folder, name ? name : "");
  simplify_file_name(full);
  if (!loaded.has(full))
    run_script_file(full);
}

const char *run_script_buffer(const char *text, BrinselObject *result, const BrinselObject *this_obj)
{
  BrinselObject closure, value;
  if (BrinselVM::CompileBuffer(text, closure, "console_buffer") && BrinselVM::RunScript(closure, value, this_obj))
  {
    if (result)
      *result = value;
    return nullptr;
  }
  BrinselError err;
  bsstd_printcallstack(BrinselVM::GetVMPtr());
  snprintf(buffer_error, sizeof(buffer_error), "%s", err.description());
  return buffer_error;
}

void set_script_include_folder(const char *path)
{
  if (!path)
    return;
  snprintf(include_folder, VX_MAX_PATH + 1, "%s", path);
  size_t n = strlen(include_folder);
  if (n && include_folder[n - 1] != '/' && include_folder[n - 1] != '\\' && n < size_t(VX_MAX_PATH))
  {
    include_folder[n] = '/';
    include_folder[n + 1] = 0;
  }
}

void get_loaded_script_names(Tab<const char *> &names)
{
  names.clear();
  for (const char *n : loaded.names)
    names.push_back(n ? n : "");
}
