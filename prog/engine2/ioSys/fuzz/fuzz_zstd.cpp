// zstd. First byte: bit 1 our own writer packs the rest (else the rest is packed data from
// outside), the high bits a level; the next four bytes are read sizes. Data the error-returning
// helper accepts is read by the streaming reader, with the packed size known and unknown, to
// the same bytes; data our writer packed reads back as it was.
#include "codecFuzz.h"

#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>

using namespace fuzzsupport;

namespace
{
constexpr size_t MAX_OUT = 4 << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  CodecInput in;
  if (!in.take(data, size))
    return 0;
  Bytes expected, packed;
  InPlaceMemLoadCB src(in.body, int(in.size));
  DynamicMemGeneralSaveCB out(default_allocator, 0, 4096);
  if (in.mode & 2)
  {
    expected.assign(in.body, in.body + in.size);
    const int threshold = (in.pattern.sizes[0] & 1) ? 1 << 30 : 64; // one frame, or streamed
    const int level = 1 + (in.mode >> 4) % 9;
    if (zstd_stream_compress_data(out, src, int(in.size), threshold, level) < 0)
      return 0;
    packed.assign(out.getData(), out.getData() + out.getSize());
  }
  else
  {
    if (zstd_stream_decompress_data(out, src, int(in.size)) < 0 || size_t(out.getSize()) > MAX_OUT)
      return 0;
    expected.assign(out.getData(), out.getData() + out.getSize());
    packed.assign(in.body, in.body + in.size);
    // the one-call form agrees where it takes the data
    Bytes one(expected.size() + 1);
    const size_t k = zstd_decompress(one.data(), one.size(), in.body, in.size);
    if (!zstd_is_error(k))
      check(k == expected.size() && std::equal(expected.begin(), expected.end(), one.begin()),
        "one call unpacks the same bytes");
  }
  if (packed.empty())
    return 0;
  const Framed f(packed.data(), packed.size());
  for (const int packedSize : {int(f.payload), COMPRESSED_SIZE_UNKNOWN})
    check(read_framed<ZstdLoadCB>(f, packedSize, in.pattern, MAX_OUT) == expected, "the reader unpacks the same bytes");
  return 0;
}
