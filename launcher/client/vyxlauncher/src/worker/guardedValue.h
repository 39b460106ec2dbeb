#pragma once
// A value shared between the main thread and the downloader's threads, guarded by a mutex that
// several values share (all of the worker's refer to its one valueMutex). Reads copy the value
// under the lock and writes assign under it, so a reader never sees half a text.
#include <foundation/KyMutex.h>
#include <foundation/KyPath.h>

#include <string>

template <class T>
class GuardedValue
{
public:
  explicit GuardedValue(KyMutex &mutex, T initial = T()) : mutex(mutex), value(std::move(initial)) {}
  GuardedValue(const GuardedValue &) = delete;
  GuardedValue &operator=(const GuardedValue &) = delete;

  T get() const
  {
    KyMutexLock g(mutex);
    return value;
  }
  void set(const T &v)
  {
    KyMutexLock g(mutex);
    if (&v != &value)
      value = v;
  }

private:
  KyMutex &mutex;
  T value;
};

using GuardedString = GuardedValue<std::string>;
using GuardedPath = GuardedValue<KyPath>;
