// Starting other programs as detached children.
#include <native/launcherPlatform.h>
#include <native/secretArgs.h>
#include "internal/signalSafeText.h"
#include <native/textUtils.h>

#include <debug/vx_log.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace os
{
bool shell_execute(const char *module, const char *params, const char *folder)
{
  if (!module || !*module)
  {
    logdbg("os::shell_execute: no path provided");
    return false;
  }
  if (folder && *folder)
  {
    if (chdir(folder) != 0)
    {
      logdbg("os::shell_execute: Failed to change working directory to %s, error %d", folder, errno);
      return false;
    }
    logdbg("os::shell_execute: Changed working directory to %s", folder);
  }
  logdbg("os::shell_execute: Executing module: %s", module);

  std::vector<std::string> args{module};
  split_text(params, args, ' ');
  if (args.size() > size_t(SHELL_EXECUTE_MAX_ARGS))
  {
    logdbg("os::shell_execute: %d parameters dropped (at most %d arguments)", int(args.size()) - SHELL_EXECUTE_MAX_ARGS,
      SHELL_EXECUTE_MAX_ARGS);
    args.resize(SHELL_EXECUTE_MAX_ARGS);
  }
  for (const std::string &shown : mask_secret_command_line(args))
    logdbg("os::shell_execute: exec param: %s", shown);
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child may only make async-signal-safe calls before exec: its message is made here.
  char failure[1024];
  SignalSafeText failureText(failure, sizeof(failure));
  failureText.put("Error executing module ").put(module).put(", errno ");

  signal(SIGCHLD, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0)
  {
    execvp(module, argv.data());
    int err = errno;
    failureText.putDec(err).putChar('\n');
    int fd = open(".forked_log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
      ssize_t written = write(fd, failureText.text(), failureText.size());
      (void)written;
      close(fd);
    }
    _exit(1);
  }
  if (pid < 0)
  {
    logdbg("Failed to fork process: %d", errno);
    return false;
  }
  logdbg("Forked a child process with PID: %d", int(pid));
  return true;
}
} // namespace os

bool shell_execute_open(const char *path) { return os::shell_execute(URL_OPENER_PROGRAM, path, nullptr); }

bool shell_execute_wrap(const char *module, const char *params, const char *folder)
{
  return os::shell_execute(module, params, folder);
}
