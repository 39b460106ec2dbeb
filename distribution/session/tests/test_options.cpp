// The session's integer, string and list options, the service hosts and the user agent.

#include "SessionTestEnv.h"

#include <foundation/KyHttpManager.h>

class OptionTest : public SessionTest
{
protected:
  KyHttp::Manager &manager() { return KyHttp::Manager::instance(); }
};

TEST_F(OptionTest, IntegerOptions)
{
  const int32_t connect = manager().connectTimeout, total = manager().totalTimeout;
  EXPECT_EQ(session->setIntOption(Kyvane2::intConnectTimeout, 30), 0u);
  EXPECT_EQ(manager().connectTimeout.load(), 30);
  EXPECT_EQ(session->setIntOption(Kyvane2::intSessionConnectTimeout, 31), 0u);
  EXPECT_EQ(manager().connectTimeout.load(), 30) << "the session's own only";
  EXPECT_EQ(session->setIntOption(Kyvane2::intTotalTimeout, 40), 0u);
  EXPECT_EQ(manager().totalTimeout.load(), 40);
  EXPECT_EQ(session->setIntOption(Kyvane2::intSessionTotalTimeout, 41), 0u);
  EXPECT_EQ(manager().totalTimeout.load(), 40);
  EXPECT_EQ(session->setIntOption(Kyvane2::intVerbose, 1), 0u);
  EXPECT_TRUE(manager().verbose.load());
  EXPECT_EQ(session->setIntOption(Kyvane2::intVerbose, 0), 0u);
  EXPECT_FALSE(manager().verbose.load());
  for (uint32_t kind : {Kyvane2::intFailbackEnabled, Kyvane2::intKypmasterFailbackEnabled, Kyvane2::intKypmasterTimeout})
    EXPECT_EQ(session->setIntOption(kind, 5), 0u) << kind;
  session->setIntOption(Kyvane2::intKypmasterTimeout, 0);
  for (uint32_t kind : {0u, 6u, 14u, 17u, 19u, 27u, 29u, 100u})
    EXPECT_EQ(session->setIntOption(kind, 1), Kyvane2::codeBadArgument) << kind;
  manager().connectTimeout = connect;
  manager().totalTimeout = total;
}

TEST_F(OptionTest, TheSessionsOwnTimeLimitsGoToThePlayStationLogin)
{
  services().addAccount("alice", "pw");
  services().linkExternal("psn:c", "alice");
  testhttp::Reply slow;
  slow.delayMs = 3000;
  slow.body = "{}";
  services().answer("/login_psn.php", slow, 1);
  ASSERT_EQ(session->setIntOption(Kyvane2::intSessionTotalTimeout, 1), 0u);
  ASSERT_EQ(session->setIntOption(Kyvane2::intFailbackEnabled, 0), 0u);
  EXPECT_EQ(session->psnLogin("c", "g", 1, "en"), Kyvane2::codeTimeout);
  services().answer("/login.php", slow, 1);
  EXPECT_EQ(session->login("alice", "pw", true), Kyvane2::codeNoResult) << "other kinds keep the manager's";
}

TEST_F(OptionTest, StringOptionsLogEveryChangeAndRestoreDefaults)
{
  IKyvane2Session *s = kyvane2CreateSession(nullptr); // not aimed at the fake: built-in hosts
  KyLogCapture log;
  const struct
  {
    uint32_t kind;
    const char *text;
    const char *line;
  } cases[] = {
    {6, "https://h/x", "Overrided login URL: https://h/x"},
    {6, nullptr, "Overrided login URL: https://login.kalvorn.example/login.php"},
    {6, "", "Overrided login URL: https://login.kalvorn.example/login.php"},
    {9, nullptr, "Overrided game version URL: https://kypmaster.kalvorn.example/kyitem/get_version.php"},
    {11, nullptr, "Overrided short token URL: https://api.kalvorn.example/user_stoken.php"},
    {17, "192.0.2.1", "Overrided failback IP: 192.0.2.1"},
    {17, nullptr, "Overrided failback IP: "},
    {19, "failback.example:8443", "Overrided kypmaster failback IP: failback.example:8443"},
    {22, "https://partner.example/buy", "Overrided Sarnoth purchase gold URL: https://partner.example/buy"},
    {22, nullptr, "Overrided Sarnoth purchase gold URL: "},
    {23, nullptr, "Overrided Sarnoth payment conf URL: "},
    {25, nullptr, "Overrided .kyp version check URL: https://kypmaster.kalvorn.example/kyitem/get_version_kyp.php"},
    {26, nullptr, "Overrided two step code URL: https://login.kalvorn.example/api/auth/requestTwoStep"},
    {27, nullptr, "Overrided SSO short token login URL: https://sso.kalvorn.example/sso/LoginByStoken"},
    {29, "127.0.0.1:8443", "Overrided login host: https://127.0.0.1:8443"},
    {29, "http://127.0.0.1:8443/", "Overrided login host: https://127.0.0.1:8443"},
    {6, nullptr, "Overrided login URL: https://127.0.0.1:8443/login.php"},
    {29, nullptr, "Overrided login host: https://login.kalvorn.example"},
    {33, "shop.example", "Overrided store host: https://shop.example"},
  };
  for (const auto &c : cases)
  {
    log.clear();
    EXPECT_EQ(s->setStringOption(c.kind, c.text), 0u) << c.kind;
    EXPECT_EQ(log.lines(), std::vector<std::string>{c.line}) << c.kind;
  }
  for (uint32_t kind : {1u, 5u, 14u, 15u, 16u, 18u, 28u, 34u, 100u})
  {
    log.clear();
    EXPECT_EQ(s->setStringOption(kind, "x"), Kyvane2::codeBadArgument) << kind;
    EXPECT_TRUE(log.lines().empty()) << kind;
  }
  s->release();
}

TEST_F(OptionTest, AnAddressSetOnItsOwnNoLongerFollowsItsHost)
{
  services().addAccount("alice", "pw");
  ClosedPort down;
  ASSERT_EQ(session->setStringOption(Kyvane2::strLoginUrl, services().url("/login.php").c_str()), 0u);
  ASSERT_EQ(session->setStringOption(Kyvane2::strLoginHost, down.host().c_str()), 0u);
  EXPECT_EQ(session->login("alice", "pw", true), 0u);
  EXPECT_EQ(session->renewToken(), Kyvane2::codeNoResult) << "the token address follows the login host";
  ASSERT_EQ(session->setStringOption(Kyvane2::strLoginUrl, nullptr), 0u);
  EXPECT_EQ(session->login("alice", "pw", true), Kyvane2::codeNoResult) << "restored: follows the host again";
}

TEST_F(OptionTest, ListOptions)
{
  const char *servers[] = {"127.0.0.53", "127.0.0.1"};
  EXPECT_EQ(session->setListOption(Kyvane2::listDnsServers, servers, 2), 0u);
  EXPECT_EQ(manager().getDnsServers(), (std::set<std::string>{"127.0.0.1", "127.0.0.53"}));
  const char *withEmpty[] = {"127.0.0.1", ""};
  EXPECT_EQ(session->setListOption(Kyvane2::listDnsServers, withEmpty, 2), Kyvane2::codeBadArgument);
  EXPECT_EQ(manager().getDnsServers().size(), 2u) << "unchanged on a refusal";
  EXPECT_EQ(session->setListOption(Kyvane2::listDnsServers, servers, 0), 0u);
  EXPECT_TRUE(manager().getDnsServers().empty());
  EXPECT_EQ(session->setListOption(Kyvane2::listDnsServers, nullptr, 0), Kyvane2::codeBadArgument);

  const char *caOne[] = {"ca.example"};
  EXPECT_EQ(session->setListOption(Kyvane2::listCaFile, caOne, 1), Kyvane2::codeBadArgument);
  const char *ca[] = {"ca.example", "/etc/certs\\ca.pem/", "ignored"};
  EXPECT_EQ(session->setListOption(Kyvane2::listCaFile, ca, 3), 0u);
  EXPECT_EQ(manager().getCaFile("ca.example"), "/etc/certs/ca.pem") << "normalised as a path";
  const char *caNull[] = {"ca.example", nullptr};
  EXPECT_EQ(session->setListOption(Kyvane2::listCaFile, caNull, 2), 0u);
  EXPECT_EQ(manager().getCaFile("ca.example"), "");
  const char *noHost[] = {"", "x"};
  EXPECT_EQ(session->setListOption(Kyvane2::listCaFile, noHost, 2), Kyvane2::codeBadArgument);
  for (uint32_t kind : {13u, 16u, 0u})
    EXPECT_EQ(session->setListOption(kind, servers, 2), Kyvane2::codeBadArgument) << kind;
}

TEST_F(OptionTest, WithoutTheTestCaTheServiceIsNotTrusted)
{
  IKyvane2Session *s = kyvane2CreateSession(nullptr);
  aim(s);
  const char *none[] = {"localhost", nullptr};
  ASSERT_EQ(s->setListOption(Kyvane2::listCaFile, none, 2), 0u);
  services().addPackage("game", "", "1");
  IKyvane2String *v = nullptr;
  EXPECT_EQ(s->getItemProc()->getVersion("game", nullptr, &v), Kyvane2::codeCertUnknownCa);
  s->release();
  aim(session);
}

TEST_F(OptionTest, TheUserAgentSuffix)
{
  IKyvane2Session *s = kyvane2CreateSession("launcher/2.1");
  aim(s);
  services().addPackage("game", "", "1");
  IKyvane2String *v = nullptr;
  ASSERT_EQ(s->getItemProc()->getVersion("game", nullptr, &v), 0u);
  takeText(v);
  EXPECT_EQ(only("/kyitem/get_version.php").header("User-Agent"), "kyvane2 lib / launcher/2.1");
  s->release();
  IKyvane2Session *plain = kyvane2CreateSession("");
  EXPECT_EQ(manager().getUserAgentSuffix(), "launcher/2.1") << "an empty suffix leaves the manager's";
  plain->release();
  manager().setUserAgentSuffix("");
}
