/*
 * Starts one GL video for a whole test program and gives font tests their helpers for building
 * font binaries, moving them to and from disk and reading textures back. A test describes fonts
 * with font(), turns them into bytes with make() and stores those with write_file() for the font
 * loader. GlEnv keeps the driver and its main context up from before the first test until after
 * the last. The macro must come before the header, or this file would register the environment
 * too.
 */
#define FONT_TEST_ENV_IMPL
#include "fontTestEnv.h"

#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fontFile.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string.h>

namespace fonttest
{
namespace
{
DataBlock settings_blk;

class GlEnv : public testing::Environment
{
public:
  void SetUp() override
  {
    const char *text = "video{\nresolution:t=\"640x480\"\n}\n";
    ASSERT_TRUE(settings_blk.loadFromText(text, int(strlen(text)), "settings"));
    // The driver start below needs its settings in place first. The lambda captures nothing, so
    // the block has to live at namespace scope.
    get_settings_blk = [] { return &settings_blk; };
    ASSERT_TRUE(d3d::init_driver());
    bool windowed = true;
    void *wnd = nullptr;
    ASSERT_TRUE(d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "fonts", nullptr, nullptr))
      << d3d::get_last_error();
    d3d::lock_main_context();
    init_managed_textures();
  }
  void TearDown() override
  {
    // Fonts go first, while the driver that holds their textures is still up.
    reset_fonts();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};
} // namespace

bool register_gl_env()
{
  // GoogleTest takes ownership of the environment and deletes it. The bool result lets a
  // variable's initialiser make this call before main.
  testing::AddGlobalTestEnvironment(new GlEnv);
  return true;
}

FontMakeFont font(const std::string &name, const std::string &face, int px, const std::string &chars, const std::string &dyn)
{
  FontMakeFont f;
  f.name = name;
  f.face = face;
  f.pixelHt = px;
  if (!chars.empty())
  {
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(parse_ranges(chars, f.chars));
  }
  if (!dyn.empty())
  {
    EXPECT_TRUE(parse_ranges(dyn, f.dynChars));
  }
  return f;
}

std::vector<uint8_t> make(const std::vector<FontMakeFont> &fonts, int version, int max_tex)
{
  FontMakeOptions o;
  o.version = version;
  o.maxTexSize = max_tex;
  o.fonts = fonts;
  std::vector<uint8_t> out;
  std::string err;
  EXPECT_TRUE(font_make(o, out, err)) << err;
  return out;
}

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_l8(BaseTexture *t, int &w, int &h)
{
  std::vector<uint8_t> out;
  TextureInfo ti;
  w = h = 0;
  if (!t || !t->getinfo(ti, 0))
    return out;
  w = ti.w, h = ti.h;
  void *p = nullptr;
  int stride = 0;
  if (t->lockimg(&p, stride, 0, TEXLOCK_READ) && p)
  {
    out.resize(size_t(w) * size_t(h));
    // Rows are copied one at a time because the stride may exceed the width.
    for (int y = 0; y < h; y++)
      memcpy(&out[size_t(y) * size_t(w)], static_cast<uint8_t *>(p) + ptrdiff_t(y) * stride, size_t(w));
  }
  t->unlockimg();
  return out;
}

void reset_fonts() { StdGuiRender::term_fonts(); }
} // namespace fonttest
