// The one file that includes zlib.h.
#include "internal/zlibBoundary.h"

#include <ioSys/vx_zlibIo.h>
#include <memory/vx_memBase.h>

#include <string.h>
#include <zlib.h>

namespace zlib_boundary
{
// The wrappers below hand zlib's result codes back unchanged, so callers compare them with these
// constants; a mismatch stops the build instead of misreading a result.
static_assert(OK == Z_OK && STREAM_END == Z_STREAM_END && NEED_DICT == Z_NEED_DICT && ERRNO == Z_ERRNO &&
              STREAM_ERROR == Z_STREAM_ERROR && DATA_ERROR == Z_DATA_ERROR && MEM_ERROR == Z_MEM_ERROR &&
              BUF_ERROR == Z_BUF_ERROR && VERSION_ERROR == Z_VERSION_ERROR);
// Flush values also go to inflate and deflate untranslated.
static_assert(NO_FLUSH == Z_NO_FLUSH && SYNC_FLUSH == Z_SYNC_FLUSH && FINISH == Z_FINISH);

struct Stream
{
  z_stream z;
};

namespace
{
voidpf z_alloc(voidpf, uInt items, uInt size)
{
  uint64_t bytes = uint64_t(items) * size;
  // The product is taken in 64 bits because 65536 items of 65536 bytes would wrap to 0 in 32.
  // Z_NULL makes zlib's init call report Z_MEM_ERROR.
  if (bytes == 0 || bytes > SIZE_MAX / 2)
    return Z_NULL;
  return default_allocator->tryAlloc(size_t(bytes));
}
void z_free(voidpf, voidpf p) { default_allocator->free(p); }

Stream *new_stream()
{
  Stream *s = (Stream *)default_allocator->alloc(sizeof(Stream));
  // zlib reads next_in, avail_in and opaque during init, so they need defined values. A zeroed msg
  // also lets message() return "" until zlib sets one.
  memset(s, 0, sizeof(Stream));
  s->z.zalloc = z_alloc;
  s->z.zfree = z_free;
  return s;
}

// Reloads zlib's pointers from the caller's window on each call, so buffers may be refilled or
// swapped between steps. Progress is written back even when fn returns an error.
int step(Stream *s, Window &w, int flush, int (*fn)(z_streamp, int))
{
  s->z.next_in = const_cast<Bytef *>(w.in);
  s->z.avail_in = w.inAvail;
  s->z.next_out = w.out;
  s->z.avail_out = w.outAvail;
  int r = fn(&s->z, flush);
  w.in = s->z.next_in;
  w.inAvail = s->z.avail_in;
  w.out = s->z.next_out;
  w.outAvail = s->z.avail_out;
  return r;
}
} // namespace

int inflate_begin(Stream *&out, bool raw)
{
  out = nullptr;
  Stream *s = new_stream();
  // Negative window bits select raw deflate: a 32768-byte window (2^15) with no zlib header or
  // checksum.
  int r = raw ? inflateInit2(&s->z, -15) : inflateInit(&s->z);
  if (r != Z_OK)
  {
    default_allocator->free(s);
    return r;
  }
  out = s;
  return r;
}

int inflate_step(Stream *s, Window &w, int flush) { return step(s, w, flush, inflate); }

int inflate_finish(Stream *s)
{
  if (!s)
    return Z_OK;
  int r = inflateEnd(&s->z);
  // inflateEnd must come first, as it frees the inner state through pointers held in this Stream.
  default_allocator->free(s);
  return r;
}

int deflate_begin(Stream *&out, int level, bool raw)
{
  out = nullptr;
  Stream *s = new_stream();
  int r = raw ? deflateInit2(&s->z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) : deflateInit(&s->z, level);
  if (r != Z_OK)
  {
    default_allocator->free(s);
    return r;
  }
  out = s;
  return r;
}

int deflate_step(Stream *s, Window &w, int flush) { return step(s, w, flush, deflate); }

int deflate_finish(Stream *s)
{
  if (!s)
    return Z_OK;
  int r = deflateEnd(&s->z);
  default_allocator->free(s);
  // A stream ended before its finish reports Z_DATA_ERROR; the memory is freed all the same.
  return r;
}

const char *message(Stream *s) { return (s && s->z.msg) ? s->z.msg : ""; }
} // namespace zlib_boundary

// On entry dst_len is the capacity of dst; on return it holds the length zlib reported.
int zlib_uncompress(void *dst, unsigned long *dst_len, const void *src, unsigned long src_len)
{
  uLongf n = *dst_len;
  int r = uncompress((Bytef *)dst, &n, (const Bytef *)src, src_len);
  *dst_len = n;
  return r;
}

int zlib_compress(void *dst, unsigned long *dst_len, const void *src, unsigned long src_len, int level)
{
  uLongf n = *dst_len;
  int r = compress2((Bytef *)dst, &n, (const Bytef *)src, src_len, level);
  *dst_len = n;
  return r;
}

unsigned long zlib_compress_bound(unsigned long src_len) { return compressBound(src_len); }

uint32_t zlib_crc32(uint32_t crc, const void *data, size_t len) { return uint32_t(crc32_z(crc, (const Bytef *)data, len)); }

// A new Adler-32 starts from 1, not 0; pass the previous result to continue over the next piece.
uint32_t zlib_adler32(uint32_t adler, const void *data, size_t len)
{
  return uint32_t(adler32_z(adler, (const Bytef *)data, len));
}
