// Array textures whose slices are DDSx textures: pack entries (split ones with their HQ part),
// ".ddsx" files, data of another factory or empty slices. One static factory keeps a record
// per array; the driver texture is filled slice by slice, at once off the main thread or later
// through the load queue.
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_ddsxTex.h>
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_ringQueue.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_miscApi.h>

#include "internal/texMgrTable.h"
#include "internal/texPackMgr2.h"

#include <mutex>
#include <string.h>
#include <string>
#include <vector>

using namespace DDSxTexturePack2;
using namespace texpack;

namespace
{
// Builds array textures from slices of mixed origin and fills them on the calling thread or
// through a queue. addTex checks the slices against one reference header and stores them in a
// record; createTexture later allocates the driver texture from that record. On the main thread it
// queues the filling, elsewhere it calls loadSlices directly. Queue entries name a record and a
// texture id, and process_queue_item drops those that no longer match. Each record has its own
// mutex, which is not recursive, so it must be released before anything is pushed to the queue.
constexpr uint32_t LOAD_CH = make_log_tag('L', 'O', 'A', 'D');
// Records and mutexes share this limit. The vector reserves this many records up front and addTex
// refuses more, so adding a record never moves the existing ones.
constexpr int MAX_ARRAYS = 128;
constexpr uint32_t BAD_SLICE_FLAGS = 0x237800; // cube, volume, generated levels, sys copy, diff, array

// The source is told by the fields, in this order: a pack pointer, then fromFactory, then an empty
// name for an empty slice, and otherwise a file name. A pack slice has an empty name too, so pack
// must be tested before the name.
struct ArraySliceRec
{
  std::string name; // file or factory-provided slice; empty for pack and empty slices
  DxpDirectory *pack = nullptr;
  DxpDirectory *hqPack = nullptr;
  int packIndex = -1, hqIndex = -1;
  bool fromFactory = false;
  DdsxHeader hdr; // the slice's own header (for checks)
};

// A tid of -1 marks a free record, which can be taken again for another array. A quality of -1
// means not chosen yet; the first allocation or load fixes it, and it then stays until the record
// is freed or given a new texture.
struct ArrayTexRec
{
  std::vector<ArraySliceRec> slices;
  DdsxHeader header;
  int tid = -1;
  int quality = -1;
};

// The texture id is stored beside the record index because the record may be freed or reused while
// the entry waits in the queue.
struct ArrayLoadRec
{
  int recIdx = -1;
  int tid = -1;
};

bool read_header(IGenLoad &crd, DdsxHeader &h)
{
  uint8_t *p = reinterpret_cast<uint8_t *>(&h);
  int got = 0;
  // A read may return fewer bytes than asked, so reading goes on until the header is full; zero or
  // a negative result means it cannot be completed.
  while (got < int(sizeof(h)))
  {
    int n = crd.tryRead(p + got, int(sizeof(h)) - got);
    if (n <= 0)
      return false;
    got += n;
  }
  return true;
}

class DDSxArrayTextureFactory final : public TextureFactory
{
public:
  DDSxArrayTextureFactory() { recs.reserve(MAX_ARRAYS); }
  ~DDSxArrayTextureFactory() override
  {
    // The locks are taken in index order and are members beside the vector, so they outlive the
    // records cleared under them.
    for (int i = 0; i < lockCount; i++)
      locks[i].lock();
    recs.clear();
    for (int i = 0; i < lockCount; i++)
      locks[i].unlock();
    lockCount = 0;
  }

  D3dResource *createTexture(TextureId id) override;
  void releaseTexture(BaseTexture *tex, TextureId id) override
  {
    const char *n = get_managed_texture_name(id);
    logmessage(LOAD_CH, "arrTex: release %s tid=%d bt=%p", n ? n : "", id | 1, (void *)tex);
    if (tex)
    {
      // The registry lock covers only the update of the registry entry; it is released at the end
      // of this block, before the texture is destroyed.
      texmgr::RegistryAutoLock g;
      texmgr::clear_res_if_unreferenced(id >> 1, tex);
    }
    if (tex)
      tex->destroy();
  }
  void onTexRemoved(TextureId id) override
  {
    for (int i = int(recs.size()) - 1; i >= 0; i--)
    {
      std::lock_guard<std::mutex> g(locks[i]);
      // The low bit of an id does not select the record, so id 6 matches a stored 6 or 7.
      if (recs[i].tid != id && recs[i].tid != (id | 1))
        continue;
      // The record is emptied but stays in the vector, so the indices held by queue entries and by
      // the locks array keep their meaning. A zero label makes createTexture return null.
      recs[i].header.label = 0;
      recs[i].tid = -1;
      recs[i].quality = -1;
      recs[i].slices.clear();
      return;
    }
  }

  TextureId addTex(const char *name, const char *const *slice_names, int count);
  bool loadSlices(int ri, BaseTexture *tex, bool take_lock);
  // The record of texture tid, -1 when none.
  int findRec(TextureId tid);
  // The slices and header into record ri for texture tid: a new texture and record when
  // either is missing; a changed header evicts the texture, an unchanged loaded one is
  // queued to load again.
  TextureId storeRec(const char *name, TextureId tid, int ri, std::vector<ArraySliceRec> &slices, const DdsxHeader &arr);
  void addLoadQueueRec(int tid, int ri);

  std::vector<ArrayTexRec> recs;
  std::mutex locks[MAX_ARRAYS];
  // Kept equal to the number of records, so the destructor takes just the mutexes that guard one.
  int lockCount = 0;
  RingQueue<ArrayLoadRec> loadQueue;
  bool queueReady = false;
};

DDSxArrayTextureFactory array_factory;

bool process_queue_item();

class ProcessQueueJob final : public cpujobs::IJob
{
public:
  void doJob() override
  {
    d3d::driver_command(20);
    // One job drains the whole queue, including entries pushed for other jobs; a job that finds it
    // empty simply ends.
    while (process_queue_item())
      ;
    d3d::driver_command(21);
  }
  void releaseJob() override { delete this; }
  unsigned getJobTag() override { return 0x54727241; } // "ArrT"
};

void on_queue_full(void *arg)
{
  logmessage(LOAD_CH, "%s: loadQueue.size()=%d", "addLoadQueueRec",
    int(static_cast<RingQueue<ArrayLoadRec> *>(arg)->size()));
  // Handling one entry takes it off the ring and so makes room. This may lock a record and load
  // its slices, so code that pushes must not hold a record lock.
  process_queue_item();
}

void DDSxArrayTextureFactory::addLoadQueueRec(int tid, int ri)
{
  logmessage(LOAD_CH, "arrTex: addToQueue tid = %d rec = %d", tid, ri);
  // The entry goes in before the job is added, since a job that started first could find the queue
  // empty and end. Without a job manager the entry waits for process_one_array_queue_item.
  loadQueue.push({ri, tid}, &on_queue_full, &loadQueue);
  if (ddsx::texLoadJobMgr >= 0)
  {
    ProcessQueueJob *job = new ProcessQueueJob;
    // A refused job is deleted here, as its releaseJob will not run. The entry itself stays in the
    // queue.
    if (!cpujobs::add_job(ddsx::texLoadJobMgr, job, false, true))
      delete job;
  }
}

// The header a pack slice contributes (its HQ part joined when it has one).
DdsxHeader pack_slice_header(const ArraySliceRec &s)
{
  DdsxHeader base = s.pack->headers[s.packIndex];
  if (!s.hqPack)
    return base;
  DdsxHeader h = s.hqPack->headers[s.hqIndex];
  // The low four bits of qualityWord are replaced with the HQ part's own level count, so this must
  // come before the counts are added. With 2 HQ levels, 0x0125 becomes 0x0122.
  if (h.lQmip() < h.levels)
    h.qualityWord = uint16_t((h.qualityWord & 0xFFF0) | (h.levels & 15));
  // The joined header counts both parts: 2 HQ levels and 3 base levels give 5. It no longer
  // describes an HQ part alone, so that flag is dropped.
  h.levels = uint8_t(h.levels + base.levels);
  h.flags &= ~DDSX_HQ_PART;
  return h;
}

// A ".ddsx" file slice: its header, read from the file.
bool read_file_slice(const char *name, const char *sn, ArraySliceRec &s, DdsxHeader &h)
{
  FullFileLoadCB crd(sn, DF_READ | DF_IGNORE_MISSING);
  if (!crd.fileHandle)
  {
    logerr("add_managed_array_texture(%s): failed to open %s", name, sn);
    return false;
  }
  if (!read_header(crd, h) || h.label != DDSX_MAGIC)
  {
    logerr("add_managed_array_texture(%s): %s is not DDSx", name, sn);
    return false;
  }
  // Only the name is kept; loadSlices opens the file again and reads the header anew.
  s.name = sn;
  return true;
}

// The pack entry of managed texture mname whose factory is sf (with its HQ part when it has
// one) into s; its header into h. False when no loaded pack holds it.
bool find_pack_slice(TextureFactory *sf, const char *mname, ArraySliceRec &s, DdsxHeader &h)
{
  SpinRWLockReadAuto g(list_lock());
  for (TexPackEntry *e : packs)
  {
    if (static_cast<TextureFactory *>(e->pack) != sf)
      continue;
    int k = e->pack->dir.find(mname ? mname : "");
    if (k < 0)
      continue;
    // The record borrows the pack's directory instead of copying it, so the pack must stay loaded
    // for as long as slices may be read from it.
    s.pack = &e->pack->dir;
    s.packIndex = k;
    s.hqPack = nullptr;
    s.hqIndex = -1;
    const PackTexState &st = e->pack->states[k];
    // The HQ part is joined only when its index lies within the HQ pack's directory; otherwise the
    // slice uses its base entry alone.
    if (st.hqPack && st.hqIndex >= 0 && st.hqIndex < st.hqPack->dir.count)
    {
      s.hqPack = &st.hqPack->dir;
      s.hqIndex = st.hqIndex;
    }
  }
  if (s.pack)
    h = pack_slice_header(s);
  return s.pack != nullptr;
}

// A slice of a managed texture: its pack entry, or else the DDSx data its factory gives.
bool read_managed_slice(const char *name, const char *sn, ArraySliceRec &s, DdsxHeader &h)
{
  // Managed names are looked up with a '*', so "rock" becomes "rock*", while a name that already
  // holds one is used unchanged.
  std::string looked = strchr(sn, '*') ? std::string(sn) : std::string(sn) + "*";
  TextureId sid = get_managed_texture_id(looked.c_str());
  if (sid < 0)
  {
    logerr("add_managed_array_texture(%s): failed to resolve %s", name, looked.c_str());
    return false;
  }
  TextureFactory *sf = texmgr::rec(sid >> 1).factory.load();
  const char *mname = get_managed_texture_name(sid);
  // Packs come first because their slices can later be read straight from the pack file. Other
  // factories must hand over complete DDSx data, of which only the header is used here.
  if (find_pack_slice(sf, mname, s, h))
    return true;
  Tab<char> data;
  if (!sf || !sf->getTextureDDSx(sid, data))
  {
    logerr("add_managed_array_texture(%s): failed to find %s in texpacks", name, mname ? mname : looked.c_str());
    return false;
  }
  if (data.size() < int64_t(sizeof(DdsxHeader)))
  {
    logerr("add_managed_array_texture(%s): factory->getTextureDDSx() returns bad data for %s", name,
      mname ? mname : looked.c_str());
    return false;
  }
  memcpy(&h, data.data(), sizeof(h));
  s.fromFactory = true;
  // The managed name is kept rather than the data, and loadSlices asks the factory again through
  // it.
  s.name = mname ? mname : looked;
  return true;
}

// The reference header every slice must agree with: the first slice's, or the array's own
// when it is in use.
struct SliceReference
{
  DdsxHeader hdr;
  bool set = false;
  const char *name = "";
};

// Slice sn with header h: no flag an array slice cannot have, and the reference's format,
// size, HQ levels and gamma with at least its levels (the first slice becomes the reference).
bool check_slice_header(const char *name, const char *sn, const DdsxHeader &h, SliceReference &ref)
{
  // The flags are checked before the reference is set, so a slice with a forbidden flag cannot
  // become the reference.
  if (h.flags & BAD_SLICE_FLAGS)
  {
    logerr("add_managed_array_texture(%s): hdr(%s) bad flags=%08X", name, sn, h.flags);
    return false;
  }
  const DdsxHeader &r = ref.hdr;
  if (!ref.set)
  {
    ref.hdr = h;
    ref.set = true;
    ref.name = sn;
  }
  else if (h.d3dFormat != r.d3dFormat || h.w != r.w || h.h != r.h || h.hqPartLevels != r.hqPartLevels ||
           (h.flags & DDSX_GAMMA1) != (r.flags & DDSX_GAMMA1) || h.levels < r.levels)
  {
    logerr("add_managed_array_texture(%s): r.hdr(%s) {f=%08X %dx%d l=%d,%d%s} != r.hdr(%s) {f=%08X %dx%d l=%d;%d%s}", name,
      ref.name, r.d3dFormat, r.w, r.h, r.levels, r.hqPartLevels, (r.flags & DDSX_GAMMA1) ? " G1" : "", sn, h.d3dFormat, h.w,
      h.h, h.levels, h.hqPartLevels, (h.flags & DDSX_GAMMA1) ? " G1" : "");
    return false;
  }
  return true;
}

// The slices named (an empty name is an empty slice), each checked against the reference.
bool read_slices(const char *name, const char *const *slice_names, int count, std::vector<ArraySliceRec> &slices,
  SliceReference &ref)
{
  for (int j = 0; j < count; j++)
  {
    const char *sn = slice_names[j];
    // The slice keeps its default record, which loadSlices treats as empty and fills with zeros.
    if (!sn || !*sn)
      continue;
    ArraySliceRec &s = slices[j];
    DdsxHeader h;
    // A '*' marks a managed texture even if the name contains ".ddsx"; a name with neither is
    // looked up as a managed texture as well.
    bool file = !strchr(sn, '*') && strstr(sn, ".ddsx");
    if (!(file ? read_file_slice(name, sn, s, h) : read_managed_slice(name, sn, s, h)))
      return false;
    if (!check_slice_header(name, sn, h, ref))
      return false;
    s.hdr = h;
  }
  return true;
}

int DDSxArrayTextureFactory::findRec(TextureId tid)
{
  for (int i = 0; i < int(recs.size()); i++)
  {
    std::lock_guard<std::mutex> g(locks[i]);
    // An even id also matches its odd form. Searching for -1 finds a freed record, which lets a
    // new array reuse its place.
    if (recs[i].tid == tid || (tid >= 0 && recs[i].tid == (tid | 1)))
      return i;
  }
  return -1;
}

TextureId DDSxArrayTextureFactory::storeRec(const char *name, TextureId tid, int ri, std::vector<ArraySliceRec> &slices,
  const DdsxHeader &arr)
{
  if (tid < 0 || ri < 0)
  {
    // The id is registered before a record is added, so a failure here leaves the records
    // unchanged.
    tid = add_managed_texture(name, this, 1);
    if (tid == BAD_TEXTUREID)
    {
      logerr("add_managed_array_texture(%s): failed to add texture ID", name);
      return BAD_TEXTUREID;
    }
    if (ri < 0)
    {
      recs.emplace_back();
      lockCount = int(recs.size());
      ri = int(recs.size()) - 1;
    }
    std::lock_guard<std::mutex> g(locks[ri]);
    recs[ri].slices = std::move(slices);
    recs[ri].header = arr;
    recs[ri].tid = tid;
    // A reused record must not pass on the quality chosen for its former texture.
    recs[ri].quality = -1;
    return tid;
  }
  bool reload = false;
  {
    std::unique_lock<std::mutex> g(locks[ri]);
    // The headers are compared byte by byte, which works because addTex builds them the same way
    // and zeroes both size fields. Slices are reloaded only when a driver texture exists;
    // otherwise createTexture will load them.
    if (memcmp(&recs[ri].header, &arr, sizeof(arr)) == 0)
      reload = arr.label && texmgr::get_res(tid >> 1);
    else
    {
      logmessage(LOAD_CH, "arrTex: discard unused ridx = %d tid = %d", ri, tid);
      // Eviction can call back into this factory, where onTexRemoved takes the same mutex, so the
      // lock is given up around it.
      g.unlock();
      evict_managed_texture(tid);
      g.lock();
    }
    // All three fields are written again, as the eviction above may have cleared them.
    recs[ri].slices = std::move(slices);
    recs[ri].header = arr;
    recs[ri].tid = tid;
  }
  // The push waits until the record lock is gone, because a full queue may process an entry for
  // this very record on the spot.
  if (reload)
    addLoadQueueRec(tid, ri);
  return tid;
}

TextureId DDSxArrayTextureFactory::addTex(const char *name, const char *const *slice_names, int count)
{
  // The ring is set up on first use, and again after release_array_queue has dropped it.
  if (!queueReady)
  {
    loadQueue.reset(128);
    queueReady = true;
  }
  if (!name || !*name || count < 0 || (count > 0 && !slice_names))
  {
    logerr("add_managed_array_texture(%s): bad arguments", name ? name : "");
    return BAD_TEXTUREID;
  }
  TextureId tid = get_managed_texture_id(name);
  int ri = findRec(tid);
  if (ri < 0 && int(recs.size()) >= MAX_ARRAYS)
  {
    logerr("add_managed_array_texture(%s): too many tex used %d", name, int(recs.size()));
    return BAD_TEXTUREID;
  }
  logmessage(LOAD_CH, "arrTex: addTex(%s, %d) -> tid=%d r_idx=%d rc=%d (rec.count=%d total=%d)", name, count, tid, ri,
    get_managed_texture_refcount(tid, -1), int(recs.size()), MAX_ARRAYS);
  for (int j = 0; j < count; j++)
    if (slice_names[j] && *slice_names[j])
      logmessage(LOAD_CH, "  [%d] %s", j, slice_names[j]);
  int rc = tid >= 0 ? get_managed_texture_refcount(tid, -1) : 0;
  // The name is already registered but no array record belongs to it, so it is some other kind of
  // texture and is left alone.
  if (tid >= 0 && (ri < 0 || recs[ri].tid < 0))
  {
    logerr("add_managed_array_texture(%s): trying to replace existing non-array-tex texID=%d", name, tid);
    return BAD_TEXTUREID;
  }
  // The existing texture was allocated for a fixed number of slices, so an array in use cannot
  // change its count. With no references the count may differ, and storeRec then evicts the old
  // texture.
  if (ri >= 0 && tid >= 0 && rc >= 1 && count != int(recs[ri].slices.size()))
  {
    logerr("add_managed_array_texture(%s): trying to replace existing array texID with refcount=%d (%d slices -> %d slices",
      name, rc, int(recs[ri].slices.size()), count);
    return BAD_TEXTUREID;
  }
  // An array in use keeps its header: the new slices must agree with it.
  SliceReference ref;
  memset(&ref.hdr, 0, sizeof(ref.hdr));
  if (ri >= 0 && tid >= 0 && rc >= 1)
  {
    std::lock_guard<std::mutex> g(locks[ri]);
    if (recs[ri].header.label)
    {
      ref.hdr = recs[ri].header;
      ref.set = true;
    }
  }
  std::vector<ArraySliceRec> slices(count);
  // The slices are read into a local vector, so a bad slice leaves an existing array as it was.
  if (!read_slices(name, slice_names, count, slices, ref))
    return BAD_TEXTUREID;

  DdsxHeader arr;
  memset(&arr, 0, sizeof(arr));
  // With no reference, because the named slices are all empty and no header was kept, the header
  // stays zero; its label of 0 makes createTexture return null.
  if (ref.set)
    arr = ref.hdr;
  arr.flags |= DDSX_ARRAY;
  // The depth holds the slice count, so an array of 4 slices gets depth 4.
  arr.depth = uint16_t(count);
  arr.memSz = arr.packedSz = 0;
  return storeRec(name, tid, ri, slices, arr);
}

D3dResource *DDSxArrayTextureFactory::createTexture(TextureId id)
{
  int t = id | 1;
  const char *name = get_managed_texture_name(id);
  if (!name)
    name = "";
  logmessage(LOAD_CH, "arrTex: create %s tid=%d", name, t);
  // The quality is asked for before a record lock is taken, so the caps mutex is not locked inside
  // it here.
  int q = ddsx::get_capped_tex_quality(t);
  for (int i = 0; i < int(recs.size()); i++)
  {
    std::unique_lock<std::mutex> g(locks[i]);
    ArrayTexRec &r = recs[i];
    if (r.tid != t)
      continue;
    if (!r.header.label)
      return nullptr;
    if (r.quality < 0)
      r.quality = q;
    BaseTexture *tex = d3d::alloc_ddsx_tex(r.header, 0x400, r.quality, 0, name, nullptr, -1);
    logmessage(LOAD_CH, "arrTex: %s allocated bt=%p %dx%d, %d slices, is_main_thread()=%d reci=%d", name, (void *)tex,
      r.header.w, r.header.h, r.header.depth, int(is_main_thread()), i);
    if (!tex)
    {
      logerr("add_managed_array_texture(%s): d3d::alloc_ddsx_tex() failed", name);
      return nullptr;
    }
    // loadSlices addresses the texture by slice, so a resource that is not an array texture is
    // destroyed rather than filled.
    if (tex->restype() != RES3D_ARRTEX)
    {
      logerr("add_managed_array_texture(%s): d3d::alloc_ddsx_tex() returned restype=%d instead of %d", name, tex->restype(),
        int(RES3D_ARRTEX));
      tex->destroy();
      return nullptr;
    }
    if (is_main_thread())
    {
      // Not loaded until the queue has filled its slices.
      texmgr::set_ld_pending(t >> 1, true);
      // addLoadQueueRec may process an entry at once and lock this record, so the lock must be
      // released first.
      g.unlock();
      addLoadQueueRec(t, i);
    }
    else if (!loadSlices(i, tex, false))
    {
      tex->destroy();
      return nullptr;
    }
    return tex;
  }
  logerr("add_managed_array_texture(%s): internal error 1", name);
  return nullptr;
}

// Reads one slice from a stream positioned at its level data.
bool load_slice(BaseTexture *tex, int i, const DdsxHeader &h, IGenLoad &crd, int quality)
{
  return tex->loadDDSxSlice(i, h, crd, quality);
}

// The pack entry's data stream: its file opened and positioned at the entry, when the entry
// lies inside the file.
bool open_entry(FullFileLoadCB &crd, DxpDirectory *d, int k)
{
  File *f = d->owner;
  if (!crd.open(f->path.str(), DF_READ | DF_IGNORE_MISSING))
    return false;
  const DxpTexRecord &r = d->records[k];
  int64_t len = df_length(crd.fileHandle);
  // The sum is made in 64 bits, so an offset of 2000000000 with a size of 300000000 is compared
  // correctly with the file length instead of overflowing.
  return r.dataOffset >= 0 && int64_t(r.dataOffset) + r.dataSize <= len && df_seek_to(crd.fileHandle, r.dataOffset) == 0;
}

// Fills the slices in two passes, base data for the whole array and then the HQ parts, so the
// array has its lower levels before the larger ones are read. It stops at the first failure and
// leaves what is already loaded in place. With take_lock false the caller must hold the record's
// lock.
bool DDSxArrayTextureFactory::loadSlices(int ri, BaseTexture *tex, bool take_lock)
{
  std::unique_lock<std::mutex> g(locks[ri], std::defer_lock);
  if (take_lock)
    g.lock();
  ArrayTexRec &r = recs[ri];
  if (r.quality < 0)
    r.quality = ddsx::get_capped_tex_quality(r.tid);
  const char *name = get_managed_texture_name(r.tid);
  if (!name)
    name = "";
  logmessage(LOAD_CH, "arrTex: %s %p.load %d slices (rec[%d].tid=%d)", name, (void *)tex, int(r.slices.size()), ri, r.tid);
  tex->setTargetQuality(1);
  std::vector<char> zeros;
  for (int i = 0; i < int(r.slices.size()); i++)
  {
    ArraySliceRec &s = r.slices[i];
    if (s.pack)
    {
      File *f = s.pack->owner;
      logmessage(LOAD_CH, "arrTex: %s %p.load[%d]: BQ %s, ofs=0x%X", name, (void *)tex, i, f->path.str(),
        s.pack->records[s.packIndex].dataOffset);
      FullFileLoadCB crd;
      // The entry's own header is passed, not the joined one in s.hdr, because the base and HQ
      // data are separate streams with their own level counts.
      if (!open_entry(crd, s.pack, s.packIndex) || !load_slice(tex, i, s.pack->headers[s.packIndex], crd, r.quality))
      {
        logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d.bq) failed", name, i);
        return false;
      }
    }
    else if (s.fromFactory)
    {
      // The id and factory are resolved again, since the texture may have been removed or given
      // another factory after addTex ran.
      TextureId sid = get_managed_texture_id(s.name.c_str());
      logmessage(LOAD_CH, "arrTex: %s %p.load[%d]: factory(%s)=%d", name, (void *)tex, i, s.name.c_str(), sid);
      TextureFactory *sf = sid >= 0 ? texmgr::rec(sid >> 1).factory.load() : nullptr;
      Tab<char> data;
      if (!sf || !sf->getTextureDDSx(sid, data) || data.size() < int64_t(sizeof(DdsxHeader)))
      {
        logerr("add_managed_array_texture(%s): getTextureDDSx(%d) failed", name, i);
        return false;
      }
      InPlaceMemLoadCB crd(data.data(), int(data.size()));
      DdsxHeader h;
      // Reading the header also moves the stream to the level data that load_slice expects.
      if (!read_header(crd, h) || !load_slice(tex, i, h, crd, r.quality))
      {
        logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, i);
        return false;
      }
    }
    else if (s.name.empty())
    {
      logmessage(LOAD_CH, "arrTex: %s %p.load[%d]: empty slice", name, (void *)tex, i);
      DdsxHeader h = r.header;
      // The mask clears the top three bits and bit 21, which is among BAD_SLICE_FLAGS. With a
      // depth of 1, the header then describes one slice instead of the array.
      h.flags &= 0x1FDFFFFFu;
      h.depth = 1;
      uint64_t sz = 0;
      for (int l = 0; l < h.levels; l++)
        sz += h.getLevelSize(l);
      // The level sizes are summed in 64 bits and limited to 256 MiB, so the total fits the 32-bit
      // memSz and the int given to the stream.
      if (sz > 0x10000000u)
      {
        logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, i);
        return false;
      }
      h.memSz = uint32_t(sz);
      // Empty slices share the array's header and so need the same size; the buffer is filled for
      // the first one and reused for the others.
      if (zeros.size() < sz)
        zeros.assign(sz, 0);
      InPlaceMemLoadCB crd(zeros.data(), int(sz));
      if (!load_slice(tex, i, h, crd, r.quality))
      {
        logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, i);
        return false;
      }
    }
    else
    {
      logmessage(LOAD_CH, "arrTex: %s %p.load[%d]: %s", name, (void *)tex, i, s.name.c_str());
      FullFileLoadCB crd(s.name.c_str(), DF_READ | DF_IGNORE_MISSING);
      DdsxHeader h;
      if (!crd.fileHandle || !read_header(crd, h) || !load_slice(tex, i, h, crd, r.quality))
      {
        logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d) failed", name, i);
        return false;
      }
    }
  }
  // The state is 0 once the base pass is complete and becomes 1 after the HQ pass. An array with
  // no slices has nothing to wait for and goes straight to 1.
  if (r.tid >= 0)
    set_managed_texture_ld_state(r.tid >> 1, r.slices.empty() ? 1 : 0);
  if (r.slices.empty())
    return true;
  for (int i = 0; i < int(r.slices.size()); i++)
  {
    ArraySliceRec &s = r.slices[i];
    // Slices without an HQ part are complete after the first pass; if none has one, this loop does
    // nothing and the final state follows directly.
    if (!s.pack || !s.hqPack)
      continue;
    File *f = s.hqPack->owner;
    logmessage(LOAD_CH, "arrTex: %s %p.load[%d]: HQ %s, ofs=0x%X", name, (void *)tex, i, f->path.str(),
      s.hqPack->records[s.hqIndex].dataOffset);
    FullFileLoadCB crd;
    if (!open_entry(crd, s.hqPack, s.hqIndex) || !load_slice(tex, i, s.hqPack->headers[s.hqIndex], crd, r.quality))
    {
      logerr("add_managed_array_texture(%s): loadDDSxToSlice(%d.hq) failed", name, i);
      return false;
    }
  }
  if (r.tid >= 0)
    set_managed_texture_ld_state(r.tid >> 1, 1);
  return true;
}

// The result tells whether to go on draining, not whether a load succeeded: stale and failed
// entries also give true.
bool process_queue_item()
{
  DDSxArrayTextureFactory &f = array_factory;
  if (!f.queueReady || f.loadQueue.size() == 0)
    return false;
  ArrayLoadRec e = f.loadQueue.pop();
  // An entry with both fields at -1, the default ArrayLoadRec, counts as no entry and ends the
  // drain.
  if (e.tid == -1)
    return e.recIdx != -1;
  if (e.recIdx < 0 || e.recIdx >= int(f.recs.size()))
    return true;
  int rec_tid;
  D3dResource *res = texmgr::get_res(e.tid >> 1);
  {
    // The lock covers only this look at the record and is gone before loadSlices takes it again.
    std::lock_guard<std::mutex> g(f.locks[e.recIdx]);
    rec_tid = f.recs[e.recIdx].tid;
    logmessage(LOAD_CH, "arrTex: process_one_queue_item r.tid=%d r.recIdx=%d rec[r.recIdx].tid=%d d3dRes=%p", e.tid,
      e.recIdx, rec_tid, (void *)res);
  }
  // The entry is stale when the record now belongs to another texture or the driver texture no
  // longer exists; it is then dropped.
  if (rec_tid == e.tid && res)
  {
    // The reference is held while the slices load, and it is released below even when the acquire
    // gave null.
    if (BaseTexture *t = acquire_managed_texture(e.tid))
      if (!f.loadSlices(e.recIdx, t, true))
        texmgr::set_ld_pending(e.tid >> 1, false); // nothing waits for slices that cannot come
    release_managed_texture(e.tid);
  }
  return true;
}
} // namespace

namespace texpack
{
bool process_one_array_queue_item() { return process_queue_item(); }

void release_array_queue()
{
  array_factory.loadQueue.reset(0);
  // With the flag down process_queue_item returns at once, and the next addTex sets up the ring
  // again.
  array_factory.queueReady = false;
}

void reload_array_textures()
{
  DDSxArrayTextureFactory &f = array_factory;
  for (int i = 0; i < int(f.recs.size()); i++)
  {
    int tid;
    {
      // The id is copied under the lock, which is released before loadSlices locks the same
      // record.
      std::lock_guard<std::mutex> g(f.locks[i]);
      tid = f.recs[i].tid;
    }
    // Freed records and arrays without references are skipped; the rest are filled on the calling
    // thread, not through the queue.
    if (tid < 0 || get_managed_texture_refcount(tid, -1) <= 0)
      continue;
    const char *n = get_managed_texture_name(tid);
    logmessage(LOAD_CH, "reloading array tex: %s", n ? n : "");
    BaseTexture *t = acquire_managed_texture(tid);
    if (t && !f.loadSlices(i, t, true))
      logerr("failed to reload array tex: %s", n ? n : "");
    release_managed_texture(tid);
  }
}
} // namespace texpack

TextureId add_managed_array_texture(const char *name, const char *const *slice_names, int count)
{
  return array_factory.addTex(name, slice_names, count);
}

namespace ddsx
{
void reload_active_textures(int prio)
{
  interrupt_texq_loading();
  {
    // The pack list is locked only while its textures are requeued; the block ends before the
    // arrays are reloaded, so their file reads do not hold it.
    SpinRWLockReadAuto g(list_lock());
    for (TexPackEntry *e : packs)
      e->pack->requeueLoadedTextures(prio);
    flush_scheduled_tex_requests(0);
  }
  reload_array_textures();
}
} // namespace ddsx
