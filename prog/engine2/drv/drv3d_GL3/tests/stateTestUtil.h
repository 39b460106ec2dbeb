#pragma once
// Helpers of the state-layer tests: the video started on offscreen GL with the main context
// locked, the two per-draw steps of the driver, and recorder queries.
#include "driverTestUtil.h"
#include "internal/stateLayer.h"

#include <3d/vx_drv3dTex.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_renderState.h>
#include <3d/vx_renderTarget.h>

#include <string>
#include <vector>

namespace drvtest
{
// The video for one test; released at its end (every test runs in a process of its own).
class VideoScope
{
public:
  explicit VideoScope(const char *blk = "video{resolution:t=\"640 x 480\"; vsync:b=no}", bool windowed = true)
  {
    set_settings(blk);
    ok = start_video(windowed);
    if (ok)
      d3d::lock_main_context();
  }
  ~VideoScope()
  {
    if (!ok)
      return;
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  bool ok = false;
};

// What a draw runs before its GL draw call.
inline bool draw_steps() { return drv3d_gl::apply_render_state() && drv3d_gl::flush_render_targets(); }

inline std::vector<std::string> call_texts(const vxgl::GlRecorder &rec, const char *name)
{
  std::vector<std::string> out;
  for (const vxgl::GlCall &c : rec.callsOf(name))
    out.push_back(c.text());
  return out;
}

inline BaseTexture *make_rt(int w, int h, uint32_t fmt = TEXFMT_A8R8G8B8, const char *name = "rt")
{
  BaseTexture *t = d3d::create_tex(nullptr, w, h, uint32_t(TEXCF_RTARGET) | fmt, 1, name);
  EXPECT_NE(t, nullptr) << name << ": " << d3d::get_last_error();
  return t;
}
} // namespace drvtest
