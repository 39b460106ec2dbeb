// DDSx benchmark on Mesa's llvmpipe (offscreen), both sides in this program, rounds alternated:
// - loading 200 DDSx files (64 to 512 pixels, A8R8G8B8 and DXT5, stored and zstd-packed, all
//   levels) from the page cache into driver textures with d3d::create_ddsx_tex over a file
//   stream, beside reading the same files with fread, a plain one-call zstd decode where packed
//   and bare GL uploads (glTexStorage2D, one sub-image call per level); goal 0.8 of its rate;
// - mip generation of a 2048x2048 RGBA texture (box and Kaiser) through the DDSx loader, beside
//   the same chain made by the image kernels directly and uploaded with bare GL calls; goal 0.8.
//   The kernels' rate alone (no upload) is printed too.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <benchCompare.h>
#include <image/vx_downsample.h>
#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <ioSys/vx_zstdIo.h>
#include <vxTestVideo.h>

#include "ddsxWriter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
constexpr GLenum DXT5 = 0x83F3;

// Repeatable for a given seed: smooth ramps in two channels, and an xor pattern with xorshift
// noise of 0 to 7 in the third, so the packed files hold neither flat colour nor pure noise. Alpha
// is opaque throughout.
std::vector<uint8_t> image(int w, int h, uint32_t seed)
{
  std::vector<uint8_t> px(size_t(w) * h * 4);
  uint32_t x = seed * 2654435761u + 1;
  for (int y = 0; y < h; y++)
    for (int i = 0; i < w; i++)
    {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      uint8_t *p = &px[(size_t(y) * w + i) * 4];
      p[0] = uint8_t(i * 255 / w), p[1] = uint8_t(y * 255 / h), p[2] = uint8_t((i ^ y) + (x & 7)), p[3] = 255;
    }
  return px;
}

struct FileSet
{
  std::string dir;
  std::vector<std::string> paths;
};

// Every mix of size, format and packing comes up in each 16 files.
const int FILE_COUNT = bench::full_or(200, 16);

FileSet write_files()
{
  FileSet s;
  char tmpl[] = "/tmp/ddsxbench.XXXXXX";
  // mkdtemp writes the chosen name into its argument, which is why the template is a local array
  // and not a literal.
  s.dir = mkdtemp(tmpl);
  const int sizes[] = {64, 128, 256, 512};
  for (int i = 0; i < FILE_COUNT; i++)
  {
    // The index picks the mix: size changes with each file, format every 4, packing every 8. File
    // 13 is 128 pixels (13 % 4 = 1), DXT5 (13 / 4 = 3, odd) and zstd (13 / 8 = 1).
    int size = sizes[i % 4];
    bool dxt = (i / 4) % 2;
    bool zstd = (i / 8) % 2;
    // Counts the halvings down to 1 plus the top level: 64 gives 7. DXT5 drops the 2x2 and 1x1
    // levels, so the same size gives 5.
    int levels = 1;
    for (int v = size; v > 1; v >>= 1)
      levels++;
    if (dxt)
      levels -= 2; // down to 4x4
    std::vector<uint8_t> px = image(size, size, uint32_t(i));
    DdsxMakeOptions o;
    o.format = dxt ? DDSX_FMT_DXT5 : DDSX_FMT_A8R8G8B8;
    o.w = o.h = size;
    o.levels = levels;
    o.packer = zstd ? DDSX_PACK_ZSTD : DDSX_PACK_NONE;
    o.flags = DDSX_GAMMA1;
    std::vector<uint8_t> file;
    std::string err;
    if (!ddsx_write(o, ddsx_levels_from_bgra(px.data(), size, size, levels, o.format), file, err))
    {
      fprintf(stderr, "ddsx_write: %s\n", err.c_str());
      exit(1);
    }
    std::string p = s.dir + "/t" + std::to_string(i) + ".ddsx";
    FILE *f = fopen(p.c_str(), "wb");
    fwrite(file.data(), 1, file.size(), f);
    fclose(f);
    s.paths.push_back(p);
  }
  return s;
}

double ours_load_all(const FileSet &s)
{
  std::vector<BaseTexture *> made;
  // Reserved ahead so that the vector does not reallocate inside the timed part.
  made.reserve(s.paths.size());
  double ms = bench::time_ms([&] {
    for (const std::string &p : s.paths)
    {
      FullFileLoadCB crd(p.c_str());
      made.push_back(d3d::create_ddsx_tex(crd, 0, 0, 0, "bench", nullptr));
    }
    // Waits for the queued GL work, so the time covers the uploads themselves and not only the
    // calls that issue them. The bare side does the same.
    glFinish();
  });
  // The textures are destroyed after the clock has stopped; only loading is measured.
  for (BaseTexture *t : made)
    if (t)
      t->destroy();
    else
      ms = 1e9; // a failed load must not look fast
  return ms;
}

// Reads only what write_files makes: square images in two formats, stored or zstd-packed. The two
// byte buffers live across the files, so their storage is reused from one file to the next.
double bare_load_all(const FileSet &s)
{
  std::vector<GLuint> made;
  std::vector<uint8_t> file, unpacked;
  double ms = bench::time_ms([&] {
    for (const std::string &p : s.paths)
    {
      FILE *f = fopen(p.c_str(), "rb");
      fseek(f, 0, SEEK_END);
      long n = ftell(f);
      fseek(f, 0, SEEK_SET);
      file.resize(size_t(n));
      // A short read ends the program, since timing a partial load would make the comparison
      // meaningless.
      if (fread(file.data(), 1, size_t(n), f) != size_t(n))
        exit(1);
      fclose(f);
      DdsxHeader h;
      memcpy(&h, file.data(), sizeof(h));
      const uint8_t *data = file.data() + sizeof(h);
      if (h.packer() == DDSX_PACK_ZSTD)
      {
        // memSz is the size after unpacking and packedSz the size in the file; the first must size
        // the buffer before the decode.
        unpacked.resize(h.memSz);
        zstd_decompress(unpacked.data(), unpacked.size(), data, h.packedSz);
        data = unpacked.data();
      }
      bool dxt = h.d3dFormat == DDSX_FMT_DXT5;
      GLuint t = 0;
      glGenTextures(1, &t);
      glBindTexture(GL_TEXTURE_2D, t);
      glTexStorage2D(GL_TEXTURE_2D, h.levels, dxt ? DXT5 : GL_RGBA8, h.w, h.h);
      for (int l = 0; l < h.levels; l++)
      {
        // One side serves as width and height because the images are square: 512 at level 3 gives
        // 64.
        int s = h.w >> l ? h.w >> l : 1;
        uint32_t sz = h.getLevelSize(l);
        if (dxt)
          glCompressedTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, s, s, DXT5, GLsizei(sz), data);
        else
          glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, s, s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, data);
        // The levels lie back to back, largest first, so each level's byte size leads to the next
        // one.
        data += sz;
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, h.levels - 1);
      made.push_back(t);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();
  });
  glDeleteTextures(GLsizei(made.size()), made.data());
  return ms;
}

// The kernels' chain of a w x w image in buf (in place), with the filter's halving rule.
void kernel_chain(uint8_t *buf, int w, int h, int levels, bool kaiser, const float *c, uint8_t *scratch,
  void (*level_done)(int l, int w, int h, const uint8_t *img))
{
  for (int l = 0; l < levels; l++)
  {
    // The level must be handed over before the halving below, which overwrites buf with the next
    // level.
    if (level_done)
      level_done(l, w, h, buf);
    if (l + 1 == levels)
      break;
    int nw = w / 2 ? w / 2 : 1, nh = h / 2 ? h / 2 : 1;
    // An image one pixel wide or high is averaged along its only line: 8x1 gives 4 + 0 = 4 pixels.
    // A square chain never comes here, as it stops at 1x1.
    if (kaiser ? (w / 2 == 0 || h <= 1) : (w < 2 || h < 2))
      downsample_line_rgba8(buf, buf, w / 2 + h / 2);
    else if (kaiser && (w > 17 || h > 17))
      downsample_kaiser_rgba8(nw, nh, buf, buf, c, scratch);
    else if (!kaiser && w > 3 && (w / 2) % 2 == 0)
      downsample_box_rgba8_pairs(buf, buf, nw, nh);
    else
      downsample_box_rgba8(buf, buf, nw, nh);
    w = nw, h = nh;
  }
}

// Expects the target texture bound with its storage made. GL has read the pixels by the time the
// call returns, so kernel_chain may overwrite them at once.
void upload_level(int l, int w, int h, const uint8_t *img)
{
  glTexSubImage2D(GL_TEXTURE_2D, l, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, img);
}
} // namespace

int main()
{
  if (!vxtest::start_test_video("video{resolution:t=\"256x256\"} openGL{max_genmip_tex_sz:i=2048}", "ddsx bench"))
  {
    fprintf(stderr, "video start failed: %s\n", d3d::get_last_error());
    return 1;
  }
  bench::Goals goals;

  FileSet files = write_files();
  // Both functions return their own measured time, which keeps the release of the textures out of
  // the figures.
  bench::Pair p = bench::compare_self_timed(
    9, bench::Order::ALTERNATE, [&] { return ours_load_all(files); }, [&] { return bare_load_all(files); }, 2);
  char loadWhat[128];
  snprintf(loadWhat, sizeof(loadWhat), "load %d DDSx files (64-512 px, A8R8G8B8 and DXT5, stored and zstd)", FILE_COUNT);
  goals.ratio(loadWhat, "driver", "fread+zstd+bare GL", p, 0.8);
  bench::Goals::spread("driver", "fread+zstd+bare GL", p);

  // The two values belong together: 2048 is 2 to the 11th and has 12 levels, 256 is 2 to the 8th
  // and has 9. Change one only with the other.
  const int S = bench::full_or(2048, 256), L = bench::full_or(12, 9); // every level down to 1x1
  std::vector<uint8_t> px = image(S, S, 7);
  std::vector<uint8_t> work(px.size());
  // Sized for the first halving, the largest output of the chain. The same scratch serves every
  // smaller level and is freed once after both filters.
  uint8_t *scratch = alloc_kaiser_scratch_rgba8(S / 2, S / 2);
  for (bool kaiser : {false, true})
  {
    DdsxMakeOptions o;
    o.w = o.h = S;
    o.levels = L;
    o.flags = DDSX_GAMMA1 | (kaiser ? DDSX_GENMIP_KAISER : DDSX_GENMIP_BOX);
    std::vector<uint8_t> file;
    std::string err;
    ddsx_write(o, ddsx_genmip_payload(px, kaiser), file, err);
    float c[KAISER_TAPS];
    kaiser_sinc_coefficients(c, 4.f, 1.f);
    auto ours = [&] {
      BaseTexture *t = nullptr;
      double ms = bench::time_ms([&] {
        InPlaceMemLoadCB crd(file.data(), int(file.size()));
        t = d3d::create_ddsx_tex(crd, 0, 0, 0, "genmip", nullptr);
        glFinish();
      });
      // A failed load counts as 1e9 ms, so it cannot meet the goal.
      if (!t)
        return 1e9;
      t->destroy();
      return ms;
    };
    auto bare = [&] {
      GLuint t = 0;
      double ms = bench::time_ms([&] {
        // kernel_chain destroys its input, so each round starts from a fresh copy; the copy is
        // part of the bare side's time.
        memcpy(work.data(), px.data(), px.size());
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexStorage2D(GL_TEXTURE_2D, L, GL_RGBA8, S, S);
        kernel_chain(work.data(), S, S, L, kaiser, c, scratch, upload_level);
        glFinish();
      });
      glDeleteTextures(1, &t);
      return ms;
    };
    char what[128];
    snprintf(what, sizeof(what), "mip generation %dx%d RGBA, %s, uploaded", S, S, kaiser ? "Kaiser" : "box");
    bench::Pair g = bench::compare_self_timed(9, bench::Order::ALTERNATE, ours, bare, 2);
    goals.ratio(what, "DDSx loader", "kernels+bare GL", g, 0.8);
    bench::Goals::spread("DDSx loader", "kernels+bare GL", g);
    std::vector<double> alone;
    for (int i = 0; i < bench::rounds(7); i++)
      alone.push_back(bench::time_ms([&] {
        // The copy is timed here too, so this figure differs from the bare side by the GL work
        // alone.
        memcpy(work.data(), px.data(), px.size());
        kernel_chain(work.data(), S, S, L, kaiser, c, scratch, nullptr);
      }));
    printf("  (the kernels alone, no upload: median %.2f ms)\n", bench::median(alone));
  }
  free_kaiser_scratch(scratch);
  // rmdir removes only an empty directory, so the files have to go first.
  for (const std::string &path : files.paths)
    unlink(path.c_str());
  rmdir(files.dir.c_str());
  goals.summary();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
