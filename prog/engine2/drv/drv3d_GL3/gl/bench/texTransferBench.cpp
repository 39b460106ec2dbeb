// Texture transfer benchmark on Mesa's llvmpipe (offscreen): a texture with all its levels made
// and uploaded, in A8R8G8B8 and in DXT5, and the read-back of a render target, each through
// the driver (create_tex, lockimg, unlockimg) beside bare GL calls doing the same job in this
// program (glTexStorage2D, glTexSubImage2D or glCompressedTexSubImage2D per level; a pixel
// buffer read with glGetTexImage and mapped). Both sides produce each level's bytes the same
// way (a copy from a prepared source into the buffer they upload from: the driver's lock buffer,
// the bare side's own staging buffer) and end with glFinish; rounds alternate the two sides.
// Goal: at least 0.9 of the bare rate for each job and size.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <benchCompare.h>
#include <vxTestVideo.h>

#include "internal/glTex.h"

#include <stdlib.h>
#include <string.h>
#include <vector>

namespace
{
constexpr GLenum DXT5 = 0x83F3;

struct Chain
{
  int size, levels;
  bool dxt;
  std::vector<size_t> offset, bytes;
  std::vector<uint8_t> data;
  std::vector<uint8_t> staging; // the bare side's upload buffer
};

Chain make_chain(int size, bool dxt)
{
  Chain c{size, 0, dxt, {}, {}, {}, {}};
  size_t total = 0;
  for (int s = size;; s >>= 1)
  {
    size_t b = dxt ? size_t((s + 3) / 4) * size_t((s + 3) / 4) * 16 : size_t(s) * size_t(s) * 4;
    c.offset.push_back(total);
    c.bytes.push_back(b);
    total += b;
    c.levels++;
    if (s <= (dxt ? 4 : 1))
      break;
  }
  c.data.resize(total);
  uint32_t x = 0x9E3779B9u;
  for (auto &v : c.data)
  {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    v = uint8_t(x);
  }
  c.staging.assign(c.bytes[0], 0);
  return c;
}

double ours_upload(Chain &c)
{
  double ms = bench::time_ms([&] {
    BaseTexture *t = d3d::create_tex(nullptr, c.size, c.size, c.dxt ? TEXFMT_DXT5 : TEXFMT_A8R8G8B8, c.levels, "bench");
    for (int l = 0; l < c.levels; l++)
    {
      void *p = nullptr;
      int stride = 0;
      t->lockimg(&p, stride, l, TEXLOCK_WRITE);
      memcpy(p, c.data.data() + c.offset[l], c.bytes[l]);
      t->unlockimg();
    }
    glFinish();
    t->destroy();
  });
  return ms;
}

double bare_upload(Chain &c)
{
  return bench::time_ms([&] {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, c.levels, c.dxt ? DXT5 : GL_RGBA8, c.size, c.size);
    for (int l = 0; l < c.levels; l++)
    {
      int s = c.size >> l ? c.size >> l : 1;
      memcpy(c.staging.data(), c.data.data() + c.offset[l], c.bytes[l]);
      if (c.dxt)
        glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, s, s, DXT5, GLsizei(c.bytes[l]), c.staging.data());
      else
        glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, s, s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, c.staging.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, c.levels - 1);
    glFinish();
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(1, &t);
  });
}

struct ReadBack
{
  int size;
  BaseTexture *ours = nullptr;
  GLuint bareTex = 0, barePbo = 0;
  std::vector<uint8_t> out;
};

void fill_target(GLuint tex, float v)
{
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
  glClearColor(v, 1.f - v, v * 0.5f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
}

ReadBack make_read_back(int size)
{
  ReadBack r{size, nullptr, 0, 0, std::vector<uint8_t>(size_t(size) * size_t(size) * 4)};
  r.ours = d3d::create_tex(nullptr, size, size, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "read back");
  fill_target(drv3d_gl3::get_tex_gl(r.ours)->glName, 0.25f);
  glGenTextures(1, &r.bareTex);
  glBindTexture(GL_TEXTURE_2D, r.bareTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  fill_target(r.bareTex, 0.25f);
  glGenBuffers(1, &r.barePbo);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, r.barePbo);
  glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(r.out.size()), nullptr, GL_STREAM_READ);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return r;
}

double ours_read(ReadBack &r)
{
  return bench::time_ms([&] {
    int stride = 0;
    void *p = nullptr;
    r.ours->lockimg(nullptr, stride, 0, TEXLOCK_READ);
    r.ours->lockimg(&p, stride, 0, TEXLOCK_READ);
    memcpy(r.out.data(), p, r.out.size());
    r.ours->unlockimg();
  });
}

double bare_read(ReadBack &r)
{
  return bench::time_ms([&] {
    glBindBuffer(GL_PIXEL_PACK_BUFFER, r.barePbo);
    glBindTexture(GL_TEXTURE_2D, r.bareTex);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    void *p = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(r.out.size()), GL_MAP_READ_BIT);
    memcpy(r.out.data(), p, r.out.size());
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  });
}
} // namespace

int main()
{
  if (!vxtest::start_test_video("video{resolution:t=\"256x256\"}", "tex bench"))
  {
    fprintf(stderr, "video start failed: %s\n", d3d::get_last_error());
    return 1;
  }

  bench::Goals goals;
  const int rounds = 15;
  for (bool dxt : {false, true})
    for (int size : bench::sizes({512, 1024, 2048}))
    {
      Chain c = make_chain(size, dxt);
      bench::Pair p = bench::compare_self_timed(
        rounds, bench::Order::ALTERNATE, [&] { return ours_upload(c); }, [&] { return bare_upload(c); }, 2);
      char what[128];
      snprintf(what, sizeof(what), "upload %s %dx%d, %d levels", dxt ? "DXT5" : "A8R8G8B8", size, size, c.levels);
      goals.ratio(what, "driver", "bare GL", p, 0.9);
      bench::Goals::spread("driver", "bare GL", p);
    }
  for (int size : bench::sizes({512, 1024, 2048}))
  {
    ReadBack r = make_read_back(size);
    bench::Pair p = bench::compare_self_timed(
      rounds, bench::Order::ALTERNATE, [&] { return ours_read(r); }, [&] { return bare_read(r); }, 2);
    char what[128];
    snprintf(what, sizeof(what), "render target read-back %dx%d A8R8G8B8", size, size);
    goals.ratio(what, "driver", "bare GL", p, 0.9);
    bench::Goals::spread("driver", "bare GL", p);
    r.ours->destroy();
    glDeleteTextures(1, &r.bareTex);
    glDeleteBuffers(1, &r.barePbo);
  }
  goals.summary();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
