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

Bytes read_through(const Framed &f, bool known, const ReadPattern &pat)
{
  InPlaceMemLoadCB src(f.bytes.data(), int(f.bytes.size()));
  ZstdLoadCB r(src, known ? int(f.payload) : COMPRESSED_SIZE_UNKNOWN);
  Bytes got = read_all(r, pat, MAX_OUT);
  r.finishReading();
  check(src.tell() == int(f.payload), "the source stands after the packed data");
  return got;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  static const bool ready = init();
  (void)ready;
  if (size < 5 || size > (1 << 20))
    return 0;
  const bool ours = data[0] & 2;
  ReadPattern pat;
  memcpy(pat.sizes, data + 1, 4);
  const uint8_t *body = data + 5;
  const size_t n = size - 5;

  Bytes expected, packed;
  if (ours)
  {
    expected.assign(body, body + n);
    InPlaceMemLoadCB src(body, int(n));
    DynamicMemGeneralSaveCB out(default_allocator, 0, 4096);
    const int threshold = (data[1] & 1) ? 1 << 30 : 64; // one frame, or streamed
    const int level = 1 + (data[0] >> 4) % 9;
    if (zstd_stream_compress_data(out, src, int(n), threshold, level) < 0)
      return 0;
    packed.assign(out.getData(), out.getData() + out.getSize());
  }
  else
  {
    // frames whose declared size is larger than we would unpack are not tried
    InPlaceMemLoadCB src(body, int(n));
    DynamicMemGeneralSaveCB out(default_allocator, 0, 4096);
    const int r = zstd_stream_decompress_data(out, src, int(n));
    if (r < 0 || size_t(out.getSize()) > MAX_OUT)
      return 0;
    expected.assign(out.getData(), out.getData() + out.getSize());
    packed.assign(body, body + n);
    // the one-call form agrees on a single frame of known size
    Bytes one(expected.size() + 1);
    const size_t k = zstd_decompress(one.data(), one.size(), body, n);
    if (!zstd_is_error(k))
      check(k == expected.size() && std::equal(expected.begin(), expected.end(), one.begin()),
        "one call unpacks the same bytes");
  }
  if (packed.empty())
    return 0;
  const Framed f(packed.data(), packed.size());
  check(read_through(f, true, pat) == expected, "known size: the same bytes");
  check(read_through(f, false, pat) == expected, "unknown size: the same bytes");
  return 0;
}
