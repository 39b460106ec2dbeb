// The headless launcher runs the script of its launcher files: the content's own script.brn
// at start, once a second and at close; a script that does not compile ends the start-up.
#include <vyxlTestSupport.h>

#include <filesystem>

using namespace vyxltest;

namespace
{
const std::string CONTENT = std::string(VX_SOURCE_ROOT) + "/launcher/client/vyxlauncher/content";

struct HeadlessScript : ::testing::Test
{
  TempDir dir;
  std::string program, logs;

  void SetUp() override
  {
    // canonical() resolves links, so the program, the logs and the package store get real paths;
    // dir.write() lands in the same tree.
    const std::string root = std::filesystem::canonical(dir.path()).string();
    std::filesystem::create_directories(root + "/launcher/MacOS");
    program = root + "/launcher/MacOS/vyxl_headless";
    // A copy beside the Resources directory written here lets a test replace script.brn without
    // touching the source content.
    std::filesystem::copy_file(std::string(VYXL_BUNDLE_DIR) + "/MacOS/vyxl_headless", program);
    logs = root + "/logs";
    for (const char *name : {"main.csv", "version.txt", "script.brn"})
      dir.write("launcher/Resources/launcher.vromfs.bin/" + std::string(name), read_file(CONTENT + "/" + name));
    // every service on loopback: nothing leaves the machine
    std::string props = read_file(CONTENT + "/app_properties.blk");
    // Cuts from services{ to the end of the file, so whatever followed the block goes too. The
    // block must exist: without it find() gives npos and erase() throws.
    props.erase(props.find("services{"));
    props += "services{\n  statsServer:t=\"127.0.0.1\"\n  statsPort:i=9\n  kypmasterHost:t=\"127.0.0.1:9\"\n"
             "  udpTrackerHost:t=\"127.0.0.1\"\n  retrackerHost:t=\"127.0.0.1\"\n  torrentListen:t=\"127.0.0.1\"\n"
             "  torrentDht:t=\"no\"\n  torrentLsd:t=\"no\"\n  packageStoreHome:t=\"" +
             root + "/home\"\n}\n";
    dir.write("launcher/Resources/launcher.vromfs.bin/app_properties.blk", props);
  }
  // Joins the logs of a run into one text, empty when there is no log directory. Directory order
  // is unspecified, so comparing the positions of two lines needs both in the same file.
  std::string logText() const
  {
    std::string all;
    if (std::filesystem::exists(logs))
      for (const auto &e : std::filesystem::recursive_directory_iterator(logs))
        if (e.is_regular_file())
          all += read_file(e.path().string());
    return all;
  }
};

// A raw wait status of 256 means exit code 1. A negative status or an end by a signal gives -1,
// which no expected code matches.
int exit_code(int status) { return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
} // namespace

TEST_F(HeadlessScript, TheContentsScriptRunsFromStartToClose)
{
  // The launcher ends by itself after two seconds, which leaves time for the once-a-second work
  // call that logs the progress.
  Child run(program, {"-log_dir", logs, "-nocheck", "-run_seconds", "2"});
  EXPECT_TRUE(run.waitForLine("ready"));
  EXPECT_EQ(exit_code(run.wait(30000)), 0) << run.text();
  const std::string log = logText();
  EXPECT_NE(log.find("Done initializing script machine"), std::string::npos) << log;
  EXPECT_NE(log.find("Launcher script started on osx in language \"English\""), std::string::npos) << log;
  EXPECT_NE(log.find("Launcher script: download progress 0%"), std::string::npos) << "scriptWorkCycle ran";
  EXPECT_NE(log.find("Launcher script closing after"), std::string::npos);
  EXPECT_NE(log.find("Done shutting down script machine"), std::string::npos);
  EXPECT_LT(log.find("Launcher script closing after"), log.find("Done shutting down script machine"));
}

TEST_F(HeadlessScript, AScriptThatDoesNotCompileEndsTheStart)
{
  // The parameter list is never closed, so the script fails to compile on its first line.
  dir.write("launcher/Resources/launcher.vromfs.bin/script.brn", "function onApplicationStart( { return true }\n");
  Child run(program, {"-log_dir", logs, "-nocheck", "-run_seconds", "2"});
  EXPECT_EQ(exit_code(run.wait(30000)), 1);
  const std::string log = logText();
  EXPECT_NE(log.find("Could not compile script source"), std::string::npos) << log;
  EXPECT_NE(log.find("Init script machine failed"), std::string::npos);
  // Shown to the user (the box goes to the log before a window exists) with the file and line.
  EXPECT_NE(log.find("Launcher content error: script.brn, line 1, column "), std::string::npos) << log;
  // A missing first line also fails here, since find() then gives npos, the largest value.
  EXPECT_LT(log.find("Launcher content error"), log.find("Init script machine failed"));
}

TEST_F(HeadlessScript, AStartFunctionThatFailsEndsTheStart)
{
  // This script compiles; it is the false it returns that ends the start, with the same exit code
  // 1.
  dir.write("launcher/Resources/launcher.vromfs.bin/script.brn", "function onApplicationStart(cfg) { return false }\n");
  Child run(program, {"-log_dir", logs, "-nocheck", "-run_seconds", "2"});
  EXPECT_EQ(exit_code(run.wait(30000)), 1);
  EXPECT_NE(logText().find("Script function onApplicationStart() failed"), std::string::npos);
}
