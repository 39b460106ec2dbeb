// Starting programs: the argument list a real child receives, the child seen running, the
// failed exec written by the child, the working folder, and tokens kept out of the log.
#include <native/launcherPlatform.h>

#include <vyxlTestSupport.h>

#include <filesystem>
#include <signal.h>
#include <stdlib.h>

using namespace vyxltest;

namespace
{
// Writes its arguments one per line in brackets, then its pid, then stays a while.
const char *const STUB = R"(#!/bin/sh
out="$VYXL_STUB_OUT"
: > "$out.tmp"
for a in "$@"; do printf '[%s]\n' "$a" >> "$out.tmp"; done
echo $$ > "$out.pid"
mv "$out.tmp" "$out"
exec sleep "${VYXL_STUB_SLEEP:-0}"
)";

struct ShellExecuteTest : ::testing::Test
{
  TempDir dir;
  std::string out;
  std::filesystem::path oldCwd = std::filesystem::current_path();

  void SetUp() override
  {
    start_log_capture();
    dir.write("bin/vyxl_stub_prog", STUB, true);
    const std::string path = (dir / "bin") + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    out = dir / "args.txt";
    setenv("VYXL_STUB_OUT", out.c_str(), 1);
  }
  void TearDown() override
  {
    std::filesystem::current_path(oldCwd);
    set_log_filter_hook(nullptr);
  }
  std::string runStub(const char *params)
  {
    std::filesystem::remove(out);
    EXPECT_TRUE(os::shell_execute("vyxl_stub_prog", params, nullptr));
    EXPECT_TRUE(wait_for_file(out)) << (params ? params : "(null)");
    return read_file(out);
  }
};

TEST_F(ShellExecuteTest, ParametersAreCutAtEverySingleBlank)
{
  struct Case
  {
    const char *params;
    const char *received;
  } cases[] = {
    {"a b", "[a]\n[b]\n"},
    {"a  b", "[a]\n[]\n[b]\n"},
    {"a ", "[a]\n[]\n"},
    {"-appid x -localversion 1.2", "[-appid]\n[x]\n[-localversion]\n[1.2]\n"},
    {"\"two words\"", "[\"two]\n[words\"]\n"},
    {"", ""},
    {nullptr, ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(runStub(c.params), c.received) << (c.params ? c.params : "(null)");
  EXPECT_EQ(count_logged("os::shell_execute: exec param: vyxl_stub_prog"), int(std::size(cases)));
}

TEST_F(ShellExecuteTest, TheChildRunsDetached)
{
  setenv("VYXL_STUB_SLEEP", "5", 1);
  runStub("x");
  const pid_t pid = pid_t(atoi(read_file(out + ".pid").c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0) << "the child is running";
  // Our own child (the stub has become its sleep by now).
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(atoi(stat.c_str() + close + 4), int(getpid())) << stat;
  EXPECT_TRUE(logged_exactly("Forked a child process with PID: " + std::to_string(pid)));
  kill(pid, SIGTERM);
  // SIGCHLD is ignored: the ended child is reaped without a wait of ours.
  bool gone = false;
  for (int i = 0; i < 300 && !gone; i++)
  {
    gone = kill(pid, 0) != 0;
    usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST_F(ShellExecuteTest, AModuleThatCannotRunIsReportedByTheChild)
{
  std::filesystem::current_path(dir.path());
  EXPECT_TRUE(os::shell_execute("vyxl-no-such-program", "a", nullptr));
  ASSERT_TRUE(wait_for_file(dir / ".forked_log"));
  std::string text;
  for (int i = 0; i < 200 && text.empty(); i++, usleep(10000))
    text = read_file(dir / ".forked_log");
  EXPECT_EQ(text, "Error executing module vyxl-no-such-program, errno 2\n");
}

TEST_F(ShellExecuteTest, WorkingFolderAndMissingModule)
{
  EXPECT_FALSE(os::shell_execute(nullptr, "a", nullptr));
  EXPECT_FALSE(os::shell_execute("", "a", nullptr));
  EXPECT_EQ(count_logged("os::shell_execute: no path provided"), 2);

  const std::string missing = dir / "no-folder";
  EXPECT_FALSE(os::shell_execute("vyxl_stub_prog", "a", missing.c_str()));
  EXPECT_TRUE(logged_exactly("os::shell_execute: Failed to change working directory to " + missing + ", error 2"));
  EXPECT_FALSE(exists(out));

  std::filesystem::create_directories(dir / "work");
  std::filesystem::remove(out);
  EXPECT_TRUE(os::shell_execute("vyxl_stub_prog", "a", (dir / "work").c_str()));
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir / "work")) << "the launcher moved too";
  EXPECT_TRUE(logged_exactly("os::shell_execute: Changed working directory to " + (dir / "work")));
  EXPECT_TRUE(wait_for_file(out));
}

TEST_F(ShellExecuteTest, TokensAreNotLogged)
{
  const std::string received = runStub("-x /onetime_token=abcdef -rqx_user_id 5 -rqx_token t0k3n");
  EXPECT_EQ(received, "[-x]\n[/onetime_token=abcdef]\n[-rqx_user_id]\n[5]\n[-rqx_token]\n[t0k3n]\n");
  EXPECT_EQ(logged_with("exec param:"),
    (std::vector<std::string>{"os::shell_execute: exec param: vyxl_stub_prog", "os::shell_execute: exec param: -x",
      "os::shell_execute: exec param: /onetime_token=******", "os::shell_execute: exec param: -rqx_user_id",
      "os::shell_execute: exec param: 5", "os::shell_execute: exec param: -rqx_token",
      "os::shell_execute: exec param: *****"}));
  EXPECT_EQ(count_logged("abcdef"), 0);
  EXPECT_EQ(count_logged("t0k3n"), 0);
}
} // namespace
