// Sign-in of every kind against the fake account services: the requests as the fake recorded
// them, the replies' codes, what the session keeps, the two-step flow and the failback retry.

#include "SessionTestEnv.h"

#include <foundation/KySystem.h>

#include <ctime>

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Keys = std::vector<std::string>;

namespace
{
std::string tokenOf(IKyvane2Session *s)
{
  IKyvane2String *t = s->getToken();
  return takeText(t);
}

std::vector<demo::Part> partsOf(const testhttp::Request &r)
{
  return demo::decodeMultipart(r.header("Content-Type"), r.body);
}

// The fake's login tokens.
std::map<std::string, std::string> issuedTokens()
{
  return SessionEnv::get().services.edit([](demo::Data &d) { return d.tokens; });
}
} // namespace

class LoginTest : public SessionTest
{};

TEST_F(LoginTest, PasswordLoginSendsFiveFieldsAndSignsIn)
{
  services().addAccount("alice", "pw 1&2").tags = "t1,t2";
  const time_t before = time(nullptr);
  ASSERT_EQ(session->login("alice", "pw 1&2", true), 0u);
  const testhttp::Request r = only("/login.php");
  EXPECT_EQ(r.line(), "POST /login.php HTTP/1.1");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.header("X-Client-Id"), KySys::getDeviceId());
  EXPECT_EQ(r.header("User-Agent"), "kyvane2 lib");
  EXPECT_EQ(formPairs(r.body),
    (Pairs{{"client", KySys::getDeviceId()}, {"login", "alice"}, {"nojwt", "1"}, {"password", "pw 1&2"}, {"v", "2"}}));
  EXPECT_EQ(session->getState(), 1u);
  const std::string token = tokenOf(session);
  EXPECT_EQ(issuedTokens().count(token), 1u);
  EXPECT_EQ(session->getTokenLifetime(), 3600);
  EXPECT_GE(session->getTokenExpireTime(), before + 3600);
  EXPECT_LE(session->getTokenExpireTime(), time(nullptr) + 3600);

  IKyvane2UserInfo *info = nullptr;
  ASSERT_EQ(user()->getBasicUserinfo(&info), 0u);
  EXPECT_STREQ(info->getNick(), "alice");
  EXPECT_STREQ(info->getToken(), token.c_str());
  EXPECT_GT(info->getUserId(), 1000);
  info->release();

  services().clearRequests();
  EXPECT_EQ(session->login("alice", "wrong", false), Kyvane2::codeLoginError);
  EXPECT_EQ(keysOf(formPairs(only("/login.php").body)), (Keys{"declient", "login", "nojwt", "password", "v"}));
  EXPECT_EQ(session->getState(), 1u) << "there is no sign-out";
  EXPECT_EQ(tokenOf(session), token) << "a refused login keeps the session's data";
}

TEST_F(LoginTest, LoginReplies)
{
  services().addAccount("bob", "pw");
  const struct
  {
    const char *name;
    std::string reply;
    uint32_t code;
    bool signedIn;
  } cases[] = {
    {"frozen brute force", R"({"status":"FROZEN","error":"Account bruteforce detected, wait"})", 12, false},
    {"frozen lower case", R"({"status":"FROZEN","error":"account bruteforce"})", 11, false},
    {"frozen without error", R"({"status":"FROZEN"})", 11, false},
    {"restricted tag", R"({"status":"OK","token":"t","tags":"a,psnrestricted,b"})", 16, false},
    {"restricted prefix only", R"({"status":"OK","token":"t","tags":"a,psnrestricted1"})", 0, true},
    {"eula", R"({"status":"NOEULA"})", 17, false},
    {"in use", R"({"status":"LOGININUSE"})", 6, false},
    {"lower-case ok", R"({"status":"ok","token":"t"})", 0xffff, false},
    {"no status", R"({"token":"t"})", 0xffff, false},
    {"empty object", "{}", 0xffff, false},
    {"not json", "<html>busy</html>", 0xffff, false},
    {"status not a text", R"({"status":["OK"]})", 0xffff, false},
  };
  for (const auto &c : cases)
  {
    IKyvane2Session *s = kyvane2CreateSession(nullptr);
    aim(s);
    testhttp::Reply reply;
    reply.body = c.reply;
    services().answer("/login.php", reply);
    EXPECT_EQ(s->login("bob", "pw", true), c.code) << c.name;
    EXPECT_EQ(s->getState(), c.signedIn ? 1u : 0u) << c.name;
    if (!c.signedIn)
    {
      EXPECT_EQ(tokenOf(s), "") << c.name << ": nothing is stored";
    }
    s->release();
  }
}

TEST_F(LoginTest, ALoginWithoutLifetimeExpiresAtOnce)
{
  services().addAccount("carol", "pw").omitTokenLifetime = true;
  const time_t before = time(nullptr);
  ASSERT_EQ(session->login("carol", "pw", true), 0u);
  EXPECT_EQ(session->getTokenLifetime(), 0);
  EXPECT_GE(session->getTokenExpireTime(), before);
  EXPECT_LE(session->getTokenExpireTime(), time(nullptr));
}

TEST_F(LoginTest, TwoStepFlow)
{
  services().addAccount("dave", "pw").twoStepCode = "424242";
  EXPECT_EQ(session->getTwoStepCode(nullptr), Kyvane2::codeBadArgument);
  IKyvane2String *message = nullptr;
  EXPECT_EQ(session->getTwoStepCode(&message), Kyvane2::codeNoResult) << "no two-step ids yet";
  EXPECT_EQ(services().requestsTo("/api/auth/requestTwoStep").size(), 0u);

  ASSERT_EQ(session->login("dave", "pw", true), Kyvane2::codeTwoStep);
  EXPECT_EQ(session->getState(), 0u);
  ASSERT_EQ(session->getTwoStepCode(&message), 0u);
  EXPECT_EQ(takeText(message), "Code sent");
  const testhttp::Request code = only("/api/auth/requestTwoStep");
  EXPECT_EQ(code.method, "GET");
  const Pairs query = formPairs(code.query());
  ASSERT_EQ(keysOf(query), (Keys{"requestId", "userId"}));
  EXPECT_EQ(query[1].second, services().edit([](demo::Data &d) { return d.accounts["dave"].userId; }));

  EXPECT_EQ(session->twoStepLogin("dave", "pw", "111111", true), Kyvane2::codeTwoStepError);
  services().clearRequests();
  ASSERT_EQ(session->twoStepLogin("dave", "pw", "424242", false), 0u);
  EXPECT_EQ(formPairs(only("/login.php").body),
    (Pairs{{"2step", "424242"}, {"declient", KySys::getDeviceId()}, {"login", "dave"}, {"nojwt", "1"}, {"password", "pw"}}));
  EXPECT_EQ(session->getState(), 1u);
}

TEST_F(LoginTest, TwoStepIdsNeedBothKeysAndANewLoginClearsThem)
{
  services().answerStatus("/login.php", "2STEP", demo::Json().str("requestId", "r1"), 1);
  EXPECT_EQ(session->login("eve", "pw", true), Kyvane2::codeTwoStep);
  IKyvane2String *message = nullptr;
  EXPECT_EQ(session->getTwoStepCode(&message), Kyvane2::codeNoResult);
  EXPECT_EQ(services().requestsTo("/api/auth/requestTwoStep").size(), 0u);

  services().answerStatus("/login.php", "2STEP", demo::Json().str("requestId", "r2").str("userId", "u2"), 1);
  EXPECT_EQ(session->login("eve", "pw", true), Kyvane2::codeTwoStep);
  services().answerStatus("/api/auth/requestTwoStep", "OK", demo::Json(), 1);
  EXPECT_EQ(session->getTwoStepCode(&message), Kyvane2::codeNoResult) << "no \"Message\": no message";
  EXPECT_EQ(formPairs(only("/api/auth/requestTwoStep").query()), (Pairs{{"requestId", "r2"}, {"userId", "u2"}}));

  services().clearRequests();
  EXPECT_EQ(session->login("eve", "pw", true), Kyvane2::codeLoginError); // the fake knows no eve
  EXPECT_EQ(session->getTwoStepCode(&message), Kyvane2::codeNoResult);
  EXPECT_EQ(services().requestsTo("/api/auth/requestTwoStep").size(), 0u) << "the password login emptied the ids";
}

TEST_F(LoginTest, TokenKindsSendTheirFieldsToTheirAddresses)
{
  services().addAccount("frank", "pw");
  IKyvane2Session *first = kyvane2CreateSession(nullptr);
  aim(first);
  ASSERT_EQ(first->login("frank", "pw", true), 0u);
  const std::string token = tokenOf(first);
  IKyvane2String *stoken = nullptr;
  ASSERT_EQ(first->getStoken(&stoken), 0u);
  const std::string st = takeText(stoken);
  first->release();
  services().clearRequests();

  ASSERT_EQ(session->tokenLogin(token.c_str()), 0u);
  EXPECT_EQ(formPairs(only("/login_token.php").body), (Pairs{{"token", token}}));
  ASSERT_EQ(session->stokenLogin(st.c_str()), 0u);
  EXPECT_EQ(formPairs(only("/login_stoken.php").body), (Pairs{{"stoken", st}}));
  EXPECT_EQ(session->stokenLogin(st.c_str()), Kyvane2::codeExpired) << "a service token serves once";

  IKyvane2String *st2 = nullptr;
  ASSERT_EQ(session->getStoken(&st2), 0u);
  const std::string second = takeText(st2);
  ASSERT_EQ(session->ssoStokenLogin(second.c_str()), 0u);
  EXPECT_EQ(formPairs(only("/sso/LoginByStoken").body), (Pairs{{"format", "auth"}, {"stoken", second}}));
  EXPECT_EQ(session->tokenLogin(""), Kyvane2::codeBadArgument);
  EXPECT_EQ(session->stokenLogin(nullptr), Kyvane2::codeBadArgument);
}

TEST_F(LoginTest, PlatformLogins)
{
  services().addAccount("gina", "pw");
  for (const char *key : {"psn:auth-code", "nintendo:nin-tok", "nintendo:", "rqx:rid:rtok", "xbox:xbl-tok"})
    services().linkExternal(key, "gina");

  ASSERT_EQ(session->psnLogin("auth-code", "kalvorn", -5, nullptr), 0u);
  EXPECT_EQ(formPairs(only("/login_psn.php").body),
    (Pairs{{"code", "auth-code"}, {"game", "kalvorn"}, {"issuer", "-5"}, {"lang", ""}}));
  EXPECT_EQ(session->psnLogin("unknown", "kalvorn", 1, "en"), Kyvane2::codePsnUnknown);

  ASSERT_EQ(session->nswitchLogin("nin-tok", "Gina", "kalvorn"), 0u);
  const testhttp::Request nin = only("/login_nintendo.php");
  EXPECT_EQ(nin.header("Authorization"), "Bearer nin-tok");
  EXPECT_EQ(formPairs(nin.body), (Pairs{{"game", "kalvorn"}, {"lang", "en-US"}, {"nick", "Gina"}}));
  services().clearRequests();
  EXPECT_EQ(session->nswitchLogin("", "", "kalvorn"), 0u) << "token and nick may be empty";
  EXPECT_EQ(only("/login_nintendo.php").header("Authorization"), "Bearer ");
  EXPECT_EQ(session->nswitchLogin(nullptr, "", "kalvorn"), Kyvane2::codeBadArgument);
  EXPECT_EQ(session->nswitchLogin("", "", ""), Kyvane2::codeBadArgument);

  ASSERT_EQ(session->rqxLogin(false, "rid", "rtok", "app7"), 0u);
  EXPECT_EQ(formPairs(only("/login_rqx.php").body),
    (Pairs{{"app_id", "app7"}, {"rqx_id", "rid"}, {"rqx_token", "rtok"}, {"token", ""}}));
  EXPECT_EQ(only("/login_rqx.php").body, "app_id=app7&rqx_id=rid&rqx_token=rtok&token=") << "keys go out unencoded";
  const std::string token = tokenOf(session);
  services().clearRequests();
  ASSERT_EQ(session->rqxLogin(true, "rid", "rtok", "app7"), 0u);
  EXPECT_EQ(formPairs(only("/login_rqx.php").body).back(), (std::pair<std::string, std::string>{"token", token}));

  ASSERT_EQ(session->xboxLogin("xbl-tok", "kalvorn"), 0u);
  const testhttp::Request xbox = only("/login_live.php");
  EXPECT_EQ(xbox.header("xbl-authz-actor-10"), "xbl-tok");
  EXPECT_EQ(formPairs(xbox.body), (Pairs{{"game", "kalvorn"}}));
  EXPECT_EQ(session->xboxLogin(nullptr, "kalvorn"), Kyvane2::codeBadArgument);
}

TEST_F(LoginTest, SteamLoginIsMultipartWithTheTicketAsSent)
{
  services().addAccount("hank", "pw");
  const std::string ticket("\x01\x00\xff"
                           "abc",
    6);
  services().linkExternal("steam:" + ticket, "hank");
  ASSERT_EQ(session->steamLogin(false, ticket.data(), uint32_t(ticket.size()), 480, "Hank", "de", false), 0u);
  testhttp::Request r = only("/login_steam.php");
  EXPECT_EQ(r.line(), "POST /login_steam.php HTTP/1.1");
  std::vector<demo::Part> parts = partsOf(r);
  ASSERT_EQ(parts.size(), 5u);
  const std::pair<const char *, std::string> expected[] = {{"app_id", "480"}, {"code", ticket}, {"lang", "de"},
    {"nick", "Hank"}, {"token", ""}};
  for (size_t i = 0; i < parts.size(); i++)
  {
    EXPECT_EQ(parts[i].name, expected[i].first);
    EXPECT_EQ(parts[i].data, expected[i].second) << parts[i].name;
    EXPECT_FALSE(parts[i].hasFilename) << parts[i].name;
  }

  const std::string token = tokenOf(session);
  services().clearRequests();
  ASSERT_EQ(session->steamLogin(true, ticket.data(), uint32_t(ticket.size()), 480, "Hank", "de", true), 0u);
  parts = partsOf(only("/login_steam.php"));
  ASSERT_EQ(parts.size(), 6u);
  EXPECT_EQ(parts[2].name, "known");
  EXPECT_EQ(parts[2].data, "1");
  EXPECT_EQ(parts[5].data, token);

  EXPECT_EQ(session->steamLogin(false, nullptr, 6, 480, "Hank", "de", false), Kyvane2::codeBadArgument);
  EXPECT_EQ(session->steamLogin(false, ticket.data(), 0, 480, "Hank", "de", false), Kyvane2::codeBadArgument);
}

TEST_F(LoginTest, OnlyThePasswordLoginsRefuseRestrictedAccounts)
{
  const std::string ticket = "T";
  services().answerStatus("/login_steam.php", "OK", demo::Json().str("token", "st").str("tags", "x,psnrestricted"));
  EXPECT_EQ(session->steamLogin(false, ticket.data(), 1, 1, "n", "en", false), 0u);
  EXPECT_EQ(session->getState(), 1u);
  services().answerStatus("/login.php", "OK", demo::Json().str("token", "lt").str("tags", "psnrestricted"));
  EXPECT_EQ(session->login("x", "y", true), Kyvane2::codePsnRestricted);
  EXPECT_EQ(session->twoStepLogin("x", "y", "1", true), Kyvane2::codePsnRestricted);
  EXPECT_EQ(tokenOf(session), "st");
}

TEST_F(LoginTest, AccountLinks)
{
  services().addAccount("ivy", "pw");
  const char ticket[] = {'t', 0, 'k'};
  EXPECT_EQ(session->steamLinkToken(ticket, 3, 480, nullptr), Kyvane2::codeBadArgument);
  IKyvane2String *linkToken = nullptr;
  EXPECT_EQ(session->steamLinkToken(ticket, 3, 480, &linkToken), Kyvane2::codeNotSignedIn);

  ASSERT_EQ(session->xboxLink("ivy", "xbl-2", "kalvorn"), 0u) << "the Xbox link needs no sign-in";
  const testhttp::Request link = only("/live_link.php");
  EXPECT_EQ(link.header("xbl-authz-actor-10"), "xbl-2");
  EXPECT_EQ(formPairs(link.body), (Pairs{{"game", "kalvorn"}, {"login", "ivy"}}));
  EXPECT_EQ(session->xboxLink("nobody", "xbl-3", "kalvorn"), Kyvane2::codeNotFound);
  ASSERT_EQ(session->xboxLogin("xbl-2", "kalvorn"), 0u);

  const std::string token = tokenOf(session);
  services().clearRequests();
  ASSERT_EQ(session->steamLinkToken(ticket, 3, 480, &linkToken), 0u);
  EXPECT_EQ(takeText(linkToken).size(), 24u);
  const std::vector<demo::Part> parts = partsOf(only("/steam_link.php"));
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name + "=" + parts[0].data, "app_id=480");
  EXPECT_EQ(parts[1].name + "=" + parts[1].data, "code=" + std::string(ticket, 3));
  EXPECT_EQ(parts[2].name + "=" + parts[2].data, "token=" + token);
  EXPECT_EQ(tokenOf(session), token) << "the link token is not the login token";

  EXPECT_EQ(session->steamLinkToken(nullptr, 5, 480, &linkToken), Kyvane2::codeBadArgument);
  services().clearRequests();
  services().answerStatus("/steam_link.php", "OK", demo::Json().str("token", ""), 1);
  EXPECT_EQ(session->steamLinkToken(nullptr, 0, 480, &linkToken), Kyvane2::codeNoResult);
  EXPECT_EQ(partsOf(only("/steam_link.php"))[1].data, "") << "no ticket sends an empty one";
  services().answerStatus("/steam_link.php", "FROZEN", demo::Json(), 1);
  linkToken = nullptr;
  EXPECT_EQ(session->steamLinkToken(ticket, 3, 480, &linkToken), Kyvane2::codeFrozen);
  EXPECT_EQ(linkToken, nullptr);
}

TEST_F(LoginTest, SarnothLoginAlwaysFailsAndReportsDuringTheCall)
{
  EXPECT_EQ(session->sarnothLogin(), Kyvane2::codeNoResult);
  Recorder rec;
  Kyvane2AsyncCall call = rec.call();
  EXPECT_EQ(session->sarnothLoginAsync(&call), Kyvane2::codeNoResult);
  const std::vector<Report> reports = rec.all();
  ASSERT_EQ(reports.size(), 1u) << "reported before the call returned";
  EXPECT_EQ(reports[0].callbackId, Kyvane2::cbSarnothLogin);
  EXPECT_EQ(reports[0].code, Kyvane2::codeNoResult);
  EXPECT_FALSE(reports[0].hadResult);
  EXPECT_EQ(session->sarnothLoginAsync(nullptr), Kyvane2::codeNoResult);
  EXPECT_EQ(services().requests().size(), 0u);
}

TEST_F(LoginTest, AsynchronousLoginsReportOnceWithTheirHandleAndId)
{
  services().addAccount("jack", "pw");
  services().linkExternal("psn:c", "jack");
  Recorder rec;
  Kyvane2AsyncCall login = rec.call(), psn = rec.call();
  ASSERT_EQ(session->loginAsync("jack", "pw", true, &login), 0u);
  ASSERT_EQ(session->psnLoginAsync("c", "g", 0, "en", &psn), 0u) << "another kind runs beside it";
  ASSERT_TRUE(rec.waitFor(2));
  KySys::sleepMs(100); // a second report of either would show now
  const std::vector<Report> reports = rec.all();
  ASSERT_EQ(reports.size(), 2u);
  for (const Report &r : reports)
  {
    EXPECT_EQ(r.code, 0u);
    EXPECT_FALSE(r.hadResult);
    EXPECT_NE(r.thread, std::this_thread::get_id()) << "reports come on the request's worker";
    if (r.callbackId == Kyvane2::cbLogin)
      EXPECT_EQ(r.handle, login.handle);
    else
    {
      EXPECT_EQ(r.callbackId, Kyvane2::cbPsnLogin);
      EXPECT_EQ(r.handle, psn.handle);
    }
  }
  EXPECT_EQ(session->getState(), 1u);
  EXPECT_EQ(session->loginAsync("jack", "pw", true, nullptr), Kyvane2::codeBadArgument);
}

// ---- the failback retry

class FailbackTest : public SessionTest
{
protected:
  void SetUp() override
  {
    SessionTest::SetUp();
    services().addAccount("kim", "pw");
    // the login address refuses; the failback address is the fake itself under its IP
    ASSERT_EQ(session->setStringOption(Kyvane2::strLoginUrl, ("https://" + down.host()).c_str()), 0u);
    ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  }
  ClosedPort down;
  KyLogCapture log;
};

TEST_F(FailbackTest, ARefusedLoginIsSentOnceMoreToTheFailbackAddressWithItsOwnPath)
{
  ASSERT_EQ(session->login("kim", "pw", true), 0u);
  EXPECT_EQ(session->getState(), 1u);
  const testhttp::Request r = only("/login.php");
  EXPECT_EQ(r.header("Host"), services().host("127.0.0.1"));
  EXPECT_EQ(keysOf(formPairs(r.body)), (Keys{"client", "login", "nojwt", "password", "v"}));
  int lines = 0;
  for (const std::string &l : log.lines())
    lines += l == "Couldn't work with /login.php, doing failback call";
  EXPECT_EQ(lines, 1);
}

TEST_F(FailbackTest, NoRetryWhenSwitchedOffOrWithoutAddressOrForKindsThatNeverRetry)
{
  ASSERT_EQ(session->setIntOption(Kyvane2::intFailbackEnabled, 0), 0u);
  EXPECT_EQ(session->login("kim", "pw", true), Kyvane2::codeNoResult);
  ASSERT_EQ(session->setIntOption(Kyvane2::intFailbackEnabled, 5), 0u);
  ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, nullptr), 0u);
  EXPECT_EQ(session->login("kim", "pw", true), Kyvane2::codeNoResult) << "the built-in failback is off";
  EXPECT_EQ(services().requests().size(), 0u);

  // the Xbox login keeps a failback path but never uses it
  ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  ASSERT_EQ(session->setStringOption(Kyvane2::strLoginHost, down.host().c_str()), 0u);
  services().linkExternal("xbox:x", "kim");
  EXPECT_EQ(session->xboxLogin("x", "g"), Kyvane2::codeNoResult);
  EXPECT_EQ(services().requests().size(), 0u);
}

TEST_F(FailbackTest, TheRetrysOwnFailureEndsTheAction)
{
  ClosedPort alsoDown;
  ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, ("127.0.0.1:" + std::to_string(alsoDown.port)).c_str()),
    0u);
  EXPECT_EQ(session->login("kim", "pw", true), Kyvane2::codeNoResult);

  // a retry that times out gives the time-out's code
  ASSERT_EQ(session->setStringOption(Kyvane2::strFailbackAddress, services().host("127.0.0.1").c_str()), 0u);
  testhttp::Reply slow;
  slow.delayMs = 3000;
  slow.body = "{}";
  services().answer("/login.php", slow);
  ASSERT_EQ(session->setIntOption(Kyvane2::intTotalTimeout, 1), 0u);
  EXPECT_EQ(session->login("kim", "pw", true), Kyvane2::codeTimeout);
  session->setIntOption(Kyvane2::intTotalTimeout, 0);
}

TEST_F(FailbackTest, TheNintendoRetryLeavesTheHeaderBehind)
{
  services().linkExternal("nintendo:n", "kim");
  services().edit([](demo::Data &d) { return d.external.erase("nintendo:"); });
  ASSERT_EQ(session->setStringOption(Kyvane2::strLoginHost, down.host().c_str()), 0u);
  ASSERT_EQ(session->nswitchLogin("n", "nick", "game"), Kyvane2::codeNotFound) << "the fake sees no token";
  const testhttp::Request r = only("/login_nintendo.php");
  EXPECT_EQ(r.headerCount("Authorization"), 0u);
  EXPECT_EQ(formPairs(r.body), (Pairs{{"game", "game"}, {"lang", "en-US"}, {"nick", "nick"}}));
}
