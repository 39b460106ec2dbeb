// Action slots, blocking and asynchronous forms, reports, failed starts and the session's
// release while requests run.

#include "SessionTestEnv.h"

#include "internal/KySessionActions.h"

#include <foundation/KyHttpManager.h>
#include <foundation/KySystem.h>

#include <atomic>
#include <thread>

namespace
{
bool refuseThreads(KyBetterThread *) { return false; }
} // namespace

class LifecycleTest : public SessionTest
{};

TEST_F(LifecycleTest, ANewSessionKnowsNothing)
{
  IKyvane2Session *s = kyvane2CreateSession(nullptr);
  EXPECT_EQ(s->getState(), 0u);
  EXPECT_EQ(takeText(s->getToken()), "");
  EXPECT_EQ(s->getTokenLifetime(), 0);
  EXPECT_EQ(s->getTokenExpireTime(), 0);
  EXPECT_EQ(s->getAuxValue(), 0u);
  EXPECT_EQ(takeText(s->getAuxText()), "");
  EXPECT_EQ(s->getItemProc(), s->getItemProc());
  EXPECT_EQ(s->getUserProc(), s->getUserProc());
  IKyvane2UserInfo *info = nullptr;
  EXPECT_EQ(s->getUserProc()->getBasicUserinfo(&info), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(s->getUserProc()->getUserinfo(&info), Kyvane2::codeNotSignedIn);
  s->release();
}

TEST_F(LifecycleTest, OneActionPerKindOtherKindsRunBeside)
{
  services().addAccount("alice", "pw");
  services().addPackage("game", "", "3");
  testhttp::Reply slow = textReply("", 500);
  services().answer("/login.php", slow, 1);
  Recorder rec;
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(session->loginAsync("alice", "pw", true, &call), 0u);
  EXPECT_EQ(session->loginAsync("alice", "pw", true, &call), Kyvane2::codeBusy);
  EXPECT_EQ(session->login("alice", "pw", true), Kyvane2::codeBusy) << "the blocking form of a running kind";
  IKyvane2String *v = nullptr;
  EXPECT_EQ(items()->getVersion("game", nullptr, &v), 0u) << "another kind through the item view";
  EXPECT_EQ(takeText(v), "3");
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].code, Kyvane2::codeNoResult) << "an empty reply is no JSON";
  EXPECT_EQ(whenFree([&] { return session->login("alice", "pw", true); }), 0u) << "the finished one is discarded";
}

TEST_F(LifecycleTest, ABlockingCallHoldsItsSlotUntilItHasTakenItsResult)
{
  services().addPackage("game", "", "3");
  services().answer("/kyitem/get_version.php", textReply("3", 400), 1);
  std::atomic<uint32_t> blocking{0xdead};
  std::thread t([&] {
    IKyvane2String *v = nullptr;
    blocking = items()->getVersion("game", nullptr, &v);
    takeText(v);
  });
  ASSERT_TRUE(services().waitForRequests(1, 5000));
  Kyvane2AsyncCall call;
  EXPECT_EQ(items()->getVersionAsync("game", nullptr, &call), Kyvane2::codeBusy);
  t.join();
  EXPECT_EQ(blocking.load(), 0u);
  EXPECT_EQ(items()->getVersionAsync("game", nullptr, &call), 0u) << "taken back: the slot is free";
}

TEST_F(LifecycleTest, SignedInKindsAreRefusedBeforeAnyRequest)
{
  const char *one[] = {"x"};
  int32_t count;
  IKyvane2ItemPurchases *p;
  IKyvane2String *s;
  const uint32_t codes[] = {items()->purchCount("x", &count), items()->multiPurchCount(one, 1, &p),
    items()->purchase("x", 1), user()->tagUser("t"), items()->sarnothBuyGold(1), session->renewToken(),
    session->getStoken(&s), session->getLoggedUrl("https://x/", &s, nullptr), session->steamLinkToken("t", 1, 1, &s)};
  for (uint32_t c : codes)
    EXPECT_EQ(c, Kyvane2::codeNotSignedIn);
  EXPECT_EQ(services().requests().size(), 0u);
  IKyvane2ItemInfo *info = nullptr;
  EXPECT_EQ(items()->itemInfo("x", &info), Kyvane2::codeNoItem) << "item infos need no sign-in";
}

TEST_F(LifecycleTest, AReportComesOnceWhileTheActionStillRuns)
{
  services().addPackage("game", "", "3");
  Recorder rec;
  std::atomic<int> runningInReport{-1};
  rec.reader = [&](int32_t, void *r) { return takeText(static_cast<IKyvane2String *>(r)); };
  struct Probe : IKyvane2SessionCB
  {
    virtual ~Probe() = default;
    Recorder *inner;
    std::atomic<int> *running;
    void onActionDone(int32_t id, void *handle, uint32_t code, void *result) override
    {
      *running = static_cast<KySession::AsyncAction *>(handle)->isRunning() ? 1 : 0;
      inner->onActionDone(id, handle, code, result);
    }
  } probe;
  probe.inner = &rec;
  probe.running = &runningInReport;
  Kyvane2AsyncCall call;
  call.callback = &probe;
  ASSERT_EQ(items()->getVersionAsync("game", "", &call), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  KySys::sleepMs(200);
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].result, "3");
  EXPECT_EQ(rec.all()[0].handle, call.handle);
  EXPECT_EQ(runningInReport.load(), 1);
}

TEST_F(LifecycleTest, ResultsOfCallsWithoutCallbackAreFreed)
{
  // the leak checker of the sanitizer build sees any result left behind
  services().addPackage("game", "", "3");
  Kyvane2AsyncCall call; // no callback
  ASSERT_EQ(items()->getVersionAsync("game", nullptr, &call), 0u);
  EXPECT_NE(call.handle, nullptr);
  ASSERT_EQ(whenFree([&] { return items()->getKypAsync("game", &call); }), 0u);
  KyTempDir dir;
  dir.write("game.kyp", demo::makeKyp("game", "2"));
  ASSERT_EQ(items()->getKypVersionAsync(dir.path().c_str(), "game", &call), 0u);
  ASSERT_EQ(items()->checkNewerKypAsync(dir.path().c_str(), "game", nullptr, nullptr), 0u);
  KySys::sleepMs(300);
  IKyvane2String *v = nullptr;
  EXPECT_EQ(whenFree([&] { return items()->getVersion("game", nullptr, &v); }), 0u);
  takeText(v);
  // the getKyp action may still be running: release waits for it and frees its result
}

TEST_F(LifecycleTest, AThreadThatCannotStartEndsTheCall)
{
  services().addAccount("alice", "pw");
  ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  KyHttp::Manager::instance().setThreadStarter(&refuseThreads);
  EXPECT_EQ(session->login("alice", "pw", true), Kyvane2::codeNoResult);
  EXPECT_EQ(session->login("alice", "pw", true), Kyvane2::codeNoResult) << "not refused as busy";
  Recorder rec;
  Kyvane2AsyncCall call = rec.call();
  IKyvane2Binary *k = nullptr;
  EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult);
  EXPECT_EQ(items()->getKypAsync("game", &call), 0u);
  KyHttp::Manager::instance().setThreadStarter(nullptr);
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].code, Kyvane2::codeNoResult);
  EXPECT_EQ(services().requests().size(), 0u);
  EXPECT_EQ(whenFree([&] { return session->login("alice", "pw", true); }), 0u);
}

TEST_F(LifecycleTest, ReleaseStopsARunningRequestAndWaitsForIt)
{
  services().addAccount("alice", "pw");
  services().answer("/login.php", textReply("{}", 20000), 1);
  KyLogCapture log;
  IKyvane2Session *s = kyvane2CreateSession(nullptr);
  aim(s);
  s->setStringOption(Kyvane2::strFailbackAddress, services().host("127.0.0.1").c_str());
  Recorder rec;
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(s->loginAsync("alice", "pw", true, &call), 0u);
  ASSERT_TRUE(services().waitForRequests(1, 5000));
  const uint64_t start = KySys::monotonicMs();
  s->release();
  EXPECT_LT(KySys::monotonicMs() - start, 5000u);
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].code, Kyvane2::codeNoResult);
  EXPECT_TRUE(log.has("Action 0 is active, stop it"));
  EXPECT_EQ(services().requests().size(), 1u) << "a cancelled request is never retried";
  services().clearAnswers();
}

TEST_F(LifecycleTest, ReleaseDuringAPackageDownload)
{
  const std::string kyp = services().addPackage("game", "", "3");
  testhttp::Reply held;
  held.body = kyp;
  held.holdAfter = 10;
  services().answer("/files/m0/game-3.kyp", held, 1);
  KyLogCapture log;
  IKyvane2Session *s = kyvane2CreateSession(nullptr);
  aim(s);
  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeBytes(static_cast<IKyvane2Binary *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(s->getItemProc()->getKypAsync("game", &call), 0u);
  ASSERT_TRUE(services().http().waitForHold(5000));
  s->release();
  services().http().release();
  ASSERT_EQ(rec.all().size(), 1u);
  EXPECT_EQ(rec.all()[0].code, Kyvane2::codeNoResult);
  EXPECT_FALSE(rec.all()[0].hadResult);
  EXPECT_TRUE(log.has("Action 4 is active, stop it"));
  EXPECT_TRUE(log.has("This kypmaster request was terminated, we'll not retry it anymore"));
  EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php").size(), 1u);
}

TEST_F(LifecycleTest, ReleaseWithNothingRunningLogsNothing)
{
  KyLogCapture log;
  IKyvane2Session *s = kyvane2CreateSession(nullptr);
  s->release();
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(LifecycleTest, AfterShutdownANewSessionStartsAfresh)
{
  session->release();
  session = nullptr;
  kyvane2Shutdown();
  kyvane2Shutdown(); // twice is harmless
  services().addPackage("game", "", "8");
  session = kyvane2CreateSession(nullptr);
  aim(session); // the HTTP layer's settings went with it
  IKyvane2String *v = nullptr;
  ASSERT_EQ(items()->getVersion("game", nullptr, &v), 0u);
  EXPECT_EQ(takeText(v), "8");
}
