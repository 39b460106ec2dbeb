// Render elements benchmark (offscreen Mesa llvmpipe, the driver-level GUI material, the
// launcher's fonts): a frame of a scene of 2,000 elements (backgrounds with borders, nine-slice
// pictures, texts, progress fills and edit fields, 400 of each) drawn by the scene's pass,
// against the bare 2D renderer drawing the same: the calls the elements made in one frame,
// recorded once, replayed from a hand-written loop straight into StdGuiRender. Both sides run
// the same render pass and end with glFinish. Goal: at least 0.7 of the replay's frame rate.
// Also counted: the allocations warm frames of the scene make (goal: none), through a counting
// allocator in place of the engine's while the frames run. Sizes: the scene once, and twice
// and four times over (copies on top of each other); 20 frames a side, alternated, after 5
// warm-up frames.
#include <vxGuiElemProgress.h>
#include <vxGuiNames.h>
#include <vxGuiScene.h>
#include <vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>
#include <vxTestVideo.h>

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_glApi.h>
#include <3d/vx_picMgr.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_fonts.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_vromfsLoad.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_vromfs.h>

#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::DrawCall;

namespace
{
constexpr int W = 1280, H = 720;

// Counts the blocks asked of the engine's allocators while it is in their place.
class CountingAlloc final : public IMemAlloc
{
public:
  explicit CountingAlloc(IMemAlloc *to) : next(to) {}
  void destroy() override {}
  bool isExhausted() override { return next->isExhausted(); }
  size_t getSize(void *p) override { return next->getSize(p); }
  void *alloc(size_t sz) override { return count++, next->alloc(sz); }
  void *tryAlloc(size_t sz) override { return count++, next->tryAlloc(sz); }
  void *allocAligned(size_t sz, size_t a, void **base) override { return count++, next->allocAligned(sz, a, base); }
  void shrinkInPlace(void *p, size_t sz) override { next->shrinkInPlace(p, sz); }
  bool resizeInPlace(void *p, size_t sz) override { return next->resizeInPlace(p, sz); }
  void *realloc(void *p, size_t sz) override { return count++, next->realloc(p, sz); }
  void free(void *p) override { next->free(p); }
  IMemAlloc *next;
  std::atomic<long> count{0};
};

struct CountAllocations
{
  CountAllocations() :
    saved{default_allocator, string_allocator, gui_allocator, general_allocator},
    counters{CountingAlloc(default_allocator), CountingAlloc(string_allocator), CountingAlloc(gui_allocator),
      CountingAlloc(general_allocator)}
  {
    default_allocator = &counters[0];
    string_allocator = &counters[1];
    gui_allocator = &counters[2];
    general_allocator = &counters[3];
  }
  ~CountAllocations()
  {
    default_allocator = saved[0];
    string_allocator = saved[1];
    gui_allocator = saved[2];
    general_allocator = saved[3];
  }
  long total() const { return counters[0].count + counters[1].count + counters[2].count + counters[3].count; }
  IMemAlloc *saved[4];
  CountingAlloc counters[4];
};

bool start(std::string &err)
{
  if (!vxtest::start_test_video("video{resolution:t=\"1280 x 720\"; vsync:b=no}", "gui element bench"))
    return err = std::string("video: ") + d3d::get_last_error(), false;
  init_managed_textures();
  if (!StdGuiRender::install_gui_driver_materials())
    return err = "the GUI material", false;
  StdGuiRender::init_render();
  VromfsImage *image = load_vromfs_dump(GUI_LAUNCHER_IMAGE, default_allocator);
  if (!image)
    return err = std::string("no launcher image ") + GUI_LAUNCHER_IMAGE, false;
  add_vromfs(image);
  DataBlock fonts("rivova/fonts.blk");
  StdGuiRender::set_font_screen_size_hook([](int &w, int &h) { w = 1920, h = 1080; });
  StdGuiRender::init_fonts(fonts);
  StdGuiRender::set_utf8_mode(true);
  PictureManager::init(nullptr);
  uint32_t img[1 + 64]; // two 16-bit sizes, then the texels
  const uint16_t sizes[2] = {8, 8};
  memcpy(img, sizes, sizeof(sizes));
  for (int i = 0; i < 64; i++)
    img[1 + i] = (i + i / 8) & 1 ? 0xFF2040C0u : 0xFFFFFFFFu;
  BaseTexture *checker = d3d::create_tex(img, 8, 8, TEXFMT_A8R8G8B8, 1, "bench/checker");
  if (!checker)
    return err = "the checker texture", false;
  PictureManager::add_picture(checker, "bench/checker", false);
  register_prop_names();
  register_std_gui_factory();
  return true;
}

// The scene: a grid of 40 x 50 cells of 32 x 14 pixels, the five kinds in turn, repeated
// `copies` times on top of each other.
ObjScene *build(int copies)
{
  DataBlock settings;
  settings.setInt("rootW", W);
  settings.setInt("rootH", H);
  ObjScene *scene = new ObjScene(&settings, 8 << 20);
  scene->resetRoot();
  char pos[32], text[32];
  std::vector<Object *> bars;
  for (int c = 0; c < copies; c++)
    for (int i = 0; i < 2000; i++)
    {
      Object *o = scene->createObject(scene->root);
      auto set = [&](const char *name, const char *value) { o->ownProps.setPropText(add_name_id(name), value); };
      snprintf(pos, sizeof(pos), "%d, %d", (i % 40) * 32 + c, (i / 40) * 14 + c);
      set("position", "absolute");
      set("pos", pos);
      set("size", "30, 13");
      switch (i % 5)
      {
        case 0:
          set("background-color", "#FF303844");
          set("border", "yes");
          set("border-color", "#FF8090A0");
          break;
        case 1:
          set("re-type", "9rect");
          set("foreground-image", "bench/checker");
          set("foreground-color", "#FFFFFFFF");
          set("foreground-repeat", "expand-svg");
          set("foreground-position", "2");
          break;
        case 2:
          snprintf(text, sizeof(text), "Item %d", i);
          set("re-type", "text");
          set("text", text);
          set("font", "small");
          set("color", "#FFFFFFFF");
          break;
        case 3:
          set("re-type", "progress");
          set("background-color", "#FF404040");
          set("foreground-color", "#FF40C040");
          set("padding", "2");
          bars.push_back(o);
          break;
        default:
          set("re-type", "edit");
          set("text", "edit me");
          set("font", "small");
          set("color", "#FFE0E0E0");
          set("background-color", "#FF202020");
          break;
      }
      scene->insertChild(scene->root, o, -1);
    }
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  for (size_t i = 0; i < bars.size(); i++)
  {
    int forward = 1;
    float fill[2] = {float(i % 10) / 10.f, 1};
    bars[i]->re->elemCommand(ELEM_CMD_SET_FILL, &forward, fill);
  }
  return scene;
}

void frame_of(ObjScene *scene)
{
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  scene->render();
  StdGuiRender::end_render();
  glFinish();
}

// The recorded calls straight into the flat renderer.
void replay(const std::vector<DrawCall> &calls)
{
  using namespace StdGuiRender;
  reset_render_state();
  start_render();
  for (const DrawCall &c : calls)
    switch (c.kind)
    {
      case DrawCall::TEXTURED_RECT:
        draw_textured_rect(Point2(c.uv0[0], c.uv0[1]), Point2(c.uv1[0], c.uv1[1]), c.x0, c.y0, c.x1, c.y1);
        break;
      case DrawCall::FILL_RECT: fill_rect(c.x0, c.y0, c.x1, c.y1); break;
      case DrawCall::FRAME: draw_rect_frame(c.x0, c.y0, c.x1, c.y1, c.thickness); break;
      case DrawCall::LINE: draw_line(c.x0, c.y0, c.x1, c.y1, c.thickness); break;
      case DrawCall::QUAD:
        draw_quad(c.quad[0], c.quad[1], c.quad[2], c.quad[3], c.quadUv[0], c.quadUv[1], c.quadUv[2], c.quadUv[3]);
        break;
      case DrawCall::STRING: draw_str(c.text.c_str(), -1, c.thickness); break;
      case DrawCall::VIEWPORT: set_viewport(c.x0, c.y0, c.x1, c.y1); break;
      case DrawCall::RESTORE_VIEWPORT: restore_viewport(); break;
      case DrawCall::SET_TRANSFORM: set_transform(c.m); break;
      case DrawCall::ROTATION: set_rotation(c.y1 != 0, c.x0, c.y0, c.x1, 0); break;
      case DrawCall::COLOR: set_color(c.color); break;
      case DrawCall::BLEND: set_blend_mode(c.blend); break;
      case DrawCall::TEXTURE: set_texture(c.texture, -1); break;
      case DrawCall::FONT: set_font(c.font, get_draw_context()->get_spacing(), get_draw_context()->get_mono_width()); break;
      case DrawCall::SPACING: set_spacing(c.spacing); break;
      case DrawCall::MONO_WIDTH: set_mono_width(c.monoWidth); break;
      case DrawCall::FONT_FX: set_font_fx(c.fxType, c.fxX, c.fxY, c.fxColor, c.fxStrength); break;
      case DrawCall::FONT_TEX2: set_font_tex2(c.fontTex2, 32, 32, 0); break;
      case DrawCall::TEXT_POS: set_text_pos(c.x0, c.y0); break;
    }
  end_render();
  glFinish();
}

// One frame of the elements recorded (the recording renderer answers metrics as the real
// one does: it only records here, the layout was done with the real renderer).
std::vector<DrawCall> record(ObjScene *scene)
{
  vxgui_test::RecordingRenderer r;
  r.viewports = {{0, 0, float(W), float(H)}};
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  scene->render();
  StdGuiRender::end_render();
  return r.calls;
}
} // namespace

// Arguments: the sizes to run, as copies of the 2,000 elements (1 2 4 by default).
int main(int argc, char **argv)
{
  std::vector<int> sizes;
  for (int i = 1; i < argc; i++)
    if (atoi(argv[i]) > 0)
      sizes.push_back(atoi(argv[i]));
  if (sizes.empty())
    sizes = bench::sizes({1, 2, 4});
  std::string err;
  if (!start(err))
  {
    fprintf(stderr, "cannot start: %s\n", err.c_str());
    return 1;
  }
  bench::Goals goals;
  for (int copies : sizes)
  {
    ObjScene *scene = build(copies);
    for (int i = 0; i < 3; i++)
      frame_of(scene); // glyphs made on first use, caches filled (also in a smoke run: the count below needs it)
    std::vector<DrawCall> calls = record(scene);
    size_t draws = 0;
    for (const DrawCall &c : calls)
      draws += c.isDraw();
    printf("%d elements: %zu calls recorded, %zu of them drawing\n", 2000 * copies, calls.size(), draws);
    bench::Pair p = bench::compare(
      20, bench::Order::ALTERNATE, [&] { frame_of(scene); }, [&] { replay(calls); }, 5);
    char what[64];
    snprintf(what, sizeof(what), "a frame of %d elements", 2000 * copies);
    goals.ratioWithRuns(what, "elements", "replayed calls", p, 0.7);
    long allocs;
    {
      CountAllocations counting;
      for (int i = 0; i < 10; i++)
        frame_of(scene);
      allocs = counting.total();
    }
    // None at all: less than one in ten frames.
    snprintf(what, sizeof(what), "allocations in 10 warm frames of %d elements", 2000 * copies);
    goals.atMost(what, double(allocs), "", 0.5);
    delete scene;
  }
  goals.summary();
  return 0;
}
