#pragma once
// The render driver's texture operations: creation, format queries, shader slots, rectangle
// copies and the texture memory report. Failures return null or false with the reason in
// d3d::get_last_error().
#include <3d/vx_baseTexture.h>
#include <3d/vx_drvShaders.h> // STAGE_*

#include <stdint.h>

class String;

struct RectInt
{
  int left = 0, top = 0, right = 0, bottom = 0;
};

namespace d3d
{
// image (optional): a 16-bit width, a 16-bit height, then the pixels in the texture's own
// format, row after row. Width and height 0 with an image take the image's size; levels 0
// mean the full chain.
BaseTexture *create_tex(const void *image, int w, int h, uint32_t flags, int levels, const char *name);
BaseTexture *create_cubetex(int size, uint32_t flags, int levels, const char *name);
BaseTexture *create_voltex(int w, int h, int d, uint32_t flags, int levels, const char *name);
BaseTexture *create_arrtex(int w, int h, int slices, uint32_t flags, int levels, const char *name);

// Format queries (format words).
unsigned tex_format_usage_bits(uint32_t format);
bool tex_format_supported(uint32_t format);
bool cube_format_supported(uint32_t format);
bool vol_format_supported(uint32_t format);
bool tex_formats_match(uint32_t a, uint32_t b);
bool cube_formats_match(uint32_t a, uint32_t b);
bool vol_formats_match(uint32_t a, uint32_t b);

// Shader slots (stages STAGE_CS, STAGE_PS, STAGE_VS): slots below 16 hold a texture or buffer for the next draws.
bool set_tex(int stage, int slot, D3dResource *res);
bool set_rwtex(int stage, int slot, D3dResource *res);
bool set_rwbuffer(int stage, int slot, D3dResource *buf); // not supported: false
D3dResource *get_tex_slot(int stage, int slot);

// Copies (and scales) a rectangle of a 2D texture into another or into the back buffer (null);
// from null copies back-buffer pixels into to. False when nothing was copied.
bool stretch_rect(BaseTexture *from, BaseTexture *to, const RectInt *from_rect = nullptr, const RectInt *to_rect = nullptr);
// The current colour target (a texture or the back buffer) into tex; what the copy did.
bool copy_from_current_render_target(BaseTexture *tex);

// Textures in the driver's list, their bytes and, with out_text, the report text.
void dump_tex_memory_stats(int *out_count, uint64_t *out_total_bytes, String *out_text);
} // namespace d3d
