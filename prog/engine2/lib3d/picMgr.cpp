// The picture manager's core: settings, start-up and shut-down, the record table with its
// reference counting, discarding unused records, and the queries on picture ids.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <3d/vx_frameCounter.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_delayedAction.h>

#include "internal/picMgrState.h"

#include <algorithm>
#include <new>

namespace PictureManager
{
// Keeps the table of picture records and counts their references, from start-up to shut-down. A
// picture id carries a record index in its low 16 bits and, for atlas pictures, an entry index
// above them, so records never change places while an id may name them. A record's count is -1
// while unloaded, 1 when only the manager holds it, and higher when callers do. Queries and
// reference changes go through rec_of under the manager's lock, while shut-down first stops the
// load jobs without that lock and then frees the records.
Manager mgr;

// The frame loop advances it on the main thread; jobs read it on theirs.
uint32_t frame_now() { return uint32_t(__atomic_load_n(&frame_counter, __ATOMIC_RELAXED)); }

const char *rec_name(const TexRec *r) { return mgr.names.getName(r->nameId()); }

TexRec *rec_of(PictureId pid)
{
  // Negative ids never name a record. For id 0x00020005 the low half selects record 5; the 2 above
  // it is an atlas entry index and plays no part here.
  if (pid < 0)
    return nullptr;
  int i = pid & 0xFFFF;
  return i < int(mgr.recs.size()) ? mgr.recs[i] : nullptr;
}

// The count goes up before the lock is left, so a discard on another thread meanwhile sees it
// above 1 and keeps the record. While there is no texture, sz[0] counts the references instead of
// holding a width.
void rec_add_ref(TexRec *r)
{
  r->refCount.fetch_add(1);
  if (r->texId == BAD_TEXTUREID)
  {
    r->sz[0] += 1.f;
    return;
  }
  TextureId t = r->texId;
  LockLeft left;
  acquire_managed_texture(t);
}

void rec_drop_ref(TexRec *r)
{
  if (r->texId == BAD_TEXTUREID)
    r->sz[0] -= 1.f;
  else
    release_managed_texture(r->texId);
  r->refCount.fetch_sub(1);
}

// Takes ownership of t, after giving up whatever was held before. If registration fails, id stays
// bad but release() still destroys the texture.
void AtlasTexHolder::set(BaseTexture *t, const char *managed_name)
{
  release();
  tex = t;
  if (t)
    id = register_managed_texture(managed_name, t);
}

void AtlasTexHolder::release()
{
  // The managed name goes first, so the table stops naming the texture before it is destroyed.
  if (id != BAD_TEXTUREID)
    unregister_managed_texture(id);
  if (tex)
    tex->destroy();
  tex = nullptr;
  id = BAD_TEXTUREID;
}

bool AtlasData::addMissing(uint32_t hash)
{
  // One search serves both purposes: it finds a duplicate, or else the place where inserting keeps
  // the list sorted.
  auto it = std::lower_bound(missingHashes.begin(), missingHashes.end(), hash);
  if (it != missingHashes.end() && *it == hash)
    return false;
  missingHashes.insert(it, hash);
  return true;
}

// May reallocate pics, so pointers and references to entries do not survive a call; indices do.
int AtlasData::appendPic()
{
  if (int(pics.size()) >= MAX_ATLAS_PICS)
  {
    logerr("PM: atlas holds %d pictures already, no more can be added", int(pics.size()));
    return -1;
  }
  // Capacity in whole steps of 16 entries, grown by half at a time: a stripe of thousands of
  // pictures must not copy the table once per 16.
  if (pics.size() == pics.capacity())
  {
    // A full table of 48 asks for max(64, 72) = 72, rounded up to 80; an empty one gets 16. The
    // final cap stops the reservation at the last usable entry.
    size_t want = std::max(pics.size() + 16, pics.capacity() + pics.capacity() / 2);
    pics.reserve(std::min((want + 15) & ~size_t(15), size_t(MAX_ATLAS_PICS)));
  }
  pics.emplace_back();
  return int(pics.size()) - 1;
}

int find_tex_rec(int name_id, bool add)
{
  auto it = mgr.recIndex.find(name_id);
  if (it != mgr.recIndex.end())
    return it->second;
  if (!add)
    return -1;
  if (int(mgr.recs.size()) >= MAX_RECORDS)
  {
    logerr("PM: the picture table holds %d records already, '%s' is refused", int(mgr.recs.size()),
      mgr.names.getName(name_id));
    return -1;
  }
  // The pool hands out raw memory, so the record is constructed in place and must end in
  // destroy_rec. Growing recs moves only pointers; a TexRec keeps its address.
  TexRec *r = new (mgr.recPool.allocate()) TexRec;
  // Only 24 bits of the name id are kept, leaving bit 24 free for OWN_TEX; nameId() restores the
  // sign.
  r->nameIdFlags = name_id & 0xFFFFFF;
  if (mgr.recs.size() == mgr.recs.capacity())
    mgr.recs.reserve(mgr.recs.empty() ? 8 : mgr.recs.capacity() * 3 / 2);
  mgr.recs.push_back(r);
  int idx = int(mgr.recs.size()) - 1;
  mgr.recIndex[name_id] = idx;
  return idx;
}

void free_tex_rec(TexRec *r)
{
  // Drops callers' references along with the manager's own. This must come before texId is reset,
  // because rec_drop_ref uses it to choose between the texture and the pending float. Counts of 0
  // and -1 skip the loop.
  while (r->refCount.load() > 0)
    rec_drop_ref(r);
  if (AtlasData *ad = r->ad)
  {
    r->ad = nullptr;
    ad->holder.release();
    delete ad;
  }
  if (r->ownTex())
  {
    unregister_managed_texture(r->texId);
    r->nameIdFlags &= ~TexRec::OWN_TEX;
  }
  r->texId = BAD_TEXTUREID;
}

static void destroy_rec(TexRec *r)
{
  r->~TexRec();
  mgr.recPool.free(r);
}

void init(const DataBlock *params)
{
  if (mgr.inited)
    return;
  const DataBlock &p = params ? *params : DataBlock::emptyBlock;
  mgr.jobMgr = p.getInt("asyncLoadJobMgr", -1);
  mgr.debugAsyncSleep = p.getInt("debugAsyncSleep", -1);
  mgr.fatalOnPicLoadFailed = p.getBool("fatalOnPicLoadFailed", false);
  mgr.searchBlkBeforeTaBin = p.getBool("searchBlkBeforeTaBin", false);
  mgr.dynAtlasLazyAllocDef = p.getBool("dynAtlasLazyAllocDef", false);
  E3DCOLOR stub_color = p.getE3dcolor("stubPixelColor", E3DCOLOR(0));
  mgr.ownJobMgr = false;

  if (mgr.jobMgr == -1 && p.getBool("createAsyncLoadJobMgr", false))
  {
    int cores = cpujobs::get_core_count();
    // One or two cores give -1, three to seven give -5, eight or more give -13.
    int prio = cores < 3 ? -1 : cores < 8 ? -5 : -13;
    mgr.jobMgr = cpujobs::create_virtual_job_manager(0x40000, ~0u, "PicMgr::asyncLoad", prio);
    if (mgr.jobMgr < 0)
    {
      logerr("PM: cannot create the job manager for picture loads; pictures load inline");
      // Back to the "none" value, so the jobMgr >= 0 tests at shut-down skip the waiting.
      mgr.jobMgr = -1;
    }
    else
      mgr.ownJobMgr = true;
  }
  mgr.active = true;

  struct
  {
    uint16_t w, h;
    uint32_t px;
  } img = {1, 1, stub_color.u};
  BaseTexture *stub = d3d::create_tex(&img, 1, 1, 0x410, 1, "picMgr$stub");
  if (!stub)
    VX_FATAL("%s:\n%s", "Driver3d error", d3d::get_last_error());
  mgr.stubTexId = register_managed_texture("picMgr$stub", stub);
  if (mgr.stubTexId == BAD_TEXTUREID)
    logerr("PM: cannot register picMgr$stub (still referenced from before the last release?)");
  // The manager's own reference on the stub, which release() gives back.
  acquire_managed_texture(mgr.stubTexId);

  mgr.cs = new CriticalSection("picMgr");
  register_static_factories();
  mgr.inited = true;
}

// Call without the manager's lock: jobs being released take it, so waiting under it could never
// end. With run_delayed false, this loop runs no delayed actions.
static void wait_pending_loads(bool run_delayed)
{
  while (mgr.pendingLoads.load() > 0 || mgr.liveJobs.load() > 0)
  {
    sleep_msec(10);
    if (run_delayed)
      perform_delayed_actions();
    cpujobs::free_stopped_job_managers();
  }
  // Jobs that finished release here.
  cpujobs::free_stopped_job_managers();
}

void prepare_to_release()
{
  if (!mgr.inited)
    return;
  // Cleared before the queue is emptied, since active is read without the lock. The records and
  // inited stay as they are until release().
  mgr.active = false;
  if (mgr.jobMgr >= 0)
  {
    remove_queued_jobs();
    wait_pending_loads(true);
  }
  perform_delayed_actions();
  WinAutoLock lock(mgr.cs);
  unregister_static_factories();
  mgr.factories.clear();
  mgr.factories.shrink_to_fit();
}

// Unlike the shut-down calls, this leaves active set, so the manager stays in use afterwards.
void cancel_async_loads()
{
  if (mgr.jobMgr < 0)
    return;
  remove_queued_jobs();
  wait_pending_loads(false);
}

void release()
{
  if (!mgr.inited)
    return;
  mgr.active = false;
  unregister_static_factories();
  if (mgr.jobMgr >= 0)
  {
    remove_queued_jobs();
    wait_pending_loads(true);
  }
  if (mgr.ownJobMgr)
  {
    cpujobs::destroy_virtual_job_manager(mgr.jobMgr, false);
    cpujobs::free_stopped_job_managers();
    mgr.ownJobMgr = false;
  }
  mgr.jobMgr = -1;
  // Drops what nobody uses; the loop below then frees the remaining records whatever their counts.
  discard_unused_pictures();
  {
    WinAutoLock lock(mgr.cs);
    for (TexRec *r : mgr.recs)
    {
      free_tex_rec(r);
      destroy_rec(r);
    }
    mgr.recs.clear();
    mgr.recs.shrink_to_fit();
    mgr.recPool.clear();
    mgr.recIndex.clear();
    mgr.names.clear();
    // The set holds name ids, which stand for other names after a new start.
    mgr.missingTex.clear();
    mgr.factories.clear();
    mgr.lastLoadError.clear();
    destroy_strips();
    if (mgr.stubTexId != BAD_TEXTUREID)
    {
      // Acquiring is how the stub's pointer is obtained. The two releases return this reference
      // and the one from init, so the count goes 1, 2, 1, 0 before the name is unregistered and
      // the texture destroyed.
      BaseTexture *stub = acquire_managed_texture(mgr.stubTexId);
      release_managed_texture(mgr.stubTexId);
      release_managed_texture(mgr.stubTexId);
      unregister_managed_texture(mgr.stubTexId);
      if (stub)
        stub->destroy();
      mgr.stubTexId = BAD_TEXTUREID;
    }
  }
  // Done outside the block above, because the auto lock there still has to leave this critical
  // section.
  delete mgr.cs;
  mgr.cs = nullptr;
  mgr.inited = false;
}

void keep_load_error(const LoadError &e)
{
  if (!mgr.inited || !mgr.cs)
    return;
  WinAutoLock lock(mgr.cs);
  mgr.lastLoadError = e;
}

LoadError get_last_load_error()
{
  if (!mgr.inited || !mgr.cs)
    return LoadError();
  WinAutoLock lock(mgr.cs);
  // The copy is made before the lock is left, so the caller's value is unaffected by later
  // failures.
  return mgr.lastLoadError;
}

void clear_last_load_error()
{
  if (!mgr.inited || !mgr.cs)
    return;
  WinAutoLock lock(mgr.cs);
  mgr.lastLoadError.clear();
}

// Works in two passes. Records are removed only from the end of the table, since removing one from
// the middle would shift the indices inside existing ids. Unused plain textures further down are
// unloaded in place and keep their slot.
void discard_unused_pictures()
{
  if (!mgr.inited)
    return;
  WinAutoLock lock(mgr.cs);
  while (!mgr.recs.empty())
  {
    TexRec *r = mgr.recs.back();
    // An atlas with recorded missing hashes stays even when unused, and ends this pass like a
    // record in use.
    if (r->refCount.load() > 1 || (r->ad && !r->ad->missingHashes.empty()))
      break;
    mgr.recIndex.erase(r->nameId());
    mgr.recs.pop_back();
    free_tex_rec(r);
    destroy_rec(r);
  }
  for (TexRec *r : mgr.recs)
  {
    if (r->ad || r->refCount.load() != 1)
      continue;
    // Kept aside because texId is cleared below, while eviction and unregistration still need it.
    TextureId t = r->texId;
    rec_drop_ref(r);
    r->refCount.store(0);
    // Others may hold the same managed texture outside this table, so it is evicted only when no
    // reference is left.
    if (t != BAD_TEXTUREID && get_managed_texture_refcount(t) == 0)
      evict_managed_texture(t);
    if (r->ownTex())
      unregister_managed_texture(t);
    // Marks the record unloaded, which is the state add_picture requires before it reuses the
    // slot.
    r->refCount.store(-1);
    r->texId = BAD_TEXTUREID;
    r->nameIdFlags &= ~TexRec::OWN_TEX;
    r->sz[0] = r->sz[1] = 0;
  }
}

PictureId add_picture(BaseTexture *tex, const char *name, bool add_ref)
{
  if (!tex || !name || !*name || !mgr.inited)
    return BAD_PICTUREID;
  WinAutoLock lock(mgr.cs);
  int n = mgr.names.addNameId(name);
  int i = find_tex_rec(n, true);
  if (i < 0)
    return BAD_PICTUREID;
  TexRec *r = mgr.recs[i];
  // A name that belongs to an atlas or is already loaded is refused; the existing picture's id is
  // not returned.
  if (r->ad || r->refCount.load() != -1)
    return BAD_PICTUREID;
  TextureId t = register_managed_texture(name, tex);
  if (t == BAD_TEXTUREID)
    return BAD_PICTUREID;
  // This first reference is the manager's. Without add_ref the count stays 1, and the next
  // discard_unused_pictures may drop the picture.
  r->refCount.store(1);
  r->texId = t;
  r->nameIdFlags |= TexRec::OWN_TEX;
  {
    LockLeft left;
    acquire_managed_texture(t);
  }
  TextureInfo ti;
  if (tex->restype() == RES3D_TEX && tex->getinfo(ti, 0))
  {
    r->sz[0] = ti.w;
    r->sz[1] = ti.h;
  }
  if (add_ref)
    rec_add_ref(r);
  // The upper bits are zero, so the bare record index serves as the id of a plain texture.
  return i;
}

void free_picture(PictureId pid)
{
  if (pid < 0 || !mgr.inited)
    return;
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(pid);
  if (r && r->refCount.load() > 0)
  {
    rec_drop_ref(r);
    return;
  }
  logerr("PM: free_picture(%08X) failed, texRec.count()=%d refCount=%d", pid, int(mgr.recs.size()),
    r ? r->refCount.load() : -1);
}

void add_ref_picture(PictureId pid)
{
  if (pid < 0 || !mgr.inited)
    return;
  WinAutoLock lock(mgr.cs);
  if (TexRec *r = rec_of(pid))
  {
    rec_add_ref(r);
    return;
  }
  logerr("PM: add_ref_picture(%08X) failed, texRec.count()=%d refCount=%d", pid, int(mgr.recs.size()), -1);
}

// The atlas entry of an atlas picture id, or null.
static AtlasPic *atlas_pic_of(TexRec *r, PictureId pid)
{
  // Requires r->ad. Id 0x00030005 gives entry 3; the "not valid" index 0x3FFF lies past the
  // largest possible table and yields null. A zero hash marks an entry without a picture.
  int k = (pid >> 16) & 0x3FFF;
  if (k >= int(r->ad->pics.size()) || r->ad->pics[k].hash == 0)
    return nullptr;
  return &r->ad->pics[k];
}

TextureId get_picture_tex_and_uv(PictureId pid, Point2 &uv0, Point2 &uv1)
{
  uv0 = uv1 = Point2(0, 0);
  if (!mgr.inited)
    return BAD_TEXTUREID;
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(pid);
  if (!r)
    return BAD_TEXTUREID;
  if (!r->ad)
  {
    uv1 = Point2(1, 1);
    return r->texId;
  }
  AtlasPic *p = atlas_pic_of(r, pid);
  if (!p)
    return BAD_TEXTUREID;
  // Stamped even when the picture is not ready, so a request counts as use.
  p->lastUsedFrame = frame_now();
  if (p->state == PIC_READY || request_pic_reload(pid, *p))
  {
    // An inline reload may have moved the table: look the entry up again.
    r = rec_of(pid);
    p = r && r->ad ? atlas_pic_of(r, pid) : nullptr;
    if (p && p->state == PIC_READY)
    {
      uv0 = p->uv0;
      uv1 = p->uv1;
    }
  }
  // A picture still loading yields the atlas texture with both UVs zero, so callers must expect an
  // empty rectangle beside a valid texture id.
  return r ? r->texId : BAD_TEXTUREID;
}

bool get_picture_size(PictureId pid, Point2 &tex_size, Point2 &pic_size)
{
  tex_size = pic_size = Point2(1, 1);
  if (!mgr.inited)
    return false;
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(pid);
  if (!r)
    return false;
  if (!r->ad)
  {
    // Without a texture, sz[0] is a reference count and not a width, so the 1x1 default stands and
    // the call still succeeds.
    if (r->texId != BAD_TEXTUREID)
      tex_size = pic_size = Point2(r->sz[0], r->sz[1]);
    return true;
  }
  AtlasPic *p = atlas_pic_of(r, pid);
  if (!p)
    return false;
  tex_size = Point2(r->sz[0], r->sz[1]);
  // A ready picture is measured from its UVs: a u range of 0.25 to 0.5 in an atlas 1024 wide gives
  // 256. Otherwise the entry's stored size is used.
  pic_size = p->state == PIC_READY ? r->ad->readySize(*p) : Point2(p->w, p->h);
  return true;
}

// Follows the size rules of get_picture_size, but an unknown id gives 0x0, while a plain texture
// not yet loaded gives 1x1.
Point2 get_picture_pix_size(PictureId pid)
{
  if (!mgr.inited)
    return Point2(0, 0);
  WinAutoLock lock(mgr.cs);
  TexRec *r = rec_of(pid);
  if (!r)
    return Point2(0, 0);
  if (!r->ad)
    return r->texId == BAD_TEXTUREID ? Point2(1, 1) : Point2(r->sz[0], r->sz[1]);
  AtlasPic *p = atlas_pic_of(r, pid);
  if (!p)
    return Point2(0, 0);
  return p->state == PIC_READY ? r->ad->readySize(*p) : Point2(p->w, p->h);
}
} // namespace PictureManager
