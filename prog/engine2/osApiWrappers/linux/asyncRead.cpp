// Pool of asynchronous reads over POSIX aio.
#include <osApiWrappers/vx_files.h>
#include <osApiWrappers/vx_critSec.h>
#include <osApiWrappers/vx_miscApi.h>
#include <debug/vx_log.h>

#include <aio.h>
#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

namespace
{
constexpr int SLOTS = 64;
constexpr int EAGAIN_SLEEPS = 21;

// One read, addressed by its index in slots. The system uses cb by address while a read is
// pending, so it must not be cleared or reused until drain or a poll has seen the read end.
struct AsyncSlot
{
  struct aiocb cb;
  int status; // -1 pending, 0 finished, otherwise an error number
  int count;
};

AsyncSlot slots[SLOTS];
// A set bit marks a free slot; the 64 bits match SLOTS.
uint64_t free_mask = ~uint64_t(0);

CriticalSection &pool_lock()
{
  // Never destroyed: static destructors elsewhere may still use it at exit.
  static CriticalSection *cs = new CriticalSection("async read");
  return *cs;
}

// Works without the lock: the acquire load pairs with the release updates of the mask, so a slot
// seen as taken also shows its reset fields.
inline bool slot_in_use(int i) { return !(__atomic_load_n(&free_mask, __ATOMIC_ACQUIRE) & (uint64_t(1) << i)); }

// Waits for a submitted read to leave the system, so its control block can be reused.
void drain(AsyncSlot &s)
{
  // Only a pending slot has a result still to collect. Calling aio_return a second time for the
  // same read is not allowed.
  if (s.status != -1)
    return;
  // Cancelling is tried first; only a read that can no longer be cancelled is waited for. The
  // caller resets status afterwards.
  if (aio_error(&s.cb) == EINPROGRESS && aio_cancel(s.cb.aio_fildes, &s.cb) == AIO_NOTCANCELED)
  {
    const struct aiocb *list[1] = {&s.cb};
    while (aio_error(&s.cb) == EINPROGRESS)
      aio_suspend(list, 1, nullptr);
  }
  if (aio_error(&s.cb) != EINPROGRESS)
    aio_return(&s.cb);
}
} // namespace

int async_read_alloc_handle()
{
  WinAutoLock lock(pool_lock());
  if (!free_mask)
  {
    logdbg_ctx("no more free handles");
    return -1;
  }
  // Picks the lowest free slot: a mask ending in binary 0100 gives 2. The builtin is undefined for
  // 0, which the check above rules out.
  int i = __builtin_ctzll(free_mask);
  memset(&slots[i].cb, 0, sizeof(slots[i].cb));
  slots[i].status = 0;
  slots[i].count = 0;
  __atomic_and_fetch(&free_mask, ~(uint64_t(1) << i), __ATOMIC_RELEASE);
  return i;
}

void async_read_free_handle(int index)
{
  if (index < 0 || index >= SLOTS)
  {
    logdbg_ctx("incorrect handle: %d", index);
    return;
  }
  WinAutoLock lock(pool_lock());
  if (!slot_in_use(index))
  {
    logdbg_ctx("already freed handle: %d", index);
    return;
  }
  drain(slots[index]);
  slots[index].status = 0;
  slots[index].count = 0;
  __atomic_or_fetch(&free_mask, uint64_t(1) << index, __ATOMIC_RELEASE);
}

bool async_read_start(int fd, int index, int offset, void *buf, int size)
{
  if (index < 0 || index >= SLOTS || !slot_in_use(index) || size < 0 || offset < 0)
    return false;
  AsyncSlot &s = slots[index];
  drain(s); // a slot restarted before its last read finished

  memset(&s.cb, 0, sizeof(s.cb));
  s.cb.aio_fildes = fd;
  s.cb.aio_offset = offset;
  s.cb.aio_buf = buf;
  s.cb.aio_nbytes = size_t(size);
  s.cb.aio_sigevent.sigev_notify = SIGEV_NONE;
  s.status = -1;
  s.count = 0;

  // EAGAIN means the system is short of resources for now, so the request is retried after 1 ms:
  // up to 22 attempts with 21 sleeps, then a blocking read in the caller's thread.
  for (int sleeps = 0;; sleeps++)
  {
    if (aio_read(&s.cb) == 0)
      return true;
    if (errno != EAGAIN)
    {
      s.status = 0;
      return false;
    }
    if (sleeps == EAGAIN_SLEEPS)
      break;
    sleep_msec(1);
  }

  ssize_t r = pread(fd, buf, size_t(size), offset);
  s.status = 0;
  s.count = int(r);
  VX_LOG_AT(LOGLEVEL_WARN, "AIO failed, using sync IO: read(%d,%d)->%d", offset, size, int(r));
  return true;
}

// True means there is nothing more to wait for, which includes errors: those give a count of -1
// and set errno. False means still running, with a count of 0.
bool async_read_poll(int index, int *out_count)
{
  int dummy;
  int &count = out_count ? *out_count : dummy;
  if (index < 0 || index >= SLOTS)
  {
    errno = EBADF;
    count = -1;
    return true;
  }
  AsyncSlot &s = slots[index];
  if (s.status == 0)
  {
    count = s.count;
    return true;
  }
  if (s.status > 0)
  {
    errno = s.status;
    count = -1;
    return true;
  }
  int err = aio_error(&s.cb);
  if (err == EINPROGRESS)
  {
    count = 0;
    return false;
  }
  // The result can be fetched only once, so it is kept in status and count, and later polls answer
  // from there.
  ssize_t r = aio_return(&s.cb);
  if (err == 0)
  {
    s.status = 0;
    s.count = int(r);
    count = s.count;
    return true;
  }
  // A cancelled read counts as finished with no bytes.
  if (err == ECANCELED)
  {
    s.status = 0;
    s.count = 0;
    count = 0;
    return true;
  }
  s.status = err;
  errno = err;
  count = -1;
  return true;
}

// Only waits: the result stays uncollected and status stays -1 until async_read_poll is called.
// False means the time ran out.
bool async_read_wait(int index, int timeout_ms)
{
  if (index < 0 || index >= SLOTS)
    return true;
  AsyncSlot &s = slots[index];
  if (s.status != -1)
    return true;
  struct timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int64_t end_ns = int64_t(deadline.tv_sec) * 1000000000 + deadline.tv_nsec + int64_t(timeout_ms) * 1000000;
  const struct aiocb *list[1] = {&s.cb};
  // aio_suspend can return early, for instance on a signal, so the time left is computed anew each
  // round. 1500 ms left becomes 1 s and 500000000 ns.
  while (aio_error(&s.cb) == EINPROGRESS)
  {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    int64_t left = end_ns - (int64_t(now.tv_sec) * 1000000000 + now.tv_nsec);
    if (left <= 0)
      return false;
    struct timespec rel = {time_t(left / 1000000000), long(left % 1000000000)};
    aio_suspend(list, 1, &rel);
  }
  return true;
}
