#pragma once
// The project's action thread: runs one action at a time. A new request replaces the one
// still waiting and asks the running one to stop, so only the newest of a burst runs.
// Every operation takes the manager's mutex; the running action is deleted only under it,
// so whoever holds it may use the current action.

#include "internal/KydAction.h"
#include "internal/KydProject.h"
#include "internal/KydRtti.h"

#include <foundation/KyEvent.h>
#include <foundation/KyMutex.h>
#include <foundation/KyThread.h>

#include <string>

class KydProject::ActionManager : public KyBetterThread, public KydRtti
{
public:
  ActionManager(KydProject *project, const std::string &projectName);
  // Ends the thread (the running action must have been asked to stop), then deletes what is left.
  ~ActionManager() override;

  void run() override;
  KydRtti *cast(int32_t id) override;

  // Ownership of the action passes to the manager.
  void queue(Action *action);
  void stopAll();
  void addPeers(const KydEndpointSet &peers);
  void pause();
  void resume();
  bool isPaused();
  void setPackPriority(const std::string &pack, int32_t priority);

  KyMutex &getMutex() { return mutex; }

private:
  void takePending();
  void cancelPending();

  KydProject *project;
  KyMutex mutex;
  KyEvent wakeEvent;
  Action *current = nullptr;
  Action *pending = nullptr;
};
