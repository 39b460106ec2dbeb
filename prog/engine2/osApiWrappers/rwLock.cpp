// The depth word lives in a pthread key of the lock's own, so every lock instance keeps its
// own nesting per thread: bits 0-15 count read levels, the bits above count write levels.
#include <osApiWrappers/vx_rwLock.h>
#include <debug/vx_fatal.h>
#include <pthread.h>
#include <stdint.h>

static_assert(sizeof(pthread_key_t) <= sizeof(unsigned), "the key fits the lock's field");

SpinRWLock::SpinRWLock()
{
  spin_lock_init(&writerLock);
  spin_lock_init(&countLock);
  pthread_key_t k;
  if (pthread_key_create(&k, nullptr) != 0)
    fatal_error_at(__FILE__, __LINE__, true, "Failed to allocate tls key!", nullptr, 0);
  tlsKey = unsigned(k);
}

SpinRWLock::~SpinRWLock()
{
  pthread_key_delete(pthread_key_t(tlsKey));
  spin_lock_destroy(&writerLock);
  spin_lock_destroy(&countLock);
}

unsigned long SpinRWLock::depthWord() const
{
  return (unsigned long)reinterpret_cast<uintptr_t>(pthread_getspecific(pthread_key_t(tlsKey)));
}

void SpinRWLock::setDepthWord(unsigned long d)
{
  pthread_setspecific(pthread_key_t(tlsKey), reinterpret_cast<void *>(uintptr_t(d)));
}

// The first reader in takes the writer lock on behalf of all readers.
void SpinRWLock::takeReadHold()
{
  spin_lock(&countLock);
  if (readers++ == 0)
    spin_lock(&writerLock);
  spin_unlock(&countLock);
}

// The last reader out releases it, whichever thread took it.
void SpinRWLock::dropReadHold()
{
  spin_lock(&countLock);
  if (--readers == 0)
    spin_unlock(&writerLock);
  spin_unlock(&countLock);
}

void SpinRWLock::lockRead(const char * /*label*/)
{
  unsigned long d = depthWord();
  if (d >= WRITE_UNIT)
  {
    setDepthWord(d + WRITE_UNIT);
    return;
  }
  if ((d & READ_MASK) == 0)
    takeReadHold();
  setDepthWord(d + 1);
}

void SpinRWLock::unlockRead()
{
  unsigned long d = depthWord();
  if (d >= WRITE_UNIT)
  {
    setDepthWord(d - WRITE_UNIT);
    return;
  }
  if ((d & READ_MASK) == 0)
    return; // not held: nothing to give back
  if ((d & READ_MASK) == 1)
    dropReadHold();
  setDepthWord(d - 1);
}

void SpinRWLock::lockWrite(const char *label)
{
  unsigned long d = depthWord();
  if (d < WRITE_UNIT)
  {
    if (d & READ_MASK)
      dropReadHold();
    spin_lock(&writerLock, label);
  }
  setDepthWord(d + WRITE_UNIT);
}

void SpinRWLock::unlockWrite()
{
  unsigned long d = depthWord();
  if (d < WRITE_UNIT)
    return; // not held
  if (d / WRITE_UNIT == 1)
  {
    spin_unlock(&writerLock);
    if (d & READ_MASK)
      takeReadHold();
  }
  setDepthWord(d - WRITE_UNIT);
}

bool SpinRWLock::tryLockWrite()
{
  unsigned long d = depthWord();
  if (d >= WRITE_UNIT)
  {
    setDepthWord(d + WRITE_UNIT);
    return true;
  }
  const bool reading = (d & READ_MASK) != 0;
  if (reading)
    dropReadHold();
  if (spin_try_lock(&writerLock))
  {
    setDepthWord(d + WRITE_UNIT);
    return true;
  }
  if (reading)
    takeReadHold();
  return false;
}
