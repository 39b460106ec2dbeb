// The reference side of the stream benchmark: the codec libraries called directly on the
// same files, the way a program without our streams would (the only bench file that includes
// the codecs' headers).
#include "ioBench.h"

#include <LzmaDec.h>
#include <stdio.h>
#include <stdlib.h>
#include <zlib.h>
#include <zstd.h>

namespace
{
constexpr size_t OUT_CHUNK = 65536;
unsigned char out_buf[OUT_CHUNK];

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
    z.avail_out = OUT_CHUNK;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END)
      break;
    total += OUT_CHUNK - z.avail_out;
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
    total += ob.pos;
    if (r == 0 && ob.pos < OUT_CHUNK)
      break;
  }
  ZSTD_freeDCtx(d);
  fclose(f);
  return total;
}

size_t direct_lzma_file(const char *path)
{
  FILE *f = fopen(path, "rb");
  if (!f)
    return 0;
  static unsigned char in[16384];
  unsigned char props[LZMA_PROPS_SIZE];
  if (fread(props, 1, LZMA_PROPS_SIZE, f) != LZMA_PROPS_SIZE)
  {
    fclose(f);
    return 0;
  }
  CLzmaDec dec;
  LzmaDec_Construct(&dec);
  LzmaDec_Allocate(&dec, props, LZMA_PROPS_SIZE, &lz_pair);
  LzmaDec_Init(&dec);
  size_t total = 0, inPos = 0, inSize = 0;
  for (;;)
  {
    if (inPos == inSize)
    {
      inSize = fread(in, 1, sizeof(in), f);
      inPos = 0;
    }
    SizeT outLen = OUT_CHUNK, inLen = inSize - inPos;
    ELzmaStatus st;
    SRes r = LzmaDec_DecodeToBuf(&dec, out_buf, &outLen, in + inPos, &inLen, LZMA_FINISH_ANY, &st);
    inPos += inLen;
    total += outLen;
    if (r != SZ_OK || st == LZMA_STATUS_FINISHED_WITH_MARK || (inLen == 0 && outLen == 0))
      break;
  }
  LzmaDec_Free(&dec, &lz_pair);
  fclose(f);
  return total;
}
