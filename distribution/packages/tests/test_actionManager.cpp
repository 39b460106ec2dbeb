// The action manager: one action at a time, the newest request winning, failed starts ending
// as error 4, and the operations that reach the running action.

#include "KydTestProject.h"

#include <foundation/KyLog.h>

using namespace kydtest;

namespace
{
// Each test gets a fresh project on an install folder with no description in it. That is enough
// for ProbeAction, whose start() is overridden, but makes every built-in action fail to start.
class KydManager : public ::testing::Test
{
protected:
  KydManager() : project(nullptr, "game", KyPath(tmp / "game"), &cb) {}
  ~KydManager() override = default;

  KyLogCapture log; // made first, so it sees the project's thread start
  KyTempDir tmp;
  Recorder cb;
  // Declared last, so it is destroyed first: its threads may still log and call cb while it shuts
  // down.
  TestProject project;
};

TEST_F(KydManager, ThreadIsNamedAfterTheProject)
{
  EXPECT_TRUE(log.has("Creating thread \"game action manager\"..."));
  // The new thread logs this line itself, so it needs a wait; the creating line is already there
  // when the constructor returns. The posix name is cut to 15 characters, the Linux limit for
  // thread names.
  EXPECT_TRUE(log.waitFor("Thread \"game action manager\" (posix name \"game action man\") started"));
}

TEST_F(KydManager, NewestRequestWins)
{
  // The manager deletes an action once it is over, so a raw pointer may be used only while the
  // test knows the action is still running.
  auto *first = new ProbeAction(&project, "first");
  // Set before queueing, because the manager's thread reads this plain bool in run(). Queueing
  // another request asks the first action to stop, and holding keeps it current until release is
  // set, so both later requests find it there.
  first->holding = true;
  project.queueAction(first);
  ASSERT_TRUE(first->running.wait(5000));
  auto *second = new ProbeAction(&project, "second");
  // Quick, since nothing follows it that would ask it to stop.
  auto *third = new ProbeAction(&project, "third", true, true);
  project.queueAction(second);
  project.queueAction(third);
  first->release.set();
  // This is the last of the expected lines, so the whole list is in the log by now.
  ASSERT_TRUE(log.waitFor("Delete complete action \"third\""));
  const std::vector<std::string> expected = {
    "Going to action \"first\"",
    "Pending action \"second\" cancelled before run",
    "second destructor",
    "Action \"first\" stopped",
    "Delete complete action \"first\"",
    "first destructor",
    "Going to action \"third\"",
    "Action \"third\" stopped",
    "Delete complete action \"third\"",
  };
  // Keeps only the expected lines, in log order. Unrelated lines don't matter, but a repeated or
  // misplaced one fails the comparison.
  std::vector<std::string> seen;
  for (const std::string &l : log.lines())
    for (const std::string &e : expected)
      if (l == e)
        seen.push_back(l);
  EXPECT_EQ(seen, expected);
  // each action that ran ended once; the cancelled one reported nothing
  EXPECT_EQ(cb.milestones(), (std::vector<std::string>{"state 0 0", "terminated", "state 0 0", "terminated", "state 0 0"}));
}

TEST_F(KydManager, StopAllWithNothingToStopDoesNothing)
{
  // the project's threads log their start on their own; that is over before the look
  ASSERT_TRUE(log.waitFor("Thread \"game action manager\" (posix name \"game action man\") started"));
  ASSERT_TRUE(log.waitFor("Thread \"Clear .obsolete\" done"));
  // Drops the startup lines, so anything logged from here on comes from the two stop calls.
  log.clear();
  project.stopActions();
  project.stop();
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(cb.events(), std::vector<std::string>{"state 0 0"});
}

TEST_F(KydManager, StopCancelsPendingAndStopsCurrent)
{
  auto *running = new ProbeAction(&project, "running");
  // Without holding, the action could end as soon as the next request arrives, and "waiting" might
  // start before stop() is called.
  running->holding = true;
  project.queueAction(running);
  ASSERT_TRUE(running->running.wait(5000));
  // a request arriving while the running one is being stopped waits, then is cancelled
  project.queueAction(new ProbeAction(&project, "waiting"));
  // Returns while the action is still held, so it does not wait for the action to end.
  project.stop();
  running->release.set();
  ASSERT_TRUE(log.waitFor("Delete complete action \"running\""));
  EXPECT_TRUE(log.has("Pending action \"waiting\" cancelled before run"));
  EXPECT_FALSE(log.has("Going to action \"waiting\""));
}

TEST_F(KydManager, FailedStartIsErrorFourOnce)
{
  project.queueAction(new ProbeAction(&project, "broken", false));
  ASSERT_TRUE(log.waitFor("broken destructor"));
  EXPECT_TRUE(log.has("Delete uninited action \"broken\""));
  project.queueAction(new ProbeAction(&project, "broken again", false));
  ASSERT_TRUE(log.waitFor("broken again destructor"));
  // the same code is not reported twice in a row, and a failed start reports no end
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"state 0 0", "error 4"}));
  EXPECT_EQ(project.getLastError(), 4);
  // Clearing the error also resets what counts as a repeat: the third failure below is reported
  // again, while the second one was not.
  project.stopAndClearError();
  EXPECT_EQ(project.getLastError(), -1);
  project.queueAction(new ProbeAction(&project, "third try", false));
  ASSERT_TRUE(log.waitFor("third try destructor"));
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"state 0 0", "error 4", "error 4"}));
}

TEST_F(KydManager, ActionsCannotStartWithoutADescription)
{
  struct Start
  {
    void (*call)(KydProject &);
    const char *name;
  } starts[] = {
    {[](KydProject &p) { p.startUpdate(); }, "Files update"},
    {[](KydProject &p) { p.startSeed(); }, "Forced seeding"},
    {[](KydProject &p) { p.startUninstall(); }, "Uninstall"},
    {[](KydProject &p) { p.startPurify(nullptr, 0); }, "Purify"},
    {[](KydProject &p) {
       const char *masks[] = {"*.log", nullptr};
       // The count of 2 includes the null entry, so a null mask is passed along with a real one.
       p.startPurify(masks, 2, nullptr, 0);
     },
      "PurifyEx"},
  };
  for (const Start &s : starts)
  {
    SCOPED_TRACE(s.name);
    // Every start here fails with the same code, and a repeat is not reported; without this the
    // wait for "error 4" would time out from the second round on.
    project.stopAndClearError();
    // Makes sure the "error 4" awaited below belongs to this start and not to the previous one.
    cb.clear();
    s.call(project);
    ASSERT_TRUE(log.waitFor(std::string("Delete uninited action \"") + s.name + "\""));
    ASSERT_TRUE(cb.waitFor("error 4"));
  }
  project.stopAndClearError();
  cb.clear();
  project.startDownload();
  ASSERT_TRUE(log.waitFor("Delete uninited action \"Files download\""));
  ASSERT_TRUE(cb.waitFor("error 4"));
  // the manager lets go of the action under its lock, which the queries below take
  ASSERT_TRUE(log.waitFor("Files download destructor"));
  KydDownloadStats stats;
  EXPECT_FALSE(project.getStats(&stats));
  EXPECT_FALSE(project.getStats(nullptr));
  EXPECT_EQ(project.getPeersInfo(), nullptr);
}

TEST_F(KydManager, OperationsReachTheRunningAction)
{
  // without a running action they do nothing
  EXPECT_TRUE(project.resume());
  EXPECT_FALSE(project.isPaused());
  EXPECT_FALSE(project.pause());
  project.setPackPriority("hd", 3);
  // The priority is kept by the project even though no action was there to take it.
  EXPECT_EQ(project.packPriorities.at("hd"), 3);

  auto *a = new ProbeAction(&project, "busy");
  project.queueAction(a);
  ASSERT_TRUE(a->running.wait(5000));
  // pause only while downloading
  EXPECT_FALSE(project.pause());
  EXPECT_FALSE(a->paused);
  // ProbeAction never changes the project's state, so the test sets the one pause() requires.
  project.setState(KydState::Downloading);
  EXPECT_TRUE(project.pause());
  EXPECT_TRUE(project.isPaused());
  EXPECT_TRUE(project.resume());
  EXPECT_FALSE(project.isPaused());
  project.setPackPriority("hd", 7);
  project.setPackPriority("", 9);
  project.setPackPriority(nullptr, 9);
  // Read without a wait, so the call must have reached the action before returning. The empty and
  // null names after it changed neither this nor the project's map.
  EXPECT_EQ(a->lastPriority, "hd=7");
  EXPECT_EQ(project.packPriorities.size(), 1u);
  project.actionManager->addPeers(KydEndpointSet{{0x7f000001, 6881}, {0x7f000001, 6882}});
  EXPECT_EQ(a->peerCount, 2);
  EXPECT_EQ(project.actionManager->cast(KydRtti::castDownload), nullptr);
  project.stop();
  ASSERT_TRUE(cb.waitFor("terminated"));
  ASSERT_TRUE(cb.waitFor("state 0 4"));
}

TEST_F(KydManager, DestroyingTheProjectStopsTheRunningAction)
{
  Recorder other;
  auto *p = new TestProject(nullptr, "other", KyPath(tmp / "other"), &other);
  auto *a = new ProbeAction(p, "long");
  p->queueAction(a);
  ASSERT_TRUE(a->running.wait(5000));
  // The action is not holding, so a stop request is enough to end it. The checks below don't wait:
  // the destructor must return only after the action has stopped and been deleted.
  delete p;
  EXPECT_TRUE(log.has("Action \"long\" stopped"));
  EXPECT_TRUE(log.has("long destructor"));
  EXPECT_EQ(other.milestones(), (std::vector<std::string>{"state 0 0", "terminated", "state 0 0"}));
}
} // namespace
