// The font table: building it from the fonts BLK (screen height, font files, aliases), lookups
// by name, per-font metrics, the UTF-8 switch and the tear-down.
#include <gui/vx_fontFile.h>
#include <gui/vx_fonts.h>
#include <gui/vx_stdGuiRender.h>

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_critSec.h>
#include <shaders/vx_shaderVars.h>
#include <util/vx_fileName.h>
#include <util/vx_nameIdTables.h>
#include <util/vx_nameMap.h>
#include <workCycle/vx_workCycle.h>

#include "internal/fontsInternal.h"

#include <vector>

namespace StdGuiRender
{
// Holds the loaded fonts in one table whose index is the font id. init_fonts picks a height, loads
// the font files for it, then resolves aliases to ids, so aliases need the table filled first.
// Name lookups go through get_font_id, and get_font turns an id into a record, fetching its data
// on first use. reset_font_cache drops cached data but keeps the records, while term_fonts empties
// table and aliases together.
Tab<FontRecord> fonts;
static SortedNameMap font_aliases(nullptr, false);
static bool utf8_mode = false;
static bool dyn_update_manual = false;
namespace
{
FontScreenSizeHook font_screen_size_hook = nullptr;
LoadError last_font_error;
} // namespace
void (*clear_shader_tex_refs_hook)(TextureId id) = &clear_global_shader_texture_refs;

// init_fonts reads the hook, so install it before that call. The previous hook is returned so a
// caller can restore it; null brings back the d3d screen size.
FontScreenSizeHook set_font_screen_size_hook(FontScreenSizeHook hook)
{
  FontScreenSizeHook prev = font_screen_size_hook;
  font_screen_size_hook = hook;
  return prev;
}

// Only the latest error is kept. The reference is to the shared object, so a later note or clear
// changes what the caller sees.
const LoadError &get_last_font_error() { return last_font_error; }
void clear_last_font_error() { last_font_error.clear(); }
void note_font_error(const LoadError &err) { last_font_error = err; }

uint32_t gui_frame_no() { return uint32_t(frame_counter); }

// Two-level lookup: bits 8-15 choose a code page, the low byte an entry in it. For 0x412 that is
// page 4 and byte 0x12; with first = 0x10 the entry is 2. Every miss yields glyph 0.
int FontRecord::glyphIndex(uint32_t code) const
{
  if (!glyphs)
    return 0;
  uint32_t page = (code >> 8) & 0xFF;
  if (int64_t(page) >= codePageCount)
    return 0;
  const CodePageRecord &cp = codePages[page];
  if (!cp.glyphIdx)
    return 0;
  int64_t e = int64_t(code & 0xFF) - cp.first;
  if (e < 0 || e >= cp.count)
    return 0;
  return cp.glyphIdx[e];
}

// Spacing and width are stored even when the id is bad, so callers must check the result before
// using font.
bool FontDrawParams::init(int font_id, int spacing_, int mono_width)
{
  spacing = int16_t(spacing_);
  monoWidth = int16_t(mono_width);
  font = get_font(font_id);
  return font != nullptr;
}

int calc_font_hres(const DataBlock &blk, int w, int h)
{
  int hres = h;
  if (blk.paramExists("fontSizeByWidthCap"))
  {
    // A screen at least three times as wide as high counts as a third of its width: 5760x1080
    // gives 1920, and a cap of 0.5 then gives 960, which replaces 1080. The cap can only lower the
    // height, and not below the configured minimum.
    if (w >= 3 * h)
      w = w / 3;
    float cap = blk.getReal("fontSizeByWidthCap", 1.0f);
    int c = int(float(w) * cap);
    if (c < hres && c >= blk.getInt("minFontSizeByWidthCap", 0))
      hres = c;
  }
  return hres;
}

static void add_aliases(const DataBlock &b)
{
  for (int i = 0; i < b.paramCount(); i++)
  {
    if (b.getParamType(i) != DataBlock::TYPE_STRING)
      continue;
    const char *virt = b.getParamName(i);
    const char *target = b.getStrAt(i);
    // A name that already resolves is left alone, so real fonts beat aliases and the first alias
    // beats later ones. The target may itself be an earlier alias.
    if (get_font_id(virt) >= 0)
      continue;
    int id = get_font_id(target);
    if (id < 0)
    {
      logerr("cannot alias virtual name <%s> to non-existing font <%s>", virt, target);
      continue;
    }
    font_aliases.addNameWithId(virt, id);
    logdbg("alias <%s> to font_id=%d (%s)", virt, id, target);
  }
}

void init_fonts(const DataBlock &blk)
{
  if (const DataBlock *dg = blk.getBlockByName("dynamicGen"))
    init_dyn_fonts(dg->getInt("texCount", 1), dg->getInt("texSz", 256), dg->getStr("prefix", "."));
  init_inscriptions(blk);
  int iw = 0, ih = 0;
  IPoint2 sys_def = inscription_atlas_size(iw, ih) ? IPoint2{iw, 128} : IPoint2{256, 256};
  IPoint2 sys = blk.getIPoint2("genSysTexSz", sys_def);
  set_staging_size(sys.x, sys.y);

  int sw = 0, sh = 0;
  if (font_screen_size_hook)
    font_screen_size_hook(sw, sh);
  else
    d3d::get_screen_size(sw, sh);
  int hres = calc_font_hres(blk, sw, sh);

  const DataBlock *bins = blk.getBlockByName("fontbins");
  if (!bins)
  {
    // Without a fontbins block only this font is loaded, and the alias block is not read.
    load_font_file(fonts, "gui/system", hres);
    return;
  }
  DataBlock empty;
  std::vector<const DataBlock *> alias_blocks;
  bool load_attempted = false;
  for (int i = 0; i < bins->paramCount(); i++)
  {
    if (bins->getParamType(i) != DataBlock::TYPE_STRING)
      continue;
    const char *v = bins->getStrAt(i);
    if (const DataBlock *sub = bins->getBlockByName(v))
    {
      // Both ends of the range are inclusive. At height 720, a range of 900 to 16384 skips the
      // file and queues its aliasForLowerRes block.
      IPoint2 range = sub->getIPoint2("hResRange", IPoint2{0, 16384});
      if (hres < range.x || hres > range.y)
      {
        const DataBlock *taken = sub->getBlockByName(hres < range.x ? "aliasForLowerRes" : "aliasForHigherRes");
        if (!taken)
          taken = &empty;
        logdbg("skip loading %s due to hRes=%d is out of range [%d,%d], will use %d aliases instead", v, hres, range.x,
          range.y, taken->paramCount());
        if (taken->paramCount() > 0)
          alias_blocks.push_back(taken);
        continue;
      }
    }
    load_font_file(fonts, v, hres);
    load_attempted = true;
  }
  const DataBlock *alias = blk.getBlockByName("alias");
  // Goes last, so aliases standing in for skipped files win over the general ones.
  alias_blocks.push_back(alias ? alias : &empty);
  for (size_t i = 0; i < alias_blocks.size(); i++)
  {
    if (i)
      logdbg("---");
    add_aliases(*alias_blocks[i]);
  }
  // Having every file skipped by its range is not fatal; only an attempted load that leaves the
  // table empty is.
  if (load_attempted && fonts.empty())
    VX_FATAL("No fonts found.");
}

void term_fonts()
{
  // Never in the middle of a pass: the pass holds the same lock from start to end.
  gui_render_lock.lock();
  for (int64_t i = fonts.size() - 1; i >= 0; i--)
    free_font_record(fonts[i]);
  fonts.clear();
  font_aliases.clear();
  term_dyn_fonts();
  term_inscriptions();
  release_staging_textures();
  gui_render_lock.unlock();
}

int get_font_count() { return int(fonts.size()); }

// Case-insensitive, with table names tried before aliases. A null name gives -1, and callers treat
// any negative id as not found.
int get_font_id(const char *name)
{
  if (!name)
    return -1;
  for (int64_t i = 0; i < fonts.size(); i++)
    if (fonts[i].name && str_icmp(fonts[i].name, name) == 0)
      return int(i);
  return font_aliases.getNameId(name);
}

static bool valid_id(int id) { return id >= 0 && id < fonts.size(); }

// Points into the table, so don't keep the result past term_fonts. The fetch result isn't checked
// here, so glyphs may still be null.
FontRecord *get_font(int id)
{
  if (!valid_id(id))
    return nullptr;
  FontRecord &f = fonts[id];
  if (!f.dataBlob)
    fetch_font_data(f);
  return &f;
}

const char *get_font_name(int id) { return valid_id(id) ? fonts[id].name : nullptr; }

Point2 get_font_cell_size(int id)
{
  FontRecord *f = get_font(id);
  if (!f)
    return Point2(1, 1);
  // The width is the advance of the space character (code 32), or 0 when no glyphs are loaded.
  float adv = f->glyphs ? float(f->glyphs[f->charToGlyph[32]].advance) : 0.f;
  return Point2(adv, float(f->ascent));
}

// These getters read the record directly and don't trigger a data fetch, unlike
// is_font_res_specific, which goes through get_font.
int get_font_caps_height(int id) { return valid_id(id) ? fonts[id].capsHt : 1; }
float get_font_nominal_height(int id) { return valid_id(id) ? float(fonts[id].nominalHt) : 0.f; }
int get_font_ascent(int id) { return valid_id(id) ? fonts[id].ascent : 0; }
int get_font_line_height(int id) { return valid_id(id) ? fonts[id].lineHt : 0; }
bool is_font_res_specific(int id)
{
  FontRecord *f = get_font(id);
  return f && f->resSpecific;
}

void set_utf8_mode(bool on) { utf8_mode = on; }
bool is_utf8_mode() { return utf8_mode; }
bool is_dyn_update_manual() { return dyn_update_manual; }

void update_dyn_fonts_manual()
{
  // Nothing sets this back to false, so one manual update switches the mode for good, even across
  // term_fonts.
  dyn_update_manual = true;
  update_dyn_fonts_if_requested();
}

void reset_font_cache()
{
  logdbg("resetting font cache");
  clear_dyn_out_of_area();
  // Records stay in place, so ids and aliases remain valid.
  for (FontRecord &f : fonts)
  {
    drop_dyn_glyphs(f);
    discard_font_data(f);
  }
  reinit_dyn_atlases();
  reset_inscriptions();
}
} // namespace StdGuiRender
