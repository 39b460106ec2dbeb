// The call-stack dump, the default error handlers, printf-style script errors and the small
// helpers every module of the standard library registers and formats with.
#include "bsstdaux.h"
#include "internal/bsstdinternal.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace
{
// A text formatted whole, however long (the dump shows string locals in full); false when
// the C library cannot format it.
bool vformat(std::string &text, const BSChar *fmt, va_list args)
{
  va_list copy;
  va_copy(copy, args);
  char small[256];
  int n = vsnprintf(small, sizeof(small), fmt, copy);
  va_end(copy);
  if (n < 0)
    return false;
  if (n < int(sizeof(small)))
  {
    text.assign(small, size_t(n));
    return true;
  }
  text.assign(size_t(n) + 1, '\0');
  va_copy(copy, args);
  vsnprintf(text.data(), text.size(), fmt, copy);
  va_end(copy);
  text.resize(size_t(n));
  return true;
}

std::string format(const BSChar *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  std::string text;
  vformat(text, fmt, args);
  va_end(args);
  return text;
}

// The line that shows one local whose value is at the stack top; empty for types not shown.
std::string local_line(HBRINSELVM v, const BSChar *name)
{
  const BSChar *kind = nullptr;
  switch (bs_gettype(v, -1))
  {
    case OT_NULL: return format("[%s] NULL\n", name);
    case OT_INTEGER:
    {
      BSInteger i = 0;
      bs_getinteger(v, -1, &i);
      return format("[%s] %lld\n", name, (long long)i);
    }
    case OT_FLOAT:
    {
      BSFloat f = 0;
      bs_getfloat(v, -1, &f);
      return format("[%s] %.14g\n", name, double(f));
    }
    case OT_BOOL:
    {
      BSBool b = BSFalse;
      bs_getbool(v, -1, &b);
      return format("[%s] %s\n", name, b ? "true" : "false");
    }
    case OT_STRING:
    {
      // A text's length only: a local may hold a password or a token, and the dump goes to
      // the log.
      const BSChar *s = "";
      BSInteger n = 0;
      bs_getstringandsize(v, -1, &s, &n);
      return format("[%s] STRING (%lld bytes)\n", name, (long long)n);
    }
    case OT_USERPOINTER: kind = "USERPOINTER"; break;
    case OT_TABLE: kind = "TABLE"; break;
    case OT_ARRAY: kind = "ARRAY"; break;
    case OT_CLOSURE: kind = "CLOSURE"; break;
    case OT_NATIVECLOSURE: kind = "NATIVECLOSURE"; break;
    case OT_GENERATOR: kind = "GENERATOR"; break;
    case OT_USERDATA: kind = "USERDATA"; break;
    case OT_THREAD: kind = "THREAD"; break;
    case OT_CLASS: kind = "CLASS"; break;
    case OT_INSTANCE: kind = "INSTANCE"; break;
    case OT_WEAKREF: kind = "WEAKREF"; break;
    default: return std::string();
  }
  return format("[%s] %s\n", name, kind);
}

// A deep stack (a script that recursed until the stack overflowed holds hundreds of
// thousands of frames) lists its innermost and outermost frames and the count between.
constexpr BSInteger DUMP_FIRST_FRAMES = 20;
constexpr BSInteger DUMP_LAST_FRAMES = 10;

// The number of call levels, level 0 included.
BSInteger call_depth(HBRINSELVM v)
{
  BSStackInfos si;
  BSInteger low = 0, high = 1; // low exists, high is probed
  while (BS_SUCCEEDED(bs_stackinfos(v, high, &si)))
  {
    low = high;
    high *= 2;
  }
  while (high - low > 1)
  {
    BSInteger mid = low + (high - low) / 2;
    if (BS_SUCCEEDED(bs_stackinfos(v, mid, &si)))
      low = mid;
    else
      high = mid;
  }
  return BS_SUCCEEDED(bs_stackinfos(v, 0, &si)) ? low + 1 : 0;
}

// The dump, line by line. Level 0 is the function that asks for it and is not listed among
// the frames; locals are shown for the ten innermost levels.
template <class Sink>
void write_dump(HBRINSELVM v, Sink &&sink)
{
  sink(std::string("\nCALLSTACK\n"));
  BSStackInfos si;
  BSInteger depth = call_depth(v);
  BSInteger skipfrom = depth, skipto = depth; // levels [skipfrom, skipto) are left out
  if (depth - 1 > DUMP_FIRST_FRAMES + DUMP_LAST_FRAMES)
  {
    skipfrom = 1 + DUMP_FIRST_FRAMES;
    skipto = depth - DUMP_LAST_FRAMES;
  }
  for (BSInteger level = 1; BS_SUCCEEDED(bs_stackinfos(v, level, &si)); level++)
  {
    if (level == skipfrom)
    {
      sink(format("*... %lld frames left out ...\n", (long long)(skipto - skipfrom)));
      level = skipto - 1;
      continue;
    }
    sink(format("*FUNCTION [%s()] %s line [%lld]\n", si.funcname ? si.funcname : "unknown",
      si.source ? si.source : "unknown", (long long)si.line));
  }
  sink(std::string("\nLOCALS\n"));
  if (BS_FAILED(bs_reservestack(v, 1)))
    return;
  for (BSInteger level = 0; level < 10; level++)
  {
    const BSChar *name;
    for (BSUnsignedInteger seq = 0; (name = bs_getlocal(v, level, seq)) != nullptr; seq++)
    {
      if (strncmp(name, "no_dump_", 8) != 0)
      {
        std::string line = local_line(v, name);
        if (!line.empty())
          sink(line);
      }
      bs_pop(v, 1);
    }
  }
}
} // namespace

void bsstd_add_natives(HBRINSELVM v, const BSRegFunction *fns, bool named)
{
  for (; fns->name; fns++)
  {
    bs_pushstring(v, fns->name, -1);
    bs_newclosure(v, fns->f, 0);
    bs_setparamscheck(v, fns->nparamscheck, fns->typemask);
    if (named)
      bs_setnativeclosurename(v, -1, fns->name);
    bs_newslot(v, -3, BSFalse);
  }
}

// The text is formatted aside and only then copied into the pad: an argument may itself lie
// in the pad, which a resize would move.
BSInteger bsstd_vformat_scratch(HBRINSELVM v, BSChar **out, const BSChar *fmt, va_list args)
{
  std::string text;
  if (!vformat(text, fmt, args))
    return -1;
  BSInteger n = BSInteger(text.size());
  BSChar *pad = bs_getscratchpad(v, n < 256 ? 256 : n + 1);
  memcpy(pad, text.c_str(), size_t(n) + 1);
  *out = pad;
  return n;
}

BSUserPointer bsstd_instance_object(HBRINSELVM v, BSInteger idx, BSUserPointer tag, const BSChar *none)
{
  BSUserPointer p = nullptr;
  if (BS_FAILED(bs_getinstanceup(v, idx, &p, tag)))
  {
    bs_throwerror(v, "invalid type tag");
    return nullptr;
  }
  if (!p)
    bs_throwerror(v, none);
  return p;
}

bool bsstd_attach(HBRINSELVM v, BSUserPointer object, BSUserPointer tag, BSRELEASEHOOK hook)
{
  BSUserPointer old = nullptr;
  if (BS_FAILED(bs_getinstanceup(v, 1, &old, tag)) || BS_FAILED(bs_setinstanceup(v, 1, object)))
    return false;
  bs_setreleasehook(v, 1, hook);
  if (old)
    hook(old, 0);
  return true;
}

void bsstd_setinteger(HBRINSELVM v, const BSChar *key, BSInteger value)
{
  bs_pushstring(v, key, -1);
  bs_pushinteger(v, value);
  bs_newslot(v, -3, BSFalse);
}

void bsstd_printcallstack(HBRINSELVM v)
{
  BSPRINTFUNCTION pf = bs_geterrorfunc(v);
  if (!pf)
    return;
  write_dump(v, [&](const std::string &line) { pf(v, "%s", line.c_str()); });
}

BSChar *bsstd_formatcallstack(HBRINSELVM v)
{
  BSInteger size = 128, used = 0;
  BSChar *buf = (BSChar *)malloc(size_t(size));
  if (!buf)
    return nullptr;
  buf[0] = 0;
  write_dump(v, [&](const std::string &line) {
    BSInteger len = BSInteger(line.size()), left = size - used;
    if (left < len + 1)
    {
      BSInteger grow = (len - left) / 128 * 128 + 128;
      BSChar *bigger = (BSChar *)realloc(buf, size_t(size + grow));
      if (!bigger)
        return; // the line is dropped, the text so far stays
      buf = bigger;
      size += grow;
    }
    memcpy(buf + used, line.data(), size_t(len));
    used += len;
    buf[used] = 0;
  });
  return buf;
}

BSInteger bsstd_aux_getcallstack(HBRINSELVM v)
{
  BSChar *text = bsstd_formatcallstack(v);
  if (!text)
  {
    bs_pushnull(v);
    return 1;
  }
  bs_pushstring(v, text, -1);
  free(text);
  return 1;
}

void bsstd_aux_compiler_error(HBRINSELVM v, const BSChar *msg, const BSChar *source, BSInteger line, BSInteger column)
{
  if (BSPRINTFUNCTION pf = bs_geterrorfunc(v))
    pf(v, "%s line = (%d) column = (%d) : error %s\n", source, int(line), int(column), msg);
}

BSInteger bsstd_aux_printerror(HBRINSELVM v)
{
  BSPRINTFUNCTION pf = bs_geterrorfunc(v);
  if (!pf || bs_gettop(v) < 1)
    return 0;
  const BSChar *error = nullptr;
  if (bs_gettop(v) >= 2 && bs_gettype(v, 2) == OT_STRING)
    bs_getstring(v, 2, &error);
  if (error)
    pf(v, "\nAN ERROR HAS OCCURRED [%s]\n", error);
  else
    pf(v, "\nAN ERROR HAS OCCURRED [unknown]\n");
  bsstd_printcallstack(v);
  return 0;
}

void bsstd_seterrorhandlers(HBRINSELVM v)
{
  bs_setcompilererrorhandler(v, bsstd_aux_compiler_error);
  bs_newclosure(v, bsstd_aux_printerror, 0);
  bs_seterrorhandler(v);
}

BSRESULT bsstd_throwerrorf(HBRINSELVM v, const BSChar *fmt, ...)
{
  va_list args;
  va_start(args, fmt);
  BSChar *pad = nullptr;
  BSInteger n = bsstd_vformat_scratch(v, &pad, fmt, args);
  va_end(args);
  if (n < 0)
    return bs_throwerror(v, "@failed to generate formatted error message");
  return bs_throwerror(v, pad);
}
