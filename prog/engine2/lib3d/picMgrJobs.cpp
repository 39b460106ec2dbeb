// Picture load jobs (plain textures acquired, atlas pictures loaded into a temporary texture
// or rendered by a factory and copied into their dynamic atlas) and factory rendering with its
// retries on the main thread.
#include <3d/vx_createTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_rtSaveRestore.h>
#include <3d/vx_texMetaData.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_delayedAction.h>
#include <util/vx_fileName.h>
#include <util/vx_string.h>

#include "internal/picMgrState.h"

#include <algorithm>
#include <memory>
#include <stdlib.h>
#include <string.h>

namespace PictureManager
{
// Constant initialisation sets this before any constructor of a static object runs, so such
// constructors can already call addToStaticList, whatever the order of the source files.
PicFactory *PicFactory::staticList = nullptr;

// Links the factory through its own nextStatic, so it can be in the list just once: linking the
// head a second time would make it point to itself and the walks over the list would never end.
void PicFactory::addToStaticList()
{
  for (PicFactory *f = staticList; f; f = f->nextStatic)
    if (f == this)
      return;
  nextStatic = staticList;
  staticList = this;
}

void add_factory(PicFactory *f)
{
  if (!f || std::find(mgr.factories.begin(), mgr.factories.end(), f) != mgr.factories.end())
    return;
  mgr.factories.push_back(f);
  f->init();
}

// term() runs only for a factory that was registered, so removing one twice, or one that was never
// added, does nothing. The factory itself is not deleted.
void remove_factory(PicFactory *f)
{
  auto it = std::find(mgr.factories.begin(), mgr.factories.end(), f);
  if (it == mgr.factories.end())
    return;
  mgr.factories.erase(it);
  f->term();
}

void register_static_factories()
{
  for (PicFactory *f = PicFactory::staticList; f; f = f->nextStatic)
    add_factory(f);
}

void unregister_static_factories()
{
  for (PicFactory *f = PicFactory::staticList; f; f = f->nextStatic)
    remove_factory(f);
}

// Called with mgr.cs held, which is left while the job is added so that a worker can take it. On
// true the job manager owns the job and may already have run and deleted it, so the caller must
// not touch it. On false the caller still owns it and has to run it, as request_pic_reload does.
bool queue_load_job(AsyncPicLoadJob *job)
{
  int job_mgr = mgr.jobMgr;
  if (job_mgr < 0)
    return false;
  LockLeft left;
  return cpujobs::add_job(job_mgr, job);
}

void remove_queued_jobs()
{
  if (mgr.jobMgr >= 0)
    cpujobs::remove_jobs_by_tag(mgr.jobMgr, JOB_TAG, true);
}

// The result pointers are kept, not copied, so those the caller passes must outlive the job; a
// null one is replaced by storage inside the job. The job takes one reference on its record and
// one count each in pendingLoads and liveJobs. Finishing the job gives them back, so a created job
// must be run or released, not just deleted.
AsyncPicLoadJob *create_load_job(const char *name, async_load_done_cb_t cb, void *arg, Point2 *uv0, Point2 *uv1,
  Point2 *size, PictureId pid, bool premul, int kind)
{
  AsyncPicLoadJob *j = new AsyncPicLoadJob;
  j->name = name && *name ? strdup(name) : nullptr;
  j->cb = cb;
  j->cbArg = arg;
  j->uv0 = uv0 ? uv0 : &j->ownUv0;
  j->uv1 = uv1 ? uv1 : &j->ownUv1;
  j->size = size ? size : &j->ownSize;
  *j->uv0 = *j->uv1 = Point2(0, 0);
  *j->size = Point2(1, 1);
  j->pid = pid;
  j->premulAlpha = premul;
  j->kind = kind;
  mgr.pendingLoads.fetch_add(1);
  mgr.liveJobs.fetch_add(1);
  if (TexRec *r = rec_of(pid))
    r->refCount.fetch_add(1);
  return j;
}

AsyncPicLoadJob::~AsyncPicLoadJob() { free(name); }

static const char *nz(const char *s) { return s ? s : ""; }

static void finish_locked(AsyncPicLoadJob *j);

// Runs once per job, with finished guarding against a second run from releaseJob. The callback is
// called before finish_locked takes mgr.cs, and liveJobs falls last, so a count of zero means that
// no callback is still running.
static void finish_pic_load_job(AsyncPicLoadJob *j)
{
  j->finished = true;
  if (j->cb)
  {
    // An atlas picture whose source failed also arrives here, because report_failure sets done:
    // the callback then gets a valid picture id with an empty uv rectangle, not BAD_PICTUREID.
    if (j->done)
      j->cb(j->pid, j->texId, j->uv0, j->uv1, j->size, j->cbArg);
    else
      j->cb(BAD_PICTUREID, BAD_TEXTUREID, nullptr, nullptr, nullptr, j->cbArg);
  }
  finish_locked(j);
  mgr.liveJobs.fetch_sub(1);
}

static void finish_locked(AsyncPicLoadJob *j)
{
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(j->pid);
  // Without a result nothing has lowered pendingLoads yet, so it is done here. The entry leaves
  // the pending state too, since request_pic_reload ignores pending entries and the picture could
  // never be asked for again.
  if (!j->done)
  {
    if (r && r->ad)
    {
      int k = (j->pid >> 16) & 0x3FFF;
      if (k < int(r->ad->pics.size()) && r->ad->pics[k].hash && r->ad->pics[k].state == PIC_PENDING)
        r->ad->pics[k].state = PIC_NEEDS_LOAD;
    }
    mgr.pendingLoads.fetch_sub(1);
  }
  // Drops the reference taken in create_load_job, which belongs to the job and not to the
  // requester.
  if (r)
    r->refCount.fetch_sub(1);
  // Load functions on a worker thread store a status instead of stopping at once; it is raised
  // here, after the counts above are settled.
  switch (j->status)
  {
    case 11:
    case 12:
    case 21: VX_FATAL("PM: internal error #%d: pic=%08X (%s)", j->status, j->pid, nz(j->name));
    case 13:
      VX_FATAL("PM: load failed, name='%s', pic=%08X (%d pics missing)", nz(j->name), j->pid,
        r && r->ad ? int(r->ad->missingHashes.size()) : 0);
    case 22: VX_FATAL("PM: load failed, name='%s', pic=%08X texId=%d", nz(j->name), j->pid, j->texId);
    case 100:
      // Never ran: the reference its request took for the caller goes too.
      if (r && r->ad)
      {
        if (r->refCount.load() > 0)
          rec_drop_ref(r);
      }
      else if (r && r->texId == BAD_TEXTUREID)
      {
        // While a plain texture has no id, sz[0] holds the number of references waiting for it,
        // not a width. load_tex_pic later acquires the texture that many times, so the number must
        // follow refCount.
        r->sz[0] = float(r->refCount.load());
        r->sz[1] = 1.f;
      }
      break;
    default: break;
  }
}

static void load_tex_pic(AsyncPicLoadJob *j);
static void load_atlas_pic(AsyncPicLoadJob *j);

// A worker thread needs the driver's thread context for texture calls, while the main thread goes
// without. The context is given back before the job finishes, so the callback does not run inside
// it.
void AsyncPicLoadJob::doJob()
{
  bool ctx = !is_main_thread();
  if (ctx)
    d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_THREAD_CONTEXT);
  if (kind == 1)
    load_tex_pic(this);
  else
    load_atlas_pic(this);
  if (ctx)
    d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_THREAD_CONTEXT);
  // The result goes out from here, so the callback runs on the job's thread and the counts
  // are right as soon as the work is; the object is deleted when the job manager hands it back.
  finish_pic_load_job(this);
}

// A job taken off the queue before it ran is finished here, so its callback still hears of the
// failure and the counts come down. One that did run is just deleted.
void AsyncPicLoadJob::releaseJob()
{
  if (!finished)
    finish_pic_load_job(this);
  delete this;
}

// The result comes back as the return value and through the uv and size pointers, so the callback
// is dropped. Takes ownership: the job is gone on return, which is why texId is read before the
// delete.
TextureId run_job_inline(AsyncPicLoadJob *job)
{
  job->cb = nullptr;
  job->doJob();
  TextureId t = job->texId;
  delete job;
  return t;
}

// Does nothing unless load failures are fatal. The format must take the picture id first and the
// name second, in the order they are passed below.
static void fail_or_defer(AsyncPicLoadJob *j, int status, const char *fatal_fmt)
{
  if (!mgr.fatalOnPicLoadFailed)
    return;
  if (is_main_thread())
    VX_FATAL(fatal_fmt, j->pid, nz(j->name));
  j->status = status;
}

static void load_tex_pic(AsyncPicLoadJob *j)
{
  j->status = 0;
  const char *name = nz(j->name);
  TextureId t = get_managed_texture_id(name);
  if (t == BAD_TEXTUREID)
    t = add_managed_texture(name);
  j->texId = t;
  // Acquired before the lock is taken, because loading the file can take long and would hold up
  // the other users of mgr.cs. This acquired reference has to be settled on each path below.
  BaseTexture *bt = t != BAD_TEXTUREID ? acquire_managed_texture(t) : nullptr;
  TextureInfo ti;
  int w = 0, h = 0;
  if (bt && bt->restype() == RES3D_TEX && bt->getinfo(ti, 0))
    w = ti.w, h = ti.h;
  if (mgr.debugAsyncSleep > 0 && j->cb)
    sleep_msec(mgr.debugAsyncSleep);

  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(j->pid);
  // The picture id must name a plain texture. A record that has vanished or belongs to an atlas
  // gives back the acquired texture, and done stays false, so the callback gets the bad ids.
  if (!r || r->ad)
  {
    logerr("PM: load failed, name='%s', pic=%08X, tex_rec_idx=%d d=%p", name, j->pid, r ? j->pid & 0xFFFF : -1,
      (void *)(r ? r->ad : nullptr));
    release_managed_texture(t);
    j->texId = BAD_TEXTUREID;
    fail_or_defer(j, 21, "PM: internal error: pic=%08X (%s)");
    return;
  }
  if (!bt)
  {
    // missingTex is kept sorted by name id: the search finds both a known name and the place to
    // insert a new one. Each missing texture is thus logged once, however often it is requested.
    auto it = std::lower_bound(mgr.missingTex.begin(), mgr.missingTex.end(), r->nameId());
    bool fresh = it == mgr.missingTex.end() || *it != r->nameId();
    if (fresh)
    {
      mgr.missingTex.insert(it, r->nameId());
      logerr("PM: texture load failed, name='%s', pic=%08X", name, j->pid);
      load_failed(nullptr, file_exists(name) ? LOAD_ERR_DAMAGED : LOAD_ERR_NOT_FOUND,
        "PM: texture load failed, name='%s', pic=%08X", name, j->pid);
    }
    // The requester keeps its picture id and gives it back with free_picture: count it.
    r->refCount.fetch_add(1);
    // Keeps the number of waiting references in step with refCount, for the day the texture does
    // load.
    r->sz[0] += 1.f;
    r->sz[1] = 1.f;
    *j->uv0 = *j->uv1 = Point2(0, 0);
    *j->size = Point2(1, 1);
    release_managed_texture(t);
    if (mgr.fatalOnPicLoadFailed && fresh)
    {
      if (is_main_thread())
        VX_FATAL("PM: load failed, name='%s', pic=%08X texId=%d", name, j->pid, t);
      j->status = 22;
    }
    j->texId = BAD_TEXTUREID;
    return;
  }
  *j->uv0 = Point2(0, 0);
  *j->uv1 = Point2(1, 1);
  *j->size = Point2(float(w), float(h));
  // The record already has this texture, so it takes its own reference and the one acquired for
  // loading is returned.
  if (r->texId == t)
  {
    rec_add_ref(r);
    release_managed_texture(t);
  }
  else
  {
    if (r->texId == BAD_TEXTUREID)
    {
      // Read before the lock is left, and before sz is overwritten with the real size. If three
      // earlier requests are waiting, sz[0] is 3 and the texture is acquired three times on their
      // behalf.
      int pending = int(r->sz[0]);
      LockLeft left;
      for (int i = 0; i < pending; i++)
        acquire_managed_texture(t);
    }
    // Looked up again because the lock was left in the loop above, and the old pointer may no
    // longer be right.
    r = rec_of(j->pid);
    r->sz[0] = float(w), r->sz[1] = float(h);
    r->texId = t;
    rec_add_ref(r);
  }
  j->done = true;
  mgr.pendingLoads.fetch_sub(1);
}

// The record and entry of an atlas picture job, checked again after every unlock.
static AtlasPic *job_entry(AsyncPicLoadJob *j, TexRec *&r)
{
  // The entry index sits in 14 bits from bit 16 of the picture id and the record index in the low
  // 16: 0x00050003 is entry 5 of record 3. r is set even when null is returned, so callers can log
  // it.
  r = rec_of(j->pid);
  if (!r || !r->ad)
    return nullptr;
  int k = (j->pid >> 16) & 0x3FFF;
  if (k >= int(r->ad->pics.size()) || r->ad->pics[k].hash == 0)
    return nullptr;
  return &r->ad->pics[k];
}

// Also serves an entry that is not ready: the requester then gets an empty uv rectangle with the
// known size. done and pendingLoads change together, so finish_locked does not count the job down
// twice.
static void report_entry(AsyncPicLoadJob *j, TexRec *r, const AtlasPic &p)
{
  j->texId = r->texId;
  if (p.hash && p.state == PIC_READY)
  {
    *j->uv0 = p.uv0;
    *j->uv1 = p.uv1;
    *j->size = r->ad->readySize(p);
  }
  else
  {
    *j->uv0 = *j->uv1 = Point2(0, 0);
    *j->size = Point2(p.w, p.h);
  }
  j->done = true;
  mgr.pendingLoads.fetch_sub(1);
}

// Ends as ready rather than waiting for a load, so a broken picture is not requested again on each
// draw. The requester sees it by its empty uv rectangle.
static void report_failure(AsyncPicLoadJob *j, TexRec *r, AtlasPic &p)
{
  j->texId = r->texId;
  *j->uv0 = *j->uv1 = Point2(0, 0);
  *j->size = Point2(p.w, p.h);
  j->done = true;
  mgr.pendingLoads.fetch_sub(1);
  // Ready but holding no space: a picture placed before gave its space back when it was
  // evicted, and eviction must never free that rectangle (or the corner) again.
  p.allocW = 0;
  p.state = PIC_READY;
}

// A name such as "render{}.render" carries its description in itself; match_render_factory parses
// the part before the extension, here "render{}".
static bool is_render_name(const char *name)
{
  const char *ext = get_file_ext(name);
  return !strncmp(name, "render", 6) && ext && !strcmp(ext, ".render");
}

void render_pic_with_factory(PictureRenderContext &c);

namespace
{
class RenderAction : public DelayedAction
{
public:
  PictureRenderContext ctx;
  void performAction() override { render_pic_with_factory(ctx); }
};

// The picture's entry when it still exists and is placed (not pending or needing a load).
bool render_target_alive(const PictureRenderContext &c)
{
  TexRec *r = rec_of(c.pid);
  if (!r || !r->ad)
    return false;
  int k = (c.pid >> 16) & 0x3FFF;
  // Depends on the order of the state constants: placed states must stay below PIC_PENDING. An
  // evicted picture fails this test, so rendering into space that may now belong to another
  // picture is given up.
  return k < int(r->ad->pics.size()) && r->ad->pics[k].hash && r->ad->pics[k].state < PIC_PENDING;
}

std::string atlas_pic_name(PictureId pid)
{
  TexRec *r = rec_of(pid);
  int k = (pid >> 16) & 0x3FFF;
  if (!r || !r->ad || k >= int(r->ad->picNameIds.size()) || r->ad->picNameIds[k] < 0)
    return std::string();
  return nz(mgr.names.getName(r->ad->picNameIds[k]));
}

// The factory may switch render targets, so the current one is saved and put back. Both callers
// hold mgr.cs, which keeps the target entry from being evicted during the drawing.
bool do_render(PictureRenderContext &c)
{
  d3d::driver_command(d3d::DRV3D_COMMAND_ACQUIRE_GPU);
  RenderTargetState saved;
  save_render_target(saved);
  bool ok = c.factory->render(c.tex, c.x, c.y, c.w, c.h, c.blk, c.pid);
  restore_render_target(saved);
  d3d::driver_command(d3d::DRV3D_COMMAND_RELEASE_GPU);
  return ok;
}

// Owns the context: every way out deletes it, except those that queue this function again with the
// same pointer.
void retry_render_pic(void *arg)
{
  PictureRenderContext *c = static_cast<PictureRenderContext *>(arg);
  if (!mgr.active)
  {
    delete c;
    return;
  }
  // Waits ten frames between attempts by queueing itself again: after a failure in frame 200 the
  // next attempt comes in frame 210 at the earliest.
  if (frame_now() < c->retryFrame + 10)
  {
    add_delayed_callback_buffered(retry_render_pic, c);
    return;
  }
  {
    WinAutoLock lock(mgr.cs);
    if (!render_target_alive(*c))
      logwarn("PM: pic=%08X(%s) was discarded, render retry ceased", c->pid, atlas_pic_name(c->pid).c_str());
    else if (!do_render(*c))
    {
      c->retryFrame = frame_now();
      add_delayed_callback_buffered(retry_render_pic, c);
      return;
    }
    else
      logwarn("PM: render succeed at last for pic=%08X(%s)", c->pid, atlas_pic_name(c->pid).c_str());
  }
  delete c;
}
} // namespace

void render_pic_with_factory(PictureRenderContext &c)
{
  WinAutoLock lock(mgr.cs);
  if (!render_target_alive(c) || !mgr.active)
  {
    logwarn("PM: pic=%08X(%s) was discarded, render retry ceased", c.pid, atlas_pic_name(c.pid).c_str());
    return;
  }
  if (do_render(c))
    return;
  logwarn("PM: render failed for pic=%08X(%s), will retry later", c.pid, atlas_pic_name(c.pid).c_str());
  c.retryFrame = frame_now();
  // The caller's context lives on its stack or in an action, so the retry needs a heap copy of its
  // own. retry_render_pic frees it.
  PictureRenderContext *copy = new PictureRenderContext;
  copy->factory = c.factory, copy->tex = c.tex;
  copy->x = c.x, copy->y = c.y, copy->w = c.w, copy->h = c.h;
  copy->blk.setFrom(&c.blk);
  copy->pid = c.pid, copy->retryFrame = c.retryFrame;
  add_delayed_callback_buffered(retry_render_pic, copy);
}

namespace
{
// Where an atlas picture's pixels come from: a factory that renders its description, or a
// temporary texture loaded by the picture's name; w, h and fmt as they say.
struct PicSource
{
  std::unique_ptr<DataBlock> blk; // only for render descriptions: a block costs a name map
  PicFactory *factory = nullptr;
  BaseTexture *tmp = nullptr;
  int w = 0, h = 0;
  uint32_t fmt = 0;
};

// A "render...render" name: its description block and the first factory that renders it.
void match_render_factory(const char *name, const std::vector<PicFactory *> &factories, PicSource &src)
{
  bool ok;
  src.blk = std::make_unique<DataBlock>();
  {
    bool fatal = DataBlock::fatalOnLoadError;
    // The text comes from a picture name, so a mistake in it should fail this one picture and not
    // stop the program. The old setting is restored right after parsing.
    DataBlock::fatalOnLoadError = false;
    ok = src.blk->loadFromText(name, int(get_file_ext(name) - name), name);
    DataBlock::fatalOnLoadError = fatal;
  }
  if (!ok)
  {
    logerr("failed to parse render-pic-BLK from %s", name);
    return;
  }
  const DataBlock *rb = src.blk->getBlockByName("render");
  const DataBlock &render = rb ? *rb : DataBlock::emptyBlock;
  // The first factory that accepts the description wins, so the order of registration decides
  // between two that both match.
  for (PicFactory *f : factories)
  {
    int fw = 0, fh = 0;
    if (f->match(render, fw, fh))
    {
      src.factory = f;
      src.w = fw & 0xFFFF, src.h = fh & 0xFFFF;
      break;
    }
  }
  if (src.factory)
  {
    // render lies inside src.blk, so assigning it directly would overwrite the block while reading
    // from it. The copy breaks that tie.
    DataBlock copy;
    copy.setFrom(&render);
    src.blk->setFrom(&copy);
  }
}

// The picture's file as a temporary texture (premultiplied as the job asks unless the name's
// metadata overrides it).
void load_pic_texture(const AsyncPicLoadJob *j, const char *name, PicSource &src)
{
  TextureMetaData tmd;
  String base;
  const char *fname = tmd.decode(name, &base);
  if (fname)
  {
    std::string file = fname;
    // With an override, the premultiply flag from the name's metadata stays as written; otherwise
    // the job's wish replaces it.
    if (tmd.override_())
      tmd.flags &= ~TextureMetaData::FLG_OVERRIDE;
    else if (j->premulAlpha)
      tmd.flags |= TextureMetaData::FLG_PREMUL_A;
    else
      tmd.flags &= ~TextureMetaData::FLG_PREMUL_A;
    src.tmp = create_texture_by_factories(file.c_str(), 0x00010100, 1, get_file_ext(file.c_str()), tmd, nullptr);
  }
  TextureInfo ti;
  // Just the top byte of the creation flags, the format, is kept, because check_pic_source
  // compares it with the same byte of the atlas format.
  if (src.tmp && src.tmp->restype() == RES3D_TEX && src.tmp->getinfo(ti, 0))
    src.w = ti.w, src.h = ti.h, src.fmt = ti.cflg & 0xFF000000u;
}

// A source that cannot go into the atlas (missing, another format, too big) fails the job;
// true when the picture can be placed.
bool check_pic_source(AsyncPicLoadJob *j, const char *name, TexRec *rec, AtlasPic &p, const PicSource &src)
{
  AtlasData &ad = *rec->ad;
  const char *aname = rec_name(rec);
  const int w = src.w, h = src.h;
  if (!src.factory && !src.tmp)
  {
    // addMissing is true only for a hash not yet noted, so a picture that keeps failing is logged,
    // and can be fatal, just once.
    bool fresh = ad.addMissing(p.hash);
    if (fresh)
    {
      logerr("PM: texture load failed, name='%s', pic=%08X", name, j->pid);
      load_failed(nullptr, file_exists(name) ? LOAD_ERR_DAMAGED : LOAD_ERR_NOT_FOUND,
        "PM: texture load failed, name='%s', pic=%08X", name, j->pid);
    }
    report_failure(j, rec, p);
    if (mgr.fatalOnPicLoadFailed && fresh)
    {
      if (is_main_thread())
        VX_FATAL("PM: load failed, name='%s', pic=%08X (%d pics missing)", name, j->pid, int(ad.missingHashes.size()));
      j->status = 13;
    }
    return false;
  }
  // Applies to loaded textures alone: a factory draws into the atlas itself, so there is no copy
  // whose formats must agree.
  if (src.tmp && src.fmt != (ad.texFmt & 0xFF000000u))
  {
    logerr("PM: texture format %08X != atlas format %08X, cannot copy data, name='%s', pic=%08X", src.fmt, ad.texFmt, name,
      j->pid);
    load_failed(nullptr, LOAD_ERR_UNSUPPORTED,
      "PM: texture format %08X != atlas format %08X, cannot copy data, name='%s', pic=%08X", src.fmt, ad.texFmt, name,
      j->pid);
    report_failure(j, rec, p);
    return false;
  }
  if (w > ad.maxPicW || h > ad.maxPicH)
  {
    logerr("PM: pic '%s' sz=%dx%d is too big for dynamic atlas '%s' %dx%d, maxPicSz=%dx%d", name, w, h, aname, ad.w, ad.h,
      ad.maxPicW, ad.maxPicH);
    load_failed(nullptr, LOAD_ERR_UNSUPPORTED,
      "PM: pic '%s' sz=%dx%d is too big for dynamic atlas '%s' %dx%d, maxPicSz=%dx%d", name, w, h, aname, ad.w, ad.h,
      ad.maxPicW, ad.maxPicH);
    report_failure(j, rec, p);
    return false;
  }
  return true;
}

// The factory renders the picture into the atlas at (px, py): at once on the main thread,
// else through a delayed action there, with the lock left meanwhile.
void render_into_atlas(AsyncPicLoadJob *j, const PicSource &src, BaseTexture *atlas_tex, int px, int py)
{
  PictureRenderContext c;
  c.factory = src.factory, c.tex = atlas_tex, c.x = px, c.y = py, c.w = src.w, c.h = src.h, c.pid = j->pid;
  c.blk.setFrom(src.blk.get());
  if (is_main_thread())
    render_pic_with_factory(c);
  else
  {
    RenderAction *act = new RenderAction;
    act->ctx.factory = src.factory, act->ctx.tex = atlas_tex, act->ctx.x = px, act->ctx.y = py;
    act->ctx.w = src.w, act->ctx.h = src.h, act->ctx.pid = j->pid;
    act->ctx.blk.setFrom(src.blk.get());
    // render_pic_with_factory takes mgr.cs on the main thread and could not run while this thread
    // held it. Entries may change meanwhile, so place_atlas_pic looks its entry up again
    // afterwards.
    LockLeft left;
    execute_delayed_action_on_main_thread(act, false, 10);
  }
}

// Entry k of rec's atlas: placed (unless the job allocates lazily) and filled from the source,
// or left to be loaded when it is drawn.
void place_atlas_pic(AsyncPicLoadJob *j, const char *name, TexRec *&r, AtlasPic *p, const PicSource &src)
{
  AtlasData &ad = *r->ad;
  int k = (j->pid >> 16) & 0x3FFF;
  TexRec *rec = r;
  const int w = src.w, h = src.h;
  uint32_t hash = p->hash;
  // A hash of 0 marks the entry as free for alloc_atlas_pic, which writes the hash back on
  // success. The branch below restores it when nothing was placed.
  p->hash = 0;
  AtlasPic *placed = j->lazyAlloc ? nullptr : alloc_atlas_pic(ad, 0, 0, w, h, hash, k);
  p = &ad.pics[k];
  // Not placed, by choice or for lack of room: the entry keeps its real size and waits for a later
  // load. The job still counts as done, with an empty uv rectangle.
  if (placed != p)
  {
    p->hash = hash;
    p->w = uint16_t(w), p->h = uint16_t(h);
    p->state = PIC_NEEDS_LOAD;
    j->texId = rec->texId;
    *j->uv0 = *j->uv1 = Point2(0, 0);
    *j->size = Point2(float(w), float(h));
    j->done = true;
    mgr.pendingLoads.fetch_sub(1);
    if (!j->lazyAlloc)
      logwarn("PM: failed to alloc item #%d hash=%08X sz=%dx%d, name='%s', pic=%08X", k, hash, w, h, name, j->pid);
    return;
  }
  logdbg("PM: add(%s) tex=%p prf=%p %dx%d -> %s[%d] at %d,%d", name, (void *)src.tmp, (void *)src.factory, w, h,
    rec_name(rec), k, p->x, p->y);
  BaseTexture *atlas_tex = ad.holder.tex;
  int px = p->x, py = p->y;
  if (src.tmp)
    atlas_tex->updateSubRegion(src.tmp, 0, 0, 0, 0, w, h, 1, 0, px, py, 0);
  else
  {
    render_into_atlas(j, src, atlas_tex, px, py);
    // The picture may have been discarded while the lock was left. Returning without done makes
    // finish_locked treat the job as failed.
    p = job_entry(j, r);
    if (!p || r != rec)
    {
      logerr("PM: pic '%s' %dx%d was removed during render_pic_with_factory() call", name, w, h);
      return;
    }
  }
  AtlasData &a2 = *r->ad;
  clear_placed_margins(a2, a2.holder.tex, *p);
  // Pulls the uv rectangle in by one texel on both sides, so a 32-pixel-wide picture shows its
  // inner 30. This must come before report_entry, which copies the uv values to the requester.
  if (j->shrink & SHRINK_H)
    p->uv0.x += a2.invW, p->uv1.x -= a2.invW;
  if (j->shrink & SHRINK_V)
    p->uv0.y += a2.invH, p->uv1.y -= a2.invH;
  report_entry(j, r, *p);
}
} // namespace

// Checks the entry under the lock, finds the source without it, then locks and checks again, since
// the entry may have been removed or filled by another job in between.
static void load_atlas_pic(AsyncPicLoadJob *j)
{
  j->status = 0;
  const char *name = nz(j->name);
  WinAutoLock lock(mgr.cs);
  TexRec *r = nullptr;
  AtlasPic *p = job_entry(j, r);
  if (!p)
  {
    logerr("PM: load failed, name='%s', pic=%08X, d=%p tex_rec_idx=%d ad=%p", name, j->pid, nullptr,
      r ? j->pid & 0xFFFF : -1, nullptr);
    fail_or_defer(j, 11, "PM: internal error: pic=%08X (%s)");
    return;
  }
  if (p->state == PIC_READY)
  {
    report_entry(j, r, *p);
    return;
  }

  // The source is found with the lock left: loading and matching may take long.
  PicSource src;
  std::vector<PicFactory *> factories = mgr.factories; // taken under the lock
  {
    LockLeft left;
    if (is_render_name(name))
      match_render_factory(name, factories, src);
    // A render name that no factory accepts is tried as a file too; if that also fails,
    // check_pic_source reports the picture as missing.
    if (!src.factory)
      load_pic_texture(j, name, src);
    if (mgr.debugAsyncSleep > 0 && j->cb)
      sleep_msec(mgr.debugAsyncSleep);
  }

  p = job_entry(j, r);
  if (!p)
  {
    logerr("PM: load failed, name='%s', pic=%08X, d=%p tex_rec_idx=%d ad=%p", name, j->pid, nullptr,
      r ? j->pid & 0xFFFF : -1, nullptr);
    fail_or_defer(j, 12, "PM: internal error: pic=%08X (%s)");
  }
  else if (p->state == PIC_READY)
    report_entry(j, r, *p); // another job placed it meanwhile
  else if (check_pic_source(j, name, r, *p, src))
    place_atlas_pic(j, name, r, p, src);
  // The temporary texture belongs to this job alone, so it is destroyed after the lock is given
  // up, and on every path that got past the loading step.
  lock.unlockFinal();
  if (src.tmp)
    src.tmp->destroy();
}
} // namespace PictureManager
