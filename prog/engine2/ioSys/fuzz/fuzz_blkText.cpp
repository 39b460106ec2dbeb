// BLK text from outside: any bytes parse to a tree or a logged error, never a crash or a hang;
// what a valid tree is written as reads back. The first byte picks the reader's switches.
#include <vxFuzzSupport.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size < 1 || size > (1 << 20))
    return 0;
  DataBlock::allowUntypedParams = data[0] & 1;
  DataBlock::allowTypeChange = data[0] & 2;
  DataBlock::multiLineStrings = !(data[0] & 4);
  DataBlock b;
  if (b.loadFromText((const char *)data + 1, int(size - 1), "fuzz.blk"))
  {
    DataBlock::allowUntypedParams = false;
    DataBlock::multiLineStrings = true;
    fuzzsupport::check_writers_round_trip(b);
  }
  return 0;
}
