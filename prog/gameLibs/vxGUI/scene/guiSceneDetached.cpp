// Detached loading: a sub-tree built from a data block, or an object's properties applied and
// laid out, away from the tree and, when asked, on the scene's "vxgui_async" job manager. A job
// takes the scene lock around each object it builds; the scene's destructor waits for the job
// that is running before it frees anything.
#include <vxGUI/vxGuiScene.h>

#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_cpuJobs.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace vxgui
{
// Shared by the scene and its jobs; the last holder frees it.
struct AsyncJobGate
{
  std::mutex mutex;
  std::condition_variable idle;
  bool stopping = false;
  int running = 0;
  std::atomic<int> refs{1};

  void addRef() { refs.fetch_add(1, std::memory_order_relaxed); }
  void release()
  {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  // False once the scene is going: the job then leaves it alone.
  bool enter()
  {
    std::lock_guard<std::mutex> l(mutex);
    if (stopping)
      return false;
    running++;
    return true;
  }
  void leave()
  {
    std::lock_guard<std::mutex> l(mutex);
    running--;
    idle.notify_all();
  }
  void stopAndWait()
  {
    std::unique_lock<std::mutex> l(mutex);
    stopping = true;
    idle.wait(l, [this] { return running == 0; });
  }
};

namespace
{
// Room for the deepest tree a scene keeps (MAX_TREE_DEPTH): building and laying it out recurse
// once a level, which 128 KiB did not hold (a stack overflow on the job thread, under the
// sanitizers first). Untouched pages of the stack cost nothing.
constexpr int ASYNC_STACK_SIZE = 0x400000;

// What both jobs share: the scene, the target, the id (0 for a run on the caller's thread)
// and the gate of an asynchronous run.
class DetachedJob : public cpujobs::IJob
{
public:
  DetachedJob(ObjScene *s, Object *t) : scene(s), target(t) {}
  ~DetachedJob() override
  {
    if (gate)
      gate->release();
  }
  void doJob() override
  {
    if (gate && !gate->enter())
      return;
    run();
    if (id > 0)
      scene->lastDoneJobId.store(id, std::memory_order_release);
    // The scene may be gone from here on.
    if (gate)
      gate->leave();
  }
  void releaseJob() override { delete this; }
  virtual void run() = 0;

  ObjScene *scene;
  Object *target;
  int32_t id = 0;
  AsyncJobGate *gate = nullptr;
};

// The steps both operations share once the job is made.
int start_job(ObjScene &s, DetachedJob *job, bool async)
{
  if (!async)
  {
    job->doJob();
    job->releaseJob();
    return -1;
  }
  if (s.asyncJobMgr < 0)
    s.asyncJobMgr = cpujobs::create_virtual_job_manager(ASYNC_STACK_SIZE, unsigned(-1), "vxgui_async", 0);
  if (s.asyncJobMgr < 0)
  {
    job->releaseJob();
    return -1;
  }
  // Jobs that finished since the last call are handed back (and freed) here, on this thread.
  cpujobs::free_stopped_job_managers();
  if (!s.asyncGate)
    s.asyncGate = new AsyncJobGate;
  job->id = s.nextJobId++;
  job->gate = s.asyncGate;
  job->gate->addRef();
  int id = job->id;
  if (!cpujobs::add_job(s.asyncJobMgr, job, false, true))
  {
    job->releaseJob();
    return -1;
  }
  return id;
}
} // namespace

int ObjScene::loadSceneDetached(Object *target, const DataBlock &blk, bool async)
{
  class LoadSceneJob : public DetachedJob
  {
  public:
    LoadSceneJob(ObjScene *s, Object *t, const DataBlock &b) : DetachedJob(s, t) { copy.setFrom(&b); }
    void run() override { scene->loadInto(target, copy, nullptr, true, true, false, true); }
    // A copy with a name map of its own: nothing of it is shared with the caller's block.
    DataBlock copy;
  };
  if (!target)
    return -1;
  return start_job(*this, new LoadSceneJob(this, target, blk), async);
}

int ObjScene::applyPendingChangesForDetached(Object *target, bool async)
{
  class ApplyChangesJob : public DetachedJob
  {
  public:
    using DetachedJob::DetachedJob;
    void run() override
    {
      ObjScene &s = *scene;
      ObjScene::Entry lock(s);
      Object *o = target;
      // The target is frozen: it is applied and sized with force.
      o->applyProps(true, true);
      if (!o->ownProps().getStr(PROP_POS))
      {
        o->ownProps_.setPoint(PROP_POS, s.rootX, s.rootY);
        o->finalProps_.setPoint(PROP_POS, s.rootX, s.rootY);
      }
      if (!o->ownProps().getStr(PROP_HEIGHT))
      {
        o->ownProps_.setInt(PROP_HEIGHT, s.rootH);
        o->finalProps_.setInt(PROP_HEIGHT, s.rootH);
      }
      if (!o->ownProps().getStr(PROP_WIDTH))
      {
        o->ownProps_.setInt(PROP_WIDTH, s.rootW);
        o->finalProps_.setInt(PROP_WIDTH, s.rootW);
      }
      if (o->re)
      {
        o->re->flags |= RE_HEIGHT_FIXED | RE_WIDTH_FIXED;
        o->re->flags &= ~uint32_t(RE_HEIGHT_AUTO | RE_WIDTH_AUTO);
      }
      o->recalcSize(true);
      o->recalcPos(IPoint2i{s.rootX, s.rootY}, -1, -1, true);
    }
  };
  if (!target)
    return -1;
  return start_job(*this, new ApplyChangesJob(this, target), async);
}

void ObjScene::setObjectAttachedMark(Object *obj, bool detached)
{
  if (!obj || obj->scene != this)
    return;
  Entry lock(*this);
  if (detached)
    obj->dynProps.stateFlags |= OS_FROZEN;
  else
    obj->dynProps.stateFlags &= ~uint32_t(OS_FROZEN);
}

void ObjScene::stopAsyncJobs()
{
  if (asyncJobMgr >= 0)
  {
    cpujobs::free_stopped_job_managers();
    cpujobs::destroy_virtual_job_manager(asyncJobMgr, false);
    asyncJobMgr = -1;
  }
  if (AsyncJobGate *g = asyncGate)
  {
    asyncGate = nullptr;
    g->stopAndWait();
    g->release();
  }
}
} // namespace vxgui
