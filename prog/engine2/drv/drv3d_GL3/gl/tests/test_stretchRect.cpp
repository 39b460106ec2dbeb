// Rectangle copies on real offscreen GL, read back: texture to texture (whole and into a
// rectangle), texture to the back buffer, back buffer to texture, and the refusals.
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glRecorder.h>
#include <math/vx_color.h>

#include "internal/glTexLinks.h"
#include "texTestUtil.h"

#include <string.h>

using textest::gl;
using textest::TexPtr;

// The copies draw with the driver's programs: their own sampler map decides the units.
class CopyEnv : public textest::GlEnv
{
public:
  // The base set-up comes first, so the null resolver is the one in force when the tests start.
  void SetUp() override
  {
    GlEnv::SetUp();
    drv3d_gl3::set_sampler_unit_resolver(nullptr);
  }
};

const auto *const env = testing::AddGlobalTestEnvironment(new CopyEnv);

namespace
{
// Quadrant colours of the 4x4 source (texel rows from the first one, as the engine counts).
const uint32_t Q[2][2] = {{0xFF0000FFu, 0x00FF00FFu}, {0x0000FFFFu, 0xFFFF00FFu}}; // RGBA
// Packs one pixel as 0xRRGGBBAA, the layout of Q. Rows must be tightly packed and w is the image
// width in pixels: with w = 8, pixel (1, 2) is number 17 and starts at byte 68. Nothing checks the
// range of x and y.
uint32_t rgba_at(const std::vector<uint8_t> &img, int w, int x, int y)
{
  const uint8_t *p = &img[size_t(y * w + x) * 4];
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Gets its storage and texels through a write lock. The caller owns the result; the tests hand it
// to a TexPtr.
BaseTexture *quadrant_source()
{
  BaseTexture *t = d3d::create_tex(nullptr, 4, 4, TEXFMT_A8R8G8B8, 1, "quadrants");
  void *p;
  int stride;
  EXPECT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
  uint8_t *px = (uint8_t *)p;
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++)
    {
      // Halving the coordinates picks the quadrant: texel (3, 0) takes Q[0][1], green.
      uint32_t c = Q[y / 2][x / 2];
      uint8_t *o = px + (y * 4 + x) * 4; // stored blue, green, red, alpha
      // Q is RGBA while memory is BGRA, so the bytes are reordered: red 0xFF0000FF is stored as 00
      // 00 FF FF.
      o[0] = uint8_t(c >> 8), o[1] = uint8_t(c >> 16), o[2] = uint8_t(c >> 24), o[3] = uint8_t(c);
    }
  EXPECT_TRUE(t->unlockimg());
  // Point sampling keeps the quadrant borders sharp when the copy scales, so results can be
  // compared exactly. Clamping keeps the opposite edge from being sampled at the border.
  t->texfilter(TEXFILTER_POINT);
  t->texaddr(TEXADDR_CLAMP);
  return t;
}

// Makes a render target filled with one grey and opaque alpha. The clear goes through the driver's
// own target state, which is saved before and put back after, so a test can call this without
// losing its current target. The caller owns the texture.
BaseTexture *target(int w, int h, float grey)
{
  BaseTexture *t = d3d::create_tex(nullptr, w, h, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "target");
  drv3d_gl3::RtState saved;
  drv3d_gl3::rt_get_state(saved);
  drv3d_gl3::rt_set_color_target(0, gl(t), 0, 0);
  // Setting a target only changes the recorded state; the apply makes GL follow, and without it
  // the clear would hit the previous framebuffer.
  drv3d_gl3::rt_apply();
  glClearColor(grey, grey, grey, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  drv3d_gl3::rt_set_state(saved);
  drv3d_gl3::rt_apply();
  return t;
}

// Reads the window's framebuffer as tightly packed RGBA and returns its size through w and h. The
// read framebuffer binding is put back, while the pack alignment stays at 1. Row 0 is the lowest
// on screen, so the top row is h - 1.
std::vector<uint8_t> back_buffer(int &w, int &h)
{
  d3d::get_screen_size(w, h);
  std::vector<uint8_t> px(size_t(w) * size_t(h) * 4);
  GLint prev = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &prev);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(prev));
  return px; // rows from the bottom
}
} // namespace

TEST(StretchRect, TextureIntoTextureFillsItScaled)
{
  TexPtr src(quadrant_source()), dst(target(8, 8, 0.5f));
  ASSERT_TRUE(d3d::stretch_rect(src.get(), dst.get())) << d3d::get_last_error();
  std::vector<uint8_t> img = textest::read_rgba(dst.get(), GL_TEXTURE_2D, 0);
  int wrong = 0;
  // Doubling the size turns a 2x2 quadrant into 4x4 texels: (5, 2) must hold Q[0][1].
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
      wrong += rgba_at(img, 8, x, y) != Q[y / 4][x / 4];
  EXPECT_EQ(wrong, 0);
  GLint prog = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &prog);
  EXPECT_EQ(prog, 0) << "no program stays current";
}

TEST(StretchRect, SourceIntoARectangleLeavesTheRestAlone)
{
  TexPtr src(quadrant_source()), dst(target(8, 8, 0.5f));
  // Right and bottom are exclusive, so this covers texels 2 to 5 on both axes, the same 4x4 size
  // as the source.
  RectInt to{2, 2, 6, 6};
  ASSERT_TRUE(d3d::stretch_rect(src.get(), dst.get(), nullptr, &to));
  std::vector<uint8_t> img = textest::read_rgba(dst.get(), GL_TEXTURE_2D, 0);
  // Texel (0, 0) lies outside the rectangle, so its red byte is the clear colour. The product
  // repeats it in red, green and blue: 0x80 gives 0x808080FF, and a rounding to 0x7F works just as
  // well.
  uint32_t grey = img[0] * 0x01010100u | 0xFFu; // the clear colour, as GL rounded it
  int wrong_in = 0, wrong_out = 0;
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++)
    {
      bool in = x >= 2 && x < 6 && y >= 2 && y < 6;
      uint32_t want = in ? Q[(y - 2) / 2][(x - 2) / 2] : grey;
      (in ? wrong_in : wrong_out) += rgba_at(img, 8, x, y) != want;
    }
  EXPECT_EQ(wrong_in, 0);
  EXPECT_EQ(wrong_out, 0);
}

TEST(StretchRect, SubRectangleFillsTheBackBuffer)
{
  TexPtr src(quadrant_source());
  RectInt from{2, 0, 4, 2}; // the top right quadrant
  int vx, vy, vw, vh;
  float z0, z1;
  // A small odd viewport: a copy that drew with it would fill just 3x4 pixels, and its four
  // different values show whether it returns intact.
  d3d::set_viewport(1, 2, 3, 4, 0.f, 1.f);
  ASSERT_TRUE(d3d::stretch_rect(src.get(), nullptr, &from, nullptr));
  d3d::get_viewport(vx, vy, vw, vh, z0, z1);
  EXPECT_EQ(vx * 1000 + vy * 100 + vw * 10 + vh, 1234) << "the viewport is put back";
  d3d::set_default_render_target();
  int w, h;
  std::vector<uint8_t> px = back_buffer(w, h);
  int wrong = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      wrong += rgba_at(px, w, x, y) != Q[0][1];
  EXPECT_EQ(wrong, 0);

  // The whole source over the whole back buffer: its first rows at the top of the screen.
  ASSERT_TRUE(d3d::stretch_rect(src.get(), nullptr));
  px = back_buffer(w, h);
  // The readback counts rows from the bottom, so h - 2 is the second row from the top. Both probes
  // sit one pixel inside their corner.
  EXPECT_EQ(rgba_at(px, w, 1, h - 2), Q[0][0]); // top left
  EXPECT_EQ(rgba_at(px, w, w - 2, 1), Q[1][1]); // bottom right
}

TEST(StretchRect, BackBufferIntoTexture)
{
  d3d::set_default_render_target();
  glClearColor(0.f, 1.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  // glClear obeys the scissor, so the second clear recolours this corner alone and the rest stays
  // green.
  glScissor(0, 0, 4, 4); // the bottom left 4x4 of the window: red
  glClearColor(1.f, 0.f, 0.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  int W, H;
  d3d::get_screen_size(W, H);
  // Screen rectangles count from the top, so {0, H - 8, 8, H} is the lowest 8 rows. That copy
  // starts in the red corner and ends in green at (7, 7). In the last row an 8 texel copy centred
  // on x = 1 would begin at -3; held inside the window it begins at 0, with the same two colours.
  const uint32_t green = 0x00FF00FFu, red = 0xFF0000FFu;
  struct Case
  {
    const char *what;
    bool useFrom, useTo;
    RectInt from, to;
    int texW;
    uint32_t first, last; // texels (0, 0) and (texW - 1, texW - 1)
  } cases[] = {
    {"no rectangles: the top left corner of the screen", false, false, {}, {}, 8, green, green},
    {"a source rectangle of the copy's size", true, false, {0, H - 8, 8, H}, {}, 8, red, green},
    {"a destination rectangle larger than the texture", true, true, {0, H - 4, 4, H}, {0, 0, 100, 100}, 4, red, red},
    {"a source rectangle of another size, centred and clamped", true, false, {0, H - 2, 2, H}, {}, 8, red, green},
  };
  for (const Case &c : cases)
  {
    TexPtr t(d3d::create_tex(nullptr, c.texW, c.texW, TEXFMT_A8R8G8B8, 1, "copy"));
    // The flags turn an unused rectangle into a null pointer; passing the empty {} instead would
    // be a request for an empty area.
    ASSERT_TRUE(d3d::stretch_rect(nullptr, t.get(), c.useFrom ? &c.from : nullptr, c.useTo ? &c.to : nullptr))
      << c.what << ": " << d3d::get_last_error();
    // Texture rows follow the window's rows upwards from the lowest one copied.
    std::vector<uint8_t> img = textest::read_rgba(t.get(), GL_TEXTURE_2D, 0);
    EXPECT_EQ(rgba_at(img, c.texW, 0, 0), c.first) << c.what;
    EXPECT_EQ(rgba_at(img, c.texW, c.texW - 1, c.texW - 1), c.last) << c.what;
  }
}

TEST(StretchRect, RefusalsChangeNothing)
{
  TexPtr src(quadrant_source()), cube(d3d::create_cubetex(8, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "cube"));
  TexPtr plain(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "not a target"));
  TexPtr slot0(quadrant_source());
  // Pixel slot 0 is filled with a texture of the test's own, so a refusal that left something else
  // there would be noticed.
  d3d::set_tex(STAGE_PS, 0, slot0.get());
  RectInt r{0, 0, 2, 2};
  struct Case
  {
    BaseTexture *from, *to;
    const RectInt *fromRect, *toRect;
    // Text expected in the log; null skips the log check for that row.
    const char *log;
  } cases[] = {
    {src.get(), cube.get(), nullptr, nullptr, "wrong tex formats"},
    {cube.get(), src.get(), nullptr, nullptr, "wrong tex formats"},
    {cube.get(), nullptr, nullptr, nullptr, "n/a"},
    {cube.get(), nullptr, &r, nullptr, "n/a"},
    {nullptr, nullptr, nullptr, &r, "n/a: from="},
    {src.get(), plain.get(), nullptr, nullptr, nullptr}, // the destination is no render target
    {src.get(), plain.get(), &r, nullptr, nullptr},
  };
  for (const Case &c : cases)
  {
    drvtest::LogLines log;
    drv3d_gl3::RtState before;
    drv3d_gl3::rt_get_state(before);
    EXPECT_FALSE(d3d::stretch_rect(c.from, c.to, c.fromRect, c.toRect)) << (c.log ? c.log : "not a target");
    if (c.log)
    {
      EXPECT_TRUE(log.has(c.log)) << c.log;
    }
    drv3d_gl3::RtState after;
    drv3d_gl3::rt_get_state(after);
    // The current colour target has to survive the refusal, so it is compared with the state taken
    // just before the call.
    EXPECT_EQ(after.color0, before.color0);
    EXPECT_EQ(d3d::get_tex_slot(STAGE_PS, 0), slot0.get()) << "the caller's slot 0 is put back";
  }
  d3d::set_tex(STAGE_PS, 0, nullptr);
}

TEST(StretchRect, TheBlitProgramsAreMadeOnce)
{
  TexPtr src(quadrant_source()), dst(target(4, 4, 0.f));
  // This first copy makes the programs if no earlier test has. Recording starts after it, so the
  // zero below holds whatever order the tests run in.
  ASSERT_TRUE(d3d::stretch_rect(src.get(), dst.get()));
  vxgl::GlRecorder rec;
  EXPECT_TRUE(d3d::stretch_rect(src.get(), dst.get()));
  EXPECT_TRUE(d3d::stretch_rect(src.get(), nullptr));
  EXPECT_EQ(rec.count("glCreateProgram") + rec.count("glCreateShader") + rec.count("glCreateShaderProgramv"), 0u);
  // One draw for the texture destination and one for the back buffer.
  EXPECT_EQ(rec.count("glDrawArrays"), 2u);
}

TEST(StretchRect, CopyFromTheCurrentTargetSaysWhatItDid)
{
  // The target is black and the destination white, so a red byte of 0 in the destination can only
  // have come from the copy.
  TexPtr rt(target(4, 4, 0.f)), dst(target(4, 4, 1.f)), plain(d3d::create_tex(nullptr, 4, 4, TEXFMT_A8R8G8B8, 1, "plain"));
  ASSERT_TRUE(drv3d_gl3::rt_set_color_target(0, gl(rt.get()), 0, 0));
  drv3d_gl3::rt_apply();
  EXPECT_TRUE(d3d::copy_from_current_render_target(dst.get()));
  EXPECT_EQ(textest::read_rgba(dst.get(), GL_TEXTURE_2D, 0)[0], 0) << "the black target reached the white one";
  EXPECT_FALSE(d3d::copy_from_current_render_target(plain.get())) << "a texture that is no target cannot be drawn into";
  drv3d_gl3::RtState s;
  drv3d_gl3::rt_get_state(s);
  EXPECT_EQ(s.color0, gl(rt.get())) << "the current target stays";
  // The default target returns before the TexPtrs release the texture that is still current.
  drv3d_gl3::rt_set_default();
  drv3d_gl3::rt_apply();
}
