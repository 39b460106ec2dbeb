#pragma once
// The codec targets: the readers fail on bad packed data through the fatal path, as the engine
// does for every stream error, so bad data is checked by the error-returning helpers, and the
// streaming readers are run on what those accept (and on what our own writers pack), read in
// pieces of fuzzer-chosen sizes, and compared.
#include "fuzzSupport.h"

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
} // namespace fuzzsupport
