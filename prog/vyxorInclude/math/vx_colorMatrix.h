#pragma once
// Colour matrices: a TMatrix applied to a colour as to a point, so (r, g, b) becomes
// r*m[0] + g*m[1] + b*m[2] + m[3]. Each builder fills all twelve elements; none clamps.
#include <math/vx_color.h>
#include <math/vx_matrix.h>

// c'[i] = k[i] * c[i]
TMatrix make_brightness_color_matrix(const Color3 &k);
// c'[i] = k[i] * c[i] + (1 - k[i]) * centre[i]
TMatrix make_contrast_color_matrix(const Color3 &k, const Color3 &centre);
// c'[i] = s[i] * c[i] + (1 - s[i]) * grey[i] * luma(c), luma weights (0.299, 0.587, 0.114)
TMatrix make_saturation_color_matrix(const Color3 &s, const Color3 &grey);
// Rotation about the grey axis; a positive angle moves red toward green.
TMatrix make_hue_shift_color_matrix(float degrees);
// c' = (1 - f) * c + f * target
TMatrix make_blend_to_color_matrix(const Color3 &target, float f);

// Applies a colour matrix.
constexpr Color3 apply_color_matrix(const TMatrix &m, const Color3 &c)
{
  Point3 p = m * Point3(c.r, c.g, c.b);
  return {p.x, p.y, p.z};
}
