// GUI renderer benchmark (offscreen Mesa llvmpipe): a frame of 5,000 mixed GUI quads (panel
// backgrounds, glyph quads of a font texture, icons of three textures) and 200 anti-aliased
// rounded rectangles through the draw list, drawn with the flat interface, beside a bare GL
// program that draws the same vertices from one buffer with one draw per texture change in
// submission order. Both sides upload the frame's vertices and end with glFinish.
// The renderer draws through the launcher's shader dump (--driver-material: the driver-level
// material). Goals: at least 0.7 of the bare side's frame rate; the renderer's draw calls at most 1.2
// times the bare side's state changes. Sizes: the frame once, twice and four times over (the
// panels repeated on top of each other); 20 frames a side, alternated, after 5 warm-up frames.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <3d/vx_texMgr.h>
#include <benchCompare.h>
#include <gui/vx_guiProbe.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <shaders/vx_shaders.h>
#include <startup/vx_restart.h>
#include <startup/vx_settings.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>
#include <vxBareGlProgram.h>

using namespace StdGuiRender;

namespace
{
// Builds one list of items and draws it in two ways, so that frame times and draw counts can be
// set side by side. build_scene fills the shared items list. gui_frame replays it through the GUI
// interface while the clock runs, whereas build_bare turns it beforehand into vertices, indices
// and runs that bare_frame uploads and draws. Both sides use one GL context, so the bare side's GL
// work sits between a SavedGl save and restore. The scene has to be built before the bare
// geometry, and both before a comparison; main repeats this for each size.
DataBlock settings;
constexpr int W = 1280, H = 720;

enum Kind
{
  SOLID,
  ICON,
  GLYPH,
  SHAPE
};
// Corners are in pixels and the colour is packed as 0xAARRGGBB. tex is read for ICON items alone;
// the other kinds carry -1.
struct Item
{
  Kind kind;
  float x0, y0, x1, y1;
  uint32_t color;
  int tex; // texture index for icons
};
std::vector<Item> items;
TextureId icon_tex[3], font_tex;
BaseTexture *icon_base[3], *font_base;

// The 50 panels stand in a grid of 10 by 5 cells of 128 x 144 pixels, which fills 1280 x 720. A
// panel holds 1 background, 4 x 15 glyphs and 3 x 13 icons, which is 100 quads, plus 4 shapes. One
// repeat therefore gives 5,000 quads and 200 shapes, and the totals main prints rest on these loop
// counts.
void build_scene(int repeats)
{
  items.clear();
  for (int r = 0; r < repeats; r++)
    for (int p = 0; p < 50; p++)
    {
      // Repeat r is shifted by r pixels both ways, so it covers almost the same pixels as the one
      // before.
      float px = float(p % 10) * 128 + r, py = float(p / 10) * 144 + r;
      items.push_back({SOLID, px + 2, py + 2, px + 126, py + 142, 0xFF303844u, -1});
      for (int k = 0; k < 4; k++)
      {
        float y = py + 6 + k * 22;
        items.push_back({SHAPE, px + 6, y, px + 122, y + 18, 0xF04060A0u, -1});
        for (int j = 0; j < 15; j++)
          items.push_back({GLYPH, px + 10 + j * 7, y + 4, px + 16 + j * 7, y + 14, 0xFFFFFFFFu, -1});
      }
      for (int row = 0; row < 3; row++)
        for (int j = 0; j < 13; j++)
        {
          float x = px + 4 + j * 9, y = py + 96 + row * 14;
          items.push_back({ICON, x, y, x + 8, y + 12, 0xFFFFFFFFu, row});
        }
    }
}

const float radii[4] = {4, 4, 4, 4};

// State is set again for each item even when it repeats, which leaves it to the renderer to notice
// that nothing changed.
void draw_items_gui()
{
  DrawContext &ctx = *get_draw_context();
  for (const Item &it : items)
    switch (it.kind)
    {
      case SOLID:
        set_color(E3DCOLOR(it.color));
        fill_rect(it.x0, it.y0, it.x1, it.y1);
        break;
      case ICON:
        set_texture(icon_tex[it.tex]);
        set_color(E3DCOLOR(it.color));
        draw_textured_rect(Point2(0, 0), Point2(1, 1), it.x0, it.y0, it.x1, it.y1);
        break;
      case GLYPH:
      {
        // As the text drawing writes glyphs: the font texture bound, the glyph flags.
        set_texture_font_mode(font_tex, -1, true);
        // The pointer leads into the context's staging memory, so the four corners are written
        // before another call can flush it.
        GuiVertex *q = ctx.alloc_quads(1);
        ctx.make_vertex(q[0], it.x0, it.y0, 0, 0, it.color, GUI_VFLAGS_GLYPH);
        ctx.make_vertex(q[1], it.x1, it.y0, 1, 0, it.color, GUI_VFLAGS_GLYPH);
        ctx.make_vertex(q[2], it.x1, it.y1, 1, 1, it.color, GUI_VFLAGS_GLYPH);
        ctx.make_vertex(q[3], it.x0, it.y1, 0, 1, it.color, GUI_VFLAGS_GLYPH);
        break;
      }
      case SHAPE:
        set_texture(-1);
        set_color(E3DCOLOR(it.color));
        draw_round_rect(Point2(it.x0, it.y0), Point2(it.x1, it.y1), E3DCOLOR(it.color), E3DCOLOR(0u), radii, 0);
        break;
    }
}

// The bare side: the same vertices in submission order, one draw per texture change.
struct Run
{
  GLuint tex;
  int mode; // hasTexture: 0 none, 1 texture, 2 font
  int first, count;
};
struct Bare
{
  GLuint vs = 0, ps = 0, pipeline = 0, vao = 0, vb = 0, ib = 0;
  GLint viewportLoc = -1, paramsLoc = -1;
  std::vector<GuiVertex> verts;
  std::vector<uint32_t> idx;
  std::vector<Run> runs;
} bare;

// The bare side's own textures, of the same sizes and contents as the renderer's.
GLuint bare_texture(int size)
{
  std::vector<uint32_t> px(size_t(size) * size, 0xFFC0C0C0u);
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_BGRA, GL_UNSIGNED_BYTE, px.data());
  // The texture has a single level; GL's default minifying filter wants mipmaps and would leave it
  // incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return t;
}
GLuint bare_icons[3], bare_font;

// Uses the context's own make_vertex and rounded-rectangle code, so both sides draw the same
// vertex values. make_vertex applies the context's current transform, which has to be the identity
// here. One panel comes to 11 runs: the background joined with the first shape, 4 glyph runs, 3
// more shapes and 3 icon rows. The next panel starts untextured again, so 50 panels make 550 runs.
void build_bare()
{
  DrawContext &ctx = *get_draw_context();
  bare.verts.clear();
  bare.idx.clear();
  bare.runs.clear();
  const GLuint *names = bare_icons;
  GLuint font = bare_font;
  auto add_run = [&](GLuint tex, int mode, int first, int count) {
    // Extending the last run relies on indices being appended without gaps, so that first + count
    // is where the new ones begin.
    if (!bare.runs.empty() && bare.runs.back().tex == tex && bare.runs.back().mode == mode)
      bare.runs.back().count += count;
    else
      bare.runs.push_back({tex, mode, first, count});
  };
  auto quad = [&](const Item &it, uint32_t flags, GLuint tex, int mode) {
    uint32_t v = uint32_t(bare.verts.size());
    GuiVertex q[4];
    ctx.make_vertex(q[0], it.x0, it.y0, 0, 0, it.color, flags);
    ctx.make_vertex(q[1], it.x1, it.y0, 1, 0, it.color, flags);
    ctx.make_vertex(q[2], it.x1, it.y1, 1, 1, it.color, flags);
    ctx.make_vertex(q[3], it.x0, it.y1, 0, 1, it.color, flags);
    bare.verts.insert(bare.verts.end(), q, q + 4);
    int first = int(bare.idx.size());
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u})
      bare.idx.push_back(v + i);
    add_run(tex, mode, first, 6);
  };
  for (const Item &it : items)
    switch (it.kind)
    {
      case SOLID: quad(it, GUI_VFLAGS_SOLID, 0, 0); break;
      case ICON: quad(it, GUI_VFLAGS_TEXTURED, names[it.tex], 1); break;
      case GLYPH: quad(it, GUI_VFLAGS_GLYPH, font, 2); break;
      case SHAPE:
      {
        // This is the context's own draw list, borrowed as scratch. It is emptied first so that
        // its indices count from this shape's first vertex, and emptied again so that nothing is
        // left behind for the renderer.
        VectorDrawList &dl = ctx.get_draw_list();
        dl.reset();
        dl.fill_round_rect(Point2(it.x0, it.y0), Point2(it.x1, it.y1), it.color, radii, 0xFFFFFFFFu);
        uint32_t v = uint32_t(bare.verts.size());
        for (const DrawListVertex &d : dl.vertices)
        {
          GuiVertex g;
          ctx.make_vertex(g, d.x, d.y, d.u, d.v, d.color, GUI_VFLAGS_DRAWLIST);
          bare.verts.push_back(g);
        }
        int first = int(bare.idx.size());
        for (uint32_t i : dl.indices)
          bare.idx.push_back(v + i);
        add_run(0, 0, first, int(dl.indices.size()));
        dl.reset();
        break;
      }
    }
}

// The GUI shader's colouring, as the driver-level material has it.
const char *const bare_vs = "layout(location = 0) in ivec2 pos;\nlayout(location = 1) in vec4 col;\n"
                            "layout(location = 2) in ivec2 tc;\nlayout(location = 3) in ivec2 mode;\n"
                            "uniform vec4 viewportRect;\n"
                            "layout(location = 0) out vec4 v_color;\nlayout(location = 1) out vec2 v_tc;\n"
                            "layout(location = 2) out vec2 v_mode;\n"
                            "void main(void) {\n"
                            "  gl_Position = vec4(vec2(pos) * viewportRect.xy + viewportRect.zw, 0.0, 1.0);\n"
                            "  v_color = col.bgra;\n  v_tc = vec2(tc) * (1.0 / 4096.0);\n  v_mode = vec2(mode);\n}\n";
// With params.x at 0, t becomes white, so untextured runs keep the vertex colour. Glyphs take
// their colour from the vertex and scale just its alpha by the texel. Modes 1 and 2 both pass the
// 0.5 test; it is the vertex flags that set glyphs apart from icons.
const char *const bare_ps = "layout(location = 0) in vec4 v_color;\nlayout(location = 1) in vec2 v_tc;\n"
                            "layout(location = 2) in vec2 v_mode;\nuniform sampler2D tex;\nuniform vec4 params;\n"
                            "layout(location = 0) out vec4 out_color;\n"
                            "void main(void) {\n"
                            "  vec4 t = params.x > 0.5 ? texture(tex, v_tc) : vec4(1.0);\n"
                            "  bool solid = v_mode.x > 0.5, textured = v_mode.y > 0.5;\n"
                            "  if (solid && textured) out_color = v_color;\n"
                            "  else if (textured) out_color = v_color * t;\n"
                            "  else if (solid) out_color = vec4(v_color.rgb, v_color.a * t.r * t.a);\n"
                            "  else out_color = v_color * t;\n}\n";

void setup_bare()
{
  bare.vs = vxtest::bare_program(GL_VERTEX_SHADER, bare_vs);
  bare.ps = vxtest::bare_program(GL_FRAGMENT_SHADER, bare_ps);
  bare.viewportLoc = glGetUniformLocation(bare.vs, "viewportRect");
  bare.paramsLoc = glGetUniformLocation(bare.ps, "params");
  glGenProgramPipelines(1, &bare.pipeline);
  // The stages are separate programs joined by a pipeline object, hence glProgramUniform, which
  // needs no program in use.
  glUseProgramStages(bare.pipeline, GL_VERTEX_SHADER_BIT, bare.vs);
  glUseProgramStages(bare.pipeline, GL_FRAGMENT_SHADER_BIT, bare.ps);
  // Maps quarter pixels to clip space: x = 4 x 1280 = 5120 gives 5120 x 0.5 / 1280 - 1 = 1, the
  // right edge, and y = 2880 gives -2 + 1 = -1, the bottom.
  const float vr[4] = {0.5f / W, -0.5f / H, -1.f, 1.f};
  glProgramUniform4fv(bare.vs, bare.viewportLoc, 1, vr);
  glGenVertexArrays(1, &bare.vao);
  glGenBuffers(1, &bare.vb);
  glGenBuffers(1, &bare.ib);
  for (GLuint &t : bare_icons)
    t = bare_texture(16);
  bare_font = bare_texture(64);
}

// GL bindings the driver believes in, put back after the bare side drew.
struct SavedGl
{
  // The index buffer binding is not kept here because it belongs to the vertex array object and
  // comes back with it.
  GLint pipeline, program, vao, array, active, tex0, blend, src, dst, srcA, dstA;
  void save()
  {
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &array);
    // Noted before switching to unit 0, whose 2D binding is the one the bare side replaces.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &tex0);
    blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &srcA);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &dstA);
  }
  void restore()
  {
    glUseProgram(GLuint(program));
    glBindProgramPipeline(GLuint(pipeline));
    glBindVertexArray(GLuint(vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(array));
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, GLuint(tex0));
    glActiveTexture(GLenum(active));
    if (blend)
      glEnable(GL_BLEND);
    else
      glDisable(GL_BLEND);
    glBlendFuncSeparate(GLenum(src), GLenum(dst), GLenum(srcA), GLenum(dstA));
  }
};

// Saving and restoring GL state stay outside the timed part, so their cost is not charged to the
// bare side.
double bare_frame()
{
  SavedGl saved;
  saved.save();
  double ms = bench::time_ms([&] {
    // A program in use takes precedence over a bound pipeline, so it is cleared for the pipeline
    // to take effect.
    glUseProgram(0);
    glBindProgramPipeline(bare.pipeline);
    glBindVertexArray(bare.vao);
    glBindBuffer(GL_ARRAY_BUFFER, bare.vb);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bare.verts.size() * sizeof(GuiVertex)), bare.verts.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bare.ib);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(bare.idx.size() * 4), bare.idx.data(), GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribIPointer(0, 2, GL_SHORT, 16, (void *)0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 16, (void *)4);
    glEnableVertexAttribArray(2);
    glVertexAttribIPointer(2, 2, GL_SHORT, 16, (void *)8);
    glEnableVertexAttribArray(3);
    glVertexAttribIPointer(3, 2, GL_SHORT, 16, (void *)12);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    // Starting values that no run has, so the first run binds its texture and sets params even
    // when it is untextured.
    GLuint bound = ~0u;
    int mode = -1;
    for (const Run &r : bare.runs)
    {
      if (r.tex != bound)
        glBindTexture(GL_TEXTURE_2D, bound = r.tex);
      if (r.mode != mode)
      {
        const float params[4] = {float(r.mode), 1, 0, 0};
        glProgramUniform4fv(bare.ps, bare.paramsLoc, 1, params);
        mode = r.mode;
      }
      // The last argument is a byte offset: indices are 4 bytes wide, so index 600 lies at byte
      // 2400.
      glDrawElements(GL_TRIANGLES, r.count, GL_UNSIGNED_INT, (void *)(uintptr_t(r.first) * 4));
    }
    glFinish();
  });
  saved.restore();
  return ms;
}

// Draw calls of the latest gui_frame. main reads it after the comparison, which works because the
// scene stays the same between rounds.
int64_t gui_draws = 0;
double gui_frame()
{
  const DrawContext &ctx = *get_draw_context();
  int64_t before = probe::draw_calls(ctx);
  double ms = bench::time_ms([&] {
    reset_render_state();
    start_render();
    draw_items_gui();
    end_render();
    glFinish();
  });
  gui_draws = probe::draw_calls(ctx) - before;
  return ms;
}

BaseTexture *make_tex(int size, const char *name, TextureId &id)
{
  // One uint32 goes ahead of the pixels and holds width and height as two 16-bit values, so the
  // vector is one element longer than the image.
  std::vector<uint32_t> img(1 + size_t(size) * size, 0xFFC0C0C0u);
  uint16_t *hdr = reinterpret_cast<uint16_t *>(img.data());
  hdr[0] = hdr[1] = uint16_t(size);
  BaseTexture *t = d3d::create_tex(img.data(), size, size, TEXFMT_A8R8G8B8, 1, name);
  if (!t)
  {
    fprintf(stderr, "texture: %s\n", d3d::get_last_error());
    exit(1);
  }
  id = add_managed_texture_basetex(name, t);
  return t;
}
} // namespace

int main(int argc, char **argv)
{
  if (!getenv("SDL_VIDEODRIVER"))
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  const char *text = "video{\nresolution:t=\"1280 x 720\"\nvsync:b=no\n}\n";
  settings.loadFromText(text, int(strlen(text)));
  get_settings_blk = [] { return &settings; };
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "gui bench", nullptr, nullptr))
  {
    fprintf(stderr, "video: %s\n", d3d::get_last_error());
    return 1;
  }
  d3d::lock_main_context();
  init_managed_textures();
  // The launcher's own shaders; --driver-material draws with the driver-level material instead.
  bool driver_material = argc > 1 && !strcmp(argv[1], "--driver-material");
  if (driver_material ? !install_gui_driver_materials() : false)
    return 1;
  if (!driver_material)
  {
    startup_shaders(GUI_SHADER_DUMP_PREFIX, 255);
    startup_restart_procs(RESTART_ALL);
  }
  set_buffer_sizes(65536, 131072);
  init_render();
  for (int i = 0; i < 3; i++)
  {
    char name[32];
    snprintf(name, sizeof(name), "bench_icon%d", i);
    icon_base[i] = make_tex(16, name, icon_tex[i]);
  }
  font_base = make_tex(64, "bench_font", font_tex);
  {
    // setup_bare calls GL directly, behind the d3d layer, so the texture binding it changes is put
    // back before that layer draws again.
    SavedGl saved;
    saved.save();
    setup_bare();
    saved.restore();
  }
  d3d::set_default_render_target();

  bench::Goals goals;
  printf("GUI benchmark: 5,000 quads and 200 draw-list shapes a frame at %dx%d, offscreen %s, %s\n", W, H,
    (const char *)glGetString(GL_RENDERER), driver_material ? "driver-level material" : "the launcher's shader dump");
  for (int repeats : bench::sizes({1, 2, 4}))
  {
    build_scene(repeats);
    build_bare();
    bench::Pair p = bench::compare_self_timed(20, bench::Order::ALTERNATE, gui_frame, bare_frame, 5);
    char what[160];
    snprintf(what, sizeof(what), "%d quads and %d shapes a frame", 5000 * repeats, 200 * repeats);
    goals.ratio(what, "GUI renderer", "bare GL", p, 0.7);
    bench::Goals::spread("GUI renderer", "bare GL", p);
    int changes = int(bare.runs.size());
    printf("  draw calls: GUI renderer %lld, bare GL %d (one per state change)\n", (long long)gui_draws, changes);
    snprintf(what, sizeof(what), "  draw calls per state change (%d quads)", 5000 * repeats);
    // At one repeat the bare side has 550 runs, so up to 660 renderer draws meet the goal.
    goals.atMost(what, double(gui_draws) / changes, "x", 1.2);
  }
  goals.summary();
  // Teardown runs against the order of set-up: the renderer, its materials, the context lock, then
  // the driver.
  term_render();
  if (driver_material)
    release_gui_driver_materials();
  d3d::unlock_main_context();
  d3d::release_driver();
  return 0;
}
