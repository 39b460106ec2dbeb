// Reading the pack lists and packs of the game resource patcher. Every table, name, index and
// data range of a directory is checked against the bytes read before it is used; a pack that
// fails a check is left out of its list with the number of the check that failed.
#include "internal/gameResPacks.h"

#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_files.h>
#include <util/vx_fileName.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace gameres
{
namespace
{
// Copies the bytes out because table offsets come from the file and need not be aligned for T. It
// checks no bounds; the caller must have done so.
template <typename T>
T load(const uint8_t *p)
{
  T v;
  memcpy(&v, p, sizeof(T));
  return v;
}

// Where a table lies. The offset counts from the start of the file, so GRP_HEADER_SIZE is
// subtracted before it indexes the directory bytes.
struct Slot
{
  uint32_t offset;
  int32_t count;
};

// A table of count elements of elem bytes lies inside the directory [16, 16 + dir_size) of
// the file; an empty table is fine wherever it points.
bool grp_table_inside(const Slot &s, int64_t elem, int64_t dir_size)
{
  if (s.count == 0)
    return true;
  if (s.count < 0)
    return false;
  // The sums are done in 64 bits, so a huge offset or count cannot wrap round. With a 96-byte
  // directory the limit is 112: two 4-byte elements at 100 end at 108 and pass, four end at 116
  // and fail.
  return int64_t(s.offset) >= GRP_HEADER_SIZE && int64_t(s.offset) + s.count * elem <= GRP_HEADER_SIZE + dir_size;
}

Slot slot_at(const std::vector<uint8_t> &dir, size_t at) { return {load<uint32_t>(&dir[at]), load<int32_t>(&dir[at + 4])}; }

// The GRP2 directory checks; 0 when every one holds, else the failing check's number.
int check_grp_directory(ResPack &p, std::vector<const char *> &names)
{
  const int64_t dirSize = int64_t(p.dir.size());
  const uint8_t *d = p.dir.data();
  // The three slots read next start at 0, 16 and 32, so a shorter directory is refused before they
  // are touched.
  if (dirSize < 48)
    return 229;
  const Slot nm = slot_at(p.dir, 0), en = slot_at(p.dir, 16), ds = slot_at(p.dir, 32);
  if (!grp_table_inside(nm, 4, dirSize))
    return 229;
  // The table check has already bounded the count by the directory size, so a false count cannot
  // ask for a huge allocation.
  names.assign(size_t(nm.count), nullptr);
  for (int i = 0; i < nm.count; i++)
  {
    int32_t ofs = load<int32_t>(d + nm.offset - GRP_HEADER_SIZE + 4 * int64_t(i));
    if (ofs < GRP_HEADER_SIZE || ofs >= GRP_HEADER_SIZE + dirSize)
      return 232;
    const char *s = reinterpret_cast<const char *>(d + ofs - GRP_HEADER_SIZE);
    // The search for the terminator stops at the directory's end or after MAX_NAME_CHARS + 1
    // bytes, whichever is nearer. A name starting 10 bytes before the end has room for 9
    // characters and its zero.
    size_t room = size_t(std::min<int64_t>(GRP_HEADER_SIZE + dirSize - ofs, MAX_NAME_CHARS + 1));
    if (!memchr(s, 0, room))
      return 232;
    // The names stay pointers into p.dir, so the directory must not be resized or replaced while
    // the pack is in use.
    names[size_t(i)] = s;
  }
  if (!grp_table_inside(en, GRP_ENTRY_SIZE, dirSize))
    return 235;
  p.res.assign(size_t(en.count), ResEntry{"", 0, 0});
  for (int i = 0; i < en.count; i++)
  {
    const uint8_t *e = d + en.offset - GRP_HEADER_SIZE + int64_t(i) * GRP_ENTRY_SIZE;
    int16_t nameIdx = load<int16_t>(e + 8);
    // An index of -1 is valid and marks an entry without a name; it gets an empty string, which
    // findRes leaves out of its index.
    if (nameIdx < -1 || nameIdx >= nm.count)
      return 238;
    p.res[size_t(i)].offset = load<uint32_t>(e + 4);
    p.res[size_t(i)].name = nameIdx >= 0 ? names[size_t(nameIdx)] : "";
  }
  if (!grp_table_inside(ds, GRP_DESC_SIZE, dirSize))
    return 242;
  for (int i = 0; i < ds.count; i++)
  {
    const uint8_t *e = d + ds.offset - GRP_HEADER_SIZE + int64_t(i) * GRP_DESC_SIZE;
    int16_t a = load<int16_t>(e + 4), b = load<int16_t>(e + 6);
    if (a < -1 || a >= nm.count)
      return 246;
    if (b < -1 || b >= nm.count)
      return 248;
    // Each descriptor holds a slot of its own at byte 8, for a table of 2-byte elements that must
    // lie inside the same directory.
    if (!grp_table_inside(slot_at(p.dir, size_t(e + 8 - d)), 2, dirSize))
      return 251;
  }
  return 0;
}

// The patcher's check numbers for the directory errors of a DxP2 pack.
int dxp_check_number(dxp::Error e)
{
  switch (e)
  {
    case dxp::OK: return 0;
    case dxp::BAD_NAME:
    case dxp::NAMES_UNSORTED: return 375;
    case dxp::HEADERS_TABLE: return 379;
    case dxp::RECORDS_TABLE:
    case dxp::COUNTS_DIFFER: return 382;
    default: return 372;
  }
}

// Resource sizes from the offsets, and the ranges checked against the file.
void derive_res_sizes(ResPack &p)
{
  const int64_t dataStart = GRP_HEADER_SIZE + int64_t(p.dir.size());
  for (size_t k = 0; k < p.res.size(); k++)
  {
    ResEntry &e = p.res[k];
    // A size is the distance to the next entry's offset, and the last entry runs to the end of the
    // file. Offsets 128 and 192 in a 256-byte file give 64 and 64. Offsets that go down give a
    // negative size, which is rejected below.
    int64_t next = k + 1 < p.res.size() ? p.res[k + 1].offset : p.fileSize;
    e.size = next - e.offset;
    if (e.offset < dataStart || e.size < 0 || e.offset > p.fileSize || e.offset + e.size > p.fileSize)
    {
      logwarn("%s: corrupted res %d <%s>  ofs=%d sz=%d", p.name, int(k), e.name, e.offset, e.size);
      // A bad entry is emptied rather than removed, so the indices of the others hold. The entry
      // before it was already sized from the raw offset.
      e.offset = e.size = 0;
    }
  }
}

// Texture data ranges; a pack from a header cache has no file to check the end against.
void check_tex_ranges(ResPack &p, bool from_cache)
{
  const int64_t dataStart = dxp::HEADER_SIZE + int64_t(p.dir.size());
  p.texData.resize(size_t(p.tex.count()));
  for (int i = 0; i < p.tex.count(); i++)
  {
    dxp::TexRecord r = p.tex.record(i);
    TexEntry &t = p.texData[size_t(i)];
    t.offset = r.dataOffset;
    t.size = r.dataSize;
    if (t.offset < dataStart || t.size < 0 || (!from_cache && t.offset + t.size > p.fileSize))
    {
      logwarn("%s: corrupted tex %d <%s>  ofs=%d sz=%d", p.name, i, p.tex.name(i), t.offset, t.size);
      t.offset = t.size = 0;
    }
  }
  // For a cache, fileSize so far is only the length of the cache. It is replaced by the furthest
  // end of any texture's data: 32 bytes at 200 and 32 at 232 give 264.
  if (from_cache)
  {
    p.fileSize = 0;
    for (const TexEntry &t : p.texData)
      p.fileSize = std::max(p.fileSize, t.offset + t.size);
  }
}

// df_read takes an int count, so larger requests are refused instead of truncated, and a short
// read counts as a failure.
bool read_exact(file_ptr_t h, void *buf, int64_t n) { return n >= 0 && n <= INT32_MAX && df_read(h, buf, int(n)) == int(n); }

// One listed pack; null when it is left out.
std::unique_ptr<ResPack> load_pack(const char *path, bool tex, bool from_cache)
{
  file_ptr_t h = df_open(path, DF_READ | DF_IGNORE_MISSING | (from_cache ? DF_VROMFS_ONLY : 0));
  if (!h)
  {
    logerr("failed to open %s", path);
    return nullptr;
  }
  struct Closer
  {
    file_ptr_t h;
    ~Closer() { df_close(h); }
  } closer{h};
  const int64_t length = df_length(h);
  uint32_t hdr[4];
  if (length < 16 || !read_exact(h, hdr, 16))
    return nullptr;
  if (tex ? (hdr[0] != dxp::MAGIC || hdr[1] != dxp::VERSION) : hdr[0] != GRP2_MAGIC)
    return nullptr;
  // The GRP2 header stores the file size less its own 16 bytes, so a 256-byte pack says 240. A
  // cache holds no resource data, so its length cannot be compared.
  if (!tex && !from_cache && int64_t(hdr[3]) + 16 != length)
    return nullptr;
  // The directory size is the third header word in GRP2 and the fourth in DxP2.
  const int64_t dirSize = hdr[2 + (tex ? 1 : 0)];
  if (16 + dirSize > length)
    return nullptr;

  auto p = std::make_unique<ResPack>();
  p->isTex = tex;
  p->dir.resize(size_t(dirSize));
  if (!read_exact(h, p->dir.data(), dirSize))
    return nullptr;
  p->name = path;
  // The pack takes the name of the real file, which openFile later opens. This relies on the
  // caller having appended CACHE_SUFFIX to the path.
  if (from_cache)
    p->name.resize(p->name.size() - strlen(CACHE_SUFFIX));
  std::vector<char> simplified(p->name.begin(), p->name.end());
  simplified.push_back(0);
  simplify_file_name(simplified.data());
  p->name = simplified.data();

  p->headerImage.assign(reinterpret_cast<const uint8_t *>(hdr), reinterpret_cast<const uint8_t *>(hdr) + 16);
  p->headerImage.insert(p->headerImage.end(), p->dir.begin(), p->dir.end());
  int check = 0;
  if (tex)
  {
    check = dxp_check_number(p->tex.parse(p->dir.data(), p->dir.size()));
    p->fileSize = length;
  }
  else
  {
    // Only GRP2 images are padded with zeros to a multiple of 16; a DxP2 image stays exactly
    // header plus directory.
    p->headerImage.resize((p->headerImage.size() + 15) / 16 * 16, 0);
    // Taken from the header, not from the length, so that a pack read from its cache still gets
    // the size of the whole pack.
    p->fileSize = int64_t(hdr[3]) + 16;
    std::vector<const char *> names;
    check = check_grp_directory(*p, names);
  }
  if (check)
  {
    logerr("file is corrupted: %s (%d)", p->name, check);
    return nullptr;
  }
  // The ranges are worked out only after the directory has passed its checks. Unlike a directory
  // error, a bad range here costs one entry and not the pack.
  if (tex)
    check_tex_ranges(*p, from_cache);
  else
    derive_res_sizes(*p);
  if (p->fileSize > MAX_PACK_SIZE)
  {
    logerr("file is corrupted: %s (too large: %lld bytes)", p->name, (long long)p->fileSize);
    return nullptr;
  }
  return p;
}
} // namespace

// Accepts only a relative name with no ".." component, with either slash as separator. "a/../b" is
// refused, while "a..b" passes because the dots are not a whole component.
bool is_safe_pack_name(const char *name)
{
  if (!name || !*name || name[0] == '/' || name[0] == '\\' || name[0] == '~')
    return false;
  const char *s = name;
  while (*s)
  {
    const char *e = s;
    while (*e && *e != '/' && *e != '\\')
      e++;
    if (e - s == 2 && s[0] == '.' && s[1] == '.')
      return false;
    s = *e ? e + 1 : e;
  }
  return true;
}

int ResPack::findRes(const char *res_name)
{
  if (!res_name || !*res_name)
    return -1;
  // The index is built on the first lookup and then kept, so res must not change after that.
  if (!nameIndex)
  {
    nameIndex = std::make_unique<SortedNameMap>();
    for (size_t i = 0; i < res.size(); i++)
      if (*res[i].name)
        nameIndex->addNameWithId(res[i].name, int(i));
  }
  return nameIndex->getNameId(res_name);
}

bool ResPack::openFile()
{
  if (fd >= 0)
    return true;
  // A failed open is remembered and not tried again, even after closeFile, which resets only the
  // descriptor.
  if (openFailed)
    return false;
  fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  openFailed = fd < 0;
  return fd >= 0;
}

void ResPack::closeFile()
{
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

// False means the list could not be loaded or the user cancelled; packs read before a cancel stay
// in the output lists. A refused name or corrupted pack is just left out and the result is still
// true.
bool load_res_pack_list(const char *list_path, const char *list_folder, PackList &grp, PackList &dxp_packs, bool from_cache,
  IGameResPatchProgressBar *progress)
{
  DataBlock list;
  if (!list_path || !list.load(list_path))
  {
    logerr("cannot load res pack list: %s", list_path ? list_path : "");
    return false;
  }
  char base[VX_MAX_PATH + 1];
  if (list_folder && *list_folder)
    snprintf(base, sizeof(base), "%s", list_folder);
  else
    get_file_location(base, list_path);
  simplify_file_name(base);
  if (!*base)
    snprintf(base, sizeof(base), "./");
  else if (base[strlen(base) - 1] != '/' && strlen(base) < VX_MAX_PATH)
    strcat(base, "/");

  // Index 0 is the texture block; the b == 0 tests below depend on this order.
  const char *blocks[2] = {"ddsxTexPacks", "gameResPacks"};
  for (int b = 0; b < 2; b++)
  {
    const DataBlock *blk = list.getBlockByName(blocks[b]);
    if (!blk)
      continue;
    const int packId = blk->getNameId("pack");
    for (int i = 0; i < blk->paramCount(); i++)
    {
      if (blk->getParamNameId(i) != packId || blk->getParamType(i) != DataBlock::TYPE_STRING)
        continue;
      if (progress && progress->isCancelled())
        return false;
      const char *value = blk->getStrAt(i);
      if (!is_safe_pack_name(value))
      {
        logerr("refused pack name <%s> in %s", value ? value : "", list_path);
        continue;
      }
      char path[VX_MAX_PATH + 1];
      int n = snprintf(path, sizeof(path), "%s%s", base, value);
      // Room for the suffix is required even when it is not added, so the strcat below fits and a
      // path truncated by snprintf is dropped.
      if (n < 0 || n + int(sizeof(CACHE_SUFFIX)) - 1 > VX_MAX_PATH)
      {
        logerr("pack path too long: %s%s", base, value);
        continue;
      }
      if (progress && progress->shouldSkipPack(path))
      {
        logdbg("skipped %s", path);
        continue;
      }
      if (from_cache)
        strcat(path, CACHE_SUFFIX);
      if (auto p = load_pack(path, b == 0, from_cache))
        (b == 0 ? dxp_packs : grp).push_back(std::move(p));
    }
  }
  logdbg("loaded %d grp(s) and %d dxp(s) from %s", int(grp.size()), int(dxp_packs.size()), list_path);
  return true;
}

// The result and the outputs say different things. True means the name was found with the same
// size; false with out_pack set means it was found with another size; false with -1 means it is
// new. The pack at same_idx is tried first, and the first pack holding the name decides, even if a
// later one has the right size.
bool find_res_in_old_packs(PackList &old_grp, int same_idx, const char *res_name, int64_t size, int &out_pack,
  int &out_entry)
{
  out_pack = out_entry = -1;
  if (same_idx >= 0 && same_idx < int(old_grp.size()))
  {
    int e = old_grp[size_t(same_idx)]->findRes(res_name);
    if (e >= 0)
    {
      out_pack = same_idx;
      out_entry = e;
      return old_grp[size_t(same_idx)]->res[size_t(e)].size == size;
    }
  }
  for (size_t i = 0; i < old_grp.size(); i++)
  {
    if (int(i) == same_idx)
      continue;
    int e = old_grp[i]->findRes(res_name);
    if (e < 0)
      continue;
    out_pack = int(i);
    out_entry = e;
    logdbg("moved res: %s  sz=%d", res_name, size);
    return old_grp[i]->res[size_t(e)].size == size;
  }
  logdbg("new res: %s  sz=%d", res_name, size);
  return false;
}

bool find_tex_in_old_packs(PackList &old_dxp, int same_idx, const char *base_name, const DdsxHeader &hdr, int64_t size,
  int &out_pack, int &out_tex)
{
  out_pack = out_tex = -1;
  const size_t len = strlen(base_name);
  // Reads out_tex, so the lookup must have stored a found index there first. Only width, height
  // and format are compared; the data size is used just for the log.
  auto match = [&](size_t pi) {
    out_pack = int(pi);
    DdsxHeader old = old_dxp[pi]->tex.header(out_tex);
    return old.w == hdr.w && old.h == hdr.h && old.d3dFormat == hdr.d3dFormat;
  };
  if (same_idx >= 0 && same_idx < int(old_dxp.size()))
  {
    out_tex = old_dxp[size_t(same_idx)]->tex.findPrefix(base_name, len);
    if (out_tex >= 0)
      return match(size_t(same_idx));
  }
  for (size_t i = 0; i < old_dxp.size(); i++)
  {
    if (int(i) == same_idx)
      continue;
    out_tex = old_dxp[i]->tex.findPrefix(base_name, len);
    if (out_tex < 0)
      continue;
    logdbg("moved tex: %s  sz=%d", base_name, size);
    return match(i);
  }
  logdbg("new tex: %s  sz=%d", base_name, size);
  return false;
}
} // namespace gameres
