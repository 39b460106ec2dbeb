#pragma once
// Font binaries: "VFB" version 5 or 6 (plain font data) and "VFz" version 7 (LZMA-packed font
// data), each holding N fonts, the DDSx textures they share and, for 6 and 7, a list of
// dynamic glyph groups rasterised at run time from TrueType faces.
//
// Every size, offset, count, code page and texture index is checked before the data is used:
// a damaged file is logged and skipped (its fonts are not added), never read out of bounds and
// never fatal.
#include <gui/vx_fonts.h>

#include <stddef.h>
#include <stdint.h>

class IGenLoad;
class SortedNameIdTable;

namespace StdGuiRender
{
// The magic word: three letters, then the version as a number (not a digit character).
inline constexpr uint32_t FONT_MAGIC_V5 = 0x05424656u; // "VFB" 5
inline constexpr uint32_t FONT_MAGIC_V6 = 0x06424656u; // "VFB" 6
inline constexpr uint32_t FONT_MAGIC_V7 = 0x077A4656u; // "VFz" 7
inline constexpr bool is_font_magic(uint32_t m) { return m == FONT_MAGIC_V5 || m == FONT_MAGIC_V6 || m == FONT_MAGIC_V7; }
inline constexpr int FONT_HEAD_SIZE = 640;
// Font data larger than this (all fonts of a file together) is discarded after loading.
inline constexpr int FONT_RESIDENT_LIMIT = 131072;
// The largest font data accepted for one font (unpacked).
inline constexpr uint32_t FONT_DATA_MAX = 64u << 20;

// Offsets of the 640-byte head of a font's data.
enum FontHeadOffset
{
  FH_GLYPH_OFS = 0,
  FH_GLYPH_COUNT = 4,
  FH_CODEPAGE_OFS = 16,
  FH_CODEPAGE_COUNT = 20,
  FH_TEXSLOT_OFS = 32,
  FH_TEXSLOT_COUNT = 36,
  FH_FONT_HT = 48,
  FH_ASCENT = 52,
  FH_LINE_HT = 56,
  FH_NOMINAL_HT = 60,
  FH_GLYPH_OFS_X = 64,
  FH_GLYPH_OFS_Y = 68,
  FH_CHAR_TO_GLYPH = 72,
  FH_NAME_OFS = 584,
  FH_RESERVED = 588,
  FH_HAS_KERNING = 604,
  FH_KERN_INDEX_OFS = 608,
  FH_KERN_INDEX_COUNT = 612,
  FH_PAIR_KERN_OFS = 624,
  FH_PAIR_KERN_COUNT = 628,
};

// The 15 standard screen heights, ascending.
extern const int font_std_heights[15];
// The standard height a screen height h takes (480 for h <= 480, 2160 above 2160).
int nearest_std_font_height(int h);

// The face file names of the dynamic groups (ids are DynGroupRecord::faceNameId).
SortedNameIdTable &dyn_face_names();

// The file name variant for base and height: "%s.%d.bin" for h, then the nearest standard
// height and every smaller one down to 480, then "%s.bin". Returns false when none exists;
// res_specific tells whether a height-specific file was taken.
bool select_font_file(char *out_name, int out_size, const char *base, int h, bool &res_specific);
// Chooses, checks and parses one font file, appending its fonts to the table. Returns the
// number of fonts added (0 for a missing, foreign or damaged file). A missing file is reported
// to file_not_found_hook (with the base path) when one is set; a file whose magic is none of
// the three is ignored with a debug line. err (when given) gets why a file gave no fonts
// (LOAD_ERR_NOT_FOUND, LOAD_ERR_READ, LOAD_ERR_DAMAGED), or LOAD_ERR_DRIVER when the fonts
// loaded but the driver refused a texture; it is also kept as the last font error.
int load_font_file(Tab<FontRecord> &table, const char *base, int h, LoadError *err = nullptr);
// Parses a whole file image. file_name is what fetches open later; base names the textures.
// A damaged image adds nothing and gives false with the reason in err (LOAD_ERR_DAMAGED); a
// texture the driver refuses leaves its slots empty and LOAD_ERR_DRIVER in err.
bool parse_font_file(const uint8_t *data, size_t size, Tab<FontRecord> &table, const char *file_name, const char *base,
  bool res_specific, LoadError *err = nullptr);
// Reads one body at pos of the file image into rec: the body's length in the file, or 0 when
// it is short or damaged (rec then has no data; err gets the reason).
uint32_t read_font_body(FontRecord &rec, const uint8_t *file, size_t file_size, size_t pos, uint32_t magic,
  LoadError *err = nullptr);
void discard_font_data(FontRecord &rec);
// Reads the data back: from the same position when the file is the one loaded (size and time),
// else from the file as it is now (the body of the same index). False when it cannot.
bool fetch_font_data(FontRecord &rec);
void free_font_record(FontRecord &rec);

// Texture creation from a DDSx stream; the driver's loader by default (tests of the parser
// without a GL context install their own). Null puts the driver's loader back; the previous
// factory is returned.
typedef BaseTexture *(*FontDdsxTexFactory)(IGenLoad &crd, const char *name);
FontDdsxTexFactory set_font_ddsx_tex_factory(FontDdsxTexFactory factory);
} // namespace StdGuiRender
