#pragma once
// The GUI base's one door to FreeType: faces read from memory, pixel sizes, glyph lookup,
// rendering to 8-bit coverage bitmaps and pair kerning. Nothing else includes FreeType. A refusal
// of FreeType's reaches the caller as a LoadError with FreeType's own code and its text.
#include <stdint.h>

struct LoadError;

namespace ttf
{
struct Library;
struct Face;

// FreeType's text for one of its error codes ("unknown file format"); "unknown error" for a
// code it does not define.
const char *error_text(int ft_error);

// Null when FreeType cannot start (err: LOAD_ERR_LIBRARY with its code).
Library *init_library(LoadError *err = nullptr);
void done_library(Library *lib);
// A face over data (which must outlive it), face index 0; null when FreeType refuses it (err:
// LOAD_ERR_LIBRARY, detail FreeType's code, the text "cannot open the face: FreeType error 0x02:
// unknown file format").
Face *new_memory_face(Library *lib, const uint8_t *data, int size, LoadError *err = nullptr);
void done_face(Face *face);
// Character size in 1/64 points at a resolution (FT_Set_Char_Size with width 0); err as above.
bool set_char_size(Face *face, int height_26_6, int dpi, LoadError *err = nullptr);
bool set_pixel_sizes(Face *face, int pixel_height);
bool has_size(Face *face);
unsigned char_index(Face *face, uint32_t code);

struct Bitmap
{
  const uint8_t *buffer = nullptr;
  int width = 0, rows = 0, pitch = 0;
  int left = 0, top = 0; // bitmap origin relative to the pen on the baseline (top upwards)
  long advanceX = 0;     // 26.6
};
// Loads and renders a glyph into the face's slot (valid until the next load).
bool load_render(Face *face, unsigned glyph_index, bool force_autohint, Bitmap &out);
// Horizontal kerning between two glyphs in 26.6 (default mode); 0 when the face has none.
long kerning(Face *face, unsigned left, unsigned right);
} // namespace ttf
