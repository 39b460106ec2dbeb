// No credential reaches the log: a full run of every sign-in and token operation, with the
// replies served both as application/json and as text/html and the transfer trace on, and
// then every captured log text is searched for every secret that went over the wire.

#include "SessionTestEnv.h"

#include <set>

namespace
{
// The value between a marker and the next '&' of a URL.
std::string valueAfter(const std::string &url, const std::string &marker)
{
  const size_t at = url.find(marker);
  if (at == std::string::npos)
    return std::string();
  const size_t start = at + marker.size();
  return url.substr(start, url.find('&', start) - start);
}
} // namespace

class SecretTest : public SessionTest
{};

TEST_F(SecretTest, NoCredentialReachesAnyLogLine)
{
  const std::string login = "zelda-login-name", password = "Sekret-Pa55word", twoStep = "739146";
  services().addAccount(login, password);
  services().edit([&](demo::Data &d) {
    d.accounts[login].nick = "Zed";
    d.accounts[login].twoStepCode = twoStep;
    return 0;
  });
  const std::string ticket = "steam-ticket-bytes", xbl = "xbl-live-token-77", nintendo = "nintendo-token-55",
                    rqxToken = "rqx-token-33", psnCode = "psn-auth-code-11";
  services().addItem(demo::Item{"tank", "Tank", "https://pages.example/tank", "d", 1, false});

  std::set<std::string> secrets = {login, password, twoStep, xbl, nintendo, rqxToken, psnCode};
  auto keepToken = [&] { secrets.insert(takeText(session->getToken())); };

  KyLogCapture log;
  ASSERT_EQ(session->setIntOption(Kyvane2::intVerbose, 1), 0u);
  for (const char *type : {"application/json", "text/html"})
  {
    services().setJsonType(type);
    ASSERT_EQ(session->login(login.c_str(), password.c_str(), true), Kyvane2::codeTwoStep);
    IKyvane2String *s = nullptr;
    ASSERT_EQ(session->getTwoStepCode(&s), 0u);
    takeText(s);
    ASSERT_EQ(session->twoStepLogin(login.c_str(), password.c_str(), twoStep.c_str(), true), 0u);
    keepToken();
    ASSERT_EQ(session->renewToken(), 0u);
    keepToken();
    ASSERT_EQ(session->getStoken(&s), 0u);
    const std::string stoken = takeText(s);
    secrets.insert(stoken);
    ASSERT_EQ(session->stokenLogin(stoken.c_str()), 0u);
    keepToken();
    ASSERT_EQ(session->getLoggedUrl("https://x/y", &s, nullptr), 0u);
    secrets.insert(valueAfter(takeText(s), "stoken="));
    ASSERT_EQ(session->getSsoLoggedUrl("https://x/y", &s, nullptr, "any"), 0u);
    secrets.insert(valueAfter(takeText(s), "short_token="));
    ASSERT_EQ(session->getStoken(&s), 0u);
    const std::string ssoStoken = takeText(s);
    secrets.insert(ssoStoken);
    ASSERT_EQ(session->ssoStokenLogin(ssoStoken.c_str()), 0u);
    keepToken();
    const std::string token = takeText(session->getToken());
    ASSERT_EQ(session->tokenLogin(token.c_str()), 0u);
    keepToken();
    ASSERT_EQ(session->steamLinkToken(ticket.data(), uint32_t(ticket.size()), 480, &s), 0u);
    secrets.insert(takeText(s));
    ASSERT_EQ(session->steamLogin(true, ticket.data(), uint32_t(ticket.size()), 480, "Zed", "en", true), 0u);
    keepToken();
    ASSERT_EQ(session->xboxLink(login.c_str(), xbl.c_str(), "kalvorn"), 0u);
    ASSERT_EQ(session->xboxLogin(xbl.c_str(), "kalvorn"), 0u);
    keepToken();
    services().linkExternal("nintendo:" + nintendo, login);
    services().linkExternal("rqx:rid:" + rqxToken, login);
    services().linkExternal("psn:" + psnCode, login);
    ASSERT_EQ(session->nswitchLogin(nintendo.c_str(), "Zed", "kalvorn"), 0u);
    ASSERT_EQ(session->rqxLogin(true, "rid", rqxToken.c_str(), "app"), 0u);
    ASSERT_EQ(session->psnLogin(psnCode.c_str(), "kalvorn", 1, "en"), 0u);
    keepToken();
    IKyvane2UserInfo *info = nullptr;
    ASSERT_EQ(user()->getBasicUserinfo(&info), 0u);
    info->release();
    ASSERT_EQ(items()->openItemPage("tank"), 0u);
    int32_t count = 0;
    ASSERT_EQ(items()->purchCount("tank", &count), 0u);
  }
  session->setIntOption(Kyvane2::intVerbose, 0);
  services().setJsonType("application/json");

  // and whatever credential the requests carried or the fake still holds
  for (const testhttp::Request &r : services().requests())
    for (const auto &f : demo::requestFields(r))
      if (f.first == "token" || f.first == "stoken" || f.first == "password" || f.first == "login" ||
          f.first == "rqx_token" || f.first == "2step")
        secrets.insert(f.second);
  services().edit([&](demo::Data &d) {
    for (auto *table : {&d.tokens, &d.stokens, &d.shortTokens})
      for (const auto &t : *table)
        secrets.insert(t.first);
    return 0;
  });
  secrets.erase("");

  const std::vector<std::string> lines = log.lines();
  size_t dumps = 0, masked = 0;
  for (const std::string &line : lines)
  {
    dumps += line == "=======";
    masked += line.find("\"token\":[") != std::string::npos;
    for (const std::string &secret : secrets)
    {
      const size_t at = line.find(secret);
      std::string shown = line; // the failure message must not show the secret either
      if (at != std::string::npos)
        shown.replace(at, secret.size(), "<secret>");
      EXPECT_EQ(at, std::string::npos) << "a secret of " << secret.size() << " bytes in: " << shown;
    }
  }
  EXPECT_TRUE(log.has("Sending POST request to " + services().url("/login.php")));
  EXPECT_GT(secrets.size(), 20u);
  EXPECT_GT(dumps, 40u) << "the replies were logged";
  EXPECT_GT(masked, 10u) << "with their tokens hidden";
}
