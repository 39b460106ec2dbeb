// The texture streaming settings on offscreen GL: the quota line initTexStubs logs, the
// implicit and configured stubs (their kinds, names and colours read back), undefined and
// reused indices, streaming off, the low-quality limits and the bias groups.
#include "ddsxTestUtil.h"

#include <3d/vx_texMemHooks.h>

using namespace ddsxtest;
using textest::TexPtr;

namespace
{
testing::Environment *const env = testing::AddGlobalTestEnvironment(new DdsxEnv);

// Restarts the stubs from the given texStreaming block (the rest of the settings as at start).
void restart_stubs(const std::string &tex_streaming)
{
  term_tex_stubs();
  std::string s = std::string("video{resolution:t=\"64x48\"} openGL{max_genmip_tex_sz:i=1024} ") + tex_streaming;
  drvtest::set_settings(s.c_str());
  initTexStubs();
}

struct Restore
{
  ~Restore() { restart_stubs("texStreaming{forceGpuMemMB:i=1024}"); }
};
} // namespace

TEST(TexStubs, TheQuotaLineAndTheLimits)
{
  Restore restore;
  struct Row
  {
    const char *block;
    const char *line;
    int quota;
  } rows[] = {
    {"texStreaming{forceGpuMemMB:i=4096}",
      "initTexStubs: texStub.count=0 (+4 implicit), mem quota=3984589K, lqTexMaxSize=1024K,  GPUmem=4194304K, reserve "
      "max(209715K, "
      "65536K)",
      3984589},
    {"texStreaming{forceGpuMemMB:i=1024}",
      "initTexStubs: texStub.count=0 (+4 implicit), mem quota=983040K, lqTexMaxSize=1024K,  GPUmem=1048576K, reserve "
      "max(52428K, "
      "65536K)",
      983040},
    {"texStreaming{forceGpuMemMB:i=1024; minMemQuotaKB:i=2000000; maxMemQuotaKB:i=1000000; lqTexMaxSizeKB:i=256}",
      "initTexStubs: texStub.count=0 (+4 implicit), mem quota=1000000K, lqTexMaxSize=256K,  GPUmem=1048576K, reserve "
      "max(52428K, "
      "65536K)",
      1000000},
    {"texStreaming{forceGpuMemMB:i=1024; forceMemQuotaKB:i=1234}", nullptr, 1234},
    {"", "mem quota=0K", 0},
  };
  for (const Row &r : rows)
  {
    VxLogCapture log;
    restart_stubs(r.block);
    if (r.line)
    {
      EXPECT_TRUE(r.line[0] == 'i' ? log.hasExactly(r.line) : log.has(r.line)) << r.block;
    }
    EXPECT_EQ(tex_mem_quota_kb, r.quota) << r.block;
  }
  EXPECT_EQ(tex_lq_limits.maxSizeBytes, 1024u * 1024);
  restart_stubs("texStreaming{lqTexMaxSizeKB:i=256; lqIsSplitBQ:b=no}");
  EXPECT_EQ(tex_lq_limits.maxSizeBytes, 256u * 1024);
  EXPECT_FALSE(tex_lq_limits.splitBQ);
  // The limits keep their last values when the block does not name them.
  restart_stubs("texStreaming{}");
  EXPECT_FALSE(tex_lq_limits.splitBQ);
  restart_stubs("texStreaming{lqIsSplitBQ:b=yes}");
  EXPECT_TRUE(tex_lq_limits.splitBQ);
}

TEST(TexStubs, ImplicitAndConfiguredStubs)
{
  Restore restore;
  VxLogCapture log;
  restart_stubs(
    "texStreaming{defStubTexColor:c=10,20,30,255; stubTex{idx:i=2; type:t=\"cube\"; color:c=1,2,3,4; gamma1:b=yes} "
    "stubTex{idx:i=2; tag:t=\"again\"} stubTex{idx:i=2; alias:b=yes}}");
  ASSERT_EQ(tex_stub_list.size(), 6);
  EXPECT_EQ(stub_texture_count, 6);
  static const int kinds[4] = {RES3D_TEX, RES3D_CUBETEX, RES3D_VOLTEX, RES3D_ARRTEX};
  static const char *const names[4] = {"texStub:tex", "texStub:cube", "texStub:vol", "texStub:arr"};
  for (int i = 0; i < 4; i++)
  {
    ASSERT_TRUE(tex_stub_list[i]) << i;
    EXPECT_EQ(tex_stub_list[i]->restype(), kinds[i]);
    EXPECT_STREQ(tex_stub_list[i]->getTexName(), names[i]);
  }
  EXPECT_EQ(tex_stub_list[4], tex_stub_list[0]);
  EXPECT_TRUE(log.has("texStub 0 is not defined, inited with default"));
  ASSERT_EQ(tex_stub_list[5]->restype(), RES3D_CUBETEX);
  EXPECT_STREQ(tex_stub_list[5]->getTexName(), "texStub3:cube");
  EXPECT_EQ(log.count("tries to use already used idx=3, skipped"), 1); // the alias says nothing
  EXPECT_TRUE(log.has("stubTex tag=again"));
  // Colours, read back: the 2D stub (stored B, G, R, A) and every face of the configured cube.
  EXPECT_EQ(level_bytes(tex_stub_list[0], 0), std::vector<uint8_t>({30, 20, 10, 255}));
  for (int f = 0; f < 6; f++)
    EXPECT_EQ(textest::read_image(tex_stub_list[5], GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0),
      std::vector<uint8_t>({3, 2, 1, 4}))
      << "face " << f;
  EXPECT_EQ(textest::read_image(tex_stub_list[3], GL_TEXTURE_2D_ARRAY, 0), std::vector<uint8_t>({0x80, 0x80, 0x80, 0}));
  EXPECT_EQ(textest::read_image(tex_stub_list[2], GL_TEXTURE_3D, 0), std::vector<uint8_t>({0x80, 0x80, 0x80, 0}));
  // The gamma1 stub is linear, the others read as sRGB.
  EXPECT_FALSE(textest::gl(tex_stub_list[5])->cflg & TEXCF_SRGBREAD);
  EXPECT_TRUE(textest::gl(tex_stub_list[0])->cflg & TEXCF_SRGBREAD);

  // A texture asking for stub 2 (entry 5) of its kind gets it; of another kind the default.
  DdsxMakeOptions o;
  o.w = o.h = 8;
  o.flags = DDSX_CUBE;
  DdsxHeader cube = ddsx_make_header(o);
  TexPtr c(d3d::alloc_ddsx_tex(cube, 0, 0, 0, "c", nullptr, 2));
  EXPECT_EQ(textest::gl(c.get())->glName, textest::gl(tex_stub_list[5])->glName);
  o.flags = 0;
  TexPtr t(d3d::alloc_ddsx_tex(ddsx_make_header(o), 0, 0, 0, "t", nullptr, 2));
  EXPECT_EQ(textest::gl(t.get())->glName, textest::gl(tex_stub_list[0])->glName);
}

TEST(TexStubs, StreamingOffMakesNoStubs)
{
  Restore restore;
  restart_stubs("texStreaming{enableStreaming:b=no}");
  EXPECT_EQ(tex_stub_list.size(), 0);
  EXPECT_EQ(stub_texture_count, 0);
  DdsxMakeOptions o;
  o.w = o.h = 8;
  TexPtr t(d3d::alloc_ddsx_tex(ddsx_make_header(o), 0, 0, 0, "t", nullptr, 0));
  ASSERT_TRUE(t);
  EXPECT_NE(textest::gl(t.get())->glName, 0u);
  EXPECT_EQ(t->getCurrentQuality(), 1); // owns its data
}

TEST(TexStubs, BiasGroupsMatchPackNamesAndFeedTheQualitySplit)
{
  Restore restore;
  VxLogCapture log;
  restart_stubs("texStreaming{lqMipBiasHQ:i=0; lqMipBiasMQ:i=1; lqMipBiasLQ:i=2; biasGroup{pack_re:t=\"^ui_\"} "
                "biasGroup{pack_re:t=\"(\"} biasGroup{pack_re:t=\"^fx\"; lqMipBiasHQ:i=2}}");
  ASSERT_EQ(tex_bias_table.size(), 12);
  EXPECT_EQ(std::vector<int>(tex_bias_table.begin(), tex_bias_table.end()),
    std::vector<int>({0, 1, 2, 0, 1, 2, 0, 1, 2, 2, 1, 2}));
  EXPECT_TRUE(log.has("lqMipBias=[0, 1, 2] (anytex: LQ <= split.BQ) (diffTex: LQ <= split.BQ)"));
  EXPECT_TRUE(log.has("invalid regexp ( in biasGroup[2]"));
  struct Row
  {
    const char *pack;
    int group;
  } rows[] = {{"UI_menu", 2}, {"ui_x", 2}, {"xui_", 1}, {"fxpack", 4}, {"(", 1}, {"", 1}};
  for (const Row &r : rows)
    EXPECT_EQ(find_tex_bias_group(r.pack), r.group) << r.pack;

  // Group 4 (row 3: HQ bias 2) moves the high-quality split two levels down.
  DdsxMakeOptions o;
  o.w = o.h = 256;
  o.levels = 9;
  o.uqMip = 4;
  DdsxHeader h = ddsx_make_header(o);
  int levels = 0;
  DdsxQualitySplit s = split_ddsx_quality(h, 0, levels, DdsxTexLimits());
  EXPECT_EQ(s.start[0], 2);
  EXPECT_EQ(s.start[1], 0);
}
