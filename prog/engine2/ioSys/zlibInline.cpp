// Deflating output: ZlibSaveCB and the one-call stream compressor.
#include "internal/zlibBoundary.h"

#include <debug/vx_fatal.h>
#include <ioSys/vx_zlibIo.h>
#include <memory/vx_memBase.h>

using namespace zlib_boundary;

namespace
{
constexpr int OUT_BUF = 65536;
constexpr int IN_BUF = 65536;
} // namespace

// Owns the deflate stream and one output buffer, and pushes packed bytes to dest as they appear.
// dest is borrowed and must outlive this object.
struct ZlibSaveCB::Compressor
{
  Stream *strm = nullptr;
  unsigned char *out = nullptr;
  IGenSave *dest = nullptr;
  uint32_t totalIn = 0, totalOut = 0;

  Compressor(IGenSave &d, int level, bool raw) : dest(&d)
  {
    int r = deflate_begin(strm, level, raw);
    if (r != OK)
      VX_FATAL("zlib error %d in %s", r, "deflateInit");
    out = (unsigned char *)default_allocator->alloc(OUT_BUF);
  }
  ~Compressor()
  {
    default_allocator->free(out);
    int r = deflate_finish(strm);
    // DATA_ERROR only says the stream was never finished, which the caller may choose.
    if (r != OK && r != DATA_ERROR)
      VX_FATAL("zlib error %d in %s", r, "deflateEnd");
  }

  // Returns once deflate has taken all n bytes; some may stay inside deflate until a later call.
  // With finish set it loops on until the stream's end has been written.
  void feed(const void *ptr, int n, bool finish)
  {
    totalIn += uint32_t(n > 0 ? n : 0);
    if (n <= 0 && !finish)
      return;
    Window w{(const unsigned char *)ptr, unsigned(n > 0 ? n : 0), nullptr, 0};
    for (;;)
    {
      w.out = out;
      w.outAvail = OUT_BUF;
      int r = deflate_step(strm, w, finish ? FINISH : NO_FLUSH);
      if (r != OK && r != STREAM_END)
        VX_FATAL("zlib error %d in %s", r, "deflate");
      // outAvail is what deflate left free: 65000 free of 65536 means 536 bytes to write.
      int produced = OUT_BUF - int(w.outAvail);
      if (produced > 0)
      {
        dest->write(out, produced);
        totalOut += uint32_t(produced);
      }
      if (r == STREAM_END)
        break;
      // A full buffer may mean deflate holds more output, so it is called again even with no input
      // left.
      if (w.outAvail == 0)
        continue;
      if (w.inAvail == 0 && !finish)
        break;
    }
  }
};

ZlibSaveCB::ZlibSaveCB(IGenSave &dest, int level, bool raw) : cmp(new Compressor(dest, level, raw)) {}

// Does not finish the stream: without an earlier finish() the packed data lacks its end.
ZlibSaveCB::~ZlibSaveCB() { delete cmp; }

void ZlibSaveCB::write(const void *ptr, int size) { cmp->feed(ptr, size, false); }

void ZlibSaveCB::finish()
{
  if (finished)
    return;
  cmp->feed(nullptr, 0, true);
  finished = true;
}

// Packed size over unpacked size, so 1000 bytes in and 250 out give 0.25. Before finish() it
// misses what deflate still holds.
float ZlibSaveCB::getCompressionRatio() const
{
  return cmp->totalIn ? float(double(cmp->totalOut) / double(cmp->totalIn)) : 0.f;
}

const char *ZlibSaveCB::getTargetName() { return cmp->dest ? cmp->dest->getTargetName() : nullptr; }

int zlib_compress_data(IGenSave &dest, int level, IGenLoad &src, int size)
{
  ZlibSaveCB::Compressor c(dest, level, false);
  unsigned char *in = new unsigned char[IN_BUF];
  int left = size > 0 ? size : 0;
  // Empty input still yields a valid, empty zlib stream, since the loop below would never run.
  if (left == 0)
    c.feed(nullptr, 0, true);
  while (left > 0)
  {
    int want = left < IN_BUF ? left : IN_BUF;
    int got = src.tryRead(in, want);
    if (got <= 0)
    {
      delete[] in;
      // A source shorter than promised would silently give a shorter stream.
      VX_FATAL("exception: LoadException(\"read error\", -1)");
    }
    left -= got;
    // The piece that brings left to 0 also finishes the stream, so no extra call is needed.
    c.feed(in, got, left == 0);
  }
  delete[] in;
  return int(c.totalOut);
}
