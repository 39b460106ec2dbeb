// Font benchmarks (release preset): rasterising 5,000 distinct DejaVu glyphs into the dynamic
// atlases against FreeType rendering the same glyphs to bitmaps alone, at three pixel sizes
// (goal: at least 0.7 of FreeType's rate); laying out and drawing 100 lines of 80 characters
// per frame through the GUI renderer and the launcher's GUI shader (frame time printed).
// Offscreen GL (Mesa llvmpipe).
#include <gui/vx_dynFonts.h>
#include <gui/vx_fontFile.h>
#include <gui/vx_stdGuiRender.h>
#include <gui/vx_textMetrics.h>

#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_renderTarget.h>
#include <3d/vx_texMgr.h>
#include <ioSys/vx_dataBlock.h>
#include <shaders/vx_shaders.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>
#include <workCycle/vx_workCycle.h>

#include "benchCompare.h"
#include "fontMaker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

using namespace StdGuiRender;

namespace
{
const std::string dejavu = "/usr/share/fonts/truetype/dejavu";

bool start_gl()
{
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  static DataBlock settings;
  const char *text = "video{\nresolution:t=\"640x480\"\n}\n";
  settings.loadFromText(text, int(strlen(text)), "settings");
  get_settings_blk = [] { return &settings; };
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "fonts", nullptr, nullptr))
  {
    fprintf(stderr, "no GL: %s\n", d3d::get_last_error());
    return false;
  }
  d3d::lock_main_context();
  init_managed_textures();
  return true;
}

std::string write_font(const std::string &dir, const FontMakeFont &f, const char *name)
{
  FontMakeOptions o;
  o.version = 6;
  o.fonts = {f};
  std::vector<uint8_t> bytes;
  std::string err;
  if (!font_make(o, bytes, err))
  {
    fprintf(stderr, "fontMaker: %s\n", err.c_str());
    exit(1);
  }
  std::string path = dir + "/" + name;
  FILE *fp = fopen((path + ".bin").c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), fp);
  fclose(fp);
  return path;
}

// The first 5,000 codes of the font whose glyphs are dynamic and have ink.
std::vector<uint32_t> dyn_codes(const FontRecord &f, size_t want)
{
  std::vector<uint32_t> out;
  for (uint32_t c = 33; c < 0x10000 && out.size() < want; c++)
  {
    int gi = f.glyphIndex(c);
    if (!gi)
      continue;
    const GlyphRecord &g = f.glyphs[gi];
    if (g.dynGroup() >= 0 && g.x1 > g.x0 && g.y1 > g.y0)
      out.push_back(c);
  }
  return out;
}

// One size of the glyph benchmark: the font with every code past the space dynamic, the
// atlases filled frame by frame (ours) beside FreeType rendering the same glyphs.
void bench_dyn_glyphs_at(int px, int glyphs, const std::string &dir, bench::Goals &goals)
{
  FontMakeFont f;
  f.name = "dyn";
  f.face = dejavu + "/DejaVuSans.ttf";
  f.pixelHt = px;
  parse_ranges("32", f.chars);
  parse_ranges("33-0xFFFF", f.dynChars);
  f.dynFace = "DejaVuSans.ttf";
  std::string base = write_font(dir, f, "dyn");
  std::string text = "genSysTexSz:ip2=1024,1024\ndynamicGen{\ntexCount:i=8\ntexSz:i=1024\nprefix:t=\"" + dejavu +
                     "\"\n}\nfontbins{\nf:t=\"" + base + "\"\n}\n";
  DataBlock blk;
  blk.loadFromText(text.c_str(), int(text.size()), "fonts.blk");
  init_fonts(blk);
  FontRecord *fr = get_font(0);
  std::vector<uint32_t> codes = dyn_codes(*fr, glyphs);
  if (int(codes.size()) < glyphs)
    printf("  (the face has only %d such glyphs at %d px)\n", int(codes.size()), px);

  FT_Library lib;
  FT_Face face;
  FT_Init_FreeType(&lib);
  FT_New_Face(lib, (dejavu + "/DejaVuSans.ttf").c_str(), 0, &face);
  FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
  volatile unsigned sink = 0;
  int frames = 0, missing = 0;
  auto ours = [&]() -> double {
    reset_font_cache();
    fr = get_font(0);
    update_dyn_fonts(); // the face is loaded once, outside the figure
    double ms = bench::time_ms([&] {
      for (frames = 0; frames < 200; frames++)
      {
        int waiting = 0;
        for (uint32_t c : codes)
          if (fr->getGlyph(c).texIndex >= fr->texSlotCount)
          {
            request_dyn_char(*fr, c);
            waiting++;
          }
        if (!waiting)
          break;
        update_dyn_fonts();
        frame_counter++;
      }
      d3d::driver_command(32, nullptr, nullptr, nullptr);
    });
    missing = 0;
    for (uint32_t c : codes)
      missing += fr->getGlyph(c).texIndex >= fr->texSlotCount;
    return ms;
  };
  auto reference = [&]() -> double {
    return bench::time_ms([&] {
      for (uint32_t c : codes)
      {
        FT_Load_Char(face, c, FT_LOAD_RENDER);
        sink = sink + face->glyph->bitmap.rows;
      }
    });
  };
  bench::Pair p = bench::compare_self_timed(7, bench::Order::ALTERNATE, ours, reference, 1);
  char what[128];
  snprintf(what, sizeof(what), "  %d px, %d glyphs (%d update frames, %d left out)", px, int(codes.size()), frames, missing);
  goals.ratioWithRuns(what, "ours", "FreeType", p, 0.7);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  term_fonts();
}

// 100 lines of 80 characters a frame: layout into glyph quads, then the quads drawn.
void bench_text_frame(const std::string &dir)
{
  FontMakeFont f;
  f.name = "text";
  f.face = dejavu + "/DejaVuSans.ttf";
  f.pixelHt = 14;
  std::string base = write_font(dir, f, "text");
  DataBlock blk;
  std::string text = "fontbins{\nf:t=\"" + base + "\"\n}\n";
  blk.loadFromText(text.c_str(), int(text.size()), "fonts.blk");
  init_fonts(blk);
  FontRecord *fr = get_font(0);
  std::vector<std::vector<uint32_t>> lines(100);
  for (int l = 0; l < 100; l++)
  {
    for (int i = 0; i < 80; i++)
      lines[size_t(l)].push_back(uint32_t(33 + (l * 7 + i * 13) % 94));
    lines[size_t(l)].push_back(0);
  }
  const int W = 1024, H = 1600;
  BaseTexture *rt = d3d::create_tex(nullptr, W, H, TEXCF_RTARGET | TEXFMT_A8R8G8B8, 1, "benchRt");
  std::vector<GlyphQuad> quads(8000);
  std::vector<double> layout_ms, draw_ms, frame_ms;
  int nquads = 0;
  const int warm_frames = bench::warmups(10), frames = warm_frames + bench::rounds(50);
  for (int frame = 0; frame < frames; frame++)
  {
    // The layout alone (what the string metrics and drawing share).
    double lay = bench::time_ms([&] {
      nquads = 0;
      for (int l = 0; l < 100; l++)
      {
        TextLayoutState st;
        st.penPos = Point2(2.f, float(16 + l * 16));
        nquads += layout_str_u(st, *fr, lines[size_t(l)].data(), -1, 1.f, quads.data() + nquads, 8000 - nquads);
      }
    });
    // The frame through the renderer: the strings drawn on the draw context, the pass replayed
    // through the GUI shader, and the target read back (so the GPU's work is in the time).
    double draw = 0;
    double all = bench::time_ms([&] {
      d3d::set_render_target(0, rt, 0, false);
      d3d::clear_view(d3d::CLEAR_TARGET, E3DCOLOR(0, 0, 0, 255), 1.f, 0);
      draw = bench::time_ms([&] {
        reset_render_state();
        start_render();
        set_color(E3DCOLOR(0xFFFFFFFFu));
        set_font(0);
        for (int l = 0; l < 100; l++)
        {
          set_text_pos(2.f, float(16 + l * 16));
          draw_str_u(lines[size_t(l)].data(), -1, 1.f);
        }
        end_render();
      });
      void *p = nullptr;
      int stride = 0;
      rt->lockimg(nullptr, stride, 0, TEXLOCK_READ); // waits for the frame's pixels
      rt->lockimg(&p, stride, 0, TEXLOCK_READ);
      rt->unlockimg();
    });
    if (frame >= warm_frames)
    {
      layout_ms.push_back(lay);
      draw_ms.push_back(draw);
      frame_ms.push_back(all);
    }
  }
  bench::Runs l = bench::runs_of(layout_ms), d = bench::runs_of(draw_ms), a = bench::runs_of(frame_ms);
  printf("100 lines of 80 characters (%d quads): layout %.3f ms a frame (runs %.3f-%.3f); drawn through the renderer "
         "%.3f ms (runs %.3f-%.3f: draw_str_u calls, pass replayed through the GUI shader); whole frame %.3f ms "
         "(runs %.3f-%.3f, GL read-back of the %dx%d target included)\n",
    nquads, l.median, l.min, l.max, d.median, d.min, d.max, a.median, a.min, a.max, W, H);
  d3d::set_default_render_target();
  rt->destroy();
  term_fonts();
}
} // namespace

int main()
{
  if (!start_gl())
    return 1;
  // The renderer draws with the launcher's own GUI shader.
  startup_shaders(GUI_SHADER_DUMP_PREFIX, 255);
  startup_restart_procs(RESTART_ALL);
  init_render();
  char tmpl[] = "/tmp/fontbench.XXXXXX";
  std::string dir = mkdtemp(tmpl);
  bench::Goals goals;
  const int glyphs = bench::full_or(5000, 500);
  printf("Rasterising %d distinct glyphs into the dynamic atlases (ours) against FreeType rendering them to "
         "bitmaps (reference)\n",
    glyphs);
  for (int px : bench::sizes({12, 16, 24}))
    bench_dyn_glyphs_at(px, glyphs, dir, goals);
  bench_text_frame(dir);
  term_render();
  goals.summary();
  std::string rm = "rm -rf " + dir;
  if (system(rm.c_str()) != 0)
    return 1;
  return 0;
}
