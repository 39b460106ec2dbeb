// The loaded DxP2 pack list: reading a pack's header and directory (or its header cache),
// registering its textures with their HQ parts and patches, and unloading.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_ddsxQuality.h>
#include <3d/vx_dxpFormat.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>
#include <ioSys/vx_memIo.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_direct.h>
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_miscApi.h>
#include <osApiWrappers/vx_vromfs.h>
#include <util/vx_fileName.h>

#include "internal/texMgrTable.h"
#include "internal/texPackMgr2.h"

#include <string.h>
#include <sys/resource.h>

using namespace DDSxTexturePack2;

namespace
{
constexpr uint32_t LOAD_CH = make_log_tag('L', 'O', 'A', 'D');

// Changed while packs are registered, which add_tex_pack does under the write side of list_lock;
// get_tex_distribution copies it under the read side.
ddsx::TexDistribution stats;

// sign is 1 or -1. The product is formed as a signed number and added modulo 2^64, so a negative
// one subtracts: 100 plus the wrapped -40 gives 60.
void add_sums(ddsx::TexDistribution::Sums &s, const DdsxHeader &h, int sign)
{
  s.count += sign;
  s.memSz += uint64_t(int64_t(sign) * h.memSz);
  s.diskSz += uint64_t(int64_t(sign) * h.packedSz);
}

// Packs three 4-bit levels around bits 8 to 11, which are kept. With lq 5, mq 7, uq 9 and an old
// word of 0x0300 the result is 0x9375.
void set_quality_word(DdsxHeader &h, int lq, int mq, int uq)
{
  h.qualityWord = uint16_t((lq & 15) | (mq & 15) << 4 | (h.qualityWord & 0x0F00) | (uq & 15) << 12);
}

// Asked for once, with the first pack read, and then used for every later pack.
int first_sector_size = 0;

// Reads exactly n bytes; false when the stream ends first.
bool read_all(IGenLoad &crd, void *p, int n)
{
  char *d = static_cast<char *>(p);
  while (n > 0)
  {
    // A stream may return less than was asked for, so the loop goes on until n bytes are there or
    // nothing more comes.
    int got = crd.tryRead(d, n);
    if (got <= 0)
      return false;
    d += got;
    n -= got;
  }
  return true;
}

int64_t file_size_of(const char *path)
{
  DfStat st;
  return df_stat(path, &st) == 0 ? int64_t(st.size) : -1;
}

// Takes over the textures still referenced when their pack goes: it destroys each one when
// its last reference is released and never makes a new one.
class OrphanTexFactory final : public TextureFactory
{
public:
  D3dResource *createTexture(TextureId) override { return nullptr; }
  void releaseTexture(BaseTexture *t, TextureId id) override
  {
    if (!t)
      return;
    {
      // The record must let go of the pointer before the texture is destroyed, or another thread
      // could pick up a dead one. The lock ends before destroy is called.
      texmgr::RegistryAutoLock g;
      texmgr::clear_res_if_unreferenced(id >> 1, t);
    }
    t->destroy();
  }
};
OrphanTexFactory orphan_factory;

// A stored id may meanwhile belong to another factory, for instance that of the base texture an HQ
// part is linked to. Comparing the factory tells whether f still owns it.
bool is_registered_by(int tid, Factory *f)
{
  if (tid < 0 || !texmgr::valid_index(tid >> 1))
    return false;
  return texmgr::rec(tid >> 1).factory.load() == f;
}
} // namespace

// Opening a pack's file while loading needs many descriptors at once.
static const bool open_file_limit_raised = texpack::raise_open_file_limit();

namespace texpack
{
Tab<TexPackEntry *> packs;
// Set when the descriptor limit could not be raised. Variables of one source file are initialised
// in order, so this must stay below open_file_limit_raised.
bool close_after_load = !open_file_limit_raised;

SpinRWLock &list_lock()
{
  // Built on first use, so it can also be taken from another file's static initialiser.
  static SpinRWLock l;
  return l;
}

bool raise_open_file_limit()
{
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
    return false;
  // The soft limit is raised and never lowered. The hard limit caps the wish: with a hard limit of
  // 4096, 4096 is requested and reaching it counts as success.
  rlim_t want = 10240;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want)
    want = rl.rlim_max;
  if (rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur >= want)
    return true;
  rl.rlim_cur = want;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

bool on_main_thread() { return is_main_thread(); }

TextureId find_base_tex_id(const char *base_name)
{
  if (!base_name || !*base_name)
    return BAD_TEXTUREID;
  String n;
  // Names of pack textures end in "*", so "rock" is looked up as "rock*".
  n.printf(0, "%s*", base_name);
  return get_managed_texture_id(n.str(), 1);
}

// The HQ part takes over the base's low and medium levels, and its top level is the base's plus
// the part's own level count, modulo 16. A base top level of 15 with 2 HQ levels gives 1.
void link_hq_headers(DdsxHeader &h, DdsxHeader &b)
{
  set_quality_word(h, b.lQmip(), b.mQmip(), (b.uQmip() + h.levels) & 15);
  if (!(b.flags & (DDSX_HQ_PART | DDSX_ALT_BLOCKS)))
    b.hqPartLevels = 0;
}

// Reverses link_hq_headers using the word stored in the HQ header: 1 minus 2 levels gives 15
// again. That header must still hold its linked values, and the base's level count, which linking
// may have cleared, comes from the saved copy.
void unlink_hq_headers(const DdsxHeader &h, DdsxHeader &b, uint8_t saved_hq_levels)
{
  b.hqPartLevels = saved_hq_levels;
  set_quality_word(b, h.lQmip(), h.mQmip(), (h.uQmip() - h.levels) & 15);
}

// Returns a new File that the caller owns, with its textures already registered, or null with err
// filled in. The header and directory may come from a cache in the virtual file system, but the
// pack itself must exist, as its size is what the texture data is checked against.
DDSxTexturePack2::File *read_dxp_pack(const char *path, bool patch, LoadError *err)
{
  String cache;
  cache.printf(0, "%scache.bin", path);
  VromfsFileData cached = vromfs_get_file_data(cache.str());
  const char *resolved = resolve_file_path(path, true);
  if (!resolved)
  {
    if (cached)
    {
      logerr("missing <%s> (while %s presents in hdr-cache vrom)", path, cache.str());
      set_load_error(err, LOAD_ERR_NOT_FOUND, "missing <%s> (while %s presents in hdr-cache vrom)", path, cache.str());
    }
    else
    {
      logerr("can't open TexPack '%s'", path);
      set_load_error(err, LOAD_ERR_NOT_FOUND, "can't open TexPack '%s'", path);
    }
    return nullptr;
  }
  String full(resolved);
  int64_t real_size = file_size_of(full.str());

  FullFileLoadCB file;
  InPlaceMemLoadCB mem(cached ? cached.ptr() : nullptr, cached ? int(cached.size) : 0);
  IGenLoad *crd = &mem;
  if (!cached)
  {
    if (!file.open(full.str(), DF_READ | DF_IGNORE_MISSING))
    {
      logerr("can't open TexPack '%s'", full.str());
      set_load_error(err, LOAD_ERR_READ, "can't open TexPack '%s'", full.str());
      return nullptr;
    }
    crd = &file;
  }
  uint32_t head[4] = {0, 0, 0, 0};
  if (!read_all(*crd, head, sizeof(head)))
  {
    logerr("short DXP header in '%s'", full.str());
    set_load_error(err, LOAD_ERR_DAMAGED, "short DXP header in '%s'", full.str());
    return nullptr;
  }
  if (head[0] != dxp::MAGIC || head[1] != dxp::VERSION)
  {
    logmessage(LOAD_CH, "bad DXP header 0x%x 0x%x 0x%x 0x%x at '%s'", head[0], head[1], head[2], head[3], full.str());
    set_load_error(err, LOAD_ERR_DAMAGED, "bad DXP header 0x%x 0x%x 0x%x 0x%x at '%s'", head[0], head[1], head[2], head[3],
      full.str());
    return nullptr;
  }
  uint32_t dir_size = head[3];
  // The directory follows a 16-byte header and cannot be longer than what is left. Testing this
  // before the resize keeps a damaged size from causing a huge allocation. If the size could not
  // be read, real_size is -1 and an uncached pack ends here too.
  int64_t avail = cached ? int64_t(cached.size) - 16 : real_size - 16;
  if (int64_t(dir_size) > avail || dir_size > 0x7FFFFFF0u)
  {
    logerr("short DXP directory in '%s': %u bytes, %lld present", full.str(), dir_size, (long long)avail);
    set_load_error(err, LOAD_ERR_DAMAGED, "short DXP directory in '%s': %u bytes, %lld present", full.str(), dir_size,
      (long long)avail);
    return nullptr;
  }

  File *f = new File;
  f->dirBytes.resize(dir_size);
  if (dir_size && !read_all(*crd, f->dirBytes.data(), int(dir_size)))
  {
    logerr("short DXP directory in '%s'", full.str());
    set_load_error(err, LOAD_ERR_DAMAGED, "short DXP directory in '%s'", full.str());
    delete f;
    return nullptr;
  }
  dxp::PackView view;
  dxp::Error e = view.parse(f->dirBytes.data(), dir_size);
  int bad = -1;
  if (e == dxp::OK)
    e = view.checkDataRanges(uint64_t(real_size < 0 ? 0 : real_size), bad);
  if (e != dxp::OK)
  {
    if (bad >= 0)
    {
      logerr("bad DXP directory in '%s': %s (texture %d)", full.str(), dxp::error_text(e), bad);
      set_load_error(err, LOAD_ERR_DAMAGED, "bad DXP directory in '%s': %s (texture %d)", full.str(), dxp::error_text(e),
        bad);
    }
    else
    {
      logerr("bad DXP directory in '%s': %s", full.str(), dxp::error_text(e));
      set_load_error(err, LOAD_ERR_DAMAGED, "bad DXP directory in '%s': %s", full.str(), dxp::error_text(e));
    }
    delete f;
    return nullptr;
  }

  int n = view.count();
  f->path = full;
  f->nameTable.resize(n);
  f->headerTable.resize(n);
  f->recordTable.resize(n);
  f->states = std::vector<PackTexState>(n);
  for (int i = 0; i < n; i++)
  {
    f->nameTable[i] = view.name(i);
    f->headerTable[i] = view.header(i);
    dxp::TexRecord r = view.record(i);
    f->recordTable[i].dataOffset = r.dataOffset;
    f->recordTable[i].dataSize = r.dataSize;
    // -1 marks an entry with no managed texture. find_texture_pack and drop_pack skip such
    // entries.
    f->recordTable[i].managedId = -1;
  }
  f->dir.count = n;
  // dir points straight into the tables above, so they must not be resized from here on.
  f->dir.names = n ? f->nameTable.data() : nullptr;
  f->dir.headers = n ? f->headerTable.data() : nullptr;
  f->dir.records = n ? f->recordTable.data() : nullptr;
  f->dir.owner = f;
  // Points into f->path and doubles as a flag: registration sets it to null when no texture was
  // taken, and add_tex_pack tests that.
  f->name = f->path.str();
  if (!first_sector_size)
    first_sector_size = file_handle_sector_size(f->name);
  f->sectorSize = first_sector_size;

  register_pack_textures(*f, patch);
  return f;
}

namespace
{
// An HQ part (its top levels) fits a base texture of the same format whose size is the HQ
// part's size halved once per HQ level. Levels past 16 leave nothing of a 16-bit side (and
// keep the shift defined).
bool hq_part_fits_base(const DdsxHeader &hq, const DdsxHeader &base)
{
  int lv = hq.levels > 16 ? 16 : hq.levels;
  // A 2048x4 part with 3 levels shrinks to 256x0; a side of zero counts as 1, so it fits a 256x1
  // base.
  int rw = hq.w >> lv, rh = hq.h >> lv;
  return hq.d3dFormat == base.d3dFormat && (rw ? rw : 1) == base.w && (rh ? rh : 1) == base.h;
}

// Entry i of f, named "<base>$hq*", is the HQ part of the texture "<base>*" of a pack
// registered earlier: linked to it (a patch first unlinks the part it had); true when linked.
bool register_hq_part(File &f, int i, bool patch, const char *hq)
{
  DxpDirectory &d = f.dir;
  const char *name = d.names[i];
  DdsxHeader &hdr = d.headers[i];
  // An entry with no levels carries no image. In a patch it still has a use: it goes on below to
  // remove the link the base had, and then stops.
  if (hdr.levels == 0 && !patch)
    return false;
  // "rock$hq*" is cut at the mark and becomes "rock*", the name its base is registered under.
  String base_name(name, int(hq - name));
  base_name.aprintf(0, "*");
  TextureId base_id = get_managed_texture_id(base_name.str(), 1);
  int b = -1;
  DxpDirectory *bp = ddsx::find_texture_pack(base_id, b);
  if (!bp)
  {
    if (hdr.levels != 0)
    {
      TextureFactory *bf = base_id >= 0 ? texmgr::rec(base_id >> 1).factory.load() : nullptr;
      logmessage(LOAD_CH, "skip - no base found %s %d(%p)", name, base_id >= 0 ? base_id >> 1 : -1, (void *)bf);
    }
    return false;
  }
  File &base_pack = *bp->owner;
  PackTexState &s = base_pack.states[b];
  DdsxHeader &bh = bp->headers[b];
  if (s.hqPack)
  {
    if (patch)
    {
      File &old = *s.hqPack;
      if (s.hqIndex >= 0 && s.hqIndex < old.dir.count)
      {
        // The base's header gets its own values back first, so that the new part is linked to an
        // unaltered base.
        unlink_hq_headers(old.dir.headers[s.hqIndex], bh, s.hqPartLevels);
        old.dir.records[s.hqIndex].managedId = -1;
      }
      s.hqPack = nullptr;
      s.hqIndex = -1;
    }
    else
      logerr("tex name[%d] conflict: '%s' (%s and %s:%d)", i, name, f.name, s.hqPack->name ? s.hqPack->name : "", s.hqIndex);
  }
  if (hdr.levels == 0)
    return false;
  if (!hq_part_fits_base(hdr, bh))
  {
    logwarn("skip - non-matching base %dx%d lev=%d/%d fmt=%X for %s (%s) %dx%d lev=%d fmt=%X", bh.w, bh.h, bh.levels,
      bh.hqPartLevels, bh.d3dFormat, name, f.name, hdr.w, hdr.h, hdr.levels, hdr.d3dFormat);
    return false;
  }
  if (bh.hqPartLevels != hdr.levels)
  {
    // The part's real level count wins over what the base's header announced.
    logwarn("fixed - non-matching hqPartLevels (%d!=%d) for %s (%s)", bh.hqPartLevels, hdr.levels, name, f.name);
    bh.hqPartLevels = hdr.levels;
  }
  // The counts leave "other" with the base's sizes before its header changes.
  add_sums(stats.other, bh, -1);
  add_sums(stats.split, bh, 1);
  stats.splitHqMemSz += hdr.memSz;
  stats.splitHqDiskSz += hdr.packedSz;
  link_hq_headers(hdr, bh);
  s.hqPack = &f;
  s.hqIndex = i;
  f.states[i].prio = uint8_t(ddsx::hqLoadPrio);
  f.states[i].ldState = PTS_LD_BLOCKED;
  f.states[i].qualFlags |= PTS_IS_HQ_PART;
  // The HQ part has no managed texture of its own and carries the id of its base. That id belongs
  // to the base pack's factory, which is how drop_pack knows not to unregister it along with the
  // part's pack.
  d.records[i].managedId = base_id;
  if (texmgr::get_res(base_id >> 1))
    logwarn("  %s already created, hq changes may not apply", get_managed_texture_name(base_id));
  return true;
}

// A patch's entry i replaces the texture known of an earlier pack: the old one is unlinked
// from its HQ part and unregistered. The HQ part goes on with the new texture (reuse_pack,
// reuse_index) when it fits it. False when the texture cannot be replaced (it is held, or it
// is not a pack's).
bool release_patched_texture(File &f, int i, TextureId known, File *&reuse_pack, int &reuse_index)
{
  const char *name = f.dir.names[i];
  const DdsxHeader &hdr = f.dir.headers[i];
  int rc = get_managed_texture_refcount(known, -1);
  // Only a texture that is registered and held by nobody can be replaced. An unknown count reads
  // as -1 and is refused as well.
  if (rc != 0)
  {
    logerr("  %s already created, DxP patch changes may conflict, rc=%d", name, rc);
    return false;
  }
  int b = -1;
  DxpDirectory *op = ddsx::find_texture_pack(known, b);
  if (!op)
  {
    logerr("%s is registered as non-DxP texture!", name);
    return false;
  }
  PackTexState &s = op->owner->states[b];
  if (s.hqPack)
  {
    File &hp = *s.hqPack;
    if (s.hqIndex >= 0 && s.hqIndex < hp.dir.count)
    {
      DdsxHeader &hh = hp.dir.headers[s.hqIndex];
      // Unlinking comes before the fit test and before the old base goes, because it restores that
      // base's header. The part is then compared with the patch's header, which may have another
      // size or format.
      unlink_hq_headers(hh, op->headers[b], s.hqPartLevels);
      hp.dir.records[s.hqIndex].managedId = -1;
      if (hq_part_fits_base(hh, hdr))
      {
        reuse_pack = &hp;
        reuse_index = s.hqIndex;
      }
      else
        logwarn("skip HQ re-apply after BQ patch - non-matching base %dx%d lev=%d/%d fmt=%X for %s (%s) %dx%d lev=%d "
                "fmt=%X",
          hdr.w, hdr.h, hdr.levels, hdr.hqPartLevels, hdr.d3dFormat, hp.dir.names[s.hqIndex], hp.name ? hp.name : "", hh.w,
          hh.h, hh.levels, hh.d3dFormat);
    }
    s.hqPack = nullptr;
    s.hqIndex = -1;
  }
  // The old pack forgets the id before it is unregistered. Its entry is then no longer found by
  // find_texture_pack, and dropping that pack later does not touch the replacement.
  op->records[b].managedId = -1;
  unregister_managed_texture(known);
  return true;
}

// The texture table finds a name by its normalised form and keeps the spelling it was first
// given; a stored spelling that differs from the pack's (past case) becomes the pack's.
void keep_pack_spelling(TextureId id, const char *name)
{
  const char *stored = get_managed_texture_name(id);
  if (!stored || str_icmp(stored, name) == 0)
    return;
  logwarn("texMgr: fix %s -> %s", stored, name);
  texmgr::ManagedTexRec &r = texmgr::rec(id >> 1);
  // The copy is made before the lock is taken and the old string freed after it is released, so
  // the lock covers only the pointer swap.
  char *copy = str_dup(name, string_allocator);
  texmgr::lock_registry();
  char *old = r.name;
  r.name = copy;
  texmgr::unlock_registry();
  string_allocator->free(old);
}

// The first matching class wins, so each texture is counted once: a difference texture with a
// single level counts under difftex, not mip0.
void count_pack_texture(const DdsxHeader &hdr)
{
  if (hdr.flags & DDSX_DIFF)
    add_sums(stats.difftex, hdr, 1);
  else if (hdr.flags & (DDSX_GENMIP_BOX | DDSX_GENMIP_KAISER))
    add_sums(stats.genmip, hdr, 1);
  else if (hdr.levels == 1)
    add_sums(stats.mip0, hdr, 1);
  else
    add_sums(stats.other, hdr, 1);
}

// Entry i of f as a managed texture of f's factory (a patch replaces the earlier pack's);
// true when registered.
bool register_base_texture(File &f, int i, bool patch)
{
  DxpDirectory &d = f.dir;
  const char *name = d.names[i];
  DdsxHeader &hdr = d.headers[i];
  TextureId known = get_managed_texture_id(name, -1);
  File *reuse_pack = nullptr;
  int reuse_index = -1;
  // Without a patch, the texture registered first keeps the name and this entry is skipped.
  if (known != BAD_TEXTUREID)
  {
    if (!patch)
    {
      logmessage(LOAD_CH, "tex name[%d] conflict: '%s'", i, name);
      return false;
    }
    if (!release_patched_texture(f, i, known, reuse_pack, reuse_index))
      return false;
  }
  TextureId id = add_managed_texture(name, &f, 1);
  if (id == BAD_TEXTUREID)
  {
    logerr("failed to register pack texture '%s' of %s", name, f.name);
    return false;
  }
  d.records[i].managedId = id;
  // Saved before link_hq_headers can clear the count in the header. unlink_hq_headers restores it
  // from here, and is_hq_part_missing reads it to see that a part was expected.
  f.states[i].hqPartLevels = hdr.hqPartLevels;
  keep_pack_spelling(id, name);
  if (reuse_pack)
  {
    DdsxHeader &hh = reuse_pack->dir.headers[reuse_index];
    // release_patched_texture unlinked this part from the old base; now it takes the new base's
    // quality levels and id, and the new entry points back at it.
    link_hq_headers(hh, hdr);
    reuse_pack->dir.records[reuse_index].managedId = id;
    f.states[i].hqPack = reuse_pack;
    f.states[i].hqIndex = reuse_index;
    logmessage(LOAD_CH, "patch: tex <%s> route to %s, reuse HQ from %s", name, f.name,
      reuse_pack->name ? reuse_pack->name : "");
  }
  count_pack_texture(hdr);
  return true;
}
} // namespace

// Names with "$hq*" are linked as HQ parts, those with "$tq*" are passed over, and the rest become
// managed textures. The pack joins the list only after this returns, so an HQ part finds its base
// only in a pack added earlier. If nothing is registered, f.name is set to null.
void register_pack_textures(File &f, bool patch)
{
  if (ddsx::hqLoadPrio < 0)
    ddsx::hqLoadPrio = 0;
  if (ddsx::hqLoadPrio > 2)
    ddsx::hqLoadPrio = 2;
  f.biasGroup = pack_bias_group_hook(f.name, patch);
  DxpDirectory &d = f.dir;
  if (d.count < 1)
  {
    f.name = nullptr;
    return;
  }
  int registered = 0;
  for (int i = 0; i < d.count; i++)
  {
    const char *name = d.names[i];
    if (const char *hq = strstr(name, "$hq*"))
      registered += register_hq_part(f, i, patch, hq);
    else if (!strstr(name, "$tq*"))
      registered += register_base_texture(f, i, patch);
  }
  if (!registered)
    f.name = nullptr;
}

// Takes ownership of f and deletes it. Callers hold the write side of list_lock, and f is no
// longer in packs, or was never there. Every pointer other packs keep to f, and every record that
// names f as its factory, must be gone before the delete.
void drop_pack(File *f)
{
  for (int i = 0; i < f->dir.count; i++)
  {
    DxpTexRecord &r = f->dir.records[i];
    if (r.managedId == -1)
      continue;
    TextureId id = r.managedId;
    r.managedId = -1;
    // Skips ids now owned by someone else, such as an HQ part's base in another pack.
    if (!is_registered_by(id, f))
      continue;
    int rc = get_managed_texture_refcount(id, 2);
    if (rc > 0)
    {
      // Holders keep the texture until their last release; the pack that made it goes now.
      logwarn("%s is still referenced (rc=%d) while its pack %s goes", get_managed_texture_name(id), rc, f->path.str());
      texmgr::ManagedTexRec &m = texmgr::rec(id >> 1);
      texmgr::lock_registry();
      // After the delete, a release that reached f would touch freed memory, so the held texture
      // gets a factory that lives as long as the program. The record below then forgets the
      // texture, whose end is now up to orphan_factory.
      m.factory.store(&orphan_factory);
      texmgr::unlock_registry();
      {
        WinAutoLock lock(f->loadLock);
        f->dir.records[i].texture = nullptr;
      }
    }
    unregister_managed_texture(id);
  }
  // HQ parts in other packs linked to bases of this pack forget those bases' textures.
  for (int i = 0; i < f->dir.count; i++)
  {
    File *h = f->states[i].hqPack;
    int k = f->states[i].hqIndex;
    if (!h || h == f || k < 0 || k >= h->dir.count)
      continue;
    WinAutoLock lock(h->loadLock);
    DxpTexRecord *hr = &h->dir.records[k];
    // Walks backwards because erase moves the later items down. Each request removed also lowers
    // the counter of its priority, which would otherwise go on reporting work that is no longer
    // queued.
    for (int64_t j = h->pending.size() - 1; j >= 0; j--)
      if (h->pending[j] == hr)
      {
        h->pending.erase(j, 1);
        pendingTexCount[h->states[k].prio].fetch_sub(1);
      }
    hr->texture = nullptr;
    hr->managedId = -1;
    h->states[k].ldState = PTS_LD_BLOCKED;
  }
  // HQ parts of this pack linked to bases in other packs: those bases lose the link.
  for (TexPackEntry *e : packs)
  {
    File *o = e->pack;
    if (o == f)
      continue;
    for (int i = 0; i < o->dir.count; i++)
      if (o->states[i].hqPack == f)
      {
        PackTexState &s = o->states[i];
        // Needs f's header to restore the other base, so this loop has to run before f is deleted.
        if (s.hqIndex >= 0 && s.hqIndex < f->dir.count)
          unlink_hq_headers(f->dir.headers[s.hqIndex], o->dir.headers[i], s.hqPartLevels);
        s.hqPack = nullptr;
        s.hqIndex = -1;
      }
  }
  delete f;
}
} // namespace texpack

using namespace texpack;

int DxpDirectory::find(const char *name) const
{
  // A search over sorted names, so it depends on the directory listing them in the order
  // find_sorted_name expects.
  return dxp::find_sorted_name(count, name, [this](int i) { return names[i]; });
}

namespace ddsx
{
int hqLoadPrio = 0;

TexDistribution get_tex_distribution()
{
  SpinRWLockReadAuto g(list_lock());
  return stats;
}

void dump_tex_distribution()
{
  TexDistribution s = get_tex_distribution();
  // Whole mebibytes, rounded down: 5242880 bytes print as 5, and anything under 1048576 as 0.
  auto mb = [](uint64_t v) { return int(v >> 20); };
  logmessage(LOAD_CH,
    "--- DDSx distribution (memSz, diskSz) ---\nSPLIT   cnt=%5d lqSz=(%5dM, %4dM) hqSz=(%5dM, %4dM)\nGENMIP  cnt=%5d   "
    "sz=(%5dM, %4dM)\nDIFFTEX cnt=%5d   sz=(%5dM, %4dM)\nMIP0    cnt=%5d   sz=(%5dM, %4dM)\nother   cnt=%5d   sz=(%5dM, "
    "%4dM)\n\n",
    s.split.count, mb(s.split.memSz), mb(s.split.diskSz), mb(s.splitHqMemSz), mb(s.splitHqDiskSz), s.genmip.count,
    mb(s.genmip.memSz), mb(s.genmip.diskSz), s.difftex.count, mb(s.difftex.memSz), mb(s.difftex.diskSz), s.mip0.count,
    mb(s.mip0.memSz), mb(s.mip0.diskSz), s.other.count, mb(s.other.memSz), mb(s.other.diskSz));
}

// The caller must hold list_lock, in either mode, for as long as it uses the returned entry.
static TexPackEntry *find_entry(const char *path, int64_t *at = nullptr)
{
  for (int64_t i = 0; i < packs.size(); i++)
    if (file_names_equal(packs[i]->name.str(), path))
    {
      if (at)
        *at = i;
      return packs[i];
    }
  return nullptr;
}

// True means the request was met, with the code telling how: added, already loaded (one more
// reference), or read but with nothing registered, in which case err is set too. Each call that
// returns ADDED or ALREADY_LOADED needs its own remove_tex_pack.
bool add_tex_pack(const char *path, int *out_code, bool patch, LoadError *err)
{
  int code_store;
  int &code = out_code ? *out_code : code_store;
  clear_load_error(err);
  if (!path || !*path)
  {
    code = ADD_TEX_PACK_FAILED;
    set_load_error(err, LOAD_ERR_BAD_ARGUMENT, "no texture pack path given");
    return false;
  }
  {
    SpinRWLockReadAuto g(list_lock());
    if (TexPackEntry *e = find_entry(path))
    {
      // Several threads may do this at once under the read lock, hence the atomic. The entry
      // cannot vanish meanwhile, as removal needs the write lock.
      e->refs.fetch_add(1);
      code = ADD_TEX_PACK_ALREADY_LOADED;
      return true;
    }
  }
  SpinRWLockWriteAuto g(list_lock());
  // Another thread may have added it between the two locks.
  if (TexPackEntry *e = find_entry(path))
  {
    e->refs.fetch_add(1);
    code = ADD_TEX_PACK_ALREADY_LOADED;
    return true;
  }
  File *f = read_dxp_pack(path, patch, err);
  if (!f)
  {
    code = ADD_TEX_PACK_FAILED;
    return false;
  }
  if (f->name)
  {
    // A new entry starts with one reference, the one of this caller.
    TexPackEntry *e = new TexPackEntry{String(path), f, {1}};
    packs.push_back(e);
    code = ADD_TEX_PACK_ADDED;
  }
  else
  {
    drop_pack(f);
    code = ADD_TEX_PACK_NOTHING_REGISTERED;
    set_load_error(err, LOAD_ERR_NOTHING_LOADED, "texture pack '%s' registered no texture (every name is taken)", path);
  }
  return true;
}

bool remove_tex_pack(const char *path, int *out_code, LoadError *err)
{
  int code_store;
  int &code = out_code ? *out_code : code_store;
  clear_load_error(err);
  if (!path || !*path)
  {
    code = REMOVE_TEX_PACK_NOT_LOADED;
    set_load_error(err, LOAD_ERR_BAD_ARGUMENT, "no texture pack path given");
    return false;
  }
  SpinRWLock &l = list_lock();
  // When the lock is busy, loading is asked to break off before waiting, so that the wait stays
  // short. The scheduled requests are flushed once the lock is held.
  if (!l.tryLockWrite())
  {
    interrupt_texq_loading();
    l.lockWrite();
    flush_scheduled_tex_requests(0);
  }
  int64_t at = -1;
  TexPackEntry *e = find_entry(path, &at);
  if (!e)
  {
    l.unlockWrite();
    code = REMOVE_TEX_PACK_NOT_LOADED;
    set_load_error(err, LOAD_ERR_NOT_LOADED, "texture pack '%s' is not loaded", path);
    return false;
  }
  // fetch_sub returns the count from before: 2 means one user is left and the pack stays, 1 means
  // this was the last.
  if (e->refs.fetch_sub(1) >= 2)
  {
    l.unlockWrite();
    code = REMOVE_TEX_PACK_STILL_REFERENCED;
    return true;
  }
  // Taken off the list first, so the walk over the other packs in drop_pack does not meet it.
  packs.erase(at, 1);
  drop_pack(e->pack);
  delete e;
  l.unlockWrite();
  code = REMOVE_TEX_PACK_UNLOADED;
  return true;
}

// The order matters: stop the three loading priorities, wait for running calls, release the
// textures, drop the packs, and only then free the streams and queues that loading used.
void release_all_tex_packs()
{
  for (int p = 0; p < 3; p++)
    stop_tex_loading(p);
  // Waits without holding list_lock, so that a running call that needs the lock can still finish.
  while (perform_calls_running.load() > 0)
    sleep_msec(1);
  {
    SpinRWLockWriteAuto g(list_lock());
    if (d3d::is_inited())
      for (TexPackEntry *e : packs)
        for (int i = 0; i < e->pack->dir.count; i++)
          if (BaseTexture *t = e->pack->dir.records[i].texture)
            release_paired_base_tex(t, e->pack->dir.records[i].managedId, true);
    while (!packs.empty())
    {
      TexPackEntry *e = packs.back();
      packs.pop_back();
      drop_pack(e->pack);
      delete e;
    }
    packs.reset();
  }
  release_loader_streams();
  release_placeholder_base_tex();
  free_ddsx_file_queue();
  release_array_queue();
}

// The factory selects the pack and the name then selects the entry in it. The list lock ends on
// return, so the directory may be used only while its pack stays loaded.
DxpDirectory *find_texture_pack(TextureId id, int &out_index)
{
  out_index = -1;
  if (id < 0 || !texmgr::valid_index(id >> 1))
    return nullptr;
  TextureFactory *f = texmgr::rec(id >> 1).factory.load();
  if (!f)
    return nullptr;
  const char *name = get_managed_texture_name(id);
  SpinRWLockReadAuto g(list_lock());
  for (TexPackEntry *e : packs)
  {
    if (static_cast<TextureFactory *>(e->pack) != f)
      continue;
    int i = e->pack->dir.find(name ? name : "");
    // The pack may list a name without owning the texture now, for example after a patch replaced
    // it; such an entry has managedId -1 and does not count.
    if (i >= 0 && i < e->pack->dir.count && e->pack->dir.records[i].managedId != -1)
    {
      out_index = i;
      return &e->pack->dir;
    }
  }
  return nullptr;
}

bool is_hq_part_missing(TextureId id)
{
  if (id < 0)
    return false;
  const char *name = get_managed_texture_name(id);
  // Names without "*" are not pack textures, so the list need not be locked and searched for them.
  if (!name || !strchr(name, '*'))
    return false;
  int i = -1;
  DxpDirectory *d = find_texture_pack(id, i);
  if (!d)
    return false;
  const PackTexState &s = d->owner->states[i];
  // Uses the level count saved at registration, since linking may have cleared the one in the
  // header. True when the texture announced HQ levels but no loaded pack supplies them.
  return s.hqPartLevels != 0 && !s.hqPack;
}
} // namespace ddsx
