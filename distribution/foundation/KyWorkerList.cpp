#include <foundation/KyWorkerList.h>
#include <foundation/KyLog.h>
#include <foundation/KySystem.h>

#include <algorithm>

namespace
{
thread_local const KyBetterThread *runningHere = nullptr;
}

KyWorkerList::RunningHere::RunningHere(const KyBetterThread *thread) : previous(runningHere) { runningHere = thread; }

KyWorkerList::RunningHere::~RunningHere() { runningHere = previous; }

bool KyWorkerList::RunningHere::is(const KyBetterThread *thread) { return thread && thread == runningHere; }

KyWorkerList::~KyWorkerList()
{
  stopAll();
  // only the thread this runs on can be left: it is still in its body and frees nothing of
  // ours, so it is let go rather than waited for without end
  for (KyBetterThread *s : slots)
    if (s)
      KyLog::print("Thread \"%s\" ends the list it is in; left to finish on its own", s->getName());
}

void KyWorkerList::init(int32_t maximum)
{
  limited = maximum > 0;
  slots.assign(limited ? size_t(maximum) : 0, nullptr);
  queue.clear();
}

bool KyWorkerList::add(KyBetterThread *thread)
{
  for (KyBetterThread *&s : slots)
    if (!s)
    {
      s = thread;
      return true;
    }
  if (limited)
  {
    queue.push_back(thread);
    return false;
  }
  slots.push_back(thread);
  return true;
}

void KyWorkerList::reap()
{
  for (KyBetterThread *&s : slots)
  {
    if (s && s->isDone() && !isPinned(s))
    {
      delete s;
      s = nullptr;
    }
    if (!s && !queue.empty())
    {
      s = queue.front();
      queue.pop_front();
      // starting clears the stop event: a stop asked for while it waited is asked again
      const bool stop = s->isStopRequested();
      if (!starter(s))
        KyLog::print("Couldn't start queued thread \"%s\"", s->getName());
      else if (stop)
        s->requestStop();
    }
  }
  if (!limited)
    slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
}

bool KyWorkerList::addAndStart(KyBetterThread *thread)
{
  if (!thread)
    return false;
  reap();
  if (!add(thread))
    return true; // queued: started when a slot frees
  return starter(thread);
}

bool KyWorkerList::contains(const KyBetterThread *thread) const
{
  if (!thread)
    return false;
  return std::find(slots.begin(), slots.end(), thread) != slots.end() ||
         std::find(queue.begin(), queue.end(), thread) != queue.end();
}

void KyWorkerList::unpin(KyBetterThread *thread)
{
  auto it = pins.find(thread);
  if (it != pins.end() && --it->second <= 0)
    pins.erase(it);
}

size_t KyWorkerList::size() const
{
  return size_t(std::count_if(slots.begin(), slots.end(), [](KyBetterThread *t) { return t != nullptr; })) + queue.size();
}

void KyWorkerList::stopAll(KyMutex *lock)
{
  if (lock)
    lock->lock();
  for (;;)
  {
    // queued threads never ran: their callbacks are never called
    for (KyBetterThread *t : queue)
      delete t;
    queue.clear();
    bool left = false;
    for (KyBetterThread *&s : slots)
    {
      if (!s)
        continue;
      // every pass, so a request that a finishing callback started meanwhile is told too
      s->requestStop();
      if (s->isDone() && !isPinned(s))
      {
        delete s;
        s = nullptr;
        continue;
      }
      if (s == runningHere)
        continue; // it cannot end while it waits here for itself
      left = true;
      if (!s->isDone())
        KyLog::print("Thread \"%s\" is still running", s->getName());
    }
    if (!left)
      break;
    if (lock)
      lock->unlock();
    KySys::sleepMs(50);
    if (lock)
      lock->lock();
  }
  if (!limited)
    slots.erase(std::remove(slots.begin(), slots.end(), nullptr), slots.end());
  if (lock)
    lock->unlock();
}
