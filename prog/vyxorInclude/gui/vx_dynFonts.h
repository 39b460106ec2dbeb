#pragma once
// Glyphs rasterised at run time: a glyph of a font binary's dynamic group is queued when first
// drawn; once per frame update_dyn_fonts renders the queued glyphs with FreeType into staging
// textures and copies them on the GPU into a few square dynamic atlases, within a 100 ms budget.
// The staging textures are shared with the inscription cache.
//
// Threads: main thread only, with a GL context current.
#include <3d/vx_skylinePacker.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fonts.h>

#include <stdint.h>
#include <vector>

namespace StdGuiRender
{
struct DynFontAtlas
{
  BaseTexture *tex = nullptr;
  TextureId texId = BAD_TEXTUREID;
  std::vector<uint16_t> colHeights; // filled height of each pixel column
  int size = 0;
};

struct StagingTex
{
  SkylinePacker packer;
  uint32_t lastUsedFrame = 0;
  BaseTexture *tex = nullptr;
};

// A rectangle of a staging texture and where it goes in an atlas.
struct DynCopyEntry
{
  uint16_t stagingIndex, x, y, w, h, atlasIndex;
  int16_t dstX, dstY;
};
static_assert(sizeof(DynCopyEntry) == 16);

void request_dyn_char(FontRecord &f, uint32_t code);
void update_dyn_fonts();
bool update_font_dyn_glyphs(FontRecord &f, uint64_t start_ticks, bool gen_allowed, bool load_allowed);
// Skyline placement with a one-pixel gap; writes the glyph's texture coordinates.
bool place_in_dyn_atlas(DynFontAtlas &atlas, GlyphRecord &g, int w, int h);
int find_dyn_atlas(GlyphRecord &g, int w, int h);
void create_dyn_atlas_tex(DynFontAtlas &atlas, int index);
void release_dyn_atlas(DynFontAtlas &atlas);
void log_dyn_atlas_stats();

// The atlases and staging textures (tests and the inscriptions look at them).
std::vector<DynFontAtlas> &dyn_atlases();
StagingTex *alloc_staging_rect(int w, int h, DynCopyEntry &e);
StagingTex *staging_tex(int index);
int staging_tex_count();
void get_staging_size(int &w, int &h);

bool dyn_gen_requested();
bool dyn_out_of_area();
// Optional predicates of the host (null: allowed).
extern bool (*dynGenAllowedHook)();
extern bool (*dynLoadAllowedHook)();
// The per-frame budget in microseconds (100 ms).
inline constexpr int DYN_UPDATE_BUDGET_USEC = 100000;
} // namespace StdGuiRender
