#pragma once
// One value model for the ranged controls (progress bar, slider, scroll bar and the edit
// composites built on them): the two ends as the object gives them, where max may lie below min
// (a falling range), and the value's place between them as a ratio.
namespace vxgui
{
struct Object;

struct RangeValue
{
  int min = 0, max = 0;

  // "min" and "max" of the object's final properties, 0 when absent.
  static RangeValue of(const Object *o);

  // Signed: negative for a falling range.
  int span() const { return max - min; }
  int length() const { return span() < 0 ? -span() : span(); }
  bool falling() const { return max < min; }
  // v held between the two ends, whichever of them is the larger.
  int clamp(int v) const;
  // v moved to the nearer point of a grid of `grid` counted from min (a tie goes back toward
  // min's side of the point); grid 0 leaves v as it is.
  int snap(int v, int grid) const;
  // Where v lies from min (0) to max (1), unheld; 0 for a zero range.
  double fraction(int v) const;
  // The fraction held to [0, 1]; 0 for a zero range.
  double ratio(int v) const;
  // The value at ratio r: min plus the span times r, truncated toward zero with a guard of
  // 0.01 on the range's side, so that a ratio a rounding short of a whole value gives it.
  int valueAt(double r) const;
  // A step's move toward max: +step for a rising or zero range, -step for a falling one.
  int toward(int step) const { return falling() ? -step : step; }
};
} // namespace vxgui
