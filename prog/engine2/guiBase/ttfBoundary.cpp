// FreeType behind the GUI base's small face interface.
#include "internal/ttfBoundary.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ttf
{
Library *init_library()
{
  FT_Library lib = nullptr;
  return FT_Init_FreeType(&lib) == 0 ? reinterpret_cast<Library *>(lib) : nullptr;
}

void done_library(Library *lib)
{
  if (lib)
    FT_Done_FreeType(reinterpret_cast<FT_Library>(lib));
}

Face *new_memory_face(Library *lib, const uint8_t *data, int size)
{
  FT_Face face = nullptr;
  if (!lib || FT_New_Memory_Face(reinterpret_cast<FT_Library>(lib), data, size, 0, &face) != 0)
    return nullptr;
  return reinterpret_cast<Face *>(face);
}

void done_face(Face *face)
{
  if (face)
    FT_Done_Face(reinterpret_cast<FT_Face>(face));
}

bool set_char_size(Face *face, int height_26_6, int dpi)
{
  return FT_Set_Char_Size(reinterpret_cast<FT_Face>(face), 0, height_26_6, FT_UInt(dpi), FT_UInt(dpi)) == 0;
}

bool set_pixel_sizes(Face *face, int pixel_height)
{
  return FT_Set_Pixel_Sizes(reinterpret_cast<FT_Face>(face), 0, FT_UInt(pixel_height)) == 0;
}

bool has_size(Face *face) { return face && reinterpret_cast<FT_Face>(face)->size != nullptr; }

unsigned char_index(Face *face, uint32_t code) { return FT_Get_Char_Index(reinterpret_cast<FT_Face>(face), code); }

bool load_render(Face *face, unsigned glyph_index, bool force_autohint, Bitmap &out)
{
  FT_Face f = reinterpret_cast<FT_Face>(face);
  FT_Int32 flags = FT_LOAD_RENDER | (force_autohint ? FT_LOAD_FORCE_AUTOHINT : 0);
  if (FT_Load_Glyph(f, glyph_index, flags) != 0)
    return false;
  FT_GlyphSlot s = f->glyph;
  out.buffer = s->bitmap.buffer;
  out.width = int(s->bitmap.width);
  out.rows = int(s->bitmap.rows);
  out.pitch = s->bitmap.pitch;
  out.left = s->bitmap_left;
  out.top = s->bitmap_top;
  out.advanceX = long(s->advance.x);
  return s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || out.width == 0 || out.rows == 0;
}

long kerning(Face *face, unsigned left, unsigned right)
{
  FT_Face f = reinterpret_cast<FT_Face>(face);
  if (!FT_HAS_KERNING(f) || !left || !right)
    return 0;
  FT_Vector k{0, 0};
  if (FT_Get_Kerning(f, left, right, FT_KERNING_DEFAULT, &k) != 0)
    return 0;
  return long(k.x);
}
} // namespace ttf
