// Asynchronous file writer: one POSIX aio write in flight, later data collected in memory.
// A write the system cuts short or refuses is submitted again for its rest, so every byte
// taken reaches the file unless the writer fails for good after MAX_ATTEMPTS tries.
#include <ioSys/vx_asyncWrite.h>
#include <debug/vx_log.h>
#include <memory/vx_memBase.h>
#include <osApiWrappers/vx_miscApi.h>

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <utility>

namespace
{
// EAGAIN means the system's request queue is full: wait a little; this many in a row count
// as one failed attempt.
constexpr int EAGAIN_RETRIES_PER_ATTEMPT = 64;
} // namespace

AsyncWriterCB::AsyncWriterCB(int collect_limit) : collectLimit(collect_limit > 0 ? collect_limit : 0)
{
  inFlight.allocator = collecting.allocator = general_allocator;
  memset(&cb, 0, sizeof(cb));
}

AsyncWriterCB::~AsyncWriterCB()
{
  close();
  release(inFlight);
  release(collecting);
}

bool AsyncWriterCB::open(const char *path, bool append)
{
  close();
  if (!path || !*path)
    return false;
  int f = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC | (append ? 0 : O_TRUNC), 0666);
  if (f < 0)
    return false;
  int64_t end = 0;
  if (append && (end = lseek(f, 0, SEEK_END)) < 0)
  {
    ::close(f);
    return false;
  }
  fd = f;
  written = end;
  accepted = 0;
  status = STATUS_IDLE;
  return true;
}

bool AsyncWriterCB::openTemp(char *templ)
{
  close();
  if (!templ)
    return false;
  int f = mkstemp(templ);
  if (f < 0)
    return false;
  fd = f;
  written = 0;
  accepted = 0;
  status = STATUS_IDLE;
  return true;
}

void AsyncWriterCB::close()
{
  if (fd < 0)
    return;
  flush();
  ::close(fd);
  fd = -1;
  inFlight.size = collecting.size = 0;
  inFlightDone = 0;
}

bool AsyncWriterCB::reserve(Buffer &b, int64_t need, bool exact)
{
  if (need <= b.capacity)
    return true;
  int64_t cap = need;
  if (!exact)
  {
    cap = b.capacity < 64 ? 64 : b.capacity + b.capacity / 2;
    if (cap < need)
      cap = need;
  }
  char *p = static_cast<char *>(b.allocator->tryAlloc(size_t(cap)));
  if (!p)
    return false;
  if (b.size)
    memcpy(p, b.data, size_t(b.size));
  if (b.data)
    b.allocator->free(b.data);
  b.data = p;
  b.capacity = cap;
  return true;
}

void AsyncWriterCB::release(Buffer &b)
{
  if (b.data)
    b.allocator->free(b.data);
  b.data = nullptr;
  b.size = b.capacity = 0;
}

bool AsyncWriterCB::submitRest()
{
  int eagain = 0;
  for (;;)
  {
    if (attemptsWithoutProgress >= MAX_ATTEMPTS)
    {
      status = STATUS_FAILED;
      return false;
    }
    memset(&cb, 0, sizeof(cb));
    cb.aio_fildes = fd;
    cb.aio_offset = off_t(written);
    cb.aio_buf = inFlight.data + inFlightDone;
    cb.aio_nbytes = size_t(inFlight.size - inFlightDone);
    cb.aio_sigevent.sigev_notify = SIGEV_NONE;
    status = STATUS_IN_FLIGHT;
    if (aio_write(&cb) == 0)
      return true;
    if (errno == EAGAIN && ++eagain < EAGAIN_RETRIES_PER_ATTEMPT)
    {
      sleep_msec(1);
      continue;
    }
    writeError = errno;
    eagain = 0;
    attemptsWithoutProgress++;
  }
}

bool AsyncWriterCB::checkFinished(bool wait)
{
  while (status == STATUS_IN_FLIGHT)
  {
    int err = aio_error(&cb);
    if (err == EINPROGRESS)
    {
      if (!wait)
        return false;
      const struct aiocb *list[1] = {&cb};
      aio_suspend(list, 1, nullptr);
      continue;
    }
    ssize_t r = aio_return(&cb);
    if (err == 0 && r > 0)
    {
      written += r;
      inFlightDone += r;
      attemptsWithoutProgress = 0;
      if (inFlightDone >= inFlight.size)
      {
        inFlight.size = 0;
        inFlightDone = 0;
        status = STATUS_IDLE;
        return true;
      }
    }
    else
    {
      // an error, or a write that took nothing (a full disk may report either)
      writeError = err ? err : ENOSPC;
      attemptsWithoutProgress++;
    }
    if (!submitRest())
      return true;
  }
  return true;
}

void AsyncWriterCB::poll() { checkFinished(false); }

void AsyncWriterCB::waitIdle() { checkFinished(true); }

int AsyncWriterCB::refuse(int err)
{
  // the caller reports the failure from errno: it must be this write's, never a stale one
  errno = err ? err : EIO;
  return 0;
}

int AsyncWriterCB::tryWrite(const void *ptr, int size)
{
  if (fd < 0 || size < 0 || (size > 0 && !ptr))
    return refuse(fd < 0 ? EBADF : EINVAL);
  if (status == STATUS_IN_FLIGHT)
    checkFinished(false);
  if (status == STATUS_FAILED)
    return refuse(writeError);

  if (status == STATUS_IN_FLIGHT)
  {
    if (collecting.size + size <= collectLimit)
    {
      if (!reserve(collecting, collecting.size + size, false))
        return refuse(ENOMEM);
      if (size)
        memcpy(collecting.data + collecting.size, ptr, size_t(size));
      collecting.size += size;
      accepted += size;
      return size;
    }
    waitIdle();
    if (status == STATUS_FAILED)
      return refuse(writeError);
  }

  // Idle: the collected bytes and the new ones go out as one write.
  std::swap(inFlight, collecting);
  if (!reserve(inFlight, inFlight.size + size, true))
  {
    std::swap(inFlight, collecting);
    return refuse(ENOMEM);
  }
  if (size)
    memcpy(inFlight.data + inFlight.size, ptr, size_t(size));
  inFlight.size += size;
  if (inFlight.size == 0)
    return size;
  accepted += size;
  inFlightDone = 0;
  attemptsWithoutProgress = 0;
  return submitRest() ? size : refuse(writeError);
}

void AsyncWriterCB::write(const void *ptr, int size) { tryWrite(ptr, size); }

void AsyncWriterCB::flush()
{
  if (fd < 0)
    return;
  waitIdle();
  if (status != STATUS_FAILED && collecting.size > 0)
  {
    tryWrite(nullptr, 0);
    waitIdle();
  }
}

AsyncWriterCB *create_async_writer(const char *path, int collect_limit, bool append)
{
  AsyncWriterCB *w = new AsyncWriterCB(collect_limit);
  if (w->open(path, append))
    return w;
  delete w;
  return nullptr;
}

AsyncWriterCB *create_async_writer_temp(char *templ, int collect_limit)
{
  AsyncWriterCB *w = new AsyncWriterCB(collect_limit);
  if (w->openTemp(templ))
    return w;
  delete w;
  return nullptr;
}

namespace
{
IGenSave *make_log_writer(const char *path, int buffer_size, bool append)
{
  return create_async_writer(path, buffer_size, append);
}
} // namespace

void install_async_log_writer() { set_log_async_writer_factory(&make_log_writer); }
