// The frame part of the launcher benchmark, run as the launcher itself: the launcher's whole
// start-up (video, GUI, script machine, the benchmark's skin), and at the first work cycle,
// instead of the script's step, a full frame of the main view with a running progress bar and
// ten news items (the bar's value and text change every frame; act, recalculation, draw,
// present) against the bare 2D renderer drawing the quads and strings recorded from such a
// frame (clear, the recorded calls, present). Both sides in one run, in turn; the figure is
// printed with its goal (at least 0.8 of the bare renderer's rate). Then a redraw's CPU time
// with 100 and 1,000 news items against the same redraw with 10 (goal: at most 1.2x). Then
// news replies up to the largest the news bounds allow arrive and are drawn, against frames
// without news (goal: every frame under 50 ms), and the launcher closes.
//   vyxl_shell_frame_bench [launcher options] -bench_goal G
#include <app/appLayer.h>
#include <gui/guiDump.h>
#include <gui/guiViewer.h>
#include <gui/launcherGui.h>
#include <gui/newsMarkup.h>
#include <native/launcherState.h>
#include <script/launcherNatives.h>
#include <script/scriptMachine.h>
#include <shell/launcherEntry.h>

#include <3d/vx_drv3d.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <util/vx_commandLine.h>
#include <vxGUI/vxGuiRenderer.h>
#include <workCycle/vx_workCycle.h>
#include <vxGUI/vxGuiScene.h>

#include <algorithm>
#include <map>

#include <benchCompare.h>

#include <SDL.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <string>
#include <vector>

namespace
{
// Forwards every call to the renderer it wraps and records those that draw or set state.
class RecordingRenderer final : public GuiMetricsOf
{
public:
  enum Kind
  {
    COLOR,
    BLEND,
    TEXTURE,
    TEX_RECT,
    FILL_RECT,
    FRAME_RECT,
    LINE,
    QUAD,
    VIEWPORT,
    RESTORE_VIEWPORT,
    TRANSFORM,
    ROTATION,
    FONT,
    SPACING,
    MONO_WIDTH,
    FONT_FX,
    FONT_TEX2,
    TEXT_POS,
    STRING,
  };
  struct Op
  {
    Kind kind;
    float f[16];
    int i[5];
    uint32_t color;
    std::string text;
  };

  explicit RecordingRenderer(vxgui::IGuiRenderer &inner_renderer) : GuiMetricsOf(inner_renderer) {}
  std::vector<Op> ops;
  bool recording = true;

  // Replays the recorded calls on r.
  static void replay(const std::vector<Op> &ops, vxgui::IGuiRenderer &r)
  {
    for (const Op &o : ops)
      switch (o.kind)
      {
        case COLOR: r.set_color(E3DCOLOR(o.color)); break;
        case BLEND: r.set_blend_mode(o.i[0]); break;
        case TEXTURE: r.set_texture(o.i[0]); break;
        case TEX_RECT:
          r.draw_textured_rect(Point2(o.f[0], o.f[1]), Point2(o.f[2], o.f[3]), o.f[4], o.f[5], o.f[6], o.f[7]);
          break;
        case FILL_RECT: r.fill_rect(o.f[0], o.f[1], o.f[2], o.f[3]); break;
        case FRAME_RECT: r.draw_rect_frame(o.f[0], o.f[1], o.f[2], o.f[3], o.f[4]); break;
        case LINE: r.draw_line(o.f[0], o.f[1], o.f[2], o.f[3], o.f[4]); break;
        case QUAD:
        {
          const Point2 p[4] = {{o.f[0], o.f[1]}, {o.f[2], o.f[3]}, {o.f[4], o.f[5]}, {o.f[6], o.f[7]}};
          const Point2 uv[4] = {{o.f[8], o.f[9]}, {o.f[10], o.f[11]}, {o.f[12], o.f[13]}, {o.f[14], o.f[15]}};
          r.draw_quad(p, uv);
          break;
        }
        case VIEWPORT: r.set_viewport(o.f[0], o.f[1], o.f[2], o.f[3]); break;
        case RESTORE_VIEWPORT: r.restore_viewport(); break;
        case TRANSFORM: r.set_transform(o.f); break;
        case ROTATION: r.set_rotation(o.i[0] != 0, o.f[0], o.f[1], o.f[2], o.f[3]); break;
        case FONT: r.set_font(o.i[0]); break;
        case SPACING: r.set_spacing(o.i[0]); break;
        case MONO_WIDTH: r.set_mono_width(o.i[0]); break;
        case FONT_FX: r.set_font_fx(o.i[0], o.i[1], o.i[2], E3DCOLOR(o.color), o.i[3]); break;
        case FONT_TEX2: r.set_font_tex2(o.i[0], o.i[1], o.i[2], o.i[3]); break;
        case TEXT_POS: r.set_text_pos(o.f[0], o.f[1]); break;
        case STRING: r.draw_str(o.text.c_str(), int(o.text.size()), o.f[0]); break;
      }
  }

  void set_color(E3DCOLOR c) override
  {
    add(COLOR).color = c.u;
    inner.set_color(c);
  }
  void set_blend_mode(int mode) override
  {
    add(BLEND).i[0] = mode;
    inner.set_blend_mode(mode);
  }
  int get_blend_mode() override { return inner.get_blend_mode(); }
  void set_texture(int tex_id) override
  {
    add(TEXTURE).i[0] = tex_id;
    inner.set_texture(tex_id);
  }
  void draw_textured_rect(const Point2 &uv0, const Point2 &uv1, float x0, float y0, float x1, float y1) override
  {
    floats(TEX_RECT, {uv0.x, uv0.y, uv1.x, uv1.y, x0, y0, x1, y1});
    inner.draw_textured_rect(uv0, uv1, x0, y0, x1, y1);
  }
  void fill_rect(float x0, float y0, float x1, float y1) override
  {
    floats(FILL_RECT, {x0, y0, x1, y1});
    inner.fill_rect(x0, y0, x1, y1);
  }
  void draw_rect_frame(float x0, float y0, float x1, float y1, float thickness) override
  {
    floats(FRAME_RECT, {x0, y0, x1, y1, thickness});
    inner.draw_rect_frame(x0, y0, x1, y1, thickness);
  }
  void draw_line(float x0, float y0, float x1, float y1, float thickness) override
  {
    floats(LINE, {x0, y0, x1, y1, thickness});
    inner.draw_line(x0, y0, x1, y1, thickness);
  }
  void draw_quad(const Point2 p[4], const Point2 uv[4]) override
  {
    floats(QUAD, {p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y, uv[0].x, uv[0].y, uv[1].x, uv[1].y,
                   uv[2].x, uv[2].y, uv[3].x, uv[3].y});
    inner.draw_quad(p, uv);
  }
  void set_viewport(float left, float top, float right, float bottom) override
  {
    floats(VIEWPORT, {left, top, right, bottom});
    inner.set_viewport(left, top, right, bottom);
  }
  void restore_viewport() override
  {
    add(RESTORE_VIEWPORT);
    inner.restore_viewport();
  }
  void get_viewport(float out[4]) override { inner.get_viewport(out); }
  void get_transform(float m[6]) override { inner.get_transform(m); }
  void set_transform(const float m[6]) override
  {
    floats(TRANSFORM, {m[0], m[1], m[2], m[3], m[4], m[5]});
    inner.set_transform(m);
  }
  void set_rotation(bool multiply, float cx, float cy, float angle, float extra_angle) override
  {
    floats(ROTATION, {cx, cy, angle, extra_angle}).i[0] = multiply;
    inner.set_rotation(multiply, cx, cy, angle, extra_angle);
  }
  void set_font(int font_id) override
  {
    add(FONT).i[0] = font_id;
    inner.set_font(font_id);
  }
  void set_spacing(int spacing) override
  {
    add(SPACING).i[0] = spacing;
    inner.set_spacing(spacing);
  }
  void set_mono_width(int mono_width) override
  {
    add(MONO_WIDTH).i[0] = mono_width;
    inner.set_mono_width(mono_width);
  }
  void set_font_fx(int type, int ofs_x, int ofs_y, E3DCOLOR color, int strength) override
  {
    Op &o = add(FONT_FX);
    o.i[0] = type, o.i[1] = ofs_x, o.i[2] = ofs_y, o.i[3] = strength, o.color = color.u;
    inner.set_font_fx(type, ofs_x, ofs_y, color, strength);
  }
  void set_font_tex2(int tex_id, int scale_u, int scale_v, int ofs_v) override
  {
    Op &o = add(FONT_TEX2);
    o.i[0] = tex_id, o.i[1] = scale_u, o.i[2] = scale_v, o.i[3] = ofs_v;
    inner.set_font_tex2(tex_id, scale_u, scale_v, ofs_v);
  }
  void set_text_pos(float x, float y) override
  {
    floats(TEXT_POS, {x, y});
    inner.set_text_pos(x, y);
  }
  Point2 get_text_pos() override { return inner.get_text_pos(); }
  void draw_str(const char *text, int len, float scale) override
  {
    Op &o = floats(STRING, {scale});
    o.text.assign(text, len < 0 ? strlen(text) : size_t(len));
    inner.draw_str(text, len, scale);
  }

private:
  Op &add(Kind k)
  {
    static Op scratch;
    if (!recording)
      return scratch;
    ops.push_back(Op{k, {}, {}, 0, {}});
    return ops.back();
  }
  Op &floats(Kind k, std::initializer_list<float> values)
  {
    Op &o = add(k);
    int n = 0;
    for (float v : values)
      o.f[n++] = v;
    return o;
  }
};

int progress = 0;
int64_t own_news_children = -1; // the news list's children of the skin, before any news

// A frame counts once the rasteriser has drawn it: llvmpipe works behind the calls.
void finish_gpu()
{
  typedef void (*finish_fn_t)();
  static const finish_fn_t finish = (finish_fn_t)SDL_GL_GetProcAddress("glFinish");
  if (finish)
    finish();
}

// One frame of the main view as the loop draws it, the download moving on.
void launcher_frame(GuiViewer &viewer)
{
  // The whole benchmark runs in one script step: the watchdog hears from it every frame.
  ping_application_watchdog();
  progress = (progress + 1) % 101;
  const std::string value = std::to_string(progress);
  setElementProperty("progressBar", "value", value.c_str());
  setElementProperty("progressText", "text", (value + "%").c_str());
  viewer.actScene();
  work_cycle_draw_now(true);
  d3d::present(true);
  finish_gpu();
}

// The same picture from the recorded calls: the viewer's clear, the calls, present.
void bare_frame(const std::vector<RecordingRenderer::Op> &ops, vxgui::IGuiRenderer &r)
{
  ping_application_watchdog();
  d3d::lock_main_context();
  d3d::clear_view(d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER | d3d::CLEAR_STENCIL, E3DCOLOR(0xD4D0C8), 1.f, 0);
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  RecordingRenderer::replay(ops, r);
  StdGuiRender::end_render();
  d3d::unlock_main_context();
  d3d::present(true);
  finish_gpu();
}

// A news reply of items as the news page serves them: a title, a paragraph and a link each.
std::string news_reply(int first, int items)
{
  std::string reply;
  for (int i = first; i < first + items; i++)
    reply += "newsItem { id:t=\"news_item_" + std::to_string(i + 1) +
             "\"; newsTitle { re-type:t=\"text\"; text:t=\"Kalvorn update " + std::to_string(i + 1) +
             "\"; } newsText { re-type:t=\"text\"; text:t=\"The servers are back after maintenance; the new season "
             "starts with a map and two vehicles.\"; } newsText { re-type:t=\"text\"; text:t=\"Read more\"; "
             "link:t=\"https://kalvorn.example/news/" +
             std::to_string(i) + "\"; } }\n";
  return reply;
}

// A news reply read, checked and put into the list as the news request's reply is.
void put_news_reply(vxgui::Object *list, const std::string &reply)
{
  NewsCheck check;
  check.origin = "https://kalvorn.example";
  DataBlock markup;
  if (read_news_markup(reply.c_str(), markup, check))
    put_news_items(list, markup, check);
}

// The news list holds count items of the news page's kind (built from replies of at most the
// bound's items, each named by the list), or none with count 0; false when the skin has no
// news list.
bool fill_news(int count)
{
  vxgui::Object *list = find_gui_element("newsList");
  if (!list)
    return false;
  if (own_news_children < 0)
    own_news_children = int64_t(list->children.size());
  // the last child first: nothing moves along as the list empties
  while (int64_t(list->children.size()) > own_news_children)
    list->scene->deleteChild(list, list->children[list->children.size() - own_news_children - 1], false);
  for (int done = 0; done < count; done += NEWS_MAX_ITEMS)
    put_news_reply(list, news_reply(done, std::min(count - done, NEWS_MAX_ITEMS)));
  fill_news_list("newsList");
  if (GuiViewer *viewer = get_launcher_gui_viewer())
    viewer->actScene();
  return true;
}

// The CPU time of the whole process (the rasteriser's threads too), in milliseconds.
double process_cpu_ms()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The CPU time of the calling thread alone (the scene's work, without the rasteriser's), in
// milliseconds.
double thread_cpu_ms()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// A redraw's CPU time with the most news items against the same redraw with a few, in turn:
// the list is laid out and drawn whole only where it shows (goal: at most 1.2x the few).
void run_news_redraw_bench()
{
  GuiViewer *viewer = get_launcher_gui_viewer();
  if (!viewer || !fill_news(0))
  {
    printf("frame: news redraw: no news list in the skin\n");
    return;
  }
  const int FRAMES = bench::full_or(20, 3);
  vxgui::ObjScene *scene = get_launcher_gui_scene();
  // Beside the process's CPU: the main thread's (the scene's share of a redraw) and the
  // updates whose layout stayed within what changed.
  std::map<int, std::vector<double>> main_ms;
  std::map<int, uint32_t> updates, bounded;
  auto redraws_with = [&](int items) {
    fill_news(items);
    for (int i = 0; i < 2; i++) // the new items' glyphs and pictures made on first use
      launcher_frame(*viewer);
    const uint32_t u0 = scene->fullUpdates, b0 = scene->boundedLayouts;
    const double c0 = process_cpu_ms(), t0 = thread_cpu_ms();
    for (int i = 0; i < FRAMES; i++)
      launcher_frame(*viewer);
    main_ms[items].push_back((thread_cpu_ms() - t0) / FRAMES);
    updates[items] += scene->fullUpdates - u0;
    bounded[items] += scene->boundedLayouts - b0;
    return (process_cpu_ms() - c0) / FRAMES;
  };
  for (int many : bench::sizes({100, 1000}))
  {
    main_ms.clear(), updates.clear(), bounded.clear();
    const bench::Pair p = bench::compare_self_timed(
      5, bench::Order::ALTERNATE, [&] { return redraws_with(many); }, [&] { return redraws_with(10); });
    char what[200];
    snprintf(what, sizeof(what), "frame: a redraw's CPU with %d news items vs with 10 (at most 1.2x: speed >= 0.83)", many);
    bench::Goals goals;
    goals.ratioWithRuns(what, "many", "10 items", p, 1 / 1.2, "CPU ms");
    auto median = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() / 2];
    };
    printf("frame:   main thread %.2f CPU ms with %d items, %.2f with 10; bounded layouts %u of %u updates with %d, "
           "%u of %u with 10\n",
      median(main_ms[many]), many, median(main_ms[10]), bounded[many], updates[many], many, bounded[10], updates[10]);
  }
  fill_news(0);
  fflush(stdout);
}

void run_frame_bench()
{
  GuiViewer *viewer = get_launcher_gui_viewer();
  if (!viewer || !get_launcher_gui_scene())
  {
    printf("frame: no GUI scene (the skin did not load)\n");
    return;
  }
  int w = 0, h = 0;
  d3d::get_screen_size(w, h);
  vxgui::IGuiRenderer &real = vxgui::gui_renderer();
  // The main view as a player meets it: the news have arrived.
  const bool news = fill_news(10);
  for (int i = 0; i < bench::full_or(10, 2); i++) // glyphs and pictures made on first use
    launcher_frame(*viewer);
  RecordingRenderer rec(real);
  vxgui::set_gui_renderer(&rec);
  launcher_frame(*viewer);
  vxgui::set_gui_renderer(nullptr);
  const std::vector<RecordingRenderer::Op> ops = rec.ops;
  size_t strings = 0, quads = 0;
  for (const auto &o : ops)
    strings += o.kind == RecordingRenderer::STRING, quads += o.kind != RecordingRenderer::STRING &&
                                                             o.kind >= RecordingRenderer::TEX_RECT &&
                                                             o.kind <= RecordingRenderer::QUAD;

  const int FRAMES = bench::full_or(60, 10);
  auto ours = [&] {
    for (int i = 0; i < FRAMES; i++)
      launcher_frame(*viewer);
  };
  auto bare = [&] {
    for (int i = 0; i < FRAMES; i++)
      bare_frame(ops, real);
  };
  const bench::Pair p = bench::compare(7, bench::Order::ALTERNATE, ours, bare, 1);
  int pos = 1;
  const char *goal = find_command_line_arg("bench_goal", pos);
  char what[200];
  snprintf(what, sizeof(what),
    "launcher frame at %dx%d (%s; %zu quads, %zu strings; %d frames a run) vs the bare 2D renderer", w, h,
    news ? "10 news items" : "NO NEWS LIST", quads, strings, FRAMES);
  bench::Goals goals;
  goals.ratioWithRuns(what, "launcher", "bare 2D renderer", p, goal ? atof(goal) : 0);
  printf("  rates: launcher %.1f frames/s, bare 2D renderer %.1f frames/s\n", FRAMES * 1000.0 / p.a_ms,
    FRAMES * 1000.0 / p.b_ms);
  fill_news(0);
  fflush(stdout);
}

// The largest news reply the bounds let through: every item full of objects and text, long
// words for the text element to lay out.
std::string largest_news_reply(int items)
{
  std::string reply;
  const int texts = NEWS_MAX_OBJECTS_PER_ITEM - 2;
  const int per_text = NEWS_MAX_TEXT_PER_ITEM / (texts + 1);
  for (int i = 0; i < items; i++)
  {
    std::string words;
    while (int(words.size()) + 12 < per_text)
      words += "Kalvorn" + std::to_string(words.size() % 97) + " ";
    reply += "newsItem { id:t=\"news_item_" + std::to_string(i + 1) + "\"; newsTitle { re-type:t=\"text\"; text:t=\"" +
             words + "\"; }";
    for (int t = 0; t < texts; t++)
      reply += " newsText { re-type:t=\"text\"; text:t=\"" + words + "\"; }";
    reply += " newsText { re-type:t=\"text\"; text:t=\"Read more\"; link:t=\"https://kalvorn.example/news/" +
             std::to_string(i) + "\"; } }\n";
  }
  return reply;
}

// The news part: a reply of 1, 5 and the most items arrives (read, checked, built, named, and
// its first frame drawn), then frames with it follow, the list scrolled a step each frame;
// against frames of the same view without news, in turn. The goal: every frame, the arrival's
// too, under 50 ms.
void run_news_bench()
{
  GuiViewer *viewer = get_launcher_gui_viewer();
  vxgui::Object *list = find_gui_element("newsList");
  if (!viewer || !list)
  {
    printf("frame: news: no news list in the skin\n");
    return;
  }
  vxgui::ObjScene *scene = list->scene;
  const int64_t own_children = list->children.size();
  auto clear_news = [&] {
    while (list->children.size() > own_children)
      scene->deleteChild(list, list->children[0], false);
    viewer->actScene();
  };
  vxgui::Object *scroll = find_gui_element("newsScroll");
  constexpr int FRAMES = 30;
  bench::Goals goals;
  for (int items : {1, 5, NEWS_MAX_ITEMS})
  {
    const std::string reply = largest_news_reply(items);
    std::vector<double> arrival, with_news, without;
    for (int run = 0; run < 5; run++)
    {
      clear_news();
      for (int i = 0; i < FRAMES; i++)
        without.push_back(bench::time_ms([&] { launcher_frame(*viewer); }));
      arrival.push_back(bench::time_ms([&] {
        put_news_reply(list, reply);
        fill_news_list("newsList");
        launcher_frame(*viewer);
      }));
      for (int i = 0; i < FRAMES; i++)
        with_news.push_back(bench::time_ms([&] {
          if (scroll)
            scroll->setScrollY((i * 37) % 2000);
          launcher_frame(*viewer);
        }));
    }
    const bench::Runs a = bench::runs_of(arrival), f = bench::runs_of(with_news), b = bench::runs_of(without);
    const double slowest = std::max(a.max, f.max);
    printf("frame: news of %d items (%d bytes): arrival %.1f ms (max %.1f), frames %.1f ms (max %.1f) vs %.1f ms "
           "(max %.1f) without news\n",
      items, int(reply.size()), a.median, a.max, f.median, f.max, b.median, b.max);
    printf("frame:   slowest frame %.1f ms, goal under 50 ms: %s\n", slowest, slowest < 50.0 ? "met" : "NOT met");
  }
  clear_news();
  fflush(stdout);
}

bool init_script() { return init_script_machine(); }

bool run_function(const char *name, DataBlock *config)
{
  if (!strcmp(name, "scriptWorkCycle"))
  {
    run_frame_bench();
    run_news_redraw_bench();
    run_news_bench();
    quit_requested = true;
    return true;
  }
  if (!config)
    return script::run_function(name);
  bool result = false;
  return script::run_function(name, result, config) && result;
}

void init_gui() { init_launcher_gui(); }
} // namespace

int main(int argc, char **argv)
{
  LauncherStages stages;
  stages.initScriptMachine = init_script;
  stages.shutdownScriptMachine = shutdown_script_machine;
  stages.runFunction = run_function;
  stages.initGui = init_gui;
  stages.shutdownGui = shutdown_launcher_gui;
  launcher_process_main(argc, argv, stages);
}
