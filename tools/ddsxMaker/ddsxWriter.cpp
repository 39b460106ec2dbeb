// DDSx writing for the tool and the tests: header, level order, packing, mip chains, DXT
// blocks, generated-mip and difference payloads.
#include "ddsxWriter.h"
#include "ddsxFormats.h"

#include <image/vx_dxtEncode.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>

#include <algorithm>
#include <string.h>

namespace
{
// Builds the bytes of a DDSx file from options and level data, and makes the data itself from BGRA
// pixels or from a pair of block textures. ddsx_make_header turns options into header fields, and
// ddsx_write relies on that header for level sizes, puts the levels in file order, packs them and
// fills in both sizes last. The payload functions produce bodies for generated-mip and difference
// textures. Nothing is shared between calls; each function works on its arguments alone.
bool is_block_format(uint32_t f)
{
  return f == DDSX_FMT_DXT1 || f == DDSX_FMT_DXT3 || f == DDSX_FMT_DXT5 || f == DDSX_FMT_BC7 ||
         f == ddsx_fourcc('A', 'T', 'I', '1') || f == ddsx_fourcc('A', 'T', 'I', '2');
}

// The format's texel bits; 32 for a code of no known format.
int plain_bits(uint32_t f)
{
  const DdsxFormatInfo *info = ddsx_format_info(f);
  return info ? info->bits : 32;
}

// Depth halves per level and stops at 1, so depth 8 gives 8, 4, 2, 1, 1. Other kinds count one
// slice, and the limit of 30 keeps the shift defined.
int level_slices(const DdsxHeader &h, int l) { return h.isVolume() && l <= 30 && (h.depth >> l) ? h.depth >> l : 1; }
} // namespace

// Checks no ranges: values too large for a field are cut by the casts. memSz and packedSz stay
// zero until ddsx_write knows them.
DdsxHeader ddsx_make_header(const DdsxMakeOptions &o)
{
  DdsxHeader h;
  memset(&h, 0, sizeof(h));
  h.label = DDSX_MAGIC;
  h.d3dFormat = o.format;
  // The packer occupies the top three bits; whatever o.flags has there is removed first.
  h.flags = (o.flags & ~DDSX_PACKER_MASK) | (o.reversed ? DDSX_REVERSED : 0u) | (uint32_t(o.packer & 7) << 29);
  h.w = uint16_t(o.w);
  h.h = uint16_t(o.h);
  h.levels = uint8_t(o.levels);
  h.hqPartLevels = uint8_t(o.hqPartLevels);
  h.depth = uint16_t(o.depth);
  bool block = is_block_format(o.format);
  // A negative dxtShift means derive it: 3 for the 8-byte blocks of DXT1 and ATI1, 4 for the other
  // block formats, 0 for plain pixels. Zero or more is taken as given.
  int shift = o.dxtShift >= 0 ? o.dxtShift
              : block         ? (o.format == DDSX_FMT_DXT1 || o.format == ddsx_fourcc('A', 'T', 'I', '1') ? 3 : 4)
                              : 0;
  h.bitsPerPixel = uint16_t(o.bitsPerPixel ? o.bitsPerPixel : block ? (shift == 3 ? 4 : 8) : plain_bits(o.format));
  // Four fields of four bits: low, medium, block shift, ultralow, from the bottom up. Quality
  // 1,2,3 with DXT1 gives 0x3321.
  h.qualityWord = uint16_t((o.lqMip & 0xF) | (o.mqMip & 0xF) << 4 | (shift & 0xF) << 8 | (o.uqMip & 0xF) << 12);
  return h;
}

// Takes levels largest first, cubes face by face with a full chain each, whatever order the file
// will have. out is replaced on success and left alone on failure.
bool ddsx_write(const DdsxMakeOptions &o, const std::vector<uint8_t> &levels, std::vector<uint8_t> &out, std::string &err)
{
  DdsxHeader h = ddsx_make_header(o);
  if (o.w < 1 || o.h < 1 || o.w > 65535 || o.h > 65535 || o.levels < 1 || o.levels > 255)
  {
    err = "size or level count out of range";
    return false;
  }
  std::vector<uint8_t> data;
  bool genmip = (o.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER)) != 0;
  if (genmip)
    data = levels; // top level and filter words, as given
  else
  {
    uint64_t expect = h.chainBytes();
    // An array is checked against the levels of one slice, so the chain total is discarded and
    // summed anew.
    if (h.isArray())
      expect = 0;
    if (h.isArray())
      for (int l = 0; l < h.levels; l++)
        expect += h.getLevelSize(l);
    if (levels.size() != expect)
    {
      err = "level data holds " + std::to_string(levels.size()) + " bytes, the header's levels " + std::to_string(expect);
      return false;
    }
    if (!o.reversed)
      data = levels;
    else if (!h.isCube())
    {
      // Offsets are collected going down the chain, then the levels are copied going up it. Levels
      // of 64, 16 and 4 bytes start at 0, 64 and 80 and come out as 4, 16, 64.
      std::vector<size_t> ofs;
      size_t at = 0;
      for (int l = 0; l < h.levels; l++)
        ofs.push_back(at), at += size_t(h.getLevelSize(l)) * level_slices(h, l);
      for (int l = h.levels - 1; l >= 0; l--)
      {
        size_t n = size_t(h.getLevelSize(l)) * level_slices(h, l);
        data.insert(data.end(), levels.begin() + long(ofs[l]), levels.begin() + long(ofs[l] + n));
      }
    }
    else
    {
      // Ends as the bytes of one face's chain, the stride between faces. Reversing also regroups
      // the data: the six faces of the smallest level come first, then the six of the next, so the
      // chains cannot simply be copied backwards.
      size_t chain = 0;
      std::vector<size_t> ofs;
      for (int l = 0; l < h.levels; l++)
        ofs.push_back(chain), chain += h.getLevelSize(l);
      for (int l = h.levels - 1; l >= 0; l--)
        for (int f = 0; f < 6; f++)
        {
          size_t a = f * chain + ofs[l], n = h.getLevelSize(l);
          data.insert(data.end(), levels.begin() + long(a), levels.begin() + long(a + n));
        }
    }
  }
  // Recorded before packing, as the size of the unpacked body.
  h.memSz = uint32_t(data.size());
  std::vector<uint8_t> packed;
  switch (o.packer)
  {
    case DDSX_PACK_NONE:
    case 5:
    case 6:
    case 7: packed = data; break;
    case DDSX_PACK_ZSTD:
    {
      packed.resize(zstd_compress_bound(data.size()));
      size_t n = zstd_compress(packed.data(), packed.size(), data.data(), data.size(), 9);
      // n is either a size or an error code, so it is tested before it is used to shrink the
      // buffer.
      if (zstd_is_error(n))
      {
        err = zstd_error_name(n);
        return false;
      }
      packed.resize(n);
      break;
    }
    case DDSX_PACK_LZMA:
      if (!lzma_pack(data.data(), data.size(), packed))
      {
        err = "LZMA encoder failed";
        return false;
      }
      break;
    case DDSX_PACK_OODLE: packed = data; break; // no Oodle encoder here: readers fail on it anyway
    case DDSX_PACK_ZLIB:
    {
      // Passed by pointer: the buffer's capacity going in, the packed size coming out.
      unsigned long n = zlib_compress_bound(data.size());
      packed.resize(n);
      if (zlib_compress(packed.data(), &n, data.data(), data.size(), 9) != 0)
      {
        err = "zlib encoder failed";
        return false;
      }
      packed.resize(n);
      break;
    }
    default: err = "unknown packer"; return false;
  }
  // Packers 5 to 7 store plain data like none, so they too get a packed size of zero.
  h.packedSz = o.packer == DDSX_PACK_NONE || o.packer > DDSX_PACK_ZLIB ? 0u : uint32_t(packed.size());
  out.resize(sizeof(h));
  memcpy(out.data(), &h, sizeof(h));
  out.insert(out.end(), packed.begin(), packed.end());
  return true;
}

std::vector<uint8_t> ddsx_encode_blocks(const uint8_t *bgra, int w, int h, uint32_t format)
{
  int mode = format == DDSX_FMT_DXT1 ? DXT_COMPRESS_DXT1 : format == DDSX_FMT_DXT3 ? DXT_COMPRESS_DXT3 : DXT_COMPRESS_DXT5;
  int bs = format == DDSX_FMT_DXT1 ? 8 : 16;
  // Partial blocks count as whole ones: 5x3 pixels take 2x1 blocks, 16 bytes in DXT1. A format
  // other than DXT1 and DXT3 is encoded as DXT5.
  int bw = (w + 3) / 4, bh = (h + 3) / 4;
  std::vector<uint8_t> out(size_t(bw) * bh * bs);
  compress_dxt_blocks(mode, bgra, w, h, bw * bs, out.data());
  return out;
}

std::vector<uint8_t> ddsx_levels_from_bgra(const uint8_t *bgra, int w, int h, int levels, uint32_t format)
{
  // img holds the current level and is replaced by its half-size version on each pass, so each
  // level is reduced from the one before it and the caller's pixels stay unchanged.
  std::vector<uint8_t> out, img(bgra, bgra + size_t(w) * h * 4);
  bool dxt = format == DDSX_FMT_DXT1 || format == DDSX_FMT_DXT3 || format == DDSX_FMT_DXT5;
  for (int l = 0; l < levels; l++)
  {
    if (dxt)
    {
      std::vector<uint8_t> b = ddsx_encode_blocks(img.data(), w, h, format);
      out.insert(out.end(), b.begin(), b.end());
    }
    else
      out.insert(out.end(), img.begin(), img.end());
    int nw = w / 2 ? w / 2 : 1, nh = h / 2 ? h / 2 : 1;
    std::vector<uint8_t> next(size_t(nw) * nh * 4);
    for (int y = 0; y < nh; y++)
      for (int x = 0; x < nw; x++)
        for (int c = 0; c < 4; c++)
        {
          // The clamp matters for a side of 1, where both samples are the same texel. An odd side
          // drops its last column or row: width 5 becomes 2 and reads columns 0 to 3.
          int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
          int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
          int s = img[(size_t(y0) * w + x0) * 4 + c] + img[(size_t(y0) * w + x1) * 4 + c] +
                  img[(size_t(y1) * w + x0) * 4 + c] + img[(size_t(y1) * w + x1) * 4 + c];
          // The mean rounds down: 255, 255, 255 and 254 give 254.
          next[(size_t(y) * nw + x) * 4 + c] = uint8_t(s >> 2);
        }
    img.swap(next);
    w = nw, h = nh;
  }
  return out;
}

std::vector<uint8_t> ddsx_genmip_payload(const std::vector<uint8_t> &top, bool kaiser, float window, float scale)
{
  std::vector<uint8_t> out = top;
  uint32_t words[3] = {0, 0, 0};
  memcpy(&words[1], &window, 4);
  memcpy(&words[2], &scale, 4);
  const uint8_t *p = (const uint8_t *)words;
  // Box filtering gets the zero word alone; Kaiser gets window and scale after it, copied as raw
  // float bits.
  out.insert(out.end(), p, p + (kaiser ? 12 : 4));
  return out;
}

namespace
{
// Subtracts each channel modulo its own width, so no borrow reaches its neighbour and adding with
// the same wrap restores it. Blue 2 minus 5 is stored as 29, and 5 + 29 wraps back to 2.
uint16_t sub565(uint16_t t, uint16_t b)
{
  uint16_t bl = uint16_t(((t & 0x1F) - (b & 0x1F)) & 0x1F);
  uint16_t g = uint16_t((((t >> 5) & 0x3F) - ((b >> 5) & 0x3F)) & 0x3F);
  uint16_t r = uint16_t((((t >> 11) & 0x1F) - ((b >> 11) & 0x1F)) & 0x1F);
  return uint16_t(bl | g << 5 | r << 11);
}
} // namespace

std::vector<uint8_t> ddsx_diff_payload(const std::vector<uint8_t> &base, uint32_t base_format,
  const std::vector<uint8_t> &top, uint32_t format, int w, int h, bool kaiser)
{
  int bs = format == DDSX_FMT_DXT1 ? 8 : 16, bbs = base_format == DDSX_FMT_DXT1 ? 8 : 16;
  // Counts whole 4x4 blocks, 8 for 16x8. Both inputs must hold at least that many, since the loops
  // below do not check their sizes.
  uint32_t N = uint32_t(w / 4) * uint32_t(h / 4);
  // The base as the loader converts it to the texture's format.
  std::vector<uint8_t> conv(size_t(N) * bs);
  for (uint32_t i = 0; i < N; i++)
  {
    const uint8_t *b = base.data() + size_t(i) * bbs;
    uint8_t *c = conv.data() + size_t(i) * bs;
    if (bs == bbs)
      memcpy(c, b, bs);
    else if (bs == 16)
    {
      // As DXT5 alpha both endpoints are 255 and all indices 0, so a base without an alpha block
      // becomes fully opaque.
      static const uint8_t opaque[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
      memcpy(c, opaque, 8);
      memcpy(c + 8, b, 8);
    }
    else
      memcpy(c, b + 8, 8);
  }
  // One bit per block, set where the block differs from the converted base, rounded up to whole
  // words: 33 blocks need 2.
  std::vector<uint32_t> mask((N + 31) / 32, 0);
  uint32_t same = 0;
  for (uint32_t i = 0; i < N; i++)
  {
    if (memcmp(conv.data() + size_t(i) * bs, top.data() + size_t(i) * bs, bs) == 0)
      same++;
    else
      mask[i / 32] |= 1u << (i % 32);
  }
  // Sized for the most the stream can take (every block marked, both entries), then appended
  // in place.
  std::vector<uint8_t> out;
  out.reserve(16 + mask.size() * 4 + size_t(N) * 16);
  auto put = [&](const void *p, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    memcpy(out.data() + at, p, n);
  };
  uint32_t words[3] = {0, 0, 0};
  float window = 4.f, scale = 1.f;
  memcpy(&words[1], &window, 4);
  memcpy(&words[2], &scale, 4);
  (void)kaiser;
  put(words, 12);
  put(&same, 4);
  // The mask is written for a mix of equal and different blocks alone; a count of 0 or N already
  // says that all or none have entries. With 8 DXT5 blocks and 6 equal, the payload is 16 + 4 + 2
  // * 8 + 2 * 8 = 52 bytes.
  auto marked = [&](uint32_t i) { return same == 0 || (same < N && ((mask[i / 32] >> (i % 32)) & 1)); };
  if (same > 0 && same < N)
    put(mask.data(), mask.size() * 4);
  // All alpha entries come before the first colour entry, so the two loops cannot be merged
  // without changing the layout.
  if (format == DDSX_FMT_DXT5)
    for (uint32_t i = 0; i < N; i++)
      if (marked(i))
      {
        const uint8_t *t = top.data() + size_t(i) * 16, *c = conv.data() + size_t(i) * 16;
        uint8_t e[8];
        if (base_format == DDSX_FMT_DXT5)
        {
          // Endpoints are differences modulo 256 and index bytes are XORed, so both can be undone:
          // 10 minus 20 is stored as 246, and 20 + 246 wraps to 10. With another base format the
          // alpha block is stored as it is.
          e[0] = uint8_t(t[0] - c[0]);
          e[1] = uint8_t(t[1] - c[1]);
          for (int k = 2; k < 8; k++)
            e[k] = t[k] ^ c[k];
        }
        else
          memcpy(e, t, 8);
        put(e, 8);
      }
  for (uint32_t i = 0; i < N; i++)
    if (marked(i))
    {
      // The colour half starts at 0 in an 8-byte block and at 8 in a 16-byte one, after the alpha.
      int at = format == DDSX_FMT_DXT1 ? 0 : 8;
      const uint8_t *t = top.data() + size_t(i) * bs + at, *c = conv.data() + size_t(i) * bs + at;
      uint16_t t0, t1, c0, c1;
      uint32_t ti, ci;
      memcpy(&t0, t, 2), memcpy(&t1, t + 2, 2), memcpy(&ti, t + 4, 4);
      memcpy(&c0, c, 2), memcpy(&c1, c + 2, 2), memcpy(&ci, c + 4, 4);
      uint16_t e0 = sub565(t0, c0), e1 = sub565(t1, c1);
      uint32_t ei = ti ^ ci;
      put(&e0, 2), put(&e1, 2), put(&ei, 4);
    }
  return out;
}
