// Mip generation on load: the genmip buffer, and the box and Kaiser load routines for RGBA and
// DXT textures (difference textures rebuilt from their base first). Every level is written
// through the texture's lock; generated DXT levels are encoded by the block compressor.
#include <3d/vx_genmip.h>

#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <image/vx_downsample.h>
#include <image/vx_dxtDecode.h>
#include <image/vx_dxtEncode.h>
#include <ioSys/vx_genIo.h>
#include <osApiWrappers/vx_critSec.h>

#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

namespace
{
// Loads work in one shared mapping: the top level is read to its start, smaller levels are made by
// halving an RGBA image in place, and each result is written to the texture before the next
// halving overwrites it. rgba_load does this directly; dxt_load decodes the blocks to a second
// region of the mapping and re-encodes each smaller level. d3d_genmip_reserve must have mapped the
// buffer first, or the loads return false. They do not enter genmip_lock themselves, so the caller
// has to keep two loads from overlapping.
uint8_t *buffer = nullptr;
size_t buffer_len = 0;
CriticalSection *lock_cs = nullptr;

constexpr int LEVEL_SIZE_LIMIT = 1024;
constexpr unsigned LOCK_NEXT = TEXLOCK_WRITE | TEXLOCK_DEFERRED;             // 130
constexpr unsigned LOCK_LAST_BIG = TEXLOCK_WRITE | TEXLOCK_WHOLE_CHAIN;      // 18
constexpr unsigned LOCK_LAST_DXT = TEXLOCK_WRITE | TEXLOCK_WHOLE_CHAIN_KEPT; // 66

size_t round_up(size_t v, size_t a) { return (v + a - 1) / a * a; }

void compress_hook(int kind, const uint8_t *rgba, int w, int h, int pitch, uint8_t *dst, int)
{
  compress_dxt_blocks(kind, rgba, w, h, pitch, dst);
}

// tryRead may deliver less than asked, so the loop runs until size is used up; a zero or negative
// result is a failure. Requests are cut to 1 GiB because the count is passed as an int.
bool read_fully(IGenLoad &crd, void *ptr, size_t size)
{
  uint8_t *p = (uint8_t *)ptr;
  while (size > 0)
  {
    int n = size > (1u << 30) ? (1 << 30) : int(size);
    int got = crd.tryRead(p, n);
    if (got <= 0)
      return false;
    p += got;
    size -= size_t(got);
  }
  return true;
}

bool read_word(IGenLoad &crd, uint32_t &w) { return read_fully(crd, &w, 4); }

// Gives the buffer's pages back after a load; the mapping stays.
struct FreeOnExit
{
  bool armed = false;
  ~FreeOnExit()
  {
    if (armed && buffer)
      madvise(buffer, buffer_len, MADV_FREE);
  }
};

// The window parameter and sinc scale from the stream; values no filter uses are refused.
bool read_kaiser_params(IGenLoad &crd, GenMipFilter &f)
{
  uint32_t ignored, a, s;
  if (!read_word(crd, ignored) || !read_word(crd, a) || !read_word(crd, s))
    return false;
  // The words hold raw float bits, so they are copied, not converted.
  memcpy(&f.windowParam, &a, 4);
  memcpy(&f.sincScale, &s, 4);
  if (!isfinite(f.windowParam) || !isfinite(f.sincScale) || f.windowParam <= 0.f || f.windowParam > 100.f ||
      f.sincScale <= 0.f || f.sincScale > 100.f)
  {
    logerr("genmip: Kaiser filter parameters %g, %g refused", double(f.windowParam), double(f.sincScale));
    return false;
  }
  kaiser_sinc_coefficients(f.c, f.windowParam, f.sincScale);
  for (float c : f.c)
    if (!isfinite(c))
      return false;
  return true;
}

// One side over 1024 is enough: a 2048x512 DXT texture gets LOCK_LAST_BIG, a 1024x1024 one
// LOCK_LAST_DXT.
unsigned last_lock_flags(const DdsxHeader &hdr, bool dxt)
{
  if (hdr.w > LEVEL_SIZE_LIMIT || hdr.h > LEVEL_SIZE_LIMIT)
    return LOCK_LAST_BIG;
  // A chain written through deferred locks reaches the texture only when the last lock takes
  // the whole chain: a single-level lock would upload that level alone.
  return dxt ? LOCK_LAST_DXT : LOCK_LAST_BIG;
}

bool write_level(BaseTexture *t, int level, unsigned flags, const uint8_t *src, int row_size, int rows)
{
  return genmip_write_level_locked(t, level, flags, src, row_size, rows);
}
} // namespace

bool genmip_write_level_locked(BaseTexture *t, int level, unsigned flags, const uint8_t *src, int row_size, int rows)
{
  void *p = nullptr;
  int pitch = 0;
  if (!t->lockimg(&p, pitch, level, flags) || !p)
    return false;
  // Equal pitches allow one copy. Otherwise rows go one by one, and a pitch below row_size cuts
  // each row instead of running into the next.
  if (pitch == row_size)
    memcpy(p, src, size_t(pitch) * size_t(rows));
  else
    for (int r = 0; r < rows; r++)
      memcpy((uint8_t *)p + size_t(r) * size_t(pitch), src + size_t(r) * size_t(row_size),
        size_t(row_size < pitch ? row_size : pitch));
  return t->unlockimg();
}

// rgba_load writes through this pointer, while the DXT path calls the default function directly,
// so replacing it affects RGBA loads only.
genmip_level_writer_t genmip_level_writer = genmip_write_level_locked;

namespace
{
bool compress_level(BaseTexture *t, int level, unsigned flags, int kind, const uint8_t *rgba, int w, int h, int mode)
{
  void *p = nullptr;
  int pitch = 0;
  if (!t->lockimg(&p, pitch, level, flags) || !p)
    return false;
  // The compressor encodes straight into the locked level, hence the texture's pitch.
  genmip_block_compressor(kind, rgba, w, h, pitch, (uint8_t *)p, mode);
  return t->unlockimg();
}

// One halving step of an RGBA image in place.
void halve_box(uint8_t *img, int &w, int &h)
{
  // A side of 1 stays 1. For a one-pixel-wide or one-pixel-high image one of the halves is zero,
  // so w / 2 + h / 2 is the new pixel count: 8x1 gives 4.
  int nw = w / 2 ? w / 2 : 1, nh = h / 2 ? h / 2 : 1;
  if (w < 2 || h < 2)
    downsample_line_rgba8(img, img, w / 2 + h / 2);
  else if (w > 3 && (w / 2) % 2 == 0)
    downsample_box_rgba8_pairs(img, img, nw, nh);
  else
    downsample_box_rgba8(img, img, nw, nh);
  w = nw, h = nh;
}

// The Kaiser filter runs only while a side is over 17: 32x32 is filtered, 16x16 falls back to the
// box. f.c and f.scratch must be set before the first call.
void halve_kaiser(uint8_t *img, int &w, int &h, const GenMipFilter &f)
{
  int nw = w / 2 ? w / 2 : 1, nh = h / 2 ? h / 2 : 1;
  if (w / 2 == 0 || h <= 1)
    downsample_line_rgba8(img, img, w / 2 + h / 2);
  else if (w > 17 || h > 17)
    downsample_kaiser_rgba8(nw, nh, img, img, f.c, f.scratch);
  else
    downsample_box_rgba8(img, img, nw, nh);
  w = nw, h = nh;
}

// Level first receives the top image halved skip times, and the next levels follow from it: a
// 256x256 top with skip 1, first 0, count 2 writes 128x128 to level 0 and 64x64 to level 1. The
// top is read in full whatever skip is.
bool rgba_load(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int skip, int first, int count, GenMipFilter *kaiser)
{
  if (!buffer || count <= 0)
    return false;
  int w = hdr.w, h = hdr.h;
  size_t top = hdr.getLevelSize(0);
  // The Kaiser scratch, half the image's size, sits behind the image: 1024x1024 needs 4 MiB + 2
  // MiB.
  size_t need = kaiser ? round_up(size_t(w) * h * 4, 4096) + size_t(w) * h * 2 : top;
  if (top != size_t(w) * h * 4 || need > buffer_len)
  {
    logerr("genmip: top level %dx%d (%d bytes) does not fit the %dK buffer", w, h, int(top), int(buffer_len >> 10));
    return false;
  }
  FreeOnExit release;
  if (!read_fully(crd, buffer, top))
    return false;
  release.armed = true;
  if (kaiser)
  {
    if (!read_kaiser_params(crd, *kaiser))
      return false;
    kaiser->scratch = buffer + round_up(size_t(w) * h * 4, 4096);
  }
  else
  {
    uint32_t ignored;
    if (!read_word(crd, ignored))
      return false;
  }
  auto halve = [&] { kaiser ? halve_kaiser(buffer, w, h, *kaiser) : halve_box(buffer, w, h); };
  for (int i = 0; i < skip; i++)
    halve();
  unsigned last = last_lock_flags(hdr, false);
  for (int i = 0; i < count; i++)
  {
    if (!genmip_level_writer(t, first + i, i + 1 == count ? last : LOCK_NEXT, buffer, w * 4, h))
      return false;
    if (i + 1 < count)
      halve();
  }
  return true;
}

int block_bytes(uint32_t fmt) { return fmt == DDSX_FMT_DXT1 ? 8 : 16; }
int dxt_kind(uint32_t fmt)
{
  return fmt == DDSX_FMT_DXT1 ? DXT_COMPRESS_DXT1 : fmt == DDSX_FMT_DXT3 ? DXT_COMPRESS_DXT3 : DXT_COMPRESS_DXT5;
}

// Adds the delta's 5-6-5 fields to the base's, each modulo its own range.
uint16_t add565(uint16_t a, uint16_t b)
{
  // Masking drops the carry, so no field spills into the next: blue 30 + 5 = 35 becomes 3.
  uint16_t bl = uint16_t((a + b) & 0x1F);
  uint16_t g = uint16_t((((a >> 5) & 0x3F) + ((b >> 5) & 0x3F)) & 0x3F);
  uint16_t r = uint16_t((((a >> 11) & 0x1F) + ((b >> 11) & 0x1F)) & 0x1F);
  return uint16_t(bl | g << 5 | r << 11);
}

// The difference texture's top level rebuilt over the base's in buffer; false on short data.
bool build_diff_top(IGenLoad &crd, const DdsxHeader &hdr, uint32_t fmt, const uint8_t *base, uint32_t base_fmt)
{
  // The count of unchanged blocks leads the data. At 0 or N no mask follows in the stream: 0 marks
  // every block as changed, N marks none. In between comes one bit per block, lowest bit first,
  // where a set bit means the block has a delta.
  uint32_t same = 0;
  if (!read_word(crd, same))
    return false;
  int bw = hdr.w / 4, bh = hdr.h / 4;
  uint32_t N = uint32_t(bw) * uint32_t(bh);
  if (same > N)
  {
    logerr("genmip: same-block count %u over the %u blocks", same, N);
    return false;
  }
  uint32_t words = (N + 31) / 32;
  uint32_t *mask = (uint32_t *)calloc(words ? words : 1, 4);
  if (!mask)
    return false;
  bool ok = true;
  if (same == 0)
    memset(mask, 0xFF, size_t(words) * 4);
  else if (same < N)
    ok = read_fully(crd, mask, size_t(words) * 4);
  if (!ok)
  {
    free(mask);
    return false;
  }
  int bs = block_bytes(fmt), bbs = block_bytes(base_fmt);
  for (uint32_t i = 0; i < N; i++)
  {
    uint8_t *dst = buffer + size_t(i) * bs;
    const uint8_t *src = base + size_t(i) * bbs;
    if (base_fmt == fmt)
      memcpy(dst, src, size_t(bs));
    else if (base_fmt == DDSX_FMT_DXT1 && fmt == DDSX_FMT_DXT5)
    {
      // Both alpha endpoints at 255 and all indices 0 make an opaque DXT5 alpha half, which a DXT1
      // base does not have.
      static const uint8_t opaque[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
      memcpy(dst, opaque, 8);
      memcpy(dst + 8, src, 8);
    }
    else if (base_fmt == DDSX_FMT_DXT5 && fmt == DDSX_FMT_DXT1)
      memcpy(dst, src + 8, 8);
    else if (base_fmt == DDSX_FMT_DXT1 && fmt == DDSX_FMT_DXT3)
    {
      static const uint8_t opaque[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
      memcpy(dst, opaque, 8);
      memcpy(dst + 8, src, 8);
    }
  }
  auto marked = [&](uint32_t i) { return (mask[i / 32] >> (i % 32)) & 1; };
  uint8_t e[8];
  // The stream holds the alpha deltas of all marked blocks before the first colour delta, so this
  // needs its own pass; merging the two loops would misread the data.
  if (fmt == DDSX_FMT_DXT5)
    for (uint32_t i = 0; i < N && ok; i++)
      if (marked(i))
      {
        if (!read_fully(crd, e, 8))
        {
          ok = false;
          break;
        }
        uint8_t *a = buffer + size_t(i) * bs;
        if (base_fmt == DDSX_FMT_DXT5)
        {
          // Endpoints add modulo 256 (250 + 10 gives 4) and index bits are XORed. For other base
          // formats the eight bytes are stored as they come.
          a[0] = uint8_t(a[0] + e[0]);
          a[1] = uint8_t(a[1] + e[1]);
          for (int k = 2; k < 8; k++)
            a[k] ^= e[k];
        }
        else
          memcpy(a, e, 8);
      }
  for (uint32_t i = 0; i < N && ok; i++)
    if (marked(i))
    {
      if (!read_fully(crd, e, 8))
      {
        ok = false;
        break;
      }
      // The colour half: the whole DXT1 block, the second half otherwise (DXT3 keeps its first).
      uint8_t *c = buffer + size_t(i) * bs + (fmt == DDSX_FMT_DXT1 || fmt == DDSX_FMT_DXT3 ? 0 : 8);
      if (fmt == DDSX_FMT_DXT3)
        c = buffer + size_t(i) * bs;
      uint16_t c0, c1, d0, d1;
      uint32_t idx, didx;
      memcpy(&c0, c, 2), memcpy(&c1, c + 2, 2), memcpy(&idx, c + 4, 4);
      memcpy(&d0, e, 2), memcpy(&d1, e + 2, 2), memcpy(&didx, e + 4, 4);
      // An all-zero delta leaves the colours as they were.
      c0 = add565(c0, d0), c1 = add565(c1, d1), idx ^= didx;
      memcpy(c, &c0, 2), memcpy(c + 2, &c1, 2), memcpy(c + 4, &idx, 4);
    }
  free(mask);
  return ok;
}

void decode_full(uint32_t fmt, uint8_t *dst, int w, int h, const uint8_t *src)
{
  if (fmt == DDSX_FMT_DXT1)
    decode_dxt1(dst, w, h, w * 4, src);
  else if (fmt == DDSX_FMT_DXT3)
    decode_dxt3(dst, w, h, w * 4, src);
  else
    decode_dxt5(dst, w, h, w * 4, src);
}

void decode_half(uint32_t fmt, uint8_t *dst, int w, int h, const uint8_t *src, uint8_t *scratch)
{
  if (fmt == DDSX_FMT_DXT1)
    decode_dxt1_opaque_half(dst, w, h, w * 4, src, scratch);
  else if (fmt == DDSX_FMT_DXT3)
    decode_dxt3_half(dst, w, h, w * 4, src, scratch);
  else
    decode_dxt5_half(dst, w, h, w * 4, src, scratch);
}

// With skip 0 the top level's own blocks become level first without re-encoding, and only the
// smaller levels are compressed here. With skip above 0 every written level comes from the decoded
// image.
bool dxt_load(BaseTexture *t, const uint8_t *base_data, uint32_t base_fmt, const DdsxHeader &hdr, IGenLoad &crd,
  uint32_t fmt, int skip, int first, int count, int mode, GenMipFilter *kaiser)
{
  if (!buffer || count <= 0)
    return false;
  int w = hdr.w, h = hdr.h;
  int bs = block_bytes(fmt);
  size_t top = hdr.getLevelSize(0);
  size_t blocksTop = size_t((w + 3) / 4) * size_t((h + 3) / 4) * size_t(bs);
  bool diff = (hdr.flags & DDSX_DIFF) != 0;
  if (diff && (!base_data || (base_fmt != DDSX_FMT_DXT1 && base_fmt != DDSX_FMT_DXT3 && base_fmt != DDSX_FMT_DXT5) ||
                (w % 4) || (h % 4)))
  {
    logerr("genmip: difference texture %dx%d without a usable base", w, h);
    return false;
  }
  // Where the decoded image goes, and whether it fits at all.
  size_t wh = size_t(w) * size_t(h);
  // Half-size decoding is for tops whose full decode with Kaiser scratch, about 6 * wh bytes,
  // exceeds the buffer. With 24 MiB, 2048x2048 is still decoded in full, while 2048x4096 takes
  // this path and needs 16 MiB + 32 KiB.
  bool half = w > 4 && h > 4 && 6 * wh > buffer_len && w % 4 == 0;
  // The blocks lie at the buffer's start and the image at decodeAt. Between them, half mode keeps
  // 16 * w bytes of decoder scratch; a full Kaiser decode reserves 2 * wh in front, which later
  // serves as filter scratch.
  size_t decodeAt = half     ? round_up(wh, 4096) + round_up(16 * size_t(w), 4096)
                    : kaiser ? round_up(2 * wh, 8192)
                             : round_up(wh, 4096);
  size_t need = decodeAt + (half ? wh : 4 * wh);
  if (top != blocksTop || top > round_up(wh, 4096) || need > buffer_len)
  {
    logerr("genmip: top level %dx%d (%d bytes) does not fit the %dK buffer", w, h, int(top), int(buffer_len >> 10));
    return false;
  }
  FreeOnExit release;
  release.armed = true;
  if (!diff)
  {
    if (!read_fully(crd, buffer, top))
      return false;
    if (kaiser)
    {
      if (!read_kaiser_params(crd, *kaiser))
        return false;
    }
    else
    {
      uint32_t ignored;
      if (!read_word(crd, ignored))
        return false;
    }
  }
  else
  {
    GenMipFilter none;
    GenMipFilter &f = kaiser ? *kaiser : none;
    if (kaiser)
    {
      if (!read_kaiser_params(crd, f))
        return false;
    }
    else
    {
      // In a difference texture the filter words precede the block data, so all three are consumed
      // even without a Kaiser filter; otherwise build_diff_top would take one of them for its
      // count.
      uint32_t words[3];
      if (!read_fully(crd, words, sizeof(words)))
        return false;
    }
    if (!build_diff_top(crd, hdr, fmt, base_data, base_fmt))
      return false;
  }
  // This must run while the finished blocks are still at the buffer's start; Kaiser halving
  // overwrites them.
  if (hdr.flags & DDSX_NEED_SYS_COPY)
    store_tex_sys_copy(t, hdr, buffer);

  unsigned last = last_lock_flags(hdr, true);
  if (skip == 0)
  {
    // Sizes count in blocks here, and partial blocks round up: 6x6 is 2x2 blocks.
    int bw = w / 4 ? w / 4 : 1, bh = h / 4 ? h / 4 : 1;
    if ((w % 4) || (h % 4))
      bw = (w + 3) / 4, bh = (h + 3) / 4;
    if (!write_level(t, first, count == 1 ? last : LOCK_NEXT, buffer, bw * bs, bh))
      return false;
    if (count == 1)
      return true;
  }
  uint8_t *img = buffer + decodeAt;
  if (half)
    decode_half(fmt, img, w, h, buffer, buffer + round_up(wh, 4096));
  else
    decode_full(fmt, img, w, h, buffer);
  // The blocks are decoded by now, so their space can become the filter's scratch.
  if (kaiser)
    kaiser->scratch = buffer;
  auto halve = [&] { kaiser ? halve_kaiser(img, w, h, *kaiser) : halve_box(img, w, h); };
  int halved = 0;
  if (half)
  {
    // The decoder has already done one halving, so it is counted: skip 2 then needs only one more.
    w /= 2, h /= 2;
    halved = 1;
  }
  int kind = dxt_kind(fmt);
  int from = first;
  if (skip > 0)
  {
    for (; halved < skip; halved++)
      halve();
    if (!compress_level(t, first, count == 1 ? last : LOCK_NEXT, kind, img, w, h, mode))
      return false;
  }
  for (int lv = from + 1; lv < first + count; lv++)
  {
    // After a half decode with skip 0 the image already has the size of level first + 1; halving
    // again would put a quarter-size image there.
    if (!(lv == from + 1 && half && skip == 0))
      halve();
    if (!compress_level(t, lv, lv + 1 == first + count ? last : LOCK_NEXT, kind, img, w, h, mode))
      return false;
  }
  return true;
}
} // namespace

// compress_level calls the encoder through this pointer; the default one ignores the mode
// argument.
genmip_block_compressor_t genmip_block_compressor = compress_hook;

size_t genmip_buffer_size() { return buffer ? buffer_len : 0; }

CriticalSection &genmip_lock()
{
  if (!lock_cs)
    lock_cs = new CriticalSection("genmip");
  return *lock_cs;
}

void d3d_genmip_reserve(int size)
{
  logdbg("d3d_genmip_reserve(%d)", size);
  if (size <= 0 && !buffer)
    return;
  // The old mapping goes first whatever the new size is, so the two never take memory together,
  // and its contents are lost.
  if (buffer)
  {
    logdbg("release(%p, %dK)", (void *)buffer, int(buffer_len / 1024));
    munmap(buffer, buffer_len);
    buffer = nullptr;
    buffer_len = 0;
  }
  if (size <= 0)
    return; // the lock stays: a load that races the release finds no buffer and fails
  // This is 24 bytes per s * s: size 1024 maps 16 MiB + 8 MiB, and the retry at 512 needs 6 MiB.
  auto len_for = [](int s) { return round_up(16 * size_t(s) * s, 4096) + round_up(8 * size_t(s) * s, 4096); };
  size_t len = len_for(size);
  void *p = mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED)
  {
    logdbg("not enough memory for gamma corrected textures of size = %d, try = %d", size, size / 2);
    len = len_for(size / 2);
    p = size / 2 > 0 ? mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) : MAP_FAILED;
    if (p == MAP_FAILED)
      VX_FATAL("Not enough memory - needed %dK", int(len / 1024));
  }
  buffer = (uint8_t *)p;
  buffer_len = len;
  genmip_lock();
}

bool genmip_load_rgba_box(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int skip, int first, int count)
{
  return rgba_load(t, hdr, crd, skip, first, count, nullptr);
}

// The filter is also an output: its parameters and coefficients come from the stream, and scratch
// is left pointing into the shared buffer, so it must not be used after that is released.
bool genmip_load_rgba_kaiser(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int skip, int first, int count,
  GenMipFilter &filter)
{
  return rgba_load(t, hdr, crd, skip, first, count, &filter);
}

bool genmip_load_dxt_box(BaseTexture *t, const uint8_t *base_data, uint32_t base_fmt, const DdsxHeader &hdr, IGenLoad &crd,
  uint32_t fmt, int skip, int first, int count, int mode)
{
  return dxt_load(t, base_data, base_fmt, hdr, crd, fmt, skip, first, count, mode, nullptr);
}

bool genmip_load_dxt_kaiser(BaseTexture *t, const uint8_t *base_data, uint32_t base_fmt, const DdsxHeader &hdr,
  IGenLoad &crd, uint32_t fmt, int skip, int first, int count, int mode, GenMipFilter &filter)
{
  return dxt_load(t, base_data, base_fmt, hdr, crd, fmt, skip, first, count, mode, &filter);
}
