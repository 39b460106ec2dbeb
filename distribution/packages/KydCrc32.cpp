#include "internal/KydCrc32.h"

#include <zlib.h>

namespace KydCrc32
{
uint32_t update(uint32_t crc, const void *data, size_t len)
{
  const Bytef *p = static_cast<const Bytef *>(data);
  // zlib takes lengths as uInt: feed very large buffers in parts
  while (len > 0)
  {
    const uInt n = len > 0x40000000u ? 0x40000000u : uInt(len);
    crc = uint32_t(crc32(crc, p, n));
    p += n;
    len -= n;
  }
  return crc;
}
} // namespace KydCrc32
