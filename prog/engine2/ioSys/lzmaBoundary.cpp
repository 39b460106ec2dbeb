// The one file that includes the LZMA SDK's headers.
#include "internal/lzmaBoundary.h"

#include <memory/vx_memBase.h>

#include <LzmaDec.h>

namespace lzma_boundary
{
// Wraps the SDK's CLzmaDec in an opaque Decoder that is created, stepped and freed over
// default_allocator. Result and status codes leave here as plain integers with no mapping, so
// these checks stop the build if the header's copied numbers differ from the SDK's.
static_assert(OK == SZ_OK && ERROR_DATA == SZ_ERROR_DATA && ERROR_MEM == SZ_ERROR_MEM &&
              ERROR_UNSUPPORTED == SZ_ERROR_UNSUPPORTED && ERROR_INPUT_EOF == SZ_ERROR_INPUT_EOF);
static_assert(STATUS_NOT_SPECIFIED == LZMA_STATUS_NOT_SPECIFIED &&
              STATUS_FINISHED_WITH_MARK == LZMA_STATUS_FINISHED_WITH_MARK &&
              STATUS_NOT_FINISHED == LZMA_STATUS_NOT_FINISHED && STATUS_NEEDS_MORE_INPUT == LZMA_STATUS_NEEDS_MORE_INPUT &&
              STATUS_MAYBE_FINISHED_WITHOUT_MARK == LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK);
static_assert(PROPS_SIZE == LZMA_PROPS_SIZE);

struct Decoder
{
  CLzmaDec dec;
};

namespace
{
// A failed allocation is the SDK's SZ_ERROR_MEM, so the try form is used.
void *sz_alloc(void *, size_t size) { return size ? default_allocator->tryAlloc(size) : nullptr; }
void sz_free(void *, void *address)
{
  if (address)
    default_allocator->free(address);
}
ISzAlloc alloc_pair = {sz_alloc, sz_free};
} // namespace

int decoder_create(Decoder *&out, const unsigned char *props)
{
  out = nullptr;
  Decoder *d = (Decoder *)default_allocator->tryAlloc(sizeof(Decoder));
  if (!d)
    return SZ_ERROR_MEM;
  // Must precede LzmaDec_Allocate, which looks at the decoder's buffer pointers and frees old
  // buffers; Construct sets them to null.
  LzmaDec_Construct(&d->dec);
  SRes r = LzmaDec_Allocate(&d->dec, props, LZMA_PROPS_SIZE, &alloc_pair);
  if (r != SZ_OK)
  {
    // On failure LzmaDec_Allocate has released its own buffers, so only the holder is left to
    // free, and out stays null.
    default_allocator->free(d);
    return r;
  }
  LzmaDec_Init(&d->dec);
  out = d;
  return SZ_OK;
}

int decode(Decoder *d, void *dst, size_t *dst_len, const void *src, size_t *src_len, bool finish_end, int *status)
{
  ELzmaStatus st = LZMA_STATUS_NOT_SPECIFIED;
  // SizeT need not be the same type as size_t, so the lengths pass through locals; they are
  // written back on an error too.
  SizeT dl = *dst_len, sl = *src_len;
  SRes r = LzmaDec_DecodeToBuf(&d->dec, (Byte *)dst, &dl, (const Byte *)src, &sl,
    finish_end ? LZMA_FINISH_END : LZMA_FINISH_ANY, &st);
  *dst_len = dl;
  *src_len = sl;
  *status = int(st);
  return r;
}

void decoder_free(Decoder *d)
{
  if (!d)
    return;
  // The SDK's buffers hang off d->dec, so they go before the holder.
  LzmaDec_Free(&d->dec, &alloc_pair);
  default_allocator->free(d);
}
} // namespace lzma_boundary
