#pragma once
// Projects opened up for the tests, and an action whose start and run the test controls.

#include <KydTestKit.h>

#include "internal/KydAction.h"
#include "internal/KydActionManager.h"
#include "internal/KydProject.h"
#include "internal/KydProjectPoll.h"

#include <foundation/KyEvent.h>

#include <atomic>
#include <string>

namespace kydtest
{
template <class Base>
class Open : public Base
{
public:
  using Base::actionManager;
  using Base::allPacksPending;
  using Base::Base;
  using Base::changedFilesOnly;
  using Base::description;
  using Base::descriptionLock;
  using Base::enabledTags;
  using Base::keptPaths;
  using Base::kypCacheFolder;
  using Base::packPriorities;
  using Base::packRequestsFolder;
  using Base::packs;
  using Base::previousKypPath;
  using Base::protectedMasks;
  using Base::queueAction;
  using Base::removableMasks;
  using Base::skipLogged;
  using Base::taggedFilesOnly;
};
using TestProject = Open<KydProject>;
using TestPollProject = Open<KydProjectPoll>;

// Starts as told, then runs until asked to stop (or at once when quick), recording its calls.
class ProbeAction : public KydProject::Action
{
public:
  ProbeAction(KydProject *project, const char *name, bool startResult = true, bool quick = false) :
    Action(project, name), startResult(startResult), quick(quick)
  {}
  bool start() override { return startResult; }
  void run() override
  {
    running.set();
    if (!quick)
      stopEvent.wait(-1);
    if (holding)
      release.wait(-1);
    stop();
  }
  void addPeers(const KydEndpointSet &peers) override { peerCount += int(peers.size()); }
  void pause() override { paused = true; }
  void resume() override { paused = false; }
  bool isPaused() override { return paused; }
  void setPackPriority(const std::string &pack, int32_t priority) override
  {
    lastPriority = pack + "=" + std::to_string(priority);
  }

  KyEvent running;
  // With holding set, the action ends only once release is set too, so a test can queue
  // further requests while it is still current.
  bool holding = false;
  KyEvent release;
  std::atomic<bool> paused{false};
  std::atomic<int> peerCount{0};
  std::string lastPriority;

private:
  bool startResult;
  bool quick;
};

// Calls the base start (description reload and file selection) and keeps the selection.
class SelectAction : public KydProject::Action
{
public:
  explicit SelectAction(KydProject *project, Selection *out = nullptr) : Action(project, "select"), out(out) {}
  void run() override
  {
    if (out)
      *out = selection;
    stop();
  }

private:
  Selection *out;
};
} // namespace kydtest
