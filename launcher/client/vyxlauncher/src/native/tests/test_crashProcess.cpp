// Crashes of the headless launcher, a real process laid out as the launcher is: the dump in its
// log folder, the reporter beside its executable with the exact argument list, exit code 1, and
// the crash counted on a statsd listener on 127.0.0.1 (by the next start after a crash signal).
#include <native/crashReport.h>
#include <native/logFolder.h>

#include <vyxlTestSupport.h>
#include <vyxlUdpListener.h>

#include <chrono>
#include <filesystem>
#include <signal.h>
#include <sys/wait.h>

using namespace vyxltest;
using Strings = std::vector<std::string>;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

struct CrashProcessTest : ::testing::Test
{
  TempDir dir;
  UdpListener stats;
  std::string program, logs, reporterArgs;

  void SetUp() override
  {
    const std::string base = std::filesystem::canonical(dir.path()).string() + "/MacOS";
    std::filesystem::create_directories(base);
    program = base + "/vyxl_headless";
    std::filesystem::copy_file(std::string(VYXL_BUNDLE_DIR) + "/MacOS/vyxl_headless", program);
    dir.write("MacOS/bpreport", REPORTER_STUB, true);
    reporterArgs = base + "/reporter_args.txt";
    logs = std::filesystem::canonical(dir.path()).string() + "/logs";
    // The project's content as loose files, its statistics server pointed at our listener.
    for (const char *name : {"main.csv", "version.txt"})
      dir.write("Resources/launcher.vromfs.bin/" + std::string(name), read_file(CONTENT + "/" + name));
    std::string props = read_file(CONTENT + "/app_properties.blk");
    props.replace(props.find("stats.kalvorn.example"), 21, "127.0.0.1");
    props.replace(props.find("statsPort:i=20010"), 17, "statsPort:i=" + std::to_string(stats.port()));
    dir.write("Resources/launcher.vromfs.bin/app_properties.blk", props);
  }

  Strings dumps()
  {
    Strings out;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(logs, ec))
      if (e.path().extension() == ".dmp")
        out.push_back(e.path().string());
    return out;
  }
  std::string logText()
  {
    std::string all;
    std::error_code ec;
    for (const auto &e : std::filesystem::directory_iterator(logs, ec))
      if (e.path().extension() == ".txt")
        all += read_file(e.path().string());
    return all;
  }

  // Runs the launcher, crashes it (by a signal from here, or by its own test crash) and returns
  // the wait status.
  int crash(const Strings &extra, int sig)
  {
    Strings args{"-log_dir", logs, "-nocheck"};
    args.insert(args.end(), extra.begin(), extra.end());
    Child child(program, args);
    EXPECT_TRUE(child.waitForLine("ready")) << "the launcher did not start";
    if (sig)
      kill(child.id(), sig);
    return child.wait();
  }
  void expectExitCode1(int status)
  {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
  }
  void expectCrashCounted()
  {
    std::string d;
    ASSERT_TRUE(stats.receive(d, 5000));
    EXPECT_EQ(d, "production.launcher.osx.on_crash.occurences:1|c");
  }
  // A crash signal leaves its count to the next start: the crashed process sends nothing, and
  // the next one counts it once, logs it, and forgets the mark.
  void expectCountedAtTheNextStart()
  {
    std::string d;
    EXPECT_FALSE(stats.receive(d, 300)) << d;
    Strings found = dumps();
    ASSERT_EQ(found.size(), 1u);
    const std::string id = std::filesystem::path(found[0]).stem().string();
    EXPECT_TRUE(exists(found[0] + CRASH_PENDING_SUFFIX));
    {
      Child child(program, {"-log_dir", logs, "-nocheck"});
      ASSERT_TRUE(child.waitForLine("ready"));
      expectCrashCounted();
      kill(child.id(), SIGTERM);
      const int status = child.wait();
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_NE(logText().find("An earlier run crashed (dump " + id + ".dmp)"), std::string::npos);
    EXPECT_FALSE(exists(found[0] + CRASH_PENDING_SUFFIX));
    EXPECT_FALSE(stats.receive(d, 300)) << "counted once: " << d;
  }
  // The one dump's text; its id in id.
  std::string theDump(std::string *id = nullptr)
  {
    Strings d = dumps();
    EXPECT_EQ(d.size(), 1u);
    if (d.empty())
      return "";
    if (id)
      *id = std::filesystem::path(d[0]).stem().string();
    EXPECT_TRUE(is_launcher_log_file_name(std::filesystem::path(d[0]).filename().string(), "txt")) << d[0];
    return read_file(d[0]);
  }
};

TEST_F(CrashProcessTest, ASegmentationFaultSignalGoesToTheReporter)
{
  expectExitCode1(crash(
    {"-add_file_to_report:/tmp/extra one.txt", "/onetime_token=SECRET42", "two words", "-add_file_to_report:/tmp/b.txt"},
    SIGSEGV));
  std::string id;
  const std::string dump = theDump(&id);
  for (const char *part : {"Kalvorn launcher crash dump\n", "product: KalvornVxLauncher\n", "version: 1.0.0.0\n",
         "signal: 11 (SIGSEGV)\n", "message: Exception\n", "registers:\n", "  rip 0x", "call stack:\n"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;

  ASSERT_TRUE(wait_for_file(reporterArgs));
  const Strings a = lines_of(read_file(reporterArgs));
  ASSERT_EQ(a.size(), 44u) << read_file(reporterArgs);
  const std::string logFile = a[18];
  EXPECT_EQ(logFile.rfind(logs + "/", 0), 0u) << logFile;
  EXPECT_TRUE(is_launcher_log_file_name(std::filesystem::path(logFile).filename().string(), "txt")) << logFile;
  const Strings expected{program.substr(0, program.rfind('/')) + "/bpreport", "--Version", "1.0.0.0", "--ProductName",
    "KalvornVxLauncher", "--BuildID", a[6], "--StartupTime", a[8], "--ReleaseChannel", "rel", "--Hang", "0", "--CrashTime",
    a[14], "--lang", "en-US", "--log", logFile, "--silent", "0", "--dump_id", id, "--dump_dir", logs + "/", "--useragent",
    "KV", "--crashtype", "Exception", "--uid", "0", "--file", "/tmp/extra one.txt", "--file", "/tmp/b.txt", "--", program,
    "-log_dir", logs, "-nocheck", "\\\"-add_file_to_report:/tmp/extra one.txt\\\"", "/onetime_token=********",
    "\\\"two words\\\"", "-add_file_to_report:/tmp/b.txt"};
  EXPECT_EQ(a, expected);
  EXPECT_EQ(a[6].size(), make_build_id(__DATE__, __TIME__).size());
  EXPECT_GE(atoll(a[14].c_str()), atoll(a[8].c_str())) << "crashed after it started";
  EXPECT_EQ(read_file(reporterArgs).find("SECRET42"), std::string::npos);
  EXPECT_EQ(logText().find("SECRET42"), std::string::npos);
  expectCountedAtTheNextStart();
}

TEST_F(CrashProcessTest, ACrashWhileTheLogIsLockedStillWritesItsDumpAndExits)
{
  // Another thread holds the log's lock for good: a handler that logs, flushes the log or
  // counts the crash from the signal would wait for it.
  const auto t0 = std::chrono::steady_clock::now();
  expectExitCode1(crash({"-test_crash", "locked"}, 0));
  // the bound is the one the old handler fell back to when its steps after the dump hung
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(CRASH_HOOK_SECONDS));
  const std::string dump = theDump();
  for (const char *part : {"signal: 11 (SIGSEGV)\n", "message: Exception\n", "call stack:\n"})
    EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;
  EXPECT_TRUE(wait_for_file(reporterArgs));
  expectCountedAtTheNextStart();
}

TEST_F(CrashProcessTest, DisableBreakpadWritesTheDumpButStartsNoReporter)
{
  expectExitCode1(crash({"-disable_breakpad"}, SIGSEGV));
  EXPECT_NE(theDump().find("signal: 11 (SIGSEGV)\n"), std::string::npos);
  usleep(300000);
  EXPECT_FALSE(exists(reporterArgs));
  expectCountedAtTheNextStart();
}

TEST_F(CrashProcessTest, EveryKindOfCrashEndsTheSameWay)
{
  struct Case
  {
    const char *kind;
    const char *signalLine;
    bool signal; // counted at the next start; a fatal error counts itself
  } cases[] = {
    {"segv", "signal: 11 (SIGSEGV)\n", true},
    {"stack", "signal: 11 (SIGSEGV)\n", true}, // handled on the alternate stack
    {"abort", "signal: 6 (SIGABRT)\n", true},
    {"fatal", "signal: none (dump requested)\n", false},
  };
  for (const Case &c : cases)
  {
    SCOPED_TRACE(c.kind);
    std::filesystem::remove_all(logs);
    std::filesystem::remove(reporterArgs);
    expectExitCode1(crash({"-test_crash", c.kind}, 0));
    EXPECT_NE(theDump().find(c.signalLine), std::string::npos);
    EXPECT_TRUE(wait_for_file(reporterArgs));
    if (c.signal)
      expectCountedAtTheNextStart();
    else
    {
      expectCrashCounted();
      EXPECT_TRUE(dumps().size() == 1 && !exists(dumps()[0] + CRASH_PENDING_SUFFIX));
    }
  }
  // The fatal error was shown before the dump, and named in it.
  EXPECT_NE(logText().find("message box (headless) caption=\"Fatal error\" text=\"headless test fatal error 7\""),
    std::string::npos);
  EXPECT_NE(theDump().find("message: headless test fatal error 7\n"), std::string::npos);
}

TEST_F(CrashProcessTest, AQuitWithoutACrashEndsNormally)
{
  Child child(program, {"-log_dir", logs, "-nocheck"});
  ASSERT_TRUE(child.waitForLine("ready"));
  kill(child.id(), SIGTERM);
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(dumps().empty());
  EXPECT_FALSE(exists(reporterArgs));
  EXPECT_NE(logText().find("Application layer shutdown finished"), std::string::npos);
  EXPECT_NE(logText().find("Will exit with code 0"), std::string::npos);
}
} // namespace
