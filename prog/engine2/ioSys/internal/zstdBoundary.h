#pragma once
// Our only door to zstd (streaming decompression and compression, no dictionaries).
#include <stddef.h>

namespace zstd_boundary
{
struct DStream;
struct CStream;

DStream *dstream_create();
void dstream_free(DStream *s);
// Starts a new session (frame parameters kept); an error code on failure.
size_t dstream_reset(DStream *s);
// From now on every step of the session gets the same output buffer (start and capacity) and
// the position it returned: zstd then writes straight into it, with no window of its own to
// allocate and copy out of, and fails a frame that does not fit. False when it was refused.
bool dstream_stable_output(DStream *s);
// One ZSTD_decompressStream step: advances *out_pos and *in_pos; 0 when a frame is complete,
// a hint of the input wanted otherwise, or an error code.
size_t dstream_step(DStream *s, void *dst, size_t dst_capacity, size_t *out_pos, const void *src, size_t src_size,
  size_t *in_pos);
size_t dstream_out_size();

// A compression stream at level, with the source size pledged when it is known (>= 0).
CStream *cstream_create(int level, long long pledged_size, size_t *out_error);
void cstream_free(CStream *s);
// One ZSTD_compressStream2 step; with end set it flushes and ends the frame (0 when done).
size_t cstream_step(CStream *s, void *dst, size_t dst_capacity, size_t *out_pos, const void *src, size_t src_size,
  size_t *in_pos, bool end);
size_t cstream_out_size();

// A code of our own for "the packed data ended inside a frame".
size_t error_src_size_wrong();
} // namespace zstd_boundary
