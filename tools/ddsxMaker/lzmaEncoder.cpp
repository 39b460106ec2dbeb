// The one file that calls the LZMA SDK encoder: packed data as the engine's LZMA reader takes
// it (5 property bytes, then the raw stream with its end mark).
extern "C"
{
#include <LzmaEnc.h>
}

#include "ddsxWriter.h"

#include <stdlib.h>

namespace
{
void *sz_alloc(void *, size_t size) { return malloc(size); }
void sz_free(void *, void *p) { free(p); }
ISzAlloc alloc_fns = {sz_alloc, sz_free};
} // namespace

bool lzma_pack(const uint8_t *src, size_t size, std::vector<uint8_t> &out)
{
  CLzmaEncProps props;
  LzmaEncProps_Init(&props);
  props.level = 5;
  props.dictSize = 1u << 20;
  props.numThreads = 1;
  props.writeEndMark = 1;
  size_t cap = size + size / 3 + 1024;
  out.assign(cap + LZMA_PROPS_SIZE, 0);
  SizeT dest_len = cap, props_len = LZMA_PROPS_SIZE;
  SRes r = LzmaEncode(out.data() + LZMA_PROPS_SIZE, &dest_len, src, size, &props, out.data(), &props_len, 1, nullptr,
    &alloc_fns, &alloc_fns);
  if (r != SZ_OK || props_len != LZMA_PROPS_SIZE)
    return false;
  out.resize(LZMA_PROPS_SIZE + dest_len);
  return true;
}
