// Colour-matrix builders (used by the scripts) and the few out-of-line vector helpers.
#include <math/vx_colorMatrix.h>
#include <math/vx_point.h>

#include <math.h>

// Computes vector lengths and unit vectors, and builds colour transforms in which the first matrix
// index is the input channel, the second the output channel, and row 3 a constant offset. The
// builders assign just the elements they need; the others stay as TMatrix's default constructor
// leaves them.
float length(const Point2 &a) { return sqrtf(a.lengthSq()); }
float length(const Point3 &a) { return sqrtf(a.lengthSq()); }

Point2 normalize(const Point2 &a)
{
  float l = length(a);
  // A zero vector comes back unchanged, which avoids dividing by zero.
  return l > 0.f ? a * (1.f / l) : a;
}

Point3 normalize(const Point3 &a)
{
  float l = length(a);
  return l > 0.f ? a * (1.f / l) : a;
}

TMatrix make_brightness_color_matrix(const Color3 &k)
{
  TMatrix m;
  m.m[0][0] = k.r;
  m.m[1][1] = k.g;
  m.m[2][2] = k.b;
  return m;
}

TMatrix make_contrast_color_matrix(const Color3 &k, const Color3 &centre)
{
  TMatrix m = make_brightness_color_matrix(k);
  // The offset keeps the centre fixed: with k = 2 and centre 0.5 it is -0.5, and 0.5 * 2 - 0.5
  // gives 0.5 again.
  m.m[3][0] = (1.f - k.r) * centre.r;
  m.m[3][1] = (1.f - k.g) * centre.g;
  m.m[3][2] = (1.f - k.b) * centre.b;
  return m;
}

TMatrix make_saturation_color_matrix(const Color3 &s, const Color3 &grey)
{
  static constexpr float L[3] = {0.299f, 0.587f, 0.114f};
  TMatrix m;
  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++)
    {
      // the order of the products is part of the result: (grey * L) * (1 - s), s added last
      float v = (grey[i] * L[j]) * (1.f - s[i]);
      // With s = 1 the product is 0 and only this diagonal 1 remains, so colours are unchanged;
      // with s = 0 each output is grey times the weighted input sum.
      if (i == j)
        v += s[i];
      m.m[j][i] = v;
    }
  return m;
}

TMatrix make_hue_shift_color_matrix(float degrees)
{
  float a = degrees * 0.017453292f;
  float s = sinf(a), c = cosf(a);
  // This is (1 - c) / 3. At 120 degrees k and q are both about 0.5 and c is -0.5, so the diagonal
  // vanishes and red moves wholly to green.
  float k = 0.3333333f - c * 0.3333333f;
  float q = s * 0.57735026f;
  TMatrix m;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = c + k;
  m.m[0][1] = m.m[1][2] = m.m[2][0] = k + q;
  m.m[1][0] = m.m[2][1] = m.m[0][2] = k - q;
  return m;
}

TMatrix make_blend_to_color_matrix(const Color3 &target, float f)
{
  TMatrix m;
  m.m[0][0] = m.m[1][1] = m.m[2][2] = 1.f - f;
  m.m[3][0] = f * target.r;
  m.m[3][1] = f * target.g;
  m.m[3][2] = f * target.b;
  return m;
}
