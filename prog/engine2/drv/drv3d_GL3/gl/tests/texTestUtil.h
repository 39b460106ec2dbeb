#pragma once
// Helpers of the texture tests: the video started once per test program on real offscreen GL,
// GL read-back of texture images, and seeded test data.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>

#include "driverTestUtil.h"
#include "internal/glTex.h"

#include <gtest/gtest.h>
#include <vxTestVideo.h>

#include <stdint.h>
#include <vector>

namespace textest
{
inline int identity_units(int stage, int, int slot) { return stage == STAGE_PS ? slot : -1; }

class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    // No stub textures: these tests count the driver's texture list from empty.
    ASSERT_TRUE(
      vxtest::start_test_video("video{resolution:t=\"64x48\"} texStreaming{enableStreaming:b=no}", "vx driver test"))
      << d3d::get_last_error();
    // No program is current in these tests: pixel-shader slot n samples unit n.
    drv3d_gl3::set_sampler_unit_resolver(identity_units);
  }
  void TearDown() override
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};

inline drv3d_gl3::BaseTex *gl(BaseTexture *t) { return drv3d_gl3::get_tex_gl(t); }

// The image GL holds for (target image, level): raw bytes in the format's own layout.
inline std::vector<uint8_t> read_image(BaseTexture *t, GLenum image, int level)
{
  drv3d_gl3::BaseTex *b = gl(t);
  const drv3d_gl3::TexFormatDesc &d = b->fmt();
  GLenum bind = b->target;
  GLint prev = 0;
  glGetIntegerv(bind == GL_TEXTURE_2D         ? GL_TEXTURE_BINDING_2D
                : bind == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP
                : bind == GL_TEXTURE_3D       ? GL_TEXTURE_BINDING_3D
                                              : GL_TEXTURE_BINDING_2D_ARRAY,
    &prev);
  glBindTexture(bind, b->glName);
  GLint w = 0, h = 0, dd = 1;
  GLenum q = image;
  glGetTexLevelParameteriv(q, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(q, level, GL_TEXTURE_HEIGHT, &h);
  if (bind == GL_TEXTURE_3D || bind == GL_TEXTURE_2D_ARRAY)
    glGetTexLevelParameteriv(q, level, GL_TEXTURE_DEPTH, &dd);
  std::vector<uint8_t> out(size_t(d.levelSize(w, h)) * size_t(dd));
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (d.compressed())
    glGetCompressedTexImage(image, level, out.data());
  else
    glGetTexImage(image, level, d.format, d.type, out.data());
  glBindTexture(bind, GLuint(prev));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return out;
}

// Decoded RGBA8 of a level, as Mesa reads it back (block formats decoded by Mesa).
inline std::vector<uint8_t> read_rgba(BaseTexture *t, GLenum image, int level)
{
  drv3d_gl3::BaseTex *b = gl(t);
  glBindTexture(b->target, b->glName);
  GLint w = 0, h = 0;
  glGetTexLevelParameteriv(image, level, GL_TEXTURE_WIDTH, &w);
  glGetTexLevelParameteriv(image, level, GL_TEXTURE_HEIGHT, &h);
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(image, level, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  glBindTexture(b->target, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return out;
}

// Bytes that differ from level to level and seed to seed.
inline std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 12345u;
  for (size_t i = 0; i < n; i++)
  {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v[i] = uint8_t(x);
  }
  return v;
}

// A texture that destroys itself.
struct TexPtr
{
  BaseTexture *t = nullptr;
  TexPtr(BaseTexture *p = nullptr) : t(p) {}
  ~TexPtr()
  {
    if (t)
      t->destroy();
  }
  TexPtr(const TexPtr &) = delete;
  TexPtr &operator=(const TexPtr &) = delete;
  BaseTexture *operator->() const { return t; }
  BaseTexture *get() const { return t; }
  explicit operator bool() const { return t != nullptr; }
};
} // namespace textest
