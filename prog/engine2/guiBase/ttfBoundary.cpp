// FreeType behind the GUI base's small face interface.
#include "internal/ttfBoundary.h"

#include <util/vx_loadError.h>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace ttf
{
namespace
{
// FreeType's error texts, from its own list (its FT_Error_String answers only in builds with
// error strings, which Debian's is not).
struct ErrorText
{
  int code;
  const char *text;
};
// clang-format off
#undef FTERRORS_H_
// The error header is read a second time with this macro, so each of its entries becomes one row
// of the table.
#define FT_ERRORDEF(e, v, s) {v, s},
#define FT_ERROR_START_LIST
#define FT_ERROR_END_LIST
// The row with the null text ends the loop in error_text and must stay last.
const ErrorText error_texts[] = {
#include FT_ERRORS_H
  {-1, nullptr},
};
// clang-format on

bool fail(LoadError *err, FT_Error e, const char *what)
{
  // err may be null, in which case just the result false is passed on. That fixed result lets
  // set_char_size end in "e == 0 || fail(...)".
  if (err)
  {
    err->set(LOAD_ERR_LIBRARY, "%s: FreeType error 0x%02X: %s", what, int(e), error_text(int(e)));
    err->detail = int(e);
  }
  return false;
}
} // namespace

// Returns a usable string for any code, so the text can go straight into a format.
const char *error_text(int ft_error)
{
  if (const char *s = FT_Error_String(FT_Error(ft_error)))
    return s;
  for (const ErrorText *t = error_texts; t->text; t++)
    if (t->code == ft_error)
      return t->text;
  return "unknown error";
}

// The handle is FreeType's own pointer under another type; it is given back through done_library.
Library *init_library(LoadError *err)
{
  FT_Library lib = nullptr;
  FT_Error e = FT_Init_FreeType(&lib);
  if (e != 0)
  {
    fail(err, e, "cannot start the library");
    return nullptr;
  }
  return reinterpret_cast<Library *>(lib);
}

void done_library(Library *lib)
{
  if (lib)
    FT_Done_FreeType(reinterpret_cast<FT_Library>(lib));
}

// FreeType reads from data for as long as the face lives, so the caller must keep the buffer until
// done_face. Face 0 of the file is opened.
Face *new_memory_face(Library *lib, const uint8_t *data, int size, LoadError *err)
{
  if (!lib)
  {
    set_load_error(err, LOAD_ERR_LIBRARY, "FreeType is not started");
    return nullptr;
  }
  FT_Face face = nullptr;
  FT_Error e = FT_New_Memory_Face(reinterpret_cast<FT_Library>(lib), data, size, 0, &face);
  if (e != 0)
  {
    fail(err, e, "cannot open the face");
    return nullptr;
  }
  return reinterpret_cast<Face *>(face);
}

void done_face(Face *face)
{
  if (face)
    FT_Done_Face(reinterpret_cast<FT_Face>(face));
}

// The height is in 1/64 points, so 12 points are 768. The 0 for the width means the same as the
// height.
bool set_char_size(Face *face, int height_26_6, int dpi, LoadError *err)
{
  FT_Error e = FT_Set_Char_Size(reinterpret_cast<FT_Face>(face), 0, height_26_6, FT_UInt(dpi), FT_UInt(dpi));
  return e == 0 || fail(err, e, "cannot size the face");
}

bool set_pixel_sizes(Face *face, int pixel_height)
{
  return FT_Set_Pixel_Sizes(reinterpret_cast<FT_Face>(face), 0, FT_UInt(pixel_height)) == 0;
}

bool has_size(Face *face) { return face && reinterpret_cast<FT_Face>(face)->size != nullptr; }

unsigned char_index(Face *face, uint32_t code) { return FT_Get_Char_Index(reinterpret_cast<FT_Face>(face), code); }

// out.buffer points into the face's glyph slot: the next load on this face replaces it, so copy
// the pixels first. The advance is in 1/64 pixels.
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
  // Callers get 8-bit grey bitmaps or empty ones, as a space gives; other pixel modes are refused.
  return s->bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || out.width == 0 || out.rows == 0;
}

// Takes glyph indices, not character codes; index 0 is the missing glyph and gets no kerning. A
// result of -64 moves the right glyph one pixel left.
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
