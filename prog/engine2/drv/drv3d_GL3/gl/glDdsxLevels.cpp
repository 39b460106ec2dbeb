// What the DDSx loaders share: the level-data reader with its decompressor, the fitting of a
// texture's first level to the driver's size limits, and the split of a header into the two
// qualities a texture keeps.
#include "internal/glTex.h"

#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_texMemMgr.h>
#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_oodleIo.h>
#include <ioSys/vx_zlibIo.h>
#include <ioSys/vx_zstdIo.h>

#include <algorithm>
#include <new>
#include <string.h>

// Reads a texture's stored levels in order through whichever decompressor the header names, and
// decides at which level a texture starts. The reader builds its decoder in place in its own
// storage, hence the size check here, and feeds it through the guarded source. The quality split
// turns skip counts, the bias table and the byte budget into two start levels, and passes each
// through the cap fitting, which moves it until the level suits the driver. The reader goes
// forward only, so an unwanted level must be read past before a later one can be reached.
static_assert(sizeof(ZstdLoadCB) <= 33024 && sizeof(BufferedLzmaLoadCB) <= 33024 && sizeof(BufferedZlibLoadCB) <= 33024 &&
                sizeof(OodleLoadCB) <= 33024,
  "the level-data reader holds any of its decompressors");

void DdsxLevelDataReader::GuardedSource::read(void *ptr, int size)
{
  // Only a decoder's own header reads come here; what is missing reads as zeros and the
  // decoder fails on it.
  uint8_t *p = (uint8_t *)ptr;
  int got = 0;
  while (got < size)
  {
    int n = src.tryRead(p + got, size - got);
    if (n <= 0)
      break;
    got += n;
  }
  if (got < size)
    memset(p + got, 0, size_t(size - got));
}

// Moves forward by reading into a scratch buffer, since the source is only ever read here. A zero
// or negative offset does nothing, and a source that ends early ends the seek without an error.
void DdsxLevelDataReader::GuardedSource::seekRel(int rel_ofs)
{
  uint8_t buf[4096];
  while (rel_ofs > 0)
  {
    int n = src.tryRead(buf, rel_ofs < int(sizeof(buf)) ? rel_ofs : int(sizeof(buf)));
    if (n <= 0)
      return;
    rel_ofs -= n;
  }
}

DdsxLevelDataReader::DdsxLevelDataReader(IGenLoad &source_stream, const DdsxHeader &hdr) :
  strm(&source_stream), guarded(source_stream)
{
  IGenLoad &source = guarded;
  // A packed size the codecs would read as "unknown" is bad data here: the header names it.
  int packed = hdr.packedSz > uint32_t(COMPRESSED_SIZE_UNKNOWN_ABOVE) ? COMPRESSED_SIZE_UNKNOWN_ABOVE : int(hdr.packedSz);
  switch (hdr.packer())
  {
    case DDSX_PACK_ZSTD:
    {
      auto *d = new (storage) ZstdLoadCB(source, packed);
      d->setQuietErrors(true);
      decoder = d;
      break;
    }
    case DDSX_PACK_LZMA:
    {
      auto *d = new (storage) BufferedLzmaLoadCB(source, packed);
      d->setQuietErrors(true);
      decoder = d;
      break;
    }
    case DDSX_PACK_OODLE: decoder = new (storage) OodleLoadCB(source, packed, int(hdr.memSz)); break;
    case DDSX_PACK_ZLIB:
    {
      auto *d = new (storage) BufferedZlibLoadCB(source, packed);
      d->setQuietErrors(true);
      decoder = d;
      break;
    }
    // With no decoder, strm stays on the caller's own stream, so the levels are read as stored and
    // without the zero filling of the guarded source.
    default: break;
  }
  if (decoder)
    strm = decoder;
}

DdsxLevelDataReader::~DdsxLevelDataReader()
{
  // The decoder was made with placement new, so its destructor is run by hand and nothing is
  // freed.
  if (decoder)
    decoder->~IGenLoad();
}

// Loops because one tryRead may return less than asked. On false, the bytes read so far are
// already in ptr and gone from the stream.
bool DdsxLevelDataReader::readFully(void *ptr, int size)
{
  uint8_t *p = (uint8_t *)ptr;
  while (size > 0)
  {
    int got = strm->tryRead(p, size);
    if (got <= 0)
      return false;
    p += got;
    size -= got;
  }
  return size == 0;
}

bool DdsxLevelDataReader::skip(int size)
{
  uint8_t buf[4096];
  while (size > 0)
  {
    int n = size < int(sizeof(buf)) ? size : int(sizeof(buf));
    if (!readFully(buf, n))
      return false;
    size -= n;
  }
  return true;
}

DdsxTexLimits ddsx_driver_limits()
{
  // A limit gl_info gives as zero leaves the structure's own default in place.
  DdsxTexLimits l;
  if (gl_info.maxTextureSize > 0)
    l.maxWidth = l.maxHeight = gl_info.maxTextureSize;
  if (gl_info.maxCubeTextureSize > 0)
    l.maxCubeSize = gl_info.maxCubeTextureSize;
  if (gl_info.max3dTextureSize > 0)
    l.maxVolSize = gl_info.max3dTextureSize;
  return l;
}

// Moves start to a larger level while it is below the minimum, then to a smaller one while it is
// above the maximum, so the maximum wins. With 2048x1024, 12 levels, minimum 4 and maximum 1024,
// start 10 (2x1) becomes 8 (8x4), and start 0 becomes 1 (1024x512, 11 levels left). The search
// stops at the last stored level even if that is still too large, so the caller has to check the
// result.
int fit_ddsx_levels_to_caps(DdsxLevelFit &fit, const DdsxHeader &hdr, int start, const DdsxTexLimits &lim)
{
  int L = hdr.levels > 0 ? hdr.levels : 1;
  start = std::clamp(start, 0, L - 1);
  auto side = [](int v, int l) { return l > 30 || !(v >> l) ? 1 : v >> l; };
  int w = 0, h = 0, d = 1;
  if (hdr.isVolume())
  {
    int mn = std::max(lim.minVolSize, 4), mx = lim.maxVolSize;
    while (start > 0 && (side(hdr.w, start) < mn || side(hdr.h, start) < mn || side(hdr.depth, start) < mn))
      start--;
    while (start + 1 < L && (side(hdr.w, start) > mx || side(hdr.h, start) > mx || side(hdr.depth, start) > mx))
      start++;
    w = side(hdr.w, start), h = side(hdr.h, start), d = side(hdr.depth, start);
  }
  else if (hdr.isCube())
  {
    int mn = std::max(lim.minCubeSize, 4);
    while (side(hdr.w, start) < mn && start > 0)
      start--;
    while (start + 1 < L && side(hdr.w, start) > lim.maxCubeSize)
      start++;
    w = h = side(hdr.w, start);
  }
  else
  {
    int mnw = std::max(lim.minWidth, 4), mnh = std::max(lim.minHeight, 4);
    while (start > 0 && (side(hdr.w, start) < mnw || side(hdr.h, start) < mnh))
      start--;
    while (start + 1 < L && (side(hdr.w, start) > lim.maxWidth || side(hdr.h, start) > lim.maxHeight))
      start++;
    w = side(hdr.w, start), h = side(hdr.h, start);
    // Array slices do not halve from level to level, unlike the depth of a volume.
    d = hdr.isArray() ? hdr.depth : 1;
  }
  fit.w = uint16_t(w), fit.h = uint16_t(h), fit.d = uint16_t(d), fit.levels = uint16_t(L - start);
  return start;
}

namespace
{
// Bytes of levels from..last with their slices or faces.
uint64_t chain_bytes_from(const DdsxHeader &hdr, int from)
{
  uint64_t sum = 0;
  for (int l = from; l < hdr.levels; l++)
    sum += hdr.getLevelBytesAllSlices(l);
  return sum;
}
} // namespace

// Index 1 of the result starts at the level the quality asks for; index 0 may start at a smaller
// one. A levels of zero or less comes back as the count left after the skip: 10 levels with 3
// skipped give 7.
DdsxQualitySplit split_ddsx_quality(const DdsxHeader &hdr, int quality, int &levels, const DdsxTexLimits &limits)
{
  DdsxQualitySplit s;
  int L = hdr.levels > 0 ? hdr.levels : 1;
  int a = hdr.skipLevels(quality), b;
  if (hdr.flags & DDSX_HQ_PART)
  {
    if (levels <= 0)
      levels = L - a;
    b = a;
  }
  else
  {
    b = std::min(a, L - 1);
    if (levels <= 0 || levels > L - b)
      levels = L - b;
  }

  int c = 0;
  int g = hdr.uQmip();
  // The table holds three entries for each group, one per quality: group 2 with quality 1 reads
  // entry 4, and needs a table of at least 6.
  if (quality >= 0 && quality <= 2 && g >= 1 && int64_t(g) * 3 <= tex_bias_table.size())
    c = tex_bias_table[(g - 1) * 3 + std::min(quality, 2)];
  c += b;

  int n2 = hdr.lQmip(), d;
  if (!tex_lq_limits.splitBQ || c >= n2)
  {
    if (tex_lq_limits.splitBQforDiffTex)
    {
      d = n2;
      if (c >= n2 || !(hdr.flags & (DDSX_NEED_SYS_COPY | DDSX_DIFF)))
        d = std::min(c, L - 1);
    }
    else
      d = std::min(c, L - 1);
  }
  else
    d = n2;
  d = std::clamp(d, 0, L - 1);

  uint64_t budget = tex_lq_limits.maxSizeBytes;
  if (quality == 0 || quality == 1)
    budget = std::max<uint64_t>(budget, 0x800000);
  // Drops top levels until the rest fits the budget, but keeps the last level whatever its size.
  while (d + 1 < L && chain_bytes_from(hdr, d) > budget)
    d++;

  s.start[0] = fit_ddsx_levels_to_caps(s.fit[0], hdr, d, limits);
  s.start[1] = fit_ddsx_levels_to_caps(s.fit[1], hdr, std::max(b, 0), limits);
  // Sizes are rounded up to whole 4 KB pages: 4097 bytes count as 8 KB.
  for (int q = 0; q < 2; q++)
    s.sizeKB[q] = uint32_t((chain_bytes_from(hdr, s.start[q]) + 4095) / 4096 * 4);
  return s;
}
