// Font binaries: choosing the file for a screen height, checking and parsing it, the bodies'
// discard and fetch. Files are read whole and parsed from memory, so every table is checked
// against the bytes that hold it before a pointer into them is kept.
#include <gui/vx_fontFile.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_renderState.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_log.h>
#include <ioSys/vx_lzmaIo.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_files.h>
#include <perfMon/vx_perfTimer.h>
#include <util/vx_loadError.h>
#include <util/vx_nameIdTables.h>

#include "internal/fontsInternal.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <algorithm>
#include <string.h>
#include <vector>

namespace StdGuiRender
{
const int font_std_heights[15] = {480, 576, 600, 720, 768, 864, 900, 960, 1024, 1050, 1080, 1200, 1440, 1800, 2160};

static BaseTexture *default_ddsx_factory(IGenLoad &crd, const char *name)
{
  return d3d::create_ddsx_tex(crd, 0, 0, 0, name);
}
namespace
{
FontDdsxTexFactory font_ddsx_tex_factory = &default_ddsx_factory;
} // namespace

FontDdsxTexFactory set_font_ddsx_tex_factory(FontDdsxTexFactory factory)
{
  FontDdsxTexFactory prev = font_ddsx_tex_factory;
  font_ddsx_tex_factory = factory ? factory : &default_ddsx_factory;
  return prev;
}

SortedNameIdTable &dyn_face_names()
{
  static SortedNameIdTable t;
  return t;
}

int nearest_std_font_height(int h)
{
  if (h <= 480)
    return font_std_heights[0];
  int c = 14;
  for (int i = 0; i < 15; i++)
    if (font_std_heights[i] >= h)
    {
      c = i;
      break;
    }
  if (h > font_std_heights[14])
    return font_std_heights[14];
  int i = (h - font_std_heights[c - 1] < font_std_heights[c] - h) ? c - 1 : c;
  return font_std_heights[i];
}

static bool file_present(const char *name)
{
  file_ptr_t h = df_open(name, DF_READ | DF_IGNORE_MISSING);
  if (!h)
    return false;
  df_close(h);
  return true;
}

bool select_font_file(char *out, int out_size, const char *base, int h, bool &res_specific)
{
  res_specific = true;
  snprintf(out, out_size, "%s.%d.bin", base, h);
  if (file_present(out))
    return true;
  int std_h = nearest_std_font_height(h);
  for (int i = 14; i >= 0; i--)
  {
    if (font_std_heights[i] > std_h)
      continue;
    snprintf(out, out_size, "%s.%d.bin", base, font_std_heights[i]);
    if (file_present(out))
      return true;
  }
  res_specific = false;
  snprintf(out, out_size, "%s.bin", base);
  return file_present(out);
}

static bool read_whole_file(const char *name, std::vector<uint8_t> &out, DfStat &st)
{
  file_ptr_t h = df_open(name, DF_READ | DF_IGNORE_MISSING);
  if (!h)
    return false;
  if (df_fstat(h, &st) != 0)
    st.size = -1, st.mtime = -1;
  int len = df_length(h);
  bool ok = len >= 0;
  if (ok)
  {
    out.resize(size_t(len));
    ok = len == 0 || df_read(h, out.data(), len) == len;
  }
  df_close(h);
  if (st.size < 0)
    st.size = len;
  return ok;
}

namespace
{
// A damaged file's reason into err (when given).
void set_err(LoadError *err, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void set_err(LoadError *err, const char *fmt, ...)
{
  if (!err)
    return;
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  err->code = LOAD_ERR_DAMAGED;
  err->detail = 0;
  err->text = buf;
}

template <typename T>
T rd(const uint8_t *p)
{
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}

// A table of count entries of elem bytes at ofs inside data of size S; count 0 is always fine.
// align is that of the file's own fields (4 for tables of 32-bit fields, 2 for u16 arrays).
bool table_fits(int32_t ofs, int32_t count, size_t elem, size_t align, uint32_t S)
{
  if (count < 0)
    return false;
  if (count == 0)
    return true;
  if (ofs < 0 || (size_t(ofs) % align) != 0)
    return false;
  return uint64_t(ofs) + uint64_t(count) * elem <= S;
}

// Where the font data's head puts its tables.
struct FontTables
{
  int32_t glyphOfs, glyphCnt, cpOfs, cpCnt, tsOfs, tsCnt, nameOfs;
  uint32_t hasKern;
  int32_t kiOfs, kiCnt, pkOfs, pkCnt;
};

FontTables read_font_tables(const uint8_t *data)
{
  FontTables t;
  t.glyphOfs = rd<int32_t>(data + FH_GLYPH_OFS), t.glyphCnt = rd<int32_t>(data + FH_GLYPH_COUNT);
  t.cpOfs = rd<int32_t>(data + FH_CODEPAGE_OFS), t.cpCnt = rd<int32_t>(data + FH_CODEPAGE_COUNT);
  t.tsOfs = rd<int32_t>(data + FH_TEXSLOT_OFS), t.tsCnt = rd<int32_t>(data + FH_TEXSLOT_COUNT);
  t.nameOfs = rd<int32_t>(data + FH_NAME_OFS);
  t.hasKern = rd<uint32_t>(data + FH_HAS_KERNING);
  t.kiOfs = rd<int32_t>(data + FH_KERN_INDEX_OFS), t.kiCnt = rd<int32_t>(data + FH_KERN_INDEX_COUNT);
  t.pkOfs = rd<int32_t>(data + FH_PAIR_KERN_OFS), t.pkCnt = rd<int32_t>(data + FH_PAIR_KERN_COUNT);
  return t;
}

// The glyph, code page and texture slot tables and the name inside the data, the metrics sane.
bool check_head_tables(const uint8_t *data, uint32_t S, const FontTables &t, LoadError *err)
{
  if (t.glyphCnt < 1 || t.glyphCnt > 65535 || !table_fits(t.glyphOfs, t.glyphCnt, sizeof(GlyphRecord), 4, S))
  {
    set_err(err, "glyph table (offset %d, count %d) outside the font data", t.glyphOfs, t.glyphCnt);
    return false;
  }
  if (t.cpCnt > 256 || !table_fits(t.cpOfs, t.cpCnt, sizeof(CodePageRecord), 4, S))
  {
    set_err(err, "code page table (offset %d, count %d) outside the font data", t.cpOfs, t.cpCnt);
    return false;
  }
  if (t.tsCnt > 254 || !table_fits(t.tsOfs, t.tsCnt, sizeof(FontTexSlot), 4, S))
  {
    set_err(err, "texture slot table (offset %d, count %d) outside the font data", t.tsOfs, t.tsCnt);
    return false;
  }
  if (t.nameOfs >= 0 && (uint32_t(t.nameOfs) >= S || !memchr(data + t.nameOfs, 0, S - uint32_t(t.nameOfs))))
  {
    set_err(err, "font name at %d is not inside the font data", t.nameOfs);
    return false;
  }
  // Metrics take part in pixel arithmetic everywhere: keep them to sane magnitudes.
  for (int ofs : {FH_FONT_HT, FH_ASCENT, FH_LINE_HT, FH_NOMINAL_HT, FH_GLYPH_OFS_X, FH_GLYPH_OFS_Y})
  {
    int32_t v = rd<int32_t>(data + ofs);
    if (v < -4096 || v > 4096)
    {
      set_err(err, "font metric at %d out of range (%d)", ofs, v);
      return false;
    }
  }
  return true;
}

// With kerning: both kerning tables inside the data, every index entry inside the pairs.
bool check_kerning_tables(const uint8_t *data, uint32_t S, const FontTables &t, LoadError *err)
{
  if (!t.hasKern)
    return true;
  if (!table_fits(t.kiOfs, t.kiCnt, 2, 2, S) || !table_fits(t.pkOfs, t.pkCnt, 4, 4, S) ||
      (t.kiCnt != 0 && t.kiCnt != t.glyphCnt + 1))
  {
    set_err(err, "kerning tables (index %d/%d, pairs %d/%d) do not fit the font data", t.kiOfs, t.kiCnt, t.pkOfs, t.pkCnt);
    return false;
  }
  const uint8_t *ki = data + t.kiOfs;
  for (int32_t i = 0; i + 1 < t.kiCnt; i++)
  {
    uint16_t a = rd<uint16_t>(ki + 2 * i), b = rd<uint16_t>(ki + 2 * (i + 1));
    if (a > b || b > t.pkCnt)
    {
      set_err(err, "kerning index entry %d (%u..%u) outside the %d pairs", i, a, b, t.pkCnt);
      return false;
    }
  }
  return true;
}

// Code pages: every page's entries inside the data, every glyph index inside the table.
bool check_code_pages(const uint8_t *data, uint32_t S, const FontTables &t, LoadError *err)
{
  for (int32_t p = 0; p < t.cpCnt; p++)
  {
    const uint8_t *r = data + t.cpOfs + 16 * p;
    int32_t ofs = rd<int32_t>(r), first = rd<int32_t>(r + 8), count = rd<int32_t>(r + 12);
    if (ofs < 0)
      continue;
    if (first < 0 || first > 255 || count < 0 || count > 256 - first || !table_fits(ofs, count, 2, 2, S))
    {
      set_err(err, "code page %d (offset %d, first %d, count %d) outside the font data", p, ofs, first, count);
      return false;
    }
  }
  return true;
}

// The tables that loading and drawing write in place (glyphs, code pages and their entries,
// texture slots) must not share bytes with each other or with the name: a write through one
// would change another after it was checked.
bool check_tables_apart(const uint8_t *data, const FontTables &t, LoadError *err)
{
  struct Span
  {
    uint64_t a, b;
    int kind; // 0 glyphs, 1 page table, 2 texture slots, 3 page entries, 4 name
  };
  std::vector<Span> spans;
  auto add = [&](int64_t ofs, int64_t bytes, int kind) {
    if (bytes > 0)
      spans.push_back({uint64_t(ofs), uint64_t(ofs + bytes), kind});
  };
  add(t.glyphOfs, int64_t(t.glyphCnt) * int64_t(sizeof(GlyphRecord)), 0);
  add(t.cpOfs, int64_t(t.cpCnt) * int64_t(sizeof(CodePageRecord)), 1);
  add(t.tsOfs, int64_t(t.tsCnt) * int64_t(sizeof(FontTexSlot)), 2);
  for (int32_t p = 0; p < t.cpCnt; p++)
  {
    const uint8_t *r = data + t.cpOfs + 16 * p;
    if (rd<int32_t>(r) >= 0)
      add(rd<int32_t>(r), 2 * int64_t(rd<int32_t>(r + 12)), 3);
  }
  if (t.nameOfs >= 0)
    add(t.nameOfs, int64_t(strlen(reinterpret_cast<const char *>(data + t.nameOfs))) + 1, 4);
  std::sort(spans.begin(), spans.end(), [](const Span &x, const Span &y) { return x.a < y.a; });
  for (size_t i = 0; i < spans.size(); i++)
    for (size_t j = i + 1; j < spans.size() && spans[j].a < spans[i].b; j++)
      if (!(spans[i].kind == 3 && spans[j].kind == 3))
      {
        set_err(err, "font tables overlap at %llu", (unsigned long long)spans[j].a);
        return false;
      }
  return true;
}

// Records that will hold pointers need 8-byte places: a code page or texture slot table at
// another offset is copied behind the data (data is reallocated for it); cp_at and ts_at get
// where the tables are then.
bool place_pointer_tables(uint8_t *&data, uint32_t S, const FontTables &t, size_t &cp_at, size_t &ts_at, LoadError *err)
{
  cp_at = size_t(t.cpOfs), ts_at = size_t(t.tsOfs);
  const bool move_cp = t.cpCnt > 0 && t.cpOfs % 8 != 0, move_ts = t.tsCnt > 0 && t.tsOfs % 8 != 0;
  if (!move_cp && !move_ts)
    return true;
  const size_t cp_bytes = size_t(t.cpCnt) * sizeof(CodePageRecord), ts_bytes = size_t(t.tsCnt) * sizeof(FontTexSlot);
  size_t at = (size_t(S) + 7) & ~size_t(7);
  uint8_t *grown = static_cast<uint8_t *>(realloc(data, at + (move_cp ? cp_bytes : 0) + (move_ts ? ts_bytes : 0)));
  if (!grown)
  {
    set_err(err, "no memory for the font's tables");
    return false;
  }
  data = grown;
  if (move_cp)
  {
    memcpy(data + at, data + t.cpOfs, cp_bytes);
    cp_at = at;
    at += cp_bytes;
  }
  if (move_ts)
  {
    memcpy(data + at, data + t.tsOfs, ts_bytes);
    ts_at = at;
  }
  return true;
}

// The head's fields and the tables' pointers into the record.
void bind_head(FontRecord &rec, uint8_t *data, const FontTables &t, size_t cp_at, size_t ts_at)
{
  rec.dataBlob = data;
  rec.glyphs = reinterpret_cast<GlyphRecord *>(data + t.glyphOfs);
  rec.glyphCount = t.glyphCnt;
  rec.codePages = t.cpCnt ? reinterpret_cast<CodePageRecord *>(data + cp_at) : nullptr;
  rec.codePageCount = t.cpCnt;
  rec.texSlots = t.tsCnt ? reinterpret_cast<FontTexSlot *>(data + ts_at) : nullptr;
  rec.texSlotCount = t.tsCnt;
  rec.fontHt = rd<int32_t>(data + FH_FONT_HT);
  rec.ascent = rd<int32_t>(data + FH_ASCENT);
  rec.lineHt = rd<int32_t>(data + FH_LINE_HT);
  rec.nominalHt = rd<int32_t>(data + FH_NOMINAL_HT);
  rec.glyphOfsX = rd<int32_t>(data + FH_GLYPH_OFS_X);
  rec.glyphOfsY = rd<int32_t>(data + FH_GLYPH_OFS_Y);
  memcpy(rec.charToGlyph, data + FH_CHAR_TO_GLYPH, sizeof(rec.charToGlyph));
  for (uint16_t &g : rec.charToGlyph)
    if (g >= t.glyphCnt)
      g = 0;
  rec.name = t.nameOfs >= 0 ? reinterpret_cast<const char *>(data + t.nameOfs) : nullptr;
  rec.reserved = rd<uint32_t>(data + FH_RESERVED);
}

// The kerning tables into the record; glyphs of a font without a kerning index lose their
// kerning bit.
void bind_kerning(FontRecord &rec, uint8_t *data, const FontTables &t)
{
  rec.hasKerning = t.hasKern;
  if (!t.hasKern)
  {
    rec.kernIndex = nullptr, rec.kernIndexCount = 0;
    rec.pairKernData = nullptr, rec.pairKernCount = 0;
  }
  else
  {
    rec.kernIndex = t.kiCnt ? reinterpret_cast<uint16_t *>(data + t.kiOfs) : nullptr;
    rec.kernIndexCount = t.kiCnt;
    rec.pairKernData = t.pkCnt ? reinterpret_cast<uint32_t *>(data + t.pkOfs) : nullptr;
    rec.pairKernCount = t.pkCnt;
  }
  if (!rec.kernIndex)
    for (int32_t i = 0; i < t.glyphCnt; i++)
      rec.glyphs[i].flags &= ~GlyphRecord::KERN_BIT;
}

// Glyphs without extent are empty; code pages point at their entries (a glyph index outside
// the table reads as glyph 0); texture slots start empty.
void bind_glyph_tables(FontRecord &rec, uint8_t *data, const FontTables &t, size_t cp_at)
{
  for (int32_t i = 0; i < t.glyphCnt; i++)
  {
    GlyphRecord &g = rec.glyphs[i];
    if (g.x0 == g.x1 && g.y0 == g.y1)
      g.flags |= GlyphRecord::KIND_EMPTY;
  }
  for (int32_t p = 0; p < t.cpCnt; p++)
  {
    uint8_t *r = data + cp_at + 16 * p;
    int32_t ofs = rd<int32_t>(r), first = rd<int32_t>(r + 8), count = rd<int32_t>(r + 12);
    CodePageRecord &cp = rec.codePages[p];
    // A missing page's range fields are never checked, so they are not kept either.
    cp.glyphIdx = ofs >= 0 ? reinterpret_cast<uint16_t *>(data + ofs) : nullptr;
    cp.first = ofs >= 0 ? first : 0;
    cp.count = ofs >= 0 ? count : 0;
    for (int32_t e = 0; cp.glyphIdx && e < count; e++)
      if (cp.glyphIdx[e] == 0xFFFF || cp.glyphIdx[e] >= t.glyphCnt)
        cp.glyphIdx[e] = 0;
  }
  for (int32_t s = 0; s < t.tsCnt; s++)
    rec.texSlots[s] = FontTexSlot{nullptr, BAD_TEXTUREID, 0};
}

// The space glyph's box from the advance and the glyph offset, the caps height from 'A'.
void finish_metrics(FontRecord &rec)
{
  GlyphRecord &sp = rec.glyphs[rec.charToGlyph[32]];
  sp.x0 = uint8_t(-rec.glyphOfsX);
  sp.x1 = uint8_t(sp.advance - rec.glyphOfsX);
  sp.y0 = sp.y1 = uint8_t(-rec.glyphOfsY);

  const GlyphRecord &a = rec.glyphs[rec.glyphIndex(65)];
  int caps = rec.codePageCount > 0 ? int(a.y1) - int(a.y0) : int(rec.glyphs[0].y1) - int(rec.glyphs[0].y0);
  rec.capsHt = caps > 0 ? caps : rec.fontHt;
  rec.staticTexSlots = rec.texSlots;
  rec.staticTexSlotCount = rec.texSlotCount;
}

// Checks the font data's head and tables and makes its pointers; false with the reason. The
// code page and texture slot records receive pointers at load, so a table of them whose offset
// is not a multiple of 8 is copied behind the data (data is reallocated for it).
bool bind_font_data(FontRecord &rec, uint8_t *&data, uint32_t S, LoadError *err)
{
  if (S < uint32_t(FONT_HEAD_SIZE))
  {
    set_err(err, "font data of %u bytes is shorter than its head", S);
    return false;
  }
  const FontTables t = read_font_tables(data);
  if (!check_head_tables(data, S, t, err) || !check_kerning_tables(data, S, t, err) || !check_code_pages(data, S, t, err) ||
      !check_tables_apart(data, t, err))
    return false;
  size_t cp_at = 0, ts_at = 0;
  if (!place_pointer_tables(data, S, t, cp_at, ts_at, err))
    return false;
  bind_head(rec, data, t, cp_at, ts_at);
  bind_kerning(rec, data, t);
  bind_glyph_tables(rec, data, t, cp_at);
  finish_metrics(rec);
  return true;
}
} // namespace

uint32_t read_font_body(FontRecord &rec, const uint8_t *file, size_t file_size, size_t pos, uint32_t magic, LoadError *err)
{
  rec.capsHt = 1;
  if (pos > file_size || file_size - pos < 4)
  {
    set_err(err, "font body at %zu beyond the file's %zu bytes", pos, file_size);
    return 0;
  }
  uint8_t *data = nullptr;
  uint32_t S = 0, consumed = 0;
  if (magic == FONT_MAGIC_V7)
  {
    uint32_t len = rd<uint32_t>(file + pos) & 0x3FFFFFFFu;
    if (len > file_size - pos - 4)
    {
      set_err(err, "packed font body of %u bytes beyond the file's end", len);
      return 0;
    }
    MemGeneralLoadCB src(file + pos + 4, int(len));
    LzmaLoadCB lz;
    lz.setQuietErrors(true);
    lz.open(src, int(len));
    if (lz.tryRead(&S, 4) != 4 || S < uint32_t(FONT_HEAD_SIZE) || S > FONT_DATA_MAX)
    {
      set_err(err, "packed font body holds no valid size (%u)", S);
      return 0;
    }
    data = static_cast<uint8_t *>(malloc(S));
    if (!data || lz.tryRead(data, int(S)) != int(S))
    {
      free(data);
      set_err(err, "packed font body shorter than its %u bytes", S);
      return 0;
    }
    consumed = 4 + len;
  }
  else
  {
    S = rd<uint32_t>(file + pos);
    if (S < uint32_t(FONT_HEAD_SIZE) || S > FONT_DATA_MAX || S > file_size - pos - 4)
    {
      set_err(err, "font body of %u bytes does not fit the file", S);
      return 0;
    }
    data = static_cast<uint8_t *>(malloc(S));
    if (!data)
      return 0;
    memcpy(data, file + pos + 4, S);
    consumed = 4 + S;
  }
  if (!bind_font_data(rec, data, S, err))
  {
    free(data);
    rec.dataBlob = nullptr;
    return 0;
  }
  rec.fileBodySize = S;
  return consumed;
}

static char *dup_str(const char *s)
{
  if (!s)
    return nullptr;
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(malloc(n));
  memcpy(p, s, n);
  return p;
}

static void clear_record(FontRecord &r)
{
  r.~FontRecord();
  new (&r) FontRecord();
}

// Releases the data pointers of a record that never became a font of the table.
static void drop_partial(FontRecord &r)
{
  free(r.dataBlob);
  free(r.fileName);
  clear_record(r);
}

namespace
{
// What the first bytes of a font file say: its version, its font count and, from version 7 on,
// its dynamic group count; the font bodies start at bodyPos.
struct FontFileHead
{
  uint32_t magic = 0;
  int32_t fontCount = 0;
  int32_t dynGroupCount = -1;
  size_t bodyPos = 8;
};

// A dynamic group as the file names it, checked before its name enters the face table.
struct DynGroupEntry
{
  std::string name;
  uint16_t ht;
  uint8_t flags, res;
};

// A texture's DDSx data inside the texture block: its offset in the file and its size.
typedef std::vector<std::pair<size_t, uint32_t>> TextureSpans;

// Releases every record of a file that never became fonts of the table; false, as the parse is.
bool drop_all(std::vector<FontRecord> &recs)
{
  for (FontRecord &r : recs)
    drop_partial(r);
  return false;
}

bool read_file_head(const uint8_t *data, size_t size, FontFileHead &h, LoadError *err)
{
  if (size < 8)
  {
    set_err(err, "file of %zu bytes holds no font header", size);
    return false;
  }
  h.magic = rd<uint32_t>(data);
  if (!is_font_magic(h.magic))
  {
    set_err(err, "unknown magic %08X", h.magic);
    return false;
  }
  h.fontCount = rd<int32_t>(data + 4);
  if (h.magic == FONT_MAGIC_V7)
  {
    if (size < 12)
    {
      set_err(err, "file too short for its header");
      return false;
    }
    h.dynGroupCount = rd<int32_t>(data + 8);
    if (h.dynGroupCount < 0 || h.dynGroupCount > 126)
    {
      set_err(err, "bad dynamic group count %d", h.dynGroupCount);
      return false;
    }
    h.bodyPos = 12;
  }
  if (h.fontCount > 1024)
  {
    set_err(err, "bad font count %d", h.fontCount);
    return false;
  }
  return true;
}

// The font bodies into recs (one per font, every one with the first one's texture count);
// pos moves past them and total gets their unpacked sizes.
bool read_font_bodies(const uint8_t *data, size_t size, const FontFileHead &h, const char *file_name, bool res_specific,
  std::vector<FontRecord> &recs, size_t &pos, uint32_t &total, LoadError *err)
{
  recs.resize(size_t(h.fontCount));
  pos = h.bodyPos;
  total = 0;
  for (int32_t i = 0; i < h.fontCount; i++)
  {
    FontRecord &r = recs[size_t(i)];
    r.resSpecific = res_specific;
    r.fileName = dup_str(file_name);
    r.fileOffset = uint32_t(pos);
    r.fileMagic = h.magic;
    r.fileFontIndex = i;
    uint32_t used = read_font_body(r, data, size, pos, h.magic, err);
    if (!used)
      return false;
    if (r.texSlotCount != recs[0].texSlotCount)
    {
      set_err(err, "font %d declares %d textures, the first %d", i, int(r.texSlotCount), int(recs[0].texSlotCount));
      return false;
    }
    total += r.fileBodySize;
    pos += used;
  }
  return true;
}

// The texture block at pos: tex_count inner blocks of DDSx data, checked whole before any
// texture is made; pos moves past the block.
bool read_texture_block(const uint8_t *data, size_t size, int tex_count, size_t &pos, TextureSpans &inner, LoadError *err)
{
  if (size - pos < 4)
  {
    set_err(err, "no texture block");
    return false;
  }
  uint32_t tex_len = rd<uint32_t>(data + pos) & 0x3FFFFFFFu;
  if (tex_len > size - pos - 4)
  {
    set_err(err, "texture block of %u bytes beyond the file's end", tex_len);
    return false;
  }
  size_t tex_pos = pos + 4, tex_end = tex_pos + tex_len;
  for (int i = 0; i < tex_count; i++)
  {
    if (tex_end - tex_pos < 4)
    {
      set_err(err, "texture %d missing from the texture block", i);
      return false;
    }
    uint32_t l = rd<uint32_t>(data + tex_pos) & 0x3FFFFFFFu;
    if (l > tex_end - tex_pos - 4)
    {
      set_err(err, "texture %d of %u bytes beyond its block", i, l);
      return false;
    }
    inner.push_back({tex_pos + 4, l});
    tex_pos += 4 + l;
  }
  pos = tex_end;
  return true;
}

// One dynamic group at p (inside a block that ends at end): its padded name, height, flags and
// resolution; p moves past it.
bool read_dyn_group(const uint8_t *data, size_t &p, size_t end, int g, DynGroupEntry &gr, LoadError *err)
{
  if (end - p < 4)
  {
    set_err(err, "dynamic group %d cut short", g);
    return false;
  }
  int32_t L = rd<int32_t>(data + p);
  p += 4;
  size_t padded = L >= 0 ? (size_t(L) + 3) & ~size_t(3) : 0;
  if (L <= 0 || L > 4096 || end - p < padded + 4)
  {
    set_err(err, "dynamic group %d name of length %d does not fit", g, L);
    return false;
  }
  gr.name.assign(reinterpret_cast<const char *>(data + p), size_t(L));
  p += padded;
  gr.ht = rd<uint16_t>(data + p);
  gr.flags = data[p + 2];
  gr.res = data[p + 3];
  p += 4;
  if (gr.name.find('\0') != std::string::npos || gr.name.find("..") != std::string::npos || gr.name[0] == '/' ||
      gr.name[0] == '~')
  {
    set_err(err, "dynamic group %d has an unsafe face name", g);
    return false;
  }
  return true;
}

// The dynamic group block at pos (version 6 always, version 7 when its head counts groups;
// version 6 counts them in the block); dyn_grp_count ends as the file's group count.
bool read_dyn_groups(const uint8_t *data, size_t size, uint32_t magic, size_t &pos, int32_t &dyn_grp_count,
  std::vector<DynGroupEntry> &groups, LoadError *err)
{
  if (!(magic == FONT_MAGIC_V6 || (magic == FONT_MAGIC_V7 && dyn_grp_count != 0)))
  {
    dyn_grp_count = 0;
    return true;
  }
  if (size - pos < 4)
  {
    set_err(err, "no dynamic group block");
    return false;
  }
  uint32_t blen = rd<uint32_t>(data + pos) & 0x3FFFFFFFu;
  if (blen > size - pos - 4)
  {
    set_err(err, "dynamic group block of %u bytes beyond the file's end", blen);
    return false;
  }
  size_t p = pos + 4, end = p + blen;
  if (magic == FONT_MAGIC_V6)
  {
    if (end - p < 2)
    {
      set_err(err, "dynamic group block without a count");
      return false;
    }
    dyn_grp_count = rd<uint16_t>(data + p);
    p += 2;
    if (dyn_grp_count > 126)
    {
      set_err(err, "bad dynamic group count %d", dyn_grp_count);
      return false;
    }
  }
  for (int g = 0; g < dyn_grp_count; g++)
  {
    DynGroupEntry gr;
    if (!read_dyn_group(data, p, end, g, gr, err))
      return false;
    groups.push_back(std::move(gr));
  }
  pos = end;
  return true;
}

// Every glyph's group must be one of the file's.
bool check_glyph_groups(const std::vector<FontRecord> &recs, int32_t dyn_grp_count, LoadError *err)
{
  for (const FontRecord &r : recs)
    for (int64_t i = 0; i < r.glyphCount; i++)
    {
      int g = r.glyphs[i].dynGroup();
      if (g >= dyn_grp_count)
      {
        set_err(err, "glyph %d of font %s names dynamic group %d of %d", int(i), r.name ? r.name : "", g, dyn_grp_count);
        return false;
      }
    }
  return true;
}

// Moves the checked records to the end of the table; the first of them owns the textures.
// Returns the first one's index.
int move_to_table(std::vector<FontRecord> &recs, Tab<FontRecord> &table)
{
  int c = int(table.size());
  for (FontRecord &r : recs)
  {
    table.push_back(FontRecord());
    memcpy((void *)&table.back(), (const void *)&r, sizeof(FontRecord));
    new (&r) FontRecord();
  }
  for (int i = c; i < int(table.size()); i++)
    logdbg("  font #%02d  (pairKernData=%4d)  \"%s\" capsHt=%d", i, int(table[i].pairKernCount),
      table[i].name ? table[i].name : "", table[i].capsHt);
  table[c].ownsTextures = 1;
  return c;
}

// The file's textures, made and registered as "<base>@<i>", into the slots of fonts first..end
// of the table; a texture the driver cannot make leaves its slot empty and the error in err.
void make_font_textures(const uint8_t *data, const TextureSpans &inner, Tab<FontRecord> &table, int first,
  const char *file_name, const char *base, LoadError *err)
{
  for (int i = 0; i < int(inner.size()); i++)
  {
    MemGeneralLoadCB crd(data + inner[size_t(i)].first, int(inner[size_t(i)].second));
    BaseTexture *tex = font_ddsx_tex_factory(crd, base);
    TextureId id = BAD_TEXTUREID;
    if (!tex)
    {
      logerr("Driver3d error: texture %d of font file <%s>: %s", i, file_name, d3d::get_last_error());
      if (err)
        err->set(LOAD_ERR_DRIVER, "texture %d of font file <%s>: %s", i, file_name, d3d::get_last_error());
    }
    else
    {
      char tname[512];
      snprintf(tname, sizeof(tname), "%s@%i", base, i);
      id = register_managed_texture(tname, tex);
    }
    for (int f = first; f < int(table.size()); f++)
      table[f].texSlots[i] = FontTexSlot{tex, id, 0};
  }
}

// The file's dynamic groups into fonts first..end of the table; with groups each font gets a
// texture slot per dynamic atlas after its static ones.
void attach_dyn_groups(const std::vector<DynGroupEntry> &groups, Tab<FontRecord> &table, int first)
{
  Tab<DynGroupRecord> g;
  for (const DynGroupEntry &gr : groups)
    g.push_back(DynGroupRecord{uint32_t(dyn_face_names().addNameId(gr.name.c_str())), gr.ht, gr.flags, gr.res});
  int extra = int(g.size()) ? dyn_atlas_count() : 0;
  for (int f = first; f < int(table.size()); f++)
  {
    FontRecord &r = table[f];
    r.dynGroups = g;
    if (extra > 0)
    {
      int64_t cnt = r.staticTexSlotCount + extra;
      FontTexSlot *slots = static_cast<FontTexSlot *>(calloc(size_t(cnt), sizeof(FontTexSlot)));
      if (r.staticTexSlotCount)
        memcpy(slots, r.texSlots, size_t(r.staticTexSlotCount) * sizeof(FontTexSlot));
      for (int64_t s = r.staticTexSlotCount; s < cnt; s++)
        slots[s].texId = BAD_TEXTUREID;
      r.texSlots = slots;
      r.texSlotCount = cnt;
    }
  }
}
} // namespace

bool parse_font_file(const uint8_t *data, size_t size, Tab<FontRecord> &table, const char *file_name, const char *base,
  bool res_specific, LoadError *err)
{
  clear_load_error(err);
  FontFileHead head;
  if (!read_file_head(data, size, head, err))
    return false;
  if (head.fontCount < 1)
    return true; // no fonts, no textures

  // Bodies first, into records of our own; the table gets them only when the whole file is good.
  std::vector<FontRecord> recs;
  size_t pos = 0;
  uint32_t total = 0;
  if (!read_font_bodies(data, size, head, file_name, res_specific, recs, pos, total, err))
    return drop_all(recs);
  TextureSpans inner;
  if (!read_texture_block(data, size, int(recs[0].texSlotCount), pos, inner, err))
    return drop_all(recs);
  int32_t dyn_grp_count = head.dynGroupCount;
  std::vector<DynGroupEntry> groups;
  if (!read_dyn_groups(data, size, head.magic, pos, dyn_grp_count, groups, err) ||
      !check_glyph_groups(recs, dyn_grp_count, err))
    return drop_all(recs);

  // The file is good: make the textures and hand the records to the table.
  int first = move_to_table(recs, table);
  make_font_textures(data, inner, table, first, file_name, base, err);
  if (!groups.empty() || head.magic == FONT_MAGIC_V6 || head.magic == FONT_MAGIC_V7)
    attach_dyn_groups(groups, table, first);
  logdbg("  loaded dynGrpCount=%d for %s (total dump(s) size %dK)", dyn_grp_count, file_name, int(total >> 10));
  if (total > uint32_t(FONT_RESIDENT_LIMIT))
    for (int f = first; f < int(table.size()); f++)
      discard_font_data(table[f]);
  return true;
}

namespace
{
constexpr int NOT_LOGGED = -1;

// A font file's failure: logged as before (at log_level), kept as the last font error and
// copied to the caller's.
int file_failed(LoadError *out, int code, int log_level, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
int file_failed(LoadError *out, int code, int log_level, const char *fmt, ...)
{
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  if (log_level != NOT_LOGGED)
    logmessage(log_level, "%s", buf);
  LoadError e;
  e.code = code;
  e.text = buf;
  note_font_error(e);
  if (out)
    *out = e;
  return 0;
}
} // namespace

int load_font_file(Tab<FontRecord> &table, const char *base, int h, LoadError *err)
{
  clear_load_error(err);
  char name[512];
  bool res_specific = false;
  if (!select_font_file(name, sizeof(name), base, h, res_specific))
  {
    if (file_not_found_hook)
    {
      logdbg("cannot find font file for: <%s>, h=%d", base, h);
      file_not_found_hook(base);
    }
    return file_failed(err, LOAD_ERR_NOT_FOUND, NOT_LOGGED, "cannot find font file for: <%s>, h=%d", base, h);
  }
  std::vector<uint8_t> bytes;
  DfStat st{};
  if (!read_whole_file(name, bytes, st))
    return file_failed(err, LOAD_ERR_READ, LOGLEVEL_ERR, "cannot read font file <%s>", name);
  if (bytes.size() <= 7)
    return file_failed(err, LOAD_ERR_DAMAGED, LOGLEVEL_ERR, "bad font file size %d: <%s>, h=%d", int(bytes.size()), base, h);
  logdbg("load fonts from '%s'", name);
  if (!is_font_magic(rd<uint32_t>(bytes.data())))
    return file_failed(err, LOAD_ERR_DAMAGED, LOGLEVEL_DEBUG, "font file <%s> is not a font binary (magic %08X): ignored",
      name, rd<uint32_t>(bytes.data()));
  int before = int(table.size());
  LoadError perr;
  if (!parse_font_file(bytes.data(), bytes.size(), table, name, base, res_specific, &perr))
    return file_failed(err, perr.code, LOGLEVEL_ERR, "bad font file <%s> skipped: %s", name, perr.text.str());
  if (!perr.ok())
  {
    // Loaded all the same (a texture the driver refused): the caller may still want to know.
    note_font_error(perr);
    if (err)
      *err = perr;
  }
  for (int i = before; i < int(table.size()); i++)
  {
    table[i].fileSize = st.size;
    table[i].fileMtime = st.mtime;
  }
  return int(table.size()) - before;
}

void discard_font_data(FontRecord &rec)
{
  if (!rec.dataBlob)
    return;
  rec.savedName = dup_str(rec.name ? rec.name : "");
  rec.savedTexSlots.clear();
  rec.savedTexSlots.append(rec.texSlots, rec.texSlotCount);
  for (int64_t s = rec.staticTexSlotCount; s < rec.savedTexSlots.size(); s++)
    rec.savedTexSlots[s] = FontTexSlot{nullptr, BAD_TEXTUREID, 0};
  if (rec.texSlots != rec.staticTexSlots)
    free(rec.texSlots);
  free(rec.dataBlob);
  rec.dataBlob = nullptr;
  rec.glyphs = nullptr, rec.glyphCount = 0;
  rec.codePages = nullptr, rec.codePageCount = 0;
  rec.texSlots = nullptr, rec.texSlotCount = 0;
  rec.glyphOfsX = rec.glyphOfsY = 0;
  memset(rec.charToGlyph, 0, sizeof(rec.charToGlyph));
  rec.hasKerning = 0;
  rec.kernIndex = nullptr, rec.kernIndexCount = 0;
  rec.pairKernData = nullptr, rec.pairKernCount = 0;
  rec.staticTexSlots = nullptr;
  delete rec.reqChars;
  rec.reqChars = nullptr;
  delete rec.pendingFaces;
  rec.pendingFaces = nullptr;
  rec.name = rec.savedName;
  logdbg("discarded font %s (%s,0x%08X)", rec.name, rec.fileName ? rec.fileName : "", rec.fileOffset);
}

bool fetch_font_data(FontRecord &rec)
{
  if (rec.dataBlob)
    return true;
  if (!rec.fileName)
    return false;
  uint64_t t0 = ref_time_ticks();
  std::vector<uint8_t> bytes;
  DfStat st{};
  if (!read_whole_file(rec.fileName, bytes, st))
  {
    logerr("cannot fetch font %s: file <%s> cannot be read", rec.name ? rec.name : "", rec.fileName);
    LoadError e;
    e.set(LOAD_ERR_READ, "cannot fetch font %s: file <%s> cannot be read", rec.name ? rec.name : "", rec.fileName);
    note_font_error(e);
    return false;
  }
  FontRecord tmp;
  LoadError err;
  uint32_t used = 0;
  bool same =
    st.size == rec.fileSize && st.mtime == rec.fileMtime && bytes.size() >= 8 && rd<uint32_t>(bytes.data()) == rec.fileMagic;
  if (same)
    used = read_font_body(tmp, bytes.data(), bytes.size(), rec.fileOffset, rec.fileMagic, &err);
  else
  {
    // The file changed since it was loaded: its bodies may lie elsewhere now, so walk the new
    // file to the body of this font's index instead of trusting the old offset.
    logwarn("font file <%s> changed since it was loaded; reading font #%d from it again", rec.fileName, rec.fileFontIndex);
    uint32_t magic = bytes.size() >= 8 ? rd<uint32_t>(bytes.data()) : 0;
    if (!is_font_magic(magic))
      err.set(LOAD_ERR_DAMAGED, "not a font file now");
    else if (rd<int32_t>(bytes.data() + 4) <= rec.fileFontIndex)
      err.set(LOAD_ERR_DAMAGED, "the file holds fewer fonts now");
    else
    {
      size_t pos = magic == FONT_MAGIC_V7 ? 12 : 8;
      for (int i = 0; i <= rec.fileFontIndex; i++)
      {
        if (tmp.dataBlob)
        {
          free(tmp.dataBlob);
          clear_record(tmp);
        }
        uint32_t u = read_font_body(tmp, bytes.data(), bytes.size(), pos, magic, &err);
        if (!u)
          break;
        if (i == rec.fileFontIndex)
        {
          used = u;
          rec.fileOffset = uint32_t(pos);
          rec.fileMagic = magic;
        }
        pos += u;
      }
    }
    if (used && tmp.staticTexSlotCount != int64_t(rec.savedTexSlots.size()) &&
        tmp.staticTexSlotCount > int64_t(rec.savedTexSlots.size()))
    {
      err.set(LOAD_ERR_DAMAGED, "the font declares %d textures now, %d were loaded", int(tmp.staticTexSlotCount),
        int(rec.savedTexSlots.size()));
      free(tmp.dataBlob);
      clear_record(tmp);
      used = 0;
    }
    if (used)
    {
      rec.fileSize = st.size;
      rec.fileMtime = st.mtime;
    }
  }
  if (!used)
  {
    logerr("cannot fetch font %s from <%s>: %s", rec.name ? rec.name : "", rec.fileName, err.text.str());
    LoadError e;
    e.set(err.code ? err.code : LOAD_ERR_DAMAGED, "cannot fetch font %s from <%s>: %s", rec.name ? rec.name : "",
      rec.fileName, err.text.str());
    note_font_error(e);
    return false;
  }
  // Glyph dynamic groups must stay inside the groups the font was loaded with.
  for (int64_t i = 0; i < tmp.glyphCount; i++)
    if (tmp.glyphs[i].dynGroup() >= int(rec.dynGroups.size()))
      tmp.glyphs[i].flags = uint8_t((tmp.glyphs[i].flags & GlyphRecord::KERN_BIT) | GlyphRecord::KIND_EMPTY);

  // Take the tables; keep the record's own bookkeeping.
  rec.glyphs = tmp.glyphs, rec.glyphCount = tmp.glyphCount;
  rec.codePages = tmp.codePages, rec.codePageCount = tmp.codePageCount;
  rec.texSlots = tmp.texSlots, rec.texSlotCount = tmp.texSlotCount;
  rec.fontHt = tmp.fontHt, rec.ascent = tmp.ascent, rec.lineHt = tmp.lineHt, rec.nominalHt = tmp.nominalHt;
  rec.glyphOfsX = tmp.glyphOfsX, rec.glyphOfsY = tmp.glyphOfsY;
  memcpy(rec.charToGlyph, tmp.charToGlyph, sizeof(rec.charToGlyph));
  rec.name = tmp.name;
  rec.dataBlob = tmp.dataBlob;
  rec.reserved = tmp.reserved;
  rec.hasKerning = tmp.hasKerning;
  rec.kernIndex = tmp.kernIndex, rec.kernIndexCount = tmp.kernIndexCount;
  rec.pairKernData = tmp.pairKernData, rec.pairKernCount = tmp.pairKernCount;
  rec.staticTexSlots = tmp.staticTexSlots, rec.staticTexSlotCount = tmp.staticTexSlotCount;
  rec.capsHt = tmp.capsHt;
  rec.fileBodySize = tmp.fileBodySize;
  memset((void *)&tmp, 0, sizeof(tmp));
  new (&tmp) FontRecord();

  int64_t saved = rec.savedTexSlots.size();
  if (saved == rec.staticTexSlotCount)
  {
    if (saved)
      memcpy(rec.texSlots, rec.savedTexSlots.data(), size_t(saved) * sizeof(FontTexSlot));
  }
  else
  {
    FontTexSlot *slots = static_cast<FontTexSlot *>(calloc(size_t(saved ? saved : 1), sizeof(FontTexSlot)));
    if (saved)
      memcpy(slots, rec.savedTexSlots.data(), size_t(saved) * sizeof(FontTexSlot));
    for (int64_t s = 0; s < rec.staticTexSlotCount && s < saved; s++)
      rec.staticTexSlots[s] = rec.savedTexSlots[s];
    for (int64_t s = rec.staticTexSlotCount; s < saved; s++)
      slots[s] = FontTexSlot{nullptr, BAD_TEXTUREID, 0};
    rec.texSlots = slots;
    rec.texSlotCount = saved;
  }
  rec.savedTexSlots.clear();
  free(rec.savedName);
  rec.savedName = nullptr;
  logdbg("fetched font %s (%s,0x%08X: memSz=%dK) for %.1f msec", rec.name ? rec.name : "", rec.fileName, rec.fileOffset,
    int(rec.fileBodySize >> 10), get_time_usec_since(t0) / 1000.0);
  return true;
}

void free_font_record(FontRecord &rec)
{
  delete rec.reqChars;
  delete rec.pendingFaces;
  if (rec.ownsTextures)
  {
    // The file's own slots only: the slots behind them hold dynamic atlases (cleared in the
    // saved copy when the data went), which the dynamic fonts release.
    const FontTexSlot *slots = rec.dataBlob ? rec.texSlots : rec.savedTexSlots.data();
    int64_t cnt = rec.dataBlob ? rec.staticTexSlotCount : rec.savedTexSlots.size();
    for (int64_t s = 0; s < cnt; s++)
    {
      const FontTexSlot &ts = slots[s];
      if (!ts.tex && ts.texId == BAD_TEXTUREID)
        continue;
      if (ts.texId != BAD_TEXTUREID && get_managed_texture_name(ts.texId))
      {
        logdbg("%p.del tex[%d]: %p, %d (%d)", (void *)&rec, int(s), (void *)ts.tex, ts.texId,
          get_managed_texture_refcount(ts.texId));
        if (clear_shader_tex_refs_hook)
          clear_shader_tex_refs_hook(ts.texId);
        unregister_managed_texture(ts.texId);
      }
      if (ts.tex)
        ts.tex->destroy();
    }
  }
  if (rec.dataBlob && rec.texSlots != rec.staticTexSlots)
    free(rec.texSlots);
  free(rec.dataBlob);
  free(rec.savedName);
  free(rec.fileName);
  clear_record(rec);
}
} // namespace StdGuiRender
