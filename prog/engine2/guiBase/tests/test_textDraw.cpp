// Text drawn offscreen through the GUI renderer: pre-rendered, dynamic and cached
// (inscription) text drawn with the draw context's text functions (glyph-mode quads through the
// render cache and the GUI material) into a render target on Mesa, read back, and compared with
// an independent rendering of the same strings by FreeType (python3-freetype) composed in
// Python; the captured vertices of a string and the time text.
#include <gui/vx_dynFonts.h>
#include <gui/vx_guiProbe.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_inscriptions.h>
#include <gui/vx_stdGuiRender.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_renderTarget.h>
#include <debug/vx_fatal.h>
#include <3d/vx_texMgr.h>
#include <ioSys/vx_dataBlock.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
constexpr int W = 320, H = 96;

// The Python reference: FreeType renders each glyph; the pen moves by the advance plus the
// kerning in whole pixels; white glyphs are composed over black in drawing order with their
// coverage as alpha (what alpha blending of glyph-mode quads does).
const char *const reference_py = R"PY(
import sys, json, numpy, freetype
spec = json.load(open(sys.argv[1]))
w, h = spec["w"], spec["h"]
img = numpy.zeros((h, w), numpy.float64)
for line in spec["lines"]:
    face = freetype.Face(line["face"])
    face.set_pixel_sizes(0, line["px"])
    pen, base = line["x"], line["y"]
    text = line["text"]
    for i, ch in enumerate(text):
        face.load_char(ch, freetype.FT_LOAD_RENDER)
        g = face.glyph
        bm = g.bitmap
        rows, cols = bm.rows, bm.width
        if rows and cols:
            a = numpy.array(bm.buffer, numpy.uint8).reshape(rows, bm.pitch)[:, :cols]
            x0, y0 = pen + g.bitmap_left, base - g.bitmap_top
            sub = img[y0:y0 + rows, x0:x0 + cols]
            cov = a[:sub.shape[0], :sub.shape[1]] / 255.0
            sub *= 1.0 - cov
            sub += cov * 255.0
        k = 0
        if i + 1 < len(text):
            k = face.get_kerning(ch, text[i + 1]).x
        pen += (g.advance.x + k) >> 6
open(sys.argv[2], "wb").write(numpy.rint(img).astype(numpy.uint8).tobytes())
)PY";

struct Line
{
  std::string face, text;
  int px, x, y;
};

std::vector<uint8_t> python_reference(const VxTempDir &dir, const std::vector<Line> &lines)
{
  std::string json = "{\"w\":" + std::to_string(W) + ",\"h\":" + std::to_string(H) + ",\"lines\":[";
  for (size_t i = 0; i < lines.size(); i++)
    json += std::string(i ? "," : "") + "{\"face\":\"" + lines[i].face + "\",\"text\":\"" + lines[i].text +
            "\",\"px\":" + std::to_string(lines[i].px) + ",\"x\":" + std::to_string(lines[i].x) +
            ",\"y\":" + std::to_string(lines[i].y) + "}";
  json += "]}";
  dir.write("spec.json", json);
  dir.write("ref.py", reference_py);
  std::string cmd = "/usr/bin/python3 " + (dir / "ref.py") + " " + (dir / "spec.json") + " " + (dir / "ref.raw");
  EXPECT_EQ(system(cmd.c_str()), 0) << cmd;
  return fonttest::read_file(dir / "ref.raw");
}

// A render target the renderer draws into, read back as the green channel (white text over
// black: the coverage the blending left).
class Target
{
public:
  Target()
  {
    rt = d3d::create_tex(nullptr, W, H, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "textRt");
    d3d::get_render_target_state(saved);
  }
  ~Target()
  {
    d3d::set_render_target_state(saved);
    if (rt)
      rt->destroy();
  }
  bool ok() const { return rt != nullptr; }
  // Binds and clears the target and opens a GUI pass over it.
  void begin()
  {
    ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
    ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0));
    reset_render_state();
    start_render();
  }
  std::vector<uint8_t> read()
  {
    std::vector<uint8_t> out;
    void *p = nullptr;
    int stride = 0;
    if (rt->lockimg(&p, stride, 0, TEXLOCK_READ) && p)
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
          out.push_back(static_cast<uint8_t *>(p)[ptrdiff_t(y) * stride + x * 4 + 1]);
    rt->unlockimg();
    return out;
  }

private:
  BaseTexture *rt = nullptr;
  RenderTargetState saved;
};

// The renderer started on the driver-level GUI material for one test.
class TextDraw : public testing::Test
{
protected:
  void SetUp() override
  {
    fatal_handler = [](const char *m, const char *, const char *, int) {
      fprintf(stderr, "FATAL: %s\n", m);
      return false;
    };
    ASSERT_TRUE(install_gui_driver_materials());
    init_render();
  }
  void TearDown() override
  {
    term_render();
    term_fonts();
    release_gui_driver_materials();
  }
};

DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()), "fonts.blk")) << text;
  return b;
}
} // namespace

TEST_F(TextDraw, OffscreenTextMatchesFreeType)
{
  VxTempDir dir;
  fonttest::write_file(dir / "st.bin", fonttest::make({font("sans16", fonttest::sans, 16, "32-126")}, 6));
  FontMakeFont d = font("serif20", fonttest::serif, 20, "32", "33-126");
  d.dynFace = "DejaVuSerif.ttf";
  fonttest::write_file(dir / "dy.bin", fonttest::make({d}, 7));
  init_fonts(
    blk_of("inscriptionsTexSz:ip2=512,128\ndynamicGen{\ntexCount:i=1\ntexSz:i=256\nprefix:t=\"" + fonttest::dejavu_dir +
           "\"\n}\nfontbins{\nf:t=\"" + (dir / "st") + "\"\nf:t=\"" + (dir / "dy") + "\"\n}\n"));
  ASSERT_EQ(get_font_count(), 2);
  const std::vector<Line> lines = {{fonttest::sans, "Sphinx of black quartz, judge my vow.", 16, 4, 20},
    {fonttest::serif, "AVAST Typography: jaw 1/2", 20, 6, 52}, {fonttest::sans, "Cached words, drawn once", 16, 4, 84}};
  Target target;
  ASSERT_TRUE(target.ok()) << d3d::get_last_error();
  DrawContext &ctx = *get_draw_context();
  int inscription_quads = 0;
  auto frame = [&] {
    target.begin();
    set_color(E3DCOLOR(0xFFFFFFFFu));
    set_font(0);
    set_text_pos(float(lines[0].x), float(lines[0].y));
    draw_str(lines[0].text.c_str());
    set_font(1);
    set_text_pos(float(lines[1].x), float(lines[1].y));
    draw_str(lines[1].text.c_str());
    set_font(0);
    set_text_pos(float(lines[2].x), float(lines[2].y));
    // The cached words are glyph-mode quads on the inscription atlas: count them as they are made.
    Tab<GuiVertex> verts;
    Tab<int16_t> runs;
    QuadCapture cap;
    cap.vertices = &verts;
    cap.runs = &runs;
    probe::set_quad_capture(ctx, &cap);
    draw_inscription(lines[2].text.c_str());
    probe::set_quad_capture(ctx, nullptr);
    inscription_quads = int(verts.size() / 4);
    EXPECT_EQ(runs.size(), 2);
    if (runs.size() == 2)
    {
      EXPECT_EQ(runs[0], int16_t(inscription_atlas_tex_id()));
    }
    set_text_pos(float(lines[2].x), float(lines[2].y));
    render_str_buffer(verts.data(), runs.data(), int(runs.size()), true);
    end_render(); // runs the dynamic glyph update after the pass, as every frame does
  };
  frame(); // the first frame requests the dynamic glyphs
  frame();
  EXPECT_EQ(inscription_quads, 4); // one quad per cached word
  std::vector<uint8_t> got = target.read();
  std::vector<uint8_t> ref = python_reference(dir, lines);
  ASSERT_EQ(got.size(), size_t(W * H));
  ASSERT_EQ(ref.size(), size_t(W * H));
  // Pre-rendered and cached lines equal the reference within the blending's rounding. On the
  // dynamic line the atlas's 1/32-texel bias meets the vertices' 1/4096 texture units (16 per
  // texel of a 256 atlas), which round it to 1/16 texel on each axis: the filter then mixes up
  // to a sixteenth of the neighbouring texel per axis into every pixel.
  int lit = 0;
  int differ[3] = {0, 0, 0}, worst[3] = {0, 0, 0};
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
    {
      size_t i = size_t(y) * W + size_t(x);
      lit += ref[i] > 0;
      int line = y < 30 ? 0 : y < 62 ? 1 : 2;
      int dv = abs(int(got[i]) - int(ref[i]));
      worst[line] = std::max(worst[line], dv);
      differ[line] += dv > (line == 1 ? 2 * 255 / 16 + 2 : 2);
    }
  EXPECT_GT(lit, 3000);
  EXPECT_EQ(differ[0], 0) << "pre-rendered line, worst " << worst[0];
  EXPECT_EQ(differ[2], 0) << "cached line, worst " << worst[2];
  EXPECT_EQ(differ[1], 0) << "dynamic line, worst " << worst[1];
  if (differ[0] + differ[1] + differ[2])
  {
    fonttest::write_file("/tmp/textDraw.got.raw", got);
    fonttest::write_file("/tmp/textDraw.ref.raw", ref);
  }
}

TEST_F(TextDraw, StringsBecomeGlyphModeQuads)
{
  VxTempDir dir;
  fonttest::write_file(dir / "s.bin", fonttest::make({font("s", fonttest::sans, 12, "32-126")}, 6));
  init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "s") + "\"\n}\n"));
  ASSERT_EQ(get_font_count(), 1);
  FontRecord &f = *get_font(0);
  DrawContext &ctx = *get_draw_context();
  reset_render_state();
  start_render();
  EXPECT_EQ(probe::font_id(ctx), 0); // a pass starts with font 0
  EXPECT_EQ(get_cur_font_ascent(), f.ascent);
  EXPECT_EQ(get_cur_font_line_height(), f.lineHt);
  EXPECT_EQ(get_cur_font_nominal_height(), float(f.nominalHt));
  EXPECT_EQ(get_cur_font_cell_size().x, float(f.glyphs[f.charToGlyph[32]].advance));
  EXPECT_EQ(set_font(-1), 0); // an unknown id selects none and gives the previous one
  EXPECT_EQ(probe::font(ctx), nullptr);
  EXPECT_EQ(get_cur_font_line_height(), 0);
  set_font(0);
  set_color(E3DCOLOR(0xFF102030u));
  Tab<GuiVertex> v;
  Tab<int16_t> runs;
  set_text_pos(10, 30);
  capture_str(v, runs, "AB", -1, 1.f);
  ASSERT_EQ(v.size(), 8);
  ASSERT_EQ(runs.size(), 2);
  const FontTexSlot &slot = f.texSlots[f.getGlyph('A').texIndex];
  EXPECT_EQ(runs[0], int16_t(slot.texId));
  EXPECT_EQ(runs[1], 2);
  EXPECT_EQ(probe::render_state(ctx).fontTexture, int(slot.texId));
  EXPECT_EQ(probe::render_state(ctx).texture, -1);
  EXPECT_EQ(probe::render_state(ctx).blendMode, 1);
  for (const GuiVertex &x : v)
  {
    EXPECT_EQ(x.flag0, 1); // glyph mode (1, 0)
    EXPECT_EQ(x.flag1, 0);
    EXPECT_EQ(x.color, 0xFF102030u);
  }
  // The font's texture is a power of two: the quad and its texture rectangle grow by half a texel.
  TextureInfo ti;
  ASSERT_TRUE(slot.tex->getinfo(ti, 0));
  const GlyphRecord &A = f.getGlyph('A');
  EXPECT_EQ(v[0].u, int16_t(floorf((A.uLeft - 0.5f / float(ti.w)) * 4096.f + 0.5f)));
  EXPECT_EQ(v[2].v, int16_t(floorf((A.vBottom + 0.5f / float(ti.h)) * 4096.f + 0.5f)));
  EXPECT_EQ(v[0].x, int16_t(floorf(4.f * (floorf(4.f * (10.f + float(f.glyphOfsX + A.x0) - 0.5f) + 0.2f) / 4.f) + 0.5f)));
  EXPECT_EQ(v[2].y - v[0].y, 4 * (A.y1 - A.y0 + 1));
  // The pen moved by the kerned advances.
  int gA = f.glyphIndex('A'), gB = f.glyphIndex('B');
  EXPECT_FLOAT_EQ(get_text_pos()->x, 10.f + float(f.getKernedAdvance(gA, 'B') + f.getKernedAdvance(gB, 0)));

  // The time text draws what its formatted string draws.
  Tab<GuiVertex> t1, t2;
  set_text_pos(0, 20);
  probe::set_quad_capture(ctx, nullptr);
  {
    QuadCapture cap;
    cap.vertices = &t1;
    cap.runs = &runs;
    probe::set_quad_capture(ctx, &cap);
    draw_timestr(62345);
    probe::set_quad_capture(ctx, nullptr);
  }
  float after_time = get_text_pos()->x;
  set_text_pos(0, 20);
  capture_str(t2, runs, "00:01:02.345", -1, 1.f);
  EXPECT_EQ(get_text_pos()->x, after_time);
  ASSERT_EQ(t1.size(), t2.size());
  EXPECT_EQ(memcmp(t1.data(), t2.data(), sizeof(GuiVertex) * size_t(t1.size())), 0);

  // With a text effect the mode shorts carry the glyph's corner offsets.
  set_font_fx(1, 1, 1, E3DCOLOR(0xFF000000u), 32);
  set_text_pos(10, 30);
  capture_str(v, runs, "A", -1, 1.f);
  ASSERT_EQ(v.size(), 4);
  int cx = A.x1 - A.x0, cy = A.y1 - A.y0;
  EXPECT_EQ(v[0].flag0, -cx);
  EXPECT_EQ(v[0].flag1, -cy);
  EXPECT_EQ(v[2].flag0, cx);
  EXPECT_EQ(v[2].flag1, cy);
  EXPECT_EQ(probe::render_state(ctx).fontFxEnabled, 1);
  EXPECT_EQ(probe::render_state(ctx).fxGlyphTexIndex, A.texIndex);
  set_font_fx(0, 0, 0, E3DCOLOR(0u), 0);

  // Formatted text is cut to 2047 characters (the pen shows how many were laid out).
  std::string long_text(3000, 'A');
  SafeFmtArg arg(long_text.c_str());
  set_text_pos(0, 20);
  draw_str_fmt(1.f, "%s", &arg, 1);
  EXPECT_FLOAT_EQ(get_text_pos()->x, 2046.f * float(f.getKernedAdvance(gA, 'A')) + float(f.getKernedAdvance(gA, 0)));
  // Mono width: the glyph centred in its cell, the pen moves by the cell and the spacing.
  set_font(0, 3, 20);
  set_text_pos(0, 20);
  capture_str(v, runs, "A", -1, 1.f);
  EXPECT_FLOAT_EQ(get_text_pos()->x, 23.f);
  end_render();
}

TEST_F(TextDraw, PatternTextureUserConstantsAndReplayedStrings)
{
  VxTempDir dir;
  fonttest::write_file(dir / "s.bin", fonttest::make({font("s", fonttest::sans, 12, "32-126")}, 6));
  init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "s") + "\"\n}\n"));
  FontRecord &f = *get_font(0);
  DrawContext &ctx = *get_draw_context();
  BaseTexture *pat = d3d::create_tex(nullptr, 64, 32, TEXFMT_A8R8G8B8, 1, "pattern");
  ASSERT_NE(pat, nullptr);
  TextureId pat_id = add_managed_texture_basetex("pattern", pat);
  reset_render_state();
  start_render();
  // The pattern's factors from its size and scales, anchored at the pen moved up by the ascent.
  set_font_tex2(int(pat_id), 8, 16, 2);
  EXPECT_FLOAT_EQ(probe::render_state(ctx).fontTex2FactorU, 4.f / 8 / 64);
  EXPECT_FLOAT_EQ(probe::render_state(ctx).fontTex2FactorV, 4.f / 16 / 32);
  set_text_pos(10, 40);
  Point2 fuv = start_font_tex2(1.f);
  EXPECT_FLOAT_EQ(fuv.x, 4.f / 8 / 64);
  EXPECT_EQ(probe::dirty_flags(ctx) & 2, 2);
  float ay = 4.f * (40.f - float(f.ascent + 2)) + 0.5f, ax = 4.f * 10.f + 0.5f;
  if (StdGuiShader::vars.fontTex2rotCCSmS == -1)
    ax *= fuv.x, ay *= fuv.y;
  EXPECT_FLOAT_EQ(probe::ext_state(ctx).fontTex2Gen[2], -ax);
  EXPECT_FLOAT_EQ(probe::ext_state(ctx).fontTex2Gen[3], -ay);
  // Without scales the v factor follows the line: 0.125 / (ascent + line height).
  set_font_tex2(int(pat_id), 0, 0, 0);
  fuv = start_font_tex2(1.f);
  float t = 0.125f / float(f.ascent + f.lineHt);
  EXPECT_FLOAT_EQ(fuv.y, t);
  EXPECT_FLOAT_EQ(fuv.x, 32.f / 64.f * t);
  set_font_tex2(-1, 32, 32, 0);
  EXPECT_EQ(start_font_tex2(1.f).x, 0.f); // no pattern: nothing
  // User constants: at most the two float4, stored only when they change.
  const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  probe::dirty_flags(ctx) = 0;
  set_user_consts(1, c, 8); // only 4 fit from register 1
  EXPECT_EQ(probe::ext_state(ctx).userConsts[1][3], 4.f);
  EXPECT_EQ(probe::ext_state(ctx).userConsts[0][0], 0.f);
  EXPECT_EQ(probe::dirty_flags(ctx) & 2, 2);
  ctx.flush_data(false);
  set_user_consts(1, c, 4);
  EXPECT_EQ(probe::dirty_flags(ctx) & 2, 0);
  // A captured string replayed at another pen lands shifted by the pen's move.
  Tab<GuiVertex> v, moved;
  Tab<int16_t> runs, moved_runs;
  set_text_pos(0, 0);
  capture_str(v, runs, "Hi", -1, 1.f);
  ASSERT_EQ(v.size(), 8);
  set_text_pos(20, 30);
  {
    QuadCapture cap;
    cap.vertices = &moved;
    cap.runs = &moved_runs;
    probe::set_quad_capture(ctx, &cap);
    render_str_buffer(v.data(), runs.data(), int(runs.size()), false);
    probe::set_quad_capture(ctx, nullptr);
  }
  ASSERT_EQ(moved.size(), v.size());
  for (int64_t i = 0; i < v.size(); i++)
  {
    EXPECT_EQ(moved[i].x, int16_t(floorf(4.f * (float(v[i].x) * 0.25f + 20.f) + 0.5f))) << i;
    EXPECT_EQ(moved[i].y, int16_t(floorf(4.f * (float(v[i].y) * 0.25f + 30.f) + 0.5f))) << i;
    EXPECT_EQ(moved[i].u, v[i].u);
  }
  end_render();
  unregister_managed_texture(pat_id);
  pat->destroy();
}

// Captured runs are 16-bit (texture id, quad count) pairs: an id that fits is kept, one that
// does not is refused with an error and leaves no run (a replay would bind a truncated id); a
// replay under a capture counts every quad it copies, and a run past 32767 quads goes on in a
// new run of the same texture.
TEST_F(TextDraw, CapturedRunsHoldWholeIdsAndCounts)
{
  VxTempDir dir;
  fonttest::write_file(dir / "s.bin", fonttest::make({font("s", fonttest::sans, 12, "32-126")}, 6));
  init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "s") + "\"\n}\n"));
  ASSERT_EQ(get_font_count(), 1);
  FontRecord &f = *get_font(0);
  const int tex = int(f.texSlots[f.getGlyph('A').texIndex].texId);
  DrawContext &ctx = *get_draw_context();
  reset_render_state();
  start_render();

  struct Case
  {
    int id;
    bool fits;
  };
  const Case cases[] = {{-1, true}, {0, true}, {32767, true}, {32768, false}, {65537, false}, {-32769, false},
    {INT_MAX, false}};
  for (const Case &c : cases)
  {
    Tab<GuiVertex> verts;
    Tab<int16_t> runs;
    QuadCapture cap;
    cap.vertices = &verts;
    cap.runs = &runs;
    VxLogCapture log;
    probe::set_quad_capture(ctx, &cap);
    set_texture_font_mode(tex, -1, true);
    set_texture_font_mode(c.id, -1, true);
    set_texture_font_mode(tex, -1, true); // a refused capture takes no later run either
    probe::set_quad_capture(ctx, nullptr);
    EXPECT_EQ(cap.refused, !c.fits) << c.id;
    EXPECT_EQ(log.has("texture id " + std::to_string(c.id) + " does not fit a 16-bit run"), !c.fits) << c.id;
    if (c.fits)
    {
      ASSERT_EQ(runs.size(), 6) << c.id;
      EXPECT_EQ(runs[2], c.id);
      EXPECT_EQ(runs[4], tex);
    }
    else
      EXPECT_EQ(runs.size(), 2) << c.id; // the run before the refused id only
  }

  // 20000 + 13000 replayed quads of one texture: 33000 quads in runs of at most 32767.
  const int quads = 33000;
  Tab<GuiVertex> src;
  src.resize(4 * quads);
  memset((void *)src.data(), 0, sizeof(GuiVertex) * size_t(src.size()));
  const int16_t src_runs[] = {int16_t(tex), 20000, int16_t(tex), 13000};
  Tab<GuiVertex> verts;
  Tab<int16_t> runs;
  {
    QuadCapture cap;
    cap.vertices = &verts;
    cap.runs = &runs;
    probe::set_quad_capture(ctx, &cap);
    render_str_buffer(src.data(), src_runs, 4, true);
    probe::set_quad_capture(ctx, nullptr);
    EXPECT_FALSE(cap.refused);
  }
  EXPECT_EQ(verts.size(), 4 * quads);
  ASSERT_EQ(runs.size(), 4);
  EXPECT_EQ(runs[0], tex);
  EXPECT_EQ(runs[1], 32767);
  EXPECT_EQ(runs[2], tex);
  EXPECT_EQ(runs[3], quads - 32767);
  set_texture(BAD_TEXTUREID);
  end_render();
}

// A font whose texture id is past 16 bits (a texture table of more than 16383 records): its
// string is refused with an error and the capture is empty, never a run of a truncated id.
TEST_F(TextDraw, CaptureOfATextureIdPast16BitsIsEmpty)
{
  std::vector<TextureId> fillers;
  while (fillers.empty() || fillers.back() < 32768)
  {
    TextureId id = add_managed_texture(("capfill" + std::to_string(fillers.size())).c_str());
    ASSERT_NE(id, BAD_TEXTUREID);
    fillers.push_back(id);
  }
  VxTempDir dir;
  fonttest::write_file(dir / "s.bin", fonttest::make({font("s", fonttest::sans, 12, "32-126")}, 6));
  init_fonts(blk_of("fontbins{\nf:t=\"" + (dir / "s") + "\"\n}\n"));
  ASSERT_EQ(get_font_count(), 1);
  FontRecord &f = *get_font(0);
  const int tex = int(f.texSlots[f.getGlyph('A').texIndex].texId);
  EXPECT_GT(tex, 32767);
  reset_render_state();
  start_render();
  Tab<GuiVertex> v;
  Tab<int16_t> runs;
  {
    VxLogCapture log;
    capture_str(v, runs, "AB", -1, 1.f);
    EXPECT_TRUE(log.has("texture id " + std::to_string(tex) + " does not fit a 16-bit run"));
  }
  EXPECT_EQ(v.size(), 0);
  EXPECT_EQ(runs.size(), 0);
  end_render();
  term_fonts();
  for (TextureId id : fillers)
    EXPECT_TRUE(unregister_managed_texture(id));
}
