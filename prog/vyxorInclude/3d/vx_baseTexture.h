#pragma once
// The engine's texture: what the render driver gives out for 2D, cube, volume and array
// textures, with the format word, creation, lock, sampler and residency values its callers use.
//
// Format word: bits 24 to 29 the format code (TEXFMT_*), the low 24 bits creation flags
// (TEXCF_*). A format the driver cannot store makes creation fail ("tex format %08x
// unsupported", then "unknown format") and gives null.
//
// Threads: textures are created, filled and destroyed on a thread with a GL context current
// (the main thread, or a worker holding a shared context through driver command 20).
#include <3d/vx_d3dResource.h>
#include <math/vx_color.h>

#include <stdint.h>

class IGenLoad;
struct DdsxHeader;

// Format codes, already in bits 24 to 29.
inline constexpr uint32_t TEXFMT_A8R8G8B8 = 0x00000000u;
inline constexpr uint32_t TEXFMT_A2R10G10B10 = 0x01000000u;
inline constexpr uint32_t TEXFMT_A2B10G10R10 = 0x02000000u;
inline constexpr uint32_t TEXFMT_A16B16G16R16 = 0x03000000u;
inline constexpr uint32_t TEXFMT_A16B16G16R16F = 0x04000000u;
inline constexpr uint32_t TEXFMT_A32B32G32R32F = 0x05000000u;
inline constexpr uint32_t TEXFMT_G16R16 = 0x06000000u;
inline constexpr uint32_t TEXFMT_G16R16F = 0x07000000u;
inline constexpr uint32_t TEXFMT_G32R32F = 0x08000000u;
inline constexpr uint32_t TEXFMT_R16F = 0x09000000u;
inline constexpr uint32_t TEXFMT_R32F = 0x0A000000u;
inline constexpr uint32_t TEXFMT_DXT1 = 0x0B000000u;
inline constexpr uint32_t TEXFMT_DXT3 = 0x0C000000u;
inline constexpr uint32_t TEXFMT_DXT5 = 0x0D000000u;
inline constexpr uint32_t TEXFMT_R32G32UI = 0x0E000000u;
inline constexpr uint32_t TEXFMT_V16U16 = 0x0F000000u;
inline constexpr uint32_t TEXFMT_L16 = 0x10000000u;
inline constexpr uint32_t TEXFMT_A8 = 0x11000000u;
inline constexpr uint32_t TEXFMT_L8 = 0x12000000u;
inline constexpr uint32_t TEXFMT_A1R5G5B5 = 0x13000000u;
inline constexpr uint32_t TEXFMT_A4R4G4B4 = 0x14000000u;
inline constexpr uint32_t TEXFMT_R5G6B5 = 0x15000000u;
inline constexpr uint32_t TEXFMT_A8L8 = 0x16000000u;
inline constexpr uint32_t TEXFMT_A16B16G16R16S = 0x17000000u;
inline constexpr uint32_t TEXFMT_A16B16G16R16UI = 0x18000000u;
inline constexpr uint32_t TEXFMT_A32B32G32R32UI = 0x19000000u;
inline constexpr uint32_t TEXFMT_ATI1N = 0x1A000000u;
inline constexpr uint32_t TEXFMT_ATI2N = 0x1B000000u;
inline constexpr uint32_t TEXFMT_R11G11B10F = 0x1E000000u;
inline constexpr uint32_t TEXFMT_R8G8 = 0x1F000000u;
inline constexpr uint32_t TEXFMT_BC6H = 0x20000000u;    // refused by this driver
inline constexpr uint32_t TEXFMT_BC7 = 0x21000000u;     // no GL storage here: BC7 data is loaded as DXT5
inline constexpr uint32_t TEXFMT_DEPTH24 = 0x22000000u; // D24S8
inline constexpr uint32_t TEXFMT_DEPTH16 = 0x23000000u;
inline constexpr uint32_t TEXFMT_DEPTH32 = 0x24000000u; // D32F
inline constexpr uint32_t TEXFMT_DEPTH32_S8 = 0x25000000u;
inline constexpr uint32_t TEXFMT_MASK = 0x3F000000u;

// Creation flags (the low 24 bits of the format word).
inline constexpr uint32_t TEXCF_RTARGET = 0x000001u;      // storage at creation; may be a colour or depth target
inline constexpr uint32_t TEXCF_DYNAMIC = 0x000100u;      // never immutable storage
inline constexpr uint32_t TEXCF_USE_ZBUF = 0x001000u;     // with TEXCF_RTARGET: the shared depth buffer covers it
inline constexpr uint32_t TEXCF_GENERATEMIPS = 0x004000u; // an unlock of level 0 regenerates the chain
inline constexpr uint32_t TEXCF_SRGBWRITE = 0x200000u;
inline constexpr uint32_t TEXCF_SRGBREAD = 0x400000u;

// Lock flags.
inline constexpr unsigned TEXLOCK_READ = 0x01u;
inline constexpr unsigned TEXLOCK_WRITE = 0x02u;
inline constexpr unsigned TEXLOCK_READWRITE = 0x03u;
inline constexpr unsigned TEXLOCK_WHOLE_CHAIN = 0x10u;      // every level back to back, level 0 first
inline constexpr unsigned TEXLOCK_WHOLE_CHAIN_KEPT = 0x40u; // as above; the unlock keeps the buffer, never regenerates
inline constexpr unsigned TEXLOCK_DEFERRED = 0x80u;         // no read; the unlock uploads nothing and keeps the buffer

// Sampler codes.
enum
{
  TEXADDR_WRAP = 1,
  TEXADDR_MIRROR = 2,
  TEXADDR_CLAMP = 3,
  TEXADDR_BORDER = 4,
  TEXADDR_MIRRORONCE = 5,

  TEXFILTER_DEFAULT = 0,
  TEXFILTER_POINT = 1,
  TEXFILTER_SMOOTH = 2,
  TEXFILTER_BEST = 3,
  TEXFILTER_COMPARE = 4,
  TEXFILTER_NONE = 5,

  TEXMIPMAP_DEFAULT = 0,
  TEXMIPMAP_NONE = 1,
  TEXMIPMAP_POINT = 2,
  TEXMIPMAP_LINEAR = 3,
};

// What getinfo, getinfoCube and getinfoBox fill.
struct TextureInfo
{
  uint16_t w = 0, h = 0; // the level's size (each at least 1); a cube's edge in both
  uint16_t d = 0;        // depth or slice count (not reduced by the level); 1 otherwise
  uint32_t cflg = 0;     // the format word the texture was created with
};

class BaseTexture : public D3dResource
{
public:
  // What setReloadCallback would keep; the GL textures refuse it (the caller deletes it).
  struct IReloadData
  {
    virtual ~IReloadData() = default;
    virtual void reloadD3dRes(BaseTexture *t) = 0;
    virtual void destroySelf() = 0;
  };
  virtual bool setReloadCallback(IReloadData *) { return false; }

  // Copies with GL: the whole chain from level 0 (2D, cube, array; the volume answers false).
  virtual bool generateMips() = 0;
  // The whole of src (level 0) into level 0 at (0, 0).
  virtual bool update(BaseTexture *src) = 0;
  // A width x height region of src's level at (sx, sy) into this texture's level at (dx, dy);
  // dz picks the face of a cube destination; depth is unused. Pixels outside stay.
  virtual bool updateSubRegion(BaseTexture *src, int src_level, int sx, int sy, int sz, int width, int height, int depth,
    int dst_level, int dx, int dy, int dz) = 0;
  virtual int level_count() const = 0;

  // Sampler state (codes above); each returns true unless the texture cannot take it.
  virtual int texaddr(int mode) = 0;
  virtual int texaddru(int mode) = 0;
  virtual int texaddrv(int mode) = 0;
  virtual int texaddrw(int mode) = 0;
  virtual int texbordercolor(E3DCOLOR c) = 0;
  virtual int texfilter(int mode) = 0;
  virtual int texmipmap(int mode) = 0;
  virtual int setLodBias(float) { return 0; } // not supported: false
  // Usable levels: a negative base means 0, a negative or too large maximum the last level.
  virtual int texmiplevel(int base, int maximum) = 0;
  // Kept at most at the context's maximum anisotropy.
  virtual int setAnisotropy(int level) = 0;

  // The managed texture id (-1 for none) and the residency record of the texture manager.
  virtual void setTID(int id) = 0;
  virtual int getTID() const = 0;
  // q >= 0: the target quality becomes q; returns the new residency flags. q < 0 on a texture
  // that does not own its data drops its GL texture for its stub; returns the GL name shown.
  virtual int setTargetQuality(int q) = 0;
  virtual int getTargetQuality() const = 0;
  virtual int getCurrentQuality() const = 0; // -1 while nothing is loaded
  // -1: 0 for a streamed texture; -2: the current size; 0, 1: that quality's size. A texture
  // that owns its data answers its whole size whatever q.
  virtual int getQualitySizeKB(int q) const = 0;
  virtual uint32_t getLastUsedFrame() const = 0;
  virtual void markUsed() = 0;

  // The name given at creation; a name longer than 128 characters is kept as "*" and its last
  // 126 characters.
  virtual const char *getTexName() const = 0;

  // DDSx data into the texture (2D: loadDDSx; array: loadDDSxSlice); false elsewhere.
  virtual bool loadDDSx(IGenLoad &, int levels, int start_level)
  {
    (void)levels, (void)start_level;
    return false;
  }
  virtual bool loadDDSxSlice(int slice, const DdsxHeader &, IGenLoad &, int quality)
  {
    (void)slice, (void)quality;
    return false;
  }

  // Locks (TEXLOCK_*). The level is clamped to the last one. A null data pointer on a render
  // target starts an asynchronous read-back; the next lock with a pointer maps its result.
  virtual bool lockimg(void **data, int &stride, int level, unsigned flags) = 0;
  virtual bool lockimgFace(void **data, int &stride, int face, int level, unsigned flags) = 0; // cube, read only
  virtual bool unlockimg() = 0;
  virtual bool lockbox(void **data, int &row_pitch, int &slice_pitch, int level, unsigned flags) = 0; // volume
  virtual bool unlockbox() = 0;

  virtual bool getinfo(TextureInfo &info, int level = 0) const = 0;     // 2D
  virtual bool getinfoCube(TextureInfo &info, int level = 0) const = 0; // cube
  virtual bool getinfoBox(TextureInfo &info, int level = 0) const = 0;  // volume, array

  virtual BaseTexture *getTexBase() { return this; }
};
