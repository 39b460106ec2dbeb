// DDSx level data: the reversed-order fix-up.
#include <3d/vx_ddsxTex.h>

#include <stdlib.h>
#include <string.h>

namespace ddsx
{
// Rewrites a mip chain stored smallest level first as largest first, through a scratch buffer
// copied back at the end. An early return leaves data and flag as they were; after success the
// cleared flag makes a second call do nothing.
void fix_reversed_mip_order(DdsxHeader &hdr, void *data, int len)
{
  if (!(hdr.flags & DDSX_REVERSED) || (hdr.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER)) || hdr.levels <= 1 || !data ||
      len <= 0 || uint32_t(len) != hdr.memSz)
    return;
  // Every level must lie inside the data: a header that claims more is left alone.
  uint64_t need = 0;
  for (int l = 0; l < hdr.levels; l++)
    need += uint64_t(hdr.getLevelSize(l)) * (hdr.isVolume() && l <= 30 && (hdr.depth >> l) ? hdr.depth >> l : 1);
  if (hdr.isCube())
    need *= 6;
  if (need > uint64_t(len))
    return;
  uint8_t *tmp = (uint8_t *)malloc(size_t(len));
  if (!tmp)
    return;
  const uint8_t *src = (const uint8_t *)data;
  if (!hdr.isCube())
  {
    // With level sizes 64, 16 and 8, need is 88: the first 8 source bytes land at 80, the next 16
    // at 64, the last 64 at 0.
    uint8_t *dst = tmp + need;
    memcpy(dst, src + need, size_t(uint64_t(len) - need)); // bytes past the chain stay where they are
    for (int l = hdr.levels - 1; l >= 0; l--)
    {
      uint32_t n = hdr.getLevelSize(l) * uint32_t(hdr.isVolume() && l <= 30 && (hdr.depth >> l) ? hdr.depth >> l : 1);
      dst -= n;
      memcpy(dst, src, n);
      src += n;
    }
  }
  else
  {
    // Cube data arrives level by level, six faces each, and leaves face by face. With level sizes
    // 16, 8 and 8, chain is 32 and level 1 of face 2 goes to 2 * 32 + 16 = 80.
    uint32_t ofs[32], chain = 0;
    int levels = hdr.levels < 32 ? hdr.levels : 32;
    for (int l = 0; l < levels; l++)
      ofs[l] = chain, chain += hdr.getLevelSize(l);
    memcpy(tmp + need, src + need, size_t(uint64_t(len) - need));
    for (int l = levels - 1; l >= 0; l--)
      for (int k = 0; k < 6; k++)
      {
        uint32_t n = hdr.getLevelSize(l);
        memcpy(tmp + k * chain + ofs[l], src, n);
        src += n;
      }
  }
  hdr.flags &= ~DDSX_REVERSED;
  memcpy(data, tmp, size_t(len));
  free(tmp);
}
} // namespace ddsx
