#pragma once
// Recursive critical section with the owner's nesting depth kept beside the mutex, so the
// owner can give the lock up completely and later take it back to the same depth.
#include <pthread.h>

class CriticalSection;

void create_critical_section(CriticalSection *cs, const char *name = nullptr);
void destroy_critical_section(CriticalSection *cs);
void enter_critical_section(CriticalSection *cs);
void leave_critical_section(CriticalSection *cs);
bool try_enter_critical_section(CriticalSection *cs);
// Retries every 2 ms while the section is busy and budget remains; a budget <= 0 tries once.
bool try_enter_critical_section_timed(CriticalSection *cs, int timeout_ms);
// Owner only: leaves as many times as it entered and returns that depth.
int full_leave_critical_section(CriticalSection *cs);
void reenter_critical_section(CriticalSection *cs, int count);

class CriticalSection
{
public:
  explicit CriticalSection(const char *name = nullptr) { create_critical_section(this, name); }
  ~CriticalSection() { destroy_critical_section(this); }
  CriticalSection(const CriticalSection &) = delete;
  CriticalSection &operator=(const CriticalSection &) = delete;

  void lock() { enter_critical_section(this); }
  void unlock() { leave_critical_section(this); }
  bool tryLock() { return try_enter_critical_section(this); }
  // Enters currently held by the owning thread; 0 when free. Safe to read from any thread.
  int getLockCount() const { return __atomic_load_n(&lockCount, __ATOMIC_ACQUIRE); }

  pthread_mutex_t mutex;
  int lockCount; // changed only under the mutex, always atomically
};

// Scoped lock. A callee handed the lock may leave the section around a long wait and enter
// it again before it returns, keeping the count balanced for the destructor.
class WinAutoLock
{
public:
  explicit WinAutoLock(CriticalSection *cs) : section(cs) { enter_critical_section(section); }
  explicit WinAutoLock(CriticalSection &cs) : WinAutoLock(&cs) {}
  ~WinAutoLock()
  {
    if (section)
      leave_critical_section(section);
  }
  WinAutoLock(const WinAutoLock &) = delete;
  WinAutoLock &operator=(const WinAutoLock &) = delete;

  void unlock() { leave_critical_section(section); }
  void lock() { enter_critical_section(section); }
  // Leaves for good before the scope ends; the destructor then does nothing.
  void unlockFinal()
  {
    if (section)
      leave_critical_section(section);
    section = nullptr;
  }
  CriticalSection *getSection() const { return section; }

private:
  CriticalSection *section;
};
