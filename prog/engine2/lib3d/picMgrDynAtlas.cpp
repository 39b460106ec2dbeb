// Space in dynamic atlases: allocation with eviction of pictures unused for more than three
// frames, reloads of evicted pictures, margin clearing, the reset after a device loss and the
// rearrangement of a full atlas (which the GL driver never does).
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <debug/vx_log.h>

#include "internal/picMgrState.h"

namespace PictureManager
{
// Failed loads are ready with an empty rectangle and no packer space.
static bool holds_space(const AtlasPic &p) { return p.allocW > 0; }

// With RECENT_FRAMES at 3, a picture last used in frame 100 still counts in frame 103 and can be
// evicted from frame 104 on.
static bool recently_used(const AtlasPic &p) { return uint32_t(p.lastUsedFrame + RECENT_FRAMES) >= frame_now(); }

// Undoes the arithmetic of alloc_atlas_pic to get back the rectangle the packer gave out. With
// margin 2 and offset 1, a 30x20 picture at 11,21 came from the rectangle 32x22 at 10,20. Both
// must change together, or the packer gets back space it never lent.
static PackRect packed_rect(const AtlasData &ad, const AtlasPic &p)
{
  PackRect r;
  r.x = p.x - ad.offset, r.y = p.y - ad.offset;
  r.width = p.allocW + ad.margin, r.height = p.h + ad.margin;
  return r;
}

AtlasPic *alloc_atlas_pic(AtlasData &ad, int x0, int y0, int x1, int y1, uint32_t hash, int k)
{
  if (k != -1)
  {
    if (k < 0 || k >= int(ad.pics.size()))
      return nullptr;
    const AtlasPic &e = ad.pics[k];
    // An entry in use is taken over only while pending or waiting for a load. Overwriting a ready
    // one would lose the rectangle it still holds in the packer.
    if (e.hash != 0 && e.state != PIC_PENDING && e.state != PIC_NEEDS_LOAD)
      return nullptr;
  }
  int w = x1 - x0 + ad.margin, h = y1 - y0 + ad.margin;
  // Block formats are copied in 4x4 blocks, so the size with its margin must be a multiple of 4: a
  // width of 32 plus margin 4 passes, 30 plus 4 is refused.
  if (ad.align == 4 && (w % 4 || h % 4))
    return nullptr;
  PackRect r = ad.packer.insert(w, h, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
  if (r.width <= 0 || r.height <= 0)
  {
    // Evicts in index order, not by age, and stops once one freed rectangle is large enough by
    // itself. Evicted entries keep their hash, so they can be loaded again later.
    for (int i = 0; i < int(ad.pics.size()); i++)
    {
      AtlasPic &p = ad.pics[i];
      if (i == k || p.hash == 0 || p.state != PIC_READY || !holds_space(p) || recently_used(p))
        continue;
      PackRect fr = packed_rect(ad, p);
      ad.packer.freeRect(fr, true);
      p.state = PIC_NEEDS_LOAD;
      if (fr.width >= w && fr.height >= h)
        break;
    }
    r = ad.packer.insert(w, h, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
  }
  if (r.width <= 0 || r.height <= 0)
  {
    // Last resort. On success the rearrangement has already reserved r for the new picture, so no
    // further insert follows; otherwise r stays empty and the request fails.
    rearrange_atlas(ad, r, w, h);
    if (r.width <= 0 || r.height <= 0)
      return nullptr;
  }
  if (k == -1)
  {
    k = ad.appendPic();
    if (k < 0)
    {
      ad.packer.freeRect(r, true);
      return nullptr;
    }
  }
  ad.picIndex[hash] = k;
  AtlasPic &p = ad.pics[k];
  p.x = uint16_t(r.x + ad.offset), p.y = uint16_t(r.y + ad.offset);
  p.allocW = p.w = uint16_t(r.width - ad.margin);
  p.h = uint16_t(r.height - ad.margin);
  p.srcX = uint16_t(x0), p.srcY = uint16_t(y0);
  ad.setUv(p);
  p.lastUsedFrame = frame_now();
  p.hash = hash;
  p.state = PIC_READY;
  return &p;
}

bool request_pic_reload(PictureId pid, AtlasPic &pic)
{
  if (pic.state != PIC_NEEDS_LOAD)
    return false;
  // Marked pending before the job exists, so a second request for the same picture stops at the
  // check above instead of starting another load.
  pic.state = PIC_PENDING;
  TexRec *r = rec_of(pid);
  int k = (pid >> 16) & 0x3FFF;
  int n = r && r->ad && k < int(r->ad->picNameIds.size()) ? r->ad->picNameIds[k] : -1;
  const char *name = n >= 0 ? mgr.names.getName(n) : nullptr;
  if (!name || !*name)
  {
    logerr("PM: bad nameId=%d for pic=%08X", n, pid);
    return false;
  }
  std::string base, path;
  int shrink = shrink_suffix(name, base);
  make_pic_src_path(path, *r->ad, base.c_str());
  AsyncPicLoadJob *job =
    create_load_job(path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr, pid, r->ad->premulAlpha, 0);
  job->shrink = shrink;
  if (queue_load_job(job))
    return false;
  run_job_inline(job);
  return true;
}

void clear_pic_margins(void *arg, BaseTexture *tex, AtlasPic &pic, int m)
{
  AtlasData &ad = *static_cast<AtlasData *>(arg);
  clear_atlas_vstrip(ad, tex, pic.x - m, pic.y - m, pic.h + 2 * m, m, ad.fmtIdx);
  clear_atlas_hstrip(ad, tex, pic.x, pic.y - m, pic.w + m, m, ad.fmtIdx);
}

// The vertical strips cover the corners, so the horizontal ones span just the picture. For 30x20
// at 10,10 and margin 2: 2x24 at 8,8 and at 40,8, then 30x2 at 10,8 and at 10,30.
void clear_placed_margins(AtlasData &ad, BaseTexture *t, const AtlasPic &p)
{
  int m = ad.margin;
  if (m <= 0)
    return;
  clear_atlas_vstrip(ad, t, p.x - m, p.y - m, p.h + 2 * m, m, ad.fmtIdx);
  clear_atlas_vstrip(ad, t, p.x + p.w, p.y - m, p.h + 2 * m, m, ad.fmtIdx);
  clear_atlas_hstrip(ad, t, p.x, p.y - m, p.w, m, ad.fmtIdx);
  clear_atlas_hstrip(ad, t, p.x, p.y + p.h, p.w, m, ad.fmtIdx);
}

void after_d3d_reset()
{
  if (!mgr.inited)
    return;
  logdbg("PM: after d3d reset");
  discard_unused_pictures();
  WinAutoLock lock(mgr.cs);
  for (TexRec *r : mgr.recs)
  {
    AtlasData *ad = r->ad;
    if (!ad || !ad->dynamic)
      continue;
    // Entries stay in place, so picture ids remain valid. Their old allocW does no harm in the
    // emptied packer, because eviction frees space of ready entries alone.
    for (AtlasPic &p : ad->pics)
      p.state = PIC_NEEDS_LOAD;
    ad->packer.init(ad->w, ad->h);
    ad->packer.insert(ad->align, ad->align, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
  }
}

void rearrange_atlas(AtlasData &ad, PackRect &r, int w, int h)
{
  uint32_t code = d3d::get_driver_code();
  if (code == d3d::GL33_DRIVER_CODE || code == 0x39584400u)
    return;
  BaseTexture *atlas = ad.holder.tex;
  if (!atlas)
    return;
  const char *name = get_managed_texture_name(ad.holder.id);
  name = name ? name : "";
  int64_t area = int64_t(ad.w) * ad.h;
  int64_t s = int64_t(w) * h;
  int c = 1;
  for (const AtlasPic &p : ad.pics)
    if (p.hash && p.state == PIC_READY && holds_space(p) && recently_used(p))
      s += int64_t(p.w + ad.margin) * (p.h + ad.margin), c++;
  // Gives up when the new picture and the recently used ones need over 90% of the area: for
  // 1024x1024 that is more than 943718 pixels.
  if (area * 9 / 10 < s)
  {
    logwarn("%s: %d items will use %d%%, rearrange is meaningless", name, c, int(s * 100 / area));
    return;
  }
  TextureInfo ti;
  if (!atlas->getinfo(ti, 0))
    return;
  BaseTexture *tmp = d3d::create_tex(nullptr, ad.w, ad.h, ti.cflg, 1, atlas->getTexName());
  if (!tmp)
  {
    logerr("%s: failed to alloc temp texture %dx%d to rearrange items", name, ad.w, ad.h);
    return;
  }
  std::vector<PackItem> items;
  items.push_back(PackItem{w, h, -1});
  for (int i = 0; i < int(ad.pics.size()); i++)
  {
    AtlasPic &p = ad.pics[i];
    if (!p.hash || p.state != PIC_READY)
      continue;
    // Each ready picture first becomes one to load again; those that find a place below turn ready
    // again, and the rest are reloaded on demand.
    p.state = PIC_NEEDS_LOAD;
    if (holds_space(p) && recently_used(p))
      items.push_back(PackItem{p.w + ad.margin, p.h + ad.margin, i});
  }
  logwarn("%s: rearrange atlas (%d items will use %d%%)", name, int(items.size()), int(s * 100 / area));
  ad.packer.init(ad.w, ad.h);
  ad.packer.insert(ad.align, ad.align, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
  tmp->updateSubRegion(atlas, 0, 0, 0, 0, ad.align, ad.align, 1, 0, 0, 0, 0);
  std::vector<PackedItem> placed;
  ad.packer.insertBatch(items, placed, true, FREE_RECT_BEST_AREA_FIT, SPLIT_MINIMIZE_AREA, false);
  for (const PackedItem &it : placed)
  {
    if (it.id == -1)
    {
      r = PackRect{it.x, it.y, it.width, it.height};
      continue;
    }
    AtlasPic &p = ad.pics[it.id];
    // The old rectangle must be taken before x, y and the size are overwritten, as it is the
    // source of the copy.
    PackRect old = packed_rect(ad, p);
    tmp->updateSubRegion(atlas, 0, old.x, old.y, 0, old.width, old.height, 1, 0, it.x, it.y, 0);
    p.x = uint16_t(it.x + ad.offset), p.y = uint16_t(it.y + ad.offset);
    p.allocW = p.w = uint16_t(it.width - ad.margin);
    p.h = uint16_t(it.height - ad.margin);
    ad.setUv(p);
    p.state = PIC_READY;
    if (ad.margin != 0 && ad.offset == 0 && ad.onPicPlaced)
      ad.onPicPlaced(ad.onPicPlacedArg, tmp, p, ad.margin);
  }
  logwarn("-> allocated %d rects, new_rect=%d,%d %dx%d", int(placed.size()), r.x, r.y, r.width, r.height);
  // Copying back keeps the atlas's own texture object, so its id and the pointers to it stay
  // valid.
  atlas->updateSubRegion(tmp, 0, 0, 0, 0, ad.w, ad.h, 1, 0, 0, 0, 0);
  tmp->destroy();
}
} // namespace PictureManager
