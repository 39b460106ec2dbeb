// Drawing and hit testing: the draw pass's order, opacities, deferral, rotation and behaviours
// that draw, the offset drawing, and the point tests over what was drawn.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestBehaviour.h>
#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>
#include <guiTestTree.h>
#include <vxTestBlk.h>
#include <vxTestVideo.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_texMgr.h>
#include <gui/vx_guiDriverMaterial.h>
#include <gui/vx_stdGuiRender.h>
#include <ioSys/vx_dataBlock.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vxgui;
using vxgui_test::TestElem;

namespace
{
// The renderer on offscreen video (the draw pass sets its transforms) and a scene of 320 x 240
// built from a tree text and laid out.
class GuiDraw : public ::testing::Test
{
protected:
  // The video driver comes first, since the managed textures, the materials and the renderer are
  // built on it. The element factory must be installed before a test builds a tree, because elem()
  // relies on the elements being TestElem.
  void SetUp() override
  {
    ASSERT_TRUE(vxtest::start_test_video("video{resolution:t=\"320 x 240\"; vsync:b=no}", "gui draw test"))
      << d3d::get_last_error();
    init_managed_textures();
    ASSERT_TRUE(StdGuiRender::install_gui_driver_materials());
    StdGuiRender::init_render();
    register_prop_names();
    vxgui_test::TestElemFactory::install();
  }
  // Undoes SetUp from the top down: the scene goes while the renderer still exists, and the driver
  // goes last.
  void TearDown() override
  {
    scene.reset();
    StdGuiRender::term_render();
    StdGuiRender::release_gui_driver_materials();
    d3d::unlock_main_context();
    d3d::release_driver();
  }

  // Each call replaces the scene, so object pointers taken from an earlier build are dead
  // afterwards. The recorded errors are kept from one build to the next. On a bad tree text the
  // ASSERT leaves this function only, and the calling test runs on.
  void build(const char *text)
  {
    scene = std::make_unique<ObjScene>(nullptr, 1 << 16);
    scene->errorHandler = &errors;
    scene->resetRoot();
    tree = vxgui_test::build_tree(*scene, scene->root, text);
    ASSERT_EQ(tree.error, "") << text;
    scene->recalcChanged();
  }
  void draw()
  {
    StdGuiRender::reset_render_state();
    StdGuiRender::start_render();
    scene->render();
    StdGuiRender::end_render();
  }
  Object *operator[](const char *id) const { return tree[id]; }
  // An unchecked cast: it holds for elements made by the test factory. An object without an
  // element gives null, so test re first where one may be missing.
  static TestElem *elem(const Object *o) { return static_cast<TestElem *>(o->re); }
  // Ids in the order the scene listed the objects, read when this is called and not when they were
  // drawn. An object without an id shows as "?", which in these tests is the root.
  std::vector<std::string> drawn() const
  {
    std::vector<std::string> ids;
    for (Object *o : scene->drawnObjs)
    {
      const char *id = o->finalProps().getStr(PROP_ID);
      ids.push_back(id ? id : "?");
    }
    return ids;
  }

  // Declared before the scene, which keeps a pointer to it, so that it is destroyed after the
  // scene.
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
  vxgui_test::TestTree tree;
};
} // namespace

TEST_F(GuiDraw, OpacityIsTheSmallerOfTransparentAndItsAnimatedValue)
{
  struct Case
  {
    const char *transparent;
    int now; // -1: not set
    int want;
  } cases[] = {{"50", 80, 50}, {"90", 80, 80}, {nullptr, -1, 100}, {nullptr, 30, 30}, {"0", -1, 0}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.want);
    build("box id=o width=10 height=10");
    if (c.transparent)
      vxgui_test::set_own(tree["o"], {{"transparent", c.transparent}});
    // The property was changed behind the scene's back: the object has to be marked and the scene
    // flagged before recalcChanged picks the new value up.
    tree["o"]->markForApply();
    scene->flags |= SF_CHANGED;
    scene->recalcChanged();
    // Written after the layout and with no new marking, as the draw reads the animated value
    // directly. With transparent 90 and 80 here the element is drawn at 80; with neither set it
    // gets 100.
    if (c.now >= 0)
      tree["o"]->dynProps.setInt(PROP_TRANSPARENT_NOW, c.now);
    draw();
    EXPECT_EQ(elem(tree["o"])->lastOpacity, c.want);
  }
}

TEST_F(GuiDraw, DeferredObjectsComeAfterEverythingElse)
{
  // The first pass gives root, b and b1 and puts a and c aside. Then a is drawn with a1, its own
  // deferred a2 follows, and c comes last.
  build("box id=a width=10 height=10 order-popup=yes { box id=a1 width=5 height=5 { box id=a2 order-popup=yes } } "
        "box id=b width=10 height=10 { box id=b1 width=5 height=5 } box id=c width=10 height=10 order-popup=yes");
  draw();
  // Naming the root after the draw is enough, because drawn() looks the ids up later.
  scene->root->setProp(PROP_ID, "root");
  EXPECT_EQ(drawn(), (std::vector<std::string>{"root", "b", "b1", "a", "a1", "a2", "c"}))
    << "a deferred object inside a deferred one comes right after its ancestor";
}

TEST_F(GuiDraw, NoneIsNeitherDrawnNorHitWhileOnlyHideRefusesThePointTest)
{
  build("box id=shown width=50 height=50 box id=none width=50 height=50 display=none "
        "box id=hide width=50 height=50 position=absolute display=hide");
  draw();
  EXPECT_EQ(elem(tree["none"])->count("drawBackground"), 0);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"?", "shown"}));
  // "none" keeps its room (50..100); the point test of the object itself still accepts it.
  ASSERT_TRUE(tree["none"]->re);
  EXPECT_TRUE(tree["none"]->pointInElem(60, 10));
  EXPECT_EQ(scene->root->childAt(60, 10), nullptr);
  EXPECT_EQ(scene->root->childAt(10, 10), tree["shown"]);
  // A hidden object is not laid out either; its element is made here.
  ASSERT_TRUE(tree["hide"]->createRendElem());
  // The box is set by hand around the tested point, so that the refusal below comes from
  // display=hide and not from an empty element.
  tree["hide"]->re->x = 0;
  tree["hide"]->re->w = 50;
  tree["hide"]->re->h = 50;
  EXPECT_FALSE(tree["hide"]->pointInElem(10, 10));
}

TEST_F(GuiDraw, AnObjectWithoutAnElementDrawsItsChildren)
{
  build("box id=bare re-type=no-such-element { box id=kid width=10 height=10 }");
  ASSERT_EQ(tree["bare"]->re, nullptr);
  // The fatal report goes to the recorder, so the test carries on with a null element.
  EXPECT_TRUE(errors.has("not 're' created", REPORT_FATAL));
  // Layout does not reach below an object without an element: the child is given its own.
  tree["kid"]->recalcSize(false);
  // Size before position, as in a normal layout. The bare parent can't supply a place, so the
  // child gets an absolute one.
  tree["kid"]->recalcPos(IPoint2i{30, 40}, -1, -1, false);
  draw();
  // The bare object itself isn't listed, only the child drawn through it.
  EXPECT_EQ(drawn(), (std::vector<std::string>{"?", "kid"}));
  EXPECT_EQ(elem(tree["kid"])->count("drawBackground"), 1);
  EXPECT_EQ(elem(tree["kid"])->lastDrawPos, (IPoint2i{30, 40}));
}

TEST_F(GuiDraw, ARotatedObjectIsHitThroughTheInverseRotation)
{
  build("box id=p position=absolute left=100 top=100 width=200 height=100 { box id=r width=40 height=20 rotation=90 "
        "rotation-cs=1 rotation-centre=0,0 } box id=q position=absolute left=0 top=0 width=40 height=20 rotation=90");
  Object *r = tree["r"], *q = tree["q"];
  ASSERT_EQ(r->rotCs, 1);
  EXPECT_EQ(r->rotCentreX, 0);
  EXPECT_EQ(r->rotCentreY, 0);
  EXPECT_EQ(q->rotCentreX, 20) << "the default centre is the middle";
  EXPECT_EQ(q->rotCentreY, 10);
  EXPECT_EQ(elem(r)->x, 100);
  EXPECT_EQ(elem(r)->y, 100);
  draw();
  // The draw pass assigns the transform, so the rotated hit tests below need a draw before them.
  ASSERT_GE(r->transformIdx, 0);
  EXPECT_EQ(tree["p"]->transformIdx, -1) << "only rotated objects get a transform";
  // Turned a quarter about the parent's corner (100, 100): (130, 110) of the element is drawn
  // at (90, 130).
  EXPECT_TRUE(r->pointInElem(90, 130));
  // Turned back about (100, 100), the offset (30, 10) becomes (10, -30), above the 40 by 20
  // element. The point accepted above, offset (-10, 30), becomes (30, 10), which lies inside.
  EXPECT_FALSE(r->pointInElem(130, 110));
  EXPECT_EQ(tree["p"]->childAt(90, 130), r);
  EXPECT_EQ(tree["p"]->childAt(130, 110), nullptr);
}

TEST_F(GuiDraw, ABehaviourThatDrawsReplacesTheSubtree)
{
  vxgui_test::TestBehaviour painter("draw-painter", BM_RENDER);
  ASSERT_TRUE(painter.install());
  build("box id=o width=20 height=20 behaviour=draw-painter { box id=kid width=5 height=5 }");
  // An answer of 1 means the behaviour has drawn the object: neither its element nor its children
  // are drawn, yet the object stays listed for input. The 0 further down hands the drawing back to
  // the element.
  painter.answerAlways("onRender", 1);
  draw();
  EXPECT_EQ(painter.count("onRender", tree["o"]), 1);
  EXPECT_EQ(elem(tree["o"])->count("drawBackground"), 0);
  EXPECT_EQ(elem(tree["kid"])->count("drawBackground"), 0);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"?", "o"}));

  painter.answerAlways("onRender", 0);
  draw();
  EXPECT_EQ(elem(tree["o"])->count("drawBackground"), 1);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"?", "o", "kid"})) << "listed once, by the element";
}

TEST_F(GuiDraw, ChildAtTakesTheLaterOfOverlappingChildrenAndNeverADisabledOne)
{
  build("box id=a position=absolute width=50 height=50 { box id=a1 width=20 height=20 } "
        "box id=b position=absolute left=10 top=10 width=50 height=50 "
        "box id=pop position=absolute width=100 height=100 order-popup=yes");
  draw();
  // At (20, 20) both a and b match and the later b wins. At (25, 5) a1 has ended at x 20 and b
  // starts at y 10, which leaves a. At (70, 70) only the deferred pop covers the point, and
  // childAt of the root doesn't return it.
  struct Case
  {
    int x, y;
    const char *want;
  } cases[] = {{20, 20, "b"}, {5, 5, "a1"}, {25, 5, "a"}, {55, 55, "b"}, {70, 70, nullptr}};
  for (const Case &c : cases)
  {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(scene->root->childAt(c.x, c.y), c.want ? tree[c.want] : nullptr);
  }
  vxgui_test::set_own(tree["b"], {{"enable", "no"}});
  tree["b"]->markForApply();
  scene->flags |= SF_CHANGED;
  scene->recalcChanged();
  ASSERT_TRUE(tree["b"]->isDisabled());
  // With b out of the way the point falls to a and not to a1, whose 20 by 20 box ends just before
  // 20: the right and bottom edges are exclusive.
  EXPECT_EQ(scene->root->childAt(20, 20), tree["a"]);
  EXPECT_EQ(scene->root->childAt(55, 55), nullptr);

  // The counter blocks what lies below a, not a itself: the root still finds a at (5, 5), where it
  // found a1 before.
  tree["a"]->modalCounter = 1;
  EXPECT_EQ(tree["a"]->childAt(5, 5), nullptr) << "a blocked object gives none of its children";
  EXPECT_EQ(scene->root->childAt(5, 5), tree["a"]);
}

TEST_F(GuiDraw, PointTestsWithMarginAndBehaviours)
{
  vxgui_test::TestBehaviour shape("draw-shape", BM_POINT_TEST | BM_COMMAND);
  ASSERT_TRUE(shape.install());
  build("box id=o position=absolute left=10 top=10 width=20 height=20 behaviour=draw-shape");
  Object *o = tree["o"];
  EXPECT_TRUE(o->pointInElem(10, 10));
  EXPECT_FALSE(o->pointInElem(30, 30));
  EXPECT_FALSE(o->pointInElemMargin(7, 7));
  // The margin widens the box on its sides from 10..30 to 6..34, so 7 is accepted and 5 is not.
  scene->touchMargin = 4;
  EXPECT_TRUE(o->pointInElemMargin(7, 7));
  EXPECT_FALSE(o->pointInElemMargin(5, 5));

  // The point misses the element, so the behaviour is asked through a command, and its default
  // answer doesn't accept the point.
  EXPECT_FALSE(o->pointInObj(50, 50, false));
  ASSERT_GE(shape.count("command"), 1);
  EXPECT_EQ(shape.callsOf("command").back().a, CMD_POINT_TEST);
  // Scripts a single answer: the next query gets 1, and the one after it falls back to the
  // default.
  shape.answer("command", {1});
  EXPECT_TRUE(o->pointInObj(50, 50, false)) << "the behaviour extends the object";
  // The point is inside the element, but the last argument leaves the element out of the test, so
  // the behaviour alone decides.
  EXPECT_FALSE(o->pointInObj(15, 15, true)) << "the element skipped, the behaviour says no";
}

TEST_F(GuiDraw, DrawAtDrawsTheSubtreeMovedAndPutsItBack)
{
  build("box id=o position=absolute left=10 top=20 width=20 height=20 { box id=kid width=5 height=5 } "
        "box id=pop position=absolute order-popup=yes width=5 height=5");
  // No draw pass runs in this test, so the list and the render state, which draw() would look
  // after, are handled by hand.
  scene->drawnObjs.clear();
  StdGuiRender::reset_render_state();
  StdGuiRender::start_render();
  EXPECT_TRUE(tree["o"]->drawAt(100, 50));
  EXPECT_TRUE(tree["pop"]->drawAt(1, 1)) << "nothing is deferred";
  StdGuiRender::end_render();
  // The arguments are an offset and not a target: 10 + 100 and 20 + 50. The child sits at its
  // parent's corner and so reports the same place.
  EXPECT_EQ(elem(tree["o"])->lastDrawPos, (IPoint2i{110, 70}));
  EXPECT_EQ(elem(tree["kid"])->lastDrawPos, (IPoint2i{110, 70}));
  EXPECT_EQ(elem(tree["o"])->x, 10) << "moved back";
  EXPECT_EQ(elem(tree["kid"])->y, 20);
  EXPECT_EQ(drawn(), (std::vector<std::string>{"o", "kid", "pop"}));
}

TEST_F(GuiDraw, HitTestsAfterADrawFindWhatTheDrawDidNotBound)
{
  vxgui_test::TestBehaviour painter("draw-painter-2", BM_RENDER);
  ASSERT_TRUE(painter.install());
  painter.answerAlways("onRender", 1);
  build("box id=p position=absolute left=10 top=10 width=20 height=20 { box id=out position=absolute left=100 top=100 "
        "width=10 height=10 } box id=owner position=absolute left=200 top=0 width=10 height=10 behaviour=draw-painter-2 "
        "{ box id=inner position=absolute left=50 top=50 width=10 height=10 }");
  draw();
  // The child starts at 10 + 100 = 110, far outside its parent's 10..30 box, so a search that
  // stopped at the parent's own bounds would miss it.
  EXPECT_EQ(scene->root->childAt(115, 115), tree["out"]) << "a child outside its parent";
  // The behaviour drew the owner and the pass never reached inner, at 250..260 by 50..60, but the
  // point test must still find it.
  EXPECT_EQ(scene->root->childAt(255, 55), tree["inner"]) << "below an object a behaviour draws";
  EXPECT_EQ(scene->root->childAt(5, 5), nullptr);

  // Moved after the draw: the hit tests follow the elements.
  tree["p"]->moveBy(50, 0);
  // The move took the child along, from 110..120 to 160..170, with no draw in between.
  EXPECT_EQ(scene->root->childAt(165, 115), tree["out"]);
  EXPECT_EQ(scene->root->childAt(115, 115), nullptr);
  // Laid out again before the next draw.
  scene->recalcRoot();
  // The layout places everything from the properties again, which undoes the move.
  EXPECT_EQ(scene->root->childAt(115, 115), tree["out"]);
  draw();
  EXPECT_EQ(scene->root->childAt(115, 115), tree["out"]);
}

TEST_F(GuiDraw, ASubtreeOutsideTheViewportIsPassedByAndOneReachingInIsDrawnWhole)
{
  // "far" and its child lie right of the 320 x 240 viewport, but a grandchild reaches back into
  // it; "gone" and its child lie wholly outside. The first is drawn whole, each object listed
  // once; the second issues no element call and takes no point, and stays listed for input.
  build("box id=far position=absolute left=400 top=10 width=20 height=20 { box id=deep position=absolute left=10 "
        "top=10 width=10 height=10 { box id=back position=absolute left=-400 top=50 width=10 height=10 } } "
        "box id=gone position=absolute left=500 top=300 width=20 height=20 { box id=goneKid position=absolute "
        "left=2 top=2 width=10 height=10 }");
  // The position adds up through the parents: 400 + 10 - 400 = 10 across and 10 + 10 + 50 = 70
  // down, inside the viewport.
  ASSERT_EQ(tree["back"]->re->x, 10);
  // The second pass checks that what the first one left behind neither drops an object nor lists
  // it twice. The recorded calls are cleared each time, so the counts belong to one frame.
  for (int frame = 0; frame < 2; frame++)
  {
    for (const char *id : {"far", "deep", "back", "gone", "goneKid"})
      elem(tree[id])->calls.clear();
    draw();
    std::vector<std::string> ids = drawn();
    for (const char *id : {"far", "deep", "back", "gone", "goneKid"})
      EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id << " listed once, frame " << frame;
    for (const char *id : {"far", "deep", "back"})
      EXPECT_EQ(elem(tree[id])->count("drawBackground"), 1) << id << ", frame " << frame;
    for (const char *id : {"gone", "goneKid"})
    {
      EXPECT_EQ(elem(tree[id])->count("drawBackground"), 0) << id << ", frame " << frame;
      EXPECT_EQ(elem(tree[id])->count("drawContent"), 0) << id << ", frame " << frame;
    }
    EXPECT_EQ(scene->root->childAt(15, 75), tree["back"]) << "frame " << frame;
    // Both (505, 305) and (503, 303) lie inside gone and goneKid by their boxes, so the null
    // answer comes from the subtree being passed by.
    EXPECT_EQ(scene->root->childAt(505, 305), nullptr) << "frame " << frame;
    EXPECT_EQ(scene->root->childAt(503, 303), nullptr) << "frame " << frame;
  }
}
