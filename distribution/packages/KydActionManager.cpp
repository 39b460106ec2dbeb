/*
 * Runs a project's actions one at a time on its own thread. queue() puts an action in the single
 * pending slot and sets wakeEvent; the thread moves it to current, starts and runs it, then
 * deletes it. The mutex guards both slots but is not held while an action works, so other threads
 * can still stop, pause or query it.
 */
#include "internal/KydActionManager.h"

#include <foundation/KyLog.h>
#include <foundation/KyStringUtils.h>

KydProject::ActionManager::ActionManager(KydProject *p, const std::string &projectName) :
  KyBetterThread(KyStr::format("%s action manager", projectName.c_str()).c_str()), project(p)
{}

KydProject::ActionManager::~ActionManager()
{
  // The flag must be set before the event: a thread woken without seeing it would reset the event
  // and wait again. Both slots are freed only after the thread has ended, because run() uses them.
  requestStop();
  wakeEvent.set();
  wait(-1);
  KyMutexLock lock(mutex);
  delete pending;
  pending = nullptr;
  delete current;
  current = nullptr;
}

void KydProject::ActionManager::run()
{
  for (;;)
  {
    // queue() and the destructor both set the wake event, so this wait needs no polling
    wakeEvent.wait(-1);
    if (isStopRequested())
      return;
    // Reset comes before taking the action. The other way round, the signal of an action queued in
    // between would be wiped out and that action left waiting.
    wakeEvent.reset();
    takePending();
    Action *action;
    {
      KyMutexLock lock(mutex);
      action = current;
    }
    // Nothing is current when the pending action was cancelled between the wake-up and here.
    if (!action)
      continue;
    {
      std::lock_guard<std::recursive_mutex> hold(project->descriptionLock);
      if (action->start())
      {
        action->run();
        KyLog::print("Delete complete action \"%s\"", action->getName().c_str());
      }
      else
      {
        project->setError(KydError::Kyp);
        KyLog::print("Delete uninited action \"%s\"", action->getName().c_str());
      }
    }
    // Deleting and clearing under the mutex means the forwarding methods find either a live action
    // or null.
    KyMutexLock lock(mutex);
    delete current;
    current = nullptr;
  }
}

KydRtti *KydProject::ActionManager::cast(int32_t id)
{
  KyMutexLock lock(mutex);
  return current ? current->cast(id) : nullptr;
}

void KydProject::ActionManager::takePending()
{
  KyMutexLock lock(mutex);
  if (!pending)
    return;
  KyLog::print("Going to action \"%s\"", pending->getName().c_str());
  current = pending;
  pending = nullptr;
}

// queue() and stopAll() call this with the mutex already held, so the mutex has to be recursive.
void KydProject::ActionManager::cancelPending()
{
  KyMutexLock lock(mutex);
  if (!pending)
    return;
  KyLog::print("Pending action \"%s\" cancelled before run", pending->getName().c_str());
  delete pending;
  pending = nullptr;
}

// Takes ownership of the action. One still pending is deleted unrun, and the current one is only
// asked to stop, so the new action begins once that one returns.
void KydProject::ActionManager::queue(Action *action)
{
  KyMutexLock lock(mutex);
  cancelPending();
  pending = action;
  if (current)
    current->requestStop();
  wakeEvent.set();
}

void KydProject::ActionManager::stopAll()
{
  KyMutexLock lock(mutex);
  cancelPending();
  if (current)
    current->requestStop();
}

void KydProject::ActionManager::addPeers(const KydEndpointSet &peers)
{
  KyMutexLock lock(mutex);
  if (current)
    current->addPeers(peers);
}

void KydProject::ActionManager::pause()
{
  KyMutexLock lock(mutex);
  if (current)
    current->pause();
}

void KydProject::ActionManager::resume()
{
  KyMutexLock lock(mutex);
  if (current)
    current->resume();
}

bool KydProject::ActionManager::isPaused()
{
  KyMutexLock lock(mutex);
  return current && current->isPaused();
}

// Reaches the current action only; one that is still pending is not told.
void KydProject::ActionManager::setPackPriority(const std::string &pack, int32_t priority)
{
  KyMutexLock lock(mutex);
  if (current)
    current->setPackPriority(pack, priority);
}
