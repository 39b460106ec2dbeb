// The GUI base start-up procedure (fonts then renderer, renderer then fonts on the way down)
// and the light cursor (records by name, selection, the drawn rectangle).
#include <gui/vx_fonts.h>
#include <gui/vx_guiBaseStartup.h>

#include <startup/vx_restart.h>
#include <util/vx_globNameMap.h>
#include <vxTempDir.h>

#include "support/fontTestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using fonttest::font;

namespace
{
std::vector<std::string> calls;
struct Rect
{
  TextureId tex;
  Point2 lt, rb;
};
std::vector<Rect> rects;
GuiBaseRenderHooks hooks()
{
  GuiBaseRenderHooks h;
  h.initRender = [] { calls.push_back("init_render fonts=" + std::to_string(StdGuiRender::get_font_count())); };
  h.termRender = [] { calls.push_back("term_render fonts=" + std::to_string(StdGuiRender::get_font_count())); };
  h.drawTexRect = [](TextureId t, Point2 lt, Point2 rb, Point2, Point2) { rects.push_back({t, lt, rb}); };
  return h;
}
} // namespace

TEST(GuiBaseStartup, FontsThenRendererAndBack)
{
  VxTempDir dir;
  fonttest::write_file(dir / "f.bin", fonttest::make({font("ui", fonttest::sans, 12, "32-126")}));
  dir.write("fonts.blk", "fontbins{\nf:t=\"" + (dir / "f") + "\"\n}\n");
  set_gui_base_render_hooks(hooks());
  calls.clear();
  startup_gui_base((dir / "fonts.blk").c_str());
  EXPECT_STREQ(gui_base_fonts_path(), (dir / "fonts.blk").c_str());
  startup_restart_procs(RESTART_ALL);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], "init_render fonts=1");
  EXPECT_EQ(StdGuiRender::get_font_id("ui"), 0);
  shutdown_restart_procs(RESTART_ALL);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], "term_render fonts=1"); // the renderer goes first, then the fonts
  EXPECT_EQ(StdGuiRender::get_font_count(), 0);
  // An empty path stores none: only the renderer starts.
  startup_gui_base("");
  EXPECT_EQ(gui_base_fonts_path(), nullptr);
  restart_gui_base();
  EXPECT_EQ(calls.back(), "init_render fonts=0");
  shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
  StdGuiRender::term_fonts();
}

TEST(GuiCursorLite, RecordsByNameSelectionAndTheRectangle)
{
  GlobalNameMap names("cursors");
  gui_cursor_name_map = &names;
  set_gui_base_render_hooks(hooks());
  rects.clear();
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
  c->render(Point2(100, 100));
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].tex, t1);
  EXPECT_EQ(rects[0].lt, Point2(92, 92));
  EXPECT_EQ(rects[0].rb, Point2(124, 124));
  EXPECT_EQ(c->select(hand), 1);
  int none = names.addNameRef("wait");
  EXPECT_EQ(c->select(none), -1);
  c->render(Point2(1, 1));
  EXPECT_EQ(rects.size(), 1u); // nothing without a current cursor
  c->setVisible(0);
  EXPECT_FALSE(c->isVisible());
  int held = names.getRefCount(arrow);
  delete c;
  EXPECT_EQ(names.getRefCount(arrow), held - 1); // the cursor's own reference on its record's name
  EXPECT_EQ(names.getRefCount(none), 1);         // the current name's reference went too
  gui_cursor_name_map = nullptr;
}
