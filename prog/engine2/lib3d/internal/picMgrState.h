#pragma once
// The picture manager's state: the record table, atlas data, load jobs and the helpers the
// picMgr*.cpp files share. Every field is guarded by the manager's lock unless said otherwise.
#include <3d/vx_guillotinePacker.h>
#include <3d/vx_picMgr.h>
#include <ioSys/vx_dataBlock.h>
#include <memory/vx_fixedBlockPool.h>
#include <osApiWrappers/vx_cpuJobs.h>
#include <osApiWrappers/vx_critSec.h>
#include <util/vx_loadError.h>
#include <util/vx_nameIdTables.h>

#include <atomic>
#include <stdint.h>
#include <string>
#include <unordered_map>
#include <vector>

namespace PictureManager
{
inline constexpr int16_t PIC_READY = 0;
inline constexpr int16_t PIC_PENDING = 0x7FFE;
inline constexpr int16_t PIC_NEEDS_LOAD = 0x7FFF;
inline constexpr int MAX_RECORDS = 65536;
inline constexpr int MAX_ATLAS_PICS = 0x3FFF;    // indices 0..16382; 0x3FFF means "not valid"
inline constexpr unsigned JOB_TAG = 0x4D434950u; // "PICM", first letter in the low byte
inline constexpr int RECENT_FRAMES = 3;

// Shrink suffix bits ("@@hs", "@@vs", "@@ss").
inline constexpr int SHRINK_H = 1, SHRINK_V = 2;

struct AtlasPic
{
  Point2 uv0, uv1;
  uint16_t w = 0, h = 0;
  uint16_t x = 0, y = 0;
  uint16_t srcX = 0, srcY = 0;
  int16_t state = PIC_NEEDS_LOAD;
  uint16_t allocW = 0;
  uint32_t lastUsedFrame = 0;
  uint32_t hash = 0; // 0: no picture
};

// The dynamic atlas's texture, owned with its managed name.
struct AtlasTexHolder
{
  BaseTexture *tex = nullptr;
  TextureId id = BAD_TEXTUREID;
  void set(BaseTexture *t, const char *managed_name);
  void release();
};

struct AtlasData;
typedef void (*pic_placed_cb_t)(void *arg, BaseTexture *tex, AtlasPic &pic, int margin);

struct AtlasData
{
  AtlasTexHolder holder;
  pic_placed_cb_t onPicPlaced = nullptr;
  void *onPicPlacedArg = nullptr;
  std::unordered_map<uint32_t, int> picIndex;
  std::vector<AtlasPic> pics;
  int w = 1, h = 1;
  float invW = 1.f, invH = 1.f;
  GuillotinePacker packer;
  int margin = 1, offset = 0, align = 2;
  DataBlock desc;
  std::vector<int> picNameIds;
  std::string picSrcFolder;
  std::vector<uint32_t> missingHashes; // sorted
  bool dynamic = false, premulAlpha = true, lazyAlloc = false;
  int fmtIdx = 3;
  uint32_t texFmt = 0;
  int maxPicW = 4096, maxPicH = 4096;

  int findPic(uint32_t hash) const
  {
    auto it = picIndex.find(hash);
    return it == picIndex.end() ? -1 : it->second;
  }
  // True when newly inserted.
  bool addMissing(uint32_t hash);
  void setUv(AtlasPic &p) const
  {
    p.uv0 = Point2(p.x * invW, p.y * invH);
    p.uv1 = Point2((p.x + p.w) * invW, (p.y + p.h) * invH);
  }
  Point2 readySize(const AtlasPic &p) const { return Point2((p.uv1.x - p.uv0.x) * w, (p.uv1.y - p.uv0.y) * h); }
  int appendPic(); // -1 when the atlas is full
};

struct TexRec
{
  TextureId texId = BAD_TEXTUREID;
  int32_t nameIdFlags = 0; // bits 0-23 the name id (signed), bit 24 texture registered by the manager
  std::atomic<int> refCount{-1};
  AtlasData *ad = nullptr;
  float sz[2] = {0, 0};

  static constexpr int32_t OWN_TEX = 1 << 24;
  int nameId() const { return int32_t(uint32_t(nameIdFlags) << 8) >> 8; }
  bool ownTex() const { return nameIdFlags & OWN_TEX; }
};

class AsyncPicLoadJob : public cpujobs::IJob
{
public:
  ~AsyncPicLoadJob() override;
  void doJob() override;
  void releaseJob() override;
  unsigned getJobTag() override { return JOB_TAG; }

  char *name = nullptr; // plain texture name, or the atlas picture's source path
  async_load_done_cb_t cb = nullptr;
  void *cbArg = nullptr;
  Point2 *uv0 = nullptr, *uv1 = nullptr, *size = nullptr;
  Point2 ownUv0, ownUv1, ownSize;
  PictureId pid = BAD_PICTUREID;
  TextureId texId = BAD_TEXTUREID;
  bool premulAlpha = false;
  bool done = false;
  int kind = 0; // 0 atlas picture, 1 plain texture
  bool lazyAlloc = false;
  int shrink = 0; // SHRINK_* of the requested name
  int status = 100;
  bool finished = false;
};

struct PictureRenderContext
{
  PicFactory *factory = nullptr;
  BaseTexture *tex = nullptr;
  int x = 0, y = 0, w = 0, h = 0;
  DataBlock blk;
  PictureId pid = BAD_PICTUREID;
  uint32_t retryFrame = 0;
};

struct Manager
{
  bool inited = false;
  std::atomic<bool> active{false}; // read without the lock
  CriticalSection *cs = nullptr;
  SortedNameIdTable names;
  std::vector<TexRec *> recs;
  FixedBlockPool recPool{sizeof(TexRec), 64};
  std::unordered_map<int, int> recIndex;
  std::vector<int> missingTex; // sorted name ids
  TextureId stubTexId = BAD_TEXTUREID;
  int jobMgr = -1;
  bool ownJobMgr = false;
  int debugAsyncSleep = -1;
  bool fatalOnPicLoadFailed = false, searchBlkBeforeTaBin = false, dynAtlasLazyAllocDef = false;
  std::atomic<int> pendingLoads{0};
  // Jobs created and not yet through their finish: shut-down waits for these, so no job
  // still touches the manager after it is gone.
  std::atomic<int> liveJobs{0};
  std::vector<PicFactory *> factories;
  BaseTexture *stripV[3] = {}, *stripH[3] = {};
  LoadError lastLoadError; // the last failure of an atlas or picture load
};
extern Manager mgr;

// Keeps e as the last load error (under the lock; nothing before init).
void keep_load_error(const LoadError &e);
// A failure of an atlas description or picture load as a LoadError (its log line is written by
// the caller, as before): kept as the last load error and copied to err when given. False.
template <typename... A>
bool load_failed(LoadError *err, int code, const char *fmt, const A &...a)
{
  LoadError e;
  e.set(code, fmt, a...);
  keep_load_error(e);
  if (err)
    *err = e;
  return false;
}

// The lock left completely (the owner's whole depth) for the scope, then taken back.
class LockLeft
{
public:
  LockLeft() : depth(full_leave_critical_section(mgr.cs)) {}
  ~LockLeft() { reenter_critical_section(mgr.cs, depth); }
  LockLeft(const LockLeft &) = delete;
  LockLeft &operator=(const LockLeft &) = delete;

private:
  int depth;
};

uint32_t frame_now();
// The record of a picture id, or null.
TexRec *rec_of(PictureId pid);
int find_tex_rec(int name_id, bool add);
void free_tex_rec(TexRec *r);
const char *rec_name(const TexRec *r);
// One reference (count + 1 and one texture acquire with the lock left, or + 1.0 on the
// pending float when the record has no texture yet); and its reverse.
void rec_add_ref(TexRec *r);
void rec_drop_ref(TexRec *r);
// Name normalisation shared by registration and lookup.
void normalize_name(std::string &s);
uint32_t fnv1_hash(const char *s);
// The picture part's shrink bits (SHRINK_*), and the part without its suffix.
int shrink_suffix(const char *pic, std::string &without);
// The key hash of atlas (normalised) "#" picture (as requested, or as a description wrote it).
uint32_t pic_key_hash(const char *atlas_norm, const char *pic);

// Atlas descriptions.
// err (when given) gets why the description was refused or, for a ".ta.bin" file whose magic is
// wrong (an empty description, which init_atlas then refuses), why it is empty.
bool read_atlas_desc(const char *name, DataBlock &blk, String &tex_name, LoadError *err = nullptr);
bool init_atlas(TexRec *r);
void init_atlas_space(AtlasData &ad, int w, int h, int reserve, int margin, const char *name, uint32_t flags);
AtlasPic *add_atlas_pic(AtlasData &ad, uint32_t hash, int x, int y, int w, int h, bool pending, int *index = nullptr);
void destroy_strips();
// Screen scaling of a dynamic atlas (refHRes): size and maximum picture size.
void scale_atlas_for_screen(int &w, int &h, int &mw, int &mh, int ref_h, int screen_h, bool allow_np2);

// Dynamic atlas space.
AtlasPic *alloc_atlas_pic(AtlasData &ad, int x0, int y0, int x1, int y1, uint32_t hash, int k);
bool request_pic_reload(PictureId pid, AtlasPic &pic);
void clear_atlas_vstrip(AtlasData &ad, BaseTexture *t, int x, int y, int hgt, int wid, int f);
void clear_atlas_hstrip(AtlasData &ad, BaseTexture *t, int x, int y, int wid, int hgt, int f);
void clear_pic_margins(void *arg, BaseTexture *tex, AtlasPic &pic, int margin);
void clear_placed_margins(AtlasData &ad, BaseTexture *t, const AtlasPic &pic);
void rearrange_atlas(AtlasData &ad, PackRect &r, int w, int h);

// Load jobs.
AsyncPicLoadJob *create_load_job(const char *name, async_load_done_cb_t cb, void *arg, Point2 *uv0, Point2 *uv1,
  Point2 *size, PictureId pid, bool premul, int kind);
// Runs a job on the calling thread with the lock left; returns its texture id and deletes it.
TextureId run_job_inline(AsyncPicLoadJob *job);
// Adds a job to the manager's job manager with the lock left: the job manager's lock is never
// taken under the manager's (the job manager releases removed jobs, which take the manager's
// lock, under its own). False when it was not added.
bool queue_load_job(AsyncPicLoadJob *job);
void make_pic_src_path(std::string &out, const AtlasData &ad, const char *pic);
void remove_queued_jobs();
void register_static_factories();
void unregister_static_factories();
} // namespace PictureManager
