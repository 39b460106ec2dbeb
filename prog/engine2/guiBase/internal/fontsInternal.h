#pragma once
// What the font files share inside the GUI base: the face-name table, the dynamic glyph state
// the font set drives, the staging textures the inscriptions share, and the frame clock.
#include <gui/vx_fonts.h>

#include <stdint.h>

namespace StdGuiRender
{
// The font table: a font id is the index of its record. Records move when the table grows.
extern Tab<FontRecord> fonts;
// Keeps err as the last font error (a copy).
void note_font_error(const LoadError &err);
// Clears a texture id from the global shader variables before its texture goes
// (clear_global_shader_texture_refs).
extern void (*clear_shader_tex_refs_hook)(TextureId id);

// Dynamic fonts (dynFonts.cpp).
void init_dyn_fonts(int atlas_count, int atlas_side, const char *prefix);
void term_dyn_fonts();
int dyn_atlas_count();
void drop_dyn_glyphs(FontRecord &f);
void reinit_dyn_atlases();
void clear_dyn_out_of_area();
void set_staging_size(int w, int h);
void release_staging_textures();
void update_dyn_fonts_if_requested();

// Inscriptions (inscriptions.cpp).
void init_inscriptions(const DataBlock &blk);
void term_inscriptions();
void reset_inscriptions();
bool inscription_atlas_size(int &w, int &h);

// The frame number items and staging textures are stamped with.
uint32_t gui_frame_no();
} // namespace StdGuiRender
