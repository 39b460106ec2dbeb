#pragma once
// Helpers of the driver-core tests: a fixture with the video started on real GL (offscreen
// Mesa), shader files of tests/data/glsl and a few GL read-backs.
#include <3d/vx_drv3d.h>
#include <3d/vx_renderState.h>
#include <3d/vx_driverDesc.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_glApi.h>
#include <3d/vx_sbuffer.h>

#include "driverTestUtil.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace coretest
{
inline std::string read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline std::string glsl_dir() { return std::string(VX_TEST_DATA_DIR) + "/glsl/"; }
inline std::string glsl(const char *name) { return read_file(glsl_dir() + name); }

// The video started at a small size for each test, released after it.
class Driver : public ::testing::Test
{
protected:
  void SetUp() override
  {
    drvtest::set_settings(settingsText());
    ASSERT_TRUE(drvtest::start_video()) << d3d::get_last_error();
    d3d::lock_main_context();
    // Start-up leaves the engine's reversed depth (greater-or-equal); these draws go without a
    // depth test so a clear to the far value 1 does not hide them.
    d3d::set_depth_test(false);
  }
  void TearDown() override
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  virtual const char *settingsText() const { return "video{resolution:t=\"64x48\"}"; }
};

// RGBA (0xRRGGBBAA) of a captured screen pixel, x, y from the top left.
inline uint32_t captured_pixel(const void *pixels, int stride, int x, int y)
{
  const uint8_t *p = (const uint8_t *)pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
  return uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 8 | p[3];
}
} // namespace coretest
