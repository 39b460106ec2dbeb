/*
 * Lets one process at a time hold an flock on a shared file and tells the player when another has
 * it. A start sets the lock path, then asks is_another_instance_running, which either takes the
 * lock and records its pid or reads the holder's. The descriptor and the pid stay as shared state
 * under lock_state until release_single_instance.
 */
#include <native/singleInstance.h>
#include <native/launcherPlatform.h>

#include <debug/vx_log.h>
#include <util/vx_localization.h>

#include <atomic>
#include <errno.h>
#include <fcntl.h>
#include <mutex>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

namespace
{
std::mutex lock_state;
std::string lock_path;
// Zero or more exactly while this process holds the lock.
int lock_fd = -1;
int holder_pid = 0;
std::atomic<AnotherInstanceNotifier> notifier{nullptr};

int read_pid(int fd)
{
  char buf[32] = {};
  // One byte is left for the terminating zero, so "4321\n" reads as 4321. An empty file, as
  // between the holder's lock and its write, gives 0.
  const ssize_t n = pread(fd, buf, sizeof(buf) - 1, 0);
  return n > 0 ? atoi(buf) : 0;
}
} // namespace

void set_single_instance_lock_path(const std::string &path)
{
  std::lock_guard<std::mutex> g(lock_state);
  lock_path = path;
}

bool is_another_instance_running()
{
  std::lock_guard<std::mutex> g(lock_state);
  // Without the first test a repeated call would open the file anew and be refused by this
  // process's own lock, taking itself for another instance.
  if (lock_fd >= 0 || lock_path.empty())
    return false;
  // Close-on-exec: the programs the launcher starts (the game, the updater, a restarted
  // launcher) never hold the lock of this run.
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0)
  {
    logdbg("Couldn't open the instance lock %s, error %d: the check is skipped", lock_path, errno);
    return false;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0)
  {
    // Saved before read_pid and close can change errno; only EWOULDBLOCK means that the lock is
    // held elsewhere.
    const int err = errno;
    holder_pid = read_pid(fd);
    close(fd);
    if (err == EWOULDBLOCK)
      return true;
    logdbg("Couldn't lock %s, error %d: the check is skipped", lock_path, err);
    return false;
  }
  lock_fd = fd;
  char pid[32];
  const int n = snprintf(pid, sizeof(pid), "%d\n", int(getpid()));
  // Emptied first: "678\n" written over "12345\n" would leave "678\n5\n".
  if (ftruncate(fd, 0) != 0 || pwrite(fd, pid, size_t(n), 0) != n)
    logdbg("Couldn't write the pid into %s", lock_path);
  holder_pid = int(getpid());
  return false;
}

int single_instance_holder()
{
  std::lock_guard<std::mutex> g(lock_state);
  return holder_pid;
}

void release_single_instance()
{
  std::lock_guard<std::mutex> g(lock_state);
  // The explicit unlock frees the lock even while a forked child still has a copy of the
  // descriptor; closing alone would not.
  if (lock_fd >= 0)
  {
    // The file stays: removing it could let a third start lock a new file beside a second.
    flock(lock_fd, LOCK_UN);
    close(lock_fd);
    lock_fd = -1;
  }
  holder_pid = 0;
}

void set_another_instance_notifier(AnotherInstanceNotifier n) { notifier = n; }

void notify_another_instance_running()
{
  if (AnotherInstanceNotifier n = notifier.load())
    n(get_localized_text("launcher/already_running"), get_localized_text("launcher/caption"));
  else
    show_info_message("launcher/already_running", "launcher/caption");
}
