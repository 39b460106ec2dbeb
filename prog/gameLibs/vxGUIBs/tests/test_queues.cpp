// The action queues of a scripted scene across acts: a flush cancelled by a later suspended
// action, suspended actions queued during a flush, delayed actions queued by delayed actions,
// invalid entries, the scene closed or destroyed from its own actions and handlers, and handler
// records of objects that died (never called for an object made later at the same address).
#include "guiBsKit.h"

#include <vxGUI/vxGuiIds.h>

#include <new>

using namespace guibs_test;
using vxgui::Object;

namespace
{
struct Queues : GuiBsTest
{
  void SetUp() override
  {
    GuiBsTest::SetUp();
    ASSERT_TRUE(run("::log <- []\n"
                    "::note <- function(t) { return function() { ::log.append(t) } }\n"
                    "::load <- function(markup, handlers) { ::scene.loadSceneFromText(markup, markup.len(), handlers) }\n"
                    "::scene <- ScriptedGuiScene()\n"
                    "::load(\"box{ id:t='x'; on_click:t='click' }\", null)\n"))
      << out();
    scene = sceneOf("scene");
    ASSERT_NE(scene, nullptr);
  }
  std::string logged() { return shown("return ::log"); }
  ScriptedGuiScene *scene = nullptr;
};
} // namespace

TEST_F(Queues, FlushThenSuspendedInOneFrameWaitsForTheNextFlush)
{
  ASSERT_TRUE(run("::scene.performSuspended(::scene, ::note(\"s1\"))\n"
                  "::scene.flushSuspendedActions()\n"
                  "::scene.performSuspended(::scene, ::note(\"s2\"))"))
    << out();
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[]");
  EXPECT_EQ(scene->suspendedCount(), 2);
  ASSERT_TRUE(run("::scene.flushSuspendedActions()"));
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"s1\",\"s2\"]");
  EXPECT_EQ(scene->suspendedCount(), 0);
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"s1\",\"s2\"]");
}

TEST_F(Queues, SuspendedActionQueuedDuringAFlushRunsInIt)
{
  ASSERT_TRUE(run("::scene.performSuspended(::scene, function() {\n"
                  "  ::log.append(\"first\")\n"
                  "  ::scene.performSuspended(::scene, ::note(\"queued in the flush\"))\n"
                  "})\n"
                  "::scene.flushSuspendedActions()"))
    << out();
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"first\",\"queued in the flush\"]");
  EXPECT_EQ(scene->suspendedCount(), 0);
  EXPECT_FALSE(scene->flushRequested);
}

TEST_F(Queues, DelayedActionQueuedByADelayedActionRunsOneActLater)
{
  ASSERT_TRUE(run("::scene.performDelayed(::scene, function() {\n"
                  "  ::log.append(\"d1 \" + (this == ::scene))\n"
                  "  ::scene.performDelayed(::scene, ::note(\"d2\"))\n"
                  "})"))
    << out();
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"d1 true\"]") << "the object given is `this`";
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"d1 true\",\"d2\"]");
  // clearDelayed drops what waits; closing the scene does too, and keeps the suspended ones.
  ASSERT_TRUE(run("::scene.performDelayed(::scene, ::note(\"dropped\"))\n::scene.clearDelayed()\n"
                  "::scene.performDelayed(::scene, ::note(\"closed\"))\n"
                  "::scene.performSuspended(::scene, ::note(\"kept\"))\n::scene.flushSuspendedActions()\n"
                  "::scene.closeScene()"));
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"d1 true\",\"d2\",\"kept\"]");
}

TEST_F(Queues, InvalidEntriesAreReported)
{
  EXPECT_FALSE(run("::scene.performDelayed(null, function() {})"));
  EXPECT_TRUE(reported("performDelayed: invalid obj (type = 16777217) or func (type = 134217984)"));
  EXPECT_FALSE(run("::scene.performDelayed(::scene, print)"));
  EXPECT_FALSE(run("::scene.performSuspended(::scene, 5)"));
  EXPECT_TRUE(reported("performSuspended: invalid obj (type = 167804928) or func (type = 83886082) for performSuspended"));
  EXPECT_EQ(scene->delayedCount(), 0);
  EXPECT_EQ(scene->suspendedCount(), 0);
  EXPECT_TRUE(errorSaid("invalid obj")) << out();
}

TEST_F(Queues, SceneDestroyedFromADelayedActionEndsTheAct)
{
  ASSERT_TRUE(run("::scene.performDelayed({}, function() { ::log.append(\"a\"); ::scene = null })\n"
                  "::scene.performDelayed({}, ::note(\"b\"))\n"
                  "::scene.performSuspended({}, ::note(\"s\"))\n::scene.flushSuspendedActions()"))
    << out();
  // The first action drops the last reference of the scene instance.
  ASSERT_EQ(get_scripted_gui_scenes().size(), 1);
  act_scripted_gui_scenes(0.01f);
  EXPECT_EQ(logged(), "[\"a\"]");
  EXPECT_EQ(get_scripted_gui_scenes().size(), 0) << "the scene is gone";
  act_scripted_gui_scenes(0.01f);
  EXPECT_EQ(logged(), "[\"a\"]");
}

TEST_F(Queues, SceneClosedOrDestroyedFromItsOwnHandler)
{
  // A handler that closes the scene while the GUI scene dispatches its event, then one that
  // destroys the whole scripted scene: neither leaves anything on the stack touching freed
  // memory (the sanitizer build checks).
  ASSERT_TRUE(run("::click <- function() { ::log.append(\"closing\"); ::scene.closeScene() }\n"
                  "::load(\"box{ id:t='x'; on_click:t='::click' }\", {})"))
    << out();
  ASSERT_NE(find(scene, "x"), nullptr) << out();
  raise(find(scene, "x"), vxgui::EV_CLICK);
  EXPECT_EQ(scene->getGuiScene(), nullptr);
  ASSERT_TRUE(run("::click <- function() { ::log.append(\"destroying\"); ::scene = null }\n"
                  "::load(\"box{ id:t='x'; on_click:t='::click' }\", {})"))
    << out();
  // Through a binding call, as scripts raise events.
  ASSERT_TRUE(run("::obj <- ::scene.getRoot().getChild(0)\n::obj.sendNotify(\"click\")\n"
                  "::log.append(::obj.isValid() ? \"still\" : \"gone\")\n::obj = null"))
    << out();
  EXPECT_EQ(logged(), "[\"closing\",\"destroying\",\"gone\"]");
  EXPECT_EQ(get_scripted_gui_scenes().size(), 0);
}

TEST_F(Queues, CallsOnADeletedSceneAreScriptErrors)
{
  ASSERT_TRUE(run("::view <- ::scene.getRoot().getScene()\n::same <- ::view.isEqual(::scene)\n::scene = null"));
  EXPECT_EQ(shown("return ::same"), "true");
  EXPECT_EQ(shown("::view.getRoot()\n::marker <- 1"), "<error>");
  EXPECT_TRUE(errorSaid("BrinselError: attempt to use deleted gui scene!")) << out();
  EXPECT_TRUE(global("marker").isNull());
  EXPECT_EQ(shown("return ::view.calcString(\"5\", null)"), "<error>");
  ASSERT_TRUE(run("::view = null"));
}

TEST_F(Queues, RecordsOfDeadObjectsNeverReachANewObjectAtTheSameAddress)
{
  ASSERT_TRUE(run("::h <- { click = function(o) { ::log.append(o.getFinalProp(\"id\")) } }\n"
                  "::load(\"box{ id:t='x'; on_click:t='click' }\", ::h)"))
    << out();
  ASSERT_EQ(scene->handlerCount(vxgui::EV_CLICK), 1);
  Object *x = find(scene, "x");
  Object *parent = x->parent;
  vxgui::ObjScene *gs = x->scene;
  setGlobal("kept", x); // a script instance that outlives its object
  // The object dies outside the scripted scene's own removals, and a new object is made in its
  // memory with the same handler property.
  ASSERT_EQ(parent->takeChild(x), x);
  x->destruct();
  Object *y = new (x) Object(gs, parent, -1, -1);
  parent->appendChild(y);
  int on_click = vxgui::get_name_id("on_click");
  y->setProp(vxgui::PROP_ID, "y");
  y->setProp(on_click, "click");
  y->resetFinalProps();
  ASSERT_EQ(static_cast<void *>(y), static_cast<void *>(x));
  raise(y, vxgui::EV_CLICK);
  EXPECT_EQ(logged(), "[]") << "the old record is not the new object's";
  EXPECT_EQ(shown("return [::kept.isValid(), ::kept.isEqual(::kept)]"), "[false,true]")
    << "the instance of the dead object does not see the new one";
  ASSERT_TRUE(run("::kept = null"));
  scene->act(0.01f);
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 0) << "the dead object's record is dropped";
  // Bound anew, the new object gets its own.
  scene->bindHandlers(y, global("h"));
  raise(y, vxgui::EV_CLICK);
  EXPECT_EQ(logged(), "[\"y\"]");
}

TEST_F(Queues, RemovalPathsDropTheRecordsOfWhatTheyDelete)
{
  ASSERT_TRUE(run("::h <- { click = function(o) { ::log.append(o.getFinalProp(\"id\")) } }\n"
                  "::load(\"box{ id:t='p'; on_click:t='click'; box{ id:t='c1'; on_click:t='click' } "
                  "box{ id:t='c2'; on_click:t='click' } } box{ id:t='q'; on_click:t='click' } "
                  "box{ id:t='r'; on_click:t='click' }\", ::h)"))
    << out();
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 5);
  ASSERT_TRUE(run("::scene.getRoot().getChild(0).deleteChildren()")) << out();
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 3);
  EXPECT_EQ(shown("return ::scene.destroyElement(::scene.getRoot().getChild(1))"), "null");
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 2);
  // The GUI scene's queued removals go through the scripted scene.
  Object *r = find(scene, "r");
  ASSERT_TRUE(scene->getGuiScene()->queueRemove(r));
  scene->act(0.01f);
  EXPECT_EQ(find(scene, "r"), nullptr);
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 1);
  // A clone carries the source's handlers.
  ASSERT_TRUE(run("::copy <- ::scene.p.getClone(null, ::h)")) << out();
  EXPECT_EQ(scene->handlerCount(vxgui::EV_CLICK), 2);
  ASSERT_TRUE(run("::copy.sendNotify(\"click\"); ::copy = null")) << out();
  EXPECT_EQ(logged(), "[\"p\"]");
}
