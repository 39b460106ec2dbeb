// BC7 (BPTC) block decoding with the standard's mode layouts, partition and anchor tables,
// and the level conversion to DXT5 through the DXT encoder.
#include <image/vx_bc7Decode.h>
#include <image/vx_dxtEncode.h>
#include <memory/vx_memBase.h>
#include <string.h>

namespace
{
// Field widths in bits for one block mode; a zero means that the block lacks the field. The widths
// have to fill 128 bits together with the mode prefix. Mode 6: 7 prefix bits, 42 colour, 14 alpha,
// 2 P-bits and 63 index bits.
struct ModeInfo
{
  uint8_t subsets, partitionBits, rotationBits, indexSelectionBits, colourBits, alphaBits, endpointPBits, sharedPBits,
    indexBits, secondaryIndexBits;
};
// Indexed by the mode number that bc7_get_block_mode returns.
const ModeInfo MODES[8] = {
  {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
  {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
  {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
  {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
  {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
  {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
  {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
  {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

// Two-subset partitions: bit i set = pixel i belongs to subset 1.
const uint16_t PARTITIONS2[64] = {
  0xCCCC,
  0x8888,
  0xEEEE,
  0xECC8,
  0xC880,
  0xFEEC,
  0xFEC8,
  0xEC80,
  0xC800,
  0xFFEC,
  0xFE80,
  0xE800,
  0xFFE8,
  0xFF00,
  0xFFF0,
  0xF000,
  0xF710,
  0x008E,
  0x7100,
  0x08CE,
  0x008C,
  0x7310,
  0x3100,
  0x8CCE,
  0x088C,
  0x3110,
  0x6666,
  0x366C,
  0x17E8,
  0x0FF0,
  0x718E,
  0x399C,
  0xAAAA,
  0xF0F0,
  0x5A5A,
  0x33CC,
  0x3C3C,
  0x55AA,
  0x9696,
  0xA55A,
  0x73CE,
  0x13C8,
  0x324C,
  0x3BDC,
  0x6996,
  0xC33C,
  0x9966,
  0x0660,
  0x0272,
  0x04E4,
  0x4E40,
  0x2720,
  0xC936,
  0x936C,
  0x39C6,
  0x639C,
  0x9336,
  0x9CC6,
  0x817E,
  0xE718,
  0xCCF0,
  0x0FCC,
  0x7744,
  0xEE22,
};

// Three-subset partitions: the subset of each pixel, row by row.
const uint8_t PARTITIONS3[64][16] = {
  {0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 1, 2, 2, 2, 2},
  {0, 0, 0, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 2, 1},
  {0, 0, 0, 0, 2, 0, 0, 1, 2, 2, 1, 1, 2, 2, 1, 1},
  {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 1, 0, 1, 1, 1},
  {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2},
  {0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 2, 2},
  {0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1},
  {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1},
  {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2},
  {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2},
  {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2},
  {0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2},
  {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2},
  {0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2, 0, 1, 2, 2},
  {0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2, 1, 2, 2, 2},
  {0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0, 2, 2, 2, 0},
  {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2, 1, 1, 2, 2},
  {0, 1, 1, 1, 0, 0, 1, 1, 2, 0, 0, 1, 2, 2, 0, 0},
  {0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2},
  {0, 0, 2, 2, 0, 0, 2, 2, 0, 0, 2, 2, 1, 1, 1, 1},
  {0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2, 0, 2, 2, 2},
  {0, 0, 0, 1, 0, 0, 0, 1, 2, 2, 2, 1, 2, 2, 2, 1},
  {0, 0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2},
  {0, 0, 0, 0, 1, 1, 0, 0, 2, 2, 1, 0, 2, 2, 1, 0},
  {0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1, 0, 0, 0, 0},
  {0, 0, 1, 2, 0, 0, 1, 2, 1, 1, 2, 2, 2, 2, 2, 2},
  {0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1, 0, 1, 1, 0},
  {0, 0, 0, 0, 0, 1, 1, 0, 1, 2, 2, 1, 1, 2, 2, 1},
  {0, 0, 2, 2, 1, 1, 0, 2, 1, 1, 0, 2, 0, 0, 2, 2},
  {0, 1, 1, 0, 0, 1, 1, 0, 2, 0, 0, 2, 2, 2, 2, 2},
  {0, 0, 1, 1, 0, 1, 2, 2, 0, 1, 2, 2, 0, 0, 1, 1},
  {0, 0, 0, 0, 2, 0, 0, 0, 2, 2, 1, 1, 2, 2, 2, 1},
  {0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 2, 2, 2},
  {0, 2, 2, 2, 0, 0, 2, 2, 0, 0, 1, 2, 0, 0, 1, 1},
  {0, 0, 1, 1, 0, 0, 1, 2, 0, 0, 2, 2, 0, 2, 2, 2},
  {0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0, 0, 1, 2, 0},
  {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0},
  {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0},
  {0, 1, 2, 0, 2, 0, 1, 2, 1, 2, 0, 1, 0, 1, 2, 0},
  {0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1},
  {0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 1, 1},
  {0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2},
  {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1},
  {0, 0, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2, 1, 1, 2, 2},
  {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 2, 2, 0, 0, 1, 1},
  {0, 2, 2, 0, 1, 2, 2, 1, 0, 2, 2, 0, 1, 2, 2, 1},
  {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 1, 0, 1},
  {0, 0, 0, 0, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1},
  {0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 2, 2, 2, 2},
  {0, 2, 2, 2, 0, 1, 1, 1, 0, 2, 2, 2, 0, 1, 1, 1},
  {0, 0, 0, 2, 1, 1, 1, 2, 0, 0, 0, 2, 1, 1, 1, 2},
  {0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2},
  {0, 2, 2, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 2, 2, 2},
  {0, 0, 0, 2, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 0, 2},
  {0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2},
  {0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2, 2, 1, 1, 2},
  {0, 1, 1, 0, 0, 1, 1, 0, 2, 2, 2, 2, 2, 2, 2, 2},
  {0, 0, 2, 2, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 2, 2},
  {0, 0, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 0, 0, 2, 2},
  {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 1, 2},
  {0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1},
  {0, 2, 2, 2, 1, 2, 2, 2, 0, 2, 2, 2, 1, 2, 2, 2},
  {0, 1, 0, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},
  {0, 1, 1, 1, 2, 0, 1, 1, 2, 2, 0, 1, 2, 2, 2, 0},
};

// Anchor pixels (whose index is one bit shorter) of subset 1 in two-subset partitions, and of
// subsets 1 and 2 in three-subset partitions; subset 0's anchor is always pixel 0.
const uint8_t ANCHOR2[64] = {
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  2,
  8,
  2,
  2,
  8,
  8,
  15,
  2,
  8,
  2,
  2,
  8,
  8,
  2,
  2,
  15,
  15,
  6,
  8,
  2,
  8,
  15,
  15,
  2,
  8,
  2,
  2,
  2,
  15,
  15,
  6,
  6,
  2,
  6,
  8,
  15,
  15,
  2,
  2,
  15,
  15,
  15,
  15,
  15,
  2,
  2,
  15,
};
const uint8_t ANCHOR3_1[64] = {
  3,
  3,
  15,
  15,
  8,
  3,
  15,
  15,
  8,
  8,
  6,
  6,
  6,
  5,
  3,
  3,
  3,
  3,
  8,
  15,
  3,
  3,
  6,
  10,
  5,
  8,
  8,
  6,
  8,
  5,
  15,
  15,
  8,
  15,
  3,
  5,
  6,
  10,
  8,
  15,
  15,
  3,
  15,
  5,
  15,
  15,
  15,
  15,
  3,
  15,
  5,
  5,
  5,
  8,
  5,
  10,
  5,
  10,
  8,
  13,
  15,
  12,
  3,
  3,
};
const uint8_t ANCHOR3_2[64] = {
  15,
  8,
  8,
  3,
  15,
  15,
  3,
  8,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  8,
  15,
  8,
  15,
  3,
  15,
  8,
  15,
  8,
  3,
  15,
  6,
  10,
  15,
  15,
  10,
  8,
  15,
  3,
  15,
  10,
  10,
  8,
  9,
  10,
  6,
  15,
  8,
  15,
  3,
  6,
  6,
  8,
  15,
  3,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  15,
  3,
  15,
  15,
  8,
};

// Weights are in 64ths. The first and last entries reproduce the two endpoints exactly, and the
// table length is 2 to the power of the index width.
const uint8_t WEIGHTS2[4] = {0, 21, 43, 64};
const uint8_t WEIGHTS3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
const uint8_t WEIGHTS4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Any width other than 2 or 3 is taken as 4, the widest index in MODES.
const uint8_t *weights_for(int bits) { return bits == 2 ? WEIGHTS2 : bits == 3 ? WEIGHTS3 : WEIGHTS4; }

inline int subset_of(int subsets, int partition, int pixel)
{
  // Partition 0 is 0xCCCC, with bits 2 and 3 set in each group of four, so the two right-hand
  // pixels of every row belong to subset 1.
  if (subsets == 2)
    return PARTITIONS2[partition] >> pixel & 1;
  if (subsets == 3)
    return PARTITIONS3[partition][pixel];
  // With a single subset the partition has no meaning, and all pixels use endpoints 0 and 1.
  return 0;
}

// The top index bit of an anchor pixel is known to be zero and is not stored. A wrong answer here
// would shift all later indices by a bit. For three subsets, partition 0 has its anchors at pixels
// 0, 3 and 15.
inline bool is_anchor(int subsets, int partition, int pixel)
{
  if (pixel == 0)
    return true;
  if (subsets == 2)
    return pixel == ANCHOR2[partition];
  if (subsets == 3)
    return pixel == ANCHOR3_1[partition] || pixel == ANCHOR3_2[partition];
  return false;
}

// A component of `bits` bits (P-bit included) to 8 bits by replicating its top bits.
inline int expand(int v, int bits) { return bits >= 8 ? v : (v << (8 - bits)) | (v >> (2 * bits - 8)); }
// Adding 32 rounds to nearest before the division by 64. Endpoints 0 and 255 at weight 21 give
// (5355 + 32) >> 6 = 84.
inline int interpolate(int e0, int e1, int w) { return ((64 - w) * e0 + w * e1 + 32) >> 6; }
} // namespace

// Reads n bits, lowest first, and moves the cursor past them. Positions outside the 128-bit block
// read as zero, though the cursor still advances. n must not exceed 32, the width of the result.
uint32_t bc7_read_bits(Bc7BitCursor &c, int n)
{
  // An absent field costs nothing and reads as 0, which lets decode_bc7_block ask for the
  // partition, rotation and index selection in any mode.
  if (n <= 0)
    return 0;
  uint32_t v = 0;
  for (int i = 0; i < n; i++, c.pos++)
    if (c.pos >= 0 && c.pos < 128)
      v |= uint32_t(c.block[c.pos >> 3] >> (c.pos & 7) & 1) << i;
  return v;
}

// The mode is the position of the lowest set bit in the first byte: 0x50 has bits 4 and 6 set, so
// it is mode 4. A zero byte encodes no mode and gives -1.
int bc7_get_block_mode(const uint8_t *block)
{
  for (int m = 0; m < 8; m++)
    if (block[0] >> m & 1)
      return m;
  return -1;
}

// Returns the mode as a one-bit mask, the form allowed_modes takes in decode_bc7_block, or 0 with
// the block untouched when the mode is out of range.
uint32_t bc7_set_block_mode(uint8_t *block, int mode)
{
  if (mode < 0 || mode > 7)
    return 0;
  uint8_t bit = uint8_t(1u << mode);
  // The bits below the mode bit must be zero, or a lower mode would be read back; those above are
  // kept. Byte 0xFF with mode 3 becomes 0xF8.
  block[0] = uint8_t((block[0] & ~(bit - 1)) | bit);
  return 1u << mode;
}

// Writes 16 pixels row by row, red in the lowest byte and alpha in the highest. When it returns
// false, out has not been written, so the caller has to supply its own pixels.
bool decode_bc7_block(const uint8_t *block, uint32_t allowed_modes, uint32_t flags, uint32_t *out)
{
  int mode = bc7_get_block_mode(block);
  if (mode < 0 || !(allowed_modes >> mode & 1))
    return false;
  // Setting both flags at once leaves no mode that passes.
  if (((flags & BC7_ONLY_MODES_0_TO_3) && mode > 3) || ((flags & BC7_ONLY_MODES_4_TO_7) && mode < 4))
    return false;
  const ModeInfo &m = MODES[mode];
  // Mode m is written as m zero bits and a one, so the fields start at bit m + 1. From here on the
  // reads must keep the order of the format, because a field's position depends on the widths
  // before it.
  Bc7BitCursor c{block, mode + 1};
  int partition = int(bc7_read_bits(c, m.partitionBits));
  int rotation = int(bc7_read_bits(c, m.rotationBits));
  int indexSelection = int(bc7_read_bits(c, m.indexSelectionBits));

  // Endpoint e of subset s is entry 2 s + e; channels red, green, blue, alpha.
  int ep[6][4];
  int count = 2 * m.subsets;
  // Endpoints are stored by channel, with all reds first, then the greens, then the blues; hence
  // the channel is the outer loop.
  for (int ch = 0; ch < 3; ch++)
    for (int e = 0; e < count; e++)
      ep[e][ch] = int(bc7_read_bits(c, m.colourBits));
  for (int e = 0; e < count; e++)
    ep[e][3] = m.alphaBits ? int(bc7_read_bits(c, m.alphaBits)) : 255;
  int pbit[6] = {0, 0, 0, 0, 0, 0};
  bool hasP = m.endpointPBits || m.sharedPBits;
  if (m.endpointPBits)
    for (int e = 0; e < count; e++)
      pbit[e] = int(bc7_read_bits(c, 1));
  // Here both endpoints of a subset share one P-bit, so mode 1 reads two bits for its four
  // endpoints.
  if (m.sharedPBits)
    for (int s = 0; s < m.subsets; s++)
      pbit[2 * s] = pbit[2 * s + 1] = int(bc7_read_bits(c, 1));
  for (int e = 0; e < count; e++)
  {
    // The P-bit becomes the new lowest bit of a component. In mode 0, a 4-bit value 10 with P-bit
    // 1 becomes the 5-bit 21, which expands to 168 | 5 = 173.
    int cb = m.colourBits + (hasP ? 1 : 0);
    for (int ch = 0; ch < 3; ch++)
      ep[e][ch] = expand(hasP ? ep[e][ch] << 1 | pbit[e] : ep[e][ch], cb);
    // Without stored alpha the value is already the full 255 and must not be widened again.
    if (m.alphaBits)
      ep[e][3] = expand(hasP ? ep[e][3] << 1 | pbit[e] : ep[e][3], m.alphaBits + (hasP ? 1 : 0));
  }

  int idx[16], idx2[16];
  for (int i = 0; i < 16; i++)
    idx[i] = int(bc7_read_bits(c, m.indexBits - (is_anchor(m.subsets, partition, i) ? 1 : 0)));
  // Modes with a second index set have one subset, so pixel 0 is the only anchor. In mode 4 the
  // first set takes 31 bits and the second 47. In other modes idx2 stays unset and is not read.
  if (m.secondaryIndexBits)
    for (int i = 0; i < 16; i++)
      idx2[i] = int(bc7_read_bits(c, m.secondaryIndexBits - (i == 0 ? 1 : 0)));

  // Which index set drives colour and which alpha (the index-selection bit swaps them).
  const int *colourIdx = idx, *alphaIdx = m.secondaryIndexBits ? idx2 : idx;
  int colourBits = m.indexBits, alphaBits = m.secondaryIndexBits ? m.secondaryIndexBits : m.indexBits;
  // The widths are swapped along with the sets, because they choose the weight table: a 3-bit
  // index used with the 4-entry table would read past its end.
  if (indexSelection)
  {
    const int *t = colourIdx;
    colourIdx = alphaIdx, alphaIdx = t;
    int b = colourBits;
    colourBits = alphaBits, alphaBits = b;
  }
  const uint8_t *cw = weights_for(colourBits), *aw = weights_for(alphaBits);
  for (int i = 0; i < 16; i++)
  {
    int s = subset_of(m.subsets, partition, i);
    const int *e0 = ep[2 * s], *e1 = ep[2 * s + 1];
    int px[4];
    for (int ch = 0; ch < 3; ch++)
      px[ch] = interpolate(e0[ch], e1[ch], cw[colourIdx[i]]);
    px[3] = m.alphaBits ? interpolate(e0[3], e1[3], aw[alphaIdx[i]]) : 255;
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after interpolation,
    // since the swapped channel was coded with the alpha endpoints and indices.
    if (rotation)
    {
      int t = px[3];
      px[3] = px[rotation - 1], px[rotation - 1] = t;
    }
    out[i] = uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24;
  }
  return true;
}

// Converts one level in place: the blocks in data are decoded to a scratch image, which is then
// compressed back over them. This fits because BC7 and DXT5 both use 16 bytes for a 4 x 4 block.
void decode_bc7_image(uint8_t *data, int width, int height, int count)
{
  if (width <= 0 || height <= 0)
    return;
  for (int pass = 0; pass < count; pass++)
  {
    // Widening to size_t before multiplying keeps large images from overflowing int. The size is
    // rounded up to a multiple of 16: 5 x 5 pixels need 100 bytes and get 112.
    size_t bytes = (size_t(width) * height * 4 + 15) & ~size_t(15);
    uint8_t *image = (uint8_t *)default_allocator->alloc(bytes);
    const uint8_t *src = data;
    // Blocks at the right and bottom edges are present in full even when the image covers only
    // part of them, so src moves 16 bytes for those too.
    for (int by = 0; 4 * by < height; by++)
      for (int bx = 0; 4 * bx < width; bx++, src += 16)
      {
        uint32_t px[16];
        // The mask 255 admits all eight modes. A block that is still refused turns into zeros,
        // transparent black, and the rest of the image goes on decoding.
        if (!decode_bc7_block(src, 255, 1, px))
          memset(px, 0, sizeof(px));
        // Edge blocks are clipped so that no pixel lands outside the scratch image. At width 5 the
        // second block contributes one column.
        int cols = width - 4 * bx < 4 ? width - 4 * bx : 4, rows = height - 4 * by < 4 ? height - 4 * by : 4;
        for (int y = 0; y < rows; y++)
          for (int x = 0; x < cols; x++)
          {
            uint32_t v = px[4 * y + x];
            uint8_t *o = image + ((size_t(4 * by + y) * width) + 4 * bx + x) * 4;
            // Red and blue change places: the decoder keeps red in the lowest byte, while the
            // scratch image stores blue first.
            o[0] = uint8_t(v >> 16), o[1] = uint8_t(v >> 8), o[2] = uint8_t(v), o[3] = uint8_t(v >> 24);
          }
      }
    // Runs only after all blocks have been read, since it overwrites the source. The pitch counts
    // whole blocks: width 5 gives 2 blocks, 32 bytes a row.
    compress_dxt_blocks(DXT_COMPRESS_DXT5, image, width, height, 16 * ((width + 3) / 4), data);
    default_allocator->free(image);
  }
}
