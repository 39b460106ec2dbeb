#pragma once
// BC7 (BPTC) decoding, and the conversion of a BC7 level into DXT5 blocks for drivers that
// upload it as DXT5.
#include <stdint.h>

// Flags of decode_bc7_block.
enum
{
  BC7_ONLY_MODES_0_TO_3 = 2,
  BC7_ONLY_MODES_4_TO_7 = 4,
};

// A read position in a 16-byte block taken as a 128-bit little-endian bit string.
struct Bc7BitCursor
{
  const uint8_t *block;
  int pos;
};

// The next n bits, least significant first; n <= 0 gives 0, bits past the block read as 0.
uint32_t bc7_read_bits(Bc7BitCursor &cursor, int n);
// The mode (lowest set bit of the first byte), -1 when it has none.
int bc7_get_block_mode(const uint8_t *block);
// Sets bit m of the first byte and clears the bits below it; returns 1 << m (0, changing
// nothing, for a mode outside 0-7).
uint32_t bc7_set_block_mode(uint8_t *block, int mode);

// 16 pixels in row-major order, each R | G << 8 | B << 16 | A << 24. A block without a mode, a
// mode whose bit is clear in allowed_modes, or one the flags exclude is refused (false) and
// out is not written.
bool decode_bc7_block(const uint8_t *block, uint32_t allowed_modes, uint32_t flags, uint32_t *out);

// Decodes the level's BC7 blocks (ceil(width / 4) x ceil(height / 4), row by row) to a BGRA
// image and writes it back over data as DXT5 blocks of the same size; a refused block becomes
// transparent black. Runs count passes over the same data (the upload passes 1).
void decode_bc7_image(uint8_t *data, int width, int height, int count);
