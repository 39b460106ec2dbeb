#pragma once
// DDSx quality caps: the quality level a DDSx texture is created and loaded at is tex_quality,
// lowered for the textures on the medium and low cap lists. A texture is found on a list
// whatever the quality bit of the id it was added or is asked with.
#include <3d/vx_texMgr.h>

namespace ddsx
{
// -1 and ids already present are ignored.
void add_medium_quality_tex_id(TextureId id);
void add_low_quality_tex_id(TextureId id);
// Empty the lists (their storage stays).
void clear_medium_quality_tex_ids();
void clear_low_quality_tex_ids();
// The level 0-3 to use for id.
int get_capped_tex_quality(TextureId id);
// A pack texture whose header counts HQ levels but whose HQ part no loaded pack supplies.
bool is_hq_part_missing(TextureId id);
} // namespace ddsx
