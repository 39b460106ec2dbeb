#pragma once
// Four-by-four matrix helpers (determinant, inverse, mirror) and intersection tests in
// space: screen point on a projected box, triangle against sphere, segment or triangle
// against a solid cylinder.
#include <math/vx_bounds.h>
#include <math/vx_matrix.h>
#include <math/vx_plane.h>
#include <math/vx_point.h>

double tmatrix4_det(const TMatrix4 &m);
// false (outputs untouched) when |det| is below 1e-15 or not a number.
bool tmatrix4_inverse(const TMatrix4 &m, TMatrix4 &out, float &det);
bool tmatrix4d_inverse(const TMatrix4D &m, TMatrix4D &out, double &det);
TMatrix4 tmatrix4_inverse_or_identity(const TMatrix4 &m);
// Mirrors points across the plane: p -> p - 2n(n.p + d).
TMatrix4 tmatrix4_reflection(const Plane3 &plane);

bool point_in_projected_box(const Point2 &p, const BBox3 &box, const TMatrix4 &m);

bool test_triangle_sphere(const Point3 &v0, const Point3 &v1, const Point3 &v2, const BSphere3 &sphere);
bool test_triangle_sphere(const Point3 *v, const BSphere3 &sphere);
// The cylinder runs from a toward b (length at least sqrt(0.1)); it is solid and its end
// planes are excluded.
bool test_segment_cylinder(const Point3 &p0, const Point3 &p1, const Point3 &a, const Point3 &b, float radius);
bool test_triangle_cylinder(const Point3 &v0, const Point3 &v1, const Point3 &v2, const Point3 &a, const Point3 &b,
  float radius);
