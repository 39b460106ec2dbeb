#pragma once
// The reader-writer lock under load: threads read (nested), write, promote reads to writes,
// read inside writes and try writes, on plain (non-atomic) shared data. Writers change two
// fields that readers check against each other; atomic counters check that no writer is ever
// inside beside a reader or another writer.
#include <osApiWrappers/vx_rwLock.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace rwstress
{
struct Shared
{
  SpinRWLock lock;
  long a = 0, b = 0; // b == 2 * a whenever no writer is inside
  std::atomic<int> readersIn{0}, writersIn{0};
  std::atomic<int> faults{0};
  std::atomic<long> writes{0}, reads{0};
};

inline void check_read(Shared &s)
{
  if (s.writersIn.load() != 0)
    s.faults++;
  if (s.b != 2 * s.a)
    s.faults++;
  s.reads++;
}

inline void do_write(Shared &s)
{
  if (s.writersIn.fetch_add(1) != 0 || s.readersIn.load() != 0)
    s.faults++;
  s.a++;
  s.b = 2 * s.a;
  s.writes++;
  s.writersIn.fetch_sub(1);
}

inline void reader_section(Shared &s, int nest)
{
  s.lock.lockRead();
  s.readersIn++;
  check_read(s);
  if (nest > 0)
  {
    s.readersIn--;
    reader_section(s, nest - 1);
    s.readersIn++;
  }
  s.readersIn--;
  s.lock.unlockRead();
}

// One thread's work: ops operations chosen by its seed.
inline void worker(Shared &s, unsigned seed, int ops)
{
  std::mt19937 rnd(seed);
  for (int i = 0; i < ops; i++)
    switch (rnd() % 6)
    {
      case 0:
      case 1: reader_section(s, int(rnd() % 3)); break;
      case 2:
        s.lock.lockWrite();
        do_write(s);
        s.lock.unlockWrite();
        break;
      case 3: // read, promote, write, back to reading
        s.lock.lockRead();
        s.readersIn++;
        check_read(s);
        s.readersIn--;
        s.lock.lockWrite();
        do_write(s);
        s.lock.lockRead(); // a read inside a write keeps the write
        do_write(s);
        s.lock.unlockRead();
        s.lock.unlockWrite();
        s.readersIn++;
        check_read(s);
        s.readersIn--;
        s.lock.unlockRead();
        break;
      case 4:
        if (s.lock.tryLockWrite())
        {
          do_write(s);
          s.lock.unlockWrite();
        }
        break;
      default: // nested writes
        s.lock.lockWrite();
        s.lock.lockWrite();
        do_write(s);
        s.lock.unlockWrite();
        do_write(s);
        s.lock.unlockWrite();
        break;
    }
}

// Runs threads workers; true when every check held and the lock ends free.
inline bool run(int threads, int ops, unsigned seed, long *out_writes = nullptr)
{
  Shared s;
  std::vector<std::thread> ts;
  for (int t = 0; t < threads; t++)
    ts.emplace_back([&s, seed, t, ops] { worker(s, seed * 131 + unsigned(t), ops); });
  for (auto &t : ts)
    t.join();
  if (out_writes)
    *out_writes = s.writes.load();
  bool free = s.lock.tryLockWrite();
  if (free)
    s.lock.unlockWrite();
  return s.faults.load() == 0 && free && s.b == 2 * s.a && s.a == s.writes.load();
}
} // namespace rwstress
