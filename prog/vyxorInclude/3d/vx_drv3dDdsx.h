#pragma once
// DDSx textures in the render driver: allocating a texture that fits a DDSx header, choosing
// the levels each quality keeps, loading level data (stored or packed) into it, the system
// copy and base pairing of difference textures, and the level-data reader and level fitting
// the loaders share.
//
// Qualities: the loaders' quality argument is the texture quality setting (0 high, 1 medium,
// 2 low, 3 ultralow); a texture keeps two quality descriptions, 0 (low) and 1 (high), and
// loads its target one. Data never ends the process: bad, short or unpackable data gives a
// driver error (d3d::get_last_error) and false or null.
#include <3d/vx_baseTexture.h>
#include <3d/vx_ddsxTex.h>
#include <ioSys/vx_genIo.h>

#include <stddef.h>
#include <stdint.h>

namespace d3d
{
// Reads the 32-byte header from crd ("expected ddsx format" at level 3 and null when it is
// short or not DDSx), allocates the texture (no stub) and loads its data; null on failure.
BaseTexture *create_ddsx_tex(IGenLoad &crd, uint32_t flags, int quality, int levels, const char *name,
  BaseTexture *base = nullptr);
// A texture of the header's kind (cube, volume, array, else 2D) without data. flags: the
// creation flags (low 24 bits); levels 0: the header's. stub_index >= 0: the texture shows
// that stub (0 its kind's default) until data is loaded.
BaseTexture *alloc_ddsx_tex(const DdsxHeader &hdr, uint32_t flags, int quality, int levels, const char *name,
  BaseTexture *base, int stub_index);
// Loads the texture's target quality from crd (positioned after the header).
bool load_ddsx_tex_data(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int quality);
// DDSx data in memory; plain DDS data is refused ("DDS textures unsupported").
BaseTexture *create_tex_from_dds(const void *data, int size, uint32_t flags, int levels, int quality, const char *name);

// The system copy of a texture (its DDSx header with 1 level, then the top level).
struct TexSysCopy
{
  const void *data = nullptr;
  int size = 0;
};
TexSysCopy get_tex_sys_copy(BaseTexture *t);
// The paired base of a difference texture: null, the pending mark (non-null, below 256) or
// the base. set_base_tex only changes textures allocated with a base.
BaseTexture *get_base_tex(BaseTexture *t);
void set_base_tex(BaseTexture *t, BaseTexture *base);
inline bool is_base_tex_pending(const BaseTexture *b) { return b && uintptr_t(b) < 256; }
} // namespace d3d

// The driver's size limits that DDSx levels are fitted to ("min" values below 4 count as 4).
struct DdsxTexLimits
{
  int minWidth = 1, minHeight = 1, maxWidth = 16384, maxHeight = 16384;
  int minCubeSize = 1, maxCubeSize = 16384;
  int minVolSize = 1, maxVolSize = 2048;
};
// The limits of the running driver (from the GL context).
DdsxTexLimits ddsx_driver_limits();

// One quality of a DDSx texture: its size and level count after fitting.
struct DdsxLevelFit
{
  uint16_t w = 0, h = 0, d = 0, levels = 0;
};
// Moves start to the first level within the limits (larger while too small, smaller while too
// large, never past the ends) and fills fit; returns that level.
int fit_ddsx_levels_to_caps(DdsxLevelFit &fit, const DdsxHeader &hdr, int start, const DdsxTexLimits &limits);

// What a texture keeps at its two qualities (0 low, 1 high): start level, fitted size, bytes
// (KB, 4 KB pages).
struct DdsxQualitySplit
{
  int start[2] = {0, 0};
  DdsxLevelFit fit[2];
  uint32_t sizeKB[2] = {0, 0};
};
// The split of the header at a texture quality (0..3) by the texture-streaming settings
// (lqTexMaxSizeKB, lqIsSplitBQ, lqIsSplitBQforDiffTex and the bias table); levels in and out
// (0 or less, or more than the header allows: all of them).
DdsxQualitySplit split_ddsx_quality(const DdsxHeader &hdr, int quality, int &levels, const DdsxTexLimits &limits);

// Puts the decompressor the header's packer names between a stream and the level data.
// Read through stream(): it is the source itself for stored data. Bad packed data makes reads
// come back short (with a logged error), never the fatal path.
class DdsxLevelDataReader
{
public:
  DdsxLevelDataReader(IGenLoad &source, const DdsxHeader &hdr);
  ~DdsxLevelDataReader();
  DdsxLevelDataReader(const DdsxLevelDataReader &) = delete;
  DdsxLevelDataReader &operator=(const DdsxLevelDataReader &) = delete;

  IGenLoad &stream() { return *strm; }
  // Reads exactly size bytes; false when the data ends first or cannot be unpacked.
  bool readFully(void *ptr, int size);
  // Skips size bytes; false as readFully.
  bool skip(int size);

private:
  // The decompressors read the source through this: it never seeks backwards or past the
  // data's end, so a packed size larger than the data is a short read, not the fatal path.
  class GuardedSource final : public IGenLoad
  {
  public:
    explicit GuardedSource(IGenLoad &s) : src(s) {}
    bool finishReading() override { return true; }
    void read(void *ptr, int size) override;
    int tryRead(void *ptr, int size) override { return src.tryRead(ptr, size); }
    int tell() override { return 0; }
    void seekTo(int) override {}
    void seekRel(int rel_ofs) override;
    const char *getTargetName() override { return src.getTargetName(); }
    int beginBlock(unsigned * = nullptr) override { return 0; }
    void endBlock() override {}
    int getBlockLength() override { return 0; }
    int getBlockRest() override { return 0; }
    int getBlockLevel() override { return 0; }

  private:
    IGenLoad &src;
  };

  IGenLoad *strm;
  IGenLoad *decoder = nullptr;
  GuardedSource guarded;
  alignas(16) unsigned char storage[33024];
};
