// Closure streams from outside (compiled scripts read back from files and caches), through the
// public reader: a closure or an error, never a crash, a hang or unbounded memory. What loads
// writes out as a stream that loads again and writes the same bytes, its line records can be
// searched for every instruction, as an error report does, and it runs under a step bound
// without harm. Each input gets a VM of its own, and closing it frees every block.
#include <bsFuzzRun.h>

#include "bsclosure.h"
#include "bsfuncproto.h"

using namespace fuzzsupport;

namespace
{
// The line of every instruction, in the function and those nested in it.
void search_lines(const BSFunctionProto *f)
{
  for (BSInteger i = 0; i <= f->_ninstructions; i++)
    (void)f->GetLine(f->_instructions + i);
  for (BSInteger i = 0; i < f->_nfunctions; i++)
    search_lines(bs_funcproto(f->_functions[i]));
}

void load_and_run(HBRINSELVM v, const uint8_t *data, size_t size)
{
  if (!read_closure(v, data, size))
  {
    check(v->_lasterror._type == OT_STRING, "a refused stream says why");
    return;
  }
  HBSOBJECT loaded;
  bs_getstackobj(v, -1, &loaded);
  check(loaded._type == OT_CLOSURE, "a loaded stream is a closure");
  search_lines(bs_closure(loaded)->_function);
  // values the stream may spell in more than one way (a bool of 5, high bits of a capture
  // kind) are written in one form: the first writing is a fixed point
  std::vector<uint8_t> first, second;
  check(write_closure(v, first), "a loaded closure writes out");
  size_t left = 1;
  check(read_closure(v, first.data(), first.size(), &left) && left == 0, "what it writes loads again whole");
  check(write_closure(v, second) && second == first, "and writes the same bytes");
  bs_pop(v, 1);
  run_bounded(v);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > (1 << 20))
    return 0;
  FuzzVM v;
  load_and_run(v, data, size);
  return 0;
}
