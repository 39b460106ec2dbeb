#pragma once
// The engine's math value types as script classes (Point2, Point3, Color3, Color4, TMatrix,
// BSphere3, BBox2), the curve class BezierSpline and the script table "math" (random
// numbers, angles, rotation and colour matrices). Each class wraps one native value that the
// script instance owns; operators make new instances and leave their operands alone.
#include <math/vx_point.h>
#include <stdint.h>

// Registers the classes in the order Point2, Point3, Color3, Color4, TMatrix, BSphere3,
// BezierSpline, BBox2, then the math table (added to an existing "math" table). Call once
// after the script VM is open and before scripts run.
void register_math_bindings();

// One segment of a BezierSpline: P(t) = c0 + c1 t + c2 t^2 + c3 t^3 for t in [0, 1], with
// the cubic t(s) = k1 s + k2 s^2 + k3 s^3 from a distance into the segment to t.
struct SplineSegment
{
  float len, tlen; // the segment's length; the curve's length up to the segment's end
  float k1, k2, k3;
  Point3 c0, c1, c2, c3;
};
static_assert(sizeof(SplineSegment) == 17 * sizeof(float), "17 floats");

// A Catmull-Rom curve through control points, sampled by distance along it.
class BezierSpline
{
public:
  BezierSpline() = default;
  BezierSpline(const BezierSpline &) = delete;
  BezierSpline &operator=(const BezierSpline &) = delete;
  ~BezierSpline();
  // Builds the segments of n points (fewer than two: none); closed is ignored for two.
  void build(const Point3 *points, int n, bool closed);
  Point3 getPoint(float s) const;
  Point3 getDir(float s) const;
  int segmentCount() const { return count; }
  const SplineSegment *segment(int i) const { return i >= 0 && i < count ? &segs[i] : nullptr; }

  // Fields in this order (the script binds len by its offset).
  bool closed = false;
  float len = 0; // the script's variable: writing it changes only this number
  SplineSegment *segs = nullptr;
  int count = 0;

private:
  const SplineSegment *find(float s) const;
};

// The script random generator's state, shared by every function of the math table.
extern uint32_t rnd_seed;
// One bucket of the Gaussian tables: the values offset + j * scale for j = 0 to 127.
struct GaussRndBucket
{
  float scale, offset;
};
// Table n (0, 1 or 2: standard deviations of about 0.3, 0.2 and 0.1), 256 buckets.
const GaussRndBucket *gauss_rnd_tables(int n);
