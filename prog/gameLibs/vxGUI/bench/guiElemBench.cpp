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
#include <vxGUI/vxGuiElemProgress.h>
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>
#include <vxGUI/vxGuiStdFactory.h>

#include <benchCompare.h>
#include <guiTestRenderer.h>
#include <vxTestVideo.h>

#include "guiBenchAllocs.h"
#include "guiBenchFrames.h"
#include "guiBenchVideo.h"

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
constexpr guibench::Transforms REPLAYED = guibench::Transforms::AS_RECORDED;

using guibench::CountingAlloc;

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
  if (!guibench::start_video("gui element bench", err) || !guibench::load_launcher_fonts(GUI_LAUNCHER_IMAGE, err))
    return false;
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
      auto set = [&](const char *name, const char *value) { o->setPropText(add_name_id(name), value); };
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
      guibench::frame_of(scene); // glyphs made on first use, caches filled (also in a smoke run: the count below needs it)
    std::vector<DrawCall> calls = guibench::record(scene, W, H);
    size_t draws = 0;
    for (const DrawCall &c : calls)
      draws += c.isDraw();
    printf("%d elements: %zu calls recorded, %zu of them drawing\n", 2000 * copies, calls.size(), draws);
    bench::Pair p = bench::compare(
      20, bench::Order::ALTERNATE, [&] { guibench::frame_of(scene); }, [&] { guibench::replay(calls, REPLAYED); }, 5);
    char what[64];
    snprintf(what, sizeof(what), "a frame of %d elements", 2000 * copies);
    goals.ratioWithRuns(what, "elements", "replayed calls", p, 0.7);
    long allocs;
    {
      CountAllocations counting;
      for (int i = 0; i < 10; i++)
        guibench::frame_of(scene);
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
