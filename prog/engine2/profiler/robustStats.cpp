// A robust mean and spread of frame times: values farther from the mean than Student's t
// (two-sided, at the chosen confidence) standard deviations are dropped before the figures
// are taken again.
#include <perfMon/vx_profiler.h>

#include <math.h>

namespace
{
// Two-sided critical values for 90, 95, 99 and 99.9 % by degrees of freedom: rows 1 to 30,
// then 40, 50, 60, 80, 100, 120 and infinitely many.
const float t_table[37][4] = {
  {6.314f, 12.706f, 63.657f, 636.619f}, // 1
  {2.920f, 4.303f, 9.925f, 31.599f},    // 2
  {2.353f, 3.182f, 5.841f, 12.924f},    // 3
  {2.132f, 2.776f, 4.604f, 8.610f},     // 4
  {2.015f, 2.571f, 4.032f, 6.869f},     // 5
  {1.943f, 2.447f, 3.707f, 5.959f},     // 6
  {1.895f, 2.365f, 3.499f, 5.408f},     // 7
  {1.860f, 2.306f, 3.355f, 5.041f},     // 8
  {1.833f, 2.262f, 3.250f, 4.781f},     // 9
  {1.812f, 2.228f, 3.169f, 4.587f},     // 10
  {1.796f, 2.201f, 3.106f, 4.437f},     // 11
  {1.782f, 2.179f, 3.055f, 4.318f},     // 12
  {1.771f, 2.160f, 3.012f, 4.221f},     // 13
  {1.761f, 2.145f, 2.977f, 4.140f},     // 14
  {1.753f, 2.131f, 2.947f, 4.073f},     // 15
  {1.746f, 2.120f, 2.921f, 4.015f},     // 16
  {1.740f, 2.110f, 2.898f, 3.965f},     // 17
  {1.734f, 2.101f, 2.878f, 3.922f},     // 18
  {1.729f, 2.093f, 2.861f, 3.883f},     // 19
  {1.725f, 2.086f, 2.845f, 3.850f},     // 20
  {1.721f, 2.080f, 2.831f, 3.819f},     // 21
  {1.717f, 2.074f, 2.819f, 3.792f},     // 22
  {1.714f, 2.069f, 2.807f, 3.768f},     // 23
  {1.711f, 2.064f, 2.797f, 3.745f},     // 24
  {1.708f, 2.060f, 2.787f, 3.725f},     // 25
  {1.706f, 2.056f, 2.779f, 3.707f},     // 26
  {1.703f, 2.052f, 2.771f, 3.690f},     // 27
  {1.701f, 2.048f, 2.763f, 3.674f},     // 28
  {1.699f, 2.045f, 2.756f, 3.659f},     // 29
  {1.697f, 2.042f, 2.750f, 3.646f},     // 30
  {1.684f, 2.021f, 2.704f, 3.551f},     // 40
  {1.676f, 2.009f, 2.678f, 3.496f},     // 50
  {1.671f, 2.000f, 2.660f, 3.460f},     // 60
  {1.664f, 1.990f, 2.639f, 3.416f},     // 80
  {1.660f, 1.984f, 2.626f, 3.390f},     // 100
  {1.658f, 1.980f, 2.617f, 3.373f},     // 120
  {1.645f, 1.960f, 2.576f, 3.291f},     // infinite
};

// The caller deals with a single value itself, so n is at least 2 here. A sample of 120 values
// gives d = 119, falls through every test and lands on the last row, index 36, which is 1.960 at
// level 1.
int t_row(int n)
{
  int d = n - 1;
  if (d < 30)
    return d; // the row of d + 1 degrees of freedom
  if (d == 30)
    return 30; // 40
  if (d < 40)
    return 31; // 50
  if (d < 50)
    return 32; // 60
  if (d < 60)
    return 33; // 80
  if (d < 80)
    return 34; // 100
  if (d < 100)
    return 35; // 120
  return 36;
}

// Sums are taken about the first value, so equal values give their value and a deviation of
// exactly 0.
void mean_and_deviation(const float *v, int n, double &mean, double &dev)
{
  // Both results are set before the count is checked, so an empty sample gives 0 and 0 and never
  // divides by 0.
  mean = dev = 0;
  if (n < 1)
    return;
  double base = v[0], sum = 0;
  for (int i = 0; i < n; i++)
    sum += v[i] - base;
  double shift = sum / n;
  mean = base + shift;
  double sq = 0;
  for (int i = 0; i < n; i++)
  {
    // For 10, 12 and 14 the base is 10, the sum 6 and the shift 2, so the mean is 12; the squares
    // here are 4, 0 and 4, and the deviation is sqrt(8 / 2) = 2.
    double d = (v[i] - base) - shift;
    sq += d * d;
  }
  dev = n > 1 ? sqrt(sq / (n - 1)) : 0;
}
} // namespace

// Returns the mean of the values kept. n is raised to at least 1, so values must hold one readable
// float even for a count of 0; scratch needs room for n floats, as every value may be kept. level
// picks the column of t_table and the width of the band.
float compute_robust_stats(const float *values, int n, int level, float &deviation, float &lower, float &upper,
  float *max_value, float *scratch, bool clamp)
{
  if (n < 1)
    n = 1;
  if (n > PROFILER_HISTORY)
    n = PROFILER_HISTORY;
  if (level < 0)
    level = 0;
  if (level > 3)
    level = 3;
  double mean, dev;
  mean_and_deviation(values, n, mean, dev);
  int kept = 0;
  // With practically no spread everything is kept, which also avoids dividing by a deviation of 0
  // below.
  if (dev <= 4e-19 || n == 1)
    for (int i = 0; i < n; i++)
      scratch[kept++] = values[i];
  else
  {
    // One pass only: the limit uses the mean and deviation of all values, outliers included. For
    // 119 values of 10 and one of 1000 these are 18.25 and about 90.4; 1000 lies about 10.9
    // deviations off and is dropped at every level, 10 lies about 0.09 off and stays.
    double t = t_table[t_row(n)][level];
    for (int i = 0; i < n; i++)
      if (fabs(values[i] - mean) / dev <= t)
        scratch[kept++] = values[i];
  }
  // The extremes come from all the values, so *max_value can be a value that was dropped from the
  // mean.
  float lo = values[0], hi = values[0];
  if (max_value || clamp)
    for (int i = 1; i < n; i++)
    {
      if (values[i] < lo)
        lo = values[i];
      if (values[i] > hi)
        hi = values[i];
    }
  double kmean, kdev;
  mean_and_deviation(scratch, kept, kmean, kdev);
  // The band has its own multipliers, separate from the t limit: level 1 reaches 2 deviations of
  // the kept values to either side of their mean.
  static const double k[4] = {1.644, 2, 3, 4};
  deviation = float(kdev);
  lower = float(kmean - k[level] * kdev);
  upper = float(kmean + k[level] * kdev);
  if (max_value)
    *max_value = hi;
  if (clamp)
  {
    lower = lo;
    // A band that ends below the largest value keeps its own end.
    if (hi < upper)
      upper = hi;
  }
  return float(kmean);
}
