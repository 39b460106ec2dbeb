// glInfo as a person runs it on the offscreen GL: what it prints from a settings file, and a
// clear message with status 1 for a file it cannot read.
// test labels: window tsan
#include <vxRunCommand.h>

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
// Runs the built glInfo program and checks its exit status and printed text. Each test passes
// arguments to run() and searches the captured output for fragments, so lines it does not name may
// change freely. The values expected in the first test belong to Mesa's software renderer and to
// the temporary settings file written for it.
const std::string TOOL = VX_BINARY_ROOT "/tools/glInfo/glInfo";

using ToolRun = vxtest::CommandRun;

ToolRun run(const std::string &args) { return vxtest::run_command(TOOL + " " + args); }

// mkstemp replaces the X characters in place, so path must be a writable array and holds the real
// name afterwards. The caller removes the file.
std::string temp_settings(const char *text)
{
  char path[] = "/tmp/vx_glinfo_XXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text, strlen(text)), ssize_t(strlen(text)));
  close(fd);
  return path;
}
} // namespace

TEST(GlInfo, PrintsWhatTheDriverFound)
{
  std::string s = temp_settings("video{\n  resolution:t=\"640 x 480\"\n  maxThreads:i=3\n  virtualScreen:ip2=1280,720\n}\n");
  ToolRun r = run(s);
  // Removed before the assertion, because a failing ASSERT_EQ leaves the test at once.
  unlink(s.c_str());
  ASSERT_EQ(r.status, 0) << r.out;
  for (const char *line : {"video driver: offscreen (headless, virtual screen)\n", "screen: 1280 x 720\n",
         "back buffer: 640 x 480, windowed, vsync off\n", "vendor: Mesa/X.org (Mesa)\n", "renderer: llvmpipe",
         "version: 4.5 (Core Profile) Mesa", "version word: 0x00040005 (4.5)\n", "driver: OpenGL3, code 0x33334C47\n",
         "limits: texture 16384, 3D texture 2048", "  depth bounds: no\n", "  S3TC: yes\n", "display modes: 1\n",
         "  1280 x 720\n", "contexts: 3 (the main one and 2 shared)\n", "gpu memory: 0 KB (not known)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << "missing \"" << line << "\" in\n" << r.out;
}

TEST(GlInfo, FullScreenAndExtensionList)
{
  ToolRun r = run("--fullscreen --extensions");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("back buffer: 1920 x 1080, full screen"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  GL_ARB_direct_state_access\n"), std::string::npos) << r.out;
}

TEST(GlInfo, UnreadableSettings)
{
  ToolRun r = run("/nonexistent/settings.blk");
  EXPECT_EQ(r.status, 1);
  // glInfo writes this message to standard error, so the captured output has to include that
  // stream.
  EXPECT_NE(r.out.find("glInfo: cannot read settings '/nonexistent/settings.blk'"), std::string::npos) << r.out;
  r = run("--bogus");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("usage: glInfo"), std::string::npos);
}
