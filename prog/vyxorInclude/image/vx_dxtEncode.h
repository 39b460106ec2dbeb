#pragma once
// The DXT block encoder behind generated DXT mips and the BC7-to-DXT5 upload path.
#include <stdint.h>

enum
{
  DXT_COMPRESS_DXT1 = 0,
  DXT_COMPRESS_DXT3 = 1,
  DXT_COMPRESS_DXT5 = 2,
};

// Encodes a tightly packed width x height image of 32-bit pixels (blue, green, red, alpha)
// into blocks: ceil(width / 4) per block row, block rows dst_pitch bytes apart. Edge blocks of
// images whose sides are not multiples of 4 repeat the last column and row. DXT1 blocks with a
// pixel of alpha below 128 use the three-colour mode with those pixels transparent; every other
// colour block is four-colour (c0 > c1, or c0 == c1 with all indices 0). dst must not overlap
// the image. Modes other than the three above write nothing.
void compress_dxt_blocks(int mode, const uint8_t *image, int width, int height, int dst_pitch, uint8_t *dst);
