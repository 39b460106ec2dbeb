#pragma once
// Helpers of the DDSx tests: the video started once per program with mip generation on and
// the default texture streaming settings, DDSx files made by the ddsxMaker writer, streams
// over them, and GL read-back of levels.
#include <3d/vx_ddsxTex.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_texMemMgr.h>
#include <ioSys/vx_memIo.h>

#include "ddsxWriter.h"
#include "texTestUtil.h"

#include <vxLogCapture.h>
#include <vxTempDir.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ddsxtest
{
inline const char *default_settings()
{
  return "video{resolution:t=\"64x48\"} openGL{max_genmip_tex_sz:i=1024} texStreaming{forceGpuMemMB:i=1024}";
}

class DdsxEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    drvtest::set_settings(default_settings());
    ASSERT_TRUE(drvtest::start_video()) << d3d::get_last_error();
    d3d::lock_main_context();
  }
  void TearDown() override
  {
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};

inline std::vector<uint8_t> make_file(const DdsxMakeOptions &o, const std::vector<uint8_t> &levels)
{
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(ddsx_write(o, levels, out, err)) << err;
  return out;
}

inline DdsxHeader header_of(const std::vector<uint8_t> &file)
{
  DdsxHeader h;
  memcpy(&h, file.data(), sizeof(h));
  return h;
}

// Creates the texture from the whole file.
inline BaseTexture *load(const std::vector<uint8_t> &file, int quality = 0, const char *name = "ddsx",
  BaseTexture *base = nullptr)
{
  InPlaceMemLoadCB crd(file.data(), int(file.size()));
  return d3d::create_ddsx_tex(crd, 0, quality, 0, name, base);
}

// The bytes GL holds for a level of a 2D texture.
inline std::vector<uint8_t> level_bytes(BaseTexture *t, int level) { return textest::read_image(t, GL_TEXTURE_2D, level); }

inline GLint tex_param(BaseTexture *t, GLenum pname)
{
  drv3d_gl3::BaseTex *b = textest::gl(t);
  glBindTexture(b->target, b->glName);
  GLint v = -1;
  glGetTexParameteriv(b->target, pname, &v);
  glBindTexture(b->target, 0);
  return v;
}

// A BGRA8 image with smooth gradients and some noise.
inline std::vector<uint8_t> image(int w, int h, uint32_t seed)
{
  std::vector<uint8_t> px(size_t(w) * h * 4);
  std::vector<uint8_t> noise = textest::pattern(px.size(), seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
    {
      uint8_t *p = &px[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
      p[2] = uint8_t((x + y) * 3 + (noise[(size_t(y) * w + x) * 4] & 15));
      p[3] = uint8_t(255 - (noise[(size_t(y) * w + x) * 4 + 1] & 31));
    }
  return px;
}

inline std::vector<uint8_t> level_of(const std::vector<uint8_t> &chain, const DdsxHeader &h, int level)
{
  size_t ofs = 0;
  for (int l = 0; l < level; l++)
    ofs += h.getLevelSize(l);
  return std::vector<uint8_t>(chain.begin() + long(ofs), chain.begin() + long(ofs + h.getLevelSize(level)));
}
} // namespace ddsxtest
