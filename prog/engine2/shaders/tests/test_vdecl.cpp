// Vertex declarations from shader channels: words, registers and strides by table, the fatal
// channel errors, the shared declaration cache and its release, mesh-part draws.
#include "support/shGlEnv.h"

#include <shaders/vx_shaderChannels.h>

#include <3d/vx_drv3d.h>
#include <3d/vx_drvShaders.h>
#include <debug/vx_fatal.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <vector>

using namespace shtest;

namespace
{
// Checks how a channel list becomes declaration words and a vertex stride, then how the word list
// selects a driver declaration in the cache. The word, stride and name tests compare results with
// literal tables; the death test runs each bad channel in a child process and matches the fatal
// text on stderr. The cache test empties the shared cache at both ends, so its counts don't depend
// on other tests. The GL environment is registered here during static initialisation, and
// googletest owns and deletes it.
const auto *const env = testing::AddGlobalTestEnvironment(new OffscreenGlEnv);

void fatal_to_stderr()
{
  // The threadsafe style re-executes the test binary for each death statement, and the child runs
  // the test body from its start, so it installs this handler too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  fatal_handler = [](const char *m, const char *, const char *, int) {
    fprintf(stderr, "FATAL:%s\n", m);
    // False releases the quit lock in the fatal path; the process quits either way.
    return false;
  };
}
} // namespace

TEST(Vdecl, WordsFromChannels)
{
  // Between the first word and the 0xFFFFFFFF end mark, each channel gives 0x40000000 | type code
  // << 16 | register. In the first row FLOAT3 is code 2 and normal 0 goes to register 3, giving
  // 0x40020003; the stride is 12 + 12 + 4 + 8 = 36. Registers are not contiguous: texture
  // coordinate 7 is at 14 but 8 is at 18.
  struct Case
  {
    const char *what;
    std::vector<ShaderChannelId> ch;
    std::vector<uint64_t> words;
    int stride;
  } cases[] = {
    {"mesh vertex",
      {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_FLOAT3, SCUSAGE_NORM, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0},
        {SCTYPE_FLOAT2, SCUSAGE_TC, 0}},
      {0x20000000, 0x40020000, 0x40020003, 0x40040005, 0x40010007, 0xFFFFFFFF}, 36},
    {"second position, normal and colour",
      {{SCTYPE_FLOAT4, SCUSAGE_POS, 1}, {SCTYPE_SHORT4N, SCUSAGE_NORM, 2}, {SCTYPE_UBYTE4, SCUSAGE_VCOL, 1}},
      {0x20000000, 0x4003000F, 0x400A0010, 0x40050006, 0xFFFFFFFF}, 28},
    {"texture coordinates 7, 8 and 14",
      {{SCTYPE_HALF2, SCUSAGE_TC, 7}, {SCTYPE_HALF4, SCUSAGE_TC, 8}, {SCTYPE_SHORT2, SCUSAGE_TC, 14}},
      {0x20000000, 0x400F000E, 0x40100012, 0x40060018, 0xFFFFFFFF}, 16},
    {"GUI vertex",
      {{SCTYPE_SHORT2, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0}, {SCTYPE_SHORT2, SCUSAGE_TC, 0},
        {SCTYPE_SHORT2, SCUSAGE_TC, 1}},
      {0x20000000, 0x40060000, 0x40040005, 0x40060007, 0x40060008, 0xFFFFFFFF}, 16},
  };
  for (const Case &c : cases)
  {
    std::vector<uint64_t> w;
    make_vdecl_from_channels(c.ch.data(), int(c.ch.size()), w);
    EXPECT_EQ(w, c.words) << c.what;
    EXPECT_EQ(calc_vertex_stride(c.ch.data(), int(c.ch.size())), c.stride) << c.what;
  }
}

TEST(Vdecl, TypeSizesNamesAndStrides)
{
  const struct
  {
    int t;
    int size;
    const char *name;
  } types[] = {{0, 4, "float1"}, {1, 8, "float2"}, {2, 12, "float3"}, {3, 16, "float4"}, {4, 4, "e3dcolor"},
    {5, 4, "ubyte4"}, {6, 4, "short2"}, {7, 8, "short4"}, {8, 0, "???"}, {9, 4, "short2n"}, {10, 8, "short4n"},
    {11, 4, "ushort2n"}, {12, 8, "ushort4n"}, {13, 4, "udec3"}, {14, 4, "dec3n"}, {15, 4, "half2"}, {16, 8, "half4"},
    {17, 0, "???"}, {21, 0, "???"}, {24, 0, "???"}, {25, 0, "???"}};
  for (const auto &t : types)
  {
    EXPECT_EQ(get_channel_type_size(t.t << 16), t.size) << t.t;
    EXPECT_STREQ(get_channel_type_name(t.t << 16), t.name) << t.t;
  }
  EXPECT_STREQ(get_channel_usage_name(3), "tc");
  EXPECT_STREQ(get_channel_usage_name(6), "???");
  const ShaderChannelId ch[] = {{SCTYPE_HALF4, SCUSAGE_POS, 0}, {22 << 16, SCUSAGE_TC, 0}};
  // Type code 22 is unknown and adds nothing, leaving the 8 bytes of HALF4: a stride, unlike a
  // declaration, is not fatal here.
  EXPECT_EQ(calc_vertex_stride(ch, 2), 8);
  EXPECT_EQ(calc_vertex_stride(nullptr, 2), -1);
  EXPECT_EQ(calc_vertex_stride(ch, 0), 0);
  EXPECT_EQ(calc_vertex_stride(ch, -3), 0);
  std::vector<uint64_t> w;
  make_vdecl_from_channels(ch, 0, w);
  EXPECT_EQ(w, (std::vector<uint64_t>{0x20000000, 0xFFFFFFFF}));
}

TEST(VdeclDeathTest, UnknownChannelsAreFatal)
{
  fatal_to_stderr();
  // The first three rows fail on usage and index, the last two on the type. 8 << 16 prints as
  // 524288; (2 << 16) | 1 is 131073, so a stray low bit makes even FLOAT3 unknown.
  const struct
  {
    ShaderChannelId ch;
    const char *message;
  } cases[] = {
    {{SCTYPE_FLOAT2, SCUSAGE_TC, 15}, "FATAL:unknown shader channel 3,15"},
    {{SCTYPE_FLOAT2, SCUSAGE_TC, -1}, "FATAL:unknown shader channel 3,-1"},
    {{SCTYPE_FLOAT2, SCUSAGE_LIGHTMAP, 0}, "FATAL:unknown shader channel 4,0"},
    {{8 << 16, SCUSAGE_POS, 0}, "FATAL:unknown shader channel type 524288"},
    {{(2 << 16) | 1, SCUSAGE_POS, 0}, "FATAL:unknown shader channel type 131073"},
  };
  for (const auto &c : cases)
    EXPECT_EXIT(
      {
        std::vector<uint64_t> w;
        make_vdecl_from_channels(&c.ch, 1, w);
      },
      testing::ExitedWithCode(1), c.message);
}

TEST(Vdecl, CacheSharesOneDeclarationPerWordList)
{
  close_vdecl();
  const ShaderChannelId a[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0}};
  const ShaderChannelId b[] = {{SCTYPE_FLOAT3, SCUSAGE_POS, 0}, {SCTYPE_E3DCOLOR, SCUSAGE_VCOL, 0}};
  const ShaderChannelId other[] = {{SCTYPE_FLOAT2, SCUSAGE_POS, 0}};
  const int d1 = create_vdecl_from_channels(a, 2);
  ASSERT_GE(d1, 0) << d3d::get_last_error();
  // The same channels at another address must hit the cache, so the match is on content and not on
  // the pointer.
  EXPECT_EQ(create_vdecl_from_channels(b, 2), d1);
  EXPECT_EQ(get_shader_vdecl_cache_size(), 1);
  const int d2 = create_vdecl_from_channels(other, 1);
  EXPECT_GE(d2, 0);
  EXPECT_NE(d2, d1);
  // Extra words make another list; a null extra pointer leaves room of zero words.
  const uint64_t extra[] = {VSD_REG(VSDR_TEXC0, VSDT_FLOAT2)};
  const int d3 = create_vdecl_from_channels(a, 2, -1, extra, 1);
  EXPECT_NE(d3, d1);
  EXPECT_EQ(create_vdecl_from_channels(a, 2, 7, extra, 1), d3) << "the third argument is not read";
  EXPECT_EQ(create_vdecl_from_channels(a, 2, -1, nullptr, -1), d1) << "a negative count adds nothing";
  EXPECT_EQ(get_shader_vdecl_cache_size(), 3);
  EXPECT_TRUE(d3d::set_vdecl(d1));

  // After the release every request makes a new driver declaration.
  close_vdecl();
  EXPECT_EQ(get_shader_vdecl_cache_size(), 0);
  // Not compared with d1, because a driver may hand out a released number again.
  const int again = create_vdecl_from_channels(a, 2);
  EXPECT_GE(again, 0);
  EXPECT_TRUE(d3d::set_vdecl(again));
  EXPECT_EQ(get_shader_vdecl_cache_size(), 1);
  close_vdecl();
}
