// Crash reporting inside the test process: the build information, the reporter's argument
// list in its fixed order, the launcher's configuration from the command line, and dumps
// asked for with hooks of the test's own (the launcher's hooks end the process; the crash
// process tests run those).
#include <native/crashReport.h>
#include <native/statSender.h>

#include <vyxlTestSupport.h>

#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>
#include <util/vx_commandLine.h>

#include <signal.h>
#include <string.h>

using namespace vyxltest;
using Strings = std::vector<std::string>;

namespace
{
// Takes the strings by value because argv needs writable char pointers into them. The closing null
// is not counted: two arguments give a count of 2 and three slots.
void set_command_line(Strings args)
{
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  store_command_line(int(args.size()), argv.data());
}

// Returns the entry after the first match. An option in last place has no value and reads as
// "<missing>"; writing the bound as i + 1 keeps an empty list from wrapping around below zero.
std::string value_after(const Strings &args, const std::string &option)
{
  for (size_t i = 0; i + 1 < args.size(); i++)
    if (args[i] == option)
      return args[i + 1];
  return "<missing>";
}

// Pins the fields that a default CrashBuildInfo takes from the running process, such as build id,
// start time and command line, so that whole argument lists can be compared.
CrashBuildInfo fixed_build()
{
  CrashBuildInfo b;
  b.version = "0.0.0.0";
  b.productName = "KalvornVxLauncher";
  b.buildId = "2020Mar16112123";
  b.startupTime = "1600000000";
  b.commandLine = {"/x/launcher", "-nocheck"};
  return b;
}

// The paths here are plain text for the argument tests. CrashDumpTest replaces the reporter with a
// real stub and adds a dump folder and hooks before it installs anything.
CrashReportConfig fixed_config()
{
  CrashReportConfig c;
  c.reporterPath = "/x/bpreport";
  c.logFile = "/l/log.txt";
  c.productCode = "KV";
  return c;
}

TEST(CrashBuildInfo, BuildIdAndQuoting)
{
  EXPECT_EQ(make_build_id("Mar 16 2020", "11:21:23"), "2020Mar16112123");
  // The compiler pads a one-digit day with a space, and the id drops it: 2021 + Jan + 6 + 010203
  // has 14 characters, against 15 for the two-digit day above.
  EXPECT_EQ(make_build_id("Jan  6 2021", "01:02:03"), "2021Jan6010203");
  // The backslashes belong to the result: the argument comes back between two \" pairs, not
  // between bare quotes.
  EXPECT_EQ(quote_crash_command_line_argument("two words"), "\\\"two words\\\"");
  EXPECT_EQ(quote_crash_command_line_argument("one"), "one");
  CrashBuildInfo b;
  EXPECT_STREQ(b.version.str(), "0.0.0.0");
  EXPECT_STREQ(b.productName.str(), "Unknown");
  EXPECT_STREQ(b.releaseChannel.str(), "rel");
  EXPECT_TRUE(b.comments.empty());
  // This file's compile time need not be the one held in the build id, so the lengths are compared
  // and not the texts.
  EXPECT_EQ(b.buildId.length(), int(make_build_id(__DATE__, __TIME__).size()));
  EXPECT_GT(atoll(b.startupTime.str()), 1600000000LL);
}

TEST(CrashBuildInfo, TheCommandLineIsQuotedAndHoldsNoSecret)
{
  // Must come before the CrashBuildInfo below, whose constructor reads the stored command line.
  // Both spellings of a secret are covered: a value after "=" and a value in the next argument.
  // The mask keeps the length, so abc123 becomes six stars and tk two.
  set_command_line(
    {"/x/launcher", "-game_folder", "/My Games/Kalvorn", "/onetime_token=abc123", "-rqx_token", "tk", "/viewer_id=5"});
  CrashBuildInfo b;
  EXPECT_EQ(b.commandLine, (Strings{"/x/launcher", "-game_folder", "\\\"/My Games/Kalvorn\\\"", "/onetime_token=******",
                             "-rqx_token", "**", "/viewer_id=5"}));
}

// Optional parts left empty (comments, URLs, system id, environment, files) drop out together with
// their option names. The record names no product or crash type, so the build's product and
// "Exception" are used.
TEST(ReporterArguments, DefaultsInTheirOrder)
{
  CrashRecord r;
  r.crashTime = 1234;
  EXPECT_EQ(build_reporter_arguments(fixed_config(), fixed_build(), r, "ID", "/d/"),
    (Strings{"/x/bpreport", "--Version", "0.0.0.0", "--ProductName", "KalvornVxLauncher", "--BuildID", "2020Mar16112123",
      "--StartupTime", "1600000000", "--ReleaseChannel", "rel", "--Hang", "0", "--CrashTime", "1234", "--lang", "en-US",
      "--log", "/l/log.txt", "--silent", "0", "--dump_id", "ID", "--dump_dir", "/d/", "--useragent", "KV", "--crashtype",
      "Exception", "--uid", "0", "--", "/x/launcher", "-nocheck"}));
}

TEST(ReporterArguments, EveryOptionalPart)
{
  CrashReportConfig c = fixed_config();
  c.silent = true;
  c.reportUrls = {"https://crash1.kalvorn.example/", "https://crash2.kalvorn.example/"};
  c.systemId = "sys";
  c.environment = "test";
  // The largest 64-bit unsigned value; going through a signed type would print it as -1.
  c.userId = 18446744073709551615ull;
  c.language = "ru-RU";
  c.filesToAttach = {"/a.txt", "/b.txt"};
  c.crashType = "Exception";
  CrashBuildInfo b = fixed_build();
  b.comments = "note";
  // With no command line the "--" separator goes too, so the list ends with the attached files.
  b.commandLine.clear();
  CrashRecord r;
  r.hang = 1;
  r.crashTime = 5;
  // The record's own product and crash type win over those of the build and the configuration,
  // "Exception" included.
  r.productName = "Other";
  r.crashType = "Hang";
  EXPECT_EQ(build_reporter_arguments(c, b, r, "ID", "/d/"),
    (Strings{"/x/bpreport", "--Version", "0.0.0.0", "--ProductName", "Other", "--BuildID", "2020Mar16112123",
      "--StartupTime", "1600000000", "--ReleaseChannel", "rel", "--Comments", "note", "--Hang", "1", "--CrashTime", "5",
      "--lang", "ru-RU", "--log", "/l/log.txt", "--silent", "1", "--dump_id", "ID", "--dump_dir", "/d/", "--url",
      "https://crash1.kalvorn.example/", "--url", "https://crash2.kalvorn.example/", "--useragent", "KV", "--crashtype",
      "Hang", "--systemid", "sys", "--env", "test", "--uid", "18446744073709551615", "--file", "/a.txt", "--file",
      "/b.txt"}));
  // A hang flag other than 1 reads as no hang.
  r.hang = 2;
  EXPECT_EQ(value_after(build_reporter_arguments(c, b, r, "ID", "/d/"), "--Hang"), "0");
  // At most 255 entries.
  c.filesToAttach.assign(200, "/f");
  // The program and 20 option pairs make 41 entries and 200 files would add 400, so the uncut list
  // would hold 441.
  EXPECT_EQ(build_reporter_arguments(c, b, r, "ID", "/d/").size(), 255u);
}

TEST(CrashConfig, TheLauncherOptions)
{
  // The option without a value must add no empty path, and the other two files keep their
  // command-line order.
  set_command_line(
    {"/x/launcher", "-add_file_to_report:/tmp/a.txt", "-add_file_to_report=", "-nocheck", "-add_file_to_report:/tmp/b.txt"});
  CrashReportConfig c = CrashReportConfig::forThisProcess();
  EXPECT_EQ(c.filesToAttach, (Strings{"/tmp/a.txt", "/tmp/b.txt"}));
  String folder;
  get_executable_path(folder);
  EXPECT_EQ(c.reporterPath, std::string(folder.str()) + "bpreport");
  EXPECT_EQ(c.crashType, "Exception");
  EXPECT_EQ(c.language, "en-US");
  EXPECT_EQ(c.productCode, "Breakpad/1.1");

  set_command_line({"/x/launcher", "-disable_breakpad"});
  // An empty path is how the configuration says that no reporter is to be started.
  EXPECT_EQ(CrashReportConfig::forThisProcess().reporterPath, "");
}

// ---- dumps asked for, with the test's hooks

std::vector<CrashRecord> after_dump_records;
int unless_silent_calls = 0;
std::string message_seen;
// The copied record repeats the message pointer and not its text, so the text is saved here while
// the hook runs.
void record_after_dump(CrashRecord &r)
{
  after_dump_records.push_back(r);
  message_seen = r.message ? r.message : "";
}
void count_unless_silent(CrashRecord &) { unless_silent_calls++; }

struct CrashDumpTest : ::testing::Test
{
  TempDir dir;
  CrashReportConfig config;
  void SetUp() override
  {
    start_log_capture();
    set_main_thread();
    after_dump_records.clear();
    unless_silent_calls = 0;
    config = fixed_config();
    // The stub writes the arguments it gets to reporter_args.txt in its own folder, where the
    // tests look for them.
    config.reporterPath = dir.write("bpreport", REPORTER_STUB, true);
    // The closing slash matters: the dump's path is this text followed directly by the id and
    // ".dmp".
    config.dumpFolder = dir / "logs/";
    std::filesystem::create_directories(dir / "logs");
    config.afterDump = record_after_dump;
    config.afterDumpUnlessSilent = count_unless_silent;
  }
  // Runs after a failed ASSERT as well, so no handler stays installed for the next test. Some
  // tests have already called finish_crash_handling, which makes this a second call.
  void TearDown() override
  {
    finish_crash_handling();
    set_log_filter_hook(nullptr);
  }
};

TEST_F(CrashDumpTest, ADumpAskedForGoesToTheReporter)
{
  EXPECT_FALSE(write_crash_dump(CrashRecord()));
  EXPECT_FALSE(is_crash_handling_installed());
  install_crash_handler(config, fixed_build());
  EXPECT_TRUE(is_crash_handling_installed());

  CrashRecord r;
  r.message = "boom";
  r.sourceFile = "game/thing.cpp";
  r.sourceLine = 12;
  r.crashTime = 1700000000;
  ASSERT_TRUE(write_crash_dump(r));
  const std::string id = get_crash_dump_id();
  EXPECT_EQ(id.size(), 36u);
  const std::string dump = get_launcher_crash_dump_path();
  EXPECT_EQ(dump, dir / "logs/" + id + ".dmp");
  const std::string text = read_file(dump);
  for (const char *part : {"Kalvorn launcher crash dump\n", "product: KalvornVxLauncher\n", "version: 0.0.0.0\n",
         "signal: none (dump requested)\n", "crash time: 1700000000\n", "message: boom\n", "source: game/thing.cpp:12\n",
         "registers:\n  rax 0x", "  rip 0x", "call stack:\n"})
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  EXPECT_FALSE(exists(dump + ".tmp"));

  // The reporter is a process of its own and may write its file after write_crash_dump has
  // returned, hence the wait.
  ASSERT_TRUE(wait_for_file(dir / "reporter_args.txt"));
  Strings args = lines_of(read_file(dir / "reporter_args.txt"));
  // Built with the same function the dump uses, so this checks that the list reaches the process
  // unchanged; the ReporterArguments tests check its order.
  Strings expected = build_reporter_arguments(config, fixed_build(), r, id.c_str(), config.dumpFolder.c_str());
  EXPECT_EQ(args, expected);

  ASSERT_EQ(after_dump_records.size(), 1u);
  EXPECT_TRUE(after_dump_records[0].dumpRequested);
  EXPECT_TRUE(after_dump_records[0].dumpResult);
  EXPECT_EQ(message_seen, "boom");
  EXPECT_EQ(unless_silent_calls, 1);

  // The record is cleared after every dump; a silent one skips its hook.
  std::filesystem::remove(dir / "reporter_args.txt");
  // Changing the local config has no effect on the installed one until it is installed again. The
  // old argument file is removed first, or the wait below would accept the first dump's.
  config.silent = true;
  install_crash_handler(config, fixed_build());
  ASSERT_TRUE(request_crash_dump("second", 3, 1));
  EXPECT_EQ(unless_silent_calls, 1);
  ASSERT_EQ(after_dump_records.size(), 2u);
  // The first dump named game/thing.cpp; a null here shows that nothing of it was carried over.
  EXPECT_EQ(after_dump_records[1].sourceFile, nullptr);
  EXPECT_EQ(after_dump_records[1].hang, 1);
  ASSERT_TRUE(wait_for_file(dir / "reporter_args.txt"));
  args = lines_of(read_file(dir / "reporter_args.txt"));
  ASSERT_GT(args.size(), 20u);
  EXPECT_EQ(value_after(args, "--Hang"), "1");
  EXPECT_EQ(value_after(args, "--silent"), "1");
}

TEST_F(CrashDumpTest, ProductAndFilesOfTheLiveConfiguration)
{
  install_crash_handler(config, fixed_build());
  set_crash_report_product("", "");
  set_crash_report_product("KalvornVxLauncher", "");
  CrashReportConfig c;
  CrashBuildInfo b;
  ASSERT_TRUE(crash_report_get_context(c, b));
  EXPECT_STREQ(b.version.str(), "0.0.0.0");
  set_crash_report_product(nullptr, "1.2.3.4");
  crash_report_add_file("/x.txt");
  crash_report_add_file("");
  crash_report_add_file("/y.txt");
  crash_report_add_file("/x.txt");
  // One removal is enough although /x.txt was added twice, and the empty path was never kept, so
  // /y.txt alone remains.
  crash_report_remove_file("/x.txt");
  crash_report_set_user_id(99);
  crash_report_set_language("de-DE");
  crash_report_set_environment("stage");
  ASSERT_TRUE(crash_report_get_context(c, b));
  EXPECT_STREQ(b.version.str(), "1.2.3.4");
  EXPECT_STREQ(b.productName.str(), "KalvornVxLauncher");
  EXPECT_EQ(c.filesToAttach, (Strings{"/y.txt"}));
  EXPECT_EQ(c.userId, 99u);
  EXPECT_EQ(c.language, "de-DE");
  EXPECT_EQ(c.environment, "stage");
  finish_crash_handling();
  EXPECT_FALSE(crash_report_get_context(c, b));
  set_crash_report_product("P", "9"); // nothing installed: nothing happens
}

TEST_F(CrashDumpTest, TheFatalHookShowsTheMessageThenDumps)
{
  install_crash_handler(config, fixed_build());
  EXPECT_TRUE(fatal_error_crash_hook("Out of cheese", "stack", "oven.cpp", 7));
  EXPECT_EQ(count_logged("message box (headless) caption=\"Fatal error\" text=\"Out of cheese\" flags=0x100"), 1);
  const std::string text = read_file(get_launcher_crash_dump_path());
  EXPECT_NE(text.find("message: Out of cheese\nsource: oven.cpp:7\n"), std::string::npos) << text;
  EXPECT_EQ(message_seen, "Out of cheese");
}

TEST_F(CrashDumpTest, WithoutAReporterNothingIsStarted)
{
  config.reporterPath.clear();
  // Static so that the lambda can reach it without a capture; it is set to zero separately because
  // a static keeps its value when the test is repeated in one process.
  static int without_calls;
  without_calls = 0;
  config.dumpWrittenWithoutReporter = [](CrashRecord &) { without_calls++; };
  install_crash_handler(config, fixed_build());
  ASSERT_TRUE(request_crash_dump("m", 1, 0));
  EXPECT_TRUE(exists(get_launcher_crash_dump_path()));
  // Gives a reporter started by mistake time to write its file; without the pause the check below
  // could pass too early.
  usleep(100000);
  EXPECT_FALSE(exists(dir / "reporter_args.txt"));
  EXPECT_EQ(without_calls, 1);
  EXPECT_EQ(after_dump_records.size(), 1u);
}

TEST_F(CrashDumpTest, SignalActionsComeBackAtTheEnd)
{
  struct sigaction before, during, after;
  // A null new action makes sigaction read the current one without changing it.
  sigaction(SIGSEGV, nullptr, &before);
  install_crash_handler(config, fixed_build());
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, before.sa_sigaction);
  // SA_ONSTACK and an enabled alternate stack are both needed to handle a stack overflow, where
  // the normal stack has no room left for the handler.
  EXPECT_TRUE(during.sa_flags & SA_ONSTACK);
  stack_t ss;
  ASSERT_EQ(sigaltstack(nullptr, &ss), 0);
  EXPECT_FALSE(ss.ss_flags & SS_DISABLE);
  EXPECT_GE(ss.ss_size, 65536u);
  finish_crash_handling();
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
}

TEST(CrashStat, AGoneSenderIsOnlyLogged)
{
  start_log_capture();
  // The pointer is global to the process, so it is cleared here and not assumed to be null.
  set_app_stat_sender(nullptr);
  send_crash_stat();
  EXPECT_EQ(count_logged("Could not send crash stat to statsd, because stat sender was already shut down"), 1);
  set_log_filter_hook(nullptr);
}
} // namespace
