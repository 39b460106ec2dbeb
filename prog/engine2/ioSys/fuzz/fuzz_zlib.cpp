// zlib and raw deflate. First byte: bit 0 raw, bit 1 buffered reader, bit 2 our own writer
// packs the rest (else the rest is packed data from outside); the next four bytes are read
// sizes. Data zlib accepts whole is read by the streaming reader, with the packed size known
// and unknown, to the same bytes; data our writer packed reads back as it was.
#include "codecFuzz.h"
#include "zlibBoundary.h"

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

Bytes read_through(const Framed &f, bool raw, bool buffered, bool known, const ReadPattern &pat)
{
  InPlaceMemLoadCB src(f.bytes.data(), int(f.bytes.size()));
  const int size = known ? int(f.payload) : COMPRESSED_SIZE_UNKNOWN;
  Bytes got;
  if (buffered)
  {
    BufferedZlibLoadCB r(src, size, raw);
    got = read_all(r, pat, MAX_OUT);
    r.finishReading();
  }
  else
  {
    ZlibLoadCB r(src, size, raw);
    got = read_all(r, pat, MAX_OUT);
    r.finishReading();
  }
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
  const bool raw = data[0] & 1, buffered = data[0] & 2, ours = data[0] & 4;
  ReadPattern pat;
  memcpy(pat.sizes, data + 1, 4);
  const uint8_t *body = data + 5;
  const size_t n = size - 5;

  Bytes expected;
  Bytes packed;
  if (ours)
  {
    expected.assign(body, body + n);
    DynamicMemGeneralSaveCB out(default_allocator, 0, 4096);
    {
      ZlibSaveCB z(out, (data[0] >> 4) % 10, raw); // levels 0 to 9
      for (size_t at = 0; at < n;)
      {
        const size_t k = std::min<size_t>(n - at, size_t(pat.take()));
        z.write(body + at, int(k));
        at += k;
      }
      z.finish();
    }
    packed.assign(out.getData(), out.getData() + out.getSize());
  }
  else
  {
    if (!inflate_whole(body, n, raw, expected) || expected.size() > MAX_OUT)
      return 0;
    packed.assign(body, body + n);
  }
  const Framed f(packed.data(), packed.size());
  check(read_through(f, raw, buffered, true, pat) == expected, "known size: the same bytes");
  check(read_through(f, raw, buffered, false, pat) == expected, "unknown size: the same bytes");
  return 0;
}
