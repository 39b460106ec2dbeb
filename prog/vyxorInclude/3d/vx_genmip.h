#pragma once
// Mip generation of DDSx textures that store only their top level: the genmip buffer (one
// anonymous mapping reserved at driver start-up from openGL/max_genmip_tex_sz), its lock, and
// the four load routines (box or Kaiser filter, RGBA or DXT data). The DDSx loader holds the
// lock around each call.
#include <3d/vx_baseTexture.h>
#include <3d/vx_ddsxTex.h>

#include <stddef.h>
#include <stdint.h>

class IGenLoad;
class CriticalSection;

struct GenMipFilter
{
  float windowParam = 4.f;
  float sincScale = 1.f;
  float c[12] = {};
  uint8_t *scratch = nullptr;
};

// Releases the buffer and, for size > 0, maps round_up(16 S^2, 4096) + round_up(8 S^2, 4096)
// bytes (S / 2 when that fails).
void d3d_genmip_reserve(int size);
size_t genmip_buffer_size(); // 0 when there is no buffer
CriticalSection &genmip_lock();

// The block compressor of generated DXT levels: kind 0 DXT1, 1 DXT3, 2 DXT5; the level's
// pixels, size, locked pitch and memory; mode the caller's quality value.
typedef void (*genmip_block_compressor_t)(int kind, const uint8_t *rgba, int w, int h, int pitch, uint8_t *dst, int mode);
extern genmip_block_compressor_t genmip_block_compressor;

// Writes one generated level of 32-bit pixels (rows of row_size bytes) into the texture; the
// default locks the level with lock_flags, copies and unlocks. The driver installs one that
// uploads straight from the buffer where it can (no copy through a lock buffer).
typedef bool (
  *genmip_level_writer_t)(BaseTexture *t, int level, unsigned lock_flags, const uint8_t *src, int row_size, int rows);
extern genmip_level_writer_t genmip_level_writer;
bool genmip_write_level_locked(BaseTexture *t, int level, unsigned lock_flags, const uint8_t *src, int row_size, int rows);

// skip: halvings of the stored top level before the first written level; first: the first
// texture level written; count: levels written. Each returns false on a missing buffer, short
// data, a top level larger than the buffer, or a failed lock.
bool genmip_load_rgba_box(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int skip, int first, int count);
bool genmip_load_rgba_kaiser(BaseTexture *t, const DdsxHeader &hdr, IGenLoad &crd, int skip, int first, int count,
  GenMipFilter &filter);
bool genmip_load_dxt_box(BaseTexture *t, const uint8_t *base_data, uint32_t base_fmt, const DdsxHeader &hdr, IGenLoad &crd,
  uint32_t fmt, int skip, int first, int count, int mode);
bool genmip_load_dxt_kaiser(BaseTexture *t, const uint8_t *base_data, uint32_t base_fmt, const DdsxHeader &hdr,
  IGenLoad &crd, uint32_t fmt, int skip, int first, int count, int mode, GenMipFilter &filter);

// Keeps the texture's system copy: the header (1 level, normal order) and the top level.
void store_tex_sys_copy(BaseTexture *t, const DdsxHeader &hdr, const void *top_level);
