// test labels: tsan
// Handlers raised while the GUI scene's lock is held (the act's dispatch) wait for the act to
// release it: a handler that needs the lock on another thread gets it, the calls keep the order
// they were raised in (deferred ones included), and a call whose object died meanwhile is dropped.
#include "guiBsKit.h"

#include <brinsel/bindBrinsel/bsNativeThunks.h>
#include <osApiWrappers/vx_critSec.h>
#include <vxGUI/vxGuiIds.h>

#include <thread>

using namespace guibs_test;
using vxgui::Object;

namespace
{
vxgui::ObjScene *locked_scene = nullptr;

// What a handler that hands work to another thread and waits for it does: true when that
// thread got the scene's lock (bounded, so a handler run under the lock fails instead of hanging).
bool lock_on_another_thread()
{
  bool got = false;
  std::thread t([&got] {
    got = try_enter_critical_section_timed(&locked_scene->sceneLock, 5000);
    if (got)
      leave_critical_section(&locked_scene->sceneLock);
  });
  t.join();
  return got;
}

struct LockedDispatch : GuiBsTest
{
  void SetUp() override
  {
    GuiBsTest::SetUp();
    bsnative::bind_native("lock_on_another_thread", lock_on_another_thread);
    ASSERT_TRUE(run("::log <- []\n"
                    "::h <- {\n"
                    "  first = function(o) {\n"
                    "    ::log.append(::lock_on_another_thread() ? \"first:locked\" : \"first:waited\")\n"
                    "    ::scene.performDelayed(::scene, function() { ::log.append(\"delayed by first\") })\n"
                    "  }\n"
                    "  late = function() { ::log.append(\"late\") }\n"
                    "  second = function(o) { ::log.append(\"second:\" + o.getFinalProp(\"id\")) }\n"
                    "  gone = function() { ::log.append(\"gone\") }\n"
                    "}\n"
                    "::scene <- ScriptedGuiScene()\n"
                    "local m = \"box{ id:t='a'; on_click:t='first' } box{ id:t='b'; _on_click:t='late' } "
                    "box{ id:t='c'; on_click:t='second' } box{ id:t='d'; on_click:t='gone' }\"\n"
                    "::scene.loadSceneFromText(m, m.len(), ::h)\n"))
      << out();
    scene = sceneOf("scene");
    ASSERT_NE(scene, nullptr);
    locked_scene = scene->getGuiScene();
  }
  void TearDown() override
  {
    locked_scene = nullptr;
    GuiBsTest::TearDown();
  }
  std::string logged() { return shown("return ::log"); }
  ScriptedGuiScene *scene = nullptr;
};
} // namespace

TEST_F(LockedDispatch, HandlersRaisedUnderTheLockRunAfterTheActInTheirOrder)
{
  vxgui::ObjScene *gs = scene->getGuiScene();
  {
    vxgui::ObjScene::Entry lock(*gs);
    for (const char *id : {"a", "b", "c", "d"})
      raise(find(scene, id), vxgui::EV_CLICK);
    EXPECT_EQ(scene->handlerTable.raisedCount(), 4u);
    EXPECT_EQ(scene->delayedCount(), 0) << "the deferred one keeps its place in the queue";
  }
  EXPECT_EQ(logged(), "[]") << "nothing ran under the lock";
  // The object of the last one dies before the act: its call is dropped.
  ASSERT_TRUE(scene->destroyElement(find(scene, "d")));
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[\"first:locked\",\"second:c\",\"delayed by first\",\"late\"]") << out();
  EXPECT_EQ(scene->handlerTable.raisedCount(), 0u);

  // With the lock free the call is made at once, as before.
  raise(find(scene, "c"), vxgui::EV_CLICK);
  EXPECT_EQ(logged(), "[\"first:locked\",\"second:c\",\"delayed by first\",\"late\",\"second:c\"]");
}

TEST_F(LockedDispatch, AClosedSceneDropsWhatWasQueued)
{
  {
    vxgui::ObjScene::Entry lock(*scene->getGuiScene());
    raise(find(scene, "c"), vxgui::EV_CLICK);
  }
  locked_scene = nullptr;
  ASSERT_TRUE(run("::scene.closeScene()"));
  scene->act(0.01f);
  EXPECT_EQ(logged(), "[]");
  EXPECT_EQ(scene->handlerTable.raisedCount(), 0u);
}
