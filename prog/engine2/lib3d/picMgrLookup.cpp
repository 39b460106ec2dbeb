// Picture lookup by name: plain textures and atlas pictures, their keys and hashes, the
// source paths of dynamic atlas pictures, and the start of their loads.
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <util/vx_fileName.h>

#include "internal/picMgrState.h"

#include <algorithm>
#include <string.h>

namespace PictureManager
{
void normalize_name(std::string &s)
{
  s.push_back('\0');
  simplify_file_name(s.data());
  s.resize(strlen(s.c_str()));
}

uint32_t fnv1_hash(const char *s)
{
  uint32_t h = 0x811C9DC5u;
  for (; *s; s++)
    h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*s)));
  return h;
}

int shrink_suffix(const char *pic, std::string &without)
{
  const char *at = strstr(pic, "@@");
  if (at && (at[2] == 'h' || at[2] == 'v' || at[2] == 's') && at[3] == 's')
  {
    without.assign(pic, at - pic);
    without.append(at + 4);
    return at[2] == 'h' ? SHRINK_H : at[2] == 'v' ? SHRINK_V : SHRINK_H | SHRINK_V;
  }
  without = pic;
  return 0;
}

// One form for the key of a registered (static) picture and of a requested one, so a
// description's mixed-case names are found. The shrink suffix stays: a shrunk picture has
// texture coordinates of its own.
uint32_t pic_key_hash(const char *atlas_norm, const char *pic)
{
  // Hashed in three runs: the key is never built as one string.
  uint32_t h = 0x811C9DC5u;
  auto add = [&h](const char *s) {
    for (; *s; s++)
      h = (h * 16777619u) ^ uint32_t(int32_t(int8_t(*s)));
  };
  add(atlas_norm);
  add("#");
  char buf[256];
  size_t n = strlen(pic);
  if (n < sizeof(buf))
  {
    memcpy(buf, pic, n + 1);
    simplify_file_name(buf);
    add(str_to_lower(buf));
  }
  else
  {
    std::string p = pic;
    normalize_name(p);
    add(str_to_lower(p.data()));
  }
  return h;
}

void make_pic_src_path(std::string &out, const AtlasData &ad, const char *pic)
{
  const char *ext = get_file_ext(pic);
  if (!strncmp(pic, "http:", 5) || !strncmp(pic, "https:", 6) ||
      (!strncmp(pic, "render", 6) && ext && !strcmp(ext, ".render")))
    out = pic;
  else
    out = ad.picSrcFolder + pic;
}

static bool in_missing_tex(int n) { return std::binary_search(mgr.missingTex.begin(), mgr.missingTex.end(), n); }

// Outputs of a queued request: what the job shows until its callback. The job reports through
// its own pairs, since the requester's variables may be gone by then.
static void detach_outputs(AsyncPicLoadJob *job, Point2 *uv0, Point2 *uv1, Point2 *size)
{
  if (uv0)
    *uv0 = Point2(0, 0);
  if (uv1)
    *uv1 = Point2(0, 0);
  if (size)
    *size = Point2(1, 1);
  job->uv0 = &job->ownUv0, job->uv1 = &job->ownUv1, job->size = &job->ownSize;
  *job->uv0 = *job->uv1 = Point2(0, 0);
  *job->size = Point2(1, 1);
}

// A job that could not be queued runs inline and reports to the requester's variables again.
static void reattach_outputs(AsyncPicLoadJob *job, Point2 *uv0, Point2 *uv1, Point2 *size)
{
  job->uv0 = uv0 ? uv0 : &job->ownUv0, job->uv1 = uv1 ? uv1 : &job->ownUv1, job->size = size ? size : &job->ownSize;
}

static void hand_out_stub(PictureId &pid, TextureId &tid)
{
  pid = BAD_PICTUREID;
  tid = mgr.stubTexId;
  LockLeft left;
  acquire_managed_texture(mgr.stubTexId);
}

// A plain picture (a whole texture) by its normalised name: served at once when its record
// is loaded, else loaded by a job, queued when a callback waits for it (the stub is handed out
// meanwhile and the answer is false) or run inline with the lock released.
static bool get_plain_picture(WinAutoLock &lock, const char *s, PictureId &pid, TextureId &tid, Point2 *uv0, Point2 *uv1,
  Point2 *size, async_load_done_cb_t cb, void *cb_arg)
{
  std::string norm = s;
  normalize_name(norm);
  int n = mgr.names.addNameId(norm.c_str());
  if (in_missing_tex(n))
    return cb != nullptr;
  int i = find_tex_rec(n, true);
  if (i < 0)
    return cb != nullptr;
  TexRec *r = mgr.recs[i];
  if (r->ad)
  {
    logerr("PM: cannot get atlas '%s' as picture '%s'", rec_name(r), s);
    return cb != nullptr;
  }
  pid = i;
  tid = r->texId;
  if (r->refCount.load() == -1)
    r->refCount.store(1);
  else if (r->texId != BAD_TEXTUREID || r->sz[1] > 0)
  {
    rec_add_ref(r);
    if (uv0)
      *uv0 = Point2(0, 0);
    if (uv1)
      *uv1 = Point2(1, 1);
    if (size)
      *size = Point2(r->sz[0], r->sz[1]);
    return true;
  }
  const char *rn = rec_name(r);
  TextureId t = get_managed_texture_id(rn);
  if (t == BAD_TEXTUREID)
    t = add_managed_texture(rn);
  bool held = false;
  if (t != BAD_TEXTUREID && get_managed_texture_refcount(t) > 0)
  {
    // In use elsewhere, so loaded or loading: served at once.
    LockLeft left;
    acquire_managed_texture(t);
    held = true;
    cb = nullptr;
  }
  AsyncPicLoadJob *job = create_load_job(s, cb, cb_arg, uv0, uv1, size, i, false, 1);
  if (cb && mgr.jobMgr >= 0 && r->texId == BAD_TEXTUREID)
  {
    detach_outputs(job, uv0, uv1, size);
    if (queue_load_job(job))
    {
      hand_out_stub(pid, tid);
      return false;
    }
    reattach_outputs(job, uv0, uv1, size);
  }
  lock.unlockFinal();
  tid = run_job_inline(job);
  if (held)
    release_managed_texture(t);
  return true;
}

// Picture k of atlas record i when it is placed and ready: its id, texture and rectangle.
static bool serve_ready_atlas_pic(TexRec *r, int i, int k, PictureId &pid, TextureId &tid, Point2 *uv0, Point2 *uv1,
  Point2 *size)
{
  AtlasData *ad = r->ad;
  if (k < 0 || !ad->pics[k].hash || ad->pics[k].state != PIC_READY)
    return false;
  const AtlasPic &e = ad->pics[k];
  pid = i | ((k & 0x3FFF) << 16) | (ad->dynamic ? 1 << 30 : 0);
  tid = r->texId;
  if (uv0)
    *uv0 = e.uv0;
  if (uv1)
    *uv1 = e.uv1;
  if (size)
    *size = ad->readySize(e);
  rec_add_ref(r);
  return true;
}

// A picture a static atlas does not hold: reported once per picture.
static void report_missing_static_pic(AtlasData *ad, uint32_t hash, const char *s, const std::string &anorm)
{
  if (!ad->addMissing(hash))
    return;
  logerr("PM: missing picture '%s' in static atlas '%s'", s, anorm.c_str());
  load_failed(nullptr, LOAD_ERR_NOT_FOUND, "PM: missing picture '%s' in static atlas '%s'", s, anorm.c_str());
  if (mgr.fatalOnPicLoadFailed)
    VX_FATAL("PM: missing picture '%s' in static atlas '%s' (%d pics missing)", s, anorm.c_str(),
      int(ad->missingHashes.size()));
}

// A picture "atlas#pic" of the atlas named before the "#" (at hash_at): served when ready; in
// a dynamic atlas an entry is made and the picture loaded by a job, queued when a callback
// waits for it (the stub is handed out meanwhile and the answer is false) or run inline.
static bool get_atlas_picture(WinAutoLock &lock, const char *s, const char *hash_at, PictureId &pid, TextureId &tid,
  Point2 *uv0, Point2 *uv1, Point2 *size, async_load_done_cb_t cb, void *cb_arg)
{
  std::string anorm(s, hash_at - s);
  normalize_name(anorm);
  const char *pic = hash_at + 1;
  int a = mgr.names.addNameId(anorm.c_str());
  uint32_t hash = pic_key_hash(anorm.c_str(), pic);
  int i = find_tex_rec(a, true);
  if (i < 0)
    return cb != nullptr;
  TexRec *r = mgr.recs[i];
  if (!r->ad && !init_atlas(r))
  {
    if (mgr.fatalOnPicLoadFailed)
      VX_FATAL("PM: atlas '%s' init failed (for %s)", anorm.c_str(), s);
    return cb != nullptr;
  }
  if (!r->ad)
    return false;
  AtlasData *ad = r->ad;
  int k = ad->findPic(hash);
  if (k >= 0 && !ad->lazyAlloc)
    ad->pics[k].lastUsedFrame = frame_now();
  if (serve_ready_atlas_pic(r, i, k, pid, tid, uv0, uv1, size))
    return true;
  if (!ad->dynamic)
  {
    report_missing_static_pic(ad, hash, s, anorm);
    return cb != nullptr;
  }
  if (k < 0)
  {
    if (!add_atlas_pic(*ad, hash, 0, 0, 0, 0, true, &k))
      return cb != nullptr;
    if (int(ad->picNameIds.size()) <= k)
      ad->picNameIds.resize(k + 1, -1);
    ad->picNameIds[k] = mgr.names.addNameId(pic);
  }
  pid = i | 0x40000000 | ((k & 0x3FFF) << 16);
  tid = BAD_TEXTUREID;
  std::string base, path;
  int shrink = shrink_suffix(pic, base);
  make_pic_src_path(path, *ad, base.c_str());
  AsyncPicLoadJob *job = create_load_job(path.c_str(), cb, cb_arg, uv0, uv1, size, pid, ad->premulAlpha, 0);
  job->shrink = shrink;
  rec_add_ref(r);
  if (cb && mgr.jobMgr >= 0)
  {
    job->lazyAlloc = r->ad && r->ad->lazyAlloc;
    detach_outputs(job, uv0, uv1, size);
    if (queue_load_job(job))
    {
      hand_out_stub(pid, tid);
      return false;
    }
    job->lazyAlloc = false;
    reattach_outputs(job, uv0, uv1, size);
  }
  lock.unlockFinal();
  tid = run_job_inline(job);
  return true;
}

bool get_picture(const char *s, PictureId &pid, TextureId &tid, Point2 *uv0, Point2 *uv1, Point2 *size,
  async_load_done_cb_t cb, void *cb_arg)
{
  pid = BAD_PICTUREID;
  tid = BAD_TEXTUREID;
  if (!s || !*s)
    return true;
  if (!mgr.inited)
    return cb != nullptr;
  WinAutoLock lock(mgr.cs);
  if (const char *hash_at = strchr(s, '#'))
    return get_atlas_picture(lock, s, hash_at, pid, tid, uv0, uv1, size, cb, cb_arg);
  return get_plain_picture(lock, s, pid, tid, uv0, uv1, size, cb, cb_arg);
}

bool get_picture_desc(const char *name, PicDesc &out)
{
  bool ok = get_picture(name, out.pic, out.tex, &out.uv0, &out.uv1);
  if (!ok)
    out.pic = BAD_PICTUREID, out.tex = BAD_TEXTUREID;
  return ok;
}

bool is_picture_in_dynamic_atlas(const char *s, bool *premul_alpha)
{
  if (!s || !mgr.inited)
    return false;
  const char *hash_at = strchr(s, '#');
  if (!hash_at)
    return false;
  size_t len = std::min<size_t>(size_t(hash_at - s), VX_MAX_PATH);
  std::string anorm(s, len);
  normalize_name(anorm);
  WinAutoLock lock(mgr.cs);
  int a = mgr.names.addNameId(anorm.c_str());
  int i = find_tex_rec(a, false);
  if (i < 0 || !mgr.recs[i]->ad)
    return false;
  if (premul_alpha)
    *premul_alpha = mgr.recs[i]->ad->premulAlpha;
  return mgr.recs[i]->ad->dynamic;
}
} // namespace PictureManager
