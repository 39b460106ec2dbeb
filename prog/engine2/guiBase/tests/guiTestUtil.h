#pragma once
// The renderer's tests: the video started on offscreen GL, the driver-level gui_default
// material installed and the renderer started, for one test (each runs in a process of its
// own); vertices captured from primitives; fatal messages copied to standard error. The render
// cache is the GUI base's own class, which its tests read through the internal header.
#include "internal/guiRenderCache.h"

#include <3d/vx_baseTexture.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_texMgr.h>
#include <debug/vx_fatal.h>
#include <gui/vx_guiProbe.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>
#include <startup/vx_settings.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <vector>

namespace guitest
{
inline DataBlock &settings()
{
  static DataBlock blk;
  return blk;
}

inline bool fatal_to_stderr(const char *message, const char *, const char *, int)
{
  fprintf(stderr, "FATAL: %s\n", message);
  return false;
}

inline bool start_video()
{
  static const char blk[] = "video{\nresolution:t=\"320 x 240\"\nvsync:b=no\n}\n";
  settings().reset();
  settings().loadFromText(blk, int(sizeof(blk) - 1));
  get_settings_blk = [] { return &settings(); };
  bool windowed = true;
  void *wnd = nullptr;
  if (!d3d::init_driver() ||
      !d3d::init_video(nullptr, nullptr, &windowed, "", 0, &wnd, nullptr, nullptr, "gui test", nullptr, nullptr))
    return false;
  d3d::lock_main_context();
  init_managed_textures();
  return true;
}

class Gui : public ::testing::Test
{
protected:
  void SetUp() override
  {
    fatal_handler = fatal_to_stderr;
    ASSERT_TRUE(start_video()) << d3d::get_last_error();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    if (startRenderer)
      start_renderer();
  }
  void TearDown() override
  {
    if (rendererStarted)
      StdGuiRender::term_render();
    // A test that asked for other buffer sizes leaves the next one the default sizes.
    StdGuiRender::set_buffer_sizes(StdGuiRender::DEFAULT_BUFFER_QUADS, StdGuiRender::DEFAULT_BUFFER_EXTRA_INDICES);
    for (BaseTexture *t : textures)
      t->destroy();
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  void start_renderer()
  {
    StdGuiRender::init_render();
    rendererStarted = true;
    ctx = StdGuiRender::get_draw_context();
  }
  StdGuiRender::GuiRenderCache &cache() { return *StdGuiRender::probe::render_cache(*ctx); }

  // A 4x4 texture registered under a name of its own.
  TextureId make_tex(const char *name)
  {
    BaseTexture *t = d3d::create_tex(nullptr, 4, 4, TEXFMT_A8R8G8B8, 1, name);
    EXPECT_NE(t, nullptr) << d3d::get_last_error();
    textures.push_back(t);
    return add_managed_texture_basetex(name, t);
  }

  // The commands of the last recorded batch.
  std::vector<StdGuiRender::GuiRenderCache::Command> batch_commands()
  {
    std::vector<StdGuiRender::GuiRenderCache::Command> out;
    int first = 0, end = 0;
    if (cache().batch_range(int(cache().batchEnds.size()) - 1, first, end))
      for (int i = first; i < end; i++)
        out.push_back(cache().commands[i]);
    return out;
  }

  bool startRenderer = true;
  bool rendererStarted = false;
  StdGuiRender::DrawContext *ctx = nullptr;
  std::vector<BaseTexture *> textures;
};

// Vertices a primitive writes, captured instead of staged (inside an open pass).
class Capture
{
public:
  explicit Capture(StdGuiRender::DrawContext &c) : ctx(c)
  {
    cap.vertices = &verts;
    cap.runs = &runs;
    StdGuiRender::probe::set_quad_capture(ctx, &cap);
  }
  ~Capture() { StdGuiRender::probe::set_quad_capture(ctx, nullptr); }
  int quads() const { return int(verts.size() / 4); }
  void clear()
  {
    verts.clear();
    runs.clear();
  }
  Tab<StdGuiRender::GuiVertex> verts;
  Tab<int16_t> runs;

private:
  StdGuiRender::DrawContext &ctx;
  StdGuiRender::QuadCapture cap;
};
} // namespace guitest
