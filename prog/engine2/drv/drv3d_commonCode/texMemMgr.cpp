// The texture-memory manager: texture streaming settings, the stub textures, the memory quota
// and the mip-bias table with its bias groups.
#include <3d/vx_drv3d.h>
#include <3d/vx_drv3dDdsx.h>
#include <3d/vx_texMemHooks.h>
#include <3d/vx_texMemMgr.h>
#include <debug/vx_fatal.h>
#include <debug/vx_log.h>
#include <ioSys/vx_dataBlock.h>
#include <ioSys/vx_memIo.h>
#include <math/vx_color.h>
#include <startup/vx_settings.h>
#include <util/vx_regExp.h>

#include <string.h>

// Slots 0 to 3 hold the default stub of each kind, and slots from 4 up hold those the settings
// define. publish_stubs hands out a raw pointer into this storage, so it has to run again after a
// change that can move or resize the list.
Tab<BaseTexture *> tex_stub_list;
TexLowQualityLimits tex_lq_limits;
// Rows of three biases in the order HQ, MQ, LQ. Row 0 holds the general values and row n those of
// the nth biasGroup block.
Tab<int> tex_bias_table;
int tex_mem_quota_kb = 0;

namespace
{
// Pattern i belongs to row i + 1 of tex_bias_table. term_tex_stubs empties this list and
// initTexStubs does not, so the two calls have to alternate for patterns and rows to match.
Tab<RegExp *> bias_patterns;

// The four stub slots: a DDSx header and its one-colour data each.
struct StubImages
{
  // Each slot takes 64 bytes, with the header at its start and the colour data 32 bytes in. The
  // array slot, number 3, has its data at 3 * 64 + 32 = 224, where make_stub seeks.
  uint8_t bytes[256] = {};

  DdsxHeader &hdr(int slot) { return *(DdsxHeader *)(bytes + slot * 64); }
  void init()
  {
    static const uint32_t flags[4] = {0x11, 0x811, 0x1011, 0x200011};
    static const uint32_t data[4] = {4, 24, 4, 4};
    for (int i = 0; i < 4; i++)
    {
      DdsxHeader &h = hdr(i);
      memset(&h, 0, sizeof(h));
      h.label = DDSX_MAGIC;
      h.d3dFormat = DDSX_FMT_A8R8G8B8;
      h.flags = flags[i];
      h.w = h.h = 1;
      h.levels = 1;
      h.depth = uint16_t(i >= 2 ? 1 : 0);
      h.bitsPerPixel = 32;
      h.memSz = data[i];
    }
  }
  // Call init() before this, since init() rewrites the flags. The gamma bit is cleared as well as
  // set because one image serves several stubs. A cube gets the colour six times, once per face.
  void setColor(int slot, E3DCOLOR c, bool gamma1)
  {
    DdsxHeader &h = hdr(slot);
    h.flags = gamma1 ? (h.flags | DDSX_GAMMA1) : (h.flags & ~DDSX_GAMMA1);
    for (int i = 0; i < (slot == 1 ? 6 : 1); i++)
      memcpy(bytes + slot * 64 + 32 + i * 4, &c.u, 4);
  }
};

const DataBlock &settings_block()
{
  DataBlock *root = get_settings_blk ? get_settings_blk() : nullptr;
  const DataBlock *ts = root ? root->getBlockByName("texStreaming") : nullptr;
  return ts ? *ts : DataBlock::emptyBlock;
}

// Kinds below 3 are read from the stream, header included. The array texture is allocated from its
// header and then gets its one slice from the data alone; if that load fails, the error is logged
// and the texture is still returned.
BaseTexture *make_stub(StubImages &img, int kind, uint32_t cflags, const char *name)
{
  InPlaceMemLoadCB crd(img.bytes, int(sizeof(img.bytes)));
  if (kind < 3)
  {
    crd.seekTo(kind * 64);
    return d3d::create_ddsx_tex(crd, cflags, 0, 1, name, nullptr);
  }
  BaseTexture *t = d3d::alloc_ddsx_tex(img.hdr(3), cflags, 0, 1, name, nullptr, -1);
  if (t && t->restype() == RES3D_ARRTEX)
  {
    // The slice is described by the 2D slot's header; the colour is the array slot's.
    DdsxHeader slice = img.hdr(0);
    slice.flags = (slice.flags & ~DDSX_GAMMA1) | (img.hdr(3).flags & DDSX_GAMMA1);
    crd.seekTo(224);
    if (!t->loadDDSxSlice(0, slice, crd, 0))
      logerr("texStub: %s: %s", name, d3d::get_last_error());
  }
  return t;
}

// The result doubles as the StubImages slot and the kind for make_stub. A null or unknown type
// gives -1.
int kind_of_type(const char *type)
{
  static const char *const names[4] = {"tex", "cube", "vol", "arr"};
  for (int i = 0; i < 4; i++)
    if (type && strcmp(type, names[i]) == 0)
      return i;
  return -1;
}

void publish_stubs()
{
  stub_textures = tex_stub_list.empty() ? nullptr : tex_stub_list.data();
  stub_texture_count = int(tex_stub_list.size());
}
} // namespace

void initTexStubs()
{
  const DataBlock &b = settings_block();
  // With streaming off, the stub list, quota, limits and bias table stay as they were.
  if (!b.getBool("enableStreaming", true))
    return;
  int video_kb = d3d::get_gpu_memory_kb();

  StubImages img;
  img.init();
  int reserve_n = b.blockCount() + 4;
  tex_stub_list.clear();
  tex_stub_list.reserve(reserve_n < 4 ? 4 : reserve_n);
  tex_stub_list.append_default(4);

  static const char *const keys[4] = {"defStubTexColor", "defStubCubeTexColor", "defStubVolTexColor", "defStubArrTexColor"};
  static const char *const names[4] = {"texStub:tex", "texStub:cube", "texStub:vol", "texStub:arr"};
  for (int k = 0; k < 4; k++)
  {
    img.setColor(k, b.getE3dcolor(keys[k], E3DCOLOR(0x808080)), false);
    tex_stub_list[k] = make_stub(img, k, 0x600010, names[k]);
  }
  static const char *const type_names[4] = {"tex", "cube", "vol", "arr"};
  for (int i = 0; i < b.blockCount(); i++)
  {
    const DataBlock *sb = b.getBlock(i);
    if (strcmp(sb->getBlockName(), "stubTex") != 0)
      continue;
    int idx = sb->getInt("idx", -1);
    const char *type = sb->getStr("type", "tex");
    E3DCOLOR color = sb->getE3dcolor("color", E3DCOLOR(0));
    bool gamma1 = sb->getBool("gamma1", false);
    if (idx < 1 || idx > 1024)
      VX_FATAL("bad idx:i=%d in block #%d of texStreaming", idx, i);
    int kind = kind_of_type(type);
    if (kind < 0)
      VX_FATAL("bad type:i=%s in block #%d of texStreaming", type, i);
    // idx counts from 1 and follows the four defaults: idx 1 goes to slot 4 and idx 1024 to slot
    // 1027.
    int slot = idx + 3;
    // Blocks may come in any order. With idx 3 alone, slots 4 and 5 stay null until the pass after
    // this loop fills them.
    while (tex_stub_list.size() <= slot)
      tex_stub_list.push_back(nullptr);
    // The first block to claim an idx keeps it. Setting alias silences the message, but the block
    // is skipped either way.
    if (tex_stub_list[slot])
    {
      if (!sb->getBool("alias", false))
        logerr("stubTex tag=%s tries to use already used idx=%d, skipped", sb->getStr("tag", ""), idx + 1);
      continue;
    }
    char name[64];
    snprintf(name, sizeof(name), "texStub%d:%s", idx + 1, type_names[kind]);
    // This recolours the image the kind's default stub was built from, so the defaults have to be
    // created before this loop.
    img.setColor(kind, color, gamma1);
    tex_stub_list[slot] = make_stub(img, kind, gamma1 ? 0x10 : 0x600010, name);
  }
  if (!tex_stub_list.empty())
  {
    tex_stub_list.shrink_to_fit();
    for (int64_t s = 0; s < tex_stub_list.size(); s++)
      if (!tex_stub_list[s])
      {
        // A null slot, be it a gap in the idx values or a stub that was not created, shares slot
        // 0's texture. term_tex_stubs allows for this sharing.
        tex_stub_list[s] = tex_stub_list[0];
        if (s >= 4)
          logerr("texStub %d is not defined, inited with default", int(s - 4));
      }
  }
  publish_stubs();

  int force_mb = b.getInt("forceGpuMemMB", 0);
  int memory = force_mb > 0 ? force_mb * 1024 : video_kb;
  int promille = b.getInt("memReservePromille", 50), reserve_kb = b.getInt("memReserveKB", 65536);
  int share = int(int64_t(memory) * promille / 1000);
  int quota = 0;
  if (memory != 0)
  {
    // The larger reserve is held back. With the default settings, 8388608 KB gives a share of
    // 419430 and a quota of 7969178, while 1048576 KB gives a share of 52428, so 65536 is used and
    // the quota is 983040.
    int reserve = share > reserve_kb ? share : reserve_kb;
    quota = memory - reserve;
    if (quota < 0)
      quota = 0;
  }
  int mn = b.getInt("minMemQuotaKB", 0), mx = b.getInt("maxMemQuotaKB", 16777216), forced = b.getInt("forceMemQuotaKB", 0);
  // If the memory size is 0, the quota is 0 here and the minimum can still raise it. The maximum
  // comes second, so it wins over a larger minimum; a forced value skips both.
  if (quota < mn)
    quota = mn;
  if (quota > mx)
    quota = mx;
  if (forced != 0)
    quota = forced;
  tex_mem_quota_kb = quota;

  tex_lq_limits.maxSizeBytes = uint32_t(b.getInt("lqTexMaxSizeKB", 1024)) * 1024u;
  tex_lq_limits.splitBQ = b.getBool("lqIsSplitBQ", tex_lq_limits.splitBQ);
  tex_lq_limits.splitBQforDiffTex = b.getBool("lqIsSplitBQforDiffTex", tex_lq_limits.splitBQforDiffTex);
  logdbg(
    "initTexStubs: texStub.count=%d (+%d implicit), mem quota=%dK, lqTexMaxSize=%dK,  GPUmem=%dK, reserve max(%dK, %dK)",
    int(tex_stub_list.size()) - 4, 4, quota, int(tex_lq_limits.maxSizeBytes / 1024), memory, share, reserve_kb);

  tex_bias_table.clear();
  int hq = b.getInt("lqMipBiasHQ", 0), mq = b.getInt("lqMipBiasMQ", 0), lq = b.getInt("lqMipBiasLQ", 0);
  tex_bias_table.push_back(hq);
  tex_bias_table.push_back(mq);
  tex_bias_table.push_back(lq);
  logdbg("lqMipBias=[%d, %d, %d] %s %s", hq, mq, lq, tex_lq_limits.splitBQ ? "(anytex: LQ <= split.BQ)" : "",
    tex_lq_limits.splitBQforDiffTex ? "(diffTex: LQ <= split.BQ)" : "");
  int group = 0;
  for (int i = 0; i < b.blockCount(); i++)
  {
    const DataBlock *gb = b.getBlock(i);
    if (strcmp(gb->getBlockName(), "biasGroup") != 0)
      continue;
    group++;
    int row[3] = {gb->getInt("lqMipBiasHQ", hq), gb->getInt("lqMipBiasMQ", mq), gb->getInt("lqMipBiasLQ", lq)};
    tex_bias_table.append(row, 3);
    const char *re = gb->getStr("pack_re", "");
    RegExp *r = new RegExp;
    if (!r->compile(re, "i"))
    {
      logerr("invalid regexp %s in biasGroup[%d]", re, group);
      delete r;
      // The null keeps this pattern's place, so later patterns still line up with their rows.
      r = nullptr;
    }
    bias_patterns.push_back(r);
    logdbg("biasGroup(%s) [%d, %d, %d]", re, row[0], row[1], row[2]);
  }
}

void term_tex_stubs()
{
  if (!tex_stub_list.empty())
  {
    // Slot 0's texture may also stand in filled gaps, so the loop passes over those entries and
    // the texture is destroyed once, after the others.
    BaseTexture *first = tex_stub_list[0];
    // The list is unpublished first, so no texture being destroyed takes a stub's GL name.
    Tab<BaseTexture *> list(std::move(tex_stub_list));
    tex_stub_list.clear();
    for (int64_t i = 1; i < list.size(); i++)
      if (list[i] && list[i] != first)
      {
        BaseTexture *t = list[i];
        for (int64_t j = i; j < list.size(); j++)
          if (list[j] == t)
            list[j] = nullptr;
        t->destroy();
      }
    publish_stubs();
    if (first)
      first->destroy();
  }
  publish_stubs();
  tex_bias_table.clear();
  tex_bias_table.shrink_to_fit();
  for (RegExp *r : bias_patterns)
    delete r;
  bias_patterns.clear();
}

// Returns 1 for the general row and 2 + i for pattern i, so the row is the result minus 1: a match
// on pattern 1 gives 3, which is row 2, starting at index 6. The first matching pattern wins, and
// a null name is tested as an empty one.
int find_tex_bias_group(const char *pack_name)
{
  for (int64_t i = 0; i < bias_patterns.size(); i++)
    if (bias_patterns[i] && bias_patterns[i]->test(pack_name ? pack_name : "", 0))
      return 2 + int(i);
  return 1;
}
