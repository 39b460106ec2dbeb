// Atlas descriptions (realtime names, BLK files, ".ta.bin" heads) and atlas initialisation:
// static atlases with their named rectangles, dynamic atlases with their texture, packer,
// screen scaling and the transparent strips that clear margins.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dTex.h>
#include <debug/vx_log.h>
#include <ioSys/vx_fileIo.h>
#include <osApiWrappers/vx_direct.h>
#include <util/vx_fileName.h>
#include <util/vx_string.h>

#include "internal/picMgrState.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

namespace PictureManager
{
namespace
{
constexpr uint32_t TA_BIN_MAGIC = 0x2E415400u;
const uint32_t strip_flags[3] = {0x00010100u, 0x12010100u, 0x0D010100u};
constexpr int STRIP_LEN = 1024;
// Positions and sizes inside an atlas are 16-bit.
constexpr int MAX_ATLAS_SIDE = 65535;

bool has_ext(const char *name) { return get_file_ext(name) != nullptr; }

// A real of a description truncated to an integer in [lo, hi]; false for a value that is not
// finite or whose truncation lies outside (converting such a value to int is undefined).
bool truncated_in(float v, int lo, int hi, int &out)
{
  if (!(double(v) > double(lo) - 1.0 && double(v) < double(hi) + 1.0))
    return false;
  out = int(v);
  return out >= lo && out <= hi;
}
// The same truncation for a message: saturated, 0 for a NaN.
int printable_int(float v)
{
  if (!(v == v))
    return 0;
  if (double(v) >= double(INT_MAX))
    return INT_MAX;
  if (double(v) <= double(INT_MIN))
    return INT_MIN;
  return int(v);
}

bool is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }
int next_pow2(int v)
{
  int p = 1;
  while (p < v && p < (1 << 30))
    p <<= 1;
  return p;
}
int round_up(int v, int m) { return (v + m - 1) / m * m; }

std::string folder_of(const char *name)
{
  const char *s = strrchr(name, '/');
  return s ? std::string(name, s + 1 - name) : std::string();
}

std::string simplified(const std::string &s)
{
  std::string out = s;
  out.push_back('\0');
  simplify_file_name(out.data());
  out.resize(strlen(out.c_str()));
  return out;
}

// The description of a realtime name "NAME::X:Y[:letters]".
bool make_realtime_desc(const char *name, DataBlock &blk, LoadError *err)
{
  blk.reset();
  const char *dc = strstr(name, "::");
  const char *c = strchr(dc + 2, ':');
  if (!c)
  {
    logerr("PM: bad name for realtime dynamic atlas: %s (scheme is NAME::X:Y[:{MPLR}*] )", name);
    return load_failed(err, LOAD_ERR_BAD_ARGUMENT,
      "PM: bad name for realtime dynamic atlas: %s (scheme is NAME::X:Y[:{MPLR}*] )", name);
  }
  int x = atoi(dc + 2), y = atoi(c + 1);
  const char *letters = strchr(c + 1, ':');
  letters = letters ? letters + 1 : "";
  DataBlock *tex = blk.addNewBlock("tex");
  tex->setBool("dynAtlas", true);
  tex->setIPoint2("size", IPoint2(x, y));
  tex->setInt("margin", strchr(letters, 'M') ? 1 : 0);
  tex->setIPoint2("maxAllowedPicSz", IPoint2(x, y));
  tex->setBool("premultiplyAlpha", strchr(letters, 'P') != nullptr);
  tex->setBool("lazyAlloc", strchr(letters, 'L') != nullptr);
  tex->setBool("rtTex", strchr(letters, 'R') != nullptr);
  tex->setStr("name", name);
  tex->setInt("picReserve", 1);
  return true;
}

// Loads with the data-block reader's fatal switches off, so a malformed file only fails.
class SoftLoad
{
public:
  SoftLoad() : loadErr(DataBlock::fatalOnLoadError), missing(DataBlock::fatalOnFileMissing)
  {
    DataBlock::fatalOnLoadError = DataBlock::fatalOnFileMissing = false;
  }
  ~SoftLoad()
  {
    DataBlock::fatalOnLoadError = loadErr;
    DataBlock::fatalOnFileMissing = missing;
  }

private:
  bool loadErr, missing;
};

bool load_blk_soft(DataBlock &blk, const char *fname)
{
  SoftLoad soft;
  return blk.load(fname);
}

BaseTexture *make_strip(int w, int h, uint32_t flags, const char *name)
{
  BaseTexture *t = d3d::create_tex(nullptr, w, h, flags, 1, name);
  if (!t)
  {
    logerr("PM: cannot create %s: %s", name, d3d::get_last_error());
    return nullptr;
  }
  void *data = nullptr;
  int stride = 0;
  if (t->lockimg(&data, stride, 0, TEXLOCK_WRITE) && data)
  {
    bool block = (flags & TEXFMT_MASK) == TEXFMT_DXT5;
    int rows = block ? (h + 3) / 4 : h;
    memset(data, 0, size_t(stride) * size_t(rows));
    t->unlockimg();
  }
  else
    logerr("PM: cannot fill %s: %s", name, d3d::get_last_error());
  return t;
}

void ensure_strips()
{
  for (int f = 0; f < 3; f++)
  {
    int a = f == 2 ? 4 : 2;
    char name[32];
    if (!mgr.stripV[f])
    {
      snprintf(name, sizeof(name), "transpV%d", f);
      mgr.stripV[f] = make_strip(a, STRIP_LEN, strip_flags[f], name);
    }
    if (!mgr.stripH[f])
    {
      snprintf(name, sizeof(name), "transpH%d", f);
      mgr.stripH[f] = make_strip(STRIP_LEN, a, strip_flags[f], name);
    }
  }
}
} // namespace

void destroy_strips()
{
  for (int f = 0; f < 3; f++)
  {
    if (mgr.stripV[f])
      mgr.stripV[f]->destroy();
    if (mgr.stripH[f])
      mgr.stripH[f]->destroy();
    mgr.stripV[f] = mgr.stripH[f] = nullptr;
  }
}

namespace
{
// A margin strip of the atlas cleared from the strip texture of format f: clipped to the atlas
// on every side (the copy refuses boxes beyond the texture), no thicker across than the strip
// texture, copied along in pieces of its length.
void clear_atlas_strip(AtlasData &ad, BaseTexture *t, int x, int y, int wid, int hgt, int f, bool vertical)
{
  if (f > 2 || f < 0 || !t)
    return;
  BaseTexture *strip = vertical ? mgr.stripV[f] : mgr.stripH[f];
  if (!strip)
    return;
  wid += x < 0 ? x : 0;
  hgt += y < 0 ? y : 0;
  x = x < 0 ? 0 : x;
  y = y < 0 ? 0 : y;
  if (x + wid > ad.w)
    wid = ad.w - x;
  if (y + hgt > ad.h)
    hgt = ad.h - y;
  int &across = vertical ? wid : hgt;
  const int thickest = f == 2 ? 4 : 2;
  if (across > thickest)
    across = thickest;
  if (wid <= 0 || hgt <= 0)
    return;
  const int along = vertical ? hgt : wid;
  for (int done = 0; done < along; done += STRIP_LEN)
  {
    int n = along - done < STRIP_LEN ? along - done : STRIP_LEN;
    if (vertical)
      t->updateSubRegion(strip, 0, 0, 0, 0, wid, n, 1, 0, x, y + done, 0);
    else
      t->updateSubRegion(strip, 0, 0, 0, 0, n, hgt, 1, 0, x + done, y, 0);
  }
}
} // namespace

void clear_atlas_vstrip(AtlasData &ad, BaseTexture *t, int x, int y, int hgt, int wid, int f)
{
  clear_atlas_strip(ad, t, x, y, wid, hgt, f, true);
}

void clear_atlas_hstrip(AtlasData &ad, BaseTexture *t, int x, int y, int wid, int hgt, int f)
{
  clear_atlas_strip(ad, t, x, y, wid, hgt, f, false);
}

bool read_atlas_desc(const char *name, DataBlock &blk, String &tex_name, LoadError *err)
{
  clear_load_error(err);
  if (!has_ext(name) && strstr(name, "::"))
  {
    if (!make_realtime_desc(name, blk, err))
      return false;
    // A zero side would give an atlas with no room and a texture the driver refuses.
    IPoint2 sz = blk.getBlockByName("tex")->getIPoint2("size", IPoint2(0, 0));
    if (sz.x <= 0 || sz.y <= 0 || sz.x > MAX_ATLAS_SIDE || sz.y > MAX_ATLAS_SIDE)
    {
      logerr("PM: bad texture size=%d,%d for dynamic atlas '%s' (fmt=%s allowNonPow2Size=%s)", sz.x, sz.y, name, "ARGB",
        "no");
      return load_failed(err, LOAD_ERR_BAD_ARGUMENT,
        "PM: bad texture size=%d,%d for dynamic atlas '%s' (fmt=%s allowNonPow2Size=%s)", sz.x, sz.y, name, "ARGB", "no");
    }
    return true;
  }

  bool loaded = true, from_ta_bin = false;
  std::string ta_bin_name, read_name = name; // the file read, for the error
  // What was wrong with the file, for the error value (the log line stays the general one).
  int why_code = LOAD_ERR_DAMAGED;
  String why;
  if (has_ext(name))
    loaded = load_blk_soft(blk, name);
  else
  {
    std::string blk_name = std::string(name) + ".blk";
    ta_bin_name = std::string(name) + ".ta.bin";
    if (mgr.searchBlkBeforeTaBin && file_exists(blk_name.c_str()))
    {
      read_name = blk_name;
      loaded = load_blk_soft(blk, blk_name.c_str());
    }
    else
    {
      FullFileLoadCB crd(ta_bin_name.c_str(), DF_READ | DF_IGNORE_MISSING);
      if (crd.fileHandle)
      {
        from_ta_bin = true;
        read_name = ta_bin_name;
        blk.reset();
        uint32_t magic = 0, len = 0;
        if (crd.tryRead(&magic, 4) == 4 && magic == TA_BIN_MAGIC)
        {
          if (crd.tryRead(&len, 4) != 4 || int64_t(len) > int64_t(df_length(crd.fileHandle)) - 8)
          {
            loaded = false;
            why.printf(0, "'%s' is cut: its description of %u bytes runs past the file's end", ta_bin_name.c_str(), len);
          }
          else
          {
            SoftLoad soft;
            loaded = blk.loadFromStream(crd, ta_bin_name.c_str());
          }
        }
        else
        {
          // No description: the atlas goes on empty (and its size is refused), as it always did.
          LoadError e;
          e.set(LOAD_ERR_DAMAGED, "PM: '%s' is not an atlas file (magic %08X, expected %08X)", ta_bin_name.c_str(), magic,
            TA_BIN_MAGIC);
          keep_load_error(e);
          if (err)
            *err = e;
        }
      }
      else
        loaded = load_blk_soft(blk, name);
    }
  }
  if (!loaded)
  {
    logerr("PM: cannot load atlas blk file '%s'", name);
    if (why.empty())
    {
      std::string blk_name = has_ext(name) ? std::string(name) : std::string(name) + ".blk";
      if (file_exists(read_name.c_str()) || file_exists(blk_name.c_str()))
        why.printf(0, "the description in '%s' cannot be read", from_ta_bin ? read_name.c_str() : blk_name.c_str());
      else
      {
        why_code = LOAD_ERR_NOT_FOUND;
        if (has_ext(name))
          why.printf(0, "no file '%s'", name);
        else
          why.printf(0, "no file '%s.ta.bin' or '%s.blk'", name, name);
      }
    }
    return load_failed(err, why_code, "PM: cannot load atlas blk file '%s': %s", name, why.str());
  }

  DataBlock *tex = blk.getBlockByName("tex");
  const DataBlock &t = tex ? *tex : DataBlock::emptyBlock;
  std::string used;
  if (from_ta_bin)
    used = ta_bin_name;
  else
  {
    const char *n = t.getStr("name", nullptr);
    if (!n || !*n)
    {
      logerr("PM: bad name=\"%s\" in atlas '%s'", n ? n : "", name);
      return load_failed(err, LOAD_ERR_DAMAGED, "PM: bad name=\"%s\" in atlas '%s'", n ? n : "", name);
    }
    if (n[0] == '/' || n[0] == '\\')
      used = n + 1;
    else
      used = simplified(folder_of(name) + n);
  }
  tex_name = used.c_str();

  if (t.getBool("dynAtlas", false))
  {
    tex_name = ("$" + used).c_str();
    const char *fmt = t.getStr("format", "ARGB");
    IPoint2 sz = t.getIPoint2("size", IPoint2(0, 0));
    bool np2 = t.getBool("allowNonPow2Size", false);
    bool bad = sz.x <= 0 || sz.y <= 0 || sz.x > MAX_ATLAS_SIDE || sz.y > MAX_ATLAS_SIDE;
    if (!bad && !np2)
      bad = !is_pow2(sz.x) || !is_pow2(sz.y);
    else if (!bad)
      bad = strstr(fmt, "DXT") && (sz.x % 4 || sz.y % 4);
    if (bad)
    {
      logerr("PM: bad texture size=%d,%d for dynamic atlas '%s' (fmt=%s allowNonPow2Size=%s)", sz.x, sz.y, name, fmt,
        np2 ? "yes" : "no");
      return load_failed(err, LOAD_ERR_DAMAGED,
        "PM: bad texture size=%d,%d for dynamic atlas '%s' (fmt=%s allowNonPow2Size=%s)", sz.x, sz.y, name, fmt,
        np2 ? "yes" : "no");
    }
    const char *f = t.getStr("picSrcFolder", "./");
    std::string folder = f[0] == '/' || f[0] == '\\' ? std::string(f + 1) : folder_of(name) + f;
    folder = simplified(folder + "/");
    tex->setStr("picSrcFolderAbs", folder.c_str());
  }
  return true;
}

bool load_atlas_desc(const char *atlas_name, DataBlock &desc, String &tex_name, LoadError *err)
{
  if (!mgr.inited || !atlas_name)
  {
    set_load_error(err, LOAD_ERR_BAD_ARGUMENT,
      mgr.inited ? "PM: no atlas name given" : "PM: the picture manager is not started");
    return false;
  }
  WinAutoLock lock(mgr.cs);
  return read_atlas_desc(atlas_name, desc, tex_name, err);
}

void scale_atlas_for_screen(int &w, int &h, int &mw, int &mh, int r, int sh, bool allow_np2)
{
  if (r == 0 || r >= sh)
    return;
  if (is_pow2(w) && is_pow2(h) && !allow_np2)
  {
    int w2 = next_pow2(int(int64_t(w) * sh / r)), h2 = next_pow2(int(int64_t(h) * sh / r));
    float k = float(sh) / float(r);
    if (k * k * float(w) * float(h) * 1.9f <= float(w2) * float(h2))
      h2 /= 2;
    w = w2, h = h2;
  }
  else
  {
    w = round_up(int(int64_t(w) * sh / r), 32);
    h = round_up(int(int64_t(h) * sh / r), 32);
  }
  mw = round_up(int(int64_t(mw) * sh / r), 16);
  mh = round_up(int(int64_t(mh) * sh / r), 16);
}

void init_atlas_space(AtlasData &ad, int w, int h, int reserve, int margin, const char *name, uint32_t flags)
{
  ad.w = w, ad.h = h;
  if (margin < 0)
    ad.margin = -2 * margin, ad.offset = -margin;
  else
    ad.margin = margin, ad.offset = 0;
  if (w == 0 || h == 0)
    return;
  ad.invW = 1.f / w, ad.invH = 1.f / h;
  ad.packer.init(w, h);
  if (reserve > 0 && size_t(reserve) > ad.pics.capacity())
    ad.pics.reserve(size_t(reserve < MAX_ATLAS_PICS ? reserve : MAX_ATLAS_PICS));
  if (flags == TEXFMT_DXT1 || flags == TEXFMT_DXT5 || flags == TEXFMT_BC7)
  {
    ad.align = 4, ad.offset = 0;
    if (ad.margin != 0 && ad.margin != 4)
    {
      logerr("bad margin=%d for block compression, changing to 0", ad.margin);
      ad.margin = 0;
    }
  }
  else
    ad.align = 2;
  ad.packer.insert(ad.align, ad.align, true, FREE_RECT_BEST_SHORT_SIDE_FIT, SPLIT_MINIMIZE_AREA, false);
  if (name)
  {
    BaseTexture *t = d3d::create_tex(nullptr, w, h, flags, 1, name);
    if (!t)
    {
      logerr("PM: cannot create the atlas texture %s (%dx%d): %s", name, w, h, d3d::get_last_error());
      return;
    }
    ad.holder.set(t, (std::string("$") + name).c_str());
    t->texaddr(TEXADDR_CLAMP);
  }
}

AtlasPic *add_atlas_pic(AtlasData &ad, uint32_t hash, int x, int y, int w, int h, bool pending, int *index)
{
  int k = ad.appendPic();
  if (index)
    *index = k;
  if (k < 0)
    return nullptr;
  ad.picIndex[hash] = k;
  AtlasPic &p = ad.pics[k];
  p.x = uint16_t(x), p.y = uint16_t(y), p.w = uint16_t(w), p.h = uint16_t(h);
  p.srcX = p.srcY = 0;
  p.allocW = 0;
  ad.setUv(p);
  p.lastUsedFrame = frame_now();
  p.hash = hash;
  p.state = pending ? PIC_PENDING : PIC_READY;
  return &p;
}

static bool add_static_pic(AtlasData &ad, const char *atlas, const char *pic, int x, int y, int w, int h, int transf)
{
  AtlasPic *p = add_atlas_pic(ad, pic_key_hash(atlas, pic), x, y, w, h, false);
  if (!p)
    return false;
  if (transf == 1 || transf == 3)
    std::swap(p->uv0.x, p->uv1.x);
  if (transf == 2 || transf == 3)
    std::swap(p->uv0.y, p->uv1.y);
  return true;
}

// left, top, wd and ht of a pic or stripe block, truncated: each must fit the 16-bit fields.
static bool static_rect(const DataBlock &b, int rc[4])
{
  const char *keys[4] = {"left", "top", "wd", "ht"};
  for (int k = 0; k < 4; k++)
    if (!truncated_in(b.getReal(keys[k], 0), 0, MAX_ATLAS_SIDE, rc[k]))
      return false;
  return true;
}

// A "pic" block of a static atlas: its named picture at its rectangle.
static void add_pic_block(AtlasData &ad, const char *aname, const DataBlock &b, int i)
{
  const char *pn = b.getStr("name", nullptr);
  if (!pn || !*pn)
  {
    logdbg("invalid name for picture #%d in atlas '%s'", i + 1, aname);
    return;
  }
  int rc[4];
  if (!static_rect(b, rc))
  {
    logerr("PM: bad rectangle left=%g top=%g wd=%g ht=%g for picture '%s' in atlas '%s'", b.getReal("left", 0),
      b.getReal("top", 0), b.getReal("wd", 0), b.getReal("ht", 0), pn, aname);
    return;
  }
  add_static_pic(ad, aname, pn, rc[0], rc[1], rc[2], rc[3], b.getInt("transf", 0));
}

// A "stripe" block of a static atlas: count pictures "<prefix><base + j>" side by side from
// its rectangle.
static void add_stripe_block(AtlasData &ad, const char *aname, const DataBlock &b, int i)
{
  int count = b.getInt("count", 0);
  const char *prefix = b.getStr("prefix", nullptr);
  if (count == 0)
  {
    logerr("PM: invalid count for picture #%d in atlas '%s'", i + 1, aname);
    return;
  }
  if (!prefix)
  {
    logerr("PM: invalid prefix for picture #%d in atlas '%s'", i + 1, aname);
    return;
  }
  int base = b.getInt("base", 0), rc[4];
  if (!static_rect(b, rc))
  {
    logerr("PM: bad rectangle left=%g top=%g wd=%g ht=%g for stripe '%s' in atlas '%s'", b.getReal("left", 0),
      b.getReal("top", 0), b.getReal("wd", 0), b.getReal("ht", 0), prefix, aname);
    return;
  }
  // A full atlas ends the stripe (its count comes from the file), and so does the first
  // picture past the 16-bit positions.
  for (int j = 0; j < count; j++)
  {
    int64_t x = int64_t(rc[0]) + int64_t(j) * rc[2];
    if (x > MAX_ATLAS_SIDE)
    {
      logerr("PM: stripe '%s' in atlas '%s' runs past x=%d at picture %lld", prefix, aname, MAX_ATLAS_SIDE,
        (long long)(int64_t(base) + j));
      break;
    }
    if (!add_static_pic(ad, aname, (prefix + std::to_string(int64_t(base) + j)).c_str(), int(x), rc[1], rc[2], rc[3], 0))
      break;
  }
}

// A static atlas: the texture of its description's size and the pictures its "pic" and
// "stripe" blocks place.
static bool init_static_atlas(TexRec *r, const DataBlock &tex, const String &tex_name, const LoadError &desc_err)
{
  AtlasData *ad = r->ad;
  const char *aname = rec_name(r);
  float wd = tex.getReal("wd", 0), ht = tex.getReal("ht", 0);
  r->sz[0] = wd, r->sz[1] = ht;
  // The size used is the truncated one: a side under one pixel would give an atlas of 0.
  int iw = 0, ih = 0;
  if (!truncated_in(wd, 1, MAX_ATLAS_SIDE, iw) || !truncated_in(ht, 1, MAX_ATLAS_SIDE, ih))
  {
    logerr("PM: bad texture size=%d,%d for atlas '%s'", printable_int(wd), printable_int(ht), aname);
    // A description left empty by a damaged file says so rather than the size that follows.
    if (!desc_err.ok())
      return load_failed(nullptr, desc_err.code, "PM: bad texture size=%d,%d for atlas '%s': %s", printable_int(wd),
        printable_int(ht), aname, desc_err.text.str());
    return load_failed(nullptr, LOAD_ERR_DAMAGED, "PM: bad texture size=%d,%d for atlas '%s'", printable_int(wd),
      printable_int(ht), aname);
  }
  init_atlas_space(*ad, iw, ih, tex.blockCount(), 0, nullptr, 0);
  r->texId = get_managed_texture_id(tex_name.str());
  if (r->texId == BAD_TEXTUREID)
    r->texId = add_managed_texture(tex_name.str());
  int pic_nid = tex.getNameId("pic"), stripe_nid = tex.getNameId("stripe");
  for (int i = 0; i < tex.blockCount(); i++)
  {
    const DataBlock &b = *tex.getBlock(i);
    if (b.getBlockNameId() == pic_nid && pic_nid >= 0)
      add_pic_block(*ad, aname, b, i);
    else if (b.getBlockNameId() == stripe_nid && stripe_nid >= 0)
      add_stripe_block(*ad, aname, b, i);
  }
  rec_add_ref(r);
  return true;
}

// A dynamic atlas's texture format by name: its index, texture format code and the margin it
// allows (DXT blocks take 4 or none); false for a name it does not know.
static bool dyn_atlas_format(const char *fmt, AtlasData &ad, uint32_t &code, int &m)
{
  if (!strcmp(fmt, "ARGB"))
    ad.fmtIdx = 0, code = TEXFMT_A8R8G8B8, m = m < 0 ? 0 : m > 2 ? 2 : m;
  else if (!strcmp(fmt, "L8"))
    ad.fmtIdx = 1, code = TEXFMT_L8, m = m < 0 ? 0 : m > 2 ? 2 : m;
  else if (!strcmp(fmt, "DXT5"))
    ad.fmtIdx = 2, code = TEXFMT_DXT5, m = m ? 4 : 0;
  else if (!strcmp(fmt, "DXT1"))
    ad.fmtIdx = 3, code = TEXFMT_DXT1, m = 0;
  else
    return false;
  return true;
}

// A dynamic atlas: its texture made at the description's size (scaled for the screen from a
// reference height), format and margin, pictures placed as they load.
static bool init_dynamic_atlas(TexRec *r, const DataBlock &tex, const String &tex_name)
{
  AtlasData *ad = r->ad;
  const char *aname = rec_name(r);
  std::string check_name = tex_name.empty() ? std::string("$") + tex.getStr("name", "") : std::string(tex_name.str());
  if (get_managed_texture_id(check_name.c_str()) != BAD_TEXTUREID)
  {
    logerr("PM: texture %s already registered, failed to use it for dynamic atlas '%s'", check_name.c_str(), aname);
    return load_failed(nullptr, LOAD_ERR_BAD_ARGUMENT,
      "PM: texture %s already registered, failed to use it for dynamic atlas '%s'", check_name.c_str(), aname);
  }
  IPoint2 sz = tex.getIPoint2("size", IPoint2(0, 0));
  int w = sz.x, h = sz.y;
  const char *fmt = tex.getStr("format", "ARGB");
  int m = tex.getInt("margin", 1);
  IPoint2 maxsz = tex.getIPoint2("maxAllowedPicSz", IPoint2(ad->maxPicW, ad->maxPicH));
  int mw = maxsz.x, mh = maxsz.y;
  int ref = tex.getInt("refHRes", 0);
  int sw = 0, sh = 0;
  d3d::get_screen_size(sw, sh);
  if (ref != 0 && ref < sh)
  {
    scale_atlas_for_screen(w, h, mw, mh, ref, sh, tex.getBool("allowNonPow2sz", false));
    logdbg("PM: dynAtlas %s: uses dynamic sz=%d,%d and max_pic_sz=%d,%d due to refHRes:i=%d and screen size %dx%d", aname, w,
      h, mw, mh, ref, sw, sh);
  }
  uint32_t code = 0;
  if (!dyn_atlas_format(fmt, *ad, code, m))
    logerr("PM: unrecognized format:t=\"%s\" for dynamic atlas '%s'", fmt, aname);

  r->sz[0] = float(w), r->sz[1] = float(h);
  ad->dynamic = true;
  ad->texFmt = code;
  ad->premulAlpha = tex.getBool("premultiplyAlpha", true);
  ad->lazyAlloc = tex.getBool("lazyAlloc", mgr.dynAtlasLazyAllocDef);
  ad->picSrcFolder = tex.getStr("picSrcFolderAbs", "");
  ad->maxPicW = mw, ad->maxPicH = mh;
  init_atlas_space(*ad, w, h, tex.getInt("picReserve", 16), m, tex.getStr("name", ""),
    tex.getBool("rtTex", false) ? code | TEXCF_RTARGET : code);
  if (!ad->holder.tex)
    return false;
  r->texId = ad->holder.id;
  if (w - ad->margin < ad->maxPicW)
    ad->maxPicW = w - ad->margin;
  if (h - ad->margin < ad->maxPicH)
    ad->maxPicH = h - ad->margin;
  rec_add_ref(r);
  logdbg("PM: initAtlas(%s, %s) dynamic %dx%d refCount=%d{%d}, maxPic=%dx%d fmt=%s(%s) %s", aname, tex_name.str(), w, h,
    r->refCount.load(), get_managed_texture_refcount(r->texId), ad->maxPicW, ad->maxPicH, fmt,
    ad->premulAlpha ? "premul.alpha" : "non-premul.alpha", ad->lazyAlloc ? "[lazy alloc]" : "[regular]");
  ensure_strips();
  // The corner is cleared from the strip of the atlas's own format: a copy between textures of
  // different formats is refused (or garbles the corner).
  if (ad->fmtIdx <= 2 && mgr.stripH[ad->fmtIdx])
    ad->holder.tex->updateSubRegion(mgr.stripH[ad->fmtIdx], 0, 0, 0, 0, ad->align, ad->align, 1, 0, 0, 0, 0);
  ad->onPicPlaced = clear_pic_margins;
  ad->onPicPlacedArg = ad;
  return true;
}

bool init_atlas(TexRec *r)
{
  if (r->refCount.load() != -1)
    return false;
  if (r->ad)
    return true;
  AtlasData *ad = new AtlasData;
  r->ad = ad;
  r->refCount.store(0);
  const char *aname = rec_name(r);
  String tex_name;
  LoadError desc_err;
  if (!read_atlas_desc(aname, ad->desc, tex_name, &desc_err))
    return false;
  DataBlock *texp = ad->desc.getBlockByName("tex");
  const DataBlock &tex = texp ? *texp : DataBlock::emptyBlock;
  if (!tex.getBool("dynAtlas", false))
    return init_static_atlas(r, tex, tex_name, desc_err);
  return init_dynamic_atlas(r, tex, tex_name);
}
} // namespace PictureManager
