// brinsel: compiles and runs a Brinsel script. print goes to standard output; compile and
// run-time errors go to standard error (run-time errors with the call stack). Exit status 0
// on success, 1 on a compile or run-time error or an engine fatal error, 2 on a usage or
// file error. Every module of the standard library is registered in the root table, and so
// are the engine bindings: the "vyxor" table and its root functions, the math classes and
// the math table, DataBlock, the localization functions, and "require" with a module
// manager (the standard library's modules and "vyxor.localize" as native modules).
// Relative file names are looked up in the current folder, then beside the script. Engine
// log lines (vyxor.debug, vyxor.logerr, the engine's own reports) are written to standard
// output as "[TAG] text"; an engine fatal error is written to standard error as
// "FATAL: message".
//
//   brinsel [options] FILE.brn [args...]   run a script; args are its vargv strings
//   brinsel [options] < FILE.brn           the source from standard input ("-" as FILE too)
//   FILE may also be a compiled closure stream (as written by -o).
// Options:
//   -p           compile only and report errors, like luac -p
//   --dump       print the compiled prototypes instead of running
//   -o OUT       compile and write the closure stream to OUT instead of running
//   --loc CSV    load a localization table (a CSV with a header) before running
//   --lang NAME  the language column of --loc (default: the preferred language)
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <brinsel.h>
#include <brinsel/bindBrinsel/bsBindDataBlock.h>
#include <brinsel/bindBrinsel/bsBindLocalization.h>
#include <brinsel/bindBrinsel/bsBindMath.h>
#include <brinsel/bindBrinsel/bsVyxorApi.h>
#include <brinselVM.h>
#include <bsListing.h>
#include <bsModules.h>
#include <bsclosure.h>
#include <bsstdlib.h>
#include <bsvm.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_fileReplace.h>
#include <util/vx_fileName.h>
#include <util/vx_localization.h>
#include <util/vx_string.h>

namespace
{
struct Options
{
  bool compile_only = false;
  bool dump = false;
  const char *out = nullptr;
  const char *loc = nullptr;
  const char *lang = nullptr;
  const char *file = nullptr; // null: standard input
  std::vector<const char *> args;
};

struct Source
{
  std::string name;
  std::string bytes;
  bool is_stream() const { return bytes.size() >= 2 && (unsigned char)bytes[0] == 0xFA && (unsigned char)bytes[1] == 0xFA; }
};

const char usage_text[] = "usage: brinsel [-p | --dump | -o OUT] [--loc CSV [--lang NAME]] [FILE.brn | -] [args...]\n"
                          "       brinsel --help\n";

int usage()
{
  fputs(usage_text, stderr);
  return 2;
}

// The whole file or nothing: written beside the target and renamed over it when complete, so
// a failed write leaves no partial file and an existing one as it was. False with the reason.
bool write_whole_file(const std::string &path, const void *data, size_t size, std::string &why)
{
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  errno = 0;
  if (!ec && FileReplacement::replaceWhole(full.c_str(), data, size))
    return true;
  why = ec ? ec.message() : strerror(errno ? errno : EIO);
  return false;
}

bool read_all(FILE *f, std::string &out)
{
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    out.append(buf, n);
  return !ferror(f);
}

bool read_source(const Options &o, Source &s)
{
  if (!o.file || strcmp(o.file, "-") == 0)
  {
    s.name = "stdin";
    if (!read_all(stdin, s.bytes))
    {
      fprintf(stderr, "brinsel: cannot read standard input\n");
      return false;
    }
    return true;
  }
  s.name = o.file;
  FILE *f = fopen(o.file, "rb");
  if (!f)
  {
    fprintf(stderr, "brinsel: cannot open %s: %s\n", o.file, strerror(errno));
    return false;
  }
  bool ok = read_all(f, s.bytes);
  fclose(f);
  if (!ok)
    fprintf(stderr, "brinsel: cannot read %s\n", o.file);
  return ok;
}

// The source's bytes for the compiler; a zero byte would end the source early, so it is
// handed over as a byte the lexer refuses.
struct ByteReader
{
  const std::string *text;
  size_t pos = 0;
  static BSInteger read(BSUserPointer up)
  {
    ByteReader *r = (ByteReader *)up;
    if (r->pos >= r->text->size())
      return 0;
    unsigned char c = (unsigned char)(*r->text)[r->pos++];
    return c ? c : 256;
  }
};

struct MemStream
{
  std::string *data;
  size_t pos = 0;
  static BSInteger write(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    ((MemStream *)up)->data->append((const char *)p, (size_t)size);
    return size;
  }
  static BSInteger read(BSUserPointer up, BSUserPointer p, BSInteger size)
  {
    MemStream *m = (MemStream *)up;
    size_t n = (size_t)size;
    if (m->data->size() - m->pos < n)
      n = m->data->size() - m->pos;
    memcpy(p, m->data->data() + m->pos, n);
    m->pos += n;
    return (BSInteger)n;
  }
};

std::string last_error(HBRINSELVM v)
{
  bs_getlasterror(v);
  const BSChar *text = nullptr;
  std::string msg = bs_getstring(v, -1, &text) == BS_OK ? text : "unknown error";
  bs_poptop(v);
  return msg;
}

// Pushes the script's closure: compiled from source, or read from a closure stream.
bool load(HBRINSELVM v, const Source &s)
{
  if (!s.is_stream())
  {
    ByteReader reader{&s.bytes};
    return bs_compile(v, &ByteReader::read, &reader, s.name.c_str(), BSTrue) == BS_OK;
  }
  std::string data = s.bytes;
  MemStream in{&data};
  if (bs_readclosure(v, &MemStream::read, &in) != BS_OK)
  {
    fprintf(stderr, "brinsel: %s: %s\n", s.name.c_str(), last_error(v).c_str());
    return false;
  }
  return true;
}

// The closure at the top of the stack as a stream file.
bool write_stream(HBRINSELVM v, const char *path)
{
  std::string data;
  MemStream out{&data};
  if (bs_writeclosure(v, &MemStream::write, &out) != BS_OK)
  {
    fprintf(stderr, "brinsel: %s\n", last_error(v).c_str());
    return false;
  }
  std::string why;
  if (write_whole_file(path, data.data(), data.size(), why))
    return true;
  fprintf(stderr, "brinsel: cannot write %s: %s\n", path, why.c_str());
  return false;
}

void dump(HBRINSELVM v)
{
  HBSOBJECT closure;
  if (bs_getstackobj(v, -1, &closure) == BS_OK && closure._type == OT_CLOSURE)
    fputs(bs_listing(closure._val.closure->_function).c_str(), stdout);
}

void print_out(HBRINSELVM, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  vfprintf(stdout, fmt, args);
  va_end(args);
}

void print_err(HBRINSELVM, const BSChar *fmt, ...)
{
  fflush(stdout); // what the script printed comes before its error
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
}

// The standard library's modules, every one in the root table.
void register_libraries(HBRINSELVM v)
{
  bs_pushroottable(v);
  bsstd_register_mathlib(v);
  bsstd_register_stringlib(v);
  bsstd_register_bloblib(v);
  bsstd_register_iolib(v);
  bsstd_register_systemlib(v);
  bs_poptop(v);
}

// The engine's bindings in the order the launcher registers them, and "require" in the root
// table over the module manager.
void register_engine_bindings(HBRINSELVM v, BsModules &modules)
{
  register_vyxor_api_bindings();
  register_math_bindings();
  register_datablock_binding();
  register_localization_bindings(v);
  modules.registerStdLibNativeModules();
  modules.registerSystemLib();
  modules.registerIoLib();
  register_localize_module(modules);
  Bsbind::RootTable root(v);
  modules.bindRequireFunctions(root);
}

// Engine log lines to standard output, in the order they come with what the script prints.
int log_to_stdout(uint32_t value, const char *fmt, const SafeFmtArg *args, int count, const char *, int)
{
  if (value == LOGLEVEL_FATAL || in_fatal_error)
    return 0; // the fatal handler reports those
  static const char *const levels[] = {"[F]", "[E]", "[W]", "[D]", "[R]"};
  char line[8192];
  safe_vsnprintf(line, int(sizeof(line)), fmt, args, count);
  if (value <= LOGLEVEL_REMARK)
    printf("%s %s\n", levels[value], line);
  else
    printf("[%.4s] %s\n", (const char *)&value, line);
  return 0;
}

bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fflush(stdout);
  fprintf(stderr, "FATAL: %s\n", message);
  fflush(stderr);
  return false;
}

// Relative names: the current folder, then the script's folder.
void add_script_paths(const Options &o)
{
  add_base_path("");
  if (!o.file || strcmp(o.file, "-") == 0)
    return;
  char dir[VX_MAX_PATH + 1];
  get_file_location(dir, o.file);
  if (dir[0])
    add_base_path(dir);
}

bool load_localization(const Options &o)
{
  if (!o.loc)
    return true;
  FILE *f = fopen(o.loc, "rb");
  std::string csv;
  bool ok = f && read_all(f, csv);
  if (f)
    fclose(f);
  if (ok)
  {
    MemGeneralLoadCB stream(csv.data(), int(csv.size()));
    ok = load_localization_csv(stream, o.lang);
  }
  if (!ok)
    fprintf(stderr, "brinsel: cannot load the localization table %s\n", o.loc);
  return ok;
}

// Calls the closure at the top with the root table as `this` and the arguments as vargv.
int run(HBRINSELVM v, const Options &o)
{
  bs_pushroottable(v);
  for (const char *a : o.args)
    bs_pushstring(v, a, -1);
  BSRESULT r = bs_call(v, 1 + (BSInteger)o.args.size(), BSFalse, BSTrue);
  fflush(stdout);
  return r == BS_OK ? 0 : 1;
}
} // namespace

int main(int argc, char **argv)
{
  Options o;
  int i = 1;
  for (; i < argc; i++)
  {
    const char *a = argv[i];
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0)
      return fputs(usage_text, stdout), 0;
    if (strcmp(a, "-p") == 0)
      o.compile_only = true;
    else if (strcmp(a, "--dump") == 0)
      o.dump = true;
    else if (strcmp(a, "--loc") == 0 || strcmp(a, "--lang") == 0)
    {
      if (++i >= argc)
        return usage();
      (a[3] == 'o' ? o.loc : o.lang) = argv[i];
    }
    else if (strcmp(a, "-o") == 0)
    {
      if (++i >= argc)
        return usage();
      o.out = argv[i];
    }
    else if (strcmp(a, "--") == 0)
    {
      i++;
      break;
    }
    else if (a[0] == '-' && a[1] != 0)
      return usage();
    else
      break;
  }
  if (i < argc)
    o.file = argv[i++];
  for (; i < argc; i++)
    o.args.push_back(argv[i]);

  Source s;
  if (!read_source(o, s))
    return 2;
  set_log_filter_hook(log_to_stdout);
  fatal_handler = fatal_to_stderr;
  // Load and type errors of BLK files are the script's to see, not the end of the process.
  DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
  DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
  add_script_paths(o);
  if (!load_localization(o))
    return 2;
  BrinselVM::Init(BrinselVM::INIT_NO_MATH_STRING);
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // Room for the script's arguments above its closure and this.
  if (BS_FAILED(bs_reservestack(v, 16 + (BSInteger)o.args.size())))
  {
    fprintf(stderr, "brinsel: cannot create the VM\n");
    return 2;
  }
  // Errors go to standard error through the library's default handlers: compile errors with
  // their position, run-time errors with the call stack and the innermost frames' locals.
  bs_setprintfunc(v, print_out, print_err);
  register_libraries(v);
  BsModules *modules = new BsModules(v);
  register_engine_bindings(v, *modules);
  int status = 0;
  if (!load(v, s))
    status = 1;
  else if (o.dump)
    dump(v);
  else if (o.out)
    status = write_stream(v, o.out) ? 0 : 2;
  else if (!o.compile_only)
    status = run(v, o);
  delete modules;
  BrinselVM::Shutdown(0);
  shutdown_localization();
  return status;
}
