#pragma once
// Screenshots of a real window and the independent expectations they are held against: the
// window's pixels as the X server holds them (XGetImage), saved as PNG (libpng); a colour as
// a style sheet's rule gives it; a string drawn by FreeType from the DejaVu face, compared
// with a region of the screenshot by its ink box and coverage correlation. Nothing here reads
// an image the program under test wrote.
#include <gtest/gtest.h> // before Xlib, whose macros (None, Bool) its templates would meet

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace shots
{
struct Rgb
{
  int r = 0, g = 0, b = 0;
};
inline bool near(Rgb a, Rgb b, int tolerance)
{
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
inline std::string to_string(Rgb c)
{
  char buf[16];
  snprintf(buf, sizeof(buf), "#%02X%02X%02X", c.r, c.g, c.b);
  return buf;
}

struct Rect
{
  int x = 0, y = 0, w = 0, h = 0;
  bool empty() const { return w <= 0 || h <= 0; }
  Rect inset(int d) const { return {x + d, y + d, w - 2 * d, h - 2 * d}; }
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};
inline std::string to_string(Rect r)
{
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

struct Shot
{
  int width = 0, height = 0;
  std::vector<uint8_t> rgb; // 3 bytes a pixel, rows from the top

  bool valid() const { return width > 0 && height > 0; }
  Rgb at(int x, int y) const
  {
    const size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
  // The share of the pixels of r (clipped to the shot) within tolerance of c.
  double share(Rect r, Rgb c, int tolerance = 8) const
  {
    long total = 0, hits = 0;
    for (int y = std::max(0, r.y); y < std::min(height, r.y + r.h); y++)
      for (int x = std::max(0, r.x); x < std::min(width, r.x + r.w); x++, total++)
        hits += near(at(x, y), c, tolerance);
    return total ? double(hits) / double(total) : 0.0;
  }
  // The share of the outline of r (its own outer pixel ring, the one around it or the one
  // inside it, whichever holds most) within tolerance of c: how a border of that colour shows.
  double ringShare(Rect r, Rgb c, int tolerance = 8) const
  {
    double best = 0;
    for (int d = -1; d <= 1; d++)
    {
      const Rect q = r.inset(d);
      const double sum = share(Rect{q.x, q.y, q.w, 1}, c, tolerance) +
                         share(Rect{q.x, q.y + q.h - 1, q.w, 1}, c, tolerance) +
                         share(Rect{q.x, q.y, 1, q.h}, c, tolerance) + share(Rect{q.x + q.w - 1, q.y, 1, q.h}, c, tolerance);
      best = std::max(best, sum / 4);
    }
    return best;
  }
  // The smallest rectangle holding every pixel within tolerance of c (empty when none).
  Rect boxOf(Rgb c, int tolerance = 8) const
  {
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; y++)
      for (int x = 0; x < width; x++)
        if (near(at(x, y), c, tolerance))
        {
          x0 = std::min(x0, x);
          y0 = std::min(y0, y);
          x1 = std::max(x1, x);
          y1 = std::max(y1, y);
        }
    return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
  }
};

inline int mask_shift(unsigned long mask)
{
  int s = 0;
  while (mask && !(mask & 1))
  {
    mask >>= 1;
    s++;
  }
  return s;
}

inline int ignore_x_error(Display *, XErrorEvent *) { return 0; }

// The window's pixels now; an invalid shot when the window cannot be read (gone, or not
// wholly on the screen).
inline Shot grab(unsigned long window)
{
  Shot shot;
  Display *d = XOpenDisplay(nullptr);
  if (!d)
    return shot;
  XSetErrorHandler(ignore_x_error); // a refused request makes no image, not the end of the test
  XWindowAttributes a;
  if (XGetWindowAttributes(d, window, &a) && a.map_state == IsViewable)
    if (XImage *img = XGetImage(d, window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap))
    {
      shot.width = a.width;
      shot.height = a.height;
      shot.rgb.resize(size_t(a.width) * size_t(a.height) * 3);
      const int rs = mask_shift(img->red_mask), gs = mask_shift(img->green_mask), bs = mask_shift(img->blue_mask);
      for (int y = 0; y < a.height; y++)
        for (int x = 0; x < a.width; x++)
        {
          const unsigned long p = XGetPixel(img, x, y);
          uint8_t *o = &shot.rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
          o[0] = uint8_t((p & img->red_mask) >> rs);
          o[1] = uint8_t((p & img->green_mask) >> gs);
          o[2] = uint8_t((p & img->blue_mask) >> bs);
        }
      XDestroyImage(img);
    }
  XSync(d, False);
  XCloseDisplay(d);
  return shot;
}

inline bool save_png(const Shot &shot, const std::string &path)
{
  if (!shot.valid())
    return false;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  png_image img = {};
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(shot.width);
  img.height = png_uint_32(shot.height);
  img.format = PNG_FORMAT_RGB;
  const std::string tmp = path + ".tmp";
  if (!png_image_write_to_file(&img, tmp.c_str(), 0, shot.rgb.data(), 0, nullptr))
    return false;
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// The most frequent colour of r (its background, for a text line).
inline Rgb dominant(const Shot &shot, Rect r)
{
  std::map<uint32_t, int> counts;
  for (int y = std::max(0, r.y); y < std::min(shot.height, r.y + r.h); y++)
    for (int x = std::max(0, r.x); x < std::min(shot.width, r.x + r.w); x++)
    {
      const Rgb c = shot.at(x, y);
      counts[uint32_t(c.r << 16 | c.g << 8 | c.b)]++;
    }
  uint32_t best = 0;
  int n = -1;
  for (const auto &[c, k] : counts)
    if (k > n)
    {
      best = c;
      n = k;
    }
  return {int(best >> 16), int((best >> 8) & 0xFF), int(best & 0xFF)};
}
// The colour of r farthest from `from` (a text's colour over its background).
inline Rgb farthest(const Shot &shot, Rect r, Rgb from)
{
  Rgb best = from;
  int d = -1;
  for (int y = std::max(0, r.y); y < std::min(shot.height, r.y + r.h); y++)
    for (int x = std::max(0, r.x); x < std::min(shot.width, r.x + r.w); x++)
    {
      const Rgb c = shot.at(x, y);
      const int k = std::abs(c.r - from.r) + std::abs(c.g - from.g) + std::abs(c.b - from.b);
      if (k > d)
      {
        d = k;
        best = c;
      }
    }
  return best;
}

// ---- the style sheet's colours

inline std::string trim(const std::string &s)
{
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos)
    return "";
  const size_t b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

inline std::string without_comments(const std::string &css)
{
  std::string out;
  for (size_t i = 0; i < css.size(); i++)
  {
    if (css.compare(i, 2, "/*") == 0)
    {
      const size_t e = css.find("*/", i + 2);
      i = e == std::string::npos ? css.size() : e + 1;
    }
    else if (css.compare(i, 2, "//") == 0)
    {
      const size_t e = css.find('\n', i);
      i = e == std::string::npos ? css.size() : e - 1;
    }
    else
      out += css[i];
  }
  return out;
}

inline std::optional<Rgb> parse_colour(const std::string &value)
{
  const std::string v = trim(value);
  if (v.size() != 7 && v.size() != 9)
    return std::nullopt;
  if (v[0] != '#' || v.find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    return std::nullopt;
  const unsigned long n = strtoul(v.c_str() + 1, nullptr, 16);
  return Rgb{int((n >> 16) & 0xFF), int((n >> 8) & 0xFF), int(n & 0xFF)}; // the alpha of #AARRGGBB is dropped
}

// The colour a rule of the sheet gives property for selector (exactly as the rule lists it,
// e.g. "edit:focus"); "@const" names are followed.
inline std::optional<Rgb> css_colour(const std::string &sheet, const std::string &selector, const std::string &property)
{
  const std::string css = without_comments(sheet);
  std::map<std::string, std::string> consts;
  std::optional<std::string> found;
  size_t at = 0;
  while (at < css.size())
  {
    const size_t open = css.find('{', at), semi = css.find(';', at);
    if (semi != std::string::npos && (open == std::string::npos || semi < open))
    {
      // "@const name: value;" outside a rule
      const std::string stmt = trim(css.substr(at, semi - at));
      if (stmt.rfind("@const", 0) == 0)
      {
        const size_t colon = stmt.find(':');
        if (colon != std::string::npos)
          consts[trim(stmt.substr(6, colon - 6))] = trim(stmt.substr(colon + 1));
      }
      at = semi + 1;
      continue;
    }
    if (open == std::string::npos)
      break;
    const size_t close = css.find('}', open);
    if (close == std::string::npos)
      break;
    bool ours = false;
    std::string selectors = css.substr(at, open - at);
    for (size_t s = 0; s <= selectors.size();)
    {
      size_t comma = selectors.find(',', s);
      if (comma == std::string::npos)
        comma = selectors.size();
      ours = ours || trim(selectors.substr(s, comma - s)) == selector;
      s = comma + 1;
    }
    if (ours)
    {
      const std::string body = css.substr(open + 1, close - open - 1);
      for (size_t s = 0; s < body.size();)
      {
        size_t e = body.find(';', s);
        if (e == std::string::npos)
          e = body.size();
        const std::string decl = body.substr(s, e - s);
        const size_t colon = decl.find(':');
        if (colon != std::string::npos && trim(decl.substr(0, colon)) == property)
          found = trim(decl.substr(colon + 1)); // a later declaration wins
        s = e + 1;
      }
    }
    at = close + 1;
  }
  if (!found)
    return std::nullopt;
  std::string v = *found;
  for (int steps = 0; steps < 16 && !v.empty() && v[0] == '@'; steps++)
  {
    auto it = consts.find(v.substr(1));
    if (it == consts.end())
      return std::nullopt;
    v = it->second;
  }
  return parse_colour(v);
}

// ---- text against FreeType

inline const char *const DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char *const DEJAVU_SANS_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Coverage 0..1 a pixel; w x h.
struct Coverage
{
  int w = 0, h = 0;
  std::vector<float> v;
  float at(int x, int y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0.f : v[size_t(y) * size_t(w) + size_t(x)]; }
};

inline std::vector<uint32_t> utf8_codes(const std::string &s)
{
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();)
  {
    const unsigned char c = uint8_t(s[i]);
    const int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    uint32_t code = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + size_t(k) < s.size(); k++)
      code = (code << 6) | (uint8_t(s[i + size_t(k)]) & 0x3F);
    out.push_back(code);
    i += size_t(n);
  }
  return out;
}

// A line of text laid out: where the pen ended, and the face's ascender and line height at
// that size; ok false when the face could not be opened at it.
struct LaidOut
{
  bool ok = false;
  int pen = 0, ascender = 0, height = 0;
};
// Lays text out in one line at px pixels (the font's pixel size) with the face's kerning,
// calling glyph(slot, pen) for each glyph rendered (pen: its origin on the baseline).
template <class Glyph>
LaidOut lay_out_text(const std::string &text, int px, const char *face_path, Glyph glyph)
{
  LaidOut out;
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&lib) || FT_New_Face(lib, face_path, 0, &face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(px)))
  {
    if (lib)
      FT_Done_FreeType(lib);
    return out;
  }
  out.ok = true;
  out.ascender = int(face->size->metrics.ascender >> 6), out.height = int(face->size->metrics.height >> 6);
  int &pen = out.pen;
  FT_UInt prev = 0;
  for (uint32_t code : utf8_codes(text))
  {
    const FT_UInt index = FT_Get_Char_Index(face, code);
    if (prev && index && FT_HAS_KERNING(face))
    {
      FT_Vector k;
      if (!FT_Get_Kerning(face, prev, index, FT_KERNING_DEFAULT, &k))
        pen += int(k.x >> 6);
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER))
      continue;
    glyph(face->glyph, pen);
    pen += int(face->glyph->advance.x >> 6);
    prev = index;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return out;
}

// text in one line at px pixels (the font's pixel size), with the face's kerning.
inline Coverage render_text(const std::string &text, int px, const char *face_path = DEJAVU_SANS)
{
  Coverage out;
  struct Placed
  {
    int x, y, w, h;
    std::vector<uint8_t> bits;
  };
  std::vector<Placed> glyphs;
  int right = 0;
  // y from the baseline first: the ascender is known with the layout
  const LaidOut line = lay_out_text(text, px, face_path, [&](const FT_GlyphSlot g, int pen) {
    Placed p{pen + g->bitmap_left, -g->bitmap_top, int(g->bitmap.width), int(g->bitmap.rows), {}};
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++)
        p.bits.push_back(g->bitmap.buffer[y * g->bitmap.pitch + x]);
    right = std::max(right, p.x + p.w);
    glyphs.push_back(std::move(p));
  });
  if (!line.ok)
    return out;
  for (Placed &p : glyphs)
    p.y += line.ascender;
  out.w = std::max(line.pen, right) + 2;
  out.h = std::max(line.height, line.ascender) + px / 2;
  out.v.assign(size_t(out.w) * size_t(out.h), 0.f);
  for (const Placed &p : glyphs)
    for (int y = 0; y < p.h; y++)
      for (int x = 0; x < p.w; x++)
      {
        const int ox = p.x + x, oy = p.y + y;
        if (ox >= 0 && oy >= 0 && ox < out.w && oy < out.h)
        {
          float &c = out.v[size_t(oy) * size_t(out.w) + size_t(ox)];
          c = std::max(c, p.bits[size_t(y) * size_t(p.w) + size_t(x)] / 255.f);
        }
      }
  return out;
}

// The ink of region r of the shot: how far each pixel has gone from the background colour
// towards the text colour, 0..1.
inline Coverage ink_of(const Shot &shot, Rect r, Rgb background, Rgb text)
{
  Coverage out;
  out.w = std::max(0, r.w);
  out.h = std::max(0, r.h);
  out.v.assign(size_t(out.w) * size_t(out.h), 0.f);
  const double dr = text.r - background.r, dg = text.g - background.g, db = text.b - background.b;
  const double len2 = dr * dr + dg * dg + db * db;
  if (len2 <= 0)
    return out;
  for (int y = 0; y < out.h; y++)
    for (int x = 0; x < out.w; x++)
    {
      const int sx = r.x + x, sy = r.y + y;
      if (sx < 0 || sy < 0 || sx >= shot.width || sy >= shot.height)
        continue;
      const Rgb p = shot.at(sx, sy);
      const double t = ((p.r - background.r) * dr + (p.g - background.g) * dg + (p.b - background.b) * db) / len2;
      out.v[size_t(y) * size_t(out.w) + size_t(x)] = float(std::clamp(t, 0.0, 1.0));
    }
  return out;
}

inline Rect ink_box(const Coverage &c, float threshold = 0.3f)
{
  int x0 = c.w, y0 = c.h, x1 = -1, y1 = -1;
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++)
      if (c.at(x, y) >= threshold)
      {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? Rect{} : Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

struct TextMatch
{
  bool ok = false;
  Rect seen, expected; // ink boxes: in the screenshot (absolute), of the reference (its own)
  double correlation = 0;
  std::string why() const
  {
    return "ink " + to_string(seen) + " against reference " + to_string(expected) + ", correlation " +
           std::to_string(correlation);
  }
};

// Whether region r of the shot shows text (drawn in colour text over background) as FreeType
// draws it at px: ink boxes of nearly the same size, and the coverage of the two, laid over
// each other at their ink boxes (give or take a pixel), correlated at least min_correlation.
inline TextMatch match_text(const Shot &shot, Rect r, const std::string &text, int px, Rgb background, Rgb colour,
  double min_correlation = 0.7, const char *face = DEJAVU_SANS)
{
  TextMatch m;
  const Coverage seen = ink_of(shot, r, background, colour);
  const Coverage ref = render_text(text, px, face);
  const Rect sb = ink_box(seen), rb = ink_box(ref);
  m.seen = sb.empty() ? sb : Rect{sb.x + r.x, sb.y + r.y, sb.w, sb.h};
  m.expected = rb;
  if (sb.empty() || rb.empty())
    return m;
  const bool size_ok = std::abs(sb.w - rb.w) <= std::max(3, rb.w / 12) && std::abs(sb.h - rb.h) <= std::max(2, rb.h / 8);
  double best = -1;
  for (int oy = -1; oy <= 1; oy++)
    for (int ox = -1; ox <= 1; ox++)
    {
      double sa = 0, sbb = 0, sab = 0, saa = 0, sbb2 = 0;
      int n = 0;
      const int w = std::max(sb.w, rb.w) + 2, h = std::max(sb.h, rb.h) + 2;
      for (int y = -1; y < h; y++)
        for (int x = -1; x < w; x++, n++)
        {
          const double a = seen.at(sb.x + x + ox, sb.y + y + oy), b = ref.at(rb.x + x, rb.y + y);
          sa += a;
          sbb += b;
          sab += a * b;
          saa += a * a;
          sbb2 += b * b;
        }
      const double cov = sab - sa * sbb / n, va = saa - sa * sa / n, vb = sbb2 - sbb * sbb / n;
      if (va > 0 && vb > 0)
        best = std::max(best, cov / std::sqrt(va * vb));
    }
  m.correlation = best;
  m.ok = size_ok && best >= min_correlation;
  return m;
}
} // namespace shots
