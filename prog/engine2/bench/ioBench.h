#pragma once
// Shared between the stream benchmark and its reference: the direct library decoders.
#include <stddef.h>

// Each decodes the packed file at path (packed data only) into 64 KB output chunks and
// returns the number of bytes produced, calling the codec library directly.
size_t direct_inflate_file(const char *path, bool raw);
size_t direct_zstd_file(const char *path);
size_t direct_lzma_file(const char *path);
