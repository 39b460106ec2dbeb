// LZMA (5 property bytes and the raw stream). First byte: bit 1 the buffered reader; the next
// four bytes are read sizes. Data the decoder accepts whole (its end mark, if any, exactly at
// the end) is read by the streaming reader to the same bytes.
#include "codecFuzz.h"
#include "internal/lzmaBoundary.h"

#include <ioSys/vx_lzmaIo.h>

using namespace fuzzsupport;

namespace
{
constexpr size_t MAX_OUT = 4 << 20;
constexpr uint32_t MAX_TRIED_DICTIONARY = 16u << 20;

bool decode_whole(const uint8_t *p, size_t n, Bytes &out)
{
  using namespace lzma_boundary;
  if (n < size_t(PROPS_SIZE))
    return false;
  const uint32_t dict = uint32_t(p[1]) | (uint32_t(p[2]) << 8) | (uint32_t(p[3]) << 16) | (uint32_t(p[4]) << 24);
  Decoder *d = nullptr;
  if (dict > MAX_TRIED_DICTIONARY || decoder_create(d, p) != OK)
    return false;
  const uint8_t *in = p + PROPS_SIZE;
  size_t left = n - PROPS_SIZE;
  uint8_t buf[16384];
  bool ok = false;
  for (;;)
  {
    size_t dstLen = sizeof(buf), srcLen = left;
    int status = STATUS_NOT_SPECIFIED;
    if (decode(d, buf, &dstLen, in, &srcLen, false, &status) != OK)
      break;
    out.insert(out.end(), buf, buf + dstLen);
    in += srcLen;
    left -= srcLen;
    if (status == STATUS_FINISHED_WITH_MARK)
    {
      ok = left == 0;
      break;
    }
    if (out.size() > MAX_OUT)
      break;
    if (left == 0 && dstLen < sizeof(buf))
    {
      ok = status == STATUS_MAYBE_FINISHED_WITHOUT_MARK;
      break;
    }
  }
  decoder_free(d);
  return ok;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
  CodecInput in;
  Bytes expected;
  if (!in.take(data, size) || !decode_whole(in.body, in.size, expected))
    return 0;
  const Framed f(in.body, in.size);
  const Bytes got = (in.mode & 2) ? read_framed<BufferedLzmaLoadCB>(f, int(in.size), in.pattern, MAX_OUT)
                                  : read_framed<LzmaLoadCB>(f, int(in.size), in.pattern, MAX_OUT);
  check(got == expected, "the reader unpacks the same bytes");
  return 0;
}
