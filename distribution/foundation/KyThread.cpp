#include <foundation/KyThread.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <cstring>
#include <vector>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace
{
// The POSIX name holds at most 15 bytes; the messages keep the whole name.
void setPosixName(const std::string &name, char (&posix)[16], bool &ok)
{
  size_t n = name.size() < 15 ? name.size() : 15;
  memcpy(posix, name.data(), n);
  posix[n] = 0;
  ok = pthread_setname_np(pthread_self(), posix) == 0;
}

// A cancelled thread unwinds with a forced unwind that AddressSanitizer does not see, leaving the
// dead frames poisoned under the thread's exit code. The entry keeps no locals of its own and
// clears them before the unwind goes on.
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own clean-up runs on those frames too, so the nearest part is cleared first.
#define KY_CANCELLED_UNWIND()                                   \
  do                                                            \
  {                                                             \
    char *sp = static_cast<char *>(__builtin_frame_address(0)); \
    __asan_unpoison_memory_region(sp - 32768, 32768);           \
    __asan_handle_no_return();                                  \
  } while (0)
#else
#define KY_CANCELLED_UNWIND() ((void)0)
#endif

// The POSIX entry of both thread classes: the body, and a cancellation's forced unwind let through.
template <class T, void (*Body)(T *)>
void *threadEntry(void *arg)
{
  try
  {
    Body(static_cast<T *>(arg));
  }
  catch (...) // the forced unwind of a cancellation, which must go on
  {
    KY_CANCELLED_UNWIND();
    throw;
  }
  return nullptr;
}
} // namespace

// ---- KyThread

KyThread::KyThread(const char *n, bool ad) : autoDelete(ad), name(n ? n : "") {}

KyThread::~KyThread()
{
  if (hasHandle && !doneEvent.isSet())
  {
    KyLog::printUnlocked("Warning: Active thread \"%s\" has been killed", name.c_str());
    autoDelete = false;
    KyLog::printUnlocked("Kill thread \"%s\"", name.c_str());
    cancelAndJoin();
  }
  else
    joinEnded();
}

void KyThread::joinEnded()
{
  if (joinable && !pthread_equal(handle, pthread_self()))
  {
    pthread_join(handle, nullptr);
    joinable = false;
  }
}

// A cancelled thread is joined, so the object is never freed while its thread still unwinds.
void KyThread::cancelAndJoin()
{
  if (joinable)
  {
    if (pthread_equal(handle, pthread_self()))
    {
      pthread_detach(handle);
      pthread_cancel(handle);
    }
    else
    {
      pthread_cancel(handle);
      pthread_join(handle, nullptr);
    }
    joinable = false;
  }
  hasHandle = false;
}

bool KyThread::start()
{
  if (hasHandle && !doneEvent.isSet())
  {
    KyLog::print("Couldn't start \"%s\" thread because thread is still active", name.c_str());
    return false;
  }
  joinEnded();
  doneEvent.reset();
  KyLog::print("Creating thread \"%s\"...", name.c_str());
  hasHandle = true;
  launched.reset();
  pthread_t h;
  if (pthread_create(&h, nullptr, &threadEntry<KyThread, &KyThread::threadBody>, this) != 0)
  {
    hasHandle = false;
    KyLog::print("Couldn't start thread \"%s\"", name.c_str());
    doneEvent.set();
    return false;
  }
  handle = h;
  joinable = true;
  // The thread waits for this before it runs: an auto-delete thread may free the object as soon
  // as it does, so nothing here touches the object afterwards.
  launched.set();
  return true;
}

__attribute__((noinline)) void KyThread::threadBody(KyThread *t)
{
  t->launched.wait(-1);
  char posix[16];
  bool named;
  setPosixName(t->name, posix, named);
  if (!named)
    KyLog::print("Warning: failed to set posix thread name");
  KyLog::printUnlocked("Thread \"%s\" (posix name \"%s\") started (auto delete is %d)", t->name.c_str(), posix,
    t->autoDelete ? 1 : 0);
  t->run();
  t->onFinish();
  KyLog::printUnlocked("Thread \"%s\" done", t->name.c_str());
  // Taking the flag (rather than reading it) leaves exactly one side, this thread or stop(),
  // responsible for the deletion.
  const bool ad = t->autoDelete.exchange(false);
  if (ad)
  {
    // Nobody will join a thread whose object is gone.
    t->joinable = false;
    pthread_detach(pthread_self());
  }
  const std::string name = ad ? t->name : std::string();
  t->doneEvent.set();
  if (ad)
  {
    KyLog::printUnlocked("Thread \"%s\" has been automatically deleted", name.c_str());
    delete t;
  }
}

void KyThread::requestStop()
{
  KyLog::printUnlocked("Stop thread \"%s\"", name.c_str());
  stopEvent.set();
}

void KyThread::kill()
{
  KyLog::printUnlocked("Kill thread \"%s\"", name.c_str());
  if (hasHandle)
    cancelAndJoin();
  onFinish();
  if (autoDelete)
  {
    KyLog::printUnlocked("Thread \"%s\" has been automatically deleted after kill", name.c_str());
    delete this;
  }
}

void KyThread::stop(int32_t ms)
{
  if (!hasHandle || doneEvent.isSet())
    return;
  const bool wasAuto = autoDelete.exchange(false);
  KyLog::printUnlocked("Stop thread \"%s\"", name.c_str());
  stopEvent.set();
  if (hasHandle)
    doneEvent.wait(ms);
  if (!hasHandle || doneEvent.isSet())
  {
    // The thread ended in time; it left its deletion to us when we took the flag.
    if (wasAuto)
    {
      joinEnded();
      KyLog::printUnlocked("Thread \"%s\" has been automatically deleted in shutdown", name.c_str());
      delete this;
    }
    return;
  }
  KyLog::printUnlocked("Kill thread \"%s\"", name.c_str());
  cancelAndJoin();
  onFinish();
  if (autoDelete)
  {
    KyLog::printUnlocked("Thread \"%s\" has been automatically deleted after kill", name.c_str());
    delete this;
  }
  else if (wasAuto)
  {
    KyLog::printUnlocked("Thread \"%s\" has been automatically deleted in shutdown", name.c_str());
    delete this;
  }
}

bool KyThread::wait(int32_t ms)
{
  if (!hasHandle)
    return false;
  return doneEvent.wait(ms);
}

bool KyThread::isRunning() const { return hasHandle && !doneEvent.isSet(); }

void KyThread::runInline()
{
  run();
  onFinish();
}

// ---- KyBetterThread

KyBetterThread::KyBetterThread(const char *n) : name(n ? n : "") { doneEvent.set(); }

KyBetterThread::~KyBetterThread()
{
  if (!doneEvent.isSet())
    KyLog::printUnlocked("Thread \"%s\" seems running at moment of its destruction", name.c_str());
  stopEvent.set();
  doneEvent.wait(-1);
  reap();
}

void KyBetterThread::reap()
{
  if (joinable && !pthread_equal(joinHandle, pthread_self()))
  {
    pthread_join(joinHandle, nullptr);
    joinable = false;
  }
}

bool KyBetterThread::isDone() const { return doneEvent.isSet(); }

bool KyBetterThread::wait(int32_t ms) { return doneEvent.wait(ms); }

bool KyBetterThread::start()
{
  if (!doneEvent.isSet())
  {
    KyLog::print("Thread \"%s\" is already running", name.c_str());
    return false;
  }
  reap();
  stopEvent.reset();
  doneEvent.reset();
  doneLogged = false;
  KyLog::print("Creating thread \"%s\"...", name.c_str());
  hasHandle = true;
  pthread_t h;
  if (pthread_create(&h, nullptr, &threadEntry<KyBetterThread, &KyBetterThread::threadBody>, this) != 0)
  {
    hasHandle = false;
    KyLog::print("Couldn't start thread \"%s\"", name.c_str());
    doneEvent.set();
    return false;
  }
  handle = h;
  joinHandle = h;
  joinable = true;
  // The thread was created: a work that has already finished was still started.
  return true;
}

__attribute__((noinline)) void KyBetterThread::threadBody(KyBetterThread *t)
{
  char posix[16];
  bool named;
  setPosixName(t->name, posix, named);
  if (!named)
    KyLog::print("Couldn't set posix thread name");
  KyLog::print("Thread \"%s\" (posix name \"%s\") started", t->name.c_str(), posix);
  t->run();
  t->logDone();
  t->hasHandle = false;
  // The last touch of the object: its owner may free it as soon as the event is set
  // (it joins this thread first).
  t->doneEvent.set();
}

void KyBetterThread::logDone()
{
  if (doneLogged)
    return;
  doneLogged = true;
  KyLog::printUnlocked("Thread \"%s\" done", name.c_str());
}

// ---- KyThreadPool

KyThreadPool::~KyThreadPool() { stopAll(); }

bool KyThreadPool::add(KyThread *thread)
{
  if (!thread)
    return false;
  KyMutexLock lock(mutex);
  if (!threads.insert(thread).second)
  {
    KyLog::print("Attempt to add already known pool thread \"%s\"", thread->getName());
    return false;
  }
  members++;
  return true;
}

bool KyThreadPool::remove(KyThread *thread)
{
  if (!thread)
    return false;
  KyMutexLock lock(mutex);
  if (threads.erase(thread) == 0)
  {
    KyLog::print("Attempt to delete unknown pool thread \"%s\"", thread->getName());
    return false;
  }
  members--;
  return true;
}

bool KyThreadPool::contains(KyThread *thread)
{
  KyMutexLock lock(mutex);
  return threads.count(thread) != 0;
}

uint32_t KyThreadPool::count()
{
  KyMutexLock lock(mutex);
  return members;
}

void KyThreadPool::startAll()
{
  KyMutexLock lock(mutex);
  for (KyThread *t : threads)
    t->start();
}

void KyThreadPool::stopAll()
{
  std::vector<KyThread *> copy;
  {
    KyMutexLock lock(mutex);
    copy.assign(threads.begin(), threads.end());
  }
  for (KyThread *t : copy)
  {
    {
      KyMutexLock lock(mutex);
      if (!threads.count(t))
        continue;
      // stop() may delete an auto-delete thread; the pool must not keep a pointer to it.
      if (t->autoDelete)
      {
        threads.erase(t);
        members--;
      }
    }
    t->stop(1000);
  }

  const uint64_t startMs = KySys::monotonicMs();
  for (;;)
  {
    {
      KyMutexLock lock(mutex);
      if (members == 0)
        break;
    }
    KySys::sleepMs(100);
    if (KySys::monotonicMs() - startMs > 2000)
    {
      {
        KyMutexLock lock(mutex);
        copy.assign(threads.begin(), threads.end());
      }
      for (KyThread *t : copy)
      {
        bool member;
        {
          KyMutexLock lock(mutex);
          member = threads.count(t) != 0;
          // kill() of an auto-delete thread frees it: drop it from the set first.
          if (member && t->autoDelete)
          {
            threads.erase(t);
            members--;
          }
        }
        if (member)
          t->kill();
      }
      KyMutexLock lock(mutex);
      threads.clear();
      members = 0;
      break;
    }
  }
}
