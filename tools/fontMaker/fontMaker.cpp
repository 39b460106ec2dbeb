// The font binary writer: renders the pre-rendered glyphs of each font with FreeType, packs
// them into shared textures by shelves, and lays out each font's data (head, name, glyphs,
// code pages, texture slots, kerning) as the engine's reader expects it.
#include "fontMaker.h"

#include "ddsxWriter.h"
#include "ttfRaster.h"

#include <gui/vx_fontFile.h>

#include <algorithm>
#include <map>
#include <set>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace
{
using namespace StdGuiRender;

// Builds a font binary in memory in two passes over the fonts. The first opens each face, renders
// its glyphs, reserves their places in a packer shared by all fonts and gathers kerning and
// dynamic groups; the second, run once texture sizes are final, writes each font's body with
// offsets counted from the body's start. The bodies, the textures and the group table are then
// appended to the output, with block sizes patched in afterwards. Texture coordinates depend on
// the final sizes, so the passes cannot be merged.
constexpr uint32_t PIXFMT_L8 = 50;

// Overwrites bytes in place, or grows the vector with zeros when the value ends past it. The copy
// is in host byte order and needs no alignment of the offset.
template <typename T>
void put(std::vector<uint8_t> &v, size_t at, T x)
{
  if (v.size() < at + sizeof(T))
    v.resize(at + sizeof(T));
  memcpy(v.data() + at, &x, sizeof(T));
}
template <typename T>
void app(std::vector<uint8_t> &v, T x)
{
  put(v, v.size(), x);
}
void align(std::vector<uint8_t> &v, size_t a)
{
  while (v.size() % a)
    v.push_back(0);
}

struct Tex
{
  // While packing, these are the extents used so far; font_make later rounds them up to powers of
  // two and only then allocates the pixels.
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  // The open shelf: its top, the height of its tallest cell, and the next free column.
  int shelfY = 0, shelfH = 0, x = 0;
};

// Shelf packing with a one-pixel border around every glyph.
struct Packer
{
  int maxSize;
  std::vector<Tex> texs;
  // Reserves a cell on the last texture's open shelf and returns the glyph's corner inside the
  // border; no pixels are written. Earlier shelves and textures are never revisited. False means
  // the glyph with its border exceeds maxSize, and nothing has changed.
  bool place(int w, int h, int &tex, int &x, int &y)
  {
    if (w + 2 > maxSize || h + 2 > maxSize)
      return false;
    if (texs.empty())
      texs.push_back(Tex());
    Tex *t = &texs.back();
    // With maxSize 512 and x at 500, a glyph 10 wide still fits (500 + 12 = 512), while one 11
    // wide starts a new shelf.
    if (t->x + w + 2 > maxSize)
    {
      t->shelfY += t->shelfH;
      t->shelfH = 0;
      t->x = 0;
    }
    if (t->shelfY + h + 2 > maxSize)
    {
      // Adding to the vector may move its elements, so the pointer is taken again.
      texs.push_back(Tex());
      t = &texs.back();
    }
    tex = int(texs.size()) - 1;
    x = t->x + 1;
    y = t->shelfY + 1;
    t->x += w + 2;
    t->shelfH = std::max(t->shelfH, h + 2);
    t->w = std::max(t->w, t->x);
    t->h = std::max(t->h, t->shelfY + t->shelfH);
    return true;
  }
};

int pow2_at_least(int v)
{
  int p = 4;
  while (p < v)
    p *= 2;
  return p;
}

struct GlyphOut
{
  uint32_t code;
  TtfGlyph g;
  bool dynamic;
  // A tex of -1 means no place in a texture: the glyph is blank, dynamic or the missing-character
  // glyph.
  int tex = -1, tx = 0, ty = 0;
};

struct FontBuild
{
  // Points into the caller's options, which must stay unchanged while font_make runs.
  const FontMakeFont *src;
  std::vector<GlyphOut> glyphs; // glyph 0 is the missing-character glyph
  int ascent = 0, lineHt = 0, ofsX = 0, ofsY = 0;
  // The first member is a glyph index. Entries are added in ascending index order, which the
  // kerning index writer relies on.
  std::vector<std::pair<int, std::vector<uint32_t>>> kern; // per glyph: pairs
  int dynGroup = -1;
};

bool in_ranges(uint32_t c, const std::vector<FontMakeRange> &r)
{
  for (const FontMakeRange &x : r)
    if (c >= x.first && c <= x.last)
      return true;
  return false;
}

std::string base_name(const std::string &p)
{
  size_t s = p.find_last_of('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}
} // namespace

// Splits at commas and colons and skips empty parts, so an empty text gives true and no ranges. On
// failure the output keeps the ranges read before the bad part.
bool parse_ranges(const std::string &text, std::vector<FontMakeRange> &out)
{
  out.clear();
  size_t pos = 0;
  while (pos < text.size())
  {
    size_t end = text.find_first_of(",:", pos);
    std::string part = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (part.empty())
      continue;
    // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal. A single code becomes a range
    // whose ends are equal.
    char *e = nullptr;
    unsigned long a = strtoul(part.c_str(), &e, 0), b = a;
    if (e == part.c_str())
      return false;
    if (*e == '-')
    {
      const char *s2 = e + 1;
      b = strtoul(s2, &e, 0);
      if (e == s2)
        return false;
    }
    // Rejects trailing characters, reversed ends and codes beyond 16 bits, such as "12z", "5-3"
    // and "0x10000".
    if (*e || b < a || b > 0xFFFF)
      return false;
    out.push_back({uint32_t(a), uint32_t(b)});
  }
  return true;
}

bool font_make(const FontMakeOptions &o, std::vector<uint8_t> &out, std::string &err)
{
  if (o.version < 5 || o.version > 7)
  {
    err = "version must be 5, 6 or 7";
    return false;
  }
  if (o.fonts.empty())
  {
    err = "no fonts";
    return false;
  }
  Packer packer{std::max(16, o.maxTexSize), {}};
  std::vector<FontBuild> builds;
  struct Group
  {
    std::string face;
    int ht, flags;
  };
  std::vector<Group> groups;
  for (const FontMakeFont &f : o.fonts)
  {
    FontBuild b;
    b.src = &f;
    TtfRaster ras;
    if (!ras.open(f.face, f.pixelHt, err))
      return false;
    b.ascent = ras.ascender();
    b.lineHt = ras.lineHeight();
    std::vector<FontMakeRange> chars = f.chars;
    if (chars.empty())
      chars = {{32, 126}, {160, 255}};
    if (!f.dynChars.empty())
    {
      if (o.version == 5)
      {
        err = "dynamic glyphs need version 6 or 7";
        return false;
      }
      std::string face = f.dynFace.empty() ? base_name(f.face) : f.dynFace;
      int flags = f.autohint ? 1 : 0;
      // Fonts with the same face name, height and hinting flag share one group, so the table holds
      // no duplicates.
      for (size_t i = 0; i < groups.size(); i++)
        if (groups[i].face == face && groups[i].ht == f.pixelHt && groups[i].flags == flags)
          b.dynGroup = int(i);
      if (b.dynGroup < 0)
      {
        b.dynGroup = int(groups.size());
        groups.push_back({face, f.pixelHt, flags});
      }
    }
    // Must come first, because index 0 stands for a missing character in the table of the first
    // 256 codes. It has no box, only an advance of half the height: 7 for a 15-pixel font.
    b.glyphs.push_back(GlyphOut{0, TtfGlyph(), false});
    b.glyphs[0].g.advance = f.pixelHt / 2;
    for (uint32_t c : ras.allCodes())
    {
      // Stopping here instead of skipping relies on the codes coming in ascending order.
      if (c > 0xFFFF)
        break;
      // A code in both lists is pre-rendered.
      bool stat = in_ranges(c, chars), dyn = !stat && in_ranges(c, f.dynChars);
      if (!stat && !dyn)
        continue;
      GlyphOut g{c, TtfGlyph(), dyn};
      // Dynamic glyphs are rendered too, because their box and advance go into the file; only
      // their pixels are left out. A code that fails to render is treated as absent.
      if (!ras.render(c, f.autohint, g.g))
        continue;
      b.glyphs.push_back(std::move(g));
    }
    // Box offsets: the smallest left and top of the font, so every biased edge fits a byte.
    int min_l = 0, min_t = 0, max_r = 0, max_b = 0;
    for (const GlyphOut &g : b.glyphs)
      if (g.g.width > 0 && g.g.rows > 0)
      {
        min_l = std::min(min_l, g.g.left);
        min_t = std::min(min_t, -g.g.top);
        max_r = std::max(max_r, g.g.left + g.g.width);
        max_b = std::max(max_b, -g.g.top + g.g.rows);
      }
    b.ofsX = min_l;
    b.ofsY = min_t;
    // The limit applies to the whole font's span, not to one glyph. With a smallest left of -3 and
    // a largest right of 252 the span is 255, and the biased right edge just fits a byte.
    if (max_r - min_l > 255 || max_b - min_t > 255)
    {
      err = "font " + f.name + ": glyph boxes larger than 255 pixels";
      return false;
    }
    // The earlier tests keep dynamic and blank glyphs from reaching the packer, so they take no
    // texture space.
    for (GlyphOut &g : b.glyphs)
      if (!g.dynamic && g.g.width > 0 && g.g.rows > 0 && !packer.place(g.g.width, g.g.rows, g.tex, g.tx, g.ty))
      {
        err = "font " + f.name + ": glyph too large for the texture size";
        return false;
      }
    if (ras.hasKerning())
    {
      std::vector<uint32_t> codes;
      for (const GlyphOut &g : b.glyphs)
        if (g.code)
          codes.push_back(g.code);
      for (size_t i = 0; i < b.glyphs.size(); i++)
      {
        std::vector<uint32_t> pairs;
        if (b.glyphs[i].code)
          for (uint32_t n : codes)
          {
            int k = ras.kerning(b.glyphs[i].code, n);
            // The low half is the second character's code, not its glyph index; the high half is
            // the signed adjustment. Code 0x56 with -2 gives 0xFFFE0056.
            if (k)
              pairs.push_back((n & 0xFFFF) | (uint32_t(uint16_t(int16_t(k))) << 16));
          }
        if (!pairs.empty())
          b.kern.push_back({int(i), pairs});
      }
    }
    builds.push_back(std::move(b));
  }
  // A glyph's texture index is one byte and 255 means no texture.
  if (packer.texs.size() > 254)
  {
    err = "too many textures";
    return false;
  }
  // Final texture sizes: powers of two that hold their glyphs.
  for (Tex &t : packer.texs)
  {
    t.w = pow2_at_least(t.w);
    t.h = pow2_at_least(t.h);
    t.px.assign(size_t(t.w) * size_t(t.h), 0);
  }
  for (FontBuild &b : builds)
    for (GlyphOut &g : b.glyphs)
      if (g.tex >= 0)
      {
        Tex &t = packer.texs[size_t(g.tex)];
        // Source rows are the glyph's width apart, target rows the texture's final width, so
        // copying had to wait for the rounding above.
        for (int r = 0; r < g.g.rows; r++)
          memcpy(&t.px[size_t(g.ty + r) * size_t(t.w) + size_t(g.tx)], &g.g.pixels[size_t(r) * size_t(g.g.width)],
            size_t(g.g.width));
      }
  int T = int(packer.texs.size());

  // Font bodies.
  std::vector<std::vector<uint8_t>> bodies;
  for (FontBuild &b : builds)
  {
    // The head is reserved as zeros and its fields are filled as the parts behind it are appended.
    // Fields not set, such as those for kerning, stay zero.
    std::vector<uint8_t> d(FONT_HEAD_SIZE, 0);
    put<int32_t>(d, FH_FONT_HT, b.src->pixelHt);
    put<int32_t>(d, FH_ASCENT, b.ascent);
    put<int32_t>(d, FH_LINE_HT, b.lineHt);
    put<int32_t>(d, FH_NOMINAL_HT, b.src->nominalHt ? b.src->nominalHt : b.src->pixelHt);
    put<int32_t>(d, FH_GLYPH_OFS_X, b.ofsX);
    put<int32_t>(d, FH_GLYPH_OFS_Y, b.ofsY);
    put<int32_t>(d, FH_NAME_OFS, int32_t(d.size()));
    d.insert(d.end(), b.src->name.begin(), b.src->name.end());
    d.push_back(0);
    align(d, 8);
    put<int32_t>(d, FH_GLYPH_OFS, int32_t(d.size()));
    put<int32_t>(d, FH_GLYPH_COUNT, int32_t(b.glyphs.size()));
    std::set<int> kerned;
    for (auto &k : b.kern)
      kerned.insert(k.first);
    for (size_t i = 0; i < b.glyphs.size(); i++)
    {
      const GlyphOut &g = b.glyphs[i];
      GlyphRecord r{};
      if (g.g.width > 0 && g.g.rows > 0)
      {
        // Biased by the font's smallest edge: with ofsX -1, a left of -1 is stored as 0 and a left
        // of 2 as 3.
        r.x0 = uint8_t(g.g.left - b.ofsX);
        r.y0 = uint8_t(-g.g.top - b.ofsY);
        r.x1 = uint8_t(r.x0 + g.g.width);
        r.y1 = uint8_t(r.y0 + g.g.rows);
      }
      r.advance = int16_t(g.g.advance);
      r.texIndex = 255;
      if (g.tex >= 0)
      {
        const Tex &t = packer.texs[size_t(g.tex)];
        r.texIndex = uint8_t(g.tex);
        // Fractions of the final texture size. A glyph 8 wide at column 1 of a 128-wide texture
        // spans 1/128 to 9/128.
        r.uLeft = float(g.tx) / float(t.w);
        r.vTop = float(g.ty) / float(t.h);
        r.uRight = float(g.tx + g.g.width) / float(t.w);
        r.vBottom = float(g.ty + g.g.rows) / float(t.h);
      }
      // Stored plus one, so that 0 means the glyph is not dynamic.
      r.flags = g.dynamic ? uint8_t(b.dynGroup + 1) : 0;
      if (kerned.count(int(i)))
        r.flags |= GlyphRecord::KERN_BIT;
      d.insert(d.end(), reinterpret_cast<uint8_t *>(&r), reinterpret_cast<uint8_t *>(&r) + sizeof(r));
    }
    // Code pages up to the highest code's page.
    std::map<uint32_t, int> code_glyph;
    for (size_t i = 1; i < b.glyphs.size(); i++)
      code_glyph[b.glyphs[i].code] = int(i);
    // A highest code of 0x45F gives 5 pages, 0 to 4. A font with no characters still gets one
    // empty page.
    int pages = code_glyph.empty() ? 1 : int((code_glyph.rbegin()->first >> 8) + 1);
    align(d, 8);
    size_t cp_ofs = d.size();
    put<int32_t>(d, FH_CODEPAGE_OFS, int32_t(cp_ofs));
    put<int32_t>(d, FH_CODEPAGE_COUNT, pages);
    // The whole record table is reserved first, since the index lists are appended behind it and
    // their offsets patched in.
    d.resize(cp_ofs + size_t(pages) * 16, 0);
    for (int p = 0; p < pages; p++)
    {
      int first = 256, last = -1;
      for (auto it = code_glyph.lower_bound(uint32_t(p) << 8); it != code_glyph.end() && (it->first >> 8) == uint32_t(p);
           ++it)
        first = std::min(first, int(it->first & 0xFF)), last = std::max(last, int(it->first & 0xFF));
      size_t rec = cp_ofs + size_t(p) * 16;
      // An offset of -1 marks a page without glyphs.
      if (last < 0)
      {
        put<int32_t>(d, rec, -1);
        continue;
      }
      align(d, 2);
      put<int32_t>(d, rec, int32_t(d.size()));
      put<int32_t>(d, rec + 8, first);
      put<int32_t>(d, rec + 12, last - first + 1);
      for (int c = first; c <= last; c++)
      {
        auto it = code_glyph.find((uint32_t(p) << 8) | uint32_t(c));
        // Gaps between the page's first and last code are filled with 0xFFFF.
        app<uint16_t>(d, it == code_glyph.end() ? uint16_t(0xFFFF) : uint16_t(it->second));
      }
    }
    for (int c = 0; c < 256; c++)
    {
      auto it = code_glyph.find(uint32_t(c));
      // Unlike the pages, this direct table maps an absent code to glyph 0.
      put<uint16_t>(d, FH_CHAR_TO_GLYPH + 2 * c, it == code_glyph.end() ? 0 : uint16_t(it->second));
    }
    align(d, 8);
    put<int32_t>(d, FH_TEXSLOT_OFS, int32_t(d.size()));
    put<int32_t>(d, FH_TEXSLOT_COUNT, T);
    // Every font gets a slot for every texture, because glyphs hold file-wide texture indices. The
    // slots are left zero here.
    d.resize(d.size() + size_t(T) * 16, 0);
    if (!b.kern.empty())
    {
      put<uint32_t>(d, FH_HAS_KERNING, 1);
      align(d, 4);
      // The pairs of glyph i run from index[i] up to index[i + 1], hence the extra entry. With
      // four glyphs, where glyph 2 has 3 pairs and glyph 3 has 2, the index is 0, 0, 0, 3, 5.
      std::vector<uint16_t> index(b.glyphs.size() + 1, 0);
      std::vector<uint32_t> pairs;
      size_t k = 0;
      for (size_t i = 0; i < b.glyphs.size(); i++)
      {
        index[i] = uint16_t(pairs.size());
        if (k < b.kern.size() && b.kern[k].first == int(i))
        {
          pairs.insert(pairs.end(), b.kern[k].second.begin(), b.kern[k].second.end());
          k++;
        }
        // Checked after each glyph, so no start is stored after the count has outgrown 16 bits.
        if (pairs.size() > 65535)
        {
          err = "font " + b.src->name + ": too many kerning pairs";
          return false;
        }
      }
      index[b.glyphs.size()] = uint16_t(pairs.size());
      put<int32_t>(d, FH_KERN_INDEX_OFS, int32_t(d.size()));
      put<int32_t>(d, FH_KERN_INDEX_COUNT, int32_t(index.size()));
      for (uint16_t v : index)
        app<uint16_t>(d, v);
      align(d, 4);
      put<int32_t>(d, FH_PAIR_KERN_OFS, int32_t(d.size()));
      put<int32_t>(d, FH_PAIR_KERN_COUNT, int32_t(pairs.size()));
      for (uint32_t v : pairs)
        app<uint32_t>(d, v);
    }
    bodies.push_back(std::move(d));
  }

  out.clear();
  const uint32_t magic = o.version == 5 ? FONT_MAGIC_V5 : o.version == 6 ? FONT_MAGIC_V6 : FONT_MAGIC_V7;
  app<uint32_t>(out, magic);
  app<int32_t>(out, int32_t(bodies.size()));
  if (o.version == 7)
    app<int32_t>(out, int32_t(groups.size()));
  for (const std::vector<uint8_t> &d : bodies)
  {
    if (o.version == 7)
    {
      std::vector<uint8_t> raw, packed;
      // The body's unpacked size is packed along with it, while the size written outside is that
      // of the packed bytes.
      app<uint32_t>(raw, uint32_t(d.size()));
      raw.insert(raw.end(), d.begin(), d.end());
      if (!lzma_pack(raw.data(), raw.size(), packed))
      {
        err = "LZMA packing failed";
        return false;
      }
      app<uint32_t>(out, uint32_t(packed.size()));
      out.insert(out.end(), packed.begin(), packed.end());
    }
    else
    {
      app<uint32_t>(out, uint32_t(d.size()));
      out.insert(out.end(), d.begin(), d.end());
    }
  }
  size_t tex_block = out.size();
  // Placeholder for the block's size, patched once the textures are written; the size does not
  // count these four bytes.
  app<uint32_t>(out, 0);
  for (const Tex &t : packer.texs)
  {
    DdsxMakeOptions dopt;
    dopt.format = PIXFMT_L8;
    dopt.w = t.w;
    dopt.h = t.h;
    dopt.levels = 1;
    dopt.bitsPerPixel = 8;
    dopt.packer = o.texPacker;
    std::vector<uint8_t> ddsx;
    if (!ddsx_write(dopt, t.px, ddsx, err))
      return false;
    app<uint32_t>(out, uint32_t(ddsx.size()));
    out.insert(out.end(), ddsx.begin(), ddsx.end());
  }
  put<uint32_t>(out, tex_block, uint32_t(out.size() - tex_block - 4));
  // Version 6 has this block even with no groups, as its count is inside. Version 7 has the count
  // in the file header and drops an empty block.
  if (o.version == 6 || (o.version == 7 && !groups.empty()))
  {
    size_t blk = out.size();
    app<uint32_t>(out, 0);
    if (o.version == 6)
      app<uint16_t>(out, uint16_t(groups.size()));
    for (const Group &g : groups)
    {
      app<int32_t>(out, int32_t(g.face.size()));
      out.insert(out.end(), g.face.begin(), g.face.end());
      // The stored length excludes the padding: "DejaVuSans.ttf" has 14 bytes and gets 2 zeros.
      for (size_t pad = (4 - g.face.size() % 4) % 4; pad; pad--)
        out.push_back(0);
      app<uint16_t>(out, uint16_t(g.ht));
      out.push_back(uint8_t(g.flags));
      out.push_back(0);
    }
    put<uint32_t>(out, blk, uint32_t(out.size() - blk - 4));
  }
  return true;
}
