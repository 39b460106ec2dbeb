// Closure streams from outside (compiled scripts read back from files and caches): the checked
// loader gives a closure or an error, never a crash, a hang or unbounded memory. What it gives
// writes out as a stream that loads again and writes the same bytes, and its line records can
// be searched for every instruction, as an error report does. Each input gets a VM of its own,
// and closing it frees every block the load made.
#include "../../../../engine2/coreUtil/fuzz/fuzzKernel.h"

#include <brinsel.h>
#include "bsclosure.h"
#include "bsfuncproto.h"
#include "bsstate.h"
#include "bsvm.h"

#include <memory/vx_memBase.h>

#include <string.h>
#include <vector>

using fuzzsupport::check;

namespace
{
struct Source
{
  const uint8_t *p;
  size_t left;
  static BSInteger read(BSUserPointer up, BSUserPointer buf, BSInteger size)
  {
    Source *s = static_cast<Source *>(up);
    const size_t n = size < 0 ? 0 : size_t(size) < s->left ? size_t(size) : s->left;
    memcpy(buf, s->p, n);
    s->p += n;
    s->left -= n;
    return BSInteger(n);
  }
};

BSInteger write_to(BSUserPointer up, BSUserPointer data, BSInteger size)
{
  std::vector<uint8_t> *out = static_cast<std::vector<uint8_t> *>(up);
  const uint8_t *p = static_cast<const uint8_t *>(data);
  out->insert(out->end(), p, p + size);
  return size;
}

// The line of every instruction, in the function and those nested in it.
void search_lines(const BSFunctionProto *f)
{
  for (BSInteger i = 0; i <= f->_ninstructions; i++)
    (void)f->GetLine(f->_instructions + i);
  for (BSInteger i = 0; i < f->_nfunctions; i++)
    search_lines(bs_funcproto(f->_functions[i]));
}

std::vector<uint8_t> save(HBRINSELVM v, const BSObjectPtr &closure)
{
  std::vector<uint8_t> out;
  check(bs_closure(closure)->Save(v, &out, write_to), "a loaded closure writes out");
  return out;
}

void load_and_check(HBRINSELVM v, const uint8_t *data, size_t size)
{
  Source in{data, size};
  BSObjectPtr closure;
  if (!BSClosure::Load(v, &in, Source::read, closure))
  {
    check(v->_lasterror._type == OT_STRING && closure._type == OT_NULL, "a refused stream says why and gives nothing");
    return;
  }
  check(closure._type == OT_CLOSURE, "a loaded stream is a closure");
  search_lines(bs_closure(closure)->_function);
  // values the stream may spell in more than one way (a bool of 5, high bits of a capture
  // kind) are written in one form: the first writing is a fixed point
  const std::vector<uint8_t> first = save(v, closure);
  Source again{first.data(), first.size()};
  BSObjectPtr reloaded;
  check(BSClosure::Load(v, &again, Source::read, reloaded) && again.left == 0, "what it writes loads again whole");
  check(save(v, reloaded) == first, "and writes the same bytes");
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init_kernel();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  const int blocksBefore = get_mem_ptr_count();
  HBRINSELVM v = bs_open(1024);
  check(v != nullptr, "a VM opens");
  load_and_check(v, data, size);
  bs_close(v);
  check(get_mem_ptr_count() == blocksBefore, "closing the VM frees every block");
  return 0;
}
