// Viewport, scissor and clears on real GL (Mesa llvmpipe, offscreen), checked by reading the
// pixels back: the red rectangle must cover exactly what the viewport names, flipped and
// scaled to the drawable as the target needs.
#include "internal/driverState.h"
#include "stateTestUtil.h"

#include <vector>

using namespace drvtest;

namespace
{
std::vector<int> gl_ints(GLenum pname)
{
  GLint v[4] = {};
  glGetIntegerv(pname, v);
  return {v[0], v[1], v[2], v[3]};
}

// Rows from the bottom, as GL reads them.
std::vector<uint32_t> read_rgba(int w, int h)
{
  std::vector<uint32_t> px(size_t(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return px;
}

// Counts the pixels whose colour disagrees with "red inside [x0, x1] x [y0, y1] (GL rows),
// black elsewhere"; reports the first few.
int mismatches(const std::vector<uint32_t> &px, int w, int h, int x0, int x1, int y0, int y1)
{
  const uint32_t red = 0xFF0000FFu, black = 0xFF000000u; // bytes R, G, B, A read little-endian
  int bad = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
      uint32_t want = inside ? red : black;
      if (px[size_t(y) * w + x] != want && ++bad <= 5)
        ADD_FAILURE() << "pixel " << x << "," << y << " (GL rows) is " << std::hex << px[size_t(y) * w + x] << ", want "
                      << want;
    }
  return bad;
}
} // namespace

TEST(StateLayerPixels, ViewportOnAScaledFullScreenBackBuffer)
{
  // 640x480 full screen on a 1280x960 screen: the drawable is twice the back buffer.
  VideoScope video("video{resolution:t=\"640 x 480\"; virtualScreen:ip2=1280,960; vsync:b=no}", false);
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  ASSERT_EQ(drv3d_gl::drv.viewW, 1280);
  ASSERT_EQ(drv3d_gl::drv.viewH, 960);
  ASSERT_TRUE(d3d::set_default_render_target());
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0));
  ASSERT_TRUE(d3d::set_viewport(10, 20, 100, 50, 0.f, 1.f));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
  EXPECT_EQ(gl_ints(GL_VIEWPORT), (std::vector<int>{20, 820, 200, 100}));
  EXPECT_EQ(gl_ints(GL_SCISSOR_BOX), (std::vector<int>{20, 820, 200, 100}));
  EXPECT_TRUE(d3d::present(true));
  // Columns 20-219 and rows 40-139 counted from the top are rows 820-919 from the bottom.
  std::vector<uint32_t> px = read_rgba(1280, 960);
  EXPECT_EQ(mismatches(px, 1280, 960, 20, 219, 960 - 140, 960 - 41), 0);
}

TEST(StateLayerPixels, ViewportOnARenderTargetIsNotFlipped)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(256, 256);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0));
  ASSERT_TRUE(d3d::set_viewport(10, 20, 100, 50, 0.f, 1.f));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
  EXPECT_EQ(gl_ints(GL_VIEWPORT), (std::vector<int>{10, 20, 100, 50}));
  EXPECT_EQ(gl_ints(GL_SCISSOR_BOX), (std::vector<int>{10, 20, 100, 50}));
  // Read the texture itself through a framebuffer of the test's own.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  GLint name = 0;
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
    &name);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(name), 0);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  std::vector<uint32_t> px = read_rgba(256, 256);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  EXPECT_EQ(mismatches(px, 256, 256, 10, 109, 20, 69), 0);
  rt->destroy();
}

TEST(StateLayerPixels, SavedTargetsComeBackAfterDrawingIntoATexture)
{
  VideoScope video("video{resolution:t=\"160 x 120\"; vsync:b=no}");
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  BaseTexture *rt = make_rt(32, 32);
  RenderTargetState saved;
  d3d::get_render_target_state(saved);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 255, 0, 255), 1.f, 0));
  ASSERT_TRUE(d3d::set_render_target_state(saved));
  int x, y, w, h;
  float zn, zf;
  d3d::get_viewport(x, y, w, h, zn, zf);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 160, 120})); // the whole target again
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
  // The back buffer is bound again and took the clear.
  GLint bound = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(bound, 0);
  EXPECT_EQ(drvtest::read_pixel(5, 5), 0xFF0000FFu);
  EXPECT_EQ(drvtest::read_pixel(159, 119), 0xFF0000FFu);
  rt->destroy();
}

// Under a draw limit the back buffer takes clears and draws inside the limit only, whatever the
// render states ask of the scissor (theirs is cut to the limit); a texture target is not limited,
// and clearing the limit gives the whole back buffer back.
TEST(StateLayerPixels, ADrawLimitKeepsTheBackBufferToItsBoxAndLeavesTexturesAlone)
{
  VideoScope video("video{resolution:t=\"160 x 120\"; vsync:b=no}");
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  ASSERT_TRUE(d3d::set_default_render_target());
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0));
  ASSERT_TRUE(d3d::set_draw_limit(10, 20, 30, 40));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
  // Columns 10-39, rows 20-59 from the top: rows 60-99 from the bottom.
  EXPECT_EQ(mismatches(read_rgba(160, 120), 160, 120, 10, 39, 60, 99), 0);

  // The render states' own scissor: off, the limit is the box; on, it is cut to the limit.
  d3d::enable_scissor(false);
  ASSERT_TRUE(drv3d_gl::apply_render_state());
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  EXPECT_EQ(gl_ints(GL_SCISSOR_BOX), (std::vector<int>{10, 60, 30, 40}));
  d3d::set_scissor(0, 0, 20, 30);
  d3d::enable_scissor(true);
  ASSERT_TRUE(drv3d_gl::apply_render_state());
  EXPECT_EQ(gl_ints(GL_SCISSOR_BOX), (std::vector<int>{10, 90, 10, 10}));
  d3d::enable_scissor(false);

  BaseTexture *rt = make_rt(32, 32);
  ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 255, 0, 255), 1.f, 0));
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "a texture's whole-target clear is not limited";
  ASSERT_TRUE(drv3d_gl::apply_render_state());
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST)) << "drawing into a texture is not limited";

  ASSERT_TRUE(d3d::set_default_render_target());
  ASSERT_TRUE(d3d::clear_draw_limit());
  ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(255, 0, 0, 255), 1.f, 0));
  EXPECT_EQ(mismatches(read_rgba(160, 120), 160, 120, 0, 159, 0, 119), 0);
  rt->destroy();
}
