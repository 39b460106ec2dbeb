/*
 * Computes test pictures from formulas, with helpers to compare two pixel arrays and save a
 * picture. Each scene function takes a zeroed buffer from make, works out a float colour per pixel
 * and hands it to put, which clamps and rounds it to bytes. The noise is a hash of lattice
 * coordinates and fixed seeds with no shared state, so earlier calls don't change a result.
 */
#include "imageFixtures.h"

#include <algorithm>
#include <math.h>
#include <stdio.h>

namespace fixtures
{
namespace
{
// Unsigned arithmetic makes overflow wrap and gives negative coordinates a defined value. The last
// shift folds high bits into the low 16, the only ones lattice keeps.
uint32_t hash2(int x, int y, uint32_t seed)
{
  uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}
float lattice(int x, int y, uint32_t seed) { return float(hash2(x, y, seed) & 0xFFFF) / 65535.0f; }

// Smoothly interpolated value noise, summed over octaves (a fractal landscape).
float value_noise(float x, float y, uint32_t seed)
{
  int ix = int(floorf(x)), iy = int(floorf(y));
  float fx = x - float(ix), fy = y - float(iy);
  // Flattens the slope to zero at both ends so neighbouring cells join without a crease: 0.25
  // becomes 0.0625 * 2.5 = 0.156.
  fx = fx * fx * (3 - 2 * fx), fy = fy * fy * (3 - 2 * fy);
  float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed), c = lattice(ix, iy + 1, seed),
        d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}
float fractal(float x, float y, uint32_t seed, int octaves)
{
  // The amplitudes 0.5, 0.25, 0.125 and so on add up to less than 1: four octaves reach 0.9375 at
  // most.
  float sum = 0, amp = 0.5f, freq = 1;
  for (int o = 0; o < octaves; o++, amp *= 0.5f, freq *= 2.03f)
    sum += amp * value_noise(x * freq, y * freq, seed + uint32_t(o) * 101u);
  return sum;
}

// Adding 0.5 rounds to nearest, so 0.5 gives 128; the clamp is needed because scenes hand in
// values below 0 and above 1.
uint8_t to8(float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

Image make(const char *name, int w, int h, bool alpha)
{
  Image im;
  im.name = name;
  im.width = w, im.height = h, im.hasAlpha = alpha;
  im.bgra.assign(size_t(w) * h * 4, 0);
  return im;
}
void put(Image &im, int x, int y, float r, float g, float b, float a)
{
  uint8_t *p = &im.bgra[(size_t(y) * im.width + x) * 4];
  p[0] = to8(b), p[1] = to8(g), p[2] = to8(r), p[3] = to8(a);
}
// Coverage of a rounded rectangle at a pixel centre, with a one-pixel soft edge.
float rounded_rect(float px, float py, float x0, float y0, float x1, float y1, float r)
{
  // Takes the nearest point of the rectangle shrunk by r, then the distance beyond r: on the
  // outline d is 0 and coverage 0.5. Sides must be at least 2 * r long, or clamp gets reversed
  // limits.
  float cx = std::clamp(px, x0 + r, x1 - r), cy = std::clamp(py, y0 + r, y1 - r);
  float d = sqrtf((px - cx) * (px - cx) + (py - cy) * (py - cy)) - r;
  return std::clamp(0.5f - d, 0.0f, 1.0f);
}
} // namespace

// Sky, hills with a textured surface, a sun disc and leaf-like detail: smooth areas beside
// edges and noise, like a photograph.
Image photo(int w, int h)
{
  Image im = make("photo", w, h, false);
  // The shorter side spans 256 units, so the layout constants below hold at any size.
  float s = 256.0f / float(std::min(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      float u = float(x) * s, v = float(y) * s;
      // Depends on u alone, so each column has one horizon, from 120 to 157.5; the divisors
      // horizon and 256 - horizon stay above zero.
      float horizon = 120 + 40 * fractal(u / 90, 0.5f, 7, 4);
      float r, g, b;
      if (v < horizon)
      {
        float t = v / horizon;
        float cloud = std::max(0.0f, fractal(u / 40, v / 25, 11, 5) - 0.45f) * 2.2f;
        r = 0.35f + 0.3f * t + cloud, g = 0.55f + 0.25f * t + cloud, b = 0.9f + 0.05f * t + cloud;
        float sd = sqrtf((u - 190) * (u - 190) + (v - 50) * (v - 50));
        float sun = std::clamp(18.5f - sd, 0.0f, 1.0f);
        r += sun, g += sun * 0.9f, b += sun * 0.6f;
      }
      else
      {
        float n = fractal(u / 30, v / 30, 3, 6), fine = fractal(u / 2.5f, v / 2.5f, 5, 2);
        float shade = 0.5f + 0.5f * (v - horizon) / (256 - horizon);
        r = (0.25f + 0.35f * n + 0.15f * fine) * shade, g = (0.45f + 0.3f * n + 0.12f * fine) * shade,
        b = (0.12f + 0.15f * n) * shade;
        float leaf = fractal(u / 6, v / 6, 9, 3);
        if (leaf > 0.62f)
          r *= 0.5f, g *= 0.8f, b *= 0.5f;
      }
      put(im, x, y, r, g, b, 1);
    }
  return im;
}

// Buttons and panels with anti-aliased rounded corners, gradients, thin strokes and a soft
// shadow on a transparent background.
Image ui_art(int w, int h)
{
  Image im = make("ui_art", w, h, true);
  float s = 256.0f / float(std::min(w, h));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      float u = float(x) * s + 0.5f, v = float(y) * s + 0.5f;
      float r = 0, g = 0, b = 0, a = 0;
      // Soft shadow under the panel.
      float shadow = 0;
      // Averages six rectangles, each one unit larger: a point fully inside three and outside the
      // rest gets 0.5. The radius grows with k, which keeps the corners concentric.
      for (int k = 1; k <= 6; k++)
        shadow += rounded_rect(u, v, 22 - k, 26 - k, 238 + k, 238 + k, 20 + k) / 6.0f;
      a = shadow * 0.45f;
      float panel = rounded_rect(u, v, 16, 16, 232, 232, 18);
      if (panel > 0)
      {
        float t = (v - 16) / 216;
        float pr = 0.16f + 0.1f * t, pg = 0.18f + 0.12f * t, pb = 0.26f + 0.2f * t;
        // Colours are held multiplied by coverage from here. The shadow is black and adds only
        // alpha: panel 0.5 over shadow 0.2 gives 0.5 + 0.2 * 0.5 = 0.6.
        r = pr * panel, g = pg * panel, b = pb * panel;
        a = panel + a * (1 - panel);
      }
      for (int i = 0; i < 3; i++)
      {
        float bx0 = 36, by0 = 40 + 62.0f * float(i), bx1 = 212, by1 = by0 + 44;
        float btn = rounded_rect(u, v, bx0, by0, bx1, by1, 10);
        if (btn > 0)
        {
          float t = (v - by0) / (by1 - by0);
          float br = i == 0 ? 0.9f : 0.3f, bg = i == 1 ? 0.75f : 0.35f, bb = i == 2 ? 0.95f : 0.4f;
          br = br * (1.1f - 0.4f * t), bg = bg * (1.1f - 0.4f * t), bb = bb * (1.1f - 0.4f * t);
          // A thin light border and "text": short strokes.
          float inner = rounded_rect(u, v, bx0 + 1.5f, by0 + 1.5f, bx1 - 1.5f, by1 - 1.5f, 8.5f);
          float border = btn - inner;
          br += border * 0.6f, bg += border * 0.6f, bb += border * 0.6f;
          // Strokes repeat every 11 units, 7 drawn and 4 blank: columns 0 and 1 form a stem, rows
          // 18 and 27 the bars. Left of the start col can be negative, which the u test rules out.
          int col = int(u - bx0 - 20) % 11, row = int(v - by0);
          if (u > bx0 + 20 && u < bx0 + 130 && row > 17 && row < 28 && col < 7 && (col < 2 || row == 18 || row == 27))
            br = bg = bb = 1.0f;
          r = r * (1 - btn) + br * btn, g = g * (1 - btn) + bg * btn, b = b * (1 - btn) + bb * btn;
          a = std::max(a, btn);
        }
      }
      // Premultiplied colours over transparent black are what UI textures hold at the edge.
      if (a > 0)
        r /= std::max(a, 1e-3f), g /= std::max(a, 1e-3f), b /= std::max(a, 1e-3f);
      // The division by alpha has undone the coverage: at panel coverage 0.5 without shadow, 0.08
      // / 0.5 gives back 0.16.
      put(im, x, y, r, g, b, a);
    }
  return im;
}

// Four panels: a horizontal hue ramp, a vertical grey ramp, a radial gradient and a diagonal
// two-colour ramp with an alpha ramp in the last.
Image gradients(int w, int h)
{
  Image im = make("gradients", w, h, true);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      float u = float(x) / float(w), v = float(y) / float(h);
      float r, g, b, a = 1;
      if (u < 0.5f && v < 0.5f)
      {
        // Runs from 0 to 6 over the left half: at hue 1 red and green are 1 and blue is 0, which
        // is yellow.
        float hue = u * 2 * 6;
        r = std::clamp(fabsf(hue - 3) - 1, 0.0f, 1.0f), g = std::clamp(2 - fabsf(hue - 2), 0.0f, 1.0f),
        b = std::clamp(2 - fabsf(hue - 4), 0.0f, 1.0f);
      }
      else if (v < 0.5f)
        r = g = b = v * 2;
      else if (u < 0.5f)
      {
        float d = sqrtf((u - 0.25f) * (u - 0.25f) + (v - 0.75f) * (v - 0.75f)) * 4;
        r = 1 - d, g = 0.5f - 0.5f * d, b = 0.2f + 0.6f * d;
      }
      else
      {
        float t = (u - 0.5f + v - 0.5f);
        r = 0.9f - 0.7f * t, g = 0.2f + 0.5f * t, b = 0.4f;
        a = (u - 0.5f) * 2;
      }
      put(im, x, y, r, g, b, a);
    }
  return im;
}

// Rectangles of flat colour whose edges fall anywhere in a block, some of them translucent.
Image flat_colours(int w, int h)
{
  Image im = make("flat_colours", w, h, true);
  static const float palette[8][4] = {{0.8f, 0.1f, 0.1f, 1}, {0.1f, 0.6f, 0.2f, 1}, {0.15f, 0.25f, 0.85f, 1},
    {0.95f, 0.85f, 0.2f, 1}, {0.5f, 0.5f, 0.5f, 0.5f}, {0.39f, 0.59f, 0.78f, 1}, {1, 1, 1, 0.75f}, {0.05f, 0.05f, 0.05f, 1}};
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      // At width 256 the divisor is 51, so the colour first changes at x = 7, 15 and 22; max keeps
      // the divisor above zero for tiny images.
      int cx = (x * 7 + 3) / std::max(1, w / 5), cy = (y * 5 + 1) / std::max(1, h / 3);
      const float *c = palette[(cx + 3 * cy) % 8];
      put(im, x, y, c[0], c[1], c[2], c[3]);
    }
  return im;
}

std::vector<Image> all(int w, int h) { return {photo(w, h), ui_art(w, h), gradients(w, h), flat_colours(w, h)}; }

double psnr(const uint8_t *a, const uint8_t *b, int pixels, bool with_alpha)
{
  double sum = 0;
  int channels = with_alpha ? 4 : 3;
  for (int i = 0; i < pixels; i++)
    for (int c = 0; c < channels; c++)
    {
      double d = double(a[4 * i + c]) - double(b[4 * i + c]);
      sum += d * d;
    }
  double mse = sum / (double(pixels) * channels);
  // An error of 1 in each channel gives mse 1, so 48.13 dB; identical input would divide by zero,
  // hence the 99.
  return mse <= 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> swap_red_blue(const std::vector<uint8_t> &px)
{
  std::vector<uint8_t> out(px);
  // Adding 3 to i, not taking it from the size, keeps an empty vector from wrapping.
  for (size_t i = 0; i + 3 < out.size(); i += 4)
    std::swap(out[i], out[i + 2]);
  return out;
}
bool write_tga(const Image &im, const char *path)
{
  FILE *f = fopen(path, "wb");
  if (!f)
    return false;
  // Uncompressed true-colour, 32 bits, 8 alpha bits, origin at the top left.
  uint8_t header[18] = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(im.width), uint8_t(im.width >> 8), uint8_t(im.height),
    uint8_t(im.height >> 8), 32, 0x28};
  bool ok = fwrite(header, 1, 18, f) == 18 && fwrite(im.bgra.data(), 1, im.bgra.size(), f) == im.bgra.size();
  // Closes the file even after a failed write, and counts a failed close, since buffered bytes may
  // be written only then.
  return fclose(f) == 0 && ok;
}
} // namespace fixtures
