#pragma once
// Spin lock for short sections: one 32-bit word, 0 when free. A waiter that keeps finding it
// taken stops spinning and sleeps on the word until the holder releases it.

struct SpinLock
{
  int state = 0; // 0 free, 1 taken, 2 taken with sleeping waiters

  void lock(const char *label = nullptr);
  bool tryLock();
  void unlock();
};

void spin_lock_init(SpinLock *lock);
void spin_lock_destroy(SpinLock *lock);
// The label names the lock for diagnostics only.
void spin_lock(SpinLock *lock, const char *label = nullptr);
bool spin_try_lock(SpinLock *lock);
void spin_unlock(SpinLock *lock);

inline void SpinLock::lock(const char *label) { spin_lock(this, label); }
inline bool SpinLock::tryLock() { return spin_try_lock(this); }
inline void SpinLock::unlock() { spin_unlock(this); }

class SpinLockAutoLock
{
public:
  explicit SpinLockAutoLock(SpinLock &l, const char *label = nullptr) : lk(l) { spin_lock(&lk, label); }
  ~SpinLockAutoLock() { spin_unlock(&lk); }
  SpinLockAutoLock(const SpinLockAutoLock &) = delete;
  SpinLockAutoLock &operator=(const SpinLockAutoLock &) = delete;

private:
  SpinLock &lk;
};
