// Token renewal, service tokens and logged-in addresses against the fake services.

#include "SessionTestEnv.h"

#include <foundation/KyUrl.h>

#include <ctime>

using Pairs = std::vector<std::pair<std::string, std::string>>;

namespace
{
std::string tokenOf(IKyvane2Session *s) { return takeText(s->getToken()); }
} // namespace

class TokenTest : public SessionTest
{};

TEST_F(TokenTest, EveryTokenOperationNeedsASignedInSession)
{
  IKyvane2String *out = nullptr;
  EXPECT_EQ(session->renewToken(), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(session->renewTokenAsync(nullptr), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(session->getStoken(&out), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(session->getLoggedUrl("https://x/", &out, nullptr), Kyvane2::codeNotSignedIn);
  EXPECT_EQ(session->getSsoLoggedUrl("https://x/", &out, nullptr, nullptr), Kyvane2::codeNotSignedIn);
  // argument checks come first
  EXPECT_EQ(session->getLoggedUrl(nullptr, &out, nullptr), Kyvane2::codeBadArgument);
  EXPECT_EQ(session->getLoggedUrl("https://x/", nullptr, nullptr), Kyvane2::codeBadArgument);
  EXPECT_EQ(session->getStoken(nullptr), Kyvane2::codeBadArgument);
  EXPECT_EQ(services().requests().size(), 0u);
}

TEST_F(TokenTest, RenewalReplacesTokenAndLifetimeOnly)
{
  signIn();
  const std::string old = tokenOf(session);
  services().edit([](demo::Data &d) { return d.accounts["alice"].tokenLifetime = 7200; });
  const time_t before = time(nullptr);
  ASSERT_EQ(session->renewToken(), 0u);
  EXPECT_EQ(formPairs(only("/login_token.php").body), (Pairs{{"token", old}}));
  const std::string renewed = tokenOf(session);
  EXPECT_NE(renewed, old);
  EXPECT_EQ(session->getTokenLifetime(), 7200);
  EXPECT_GE(session->getTokenExpireTime(), before + 7200);
  EXPECT_EQ(session->getState(), 1u);

  services().answerStatus("/login_token.php", "EXPIRED", demo::Json(), 1);
  EXPECT_EQ(session->renewTokenAsync(nullptr), Kyvane2::codeExpired) << "without a record it waits";
  EXPECT_EQ(tokenOf(session), renewed) << "a failed renewal keeps the token";
  EXPECT_EQ(session->getTokenLifetime(), 7200);

  services().answerStatus("/login_token.php", "OK", demo::Json(), 1);
  EXPECT_EQ(session->renewToken(), 0u);
  EXPECT_EQ(tokenOf(session), "") << "an OK without token leaves none";
  EXPECT_EQ(session->getTokenLifetime(), 0);
}

TEST_F(TokenTest, ServiceToken)
{
  signIn();
  const std::string token = tokenOf(session);
  IKyvane2String *stoken = nullptr;
  ASSERT_EQ(session->getStoken(&stoken), 0u);
  const std::string st = takeText(stoken);
  EXPECT_EQ(st.size(), 24u);
  EXPECT_EQ(only("/user_stoken.php").line(), "POST /user_stoken.php HTTP/1.1");
  EXPECT_EQ(formPairs(only("/user_stoken.php").body), (Pairs{{"token", token}}));
  EXPECT_EQ(tokenOf(session), token) << "the service token leaves the login token alone";

  const std::pair<std::string, uint32_t> replies[] = {{R"({"status":"OK"})", 0xffff},
    {R"({"status":"OK","stoken":""})", 0xffff}, {R"({"status":"EXPIRED","stoken":"x"})", 9}, {"nonsense", 0xffff}};
  for (const auto &r : replies)
  {
    testhttp::Reply reply;
    reply.body = r.first;
    services().answer("/user_stoken.php", reply, 1);
    stoken = nullptr;
    EXPECT_EQ(session->getStoken(&stoken), r.second) << r.first;
    EXPECT_EQ(stoken, nullptr);
  }

  Recorder rec;
  rec.reader = [](int32_t, void *r) { return takeText(static_cast<IKyvane2String *>(r)); };
  Kyvane2AsyncCall call = rec.call();
  ASSERT_EQ(session->getStokenAsync(&call), 0u);
  ASSERT_TRUE(rec.waitFor(1));
  EXPECT_EQ(rec.all()[0].callbackId, Kyvane2::cbStoken);
  EXPECT_EQ(rec.all()[0].result.size(), 24u);
}

TEST_F(TokenTest, LoggedUrlStaysOnTheConfiguredStore)
{
  signIn();
  const std::string store = "https://" + services().host();
  const struct
  {
    const char *ret;
    const char *host;
  } cases[] = {{"https://x/y?z=1", nullptr}, {"https://x/y", "h"}, {"y/z", ""}, {"http://x:8080/y", nullptr},
    {"https://evil.example/steal", "evil.example"}};
  for (const auto &c : cases)
  {
    services().clearRequests();
    IKyvane2String *url = nullptr;
    ASSERT_EQ(session->getLoggedUrl(c.ret, &url, c.host), 0u) << c.ret;
    const std::string text = takeText(url);
    const std::string prefix = store + "/kyvane/token_login.php?stoken=";
    ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    const std::string suffix = "&ret=" + KyUrl::encode(c.ret);
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix) << text;
    const std::string stoken = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_EQ(stoken.size(), 24u);
    EXPECT_EQ(formPairs(only("/user_stoken.php").body).size(), 1u);
  }
}

TEST_F(TokenTest, SingleSignOnUrl)
{
  signIn();
  const std::string sso = "https://" + services().host() + "/sso/loginByShortToken?short_token=";
  const struct
  {
    const char *service;
    const char *part; // between the token and "&return_url="
  } cases[] = {{nullptr, ""}, {"", ""}, {"any", ""}, {"Any", "&service=Any"}, {"a&b", "&service=a%26b"}};
  for (const auto &c : cases)
  {
    IKyvane2String *url = nullptr;
    ASSERT_EQ(session->getSsoLoggedUrl("https://x/y?z=1", &url, "second", c.service), 0u);
    const std::string text = takeText(url);
    ASSERT_EQ(text.compare(0, sso.size(), sso), 0) << text;
    const std::string tail = std::string(c.part) + "&return_url=https%3a%2f%2fx%2fy%3fz%3d1";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    EXPECT_EQ(text.size() - sso.size() - tail.size(), 24u) << "the short token" << text;
  }
  EXPECT_EQ(services().requestsTo("/en/sso/getShortToken").size(), 5u) << "one request per call";

  services().answerStatus("/en/sso/getShortToken", "OK", demo::Json().str("stoken", "s"), 1);
  IKyvane2String *url = nullptr;
  EXPECT_EQ(session->getSsoLoggedUrl("https://x/", &url, nullptr, nullptr), Kyvane2::codeNoResult)
    << "the key is short_token";
}
