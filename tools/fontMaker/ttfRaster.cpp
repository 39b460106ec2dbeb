// FreeType behind the font maker's TtfRaster.
#include "ttfRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>

// Reads a font file into memory and answers glyph, kerning and size queries through FreeType,
// whose handles are kept as void pointers so that the header needs none of its types. A successful
// open() has to come before the other queries, as they use the face without testing it. FreeType's
// 26.6 fixed-point metrics leave here as whole pixels.
TtfRaster::TtfRaster()
{
  FT_Library l = nullptr;
  if (FT_Init_FreeType(&l) == 0)
    lib = l;
}

TtfRaster::~TtfRaster()
{
  // The face goes before the library: FT_Done_FreeType destroys the faces it still owns, so the
  // other order would touch a freed one.
  if (face)
    FT_Done_Face(FT_Face(face));
  if (lib)
    FT_Done_FreeType(FT_Library(lib));
}

bool TtfRaster::open(const std::string &path, int px, std::string &err)
{
  FILE *f = fopen(path.c_str(), "rb");
  if (!f)
  {
    err = "cannot open " + path;
    return false;
  }
  data.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
    data.insert(data.end(), buf, buf + n);
  fclose(f);
  FT_Face fc = nullptr;
  // FreeType does not copy these bytes, so data must stay unchanged while the face is in use.
  if (!lib || FT_New_Memory_Face(FT_Library(lib), data.data(), FT_Long(data.size()), 0, &fc) != 0)
  {
    err = "FreeType cannot read " + path;
    return false;
  }
  face = fc;
  if (FT_Set_Pixel_Sizes(fc, 0, FT_UInt(px)) != 0)
  {
    err = "FreeType cannot size " + path;
    return false;
  }
  return true;
}

bool TtfRaster::render(uint32_t code, bool autohint, TtfGlyph &out)
{
  FT_Face fc = FT_Face(face);
  out = TtfGlyph();
  // Index 0 is the missing glyph; an unmapped code leaves out reset.
  FT_UInt gi = FT_Get_Char_Index(fc, code);
  if (!gi)
    return false;
  if (FT_Load_Glyph(fc, gi, FT_LOAD_RENDER | (autohint ? FT_LOAD_FORCE_AUTOHINT : 0)) != 0)
    return false;
  FT_GlyphSlot s = fc->glyph;
  out.present = true;
  out.left = s->bitmap_left;
  out.top = s->bitmap_top;
  out.width = int(s->bitmap.width);
  out.rows = int(s->bitmap.rows);
  out.advance = int(s->advance.x >> 6);
  out.pixels.resize(size_t(out.width) * size_t(out.rows));
  for (int r = 0; r < out.rows; r++)
    for (int c = 0; c < out.width; c++)
      out.pixels[size_t(r) * size_t(out.width) + size_t(c)] = s->bitmap.buffer[r * s->bitmap.pitch + c];
  return true;
}

int TtfRaster::kerning(uint32_t left, uint32_t right)
{
  FT_Face fc = FT_Face(face);
  if (!FT_HAS_KERNING(fc))
    return 0;
  FT_Vector k{0, 0};
  FT_UInt a = FT_Get_Char_Index(fc, left), b = FT_Get_Char_Index(fc, right);
  if (!a || !b || FT_Get_Kerning(fc, a, b, FT_KERNING_DEFAULT, &k) != 0)
    return 0;
  // The shift drops six fraction bits and rounds down: -32, half a pixel, gives -1.
  return int(k.x >> 6);
}

int TtfRaster::ascender() const { return int(FT_Face(face)->size->metrics.ascender >> 6); }
int TtfRaster::lineHeight() const { return int(FT_Face(face)->size->metrics.height >> 6); }
bool TtfRaster::hasKerning() const { return FT_HAS_KERNING(FT_Face(face)); }

std::vector<uint32_t> TtfRaster::allCodes() const
{
  std::vector<uint32_t> out;
  FT_UInt gi = 0;
  FT_ULong c = FT_Get_First_Char(FT_Face(face), &gi);
  while (gi)
  {
    out.push_back(uint32_t(c));
    c = FT_Get_Next_Char(FT_Face(face), c, &gi);
  }
  return out;
}
