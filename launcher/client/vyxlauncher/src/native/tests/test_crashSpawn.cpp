// The reporter's start from a crash signal, as the watchdog's abort reaches it: the handler
// runs on a thread's signal stack and the process ends right after the start, so the child
// outlives the thread it was copied from. A child that fails to run the reporter still says so
// and ends with code 1, whatever the build (a sanitizer's hooks in the child must not look for
// the thread that is gone).
// test labels: tsan
#include "internal/crashDump.h"

#include <gtest/gtest.h>

#include <errno.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr const char *MISSING_REPORTER = "/nonexistent-folder/bpreport";
constexpr const char *PREFIX = "KalvornVxLauncher: Could not execute /nonexistent-folder/bpreport: (";

char *reporter_argv[] = {const_cast<char *>(MISSING_REPORTER), const_cast<char *>("--dump_id"), const_cast<char *>("x"),
  nullptr};

// Set by the thread that crashes: whether it gets a signal stack of its own.
bool use_signal_stack = true;

void on_signal(int)
{
  spawn_crash_reporter(MISSING_REPORTER, reporter_argv, PREFIX);
  // The crash path ends the process at once after the start.
  syscall(SYS_exit_group, 0);
}

void *crashing_thread(void *)
{
  static char stack[256 * 1024];
  if (use_signal_stack)
  {
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof(stack);
    sigaltstack(&ss, nullptr);
  }
  pthread_kill(pthread_self(), SIGUSR2);
  return nullptr;
}

// A process whose second thread takes the signal; the text its reporter child wrote to
// standard error, read until every writer (the process and its child) has closed it.
std::string child_text_after_a_crash_on_a_thread(bool signal_stack)
{
  int fds[2];
  if (pipe(fds) != 0)
    return "<no pipe>";
  const pid_t pid = fork();
  if (pid == 0)
  {
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    use_signal_stack = signal_stack;
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR2, &sa, nullptr);
    pthread_t t;
    if (pthread_create(&t, nullptr, crashing_thread, nullptr) == 0)
      pthread_join(t, nullptr);
    _exit(3); // never reached: the handler ends the process
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (;;)
  {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0)
    {
      text += "<no end of the child's output within 60 s>";
      break;
    }
    const ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    text.append(buf, size_t(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    text += "<the crashed process ended with status " + std::to_string(status) + ">";
  return text;
}
} // namespace

TEST(CrashReporterSpawn, AFailedStartIsReportedByTheChildOfAThreadThatIsGone)
{
  const std::string expected = std::string(PREFIX) + "2) No such file or directory\n";
  // A sanitizer's failure in the child showed in most rounds, not in all: a few rounds each.
  for (bool signal_stack : {true, false})
    for (int round = 0; round < 5; round++)
    {
      SCOPED_TRACE(
        std::string(signal_stack ? "on a signal stack" : "on the thread's stack") + ", round " + std::to_string(round));
      EXPECT_EQ(child_text_after_a_crash_on_a_thread(signal_stack), expected);
    }
}
