// test labels: tsan
// Detached loading: job ids and the done test, runs on the caller's thread, the applied
// rectangle of a detached object, the destructor waiting for a running job, and loads on the
// job thread while the owner's frame runs on the same scene.
#include <vxGUI/vxGuiNames.h>
#include <vxGUI/vxGuiScene.h>

#include <guiTestCallbacks.h>
#include <guiTestKit.h>
#include <guiTestRenderElem.h>

#include <gtest/gtest.h>

#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_cpuJobs.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

using namespace vxgui;
using vxgui_test::add_child;
using namespace std::chrono_literals;

namespace
{
// A job of the test's own on the scene's manager: jobs of one manager run in order, so when it
// runs every job queued before it has finished.
class Marker : public cpujobs::IJob
{
public:
  void doJob() override
  {
    started.set_value();
    if (hold.valid())
      hold.wait_for(30s);
  }
  void releaseJob() override { delete this; }
  std::promise<void> started;
  std::shared_future<void> hold;
};

// Queues a marker and waits (bounded) until it ran.
bool wait_for_jobs(ObjScene &scene)
{
  Marker *m = new Marker;
  std::future<void> ran = m->started.get_future();
  if (!cpujobs::add_job(scene.asyncJobMgr, m))
  {
    delete m;
    return false;
  }
  return ran.wait_for(60s) == std::future_status::ready;
}

// count objects wide, each with depth children: count * (depth + 1) objects.
DataBlock panel_blk(int count, int kids)
{
  DataBlock b;
  b.setStr("kind", "panel");
  for (int i = 0; i < count; i++)
  {
    DataBlock *row = b.addNewBlock("row");
    row->setStr("id", ("r" + std::to_string(i)).c_str());
    row->setStr("text", ("row text " + std::to_string(i)).c_str());
    for (int k = 0; k < kids; k++)
    {
      DataBlock *cell = row->addNewBlock("cell");
      cell->setStr("text", ("cell " + std::to_string(i) + "." + std::to_string(k)).c_str());
      cell->setStr("width", "10");
    }
  }
  return b;
}

int count_below(const Object *o)
{
  int n = 0;
  for (const Object *c : o->children)
    n += 1 + count_below(c);
  return n;
}

class Detached : public ::testing::Test
{
protected:
  void SetUp() override
  {
    cpujobs::init();
    register_prop_names();
    vxgui_test::TestElemFactory::install();
    DataBlock settings;
    settings.setInt("rootX", 7);
    settings.setInt("rootY", 9);
    settings.setInt("rootW", 640);
    settings.setInt("rootH", 480);
    scene = std::make_unique<ObjScene>(&settings, 1 << 16);
    scene->errorHandler = &errors;
    scene->resetRoot();
    scene->loadCssText("row { height: 20; } cell { color: red; }", nullptr);
    scene->finishCss();
  }
  void TearDown() override
  {
    scene.reset();
    cpujobs::term(true);
  }
  // A detached target: owned by the scene's registry, frozen, out of the tree.
  Object *target()
  {
    Object *t = scene->createObject(nullptr);
    scene->registerObject(t);
    scene->setObjectAttachedMark(t, true);
    return t;
  }
  vxgui_test::ErrorRecorder errors;
  std::unique_ptr<ObjScene> scene;
};
} // namespace

TEST_F(Detached, JobIdsCountFromOneAndDoneFollowsThem)
{
  Object *t = target();
  DataBlock blk = panel_blk(5, 2);
  EXPECT_EQ(scene->loadSceneDetached(t, blk, true), 1);
  ASSERT_GE(scene->asyncJobMgr, 0);
  EXPECT_STREQ(cpujobs::get_job_manager_name(scene->asyncJobMgr), "vxgui_async");
  EXPECT_EQ(cpujobs::get_job_manager_stack_size(scene->asyncJobMgr), 2 * 0x400000);

  // Hold the manager between the two jobs.
  Marker *gate = new Marker;
  std::promise<void> release;
  gate->hold = release.get_future().share();
  std::future<void> between = gate->started.get_future();
  ASSERT_TRUE(cpujobs::add_job(scene->asyncJobMgr, gate));
  EXPECT_EQ(scene->applyPendingChangesForDetached(t, true), 2);
  ASSERT_EQ(between.wait_for(60s), std::future_status::ready);
  EXPECT_TRUE(scene->isAsyncJobDone(1));
  EXPECT_FALSE(scene->isAsyncJobDone(2)) << "the second job waits behind the held one";
  release.set_value();
  ASSERT_TRUE(wait_for_jobs(*scene));
  EXPECT_TRUE(scene->isAsyncJobDone(2));
  EXPECT_EQ(count_below(t), 15);
  EXPECT_TRUE(t->re) << "applied and sized with force although frozen";

  // A run on the caller's thread answers -1 and leaves both counters.
  Object *u = target();
  EXPECT_EQ(scene->loadSceneDetached(u, blk, false), -1);
  EXPECT_EQ(scene->applyPendingChangesForDetached(u, false), -1);
  EXPECT_EQ(scene->nextJobId, 3);
  EXPECT_EQ(scene->lastDoneJobId.load(), 2);
  EXPECT_TRUE(scene->isAsyncJobDone(1));
  EXPECT_EQ(count_below(u), 15);

  EXPECT_EQ(scene->loadSceneDetached(nullptr, blk, true), -1);
}

TEST_F(Detached, AppliedChangesKeepOwnSizesAndTakeTheRootForTheRest)
{
  Object *t = target();
  t->setProp(PROP_WIDTH, "100");
  EXPECT_EQ(scene->applyPendingChangesForDetached(t, false), -1);
  EXPECT_STREQ(t->ownProps().getStr(PROP_WIDTH), "100");
  EXPECT_STREQ(t->ownProps().getStr(PROP_HEIGHT), "480");
  EXPECT_STREQ(t->finalProps().getStr(PROP_HEIGHT), "480");
  EXPECT_STREQ(t->ownProps().getStr(PROP_POS), "7,9");
  ASSERT_TRUE(t->re);
  EXPECT_EQ(t->re->w, 100);
  EXPECT_EQ(t->re->h, 480);
  EXPECT_EQ(t->re->x, 7) << "placed from the root's corner";
  EXPECT_EQ(t->re->y, 9);
  EXPECT_TRUE(t->re->flags & RE_WIDTH_FIXED);

  // The mark only changes objects of its own scene.
  ObjScene other(nullptr, 4096);
  Object *foreign = other.createObject(nullptr);
  scene->setObjectAttachedMark(foreign, true);
  EXPECT_FALSE(foreign->stateFlags() & OS_FROZEN);
  ObjScene::destroyObject(foreign);
  scene->setObjectAttachedMark(t, false);
  EXPECT_FALSE(t->stateFlags() & OS_FROZEN);
}

TEST_F(Detached, ATreeAsDeepAsTheReaderAllowsLoadsOnTheJobThread)
{
  // The job thread's stack holds the deepest nesting a scene text can have.
  std::string text;
  for (int i = 0; i < 250; i++)
    text += "box { text:t=\"level\"\n";
  text += std::string(250, '}');
  DataBlock blk;
  ASSERT_TRUE(blk.loadFromText(text.c_str(), int(text.size())));
  Object *t = target();
  EXPECT_EQ(scene->loadSceneDetached(t, blk, true), 1);
  EXPECT_EQ(scene->applyPendingChangesForDetached(t, true), 2);
  ASSERT_TRUE(wait_for_jobs(*scene));
  EXPECT_EQ(count_below(t), 250);
  const Object *deepest = t;
  while (!deepest->children.empty())
    deepest = deepest->children[0];
  EXPECT_TRUE(deepest->re);
}

TEST_F(Detached, TheSceneWaitsForARunningJobBeforeItGoes)
{
  Object *t = target();
  DataBlock big = panel_blk(400, 4);
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(scene->loadSceneDetached(t, big, true), i + 1);
  // Destroyed while the jobs run or wait: the running one ends first, the others never start,
  // and the registry's target goes with the scene (AddressSanitizer sees any late touch).
  scene.reset();
  cpujobs::free_stopped_job_managers();
}

TEST_F(Detached, LoadsOnTheJobThreadWhileTheFrameRuns)
{
  // A small pool, so that both threads make the string table move.
  errors.entries.clear();
  scene = std::make_unique<ObjScene>(nullptr, 2048);
  scene->errorHandler = &errors;
  scene->resetRoot();
  scene->loadCssText("row { height: 20; } cell:hover { color: red; } panel row { margin: 1; }", nullptr);
  scene->finishCss();
  Object *shown = add_child(*scene, scene->root, "panel");
  Object *hover = add_child(*scene, shown, "cell", {{"width", "30"}});
  DataBlock blk = panel_blk(60, 4); // 300 objects a load

  // The owner's frame: the recalculation, hover, the draw pass, the pointer, a tree edit and
  // now and then a compaction of the string table. The recursive scene lock lets the frame
  // hold it around what it does.
  int frame_no = 0;
  auto frame = [&] {
    frame_no++;
    {
      WinAutoLock held(scene->sceneLock);
      scene->setHoverChain(frame_no & 1 ? hover : nullptr);
      hover->markForApply();
      scene->flags |= SF_CHANGED;
    }
    scene->recalcChanged();
    {
      WinAutoLock held(scene->sceneLock);
      scene->render();
    }
    scene->onMouseMoved(frame_no % 100, 5);
    {
      // The job's string-table regather rewrites every holder's strings, the new object's too.
      WinAutoLock held(scene->sceneLock);
      Object *extra = scene->createObject(shown);
      extra->setProp(PROP_TAG, "row");
      scene->onChildAdded(shown, extra, -1);
      if (frame_no % 3 == 0)
        scene->deleteChild(shown, extra, false);
      if (frame_no % 7 == 0)
        scene->regatherStrTable(0);
    }
  };

  Object *attached = nullptr;
  for (int round = 0; round < 10; round++)
  {
    SCOPED_TRACE(round);
    Object *t;
    {
      WinAutoLock held(scene->sceneLock);
      t = scene->createObject(nullptr);
      scene->detachedObjs.push_back(t);
      scene->setObjectAttachedMark(t, true);
    }
    int id = scene->loadSceneDetached(t, blk, true);
    ASSERT_GT(id, 0);
    int applied = scene->applyPendingChangesForDetached(t, true);
    ASSERT_EQ(applied, id + 1);
    int frames = 0;
    // A few frames whatever the job's speed, then until it is done.
    while ((frames < 4 || !scene->isAsyncJobDone(applied)) && frames < 100000)
    {
      frame();
      frames++;
      std::this_thread::sleep_for(1ms); // the frame's pace
    }
    ASSERT_TRUE(wait_for_jobs(*scene));
    ASSERT_TRUE(scene->isAsyncJobDone(applied));
    EXPECT_EQ(count_below(t), 300);
    int cells = 0;
    for (Object *row : t->children)
    {
      EXPECT_STREQ(row->finalProps().getStr(PROP_HEIGHT), "20");
      for (Object *cell : row->children)
        cells += cell->finalProps().getStr(PROP_TEXT) != nullptr && cell->re != nullptr;
    }
    EXPECT_EQ(cells, 240);
    // Attached into the shown tree in place of the previous result, while the next job runs.
    WinAutoLock held(scene->sceneLock);
    scene->detachedObjs.erase(scene->detachedObjs.indexOf(t));
    scene->setObjectAttachedMark(t, false);
    if (attached)
      scene->deleteChild(scene->root, attached, false);
    scene->onChildAdded(scene->root, t, -1);
    attached = t;
  }
  EXPECT_FALSE(errors.has("parsing error"));
}
