#pragma once
// Re-entrant reader-writer lock built from two spin locks. A thread may take it again while it
// holds it, for reading or writing, in any nesting: a read taken while writing counts as one
// more write level, and a write taken while reading gives the read hold up first (so the
// promotion is not atomic: another writer may run in between) and takes it back when the last
// write level is released. Readers share the writer lock: the first one in takes it and the
// last one out releases it, so a writer waits until every reader has left. No fairness: a
// steady stream of readers can keep a writer out.
#include <osApiWrappers/vx_spinLock.h>

class SpinRWLock
{
public:
  // Creating the per-thread depth key cannot fail quietly: a failure is fatal.
  SpinRWLock();
  ~SpinRWLock();
  SpinRWLock(const SpinRWLock &) = delete;
  SpinRWLock &operator=(const SpinRWLock &) = delete;

  // The label names the wait for diagnostics only.
  void lockRead(const char *label = nullptr);
  void unlockRead();
  void lockWrite(const char *label = nullptr);
  void unlockWrite();
  // Takes the write lock only when it is free at once (an own read hold is given up for the
  // try and taken back on failure).
  bool tryLockWrite();

  // The calling thread's nesting: reads held and write levels held.
  int readDepth() const { return int(depthWord() & READ_MASK); }
  int writeDepth() const { return int(depthWord() / WRITE_UNIT); }

private:
  static constexpr unsigned long READ_MASK = 0xFFFF;
  static constexpr unsigned long WRITE_UNIT = 0x10000;

  unsigned long depthWord() const;
  void setDepthWord(unsigned long d);
  void takeReadHold();
  void dropReadHold();

  SpinLock writerLock; // held while any reader is inside or a writer owns the lock
  SpinLock countLock;  // guards readers
  int readers = 0;
  unsigned tlsKey = 0;
};

class SpinRWLockReadAuto
{
public:
  explicit SpinRWLockReadAuto(SpinRWLock &l) : lock(l) { lock.lockRead(); }
  ~SpinRWLockReadAuto() { lock.unlockRead(); }
  SpinRWLockReadAuto(const SpinRWLockReadAuto &) = delete;
  SpinRWLockReadAuto &operator=(const SpinRWLockReadAuto &) = delete;

private:
  SpinRWLock &lock;
};

class SpinRWLockWriteAuto
{
public:
  explicit SpinRWLockWriteAuto(SpinRWLock &l) : lock(l) { lock.lockWrite(); }
  ~SpinRWLockWriteAuto() { lock.unlockWrite(); }
  SpinRWLockWriteAuto(const SpinRWLockWriteAuto &) = delete;
  SpinRWLockWriteAuto &operator=(const SpinRWLockWriteAuto &) = delete;

private:
  SpinRWLock &lock;
};
