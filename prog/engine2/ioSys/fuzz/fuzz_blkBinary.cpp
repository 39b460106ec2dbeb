// BLK streams from outside (binary in all its formats, and the text forms a stream may hold):
// a tree or a logged error, never a crash, a hang or unbounded memory; what a valid tree is
// written as reads back.
#include <vxFuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  DataBlock b;
  InPlaceMemLoadCB in(data, int(size));
  if (b.loadFromStream(in, "fuzz.bin", unsigned(size)))
    fuzzsupport::check_writers_round_trip(b);
  return 0;
}
