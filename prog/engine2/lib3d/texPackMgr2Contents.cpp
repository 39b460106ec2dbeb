// The description and the unpacked level data of pack textures, read without creating a
// driver texture. A split texture joins its HQ part (first) and its base part.
#include <3d/vx_ddsxTex.h>
#include <3d/vx_drv3dDdsx.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>

#include "internal/texMgrTable.h"
#include "internal/texPackMgr2.h"

#include <string.h>

using namespace DDSxTexturePack2;
using namespace texpack;

namespace
{
struct Found
{
  File *pack = nullptr;
  int index = -1;
};

// Under the list's read lock (held by the caller).
Found find_entry(const char *name)
{
  Found r;
  TextureId id = get_managed_texture_id(name, -1);
  if (id == BAD_TEXTUREID || !texmgr::valid_index(id >> 1))
    return r;
  TextureFactory *f = texmgr::rec(id >> 1).factory.load();
  if (!f)
    return r;
  const char *mname = get_managed_texture_name(id);
  for (TexPackEntry *e : packs)
  {
    if (static_cast<TextureFactory *>(e->pack) != f)
      continue;
    int i = e->pack->dir.find(mname ? mname : "");
    if (i < 0)
    {
      logerr("%s id=%d not found in pack %s", name, id >> 1, e->pack->path.str());
      continue;
    }
    r.pack = e->pack;
    r.index = i;
    return r;
  }
  return r;
}

void fill_info(DdsxTexInfo &out, const DdsxHeader &h)
{
  memset(&out, 0, sizeof(out));
  out.format = h.d3dFormat;
  out.flags = h.flags;
  out.w = h.w;
  out.h = h.h;
  out.depth = h.depth;
  out.bitsPerPixel = h.bitsPerPixel;
  out.levels = h.levels;
  out.hqPartLevels = h.hqPartLevels;
  out.blockShift = uint8_t(h.dxtShift());
  out.lqMip = uint8_t(h.lQmip());
  out.mqMip = uint8_t(h.mQmip());
  out.uqMip = uint8_t(h.uQmip());
}

// The unpacked memSz bytes of entry i into dst, in the normal level order; the header's flags
// after the reorder go to flags_out.
bool read_entry(File &f, int i, char *dst, uint32_t &flags_out)
{
  WinAutoLock g(f.loadLock);
  DdsxHeader h = f.dir.headers[i];
  const DxpTexRecord &r = f.dir.records[i];
  FullFileLoadCB crd(f.path.str(), DF_READ | DF_IGNORE_MISSING);
  if (!crd.fileHandle)
  {
    logerr("can't open TexPack '%s'", f.path.str());
    return false;
  }
  int64_t len = df_length(crd.fileHandle);
  if (r.dataOffset < 0 || int64_t(r.dataOffset) + r.dataSize > len || df_seek_to(crd.fileHandle, r.dataOffset) != 0)
  {
    logerr("%s: data at %d+%d outside the %d bytes of %s", f.dir.names[i], r.dataOffset, r.dataSize, int(len), f.path.str());
    return false;
  }
  DdsxLevelDataReader rd(crd, h);
  if (!rd.readFully(dst, int(h.memSz)))
  {
    logerr("%s: cannot read %u bytes of level data from %s", f.dir.names[i], h.memSz, f.path.str());
    return false;
  }
  ddsx::fix_reversed_mip_order(h, dst, int(h.memSz));
  flags_out = h.flags;
  return true;
}

// Level data above this is refused (a damaged header must not size the buffer).
constexpr uint32_t MAX_CONTENTS = 0x40000000u;

// What an entry's stored bytes can unpack to: stored data is its own size; packed data is
// allowed a generous ratio, so a damaged header never sizes a buffer from nothing.
bool plausible_size(const File &f, int i)
{
  const DdsxHeader &h = f.dir.headers[i];
  uint64_t stored = uint64_t(f.dir.records[i].dataSize < 0 ? 0 : f.dir.records[i].dataSize);
  if (h.memSz > MAX_CONTENTS)
    return false;
  if (h.packer() == DDSX_PACK_NONE)
    return h.memSz <= stored;
  uint64_t cap = stored * 1024;
  return h.memSz <= (cap > (16u << 20) ? cap : (16u << 20));
}
} // namespace

namespace ddsx
{
uint32_t get_pack_tex_info(const char *name, DdsxTexInfo &out, bool with_hq)
{
  SpinRWLockReadAuto g(list_lock());
  Found e = find_entry(name);
  if (!e.pack)
    return 0xFFFFFFFFu;
  DdsxHeader h = e.pack->dir.headers[e.index];
  uint32_t size = h.memSz;
  const PackTexState &s = e.pack->states[e.index];
  if (with_hq && s.hqPack && s.hqIndex >= 0 && s.hqIndex < s.hqPack->dir.count)
  {
    DdsxHeader hq = s.hqPack->dir.headers[s.hqIndex];
    size = hq.memSz + h.memSz;
    hq.levels = uint8_t(hq.levels + h.levels);
    h = hq;
  }
  fill_info(out, h);
  if (h.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER))
  {
    uint64_t sum = 0;
    for (int l = 0; l < h.levels; l++)
    {
      uint64_t ls = h.getLevelSize(l);
      if (h.isVolume())
        ls *= uint64_t(l < 16 && (h.depth >> l) ? h.depth >> l : 1);
      else if (h.isCube())
        ls *= 6;
      sum += ls;
    }
    return uint32_t(sum > 0xFFFFFFFEu ? 0xFFFFFFFEu : sum);
  }
  return size;
}

bool read_pack_tex_contents(const char *name, Tab<char> &out, DdsxTexInfo &info)
{
  out.clear();
  SpinRWLockReadAuto g(list_lock());
  Found e = find_entry(name);
  if (!e.pack)
    return false;
  const PackTexState &s = e.pack->states[e.index];
  const DdsxHeader &bh = e.pack->dir.headers[e.index];
  bool have = false;
  if (s.hqPack && s.hqIndex >= 0 && s.hqIndex < s.hqPack->dir.count)
  {
    File &hp = *s.hqPack;
    const DdsxHeader &hh = hp.dir.headers[s.hqIndex];
    if (!plausible_size(hp, s.hqIndex))
    {
      logerr("%s: HQ part of %u bytes refused", name, hh.memSz);
      return false;
    }
    fill_info(info, hh);
    out.resize(hh.memSz);
    uint32_t flags = hh.flags;
    if (!read_entry(hp, s.hqIndex, out.data(), flags))
    {
      out.clear();
      return false;
    }
    info.flags = flags;
    if (hh.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER))
      return true;
    have = true;
  }
  if (!plausible_size(*e.pack, e.index) || out.size() + int64_t(bh.memSz) > int64_t(MAX_CONTENTS))
  {
    logerr("%s: level data of %u bytes refused", name, bh.memSz);
    out.clear();
    return false;
  }
  int64_t at = out.size();
  if (!have)
    fill_info(info, bh);
  else
  {
    int64_t need = at + bh.memSz;
    if (out.capacity() < need)
    {
      int64_t grown = out.capacity() ? out.capacity() + out.capacity() / 2 : 64;
      out.reserve(need > grown ? need : grown);
    }
    info.levels = uint8_t(info.levels + bh.levels);
  }
  out.resize(at + bh.memSz);
  uint32_t flags = bh.flags;
  if (!read_entry(*e.pack, e.index, out.data() + at, flags))
  {
    out.clear();
    return false;
  }
  info.flags = flags;
  return true;
}
} // namespace ddsx
