// Text drawn offscreen: the glyph quads of pre-rendered, dynamic and cached (inscription) text
// drawn through the render driver into a render target on Mesa, read back, and compared with an
// independent rendering of the same strings by FreeType (python3-freetype) composed in Python.
#include <gui/vx_dynFonts.h>
#include <gui/vx_inscriptions.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_drvShaders.h>
#include <3d/vx_renderState.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_sbuffer.h>
#include <ioSys/vx_dataBlock.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

using namespace StdGuiRender;
using fonttest::font;

namespace
{
constexpr int W = 320, H = 96;

const char *const vs_text = "in vec2 attr_POS;\nin vec2 attr_TC0;\nlayout(location = 0) out vec2 tc;\n"
                            "void main(void) {\n  gl_Position = vec4(attr_POS, 0.0, 1.0);\n  tc = attr_TC0;\n}\n";
const char *const ps_text = "uniform sampler2D tex_PS0;\nlayout(location = 0) in vec2 tc;\n"
                            "layout(location = 0) out vec4 oCol;\nvoid main(void) {\n"
                            "  float a = texture(tex_PS0, tc).r;\n  oCol = vec4(a, a, a, 1.0);\n}\n";

// The Python reference: FreeType renders each glyph; the pen moves by the advance plus the
// kerning in whole pixels; coverage is the largest of the glyphs over a pixel.
const char *const reference_py = R"PY(
import sys, json, numpy, freetype
spec = json.load(open(sys.argv[1]))
w, h = spec["w"], spec["h"]
img = numpy.zeros((h, w), numpy.uint8)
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
            numpy.maximum(sub, a[:sub.shape[0], :sub.shape[1]], out=sub)
        k = 0
        if i + 1 < len(text):
            k = face.get_kerning(ch, text[i + 1]).x
        pen += (g.advance.x + k) >> 6
open(sys.argv[2], "wb").write(img.tobytes())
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

struct Vtx
{
  float x, y, u, v;
};

class Drawer
{
public:
  Drawer()
  {
    rt = d3d::create_tex(nullptr, W, H, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "textRt");
    int vs = create_vertex_shader_from_source(vs_text), ps = create_pixel_shader_from_source(ps_text);
    uint64_t decl[] = {VSD_STREAM(0), VSD_REG(VSDR_POS, VSDT_FLOAT2), VSD_REG(VSDR_TEXC0, VSDT_FLOAT2), VSD_END};
    vdecl = d3d::create_vdecl(decl);
    prog = d3d::create_program(vs, ps, vdecl);
  }
  ~Drawer()
  {
    d3d::set_default_render_target();
    d3d::delete_program(prog);
    d3d::delete_vdecl(vdecl);
    if (rt)
      rt->destroy();
  }
  bool ok() const { return rt && prog >= 0; }
  void begin()
  {
    ASSERT_TRUE(d3d::set_render_target(0, rt, 0, false));
    ASSERT_TRUE(d3d::set_viewport(0, 0, W, H, 0.f, 1.f));
    ASSERT_TRUE(d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0));
    d3d::set_depth_test(false);
    d3d::set_depth_write(false);
    d3d::set_cull_mode(CULL_NONE);
    d3d::set_blend(true);
    d3d::set_blend_op(BLENDOP_MAX);
    d3d::set_blend_factors(BLEND_ONE, BLEND_ONE);
  }
  // The quads as the GUI's glyph mode would draw them (identity transform), each with its texture.
  int draw(const GlyphQuad *q, int n)
  {
    int drawn = 0;
    for (int i = 0; i < n; i++)
    {
      BaseTexture *tex = acquire_managed_texture(q[i].texId);
      if (!tex)
      {
        release_managed_texture(q[i].texId);
        continue;
      }
      tex->texfilter(TEXFILTER_POINT);
      tex->texaddr(TEXADDR_CLAMP);
      d3d::set_tex(STAGE_PS, 0, tex);
      d3d::set_program(prog);
      auto X = [](float x) { return x / float(W) * 2.f - 1.f; };
      auto Y = [](float y) { return y / float(H) * 2.f - 1.f; };
      Vtx lt{X(q[i].left), Y(q[i].top), q[i].u0, q[i].v0}, rt_{X(q[i].right), Y(q[i].top), q[i].u1, q[i].v0};
      Vtx rb{X(q[i].right), Y(q[i].bottom), q[i].u1, q[i].v1}, lb{X(q[i].left), Y(q[i].bottom), q[i].u0, q[i].v1};
      Vtx v[6] = {lt, rt_, rb, lt, rb, lb};
      drawn += d3d::draw_up(PRIM_TRILIST, 2, v, sizeof(Vtx));
      d3d::set_tex(STAGE_PS, 0, nullptr);
      release_managed_texture(q[i].texId);
    }
    return drawn;
  }
  // Rows from the top of the text (row y of the target is GL row y: the target is not flipped).
  std::vector<uint8_t> read()
  {
    std::vector<uint8_t> out;
    void *p = nullptr;
    int stride = 0;
    rt->lockimg(nullptr, stride, 0, TEXLOCK_READ);
    if (rt->lockimg(&p, stride, 0, TEXLOCK_READ) && p)
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
          out.push_back(static_cast<uint8_t *>(p)[ptrdiff_t(y) * stride + x * 4 + 1]);
    rt->unlockimg();
    return out;
  }

private:
  BaseTexture *rt = nullptr;
  int vdecl = -1, prog = -1;
};

DataBlock blk_of(const std::string &text)
{
  DataBlock b;
  EXPECT_TRUE(b.loadFromText(text.c_str(), int(text.size()), "fonts.blk")) << text;
  return b;
}
} // namespace

TEST(TextDraw, OffscreenTextMatchesFreeType)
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
  Drawer drawer;
  ASSERT_TRUE(drawer.ok()) << d3d::get_last_error();
  std::vector<GlyphQuad> quads(128);
  auto layout = [&](int frame, int &words) {
    int n = 0;
    TextLayoutState s0;
    s0.penPos = Point2(float(lines[0].x), float(lines[0].y));
    std::vector<uint32_t> codes(64);
    text_to_codes(lines[0].text.c_str(), -1, codes.data(), 64);
    n += layout_str_u(s0, *get_font(0), codes.data(), -1, 1.f, quads.data() + n, 128 - n);
    TextLayoutState s1;
    s1.penPos = Point2(float(lines[1].x), float(lines[1].y));
    text_to_codes(lines[1].text.c_str(), -1, codes.data(), 64);
    n += layout_str_u(s1, *get_font(1), codes.data(), -1, 1.f, quads.data() + n, 128 - n);
    TextLayoutState s2;
    s2.penPos = Point2(float(lines[2].x), float(lines[2].y));
    words = layout_inscription(s2, 0, lines[2].text.c_str(), -1, 1.f, quads.data() + n, 128 - n);
    n += words;
    (void)frame;
    return n;
  };
  int words = 0;
  layout(0, words); // the first frame requests the dynamic glyphs
  update_dyn_fonts();
  int n = layout(1, words);
  EXPECT_EQ(words, 4); // one quad per cached word
  drawer.begin();
  EXPECT_EQ(drawer.draw(quads.data(), n), n);
  std::vector<uint8_t> got = drawer.read();
  std::vector<uint8_t> ref = python_reference(dir, lines);
  ASSERT_EQ(got.size(), size_t(W * H));
  ASSERT_EQ(ref.size(), size_t(W * H));
  // Pre-rendered and cached lines equal the reference. On the dynamic line the atlas's 1/32-texel
  // bias moves the grown quad's outer pixels (point sampled here) onto the glyph's edge texels,
  // so a pixel there may repeat its neighbour; nothing else may differ.
  int lit = 0, edge = 0;
  int differ[3] = {0, 0, 0};
  auto at = [&](int x, int y) { return x >= 0 && x < W && y >= 0 && y < H ? int(got[size_t(y) * W + size_t(x)]) : -1; };
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++)
    {
      size_t i = size_t(y) * W + size_t(x);
      lit += ref[i] > 0;
      if (got[i] == ref[i])
        continue;
      int line = y < 30 ? 0 : y < 62 ? 1 : 2;
      differ[line]++;
      int g = got[i];
      edge += line == 1 && ref[i] == 0 && (at(x, y + 1) == g || at(x, y - 1) == g || at(x + 1, y) == g || at(x - 1, y) == g);
    }
  EXPECT_GT(lit, 3000);
  EXPECT_LE(differ[0], lit / 200) << "pre-rendered line";
  EXPECT_LE(differ[2], lit / 200) << "cached line";
  EXPECT_EQ(edge, differ[1]) << "dynamic line";
  EXPECT_LE(differ[1], lit / 15) << "dynamic line";
  if (differ[0] + differ[1] + differ[2] > lit / 15)
  {
    fonttest::write_file("/tmp/textDraw.got.raw", got);
    fonttest::write_file("/tmp/textDraw.ref.raw", ref);
  }
  term_fonts();
}
