// Reading the video settings and the back-buffer resolution.
#include "internal/videoSettings.h"

#include <ioSys/vx_dataBlock.h>
#include <math/vx_ipoint.h>

#include <stdlib.h>
#include <string.h>

namespace drv3d_gl
{
namespace
{
// Fills a VideoSettings in layers: fixed defaults, the "video" block, for two driver codes the
// "openGL" block on top, and last the limits. A missing block reads as the empty one, so the
// defaults passed to the getters hold. Size texts go through parse_resolution, which leaves its
// outputs alone on failure; read_video_settings relies on that to keep the screen size.
const DataBlock &sub_block(const DataBlock &root, const char *name)
{
  const DataBlock *b = root.getBlockByName(name);
  return b ? *b : DataBlock::emptyBlock;
}

inline int imax(int a, int b) { return a > b ? a : b; }
inline int imin(int a, int b) { return a < b ? a : b; }
} // namespace

bool parse_resolution(const char *text, int &w, int &h)
{
  if (!text)
    return false;
  char buf[32];
  strncpy(buf, text, 31);
  // strncpy adds no terminator when the text fills the 31 bytes; longer text is cut there.
  buf[31] = 0;
  const char *pieces[2] = {};
  int n = 0;
  // Space and x both separate, so "1280 x 720" and "1280x720" give the same two pieces.
  for (char *save = nullptr, *p = strtok_r(buf, " x", &save); p && n < 2; p = strtok_r(nullptr, " x", &save))
    pieces[n++] = p;
  if (n < 2)
    return false;
  int pw = atoi(pieces[0]), ph = atoi(pieces[1]);
  // A size that is not positive cannot make a window: keep the one we have.
  if (pw <= 0 || ph <= 0)
    return false;
  w = pw;
  h = ph;
  return true;
}

void read_video_settings(const DataBlock &settings, int screen_w, int screen_h, uint32_t driver_code, bool windowed,
  VideoSettings &vs)
{
  const DataBlock &video = sub_block(settings, "video");
  int minTarget = video.getInt("min_target_size", 0);
  IPoint2 zdef(imax(minTarget, screen_w), imax(minTarget, screen_h));

  vs = VideoSettings{};
  vs.width = screen_w;
  vs.height = screen_h;
  vs.windowed = windowed;
  vs.maxThreads = 4;
  vs.allowRetinaRes = true;
  vs.maxGenmipTexSz = 4096;
  vs.sRGBrw = true;
  if (screen_h > 768)
    vs.allowRetinaRes = video.getBool("allowRetinaRes", true);
  IPoint2 z = video.getIPoint2("nonaa_zbuf_max", zdef);
  vs.nonaaZbufMax[0] = z.x;
  vs.nonaaZbufMax[1] = z.y;
  IPoint2 za = video.getIPoint2("aa_zbuf_max", zdef);
  vs.aaZbufMax[0] = za.x;
  vs.aaZbufMax[1] = za.y;
  vs.mpGLEngine = video.getBool("mpGLEngine", false);
  vs.vsync = video.getBool("vsync", false);
  vs.maxThreads = video.getInt("maxThreads", 4);
  vs.maxGenmipTexSz = video.getInt("max_genmip_tex_sz", 4096);
  vs.sRGBrw = video.getBool("sRGBrw", true);
  if (driver_code == 0x33334C47u /*GL33*/ || driver_code == 0x33454C47u /*GLE3*/)
  {
    const DataBlock &gl = sub_block(settings, "openGL");
    // The value read so far is the default, so a key missing here keeps the "video" one.
    vs.sRGBrw = gl.getBool("sRGBrw", vs.sRGBrw);
    vs.maxThreads = gl.getInt("maxThreads", vs.maxThreads);
    vs.vsync = gl.getBool("vsync", vs.vsync);
  }

  // If testResolution is present but does not parse, the screen size stays; "resolution" is not
  // tried.
  const char *res = video.getStr("testResolution", nullptr);
  if (!res)
    res = video.getStr("resolution", nullptr);
  if (res)
    parse_resolution(res, vs.width, vs.height);
  int maxW = 0, maxH = 0;
  if (parse_resolution(video.getStr("max_resolution", "8192 x 8192"), maxW, maxH))
  {
    // Each side is capped alone: 10000 x 5000 under the default limit becomes 8192 x 5000.
    vs.width = imin(vs.width, maxW);
    vs.height = imin(vs.height, maxH);
  }
  // At least the main context; never more than the slot table.
  vs.maxThreads = imax(1, imin(vs.maxThreads, 16));
}
} // namespace drv3d_gl
