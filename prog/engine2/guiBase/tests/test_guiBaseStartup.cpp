// The GUI base start-up procedure (fonts then the renderer, both down again at shut-down) and
// the light cursor (records by name, selection, the rectangle it draws on the global context).
#include <gui/vx_fonts.h>
#include <gui/vx_guiBaseStartup.h>
#include <gui/vx_guiProbe.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>

#include <startup/vx_restart.h>
#include <util/vx_globNameMap.h>
#include <vxLogCapture.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using fonttest::font;

namespace
{
// The line index of the first captured line containing part, -1 when none.
int line_of(VxLogCapture &log, const std::string &part)
{
  std::vector<CapturedLine> l = log.lines();
  for (size_t i = 0; i < l.size(); i++)
    if (l[i].text.find(part) != std::string::npos)
      return int(i);
  return -1;
}

// The renderer draws with the driver-level GUI material while the GUI base runs.
struct GuiMaterial
{
  GuiMaterial() { EXPECT_TRUE(StdGuiRender::install_gui_driver_materials()); }
  ~GuiMaterial() { StdGuiRender::release_gui_driver_materials(); }
};
} // namespace

TEST(GuiBaseStartup, FontsThenRendererAndBack)
{
  VxTempDir dir;
  GuiMaterial material;
  fonttest::write_file(dir / "f.bin", fonttest::make({font("ui", fonttest::sans, 12, "32-126")}));
  dir.write("fonts.blk", "fontbins{\nf:t=\"" + (dir / "f") + "\"\n}\n");
  StdGuiRender::DrawContext &ctx = *StdGuiRender::get_draw_context();
  startup_gui_base((dir / "fonts.blk").c_str());
  EXPECT_STREQ(gui_base_fonts_path(), (dir / "fonts.blk").c_str());
  {
    VxLogCapture log;
    startup_restart_procs(RESTART_ALL);
    int fonts_at = line_of(log, "load fonts from"), render_at = line_of(log, "init_render");
    ASSERT_GE(fonts_at, 0);
    EXPECT_GT(render_at, fonts_at); // the fonts first, then the renderer
  }
  ASSERT_NE(StdGuiRender::probe::render_cache(ctx), nullptr);
  EXPECT_EQ(StdGuiRender::get_font_id("ui"), 0);
  // A pass of the started renderer begins with font 0 and draws text with it.
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  EXPECT_EQ(StdGuiRender::probe::font_id(ctx), 0);
  StdGuiRender::set_text_pos(10, 20);
  StdGuiRender::draw_str("GUI");
  EXPECT_GT(StdGuiRender::get_text_pos()->x, 20.f);
  StdGuiRender::end_render();
  shutdown_restart_procs(RESTART_ALL);
  EXPECT_EQ(StdGuiRender::probe::render_cache(ctx), nullptr); // the renderer is down, and so are the fonts
  EXPECT_EQ(StdGuiRender::get_font_count(), 0);
  // An empty path stores none: only the renderer starts.
  startup_gui_base("");
  EXPECT_EQ(gui_base_fonts_path(), nullptr);
  restart_gui_base();
  EXPECT_NE(StdGuiRender::probe::render_cache(ctx), nullptr);
  EXPECT_EQ(StdGuiRender::get_font_count(), 0);
  // The direct restart bypasses the registry, which does not count the procedure as started.
  shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
  if (StdGuiRender::probe::render_cache(ctx))
    StdGuiRender::term_render();
  StdGuiRender::term_fonts();
}

TEST(GuiCursorLite, RecordsByNameSelectionAndTheRectangle)
{
  GuiMaterial material;
  StdGuiRender::init_render();
  StdGuiRender::DrawContext &ctx = *StdGuiRender::get_draw_context();
  GlobalNameMap names("cursors");
  set_gui_cursor_name_map(&names);
  IGenGuiCursor *c = create_gui_cursor_lite();
  EXPECT_FALSE(c->isVisible()); // visible, but no current cursor
  int arrow = names.addNameRef("arrow"), hand = names.addNameRef("hand"), arrow2 = names.addNameRef("arrow");
  EXPECT_TRUE(c->addCursorTex(arrow, BAD_TEXTUREID, 16, 16, 0, 0));
  TextureId t1 = 4, t2 = 6;
  EXPECT_TRUE(c->addCursorTex(arrow2, t1, 32, 32, 8, 8)); // same name: the record is replaced
  EXPECT_TRUE(c->addCursorTex(hand, t2, 24, 24, 2, 2));
  EXPECT_EQ(c->select(arrow), 0);
  EXPECT_EQ(c->select(arrow2), 0); // the same name again keeps the index
  EXPECT_TRUE(c->isVisible());
  // What render draws on the global context, captured: one textured quad with the hot spot at
  // the mouse position.
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  Tab<StdGuiRender::GuiVertex> verts;
  Tab<int16_t> runs;
  StdGuiRender::QuadCapture cap;
  cap.vertices = &verts;
  cap.runs = &runs;
  StdGuiRender::probe::set_quad_capture(ctx, &cap);
  c->render(Point2(100, 100));
  ASSERT_EQ(verts.size(), 4);
  ASSERT_EQ(runs.size(), 2);
  EXPECT_EQ(runs[0], int16_t(t1));
  EXPECT_EQ(runs[1], 1);
  int16_t minx = 32767, miny = 32767, maxx = -32768, maxy = -32768;
  for (const StdGuiRender::GuiVertex &v : verts)
  {
    minx = std::min(minx, v.x), miny = std::min(miny, v.y), maxx = std::max(maxx, v.x), maxy = std::max(maxy, v.y);
    EXPECT_EQ(v.color, 0xFFFFFFFFu);
  }
  EXPECT_EQ(minx, 92 * 4); // quarter pixels: (92, 92) to (124, 124)
  EXPECT_EQ(miny, 92 * 4);
  EXPECT_EQ(maxx, 124 * 4);
  EXPECT_EQ(maxy, 124 * 4);
  EXPECT_EQ(ctx.get_blend_mode(), 1);
  EXPECT_EQ(c->select(hand), 1);
  int none = names.addNameRef("wait");
  EXPECT_EQ(c->select(none), -1);
  c->render(Point2(1, 1));
  EXPECT_EQ(verts.size(), 4); // nothing without a current cursor
  StdGuiRender::probe::set_quad_capture(ctx, nullptr);
  StdGuiRender::end_render();
  c->setVisible(0);
  EXPECT_FALSE(c->isVisible());
  int held = names.getRefCount(arrow);
  delete c;
  EXPECT_EQ(names.getRefCount(arrow), held - 1); // the cursor's own reference on its record's name
  EXPECT_EQ(names.getRefCount(none), 1);         // the current name's reference went too
  set_gui_cursor_name_map(nullptr);
  StdGuiRender::term_render();
}
