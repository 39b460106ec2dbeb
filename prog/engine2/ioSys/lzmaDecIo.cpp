// LZMA reader over the SDK decoder.
#include "internal/decodeRead.h"
#include "internal/lzmaBoundary.h"

#include <debug/vx_fatal.h>
#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_zlibIo.h>

#include <string.h>

using namespace lzma_boundary;

namespace
{
constexpr int IN_CHUNK = 16384;
// The dictionary is allocated whole as the properties name it, and they come with the data:
// a few bytes could ask for a gigabyte. Our packers use a few megabytes (8 MiB by default), so
// a value above this is refused before anything is allocated.
constexpr uint32_t MAX_DICTIONARY = 64u << 20;

const char *safe_name(IGenLoad *s)
{
  const char *n = s ? s->getTargetName() : nullptr;
  return n ? n : "";
}
} // namespace

void LzmaLoadCB::open(IGenLoad &src, int packed_size)
{
  if (source)
    close();
  source = &src;
  remaining = packed_size;
  ended = initialised = streamEnd = sourceDry = decodeFailed = false;
  inFill = inPos = 0;
}

void LzmaLoadCB::endDecoder()
{
  decoder_free(dec);
  dec = nullptr;
  inFill = inPos = 0;
}

void LzmaLoadCB::close()
{
  if (initialised && !ended && remaining == 0 && inPos >= inFill)
    finishReading();
  endDecoder();
  source = nullptr;
  remaining = 0;
  ended = initialised = streamEnd = sourceDry = false;
}

int LzmaLoadCB::decodePass(void *ptr, int n)
{
  if (n <= 0 || ended || !source || streamEnd)
    return 0;
  if (!initialised)
  {
    bool known = remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE;
    if (known && remaining < PROPS_SIZE)
    {
      DECODE_FAIL(0, "7zip error %d in %s\nsource: '%s'\n", int(ERROR_INPUT_EOF), "LzmaDec_Allocate", safe_name(source));
    }
    unsigned char props[PROPS_SIZE];
    if (!quietErrors)
      source->read(props, PROPS_SIZE);
    else if (decode_read::fill(props, PROPS_SIZE, [this](void *p, int k) { return source->tryRead(p, k); }) != PROPS_SIZE)
      DECODE_FAIL(0, "7zip error %d in %s\nsource: '%s'\n", int(ERROR_INPUT_EOF), "LzmaDec_Allocate", safe_name(source));
    remaining -= PROPS_SIZE;
    uint32_t dict = uint32_t(props[1]) | (uint32_t(props[2]) << 8) | (uint32_t(props[3]) << 16) | (uint32_t(props[4]) << 24);
    int r = dict > MAX_DICTIONARY ? int(ERROR_UNSUPPORTED) : decoder_create(dec, props);
    if (r != OK)
    {
      DECODE_FAIL(0, "7zip error %d in %s\nsource: '%s'\n", r, "LzmaDec_Allocate", safe_name(source));
    }
    initialised = true;
  }

  unsigned char *dst = (unsigned char *)ptr;
  int out = 0;
  for (;;)
  {
    decode_read::refill(*source, remaining, inBuf, IN_CHUNK, inPos, inFill, sourceDry);
    size_t dstLen = size_t(n - out), srcLen = size_t(inFill - inPos);
    int status = STATUS_NOT_SPECIFIED;
    int r = decode(dec, dst + out, &dstLen, inBuf + inPos, &srcLen, false, &status);
    if (r != OK)
    {
      DECODE_FAIL(0, "7zip error %d status %d in %s\nsource: '%s'\n", r, status, "LzmaDec_DecodeToBuf", safe_name(source));
    }
    inPos += int(srcLen);
    out += int(dstLen);
    if (status == STATUS_FINISHED_WITH_MARK)
    {
      streamEnd = true;
      // With a known packed size the end mark must close it: more bytes mean bad data.
      if (remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE && (inPos < inFill || remaining > 0))
      {
        DECODE_FAIL(0, "7zip error %d status %d in %s\nsource: '%s'\n", int(ERROR_DATA), status, "LzmaDec_DecodeToBuf",
          safe_name(source));
      }
      return out;
    }
    if (out == n)
      return out;
    if (srcLen == 0 && dstLen == 0)
    {
      if (inPos < inFill || !sourceDry)
        continue; // the decoder takes the next chunk
      // The packed data is used up: only a stream without end mark may stop here.
      if (status == STATUS_MAYBE_FINISHED_WITHOUT_MARK)
      {
        streamEnd = true;
        return out;
      }
      DECODE_FAIL(0, "7zip error %d status %d in %s\nsource: '%s'\n", int(ERROR_INPUT_EOF), status, "LzmaDec_DecodeToBuf",
        safe_name(source));
    }
  }
}

int LzmaLoadCB::tryRead(void *ptr, int size) { return decodePass(ptr, size); }

void LzmaLoadCB::read(void *ptr, int size)
{
  if (decode_read::fill(ptr, size, [this](void *p, int n) { return decodePass(p, n); }) < size)
  {
    ended = true;
    VX_FATAL("exception: LoadException(\"7zip read error\", -1)");
  }
}

void LzmaLoadCB::seekRel(int rel_ofs) { decode_read::skip_forward(*this, rel_ofs); }

bool LzmaLoadCB::finishReading()
{
  if (ended || !initialised || !source)
    return true;
  if (remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE)
    source->seekRel(remaining);
  else
  {
    // Without a packed size the end mark tells where the data ends: take it in when the
    // caller stopped right before it.
    while (!streamEnd)
    {
      decode_read::refill(*source, remaining, inBuf, IN_CHUNK, inPos, inFill, sourceDry);
      unsigned char none[1];
      size_t dstLen = 0, srcLen = size_t(inFill - inPos);
      int status = STATUS_NOT_SPECIFIED;
      int r = decode(dec, none, &dstLen, inBuf + inPos, &srcLen, true, &status);
      if (r != OK)
        break;
      inPos += int(srcLen);
      if (status == STATUS_FINISHED_WITH_MARK)
        streamEnd = true;
      else if (srcLen == 0 && (inPos < inFill || sourceDry))
        break; // more data follows, or none: the source stays after what was consumed
    }
    source->seekRel(-(inFill - inPos));
  }
  remaining = 0;
  endDecoder();
  ended = true;
  return true;
}

// ---- buffered ----

void BufferedLzmaLoadCB::open(IGenLoad &src, int packed_size)
{
  decoded.pos = decoded.fill = 0;
  LzmaLoadCB::open(src, packed_size);
}

void BufferedLzmaLoadCB::close()
{
  decoded.pos = decoded.fill = 0;
  LzmaLoadCB::close();
}

int BufferedLzmaLoadCB::tryReadRest(void *ptr, int n)
{
  return decode_read::buffered_read(decoded.bytes, decoded.pos, decoded.fill, ptr, n,
    [this](void *p, int k) { return decodePass(p, k); });
}

void BufferedLzmaLoadCB::readRest(void *ptr, int n)
{
  if (n <= 0)
    return;
  int got = tryRead(ptr, n);
  if (got != n)
  {
    logerr("BufferedLzmaLoadCB::read(%p, %d)=%d totalOut=%d curPos=%d", ptr, n, got, decoded.fill, decoded.pos);
    ended = true;
    VX_FATAL("exception: LoadException(\"7zip read error\", -1)");
  }
}
