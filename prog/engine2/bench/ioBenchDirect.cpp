// The reference side of the stream benchmark: the codec libraries called directly on the
// same files, the way a program without our streams would (the only bench file that includes
// the codecs' headers).
#include "ioBench.h"

#include <LzmaDec.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>
#include <zstd.h>

namespace
{
constexpr size_t OUT_CHUNK = 65536;
unsigned char out_buf[OUT_CHUNK];

// What a program does with decoded bytes when it reads them in pieces of a fixed size: copies
// each piece out of the decoder's buffer into its own and looks at it.
struct PieceSink
{
  size_t piece = 0; // 0: the whole buffer is taken at once
  size_t have = 0;
  unsigned char dst[65536];
  unsigned sum = 0;
  void take(const unsigned char *p, size_t n)
  {
    if (!piece)
      return;
    while (n)
    {
      size_t k = piece - have < n ? piece - have : n;
      memcpy(dst + have, p, k);
      have += k, p += k, n -= k;
      if (have == piece)
        sum += dst[0], have = 0;
    }
  }
};
PieceSink sink;
size_t zlib_out = OUT_CHUNK; // output bytes per inflate call
size_t lzma_out = OUT_CHUNK; // output bytes per LzmaDec_DecodeToBuf call

void *lz_alloc(void *, size_t n) { return malloc(n); }
void lz_free(void *, void *p) { free(p); }
ISzAlloc lz_pair = {lz_alloc, lz_free};
} // namespace

size_t direct_inflate_file(const char *path, bool raw)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  static unsigned char in[16384];
  z_stream z = {};
  raw ? inflateInit2(&z, -15) : inflateInit(&z);
  size_t total = 0;
  int r = Z_OK;
  while (r != Z_STREAM_END)
  {
    if (z.avail_in == 0)
    {
      z.avail_in = uInt(fread(in, 1, sizeof(in), f));
      z.next_in = in;
      if (z.avail_in == 0)
        break;
    }
    z.next_out = out_buf;
    z.avail_out = uInt(zlib_out);
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END)
      break;
    sink.take(out_buf, zlib_out - z.avail_out);
    total += zlib_out - z.avail_out;
  }
  inflateEnd(&z);
  fclose(f);
  return total;
}

size_t direct_zstd_file(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  static unsigned char in[32768];
  ZSTD_DCtx *d = ZSTD_createDCtx();
  ZSTD_inBuffer ib = {in, 0, 0};
  size_t total = 0;
  for (;;)
  {
    if (ib.pos == ib.size)
    {
      ib.size = fread(in, 1, sizeof(in), f);
      ib.pos = 0;
      if (ib.size == 0)
        break;
    }
    ZSTD_outBuffer ob = {out_buf, OUT_CHUNK, 0};
    size_t r = ZSTD_decompressStream(d, &ob, &ib);
    if (ZSTD_isError(r))
      break;
    sink.take(out_buf, ob.pos);
    total += ob.pos;
    if (r == 0 && ob.pos < OUT_CHUNK)
      break;
  }
  ZSTD_freeDCtx(d);
  fclose(f);
  return total;
}

// Reads the properties at the start of f and readies dec for the stream after them; closes
// f when they are not there.
bool lzma_begin(FILE *f, CLzmaDec &dec)
{
  unsigned char props[LZMA_PROPS_SIZE];
  if (fread(props, 1, LZMA_PROPS_SIZE, f) != LZMA_PROPS_SIZE)
  {
    fclose(f);
    return false;
  }
  LzmaDec_Construct(&dec);
  LzmaDec_Allocate(&dec, props, LZMA_PROPS_SIZE, &lz_pair);
  LzmaDec_Init(&dec);
  return true;
}

size_t direct_lzma_file(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  static unsigned char in[16384];
  CLzmaDec dec;
  if (!lzma_begin(f, dec))
    return 0;
  size_t total = 0, inPos = 0, inSize = 0;
  for (;;)
  {
    if (inPos == inSize)
    {
      inSize = fread(in, 1, sizeof(in), f);
      inPos = 0;
    }
    SizeT outLen = lzma_out, inLen = inSize - inPos;
    ELzmaStatus st;
    SRes r = LzmaDec_DecodeToBuf(&dec, out_buf, &outLen, in + inPos, &inLen, LZMA_FINISH_ANY, &st);
    inPos += inLen;
    sink.take(out_buf, outLen);
    total += outLen;
    if (r != SZ_OK || st == LZMA_STATUS_FINISHED_WITH_MARK || (inLen == 0 && outLen == 0))
      break;
  }
  LzmaDec_Free(&dec, &lz_pair);
  fclose(f);
  return total;
}

void direct_set_piece(int piece)
{
  sink.piece = piece > 0 ? size_t(piece) : 0;
  sink.have = 0;
}

void direct_set_zlib_output(int bytes) { zlib_out = bytes > 0 && size_t(bytes) < OUT_CHUNK ? size_t(bytes) : OUT_CHUNK; }
void direct_set_lzma_output(int bytes) { lzma_out = bytes > 0 && size_t(bytes) < OUT_CHUNK ? size_t(bytes) : OUT_CHUNK; }

size_t direct_inflate_file_reads(const char *path, bool raw, int piece)
{
  FILE *f = fopen(path, "rb");
  if (!f || piece <= 0)
  {
    if (f)
      fclose(f);
    return 0;
  }
  static unsigned char in[16384];
  z_stream z = {};
  raw ? inflateInit2(&z, -15) : inflateInit(&z);
  size_t total = 0;
  unsigned sum = 0;
  bool end = false;
  while (!end)
  {
    // one read of piece bytes: inflate straight into the caller's buffer until it is full
    z.next_out = sink.dst;
    z.avail_out = uInt(piece);
    while (z.avail_out && !end)
    {
      if (z.avail_in == 0)
      {
        z.avail_in = uInt(fread(in, 1, sizeof(in), f));
        z.next_in = in;
        if (z.avail_in == 0)
          end = true;
      }
      int r = inflate(&z, Z_NO_FLUSH);
      if (r == Z_STREAM_END || (r != Z_OK && r != Z_BUF_ERROR))
        end = true;
    }
    size_t got = size_t(piece) - z.avail_out;
    if (got)
      sum += sink.dst[0];
    total += got;
  }
  inflateEnd(&z);
  fclose(f);
  sink.sum += sum;
  return total;
}

size_t direct_lzma_file_reads(const char *path, int piece)
{
  FILE *f = fopen(path, "rb");
  if (!f || piece <= 0)
  {
    if (f)
      fclose(f);
    return 0;
  }
  static unsigned char in[16384];
  CLzmaDec dec;
  if (!lzma_begin(f, dec))
    return 0;
  size_t total = 0, inPos = 0, inSize = 0;
  unsigned sum = 0;
  bool end = false;
  while (!end)
  {
    // one read of piece bytes: the decoder writes straight into the caller's buffer
    size_t got = 0;
    while (got < size_t(piece) && !end)
    {
      if (inPos == inSize)
      {
        inSize = fread(in, 1, sizeof(in), f);
        inPos = 0;
      }
      SizeT outLen = size_t(piece) - got, inLen = inSize - inPos;
      ELzmaStatus st;
      SRes r = LzmaDec_DecodeToBuf(&dec, sink.dst + got, &outLen, in + inPos, &inLen, LZMA_FINISH_ANY, &st);
      inPos += inLen;
      got += outLen;
      if (r != SZ_OK || st == LZMA_STATUS_FINISHED_WITH_MARK || (inLen == 0 && outLen == 0))
        end = true;
    }
    if (got)
      sum += sink.dst[0];
    total += got;
  }
  LzmaDec_Free(&dec, &lz_pair);
  fclose(f);
  sink.sum += sum;
  return total;
}
