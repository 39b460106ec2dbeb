// zlib and raw deflate readers.
#include "internal/decodeRead.h"
#include "internal/zlibBoundary.h"

#include <debug/vx_fatal.h>
#include <ioSys/vx_zlibIo.h>

#include <string.h>

using namespace zlib_boundary;

namespace
{
constexpr int IN_CHUNK = 16384;

// Gives "%s" in the error messages a string even when there is no source or it has no name.
const char *safe_name(IGenLoad *s)
{
  const char *n = s ? s->getTargetName() : nullptr;
  return n ? n : "";
}
} // namespace

void ZlibLoadCB::open(IGenLoad &src, int packed_size, bool raw_deflate)
{
  if (source)
    close();
  source = &src;
  remaining = packed_size;
  raw = raw_deflate;
  // The codec is not created here; the first decodePass does that, so a stream opened and never
  // read leaves the source where it was.
  ended = initialised = sourceDry = decodeFailed = false;
  inNext = inBuf;
  inAvail = 0;
}

// finishReading goes first because it needs the source and the codec to place the source after the
// packed data. It does nothing if the stream has already ended or was never started.
void ZlibLoadCB::close()
{
  finishReading();
  if (strm)
    inflate_finish(strm); // after a failed read: free the codec without moving the source
  strm = nullptr;
  source = nullptr;
  remaining = 0;
  ended = initialised = sourceDry = false;
  inAvail = 0;
}

int ZlibLoadCB::failTrailing()
{
  DECODE_FAIL(-1, "zlib error %d (%s) in %s\nsource: '%s'\n", int(DATA_ERROR), "data after the end of the packed stream",
    "inflate", safe_name(source));
}

// Unpacks up to n bytes into ptr and returns the count, or -1 on failure or once the stream has
// ended. Unused input stays in inBuf, tracked by inNext and inAvail, for the next pass.
int ZlibLoadCB::decodePass(void *ptr, int n)
{
  if (n <= 0)
    return 0;
  if (ended || !source)
    return -1;
  if (!initialised)
  {
    int r = inflate_begin(strm, raw);
    if (r != OK)
      DECODE_FAIL(-1, "zlib error %d in %s\nsource: '%s'\n", r, "inflateInit", safe_name(source));
    initialised = true;
  }

  Window w{inNext, inAvail, (unsigned char *)ptr, unsigned(n)};
  for (;;)
  {
    // inBuf is refilled just when empty, so unread input is never overwritten.
    if (w.inAvail == 0 && !sourceDry)
    {
      int got = decode_read::pull_input(*source, remaining, inBuf, IN_CHUNK);
      if (got <= 0)
        sourceDry = true; // nothing more will be offered to inflate
      else
        w.in = inBuf, w.inAvail = unsigned(got);
    }
    int r = inflate_step(strm, w, SYNC_FLUSH);
    // Saved before the result is examined, because failTrailing and finishReading both work from
    // these members.
    inNext = w.in;
    inAvail = w.inAvail;
    int produced = n - int(w.outAvail);
    if (r == STREAM_END)
    {
      // A known packed size must end with the stream: bytes after it mean bad data.
      if (remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE && (inAvail > 0 || remaining > 0))
        return failTrailing();
      // finishReading frees the codec and sets ended, so this last piece is still returned but the
      // next tryRead gives -1.
      return finishReading() ? produced : -1;
    }
    if (r == OK)
    {
      if (w.outAvail == 0)
        return produced;
      // This cannot spin on a dry source: with no input and no progress, inflate answers
      // BUF_ERROR, which is reported below.
      continue;
    }
    if (r == BUF_ERROR && w.inAvail == 0 && !sourceDry)
      continue; // inflate wants more input than it had
    // Blocks further passes and makes finishReading a no-op; the codec stays allocated until
    // close() frees it.
    ended = true;
    const char *msg = message(strm);
    if (r == BUF_ERROR && !*msg)
      msg = "packed data ends before the end of the stream";
    DECODE_FAIL(-1, "zlib error %d (%s) in %s\nsource: '%s'\n", r, msg, "inflate", safe_name(source));
  }
}

int ZlibLoadCB::tryRead(void *ptr, int size)
{
  if (size <= 0)
    return 0;
  if (ended)
    return -1;
  return decode_read::fill(ptr, size, [this](void *p, int n) { return decodePass(p, n); });
}

void ZlibLoadCB::read(void *ptr, int size)
{
  if (size <= 0)
    return;
  // Unlike tryRead, a short result is fatal here, so callers need not check a count.
  if (tryRead(ptr, size) != size)
  {
    ended = true;
    VX_FATAL("exception: LoadException(\"ZLIB read error\", -1)");
  }
}

void ZlibLoadCB::seekRel(int rel_ofs) { decode_read::skip_forward(*this, rel_ofs); }

bool ZlibLoadCB::finishReading()
{
  if (ended || !initialised || !source)
    return true;
  // With a known size, the part not yet pulled is skipped: if 16384 of 40000 bytes were pulled,
  // the source moves on by 23616 and stands right after the packed data.
  if (remaining <= COMPRESSED_SIZE_UNKNOWN_ABOVE)
    source->seekRel(remaining);
  else
  {
    // Without a packed size only inflate knows where the data ends: a caller that read
    // exactly the unpacked bytes may have left the stream's end (and its checksum) unread.
    unsigned char none[1];
    for (;;)
    {
      if (inAvail == 0 && !sourceDry)
      {
        int got = decode_read::pull_input(*source, remaining, inBuf, IN_CHUNK);
        if (got <= 0)
          sourceDry = true;
        else
          inNext = inBuf, inAvail = unsigned(got);
      }
      // With no output room inflate can still take in the end marker and checksum, but must stop
      // if unpacked bytes remain. The pointer is real because inflate rejects a null next_out.
      Window w{inNext, inAvail, none, 0};
      int r = inflate_step(strm, w, SYNC_FLUSH);
      inNext = w.in;
      inAvail = w.inAvail;
      if (r == OK || (r == BUF_ERROR && inAvail == 0 && !sourceDry))
        continue;
      break; // the end, more output the caller did not want, or bad data: stop here
    }
    // Input was pulled in chunks and may reach past the stream's end. With 300 bytes unused, the
    // source steps back 300, so the next reader starts right there.
    source->seekRel(-int(inAvail));
  }
  remaining = 0;
  inAvail = 0;
  int r = inflate_finish(strm);
  // Cleared before the check below so that a later close() cannot free the codec twice.
  strm = nullptr;
  ended = true;
  if (r != OK)
    VX_FATAL("zlib error %d in %s\nsource: '%s'\n", r, "inflateEnd", safe_name(source));
  return true;
}

// ---- buffered ----

void BufferedZlibLoadCB::open(IGenLoad &src, int packed_size, bool raw_deflate)
{
  // Drops bytes unpacked from an earlier stream, which would otherwise be served as the start of
  // the new one.
  decoded.pos = decoded.fill = 0;
  ZlibLoadCB::open(src, packed_size, raw_deflate);
}

void BufferedZlibLoadCB::close()
{
  decoded.pos = decoded.fill = 0;
  ZlibLoadCB::close();
}

// Serves bytes from the decoded buffer and calls decodePass for more, so small reads need not each
// run inflate.
int BufferedZlibLoadCB::tryReadRest(void *ptr, int n)
{
  return decode_read::buffered_read(decoded.bytes, decoded.pos, decoded.fill, ptr, n,
    [this](void *p, int k) { return decodePass(p, k); });
}

void BufferedZlibLoadCB::readRest(void *ptr, int n)
{
  if (n <= 0)
    return;
  int got = tryRead(ptr, n);
  if (got != n)
  {
    logerr("BufferedZlibLoadCB::read(%p, %d)=%d totalOut=%d curPos=%d", ptr, n, got, decoded.fill, decoded.pos);
    ended = true;
    VX_FATAL("exception: LoadException(\"ZLIB read error\", -1)");
  }
}
