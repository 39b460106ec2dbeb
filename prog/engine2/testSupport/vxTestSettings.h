#pragma once
// The settings a test installs as the engine's settings block, from BLK text that may be
// written on one line.
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

#include <gtest/gtest.h>

#include <string>

namespace vxtest
{
inline DataBlock &test_settings()
{
  static DataBlock blk;
  return blk;
}

// BLK text written on one line: a value needs a separator before the closing brace.
inline std::string spaced_blk(const char *blk_text)
{
  std::string s;
  for (const char *p = blk_text; *p; p++)
  {
    if (*p == '}')
      s += '\n';
    s += *p;
  }
  return s;
}

// Loads blk_text into the test settings and makes them the engine's settings block.
inline void set_test_settings(const char *blk_text)
{
  test_settings().reset();
  std::string text = spaced_blk(blk_text);
  ASSERT_TRUE(test_settings().loadFromText(text.c_str(), int(text.size()))) << blk_text;
  get_settings_blk = [] { return &test_settings(); };
}
} // namespace vxtest
