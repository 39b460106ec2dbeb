// The inscription cache: words rendered into a cache atlas (dynamic glyphs from FreeType at the
// scaled size, static glyphs copied on the GPU from their font textures) through the shared
// staging textures, and drawn as one quad each.
#include <gui/vx_dynFonts.h>
#include <gui/vx_inscriptions.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_guillotinePacker.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <shaders/vx_sharedTex.h>

#include "internal/fontsInternal.h"
#include "internal/ttfBoundary.h"

#include <algorithm>
#include <math.h>
#include <string.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace StdGuiRender
{
ttf::Face *dyn_group_face(const FontRecord &f, int group, float scale, int *pixel_ht_out);

namespace
{
constexpr int MAX_TEXT = 256;
// find_or_create therefore looks at up to nine keys: the text's own hash and eight successors.
constexpr int MAX_KEY_PROBES = 8;

// The key tried after a key that another text holds (never 0, which marks a free item).
uint32_t next_probe_key(uint32_t key)
{
  // XOR followed by multiplication with an odd constant maps different 32-bit keys to different
  // results, so two probe sequences do not merge here, apart from the one result 0 that is moved
  // to 1.
  uint32_t k = (key ^ 0x9E3779B9u) * 16777619u;
  return k ? k : 1u;
}

// items and texts run in parallel: one index names the same inscription in both. A live index is
// reachable through byKey and has a nonzero key; a removed one has key 0, an empty text and a
// place in freeIndices. Code that changes one of these containers has to keep the others in step.
struct Cache
{
  SharedTexHolder holder; // the atlas, published as "$inscriptionsAtlas"
  BaseTexture *atlas = nullptr;
  TextureId atlasId = BAD_TEXTUREID;
  std::unordered_map<uint32_t, int> byKey;
  std::vector<InscriptionItem> items;
  std::vector<std::string> texts; // the text of each item, compared on every hit
  std::vector<int> freeIndices;
  int w = 1, h = 1;
  float invW = 1, invH = 1;
  GuillotinePacker packer;
  int margin = 1, marginOfs = 0, alignment = 2;
  int maxItems = 0;
} cache;

uint32_t frame_now() { return gui_frame_no(); }

// Drops all items at once and gives the packer the whole atlas again. Keys handed out earlier no
// longer resolve, so find_inscription returns null for them until their texts are created again.
void clear_items()
{
  cache.items.clear();
  cache.texts.clear();
  cache.byKey.clear();
  cache.freeIndices.clear();
  cache.packer.init(cache.w, cache.h);
  cache.packer.insert(cache.alignment, cache.alignment, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
}

void remove_item(int idx)
{
  InscriptionItem &it = cache.items[size_t(idx)];
  // An index that is already free must not enter freeIndices twice, or two texts would later share
  // one item.
  if (!it.key)
    return;
  // Rebuilds the rectangle the packer handed out. It uses allocWidth because rasterize may have
  // narrowed width. With margin 4 and marginOfs 2, an item at atlasX 12 with allocWidth 30 gives
  // back x 10 and width 34.
  cache.packer.freeRect(PackRect{it.atlasX - cache.marginOfs, it.atlasY - cache.marginOfs, cache.margin + it.allocWidth,
                          cache.margin + it.height},
    true);
  // Has to come before the key is zeroed, since the map entry is found by it.
  cache.byKey.erase(it.key);
  it.key = 0;
  cache.texts[size_t(idx)].clear();
  cache.freeIndices.push_back(idx);
}

int add_item(int x0, int y0, int x1, int y1, uint32_t key, const std::string &text)
{
  int w = x1 - x0 + cache.margin, h = y1 - y0 + cache.margin;
  // Positions and sizes are stored in 16 bits, so a larger rectangle is refused, as is one that is
  // empty even with its margin.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
    return -1;
  if (cache.alignment == 4 && ((w & 3) || (h & 3)))
    return -1;
  auto ins = [&]() { return cache.packer.insert(w, h, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false); };
  PackRect r = ins();
  // The packer reports that nothing fits with a height of zero or less.
  if (r.height <= 0)
  {
    uint32_t now = frame_now();
    for (size_t i = 0; i < cache.items.size() && r.height <= 0; i++)
    {
      InscriptionItem &it = cache.items[i];
      // Evicts what has gone unused for more than three frames: an item last used in frame 10
      // stays in frame 13 and may go in frame 14. Texture coordinates handed out in the last few
      // frames thus keep pointing at the same text.
      if (it.key && it.lastUsedFrame + 3 < now)
      {
        remove_item(int(i));
        // Trying again after each removal ends the loop at the first success, so no further items
        // are lost once the rectangle fits.
        r = ins();
      }
    }
    if (r.height <= 0)
      return -1;
  }
  int idx;
  // Reusing a freed index keeps the vectors from growing. When they do grow, references and
  // pointers into items taken before this call become invalid.
  if (!cache.freeIndices.empty())
  {
    idx = cache.freeIndices.back();
    cache.freeIndices.pop_back();
  }
  else
  {
    idx = int(cache.items.size());
    cache.items.push_back(InscriptionItem{});
    cache.texts.emplace_back();
  }
  cache.maxItems = std::max(cache.maxItems, int(cache.items.size()));
  cache.byKey[key] = idx;
  InscriptionItem &it = cache.items[size_t(idx)];
  it.atlasX = uint16_t(r.x + cache.marginOfs);
  it.atlasY = uint16_t(r.y + cache.marginOfs);
  it.width = it.allocWidth = uint16_t(r.width - cache.margin);
  it.height = uint16_t(r.height - cache.margin);
  it.boxX0 = int16_t(x0);
  it.boxY0 = int16_t(y0);
  it.uLeft = float(it.atlasX) * cache.invW;
  it.vTop = float(it.atlasY) * cache.invH;
  it.uRight = float(it.atlasX + it.width) * cache.invW;
  it.vBottom = float(it.atlasY + it.height) * cache.invH;
  it.lastUsedFrame = frame_now();
  it.key = key;
  it.advance = 0;
  cache.texts[size_t(idx)] = text;
  return idx;
}

// Box and advance of codes at scale s, as the renderer places them.
float measure(FontRecord &f, const uint32_t *codes, int n, BBox2 &box, float s)
{
  box = BBox2();
  float pen = 0;
  for (int i = 0; i < n && codes[i]; i++)
  {
    uint32_t c = codes[i];
    // Control codes neither draw nor move the pen. The signed comparison also skips codes of
    // 0x80000000 and above. rasterize has the same test, and the two must agree or the text will
    // not match its box.
    if (int32_t(c) <= 31)
      continue;
    int gi = f.glyphIndex(c);
    GlyphRecord &g = f.glyphs[gi];
    int grp = g.dynGroup();
    if (grp >= 0)
    {
      ttf::Face *face = dyn_group_face(f, grp, s, nullptr);
      if (!face)
      {
        g.flags |= GlyphRecord::KIND_EMPTY;
        continue;
      }
      unsigned a = ttf::char_index(face, c), b = codes[i + 1] ? ttf::char_index(face, codes[i + 1]) : 0;
      ttf::Bitmap bm;
      if (!ttf::load_render(face, a, f.dynGroups[grp].flags & 1, bm))
        continue;
      long kern = ttf::kerning(face, a, b);
      if (bm.width > 0 && bm.rows > 0)
      {
        // Rendered bitmaps sit on whole pixels, with the pen rounded down before the bearing is
        // added: pen 10.6 and left 1 give x 11. rasterize places them the same way.
        float x = floorf(pen) + float(bm.left);
        box += Point2(x, float(-bm.top));
        box += Point2(x + float(bm.width), float(-bm.top + bm.rows));
      }
      // FreeType's advance and kerning are in 64ths of a pixel: 650 with a kerning of -10 makes
      // 640, or 10 pixels. The pen's fraction is cut off first, so it does not build up from glyph
      // to glyph.
      pen = truncf(pen) + float((bm.advanceX + kern) >> 6);
    }
    else
    {
      if (g.x1 > g.x0 && g.y1 > g.y0)
      {
        box += Point2(pen + float(f.glyphOfsX + g.x0) * s, float(f.glyphOfsY + g.y0) * s);
        box += Point2(pen + float(f.glyphOfsX + g.x1) * s, float(f.glyphOfsY + g.y1) * s);
      }
      pen = truncf(pen) + float(f.getKernedAdvance(gi, codes[i + 1])) * s;
    }
  }
  return pen;
}

// Fills an item's atlas rectangle in three steps: dynamic glyphs are written by the CPU into a
// locked staging rectangle, static glyphs are copied over it on the GPU, and the finished
// rectangle goes to the atlas in one copy. The walk over codes mirrors measure, which sized the
// box.
void rasterize(FontRecord &f, InscriptionItem &it, const uint32_t *codes, int n, float s)
{
  DynCopyEntry e{};
  // The staging rectangle includes the margin, so its cleared border travels to the atlas too and
  // overwrites what an evicted item left there.
  int rw = it.width + cache.margin, rh = it.height + cache.margin;
  StagingTex *st = alloc_staging_rect(rw, rh, e);
  if (!st || !st->tex)
  {
    int sw = 0, sh = 0;
    get_staging_size(sw, sh);
    logerr("rasterize_str_u() failed to allocate temp storage for %dx%d (max rect is %dx%d, font=<%s> ht=%d "
           "scaledHt=%.0f)",
      rw, rh, sw, sh, f.name ? f.name : "", f.ascent, f.ascent * s);
    return;
  }
  TextureInfo ti;
  st->tex->getinfo(ti, 0);
  int tw = ti.w, th = ti.h;
  void *p = nullptr;
  int stride = 0;
  if (!st->tex->lockimg(&p, stride, 0, TEXLOCK_READWRITE) || !p)
  {
    st->tex->unlockimg();
    return;
  }
  uint8_t *pix = static_cast<uint8_t *>(p);
  // Glyph pixels are OR-ed in below, so whatever an earlier user of the shared staging texture
  // left would show through without this clearing.
  for (int y = 0; y < rh; y++)
    memset(pix + ptrdiff_t(e.y + y) * stride + e.x, 0, size_t(rw));
  // The pen origin in staging coordinates. With e.x 100, marginOfs 2 and boxX0 -3 it is 105, so a
  // glyph at the box's left edge lands on 102, which is cx0.
  int x_org = e.x + cache.marginOfs - it.boxX0, base = e.y + cache.marginOfs - it.boxY0;
  // The item's own rectangle: nothing is written outside it (nor outside the texture).
  int cx0 = e.x + cache.marginOfs, cy0 = e.y + cache.marginOfs;
  int cx1 = std::min(cx0 + int(it.width), tw), cy1 = std::min(cy0 + int(it.height), th);
  struct StaticCopy
  {
    BaseTexture *src;
    int sx, sy, w, h, dx, dy;
  };
  // Static glyphs are only queued during the walk, because the GPU copies into the staging texture
  // have to wait until it is unlocked.
  std::vector<StaticCopy> statics;
  float pen = float(x_org);
  for (int i = 0; i < n && codes[i]; i++)
  {
    uint32_t c = codes[i];
    if (int32_t(c) <= 31)
      continue;
    int gi = f.glyphIndex(c);
    GlyphRecord &g = f.glyphs[gi];
    int grp = g.dynGroup();
    if (grp >= 0)
    {
      ttf::Face *face = dyn_group_face(f, grp, s, nullptr);
      if (!face)
        continue;
      unsigned a = ttf::char_index(face, c), b = codes[i + 1] ? ttf::char_index(face, codes[i + 1]) : 0;
      ttf::Bitmap bm;
      if (!ttf::load_render(face, a, f.dynGroups[grp].flags & 1, bm))
        continue;
      long kern = ttf::kerning(face, a, b);
      int bx = int(floorf(pen)) + bm.left, by = base - bm.top;
      for (int r = 0; r < bm.rows; r++)
      {
        int y = by + r;
        if (y < cy0 || y >= cy1)
          continue;
        const uint8_t *src = bm.buffer + ptrdiff_t(r) * bm.pitch;
        uint8_t *dst = pix + ptrdiff_t(y) * stride;
        // Clips the columns to the item: a bitmap starting at 100 with cx0 at 102 begins with
        // column 2. The OR keeps the pixels of a neighbour that this glyph overlaps.
        for (int col = std::max(0, cx0 - bx); col < bm.width && bx + col < cx1; col++)
          dst[bx + col] |= src[col];
      }
      pen = truncf(pen) + float((bm.advanceX + kern) >> 6);
    }
    else
    {
      if (g.texIndex < f.texSlotCount && f.texSlots[g.texIndex].tex && g.x1 > g.x0 && g.y1 > g.y0)
      {
        BaseTexture *src = f.texSlots[g.texIndex].tex;
        TextureInfo si;
        src->getinfo(si, 0);
        int dx = int(pen) + int(float(f.glyphOfsX) * s) + int(float(g.x0) * s);
        int dy = base + int(float(f.glyphOfsY) * s) + int(float(g.y0) * s);
        if (dx < 0 || dy < 0)
          logerr("rasterize_str_u: failed to copy pre-rendered glyph (u%04X) to %d,%d (cpos=%d,%d)", c, dx, dy, int(pen),
            base);
        else
        {
          int gw = g.x1 - g.x0, gh = g.y1 - g.y0;
          // The copy is shortened at the right and bottom edges; a glyph that starts left of or
          // above the item is left out as a whole by the test below.
          gw = std::min(gw, cx1 - dx);
          gh = std::min(gh, cy1 - dy);
          if (dx >= cx0 && dy >= cy0 && gw > 0 && gh > 0)
            statics.push_back({src, int(float(si.w) * g.uLeft + 0.5f), int(float(si.h) * g.vTop + 0.5f), gw, gh, dx, dy});
        }
      }
      pen = truncf(pen) + float(f.getKernedAdvance(gi, codes[i + 1])) * s;
    }
  }
  // A string whose pen ends inside its box is cut there; the advance stays measured from the
  // pen origin (x_org), not from the box's left edge.
  int g = int(pen) - cx0;
  // For example, with cx0 102, x_org 105, a pen at 120 and width 30, the width becomes 18 and the
  // advance 15. allocWidth keeps 30 so that remove_item can free the full rectangle.
  if (g < it.width && g >= 0)
  {
    it.width = uint16_t(g);
    it.advance = int16_t(int(pen) - x_org);
    it.uRight = float(it.atlasX + it.width) * cache.invW;
  }
  st->tex->unlockimg();
  // Runs after the unlock and before the atlas copy, so the atlas receives both kinds of glyph.
  for (const StaticCopy &sc : statics)
    st->tex->updateSubRegion(sc.src, 0, sc.sx, sc.sy, 0, sc.w, sc.h, 1, 0, sc.dx, sc.dy, 0);
  if (cache.atlas)
    cache.atlas->updateSubRegion(st->tex, 0, e.x, e.y, 0, rw, rh, 1, 0, it.atlasX - cache.marginOfs,
      it.atlasY - cache.marginOfs, 0);
  it.lastUsedFrame = frame_now();
}

// Find or create the item of a text at a scale (already snapped); -1 when there is none.
int find_or_create(int font_id, const char *text, int len, float s)
{
  if (!text || !cache.atlas)
    return -1;
  // A negative len means the text ends at its zero byte. A given len is also shortened at the
  // first zero byte, so four bytes holding "ab", a zero and "c" share the item of "ab".
  if (len < 0)
    len = int(strlen(text));
  else if (const void *z = memchr(text, 0, size_t(len)))
    len = int(static_cast<const char *>(z) - text);
  if (len == 0 || len > MAX_TEXT)
    return -1;
  uint32_t key = inscription_key(text, len, font_id, s);
  // Zero marks a free item, so a text whose hash is 0 is not cached.
  if (!key)
    return -1;
  std::string t(text, size_t(len));
  // A hit compares the text: another text whose key collides is not this inscription, so this
  // one takes the next free key of a short probe sequence and gets an item of its own.
  for (int probe = 0;; probe++)
  {
    auto it = cache.byKey.find(key);
    if (it == cache.byKey.end())
      break;
    if (cache.texts[size_t(it->second)] == t)
    {
      // Stamping the hit protects the item from eviction in add_item.
      cache.items[size_t(it->second)].lastUsedFrame = frame_now();
      return it->second;
    }
    if (probe == MAX_KEY_PROBES)
      return -1;
    key = next_probe_key(key);
  }
  FontRecord *f = get_font(font_id);
  if (!f || !f->glyphs)
    return -1;
  // One entry more than MAX_TEXT leaves room for the closing zero, which measure and rasterize
  // read as the code after the last glyph.
  uint32_t codes[MAX_TEXT + 1];
  int n = text_to_codes(text, len, codes, MAX_TEXT + 1);
  BBox2 box;
  float adv = measure(*f, codes, n, box, s);
  // A text with nothing visible gets a zero-sized box at the origin. The margin still gives it a
  // 4x4 rectangle, so it becomes a normal item that carries its advance.
  if (box.isempty())
    box = BBox2(Point2(0, 0), Point2(0, 0));
  // Rounds outward to whole pixels: a box from -0.5 to 10.2 becomes -1 to 11, 12 wide, so partly
  // covered pixels stay inside.
  int idx = add_item(int(floorf(box.lim[0].x)), int(floorf(box.lim[0].y)), int(ceilf(box.lim[1].x)),
    int(ceilf(box.lim[1].y)), key, t);
  if (idx < 0)
    return -1;
  // Stored before rasterize, which may replace it with the advance of a text it cuts.
  cache.items[size_t(idx)].advance = int16_t(adv);
  rasterize(*f, cache.items[size_t(idx)], codes, n, s);
  return idx;
}
} // namespace

// Hashes up to MAX_TEXT bytes, then the font id, then the scale in whole 64ths, so 1.0 contributes
// 64 and 1.5 contributes 96. After a collision find_or_create files the item under another key, so
// callers should keep the key create_inscription returned and not compute it here.
uint32_t inscription_key(const char *text, int len, int font_id, float scale)
{
  uint32_t h = 0x050C5D1Fu;
  for (int i = 0; text && (len < 0 || i < len) && text[i] && i < MAX_TEXT; i++)
    h = (h ^ uint8_t(text[i])) * 16777619u;
  h = (h ^ 1u) * 16777619u;
  h = (h ^ uint32_t(font_id + 1)) * 16777619u;
  return h ^ uint32_t(int(64.f * scale));
}

// Rounds the scaled font height to a whole pixel and returns the matching scale. For fontHt 20 and
// s 1.33 the height 26.6 becomes 27 and the result is 1.35.
float inscription_snapped_scale(const FontRecord &f, float s)
{
  if (f.fontHt <= 0)
    return s;
  return floorf(s * float(f.fontHt) + 0.5f) / float(f.fontHt);
}

bool inscription_atlas_size(int &w, int &h)
{
  if (!cache.atlas)
    return false;
  w = cache.w, h = cache.h;
  return true;
}

void init_inscriptions(const DataBlock &blk)
{
  IPoint2 sz = blk.getIPoint2("inscriptionsTexSz", IPoint2{0, 0});
  int reserve = blk.getInt("inscriptionsCountReserve", 1024);
  int m = -2;
  // With m at -2 the margin is 4 and marginOfs 2, which leaves two texels on each side of an item.
  // A positive m would put the whole margin to the right and below.
  cache.margin = m < 0 ? -2 * m : m;
  cache.marginOfs = m < 0 ? -m : 0;
  cache.alignment = 2;
  // Without a usable size the atlas stays null, which turns the cache off: find_or_create returns
  // -1 and layout_inscription lays out glyphs instead.
  if (sz.x <= 0 || sz.y <= 0 || sz.x > 8192 || sz.y > 8192)
    return;
  cache.w = sz.x, cache.h = sz.y;
  cache.invW = 1.f / float(sz.x), cache.invH = 1.f / float(sz.y);
  cache.items.reserve(size_t(std::clamp(reserve, 0, 65536)));
  cache.atlas = d3d::create_tex(nullptr, sz.x, sz.y, TEXFMT_L8, 1, "inscriptionsAtlas");
  if (!cache.atlas)
  {
    logerr("cannot create inscriptionsAtlas %dx%d: %s", sz.x, sz.y, d3d::get_last_error());
    return;
  }
  cache.atlas->texaddr(TEXADDR_CLAMP);
  cache.holder.set(cache.atlas, "$inscriptionsAtlas");
  cache.holder.setVar();
  cache.atlasId = cache.holder.getId();
  {
    void *p = nullptr;
    int stride = 0;
    // Cleared row by row, since the stride may be larger than the width.
    if (cache.atlas->lockimg(&p, stride, 0, TEXLOCK_WRITE) && p)
      for (int y = 0; y < sz.y; y++)
        memset(static_cast<uint8_t *>(p) + ptrdiff_t(y) * stride, 0, size_t(sz.x));
    cache.atlas->unlockimg();
  }
  // A fresh atlas starts empty: only a reset (clear_items) places its small block first.
  cache.packer.init(cache.w, cache.h);
  int quads = blk.getInt("inscriptionsQuadPerFrameMax", 4096);
  // The blurred companion atlas needs the "gui_blur_gui" shader of the shader layer.
  logdbg("no gui_blur_gui shader");
  logdbg("gui: inited inscriptions support, cache_tex=%dx%d, reserve=%d, max.quad/frame=%d", sz.x, sz.y, reserve, quads);
}

void term_inscriptions()
{
  if (cache.atlas)
  {
    logdbg("gui: max %d inscriptions", cache.maxItems);
    cache.holder.release(); // detaches the atlas from the shader variables and the table, destroys it
  }
  cache.atlas = nullptr;
  cache.atlasId = BAD_TEXTUREID;
  cache.items.clear();
  cache.texts.clear();
  cache.byKey.clear();
  cache.freeIndices.clear();
  cache.packer.init(0, 0);
  cache.w = cache.h = 1;
  cache.maxItems = 0;
}

// The staging textures are released even when there is no atlas.
void reset_inscriptions()
{
  if (cache.atlas)
    clear_items();
  release_staging_textures();
}

bool inscriptions_enabled() { return cache.atlas != nullptr; }
TextureId inscription_atlas_tex_id() { return cache.atlasId; }
BaseTexture *inscription_atlas_tex() { return cache.atlas; }
// No blur shader draws a companion atlas (see init_inscriptions).
TextureId inscription_blurred_tex_id() { return BAD_TEXTUREID; }
// Counts live items; items.size() would include the freed ones.
int inscription_count() { return int(cache.byKey.size()); }

// The result points into the items vector, so it holds only until another text is added or the
// cache is cleared. Copy what has to last longer, or keep the key.
const InscriptionItem *get_inscription(int font_id, const char *text, int len)
{
  int idx = find_or_create(font_id, text, len, 1.f);
  return idx >= 0 ? &cache.items[size_t(idx)] : nullptr;
}

uint32_t create_inscription(int font_id, const char *text, int len, float scale)
{
  FontRecord *f = get_font(font_id);
  if (!f)
    return 0;
  // The key is made from the scale the item is rendered at, so one key is one rendered size.
  float s = inscription_snapped_scale(*f, scale);
  int idx = find_or_create(font_id, text, len, s);
  return idx >= 0 ? cache.items[size_t(idx)].key : 0;
}

// Each successful lookup stamps the item with the current frame, so touch_inscription,
// has_inscription and get_inscription_bbox also keep it from eviction.
const InscriptionItem *find_inscription(uint32_t key)
{
  auto it = cache.byKey.find(key);
  if (!key || it == cache.byKey.end())
    return nullptr;
  InscriptionItem &item = cache.items[size_t(it->second)];
  item.lastUsedFrame = frame_now();
  return &item;
}

BBox2 get_inscription_bbox(uint32_t key)
{
  const InscriptionItem *it = find_inscription(key);
  if (!it)
    return BBox2(Point2(0, 0), Point2(0, 0));
  // Widens the box to take in the pen origin and the advance: boxX0 3, width 10 and advance 16
  // give 0 to 16 in x.
  return BBox2(Point2(float(std::min<int>(it->boxX0, 0)), float(it->boxY0)),
    Point2(float(std::max<int>(it->boxX0 + it->width + 1, it->advance)), float(it->boxY0 + it->height + 1)));
}

void touch_inscription(uint32_t key) { find_inscription(key); }
bool has_inscription(uint32_t key) { return find_inscription(key) != nullptr; }
// Removes nothing: the item can still be found and drawn. Its stamp of 0 makes it eligible when
// add_item next needs room, and a lookup before then renews it.
void expire_inscription(uint32_t key)
{
  auto it = cache.byKey.find(key);
  if (key && it != cache.byKey.end())
    cache.items[size_t(it->second)].lastUsedFrame = 0;
}

bool inscription_quad_by_key(uint32_t key, float s, TextLayoutState &st, GlyphQuad &q)
{
  const InscriptionItem *it = find_inscription(key);
  if (!it)
    return false;
  // Half the margin offset, 1 for an offset of 2. The quad and its texture coordinates both grow
  // by that one texel to the right and down, into the cleared margin.
  int k = cache.marginOfs / 2;
  float top = st.penPos.y + float(it->boxY0) * s;
  // Snaps the left edge to quarter pixels: 10.30 becomes floor(41.4) / 4, which is 10.25.
  float left = floorf(4.f * (st.penPos.x + float(it->boxX0) * st.glyphScaleX * s) + 0.2f) / 4.f;
  q.texId = cache.atlasId;
  q.halfTexel = 0;
  q.cx = it->width + k;
  q.cy = it->height + k;
  q.texIndex = -1;
  q.u0 = it->uLeft, q.v0 = it->vTop;
  q.u1 = it->uRight + float(k) * cache.invW, q.v1 = it->vBottom + float(k) * cache.invH;
  q.left = left, q.top = top;
  q.right = left + float(it->width + k) * s * st.glyphScaleX;
  q.bottom = top + float(it->height + k) * s;
  // Moves from the unsnapped position, so the quarter-pixel rounding does not add up over a line.
  // The pen stays put when the key is unknown.
  st.penPos.x += float(it->advance) * s * st.glyphScaleX;
  return true;
}

// Splits the text into words and draws each as one quad. Words are cached at scale 1 and stretched
// by s, so the same word at several sizes shares one item. st.penPos carries the position from
// word to word and on to the caller.
void layout_inscription(TextLayoutState &st, int font_id, const char *text, int len, float s, GlyphQuadSink &sink)
{
  FontRecord *f = get_font(font_id);
  if (!text || !f || !f->glyphs)
    return;
  if (len < 0)
    len = int(strlen(text));
  if (len == 0)
    return;
  std::vector<uint32_t> codes(size_t(len) + 1);
  if (!cache.atlas)
  {
    text_to_codes(text, len, codes.data(), len + 1);
    layout_str_u(st, *f, codes.data(), -1, s, sink);
    return;
  }
  int i = 0;
  while (i < len)
  {
    char c = text[i];
    // Only a space moves the pen; line breaks and zero bytes are stepped over.
    if (c == 0 || c == '\n' || c == '\r' || c == ' ')
    {
      if (c == ' ')
        st.penPos.x += float(f->glyphs[f->charToGlyph[32]].advance + st.spacing) * st.glyphScaleX * s;
      i++;
      continue;
    }
    int j = i;
    while (j < len && text[j] && text[j] != '\n' && text[j] != '\r' && text[j] != ' ')
      j++;
    int idx = find_or_create(font_id, text + i, j - i, 1.f);
    if (idx < 0)
    {
      // What the cache cannot hold is drawn glyph by glyph, from this word on.
      text_to_codes(text + i, len - i, codes.data(), len + 1);
      layout_str_u(st, *f, codes.data(), -1, s, sink);
      return;
    }
    // Taken anew for each word, because the next find_or_create may grow the vector and move the
    // items.
    const InscriptionItem &it = cache.items[size_t(idx)];
    float top = st.penPos.y + float(it.boxY0) * s, bottom = top + float(it.height) * s;
    float left = floorf(4.f * (st.penPos.x + float(it.boxX0) * st.glyphScaleX * s) + 0.2f) / 4.f;
    float right = left + float(it.width) * s * st.glyphScaleX;
    const BBox2 &clip = st.clip;
    // A word that merely touches the clip edge is still emitted. One outside it gives no quad but
    // moves the pen below, so the words after it keep their places.
    if (!(left > clip.lim[1].x || right < clip.lim[0].x || top > clip.lim[1].y || bottom < clip.lim[0].y))
    {
      GlyphQuad q;
      q.texId = cache.atlasId;
      q.halfTexel = 0;
      q.cx = it.width, q.cy = it.height;
      q.texIndex = -1;
      q.u0 = it.uLeft, q.v0 = it.vTop, q.u1 = it.uRight, q.v1 = it.vBottom;
      q.left = left, q.top = top, q.right = right, q.bottom = bottom;
      sink.put(q);
    }
    st.penPos.x += float(it.advance) * s * st.glyphScaleX;
    i = j;
  }
}

int layout_inscription(TextLayoutState &st, int font_id, const char *text, int len, float s, GlyphQuad *out, int cap)
{
  GlyphQuadArray sink(out, cap);
  layout_inscription(st, font_id, text, len, s, sink);
  return sink.count();
}
} // namespace StdGuiRender
