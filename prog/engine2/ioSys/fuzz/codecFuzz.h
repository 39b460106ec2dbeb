#pragma once
// The codec targets: the readers fail on bad packed data through the fatal path, as the engine
// does for every stream error, so bad data is checked by the error-returning helpers, and the
// streaming readers are run on what those accept (and on what our own writers pack), read in
// pieces of fuzzer-chosen sizes, and compared.
#include <vxFuzzSupport.h>

#include <ioSys/vx_genIo.h>

#include <vector>

namespace fuzzsupport
{
typedef std::vector<uint8_t> Bytes;

// Read sizes taken from the input's first bytes: 1 to 4096, cycling.
struct ReadPattern
{
  uint8_t sizes[4] = {255, 255, 255, 255};
  int next = 0;
  int take() { return 1 + (sizes[next++ & 3] * 4096) / 256; }
};

// Reads everything the reader gives in pieces of the pattern's sizes.
inline Bytes read_all(IGenLoad &r, ReadPattern p, size_t limit)
{
  Bytes out;
  uint8_t buf[4097];
  while (out.size() <= limit)
  {
    int got = r.tryRead(buf, p.take());
    if (got <= 0)
      break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

// The same bytes at the front of a stream of known length with a tail after them.
struct Framed
{
  Bytes bytes;
  size_t payload;
  Framed(const uint8_t *p, size_t n) : bytes(p, p + n), payload(n)
  {
    static const char tail[] = "TAIL";
    bytes.insert(bytes.end(), tail, tail + 4);
  }
};

// A codec target's input: a mode byte, four read sizes, then the body. False for inputs too
// short or too long to try.
struct CodecInput
{
  uint8_t mode = 0;
  ReadPattern pattern;
  const uint8_t *body = nullptr;
  size_t size = 0;
  bool take(const uint8_t *data, size_t n)
  {
    static const bool ready = init();
    (void)ready;
    if (n < 5 || n > (1 << 20))
      return false;
    mode = data[0];
    memcpy(pattern.sizes, data + 1, 4);
    body = data + 5;
    size = n - 5;
    return true;
  }
};

// Reads the framed bytes through a Reader(source, packed size, extra...) in the pattern's
// pieces, finishes it, and checks that the source stands right after the packed data.
template <class Reader, class... Extra>
Bytes read_framed(const Framed &f, int packed_size, const ReadPattern &pattern, size_t limit, Extra... extra)
{
  InPlaceMemLoadCB src(f.bytes.data(), int(f.bytes.size()));
  Reader r(src, packed_size, extra...);
  Bytes got = read_all(r, pattern, limit);
  r.finishReading();
  check(src.tell() == int(f.payload), "the source stands after the packed data");
  return got;
}
} // namespace fuzzsupport
