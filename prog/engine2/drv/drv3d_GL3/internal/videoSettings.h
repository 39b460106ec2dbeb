#pragma once
// The video settings that start-up reads once from the "video" (and "openGL") blocks.
#include <stdint.h>

class DataBlock;

namespace drv3d_gl
{
struct VideoSettings
{
  int nonaaZbufMax[2];
  int aaZbufMax[2];
  int width, height;
  bool windowed;
  int maxThreads; // contexts: the main one and the shared ones, 1 to 16
  bool vsync;
  bool allowRetinaRes;
  bool mpGLEngine;
  int maxGenmipTexSz;
  bool sRGBrw;
};

// settings: the engine's settings block (its "video" and "openGL" sub-blocks are read; missing
// ones read as empty). screen: the main screen's size. driver_code: "GL33" or "GLE3" reads the
// "openGL" overrides.
void read_video_settings(const DataBlock &settings, int screen_w, int screen_h, uint32_t driver_code, bool windowed,
  VideoSettings &out);
// "1280x720", "1280 x 720", " 1280 x720": true with both numbers; false (w, h untouched)
// when the text has fewer than two pieces or a piece that is not a positive number.
bool parse_resolution(const char *text, int &w, int &h);
} // namespace drv3d_gl
