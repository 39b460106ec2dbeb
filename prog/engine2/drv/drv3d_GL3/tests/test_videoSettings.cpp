// The video settings: resolution texts, the maximum, context counts, the openGL overrides and
// the depth-buffer defaults.
#include "internal/videoSettings.h"

#include "driverTestUtil.h"

#include <gtest/gtest.h>

using drv3d_gl::VideoSettings;

namespace
{
// Parses the text into a DataBlock and runs read_video_settings on it. The default screen of 1920
// x 1200 is what the tests expect whenever a resolution is missing or unusable, and the default
// driver code is one for which the openGL block counts.
VideoSettings read(const char *blk, int sw = 1920, int sh = 1200, uint32_t code = d3d::GL33_DRIVER_CODE)
{
  DataBlock b;
  std::string text = drvtest::spaced(blk);
  // EXPECT and not ASSERT: a gtest ASSERT returns without a value, which a function returning
  // VideoSettings cannot do. A text that fails to parse is reported with its source, and the
  // settings are still read.
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()))) << blk;
  VideoSettings vs;
  drv3d_gl::read_video_settings(b, sw, sh, code, true, vs);
  return vs;
}
} // namespace

// testResolution goes before resolution, and the maximum cuts each side on its own without keeping
// the aspect: 9000x100 becomes 8192 x 100. A text that gives no usable pair falls back to the
// screen as a whole, never to one side of it.
TEST(VideoSettings, ResolutionCases)
{
  struct Case
  {
    const char *blk;
    int w, h;
  } cases[] = {
    {"", 1920, 1200}, // the screen
    {"video{resolution:t=\"1280x720\"}", 1280, 720},
    {"video{resolution:t=\"1280 x 720\"}", 1280, 720},
    {"video{resolution:t=\" 1280 x720\"}", 1280, 720},
    {"video{testResolution:t=\"1024 x 768\"; resolution:t=\"1920 x 1080\"}", 1024, 768},
    {"video{resolution:t=\"4000x3000\"; max_resolution:t=\"2560 x 1440\"}", 2560, 1440},
    {"video{resolution:t=\"4000x3000\"}", 4000, 3000}, // inside the default 8192 x 8192
    {"video{resolution:t=\"9000x100\"}", 8192, 100},
    {"video{resolution:t=\"800\"}", 1920, 1200}, // one number: the screen
    {"video{resolution:t=\"\"}", 1920, 1200},
    {"video{resolution:t=\"0 x 0\"}", 1920, 1200}, // no window can be 0 x 0
    {"video{resolution:t=\"wide x tall\"}", 1920, 1200},
    {"video{resolution:t=\"640x480x32\"}", 640, 480},                             // a third piece is ignored
    {"video{max_resolution:t=\"1600\"; resolution:t=\"4000x3000\"}", 4000, 3000}, // no maximum
    // Only the first 31 characters are read.
    {"video{resolution:t=\"                              1280 x 720\"}", 1920, 1200},
  };
  for (const Case &c : cases)
  {
    VideoSettings vs = read(c.blk);
    EXPECT_EQ(vs.width, c.w) << c.blk;
    EXPECT_EQ(vs.height, c.h) << c.blk;
  }
}

// The count is held between 1 and 16, with 4 when no key is given: 40 gives 16 and 0 gives 1. The
// openGL block overrides key by key: in the GLE3 row it has no vsync, so the yes of the video
// block stays while its maxThreads of 8 is taken. In the STUB row the whole block is passed over,
// leaving 4.
TEST(VideoSettings, ContextCountsAndOverrides)
{
  struct Case
  {
    const char *blk;
    uint32_t code;
    int threads;
    bool vsync, srgb;
  } cases[] = {
    {"", d3d::GL33_DRIVER_CODE, 4, false, true},
    {"video{maxThreads:i=40}", d3d::GL33_DRIVER_CODE, 16, false, true},
    {"video{maxThreads:i=1}", d3d::GL33_DRIVER_CODE, 1, false, true},
    {"video{maxThreads:i=0}", d3d::GL33_DRIVER_CODE, 1, false, true}, // the main context always
    {"video{vsync:b=yes; sRGBrw:b=no}", d3d::GL33_DRIVER_CODE, 4, true, false},
    // The openGL block wins for the GL drivers only.
    {"video{vsync:b=yes; maxThreads:i=2} openGL{vsync:b=no; maxThreads:i=8; sRGBrw:b=no}", d3d::GL33_DRIVER_CODE, 8, false,
      false},
    {"video{vsync:b=yes} openGL{maxThreads:i=8}", 0x33454C47u /*GLE3*/, 8, true, true},
    {"video{vsync:b=yes} openGL{vsync:b=no; maxThreads:i=8}", 0x50425453u /*STUB*/, 4, true, true},
  };
  for (const Case &c : cases)
  {
    VideoSettings vs = read(c.blk, 1920, 1200, c.code);
    EXPECT_EQ(vs.maxThreads, c.threads) << c.blk;
    EXPECT_EQ(vs.vsync, c.vsync) << c.blk;
    EXPECT_EQ(vs.sRGBrw, c.srgb) << c.blk;
  }
}

TEST(VideoSettings, DepthBufferDefaultsAndStoredKeys)
{
  // min_target_size is a lower bound for both sides: 1920 and 1080 are each raised to 2048.
  // Without the key, the sides are the screen's own.
  VideoSettings vs = read("video{min_target_size:i=2048}", 1920, 1080);
  EXPECT_EQ(vs.nonaaZbufMax[0], 2048);
  EXPECT_EQ(vs.nonaaZbufMax[1], 2048);
  vs = read("", 1920, 1080);
  EXPECT_EQ(vs.nonaaZbufMax[0], 1920);
  EXPECT_EQ(vs.nonaaZbufMax[1], 1080);
  EXPECT_EQ(vs.aaZbufMax[1], 1080);
  // Stored sizes replace the screen's even when smaller: 640 x 480 stands although the screen is
  // 1920 x 1200.
  vs = read("video{nonaa_zbuf_max:ip2=640,480; aa_zbuf_max:ip2=320,200; max_genmip_tex_sz:i=512; mpGLEngine:b=yes}");
  EXPECT_EQ(vs.nonaaZbufMax[0], 640);
  EXPECT_EQ(vs.nonaaZbufMax[1], 480);
  EXPECT_EQ(vs.aaZbufMax[0], 320);
  EXPECT_EQ(vs.maxGenmipTexSz, 512);
  EXPECT_TRUE(vs.mpGLEngine);
  // allowRetinaRes is read only on screens taller than 768.
  EXPECT_FALSE(read("video{allowRetinaRes:b=no}", 1024, 1000).allowRetinaRes);
  // The limit is exclusive: at exactly 768 the stored "no" is passed over and the default of true
  // stays.
  EXPECT_TRUE(read("video{allowRetinaRes:b=no}", 1024, 768).allowRetinaRes);
}
