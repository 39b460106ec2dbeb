#pragma once
// The GL side of the driver's textures: the format table, the texture objects with their GL
// state, the per-context binding records and the texture layer's internal operations. The
// texture manager's loaders (DDSx, mip generation) and the render-target layer of the driver
// work on these.
#include <3d/vx_baseTexture.h>
#include <3d/vx_glApi.h>

#include "internal/pixelFormats.h"

#include <stdint.h>

class CriticalSection;

namespace drv3d_gl3
{
// Pixel-format codes the texture formats map to and the descriptor flags: the state layer's
// (internal/pixelFormats.h).
using drv3d_gl::pixfmt::PIXFMT_A16B16G16R16;
using drv3d_gl::pixfmt::PIXFMT_A16B16G16R16F;
using drv3d_gl::pixfmt::PIXFMT_A16B16G16R16S;
using drv3d_gl::pixfmt::PIXFMT_A16B16G16R16UI;
using drv3d_gl::pixfmt::PIXFMT_A1R5G5B5;
using drv3d_gl::pixfmt::PIXFMT_A2B10G10R10;
using drv3d_gl::pixfmt::PIXFMT_A2R10G10B10;
using drv3d_gl::pixfmt::PIXFMT_A32B32G32R32F;
using drv3d_gl::pixfmt::PIXFMT_A32B32G32R32UI;
using drv3d_gl::pixfmt::PIXFMT_A4R4G4B4;
using drv3d_gl::pixfmt::PIXFMT_A8;
using drv3d_gl::pixfmt::PIXFMT_A8L8;
using drv3d_gl::pixfmt::PIXFMT_A8R8G8B8;
using drv3d_gl::pixfmt::PIXFMT_ATI1N;
using drv3d_gl::pixfmt::PIXFMT_ATI2N;
using drv3d_gl::pixfmt::PIXFMT_BC7;
using drv3d_gl::pixfmt::PIXFMT_D16;
using drv3d_gl::pixfmt::PIXFMT_D24S8;
using drv3d_gl::pixfmt::PIXFMT_D32F_LOCKABLE;
using drv3d_gl::pixfmt::PIXFMT_D32FS8;
using drv3d_gl::pixfmt::PIXFMT_DXT1;
using drv3d_gl::pixfmt::PIXFMT_DXT3;
using drv3d_gl::pixfmt::PIXFMT_DXT5;
using drv3d_gl::pixfmt::PIXFMT_G16R16;
using drv3d_gl::pixfmt::PIXFMT_G16R16F;
using drv3d_gl::pixfmt::PIXFMT_G32R32F;
using drv3d_gl::pixfmt::PIXFMT_L16;
using drv3d_gl::pixfmt::PIXFMT_L8;
using drv3d_gl::pixfmt::PIXFMT_R11G11B10F;
using drv3d_gl::pixfmt::PIXFMT_R16F;
using drv3d_gl::pixfmt::PIXFMT_R32F;
using drv3d_gl::pixfmt::PIXFMT_R32G32UI;
using drv3d_gl::pixfmt::PIXFMT_R5G6B5;
using drv3d_gl::pixfmt::PIXFMT_R8G8;
using drv3d_gl::pixfmt::PIXFMT_UNKNOWN;
using drv3d_gl::pixfmt::PIXFMT_V16U16;

using drv3d_gl::FMT_BLENDING;
using drv3d_gl::FMT_COMPRESSED;
using drv3d_gl::FMT_DEPTH;
using drv3d_gl::FMT_FBO_ATTACHABLE;
using drv3d_gl::FMT_FILTERING;
using drv3d_gl::FMT_FOURCC;
using drv3d_gl::FMT_RENDERTARGET;
using drv3d_gl::FMT_STENCIL;

struct TexFormatDesc
{
  uint32_t pixfmt;
  const char *name;
  GLenum internalFormat, srgbInternalFormat, rtInternalFormat, format, type;
  int bytesPerPixel;
  int blockW, blockH, blockBytes; // 0 for plain formats
  uint32_t flags;

  bool compressed() const { return (flags & FMT_COMPRESSED) != 0; }
  // Level byte size and row pitch by the driver's size rules.
  int levelSize(int w, int h) const;
  int rowPitch(int w) const;
};

// The format code (bits 24-29 of the word) to its pixel format; refused codes log "tex format
// %08x unsupported" and give PIXFMT_UNKNOWN.
uint32_t tex_format_to_pixfmt(uint32_t format_word);
// The descriptor of a pixel format (the empty one of PIXFMT_UNKNOWN for others).
const TexFormatDesc &get_tex_format_desc(uint32_t pixfmt);
const char *tex_pixfmt_name(uint32_t pixfmt);
// Takes each format's GL formats, sizes and flags (with the framebuffer check's renderable,
// render-target and blending results) from the pixel format table (start-up, after the table
// is built).
void sync_tex_formats();
bool is_depth_pixfmt(uint32_t pixfmt);
bool is_stencil_pixfmt(uint32_t pixfmt);
// GL internal format of a format word (0 when it has none).
GLenum get_gl_internal_format(uint32_t format_word);

// Descriptor flag word.
inline constexpr uint32_t DESC_MIP_FILTER_MASK = 0x0000000F;
inline constexpr uint32_t DESC_TEX_FILTER_MASK = 0x000000F0;
inline constexpr uint32_t DESC_RTARGET = 0x00000100;
inline constexpr uint32_t DESC_DEPTH = 0x00000200;
inline constexpr uint32_t DESC_STENCIL = 0x00000400;
inline constexpr uint32_t DESC_SEND_ALL = 0x00001000;
inline constexpr uint32_t DESC_ALLOCATED = 0x00002000;
inline constexpr uint32_t DESC_BASE_LEVEL_SHIFT = 14;
inline constexpr uint32_t DESC_MAX_LEVEL_SHIFT = 18;

// Sampler parameter bits.
inline constexpr unsigned SMP_WRAP_S = 0x001;
inline constexpr unsigned SMP_WRAP_T = 0x002;
inline constexpr unsigned SMP_MAG = 0x004;
inline constexpr unsigned SMP_MIN = 0x008;
inline constexpr unsigned SMP_MAX_LEVEL = 0x010;
inline constexpr unsigned SMP_COMPARE = 0x020;
inline constexpr unsigned SMP_ANISO = 0x040;
inline constexpr unsigned SMP_WRAP_R = 0x080;
inline constexpr unsigned SMP_BORDER = 0x100;
inline constexpr unsigned SMP_BASE_LEVEL = 0x200;
inline constexpr unsigned SMP_ALL = 0x3FF;

// Lock flags kept with the texture beyond the public ones.
inline constexpr unsigned LOCK_READBACK_PENDING = 0x100000u;
inline constexpr unsigned LOCK_READBACK_MAPPED = 0x200000u;

// The texture-memory manager's record of a texture.
struct ResidencyRecord
{
  uint32_t lastUsedFrame = 0;
  uint16_t flags = 0xFF11; // target quality 1, current quality 1, no stub, owns its data
  uint16_t startLevel0 = 0;
  uint32_t sizeKB[2] = {0, 0};
  uint32_t currentKB = 0;
  struct QualityDesc
  {
    uint16_t w = 0, h = 0, d = 0, levels = 0;
  } quality[2];
  int32_t tidStored = 0; // the id XOR TID_GUARD

  static constexpr int32_t TID_GUARD = 0x5A17C3E9;
  static constexpr uint16_t OWNS_DATA = 0x8000;
  static constexpr uint32_t LOADING_FRAME = 0x3fffffff;

  int targetQuality() const { return int(int8_t(uint8_t(flags << 4)) >> 4); }
  int currentQuality() const { return int(int8_t(uint8_t(flags & 0xF0)) >> 4); }
  int stubIndex() const { return (flags >> 8) & 0x7F; }
  bool ownsData() const { return (flags & OWNS_DATA) != 0; }
  int tid() const { return tidStored ^ TID_GUARD; }
  void setTid(int id) { tidStored = id ^ TID_GUARD; }
};

// The GL state every driver texture has. The driver keeps BaseTex pointers and goes back to the
// engine's view with asTexture().
class BaseTex
{
public:
  virtual BaseTexture *asTexture() = 0;

  GLenum target = 0;
  GLuint glName = 0;
  uint32_t descFlags = DESC_SEND_ALL;
  uint16_t addrU = GL_REPEAT, addrV = GL_REPEAT, addrW = GL_REPEAT;
  uint16_t magFilter = GL_LINEAR, minFilter = GL_LINEAR;
  uint32_t borderColor = 0;
  uint32_t pixfmt = PIXFMT_UNKNOWN;
  uint16_t width = 0, height = 0;
  uint32_t cflg = 0;
  uint8_t anisotropy = 0;
  uint8_t levels = 0;
  uint16_t depth = 1; // depth or slice count

  BaseTex *next = nullptr, *prev = nullptr;
  char name[128] = {};

  int lockedLevel = -1;
  unsigned lockFlags = 0;
  uint8_t *lockBuf = nullptr;
  int lockBufSize = 0;
  int lockBufCap = 0; // bytes allocated (at least lockBufSize)

  uint8_t *sysCopy = nullptr;
  int sysCopySize = 0;
  uintptr_t baseTexRef = 0; // the paired base texture of a difference texture (DDSx loader)

  ResidencyRecord res;

  virtual ~BaseTex();

  const TexFormatDesc &fmt() const { return get_tex_format_desc(pixfmt); }
  bool isRenderTarget() const { return (descFlags & DESC_RTARGET) != 0; }
  bool isAllocated() const { return (descFlags & DESC_ALLOCATED) != 0; }
  bool isCube() const { return target == GL_TEXTURE_CUBE_MAP; }
  int mipMode() const { return int(descFlags & DESC_MIP_FILTER_MASK); }
  int filterMode() const { return int((descFlags & DESC_TEX_FILTER_MASK) >> 4); }
  int baseLevel() const { return int((descFlags >> DESC_BASE_LEVEL_SHIFT) & 0xF); }
  int maxLevel() const { return int((descFlags >> DESC_MAX_LEVEL_SHIFT) & 0xF); }
  void setBaseLevel(int l)
  {
    descFlags = (descFlags & ~(0xFu << DESC_BASE_LEVEL_SHIFT)) | (uint32_t(l & 0xF) << DESC_BASE_LEVEL_SHIFT);
  }
  void setMaxLevel(int l)
  {
    descFlags = (descFlags & ~(0xFu << DESC_MAX_LEVEL_SHIFT)) | (uint32_t(l & 0xF) << DESC_MAX_LEVEL_SHIFT);
  }
  // The internal format this texture uses (sRGB when asked for and allowed).
  GLenum internalFormat() const;
  bool usesSrgb() const;
  int levelWidth(int l) const { return width >> l ? width >> l : 1; }
  int levelHeight(int l) const { return height >> l ? height >> l : 1; }
  int levelDepth(int l) const { return depth >> l ? depth >> l : 1; }
  // Bytes of one slice (face) of a level.
  int levelSize(int l) const { return fmt().levelSize(levelWidth(l), levelHeight(l)); }
  // Bytes a level takes in whole-chain locks (volumes: every slice of the level).
  int chainLevelSize(int l) const;
  int chainOffset(int l) const;
  int chainSize() const { return chainOffset(levels); }
  void setName(const char *n);
  void freeLockBuf();
  bool sizeLockBuf(int size);
};

class TexBase;
class Tex;
class CubeTex;
class VolTex;
class ArrTex;

// The GL view of an engine texture (null for null or a resource that is not a texture).
BaseTex *get_tex_gl(BaseTexture *t);
BaseTex *get_tex_gl(D3dResource *r);

// The texture-state lock: the texture list and the binding tables.
CriticalSection &tex_state_lock();
BaseTex *tex_list_head();
int tex_list_count();

// Creation pieces the DDSx loader shares.
// A new object of a texture kind (RES3D_TEX .. RES3D_ARRTEX), linked into the texture list, with
// the name stored and the residency record of a new texture; no GL name yet. Null for other kinds.
TexBase *new_tex_object(int restype, const char *name);
void tex_link(BaseTex *t);
void tex_unlink(BaseTex *t);
// The GL texture of t is about to go: hooks, framebuffers of render targets, glDeleteTextures.
void tex_delete_gl_name(BaseTex *t, GLuint name);
// False (with the driver error) when GL refused the storage.
bool allocate_tex_space(BaseTex *t, bool immutable_allowed, const char *name);
// Sums of level sizes: from first to the last level, times depth (and 6 for cubes in ressize).
int levels_size_from(const BaseTex *t, int first);
int tex_ressize(const BaseTex *t);
int kb_pages(int bytes); // rounded up to 4 KB pages, in KB
// Levels for "levels 0" (full chain) and the block-format limit of a given count.
int full_chain_levels(int w, int h, bool rt_or_plain);

// Sampler state and bindings.
void send_sampler_state(BaseTex *t, unsigned mask);
void send_all_sampler_state(BaseTex *t);
// Chooses the GL filters from the filter modes and the level count.
void choose_filters(BaseTex *t);
GLenum gl_addressing(int mode); // 0 for codes outside 1..5
void bind_texture_for_edit(GLenum target, GLuint name);
// Binds on a given unit outside a draw; the unit is sent again at the next draw.
void bind_texture_on_unit(int unit, GLenum target, GLuint name);
void forget_resource_bindings(D3dResource *r);
// The texture's GL name changed (quality switch, stub): units holding it are sent again.
void rebind_texture_everywhere(BaseTex *t);
void reset_texture_unit_records();
void reset_context_unit_record(int ctx);
bool apply_texture_bindings(int vdecl);
void mark_bound_textures_used();
void mark_texture_used(BaseTex *t, uint32_t frame);
void set_tex_slot(int stage, int slot, D3dResource *r);
inline constexpr int MAX_TEX_UNITS = 32;
int tex_unit_count();
// Unit of a shader slot for the current program and declaration; -1 when it samples none.
// The program lookup of the driver core unless another is installed (tests; null restores it).
typedef int (*sampler_unit_fn)(int stage, int vdecl, int slot);
void set_sampler_unit_resolver(sampler_unit_fn fn);

// A quality switch: load(dst, ctx) fills a new texture of t's class (t's descriptor, name and
// sampler state, a new GL name, no storage). When it succeeds the new GL texture replaces t's
// (the old one is deleted, unless it is t's stub's) and t's current quality becomes quality;
// when it fails t keeps its GL texture, its descriptor and its current quality.
typedef bool (*quality_load_fn)(BaseTex *dst, void *ctx);
bool load_quality_into_new_texture(BaseTex *t, int quality, quality_load_fn load, void *ctx);

// The copy framebuffers of the calling context (read, draw), made on first use.
void get_copy_framebuffers(GLuint &read_fbo, GLuint &draw_fbo);
void release_copy_framebuffers_of_context(int ctx);
void release_copy_framebuffers();

// GL mip generation of a render target (called when rendering into it ends).
void gen_texture_mips(BaseTex *t);

// Start-up and shut-down of the texture layer.
void init_driver_textures();
void term_driver_textures();

// Texture classes: the common operations live in TexBase.
class TexBase : public BaseTexture, public BaseTex
{
public:
  BaseTexture *asTexture() override { return this; }
  void destroy() override;
  int ressize() const override { return tex_ressize(this); }
  int level_count() const override { return levels; }
  const char *getTexName() const override { return name; }

  int texaddr(int mode) override;
  int texaddru(int mode) override;
  int texaddrv(int mode) override;
  int texaddrw(int mode) override;
  int texbordercolor(E3DCOLOR c) override;
  int texfilter(int mode) override;
  int texmipmap(int mode) override;
  int texmiplevel(int base, int maximum) override;
  int setAnisotropy(int level) override;

  void setTID(int id) override { res.setTid(id); }
  int getTID() const override { return res.tid(); }
  int setTargetQuality(int q) override;
  int getTargetQuality() const override { return res.targetQuality(); }
  int getCurrentQuality() const override { return res.currentQuality(); }
  int getQualitySizeKB(int q) const override;
  uint32_t getLastUsedFrame() const override { return res.lastUsedFrame; }
  void markUsed() override;

  bool generateMips() override;
  bool update(BaseTexture *) override { return false; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return false; }
  bool lockimg(void **, int &, int, unsigned) override { return false; }
  bool lockimgFace(void **, int &, int, int, unsigned) override { return false; }
  bool unlockimg() override { return false; }
  bool lockbox(void **, int &, int &, int, unsigned) override { return false; }
  bool unlockbox() override { return false; }
  bool getinfo(TextureInfo &, int) const override { return false; }
  bool getinfoCube(TextureInfo &, int) const override { return false; }
  bool getinfoBox(TextureInfo &, int) const override { return false; }

protected:
  ~TexBase() override;
};

class Tex final : public TexBase
{
public:
  int restype() const override { return RES3D_TEX; }
  bool update(BaseTexture *src) override;
  bool updateSubRegion(BaseTexture *src, int src_level, int sx, int sy, int sz, int w, int h, int d, int dst_level, int dx,
    int dy, int dz) override;
  bool lockimg(void **data, int &stride, int level, unsigned flags) override;
  bool unlockimg() override;
  bool getinfo(TextureInfo &info, int level) const override;
  bool loadDDSx(IGenLoad &crd, int levels, int start_level) override;

  GLuint pbo = 0;
  GLenum pboUsage = 0;
  int pboSize = 0;
  bool pboMapped = false;
  uint8_t copyPath = 0x10;      // 0x10 untested, 0x20 framebuffer copies work, 0x30 broken
  uint8_t imageCopyPath = 0x10; // the same for direct image copies between textures of one format

  ~Tex() override;
};

class CubeTex final : public TexBase
{
public:
  int restype() const override { return RES3D_CUBETEX; }
  bool update(BaseTexture *) override { return true; }
  bool updateSubRegion(BaseTexture *, int, int, int, int, int, int, int, int, int, int, int) override { return true; }
  bool lockimgFace(void **data, int &stride, int face, int level, unsigned flags) override;
  bool unlockimg() override;
  bool getinfoCube(TextureInfo &info, int level) const override;
};

class VolTex final : public TexBase
{
public:
  int restype() const override { return RES3D_VOLTEX; }
  bool generateMips() override { return false; }
  bool lockbox(void **data, int &row_pitch, int &slice_pitch, int level, unsigned flags) override;
  bool unlockbox() override;
  bool getinfoBox(TextureInfo &info, int level) const override;
};

class ArrTex final : public TexBase
{
public:
  int restype() const override { return RES3D_ARRTEX; }
  bool getinfoBox(TextureInfo &info, int level) const override;
  bool loadDDSxSlice(int slice, const DdsxHeader &hdr, IGenLoad &crd, int quality) override;

  // Slices of a level received so far by loadDDSxSlice, staged until the level is whole.
  struct Staging
  {
    uint8_t *data = nullptr;
    int slices = 0;
  };
  Staging *staging = nullptr;
  int stagingCount = 0;

  ~ArrTex() override;
};
} // namespace drv3d_gl3
