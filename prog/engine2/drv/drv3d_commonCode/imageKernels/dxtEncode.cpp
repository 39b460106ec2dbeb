// DXT1, DXT3 and DXT5 block encoding. Colour: endpoints from the extremes of the block along
// its principal axis, then least-squares refits of the endpoints to the chosen indices, each
// measured on the palette the decoder really produces (565 endpoints, floor interpolation);
// flat blocks use tables of the best endpoint pair for one colour. Alpha (DXT5): both the
// eight-value and the six-value table are tried, the lower error kept.
#include <image/vx_dxtEncode.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

namespace
{
inline int expand5(int q) { return q << 3 | q >> 2; }
inline int expand6(int q) { return q << 2 | q >> 4; }

// For each 8-bit value, the endpoint pair whose interpolated entry comes closest: index 2 of
// the four-colour table (floor((2 e0 + e1) / 3)) and of the three-colour table (floor of the
// mean). An equal error prefers the pair closer together.
struct OneColourTables
{
  uint8_t third5[256][2], third6[256][2], half5[256][2], half6[256][2];
  OneColourTables()
  {
    fill(third5, 31, expand5, true);
    fill(third6, 63, expand6, true);
    fill(half5, 31, expand5, false);
    fill(half6, 63, expand6, false);
  }
  static void fill(uint8_t (*t)[2], int top, int (*expand)(int), bool third)
  {
    for (int v = 0; v < 256; v++)
    {
      int best = 1 << 30;
      for (int q0 = 0; q0 <= top; q0++)
        for (int q1 = 0; q1 <= top; q1++)
        {
          int e0 = expand(q0), e1 = expand(q1);
          int got = third ? (2 * e0 + e1) / 3 : (e0 + e1) / 2;
          int err = abs(got - v) * 256 + abs(q0 - q1);
          if (err < best)
            best = err, t[v][0] = uint8_t(q0), t[v][1] = uint8_t(q1);
        }
    }
  }
};
const OneColourTables &one_colour_tables()
{
  static const OneColourTables t;
  return t;
}

struct Block
{
  int c[16][3]; // red, green, blue
  uint8_t a[16];
};

struct Endpoints
{
  int q0[3], q1[3]; // quantised red (5), green (6), blue (5)
};

inline uint16_t pack565(const int *q) { return uint16_t(q[0] << 11 | q[1] << 5 | q[2]); }

inline void quantise(const float *v, int *q)
{
  const float scale[3] = {31.0f / 255.0f, 63.0f / 255.0f, 31.0f / 255.0f};
  const int top[3] = {31, 63, 31};
  for (int k = 0; k < 3; k++)
  {
    int r = int(v[k] * scale[k] + 0.5f);
    q[k] = r < 0 ? 0 : r > top[k] ? top[k] : r;
  }
}

// The decoder's palette: four colours, or three (the fourth unused) in three-colour mode.
inline void palette(const Endpoints &e, bool three, int (*p)[3])
{
  int a[3] = {expand5(e.q0[0]), expand6(e.q0[1]), expand5(e.q0[2])};
  int b[3] = {expand5(e.q1[0]), expand6(e.q1[1]), expand5(e.q1[2])};
  for (int k = 0; k < 3; k++)
  {
    p[0][k] = a[k], p[1][k] = b[k];
    if (three)
      p[2][k] = (a[k] + b[k]) / 2, p[3][k] = 0;
    else
      p[2][k] = (2 * a[k] + b[k]) / 3, p[3][k] = (a[k] + 2 * b[k]) / 3;
  }
}

// Palette entry for every pixel that is not transparent, by where the pixel projects on the
// line through the two endpoints (the entries lie on it up to rounding); returns the squared
// error against the entries chosen.
inline int choose_indices(const Block &b, uint32_t transparent, const int (*p)[3], int entries, uint8_t *idx)
{
  int d[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
  int s1 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  auto along = [&](const int *c) { return (c[0] - p[0][0]) * d[0] + (c[1] - p[0][1]) * d[1] + (c[2] - p[0][2]) * d[2]; };
  // Doubled thresholds between neighbours along the line: entry order 0, 2, 3, 1 (four
  // colours) or 0, 2, 1 (three).
  int s2 = along(p[2]), s3 = entries == 4 ? along(p[3]) : s1;
  int t0 = s2, t1 = s2 + s3, t2 = s3 + s1;
  int total = 0;
  for (int i = 0; i < 16; i++)
  {
    if (transparent >> i & 1)
    {
      idx[i] = 3;
      continue;
    }
    int v = 2 * along(b.c[i]);
    int k = v < t0 ? 0 : v < t1 ? 2 : (entries == 4 && v < t2) ? 3 : 1;
    idx[i] = uint8_t(k);
    int dr = b.c[i][0] - p[k][0], dg = b.c[i][1] - p[k][1], db = b.c[i][2] - p[k][2];
    total += dr * dr + dg * dg + db * db;
  }
  return total;
}

// Least-squares endpoints for fixed indices; false when the indices do not span two values.
inline bool refit(const Block &b, uint32_t transparent, const uint8_t *idx, bool three, float *e0, float *e1)
{
  // Weight of endpoint 1 for each index, in thirds (four-colour) or halves (three-colour).
  static const float w4[4] = {0.0f, 1.0f, 1.0f / 3.0f, 2.0f / 3.0f};
  static const float w3[4] = {0.0f, 1.0f, 0.5f, 0.0f};
  const float *wt = three ? w3 : w4;
  float aa = 0, ab = 0, bb = 0, x0[3] = {0, 0, 0}, x1[3] = {0, 0, 0};
  for (int i = 0; i < 16; i++)
  {
    if (transparent >> i & 1)
      continue;
    float w1 = wt[idx[i]], w0 = 1.0f - w1;
    aa += w0 * w0, ab += w0 * w1, bb += w1 * w1;
    for (int k = 0; k < 3; k++)
      x0[k] += w0 * float(b.c[i][k]), x1[k] += w1 * float(b.c[i][k]);
  }
  float det = aa * bb - ab * ab;
  if (fabsf(det) < 1e-6f)
    return false;
  float inv = 1.0f / det;
  for (int k = 0; k < 3; k++)
  {
    e0[k] = (bb * x0[k] - ab * x1[k]) * inv;
    e1[k] = (aa * x1[k] - ab * x0[k]) * inv;
    e0[k] = e0[k] < 0 ? 0 : e0[k] > 255 ? 255 : e0[k];
    e1[k] = e1[k] < 0 ? 0 : e1[k] > 255 ? 255 : e1[k];
  }
  return true;
}

void write_colour(const Endpoints &e, const uint8_t *idx, bool three, uint8_t *out)
{
  uint16_t c0 = pack565(e.q0), c1 = pack565(e.q1);
  uint8_t map[4] = {0, 1, 2, 3};
  if (three)
  {
    // Three-colour mode needs c0 <= c1.
    if (c0 > c1)
    {
      uint16_t t = c0;
      c0 = c1, c1 = t;
      map[0] = 1, map[1] = 0;
    }
  }
  else if (c0 < c1)
  {
    uint16_t t = c0;
    c0 = c1, c1 = t;
    map[0] = 1, map[1] = 0, map[2] = 3, map[3] = 2;
  }
  uint32_t bits = 0;
  if (three || c0 != c1)
    for (int i = 0; i < 16; i++)
      bits |= uint32_t(map[idx[i]]) << 2 * i;
  out[0] = uint8_t(c0), out[1] = uint8_t(c0 >> 8), out[2] = uint8_t(c1), out[3] = uint8_t(c1 >> 8);
  memcpy(out + 4, &bits, 4);
}

void encode_colour(const Block &b, uint32_t transparent, bool three, uint8_t *out)
{
  uint8_t idx[16];
  int first = -1;
  bool flat = true;
  int mn[3] = {255, 255, 255}, mx[3] = {0, 0, 0};
  float mean[3] = {0, 0, 0};
  int n = 0;
  for (int i = 0; i < 16; i++)
  {
    if (transparent >> i & 1)
      continue;
    if (first < 0)
      first = i;
    else if (b.c[i][0] != b.c[first][0] || b.c[i][1] != b.c[first][1] || b.c[i][2] != b.c[first][2])
      flat = false;
    for (int k = 0; k < 3; k++)
    {
      mn[k] = b.c[i][k] < mn[k] ? b.c[i][k] : mn[k];
      mx[k] = b.c[i][k] > mx[k] ? b.c[i][k] : mx[k];
      mean[k] += float(b.c[i][k]);
    }
    n++;
  }
  Endpoints e;
  if (first < 0)
  {
    // Every pixel transparent.
    memset(&e, 0, sizeof(e));
    memset(idx, 3, 16);
    return write_colour(e, idx, true, out);
  }
  if (flat)
  {
    const OneColourTables &t = one_colour_tables();
    const uint8_t(*t5)[2] = three ? t.half5 : t.third5;
    const uint8_t(*t6)[2] = three ? t.half6 : t.third6;
    const int *c = b.c[first];
    e.q0[0] = t5[c[0]][0], e.q1[0] = t5[c[0]][1];
    e.q0[1] = t6[c[1]][0], e.q1[1] = t6[c[1]][1];
    e.q0[2] = t5[c[2]][0], e.q1[2] = t5[c[2]][1];
    for (int i = 0; i < 16; i++)
      idx[i] = transparent >> i & 1 ? 3 : 2;
    return write_colour(e, idx, three, out);
  }

  // Principal axis of the colours by power iteration on their covariance.
  for (int k = 0; k < 3; k++)
    mean[k] /= float(n);
  float cov[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 16; i++)
  {
    if (transparent >> i & 1)
      continue;
    float d[3] = {float(b.c[i][0]) - mean[0], float(b.c[i][1]) - mean[1], float(b.c[i][2]) - mean[2]};
    cov[0] += d[0] * d[0], cov[1] += d[0] * d[1], cov[2] += d[0] * d[2];
    cov[3] += d[1] * d[1], cov[4] += d[1] * d[2], cov[5] += d[2] * d[2];
  }
  float v[3] = {float(mx[0] - mn[0]), float(mx[1] - mn[1]), float(mx[2] - mn[2])};
  for (int it = 0; it < 4; it++)
  {
    float r[3] = {cov[0] * v[0] + cov[1] * v[1] + cov[2] * v[2], cov[1] * v[0] + cov[3] * v[1] + cov[4] * v[2],
      cov[2] * v[0] + cov[4] * v[1] + cov[5] * v[2]};
    float m = fmaxf(fabsf(r[0]), fmaxf(fabsf(r[1]), fabsf(r[2])));
    if (m < 1e-9f)
      break;
    v[0] = r[0] / m, v[1] = r[1] / m, v[2] = r[2] / m;
  }
  int lo = first, hi = first;
  float plo = 1e30f, phi = -1e30f;
  for (int i = 0; i < 16; i++)
  {
    if (transparent >> i & 1)
      continue;
    float p = float(b.c[i][0]) * v[0] + float(b.c[i][1]) * v[1] + float(b.c[i][2]) * v[2];
    if (p < plo)
      plo = p, lo = i;
    if (p > phi)
      phi = p, hi = i;
  }
  float e0[3] = {float(b.c[hi][0]), float(b.c[hi][1]), float(b.c[hi][2])};
  float e1[3] = {float(b.c[lo][0]), float(b.c[lo][1]), float(b.c[lo][2])};
  quantise(e0, e.q0);
  quantise(e1, e.q1);
  int p[4][3];
  palette(e, three, p);
  int entries = three ? 3 : 4;
  int best = choose_indices(b, transparent, p, entries, idx);
  Endpoints bestE = e;
  uint8_t bestIdx[16];
  memcpy(bestIdx, idx, 16);
  for (int it = 0; it < 3 && best > 0; it++)
  {
    if (!refit(b, transparent, idx, three, e0, e1))
      break;
    quantise(e0, e.q0);
    quantise(e1, e.q1);
    palette(e, three, p);
    int err = choose_indices(b, transparent, p, entries, idx);
    if (err >= best)
      break;
    best = err, bestE = e;
    memcpy(bestIdx, idx, 16);
  }
  write_colour(bestE, bestIdx, three, out);
}

inline void alpha_table(int a0, int a1, int *t)
{
  t[0] = a0, t[1] = a1;
  if (a0 > a1)
    for (int i = 1; i < 7; i++)
      t[i + 1] = ((7 - i) * a0 + i * a1) / 7;
  else
  {
    for (int i = 1; i < 5; i++)
      t[i + 1] = ((5 - i) * a0 + i * a1) / 5;
    t[6] = 0, t[7] = 255;
  }
}

inline int alpha_indices(const uint8_t *a, int a0, int a1, uint8_t *idx)
{
  int t[8];
  alpha_table(a0, a1, t);
  int total = 0;
  for (int i = 0; i < 16; i++)
  {
    int best = 1 << 30, bi = 0;
    for (int j = 0; j < 8; j++)
    {
      int d = (a[i] - t[j]) * (a[i] - t[j]);
      if (d < best)
        best = d, bi = j;
    }
    idx[i] = uint8_t(bi);
    total += best;
  }
  return total;
}

void write_alpha(int a0, int a1, const uint8_t *idx, uint8_t *out)
{
  out[0] = uint8_t(a0), out[1] = uint8_t(a1);
  uint64_t bits = 0;
  for (int i = 0; i < 16; i++)
    bits |= uint64_t(idx[i]) << 3 * i;
  for (int k = 0; k < 6; k++)
    out[2 + k] = uint8_t(bits >> 8 * k);
}

void encode_alpha_dxt5(const uint8_t *a, uint8_t *out)
{
  int mn = 255, mx = 0, mnInner = 255, mxInner = 0;
  for (int i = 0; i < 16; i++)
  {
    mn = a[i] < mn ? a[i] : mn, mx = a[i] > mx ? a[i] : mx;
    if (a[i] != 0 && a[i] != 255)
      mnInner = a[i] < mnInner ? a[i] : mnInner, mxInner = a[i] > mxInner ? a[i] : mxInner;
  }
  uint8_t idx[16], alt[16];
  if (mn == mx)
  {
    memset(idx, 0, 16);
    return write_alpha(mn, mn, idx, out);
  }
  int best0 = mx, best1 = mn;
  int best = alpha_indices(a, mx, mn, idx);
  if (best > 0 && (mn == 0 || mx == 255))
  {
    // Six interpolated values between the inner extremes, 0 and 255 as constants.
    int i0 = mnInner <= mxInner ? mnInner : mn, i1 = mnInner <= mxInner ? mxInner : mx;
    if (i0 > i1)
      i0 = i1;
    int err = alpha_indices(a, i0, i1, alt);
    if (err < best)
      best = err, best0 = i0, best1 = i1, memcpy(idx, alt, 16);
  }
  write_alpha(best0, best1, idx, out);
}

void encode_alpha_dxt3(const uint8_t *a, uint8_t *out)
{
  for (int k = 0; k < 8; k++)
    out[k] = uint8_t((a[2 * k] + 8) / 17 | ((a[2 * k + 1] + 8) / 17) << 4);
}

// The 4x4 block at (bx, by), repeating the last column and row past the image's edge.
void load_block(const uint8_t *image, int width, int height, int bx, int by, Block &b)
{
  if (4 * bx + 4 <= width && 4 * by + 4 <= height)
  {
    for (int y = 0; y < 4; y++)
    {
      const uint8_t *p = image + (size_t(4 * by + y) * width + 4 * bx) * 4;
      for (int x = 0; x < 4; x++, p += 4)
      {
        int i = 4 * y + x;
        b.c[i][0] = p[2], b.c[i][1] = p[1], b.c[i][2] = p[0], b.a[i] = p[3];
      }
    }
    return;
  }
  for (int y = 0; y < 4; y++)
  {
    int sy = 4 * by + y < height ? 4 * by + y : height - 1;
    const uint8_t *row = image + size_t(sy) * width * 4;
    for (int x = 0; x < 4; x++)
    {
      int sx = 4 * bx + x < width ? 4 * bx + x : width - 1;
      const uint8_t *p = row + size_t(sx) * 4;
      int i = 4 * y + x;
      b.c[i][0] = p[2], b.c[i][1] = p[1], b.c[i][2] = p[0], b.a[i] = p[3];
    }
  }
}
} // namespace

void compress_dxt_blocks(int mode, const uint8_t *image, int width, int height, int dst_pitch, uint8_t *dst)
{
  if (width <= 0 || height <= 0 || mode < DXT_COMPRESS_DXT1 || mode > DXT_COMPRESS_DXT5)
    return;
  int bw = (width + 3) / 4, bh = (height + 3) / 4;
  int blockBytes = mode == DXT_COMPRESS_DXT1 ? 8 : 16;
  Block b;
  for (int by = 0; by < bh; by++)
  {
    uint8_t *out = dst + size_t(by) * dst_pitch;
    for (int bx = 0; bx < bw; bx++, out += blockBytes)
    {
      load_block(image, width, height, bx, by, b);
      if (mode == DXT_COMPRESS_DXT1)
      {
        uint32_t transparent = 0;
        for (int i = 0; i < 16; i++)
          transparent |= uint32_t(b.a[i] < 128) << i;
        encode_colour(b, transparent, transparent != 0, out);
        continue;
      }
      if (mode == DXT_COMPRESS_DXT5)
        encode_alpha_dxt5(b.a, out);
      else
        encode_alpha_dxt3(b.a, out);
      encode_colour(b, 0, false, out + 8);
    }
  }
}
