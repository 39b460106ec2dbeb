#pragma once
// Our only door to the LZMA SDK decoder.
#include <stddef.h>
#include <stdint.h>

namespace lzma_boundary
{
// The SDK's result and status codes (checked against its headers in the boundary file).
enum
{
  OK = 0,
  ERROR_DATA = 1,
  ERROR_MEM = 2,
  ERROR_UNSUPPORTED = 4,
  ERROR_INPUT_EOF = 6,
};
inline constexpr int STATUS_NOT_SPECIFIED = 0;
inline constexpr int STATUS_FINISHED_WITH_MARK = 1;
inline constexpr int STATUS_NOT_FINISHED = 2;
inline constexpr int STATUS_NEEDS_MORE_INPUT = 3;
inline constexpr int STATUS_MAYBE_FINISHED_WITHOUT_MARK = 4;
inline constexpr int PROPS_SIZE = 5;

struct Decoder;

// LzmaDec_Allocate and LzmaDec_Init over default_allocator; the SDK's code on failure.
int decoder_create(Decoder *&out, const unsigned char *props);
// LzmaDec_DecodeToBuf; *dst_len and *src_len: capacity in, used out. finish_end asks the
// decoder to look for the end mark once the output is complete.
int decode(Decoder *d, void *dst, size_t *dst_len, const void *src, size_t *src_len, bool finish_end, int *status);
void decoder_free(Decoder *d);
} // namespace lzma_boundary
