/*
 * Starts the offscreen test video at most once per process and stops it again, with one flag
 * shared by both gtest environments; the textured one also sets up managed textures after the
 * video has started.
 */
#include "shGlEnv.h"

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <vxTestVideo.h>

#include <string>

namespace shtest
{
namespace
{
bool started = false;
} // namespace

bool start_offscreen_video(int w, int h)
{
  // A running video keeps its first size; w and h are then ignored.
  if (started)
    return true;
  const std::string text = "video{resolution:t=\"" + std::to_string(w) + "x" + std::to_string(h) + "\"}";
  started = vxtest::start_test_video(text.c_str(), "shader test");
  return started;
}

void OffscreenGlEnv::SetUp() { ASSERT_TRUE(start_offscreen_video(w, h)) << d3d::get_last_error(); }

void TexturedGlEnv::SetUp()
{
  ASSERT_TRUE(start_offscreen_video(w, h)) << d3d::get_last_error();
  init_managed_textures();
}

void stop_offscreen_video()
{
  if (!started)
    return;
  d3d::unlock_main_context();
  d3d::release_driver();
  started = false;
}
} // namespace shtest
