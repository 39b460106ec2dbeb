// Replies that are truncated, not JSON, of the wrong shape, oversized or too slow: each call
// ends with its code, hands out nothing and leaves the session as it was.

#include "SessionTestEnv.h"

#include <foundation/KyHttpManager.h>

#include <functional>
#include <sys/resource.h>

namespace
{
struct Bad
{
  const char *name;
  testhttp::Reply reply;
};

std::vector<Bad> badReplies()
{
  std::vector<Bad> out;
  auto add = [&](const char *name, auto setup) {
    testhttp::Reply r;
    setup(r);
    out.push_back(Bad{name, r});
  };
  add("truncated", [](testhttp::Reply &r) {
    r.body = R"({"status":"OK","token":"abc")";
    r.announcedLength = 4000;
  });
  add("cut JSON", [](testhttp::Reply &r) { r.body = R"({"status":"OK","token":"ab)"; });
  add("not JSON", [](testhttp::Reply &r) { r.body = "Service Unavailable"; });
  add("array", [](testhttp::Reply &r) { r.body = R"(["OK"])"; });
  add("status as number", [](testhttp::Reply &r) { r.body = R"({"status":0})"; });
  add("deep nesting", [](testhttp::Reply &r) { r.body = std::string(100000, '[') + std::string(100000, ']'); });
  add("oversized noise", [](testhttp::Reply &r) { r.generatedSize = 8 << 20; });
  add("HTTP 500 with OK", [](testhttp::Reply &r) {
    r.status = 500;
    r.body = R"({"status":"OK","token":"abc","stoken":"s","Message":"m"})";
  });
  add("slow", [](testhttp::Reply &r) {
    r.body = R"({"status":"OK"})";
    r.delayMs = 1600;
  });
  return out;
}
} // namespace

class BadReplyTest : public SessionTest
{
protected:
  void SetUp() override
  {
    SessionTest::SetUp();
    session->setIntOption(Kyvane2::intTotalTimeout, 1);
  }
  void TearDown() override
  {
    session->setIntOption(Kyvane2::intTotalTimeout, KyHttp::defaultTotalTimeout);
    SessionTest::TearDown();
  }
};

TEST_F(BadReplyTest, JsonServices)
{
  services().addAccount("alice", "pw");
  signIn();
  IKyvane2Session *probe = session;
  const struct
  {
    const char *path;
    std::function<uint32_t(void **)> call;
  } calls[] = {
    {"/login.php", [&](void **) { return probe->login("alice", "pw", true); }},
    {"/user_stoken.php", [&](void **out) { return probe->getStoken(reinterpret_cast<IKyvane2String **>(out)); }},
    {"/item_info.php",
      [&](void **out) { return probe->getItemProc()->itemInfo("x", reinterpret_cast<IKyvane2ItemInfo **>(out)); }},
    {"/check_purchase.php",
      [&](void **out) {
        const char *ids[] = {"x"};
        return probe->getItemProc()->multiPurchCount(ids, 1, reinterpret_cast<IKyvane2ItemPurchases **>(out));
      }},
    {"/api/auth/requestTwoStep",
      [&](void **out) {
        // the two-step code needs ids from a "2STEP" reply first
        services().answerStatus("/login.php", "2STEP", demo::Json().str("requestId", "r").str("userId", "u"), 1);
        probe->login("alice", "pw", true);
        return probe->getTwoStepCode(reinterpret_cast<IKyvane2String **>(out));
      }},
  };
  const std::string token = takeText(session->getToken());
  for (const Bad &bad : badReplies())
    for (const auto &c : calls)
    {
      services().answer(c.path, bad.reply, 1);
      void *out = nullptr;
      const uint32_t code = c.call(&out);
      // the two-step code request has time limits of its own (60 s): slow is not too slow there
      const bool timedOut = std::string(bad.name) == "slow" && std::string(c.path) != "/api/auth/requestTwoStep";
      const uint32_t expected = timedOut ? Kyvane2::codeTimeout : Kyvane2::codeNoResult;
      EXPECT_EQ(code, expected) << c.path << " " << bad.name;
      EXPECT_EQ(out, nullptr) << c.path << " " << bad.name;
      services().clearAnswers();
    }
  EXPECT_EQ(takeText(session->getToken()), token) << "no bad reply changed the session";
  EXPECT_EQ(session->getState(), 1u);
}

TEST_F(BadReplyTest, VersionAndPackageMaster)
{
  services().addPackage("game", "", "2");
  for (const Bad &bad : badReplies())
  {
    const bool slow = std::string(bad.name) == "slow";
    const bool delivered = bad.reply.status == 200 && bad.reply.announcedLength < 0 && !slow;
    services().answer("/kyitem/get_version.php", bad.reply, 1);
    IKyvane2String *v = nullptr;
    const uint32_t code = items()->getVersion("game", nullptr, &v);
    // a version reply is plain text: whatever arrives whole is the version
    EXPECT_EQ(code, delivered ? 0u : (slow ? Kyvane2::codeTimeout : Kyvane2::codeNoResult)) << bad.name;
    if (delivered)
    {
      EXPECT_EQ(takeText(v).size(), bad.reply.generatedSize ? bad.reply.generatedSize : bad.reply.body.size());
    }

    services().answer("/kyitem/get_kyp.php", bad.reply, 1);
    IKyvane2Binary *k = nullptr;
    EXPECT_EQ(items()->getKyp("game", &k), slow ? Kyvane2::codeTimeout : Kyvane2::codeNoResult) << bad.name;
    EXPECT_EQ(k, nullptr) << bad.name;
    services().clearAnswers();
  }
}

TEST_F(BadReplyTest, BrokenPackageFilesAreNeverHandedOut)
{
  const std::string kyp = services().addPackage("game", "", "2");
  for (const Bad &bad : badReplies())
  {
    services().clearRequests();
    services().answer("/files/m0/game-2.kyp", bad.reply);
    IKyvane2Binary *k = nullptr;
    EXPECT_EQ(items()->getKyp("game", &k), Kyvane2::codeNoResult) << bad.name;
    EXPECT_EQ(k, nullptr) << bad.name;
    EXPECT_EQ(services().requestsTo("/kyitem/get_kyp.php").size(), 5u) << bad.name;
    services().clearAnswers();
  }
  // a whole file still comes through afterwards
  IKyvane2Binary *k = nullptr;
  ASSERT_EQ(items()->getKyp("game", &k), 0u);
  EXPECT_EQ(takeBytes(k), kyp);
}

TEST_F(BadReplyTest, JsonServedAsHtmlReadsTheSame)
{
  services().setJsonType("text/html");
  services().addAccount("alice", "pw");
  EXPECT_EQ(session->login("alice", "pw", true), 0u);
  IKyvane2String *st = nullptr;
  EXPECT_EQ(session->getStoken(&st), 0u);
  takeText(st);
  services().setJsonType("application/json");
}

namespace
{
long peakRssKb()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
} // namespace

TEST_F(SessionTest, EndlessRepliesEndWithTheirCodes)
{
  // the session's requests have a total limit by default; a caller may change it
  EXPECT_EQ(KyHttp::Manager::instance().totalTimeout, KyHttp::defaultTotalTimeout);
  services().addPackage("game", "", "2");
  testhttp::Reply trickle; // 200 bytes per second: never a stall, never an end
  trickle.body = std::string(100000, '7');
  trickle.trickleBytes = 20;
  trickle.trickleMs = 100;
  services().answer("/kyitem/get_version.php", trickle, 1);
  ASSERT_EQ(session->setIntOption(Kyvane2::intTotalTimeout, 2), 0u);
  IKyvane2String *v = nullptr;
  EXPECT_EQ(items()->getVersion("game", nullptr, &v), Kyvane2::codeTimeout);
  EXPECT_EQ(v, nullptr);
  ASSERT_EQ(session->setIntOption(Kyvane2::intTotalTimeout, KyHttp::defaultTotalTimeout), 0u);

  // a flood without a length: ended at the reply cap, its memory given back
  testhttp::Reply flood;
  flood.generatedSize = 1ull << 30;
  flood.noLength = true;
  services().answer("/kyitem/get_version.php", flood, 1);
  const long before = peakRssKb();
  EXPECT_EQ(items()->getVersion("game", nullptr, &v), Kyvane2::codeNoResult);
  EXPECT_EQ(v, nullptr);
  EXPECT_LT(peakRssKb() - before, 400 * 1024) << "at most the cap was held";
  // the service answers as before
  ASSERT_EQ(items()->getVersion("game", nullptr, &v), 0u);
  EXPECT_EQ(takeText(v), "2");
}

TEST_F(SessionTest, ALoginRedirectedToAnotherHostSendsItNothing)
{
  services().addAccount("alice", "pw-alice");
  for (int status : {307, 302})
  {
    services().clearRequests();
    testhttp::Reply moved;
    moved.status = status;
    // the same fake under another host name: a followed redirect would land and sign in
    moved.location = services().url("/login.php", "127.0.0.1");
    services().answer("/login.php", moved, 1);
    EXPECT_EQ(session->login("alice", "pw-alice", true), Kyvane2::codeNoResult) << status;
    const std::vector<testhttp::Request> r = services().requestsTo("/login.php");
    ASSERT_EQ(r.size(), 1u) << status << ": nothing went to the other host";
    EXPECT_EQ(r[0].header("Host"), services().host());
    EXPECT_EQ(session->getState(), 0u) << status;
    services().clearAnswers();
  }
  // a redirect within the service's own address is still followed
  services().clearRequests();
  testhttp::Reply moved;
  moved.status = 307;
  moved.location = "/login.php";
  services().answer("/login.php", moved, 1);
  EXPECT_EQ(session->login("alice", "pw-alice", true), 0u);
  EXPECT_EQ(services().requestsTo("/login.php").size(), 2u);
}
