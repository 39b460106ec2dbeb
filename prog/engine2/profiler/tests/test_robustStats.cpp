// The robust frame-time statistic: outliers dropped by Student's t at four confidence levels.
#include <perfMon/vx_profiler.h>

#include <gtest/gtest.h>

#include <math.h>
#include <vector>

namespace
{
struct Result
{
  float mean, dev, lower, upper, max;
};

Result run(const std::vector<float> &v, int level, bool clamp)
{
  Result r{};
  std::vector<float> scratch(v.size());
  r.mean = compute_robust_stats(v.data(), int(v.size()), level, r.dev, r.lower, r.upper, &r.max, scratch.data(), clamp);
  return r;
}

std::vector<float> with_outlier(int n, float base, float outlier)
{
  std::vector<float> v(size_t(n), base);
  v[size_t(n / 2)] = outlier;
  return v;
}
} // namespace

TEST(RobustStats, OutliersAreDroppedByLevel)
{
  // Nine zeros and one 10: the 10 lies 2.846 deviations from the mean, beyond the 90 % and
  // 95 % values for 10 degrees of freedom (1.812, 2.228) and inside 99 % and 99.9 % (3.169,
  // 4.587). 119 values of 10 and one of 1000: 10.9 deviations, beyond every level.
  struct Case
  {
    const char *what;
    std::vector<float> values;
    int level;
    float mean;
  } cases[] = {
    {"119 x 10 and 1000, level 1", with_outlier(120, 10.f, 1000.f), 1, 10.f},
    {"119 x 10 and 1000, level 3", with_outlier(120, 10.f, 1000.f), 3, 10.f},
    {"9 x 0 and 10, level 0", with_outlier(10, 0.f, 10.f), 0, 0.f},
    {"9 x 0 and 10, level 1", with_outlier(10, 0.f, 10.f), 1, 0.f},
    {"9 x 0 and 10, level 2", with_outlier(10, 0.f, 10.f), 2, 1.f},
    {"9 x 0 and 10, level 3", with_outlier(10, 0.f, 10.f), 3, 1.f},
    {"one value", {7.f}, 1, 7.f},
    {"two values", {4.f, 6.f}, 0, 5.f},
  };
  for (const Case &c : cases)
    EXPECT_FLOAT_EQ(run(c.values, c.level, false).mean, c.mean) << c.what;
}

TEST(RobustStats, EqualValuesGiveZeroDeviationAndTightBounds)
{
  for (float value : {10.f, 16.7f, 0.1f, 1e6f})
    for (bool clamp : {false, true})
    {
      Result r = run(std::vector<float>(120, value), 1, clamp);
      EXPECT_EQ(r.mean, value) << value;
      EXPECT_EQ(r.dev, 0.f) << value;
      EXPECT_EQ(r.lower, value) << value << " clamp " << clamp;
      EXPECT_EQ(r.upper, value) << value << " clamp " << clamp;
      EXPECT_EQ(r.max, value) << value;
    }
}

TEST(RobustStats, BoundsAreKDeviationsAndClampToTheValues)
{
  // 1, 2, 3, 4, 5: mean 3, sample deviation sqrt(2.5); nothing is dropped at any level.
  std::vector<float> v = {1, 2, 3, 4, 5};
  const double k[4] = {1.644, 2, 3, 4};
  double dev = sqrt(2.5);
  for (int level = 0; level < 4; level++)
  {
    Result r = run(v, level, false);
    EXPECT_FLOAT_EQ(r.mean, 3.f);
    EXPECT_FLOAT_EQ(r.dev, float(dev));
    EXPECT_FLOAT_EQ(r.lower, float(3 - k[level] * dev)) << level;
    EXPECT_FLOAT_EQ(r.upper, float(3 + k[level] * dev)) << level;
    EXPECT_FLOAT_EQ(r.max, 5.f);
    Result c = run(v, level, true);
    EXPECT_FLOAT_EQ(c.lower, 1.f) << "clamped lower bound is the minimum";
    EXPECT_FLOAT_EQ(c.upper, 5.f) << "clamped upper bound is at most the maximum";
  }
  // The maximum is of all values, the dropped outlier included.
  EXPECT_FLOAT_EQ(run(with_outlier(120, 10.f, 1000.f), 1, false).max, 1000.f);
}

TEST(RobustStats, MaximumMayBeLeftOut)
{
  std::vector<float> v(120, 3.f), scratch(120);
  float dev, lo, hi;
  EXPECT_FLOAT_EQ(compute_robust_stats(v.data(), 120, 1, dev, lo, hi, nullptr, scratch.data(), false), 3.f);
}
