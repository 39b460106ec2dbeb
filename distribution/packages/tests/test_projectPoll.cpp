// The polling project: notifications wait in a queue and reach the callback one per poll, on
// the polling thread; progress reports coalesce into the newest one.

#include "KydTestProject.h"

#include <packages/KydStrings.h>

#include <thread>

using namespace kydtest;

namespace
{
// Also notes which thread each notification arrived on.
class ThreadRecorder : public Recorder
{
public:
  ThreadRecorder() : Recorder(true) {}
  void onCheckDone(const IKyvane2Strings *files) override
  {
    threads.push_back(std::this_thread::get_id());
    Recorder::onCheckDone(files);
  }
  std::vector<std::thread::id> threads;
};

KydStrings *strings(std::initializer_list<const char *> items)
{
  KydStrings *s = new KydStrings;
  for (const char *i : items)
    s->add(i);
  return s;
}

void pollAll(KydProject &p, std::vector<bool> *results = nullptr)
{
  std::vector<bool> r;
  while (true)
  {
    const bool more = p.poll();
    r.push_back(more);
    if (!more)
      break;
  }
  if (results)
    *results = r;
}

class KydPoll : public ::testing::Test
{
protected:
  KydPoll() : project(nullptr, "game", KyPath(tmp / "game"), &cb) {}

  KyTempDir tmp;
  Recorder cb{true};
  TestPollProject project;
};

TEST_F(KydPoll, NothingReachesTheCallbackUntilPolled)
{
  // the first state is reported while the project is made, directly
  EXPECT_EQ(cb.events(), std::vector<std::string>{"state 0 0"});
  cb.clear();
  EXPECT_FALSE(project.poll());
  EXPECT_TRUE(cb.events().empty());
  project.reportError(3);
  project.setState(2);
  project.reportTorrentPause(true);
  EXPECT_TRUE(cb.events().empty());
  EXPECT_TRUE(project.poll());
  EXPECT_TRUE(project.poll());
  EXPECT_FALSE(project.poll());
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"error 3", "state 2 0", "paused"}));
  EXPECT_FALSE(project.poll());
}

TEST_F(KydPoll, ProgressCoalesces)
{
  cb.clear();
  project.reportState(1, 0);
  project.reportProgress(10.f);
  project.reportProgress(55.7f);
  project.reportState(2, 1);
  project.reportProgress(99.99f);
  std::vector<bool> results;
  pollAll(project, &results);
  // the newest progress, cut to whole percent, after every message queued before it
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"state 1 0", "state 2 1", "progress 99"}));
  EXPECT_EQ(results, (std::vector<bool>{true, true, false}));

  cb.clear();
  project.reportProgress(20.f);
  project.reportState(3, 2);
  pollAll(project);
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"progress 20", "state 3 2"}));
}

TEST_F(KydPoll, EveryNotificationIsDeliveredInOrder)
{
  cb.clear();
  KydDownloadStats stats;
  project.reportNetStatus(stats);
  project.reportPackComplete("hd");
  project.reportCheckDone(strings({"a", "b"}));
  project.reportCheckDone(nullptr);
  project.reportDownloadDone();
  project.reportUninstallDone();
  project.reportPurifyDone();
  project.reportFilesToDownload(strings({"c"}));
  project.reportFilesToDownload(nullptr); // nothing
  project.reportTorrentPause(false);
  project.setState(4);
  project.reportTerminated();
  // the compare result is not queued: it reaches the callback at once
  project.reportCompareDone(strings({"x"}));
  EXPECT_EQ(cb.events(), std::vector<std::string>{"compareDone x"});
  cb.clear();
  pollAll(project);
  EXPECT_EQ(cb.events(),
    (std::vector<std::string>{"net", "pack hd", "checkDone a,b", "checkPassed", "downloadDone", "uninstallDone",
      "purifyDone", "filesToDownload c", "resumed", "state 4 0", "terminated", "state 0 4"}));
  EXPECT_EQ(project.getState(), 0);

  // an end while idle still reports the idle state
  cb.clear();
  project.reportTerminated();
  pollAll(project);
  EXPECT_EQ(cb.events(), (std::vector<std::string>{"terminated", "state 0 0"}));
}

TEST_F(KydPoll, ActionNotificationsArriveOnThePollingThread)
{
  ThreadRecorder rec;
  TestPollProject p(nullptr, "game", KyPath(tmp / "game"), &rec);
  rec.clear();
  auto *a = new ProbeAction(&p, "quick", true, true);
  p.queueAction(a);
  // the action's end is queued on the action thread, then delivered here
  for (int i = 0; i < 500 && rec.events().size() < 2; i++)
  {
    p.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"terminated", "state 0 0"}));
  p.reportCheckDone(strings({"z"}));
  EXPECT_FALSE(p.poll());
  ASSERT_EQ(rec.threads.size(), 1u);
  EXPECT_EQ(rec.threads[0], std::this_thread::get_id());
}

TEST_F(KydPoll, UndeliveredListsAreFreed)
{
  Recorder rec(true);
  auto *p = new TestPollProject(nullptr, "game", KyPath(tmp / "game"), &rec);
  rec.clear();
  p->reportCheckDone(strings({"a", "b"}));
  p->reportFilesToDownload(strings({"c"}));
  p->reportProgress(5.f);
  delete p; // the sanitizer reports any list left behind
  EXPECT_TRUE(rec.events().empty());
}

TEST_F(KydPoll, CallbackMayCallTheProjectDuringDelivery)
{
  // a callback that queues a new notification from inside a delivery
  class Reentrant : public Recorder
  {
  public:
    Reentrant() : Recorder(true) {}
    void onError(int32_t code) override
    {
      Recorder::onError(code);
      if (project && code == 1)
        project->reportError(2);
    }
    KydProject *project = nullptr;
  } rec;
  TestPollProject p(nullptr, "game", KyPath(tmp / "game"), &rec);
  rec.project = &p;
  rec.clear();
  p.reportError(1);
  EXPECT_TRUE(p.poll());
  EXPECT_FALSE(p.poll());
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"error 1", "error 2"}));
}
} // namespace
