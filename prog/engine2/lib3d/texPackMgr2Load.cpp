// Delayed loading of texture data: per priority, one batch per pack of the queued records,
// read in file order through a read-ahead stream over coalesced ranges; also the texture load
// request ring of single DDSx files and the array texture queue.
#include <3d/vx_ddsxTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_texLoadRequests.h>
#include <3d/vx_texMetaData.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fastSeqRead.h>
#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>

#include "internal/texMgrTable.h"
#include "internal/texPackLoad.h"
#include "internal/texPackMgr2.h"

#include <algorithm>
#include <chrono>
#include <string.h>

using namespace DDSxTexturePack2;
using namespace texpack;

namespace
{
constexpr uint32_t LOAD_CH = make_log_tag('L', 'O', 'A', 'D');
constexpr unsigned ASYNC_JOB_TAG = 0x54416C64; // "TAld"

int decoded[3];
FastSeqReader *streams[3];
std::vector<FastSeqReader::Range> ranges[3];
std::atomic<int> async_jobs_prio[3];
std::atomic<int> async_jobs_mgr[64];

// One batch per priority at a time: a second caller sleeps on the condition until the first
// one leaves (or gives up after its deadline).
struct PrioGate
{
  std::mutex m;
  std::condition_variable cv;
  bool busy = false;
};
PrioGate batch_gate[3]; // performDelayedLoad
PrioGate call_gate[3];  // tex_pack2_perform_delayed_data_loading (texLoadActive)

struct StreamRelease
{
  ~StreamRelease()
  {
    for (FastSeqReader *&s : streams)
    {
      delete s;
      s = nullptr;
    }
  }
} stream_release;

void leave_gate(PrioGate &g)
{
  {
    std::lock_guard<std::mutex> l(g.m);
    g.busy = false;
  }
  g.cv.notify_all();
}

// Takes the batch gate of prio; false (after the log line of a long wait) when the other
// batch took longer than the deadline or the pack has nothing left to load.
bool enter_batch_gate(int prio, Factory &f)
{
  PrioGate &g = batch_gate[prio];
  std::unique_lock<std::mutex> l(g.m);
  if (!g.busy)
  {
    g.busy = true;
    return true;
  }
  auto start = std::chrono::steady_clock::now();
  bool warned = false;
  while (g.busy)
  {
    g.cv.wait_for(l, std::chrono::milliseconds(100));
    auto waited = std::chrono::steady_clock::now() - start;
    if (g.busy && !warned && waited >= std::chrono::milliseconds(100))
    {
      logwarn("simultaneous call to performDelayedLoad() stalled thread at least for 100 msec");
      warned = true;
    }
    if (g.busy && waited > std::chrono::seconds(100))
      return false;
    if (g.busy)
    {
      WinAutoLock ll(f.loadLock);
      if (f.pending.empty())
        return false;
    }
  }
  g.busy = true;
  return true;
}

// A record whose data cannot be read: its texture keeps its stub and nobody waits for it.
void give_up_record(Factory &f, DxpTexRecord &r)
{
  int i = int(&r - f.dir.records);
  f.states[i].ldState = PTS_LD_LOADED;
  if (r.managedId >= 0)
    texmgr::set_ld_pending(r.managedId >> 1, false);
}

bool is_texture_of_earlier(const std::vector<DxpTexRecord *> &batch, size_t upto, BaseTexture *t)
{
  for (size_t k = 0; k < upto; k++)
    if (batch[k]->texture == t)
      return true;
  return false;
}
} // namespace

namespace texpack
{
std::atomic<int> perform_calls_running{0};

int build_read_ranges(const std::vector<DxpTexRecord *> &batch, std::vector<FastSeqReader::Range> &out)
{
  out.clear();
  for (const DxpTexRecord *r : batch)
  {
    int start = r->dataOffset, end = r->dataOffset + r->dataSize;
    if (!out.empty() && int64_t(start) < int64_t(out.back().end) + READ_GAP_LIMIT)
    {
      if (end > out.back().end)
        out.back().end = end;
    }
    else
      out.push_back({start, end});
  }
  return int(out.size());
}

namespace
{
PackTexState &state_of(Factory &F, const DxpTexRecord *r) { return F.states[r - F.dir.records]; }

// The pending records of priority p and in the queued state, in file order, into batch; the
// others stay pending, and records whose texture went (or queued twice) leave the queue.
void take_batch(Factory &F, int p, std::vector<DxpTexRecord *> &batch)
{
  std::vector<DxpTexRecord *> list(F.pending.begin(), F.pending.end());
  std::stable_sort(list.begin(), list.end(),
    [](const DxpTexRecord *a, const DxpTexRecord *b) { return a->dataOffset < b->dataOffset; });
  for (size_t k = list.size(); k-- > 0;)
  {
    DxpTexRecord *r = list[k];
    bool gone = !r->texture || r->texture->getTargetQuality() < 0 || (k + 1 < list.size() && list[k + 1] == r);
    if (gone)
    {
      pendingTexCount[state_of(F, r).prio].fetch_sub(1);
      list.erase(list.begin() + k);
    }
  }
  std::vector<DxpTexRecord *> stay;
  for (DxpTexRecord *r : list)
  {
    PackTexState &s = state_of(F, r);
    if (s.prio != p || s.ldState != PTS_LD_QUEUED)
      stay.push_back(r);
    else
    {
      batch.push_back(r);
      pendingTexCount[p].fetch_sub(1);
    }
  }
  F.pending.clear();
  for (DxpTexRecord *r : stay)
    F.pending.push_back(r);
}

// Difference textures wait for a base that holds its system copy: their base is acquired and
// scheduled, and a record whose base is neither loading nor loaded (nor loaded earlier in
// this batch) goes back to the pending list.
void defer_waiting_diff_textures(Factory &F, int p, std::vector<DxpTexRecord *> &batch)
{
  for (size_t k = 0; k < batch.size();)
  {
    DxpTexRecord *r = batch[k];
    int i = int(r - F.dir.records);
    PackTexState &s = F.states[i];
    const DdsxHeader &h = F.dir.headers[i];
    BaseTexture *t = r->texture;
    BaseTexture *b = t ? d3d::get_base_tex(t) : nullptr;
    if (!(h.flags & DDSX_DIFF) || !b || s.hqPack || !(s.qualFlags & (PTS_IS_HQ_PART | PTS_HQ_NEEDED_L1)))
    {
      k++;
      continue;
    }
    TextureMetaData tmd;
    String bn;
    tmd.decode(get_managed_texture_name(r->managedId), &bn);
    TextureId bid = find_base_tex_id(tmd.baseTex.str());
    if (d3d::is_base_tex_pending(b) && bid != BAD_TEXTUREID)
    {
      BaseTexture *nb = acquire_managed_texture(bid);
      if (nb)
      {
        if (nb->getTargetQuality() < 0)
          if (TextureFactory *bf = texmgr::rec(bid >> 1).factory.load())
            bf->scheduleTexLoading(bid, 1);
        d3d::set_base_tex(t, nb);
        b = nb;
      }
      else
        release_managed_texture(bid);
    }
    if (!d3d::is_base_tex_pending(b) && !d3d::get_tex_sys_copy(b).data && b->getTargetQuality() < 0 && bid >= 0)
      if (TextureFactory *bf = texmgr::rec(bid >> 1).factory.load())
        bf->scheduleTexLoading(bid, 1);
    if (!d3d::is_base_tex_pending(b) && !d3d::get_tex_sys_copy(b).data && !is_texture_of_earlier(batch, k, b))
    {
      F.pending.push_back(r);
      pendingTexCount[p].fetch_add(1);
      batch.erase(batch.begin() + k);
      continue;
    }
    k++;
  }
}

// Opens the pack file when it is not open; false (every record of the batch given up) when
// it cannot be opened.
bool open_pack_file(File &file, std::vector<DxpTexRecord *> &batch)
{
  if (!file.fd)
  {
    file.fd = file_handle_open_read(file.path.str(), 0);
    file.fileSize = 0;
  }
  if (!file.fd)
  {
    logerr("Can't open TexPack '%s'", file.path.str());
    for (DxpTexRecord *r : batch)
      give_up_record(file, *r);
    return false;
  }
  if (!file.fileSize)
    file.fileSize = file_handle_size(file.fd);
  return true;
}

// Records outside the file (a pack cut short after its directory was read) are not read.
void drop_records_outside_file(File &file, std::vector<DxpTexRecord *> &batch)
{
  for (size_t k = batch.size(); k-- > 0;)
  {
    DxpTexRecord *r = batch[k];
    if (r->dataOffset < 0 || r->dataSize < 0 || int64_t(r->dataOffset) + r->dataSize > file.fileSize)
    {
      logerr("error loading tex %s: data at %d+%d outside the %d bytes of %s", file.dir.names[r - file.dir.records],
        r->dataOffset, r->dataSize, file.fileSize, file.path.str());
      give_up_record(file, *r);
      batch.erase(batch.begin() + k);
    }
  }
}

// After a record loaded at quality level L: when its HQ part is to come from the HQ pack,
// that part is queued; true then.
bool queue_hq_part(PackTexState &s, const char *name, int L)
{
  if (!(L >= 0 && s.hqPack && (s.qualFlags & (L <= 0 ? PTS_HQ_NEEDED_L0 : PTS_HQ_NEEDED_L1)) && s.hqIndex >= 0 &&
        s.hqIndex < s.hqPack->dir.count))
    return false;
  PackTexState &hs = s.hqPack->states[s.hqIndex];
  if (hs.ldState == PTS_LD_QUEUED)
    VX_LOG_AT(LOGLEVEL_ERR, "assert ldState!=0 failed: %s ld=%d", name, int(hs.ldState));
  hs.ldState = PTS_LD_QUEUED;
  return true;
}

// Record r of the batch read from the stream of priority p (over areas read ranges); true
// when its data was loaded. A texture nobody holds any more, or one that is not wanted at any
// quality, is skipped.
bool load_record(File &file, FastSeqReader &crd, int p, int areas, DxpTexRecord *r)
{
  int i = int(r - file.dir.records);
  PackTexState &s = file.states[i];
  const DdsxHeader &h = file.dir.headers[i];
  const char *name = file.dir.names[i];
  BaseTexture *t = r->texture;
  if (!t)
  {
    logwarn("skip loading tex %s at %p (hq=%d), all references released", name, (void *)intptr_t(r->dataOffset),
      int(h.flags & DDSX_HQ_PART));
    return false;
  }
  if (t->getTargetQuality() < 0)
  {
    if ((h.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER)) && (h.flags & DDSX_NEED_SYS_COPY) &&
        !d3d::get_tex_sys_copy(t).data && get_managed_texture_refcount(r->managedId, 1) > 0)
    {
      logmessage(LOAD_CH, "restore ql=1 to get sysMemCopy: %s", name);
      t->setTargetQuality(1);
    }
    else
      return false;
  }
  if (r->dataOffset < crd.tell())
  {
    // Overlapping records: start the stream again rather than seek back.
    crd.assignFile(file.fd, file.path.str(), file.fileSize, file.sectorSize, 32);
    crd.setRangesOfInterest(ranges[p].data(), areas);
  }
  crd.seekTo(r->dataOffset);
  decoded[p]++;
  if (s.ldState >= 128)
  {
    t->setTargetQuality(t->getCurrentQuality());
    return false;
  }
  if (!d3d::load_ddsx_tex_data(t, h, crd, s.qualFlags & PTS_QUALITY_MASK))
    logerr("error loading tex %s", name);
  if (s.ldState == PTS_LD_BLOCKED && (h.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER)))
    logmessage(LOAD_CH, "loaded lone HQ get sysMemCopy: %s", name);
  s.ldState = PTS_LD_LOADED;
  bool hq_to_come = queue_hq_part(s, name, t->getTargetQuality());
  if (r->managedId >= 0)
    set_managed_texture_ld_state(r->managedId >> 1, hq_to_come ? 0 : 1);
  if (!hq_to_come)
    ddsx::release_paired_base_tex(t, r->managedId, true);
  return true;
}

// The batch read in file order; when loading of the priority is switched off midway, the rest
// goes back to the pending list. Returns the bytes of the records loaded.
int64_t load_batch(File &file, FastSeqReader &crd, int p, int areas, const std::vector<DxpTexRecord *> &batch)
{
  int64_t bytes = 0;
  for (size_t k = 0; k < batch.size(); k++)
  {
    if (!texLoadActive[p].load())
    {
      int rest = int(batch.size() - k);
      for (size_t j = k; j < batch.size(); j++)
        file.pending.push_back(batch[j]);
      int now = pendingTexCount[p].fetch_add(rest) + rest;
      logmessage(LOAD_CH, "performDelayedLoad(%d) interrupted, pending=%d", p, now);
      break;
    }
    if (load_record(file, crd, p, areas, batch[k]))
      bytes += batch[k]->dataSize;
  }
  return bytes;
}
} // namespace

bool perform_delayed_load(Factory &F, int prio)
{
  File &file = static_cast<File &>(F);
  int p = prio & 0xFF;
  if (p > 2 || F.pending.empty())
    return false;
  if (!enter_batch_gate(p, F))
    return false;
  WinAutoLock lock(F.loadLock);
  perform_calls_running.fetch_add(1);
  int t0 = get_time_msec();
  F.processScheduledRequests();
  auto finish = [&](bool r) {
    perform_calls_running.fetch_sub(1);
    leave_gate(batch_gate[p]);
    return r;
  };
  if (F.pending.empty())
    return finish(false);

  std::vector<DxpTexRecord *> batch;
  take_batch(F, p, batch);
  defer_waiting_diff_textures(F, p, batch);
  if (batch.empty())
    return finish(false);

  if (!streams[p])
    streams[p] = new FastSeqReader;
  FastSeqReader &crd = *streams[p];
  push_fatal_context(file.path.str());
  if (!open_pack_file(file, batch))
  {
    pop_fatal_context();
    return finish(true);
  }
  drop_records_outside_file(file, batch);
  crd.assignFile(file.fd, file.path.str(), file.fileSize, file.sectorSize, 32);
  int areas = build_read_ranges(batch, ranges[p]);
  crd.setRangesOfInterest(ranges[p].data(), areas);

  int64_t bytes = load_batch(file, crd, p, areas, batch);
  crd.reset();
  F.processScheduledRequests();
  int dt = get_time_msec() - t0;
  int span = ranges[p].empty() ? 0 : ranges[p].back().end - ranges[p].front().start;
  logmessage(LOAD_CH, "(%s).performDelayedLoad(%d): %d ms (%dK of %dK range in %d areas), %dK/s", file.path.str(), p, dt,
    int(bytes / 1024), span / 1024, areas, int(dt > 0 ? bytes / dt : bytes));
  if (close_after_load)
    file.closeFile();
  pop_fatal_context();
  return finish(true);
}
} // namespace texpack

namespace texpack
{
void release_loader_streams()
{
  for (int p = 0; p < 3; p++)
  {
    delete streams[p];
    streams[p] = nullptr;
    std::vector<FastSeqReader::Range>().swap(ranges[p]);
  }
}
} // namespace texpack

namespace ddsx
{
int texLoadJobMgr = -1;

bool stop_tex_loading(int prio)
{
  if (prio < 0 || prio > 2)
    return false;
  bool was = texLoadActive[prio].exchange(0) != 0;
  leave_gate(call_gate[prio]);
  return was;
}

void load_queued_ddsx_files()
{
  // One pass over what is queued now: a request put back (its base has no system copy yet)
  // waits for the next call, so a base that gets its copy only later never spins this loop.
  for (int left = int(texLoadRequests.size()); left > 0 && texLoadRequests.size() > 0; left--)
  {
    TexLoadRequest rq = texLoadRequests.pop();
    if (!rq.tex)
      continue;
    BaseTexture *t = nullptr;
    bool acquired = false;
    if (get_managed_texture_refcount(rq.tid, -1) > 0)
    {
      t = acquire_managed_texture(rq.tid);
      acquired = true;
    }
    if (t != rq.tex)
    {
      if (rq.baseTid != BAD_TEXTUREID)
        release_managed_texture(rq.baseTid);
      if (acquired)
        release_managed_texture(rq.tid);
      continue;
    }
    BaseTexture *base = nullptr;
    if (rq.baseTid != BAD_TEXTUREID)
    {
      base = acquire_managed_texture(rq.baseTid);
      if (base && !d3d::get_tex_sys_copy(base).data && d3d::get_driver_code() != 0x42555453)
      {
        release_managed_texture(rq.baseTid);
        release_managed_texture(rq.baseTid);
        release_managed_texture(rq.tid);
        queue_tex_load_request(rq.tex, rq.fileName.str(), rq.quality, rq.baseTid);
        continue;
      }
    }
    FullFileLoadCB crd(rq.fileName.str(), DF_READ | DF_IGNORE_MISSING);
    if (crd.fileHandle)
    {
      DdsxHeader hdr;
      uint8_t *hp = reinterpret_cast<uint8_t *>(&hdr);
      int got = 0;
      while (got < int(sizeof(hdr)))
      {
        int n = crd.tryRead(hp + got, int(sizeof(hdr)) - got);
        if (n <= 0)
          break;
        got += n;
      }
      if (base)
        d3d::set_base_tex(t, base);
      if (got != int(sizeof(hdr)) || hdr.label != DDSX_MAGIC || !d3d::load_ddsx_tex_data(t, hdr, crd, rq.quality))
        logerr("failed to load DDSx contents: %s", rq.fileName.str());
      if (base)
        d3d::set_base_tex(t, nullptr);
    }
    if (rq.baseTid != BAD_TEXTUREID)
    {
      if (base)
        release_managed_texture(rq.baseTid);
      release_managed_texture(rq.baseTid);
    }
    release_managed_texture(rq.tid);
  }
}

void free_ddsx_file_queue() { init_tex_load_requests(0); }

namespace
{
class AsyncLoadPendingTexJob final : public cpujobs::IJob
{
public:
  AsyncLoadPendingTexJob(int p, int m) : prio(p), mgr(m) {}
  void doJob() override
  {
    d3d::driver_command(20);
    tex_pack2_perform_delayed_data_loading(prio);
    d3d::driver_command(21);
    if (mgr < 64)
    {
      async_jobs_mgr[mgr].fetch_sub(1);
      mgr = 64;
    }
    async_jobs_prio[prio & 0xFF].fetch_sub(1);
    prio = -1;
  }
  void releaseJob() override
  {
    if (mgr >= 0 && mgr <= 63)
      async_jobs_mgr[mgr].fetch_sub(1);
    if (prio >= 0)
      async_jobs_prio[prio & 0xFF].fetch_sub(1);
    delete this;
  }
  unsigned getJobTag() override { return ASYNC_JOB_TAG; }

private:
  int prio, mgr;
};
} // namespace

void tex_pack2_perform_delayed_data_loading_async(int prio, int job_mgr, bool prepend, int most_jobs)
{
  if (prio < 0 || (prio & 0xFF) > 2 || job_mgr < 0)
    return;
  if (job_mgr < 64)
  {
    if (async_jobs_mgr[job_mgr].load() >= most_jobs)
      return;
    async_jobs_mgr[job_mgr].fetch_add(1);
  }
  async_jobs_prio[prio & 0xFF].fetch_add(1);
  AsyncLoadPendingTexJob *job = new AsyncLoadPendingTexJob(prio, job_mgr);
  if (!cpujobs::add_job(job_mgr, job, prepend, true))
    job->releaseJob();
}
} // namespace ddsx

bool interrupt_texq_loading()
{
  int mgr = ddsx::texLoadJobMgr;
  if (mgr < 0)
    return false;
  cpujobs::remove_jobs_by_tag(mgr, ASYNC_JOB_TAG, true);
  ddsx::stop_tex_loading(0);
  if (ddsx::hqLoadPrio != 0)
    ddsx::stop_tex_loading(ddsx::hqLoadPrio);
  if (is_main_thread())
  {
    int i = 0;
    for (; i < 31 && cpujobs::is_job_manager_busy(mgr); i++)
      sleep_msec(1);
    if (cpujobs::is_job_manager_busy(mgr))
    {
      logwarn("failed to interrupt_texq_loading() from main thread");
      return false;
    }
  }
  else
    while (cpujobs::is_job_manager_busy(mgr))
      sleep_msec(1);
  cpujobs::reset_job_queue(mgr, true);
  return true;
}

bool tex_pack2_perform_delayed_data_loading(int prio)
{
  int t0 = get_time_msec();
  ddsx::load_queued_ddsx_files();
  while (process_one_array_queue_item())
    ;
  int p = prio & 0xFF;
  if (p > 2)
    return false;
  int expected = 0;
  if (!texLoadActive[p].compare_exchange_strong(expected, 1))
  {
    // Another loader of this priority runs: wait for it on the condition, then give up.
    PrioGate &g = call_gate[p];
    std::unique_lock<std::mutex> l(g.m);
    g.cv.wait(l, [&] { return texLoadActive[p].load() == 0; });
    l.unlock();
    int waited = get_time_msec() - t0;
    if (waited > 10)
      logwarn("simultaneous call to tex_pack2_perform_delayed_data_loading(%d) stalled thread for %d msec", p, waited);
    ddsx::flush_scheduled_tex_requests(0);
    return false;
  }
  if (pendingTexCount[p].load() == 0)
  {
    ddsx::stop_tex_loading(p);
    ddsx::flush_scheduled_tex_requests(0);
    return false;
  }
  decoded[p] = 0;
  bool any = false;
  {
    SpinRWLockReadAuto g(list_lock());
    for (int pass = 0; pass < 8; pass++)
    {
      for (int64_t i = 0; i < packs.size() && texLoadActive[p].load(); i++)
        if (perform_delayed_load(*packs[i]->pack, prio))
          any = true;
      if (pendingTexCount[p].load() == 0 || !texLoadActive[p].load())
        break;
    }
  }
  ddsx::stop_tex_loading(p);
  int dt = get_time_msec() - t0;
  if (dt >= 2)
  {
    if (prio == 0)
      logmessage(LOAD_CH, "%s(%d): decoded %d tex (using %d jobs) for %d msec", "tex_pack2_perform_delayed_data_loading", p,
        decoded[p], 1, dt);
    else
      logmessage(LOAD_CH, "%s(%d): decoded %d tex (serial mode) for %d msec", "tex_pack2_perform_delayed_data_loading", p,
        decoded[p], dt);
  }
  ddsx::flush_scheduled_tex_requests(0);
  return any;
}
