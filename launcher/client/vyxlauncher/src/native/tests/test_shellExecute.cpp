// Starting programs: the argument list a real child receives, the child seen running, the
// failed exec written by the child, the working folder, tokens kept out of the log, and links
// for the system opener: the rule they pass, one argument each, and failures reported.
#include <native/launcherPlatform.h>

#include <vyxlTestSupport.h>

#include <filesystem>
#include <mutex>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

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

// Runs a real child: a shell script found through PATH writes down the arguments it received, and
// the tests compare that file.
struct ShellExecuteTest : ::testing::Test
{
  TempDir dir;
  std::string out;
  std::filesystem::path oldCwd = std::filesystem::current_path();

  void SetUp() override
  {
    start_log_capture();
    dir.write("bin/vyxl_stub_prog", STUB, true);
    // The test's folder goes first, so the bare program name finds the stub there. The child
    // inherits PATH and VYXL_STUB_OUT from this process.
    const std::string path = (dir / "bin") + ":" + getenv("PATH");
    setenv("PATH", path.c_str(), 1);
    out = dir / "args.txt";
    setenv("VYXL_STUB_OUT", out.c_str(), 1);
  }
  void TearDown() override
  {
    // shell_execute changes the folder of the launcher process itself, so it has to be put back
    // after each test.
    std::filesystem::current_path(oldCwd);
    set_log_filter_hook(nullptr);
  }
  std::string runStub(const char *params)
  {
    // The wait below looks only for the file, so one left by an earlier run would end it too soon.
    // The stub renames its finished .tmp into place, so a file that is there is also complete.
    std::filesystem::remove(out);
    EXPECT_TRUE(os::shell_execute("vyxl_stub_prog", params, nullptr));
    EXPECT_TRUE(wait_for_file(out)) << (params ? params : "(null)");
    return read_file(out);
  }
};

TEST_F(ShellExecuteTest, ParametersAreCutAtEverySingleBlank)
{
  // Each blank is a cut, so two in a row or one at the end give an empty argument, and quotes are
  // ordinary characters. Null and empty parameters give no argument at all.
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
  // The program name is logged as the first parameter, once for each start.
  EXPECT_EQ(count_logged("os::shell_execute: exec param: vyxl_stub_prog"), int(std::size(cases)));
}

TEST_F(ShellExecuteTest, TheChildRunsDetached)
{
  // The stub replaces itself with sleep through exec and so keeps its pid; the five seconds leave
  // time to look at the running process.
  setenv("VYXL_STUB_SLEEP", "5", 1);
  runStub("x");
  // The stub writes its pid before it renames the argument file, so the pid is there once runStub
  // returns.
  const pid_t pid = pid_t(atoi(read_file(out + ".pid").c_str()));
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0) << "the child is running";
  // Our own child (the stub has become its sleep by now).
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The line reads "pid (name) state parent ...". The name may itself hold blanks or brackets, so
  // the last ')' is the sure mark; 4 characters on, past ") S ", the parent's pid begins.
  const size_t close = stat.rfind(')');
  ASSERT_NE(close, std::string::npos);
  EXPECT_EQ(atoi(stat.c_str() + close + 4), int(getpid())) << stat;
  EXPECT_TRUE(logged_exactly("Forked a child process with PID: " + std::to_string(pid)));
  kill(pid, SIGTERM);
  // SIGCHLD is ignored: the ended child is reaped without a wait of ours.
  bool gone = false;
  for (int i = 0; i < 300 && !gone; i++)
  {
    // Signal 0 still succeeds on an ended child that nobody has reaped, so a failure here shows
    // that it is really gone.
    gone = kill(pid, 0) != 0;
    usleep(10000);
  }
  EXPECT_TRUE(gone);
}

TEST_F(ShellExecuteTest, AModuleThatCannotRunIsReportedByTheChild)
{
  // The child writes .forked_log into the current folder, so that is moved into the test's own.
  std::filesystem::current_path(dir.path());
  // The result is true because the fork worked; that the program could not run is known only in
  // the child, which leaves the message.
  EXPECT_TRUE(os::shell_execute("vyxl-no-such-program", "a", nullptr));
  ASSERT_TRUE(wait_for_file(dir / ".forked_log"));
  // The file can appear before its text is written, so the read is repeated for up to about two
  // seconds. Errno 2 is ENOENT, no such file.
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
  // A folder that cannot be entered ends the call before anything is started, so no argument file
  // may appear.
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
  // Two forms are masked in the log: the part after "=" in /onetime_token=, and the whole argument
  // that follows -rqx_token. The user id stays readable, and the child still gets the real values.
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

namespace
{
// Guards failed_urls, so that the test can poll the list while the sink adds to it.
std::mutex failed_lock;
std::vector<std::string> failed_urls;
void record_failure(const char *url)
{
  std::lock_guard<std::mutex> g(failed_lock);
  failed_urls.push_back(url);
}
// Returns a copy made under the lock, which stays valid while further failures are recorded.
std::vector<std::string> failures()
{
  std::lock_guard<std::mutex> g(failed_lock);
  return failed_urls;
}

// The system opener's stand-in: it records its arguments one per line in brackets and ends
// with the status VYXL_OPENER_STATUS names.
const char *const OPENER = R"(#!/bin/sh
out="$VYXL_STUB_OUT"
: > "$out.tmp"
for a in "$@"; do printf '[%s]\n' "$a" >> "$out.tmp"; done
mv "$out.tmp" "$out"
exit "${VYXL_OPENER_STATUS:-0}"
)";

struct UrlOpenerTest : ShellExecuteTest
{
  void SetUp() override
  {
    ShellExecuteTest::SetUp();
    dir.write("bin/xdg-open", OPENER, true);
    {
      std::lock_guard<std::mutex> g(failed_lock);
      // The list is a global and outlives the fixture, so failures of an earlier test would be
      // counted here.
      failed_urls.clear();
    }
    set_url_open_failure_sink(record_failure);
    set_url_opener_allows_http(false);
    unsetenv("VYXL_OPENER_STATUS");
  }
  void TearDown() override
  {
    // The sink, the http setting and the status variable are all process-wide and are put back
    // before the base cleans up.
    set_url_open_failure_sink(nullptr);
    set_url_opener_allows_http(false);
    unsetenv("VYXL_OPENER_STATUS");
    ShellExecuteTest::TearDown();
  }
  bool waitForFailures(size_t n)
  {
    return wait_until([&] { return failures().size() >= n; }, 10000);
  }
};
} // namespace

TEST(UrlRule, OnlyHttpsLinksToAHostNamePass)
{
  // The two flags are the expected answers with http forbidden and with http allowed. Only the
  // plain http link differs between them; a scheme in capitals, a user part before "@", a port
  // that is no number, a bracketed address, blanks, quotes, backslashes and bytes outside ASCII
  // are refused in both.
  struct Case
  {
    const char *url;
    bool https_only, with_http;
  } cases[] = {
    {"https://kalvorn.example/news/1?id=5#top", true, true},
    {"https://kalvorn.example", true, true},
    {"https://127.0.0.1:8443/more-news", true, true},
    {"https://news-1.kalvorn.example/a%20b", true, true},
    {"http://kalvorn.example/", false, true},
    {"HTTPS://kalvorn.example/", false, false},
    {"file:///etc/passwd", false, false},
    {"javascript:alert(1)", false, false},
    {"--help", false, false},
    {"-x; touch /tmp/pwned", false, false},
    {"https:///etc/passwd", false, false},
    {"https://", false, false},
    {"https://-x/", false, false},
    {"https://a..b/", false, false},
    {"https://kalvorn.example@evil.example/", false, false},
    {"https://kalvorn.example:x/", false, false},
    {"https://kalvorn.example/a b", false, false},
    {"https://kalvorn.example/a\"b", false, false},
    {"https://kalvorn.example/a\\b", false, false},
    {"https://kalvorn.example/\n", false, false},
    {"https://kalvorn.example/\xD0\x96", false, false},
    {"https://[::1]/", false, false},
    {"", false, false},
    {nullptr, false, false},
  };
  for (const Case &c : cases)
  {
    EXPECT_EQ(is_openable_url(c.url, false), c.https_only) << (c.url ? c.url : "(null)");
    EXPECT_EQ(is_openable_url(c.url, true), c.with_http) << (c.url ? c.url : "(null)");
  }
  const std::string longest = "https://kalvorn.example/" + std::string(URL_OPENER_MAX_LENGTH - 24, 'a');
  EXPECT_TRUE(is_openable_url(longest.c_str(), false));
  EXPECT_FALSE(is_openable_url((longest + "a").c_str(), false));
  // The optional third argument receives the reason for a refusal, the same words that the log
  // line of a refused link ends with.
  const char *why = nullptr;
  EXPECT_FALSE(is_openable_url("file:///etc/passwd", false, &why));
  EXPECT_STREQ(why, "only https links are opened");
}

TEST_F(UrlOpenerTest, ALinkIsTheOpenersOneArgument)
{
  // The "&" would end a command in a shell; the link arriving whole shows that it is not cut
  // there.
  const char *link = "https://kalvorn.example/news/1?a=1&b=2";
  ASSERT_TRUE(shell_execute_open(link));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(read_file(out), "[https://kalvorn.example/news/1?a=1&b=2]\n");
  // The opener's success reports nothing.
  usleep(200000);
  EXPECT_TRUE(failures().empty());
}

TEST_F(UrlOpenerTest, RefusedLinksReachNoOpenerAndAreReported)
{
  const char *refused[] = {"file:///etc/passwd", "javascript:alert(1)", "--help", "-x; touch /tmp/pwned",
    "http://kalvorn.example/", "https://kalvorn.example/a b", ""};
  for (const char *url : refused)
    EXPECT_FALSE(shell_execute_open(url)) << url;
  // The count is checked without waiting: a refusal reaches the sink before shell_execute_open
  // returns.
  EXPECT_EQ(failures().size(), std::size(refused));
  EXPECT_EQ(count_logged("Refused to open \""), int(std::size(refused)));
  EXPECT_TRUE(logged_exactly("Refused to open \"-x; touch /tmp/pwned\": only https links are opened"));
  // An opener started by mistake would need a moment to write its file, so the check for its
  // absence waits first.
  usleep(200000);
  EXPECT_FALSE(exists(out)) << "the opener ran";
  // With the settings' leave, plain http goes as one argument too.
  set_url_opener_allows_http(true);
  ASSERT_TRUE(shell_execute_open("http://kalvorn.example/"));
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(read_file(out), "[http://kalvorn.example/]\n");
}

TEST_F(UrlOpenerTest, AnOpenerThatFailsOrCannotRunIsReported)
{
  // xdg-open's "no program for it" status.
  setenv("VYXL_OPENER_STATUS", "3", 1);
  // The call succeeds because the opener was started. Its exit status comes later, so the failure
  // is waited for.
  ASSERT_TRUE(shell_execute_open("https://kalvorn.example/one"));
  ASSERT_TRUE(waitForFailures(1));
  EXPECT_EQ(failures()[0], "https://kalvorn.example/one");
  // The log line is polled on its own, since the sink having been called does not mean that it is
  // already written.
  EXPECT_TRUE(wait_until([] { return count_logged("xdg-open ended with status 3") == 1; }, 5000));
  EXPECT_TRUE(exists(out)) << "it ran, with its one argument";

  // No opener on the PATH at all.
  const std::string empty = dir / "empty";
  std::filesystem::create_directories(empty);
  // Copied into a string, because the pointer from getenv may not survive the setenv that follows.
  const std::string path = getenv("PATH");
  setenv("PATH", empty.c_str(), 1);
  const bool started = shell_execute_open("https://kalvorn.example/two");
  // PATH is restored before the ASSERT, which would otherwise leave the test early with the empty
  // folder still set for later tests.
  setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(started);
  ASSERT_TRUE(waitForFailures(2));
  // The failure from the first part is still in the list, so this one is at index 1.
  EXPECT_EQ(failures()[1], "https://kalvorn.example/two");
  EXPECT_TRUE(wait_until([] { return count_logged("xdg-open could not be started") == 1; }, 5000));
}
