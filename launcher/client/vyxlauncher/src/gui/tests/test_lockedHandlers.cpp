// test labels: tsan
// The launcher's element handlers raised while the scene's lock is held (the act's dispatch)
// run after the act has released it, in the order raised: a handler that needs the lock on
// another thread gets it instead of waiting on the scene.
#include "guiKit.h"

#include <osApiWrappers/vx_critSec.h>

#include <thread>

using namespace vyxl_gui_test;

namespace
{
struct LockedHandlers : LauncherGuiTest
{};

std::vector<std::string> *order = nullptr;

// A handler that hands work to another thread and waits for it: whether that thread got the
// scene's lock (bounded, so a handler run under the lock fails instead of hanging).
bool locking_runner(const char *function, vxgui::Object *obj)
{
  bool got = false;
  std::thread t([&got, obj] {
    got = try_enter_critical_section_timed(&obj->scene->sceneLock, 5000);
    if (got)
      leave_critical_section(&obj->scene->sceneLock);
  });
  t.join();
  order->push_back(std::string(function) + (got ? ":locked" : ":waited"));
  return true;
}
} // namespace

TEST_F(LockedHandlers, RaisedUnderTheLockTheyRunAfterTheActInOrder)
{
  load(R"(button { id:t="ok"; on_click:t="onOk"; } button { id:t="pause"; on_click:t="onPause"; })");
  std::vector<std::string> calls;
  order = &calls;
  set_gui_handler_runner(locking_runner);
  vxgui::Object *ok = find_gui_element("ok"), *pause = find_gui_element("pause");
  {
    vxgui::ObjScene::Entry lock(*scene());
    viewer->onUserEvent(vxgui::EV_CLICK, ok, nullptr, 0);
    viewer->onUserEvent(vxgui::EV_CLICK, pause, nullptr, 0);
    EXPECT_TRUE(calls.empty()) << "no script runs under the scene's lock";
    EXPECT_EQ(raised_gui_handler_count(), 2u);
  }
  EXPECT_EQ(logged("mouse: click on [ok][onOk]"), 1) << "the event's own rules are not put off";
  viewer->actScene();
  EXPECT_EQ(calls, (std::vector<std::string>{"onOk:locked", "onPause:locked"}));
  EXPECT_EQ(raised_gui_handler_count(), 0u);

  // Outside the lock a handler runs at once; a queued one that lost its element runs nothing.
  viewer->onUserEvent(vxgui::EV_CLICK, ok, nullptr, 0);
  EXPECT_EQ(calls.size(), 3u);
  {
    vxgui::ObjScene::Entry lock(*scene());
    viewer->onUserEvent(vxgui::EV_CLICK, pause, nullptr, 0);
  }
  scene()->deleteChild(pause->parent, pause, false);
  viewer->actScene();
  EXPECT_EQ(calls.size(), 3u);
  order = nullptr;
}
