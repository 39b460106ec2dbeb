// Texture creation on real offscreen GL: level counts, names, formats that are refused, render
// targets, images given at creation, size limits, storage and the GL errors creation causes.
#include <3d/vx_driverDesc.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glInfo.h>
#include <3d/vx_glRecorder.h>
#include <3d/vx_texMemHooks.h>
#include <util/vx_string.h>

#include "internal/glCore.h"
#include "internal/glTex.h"
#include "internal/pixelFormats.h"
#include "texTestUtil.h"

#include <string.h>
#include <string>

using textest::gl;
using textest::TexPtr;

const auto *const env = testing::AddGlobalTestEnvironment(new textest::GlEnv);

TEST(TexCreate, LevelCounts)
{
  struct Case
  {
    // The same numbers are what restype() returns, so the field serves both for choosing the call
    // and for checking the kind.
    int kind; // 0 tex, 1 cube, 2 vol, 3 arr
    int w, h;
    uint32_t flags;
    // A count of 0 asks for the full chain. 64x64 DXT1 gives 64, 32, 16, 8, 4: five levels. 64x16
    // in a plain format gives 64x16, 32x8, 16x4, 8x2, 4x1, also five, as the smaller side has
    // reached 1. The volume's depth of 4 does not shorten its chain: 16x16 still gives five.
    int levels, expected;
  } cases[] = {
    {0, 64, 64, TEXFMT_DXT1, 0, 5},     // block formats stop at 4x4
    {0, 64, 64, TEXFMT_A8R8G8B8, 0, 7}, // plain formats go down to 1x1
    {0, 64, 16, TEXFMT_A8R8G8B8, 0, 5}, // the smaller side ends the chain
    {0, 64, 64, TEXFMT_DXT5, 10, 5},    // explicit levels of a block format are limited
    {0, 256, 256, TEXFMT_DXT1, 10, 7},
    {0, 4, 4, TEXFMT_DXT1, 3, 1}, // too narrow for a second level
    {0, 64, 64, TEXFMT_A8R8G8B8, 3, 3},
    {0, 64, 32, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 0, 6}, // render targets: the whole chain
    {0, 64, 64, TEXFMT_DXT1 | TEXCF_RTARGET, 0, 1},     // ... but not for a format that is no target
    {1, 32, 32, TEXFMT_A8R8G8B8, 0, 6},
    {2, 16, 16, TEXFMT_L8, 0, 5},
    {3, 32, 8, TEXFMT_R32F, 0, 4},
  };
  for (const Case &c : cases)
  {
    BaseTexture *t = nullptr;
    switch (c.kind)
    {
      case 0: t = d3d::create_tex(nullptr, c.w, c.h, c.flags, c.levels, "t"); break;
      case 1: t = d3d::create_cubetex(c.w, c.flags, c.levels, "t"); break;
      case 2: t = d3d::create_voltex(c.w, c.h, 4, c.flags, c.levels, "t"); break;
      case 3: t = d3d::create_arrtex(c.w, c.h, 3, c.flags, c.levels, "t"); break;
    }
    // Creation is refused for this row, so it leaves the loop before the level count is looked at.
    if (c.flags == (TEXFMT_DXT1 | TEXCF_RTARGET))
    {
      EXPECT_EQ(t, nullptr) << "DXT1 is no render target";
      continue;
    }
    ASSERT_NE(t, nullptr) << c.w << "x" << c.h << " " << std::hex << c.flags << ": " << d3d::get_last_error();
    EXPECT_EQ(t->level_count(), c.expected) << c.kind << " " << c.w << "x" << c.h << " flags " << std::hex << c.flags;
    EXPECT_EQ(t->restype(), c.kind);
    t->destroy();
  }
}

TEST(TexCreate, NamesAreStoredWithinTheirField)
{
  // Repeats the alphabet, so the start and the tail of a long name differ: the last 126 characters
  // of a 203 character name begin at index 77, a 'z', where the name itself begins with 'a'.
  auto name_of = [](size_t len) {
    std::string s;
    for (size_t i = 0; i < len; i++)
      s += char('a' + i % 26);
    return s;
  };
  struct Case
  {
    size_t len;
    // Only "tail" changes what is expected; the other words merely describe the row. A name holds
    // 127 characters. Lengths 129 to 4095 in the table keep a '*' and their last 126, which again
    // makes 127. Lengths 128 and 5000 keep their first 127 instead.
    const char *kind;
  } cases[] = {{0, "empty"}, {5, "short"}, {127, "fits"}, {128, "truncated"}, {129, "tail"}, {203, "tail"}, {4095, "tail"},
    {5000, "truncated"}};
  for (const Case &c : cases)
  {
    std::string n = name_of(c.len);
    TexPtr t(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, n.c_str()));
    ASSERT_TRUE(t);
    std::string got = t->getTexName();
    if (!strcmp(c.kind, "tail"))
      EXPECT_EQ(got, "*" + n.substr(n.size() - 126)) << c.len;
    else
      EXPECT_EQ(got, n.substr(0, 127)) << c.len;
  }
  // A null name reads back as an empty string, not as null.
  TexPtr unnamed(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8, 1, nullptr));
  EXPECT_STREQ(unnamed->getTexName(), "");
}

TEST(TexCreate, FormatsWithoutStorageAreRefused)
{
  struct Case
  {
    uint32_t flags;
    // The log line prints the full flags in hex, eight digits with leading zeros; the error text
    // is matched as a part of the last error.
    const char *log, *error;
  } cases[] = {
    {0x1C000000, "tex format 1c000000 unsupported", "unknown format"},
    {0x1D000001, "tex format 1d000001 unsupported", "unknown format"},
    {0x20000000, "tex format 20000000 unsupported", "unknown format"}, // BC6H
    {0x27000000, "tex format 27000000 unsupported", "unknown format"}, // PVRTC
    {0x3F000000, "tex format 3f000000 unsupported", "unknown format"},
    {TEXFMT_V16U16, "tex format 0f000000 unsupported", "unknown format"}, // no GL format here
    {TEXFMT_A8, "tex format 11000000 unsupported", "unknown format"},
    {TEXFMT_BC7, "tex format 21000000 unsupported", "unknown format"},
  };
  for (const Case &c : cases)
  {
    drvtest::LogLines log;
    BaseTexture *t = d3d::create_tex(nullptr, 16, 16, c.flags, 1, "refused");
    EXPECT_EQ(t, nullptr) << std::hex << c.flags;
    EXPECT_TRUE(log.has(c.log)) << c.log;
    EXPECT_NE(strstr(d3d::get_last_error(), c.error), nullptr) << d3d::get_last_error();
    // The queries must agree with creation, so that a caller who asks first gets the same answer.
    EXPECT_FALSE(d3d::tex_format_supported(c.flags)) << std::hex << c.flags;
    EXPECT_EQ(d3d::tex_format_usage_bits(c.flags), 0u) << std::hex << c.flags;
    if (t)
      t->destroy();
  }
  EXPECT_EQ(drv3d_gl3::tex_list_count(), 0) << "failed creations leave nothing in the list";
}

TEST(TexCreate, EveryStorableFormatRoundTripsItsBytes)
{
  using namespace drv3d_gl3;
  int checked = 0;
  // The format code occupies the top byte of the creation flags, hence the shift by 24 below.
  for (uint32_t code = 0; code <= 0x25; code++)
  {
    uint32_t fmt = code << 24;
    const TexFormatDesc &d = get_tex_format_desc(tex_format_to_pixfmt(fmt));
    // Codes without a GL internal format cannot be created and are passed over.
    if (!d.internalFormat)
      continue;
    TexPtr t(d3d::create_tex(nullptr, 16, 16, fmt, 1, "fmt"));
    ASSERT_TRUE(t) << std::hex << code << ": " << d3d::get_last_error();
    // Bytes every format keeps as they are: floats and halves near 1, non-negative snorm values.
    std::vector<uint8_t> bytes = textest::pattern(size_t(d.levelSize(16, 16)), code);
    // In little-endian order the last byte of a value holds its sign and upper exponent bits. 0x3F
    // there keeps a float between 0.5 and 2, and 0x3C keeps a half between 1 and 1.25, so no NaN
    // or infinity arises that GL might alter. Clearing the top bit of a signed short keeps it
    // non-negative.
    for (size_t i = 0; i < bytes.size(); i++)
      if ((d.type == GL_FLOAT && d.format != GL_DEPTH_COMPONENT && i % 4 == 3) || (d.type == GL_HALF_FLOAT && i % 2))
        bytes[i] = d.type == GL_FLOAT ? 0x3F : 0x3C;
      else if (d.type == GL_SHORT && i % 2)
        bytes[i] &= 0x7F;
    // Depth values, 5-6-5 and packed floats may be stored another way; their size still counts.
    bool exact = !(d.flags & FMT_DEPTH) && d.pixfmt != PIXFMT_R5G6B5 && d.pixfmt != PIXFMT_R11G11B10F;
    void *p = nullptr;
    int stride = 0;
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE)) << std::hex << code;
    // The row pitch must match the table exactly, because the copy below writes the whole level in
    // one go.
    EXPECT_EQ(stride, d.rowPitch(16)) << d.name;
    memcpy(p, bytes.data(), bytes.size());
    EXPECT_TRUE(t->unlockimg()) << d.name << ": " << d3d::get_last_error();
    EXPECT_TRUE(gl(t.get())->isAllocated());
    // GL reads the level back into a buffer of the table's size: a wrong size overruns it.
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_READ)) << d.name << ": " << d3d::get_last_error();
    // Inexact formats still go through the read lock, the unlock and the GL error check; just the
    // byte comparison is left out.
    if (exact)
    {
      EXPECT_EQ(memcmp(p, bytes.data(), bytes.size()), 0) << d.name;
      checked++;
    }
    EXPECT_TRUE(t->unlockimg());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << d.name;
  }
  // Keeps the test from passing when the loop skips nearly everything.
  EXPECT_GE(checked, 25);
}

TEST(TexCreate, RenderTargetFormats)
{
  struct Case
  {
    uint32_t flags;
    const char *error; // null: created
    // Kept apart from creation because the two differ for DEPTH32: the texture is made, yet the
    // query answers no.
    bool supported;    // what the format query answers
  } cases[] = {
    {TEXFMT_L8 | TEXCF_RTARGET, nullptr, true},
    {TEXFMT_A8R8G8B8 | TEXCF_RTARGET, nullptr, true},
    {TEXFMT_R5G6B5 | TEXCF_RTARGET, nullptr, true},
    {TEXFMT_DEPTH24 | TEXCF_RTARGET, nullptr, true},
    {TEXFMT_DEPTH32 | TEXCF_RTARGET, nullptr, false}, // made, though not offered as a target
    {TEXFMT_A1R5G5B5 | TEXCF_RTARGET, "format PIXFMT_A1R5G5B5 is not renderable", false},
    {TEXFMT_DXT5 | TEXCF_RTARGET, "format PIXFMT_DXT5 is not renderable", false},
  };
  for (const Case &c : cases)
  {
    TexPtr t(d3d::create_tex(nullptr, 32, 16, c.flags, 1, "rt"));
    if (c.error)
    {
      EXPECT_FALSE(t) << c.error;
      EXPECT_NE(strstr(d3d::get_last_error(), c.error), nullptr) << d3d::get_last_error();
      EXPECT_FALSE(d3d::tex_format_supported(c.flags));
      continue;
    }
    ASSERT_TRUE(t) << std::hex << c.flags << ": " << d3d::get_last_error();
    EXPECT_EQ(d3d::tex_format_supported(c.flags), c.supported) << std::hex << c.flags;
    drv3d_gl3::BaseTex *b = gl(t.get());
    EXPECT_TRUE(b->isAllocated()) << "render targets get storage at creation";
    EXPECT_TRUE(b->isRenderTarget());
    // The comparison works by code order: both depth formats of the table lie at or above DEPTH24
    // and the colour formats below. DEPTH24 is also the one expected to carry stencil, while
    // DEPTH32 is depth alone.
    bool depth = (c.flags & TEXFMT_MASK) >= TEXFMT_DEPTH24;
    EXPECT_EQ((b->descFlags & drv3d_gl3::DESC_DEPTH) != 0, depth);
    EXPECT_EQ((b->descFlags & drv3d_gl3::DESC_STENCIL) != 0, (c.flags & TEXFMT_MASK) == TEXFMT_DEPTH24);
    // Asking GL for the width proves that level 0 exists there, and not just in the driver's own
    // fields.
    GLint w = 0;
    glBindTexture(GL_TEXTURE_2D, b->glName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(w, 32);
  }
}

TEST(TexCreate, ImageAtCreation)
{
  // 4x2 A8R8G8B8 pixels, stored blue, green, red, alpha.
  struct Image
  {
    uint16_t w, h;
    uint8_t px[4 * 2 * 4];
  } img = {4, 2, {}};
  for (int i = 0; i < 32; i++)
    img.px[i] = uint8_t(i * 7 + 3);
  {
    TexPtr t(d3d::create_tex(&img, 0, 0, TEXFMT_A8R8G8B8, 1, "img")); // the image's size
    ASSERT_TRUE(t) << d3d::get_last_error();
    TextureInfo info;
    ASSERT_TRUE(t->getinfo(info, 0));
    EXPECT_EQ(info.w, 4);
    EXPECT_EQ(info.h, 2);
    std::vector<uint8_t> got = textest::read_image(t.get(), GL_TEXTURE_2D, 0);
    EXPECT_EQ(got, std::vector<uint8_t>(img.px, img.px + 32));
  }
  {
    TexPtr t(d3d::create_tex(&img, 4, 2, TEXFMT_A8R8G8B8, 0, "img chain"));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->level_count(), 2); // 4x2 and 2x1: both sides above 1 give one more level
    // Level 1 is 2x1 at 4 bytes, 8 bytes in all. The image supplies level 0 alone.
    EXPECT_EQ(textest::read_image(t.get(), GL_TEXTURE_2D, 1).size(), 2u * 1 * 4) << "mips are generated";
  }
  drvtest::LogLines log;
  TexPtr t(d3d::create_tex(&img, 8, 8, TEXFMT_A8R8G8B8, 1, "other size"));
  ASSERT_TRUE(t);
  EXPECT_TRUE(log.has("create_tex: image size differs from texture size (4x2 != 8x8)"));
  EXPECT_FALSE(gl(t.get())->isAllocated()) << "the image is ignored: the texture is created empty";
}

TEST(TexCreate, SizeIsClampedToTheLimit)
{
  int max = gl_info.maxTextureSize;
  ASSERT_GT(max, 0);
  drvtest::LogLines log;
  // The width sits exactly at the limit and must stay, while the height is twice the limit and is
  // cut to it.
  TexPtr t(d3d::create_tex(nullptr, max, max * 2, TEXFMT_A8R8G8B8, 1, "big")); // no storage yet: cheap
  ASSERT_TRUE(t);
  TextureInfo info;
  t->getinfo(info, 0);
  EXPECT_EQ(info.w, max);
  EXPECT_EQ(info.h, max);
  int lines = 0;
  for (auto &l : log.all())
    lines += l.find("texture size changed, as it was bigger, than maximum tex size") != std::string::npos;
  // A single message is expected for the whole creation.
  EXPECT_EQ(lines, 1);
}

TEST(TexCreate, SrgbReadUsesTheSrgbFormatOnlyWhenAllowed)
{
  // The switch is global, so the value found here is put back at the end.
  bool was = d3d::get_srgb_rw_enabled();
  for (bool on : {true, false})
  {
    // Set before the texture is made and gets its storage, since the internal format is chosen on
    // the way there.
    d3d::set_srgb_rw_enabled(on);
    TexPtr t(d3d::create_tex(nullptr, 8, 8, TEXFMT_A8R8G8B8 | TEXCF_SRGBREAD, 1, "srgb"));
    ASSERT_TRUE(t);
    void *p;
    int stride;
    // Without an upload the level would not exist in GL and would have no internal format to ask
    // for.
    ASSERT_TRUE(t->lockimg(&p, stride, 0, TEXLOCK_WRITE));
    memset(p, 0x80, 8 * 8 * 4);
    ASSERT_TRUE(t->unlockimg());
    GLint ifmt = 0;
    glBindTexture(GL_TEXTURE_2D, gl(t.get())->glName);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &ifmt);
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(ifmt, on ? GL_SRGB8_ALPHA8 : GL_RGBA8);
    // 0x180 covers the sRGB usage bits, which follow the switch and not any particular texture.
    EXPECT_EQ((d3d::tex_format_usage_bits(TEXFMT_A8R8G8B8) & 0x180) != 0, on);
  }
  d3d::set_srgb_rw_enabled(was);
}

TEST(TexCreate, SizesInfoAndTheList)
{
  // Counts are compared with this starting value, so textures already in the list do no harm.
  int before = drv3d_gl3::tex_list_count();
  TexPtr a(d3d::create_tex(nullptr, 64, 32, TEXFMT_A8R8G8B8, 3, "a"));
  TexPtr c(d3d::create_cubetex(16, TEXFMT_DXT1, 0, "c"));
  TexPtr v(d3d::create_voltex(8, 8, 4, TEXFMT_L8, 0, "v"));
  TexPtr r(d3d::create_arrtex(8, 4, 5, TEXFMT_R8G8, 2, "r"));
  EXPECT_EQ(drv3d_gl3::tex_list_count(), before + 4);
  // Three levels: (2048 + 512 + 128) * 4 = 10752 bytes.
  EXPECT_EQ(a->ressize(), (64 * 32 + 32 * 16 + 16 * 8) * 4);
  // The faces are counted too: 6 * (128 + 32 + 8) = 1008 bytes.
  EXPECT_EQ(c->ressize(), 6 * (16 * 8 + 4 * 8 + 1 * 8)); // 16, 8, 4: 4x4 blocks of 8 bytes
  // For the size, depth does shrink with the level, 4, 2, 1, 1: 256 + 32 + 4 + 1 = 293 bytes. The
  // info call below still reports the full depth.
  EXPECT_EQ(v->ressize(), 8 * 8 * 4 + 4 * 4 * 2 + 2 * 2 * 1 + 1 * 1 * 1);
  // Layers do not shrink with the level: (32 + 8) texels of 2 bytes in 5 layers make 400 bytes.
  EXPECT_EQ(r->ressize(), (8 * 4 + 4 * 2) * 2 * 5);
  TextureInfo info;
  EXPECT_TRUE(c->getinfoCube(info, 1));
  EXPECT_EQ(info.w, 8);
  EXPECT_TRUE(v->getinfoBox(info, 2));
  EXPECT_EQ(info.w, 2);
  EXPECT_EQ(info.d, 4) << "depth is not reduced by the level";
  EXPECT_EQ(info.cflg, TEXFMT_L8);
  EXPECT_FALSE(c->getinfo(info, 0)) << "each kind answers its own info call";
  // Leaves out level 0, so of 10752 bytes 2560 remain.
  EXPECT_EQ(drv3d_gl3::levels_size_from(gl(a.get()), 1), (32 * 16 + 16 * 8) * 4);
  EXPECT_EQ(a->getTexBase(), a.get());
}

TEST(TexCreate, CreationReportsTheGlErrorItCaused)
{
  vxgl::GlRecorder rec;
  // GL refuses the storage of a render target (out of memory, say): creation fails with it.
  bool refuse = false;
  rec.answer("glTexImage2D", [&](vxgl::GlCall &) {
    refuse = true;
    return 0;
  });
  rec.answer("glGetError", [&](vxgl::GlCall &) -> uint64_t {
    if (refuse)
    {
      refuse = false;
      return GL_OUT_OF_MEMORY;
    }
    return GL_NO_ERROR;
  });
  int before = drv3d_gl3::tex_list_count();
  // It has to be a render target: those get storage at creation, while a plain empty texture would
  // not reach glTexImage2D here.
  BaseTexture *t = d3d::create_tex(nullptr, 32, 32, TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 1, "oom");
  EXPECT_EQ(t, nullptr);
  EXPECT_NE(strstr(d3d::get_last_error(), "allocate_tex_space: tex=oom"), nullptr) << d3d::get_last_error();
  // 0x505 is GL_OUT_OF_MEMORY, the value answered above.
  EXPECT_NE(strstr(d3d::get_last_error(), "code 0x505"), nullptr) << d3d::get_last_error();
  EXPECT_EQ(drv3d_gl3::tex_list_count(), before);
  EXPECT_EQ(rec.count("glDeleteTextures"), 1u) << "the GL name is given back";
}

TEST(TexCreate, MemoryReport)
{
  // Two textures alike in name, size and format, so that the report can join them into a single
  // "2x" line.
  TexPtr a(d3d::create_tex(nullptr, 64, 64, TEXFMT_A8R8G8B8, 1, "same"));
  TexPtr b(d3d::create_tex(nullptr, 64, 64, TEXFMT_A8R8G8B8, 1, "same"));
  TexPtr c(d3d::create_cubetex(32, TEXFMT_DXT5, 1, "cube"));
  int count = 0;
  uint64_t total = 0;
  String text;
  d3d::dump_tex_memory_stats(&count, &total, &text);
  // The exact totals below need these three to be the only textures alive, so earlier tests must
  // have destroyed theirs.
  EXPECT_EQ(count, drv3d_gl3::tex_list_count());
  // Sizes count in whole pages. 64x64 at 4 bytes is 16 KB each. The DXT5 cube has 8x8 blocks of 16
  // bytes on 6 faces, 6144 bytes, and counts as 8 KB: 40960 bytes in all.
  EXPECT_EQ(total, uint64_t(16 + 16 + 8) * 1024); // the cube's 6 KB take two 4 KB pages
  std::string s = text.str();
  // Depends on the driver's own buffers, so the expected text is built from the value read here.
  int buffers = drv3d_gl::get_buffers_memory(); // the driver's immediate buffers at least
  EXPECT_GT(buffers, 0);
  // Megabytes come from integer division, so 40 KB prints as 0M and the exact byte count follows
  // in brackets.
  std::string head =
    "TOTAL: " + std::to_string((int64_t(total) + buffers) / 1048576) + "M\n3 textures: 0M (40960), 2d: 0M (32768), " +
    "cube: 0M (8192), vol: 0M (0), arr 0M (0)\nsysmem for diffTex: 0M\nvb/ib " + std::to_string(buffers / 1048576) + "M\n\n";
  EXPECT_EQ(s.substr(0, head.size()), head);
  // The size shown is that of one texture, 16K, not the sum of the two joined ones.
  EXPECT_NE(s.find("2x   16K q1  2d    64x64  x  1,  1, PIXFMT_A8R8G8B8 - 'same' LFU="), std::string::npos) << s;
  EXPECT_NE(s.find("\n    8K q1 cube   32x32  x  6,  1, PIXFMT_DXT5 - 'cube' LFU="), std::string::npos) << s;
  EXPECT_LT(s.find("'same'"), s.find("'cube'")) << "largest first";
}

TEST(TexCreate, ObjectsForTheLoaders)
{
  int before = drv3d_gl3::tex_list_count();
  for (int kind : {RES3D_TEX, RES3D_CUBETEX, RES3D_VOLTEX, RES3D_ARRTEX})
  {
    // Makes the object and enters it in the list, but creates no GL texture: the name stays 0 for
    // a loader to fill in.
    drv3d_gl3::TexBase *t = drv3d_gl3::new_tex_object(kind, "loaded later");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->restype(), kind);
    EXPECT_EQ(drv3d_gl3::tex_list_count(), before + 1);
    EXPECT_EQ(t->res.flags, 0xFF11);
    EXPECT_EQ(t->getTID(), -1);
    EXPECT_STREQ(t->getTexName(), "loaded later");
    EXPECT_EQ(t->glName, 0u);
    EXPECT_EQ(t->lockedLevel, -1);
    t->destroy();
  }
  // A buffer kind is no texture, so it gives null and adds nothing to the list.
  EXPECT_EQ(drv3d_gl3::new_tex_object(RES3D_VBUF, "x"), nullptr);
  EXPECT_EQ(drv3d_gl3::tex_list_count(), before);
}

TEST(TexCreate, FormatsComeFromThePixelFormatTableAndItsFramebufferCheck)
{
  using namespace drv3d_gl3;
  // Every format of a code: the GL formats, sizes and flags of the driver's pixel format table.
  for (uint32_t code = 0; code <= 0x25; code++)
  {
    drvtest::LogLines quiet; // refused codes log
    uint32_t pixfmt = tex_format_to_pixfmt(code << 24);
    // Codes the driver does not know have no row in either table to compare.
    if (pixfmt == PIXFMT_UNKNOWN)
      continue;
    const TexFormatDesc &t = get_tex_format_desc(pixfmt);
    const drv3d_gl::PixelFormatDesc &p = drv3d_gl::get_format_desc(pixfmt);
    EXPECT_EQ(t.internalFormat, p.internalFormat) << t.name;
    EXPECT_EQ(t.srgbInternalFormat, p.srgbInternalFormat) << t.name;
    // A zero render-target format in the driver's table means the plain internal format serves for
    // targets too.
    EXPECT_EQ(t.rtInternalFormat, p.rtInternalFormat ? p.rtInternalFormat : p.internalFormat) << t.name;
    EXPECT_EQ(t.format, p.format) << t.name;
    EXPECT_EQ(t.type, p.type) << t.name;
    EXPECT_EQ(t.flags, p.flags) << t.name;
    EXPECT_EQ(t.blockW, p.blockW) << t.name;
    EXPECT_EQ(t.blockBytes, p.blockBytes) << t.name;
    // D32FS8's GL pixel type takes 8 bytes, whatever the table lists.
    EXPECT_EQ(t.bytesPerPixel, pixfmt == PIXFMT_D32FS8 ? 8 : p.bytes) << t.name;
  }
  // A format that the framebuffer check refuses is no render target for the texture layer.
  {
    vxgl::GlRecorder rec;
    // The framebuffer check does not say which format it is about, so the upload hook remembers
    // the last internal format, argument 2 of glTexImage2D. The status hook then refuses GL_RGBA16
    // and accepts the rest.
    GLenum last_internal = 0;
    rec.answer("glTexImage2D", [&](vxgl::GlCall &c) {
      last_internal = GLenum(c.i(2));
      return uint64_t(0);
    });
    rec.answer("glCheckFramebufferStatus", [&](vxgl::GlCall &) {
      return uint64_t(last_internal == GL_RGBA16 ? GL_FRAMEBUFFER_UNSUPPORTED : GL_FRAMEBUFFER_COMPLETE);
    });
    drvtest::LogLines quiet; // the check logs the refusal
    // Rebuilds the driver's table while the prepared answers are in force; the recorder must live
    // until this is done.
    ASSERT_TRUE(drv3d_gl::init_format_table());
  }
  // The texture layer keeps its own copy of the formats, so it learns of the rebuilt table through
  // this call. The order is always table first, then sync.
  sync_tex_formats();
  EXPECT_FALSE(d3d::tex_format_supported(TEXFMT_A16B16G16R16 | TEXCF_RTARGET));
  // The refusal concerns rendering alone: the same format without the target flag stays available.
  EXPECT_TRUE(d3d::tex_format_supported(TEXFMT_A16B16G16R16));
  // Real GL again for whatever runs next.
  ASSERT_TRUE(drv3d_gl::init_format_table());
  sync_tex_formats();
  EXPECT_TRUE(d3d::tex_format_supported(TEXFMT_A16B16G16R16 | TEXCF_RTARGET));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(TexCreate, FormatQueries)
{
  // The setter returns the previous value, which is put back near the end. Switched off here, so
  // the table's usage values hold no sRGB bits.
  bool was = d3d::set_srgb_rw_enabled(false);
  struct Case
  {
    uint32_t fmt;
    // Usage describes the format whatever the flags say: DXT5 gives 0x71 with or without the
    // target flag, while the support answer turns to no. The integer format's 0x6D is 0x7D without
    // the filtering bit, 0x10.
    unsigned usage;
    bool tex, vol;
  } cases[] = {
    {TEXFMT_A8R8G8B8, 0x7D, true, true},
    {TEXFMT_A8R8G8B8 | TEXCF_RTARGET, 0x7D, true, true},
    {TEXFMT_DEPTH24, 0x7F, true, true},
    {TEXFMT_DXT5, 0x71, true, false}, // no block volumes without GL_NV_texture_compression_vtc
    {TEXFMT_DXT5 | TEXCF_RTARGET, 0x71, false, false},
    {TEXFMT_ATI1N, 0x51, true, false},
    {TEXFMT_A16B16G16R16UI, 0x6D, true, true}, // not filterable
    {TEXFMT_A1R5G5B5 | TEXCF_RTARGET, 0x71, false, false},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(d3d::tex_format_usage_bits(c.fmt), c.usage) << std::hex << c.fmt;
    EXPECT_EQ(d3d::tex_format_supported(c.fmt), c.tex) << std::hex << c.fmt;
    // In this table cube support matches that of plain textures; volumes have a column of their
    // own because block formats differ there.
    EXPECT_EQ(d3d::cube_format_supported(c.fmt), c.tex) << std::hex << c.fmt;
    EXPECT_EQ(d3d::vol_format_supported(c.fmt), c.vol) << std::hex << c.fmt;
  }
  d3d::set_srgb_rw_enabled(true);
  // With the switch on, a format that has an sRGB form gains those bits: 0x71 becomes 0x1F1.
  EXPECT_EQ(d3d::tex_format_usage_bits(TEXFMT_DXT1), 0x71u | 0x180u);
  EXPECT_EQ(d3d::tex_format_usage_bits(TEXFMT_L8), 0x7Du) << "no sRGB form: no sRGB bits";
  d3d::set_srgb_rw_enabled(was);
  // The match looks at the format code and ignores creation flags.
  EXPECT_TRUE(d3d::tex_formats_match(TEXFMT_DXT5, TEXFMT_DXT5 | TEXCF_SRGBREAD | TEXCF_RTARGET));
  EXPECT_FALSE(d3d::tex_formats_match(TEXFMT_DXT1, TEXFMT_DXT5));
  EXPECT_TRUE(d3d::vol_formats_match(TEXFMT_R8G8, TEXFMT_R8G8));
  EXPECT_EQ(drv3d_gl3::get_gl_internal_format(TEXFMT_R32F), GLenum(GL_R32F));
  // An unknown format gives 0, which is not a GL format, so callers can test for it.
  EXPECT_EQ(drv3d_gl3::get_gl_internal_format(0x1C000000), 0u);
}
