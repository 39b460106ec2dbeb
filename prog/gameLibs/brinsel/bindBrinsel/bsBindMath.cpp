// The math value classes: Point2, Point3, Color3, Color4, TMatrix, BSphere3 and BBox2.
// Operators and constructors read their arguments themselves; every operand they read is
// tested against its class's tag (or for a number) first, and `this` too, so a wrong value
// is the script error "Incorrect function argument" and never a foreign pointer.
#include "internal/bsBindMathInternal.h"

#include <brinsel/bindBrinsel/bsBindMath.h>
#include <debug/vx_fatal.h>
#include <math.h>
#include <math/vx_bounds.h>
#include <math/vx_color.h>
#include <math/vx_matrix.h>
#include <stddef.h>

namespace bsmath
{
// A missing argument counts as not a number, and out is left untouched on failure, so callers can
// use one test for both cases.
bool number_at(HBRINSELVM v, BSInteger i, float &out)
{
  if (i > bs_gettop(v) || !(bs_gettype(v, i) & BSOBJECT_NUMERIC))
    return false;
  BSFloat f = 0;
  bs_getfloat(v, i, &f);
  out = f;
  return true;
}

bool integer_at(HBRINSELVM v, BSInteger i, BSInteger &out)
{
  if (i > bs_gettop(v) || !(bs_gettype(v, i) & BSOBJECT_NUMERIC))
    return false;
  return BS_SUCCEEDED(bs_getinteger(v, i, &out));
}

// Callers rely on this not returning: they carry on without a return statement after it. A wrong
// count is therefore fatal, unlike a wrong type, which becomes a script error. The printed number
// includes `this`, so three arguments show as 4.
[[noreturn]] void invalid_param_count(HBRINSELVM v) { VX_FATAL("Invalid param count %d", int(bs_gettop(v))); }
} // namespace bsmath

using namespace bsmath;

namespace
{
// Normalising: multiplied by 1/length, or by 0 when the length is 4e-19 or less.
constexpr float TINY_LENGTH = 4e-19f;
// (3, 4) has length 5 and becomes (0.6, 0.8). The zero branch keeps a zero vector at zero instead
// of dividing by its length.
template <typename P>
P normalized(const P &p)
{
  float l = length(p);
  return p * (l > TINY_LENGTH ? 1.f / l : 0.f);
}

// ---- Point2 and Point3 (one template: the same members with two or three components) ----

template <typename P>
constexpr int components = sizeof(P) / sizeof(float);

// Reads consecutive slots starting at first; a Point3 from 2 uses slots 2, 3 and 4. On failure the
// leading components may already be written, so a caller that must keep the old value passes a
// temporary.
template <typename P>
bool numbers_from(HBRINSELVM v, BSInteger first, P &out)
{
  for (int i = 0; i < components<P>; i++)
    if (!number_at(v, first + i, out[i]))
      return false;
  return true;
}

// ctor_value returns either the value to fill or null with the finished result in done. The other
// constructors here follow the same pattern.
template <typename P>
BSInteger point_ctor(HBRINSELVM v)
{
  BSInteger done;
  P *p = ctor_value<P>(v, P(), done);
  if (!p)
    return done;
  const BSInteger n = bs_gettop(v) - 1;
  if (n != components<P>)
    invalid_param_count(v);
  return numbers_from(v, 2, *p) ? 0 : bsplus_bad_argument(v);
}

// The operation is a template argument, so each instance is a plain native function that can be
// registered directly. Points, colours and matrices share it; both operands must be of the same
// class.
template <typename P, P (*op)(const P &, const P &)>
BSInteger point_binary(HBRINSELVM v)
{
  const P *a = self<P>(v), *b = arg<P>(v, 2);
  if (!a || !b)
    return bsplus_bad_argument(v);
  return push_copy(v, op(*a, *b));
}
// Gives the + operator an address that point_binary can take; sub_of and cross_of serve the same
// purpose.
template <typename P>
P add_of(const P &a, const P &b)
{
  return a + b;
}
template <typename P>
P sub_of(const P &a, const P &b)
{
  return a - b;
}
Point3 cross_of(const Point3 &a, const Point3 &b) { return cross(a, b); }

// The operand's type picks the meaning: (1, 2) * (3, 4) is the dot product 11, a float, while (1,
// 2) * 2 is the new point (2, 4).
template <typename P>
BSInteger point_mul(HBRINSELVM v)
{
  const P *a = self<P>(v);
  if (!a)
    return bsplus_bad_argument(v);
  if (const P *b = arg<P>(v, 2))
  {
    bs_pushfloat(v, dot(*a, *b));
    return 1;
  }
  float k;
  if (!number_at(v, 2, k))
    return bsplus_bad_argument(v);
  return push_copy(v, *a * k);
}

template <typename P>
BSInteger point_unm(HBRINSELVM v)
{
  const P *a = self<P>(v);
  return a ? push_copy(v, -*a) : bsplus_bad_argument(v);
}

// Returns a normalized copy and leaves `this` alone, whereas point_normalize changes the object in
// place.
template <typename P>
BSInteger point_norm(HBRINSELVM v)
{
  const P *a = self<P>(v);
  return a ? push_copy(v, normalized(*a)) : bsplus_bad_argument(v);
}

// Accepts one point of the same class or one number per component. The numbers go into a local
// first, so a bad one leaves the object unchanged.
template <typename P>
BSInteger point_set(HBRINSELVM v)
{
  P *a = self<P>(v);
  if (!a)
    return bsplus_bad_argument(v);
  const BSInteger n = bs_gettop(v) - 1;
  if (n == 1)
  {
    const P *src = arg<P>(v, 2);
    if (!src)
      return bsplus_bad_argument(v);
    *a = *src;
    return 0;
  }
  if (n != components<P>)
    invalid_param_count(v);
  P p;
  if (!numbers_from(v, 2, p))
    return bsplus_bad_argument(v);
  *a = p;
  return 0;
}

// Comparing with a value of another class is an argument error, not false.
template <typename P>
BSInteger point_eq(HBRINSELVM v)
{
  const P *a = self<P>(v), *b = arg<P>(v, 2);
  if (!a || !b)
    return bsplus_bad_argument(v);
  bs_pushbool(v, *a == *b);
  return 1;
}

template <typename P>
void point_normalize(P &p)
{
  p = normalized(p);
}
template <typename P>
float point_length(P &p)
{
  return length(p);
}
template <typename P>
float point_length_sq(P &p)
{
  return p.lengthSq();
}

// fields needs at least as many names as P has components. The offsets assume that P is nothing
// but packed floats in the order of those names.
template <typename P>
void register_point(HBRINSELVM v, const char *name, const char *const *fields)
{
  BrinselObject cls = bsplus_register_class_type<P>(v, name, nullptr);
  raw(cls, "constructor", point_ctor<P>);
  raw(cls, "_add", point_binary<P, add_of<P>>);
  raw(cls, "_sub", point_binary<P, sub_of<P>>);
  raw(cls, "_mul", point_mul<P>);
  raw(cls, "_unm", point_unm<P>);
  raw(cls, "norm", point_norm<P>);
  raw(cls, "set", point_set<P>);
  raw(cls, "eq", point_eq<P>);
  // The branch must be resolved at compile time, because cross_of exists for Point3 alone and
  // would not compile for Point2.
  if constexpr (components<P> == 3)
    raw(cls, "_modulo", point_binary<P, cross_of>);
  // raw takes the class object, but bsplus_register_method works on the class on top of the stack,
  // so it is pushed for these calls and popped afterwards.
  bs_pushobject(v, cls.handle());
  bsplus_register_method<P>(v, "normalize", &point_normalize<P>);
  bsplus_register_method<P>(v, "length", &point_length<P>);
  bsplus_register_method<P>(v, "lengthSq", &point_length_sq<P>);
  bs_poptop(v);
  for (int i = 0; i < components<P>; i++)
    bsplus_register_instance_variable<float>(cls, bsplus_class_tag<P>(), i * sizeof(float), fields[i], 0);
}

// ---- Color3 and Color4 ----

float &channel(Color3 &c, int i) { return c[i]; }
// Goes by member name, so index 3 is alpha, as is any other index outside 0 to 2.
float &channel(Color4 &c, int i) { return i == 0 ? c.r : i == 1 ? c.g : i == 2 ? c.b : c.a; }

// Works on a copy and stores it once every channel has been read, so a bad argument changes
// nothing. All channels are required: set(r, g, b) on a Color4 is an argument error, although the
// constructor accepts three numbers.
template <typename C>
BSInteger color_set_from(HBRINSELVM v, C &out)
{
  C c = out;
  for (int i = 0; i < components<C>; i++)
    if (!number_at(v, 2 + i, channel(c, i)))
      return bsplus_bad_argument(v);
  out = c;
  return 0;
}

template <typename C>
BSInteger color_ctor(HBRINSELVM v)
{
  // Starting from white is what gives a three-number Color4 its alpha: with (0.2, 0.4, 0.6) the
  // loop below runs to n = 3 and never touches channel 3.
  C white;
  for (int i = 0; i < components<C>; i++)
    channel(white, i) = 1.f;
  BSInteger done;
  C *c = ctor_value<C>(v, white, done);
  if (!c)
    return done;
  const BSInteger n = bs_gettop(v) - 1;
  // Color4 also takes three numbers, alpha staying 1.
  if (n != components<C> && !(components<C> == 4 && n == 3))
    invalid_param_count(v);
  for (int i = 0; i < n; i++)
    if (!number_at(v, 2 + i, channel(*c, i)))
      return bsplus_bad_argument(v);
  return 0;
}

// Two colours give a colour, not a dot product as with points; otherwise the second operand must
// be a number.
template <typename C>
BSInteger color_mul(HBRINSELVM v)
{
  const C *a = self<C>(v);
  if (!a)
    return bsplus_bad_argument(v);
  if (const C *b = arg<C>(v, 2))
    return push_copy(v, *a * *b);
  float k;
  if (!number_at(v, 2, k))
    return bsplus_bad_argument(v);
  return push_copy(v, *a * k);
}

template <typename C>
BSInteger color_set(HBRINSELVM v)
{
  C *a = self<C>(v);
  return a ? color_set_from(v, *a) : bsplus_bad_argument(v);
}

// The field offsets require the channels to lie in memory in the order r, g, b, a. Color3 uses the
// first three names.
template <typename C>
void register_color(HBRINSELVM v, const char *name)
{
  static const char *const fields[] = {"r", "g", "b", "a"};
  BrinselObject cls = bsplus_register_class_type<C>(v, name, nullptr);
  raw(cls, "constructor", color_ctor<C>);
  raw(cls, "_mul", color_mul<C>);
  raw(cls, "_add", point_binary<C, add_of<C>>);
  raw(cls, "_sub", point_binary<C, sub_of<C>>);
  raw(cls, "set", color_set<C>);
  for (int i = 0; i < components<C>; i++)
    bsplus_register_instance_variable<float>(cls, bsplus_class_tag<C>(), i * sizeof(float), fields[i], 0);
}

// ---- TMatrix ----

TMatrix tm_scaled(const TMatrix &a, float k)
{
  // The position column is scaled along with the other three: k = 2 turns position (1, 2, 3) into
  // (2, 4, 6).
  TMatrix r;
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < 3; i++)
      r.m[c][i] = a.m[c][i] * k;
  return r;
}

// sign is 1 for a sum and -1 for a difference. It applies element by element to all four columns,
// the position included.
template <int sign>
TMatrix tm_sum(const TMatrix &a, const TMatrix &b)
{
  TMatrix r;
  for (int c = 0; c < 4; c++)
    for (int i = 0; i < 3; i++)
      r.m[c][i] = a.m[c][i] + sign * b.m[c][i];
  return r;
}

TMatrix tm_rotation_product(const TMatrix &a, const TMatrix &b)
{
  // The full product is formed first and its column 3 then overwritten, so neither operand's
  // position reaches the result.
  TMatrix r = a * b;
  r.setcol(3, Point3());
  return r;
}

// The inverse affine transform: the transposed cofactors over the determinant, and the
// position -(R^-1 p). A singular matrix gives non-finite elements.
TMatrix tm_inverse(const TMatrix &a)
{
  const float(*m)[3] = a.m;
  // These three cofactors serve twice: they give the determinant, expanded along row 0, and they
  // become the first column of the inverse. For a diagonal of 2, 4, 5, c00 is 20 and d is 40, so
  // r.m[0][0] is 0.5.
  float c00 = m[1][1] * m[2][2] - m[2][1] * m[1][2];
  float c01 = m[2][1] * m[0][2] - m[0][1] * m[2][2];
  float c02 = m[0][1] * m[1][2] - m[1][1] * m[0][2];
  float d = m[0][0] * c00 + m[1][0] * c01 + m[2][0] * c02;
  float k = 1.f / d;
  TMatrix r;
  // r.m[column][row]: row i of the inverse is the cross product of two columns over d.
  r.m[0][0] = c00 * k;
  r.m[0][1] = c01 * k;
  r.m[0][2] = c02 * k;
  r.m[1][0] = (m[2][0] * m[1][2] - m[1][0] * m[2][2]) * k;
  r.m[1][1] = (m[0][0] * m[2][2] - m[2][0] * m[0][2]) * k;
  r.m[1][2] = (m[1][0] * m[0][2] - m[0][0] * m[1][2]) * k;
  r.m[2][0] = (m[1][0] * m[2][1] - m[2][0] * m[1][1]) * k;
  r.m[2][1] = (m[2][0] * m[0][1] - m[0][0] * m[2][1]) * k;
  r.m[2][2] = (m[0][0] * m[1][1] - m[1][0] * m[0][1]) * k;
  // Must follow the nine assignments above, because it transforms the old position by the rotation
  // part just stored in r. With the same diagonal and position (6, 0, 0), the new position is (-3,
  // 0, 0).
  r.setcol(3, -r.transformVector(a.getcol(3)));
  return r;
}

BSInteger tm_ctor(HBRINSELVM v)
{
  BSInteger done;
  TMatrix *m = ctor_value<TMatrix>(v, TMatrix::identity(), done);
  if (!m)
    return done;
  const BSInteger n = bs_gettop(v) - 1;
  if (n != 4)
    invalid_param_count(v);
  // The columns are gathered in a local and stored together, so a bad argument never leaves a
  // half-filled matrix.
  TMatrix r;
  for (int c = 0; c < 4; c++)
  {
    const Point3 *col = arg<Point3>(v, 2 + c);
    if (!col)
      return bsplus_bad_argument(v);
    r.setcol(c, *col);
  }
  *m = r;
  return 0;
}

// The operand is tried as a point, then as a matrix, then as a number. A point is transformed with
// the position applied, whereas tm_modulo turns it as a direction.
BSInteger tm_mul(HBRINSELVM v)
{
  const TMatrix *a = self<TMatrix>(v);
  if (!a)
    return bsplus_bad_argument(v);
  if (const Point3 *p = arg<Point3>(v, 2))
    return push_copy(v, *a * *p);
  if (const TMatrix *b = arg<TMatrix>(v, 2))
    return push_copy(v, *a * *b);
  float k;
  if (!number_at(v, 2, k))
    return bsplus_bad_argument(v);
  return push_copy(v, tm_scaled(*a, k));
}

// The counterpart of tm_mul that leaves positions out, for a vector or another matrix. It has no
// number form, so m % 2 is an argument error.
BSInteger tm_modulo(HBRINSELVM v)
{
  const TMatrix *a = self<TMatrix>(v);
  if (!a)
    return bsplus_bad_argument(v);
  if (const Point3 *p = arg<Point3>(v, 2))
    return push_copy(v, a->transformVector(*p));
  if (const TMatrix *b = arg<TMatrix>(v, 2))
    return push_copy(v, tm_rotation_product(*a, *b));
  return bsplus_bad_argument(v);
}

BSInteger tm_inverse_raw(HBRINSELVM v)
{
  const TMatrix *a = self<TMatrix>(v);
  return a ? push_copy(v, tm_inverse(*a)) : bsplus_bad_argument(v);
}

// The range 0 to 3 is tested on the wide integer before the cast, so a huge index cannot wrap into
// a valid column.
bool column_at(HBRINSELVM v, BSInteger i, int &col)
{
  BSInteger n;
  if (!integer_at(v, i, n) || n < 0 || n > 3)
    return false;
  col = int(n);
  return true;
}

// m[i] = p and m.setcol(i, p) or (i, x, y, z): two script arguments mean the point form.
BSInteger tm_setcol(HBRINSELVM v)
{
  TMatrix *a = self<TMatrix>(v);
  int col;
  if (!a || !column_at(v, 2, col))
    return bsplus_bad_argument(v);
  Point3 p;
  // The count without `this` is 2 for (i, p) and 4 for (i, x, y, z). In the second form a missing
  // number fails in numbers_from. The matrix is written only after the whole column has been read.
  if (bs_gettop(v) - 1 == 2)
  {
    const Point3 *src = arg<Point3>(v, 3);
    if (!src)
      return bsplus_bad_argument(v);
    p = *src;
  }
  else if (!numbers_from(v, 3, p))
    return bsplus_bad_argument(v);
  a->setcol(col, p);
  return 0;
}

// m[i]: a copy of column i; any other key is an argument error.
BSInteger tm_get(HBRINSELVM v)
{
  const TMatrix *a = self<TMatrix>(v);
  int col;
  if (!a || !column_at(v, 2, col))
    return bsplus_bad_argument(v);
  // As the script gets a copy, changing a component of m[i] does not reach the matrix; the column
  // has to be assigned back with m[i] = p.
  Point3 p = a->getcol(col);
  if (!bsplus_push_instance_copy(v, p))
    bsplus_push_copy_failed("Point3");
  return 1;
}

void tm_identity(TMatrix &m) { m = TMatrix::identity(); }

// Indexed assignment and setcol share one function, which tells their forms apart by argument
// count.
void register_tmatrix(HBRINSELVM v)
{
  BrinselObject cls = bsplus_register_class_type<TMatrix>(v, "TMatrix", nullptr);
  raw(cls, "constructor", tm_ctor);
  raw(cls, "_mul", tm_mul);
  raw(cls, "_add", point_binary<TMatrix, tm_sum<1>>);
  raw(cls, "_sub", point_binary<TMatrix, tm_sum<-1>>);
  raw(cls, "_modulo", tm_modulo);
  raw(cls, "_set", tm_setcol);
  raw(cls, "setcol", tm_setcol);
  raw(cls, "inverse", tm_inverse_raw);
  raw(cls, "_get", tm_get);
  bs_pushobject(v, cls.handle());
  bsplus_register_method<TMatrix>(v, "identity", &tm_identity);
  bs_poptop(v);
}

// ---- BSphere3 ----

BSInteger sphere_ctor(HBRINSELVM v)
{
  // The starting value has a negative radius in both fields, which no sphere built from a radius
  // has in r2.
  BSphere3 empty;
  empty.r = empty.r2 = -1;
  BSInteger done;
  BSphere3 *s = ctor_value<BSphere3>(v, empty, done);
  if (!s)
    return done;
  const BSInteger n = bs_gettop(v) - 1;
  if (n != 2)
    invalid_param_count(v);
  const Point3 *c = arg<Point3>(v, 2);
  float r;
  if (!c || !number_at(v, 3, r))
    return bsplus_bad_argument(v);
  s->c = *c;
  s->r = r;
  // r2 caches the squared radius, so code that sets r here must set it too: a radius of 3 stores
  // 9.
  s->r2 = r * r;
  return 0;
}

void register_sphere(HBRINSELVM v)
{
  BrinselObject cls = bsplus_register_class_type<BSphere3>(v, "BSphere3", nullptr);
  raw(cls, "constructor", sphere_ctor);
  ClassTypeTag tag = bsplus_class_tag<BSphere3>();
  bsplus_register_instance_variable<Point3>(cls, tag, offsetof(BSphere3, c), "c", 0);
  bsplus_register_instance_variable<float>(cls, tag, offsetof(BSphere3, r), "r", 0);
  bsplus_register_instance_variable<float>(cls, tag, offsetof(BSphere3, r2), "r2", 0);
}

// ---- BBox2 ----

void box_around(BBox2 &b, const Point2 &p, float s)
{
  // s is the full side length, hence the halving: p = (10, 20) with s = 4 gives corners (8, 18)
  // and (12, 22).
  Point2 h(s / 2, s / 2);
  b.lim[0] = p - h;
  b.lim[1] = p + h;
}

BSInteger box_ctor(HBRINSELVM v)
{
  BSInteger done;
  BBox2 *b = ctor_value<BBox2>(v, BBox2(), done);
  if (!b)
    return done;
  const BSInteger n = bs_gettop(v) - 1;
  // Two arguments mean a point followed by either the opposite corner or a side length; four mean
  // minimum x, minimum y, maximum x, maximum y. Corners are stored as given and are not sorted, so
  // the caller must pass the minimum first.
  if (n == 2)
  {
    const Point2 *p = arg<Point2>(v, 2);
    if (!p)
      return bsplus_bad_argument(v);
    if (const Point2 *q = arg<Point2>(v, 3))
    {
      b->lim[0] = *p;
      b->lim[1] = *q;
      return 0;
    }
    float s;
    if (!number_at(v, 3, s))
      return bsplus_bad_argument(v);
    box_around(*b, *p, s);
    return 0;
  }
  if (n != 4)
    invalid_param_count(v);
  // All four numbers are read before the box is touched, so a bad one leaves its starting value
  // intact.
  float c[4];
  for (int i = 0; i < 4; i++)
    if (!number_at(v, 2 + i, c[i]))
      return bsplus_bad_argument(v);
  b->lim[0] = Point2(c[0], c[1]);
  b->lim[1] = Point2(c[2], c[3]);
  return 0;
}

// box + box (the union; an empty operand changes nothing) and box + point; anything else
// gives no value.
BSInteger box_add(HBRINSELVM v)
{
  const BBox2 *a = self<BBox2>(v);
  if (!a)
    return bsplus_bad_argument(v);
  BBox2 r = *a;
  if (const BBox2 *q = arg<BBox2>(v, 2))
  {
    // The union is built by adding the two corners as points. The corners of an empty box do not
    // bound anything, so they must not be added.
    if (!q->isempty())
    {
      r += q->lim[0];
      r += q->lim[1];
    }
  }
  else if (const Point2 *p = arg<Point2>(v, 2))
    r += *p;
  else
    return 0;
  return push_copy(v, r);
}

void box_setempty(BBox2 &b) { b.setempty(); }
bool box_isempty(BBox2 &b) { return b.isempty(); }
void box_makebox(BBox2 &b, const Point2 &p, float s) { box_around(b, p, s); }
Point2 box_center(BBox2 &b) { return b.center(); }
Point2 box_width(BBox2 &b) { return b.width(); }
// d is added on every side, so the width and height grow by 2 * d: 0..10 inflated by 1 becomes
// -1..11. A negative d shrinks the box.
void box_inflate(BBox2 &b, float d)
{
  b.lim[0] -= Point2(d, d);
  b.lim[1] += Point2(d, d);
}
void box_scale(BBox2 &b, float k)
{
  // The centre is taken before either corner changes, since both are scaled about it. The range
  // 0..10 with k = 2 has centre 5 and becomes -5..15.
  Point2 c = b.center();
  b.lim[0] = (b.lim[0] - c) * k + c;
  b.lim[1] = (b.lim[1] - c) * k + c;
}
float box_left(BBox2 &b) { return b.lim[0].x; }
// Top is the smaller y and bottom the larger one, so y grows downwards in these names. The corner
// functions below follow the same rule: right top is maximum x with minimum y.
float box_top(BBox2 &b) { return b.lim[0].y; }
float box_right(BBox2 &b) { return b.lim[1].x; }
float box_bottom(BBox2 &b) { return b.lim[1].y; }
Point2 box_min(BBox2 &b) { return b.lim[0]; }
Point2 box_max(BBox2 &b) { return b.lim[1]; }
Point2 box_right_top(BBox2 &b) { return Point2(b.lim[1].x, b.lim[0].y); }
Point2 box_left_bottom(BBox2 &b) { return Point2(b.lim[0].x, b.lim[1].y); }

// Some script names are aliases for one function: size for width, leftTop for getMin and
// rightBottom for getMax. A change to such a function shows under both names.
void register_box(HBRINSELVM v)
{
  BrinselObject cls = bsplus_register_class_type<BBox2>(v, "BBox2", nullptr);
  raw(cls, "constructor", box_ctor);
  raw(cls, "_add", box_add);
  bs_pushobject(v, cls.handle());
  bsplus_register_method<BBox2>(v, "setempty", &box_setempty);
  bsplus_register_method<BBox2>(v, "isempty", &box_isempty);
  bsplus_register_method<BBox2>(v, "makebox", &box_makebox);
  bsplus_register_method<BBox2>(v, "center", &box_center);
  bsplus_register_method<BBox2>(v, "width", &box_width);
  bsplus_register_method<BBox2>(v, "size", &box_width);
  bsplus_register_method<BBox2>(v, "inflate", &box_inflate);
  bsplus_register_method<BBox2>(v, "scale", &box_scale);
  bsplus_register_method<BBox2>(v, "left", &box_left);
  bsplus_register_method<BBox2>(v, "top", &box_top);
  bsplus_register_method<BBox2>(v, "right", &box_right);
  bsplus_register_method<BBox2>(v, "bottom", &box_bottom);
  bsplus_register_method<BBox2>(v, "getMin", &box_min);
  bsplus_register_method<BBox2>(v, "leftTop", &box_min);
  bsplus_register_method<BBox2>(v, "getMax", &box_max);
  bsplus_register_method<BBox2>(v, "rightBottom", &box_max);
  bsplus_register_method<BBox2>(v, "rightTop", &box_right_top);
  bsplus_register_method<BBox2>(v, "leftBottom", &box_left_bottom);
  bs_poptop(v);
}
} // namespace

void register_math_bindings()
{
  HBRINSELVM v = BrinselVM::GetVMPtr();
  // Point2 takes the same array and uses its first two names.
  static const char *const xyz[] = {"x", "y", "z"};
  register_point<Point2>(v, "Point2", xyz);
  register_point<Point3>(v, "Point3", xyz);
  register_color<Color3>(v, "Color3");
  register_color<Color4>(v, "Color4");
  register_tmatrix(v);
  register_sphere(v);
  register_bezier_spline(v);
  register_box(v);
  register_math_table(v);
}
