#pragma once
// The settings block a test, benchmark or fuzz target installs as the engine's settings, from
// BLK text that may be written on one line. No GoogleTest here: benchmarks and fuzz targets use
// it too.
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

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

// Loads blk_text into the test settings and makes them the engine's settings block; false when
// the text does not parse.
inline bool load_test_settings(const char *blk_text)
{
  test_settings().reset();
  std::string text = spaced_blk(blk_text);
  if (!test_settings().loadFromText(text.c_str(), int(text.size())))
    return false;
  get_settings_blk = [] { return &test_settings(); };
  return true;
}
} // namespace vxtest
