// Starting other programs as detached children.
#include <native/launcherPlatform.h>
#include <native/secretArgs.h>
#include "internal/signalSafeText.h"
#include <native/textUtils.h>

#include <debug/vx_log.h>

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace os
{
// Starts a program and doesn't wait for it. True means only that the fork worked: a failed exec
// happens later in the child, which can report it just in ".forked_log".
bool shell_execute(const char *module, const char *params, const char *folder)
{
  if (!module || !*module)
  {
    logdbg("os::shell_execute: no path provided");
    return false;
  }
  if (folder && *folder)
  {
    // This moves the launcher itself, not only the child, and it isn't moved back. A relative
    // module path and ".forked_log" are therefore taken from the new folder, and other code must
    // fix its relative paths beforehand.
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
  // The limit counts the program path in args[0] as well, so at most one less than the limit is
  // left for parameters.
  if (args.size() > size_t(SHELL_EXECUTE_MAX_ARGS))
  {
    logdbg("os::shell_execute: %d parameters dropped (at most %d arguments)", int(args.size()) - SHELL_EXECUTE_MAX_ARGS,
      SHELL_EXECUTE_MAX_ARGS);
    args.resize(SHELL_EXECUTE_MAX_ARGS);
  }
  // Masking works on a copy for the log; the child still gets the real values from args.
  for (const std::string &shown : mask_secret_command_line(args))
    logdbg("os::shell_execute: exec param: %s", shown);
  // These pointers lead into the strings of args, so args must not be changed or resized from here
  // until the fork. execvp finds the end of the list by the null pointer.
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child may only make async-signal-safe calls before exec: its message is made here.
  char failure[1024];
  SignalSafeText failureText(failure, sizeof(failure));
  failureText.put("Error executing module ").put(module).put(", errno ");

  // Set before the fork, so that even a child that ends at once is reaped by the system and leaves
  // no zombie.
  signal(SIGCHLD, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0)
  {
    execvp(module, argv.data());
    // Kept at once, because the calls below may overwrite errno.
    int err = errno;
    failureText.putDec(err).putChar('\n');
    int fd = open(".forked_log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0)
    {
      ssize_t written = write(fd, failureText.text(), failureText.size());
      (void)written;
      close(fd);
    }
    // _exit rather than exit: the child holds copies of the launcher's exit handlers and unwritten
    // stdio buffers, which must not run or be flushed twice.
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

namespace
{
std::atomic<bool> http_links_allowed{false};
std::atomic<UrlOpenFailureSink> failure_sink{nullptr};

bool is_host_char(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The characters a link's path, query and fragment may hold as they are; anything else must
// come percent-encoded.
bool is_path_char(char c)
{
  // Where char is signed, bytes from 0x80 up are negative and fall under the first test; where it
  // is unsigned, the second one catches them.
  if (c <= ' ' || c > '~')
    return false;
  return !strchr("\"'<>\\^`{|}", c);
}

// A link as the log shows it: printable ASCII, the rest as '?', at most 200 bytes.
std::string loggable(const char *url)
{
  std::string s;
  // A 250-byte link shows its first 200 bytes and then "...". A null link gives an empty string.
  for (const char *p = url; p && *p && s.size() < 200; p++)
    s += (*p >= ' ' && *p <= '~') ? *p : '?';
  if (url && strlen(url) > 200)
    s += "...";
  return s;
}

void report_failure(const char *url)
{
  // Loaded once, so a sink cleared between the test and the call can't lead to a null call. The
  // sink runs on the thread that asked for the link or on a detached watcher thread, so it must
  // cope with both.
  if (UrlOpenFailureSink sink = failure_sink.load())
    sink(url);
}

// Waits for the watcher's one status byte and reports a failure. The watcher is a child that
// starts the opener as its own child and waits for it: finished children of the launcher are
// reaped by the system (SIGCHLD is ignored), so only a process of our making that sets SIGCHLD
// back can learn the opener's exit status.
void watch_opener(int fd, std::string url)
{
  unsigned char status = 0;
  ssize_t n;
  do
    n = read(fd, &status, 1);
  while (n < 0 && errno == EINTR);
  close(fd);
  // A read of 0 bytes means the watcher ended without writing a status. Of the statuses, 127
  // stands for a failed exec, 126 for an opener that couldn't be forked or waited for, and 125 for
  // one ended by a signal.
  if (n == 1 && status == 0)
    return;
  if (n != 1)
    logdbg("Could not open %s: the opener's outcome is unknown", loggable(url.c_str()));
  else if (status == 127)
    logdbg("Could not open %s: %s could not be started", loggable(url.c_str()), URL_OPENER_PROGRAM);
  else
    logdbg("Could not open %s: %s ended with status %d", loggable(url.c_str()), URL_OPENER_PROGRAM, int(status));
  report_failure(url.c_str());
}
} // namespace

bool is_openable_url(const char *url, bool allow_http, const char **why)
{
  const char *reason = nullptr;
  const char *p = url;
  const size_t n = url ? strlen(url) : 0;
  if (!n)
    reason = "no link";
  else if (n > size_t(URL_OPENER_MAX_LENGTH))
    reason = "the link is too long";
  else if (strncmp(url, "https://", 8) == 0)
    p = url + 8;
  else if (strncmp(url, "http://", 7) == 0)
  {
    p = url + 7;
    if (!allow_http)
      reason = "plain http links are not allowed";
  }
  else
    reason = "only https links are opened";
  if (!reason)
  {
    // The host: labels of letters, digits and hyphens between dots, then an optional port.
    const char *host = p;
    while (is_host_char(*p))
      p++;
    const size_t host_len = size_t(p - host);
    // The empty host is tested first, as host_len - 1 would wrap round for it.
    if (!host_len || host[0] == '.' || host[0] == '-' || host[host_len - 1] == '-' ||
        strstr(std::string(host, host_len).c_str(), ".."))
      reason = "the link names no host";
    else if (*p == ':')
    {
      const char *port = ++p;
      while (*p >= '0' && *p <= '9')
        p++;
      if (p == port || p - port > 5)
        reason = "the link's port is not a number";
    }
    if (!reason && *p && *p != '/' && *p != '?' && *p != '#')
      reason = *p == '@' ? "the link has a user part" : "the link's host is not a host name";
  }
  // Starts at the '/', '?' or '#' after the host, or at the end of the link, where there is
  // nothing left to check.
  for (; !reason && *p; p++)
    if (!is_path_char(*p))
      reason = "the link holds a character that must be encoded";
  if (why)
    *why = reason;
  return reason == nullptr;
}

void set_url_opener_allows_http(bool allow) { http_links_allowed = allow; }
bool url_opener_allows_http() { return http_links_allowed; }
void set_url_open_failure_sink(UrlOpenFailureSink sink) { failure_sink = sink; }

// A refusal or a failed pipe or fork is reported at once with false. True means the watcher was
// started; a failure of the opener reaches the sink later.
bool shell_execute_open(const char *url)
{
  const char *why = nullptr;
  if (!is_openable_url(url, http_links_allowed, &why))
  {
    logdbg("Refused to open \"%s\": %s", loggable(url), why);
    report_failure(url ? url : "");
    return false;
  }
  logdbg("os::shell_execute: Executing module: %s", URL_OPENER_PROGRAM);
  logdbg("os::shell_execute: exec param: %s", loggable(url));
  // Both strings and argv are made before the fork, because the child may not allocate memory.
  std::string program = URL_OPENER_PROGRAM, link = url;
  char *argv[] = {program.data(), link.data(), nullptr};

  int fds[2];
  // Close-on-exec keeps the opener, and programs started meanwhile by other threads, from holding
  // the write end open; the reader would otherwise wait for them if the watcher died.
  if (pipe2(fds, O_CLOEXEC) != 0)
  {
    logdbg("Failed to open %s: no pipe (errno %d)", loggable(url), errno);
    report_failure(url);
    return false;
  }
  signal(SIGCHLD, SIG_IGN);
  pid_t watcher = fork();
  if (watcher == 0)
  {
    // Only async-signal-safe calls from here on.
    close(fds[0]);
    struct sigaction dfl;
    memset(&dfl, 0, sizeof(dfl));
    dfl.sa_handler = SIG_DFL;
    // With SIGCHLD still ignored, waitpid would fail with ECHILD and the status would stay 126
    // even after a good start.
    sigaction(SIGCHLD, &dfl, nullptr);
    unsigned char status = 126;
    const pid_t opener = fork();
    if (opener == 0)
    {
      execvp(argv[0], argv);
      _exit(127);
    }
    if (opener > 0)
    {
      int ws = 0;
      pid_t r;
      do
        r = waitpid(opener, &ws, 0);
      while (r < 0 && errno == EINTR);
      // An opener that exits with 3 gives 3; one killed by a signal has no exit status and gives
      // 125.
      if (r == opener)
        status = WIFEXITED(ws) ? (unsigned char)WEXITSTATUS(ws) : (unsigned char)125;
    }
    ssize_t written = write(fds[1], &status, 1);
    (void)written;
    _exit(0);
  }
  // The launcher must drop its own write end, or the read in watch_opener would never see the end
  // of the pipe when the watcher dies early.
  close(fds[1]);
  if (watcher < 0)
  {
    close(fds[0]);
    logdbg("Failed to fork process: %d", errno);
    report_failure(url);
    return false;
  }
  // The thread takes over the read end and closes it. It gets its own copy of the link, since the
  // caller's text may be gone by then.
  std::thread(watch_opener, fds[0], std::string(url)).detach();
  return true;
}

bool shell_execute_wrap(const char *module, const char *params, const char *folder)
{
  return os::shell_execute(module, params, folder);
}
