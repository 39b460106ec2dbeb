#pragma once
// CRC-32 of unpacked archive entries, through zlib; nothing else in the library includes it.

#include <cstddef>
#include <cstdint>

namespace KydCrc32
{
// Continues crc (start with 0) over the bytes.
uint32_t update(uint32_t crc, const void *data, size_t len);
} // namespace KydCrc32
