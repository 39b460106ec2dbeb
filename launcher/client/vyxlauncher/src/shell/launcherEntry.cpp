/*
 * Turns a bare process into a running launcher in one fixed sequence that ends in the launcher's
 * run. The order carries data forward: the resolved executable path replaces argv[0] before the
 * command line is stored, and the root folder is later worked out from that stored argv[0]. The
 * starting folder is read before the process changes directory, so base paths and root are both
 * computed from where the user started it.
 */
#include <shell/launcherEntry.h>
#include <shell/launcherPaths.h>
#include <shell/launcherRun.h>
#include <shell/launcherShell.h>

#include <native/logFolder.h>

#include <debug/vx_fatal.h>
#include <osApiWrappers/vx_basePath.h>
#include <osApiWrappers/vx_linuxLayer.h>
#include <osApiWrappers/vx_miscApi.h>
#include <perfMon/vx_perfTimer.h>
#include <startup/vx_initBase.h>
#include <startup/vx_settings.h>
#include <util/vx_commandLine.h>
#include <util/vx_fileName.h>

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
// Static because argv[0] may point here for the rest of the process; its zeroed last byte is never
// written, so a cut path stays terminated.
char executable_path_text[VX_MAX_PATH + 1];

std::string current_folder_with_slash()
{
  char buf[PATH_MAX];
  if (!getcwd(buf, sizeof(buf)))
    return "/";
  std::string s = buf;
  // "/opt/app" becomes "/opt/app/", while "/" is left alone.
  if (s.empty() || s.back() != '/')
    s += '/';
  return s;
}

// Builds with a sanitizer report on standard error: it stays open there.
constexpr bool keeps_standard_error()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  // Clang answers through __has_feature; the test is nested so that compilers lacking it never
  // parse the call.
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
} // namespace

void launcher_process_main(int argc, char **argv, const LauncherStages &stages)
{
  init_timers();
  if (!keeps_standard_error())
    (void)!freopen("/dev/null", "wt", stderr);

  char exe[PATH_MAX];
  uint32_t size = sizeof(exe);
  char real[PATH_MAX];
  // If any step fails, argv[0] stays as the caller passed it.
  if (argc > 0 && vxos::executable_path(exe, &size) == 0 && realpath(exe, real))
  {
    // At most 515 characters are kept.
    strncpy(executable_path_text, real, sizeof(executable_path_text) - 1);
    if (strcmp(argv[0], executable_path_text) != 0)
    {
      printf("module argv[0]=%s -> %s\n", argv[0], executable_path_text);
      argv[0] = executable_path_text;
    }
  }

  store_command_line(argc, argv);
  post_fatal_hook = messagebox_win_report_fatal_error;
  set_app_instance_handle(nullptr);
  install_crash_signal_handlers();
  init_engine_base();

  const std::string cwd = current_folder_with_slash();
  std::vector<std::string> addpaths;
  int pos = 1;
  while (const char *v = find_command_line_arg("addpath", pos))
    addpaths.push_back(v);
  for (const std::string &p : launcher_base_paths(cwd, addpaths))
    add_base_path(p.c_str());

  // Searches again from the first argument, so rootdir is found even when it precedes an addpath.
  pos = 1;
  const char *rootdir = find_command_line_arg("rootdir", pos);
  const std::string root = launcher_root_folder(rootdir, get_command_line_argv()[0], cwd);
  // A failure is only printed; startup continues in the starting folder.
  if (chdir(root.c_str()) != 0)
    printf("cannot change to the root folder %s\n", root.c_str());

  init_log_folder(LAUNCHER_LOG_FOLDER, LAUNCHER_LOG_EXTENSION);
  init_settings_blk_accessors();
  init_random_seed();

  set_launcher_stages(stages);
  run_launcher_and_quit();
}
