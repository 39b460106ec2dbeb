// Start-up of the shader layer: the file name rule, the shader-model fallback, invalid dumps,
// dumps in mounted images, shut-down and a second start.
#include "support/shGlEnv.h"
#include "support/shTestDump.h"

#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaderBlock.h>
#include <shaders/vx_shaderVars.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_vromfs.h>
#include <startup/vx_restart.h>
#include <vxLogCapture.h>

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shtest;

namespace
{
class ShaderStartup : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(start_offscreen_video()) << d3d::get_last_error();
    // Relative names from a folder of our own that holds tmp/none/.
    ASSERT_EQ(chdir(temp_dir().c_str()), 0);
    mkdir("tmp", 0755);
    mkdir("tmp/none", 0755);
    add_base_path("");
  }
  void TearDown() override
  {
    shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
    unlink("tmp/none/gameGL.ps41.shdump.bin");
    unlink("tmp/none/gameGL.ps40.shdump.bin");
  }
};

// In a death test's child: every log line and the fatal message go to stderr, followed by how
// many lines named the lower models.
int ps40_lines = 0, ps30_lines = 0;
void route_to_stderr()
{
  set_log_filter_hook([](uint32_t, const char *format, const SafeFmtArg *args, int count, const char *, int) {
    char buf[2048];
    safe_vsnprintf(buf, sizeof(buf), format, args, count);
    if (strstr(buf, "ps40"))
      ps40_lines++;
    if (strstr(buf, "ps30"))
      ps30_lines++;
    fprintf(stderr, "LOG:%s\n", buf);
    return 0;
  });
  fatal_handler = [](const char *m, const char *, const char *, int) {
    fprintf(stderr, "FATAL:%s\nps40 lines: %d, ps30 lines: %d\n", m, ps40_lines, ps30_lines);
    return false;
  };
}

void start(const char *prefix, int model = 255)
{
  startup_shaders(prefix, model);
  startup_restart_procs(RESTART_ALL);
}
} // namespace

TEST_F(ShaderStartup, NoDumpFallsBackFromTheDriversModelThenStops)
{
  EXPECT_EXIT(
    {
      route_to_stderr();
      start("tmp/none/game");
    },
    testing::ExitedWithCode(1),
    "Precompiled shader file 'tmp/none/gameGL.ps41.shdump.bin' not found\n"
    "(.|\n)*Precompiled shader file 'tmp/none/gameGL.ps40.shdump.bin' not found\n"
    "(.|\n)*Precompiled shader file 'tmp/none/gameGL.ps30.shdump.bin' not found\n"
    "(.|\n)*FATAL:Cannot find precompiled shaders for this videocard\n\\(while looking for files "
    "tmp/none/game.psXX.shdump.bin\\)\nThis can imply that videocard doesn't meet game's requirements");
}

TEST_F(ShaderStartup, AnInvalidDumpIsFatalAndNoLowerModelIsTried)
{
  std::vector<uint8_t> b = build_dump(RICH_SOURCE);
  ASSERT_FALSE(b.empty());
  put_u32(b, 12, get_u32(b, 12) - 1);
  write_file("tmp/none/gameGL.ps41.shdump.bin", b);
  EXPECT_EXIT(
    {
      route_to_stderr();
      start("tmp/none/game");
    },
    testing::ExitedWithCode(1),
    "FATAL:Invalid 'tmp/none/gameGL.ps41.shdump.bin' version - recompile shaders!\nps40 lines: 0, ps30 lines: 0");
}

TEST_F(ShaderStartup, AStartModelOfFiveFailsAtOnce)
{
  EXPECT_EXIT(
    {
      route_to_stderr();
      start("tmp/none/game", 5);
    },
    testing::ExitedWithCode(1), "gameGL.ps2b.shdump.bin' not found\n(.|\n)*FATAL:Cannot find precompiled shaders");
}

TEST_F(ShaderStartup, LoadsTheLowerModelWhenTheDriversIsMissing)
{
  std::vector<uint8_t> b = build_dump(RICH_SOURCE, true);
  ASSERT_FALSE(b.empty());
  write_file("tmp/none/gameGL.ps40.shdump.bin", b);
  VxLogCapture log;
  start("tmp/none/game");
  EXPECT_TRUE(log.has("[SH] Precompiled shader file 'tmp/none/gameGL.ps41.shdump.bin' not found"));
  EXPECT_TRUE(log.has("[SH] Precompiled shaders from 'tmp/none/gameGL.ps40.shdump.bin' loaded OK"));
  EXPECT_EQ(get_shader_model_index(), 8);
  EXPECT_STREQ(get_shader_model_name(8), "4.0");
  EXPECT_EQ(get_shader_model_name(11), nullptr);
  EXPECT_EQ(shBinDump().classCount(), 2u);
  // The null blocks' values make the state word; the layers start empty.
  EXPECT_EQ(get_shader_state_word(), 0u);
  EXPECT_EQ(get_num_material_passes_var_id(), -1);
  shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
  EXPECT_EQ(shBinDump().classCount(), 0u);
  EXPECT_EQ(get_shader_variable_id("g_int"), -1);
  set_shader_model_index(255);
}

TEST_F(ShaderStartup, AnEmptyPrefixLoadsNothing)
{
  VxLogCapture log;
  start("");
  EXPECT_EQ(shBinDump().classCount(), 0u);
  EXPECT_FALSE(log.has("[SH]"));
}

TEST_F(ShaderStartup, ADumpInAMountedImageIsUsedAndStartsAgain)
{
  const std::vector<uint8_t> b = build_dump(RICH_SOURCE);
  ASSERT_FALSE(b.empty());
  VromfsImage *img =
    vromfs_single_file_from_mem(default_allocator, b.data(), int(b.size()), "rivova/gameGL.ps41.shdump.bin", true);
  add_vromfs(img);
  VromfsFileData before = vromfs_get_file_data("rivova/gameGL.ps41.shdump.bin");
  ASSERT_TRUE(before);
  const std::vector<uint8_t> bytes(before.ptr(), before.ptr() + before.size);
  for (int round = 0; round < 2; round++)
  {
    VxLogCapture log;
    start("rivova/game");
    EXPECT_TRUE(log.has("[SH] Loading precompiled shaders from VROMFS::'rivova/gameGL.ps41.shdump.bin'")) << round;
    EXPECT_FALSE(log.has("not found")) << round;
    ASSERT_NE(find_shader_class(shBinDump(), "mat_a"), nullptr) << round;
    EXPECT_TRUE(set_global_shader_real(get_shader_variable_id("g_real"), 2.f));
    shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE);
    // The mounted data keep their file form: the image was relocated in a copy.
    VromfsFileData after = vromfs_get_file_data("rivova/gameGL.ps41.shdump.bin");
    EXPECT_EQ(std::vector<uint8_t>(after.ptr(), after.ptr() + after.size), bytes) << round;
  }
  remove_vromfs(img); // mounted at the root: no mount path to free
  free_vromfs_single_file(img);
}

// Plain reads look into the mounted images first, so the disk's turn finds the same damaged
// image: the fatal message, never a wild read.
TEST_F(ShaderStartup, ADamagedDumpInAMountedImageIsTheInvalidVersionError)
{
  std::vector<uint8_t> bad = build_dump(RICH_SOURCE);
  ASSERT_FALSE(bad.empty());
  put_u32(bad, 16 + 0xC8, uint32_t(bad.size())); // classes beyond the image
  EXPECT_EXIT(
    {
      route_to_stderr();
      add_vromfs(vromfs_single_file_from_mem(default_allocator, bad.data(), int(bad.size()),
        "tmp/none/gameGL.ps41.shdump.bin", true));
      start("tmp/none/game");
    },
    testing::ExitedWithCode(1),
    "Loading precompiled shaders from VROMFS::'tmp/none/gameGL.ps41.shdump.bin'(.|\n)*classes at 0x[0-9A-F]+ .272 bytes. "
    "lies outside the image(.|\n)*FATAL:Invalid 'tmp/none/gameGL.ps41.shdump.bin' version - recompile shaders!");
}
