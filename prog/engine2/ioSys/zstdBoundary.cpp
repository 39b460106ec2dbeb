// The one file that includes zstd.h.
#include "internal/zstdBoundary.h"

#include <ioSys/vx_zstdIo.h>

// For the name of the stable-output parameter only (ZSTD_d_experimentalParam2 of the public
// enumeration, set through the stable ZSTD_DCtx_setParameter).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

namespace zstd_boundary
{
// DStream and CStream are opaque names for zstd's own contexts, so a pointer may be cast back just
// to the type it was created from.
DStream *dstream_create() { return reinterpret_cast<DStream *>(ZSTD_createDStream()); }
void dstream_free(DStream *s) { ZSTD_freeDStream(reinterpret_cast<ZSTD_DStream *>(s)); }
size_t dstream_reset(DStream *s)
{
  // zstd returns errors as negated codes in a size_t, so a failed create can be passed here
  // unchecked and shows up in zstd_is_error.
  if (!s)
    return size_t(-ZSTD_error_memory_allocation);
  // Resets the session but keeps parameters, so a stable-output setting survives.
  return ZSTD_DCtx_reset(reinterpret_cast<ZSTD_DStream *>(s), ZSTD_reset_session_only);
}

// Call before decoding starts. Afterwards the caller must keep passing the same output buffer
// until the frame ends, as zstd then refers back to it instead of keeping its own copy.
bool dstream_stable_output(DStream *s)
{
  return s && !ZSTD_isError(ZSTD_DCtx_setParameter(reinterpret_cast<ZSTD_DStream *>(s), ZSTD_d_stableOutBuffer, 1));
}

// Advances both positions and returns 0 when a frame is complete and fully flushed, an error code,
// or otherwise a nonzero hint that more is to come.
size_t dstream_step(DStream *s, void *dst, size_t dst_capacity, size_t *out_pos, const void *src, size_t src_size,
  size_t *in_pos)
{
  ZSTD_outBuffer out{dst, dst_capacity, *out_pos};
  ZSTD_inBuffer in{src, src_size, *in_pos};
  size_t r = ZSTD_decompressStream(reinterpret_cast<ZSTD_DStream *>(s), &out, &in);
  *out_pos = out.pos;
  *in_pos = in.pos;
  return r;
}

size_t dstream_out_size() { return ZSTD_DStreamOutSize(); }

CStream *cstream_create(int level, long long pledged_size, size_t *out_error)
{
  ZSTD_CCtx *c = ZSTD_createCCtx();
  size_t r = c ? 0 : size_t(-ZSTD_error_memory_allocation);
  if (c && !ZSTD_isError(r))
    r = ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, level);
  // A negative size means unknown. A pledged size is written to the frame header, and zstd fails
  // the stream if the input turns out different.
  if (c && !ZSTD_isError(r) && pledged_size >= 0)
    r = ZSTD_CCtx_setPledgedSrcSize(c, (unsigned long long)pledged_size);
  if (ZSTD_isError(r))
  {
    ZSTD_freeCCtx(c);
    *out_error = r;
    return nullptr;
  }
  *out_error = 0;
  return reinterpret_cast<CStream *>(c);
}

void cstream_free(CStream *s) { ZSTD_freeCCtx(reinterpret_cast<ZSTD_CCtx *>(s)); }

size_t cstream_step(CStream *s, void *dst, size_t dst_capacity, size_t *out_pos, const void *src, size_t src_size,
  size_t *in_pos, bool end)
{
  ZSTD_outBuffer out{dst, dst_capacity, *out_pos};
  ZSTD_inBuffer in{src, src_size, *in_pos};
  // With end set, repeat the call until it returns 0; a nonzero result means output is still
  // waiting for room.
  size_t r = ZSTD_compressStream2(reinterpret_cast<ZSTD_CCtx *>(s), &out, &in, end ? ZSTD_e_end : ZSTD_e_continue);
  *out_pos = out.pos;
  *in_pos = in.pos;
  return r;
}

size_t cstream_out_size() { return ZSTD_CStreamOutSize(); }

// Lets readers report cut-off data as if zstd had. As an int the code is negative, which sets it
// apart from a byte count.
size_t error_src_size_wrong() { return size_t(-ZSTD_error_srcSize_wrong); }
} // namespace zstd_boundary

size_t zstd_compress(void *dst, size_t dst_capacity, const void *src, size_t src_size, int level)
{
  return ZSTD_compress(dst, dst_capacity, src, src_size, level);
}

size_t zstd_decompress(void *dst, size_t dst_capacity, const void *src, size_t src_size)
{
  return ZSTD_decompress(dst, dst_capacity, src, src_size);
}

bool zstd_is_error(size_t code) { return ZSTD_isError(code); }
const char *zstd_error_name(size_t code) { return ZSTD_getErrorName(code); }
size_t zstd_compress_bound(size_t src_size) { return ZSTD_compressBound(src_size); }
