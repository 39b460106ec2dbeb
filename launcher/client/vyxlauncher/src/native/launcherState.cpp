/*
 * Keeps the process-wide state of a launcher run and the start-up steps that fill it from the
 * command line. The flags and the exit code are atomics, while the login values and the base
 * folder are strings and paths behind one mutex, handed out as copies. The arguments are read
 * twice, once for the login values and once for the library's configuration, with masking applied
 * to copies so that argv itself stays unchanged.
 */
#include <native/launcherState.h>
#include <native/secretArgs.h>

#include <debug/vx_log.h>
#include <foundation/KyConfig.h>
#include <foundation/KyLog.h>
#include <ioSys/vx_dataBlock.h>
#include <osApiWrappers/vx_linuxLayer.h>

#include <mutex>
#include <vector>
#include <string.h>

std::atomic<bool> quit_requested{false};
std::atomic<bool> restart_requested{false};
std::atomic<int32_t> app_exit_code{LAUNCHER_EXIT_OK};
KyEvent app_closing_event;

namespace
{
// Guards the two login values and base_folder; no function here calls another that takes it while
// holding it, which would deadlock.
std::mutex state_lock;
std::string viewer_id_value, onetime_token_value;
KyPath base_folder;
} // namespace

std::string get_viewer_id()
{
  std::lock_guard<std::mutex> g(state_lock);
  return viewer_id_value;
}

std::string get_onetime_token()
{
  std::lock_guard<std::mutex> g(state_lock);
  return onetime_token_value;
}

void set_login_handover(const std::string &viewer_id, const std::string &onetime_token)
{
  std::lock_guard<std::mutex> g(state_lock);
  viewer_id_value = viewer_id;
  onetime_token_value = onetime_token;
}

KyPath get_running_executable_path()
{
  char buf[4096];
  uint32_t size = sizeof(buf);
  // A path that cannot be read, or does not fit the buffer, comes back as an empty KyPath.
  return vxos::executable_path(buf, &size) == 0 ? KyPath(buf) : KyPath();
}

KyPath get_launcher_base_folder()
{
  std::lock_guard<std::mutex> g(state_lock);
  return base_folder;
}

void set_launcher_base_folder(const KyPath &folder)
{
  std::lock_guard<std::mutex> g(state_lock);
  base_folder = folder;
}

// A later argument of the same name replaces an earlier one, and "/viewer_id=" with nothing after
// it stores an empty text.
void read_login_handover_arguments(int argc, const char *const *argv)
{
  static const char viewerOpt[] = "/viewer_id=", tokenOpt[] = "/onetime_token=";
  const size_t viewerLen = sizeof(viewerOpt) - 1, tokenLen = sizeof(tokenOpt) - 1;
  bool hides = false;
  for (int i = 0; i < argc; i++)
  {
    const char *a = argv[i] ? argv[i] : "";
    std::string shown(a);
    // argv[0] is the program path, whatever it holds or starts with.
    if (i > 0)
      hides = mask_secret_argument(shown, hides);
    logdbg("Command line argument: %s ", shown);
    std::lock_guard<std::mutex> g(state_lock);
    // The value comes from the untouched argument, not from the masked copy: "/viewer_id=42" is
    // cut after its 11-character prefix and leaves "42".
    if (strlen(a) >= viewerLen && strncmp(a, viewerOpt, viewerLen) == 0)
      viewer_id_value = a + viewerLen;
    else if (strlen(a) >= tokenLen && strncmp(a, tokenOpt, tokenLen) == 0)
      onetime_token_value = a + tokenLen;
  }
}

void read_launcher_config(int argc, const char *const *argv, KyConfig &config)
{
  std::vector<std::string> args;
  for (int i = 0; i < argc; i++)
  {
    std::string a = argv[i] ? argv[i] : "";
    // Only slash-form arguments: the parser's own options keep their values.
    if (i > 0 && !a.empty() && a[0] == '/')
      mask_secret_argument(a, false);
    args.push_back(a);
  }
  // Pointers are collected only once args is complete, because a growing vector may move its
  // strings and leave earlier pointers dangling.
  std::vector<const char *> ptrs;
  for (const std::string &a : args)
    ptrs.push_back(a.c_str());
  // Ends the array with null as argv does; argc does not count it.
  ptrs.push_back(nullptr);
  if (argc > 1)
    config.parseCommandLine(ptrs.data(), argc, 1);
}

// These are static members shared by every DataBlock in the process, so they must be set before
// the first load that relies on them.
void set_launcher_blk_switches()
{
  DataBlock::fatalOnFileMissing = false;
  DataBlock::fatalOnLoadError = false;
  DataBlock::fatalOnTypeConflict = false;
  DataBlock::fatalOnParamMissing = false;
  DataBlock::allowTypeChange = true;
}

void distribution_log_sink(const char *text)
{
  // The library calls once per line and once more with its line end alone.
  if (!text || (text[0] == '\n' && !text[1]))
    return;
  // The text goes in as an argument, so a percent sign in it is not taken for a format.
  logdbg("%s", text);
}

void install_distribution_log_sink() { KyLog::setCallback(&distribution_log_sink); }
