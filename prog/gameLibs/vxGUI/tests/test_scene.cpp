// The scene: settings, the object registry, forgetting objects, the root and its recalculation,
// searches, the draw pass and the teardown.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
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

using namespace vxgui;
using vxgui_test::add_child;
using vxgui_test::set_own;

namespace
{
// The text passes through spaced_blk before parsing. A parse error is a non-fatal EXPECT that
// prints the text, so the caller still gets a block and its test runs on.
DataBlock blk_of(const char *text)
{
  DataBlock b;
  std::string t = vxtest::spaced_blk(text);
  EXPECT_TRUE(b.loadFromText(t.c_str(), int(t.size()))) << text;
  return b;
}

// The renderer started on offscreen video, so that the scene's default root size is a real
// screen's.
class GuiSceneOnScreen : public ::testing::Test
{
protected:
  // The order matters: the driver has to be up before textures and materials can be made on it.
  // Each ASSERT leaves SetUp on failure, and gtest then skips the test body.
  void SetUp() override
  {
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"320 x 240\"; vsync:b=no}", "gui scene test"))
      << d3d::get_last_error();
    init_managed_textures();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    StdGuiRender::init_render();
    register_prop_names();
  }
  void TearDown() override
  {
    // Undone in reverse of SetUp: the renderer and its materials go while the driver that holds
    // their resources still exists.
    StdGuiRender::term_render();
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }
};
} // namespace

TEST_F(GuiSceneOnScreen, DefaultsWithoutASettingsBlock)
{
  ObjScene scene(nullptr, 4096);
  EXPECT_EQ(scene.rootX, 0);
  EXPECT_EQ(scene.rootY, 0);
  // With no block given, the root takes its size from the 320 x 240 video mode SetUp asked for,
  // and calc starts with the same numbers.
  EXPECT_EQ(scene.rootW, 320);
  EXPECT_EQ(scene.rootH, 240);
  EXPECT_EQ(scene.calc->rootWidth, 320);
  EXPECT_EQ(scene.calc->rootHeight, 240);
  EXPECT_EQ(scene.dragStartLen, 5);
  EXPECT_EQ(scene.dblClickTime, 250);
  EXPECT_EQ(scene.keyRepeater, nullptr);
  EXPECT_EQ(scene.flags, SF_IMMEDIATE_RECALC | SF_ACTIVE);
  EXPECT_EQ(scene.root, nullptr);
  // Until resetRoot makes a root there is no size to answer, and -1 stands for that; rootW already
  // holds 320 at this point.
  EXPECT_EQ(scene.getRootSize().x, -1);
  EXPECT_EQ(scene.focusOnHoverId, get_name_id("focus-on-hover"));
  EXPECT_GE(scene.focusOnHoverId, FIRST_DYNAMIC_PROP_ID);
  EXPECT_EQ(scene.touchMargin, 0);

  // A block that names some of the root values keeps the screen's for the others.
  DataBlock b = blk_of("rootX:i=5; rootH:i=100");
  ObjScene other(&b, 4096);
  EXPECT_EQ(other.rootX, 5);
  EXPECT_EQ(other.rootW, 320);
  EXPECT_EQ(other.rootH, 100);
}

TEST_F(GuiSceneOnScreen, DeferredObjectsDrawAfterTheTreeAndNestedOnesRightAfterTheirAncestor)
{
  vxgui_test::TestElemFactory::install();
  ObjScene scene(nullptr, 1 << 16);
  scene.resetRoot();
  // Tree order is a (with a1 inside), b, c, hidden. Of these a, a1 and c ask for a deferred draw,
  // so the order in which they are drawn differs from the order in which they are added.
  Object *a = add_child(scene, scene.root, "box", {{"order-popup", "yes"}});
  Object *a1 = add_child(scene, a, "box", {{"order-popup", "yes"}});
  Object *b = add_child(scene, scene.root, "box");
  Object *c = add_child(scene, scene.root, "box", {{"order-popup", "yes"}});
  Object *hidden = add_child(scene, scene.root, "box", {{"display", "none"}});
  // Properties reach the objects' final values here, so this has to run before render for the
  // popup order and the hidden display to count.
  scene.recalcChanged();
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  scene.render();
  StdGuiRender::end_render();
  std::vector<Object *> drawn(scene.drawnObjs.begin(), scene.drawnObjs.end());
  // The walk of the tree draws root and b and puts off a and c. a1 is met while a is being drawn
  // and follows it at once, ahead of c, which was put off earlier. The hidden object is in neither
  // list.
  std::vector<Object *> want = {scene.root, b, a, a1, c};
  EXPECT_EQ(drawn, want);
  (void)hidden;
  // The list still holds a, a1 and c after the draw; render does not empty it when it ends.
  EXPECT_EQ(scene.deferredDraw.size(), 3);
}

TEST(GuiScene, KeyRepeaterSettings)
{
  // The third case gives 65566, which is 65536 + 30, and still expects a period of 1/30: what the
  // low 16 bits give, and also the default. The last case gives a final frequency of 0, which has
  // to come out as a period of 0 and not as a division by zero.
  struct Case
  {
    const char *blk;
    bool made;
    // In seconds, while the settings give times in milliseconds: repeatDelay 250 becomes 0.25 and
    // buildUpTime 500 becomes 0.5. Frequencies are turned into periods, 1 / frequency.
    float period, delay, finalPeriod, buildUp;
    // Repeating the keyboard sets 2 and repeating the joystick sets 4; with neither named the
    // flags are 0.
    uint8_t flags;
  } cases[] = {
    {"KeyRepeater{useKeyRepeater:b=no}", false},
    {"KeyRepeater{useKeyRepeater:b=yes}", true, 1.0f / 30, 1.0f, 1.0f / 100, 2.0f, 0},
    {"KeyRepeater{useKeyRepeater:b=yes; repeatFrequency:i=65566; keyRepeaterRepeatKeyboard:b=yes}", true, 1.0f / 30, 1.0f,
      1.0f / 100, 2.0f, 2},
    {"KeyRepeater{useKeyRepeater:b=yes; repeatDelay:i=250; keyRepeaterRepeatJoystick:b=yes; "
     "Accelerator{repeatFinalFrequency:i=0; buildUpTime:i=500}}",
      true, 1.0f / 30, 0.25f, 0.0f, 0.5f, 4},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.blk);
    DataBlock b = blk_of(c.blk);
    ObjScene scene(&b, 4096);
    // Fatal on purpose, since the repeater is dereferenced below. The case without one leaves its
    // remaining fields zero, and they are not compared.
    ASSERT_EQ(scene.keyRepeater != nullptr, c.made);
    if (!c.made)
      continue;
    const KeyRepeater &r = *scene.keyRepeater;
    EXPECT_FLOAT_EQ(r.period, c.period);
    EXPECT_FLOAT_EQ(r.delay, c.delay);
    EXPECT_FLOAT_EQ(r.finalPeriod, c.finalPeriod);
    EXPECT_FLOAT_EQ(r.buildUpTime, c.buildUp);
    // No case sets this one, so the default of one second is expected throughout.
    EXPECT_FLOAT_EQ(r.accelDelay, 1.0f);
    EXPECT_EQ(r.flags, c.flags);
    EXPECT_EQ(r.phase, 0);
    EXPECT_EQ(r.scene, &scene);
  }
  // The keys must match what the scene looks up letter for letter. Both values differ from the
  // defaults of 5 and 250, so a key that is not found shows up as a failure.
  DataBlock b = blk_of("dargdrop-start-len:i=9; double-click-time:i=400");
  ObjScene scene(&b, 4096);
  EXPECT_EQ(scene.dragStartLen, 9);
  EXPECT_EQ(scene.dblClickTime, 400);
}

TEST(GuiScene, RegistryReusesTheLastFreedSlot)
{
  ObjScene scene(nullptr, 4096);
  Object *a = scene.createObject(nullptr), *b = scene.createObject(nullptr), *c = scene.createObject(nullptr);
  scene.registerObject(a);
  scene.registerObject(b);
  scene.registerObject(c);
  EXPECT_TRUE(b->dynProps.stateFlags & OS_REGISTERED);
  // Unregistering empties the slot and queues the object without freeing it, which is why b can
  // still be read below, until flushDeletedObjects runs.
  scene.unregisterObject(b);
  EXPECT_EQ(scene.objects.slots[1], nullptr);
  EXPECT_EQ(scene.objects.awaitingDestruction.size(), 1);
  EXPECT_TRUE(b->dynProps.stateFlags & OS_REGISTERED) << "unregistering keeps the mark";
  // The new object goes into slot 1, which b left, so the table stays at three slots and does not
  // grow to four.
  Object *d = scene.createObject(nullptr);
  scene.registerObject(d);
  EXPECT_EQ(scene.objects.slots[1], d);
  EXPECT_EQ(scene.objects.slots.size(), 3);

  Object *stray = scene.createObject(nullptr);
  // The registered mark is missing here, so the call queues nothing. The object therefore stays
  // with the test, which destroys it by hand.
  scene.unregisterObject(stray);
  EXPECT_EQ(scene.objects.awaitingDestruction.size(), 1) << "an object never registered is left alone";
  ObjScene::destroyObject(stray);
  scene.flushDeletedObjects();
  EXPECT_TRUE(scene.objects.awaitingDestruction.empty());
}

TEST(GuiScene, DestroyingASelectedHoveredCapturedObjectClearsAllWithoutNotices)
{
  register_prop_names();
  vxgui_test::TestBehaviour focus("scene-focus-watch", BM_FOCUS_GOT | BM_FOCUS_LOST);
  ASSERT_TRUE(focus.install());
  vxgui_test::UserEventRecorder events;
  ObjScene scene(nullptr, 1 << 16);
  scene.userEventNotify = &events;
  scene.resetRoot();
  Object *p = add_child(scene, scene.root, "box", {{"behaviour", "scene-focus-watch"}});
  Object *o = add_child(scene, p, "box");
  scene.applyRootProps(true);
  scene.selectObject(o, true, false);
  scene.setHoverChain(o);
  // Set directly, without any input event, so that both capture pointers refer to the object about
  // to be deleted.
  scene.capturedObj = scene.captureRequest = o;
  ASSERT_EQ(scene.selObj, o);
  // Selecting and hovering o also marks its parent, so the deletion has state to clear on an
  // object that survives it.
  ASSERT_TRUE(p->dynProps.cssState & CS_FOCUS_CHAIN);
  ASSERT_TRUE(p->dynProps.cssState & CS_HOVER_CHAIN);
  // The selection above may have been recorded already. Clearing both recorders makes the checks
  // at the end speak of the deletion alone.
  focus.clearCalls();
  events.events.clear();

  ASSERT_TRUE(scene.deleteChild(p, o, true));
  EXPECT_EQ(scene.selObj, nullptr);
  EXPECT_EQ(scene.hoverObj, nullptr);
  EXPECT_EQ(scene.capturedObj, nullptr);
  EXPECT_EQ(scene.captureRequest, nullptr);
  EXPECT_FALSE(p->dynProps.cssState & (CS_FOCUS_CHAIN | CS_HOVER_CHAIN));
  // The parent's state bits changed, so its properties have to be worked out again even though no
  // behaviour was told.
  EXPECT_TRUE(p->dynProps.stateFlags & OS_APPLY_NEEDED);
  EXPECT_EQ(focus.count("onFocusNotify"), 0);
  EXPECT_TRUE(events.events.empty());
}

TEST(GuiScene, RecalcRootKeepsAnOwnWidthAndFillsTheRest)
{
  register_prop_names();
  vxgui_test::ErrorRecorder errors;
  DataBlock b = blk_of("rootX:i=3; rootY:i=4; rootW:i=640; rootH:i=480");
  ObjScene scene(&b, 4096);
  scene.errorHandler = &errors;
  scene.resetRoot();
  // The root's own width of 500 wins over rootW 640, and calc takes it over too. No height is set,
  // so rootH fills it with 480, written to both the own and the final properties; the position
  // comes from rootX and rootY as "3,4".
  scene.root->setPropInt(PROP_WIDTH, 500);
  scene.recalcRoot();
  EXPECT_STREQ(scene.root->ownProps().getStr(PROP_WIDTH), "500");
  EXPECT_STREQ(scene.root->ownProps().getStr(PROP_HEIGHT), "480");
  EXPECT_STREQ(scene.root->finalProps().getStr(PROP_HEIGHT), "480");
  EXPECT_STREQ(scene.root->ownProps().getStr(PROP_POS), "3,4");
  EXPECT_EQ(scene.calc->rootWidth, 500);
  EXPECT_EQ(scene.calc->rootHeight, 480);
  EXPECT_TRUE(errors.has("onRootSizeChanged(500,480)", REPORT_NOTE));
  // Masking all four bits checks two things at once: both sizes are fixed, and neither automatic
  // bit is left on.
  EXPECT_EQ(scene.root->re->flags & (RE_WIDTH_FIXED | RE_HEIGHT_FIXED | RE_WIDTH_AUTO | RE_HEIGHT_AUTO),
    uint32_t(RE_WIDTH_FIXED | RE_HEIGHT_FIXED));
}

TEST(GuiScene, RecalcChangedRunsOnlyWhenChangedAndActive)
{
  register_prop_names();
  vxgui_test::TestElemFactory::install();
  ObjScene scene(nullptr, 4096);
  scene.resetRoot();
  Object *o = add_child(scene, scene.root, "box", {{"width", "40"}});
  scene.flags &= ~SF_CHANGED;
  // The context is shared by the whole process, so the test sets its own starting value. The
  // accumulated time moves to syncTime and is zeroed even when the scene has nothing to
  // recalculate.
  default_gui_context().actTimeAccum = 0.25f;
  scene.recalcChanged();
  EXPECT_FLOAT_EQ(default_gui_context().syncTime, 0.25f);
  EXPECT_FLOAT_EQ(default_gui_context().actTimeAccum, 0.0f);
  EXPECT_EQ(o->finalProps().getStr(PROP_WIDTH), nullptr) << "nothing applied while unchanged";

  scene.flags |= SF_CHANGED;
  scene.deactivate();
  scene.recalcChanged();
  EXPECT_EQ(o->finalProps().getStr(PROP_WIDTH), nullptr) << "nothing applied while inactive";
  // The accumulator was emptied by the call before, so this call overwrites syncTime with 0. The
  // time is replaced, not summed, and that happens for an inactive scene too.
  EXPECT_FLOAT_EQ(default_gui_context().syncTime, 0.0f);

  // SF_CHANGED is not set again here: the skipped call must have left it on, or the change made
  // while inactive would be lost. The call that does the work clears it.
  scene.flags |= SF_ACTIVE;
  scene.recalcChanged();
  EXPECT_STREQ(o->finalProps().getStr(PROP_WIDTH), "40");
  EXPECT_FALSE(scene.flags & SF_CHANGED);
  ASSERT_TRUE(o->re) << "the element is made by the size recalculation";
  EXPECT_EQ(o->re->w, 40);
  EXPECT_EQ(o->re->x, 0) << "placed at the parent's content origin";
}

TEST(GuiScene, SearchesAndTransforms)
{
  register_prop_names();
  ObjScene scene(nullptr, 4096);
  EXPECT_EQ(scene.findObject("x"), nullptr) << "no root";
  EXPECT_EQ(scene.findObjectBySerial(5), nullptr);
  scene.resetRoot();
  Object *a = add_child(scene, scene.root, "box", {{"id", "a"}, {"text", "t"}});
  Object *b = add_child(scene, a, "box", {{"text", "u"}});
  scene.applyRootProps(true);
  EXPECT_EQ(scene.findObjectBySerial(-1), nullptr);
  EXPECT_EQ(scene.findObjectBySerial(scene.root->serial), scene.root);
  EXPECT_EQ(scene.findObjectBySerial(b->serial), b);
  EXPECT_EQ(scene.findObject("a"), a);
  EXPECT_TRUE(scene.isObjInTree(b));
  // The second argument is the top of the subtree to look in, and the top counts as part of it.
  // The next check fails because a lies above b.
  EXPECT_TRUE(scene.isObjInTree(a, a));
  EXPECT_FALSE(scene.isObjInTree(a, b));
  Tab<Object *> found;
  scene.findObjectsWithProp("text", found);
  ASSERT_EQ(found.size(), 2);
  EXPECT_EQ(found[0], b) << "children before parents";
  EXPECT_EQ(found[1], a);

  // Below an object whose tag no longer holds the object mark, nothing is found.
  uint32_t tag = a->tag;
  a->tag = 0;
  EXPECT_EQ(scene.findObject("x", a), nullptr);
  // Put back at once, because a still belongs to the scene and later calls rely on the mark.
  a->tag = tag;

  int x = 7, y = 9;
  // One index below the range and one just past its end: both leave the point as it was.
  scene.untransformPoint(-1, x, y);
  scene.untransformPoint(int(scene.transforms.size()), x, y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(y, 9);
  // Two rows of three: x' = 2x + 10 and y' = 2y + 20. Undone for (30, 40) this gives (30 - 10) / 2
  // = 10 and (40 - 20) / 2 = 10.
  ObjScene::Transform t = {{2, 0, 10, 0, 2, 20}};
  scene.transforms.push_back(t);
  x = 30, y = 40;
  scene.untransformPoint(0, x, y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 10);
  ASSERT_EQ(scene.invTransformReady.size(), 1);
  // The inverse's x offset was -5, as 30 / 2 - 5 = 10. With 1000 in its place the answer is 15 +
  // 1000 = 1015, while an inverse made anew would give 10 again.
  scene.invTransforms[0].m[2] = 1000; // a second ask in the frame uses the inverse already made
  x = 30, y = 40;
  scene.untransformPoint(0, x, y);
  EXPECT_EQ(x, 1015);
}

TEST(GuiScene, TeardownWithRegisteredObjectsBelowTreeObjects)
{
  register_prop_names();
  vxgui_test::TestBehaviour watch("scene-teardown-watch", BM_FOCUS_LOST);
  ASSERT_TRUE(watch.install());
  vxgui_test::ErrorRecorder errors;
  // Held by pointer so that the test chooses the moment of teardown, while the error recorder and
  // the behaviour are still alive to be called.
  auto scene = std::make_unique<ObjScene>(nullptr, 4096);
  scene->errorHandler = &errors;
  scene->resetRoot();
  Object *owner = add_child(*scene, scene->root, "box", {{"behaviour", "scene-teardown-watch"}});
  // A floating list a behaviour made: registered, its parent the tree object that owns it.
  Object *floating = scene->createObject(owner);
  floating->setProp(PROP_TAG, "list");
  scene->registerObject(floating);
  scene->applyRootProps(true);
  // Selecting the floating object makes teardown harder: clearing the selection by way of its
  // parents would reach the owner, which is freed with the tree, and the behaviour there that
  // listens for lost focus.
  scene->selectObject(floating, false, false);
  ASSERT_EQ(scene->selObj, floating);
  scene.reset(); // the tree first, then the registry: nothing walks up into the freed tree
  EXPECT_TRUE(errors.has("strTableSize=", REPORT_NOTE));
}
