// The texture factory of a loaded pack: creation without data (queued for the delayed loader),
// quality level changes, HQ parts and release. Work that needs another pack's load lock and
// cannot get it at once goes to the main thread as a delayed action or is retried later.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMetaData.h>
#include <debug/vx_log.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_delayedAction.h>

#include "internal/texMgrTable.h"
#include "internal/texPackMgr2.h"

#include <string.h>

using namespace DDSxTexturePack2;
using namespace texpack;

namespace
{
constexpr uint32_t LOAD_CH = make_log_tag('L', 'O', 'A', 'D');

BaseTexture *def_base_tex = nullptr;
std::mutex def_base_mutex;

// Gives an empty string for a null pack or an index out of range, so the log lines can call it
// unchecked.
const char *entry_name(File *f, int i) { return f && i >= 0 && i < f->dir.count ? f->dir.names[i] : ""; }

// Does the HQ half of scheduleHqRefLoading later, when the HQ pack's lock was busy. It holds plain
// pointers and indices and owns none of them.
class DelayedHqTexCreate final : public DelayedAction
{
public:
  DelayedHqTexCreate(File *hq, Factory *base, int hq_index, int base_index) :
    hqPack(hq), baseFactory(base), hqIndex(hq_index), baseIndex(base_index)
  {}
  void performAction() override
  {
    bool locked = hqPack->loadLock.tryLock();
    logmessage(LOAD_CH, "[%s] delayed HQ tex create pack=%p[%d] (%s:%s)", locked ? "now" : "later", (void *)hqPack, hqIndex,
      hqPack->name ? hqPack->name : "", entry_name(hqPack, hqIndex));
    if (!locked)
    {
      // A copy goes back to the queue instead of waiting here, so the thread that runs the actions
      // does not block on a pack that is loading.
      add_delayed_action_buffered(new DelayedHqTexCreate(*this));
      return;
    }
    PackTexState &bs = baseFactory->states[baseIndex];
    BaseTexture *tex = baseFactory->dir.records[baseIndex].texture;
    PackTexState &hs = hqPack->states[hqIndex];
    // The base may have lost its texture or been linked to another HQ part since the action was
    // queued, so both are checked again.
    if (tex && bs.hqPack == hqPack && bs.hqIndex == hqIndex)
    {
      int L = tex->getTargetQuality();
      // A target of 0 needs the L0 flag and a target of 1 the L1 flag; a negative target means no
      // data is wanted and the HQ part stays blocked.
      if (L >= 0 && (bs.qualFlags & (L <= 0 ? PTS_HQ_NEEDED_L0 : PTS_HQ_NEEDED_L1)))
      {
        hqPack->dir.records[hqIndex].texture = tex;
        // By now the base may have left the queue, and then the HQ part can be queued at once;
        // while the base still waits, the HQ part is blocked behind it.
        hs.ldState = bs.ldState != PTS_LD_QUEUED ? PTS_LD_QUEUED : PTS_LD_BLOCKED;
        hqPack->pending.push_back(&hqPack->dir.records[hqIndex]);
        pendingTexCount[hs.prio].fetch_add(1);
      }
      else
        hs.ldState = PTS_LD_BLOCKED;
    }
    hqPack->loadLock.unlock();
  }

private:
  File *hqPack;
  Factory *baseFactory;
  int hqIndex, baseIndex;
};

// The last steps of completeRelease for a texture whose HQ pack was busy. From the moment this is
// queued, the action is what destroys the texture.
class DelayedHqTexRelease final : public DelayedAction
{
public:
  DelayedHqTexRelease(File *hq, int hq_index, BaseTexture *t) : hqPack(hq), hqIndex(hq_index), tex(t) {}
  void performAction() override
  {
    bool locked = hqPack->loadLock.tryLock();
    logmessage(LOAD_CH, "[%s] delayed HQ tex release tex=%p  pack=%p[%d] (%s:%s)", locked ? "now" : "later", (void *)tex,
      (void *)hqPack, hqIndex, hqPack->name ? hqPack->name : "", entry_name(hqPack, hqIndex));
    if (!locked)
    {
      add_delayed_action_buffered(new DelayedHqTexRelease(*this));
      return;
    }
    DxpTexRecord &r = hqPack->dir.records[hqIndex];
    // The slot is cleared only if it still holds this texture, since a newer one may have taken
    // it.
    if (r.texture == tex)
      r.texture = nullptr;
    ddsx::release_paired_base_tex(tex, r.managedId, true);
    hqPack->loadLock.unlock();
    tex->destroy();
  }

private:
  File *hqPack;
  int hqIndex;
  BaseTexture *tex;
};

// Tries a lock for a bounded time (1 ms steps); false when it stayed busy.
bool try_lock_for(CriticalSection &cs, int tries)
{
  // With 10 tries the wait is about 10 ms or somewhat more, as a sleep can overrun; the lock is
  // held on a true return.
  for (int i = 0; i < tries; i++)
  {
    if (cs.tryLock())
      return true;
    sleep_msec(1);
  }
  return false;
}
} // namespace

namespace texpack
{
// Sum of the waiting requests in the scheduled lists of the factories. Each add or erase there
// must be matched here, or flush_scheduled_tex_requests stops too early or keeps retrying for
// nothing.
std::atomic<int> scheduled_total{0};

// Builds a one-pixel texture from a header made in memory. If creation fails the pointer stays
// null and the next call tries again.
BaseTexture *placeholder_base_tex()
{
  std::lock_guard<std::mutex> g(def_base_mutex);
  if (!def_base_tex)
  {
    // 32 bytes of header plus one pixel: 1 x 1 at 32 bits is the 4 bytes given in memSz.
    uint8_t data[32 + 4];
    memset(data, 0, sizeof(data));
    DdsxHeader &h = *reinterpret_cast<DdsxHeader *>(data);
    h.label = DDSX_MAGIC;
    h.d3dFormat = DDSX_FMT_A8R8G8B8;
    h.flags = 0x11;
    h.w = h.h = 1;
    h.levels = 1;
    h.bitsPerPixel = 32;
    h.memSz = 4;
    InPlaceMemLoadCB crd(data, sizeof(data));
    def_base_tex = d3d::create_ddsx_tex(crd, 0x600010, 0, 1, "defBT");
  }
  return def_base_tex;
}

// release_paired_base_tex knows the placeholder by its pointer, so textures that still use it as
// base should be gone before this. A later placeholder_base_tex call creates a new one.
void release_placeholder_base_tex()
{
  std::lock_guard<std::mutex> g(def_base_mutex);
  if (def_base_tex)
    def_base_tex->destroy();
  def_base_tex = nullptr;
}
} // namespace texpack

Factory::Factory() : loadLock("texPackLoad"), scheduleLock("texPackSchedule") {}

Factory::~Factory()
{
  // Waits for the load lock, as there is no later try for releases that were put off; they need
  // the records, so this comes first.
  finishDeferredReleases(true);
  unregister_factory_textures(this);
  int dropped = 0;
  {
    WinAutoLock g(scheduleLock);
    dropped = int(scheduled.size());
    scheduled.clear();
  }
  // The total outlives this factory, so its dropped requests must be taken out of it.
  scheduled_total.fetch_sub(dropped);
  WinAutoLock g(loadLock);
  for (DxpTexRecord *r : pending)
  {
    // Pending entries point into dir.records, so the pointer difference is the index of the
    // matching state.
    int i = int(r - dir.records);
    if (i >= 0 && i < dir.count)
      pendingTexCount[states[i].prio].fetch_sub(1);
  }
  pending.clear();
}

File::~File() { closeFile(); }

void File::closeFile()
{
  // Zero stands for no open file, which makes a second call harmless.
  if (fd)
    file_handle_close(fd);
  fd = 0;
}

// Goes by the managed name, not by the id; -1 when the id has no name or the name is not in this
// pack.
int Factory::indexOf(TextureId tid) const
{
  const char *n = get_managed_texture_name(tid);
  return n ? dir.find(n) : -1;
}

// The caller holds loadLock. Duplicates are not filtered: a record queued twice is in pending
// twice and counted twice, and the code that returns or moves counts works per occurrence.
void Factory::enqueue(int i)
{
  PackTexState &s = states[i];
  s.ldState = PTS_LD_QUEUED;
  pending.push_back(&dir.records[i]);
  pendingTexCount[s.prio].fetch_add(1);
}

// True only when the priority really changed; an unknown texture, a value outside 0..2 or the same
// value gives false.
bool Factory::setTexLoadPriority(TextureId tid, int prio)
{
  int i = indexOf(tid);
  if (i < 0 || prio < 0 || prio > 2)
    return false;
  WinAutoLock g(loadLock);
  PackTexState &s = states[i];
  if (s.prio == prio)
    return false;
  // Queued records move their count to the new priority.
  for (DxpTexRecord *r : pending)
    if (r == &dir.records[i])
    {
      // A record queued twice and moved from 0 to 2 takes two from counter 0 and adds two to
      // counter 2. This needs the old s.prio, so that is overwritten only after the loop.
      pendingTexCount[s.prio].fetch_sub(1);
      pendingTexCount[prio].fetch_add(1);
    }
  s.prio = uint8_t(prio);
  return true;
}

// Allocates the texture from the header alone, publishes it in the record and queues its data.
// When another thread published one first, that one is returned instead.
D3dResource *Factory::createTexture(TextureId tid)
{
  const char *tname = get_managed_texture_name(tid);
  int idx = tname ? dir.find(tname) : -1;
  if (idx < 0)
  {
    logerr("not found %s", tname ? tname : "");
    return nullptr;
  }
  TextureMetaData tmd;
  String base_name;
  tmd.decode(tname, &base_name);
  DdsxHeader hdr = dir.headers[idx];
  int q = ddsx::get_capped_tex_quality(tid);
  PackTexState &s = states[idx];
  // Starts with the HQ flags for both target levels set; the branches below clear them where the
  // top levels are absent or not needed.
  uint8_t qf = uint8_t((q & PTS_QUALITY_MASK) | PTS_HQ_NEEDED_L0 | PTS_HQ_NEEDED_L1);

  File *hq_pack = s.hqPack;
  int hq_index = s.hqIndex;
  if (hq_pack && hq_index >= 0 && hq_index < hq_pack->dir.count)
  {
    DdsxHeader h = hq_pack->dir.headers[hq_index];
    int hq_levels = h.levels;
    hq_header_fixup_hook(h);
    // The driver texture spans both parts: 2 HQ levels over a base of 9 make 11.
    h.levels = uint8_t(h.levels + hdr.levels);
    h.flags &= ~DDSX_HQ_PART;
    if (q <= 2)
      h.qualityWord = uint16_t((h.qualityWord & 0x0FFF) | (biasGroup & 15) << 12);
    int skip = q == 3 ? h.uQmip() : q == 2 ? h.lQmip() : q == 1 ? h.mQmip() : 0;
    // Clamped so that at least the last level remains, however many the quality skips.
    int first = skip < h.levels - 1 ? skip : h.levels - 1;
    qf &= ~(PTS_HQ_NEEDED_L0 | PTS_HQ_NEEDED_L1);
    // Level 0 is the largest, so the HQ part matters only if the first level used lies inside it.
    // With 2 HQ levels, skipping 1 needs it, while skipping 2 leaves the base part enough.
    if (first < hq_levels)
      qf |= PTS_HQ_NEEDED_L1;
    if (hq_top_level_hook(h, q) < hq_levels)
      qf |= PTS_HQ_NEEDED_L0;
    hdr = h;
  }
  else
  {
    // Cleared also when the link exists but its index is out of range, so the later tests of
    // hq_pack see one meaning.
    hq_pack = nullptr;
    int h = hdr.hqPartLevels;
    if (q <= 2)
      hdr.qualityWord = uint16_t((hdr.qualityWord & 0x0FFF) | ((h == 0 ? biasGroup : 0) & 15) << 12);
    if (h)
    {
      // The header announces HQ levels but none are linked, so neither target can ask for them.
      // With h == 0 both flags stay set, and a whole difference texture still gets its paired base
      // below.
      qf &= ~(PTS_HQ_NEEDED_L0 | PTS_HQ_NEEDED_L1);
      if (!(hdr.flags & (DDSX_HQ_PART | DDSX_ALT_BLOCKS)))
      {
        // The skip counts refer to the full chain, so the absent levels are subtracted, not below
        // 0. With h = 1, a medium skip of 1 and a low skip of 2 become 0 and 1, and the low byte
        // is 0x01.
        int mq = hdr.mQmip() > h ? hdr.mQmip() - h : 0, lq = hdr.lQmip() > h ? hdr.lQmip() - h : 0;
        hdr.qualityWord = uint16_t((hdr.qualityWord & 0xFF00) | lq | mq << 4);
        hdr.hqPartLevels = 0;
      }
    }
  }

  // The paired base of a difference texture is acquired before this pack's lock is taken, so
  // its creation never waits on another pack while this one is held.
  TextureId base_id = BAD_TEXTUREID;
  BaseTexture *paired = nullptr;
  if ((hdr.flags & DDSX_DIFF) && !tmd.baseTex.empty() && (qf & PTS_HQ_NEEDED_L1))
  {
    base_id = find_base_tex_id(tmd.baseTex.str());
    if (base_id == BAD_TEXTUREID)
      logerr("texMgr: failed to resolve basetex: %s (for %s)", tmd.baseTex.str(), tname);
    else
      paired = placeholder_base_tex();
  }

  BaseTexture *t = d3d::alloc_ddsx_tex(hdr, 0x400, q, 0, tname, paired, tmd.stubTexIdx);
  if (!t)
  {
    logerr("d3d::alloc_ddsx_tex(%s) failed with error '%s'", tname, d3d::get_last_error());
    return nullptr;
  }
  // The placeholder is passed to the allocation to learn whether the texture takes a base at all;
  // it is removed at once, and the real base is set further down.
  bool has_base_slot = paired && d3d::get_base_tex(t);
  if (has_base_slot)
    d3d::set_base_tex(t, nullptr);
  apply_tex_meta_data(t, tmd, false);

  bool got = loadLock.tryLock();
  if (!got)
  {
    // The main thread interrupts the loading queue before it blocks on the lock; other threads
    // simply wait.
    if (on_main_thread())
    {
      interrupt_texq_loading();
      loadLock.lock();
      ddsx::flush_scheduled_tex_requests(0);
    }
    else
      loadLock.lock();
  }
  DxpTexRecord &rec = dir.records[idx];
  // The allocation ran without the lock, so another thread may have filled the record meanwhile.
  // The new texture is then dropped and the existing one returned.
  if (rec.texture)
  {
    BaseTexture *existing = rec.texture;
    loadLock.unlock();
    t->destroy();
    return existing;
  }
  s.qualFlags = qf;
  t->setTID(tid);
  texmgr::ManagedTexRec &mr = texmgr::rec(tid >> 1);
  // The low bit of an id carries the level and the rest is the record index: id 7 is record 3 at
  // level 1. An even id also gets level 1 if the record has level 1 references.
  int level = ((tid & 1) || (mr.refCount.load() > 0 && mr.qualityRefs[1].load() > 0)) ? 1 : 0;
  t->setTargetQuality(level);
  rec.texture = t;

  if ((s.qualFlags & PTS_HQ_NEEDED_L1) && (!hq_pack || (s.qualFlags & (level <= 0 ? PTS_HQ_NEEDED_L0 : PTS_HQ_NEEDED_L1))) &&
      has_base_slot)
  {
    if (BaseTexture *b = acquire_managed_texture(base_id))
    {
      d3d::set_base_tex(t, b);
      // A base with a negative target has no data requested, so its own factory, which may belong
      // to another pack, is asked for level 1.
      if (b->getTargetQuality() < 0)
        if (TextureFactory *bf = texmgr::rec(base_id >> 1).factory.load())
          bf->scheduleTexLoading(base_id, 1);
    }
    else
      release_managed_texture(base_id);
  }
  // Until the load ends this makes updateTexQuality put off requests for level 0 or 1.
  texmgr::set_ld_pending(tid >> 1, true);
  enqueue(idx);
  loadLock.unlock();
  // Called after the unlock, so this pack's lock is not held while the HQ pack's is taken.
  scheduleHqRefLoading(idx, t);
  return t;
}

// Puts the same texture into the HQ pack's record and queue, so that both parts fill one driver
// texture. Nothing happens without a valid link or when level 1 has no use for the HQ part.
void Factory::scheduleHqRefLoading(int index, BaseTexture *tex)
{
  PackTexState &s = states[index];
  File *hq = s.hqPack;
  if (!hq || !(s.qualFlags & PTS_HQ_NEEDED_L1) || s.hqIndex < 0 || s.hqIndex >= hq->dir.count)
    return;
  if (!hq->loadLock.tryLock())
  {
    add_delayed_action(new DelayedHqTexCreate(hq, this, s.hqIndex, index), "DelayedHqTexCreate");
    return;
  }
  PackTexState &hs = hq->states[s.hqIndex];
  int L = tex ? tex->getTargetQuality() : -1;
  if (tex && L >= 0 && (s.qualFlags & (L <= 0 ? PTS_HQ_NEEDED_L0 : PTS_HQ_NEEDED_L1)))
  {
    hq->dir.records[s.hqIndex].texture = tex;
    // The base was queued just before this call, so the HQ part enters the list blocked behind it.
    hs.ldState = PTS_LD_BLOCKED;
    hq->pending.push_back(&hq->dir.records[s.hqIndex]);
    pendingTexCount[hs.prio].fetch_add(1);
  }
  else
    hs.ldState = PTS_LD_BLOCKED;
  hq->loadLock.unlock();
}

// True means the request is settled, be it carried out or pointless; false means a lock or a
// running load was in the way and the caller must try again. changed reports whether the target
// was altered.
bool Factory::updateTexQuality(TextureId tid, int level, bool &changed)
{
  changed = false;
  int idx = indexOf(tid);
  if (idx < 0 || get_managed_texture_refcount(tid, 2) <= 0)
    return true;
  // Levels other than 0 and 1 mean unload, kept as target -1.
  int target = level == 0 ? 0 : level == 1 ? 1 : -1;
  texmgr::ManagedTexRec &mr = texmgr::rec(tid >> 1);
  BaseTexture *tex;
  {
    texmgr::RegistryAutoLock g;
    tex = texmgr::as_texture(mr.d3dRes.load());
    if (!tex || tex->getTargetQuality() == target)
      return true;
  }
  if (!loadLock.tryLock())
    return false;
  // A new load cannot start over one still pending, but an unload may pass.
  if (target >= 0 && mr.ldPending.load())
  {
    loadLock.unlock();
    return false;
  }
  PackTexState &s = states[idx];
  File *hq = s.hqPack;
  if (hq && (s.qualFlags & PTS_HQ_NEEDED_L1) && s.hqIndex >= 0 && s.hqIndex < hq->dir.count)
  {
    // Both load locks are now wanted at once; trying instead of waiting avoids a deadlock with a
    // thread that holds them the other way round.
    if (!hq->loadLock.tryLock())
    {
      loadLock.unlock();
      return false;
    }
    PackTexState &hs = hq->states[s.hqIndex];
    if (target < 0)
    {
      bool done = false;
      {
        texmgr::RegistryAutoLock g;
        // Data used recently is kept: last used in frame 100, it can go from frame 103 on. Until
        // then the result is false and the unload is retried.
        if (tex->getLastUsedFrame() + 2 < tex_mem_frame_counter)
        {
          tex->setTargetQuality(-1);
          mr.ldPending.store(0);
          hs.ldState = PTS_LD_BLOCKED;
          changed = true;
          done = true;
        }
      }
      hq->loadLock.unlock();
      loadLock.unlock();
      return done;
    }
    if (hs.ldState == PTS_LD_QUEUED)
    {
      hq->loadLock.unlock();
      loadLock.unlock();
      return false;
    }
    hq->loadLock.unlock();
  }
  bool queue = false;
  {
    texmgr::RegistryAutoLock g;
    // Compared again, because the first look was made before loadLock was held.
    if (tex->getTargetQuality() != target)
    {
      tex->setTargetQuality(target);
      changed = true;
    }
    // No data has to be read when unloading or when the texture already has the wanted quality.
    if (target < 0 || tex->getCurrentQuality() == target)
      mr.ldPending.store(0);
    else
    {
      mr.ldPending.store(1);
      queue = true;
    }
  }
  if (queue)
    enqueue(idx);
  loadLock.unlock();
  if (queue)
    scheduleHqRefLoading(idx, tex);
  return true;
}

// Tries the change at once and keeps it in the scheduled list if it cannot be done yet. The list
// holds at most one request for an id.
bool Factory::scheduleTexLoading(TextureId tid, int level)
{
  bool changed = false;
  if (updateTexQuality(tid, level, changed))
  {
    WinAutoLock g(scheduleLock);
    for (int64_t i = 0; i < scheduled.size(); i++)
      if (scheduled[i].tid == tid)
      {
        // The change just settled is newer than the waiting request, which would otherwise undo it
        // later.
        scheduled.erase(i, 1);
        scheduled_total.fetch_sub(1);
        break;
      }
    return changed;
  }
  WinAutoLock g(scheduleLock);
  for (ScheduledReq &r : scheduled)
    if (r.tid == tid)
    {
      // The newest level wins: if 1 waits and 0 is asked for, only 0 is tried later.
      r.level = level;
      return changed;
    }
  scheduled.push_back({tid, level});
  scheduled_total.fetch_add(1);
  return changed;
}

void Factory::processScheduledRequests()
{
  finishDeferredReleases();
  WinAutoLock g(scheduleLock);
  // Runs backwards so that an erase does not shift entries still to be visited. createTexture can
  // enter scheduleTexLoading with a load lock held, so under scheduleLock the load locks may only
  // be tried, never waited for.
  for (int64_t i = scheduled.size() - 1; i >= 0; i--)
  {
    bool changed = false;
    if (updateTexQuality(scheduled[i].tid, scheduled[i].level, changed))
    {
      scheduled.erase(i, 1);
      scheduled_total.fetch_sub(1);
    }
  }
}

// The caller holds loadLock. check_record is set for releases put off earlier, where the managed
// record may have changed since.
void Factory::completeRelease(BaseTexture *tex, TextureId tid, int idx, bool check_record)
{
  DxpTexRecord &rec = dir.records[idx];
  if (check_record)
  {
    texmgr::ManagedTexRec &mr = texmgr::rec(tid >> 1);
    texmgr::lock_registry();
    D3dResource *now = mr.d3dRes.load();
    if (now == tex && mr.refCount.load() > 0)
    {
      // Taken again meanwhile: the holder keeps it (its quality demand reloads the data).
      texmgr::unlock_registry();
      return;
    }
    // If the managed record holds something else, this texture is no longer shared through it and
    // can be finished here.
    bool owned = now == tex ? texmgr::clear_res_if_unreferenced(tid >> 1, tex) : true;
    texmgr::unlock_registry();
    if (!owned)
      return;
  }
  if (rec.texture == tex)
    rec.texture = nullptr;
  PackTexState &s = states[idx];
  if (File *hq = s.hqPack)
  {
    if (s.hqIndex >= 0 && s.hqIndex < hq->dir.count)
    {
      if (!hq->loadLock.tryLock())
      {
        // The action takes over the paired base and the destroy, so both are skipped here.
        add_delayed_action(new DelayedHqTexRelease(hq, s.hqIndex, tex), "DelayedHqTexRelease");
        return;
      }
      DxpTexRecord &hr = hq->dir.records[s.hqIndex];
      if (hr.texture == tex)
        hr.texture = nullptr;
      hq->loadLock.unlock();
    }
  }
  // Must come before destroy, as the base is read from the texture.
  ddsx::release_paired_base_tex(tex, tid, true);
  tex->destroy();
}

void Factory::releaseTexture(BaseTexture *tex, TextureId tid)
{
  if (!tex)
    return;
  const char *tname = get_managed_texture_name(tid);
  int idx = tname ? dir.find(tname) : -1;
  if (idx < 0)
  {
    logerr("not found %s", tname ? tname : "");
    return;
  }
  bool main = on_main_thread();
  if (!loadLock.tryLock())
  {
    if (main)
      interrupt_texq_loading();
    // The main thread gives up after about 10 ms, other threads after about 200 ms.
    if (!try_lock_for(loadLock, main ? 10 : 200))
    {
      texmgr::ManagedTexRec &mr = texmgr::rec(tid >> 1);
      {
        texmgr::RegistryAutoLock g;
        if (mr.d3dRes.load() == tex && !mr.ldPending.load() && mr.refCount.load() == 0)
          tex->setTargetQuality(-1);
      }
      logwarn("[%d].%s t=%p can't be released right now, discarded", tid, tname, (void *)tex);
      {
        std::lock_guard<std::mutex> g(deferredMutex);
        // The texture stays alive in this list until finishDeferredReleases gets the lock.
        deferred.push_back({tex, tid});
      }
      ddsx::flush_scheduled_tex_requests(0);
      return;
    }
    ddsx::flush_scheduled_tex_requests(0);
  }
  texmgr::ManagedTexRec &mr = texmgr::rec(tid >> 1);
  {
    texmgr::RegistryAutoLock g;
    // An empty record or one with another texture lets the release go on. If it still holds this
    // one, the release continues only without references and after the record is cleared.
    D3dResource *now = mr.d3dRes.load();
    if (now != tex && now)
    {
      // Already replaced: the old texture is ours to finish.
    }
    else if (now == tex && (mr.refCount.load() > 0 || !texmgr::clear_res_if_unreferenced(tid >> 1, tex)))
    {
      loadLock.unlock();
      return;
    }
  }
  completeRelease(tex, tid, idx, false);
  loadLock.unlock();
}

void Factory::finishDeferredReleases(bool wait)
{
  std::vector<DeferredRelease> todo;
  {
    std::lock_guard<std::mutex> g(deferredMutex);
    // Swapped out so that deferredMutex is not held during the releases, and a new one can be
    // added meanwhile.
    todo.swap(deferred);
  }
  if (todo.empty())
    return;
  if (!wait && !loadLock.tryLock())
  {
    // Still busy: they wait for the next try.
    std::lock_guard<std::mutex> g(deferredMutex);
    deferred.insert(deferred.end(), todo.begin(), todo.end());
    return;
  }
  if (wait)
    loadLock.lock();
  for (const DeferredRelease &d : todo)
  {
    int idx = -1;
    // Searched by pointer. HQ entries are skipped because they only share the texture of a base
    // entry.
    for (int i = 0; i < dir.count && idx < 0; i++)
      if (dir.records[i].texture == d.tex && !(states[i].qualFlags & PTS_IS_HQ_PART))
        idx = i;
    if (idx < 0)
    {
      // No entry holds it any more: the texture is ours alone.
      ddsx::release_paired_base_tex(d.tex, d.tid, true);
      d.tex->destroy();
      continue;
    }
    completeRelease(d.tex, d.tid, idx, true);
  }
  loadLock.unlock();
}

// Queues the data of the textures that exist in this pack again. Those without references are
// evicted instead, and a prio outside 0..2 keeps the priorities as they are.
void Factory::requeueLoadedTextures(int prio)
{
  WinAutoLock g(loadLock);
  int before[3] = {pendingTexCount[0].load(), pendingTexCount[1].load(), pendingTexCount[2].load()};
  bool logged = false;
  for (int i = 0; i < dir.count; i++)
  {
    DxpTexRecord &r = dir.records[i];
    if (!r.texture || (states[i].qualFlags & PTS_IS_HQ_PART))
      continue;
    TextureId id = get_managed_texture_id(dir.names[i]);
    if (id == BAD_TEXTUREID)
      continue;
    int rc = get_managed_texture_refcount(id, 2);
    if (rc < 1)
    {
      evict_managed_texture(id);
      continue;
    }
    if (prio >= 0 && prio <= 2)
      states[i].prio = uint8_t(prio);
    enqueue(i);
    if (!logged)
      logmessage(LOAD_CH, "reload %s:", name ? name : "");
    logged = true;
    logmessage(LOAD_CH, "  [%4d] (%5d, %s) ref=%d (L:%d F:%d)", i, id, dir.names[i], rc, get_managed_texture_refcount(id, 0),
      get_managed_texture_refcount(id, 1));
    // loadLock is still held here, which works because the HQ pack's lock is only tried.
    scheduleHqRefLoading(i, r.texture);
  }
  for (int p = 0; p < 3; p++)
    if (pendingTexCount[p].load() != before[p])
      logmessage(LOAD_CH, "should reload prio=%d", p);
}

namespace ddsx
{
// The attempt number travels inside the pointer argument.
static void flush_cb(void *arg) { flush_scheduled_tex_requests(int(intptr_t(arg))); }

void flush_scheduled_tex_requests(int attempt)
{
  // The counter does not cover releases put off, so the deferred lists are looked at before giving
  // up early.
  if (scheduled_total.load() == 0)
  {
    bool any = false;
    {
      SpinRWLockReadAuto g(list_lock());
      for (TexPackEntry *e : packs)
      {
        std::lock_guard<std::mutex> d(e->pack->deferredMutex);
        any = any || !e->pack->deferred.empty();
      }
    }
    if (!any)
      return;
  }
  {
    SpinRWLockReadAuto g(list_lock());
    for (TexPackEntry *e : packs)
      e->pack->processScheduledRequests();
  }
  // Retries only while the two watched queues are empty. The attempt number ends the chain:
  // starting from 0, at most 100 further rounds are queued.
  if (scheduled_total.load() > 0 && pendingTexCount[0].load() == 0 && pendingTexCount[hqLoadPrio].load() == 0 &&
      attempt < 100)
    add_delayed_callback_buffered(&flush_cb, (void *)intptr_t(attempt + 1), "flush_scheduled_tex_requests");
}

// Detaches the base and, if release is set, gives back the reference that createTexture acquired.
// The base's id is found again from the texture's own name.
void release_paired_base_tex(BaseTexture *tex, TextureId id, bool release)
{
  if (!tex)
    return;
  BaseTexture *b = d3d::get_base_tex(tex);
  if (!b || d3d::is_base_tex_pending(b))
    return;
  const char *name = get_managed_texture_name(id);
  TextureMetaData tmd;
  String base_name;
  tmd.decode(name, &base_name);
  if (tmd.baseTex.empty())
  {
    logerr("failed to decode baseTexName for tid=%d %s", id, name ? name : "");
    return;
  }
  d3d::set_base_tex(tex, nullptr);
  {
    std::lock_guard<std::mutex> g(def_base_mutex);
    // The placeholder was never acquired through the manager, so it is detached without a release.
    if (b == def_base_tex)
      return;
  }
  TextureId bid = find_base_tex_id(tmd.baseTex.str());
  if (release && bid != BAD_TEXTUREID)
    release_managed_texture(bid);
}
} // namespace ddsx
