// A tree built 100,000 levels deep through the scene's own calls: the child that would pass the
// depth limit is refused with one report that names it, everything offered below it is refused
// too, and a whole frame over the deepest tree the scene keeps (restyle, layout, drawing, mouse
// and key input with hit tests, the Tab walk, searches, the string-table regather, a clone, a
// move and a load below the deepest object, and the teardown) runs without running out of stack,
// under AddressSanitizer and optimised alike.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <vxTestVideo.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::set_own;

namespace
{
constexpr int REQUESTED_DEPTH = 100000;

class GuiTreeDepth : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"320 x 240\"; vsync:b=no}", "gui depth test"))
      << d3d::get_last_error();
    init_managed_textures();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    StdGuiRender::init_render();
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->resetRoot();
  }
  void TearDown() override
  {
    for (Object *o : refused)
      ObjScene::destroyObject(o);
    scene.reset();
    StdGuiRender::term_render();
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }

  // The chain: each object made for the one before it (createObject) and added (onChildAdded).
  void buildChain()
  {
    Object *parent = scene->root;
    for (int i = 0; i < REQUESTED_DEPTH; i++)
    {
      Object *c = scene->createObject(parent);
      // Properties where the tree can hold them (and for the first refused one, which the
      // report names); the rest of the chain stays bare.
      if (i <= MAX_TREE_DEPTH)
      {
        std::string id = "n" + std::to_string(i);
        set_own(c, {{"tag", "box"}, {"id", id.c_str()}, {"re-type", "box"}, {"size", "300,200"}});
        if (i % 7 == 0)
          set_own(c, {{"tab-stop", "yes"}});
      }
      scene->onChildAdded(parent, c, -1);
      if (c->parent == parent && parent->children.size() == 1 && parent->children[0] == c)
        deepest = c;
      else
        refused.push_back(c);
      parent = c;
    }
  }
  int tooDeepReports() const { return errors.count("object tree deeper than 1024 levels"); }
  void draw()
  {
    StdGuiRender::reset_render_state();
    StdGuiRender::start_render();
    scene->render();
    StdGuiRender::end_render();
  }

  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
  std::vector<Object *> refused;
  Object *deepest = nullptr;
};
} // namespace

TEST_F(GuiTreeDepth, TheChildPastTheLimitIsRefusedOnceAndTheFrameRuns)
{
  buildChain();
  ASSERT_NE(deepest, nullptr);
  EXPECT_EQ(deepest->depth(), MAX_TREE_DEPTH);
  EXPECT_EQ(deepest->ownProps().getStr(PROP_ID), std::string("n1023"));
  EXPECT_EQ(refused.size(), size_t(REQUESTED_DEPTH - MAX_TREE_DEPTH));
  ASSERT_EQ(tooDeepReports(), 1) << "one report for the whole refused chain";
  EXPECT_TRUE(errors.has("'n1024' (box) not added below 'n1023' (box)")) << errors.entries[0].text;
  for (size_t i = 0; i < refused.size(); i += 997)
  {
    EXPECT_EQ(refused[i]->parent, nullptr);
    EXPECT_TRUE(refused[i]->children.empty());
  }
  EXPECT_TRUE(deepest->children.empty());

  // Restyle and layout, drawing, and hit tests through the input queue.
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  scene->applyStyleTree(scene->root);
  scene->recalcChanged();
  draw();
  EXPECT_GT(scene->drawnObjs.size(), size_t(MAX_TREE_DEPTH)) << "every level drawn";
  scene->onMouseEvent(0, 0, 5, 5, 0);
  scene->onMouseEvent(1, 0, 5, 5, 1);
  scene->onMouseEvent(2, 0, 5, 5, 0);
  scene->onMouseEvent(3, 1, 5, 5, 0);
  scene->onKbdEvent(4, 15, 0, 0); // Tab
  scene->onKbdEvent(5, 15, 0, 0);
  scene->act(0.016f);
  scene->isPointInTree(5, 5);
  uint8_t df = 0;
  scene->hitTest(5, 5, BM_MOUSE_LEFT, 1, 1, false, scene->root, df);
  scene->moveFocusByTab(false);
  scene->moveFocusByTab(true);

  // Searches reach the deepest object.
  EXPECT_EQ(scene->findObject("n1023"), deepest);
  EXPECT_EQ(scene->findObject("n1024"), nullptr);
  EXPECT_EQ(scene->findObjectBySerial(deepest->serial), deepest);
  EXPECT_TRUE(scene->isObjInTree(deepest));
  Tab<Object *> boxes;
  scene->selectObjectsByCss("box", boxes);
  EXPECT_EQ(boxes.size(), MAX_TREE_DEPTH);
  scene->regatherStrTable(0);
  EXPECT_EQ(scene->findObject("n1023"), deepest);

  // A copy of the whole chain is made off the tree and cannot come back in below it.
  Object *top = scene->root->children[0];
  Object *copy = scene->cloneObject(top, nullptr, CLONE_PROPS | CLONE_CHILDREN);
  ASSERT_NE(copy, nullptr);
  scene->onChildAdded(deepest, copy, -1);
  EXPECT_EQ(tooDeepReports(), 2);
  EXPECT_TRUE(deepest->children.empty());
  ObjScene::destroyObject(copy);

  // A move below the deepest object leaves the moved subtree where it was.
  Object *side = vxgui_test::add_child(*scene, scene->root, "box", {{"id", "side"}});
  Object *sideKid = vxgui_test::add_child(*scene, side, "box");
  EXPECT_FALSE(scene->moveChild(side, deepest, -1));
  EXPECT_EQ(tooDeepReports(), 3);
  EXPECT_EQ(side->parent, scene->root);
  EXPECT_EQ(sideKid->parent, side);
  EXPECT_EQ(scene->indexOfChild(scene->root, side), 1);

  // Content loaded below the deepest object is refused with its report (and freed).
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromText("box{ box{ box{} } }", 19));
  const int live = live_table::live_count();
  scene->loadBlkInto(deepest, blk, nullptr, false, false, false);
  EXPECT_TRUE(deepest->children.empty());
  EXPECT_EQ(tooDeepReports(), 4);
  EXPECT_TRUE(errors.has("'' (box) not added below 'n1023' (box)"));
  EXPECT_EQ(live_table::live_count(), live) << "nothing of the load is left behind";

  scene->recalcChanged();
  draw();
  // The teardown (TearDown) walks the whole tree as well.
}

TEST_F(GuiTreeDepth, ASubtreeTooTallForItsPlaceIsRefusedWholeAndFitsElsewhere)
{
  // A detached subtree 30 levels tall fits below the root but not below an object 1,000 deep.
  Object *parent = scene->root;
  for (int i = 0; i < 1000; i++)
  {
    Object *c = scene->createObject(parent);
    scene->insertChild(parent, c, -1);
    parent = c;
  }
  Object *tall = scene->createObject(nullptr);
  set_own(tall, {{"id", "tall"}, {"tag", "box"}});
  for (Object *p = tall, *c = nullptr; p; p = c)
  {
    c = p->depth() < 29 ? scene->createObject(p) : nullptr;
    if (c)
      scene->insertChild(p, c, -1);
  }
  EXPECT_EQ(errors.entries.size(), 0u);
  scene->insertChild(parent, tall, -1);
  EXPECT_EQ(tooDeepReports(), 1);
  EXPECT_TRUE(errors.has("'tall' (box) not added below"));
  EXPECT_TRUE(parent->children.empty());
  EXPECT_EQ(tall->parent, nullptr);
  EXPECT_EQ(tall->children.size(), 1) << "the subtree stays whole";

  // Refused once, it is not marked for good: a place with room takes it and its children.
  scene->onChildAdded(scene->root, tall, -1);
  EXPECT_EQ(tall->parent, scene->root);
  Object *leaf = scene->createObject(tall->children[0]);
  scene->insertChild(tall->children[0], leaf, -1);
  EXPECT_EQ(leaf->parent, tall->children[0]);
  EXPECT_EQ(tooDeepReports(), 1);
}
