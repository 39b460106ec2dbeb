// zlib and raw deflate. First byte: bit 0 raw, bit 1 buffered reader, bit 2 our own writer
// packs the rest (else the rest is packed data from outside); the next four bytes are read
// sizes. Data zlib accepts whole is read by the streaming reader, with the packed size known
// and unknown, to the same bytes; data our writer packed reads back as it was.
#include "codecFuzz.h"
#include "internal/zlibBoundary.h"

#include <ioSys/vx_zlibIo.h>

using namespace fuzzsupport;

namespace
{
constexpr size_t MAX_OUT = 4 << 20;

// The whole stream, unpacked by zlib itself; false unless it ends exactly at the end.
bool inflate_whole(const uint8_t *p, size_t n, bool raw, Bytes &out)
{
  zlib_boundary::Stream *s = nullptr;
  if (zlib_boundary::inflate_begin(s, raw) != zlib_boundary::OK)
    return false;
  zlib_boundary::Window w{p, unsigned(n), nullptr, 0};
  uint8_t buf[16384];
  int r = zlib_boundary::OK;
  while (r == zlib_boundary::OK && out.size() <= MAX_OUT)
  {
    w.out = buf;
    w.outAvail = sizeof(buf);
    r = zlib_boundary::inflate_step(s, w, zlib_boundary::NO_FLUSH);
    out.insert(out.end(), buf, w.out);
    if (r == zlib_boundary::OK && w.out == buf && w.inAvail == 0)
      break; // wants more input than there is
  }
  zlib_boundary::inflate_finish(s);
  return r == zlib_boundary::STREAM_END && w.inAvail == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  CodecInput in;
  if (!in.take(data, size))
    return 0;
  const bool raw = in.mode & 1, buffered = in.mode & 2, ours = in.mode & 4;
  Bytes expected, packed;
  if (ours)
  {
    expected.assign(in.body, in.body + in.size);
    DynamicMemGeneralSaveCB out(default_allocator, 0, 4096);
    {
      ZlibSaveCB z(out, (in.mode >> 4) % 10, raw); // levels 0 to 9
      for (size_t at = 0; at < in.size;)
      {
        const size_t k = std::min<size_t>(in.size - at, size_t(in.pattern.take()));
        z.write(in.body + at, int(k));
        at += k;
      }
      z.finish();
    }
    packed.assign(out.getData(), out.getData() + out.getSize());
  }
  else
  {
    if (!inflate_whole(in.body, in.size, raw, expected) || expected.size() > MAX_OUT)
      return 0;
    packed.assign(in.body, in.body + in.size);
  }
  const Framed f(packed.data(), packed.size());
  for (const int packedSize : {int(f.payload), COMPRESSED_SIZE_UNKNOWN})
  {
    const Bytes got = buffered ? read_framed<BufferedZlibLoadCB>(f, packedSize, in.pattern, MAX_OUT, raw)
                               : read_framed<ZlibLoadCB>(f, packedSize, in.pattern, MAX_OUT, raw);
    check(got == expected, "the reader unpacks the same bytes");
  }
  return 0;
}
