// Texture data transfer on real offscreen GL: locks of every level of 2D, cube and volume
// textures checked against GL's own read-back, whole-chain and deferred locks, render-target
// read-back, and region copies between textures.
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_glRecorder.h>

#include "internal/glTexLinks.h"
#include "texTestUtil.h"

#include <string.h>

using textest::gl;
using textest::pattern;
using textest::read_image;
using textest::TexPtr;

// Registers the shared GL environment before main runs, since gtest takes environments at static
// initialization and sets them up ahead of the first test. The tests below then build their own
// textures, fill them through lock and unlock pairs or direct GL calls, and compare the result
// with GL's read-back of the same level. Some change process-wide state such as the extension
// flags, the bound render target or a texture unit, and put it back so that later tests don't
// inherit it. Where the route of a copy matters more than its pixels, a recorder counts the GL
// calls and can answer them with chosen results.
const auto *const env = testing::AddGlobalTestEnvironment(new textest::GlEnv);

namespace
{
// The list mixes four-byte, one-byte and float texels with 8-byte and 16-byte blocks, so that
// pitch and size rules are tried for both plain and compressed data.
struct FormatCase
{
  uint32_t fmt;
  const char *name;
} const formats[] = {
  {TEXFMT_A8R8G8B8, "A8R8G8B8"},
  {TEXFMT_L8, "L8"},
  {TEXFMT_R32F, "R32F"},
  {TEXFMT_DXT1, "DXT1"},
  {TEXFMT_DXT5, "DXT5"},
  {TEXFMT_ATI2N, "ATI2N"},
};

// Raw bytes that every format stores as given (float formats get finite values).
std::vector<uint8_t> level_data(uint32_t fmt, size_t n, uint32_t seed)
{
  std::vector<uint8_t> v = pattern(n, seed);
  // In a little-endian float, byte 3 holds the sign and the upper seven exponent bits. With 0x3F
  // there the sign is plus and the exponent field is 126 or 127, depending on the top bit of byte
  // 2, so values lie from 0.5 to just under 2. Unrestricted bytes could form NaNs, which need not
  // come back bit for bit.
  if (fmt == TEXFMT_R32F)
    for (size_t i = 3; i < n; i += 4)
      v[i] = 0x3F; // exponent of values near 1
  return v;
}

// Turns the context's direct image copies off (or on, where offered) for a scope.
struct ImageCopies
{
  // Read by the member initializer, which runs before the constructor body overwrites the flag.
  bool saved = gl_info.ext[GLEXT_ARB_COPY_IMAGE];
  // The flag can be taken away but not invented: on a context without image copies,
  // ImageCopies(true) leaves it off and the copy uses the other route.
  explicit ImageCopies(bool on) { gl_info.ext[GLEXT_ARB_COPY_IMAGE] = on && saved; }
  ~ImageCopies() { gl_info.ext[GLEXT_ARB_COPY_IMAGE] = saved; }
};
} // namespace

// Writes go through locks, and reading is checked twice: by GL directly and by a read lock. A
// failure of the first points to the upload, a failure of only the second to the lock's read path.
TEST(TexTransfer, EveryLevelRoundTripsThroughLocks)
{
  for (const FormatCase &f : formats)
  {
    TexPtr t(d3d::create_tex(nullptr, 32, 16, f.fmt, 0, f.name));
    ASSERT_TRUE(t) << d3d::get_last_error();
    drv3d_gl3::BaseTex *b = gl(t.get());
    std::vector<std::vector<uint8_t>> written;
    // The whole chain is written before anything is compared, so an upload that spills into
    // another level shows up as a mismatch there.
    for (int l = 0; l < t->level_count(); l++)
    {
      void *p = nullptr;
      int stride = 0;
      ASSERT_TRUE(t->lockimg(&p, stride, l, TEXLOCK_WRITE)) << f.name << " level " << l;
      EXPECT_EQ(stride, b->fmt().rowPitch(b->levelWidth(l)));
      // The seed depends on level and format, so two levels with swapped contents can't pass as
      // equal.
      written.push_back(level_data(f.fmt, size_t(b->levelSize(l)), l * 31 + f.fmt));
      memcpy(p, written.back().data(), written.back().size());
      ASSERT_TRUE(t->unlockimg()) << f.name << ": " << d3d::get_last_error();
    }
    for (int l = 0; l < t->level_count(); l++)
    {
      EXPECT_EQ(read_image(t.get(), GL_TEXTURE_2D, l), written[l]) << f.name << " level " << l;
      void *p = nullptr;
      int stride = 0;
      ASSERT_TRUE(t->lockimg(&p, stride, l, TEXLOCK_READ)) << f.name;
      EXPECT_EQ(memcmp(p, written[l].data(), written[l].size()), 0) << f.name << " read lock of level " << l;
      ASSERT_TRUE(t->unlockimg());
    }
    drvtest::LogLines log;
    // Each lock above was paired with one unlock, so one more must fail and leave its reason in
    // the last error.
    EXPECT_FALSE(t->unlockimg());
    EXPECT_NE(strstr(d3d::get_last_error(), "image not locked"), nullptr);
  }
}

TEST(TexTransfer, LevelsBeyondTheLastLockTheLast)
{
  TexPtr t(d3d::create_tex(nullptr, 64, 64, TEXFMT_DXT1, 0, "t"));
  // A block-compressed chain ends at one whole block: 64, 32, 16, 8, 4 gives five levels, with no
  // 2x2 or 1x1.
  ASSERT_EQ(t->level_count(), 5);
  void *p = nullptr;
  int stride = 0;
  // Level 20 is clamped to the last one, level 4, rather than refused. The stride and the
  // read-back of level 4 below both prove which level was locked.
  ASSERT_TRUE(t->lockimg(&p, stride, 20, TEXLOCK_WRITE));
  EXPECT_EQ(stride, 8); // one 4x4 block
  memset(p, 0x5A, 8);
  ASSERT_TRUE(t->unlockimg());
  EXPECT_EQ(read_image(t.get(), GL_TEXTURE_2D, 4), std::vector<uint8_t>(8, 0x5A));
}

// Four ways of filling the same five-level chain (16, 8, 4, 2, 1). They differ in when the data is
// uploaded, whether the lock buffer survives, and whether GL's generated mips replace the ones
// supplied.
TEST(TexTransfer, WholeChainAndDeferredLocks)
{
  struct Case
  {
    const char *what;
    uint32_t cflags;
    bool regenerated; // level 1 comes from the mips GL made of level 0
  } cases[] = {
    {"whole chain", 0, false},
    {"whole chain kept with generated mips", TEXCF_GENERATEMIPS, false},
    {"deferred levels then whole chain", 0, false},
    {"write of level 0 with generated mips", TEXCF_GENERATEMIPS, true},
  };
  for (int ci = 0; ci < 4; ci++)
  {
    const Case &c = cases[ci];
    TexPtr t(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8 | c.cflags, 5, c.what));
    drv3d_gl3::BaseTex *b = gl(t.get());
    std::vector<uint8_t> chain = pattern(size_t(b->chainSize()), 77 + ci);
    void *p = nullptr;
    int stride = 0;
    if (ci == 0 || ci == 1)
    {
      // The kept variant is passed without TEXLOCK_WRITE and must upload the chain all the same,
      // as the comparison at the end shows.
      unsigned flags = ci == 0 ? TEXLOCK_WHOLE_CHAIN | TEXLOCK_WRITE : TEXLOCK_WHOLE_CHAIN_KEPT;
      ASSERT_TRUE(t->lockimg(&p, stride, 0, flags));
      memcpy(p, chain.data(), chain.size());
      ASSERT_TRUE(t->unlockimg()) << d3d::get_last_error();
      EXPECT_EQ(b->lockBuf != nullptr, ci == 1) << "only the kept lock keeps its buffer";
    }
    else if (ci == 2)
    {
      // Levels 0 to 3 only collect in the lock buffer here; the lock of level 4 below sends them.
      for (int l = 0; l < 4; l++)
      {
        ASSERT_TRUE(t->lockimg(&p, stride, l, TEXLOCK_DEFERRED | TEXLOCK_WRITE));
        // Deferred levels share one buffer laid out as the final chain. If a level lay elsewhere,
        // or the buffer were replaced between locks, the later whole-chain upload would send wrong
        // bytes.
        EXPECT_EQ((uint8_t *)p - b->lockBuf, b->chainOffset(l)) << "level " << l << " lies at its place in the chain";
        memcpy(p, chain.data() + b->chainOffset(l), size_t(b->levelSize(l)));
        ASSERT_TRUE(t->unlockimg());
        EXPECT_FALSE(b->isAllocated()) << "a deferred unlock uploads nothing";
      }
      // The whole-chain flag makes this unlock upload all five levels, although the pointer handed
      // out is that of level 4 and only that level is filled now.
      ASSERT_TRUE(t->lockimg(&p, stride, 4, TEXLOCK_WHOLE_CHAIN | TEXLOCK_WRITE));
      memcpy(p, chain.data() + b->chainOffset(4), size_t(b->levelSize(4)));
      ASSERT_TRUE(t->unlockimg());
    }
    else
    {
      // Level 0 goes last on purpose. Its upload makes GL rebuild levels 1 to 4, which overwrites
      // what was just written to them; in the opposite order the supplied mips would be the ones
      // left standing.
      for (int l = 4; l >= 0; l--)
      {
        ASSERT_TRUE(t->lockimg(&p, stride, l, TEXLOCK_WRITE));
        memcpy(p, chain.data() + b->chainOffset(l), size_t(b->levelSize(l)));
        ASSERT_TRUE(t->unlockimg());
      }
    }
    for (int l = 0; l < 5; l++)
    {
      std::vector<uint8_t> want(chain.begin() + b->chainOffset(l), chain.begin() + b->chainOffset(l) + b->levelSize(l));
      bool expect_equal = l == 0 || !c.regenerated;
      // For the regenerated case the smaller levels must differ from the supplied pattern, so a
      // match fails as well: it would mean that no mips were generated.
      EXPECT_EQ(read_image(t.get(), GL_TEXTURE_2D, l) == want, expect_equal) << c.what << " level " << l;
    }
  }
}

// Cube faces can be read through a lock but not written, so the test data has to be put in with
// plain GL calls.
TEST(TexTransfer, CubeFacesLockForReadingOnly)
{
  TexPtr t(d3d::create_cubetex(8, TEXFMT_A8R8G8B8, 0, "cube"));
  ASSERT_EQ(t->level_count(), 4);
  drv3d_gl3::BaseTex *b = gl(t.get());
  void *p = nullptr;
  int stride = 0;
  // Nothing uploaded yet: the face lock gives the texture storage and reads it.
  ASSERT_TRUE(t->lockimgFace(&p, stride, 0, 0, TEXLOCK_READ)) << d3d::get_last_error();
  ASSERT_TRUE(t->unlockimg());
  std::vector<std::vector<uint8_t>> faces;
  // glTexSubImage2D fills only storage that already exists, so this upload depends on the face
  // lock above having allocated it.
  glBindTexture(GL_TEXTURE_CUBE_MAP, b->glName);
  for (int f = 0; f < 6; f++)
    for (int l = 0; l < 4; l++)
    {
      // Faces are stored level by level in one flat list, so face f, level l is entry f * 4 + l;
      // face 2, level 1 is entry 9. The seeds f * 10 + l stay distinct because l is below 4.
      faces.push_back(pattern(size_t(b->levelSize(l)), f * 10 + l));
      int s = b->levelWidth(l);
      glTexSubImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, l, 0, 0, s, s, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
        faces.back().data());
    }
  glBindTexture(GL_TEXTURE_CUBE_MAP, 0);
  for (int f = 0; f < 6; f++)
    for (int l = 0; l < 4; l++)
    {
      ASSERT_TRUE(t->lockimgFace(&p, stride, f, l, TEXLOCK_READ)) << f << " " << l;
      EXPECT_EQ(stride, b->levelWidth(l) * 4);
      EXPECT_EQ(memcmp(p, faces[size_t(f * 4 + l)].data(), faces[size_t(f * 4 + l)].size()), 0)
        << "face " << f << " level " << l;
      ASSERT_TRUE(t->unlockimg());
    }
  // Flags of 0 count as a write request too, and adding the kept whole chain to a plain read is
  // enough to have it refused.
  for (unsigned flags : {TEXLOCK_WRITE, TEXLOCK_READWRITE, 0u, TEXLOCK_READ | TEXLOCK_WHOLE_CHAIN_KEPT})
  {
    EXPECT_FALSE(t->lockimgFace(&p, stride, 1, 0, flags)) << flags;
    EXPECT_NE(strstr(d3d::get_last_error(), "cannot lock cube tex image for write - n/a!"), nullptr);
  }
}

// The depth of 5 is odd, so halving has to round down (5, 2, 1) while width and height shrink at
// their own pace.
TEST(TexTransfer, VolumeLevelsRoundTripThroughBoxLocks)
{
  for (uint32_t fmt : {TEXFMT_A8R8G8B8, TEXFMT_L8})
  {
    TexPtr t(d3d::create_voltex(16, 8, 5, fmt, 0, "vol"));
    ASSERT_TRUE(t);
    drv3d_gl3::BaseTex *b = gl(t.get());
    std::vector<std::vector<uint8_t>> written;
    for (int l = 0; l < t->level_count(); l++)
    {
      void *p = nullptr;
      int row = 0, slice = 0;
      ASSERT_TRUE(t->lockbox(&p, row, slice, l, TEXLOCK_WRITE));
      EXPECT_EQ(row, b->fmt().rowPitch(b->levelWidth(l)));
      EXPECT_EQ(slice, b->levelSize(l));
      // For a volume, levelSize covers one slice, so the level's bytes are the slice pitch times
      // its depth. Level 0 in A8R8G8B8 has slices of 16 * 8 * 4 = 512 bytes, 2560 in all.
      written.push_back(pattern(size_t(slice) * size_t(b->levelDepth(l)), 1000 + l));
      memcpy(p, written.back().data(), written.back().size());
      ASSERT_TRUE(t->unlockbox()) << d3d::get_last_error();
    }
    for (int l = 0; l < t->level_count(); l++)
    {
      EXPECT_EQ(read_image(t.get(), GL_TEXTURE_3D, l), written[l]) << "level " << l;
      void *p = nullptr;
      int row = 0, slice = 0;
      ASSERT_TRUE(t->lockbox(&p, row, slice, l, TEXLOCK_READ));
      EXPECT_EQ(memcmp(p, written[l].data(), written[l].size()), 0) << "read lock of level " << l;
      ASSERT_TRUE(t->unlockbox());
    }
    // The whole chain in one box lock.
    void *p = nullptr;
    int row = 0, slice = 0;
    // This pattern differs from the per-level ones, so levels left over from the box locks above
    // can't satisfy the comparison.
    std::vector<uint8_t> chain = pattern(size_t(b->chainSize()), 9);
    ASSERT_TRUE(t->lockbox(&p, row, slice, 0, TEXLOCK_WHOLE_CHAIN | TEXLOCK_WRITE));
    memcpy(p, chain.data(), chain.size());
    ASSERT_TRUE(t->unlockbox());
    // chainLevelSize is used here because a level's share of the chain holds all its slices, where
    // levelSize would cut out just the first one.
    for (int l = 0; l < t->level_count(); l++)
      EXPECT_EQ(read_image(t.get(), GL_TEXTURE_3D, l),
        std::vector<uint8_t>(chain.begin() + b->chainOffset(l), chain.begin() + b->chainOffset(l) + b->chainLevelSize(l)));
    EXPECT_FALSE(t->unlockbox());
    EXPECT_NE(strstr(d3d::get_last_error(), "box is not locked"), nullptr);
  }
}

namespace
{
// A render target cleared to one colour (bound as colour target 0 while clearing).
void clear_target(BaseTexture *t, float r, float g, float b, float a)
{
  // The target stays bound on return: a caller that wants it unbound must restore the default
  // itself, and the bound-target test below relies on it. A failed ASSERT leaves only this helper,
  // not the calling test.
  ASSERT_TRUE(drv3d_gl3::rt_set_color_target(0, gl(t), 0, 0));
  // The new target has to be applied before glClear, which acts on whatever framebuffer GL has
  // bound at that moment.
  ASSERT_TRUE(drv3d_gl3::rt_apply());
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
}
} // namespace

TEST(TexTransfer, RenderTargetReadBack)
{
  TexPtr t(d3d::create_tex(nullptr, 16, 8, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "rt"));
  ASSERT_TRUE(t) << d3d::get_last_error();
  clear_target(t.get(), 1.f, 0.5f, 0.f, 1.f);
  // Here the texture is no longer a target when it is read; the next test covers reading one that
  // still is.
  drv3d_gl3::rt_set_default();
  drv3d_gl3::rt_apply();

  int stride = 0;
  ASSERT_TRUE(t->lockimg(nullptr, stride, 0, TEXLOCK_READ)); // starts the read-back
  void *p = nullptr;
  ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_READ)); // maps its result
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(stride, 16 * 4);
  const uint8_t *px = (const uint8_t *)p;
  // Bytes lie as B, G, R, A. The clear value 0.5 scales to 127.5, which may round to 127 or 128,
  // hence the tolerance on green only.
  for (int i = 0; i < 16 * 8; i++)
  {
    ASSERT_EQ(px[i * 4 + 0], 0) << i; // blue
    ASSERT_NEAR(px[i * 4 + 1], 128, 1) << i;
    ASSERT_EQ(px[i * 4 + 2], 255) << i;
    ASSERT_EQ(px[i * 4 + 3], 255) << i;
  }
  EXPECT_TRUE(t->unlockimg());
  // The first lock, with a null pointer, takes no lock that must be released: two lockimg calls
  // are matched by a single successful unlock.
  EXPECT_FALSE(t->unlockimg());
  EXPECT_NE(strstr(d3d::get_last_error(), "image not locked"), nullptr);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TexTransfer, ReadBackOfTheBoundTargetLeavesItBound)
{
  TexPtr t(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "bound rt"));
  ASSERT_TRUE(t);
  clear_target(t.get(), 0.f, 1.f, 0.f, 1.f);
  GLint fbo_before = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo_before);
  // A texture target needs a framebuffer object of its own; 0 would be the default framebuffer and
  // make the comparison below meaningless.
  ASSERT_NE(fbo_before, 0);

  int stride = 0;
  // The read-back has to take its copy of the texels now, because the target is cleared to another
  // colour before the result is mapped.
  ASSERT_TRUE(t->lockimg(nullptr, stride, 0, TEXLOCK_READ));
  drv3d_gl3::RtState s;
  drv3d_gl3::rt_get_state(s);
  EXPECT_EQ(s.color0, gl(t.get())) << "the caller's colour target is put back";
  EXPECT_EQ(drv3d_gl3::rt_find_color_target_index(gl(t.get()), 0), 0);
  GLint fbo = 0, attached = 0;
  // GL itself is asked as well as the driver's own state, so a restore that updated only one of
  // the two would be caught.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fbo);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
    &attached);
  EXPECT_EQ(fbo, fbo_before);
  EXPECT_EQ(GLuint(attached), gl(t.get())->glName);
  // Drawing goes on into it.
  glClearColor(0.f, 0.f, 1.f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  void *p = nullptr;
  ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_READ));
  // Byte 1 is green: 255 from the first clear, and it would be 0 had the read-back picked up the
  // later blue one.
  EXPECT_EQ(((const uint8_t *)p)[1], 255) << "the read-back holds the earlier green";
  ASSERT_TRUE(t->unlockimg());
  std::vector<uint8_t> now = read_image(t.get(), GL_TEXTURE_2D, 0);
  EXPECT_EQ(now[0], 255) << "the later clear reached the target";
  drv3d_gl3::rt_set_default();
  drv3d_gl3::rt_apply();
}

// The destination level is read before and after the copy. A texel inside the region must equal
// its source texel, one outside it must be unchanged.
TEST(TexTransfer, RegionCopiesTouchOnlyTheRegion)
{
  struct Case
  {
    const char *what;
    uint32_t srcFmt, dstFmt;
    int w, h, sx, sy, dx, dy, cw, ch, srcLevel, dstLevel;
  } cases[] = {
    {"A8R8G8B8 plain copy", TEXFMT_A8R8G8B8, TEXFMT_A8R8G8B8, 32, 32, 3, 5, 10, 7, 12, 9, 0, 0},
    {"A8R8G8B8 from level 1", TEXFMT_A8R8G8B8, TEXFMT_A8R8G8B8, 32, 32, 2, 4, 0, 16, 8, 6, 1, 0},
    {"L8 glyph-sized region", TEXFMT_L8, TEXFMT_L8, 64, 64, 13, 7, 30, 41, 11, 17, 0, 0},
    {"DXT5 through the pixel buffer", TEXFMT_DXT5, TEXFMT_DXT5, 32, 32, 8, 4, 16, 20, 12, 8, 0, 0},
    {"DXT1 at another level", TEXFMT_DXT1, TEXFMT_DXT1, 32, 32, 4, 0, 4, 8, 8, 4, 1, 1},
  };
  // Plain formats are copied directly where the context offers image copies, else through a
  // framebuffer: both ways give the same texels.
  for (bool image_copies : {true, false})
    for (const Case &c : cases)
    {
      // Set before the copy and undone at the end of each pass, so the flag is right again even if
      // an ASSERT leaves the test early.
      ImageCopies mode(image_copies);
      SCOPED_TRACE(image_copies ? "image copies offered" : "no image copies");
      TexPtr src(d3d::create_tex(nullptr, c.w, c.h, c.srcFmt, 3, "src"));
      TexPtr dst(d3d::create_tex(nullptr, c.w, c.h, c.dstFmt, 3, "dst"));
      drv3d_gl3::BaseTex *s = gl(src.get()), *d = gl(dst.get());
      for (BaseTexture *t : {src.get(), dst.get()})
        for (int l = 0; l < 3; l++)
        {
          void *p;
          int stride;
          ASSERT_TRUE(t->lockimg(&p, stride, l, TEXLOCK_WRITE));
          // Source and destination get different seeds, otherwise a copy that did nothing could go
          // unnoticed.
          std::vector<uint8_t> v = pattern(size_t(gl(t)->levelSize(l)), t == src.get() ? 5 + l : 50 + l);
          memcpy(p, v.data(), v.size());
          ASSERT_TRUE(t->unlockimg());
        }
      // Reading as RGBA gives four bytes per texel for compressed formats too, so one loop can
      // compare them all by texel.
      std::vector<uint8_t> src_level = textest::read_rgba(src.get(), GL_TEXTURE_2D, c.srcLevel);
      std::vector<uint8_t> before = textest::read_rgba(dst.get(), GL_TEXTURE_2D, c.dstLevel);
      ASSERT_TRUE(dst->updateSubRegion(src.get(), c.srcLevel, c.sx, c.sy, 0, c.cw, c.ch, 1, c.dstLevel, c.dx, c.dy, 0))
        << c.what << ": " << d3d::get_last_error();
      std::vector<uint8_t> after = textest::read_rgba(dst.get(), GL_TEXTURE_2D, c.dstLevel);
      // The row widths are kept apart since the levels may differ: copying from level 1 of a
      // 32-wide texture to level 0 means sw = 16 and dw = 32.
      int sw = s->levelWidth(c.srcLevel), dw = d->levelWidth(c.dstLevel), dh = d->levelHeight(c.dstLevel);
      int wrong_inside = 0, wrong_outside = 0;
      for (int y = 0; y < dh; y++)
        for (int x = 0; x < dw; x++)
        {
          bool inside = x >= c.dx && x < c.dx + c.cw && y >= c.dy && y < c.dy + c.ch;
          const uint8_t *got = &after[size_t(y * dw + x) * 4];
          // A destination texel maps back by removing the destination offset and adding the
          // source's. In the first case (12, 9) becomes (12 - 10 + 3, 9 - 7 + 5) = (5, 7), at byte
          // (7 * 32 + 5) * 4 = 916 of the source.
          const uint8_t *want =
            inside ? &src_level[size_t((y - c.dy + c.sy) * sw + (x - c.dx + c.sx)) * 4] : &before[size_t(y * dw + x) * 4];
          // Mismatches are counted and reported once per case, not once per texel.
          if (memcmp(got, want, 4))
            (inside ? wrong_inside : wrong_outside)++;
        }
      EXPECT_EQ(wrong_inside, 0) << c.what << ": texels of the region that are not the source's";
      EXPECT_EQ(wrong_outside, 0) << c.what << ": texels outside the region that changed";
    }
}

TEST(TexTransfer, UpdateCopiesTheWholeTexture)
{
  TexPtr src(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8, 1, "src"));
  TexPtr dst(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8, 1, "dst"));
  void *p;
  int stride;
  ASSERT_TRUE(src->lockimg(&p, stride, 0, TEXLOCK_WRITE));
  std::vector<uint8_t> v = pattern(16 * 16 * 4, 3);
  memcpy(p, v.data(), v.size());
  ASSERT_TRUE(src->unlockimg());
  EXPECT_TRUE(dst->update(src.get()));
  EXPECT_EQ(read_image(dst.get(), GL_TEXTURE_2D, 0), v);
  // A null source is refused and leaves the storage of the destination in place.
  EXPECT_FALSE(dst->update(nullptr));
  EXPECT_EQ(gl(dst.get())->isAllocated(), true);
}

TEST(TexTransfer, RegionsOutsideEitherTextureAreRefused)
{
  TexPtr src(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8, 1, "src"));
  TexPtr dst(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "dst"));
  TexPtr dxt(d3d::create_tex(nullptr, 16, 16, TEXFMT_DXT1, 1, "dxt"));
  struct Case
  {
    BaseTexture *from, *to;
    int sx, sy, w, h, dx, dy;
  } cases[] = {
    {src.get(), dst.get(), 0, 0, 9, 4, 0, 0},  // wider than the destination
    {src.get(), dst.get(), 12, 0, 8, 4, 0, 0}, // past the source's edge
    {src.get(), dst.get(), 0, 0, 4, 4, 6, 0}, {src.get(), dst.get(), -1, 0, 4, 4, 0, 0},
    {src.get(), dst.get(), 0, 0, 0, 4, 0, 0}, {dxt.get(), dxt.get(), 2, 0, 4, 4, 0, 0}, // not on a block edge
    {dxt.get(), src.get(), 0, 0, 4, 4, 0, 0},                                           // blocks into plain texels
  };
  // The sums decide most cases: 12 + 8 = 20 passes the source's 16, and 6 + 4 = 10 passes the
  // destination's 8. A negative offset and a zero width are refused as well. Block formats also
  // need offsets on multiples of 4, which x = 2 is not.
  for (const Case &c : cases)
  {
    EXPECT_FALSE(c.to->updateSubRegion(c.from, 0, c.sx, c.sy, 0, c.w, c.h, 1, 0, c.dx, c.dy, 0));
    EXPECT_NE(strstr(d3d::get_last_error(), "updateSubRegion: can't copy"), nullptr) << d3d::get_last_error();
  }
  // The refusals come without a GL error being left behind for later code to trip over.
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TexTransfer, TexelsOfAPlainTargetBecomeBlocks)
{
  // Each 16-byte texel of an A32B32G32R32UI target is one DXT5 block of the destination.
  TexPtr src(d3d::create_tex(nullptr, 4, 4, TEXFMT_A32B32G32R32UI | TEXCF_RTARGET, 1, "blocks"));
  ASSERT_TRUE(src) << d3d::get_last_error();
  TexPtr dst(d3d::create_tex(nullptr, 16, 16, TEXFMT_DXT5, 1, "dxt5"));
  std::vector<uint8_t> texels = pattern(4 * 4 * 16, 11);
  glBindTexture(GL_TEXTURE_2D, gl(src.get())->glName);
  // Integer textures accept only the _INTEGER pixel formats; plain GL_RGBA would be an invalid
  // operation.
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 4, 4, GL_RGBA_INTEGER, GL_UNSIGNED_INT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<uint8_t> zero(16 * 16, 0);
  void *p;
  int stride;
  ASSERT_TRUE(dst->lockimg(&p, stride, 0, TEXLOCK_WRITE));
  // 16x16 DXT5 is 4 * 4 blocks of 16 bytes, 256 in all. Zeroing them gives the blocks outside the
  // region a known value to keep.
  memset(p, 0, 256);
  ASSERT_TRUE(dst->unlockimg());
  // Texels (1, 1) to (2, 2) become the blocks at (4, 4) to (8, 8) of the destination.
  ASSERT_TRUE(dst->updateSubRegion(src.get(), 0, 1, 1, 0, 2, 2, 1, 0, 4, 4, 0)) << d3d::get_last_error();
  std::vector<uint8_t> blocks = read_image(dst.get(), GL_TEXTURE_2D, 0);
  for (int by = 0; by < 4; by++)
    for (int bx = 0; bx < 4; bx++)
    {
      bool inside = bx >= 1 && bx <= 2 && by >= 1 && by <= 2;
      // Source texels and destination blocks both form a 4x4 grid of 16-byte entries, and the
      // region starts at (1, 1) in each, so one index serves both. Block (2, 1) is entry 6, at
      // byte 96.
      const uint8_t *got = &blocks[size_t(by * 4 + bx) * 16];
      if (inside)
        EXPECT_EQ(memcmp(got, &texels[size_t(by * 4 + bx) * 16], 16), 0) << bx << "," << by;
      else
        EXPECT_EQ(memcmp(got, zero.data(), 16), 0) << bx << "," << by;
    }
}

// When the driver reports the framebuffer as unsupported, the copy must still succeed by way of
// the pixel buffer, and the failed route must not be probed again.
TEST(TexTransfer, AFailedFramebufferCopySwitchesToThePixelBufferForGood)
{
  // With image copies on offer this pair of same-format textures would not reach the framebuffer
  // route at all.
  ImageCopies none(false);
  TexPtr src(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "src"));
  TexPtr dst(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "dst"));
  for (BaseTexture *t : {src.get(), dst.get()})
  {
    void *p;
    int stride;
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
    memset(p, 1, 256);
    ASSERT_TRUE(t->unlockimg());
  }
  drvtest::LogLines log;
  {
    vxgl::GlRecorder rec;
    rec.answer("glCheckFramebufferStatus", [](vxgl::GlCall &) -> uint64_t { return GL_FRAMEBUFFER_UNSUPPORTED; });
    EXPECT_TRUE(dst->updateSubRegion(src.get(), 0, 0, 0, 0, 8, 8, 1, 0, 0, 0, 0));
    EXPECT_EQ(rec.count("glCopyTexSubImage2D"), 0u);
    EXPECT_EQ(rec.count("glGetTexImage"), 1u) << "the copy went through the pixel buffer";
    EXPECT_EQ(rec.count("glTexSubImage2D"), 1u);
    // Empties the recorded calls so that the counts below belong to the second copy alone.
    rec.clear();
    EXPECT_TRUE(dst->updateSubRegion(src.get(), 0, 0, 0, 0, 8, 8, 1, 0, 0, 0, 0));
    EXPECT_EQ(rec.count("glCheckFramebufferStatus"), 0u) << "the framebuffer copy is not tried again";
    static_cast<drv3d_gl3::Tex *>(gl(dst.get()))->pbo = 0; // a recorded name, never a real buffer
  }
  EXPECT_TRUE(log.has("glCopyTexSubImage2D/glBlitFramebuffer is not working correctly for 0x15 pixfmt"));
  // The chosen route is stored on the destination texture, which is how the second copy knew to
  // skip the framebuffer check.
  EXPECT_EQ(static_cast<drv3d_gl3::Tex *>(gl(dst.get()))->copyPath, 0x30);
}

namespace
{
// Context for the load callback. With fail set the data is still uploaded and only the result is
// negative, so the caller has to undo a load that has already touched its new GL texture.
struct QualityLoad
{
  std::vector<uint8_t> bytes;
  bool fail;
  GLuint loadedInto = 0;
};
bool load_level0(drv3d_gl3::BaseTex *dst, void *ctx)
{
  QualityLoad &q = *(QualityLoad *)ctx;
  // Noted before the upload so that the test can ask about this GL name even after a failed load.
  q.loadedInto = dst->glName;
  void *p;
  int stride;
  if (!dst->asTexture()->lockimg(&p, stride, 0, TEXLOCK_WRITE))
    return false;
  memcpy(p, q.bytes.data(), q.bytes.size());
  // The unlock comes first in the condition, so the lock is released even when the load is meant
  // to fail.
  return dst->asTexture()->unlockimg() && !q.fail;
}
} // namespace

TEST(TexTransfer, QualitySwitchesSwapOnlyWhatLoaded)
{
  TexPtr t(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, "streamed"));
  drv3d_gl3::BaseTex *b = gl(t.get());
  b->res.flags = 0x7F11; // streamed (no stub), target and current quality 1
  // This is the size that getQualitySizeKB(-2) must report once the switch to quality 0 has
  // succeeded.
  b->res.sizeKB[0] = 4;
  std::vector<uint8_t> first = pattern(256, 1), second = pattern(256, 2);
  void *p;
  int stride;
  ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
  memcpy(p, first.data(), 256);
  ASSERT_TRUE(t->unlockimg());
  // Binds the texture and sends it to GL, so that unit 0 holds the old GL name and the test can
  // see whether a switch makes the binding go out again.
  d3d::set_tex(STAGE_PS, 0, t.get());
  drv3d_gl3::apply_texture_bindings(-1);
  GLuint before = b->glName;

  QualityLoad failing{second, true};
  EXPECT_FALSE(drv3d_gl3::load_quality_into_new_texture(b, 0, load_level0, &failing));
  EXPECT_EQ(b->glName, before);
  EXPECT_EQ(t->getCurrentQuality(), 1) << "a failed switch leaves the quality where the texture is";
  EXPECT_EQ(read_image(t.get(), GL_TEXTURE_2D, 0), first);
  // glIsTexture is true only for names that exist, so false here shows that the half-made texture
  // was deleted and not leaked.
  EXPECT_FALSE(glIsTexture(failing.loadedInto)) << "the new GL texture is given back";

  QualityLoad working{second, false};
  EXPECT_TRUE(drv3d_gl3::load_quality_into_new_texture(b, 0, load_level0, &working));
  EXPECT_EQ(b->glName, working.loadedInto);
  EXPECT_EQ(t->getCurrentQuality(), 0);
  EXPECT_EQ(t->getQualitySizeKB(-2), 4);
  EXPECT_EQ(read_image(t.get(), GL_TEXTURE_2D, 0), second);
  EXPECT_FALSE(glIsTexture(before)) << "the old GL texture is deleted";
  // The unit that held the texture is sent again with the new GL texture.
  drv3d_gl3::apply_texture_bindings(-1);
  GLint active = 0, bound = 0;
  // GL_TEXTURE_BINDING_2D is answered for the active unit only, so unit 0 is made active for the
  // query and the former unit restored.
  glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glActiveTexture(GLenum(active));
  EXPECT_EQ(GLuint(bound), b->glName);
  d3d::set_tex(STAGE_PS, 0, nullptr);
}

// In this layout slices go in groups of four, and for each block position the blocks of the
// group's slices follow one another. The lock still hands out ordinary slice order, so the unlock
// has to reorder.
TEST(TexTransfer, BlockVolumesTakeTheVtcLayoutWhenOffered)
{
  // 8x4 DXT1: two blocks a slice; six slices make a group of four and a group of two.
  TexPtr t(d3d::create_voltex(8, 4, 6, TEXFMT_DXT1, 1, "vtc"));
  ASSERT_TRUE(t);
  bool had = gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC];
  // The extension is switched on whatever the context offers. That works because the upload is
  // answered by the recorder and its bytes are examined here.
  gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC] = true;
  std::vector<uint8_t> uploaded;
  {
    vxgl::GlRecorder rec;
    // Arguments 9 and 10 are the image size and the data pointer. The bytes are copied inside the
    // callback, since the pointer need not stay valid after the call.
    rec.answer("glCompressedTexSubImage3D", [&](vxgl::GlCall &c) -> uint64_t {
      const uint8_t *p = c.ptr<const uint8_t>(10);
      uploaded.assign(p, p + c.i(9));
      return 0;
    });
    void *p;
    int row, slice;
    ASSERT_TRUE(t->lockbox(&p, row, slice, 0, TEXLOCK_WRITE));
    EXPECT_EQ(slice, 16);
    uint8_t *blocks = (uint8_t *)p;
    // Each block is filled with its own label, slice in the high four bits and block in the low:
    // slice 3, block 1 is 0x31. The order of the labels in the upload then gives the order of the
    // blocks.
    for (int s = 0; s < 6; s++)
      for (int b = 0; b < 2; b++)
        memset(blocks + (s * 2 + b) * 8, (s << 4) | b, 8); // block b of slice s
    ASSERT_TRUE(t->unlockbox());
    static_cast<drv3d_gl3::BaseTex *>(gl(t.get()))->glName = 0; // a recorded name
  }
  // Restored after the recorder's scope, so later tests see what the context really offers.
  gl_info.ext[GLEXT_NV_TEXTURE_COMPRESSION_VTC] = had;
  // Six slices of 16 bytes make 96. The last group has just two slices and isn't padded to four,
  // which would have made 128.
  ASSERT_EQ(uploaded.size(), 96u) << "never more than the level's bytes";
  // Pairs of slice and block in upload order. Entries 0 to 7 are the full group; from entry 8, at
  // byte 64, the remaining slices 4 and 5 alternate in the same way.
  const int order[12][2] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 0}, {4, 1}, {5, 1}};
  for (int i = 0; i < 12; i++)
    EXPECT_EQ(uploaded[size_t(i) * 8], (order[i][0] << 4) | order[i][1]) << "block " << i;
}

// Direct image copies are taken only when both formats match and neither side is a render target;
// the call counts show which route was used.
TEST(TexTransfer, RegionsOfOneFormatAreCopiedWithoutAFramebuffer)
{
  if (!gl_info.ext[GLEXT_ARB_COPY_IMAGE])
    GTEST_SKIP() << "the context has no image copies";
  TexPtr src(d3d::create_tex(nullptr, 16, 16, TEXFMT_L8, 1, "src"));
  TexPtr dst(d3d::create_tex(nullptr, 32, 32, TEXFMT_L8, 1, "dst"));
  TexPtr rgba(d3d::create_tex(nullptr, 32, 32, TEXFMT_A8R8G8B8, 1, "rgba"));
  TexPtr rt(d3d::create_tex(nullptr, 16, 16, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "rt"));
  for (BaseTexture *t : {src.get(), dst.get(), rgba.get()})
  {
    void *p;
    int stride;
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
    memset(p, 7, size_t(gl(t)->levelSize(0)));
    ASSERT_TRUE(t->unlockimg());
  }
  auto *d = static_cast<drv3d_gl3::Tex *>(gl(dst.get()));
  {
    vxgl::GlRecorder rec;
    // Source x moves by 1 and destination x by 8 per pass, so the third call must read from (2, 0)
    // and write to (16, 3), as its recorded text confirms.
    for (int i = 0; i < 3; i++)
      EXPECT_TRUE(dst->updateSubRegion(src.get(), 0, i, 0, 0, 4, 5, 1, 0, 8 * i, 3, 0));
    EXPECT_EQ(rec.count("glCopyImageSubData"), 3u);
    EXPECT_EQ(rec.count("glFramebufferTexture2D"), 0u);
    EXPECT_EQ(rec.count("glCheckFramebufferStatus"), 0u);
    // Checking for errors can stall the driver, so a destination pays for it only on its first
    // image copy: one call before it to drop stale errors, one after to judge it.
    EXPECT_EQ(rec.count("glGetError"), 2u) << "the first copy is checked (and the errors cleared), the rest not";
    std::vector<vxgl::GlCall> c = rec.callsOf("glCopyImageSubData");
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[2].text(), "glCopyImageSubData(" + std::to_string(gl(src.get())->glName) + ", 3553, 0, 2, 0, 0, " +
                             std::to_string(d->glName) + ", 3553, 0, 16, 3, 0, 4, 5, 1)");
    rec.clear();
    // Another format, or a render target on either side, goes through the framebuffer.
    EXPECT_TRUE(dst->updateSubRegion(rgba.get(), 0, 0, 0, 0, 4, 4, 1, 0, 0, 0, 0));
    // Both formats match here, so it is the render target as source that rules out the image copy.
    EXPECT_TRUE(rgba->updateSubRegion(rt.get(), 0, 0, 0, 0, 4, 4, 1, 0, 0, 0, 0));
    EXPECT_EQ(rec.count("glCopyImageSubData"), 0u);
    EXPECT_EQ(rec.count("glCopyTexSubImage2D"), 2u);
  }
  // The framebuffer copy into this texture did not change its stored choice; a refusal would leave
  // 0x30, as the next test shows.
  EXPECT_EQ(d->imageCopyPath, 0x20);
}

TEST(TexTransfer, ARefusedImageCopyFallsBackToTheFramebufferForGood)
{
  if (!gl_info.ext[GLEXT_ARB_COPY_IMAGE])
    GTEST_SKIP() << "the context has no image copies";
  TexPtr src(d3d::create_tex(nullptr, 8, 8, TEXFMT_L8, 1, "src"));
  TexPtr dst(d3d::create_tex(nullptr, 8, 8, TEXFMT_L8, 1, "dst"));
  for (BaseTexture *t : {src.get(), dst.get()})
  {
    void *p;
    int stride;
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
    memset(p, 1, 64);
    ASSERT_TRUE(t->unlockimg());
  }
  vxgl::GlRecorder rec;
  // Plays GL's error state: set by the image copy and cleared by the first glGetError after it.
  bool refused = false;
  rec.answer("glCopyImageSubData", [&](vxgl::GlCall &) -> uint64_t {
    refused = true;
    return 0;
  });
  // Real GL also clears an error once it is read. Were this one to persist, the framebuffer copy
  // that follows could be taken for a failure too.
  rec.answer("glGetError", [&](vxgl::GlCall &) -> uint64_t {
    bool r = refused;
    refused = false;
    return r ? GL_INVALID_OPERATION : GL_NO_ERROR;
  });
  // The caller sees success, since the fallback happens within the same call.
  EXPECT_TRUE(dst->updateSubRegion(src.get(), 0, 0, 0, 0, 8, 8, 1, 0, 0, 0, 0));
  EXPECT_EQ(rec.count("glCopyImageSubData"), 1u);
  EXPECT_EQ(rec.count("glCopyTexSubImage2D"), 1u) << "the refused copy is made through the framebuffer";
  rec.clear();
  EXPECT_TRUE(dst->updateSubRegion(src.get(), 0, 0, 0, 0, 8, 8, 1, 0, 0, 0, 0));
  EXPECT_EQ(rec.count("glCopyImageSubData"), 0u) << "the image copy is not tried again";
  EXPECT_EQ(rec.count("glCopyTexSubImage2D"), 1u);
  // The refusal is remembered on the destination, which keeps the second copy from trying the
  // image route again.
  EXPECT_EQ(static_cast<drv3d_gl3::Tex *>(gl(dst.get()))->imageCopyPath, 0x30);
}
