// The pixel format table: entries, look-ups and names on real GL, and the framebuffer check's
// fallback branches through a recorder that refuses formats (Mesa accepts every one).
#include "internal/pixelFormats.h"
#include "stateTestUtil.h"

#include <map>
#include <set>

using namespace drvtest;
using namespace drv3d_gl;
using namespace drv3d_gl::pixfmt;

namespace
{
// The result is the number of log lines holding the text, not of its occurrences: the comparison
// with npos adds 1 or 0 per line, so a line that has the text twice still counts once.
int count_lines(LogLines &log, const std::string &part)
{
  int n = 0;
  for (const std::string &l : log.all())
    n += l.find(part) != std::string::npos;
  return n;
}
} // namespace

// Spot checks of chosen rows come first, then a pass over the whole table for what holds in every
// row.
TEST(PixelFormats, EntriesOfTheTable)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  ASSERT_TRUE(format_table_ready());
  struct Case
  {
    uint32_t code;
    // A compressed row has bytes 1 whatever its real density: DXT1 packs 16 pixels into 8 bytes,
    // half a byte each, so sizes have to come from the block fields. Uncompressed rows have zero
    // block fields. The bytes belong to the code, not to GL's storage: D15S1 has 2 although its
    // internal format is GL_DEPTH24_STENCIL8.
    int bytes, blockW, blockH, blockBytes;
    // Where srgb equals internal, as for ATI1N and G16R16, asking for sRGB changes nothing. The
    // BC7 row is a known code with no GL format, so all four are 0.
    GLenum internal, srgb, format, type;
    uint32_t flagsSet; // flags that must be set (the framebuffer check may add 0x40)
  } cases[] = {
    {PIXFMT_DXT5, 1, 4, 4, 16, 0x83F3, 0x8C4F, GL_RGBA, GL_UNSIGNED_BYTE, 0xA3},
    {PIXFMT_DXT1, 1, 4, 4, 8, 0x83F1, 0x8C4D, GL_RGBA, GL_UNSIGNED_BYTE, 0xA3},
    {PIXFMT_ATI1N, 1, 4, 4, 8, GL_COMPRESSED_RED_RGTC1, GL_COMPRESSED_RED_RGTC1, GL_RED, GL_UNSIGNED_BYTE, 0xA2},
    {PIXFMT_A8R8G8B8, 4, 0, 0, 0, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, 0x13},
    {PIXFMT_G16R16, 4, 0, 0, 0, GL_RG16, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 0x13},
    {PIXFMT_D24S8, 4, 0, 0, 0, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0x5F},
    {PIXFMT_D15S1, 2, 0, 0, 0, GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0x0C},
    {PIXFMT_BC7, 1, 0, 0, 0, 0, 0, 0, 0, 0x20},
  };
  for (const Case &c : cases)
  {
    const PixelFormatDesc &d = get_format_desc(c.code);
    EXPECT_EQ(d.code, c.code) << pixfmt_name(c.code);
    EXPECT_EQ(d.bytes, c.bytes) << pixfmt_name(c.code);
    EXPECT_EQ(d.blockW, c.blockW) << pixfmt_name(c.code);
    EXPECT_EQ(d.blockH, c.blockH) << pixfmt_name(c.code);
    EXPECT_EQ(d.blockBytes, c.blockBytes) << pixfmt_name(c.code);
    EXPECT_EQ(d.internalFormat, c.internal) << pixfmt_name(c.code);
    EXPECT_EQ(d.srgbInternalFormat, c.srgb) << pixfmt_name(c.code);
    EXPECT_EQ(d.format, c.format) << pixfmt_name(c.code);
    EXPECT_EQ(d.type, c.type) << pixfmt_name(c.code);
    // This line and the next pin the flags from both sides: none of the listed bits may be
    // missing, and no other may be set except the attachable one. For A8R8G8B8, 0x13 and 0x53 pass
    // and 0x33 fails. D24S8 lists 0x5F, which already holds 0x40, so there attachability is
    // required.
    EXPECT_EQ(d.flags & c.flagsSet, c.flagsSet) << pixfmt_name(c.code);
    EXPECT_EQ(d.flags & ~(c.flagsSet | FMT_FBO_ATTACHABLE), 0u) << pixfmt_name(c.code);
  }
  EXPECT_EQ(get_format_desc(PIXFMT_D24S8).depthBits, 24);
  EXPECT_EQ(get_format_desc(PIXFMT_D24S8).stencilBits, 8);
  // Every colour format is complete on Mesa: attachable, render-target format its own.
  const PixelFormatDesc *t = format_table();
  std::set<uint32_t> codes;
  for (int i = 0; i < PIXEL_FORMAT_COUNT; i++)
  {
    codes.insert(t[i].code);
    // Rows without an internal format, such as BC7, have nothing to attach and are passed over.
    if (t[i].internalFormat && !(t[i].flags & (FMT_DEPTH | FMT_STENCIL | FMT_COMPRESSED)))
    {
      EXPECT_NE(t[i].flags & FMT_FBO_ATTACHABLE, 0u) << pixfmt_name(t[i].code);
      EXPECT_EQ(t[i].rtInternalFormat, t[i].internalFormat) << pixfmt_name(t[i].code);
    }
  }
  EXPECT_EQ(codes.size(), size_t(PIXEL_FORMAT_COUNT)); // no code twice
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// An unknown code still gives a usable descriptor, the one whose code is PIXFMT_UNKNOWN, and each
// of the two look-ups logs one line.
TEST(PixelFormats, UnknownCodesAndNames)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  LogLines log;
  struct Case
  {
    uint32_t code;
  } unknown[] = {{119}, {make_fourcc('A', 'S', 'T', '4')}};
  for (const Case &c : unknown)
  {
    const PixelFormatDesc &d = get_format_desc(c.code);
    EXPECT_EQ(d.code, PIXFMT_UNKNOWN);
  }
  EXPECT_EQ(count_lines(log, "in the format lookup table"), 2);
  EXPECT_STREQ(pixfmt_name(PIXFMT_DXT5), "PIXFMT_DXT5");
  EXPECT_STREQ(pixfmt_name(PIXFMT_S8_LOCKABLE), "PIXFMT_S8_LOCKABLE");
  // Counts taken beforehand let the checks below measure only what the unrecognized names add.
  int before_fourcc = count_lines(log, "as fourcc"), before_plain = count_lines(log, "D3DFORMAT!");
  EXPECT_STREQ(pixfmt_name(make_fourcc('Q', 'W', 'E', 'R')), "unrecognized");
  EXPECT_EQ(count_lines(log, "as fourcc: QWER"), 1);
  EXPECT_EQ(count_lines(log, "as fourcc"), before_fourcc + 1);
  EXPECT_EQ(count_lines(log, "Unrecognized " + std::to_string(make_fourcc('Q', 'W', 'E', 'R')) + " D3DFORMAT!"), 1);
  EXPECT_STREQ(pixfmt_name(1000), "unrecognized");
  EXPECT_EQ(count_lines(log, "as fourcc"), before_fourcc + 1); // 1000 is not four printable bytes
  // Three lines from two unrecognized codes: at least one of the calls logs this text more than
  // once.
  EXPECT_EQ(count_lines(log, "D3DFORMAT!"), before_plain + 3);
}

// An unlisted code gives 0, which is also the answer for A8R8G8B8, so the result alone can't tell
// the two apart. A code that is already a format byte passes only with its lower 24 bits clear:
// 0x0E000000 stays, 0x0E000001 gives 0.
TEST(PixelFormats, TextureFormatByteOfACode)
{
  struct Case
  {
    uint32_t code, fmt;
  } cases[] = {
    {PIXFMT_A8R8G8B8, 0},
    {PIXFMT_X8R8G8B8, 0},
    {PIXFMT_A2R10G10B10, 0x01},
    {PIXFMT_R32F, 0x0A},
    {PIXFMT_DXT1, 0x0B},
    {PIXFMT_DXT3, 0x0C},
    {PIXFMT_DXT5, 0x0D},
    {PIXFMT_DXT2, 0}, // not listed
    {PIXFMT_D16, 0x10},
    {PIXFMT_L8, 0x12},
    {PIXFMT_A4R4G4B4, 0x14},
    {PIXFMT_X4R4G4B4, 0x14},
    {PIXFMT_ATI2N, 0x1B},
    {PIXFMT_BC7, 0x21},
    {make_fourcc('B', 'C', '6', 'H'), 0x20},
    {make_fourcc('A', 'S', 'T', 'C'), 0x2D},
    {0x0E000000u, 0x0E}, // already a format byte
    {0x1F000000u, 0x1F},
    {0x1C000000u, 0},
    {0x0E000001u, 0},
  };
  // The table holds the bare byte, while the function returns it in the top byte: DXT5's 0x0D is
  // expected as 0x0D000000.
  for (const Case &c : cases)
    EXPECT_EQ(texfmt_from_pixfmt(c.code), c.fmt << 24) << std::hex << c.code;
}

TEST(PixelFormats, FramebufferCheckFallbacks)
{
  VideoScope video;
  ASSERT_TRUE(video.ok) << d3d::get_last_error();
  LogLines log;
  {
    // The recorder lives only in this block. The table built under it keeps the results of the
    // refusals, and they are checked after the real GL functions are back.
    vxgl::GlRecorder rec;
    // A GL that refuses some internal formats as colour attachments, and blending on RGBA8.
    GLenum last_internal = 0;
    bool cleared = false;
    std::set<GLenum> refused = {GL_RGB5, GL_RGBA16, GL_RGBA16UI};
    // Argument 2 of glTexImage2D is the internal format. The status and clear calls don't carry
    // it, so the other answers judge the texture defined last.
    rec.answer("glTexImage2D", [&](vxgl::GlCall &c) {
      last_internal = GLenum(c.i(2));
      return uint64_t(0);
    });
    rec.answer("glCheckFramebufferStatus", [&](vxgl::GlCall &) {
      return uint64_t(refused.count(last_internal) ? GL_FRAMEBUFFER_UNSUPPORTED : GL_FRAMEBUFFER_COMPLETE);
    });
    rec.answer("glClear", [&](vxgl::GlCall &) {
      cleared = last_internal == GL_RGBA8;
      return uint64_t(0);
    });
    // Reading the error resets it, as in GL. Otherwise one failed clear would be reported on every
    // read until the next clear.
    rec.answer("glGetError", [&](vxgl::GlCall &) {
      GLenum e = cleared ? GL_INVALID_FRAMEBUFFER_OPERATION : GL_NO_ERROR;
      cleared = false;
      return uint64_t(e);
    });
    // This runs the check again, so all the answers above have to be installed first.
    ASSERT_TRUE(init_format_table());
    // The framebuffer made for the check is deleted again.
    EXPECT_EQ(rec.count("glGenFramebuffers"), 1u);
    EXPECT_EQ(rec.count("glDeleteFramebuffers"), 1u);
    // The blending probe's clears draw nothing: each one runs with the rasterizer discarding,
    // and the discard is off again once the check is done.
    bool discarding = false;
    size_t clears = 0;
    // The recorded calls are replayed in order to rebuild the discard state at each clear. It
    // starts as off, GL's initial value.
    for (const vxgl::GlCall &c : rec.calls())
    {
      const std::string name = c.name;
      if ((name == "glEnable" || name == "glDisable") && c.i(0) == GL_RASTERIZER_DISCARD)
        discarding = name == "glEnable";
      if (name == "glClear")
      {
        clears++;
        EXPECT_TRUE(discarding) << "clear number " << clears;
      }
    }
    // Without this, a check that never clears would pass the loop above unnoticed.
    EXPECT_GT(clears, 0u);
    EXPECT_FALSE(discarding);
  }
  struct Case
  {
    uint32_t code;
    // The three flags are lost separately. R5G6B5 isn't attachable in its own format but stays a
    // render target through RGB8; A8R8G8B8 loses only blending, because its clear fails while its
    // framebuffer is complete.
    bool attachable, renderTarget, blending;
    GLenum rtInternal;
  } cases[] = {
    {PIXFMT_R5G6B5, false, true, true, GL_RGB8},              // RGB5 refused, RGB8 taken
    {PIXFMT_A16B16G16R16, false, false, true, GL_RGBA16},     // refused, no fallback
    {PIXFMT_A16B16G16R16UI, false, false, true, GL_RGBA16UI}, // the fallback refused too
    {PIXFMT_A8R8G8B8, true, true, false, GL_RGBA8},           // blending refused
    {PIXFMT_X8R8G8B8, true, true, true, GL_RGB8},             // all fine
    {PIXFMT_R3G3B2, true, false, true, GL_R3_G3_B2},          // no render-target flag to lose
  };
  for (const Case &c : cases)
  {
    const PixelFormatDesc &d = get_format_desc(c.code);
    EXPECT_EQ((d.flags & FMT_FBO_ATTACHABLE) != 0, c.attachable) << pixfmt_name(c.code);
    EXPECT_EQ((d.flags & FMT_RENDERTARGET) != 0, c.renderTarget) << pixfmt_name(c.code);
    EXPECT_EQ((d.flags & FMT_BLENDING) != 0, c.blending) << pixfmt_name(c.code);
    EXPECT_EQ(d.rtInternalFormat, c.rtInternal) << pixfmt_name(c.code);
  }
  EXPECT_EQ(count_lines(log,
              "Format PIXFMT_A16B16G16R16 with rendertarget flag is not supported as FBO color attachment, and "
              "no fallback specified."),
    1);
  EXPECT_EQ(count_lines(log, "Format PIXFMT_A16B16G16R16UI rtInternal format is not supported as FBO color attachment."), 1);
  // A fallback that works is silent; only the formats left without a render target are logged.
  EXPECT_EQ(count_lines(log, "Format PIXFMT_R5G6B5"), 0);
  // Real GL again for whatever runs next.
  ASSERT_TRUE(init_format_table());
}

TEST(PixelFormats, FramebufferStatusTexts)
{
  EXPECT_STREQ(get_fb_status_text(GL_FRAMEBUFFER_COMPLETE), "complete");
  EXPECT_STREQ(get_fb_status_text(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT),
    "Framebuffer incomplete: No image is attached to FBO.");
  EXPECT_STREQ(get_fb_status_text(GL_FRAMEBUFFER_UNSUPPORTED), "Unsupported by FBO implementation.");
  // The unknown code is printed in hexadecimal without a prefix; in decimal it would read 4660.
  EXPECT_STREQ(get_fb_status_text(0x1234), "Unknown fb error 1234.");
}
