// The scene's cursors: loading a cursor block through the picture loader, the default cursor,
// locking, vector cursors and the scale, failed pictures, input blocking, and drawing at the
// pointer (not in touch-screen mode).
#include "internal/guiCursors.h"
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestPictures.h>
#include <vxTestBlk.h>
#include <vxTestVideo.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiProbe.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <humanInput/vx_humanInput.h>
#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace vxgui;

namespace
{
// A text that does not parse fails the test with the text in the message but does not stop it: the
// block is returned either way, and the caller goes on with what it holds.
DataBlock blk_of(const char *text)
{
  DataBlock b;
  std::string t = vxtest::spaced_blk(text);
  EXPECT_TRUE(b.loadFromText(t.c_str(), int(t.size()))) << text;
  return b;
}

// Counts exact matches in the loader's list of requests. A vector picture is asked for with its
// size in the name, so it has to be looked up as "cur/arrow.svg:32:32:K" and not by its path
// alone.
int loads_of(const vxgui_test::TestPictureLoader &pics, const std::string &name)
{
  return int(std::count(pics.loads.begin(), pics.loads.end(), name));
}

class Cursors : public ::testing::Test
{
protected:
  void SetUp() override
  {
    register_prop_names();
    pics.sizes["cur/normal.png"] = {24, 24};
    pics.sizes["cur/hand.png"] = {20, 28};
    pics.sizes["cur/wait.png"] = {16, 16};
    pics.sizes["!cur/glow.png"] = {8, 8};
    pics.sizes["cur/broken.png"] = {8, 8};
    // The picture has a size above like the others, so only this entry makes it fail.
    pics.failing.insert("cur/broken.png");
  }
  // Loads the block; the number of names the scene reports.
  int load(const char *text)
  {
    // The block lives only until this call returns, so nothing the tests later read from the
    // cursor records may depend on it.
    DataBlock b = blk_of(text);
    return scene.initCursors(&b);
  }
  // The id of a name is also the index of its record, so names and records must stay in step, even
  // for a picture that failed. Needs a cursor set and a name that an earlier load took.
  const SceneCursors::Record &rec(const char *name)
  {
    int id = scene.cursors->names.getNameId(name);
    EXPECT_GE(id, 0) << name;
    return scene.cursors->records[id];
  }
  // Gives -1 both when the scene has no cursor set and when the set has no current cursor.
  int current() const { return scene.cursors ? scene.cursors->current : -1; }
  // Needs an existing cursor set; a name it does not hold gives -1.
  int idOf(const char *name) const { return scene.cursors->names.getNameId(name); }

  // Declared before the scene because members are destroyed in reverse order: the loader is still
  // there while the scene's destructor runs.
  vxgui_test::TestPictureLoader pics;
  ObjScene scene{nullptr, 4096};
};
} // namespace

TEST_F(Cursors, ABlockGivesNamedCursorsAndTheDefault)
{
  EXPECT_FALSE(scene.setCursor(nullptr, false)) << "no cursors yet";
  EXPECT_EQ(load("hand{path:t=\"cur/hand.png\"; nullPos:ip2=3,1}"
                 "normal{path:t=\"cur/normal.png\"; size:ip2=32,30}"
                 "nopath{size:ip2=8,8}"),
    2);
  // The default is found by its name and not by its place: "hand" comes first in the block, yet
  // "normal" is chosen.
  EXPECT_EQ(scene.cursors->defaultIndex, idOf("normal"));
  EXPECT_EQ(idOf("nopath"), -1) << "a block without a path is skipped";
  EXPECT_EQ(rec("hand").width, 20) << "the picture's own size";
  EXPECT_EQ(rec("hand").height, 28);
  EXPECT_EQ(rec("hand").hotX, 3);
  EXPECT_EQ(rec("normal").width, 32) << "the block's size";
  EXPECT_EQ(rec("normal").height, 30);
  EXPECT_STREQ(rec("normal").path, "cur/normal.png");

  // A null name selects the default cursor.
  EXPECT_TRUE(scene.setCursor(nullptr, false));
  EXPECT_EQ(current(), idOf("normal"));
  EXPECT_EQ(scene.cursors->curW, 32);
  EXPECT_TRUE(scene.setCursor("hand", false));
  EXPECT_EQ(scene.cursors->curTexId, rec("hand").texId);
  EXPECT_EQ(scene.cursors->curHotX, 3);
  EXPECT_FALSE(scene.setCursor("Hand", false)) << "names are case-sensitive";
  // With two records the valid indices are 0 and 1. A refused call, by name or by index, leaves
  // "hand" current.
  EXPECT_FALSE(scene.setCursorByIndex(5, false));
  EXPECT_FALSE(scene.setCursorByIndex(-1, false));
  EXPECT_EQ(current(), idOf("hand"));

  // Without "normal" the first cursor is the default; a null block only recomputes it.
  ObjScene other(nullptr, 4096);
  DataBlock b = blk_of("wait{path:t=\"cur/wait.png\"} glow{path:t=\"!cur/glow.png\"}");
  EXPECT_EQ(other.initCursors(&b), 2);
  EXPECT_EQ(other.cursors->defaultIndex, 0);
  // The result is the number of names in the set and not the number just added, so it is still 2
  // here.
  EXPECT_EQ(other.initCursors(nullptr), 2);
  EXPECT_EQ(other.cursors->defaultIndex, 0);
  EXPECT_TRUE(other.setCursor("glow", false));
  EXPECT_EQ(other.cursors->drawMode2, 1) << "the loader asked for blend mode 2";
  ObjScene empty(nullptr, 4096);
  // Even a null block creates the cursor set; with no records its default index is -1.
  EXPECT_EQ(empty.initCursors(nullptr), 0);
  EXPECT_EQ(empty.cursors->defaultIndex, -1);
}

// The lock guards against calls that pass false, by name or by index: they return false and change
// nothing. A call that passes true gets through and takes over the lock, unless it selects the
// default, which clears it.
TEST_F(Cursors, ALockedCursorRefusesOthersUntilALockingCall)
{
  load("normal{path:t=\"cur/normal.png\"} hand{path:t=\"cur/hand.png\"} wait{path:t=\"cur/wait.png\"}");
  EXPECT_TRUE(scene.setCursor("hand", true));
  EXPECT_EQ(scene.cursors->locked, 1);
  EXPECT_FALSE(scene.setCursor("normal", false));
  EXPECT_FALSE(scene.setCursorByIndex(idOf("wait"), false));
  EXPECT_EQ(current(), idOf("hand"));
  EXPECT_TRUE(scene.setCursor("wait", true)) << "a locking call replaces it";
  EXPECT_EQ(scene.cursors->locked, 1);
  EXPECT_TRUE(scene.setCursor("normal", true));
  EXPECT_EQ(scene.cursors->locked, 0) << "the default never stays locked";
  // A plain call works again only because selecting the default has just cleared the lock.
  EXPECT_TRUE(scene.setCursor("hand", false));
}

TEST_F(Cursors, AVectorCursorIsRenderedAtItsSizeAndAgainForTheScale)
{
  // "normal" gives no size, and a vector cursor then takes 32 by 32; "big" is requested at the 40
  // by 20 of its block.
  load("normal{path:t=\"cur/arrow.svg\"} big{path:t=\"cur/big.svg\"; size:ip2=40,20; nullPos:ip2=4,2}");
  EXPECT_EQ(loads_of(pics, "cur/arrow.svg:32:32:K"), 1) << "rendered at the size it is drawn at";
  EXPECT_EQ(loads_of(pics, "cur/big.svg:40:20:K"), 1);
  EXPECT_EQ(rec("normal").width, 32);
  EXPECT_EQ(rec("normal").height, 32);
  EXPECT_EQ(rec("normal").vector, 1);
  ASSERT_TRUE(scene.setCursor("normal", false));
  EXPECT_EQ(scene.cursors->curW, 32);
  // Kept by value because rec() returns a reference to the record, whose picture id the new scale
  // replaces.
  int old_pic = rec("normal").picId;

  // 2.7 counts as 2, so 32 by 32 becomes 64 by 64 and 40 by 20 becomes 80 by 40. Every vector
  // cursor is requested again, not just the current one, and the old picture has to be released
  // exactly once.
  scene.setCursorScale(2.7f);
  EXPECT_EQ(loads_of(pics, "cur/arrow.svg:64:64:K"), 1) << "scale truncated to 2";
  EXPECT_EQ(loads_of(pics, "cur/big.svg:80:40:K"), 1);
  EXPECT_EQ(std::count(pics.releasedPictures.begin(), pics.releasedPictures.end(), old_pic), 1);
  EXPECT_NE(rec("normal").picId, old_pic);
  EXPECT_EQ(scene.cursors->curPicId, rec("normal").picId) << "the current cursor takes the new picture";
  EXPECT_EQ(scene.cursors->curW, 64);
  EXPECT_EQ(scene.cursors->curH, 64);
  ASSERT_TRUE(scene.setCursor("big", false));
  EXPECT_EQ(scene.cursors->curW, 80);
  // The hot spot grows with the picture, 4,2 becoming 8,4, so the same point of the image stays at
  // the pointer.
  EXPECT_EQ(scene.cursors->curHotX, 8);
  EXPECT_EQ(scene.cursors->curHotY, 4);
}

TEST_F(Cursors, AScaleBelowOneDrawsAtOne)
{
  load("normal{path:t=\"cur/arrow.svg\"} hand{path:t=\"cur/hand.png\"; nullPos:ip2=3,1}");
  ASSERT_TRUE(scene.setCursor("hand", false));
  scene.setCursorScale(0.5f);
  // The scale is stored as given; the lower limit of 1 applies only where sizes are worked out.
  // Truncating 0.5 would otherwise give 0 and a cursor without any area.
  EXPECT_FLOAT_EQ(scene.cursors->scale, 0.5f);
  EXPECT_EQ(scene.cursors->curW, 20) << "not 0 wide";
  EXPECT_EQ(scene.cursors->curH, 28);
  EXPECT_EQ(scene.cursors->curHotX, 3);
  // One request comes from the load and one from the change of scale, although the size is the
  // same both times.
  EXPECT_EQ(loads_of(pics, "cur/arrow.svg:32:32:K"), 2) << "the vector cursor again at its own size";
  ASSERT_TRUE(scene.setCursor("normal", false));
  EXPECT_EQ(scene.cursors->curW, 32);

  // The scale also makes the cursor set.
  ObjScene other(nullptr, 4096);
  other.setCursorScale(0.25f);
  ASSERT_NE(other.cursors, nullptr);
  EXPECT_EQ(other.cursors->current, -1);
}

TEST_F(Cursors, ANameMetAgainKeepsItsFirstCursor)
{
  load("normal{path:t=\"cur/normal.png\"} normal{path:t=\"cur/hand.png\"}");
  EXPECT_EQ(loads_of(pics, "cur/normal.png"), 1);
  EXPECT_EQ(loads_of(pics, "cur/hand.png"), 0);
  // Two names in total, of which only "wait" is new. The repeated "normal" is dropped before its
  // picture is requested, which is why wait.png is loaded once although two entries name it.
  EXPECT_EQ(load("normal{path:t=\"cur/wait.png\"} wait{path:t=\"cur/wait.png\"}"), 2);
  EXPECT_EQ(loads_of(pics, "cur/wait.png"), 1) << "only for the new name";
  EXPECT_EQ(scene.cursors->records.size(), 2);
  EXPECT_STREQ(rec("normal").path, "cur/normal.png");
}

TEST_F(Cursors, AFailedPictureKeepsItsRecordAndTheNextNameItsPicture)
{
  // The failed cursor counts too. Without its record, "hand" would keep name id 2 while its record
  // moved to index 1, and selecting it would reach the wrong one.
  EXPECT_EQ(load("normal{path:t=\"cur/normal.png\"} broken{path:t=\"cur/broken.png\"} hand{path:t=\"cur/hand.png\"}"), 3);
  ASSERT_EQ(scene.cursors->records.size(), 3) << "one record a name";
  EXPECT_EQ(rec("broken").failed, 1);
  EXPECT_TRUE(scene.setCursor("normal", false));
  EXPECT_FALSE(scene.setCursor("broken", false)) << "selects nothing";
  EXPECT_EQ(current(), idOf("normal")) << "and changes nothing";
  ASSERT_TRUE(scene.setCursor("hand", false));
  EXPECT_STREQ(rec("hand").path, "cur/hand.png");
  EXPECT_EQ(scene.cursors->curTexId, rec("hand").texId);
  EXPECT_EQ(scene.cursors->curW, 20) << "hand's own picture";
  EXPECT_EQ(scene.cursors->curH, 28);

  // Nothing of the failed one is released; the others are, once each, at the end.
  int live = pics.live;
  // Two pictures are live, those of "normal" and "hand".
  EXPECT_EQ(live, 2);
  destroy_scene_cursors(scene.cursors);
  // Cleared by hand so that the scene is not left pointing at the destroyed set when its own
  // destructor runs.
  scene.cursors = nullptr;
  EXPECT_EQ(pics.live, 0);
  EXPECT_EQ(pics.releasedPictures.size(), 2u);
}

TEST_F(Cursors, BlockingInputShowsTheBusyCursorUntilTheLastUnblock)
{
  // Without cursors the lock still counts.
  scene.blockInput("wait");
  EXPECT_EQ(scene.inputLock, 1);
  scene.unblockInput();
  EXPECT_EQ(scene.inputLock, 0);

  load("normal{path:t=\"cur/normal.png\"} wait{path:t=\"cur/wait.png\"}");
  ASSERT_TRUE(scene.setCursor(nullptr, false));
  scene.blockInput("wait");
  scene.blockInput("wait");
  // Blocks nest by count: the second raises the lock to 2, and only the unblock that brings it
  // back to 0 restores the default cursor.
  EXPECT_EQ(scene.inputLock, 2);
  EXPECT_EQ(current(), idOf("wait"));
  scene.unblockInput();
  EXPECT_EQ(scene.inputLock, 1) << "still blocked";
  EXPECT_EQ(current(), idOf("wait"));
  scene.unblockInput();
  EXPECT_EQ(scene.inputLock, 0);
  EXPECT_EQ(current(), idOf("normal"));

  // A block without a name keeps the cursor; an unmatched unblock goes below 0 and resets it.
  ASSERT_TRUE(scene.setCursor("wait", false));
  scene.blockInput(nullptr);
  EXPECT_EQ(current(), idOf("wait"));
  // The first unblock takes the lock from 1 to 0, the second from 0 to -1.
  scene.unblockInput();
  scene.unblockInput();
  EXPECT_EQ(scene.inputLock, -1);
  EXPECT_EQ(current(), idOf("normal"));
}

TEST_F(Cursors, ShowingHidingAndThePatternScale)
{
  EXPECT_FALSE(scene.isCursorShown());
  scene.showCursor(false); // no cursor set: nothing to hide
  // Hiding does not create a cursor set, unlike setting the scale.
  EXPECT_EQ(scene.cursors, nullptr);
  load("normal{path:t=\"cur/normal.png\"}");
  // A freshly loaded set counts as shown even though no cursor has been selected yet.
  EXPECT_TRUE(scene.isCursorShown());
  scene.showCursor(false);
  EXPECT_FALSE(scene.isCursorShown());
  scene.showCursor(true);
  EXPECT_TRUE(scene.isCursorShown());

  // The pattern scale is a global outside the scene, so it is put back for the tests that follow.
  // The check in between does not end the test, so the restoring line is always reached.
  float prev = relem_pattern_scale;
  scene.setPatternScale(1.5f);
  EXPECT_FLOAT_EQ(relem_pattern_scale, 1.5f);
  relem_pattern_scale = prev;
}

namespace
{
// The renderer on offscreen video: what the cursor draws is read from the draw context's quads
// before the pass ends.
class CursorsOnScreen : public Cursors
{
protected:
  void SetUp() override
  {
    Cursors::SetUp();
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"320 x 240\"; vsync:b=no}", "gui cursor test"))
      << d3d::get_last_error();
    init_managed_textures();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    StdGuiRender::init_render();
  }
  void TearDown() override
  {
    // Global state, reset here so that it cannot reach another test even if this one stops early.
    HumanInput::touch_screen_mode = 0;
    StdGuiRender::term_render();
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
  // The quads the pointer step leaves in the context's staging buffer.
  int drawnQuads(int x, int y, StdGuiRender::GuiVertex *first = nullptr)
  {
    StdGuiRender::reset_render_state();
    StdGuiRender::start_render();
    StdGuiRender::DrawContext *ctx = StdGuiRender::get_draw_context();
    // With a render pass open, the pointer move itself draws the cursor into the current context.
    scene.onMouseMoved(x, y);
    int n = StdGuiRender::probe::quad_count(*ctx);
    // Without a quad, the caller's vertex is left untouched.
    if (first && n > 0)
      *first = StdGuiRender::probe::staged_quads(*ctx)[0];
    tex = StdGuiRender::probe::render_state(*ctx).texture;
    blend = StdGuiRender::probe::render_state(*ctx).blendMode;
    StdGuiRender::end_render();
    return n;
  }
  // State of the last drawnQuads() call, overwritten each time, even when nothing was drawn.
  int tex = -1, blend = -1;
};
} // namespace

TEST_F(CursorsOnScreen, TheCurrentCursorIsDrawnWithItsHotSpotAtThePointer)
{
  load("normal{path:t=\"cur/normal.png\"; nullPos:ip2=4,6} glow{path:t=\"!cur/glow.png\"}");
  // Loading selects nothing, not even the default, so there is nothing to draw yet.
  EXPECT_EQ(drawnQuads(100, 100), 0) << "no current cursor";
  ASSERT_TRUE(scene.setCursor(nullptr, false));
  StdGuiRender::GuiVertex v{};
  ASSERT_EQ(drawnQuads(100, 100, &v), 1);
  EXPECT_EQ(tex, rec("normal").texId);
  EXPECT_EQ(blend, 1);
  // Quarter pixels: the rectangle starts at the pointer less the hot spot.
  EXPECT_EQ(v.x, (100 - 4) * 4);
  // The hot spot 4,6 with the pointer at 100,100 puts the corner at pixel 96,94, which is 384,376
  // in quarter pixels.
  EXPECT_EQ(v.y, (100 - 6) * 4);
  EXPECT_EQ(v.color, 0xFFFFFFFFu);

  ASSERT_TRUE(scene.setCursor("glow", false));
  ASSERT_EQ(drawnQuads(10, 10), 1);
  // "glow" is the cursor whose picture asks for blend mode 2; "normal" was drawn with 1.
  EXPECT_EQ(blend, 2);

  scene.showCursor(false);
  EXPECT_EQ(drawnQuads(10, 10), 0) << "hidden";
  scene.showCursor(true);

  HumanInput::touch_screen_mode = 1;
  EXPECT_EQ(drawnQuads(10, 10), 0) << "touch-screen mode draws no cursor";
  HumanInput::touch_screen_mode = 0;

  // Outside a render pass the cursor opens one of its own.
  ASSERT_FALSE(StdGuiRender::is_render_started());
  // Called directly and not through a mouse move. The pass it opens must also be closed by it, or
  // the check below would find one still running.
  scene.cursors->draw(10, 10);
  EXPECT_FALSE(StdGuiRender::is_render_started());
}
