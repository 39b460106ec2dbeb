// A loaded dump is never replaced from disk: there is no reload, so a second load while a
// dump with shader classes is loaded ends with the fatal message, before any file is read and
// with the dump in use as it was.
#include "support/shGlEnv.h"
#include "support/shTestDump.h"

#include <shaders/vx_shaderBinDump.h>
#include <shaders/vx_shaders.h>

#include <3d/vx_drv3d.h>
#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_basePath.h>
#include <startup/vx_restart.h>

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shtest;

namespace
{
class LoadedDump : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_TRUE(start_offscreen_video()) << d3d::get_last_error();
    ASSERT_EQ(chdir(temp_dir().c_str()), 0);
    mkdir("loaded", 0755);
    add_base_path("");
  }
  void SetUp() override
  {
    std::vector<uint8_t> b = build_dump(RICH_SOURCE);
    ASSERT_FALSE(b.empty());
    write_file("loaded/firstGL.ps41.shdump.bin", b);
    write_file("loaded/secondGL.ps41.shdump.bin", b);
    startup_shaders("loaded/first", 9);
    startup_restart_procs(RESTART_ALL);
    ASSERT_NE(find_shader_class(shBinDump(), "mat_a"), nullptr);
  }
  void TearDown() override { shutdown_restart_procs(RESTART_ALL | RESTART_FLAG_REMOVE); }
};
} // namespace

TEST_F(LoadedDump, ASecondDumpFromDiskIsFatal)
{
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *m, const char *, const char *, int) {
        fprintf(stderr, "FATAL:%s\n", m);
        return false;
      };
      load_shaders_dump("loaded/second", 9);
    },
    testing::ExitedWithCode(1), "FATAL:shader reload is disabled by project");
}

TEST_F(LoadedDump, TheRefusalComesBeforeAnyFileIsRead)
{
  // A name with no file behind it is refused the same way, the loaded dump untouched.
  EXPECT_EXIT(
    {
      fatal_handler = [](const char *m, const char *, const char *, int) {
        fprintf(stderr, "FATAL:%s classes=%u\n", m, unsigned(shBinDump().classCount()));
        return false;
      };
      load_shaders_dump("loaded/none", 9);
    },
    testing::ExitedWithCode(1), "FATAL:shader reload is disabled by project classes=[1-9]");
}
