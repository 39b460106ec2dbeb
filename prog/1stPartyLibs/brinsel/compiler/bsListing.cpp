/*
 * Turns a compiled prototype into text. The full listing builds on the other two functions: the
 * value printer renders names, literals and parameters, and the code printer supplies the
 * instruction text, which is then split and numbered. Nested prototypes go through the same
 * listing recursively, so the output follows the tree of functions. Nothing here changes the
 * prototype.
 */
#include "bsListing.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include <bsstring.h>

namespace
{
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Output is cut at 255 characters by the fixed buffer, so callers append script strings, which can
// be any length, outside the format call.
std::string format(const char *fmt, ...)
{
  char buf[256];
  va_list args;
  va_start(args, fmt);
  vsnprintf(buf, sizeof(buf), fmt, args);
  va_end(args);
  return buf;
}
} // namespace

std::string bs_listing_value(const HBSOBJECT &o)
{
  switch (o._type)
  {
    case OT_NULL: return "null";
    case OT_INTEGER: return format("%" PRId64, (int64_t)o._val.integer);
    // Nine significant digits tell any two 32-bit floats apart: 0.1 prints as 0.100000001.
    case OT_FLOAT: return format("%.9g", (double)o._val.flt);
    case OT_BOOL: return o._val.integer ? "true" : "false";
    case OT_STRING:
    {
      std::string s = "\"";
      const BSString *str = o._val.string;
      // Runs to the stored length rather than to a terminator, so an embedded zero byte shows as
      // \x00.
      for (BSInteger i = 0; i < str->_len; i++)
      {
        // Unsigned, so bytes from 128 up print as two hex digits instead of a sign-extended value;
        // a newline becomes \x0a and byte 233 becomes \xe9.
        unsigned char c = (unsigned char)str->_val[i];
        if (c == '"' || c == '\\')
          s += '\\', s += (char)c;
        else if (c < 32 || c >= 127)
          s += format("\\x%02x", c);
        else
          s += (char)c;
      }
      return s + "\"";
    }
    default:
    {
      const char *n = GetTypeName(o);
      return n ? n : "?";
    }
  }
}

std::string bs_listing_code(const BSFunctionProto *f)
{
  std::string out;
  for (BSInteger i = 0; i < f->_ninstructions; i++)
  {
    const BSInstruction &ins = f->_instructions[i];
    const char *name = bs_opcode_name(ins.op);
    out += format("%s %d %d %d %d\n", name ? name : "NOP", ins.A, ins.B, ins.C, ins.D);
  }
  return out;
}

std::string bs_listing(const BSFunctionProto *f, int indent)
{
  const std::string pad(indent, ' ');
  std::string out;
  auto line = [&](const std::string &text) {
    out.append(pad);
    out.append(text);
    out.append("\n");
  };
  line("function " + bs_listing_value(f->_name) +
       format(" stack=%" PRId64 " varparams=%" PRId64 " generator=%d features=0x%" PRIx64, (int64_t)f->_stacksize,
         (int64_t)f->_varparams, f->_bgenerator ? 1 : 0, (uint64_t)f->lang_features));
  if (!bs_isnull(f->_docstring))
    line("docstring " + bs_listing_value(f->_docstring));
  std::string text = "parameters";
  for (BSInteger i = 0; i < f->_nparameters; i++)
    text += " " + bs_listing_value(f->_parameters[i]);
  line(text);
  text = "literals";
  for (BSInteger i = 0; i < f->_nliterals; i++)
    text += format(" [%" PRId64 "]", (int64_t)i) + bs_listing_value(f->_literals[i]);
  line(text);
  for (BSInteger i = 0; i < f->_noutervalues; i++)
  {
    const BSOuterVar &ov = f->_outervalues[i];
    line(format("outer [%" PRId64 "] %s ", (int64_t)i, ov.type == BS_OUTER_LOCAL ? "local" : "outer") +
         bs_listing_value(ov.src) + " " + bs_listing_value(ov.name));
  }
  for (BSInteger i = 0; i < f->_nlocalvarinfos; i++)
  {
    const BSLocalVarInfo &lv = f->_localvarinfos[i];
    line("local " + bs_listing_value(lv.name) +
         format(" slot=%" PRIu64 " ops=%" PRIu64 "..%" PRId64, (uint64_t)lv.pos, (uint64_t)lv.start_op, (int64_t)lv.end_op));
  }
  text = "lines";
  for (BSInteger i = 0; i < f->_nlineinfos; i++)
    text += format(" %" PRId64 "@%" PRId64, (int64_t)f->_lineinfos[i].line, (int64_t)f->_lineinfos[i].op);
  line(text);
  // Unlike parameters, literals and lines, which print even when empty, this line appears only if
  // there are defaults.
  if (f->_ndefaultparams)
  {
    text = "defaults";
    for (BSInteger i = 0; i < f->_ndefaultparams; i++)
      text += format(" %" PRId64, (int64_t)f->_defaultparams[i]);
    line(text);
  }
  std::string code = bs_listing_code(f);
  size_t start = 0;
  for (BSInteger i = 0; start < code.size(); i++)
  {
    // Every instruction line ends in a newline, so the search always succeeds, and start reaches
    // the text's size after the last one.
    size_t end = code.find('\n', start);
    line(format("%4" PRId64 " ", (int64_t)i) + code.substr(start, end - start));
    start = end + 1;
  }
  for (BSInteger i = 0; i < f->_nfunctions; i++)
    if (f->_functions[i]._type == OT_FUNCPROTO)
      out.append(bs_listing(f->_functions[i]._val.proto, indent + 2));
  return out;
}
