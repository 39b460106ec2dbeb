#pragma once
// The script machine of one test: the launcher's files as loose files in a scratch folder
// (script.brn among them), services of the test's own (properties, a worker without session
// or loader unless the test gives its own), the registry in the scratch folder, every log line
// captured, and snippets compiled and run in the open machine.
#include <script/scriptMachine.h>
#include <script/scriptNatives.h>
#include <script/launcherNatives.h>

#include <native/fileManager.h>
#include <native/launcherServices.h>
#include <native/launcherState.h>
#include <native/registry.h>
#include <worker/downloaderProject.h>

#include <vyxlTestSupport.h>

#include <brinselVM.h>
#include <debug/vx_fatal.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_messageBox.h>
#include <osApiWrappers/vx_miscApi.h>

#include <memory>
#include <string>

namespace scripttest
{
using namespace vyxltest;

// Shows any value as text (strings quoted), and runs an expression catching its error.
inline const char *const PRELUDE = R"(
::show <- function(v) {
  if (v == null) return "null"
  if (typeof v == "string") return "\"" + v + "\""
  return v.tostring()
}
)";

inline const char *const TEST_KEY = "Software\\Morvex\\ScriptTest";

struct ScriptTest : ::testing::Test
{
  TempDir dir;
  LauncherServices services;
  std::unique_ptr<DownloaderProject> worker;
  std::unique_ptr<FileManager> files;

  void SetUp() override
  {
    start_log_capture();
    set_main_thread();
    DataBlock::fatalOnFileMissing = DataBlock::fatalOnLoadError = false;
    DataBlock::fatalOnTypeConflict = DataBlock::fatalOnParamMissing = false;
    registry_reset();
    registry_set_file_path(dir.path() + "/registry.blk");
    services.properties.language = "English";
    services.properties.regKey = TEST_KEY;
    services.properties.appId = "KalvornLauncher";
    app_exit_code = LAUNCHER_EXIT_OK;
    quit_requested = false;
    restart_requested = false;
  }
  void TearDown() override
  {
    close();
    worker.reset();
    set_launcher_file_manager(nullptr);
    files.reset();
    registry_reset();
    set_headless_message_box_answer(1);
    quit_requested = false;
    restart_requested = false;
    app_exit_code = LAUNCHER_EXIT_OK;
    set_log_filter_hook(nullptr);
  }

  // A worker over no session and no loader: its values and settings, never a run.
  DownloaderProject &addWorker()
  {
    worker = std::make_unique<DownloaderProject>();
    services.downloaderProject = worker.get();
    return *worker;
  }

  // The launcher's files hold script.brn with the prelude and source; the machine opens on them.
  bool open(const std::string &source = "", bool with_prelude = true)
  {
    writeScript((with_prelude ? std::string(PRELUDE) : std::string()) + source);
    return init_script_machine(services);
  }
  void writeScript(const std::string &text)
  {
    dir.write("files/script.brn", text);
    set_launcher_file_manager(nullptr);
    files = std::make_unique<FileManager>((dir.path() + "/files").c_str());
    set_launcher_file_manager(files.get());
  }
  void close()
  {
    if (is_script_machine_open())
      shutdown_script_machine();
  }

  // The value the snippet returns, shown; "error: <text>" when it raised one.
  std::string eval(const std::string &expr)
  {
    BrinselObject closure, result;
    const std::string src = "try { return ::show(" + expr + ") } catch (e) { return \"error: \" + e }";
    if (!BrinselVM::CompileBuffer(src.c_str(), closure, "test") || !BrinselVM::RunScript(closure, result, nullptr))
      return "<failed>";
    const char *s = result.getStringValue();
    return s ? s : "<no text>";
  }
  // Runs statements; false when they fail.
  bool run(const std::string &src)
  {
    BrinselObject closure, result;
    return BrinselVM::CompileBuffer(src.c_str(), closure, "test") && BrinselVM::RunScript(closure, result, nullptr);
  }
  static std::string quoted(const std::string &text)
  {
    std::string q = "\"";
    for (char c : text)
    {
      if (c == '\n')
      {
        q += "\\n";
        continue;
      }
      if (c == '"' || c == '\\')
        q += '\\';
      q += c;
    }
    return q + "\"";
  }
};
} // namespace scripttest
