#pragma once
// The GUI's font set: one global table of fonts addressed by integer font ids (-1 none), filled
// once from a fonts BLK (font binaries chosen for the screen height, virtual names through an
// alias table) and freed at GUI shut-down. A font's glyph tables may be discarded to save memory
// and are read back from its file by the first accessor that needs them.
//
// Threads: main thread only; term_fonts holds the GUI render lock while it frees.
#include <3d/vx_texMgr.h>
#include <generic/vx_tab.h>
#include <util/vx_loadError.h>
#include <math/vx_bounds.h>
#include <math/vx_point.h>

#include <stdint.h>

class BaseTexture;
class DataBlock;

namespace StdGuiRender
{
// One glyph, 24 bytes as stored in the font binary.
struct GlyphRecord
{
  float uLeft, vTop, uRight, vBottom;
  uint8_t x0, y0, x1, y1; // box edges, biased by the font's glyphOfsX / glyphOfsY
  int16_t advance;
  uint8_t texIndex; // texture slot; a value not below the slot count: no texture
  uint8_t flags;    // bit 7: has kerning pairs; bits 0-6: 0 plain, 1-126 dynamic group + 1, 127 empty

  enum : uint8_t
  {
    KERN_BIT = 0x80,
    KIND_MASK = 0x7F,
    KIND_EMPTY = 127,
  };
  int dynGroup() const
  {
    int k = flags & KIND_MASK;
    return k >= 1 && k <= 126 ? k - 1 : -1;
  }
  bool isEmpty() const { return (flags & KIND_MASK) == KIND_EMPTY; }
};
static_assert(sizeof(GlyphRecord) == 24);

struct CodePageRecord
{
  uint16_t *glyphIdx; // null: the whole page is missing
  int32_t first;
  int32_t count;
};
static_assert(sizeof(CodePageRecord) == 16);

struct FontTexSlot
{
  BaseTexture *tex;
  TextureId texId;
  int32_t reserved;
};
static_assert(sizeof(FontTexSlot) == 16);

struct DynGroupRecord
{
  uint32_t faceNameId;
  uint16_t pixelHt;
  uint8_t flags; // bit 0: forced auto-hinting
  uint8_t reserved;
};
static_assert(sizeof(DynGroupRecord) == 8);

struct FontRecord
{
  GlyphRecord *glyphs = nullptr;
  int64_t glyphCount = 0;
  CodePageRecord *codePages = nullptr;
  int64_t codePageCount = 0;
  FontTexSlot *texSlots = nullptr;
  int64_t texSlotCount = 0;
  int32_t fontHt = 0, ascent = 0, lineHt = 0, nominalHt = 0;
  int32_t glyphOfsX = 0, glyphOfsY = 0;
  uint16_t charToGlyph[256] = {};
  const char *name = nullptr;
  uint8_t *dataBlob = nullptr; // null while discarded
  uint32_t reserved = 0;
  uint32_t hasKerning = 0;
  uint16_t *kernIndex = nullptr;
  int64_t kernIndexCount = 0;
  uint32_t *pairKernData = nullptr;
  int64_t pairKernCount = 0;
  Tab<DynGroupRecord> dynGroups;
  FontTexSlot *staticTexSlots = nullptr;
  int64_t staticTexSlotCount = 0;
  Tab<uint32_t> *reqChars = nullptr;
  Tab<uint32_t> *pendingFaces = nullptr;
  uint8_t ownsTextures = 0;
  uint8_t resSpecific = 0;
  int32_t capsHt = 0;
  char *savedName = nullptr;
  char *fileName = nullptr;
  uint32_t fileOffset = 0;
  uint32_t fileMagic = 0;
  Tab<FontTexSlot> savedTexSlots;
  // What identifies the file the data came from, so that a fetch reads only that file: its
  // size and modification time when loaded, and this font's index among the file's fonts.
  int64_t fileSize = -1, fileMtime = -1;
  int32_t fileFontIndex = 0;
  uint32_t fileBodySize = 0; // S of the body at fileOffset

  bool hasData() const { return dataBlob != nullptr; }
  // Glyph index of a character code (low 16 bits); 0 for any miss.
  int glyphIndex(uint32_t code) const;
  const GlyphRecord &getGlyph(uint32_t code) const { return glyphs[glyphIndex(code)]; }
  GlyphRecord &getGlyphMutable(uint32_t code) { return glyphs[glyphIndex(code)]; }
  // The glyph's advance plus its kerning before the next code (0: none).
  int getKernedAdvance(int glyph, uint32_t next_code) const;
  int get_kerned_advance(int glyph, uint32_t next_code) const { return getKernedAdvance(glyph, next_code); }
};

// The font selection the string metrics take.
struct FontDrawParams
{
  FontRecord *font = nullptr;
  int16_t spacing = 0;
  int16_t monoWidth = 0;
  bool init(int font_id, int spacing_ = 0, int mono_width = 0);
};

// The font table (the GUI base's own; fonts are reached by id) and alias lookup.
void init_fonts(const DataBlock &fonts_blk);
void term_fonts();
int get_font_id(const char *name);
int get_font_count();
FontRecord *get_font(int font_id); // fetches discarded data
const char *get_font_name(int font_id);
Point2 get_font_cell_size(int font_id);
int get_font_caps_height(int font_id);
float get_font_nominal_height(int font_id);
int get_font_ascent(int font_id);
int get_font_line_height(int font_id);
bool is_font_res_specific(int font_id);
// The same for the font selected in the global draw context (the unknown-id values when none).
Point2 get_cur_font_cell_size();
float get_cur_font_nominal_height();
int get_cur_font_ascent();
int get_cur_font_line_height();

// The screen height used to choose font files, from the back-buffer size and the fonts BLK's
// width-cap keys.
int calc_font_hres(const DataBlock &fonts_blk, int screen_w, int screen_h);

void set_utf8_mode(bool on);
bool is_utf8_mode();
// Drops everything made at run time: dynamic glyphs, discarded data, inscriptions, staging.
void reset_font_cache();
void update_dyn_fonts_manual();
bool is_dyn_update_manual();

// The last failure of loading font data, for the one who supplied it: a font binary (init_fonts,
// a fetch of discarded data) or the TrueType face of a dynamic group (loaded when its glyphs are
// first drawn); with FreeType's own code and text when FreeType refused a face. It stays until
// the next failure or clear_last_font_error; the loads log as before.
const LoadError &get_last_font_error();
void clear_last_font_error();

// The screen size init_fonts uses (the driver's back buffer when unset or null); the previous
// hook is returned.
typedef void (*FontScreenSizeHook)(int &w, int &h);
FontScreenSizeHook set_font_screen_size_hook(FontScreenSizeHook hook);
} // namespace StdGuiRender
