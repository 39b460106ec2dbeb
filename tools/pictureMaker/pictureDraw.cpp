/*
 * Turns the text source into pixels in one pass, drawing each line as soon as it is read, so later
 * shapes lie over earlier ones. The shapes share one path: draw_picture checks the words and gives
 * cover a bounding box and an inside test, cover counts the samples that hit in each pixel, and
 * blend lays the colour on at that share. The size command allocates the pixels, so it has to come
 * before any shape. The first bad line ends the work, and the picture then keeps what earlier
 * lines drew.
 */
#include "pictureDraw.h"

#include <math.h>
#include <stdlib.h>

#include <functional>
#include <sstream>

namespace
{
// Gives 16 samples a pixel, so coverage moves in steps of 1/16.
constexpr int SUB = 4; // samples a pixel along each axis
constexpr double PI = 3.14159265358979323846;

// Channels run from 0 to 1, and the colour is not multiplied by its alpha.
struct Colour
{
  double a, r, g, b;
};

bool parse_colour(const std::string &t, Colour &c)
{
  if (t.size() != 8)
    return false;
  char *end = nullptr;
  const unsigned long v = strtoul(t.c_str(), &end, 16);
  if (*end)
    return false;
  // For 80ff4020 this gives a = 128/255, r = 1, g = 64/255 and b = 32/255.
  c = {((v >> 24) & 255) / 255.0, ((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
  return true;
}

// The whole word must be used up and the value finite, so "3x", "inf" and "nan" are refused.
bool parse_number(const std::string &t, double &v)
{
  char *end = nullptr;
  v = strtod(t.c_str(), &end);
  return !t.empty() && !*end && isfinite(v);
}

// One pixel under a shape: the shape's colour at the covered share laid over the pixel.
void blend(Picture &p, int x, int y, const Colour &c, double coverage)
{
  const double sa = c.a * coverage;
  if (sa <= 0)
    return;
  uint8_t *px = &p.bgra[(size_t(y) * p.w + x) * 4];
  const double da = px[3] / 255.0;
  const double oa = sa + da * (1 - sa);
  // Stored colours are not multiplied by alpha, so each side is weighted by its alpha and the sum
  // divided by the result's. White at 80 over opaque red gives green 128/255, stored as 128; over
  // an empty pixel the shape's colour comes out unchanged.
  auto mix = [&](double s, uint8_t d) { return oa > 0 ? (s * sa + d / 255.0 * da * (1 - sa)) / oa : 0.0; };
  const double b = mix(c.b, px[0]), g = mix(c.g, px[1]), r = mix(c.r, px[2]);
  px[0] = uint8_t(lround(b * 255));
  px[1] = uint8_t(lround(g * 255));
  px[2] = uint8_t(lround(r * 255));
  px[3] = uint8_t(lround(oa * 255));
}

// Samples the inside test over the bounding box (clipped to the canvas).
void cover(Picture &p, double x0, double y0, double x1, double y1, const Colour &c,
  const std::function<bool(double, double)> &inside)
{
  // Rounding outwards keeps pixels the shape only partly touches. A left edge at 5.5 starts at
  // pixel 5, where two of the four sample columns (5.625 and 5.875) are inside, giving half
  // coverage.
  const int ix0 = std::max(0, int(floor(x0))), iy0 = std::max(0, int(floor(y0)));
  const int ix1 = std::min(p.w, int(ceil(x1))), iy1 = std::min(p.h, int(ceil(y1)));
  for (int y = iy0; y < iy1; y++)
    for (int x = ix0; x < ix1; x++)
    {
      int hits = 0;
      for (int sy = 0; sy < SUB; sy++)
        for (int sx = 0; sx < SUB; sx++)
          hits += inside(x + (sx + 0.5) / SUB, y + (sy + 0.5) / SUB);
      blend(p, x, y, c, double(hits) / (SUB * SUB));
    }
}

bool in_round_rect(double x, double y, double x0, double y0, double x1, double y1, double r)
{
  if (x < x0 || x >= x1 || y < y0 || y >= y1)
    return false;
  // The nearest point of the box shrunk by r on each side; a point belongs to the shape when it
  // lies within r of it. This needs r to be at most half the shorter side, or the limits cross.
  const double cx = std::min(std::max(x, x0 + r), x1 - r), cy = std::min(std::max(y, y0 + r), y1 - r);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// Clockwise from the top, 0 to 360.
double angle_of(double dx, double dy)
{
  // With y growing downwards, these swapped arguments put 0 at the top: a point to the right gives
  // 90, one to the left gives -90 and so 270.
  double a = atan2(dx, -dy) * 180 / PI;
  return a < 0 ? a + 360 : a;
}

bool in_polygon(double x, double y, const std::vector<double> &pts)
{
  bool in = false;
  const size_t n = pts.size() / 2;
  for (size_t i = 0, j = n - 1; i < n; j = i++)
  {
    const double xi = pts[2 * i], yi = pts[2 * i + 1], xj = pts[2 * j], yj = pts[2 * j + 1];
    // Flips for each edge crossed to the right of the point. The uneven comparison counts a corner
    // shared by two edges once and skips level edges, which would otherwise divide by zero.
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
      in = !in;
  }
  return in;
}
} // namespace

bool draw_picture(const std::string &source, Picture &out, std::string &err)
{
  // A width of 0 stands for "no size yet" in the checks below, so an earlier picture must be
  // cleared.
  out = Picture();
  std::istringstream lines(source);
  std::string line;
  int line_no = 0;
  auto fail = [&](const std::string &why) {
    err = "line " + std::to_string(line_no) + ": " + why;
    return false;
  };
  while (std::getline(lines, line))
  {
    line_no++;
    if (size_t hash = line.find('#'); hash != std::string::npos)
      line.resize(hash);
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string t; words >> t;)
      w.push_back(t);
    if (w.empty())
      continue;
    const std::string &cmd = w[0];
    // Numbers from word `from` on, count of them (all the rest when count is -1).
    std::vector<double> v;
    // Reads the words from `from` up to but not including `to`; the callers check the word count
    // first.
    auto numbers = [&](size_t from, size_t to) {
      v.clear();
      for (size_t i = from; i < to; i++)
      {
        double d;
        if (!parse_number(w[i], d))
          return false;
        v.push_back(d);
      }
      return true;
    };
    Colour c{};
    if (cmd == "size")
    {
      if (out.w)
        return fail("the size is given once");
      if (w.size() != 3 || !numbers(1, 3))
        return fail("size needs W H");
      if (v[0] < 1 || v[0] > 4096 || v[1] < 1 || v[1] > 4096 || v[0] != floor(v[0]) || v[1] != floor(v[1]))
        return fail("size must be whole numbers from 1 to 4096");
      out.w = int(v[0]), out.h = int(v[1]);
      out.bgra.assign(size_t(out.w) * out.h * 4, 0);
      continue;
    }
    struct Form
    {
      const char *name;
      size_t numbers; // before the colour, or after it for polygon
    };
    // The 0 for polygon is not used as a count, because its branch ends before the common check;
    // the entry only makes the name known.
    static const Form forms[] = {{"fill", 0}, {"rect", 4}, {"roundrect", 5}, {"circle", 3}, {"arc", 6}, {"polygon", 0}};
    const Form *form = nullptr;
    for (const Form &f : forms)
      if (cmd == f.name)
        form = &f;
    if (!form)
      return fail("unknown command '" + cmd + "'");
    if (!out.w)
      return fail("the size comes first");
    if (cmd == "polygon")
    {
      // Command, colour and three points make 8 words, and the coordinates must pair up.
      if (w.size() < 8 || (w.size() - 2) % 2 != 0)
        return fail("polygon needs a colour and at least three X Y points");
      if (!parse_colour(w[1], c))
        return fail("not a colour: '" + w[1] + "' (AARRGGBB)");
      if (!numbers(2, w.size()))
        return fail("polygon points must be numbers");
      double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
      for (size_t i = 0; i < v.size(); i += 2)
        x0 = std::min(x0, v[i]), x1 = std::max(x1, v[i]), y0 = std::min(y0, v[i + 1]), y1 = std::max(y1, v[i + 1]);
      const std::vector<double> pts = v;
      cover(out, x0, y0, x1, y1, c, [&](double x, double y) { return in_polygon(x, y, pts); });
      continue;
    }
    if (w.size() != form->numbers + 2)
      return fail(cmd + " takes " + std::to_string(form->numbers) + " numbers and a colour");
    if (!numbers(1, 1 + form->numbers))
      return fail(cmd + ": a value is not a number");
    if (!parse_colour(w.back(), c))
      return fail("not a colour: '" + w.back() + "' (AARRGGBB)");
    // The fill is blended like other shapes, so a translucent one lets earlier drawing show
    // through.
    if (cmd == "fill")
      cover(out, 0, 0, out.w, out.h, c, [](double, double) { return true; });
    else if (cmd == "rect")
      cover(out, v[0], v[1], v[2], v[3], c,
        [&](double x, double y) { return x >= v[0] && x < v[2] && y >= v[1] && y < v[3]; });
    else if (cmd == "roundrect")
    {
      // Keeps the radius within what in_round_rect needs: a 40 by 20 box given 50 gets 10, and a
      // negative radius becomes 0.
      const double r = std::max(0.0, std::min(v[4], std::min(v[2] - v[0], v[3] - v[1]) / 2));
      cover(out, v[0], v[1], v[2], v[3], c,
        [&](double x, double y) { return in_round_rect(x, y, v[0], v[1], v[2], v[3], r); });
    }
    else if (cmd == "circle")
      cover(out, v[0] - v[2], v[1] - v[2], v[0] + v[2], v[1] + v[2], c,
        [&](double x, double y) { return (x - v[0]) * (x - v[0]) + (y - v[1]) * (y - v[1]) <= v[2] * v[2]; });
    else // arc
    {
      if (v[2] < 0 || v[3] <= v[2])
        return fail("arc needs 0 <= R0 < R1");
      cover(out, v[0] - v[3], v[1] - v[3], v[0] + v[3], v[1] + v[3], c, [&](double x, double y) {
        const double dx = x - v[0], dy = y - v[1], d2 = dx * dx + dy * dy;
        if (d2 < v[2] * v[2] || d2 > v[3] * v[3])
          return false;
        const double a = angle_of(dx, dy), a0 = fmod(fmod(v[4], 360) + 360, 360);
        double span = v[5] - v[4];
        if (span >= 360)
          return true;
        // Measures from the start angle, so an arc may cross the top: from 350 to 370 the span is
        // 20, and a point at 5 lies 15 along it. An end below the start gives a negative span and
        // draws nothing.
        return fmod(a - a0 + 360, 360) <= span;
      });
    }
  }
  if (!out.w)
  {
    line_no = std::max(line_no, 1);
    return fail("no size given");
  }
  return true;
}
