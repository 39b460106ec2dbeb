// Brinsel source text from outside through the compiler: any bytes compile to a closure or a
// compile error, never a crash, a hang or unbounded memory. What compiles passes the checks of
// the closure stream (written and read back, as a script cache does, to the same bytes) and
// runs under a step bound without harm. Inputs of odd length compile with line information.
#include <bsFuzzRun.h>

using namespace fuzzsupport;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  if (size > (1 << 20))
    return 0;
  FuzzVM v;
  const BSInteger top = bs_gettop(v);
  bs_enabledebuginfo(v, size & 1 ? BSTrue : BSFalse);
  if (bs_compilebuffer(v, reinterpret_cast<const BSChar *>(data), BSInteger(size), "fuzz.brn", BSTrue) != BS_OK)
  {
    check(bs_gettop(v) == top && v->_lasterror._type == OT_STRING, "a compile error says why and pushes nothing");
    return 0;
  }
  check(bs_gettop(v) == top + 1 && bs_gettype(v, -1) == OT_CLOSURE, "a compiled script is a closure");
  std::vector<uint8_t> first, second;
  if (write_closure(v, first)) // a literal no stream can hold is refused in writing
  {
    check(read_closure(v, first.data(), first.size()), "compiled code passes the stream's checks");
    check(write_closure(v, second) && second == first, "and writes the same bytes again");
    bs_pop(v, 1);
  }
  run_bounded(v);
  return 0;
}
