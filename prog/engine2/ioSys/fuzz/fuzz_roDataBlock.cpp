// Read-only block forms from outside: refused with a reason or loaded; a loaded form is walked
// whole and rebuilt as an ordinary block.
#include <vxFuzzSupport.h>

#include <ioSys/vx_roDataBlock.h>
#include <memory/vx_memBase.h>

namespace
{
uint64_t walk(const RoDataBlock &b, int depth)
{
  uint64_t sum = 0;
  for (int i = 0; i < b.getParamCount(); i++)
  {
    const RoDataBlock::Param &p = b.getParam(i);
    const char *n = b.getName(p.nameId);
    sum += n ? strlen(n) : 0;
    // values that live in the data area: strings, points, matrices and 64-bit integers
    const bool inData = p.type == DataBlock::TYPE_STRING ||
                        (p.type >= DataBlock::TYPE_POINT2 && p.type <= DataBlock::TYPE_IPOINT3) ||
                        p.type == DataBlock::TYPE_MATRIX || p.type == DataBlock::TYPE_INT64;
    if (p.type == DataBlock::TYPE_STRING)
      sum += strlen(static_cast<const char *>(b.getParamData(p)));
    else if (inData)
      sum += *static_cast<const uint8_t *>(b.getParamData(p));
  }
  for (int i = 0; i < b.getBlockCount(); i++)
    sum += walk(b.getBlock(i), depth + 1);
  return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = fuzzsupport::init();
  (void)ready;
  if (size > (1 << 20))
    return 0;
  for (int sized = 0; sized < 2; sized++)
  {
    InPlaceMemLoadCB in(data, int(size));
    RoDataBlock *ro = load_ro_datablock(in, sized ? int(size) : -1);
    if (!ro)
      continue;
    volatile uint64_t sum = walk(*ro, 0);
    (void)sum;
    DataBlock b;
    b.setFromRoBlock(*ro);
    fuzzsupport::check_writers_round_trip(b);
    default_allocator->free(ro);
  }
  return 0;
}
