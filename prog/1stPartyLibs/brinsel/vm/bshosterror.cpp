// Host error handling over the C API: compile and run-time error handlers for a host, the
// host's callback and report buffer kept in the registry, the call-stack dump with the
// locals of each frame, and the error report ("AN ERROR HAS OCCURED [...]" and the dump).
#include "internal/bsapi.h"
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace
{
// One record shared by all VMs: each capture overwrites it, so whoever needs an older stack must
// copy it first.
BSCapturedCallStack captured_call_stack;

// 12288 characters, taken from the native stack by each function that declares such a buffer.
constexpr int LOCAL_BUFFER_SIZE = 0x3000;
constexpr BSInteger LOCALS_LEVELS = 10;
constexpr BSInteger COMPACT_SOURCE_LEVELS = 11; // deeper frames lose their source name
constexpr BSInteger COMPACT_LAST_LEVEL = 22;    // the list ends after the level above it

// Writes the dump piece by piece, each bounded by the space left; a piece that does not fit
// fills the buffer and ends the dump.
struct DumpWriter
{
  BSChar *buf;
  BSInteger size;
  BSInteger pos = 0;
  BSInteger last = 0; // length of the last piece
  bool full = false;

  // While the writer is not full, pos stays below size, so at least one character of space is
  // left. A piece must also leave room for its terminator: with size 10 and pos 6, three
  // characters fit and four do not.
  bool write(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
  {
    if (full)
      return false;
    BSInteger space = size - pos;
    va_list args;
    va_start(args, fmt);
    int n = vsnprintf(buf + pos, size_t(space), fmt, args);
    va_end(args);
    last = n < 0 ? 0 : n;
    if (n < 0 || BSInteger(n) >= space)
    {
      pos = size;
      full = true;
      return false;
    }
    pos += n;
    return true;
  }
  // Gives the index where the caller puts the terminating zero. A full buffer yields size - 1,
  // because vsnprintf has cut the text there.
  BSInteger result() const { return !full && last > 0 ? pos : size - 1; }
};

const BSChar *or_unknown(const BSChar *s) { return s ? s : "unknown"; }

// The length of a text without a suffix that its first occurrence ends exactly at.
int without_suffix(const BSChar *s, const char *suffix)
{
  // Only the first occurrence counts: "foo()" without "()" gives 3, but "a()b()" gives its full
  // length of 6.
  const BSChar *p = strstr(s, suffix);
  if (p && p[strlen(suffix)] == 0)
    return int(p - s);
  return int(strlen(s));
}

// Starts at level 1, so the innermost frame is not listed, and stops at the first level without
// stack information or once the buffer is full.
void write_frames(HBRINSELVM v, DumpWriter &w, bool compact)
{
  BSStackInfos si;
  for (BSInteger level = 1; bs_stackinfos(v, level, &si) == BS_OK; level++)
  {
    const BSChar *name = or_unknown(si.funcname), *src = or_unknown(si.source);
    if (!compact)
    {
      if (!w.write("*FUNCTION [%s()] %s line [%d]\n", name, src, int(si.line)))
        return;
      continue;
    }
    int namelen = without_suffix(name, "()");
    if (level >= 2)
    {
      const BSChar *slash = strrchr(src, '/');
      if (slash)
        src = slash + 1;
    }
    int srclen = level >= 2 ? without_suffix(src, ".brn") : int(strlen(src));
    bool ok = level <= COMPACT_SOURCE_LEVELS ? w.write("%.*s %.*s:%d\n", namelen, name, srclen, src, int(si.line))
                                             : w.write("%.*s ?:%d\n", namelen, name, int(si.line));
    if (!ok)
      return;
    // Level 23 is still written before this test, so a compact list holds at most 23 frames; the
    // "?" follows even if no deeper frame exists.
    if (level > COMPACT_LAST_LEVEL)
    {
      w.write("?\n");
      return;
    }
  }
}

// One line for the local whose value is at the top of the stack; false once the buffer is
// full.
bool write_local(HBRINSELVM v, DumpWriter &w, const BSChar *name, bool compact)
{
  // Read in place without popping; write_locals removes the value afterwards.
  const BSObjectPtr &o = bs_api_at(v, -1);
  void *p = o._val.userPointer;
  switch (o._type)
  {
    case OT_NULL: return compact ? w.write("%s=null\n", name) : w.write("[%s] NULL\n", name);
    case OT_INTEGER:
      return compact ? w.write("%s=%lld\n", name, (long long)o._val.integer)
                     : w.write("[%s] %lld\n", name, (long long)o._val.integer);
    case OT_FLOAT:
      return compact ? w.write("%s=%g\n", name, double(o._val.flt)) : w.write("[%s] %.14g\n", name, double(o._val.flt));
    case OT_BOOL:
    {
      const char *b = o._val.integer ? "true" : "false";
      return compact ? w.write("%s=%s\n", name, b) : w.write("[%s] %s\n", name, b);
    }
    case OT_USERPOINTER: return compact ? w.write("%s=ptr %p\n", name, p) : w.write("[%s] USERPOINTER 0x%p\n", name, p);
    case OT_STRING:
    {
      // A text's length only: a local may hold a password or a token, and dumps go to logs.
      const int len = int(bs_string(o)->_len);
      return compact ? w.write("%s=str(%d)\n", name, len) : w.write("[%s] STRING (%d bytes)\n", name, len);
    }
    case OT_TABLE: return compact ? w.write("%s:{}\n", name) : w.write("[%s] TABLE 0x%p\n", name, p);
    case OT_ARRAY: return compact ? w.write("%s:[]\n", name) : w.write("[%s] ARRAY 0x%p\n", name, p);
    case OT_CLOSURE: return compact ? w.write("%s:fn\n", name) : w.write("[%s] CLOSURE 0x%p\n", name, p);
    case OT_NATIVECLOSURE: return compact ? w.write("%s:C++\n", name) : w.write("[%s] NATIVECLOSURE 0x%p\n", name, p);
    case OT_GENERATOR: return compact ? w.write("%s:gen\n", name) : w.write("[%s] GENERATOR 0x%p\n", name, p);
    case OT_THREAD: return compact ? w.write("%s:thread\n", name) : w.write("[%s] THREAD 0x%p\n", name, p);
    case OT_CLASS: return compact ? w.write("%s:class\n", name) : w.write("[%s] CLASS 0x%p\n", name, p);
    case OT_INSTANCE: return compact ? w.write("%s:inst\n", name) : w.write("[%s] INSTANCE 0x%p\n", name, p);
    case OT_WEAKREF: return compact ? w.write("%s:ref\n", name) : w.write("[%s] WEAKREF 0x%p\n", name, p);
    case OT_USERDATA: return compact ? w.write("%s:userdata\n", name) : w.write("[%s] USERDATA 0x%p\n", name, p);
    default: return true; // prototypes and outers give no line
  }
}

// A null name ends one level only, so levels without locals are passed over and the walk goes on
// to level 9. Each returned name comes with a pushed value, which is why a slot is reserved before
// the call and popped after it, even when writing failed.
void write_locals(HBRINSELVM v, DumpWriter &w, bool compact)
{
  for (BSInteger level = 0; level < LOCALS_LEVELS; level++)
    for (BSUnsignedInteger idx = 0;; idx++)
    {
      if (bs_reservestack(v, 1) < 0)
        return;
      const BSChar *name = bs_getlocal(v, level, idx);
      if (!name)
        break;
      // A local whose name starts with "no_dump_" is left out but counts as written, so the walk
      // continues.
      bool ok = strncmp(name, "no_dump_", 8) == 0 || write_local(v, w, name, compact);
      bs_poptop(v);
      if (!ok)
        return;
    }
}

// The registry entry's value pushed; false (nothing pushed) when there is none.
bool registry_get(HBRINSELVM v, const char *key)
{
  // Needs two free slots, for the table and the key, which callers reserve. Restoring the saved
  // top on failure leaves the stack as it was, whatever the lookup left behind.
  BSInteger top = bs_gettop(v);
  bs_pushregistrytable(v);
  bs_pushstring(v, key, -1);
  if (bs_get(v, -2) < 0)
  {
    bs_settop(v, top);
    return false;
  }
  bs_remove(v, -2);
  return true;
}

// A missing entry and one of another type both give null, so callers need a single test.
BSUserPointer registry_pointer(HBRINSELVM v, const char *key)
{
  BSUserPointer p = nullptr;
  if (registry_get(v, key))
  {
    if (bs_gettype(v, -1) == OT_USERPOINTER)
      bs_getuserpointer(v, -1, &p);
    bs_poptop(v);
  }
  return p;
}

BSInteger registry_integer(HBRINSELVM v, const char *key)
{
  BSInteger n = 0;
  if (registry_get(v, key))
  {
    if (bs_gettype(v, -1) == OT_INTEGER)
      bs_getinteger(v, -1, &n);
    bs_poptop(v);
  }
  return n;
}

} // namespace

void bs_install_default_error_handlers(HBRINSELVM v)
{
  // Set before the reservation because it needs no stack slot; it stays in place even if the
  // run-time handler cannot be installed.
  bs_setcompilererrorhandler(v, bs_compile_error_callback);
  if (bs_reservestack(v, 1) < 0)
    return;
  bs_newclosure(v, bs_runtime_error_callback, 0);
  bs_seterrorhandler(v);
}

void bs_install_error_handlers(HBRINSELVM v, BSHOSTERRORFUNC callback, BSChar *buffer, BSInteger buffersize)
{
  // Room for the table, a key and a value. If this fails nothing is installed, not even the
  // default handlers, and the caller is not told.
  if (bs_reservestack(v, 3) < 0)
    return;
  bs_pushregistrytable(v);
  bs_pushstring(v, "__error_handler", -1);
  bs_pushuserpointer(v, reinterpret_cast<BSUserPointer>(callback));
  bs_newslot(v, -3, BSFalse);
  bs_pushstring(v, "__error_buffer", -1);
  // Only the address is stored, so the buffer must outlive every error that can still reach the
  // handler.
  bs_pushuserpointer(v, buffer);
  bs_newslot(v, -3, BSFalse);
  bs_pushstring(v, "__error_buffer_size", -1);
  bs_pushinteger(v, buffersize);
  bs_newslot(v, -3, BSFalse);
  bs_poptop(v);
  bs_install_default_error_handlers(v);
}

bool bs_is_error_handler_installed(HBRINSELVM v)
{
  if (bs_reservestack(v, 2) < 0)
    return false;
  // Looks for the host's callback alone: after bs_install_default_error_handlers by itself the
  // answer is false.
  return registry_pointer(v, "__error_handler") != nullptr;
}

void bs_capture_call_stack(HBRINSELVM v)
{
  memset(&captured_call_stack, 0, sizeof(captured_call_stack));
  BSInteger n = 0;
  // The limit is tested before the entry is addressed. Unlike the written dump, the capture
  // includes level 0.
  while (n < 32 && bs_stackinfos(v, n, &captured_call_stack.entries[n]) == BS_OK)
    n++;
  captured_call_stack.count = n;
}

const BSCapturedCallStack *bs_get_captured_call_stack() { return &captured_call_stack; }

// Returns the text length and leaves the final terminator to the caller, at buf[result]. For a
// size below 1 the result is negative and must not be used as an index, so callers check the size
// first.
BSInteger bs_write_call_stack(HBRINSELVM v, BSChar *buf, BSInteger size, BSBool compact)
{
  DumpWriter w{buf, size};
  if (size < 1)
    return size - 1;
  if (w.write("CALLSTACK:\n"))
  {
    write_frames(v, w, compact != 0);
    if (w.write("\nLOCALS\n"))
      write_locals(v, w, compact != 0);
  }
  return w.result();
}

int bs_format_call_stack(HBRINSELVM v, BSChar *buf, int size, BSBool compact)
{
  // With a buffer the text goes there and nothing is printed; without one, size is ignored and the
  // text goes to the print function.
  if (buf)
  {
    if (size < 1)
      return 0;
    BSInteger n = bs_write_call_stack(v, buf, size, compact);
    buf[n] = 0;
    return int(n);
  }
  BSPRINTFUNCTION pf = bs_getprintfunc(v);
  if (!pf)
    return 0;
  BSChar local[LOCAL_BUFFER_SIZE];
  BSInteger n = bs_write_call_stack(v, local, LOCAL_BUFFER_SIZE, compact);
  local[n] = 0;
  // Passed as an argument, not as the format, so a percent sign in a name is printed as it is.
  pf(v, "%s", local);
  return int(n);
}

void bs_print_call_stack(HBRINSELVM v, BSChar *buf, int size, BSBool compact)
{
  bs_format_call_stack(v, buf, size, compact);
}

void bs_compile_error_callback(HBRINSELVM v, const BSChar *desc, const BSChar *source, BSInteger line, BSInteger column)
{
  if (BSPRINTFUNCTION ef = bs_geterrorfunc(v))
    ef(v, "%s line = (%d) column = (%d) : error %s\n", source, int(line), int(column), desc);
}

void bs_format_error_report(HBRINSELVM v, BSChar *buf, BSInteger size)
{
  if (size < 1)
    return;
  if (bs_gettop(v) < 1)
  {
    buf[0] = 0;
    return;
  }
  // The handler's error is argument 2; a frame without one reports it as unknown.
  const BSChar *err = nullptr;
  if (bs_gettop(v) < 2 || bs_getstring(v, 2, &err) < 0)
    err = nullptr;
  int n = err ? snprintf(buf, size_t(size), "AN ERROR HAS OCCURED [%s]\n", err)
              : snprintf(buf, size_t(size), "AN ERROR HAS OCCURED [unknown]\n");
  // The headline alone filled the buffer, so the report ends with it cut short.
  if (n < 0 || BSInteger(n) >= size)
  {
    buf[size - 1] = 0;
    return;
  }
  // The dump starts on the headline's terminator. With size 100 and n 40 it has 60 places and
  // returns at most 59, so the last zero lands at index 99 or before.
  BSInteger m = bs_write_call_stack(v, buf + n, size - n, BSFalse);
  buf[n + m] = 0;
}

BSInteger bs_runtime_error_callback(HBRINSELVM v)
{
  // Taken before any output, so the print function and the host's callback can already read the
  // captured stack.
  bs_capture_call_stack(v);
  if (BSPRINTFUNCTION pf = bs_getprintfunc(v))
  {
    BSChar local[LOCAL_BUFFER_SIZE];
    bs_format_error_report(v, local, LOCAL_BUFFER_SIZE);
    pf(v, "%s", local);
  }
  if (bs_reservestack(v, 2) < 0)
    return 0;
  BSHOSTERRORFUNC callback = reinterpret_cast<BSHOSTERRORFUNC>(registry_pointer(v, "__error_handler"));
  if (!callback)
    return 0;
  BSChar *buffer = static_cast<BSChar *>(registry_pointer(v, "__error_buffer"));
  BSInteger size = registry_integer(v, "__error_buffer_size");
  // Without a usable buffer there is no report to hand over.
  if (!buffer || size < 1)
    return 0;
  // Formatted a second time because the host's buffer may have another size than the local one.
  bs_format_error_report(v, buffer, size);
  // The host's buffer is already filled at this point; only the callback is skipped when a native
  // debug hook is set.
  if (v->_debughook_native)
    return 0;
  const BSChar *source = "unknown";
  BSInteger line = -1;
  // The top record is this handler's own call and the one below it raised the error. With fewer
  // than two records, or a raiser that is not a script closure, the callback gets "unknown" and
  // -1.
  if (v->_callsstacksize >= 2)
  {
    CallInfo &raiser = v->_callsstack[v->_callsstacksize - 2];
    if (raiser._closure._type == OT_CLOSURE)
    {
      BSFunctionProto *f = bs_closure(raiser._closure)->_function;
      if (f->_sourcename._type == OT_STRING)
        source = bs_stringval(f->_sourcename);
      // The saved instruction pointer is past the failing instruction, as GetLine expects; the
      // line is 0 if the function has no line infos.
      line = f->GetLine(raiser._ip);
    }
  }
  callback(buffer, source, int32_t(line));
  return 0;
}
