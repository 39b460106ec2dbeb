// Gradient noise tables are built once at start-up from a fixed seed, so noise values are
// the same on every run.
#include <math/vx_noise.h>
#include <math.h>
#include <xmmintrin.h>

namespace
{
// Cells repeat every 256 steps, so a mask with BM does the work of a modulo and also handles
// negative cells: -1 & 255 is 255.
constexpr int B = 256;
constexpr int BM = 255;
// The second copy of the tables lets a permutation value plus a cell index, at most 255 + 255 =
// 510, be used without another mask.
constexpr int TABLE = B + B + 2;

int p[TABLE];
float g1[TABLE];
Point2 g2[TABLE];
Point3 g3[TABLE];

constexpr int FBM_MAX_OCTAVES = 50;
struct FbmWeights
{
  float w[FBM_MAX_OCTAVES + 1] = {};
  // Far from any ordinary exponent, so the first call fills the weights.
  float H = -100000.0f;
};
FbmWeights fbm_weights[3];

// Perlin's reference permutation of the improved noise, written twice.
constexpr unsigned char PERM_ONCE[256] = {151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36,
  103, 30, 69, 142, 8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117, 35,
  11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71, 134, 139, 48, 27, 166, 77,
  146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41, 55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161,
  1, 216, 80, 73, 209, 76, 132, 187, 208, 89, 18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186,
  3, 64, 52, 217, 226, 250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182,
  189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43, 172, 9, 129, 22, 39, 253,
  19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97, 228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179,
  162, 241, 81, 51, 145, 235, 249, 14, 239, 107, 49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45,
  127, 4, 150, 254, 138, 236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};

// Doubled so that a hash plus a cell plus a corner offset, at most 255 + 255 + 1 = 511, needs no
// wrapping.
struct Perm512
{
  unsigned char v[512];
  constexpr Perm512() : v()
  {
    for (int i = 0; i < 512; i++)
      v[i] = PERM_ONCE[i & 255];
  }
};
constexpr Perm512 P;

// Both methods advance the same state, so the order and number of calls decide every table value
// that follows.
struct Lcg
{
  uint32_t s;
  int draw() { return int(((s = s * 1103515245u + 12345u) >> 16) & 511); }
  int shuffle() { return int(((s = s * 1103515245u + 12345u) >> 16) & 255); }
};

// The fade: r0 squared in single precision, the rest in double precision.
float s_curve(float t)
{
  float t2 = t * t;
  return (float)((double)t2 * (3.0 - 2.0 * (double)t));
}

struct Lattice
{
  int b0, b1;
  float r0, r1;
  explicit Lattice(float t)
  {
    // Rounds down and not towards zero, so cells stay continuous below 0: for -0.25 the cell is
    // -1, b0 is 255, b1 is 0, r0 is 0.75 and r1 is -0.25.
    float ft = floorf(t);
    int n = (int)ft;
    b0 = n & BM;
    b1 = (n + 1) & BM;
    r0 = t - ft;
    r1 = r0 - 1.0f;
  }
};

float mix(float t, float a, float b) { return a + t * (b - a); }

template <typename Pt, float (*Noise)(const Pt &)>
float fbm(FbmWeights &cache, Pt &point, float H, float lacunarity, float octaves)
{
  // The weight table has 51 entries, so the highest index used, for the fractional octave or the
  // last weight, stays at 50 or below.
  if (octaves > FBM_MAX_OCTAVES)
    octaves = FBM_MAX_OCTAVES;
  if (fabsf(H - cache.H) > 1e-5f)
  {
    cache.H = H;
    if (octaves >= 0)
    {
      float f = 1.0f;
      for (int i = 0; i <= octaves; i++)
      {
        // Weight i is lacunarity to the power -H * i: with H = 1 and lacunarity 2 the weights are
        // 1, 0.5, 0.25.
        cache.w[i] = powf(f, -H);
        f *= lacunarity;
      }
    }
  }
  float value = 0;
  int whole = octaves > 0 ? (int)octaves : 0;
  for (int i = 0; i < whole; i++)
  {
    value += Noise(point) * cache.w[i];
    point = point * lacunarity;
  }
  // With 2.5 octaves two are added in full, then half of the third with weight 2, so the sum does
  // not jump as octaves grows.
  float rem = octaves - truncf(octaves);
  if (rem > 0)
    value += rem * Noise(point) * cache.w[whole];
  return value;
}

// The template needs a function taking a const reference, while perlin_noise1 takes its argument
// by value.
float noise1_of(const float &x) { return perlin_noise1(x); }

float grad4(int h, float x, float y, float z, float w)
{
  // Bits 3 and 4 choose three of the four coordinates, and the low three bits choose their signs.
  // A hash of 13 is case 1 with signs +, -, +, giving w - x + y.
  h &= 31;
  float a, b, c;
  switch (h >> 3)
  {
    case 1: a = w, b = x, c = y; break;
    case 2: a = z, b = w, c = x; break;
    default: a = y, b = z, c = w; break;
  }
  return ((h & 4) ? a : -a) + ((h & 2) ? b : -b) + ((h & 1) ? c : -c);
}

float fade4(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }
} // namespace

// Fills the tables that the perlin and fbm functions read, so it must run before them. The same
// seed gives the same tables.
void init_perlin_noise(uint32_t seed)
{
  Lcg rng{seed};
  for (int i = 0; i < B; i++)
  {
    p[i] = i;
    g1[i] = (float)(rng.draw() - B) / B;
    // Separate declarators fix the order of the draws. As arguments of one constructor call their
    // order would be unspecified, and the tables could differ between compilers.
    float x = (float)(rng.draw() - B) / B, y = (float)(rng.draw() - B) / B;
    float len = sqrtf(x * x + y * y);
    // A draw of (0, 0) has no direction, so a fixed unit vector replaces the division by zero.
    g2[i] = len > 0 ? Point2(x / len, y / len) : Point2(1, 0);
    float a = (float)(rng.draw() - B) / B, b = (float)(rng.draw() - B) / B, c = (float)(rng.draw() - B) / B;
    len = sqrtf(a * a + b * b + c * c);
    g3[i] = len > 0 ? Point3(a / len, b / len, c / len) : Point3(1, 0, 0);
  }
  for (int i = B - 1; i > 0; i--)
  {
    // j covers the whole table and not just 0 to i. The steps are swaps, so the result is still a
    // permutation of 0 to 255.
    int j = rng.shuffle();
    int k = p[i];
    p[i] = p[j];
    p[j] = k;
  }
  // Has to follow the shuffle, or the second half would repeat the unshuffled order.
  for (int i = 0; i < B + 2; i++)
  {
    p[B + i] = p[i];
    g1[B + i] = g1[i];
    g2[B + i] = g2[i];
    g3[B + i] = g3[i];
  }
}

void init_math_library()
{
  init_perlin_noise(MATH_LIBRARY_NOISE_SEED);
  unsigned csr = _mm_getcsr();
  // In the SSE control register, clearing bits 13 and 14 selects rounding to nearest; bits 15 and
  // 6 flush denormal results and inputs to zero. The register belongs to the calling thread, so
  // threads already running are not affected.
  csr &= ~((1u << 13) | (1u << 14));
  csr |= (1u << 15) | (1u << 6);
  _mm_setcsr(csr);
}

int perlin_perm(int i) { return p[i & BM]; }

float perlin_noise1(float x)
{
  Lattice l(x);
  float sx = s_curve(l.r0);
  // At a whole x both r0 and the fade are 0, so the noise is exactly 0 there.
  float u = l.r0 * g1[p[l.b0]];
  float v = l.r1 * g1[p[l.b1]];
  return mix(sx, u, v);
}

float perlin_noise2(const Point2 &pt)
{
  Lattice lx(pt.x), ly(pt.y);
  int i = p[lx.b0], j = p[lx.b1];
  int b00 = p[i + ly.b0], b10 = p[j + ly.b0], b01 = p[i + ly.b1], b11 = p[j + ly.b1];
  float sx = s_curve(lx.r0), sy = s_curve(ly.r0);
  auto dot = [](const Point2 &g, float rx, float ry) { return rx * g.x + ry * g.y; };
  float a = mix(sx, dot(g2[b00], lx.r0, ly.r0), dot(g2[b10], lx.r1, ly.r0));
  float b = mix(sx, dot(g2[b01], lx.r0, ly.r1), dot(g2[b11], lx.r1, ly.r1));
  return mix(sy, a, b);
}

float perlin_noise3(const Point3 &pt)
{
  Lattice lx(pt.x), ly(pt.y), lz(pt.z);
  int i = p[lx.b0], j = p[lx.b1];
  int b00 = p[i + ly.b0], b10 = p[j + ly.b0], b01 = p[i + ly.b1], b11 = p[j + ly.b1];
  float sx = s_curve(lx.r0), sy = s_curve(ly.r0), sz = s_curve(lz.r0);
  auto dot = [](const Point3 &g, float rx, float ry, float rz) { return rx * g.x + ry * g.y + rz * g.z; };
  // Blends the four corners of one z plane. The z cell is added to the finished xy hash and
  // indexes g3 directly, with no further permutation step.
  auto layer = [&](int bz, float rz) {
    float a = mix(sx, dot(g3[b00 + bz], lx.r0, ly.r0, rz), dot(g3[b10 + bz], lx.r1, ly.r0, rz));
    float b = mix(sx, dot(g3[b01 + bz], lx.r0, ly.r1, rz), dot(g3[b11 + bz], lx.r1, ly.r1, rz));
    return mix(sy, a, b);
  };
  float c = layer(lz.b0, lz.r0);
  float d = layer(lz.b1, lz.r1);
  return mix(sz, c, d);
}

float perlin_turbulence(const Point3 &v, float frequency)
{
  float t = 0;
  // A frequency of 8 sums noise at 8, 4, 2 and 1 with weights 1/8, 1/4, 1/2 and 1. Below 1 the
  // loop does not run and the result is 0.
  for (; frequency >= 1.0f; frequency *= 0.5f)
    t += fabsf(perlin_noise3(v * frequency)) / frequency;
  return t;
}

float fbm1(float x, float H, float lacunarity, float octaves)
{
  return fbm<float, noise1_of>(fbm_weights[0], x, H, lacunarity, octaves);
}
// The point is scaled in place: after 3 whole octaves with lacunarity 2 the caller's v is 8 times
// as large. fbm3 does the same, while fbm1 scales its own copy.
float fbm2(Point2 &v, float H, float lacunarity, float octaves)
{
  return fbm<Point2, perlin_noise2>(fbm_weights[1], v, H, lacunarity, octaves);
}
float fbm3(Point3 &v, float H, float lacunarity, float octaves)
{
  return fbm<Point3, perlin_noise3>(fbm_weights[2], v, H, lacunarity, octaves);
}

float improved_noise4(float x, float y, float z, float w)
{
  float fx = floorf(x), fy = floorf(y), fz = floorf(z), fw = floorf(w);
  int X = (int)fx & 255, Y = (int)fy & 255, Z = (int)fz & 255, W = (int)fw & 255;
  x -= fx, y -= fy, z -= fz, w -= fw;
  float u = fade4(x), v = fade4(y), t = fade4(z), s = fade4(w);
  // Hashes one of the 16 corners of the 4D cell through the constant table, so the seed given to
  // init_perlin_noise has no effect here. The lambdas below blend the corners along x, then y, z
  // and w.
  auto corner = [&](int i, int j, int k, int l) {
    int h = P.v[P.v[P.v[P.v[X + i] + Y + j] + Z + k] + W + l];
    return grad4(h, x - i, y - j, z - k, w - l);
  };
  auto along_x = [&](int j, int k, int l) { return mix(u, corner(0, j, k, l), corner(1, j, k, l)); };
  auto along_y = [&](int k, int l) { return mix(v, along_x(0, k, l), along_x(1, k, l)); };
  auto along_z = [&](int l) { return mix(t, along_y(0, l), along_y(1, l)); };
  return mix(s, along_z(0), along_z(1));
}

// Raises t to log(b) / log(0.5), which maps 0.5 to b and keeps 0 and 1 for b between 0 and 1: with
// b = 0.25 the exponent is 2, and 0.5 squared is 0.25.
float bias_curve(float t, float b) { return (float)pow((double)t, log((double)b) / -0.6931471805599453); }

float gain_curve(float t, float g)
{
  // With g = 0.75 the exponent is 2, so t = 0.25 gives 0.125 and t = 0.75 gives 0.875; with g =
  // 0.5 it is 1 and the curve is a straight line.
  float e = (float)(log(1.0 - (double)g) / -0.6931471805599453);
  // Fixing the ends also keeps out-of-range t away from the powers below, where 2 * t or 2 - 2 * t
  // would be a negative base.
  if (t < 0.001f)
    return 0;
  if (t > 0.999f)
    return 1;
  if (t < 0.5f)
    return powf(2 * t, e) * 0.5f;
  return (float)(1.0 - 0.5 * pow(2.0 - 2.0 * (double)t, (double)e));
}
