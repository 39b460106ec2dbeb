// zstd reader and the streaming helpers.
#include "internal/decodeRead.h"
#include "internal/zstdBoundary.h"

#include <debug/vx_fatal.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>
#include <memory/vx_memBase.h>

#include <string.h>

using namespace zstd_boundary;

namespace
{
constexpr int IN_CHUNK = 32768;

const char *safe_name(IGenLoad *s)
{
  const char *n = s ? s->getTargetName() : nullptr;
  return n ? n : "";
}

// The four bytes that begin a zstd frame or a skippable frame.
bool is_frame_start(const unsigned char *p)
{
  // Built byte by byte, so host byte order does not matter: 28 B5 2F FD gives 0xFD2FB528. The mask
  // drops the low four bits, accepting the skippable magics 0x184D2A50 to 0x184D2A5F.
  uint32_t m = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  return m == 0xFD2FB528u || (m & 0xFFFFFFF0u) == 0x184D2A50u;
}
} // namespace

void ZstdLoadCB::open(IGenLoad &src, int packed_size)
{
  if (source)
    close();
  source = &src;
  remaining = packed_size;
  ended = initialised = sourceDry = dataEnd = decodeFailed = false;
  // Being between frames is the starting state, so a source with no data reads as a normal end
  // rather than a cut frame.
  frameDone = true;
  inSize = inPos = 0;
  // A failed creation is not checked here; dstream_reset reports it on the first decodePass.
  if (!strm)
    strm = dstream_create();
}

void ZstdLoadCB::endDecoder()
{
  if (strm)
    dstream_free(strm);
  strm = nullptr;
}

void ZstdLoadCB::close()
{
  // finishReading runs just when all packed input has been consumed; otherwise the source is left
  // where it stands.
  if (initialised && !ended && remaining == 0 && inPos >= inSize)
    finishReading();
  endDecoder();
  source = nullptr;
  remaining = 0;
  ended = initialised = sourceDry = dataEnd = false;
  frameDone = true;
  inSize = inPos = 0;
}

// Unpacks into ptr until n bytes are ready or a frame that gave output ends, and returns the
// count; 0 also stands for the end of data. inPos and inSize carry unread input between calls, and
// frameDone tells a normal end from a cut one.
int ZstdLoadCB::decodePass(void *ptr, int n)
{
  if (n <= 0 || ended || !source || dataEnd)
    return 0;
  // Without a packed size, another frame may follow one that ended: the next four bytes tell.
  // The unread input moves to the buffer's start so that they can be looked at together.
  auto nextFrameFollows = [this] {
    // With 2 bytes left at position 32766 of 32768, they move to the start and up to 32766 more
    // are read behind them. memmove is used because the ranges may overlap.
    if (inSize - inPos < 4 && !sourceDry)
    {
      int left = inSize - inPos;
      memmove(inBuf, inBuf + inPos, size_t(left));
      inPos = 0;
      inSize = left;
      while (inSize < 4 && !sourceDry)
      {
        int got = decode_read::pull_input(*source, remaining, inBuf + inSize, IN_CHUNK - inSize);
        if (got <= 0)
          sourceDry = true;
        else
          inSize += got;
      }
    }
    // Fewer than four bytes cannot be a frame start, so a shorter tail is left for finishReading
    // to give back.
    return inSize - inPos >= 4 && is_frame_start(inBuf + inPos);
  };
  if (!initialised)
  {
    if (zstd_is_error(dstream_reset(strm)))
      DECODE_FAIL(0, "zstd error in %s\nsource: '%s'\n", "ZSTD_initDStream", safe_name(source));
    initialised = true;
  }
  size_t outPos = 0;
  for (;;)
  {
    decode_read::refill(*source, remaining, inBuf, IN_CHUNK, inPos, inSize, sourceDry);
    bool inputLeft = inPos < inSize;
    if (!inputLeft && frameDone)
      return int(outPos); // the data ends between frames
    size_t in = size_t(inPos), before = outPos;
    size_t r = dstream_step(strm, ptr, size_t(n), &outPos, inBuf, size_t(inSize), &in);
    // Taking input or giving output both count as progress; a step that does neither is the sign
    // of a stall checked below.
    bool progress = in != size_t(inPos) || outPos != before;
    inPos = int(in);
    if (zstd_is_error(r))
    {
      DECODE_FAIL(0, "zstd error %d (%s) in %s\nsource: '%s'\n", int(r), zstd_error_name(r), "ZSTD_decompressStream",
        safe_name(source));
    }
    frameDone = r == 0;
    // With a known size this test is skipped, and the remaining packed bytes are decoded as
    // further frames.
    if (frameDone && remaining > COMPRESSED_SIZE_UNKNOWN_ABOVE && !nextFrameFollows())
    {
      // Without a packed size the data ends with the last frame: what follows is not ours.
      dataEnd = true;
      return int(outPos);
    }
    // May return fewer than n bytes at a frame's end. A frame without output, such as a skippable
    // one, does not return here but leads on to the next.
    if (outPos == size_t(n) || (frameDone && outPos > 0))
      return int(outPos);
    // No progress is harmless when the buffer is used up and the source can give more: the next
    // round refills it.
    if (!progress && !(inPos >= inSize && !sourceDry))
    {
      // The source ended inside a frame (or the decoder is stuck): never return short silently.
      size_t e = error_src_size_wrong();
      DECODE_FAIL(0, "zstd error %d (%s) in %s\nsource: '%s'\n", int(e), "packed data ends inside a frame",
        "ZSTD_decompressStream", safe_name(source));
    }
  }
}

// Makes a single pass, so a short count does not mean the end of the data; read() repeats passes
// until size is met.
int ZstdLoadCB::tryRead(void *ptr, int size) { return decodePass(ptr, size); }

void ZstdLoadCB::read(void *ptr, int size)
{
  if (decode_read::fill(ptr, size, [this](void *p, int n) { return decodePass(p, n); }) < size)
  {
    ended = true;
    VX_FATAL("exception: LoadException(\"Zstd read error\", -1)");
  }
}

void ZstdLoadCB::seekRel(int rel_ofs) { decode_read::skip_forward(*this, rel_ofs); }

// Ends reading and places the source right after the packed data, then frees the decoder. Calling
// it again, or before the first read, does nothing.
bool ZstdLoadCB::finishReading()
{
  if (ended || !initialised || !source)
    return true;
  // The source already stands past the bytes held in inBuf, so skipping what was not pulled
  // reaches the end of the packed data.
  if (remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE)
    source->seekRel(remaining);
  else
  {
    // Without a packed size the frame's end marks the data's end: take in what is left of
    // the frame (its checksum) when the caller stopped right before it.
    while (!frameDone && !dataEnd)
    {
      decode_read::refill(*source, remaining, inBuf, IN_CHUNK, inPos, inSize, sourceDry);
      unsigned char none[1];
      size_t in = size_t(inPos), outPos = 0;
      // Zero capacity lets zstd take in the checksum but deliver no data, so progress is judged by
      // input alone.
      size_t r = dstream_step(strm, none, 0, &outPos, inBuf, size_t(inSize), &in);
      bool progress = in != size_t(inPos);
      inPos = int(in);
      if (zstd_is_error(r))
        break;
      frameDone = r == 0;
      if (!progress && !(inPos >= inSize && !sourceDry))
        break; // more output the caller did not want, or no more input
    }
    // Bytes buffered beyond the frame belong to whoever reads next: with inSize 500 and inPos 420,
    // the source goes back 80.
    source->seekRel(-(inSize - inPos));
  }
  remaining = 0;
  inSize = inPos = 0;
  endDecoder();
  ended = true;
  return true;
}

// ---- helpers ----

int zstd_stream_compress_data(IGenSave &dest, IGenLoad &src, int size, int threshold, int level)
{
  // Input below the threshold is held in memory whole and packed in one call at level 18; the
  // level argument applies to the streaming path.
  if (size < threshold)
  {
    int n = size > 0 ? size : 0;
    unsigned char *in = (unsigned char *)default_allocator->alloc(size_t(n ? n : 1));
    src.read(in, n);
    size_t cap = zstd_compress_bound(size_t(n));
    unsigned char *out = (unsigned char *)default_allocator->alloc(cap);
    size_t r = zstd_compress(out, cap, in, size_t(n), 18);
    default_allocator->free(in);
    if (zstd_is_error(r))
    {
      default_allocator->free(out);
      logerr("err=%08X %s srcSz=%d", unsigned(r), zstd_error_name(r), n);
      return int(r);
    }
    dest.write(out, int(r));
    default_allocator->free(out);
    return int(r);
  }

  size_t err = 0;
  // The size is pledged, so src must deliver exactly that many bytes.
  CStream *cs = cstream_create(level, size, &err);
  if (!cs)
  {
    logerr("err=%08X %s", unsigned(err), zstd_error_name(err));
    return int(err);
  }
  int inCap = threshold > 16384 ? threshold : 16384;
  size_t outCap = cstream_out_size();
  unsigned char *in = (unsigned char *)default_allocator->alloc(size_t(inCap));
  unsigned char *out = (unsigned char *)default_allocator->alloc(outCap);
  int left = size, total = 0, result = 0;
  size_t inLen = 0, inPos = 0, outPos = 0;
  for (;;)
  {
    // New input is read just after the old is consumed, since zstd may stop partway through a
    // buffer when output is full.
    if (inPos >= inLen && left > 0)
    {
      int want = left < inCap ? left : inCap;
      int got = src.tryRead(in, want);
      if (got <= 0)
      {
        default_allocator->free(in);
        default_allocator->free(out);
        cstream_free(cs);
        VX_FATAL("exception: LoadException(\"read error\", -1)");
      }
      left -= got;
      inLen = size_t(got);
      inPos = 0;
    }
    // Worked out before the step, so the step that takes the final bytes runs with last false and
    // the next one ends the frame with no input. A size of 0 goes straight to that ending step.
    bool last = left == 0 && inPos >= inLen;
    size_t r = cstream_step(cs, out, outCap, &outPos, in, inLen, &inPos, last);
    if (zstd_is_error(r))
    {
      logerr("err=%08X %s", unsigned(r), zstd_error_name(r));
      result = int(r);
      break;
    }
    // Output gathers across steps and is written when the buffer fills, or at once while ending.
    if (outPos == outCap || (last && outPos > 0))
    {
      dest.write(out, int(outPos));
      total += int(outPos);
      outPos = 0;
    }
    // Checked after the write, so the frame's final bytes are already in dest. A nonzero r means
    // zstd has more to flush and the loop goes on.
    if (last && r == 0)
    {
      result = total;
      break;
    }
  }
  default_allocator->free(in);
  default_allocator->free(out);
  cstream_free(cs);
  return result;
}

// Unpacks one or more frames from packed_size bytes and returns the unpacked size, or a negative
// zstd error code. After an error, dest may already hold earlier full buffers.
int zstd_stream_decompress_data(IGenSave &dest, IGenLoad &src, int packed_size)
{
  DStream *ds = dstream_create();
  // Also catches a failed dstream_create, since resetting null returns an error code.
  size_t rr = dstream_reset(ds);
  if (zstd_is_error(rr))
  {
    logerr("err=%08X %s", unsigned(rr), zstd_error_name(rr));
    dstream_free(ds);
    return int(rr);
  }
  // Small data gets a buffer of its own size, and at least 1 byte so that the allocation is never
  // empty.
  int inCap = packed_size < 16384 ? (packed_size > 0 ? packed_size : 1) : 16384;
  size_t outCap = dstream_out_size();
  unsigned char *in = (unsigned char *)default_allocator->alloc(size_t(inCap));
  unsigned char *out = (unsigned char *)default_allocator->alloc(outCap);
  int left = packed_size > 0 ? packed_size : 0, total = 0, result = 0;
  size_t inLen = 0, inPos = 0, outPos = 0;
  bool frameDone = false;
  for (;;)
  {
    if (inPos >= inLen && left > 0)
    {
      int want = left < inCap ? left : inCap;
      int got = src.tryRead(in, want);
      if (got <= 0)
        left = 0; // the source ended early: caught below as a cut frame
      else
      {
        left -= got;
        inLen = size_t(got);
        inPos = 0;
      }
    }
    size_t inBefore = inPos, outBefore = outPos;
    size_t r = dstream_step(ds, out, outCap, &outPos, in, inLen, &inPos);
    if (zstd_is_error(r))
    {
      logerr("err=%08X %s", unsigned(r), zstd_error_name(r));
      result = int(r);
      break;
    }
    // Only full buffers are written here. With a 131072-byte buffer, 300000 unpacked bytes give
    // two writes, and the last 37856 wait for the code after the loop.
    if (outPos == outCap)
    {
      dest.write(out, int(outPos));
      total += int(outPos);
      outPos = 0;
    }
    // a frame ended: the data ends here unless packed bytes follow (the next frame)
    if (r == 0 && inPos >= inLen && left == 0)
    {
      frameDone = true;
      break;
    }
    // Input is used up, nothing moved and the frame is still open, so the data was cut. The
    // progress test lets zstd first hand out the output it still holds.
    if (r != 0 && inPos == inBefore && outPos == outBefore && inPos >= inLen && left == 0)
    {
      r = error_src_size_wrong();
      logerr("err=%08X %s", unsigned(r), zstd_error_name(r));
      result = int(r);
      break;
    }
  }
  // The tail is written just after a complete frame; on an error the bytes still in out are
  // dropped and result keeps the error code.
  if (frameDone)
  {
    if (outPos > 0)
      dest.write(out, int(outPos));
    total += int(outPos);
    result = total;
  }
  default_allocator->free(in);
  default_allocator->free(out);
  dstream_free(ds);
  return result;
}
